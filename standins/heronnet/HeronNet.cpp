// heronnet on the simulator protocol: one simlink session per login, the
// LAN search through the simulator's answerer on loopback.
//
// Locks: the library lock (L.mu) guards the tables of sessions and handle
// owners; each session's cbMu (recursive) guards its handles and is held
// while a stream callback runs, so a stop that returns has no callback of its
// stream left running (a stop from inside the callback holds it already).
// Order: cbMu before L.mu. Device messages and disconnections are handed to
// the caller on the library's event thread, never under a lock.

#include "standins/heronnet/HeronNetApi.h"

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
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <iconv.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

// Serves a device client library whose functions are fetched by number: heronnet_Ordinal hands out
// wrappers that stop exceptions, and behind them each call becomes a JSON request to a simulated
// device. A login opens a link and files a Session in the Library; streams, talks and picture
// downloads become Handles inside that session. Answers come back through request(), which turns
// link codes into the calling thread's last error. Media and events arrive on the session's reader
// thread, are matched to a Handle by the device's own id and run the caller's callbacks. hInit has
// to come before hLogin, and hCleanup logs out whatever is still open.
#define HRN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One value per thread, so hLastError tells about a failure only when it is called on the thread
// whose call failed. What a picture worker or a reader thread sets here is not seen by the
// caller's threads.
thread_local int32_t t_lastError = HRN_ERR_NONE;

struct Session;
// The session whose reader thread this is, while its callbacks run.
using ReaderScope = simlink::ReaderScope<Session>;

// Returns 0, the failure value of the functions here, so that "return fail(...)" records the
// reason and ends the call in one step.
int32_t fail(int32_t error)
{
    t_lastError = error;
    return 0;
}

// Clears the thread's error along with returning success. The value must not be 0, which callers
// read as failure; it is 1, a new handle, or a byte count in hSendTalk.
int32_t ok(int32_t value = 1)
{
    t_lastError = HRN_ERR_NONE;
    return value;
}

// A device answer or event that does not read: one line names what was
// wrong; the caller drops it or fails its call.
int32_t badAnswer(const char* what, const simlink::Reader& in)
{
    std::fprintf(stderr, "heronnet: malformed %s: %s\n", what, in.error().c_str());
    // The wording goes to stderr, while the caller gets only the general device error and the 0
    // that fail returns.
    return fail(HRN_ERR_DEVICE);
}

// Clamps instead of cutting off high bits: 300 becomes 255 and -5 becomes 0, where a bare cast of
// 256 would have given 0.
uint8_t byteOf(int64_t v)
{
    return uint8_t(std::max<int64_t>(0, std::min<int64_t>(255, v)));
}

using simlink::fieldText;
using simlink::putText;

