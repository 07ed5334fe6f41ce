// PeregrineNet on the simulator protocol: one simlink session per login.
//
// Locks: the library lock (L.mu) guards the tables of sessions and handles;
// each session's cbMu (recursive) guards its handles and is held while a
// stream callback runs, so a stop that returns has no callback left running.
// Order: cbMu before L.mu.

#include "adapters/common/WholeFile.h"
#include "standins/PeregrineNet/PeregrineNetApi.h"

#include "standins/simlink/ClientCore.h"
#include "standins/simlink/EventThread.h"
#include "standins/simlink/Lookup.h"
#include "standins/simlink/SessionTable.h"
#include "standins/simlink/SimLink.h"
#include "standins/simlink/SimProtocol.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// extern "C" keeps the names unmangled and the default visibility exports them even from a build
// that hides its symbols, so a program can look them up by name.
#define PGN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;

// One per thread, so PGN_GetLastError answers for the calls of its own thread and a failure on
// another thread does not overwrite it.
thread_local uint32_t t_lastError = PGN_NOERROR;

struct Session;
// The session whose reader thread this is, while its callbacks run.
using ReaderScope = simlink::ReaderScope<Session>;

// For functions that return a handle or a position, where callers tell failure by the negative
// value. Functions with a yes/no answer use falseWith, whose 0 could not be told from a position
// here.
int32_t failWith(uint32_t error)
{
    t_lastError = error;
    return -1;
}

int32_t falseWith(uint32_t error)
{
    t_lastError = error;
    return 0;
}

int32_t ok()
{
    t_lastError = PGN_NOERROR;
    return 1;
}

// Typed reads of a peer's JSON: a member of the wrong type is an error.
bool readInt(const Json::Value& v, const char* key, int64_t* out)
{
    // isObject comes first because JsonCpp's isMember throws on a value that is neither an object
    // nor null.
    if (!v.isObject() || !v.isMember(key))
        return false;
    const Json::Value& m = v[key];
    // A whole real such as 3.0 counts as integral too. A value above INT64_MAX is clamped to it
    // below, and out stays unset when the answer is false.
    if (!m.isIntegral())
        return false;
    *out = m.isInt64() ? m.asInt64() : int64_t(m.asUInt64() > uint64_t(INT64_MAX) ? INT64_MAX : m.asUInt64());
    return true;
}

int64_t intOr(const Json::Value& v, const char* key, int64_t def)
{
    int64_t x;
    return readInt(v, key, &x) ? x : def;
}

std::string textOr(const Json::Value& v, const char* key, const std::string& def = std::string())
{
    if (!v.isObject() || !v.isMember(key) || !v[key].isString())
        return def;
    return v[key].asString();
}

bool boolOr(const Json::Value& v, const char* key, bool def)
{
    if (!v.isObject() || !v.isMember(key) || !v[key].isBool())
        return def;
    return v[key].asBool();
}

