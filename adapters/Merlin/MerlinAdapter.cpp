/*
 * Implements the adapter interface on top of Wrenlib, whose calls are looked up by ordinal in a
 * library loaded from the adapter's own folder. Live streams, playbacks and recording downloads
 * each have a Stream record in m_streams, keyed by Wrenlib's handle. Wrenlib's callbacks find the
 * record with enter, run the caller's callback or the download writer with no lock held, and
 * finish with leave. A stop ends the vendor's stream first, then take removes the record and waits
 * for callbacks still inside it. Picture downloads and talk go straight to Wrenlib and have no
 * record. Record searches run one at a time on a detached worker thread.
 */
#include "adapters/common/AdapterSkeleton.h"
#include "adapters/Merlin/MerlinAdapter.h"

#include "adapters/Merlin/MerlinConvert.h"
#include "adapters/common/AdapterHelpers.h"
#include "adapters/common/DownloadWriter.h"
#include "adapters/common/LoginFailure.h"
#include "adapters/common/PlaybackSpeed.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <vector>

namespace {

// What Wrenlib's last errors mean, for the log.
const adapterhelp::CodeWords kWrenErrors[] = {
    {WREN_NOERROR, "no error"},
    {WREN_PASSWORD_ERROR, "user name or password refused"},
    {WREN_NOINIT, "the library not started"},
    {WREN_CHANNEL_ERROR, "no such channel"},
    {WREN_CONNECT_FAILED, "no connection to the address"},
    {WREN_SEND_ERROR, "the connection to the device broke"},
    {WREN_TIMEOUT, "no answer in time"},
    {WREN_PARAMETER_ERROR, "bad argument"},
    {WREN_NOSUPPORT, "not supported by the device"},
    {WREN_NOT_FOUND, "not found"},
    {WREN_CREATEFILE_ERROR, "the file cannot be created"},
    {WREN_INVALID_HANDLE, "unknown handle"},
};

// The stream records whose callbacks this thread runs right now.
thread_local const void* t_inCallback[4] = {nullptr, nullptr, nullptr, nullptr};
// Counts open scopes, including those beyond the four slots above. With six nested callbacks it
// stands at 6 while only the outer four are recorded.
thread_local int t_depth = 0;

// Marks, for the length of a block, that this thread is running a callback of the given record.
// waitForCallbacks needs this to tell its own thread's callbacks from those of other threads. It
// must be destroyed on the thread that made it, in reverse order of nesting, because it works on a
// thread-local stack.
struct CallbackScope {
    explicit CallbackScope(const void* s)
    {
        // A scope deeper than four is counted but not recorded, so the array is never overrun and
        // the decrement in the destructor still matches.
        if (t_depth < 4)
            t_inCallback[t_depth] = s;
        ++t_depth;
    }
    ~CallbackScope()
    {
        --t_depth;
        if (t_depth < 4)
            t_inCallback[t_depth] = nullptr;
    }
};

// Tells how many callbacks of this record are on the current thread's stack. The answer can exceed
// 1 when a callback of a stream leads to another callback of the same stream before it returns.
int callbacksOnThisThread(const void* s)
{
    int n = 0;
    for (int i = 0; i < std::min(t_depth, 4); ++i)
        n += t_inCallback[i] == s ? 1 : 0;
    return n;
}

// Nothing thrown inside the adapter leaves an export.
template <class R, class F>
R guard(R onError, F f)
{
    return adapterguard::Operation("Merlin", onError, f);
}

// Asks the dynamic linker which shared object holds this very function, which gives the adapter's
// folder whatever the program's working directory is. The result is an empty string when the
// linker cannot tell.
QString ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QString();
}

WREN_TIME wrenTime(int64_t t)
{
    const adapterhelp::DateTimeA a = adapterhelp::TimeToRecordA(t);
    return WREN_TIME{a.year, a.month, a.day, a.hour, a.minute, a.second};
}

int64_t timeOf(const WREN_TIME& t)
{
    return adapterhelp::RecordToTime(adapterhelp::DateTimeA{t.year, t.month, t.day, t.hour, t.minute, t.second});
}

// The same conversion for Wrenlib's other time layout, which the picture search uses. The record
// is zeroed first, so whatever it holds besides the six fields set here goes out as 0.
WREN_LONGTIME longTime(int64_t t)
{
    const adapterhelp::DateTimeB b = adapterhelp::TimeToRecordB(t);
    WREN_LONGTIME l{};
    l.year = b.year;
    l.month = b.month;
    l.day = b.day;
    l.hour = b.hour;
    l.minute = b.minute;
    l.second = b.second;
    return l;
}

// Inverse of longTime; the picture search needs it to do arithmetic on a time that the device
// returned.
int64_t timeOfLong(const WREN_LONGTIME& l)
{
    return adapterhelp::RecordToTime(adapterhelp::DateTimeA{l.year, l.month, l.day, l.hour, l.minute, l.second});
}

// The vendor's record of a recording from the interface's entry.
WREN_RECORDFILE vendorRecord(const RecordFileInfo& f)
{
    // Zeroing the record and copying one byte less than the name field holds keeps the name
    // terminated, even when the entry's name fills its whole buffer.
    WREN_RECORDFILE r{};
    r.channel = f.channel;
    std::memcpy(r.fileName, f.fileName, sizeof r.fileName - 1);
    r.size = uint32_t(f.sizeKiB);
    r.startTime = wrenTime(f.startTime);
    r.endTime = wrenTime(f.endTime);
    r.recordType = f.recordType;
    // The vendor words 1 to 3 are the ones searchFiles stored from the found record. They must
    // come back unchanged, so an entry to be played or downloaded has to keep its vendor array as
    // the search delivered it.
    r.startCluster = uint32_t(f.vendor[1]);
    r.word196 = uint32_t(f.vendor[2]);
    r.word200 = uint32_t(f.vendor[3]);
    return r;
}

// Upper limit for the entries of one search, whatever the caller asks for; the result array is
// allocated in full before the search starts.
const int32_t kMaxSearchEntries = 10000;

// What a record-search worker needs of Wrenlib, copied so that it depends on
// nothing of the adapter object.
struct SearchCalls {
    PFN_WREN_FindFile findFile = nullptr;
    PFN_WREN_FindNextFile findNext = nullptr;
    PFN_WREN_FindClose findClose = nullptr;
    PFN_WREN_GetConfig getConfig = nullptr;
};

} // namespace

