// CMainWidget: the door to the logic layer (sending, the callback, the UI
// message thread's dispatch target) and the one-second timer.
#include "app/MainWidget.h"

#include "app/TipsDlg.h"
#include "app/DialogStyle.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "device/AlarmHandle.h"
#include "device/ConfigureHandle.h"
#include "device/SdkManager.h"
#include "logic/DeviceViewPort.h"
#include "logic/PlaybackHandle.h"
#include "logic/UiMsgBridge.h"
#include "media/DecodePortPool.h"
#include "pages/devices/DeviceManagePage.h"
#include "pages/devices/SubRemoteCfg.h"
#include "pages/live/RTMonitorOption.h"
#include "pages/playback/PlayBackDlg.h"
#include "platform/DebugOutput.h"

#include <QTimerEvent>

// Outgoing records pass through PostToLogic to the bridge, and incoming ones enter by
// LogicMsgCallback, which only queues them as events for the UI message thread. That thread then
// calls the overrides below. Those that need a page copy their arguments into a call queued to
// this window, and test the page pointer when the call runs. InitLogic has to finish before the
// bridge receives anything. The timer adds the daily clock check and the removal of unanswered
// requests. SendMsgToLogic returns 0 even for null or a failed post, so a caller that needs the
// outcome uses PostToLogic.
int CMainWidget::SendMsgToLogic(LogicMsg* msg)
{
    if (msg)
        PostToLogic(*msg);
    return 0;
}

// Takes the record by reference because a request gets its sequence number written into it, which
// the caller can read afterwards to match the answer.
int CMainWidget::PostToLogic(LogicMsg& msg)
{
    int result = 0;
    if (m_logicStarted.load()) {
        result = m_bridge->SendMsgToLogic(msg);
    } else if (msg.kind == LMSG_KIND_REQUEST) {
        // Without the logic layer (tests) the request is still numbered and
        // kept, as the answer path expects.
        CAppContext::Instance()->KeepRequest(msg);
    }
    // Runs after the send so that the recorder sees the final sequence number; it is also given
    // records whose post failed.
    if (m_options.sentRecorder)
        m_options.sentRecorder(msg);
    return result;
}

int CMainWidget::LogicMsgCallback(LogicMsg* msg, void* context)
{
    // The context is only tested for null; the event queue is reached through the application
    // context, not through the window.
    if (!context || !msg)
        return 0;
    CAppContext::Instance()->PostEvent(*msg);
    return 0;
}

void CMainWidget::InitLogic()
{
    CSdkManager* sdk = CSdkManager::Instance();
    // Set before LoadAll, so a prompt raised during loading already finds its handler.
    sdk->SetPromptHandler([](const QString& text, const QString& title) { TipsDlg::Ask(text, title, true, 0); });
    sdk->LoadAll();
    // The decode ports the live and playback windows draw through.
    if (!CDecodePortPool::Instance()->Create(CDecodePortPool::MAX_PORTS))
        DebugPrint("ui: the decode ports could not be made; no video will show");
    m_bridge->StartWork();
    // Raised last: until the bridge has started, PostToLogic must not hand it records.
    m_logicStarted = true;
}

void CMainWidget::StopMsgThread()
{
    if (m_bridge)
        m_bridge->StopMessageThread();
}

void CMainWidget::timerEvent(QTimerEvent* event)
{
    // Other timers of this object belong to the base class; only the window's own timer drives the
    // two checks below.
    if (event->timerId() != m_timerId) {
        QFrame::timerEvent(event);
        return;
    }
    CheckClockSync(m_options.clock ? m_options.clock() : QDateTime::currentDateTime());
    DropStaleRequests();
}

