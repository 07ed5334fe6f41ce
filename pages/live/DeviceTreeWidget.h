#pragma once
// CDeviceTreeWidget: the device tree of the live page. The groups of the
// data store with their devices, the video channels and alarm outputs of
// every online device (a recorder's or decoder's stand-in, which never logs
// in, shows its channels offline), and the video groups with their
// channels; icons tell offline, online, open, recording and alarm-output
// states.
//
// The hidden item widget (QMyTreeWidget) owns every item; the visible view
// (CMyFilterTreeView) shows its model through the search filter. Each item
// keeps its Tree_Item_Node by value (widgets/TreeItemNode.h) and is
// registered in the object registry while it lives: the device record's and
// the group record's TreeItem hold that key, and the item signals carry it.
// A key is resolved on the GUI thread only; a key whose item is gone (or
// belongs to another tree) does nothing.
//
// Threads: everything runs on the GUI thread except OnDeviceStatus, which
// the option panel calls on the main window's message thread. It only
// reads the data store and emits the three item signals, which reach the
// tree's slots queued.
//
// What a double click or a menu entry does to the live windows belongs to
// the live page: the tree asks through sig_OpenChannel, sig_LoginDevice and
// sig_SwitchAlarmOutput, and its right-click menu takes its entries and its
// actions from the hooks given to SetMenuHooks.

#include <QList>
#include <QModelIndex>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "core/DataTypes.h"
#include "core/LogicMsg.h"
#include "widgets/TreeItemNode.h"

class CMyFilterTreeView;
class QAction;
class QMenu;
class QMouseEvent;
class QMyTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
namespace Ui {
class CDeviceTreeWidget;
}

// One entry of the tree's right-click menu: its code (the action's data),
// its text as shown and whether it shows checked.
struct TreeMenuEntry {
    int code = 0;
    QString text;
    bool checked = false;
};

class CDeviceTreeWidget : public QWidget
{
    Q_OBJECT
public:
    // The entries of the menu of a row (empty: no menu).
    using MenuBuilder = std::function<QList<TreeMenuEntry>(const Tree_Item_Node& node)>;
    // Runs a chosen entry for the row; called only when the row's item and,
    // for device rows, its device still exist after the menu closed.
    using MenuAction = std::function<void(int code, const Tree_Item_Node& node)>;
    // Shows the menu and returns the chosen action (default: QMenu::exec at
    // the cursor); the program's menu seam or a test's script goes here.
    using MenuRunner = std::function<QAction*(QMenu* menu)>;

    explicit CDeviceTreeWidget(QWidget* parent = nullptr);
    ~CDeviceTreeWidget() override;

    // Notification 1 (device status, device id in word 10); other commands
    // and unknown devices are ignored. Any thread; returns 0.
    int OnDeviceStatus(const LogicMsg* msg);

    // The live page's menu builders and actions; without a builder no menu
    // shows.
    void SetMenuHooks(MenuBuilder builder, MenuAction action);
    // How a menu is shown (the main window's menu seam; default QMenu::exec).
    void SetMenuRunner(MenuRunner runner);

    // For the menu actions on video groups: the records of the rows under a
    // video group (in row order), and the removal of a video-group channel
    // row (kind 5: the row with that device, channel and group) or of a video
    // group's row with everything under it (kind 4). The data store is the
    // caller's to change.
    QList<Tree_Item_Node> VideoGroupChildren(uint32_t groupId) const;
    void RemoveVideoGroupRow(const Tree_Item_Node& node);

    CMyFilterTreeView* View() const { return m_devTreeView; }
    QMyTreeWidget* ItemWidget() const { return m_itemWidget; }

    // GUI thread: the item behind a key when it is an item of this tree.
    QTreeWidgetItem* ItemOfKey(uint key) const;
    // The registry key of an item (0 for null or an item of another kind).
    static uint KeyOf(const QTreeWidgetItem* item);
    // The items of a device and of a group as the data store names them.
    QTreeWidgetItem* DeviceItem(long device) const;
    QTreeWidgetItem* GroupItem(long group) const;

