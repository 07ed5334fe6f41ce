// Skylark on the simulator protocol: one simlink session per login, one per
// device added to an alarm centre, and the multicast discovery answered by
// the simulator's LAN answerer on loopback.
//
// Locks: the library lock (L.mu) guards the tables of logins, controllers,
// PTZ controllers, alarm centres and discoveries; each login's cbMu
// (recursive) guards its video controllers and is held while a frame
// callback runs, so a stop that returns has no callback of its controller
// left running. Order: cbMu before L.mu. No link is closed under a lock.

#include "standins/Skylark/SkylarkApi.h"

#include "standins/player/StreamFrameHeader.h"
#include "standins/simlink/EventThread.h"
#include "standins/simlink/ClientCore.h"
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

// Exports keep unmangled C names and default visibility, so a caller can find them by name even
// when the library is built with hidden symbols.
#define SKY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Session;
// The session whose reader thread this is, while its callbacks run.
using ReaderScope = simlink::ReaderScope<Session>;

// A device answer or event that does not read: one line names what was wrong.
int32_t badAnswer(const char* what, const simlink::Reader& in)
{
    std::fprintf(stderr, "Skylark: malformed %s: %s\n", what, in.error().c_str());
    return SKY_ERR_DEVICE;
}

using simlink::fieldText;
using simlink::putText;

// The device packs its date and time of day into 32 bits. They are unpacked to calendar fields and
// read as local time, giving seconds.
int64_t timeOfPacked(uint32_t packed)
{
    const streamframe::PackedTime p = streamframe::unpackTime(packed);
    return simlink::localSeconds(p.year, p.month, p.day, p.hour, p.minute, p.second);
}

// State of one opened video controller, guarded by the cbMu of its session. It outlives a stop, so
// the same handle can be started again with its callback and settings kept.
struct Controller {
    int32_t channel = 1;            // 1-based
    bool sub = false;
    bool audio = false;
    bool started = false;
    // The stream number the device gave in its answer to live.open. It means something only while
    // started is true, and each start sets it anew.
    uint32_t devId = 0;
    SKY_FrameCallback cb = nullptr;
    void* user = nullptr;
    // What the last key frame said, for the frames after it.
    int width = 0, height = 0, rate = 0;
    // Seconds of the last key frame, 0 until one has arrived. Audio and non-key frames report this
    // value too.
    int64_t time = 0;
    // Counts audio and video frames together. Neither a start nor a stop resets it.
    int32_t sequence = 0;
};

// One login. The tables and running calls share ownership, so a logout on one thread does not pull
// the session from under a request on another.
struct Session {
    int32_t login = 0;
    simlink::Link link;
    // Set once the link has ended. It is atomic because requests, stop and logout read it without
    // holding cbMu.
    std::atomic<bool> lost{false};
    int channels = 1;
    // Recursive because a frame callback runs with it held and may call back into the library, for
    // instance to stop its own controller on the same thread.
    std::recursive_mutex cbMu;
    std::map<int32_t, Controller> handles;  // video controllers
    // Device stream number to controller handle, for started controllers. Media units name only
    // the stream, so without an entry here a unit is dropped.
    std::map<uint32_t, int32_t> byDevId;
};

// One device of an alarm centre, with a link of its own that is independent of the logins made
// through skLogin.
struct CentreDevice {
    std::string address;
    uint16_t port = 0;
    // Taken from the login answer, and empty if the device gave none. It is handed to the message
    // callback when the device goes offline.
    std::string id;
    simlink::Link link;

    // Ends the link and joins its reader: when the device leaves the centre,
    // or on the centre's thread once the reader has ended on its own (a lost
    // device), whichever comes first. Never from the reader itself.
    void close()
    {
        // Two threads may close the same device at once. The second waits here until the first has
        // finished, so both return with the link ended.
        std::lock_guard<std::mutex> l(closeMu);
        link.close();
    }

private:
    std::mutex closeMu;
};

struct Centre {
    std::mutex mu;                  // what follows
    SKY_AlarmCallback alarmCb = nullptr;
    void* alarmUser = nullptr;
    SKY_MessageCallback msgCb = nullptr;
    void* msgUser = nullptr;
    // Gates alarms only. Offline messages are delivered whether or not the centre is open.
    bool open = false;
    std::map<std::string, std::shared_ptr<CentreDevice>> devices;  // "address:port"
    // User callbacks run on this thread instead of a device's reader. A null pointer marks the
    // centre as released: nothing is posted and no device is added from then on.
    std::unique_ptr<simlink::EventThread> events{new simlink::EventThread("Skylark callback")};
};

struct Discovery {
    std::string group;
    simlink::LanListener listener;
    std::mutex mu;
    SKY_DeviceCallback cb = nullptr;
    void* user = nullptr;
    bool started = false;
};

struct Library {
    std::mutex mu;
    int inits = 0;
    std::map<int32_t, std::shared_ptr<Session>> sessions;
    // Leads from a controller handle to its login, since the controller itself lives in the
    // session. Entries here and in Session::handles are added and removed together under both
    // locks, except at logout, which clears them one after the other.
    std::map<int32_t, int32_t> controllerOwner;   // controller -> login
    // A PTZ controller has no state beyond these two numbers, so it needs no entry in the session.
    std::map<int32_t, std::pair<int32_t, int32_t>> ptz;  // PTZ controller -> login, channel
    std::map<int32_t, std::shared_ptr<Centre>> centres;
    std::map<int32_t, std::shared_ptr<Discovery>> discoveries;
    simlink::HandleNumbers numbers;