// Converts between code pages; characters the target lacks are dropped.
// The output holds at most maxOut bytes and ends at a whole character.
std::string convert(const char* to, const char* from, const std::string& in, size_t maxOut)
{
    // iconv_open takes the target first and the source second, which is why convert has its
    // parameters in that order.
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure with -1 cast to its handle type, not with null. A code page the
    // system lacks therefore gives an empty text, not an error.
    if (cd == iconv_t(-1))
        return std::string();
    std::string out(maxOut, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = &out[0];
    size_t dstLeft = maxOut;
    while (srcLeft > 0 && dstLeft > 0) {
        // iconv moves src and dst and lowers both counts itself, also when it stops early, so the
        // next round goes on from where this one stopped.
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
            break;
        // With a three-byte UTF-8 character that GBK lacks, the first byte is skipped here, then
        // the two bytes after it fail in turn because neither can start a character. So the whole
        // character goes and the text after it is still converted.
        if (errno == EILSEQ || errno == EINVAL) {
            ++src;  // a byte that starts no character of the source
            --srcLeft;
            continue;
        }
        break;  // E2BIG: the field is full
    }
    iconv_close(cd);
    // Cuts the buffer to what was written: with maxOut 31 and 21 bytes left over, 10 bytes remain.
    out.resize(maxOut - dstLeft);
    return out;
}

std::string utf8ToGbk(const std::string& s, size_t maxOut) { return convert("GBK", "UTF-8", s, maxOut); }
// A GBK character takes one or two bytes and becomes at most three in UTF-8, so three output bytes
// for each input byte always suffice and nothing is cut.
std::string gbkToUtf8(const std::string& s) { return convert("UTF-8", "GBK", s, s.size() * 3 + 4); }

bool validTime(const HRN_TIME& t)
{
    return simlink::validLocalTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The fields are read as local time of this machine. Callers run validTime first, since this
// conversion reports no error of its own.
int64_t toTime(const HRN_TIME& t)
{
    return simlink::localSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Times a device reports: from 1970 to the end of 2100.
const int64_t kMaxTime = 4133980799;

// std::tm counts years from 1900 and months from 0, so 117 and 0 become 2017 and 1. The braces
// fill HRN_TIME by position and depend on the order of its fields.
HRN_TIME fromTime(int64_t v)
{
    const std::tm tm = simlink::localParts(v);
    return HRN_TIME{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// An unknown kind gives 0, which onEvent takes as "no such message" and drops without a word.
int32_t commandOfAlarm(const std::string& kind)
{
    if (kind == "input") return HRN_MSG_ALARM_INPUT;
    if (kind == "motion") return HRN_MSG_MOTION;
    if (kind == "videoLoss") return HRN_MSG_VIDEO_LOST;
    if (kind == "tampering") return HRN_MSG_TAMPERING;
    if (kind == "diskFull") return HRN_MSG_DISK_FULL;
    if (kind == "diskError") return HRN_MSG_DISK_ERROR;
    return 0;
}

// The kind is checked whenever a handle is looked up, so a number of the wrong sort is refused:
// hStopLive on a playback handle fails with the handle error and leaves the playback running.
enum Kind { K_LIVE, K_PLAY, K_TALK, K_PICTURE };

// A picture download's worker shares this with its handle.
struct PictureJob {
    // Set without mu by hStopPlayback and logoutSession, and polled by the worker between blocks
    // and before callbacks; hence atomic.
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::condition_variable cv;
    // Guarded by mu and signalled through cv. It is the worker's last act, so whoever sees it true
    // knows that the file is closed and no callback will follow.
    bool done = false;
    std::thread::id worker;         // under mu
};

// The live record sits in its session's map and is used under cbMu. takeHandle copies it out, so a
// stop function works on its own copy after the entry is gone.
struct Handle {
    Kind kind = K_LIVE;
    // The id the device gave the stream, not the number the caller holds. Incoming media and
    // events carry this one.
    uint32_t devId = 0;
    // True while the device is thought to hold the stream. onClosed clears it for all handles,
    // after which closeOnDevice has nothing to send and playControl refuses.
    bool onDevice = false;
    bool noCallback = false;        // live: the device refuses a data session
    HRN_DataHandler dataCb = nullptr;
    void* dataUser = nullptr;
    HRN_PosHandler posCb = nullptr;
    void* posUser = nullptr;
    bool byTime = false;
    int64_t start = 0, end = 0;     // by time: the span
    // Set when the playback has finished or its connection was lost. From then on position events
    // are dropped, controls fail, and a stop returns without a request.
    bool ended = false;
    HRN_TalkHandler talkCb = nullptr;
    void* talkUser = nullptr;
    // Shared with the detached worker, so the job outlives this handle when a logout or stop
    // removes it first.
    std::shared_ptr<PictureJob> picture;
};

// One login. It is held by shared_ptr in the library's table, and also by calls in progress and by
// picture workers, so a logout on another thread does not destroy it under them. The link's
// callbacks hold only a raw pointer, so the session has to outlive its reader thread.
struct Session {
    // Stays 0 until hLogin files the session. As 0 is in no table, a connection lost during the
    // login reaches no disconnect handler.
    int32_t login = 0;
    std::string address, user, password;
    uint16_t port = 0;
    simlink::Link link;
    // Set once by onClosed and never cleared: a lost session does not reconnect, and the caller
    // has to log in again.
    std::atomic<bool> lost{false};
    // Set by the logout before the link is closed, so that onClosed does not report the caller's
    // own logout as a disconnection.
    std::atomic<bool> loggedOut{false};
    std::atomic<bool> alarmOn{false};
    int channels = 1;
    std::recursive_mutex cbMu;
    std::map<int32_t, Handle> handles;
    // From device id to handle number, beside handles. Both are changed under cbMu and have to
    // stay in step, or media would be given to the wrong stream or to none.
    std::map<uint32_t, int32_t> byDevId;
    std::map<int32_t, std::vector<uint8_t>> alarmStates;  // command -> channel states

    // Ends the link and joins its reader; from the logout, or from the event
    // thread once the reader has ended on its own (a lost device), whichever
    // comes first. Never from the reader itself.
    void closeLink()
    {
        // The logout and the event thread may both come here. The mutex lets the second one wait
        // until the first has finished closing.
        std::lock_guard<std::mutex> l(closeMu);
        link.close();
    }

private:
    std::mutex closeMu;
};

// The listener's answer callback holds this object as well, so stopping() can still be asked while
// an answer is being handled, even after the table has let go of it.
struct Search {
    simlink::LanListener listener;
};

struct Library {
    std::mutex mu;
    bool initialised = false;
    HRN_DisconnectHandler disconnectCb = nullptr;
    void* disconnectUser = nullptr;
    HRN_MessageHandler msgCb = nullptr;
    void* msgUser = nullptr;
    // Defaults until hSetNetParam replaces the whole block. The values are kept unchecked, and the
    // places that read them put a default in for one out of range.
    HRN_NETPARAM params{3000, 1000, 1, 0, 5000, 0, 1000, {}};
    std::map<int32_t, std::shared_ptr<Session>> sessions;
    std::map<int32_t, int32_t> owner;   // stream, talk and picture handle -> login
    std::map<int32_t, std::shared_ptr<Search>> searches;
    // Logins, searches, streams, talks and picture downloads all draw their numbers from this one
    // counter.
    simlink::HandleNumbers numbers;
    std::unique_ptr<simlink::EventThread> events;

    // To be called with mu held, as hLogin and hStartSearch do.
    int32_t newHandle() { return numbers.next(); }
};

Library& lib()
{
    // Held through a pointer that is never deleted, so no destructor runs at process exit while a
    // detached picture worker or another thread may still use it.
    static Library* l = new Library;  // lives for the process, as the library does
    return *l;
}

int answerWaitMs()
{
    std::lock_guard<std::mutex> l(lib().mu);
    const int32_t ms = lib().params.answerWaitMs;
    // Accepts 1 to 60000 ms. Anything else means the default, not the nearest bound: 70000 gives
    // 5000, not 60000. As this function takes the library lock, it must not be called with that
    // lock held.
    return ms > 0 && ms <= 60000 ? ms : 5000;
}

// Opening a stream: the device may first prepare a large picture size.
int openWaitMs()
{
    // With the default wait of 5000 this gives 30000; a configured 45000 stays 45000.
    return std::max(answerWaitMs(), 30000);
}

std::shared_ptr<Session> sessionOf(int32_t login)
{
    Library& L = lib();
    // The returned pointer keeps the session alive for the rest of the call, even when another
    // thread logs it out meanwhile.
    return simlink::findLocked(L.mu, L.sessions, login);
}

// Before hInit and after hCleanup there is no event thread, and the work is dropped. It takes the
// library lock, so callers may hold cbMu but not L.mu.
void postEvent(std::function<void()> f)
{
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    if (L.events)
        L.events->post(std::move(f));
}

// A device message to the caller's handler, on the event thread.
void postMessage(Session* s, int32_t command, std::vector<char> buffer)
{
    // Copied now because the event runs later on another thread, when the session behind the raw
    // pointer may be gone.
    const int32_t login = s->login;
    const std::string address = s->address;
    const int32_t port = s->port;
    postEvent([=] {
        Library& L = lib();
        // The login is looked up again at delivery, so a message queued before a logout is not
        // handed out after it. The handler, too, is the one registered at that moment, not the one
        // at the time of the event.
        simlink::callRegistered(L.mu, L.msgCb, L.msgUser, [&] { return L.sessions.count(login) > 0; },
                                [&](HRN_MessageHandler cb, void* user) {
                                    // The buffer and the address belong to the queued event and
                                    // last only until the handler returns; a handler that needs
                                    // them later has to copy them.
                                    cb(command, login, buffer.data(), uint32_t(buffer.size()), address.c_str(), port,
                                       user);
                                });
    });
}

void onMedia(Session* s, const simlink::MediaView& m)
{
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    // Frames may still arrive for a stream that was just stopped, or before a new one has been
    // entered. They find no handle and are dropped.
    const auto found = simlink::streamHandle(*s, m.stream);
    if (!found.second)
        return;
    Handle& h = *found.second;
    const int32_t handle = found.first;
    if (h.kind == K_TALK) {
        if (h.talkCb)
            h.talkCb(handle, reinterpret_cast<const char*>(m.data), int32_t(m.length), 0, h.talkUser);
        return;
    }
    // Nothing may use h after this call: the callback may stop its own stream, which removes the
    // entry h refers to. Data other than audio is passed on as video.
    if (h.dataCb)
        h.dataCb(handle, m.dataType == simlink::DATA_AUDIO ? HRN_DATA_AUDIO : HRN_DATA_VIDEO, m.data,
                 uint32_t(m.length), h.dataUser);
}

void onEvent(Session* s, const Json::Value& ev)
{
    simlink::Reader in;
    simlink::Fields f = in.fields(ev, "event");
    const std::string op = f.op();
    if (op == "alarm") {
        const int32_t command = commandOfAlarm(f.text("kind", 32));
        const int32_t channel = f.integer("channel", 0, 1023);
        const bool on = f.flagOr("on", false);
        // The reads above note their errors in the reader, so one check after the last of them is
        // enough.
        if (!in.ok()) {
            badAnswer("alarm event", in);
            return;
        }
        // The channel becomes an index into the state list below, so one beyond the session's
        // channels has to be dropped here.
        if (!command || channel >= s->channels || !s->alarmOn)
            return;
        std::vector<char> states;
        {
            std::lock_guard<std::recursive_mutex> l(s->cbMu);
            std::vector<uint8_t>& st = s->alarmStates[command];
            // Keeps the states already known and sets new places to 0, so the first event of a
            // kind starts from all channels off.
            st.resize(size_t(s->channels), 0);
            // A message carries the state of every channel, not just the changed one. With four
            // channels, motion on channel 2 gives 0 0 1 0; channel 0 coming on then gives 1 0 1 0,
            // and channel 2 going off gives 1 0 0 0.
            st[size_t(channel)] = on ? 1 : 0;
            states.assign(st.begin(), st.end());
        }
        postMessage(s, command, std::move(states));
        return;
    }
    if (op == "heron.message") {
        const int32_t command = f.integer("command", INT32_MIN, INT32_MAX);
        // The limit counts hexadecimal digits, two to a byte, so a message holds at most 65536
        // bytes.
        const std::string data = f.text("data", 2 * 65536);
        std::vector<uint8_t> bytes;
        if (in.ok() && !simlink::fromHex(data, &bytes))
            in.fail("event.data: expected hexadecimal bytes");
        if (!in.ok()) {
            badAnswer("device message", in);
            return;
        }
        if (!s->alarmOn)
            return;
        postMessage(s, command, std::vector<char>(bytes.begin(), bytes.end()));
        return;
    }
    if (op != "play.pos" && op != "play.end")
        return;
    const uint32_t id = f.unsigned32("id", 0, UINT32_MAX);
    const int32_t total = f.integerOr("total", 0, INT32_MAX, 0);
    int32_t pos = f.integerOr("pos", 0, INT32_MAX, 0);
    if (!in.ok()) {
        badAnswer("playback event", in);
        return;
    }
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    const auto found = simlink::streamHandle(*s, id);
    // Testing ended here keeps a late position from following the end, and a repeated end from
    // being reported twice.
    if (!found.second || found.second->kind != K_PLAY || found.second->ended)
        return;
    Handle& h = *found.second;
    const bool end = op == "play.end";
    if (end) {
        // Set before the callback runs, so that an hStopPlayback from inside it sees a finished
        // playback and sends nothing.
        h.ended = true;
        // The end is reported as complete whatever position came with it: with a total of 500 the
        // handler gets 500 of 500 and the end flag.
        pos = total;
    }
    if (h.posCb)
        h.posCb(found.first, pos, total, end ? 1 : 0, h.posUser);
}

void onClosed(Session* s)
{
    // The exchange lets just the first call through, so the ends and the disconnection are
    // reported once.
    if (s->lost.exchange(true))
        return;
    {
        // Nothing more arrives for any stream; playbacks end with the
        // connection, and say so.
        std::lock_guard<std::recursive_mutex> l(s->cbMu);
        for (auto& kv : s->handles) {
            Handle& h = kv.second;
            h.onDevice = false;
            if (h.kind == K_PLAY && !h.ended) {
                h.ended = true;
                // A playback cut off by the connection ends with position 0 of 0, unlike a regular
                // end, where the position equals the total.
                if (h.posCb)
                    h.posCb(kv.first, 0, 0, 1, h.posUser);
            }
        }
        s->byDevId.clear();
    }
    // After a logout, logoutSession sees to the closing of the link itself, and the caller expects
    // no disconnection message.
    if (s->loggedOut)
        return;
    const int32_t login = s->login;
    const std::string address = s->address;
    const int32_t port = s->port;
    // The reader ends with this call: it is joined on the event thread now,
    // not when the caller logs out (or never, when it does not).
    postEvent([login] {
        // Looks the session up by number instead of keeping a pointer. If a logout came first
        // nothing is found, and that logout closes the link.
        if (auto gone = sessionOf(login))
            gone->closeLink();
    });
    postEvent([=] {
        Library& L = lib();
        simlink::callRegistered(L.mu, L.disconnectCb, L.disconnectUser, [&] { return L.sessions.count(login) > 0; },
                                [&](HRN_DisconnectHandler cb, void* user) { cb(login, address.c_str(), port, user); });
    });
}

// Sends one request and waits for its answer. Failures leave their reason in t_lastError, while
// success leaves the old value there, so callers finish with ok() to clear it. Code 0 is success.
int request(Session& s, const Json::Value& req, Json::Value* rep, int timeoutMs = 0)
{
    // On a lost connection it fails at once instead of waiting for a time-out.
    if (s.lost) {
        t_lastError = HRN_ERR_SEND;
        return simlink::LINK_CLOSED;
    }
    // A callback runs on the thread that reads the answers. Waiting here would block that very
    // thread, so the request is posted instead.
    if (ReaderScope::isReaderOf(&s))
        return simlink::postFromReader(s.link, req, rep);
    // A wait of 0 or less means the configured one, and a longer wait is capped: 90000 becomes
    // 60000.
    const int code = s.link.request(req, rep, timeoutMs > 0 ? std::min(timeoutMs, 60000) : answerWaitMs());
    if (code == simlink::LINK_TIMEOUT)
        t_lastError = HRN_ERR_TIMEOUT;
    else if (code == simlink::LINK_CLOSED)
        t_lastError = HRN_ERR_SEND;
    else if (code == -11200)
        t_lastError = HRN_ERR_CHANNEL;
    else if (code == -6)
        t_lastError = HRN_ERR_NOT_FOUND;
    else if (code != 0)
        t_lastError = HRN_ERR_DEVICE;
    return code;
}

// ---- functions by ordinal ---------------------------------------------------------------------

int32_t hInit(HRN_DisconnectHandler handler, void* user)
{
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    // A second hInit keeps the running event thread and only replaces the disconnect handler.
    if (!L.events)
        L.events.reset(new simlink::EventThread("heronnet callback"));
    L.disconnectCb = handler;
    L.disconnectUser = handler ? user : nullptr;
    L.initialised = true;
    return ok();
}

int32_t logoutSession(const std::shared_ptr<Session>& s);
int32_t stopSearchOf(int32_t search);

int32_t hCleanup()
{
    Library& L = lib();
    // Sessions and searches are first collected under the lock and ended after it is released,
    // because logoutSession and stopSearchOf take the same lock, which is not recursive.
    std::vector<std::shared_ptr<Session>> all;
    std::vector<int32_t> searches;
    {
        std::lock_guard<std::mutex> l(L.mu);
        if (!L.initialised)
            return fail(HRN_ERR_NOT_INIT);
        for (auto& kv : L.sessions)
            all.push_back(kv.second);
        for (auto& kv : L.searches)
            searches.push_back(kv.first);
    }
    // Sessions go before the event thread does: a logout from inside a callback leaves the closing
    // of its link to that thread.
    for (auto& s : all)
        logoutSession(s);
    for (int32_t h : searches)
        stopSearchOf(h);
    // The callback thread ends with the clean-up (after what it holds has
    // run), outside the lock its callbacks may take.
    std::unique_ptr<simlink::EventThread> events;
    {
        std::lock_guard<std::mutex> l(L.mu);
        L.initialised = false;
        L.msgCb = nullptr;
        L.msgUser = nullptr;
        L.disconnectCb = nullptr;
        L.disconnectUser = nullptr;
        events = std::move(L.events);
    }
    events.reset();
    return ok();
}

bool initialised()
{
    std::lock_guard<std::mutex> l(lib().mu);
    return lib().initialised;
}

int32_t hLogin(const char* address, uint16_t port, const char* user, const char* password, HRN_DEVICEINFO* info,
               int32_t* error)
{
    // Puts the error in both places where a caller may look: the optional out parameter and the
    // thread's last error.
    auto failLogin = [&](int32_t e) {
        if (error)
            *error = e;
        return fail(e);
    };
    if (!initialised())
        return failLogin(HRN_ERR_NOT_INIT);
    // strnlen looks at no more than one character past the limit, so a long or unterminated text
    // is refused without being read to its end. The limits are 128 characters for the address and
    // 64 each for user and password.
    if (!address || !*address || !user || !password || !info || strnlen(address, 129) > 128
        || strnlen(user, 65) > 64 || strnlen(password, 65) > 64)
        return failLogin(HRN_ERR_PARAMETER);
    auto s = std::make_shared<Session>();
    s->address = address;
    s->port = port;
    s->user = user;
    s->password = password;
    // The callbacks get a raw pointer. A shared one would make the session own a link that owns
    // the session, and neither would ever be freed.
    Session* raw = s.get();
    simlink::Link::Callbacks cb;
    // ReaderScope marks this thread as the session's reader while the callback runs. request() and
    // logoutSession rely on it to avoid waiting for themselves.
    cb.onMedia = [raw](const simlink::MediaView& m) { ReaderScope r(raw); onMedia(raw, m); };
    cb.onEvent = [raw](const Json::Value& ev) { ReaderScope r(raw); onEvent(raw, ev); };
    cb.onClosed = [raw](const std::string&) { ReaderScope r(raw); onClosed(raw); };
    int connectMs, keepAliveMs;
    {
        std::lock_guard<std::mutex> l(lib().mu);
        // Copied under the lock, with 3000 ms in place of a connect wait outside 1 to 60000 and
        // 1000 ms for such a keep-alive. A later hSetNetParam does not change a session already
        // open.
        connectMs = lib().params.connectWaitMs > 0 && lib().params.connectWaitMs <= 60000
            ? lib().params.connectWaitMs : 3000;
        keepAliveMs = lib().params.keepAliveMs > 0 && lib().params.keepAliveMs <= 60000
            ? lib().params.keepAliveMs : 1000;
    }
    if (!s->link.open(s->address, port, connectMs, cb, keepAliveMs, keepAliveMs * 6, nullptr))
        return failLogin(HRN_ERR_CONNECT);
    Json::Value req, rep;
    req["op"] = "login";
    req["user"] = s->user;
    req["password"] = s->password;
    // Goes to the link directly, not through request(), because code -3 means a wrong password
    // here and request() would report it as a general device error.
    const int code = s->link.request(req, &rep, answerWaitMs());
    if (code != 0) {
        // The reader has to end before this function returns and drops the session its callbacks
        // point to.
        s->link.close();
        return failLogin(code == -3 ? HRN_ERR_PASSWORD : code == simlink::LINK_TIMEOUT ? HRN_ERR_TIMEOUT
                                                                                       : HRN_ERR_CONNECT);
    }
    simlink::Reader in;
    simlink::Fields d = in.fields(rep, "login answer").object("device");
    // Analog and IP channels are numbered in one row from 0: 16 analog and 32 IP channels make 48,
    // and channel 16 is the first IP one.
    const int32_t channels = d.integerOr("channels", 0, 256, 0) + d.integerOr("ipChannels", 0, 256, 0);
    const std::string serial = d.textOr("serial", 256, std::string());
    const int32_t alarmInputs = d.integerOr("alarmInputs", 0, 255, 0);
    const int32_t alarmOutputs = d.integerOr("alarmOutputs", 0, 255, 0);
    int32_t type = 1;
    if (d.has("heron"))
        type = d.object("heron").integerOr("type", 0, 255, 1);
    if (!in.ok()) {
        s->link.close();
        badAnswer("login answer", in);
        return failLogin(HRN_ERR_DEVICE);
    }
    // At least 1, so that channel 0 can be used even when the device names no channels. The
    // session keeps up to 256, while the byte in info ends at 255.
    s->channels = std::max(1, std::min(256, channels));
    // info is written only after the whole answer has been read well, so a failed login leaves the
    // caller's block as it was.
    std::memset(info, 0, sizeof *info);
    putText(info->serial, sizeof info->serial, serial);
    info->alarmInputs = uint8_t(alarmInputs);
    info->alarmOutputs = uint8_t(alarmOutputs);
    info->diskCount = 1;
    info->deviceType = uint8_t(type);
    info->channels = byteOf(channels);
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    // Number and table entry are made under one lock, after the session is complete, so other
    // threads never find a half-filled one.
    s->login = L.newHandle();
    L.sessions[s->login] = s;
    if (error)
        *error = HRN_ERR_NONE;
    return ok(s->login);
}

int32_t logoutSession(const std::shared_ptr<Session>& s)
{
    Library& L = lib();
    std::vector<std::shared_ptr<PictureJob>> jobs;
    {
        // Taking cbMu waits for a callback that is running on another thread. Once the handles are
        // cleared below, later media finds no stream, so no stream callback starts after this
        // block.
        std::lock_guard<std::recursive_mutex> cl(s->cbMu);
        std::lock_guard<std::mutex> l(L.mu);
        // The erase decides who logs out: of two calls at the same time, one removes the entry and
        // goes on, and the other gets the handle error.
        if (!L.sessions.erase(s->login))
            return fail(HRN_ERR_HANDLE);
        // Removes the owner entries of this login's handles; the erase returns the next position,
        // so the loop goes on safely in a changed map.
        for (auto o = L.owner.begin(); o != L.owner.end();)
            o = o->second == s->login ? L.owner.erase(o) : std::next(o);
        s->loggedOut = true;
        for (auto& kv : s->handles)
            if (kv.second.picture)
                jobs.push_back(kv.second.picture);
        s->handles.clear();
        s->byDevId.clear();
    }
    // The workers are told to stop but not waited for. Each one holds the session and its job
    // itself and ends in its own time.
    for (auto& j : jobs)
        j->stop = true;
    if (!s->lost) {
        Json::Value req;
        req["op"] = "logout";
        // The device is told as a courtesy: the result is ignored and the wait is kept to 2
        // seconds, as the link is closed either way.
        request(*s, req, nullptr, 2000);
    }
    if (ReaderScope::isReaderOf(s.get())) {
        // From inside one of its own callbacks: the link ends on the event
        // thread, which holds the session until then.
        postEvent([s] { s->closeLink(); });
    } else {
        s->closeLink();
    }
    return ok();
}

int32_t hLogout(int32_t login)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    return logoutSession(s);
}

int32_t hSetMessageHandler(HRN_MessageHandler handler, void* user)
{
    std::lock_guard<std::mutex> l(lib().mu);
    lib().msgCb = handler;
    lib().msgUser = handler ? user : nullptr;
    return ok();
}

int32_t hAlarm(int32_t login, bool on)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    // Only this side's switch changes and the device is not told. Its events keep coming and
    // onEvent drops them while this is off.
    s->alarmOn = on;
    if (!on) {
        std::lock_guard<std::recursive_mutex> l(s->cbMu);
        // Forgets the old states, so that alarms switched on again start from all channels off
        // instead of from stale ones.
        s->alarmStates.clear();
    }
    return ok();
}

// Enters a handle in its session and the library.
int32_t addHandle(const std::shared_ptr<Session>& s, const Handle& h)
{
    Library& L = lib();
    int32_t handle = 0;
    // Fails when the session has left the table, as after a logout during the request. The caller
    // then still has the stream open on the device and has to deal with it.
    if (!simlink::enterHandle(L.mu, L.sessions, L.owner, L.numbers, s, h, &handle))
        return fail(HRN_ERR_SEND);
    return ok(handle);
}

// Takes a handle of one of the kinds out of its session: no callback runs
// for it after this returns. The session, or null.
std::shared_ptr<Session> takeHandle(int32_t handle, std::initializer_list<Kind> kinds, Handle* out)
{
    Library& L = lib();
    auto ofKind = [&](const Handle& h) { return std::find(kinds.begin(), kinds.end(), h.kind) != kinds.end(); };
    return simlink::takeHandle(L.mu, L.sessions, L.owner, handle, ofKind, out);
}

// Runs f on the handle of the kind under the session's lock.
template <class F>
int32_t withHandle(int32_t handle, Kind kind, F f, std::shared_ptr<Session>* session = nullptr)
{
    Library& L = lib();
    return simlink::withHandle(
        L.mu, L.sessions, L.owner, handle, [kind](const Handle& h) { return h.kind == kind; }, f,
        [] { return fail(HRN_ERR_HANDLE); }, session);
}

// The key differs by operation: a live stream is named by "stream", a playback or talk by "id".
int32_t closeOnDevice(Session& s, const char* op, const char* key, const Handle& h)
{
    if (s.lost || !h.onDevice)
        return ok();
    Json::Value req;
    req["op"] = op;
    req[key] = Json::UInt(h.devId);
    const int code = request(s, req, nullptr, 3000);
    // Code -6 means that the device no longer knows the stream, which is what a close wants, so it
    // counts as success, and ok() clears the error request() has set for it.
    return code == 0 || code == -6 ? ok() : 0;
}

int32_t hStartLive(int32_t login, int32_t channel, void*, int32_t kind)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    if (channel < 0 || channel >= s->channels)
        return fail(HRN_ERR_CHANNEL);
    bool sub;
    if (kind == HRN_KIND_DEFAULT || kind == HRN_KIND_MAIN)
        sub = false;
    else if (kind >= HRN_KIND_SUB && kind <= HRN_KIND_FOURTH)
        sub = true;
    else
        return fail(HRN_ERR_PARAMETER);
    Json::Value req, rep;
    req["op"] = "live.open";
    req["channel"] = channel;
    req["sub"] = sub;
    // The device gets both forms: sub sorts all kinds into main or sub stream, and kind passes on
    // which one was asked for.
    req["kind"] = kind;
    if (request(*s, req, &rep, openWaitMs()) != 0)
        return 0;
    simlink::Reader in;
    simlink::Fields f = in.fields(rep, "live answer");
    Handle h;
    h.kind = K_LIVE;
    h.devId = f.unsigned32("stream", 0, UINT32_MAX);
    h.onDevice = true;
    // The stream id is checked before the rest of the answer is read: without it there is nothing
    // to close, and with it a fault further on can still be undone.
    if (!in.ok())
        return badAnswer("live answer", in);
    h.noCallback = f.flagOr("noCallback", false);
    if (!in.ok()) {
        // The close comes before badAnswer, since a successful close clears the last error and
        // would hide the reason.
        closeOnDevice(*s, "live.close", "stream", h);  // open on the device: closed again
        return badAnswer("live answer", in);
    }
    const int32_t handle = addHandle(s, h);
    if (!handle)
        closeOnDevice(*s, "live.close", "stream", h);
    return handle;
}

int32_t hSetLiveData(int32_t live, HRN_DataHandler cb, void* user)
{
    return withHandle(live, K_LIVE, [&](Session& s, Handle& h) {
        // hStartLive succeeds for such a stream, and the refusal of its data session shows first
        // here, when a callback is to be set. Removing the callback with null is still allowed.
        if (cb && h.noCallback)
            return fail(HRN_ERR_DEVICE);
        h.dataCb = cb;
        h.dataUser = cb ? user : nullptr;
        // Data so far went nowhere: the stream starts again at a key frame.
        if (cb && h.onDevice && !s.lost)
            simlink::postKeyFrame(s.link, h.devId);
        return ok();
    });
}

int32_t hStopLive(int32_t live)
{
    Handle h;
    // Taken out before the device is told, so frames that arrive in between find no handle and
    // reach no callback.
    auto s = takeHandle(live, {K_LIVE}, &h);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    return closeOnDevice(*s, "live.close", "stream", h);
}

int32_t hQueryFiles(int32_t login, int32_t channel, int32_t type, const HRN_TIME* start, const HRN_TIME* end,
                    const char*, HRN_RECORDFILE* files, int32_t bytes, int32_t* count, int32_t waitMs, int32_t)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    if (!start || !end || !files || !count || bytes < int32_t(sizeof(HRN_RECORDFILE)) || !validTime(*start)
        || !validTime(*end))
        return fail(HRN_ERR_PARAMETER);
    // Unlike the stream calls, this one takes -1 and passes it on to the device as it is.
    if (channel < -1 || channel >= s->channels)
        return fail(HRN_ERR_CHANNEL);
    Json::Value req, rep;
    req["op"] = "heron.find";
    req["channel"] = channel;
    req["type"] = type;
    req["start"] = Json::Int64(toTime(*start));
    req["end"] = Json::Int64(toTime(*end));
    req["bytes"] = bytes;
    if (request(*s, req, &rep, waitMs) != 0)
        return 0;
    // Counts whole records: a buffer of two and a half records takes two. Files beyond that are
    // left out without an error.
    const size_t room = size_t(bytes) / sizeof(HRN_RECORDFILE);
    simlink::Reader in;
    simlink::Items list = in.fields(rep, "search answer").array("files", 100000);
    std::vector<HRN_RECORDFILE> found;
    for (size_t i = 0; i < list.size() && found.size() < room && in.ok(); ++i) {
        simlink::Fields f = list.object(i);
        HRN_RECORDFILE r;
        std::memset(&r, 0, sizeof r);
        const int64_t fs = f.integer64("start", 0, kMaxTime);
        const int64_t fe = f.integer64("end", 0, kMaxTime);
        r.channel = f.integer("channel", 0, 1023);
        putText(r.fileName, sizeof r.fileName, f.textOr("name", 256, std::string()));
        r.size = uint32_t(f.integerOr("size", 0, INT32_MAX, 0));
        r.start = fromTime(fs);
        r.end = fromTime(fe);
        r.drive = f.integerOr("drive", INT32_MIN, INT32_MAX, 0);
        r.startCluster = f.integerOr("cluster", INT32_MIN, INT32_MAX, 0);
        r.fileType = uint8_t(f.integerOr("type", 0, 255, 0));
        r.hint = uint8_t(f.integerOr("hint", 0, 255, 0));
        found.push_back(r);
    }
    if (!in.ok())
        return badAnswer("search answer", in);
    // Records are gathered in found first, so a malformed answer leaves the caller's buffer and
    // count untouched.
    if (!found.empty())
        std::memcpy(files, found.data(), found.size() * sizeof(HRN_RECORDFILE));
    *count = int32_t(found.size());
    return ok();
}

// Shared by hPlayFile and hPlayByTime, which fill in what to play and the callbacks. It returns
// the handle, or 0 after taking back whatever had been opened.
int32_t openPlay(int32_t login, Json::Value req, Handle h)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    // Opened paused and started once its handle is known: no data comes
    // before the handle exists.
    req["op"] = "play.open";
    req["paused"] = true;
    Json::Value rep;
    if (request(*s, req, &rep, openWaitMs()) != 0)
        return 0;
    simlink::Reader in;
    const uint32_t id = in.fields(rep, "playback answer").unsigned32("id", 0, UINT32_MAX);
    if (!in.ok())
        return badAnswer("playback answer", in);
    h.kind = K_PLAY;
    h.devId = id;
    h.onDevice = true;
    const int32_t handle = addHandle(s, h);
    if (!handle) {
        closeOnDevice(*s, "play.close", "id", h);
        return 0;
    }
    Json::Value resume;
    resume["op"] = "play.ctl";
    resume["id"] = Json::UInt(h.devId);
    resume["cmd"] = "resume";
    if (request(*s, resume, nullptr, 3000) != 0) {
        Handle gone;
        // If a logout has removed the handle already, gone keeps its defaults with onDevice false,
        // and the close below sends nothing.
        takeHandle(handle, {K_PLAY}, &gone);
        closeOnDevice(*s, "play.close", "id", gone);
        return 0;
    }
    return ok(handle);
}

