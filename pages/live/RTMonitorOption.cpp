/*
 * Builds a fixed-width column of three folding sections and passes traffic between the parent
 * window and what the sections hold. The parent's signals are joined to the device tree by
 * signature text, while the tree's own requests go out to the view and configuration handles.
 * Notifications, PTZ answers and window changes come in as plain calls and go on to the tree or to
 * the handlers stored by SetPtzPanel and SetToolsWidget. Those handlers are atomic pointers
 * because two of the calls may come from another thread, and they stay null until a section is
 * filled.
 */
#include "pages/live/RTMonitorOption.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "core/VantorTypes.h"
#include "device/ConfigureHandle.h"
#include "logic/DeviceViewHandle.h"
#include "pages/live/DeviceTreeData.h"
#include "pages/live/DeviceTreeWidget.h"
#include "pages/live/LiveSideStyle.h"
#include "pages/shell/PageWiring.h"
#include "widgets/ElasticWnd.h"

#include "ui_RTMonitorOption.h"

#include <QVBoxLayout>
#include <QWheelEvent>

CRTMonitorOption::CRTMonitorOption(QWidget* parent)
    : QScrollArea(parent), m_ui(new Ui::CRTMonitorOption)
{
    // Qt must know the type by the name used in the signatures before a queued signal can carry a
    // Video_Channel.
    qRegisterMetaType<Video_Channel>("Video_Channel");
    m_contents = new QWidget(this);
    m_ui->setupUi(m_contents);
    m_verticalLayout = m_ui->verticalLayout;

    setWidget(m_contents);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);

    const int width = LiveSideStyle::ContentWidth();
    setFixedWidth(width);
    // qMin keeps the minimum from exceeding the maximum set next: a width of 200 gives 200 to 200,
    // a width of 300 gives 242 to 300.
    m_contents->setMinimumWidth(qMin(242, width));
    m_contents->setMaximumWidth(width);
    CAppContext* hub = CAppContext::Instance();
    // The id selector keeps the ground and border off widgets with other object names.
    setStyleSheet(QStringLiteral("QWidget#CRTMonitorOption{%1 %2}")
                      .arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_CTGround")), hub->SideBorderStyle(0)));

    m_pDeviceWnd = new CElasticWnd(m_contents);
    m_pDeviceWnd->setObjectName(QStringLiteral("DeviceListSection"));
    m_pPtzWnd = new CElasticWnd(m_contents);
    m_pPtzWnd->setObjectName(QStringLiteral("PtzSection"));
    m_pToolsWnd = new CElasticWnd(m_contents);
    m_pToolsWnd->setObjectName(QStringLiteral("ToolsSection"));
    m_pDeviceTree = new CDeviceTreeWidget(m_contents);
    auto* ptzTitle = new CEladticTitle(Tr("Right.PTZ Control"), 0);
    auto* deviceTitle = new CEladticTitle(Tr("Right.Device List"), 0);
    auto* toolsTitle = new CEladticTitle(Tr("Right.Tools"), 0);
    for (CElasticWnd* w : {m_pDeviceWnd, m_pPtzWnd, m_pToolsWnd})
        w->setFixedWidth(width);

    m_pDeviceWnd->SetTitleWidget(deviceTitle, true);
    m_pDeviceWnd->SetContentWidget(m_pDeviceTree);
    m_pDeviceWnd->Expand(true);
    m_pDeviceWnd->SetAlwaysExpanded(true);
    m_pPtzWnd->SetTitleWidget(ptzTitle, true);
    m_pPtzWnd->Expand(true);
    m_pToolsWnd->SetTitleWidget(toolsTitle, true);
    m_pToolsWnd->Expand(false);

    m_verticalLayout->setAlignment(Qt::AlignTop);
    // The device list takes the height the other sections leave.
    m_verticalLayout->addWidget(m_pDeviceWnd, 1);
    m_verticalLayout->addWidget(m_pPtzWnd);
    m_verticalLayout->addWidget(m_pToolsWnd);
    m_pDeviceWnd->show();
    m_pPtzWnd->show();
    m_pToolsWnd->show();

    // The main window's change signals (by signature: the panel does not
    // know its parent's class). Item signals carry the item's registry key.
    if (parent) {
        // Without a parent the panel still builds, but no device or group change reaches the tree
        // through these wires.
        for (const Wire& w : ParentToTree())
            PageWiring::Connect(parent, w.signal, m_pDeviceTree, w.slot);
        // The panel and the tree can both ask for another window count; both requests end in the
        // same slot of the parent.
        PageWiring::Connect(this, "sig_ChangeWndNum(int)", parent, "slot_changeWndNum(int)");
        PageWiring::Connect(m_pDeviceTree, "sig_ChangeWndNum(int)", parent, "slot_changeWndNum(int)");
    }
    connect(this, &CRTMonitorOption::sig_addVideoGroup, m_pDeviceTree, &CDeviceTreeWidget::slot_AddVideoGroup);

    // What the tree asks of the handles itself: a login, an alarm output,
    // and channel names read again.
    CConfigureHandle* configure = CConfigureHandle::Instance();
    connect(configure, &CConfigureHandle::sig_RefreshChannelName, m_pDeviceTree,
            &CDeviceTreeWidget::slot_RefreshChannelName);
    connect(configure, &CConfigureHandle::sig_GetChannelNameResult, m_pDeviceTree,
            &CDeviceTreeWidget::slot_GetChannelNameRes);
    // With this as context object the connection ends with the panel. A login asked for while
    // there is no view handle is dropped.
    connect(m_pDeviceTree, &CDeviceTreeWidget::sig_LoginDevice, this,
            [](long device) {
                if (CDeviceViewHandle* handle = CDeviceViewHandle::Instance())
                    handle->LoginDevice(int(device));
            });
    connect(m_pDeviceTree, &CDeviceTreeWidget::sig_SwitchAlarmOutput, this, [](long device, int channel, int state) {
        CConfigureHandle::Instance()->RequestIoControl(int(device), channel, 1, state);
    });

    // Must come after the show() calls above, which would make the section visible again. The
    // right is read once, here, so this class does not follow a later change of rights.
    m_pPtzWnd->setVisible(CDataManager::Instance()->HasRight(POWER_PTZ));
}