    // Call with mu held. Handles of all kinds come from this one source.
    int32_t newHandle() { return numbers.next(); }
};

Library& lib()
{
    static Library* l = new Library;  // lives for the process, as the library does
    return *l;
}

// The returned share keeps the session alive after the library lock is released, even if another
// thread logs it out meanwhile. Callers must test for null.
std::shared_ptr<Session> sessionOf(int32_t login)
{
    Library& L = lib();
    return simlink::findLocked(L.mu, L.sessions, login);
}

std::shared_ptr<Session> sessionOfController(int32_t controller)
{
    Library& L = lib();
    return simlink::findOwnerLocked(L.mu, L.controllerOwner, L.sessions, controller);
}

std::shared_ptr<Centre> centreOf(int32_t handle)
{
    Library& L = lib();
    return simlink::findLocked(L.mu, L.centres, handle);
}

// Sends a request on the session's link. It passes on whether the link is lost and whether the
// caller is on this session's own reader thread, that is, inside one of its callbacks. A null rep
// means the answer's contents are not wanted.
int request(Session& s, const Json::Value& req, Json::Value* rep, int timeoutMs = 5000)
{
    return simlink::sessionRequest(s.link, s.lost, ReaderScope::isReaderOf(&s), req, rep, timeoutMs);
}

// Maps a link or device code to the library's own. Codes with a special meaning are handled by the
// caller first: -3 at login, -6 at a stop. Any other refusal by the device ends as SKY_ERR_DEVICE.
int32_t errorOf(int code)
{
    if (code == 0)
        return SKY_OK;
    if (code == simlink::LINK_TIMEOUT)
        return SKY_ERR_TIMEOUT;
    if (code == simlink::LINK_CLOSED)
        return SKY_ERR_CONNECT;
    return SKY_ERR_DEVICE;
}

// One unit of the device's framed stream as a frame record for the caller.
void onMedia(Session* s, const simlink::MediaView& m)
{
    // Held to the end of the user's callback. A stop or close on another thread therefore waits
    // here until the running frame has been delivered.
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    // Units can still arrive for a stream that was just stopped, or before skVideoStart has
    // recorded its number. Neither finds a controller, and both are dropped.
    const auto found = simlink::streamHandle(*s, m.stream);
    if (!found.second)
        return;
    Controller& c = *found.second;
    // A unit whose header does not parse, or whose header and payload together exceed the unit, is
    // dropped before the sequence number advances. For example, a 20-byte header announcing 1000
    // bytes in a 900-byte unit is not delivered.
    streamframe::HeaderInfo h;
    if (!streamframe::parseHeader(m.data, m.length, h) || h.headerSize + h.payloadLength > m.length)
        return;
    SKY_FRAME f{};
    f.recordSize = int32_t(sizeof f);
    f.channel = c.channel;
    f.sequence = c.sequence++;
    // Points into the received unit, without a copy.
    f.payload = m.data + h.headerSize;
    f.payloadLength = int32_t(h.payloadLength);
    if (h.kind == streamframe::FRAME_AUDIO) {
        f.mediaKind = SKY_MEDIA_AUDIO;
        f.codec = h.audioCodec;
        f.audioFormat = h.audioFormat;
        f.sampleRate = 8000;
    } else {
        // Size, rate and time are taken from key frames alone and remembered for the frames
        // between them. Frames ahead of the first key frame therefore report zeros.
        if (h.kind == streamframe::FRAME_KEY) {
            c.width = h.width;
            c.height = h.height;
            c.rate = h.frameRate;
            c.time = timeOfPacked(h.packedTime);
        }
        f.mediaKind = SKY_MEDIA_VIDEO;
        f.codec = streamframe::VIDEO_CODEC_H264;
        f.frameKind = h.kind == streamframe::FRAME_KEY ? SKY_FRAME_KEY : SKY_FRAME_OTHER;
        f.frameRate = c.rate;
        f.width = c.width;
        f.height = c.height;
    }
    f.time = int32_t(c.time);
    // The callback may close its own controller, which erases c from the map, so c must not be
    // touched after this call.
    if (c.cb)
        c.cb(found.first, &f, c.user);
}

// Runs on the reader thread when the link ends. The handles stay valid, but none counts as
// started, so a later stop succeeds without asking the device.
void onClosed(Session* s)
{
    s->lost = true;
    std::lock_guard<std::recursive_mutex> l(s->cbMu);
    s->byDevId.clear();
    for (auto& kv : s->handles)
        kv.second.started = false;
}

// ---- logins ------------------------------------------------------------------------------------

int32_t skInit()
{
    std::lock_guard<std::mutex> l(lib().mu);
    ++lib().inits;
    return SKY_OK;
}

int32_t skLogout(int32_t login);

int32_t skUnInit()
{
    // The handles are collected under the lock and logged out after it is released, because
    // skLogout takes the same non-recursive mutex and talks to the device.
    std::vector<int32_t> logins;
    {
        std::lock_guard<std::mutex> l(lib().mu);
        if (lib().inits == 0)
            return SKY_ERR_STATE;
        // Set to zero, not counted down: after three calls of skInit a single skUnInit ends all
        // logins, and a second one returns SKY_ERR_STATE.
        lib().inits = 0;
        for (auto& kv : lib().sessions)
            logins.push_back(kv.first);
    }
    for (int32_t h : logins)
        skLogout(h);
    return SKY_OK;
}

bool initialised()
{
    std::lock_guard<std::mutex> l(lib().mu);
    return lib().inits > 0;
}

