// CMainWidget: closing, the wait for local recordings, the ordered stop of
// every module, and the saved live view.
#include "app/MainWidget.h"

#include "ui_MainWidget.h"

#include "app/DialogStyle.h"
#include "app/PreviewFile.h"
#include "app/TipsDlg.h"
#include "core/AppContext.h"
#include "core/Conversion.h"
#include "core/DataManager.h"
#include "core/XMLDeviceInfo.h"
#include "core/ResultTexts.h"
#include "core/StorageIndex.h"
#include "core/Tr.h"
#include "core/XmlMonitorScheme.h"
#include "core/XmlHelpers.h"
#include "device/AlarmHandle.h"
#include "device/ConfigureHandle.h"
#include "device/NetSdkInterface.h"
#include "device/SdkManager.h"
#include "logic/DeviceViewPort.h"
#include "logic/PlaybackHandle.h"
#include "logic/ProcessServices.h"
#include "media/AudioCollection.h"
#include "media/DecodePortPool.h"
#include "logic/UiMsgBridge.h"
#include "pages/live/MyDeviceListModel.h"
#include "pages/live/RTMonitorOption.h"
#include "pages/plans/Client.h"
#include "pages/plans/ProcessMonitorProject.h"
#include "pages/settings/UserDeviceModel.h"
#include "pages/shell/AlarmVideoDlg.h"
#include "platform/DebugOutput.h"
#include "platform/MyThread.h"
#include "standins/Loadmeter/Loadmeter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>

#include <algorithm>

namespace {

void Journal(const char* what)
{
    ProcessServices::Note(QString::fromLatin1(what));
}

} // namespace

void CMainWidget::on_closeBtn_clicked(bool restart)
{
    on_closeBtn_clicked(restart, true);
}

void CMainWidget::CloseUnasked()
{
    if (m_closing) {
        // Its own end follows (the backup program's wait among it); start-up
        // starts no fresh copy once a close was asked for.
        DebugPrint("shut-down: a close was asked for while the window closes; that close goes on");
        return;
    }
    on_closeBtn_clicked(false, false);
    // Ends every event loop, a modal one (the screen lock) included.
    QCoreApplication::exit(0);
}

void CMainWidget::on_closeBtn_clicked(bool restart, bool ask)
{
    if (m_closing)
        return;
    // A restart asks whether to restart: the close question alone would
    // leave the operator thinking the program ends for good.
    const QString question =
        Tr(restart ? "Tip.Do you want to restart the application?" : "Tip.Are you sure to Shutdown?");
    if (ask && TipsDlg::Ask(question, Tr("System.Prompt"), false, 0) == 0)
        return;
    m_closing = true;
    DebugPrint("Vantor3.0----on_closeBtn_clicked\n");
    CAppContext* hub = CAppContext::Instance();
    hub->m_restartRequested = restart;
    StopRecordingAndWait();
    if (hub->m_backupState.load() != BACKUP_STOPPED) {
        hub->m_backupQuitRequested = true;
        if (!m_client->QuitAndWait())
            DebugPrint("backup: the state said running but no backup program existed; closing anyway");
    }
    CloseWindowsAndMaybeRestart(restart);
}

void CMainWidget::CloseWindowsAndMaybeRestart(bool restart)
{
    QApplication::closeAllWindows();
    if (restart)
        QCoreApplication::exit(kRestartExitCode);
}

void CMainWidget::closeEvent(QCloseEvent* event)
{
    // A change of the device list not yet written goes to data.xml before
    // a restart's fresh copy reads it; with none pending nothing is written.
    // What the drive refuses now is tried once more when the data store
    // stops, and the log then says it is lost.
    CDataManager::Instance()->DataFile()->SavePending();
    QApplication::closeAllWindows();
    event->accept();
}

void CMainWidget::StopRecordingLoop(void* user)
{
    auto* self = static_cast<CMainWidget*>(user);
    CDataManager* store = CDataManager::Instance();
    while (!self->m_bStopShutdownWait.load()) {
        bool any = false;
        bool recording = false;
        QByteArray key;
        for (int r = store->FirstRecordingChannel(recording, key); r == 0;
             r = store->NextRecordingChannel(recording, key)) {
            if (!recording)
                continue;
            QString left, right;
            if (SplitAtColon(QString::fromLatin1(key), left, right) != 0)
                continue;
            any = true;
            LogicMsg m;
            m.Clear();
            m.command = LMSG_STOP_RECORD;
            m.kind = LMSG_KIND_REQUEST;
            m.SetWord(LW_DEVICE, static_cast<int32_t>(left.toLongLong()));
            m.SetWord(LW_CHANNEL, right.toInt());
            self->SendMsgToLogic(&m);
        }
        if (!any)
            return;
        for (int slice = 0; slice < 10 && !self->m_bStopShutdownWait.load(); ++slice)
            CMyThread::msleep(100);
    }
}

