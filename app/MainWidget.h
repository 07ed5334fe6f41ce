#pragma once
// CMainWidget: the client's main window after the login. A frameless frame
// with its own top bar (logo, drag area, key menu and system buttons, tab
// row), a side panel and a centre area for the current page, and a status
// bar with the rolling notice bar and the CPU-load meter.
//
// It is the one door between the pages and the logic layer: SendMsgToLogic
// keeps requests until their answers and posts to the router; the logic
// layer's records come back through one callback into the state hub's
// queue, and the UI message thread dispatches them over the dispatch table
// (logic/UiDispatchTable.h), whose target this window is. Everything that
// reaches widgets from that thread goes through this window's signals,
// delivered queued to the GUI thread.
//
// Construction (MainWidget.cpp), the bridge and the daily clock check
// (MainWidgetBridge.cpp), the services for the pages (MainWidgetServices.cpp),
// the frame (MainWidgetFrame.cpp), shut-down and the saved live view
// (MainWidgetShutdown.cpp) and the pages and tabs (MainWidgetPages.cpp).
//
// Seams for tests and for the parts still to come: MainWidgetOptions
// (whether the logic layer starts, a recorder of every record sent, the
// clock, the restart launcher, the device view port).

#include <QDateTime>
#include <QFrame>
#include <QPointer>
#include <QProcess>
#include <QRect>

#include <atomic>
#include <functional>
#include <memory>

#include "app/PreviewFile.h"
#include "core/DataTypes.h"
#include "core/LogicMsg.h"
#include "core/VantorTypes.h"
#include "logic/UiDispatchTable.h"
#include "pages/plans/Client.h"
#include "pages/devices/DevicePagePorts.h"

namespace Ui {
class CMainWidget;
}
class CAlarmNoticeBar;
class CAlarmNoticeWidget;
class CAlarmVideoDlg;
class CBusManagePage;
class CClient;
class CDeviceManagePage;
class CDisplayWidget;
class CEMapDlg;
class CMyThread;
class CMyToolButton;
class CPersonnelManagePage;
class CPlayBackDlg;
struct PlaybackPagePorts;
class CPlayWndInfo;
class CRTMonitorOption;
class CSubRemoteCfg;
class CSystemManagePage;
class CUiMsgBridge;
class IDeviceViewPort;
class IDeviceViewUi;
class Loadmeter;
class QAction;
class QMenu;
class QToolButton;
class QTreeWidgetItem;

class CMainWidget;

// The restart code of the event loop: main starts a fresh copy on it.
constexpr int kRestartExitCode = 773;

struct MainWidgetOptions {
    // Loads the adapters and starts the logic layer (the program); tests
    // without devices switch it off.
    bool startLogic = true;
    // Sees every record SendMsgToLogic is given (after a request got its
    // sequence number). Any thread.
    std::function<void(const LogicMsg& msg)> sentRecorder;
    // The local time the one-second timer checks (the clock sync).
    std::function<QDateTime()> clock;
    // The device view port; null: the device view handle.
    std::function<IDeviceViewPort*(CMainWidget* window)> makeViewPort;
    // Longest wait for local recordings to stop at shut-down (ms; 0: the
    // setting "Basic/StopRecordWaitSec", default 15 s).
    int stopRecordingWaitMs = 0;
    // Requests older than this are dropped (ms; 0: the setting
    // "Basic/RequestTimeoutMin", default 10 minutes).
    int requestTimeoutMs = 0;
    // The backup program at login ("Basic/StartRecordPlan" says in which
    // mode); tests without one switch it off. Its path, port and waits.
    bool startBackup = true;
    BackupClientOptions backup;
};

class CMainWidget : public QFrame, public IUiDispatchTarget
{
    Q_OBJECT
public:
    static void SetOptions(const MainWidgetOptions& options);
    static MainWidgetOptions Options();

    explicit CMainWidget(QWidget* parent = nullptr);
    ~CMainWidget() override;

    // ---- logic bridge ----
    int SendMsgToLogic(LogicMsg* msg);
    // The same path with its result: 0 posted, -1 when the logic layer is
    // gone (nothing kept). The request handles send through it.
    int PostToLogic(LogicMsg& msg);
    static int LogicMsgCallback(LogicMsg* msg, void* context);
    void InitLogic();
    void StopMsgThread();
    CUiMsgBridge* Bridge() const { return m_bridge.get(); }
    // The clock check of one tick (the timer's work).
    void CheckClockSync(const QDateTime& now);
    void DropStaleRequests();

