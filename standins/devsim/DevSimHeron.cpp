// The simulator's devices of the "heron" kind: the device type and the
// system attribute bytes in the login answer; configuration commands 1
// (system attributes), 2 (network settings: two interfaces with their mode
// byte) and 3 (channel names); device state 9 (talk formats); device modes 1
// and 2; a journal of input and output control, modes, configuration writes
// and notices; record searches in Heron's file types with pictures (type 4)
// whose files can be fetched; raw device messages from the control port; LAN
// answers with IPv6 and answer-only entries.
//
// Requests are read with typed accessors: a member of the wrong type is a
// bad argument, never an exception. The kind's state lives in the device's
// "vendor" object (under the device lock), shown by the control port's status.

#include "standins/devsim/DevSim.h"
#include "standins/devsim/MakerSetup.h"

#include "standins/simlink/ClientCore.h"
#include "standins/simlink/JsonFields.h"
#include "standins/simlink/SimProtocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>

namespace devsim {

using namespace simlink;

namespace {

// Length of the "names" array in the kind's state. It also bounds the channel of a configuration
// request to -1..31, and a write of all the names must carry exactly this many.
const int kNameSlots = 32;
// Times in requests: well beyond any calendar a device keeps.
const int64_t kMaxTime = int64_t(1) << 40;

// Only asked when the setup gives no type of its own. A device type not listed here, "dvr" among
// them, gives 1.
int defaultType(const std::string& deviceType)
{
    if (deviceType == "ipc")
        return 20;
    if (deviceType == "nvr")
        return 31;
    if (deviceType == "hvr")
        return 28;
    if (deviceType == "decoder")
        return 3;
    return 1;
}

// The text counterpart of defaultType() for the LAN answer, with fewer cases: a "decoder" falls
// through to "DVR" here, while its number above is 3.
std::string defaultTypeText(const std::string& deviceType)
{
    if (deviceType == "ipc")
        return "IPC";
    if (deviceType == "nvr")
        return "NVR";
    if (deviceType == "hvr")
        return "HVR";
    return "DVR";
}

// Fourteen digits of local time, in the time zone of the simulator's process. pictureChannel()
// counts on exactly this length, so the format and that check must change together.
std::string stamp(int64_t t)
{
    const time_t tt = time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// The simulator's record types (1 alarm, 2 motion, 3 timed, 4 manual) as
// Heron's file types (0 normal, 1 alarm, 2 motion, 3 manual).
int fileTypeOf(int recordType)
{
    switch (recordType) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    // Timed recordings (3) land here together with unknown types, and count as normal.
    default: return 0;
    }
}

// "/mnt/hd0/pic/chCC_YYYYMMDDhhmmss.jpg": its channel, or -1.
int pictureChannel(const std::string& name)
{
    // The last "/pic/ch" is taken, so the directory before it may be anything. From there the name
    // must be exactly 28 characters long: in "/mnt/hd0/pic/ch03_20240102030405.jpg" the match is
    // at 8 and the whole length is 36.
    const size_t p = name.rfind("/pic/ch");
    if (p == std::string::npos || name.size() != p + 7 + 2 + 1 + 14 + 4 || name.compare(name.size() - 4, 4, ".jpg"))
        return -1;
    // Behind "ch": s[0] and s[1] are the channel, s[2] the underscore, s[3] to s[16] the time. The
    // length test above keeps these indexes inside the name. The time must be digits but is not
    // checked as a date.
    const char* s = name.c_str() + p + 7;
    for (int i : {0, 1})
        if (s[i] < '0' || s[i] > '9')
            return -1;
    if (s[2] != '_')
        return -1;
    for (int i = 3; i < 17; ++i)
        if (s[i] < '0' || s[i] > '9')
            return -1;
    return (s[0] - '0') * 10 + (s[1] - '0');
}

// The bytes of a picture: a JPEG start, a pattern of the channel, a JPEG end.
std::vector<uint8_t> pictureBytes(int channel, int sizeKiB)
{
    // At least 1 KiB whatever size is passed, so the six marker bytes written below have room.
    std::vector<uint8_t> b(size_t(std::max(1, sizeKiB)) * 1024u);
    // Byte 10 of channel 3 is 7 * 10 + 3 = 73, so a client can tell from the bytes which channel
    // it fetched. The markers must be written after this fill, or it would overwrite them.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t((i * 7 + size_t(channel)) & 0xFF);
    b[0] = 0xFF;
    b[1] = 0xD8;
    b[2] = 0xFF;
    b[3] = 0xE0;
    b[b.size() - 2] = 0xFF;
    b[b.size() - 1] = 0xD9;
    return b;
}

} // namespace

// Without a "heron" section the defaults in DeviceSetup stand. The chain of reads stops at the
// first member refused, so the ones after it are not read.
bool readHeronSetup(const Json::Value& device, DeviceSetup& s, std::string* error, const std::string& where)
{
    MakerSection p(device, "heron", error, where);
    if (!p.present())
        return p.ok();
    HeronSetup& h = s.heron;
    // The lower bound of 1 for pictureSizeKiB and the upper bound of 4096 also limit the
    // heron.picture answer: its bytes travel as hexadecimal text, so 4 MiB become 8 MiB of digits.
    return p.readBool("refuseTalkMode", h.refuseTalkMode) && p.readText("typeText", h.typeText, 31)
        && p.readInt("type", h.type, 0, 255) && p.readInt("attr182", h.attr182, 0, 255)
        && p.readInt("attr183", h.attr183, 0, 255) && p.readInt("netConfigSize", h.netConfigSize, 0, 1852)
        && p.readInt("pictureSizeKiB", h.pictureSizeKiB, 1, 4096)
        && p.readInt("lanIpv6Answers", h.lanIpv6Answers, 0, 1000)
        && p.readInt("lanExtraAnswers", h.lanExtraAnswers, 0, 1000);
}

// A negative type means that the setup named none. The test is >= 0 because 0 is a type the setup
// may ask for, and it must not be replaced by the default.
Json::Value Server::heronLoginInfo(const DeviceSetup& d)
{
    Json::Value h;
    h["type"] = d.heron.type >= 0 ? d.heron.type : defaultType(d.deviceType);
    h["attr182"] = d.heron.attr182;
    h["attr183"] = d.heron.attr183;
    return h;
}

namespace {

// The kind's state of a device, made on first use. The device lock is held.
Json::Value& heronState(Json::Value& vendor, const DeviceSetup& setup, uint16_t port)
{
    // "names" stands for the whole state: the members below are all made in this one block, so its
    // presence means that the others exist too.
    if (!vendor.isMember("names")) {
        Json::Value names(Json::arrayValue);
        // Slots past the device's channels are empty; the others take the configured name or a
        // numbered one counted from 1. With 4 channels and 2 configured names, slots 2 and 3 read
        // "Channel 3" and "Channel 4", and slots 4 to 31 are empty.
        for (int ch = 0; ch < kNameSlots; ++ch)
            names.append(ch >= setup.totalChannels() ? std::string()
                         : size_t(ch) < setup.channelNames.size() ? setup.channelNames[size_t(ch)]
                                                                  : "Channel " + std::to_string(ch + 1));
        vendor["names"] = names;
        Json::Value net;
        net["tcpPort"] = port;
        net["udpPort"] = port;
        net["httpPort"] = 80;
        // Two entries are made here, matching the limit of two in takeNet(), which writes to them
        // by index.
        Json::Value ifs(Json::arrayValue);
        Json::Value a;
        a["ip"] = setup.address;
        a["mask"] = "255.255.255.0";
        a["gateway"] = "127.0.0.1";
        a["mac"] = setup.mac;
        a["mode"] = 0;
        ifs.append(a);
        Json::Value b;
        b["ip"] = "0.0.0.0";
        b["mask"] = "0.0.0.0";
        b["gateway"] = "0.0.0.0";
        b["mac"] = "";
        b["mode"] = 0;
        ifs.append(b);
        net["interfaces"] = ifs;
        vendor["net"] = net;
        vendor["journal"] = Json::Value(Json::arrayValue);
    }
    return vendor;
}

// Keeps the newest 1000 entries. One entry is added per call, so removing one is enough to hold
// the bound. The caller holds the device lock and passes the state that heronState() returned.
void journal(Json::Value& state, Json::Value entry)
{
    Json::Value& j = state["journal"];
    j.append(std::move(entry));
    if (j.size() > 1000)
        j.removeIndex(0, nullptr);
}

// Takes the network settings of a write: every member optional, each of its
// type; a failure is recorded in the reader of `in`.
void takeNet(simlink::Fields in, Json::Value& net)
{
    // A member that is absent keeps the value already in `net`. A failed read may leave `net`
    // partly changed, so the caller passes a copy and checks the reader before keeping it.
    for (const char* k : {"tcpPort", "udpPort"})
        if (in.has(k))
            net[k] = in.integer(k, 0, 65535);
    if (!in.has("interfaces"))
        return;
    // Interfaces are matched by position: to change only the second one, a request sends an empty
    // object first, as in [{}, {"mode": 1}].
    simlink::Items ifs = in.array("interfaces", 2);
    for (size_t i = 0; i < ifs.size(); ++i) {
        simlink::Fields f = ifs.object(i);
        Json::Value& to = net["interfaces"][Json::ArrayIndex(i)];
        for (const char* k : {"ip", "mask", "gateway", "mac"})
            if (f.has(k))
                to[k] = f.text(k, 39);
        if (f.has("mode"))
            to["mode"] = f.integer("mode", 0, 255);
    }
}

} // namespace

// Returns true once the request has been answered, with an error or not, and false for an op it
// does not know, which handleMediaOp() then tries among the common ones.
bool Server::handleHeronOp(const std::shared_ptr<Conn>& c, const std::string& op, const Json::Value& req)
{
    Device& d = *c->dev;
    Json::Value rep;
    simlink::Reader in;
    simlink::Fields f = in.fields(req, "request");
    // A member that does not read answers the request with RC_BAD_ARGUMENT.
    auto refused = [&] {
        // The reader collects failures over all reads made so far, so one call after a group of
        // reads covers the group. It must come before the values are used.
        if (in.ok())
            return false;
        replyBadRequest(*c, req, in);
        return true;
    };
    if (op == "heron.config.get" || op == "heron.config.set") {
        // The full integer range is let through, so that an unknown command gets RC_NOT_FOUND
        // below and not a bad argument. Channel -1 means all the name slots.
        const int64_t command = f.integer("command", INT32_MIN, INT32_MAX);
        const int64_t channel = f.integer("channel", -1, kNameSlots - 1);
        if (refused())
            return true;
        // A unique_lock, since it is released by hand before the reply is sent.
        std::unique_lock<std::mutex> lock(d.mu);
        Json::Value& st = heronState(d.vendor, d.setup, d.port);
        const bool set = op == "heron.config.set";
        if (command == 1 && !set) {
            rep["attr182"] = d.setup.heron.attr182;
            rep["attr183"] = d.setup.heron.attr183;
            rep["firmware"] = d.setup.firmware;
            rep["serial"] = d.setup.cloudId;
            rep["channels"] = d.setup.totalChannels();
            rep["alarmInputs"] = d.setup.alarmInputs;
            rep["alarmOutputs"] = d.setup.alarmOutputs;
        } else if (command == 2 && !set) {
            rep["net"] = st["net"];
            rep["size"] = d.setup.heron.netConfigSize;
        } else if (command == 2) {
            // The write works on a copy, which replaces the settings only if everything was read.
            // A request with a good port and a bad interface therefore changes nothing.
            Json::Value net = st["net"];
            takeNet(f.object("net"), net);
            if (!in.ok()) {
                rep["code"] = RC_BAD_ARGUMENT;
                rep["error"] = in.error();
            } else {
                st["net"] = net;
                // The journal notes which command and channel were written, not the new values.
                Json::Value e;
                e["config"] = 2;
                e["channel"] = Json::Int64(channel);
                journal(st, e);
            }
        } else if (command == 3 && !set) {
            Json::Value names(Json::arrayValue);
            // Channel -1 lists all 32 slots, unused ones as empty texts; channel 5 gives an array
            // with one name.
            for (int ch = 0; ch < kNameSlots; ++ch)
                if (channel < 0 || ch == channel)
                    names.append(st["names"][ch]);
            rep["names"] = names;
        } else if (command == 3) {
            const size_t want = channel < 0 ? size_t(kNameSlots) : 1;
            simlink::Items names = f.array("names", want);
            // The names are gathered first and stored only when all have been read: a bad name in
            // slot 20 must not leave the slots before it changed.
            std::vector<std::string> texts;
            for (size_t i = 0; i < names.size(); ++i)
                texts.push_back(names.text(i, 255));
            // Catches a list that is too short, such as 4 names for channel -1, which needs 32.
            // The test of in.ok() keeps an earlier error from being hidden by this one.
            if (in.ok() && texts.size() != want)
                in.fail("request.names: expected " + std::to_string(want) + " names");
            if (!in.ok()) {
                rep["code"] = RC_BAD_ARGUMENT;
                rep["error"] = in.error();
            } else {
                for (size_t i = 0; i < texts.size(); ++i)
                    st["names"][channel < 0 ? Json::ArrayIndex(i) : Json::ArrayIndex(channel)] = texts[i];
                Json::Value e;
                e["config"] = 3;
                e["channel"] = Json::Int64(channel);
                journal(st, e);
            }
        } else {
            // Reached by unknown commands and also by a write of command 1, which can only be
            // read.
            rep["code"] = RC_NOT_FOUND;
        }
        lock.unlock();
        reply(*c, req, rep);
        return true;
    }
    if (op == "heron.state") {
        const int32_t state = f.integer("state", INT32_MIN, INT32_MAX);
        if (refused())
            return true;
        if (state != 9) {
            rep["code"] = RC_NOT_FOUND;
        } else {
            Json::Value talk(Json::arrayValue);
            for (const auto& t : d.setup.talk) {
                // This f is the entry being built and hides the request's fields inside the loop.
                Json::Value f;
                f["encodeType"] = t.encodeType;
                f["bitsPerSample"] = t.bitsPerSample;
                f["sampleRate"] = t.sampleRate;
                talk.append(f);
            }
            rep["talk"] = talk;
        }
        reply(*c, req, rep);
        return true;
    }
    // These three ops differ only in the entry they build; they share the journal write and the
    // reply at the end.
    if (op == "heron.mode" || op == "heron.io" || op == "heron.notice") {
        Json::Value e;
        if (op == "heron.mode") {
            const int32_t mode = f.integer("mode", 1, 2);
            if (refused())
                return true;
            e["mode"] = mode;
            // Mode 2 must name a talk format. The three numbers are journalled as sent and not
            // compared with the formats the device offers.
            if (mode == 2) {
                for (const char* k : {"encodeType", "bitsPerSample", "sampleRate"})
                    e[k] = f.integer(k, INT32_MIN, INT32_MAX);
                if (refused())
                    return true;
            } else if (d.setup.heron.refuseTalkMode) {
                // The refusal shows only in the answer: the entry for mode 1 is still journalled
                // below.
                rep["code"] = RC_FAILED;
            }
        } else if (op == "heron.io") {
            const int32_t type = f.integer("type", INT32_MIN, INT32_MAX);
            const std::string hex = f.text("data", 8192);
            std::vector<uint8_t> bytes;
            // The decoding serves as a check only; the journal keeps the text as it was sent.
            if (in.ok() && !simlink::fromHex(hex, &bytes))
                in.fail("request.data: expected hexadecimal bytes");
            if (refused())
                return true;
            e["io"] = type;
            e["data"] = hex;
        } else {
            e["notice"] = 79;
        }
        {
            std::lock_guard<std::mutex> lock(d.mu);
            journal(heronState(d.vendor, d.setup, d.port), e);
        }
        reply(*c, req, rep);
        return true;
    }
    if (op == "heron.find") {
        // Waits in steps of 10 ms so that a closed connection or a stopping server ends it early.
        // A delay of 25 ms takes three steps, thus about 30 ms.
        for (int waited = 0; waited < d.setup.searchDelayMs && !c->closed && !m_stopping; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int64_t channel = f.integer("channel", INT32_MIN, INT32_MAX);
        const int64_t type = f.integer("type", INT32_MIN, INT32_MAX);
        const int64_t start = f.integer64("start", -kMaxTime, kMaxTime);
        const int64_t end = f.integer64("end", -kMaxTime, kMaxTime);
        const int64_t bytes = f.integer("bytes", 0, INT32_MAX);
        if (refused())
            return true;
        // Channel -1 searches all channels.
        if (channel < -1 || channel >= d.setup.totalChannels()) {
            rep["code"] = RC_BAD_CHANNEL;
            reply(*c, req, rep);
            return true;
        }
        {
            std::lock_guard<std::mutex> lock(d.mu);
            Json::Value& st = heronState(d.vendor, d.setup, d.port);
            Json::Value last;
            last["channel"] = Json::Int64(channel);
            last["type"] = Json::Int64(type);
            last["bytes"] = Json::Int64(bytes);
            st["lastFind"] = last;
        }
        // Types from 10 on ask for pictures of the record type that is left after taking off 10:
        // 12 means pictures of motion recordings (2).
        const bool pictures = type >= 10;
        const int recordType = int(pictures ? type - 10 : type);
        // The client's buffer size sets how many entries it gets, at 196 bytes each: 1960 bytes
        // allow 10, and 195 allow none. An unknown type or a buffer too small for one entry gives
        // an empty list, not an error.
        const int max = int(std::min<int64_t>(bytes / 196, 4096));
        Json::Value arr(Json::arrayValue);
        if (recordType >= 0 && recordType <= 4 && max > 0) {
            const double bps = bytesPerSecondOf(d, channel < 0 ? 0 : int(channel));
            const int64_t now = int64_t(time(nullptr)) + d.clockOffset;
            for (const auto& f : listRecordings(d.setup, int(channel), recordType, start, end, max, now, bps)) {
                Json::Value e;
                e["channel"] = f.channel;
                e["start"] = Json::Int64(f.start);
                e["drive"] = 1;
                // The start in whole minutes, cut to 24 bits: a start of 600 gives 10.
                e["cluster"] = Json::Int64((f.start / 60) & 0xFFFFFF);
                e["hint"] = f.channel;
                if (pictures) {
                    char name[96];
                    // pictureChannel() must be able to read this name back when the client fetches
                    // the picture, so the two formats belong together.
                    std::snprintf(name, sizeof name, "/mnt/hd0/pic/ch%02d_%s.jpg", f.channel, stamp(f.start).c_str());
                    e["name"] = name;
                    e["end"] = Json::Int64(f.start + 1);
                    e["type"] = 4;
                    e["size"] = d.setup.heron.pictureSizeKiB;
                } else {
                    e["name"] = f.name;
                    e["end"] = Json::Int64(f.end);
                    e["type"] = fileTypeOf(f.type);
                    e["size"] = f.sizeKiB;
                }
                arr.append(e);
            }
        }
        rep["files"] = arr;
        reply(*c, req, rep);
        return true;
    }
    if (op == "heron.picture") {
        const std::string file = f.text("file", 1024);
        if (refused())
            return true;
        // Only the form of the name and its channel decide. Whether a search ever listed that
        // picture is not looked up, and the name is noted as lastPlayFile even when the answer is
        // RC_NOT_FOUND.
        const int channel = pictureChannel(file);
        {
            std::lock_guard<std::mutex> lock(d.mu);
            d.lastPlayFile = file;
        }
        if (channel < 0 || channel >= d.setup.totalChannels()) {
            rep["code"] = RC_NOT_FOUND;
        } else {
            const std::vector<uint8_t> b = pictureBytes(channel, d.setup.heron.pictureSizeKiB);
            rep["data"] = simlink::toHex(b.data(), b.size());
        }
        reply(*c, req, rep);
        return true;
    }
    return false;
}

// Unlike handleHeronOp(), this only fills `rep` and leaves the sending to the caller. False means
// that the op is not the kind's.
bool Server::handleHeronControl(const std::string& op, const Json::Value& req, Json::Value& rep)
{
    if (op != "heron.message")
        return false;
    // A raw device message to every session of the device: {device, command, data (hex)}.
    simlink::Reader in;
    simlink::Fields f = in.fields(req, "request");
    const std::string device = f.text("device", 256);
    const int32_t command = f.integer("command", 0, 0xFFFF);
    const std::string hex = f.text("data", 8192);
    std::vector<uint8_t> bytes;
    if (in.ok() && !simlink::fromHex(hex, &bytes))
        in.fail("request.data: expected hexadecimal bytes");
    if (!in.ok()) {
        rep["code"] = RC_BAD_ARGUMENT;
        rep["error"] = in.error();
        return true;
    }
    Device* d = findDevice(device);
    // A device of another kind is answered like an unknown one.
    if (!d || d->setup.kind != "heron") {
        rep["code"] = RC_NOT_FOUND;
        return true;
    }
    Json::Value ev;
    ev["op"] = "heron.message";
    ev["command"] = Json::Int64(command);
    ev["data"] = hex;
    int sent = 0;
    // Sessions that have not logged in are passed over and not counted. With no session left the
    // answer is still RC_OK, with "sessions" 0.
    for (auto& c : connsOf(d))
        if (c->loggedIn) {
            sendEvent(*c, ev);
            ++sent;
        }
    rep["code"] = RC_OK;
    rep["sessions"] = sent;
    return true;
}

// The device's own answer goes first, then the IPv6 ones, then the extra ones. "heronType" is set
// on the shared answer before the copies are made, so all of them carry it.
void Server::sendHeronLanAnswers(const Device& d, Json::Value answer, const void* to, unsigned toLength)
{
    answer["heronType"] = d.setup.heron.typeText.empty() ? defaultTypeText(d.setup.deviceType) : d.setup.heron.typeText;
    sendLanAnswer(answer, to, toLength);
    char text[64];
    for (int i = 0; i < d.setup.heron.lanIpv6Answers && !m_stopping; ++i) {
        Json::Value a = answer;
        // The address counts in hexadecimal and the host name in decimal: the tenth answer has
        // fe80::48:a and a name ending in "-010". MAC and port stay those of the device.
        std::snprintf(text, sizeof text, "fe80::48:%x", i + 1);
        a["address"] = text;
        std::snprintf(text, sizeof text, "%s-v6-%03d", d.setup.id.c_str(), i + 1);
        a["hostName"] = text;
        sendLanAnswer(a, to, toLength);
    }
    sendExtraLanAnswers(d, answer, to, toLength, d.setup.heron.lanExtraAnswers, 10, "02:48:52:00");
}

} // namespace devsim
