/*
 * Runs one remote playback or download at a time through an adapter handle, where handle 0 means
 * nothing is running. A start looks up the device and its maker's adapter, opens the window's
 * decode port for playback, starts the adapter and then the progress thread. Adapter callbacks
 * come back through static functions into OnData, which feeds the port, and OnPosition, while
 * ProgressLoop works out playback positions from the port and watches downloads for silence. Both
 * sides share the atomic fields, and m_endReported decides which of them may announce the end.
 * Stop undoes a start in a fixed order and clears the state, so the same session can start again.
 */
#include "media/PlaybackSession.h"

#include <QDesktopServices>
#include <QUrl>

#include <chrono>
#include <ctime>

#include "standins/player/StreamFrameHeader.h"
#include "core/Conversion.h"
#include "core/DataManager.h"
#include "device/SdkManager.h"
#include "media/DecodeChannel.h"
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"
#include "platform/DebugOutput.h"

namespace {

// The catalogue's adapter behind the session's interface.
class CNetPlaybackAdapter : public CPlaybackAdapter
{
public:
    // The shared catalogue pointer is held only for its lifetime: the raw interface pointer was
    // obtained from that catalogue, which stays alive as long as this adapter does.
    CNetPlaybackAdapter(std::shared_ptr<CSdkManager> catalogue, CNetSdkInterface* sdk)
        : m_catalogue(std::move(catalogue)), m_sdk(sdk)
    {
    }
    int32_t QueryRecrodFile(const RecordQuery* query, RecordSearchCallback callback, void* user) override
    {
        return m_sdk->QueryRecrodFile(query, callback, user);
    }
    int32_t PlaybackByRecordFile(int32_t login, int32_t channel, const RecordFileInfo* file, PlayPosCallback pos,
                                 StreamDataCallback data, void* user) override
    {
        return m_sdk->PlaybackByRecordFile(login, channel, file, pos, data, user);
    }
    int32_t DownLoadByRecordFile(int32_t login, int32_t channel, const RecordFileInfo* file, const char* path,
                                 PlayPosCallback progress, void* user) override
    {
        return m_sdk->DownLoadByRecordFile(login, channel, file, path, progress, user);
    }
    int32_t PlaybackByTime(int32_t login, int32_t channel, int32_t start, int32_t end, PlayPosCallback pos,
                           StreamDataCallback data, void* user, int32_t window) override
    {
        return m_sdk->PlaybackByTime(login, channel, start, end, pos, data, user, window);
    }
    int32_t DownLoadByTime(int32_t login, int32_t channel, int32_t start, int32_t end, const char* path,
                           PlayPosCallback progress, void* user) override
    {
        // The session's interface has no counterpart for the arguments given as 0 here, so they
        // are the same for every download.
        return m_sdk->DownLoadByTime(login, channel, start, end, 0, path, 0, progress, user, 0);
    }
    bool PlaybackControl(int32_t handle, int32_t fast, int32_t level) override
    {
        return m_sdk->PlaybackControl(handle, fast, level, 0, 0);
    }
    bool PausePlayback(int32_t handle, bool pause) override { return m_sdk->PausePlayback(handle, 0, 0, pause); }
    bool SeekPlayBack(int32_t handle, int32_t time, int32_t filePosition) override
    {
        return m_sdk->SeekPlayBack(handle, time, filePosition, 0, 0);
    }
    bool StopPlayback(int32_t handle) override { return m_sdk->StopPlayback(handle, 0, 0); }
    bool StopDownLoad(int32_t handle) override { return m_sdk->StopDownLoad(handle, 0, 0); }

private:
    std::shared_ptr<CSdkManager> m_catalogue;
    CNetSdkInterface* m_sdk;
};

// time_t of a local date and time; 0 when it is not one.
uint32_t LocalTimeOf(const streamframe::PackedTime& t)
{
    // Rejected before the conversion, because mktime normalises out-of-range fields: month 0 would
    // quietly become December of the year before.
    if (t.year <= 1970 || t.month == 0 || t.day == 0)
        return 0;
    struct tm tm = {};
    // struct tm counts years from 1900 and months from 0, so March 2024 becomes tm_year 124 and
    // tm_mon 2.
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // A negative value lets the C library decide whether daylight saving time applied at that
    // date; 0 would shift summer times by the saving.
    tm.tm_isdst = -1;
    const time_t v = mktime(&tm);
    // mktime returns -1 when it cannot represent the time; that becomes 0, which GetPosition takes
    // as no time.
    return v < 0 ? 0 : uint32_t(v);
}

} // namespace

