// Wrenlib on the simulator protocol: one simlink session per login.
//
// Locks: the library lock (L.mu) guards the tables of sessions, handle owners
// and file searches; each session's cbMu (recursive) guards its handles and
// is held while a stream, position or download callback runs, so a stop that
// returns has no callback of that stream left running; eventMu (recursive) is
// held by the event thread while a device message or disconnection callback
// runs, and a logout takes it once after the session has left the table, so
// no message of that login follows the logout's return. The event thread
// takes no session lock. Order: cbMu before L.mu.

#include "standins/Wrenlib/WrenlibApi.h"

#include "standins/simlink/ClientCore.h"
#include "standins/simlink/EventThread.h"
#include "standins/simlink/JsonFields.h"
#include "standins/simlink/LanSearch.h"
#include "standins/simlink/Lookup.h"
#include "standins/simlink/SessionTable.h"
#include "standins/simlink/SimLink.h"
#include "standins/simlink/SimProtocol.h"
#include "standins/simlink/SimSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

// Implements a device client whose calls are handed out by number through Wrenlib_Ordinal and
// reach each device over a JSON link. A login opens a link and puts a Session in the library's
// table; opening a live, playback or talk stream then sends a request, reads the device's id for
// the stream from the answer and files a Handle under a library number. Arriving data is matched
// from the device's id back to that Handle and its callback runs on the link's reader thread,
// while alarms and lost connections go through a separate event thread. A failed call leaves its
// reason in a per-thread error.
#define WREN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Kept per thread, so a caller has to ask for the error on the thread that made the call. What a
// download thread sets here is not seen by the caller that started the download.
thread_local uint32_t t_lastError = WREN_NOERROR;

// Declared ahead because ReaderScope names the type before Session is defined.
struct Session;
// The session whose reader thread this is, while its callbacks run.
using ReaderScope = simlink::ReaderScope<Session>;

// Returns 0 so that a call can fail in one statement. The same 0 serves as "no handle" for the
// calls that return one.
int32_t failWith(uint32_t error)
{
    t_lastError = error;
    return 0;
}

// Success also clears this thread's error. The value is 1 unless the call has a number to give,
// such as a handle or a byte count; findNext passes 0 to mean the end of the list.
int32_t ok(int32_t value = 1)
{
    t_lastError = WREN_NOERROR;
    return value;
}

// Brings a value into lo to hi inclusive, so clampInt(9, -4, 4) gives 4. Working in 64 bits lets
// callers clamp a wide value before they narrow it to 32.
int64_t clampInt(int64_t v, int64_t lo, int64_t hi)
{
    return std::max(lo, std::min(hi, v));
}

// A peer's message that does not read is dropped, or fails the call, with a line
// that names the member.
void badAnswer(const char* what, const simlink::Reader& in)
{
    std::fprintf(stderr, "Wrenlib: malformed %s: %s\n", what, in.error().c_str());
}

// A malformed answer reaches the caller as WREN_TIMEOUT, just like no answer in time. The line on
// stderr is what tells the two apart.
int32_t failBadAnswer(const char* what, const simlink::Reader& in)
{
    badAnswer(what, in);
    return failWith(WREN_TIMEOUT);
}

using simlink::fromHex;
using simlink::toHex;

