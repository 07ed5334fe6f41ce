// CMainWidget: construction, the user interface's build and the destructor.
#include "app/MainWidget.h"

#include "ui_MainWidget.h"

#include "app/DialogStyle.h"
#include "app/TipMessageWidget.h"
#include "app/TipsDlg.h"
#include "core/Tr.h"
#include "pages/live/ptz/LiveControlPort.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/InitLanguage.h"
#include "core/OperationLogNotice.h"
#include "core/StorageIndex.h"
#include "device/ConfigureHandle.h"
#include "logic/PlaybackHandle.h"
#include "media/AudioCollection.h"
#include "app/MainWidgetViewUi.h"
#include "logic/DeviceViewHandle.h"
#include "logic/DeviceViewPort.h"
#include "logic/UiMsgBridge.h"
#include "pages/alarms/AlarmNoticeBar.h"
#include "pages/alarms/AlarmNoticeWidget.h"
#include "pages/emap/EMapDlg.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/LiveGrid.h"
#include "pages/live/MyDeviceListModel.h"
#include "pages/live/RTMonitorOption.h"
#include "pages/playback/PlayBackDlg.h"
#include "pages/plans/Client.h"
#include "pages/settings/UserDeviceModel.h"
#include "pages/shell/AlarmVideoDlg.h"
#include "platform/DebugOutput.h"
#include "platform/MyThread.h"
#include "widgets/PictureButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMetaType>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <mutex>

Q_DECLARE_METATYPE(Btn_type_EX)
Q_DECLARE_METATYPE(CPlayWndInfo*)

CMainWidget* g_pMainWidget = nullptr;

namespace {

std::mutex g_optionsMutex;
MainWidgetOptions g_options;

} // namespace

void CMainWidget::SetOptions(const MainWidgetOptions& options)
{
    std::lock_guard<std::mutex> lock(g_optionsMutex);
    g_options = options;
}

MainWidgetOptions CMainWidget::Options()
{
    std::lock_guard<std::mutex> lock(g_optionsMutex);
    return g_options;
}