    // ---- services for the pages (any thread for the emitters) ----
    int AddDevice(DEVICE_INFO dev);
    int EditDevice(DEVICE_INFO dev);
    void DeleteDevice(DEVICE_INFO dev);
    int AddGroup(ORG_INFO* org);
    int EditGroup(ORG_INFO org);
    int DeleteGroup(ORG_INFO org);
    void StartReconnectTimer();
    void SetWndBtnState(int wnd, Btn_type_EX button, int state);
    // Device-tree items are named by their registry key (DEVICE_INFO and
    // ORG_INFO TreeItem); the tree resolves it on the GUI thread.
    void CreateDevChannelItem(uint item, long device, int videoCount, int alarmOutCount, bool single);
    void SetDevImage(uint item, int state, bool single);
    void SetChannelImage(uint item, int channel, int state, bool single, bool alarm);
    void ResetWnd(int wnd, int kind);
    void SetActiveWnd(int wnd);
    void ShowAlarmVideoDlg();
    void InsertDeviceToPlaybackDlg(long device, int flag);
    void DelGroupDevFromPlaybackDlg(long device, long group, int which);
    void UpdateDevice(long device);
    void NotifyDeviceLogined(long device);
    void SetWndTitle(int wnd, int kind, const QString& text);
    void FreshRtMonitor(int wnd);
    void BackStatusChange();
    void RefreshWndBtnStatus(CPlayWndInfo* wnd);
    void ShowTipMessage(const QString& text, bool show);
    void ShowEmap();
    void SetWndMessage(int wnd, int kind, const QString& text);
    void InsertAlarmInfo(LogicMsg msg);
    void InsertOperateInfo(LogicMsg msg);
    void StartBackup(bool timeRecord);
    void PauseBackup();
    void ResumeBackup();
    IDeviceViewPort* ViewPort() const { return m_viewPort.get(); }
    CClient* BackupClient() const { return m_client.get(); }

    // ---- frame ----
    void ApplyFrameStyle();
    // Puts the PTZ panel and the tool tabs into the option panel.
    void InstallLiveControls();
    // The map viewer (made hidden) and the business page's map editor, with
    // the map's ports (MainWidgetEmap.cpp).
    void InstallEmapPages();
    void ShowFullScreen(bool full);
    bool IsFullScreenMode() const { return m_bFullScreen; }
    void ShowVersionInfo();
    QString VersionText() const;

    // ---- shut-down and saved live view ----
    // The close operation (restart: end with the restart code; ask: confirm
    // first). Not a slot: only the one-argument form is bound to the button.
    void on_closeBtn_clicked(bool restart, bool ask);
    void on_closeBtn_clicked() { on_closeBtn_clicked(false, true); }
    void StopRecordingAndWait();
    void CloseAllWork();
    void RestorePreview();
    void LoginAllDevices();
    // Tells the operator in one prompt which stored files of the logged-in
    // user could not be read whole and where their copies are, and which
    // lost devices the catalogue keeps as stand-ins (MainWidgetStores.cpp);
    // the window queues it once it is built.
    static void TellDamagedFiles();
    QString PreviewPath() const;
    // Whether InitUI built the pages (false when "../User" could not be
    // entered; start-up then ends with 1).
    bool UiBuilt() const { return m_bUiBuilt; }

    // ---- dispatch target (UI message thread) ----
    void DeviceViewResponse(const LogicMsg& kept, const LogicMsg& response) override;
    void PtzResponse(const LogicMsg& kept, const LogicMsg& response) override;
    void RemoteConfigGetResult(int seq, int word11, int word8, int result) override;
    void RemoteConfigSetResult(int seq, int word11, int word8, int result) override;
    void ConfigureResponse(const LogicMsg& kept, const LogicMsg& response) override;
    void NetConfigResponse(const LogicMsg& kept, const LogicMsg& response) override;
    void IpcNetConfigResponse(const LogicMsg& kept, const LogicMsg& response) override;
    void PlaybackResponse(const LogicMsg& kept, const LogicMsg& response) override;
    void DeviceEvent(const LogicMsg& msg) override;
    void Alarm(const LogicMsg& msg) override;
    void AlarmPopup(const LogicMsg& msg) override;
    void OperationLog(const LogicMsg& msg) override;
    void PlaybackEvent(const LogicMsg& msg) override;
    void DeviceInfoChanged(int device) override;
    void LanSearchProgress(int a, int b, int c) override;
    void AudioVoice(int level) override;
    void LiveWindowMessage(int wnd, int kind, const QString& text) override;
    void PlaybackWindowMessage(int wnd, const QString& text) override;
    void VideoColor(const LogicMsg& msg) override;