int32_t skLogin(int32_t* login, const SKY_LOGIN_INFO* info, int32_t timeoutMs)
{
    if (!login || !info)
        return SKY_ERR_PARAMETER;
    *login = 0;
    if (!initialised())
        return SKY_ERR_STATE;
    const std::string address = fieldText(info->address, sizeof info->address);
    if (address.empty() || info->port == 0)
        return SKY_ERR_PARAMETER;
    // Accepts 1 to 60000 ms; 0, a negative value or 90000 all become 5000. The limit applies to
    // the connection and to the login request separately, so the whole call can take about twice
    // as long.
    const int wait = timeoutMs > 0 && timeoutMs <= 60000 ? timeoutMs : 5000;
    auto s = std::make_shared<Session>();
    // The link's callbacks get a plain pointer. A shared one would make the session own a link
    // that in turn owns the session, and neither would ever be freed.
    Session* raw = s.get();
    simlink::Link::Callbacks cb;
    // ReaderScope marks this thread as the session's reader while the callback runs. request and
    // skLogout depend on that mark to recognise calls made from inside a callback.
    cb.onMedia = [raw](const simlink::MediaView& m) { ReaderScope r(raw); onMedia(raw, m); };
    cb.onClosed = [raw](const std::string&) { ReaderScope r(raw); onClosed(raw); };
    if (!s->link.open(address, info->port, wait, cb, 1000, 6000, nullptr))
        return SKY_ERR_CONNECT;
    Json::Value req, rep;
    req["op"] = "login";
    req["user"] = fieldText(info->user, sizeof info->user);
    req["password"] = fieldText(info->password, sizeof info->password);
    const int code = s->link.request(req, &rep, wait);
    if (code != 0) {
        s->link.close();
        return code == -3 ? SKY_ERR_PASSWORD : errorOf(code);
    }
    simlink::Reader in;
    simlink::Fields d = in.fields(rep, "login answer").object("device");
    // Local and IP channels are added up: 4 and 8 give 12. The clamp below keeps the sum within 1
    // to 256, so a device reporting none still has channel 1.
    const int32_t channels = d.integerOr("channels", 0, 256, 1) + d.integerOr("ipChannels", 0, 256, 0);
    if (!in.ok()) {
        s->link.close();
        return badAnswer("login answer", in);
    }
    s->channels = std::max(1, std::min(256, channels));
    Library& L = lib();
    // The session enters the table last, after connection, login and channel count are settled, so
    // other threads cannot find a half-made login.
    std::lock_guard<std::mutex> l(L.mu);
    s->login = L.newHandle();
    L.sessions[s->login] = s;
    *login = s->login;
    return SKY_OK;
}

int32_t skLogout(int32_t login)
{
    std::shared_ptr<Session> s;
    Library& L = lib();
    {
        // Leaving the table comes first: of two logouts at the same time only one finds the login,
        // and new calls on it fail from here on. Its video and PTZ handles go under the same lock.
        std::lock_guard<std::mutex> l(L.mu);
        auto it = L.sessions.find(login);
        if (it == L.sessions.end())
            return SKY_ERR_HANDLE;
        s = it->second;
        L.sessions.erase(it);
        for (auto o = L.controllerOwner.begin(); o != L.controllerOwner.end();)
            o = o->second == login ? L.controllerOwner.erase(o) : std::next(o);
        for (auto o = L.ptz.begin(); o != L.ptz.end();)
            o = o->second.first == login ? L.ptz.erase(o) : std::next(o);
    }
    {
        // Waits for a frame callback running on another thread, and afterwards no unit finds a
        // controller. The library lock was released before, because cbMu must be taken ahead of
        // it.
        std::lock_guard<std::recursive_mutex> cl(s->cbMu);
        s->handles.clear();
        s->byDevId.clear();
    }
    // A courtesy to the device: the result is ignored, and the link is closed whatever it says.
    if (!s->lost) {
        Json::Value req;
        req["op"] = "logout";
        request(*s, req, nullptr, 2000);
    }
    // Closing the link joins its reader, and a thread cannot join itself. A logout from within a
    // callback therefore closes on a separate thread, whose own share keeps the session alive
    // until that is done.
    if (ReaderScope::isReaderOf(s.get()))
        std::thread([s] { s->link.close(); }).detach();
    else
        s->link.close();
    return SKY_OK;
}

// ---- video controllers ------------------------------------------------------------------------

template <class F>
int32_t withController(int32_t controller, F f, std::shared_ptr<Session>* session = nullptr)
{
    // Looks up the controller and runs f on it. The predicate accepts every controller, started or
    // not, so f checks the state itself. Requests must not be sent from f; the session argument
    // hands the session out so that the caller can send one afterwards.
    Library& L = lib();
    return simlink::withHandle(
        L.mu, L.sessions, L.controllerOwner, controller, [](const Controller&) { return true; }, f,
        [] { return int32_t(SKY_ERR_HANDLE); }, session);
}

int32_t skVideoOpen(int32_t login, int32_t channel, int32_t streamType, int32_t withAudio, int32_t* controller)
{
    if (!controller)
        return SKY_ERR_PARAMETER;
    *controller = 0;
    auto s = sessionOf(login);
    if (!s)
        return SKY_ERR_HANDLE;
    if (channel < 1 || channel > s->channels)
        return SKY_ERR_PARAMETER;
    Controller c;
    c.channel = channel;
    // Types 0 and 1 give the main stream, 2 and above the sub stream.
    c.sub = streamType >= 2;
    c.audio = withAudio == 1;
    Library& L = lib();
    std::lock_guard<std::recursive_mutex> cl(s->cbMu);
    std::lock_guard<std::mutex> l(L.mu);
    // The login may have ended since the lookup above. Without this second check the new
    // controller would be entered after skLogout had swept the tables, and nothing would remove it
    // with its login.
    if (!L.sessions.count(login))
        return SKY_ERR_HANDLE;
    const int32_t h = L.newHandle();
    s->handles[h] = c;
    L.controllerOwner[h] = login;
    *controller = h;
    return SKY_OK;
}

