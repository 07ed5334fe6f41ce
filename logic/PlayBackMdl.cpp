/*
 * Serves record searches and playback control on the module's thread. A request names a play or
 * query in the registry; a play leads to its device and channel, and these to the one session kept
 * for that channel. A handler either sends its answer and returns 0, or returns a non-zero result.
 * A search is answered later, by the adapter's callback or by the deadline check: whichever
 * removes the search's ticket first gives the answer, so there is only one. Sessions report their
 * events back through the module, which passes them to the UI.
 */
#include "logic/PlayBackMdl.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cstring>
#include <vector>

#include "device/PlaybackRegistry.h"
#include "platform/DebugOutput.h"

namespace {

// Searches handed to an adapter and not yet answered. The adapter gets the
// ticket number as its user value, never an address: a callback that comes
// after the bound, or after the module has gone, finds no ticket and is
// ignored. The mutex is held while a callback's batch is merged, so the
// module's destructor waits for a callback that runs.
struct SearchTicket {
    CPlayBackMdl* module = nullptr;
    // The key SaveContext gave for the kept request; TakeContext with it yields the request to
    // answer.
    int contextKey = 0;
    // On the module's own clock (m_nowMs), so it can only be compared with that clock's readings.
    int64_t deadlineMs = 0;
};
std::mutex g_ticketMutex;
// Shared by all modules of this class, hence the module test in each walk over it. Guarded by
// g_ticketMutex, as is the next number.
std::map<uintptr_t, SearchTicket> g_tickets;
// Starts at 1, so the first user value handed to an adapter is not a null pointer.
uintptr_t g_nextTicket = 1;

// A steady clock, so that setting the system time neither expires a search early nor keeps it
// waiting.
int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// True when the play is in the registry's time table, false for the series table. Modes 0 and 2
// work by file, 1 and 3 by time. Any other value also gives true, so a caller that needs a valid
// mode must check the range itself, as StartPlayback does.
bool TimeTable(int mode)
{
    return mode != 0 && mode != 2;
}

} // namespace

CPlayBackMdl::CPlayBackMdl(CProcessBase* router, const PlaybackEnv& env)
    : CProcessBase(router, false), m_env(PlaybackEnv::Complete(env)), m_nowMs(&SteadyMs)
{
}

CPlayBackMdl::~CPlayBackMdl()
{
    // The thread is stopped first, so that no handler adds a ticket or a session while both are
    // being cleared below.
    Stop(-1);
    {
        std::lock_guard<std::mutex> lock(g_ticketMutex);
        for (auto it = g_tickets.begin(); it != g_tickets.end();)
            it = it->second.module == this ? g_tickets.erase(it) : std::next(it);
    }
    RemoveAllSessions();
}

// The new bound holds for searches started from now on; tickets already entered keep their
// deadline but are measured with the new clock. An empty function brings the steady clock back.
void CPlayBackMdl::SetSearchTimeout(int ms, std::function<int64_t()> nowMs)
{
    m_searchTimeoutMs = ms;
    std::lock_guard<std::mutex> lock(m_clockMutex);
    m_nowMs = nowMs ? std::move(nowMs) : std::function<int64_t()>(&SteadyMs);
}

int CPlayBackMdl::PendingSearches() const
{
    std::lock_guard<std::mutex> lock(g_ticketMutex);
    int n = 0;
    for (const auto& kv : g_tickets)
        n += kv.second.module == this;
    return n;
}

void CPlayBackMdl::run()
{
    while (!m_stop.load()) {
        // A result of 1 means there was nothing to do, and only then does the loop sleep.
        // Deadlines are checked after every message too, so a busy queue does not keep expired
        // searches waiting.
        if (ProcessOneMessage() == 1)
            IdleWait(IDLE_SLEEP_MS);
        CheckSearchDeadlines();
    }
    // Release order lets a thread that reads the counter with acquire see everything this run
    // wrote.
    m_runsEnded.fetch_add(1, std::memory_order_release);
}

