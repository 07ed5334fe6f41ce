// CPlayBackDlg: what comes back from the logic layer: the answers to the
// record query (402), start and stop (403, 404, handed to the request
// handle), seek (406); the playback event 7 (progress, broken off); the
// decode-password notice; the day time line of a search; download states.
// All of it runs on the GUI thread (the main window queues it there).
#include "pages/playback/PlayBackDlg.h"

#include "core/AppContext.h"
#include "core/ResultTexts.h"
#include "core/Tr.h"
#include "device/PlaybackRegistry.h"
#include "pages/playback/DevRecordSearchWidget.h"
#include "pages/playback/DownloadList.h"
#include "pages/playback/PlaybackGrid.h"

#include <ctime>

// The kept request carries the search id and window numbers, the response the command and result.
// Null on either side or an unknown command is passed over, and 0 comes back on every path, so the
// value tells the caller nothing.
int CPlayBackDlg::OnResponse(const LogicMsg* kept, const LogicMsg* response)
{
    if (!kept || !response)
        return 0;
    switch (response->command) {
    case LMSG_QUERY_RECORD_FILES:
        OnQueryResult(*kept, *response);
        break;
    case LMSG_START_PLAYBACK:
    case LMSG_STOP_PLAYBACK:
        m_handle->OnResponse(*kept, *response);
        break;
    // Word 12 of the request is the window that sought, word 7 the window linked to it. The result
    // of the answer is not read here.
    case LMSG_SEEK_PLAYBACK: {
        const int window = kept->Word(12);
        if (CPlayWndInfo* wnd = Window(window)) {
            // Clearing bSeekPending lets OnProgress move the slider again; while it was set,
            // progress from before the seek would have pulled the slider back. Speed and status
            // change in the same step, so the three stay in agreement.
            wnd->Modify([](PlayWndState& s) {
                s.nSpeed = CPlaybackHandle::NORMAL_SPEED;
                s.nPlayStatus = 1;
                s.bSeekPending = false;
            });
            emit sig_SetSpeedInfo(window, CPlaybackHandle::NORMAL_SPEED);
            emit sig_SetWndBtnStatus(window, BTN_PLAY, 0);
        }
        // The linked window gets its speed reset and nothing else; its play status and pending
        // flag are left as they are.
        const int linked = kept->Word(7);
        if (CPlayWndInfo* link = Window(linked)) {
            link->SetSpeed(CPlaybackHandle::NORMAL_SPEED);
            emit sig_SetSpeedInfo(linked, CPlaybackHandle::NORMAL_SPEED);
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

// Takes the answer for one channel of a search. Apart from the outdated answer, each way out calls
// QueryNextChannel, so one failed or empty channel does not end a search over several.
void CPlayBackDlg::OnQueryResult(const LogicMsg& kept, const LogicMsg& answer)
{
    CPlaybackRegistry* registry = CPlaybackRegistry::Instance();
    const int searchId = kept.Word(4);
    // Query and result set are removed as a pair under the same id. A good answer keeps both,
    // because slot_chanelListChange reads them back when the operator changes the channel.
    auto drop = [registry, searchId] {
        registry->RemoveQuery(searchId);
        registry->RemoveResultSet(searchId);
    };
    // An answer of a search the panel no longer waits for (a newer search
    // was started) shows nothing and does not move the newer search on.
    if (uint32_t(searchId) != m_devRecordSearch->SearchId()) {
        drop();
        m_devRecordSearch->EnableSearch(true);
        return;
    }
    RecordQuery query;
    // The registry returns 0 for found. Without the query there is no device, channel or day to
    // show the answer under.
    if (registry->GetQuery(searchId, query) != 0) {
        m_devRecordSearch->QueryNextChannel();
        return;
    }
    // Set before the results are shown: ShowResultSet compares this pair with what the active
    // window plays.
    m_lastQueryDevice = query.deviceId;
    m_lastQueryChannel = query.channel;
    // The prompt signal is connected as queued, so the box opens after the clean-up and the next
    // query below have run.
    if (answer.result != 0) {
        emit sig_Messagebox(Tr("System.Prompt"), Tr("Tip.Query Failed"));
        drop();
        m_devRecordSearch->QueryNextChannel();
        return;
    }
    VG_Record_Result_Info set;
    if (registry->GetResultSet(searchId, set) != 0) {
        drop();
        m_devRecordSearch->QueryNextChannel();
        return;
    }
    if (set.total > 0 && !set.entries.empty()) {
        // The set belonging to the search at index 0 is shown at once. The sets of the others wait
        // in the registry until their channel is chosen.
        if (m_devRecordSearch->QuerySearchId(0) == uint32_t(searchId))
            ShowResultSet(set, query.startTime);
    } else {
        emit sig_ClearSearchResult();
        ClearTimeline();
        if (m_grid)
            m_grid->SetTimerPeriod(m_timeline.data());
        // The low byte of pictureFlag picks the text: 0x01 gives the picture wording, 0 and 0x100
        // the record wording.
        emit sig_Messagebox(Tr("System.Prompt"),
                            Tr((query.pictureFlag & 0xFF) != 0 ? "Tip.No Picture" : "Tip.No record"));
    }
    m_devRecordSearch->QueryNextChannel();
}

// The fill value is the one the constructor gives m_timeline, so a cleared line equals that of a
// new page.
void CPlayBackDlg::ClearTimeline()
{
    std::fill(m_timeline.begin(), m_timeline.end(), 0x80808080u);
}

// The table takes the set in every case; the time line is repainted unless the active window plays
// something else by time. The day is in seconds since the epoch and goes to the drawing of the
// bar.
void CPlayBackDlg::ShowResultSet(const VG_Record_Result_Info& set, int64_t day)
{
    emit sig_ShowDevRecords(set);
    bool paint = true;
    bool keep = false;
    CPlayWndInfo* wnd = Window(ActiveWindow());
    if (wnd && wnd->State() == 0 && !set.entries.empty() && m_grid) {
        // A reset of the idle active window (Stop, a click on it) disabled
        // its tool bar; with records found, Play there plays them by time
        // again, as on a page just opened.
        m_grid->SetToolBtnEnable(true, false);
    }
    if (wnd && wnd->State() == 2 && wnd->TimeLinePlay()) {
        // A window playing by time keeps the line of what it plays.
        paint = wnd->DevId() == m_lastQueryDevice && wnd->Channel() == m_lastQueryChannel;
        // The playing window shows the very channel just searched, so it takes over the fresh line
        // too, and slot_onActiveWnd can bring it back later.
        keep = paint;
    }
    // For example, the active window plays channel 2 by time and channel 5 was searched: the table
    // changes, the line stays on channel 2.
    if (!paint)
        return;
    // The buffer is shared by successive searches, so the marks of the previous one must go before
    // the new ones are drawn.
    ClearTimeline();
    CPlaybackHandle::DrawRecordTimeBar(m_timeline.data(), set, day);
    if (keep)
        wnd->KeepTimeline(m_timeline.data());
    if (m_grid)
        m_grid->SetTimerPeriod(m_timeline.data());
}

// Shows the kept set of another channel without a new query to the device. The last-query pair is
// renewed first, since ShowResultSet decides by it whether it may repaint the line.
void CPlayBackDlg::slot_chanelListChange(long, int, QDateTime start, QDateTime, int searchId)
{
    VG_Record_Result_Info set;
    CPlaybackRegistry::Instance()->GetResultSet(searchId, set);
    RecordQuery query;
    if (CPlaybackRegistry::Instance()->GetQuery(searchId, query) == 0) {
        m_lastQueryDevice = query.deviceId;
        m_lastQueryChannel = query.channel;
    }
    ShowResultSet(set, start.toSecsSinceEpoch());
}

// ---- events -----------------------------------------------------------------------------------

void CPlayBackDlg::OnEvent(const LogicMsg* event)
{
    if (!event)
        return;
    // Words 4 and 5 select the case: sub 3 is progress, sub 7 a break-off; kind 0 is file
    // playback, 1 playback by time, 2 a download. Word 10 is the play id.
    const int sub = event->Word(4);
    const int kind = event->Word(5);
    const int playId = event->Word(10);
    CPlaybackRegistry* registry = CPlaybackRegistry::Instance();
    if (sub == 3) {
        OnProgress(*event);
    } else if (sub == 7) {
        if (kind == 0) {
            // The look-up drops an event that arrives after its playback has left the registry.
            if (registry->HasSeriesPlay(playId))
                m_handle->StopFilePlayback(playId, true, -1, 0, false);
        } else if (kind == 2) {
            Series_Play_Info_t record;
            // The record is a local copy, so showPicture can still be read after the download has
            // been stopped.
            if (registry->FindSeriesPlay(playId, record)) {
                PostDownloadStatus(playId, DL_FAILED, ResultMessage(*event));
                m_handle->StopFileDownload(playId);
                // A picture fetched to be shown has no row in the list: the
                // operator hears of it here.
                if (record.showPicture)
                    emit sig_Messagebox(Tr("System.Prompt"), ResultMessage(*event));
            }
        } else if (kind == 1) {
            if (registry->HasTimePlay(playId))
                m_handle->StopNetTimePlayback(playId, 0, false);
        }
    }
    // The handle gets the event in every case, after the page has done its own part.
    m_handle->OnPlaybackEvent(*event);
}

// The unit of the position depends on the kind: seconds since the epoch for playback by time, a
// share with 10000 as the end for files and downloads.
void CPlayBackDlg::OnProgress(const LogicMsg& event)
{
    const int kind = event.Word(5);
    const int playId = event.Word(10);
    const int position = event.Word(11);
    CPlaybackRegistry* registry = CPlaybackRegistry::Instance();
    if (kind == 1) {
        Time_Play_Info_t record;
        if (!registry->FindTimePlay(playId, record))
            return;
        CPlayWndInfo* wnd = Window(record.window);
        // A window may have started something else meanwhile; a late event with the old play id
        // must not move its slider.
        if (!wnd || wnd->PlayId() != playId)
            return;
        if (record.window == ActiveWindow() && !wnd->SeekPending())
            emit sig_wndPose(record.window, (unsigned long)(uint32_t(position)), true);
        // The word arrives as a signed int. Through uint32_t a time of 2147483648, negative as an
        // int, keeps its value and can equal rangeEnd.
        if (uint32_t(position) == record.rangeEnd)
            m_handle->StopNetTimePlayback(playId, 0, false);
        return;
    }
    Series_Play_Info_t record;
    if (!registry->FindSeriesPlay(playId, record))
        return;
    if (kind == 2) {
        // A picture fetched for display has no row in the list, so its progress is ignored until
        // 10000, which ends the fetch.
        if (record.showPicture) {
            if (position == 10000)
                m_handle->StopFileDownload(playId);
            return;
        }
        m_downloadList->PostProgress((unsigned long)(playId), position);
        return;
    }
    if (kind != 0)
        return;
    CPlayWndInfo* wnd = Window(record.window);
    if (!wnd || wnd->PlayId() != playId)
        return;
    const uint32_t lastSeek = wnd->SeekTime();
    // The handle stamps seeks with the system clock.
    const int64_t now = int64_t(time(nullptr));
    // After a seek the slider is held for three seconds. With a stamp of 1000, progress at 1002
    // gives 2 and is skipped, at 1003 it gives 3 and passes. No stamp counts as 3, so it passes at
    // once.
    const int64_t since = lastSeek == 0 ? 3 : now - int64_t(lastSeek);
    if (record.window == ActiveWindow() && !wnd->SeekPending() && since >= 3) {
        wnd->SetSeekTime(0);
        emit sig_wndPose(record.window, (unsigned long)(position), false);
    }
    if (position == 10000) {
        // With three files, index 1 gives 2 >= 3, false: another file follows. Index 2 gives 3 >=
        // 3, true, and the series is over.
        const bool last = size_t(record.fileIndex) + 1 >= record.files.size();
        m_handle->StopFilePlayback(playId, last, -1, 0, false);
    }
}

void CPlayBackDlg::ShowWindowPosition(int window, unsigned long position, bool byTime)
{
    if (!m_grid)
        return;
    // The time line belongs to the grid as a whole, so the window number is not used here. The
    // position becomes local clock time and its date is dropped.
    if (byTime) {
        const QTime t = QDateTime::fromSecsSinceEpoch(qint64(position)).time();
        m_grid->SetTimerSliderPose(t.hour(), t.minute(), t.second());
    } else {
        m_grid->SetProgressValue(window, int(position));
    }
}

// An idle window gets an empty text, so a message that comes after a stop does not stay on the
// picture area.
void CPlayBackDlg::SetWindowMessage(int window, const QString& text)
{
    CPlayWndInfo* wnd = Window(window);
    emit sig_SetWndMessage(window, wnd && wnd->State() != 0 ? text : QString());
}

void CPlayBackDlg::PostDownloadStatus(int playId, int state, const QString& text)
{
    emit sig_FlushDownLoadStatus((unsigned long)(playId), state, text);
}

// The range check lets callers pass on a window number they have not tested.
void CPlayBackDlg::ResetWindowButtons(int window)
{
    if (window >= 0 && window < kWindowCount)
        emit sig_ResetWndBtnStatus(window);
}

// ---- slots of the signals above ----------------------------------------------------------

void CPlayBackDlg::slot_SetWndPose(int window, unsigned long position, bool byTime)
{
    ShowWindowPosition(window, position, byTime);
}

// The signal carries the title first, Ask wants the text first; the two change places here.
void CPlayBackDlg::slot_Messagebox(QString title, QString text)
{
    Ask(text, title, true, 0);
}

// The grid may be absent when its port makes none, hence the test in this and the following slots.
void CPlayBackDlg::slot_ResetWndBtnStatus(int window)
{
    if (m_grid)
        m_grid->ResetWnd(window);
}

void CPlayBackDlg::slot_SetWndBtnStatus(int window, Btn_type_EX button, int state)
{
    if (m_grid)
        m_grid->SetWndBtnState(window, int(button), state);
}

void CPlayBackDlg::slot_SetWndMessage(int window, QString text)
{
    if (m_grid)
        m_grid->SetMessage(window, text);
}

void CPlayBackDlg::slot_SetSpeedInfo(int window, int speed)
{
    if (m_grid)
        m_grid->SetSpeedInfo(window, speed);
}

void CPlayBackDlg::slot_FlushDownLoadStatus(unsigned long playId, int state, QString text)
{
    m_downloadList->UpdateStatus(playId, state, text);
}