int32_t skVideoSetCallback(int32_t controller, SKY_FrameCallback cb, void* user)
{
    return withController(controller, [&](Session&, Controller& c) {
        c.cb = cb;
        // Without a callback the user pointer is dropped too, so no stale one is kept.
        c.user = cb ? user : nullptr;
        return SKY_OK;
    });
}

int32_t skVideoStart(int32_t controller)
{
    std::shared_ptr<Session> s;
    Json::Value req;
    // Starting takes three steps: check and build the request under the locks, send it without
    // them, then look the controller up again to record the stream.
    int32_t rc = withController(controller, [&](Session&, Controller& c) {
        if (c.started)
            return SKY_ERR_STATE;
        req["op"] = "live.open";
        // Callers count channels from 1, the device from 0: channel 1 is sent as 0.
        req["channel"] = c.channel - 1;
        req["sub"] = c.sub;
        req["audio"] = c.audio;
        return SKY_OK;
    }, &s);
    if (rc != SKY_OK)
        return rc;
    Json::Value rep;
    // A camera may first prepare a large picture size: a longer wait than for other requests.
    const int code = request(*s, req, &rep, 15000);
    if (code != 0)
        return errorOf(code);
    simlink::Reader in;
    const uint32_t id = in.fields(rep, "live answer").unsigned32("stream", 0, UINT32_MAX);
    if (!in.ok())
        return badAnswer("live answer", in);
    // The wait for the answer can be long, and the controller may have been closed or its login
    // ended meanwhile, so it is looked up afresh. Once byDevId has the entry, frames begin to
    // reach the callback.
    rc = withController(controller, [&](Session& ss, Controller& c) {
        c.started = true;
        c.devId = uint32_t(id);
        ss.byDevId[c.devId] = controller;
        return SKY_OK;
    });
    // The device has opened a stream that no controller owns any more. It is closed again, or the
    // device would go on sending units that are all dropped.
    if (rc != SKY_OK) {
        Json::Value close;
        close["op"] = "live.close";
        close["stream"] = Json::UInt(id);
        request(*s, close, nullptr, 2000);
    }
    return rc;
}

int32_t skVideoCtrl(int32_t controller, int32_t value)
{
    std::shared_ptr<Session> s;
    Json::Value req;
    const int32_t rc = withController(controller, [&](Session&, Controller& c) {
        // The state is checked before the value, so an unknown value on a stopped controller gives
        // SKY_ERR_STATE, not SKY_ERR_PARAMETER.
        if (!c.started)
            return SKY_ERR_STATE;
        if (value != SKY_VIDEO_KEY_FRAME)
            return SKY_ERR_PARAMETER;
        req["op"] = "live.key";
        req["stream"] = Json::UInt(c.devId);
        return SKY_OK;
    }, &s);
    if (rc != SKY_OK)
        return rc;
    return errorOf(request(*s, req, nullptr, 3000));
}

int32_t skVideoStop(int32_t controller)
{
    std::shared_ptr<Session> s;
    uint32_t devId = 0;
    bool wasStarted = false;
    // The stream mapping goes first, under the locks, so frames cease at once even if the device
    // is slow to answer the close or does not answer at all.
    const int32_t rc = withController(controller, [&](Session& ss, Controller& c) {
        wasStarted = c.started;
        if (c.started)
            ss.byDevId.erase(c.devId);
        c.started = false;
        devId = c.devId;
        return SKY_OK;
    }, &s);
    if (rc != SKY_OK)
        return rc;
    // Stopping a controller that is not running, or one whose link is lost, counts as success.
    if (!wasStarted || s->lost)
        return SKY_OK;
    Json::Value req;
    req["op"] = "live.close";
    req["stream"] = Json::UInt(devId);
    const int code = request(*s, req, nullptr, 3000);
    // The device's code -6 is accepted as stopped as well.
    return code == 0 || code == -6 ? SKY_OK : errorOf(code);
}

int32_t skVideoClose(int32_t controller)
{
    // Only an unknown handle ends the close early. If the device times out or refuses the stop,
    // the controller is removed all the same.
    const int32_t rc = skVideoStop(controller);
    if (rc == SKY_ERR_HANDLE)
        return rc;
    auto s = sessionOfController(controller);
    if (!s)
        return SKY_ERR_HANDLE;
    // Both entries are removed with cbMu taken before the library lock, the order skVideoOpen
    // uses; the reverse order could deadlock against it.
    std::lock_guard<std::recursive_mutex> cl(s->cbMu);
    s->handles.erase(controller);
    std::lock_guard<std::mutex> l(lib().mu);
    lib().controllerOwner.erase(controller);
    return SKY_OK;
}

// ---- PTZ controllers ------------------------------------------------------------------------

int32_t skPtzOpen(int32_t login, int32_t channel, int32_t* ptz)
{
    if (!ptz)
        return SKY_ERR_PARAMETER;
    *ptz = 0;
    auto s = sessionOf(login);
    if (!s)
        return SKY_ERR_HANDLE;
    if (channel < 1 || channel > s->channels)
        return SKY_ERR_PARAMETER;
    // Opening only records login and channel. The device hears of it with the first command.
    std::lock_guard<std::mutex> l(lib().mu);
    const int32_t h = lib().newHandle();
    lib().ptz[h] = {login, channel};
    *ptz = h;
    return SKY_OK;
}