namespace {
// Guards g_default, whose function objects could otherwise be copied while another thread replaces
// them.
std::mutex g_defaultMutex;
PlaybackEnv g_default;
} // namespace

void PlaybackEnv::SetDefault(const PlaybackEnv& env)
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    g_default = env;
}

// Fills each empty member separately, first from the environment given to SetDefault, then from
// the built-in function. A test that sets only nowSeconds therefore keeps the real adapters and
// ports. Sessions hold the result by value, so a later SetDefault does not reach those already
// made.
PlaybackEnv PlaybackEnv::Complete(PlaybackEnv env)
{
    {
        std::lock_guard<std::mutex> lock(g_defaultMutex);
        if (!env.adapterOf)
            env.adapterOf = g_default.adapterOf;
        if (!env.deviceOf)
            env.deviceOf = g_default.deviceOf;
        if (!env.portOf)
            env.portOf = g_default.portOf;
        if (!env.nowSeconds)
            env.nowSeconds = g_default.nowSeconds;
        if (!env.openPicture)
            env.openPicture = g_default.openPicture;
    }
    if (!env.adapterOf) {
        // The catalogue is looked up at each call, not when the environment is completed, so a
        // session can be made before a catalogue exists.
        env.adapterOf = [](int maker) -> std::shared_ptr<CPlaybackAdapter> {
            std::shared_ptr<CSdkManager> catalogue = MediaEnvironment::Default().catalogue;
            CNetSdkInterface* sdk = catalogue ? catalogue->GetNetSdk(maker) : nullptr;
            if (!sdk)
                return nullptr;
            return std::make_shared<CNetPlaybackAdapter>(catalogue, sdk);
        };
    }
    if (!env.deviceOf)
        env.deviceOf = [](int id, DEVICE_INFO& out) { return CDataManager::Instance()->CopyDevice(id, out); };
    if (!env.portOf) {
        env.portOf = [](int port) -> CDecodeChannel* {
            CDecodePortPool* pool = CDecodePortPool::Instance();
            return pool ? pool->GetPort(port) : nullptr;
        };
    }
    if (!env.nowSeconds)
        env.nowSeconds = [] { return int64_t(time(nullptr)); };
    if (!env.openPicture)
        env.openPicture = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    return env;
}

// The environment is completed before anything else, so the other methods call its functions
// without testing them for being empty.
CPlaybackSession::CPlaybackSession(IPlaybackListener* listener, const PlaybackEnv& env)
    : m_env(PlaybackEnv::Complete(env))
{
    Reset();
    m_listener = listener;
}

CPlaybackSession::~CPlaybackSession()
{
    StopProgress();
    Stop();
}

// Returns the playback fields to their idle values. The listener, the download path and the
// environment stay, so a restart can use them again, but SetShowPicture has to be called anew. It
// clears m_port and m_windowKey, so an open port must go through ClosePort first.
void CPlaybackSession::Reset()
{
    m_kind = KIND_FILE_PLAY;
    m_download = false;
    m_paused = false;
    m_maker = 2;
    m_handle = 0;
    m_deviceId = 0;
    m_channel = 0;
    m_window = -1;
    m_playId = 0;
    m_lastReportTime = 0;
    m_byTime = false;
    m_start = 0;
    m_end = 0;
    m_lastActivity = 0;
    m_endReported = false;
    m_stallReported = false;
    m_failed = false;
    m_showPicture = false;
    m_lastTotal = 0;
    m_lastPos = 0;
    m_lastReported = 0;
    m_port = nullptr;
    m_windowKey = 0;
}

bool CPlaybackSession::SetDownloadPath(const QString& path, int)
{
    // The path is a QString and cannot be an atomic like the other shared fields; readers take a
    // copy under the same mutex.
    std::lock_guard<std::mutex> lock(m_pathMutex);
    m_path = path;
    return true;
}

QString CPlaybackSession::DownloadPath() const
{
    std::lock_guard<std::mutex> lock(m_pathMutex);
    return m_path;
}

std::shared_ptr<CPlaybackAdapter> CPlaybackSession::Adapter() const
{
    // Asks anew at each call and depends on m_maker, so a start sets the maker first and Stop
    // resets it only after its last adapter call.
    return m_env.adapterOf(m_maker);
}