CMainWidget::CMainWidget(QWidget* parent)
    : QFrame(parent, Qt::WindowFlags()),
      m_options(Options()),
      m_ui(new Ui::CMainWidget),
      m_shutdownThread(new CMyThread),
      m_client(new CClient)
{
    g_pMainWidget = this;
    qRegisterMetaType<CPlayWndInfo*>("CPlayWndInfo*");
    if (m_options.makeViewPort) {
        m_viewPort.reset(m_options.makeViewPort(this));
    } else {
        m_viewUi.reset(new CMainWidgetViewUi(this));
        m_viewPort.reset(new CDeviceViewHandle([this](LogicMsg& m) { return SendMsgToLogic(&m); }, m_viewUi.get()));
    }
    InstallRequestHandles();
    InstallAlarmPages();
    InstallTVWallPages();
    m_ui->setupUi(this);
    m_ownSize = size();
    InitUI();

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const int x = qMax(area.left(), (area.width() - width()) / 2);
        const int y = qMax(area.top(), (area.height() - height()) / 2);
        move(x, y);
    }
    m_ui->m_topWidget->installEventFilter(this);
    m_ui->TextLogoWidget->installEventFilter(this);
    m_ui->statusBar->installEventFilter(this);
    installEventFilter(this);

    m_bridge.reset(new CUiMsgBridge);
    m_bridge->SetResponseHandler([this](const LogicMsg& kept, const LogicMsg& response) {
        UiDispatchTable::RouteResponse(kept, response, *this);
    });
    m_bridge->SetNotifyHandler([this](const LogicMsg& msg) {
        UiDispatchTable::RouteNotification(msg, *CAppContext::Instance(), *this);
    });
    if (m_options.startLogic)
        InitLogic();
    m_timerId = startTimer(1000);

    CDeviceListModelBase::SetChangeSource(this);
    CMyDeviceListModel* tree = CMyDeviceListModel::Instance();
    CUserDeviceModel* users = CUserDeviceModel::Instance();
    // Capture is opened from the talk module's thread; the object belongs here.
    CAudioCollection::Instance();
    connect(this, &CMainWidget::sig_AddDevice, tree, &CMyDeviceListModel::slot_AddDevice);
    connect(this, &CMainWidget::sig_DelDevice, tree, &CMyDeviceListModel::slot_DelDevice);
    connect(this, &CMainWidget::sig_UpdateDevice, tree, &CMyDeviceListModel::slot_UpDateDevice);
    connect(this, &CMainWidget::sig_DelGroupOrg, tree, &CMyDeviceListModel::slot_DelGroup);
    connect(this, &CMainWidget::sig_EditGroupOrg, tree, &CMyDeviceListModel::slot_UpDateGroup);
    connect(this, &CMainWidget::sig_AddDevice, users, &CUserDeviceModel::slot_AddDevice);
    connect(this, &CMainWidget::sig_DelDevice, users, &CUserDeviceModel::slot_DelDevice);
    connect(this, &CMainWidget::sig_UpdateDevice, users, &CUserDeviceModel::slot_UpDateDevice);
    connect(this, &CMainWidget::sig_DelGroupOrg, users, &CUserDeviceModel::slot_DelGroup);
    connect(this, &CMainWidget::sig_EditGroupOrg, users, &CUserDeviceModel::slot_UpDateGroup);
    if (m_pPlayBackDlg)
        connect(this, &CMainWidget::sig_UpdateDevice, m_pPlayBackDlg, &CPlayBackDlg::slot_UpDateDevice);
    if (m_pAlarmNoticeWidget) {
        connect(this, &CMainWidget::sig_UpdateDevice, m_pAlarmNoticeWidget, &CAlarmNoticeWidget::slot_UpDateDevice);
        connect(this, &CMainWidget::sig_InsertAlarmInfo, m_pAlarmNoticeWidget,
                &CAlarmNoticeWidget::slot_InsertOneAlarmToTalbe);
        connect(this, &CMainWidget::sig_InsertOperateInfo, m_pAlarmNoticeWidget,
                &CAlarmNoticeWidget::slot_InsertOneSysInfo);
    }
    if (m_pAlarmNoticeBar) {
        connect(this, &CMainWidget::sig_InsertAlarmInfo, m_pAlarmNoticeBar,
                &CAlarmNoticeBar::slot_InsertOneAlarmToTalbe);
        connect(this, &CMainWidget::sig_InsertOperateInfo, m_pAlarmNoticeBar,
                &CAlarmNoticeBar::slot_InsertOneOperatetoTalbe);
        connect(m_pAlarmNoticeBar, &CAlarmNoticeBar::sig_mousePress, this, &CMainWidget::slot_ShowAllInfoDlg);
    }
    connect(this, &CMainWidget::sig_SetAudioVoice, this, &CMainWidget::slot_setVoice);
    if (m_pRTMonitorOption)
        connect(m_pRTMonitorOption, &CRTMonitorOption::sig_ShowAlarmViewPane, this,
                &CMainWidget::slot_ShowAlarmViewPane);
    if (m_pDisplayWidget) {
        connect(this, &CMainWidget::sig_RefreshWndBtnStatus, m_pDisplayWidget, &CDisplayWidget::refreshWndStatus);
        connect(this, &CMainWidget::sig_setActiceWnd, m_pDisplayWidget, &CDisplayWidget::slot_setActiveWnd);
        connect(this, &CMainWidget::sig_SetWndTitle, m_pDisplayWidget, &CDisplayWidget::slot_SetWindTitle);
    }
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CMainWidget::SavePreview);
    connect(this, &CMainWidget::sig_showTipMessage, this, &CMainWidget::slot_showTipMessage);
    connect(m_ui->m_KeyMenu, &QToolButton::clicked, this, &CMainWidget::slot_KeyBtnClick);

    m_bFullScreen = false;
    InstallPlanPages();
    // The record index is opened before the backup program starts, which
    // opens it too: a damaged index is moved aside here and told after the
    // login, never by a program that has no one to tell it to.
    CStorageIndex::Instance();
    // No backup program for a start that ends at once (no user folder).
    if (m_options.startBackup && m_bUiBuilt)
        StartBackup(CDataManager::Instance()->m_settings.StartRecordPlan);

    // The login line of the operation log.
    const LogicMsg line = OperationLogNotice(
        QStringLiteral("[%1]").arg(CDataManager::Instance()->CurrentUserName()) + Tr("Tip.Login System"),
        QDateTime::currentSecsSinceEpoch());
    InsertOperateInfo(line);
    // Once the window shows (and the saved live view is restored): what could
    // not be read of the stored files.
    if (m_bUiBuilt)
        QTimer::singleShot(0, this, &CMainWidget::TellDamagedFiles);
}