// Callers check a WREN_TIME here before they hand it to toTime, which makes no check of its own.
bool validTime(const WREN_TIME& t)
{
    return simlink::validLocalTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

int64_t toTime(const WREN_TIME& t)
{
    return simlink::localSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The latest time a record of the device may name (the start of 2100).
const int64_t kMaxRecordTime = int64_t(4102444800);

// The fields of std::tm count years from 1900 and months from 0, so tm_year 124 with tm_mon 0
// becomes year 2024, month 1.
WREN_TIME fromTime(int64_t v)
{
    const std::tm tm = simlink::localParts(v);
    return WREN_TIME{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The alarm kinds of the simulator and the message commands they become.
int32_t commandOfKind(const std::string& kind)
{
    if (kind == "input") return WREN_MSG_ALARM_INPUT;
    if (kind == "motion") return WREN_MSG_MOTION;
    if (kind == "videoLoss") return WREN_MSG_VIDEO_LOSS;
    if (kind == "tampering") return WREN_MSG_TAMPERING;
    if (kind == "diskFull") return WREN_MSG_DISK_FULL;
    if (kind == "diskError") return WREN_MSG_DISK_ERROR;
    // Zero stands for a kind without a message command; onAlarm drops such an alarm.
    return 0;
}

// The kind is tested whenever a handle is looked up, so a stop or control call for one kind
// refuses a handle of another.
enum Kind { K_LIVE, K_PLAYBACK, K_DOWNLOAD, K_TALK };

// What the library knows of one stream or download. Which of the fields matter depends on kind. It
// is filled in completely before addHandle files it, because data for it may arrive on another
// thread from then on.
struct Handle {
    Kind kind = K_LIVE;
    // The device's own id for the stream, used in requests and to match arriving data. It is
    // unrelated to the handle number the caller holds.
    uint32_t devId = 0;
    bool onDevice = false;          // devId is valid on the link
    int32_t channel = 0;
    bool sub = false;
    WREN_RealDataCallback liveCb = nullptr;
    void* liveUser = nullptr;
    // playback
    WREN_PlayDataCallback playCb = nullptr;
    void* playUser = nullptr;
    WREN_PosCallback posCb = nullptr;
    void* posUser = nullptr;
    bool byTime = false;
    // Both stay 0 when a file is played whose record has no valid times; seek then refuses a
    // position given as time.
    int64_t start = 0, end = 0;     // the span played (time_t)
    // A positive total in a device event replaces this value. The total in the open answer is
    // taken for files only, since a playback by time has worked out its seconds already.
    int64_t total = 0;              // KiB (file) or seconds (time)
    // Remembered here because the device is sent the resulting level, not the single step the
    // caller asked for.
    int32_t speedLevel = 0;         // -4..4
    // Set by the device's end event or by a lost connection. From then on data, positions and
    // control calls are refused, and stopPlayback sends no close.
    bool ended = false;
    // download by the library (pictures)
    bool cancelled = false;
    // talk
    WREN_TalkDataCallback talkCb = nullptr;
    void* talkUser = nullptr;
};

// One audio format the device offered at login, kept so that queryTalkFormats can answer without
// asking the device again.
struct TalkFormat {
    int32_t encodeType = 0, bitsPerSample = 0, sampleRate = 0;
};

// One login and all that belongs to it. It is shared: the table, a call in progress, a download
// thread and a posted link close can each hold it, so a logout on one thread does not pull it from
// under another.
struct Session {
    int32_t login = 0;
    std::string address, user, password;
    uint16_t port = 0;
    simlink::Link link;
    std::mutex connectMu;           // held while the link is closed for good
    bool loggedOut = false;         // under connectMu
    // Atomic because callers read it without a lock while the reader thread sets it. Nothing sets
    // it back, so a lost session is of no more use for requests and the caller has to log in
    // again.
    std::atomic<bool> lost{false};
    // Alarms are dropped while this is false. It is atomic since the reader thread tests it while
    // callers start and stop listening.
    std::atomic<bool> listening{false};
    // Written before the session enters the table and just read afterwards, so queryTalkFormats
    // takes no lock for it.
    std::vector<TalkFormat> talkFormats;  // from the login answer
    // Recursive so that a stream callback, which runs with it held, may call a stop or control
    // function on the same thread.
    std::recursive_mutex cbMu;
    std::map<int32_t, Handle> handles;
    // From the device's stream id back to the caller's handle number. It is emptied when the
    // connection is lost, though the handles stay until they are stopped.
    std::map<uint32_t, int32_t> byDevId;
    // Each alarm message carries the state of all 64 channels while the device reports one channel
    // at a time, so the last known states are kept here between events.
    std::map<int32_t, std::vector<uint8_t>> alarmStates;  // command -> 64 channel states
};

// The complete result of one search plus the reading position. It does not depend on the login: it
// outlives a logout and goes with findClose or cleanup.
struct FindJob {
    std::vector<WREN_RECORDFILE> files;
    size_t next = 0;
};

// The state shared by the whole process. Apart from eventMu, its members are reached with mu held.
struct Library {
    std::mutex mu;
    std::recursive_mutex eventMu;
    WREN_MessageCallback msgCb = nullptr;
    void* msgUser = nullptr;
    WREN_DisconnectCallback discCb = nullptr;
    void* discUser = nullptr;
    // Copied at the start of each login, so a change affects later logins and leaves open ones
    // alone.
    WREN_CONNECT_PARAMS params{};
    std::map<int32_t, std::shared_ptr<Session>> sessions;
    // Lets a stream call find its session from the handle alone, as its caller passes no login.
    std::map<int32_t, int32_t> owner;        // stream handle -> login
    std::map<int32_t, std::shared_ptr<FindJob>> finds;
    // Logins, streams and searches draw their numbers from this one source.
    simlink::HandleNumbers numbers;
    std::unique_ptr<simlink::EventThread> events;

    // The values in force until the host sets its own: one attempt of up to 5 seconds, and a
    // keep-alive of 3 seconds.
    Library()
    {
        params.waitTimeMs = 5000;
        params.tryIntervalMs = 1000;
        params.connectTries = 1;
        params.keepAliveMs = 3000;
    }
    // Call with mu held, as login and findFile do.
    int32_t newHandle() { return numbers.next(); }
    // Call with mu held. The thread starts with its first use, so it also comes back by itself
    // when the library is used again after cleanup took it away.
    simlink::EventThread& eventThread()
    {
        if (!events)
            events.reset(new simlink::EventThread("Wrenlib callback", &eventMu));
        return *events;
    }
};

Library& lib()
{
    // Created on first use, which the language makes thread-safe, and not deleted, so a thread
    // still running while the process exits does not find it destroyed.
    static Library* l = new Library;  // lives for the process, as the library does
    return *l;
}

// True on the event thread (L.mu not held).
bool onEventThread()
{
    Library& L = lib();
    // mu is not recursive, so calling this with the lock already held on the same thread would
    // deadlock.
    std::lock_guard<std::mutex> l(L.mu);
    return L.events && L.events->onThread();
}

void postEvent(std::function<void()> f)
{
    Library& L = lib();
    // The lock is kept until the event is posted, so cleanup cannot take the thread away between
    // finding it and using it. Callers must not hold mu themselves.
    std::lock_guard<std::mutex> l(L.mu);
    L.eventThread().post(std::move(f));
}

// Null for an unknown login. The returned pointer keeps the session alive for the whole call, even
// when another thread logs it out meanwhile.
std::shared_ptr<Session> sessionOf(int32_t login)
{
    Library& L = lib();
    return simlink::findLocked(L.mu, L.sessions, login);
}

// Device messages go out on the event thread while the login is live.
void postMessage(int32_t command, int32_t login, std::vector<char> buffer, std::string address, int32_t port)
{
    // Everything is captured by value, because the session may be gone by the time the event runs.
    postEvent([command, login, buffer, address, port] {
        Library& L = lib();
        // Whether the login still exists is tested at delivery and not when posting, so messages
        // still queued at logout are not delivered.
        simlink::callRegistered(L.mu, L.msgCb, L.msgUser, [&] { return L.sessions.count(login) > 0; },
                                [&](WREN_MessageCallback cb, void* user) {
                                    // A message without a body, such as the one startListen posts,
                                    // is delivered as a null pointer with length 0.
                                    cb(command, login, buffer.empty() ? nullptr : buffer.data(),
                                       uint32_t(buffer.size()), address.c_str(), port, user);
                                });
    });
}

// Turns the change of one channel into a message with the state of all 64. If motion starts on
// channel 2 and then on channel 5, the second message has both state[2] and state[5] set, since
// the first was remembered.
void onAlarm(Session* s, const Json::Value& ev)
{
    simlink::Reader in;
    simlink::Fields f = in.fields(ev, "alarm event");
    const int32_t command = commandOfKind(f.text("kind", 64));
    const int32_t channel = f.integer("channel", 0, 63);
    const bool on = f.flagOr("on", false);
    // Checked once after all the fields are read and before anything is stored, so a malformed
    // event leaves the remembered states as they were.
    if (!in.ok()) {
        badAnswer("alarm event", in);
        return;
    }
    // An alarm that arrives while nobody listens is not remembered either.
    if (!command || !s->listening)
        return;
    WREN_ALARM_STATE a{};
    {
        // stopListen clears the same map from a caller's thread.
        std::lock_guard<std::recursive_mutex> l(s->cbMu);
        std::vector<uint8_t>& st = s->alarmStates[command];
        // Makes 64 zeros the first time a command is seen and changes nothing later.
        st.resize(64, 0);
        st[size_t(channel)] = on ? 1 : 0;
        a.channels = 64;
        std::memcpy(a.state, st.data(), 64);
    }
    // The message body is the plain bytes of the structure, copied because the local one ends with
    // this function.
    std::vector<char> buffer(reinterpret_cast<const char*>(&a), reinterpret_cast<const char*>(&a) + sizeof a);
    postMessage(command, s->login, buffer, s->address, s->port);
}

// Hands one block of stream data to the callback of its handle. The lock stays held while the
// callback runs; that is what lets a stop on another thread wait for it. The bytes are passed on
// without a copy.
void onMedia(Session* s, const simlink::MediaView& m)
{
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    // Data still on its way when a stream was stopped finds no handle and is dropped here.
    const auto found = simlink::streamHandle(*s, m.stream);
    if (!found.second)
        return;
    Handle& h = *found.second;
    const int32_t handle = found.first;
    // Anything that is not audio is reported as video. Talk data does not use this value and is
    // tested separately below.
    const int32_t type = m.dataType == simlink::DATA_AUDIO ? WREN_DATA_AUDIO : WREN_DATA_VIDEO;
    switch (h.kind) {
    case K_LIVE:
        if (h.liveCb)
            h.liveCb(handle, type, m.data, uint32_t(m.length), h.liveUser);
        break;
    case K_PLAYBACK:
        // Data that arrives after the end was reported is held back, so the caller gets none after
        // the final position.
        if (h.playCb && !h.ended)
            h.playCb(handle, type, m.data, uint32_t(m.length), h.playUser);
        break;
    case K_TALK:
        if (h.talkCb && m.dataType == simlink::DATA_TALK)
            h.talkCb(handle, reinterpret_cast<const char*>(m.data), int32_t(m.length), 0, h.talkUser);
        break;
    // A download has no stream; its picture comes whole in the answer to the request in
    // runDownload.
    case K_DOWNLOAD:
        break;
    }
}

// Sorts the device's events: alarms go to onAlarm, playback positions and ends are handled here
// under the session's lock, and other operations are ignored before their fields are read.
void onEvent(Session* s, const Json::Value& ev)
{
    simlink::Reader in;
    simlink::Fields f = in.fields(ev, "event");
    const std::string op = f.op();
    if (op == "alarm") {
        onAlarm(s, ev);
        return;
    }
    if (op != "play.pos" && op != "play.end")
        return;
    const uint32_t id = f.unsigned32("id", 0, UINT32_MAX);
    const int64_t total = f.integer64Or("total", INT64_MIN, INT64_MAX, 0);
    // A negative position becomes 0, because the callback uses -1 as the sign for the end.
    const int64_t pos = clampInt(f.integer64Or("pos", INT64_MIN, INT64_MAX, 0), 0, INT32_MAX);
    if (!in.ok()) {
        badAnswer("playback event", in);
        return;
    }
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    const auto found = simlink::streamHandle(*s, id);
    // An end or position for a playback that has already ended is ignored, so the end is reported
    // once.
    if (!found.second || found.second->kind != K_PLAYBACK || found.second->ended)
        return;
    Handle& h = *found.second;
    const int32_t handle = found.first;
    // An event without a total, or with 0, leaves the known total in place.
    if (total > 0)
        h.total = clampInt(total, 0, INT32_MAX);
    if (op == "play.end") {
        // Set before the callback runs, so a control call made from inside it already sees the
        // playback as ended.
        h.ended = true;
        if (h.posCb)
            h.posCb(handle, int32_t(h.total), -1, h.posUser);
        return;
    }
    // A position is not reported beyond the total: with a total of 100, a position of 120 is given
    // as 100.
    if (h.posCb)
        h.posCb(handle, int32_t(h.total), int32_t(std::min<int64_t>(pos, h.total)), h.posUser);
}

void onClosed(Session* s)
{
    // The exchange lets the first call through and turns later ones back, which keeps the
    // disconnection to one event.
    if (s->lost.exchange(true))
        return;
    // Playbacks end with the connection; the caller hears of the loss once.
    {
        std::lock_guard<std::recursive_mutex> l(s->cbMu);
        for (auto& kv : s->handles) {
            // The handles stay so that the caller can still stop them, but with this cleared
            // closeOnDevice succeeds without sending anything. Playbacks are marked as ended
            // without a call of their position callback.
            kv.second.onDevice = false;
            if (kv.second.kind == K_PLAYBACK)
                kv.second.ended = true;
        }
        s->byDevId.clear();
    }
    // Plain copies, because the event may run after the session is gone.
    const int32_t login = s->login;
    const std::string address = s->address;
    const int32_t port = s->port;
    postEvent([login, address, port] {
        Library& L = lib();
        simlink::callRegistered(L.mu, L.discCb, L.discUser, [&] { return L.sessions.count(login) > 0; },
                                [&](WREN_DisconnectCallback cb, void* user) { cb(login, address.c_str(), port, user); });
    });
}

// Sends a request and turns the result into this thread's error. Callers rely on that: on a code
// other than 0 they just return 0 and add no error of their own.
int request(Session& s, const Json::Value& req, Json::Value* rep, int timeoutMs = 5000)
{
    // Fails at once instead of waiting out the time limit on a dead link.
    if (s.lost) {
        t_lastError = WREN_SEND_ERROR;
        return simlink::LINK_CLOSED;
    }
    // The reader thread is the one that receives answers, so waiting here for one would block its
    // own arrival. A call made from inside a stream callback is therefore passed to
    // postFromReader.
    if (ReaderScope::isReaderOf(&s))
        return simlink::postFromReader(s.link, req, rep);
    // Every wait is bounded, also a caller's "no limit".
    const int wait = timeoutMs > 0 && timeoutMs <= 600000 ? timeoutMs : 30000;
    // A limit of 0, a negative one or one above ten minutes becomes 30 seconds; waitMs of -1 waits
    // 30000 ms and 2000 stays 2000.
    const int code = s.link.request(req, rep, wait);
    if (code == simlink::LINK_TIMEOUT)
        t_lastError = WREN_TIMEOUT;
    else if (code == simlink::LINK_CLOSED)
        t_lastError = WREN_SEND_ERROR;
    else if (code == -11200)
        t_lastError = WREN_CHANNEL_ERROR;
    else if (code == -6)
        t_lastError = WREN_NOT_FOUND;
    else if (code == -4)
        t_lastError = WREN_NOSUPPORT;
    else if (code != 0)
        t_lastError = WREN_PARAMETER_ERROR;
    else
        t_lastError = WREN_NOERROR;
    return code;
}

// ---- handles ---------------------------------------------------------------------------------

int32_t addHandle(const std::shared_ptr<Session>& s, const Handle& h)
{
    Library& L = lib();
    int32_t handle = 0;
    // The session entry, the owner entry and the number have to agree, so they are made in one
    // step. On failure the caller gets 0, and those that opened a stream first then close it on
    // the device.
    if (!simlink::enterHandle(L.mu, L.sessions, L.owner, L.numbers, s, h, &handle))
        return failWith(WREN_SEND_ERROR);
    return ok(handle);
}

// Takes a handle of the kind out of its session: no callback runs for it
// after this returns (a stop from inside its own callback re-enters cbMu).
std::shared_ptr<Session> takeHandle(int32_t handle, Kind kind, Handle* out)
{
    Library& L = lib();
    // The kind test makes, for example, stopTalk refuse a live video handle. Null means that
    // nothing was taken.
    return simlink::takeHandle(L.mu, L.sessions, L.owner, handle, [kind](const Handle& h) { return h.kind == kind; },
                               out);
}

template <class F>
int32_t withHandle(int32_t handle, Kind kind, F f, std::shared_ptr<Session>* session = nullptr)
{
    Library& L = lib();
    // Runs f on the handle if its kind fits, otherwise fails with WREN_INVALID_HANDLE. The
    // optional session pointer lets the caller send a request after this returns instead of from
    // inside f.
    return simlink::withHandle(
        L.mu, L.sessions, L.owner, handle, [kind](const Handle& h) { return h.kind == kind; }, f,
        [] { return failWith(WREN_INVALID_HANDLE); }, session);
}

// Tells the device to end a stream. key is the name under which this operation expects the id:
// "stream" for live video, "id" for talk and playback.
int32_t closeOnDevice(Session& s, const char* op, const char* key, const Handle& h)
{
    // With the connection gone there is nothing left to close, and that counts as success.
    if (s.lost || !h.onDevice)
        return ok();
    Json::Value req;
    req["op"] = op;
    req[key] = Json::UInt(h.devId);
    const int code = request(s, req, nullptr, 3000);
    // -6 is the code that request reports as not found: the device no longer has the stream, which
    // is what the caller wanted.
    return code == 0 || code == -6 ? ok() : 0;
}

// ---- login -----------------------------------------------------------------------------------

bool connectSession(Session& s, Session* raw, WREN_DEVICEINFO* info, uint32_t* error)
{
    // Copied under the lock so that the slow connecting below runs without it.
    WREN_CONNECT_PARAMS p;
    {
        std::lock_guard<std::mutex> l(lib().mu);
        p = lib().params;
    }
    // A value outside the range falls back to the default and is not cut to the limit: 90000 gives
    // 5000, not 60000.
    const int wait = p.waitTimeMs > 0 && p.waitTimeMs <= 60000 ? p.waitTimeMs : 5000;
    const int keepAlive = p.keepAliveMs > 0 && p.keepAliveMs <= 60000 ? p.keepAliveMs : 3000;
    simlink::Link::Callbacks cb;
    // The callbacks hold a plain pointer because the link belongs to the session; a shared one
    // would make the session keep itself alive. ReaderScope marks the thread, so that request and
    // logout know when they are called from inside a callback.
    cb.onMedia = [raw](const simlink::MediaView& m) { ReaderScope r(raw); onMedia(raw, m); };
    cb.onEvent = [raw](const Json::Value& ev) { ReaderScope r(raw); onEvent(raw, ev); };
    cb.onClosed = [raw](const std::string&) { ReaderScope r(raw); onClosed(raw); };
    bool opened = false;
    // At least one attempt and at most five, so 0 becomes 1 and 9 becomes 5.
    const int tries = int(clampInt(p.connectTries, 1, 5));
    for (int i = 0; i < tries && !opened; ++i) {
        // Pauses between attempts only, not before the first or after the last.
        if (i)
            std::this_thread::sleep_for(std::chrono::milliseconds(clampInt(p.tryIntervalMs, 0, 5000)));
        opened = s.link.open(s.address, s.port, wait, cb, keepAlive, 3 * keepAlive, nullptr);
    }
    if (!opened) {
        *error = WREN_CONNECT_FAILED;
        return false;
    }
    Json::Value req, rep;
    req["op"] = "login";
    req["user"] = s.user;
    req["password"] = s.password;
    // Goes to the link directly and not through request, because a login reads the codes
    // differently: -3 is a wrong password here, and the reason goes to *error.
    const int code = s.link.request(req, &rep, wait);
    if (code != 0) {
        // The link is closed before the failed login lets go of the session, which its callbacks
        // point to.
        s.link.close();
        *error = code == -3 ? WREN_PASSWORD_ERROR : code == simlink::LINK_TIMEOUT ? WREN_TIMEOUT : WREN_CONNECT_FAILED;
        return false;
    }
    simlink::Reader in;
    // The numbers and the serial inside the device object are optional: a missing one reads as 0
    // or empty, while one out of range fails the login.
    simlink::Fields d = in.fields(rep, "login answer").object("device");
    const std::string serial = d.textOr("serial", 1024, "");
    const int32_t alarmInputs = d.integerOr("alarmInputs", 0, 255, 0);
    const int32_t alarmOutputs = d.integerOr("alarmOutputs", 0, 255, 0);
    const int32_t channels = d.integerOr("channels", 0, 255, 0);
    const int32_t devType = d.has("wren") ? d.object("wren").integerOr("devType", 0, 255, 0) : 0;
    std::vector<TalkFormat> formats;
    // Without this list the device simply has no formats to offer, and queryTalkFormats returns a
    // count of 0.
    if (d.has("talk")) {
        simlink::Items talk = d.array("talk", 64);
        for (size_t i = 0; i < talk.size(); ++i) {
            simlink::Fields t = talk.object(i);
            TalkFormat f;
            f.encodeType = t.integerOr("encodeType", 0, 255, 0);
            f.bitsPerSample = t.integerOr("bitsPerSample", 0, 32, 0);
            f.sampleRate = t.integerOr("sampleRate", 0, 192000, 0);
            formats.push_back(f);
        }
    }
    // One check covers all the reads above, so a malformed answer leaves the caller's info
    // untouched.
    if (!in.ok()) {
        badAnswer("login answer", in);
        s.link.close();
        *error = WREN_CONNECT_FAILED;
        return false;
    }
    s.talkFormats = formats;
    if (info) {
        std::memset(info, 0, sizeof *info);
        // A serial longer than the field is cut and still ends with a zero byte.
        std::snprintf(info->serialNumber, sizeof info->serialNumber, "%s", serial.c_str());
        // The narrowing to 8 bits loses nothing, since the reads above allowed just 0 to 255.
        info->alarmInPortNum = uint8_t(alarmInputs);
        info->alarmOutPortNum = uint8_t(alarmOutputs);
        info->diskNum = 1;
        info->deviceType = uint8_t(devType);
        info->chanNum = uint8_t(channels);
    }
    return true;
}

int32_t login(const char* address, uint16_t port, const char* user, const char* password, WREN_DEVICEINFO* info,
              int32_t* errorOut)
{
    if (errorOut)
        *errorOut = 0;
    // strnlen looks at one byte more than is allowed, so a 128 character address passes and a
    // longer one is refused without reading to its end.
    if (!address || !*address || !user || !password || strnlen(address, 129) > 128 || strnlen(user, 65) > 64
        || strnlen(password, 65) > 64) {
        if (errorOut)
            *errorOut = WREN_PARAMETER_ERROR;
        return failWith(WREN_PARAMETER_ERROR);
    }
    auto s = std::make_shared<Session>();
    s->address = address;
    s->port = port;
    s->user = user;
    s->password = password;
    uint32_t error = 0;
    if (!connectSession(*s, s.get(), info, &error)) {
        if (errorOut)
            *errorOut = int32_t(error);
        return failWith(error);
    }
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    // The number is given after the device has accepted the login, so a failed attempt leaves
    // nothing in the table.
    s->login = L.newHandle();
    L.sessions[s->login] = s;
    return ok(s->login);
}

// Ends a login for both logout and cleanup. It leaves the table first, so that new calls fail,
// then tells the device, drops the handles and closes the link, and last waits for a message that
// may be running.
int32_t logoutSession(const std::shared_ptr<Session>& s)
{
    Library& L = lib();
    {
        std::lock_guard<std::mutex> l(L.mu);
        // The erase decides between two logouts at the same time: one removes the entry and goes
        // on, the other finds nothing and fails.
        if (!L.sessions.erase(s->login))
            return failWith(WREN_INVALID_HANDLE);
        // With the owner entries gone, calls on this login's stream handles fail as invalid from
        // here on.
        for (auto o = L.owner.begin(); o != L.owner.end();)
            o = o->second == s->login ? L.owner.erase(o) : std::next(o);
    }
    std::lock_guard<std::mutex> connecting(s->connectMu);
    s->loggedOut = true;
    s->listening = false;
    // Telling the device is a courtesy; the result is ignored, as the link is closed in any case.
    if (!s->lost) {
        Json::Value req;
        req["op"] = "logout";
        request(*s, req, nullptr, 2000);
    }
    {
        // Taking this lock waits for a stream callback running on another thread. Afterwards late
        // data and a finishing download find no handle and call nobody.
        std::lock_guard<std::recursive_mutex> l(s->cbMu);
        for (auto& kv : s->handles)
            kv.second.cancelled = true;
        s->handles.clear();
        s->byDevId.clear();
    }
    if (ReaderScope::isReaderOf(s.get())) {
        // Logged out from inside one of its own callbacks: the link ends on
        // the event thread, which also holds the session until then.
        postEvent([s] { s->link.close(); });
    } else {
        s->link.close();
    }
    // A message of this login that the event thread runs right now ends
    // before the logout returns; later ones find the login gone. (Not from
    // inside a callback of the library: that thread may hold what the message
    // callback waits for.)
    if (!onEventThread() && !ReaderScope::onReader()) {
        // Taking the lock is the whole purpose: the event thread holds it while a message callback
        // runs.
        std::lock_guard<std::recursive_mutex> wait(L.eventMu);
    }
    return ok();
}

int32_t logout(int32_t loginId)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    return logoutSession(s);
}

int32_t cleanup()
{
    Library& L = lib();
    std::vector<std::shared_ptr<Session>> all;
    {
        // The sessions are copied out because logoutSession takes the same lock and erases from
        // the map being walked.
        std::lock_guard<std::mutex> l(L.mu);
        for (auto& kv : L.sessions)
            all.push_back(kv.second);
    }
    for (auto& s : all)
        logoutSession(s);
    // The callback thread ends with the clean-up (after what it holds has
    // run), outside the lock its callbacks may take.
    std::unique_ptr<simlink::EventThread> events;
    {
        // The callbacks have to be registered again after a cleanup, while the connection
        // parameters stay as set.
        std::lock_guard<std::mutex> l(L.mu);
        L.msgCb = nullptr;
        L.msgUser = nullptr;
        L.discCb = nullptr;
        L.discUser = nullptr;
        L.finds.clear();
        // Moved out under the lock but ended after it: a queued event takes this lock to look up
        // its callback, and waiting for the thread with the lock held would block both.
        events = std::move(L.events);
    }
    events.reset();
    return ok();
}

int32_t startListen(int32_t loginId)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    // Just the change from off to on posts the message; starting again while listening succeeds
    // without a second one.
    if (!s->listening.exchange(true))
        postMessage(WREN_MSG_LISTENING, loginId, {}, s->address, s->port);
    return ok();
}

int32_t stopListen(int32_t loginId)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    s->listening = false;
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    // The next startListen begins with all channels at 0 instead of states from before the pause.
    s->alarmStates.clear();
    return ok();
}

// ---- live video --------------------------------------------------------------------------------

int32_t realPlay(int32_t loginId, int32_t channel, int32_t kind)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    // Checked before anything is sent, so no stream has to be closed again.
    if (channel < 0 || channel > 255 || kind < WREN_STREAM_MAIN || kind > WREN_STREAM_FOURTH)
        return failWith(WREN_PARAMETER_ERROR);
    Handle h;
    h.kind = K_LIVE;
    h.channel = channel;
    // The device is asked for one of two streams here: every kind other than the main one is
    // requested as the sub stream.
    h.sub = kind != WREN_STREAM_MAIN;
    Json::Value req, rep;
    req["op"] = "live.open";
    req["channel"] = channel;
    req["sub"] = h.sub;
    if (request(*s, req, &rep) != 0)
        return 0;
    simlink::Reader in;
    const uint32_t id = in.fields(rep, "live answer").unsigned32("stream", 0, UINT32_MAX);
    if (!in.ok())
        return failBadAnswer("live answer", in);
    h.devId = id;
    h.onDevice = true;
    const int32_t handle = addHandle(s, h);
    // The session may have been logged out while the device was answering; the stream it opened
    // would otherwise have no owner.
    if (!handle)
        closeOnDevice(*s, "live.close", "stream", h);
    return handle;
}