// Prepares the port in the order target, stream, play, and takes back the finished steps when a
// later one fails. Window 3 uses port 67. A window key of 0 means that no target is added or
// removed. The members are set only on success, so after a failure ClosePort finds nothing to
// close.
bool CPlaybackSession::OpenPort(int window, uint32_t windowKey, intptr_t windowHandle, int maker)
{
    if (window < 0)
        return false;
    CDecodeChannel* port = m_env.portOf(window + PORT_BASE);
    if (!port)
        return false;
    if (windowKey)
        port->AddTarget(windowKey, windowHandle);
    if (!port->OpenStream(0, maker, false)) {
        if (windowKey)
            port->RemoveTarget(windowKey, windowHandle);
        return false;
    }
    if (!port->StartPlay(windowHandle)) {
        port->CloseStream(0);
        if (windowKey)
            port->RemoveTarget(windowKey, windowHandle);
        return false;
    }
    m_windowKey = windowKey;
    m_port = port;
    return true;
}

void CPlaybackSession::ClosePort()
{
    // Taking the pointer out first means that later reads in OnData and GetPosition find no port,
    // and that a second call does nothing.
    CDecodeChannel* port = m_port.exchange(nullptr);
    if (!port)
        return;
    port->StopPlay(0, 0);
    port->CloseStream(0);
    if (m_windowKey)
        port->RemoveTarget(m_windowKey);
}

// Returns -1 for an unknown device before any field changes, and 0 for the other failures. The
// position counts for playback only; a download always fetches the whole entry.
int CPlaybackSession::StartByFile(bool download, const Series_Play_Info_t& record, bool byTime,
                                  int positionThousandths)
{
    DEVICE_INFO dev;
    if (!m_env.deviceOf(record.deviceId, dev))
        return -1;
    m_kind = download ? KIND_FILE_DOWNLOAD : KIND_FILE_PLAY;
    m_download = download;
    m_byTime = download ? false : byTime;
    m_deviceId = record.deviceId;
    m_channel = record.channel;
    m_playId = record.playId;
    m_maker = dev.DevFac;
    std::shared_ptr<CPlaybackAdapter> adapter = Adapter();
    if (!adapter)
        return 0;
    if (record.fileIndex < 0 || size_t(record.fileIndex) >= record.files.size())
        return 0;
    const RecordFileInfo& entry = record.files[size_t(record.fileIndex)];
    const double fraction = double(positionThousandths) / 1000.0;

    int32_t handle = 0;
    if (download) {
        char path[256];
        if (!Utf8ToAnsi(DownloadPath().toUtf8(), path, sizeof path))
            return 0;
        handle = adapter->DownLoadByRecordFile(dev.LoginHandle, record.channel, &entry, path, &PosCallback, this);
        if (handle == 0)
            return 0;
    } else {
        // The port is opened before the adapter starts, because stream data may arrive before the
        // start call returns and OnData drops data that finds no open port.
        if (!OpenPort(record.window, record.windowKey, record.windowHandle, dev.DevFac))
            return 0;
        m_window = record.window;
        if (m_byTime) {
            int64_t start = entry.startTime;
            // The position becomes a start time: an entry from 1000 to 4600 at 250 thousandths
            // starts at 1000 + 3600 * 0.25 = 1900. An entry whose end is not after its start plays
            // from its start time.
            if (entry.endTime > entry.startTime)
                start += int64_t(double(entry.endTime - entry.startTime) * fraction);
            handle = adapter->PlaybackByTime(dev.LoginHandle, record.channel, int32_t(start), entry.endTime,
                                             &PosCallback, &DataCallback, this, int32_t(record.windowHandle));
        } else {
            handle = adapter->PlaybackByRecordFile(dev.LoginHandle, record.channel, &entry, &PosCallback,
                                                   &DataCallback, this);
            // This call takes no start position, so a seek follows, in KiB of the file: 8000 KiB
            // at 250 thousandths seeks to 2000. The time is passed as -1 because the file position
            // is used.
            if (handle != 0 && !adapter->SeekPlayBack(handle, -1, int32_t(double(entry.sizeKiB) * fraction))) {
                // Stop ends only the playback whose handle is stored, so the handle must be set
                // before it is called; otherwise the adapter would go on playing.
                m_handle = handle;
                Stop();
                return 0;
            }
        }
        // The adapter has nothing to stop here, so closing the port and clearing the fields is
        // enough.
        if (handle == 0) {
            ClosePort();
            Reset();
            return 0;
        }
    }
    // The entry's full span is kept even when playback starts inside it, so GetPosition measures
    // from the start of the file and not from the seek point.
    m_start = uint32_t(entry.startTime);
    m_end = uint32_t(entry.endTime);
    m_handle = handle;
    StartProgress();
    return handle;
}