SDKWrenConnect::SDKWrenConnect()
{
    // The type reported for found devices until InitSDK puts the caller's value in its place.
    m_adapterType = 4;
    loadLibrary();
}

SDKWrenConnect::~SDKWrenConnect()
{
    // Ends what may still run on other threads before the members go. The job pointer is copied
    // under the lock and waited for without it. The wait is bounded: 3000 turns of 10 ms, about 30
    // seconds.
    std::shared_ptr<SearchJob> job;
    {
        std::lock_guard<std::mutex> lock(m_searchMutex);
        job = m_searchJob;
    }
    // The worker shares only its job: it is given a bounded while to end
    // (never waited for from its own callback).
    if (job && job->thread != std::this_thread::get_id())
        for (int i = 0; i < 3000 && !job->done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The table is emptied in one step under its lock, so a callback that arrives from now on
    // finds no record. The records live on in the local map while their callbacks are waited for,
    // without the table lock held.
    std::map<int32_t, std::shared_ptr<Stream>> streams;
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        streams.swap(m_streams);
    }
    for (auto& kv : streams) {
        {
            std::lock_guard<std::mutex> l(kv.second->mu);
            kv.second->removed = true;
        }
        // The writer is closed only after this wait, because a data callback may still be feeding
        // it.
        waitForCallbacks(*kv.second);
        if (kv.second->writer)
            kv.second->writer->Close();
    }
}

// Success depends on the ordinal lookup alone. The device search is a separate named symbol, and
// when it is absent only SearchDevice fails.
bool SDKWrenConnect::loadLibrary()
{
    m_wrenlib.setFileName(ownFolder() + "/libWrenlib.so");
    if (!m_wrenlib.load()) {
        qDebug() << "Merlin: cannot load Wrenlib:" << m_wrenlib.errorString();
        return false;
    }
    m_ordinal = reinterpret_cast<PFN_Wrenlib_Ordinal>(m_wrenlib.resolve("Wrenlib_Ordinal"));
    m_searchDevices = reinterpret_cast<PFN_SDK_SearchDevices>(m_wrenlib.resolve("SDK_SearchDevices"));
    return m_ordinal != nullptr;
}

// Gives null when the library was not loaded, so the methods test the pointer they get before
// calling through it and report an ordinary failure.
void* SDKWrenConnect::ordinal_(int n) const
{
    return m_ordinal ? m_ordinal(n) : nullptr;
}

// Stream types that are not listed fall back to the main stream instead of failing the start.
int32_t SDKWrenConnect::VendorStreamKind(int32_t streamType)
{
    switch (streamType) {
    case STREAM_SUB: return WREN_STREAM_SUB;
    case STREAM_THIRD: return WREN_STREAM_THIRD;
    case STREAM_FOURTH: return WREN_STREAM_FOURTH;
    default: return WREN_STREAM_MAIN;
    }
}

// Turns a discovery's type text into the interface's device kind: "0" gives 2, "2" gives 4, and
// anything else, including null, empty or non-numeric text, gives 1.
int32_t SDKWrenConnect::DiscoveryKind(const char* typeText)
{
    if (!typeText)
        return 1;
    // The text may fill its field without a terminator, so no more than 16 characters are read.
    const std::string t(typeText, strnlen(typeText, 16));
    // Limiting the text to six digits keeps the number well inside the range of atoi.
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 6)
        return 1;
    switch (std::atoi(t.c_str())) {
    case 0: return 2;
    case 2: return 4;
    default: return 1;
    }
}

// The messages with a type of their own are matched first. Any other command from
// WREN_MSG_ALARM_INPUT to WREN_MSG_DISK_ERROR counts as a sensor alarm, and a command outside that
// range gives -1, which MessageHandler drops.
int32_t SDKWrenConnect::MessageTypeOf(int32_t command)
{
    switch (command) {
    case WREN_MSG_MOTION: return DEVMSG_MOTION;
    case WREN_MSG_VIDEO_LOSS: return DEVMSG_VIDEO_LOST;
    case WREN_MSG_TAMPERING: return DEVMSG_SHELTER;
    case WREN_MSG_DISK_FULL: return DEVMSG_DISK_FULL;
    case WREN_MSG_DISK_ERROR: return DEVMSG_DISK_ERROR;
    default:
        return command >= WREN_MSG_ALARM_INPUT && command <= WREN_MSG_DISK_ERROR ? DEVMSG_ALARM_SENSOR : -1;
    }
}

// ---- stream records ----------------------------------------------------------------------------

std::shared_ptr<SDKWrenConnect::Stream> SDKWrenConnect::enter(int32_t handle)
{
    // The table lock is held until active has been raised. A take on another thread therefore
    // either finds the callback already counted and waits for it, or has removed the record and
    // the callback gets null. The locks nest in this order, table first and then record; taking
    // them the other way round elsewhere could deadlock. Each successful enter needs one leave.
    std::lock_guard<std::mutex> lock(m_streamMutex);
    auto it = m_streams.find(handle);
    if (it == m_streams.end())
        return nullptr;
    std::lock_guard<std::mutex> l(it->second->mu);
    if (it->second->removed)
        return nullptr;
    ++it->second->active;
    return it->second;
}

// Wakes any thread in waitForCallbacks so that it tests the count again. The caller must still
// hold its shared pointer, since the record may already be out of the table.
void SDKWrenConnect::leave(Stream& s)
{
    std::lock_guard<std::mutex> l(s.mu);
    --s.active;
    s.cv.notify_all();
}

// Waits until only this thread's own callbacks remain in the record. If a caller stops a playback
// from inside its position callback, active is 1 and mine is 1, so the wait ends at once instead
// of waiting for itself. From another thread mine is 0 and the callback has to return first. After
// CALLBACK_WAIT_MS it logs and goes on, so a stuck callback cannot block a stop for ever.
void SDKWrenConnect::waitForCallbacks(Stream& s)
{
    const int mine = callbacksOnThisThread(&s);
    std::unique_lock<std::mutex> l(s.mu);
    if (!s.cv.wait_for(l, std::chrono::milliseconds(CALLBACK_WAIT_MS), [&] { return s.active <= mine; }))
        qDebug("Merlin: a callback of a stopped stream did not return in time");
}