int32_t hPlayFile(int32_t login, const HRN_RECORDFILE* file, void*, HRN_PosHandler pos, void* posUser,
                  HRN_DataHandler data, void* dataUser)
{
    if (!file)
        return fail(HRN_ERR_PARAMETER);
    // The name comes from a fixed field and is read within the field's size.
    const std::string name = fieldText(file->fileName, sizeof file->fileName);
    if (name.empty())
        return fail(HRN_ERR_PARAMETER);
    Json::Value req;
    req["file"] = name;
    Handle h;
    h.posCb = pos;
    h.posUser = posUser;
    h.dataCb = data;
    h.dataUser = dataUser;
    return openPlay(login, req, h);
}

int32_t hPlayByTime(int32_t login, int32_t channel, const HRN_TIME* start, const HRN_TIME* end, void*,
                    HRN_PosHandler pos, void* posUser, HRN_DataHandler data, void* dataUser)
{
    if (!start || !end || !validTime(*start) || !validTime(*end))
        return fail(HRN_ERR_PARAMETER);
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    if (channel < 0 || channel >= s->channels)
        return fail(HRN_ERR_CHANNEL);
    Handle h;
    h.byTime = true;
    h.start = toTime(*start);
    h.end = toTime(*end);
    // An empty or reversed span is refused here, so hSeek can count on start lying before end.
    if (h.end <= h.start)
        return fail(HRN_ERR_PARAMETER);
    h.posCb = pos;
    h.posUser = posUser;
    h.dataCb = data;
    h.dataUser = dataUser;
    Json::Value req;
    req["channel"] = channel;
    req["start"] = Json::Int64(h.start);
    req["end"] = Json::Int64(h.end);
    return openPlay(login, req, h);
}

