// CPlayBackDlg: the operator's actions on the nine-window grid: the active
// window, the window buttons, the sliders, playback by time, the file
// playback asked for by the result table, the context menu and region
// selection, and the names of the pictures and clips it writes.
#include "pages/playback/PlayBackDlg.h"

#include "core/AppContext.h"
#include "core/Conversion.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "device/PlaybackRegistry.h"
#include "media/DecodeChannel.h"
#include "media/DecodePortPool.h"
#include "pages/playback/DevRecordSearchWidget.h"
#include "pages/playback/LocalRecordSearchWidget.h"
#include "pages/playback/PlaybackFiles.h"
#include "pages/playback/PlaybackGrid.h"
#include "pages/playback/SearchResultFrame.h"
#include "widgets/ToolBox.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>

namespace {

// State 0 is idle, 2 plays from a device, 3 is the other playing state. A null window counts as
// not playing, so callers need no test of their own.
bool PlaysAnything(const CPlayWndInfo* wnd)
{
    return wnd && (wnd->State() == 2 || wnd->State() == 3);
}

// Copies a path into a record's 256-byte file-name field (it fits: checked).
void PutFileName(RecordFileInfo& entry, const QByteArray& utf8)
{
    // Zeroing the whole field first and copying at most its size less one, 255 bytes, leaves a
    // zero at the end whatever the length of the path.
    std::memset(entry.fileName, 0, sizeof entry.fileName);
    std::memcpy(entry.fileName, utf8.constData(), size_t(qMin(utf8.size(), int(sizeof entry.fileName) - 1)));
}

} // namespace

// ---- active window and view type -------------------------------------------------------------

void CPlayBackDlg::slot_onActiveWnd(int window)
{
    CAppContext* hub = CAppContext::Instance();
    // The new number is stored before anything else, because UpdatePlaybackViewType at the end
    // asks ActiveWindow for it.
    const int previous = hub->m_activePlaybackWnd.load();
    hub->m_activePlaybackWnd = window;
    m_previousWindow = previous;
    CPlayWndInfo* wnd = Window(window);
    if (wnd && m_grid) {
        const PlayWndState s = wnd->Snapshot();
        if (s.nState == 0) {
            m_handle->SetWindowSound(window, false);
            m_grid->ResetWnd(window);
        } else {
            // While m_talkDevice holds a device, the sound of the windows is left alone. Otherwise
            // the previous window is silenced before the new one is switched on, so the two do not
            // sound together.
            if (hub->m_talkDevice.load() == 0) {
                if (previous != window)
                    m_handle->SetWindowSound(previous, false);
                if (s.bSoundOn) {
                    m_handle->SetWindowSound(window, true);
                    SetWindowButton(window, BTN_AUDIO, 1);
                    m_grid->SetVoiceValue(window, m_handle->GetWindowVolume(window));
                }
            }
            // The grid has one time line for its windows, so a window playing by time puts its own
            // back when it becomes active. The shared pointer keeps the data alive during the
            // call.
            if (s.nState == 2 && s.bTimeLinePlay) {
                if (std::shared_ptr<const CPlayWndInfo::Timeline> line = wnd->TimelineData())
                    m_grid->SetTimerPeriod(line->data());
            }
            // Play shows state 0 while the window runs (status 1) and state 1 otherwise, the same
            // convention as in slot_BtnClicked.
            SetWindowButton(window, BTN_PLAY, s.nPlayStatus != 1 ? 1 : 0);
            SetWindowButton(window, BTN_RECORD, s.bRecording ? 1 : 0);
            m_grid->SetToolBtnEnable(true, s.bSoundAvailable);
            Series_Play_Info_t series;
            // Series with decoder key 4 or 9 get -1 on the record button. This must follow the
            // setting above, which would otherwise replace it.
            if (CPlaybackRegistry::Instance()->FindSeriesPlay(s.nPlayId, series)
                && (series.decoderKey == 4 || series.decoderKey == 9))
                SetWindowButton(window, BTN_RECORD, -1);
        }
    }
    UpdatePlaybackViewType();
}

