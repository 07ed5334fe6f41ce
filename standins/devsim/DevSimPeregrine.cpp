// The simulator's devices of the "peregrine" kind: their numbers in the login
// answer (device type, first analog and IP channel, audio channels), file
// types in Peregrine's numbering, "still searching" answers before the files
// of a search, percent progress of downloads, presets and cruise routes of
// Peregrine's PTZ commands, and LAN answers with answer-only entries.

#include "standins/devsim/DevSim.h"
#include "standins/devsim/MakerSetup.h"

#include "standins/simlink/SimProtocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>

namespace devsim {

using namespace simlink;

namespace {

// Peregrine file types and the simulator's record types (1 alarm, 2 motion,
// 3 timed, 4 manual).
int recordTypeOfFileType(int64_t t)
{
    // Fails with -1, not 0, for an unlisted number: 0 is the valid result for 255, and the search
    // in handlePeregrineOp tells the two apart by testing type >= 0.
    switch (t) {
    case 0: return 3;
    case 1: return 2;
    case 3: return 1;
    case 6: return 4;
    case 255: return 0;
    default: return -1;
    }
}

// Inverse of recordTypeOfFileType for record types 1 to 4, so record type 4 goes out as 6 and a
// later search for 6 finds it again. Keep both tables in step. Other record types come out as 0,
// the same number as timed.
int fileTypeOfRecordType(int t)
{
    switch (t) {
    case 1: return 3;
    case 2: return 1;
    case 3: return 0;
    case 4: return 6;
    default: return 0;
    }
}

// Fallback for a negative devType in the setup. The login answer and the LAN answer both use it,
// so a device reports the same number in both.
int defaultDevType(const std::string& deviceType)
{
    if (deviceType == "nvr")
        return 701;
    if (deviceType == "hvr")
        return 27;
    if (deviceType == "ipc")
        return 31;
    return 1;
}

// Typed reads: a member of the wrong type is an error, never an exception.
bool typedInt(const Json::Value& v, const char* key, int64_t* out)
{
    // The object test comes first because isMember and operator[] throw on other JSON types. The
    // last test rejects values above the int64 range, which isIntegral accepts but asInt64 would
    // throw on. On failure *out stays untouched.
    if (!v.isObject() || !v.isMember(key) || !v[key].isIntegral() || (v[key].isUInt64() && !v[key].isInt64()))
        return false;
    *out = v[key].asInt64();
    return true;
}

// A member of the wrong type counts as missing: "max" sent as a string gives the default, not an
// error.
int64_t intOr(const Json::Value& v, const char* key, int64_t def)
{
    int64_t x;
    return typedInt(v, key, &x) ? x : def;
}

} // namespace

bool readPeregrineSetup(const Json::Value& device, DeviceSetup& s, std::string* error, const std::string& where)
{
    MakerSection p(device, "peregrine", error, where);
    // Without a peregrine section the fields of s.peregrine keep their values, and p.ok() alone
    // decides the result.
    if (!p.present())
        return p.ok();
    PeregrineSetup& g = s.peregrine;
    // The chain stops at the first failed read, so later fields are then not read. The range of
    // devType starts at 0, which leaves negative values free to mean that none was set.
    return p.readInt("devType", g.devType, 0, 65535) && p.readInt("startChannel", g.startChannel, 0, 255)
        && p.readInt("startIpChannel", g.startIpChannel, 0, 255) && p.readInt("audioChannels", g.audioChannels, 0, 255)
        && p.readInt("searchBusyPolls", g.searchBusyPolls, 0, 100000)
        && p.readInt("lanExtraAnswers", g.lanExtraAnswers, 0, 1000);
}

Json::Value Server::peregrineLoginInfo(const DeviceSetup& d)
{
    Json::Value p;
    p["devType"] = d.peregrine.devType >= 0 ? d.peregrine.devType : defaultDevType(d.deviceType);
    p["startChannel"] = d.peregrine.startChannel;
    p["startIpChannel"] = d.peregrine.startIpChannel;
    p["audioChannels"] = d.peregrine.audioChannels;
    return p;
}

// Needs ev["op"] to be filled in before the call. Progress stops at 99 so that 100 appears only
// with play.end: pos 50 of 200 gives 25, pos 200 of 200 still gives 99. A negative pos or a total
// of 0 gives 0.
void Server::addPeregrinePlayEvent(Json::Value& ev, int64_t pos, int64_t total)
{
    if (ev["op"].asString() == "play.end")
        ev["percent"] = 100;
    else
        ev["percent"] = Json::Int64(total > 0 ? std::min<int64_t>(99, std::max<int64_t>(0, pos) * 100 / total) : 0);
}

bool Server::handlePeregrineOp(const std::shared_ptr<Conn>& c, const std::string& op, const Json::Value& req)
{
    Device& d = *c->dev;
    Json::Value rep;
    if (op == "record.find") {
        // Sleeps in steps of 10 ms so that a closed connection or a stopping server ends the wait
        // early. The delay rounds up to whole steps: 25 ms takes three sleeps.
        for (int waited = 0; waited < d.setup.searchDelayMs && !c->closed && !m_stopping; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int64_t channel, start, end;
        if (!typedInt(req, "channel", &channel) || !typedInt(req, "start", &start) || !typedInt(req, "end", &end)) {
            rep["code"] = RC_BAD_ARGUMENT;
            reply(*c, req, rep);
            return true;
        }
        // Here -1 is accepted as well as real channels, unlike in the PTZ operations. The check
        // also makes the later casts to int lossless.
        if (channel < -1 || channel >= d.setup.totalChannels()) {
            rep["code"] = RC_BAD_CHANNEL;
            reply(*c, req, rep);
            return true;
        }
        // A missing type is read as 255. An unknown one gives -1, which skips the listing and
        // answers with an empty file array, not an error code.
        const int type = recordTypeOfFileType(intOr(req, "type", 255));
        Json::Value arr(Json::arrayValue);
        if (type >= 0) {
            // Channel -1 has no data rate of its own, so channel 0 supplies it.
            const double bps = bytesPerSecondOf(d, channel < 0 ? 0 : int(channel));
            const int64_t now = int64_t(time(nullptr)) + d.clockOffset;
            // Limits the count to 0 to 4096, with 64 when none is given; a negative max therefore
            // yields 0.
            const int max = int(std::max<int64_t>(0, std::min<int64_t>(intOr(req, "max", 64), 4096)));
            for (const auto& f : listRecordings(d.setup, int(channel), type, start, end, max, now, bps)) {
                Json::Value e;
                e["name"] = f.name;
                e["channel"] = f.channel;
                e["type"] = fileTypeOfRecordType(f.type);
                e["start"] = Json::Int64(f.start);
                e["end"] = Json::Int64(f.end);
                e["size"] = f.sizeKiB;
                arr.append(e);
            }
        }
        rep["files"] = arr;
        // The files and the number of busy polls travel in one reply; nothing is held back here.
        rep["busyPolls"] = d.setup.peregrine.searchBusyPolls;
        reply(*c, req, rep);
        return true;
    }
    if (op == "ptz") {
        int64_t channel, cmd;
        if (!typedInt(req, "channel", &channel) || !typedInt(req, "cmd", &cmd) || cmd < 0 || cmd > 63) {
            rep["code"] = RC_BAD_ARGUMENT;
            reply(*c, req, rep);
            return true;
        }
        if (channel < 0 || channel >= d.setup.totalChannels()) {
            rep["code"] = RC_BAD_CHANNEL;
            reply(*c, req, rep);
            return true;
        }
        const int64_t v1 = intOr(req, "v1", 0), v2 = intOr(req, "v2", 0), v3 = intOr(req, "v3", 0);
        // req is known to be an object at this point, since typedInt succeeded on it, so isMember
        // can be called directly.
        const bool stop = req.isMember("stop") && req["stop"].isBool() && req["stop"].asBool();
        // Guards the journal, presets and cruises, and stays held until the reply has been made.
        std::lock_guard<std::mutex> lock(d.mu);
        Json::Value e;
        e["channel"] = Json::Int64(channel);
        e["cmd"] = Json::Int64(cmd);
        e["v1"] = Json::Int64(v1);
        e["v2"] = Json::Int64(v2);
        e["v3"] = Json::Int64(v3);
        e["stop"] = stop;
        // Recorded before the command is carried out, so a go to for an unset preset is journalled
        // too, while requests refused above are not. Beyond 1000 entries the oldest is dropped.
        d.ptzJournal.append(e);
        if (d.ptzJournal.size() > 1000)
            d.ptzJournal.removeIndex(0, nullptr);
        // Presets: 8 set, 9 clear, 39 go to (value 1). Cruise points: 30 add
        // (route, point, preset), 31 dwell, 32 speed, 33 remove.
        const int ch = int(channel);
        // Commands without a branch here are only journalled and get a reply without a code.
        if (cmd == 8) {
            ++d.presets[int(v1)];
        } else if (cmd == 9) {
            d.presets.erase(int(v1));
        } else if (cmd == 39 && !d.presets.count(int(v1))) {
            rep["code"] = RC_NOT_FOUND;
        } else if (cmd >= 30 && cmd <= 33) {
            if (v1 < 1 || v1 > 32 || v2 < 1 || v2 > 32) {
                rep["code"] = RC_BAD_ARGUMENT;
            } else {
                // Creates the route on first use. Point v2 sits at index v2 - 1, so setting point
                // 5 of an empty route makes five entries, the first four with default values. The
                // reference p is taken after the resize, which may move the elements.
                auto& points = d.cruises[ch][int(v1)];
                if (points.size() < size_t(v2))
                    points.resize(size_t(v2));
                Device::CruisePoint& p = points[size_t(v2 - 1)];
                if (cmd == 30)
                    p.preset = int(v3);
                else if (cmd == 31)
                    p.dwell = int(v3);
                else if (cmd == 32)
                    p.speed = int(v3);
                else
                    p = Device::CruisePoint{};
            }
        }
        reply(*c, req, rep);
        return true;
    }
    // Reads back what commands 30 to 33 stored, in point order, with the same route limits.
    if (op == "ptz.cruise") {
        int64_t channel, route;
        if (!typedInt(req, "channel", &channel) || !typedInt(req, "route", &route) || route < 1 || route > 32) {
            rep["code"] = RC_BAD_ARGUMENT;
            reply(*c, req, rep);
            return true;
        }
        if (channel < 0 || channel >= d.setup.totalChannels()) {
            rep["code"] = RC_BAD_CHANNEL;
            reply(*c, req, rep);
            return true;
        }
        Json::Value points(Json::arrayValue);
        {
            std::lock_guard<std::mutex> lock(d.mu);
            // Uses find because operator[] would add an empty entry for each channel or route
            // asked about. An unknown route gives an empty array, not an error.
            auto ci = d.cruises.find(int(channel));
            if (ci != d.cruises.end()) {
                auto ri = ci->second.find(int(route));
                if (ri != ci->second.end())
                    for (const auto& p : ri->second) {
                        Json::Value e;
                        e["preset"] = p.preset;
                        e["dwell"] = p.dwell;
                        e["speed"] = p.speed;
                        points.append(e);
                    }
            }
        }
        rep["points"] = points;
        reply(*c, req, rep);
        return true;
    }
    // No reply has been sent on this path; false tells the caller that the operation was not
    // handled here.
    return false;
}

// Takes answer by value, so the members added here don't reach the caller's copy.
void Server::sendPeregrineLanAnswers(const Device& d, Json::Value answer, const void* to, unsigned toLength)
{
    answer["pgDevType"] = d.setup.peregrine.devType >= 0 ? d.setup.peregrine.devType
                                                         : defaultDevType(d.setup.deviceType);
    answer["channels"] = d.setup.totalChannels();
    sendLanAnswer(answer, to, toLength);
    // The extra answers start from the completed answer, so they carry the same device type and
    // channel count. The callback replaces the serial: index 0 gives PGX1, index 1 gives PGX2.
    sendExtraLanAnswers(d, answer, to, toLength, d.setup.peregrine.lanExtraAnswers, 10, "02:50:47:00",
                        [](Json::Value& a, int i) { a["serial"] = std::string("PGX") + std::to_string(i + 1); });
}

} // namespace devsim