int32_t skPtzCtrl(int32_t ptz, int32_t command, int32_t value, const void* pointer)
{
    int32_t login, channel;
    {
        // Login and channel are copied out so that the library lock is free while the device is
        // asked.
        std::lock_guard<std::mutex> l(lib().mu);
        auto it = lib().ptz.find(ptz);
        if (it == lib().ptz.end())
            return SKY_ERR_HANDLE;
        login = it->second.first;
        channel = it->second.second;
    }
    auto s = sessionOf(login);
    if (!s)
        return SKY_ERR_HANDLE;
    if (command < 0 || command > 255)
        return SKY_ERR_PARAMETER;
    Json::Value req;
    req["op"] = "ptz";
    req["channel"] = channel - 1;
    req["cmd"] = command;
    req["value"] = value;
    // A move needs pointer to lead to three int32 values, 12 bytes in all; 10, -5, 0 is sent as
    // the array [10, -5, 0]. For other commands pointer is ignored.
    if (command == SKY_PTZ_MOVE) {
        if (!pointer)
            return SKY_ERR_PARAMETER;
        int32_t v[3];
        std::memcpy(v, pointer, sizeof v);
        for (int32_t x : v)
            req["vector"].append(x);
    }
    return errorOf(request(*s, req, nullptr, 3000));
}

int32_t skPtzClose(int32_t ptz)
{
    std::lock_guard<std::mutex> l(lib().mu);
    return lib().ptz.erase(ptz) ? SKY_OK : SKY_ERR_HANDLE;
}

// ---- alarm centres ------------------------------------------------------------------------------

std::string deviceKey(const SKY_LOGIN_INFO& info)
{
    // The key is the address as written plus the port, such as "cam:8000". Removing a device
    // therefore needs the same spelling that was used to add it.
    return fieldText(info.address, sizeof info.address) + ":" + std::to_string(info.port);
}

int32_t skCentreInit(int32_t* centre)
{
    if (!centre)
        return SKY_ERR_PARAMETER;
    *centre = 0;
    auto c = std::make_shared<Centre>();
    std::lock_guard<std::mutex> l(lib().mu);
    const int32_t h = lib().newHandle();
    lib().centres[h] = c;
    *centre = h;
    return SKY_OK;
}

int32_t skCentreRelease(int32_t centre)
{
    std::shared_ptr<Centre> c;
    {
        std::lock_guard<std::mutex> l(lib().mu);
        auto it = lib().centres.find(centre);
        if (it == lib().centres.end())
            return SKY_ERR_HANDLE;
        c = it->second;
        lib().centres.erase(it);
    }
    std::map<std::string, std::shared_ptr<CentreDevice>> devices;
    {
        // The devices are taken out under the lock and closed without it. Closing joins a reader,
        // and that reader may be in postToCentre waiting for this very mutex.
        std::lock_guard<std::mutex> l(c->mu);
        devices.swap(c->devices);
        c->open = false;
        // Alarms and messages already queued look the callbacks up when they run, so they find
        // null here and call nobody.
        c->alarmCb = nullptr;
        c->msgCb = nullptr;
    }
    for (auto& kv : devices)
        kv.second->close();
    // Its thread ends once what it holds has run (the centre lives as long as
    // a queued call may need it).
    std::unique_ptr<simlink::EventThread> events;
    {
        // Moved out under the lock so that postToCentre sees null at once, but ended outside it,
        // since queued calls lock the same mutex.
        std::lock_guard<std::mutex> l(c->mu);
        events.swap(c->events);
    }
    // Released from inside one of its own callbacks, the thread ends once
    // that call returns.
    events.reset();
    return SKY_OK;
}

int32_t skCentreOpen(int32_t centre)
{
    auto c = centreOf(centre);
    if (!c)
        return SKY_ERR_HANDLE;
    std::lock_guard<std::mutex> l(c->mu);
    // Contacts no device; it only lets alarms through. Alarms that run on the centre's thread
    // before this are discarded, not kept for later.
    c->open = true;
    return SKY_OK;
}

int32_t skCentreAlarmCallback(int32_t centre, SKY_AlarmCallback cb, void* user)
{
    auto c = centreOf(centre);
    if (!c)
        return SKY_ERR_HANDLE;
    std::lock_guard<std::mutex> l(c->mu);
    // Read when an alarm is delivered, not when it is queued, so a new callback also receives
    // alarms already waiting.
    c->alarmCb = cb;
    c->alarmUser = cb ? user : nullptr;
    return SKY_OK;
}

int32_t skCentreMessageCallback(int32_t centre, SKY_MessageCallback cb, void* user)
{
    auto c = centreOf(centre);
    if (!c)
        return SKY_ERR_HANDLE;
    std::lock_guard<std::mutex> l(c->mu);
    c->msgCb = cb;
    c->msgUser = cb ? user : nullptr;
    return SKY_OK;
}

int32_t alarmKind(const std::string& kind)
{
    // Both disk conditions share one kind. A name not listed gives 0, and the alarm is still
    // delivered with that kind.
    if (kind == "input") return SKY_ALARM_INPUT;
    if (kind == "motion") return SKY_ALARM_MOTION;
    if (kind == "tampering") return SKY_ALARM_TAMPERING;
    if (kind == "videoLoss") return SKY_ALARM_VIDEO_LOST;
    if (kind == "diskFull" || kind == "diskError") return SKY_ALARM_DISK;
    return 0;
}