// Works out the view from the active window and the open search panel, so it has to be called
// again after either changes or a playback ends.
void CPlayBackDlg::UpdatePlaybackViewType()
{
    int type = 1;
    bool local = false;
    CPlayWndInfo* wnd = Window(ActiveWindow());
    if (wnd) {
        const PlayWndState s = wnd->Snapshot();
        // Type 0 is for file playback, type 1 for the time line. A device window playing by time
        // keeps 1, a device window playing a file gets 0.
        if ((s.nState == 2 && !s.bTimeLinePlay) || s.nState == 3)
            type = 0;
        else if (s.nState == 0 && m_toolBox && m_toolBox->CurrentWidget() == m_localRecordSearch) {
            // Nothing plays and the local panel is open: the result table goes to local mode. A
            // window already playing a local file gets type 0 too, but leaves local mode off.
            type = 0;
            local = true;
        }
    }
    if (m_grid)
        m_grid->ChangePlaybackViewType(type);
    if (m_searchResult)
        m_searchResult->SetLocalMode(local);
}

void CPlayBackDlg::SetWindowButton(int window, int button, int state)
{
    if (window >= 0 && window < kWindowCount && m_grid)
        m_grid->SetWndBtnState(window, button, state);
}

// ---- window buttons ------------------------------------------------------------------------