int32_t playControl(int32_t handle, const char* cmd, int64_t value, bool hasValue)
{
    std::shared_ptr<Session> s;
    Json::Value req;
    // The request is only built under the session's lock and is sent after it is released. The
    // reader needs that lock to deliver media, so waiting for an answer while holding it could
    // keep the answer from being read.
    const int32_t found = withHandle(handle, K_PLAY, [&](Session&, Handle& h) {
        if (!h.onDevice || h.ended)
            return fail(HRN_ERR_SEND);
        req["op"] = "play.ctl";
        req["id"] = Json::UInt(h.devId);
        req["cmd"] = cmd;
        if (hasValue)
            req["value"] = Json::Int64(value);
        return ok();
    }, &s);
    if (!found || !s)
        return 0;
    return request(*s, req, nullptr, 3000) == 0 ? ok() : 0;
}

int32_t hPause(int32_t handle, int32_t pause)
{
    return playControl(handle, pause ? "pause" : "resume", 0, false);
}

int32_t hSeek(int32_t handle, int32_t byTime, int32_t byFile)
{
    int64_t value = -1;
    const int32_t found = withHandle(handle, K_PLAY, [&](Session&, Handle& h) {
        if (h.byTime) {
            if (byTime < 0)
                return fail(HRN_ERR_PARAMETER);
            // A time of day, or an offset into the span.
            value = byTime >= h.start ? int64_t(byTime) : h.start + byTime;
            // The end itself lies outside. For a span of 3600 seconds from 1500000000, both 600
            // and 1500000600 lead to 1500000600, while 3600 leads to the end and is refused.
            if (value >= h.end)
                return fail(HRN_ERR_PARAMETER);
        } else {
            if (byFile < 0)
                return fail(HRN_ERR_PARAMETER);
            // For a playback by file the number goes to the device unchanged.
            value = byFile;
        }
        return ok();
    });
    if (!found)
        return 0;
    // The lock was given up after the check, so playControl looks the handle up again; a stop in
    // between makes it fail with the handle error.
    return playControl(handle, "seek", value, true);
}