int32_t setRealData(int32_t live, WREN_RealDataCallback cb, void* user)
{
    // A live stream is opened without a callback and its data is dropped until one is set here.
    // Passing null stops delivery but leaves the stream open.
    return withHandle(live, K_LIVE, [&](Session& s, Handle& h) {
        h.liveCb = cb;
        h.liveUser = cb ? user : nullptr;
        // Data so far went nowhere: the stream starts again at a key frame.
        if (cb && h.onDevice && !s.lost)
            simlink::postKeyFrame(s.link, h.devId);
        return ok();
    });
}

int32_t stopRealPlay(int32_t live)
{
    Handle h;
    // The handle is gone whatever the device answers. A 0 from the close below therefore does not
    // mean that the stop can be tried again; a second one fails as an invalid handle.
    auto s = takeHandle(live, K_LIVE, &h);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    return closeOnDevice(*s, "live.close", "stream", h);
}

int32_t makeKeyFrame(int32_t loginId, int32_t channel, int32_t streamType)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    Json::Value req;
    req["op"] = "key.channel";
    req["channel"] = channel;
    // Both 0 and 1 mean the main stream here, and every other type the sub stream.
    req["sub"] = !(streamType == 0 || streamType == 1);
    return request(*s, req, nullptr, 3000) == 0 ? ok() : 0;
}

