// Simulated decoders: the tours of their outputs live in the tour command of
// their layout (79 before the 2016-12-21 build, 106 from it; CorvidTour.h),
// seeded from the scenario's "decoderTours"; an output never seeded holds 8
// disabled records. What an output shows follows the block as it stands:
// single link mode the enabled record at the configuration number, multiple
// every enabled record in turn for the stay time (the fourth head value, 5 s
// when 0), counted from the last write of that output. A record names a
// simulated device by address and port; the decoder's login to it succeeds
// when the record's user and password are that device's.

#include "standins/devsim/DevSim.h"
#include "standins/devsim/BlockFields.h"

#include "standins/Corvid/CorvidCommands.h"
#include "standins/Corvid/CorvidTour.h"

#include <algorithm>
#include <cstring>

namespace devsim {

namespace {

const int kDefaultRecords = 8;
const int kDefaultStaySeconds = 5;

const corvid::TourLayout& layoutOf(const DeviceSetup& s)
{
    return corvid::TourLayoutOf(s.build[0], s.build[1], s.build[2]);
}

// One record of a slice as the decoder reads it.
struct ShownRecord {
    bool valid = false;
    std::string address, user, password;
    int port = 0, channel = 0;
};

ShownRecord recordOf(const std::vector<uint8_t>& slice, const corvid::TourLayout& L, int m)
{
    ShownRecord r;
    const size_t at = corvid::TOUR_HEAD + size_t(m) * L.itemBytes;
    if (at + L.itemBytes > slice.size())
        return r;
    r.valid = slice[at + corvid::TITEM_VALID] != 0;
    r.channel = getI32(slice, at + corvid::TITEM_CHANNEL);
    r.port = getI32(slice, at + corvid::TITEM_PORT);
    r.address = getText(slice, at + corvid::TourAddressAt(L), L.addressBytes);
    r.user = getText(slice, at + corvid::TourUserAt(L), corvid::TITEM_USER_PASSWORD_BYTES);
    r.password = getText(slice, at + corvid::TourPasswordAt(L), corvid::TITEM_USER_PASSWORD_BYTES);
    return r;
}

} // namespace

bool Server::isTourCommand(int command)
{
    return command == corvid::CMD_TOUR_OLD || command == corvid::CMD_TOUR_NEW;
}

std::vector<uint8_t> Server::defaultTourSlice(const Device& d, int command)
{
    const corvid::TourLayout& L = command == corvid::CMD_TOUR_NEW ? corvid::kNewTour : corvid::kOldTour;
    (void)d;
    std::vector<uint8_t> b(size_t(L.slice), 0);
    putI32(b, corvid::TOUR_COUNT, kDefaultRecords);
    return b;
}

void Server::seedDecoderTours(Device& d)
{
    if (!d.setup.isDecoder())
        return;
    const corvid::TourLayout& L = layoutOf(d.setup);
    std::lock_guard<std::mutex> lock(d.mu);
    for (const DecoderTourSetup& t : d.setup.decoderTours) {
        std::vector<uint8_t> b(size_t(L.slice), 0);
        putI32(b, corvid::TOUR_ENABLE, t.enable ? 1 : 0);
        putI32(b, corvid::TOUR_LINK_MODE, t.linkMode);
        putI32(b, corvid::TOUR_CONFIG_NO, t.configNo);
        putI32(b, corvid::TOUR_STAY_TIME, t.stayTime);
        // Records past the scenario's stay disabled, up to the usual eight.
        const int count = std::max<int>(kDefaultRecords, int(t.records.size()));
        putI32(b, corvid::TOUR_COUNT, std::min<int>(count, corvid::TOUR_MAX_ITEMS));
        for (size_t m = 0; m < t.records.size() && m < corvid::TOUR_MAX_ITEMS; ++m) {
            const DecoderTourRecord& r = t.records[m];
            const size_t at = corvid::TOUR_HEAD + m * L.itemBytes;
            putI32(b, at + corvid::TITEM_CHANNEL, r.channel);
            putI32(b, at + corvid::TITEM_PORT, r.port);
            b[at + corvid::TITEM_VALID] = r.enable ? 1 : 0;
            putText(b, at + corvid::TourAddressAt(L), L.addressBytes, r.address);
            putText(b, at + corvid::TourUserAt(L), corvid::TITEM_USER_PASSWORD_BYTES, r.user);
            putText(b, at + corvid::TourPasswordAt(L), corvid::TITEM_USER_PASSWORD_BYTES, r.password);
        }
        configWrite(d, L.command, t.output, b, true);
    }
}

Json::Value Server::decoderStatus(Device& d)
{
    const corvid::TourLayout& L = layoutOf(d.setup);
    const int outputs = std::min(d.setup.totalChannels(), 32);
    const Clock::time_point now = Clock::now();
    Json::Value list(Json::arrayValue);
    for (int o = 0; o < outputs; ++o) {
        std::vector<uint8_t> slice;
        if (configRead(d, L.command, o, slice, false) != RC_OK)
            continue;
        const bool enable = getI32(slice, corvid::TOUR_ENABLE) != 0;
        const int linkMode = getI32(slice, corvid::TOUR_LINK_MODE);
        const int configNo = getI32(slice, corvid::TOUR_CONFIG_NO);
        int stay = getI32(slice, corvid::TOUR_STAY_TIME);
        if (stay <= 0)
            stay = kDefaultStaySeconds;
        const int count = std::max(0, std::min<int>(getI32(slice, corvid::TOUR_COUNT), corvid::TOUR_MAX_ITEMS));

        ShownRecord shown;
        if (enable && linkMode == 0) {
            if (configNo >= 0 && configNo < count)
                shown = recordOf(slice, L, configNo);
        } else if (enable) {
            std::vector<ShownRecord> turn;
            for (int m = 0; m < count; ++m) {
                ShownRecord r = recordOf(slice, L, m);
                if (r.valid)
                    turn.push_back(r);
            }
            if (!turn.empty()) {
                auto since = d.tourSince.find(o);
                const Clock::time_point from = since != d.tourSince.end() ? since->second : m_startTime;
                const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - from).count();
                shown = turn[size_t((ms / (int64_t(stay) * 1000)) % int64_t(turn.size()))];
            }
        }

        Json::Value showing;
        showing["device"] = "";
        showing["channel"] = -1;
        showing["login"] = false;
        if (shown.valid) {
            showing["channel"] = shown.channel;
            for (const auto& other : m_devices) {
                if (other->setup.address != shown.address || other->port != shown.port)
                    continue;
                showing["device"] = other->setup.id;
                showing["login"] = other->setup.user == shown.user && other->setup.password == shown.password;
                break;
            }
        }
        Json::Value e;
        e["output"] = o;
        e["enable"] = enable;
        e["linkMode"] = linkMode;
        e["configNo"] = configNo;
        e["stayTime"] = stay;
        e["records"] = count;
        e["showing"] = showing;
        list.append(e);
    }
    Json::Value out;
    out["outputs"] = list;
    return out;
}

} // namespace devsim
