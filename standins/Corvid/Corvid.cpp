// Corvid on the simulator protocol: one simlink session per login.

#include "adapters/common/WholeFile.h"
#include "standins/Corvid/CorvidApi.h"
#include "standins/Corvid/CorvidCommands.h"

#include "standins/simlink/ClientCore.h"
#include "standins/simlink/EventThread.h"
#include "standins/simlink/ExportGuard.h"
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
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <iconv.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace corvid;

namespace {

thread_local int32_t t_lastError = 0;

struct Session;
// The session whose reader thread this is, while its callbacks run.
using ReaderScope = simlink::ReaderScope<Session>;

int32_t fail(int32_t error)
{
    t_lastError = error;
    return 0;
}

// Text into a fixed field of n bytes, NUL-ended, cut where a UTF-8 character
// starts so no character is left half.
void copyText(char* field, size_t n, const std::string& text)
{
    std::memset(field, 0, n);
    size_t len = std::min(text.size(), n - 1);
    if (len < text.size())
        while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
            --len;
    std::memcpy(field, text.data(), len);
}

// A device answer that does not read: one line names what was wrong, and the
// call fails with ERR_BAD_ANSWER.
int32_t badAnswer(const char* what, const simlink::Reader& in)
{
    std::fprintf(stderr, "Corvid: malformed %s: %s\n", what, in.error().c_str());
    return fail(ERR_BAD_ANSWER);
}

bool hostPortFromEnv(const char* var, const char* def, std::string* host, uint16_t* port)
{
    const char* v = std::getenv(var);
    std::string s = v && *v ? v : def;
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos)
        return false;
    *host = s.substr(0, colon);
    const int p = std::atoi(s.c_str() + colon + 1);
    if (p <= 0 || p > 65535)
        return false;
    *port = uint16_t(p);
    return true;
}

using simlink::isHex;
using simlink::toHex;

int64_t toTime(const DateTimeA& a)
{
    return simlink::localSeconds(a.year, a.month, a.day, a.hour, a.minute, a.second);
}

DateTimeB toRecordB(int64_t t)
{
    const std::tm tm = simlink::localParts(t);
    DateTimeB b{};
    b.year = tm.tm_year + 1900;
    b.month = tm.tm_mon + 1;
    b.day = tm.tm_mday;
    b.weekday = tm.tm_wday;
    b.hour = tm.tm_hour;
    b.minute = tm.tm_min;
    b.second = tm.tm_sec;
    return b;
}

enum HandleKind { H_LIVE, H_PLAYBACK, H_DOWNLOAD, H_TALK };

struct Handle {
    HandleKind kind = H_LIVE;
    uint32_t devId = 0;
    LiveDataCallback liveCb = nullptr;
    void* liveUser = nullptr;
    bool callbackRefused = false;  // the device gives no data session for this stream
    StreamDataCallback dataCb = nullptr;
    void* dataUser = nullptr;
    PlayPosCallback posCb = nullptr;
    void* posUser = nullptr;
    TalkDataCallback talkCb = nullptr;
    void* talkUser = nullptr;
    // A download's file: every block of the device's stream is one frame,
    // written whole or not at all, so a file cut short ends on a whole frame.
    std::shared_ptr<WholeFile> file;
    bool fileError = false;       // a write to the download's file failed
    bool failureReported = false; // position -2 went out for this download
    int32_t lastTotal = 0;
};

struct Session {
    int32_t login = 0;
    std::string address;
    int32_t port = 0;
    simlink::Link link;
    std::atomic<bool> alarmOpen{false};
    std::atomic<bool> lost{false};
    // Held while a stream callback runs and while handles change, so a cleared
    // callback is never called after the clear returns.
    std::recursive_mutex cbMu;
    std::map<int32_t, Handle> handles;
    std::map<uint32_t, int32_t> byDevId;
    // Streams being opened, by the tag of their request: the reply installs
    // them on the reader thread, before the stream's first data is read.
    std::map<int32_t, Handle> opening;
};

struct Library {
    std::mutex mu;
    std::map<int32_t, std::shared_ptr<Session>> sessions;
    std::map<int32_t, int32_t> handleOwner;  // stream/playback/talk handle -> login
    simlink::HandleNumbers numbers;
    StatusCallback statusCb = nullptr;
    void* statusUser = nullptr;
    MessageCallback msgCb = nullptr;
    void* msgUser = nullptr;
    int32_t reconnectMs = 0;
    bool reconnect = false;
    bool initialised = false;
    std::unique_ptr<simlink::EventThread> events;

    int32_t newHandle() { return numbers.next(); }
};

Library& lib()
{
    static Library* l = new Library;  // lives for the process, as the library does
    return *l;
}

std::shared_ptr<Session> sessionOf(int32_t login)
{
    Library& L = lib();
    return simlink::findLocked(L.mu, L.sessions, login);
}

std::shared_ptr<Session> sessionOfHandle(int32_t handle)
{
    Library& L = lib();
    return simlink::findOwnerLocked(L.mu, L.handleOwner, L.sessions, handle);
}

int alarmKind(const std::string& k)
{
    if (k == "input") return 1;
    if (k == "motion") return 4;
    if (k == "videoLoss") return 5;
    if (k == "tampering") return 6;
    if (k == "diskFull") return 7;
    if (k == "diskError") return 8;
    return 0;
}

// Closes a handle's file. With report, the end goes to the position
// callback: a download whose file could not be written in full (or that the
// connection cut short, cut) first reports -2 once, as a writer out of disk
// does, then -1. The handle must already be out of the session's tables: the
// callback may stop or log out, and nothing of the handle is read after it.
void endHandle(Handle h, int32_t handle, bool report, bool cut = false)
{
    if (h.file) {
        if (h.file->Close() != WholeFile::OK)
            h.fileError = true;
        // A download broken off before a whole frame leaves no empty file.
        if ((h.fileError || cut) && h.file->WholeBytes() == 0)
            WholeFile::RemovePlainFile(h.file->Path().c_str());
        h.file.reset();
    }
    if (!report || !h.posCb || (h.kind != H_PLAYBACK && h.kind != H_DOWNLOAD))
        return;
    if (h.kind == H_DOWNLOAD && (h.fileError || cut) && !h.failureReported)
        h.posCb(handle, h.lastTotal, -2, h.posUser);
    h.posCb(handle, h.lastTotal, -1, h.posUser);
}

void forgetHandle(int32_t handle)
{
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    L.handleOwner.erase(handle);
}