// ---- talk --------------------------------------------------------------------------------------

int32_t queryTalkFormats(int32_t loginId, int32_t kind, void* buffer, uint32_t size, uint32_t* returned)
{
    if (returned)
        *returned = 0;
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    // This query is served for one kind only; any other is refused before the buffer is looked at.
    if (kind != 9)
        return failWith(WREN_NOSUPPORT);
    // The whole structure is written whatever the count, so the buffer must hold all of it. Unused
    // entries are zero.
    if (!buffer || size < sizeof(WREN_TALKFORMATS))
        return failWith(WREN_PARAMETER_ERROR);
    WREN_TALKFORMATS out{};
    out.count = int32_t(std::min<size_t>(s->talkFormats.size(), 64));
    for (int32_t i = 0; i < out.count; ++i) {
        out.formats[i].encodeType = s->talkFormats[size_t(i)].encodeType;
        out.formats[i].bitsPerSample = s->talkFormats[size_t(i)].bitsPerSample;
        out.formats[i].sampleRate = s->talkFormats[size_t(i)].sampleRate;
    }
    std::memcpy(buffer, &out, sizeof out);
    if (returned)
        *returned = sizeof out;
    return ok();
}

int32_t setTalkFormat(int32_t loginId, int32_t kind, const WREN_TALKFORMAT* format)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    if (!format || kind != 1)
        return failWith(WREN_PARAMETER_ERROR);
    Json::Value req;
    req["op"] = "wren.talkformat";
    req["encodeType"] = format->encodeType;
    req["bitsPerSample"] = format->bitsPerSample;
    // The values are sent on as given; the device decides whether it takes the format.
    req["sampleRate"] = format->sampleRate;
    return request(*s, req, nullptr, 3000) == 0 ? ok() : 0;
}