// Works in two steps: expired tickets are removed under the ticket mutex, then their requests are
// answered with it released, so no message is sent while adapters' callbacks are blocked. Once its
// ticket is gone, a late callback is ignored.
void CPlayBackMdl::CheckSearchDeadlines()
{
    int64_t now;
    {
        std::lock_guard<std::mutex> lock(m_clockMutex);
        now = m_nowMs();
    }
    std::vector<int> expired;
    {
        std::lock_guard<std::mutex> lock(g_ticketMutex);
        for (auto it = g_tickets.begin(); it != g_tickets.end();) {
            // With a search entered at 1000 and a bound of 5000 ms the deadline is 6000: a pass at
            // 5999 leaves it, one at 6000 expires it.
            if (it->second.module == this && now >= it->second.deadlineMs) {
                expired.push_back(it->second.contextKey);
                it = g_tickets.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (int key : expired) {
        LogicMsg kept;
        // No kept request under this key means there is nobody left to answer.
        if (TakeContext(key, kept) != 0)
            continue;
        DebugPrint("CPlayBackMdl: search %d got no answer from its adapter in time, answered -1", kept.Word(4));
        Answer(kept, LRES_FAILED);
    }
}

// ---- dispatch ------------------------------------------------------------------

int CPlayBackMdl::OnRequest(LogicMsg& msg)
{
    switch (msg.command) {
    case LMSG_QUERY_RECORD_FILES:
        return QueryRecordFiles(msg);
    case LMSG_START_PLAYBACK:
        return StartPlayback(msg);
    case LMSG_STOP_PLAYBACK:
        return StopPlayback(msg);
    case LMSG_PAUSE_PLAYBACK:
        return PausePlayback(msg);
    case LMSG_SEEK_PLAYBACK:
        return SeekPlayback(msg);
    case LMSG_PLAYBACK_CONTROL:
        return PlaybackControl(msg);
    case 408:
        return SetDecodeParams(msg);
    default:
        DebugPrint("CPlayBackMdl: request %d is not served, answered -1", msg.command);
        return LRES_FAILED;
    }
}

int CPlayBackMdl::OnNotify(LogicMsg& msg)
{
    DebugPrint("CPlayBackMdl: notification %d is not served, dropped", msg.command);
    return -1;
}

int CPlayBackMdl::OnResponse(LogicMsg& response, LogicMsg&)
{
    DebugPrint("CPlayBackMdl: response %d is not served, dropped", response.command);
    return -1;
}

// Also reached from an adapter's callback, through OnRecordQueryResult, so it must not rely on
// running on the module's thread.
void CPlayBackMdl::Answer(const LogicMsg& request, int result)
{
    LogicMsg response;
    MakeResponse(request, response, result);
    SendMsg(response);
}

// ---- sessions -------------------------------------------------------------------

QString CPlayBackMdl::Key(int deviceId, int channel)
{
    // Device 12, channel 3 gives "12:3". The colon keeps it apart from device 1, channel 23.
    return QStringLiteral("%1:%2").arg(deviceId).arg(channel);
}

// The pointer is still owned by the map and the mutex is released on return, so it must not be
// used after RemoveSession for the same key. Null when the channel has no session.
CPlaybackSession* CPlayBackMdl::FindSession(int deviceId, int channel) const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    auto it = m_sessions.find(Key(deviceId, channel));
    return it == m_sessions.end() ? nullptr : it->second.get();
}

int CPlayBackMdl::SessionCount() const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return int(m_sessions.size());
}

void CPlayBackMdl::AddSession(const QString& key, std::unique_ptr<CPlaybackSession> session)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    // Storing over an existing key would destroy the older session with the mutex held;
    // StartPlayback therefore adds one only after FindSession found none.
    m_sessions[key] = std::move(session);
}

void CPlayBackMdl::RemoveSession(const QString& key)
{
    // The session is moved out under the mutex but destroyed after its release, so the time it
    // takes to stop does not block other lookups. An unknown key is ignored.
    std::unique_ptr<CPlaybackSession> gone;
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        auto it = m_sessions.find(key);
        if (it == m_sessions.end())
            return;
        gone = std::move(it->second);
        m_sessions.erase(it);
    }
    gone.reset();   // stops the session first
}

void CPlayBackMdl::RemoveAllSessions()
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    m_sessions.clear();
}