CMainWidget::~CMainWidget()
{
    StopRecordingAndWait();
    CloseAllWork();
    // The alarm-video pop-up closes its open windows through this window's
    // send path when it ends: it goes while that path still stands.
    delete m_pAlarmVideoDlg;
    m_pAlarmVideoDlg = nullptr;
    if (m_timerId)
        killTimer(m_timerId);
    LiveControl::SetProgramHooks(LiveControl::ProgramHooks());
    RemovePlanPages();
}

void CMainWidget::InstallRequestHandles()
{
    // Both handles are made here, on the GUI thread, and send through this
    // window's one path, which numbers and keeps their requests.
    const auto send = [this](LogicMsg& m) { return PostToLogic(m); };
    CConfigureHandle* configure = CConfigureHandle::Instance();
    configure->SetSender(send);
    configure->SetChannelImageSetter([this](int device, int output, int image, bool ipcOrDecoder, bool alarmOutput) {
        DEVICE_INFO dev;
        if (CDataManager::Instance()->CopyDevice(device, dev) && dev.TreeItem != 0)
            SetChannelImage(dev.TreeItem, output, image, ipcOrDecoder, alarmOutput);
    });
    CPlaybackHandle::Instance()->SetSender(send);
}

int CMainWidget::SettingValue(const char* key, int fallback) const
{
    QDir dir(CDataManager::Instance()->ProgramFolder());
    if (!dir.cd(QStringLiteral("../User")))
        return fallback;
    const QString path = dir.absoluteFilePath(QStringLiteral("Config.ini"));
    if (!SettingsFileUsable(path))
        return fallback;
    QSettings ini(path, QSettings::IniFormat);
    bool ok = false;
    const int v = ini.value(QString::fromLatin1(key)).toInt(&ok);
    return ok && v > 0 ? v : fallback;
}