// Runs on a detached thread, fetches the picture in one answer and writes it in blocks. It owns
// the open file and closes it on every path. The caller cannot see this thread's last error, so
// the outcome is told through the callback: bytes written so far, -2 for a failure, then -1 for
// the end.
void pictureWorker(std::shared_ptr<Session> s, int32_t handle, std::string name, std::string path, FILE* file,
                   std::shared_ptr<PictureJob> job, HRN_DownloadHandler cb, void* user)
{
    {
        std::lock_guard<std::mutex> l(job->mu);
        // Lets hStopPlayback recognise a call from this worker's own callback, which must not wait
        // for the worker to finish.
        job->worker = std::this_thread::get_id();
    }
    Json::Value req, rep;
    req["op"] = "heron.picture";
    req["file"] = name;
    std::vector<uint8_t> bytes;
    bool good = request(*s, req, &rep, 10000) == 0;
    if (good) {
        simlink::Reader in;
        // The limit is 67108864 hexadecimal digits, which makes a picture of at most 32 MiB.
        const std::string data = in.fields(rep, "picture answer").text("data", size_t(64) << 20);
        if (in.ok() && !simlink::fromHex(data, &bytes))
            in.fail("picture answer.data: expected hexadecimal bytes");
        if (!in.ok())
            badAnswer("picture answer", in);
        // An answer without any bytes counts as a failure, not as an empty picture.
        good = in.ok() && !bytes.empty();
    }
    const int32_t total = good ? int32_t(bytes.size()) : 0;
    size_t done = 0;
    while (good && done < bytes.size() && !job->stop) {
        // Blocks of 4096 bytes: a picture of 10000 bytes reports 4096, 8192 and 10000.
        const size_t n = std::min<size_t>(4096, bytes.size() - done);
        if (std::fwrite(bytes.data() + done, 1, n, file) != n) {
            good = false;
            break;
        }
        done += n;
        if (cb && !job->stop)
            cb(handle, total, int32_t(done), user);
    }
    // Buffered bytes may reach the disk only now, so a full disk can first show here and has to
    // count as a failed write.
    if (std::fclose(file) != 0)
        good = false;
    // A stopped download comes by here without a callback and without removing its file; what was
    // written up to then stays.
    if (!good && !job->stop) {
        // Half a picture is none: the file goes, and the failure is said
        // (-2) before the end.
        std::remove(path.c_str());
        if (cb)
            cb(handle, total, -2, user);
    }
    if (cb && !job->stop)
        cb(handle, total, -1, user);  // the end (or the failure)
    std::lock_guard<std::mutex> l(job->mu);
    job->done = true;
    job->cv.notify_all();
}

int32_t hDownloadFile(int32_t login, const HRN_RECORDFILE* file, const char* path, HRN_DownloadHandler cb,
                      void* user)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    if (!file || !path || !*path)
        return fail(HRN_ERR_PARAMETER);
    const std::string name = fieldText(file->fileName, sizeof file->fileName);
    if (name.empty())
        return fail(HRN_ERR_PARAMETER);
    // Opened after the checks above, because "wb" empties a file that already exists.
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return fail(HRN_ERR_FILE);
    Handle h;
    h.kind = K_PICTURE;
    h.picture = std::make_shared<PictureJob>();
    auto job = h.picture;
    // Entered before the thread starts, so the worker has a real handle number to give to the
    // callback.
    const int32_t handle = addHandle(s, h);
    if (!handle) {
        std::fclose(f);
        return 0;
    }
    // From here on the worker owns f. It may call back before this function has returned the
    // handle to its caller.
    std::thread(pictureWorker, s, handle, name, std::string(path), f, job, cb, user).detach();
    return handle;
}