// Callers check validTime first; the parts come straight from the program that uses the library.
int64_t toTime(const PGN_TIME& t)
{
    return simlink::localSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

bool validTime(const PGN_TIME& t)
{
    return simlink::validLocalTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

PGN_TIME fromTime(int64_t v)
{
    const std::tm tm = simlink::localParts(v);
    // std::tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes
    // January 2024.
    return PGN_TIME{uint32_t(tm.tm_year + 1900), uint32_t(tm.tm_mon + 1), uint32_t(tm.tm_mday),
                    uint32_t(tm.tm_hour), uint32_t(tm.tm_min), uint32_t(tm.tm_sec)};
}

// A kind not listed here gives -1, which onEvent drops, so a new kind needs its line here before
// it can reach the message callback.
int alarmTypeOf(const std::string& kind)
{
    if (kind == "input") return PGN_ALARM_INPUT;
    if (kind == "motion") return PGN_ALARM_MOTION;
    if (kind == "videoLoss") return PGN_ALARM_VIDEO_LOST;
    if (kind == "tampering") return PGN_ALARM_TAMPERING;
    if (kind == "diskFull") return PGN_ALARM_DISK_FULL;
    if (kind == "diskError") return PGN_ALARM_DISK_ERROR;
    return -1;
}

enum Kind { K_LIVE, K_PLAYBACK, K_DOWNLOAD, K_TALK };

// Handles are passed by value: openPlay fills a copy, addHandle enters it in the session and
// takeHandle gives it back to the stopping call. The file is a shared_ptr so that these copies
// refer to the same open file.
struct Handle {
    Kind kind = K_LIVE;
    // The device's id for the stream, playback or talk. A reconnection gives a live stream a new
    // one, while the handle number the caller holds stays the same.
    uint32_t devId = 0;
    bool onDevice = false;          // devId is valid on the current link
    // live
    int32_t devChannel = 0;         // the device's numbering
    int32_t simChannel = 0;         // the simulator's index
    bool sub = false;
    PGN_RealDataCallBack liveCb = nullptr;
    void* liveUser = nullptr;
    // playback and download
    PGN_PlayDataCallBack playCb = nullptr;
    void* playUser = nullptr;
    bool byTime = false;
    int64_t start = 0, end = 0;     // by time: the span
    int64_t total = 0;              // KiB (file) or seconds (time)
    int64_t pos = 0;
    int32_t speedLevel = 0;         // -4..4
    // Set by play.end and, for a playback, by a lost connection. From then on percentOf answers
    // 100, playControl refuses commands to the device and stopPlay sends it no close.
    bool ended = false;
    // Stays set once a write or the closing of the file failed, or the connection was lost before
    // the end; downloadPos then answers PGN_DOWNLOAD_FAILED.
    bool failed = false;
    // A download's file: every block of the device's stream is one frame,
    // written whole or not at all, so a file cut short ends on a whole frame.
    std::shared_ptr<WholeFile> file;
    // talk
    PGN_VoiceDataCallBack talkCb = nullptr;
    void* talkUser = nullptr;
};

struct Session {
    int32_t login = -1;
    // Kept for the whole session because reconnectLoop logs in again with them.
    std::string address, user, password;
    uint16_t port = 0;
    simlink::Link link;
    std::mutex connectMu;           // held while the link is (re)opened or closed for good
    // Tells reconnectLoop, which may have picked this session before the logout, not to open its
    // link again.
    bool loggedOut = false;         // under connectMu
    // Set by onClosed and cleared by connectSession once a link is open. Atomic, since request and
    // reconnectLoop read it without the session's locks.
    std::atomic<bool> lost{false};
    // The earliest time of the next reconnection. Guarded by L.mu, not by the session's own locks.
    Clock::time_point nextTry;
    // What the login answered.
    int analog = 0, ip = 0, startChan = 1, startDChan = 33;
    int alarmHandle = -1;           // the open alarm channel, -1 none
    // Recursive because a stream callback runs under it and may call back into the library, which
    // takes it again on the same thread.
    std::recursive_mutex cbMu;
    std::map<int32_t, Handle> handles;
    // From the device's id to the handle number. Emptied when the connection is lost, since the
    // ids end with the link; reconnectLoop enters the live streams again under their new ids.
    std::map<uint32_t, int32_t> byDevId;
    std::map<int, std::vector<uint8_t>> alarmStates;  // alarm type -> 64 channel states

    // Device channel number -> simulator index; -1 when the device has no such channel.
    int simChannelOf(int ch) const
    {
        // With startChan 1, analog 16, startDChan 33 and ip 4, channel 16 gives 15 and channel 34
        // gives 16 + 1 = 17, while 17 to 32 give -1. The analog range is tested first and wins
        // where the two overlap.
        if (ch >= startChan && ch < startChan + analog)
            return ch - startChan;
        if (ch >= startDChan && ch < startDChan + ip)
            return analog + (ch - startDChan);
        return -1;
    }
    // The way back from simChannelOf: in a layout of 16 analog channels from 1 and 4 IP channels
    // from 33, index 17 gives 33 + (17 - 16) = 34.
    int devChannelOf(int sim) const
    {
        if (sim >= 0 && sim < analog)
            return startChan + sim;
        if (sim >= analog && sim < analog + ip)
            return startDChan + (sim - analog);
        return -1;
    }
};

// A search that is already answered: findFile stores the whole list and findNext hands it out one
// file a call. It asks the device nothing more, so it outlives a logout and stays until findClose
// or cleanup.
struct FindJob {
    int32_t login = -1;
    std::vector<PGN_FINDDATA_V30> files;
    size_t next = 0;
    // How many calls of findNext still answer PGN_ISFINDING before the first file; the device's
    // answer sets it.
    int busyPolls = 0;
};

struct Library {
    std::mutex mu;
    bool initialised = false;
    uint32_t connectWaitMs = 3000;
    uint32_t reconnectMs = 30000;
    bool reconnect = true;
    PGN_MSGCallBack msgCb = nullptr;
    void* msgUser = nullptr;
    std::map<int32_t, std::shared_ptr<Session>> sessions;
    // Leads from a bare handle number to its session, as the stop and control calls are given no
    // login. Alarm handles are in alarmOwner and search handles in finds, so sessionOfHandle does
    // not find those.
    std::map<int32_t, int32_t> owner;        // live/playback/download/talk handle -> login
    std::map<int32_t, int32_t> alarmOwner;   // alarm handle -> login
    std::map<int32_t, std::shared_ptr<FindJob>> finds;
    simlink::HandleNumbers numbers{0};
    std::shared_ptr<simlink::EventThread> events; // shared: a poster keeps it while posting
    std::thread reconnector;
    std::condition_variable reconnectCv;
    bool stopReconnector = false;

    int32_t newHandle() { return numbers.next(); }
};

Library& lib()
{
    // Not destroyed at exit: destroying it while the reconnector is still joinable would end the
    // process through std::terminate.
    static Library* l = new Library;  // lives for the process, as the library does
    return *l;
}

std::shared_ptr<simlink::EventThread> eventThread()
{
    std::lock_guard<std::mutex> l(lib().mu);
    // Null before init and after cleanup, so callers have to test it.
    return lib().events;
}

std::shared_ptr<Session> sessionOf(int32_t login)
{
    Library& L = lib();
    return simlink::findLocked(L.mu, L.sessions, login);
}

std::shared_ptr<Session> sessionOfHandle(int32_t handle)
{
    Library& L = lib();
    return simlink::findOwnerLocked(L.mu, L.owner, L.sessions, handle);
}

// Dropping the file makes a second call do nothing. That matters because downloadPos closes a
// finished download and stopPlay or logoutSession comes to the same handle later.
void closeFile(Handle& h)
{
    if (h.file) {
        // A close that fails makes the download a failed one, even when the writes before it went
        // well.
        if (h.file->Close() != WholeFile::OK)
            h.failed = true;
        // A download broken off before a whole frame leaves no empty file.
        if (h.failed && h.file->WholeBytes() == 0)
            WholeFile::RemovePlainFile(h.file->Path().c_str());
        h.file.reset();
    }
}

// Updates the channel's state under cbMu and posts the message, so the caller's message callback
// runs on the event thread and cannot hold up the reader thread. A message carries the state of
// its type for the whole device: after motion on channel 2 and then on channel 5, the second
// message has both set.
void postAlarm(Session* s, int channel, int type, bool on)
{
    std::vector<uint8_t> states;
    int32_t login;
    PGN_ALARMER who{};
    {
        std::lock_guard<std::recursive_mutex> l(s->cbMu);
        // Without an open alarm channel the event is dropped and its state is not remembered
        // either.
        if (s->alarmHandle < 0)
            return;
        std::vector<uint8_t>& st = s->alarmStates[type];
        st.resize(64, 0);
        if (channel >= 0 && channel < 64)
            st[size_t(channel)] = on ? 1 : 0;
        states = st;
        login = s->login;
        std::snprintf(who.deviceIp, sizeof who.deviceIp, "%s", s->address.c_str());
        who.userId = login;
        who.linkPort = s->port;
    }
    // Devices of more than 16 channels report in the byte form.
    const bool wide = s->analog + s->ip > 16 || channel >= 16;
    std::vector<char> buffer;
    int32_t command;
    if (wide) {
        PGN_ALARMINFO_V30 a{};
        a.alarmType = type;
        for (int i = 0; i < 64; ++i)
            a.channel[i] = states[size_t(i)];
        // Copied into bytes because the local struct is gone by the time the event thread runs the
        // lambda.
        buffer.assign(reinterpret_cast<const char*>(&a), reinterpret_cast<const char*>(&a) + sizeof a);
        command = PGN_COMM_ALARM_V30;
    } else {
        PGN_ALARMINFO a{};
        a.alarmType = type;
        // The short form holds 16 states, so it is used when both the device's channel count and
        // this alarm's channel fit: 16 analog and 4 IP channels make 20 and take the wide form.
        for (int i = 0; i < 16; ++i)
            a.channel[i] = states[size_t(i)];
        buffer.assign(reinterpret_cast<const char*>(&a), reinterpret_cast<const char*>(&a) + sizeof a);
        command = PGN_COMM_ALARM;
    }
    const std::shared_ptr<simlink::EventThread> events = eventThread();
    if (!events)
        return; // the library was cleaned up meanwhile
    // The lambda carries the login number and not the session pointer, which may be gone when the
    // event runs. The login is looked up again at that time because a logout may have come in
    // between.
    events->post([command, who, buffer, login] {
        Library& L = lib();
        simlink::callRegistered(L.mu, L.msgCb, L.msgUser, [&] { return L.sessions.count(login) > 0; },
                                [&](PGN_MSGCallBack cb, void* user) {
                                    // who and buffer belong to the posted lambda, so a callback
                                    // that wants to keep the data has to copy it before it
                                    // returns.
                                    cb(command, &who, buffer.data(), uint32_t(buffer.size()), user);
                                });
    });
}

void onMedia(Session* s, const simlink::MediaView& m)
{
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    // A block can arrive before addHandle has entered its handle, or just after a stop took the
    // handle out. It then belongs to no handle and is dropped.
    const auto found = simlink::streamHandle(*s, m.stream);
    if (!found.second)
        return;
    Handle& h = *found.second;
    const int32_t handle = found.first;
    switch (h.kind) {
    case K_LIVE:
        if (h.liveCb)
            h.liveCb(handle, m.dataType == simlink::DATA_AUDIO ? PGN_AUDIOSTREAMDATA : PGN_STREAMDATA, m.data,
                     uint32_t(m.length), h.liveUser);
        break;
    case K_PLAYBACK:
        if (h.playCb)
            h.playCb(handle, m.dataType == simlink::DATA_AUDIO ? PGN_AUDIOSTREAMDATA : PGN_STREAMDATA, m.data,
                     uint32_t(m.length), h.playUser);
        break;
    case K_DOWNLOAD:
        // After the first failed write nothing more is written, as a later frame would follow a
        // gap.
        if (h.file && !h.failed && h.file->Write(m.data, m.length) != WholeFile::OK)
            h.failed = true;
        break;
    case K_TALK:
        if (h.talkCb)
            h.talkCb(handle, reinterpret_cast<const char*>(m.data), int32_t(m.length), 0, h.talkUser);
        break;
    }
}

// Alarm events go on to postAlarm. play.pos and play.end store the progress in the handle, where
// playControl and downloadPos read it when the caller asks; no callback tells the caller of it.
void onEvent(Session* s, const Json::Value& ev)
{
    const std::string op = textOr(ev, "op");
    if (op == "alarm") {
        const int type = alarmTypeOf(textOr(ev, "kind"));
        const int64_t channel = intOr(ev, "channel", -1);
        // The range is checked while the number still has 64 bits, before the cast to int. An
        // event without a channel has -1 and is dropped here.
        if (type >= 0 && channel >= 0 && channel < 64)
            postAlarm(s, int(channel), type, boolOr(ev, "on", false));
        return;
    }
    if (op != "play.pos" && op != "play.end")
        return;
    int64_t id;
    if (!readInt(ev, "id", &id))
        return;
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    Handle* const found = simlink::streamHandle(*s, uint32_t(id)).second;
    if (!found)
        return;
    Handle& h = *found;
    int64_t total, pos;
    // A missing, zero or negative total keeps the one known before, so an event cannot take away
    // the number that percentOf divides by.
    if (readInt(ev, "total", &total) && total > 0)
        h.total = total;
    if (readInt(ev, "pos", &pos) && pos >= 0)
        h.pos = pos;
    if (op == "play.end") {
        h.ended = true;
        // Brings the position to the total, whatever the last play.pos said.
        h.pos = h.total;
    }
}

void onClosed(Session* s)
{
    // exchange leaves the work to the first call after a loss; later calls return until
    // connectSession has cleared the flag.
    if (s->lost.exchange(true))
        return;
    // Playbacks and downloads end with the connection; live streams come
    // back with the reconnection.
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    for (auto& kv : s->handles) {
        Handle& h = kv.second;
        h.onDevice = false;
        // A download whose play.end has arrived stays good, since its data came before the
        // connection was lost.
        if (h.kind == K_DOWNLOAD && !h.ended)
            h.failed = true;
        if (h.kind == K_PLAYBACK)
            h.ended = true;
    }
    s->byDevId.clear();
    std::lock_guard<std::mutex> lock(lib().mu);
    // The first attempt comes a whole interval after the loss: with reconnectMs at 30000, half a
    // minute later.
    s->nextTry = Clock::now() + std::chrono::milliseconds(lib().reconnectMs);
}

// The way to the device for a session that is logged in; answers 0 or the link's or device's code.
// Having waited for an answer, it also translates a failure into t_lastError. A lost session and a
// call from the reader thread skip that translation.
int request(Session& s, const Json::Value& req, Json::Value* rep, int timeoutMs = 5000)
{
    if (s.lost)
        return simlink::LINK_CLOSED;
    // Called from inside one of the session's own callbacks, this is the thread that would have to
    // read the answer, so waiting here could not end well before the timeout.
    if (ReaderScope::isReaderOf(&s))
        return simlink::postFromReader(s.link, req, rep);
    const int code = s.link.request(req, rep, timeoutMs);
    if (code == simlink::LINK_TIMEOUT)
        t_lastError = PGN_NETWORK_RECV_TIMEOUT;
    else if (code == simlink::LINK_CLOSED)
        t_lastError = PGN_NETWORK_SEND_ERROR;
    else if (code == -11200)
        t_lastError = PGN_CHANNEL_ERROR;
    else if (code == -6)
        t_lastError = PGN_FILE_NOT_FOUND;
    else if (code != 0)
        t_lastError = PGN_PARAMETER_ERROR;
    return code;
}

// Connects and logs in; fills the session from the device's answer.
bool connectSession(Session& s, Session* raw, PGN_DEVICEINFO_V30* info, uint32_t* error, bool first = true)
{
    simlink::Link::Callbacks cb;
    // The callbacks hold the plain pointer because a shared one, kept by the session's own link,
    // would be a cycle that keeps the session from being freed. ReaderScope marks the thread while
    // they run, which is how request and logoutSession recognise a call from inside a callback.
    cb.onMedia = [raw](const simlink::MediaView& m) { ReaderScope r(raw); onMedia(raw, m); };
    cb.onEvent = [raw](const Json::Value& ev) { ReaderScope r(raw); onEvent(raw, ev); };
    cb.onClosed = [raw](const std::string&) { ReaderScope r(raw); onClosed(raw); };
    uint32_t wait;
    {
        std::lock_guard<std::mutex> l(lib().mu);
        wait = lib().connectWaitMs;
    }
    // A wait of 0, or of 60000 ms and more, is replaced by 3000; 59999 is the longest one used.
    const int timeout = int(wait > 0 && wait < 60000 ? wait : 3000);
    if (!s.link.open(s.address, s.port, timeout, cb, 1000, 6000, nullptr)) {
        *error = PGN_NETWORK_FAIL_CONNECT;
        return false;
    }
    // Cleared before the login is sent. Cleared after it, a connection that broke in the meantime
    // would look alive and reconnectLoop would pass it over.
    s.lost = false;
    Json::Value req, rep;
    req["op"] = "login";
    req["user"] = s.user;
    req["password"] = s.password;
    // Asked on the link itself and not through request, because the outcome goes out through
    // error: on the reconnector's thread there is no caller to read a last error. The answer gets
    // at least 5000 ms, even with a shorter connect wait.
    const int code = s.link.request(req, &rep, std::max(timeout, 5000));
    if (code != 0) {
        s.link.close();
        *error = code == -3 ? PGN_PASSWORD_ERROR
            : code == simlink::LINK_TIMEOUT ? PGN_NETWORK_RECV_TIMEOUT : PGN_NETWORK_FAIL_CONNECT;
        return false;
    }
    const Json::Value& d = rep["device"];
    // The peregrine part may be absent: pg is then null and intOr gives the defaults. Present but
    // not an object, it makes the login fail.
    if (!d.isObject() || (d.isMember("peregrine") && !d["peregrine"].isObject())) {
        s.link.close();
        *error = PGN_NETWORK_FAIL_CONNECT;
        return false;
    }
    const Json::Value& pg = d["peregrine"];
    if (first) {
        // The channel layout of the first login stays: handles made since use it.
        s.analog = int(std::max<int64_t>(0, std::min<int64_t>(255, intOr(d, "channels", 0))));
        // Held to 0..255 because the device info reports these numbers in uint8_t fields; 300
        // channels count as 255 and do not wrap to 44.
        s.ip = int(std::max<int64_t>(0, std::min<int64_t>(255, intOr(d, "ipChannels", 0))));
        s.startChan = int(std::max<int64_t>(0, std::min<int64_t>(255, intOr(pg, "startChannel", 1))));
        s.startDChan = int(std::max<int64_t>(0, std::min<int64_t>(255, intOr(pg, "startIpChannel", 33))));
    }
    // Null on a reconnection, where no caller waits for the device's description.
    if (info) {
        std::memset(info, 0, sizeof *info);
        std::snprintf(info->serialNumber, sizeof info->serialNumber, "%s", textOr(d, "serial").c_str());
        auto byte = [](int64_t v) { return uint8_t(std::max<int64_t>(0, std::min<int64_t>(255, v))); };
        info->alarmInPortNum = byte(intOr(d, "alarmInputs", 0));
        info->alarmOutPortNum = byte(intOr(d, "alarmOutputs", 0));
        info->diskNum = 1;
        const int64_t type = intOr(pg, "devType", 0);
        info->devType = uint16_t(std::max<int64_t>(0, std::min<int64_t>(65535, type)));
        // The low byte of devType, so types above 255 lose their upper part here: 300 gives 44.
        info->dvrType = uint8_t(info->devType & 0xFF);
        info->chanNum = uint8_t(s.analog);
        info->startChan = uint8_t(s.startChan);
        info->audioChanNum = byte(intOr(pg, "audioChannels", 1));
        info->ipChanNum = uint8_t(s.ip);
        info->startDChan = uint8_t(s.startDChan);
    }
    return true;
}

// Opens a stream on the device for a handle; fills devId. Session link must be up.
int openLive(Session& s, Handle& h)
{
    // Serves realPlay for a new handle and reconnectLoop for an old one. It changes the handle
    // alone; the entry in byDevId comes afterwards, when the handle is entered or, on a
    // reconnection, from reconnectLoop itself.
    Json::Value req, rep;
    req["op"] = "live.open";
    req["channel"] = h.simChannel;
    req["sub"] = h.sub;
    const int code = request(s, req, &rep);
    if (code != 0)
        return code;
    int64_t id;
    // Without an id no data could be matched to the handle, so such an answer counts as a failure.
    if (!readInt(rep, "stream", &id)) {
        t_lastError = PGN_NETWORK_RECV_TIMEOUT;
        return -1;
    }
    h.devId = uint32_t(id);
    h.onDevice = true;
    return 0;
}

// Logs lost sessions in again and brings their live streams back.
void reconnectLoop()
{
    Library& L = lib();
    for (;;) {
        // The due sessions are collected under L.mu and connected after it is released: a
        // connection can take seconds, and calls that need the library lock would wait as long.
        std::vector<std::shared_ptr<Session>> due;
        {
            std::unique_lock<std::mutex> l(L.mu);
            // Looks for lost sessions every 100 ms, and returns at once when cleanup sets
            // stopReconnector.
            L.reconnectCv.wait_for(l, std::chrono::milliseconds(100), [&] { return L.stopReconnector; });
            if (L.stopReconnector)
                return;
            if (!L.reconnect)
                continue;
            const auto now = Clock::now();
            for (auto& kv : L.sessions)
                if (kv.second->lost && now >= kv.second->nextTry)
                    due.push_back(kv.second);
        }
        for (auto& s : due) {
            // Keeps logoutSession from closing the link while it is being opened here. A logout
            // that came first, after the session was collected, shows in loggedOut.
            std::lock_guard<std::mutex> connecting(s->connectMu);
            if (s->loggedOut)
                continue;
            s->link.close();
            uint32_t error = 0;
            bool connected = false;
            try {
                connected = connectSession(*s, s.get(), nullptr, &error, false);
            } catch (...) {
                // An exception that left this thread would end the process, so it is treated as a
                // failed attempt and the session gets a new time to try.
                s->link.close();
            }
            if (!connected) {
                std::lock_guard<std::mutex> l(L.mu);
                s->nextTry = Clock::now() + std::chrono::milliseconds(L.reconnectMs);
                continue;
            }
            std::lock_guard<std::recursive_mutex> l(s->cbMu);
            for (auto& kv : s->handles) {
                // Playbacks and downloads were ended by onClosed, and a talk has to be started
                // anew by the caller.
                if (kv.second.kind != K_LIVE)
                    continue;
                // The handle keeps its number and callback, so for the caller the data simply goes
                // on. A stream the device refuses keeps its handle with onDevice false, and
                // stopping it later sends nothing.
                if (openLive(*s, kv.second) == 0)
                    s->byDevId[kv.second.devId] = kv.first;
            }
        }
    }
}

// ---- exports ---------------------------------------------------------------------------------

int32_t init()
{
    // Makes what is missing, so a second init without a cleanup in between starts no second pair
    // of threads.
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    if (!L.events)
        L.events.reset(new simlink::EventThread("PeregrineNet callback"));
    if (!L.reconnector.joinable()) {
        L.stopReconnector = false;
        L.reconnector = std::thread(reconnectLoop);
    }
    L.initialised = true;
    return ok();
}

int32_t logoutSession(const std::shared_ptr<Session>& s);

// The order matters: the reconnector ends first, so it brings no session back while they are
// logged out; the event thread ends last, because logoutSession may still post the closing of a
// link to it.
int32_t cleanup()
{
    Library& L = lib();
    std::vector<std::shared_ptr<Session>> all;
    std::thread reconnector;
    {
        std::lock_guard<std::mutex> l(L.mu);
        // A second cleanup without an init in between stops here with PGN_NOINIT.
        if (!L.initialised)
            return falseWith(PGN_NOINIT);
        for (auto& kv : L.sessions)
            all.push_back(kv.second);
        L.stopReconnector = true;
        L.reconnectCv.notify_all();
        // Moved out to be joined without L.mu: reconnectLoop needs that lock to see the stop flag,
        // so a join under it would wait forever. The emptied member also lets a later init start a
        // new thread.
        reconnector = std::move(L.reconnector);
    }
    if (reconnector.joinable())
        reconnector.join();
    for (auto& s : all)
        logoutSession(s);
    std::shared_ptr<simlink::EventThread> events;
    {
        std::lock_guard<std::mutex> l(L.mu);
        L.initialised = false;
        L.msgCb = nullptr;
        L.msgUser = nullptr;
        L.finds.clear();
        // Moved out under the lock but released after it, since the queued events still need L.mu
        // to look up the callback.
        events = std::move(L.events);
    }
    // The callback thread ends with the library's use: it runs what is queued
    // (with no callback set any more), then stops; a later init starts a new one.
    events.reset();
    return ok();
}

bool initialised()
{
    std::lock_guard<std::mutex> l(lib().mu);
    return lib().initialised;
}

// Connecting, the slow part, runs before L.mu is taken. The session enters the table after the
// device accepted the login, so a failed login leaves nothing to undo there.
int32_t login(const char* address, uint16_t port, const char* user, const char* password,
              PGN_DEVICEINFO_V30* info)
{
    if (!initialised())
        return failWith(PGN_NOINIT);
    // strnlen looks at most one character past the limit: an address of 128 characters passes, and
    // a longer one gives 129 and is refused without being read to its end.
    if (!address || !*address || !user || !password || !info || strnlen(address, 129) > 128
        || strnlen(user, 65) > 64 || strnlen(password, 65) > 64)
        return failWith(PGN_PARAMETER_ERROR);
    auto s = std::make_shared<Session>();
    s->address = address;
    s->port = port;
    s->user = user;
    s->password = password;
    uint32_t error = 0;
    if (!connectSession(*s, s.get(), info, &error))
        return failWith(error);
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    s->login = L.newHandle();
    L.sessions[s->login] = s;
    ok();
    return s->login;
}

// Erasing the login under L.mu comes first. It settles which of two simultaneous logouts does the
// work, the other getting PGN_INVALID_HANDLE, and from then on calls no longer find the session by
// its number.
int32_t logoutSession(const std::shared_ptr<Session>& s)
{
    Library& L = lib();
    {
        std::lock_guard<std::mutex> l(L.mu);
        if (!L.sessions.erase(s->login))
            return falseWith(PGN_INVALID_HANDLE);
        // The session's handles end with it; left here, they would lead to a login that no longer
        // exists.
        for (auto o = L.owner.begin(); o != L.owner.end();)
            o = o->second == s->login ? L.owner.erase(o) : std::next(o);
        for (auto o = L.alarmOwner.begin(); o != L.alarmOwner.end();)
            o = o->second == s->login ? L.alarmOwner.erase(o) : std::next(o);
    }
    // Waits for a reconnection of this session that is under way, so the link closed below is the
    // last one it opens.
    std::lock_guard<std::mutex> connecting(s->connectMu);
    s->loggedOut = true;
    if (!s->lost) {
        // The device's answer is not looked at: the logout goes on whether or not the device took
        // it.
        Json::Value req;
        req["op"] = "logout";
        request(*s, req, nullptr, 2000);
    }
    {
        std::lock_guard<std::recursive_mutex> l(s->cbMu);
        // With its handle gone, a running download cannot reach stopPlay any more, so its file is
        // closed here.
        for (auto& kv : s->handles)
            closeFile(kv.second);
        s->handles.clear();
        s->byDevId.clear();
    }
    const std::shared_ptr<simlink::EventThread> events = eventThread();
    if (ReaderScope::isReaderOf(s.get()) && events) {
        // Logged out from inside one of its own callbacks: the link ends on
        // another thread, which also holds the session until then.
        events->post([s] { s->link.close(); });
    } else {
        s->link.close();
    }
    return ok();
}

int32_t logout(int32_t loginId)
{
    auto s = sessionOf(loginId);
    if (!s)
        return falseWith(PGN_INVALID_HANDLE);
    return logoutSession(s);
}

// A session has one alarm channel, and a second call answers with the same handle. Both locks are
// held, cbMu first: postAlarm reads alarmHandle under cbMu, while the alarmOwner table belongs to
// L.mu.
int32_t setupAlarm(int32_t loginId)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(PGN_INVALID_HANDLE);
    Library& L = lib();
    std::lock_guard<std::recursive_mutex> cl(s->cbMu);
    std::lock_guard<std::mutex> l(L.mu);
    if (s->alarmHandle < 0) {
        s->alarmHandle = L.newHandle();
        L.alarmOwner[s->alarmHandle] = loginId;
    }
    ok();
    return s->alarmHandle;
}

int32_t closeAlarm(int32_t alarm)
{
    std::shared_ptr<Session> s;
    {
        Library& L = lib();
        std::lock_guard<std::mutex> l(L.mu);
        auto it = L.alarmOwner.find(alarm);
        if (it == L.alarmOwner.end())
            return falseWith(PGN_INVALID_HANDLE);
        auto si = L.sessions.find(it->second);
        L.alarmOwner.erase(it);
        if (si == L.sessions.end())
            return falseWith(PGN_INVALID_HANDLE);
        s = si->second;
    }
    // Taken after L.mu has been released: waiting for cbMu with L.mu held would be the opposite
    // order to setupAlarm, and the two could block each other.
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    s->alarmHandle = -1;
    // After the next setupAlarm the channels start as off, until new events set them.
    s->alarmStates.clear();
    return ok();
}

// Adds a handle to the session and the library; the caller holds nothing.
int32_t addHandle(const std::shared_ptr<Session>& s, const Handle& h)
{
    Library& L = lib();
    int32_t handle = 0;
    if (!simlink::enterHandle(L.mu, L.sessions, L.owner, L.numbers, s, h, &handle))
        return failWith(PGN_NETWORK_SEND_ERROR);
    ok();
    return handle;
}

// Takes a handle of the kind out of its session (no callback runs for it
// after this returns). The session, or null.
std::shared_ptr<Session> takeHandle(int32_t handle, Kind kind, Handle* out)
{
    Library& L = lib();
    // The kind is part of the lookup, so stopping a live stream with the number of a download
    // gives PGN_INVALID_HANDLE and leaves the download running.
    return simlink::takeHandle(L.mu, L.sessions, L.owner, handle, [kind](const Handle& h) { return h.kind == kind; },
                               out);
}

// Runs f on the handle of the kind under the session's lock.
template <class F>
int32_t withHandle(int32_t handle, Kind kind, F f, std::shared_ptr<Session>* session = nullptr)
{
    // A caller that passes session gets it back for use after the lock is released, as ptz and
    // getCruise do for their requests.
    Library& L = lib();
    return simlink::withHandle(
        L.mu, L.sessions, L.owner, handle, [kind](const Handle& h) { return h.kind == kind; }, f,
        [] { return falseWith(PGN_INVALID_HANDLE); }, session);
}

// Opens the stream on the device first and enters the handle second, without a callback: the data
// is dropped until setRealData sets one.
int32_t realPlay(int32_t loginId, const PGN_CLIENTINFO* client)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(PGN_INVALID_HANDLE);
    if (!client)
        return failWith(PGN_PARAMETER_ERROR);
    Handle h;
    h.kind = K_LIVE;
    h.devChannel = client->lChannel;
    h.simChannel = s->simChannelOf(client->lChannel);
    h.sub = (client->lLinkMode & PGN_LINK_SUB_STREAM) != 0;
    // simChannelOf gives -1 for a number outside the device's layout, which is refused before the
    // device is asked.
    if (h.simChannel < 0)
        return failWith(PGN_CHANNEL_ERROR);
    if (openLive(*s, h) != 0) {
        // request sets no error for a lost session or on the reader thread, so the failure gets
        // one here if there is none yet.
        if (t_lastError == PGN_NOERROR)
            t_lastError = PGN_NETWORK_FAIL_CONNECT;
        return -1;
    }
    const int32_t handle = addHandle(s, h);
    if (handle < 0) {
        // The device already has this stream open, but the caller gets no handle to stop it with,
        // so it is closed here.
        Json::Value req;
        req["op"] = "live.close";
        req["stream"] = Json::UInt(h.devId);
        request(*s, req, nullptr, 2000);
    }
    return handle;
}

