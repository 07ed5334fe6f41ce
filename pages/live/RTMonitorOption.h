#pragma once
// CRTMonitorOption: the live page's option panel beside the grid: the
// screen division (1, 4, 9, 16 windows) and the device tree with each
// device's connection state. The PTZ pad, the colour controls and the tools
// come with the live-view work; their entry points are here already.
//
// Constructed with the main window as parent, before it is put into the
// side panel: it connects the parent's tree signals (sig_EditGroupOrg,
// sig_DelDevTreeItem, sig_SetDevImage, sig_CreateDevChannelItem,
// sig_SetChannelImage, sig_delVideoGroup) to its receivers and its window
// count to the parent's slot_changeWndNum(int). GUI thread only.

#include <QTimer>
#include <QWidget>

#include "core/DataTypes.h"
#include "core/LogicMsg.h"

class QTreeView;
class QTreeWidgetItem;
class QToolButton;

class CRTMonitorOption : public QWidget
{
    Q_OBJECT
public:
    explicit CRTMonitorOption(QWidget* parent = nullptr);
    ~CRTMonitorOption() override;

    // Sets the live layout to n windows.
    void ChangeWndNum(int n);
    // Notification 15 (colour values) and 1 (device state) of the logic layer.
    void OnLogicNotify(LogicMsg* msg);
    // The answer of a PTZ request (252-261) with the request; 0.
    int OnPtzResponse(LogicMsg* kept, LogicMsg* response);
    void RefreshActiveWindow(int wnd);
    int ActiveWindow() const { return m_activeWnd; }
    QTreeView* DeviceTree() const { return m_tree; }

signals:
    void sig_changeWndNum(int n);
    void sig_ShowAlarmViewPane();
    void sig_addVideoGroup(Video_Channel channel);

public slots:
    void slot_EditGroupOrg(long group);
    void slot_DelDevTreeItem(QTreeWidgetItem* item, bool withChildren);
    void slot_SetDevImage(QTreeWidgetItem* item, int state, bool flag);
    void slot_CreateDevChannelItem(QTreeWidgetItem* item, long device, int a, int b, bool flag);
    void slot_SetChannelImage(QTreeWidgetItem* item, int a, int b, bool c, bool d);
    void slot_delVideoGroup(Video_Channel channel);

private slots:
    void RefreshStates();

private:
    QTreeView* m_tree = nullptr;
    QTimer m_stateTimer;
    int m_activeWnd = 0;
};