int32_t startTalk(int32_t loginId, WREN_TalkDataCallback cb, void* user)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    Json::Value req, rep;
    req["op"] = "talk.start";
    if (request(*s, req, &rep, 3000) != 0)
        return 0;
    simlink::Reader in;
    const uint32_t id = in.fields(rep, "talk answer").unsigned32("id", 0, UINT32_MAX);
    if (!in.ok())
        return failBadAnswer("talk answer", in);
    Handle h;
    h.kind = K_TALK;
    h.devId = id;
    h.onDevice = true;
    // Set before the handle is filed, so the first audio block already finds its callback.
    h.talkCb = cb;
    h.talkUser = user;
    const int32_t handle = addHandle(s, h);
    if (!handle)
        closeOnDevice(*s, "talk.stop", "id", h);
    return handle;
}

int32_t stopTalk(int32_t talk)
{
    Handle h;
    auto s = takeHandle(talk, K_TALK, &h);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    return closeOnDevice(*s, "talk.stop", "id", h);
}

int32_t sendTalk(int32_t talk, const char* data, int32_t length)
{
    // Takes 1 to 65536 bytes per call.
    if (!data || length <= 0 || length > 65536)
        return failWith(WREN_PARAMETER_ERROR);
    return withHandle(talk, K_TALK, [&](Session& s, Handle& h) {
        if (!h.onDevice || s.lost)
            return failWith(WREN_SEND_ERROR);
        // The audio goes out as media and not as a request, so no answer from the device is
        // checked. Success returns the length: 320 bytes sent give 320.
        return s.link.postMedia(h.devId, simlink::DATA_TALK, reinterpret_cast<const uint8_t*>(data),
                                size_t(length))
            ? ok(length) : failWith(WREN_SEND_ERROR);
    });
}

// ---- PTZ, states and configuration ---------------------------------------------------------------

int32_t ptz(int32_t loginId, int32_t channel, int32_t command, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t stop)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    return request(*s, simlink::ptzRequest(channel, command, p1, p2, p3, stop != 0), nullptr, 3000) == 0 ? ok() : 0;
}

// Copies a hex block of a reply into buffer[size]; the bytes copied.
bool copyData(const Json::Value& rep, void* buffer, uint32_t size, uint32_t* returned)
{
    simlink::Reader in;
    // The limit counts hex digits, two to a byte, so it leaves room for the 8 MiB that getConfig
    // may ask for.
    const std::string hex = in.fields(rep, "configuration answer").text("data", 32u * 1024u * 1024u);
    std::vector<uint8_t> data;
    if (!in.ok() || !fromHex(hex, &data)) {
        if (!in.ok())
            badAnswer("configuration answer", in);
        t_lastError = WREN_TIMEOUT;
        return false;
    }
    // A longer answer is cut without an error: 100 bytes for a buffer of 60 copy 60 and report 60.
    // A shorter one leaves the rest of the buffer as it was, so callers need the returned count.
    const size_t n = std::min<size_t>(data.size(), size);
    if (n)
        std::memcpy(buffer, data.data(), n);
    if (returned)
        *returned = uint32_t(n);
    return true;
}

int32_t queryState(int32_t loginId, int32_t state, void* buffer, uint32_t size, uint32_t* returned, int32_t waitMs)
{
    // Cleared first, so every failure below leaves a count of 0.
    if (returned)
        *returned = 0;
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    if (!buffer || !size)
        return failWith(WREN_PARAMETER_ERROR);
    Json::Value req, rep;
    req["op"] = "wren.state";
    req["state"] = state;
    if (request(*s, req, &rep, waitMs) != 0)
        return 0;
    return copyData(rep, buffer, size, returned) ? ok() : 0;
}

int32_t getConfig(int32_t loginId, uint32_t command, int32_t channel, void* buffer, uint32_t size,
                  uint32_t* returned, int32_t waitMs, const void* condition, uint32_t conditionSize)
{
    if (returned)
        *returned = 0;
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    // A condition is optional, but a size without a pointer is refused. The limits keep one call
    // from building an enormous hex text.
    if (!buffer || !size || size > 8u * 1024u * 1024u || (conditionSize && !condition) || conditionSize > 65536)
        return failWith(WREN_PARAMETER_ERROR);
    Json::Value req, rep;
    req["op"] = "config.get";
    req["command"] = Json::UInt(command);
    req["channel"] = channel;
    req["size"] = Json::UInt(size);
    if (conditionSize)
        req["condition"] = toHex(condition, conditionSize);
    if (request(*s, req, &rep, waitMs) != 0)
        return 0;
    return copyData(rep, buffer, size, returned) ? ok() : 0;
}

int32_t setConfig(int32_t loginId, uint32_t command, int32_t channel, const void* buffer, uint32_t size,
                  int32_t waitMs)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    // The limit for writing is 4 MiB, half of that for reading, and the hex text sent is twice the
    // size of the block.
    if (!buffer || !size || size > 4u * 1024u * 1024u)
        return failWith(WREN_PARAMETER_ERROR);
    Json::Value req;
    req["op"] = "config.set";
    req["command"] = Json::UInt(command);
    req["channel"] = channel;
    req["data"] = toHex(buffer, size);
    return request(*s, req, nullptr, waitMs) == 0 ? ok() : 0;
}

// ---- record search -------------------------------------------------------------------------------

int32_t findFile(int32_t loginId, int32_t channel, int32_t type, const WREN_TIME* start, const WREN_TIME* end,
                 int32_t waitMs)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    if (!start || !end || !validTime(*start) || !validTime(*end))
        return failWith(WREN_PARAMETER_ERROR);
    Json::Value req, rep;
    req["op"] = "record.find";
    req["channel"] = channel;
    req["type"] = type;
    req["start"] = Json::Int64(toTime(*start));
    req["end"] = Json::Int64(toTime(*end));
    req["max"] = 4096;
    if (request(*s, req, &rep, waitMs) != 0)
        return 0;
    simlink::Reader in;
    // The array limit matches the max sent with the request, so an answer with more than 4096
    // records fails the search.
    simlink::Items files = in.fields(rep, "search answer").array("files", 4096);
    auto job = std::make_shared<FindJob>();
    for (size_t i = 0; i < files.size(); ++i) {
        simlink::Fields f = files.object(i);
        const int64_t fs = f.integer64("start", 0, kMaxRecordTime);
        const int64_t fe = f.integer64("end", 0, kMaxRecordTime);
        WREN_RECORDFILE r{};
        r.channel = f.integerOr("channel", 0, 255, 0);
        const std::string name = f.textOr("name", 1024, "");
        // Sizes above INT32_MAX are held at that value, although the field is unsigned.
        r.size = uint32_t(clampInt(f.integer64Or("size", 0, INT64_MAX, 0), 0, INT32_MAX));
        r.recordType = f.integerOr("type", 0, 255, 0);
        // Stops before a partly read record is stored. The check after the loop then fails the
        // whole search, so the caller gets no shortened list.
        if (!in.ok())
            break;
        std::snprintf(r.fileName, sizeof r.fileName, "%s", name.c_str());
        r.startTime = fromTime(fs);
        r.endTime = fromTime(fe);
        r.driveNo = 1;
        // The place in the answer, counted from 1.
        r.startCluster = uint32_t(i + 1);
        // The low 16 bits of the start time: 1700000000 gives 61696.
        r.word196 = uint32_t(fs & 0xFFFF);
        r.word200 = uint32_t(fe & 0xFFFF);
        job->files.push_back(r);
    }
    if (!in.ok())
        return failBadAnswer("search answer", in);
    Library& L = lib();
    // Taken after the request, so that a slow device does not hold up the other calls of the
    // library.
    std::lock_guard<std::mutex> l(L.mu);
    const int32_t handle = L.newHandle();
    L.finds[handle] = job;
    return ok(handle);
}