// Signal and slot of each pair have the same argument list, though the names may differ, as with
// sig_EditGroupOrg and slot_EditGroup. The signatures are plain text, so the compiler does not
// notice a misspelt one.
QList<CRTMonitorOption::Wire> CRTMonitorOption::ParentToTree()
{
    return {
        {"sig_AddDevice(long)", "slot_AddDevice(long)"},
        {"sig_UpdateDevice(long)", "slot_UpdateDevice(long)"},
        {"sig_DelDevTreeItem(uint,bool)", "slot_DeleteDevTreeItem(uint,bool)"},
        {"sig_SetDevImage(uint,int,bool)", "slot_SetDevImage(uint,int,bool)"},
        {"sig_EditGroupOrg(long)", "slot_EditGroup(long)"},
        {"sig_CreateDevChannelItem(uint,long,int,int,bool)", "slot_CreateDevChannelItem(uint,long,int,int,bool)"},
        {"sig_SetChannelImage(uint,int,int,bool,bool)", "slot_SetChannelImage(uint,int,int,bool,bool)"},
        {"sig_delVideoGroup(Video_Channel)", "slot_DelVideoGroup(Video_Channel)"},
    };
}

// Clears the handlers before the base class deletes the child widgets, so a load from here on
// gives null and not a section that is going away.
CRTMonitorOption::~CRTMonitorOption()
{
    m_ptzHandler.store(nullptr);
    m_toolsHandler.store(nullptr);
}

// A null widget clears the handler even if one is passed, and leaves the section's content as it
// was. The handler is stored last, so calls reach it only once its widget is in place.
void CRTMonitorOption::SetPtzPanel(QWidget* widget, ILivePtzSection* handler)
{
    m_pPtzWidget = widget;
    if (widget)
        m_pPtzWnd->SetContentWidget(widget);
    m_ptzHandler.store(widget ? handler : nullptr);
}

void CRTMonitorOption::SetToolsWidget(QWidget* widget, ILiveToolsSection* handler)
{
    m_pToolsWidget = widget;
    if (widget) {
        m_pToolsWnd->SetContentWidget(widget);
        // The widget's signal is spelled with a small v in "view", unlike the panel's slot and
        // signal; the text has to match that spelling.
        PageWiring::Connect(widget, "sig_ShowAlarmviewPane()", this, "slot_ShowAlarmViewPane()");
    }
    m_toolsHandler.store(widget ? handler : nullptr);
}

int CRTMonitorOption::OnLogicNotify(LogicMsg* msg)
{
    // A null message is answered like command 5, with 0.
    if (!msg || msg->command == 5)
        return 0;
    if (msg->command == LMSG_VIDEO_COLOR_VALUE) {
        // Loaded once into a local, so the test and the call use the same pointer even if the
        // handler is replaced in between.
        ILiveToolsSection* tools = m_toolsHandler.load();
        return tools ? tools->OnLogicNotify(msg) : 0;
    }
    return m_pDeviceTree->OnDeviceStatus(msg);
}

// The answer is 0 whether or not a PTZ panel was there to take the response.
int CRTMonitorOption::OnPtzResponse(LogicMsg* kept, LogicMsg* response)
{
    if (ILivePtzSection* ptz = m_ptzHandler.load())
        ptz->OnPtzResponse(kept, response);
    return 0;
}

void CRTMonitorOption::RefreshActiveWindow(int wnd)
{
    // Stored before the sections are told, so ActiveWindow() already gives the new window if it is
    // asked during their refresh.
    m_activeWnd = wnd;
    if (ILivePtzSection* ptz = m_ptzHandler.load())
        ptz->RefreshForWindow(wnd);
    if (ILiveToolsSection* tools = m_toolsHandler.load())
        tools->RefreshActiveWindow(wnd);
}

void CRTMonitorOption::ChangeWndNum(int n)
{
    emit sig_ChangeWndNum(n);
}

void CRTMonitorOption::slot_ShowAlarmViewPane()
{
    // Repeats the tool widget's signal as the panel's own, so listeners need to know only the
    // panel.
    emit sig_ShowAlarmViewPane();
}

// Hiding the scroll bars does not stop a scroll area from scrolling by the wheel, so the base
// handler is not called. Accepting the event also keeps it from going on to the parent widget.
void CRTMonitorOption::wheelEvent(QWheelEvent* event)
{
    // The panel never scrolls by the wheel.
    event->accept();
}