int32_t setRealData(int32_t live, PGN_RealDataCallBack cb, void* user)
{
    // The callback and its user pointer change together under the session's lock, so onMedia
    // cannot see one without the other. A null callback ends the delivery but leaves the stream
    // open.
    return withHandle(live, K_LIVE, [&](Session& s, Handle& h) {
        h.liveCb = cb;
        h.liveUser = user;
        // Data so far went nowhere: the stream starts again at a key frame.
        if (cb && h.onDevice)
            simlink::postKeyFrame(s.link, h.devId);
        return ok();
    });
}

// Works on a handle that is no longer, or never was, in the tables. On a lost session, or for a
// stream not on the current link, there is nothing to close, which counts as success.
int32_t closeOnDevice(Session& s, const char* op, const char* key, const Handle& h)
{
    if (s.lost || !h.onDevice)
        return ok();
    Json::Value req;
    req["op"] = op;
    req[key] = Json::UInt(h.devId);
    const int code = request(s, req, nullptr, 3000);
    // Code -6, which request reports as PGN_FILE_NOT_FOUND, is accepted like a successful close.
    return code == 0 || code == -6 ? ok() : 0;
}

int32_t stopRealPlay(int32_t live)
{
    Handle h;
    // The handle leaves the tables before the device is asked. If the close then fails, the caller
    // gets 0, yet the handle is gone and no more data reaches its callback.
    auto s = takeHandle(live, K_LIVE, &h);
    if (!s)
        return falseWith(PGN_INVALID_HANDLE);
    return closeOnDevice(*s, "live.close", "stream", h);
}

