#include "pages/live/RTMonitorOption.h"

#include "core/AppContext.h"
#include "pages/live/MyDeviceListModel.h"
#include "pages/shell/PageWiring.h"
#include "platform/DebugOutput.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

CRTMonitorOption::CRTMonitorOption(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CRTMonitorOption"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* division = new QLabel(PageWiring::Text("Monitor.Screen division"), this);
    layout->addWidget(division);
    auto* buttons = new QGridLayout;
    int column = 0;
    for (int n : {1, 4, 9, 16}) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("division%1").arg(n));
        b->setText(QString::number(n));
        b->setMinimumSize(36, 24);
        connect(b, &QToolButton::clicked, this, [this, n] { ChangeWndNum(n); });
        buttons->addWidget(b, 0, column++);
    }
    layout->addLayout(buttons);
    auto* devices = new QLabel(PageWiring::Text("Monitor.Device list"), this);
    layout->addWidget(devices);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("DeviceTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setModel(CMyDeviceListModel::Instance());
    m_tree->expandAll();
    layout->addWidget(m_tree, 1);

    PageWiring::Connect(parent, "sig_EditGroupOrg(long)", this, "slot_EditGroupOrg(long)");
    PageWiring::Connect(parent, "sig_DelDevTreeItem(QTreeWidgetItem*,bool)", this,
                        "slot_DelDevTreeItem(QTreeWidgetItem*,bool)");
    PageWiring::Connect(parent, "sig_SetDevImage(QTreeWidgetItem*,int,bool)", this,
                        "slot_SetDevImage(QTreeWidgetItem*,int,bool)");
    PageWiring::Connect(parent, "sig_CreateDevChannelItem(QTreeWidgetItem*,long,int,int,bool)", this,
                        "slot_CreateDevChannelItem(QTreeWidgetItem*,long,int,int,bool)");
    PageWiring::Connect(parent, "sig_SetChannelImage(QTreeWidgetItem*,int,int,bool,bool)", this,
                        "slot_SetChannelImage(QTreeWidgetItem*,int,int,bool,bool)");
    PageWiring::Connect(parent, "sig_delVideoGroup(Video_Channel)", this, "slot_delVideoGroup(Video_Channel)");
    PageWiring::Connect(this, "sig_changeWndNum(int)", parent, "slot_changeWndNum(int)");

    // The tree shows each device's connection state as the login module
    // keeps it in the data store.
    connect(&m_stateTimer, &QTimer::timeout, this, &CRTMonitorOption::RefreshStates);
    m_stateTimer.start(1000);
}

CRTMonitorOption::~CRTMonitorOption()
{
    m_stateTimer.stop();
}

void CRTMonitorOption::RefreshStates()
{
    CMyDeviceListModel::Instance()->RefreshStates();
}

void CRTMonitorOption::ChangeWndNum(int n)
{
    emit sig_changeWndNum(n);
}

void CRTMonitorOption::OnLogicNotify(LogicMsg* msg)
{
    if (!msg)
        return;
    if (msg->command == LMSG_DEVICE_STATUS)
        QMetaObject::invokeMethod(this, &CRTMonitorOption::RefreshStates, Qt::QueuedConnection);
    else
        DebugPrint("live panel: notification %d waits for the colour controls", msg->command);
}

int CRTMonitorOption::OnPtzResponse(LogicMsg* kept, LogicMsg* response)
{
    (void)kept;
    if (response)
        DebugPrint("live panel: PTZ answer %d (result %d) waits for the PTZ pad", response->command, response->result);
    return 0;
}

void CRTMonitorOption::RefreshActiveWindow(int wnd)
{
    m_activeWnd = wnd;
}

void CRTMonitorOption::slot_EditGroupOrg(long group)
{
    CMyDeviceListModel::Instance()->slot_UpDateGroup(group);
}

void CRTMonitorOption::slot_DelDevTreeItem(QTreeWidgetItem*, bool)
{
    // The model follows the data store's signals; the tree items of the
    // coming device tree are removed here.
}

void CRTMonitorOption::slot_SetDevImage(QTreeWidgetItem*, int, bool)
{
    RefreshStates();
}

void CRTMonitorOption::slot_CreateDevChannelItem(QTreeWidgetItem*, long device, int, int, bool)
{
    CMyDeviceListModel::Instance()->slot_UpDateDevice(device);
}

void CRTMonitorOption::slot_SetChannelImage(QTreeWidgetItem*, int, int, bool, bool)
{
    RefreshStates();
}

void CRTMonitorOption::slot_delVideoGroup(Video_Channel channel)
{
    DebugPrint("live panel: video-group members of device %u leave with the device", channel.ID);
}