// Removes a record from the table and hands it to the caller after its callbacks have returned or
// the wait has run out. A kind of -1 accepts any record; another value must match, otherwise the
// table is left alone and null comes back. When two threads stop the same handle, only one gets
// the record.
std::shared_ptr<SDKWrenConnect::Stream> SDKWrenConnect::take(int32_t handle, int kind)
{
    std::shared_ptr<Stream> s;
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        auto it = m_streams.find(handle);
        if (it == m_streams.end() || (kind >= 0 && it->second->kind != kind))
            return nullptr;
        s = it->second;
        m_streams.erase(it);
    }
    {
        std::lock_guard<std::mutex> l(s->mu);
        s->removed = true;
    }
    // Both locks are free here. A running callback may need the table lock for another adapter
    // call and needs the record's lock to leave, so waiting with either held would stall it.
    waitForCallbacks(*s);
    return s;
}

// A record already stored under the same handle is replaced, which matters if Wrenlib gives out a
// number again.
void SDKWrenConnect::insert(int32_t handle, std::shared_ptr<Stream> s)
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    m_streams[handle] = std::move(s);
}

// ---- start, end ------------------------------------------------------------------------------------

bool SDKWrenConnect::InitSDK(int32_t adapterType)
{
    // Passes this object to Wrenlib as the callbacks' user pointer, so it must outlive the
    // registration. Nothing is registered unless all three calls are found. The result is that of
    // the disconnect registration; the other two calls do not affect it.
    return guard(false, [&] {
        auto disc = fn<PFN_WREN_SetDisconnectCallback>(WREN_ORD_DISCONNECT_CALLBACK);
        auto msg = fn<PFN_WREN_SetMessageCallback>(WREN_ORD_MESSAGE_CALLBACK);
        auto params = fn<PFN_WREN_SetConnectParams>(WREN_ORD_CONNECT_PARAMS);
        if (!disc || !msg || !params)
            return false;
        const bool ok = disc(&SDKWrenConnect::DisconnectHandler, this) != 0;
        msg(&SDKWrenConnect::MessageHandler, this);
        m_adapterType = adapterType;
        WREN_CONNECT_PARAMS p{};
        p.waitTimeMs = 5000;
        p.tryIntervalMs = 1000;
        p.connectTries = 1;
        p.subConnectSpanMs = 0;
        p.keepAliveMs = 3000;
        params(&p);
        return ok;
    });
}

void SDKWrenConnect::CleanUpSDK()
{
    // The lambda returns a value only because guard needs one to pass on.
    guard(0, [&] {
        if (auto cleanup = fn<PFN_WREN_Cleanup>(WREN_ORD_CLEANUP))
            cleanup();
        return 0;
    });
}

int32_t SDKWrenConnect::SetMessageCallback(int32_t kind, void* callback, void* user)
{
    // Callback and user pointer change together under the lock, and the handlers copy both under
    // the same lock, so a callback is never paired with another one's user pointer. A null
    // callback unregisters and also drops the user pointer. An unknown kind changes nothing, and
    // the answer is still 0.
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (kind == MSGCB_DEVICE_MESSAGE) {
        m_messageCb = reinterpret_cast<DeviceMessageCallback>(callback);
        m_messageUser = callback ? user : nullptr;
    } else if (kind == MSGCB_DISCONNECT) {
        m_disconnectCb = reinterpret_cast<DisconnectCallback>(callback);
        m_disconnectUser = callback ? user : nullptr;
    }
    return 0;
}

// ---- login -------------------------------------------------------------------------------------------

int32_t SDKWrenConnect::LoginDevice(const char* address, int32_t port, const char* user, const char* password,
                                    DeviceInfoRecord* info, int32_t)
{
    // Logs in first, then fills the caller's record from up to three state queries. Those queries
    // are optional: if one is missing or fails, its fields keep the values they had and the login
    // still succeeds. The result is Wrenlib's login handle, or 0.
    return guard<int32_t>(0, [&]() -> int32_t {
        auto login = fn<PFN_WREN_Login>(WREN_ORD_LOGIN);
        auto lastError = fn<PFN_WREN_GetLastError>(WREN_ORD_LAST_ERROR);
        auto state = fn<PFN_WREN_QueryState>(WREN_ORD_QUERY_STATE);
        auto listen = fn<PFN_WREN_StartListen>(WREN_ORD_START_LISTEN);
        if (!login || !address || !user || !password || !info)
            return 0;
        WREN_DEVICEINFO dev{};
        int32_t error = 0;
        const int32_t handle = login(address, uint16_t(port & 0xFFFF), user, password, &dev, &error, 0, 0);
        if (!handle) {
            const int32_t code = lastError ? int32_t(lastError()) : 0;
            adapterhelp::LogLoginFailure("Merlin: login failed, error", code,
                                         adapterhelp::WordsOf(kWrenErrors, code));
            return 0;
        }
        info->deviceKind = dev.deviceType == WREN_TYPE_IPC ? 2 : dev.deviceType == WREN_TYPE_NVR ? 4 : 1;
        // A count of 255 is not taken as a number: the field keeps what the caller put there. The
        // alarm inputs and outputs below follow the same rule.
        if (dev.chanNum != 255)
            info->channels = dev.chanNum;
        if (dev.alarmInPortNum != 255)
            info->alarmInputs = dev.alarmInPortNum;
        if (dev.alarmOutPortNum != 255)
            info->alarmOutputs = dev.alarmOutPortNum;
        // A recorder that reports IP channels has them added to its own, and its kind set anew.
        // With 8 channels, recorderKind 1 and 4 IP channels, the record ends with channels 12,
        // ipChannels 4 and deviceKind 4; recorderKind 0 would give deviceKind 5.
        uint32_t returned = 0;
        WREN_STATE_IPCHANNELS ip{};
        if (state && state(handle, WREN_STATE_IP_CHANNELS, &ip, sizeof ip, &returned, 1000)
            && (ip.recorderKind == 0 || ip.recorderKind == 1)) {
            info->deviceKind = ip.recorderKind == 1 ? 4 : 5;
            info->ipChannels = ip.ipChannels;
            info->channels += ip.ipChannels;
        }
        // Set after the IP channels were added, so that it carries the full total.
        info->furtherCount = info->channels;
        if (listen)
            listen(handle);
        // Zeroed beforehand, so a byte the device does not fill reads as 0 and the flag stays
        // clear.
        uint8_t ability[156] = {};
        if (state && state(handle, WREN_STATE_ABILITY, ability, sizeof ability, &returned, 1000))
            info->vendorFlag = (ability[145] & 0x02) ? 1 : 0;
        uint8_t security[16] = {};
        if (state && state(handle, WREN_STATE_SECURITY, security, sizeof security, &returned, 1000)) {
            uint32_t w;
            // The first four bytes are copied into an integer, as the byte array has no alignment
            // promise for a direct read; only the lowest bit is kept.
            std::memcpy(&w, security, 4);
            info->loginFlag = uint8_t(w & 1u);
        }
        return handle;
    });
}