// Fills only the record of the chosen table, series or timed; the other stays untouched. Fails
// when the play is unknown or its channel has no session. Sessions belong to channels, so two
// plays of the same device and channel lead to the same session.
bool CPlayBackMdl::FindPlay(const LogicMsg& msg, bool timeTable, Series_Play_Info_t& series,
                            Time_Play_Info_t& timed, CPlaybackSession*& session) const
{
    CPlaybackRegistry* registry = CPlaybackRegistry::Instance();
    const int playId = msg.Word(4);
    int deviceId, channel;
    if (timeTable) {
        if (!registry->FindTimePlay(playId, timed))
            return false;
        deviceId = timed.deviceId;
        channel = timed.channel;
    } else {
        if (!registry->FindSeriesPlay(playId, series))
            return false;
        deviceId = series.deviceId;
        channel = series.channel;
    }
    session = FindSession(deviceId, channel);
    return session != nullptr;
}

// Sends a session's event to the UI: word 4 the event, word 5 the session's kind, word 10 its
// play. A null session is reported with 0 in both. The value is passed on, in word 11, for
// progress events only.
int CPlayBackMdl::OnPlaybackEvent(int event, CPlaybackSession* session, int value)
{
    LogicMsg msg;
    msg.Clear();
    msg.command = LMSG_PLAYBACK_EVENT;
    msg.kind = LMSG_KIND_NOTIFY;
    msg.source = LMOD_PLAYBACK;
    msg.dest = LMOD_UI;
    msg.SetWord(4, event);
    msg.SetWord(5, session ? session->Kind() : 0);
    msg.SetWord(10, session ? session->PlayId() : 0);
    if (event == CPlaybackSession::EVENT_PROGRESS)
        msg.SetWord(11, value);
    SendMsg(msg);
    return 0;
}

// ---- 402 ----------------------------------------------------------------------------

int CPlayBackMdl::QueryRecordFiles(LogicMsg& msg)
{
    RecordQuery query;
    if (CPlaybackRegistry::Instance()->GetQuery(msg.Word(4), query) != 0)
        return LRES_FAILED;
    DEVICE_INFO dev;
    // A login handle of 0 means the device is not logged in. This is checked before a context or
    // ticket exists, so the early returns have nothing to undo.
    if (!m_env.deviceOf(query.deviceId, dev) || dev.LoginHandle == 0)
        return LRES_FAILED;
    std::shared_ptr<CPlaybackAdapter> adapter = m_env.adapterOf(dev.DevFac);
    if (!adapter)
        return LRES_FAILED;
    query.login = dev.LoginHandle;
    // The context and the ticket must exist before the adapter is called, because its callback may
    // come before the call returns and would otherwise find no ticket and be ignored.
    const int key = SaveContext(msg);
    uintptr_t ticket;
    {
        // The clock mutex is taken before the ticket mutex; any code needing both must keep this
        // order.
        std::lock_guard<std::mutex> clock(m_clockMutex);
        std::lock_guard<std::mutex> lock(g_ticketMutex);
        ticket = g_nextTicket++;
        g_tickets[ticket] = SearchTicket{this, key, m_nowMs() + m_searchTimeoutMs.load()};
    }
    // Called with no mutex held: the callback takes the ticket mutex, and an adapter that answers
    // within this call would otherwise deadlock.
    const int result = adapter->QueryRecrodFile(&query, &CPlayBackMdl::RecordSearchCallbackFn,
                                                reinterpret_cast<void*>(ticket));
    // Accepted: the answer is left to the callback or to CheckSearchDeadlines.
    if (result == 0)
        return 0;
    // Refused at once (another search of the adapter still runs): a callback
    // that came meanwhile has answered already.
    bool pending;
    {
        std::lock_guard<std::mutex> lock(g_ticketMutex);
        pending = g_tickets.erase(ticket) != 0;
    }
    LogicMsg kept;
    // If the ticket was still there, nobody has answered and the request is failed here. If it was
    // gone, the callback has dealt with it, and a failure now would be a second answer.
    if (pending && TakeContext(key, kept) == 0)
        return LRES_FAILED;
    return 0;
}