void onMedia(Session* s, const simlink::MediaView& m)
{
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    const auto found = simlink::streamHandle(*s, m.stream);
    if (!found.second)
        return;
    Handle& h = *found.second;
    const int32_t handle = found.first;
    const int32_t len = int32_t(m.length);
    const char* data = reinterpret_cast<const char*>(m.data);
    switch (h.kind) {
    case H_LIVE:
        if (h.liveCb) {
            FrameInfo fi{int32_t(m.dataType), data, len};
            h.liveCb(handle, &fi, h.liveUser);
        }
        break;
    case H_PLAYBACK:
        if (h.dataCb)
            h.dataCb(handle, int32_t(m.dataType), data, len, h.dataUser);
        break;
    case H_DOWNLOAD:
        if (h.file && !h.fileError && h.file->Write(m.data, m.length) != WholeFile::OK)
            h.fileError = true;
        if (h.fileError && !h.failureReported && h.posCb) {
            h.failureReported = true;
            const PlayPosCallback cb = h.posCb;
            void* const user = h.posUser;
            const int32_t total = h.lastTotal;
            cb(handle, total, -2, user);  // h is not used after this
        }
        break;
    case H_TALK:
        if (h.talkCb)
            h.talkCb(handle, data, len, 0, h.talkUser);
        break;
    }
}

void onEvent(Session* s, const Json::Value& ev)
{
    simlink::Reader in;
    simlink::Fields f = in.fields(ev, "event");
    const std::string op = f.op();
    if (op == "alarm") {
        if (!s->alarmOpen)
            return;
        AlarmMessage msg{f.integer("channel", 0, 255), alarmKind(f.text("kind", 32)), f.flag("on") ? 0 : 1};
        if (!in.ok()) {
            badAnswer("alarm event", in);  // dropped: a device message must name what it reports
            return;
        }
        const int32_t login = s->login;
        Library& L = lib();
        L.events->post([msg, login] {
            Library& L = lib();
            simlink::callRegistered(L.mu, L.msgCb, L.msgUser, [&] { return L.sessions.count(login) > 0; },
                                    [&](MessageCallback cb, void* user) { cb(login, &msg, user); });
        });
        return;
    }
    if (op == "play.pos" || op == "play.end") {
        // The callbacks may stop the handle or log out: what they need is
        // copied first, and no iterator or reference is kept across them.
        const uint32_t devId = f.unsigned32("id", 0, UINT32_MAX);
        const int32_t total = f.integerOr("total", 0, INT32_MAX, 0);
        const int32_t position = f.integerOr("pos", 0, INT32_MAX, 0);
        if (!in.ok()) {
            badAnswer("playback event", in);
            return;
        }
        std::lock_guard<std::recursive_mutex> l(s->cbMu);
        auto id = s->byDevId.find(devId);
        if (id == s->byDevId.end())
            return;
        const int32_t handle = id->second;
        auto it = s->handles.find(handle);
        if (it == s->handles.end())
            return;
        Handle& h = it->second;
        h.lastTotal = total;
        if (op == "play.pos") {
            const bool failNow = h.kind == H_DOWNLOAD && h.fileError && !h.failureReported;
            if (failNow)
                h.failureReported = true;
            const PlayPosCallback cb = h.posCb;
            void* const user = h.posUser;
            if (cb && failNow)
                cb(handle, total, -2, user);
            if (cb && s->handles.count(handle))
                cb(handle, total, position, user);
            return;
        }
        const Handle ended = h;
        s->byDevId.erase(id);
        s->handles.erase(it);
        forgetHandle(handle);
        endHandle(ended, handle, true);
    }
}

// What the answer to an open request says; false (with in failed) when it
// does not read. The reader thread installs the handle from it, and the
// requester refuses a success answer that does not read.
struct OpenAnswer {
    int32_t tag = 0;
    int code = -1;
    uint32_t devId = 0;
    bool noCallback = false;
    bool hasTotal = false;
    int32_t total = 0;
};

bool readOpenAnswer(const Json::Value& rep, OpenAnswer* a, simlink::Reader& in)
{
    simlink::Fields f = in.fields(rep, "open answer");
    a->tag = f.integer("tag", INT32_MIN, INT32_MAX);
    a->code = f.integer("code", INT32_MIN, INT32_MAX);
    if (!in.ok() || a->code != 0)
        return in.ok();
    a->devId = f.has("stream") ? f.unsigned32("stream", 0, UINT32_MAX) : f.unsigned32("id", 0, UINT32_MAX);
    a->noCallback = f.flagOr("noCallback", false);
    a->hasTotal = f.has("total");
    a->total = f.integerOr("total", 0, INT32_MAX, 0);
    return in.ok();
}

void onReply(Session* s, const Json::Value& rep)
{
    simlink::Reader probe;
    if (!probe.fields(rep).has("tag"))
        return;
    simlink::Reader in;
    OpenAnswer a;
    const bool readable = readOpenAnswer(rep, &a, in);
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    auto it = s->opening.find(a.tag);
    if (it == s->opening.end())
        return;
    if (readable && a.code == 0) {
        Handle h = it->second;
        h.devId = a.devId;
        h.callbackRefused = a.noCallback;
        if (a.hasTotal)
            h.lastTotal = a.total;
        s->handles[a.tag] = h;
        s->byDevId[h.devId] = a.tag;
        s->opening.erase(it);
        return;
    }
    // Failed, or an answer that does not read: the requester drops the handle
    // (and closes its file) when it wakes.
}