int32_t makeKey(int32_t loginId, int32_t channel, bool sub)
{
    auto s = sessionOf(loginId);
    if (!s)
        return falseWith(PGN_INVALID_HANDLE);
    // Goes by login and channel, so it needs no open stream; the channel is in the device's
    // numbering, as for realPlay.
    const int sim = s->simChannelOf(channel);
    if (sim < 0)
        return falseWith(PGN_CHANNEL_ERROR);
    Json::Value req;
    req["op"] = "key.channel";
    req["channel"] = sim;
    req["sub"] = sub;
    return request(*s, req, nullptr, 3000) == 0 ? ok() : 0;
}

int32_t startVoice(int32_t loginId, PGN_VoiceDataCallBack cb, void* user)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(PGN_INVALID_HANDLE);
    Json::Value req, rep;
    req["op"] = "talk.start";
    if (request(*s, req, &rep, 3000) != 0)
        return -1;
    int64_t id;
    if (!readInt(rep, "id", &id))
        return failWith(PGN_NETWORK_RECV_TIMEOUT);
    // The callback is in the handle before the handle is entered, so sound that arrives from then
    // on has somewhere to go; there is no separate call to set it.
    Handle h;
    h.kind = K_TALK;
    h.devId = uint32_t(id);
    h.onDevice = true;
    h.talkCb = cb;
    h.talkUser = user;
    return addHandle(s, h);
}