// Works like StartByFile but needs no seek, because the adapter takes the start time itself.
// Playback begins at playFrom, while a download covers the range from rangeStart.
int CPlaybackSession::StartByTime(bool download, const Time_Play_Info_t& record)
{
    DEVICE_INFO dev;
    if (!m_env.deviceOf(record.deviceId, dev))
        return -1;
    m_kind = download ? KIND_TIME_DOWNLOAD : KIND_TIME_PLAY;
    m_download = download;
    m_deviceId = record.deviceId;
    m_channel = record.channel;
    m_playId = record.playId;
    m_maker = dev.DevFac;
    std::shared_ptr<CPlaybackAdapter> adapter = Adapter();
    if (!adapter)
        return 0;
    int32_t handle = 0;
    if (download) {
        char path[256];
        if (!Utf8ToAnsi(DownloadPath().toUtf8(), path, sizeof path))
            return 0;
        handle = adapter->DownLoadByTime(dev.LoginHandle, record.channel, int32_t(record.rangeStart),
                                         int32_t(record.rangeEnd), path, &PosCallback, this);
        if (handle == 0)
            return 0;
    } else {
        if (!OpenPort(record.window, record.windowKey, record.windowHandle, dev.DevFac))
            return 0;
        m_window = record.window;
        handle = adapter->PlaybackByTime(dev.LoginHandle, record.channel, int32_t(record.playFrom),
                                         int32_t(record.rangeEnd), &PosCallback, &DataCallback, this,
                                         int32_t(record.windowHandle));
        if (handle == 0) {
            ClosePort();
            Reset();
            return 0;
        }
    }
    // The whole range is stored, not playFrom; its end is also the value that reports the end of a
    // playback by time.
    m_start = record.rangeStart;
    m_end = record.rangeEnd;
    m_handle = handle;
    StartProgress();
    return handle;
}

bool CPlaybackSession::SeekByFile(int positionThousandths, const Series_Play_Info_t& record, bool restart)
{
    const int handle = m_handle;
    if (handle == 0)
        return false;
    if (restart) {
        // Stop clears m_byTime, so the mode is saved first and handed to the new start.
        const bool byTime = m_byTime;
        Stop();
        // Comparing with 0 turns both failure results, 0 and -1, into false.
        return StartByFile(false, record, byTime, positionThousandths) > 0;
    }
    std::shared_ptr<CPlaybackAdapter> adapter = Adapter();
    if (!adapter || record.fileIndex < 0 || size_t(record.fileIndex) >= record.files.size())
        return false;
    const RecordFileInfo& entry = record.files[size_t(record.fileIndex)];
    // After a seek back the end can be reached again, so its one report is made available once
    // more.
    m_endReported = false;
    return adapter->SeekPlayBack(handle, -1, int32_t(double(entry.sizeKiB) * (positionThousandths / 1000.0)));
}

bool CPlaybackSession::SeekByTime(int, const Time_Play_Info_t& record, bool restart)
{
    const int handle = m_handle;
    if (handle == 0)
        return false;
    if (restart) {
        // A restart gets a new adapter handle, and playback begins at the record's playFrom.
        Stop();
        return StartByTime(false, record) > 0;
    }
    std::shared_ptr<CPlaybackAdapter> adapter = Adapter();
    m_endReported = false;
    return adapter && adapter->SeekPlayBack(handle, int32_t(record.playFrom), -1);
}

// Toggles between paused and running. The adapter is asked first, and m_paused changes only when
// it agrees. While it is set, ProgressLoop reports no playback positions. A download has no decode
// port, so it is done after the adapter's answer.
bool CPlaybackSession::PausePlayback()
{
    const int handle = m_handle;
    std::shared_ptr<CPlaybackAdapter> adapter = handle ? Adapter() : nullptr;
    if (!adapter)
        return false;
    const bool next = !m_paused;
    if (!adapter->PausePlayback(handle, next))
        return false;
    m_paused = next;
    if (m_download)
        return true;
    CDecodeChannel* port = m_port;
    return port && port->PlayPause(0, next);
}