bool SDKWrenConnect::Logout(int32_t login)
{
    // The records are cleared whether or not Wrenlib accepted the logout, so afterwards no
    // callback of this login's streams reaches the caller through the table.
    return guard(false, [&] {
        auto stopListen = fn<PFN_WREN_StopListen>(WREN_ORD_STOP_LISTEN);
        auto logout = fn<PFN_WREN_Logout>(WREN_ORD_LOGOUT);
        if (!logout)
            return false;
        if (stopListen)
            stopListen(login);
        const bool ok = logout(login) != 0;
        // Wrenlib ends the login's streams with it: their records go too.
        std::vector<int32_t> handles;
        {
            // The handles are gathered first and taken afterwards: take locks the same mutex,
            // which cannot be locked twice by one thread, and it also changes the map being
            // walked.
            std::lock_guard<std::mutex> lock(m_streamMutex);
            for (auto& kv : m_streams)
                if (kv.second->login == login)
                    handles.push_back(kv.first);
        }
        for (int32_t h : handles)
            if (auto s = take(h, -1))
                if (s->writer)
                    s->writer->Close();
        return ok;
    });
}

// ---- device messages and disconnection ---------------------------------------------------------------

int32_t SDKWrenConnect::MessageHandler(int32_t command, int32_t login, const char* buffer, uint32_t length,
                                       const char*, int32_t, void* user)
{
    // Reduces a device message to one byte of 0 or 1 per channel and passes it on. Wrenlib gets 1
    // back in every case, including messages that are dropped.
    auto* self = static_cast<SDKWrenConnect*>(user);
    const int32_t type = MessageTypeOf(command);
    if (!self || type < 0)
        return 1;
    // The caller gets 32 state bytes, one per channel, whatever the device sent.
    char states[32] = {};
    // The first 8 bytes come before the channel states, so a shorter message leaves the states all
    // 0. The number copied is limited by both the channel count and the bytes that arrived: with
    // 16 channels and a length of 20, 12 states are taken and the others stay 0.
    if (buffer && length >= 8) {
        WREN_ALARM_STATE a{};
        std::memcpy(&a, buffer, std::min<size_t>(length, sizeof a));
        const int32_t n = std::max(0, std::min(a.channels, int32_t(sizeof a.state)));
        const size_t got = std::min<size_t>(size_t(n), length > 8 ? length - 8 : 0);
        for (size_t i = 0; i < std::min<size_t>(got, 32); ++i)
            states[i] = a.state[i] ? 1 : 0;
    }
    // The pair is copied under the lock and called after its release, so the caller may register
    // another callback from inside this one. A callback that was just replaced can therefore still
    // be running.
    DeviceMessageCallback cb;
    void* cbUser;
    {
        std::lock_guard<std::mutex> lock(self->m_callbackMutex);
        cb = self->m_messageCb;
        cbUser = self->m_messageUser;
    }
    if (cb)
        cb(login, type, states, 32, cbUser);
    return 1;
}

void SDKWrenConnect::DisconnectHandler(int32_t login, const char* address, int32_t port, void* user)
{
    auto* self = static_cast<SDKWrenConnect*>(user);
    if (!self)
        return;
    DisconnectCallback cb;
    void* cbUser;
    {
        std::lock_guard<std::mutex> lock(self->m_callbackMutex);
        cb = self->m_disconnectCb;
        cbUser = self->m_disconnectUser;
    }
    if (cb)
        cb(login, address, port, cbUser);
}

// ---- live video ------------------------------------------------------------------------------------------

void SDKWrenConnect::LiveDataHandler(int32_t handle, int32_t type, const uint8_t* buffer, uint32_t size, void* user)
{
    // Bridges Wrenlib's live data to the caller's callback. Data for a handle with no record, or
    // one being stopped, is dropped. The shared pointer keeps the record alive even if the
    // callback stops its own stream.
    auto* self = static_cast<SDKWrenConnect*>(user);
    if (!self)
        return;
    std::shared_ptr<Stream> s = self->enter(handle);
    if (!s)
        return;
    {
        CallbackScope scope(s.get());
        if (s->data)
            s->data(handle, type, reinterpret_cast<const char*>(buffer), int32_t(size), s->user);
    }
    leave(*s);
}

int32_t SDKWrenConnect::StartRealPlay(int32_t login, int32_t channel, int32_t streamType, int32_t,
                                      StreamDataCallback cb, void* user, int32_t* error)
{
    return guard<int32_t>(0, [&]() -> int32_t {
        // Live starts run one at a time, from the vendor's play call until the stream has its data
        // handler.
        std::lock_guard<std::mutex> starting(m_liveStart);
        auto play = fn<PFN_WREN_RealPlay>(WREN_ORD_REAL_PLAY);
        auto setData = fn<PFN_WREN_SetRealDataCallback>(WREN_ORD_REAL_DATA_CALLBACK);
        auto stop = fn<PFN_WREN_StopRealPlay>(WREN_ORD_STOP_REAL_PLAY);
        if (!play || !setData || !stop)
            return 0;
        // A refused start returns 0 without touching error; that is written only when the data
        // handler cannot be set.
        const int32_t handle = play(login, channel, nullptr, VendorStreamKind(streamType), 0);
        if (!handle)
            return 0;
        // The record exists before the data handler is set, so the first
        // key frame finds it.
        auto s = std::make_shared<Stream>();
        s->kind = S_LIVE;
        s->login = login;
        s->data = cb;
        s->user = user;
        insert(handle, s);
        if (!setData(handle, &SDKWrenConnect::LiveDataHandler, this)) {
            // The stream would run on with nobody taking its data: it is stopped.
            take(handle, S_LIVE);
            stop(handle);
            if (error)
                *error = LIVE_ERR_CALLBACK;
            return 0;
        }
        return handle;
    });
}