void CPlayBackDlg::slot_BtnClicked(int w, Btn_type_EX b)
{
    // The view buttons concern the grid as a whole, so they are handled before the window is
    // looked at.
    if (b == BTN_VIEW4 || b == BTN_VIEW8) {
        ShowWindows(b == BTN_VIEW4 ? 4 : 8);
        return;
    }
    CPlayWndInfo* wnd = Window(w);
    if (b == BTN_PLAY && wnd && wnd->State() == 0 && w == ActiveWindow() && m_toolBox
        && m_toolBox->CurrentIndex() == 0) {
        // Play on the idle active window plays the searched channels by time
        // from the time line's selected time, as a double click on the line
        // does; the line and its selected time stay as the search left them.
        slot_StartTimePlayback();
        // If nothing started, Play goes back to state 0. The active window is asked for again,
        // since a change of layout may have moved it.
        if (Window(ActiveWindow()) && Window(ActiveWindow())->State() == 0)
            SetWindowButton(w, BTN_PLAY, 0);
        return;
    }
    // An idle or missing window has its buttons reset; of the buttons below, Open alone goes on
    // from here, the others stop at the PlaysAnything test.
    if ((!wnd || wnd->State() == 0) && m_grid)
        m_grid->ResetWnd(w);
    if (b == BTN_OPEN && wnd) {
        // A group runs in step over several windows, so a single file cannot be opened into one of
        // them until the group is closed.
        if (GroupPlays()) {
            AskKey("Tip.Multiplaying now,please first close multiplay!");
            return;
        }
        FileChoiceRequest request;
        request.kind = FileChoice::OpenFile;
        request.title = Tr("Select Files");
        request.start = QDir::currentPath();
        request.filter = QStringLiteral("records (*.dav *.h264 *.264 *.avi)");
        // A missing port gives the same empty path as a cancelled choice, and both end quietly.
        const QString path = m_ports.chooseFile ? m_ports.chooseFile(this, request) : QString();
        if (path.isEmpty())
            return;
        const QByteArray utf8 = path.toUtf8();
        // Tested before PutFileName, which would cut a longer path to 255 bytes and so name
        // another file.
        if (!PlaybackFiles::PathFits(path)) {
            AskKey("Tip.The path is too long!");
            return;
        }
        RecordFileInfo entry;
        // The record is a plain structure; zeroing it gives the fields not set below a known
        // value.
        std::memset(&entry, 0, sizeof entry);
        entry.localFlag = 1;
        PutFileName(entry, utf8);
        Series_Play_Info_t s;
        s.localFlag = 1;
        s.window = w;
        s.decoderKey = 0;
        s.files.push_back(entry);
        m_handle->PlayLocalFiles(s, true);
        return;
    }
    if (!PlaysAnything(wnd))
        return;
    // One copy of the state from before the action. The code below relies on its being the old
    // state, for instance to find the linked window after a close.
    const PlayWndState s = wnd->Snapshot();
    int target = w;
    // In a linked pair the master is driven. If window 3 is linked to master 1, a click on 3 gives
    // target 1; Stop, Fast and Slow act on the target, the other buttons on the clicked window.
    if (s.pLinkWnd && !s.bLinkMaster)
        target = s.pLinkWnd->Number();
    const bool group = GroupPlays();
    switch (b) {
    case BTN_STOP:
        // A group stops as a whole: closing one window would leave the rest running out of step
        // with it.
        if (group) {
            m_handle->CloseAllWindows();
            for (int i = 0; i < kWindowCount; ++i)
                ResetWindowButtons(i);
        } else {
            // The target alone is closed here, but the buttons of both windows of a pair are
            // reset.
            m_handle->CloseWindow(target);
            ResetWindowButtons(w);
            if (s.pLinkWnd)
                ResetWindowButtons(s.pLinkWnd->Number());
        }
        UpdatePlaybackViewType();
        break;
    case BTN_RECORD:
        // An empty path with type 0 and false ends the clip; WatchClipRecords ends a failed one
        // with the same call.
        if (s.bRecording) {
            m_handle->SetClipRecord(w, QString(), 0, false);
            wnd->SetRecording(false);
            SetWindowButton(w, BTN_RECORD, 0);
        } else {
            const int type = CDataManager::Instance()->m_settings.RecordType;
            QString path;
            // The order matters: BuildFileName fills the path that SetClipRecord then writes to.
            // If either fails, neither the flag nor the button changes.
            if (BuildFileName(2, w, path, type) && m_handle->SetClipRecord(w, path, type, true)) {
                wnd->SetRecording(true);
                SetWindowButton(w, BTN_RECORD, 1);
                // The watch runs while some window records. WatchClipRecords stops it when none is
                // left, so it is started again with each new clip.
                m_clipWatch->start();
            }
        }
        break;
    case BTN_CAPTURE: {
        const int type = CDataManager::Instance()->m_settings.PicBMP;
        QString path;
        // The message is for a picture the handle could not take. When no name could be built,
        // nothing was tried and this branch is skipped.
        if (BuildFileName(1, w, path, type) && !m_handle->Snapshot(w, path, type)) {
            // Not taken, or the drive did not take it whole (the player
            // leaves no file then): the operator hears of it.
            QString device;
            // Channels count from 0 inside and from 1 on screen: device Gate with channel 4 reads
            // "Gate:5". Without a device name, window 2 is called "3".
            const QString camera = wnd->DeviceName(device) && !device.isEmpty()
                                       ? QStringLiteral("%1:%2").arg(device).arg(s.nChannel + 1)
                                       : QString::number(w + 1);
            // The space is looked at after the failure, just to choose the wording; -2 selects the
            // text for a full drive.
            const bool full = CheckDiskSpace(QFileInfo(path).absolutePath(), 1) == -2;
            Ask(Tr(full ? "Tip.The picture was not saved: the drive is full" : "Tip.The picture was not saved")
                    .arg(camera),
                Tr("System.Prompt"), true, 0);
        }
        break;
    }
    case BTN_AUDIO:
        // The button follows SoundOn read back from the window, not the wish, so it stays right if
        // the sound could not be switched.
        m_handle->SetWindowSound(w, !s.bSoundOn);
        SetWindowButton(w, BTN_AUDIO, wnd->SoundOn() ? 1 : 0);
        if (wnd->SoundOn() && m_grid)
            m_grid->SetVoiceValue(w, m_handle->GetWindowVolume(w));
        break;
    case BTN_PLAY:
        if (group) {
            // Group windows are paused one by one and their buttons set from the status
            // afterwards; 2 is paused and gives state 1. Idle windows keep their buttons.
            for (int i = 0; i < kWindowCount; ++i) {
                m_handle->PauseWindow(i);
                CPlayWndInfo* other = Window(i);
                if (other && other->State() != 0)
                    SetWindowButton(i, BTN_PLAY, other->PlayStatus() == 2 ? 1 : 0);
            }
        } else {
            // Here the button is set from the status before the pause: a window that was running
            // (1) is about to be paused and gets 1, a paused one gets 0.
            SetWindowButton(w, BTN_PLAY, s.nPlayStatus == 1 ? 1 : 0);
            m_handle->PauseWindow(w);
        }
        break;
    case BTN_FAST:
    case BTN_SLOW: {
        const bool faster = b == BTN_FAST;
        if (group) {
            for (int i = 0; i < kWindowCount; ++i) {
                // The speed label changes where the handle returned true; Window(i) is used
                // without a null test on the strength of that answer.
                if (faster ? m_handle->PlayFaster(i) : m_handle->PlaySlower(i))
                    emit sig_SetSpeedInfo(i, Window(i)->Speed());
            }
        } else if (faster ? m_handle->PlayFaster(target) : m_handle->PlaySlower(target)) {
            // The speed is read from the driven window and shown on both windows of the pair, so
            // their labels agree.
            const int speed = Window(target)->Speed();
            emit sig_SetSpeedInfo(w, speed);
            if (s.pLinkWnd)
                emit sig_SetSpeedInfo(s.pLinkWnd->Number(), speed);
        }
        break;
    }
    default:
        break;
    }
}