void CMainWidget::StopRecordingAndWait()
{
    const int limit = m_options.stopRecordingWaitMs > 0 ? m_options.stopRecordingWaitMs
                                                         : SettingValue("Basic/StopRecordWaitSec", 15) * 1000;
    m_bStopShutdownWait = false;
    m_shutdownThread->SetThreadFunc(&CMainWidget::StopRecordingLoop, this);
    m_shutdownThread->start(QThread::InheritPriority);
    if (!m_shutdownThread->wait(static_cast<unsigned long>(limit))) {
        // Recordings that do not stop in time are closed by the logic
        // layer's own stop.
        DebugPrint("shut-down: local recordings did not stop within %d ms; the logic layer closes them", limit);
        m_bStopShutdownWait = true;
        m_shutdownThread->wait(5000);
    }
}

void CMainWidget::CloseAllWork()
{
    if (m_bWorkClosed)
        return;
    m_bWorkClosed = true;
    DebugPrint("Vantor3.0----CloseAllWork\n");
    if (m_pCpuLoad)
        m_pCpuLoad->StopGetInfo();
    Journal("stop cpu meter");
    if (CAlarmHandle* alarms = CAlarmHandle::Instance()) {
        if (!alarms->Stop(10000))
            DebugPrint("shut-down: the alarm handle did not stop within 10 s");
    }
    CAlarmHandle::Destroy();
    Journal("stop alarm handle");
    // Every playback window and download ends before the logic layer goes.
    CPlaybackHandle::Instance()->CloseAllWindows();
    Journal("close playback windows");
    if (m_pAlarmVideoDlg)
        m_pAlarmVideoDlg->StopTimer();
    Journal("stop alarm video timer");
    if (CAppContext::Instance()->m_tourRunning.load() == 1)
        CProjectCommandHandler::Instance()->Runner()->StopPlan();
    CProjectCommandHandler::DestroyInstance();
    Journal("stop tour plan");
    CAppContext::Instance()->DeleteLogicModule();
    Journal("stop logic layer");
    if (m_bridge)
        m_bridge->CloseAllWork();
    Journal("stop message thread");
    CPlaybackHandle::Destroy();
    Journal("free playback handle");
    m_viewPort.reset();
    Journal("free view port");
    CDecodePortPool::Destroy();
    Journal("free decode ports");
    CConfigureHandle::Destroy();
    Journal("free configuration handle");
    CMyDeviceListModel::DestroyInstance();
    CUserDeviceModel::DestroyInstance();
    Journal("free device models");
    CAudioCollection::Release();
    CStorageIndex::Destroy();
    Journal("stop record index");
    // The logic layer is gone: no adapter is called any more. Each one ends
    // its own threads and sessions now rather than with the process.
    CSdkManager* sdk = CSdkManager::Instance();
    sdk->Shutdown();
    for (CNetSdkInterface* adapter = sdk->FirstNetSdk(); adapter; adapter = sdk->NextNetSdk())
        adapter->UnInitSDK();
    Journal("stop catalogue");
    CDataManager::DestroyInstance();
    Journal("free data store");
}

QString CMainWidget::PreviewPath() const
{
    return CDataManager::Instance()->UserDirectory() + QStringLiteral("/preview.xml");
}