// Gives 1 with a record, 0 at the end of the list and -1 for a failure, so callers must keep 0 and
// -1 apart. It reads the stored result and sends nothing.
int32_t findNext(int32_t find, WREN_RECORDFILE* out)
{
    if (!out)
        return -1;
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    auto it = L.finds.find(find);
    if (it == L.finds.end()) {
        t_lastError = WREN_INVALID_HANDLE;
        return -1;
    }
    FindJob& j = *it->second;
    // A record is handed out once; there is no way back except a new search.
    if (j.next < j.files.size()) {
        *out = j.files[j.next++];
        return ok(1);
    }
    return ok(0);
}

int32_t findClose(int32_t find)
{
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    return L.finds.erase(find) ? ok() : failWith(WREN_INVALID_HANDLE);
}

// ---- playback ------------------------------------------------------------------------------------

// Opens a playback on the device, paused until its first resume.
int32_t openPlay(const std::shared_ptr<Session>& s, Json::Value req, Handle h)
{
    req["op"] = "play.open";
    // Paused so that no data arrives before the handle is filed. The caller starts the playback
    // with W_PausePlayback and a pause value of 0.
    req["paused"] = true;
    Json::Value rep;
    if (request(*s, req, &rep, 5000) != 0)
        return 0;
    simlink::Reader in;
    simlink::Fields f = in.fields(rep, "playback answer");
    const uint32_t id = f.unsigned32("id", 0, UINT32_MAX);
    const int64_t total = f.integer64Or("total", INT64_MIN, INT64_MAX, 0);
    if (!in.ok())
        return failBadAnswer("playback answer", in);
    // A playback by time keeps the seconds its caller computed; a file takes the total that the
    // device gives.
    if (!h.byTime && total > 0)
        h.total = clampInt(total, 0, INT32_MAX);
    h.devId = id;
    h.onDevice = true;
    const int32_t handle = addHandle(s, h);
    if (!handle)
        closeOnDevice(*s, "play.close", "id", h);
    return handle;
}

int32_t playByFile(int32_t loginId, const WREN_RECORDFILE* file, WREN_PosCallback pos, void* posUser,
                   WREN_PlayDataCallback data, void* dataUser)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    // A length equal to the size of the array means that the name has no end inside it, so it is
    // refused, as is an empty name.
    if (!file || !file->fileName[0] || strnlen(file->fileName, sizeof file->fileName) >= sizeof file->fileName)
        return failWith(WREN_PARAMETER_ERROR);
    Handle h;
    h.kind = K_PLAYBACK;
    h.posCb = pos;
    h.posUser = posUser;
    h.playCb = data;
    h.playUser = dataUser;
    h.channel = file->channel;
    // The times are needed just for seeking by time, so a record without valid ones still plays.
    if (validTime(file->startTime) && validTime(file->endTime)) {
        h.start = toTime(file->startTime);
        h.end = toTime(file->endTime);
    }
    Json::Value req;
    req["file"] = std::string(file->fileName, strnlen(file->fileName, sizeof file->fileName));
    return openPlay(s, req, h);
}

int32_t playByTime(int32_t loginId, int32_t channel, const WREN_TIME* start, const WREN_TIME* end,
                   WREN_PosCallback pos, void* posUser, WREN_PlayDataCallback data, void* dataUser)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    if (!start || !end || !validTime(*start) || !validTime(*end))
        return failWith(WREN_PARAMETER_ERROR);
    Handle h;
    h.kind = K_PLAYBACK;
    h.byTime = true;
    h.channel = channel;
    h.start = toTime(*start);
    h.end = toTime(*end);
    // Positions of this playback count in seconds: from 10:00:00 to 10:05:00 the total is 300.
    h.total = h.end - h.start;
    // Refuses an empty span and one whose end lies before its start.
    if (h.total <= 0)
        return failWith(WREN_PARAMETER_ERROR);
    h.posCb = pos;
    h.posUser = posUser;
    h.playCb = data;
    h.playUser = dataUser;
    Json::Value req;
    req["channel"] = channel;
    req["start"] = Json::Int64(h.start);
    req["end"] = Json::Int64(h.end);
    return openPlay(s, req, h);
}

// Builds the request while it has the handle and sends it afterwards. With speed set, value is a
// step and cmd is not used, which is why the fast and slow calls pass null.
int32_t playControl(int32_t handle, const char* cmd, int64_t value, bool speed)
{
    std::shared_ptr<Session> s;
    Json::Value req;
    const int32_t found = withHandle(handle, K_PLAYBACK, [&](Session& sess, Handle& h) {
        if (!h.onDevice || h.ended || sess.lost)
            return failWith(WREN_SEND_ERROR);
        req["op"] = "play.ctl";
        req["id"] = Json::UInt(h.devId);
        if (speed) {
            // A step from 4 stays at 4. From 1 a slow step gives 0, sent as "faster" with 0, and
            // the next gives -1, sent as "slower" with 1.
            h.speedLevel = int32_t(clampInt(h.speedLevel + value, -4, 4));
            req["cmd"] = h.speedLevel >= 0 ? "faster" : "slower";
            req["value"] = std::abs(h.speedLevel);
        } else {
            req["cmd"] = cmd;
            req["value"] = Json::Int64(value);
        }
        return ok();
    }, &s);
    if (!found || !s)
        return 0;
    // Sent after withHandle has returned: the reader thread takes the session's lock to deliver
    // data, and holding it here could keep that thread from reading the answer.
    return request(*s, req, nullptr, 3000) == 0 ? ok() : 0;
}

int32_t seek(int32_t handle, int32_t byTime, int32_t byFile)
{
    std::shared_ptr<Session> s;
    int64_t value = -1;
    const int32_t found = withHandle(handle, K_PLAYBACK, [&](Session&, Handle& h) {
        // byTime has priority; byFile counts only when byTime is negative.
        if (byTime >= 0) {
            // A time of day (time_t), or seconds from the start of the playback.
            const int64_t t = byTime >= 100000000 ? int64_t(byTime) : h.start + byTime;
            // The end itself is outside the span. A file played without valid times has start
            // equal to end and is refused here.
            if (h.end <= h.start || t < h.start || t >= h.end)
                return failWith(WREN_PARAMETER_ERROR);
            // For a file the time becomes a share of its total: 90 seconds into a 600 second file
            // of 6000 KiB gives 6000 * 90 / 600 = 900.
            value = h.byTime ? t : h.total * (t - h.start) / (h.end - h.start);
        } else if (byFile >= 0 && !h.byTime) {
            value = byFile;
        } else {
            return failWith(WREN_PARAMETER_ERROR);
        }
        return ok();
    }, &s);
    if (!found || !s)
        return 0;
    // playControl looks the handle up again, so a stop between the two steps makes the seek fail
    // instead of reaching a wrong stream.
    return playControl(handle, "seek", value, false);
}

int32_t stopPlayback(int32_t handle)
{
    Handle h;
    auto s = takeHandle(handle, K_PLAYBACK, &h);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    // After the end or a lost connection nothing is sent to the device, and the stop still
    // succeeds.
    if (h.ended)
        return ok();
    return closeOnDevice(*s, "play.close", "id", h);
}

// ---- downloads by the library (pictures) ------------------------------------------------------------

