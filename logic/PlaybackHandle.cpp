/*
 * Drives the playback windows: requests go out through m_send as commands 402-407, and the answers
 * come back through OnResponse. A window in state 2 plays from a device and is steered by
 * messages; one in state 3 plays a local file straight on its decode port. The play's details are
 * stored in the registry under a new play id before the message leaves, since the message carries
 * only that id. Each window owns the port PORT_BASE + window, and a linked window shares its
 * master's. Starting a play closes the window first, so the stop goes out ahead of the new start.
 */
#include "logic/PlaybackHandle.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/PlayWndInfo.h"
#include "core/ResultTexts.h"
#include "core/Tr.h"
#include "media/DecodeChannel.h"
#include "media/DecodePortPool.h"
#include "media/RenderWindow.h"
#include "platform/DebugOutput.h"

namespace {

// Guards only the pointer below, for creation and removal; calls on the object itself are not
// covered by it.
std::mutex g_instanceMutex;
std::unique_ptr<CPlaybackHandle> g_instance;

// Modes 0 and 2 are the file modes, so 1 and 3, and any other value, count as time modes.
bool IsTimeMode(int mode)
{
    return mode != 0 && mode != 2;
}

// (word 6, word 11) of request 407 for a new speed.
bool SpeedWords(int speed, int& fast, int& level)
{
    // 1024 is the middle at level 0; each doubling adds one fast level and each halving one slow
    // level, so 4096 gives (1, 2) and 256 gives (0, 2). For any other speed the outputs stay
    // untouched and the caller sends nothing.
    switch (speed) {
    case 128: fast = 0; level = 3; return true;
    case 256: fast = 0; level = 2; return true;
    case 512: fast = 0; level = 1; return true;
    case 1024: fast = 1; level = 0; return true;
    case 2048: fast = 1; level = 1; return true;
    case 4096: fast = 1; level = 2; return true;
    case 8192: fast = 1; level = 3; return true;
    default: return false;
    }
}

// Local wall-clock second: 01:02:03 gives 3600 + 120 + 3 = 3723. Midnight gives 0, which matters
// to a caller that passes the end of a day.
int SecondOfDay(time_t t)
{
    struct tm tm = {};
    localtime_r(&t, &tm);
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

} // namespace

CPlaybackHandle* CPlaybackHandle::Instance()
{
    // The lock makes the first call create the object exactly once, even when two threads race for
    // it. The caller gets a borrowed pointer that is valid until Destroy.
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance.reset(new CPlaybackHandle);
    return g_instance.get();
}

void CPlaybackHandle::Destroy()
{
    // Declared outside the locked block so that the destructor runs after the mutex is released;
    // code reached from it could then call Instance without a deadlock.
    std::unique_ptr<CPlaybackHandle> gone;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        gone = std::move(g_instance);
    }
}

CPlaybackHandle::CPlaybackHandle(CAppContext* hub)
    : m_hub(hub ? hub : CAppContext::Instance())
{
    // The port look-up is a replaceable function. This default asks the pool and gives null when
    // there is no pool, so callers must check the port each time.
    m_portOf = [](int port) -> CDecodeChannel* {
        CDecodePortPool* pool = CDecodePortPool::Instance();
        return pool ? pool->GetPort(port) : nullptr;
    };
}

CPlaybackHandle::~CPlaybackHandle()
{
    // Local players stop here, so no file-end callback names this object later.
    for (int w = 0; w < WINDOWS; ++w) {
        CPlayWndInfo* wnd = Window(w);
        if (wnd && wnd->State() == 3) {
            if (CDecodeChannel* port = PortOf(w)) {
                // The callback is taken away before the stop, because it carries a raw pointer to
                // this object.
                port->SetFileEndCallBack(0, nullptr, nullptr);
                port->StopPlay(0, 0);
                port->CloseFile(0);
            }
        }
    }
}

CPlayWndInfo* CPlaybackHandle::Window(int window) const
{
    return m_hub ? m_hub->PlaybackWindow(window) : nullptr;
}

CDecodeChannel* CPlaybackHandle::PortOf(int window) const
{
    // The range check keeps a bad window number from reaching a port outside this object's block.
    // FileEndCallback does the reverse sum to get from a port back to its window.
    if (window < 0 || window >= WINDOWS || !m_portOf)
        return nullptr;
    return m_portOf(PORT_BASE + window);
}

// Snapshots and clip recording go through here, since a linked copy has no picture source of its
// own: if window 0 links to window 3, asking for window 3 gives the port of window 0. A window
// that no other one links to gets its own port.
CDecodeChannel* CPlaybackHandle::ActingPort(int window) const
{
    CPlayWndInfo* wnd = Window(window);
    if (!wnd)
        return nullptr;
    // The linked copy acts on its master's port.
    for (int w = 0; w < WINDOWS; ++w) {
        CPlayWndInfo* other = Window(w);
        if (other && other != wnd && other->LinkWnd() == wnd)
            return PortOf(w);
    }
    return PortOf(window);
}

LogicMsg CPlaybackHandle::Request(int command)
{
    LogicMsg msg;
    msg.Clear();
    msg.command = command;
    msg.kind = LMSG_KIND_REQUEST;
    return msg;
}

// Gives -1 when no sender has been installed, the same as a failed send. DownloadRecordFile uses
// the result to undo its bookkeeping.
int CPlaybackHandle::Send(LogicMsg& msg)
{
    return m_send ? m_send(msg) : -1;
}

