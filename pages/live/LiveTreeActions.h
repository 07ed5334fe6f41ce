#pragma once
// What the live device tree's double click and right-click menu do to the
// live windows: the menu's entries (from LiveMenus, translated), the actions
// behind them (streams, open all, close all, video groups, talk, time
// synchronisation, channel names, remote configuration) and the double
// click that opens or closes a channel in the active window. The tree only
// asks (CDeviceTreeWidget's hooks and sig_OpenChannel); the answers are
// here. Every action looks its device up again when it runs, so a device
// removed while its menu was open does nothing. GUI thread.

#include <QString>

#include <functional>

#include "core/LogicMsg.h"
#include "widgets/TreeItemNode.h"

class CDeviceTreeWidget;
class QAction;
class QMenu;

struct LiveTreePorts {
    // The prompt box: 1 after OK. Default: 0 (as if cancelled).
    std::function<int(const QString& text, const QString& title, bool okOnly, int iconKind)> ask;
    // The main window's send path (time synchronisation). Default: none.
    std::function<int(LogicMsg& msg)> send;
    // The main window's layout change (slot_changeWndNum) and active
    // window (SetActiveWnd, which wraps beyond the layout).
    std::function<void(int n)> changeWndNum;
    std::function<void(int wnd)> setActive;
    // The remote configuration of a device. Default: none.
    std::function<void(int device)> remoteConfig;
    // Runs a menu; empty: the tree keeps the runner it has (the main
    // window gives it the menu seam).
    std::function<QAction*(QMenu* menu)> runMenu;
    // Stops the live sound of every player. Default: the decode port pool's.
    std::function<void()> stopAllPlayerSound;
};

namespace LiveTreeActions {

// The menu codes and translation keys of a row.
struct MenuItem {
    int code = 0;
    QString text;
};
QList<MenuItem> MenuOf(const Tree_Item_Node& node);

// Runs a menu code on a row.
void Run(int code, const Tree_Item_Node& node, const LiveTreePorts& ports);

// A double click on a channel (a camera counts as its channel 0): closes
// it when it is open, else opens it in the active window and makes the
// next window active.
void OpenOrCloseChannel(int device, int channel, const LiveTreePorts& ports);

// Gives the tree its menu hooks and connects its double click.
void Attach(CDeviceTreeWidget* tree, const LiveTreePorts& ports);

} // namespace LiveTreeActions
