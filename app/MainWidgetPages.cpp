// CMainWidget: the tab row: each page built the first time its tab is
// chosen and kept afterwards; the tabs offered by the user's rights.
#include "app/MainWidget.h"

#include "ui_MainWidget.h"

#include "app/FileSeam.h"
#include "app/MenuSeam.h"
#include "app/TipsDlg.h"
#include "core/DataManager.h"
#include "core/StorageIndex.h"
#include "core/Tr.h"
#include "core/VantorTypes.h"
#include "logic/DeviceViewHandle.h"
#include "pages/alarms/AlarmNoticeWidget.h"
#include "pages/devices/DeviceManagePage.h"
#include "pages/devices/VideoGroupAddDialog.h"
#include "pages/live/DeviceTreeWidget.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/LiveTreeActions.h"
#include "pages/live/RTMonitorOption.h"
#include "pages/live/ptz/LiveControlPort.h"
#include "pages/live/ptz/PTZContralWidget.h"
#include "pages/live/ptz/ToolsWidget.h"
#include "pages/playback/PlayBackDlg.h"
#include "pages/settings/PersonnelManagePage.h"
#include "pages/settings/SystemManagePage.h"
#include "pages/shell/BusManagePage.h"
#include "standins/Loadmeter/Loadmeter.h"
#include "widgets/PictureButton.h"

#include <QCursor>
#include <QMenu>

void CMainWidget::ShowCentrePage(QWidget* page, QToolButton* tab)
{
    m_ui->OptionWidget->hide();
    if (m_pCurrentPage) {
        m_ui->CenterLayout->removeWidget(m_pCurrentPage);
        m_pCurrentPage->hide();
        m_pCurrentPage = nullptr;
    }
    m_ui->CenterLayout->addWidget(page);
    if (page == m_pBusManagePage)
        emit sig_ShowbusPage();
    else
        page->show();
    m_pCurrentPage = page;
    if (m_pCurrentTab)
        m_pCurrentTab->setChecked(false);
    tab->setChecked(true);
    m_pCurrentTab = tab;
}

void CMainWidget::intPageMonitor(bool)
{
    if (m_pCurrentOption) {
        m_ui->vLayout_option->removeWidget(m_pCurrentOption);
        m_pCurrentOption->hide();
        m_pCurrentOption = nullptr;
    }
    if (!m_pRTMonitorOption) {
        m_pRTMonitorOption = new CRTMonitorOption(this);
        // The device tree's menus run through the client's one menu seam.
        m_pRTMonitorOption->DeviceTree()->SetMenuRunner(
            [](QMenu* menu) { return MenuSeam::Run(menu, QCursor::pos()); });
        InstallLiveControls();
    }
    m_ui->vLayout_option->addWidget(m_pRTMonitorOption);
    m_pRTMonitorOption->show();
    m_pCurrentOption = m_pRTMonitorOption;
    if (m_pCurrentPage) {
        m_ui->CenterLayout->removeWidget(m_pCurrentPage);
        m_pCurrentPage->hide();
        m_pCurrentPage = nullptr;
    }
    if (!m_pDisplayWidget) {
        // The live page's ports: the send path, the prompt box and the menu
        // runner of this window (entries a test installed stay).
        LivePagePorts ports = CDisplayWidget::InstalledPorts();
        if (!ports.send)
            ports.send = [this](LogicMsg& m) { return SendMsgToLogic(&m); };
        if (!ports.ask)
            ports.ask = &TipsDlg::Ask;
        if (!ports.runMenu)
            ports.runMenu = &MenuSeam::Run;
        // "Save as video group" asks the name in the video-group dialog.
        if (!ports.askVideoGroupName)
            ports.askVideoGroupName = [](const QStringList&, QString& name) {
                return CVideoGroupAddDialog::AskName(name);
            };
        // Mouse PTZ on a picture steers the active window's camera, at the
        // speed the PTZ panel set (0).
        if (!ports.sendPtz)
            ports.sendPtz = [](int code, int stop, int speed) {
                CDeviceViewHandle::Instance()->SendPtz(code, stop, speed);
            };
        // A window's sound switched: the option panel follows the active one.
        if (!ports.freshRtMonitor)
            ports.freshRtMonitor = [this](int wnd) { slot_freshRtMonitor(wnd); };
        m_pDisplayWidget = new CDisplayWidget(this);
        m_pDisplayWidget->SetPorts(ports);
        // The device tree's double click and menus act on the live windows.
        LiveTreePorts tree;
        tree.ask = ports.ask;
        tree.send = ports.send;
        tree.changeWndNum = [this](int n) { slot_changeWndNum(n); };
        tree.setActive = [this](int wnd) { SetActiveWnd(wnd); };
        tree.remoteConfig = [this](int device) {
            if (DEVICE_INFO* dev = CDataManager::Instance()->GetDevice(device)) {
                slot_ShowRemoteConfigure(dev);
                dev->Release();
            }
        };
        if (m_pRTMonitorOption)
            LiveTreeActions::Attach(m_pRTMonitorOption->DeviceTree(), tree);
    }
    if (!m_pCpuLoad) {
        m_pCpuLoad = new Loadmeter(this, Qt::WindowFlags());
        m_pCpuLoad->setObjectName(QStringLiteral("CpuLoad"));
        m_pCpuLoad->show();
        m_pCpuLoad->setGeometry(800, 665, 180, 25);
    }
    m_ui->CenterLayout->addWidget(m_pDisplayWidget);
    m_pDisplayWidget->show();
    m_pCurrentPage = m_pDisplayWidget;
    if (m_pCurrentTab)
        m_pCurrentTab->setChecked(false);
    m_pTabMonitor->setChecked(true);
    m_pCurrentTab = m_pTabMonitor;
    m_ui->OptionWidget->show();
}