    // ---- form widgets other parts reach ----
    QToolButton* m_pTabMonitor = nullptr;
    QToolButton* m_pTabPlayback = nullptr;
    QToolButton* m_pTabUsers = nullptr;
    QToolButton* m_pTabDevices = nullptr;
    QToolButton* m_pTabBusiness = nullptr;
    QToolButton* m_pTabSystem = nullptr;
    QWidget* m_pCurrentOption = nullptr;
    QWidget* m_pCurrentPage = nullptr;
    CRTMonitorOption* m_pRTMonitorOption = nullptr;
    CDeviceManagePage* m_pDeviceManagePage = nullptr;
    CDisplayWidget* m_pDisplayWidget = nullptr;
    CSystemManagePage* m_pSystemManagePage = nullptr;
    CPersonnelManagePage* m_pPersonnelManagePage = nullptr;
    CBusManagePage* m_pBusManagePage = nullptr;
    QToolButton* m_pCurrentTab = nullptr;
    CPlayBackDlg* m_pPlayBackDlg = nullptr;
    CAlarmVideoDlg* m_pAlarmVideoDlg = nullptr;
    CAlarmNoticeWidget* m_pAlarmNoticeWidget = nullptr;
    CAlarmNoticeBar* m_pAlarmNoticeBar = nullptr;
    CEMapDlg* m_pEMapDlg = nullptr;
    CSubRemoteCfg* m_pSubRemoteCfg = nullptr;
    Loadmeter* m_pCpuLoad = nullptr;
    Ui::CMainWidget* Form() const { return m_ui.get(); }

signals:
    void sig_changeVideoNum(int n);
    void sig_AddDevice(long device);
    void sig_DelDevice(long device, long group);
    void sig_UpdateDevice(long device);
    void sig_AddGroupOrg(long group);
    void sig_DelGroupOrg(long group);
    void sig_EditGroupOrg(long group);
    void sig_DelDevTreeItem(uint item, bool whole);
    void sig_SetDevImage(uint item, int state, bool single);
    void sig_CreateDevChannelItem(uint item, long device, int videoCount, int alarmOutCount, bool single);
    void sig_SetChannelImage(uint item, int channel, int state, bool single, bool alarm);
    void sig_resetWnd(int wnd);
    void sig_resetAlarmWnd(int wnd);
    void sig_startReconnectTimer();
    void sig_showAlarmVideoDlg(bool show);
    void sig_insertDeviceToPlaybackDlg(long device, int flag);
    void sig_delGroupDevFromPlaybackDlg(long device, long group, int which);
    void sig_InsertAlarmInfo(long notice);
    void sig_InsertOperateInfo(long notice, const QString& text);
    void sig_SetWndBtnState(int wnd, Btn_type_EX button, int state);
    void sig_SetWndMessage(int wnd, int kind, const QString& text);
    void sig_SetWndTitle(int wnd, int kind, const QString& text);
    void sig_freshRtMonitor(int wnd);
    void sig_SetAudioVoice(int level);
    void sig_BackStatusChange();
    void sig_ShowEmap();
    void sig_RefreshWndBtnStatus(CPlayWndInfo* wnd);
    void sig_showTipMessage(const QString& text);
    void sig_setActiceWnd(int wnd);
    void sig_addVideoGroup(Video_Channel channel);
    void sig_delVideoGroup(Video_Channel channel);
    void sig_EditGroupDevFromPlaybackDlg(long group, int which);
    void sig_ShowbusPage();
    // The playback window's queued calls from the UI message thread.
    void sig_playbackWindowMessage(int wnd, const QString& text);

public slots:
    void slot_changeWndNum(int n);
    void slot_onActiveWnd(int wnd);
    void slot_ShowAllInfoDlg();
    void slot_ShowAlarmViewPane();
    void slot_ViewPaneMessage(int wnd, Btn_type_EX button);
    void slot_ShowPlaybackDlg();
    void slot_ChangePage(int page);
    void slot_freshRtMonitor(int wnd);
    void slot_setVoice(int level);
    void slot_setDecVoice(int wnd, int level);
    void slot_showTipMessage(const QString& text);
    void slot_ShowEmap();
    void slot_SendBackUpProgress(int command);
    void slot_BackUpFinished(int code, QProcess::ExitStatus status);
    void slot_ShowRemoteConfigure(DEVICE_INFO* dev);
    void intPageRemoteCfg(ulong device);
    void slot_TourTaskChanged(CMyToolButton* button);
    void slot_MenuTrigger(QAction* action);
    void SavePreview();
    // The close button (its checked state, false: no restart) and a close
    // that the system asks for (SIGTERM, SIGINT): no question, no restart,
    // from whatever event loop runs (a prompt's or a dialog's too: the close
    // closes them first). A close asked for while a close or a restart runs
    // lets that one end.
    void on_closeBtn_clicked(bool restart);
    void CloseUnasked();
    void on_Minibtn_clicked();
    void on_maxBtn_clicked(bool checked);
    void on_m_btnFullScreen_clicked(bool checked);
    void slot_KeyBtnClick();
    void slot_ButtonClick(QAction* action);

private slots:
    void intPageMonitor(bool);
    void intPlayback(bool);
    void intPagePersManage(bool);
    void intPageDevManage(bool);
    void intPageBusManage(bool);
    void intPageSysManage(bool);
    void translation();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void InitUI();
    // Gives the configuration and playback handles their send path and the
    // tree's alarm-output icons.
    void InstallRequestHandles();
    // The playback page's ports: the installed ones (tests), the rest this
    // window's send path, prompt box, menu seam, file chooser, clock and full
    // screen.
    PlaybackPagePorts PlaybackPorts();
    // The tour and backup pages' creators and ports, the backup control's
    // hooks (MainWidgetPlans.cpp); and their removal.
    void InstallPlanPages();
    void RemovePlanPages();
    // The alarm pages' ports and the business page's alarm-link entry
    // (MainWidgetAlarms.cpp).
    void InstallAlarmPages();
    // The TV-wall entry's option panel and page for the business area.
    void InstallTVWallPages();
    // Keeps aside and notes the damaged files that the window's pages read
    // themselves (map, saved live view, TV wall layout).
    static void NoteDamagedPageFiles();
    void ShowCentrePage(QWidget* page, QToolButton* tab);
    void KeepOwnSize();
    // The device page's ports filled with this window's services.
    DevicePagePorts DevicePagePortsOfWindow();
    void ApplyTabRights();
    static void StopRecordingLoop(void* self);
    void CloseWindowsAndMaybeRestart(bool restart);
    int SettingValue(const char* key, int fallback) const;