void CPlayBackMdl::RecordSearchCallbackFn(const RecordFileInfo* entries, int32_t count, void* user)
{
    const uintptr_t ticket = reinterpret_cast<uintptr_t>(user);
    std::lock_guard<std::mutex> lock(g_ticketMutex);
    auto it = g_tickets.find(ticket);
    if (it == g_tickets.end())
        return;   // answered already (bound passed) or the module is gone
    const SearchTicket t = it->second;
    // Copied first, since erasing invalidates the iterator. With the ticket gone, a repeated
    // callback for the same search does nothing.
    g_tickets.erase(it);
    // A negative count is a failed search and becomes -1. Zero is a successful search without
    // files, and a positive count with null entries is treated the same way.
    if (count > 0 && entries)
        t.module->OnRecordQueryResult(entries, count, t.contextKey);
    else
        t.module->OnRecordQueryResult(nullptr, count < 0 ? -1 : 0, t.contextKey);
}

void CPlayBackMdl::OnRecordQueryResult(const RecordFileInfo* entries, int count, int contextKey)
{
    LogicMsg kept;
    if (TakeContext(contextKey, kept) != 0)
        return;
    int result = LRES_FAILED;
    if (count >= 0) {
        // Word 4 names the query the request was made for, so the files are merged into that
        // query's result set. This also runs for an empty result, with null entries and count 0.
        CPlaybackRegistry::Instance()->MergeResultSet(kept.Word(4), entries, count);
        result = LRES_OK;
    }
    Answer(kept, result);
}

// ---- 403 / 404 -----------------------------------------------------------------------

bool CPlayBackMdl::UsableDownloadPath(const QString& path)
{
    // The limit is on UTF-8 bytes, not characters: 255 bytes and the terminating zero fill a
    // 256-byte area. A path of 100 three-byte characters has 300 bytes and is refused.
    const QByteArray bytes = path.toUtf8();
    if (bytes.isEmpty() || bytes.size() > 255)
        return false;
    const QFileInfo file(path);
    if (!file.isAbsolute() || file.isDir())
        return false;
    // The target folder must already exist, as nothing here creates it. The file itself may exist
    // or not.
    const QFileInfo folder(file.absolutePath());
    return folder.isDir() && folder.isWritable();
}

int CPlayBackMdl::StartPlayback(LogicMsg& msg)
{
    const int mode = msg.Word(5);
    // Mode 0 plays by file, 1 by time, 2 downloads by file, 3 downloads by time.
    if (mode < 0 || mode > 3)
        return LRES_FAILED;
    CPlaybackRegistry* registry = CPlaybackRegistry::Instance();
    Series_Play_Info_t series;
    Time_Play_Info_t timed;
    const bool timeTable = TimeTable(mode);
    if (timeTable ? !registry->FindTimePlay(msg.Word(4), timed) : !registry->FindSeriesPlay(msg.Word(4), series))
        return LRES_FAILED;   // nothing to start is no success
    const int deviceId = timeTable ? timed.deviceId : series.deviceId;
    const int channel = timeTable ? timed.channel : series.channel;
    DEVICE_INFO dev;
    if (!m_env.deviceOf(deviceId, dev))
        return LRES_NO_DEVICE;

    const bool download = mode == 2 || mode == 3;
    QString path;
    if (download) {
        // The first area holds the path, zero-terminated within its 256 bytes.
        const void* nul = std::memchr(msg.area1, 0, sizeof msg.area1);
        if (!nul)
            return LRES_FILE_OPEN_FAILED;
        // Reads up to the first zero byte, which the check above has found inside the area.
        path = QString::fromUtf8(msg.area1);
        if (!UsableDownloadPath(path))
            return LRES_FILE_OPEN_FAILED;
    }

    const QString key = Key(deviceId, channel);
    CPlaybackSession* session = FindSession(deviceId, channel);
    // One session per channel: an idle one, with handle 0, is used again, while one with a handle
    // makes the channel busy whichever play it belongs to.
    if (!session) {
        auto made = std::make_unique<CPlaybackSession>(this, m_env);
        session = made.get();
        AddSession(key, std::move(made));
    } else if (session->Handle() != 0) {
        return LRES_CHANNEL_BUSY;
    }
    if (download) {
        // The mode test comes first because series is filled only in the file modes; in mode 3 the
        // lookup went to the time table.
        session->SetShowPicture(mode == 2 && series.showPicture != 0);
        session->SetDownloadPath(path);
    }
    int handle;
    if (timeTable)
        handle = session->StartByTime(mode == 3, timed);
    else
        handle = session->StartByFile(mode == 2, series, msg.Word(10) != 0, 0);
    // The session stays in the map after a failed start; the next start on this channel finds it
    // and uses it again if its handle is 0.
    if (handle <= 0)
        return LRES_FAILED;
    Answer(msg, LRES_OK);
    return 0;
}