// ---- file names ---------------------------------------------------------------------------

void CPlayBackDlg::WatchClipRecords()
{
    // Runs once a second from m_clipWatch and looks at the windows whose recording flag is set. It
    // counts the clips still going well and stops its own timer when there are none.
    bool recording = false;
    for (int w = 0; w < kWindowCount; ++w) {
        CPlayWndInfo* wnd = Window(w);
        if (!wnd || !wnd->Recording())
            continue;
        int error = 0;
        if (!m_handle || !m_handle->ClipRecordFailed(w, &error)) {
            recording = true;
            continue;
        }
        // A clip that cannot be written is no clip: it stops, and says so.
        m_handle->SetClipRecord(w, QString(), 0, false);
        // The flag is cleared before the prompt. Should the box run an event loop, the next tick
        // then finds this window not recording and does not report the same clip again.
        wnd->SetRecording(false);
        SetWindowButton(w, BTN_RECORD, 0);
        const QString folder = QDir::cleanPath(CDataManager::Instance()->m_settings.HandleRecordPath);
        // A failure without an error number is shown as EIO, so the message does not give a reason
        // of "no error".
        Ask(Tr("Tip.Clip recording stopped")
                .arg(QString::number(w + 1), folder, qt_error_string(error != 0 ? error : EIO)),
            Tr("System.Prompt"), true, 0);
    }
    if (!recording)
        m_clipWatch->stop();
}

// Kind 1 names a picture, kind 2 a clip. The path is written on success alone; on false the
// caller's string is as it was.
bool CPlayBackDlg::BuildFileName(int kind, int window, QString& path, int type)
{
    CPlayWndInfo* wnd = Window(window);
    if (!wnd || (kind != 1 && kind != 2))
        return false;
    const PlayWndState s = wnd->Snapshot();
    QString device;
    // A device window without a known device name gets no file. In the other states the name stays
    // empty and the base is made without it.
    if (s.nState == 2 && !wnd->DeviceName(device))
        return false;
    const SystemSettings& settings = CDataManager::Instance()->m_settings;
    const QString folder = kind == 1 ? settings.PicturePath : settings.HandleRecordPath;
    // The folder is made if needed and tested first, since a unique name can be looked for just in
    // a folder that exists.
    if (!PlaybackFiles::MakeFolder(folder)) {
        AskKey("Tip.The directory is not exist!");
        return false;
    }
    const QDateTime now = Now();
    QString base, ext;
    if (kind == 1) {
        base = PlaybackFiles::CaptureBase(s.nState == 3, device, s.nChannel, window, now);
        // Pictures take jpg for type 0 and bmp for other values; clips below take avi for type 1
        // and h264 for other values. The two settings do not share a numbering.
        ext = type == 0 ? QStringLiteral("jpg") : QStringLiteral("bmp");
    } else {
        Series_Play_Info_t series;
        // A window playing by time has no series record. hasSeries tells ClipBase of that, so the
        // decoder key beside it need not be relied on.
        const bool hasSeries = CPlaybackRegistry::Instance()->FindSeriesPlay(s.nPlayId, series);
        base = PlaybackFiles::ClipBase(hasSeries, series.decoderKey, s.nState == 3, device, s.nChannel, window, now);
        ext = type == 1 ? QStringLiteral("avi") : QStringLiteral("h264");
    }
    // The length is tested on the finished name, because folder, base, extension and whatever
    // makes the name unique count together.
    const QString candidate = PlaybackFiles::UniquePath(folder, base, ext);
    if (!PlaybackFiles::PathFits(candidate)) {
        AskKey("Tip.The path is too long!");
        return false;
    }
    path = candidate;
    return true;
}

// ---- sliders ---------------------------------------------------------------------------------

void CPlayBackDlg::slot_SliderMoved(int window, int value)
{
    // In a group the slider of one window moves them all to the same value, which keeps them in
    // step.
    if (GroupPlays()) {
        for (int i = 0; i < kWindowCount; ++i)
            m_handle->SeekWindow(i, value);
    } else {
        m_handle->SeekWindow(window, value);
    }
}

void CPlayBackDlg::slot_VoiceChange(int window, int volume)
{
    m_handle->SetWindowVolume(window, volume);
}

// ---- playback by time ----------------------------------------------------------------------

