// The simulator's devices of the "skylark" kind: live streams that may start
// a few frames before a key frame, PTZ commands journalled with the value and
// the vector they carry (stop commands refused a set number of times), and
// LAN answers with answer-only entries.

#include "standins/devsim/DevSim.h"
#include "standins/devsim/MakerSetup.h"

#include "standins/simlink/JsonFields.h"
#include "standins/simlink/SimProtocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>

namespace devsim {

using namespace simlink;

bool readSkylarkSetup(const Json::Value& device, DeviceSetup& s, std::string* error, const std::string& where)
{
    MakerSection p(device, "skylark", error, where);
    if (!p.present())
        return p.ok();
    return p.readInt("leadFrames", s.skylark.leadFrames, 0, 1000) && p.readInt("failStops", s.skylark.failStops, 0, 1000)
        && p.readInt("lanExtraAnswers", s.skylark.lanExtraAnswers, 0, 1000);
}

void Server::startSkylarkLive(const DeviceSetup& d, LiveStream& s)
{
    if (d.skylark.leadFrames <= 0 || !s.loop || s.loop->frames.empty())
        return;
    // Start inside a group of pictures: the frames before the loop's first
    // key frame come first.
    const int n = int(s.loop->frames.size());
    s.index = std::max(1, n - std::min(d.skylark.leadFrames, n - 1));
    s.needKey = false;
}

bool Server::handleSkylarkOp(const std::shared_ptr<Conn>& c, const std::string& op, const Json::Value& req)
{
    if (op != "ptz")
        return false;
    Device& d = *c->dev;
    Json::Value rep;
    simlink::Reader in;
    simlink::Fields f = in.fields(req, "request");
    const int32_t channel = f.integer("channel", INT32_MIN, INT32_MAX);
    const int32_t cmd = f.integer("cmd", 0, 255);
    const int32_t value = f.integerOr("value", INT32_MIN, INT32_MAX, 0);
    Json::Value vector(Json::arrayValue);
    if (f.has("vector")) {
        simlink::Items v = f.array("vector", 3);
        for (size_t i = 0; i < v.size(); ++i)
            vector.append(v.integer(i, INT32_MIN, INT32_MAX));
        if (in.ok() && vector.size() != 3)
            in.fail("request.vector: expected three integers");
    }
    if (!in.ok()) {
        replyBadRequest(*c, req, in);
        return true;
    }
    if (channel < 0 || channel >= d.setup.totalChannels()) {
        rep["code"] = RC_BAD_CHANNEL;
        reply(*c, req, rep);
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(d.mu);
        Json::Value e;
        e["channel"] = channel;
        e["cmd"] = cmd;
        e["value"] = value;
        if (!vector.empty())
            e["vector"] = vector;
        d.ptzJournal.append(e);
        if (d.ptzJournal.size() > 1000)
            d.ptzJournal.removeIndex(0, nullptr);
        if (cmd == 38) {
            const int refused = d.vendor.isMember("stopsRefused") ? d.vendor["stopsRefused"].asInt() : 0;
            if (refused < d.setup.skylark.failStops) {
                d.vendor["stopsRefused"] = refused + 1;
                rep["code"] = RC_FAILED;
            }
        }
    }
    reply(*c, req, rep);
    return true;
}

void Server::sendSkylarkLanAnswers(const Device& d, Json::Value answer, const void* to, unsigned toLength)
{
    sendLanAnswer(answer, to, toLength);
    sendExtraLanAnswers(d, answer, to, toLength, d.setup.skylark.lanExtraAnswers, 20, "02:53:4B:00");
}

} // namespace devsim