void CMainWidget::SavePreview()
{
    CDataManager* store = CDataManager::Instance();
    if (!store->m_settings.RecoverPreview || store->UserDirectory().isEmpty())
        return;
    CAppContext* hub = CAppContext::Instance();
    PreviewState state;
    state.screens = hub->m_liveWndCount.load();
    const std::string tour = hub->m_runningTourName.Get();
    state.tour = hub->m_tourRunning.load() == 1 && !tour.empty();
    state.tourName = QString::fromStdString(tour);
    for (int n = 0; n < state.screens && n < 64; ++n) {
        CPlayWndInfo* wnd = hub->PreviewWindow(n);
        if (!wnd)
            continue;
        const PlayWndState s = wnd->Snapshot();
        if (s.nLiveKind != 1)
            continue;
        PreviewWindow w;
        w.window = n;
        w.stream = s.nStreamType;
        w.device = static_cast<unsigned>(s.nDevId);
        w.channel = s.nChannel;
        w.playStatus = s.nPlayStatus;
        w.neverFocus = static_cast<unsigned>(s.nNeverFocus);
        state.windows.append(w);
    }
    // What the saved view held of devices this run could not know stays, in
    // the windows that still show nothing.
    for (const PreviewWindow& kept : m_unresolvedPreview) {
        if (kept.window >= state.screens)
            continue; // the layout has fewer windows now
        const CPlayWndInfo* wnd = hub->PreviewWindow(kept.window);
        const bool taken = std::any_of(state.windows.begin(), state.windows.end(),
                                       [&](const PreviewWindow& w) { return w.window == kept.window; });
        if (taken || !wnd || wnd->State() != 0)
            continue;
        state.windows.append(kept);
    }
    std::stable_sort(state.windows.begin(), state.windows.end(),
                     [](const PreviewWindow& a, const PreviewWindow& b) { return a.window < b.window; });
    if (!PreviewFile::Write(PreviewPath(), state)) {
        const XmlHelpers::WriteFailure f = XmlHelpers::LastWriteFailure();
        qWarning("the saved live view %s could not be written at the close (%s): it stays as it was",
                 qPrintable(PreviewPath()), CauseText(f.cause != FileCause::None ? f.cause : WriteCause(PreviewPath())));
    }
}

void CMainWidget::RestorePreview()
{
    CDataManager* store = CDataManager::Instance();
    if (!store->m_settings.RecoverPreview) {
        LoginAllDevices();
        return;
    }
    PreviewState state;
    if (!PreviewFile::Read(PreviewPath(), &state)) {
        DebugPrint("preview: %s is missing or cannot be read; nothing to restore", PreviewPath().toUtf8().constData());
        LoginAllDevices();
        return;
    }
    if (state.screens > 0 && m_pRTMonitorOption)
        m_pRTMonitorOption->ChangeWndNum(state.screens);
    CAppContext* hub = CAppContext::Instance();
    int filled = 0;
    int looked = 0;
    m_unresolvedPreview.clear();
    for (const PreviewWindow& w : state.windows) {
        if (looked++ >= state.screens)
            break;
        if (!w.complete || w.playStatus != 1)
            continue;
        DEVICE_INFO* dev = store->GetDevice(static_cast<int>(w.device));
        if (!dev || w.window < 0 || w.window > 63) {
            if (dev)
                dev->Release();
            else if (store->StandingOf(w.device) == DeviceStanding::Unresolved && w.window >= 0 && w.window <= 63
                     && w.window < state.screens)
                m_unresolvedPreview.append(w); // unknown only because the catalogue could not be read
            continue;
        }
        // A stand-in (no address) never connects: its window says so, and
        // opens once the device has its address back and logs in.
        SetWndMessage(w.window, 0, WaitingWindowText(*dev));
        m_viewPort->AddAutoLogin(dev->ID);
        SetWndTitle(w.window, 0, store->ChannelTitle(dev->ID, w.channel));
        if (CPlayWndInfo* wnd = hub->PreviewWindow(w.window)) {
            wnd->MarkAwaiting(dev->ID, w.channel, w.stream, static_cast<int>(w.neverFocus));
            ++filled;
        }
        dev->Release();
    }
    if (filled > 0)
        StartReconnectTimer();
    if (state.tour) {
        XMLMonitorScheme* scheme = store->MonitorScheme();
        for (XMLTask* task = scheme->FirstTask(); task; task = scheme->NextTask()) {
            if (QByteArray(task->GetName()) != state.tourName.toUtf8())
                continue;
            CProcessMonitorProject* runner = CProjectCommandHandler::Instance()->Runner();
            runner->SetTask(task, false);
            runner->StartPlan();
            hub->m_tourRunning = 1;
            hub->m_runningTourName = std::string(task->GetName());
            break;
        }
    }
    LoginAllDevices();
}

void CMainWidget::LoginAllDevices()
{
    CDataManager* store = CDataManager::Instance();
    const std::vector<int> ids = store->DeviceIds();
    for (int id : ids)
        m_viewPort->AddAutoLogin(id);
}