int32_t stopVoice(int32_t talk)
{
    Handle h;
    auto s = takeHandle(talk, K_TALK, &h);
    if (!s)
        return falseWith(PGN_INVALID_HANDLE);
    return closeOnDevice(*s, "talk.stop", "id", h);
}

int32_t sendVoice(int32_t talk, const char* data, uint32_t length)
{
    if (!data || length == 0 || length > 65536)
        return falseWith(PGN_PARAMETER_ERROR);
    return withHandle(talk, K_TALK, [&](Session& s, Handle& h) {
        // After a lost connection a talk stays off the device even when the session is back, since
        // reconnectLoop reopens live streams alone. Its sound is refused until the caller starts a
        // new talk.
        if (!h.onDevice || s.lost)
            return falseWith(PGN_NETWORK_SEND_ERROR);
        return s.link.postMedia(h.devId, simlink::DATA_TALK, reinterpret_cast<const uint8_t*>(data), length)
            ? ok() : falseWith(PGN_NETWORK_SEND_ERROR);
    });
}

// A PTZ command on the channel of a live stream.
int32_t ptz(int32_t live, uint32_t command, int64_t v1, int64_t v2, int64_t v3, bool stop)
{
    std::shared_ptr<Session> s;
    int channel = -1;
    // Just the channel is read under the lock; the request follows after it. Waiting for the
    // answer with cbMu held could stall the reader thread in onMedia, and that thread has to read
    // the answer.
    const int32_t found = withHandle(live, K_LIVE, [&](Session&, Handle& h) {
        channel = h.simChannel;
        return 1;
    }, &s);
    if (!found || !s)
        return falseWith(PGN_INVALID_HANDLE);
    return request(*s, simlink::ptzRequest(channel, command, v1, v2, v3, stop), nullptr, 3000) == 0 ? ok() : 0;
}

