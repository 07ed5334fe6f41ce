#pragma once
// What the tour and backup pages ask of the main window: the prompt box and
// the modal run of their dialogs. The main window installs the program's
// ports before it makes the pages; tests install their own. Each page takes
// a copy of the installed ports when it is made. The restart of the backup
// program and the device changes reach the pages through their signals and
// slots, which the main window's creators connect.

#include "pages/shell/PagePorts.h"

#include <QString>

#include <functional>

class QDialog;
class QToolButton;

struct TourBackupPorts {
    // The prompt box (1 OK, 0 Cancel); empty: a prompt is logged and
    // answered 0.
    AskPort ask;
    // Runs a dialog modally and gives its result; empty: QDialog::exec.
    std::function<int(QDialog* dialog)> runDialog;
};

namespace TourBackup {

void InstallPorts(const TourBackupPorts& ports);
TourBackupPorts InstalledPorts();

// The prompt of the ports: a translated text, the title's key.
int Ask(const TourBackupPorts& ports, const QString& text, const char* titleKey, bool okOnly, int iconKind = 0);
// Runs the dialog through the ports.
int RunDialog(const TourBackupPorts& ports, QDialog* dialog);
// A tool button in the look of a group of "PicSetting.Conf", with the
// group's size when it gives one.
void StyleToolButton(QToolButton* button, const QString& group);

} // namespace TourBackup