bool CPlaybackHandle::SetPath(LogicMsg& msg, const QString& path)
{
    // The limit counts UTF-8 bytes, not characters, and one byte is kept for the terminator, so a
    // path of exactly the area's size is refused. On refusal the message is unchanged.
    const QByteArray bytes = path.toUtf8();
    if (bytes.size() >= int(sizeof msg.area1))
        return false;
    std::memcpy(msg.area1, bytes.constData(), size_t(bytes.size()));
    msg.area1[bytes.size()] = 0;
    return true;
}

// An unknown device counts as not being a cloud device, and then loginFlag is not written, so the
// caller has to initialise it.
bool CPlaybackHandle::CloudDevice(int deviceId, bool* loginFlag) const
{
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(deviceId, dev))
        return false;
    if (loginFlag)
        *loginFlag = dev.LoginFlag != 0;
    return dev.bIp == 3;
}

void CPlaybackHandle::ResetWindow(CPlayWndInfo* wnd)
{
    if (!wnd)
        return;
    // The link is read before Reset, so the linked window can still be reached whatever Reset
    // clears.
    CPlayWndInfo* link = wnd->LinkWnd();
    wnd->Reset();
    if (link)
        link->Reset();
}

void CPlaybackHandle::ResetButtons(int window)
{
    // Callers may pass -1 for "no linked window"; the range check turns that into no action.
    if (m_page && window >= 0 && window < WINDOWS)
        m_page->ResetWindowButtons(window);
}

void CPlaybackHandle::EmitActive(int window)
{
    // Windows other than the active one change silently; listeners hear only about the one in
    // focus.
    if (m_hub && m_hub->m_activePlaybackWnd.load() == window)
        emit sig_activeWnd(window);
}

// ---- requests ---------------------------------------------------------------------

void CPlaybackHandle::QueryRecordFiles(int searchId, int flag)
{
    // The query itself already sits in the registry under searchId; only the id and the flag
    // travel.
    LogicMsg msg = Request(LMSG_QUERY_RECORD_FILES);
    msg.SetWord(4, searchId);
    msg.SetWord(10, flag);
    Send(msg);
}

bool CPlaybackHandle::PlayRecordFile(Series_Play_Info_t* info)
{
    CPlayWndInfo* wnd = info ? Window(info->window) : nullptr;
    // Checked before the window is closed, so a bad index leaves a running play alone.
    if (!wnd || info->fileIndex < 0 || size_t(info->fileIndex) >= info->files.size())
        return false;
    DEVICE_INFO dev;
    const bool known = CDataManager::Instance()->CopyDevice(info->deviceId, dev);
    // Cloud devices whose login did not set the flag play the file itself.
    const int byTime = known && dev.bIp == 3 && dev.LoginFlag == 0 ? 0 : 1;
    const bool sound = known && info->channel < dev.AudioChannel;
    // Must come before the new play id is stored: closing finds the old play by the window's id
    // and resets the window. It also puts the stop ahead of the start, and the module refuses a
    // channel that is still playing with -10.
    CloseWindow(info->window);
    info->playId = m_hub->NextRequestSeq();
    info->windowKey = CRenderWindow::KeyOfSurface(wnd->View());
    info->windowHandle = intptr_t(wnd->WindowHandle());
    // Has to be in place before Send, because the module looks the play up by the id in word 4.
    CPlaybackRegistry::Instance()->SetSeriesPlay(*info);
    const RecordFileInfo& entry = info->files[size_t(info->fileIndex)];
    // The window is marked as playing before the answer arrives. If the start fails,
    // OnStartPlaybackResponse resets it again.
    wnd->Modify([&](PlayWndState& s) {
        s.nDevId = info->deviceId;
        s.nChannel = info->channel;
        s.nFileSize = entry.sizeKiB;
        s.nFileFlag = entry.localFlag;
        s.nPlayId = info->playId;
        s.nState = 2;
        s.nPlayStatus = 1;
        s.nByTime = 0;
        s.bSoundAvailable = sound;
        s.tStart = uint32_t(entry.startTime);
        s.tFileStart = uint32_t(entry.startTime);
        s.tEnd = uint32_t(entry.endTime);
    });
    LogicMsg msg = Request(LMSG_START_PLAYBACK);
    msg.SetWord(4, info->playId);
    msg.SetWord(5, 0);
    msg.SetWord(10, byTime);
    Send(msg);
    return true;
}

int CPlaybackHandle::DownloadRecordFile(Series_Play_Info_t* info, const QString& path)
{
    if (!info)
        return 0;
    LogicMsg msg = Request(LMSG_START_PLAYBACK);
    // A path that does not fit is refused here, before a play id is drawn or anything is stored; 0
    // means no download was started.
    if (!SetPath(msg, path))
        return 0;
    info->playId = m_hub->NextRequestSeq();
    CPlaybackRegistry::Instance()->SetSeriesPlay(*info);
    {
        std::lock_guard<std::mutex> lock(m_downloadMutex);
        // Noted before sending, since the download may create the file itself. The failure branch
        // of OnStartPlaybackResponse deletes the file only when it was not there at this moment.
        m_downloadPathExisted[info->playId] = QFileInfo::exists(path);
    }
    msg.SetWord(4, info->playId);
    msg.SetWord(5, 2);
    msg.SetWord(10, 0);
    if (Send(msg) != 0) {
        // Nothing left: no answer will ever name this play.
        CPlaybackRegistry::Instance()->RemoveSeriesPlay(info->playId);
        std::lock_guard<std::mutex> lock(m_downloadMutex);
        m_downloadPathExisted.erase(info->playId);
        return 0;
    }
    return info->playId;
}