// The handle is checked against the table before Wrenlib sees it, so a playback's or download's
// handle cannot be stopped this way. The vendor's stream is stopped first and the record taken
// next. The record goes even when Wrenlib reports a failure, so a second call for the handle
// returns false.
bool SDKWrenConnect::StopRealPlay(int32_t stream, int32_t, int32_t)
{
    return guard(false, [&] {
        auto stop = fn<PFN_WREN_StopRealPlay>(WREN_ORD_STOP_REAL_PLAY);
        if (!stop)
            return false;
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            auto it = m_streams.find(stream);
            if (it == m_streams.end() || it->second->kind != S_LIVE)
                return false;  // not a live stream of this adapter
        }
        const bool ok = stop(stream) != 0;
        take(stream, S_LIVE);
        return ok;
    });
}

bool SDKWrenConnect::MakeKeyFrame(int32_t login, int32_t channel, int32_t streamType)
{
    return guard(false, [&] {
        auto key = fn<PFN_WREN_MakeKeyFrame>(WREN_ORD_KEY_FRAME);
        return key && key(login, channel, streamType) != 0;
    });
}

// ---- talk ----------------------------------------------------------------------------------------------------

int32_t SDKWrenConnect::StartTalk(int32_t login, const TalkAudioFormat* format, TalkDataCallback cb, void* user)
{
    // The format is set on the login before talk starts, converted to the vendor's layout. The
    // caller's callback is given directly to Wrenlib, so talk data does not pass through the
    // stream table and the waiting that take does for streams does not apply to it.
    return guard<int32_t>(0, [&]() -> int32_t {
        if (!format)
            return 0;
        auto setFormat = fn<PFN_WREN_SetTalkFormat>(WREN_ORD_SET_TALK_FORMAT);
        auto start = fn<PFN_WREN_StartTalk>(WREN_ORD_START_TALK);
        if (!setFormat || !start)
            return 0;
        const WREN_TALKFORMAT f = merlin::TalkFormatToVendor(*format);
        setFormat(login, 1, &f);
        return start(login, cb, user);
    });
}

bool SDKWrenConnect::StopTalk(int32_t talk, int32_t)
{
    return guard(false, [&] {
        auto stop = fn<PFN_WREN_StopTalk>(WREN_ORD_STOP_TALK);
        return stop && stop(talk) != 0;
    });
}

int32_t SDKWrenConnect::SendTalkData(int32_t talk, const char* data, int32_t length)
{
    return guard<int32_t>(0, [&]() -> int32_t {
        auto send = fn<PFN_WREN_SendTalkData>(WREN_ORD_SEND_TALK);
        if (!send || !data || length <= 0)
            return 0;
        return send(talk, data, length);
    });
}

// ---- PTZ -----------------------------------------------------------------------------------------------------

bool SDKWrenConnect::SendPtzCtrl(int32_t login, int32_t channel, int32_t command, PtzParam* param, void* extra,
                                 int32_t route, uint8_t flag)
{
    // One entry for two jobs: route 1 carries configuration reads and writes, any other route
    // moves the camera. A null param is refused for both, as the read flag and the movement values
    // come from it.
    return guard(false, [&] {
        if (!param)
            return false;
        if (route == 1) {
            // The set-up route: reads and writes of configuration blocks.
            if ((command == 3 || command == 4) && param->readFlag)
                return ReadConfig(login, command, channel, extra, 0, 0, flag != 0);
            if (command >= 11 && command <= 15 && !param->readFlag)
                return WriteConfig(login, command, channel, extra, flag != 0);
            return false;
        }
        auto ptz = fn<PFN_WREN_PtzControl>(WREN_ORD_PTZ);
        if (!ptz)
            return false;
        if (command == PTZ_RUN_CRUISE) {
            // For a cruise, start and stop are told by the dwell value, 76 or 96, and the stop
            // argument is always 0. The value is written into the caller's own param, so a caller
            // that reuses the struct finds its dwell changed.
            param->dwell = param->stop ? 96 : 76;
            return ptz(login, channel, PTZ_RUN_CRUISE, uint8_t(param->route), uint8_t(param->speed),
                       uint8_t(param->dwell), 0) != 0;
        }
        return ptz(login, channel, command, uint8_t(param->route), uint8_t(param->speed), uint8_t(param->dwell),
                   param->stop) != 0;
    });
}

// ---- record search -------------------------------------------------------------------------------------------

int32_t SDKWrenConnect::QueryRecrodFile(const RecordQuery* query, RecordSearchCallback cb, void* user)
{
    // Returns at once with 0 when the search was started; the results come later through cb on the
    // worker thread. -1 means that there was no query or that the previous search has not ended.
    // The query is copied, so the caller's struct may go as soon as this returns.
    return guard<int32_t>(-1, [&]() -> int32_t {
        if (!query)
            return -1;
        std::lock_guard<std::mutex> lock(m_searchMutex);
        // done is set after the callback returns, so a new search requested from inside the result
        // callback is refused.
        if (m_searchJob && !m_searchJob->done)
            return -1;
        auto job = std::make_shared<SearchJob>();
        job->query = *query;
        job->cb = cb;
        job->user = user;
        // The worker runs detached on its share of the job; done marks its end.
        std::thread worker(&SDKWrenConnect::SearchWorker, this, job);
        job->thread = worker.get_id();
        worker.detach();
        m_searchJob = job;
        return 0;
    });
}