int CPlayBackMdl::StopPlayback(LogicMsg& msg)
{
    CPlaybackRegistry* registry = CPlaybackRegistry::Instance();
    const bool timeTable = TimeTable(msg.Word(5));
    Series_Play_Info_t series;
    Time_Play_Info_t timed;
    if (timeTable ? !registry->FindTimePlay(msg.Word(4), timed) : !registry->FindSeriesPlay(msg.Word(4), series))
        return LRES_FAILED;
    const int deviceId = timeTable ? timed.deviceId : series.deviceId;
    const int channel = timeTable ? timed.channel : series.channel;
    CPlaybackSession* session = FindSession(deviceId, channel);
    if (!session)
        return LRES_FAILED;
    // The session is stopped before it is removed; after RemoveSession the pointer is dangling.
    session->Stop();
    RemoveSession(Key(deviceId, channel));
    Answer(msg, LRES_OK);
    return 0;
}

// ---- 405-408 -----------------------------------------------------------------------------

int CPlayBackMdl::PausePlayback(LogicMsg& msg)
{
    Series_Play_Info_t series;
    Time_Play_Info_t timed;
    CPlaybackSession* session = nullptr;
    if (!FindPlay(msg, TimeTable(msg.Word(5)), series, timed, session))
        return LRES_FAILED;
    // A refused pause returns 1, unlike the other handlers here, which return LRES_FAILED when the
    // session refuses.
    if (!session->PausePlayback())
        return 1;
    Answer(msg, LRES_OK);
    return 0;
}

int CPlayBackMdl::SeekPlayback(LogicMsg& msg)
{
    Series_Play_Info_t series;
    Time_Play_Info_t timed;
    CPlaybackSession* session = nullptr;
    const bool timeTable = TimeTable(msg.Word(5));
    if (!FindPlay(msg, timeTable, series, timed, session))
        return LRES_FAILED;
    // Word 10 asks for a restart and word 11 holds the target, which goes to the seek by time or
    // by file according to the play's table.
    const bool restart = msg.Word(10) != 0;
    const bool done = timeTable ? session->SeekByTime(msg.Word(11), timed, restart)
                                : session->SeekByFile(msg.Word(11), series, restart);
    if (!done)
        return LRES_FAILED;
    Answer(msg, LRES_OK);
    return 0;
}

int CPlayBackMdl::PlaybackControl(LogicMsg& msg)
{
    Series_Play_Info_t series;
    Time_Play_Info_t timed;
    CPlaybackSession* session = nullptr;
    // Word 5 is a plain flag in this command: any non-zero value picks the time table. A 2
    // therefore means a timed play here, whereas TimeTable(2) picks the series table.
    if (!FindPlay(msg, msg.Word(5) != 0, series, timed, session))
        return LRES_FAILED;
    if (!session->SetSpeed(msg.Word(6), msg.Word(11)))
        return LRES_FAILED;
    Answer(msg, LRES_OK);
    return 0;
}

int CPlayBackMdl::SetDecodeParams(LogicMsg& msg)
{
    // Only plays by file go further; for any other value the request is answered as done without
    // looking up the play.
    if (msg.Word(5) != 0) {
        Answer(msg, LRES_OK);
        return 0;
    }
    Series_Play_Info_t series;
    if (!CPlaybackRegistry::Instance()->FindSeriesPlay(msg.Word(4), series))
        return LRES_FAILED;
    DEVICE_INFO dev;
    if (!m_env.deviceOf(series.deviceId, dev))
        return LRES_NO_DEVICE;
    CPlaybackSession* session = FindSession(series.deviceId, series.channel);
    if (!session)
        return LRES_NO_DEVICE;
    // A session without a handle is not playing, so the request fails although the session exists.
    if (session->Handle() == 0)
        return LRES_FAILED;
    PlaybackWindowRecord record;
    // No window records are stored, so there is nothing to hand to the port.
    CPlaybackRegistry::Instance()->GetWindowRecord(series.window, record);
    Answer(msg, LRES_OK);
    return 0;
}