void onClosed(Session* s)
{
    if (s->lost.exchange(true))
        return;
    // Open playbacks and downloads end (a download's file stays incomplete,
    // which its end reports); live streams simply get no more data. The ended
    // handles leave the tables before any callback runs.
    {
        std::lock_guard<std::recursive_mutex> l(s->cbMu);
        std::vector<std::pair<int32_t, Handle>> ended;
        for (auto it = s->handles.begin(); it != s->handles.end();) {
            if (it->second.kind == H_PLAYBACK || it->second.kind == H_DOWNLOAD) {
                ended.emplace_back(it->first, it->second);
                forgetHandle(it->first);
                s->byDevId.erase(it->second.devId);
                it = s->handles.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& e : ended)
            endHandle(e.second, e.first, true, true);
    }
    // The handle is given under the library's lock once the login has seen
    // its link still open; a link that ends before that makes the login fail
    // instead, and nobody is told of a session never handed out.
    int32_t login;
    {
        std::lock_guard<std::mutex> l(lib().mu);
        login = s->login;
    }
    if (login == 0)
        return;
    const std::string address = s->address;
    const int32_t port = s->port;
    lib().events->post([login, address, port] {
        Library& L = lib();
        // Not when the login was logged out meanwhile.
        simlink::callRegistered(L.mu, L.statusCb, L.statusUser, [&] { return L.sessions.count(login) > 0; },
                                [&](StatusCallback cb, void* user) { cb(login, address.c_str(), port, user); });
    });
}

// A request on a session; LINK codes and device codes become the last error.
int request(Session& s, const Json::Value& req, Json::Value* rep, int timeoutMs)
{
    const int code = s.link.request(req, rep, timeoutMs > 0 ? timeoutMs : 5000);
    if (code == simlink::LINK_TIMEOUT)
        t_lastError = ERR_TIMEOUT;
    else if (code == simlink::LINK_CLOSED)
        t_lastError = ERR_CONNECT;
    else if (code != 0)
        t_lastError = code;
    return code;
}

int directoryRequest(const Json::Value& req, Json::Value* rep, int timeoutMs)
{
    std::string host;
    uint16_t port;
    if (!hostPortFromEnv("VANTOR_SIM_DIRECTORY", "127.0.0.1:34600", &host, &port))
        return simlink::LINK_CLOSED;
    simlink::Link link;
    if (!link.open(host, port, timeoutMs, {}))
        return simlink::LINK_CLOSED;
    const int code = link.request(req, rep, timeoutMs);
    link.close();
    return code;
}

// ---- the ordinals ----------------------------------------------------------

int32_t cvInit(StatusCallback cb, void* user)
{
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    L.statusCb = cb;
    L.statusUser = user;
    if (!L.events)
        L.events.reset(new simlink::EventThread("Corvid callback"));
    L.initialised = true;
    return 1;
}

int32_t cvLogout(int32_t login);

void cvCleanup()
{
    std::vector<int32_t> logins;
    {
        Library& L = lib();
        std::lock_guard<std::mutex> l(L.mu);
        for (auto& kv : L.sessions)
            logins.push_back(kv.first);
    }
    for (int32_t login : logins)
        cvLogout(login);
    Library& L = lib();
    std::unique_ptr<simlink::EventThread> events;
    {
        std::lock_guard<std::mutex> l(L.mu);
        L.statusCb = nullptr;
        L.msgCb = nullptr;
        L.initialised = false;
        if (!(L.events && L.events->onThread()))
            events = std::move(L.events);
    }
}

int32_t cvLastError() { return t_lastError; }

int32_t cvReconnect(int32_t intervalMs, int32_t enable)
{
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    L.reconnectMs = intervalMs;
    L.reconnect = enable != 0;
    return 1;
}

int32_t loginSession(const char* address, uint16_t port, const char* user, const char* password,
                     DeviceInfo* info, int32_t flags, int32_t* outCode, int32_t timeoutMs, int32_t mapped);

// A failed login says why through its out code (the library's error code);
// a successful one gives 1 when the device asks for a new password, else 0.
int32_t cvLogin(const char* address, uint16_t port, const char* user, const char* password,
                DeviceInfo* info, int32_t flags, int32_t* outCode, int32_t timeoutMs, int32_t mapped)
{
    int32_t code = 0;
    t_lastError = 0;
    const int32_t login = loginSession(address, port, user, password, info, flags, &code, timeoutMs, mapped);
    if (!login && t_lastError == 0)
        t_lastError = ERR_INTERNAL;
    if (outCode)
        *outCode = login ? code : t_lastError;
    return login;
}

int32_t loginSession(const char* address, uint16_t port, const char* user, const char* password,
                     DeviceInfo* info, int32_t flags, int32_t* outCode, int32_t timeoutMs, int32_t mapped)
{
    (void)mapped;
    if (!address || !user || !password || !info || strnlen(address, 257) > 256)
        return fail(ERR_BAD_ARGUMENT);
    {
        Library& L = lib();
        std::lock_guard<std::mutex> l(L.mu);
        if (!L.initialised)
            return fail(ERR_NOT_LOGGED_IN);
    }
    const int timeout = timeoutMs > 0 ? timeoutMs : 5000;
    std::string host = address;
    uint16_t devPort = port;
    if (flags & 0x100) {
        Json::Value req, rep;
        req["op"] = "cloud.resolve";
        req["id"] = address;
        const int code = directoryRequest(req, &rep, timeout);
        if (code != 0)
            return fail(code == simlink::LINK_TIMEOUT ? ERR_TIMEOUT : ERR_UNKNOWN_ID);
        simlink::Reader in;
        simlink::Fields f = in.fields(rep, "directory answer");
        host = f.text("address", 255);
        devPort = uint16_t(f.integer("port", 1, 65535));
        if (!in.ok())
            return badAnswer("directory answer", in);
    }
    auto s = std::make_shared<Session>();
    s->address = address;
    s->port = port;
    Session* raw = s.get();
    simlink::Link::Callbacks cb;
    cb.onMedia = [raw](const simlink::MediaView& m) { ReaderScope r(raw); onMedia(raw, m); };
    cb.onEvent = [raw](const Json::Value& ev) { ReaderScope r(raw); onEvent(raw, ev); };
    cb.onClosed = [raw](const std::string&) { ReaderScope r(raw); onClosed(raw); };
    cb.onReply = [raw](const Json::Value& rep) { ReaderScope r(raw); onReply(raw, rep); };
    std::string err;
    if (!s->link.open(host, devPort, timeout, cb, 1000, 6000, &err))
        return fail(err == simlink::kConnectTimedOut ? ERR_TIMEOUT : ERR_CONNECT);
    Json::Value req, rep;
    req["op"] = "login";
    req["user"] = user;
    req["password"] = password;
    req["flags"] = flags;  // the device notes how the session was opened
    req["timeoutMs"] = timeoutMs;
    req["mapped"] = mapped;
    const int code = request(*s, req, &rep, timeout);
    if (code != 0) {
        s->link.close();
        // The device's refusal, or what became of the link (request has
        // made a lost or silent link the last error).
        return fail(code == -3 ? ERR_BAD_CREDENTIALS : t_lastError);
    }
    // The answer is read whole before anything of it is handed out.
    simlink::Reader in;
    simlink::Fields d = in.fields(rep, "login answer").object("device");
    const std::string firmware = d.textOr("firmware", 1024, "");
    const std::string serial = d.textOr("serial", 1024, "");
    const std::string name = d.text("name", 1024);
    const int32_t channels = d.integer("channels", INT32_MIN, INT32_MAX);
    const int32_t ipChannels = d.integer("ipChannels", INT32_MIN, INT32_MAX);
    const int32_t alarmInputs = d.integer("alarmInputs", INT32_MIN, INT32_MAX);
    const int32_t alarmOutputs = d.integer("alarmOutputs", INT32_MIN, INT32_MAX);
    const int32_t subType = d.integerOr("subType", INT32_MIN, INT32_MAX, 0);
    const int32_t furtherValue = d.integerOr("furtherValue", INT32_MIN, INT32_MAX, 0);
    const std::string type = d.textOr("deviceType", 32, "");
    const bool mustChange = d.flagOr("mustChangePassword", false);
    if (!in.ok()) {
        s->link.close();
        return badAnswer("login answer", in);
    }
    std::memset(info, 0, sizeof *info);
    copyText(info->firmware, sizeof info->firmware, firmware);
    copyText(info->deviceText, sizeof info->deviceText, serial);
    copyText(info->deviceName, sizeof info->deviceName, name);
    info->build[0] = 2017;
    info->build[1] = 1;
    info->build[2] = 1;
    info->analogChannels = channels;
    info->ipChannels = ipChannels;
    info->alarmInputs = alarmInputs;
    info->alarmOutputs = alarmOutputs;
    info->subType = subType;
    info->deviceType = type == "dvr" ? 0 : type == "nvr" ? 1 : type == "hvr" ? 3 : type == "ipc" ? 2 : 0;
    info->furtherCount = info->ipChannels;
    info->furtherValue = furtherValue;
    if (outCode)
        *outCode = mustChange ? 1 : 0;
    // A link that ended after the answer (the reader has seen it lost) is
    // no session to hand out: its end would never be reported.
    Library& L = lib();
    std::unique_lock<std::mutex> l(L.mu);
    if (s->lost) {
        l.unlock();
        s->link.close();
        return fail(ERR_CONNECT);
    }
    const int32_t login = L.newHandle();
    s->login = login;
    L.sessions[login] = s;
    t_lastError = 0;
    return login;
}

int32_t cvLogout(int32_t login)
{
    std::shared_ptr<Session> s;
    {
        Library& L = lib();
        std::lock_guard<std::mutex> l(L.mu);
        auto it = L.sessions.find(login);
        if (it == L.sessions.end())
            return fail(ERR_BAD_HANDLE);
        s = it->second;
        L.sessions.erase(it);
        for (auto h = L.handleOwner.begin(); h != L.handleOwner.end();)
            h = h->second == login ? L.handleOwner.erase(h) : std::next(h);
    }
    const bool onReader = ReaderScope::isReaderOf(s.get());
    if (!s->lost) {
        Json::Value req;
        req["op"] = "logout";
        if (onReader)
            s->link.post(req);  // its reply could only be read by this very thread
        else
            s->link.request(req, nullptr, 2000);
    }
    // Files of running downloads are closed; no callbacks after logout.
    {
        std::lock_guard<std::recursive_mutex> l(s->cbMu);
        std::map<int32_t, Handle> handles;
        handles.swap(s->handles);
        s->byDevId.clear();
        for (auto& kv : handles)
            endHandle(kv.second, kv.first, false);
    }
    Library& L = lib();
    if (onReader && L.events) {
        // Called on the session's own reader: the link ends on another thread.
        L.events->post([s] { s->link.close(); });
    } else if (L.events && L.events->onThread()) {
        // Called from a callback of this library: the link ends on a clean stack.
        L.events->post([s] { s->link.close(); });
    } else {
        s->link.close();
    }
    return 1;
}

int32_t cvMessageCallback(MessageCallback cb, void* user)
{
    Library& L = lib();
    std::lock_guard<std::mutex> l(L.mu);
    L.msgCb = cb;
    L.msgUser = user;
    return 1;
}

int32_t cvOpenAlarm(int32_t login)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    s->alarmOpen = true;
    return 1;
}