bool CPlaybackHandle::PlayByTime(Time_Play_Info_t* info, bool groupMember)
{
    if (!info)
        return false;
    DEVICE_INFO dev;
    const bool known = CDataManager::Instance()->CopyDevice(info->deviceId, dev);
    // Stops whatever the window shows while it still holds the old play id; the state written
    // below would hide that play from the stop.
    CloseWindow(info->window);
    CPlayWndInfo* wnd = Window(info->window);
    if (!wnd)
        return false;
    info->playId = m_hub->NextRequestSeq();
    info->windowKey = CRenderWindow::KeyOfSurface(wnd->View());
    info->windowHandle = intptr_t(wnd->WindowHandle());
    info->groupMember = groupMember ? 1 : 0;
    const bool sound = known && info->channel < dev.AudioChannel;
    // bTimeLinePlay is what later makes CloseWindow, PauseWindow and SeekWindow treat this play as
    // a time play. bSeekPending stays set until the start is answered.
    wnd->Modify([&](PlayWndState& s) {
        s.nDevId = info->deviceId;
        s.nChannel = info->channel;
        s.tStart = info->rangeStart;
        s.tEnd = info->rangeEnd;
        s.nPlayId = info->playId;
        s.bSoundAvailable = sound;
        s.nState = 2;
        s.bTimeLinePlay = true;
        s.nPlayStatus = 1;
        s.nByTime = 1;
        s.bSeekPending = true;
    });
    CPlaybackRegistry::Instance()->SetTimePlay(*info);

    // One colour per second of the day. The fill value stands for seconds without a recording, and
    // it is all the window gets when no search result is held for this channel.
    std::vector<uint32_t> day(CPlayWndInfo::kTimelineSeconds, 0x80808080u);
    VG_Record_Result_Info set;
    if (CPlaybackRegistry::Instance()->FindResultSetByChannel(info->deviceId, info->channel, set))
        DrawRecordTimeBar(day.data(), set, int64_t(info->rangeStart ? info->rangeStart : info->playFrom));
    wnd->KeepTimeline(day.data());

    LogicMsg msg = Request(LMSG_START_PLAYBACK);
    msg.SetWord(4, info->playId);
    msg.SetWord(5, 1);
    msg.SetWord(6, groupMember ? 1 : 0);
    Send(msg);
    // Balanced by StopNetTimePlayback or by a failed start answer, whichever comes first for this
    // play.
    ++m_timePlaybacks;
    return true;
}

int CPlaybackHandle::DownloadByTime(Time_Play_Info_t* info, const QString& path)
{
    if (!info)
        return 0;
    LogicMsg msg = Request(LMSG_START_PLAYBACK);
    // As for file downloads, the path is checked first, so a refusal leaves no play record behind.
    if (!SetPath(msg, path))
        return 0;
    info->playId = m_hub->NextRequestSeq();
    CPlaybackRegistry::Instance()->SetTimePlay(*info);
    {
        std::lock_guard<std::mutex> lock(m_downloadMutex);
        m_downloadPathExisted[info->playId] = QFileInfo::exists(path);
    }
    msg.SetWord(4, info->playId);
    msg.SetWord(5, 3);
    Send(msg);
    return info->playId;
}

// With closing set, the window is reset at once and the registry record goes when the stop is
// answered. Without it, the same play id moves on to another file: a stop is followed directly by
// a new start, and the record must survive the stop's answer.
bool CPlaybackHandle::StopFilePlayback(int playId, bool closing, int nextIndex, int afterPlayId, bool noFollow)
{
    Series_Play_Info_t info;
    if (!CPlaybackRegistry::Instance()->FindSeriesPlay(playId, info))
        return false;
    CPlayWndInfo* wnd = Window(info.window);
    // The window may have moved on to another play since; a stale id must not stop the newcomer.
    if (!wnd || wnd->PlayId() != playId)
        return false;
    CPlayWndInfo* link = wnd->LinkWnd();
    LogicMsg msg = Request(LMSG_STOP_PLAYBACK);
    // The stop's answer is handled from these words alone: 7 and 12 name the windows whose buttons
    // are reset, 10 says whether the record may go, and 11 names a local play to start afterwards
    // unless word 6 forbids it.
    msg.SetWord(4, playId);
    msg.SetWord(5, 0);
    msg.SetWord(6, noFollow ? 1 : 0);
    msg.SetWord(7, link ? link->Number() : -1);
    msg.SetWord(10, closing ? 1 : 0);
    msg.SetWord(11, afterPlayId);
    msg.SetWord(12, info.window);
    Send(msg);
    if (closing) {
        ResetWindow(wnd);
        return true;
    }
    // Continue with the next file under the same play id.
    CPlaybackRegistry::Instance()->UpdateSeriesPlay(playId, [&](Series_Play_Info_t& r) {
        // -1 means the following file: from index 2 it gives 3, while nextIndex 5 gives 5. The
        // updated record is copied out so that the code below uses the new index.
        r.fileIndex = nextIndex == -1 ? r.fileIndex + 1 : nextIndex;
        info = r;
    });
    if (info.fileIndex >= 0 && size_t(info.fileIndex) < info.files.size()) {
        const RecordFileInfo& entry = info.files[size_t(info.fileIndex)];
        // A new file begins at normal speed, and the linked window gets the same file data so that
        // both show the same times.
        auto load = [&](PlayWndState& s) {
            s.nSpeed = NORMAL_SPEED;
            s.nFileSize = entry.sizeKiB;
            s.nFileFlag = entry.localFlag;
            s.tStart = uint32_t(entry.startTime);
            s.tFileStart = uint32_t(entry.startTime);
            s.tEnd = uint32_t(entry.endTime);
        };
        wnd->Modify(load);
        if (link)
            link->Modify(load);
    }
    LogicMsg next = Request(LMSG_START_PLAYBACK);
    next.SetWord(4, playId);
    next.SetWord(5, 0);
    next.SetWord(10, CloudDevice(info.deviceId) ? 0 : 1);
    Send(next);
    return true;
}