void CMainWidget::CheckClockSync(const QDateTime& now)
{
    // Once per enabled day, at the first tick at or after the check time: a
    // late or skipped tick does not lose the day.
    const SystemSettings& s = CDataManager::Instance()->m_settings;
    const int weekday = now.date().dayOfWeek(); // 1 Monday ... 7 Sunday
    // Bit 0 switches the check on, bits 1 to 7 select the weekdays. With isCheck 9 (1 + 8) only
    // Wednesday passes: 1 << 3 is 8, while Thursday's 1 << 4 is 16 and gives 0.
    if (!(s.isCheck & 1) || !(s.isCheck & (1 << weekday)))
        return;
    // The date lives only in this window, so a program started again after the check time
    // synchronises once more that day.
    if (m_lastClockSync == now.date())
        return;
    // Without a valid time the check falls to midnight, which means the first tick of the day.
    const QTime check = s.CheckTime.isValid() ? s.CheckTime : QTime(0, 0, 0);
    // Compared in whole seconds: for a check time of 02:00:00.500 a tick at 02:00:00.100 already
    // counts, as both give 7200.
    if (now.time().msecsSinceStartOfDay() / 1000 < check.msecsSinceStartOfDay() / 1000)
        return;
    // Marked before the devices are looked up, so the day counts as done even with none online; a
    // device that logs in later waits for the next enabled day.
    m_lastClockSync = now.date();
    CDataManager* store = CDataManager::Instance();
    std::vector<int> online;
    for (DEVICE_INFO* dev = store->FirstDevice(); dev; dev = store->NextDevice()) {
        if (dev->LoginHandle != 0)
            online.push_back(dev->ID);
        // Each device the walk returns is released, logged in or not. Only IDs are kept, so the
        // sends below hold no device pointer.
        dev->Release();
    }
    for (int id : online) {
        DebugPrint("Time Checked!");
        LogicMsg m;
        m.Clear();
        m.command = LMSG_SYNC_DEVICE_TIME;
        m.kind = LMSG_KIND_NOTIFY;
        m.SetWord(LW_DEVICE, id);
        SendMsgToLogic(&m);
    }
}

void CMainWidget::DropStaleRequests()
{
    // A positive option in milliseconds wins over the setting in minutes; the default 10 becomes
    // 600000 ms.
    const int limit = m_options.requestTimeoutMs > 0 ? m_options.requestTimeoutMs
                                                      : SettingValue("Basic/RequestTimeoutMin", 10) * 60000;
    // Dropped requests are only logged here; the page that sent one is not told.
    for (const LogicMsg& m : CAppContext::Instance()->DropStaleRequests(limit))
        DebugPrint("ui: request %d (sequence %d) of device %d got no answer in time, dropped", m.command, m.seq,
                   m.Word(LW_DEVICE));
}

// ---- dispatch target: runs on the UI message thread. Pages are reached on
// the GUI thread only, through calls queued to this window. ----

void CMainWidget::DeviceViewResponse(const LogicMsg& kept, const LogicMsg& response)
{
    m_viewPort->OnResponse(kept, response);
}

void CMainWidget::PtzResponse(const LogicMsg& kept, const LogicMsg& response)
{
    // The references may not outlive this call, so the lambda owns copies; mutable lets it pass
    // them on as non-const pointers.
    QMetaObject::invokeMethod(this, [this, kept = LogicMsg(kept), response = LogicMsg(response)]() mutable {
        if (m_pRTMonitorOption)
            m_pRTMonitorOption->OnPtzResponse(&kept, &response);
    }, Qt::QueuedConnection);
}

void CMainWidget::RemoteConfigGetResult(int seq, int word11, int word8, int result)
{
    // The page may close before the queued call runs, hence the test inside the lambda rather than
    // here.
    QMetaObject::invokeMethod(this, [=] {
        if (m_pSubRemoteCfg)
            m_pSubRemoteCfg->OnGetConfigResult(seq, word11, word8, result);
        else
            DebugPrint("ui: configuration answer %d without its page, dropped", seq);
    }, Qt::QueuedConnection);
}

void CMainWidget::RemoteConfigSetResult(int seq, int word11, int word8, int result)
{
    QMetaObject::invokeMethod(this, [=] {
        if (m_pSubRemoteCfg)
            m_pSubRemoteCfg->OnSetConfigResult(seq, word11, word8, result);
        else
            DebugPrint("ui: configuration answer %d without its page, dropped", seq);
    }, Qt::QueuedConnection);
}