void runDownload(std::shared_ptr<Session> s, int32_t handle, Json::Value req, std::string path)
{
    // Runs on its own thread and owns copies of all it needs, including a share in the session. It
    // asks for the picture, writes the file and then reports to the handle if that still exists.
    Json::Value rep;
    int code = request(*s, req, &rep, 10000);
    std::vector<uint8_t> data;
    if (code == 0) {
        simlink::Reader in;
        const std::string hex = in.fields(rep, "picture answer").text("data", 64u * 1024u * 1024u);
        if (!in.ok())
            badAnswer("picture answer", in);
        if (!in.ok() || !fromHex(hex, &data))
            code = -1;
    }
    bool written = false;
    if (code == 0) {
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
            // fclose comes first in the expression so that the file is closed after a short write
            // too. Its result counts, because buffered data may fail to reach the disk only then.
            written = std::fclose(f) == 0 && written;
        }
    }
    // Held through the callbacks below, so stopDownload on another thread returns after they have
    // finished.
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    auto it = s->handles.find(handle);
    // A download that was stopped or logged out reports nothing.
    if (it == s->handles.end() || it->second.cancelled || !it->second.posCb)
        return;
    Handle& h = it->second;
    const int32_t total = int32_t(std::min<size_t>(data.size(), INT32_MAX));
    if (written) {
        // A picture of 2048 bytes reports (2048, 2048) and then (2048, -1); a failure reports -2
        // in place of the first position. Totals are in bytes here.
        h.posCb(handle, total, total, h.posUser);
    } else {
        // Nothing half written stays, and the failure is said before the end.
        std::remove(path.c_str());
        h.posCb(handle, total, -2, h.posUser);
    }
    // The report of the end, once; the handle stays until its stop.
    h.posCb(handle, total, -1, h.posUser);
    h.posCb = nullptr;
}

int32_t downloadByFile(int32_t loginId, const WREN_RECORDFILE* file, const char* path, WREN_PosCallback progress,
                       void* user)
{
    auto s = sessionOf(loginId);
    if (!s)
        return failWith(WREN_INVALID_HANDLE);
    if (!file || !path || !*path || !validTime(file->startTime))
        return failWith(WREN_PARAMETER_ERROR);
    Handle h;
    h.kind = K_DOWNLOAD;
    h.posCb = progress;
    h.posUser = user;
    // Filed before the thread starts, so the thread finds it when it reports and the caller can
    // stop it.
    const int32_t handle = addHandle(s, h);
    if (!handle)
        return 0;
    Json::Value req;
    req["op"] = "wren.picture";
    req["channel"] = file->channel;
    req["start"] = Json::Int64(toTime(file->startTime));
    req["name"] = std::string(file->fileName, strnlen(file->fileName, sizeof file->fileName));
    // The library writes the file on a thread of its own; the session stays
    // alive with it.
    std::thread(runDownload, s, handle, req, std::string(path)).detach();
    return handle;
}

int32_t stopDownload(int32_t handle)
{
    Handle h;
    // Withdraws the handle but does not interrupt the thread, which ends by itself and finds
    // nobody to report to.
    auto s = takeHandle(handle, K_DOWNLOAD, &h);
    return s ? ok() : failWith(WREN_INVALID_HANDLE);
}

// ---- LAN search ------------------------------------------------------------------------------------

int32_t searchDevices(char* buffer, int32_t size, int32_t* returned, int32_t waitMs)
{
    if (returned)
        *returned = 0;
    // Room for at least one entry is required, so room below cannot be 0.
    if (!buffer || size < int32_t(sizeof(WREN_DISCOVERY)))
        return failWith(WREN_PARAMETER_ERROR);
    Json::Value q;
    q["op"] = "lan.search";
    q["kind"] = "wren";
    simlink::LanSend why;
    const int fd = simlink::sendLanQuery("0.0.0.0", q, false, &why);
    if (fd < 0)
        return failWith(why == simlink::LanSend::BadAddress ? WREN_PARAMETER_ERROR
                        : why == simlink::LanSend::NoSocket ? WREN_CONNECT_FAILED
                                                             : WREN_SEND_ERROR);
    // Whole entries only; the bytes left over at the end of the buffer are not used.
    const size_t room = size_t(size) / sizeof(WREN_DISCOVERY);
    size_t found = 0;
    simlink::collectLanAnswers(fd, clampInt(waitMs, 0, 60000), [&](const Json::Value& a) {
        simlink::Reader in;
        simlink::Fields f = in.fields(a, "LAN answer");
        WREN_DISCOVERY d{};
        // Address and port are required, the rest may be missing. The address may not exceed its
        // field, so it is not cut, whereas a long host name is shortened when it is copied.
        const std::string address = f.text("address", sizeof d.address - 1);
        d.port = f.integer("port", 0, 65535);
        const std::string submask = f.textOr("submask", sizeof d.submask - 1, "");
        const std::string gateway = f.textOr("gateway", sizeof d.gateway - 1, "");
        const std::string mac = f.textOr("mac", 255, "");
        const int32_t wrenType = f.integerOr("wrenType", 0, 99, 0);
        const std::string name = f.textOr("hostName", 1024, "");
        if (!in.ok()) {
            badAnswer("LAN answer", in);  // a datagram that does not read is no device
            return true;
        }
        std::snprintf(d.address, sizeof d.address, "%s", address.c_str());
        std::snprintf(d.submask, sizeof d.submask, "%s", submask.c_str());
        std::snprintf(d.gateway, sizeof d.gateway, "%s", gateway.c_str());
        std::snprintf(d.mac, sizeof d.mac, "%s", mac.c_str());
        std::snprintf(d.deviceType, sizeof d.deviceType, "%d", int(wrenType));
        std::snprintf(d.name, sizeof d.name, "%s", name.c_str());
        // Copied as bytes because the caller's char buffer need not be aligned for the structure.
        std::memcpy(buffer + found * sizeof d, &d, sizeof d);
        // Returning false ends the search once the buffer is full: with room for 2, the first
        // device gives true and the second false.
        return ++found < room;
    });
    simlink::closeSocket(fd);
    if (returned)
        *returned = int32_t(found * sizeof(WREN_DISCOVERY));
    // Finding no device is still a success, with a returned count of 0.
    return ok();
}

// Every export catches: nothing thrown crosses into the caller.
template <class F>
auto guarded(int32_t onError, F f) -> decltype(f())
{
    try {
        return f();
    } catch (...) {
        t_lastError = WREN_PARAMETER_ERROR;
        // onError is the value that means failure for the wrapped call: 0 for most wrappers here,
        // but -1 for W_FindNextFile, where 0 already means the end of the list.
        return decltype(f())(onError);
    }
}

// ---- the functions behind the ordinals -------------------------------------------------------------