int32_t getCruise(int32_t live, int32_t channel, int32_t route, PGN_CRUISE_RET* out)
{
    if (!out || route < 1 || route > 32)
        return falseWith(PGN_PARAMETER_ERROR);
    std::shared_ptr<Session> s;
    // The live handle serves to find the session. The camera asked about is the channel argument,
    // which need not be the one the handle shows.
    const int32_t found = withHandle(live, K_LIVE, [](Session&, Handle&) { return 1; }, &s);
    if (!found || !s)
        return falseWith(PGN_INVALID_HANDLE);
    const int sim = s->simChannelOf(channel);
    if (sim < 0)
        return falseWith(PGN_CHANNEL_ERROR);
    Json::Value req, rep;
    req["op"] = "ptz.cruise";
    req["channel"] = sim;
    req["route"] = route;
    if (request(*s, req, &rep, 3000) != 0)
        return 0;
    // Cleared after the device has answered, so a failed request leaves out untouched and points
    // beyond the ones received read as zero.
    std::memset(out, 0, sizeof *out);
    const Json::Value& points = rep["points"];
    if (!points.isArray())
        return falseWith(PGN_NETWORK_RECV_TIMEOUT);
    // At most 32 points are taken, however many the device sends, and their values are held to
    // 0..255 to fit the byte fields.
    for (Json::ArrayIndex i = 0; i < points.size() && i < 32; ++i) {
        auto byte = [](int64_t v) { return uint8_t(std::max<int64_t>(0, std::min<int64_t>(255, v))); };
        out->point[i].presetNum = byte(intOr(points[i], "preset", 0));
        out->point[i].dwell = byte(intOr(points[i], "dwell", 0));
        out->point[i].speed = byte(intOr(points[i], "speed", 0));
    }
    return ok();
}

int32_t findFile(int32_t loginId, int32_t channel, uint32_t type, const PGN_TIME* start, const PGN_TIME* end)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(PGN_INVALID_HANDLE);
    if (!start || !end || !validTime(*start) || !validTime(*end))
        return failWith(PGN_PARAMETER_ERROR);
    const int sim = s->simChannelOf(channel);
    if (sim < 0)
        return failWith(PGN_CHANNEL_ERROR);
    Json::Value req, rep;
    req["op"] = "record.find";
    req["channel"] = sim;
    req["type"] = type;
    req["start"] = Json::Int64(toTime(*start));
    req["end"] = Json::Int64(toTime(*end));
    req["max"] = 4096;
    // Fetches the whole list in one request of at most 4096 files; findNext then works without the
    // device.
    if (request(*s, req, &rep, 10000) != 0)
        return -1;
    auto job = std::make_shared<FindJob>();
    job->login = loginId;
    // Held to 0..1000000, so a negative count from the device means no waiting at all.
    job->busyPolls = int(std::max<int64_t>(0, std::min<int64_t>(1000000, intOr(rep, "busyPolls", 0))));
    const Json::Value& files = rep["files"];
    if (!files.isArray())
        return failWith(PGN_NETWORK_RECV_TIMEOUT);
    for (Json::ArrayIndex i = 0; i < files.size(); ++i) {
        const Json::Value& f = files[i];
        int64_t fs, fe, ch;
        // An entry without times or a channel is skipped and the rest of the list still counts;
        // one without a name is kept with an empty name.
        if (!readInt(f, "start", &fs) || !readInt(f, "end", &fe) || !readInt(f, "channel", &ch))
            continue;
        PGN_FINDDATA_V30 d{};
        std::snprintf(d.fileName, sizeof d.fileName, "%s", textOr(f, "name").c_str());
        d.startTime = fromTime(fs);
        d.stopTime = fromTime(fe);
        // A size above INT32_MAX is reported as 2147483647, a negative one as 0.
        d.fileSize = uint32_t(std::max<int64_t>(0, std::min<int64_t>(INT32_MAX, intOr(f, "size", 0))));
        d.fileType = uint8_t(std::max<int64_t>(0, std::min<int64_t>(255, intOr(f, "type", 0))));
        // Names the channel in the device's numbering: index 4 with startChan 1 is channel 5 and
        // gives "ch05". An index outside the layout gives "ch-1".
        std::snprintf(d.cardNum, sizeof d.cardNum, "ch%02d", s->devChannelOf(int(ch)));
        job->files.push_back(d);
    }
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    const int32_t handle = L.newHandle();
    L.finds[handle] = job;
    ok();
    return handle;
}

int32_t findNext(int32_t find, PGN_FINDDATA_V30* out)
{
    if (!out)
        return failWith(PGN_PARAMETER_ERROR);
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    auto it = L.finds.find(find);
    if (it == L.finds.end())
        return failWith(PGN_INVALID_HANDLE);
    FindJob& j = *it->second;
    // Comes before the look at the list, so an empty search also waits. With busyPolls 2 and one
    // file the calls answer PGN_ISFINDING twice, then PGN_FILE_SUCCESS with the file, then
    // PGN_NOMOREFILE.
    if (j.busyPolls > 0) {
        --j.busyPolls;
        return PGN_ISFINDING;
    }
    if (j.next < j.files.size()) {
        *out = j.files[j.next++];
        return PGN_FILE_SUCCESS;
    }
    // Tells a search that found nothing from one whose files have all been handed out.
    return j.files.empty() ? PGN_FILE_NOFIND : PGN_NOMOREFILE;
}

int32_t findClose(int32_t find)
{
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    return L.finds.erase(find) ? ok() : falseWith(PGN_INVALID_HANDLE);
}

// Opens a playback or download on the device, paused until PGN_PLAYSTART.
int32_t openPlay(int32_t loginId, Json::Value req, Handle h)
{
    // The caller's handle shares the file with this copy. The failures below close it, which lets
    // getFile remove the path afterwards.
    auto s = sessionOf(loginId);
    if (!s) {
        if (h.file)
            h.file->Close();
        return failWith(PGN_INVALID_HANDLE);
    }
    req["op"] = "play.open";
    req["download"] = h.kind == K_DOWNLOAD;
    // Data that came before addHandle has entered the handle would be dropped, and a download
    // would lose its first frames, so the device waits until the caller starts it.
    req["paused"] = true;
    Json::Value rep;
    const int code = request(*s, req, &rep, 5000);
    int64_t id = 0, total = 0;
    if (code != 0 || !readInt(rep, "id", &id)) {
        if (h.file)
            h.file->Close();
        // request succeeded and set no error, so the missing id needs one of its own.
        if (code == 0)
            t_lastError = PGN_NETWORK_RECV_TIMEOUT;
        return -1;
    }
    // A playback by time keeps the span in seconds that playByTime worked out; for a file the
    // device says how much there is.
    if (readInt(rep, "total", &total) && total > 0 && !h.byTime)
        h.total = total;
    h.devId = uint32_t(id);
    h.onDevice = true;
    const int32_t handle = addHandle(s, h);
    if (handle < 0) {
        if (h.file)
            h.file->Close();
        // The device has the playback open although no handle was made for it, so it is closed at
        // once.
        closeOnDevice(*s, "play.close", "id", h);
    }
    return handle;
}

// The window is not used: the data reaches the caller through the callback that setPlayData sets.
int32_t playByName(int32_t loginId, const char* name, void*)
{
    if (!name || !*name || strnlen(name, 101) > 100)
        return failWith(PGN_PARAMETER_ERROR);
    Json::Value req;
    req["file"] = std::string(name);
    Handle h;
    h.kind = K_PLAYBACK;
    return openPlay(loginId, req, h);
}

int32_t playByTime(int32_t loginId, int32_t channel, const PGN_TIME* start, const PGN_TIME* end, void*)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(PGN_INVALID_HANDLE);
    if (!start || !end || !validTime(*start) || !validTime(*end))
        return failWith(PGN_PARAMETER_ERROR);
    const int sim = s->simChannelOf(channel);
    if (sim < 0)
        return failWith(PGN_CHANNEL_ERROR);
    Handle h;
    h.kind = K_PLAYBACK;
    h.byTime = true;
    h.start = toTime(*start);
    h.end = toTime(*end);
    // From 10:00:00 to 10:05:00 the total is 300. An end at or before the start is refused below,
    // as a seek and percentOf need a positive span.
    h.total = h.end - h.start;
    if (h.total <= 0)
        return failWith(PGN_PARAMETER_ERROR);
    Json::Value req;
    req["channel"] = sim;
    req["start"] = Json::Int64(h.start);
    req["end"] = Json::Int64(h.end);
    return openPlay(loginId, req, h);
}

