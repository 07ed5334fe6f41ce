#pragma once
// DevicePagePorts: what the device page and its dialogs use of the main
// window: the device and group operations (which also tell the other pages),
// the toast, the prompt box, the send path, the menu runner and the run of a
// modal dialog. The main window fills them when it makes the page; tests
// install their own (InstallPorts) before the page is made. An empty entry
// has the default named beside it. GUI thread.

#include <QString>

#include <functional>

#include "core/DataTypes.h"
#include "core/LogicMsg.h"
#include "pages/shell/PagePorts.h"

class QDialog;

struct DevicePagePorts {
    // The main window's device operations: 0 done, -1 refused. Default: the
    // data store alone (nothing logs in, no page is told).
    std::function<int(DEVICE_INFO dev)> addDevice;
    std::function<int(DEVICE_INFO dev)> editDevice;
    std::function<void(DEVICE_INFO dev)> deleteDevice;
    // The main window's group operations. addGroup writes the new id into the
    // record. Default: the data store alone.
    std::function<int(ORG_INFO* group)> addGroup;
    std::function<int(ORG_INFO group)> editGroup;
    std::function<int(ORG_INFO group)> deleteGroup;
    // The toast at the bottom right of the desktop. Default: nothing shown.
    std::function<void(const QString& text)> toast;
    // The prompt box. Default: 0 (as if cancelled).
    AskPort ask;
    // The send path of notifications (277). Default: nothing sent.
    std::function<int(LogicMsg& msg)> send;
    // Runs a menu. Default: QMenu::exec at the position.
    MenuPort runMenu;
    // Runs a modal dialog of the page (filled, not yet shown) and returns
    // what exec() returns. Default: exec().
    std::function<int(QDialog* dialog)> runDialog;
};

namespace DevicePage {

// Ports the next page and dialogs start with (tests; the main window adds
// its own entries where these are empty).
void InstallPorts(const DevicePagePorts& ports);
DevicePagePorts InstalledPorts();

// The entries of ports, each empty one replaced by its default.
DevicePagePorts WithDefaults(DevicePagePorts ports);

} // namespace DevicePage