    // The visible view's index of an item of this tree.
    QModelIndex ViewIndex(QTreeWidgetItem* item) const { return ViewIndexOf(item); }

    // The icon cell (row, state) an item shows now; (-1, -1) for none.
    static void IconCell(const QTreeWidgetItem* item, int& row, int& state);

signals:
    void OnCreateDevChannelItem(uint item, long device, int videoCount, int alarmOutCount, bool single);
    void OnSetDevImage(uint item, int state, bool single);
    void OnDeleteDevTreeItem(uint item, bool whole);
    void sig_ChangeWndNum(int n);
    // A double click on a video channel, a video-group channel or a camera
    // (its channel 0): open the channel in the active window, or close it
    // when it is open.
    void sig_OpenChannel(long device, int channel);
    // A double click on a logged-out recorder.
    void sig_LoginDevice(long device);
    // A double click on an alarm output: switch it to state (1 on, 0 off).
    void sig_SwitchAlarmOutput(long device, int channel, int state);

public slots:
    void slot_CreateDevChannelItem(uint item, long device, int videoCount, int alarmOutCount, bool single);
    void slot_DeleteDevTreeItem(uint item, bool whole);
    void slot_AddDevice(long device);
    void slot_SetDevImage(uint item, int state, bool single);
    void slot_SetChannelImage(uint item, int channel, int state, bool single, bool alarm);
    void slot_UpdateDevice(long device);
    void slot_RefreshChannelName(long device);
    void slot_GetChannelNameRes(long device, int result);
    void slot_AddVideoGroup(Video_Channel channel);
    void slot_DelVideoGroup(Video_Channel channel);
    void slot_EditGroup(long group);

private slots:
    void OnNMDblclkTree1(const QModelIndex& index);
    void OnClickTreeItem(const QModelIndex& index);
    void OnLeftClickTreeItem(const QModelIndex& index, QMouseEvent* event);
    void Onmenutriggered(QAction* action);

private:
    void Fill();
    QTreeWidgetItem* MakeItem(QTreeWidgetItem* parent, const QString& text, const Tree_Item_Node& node, int row,
                              int state);
    // The item of a group, made with its chain of parents when needed; null
    // when the chain cannot be completed.
    QTreeWidgetItem* GroupChainItem(int groupId);
    QTreeWidgetItem* AddDeviceItem(int deviceId, QTreeWidgetItem* group);
    // Makes a device item's video channel items (none for a single device)
    // and alarm output items, and opens the item in the view.
    void ShowChannelItems(QTreeWidgetItem* item, long device, int videoCount, int alarmOutCount, bool single);
    // A logged-out device's item after its record changed: the channel items
    // a stand-in shows offline, as many as its record holds now, none once
    // it has an address (its login brings them); the icon of its kind.
    void FollowOfflineChannels(QTreeWidgetItem* item, const DEVICE_INFO& dev);
    void AddVideoGroupChannelItem(QTreeWidgetItem* group, int deviceId, int videoGroupId, int channel);
    // The rows of a video group found in the tree (whether or not the store
    // still has the group).
    QList<QTreeWidgetItem*> VideoGroupRows(uint32_t groupId) const;
    // Deletes an item with everything under it, resetting group records.
    void DeleteItem(QTreeWidgetItem* item);
    void DeleteChildren(QTreeWidgetItem* item);
    QTreeWidgetItem* SourceItem(const QModelIndex& viewIndex) const;
    QModelIndex ViewIndexOf(QTreeWidgetItem* item) const;
    static void SetIcon(QTreeWidgetItem* item, int row, int state);

    // The form: the layout and the view.
    std::unique_ptr<Ui::CDeviceTreeWidget> m_ui;
    QVBoxLayout* m_layout = nullptr;
    CMyFilterTreeView* m_devTreeView = nullptr;
    QMyTreeWidget* m_itemWidget = nullptr;
    MenuBuilder m_menuBuilder;
    MenuAction m_menuAction;
    MenuRunner m_menuRunner;
    Tree_Item_Node m_menuNode;
    uint m_menuItemKey = 0;
};