void CMainWidget::InitUI()
{
    m_pTabMonitor = m_ui->tabpage_Monitor;
    m_pTabPlayback = m_ui->tabpage_PlayBack;
    m_pTabUsers = m_ui->tabpage_PersonnelManage;
    m_pTabDevices = m_ui->tabpage_DevManage;
    m_pTabBusiness = m_ui->tabpage_BusinessManage;
    m_pTabSystem = m_ui->tabpage_SystemManage;
    m_pAlarmNoticeBar = m_ui->m_alarmNoticeBar;
    m_pCurrentOption = m_pCurrentPage = nullptr;
    m_pRTMonitorOption = nullptr;
    m_pDisplayWidget = nullptr;
    m_pDeviceManagePage = nullptr;
    m_pSystemManagePage = nullptr;
    m_pPersonnelManagePage = nullptr;
    m_pBusManagePage = nullptr;
    m_pPlayBackDlg = nullptr;
    m_pAlarmVideoDlg = nullptr;
    m_pSubRemoteCfg = nullptr;
    m_pCpuLoad = nullptr;

    translation();
    ApplyFrameStyle();
    LiveGrids::SetLanguageFile(CInitLanguage::Instance()->LanguageFilePath());

    const QString program = CDataManager::Instance()->ProgramFolder();
    const QString logoPath = program + QStringLiteral("/../Resources/NVRLogoText.png");
    const QPixmap logo(logoPath);
    m_ui->TextLogoWidget->setFixedSize(logo.size());
    m_ui->m_topWidget->setFixedHeight(logo.height());
    m_ui->TextLogoWidget->setStyleSheet(QStringLiteral("QWidget{background-image:url(%1);}").arg(logoPath));
    if (CAppContext::Instance()->OemType() == 2 && CAppContext::Instance()->Style().m_leftRightSpacing == 0) {
        // The "OEM_Quillon" look keeps its wider logo area.
        m_ui->TextLogoWidget->setMaximumWidth(qMax(465, logo.width()));
        m_ui->TextLogoWidget->setMinimumSize(465, 40);
    }

    QDir userDir(program);
    if (!userDir.cd(QStringLiteral("../User"))) {
        TipsDlg::Ask(Tr("Tip.Can't find the user!"), Tr("System.Prompt"), true, 0);
        return;
    }
    const QString config = userDir.absoluteFilePath(QStringLiteral("Config.ini"));
    if (SettingsFileUsable(config)) {
        QSettings ini(config, QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        setWindowTitle(ini.value(QStringLiteral("Basic/Title")).toString());
    }
    CAppContext* hub = CAppContext::Instance();
    setWindowIcon(QIcon(hub->IconPath(QStringLiteral("IPC"), QStringLiteral("MainWnd"))));
    m_ui->m_topWidget->setStyleSheet(QStringLiteral("QWidget#m_topWidget{ background-image:url(%1);}")
                                         .arg(hub->IconPath(QStringLiteral("titleBack"), QStringLiteral("MainWnd"))));
    m_ui->tabWidget->setStyleSheet(hub->StyleValue(QStringLiteral("/MultiView/mainwidget_tabWidget")));
    m_ui->topWiget->setStyleSheet(hub->StyleValue(QStringLiteral("/MultiView/mainwidget_topWiget")));
    m_ui->statusBar->setStyleSheet(hub->StyleValue(QStringLiteral("/MultiView/mainwidget_statusBar")));
    m_ui->OptionWidget->setStyleSheet(
        QStringLiteral("QWidget#OptionWidget{%1}").arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_CTGround"))));

    hub->SetupPictureButton(m_ui->Minibtn, QStringLiteral("MainWig_Min_Btn"));
    hub->SetupPictureButton(m_ui->closeBtn, QStringLiteral("MainWig_Close_Btn"));
    hub->SetupPictureButton(m_ui->maxBtn, QStringLiteral("MainWig_MaxNorm_Chk"));
    hub->SetupPictureButton(m_ui->m_KeyMenu, QStringLiteral("MainWig_MenuNorm_Chk"));
    // The menu button is drawn as three bars: its tip names what it holds.
    m_ui->m_KeyMenu->setToolTip(Tr(CDataManager::Instance()->IsAdmin() ? "Tab.UserMenu.Admin" : "Tab.UserMenu"));
    // The title bar's and the tab row's buttons are the mouse's: none takes
    // the keyboard focus, so keys typed on a page (a Space on a page whose
    // fields are out of use, letters before a field is open) never reach
    // the user menu or change the tab. QToolButton takes the focus by Tab,
    // and a window just shown gave it to the first of them, the menu button.
    for (QAbstractButton* b : m_ui->topWiget->findChildren<QAbstractButton*>())
        b->setFocusPolicy(Qt::NoFocus);
    const CUiStyle& style = hub->Style();
    m_ui->sysButton->setFixedSize(style.m_sysButtonWidth, style.m_sysButtonHeight);
    for (CPictureButton* b : {m_ui->Minibtn, m_ui->closeBtn, m_ui->maxBtn})
        b->setFixedSize(style.m_singleSysButtonWidth, style.m_singleSysButtonHeight);
    m_ui->m_sysbtnLayout->setSpacing(style.m_sysButtonSpacing);

    m_pCurrentTab = m_pTabMonitor;
    intPageMonitor(true);

    m_pPlayBackDlg = new CPlayBackDlg(this, PlaybackPorts());
    AlarmVideoPorts ports = CAlarmVideoDlg::InstalledPorts();
    if (!ports.send)
        ports.send = [this](LogicMsg& m) { return SendMsgToLogic(&m); };
    if (!ports.makeGrid)
        ports.makeGrid = [](QWidget* parent) { return LiveGrids::MakeAlarmGrid(parent); };
    if (!ports.parkOpenRequest) {
        // An alarm camera that is not logged in: the view handle keeps the
        // open until the login answer and then hands it back to the pop-up.
        ports.parkOpenRequest = [](const LogicMsg& open) {
            CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
            return handle ? int32_t(handle->ParkOpenRequest(open)) : int32_t(0);
        };
    }
    CAlarmVideoDlg::InstallPorts(ports);
    m_pAlarmVideoDlg = new CAlarmVideoDlg(this);
    m_pAlarmNoticeWidget = new CAlarmNoticeWidget(this);
    m_pAlarmNoticeWidget->hide();
    InstallEmapPages();
    if (m_pAlarmNoticeBar)
        m_pAlarmNoticeBar->StartRolling();

    for (auto pair : {std::make_pair(m_pTabMonitor, &CMainWidget::intPageMonitor),
                      std::make_pair(m_pTabPlayback, &CMainWidget::intPlayback),
                      std::make_pair(m_pTabUsers, &CMainWidget::intPagePersManage),
                      std::make_pair(m_pTabDevices, &CMainWidget::intPageDevManage),
                      std::make_pair(m_pTabBusiness, &CMainWidget::intPageBusManage),
                      std::make_pair(m_pTabSystem, &CMainWidget::intPageSysManage)})
        connect(pair.first, &QToolButton::clicked, this, pair.second);
    connect(this, &CMainWidget::sig_AddDevice, m_pAlarmNoticeWidget, &CAlarmNoticeWidget::slot_addDevice);
    connect(this, &CMainWidget::sig_DelDevice, m_pAlarmNoticeWidget, &CAlarmNoticeWidget::slot_delDevice);
    connect(this, &CMainWidget::sig_DelDevice, m_pEMapDlg, &CEMapDlg::slot_DelDevice);
    connect(this, &CMainWidget::sig_DelGroupOrg, m_pEMapDlg, &CEMapDlg::slot_DelGroupOrg);
    connect(this, &CMainWidget::sig_resetWnd, m_pDisplayWidget, &CDisplayWidget::slot_resetWnd);
    connect(this, &CMainWidget::sig_resetAlarmWnd, m_pAlarmVideoDlg, &CAlarmVideoDlg::slot_resetWnd);
    connect(this, &CMainWidget::sig_startReconnectTimer, m_pDisplayWidget, &CDisplayWidget::slot_startReconnectTimer);
    qRegisterMetaType<Btn_type_EX>("Btn_type_EX");
    connect(this, &CMainWidget::sig_SetWndBtnState, m_pDisplayWidget, &CDisplayWidget::slot_SetWndBtnState);
    connect(this, &CMainWidget::sig_SetWndMessage, m_pDisplayWidget, &CDisplayWidget::slot_SetMessage);
    connect(this, &CMainWidget::sig_showAlarmVideoDlg, this, &CMainWidget::slot_ShowAlarmViewPane);
    connect(this, &CMainWidget::sig_insertDeviceToPlaybackDlg, m_pPlayBackDlg, &CPlayBackDlg::slot_InsertDev);
    connect(this, &CMainWidget::sig_delGroupDevFromPlaybackDlg, m_pPlayBackDlg, &CPlayBackDlg::slot_DelGroupDev);
    connect(this, &CMainWidget::sig_EditGroupDevFromPlaybackDlg, m_pPlayBackDlg, &CPlayBackDlg::slot_EditGroup);
    connect(this, &CMainWidget::sig_playbackWindowMessage, m_pPlayBackDlg, &CPlayBackDlg::SetWindowMessage);
    connect(m_pPlayBackDlg, &CPlayBackDlg::sig_changeMainPage, this, &CMainWidget::slot_ChangePage);
    connect(this, &CMainWidget::sig_freshRtMonitor, this, &CMainWidget::slot_freshRtMonitor);
    connect(this, &CMainWidget::sig_ShowEmap, this, &CMainWidget::slot_ShowEmap);
    qRegisterMetaType<Video_Channel>("Video_Channel");
    connect(this, &CMainWidget::sig_addVideoGroup, m_pRTMonitorOption, &CRTMonitorOption::sig_addVideoGroup);

    ApplyTabRights();
    m_bUiBuilt = true;
}

void CMainWidget::translation()
{
    m_ui->tabpage_Monitor->setText(Tr("Tab.Monitor"));
    m_ui->tabpage_PlayBack->setText(Tr("Tab.Playback"));
    m_ui->tabpage_PersonnelManage->setText(Tr("Tab.UserManage"));
    m_ui->tabpage_DevManage->setText(Tr("Tab.DeviceManage"));
    m_ui->tabpage_BusinessManage->setText(Tr("Tab.Business"));
    m_ui->tabpage_SystemManage->setText(Tr("Tab.SystemManage"));
    m_ui->m_btnFullScreen->setText(Tr("Tab.FullScreen"));
}