void CMainWidget::intPlayback(bool)
{
    if (!m_pPlayBackDlg)
        m_pPlayBackDlg = new CPlayBackDlg(this, PlaybackPorts());
    slot_ShowPlaybackDlg();
}

// ---- the ports of the system settings and user pages ----
// What a test installed stays; the rest is this window's: the prompt box,
// the file chooser, the restart, the refresh of the alarm notices' user
// list and the process's record index.
static SettingsPagePorts SettingsPortsOf(CMainWidget* window)
{
    SettingsPagePorts ports = SettingsPagePorts::Installed();
    if (!ports.ask)
        ports.ask = &TipsDlg::Ask;
    if (!ports.chooseFile)
        ports.chooseFile = FileSeam::Port();
    if (!ports.restart)
        ports.restart = [window](bool ask) { window->on_closeBtn_clicked(true, ask); };
    // A user added or removed shows in the notice window's search at once.
    if (!ports.refreshUserList)
        ports.refreshUserList = [window] {
            if (window->m_pAlarmNoticeWidget)
                window->m_pAlarmNoticeWidget->FillUserCombo();
        };
    if (!ports.recordIndex)
        ports.recordIndex = [] { return CStorageIndex::Instance(); };
    return ports;
}

void CMainWidget::intPagePersManage(bool)
{
    if (!m_pPersonnelManagePage)
        m_pPersonnelManagePage = new CPersonnelManagePage(this, SettingsPortsOf(this));
    ShowCentrePage(m_pPersonnelManagePage, m_pTabUsers);
}

void CMainWidget::intPageDevManage(bool)
{
    if (!m_pDeviceManagePage)
        m_pDeviceManagePage = new CDeviceManagePage(this, DevicePagePortsOfWindow());
    ShowCentrePage(m_pDeviceManagePage, m_pTabDevices);
}

// ---- the device page's ports: this window's device and group operations,
// its toast, prompt box, send path and menu seam (entries a test installed
// stay) ----
DevicePagePorts CMainWidget::DevicePagePortsOfWindow()
{
    DevicePagePorts ports = DevicePage::InstalledPorts();
    if (!ports.addDevice)
        ports.addDevice = [this](DEVICE_INFO dev) { return AddDevice(dev); };
    if (!ports.editDevice)
        ports.editDevice = [this](DEVICE_INFO dev) { return EditDevice(dev); };
    if (!ports.deleteDevice)
        ports.deleteDevice = [this](DEVICE_INFO dev) { DeleteDevice(dev); };
    if (!ports.addGroup)
        ports.addGroup = [this](ORG_INFO* org) { return AddGroup(org); };
    if (!ports.editGroup)
        ports.editGroup = [this](ORG_INFO org) { return EditGroup(org); };
    if (!ports.deleteGroup)
        ports.deleteGroup = [this](ORG_INFO org) { return DeleteGroup(org); };
    if (!ports.toast)
        ports.toast = [this](const QString& text) { ShowTipMessage(text, true); };
    if (!ports.ask)
        ports.ask = &TipsDlg::Ask;
    if (!ports.send)
        ports.send = [this](LogicMsg& m) { return SendMsgToLogic(&m); };
    if (!ports.runMenu)
        ports.runMenu = &MenuSeam::Run;
    return ports;
}