void CPlaybackHandle::StopFileDownload(int playId)
{
    LogicMsg msg = Request(LMSG_STOP_PLAYBACK);
    msg.SetWord(4, playId);
    msg.SetWord(5, 2);
    Send(msg);
}

bool CPlaybackHandle::StopNetTimePlayback(int playId, int afterPlayId, bool noFollow)
{
    Time_Play_Info_t info;
    if (!CPlaybackRegistry::Instance()->FindTimePlay(playId, info))
        return false;
    CPlayWndInfo* wnd = Window(info.window);
    // Guards the counter too: after a stop the window no longer carries this id, so a second stop
    // for the same play ends here and does not count down twice.
    if (!wnd || wnd->PlayId() != playId)
        return false;
    CPlayWndInfo* link = wnd->LinkWnd();
    LogicMsg msg = Request(LMSG_STOP_PLAYBACK);
    msg.SetWord(4, playId);
    msg.SetWord(5, 1);
    msg.SetWord(6, noFollow ? 1 : 0);
    msg.SetWord(7, link ? link->Number() : -1);
    msg.SetWord(11, afterPlayId);
    msg.SetWord(12, info.window);
    // The words are filled before ResetWindow because they need the link. The registry record
    // stays until OnStopPlaybackResponse removes it.
    Send(msg);
    ResetWindow(wnd);
    --m_timePlaybacks;
    return true;
}

void CPlaybackHandle::StopTimeDownload(int playId)
{
    LogicMsg msg = Request(LMSG_STOP_PLAYBACK);
    msg.SetWord(4, playId);
    msg.SetWord(5, 3);
    Send(msg);
}

bool CPlaybackHandle::PauseWindow(int window)
{
    CPlayWndInfo* wnd = Window(window);
    if (!wnd)
        return false;
    // The status is judged from this copy, so it is still the old one after SetPlayStatus: 1
    // playing turns into 2 paused, and word 10 then carries 1 for pause or 0 for resume.
    const PlayWndState s = wnd->Snapshot();
    if (s.nState == 2) {
        const int status = s.nPlayStatus == 1 ? 2 : 1;
        wnd->SetPlayStatus(status);
        LogicMsg msg = Request(LMSG_PAUSE_PLAYBACK);
        msg.SetWord(4, s.nPlayId);
        msg.SetWord(5, s.bTimeLinePlay ? 1 : 0);
        msg.SetWord(7, s.pLinkWnd ? s.pLinkWnd->Number() : -1);
        msg.SetWord(10, status == 2 ? 1 : 0);
        msg.SetWord(12, window);
        Send(msg);
        if (s.pLinkWnd)
            s.pLinkWnd->Assign(*wnd);
        return true;
    }
    if (s.nState == 3) {
        // A local file is paused directly on the port, and the status changes only after the
        // player agreed. The remote branch above changes it without waiting for an answer.
        CDecodeChannel* port = ActingPort(window);
        if (!port || !port->PlayPause(0, s.nPlayStatus == 1))
            return false;
        const int status = s.nPlayStatus == 1 ? 2 : 1;
        wnd->SetPlayStatus(status);
        if (s.pLinkWnd)
            s.pLinkWnd->SetPlayStatus(status);
        return true;
    }
    return false;
}

// An idle window is not an error: nothing is sent and the result is true. Only a missing window
// gives false.
bool CPlaybackHandle::SeekWindow(int window, int value)
{
    CPlayWndInfo* wnd = Window(window);
    if (!wnd)
        return false;
    const PlayWndState s = wnd->Snapshot();
    if (s.nState == 2) {
        LogicMsg msg = Request(LMSG_SEEK_PLAYBACK);
        msg.SetWord(4, s.nPlayId);
        msg.SetWord(5, s.bTimeLinePlay ? 1 : 0);
        msg.SetWord(7, -1);
        msg.SetWord(10, CloudDevice(s.nDevId) ? 0 : 1);
        msg.SetWord(11, value);
        msg.SetWord(12, window);
        Send(msg);
        // Marks the jump as under way, with the wall-clock second at which it was asked for.
        wnd->Modify([](PlayWndState& w) {
            w.bSeekPending = true;
            w.tSeek = uint32_t(time(nullptr));
        });
        if (CDecodeChannel* port = PortOf(window))
            port->SetPlayPos(0, -1.0f);
    } else if (s.nState == 3) {
        if (CDecodeChannel* port = PortOf(window))
            port->SetPlayPos(0, float(value) / 1000.0f);
    }
    return true;
}