namespace {

// Walks Wrenlib's file search until it is exhausted or the entries are full. A count of -1 means
// the search could not be opened, while 0 means it ran and found nothing.
void searchFiles(const SearchCalls& v, const RecordQuery& q, std::vector<RecordFileInfo>& entries, int32_t* count)
{
    const size_t n = entries.size();
    const WREN_TIME start = wrenTime(q.startTime), end = wrenTime(q.endTime);
    const uint8_t pictureByte = uint8_t(q.pictureFlag & 0xFF);
    // A picture flag replaces the query's record type with 9.
    const int32_t type = pictureByte ? 9 : q.recordType;
    const int32_t find = v.findFile ? v.findFile(q.login, q.channel, type, nullptr, &start, &end, 0, 4000) : 0;
    if (!find) {
        *count = -1;
        return;
    }
    size_t filled = 0;
    WREN_RECORDFILE r{};
    while (filled < n && v.findNext && v.findNext(find, &r) > 0) {
        RecordFileInfo& e = entries[filled++];
        e.localFlag = 0;
        e.deviceId = q.deviceId;
        e.channel = uint8_t(r.channel);
        e.sizeKiB = int32_t(r.size);
        e.startTime = int32_t(timeOf(r.startTime));
        e.endTime = int32_t(timeOf(r.endTime));
        e.recordType = uint8_t(r.recordType & 0xFF);
        e.pictureFlag = pictureByte;
        // The whole name field is copied and its last byte then set to 0, so a name that fills the
        // field loses its last character but stays terminated.
        std::memcpy(e.fileName, r.fileName, sizeof r.fileName);
        e.fileName[sizeof r.fileName - 1] = 0;
        // These words identify the recording to the device; vendorRecord sends words 1 to 3 back
        // when the entry is played or downloaded.
        e.vendor[0] = int32_t(r.driveNo);
        e.vendor[1] = int32_t(r.startCluster);
        e.vendor[2] = int32_t(r.word196);
        e.vendor[3] = int32_t(r.word200);
        // Cleared so that a field the next result leaves unset does not carry over from this one.
        r = WREN_RECORDFILE{};
    }
    if (v.findClose)
        v.findClose(find);
    *count = int32_t(filled);
}

// Fetches pictures page by page, moving the start of the searched range forward after each full
// page. A failed request ends the search with what was collected so far, so a failure on the first
// page gives a count of 0, not -1.
void searchPictures(const SearchCalls& v, const RecordQuery& q, std::vector<RecordFileInfo>& entries, int32_t* count)
{
    const size_t n = entries.size();
    WREN_PICTURE cond{};
    cond.picture = 1;
    cond.recordType = uint8_t(q.recordType & 0xFF);
    cond.channel = uint8_t(q.channel & 0xFF);
    cond.start = longTime(q.startTime);
    cond.end = longTime(q.endTime);
    size_t filled = 0;
    for (int page = 0; page < 100000 && filled < n && v.getConfig; ++page) {
        WREN_PICTURE records[merlin::PICTURE_PAGE];
        std::memset(records, 0, sizeof records);
        uint32_t returned = 0;
        if (v.getConfig(q.login, WREN_CFG_PICTURES, -1, records, sizeof records, &returned, 1000, &cond,
                        sizeof cond) <= 0)
            break;
        // The answer's size in bytes gives the number of records. It is capped at the page, so a
        // larger figure cannot lead the loop past the array.
        const size_t m = std::min<size_t>(returned / sizeof(WREN_PICTURE), merlin::PICTURE_PAGE);
        for (size_t i = 0; i < m && filled < n; ++i) {
            RecordFileInfo& e = entries[filled++];
            // The name is parsed first and the fields below are set afterwards, so the query's own
            // device, channel and flag win over anything taken from the name.
            merlin::ParsePictureName(records[i].fileName, sizeof records[i].fileName, &e);
            e.localFlag = 0;
            e.deviceId = q.deviceId;
            e.channel = uint8_t(q.channel & 0xFF);
            e.pictureFlag = uint8_t(q.pictureFlag & 0xFF);
        }
        // A page that is not full is the last one, which saves a further request.
        if (filled >= n || m < merlin::PICTURE_PAGE)
            break;
        // A full page: the next one starts a second after the 16th record's end.
        const int64_t next = timeOfLong(records[merlin::PICTURE_PAGE - 1].end) + 1;
        // If the 16th picture ends at 10:00:05, the next page starts at 10:00:06. Should that not
        // lie after the current start, the search ends here.
        if (next <= timeOfLong(cond.start))
            break;  // a device that does not move on would be asked for ever
        cond.start = longTime(next);
    }
    *count = int32_t(filled);
}

} // namespace

void SDKWrenConnect::SearchWorker(SDKWrenConnect* self, std::shared_ptr<SearchJob> job)
{
    // Runs one search and reports it exactly once, as long as the job has a callback. The vendor
    // calls are looked up first because that is the only use made of the adapter object.
    SearchCalls calls;
    calls.findFile = self->fn<PFN_WREN_FindFile>(WREN_ORD_FIND_FILE);
    calls.findNext = self->fn<PFN_WREN_FindNextFile>(WREN_ORD_FIND_NEXT);
    calls.findClose = self->fn<PFN_WREN_FindClose>(WREN_ORD_FIND_CLOSE);
    calls.getConfig = self->fn<PFN_WREN_GetConfig>(WREN_ORD_GET_CONFIG);
    // From here on the worker uses only its job and the calls.
    const RecordQuery& q = job->query;
    int32_t count = -1;
    std::vector<RecordFileInfo> entries;
    try {
        // The wanted number is brought into 0 to 10000: -5 becomes 0 and 50000 becomes 10000.
        entries.resize(size_t(std::max(0, std::min(q.maxEntries, kMaxSearchEntries))));
        // The picture search needs both low bytes of the flag set. A flag of 0x0101 searches
        // pictures by configuration pages, 0x0001 goes through the file search with type 9, and 0
        // searches recordings.
        const bool pictures = (q.pictureFlag & 0xFF) != 0 && ((q.pictureFlag >> 8) & 0xFF) != 0;
        if (pictures)
            searchPictures(calls, q, entries, &count);
        else
            searchFiles(calls, q, entries, &count);
    } catch (...) {
        // An exception must not leave a thread's function, as that would end the program. A failed
        // allocation is thus reported like a failed search.
        count = -1;
    }
    if (job->cb)
        job->cb(count > 0 ? entries.data() : nullptr, count, job->user);
    // Last step on purpose: the destructor and the next query take it as the sign that the
    // callback is over.
    job->done = true;
}

// ---- playback and download -----------------------------------------------------------------------------------

int32_t SDKWrenConnect::PlayDataHandler(int32_t handle, int32_t type, const uint8_t* buffer, uint32_t size,
                                        void* user)
{
    // Serves playbacks and recording downloads alike: a record with a writer sends its data into
    // the file, one without hands it to the caller. Wrenlib gets 1 back even when the data is
    // dropped for want of a record.
    auto* self = static_cast<SDKWrenConnect*>(user);
    if (!self)
        return 1;
    std::shared_ptr<Stream> s = self->enter(handle);
    if (!s)
        return 1;
    {
        CallbackScope scope(s.get());
        if (s->writer)
            s->writer->InputData(reinterpret_cast<const char*>(buffer), int32_t(std::min<uint32_t>(size, INT32_MAX)));
        else if (s->data)
            s->data(handle, type, reinterpret_cast<const char*>(buffer), int32_t(size), s->user);
    }
    leave(*s);
    return 1;
}