int32_t hStopPlayback(int32_t handle)
{
    Handle h;
    auto s = takeHandle(handle, {K_PLAY, K_PICTURE}, &h);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    if (h.kind == K_PICTURE) {
        // Set before mu is taken, so the worker sees it at its next block. The wait below ends
        // after 10 seconds at the latest.
        h.picture->stop = true;
        std::unique_lock<std::mutex> l(h.picture->mu);
        // From the worker's own progress callback there is nothing to wait for.
        if (h.picture->worker != std::this_thread::get_id())
            h.picture->cv.wait_for(l, std::chrono::seconds(10), [&] { return h.picture->done; });
        return ok();
    }
    // A playback that ran to its end or lost its connection is not closed on the device by a
    // request.
    if (h.ended)
        return ok();
    return closeOnDevice(*s, "play.close", "id", h);
}

int32_t hKeyFrame(int32_t login, int32_t channel, int32_t sub)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    if (channel < 0 || channel >= s->channels)
        return fail(HRN_ERR_CHANNEL);
    Json::Value req;
    req["op"] = "key.channel";
    req["channel"] = channel;
    req["sub"] = sub != 0;
    return request(*s, req, nullptr, 3000) == 0 ? ok() : 0;
}

// Network settings of the device in HRN_NETCFG.
void fillNet(simlink::Fields net, HRN_NETCFG& b)
{
    // Fields the device leaves out, and a second interface it does not have, stay zero or empty.
    std::memset(&b, 0, sizeof b);
    b.tcpPort = uint16_t(net.integerOr("tcpPort", 0, 65535, 0));
    b.udpPort = uint16_t(net.integerOr("udpPort", 0, 65535, 0));
    b.httpPort = uint16_t(net.integerOr("httpPort", 0, 65535, 0));
    if (!net.has("interfaces"))
        return;
    simlink::Items ifs = net.array("interfaces", 16);
    // Up to 16 interfaces are accepted in the answer, but the structure has room for the first
    // two.
    for (size_t i = 0; i < ifs.size() && i < 2; ++i) {
        simlink::Fields f = ifs.object(i);
        HRN_NETIF& o = b.iface[i];
        putText(o.ip, sizeof o.ip, f.textOr("ip", 64, std::string()));
        putText(o.mask, sizeof o.mask, f.textOr("mask", 64, std::string()));
        putText(o.gateway, sizeof o.gateway, f.textOr("gateway", 64, std::string()));
        putText(o.mac, 33, f.textOr("mac", 64, std::string()));
        // The mode is a number from 0 to 7 in the low three bits of this byte; hSetConfig masks
        // the same bits when it sends it back.
        o.flags[2] = uint8_t(f.integerOr("mode", 0, 7, 0));
    }
}

int32_t hGetConfig(int32_t login, int32_t command, int32_t channel, void* buffer, int32_t size, int32_t* returned,
                   int32_t waitMs)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    if (!buffer || size <= 0)
        return fail(HRN_ERR_PARAMETER);
    // Cleared before anything else can fail, so a failed call does not leave an old length behind.
    if (returned)
        *returned = 0;
    if (command == HRN_CFG_CHANNEL) {
        // A negative channel asks for the names of all 32 places in one block, however many
        // channels the device has. The buffer must hold the full block, whereas the other two
        // commands cut their answer to fit.
        const int32_t need = channel < 0 ? HRN_CHANNELCFG_BLOCK : int32_t(sizeof(HRN_CHANNELCFG));
        if (size < need || channel >= 32)
            return fail(HRN_ERR_PARAMETER);
    } else if (command != HRN_CFG_SYSATTR && command != HRN_CFG_NETWORK) {
        return fail(HRN_ERR_NOT_SUPPORTED);
    }
    Json::Value req, rep;
    req["op"] = "heron.config.get";
    req["command"] = command;
    req["channel"] = channel;
    if (request(*s, req, &rep, waitMs) != 0)
        return 0;
    int32_t n = 0;
    if (command == HRN_CFG_SYSATTR) {
        HRN_SYSATTR a{};
        simlink::Reader in;
        simlink::Fields f = in.fields(rep, "attribute answer");
        putText(a.firmware, sizeof a.firmware, f.textOr("firmware", 256, std::string()));
        putText(a.serial, sizeof a.serial, f.textOr("serial", 256, std::string()));
        a.channels = uint8_t(f.integerOr("channels", 0, 255, 0));
        a.alarmInputs = uint8_t(f.integerOr("alarmInputs", 0, 255, 0));
        a.alarmOutputs = uint8_t(f.integerOr("alarmOutputs", 0, 255, 0));
        a.attr182 = uint8_t(f.integerOr("attr182", 0, 255, 0));
        a.attr183 = uint8_t(f.integerOr("attr183", 0, 255, 0));
        if (!in.ok())
            return badAnswer("attribute answer", in);
        n = std::min<int32_t>(size, int32_t(sizeof a));
        std::memcpy(buffer, &a, size_t(n));
    } else if (command == HRN_CFG_NETWORK) {
        HRN_NETCFG b;
        simlink::Reader in;
        simlink::Fields f = in.fields(rep, "network answer");
        fillNet(f.object("net"), b);
        const int32_t answered = f.integerOr("size", 0, INT32_MAX, int32_t(sizeof b));
        if (!in.ok())
            return badAnswer("network answer", in);
        // The smallest of three lengths: what the device says it answers, the structure, and the
        // caller's buffer. A device that answers 1000 bytes gives at most 1000, even when the
        // buffer holds 1500.
        n = std::min<int32_t>({answered, int32_t(sizeof b), size});
        std::memcpy(buffer, &b, size_t(n));
    } else {
        const size_t want = channel < 0 ? 32 : 1;
        simlink::Reader in;
        simlink::Items names = in.fields(rep, "channel answer").array("names", want);
        std::vector<std::string> texts;
        for (size_t i = 0; i < names.size(); ++i)
            texts.push_back(names.text(i, 1024));
        // The count has to match exactly, since the loop below reads texts up to want.
        if (in.ok() && texts.size() != want)
            in.fail("channel answer.names: expected " + std::to_string(want) + " names");
        if (!in.ok())
            return badAnswer("channel answer", in);
        auto* records = static_cast<HRN_CHANNELCFG*>(buffer);
        for (size_t i = 0; i < want; ++i) {
            HRN_CHANNELCFG& r = records[i];
            std::memset(&r, 0, sizeof r);
            r.channel = channel < 0 ? int32_t(i) : channel;
            // One byte less than the field, so the zero from the memset stays as the end of the
            // text. convert stops at a whole character, so a long name does not end in half of
            // one.
            const std::string gbk = utf8ToGbk(texts[i], sizeof r.name - 1);
            std::memcpy(r.name, gbk.data(), gbk.size());
        }
        n = int32_t(want * sizeof(HRN_CHANNELCFG));
    }
    if (returned)
        *returned = n;
    return ok();
}

int32_t hSetConfig(int32_t login, int32_t command, int32_t channel, const void* buffer, int32_t size,
                   int32_t waitMs)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    if (!buffer)
        return fail(HRN_ERR_PARAMETER);
    Json::Value req;
    req["op"] = "heron.config.set";
    req["command"] = command;
    req["channel"] = channel;
    if (command == HRN_CFG_NETWORK) {
        // Writing needs the whole structure, whereas reading also accepts a shorter buffer.
        if (size < int32_t(sizeof(HRN_NETCFG)))
            return fail(HRN_ERR_PARAMETER);
        HRN_NETCFG b;
        // Copied into a local structure, so the caller's buffer need not be aligned for it.
        std::memcpy(&b, buffer, sizeof b);
        Json::Value net;
        net["tcpPort"] = b.tcpPort;
        net["udpPort"] = b.udpPort;
        for (int i = 0; i < 2; ++i) {
            const HRN_NETIF& f = b.iface[i];
            Json::Value o;
            o["ip"] = fieldText(f.ip, sizeof f.ip);
            o["mask"] = fieldText(f.mask, sizeof f.mask);
            o["gateway"] = fieldText(f.gateway, sizeof f.gateway);
            o["mac"] = fieldText(f.mac, 32);
            o["mode"] = f.flags[2] & 7;
            // The position in the array says which interface is meant; fillNet reads them back in
            // the same order.
            net["interfaces"].append(o);
        }
        req["net"] = net;
    } else if (command == HRN_CFG_CHANNEL) {
        const int32_t count = channel < 0 ? 32 : 1;
        if (channel >= 32 || size < count * int32_t(sizeof(HRN_CHANNELCFG)))
            return fail(HRN_ERR_PARAMETER);
        const auto* records = static_cast<const HRN_CHANNELCFG*>(buffer);
        Json::Value names(Json::arrayValue);
        for (int32_t i = 0; i < count; ++i)
            names.append(gbkToUtf8(fieldText(records[i].name, sizeof records[i].name)));
        req["names"] = names;
    } else {
        return fail(HRN_ERR_NOT_SUPPORTED);
    }
    return request(*s, req, nullptr, waitMs) == 0 ? ok() : 0;
}