bool CPlaybackSession::SetSpeed(int fast, int level)
{
    const int handle = m_handle;
    std::shared_ptr<CPlaybackAdapter> adapter = handle ? Adapter() : nullptr;
    return adapter && adapter->PlaybackControl(handle, fast, level);
}

// The order matters: the progress thread is joined first, then the adapter is stopped, and only
// then is the port closed that its data goes into. Reset comes last because the steps before it
// still need m_download, m_maker, m_failed and m_windowKey. Without a running handle the adapter
// is not called, so repeated calls are harmless.
bool CPlaybackSession::Stop()
{
    StopProgress();
    const int handle = m_handle.exchange(0);
    if (handle != 0) {
        std::shared_ptr<CPlaybackAdapter> adapter = Adapter();
        if (m_download) {
            if (adapter)
                adapter->StopDownLoad(handle);
            if (m_showPicture && !m_failed) {
                // The picture this download wrote, by its own path.
                const QString path = DownloadPath();
                if (!path.isEmpty())
                    m_env.openPicture(path);
            }
        } else if (adapter) {
            adapter->StopPlayback(handle);
        }
    }
    ClosePort();
    Reset();
    return true;
}

void CPlaybackSession::StartProgress()
{
    if (m_thread.joinable())
        return;
    // Cleared before the thread starts, since StopProgress leaves it set and the new loop would
    // end at once.
    m_threadStop = false;
    m_thread = std::thread([this] { ProgressLoop(); });
}

// Waits until the loop has left its current turn, including a listener call in progress. It must
// therefore not be called from a report on the progress thread, which cannot join itself, nor
// while holding a lock that the listener needs to finish.
void CPlaybackSession::StopProgress()
{
    m_threadStop = true;
    if (m_thread.joinable())
        m_thread.join();
}

// Calls the listener directly on the current thread, which is an adapter thread or the progress
// thread.
void CPlaybackSession::Report(int event, int value)
{
    IPlaybackListener* listener = m_listener;
    if (listener)
        listener->OnPlaybackEvent(event, this, value);
}

void CPlaybackSession::PosCallback(int32_t, int32_t total, int32_t position, void* user)
{
    // The user pointer is the session itself, handed over at the start, so the session has to
    // exist until the adapter has stopped calling back.
    if (user)
        static_cast<CPlaybackSession*>(user)->OnPosition(total, position);
}

void CPlaybackSession::DataCallback(int32_t, int32_t dataType, const char* data, int32_t length, void* user)
{
    if (user)
        static_cast<CPlaybackSession*>(user)->OnData(dataType, data, length);
}

int CPlaybackSession::OnData(int32_t dataType, const char* data, int32_t length)
{
    // Noted before the checks below, so data of a download or an empty packet also counts as a
    // sign of life for the silence tests.
    m_lastActivity = Now();
    if (m_download || !data || length <= 0)
        return 0;
    CDecodeChannel* port = m_port;
    if (!port || !port->IsOpened())
        return 0;
    return port->InputData(0, data, length, dataType) ? 1 : 0;
}

void CPlaybackSession::OnPosition(int32_t total, int32_t position)
{
    if (!m_listener.load() || m_failed.load())
        return;
    if (position < -1) {
        // The adapter could not write the download (-2): it is broken off,
        // said once; no later progress or end turns it into a finished one.
        if (m_download && !m_endReported.exchange(true)) {
            m_failed = true;
            m_stallReported = true;
            // An activity time of 0 switches off the stall check in ProgressLoop.
            m_lastActivity = 0;
            Report(EVENT_DOWNLOAD_FAILED, 0);
        }
        return;
    }
    m_lastActivity = Now();
    m_lastTotal = total;
    m_lastPos = position;
    int value = 0;
    // The end is the kind's end value: a playback by time ends at its range end.
    const int endValue = m_kind == KIND_TIME_PLAY ? int(m_end.load()) : int(END_VALUE);
    if (position == -1) {
        value = endValue;
        // The end counts as everything received, and the activity time of 0 below keeps a finished
        // download from being taken for a stalled one.
        m_lastPos = total;
        m_lastActivity = 0;
    } else if (total != 0) {
        // Position 100 of a total of 400 gives 250. A position equal to the total gives 1000, not
        // END_VALUE, so a download is reported as finished only by -1 or by the stall check.
        value = int(double(uint32_t(position)) / double(uint32_t(total)) * 1000.0);
    }
    if (position == -1 || value == endValue) {
        // The end goes out once, whoever notices it first.
        if (m_endReported.exchange(true))
            return;
        m_lastReported = value;
        Report(EVENT_PROGRESS, value);
        return;
    }
    // Ordinary positions of a playback are not reported here; ProgressLoop takes them from the
    // frame shown, which can lag behind what the adapter has sent.
    if (m_download) {
        m_lastReported = value;
        Report(EVENT_PROGRESS, value);
    }
}