int32_t cvCloseAlarm(int32_t login)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    return s->alarmOpen.exchange(false) ? 1 : fail(ERR_NOT_FOUND);
}

int32_t cvCloudStatus(const char* id)
{
    if (!id || !*id || strnlen(id, 129) > 128)
        return ERR_UNKNOWN_ID;
    Json::Value req, rep;
    req["op"] = "cloud.status";
    req["id"] = id;
    if (directoryRequest(req, &rep, 5000) != 0)
        return ERR_CONNECT;
    simlink::Reader in;
    const int32_t status = in.fields(rep, "status answer").integer("status", INT32_MIN, INT32_MAX);
    if (!in.ok()) {
        badAnswer("status answer", in);
        return ERR_BAD_ANSWER;
    }
    return status;
}

int32_t cvCloudQuery(const char* id)
{
    // Asks the directory again about an id it did not know; the answer is its status.
    return cvCloudStatus(id);
}

// Opens a stream, playback, download or talk on the device; returns its handle or 0.
int32_t openOnDevice(const std::shared_ptr<Session>& s, int32_t login, Json::Value req, HandleKind kind,
                     Handle h, int32_t timeoutMs, Json::Value* reply = nullptr)
{
    Library& L = lib();
    int32_t handle;
    {
        std::lock_guard<std::mutex> l(L.mu);
        handle = L.newHandle();
    }
    h.kind = kind;
    {
        std::lock_guard<std::recursive_mutex> l(s->cbMu);
        s->opening[handle] = h;
    }
    req["tag"] = handle;
    Json::Value rep;
    int code = request(*s, req, &rep, timeoutMs);
    if (code == 0) {
        // The reader installed the handle only from an answer that reads.
        simlink::Reader in;
        OpenAnswer a;
        if (!readOpenAnswer(rep, &a, in) || a.tag != handle) {
            if (in.ok())
                in.fail("open answer: the tag names another request");
            badAnswer("open answer", in);
            code = ERR_BAD_ANSWER;
        }
    }
    // A failed open drops what it still finds of its handle (and closes its
    // file); a handle that ended already has had its file closed by its end.
    // A reply of success has installed the handle on the reader thread; when
    // it is gone now, it has ended (its end went to its callback) before this
    // thread woke, and it is still the caller's handle.
    Handle dropped;
    bool drop = false;
    {
        std::lock_guard<std::recursive_mutex> l(s->cbMu);
        auto op = s->opening.find(handle);
        if (op != s->opening.end()) {
            if (code != 0) {
                dropped = op->second;
                drop = true;
            }
            s->opening.erase(op);
        }
        auto it = s->handles.find(handle);
        if (it != s->handles.end() && code != 0) {
            dropped = it->second;
            drop = true;
            s->byDevId.erase(it->second.devId);
            s->handles.erase(it);
        }
    }
    if (drop)
        endHandle(dropped, handle, false);
    if (reply)
        *reply = rep;
    if (code != 0)
        return 0;
    std::lock_guard<std::recursive_mutex> cl(s->cbMu);  // before the library's lock, as everywhere
    std::lock_guard<std::mutex> l(L.mu);
    if (!L.sessions.count(login)) {
        t_lastError = ERR_CONNECT;
        return 0;  // logged out meanwhile
    }
    if (!s->handles.count(handle))
        return handle;  // ended already: no owner to record
    L.handleOwner[handle] = login;
    return handle;
}