void CPlaybackHandle::SeekAllWindows(const Time_Play_Info_t* info)
{
    if (!info)
        return;
    CPlaybackRegistry* registry = CPlaybackRegistry::Instance();
    // Word 10 asks for a restart and no position is sent; the new time lies in playFrom of the
    // registry record.
    auto seek = [&](int playId) {
        LogicMsg msg = Request(LMSG_SEEK_PLAYBACK);
        msg.SetWord(4, playId);
        msg.SetWord(5, 1);
        msg.SetWord(10, 1);
        Send(msg);
    };
    // Without a group only the play named by info is restarted, and its registry record is not
    // changed here.
    if (!m_syncGroup) {
        seek(info->playId);
        return;
    }
    for (int w = 0; w < WINDOWS; ++w) {
        CPlayWndInfo* wnd = Window(w);
        if (!wnd || wnd->State() != 2)
            continue;
        const int playId = wnd->PlayId();
        // Every member gets the same start time before its seek is sent. A window playing by file
        // has no time record under its id, so the update fails and the window is skipped.
        if (!registry->UpdateTimePlay(playId, [&](Time_Play_Info_t& r) { r.playFrom = info->playFrom; }))
            continue;
        seek(playId);
    }
}

bool CPlaybackHandle::PlayFaster(int window)
{
    return ChangeSpeed(window, true);
}

bool CPlaybackHandle::PlaySlower(int window)
{
    return ChangeSpeed(window, false);
}

bool CPlaybackHandle::ChangeSpeed(int window, bool faster)
{
    CPlayWndInfo* wnd = Window(window);
    if (!wnd)
        return false;
    const PlayWndState s = wnd->Snapshot();
    // A paused or idle window keeps its speed.
    if ((s.nState != 2 && s.nState != 3) || s.nPlayStatus == 2)
        return false;
    // The limits are tested on the current speed before doubling or halving, so a window at a
    // limit sends nothing.
    if (faster ? s.nSpeed >= MAX_SPEED : s.nSpeed <= MIN_SPEED)
        return false;
    const int speed = faster ? s.nSpeed * 2 : s.nSpeed / 2;
    int fast = 0, level = 0;
    // Only device playback needs the request; a local file is sped up by the port alone. From
    // 1024, faster gives 2048 and the words (1, 1).
    if (s.nState == 2 && SpeedWords(speed, fast, level)) {
        LogicMsg msg = Request(LMSG_PLAYBACK_CONTROL);
        msg.SetWord(4, s.nPlayId);
        msg.SetWord(5, s.nByTime);
        msg.SetWord(6, fast);
        msg.SetWord(11, level);
        Send(msg);
    }
    CDecodeChannel* port = PortOf(window);
    if (!port)
        return false;
    if (faster)
        port->PlayFast(0);
    else
        port->PlaySlow(0);
    // Stored as the base for the next step, in the linked window as well, so both step from the
    // same speed.
    wnd->SetSpeed(speed);
    if (s.pLinkWnd)
        s.pLinkWnd->SetSpeed(speed);
    return true;
}

// ---- windows ----------------------------------------------------------------------------

void CPlaybackHandle::CloseWindow(int window)
{
    CPlayWndInfo* wnd = Window(window);
    if (!wnd)
        return;
    const PlayWndState s = wnd->Snapshot();
    // Device plays are ended by message, and the stop methods reset the window themselves. Idle
    // windows fall through both branches, so closing twice does no harm.
    if (s.nState == 2) {
        if (s.bTimeLinePlay)
            StopNetTimePlayback(s.nPlayId, 0, false);
        else
            StopFilePlayback(s.nPlayId, true, -1, 0, false);
    } else if (s.nState == 3) {
        if (CDecodeChannel* port = PortOf(window)) {
            // The clip is ended while the port is still playing. Then the callback goes before
            // StopPlay, so that this stop is not reported as a file end, which would open the next
            // file.
            if (s.bRecording)
                port->StopDataRecord(0);
            port->SetFileEndCallBack(0, nullptr, nullptr);
            port->StopPlay(0, 0);
            port->CloseFile(0);
            const uint32_t key = CRenderWindow::KeyOfSurface(wnd->View());
            if (key)
                port->RemoveTarget(key, intptr_t(wnd->WindowHandle()));
        }
        ResetWindow(wnd);
    }
}

void CPlaybackHandle::CloseAllWindows()
{
    for (int w = 0; w < WINDOWS; ++w)
        CloseWindow(w);
    // Cleared last; from here a seek concerns a single play again.
    m_syncGroup = false;
}

void CPlaybackHandle::PlayByTimeGroup(std::vector<Time_Play_Info_t>& list)
{
    // Taken by reference because PlayByTime writes the play id and window data back into each
    // entry. Window 0 is sent as the leading play, the others as group members.
    for (Time_Play_Info_t& info : list)
        PlayByTime(&info, info.window != 0);
    m_syncGroup = true;
}