void CMainWidget::ConfigureResponse(const LogicMsg& kept, const LogicMsg& response)
{
    // The handle only reads the data store and emits signals, which reach
    // the pages queued.
    CConfigureHandle::Instance()->OnResponse(kept, response);
}

void CMainWidget::NetConfigResponse(const LogicMsg& kept, const LogicMsg& response)
{
    QMetaObject::invokeMethod(this, [this, kept = LogicMsg(kept), response = LogicMsg(response)]() mutable {
        if (m_pDeviceManagePage)
            m_pDeviceManagePage->OnNetConfigResponse(&kept, &response);
        else
            DebugPrint("ui: response %d without the device page, dropped", response.command);
    }, Qt::QueuedConnection);
}

void CMainWidget::IpcNetConfigResponse(const LogicMsg& kept, const LogicMsg& response)
{
    QMetaObject::invokeMethod(this, [this, kept = LogicMsg(kept), response = LogicMsg(response)]() mutable {
        if (m_pDeviceManagePage)
            m_pDeviceManagePage->OnIpcNetConfigResponse(&kept, &response);
        else
            DebugPrint("ui: response %d without the device page, dropped", response.command);
    }, Qt::QueuedConnection);
}

void CMainWidget::PlaybackResponse(const LogicMsg& kept, const LogicMsg& response)
{
    // On the GUI thread: start and stop answers to the playback handle, the
    // others to the playback page.
    QMetaObject::invokeMethod(this, [this, kept = LogicMsg(kept), response = LogicMsg(response)]() mutable {
        // Tested when the call runs, since the work may be closed while the answer is still
        // queued.
        if (m_bWorkClosed)
            return;   // the handle is gone with the work
        if (response.command == LMSG_START_PLAYBACK || response.command == LMSG_STOP_PLAYBACK)
            CPlaybackHandle::Instance()->OnResponse(kept, response);
        else if (m_pPlayBackDlg)
            m_pPlayBackDlg->OnResponse(&kept, &response);
    }, Qt::QueuedConnection);
}

void CMainWidget::DeviceEvent(const LogicMsg& msg)
{
    m_viewPort->OnDeviceEvent(msg);
}

void CMainWidget::Alarm(const LogicMsg& msg)
{
    CAlarmHandle::Instance()->PushAlarm(msg);
}

void CMainWidget::AlarmPopup(const LogicMsg& msg)
{
    InsertAlarmInfo(msg);
}

void CMainWidget::OperationLog(const LogicMsg& msg)
{
    InsertOperateInfo(msg);
}

void CMainWidget::PlaybackEvent(const LogicMsg& msg)
{
    QMetaObject::invokeMethod(this, [this, msg = LogicMsg(msg)]() mutable {
        if (m_pPlayBackDlg)
            m_pPlayBackDlg->OnEvent(&msg);
    }, Qt::QueuedConnection);
}

void CMainWidget::DeviceInfoChanged(int device)
{
    // Called directly, so the saving runs on the UI message thread and does not hold up the GUI
    // thread.
    CDataManager::Instance()->SaveDeviceToFile(device);
}

void CMainWidget::LanSearchProgress(int a, int b, int c)
{
    QMetaObject::invokeMethod(this, [=] {
        if (m_pDeviceManagePage)
            m_pDeviceManagePage->EmitSearchResult(a, b, c);
    }, Qt::QueuedConnection);
}

void CMainWidget::AudioVoice(int level)
{
    emit sig_SetAudioVoice(level);
}

void CMainWidget::LiveWindowMessage(int wnd, int kind, const QString& text)
{
    SetWndMessage(wnd, kind, text);
}

void CMainWidget::PlaybackWindowMessage(int wnd, const QString& text)
{
    emit sig_playbackWindowMessage(wnd, text);
}

void CMainWidget::VideoColor(const LogicMsg& msg)
{
    QMetaObject::invokeMethod(this, [this, msg = LogicMsg(msg)]() mutable {
        if (m_pRTMonitorOption)
            m_pRTMonitorOption->OnLogicNotify(&msg);
    }, Qt::QueuedConnection);
}