    MainWidgetOptions m_options;
    std::unique_ptr<Ui::CMainWidget> m_ui;
    std::unique_ptr<CUiMsgBridge> m_bridge;
    std::unique_ptr<CMyThread> m_shutdownThread;
    std::atomic<bool> m_bStopShutdownWait{false};
    std::unique_ptr<IDeviceViewUi> m_viewUi;   // outlives the view port
    std::unique_ptr<IDeviceViewPort> m_viewPort;
    std::unique_ptr<CClient> m_client;
    QRect m_normalGeometry;
    // The window's own size (the form's); a page that needs more widens the
    // window while it is shown, and the window comes back to this size after.
    QSize m_ownSize;
    bool m_bFullScreen = false;
    bool m_bUiBuilt = false;
    bool m_bWorkClosed = false;
    // A close (or a restart) runs: a close asked for meanwhile lets it end.
    bool m_closing = false;
    std::atomic<bool> m_logicStarted{false};
    int m_timerId = 0;
    QDate m_lastClockSync;
    int m_lastClockSecond = -1;
    QPointer<QMenu> m_tourMenu;
    // Windows of the saved live view whose device this run does not know
    // because its catalogue could not be read whole: the next save writes
    // them back as they were, unless the window shows something else then.
    QList<PreviewWindow> m_unresolvedPreview;
};

// The one main window (set by its constructor; never cleared).
extern CMainWidget* g_pMainWidget;