bool CPlaybackHandle::PlayLocalFiles(const Series_Play_Info_t& source, bool newPlay)
{
    // Works on a copy, so a new play id does not show in the caller's record.
    Series_Play_Info_t info = source;
    CPlayWndInfo* wnd = Window(info.window);
    if (!wnd || info.fileIndex < 0 || size_t(info.fileIndex) >= info.files.size())
        return false;
    // A new play gets its own id and record; otherwise the id already in the record is kept, as
    // when OnFileEnd moves to the next file.
    if (newPlay) {
        info.playId = m_hub->NextRequestSeq();
        CPlaybackRegistry::Instance()->SetSeriesPlay(info);
    }
    CloseWindow(info.window);
    const RecordFileInfo entry = info.files[size_t(info.fileIndex)];
    CDecodeChannel* port = PortOf(info.window);
    if (!port)
        return false;
    // One byte longer than the stored name and zero-filled, so a name that fills its whole field
    // still ends in a terminator.
    char path[sizeof entry.fileName + 1] = {};
    std::memcpy(path, entry.fileName, sizeof entry.fileName);
    if (!port->OpenFile(0, info.decoderKey, path))
        return false;
    // Kept with the play, so that the next file of the list can be opened with the same key.
    CPlaybackRegistry::Instance()->SetSeriesDecoderKey(info.playId, port->DecoderKey());
    const uint32_t key = CRenderWindow::KeyOfSurface(wnd->View());
    if (key)
        port->AddTarget(key, intptr_t(wnd->WindowHandle()));
    const bool started = port->StartPlay(intptr_t(wnd->WindowHandle()));
    // Undoes the open and the target in full, so a failed start leaves the port free and the
    // window closed.
    if (!started) {
        port->CloseFile(0);
        if (key)
            port->RemoveTarget(key, intptr_t(wnd->WindowHandle()));
        return false;
    }
    // Set only once playing has started, so the failure paths above have no callback to take back.
    port->SetFileEndCallBack(0, &CPlaybackHandle::FileEndCallback, this);
    wnd->Modify([&](PlayWndState& s) {
        s.bSoundOn = true;
        s.nState = 3;
        s.nPlayId = info.playId;
        s.nPlayStatus = 1;
        s.bSoundAvailable = true;
        s.nDevId = info.deviceId;
        s.nChannel = info.channel;
        s.tStart = uint32_t(entry.startTime);
        s.tFileStart = uint32_t(entry.startTime);
        s.tEnd = uint32_t(entry.endTime);
        s.nFileSize = entry.sizeKiB;
        s.nFileFlag = entry.localFlag;
    });
    EmitActive(info.window);
    return true;
}

// Called by the player with the port number; PORT_BASE + 2 becomes window 2. The queued call is
// tied to this object, so Qt drops it if the object is deleted first.
void CPlaybackHandle::FileEndCallback(int32_t port, void* user)
{
    auto* self = static_cast<CPlaybackHandle*>(user);
    const int window = port - PORT_BASE;
    if (!self || window < 0 || window >= WINDOWS)
        return;
    // The player's thread must not stop its own port: carry it over.
    QMetaObject::invokeMethod(self, [self, window] { self->OnFileEnd(window); }, Qt::QueuedConnection);
}

void CPlaybackHandle::OnFileEnd(int window)
{
    CPlayWndInfo* wnd = Window(window);
    // The call was queued, so the window may have been closed in the meantime.
    if (!wnd || wnd->State() == 0)
        return;
    const int playId = wnd->PlayId();
    Series_Play_Info_t info;
    // The index moves on in the registry first and the result is copied out. A play with no file
    // record ends here.
    if (!CPlaybackRegistry::Instance()->UpdateSeriesPlay(playId, [&](Series_Play_Info_t& r) {
            ++r.fileIndex;
            info = r;
        }))
        return;
    // Read before CloseWindow, which resets the window together with its link.
    CPlayWndInfo* link = wnd->LinkWnd();
    CloseWindow(window);
    ResetButtons(window);
    if (link)
        ResetButtons(link->Number());
    // With three files, the end of index 2 gives 3, which is out of range, so the window simply
    // stays closed.
    if (info.fileIndex >= 0 && size_t(info.fileIndex) < info.files.size())
        PlayLocalFiles(info, false);
}

// True only when sound is now playing; switching off gives false even though it worked.
bool CPlaybackHandle::SetWindowSound(int window, bool on)
{
    CPlayWndInfo* wnd = Window(window);
    CDecodeChannel* port = PortOf(window);
    CDecodePortPool* pool = CDecodePortPool::Instance();
    if (!wnd || !port || (wnd->State() != 2 && wnd->State() != 3)) {
        // Switching off silences the players even when the window itself is idle or unknown.
        if (!on && pool)
            pool->StopAllPlayerSound();
        return false;
    }
    if (!on) {
        if (pool)
            pool->StopAllPlayerSound();
        wnd->SetSoundOn(false);
        return false;
    }
    // While a talk is running, playback sound stays off.
    if (m_hub->m_talkDevice.load() != 0)
        return false;
    // Silences the other players first, so only one window is heard at a time.
    if (pool)
        pool->StopAllPlayerSound();
    wnd->SetSoundOn(true);
    return port->PlaySound(0);
}

bool CPlaybackHandle::SetWindowVolume(int window, int level)
{
    CDecodeChannel* port = Window(window) ? PortOf(window) : nullptr;
    if (!port || level < 0 || level > 10)
        return false;
    // Ten steps of 6553 reach 65530, which still fits the 16 bits that GetWindowVolume reads.
    return port->SetVolume(0, uint32_t(level * 6553));
}