void CPlayBackDlg::slot_StartTimePlayback()
{
    // A double click on the time line and Play on an idle window both arrive here. What already
    // plays from a device is moved to the selected time; otherwise the searched channels are
    // started.
    const int active = ActiveWindow();
    CPlayWndInfo* wnd = Window(active);
    if (!wnd) {
        AskKey("Tip.Please select one Window!");
        return;
    }
    const PlayWndState s = wnd->Snapshot();
    // This also takes in a device window playing a file. slot_SeekTimePlayback then looks for a
    // time record of its play id and returns if there is none.
    const bool playsRemote = s.nState == 2 || s.bTimeLinePlay;
    if (GroupPlays()) {
        if (playsRemote)
            slot_SeekTimePlayback(active);
        else
            m_handle->CloseAllWindows();
        return;
    }
    if (playsRemote) {
        slot_SeekTimePlayback(active);
        return;
    }
    // Index 0 is the device search panel; its channels are what gets played, so nothing starts
    // from another panel.
    if (!m_toolBox || m_toolBox->CurrentIndex() != 0 || !m_grid)
        return;
    int hour = 0, minute = 0, second = 0;
    m_grid->GetSelectedTime(hour, minute, second);
    Time_Play_Info_t records[kWindowCount];
    bool several = false;
    // The panel fills up to kWindowCount records and returns their number; "several" decides
    // between the active window and a group.
    const int n = m_devRecordSearch->MakeTimePlayInfos(records, hour, minute, second, several);
    if (n < 1)
        return;
    // A record needs its window number and native handle before it goes to the request handle. A
    // missing window gives handle 0.
    auto place = [this](Time_Play_Info_t& r, int window) {
        r.window = window;
        CPlayWndInfo* w = Window(window);
        r.windowHandle = w ? intptr_t(w->WindowHandle()) : 0;
    };
    if (!several) {
        place(records[0], active);
        m_handle->PlayByTime(&records[0], false);
        // The one-window layout shows window 0 and makes it the active one:
        // another active window keeps the layout it is seen in, rather than
        // play out of sight behind an idle window 0.
        if (active == 0)
            ShowWindows(1);
        return;
    }
    std::vector<Time_Play_Info_t> list;
    // A group fills the windows from 0 upward, whichever is active, because the layout shows them
    // from the first on.
    for (int i = 0; i < n; ++i) {
        place(records[i], i);
        list.push_back(records[i]);
    }
    // The grid lays out 1, 4, 6, 7, 8 and 9 windows.
    ShowWindows(n < 4 ? 4 : (n == 5 ? 6 : n));
    // The layout has been set just before: 3 records get 4 windows, 5 get 6 and 8 get 8. The
    // windows are thus visible when the group starts.
    m_handle->PlayByTimeGroup(list);
}

// Moves a running playback by time to the time selected on the line. A window that plays a file
// has no time record and is left alone.
void CPlayBackDlg::slot_SeekTimePlayback(int window)
{
    CPlayWndInfo* wnd = Window(window);
    if (!wnd || wnd->State() != 2 || !m_grid)
        return;
    Time_Play_Info_t record;
    if (!CPlaybackRegistry::Instance()->FindTimePlay(wnd->PlayId(), record))
        return;
    int hour = 0, minute = 0, second = 0;
    m_grid->GetSelectedTime(hour, minute, second);
    // The line gives a time of day without a date; the date comes from the end of the played
    // range. With a range ending on the 5th at 23:59:59 and 14:30:00 selected, playback goes to
    // the 5th at 14:30:00 local time.
    const QDate day = QDateTime::fromSecsSinceEpoch(qint64(record.rangeEnd)).date();
    record.playFrom = uint32_t(QDateTime(day, QTime(hour, minute, second), Qt::LocalTime).toSecsSinceEpoch());
    // One field is written back, not the whole copy, so changes made to the record since it was
    // read are kept. This comes before the seek, so the registry and the request agree.
    CPlaybackRegistry::Instance()->UpdateTimePlay(record.playId, [&](Time_Play_Info_t& r) { r.playFrom = record.playFrom; });
    m_handle->SeekAllWindows(&record);
}

// ---- file playback asked for by the result table ---------------------------------------------