// Queues a call on the centre's thread (nothing once it is released).
void postToCentre(const std::weak_ptr<Centre>& weak, std::function<void(Centre&)> f)
{
    // Device callbacks hold the centre weakly, so a reader still running does not keep a released
    // centre alive.
    auto c = weak.lock();
    if (!c)
        return;
    std::lock_guard<std::mutex> l(c->mu);
    if (c->events)
        c->events->post([weak, f] {
            // The queue belongs to the centre, so a strong share inside a queued call would be a
            // cycle. Locking here also keeps the centre alive while f runs.
            if (auto centre = weak.lock())
                f(*centre);
        });
}

int32_t skCentreAdd(int32_t centre, const SKY_LOGIN_INFO* info)
{
    if (!info)
        return SKY_ERR_PARAMETER;
    auto c = centreOf(centre);
    if (!c)
        return SKY_ERR_HANDLE;
    const std::string key = deviceKey(*info);
    auto d = std::make_shared<CentreDevice>();
    d->address = fieldText(info->address, sizeof info->address);
    d->port = info->port;
    if (d->address.empty() || !d->port)
        return SKY_ERR_PARAMETER;
    // Declared outside the block so that the old device is closed after the centre's mutex is
    // released.
    std::shared_ptr<CentreDevice> lost;
    {
        // A device whose connection was lost is connected anew.
        std::lock_guard<std::mutex> l(c->mu);
        auto it = c->devices.find(key);
        if (it != c->devices.end()) {
            // A device with a working link is refused as a duplicate. One whose link has ended is
            // taken out and replaced by the new connection.
            if (it->second->link.isOpen())
                return SKY_ERR_EXISTS;
            lost = it->second;
            c->devices.erase(it);
        }
    }
    if (lost)
        lost->close();
    // The device's own link stores these callbacks, so they hold the centre weakly and the device
    // by plain pointer; strong shares would keep both from being freed.
    std::weak_ptr<Centre> weak = c;
    CentreDevice* raw = d.get();
    simlink::Link::Callbacks cb;
    cb.onEvent = [weak, raw](const Json::Value& ev) {
        simlink::Reader in;
        simlink::Fields f = in.fields(ev, "event");
        if (f.op() != "alarm")
            return;
        SKY_ALARM a{};
        a.recordSize = int32_t(sizeof a);
        // The device's channels 0 to 1023 become 1 to 1024, and an event without a channel counts
        // as channel 1.
        a.channel = f.integerOr("channel", 0, 1023, 0) + 1;
        putText(a.address, sizeof a.address, raw->address);
        a.port = raw->port;
        a.kind = alarmKind(f.text("kind", 32));
        a.state = f.flagOr("on", false) ? 1 : 0;
        if (!in.ok()) {
            badAnswer("alarm event", in);
            return;
        }
        // The alarm is captured by value, because the local record is gone by the time the
        // centre's thread runs this.
        postToCentre(weak, [a](Centre& centre) {
            SKY_AlarmCallback f;
            void* user;
            {
                // Callback and user pointer are copied together under the lock and called without
                // it, so the callback may itself use the centre's functions.
                std::lock_guard<std::mutex> l(centre.mu);
                if (!centre.open)
                    return;
                f = centre.alarmCb;
                user = centre.alarmUser;
            }
            if (f)
                f(0, &a, user);
        });
    };
    std::weak_ptr<CentreDevice> weakDevice = d;
    cb.onClosed = [weak, raw, weakDevice](const std::string&) {
        // Copied as strings, since the device may no longer exist when the message is delivered.
        const std::string address = raw->address, id = raw->id;
        // The reader ends with this call: it is joined on the centre's thread.
        postToCentre(weak, [weakDevice](Centre&) {
            // Posted ahead of the offline message, so the reader has been joined before the user
            // hears of the loss and may add the same device again.
            if (auto device = weakDevice.lock())
                device->close();
        });
        postToCentre(weak, [address, id](Centre& centre) {
            SKY_MessageCallback f;
            void* user;
            {
                std::lock_guard<std::mutex> l(centre.mu);
                f = centre.msgCb;
                user = centre.msgUser;
            }
            if (f)
                f(0, address.c_str(), id.c_str(), SKY_MSG_OFFLINE, user);
        });
    };
    if (!d->link.open(d->address, d->port, 3000, cb, 1000, 6000, nullptr))
        return SKY_ERR_CONNECT;
    Json::Value req, rep;
    req["op"] = "login";
    req["user"] = fieldText(info->user, sizeof info->user);
    req["password"] = fieldText(info->password, sizeof info->password);
    const int code = d->link.request(req, &rep, 5000);
    if (code != 0) {
        d->close();
        return code == -3 ? SKY_ERR_PASSWORD : errorOf(code);
    }
    {
        simlink::Reader in;
        simlink::Fields dev = in.fields(rep, "login answer");
        // The device object and its id are optional. Without them the device is added with an
        // empty id.
        if (dev.has("device"))
            d->id = dev.object("device").textOr("id", 256, std::string());
        if (!in.ok()) {
            d->close();
            return badAnswer("login answer", in);
        }
    }
    bool added = false;
    {
        // The lock was free during connection and login, so the state is checked again: the centre
        // may have been released, or another thread may have added the same key, which emplace
        // refuses. In either case the new link is closed.
        std::lock_guard<std::mutex> l(c->mu);
        if (c->events)  // not released meanwhile
            added = c->devices.emplace(key, d).second;
    }
    if (!added) {
        d->close();
        return SKY_ERR_EXISTS;
    }
    return SKY_OK;
}