int CPlaybackHandle::GetWindowVolume(int window)
{
    CDecodeChannel* port = Window(window) ? PortOf(window) : nullptr;
    if (!port)
        return 1;
    const uint32_t v = port->GetVolume(0) & 0xFFFFu;
    // The division rounds down, so one is added below 10: level 5 was set as 32765, gives 4 here
    // and comes back as 5. Levels 1 to 10 return unchanged, and 1 is the lowest answer.
    int level = int(v * 10 / 65535);
    if (level < 10)
        ++level;
    return level;
}

bool CPlaybackHandle::Snapshot(int window, const QString& path, int type)
{
    CDecodeChannel* port = ActingPort(window);
    return port && port->CatchPic(0, path.toUtf8().constData(), type);
}

bool CPlaybackHandle::SetClipRecord(int window, const QString& path, int type, bool on)
{
    CPlayWndInfo* wnd = Window(window);
    CDecodeChannel* port = ActingPort(window);
    if (!wnd || !port)
        return false;
    if (on) {
        const bool ok = port->StartDataRecord(0, path.toUtf8().constData(), type);
        // The flag is set only when recording really began, because ClipRecordFailed and
        // CloseWindow rely on it.
        if (ok)
            wnd->SetRecording(true);
        return ok;
    }
    wnd->SetRecording(false);
    return port->StopDataRecord(0);
}

bool CPlaybackHandle::ClipRecordFailed(int window, int* error) const
{
    CPlayWndInfo* wnd = Window(window);
    CDecodeChannel* port = ActingPort(window);
    CDecodeChannel::RecordState state;
    // Tells a recording that broke off from one that was never started: the window must still be
    // marked as recording. The error is written only when the result is true.
    if (!wnd || !wnd->Recording() || !port || !port->QueryRecordState(state)
        || state.state != CDecodeChannel::RecordState::FAILED)
        return false;
    if (error)
        *error = state.error;
    return true;
}

void CPlaybackHandle::SetZoomRect(int window, int x1, int y1, int x2, int y2)
{
    CPlayWndInfo* wnd = Window(window);
    CDecodeChannel* port = PortOf(window);
    if (!wnd || !port || wnd->State() == 0 || !port->IsOpened())
        return;
    // The surface key picks which of the port's pictures is zoomed; the checks above leave idle
    // windows and closed ports alone.
    port->SetZoomRect(CRenderWindow::KeyOfSurface(wnd->View()), x1, y1, x2, y2);
}

void CPlaybackHandle::SetDrawRect(int window, int x1, int y1, int x2, int y2)
{
    CPlayWndInfo* wnd = Window(window);
    CDecodeChannel* port = PortOf(window);
    if (!wnd || !port || wnd->State() == 0 || !port->IsOpened())
        return;
    port->SetDrawRect(CRenderWindow::KeyOfSurface(wnd->View()), x1, y1, x2, y2, true);
}

uint32_t CPlaybackHandle::TypeColour(int recordType)
{
    static const uint32_t kColours[5] = {0x00FF00u, 0xFF0000u, 0xFFFF00u, 0x00FF00u, 0x0000FFu};
    // Types 11 to 14 share the colours of 1 to 4, so 12 is drawn like 2. Types outside both ranges
    // give 0.
    if (recordType >= 11 && recordType <= 14)
        recordType -= 10;
    if (recordType < 0 || recordType > 4)
        return 0;
    return kColours[recordType];
}

int64_t CPlaybackHandle::DayStart(int64_t t, int days)
{
    const time_t tt = time_t(t);
    struct tm tm = {};
    localtime_r(&tt, &tm);
    // mktime normalises an overflowing day, so the 31st plus one becomes the 1st of the next
    // month. With tm_isdst at -1 it works out daylight saving itself, which keeps days of 23 or 25
    // hours right where adding 86400 seconds would not.
    tm.tm_mday += days;
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return int64_t(mktime(&tm));
}

// The caller provides kTimelineSeconds entries. Seconds without a recording keep their colour, and
// where recordings overlap the later entry in the set wins.
void CPlaybackHandle::DrawRecordTimeBar(uint32_t* colours, const VG_Record_Result_Info& set, int64_t dayTime)
{
    if (!colours)
        return;
    const int64_t dayStart = DayStart(dayTime);
    const int64_t dayEnd = DayStart(dayTime, 1);
    for (const RecordFileInfo& e : set.entries) {
        if ((e.recordType > 4 && e.recordType < 11) || e.recordType > 14)
            continue;
        const uint32_t colour = TypeColour(e.recordType);
        // [start, end) clipped to the day; nothing of another day.
        const int64_t start = std::max<int64_t>(int64_t(e.startTime), dayStart);
        const int64_t end = std::min<int64_t>(int64_t(e.endTime), dayEnd);
        if (start >= end)
            continue;
        const int first = SecondOfDay(time_t(start));
        // An end at the next midnight would give second 0 and draw nothing, so it is replaced by
        // the end of the bar.
        const int last = end >= dayEnd ? CPlayWndInfo::kTimelineSeconds : SecondOfDay(time_t(end));
        for (int s = first; s < last && s < CPlayWndInfo::kTimelineSeconds; ++s)
            colours[s] = colour;
    }
}

// ---- answers -------------------------------------------------------------------------------

void CPlaybackHandle::OnResponse(const LogicMsg& request, const LogicMsg& response)
{
    // The kept request decides what is done, as it holds the play id, mode and window words; the
    // other commands need no follow-up.
    if (request.command == LMSG_START_PLAYBACK)
        OnStartPlaybackResponse(request, response);
    else if (request.command == LMSG_STOP_PLAYBACK)
        OnStopPlaybackResponse(request);
}

