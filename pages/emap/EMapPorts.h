#pragma once
// What the electronic map uses of the main window: the prompt box, the menu
// seam, the file chooser and the run of a drag. The main window installs
// them before it builds the viewer; tests install their own. Every empty
// entry gets a default (Ports()): no prompt shown (answered 0, as if
// cancelled), QMenu::exec, the platform's file dialog, QDrag::exec.
// Install and read on the GUI thread.

#include "pages/shell/PagePorts.h"

#include <Qt>

#include <functional>

class QDrag;

struct EMapPorts {
    AskPort ask;
    MenuPort runMenu;
    FileChooserPort chooseFile;
    // Runs a drag the map's picture list started and returns its result.
    std::function<Qt::DropAction(QDrag* drag, Qt::DropActions allowed)> runDrag;
};

namespace EMap {

void InstallPorts(const EMapPorts& ports);
// The installed ports as given (empty entries stay empty).
EMapPorts InstalledPorts();
// The installed ports with every empty entry filled by its default.
EMapPorts Ports();

} // namespace EMap