int32_t cvOpenLive(int32_t login, const LiveRequest* request_, int32_t timeoutMs)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    if (!request_)
        return fail(ERR_BAD_ARGUMENT);
    Json::Value req;
    req["op"] = "live.open";
    req["channel"] = request_->channel;
    req["sub"] = request_->subStream != 0;
    const int32_t handle = openOnDevice(s, login, req, H_LIVE, Handle(), timeoutMs);
    if (!handle && t_lastError == -1)
        t_lastError = -11200;
    return handle;
}

// The session that owns a live handle of this kind, with the handle's stream id
// on the device; null when the handle is unknown or of another kind.
std::shared_ptr<Session> findHandle(int32_t handle, HandleKind kind, uint32_t* devId)
{
    Library& L = lib();
    std::shared_ptr<Session> s;
    simlink::withHandle(
        L.mu, L.sessions, L.handleOwner, handle, [kind](const Handle& h) { return h.kind == kind; },
        [devId](Session&, Handle& h) {
            *devId = h.devId;
            return true;
        },
        [] { return false; }, &s);
    return s;
}

// Removes a handle of the kind from its session; returns the session and the device id.
std::shared_ptr<Session> takeHandle(int32_t handle, HandleKind kind, uint32_t* devId)
{
    Library& L = lib();
    Handle taken;
    auto s = simlink::takeHandle(L.mu, L.sessions, L.handleOwner, handle,
                                 [kind](const Handle& h) { return h.kind == kind; }, &taken);
    if (!s)
        return nullptr;
    *devId = taken.devId;
    endHandle(taken, handle, false);  // its file, which no callback reaches any more
    return s;
}

int32_t closeOnDevice(const std::shared_ptr<Session>& s, const char* op, const char* key, uint32_t devId)
{
    if (s->lost)
        return 1;
    Json::Value req;
    req["op"] = op;
    req[key] = Json::UInt(devId);
    if (ReaderScope::isReaderOf(s.get())) {
        // Stopped from inside one of this session's callbacks: the reply could
        // only be read by this thread, so the close is sent without waiting.
        return s->link.post(req) ? 1 : fail(ERR_CONNECT);
    }
    const int code = request(*s, req, nullptr, 3000);
    return code == 0 || code == -6 ? 1 : 0;
}

int32_t cvStopLive(int32_t stream)
{
    uint32_t devId = 0;
    auto s = takeHandle(stream, H_LIVE, &devId);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    return closeOnDevice(s, "live.close", "stream", devId);
}

int32_t cvSetDataCallback(int32_t stream, LiveDataCallback cb, void* user)
{
    auto s = sessionOfHandle(stream);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    auto it = s->handles.find(stream);
    if (it == s->handles.end() || it->second.kind != H_LIVE || it->second.callbackRefused || !cb)
        return fail(ERR_BAD_HANDLE);
    it->second.liveCb = cb;
    it->second.liveUser = user;
    // Data so far went nowhere: the device starts the stream again at a key frame.
    simlink::postKeyFrame(s->link, it->second.devId);
    return 1;
}

int32_t cvClearDataCallback(int32_t stream, LiveDataCallback cb, void* user)
{
    auto s = sessionOfHandle(stream);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    auto it = s->handles.find(stream);
    if (it == s->handles.end() || it->second.kind != H_LIVE || it->second.liveCb != cb
        || it->second.liveUser != user)
        return fail(ERR_BAD_HANDLE);
    it->second.liveCb = nullptr;
    it->second.liveUser = nullptr;
    return 1;
}

int32_t cvKeyFrame(int32_t login, int32_t channel, int32_t sub)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    Json::Value req;
    req["op"] = "key.channel";
    req["channel"] = channel;
    req["sub"] = sub != 0;
    return request(*s, req, nullptr, 3000) == 0 ? 1 : 0;
}

int32_t cvStartTalk(int32_t login, TalkDataCallback cb, void* user)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    Json::Value req;
    req["op"] = "talk.start";
    Handle h;
    h.talkCb = cb;
    h.talkUser = user;
    return openOnDevice(s, login, req, H_TALK, h, 3000);
}

int32_t cvSendTalk(int32_t talk, const char* data, int32_t length)
{
    if (!data || length <= 0 || length > 65536)
        return fail(ERR_BAD_ARGUMENT);
    uint32_t devId = 0;
    auto s = findHandle(talk, H_TALK, &devId);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    return s->link.postMedia(devId, simlink::DATA_TALK, reinterpret_cast<const uint8_t*>(data), size_t(length))
        ? 1 : fail(ERR_CONNECT);
}

int32_t cvStopTalk(int32_t talk)
{
    uint32_t devId = 0;
    auto s = takeHandle(talk, H_TALK, &devId);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    if (s->lost)
        return 1;
    Json::Value req;
    req["op"] = "talk.stop";
    req["id"] = Json::UInt(devId);
    if (ReaderScope::isReaderOf(s.get()))
        return s->link.post(req) ? 1 : fail(ERR_CONNECT);
    return request(*s, req, nullptr, 3000) == 0 ? 1 : 0;
}

int32_t cvPtz(int32_t login, int32_t channel, int32_t command, int32_t v1, int32_t v2, int32_t v3, uint8_t stop)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    return request(*s, simlink::ptzRequest(channel, command, v1, v2, v3, stop != 0), nullptr, 3000) == 0 ? 1 : 0;
}

int32_t cvFindFiles(int32_t login, const TimeSpan* cond, void* buffer, int32_t size, int32_t* count,
                    int32_t timeoutMs)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    if (!cond || !buffer || !count || size < int32_t(sizeof(FileRecord)))
        return fail(ERR_BAD_ARGUMENT);
    Json::Value req, rep;
    req["op"] = "record.find";
    req["channel"] = cond->channel;
    req["type"] = cond->recordType;
    req["start"] = Json::Int64(toTime(cond->start));
    req["end"] = Json::Int64(toTime(cond->end));
    const int max = size / int32_t(sizeof(FileRecord));
    req["max"] = max;
    if (request(*s, req, &rep, timeoutMs) != 0)
        return 0;
    // Every entry is read before any is handed out: one that does not read
    // fails the whole answer. A name longer than the record's field would
    // name another file, so it does not read either.
    simlink::Reader in;
    simlink::Items files = in.fields(rep, "search answer").array("files", 65536);
    std::vector<FileRecord> found;
    for (size_t i = 0; i < files.size() && int(found.size()) < max && in.ok(); ++i) {
        simlink::Fields e = files.object(i);
        FileRecord r;
        std::memset(&r, 0, sizeof r);
        r.channel = e.integer("channel", INT32_MIN, INT32_MAX);
        r.size = e.integer("size", INT32_MIN, INT32_MAX);
        const std::string name = e.text("name", sizeof r.fileName - 1);
        const int64_t start = e.integer64("start", 0, INT32_MAX);
        const int64_t end = e.integer64("end", 0, INT32_MAX);
        if (!in.ok())
            break;
        std::memcpy(r.fileName, name.data(), name.size());
        r.start = toRecordB(start);
        r.end = toRecordB(end);
        found.push_back(r);
    }
    if (!in.ok())
        return badAnswer("search answer", in);
    if (!found.empty())
        std::memcpy(buffer, found.data(), found.size() * sizeof(FileRecord));
    *count = int32_t(found.size());
    t_lastError = 0;
    return 1;
}