int32_t W_Cleanup(void) { return guarded(0, [] { return cleanup(); }); }
int32_t W_DownloadByRecordFile(int32_t login, const WREN_RECORDFILE* file, const char* path,
                               WREN_PosCallback progress, void* user)
{
    return guarded(0, [&] { return downloadByFile(login, file, path, progress, user); });
}
int32_t W_PlayFast(int32_t h) { return guarded(0, [&] { return playControl(h, nullptr, 1, true); }); }
int32_t W_PlaySlow(int32_t h) { return guarded(0, [&] { return playControl(h, nullptr, -1, true); }); }
int32_t W_FindClose(int32_t f) { return guarded(0, [&] { return findClose(f); }); }
// The unnamed parameters are accepted to keep the signature and have no effect on the search.
int32_t W_FindFile(int32_t login, int32_t channel, int32_t type, const char*, const WREN_TIME* start,
                   const WREN_TIME* end, int32_t, int32_t waitMs)
{
    return guarded(0, [&] { return findFile(login, channel, type, start, end, waitMs); });
}
int32_t W_FindNextFile(int32_t f, WREN_RECORDFILE* out) { return guarded(-1, [&] { return findNext(f, out); }); }
int32_t W_GetConfig(int32_t login, uint32_t command, int32_t channel, void* buffer, uint32_t size,
                    uint32_t* returned, int32_t waitMs, const void* condition, uint32_t conditionSize)
{
    return guarded(0, [&] {
        return getConfig(login, command, channel, buffer, size, returned, waitMs, condition, conditionSize);
    });
}
uint32_t W_GetLastError(void) { return t_lastError; }
int32_t W_SetDisconnectCallback(WREN_DisconnectCallback cb, void* user)
{
    // The callback and its user value change together under the lock, so an event does not see one
    // without the other.
    std::lock_guard<std::mutex> l(lib().mu);
    lib().discCb = cb;
    lib().discUser = cb ? user : nullptr;
    return ok();
}
int32_t W_Login(const char* address, uint16_t port, const char* user, const char* password, WREN_DEVICEINFO* info,
                int32_t* error, int32_t, int32_t)
{
    return guarded(0, [&] { return login(address, port, user, password, info, error); });
}
int32_t W_Logout(int32_t login) { return guarded(0, [&] { return logout(login); }); }
int32_t W_MakeKeyFrame(int32_t login, int32_t channel, int32_t type)
{
    return guarded(0, [&] { return makeKeyFrame(login, channel, type); });
}
int32_t W_PtzControl(int32_t login, int32_t channel, int32_t command, uint8_t p1, uint8_t p2, uint8_t p3,
                     uint8_t stop)
{
    return guarded(0, [&] { return ptz(login, channel, command, p1, p2, p3, stop); });
}
int32_t W_PausePlayback(int32_t h, int32_t pause)
{
    // Any value other than 0 pauses. A new playback starts paused, so a call with 0 is also what
    // sets it going.
    return guarded(0, [&] { return playControl(h, pause ? "pause" : "resume", 0, false); });
}
int32_t W_PlayBackByRecordFile(int32_t login, const WREN_RECORDFILE* file, void*, WREN_PosCallback pos,
                               void* posUser, WREN_PlayDataCallback data, void* dataUser)
{
    return guarded(0, [&] { return playByFile(login, file, pos, posUser, data, dataUser); });
}
int32_t W_PlayBackByTime(int32_t login, int32_t channel, const WREN_TIME* start, const WREN_TIME* end, void*,
                         WREN_PosCallback pos, void* posUser, WREN_PlayDataCallback data, void* dataUser, int32_t)
{
    return guarded(0, [&] { return playByTime(login, channel, start, end, pos, posUser, data, dataUser); });
}
int32_t W_QueryTalkFormats(int32_t login, int32_t kind, void* buffer, uint32_t size, uint32_t* returned, int32_t)
{
    return guarded(0, [&] { return queryTalkFormats(login, kind, buffer, size, returned); });
}
int32_t W_QueryState(int32_t login, int32_t state, void* buffer, uint32_t size, uint32_t* returned, int32_t waitMs)
{
    return guarded(0, [&] { return queryState(login, state, buffer, size, returned, waitMs); });
}
int32_t W_RealPlay(int32_t login, int32_t channel, void*, int32_t kind, int32_t)
{
    return guarded(0, [&] { return realPlay(login, channel, kind); });
}
int32_t W_SeekPlayback(int32_t h, int32_t byTime, int32_t byFile)
{
    return guarded(0, [&] { return seek(h, byTime, byFile); });
}
int32_t W_SetMessageCallback(WREN_MessageCallback cb, void* user)
{
    // The lock keeps the callback and its user value a matching pair; null removes both.
    std::lock_guard<std::mutex> l(lib().mu);
    lib().msgCb = cb;
    lib().msgUser = cb ? user : nullptr;
    return ok();
}
int32_t W_SetConfig(int32_t login, uint32_t command, int32_t channel, const void* buffer, uint32_t size,
                    int32_t waitMs)
{
    return guarded(0, [&] { return setConfig(login, command, channel, buffer, size, waitMs); });
}
int32_t W_SetTalkFormat(int32_t login, int32_t kind, const WREN_TALKFORMAT* format)
{
    return guarded(0, [&] { return setTalkFormat(login, kind, format); });
}
int32_t W_SetConnectParams(const WREN_CONNECT_PARAMS* params)
{
    if (!params)
        return failWith(WREN_PARAMETER_ERROR);
    // The values are stored as given; connectSession brings them into range at each login.
    std::lock_guard<std::mutex> l(lib().mu);
    lib().params = *params;
    return ok();
}
int32_t W_SetRealDataCallback(int32_t live, WREN_RealDataCallback cb, void* user)
{
    return guarded(0, [&] { return setRealData(live, cb, user); });
}
int32_t W_StartListen(int32_t login) { return guarded(0, [&] { return startListen(login); }); }
int32_t W_StartTalk(int32_t login, WREN_TalkDataCallback cb, void* user)
{
    return guarded(0, [&] { return startTalk(login, cb, user); });
}
int32_t W_StopDownload(int32_t h) { return guarded(0, [&] { return stopDownload(h); }); }
int32_t W_StopListen(int32_t login) { return guarded(0, [&] { return stopListen(login); }); }
int32_t W_StopPlayback(int32_t h) { return guarded(0, [&] { return stopPlayback(h); }); }
int32_t W_StopRealPlay(int32_t h) { return guarded(0, [&] { return stopRealPlay(h); }); }
int32_t W_StopTalk(int32_t h) { return guarded(0, [&] { return stopTalk(h); }); }
int32_t W_SendTalkData(int32_t h, const char* data, int32_t length)
{
    return guarded(0, [&] { return sendTalk(h, data, length); });
}

} // namespace

// The way to every W_ function above, since those have no linkage outside this source. The result
// is an untyped pointer, so the host has to cast it to exactly the signature that belongs to the
// number.
WREN_EXPORT void* Wrenlib_Ordinal(int32_t ordinal)
{
    switch (ordinal) {
    case WREN_ORD_CLEANUP: return reinterpret_cast<void*>(&W_Cleanup);
    case WREN_ORD_DOWNLOAD_FILE: return reinterpret_cast<void*>(&W_DownloadByRecordFile);
    case WREN_ORD_PLAY_FAST: return reinterpret_cast<void*>(&W_PlayFast);
    case WREN_ORD_FIND_CLOSE: return reinterpret_cast<void*>(&W_FindClose);
    case WREN_ORD_FIND_FILE: return reinterpret_cast<void*>(&W_FindFile);
    case WREN_ORD_FIND_NEXT: return reinterpret_cast<void*>(&W_FindNextFile);
    case WREN_ORD_GET_CONFIG: return reinterpret_cast<void*>(&W_GetConfig);
    case WREN_ORD_LAST_ERROR: return reinterpret_cast<void*>(&W_GetLastError);
    case WREN_ORD_DISCONNECT_CALLBACK: return reinterpret_cast<void*>(&W_SetDisconnectCallback);
    case WREN_ORD_LOGIN: return reinterpret_cast<void*>(&W_Login);
    case WREN_ORD_LOGOUT: return reinterpret_cast<void*>(&W_Logout);
    case WREN_ORD_KEY_FRAME: return reinterpret_cast<void*>(&W_MakeKeyFrame);
    case WREN_ORD_PTZ: return reinterpret_cast<void*>(&W_PtzControl);
    case WREN_ORD_PAUSE: return reinterpret_cast<void*>(&W_PausePlayback);
    case WREN_ORD_PLAY_FILE: return reinterpret_cast<void*>(&W_PlayBackByRecordFile);
    case WREN_ORD_PLAY_TIME: return reinterpret_cast<void*>(&W_PlayBackByTime);
    case WREN_ORD_TALK_FORMATS: return reinterpret_cast<void*>(&W_QueryTalkFormats);
    case WREN_ORD_QUERY_STATE: return reinterpret_cast<void*>(&W_QueryState);
    case WREN_ORD_REAL_PLAY: return reinterpret_cast<void*>(&W_RealPlay);
    case WREN_ORD_SEEK: return reinterpret_cast<void*>(&W_SeekPlayback);
    case WREN_ORD_MESSAGE_CALLBACK: return reinterpret_cast<void*>(&W_SetMessageCallback);
    case WREN_ORD_SET_CONFIG: return reinterpret_cast<void*>(&W_SetConfig);
    case WREN_ORD_SET_TALK_FORMAT: return reinterpret_cast<void*>(&W_SetTalkFormat);
    case WREN_ORD_CONNECT_PARAMS: return reinterpret_cast<void*>(&W_SetConnectParams);
    case WREN_ORD_REAL_DATA_CALLBACK: return reinterpret_cast<void*>(&W_SetRealDataCallback);
    case WREN_ORD_PLAY_SLOW: return reinterpret_cast<void*>(&W_PlaySlow);
    case WREN_ORD_START_LISTEN: return reinterpret_cast<void*>(&W_StartListen);
    case WREN_ORD_START_TALK: return reinterpret_cast<void*>(&W_StartTalk);
    case WREN_ORD_STOP_DOWNLOAD: return reinterpret_cast<void*>(&W_StopDownload);
    case WREN_ORD_STOP_LISTEN: return reinterpret_cast<void*>(&W_StopListen);
    case WREN_ORD_STOP_PLAYBACK: return reinterpret_cast<void*>(&W_StopPlayback);
    case WREN_ORD_STOP_REAL_PLAY: return reinterpret_cast<void*>(&W_StopRealPlay);
    case WREN_ORD_STOP_TALK: return reinterpret_cast<void*>(&W_StopTalk);
    case WREN_ORD_SEND_TALK: return reinterpret_cast<void*>(&W_SendTalkData);
    // An unknown number gives null, which the host can test before it calls.
    default: return nullptr;
    }
}

// Exported by its own name and not by number. It needs no login, and it blocks its caller while
// answers are collected.
WREN_EXPORT int32_t SDK_SearchDevices(char* buffer, int32_t size, int32_t* returned, int32_t waitMs)
{
    return guarded(0, [&] { return searchDevices(buffer, size, returned, waitMs); });
}