// Derives the position from the time stamp of the port's current frame. Returns false when there
// is no open port, no valid range, no readable time, or when the end has already been reported.
bool CPlaybackSession::GetPosition(uint32_t now, int& out)
{
    CDecodeChannel* port = m_port;
    if (!port || !port->IsOpened())
        return false;
    const uint32_t start = m_start, end = m_end;
    if (start == 0 || end == 0 || end <= start)
        return false;
    uint32_t packed = 0;
    int written = 0;
    if (!port->QueryInfo(0, 3, reinterpret_cast<char*>(&packed), int(sizeof packed), &written) || written < 4)
        return false;
    const uint32_t played = LocalTimeOf(streamframe::unpackTime(packed));
    if (played == 0)
        return false;
    const bool byTime = m_kind == KIND_TIME_PLAY;
    const int endValue = byTime ? int(end) : int(END_VALUE);
    int position;
    if (byTime)
        position = int(played);
    else if (played <= start)
        position = 0;
    else if (played >= end)
        position = END_VALUE;
    else
        position = int(int64_t(played - start) * 1000 / int64_t(end - start));

    const uint32_t silent = now - m_lastActivity.load();
    if (byTime || (played > start && played < end)) {
        // A stream that falls silent before its last second still has to end. With the end at
        // 5000, a frame at 4997 counts as the end after more than 6 silent seconds, a frame at
        // 4996 only after more than 10.
        if ((played + NEAR_END_SECONDS >= end && silent > uint32_t(SILENT_NEAR_END_SECONDS))
            || silent > uint32_t(SILENT_END_SECONDS))
            position = endValue;
    }
    if (byTime && played >= end)
        position = endValue;
    if (position == endValue) {
        // OnPosition may have announced the end on an adapter thread; the exchange lets exactly
        // one of the two go ahead.
        if (m_endReported.exchange(true))
            return false;
    }
    out = position;
    return true;
}

void CPlaybackSession::ProgressLoop()
{
    while (!m_threadStop.load()) {
        if (m_handle.load() == 0 || !m_listener.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const uint32_t now = Now();
        // At most one playback position goes out per clock second. The time is noted only after a
        // report, so while no position is available the loop tries again after 5 ms.
        if (now - m_lastReportTime.load() < 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const uint32_t activity = m_lastActivity.load();
        // Copied once, because an adapter thread may change the total between the test for 0 and
        // the division.
        const int32_t total = m_lastTotal.load();
        // The exchange stands last, so the single stall report is used up only when all other
        // conditions hold. An activity time of 0 means not yet begun, finished or failed.
        if (m_download && activity != 0 && now - activity >= uint32_t(STALL_SECONDS) && total != 0
            && !m_stallReported.exchange(true)) {
            // A silent download is reported once: finished when it had come
            // far enough, else failed.
            const int64_t reached = int64_t(m_lastPos.load()) * 1000 / total;
            if (m_lastReported.load() > 900 || reached > 900) {
                if (!m_endReported.exchange(true)) {
                    m_lastReported = END_VALUE;
                    Report(EVENT_PROGRESS, END_VALUE);
                }
            } else if (!m_endReported.exchange(true)) {
                // Failed for good: a late end of the adapter does not finish it.
                m_failed = true;
                Report(EVENT_DOWNLOAD_FAILED, 0);
            }
        }
        // Downloads have no frame to ask about, and a paused picture would repeat its position or,
        // after its silence, pass for ended.
        if (!m_download && !m_paused) {
            int position = 0;
            if (GetPosition(now, position)) {
                m_lastReported = position;
                Report(EVENT_PROGRESS, position);
                m_lastReportTime = now;
                continue;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