int32_t skCentreRemove(int32_t centre, const SKY_LOGIN_INFO* info)
{
    if (!info)
        return SKY_ERR_PARAMETER;
    auto c = centreOf(centre);
    if (!c)
        return SKY_ERR_HANDLE;
    std::shared_ptr<CentreDevice> d;
    {
        std::lock_guard<std::mutex> l(c->mu);
        auto it = c->devices.find(deviceKey(*info));
        if (it == c->devices.end())
            return SKY_ERR_HANDLE;
        d = it->second;
        c->devices.erase(it);
    }
    // Closed after the mutex is released, because the reader being joined may need it to post its
    // last calls.
    d->close();
    return SKY_OK;
}

// ---- discovery ------------------------------------------------------------------------------------

std::shared_ptr<Discovery> discoveryOf(int32_t h)
{
    Library& L = lib();
    return simlink::findLocked(L.mu, L.discoveries, h);
}

int32_t skDiscoveryInit(int32_t* discovery, const SKY_MCAST_GROUP* group, const SKY_DISCOVERY_PARAM* param,
                        int32_t, int32_t)
{
    if (!discovery || !group || !param)
        return SKY_ERR_PARAMETER;
    *discovery = 0;
    const std::string address = fieldText(group->address, sizeof group->address);
    // Held in network byte order, so it is swapped before the top four bits are compared. A first
    // octet of 239 is 0xEF and leaves 0xE, which passes; 192 is 0xC0 and leaves 0xC, which is
    // refused.
    uint32_t addr = 0;
    // The group must be a multicast address (224.0.0.0/4).
    if (!simlink::parseIpv4(address, &addr) || (ntohl(addr) >> 28) != 0xE || group->port == 0)
        return SKY_ERR_PARAMETER;
    auto d = std::make_shared<Discovery>();
    // Sent with the query as address and port in one text.
    d->group = address + ":" + std::to_string(group->port);
    std::lock_guard<std::mutex> l(lib().mu);
    const int32_t h = lib().newHandle();
    lib().discoveries[h] = d;
    *discovery = h;
    return SKY_OK;
}

int32_t skDiscoveryCallback(int32_t discovery, SKY_DeviceCallback cb, void* user)
{
    auto d = discoveryOf(discovery);
    if (!d)
        return SKY_ERR_HANDLE;
    std::lock_guard<std::mutex> l(d->mu);
    d->cb = cb;
    d->user = cb ? user : nullptr;
    return SKY_OK;
}

int32_t skDiscoveryStart(int32_t discovery)
{
    auto d = discoveryOf(discovery);
    if (!d)
        return SKY_ERR_HANDLE;
    std::lock_guard<std::mutex> l(d->mu);
    // Set only after the query went out, so a failed start can be tried again, while a second
    // start of a running discovery is refused.
    if (d->started)
        return SKY_ERR_STATE;
    Json::Value q;
    q["op"] = "lan.search";
    q["kind"] = "skylark";
    q["group"] = d->group;
    // The answerer is on loopback: nothing leaves the machine.
    simlink::LanSend why;
    const int fd = simlink::sendLanQuery("127.0.0.1", q, true, &why);
    if (fd < 0)
        return why == simlink::LanSend::BadAddress ? SKY_ERR_PARAMETER : SKY_ERR_CONNECT;
    d->started = true;
    // The handler's share of d keeps the discovery alive for its reader after the handle is gone.
    // Since d->mu is held until this function returns, an early answer waits for it before its
    // callback is looked up.
    d->listener.start(fd, [d](const Json::Value& a) {
        simlink::Reader in;
        simlink::Fields f = in.fields(a, "LAN answer");
        SKY_DISCOVERED rec{};
        rec.recordSize = int32_t(sizeof rec);
        putText(rec.serial, sizeof rec.serial, f.textOr("serial", 256, std::string()));
        putText(rec.name, sizeof rec.name, f.textOr("hostName", 256, std::string()));
        putText(rec.address, sizeof rec.address, f.text("address", 256));
        putText(rec.mask, sizeof rec.mask, f.textOr("submask", 64, std::string()));
        rec.port = uint16_t(f.integerOr("port", 0, 65535, 0));
        putText(rec.mac, sizeof rec.mac, f.textOr("mac", 64, std::string()));
        // Checked once after all fields have been read. An answer with a bad field or without an
        // address is logged and dropped, and the listener goes on with the next.
        if (!in.ok()) {
            badAnswer("LAN answer", in);
            return;
        }
        putText(rec.model, sizeof rec.model, "IPC");
        SKY_DeviceCallback cb;
        void* user;
        {
            std::lock_guard<std::mutex> l(d->mu);
            cb = d->cb;
            user = d->user;
        }
        // An answer that was being read while the discovery was stopped is not passed on.
        if (cb && !d->listener.stopping())
            cb(0, &rec, user);
    });
    return SKY_OK;
}

// Stops the discovery and forgets it: its handle is no longer valid.
int32_t skDiscoveryStop(int32_t discovery)
{
    std::shared_ptr<Discovery> d;
    {
        // The handle is removed first, so of two stops only one finds it. The listener is stopped
        // after the library lock is released, as a callback still running may need that lock.
        std::lock_guard<std::mutex> l(lib().mu);
        auto it = lib().discoveries.find(discovery);
        if (it == lib().discoveries.end())
            return SKY_ERR_HANDLE;
        d = it->second;
        lib().discoveries.erase(it);
    }
    d->listener.stop();  // from its own callback, the reader holds its own share of the discovery
    return SKY_OK;
}