int32_t hIoControl(int32_t login, int32_t type, const void* states, int32_t length)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    if (type != HRN_IO_ALARM_INPUT && type != HRN_IO_ALARM_OUTPUT && type != HRN_IO_DECODER_OUTPUT
        && type != HRN_IO_TRIGGER_MODE)
        return fail(HRN_ERR_NOT_SUPPORTED);
    if (!states || length <= 0 || length > 4096)
        return fail(HRN_ERR_PARAMETER);
    Json::Value req;
    req["op"] = "heron.io";
    req["type"] = type;
    // Two digits for each byte, so the states 1, 0 are sent as "0100".
    req["data"] = simlink::toHex(states, size_t(length));
    return request(*s, req, nullptr) == 0 ? ok() : 0;
}

int32_t hNotice(int32_t login)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    Json::Value req;
    req["op"] = "heron.notice";
    return request(*s, req, nullptr) == 0 ? ok() : 0;
}

int32_t hQueryState(int32_t login, int32_t state, void* buffer, int32_t size, int32_t* returned, int32_t waitMs)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    if (returned)
        *returned = 0;
    if (!buffer || size <= 0)
        return fail(HRN_ERR_PARAMETER);
    if (state != HRN_STATE_TALKFORMATS)
        return fail(HRN_ERR_NOT_SUPPORTED);
    Json::Value req, rep;
    req["op"] = "heron.state";
    req["state"] = state;
    if (request(*s, req, &rep, waitMs) != 0)
        return 0;
    simlink::Reader in;
    simlink::Items talk = in.fields(rep, "state answer").array("talk", 1024);
    HRN_TALKFORMATS t{};
    // The answer may list up to 1024 formats; the first 64 are kept, and count says how many
    // places are filled.
    for (size_t i = 0; i < talk.size() && i < 64; ++i) {
        simlink::Fields f = talk.object(i);
        t.formats[i].encodeType = f.integerOr("encodeType", INT32_MIN, INT32_MAX, 0);
        t.formats[i].bitsPerSample = f.integerOr("bitsPerSample", 0, 64, 0);
        t.formats[i].sampleRate = f.integerOr("sampleRate", 0, 1000000, 0);
        ++t.count;
    }
    if (!in.ok())
        return badAnswer("state answer", in);
    // A smaller buffer gets the beginning of the structure, and returned tells how many bytes that
    // is.
    const int32_t n = std::min<int32_t>(size, int32_t(sizeof t));
    std::memcpy(buffer, &t, size_t(n));
    if (returned)
        *returned = n;
    return ok();
}

int32_t hStartTalk(int32_t login, HRN_TalkHandler cb, void* user)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    Json::Value req, rep;
    req["op"] = "talk.start";
    if (request(*s, req, &rep, 3000) != 0)
        return 0;
    simlink::Reader in;
    const uint32_t id = in.fields(rep, "talk answer").unsigned32("id", 0, UINT32_MAX);
    if (!in.ok())
        return badAnswer("talk answer", in);
    Handle h;
    h.kind = K_TALK;
    h.devId = id;
    h.onDevice = true;
    h.talkCb = cb;
    h.talkUser = user;
    // Sound that arrives before the handle is entered finds no stream in onMedia and is dropped.
    return addHandle(s, h);
}

int32_t hSendTalk(int32_t talk, const char* data, int32_t length)
{
    if (!data || length <= 0 || length > 65536)
        return fail(HRN_ERR_PARAMETER);
    return withHandle(talk, K_TALK, [&](Session& s, Handle& h) {
        if (!h.onDevice || s.lost)
            return fail(HRN_ERR_SEND);
        // Success returns the number of bytes instead of 1. The sound is posted without waiting
        // for an answer, so it can be sent with the session's lock held.
        return s.link.postMedia(h.devId, simlink::DATA_TALK, reinterpret_cast<const uint8_t*>(data), size_t(length))
            ? ok(length) : fail(HRN_ERR_SEND);
    });
}

int32_t hStopTalk(int32_t talk)
{
    Handle h;
    auto s = takeHandle(talk, {K_TALK}, &h);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    return closeOnDevice(*s, "talk.stop", "id", h);
}

int32_t hPtz(int32_t login, int32_t channel, int32_t command, int32_t p1, int32_t p2, int32_t p3, int32_t stop)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    if (channel < 0 || channel >= s->channels)
        return fail(HRN_ERR_CHANNEL);
    if (command < 0 || command > 63)
        return fail(HRN_ERR_PARAMETER);
    return request(*s, simlink::ptzRequest(channel, command, p1, p2, p3, stop != 0), nullptr, 3000) == 0 ? ok() : 0;
}

int32_t hSetMode(int32_t login, int32_t mode, const void* value, int32_t size)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(HRN_ERR_HANDLE);
    Json::Value req;
    req["op"] = "heron.mode";
    req["mode"] = mode;
    if (mode == HRN_MODE_TALK_ENCODING) {
        if (!value || size < 12)
            return fail(HRN_ERR_PARAMETER);
        HRN_TALKFORMAT f{};
        // A block shorter than the structure is taken from 12 bytes up, and the fields it does not
        // reach stay zero. A longer one is cut to the structure.
        std::memcpy(&f, value, std::min<size_t>(size_t(size), sizeof f));
        req["encodeType"] = f.encodeType;
        req["bitsPerSample"] = f.bitsPerSample;
        req["sampleRate"] = f.sampleRate;
    } else if (mode != HRN_MODE_TALK) {
        return fail(HRN_ERR_NOT_SUPPORTED);
    }
    return request(*s, req, nullptr, 3000) == 0 ? ok() : 0;
}

int32_t hSetNetParam(const HRN_NETPARAM* p)
{
    if (!p)
        return fail(HRN_ERR_PARAMETER);
    std::lock_guard<std::mutex> l(lib().mu);
    // Replaces all values at once. The answer wait counts from the next request on, the connect
    // wait and keep-alive from the next login.
    lib().params = *p;
    return ok();
}

// ---- LAN search ------------------------------------------------------------------------------

int32_t hStartSearch(HRN_DiscoveryHandler cb, void* user, int32_t)
{
    if (!cb)
        return fail(HRN_ERR_PARAMETER);
    Json::Value q;
    q["op"] = "lan.search";
    q["kind"] = "heron";
    // Answers come from the simulator on loopback: nothing leaves the machine.
    simlink::LanSend why;
    const int fd = simlink::sendLanQuery("127.0.0.1", q, true, &why);
    if (fd < 0)
        return fail(why == simlink::LanSend::BadAddress ? HRN_ERR_PARAMETER
                    : why == simlink::LanSend::NoSocket ? HRN_ERR_CONNECT
                                                         : HRN_ERR_SEND);
    auto search = std::make_shared<Search>();
    // The callback runs as answers come in, possibly before this function has returned the
    // search's handle. The record it gets lasts only for that call.
    search->listener.start(fd, [search, cb, user](const Json::Value& a) {
        simlink::Reader in;
        simlink::Fields f = in.fields(a, "LAN answer");
        HRN_DISCOVERY d{};
        d.recordSize = int32_t(sizeof d);
        putText(d.address, sizeof d.address, f.text("address", 256));
        d.port = f.integerOr("port", 0, 65535, 0);
        putText(d.name, sizeof d.name, f.textOr("hostName", 256, std::string()));
        putText(d.serial, sizeof d.serial, f.textOr("serial", 256, std::string()));
        putText(d.mac, sizeof d.mac, f.textOr("mac", 64, std::string()));
        putText(d.deviceType, sizeof d.deviceType, f.textOr("heronType", 64, std::string()));
        if (!in.ok()) {
            std::fprintf(stderr, "heronnet: malformed LAN answer: %s\n", in.error().c_str());
            return;
        }
        // Keeps an answer that was already being read from reaching the caller once the search is
        // being stopped.
        if (cb && !search->listener.stopping())
            cb(&d, user);
    });
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    const int32_t handle = L.newHandle();
    L.searches[handle] = search;
    return ok(handle);
}

int32_t stopSearchOf(int32_t handle)
{
    std::shared_ptr<Search> search;
    {
        Library& L = lib();
        std::lock_guard<std::mutex> l(L.mu);
        auto it = L.searches.find(handle);
        if (it == L.searches.end())
            return fail(HRN_ERR_HANDLE);
        search = it->second;
        // Leaves the table under the lock but is stopped after it is released, so a discovery
        // callback that calls into the library meanwhile is not blocked. Of two stops, the second
        // finds nothing and gets the handle error.
        L.searches.erase(it);
    }
    search->listener.stop();
    return ok();
}

