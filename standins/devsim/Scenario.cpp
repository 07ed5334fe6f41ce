/*
 * Turns a scenario's JSON text into checked device and event setups. loadFile() hands the text to
 * parse(), which reads the root's members, then each device with its nested lists, then the
 * events. The small readers share one contract: an absent member keeps the value already in the
 * output, and a bad one sets the error text and returns false, which ends the parse. Order matters
 * in two places: a device's common streams are read before its per-channel ones, and the device
 * ids are gathered before events are matched against them.
 */
#include "standins/devsim/Scenario.h"

#include "standins/Corvid/CorvidCommands.h"
#include "standins/simlink/ClientCore.h"

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace devsim {

// A channel that is negative or past the end of perChannel gets the device's common streams, so
// the list may be shorter than the number of channels. The reference points into this setup and
// lasts only as long as it and its list stay unchanged.
const StreamSetup& DeviceSetup::streamOf(int channel, bool sub) const
{
    const ChannelStreams& cs = (channel >= 0 && size_t(channel) < perChannel.size())
        ? perChannel[size_t(channel)] : streams;
    return sub ? cs.sub : cs.main;
}

namespace {

bool readInt(const Json::Value& o, const char* key, int& out, int lo, int hi, std::string* error,
             const std::string& where)
{
    if (!o.isMember(key))
        return true;
    const Json::Value& v = o[key];
    // The type test must come first, since asInt() throws on a value that cannot be converted.
    // JsonCpp's isInt() also accepts a real without a fraction: 25.0 passes and 25.5 does not.
    if (!v.isInt() || v.asInt() < lo || v.asInt() > hi) {
        if (error)
            *error = where + ": \"" + key + "\" must be an integer from " + std::to_string(lo)
                + " to " + std::to_string(hi);
        return false;
    }
    out = v.asInt();
    return true;
}

bool readString(const Json::Value& o, const char* key, std::string& out, std::string* error,
                const std::string& where)
{
    if (!o.isMember(key))
        return true;
    // A member written as null counts as present and is refused; only leaving it out keeps the
    // default.
    if (!o[key].isString()) {
        if (error)
            *error = where + ": \"" + key + "\" must be a text";
        return false;
    }
    out = o[key].asString();
    return true;
}

bool readBool(const Json::Value& o, const char* key, bool& out, std::string* error,
              const std::string& where)
{
    if (!o.isMember(key))
        return true;
    // Only JSON true and false pass; the numbers 0 and 1 are refused.
    if (!o[key].isBool()) {
        if (error)
            *error = where + ": \"" + key + "\" must be true or false";
        return false;
    }
    out = o[key].asBool();
    return true;
}

// Overwrites only the members given, so the caller can fill the setup beforehand with values to
// inherit.
bool readStream(const Json::Value& o, StreamSetup& s, std::string* error, const std::string& where)
{
    if (!o.isObject()) {
        if (error)
            *error = where + " must be an object";
        return false;
    }
    if (!readInt(o, "width", s.width, 16, 4096, error, where)
        || !readInt(o, "height", s.height, 16, 4096, error, where)
        || !readInt(o, "fps", s.fps, 1, 60, error, where)
        || !readInt(o, "refuse", s.refuse, -999999, 0, error, where))
        return false;
    // Checks the values as they stand after reading, so an inherited width is tested along with a
    // new height. 1080 passes as 135 times 8, while 1084 is refused.
    if (s.width % 8 || s.height % 8) {
        if (error)
            *error = where + ": width and height must be multiples of 8";
        return false;
    }
    return true;
}

// The two streams are read independently, and leaving out either keeps what the caller put there.
// The suffix on the place makes an error name the stream, as in "device 0.streams.main".
bool readChannelStreams(const Json::Value& o, ChannelStreams& cs, std::string* error,
                        const std::string& where)
{
    if (!o.isObject()) {
        if (error)
            *error = where + " must be an object";
        return false;
    }
    if (o.isMember("main") && !readStream(o["main"], cs.main, error, where + ".main"))
        return false;
    if (o.isMember("sub") && !readStream(o["sub"], cs.sub, error, where + ".sub"))
        return false;
    return true;
}

bool readBuildDate(DeviceSetup& s, std::string* error, const std::string& where)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    char tail = 0;
    const char* t = s.buildDate.c_str();
    // The last %c catches anything after the seconds: "2024-05-06 10:20:30Z" gives 7 conversions
    // and is refused, where 6 are wanted.
    const int n = std::sscanf(t, "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &tail);
    // Three conversions alone would also let "2024-05-06x" through; the length of 10 refuses it,
    // and "2024-5-6" too. The time then stays 00:00:00.
    const bool dateOnly = n == 3 && s.buildDate.size() == 10;
    if (!(dateOnly || n == 6) || y < 1990 || y > 2100 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23
        || mi < 0 || mi > 59 || se < 0 || se > 59) {
        if (error)
            *error = where + ": \"buildDate\" must be \"YYYY-MM-DD\" or \"YYYY-MM-DD HH:MM:SS\"";
        return false;
    }
    const int v[6] = {y, mo, d, h, mi, se};
    std::copy(v, v + 6, s.build);
    return true;
}

// "configs": [{"command": n, "channel": c, "data": "hex"}]; a known command's
// block must have its size (one slice for a channel, every slice for -1).
bool readConfigSeeds(const Json::Value& list, DeviceSetup& s, std::string* error, const std::string& where)
{
    if (!list.isArray() || list.size() > 4096) {
        if (error)
            *error = where + ".configs must be an array of blocks";
        return false;
    }
    for (Json::ArrayIndex k = 0; k < list.size(); ++k) {
        const std::string at = where + ".configs " + std::to_string(k);
        const Json::Value& e = list[k];
        ConfigSeed seed;
        std::string hex;
        if (!e.isObject()) {
            if (error)
                *error = at + " must be an object";
            return false;
        }
        // Needs its own test, because the readers below treat an absent member as fine.
        if (!e.isMember("command") || !e.isMember("data")) {
            if (error)
                *error = at + ": \"command\" and \"data\" are needed";
            return false;
        }
        if (!readInt(e, "command", seed.command, 0, 100000, error, at)
            || !readInt(e, "channel", seed.channel, -1, 255, error, at)
            || !readString(e, "data", hex, error, at))
            return false;
        // Two digits make a byte, so the length must be even and 2 MiB of text is 1 MiB of data.
        // The limit is applied before decoding, so oversized text is never converted.
        if (hex.size() % 2 || hex.size() > 2u * 1024u * 1024u) {
            if (error)
                *error = at + ": \"data\" must be hexadecimal text of at most 1 MiB";
            return false;
        }
        if (!simlink::fromHex(hex, &seed.data)) {
            if (error)
                *error = at + ": \"data\" must be hexadecimal text";
            return false;
        }
        const int32_t want = corvid::CommandBytes(seed.command, seed.channel);
        // The size is enforced only for commands that FindCommand() knows; a block for another
        // number is kept at whatever length it has.
        if (corvid::FindCommand(seed.command) && int32_t(seed.data.size()) != want) {
            if (error)
                *error = at + ": command " + std::to_string(seed.command) + " channel "
                    + std::to_string(seed.channel) + " takes " + std::to_string(want) + " bytes";
            return false;
        }
        s.configs.push_back(std::move(seed));
    }
    return true;
}

// "decoderTours": [{output, enable, linkMode, configNo, stayTime, records:
// [{enable, address, port, channel, user, password}]}].
bool readDecoderTours(const Json::Value& list, DeviceSetup& s, std::string* error, const std::string& where)
{
    if (!list.isArray() || list.size() > 32) {
        if (error)
            *error = where + ".decoderTours must be an array of at most 32 outputs";
        return false;
    }
    std::set<int> outputs;
    for (Json::ArrayIndex k = 0; k < list.size(); ++k) {
        const std::string at = where + ".decoderTours " + std::to_string(k);
        const Json::Value& e = list[k];
        DecoderTourSetup t;
        if (!e.isObject()) {
            if (error)
                *error = at + " must be an object";
            return false;
        }
        if (!readInt(e, "output", t.output, 0, 31, error, at) || !readBool(e, "enable", t.enable, error, at)
            || !readInt(e, "linkMode", t.linkMode, 0, 1, error, at)
            || !readInt(e, "configNo", t.configNo, 0, 999, error, at)
            || !readInt(e, "stayTime", t.stayTime, 1, 86400, error, at))
            return false;
        // insert() reports false for a number already in the set. Two entries that both leave out
        // "output" share the default and clash here too.
        if (!outputs.insert(t.output).second) {
            if (error)
                *error = at + ": output " + std::to_string(t.output) + " is listed twice";
            return false;
        }
        // On a const object, JsonCpp returns a null value for a missing member. Its size is 0, so
        // without "records" the loop below does not run and the tour has no records of its own.
        const Json::Value& records = e["records"];
        if (e.isMember("records") && (!records.isArray() || records.size() > 16)) {
            if (error)
                *error = at + ".records must be an array of at most 16 records";
            return false;
        }
        for (Json::ArrayIndex r = 0; r < records.size(); ++r) {
            const std::string rat = at + ".records " + std::to_string(r);
            DecoderTourRecord rec;
            // isObject() leads the chain because the readers call isMember(), which JsonCpp
            // rejects on a value such as a number or a text.
            if (!records[r].isObject() || !readBool(records[r], "enable", rec.enable, error, rat)
                || !readString(records[r], "address", rec.address, error, rat)
                || !readInt(records[r], "port", rec.port, 0, 65535, error, rat)
                || !readInt(records[r], "channel", rec.channel, 0, 255, error, rat)
                || !readString(records[r], "user", rec.user, error, rat)
                || !readString(records[r], "password", rec.password, error, rat)) {
                // A reader that fails has written its own message, so an empty text means the
                // entry was no object. This works only if the caller passed in an empty error
                // text; old text would be kept instead.
                if (error && error->empty())
                    *error = rat + " must be an object";
                return false;
            }
            t.records.push_back(rec);
        }
        // Added only once its records have all been read, so the list never holds a half-read
        // tour.
        s.decoderTours.push_back(t);
    }
    return true;
}

} // namespace

bool Scenario::loadFile(const std::string& path, std::string* error)
{
    // Binary mode hands the bytes to the parser unchanged on every platform.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return parse(ss.str(), error);
}

// Replaces the whole scenario. Text that is not JSON, or whose root is not an object, leaves the
// earlier contents alone. A later failure comes after the reset and leaves only what was read up
// to then, so the result should be used only when this returns true.
bool Scenario::parse(const std::string& text, std::string* error)
{
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    Json::Value root;
    std::string err;
    bool parsed = false;
    // JsonCpp can throw instead of returning false, for example on nesting deeper than its stack
    // limit; both ways end in the same error.
    try {
        parsed = r->parse(text.data(), text.data() + text.size(), &root, &err);
    } catch (const std::exception& e) {
        err = e.what();
    }
    if (!parsed) {
        if (error)
            *error = "scenario is not valid JSON: " + err;
        return false;
    }
    if (!root.isObject()) {
        if (error)
            *error = "scenario must be a JSON object";
        return false;
    }
    *this = Scenario();
    if (!readString(root, "address", address, error, "scenario")
        || !readInt(root, "controlPort", controlPort, 0, 65535, error, "scenario")
        || !readInt(root, "directoryPort", directoryPort, -1, 65535, error, "scenario")
        || !readInt(root, "lanSearchPort", lanSearchPort, -1, 65535, error, "scenario")
        || !readInt(root, "keepAliveTimeoutMs", keepAliveTimeoutMs, 100, 3600000, error, "scenario")
        || !readInt(root, "maxConnectionsPerPort", maxConnectionsPerPort, 1, 4096, error, "scenario")
        || !readInt(root, "partialMessageTimeoutMs", partialMessageTimeoutMs, 100, 3600000, error, "scenario")
        || !readString(root, "directoryUser", directoryUser, error, "scenario")
        || !readString(root, "directoryPassword", directoryPassword, error, "scenario"))
        return false;
    const Json::Value& devs = root["devices"];
    // A missing "devices" reads as null, so it is refused here together with a wrong type and an
    // empty list.
    if (!devs.isArray() || devs.empty()) {
        if (error)
            *error = "scenario: \"devices\" must be a non-empty array";
        return false;
    }
    // Serves twice: to refuse duplicate devices, and later to check the device each event names.
    std::set<std::string> ids;
    for (Json::ArrayIndex i = 0; i < devs.size(); ++i) {
        const Json::Value& d = devs[i];
        const std::string where = "device " + std::to_string(i);
        if (!d.isObject()) {
            if (error)
                *error = where + " must be an object";
            return false;
        }
        DeviceSetup s;
        // Default ids count from 1 while errors count from 0, so "device 0" is dev1. If the first
        // device is given the id "dev2", a second one without an id is refused as a duplicate.
        s.id = "dev" + std::to_string(i + 1);
        // The chain stops at the first member that fails, so the error names that one and the rest
        // stay unread. The four makers' readers run last and fill the same setup.
        if (!readString(d, "id", s.id, error, where) || !readString(d, "kind", s.kind, error, where)
            || !readString(d, "name", s.name, error, where)
            || !readString(d, "address", s.address, error, where)
            || !readInt(d, "port", s.port, 0, 65535, error, where)
            || !readString(d, "user", s.user, error, where)
            || !readString(d, "password", s.password, error, where)
            || !readString(d, "cloudId", s.cloudId, error, where)
            || !readString(d, "deviceType", s.deviceType, error, where)
            || !readString(d, "loginType", s.loginType, error, where)
            || !readInt(d, "subType", s.subType, 0, 1 << 30, error, where)
            || !readInt(d, "furtherValue", s.furtherValue, INT32_MIN, INT32_MAX, error, where)
            || !readInt(d, "channels", s.channels, 0, 256, error, where)
            || !readInt(d, "ipChannels", s.ipChannels, 0, 256, error, where)
            || !readInt(d, "alarmInputs", s.alarmInputs, 0, 256, error, where)
            || !readInt(d, "alarmOutputs", s.alarmOutputs, 0, 256, error, where)
            || !readString(d, "mac", s.mac, error, where)
            || !readString(d, "firmware", s.firmware, error, where)
            || !readString(d, "buildDate", s.buildDate, error, where)
            || !readInt(d, "loginDelayMs", s.loginDelayMs, 0, 600000, error, where)
            || !readBool(d, "loginNoAnswer", s.loginNoAnswer, error, where)
            || !readInt(d, "dropAfterLogin", s.dropAfterLogin, 0, 1000000, error, where)
            || !readBool(d, "mustChangePassword", s.mustChangePassword, error, where)
            || !readString(d, "ddnsName", s.ddnsName, error, where)
            || !readInt(d, "clockOffsetSeconds", s.clockOffsetSeconds, -100000000, 100000000, error, where)
            || !readInt(d, "recordDays", s.recordDays, 0, 60, error, where)
            || !readInt(d, "recordFileSeconds", s.recordFileSeconds, 2, 86400, error, where)
            || !readInt(d, "recordOffsetSeconds", s.recordOffsetSeconds, 0, 86399, error, where)
            || !readInt(d, "searchDelayMs", s.searchDelayMs, 0, 600000, error, where)
            || !readBool(d, "refuseDataSession", s.refuseDataSession, error, where)
            || !readBool(d, "liveAudio", s.liveAudio, error, where)
            || !readPeregrineSetup(d, s, error, where)
            || !readHeronSetup(d, s, error, where)
            || !readSkylarkSetup(d, s, error, where)
            || !readWrenSetup(d, s, error, where))
            return false;
        // Has to follow the reading of "id", so that a device without a name shows the id it was
        // given.
        if (s.name.empty())
            s.name = s.id;
        if (!readBuildDate(s, error, where))
            return false;
        if (d.isMember("configs") && !readConfigSeeds(d["configs"], s, error, where))
            return false;
        if (d.isMember("decoderTours") && !readDecoderTours(d["decoderTours"], s, error, where))
            return false;
        if (d.isMember("shortBlocks")) {
            const Json::Value& sb = d["shortBlocks"];
            if (!sb.isArray() || sb.size() > 256) {
                if (error)
                    *error = where + ".shortBlocks must be an array of command numbers";
                return false;
            }
            for (Json::ArrayIndex k = 0; k < sb.size(); ++k) {
                // Any non-negative number is taken; whether such a command exists is not checked
                // here.
                if (!sb[k].isInt() || sb[k].asInt() < 0) {
                    if (error)
                        *error = where + ".shortBlocks must be an array of command numbers";
                    return false;
                }
                s.shortBlocks.push_back(sb[k].asInt());
            }
        }
        // Done after the id is final, whether given or made up, so both kinds are compared with
        // each other.
        if (!ids.insert(s.id).second) {
            if (error)
                *error = where + ": duplicate id " + s.id;
            return false;
        }
        // Made from the device's position, so it is the same on each run. The last two bytes hold
        // i + 1: the first device ends in 00:01 and the 256th in 01:00. A "mac" given as an empty
        // text is filled in as well.
        if (s.mac.empty()) {
            char mac[32];
            std::snprintf(mac, sizeof mac, "00:12:34:56:%02x:%02x", unsigned((i + 1) >> 8) & 0xFF,
                          unsigned(i + 1) & 0xFF);
            s.mac = mac;
        }
        // Must stay ahead of "perChannel", whose entries start as copies of these streams.
        if (d.isMember("streams") && !readChannelStreams(d["streams"], s.streams, error, where + ".streams"))
            return false;
        if (d.isMember("perChannel")) {
            const Json::Value& pc = d["perChannel"];
            if (!pc.isArray()) {
                if (error)
                    *error = where + ".perChannel must be an array";
                return false;
            }
            for (Json::ArrayIndex k = 0; k < pc.size(); ++k) {
                // Entry k belongs to channel k and lists only what differs. If the common main
                // stream is 1280x720, an entry with just "fps": 10 under "main" keeps that size
                // and changes the rate. An empty object takes the common streams as they are.
                ChannelStreams cs = s.streams;
                if (!readChannelStreams(pc[k], cs, error, where + ".perChannel"))
                    return false;
                s.perChannel.push_back(cs);
            }
        }
        if (d.isMember("channelNames")) {
            const Json::Value& n = d["channelNames"];
            if (!n.isArray()) {
                if (error)
                    *error = where + ".channelNames must be an array of texts";
                return false;
            }
            for (Json::ArrayIndex k = 0; k < n.size(); ++k) {
                // One wrong entry refuses the scenario rather than being skipped, which would move
                // later names to other positions.
                if (!n[k].isString()) {
                    if (error)
                        *error = where + ".channelNames must be an array of texts";
                    return false;
                }
                s.channelNames.push_back(n[k].asString());
            }
        }
        if (d.isMember("badAnswers")) {
            const Json::Value& b = d["badAnswers"];
            if (!b.isArray()) {
                if (error)
                    *error = where + ".badAnswers must be an array";
                return false;
            }
            for (Json::ArrayIndex k = 0; k < b.size(); ++k) {
                BadAnswerRule rule;
                std::string why;
                // The parser can accept "off" without a complaint, but a scenario cannot list it
                // as a rule; the empty reason is how the message below tells the two cases apart.
                if (!parseBadAnswerRule(b[k], &rule, &why) || rule.how == "off") {
                    if (error)
                        *error = where + ".badAnswers: " + (why.empty() ? "\"off\" is no rule" : why);
                    return false;
                }
                s.badAnswers.push_back(rule);
            }
        }
        if (d.isMember("talk")) {
            const Json::Value& t = d["talk"];
            if (!t.isArray() || t.size() > 68) {
                if (error)
                    *error = where + ".talk must be an array of at most 68 formats";
                return false;
            }
            for (Json::ArrayIndex k = 0; k < t.size(); ++k) {
                TalkFormatSetup f;
                if (!t[k].isObject()
                    || !readInt(t[k], "encodeType", f.encodeType, 0, 255, error, where + ".talk")
                    || !readInt(t[k], "bitsPerSample", f.bitsPerSample, 1, 32, error, where + ".talk")
                    || !readInt(t[k], "sampleRate", f.sampleRate, 1, 192000, error, where + ".talk")) {
                    // As with tour records, an empty text here means the entry was not an object.
                    if (error && error->empty())
                        *error = where + ".talk entries must be objects";
                    return false;
                }
                s.talk.push_back(f);
            }
        } else {
            // Only a device without the member gets the one default format. An empty "talk" array
            // is accepted and leaves the list empty.
            s.talk.push_back(TalkFormatSetup{});
        }
        // Reached only when every part of the device was accepted.
        devices.push_back(s);
    }
    // Events come after all devices, so one may name any device in the list wherever "events"
    // stands in the file.
    if (root.isMember("events")) {
        const Json::Value& ev = root["events"];
        if (!ev.isArray()) {
            if (error)
                *error = "scenario: \"events\" must be an array";
            return false;
        }
        for (Json::ArrayIndex i = 0; i < ev.size(); ++i) {
            EventSetup e;
            const std::string where = "event " + std::to_string(i);
            if (!ev[i].isObject() || !readInt(ev[i], "atMs", e.atMs, 0, 1 << 30, error, where)
                || !readString(ev[i], "device", e.device, error, where)
                || !readString(ev[i], "type", e.type, error, where)
                || !readInt(ev[i], "channel", e.channel, 0, 255, error, where)
                || !readString(ev[i], "kind", e.kind, error, where)
                || !readBool(ev[i], "on", e.on, error, where)) {
                if (error && error->empty())
                    *error = where + " must be an object";
                return false;
            }
            // The default is checked too: an event without "device" passes only if that default is
            // a known id.
            if (!ids.count(e.device)) {
                if (error)
                    *error = where + ": unknown device " + e.device;
                return false;
            }
            // Listing order matters only among events with equal times, which the stable sort
            // keeps. Events A at 500, B at 200 and C at 500 end up as B, A, C.
            events.push_back(e);
        }
        // The scheduler runs them in this order; events listed out of time
        // order must not wait for the ones listed before them.
        std::stable_sort(events.begin(), events.end(),
                         [](const EventSetup& a, const EventSetup& b) { return a.atMs < b.atMs; });
    }
    return true;
}

// The number is the position in the table, so "nvr" gives 1 and "mvr" gives 5. The order of the
// names must therefore not change. A text not in the table gives 0, the same as "dvr".
int DeviceSetup::typeNumber() const
{
    static const char* names[] = {"dvr", "nvr", "ipc", "hvr", "ivr", "mvr"};
    for (int i = 0; i < 6; ++i)
        if (typeText() == names[i])
            return i;
    return 0;
}

} // namespace devsim