int32_t openPlayback(int32_t login, Json::Value req, HandleKind kind, StreamDataCallback dataCb, void* dataUser,
                     PlayPosCallback posCb, void* posUser, const char* path)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    Handle h;
    if (kind == H_DOWNLOAD) {
        if (!path || !*path)
            return fail(ERR_BAD_ARGUMENT);
        h.file = std::make_shared<WholeFile>();
        if (!h.file->Open(path))
            return fail(ERR_FILE);
    }
    h.dataCb = dataCb;
    h.dataUser = dataUser;
    h.posCb = posCb;
    h.posUser = posUser;
    req["op"] = "play.open";
    req["download"] = kind == H_DOWNLOAD;
    // The file belongs to the handle from here on: a failed open closes it.
    const int32_t handle = openOnDevice(s, login, req, kind, h, 5000);
    if (!handle && kind == H_DOWNLOAD)
        std::remove(path);
    return handle;
}

int32_t cvPlayFile(int32_t login, const FileRecord* file, PlayPosCallback pos, StreamDataCallback data, void* user)
{
    if (!file)
        return fail(ERR_BAD_ARGUMENT);
    Json::Value req;
    req["file"] = std::string(file->fileName, strnlen(file->fileName, sizeof file->fileName));
    return openPlayback(login, req, H_PLAYBACK, data, user, pos, user, nullptr);
}

int32_t cvDownloadFile(int32_t login, const FileRecord* file, const char* path, PlayPosCallback pos, void* user)
{
    if (!file)
        return fail(ERR_BAD_ARGUMENT);
    Json::Value req;
    req["file"] = std::string(file->fileName, strnlen(file->fileName, sizeof file->fileName));
    return openPlayback(login, req, H_DOWNLOAD, nullptr, nullptr, pos, user, path);
}

Json::Value spanRequest(const TimeSpan* span)
{
    Json::Value req;
    req["channel"] = span->channel;
    req["start"] = Json::Int64(toTime(span->start));
    req["end"] = Json::Int64(toTime(span->end));
    return req;
}

int32_t cvPlayByTime(int32_t login, const TimeSpan* span, StreamDataCallback data, void* dataUser,
                     PlayPosCallback pos, void* posUser)
{
    if (!span)
        return fail(ERR_BAD_ARGUMENT);
    return openPlayback(login, spanRequest(span), H_PLAYBACK, data, dataUser, pos, posUser, nullptr);
}

int32_t cvDownloadByTime(int32_t login, const TimeSpan* span, const char* path, uint8_t, PlayPosCallback pos,
                         void* user, int32_t)
{
    if (!span)
        return fail(ERR_BAD_ARGUMENT);
    return openPlayback(login, spanRequest(span), H_DOWNLOAD, nullptr, nullptr, pos, user, path);
}

int32_t cvPlayControl(int32_t handle, int32_t command, int32_t value)
{
    static const char* cmds[] = {"pause", "resume", "seek", "faster", "slower"};
    if (command < 0 || command > 4)
        return fail(ERR_BAD_ARGUMENT);
    uint32_t devId = 0;
    auto s = findHandle(handle, H_PLAYBACK, &devId);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    Json::Value req;
    req["op"] = "play.ctl";
    req["id"] = Json::UInt(devId);
    req["cmd"] = cmds[command];
    req["value"] = value;
    return request(*s, req, nullptr, 3000) == 0 ? 1 : 0;
}

int32_t cvStopPlayback(int32_t handle)
{
    uint32_t devId = 0;
    auto s = takeHandle(handle, H_PLAYBACK, &devId);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    return closeOnDevice(s, "play.close", "id", devId);
}

int32_t cvStopDownload(int32_t handle)
{
    uint32_t devId = 0;
    auto s = takeHandle(handle, H_DOWNLOAD, &devId);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    return closeOnDevice(s, "play.close", "id", devId);
}

// Sends a LAN query to the answerer ("VANTOR_SIM_LAN", default
// 127.0.0.1:34569) from a UDP socket on a free port; -1 with the error code
// when the address is malformed or the query cannot go out.
int sendLanQuery(const Json::Value& q, int* error)
{
    simlink::LanSend why;
    const int fd = simlink::sendLanQuery("0.0.0.0", q, false, &why);
    if (fd < 0)
        *error = why == simlink::LanSend::BadAddress ? ERR_BAD_ARGUMENT : ERR_CONNECT;
    return fd;
}

int32_t cvLanSearch(void* buffer, int32_t size, int32_t* bytesReturned, int32_t searchMs)
{
    if (!buffer || !bytesReturned || size < int32_t(sizeof(LanEntry)))
        return fail(ERR_BAD_ARGUMENT);
    Json::Value q;
    q["op"] = "lan.search";
    q["kind"] = "ravn";
    int error = 0;
    const int fd = sendLanQuery(q, &error);
    if (fd < 0)
        return fail(error);
    const int max = size / int32_t(sizeof(LanEntry));
    LanEntry* entries = static_cast<LanEntry*>(buffer);
    int n = 0;
    int malformed = 0;
    simlink::collectLanAnswers(
        fd, searchMs,
        [&](const Json::Value& a) {
            // A datagram from anyone on the LAN: every field is read typed,
            // and an answer that does not read is dropped whole.
            simlink::Reader in;
            simlink::Fields f = in.fields(a, "LAN answer");
            LanEntry e;
            std::memset(&e, 0, sizeof e);
            const std::string hostName = f.text("hostName", 1024);
            const std::string address = f.text("address", 15);
            const std::string submask = f.textOr("submask", 15, "0.0.0.0");
            const std::string gateway = f.textOr("gateway", 15, "0.0.0.0");
            e.net.TCPPort = f.integer("port", 1, 65535);
            e.net.HttpPort = f.integerOr("httpPort", 0, 65535, 0);
            const std::string mac = f.text("mac", sizeof e.net.Mac - 1);
            e.deviceType = f.integerOr("deviceType", 0, 255, 0);
            if (in.ok()
                && (!simlink::parseIpv4(address, &e.net.HostIP) || !simlink::parseIpv4(submask, &e.net.Submask)
                    || !simlink::parseIpv4(gateway, &e.net.GateWay)))
                in.fail("LAN answer: an address is not IPv4 text");
            if (!in.ok()) {
                ++malformed;
                std::fprintf(stderr, "Corvid: LAN answer dropped: %s\n", in.error().c_str());
                return true;
            }
            copyText(e.net.HostName, sizeof e.net.HostName, hostName);  // a display name: cut to its field
            std::memcpy(e.net.Mac, mac.data(), mac.size());
            e.net.TCPMaxConn = 10;
            entries[n++] = e;
            return n < max;
        },
        [&] { ++malformed; });
    simlink::closeSocket(fd);
    *bytesReturned = n * int32_t(sizeof(LanEntry));
    // Only answers that did not read: the search failed, and says why.
    if (n == 0 && malformed > 0)
        return fail(ERR_BAD_ANSWER);
    t_lastError = 0;
    return 1;
}