int32_t getFile(int32_t loginId, const char* name, const char* path)
{
    if (!name || !*name || !path || !*path || strnlen(name, 101) > 100)
        return failWith(PGN_PARAMETER_ERROR);
    // Asked before the file is opened, so an unknown login leaves the path untouched.
    if (!sessionOf(loginId))
        return failWith(PGN_INVALID_HANDLE);
    Handle h;
    h.kind = K_DOWNLOAD;
    h.file = std::make_shared<WholeFile>();
    if (!h.file->Open(path))
        return failWith(PGN_CREATEFILE_ERROR);
    Json::Value req;
    req["file"] = std::string(name);
    // When this fails, openPlay has already closed the file, so it can be removed from the path.
    const int32_t handle = openPlay(loginId, req, h);
    if (handle < 0)
        std::remove(path);
    return handle;
}

int32_t setPlayData(int32_t handle, PGN_PlayDataCallBack cb, void* user)
{
    // No key frame is requested as in setRealData: the playback is paused until PGN_PLAYSTART, so
    // a callback set before that misses nothing.
    return withHandle(handle, K_PLAYBACK, [&](Session&, Handle& h) {
        h.playCb = cb;
        h.playUser = user;
        return ok();
    });
}

// 100 is kept for a handle marked as ended; until then the answer stops at 99. A position of 450
// in 1200 gives 37, and 1200 in 1200 still gives 99 while play.end has not come.
int32_t percentOf(const Handle& h)
{
    if (h.ended)
        return 100;
    if (h.total <= 0)
        return 0;
    return int32_t(std::min<int64_t>(99, h.pos * 100 / h.total));
}

int32_t playControl(int32_t handle, uint32_t command, uint32_t in, uint32_t* out)
{
    auto s = sessionOfHandle(handle);
    if (!s)
        return falseWith(PGN_INVALID_HANDLE);
    Json::Value req;
    {
        std::lock_guard<std::recursive_mutex> cl(s->cbMu);
        // Looked up again under the session's lock, because the handle may have been stopped since
        // sessionOfHandle found its session.
        auto it = s->handles.find(handle);
        if (it == s->handles.end() || (it->second.kind != K_PLAYBACK && it->second.kind != K_DOWNLOAD))
            return falseWith(PGN_INVALID_HANDLE);
        Handle& h = it->second;
        // Answered from the progress that onEvent stored, without asking the device, so it still
        // works after the end or a lost connection.
        if (command == PGN_PLAYGETPOS) {
            if (!out)
                return falseWith(PGN_PARAMETER_ERROR);
            *out = uint32_t(percentOf(h));
            return ok();
        }
        if (!h.onDevice || h.ended)
            return falseWith(PGN_NETWORK_SEND_ERROR);
        req["op"] = "play.ctl";
        req["id"] = Json::UInt(h.devId);
        switch (command) {
        case PGN_PLAYSTART:
        case PGN_PLAYRESTART:
            req["cmd"] = "resume";
            break;
        case PGN_PLAYPAUSE:
            req["cmd"] = "pause";
            break;
        case PGN_PLAYFAST:
        case PGN_PLAYSLOW:
        case PGN_PLAYNORMAL:
            if (h.kind != K_PLAYBACK)
                return falseWith(PGN_NOSUPPORT);
            // Fast and slow move the level by one within -4..4, and the level itself is sent, not
            // the step: from 0, two PGN_PLAYSLOW send slower 2, and a PGN_PLAYFAST after them
            // sends slower 1. Normal sends faster 0. The level changes before the device has
            // answered and stays even when the request fails.
            h.speedLevel = command == PGN_PLAYNORMAL ? 0
                : std::max(-4, std::min(4, h.speedLevel + (command == PGN_PLAYFAST ? 1 : -1)));
            req["cmd"] = h.speedLevel >= 0 ? "faster" : "slower";
            req["value"] = h.speedLevel >= 0 ? h.speedLevel : -h.speedLevel;
            break;
        case PGN_PLAYSETPOS: {
            if (h.kind != K_PLAYBACK || in > 100)
                return falseWith(PGN_PARAMETER_ERROR);
            // 100 percent is taken as 99, so a seek lands before the end.
            const int64_t pct = std::min<int64_t>(in, 99);
            req["cmd"] = "seek";
            // By time the target is a moment: 50 percent of a 600 second span is start + 300. For
            // a file it is an amount: 25 percent of 2000 is 500.
            req["value"] = Json::Int64(h.byTime ? h.start + h.total * pct / 100 : h.total * pct / 100);
            break;
        }
        default:
            return falseWith(PGN_NOSUPPORT);
        }
    }
    // Sent after cbMu is released, so the reader thread can go on delivering data while this waits
    // for the answer.
    return request(*s, req, nullptr, 3000) == 0 ? ok() : 0;
}

int32_t playControlV40(int32_t handle, uint32_t command, const void* in, uint32_t inLength, void* out,
                       uint32_t* outLength)
{
    uint32_t value = 0;
    // Copied with memcpy, as the caller's buffer need not be aligned. Without a buffer, or with
    // fewer than 4 bytes, the value is 0.
    if (in && inLength >= 4)
        std::memcpy(&value, in, 4);
    uint32_t result = 0;
    const int32_t r = playControl(handle, command, value, &result);
    // An output buffer too small for the position is left unwritten, and the call still answers
    // success.
    if (r && command == PGN_PLAYGETPOS && out && outLength && *outLength >= 4) {
        std::memcpy(out, &result, 4);
        *outLength = 4;
    }
    return r;
}

int32_t stopPlay(int32_t handle, Kind kind)
{
    Handle h;
    auto s = takeHandle(handle, kind, &h);
    if (!s)
        return falseWith(PGN_INVALID_HANDLE);
    // Does nothing for a playback, which has no file. Whether a download is whole has to be asked
    // through downloadPos before this call, as the handle is gone afterwards.
    closeFile(h);
    if (h.ended)
        return ok();
    return closeOnDevice(*s, "play.close", "id", h);
}

int32_t downloadPos(int32_t handle)
{
    auto s = sessionOfHandle(handle);
    if (!s)
        return failWith(PGN_INVALID_HANDLE);
    std::lock_guard<std::recursive_mutex> cl(s->cbMu);
    auto it = s->handles.find(handle);
    if (it == s->handles.end() || it->second.kind != K_DOWNLOAD)
        return failWith(PGN_INVALID_HANDLE);
    Handle& h = it->second;
    if (h.ended && !h.failed && h.file) {
        // Everything arrived: the file is complete once it is closed.
        closeFile(h);
    }
    // Tested after the closing above, which can still set failed, so 100 is answered for a
    // download whose file closed without an error.
    if (h.failed)
        return PGN_DOWNLOAD_FAILED;
    return percentOf(h);
}

int32_t setConfig(int32_t loginId, uint32_t command, int32_t, const void* buffer, uint32_t size)
{
    auto s = sessionOf(loginId);
    if (!s)
        return falseWith(PGN_INVALID_HANDLE);
    // Setting the clock is the one command supported. The time is for the whole device, so the
    // channel goes unused.
    if (command != PGN_SET_TIMECFG)
        return falseWith(PGN_NOSUPPORT);
    // A larger buffer is accepted, and the bytes past PGN_TIME are ignored.
    if (!buffer || size < sizeof(PGN_TIME))
        return falseWith(PGN_PARAMETER_ERROR);
    PGN_TIME t;
    std::memcpy(&t, buffer, sizeof t);
    if (!validTime(t))
        return falseWith(PGN_PARAMETER_ERROR);
    Json::Value req;
    req["op"] = "time.set";
    req["year"] = t.year;
    req["month"] = t.month;
    req["day"] = t.day;
    req["hour"] = t.hour;
    req["minute"] = t.minute;
    req["second"] = t.second;
    return request(*s, req, nullptr, 3000) == 0 ? ok() : 0;
}

// Every export catches: nothing thrown crosses into the caller.
template <class F>
auto guarded(int32_t onError, F f) -> decltype(f())
{
    // Allocation and JsonCpp can throw. onError is converted to f's result type and has to match
    // the export: 0 where 0 means failure, -1 where a handle or position is returned.
    try {
        return f();
    } catch (...) {
        t_lastError = PGN_PARAMETER_ERROR;
        return decltype(f())(onError);
    }
}

} // namespace