void CPlaybackHandle::OnPlaybackEvent(const LogicMsg&)
{
}

void CPlaybackHandle::OnStartPlaybackResponse(const LogicMsg& request, const LogicMsg& response)
{
    CPlaybackRegistry* registry = CPlaybackRegistry::Instance();
    const int playId = request.Word(4);
    const int mode = request.Word(5);
    const int result = response.result;
    if (mode == 2 || mode == 3) {
        // Assumed to have existed unless noted otherwise, so an answer for an unknown download
        // never deletes a file.
        bool existed = true;
        {
            std::lock_guard<std::mutex> lock(m_downloadMutex);
            auto it = m_downloadPathExisted.find(playId);
            if (it != m_downloadPathExisted.end()) {
                existed = it->second;
                m_downloadPathExisted.erase(it);
            }
        }
        const QString path = QString::fromUtf8(request.area1, int(strnlen(request.area1, sizeof request.area1)));
        if (result == LRES_OK) {
            {
                std::lock_guard<std::mutex> lock(m_downloadMutex);
                // A success clears the count, so only failures in a row use up the retries.
                m_downloadFailures.erase(path);
            }
            if (m_page)
                m_page->PostDownloadStatus(playId, DOWNLOAD_RUNNING,
                                           Tr("Playback.Down Loading"));
            return;
        }
        if (mode == 2)
            registry->RemoveSeriesPlay(playId);
        else
            registry->RemoveTimePlay(playId);
        // Only a generic failure may pass; a refusal (busy channel, device
        // gone, unusable path) will not, and neither will a failure that
        // came back too often.
        bool retry = result == LRES_FAILED;
        if (retry) {
            std::lock_guard<std::mutex> lock(m_downloadMutex);
            // Counted by path, because each new attempt has a new play id. The first
            // DOWNLOAD_RETRIES failures are reported as waiting; the next one is final and clears
            // the count for a later fresh start.
            retry = ++m_downloadFailures[path] <= DOWNLOAD_RETRIES;
            if (!retry)
                m_downloadFailures.erase(path);
        }
        if (m_page) {
            if (retry)
                m_page->PostDownloadStatus(playId, DOWNLOAD_WAITING,
                                           Tr("Playback.Waiting"));
            else
                m_page->PostDownloadStatus(playId, DOWNLOAD_FAILED, ResultMessage(response));
        }
        // Only a file this download made goes.
        if (!existed && !path.isEmpty() && QFileInfo(path).isFile())
            QFile::remove(path);
        return;
    }
    if (mode == 1) {
        Time_Play_Info_t info;
        // No record means the play was already stopped and cleaned up, so there is nothing to
        // update.
        if (!registry->FindTimePlay(playId, info))
            return;
        CPlayWndInfo* wnd = Window(info.window);
        if (wnd) {
            wnd->Modify([](PlayWndState& s) {
                s.bAnswered = true;
                s.bSeekPending = false;
            });
            // If the window has been stopped or given to another play, the stop has already
            // lowered the count and the window must not be reset.
            if (result != 0 && wnd->PlayId() == playId) {
                --m_timePlaybacks;
                ResetWindow(wnd);
            }
        }
        if (result != 0)
            registry->RemoveTimePlay(playId);
        EmitActive(info.window);
        return;
    }
    if (mode == 0) {
        Series_Play_Info_t info;
        if (!registry->FindSeriesPlay(playId, info))
            return;
        CPlayWndInfo* wnd = Window(info.window);
        if (wnd) {
            wnd->SetAnswered(true);
            // The id check protects a newer play that has taken the window since this request was
            // sent.
            if (result != 0 && wnd->PlayId() == playId) {
                ResetWindow(wnd);
                registry->RemoveSeriesPlay(playId);
            }
        }
        EmitActive(info.window);
    }
}

void CPlaybackHandle::OnStopPlaybackResponse(const LogicMsg& request)
{
    CPlaybackRegistry* registry = CPlaybackRegistry::Instance();
    const int mode = request.Word(5);
    const int playId = request.Word(4);
    const int after = request.Word(11);
    const bool noFollow = request.Word(6) != 0;
    // Starts the local play that was waiting for this stop, under its existing id. Used after the
    // record is removed, and not at all when word 6 forbids it.
    auto follow = [&] {
        Series_Play_Info_t next;
        if (after != 0 && !noFollow && registry->FindSeriesPlay(after, next))
            PlayLocalFiles(next, false);
    };
    if (!IsTimeMode(mode)) {
        // Downloads have no window, and their stop requests do not fill words 7 and 12, so only
        // window plays reset buttons.
        if (mode == 0) {
            ResetButtons(request.Word(12));
            ResetButtons(request.Word(7));
        }
        // Word 10 is 0 when StopFilePlayback merely changes files; the record must then stay,
        // since the start that follows uses the same play id.
        if (request.Word(10) != 0) {
            registry->RemoveSeriesPlay(playId);
            follow();
        }
        return;
    }
    if (mode == 1) {
        ResetButtons(request.Word(12));
        ResetButtons(request.Word(7));
    }
    // A time play has no next file to move on to, so its record goes with every stop, downloads
    // included.
    registry->RemoveTimePlay(playId);
    follow();
}