int32_t cvLiveAudio(int32_t stream, uint8_t enable)
{
    uint32_t devId = 0;
    auto s = findHandle(stream, H_LIVE, &devId);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    Json::Value req;
    req["op"] = "live.audio";
    req["stream"] = Json::UInt(devId);
    req["on"] = enable != 0;
    return request(*s, req, nullptr, 3000) == 0 ? 1 : 0;
}

// UTF-8 to the device's code page (GBK), cut to n - 1 bytes and NUL-ended.
void toDeviceText(const std::string& utf8, char* out, size_t n)
{
    std::memset(out, 0, n);
    iconv_t cd = iconv_open("GBK//TRANSLIT", "UTF-8");
    if (cd == iconv_t(-1)) {
        std::snprintf(out, n, "%s", utf8.c_str());
        return;
    }
    std::string in = utf8;
    char* ip = &in[0];
    size_t il = in.size();
    char* op = out;
    size_t ol = n - 1;
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
}

int32_t readBlock(int32_t login, int32_t command, int32_t channel, void* buffer, int32_t size,
                  int32_t* bytesReturned, int32_t timeoutMs)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    if (!buffer || size <= 0)
        return fail(ERR_BAD_ARGUMENT);
    if (command == CMD_DEVICE_TIME) {
        Json::Value req, rep;
        req["op"] = "time.get";
        if (request(*s, req, &rep, timeoutMs) != 0)
            return 0;
        simlink::Reader in;
        const int64_t seconds = in.fields(rep, "clock answer").integer64("time", 0, int64_t(INT32_MAX) * 4);
        if (!in.ok())
            return badAnswer("clock answer", in);
        const time_t t = time_t(seconds);
        std::tm tm{};
        localtime_r(&t, &tm);
        int32_t block[48] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour,
                             tm.tm_min, tm.tm_sec, tm.tm_isdst > 0 ? 1 : 0};
        const int32_t n = std::min<int32_t>(size, int32_t(sizeof block));
        std::memcpy(buffer, block, size_t(n));
        if (bytesReturned)
            *bytesReturned = n;
        return 1;
    }
    Json::Value req, rep;
    req["op"] = "config.get";
    req["command"] = command;
    req["channel"] = channel;
    const int code = request(*s, req, &rep, timeoutMs);
    if (code == ERR_NOT_FOUND && command == CMD_CHANNEL_NAMES) {
        // Never written: the device's own names, 32 fields of 64 bytes.
        Json::Value q, names;
        q["op"] = "channel.names";
        if (request(*s, q, &names, timeoutMs) != 0)
            return 0;
        // Every name is read before the block is touched.
        const int32_t fields = std::min<int32_t>(32, size / 64);
        simlink::Reader in;
        simlink::Items list = in.fields(names, "channel names").array("names", 4096);
        std::vector<std::string> texts;
        for (size_t i = 0; i < list.size() && int32_t(i) < fields && in.ok(); ++i)
            texts.push_back(list.text(i, 1024));
        if (!in.ok())
            return badAnswer("channel names", in);
        std::memset(buffer, 0, size_t(size));
        for (size_t i = 0; i < texts.size(); ++i)
            toDeviceText(texts[i], static_cast<char*>(buffer) + 64 * i, 64);
        if (bytesReturned)
            *bytesReturned = fields * 64;
        t_lastError = 0;
        return 1;
    }
    if (code != 0)
        return 0;
    simlink::Reader in;
    const std::string hex = in.fields(rep, "configuration answer").text("data", 4u * 1024u * 1024u);
    if (in.ok() && !isHex(hex))
        in.fail("configuration answer.data: not hexadecimal text");
    if (!in.ok())
        return badAnswer("configuration answer", in);
    std::memset(buffer, 0, size_t(size));
    const size_t n = simlink::hexInto(hex, buffer, size_t(size));
    if (bytesReturned)
        *bytesReturned = int32_t(n);
    t_lastError = 0;
    return 1;
}

// A raw read or write (size 0) takes the command's size for that channel.
int32_t sizeOf(int32_t command, int32_t channel, int32_t size)
{
    return size != 0 ? size : CommandBytes(command, channel);
}

int32_t cvReadConfig(int32_t login, int32_t command, int32_t channel, void* buffer, int32_t size,
                     int32_t* bytesReturned, int32_t timeoutMs)
{
    size = sizeOf(command, channel, size);
    return readBlock(login, command, channel, buffer, size, bytesReturned, timeoutMs);
}

int32_t cvWriteConfig(int32_t login, int32_t command, int32_t channel, const void* buffer, int32_t size,
                      int32_t timeoutMs)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    size = sizeOf(command, channel, size);
    if (!buffer || size <= 0 || size > 1024 * 1024)
        return fail(ERR_BAD_ARGUMENT);
    Json::Value req;
    if (command == CMD_SET_CLOCK) {
        if (size < int32_t(sizeof(DateTimeB)))
            return fail(ERR_BAD_ARGUMENT);
        DateTimeB b;
        std::memcpy(&b, buffer, sizeof b);
        req["op"] = "time.set";
        req["year"] = b.year;
        req["month"] = b.month;
        req["day"] = b.day;
        req["hour"] = b.hour;
        req["minute"] = b.minute;
        req["second"] = b.second;
    } else {
        req["op"] = "config.set";
        req["command"] = command;
        req["channel"] = channel;
        req["data"] = toHex(buffer, size_t(size));
    }
    // The device's own refusal code goes back to the caller (some, such as
    // ERR_NEEDS_CONTROL, ask for a further step); the link's failures are 0.
    const int code = request(*s, req, nullptr, timeoutMs);
    if (code == 0)
        return 1;
    return code == simlink::LINK_TIMEOUT || code == simlink::LINK_CLOSED || code > 0 ? 0 : code;
}