PGN_EXPORT int32_t PGN_Init(void) { return guarded(0, [] { return init(); }); }
PGN_EXPORT int32_t PGN_Cleanup(void) { return guarded(0, [] { return cleanup(); }); }
PGN_EXPORT uint32_t PGN_GetLastError(void) { return t_lastError; }

PGN_EXPORT int32_t PGN_SetConnectTime(uint32_t waitMs, uint32_t)
{
    std::lock_guard<std::mutex> l(lib().mu);
    // Stored as given; connectSession replaces values out of range when it uses them. It applies
    // to the next connection, including reconnections of sessions already logged in.
    lib().connectWaitMs = waitMs;
    return ok();
}

PGN_EXPORT int32_t PGN_SetReconnect(uint32_t intervalMs, int32_t enable)
{
    std::lock_guard<std::mutex> l(lib().mu);
    // An interval of 0 means 30000 ms. A session that is already lost keeps the time set for its
    // next attempt, and the new interval counts from the attempt after that.
    lib().reconnectMs = intervalMs > 0 ? intervalMs : 30000;
    // While this is off, lost sessions stay lost; once it is on again, those whose time has passed
    // are tried in the reconnector's next round.
    lib().reconnect = enable != 0;
    return ok();
}

PGN_EXPORT int32_t PGN_Login_V30(const char* address, uint16_t port, const char* user, const char* password,
                                 PGN_DEVICEINFO_V30* info)
{
    return guarded(-1, [&] { return login(address, port, user, password, info); });
}

PGN_EXPORT int32_t PGN_Logout(int32_t login) { return guarded(0, [&] { return logout(login); }); }
PGN_EXPORT int32_t PGN_SetupAlarmChan(int32_t login) { return guarded(-1, [&] { return setupAlarm(login); }); }
PGN_EXPORT int32_t PGN_CloseAlarmChan(int32_t alarm) { return guarded(0, [&] { return closeAlarm(alarm); }); }

PGN_EXPORT int32_t PGN_SetDVRMessageCallBack(PGN_MSGCallBack callback, void* user)
{
    std::lock_guard<std::mutex> l(lib().mu);
    // Changed under L.mu together with its user pointer. An alarm already queued goes to the
    // callback set at the time it runs, not to the one set when it was posted.
    lib().msgCb = callback;
    lib().msgUser = callback ? user : nullptr;
    return ok();
}

PGN_EXPORT int32_t PGN_RealPlay(int32_t login, const PGN_CLIENTINFO* client)
{
    return guarded(-1, [&] { return realPlay(login, client); });
}
PGN_EXPORT int32_t PGN_SetRealDataCallBack(int32_t live, PGN_RealDataCallBack cb, void* user)
{
    return guarded(0, [&] { return setRealData(live, cb, user); });
}
PGN_EXPORT int32_t PGN_StopRealPlay(int32_t live) { return guarded(0, [&] { return stopRealPlay(live); }); }
PGN_EXPORT int32_t PGN_MakeKeyFrame(int32_t login, int32_t channel)
{
    return guarded(0, [&] { return makeKey(login, channel, false); });
}
PGN_EXPORT int32_t PGN_MakeKeyFrameSub(int32_t login, int32_t channel)
{
    return guarded(0, [&] { return makeKey(login, channel, true); });
}
PGN_EXPORT int32_t PGN_StartVoiceCom(int32_t login, PGN_VoiceDataCallBack cb, void* user)
{
    return guarded(-1, [&] { return startVoice(login, cb, user); });
}
PGN_EXPORT int32_t PGN_StopVoiceCom(int32_t talk) { return guarded(0, [&] { return stopVoice(talk); }); }
PGN_EXPORT int32_t PGN_VoiceComSendData(int32_t talk, const char* data, uint32_t length)
{
    return guarded(0, [&] { return sendVoice(talk, data, length); });
}
PGN_EXPORT int32_t PGN_PTZControl(int32_t live, uint32_t command, uint32_t stop)
{
    return guarded(0, [&] { return ptz(live, command, 0, 0, 0, stop != 0); });
}
PGN_EXPORT int32_t PGN_PTZControlWithSpeed(int32_t live, uint32_t command, uint32_t stop, uint32_t speed)
{
    // 0 is the speed PGN_PTZControl sends for a command without one, so it is not accepted as a
    // speed here.
    if (speed < 1 || speed > 7)
        return falseWith(PGN_PARAMETER_ERROR);
    return guarded(0, [&] { return ptz(live, command, speed, 0, 0, stop != 0); });
}
PGN_EXPORT int32_t PGN_PTZPreset(int32_t live, uint32_t command, uint32_t preset)
{
    return guarded(0, [&] { return ptz(live, command, preset, 0, 0, false); });
}
PGN_EXPORT int32_t PGN_PTZCruise(int32_t live, uint32_t command, uint8_t route, uint8_t point, uint16_t value)
{
    return guarded(0, [&] { return ptz(live, command, route, point, value, false); });
}
PGN_EXPORT int32_t PGN_PTZTrack(int32_t live, uint32_t command)
{
    return guarded(0, [&] { return ptz(live, command, 0, 0, 0, false); });
}
PGN_EXPORT int32_t PGN_GetPTZCruise(int32_t live, int32_t channel, int32_t route, PGN_CRUISE_RET* cruise)
{
    return guarded(0, [&] { return getCruise(live, channel, route, cruise); });
}
PGN_EXPORT int32_t PGN_FindFile(int32_t login, int32_t channel, uint32_t type, const PGN_TIME* start,
                                const PGN_TIME* end)
{
    return guarded(-1, [&] { return findFile(login, channel, type, start, end); });
}
PGN_EXPORT int32_t PGN_FindNextFile_V30(int32_t find, PGN_FINDDATA_V30* data)
{
    return guarded(-1, [&] { return findNext(find, data); });
}
PGN_EXPORT int32_t PGN_FindClose_V30(int32_t find) { return guarded(0, [&] { return findClose(find); }); }
PGN_EXPORT int32_t PGN_PlayBackByName(int32_t login, const char* name, void* window)
{
    return guarded(-1, [&] { return playByName(login, name, window); });
}
PGN_EXPORT int32_t PGN_PlayBackByTime(int32_t login, int32_t channel, const PGN_TIME* start, const PGN_TIME* end,
                                      void* window)
{
    return guarded(-1, [&] { return playByTime(login, channel, start, end, window); });
}
PGN_EXPORT int32_t PGN_SetPlayDataCallBack_V40(int32_t handle, PGN_PlayDataCallBack cb, void* user)
{
    return guarded(0, [&] { return setPlayData(handle, cb, user); });
}
PGN_EXPORT int32_t PGN_PlayBackControl(int32_t handle, uint32_t command, uint32_t in, uint32_t* out)
{
    return guarded(0, [&] { return playControl(handle, command, in, out); });
}
PGN_EXPORT int32_t PGN_PlayBackControl_V40(int32_t handle, uint32_t command, const void* in, uint32_t inLength,
                                           void* out, uint32_t* outLength)
{
    return guarded(0, [&] { return playControlV40(handle, command, in, inLength, out, outLength); });
}
PGN_EXPORT int32_t PGN_StopPlayBack(int32_t handle) { return guarded(0, [&] { return stopPlay(handle, K_PLAYBACK); }); }
PGN_EXPORT int32_t PGN_GetFileByName(int32_t login, const char* name, const char* path)
{
    return guarded(-1, [&] { return getFile(login, name, path); });
}
PGN_EXPORT int32_t PGN_StopGetFile(int32_t handle) { return guarded(0, [&] { return stopPlay(handle, K_DOWNLOAD); }); }
// Answers 0 to 99 while the download runs, 100 once the file is closed and complete,
// PGN_DOWNLOAD_FAILED after a failure and -1 for a handle that is not a download.
PGN_EXPORT int32_t PGN_GetDownloadPos(int32_t handle) { return guarded(-1, [&] { return downloadPos(handle); }); }
PGN_EXPORT int32_t PGN_SetDVRConfig(int32_t login, uint32_t command, int32_t channel, const void* buffer,
                                    uint32_t size)
{
    return guarded(0, [&] { return setConfig(login, command, channel, buffer, size); });
}