// Reading the error does not clear it; it stays until the next call on this thread that sets or
// clears it.
int32_t hLastError() { return t_lastError; }

// Every function catches: nothing thrown crosses into the caller.
template <class F>
int32_t guarded(F f)
{
    try {
        return f();
    } catch (...) {
        // Any exception, such as one for lack of memory, is reported to the caller as a parameter
        // error.
        t_lastError = HRN_ERR_PARAMETER;
        return 0;
    }
}

// Makes the function g_name with the same parameters as name and runs it inside guarded. Args
// repeats the parameter names without their types, in the same order.
#define HRN_GUARD(ret, name, params, args) \
    ret g_##name params { return guarded([&] { return name args; }); }

HRN_GUARD(int32_t, hInit, (HRN_DisconnectHandler a, void* b), (a, b))
HRN_GUARD(int32_t, hCleanup, (), ())
HRN_GUARD(int32_t, hLogin, (const char* a, uint16_t b, const char* c, const char* d, HRN_DEVICEINFO* e, int32_t* f),
          (a, b, c, d, e, f))
HRN_GUARD(int32_t, hLogout, (int32_t a), (a))
HRN_GUARD(int32_t, hSetMessageHandler, (HRN_MessageHandler a, void* b), (a, b))
int32_t g_hStopAlarm(int32_t a) { return guarded([&] { return hAlarm(a, false); }); }
int32_t g_hStartAlarm(int32_t a) { return guarded([&] { return hAlarm(a, true); }); }
HRN_GUARD(int32_t, hStopLive, (int32_t a), (a))
HRN_GUARD(int32_t, hSetLiveData, (int32_t a, HRN_DataHandler b, void* c), (a, b, c))
HRN_GUARD(int32_t, hQueryFiles, (int32_t a, int32_t b, int32_t c, const HRN_TIME* d, const HRN_TIME* e, const char* f,
                                 HRN_RECORDFILE* g, int32_t h, int32_t* i, int32_t j, int32_t k),
          (a, b, c, d, e, f, g, h, i, j, k))
HRN_GUARD(int32_t, hPause, (int32_t a, int32_t b), (a, b))
HRN_GUARD(int32_t, hSeek, (int32_t a, int32_t b, int32_t c), (a, b, c))
HRN_GUARD(int32_t, hStopPlayback, (int32_t a), (a))
HRN_GUARD(int32_t, hDownloadFile, (int32_t a, const HRN_RECORDFILE* b, const char* c, HRN_DownloadHandler d, void* e),
          (a, b, c, d, e))
HRN_GUARD(int32_t, hKeyFrame, (int32_t a, int32_t b, int32_t c), (a, b, c))
HRN_GUARD(int32_t, hGetConfig, (int32_t a, int32_t b, int32_t c, void* d, int32_t e, int32_t* f, int32_t g),
          (a, b, c, d, e, f, g))
HRN_GUARD(int32_t, hSetConfig, (int32_t a, int32_t b, int32_t c, const void* d, int32_t e, int32_t f),
          (a, b, c, d, e, f))
HRN_GUARD(int32_t, hIoControl, (int32_t a, int32_t b, const void* c, int32_t d), (a, b, c, d))
HRN_GUARD(int32_t, hNotice, (int32_t a), (a))
HRN_GUARD(int32_t, hQueryState, (int32_t a, int32_t b, void* c, int32_t d, int32_t* e, int32_t f), (a, b, c, d, e, f))
HRN_GUARD(int32_t, hStartLive, (int32_t a, int32_t b, void* c, int32_t d), (a, b, c, d))
HRN_GUARD(int32_t, hLastError, (), ())
HRN_GUARD(int32_t, hPlayFile, (int32_t a, const HRN_RECORDFILE* b, void* c, HRN_PosHandler d, void* e,
                               HRN_DataHandler f, void* g),
          (a, b, c, d, e, f, g))
HRN_GUARD(int32_t, hPlayByTime, (int32_t a, int32_t b, const HRN_TIME* c, const HRN_TIME* d, void* e,
                                 HRN_PosHandler f, void* g, HRN_DataHandler h, void* i),
          (a, b, c, d, e, f, g, h, i))
HRN_GUARD(int32_t, hStartTalk, (int32_t a, HRN_TalkHandler b, void* c), (a, b, c))
HRN_GUARD(int32_t, hSendTalk, (int32_t a, const char* b, int32_t c), (a, b, c))
HRN_GUARD(int32_t, hStopTalk, (int32_t a), (a))
HRN_GUARD(int32_t, hPtz, (int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g),
          (a, b, c, d, e, f, g))
HRN_GUARD(int32_t, hSetMode, (int32_t a, int32_t b, const void* c, int32_t d), (a, b, c, d))
HRN_GUARD(int32_t, hSetNetParam, (const HRN_NETPARAM* a), (a))
HRN_GUARD(int32_t, hStartSearch, (HRN_DiscoveryHandler a, void* b, int32_t c), (a, b, c))
HRN_GUARD(int32_t, stopSearchOf, (int32_t a), (a))

} // namespace

// The way into the library: the wrappers have no names outside this unit, so callers get them as
// plain pointers. Nothing checks the type, so a caller has to cast the pointer to the exact
// signature of that ordinal's wrapper.
HRN_EXPORT void* heronnet_Ordinal(int32_t ordinal)
{
    switch (ordinal) {
    case HRN_ORD_INIT: return reinterpret_cast<void*>(&g_hInit);
    case HRN_ORD_CLEANUP: return reinterpret_cast<void*>(&g_hCleanup);
    case HRN_ORD_LOGIN: return reinterpret_cast<void*>(&g_hLogin);
    case HRN_ORD_LOGOUT: return reinterpret_cast<void*>(&g_hLogout);
    case HRN_ORD_SET_MESSAGE_HANDLER: return reinterpret_cast<void*>(&g_hSetMessageHandler);
    case HRN_ORD_STOP_ALARM: return reinterpret_cast<void*>(&g_hStopAlarm);
    case HRN_ORD_STOP_LIVE: return reinterpret_cast<void*>(&g_hStopLive);
    case HRN_ORD_SET_LIVE_DATA: return reinterpret_cast<void*>(&g_hSetLiveData);
    case HRN_ORD_QUERY_FILES: return reinterpret_cast<void*>(&g_hQueryFiles);
    case HRN_ORD_PAUSE_PLAYBACK: return reinterpret_cast<void*>(&g_hPause);
    case HRN_ORD_SEEK_PLAYBACK: return reinterpret_cast<void*>(&g_hSeek);
    case HRN_ORD_STOP_PLAYBACK: return reinterpret_cast<void*>(&g_hStopPlayback);
    case HRN_ORD_DOWNLOAD_FILE: return reinterpret_cast<void*>(&g_hDownloadFile);
    case HRN_ORD_KEY_FRAME: return reinterpret_cast<void*>(&g_hKeyFrame);
    case HRN_ORD_GET_CONFIG: return reinterpret_cast<void*>(&g_hGetConfig);
    case HRN_ORD_SET_CONFIG: return reinterpret_cast<void*>(&g_hSetConfig);
    case HRN_ORD_IO_CONTROL: return reinterpret_cast<void*>(&g_hIoControl);
    case HRN_ORD_NOTICE: return reinterpret_cast<void*>(&g_hNotice);
    case HRN_ORD_QUERY_STATE: return reinterpret_cast<void*>(&g_hQueryState);
    case HRN_ORD_START_ALARM: return reinterpret_cast<void*>(&g_hStartAlarm);
    case HRN_ORD_START_LIVE: return reinterpret_cast<void*>(&g_hStartLive);
    case HRN_ORD_LAST_ERROR: return reinterpret_cast<void*>(&g_hLastError);
    case HRN_ORD_PLAY_FILE: return reinterpret_cast<void*>(&g_hPlayFile);
    case HRN_ORD_PLAY_BY_TIME: return reinterpret_cast<void*>(&g_hPlayByTime);
    case HRN_ORD_START_TALK: return reinterpret_cast<void*>(&g_hStartTalk);
    case HRN_ORD_SEND_TALK: return reinterpret_cast<void*>(&g_hSendTalk);
    case HRN_ORD_STOP_TALK: return reinterpret_cast<void*>(&g_hStopTalk);
    case HRN_ORD_PTZ: return reinterpret_cast<void*>(&g_hPtz);
    case HRN_ORD_SET_MODE: return reinterpret_cast<void*>(&g_hSetMode);
    case HRN_ORD_SET_NET_PARAM: return reinterpret_cast<void*>(&g_hSetNetParam);
    case HRN_ORD_START_SEARCH: return reinterpret_cast<void*>(&g_hStartSearch);
    case HRN_ORD_STOP_SEARCH: return reinterpret_cast<void*>(&g_stopSearchOf);
    // An unknown number gives null, which a caller has to test for before calling.
    default: return nullptr;
    }
}