std::string ipText(uint32_t networkOrder)
{
    in_addr a{};
    a.s_addr = networkOrder;
    char buf[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &a, buf, sizeof buf) ? std::string(buf) : std::string();
}

// Network settings (command 20, the 144-byte block of the LAN search) for the
// device of the block's MAC, over the LAN configuration service: no login.
// The device answers once it has taken them; no answer in time is a failure.
int32_t cvWriteConfigNet(int32_t command, int32_t, const void* buffer, int32_t size, int32_t timeoutMs)
{
    if (command != 20)
        return fail(ERR_NOT_FOUND);
    if (!buffer || size < int32_t(sizeof(NetCommon)))
        return fail(ERR_BAD_ARGUMENT);
    NetCommon net;
    std::memcpy(&net, buffer, sizeof net);
    const std::string mac(net.Mac, strnlen(net.Mac, sizeof net.Mac));
    if (mac.empty() || net.HostIP == 0 || net.TCPPort <= 0 || net.TCPPort > 65535 || net.HttpPort < 0
        || net.HttpPort > 65535)
        return fail(ERR_BAD_ARGUMENT);
    Json::Value q;
    q["op"] = "lan.config";
    q["command"] = command;
    q["mac"] = mac;
    q["hostName"] = std::string(net.HostName, strnlen(net.HostName, sizeof net.HostName));
    q["address"] = ipText(net.HostIP);
    q["submask"] = ipText(net.Submask);
    q["gateway"] = ipText(net.GateWay);
    q["port"] = net.TCPPort;
    q["httpPort"] = net.HttpPort;
    int error = 0;
    const int fd = sendLanQuery(q, &error);
    if (fd < 0)
        return fail(error);
    int32_t result = fail(ERR_TIMEOUT);
    simlink::collectLanMessages(fd, timeoutMs > 0 ? timeoutMs : 5000, [&](const Json::Value& a) {
        simlink::Reader in;
        simlink::Fields f = in.fields(a, "LAN configuration answer");
        if (f.op() != "lan.configured" || f.textOr("mac", 64, "") != mac || !in.ok())
            return true;  // not the answer of this device: another may still come
        const int code = f.integer("code", INT32_MIN, INT32_MAX);
        if (!in.ok())
            result = badAnswer("LAN configuration answer", in);
        else
            result = code == 0 ? (t_lastError = 0, 1) : fail(code);
        return false;
    });
    simlink::closeSocket(fd);
    return result;
}

int32_t cvReadBlock32(int32_t login, int32_t selector, void* buffer, int32_t size, int32_t timeoutMs)
{
    return readBlock(login, 32, selector, buffer, size, nullptr, timeoutMs);
}

int32_t cvDeviceControl(int32_t login, int32_t command, int32_t timeoutMs)
{
    auto s = sessionOf(login);
    if (!s)
        return fail(ERR_BAD_HANDLE);
    Json::Value req;
    req["op"] = "device.control";
    req["cmd"] = command;
    return request(*s, req, nullptr, timeoutMs) == 0 ? 1 : 0;
}

int32_t cvReadBlock52(int32_t login, int32_t selector, void* buffer, int32_t timeoutMs)
{
    return readBlock(login, 52, selector, buffer, BLOCK52_SIZE, nullptr, timeoutMs);
}

// Every ordinal is handed out through a guard: an exception inside the
// library never reaches the caller; the call fails with ERR_INTERNAL.
void internalFailure()
{
    t_lastError = ERR_INTERNAL;
}

template <auto Fn, auto Failure = int32_t(0)>
void* guarded()
{
    return reinterpret_cast<void*>(&simlink::Guard<Fn, Failure, &internalFailure>::call);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void* Corvid_Ordinal(int32_t ordinal)
{
    switch (ordinal) {
    case ORD_INIT: return guarded<&cvInit>();
    case ORD_CLEANUP: return guarded<&cvCleanup>();
    case ORD_LAST_ERROR: return guarded<&cvLastError>();
    case ORD_RECONNECT: return guarded<&cvReconnect>();
    case ORD_LOGIN: return guarded<&cvLogin>();
    case ORD_LOGOUT: return guarded<&cvLogout>();
    case ORD_MESSAGE_CALLBACK: return guarded<&cvMessageCallback>();
    case ORD_OPEN_ALARM: return guarded<&cvOpenAlarm>();
    case ORD_CLOSE_ALARM: return guarded<&cvCloseAlarm>();
    case ORD_READ_CONFIG: return guarded<&cvReadConfig>();
    case ORD_WRITE_CONFIG: return guarded<&cvWriteConfig>();
    case ORD_WRITE_CONFIG_NET: return guarded<&cvWriteConfigNet>();
    case ORD_READ_BLOCK32: return guarded<&cvReadBlock32>();
    case ORD_OPEN_LIVE: return guarded<&cvOpenLive>();
    case ORD_STOP_LIVE: return guarded<&cvStopLive>();
    case ORD_SET_DATA_CALLBACK: return guarded<&cvSetDataCallback>();
    case ORD_CLEAR_DATA_CALLBACK: return guarded<&cvClearDataCallback>();
    case ORD_FIND_FILES: return guarded<&cvFindFiles>();
    case ORD_PLAY_FILE: return guarded<&cvPlayFile>();
    case ORD_PLAY_BY_TIME: return guarded<&cvPlayByTime>();
    case ORD_STOP_PLAYBACK: return guarded<&cvStopPlayback>();
    case ORD_PLAY_CONTROL: return guarded<&cvPlayControl>();
    case ORD_DOWNLOAD_FILE: return guarded<&cvDownloadFile>();
    case ORD_STOP_DOWNLOAD: return guarded<&cvStopDownload>();
    case ORD_PTZ: return guarded<&cvPtz>();
    case ORD_DEVICE_CONTROL: return guarded<&cvDeviceControl>();
    case ORD_LAN_SEARCH: return guarded<&cvLanSearch>();
    case ORD_START_TALK: return guarded<&cvStartTalk>();
    case ORD_SEND_TALK: return guarded<&cvSendTalk>();
    case ORD_STOP_TALK: return guarded<&cvStopTalk>();
    case ORD_KEY_FRAME: return guarded<&cvKeyFrame>();
    case ORD_DOWNLOAD_BY_TIME: return guarded<&cvDownloadByTime>();
    case ORD_READ_BLOCK52: return guarded<&cvReadBlock52>();
    case ORD_CLOUD_STATUS: return guarded<&cvCloudStatus, int32_t(ERR_INTERNAL)>();
    case ORD_CLOUD_QUERY: return guarded<&cvCloudQuery, int32_t(ERR_INTERNAL)>();
    case ORD_LIVE_AUDIO: return guarded<&cvLiveAudio>();
    default: return nullptr;
    }
}
