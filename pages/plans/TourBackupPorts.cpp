/*
 * Stores and hands out the pages' ports through one shared holder, and gives those pages prompt,
 * dialog and button helpers that still work when a port is empty.
 */
#include "pages/plans/TourBackupPorts.h"

#include "core/AppContext.h"
#include "core/Tr.h"
#include "pages/shell/InstalledPorts.h"
#include "platform/DebugOutput.h"

#include <QDialog>
#include <QToolButton>


namespace TourBackup {

void InstallPorts(const TourBackupPorts& ports)
{
    ::InstalledPorts<TourBackupPorts>::Install(ports);
}

TourBackupPorts InstalledPorts()
{
    // The leading :: is needed: inside this namespace the plain name finds this function, not the
    // class template.
    return ::InstalledPorts<TourBackupPorts>::Get();
}

int Ask(const TourBackupPorts& ports, const QString& text, const char* titleKey, bool okOnly, int iconKind)
{
    if (ports.ask)
        return ports.ask(text, Tr(titleKey), okOnly, iconKind);
    DebugPrint("plans: %s", qPrintable(text));
    return 0;
}

int RunDialog(const TourBackupPorts& ports, QDialog* dialog)
{
    return ports.runDialog ? ports.runDialog(dialog) : dialog->exec();
}

void StyleToolButton(QToolButton* button, const QString& group)
{
    int w = 0, h = 0;
    button->setStyleSheet(CAppContext::Instance()->ToolButtonStyleSheet(group, w, h, false, false));
    // Both sizes start at 0, so a group that sets none leaves the button's size alone.
    if (w > 0 && h > 0)
        button->setFixedSize(w, h);
}

} // namespace TourBackup