void SDKWrenConnect::PosHandler(int32_t handle, int32_t total, int32_t position, void* user)
{
    // A negative position marks the end of the recording. A playback passes it on as -1, once, and
    // reports no positions after it; a download leaves its progress to the writer and uses only
    // the end.
    auto* self = static_cast<SDKWrenConnect*>(user);
    if (!self)
        return;
    std::shared_ptr<Stream> s = self->enter(handle);
    if (!s)
        return;
    {
        CallbackScope scope(s.get());
        if (s->writer) {
            // A recording download: the blocks tell the progress, the
            // playback's end tells the end.
            if (position < 0)
                s->writer->ReportEnd();
        } else if (s->pos && !s->endReported) {
            if (position < 0) {
                // The exchange lets a single thread win if two end reports arrive together, which
                // the plain test above could not ensure.
                if (!s->endReported.exchange(true))
                    s->pos(handle, total, -1, s->user);
            } else {
                s->pos(handle, total, position, s->user);
            }
        }
    }
    leave(*s);
}

int32_t SDKWrenConnect::startPlayback(int32_t login, const RecordFileInfo* file, int32_t channel, int32_t start,
                                      int32_t end, bool byTime, PlayPosCallback pos, StreamDataCallback data,
                                      void* user, std::shared_ptr<Stream>* made)
{
    // Opens the playback by time or by file and builds its record, but does not put it into the
    // table. That is left to the caller, since a download must first attach its writer. Until then
    // the handlers find no record and drop what arrives. On failure it returns 0 and leaves made
    // untouched.
    int32_t handle = 0;
    if (byTime) {
        auto play = fn<PFN_WREN_PlayBackByTime>(WREN_ORD_PLAY_TIME);
        if (!play)
            return 0;
        const WREN_TIME s = wrenTime(start), e = wrenTime(end);
        handle = play(login, channel, &s, &e, nullptr, &SDKWrenConnect::PosHandler, this,
                      &SDKWrenConnect::PlayDataHandler, this, 0);
    } else {
        auto play = fn<PFN_WREN_PlayBackByRecordFile>(WREN_ORD_PLAY_FILE);
        if (!play || !file)
            return 0;
        const WREN_RECORDFILE r = vendorRecord(*file);
        handle = play(login, &r, nullptr, &SDKWrenConnect::PosHandler, this, &SDKWrenConnect::PlayDataHandler, this);
    }
    if (!handle)
        return 0;
    auto s = std::make_shared<Stream>();
    s->kind = S_PLAYBACK;
    s->login = login;
    s->data = data;
    s->pos = pos;
    s->user = user;
    *made = s;
    return handle;
}

int32_t SDKWrenConnect::PlaybackByRecordFile(int32_t login, int32_t, const RecordFileInfo* file, PlayPosCallback pos,
                                             StreamDataCallback data, void* user)
{
    return guard<int32_t>(0, [&]() -> int32_t {
        std::shared_ptr<Stream> s;
        // The channel and time arguments are 0 because a playback by file takes both from the
        // recording's entry.
        const int32_t handle = startPlayback(login, file, 0, 0, 0, false, pos, data, user, &s);
        if (!handle)
            return 0;
        insert(handle, s);
        // Wrenlib opens a playback paused: it runs once its record is in the table.
        if (auto pause = fn<PFN_WREN_PausePlayback>(WREN_ORD_PAUSE))
            pause(handle, 0);
        return handle;
    });
}

int32_t SDKWrenConnect::PlaybackByTime(int32_t login, int32_t channel, int32_t start, int32_t end,
                                       PlayPosCallback pos, StreamDataCallback data, void* user, int32_t)
{
    return guard<int32_t>(0, [&]() -> int32_t {
        std::shared_ptr<Stream> s;
        const int32_t handle = startPlayback(login, nullptr, channel, start, end, true, pos, data, user, &s);
        if (!handle)
            return 0;
        // The same order as for a file: the record goes in before the playback is released, so its
        // first data is not lost.
        insert(handle, s);
        if (auto pause = fn<PFN_WREN_PausePlayback>(WREN_ORD_PAUSE))
            pause(handle, 0);
        return handle;
    });
}

int32_t SDKWrenConnect::DownLoadByRecordFile(int32_t login, int32_t, const RecordFileInfo* file, const char* path,
                                             PlayPosCallback progress, void* user)
{
    // Takes one of two routes. A picture is downloaded by Wrenlib and its handle never enters the
    // table; a recording is played back into a DownloadWriter under a record of kind S_DOWNLOAD.
    // StopDownLoad tells the two apart by looking for that record.
    return guard<int32_t>(0, [&]() -> int32_t {
        if (!file || !path || !*path)
            return 0;
        if (file->pictureFlag) {
            // Pictures: Wrenlib writes the file and reports the progress itself.
            auto download = fn<PFN_WREN_DownloadByRecordFile>(WREN_ORD_DOWNLOAD_FILE);
            if (!download)
                return 0;
            const WREN_RECORDFILE r = vendorRecord(*file);
            return download(login, &r, path, progress, user);
        }
        std::shared_ptr<Stream> s;
        const int32_t handle = startPlayback(login, file, 0, 0, 0, false, nullptr, nullptr, nullptr, &s);
        if (!handle)
            return 0;
        qDebug("Create handle OK-----------%p--%d", static_cast<void*>(s.get()), handle);
        // The record is still private to this thread, so it can be turned into a download without
        // a lock. All of it has to be complete before insert makes it visible to the handlers.
        s->kind = S_DOWNLOAD;
        s->pos = progress;
        s->user = user;
        s->writer.reset(new DownloadWriter(handle, nullptr, progress, user));
        s->writer->SetBlocksAsReceived(true);
        // The entry's size is in KiB and the total in bytes, so the product is formed in 64 bits
        // and capped. 2097151 KiB gives 2147482624 and still fits; 2097152 KiB would be 2^31 and
        // becomes 2147483647. A negative size counts as 0.
        s->writer->SetTotal(int32_t(std::min<int64_t>(int64_t(std::max(0, file->sizeKiB)) * 1024, INT32_MAX)));
        // A file that cannot be made breaks the download off at its first
        // data, as a write that fails later does: the caller hears of it as
        // a failed download, not as a start to try again and again.
        const int32_t opened = s->writer->Open(path);
        if (opened != 0)
            qDebug("Merlin: the download file cannot be written (%d)", opened);
        // Must come before the speed change, because PlaybackControl looks the handle up in the
        // table and refuses one it does not find.
        insert(handle, s);
        // Three levels faster: the recording comes in well under its length.
        PlaybackControl(handle, 1, 3, 0, 0);
        if (auto pause = fn<PFN_WREN_PausePlayback>(WREN_ORD_PAUSE))
            pause(handle, 0);
        return handle;
    });
}