// Every export catches: nothing thrown crosses into the caller.
template <class F>
int32_t guarded(F f)
{
    try {
        // A failed allocation or a JSON error, for instance, reaches the caller as
        // SKY_ERR_PARAMETER. An exception leaving a C function could end the caller's process.
        return f();
    } catch (...) {
        return SKY_ERR_PARAMETER;
    }
}

} // namespace

SKY_EXPORT int32_t SDK_Init(void) { return guarded([] { return skInit(); }); }
SKY_EXPORT int32_t SDK_UnInit(void) { return guarded([] { return skUnInit(); }); }
SKY_EXPORT int32_t SDK_Login(int32_t* login, const SKY_LOGIN_INFO* info, int32_t timeoutMs)
{
    return guarded([&] { return skLogin(login, info, timeoutMs); });
}
SKY_EXPORT int32_t SDK_Logout(int32_t login) { return guarded([&] { return skLogout(login); }); }
SKY_EXPORT int32_t SDK_VideoController_Open(int32_t login, int32_t channel, int32_t streamType, int32_t withAudio,
                                            int32_t* controller)
{
    return guarded([&] { return skVideoOpen(login, channel, streamType, withAudio, controller); });
}
// The callback runs on the login's reader thread, so a slow one holds up all streams of that
// login.
SKY_EXPORT int32_t SDK_VideoController_SetAVDataCallback(int32_t controller, SKY_FrameCallback cb, void* user)
{
    return guarded([&] { return skVideoSetCallback(controller, cb, user); });
}
SKY_EXPORT int32_t SDK_VideoController_StartVideo(int32_t controller)
{
    return guarded([&] { return skVideoStart(controller); });
}
SKY_EXPORT int32_t SDK_VideoController_Ctrl(int32_t controller, int32_t value)
{
    return guarded([&] { return skVideoCtrl(controller, value); });
}
// Called from another thread, this waits for a frame callback that is still running on the same
// login.
SKY_EXPORT int32_t SDK_VideoController_StopVideo(int32_t controller)
{
    return guarded([&] { return skVideoStop(controller); });
}
SKY_EXPORT int32_t SDK_VideoController_Close(int32_t controller)
{
    return guarded([&] { return skVideoClose(controller); });
}
SKY_EXPORT int32_t SDK_PTZController_OpenPTZ(int32_t login, int32_t channel, int32_t* ptz)
{
    return guarded([&] { return skPtzOpen(login, channel, ptz); });
}
SKY_EXPORT int32_t SDK_PTZController_Ctrl(int32_t ptz, int32_t command, int32_t value, const void* pointer)
{
    return guarded([&] { return skPtzCtrl(ptz, command, value, pointer); });
}
SKY_EXPORT int32_t SDK_PTZController_ClosePTZ(int32_t ptz) { return guarded([&] { return skPtzClose(ptz); }); }
SKY_EXPORT int32_t SDK_AlarmCenter_Init(int32_t* centre) { return guarded([&] { return skCentreInit(centre); }); }
SKY_EXPORT int32_t SDK_AlarmCenter_Release(int32_t centre) { return guarded([&] { return skCentreRelease(centre); }); }
SKY_EXPORT int32_t SDK_AlarmCenter_Open(int32_t centre) { return guarded([&] { return skCentreOpen(centre); }); }
// Unlike frame callbacks, this one runs on the centre's own thread, one thread for all its
// devices.
SKY_EXPORT int32_t SDK_AlarmCenter_SetAlarmCallback(int32_t centre, SKY_AlarmCallback cb, void* user)
{
    return guarded([&] { return skCentreAlarmCallback(centre, cb, user); });
}
SKY_EXPORT int32_t SDK_AlarmCenter_SetMessageCallback(int32_t centre, SKY_MessageCallback cb, void* user)
{
    return guarded([&] { return skCentreMessageCallback(centre, cb, user); });
}
// Blocks while it connects (3000 ms allowed) and logs in (5000 ms). The device joins the centre
// only if both succeed.
SKY_EXPORT int32_t SDK_AlarmCenter_AddDevice(int32_t centre, const SKY_LOGIN_INFO* device)
{
    return guarded([&] { return skCentreAdd(centre, device); });
}
SKY_EXPORT int32_t SDK_AlarmCenter_RemoveDevice(int32_t centre, const SKY_LOGIN_INFO* device)
{
    return guarded([&] { return skCentreRemove(centre, device); });
}
SKY_EXPORT int32_t SDK_Discovery_Init(int32_t* discovery, const SKY_MCAST_GROUP* group,
                                      const SKY_DISCOVERY_PARAM* param, int32_t interfaces, int32_t ttl)
{
    return guarded([&] { return skDiscoveryInit(discovery, group, param, interfaces, ttl); });
}
// The callback can be set or changed before or after the start; each answer uses the one in place
// when it arrives.
SKY_EXPORT int32_t SDK_Discovery_SetDeviceCallback(int32_t discovery, SKY_DeviceCallback cb, void* user)
{
    return guarded([&] { return skDiscoveryCallback(discovery, cb, user); });
}
SKY_EXPORT int32_t SDK_Discovery_Start(int32_t discovery) { return guarded([&] { return skDiscoveryStart(discovery); }); }
SKY_EXPORT int32_t SDK_Discovery_Stop(int32_t discovery) { return guarded([&] { return skDiscoveryStop(discovery); }); }