void CPlayBackDlg::slot_StartFilePlayback(Series_Play_Info_t s)
{
    // The series comes by value, so the window and its handle can be entered below without
    // touching the table's own record.
    if (GroupPlays())
        m_handle->CloseAllWindows();
    const int active = ActiveWindow();
    CPlayWndInfo* wnd = Window(active);
    if (!wnd) {
        AskKey("Tip.Please select one Window!");
        return;
    }
    // Needed for files.front() further down, which has no meaning on an empty list.
    if (s.files.empty())
        return;
    s.window = active;
    s.windowHandle = intptr_t(wnd->WindowHandle());
    // Two flags give four ways: a device record is played by the handle, a device picture is
    // fetched, a local record is played from disk, a local picture is opened by the system.
    if (s.localFlag == 0) {
        if (!s.pictureFlag) {
            m_handle->PlayRecordFile(&s);
            return;
        }
        // A device picture is fetched to a file of its own in the cache and
        // shown when the fetch ends.
        const QString folder = m_ports.cacheFolder ? m_ports.cacheFolder() : QString();
        // A folder that cannot be made gives an empty path, which goes through the same test as a
        // path that is too long.
        const QString path = PlaybackFiles::MakeFolder(folder)
                                 ? PlaybackFiles::UniquePath(folder, QStringLiteral("picture"), QStringLiteral("jpg"))
                                 : QString();
        if (!PlaybackFiles::PathFits(path)) {
            AskKey("Tip.The path is too long!");
            return;
        }
        // The mark travels with the record: OnProgress then keeps the fetch out of the download
        // list, and OnEvent reports a failure in a prompt.
        s.showPicture = 1;
        m_handle->DownloadRecordFile(&s, path);
        return;
    }
    if (!s.pictureFlag) {
        m_handle->PlayLocalFiles(s, true);
        return;
    }
    // strnlen stops at the end of the field, so a name that fills it without a closing zero is not
    // read past.
    const QString file = QString::fromUtf8(s.files.front().fileName,
                                           int(strnlen(s.files.front().fileName, sizeof s.files.front().fileName)));
    if (m_ports.openUrl)
        m_ports.openUrl(QUrl::fromLocalFile(file));
}

// ---- context menu and regions ----------------------------------------------------------------

void CPlayBackDlg::slot_OnRBtnWnd(int window)
{
    CPlayWndInfo* wnd = Window(window);
    if (!wnd || wnd->State() == 0)
        return;
    QMenu menu(this);
    CDecodePortPool* pool = CDecodePortPool::Instance();
    // Decode ports of this page start at 64, so window 3 has port 67. Without a pool or port the
    // key is 0 and the menu entry is offered.
    CDecodeChannel* port = pool ? pool->GetPort(64 + window) : nullptr;
    const int key = port ? port->DecoderKey() : 0;
    if (key != 4 && key != 9) {
        QAction* region = menu.addAction(Tr("Dis.Region enlarge"));
        region->setCheckable(true);
        region->setChecked(wnd->FunctionMode() == 2);
        region->setData(int(MENU_REGION_ENLARGE));
    }
    connect(&menu, &QMenu::triggered, this, &CPlayBackDlg::slot_OnMenuTriggered);
    // The menu lives on the stack, so runMenu has to return after the menu has closed, as the
    // default exec does. Keys 4 and 9 add no entry, and an empty menu is not shown.
    if (m_ports.runMenu && !menu.actions().isEmpty())
        m_ports.runMenu(&menu, QCursor::pos());
}

// The entry acts on the active window. Its state is tested again, because the playback may have
// ended while the menu was open.
void CPlayBackDlg::slot_OnMenuTriggered(QAction* action)
{
    const int active = ActiveWindow();
    CPlayWndInfo* wnd = Window(active);
    if (!action || !PlaysAnything(wnd) || action->data().toInt() != MENU_REGION_ENLARGE || !m_grid)
        return;
    // Mode 2 is region selection. On leaving it the null points, all zeros, go to SetDrawRect
    // first, so the enlarged region does not outlast the mode.
    if (wnd->FunctionMode() == 2) {
        slot_PlaybackRange(active, QPoint(), QPoint());
        m_grid->SetFunctionParam(active, 0);
        wnd->SetFunctionMode(0);
    } else {
        m_grid->SetFunctionParam(active, 2);
        wnd->SetFunctionMode(2);
    }
}

// Sets the part of the picture that is drawn; slot_RectanglePoint below passes its points to the
// zoom rectangle instead.
void CPlayBackDlg::slot_PlaybackRange(int window, QPoint p1, QPoint p2)
{
    m_handle->SetDrawRect(window, p1.x(), p1.y(), p2.x(), p2.y());
}

void CPlayBackDlg::slot_RectanglePoint(int window, QPoint p1, QPoint p2)
{
    m_handle->SetZoomRect(window, p1.x(), p1.y(), p2.x(), p2.y());
}