bool SDKWrenConnect::PlaybackControl(int32_t handle, int32_t kind, int32_t value, int32_t, int32_t)
{
    // Turns the request into a target level and steps Wrenlib towards it with its faster and
    // slower calls. Live streams and unknown handles are refused.
    return guard(false, [&] {
        int32_t target = 0;
        if (!playbackspeed::TargetLevel(kind, value, &target))
            return false;
        auto faster = fn<PFN_WREN_PlayFast>(WREN_ORD_PLAY_FAST);
        auto slower = fn<PFN_WREN_PlayFast>(WREN_ORD_PLAY_SLOW);
        if (!faster || !slower)
            return false;
        std::shared_ptr<Stream> s;
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            auto it = m_streams.find(handle);
            if (it == m_streams.end() || it->second->kind == S_LIVE)
                return false;  // no playback of this adapter
            s = it->second;
        }
        // A target speed, not a number of steps: from the level the playback
        // plays at (a recording download starts three levels up).
        std::lock_guard<std::mutex> lock(s->speedMu);
        return playbackspeed::StepToward(&s->level, target,
                                         [&](bool up) { return (up ? faster : slower)(handle) != 0; });
    });
}

bool SDKWrenConnect::PausePlayback(int32_t handle, int32_t, int32_t, bool pause)
{
    return guard(false, [&] {
        auto p = fn<PFN_WREN_PausePlayback>(WREN_ORD_PAUSE);
        return p && p(handle, pause ? 1 : 0) != 0;
    });
}

// Accepts only playbacks. A recording download is refused although Wrenlib plays it too, since its
// writer has to be closed, which StopDownLoad does.
bool SDKWrenConnect::StopPlayback(int32_t handle, int32_t, int32_t)
{
    return guard(false, [&] {
        auto stop = fn<PFN_WREN_StopPlayback>(WREN_ORD_STOP_PLAYBACK);
        if (!stop)
            return false;
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            auto it = m_streams.find(handle);
            if (it == m_streams.end() || it->second->kind != S_PLAYBACK)
                return false;  // not a playback of this adapter
        }
        const bool ok = stop(handle) != 0;
        take(handle, S_PLAYBACK);
        return ok;
    });
}

bool SDKWrenConnect::StopDownLoad(int32_t handle, int32_t, int32_t)
{
    // A handle in the table must be a download of a recording; one that is not there is taken for
    // a picture download and passed to Wrenlib.
    return guard(false, [&] {
        bool recording = false;
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            auto it = m_streams.find(handle);
            if (it != m_streams.end()) {
                if (it->second->kind != S_DOWNLOAD)
                    return false;  // a live stream or playback is no download
                recording = true;
            }
        }
        if (!recording) {
            // A picture: Wrenlib's own download.
            auto stop = fn<PFN_WREN_StopDownload>(WREN_ORD_STOP_DOWNLOAD);
            return stop && stop(handle) != 0;
        }
        // A recording is a playback of Wrenlib's: that is what stops.
        auto stop = fn<PFN_WREN_StopPlayback>(WREN_ORD_STOP_PLAYBACK);
        const bool ok = stop && stop(handle) != 0;
        // Closing the writer follows the vendor's stop and the wait inside take, so no data is
        // still on its way into the file. If another thread has taken the record meanwhile, that
        // thread closes it.
        if (auto s = take(handle, S_DOWNLOAD))
            s->writer->Close();
        return ok;
    });
}

bool SDKWrenConnect::SeekPlayBack(int32_t handle, int32_t byTime, int32_t byFile, int32_t, int32_t)
{
    return guard(false, [&] {
        auto seek = fn<PFN_WREN_SeekPlayback>(WREN_ORD_SEEK);
        return seek && seek(handle, byTime, byFile) != 0;
    });
}

// ---- LAN search and clock ---------------------------------------------------------------------------------------

bool SDKWrenConnect::SearchDevice(SearchResultRecord* out, int32_t* count, int32_t)
{
    // Runs one search of the local network and rewrites the results into the caller's array, which
    // must have room for 100 records. When nothing is found the result is false, and both out and
    // count stay as they were.
    return guard(false, [&] {
        if (!out || !count || !m_searchDevices)
            return false;
        std::vector<char> buffer(100 * sizeof(WREN_DISCOVERY), 0);
        int32_t returned = 0;
        if (!m_searchDevices(buffer.data(), int32_t(buffer.size()), &returned, 3000) || returned < 1)
            return false;
        // Wrenlib reports the bytes written, not the devices, so the figure is divided by the
        // record size and capped at what the buffer holds.
        const int32_t n = std::min<int32_t>(returned / int32_t(sizeof(WREN_DISCOVERY)), 100);
        *count = n;
        for (int32_t i = 0; i < n; ++i) {
            WREN_DISCOVERY d;
            std::memcpy(&d, buffer.data() + size_t(i) * sizeof d, sizeof d);
            SearchResultRecord& r = out[i];
            // The address may fill its field without a terminator, hence the bounded length. It
            // also serves as the device's name.
            const std::string address(d.address, strnlen(d.address, sizeof d.address));
            std::memset(r.name, 0, sizeof r.name);
            std::memset(r.address, 0, sizeof r.address);
            std::memset(r.user, 0, sizeof r.user);
            std::memset(r.password, 0, sizeof r.password);
            std::memset(r.mac, 0, sizeof r.mac);
            std::memcpy(r.name, address.data(), address.size());
            std::memcpy(r.address, address.data(), address.size());
            std::memcpy(r.mac, d.mac, strnlen(d.mac, sizeof d.mac - 1));
            std::memcpy(r.user, "admin", 5);
            r.port = d.port;
            r.deviceKind = DiscoveryKind(d.deviceType);
            r.adapterType = m_adapterType;
        }
        return true;
    });
}

bool SDKWrenConnect::SynDeviceTime(int32_t login)
{
    return guard(false, [&] {
        auto set = fn<PFN_WREN_SetConfig>(WREN_ORD_SET_CONFIG);
        if (!set)
            return false;
        // Sends this machine's current time to the device as its clock setting.
        const WREN_TIME t = wrenTime(int64_t(time(nullptr)));
        return set(login, WREN_CFG_CLOCK, 0, &t, sizeof t, -1) != 0;
    });
}