void CMainWidget::intPageBusManage(bool)
{
    if (!m_pBusManagePage) {
        m_pBusManagePage = new CBusManagePage(this);
        connect(this, &CMainWidget::sig_ShowbusPage, m_pBusManagePage, &CBusManagePage::slot_showBusImage);
    }
    ShowCentrePage(m_pBusManagePage, m_pTabBusiness);
}

void CMainWidget::intPageSysManage(bool)
{
    if (!m_pSystemManagePage)
        m_pSystemManagePage = new CSystemManagePage(this, SettingsPortsOf(this));
    ShowCentrePage(m_pSystemManagePage, m_pTabSystem);
}

void CMainWidget::slot_ShowPlaybackDlg()
{
    if (!m_pPlayBackDlg)
        return;
    m_pPlayBackDlg->ShowAt(geometry(), m_bFullScreen);
    m_pPlayBackDlg->SetMaxButtonChecked(m_ui->maxBtn->isChecked());
}

void CMainWidget::slot_ChangePage(int page)
{
    QToolButton* tabs[6] = {m_pTabMonitor, m_pTabPlayback, m_pTabUsers, m_pTabDevices, m_pTabBusiness, m_pTabSystem};
    switch (page) {
    case 0: intPageMonitor(true); break;
    case 1: intPlayback(true); break;
    case 2: intPagePersManage(true); break;
    case 3: intPageDevManage(true); break;
    case 4: intPageBusManage(true); break;
    case 5: intPageSysManage(true); break;
    default: break;
    }
    if (page >= 0 && page <= 5 && tabs[page] && tabs[page]->isCheckable())
        tabs[page]->setChecked(true);
    m_ui->topWiget->show();
}

void CMainWidget::ApplyTabRights()
{
    CDataManager* store = CDataManager::Instance();
    if (store->IsAdmin())
        return;
    m_pTabUsers->hide();
    m_pTabPlayback->setVisible(store->HasRight(POWER_PLAYBACK));
    m_pTabDevices->setVisible(store->HasRight(POWER_DEVICE_MANAGE));
    m_pTabBusiness->setVisible(store->HasRight(POWER_MONITOR_PLAN) || store->HasRight(POWER_BACKUP)
                               || store->HasRight(POWER_ALARM_LINK) || store->HasRight(POWER_EMAP));
}

// The camera controls of the option panel and what they use of this window.
void CMainWidget::InstallLiveControls()
{
    LiveControl::ProgramHooks hooks;
    hooks.send = [this](LogicMsg& msg) { return SendMsgToLogic(&msg); };
    hooks.startBackup = [this](bool timeRecord) { StartBackup(timeRecord); };
    hooks.pauseBackup = [this] { PauseBackup(); };
    hooks.resumeBackup = [this] { ResumeBackup(); };
    hooks.showEmap = [this] { ShowEmap(); };
    hooks.showTip = [](const QString& text) {
        TipsDlg::Ask(text, Tr("Prompt"), true, 0);
    };
    LiveControl::SetProgramHooks(hooks);
    m_pRTMonitorOption->SetPtzPanel(new PTZContralWidget(m_pRTMonitorOption));
    m_pRTMonitorOption->SetToolsWidget(new CToolsWidget(m_pRTMonitorOption));
}

// ---- the playback page's ports ----

PlaybackPagePorts CMainWidget::PlaybackPorts()
{
    // Entries a test installed stay; the rest are this window's.
    PlaybackPagePorts ports = CPlayBackDlg::InstalledPorts();
    if (!ports.send)
        ports.send = [this](LogicMsg& m) { return PostToLogic(m); };
    if (!ports.ask)
        ports.ask = &TipsDlg::Ask;
    if (!ports.runMenu)
        ports.runMenu = &MenuSeam::Run;
    if (!ports.chooseFile)
        ports.chooseFile = FileSeam::Port();
    if (!ports.mainFullScreen)
        ports.mainFullScreen = [this](bool on) { ShowFullScreen(on); };
    if (!ports.mainGeometry)
        ports.mainGeometry = [this] { return geometry(); };
    if (!ports.now && m_options.clock)
        ports.now = m_options.clock;
    return ports;
}
