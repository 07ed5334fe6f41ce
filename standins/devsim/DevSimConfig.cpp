// The simulator's configuration store: the blocks of the device's
// configuration commands (sizes from CorvidCommands.h), their defaults as the
// device has them, one slice per channel for per-channel commands, the clock
// and network settings behind commands 18 and 20, and the seeded blocks of
// the scenario.

#include "standins/devsim/DevSim.h"
#include "standins/devsim/BlockFields.h"

#include "standins/Corvid/CorvidCommands.h"
#include "standins/simlink/ClientCore.h"
#include "standins/simlink/JsonFields.h"
#include "standins/simlink/SimProtocol.h"
#include "standins/simlink/SimSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iconv.h>

namespace devsim {

using namespace simlink;

namespace {

// Counted in hex characters, two per byte, so the 2,097,152 allowed here carry at most 1 MiB of
// block data.
const size_t kMaxHex = 2u * 1024u * 1024u;

// UTF-8 to the device's code page (GBK) into a field, cut to width - 1 bytes
// at a character boundary.
void putGbk(std::vector<uint8_t>& b, size_t at, size_t width, const std::string& utf8)
{
    // A field that would run past the block is left out. A zero width must stop here too, because
    // width - 1 below would wrap to a huge size.
    if (at + width > b.size() || width == 0)
        return;
    // Clearing the whole field first supplies the terminating zero, since iconv gets only width -
    // 1 bytes, and leaves no tail of a longer earlier text.
    std::memset(b.data() + at, 0, width);
    iconv_t cd = iconv_open("GBK//TRANSLIT", "UTF-8");
    // Without a converter the text goes in unconverted, so the field is still filled.
    if (cd == iconv_t(-1)) {
        putText(b, at, width, utf8);
        return;
    }
    // iconv wants a writable pointer and moves it along, so it works on a copy.
    std::string in = utf8;
    char* ip = &in[0];
    size_t il = in.size();
    char* op = reinterpret_cast<char*>(b.data() + at);
    size_t ol = width - 1;
    iconv(cd, &ip, &il, &op, &ol);  // stops before a character that does not fit
    iconv_close(cd);
}

std::string hexOf(const std::vector<uint8_t>& data)
{
    static const char* d = "0123456789abcdef";
    std::string s(data.size() * 2, '0');
    for (size_t i = 0; i < data.size(); ++i) {
        // The high half of the byte comes first: 0xA7 becomes "a7".
        s[2 * i] = d[data[i] >> 4];
        s[2 * i + 1] = d[data[i] & 15];
    }
    return s;
}

bool bytesOf(const std::string& hex, std::vector<uint8_t>& out)
{
    // The length is checked before decoding, so an oversized text never costs the memory for its
    // bytes.
    if (hex.size() > kMaxHex)
        return false;
    return simlink::fromHex(hex, &out);
}

std::string ipText(uint32_t networkOrder)
{
    // The address stays in network byte order throughout, the way the blocks hold it, so neither
    // this nor the copies into a block swap bytes.
    in_addr a{};
    a.s_addr = networkOrder;
    char buf[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &a, buf, sizeof buf) ? std::string(buf) : std::string();
}

uint32_t ipOf(const std::string& text, uint32_t fallback)
{
    uint32_t a = 0;
    return parseIpv4(text, &a) ? a : fallback;
}

// Offsets of the blocks the store fills itself.
enum {
    // Byte offsets into the blocks. The text widths used below must fit between them: the firmware
    // text takes 0 to 191, the seven build values 192 to 219, the next text 224 to 287.
    INFO_FIRMWARE = 0, INFO_BUILD = 192, INFO_TEXT = 224, INFO_ANALOG = 288, INFO_ALARM_IN = 296,
    INFO_ALARM_OUT = 300, INFO_SUBTYPE = 304, INFO_TYPE = 312, INFO_FURTHER = 316, INFO_IP = 324,
    INFO_NAME = 332, INFO_FURTHER_VALUE = 396,
    NET_HOSTNAME = 0, NET_IP = 64, NET_MASK = 68, NET_GATEWAY = 72, NET_HTTP = 76, NET_TCP = 80,
    NET_UDP = 88, NET_MAC = 109,
    EXTRA_TALK = 8, EXTRA_NETWORKS = 64, EXTRA_RECORDER = 196
};

} // namespace

// Builds the block a device has before any write: zeros of the table's size, then the fields known
// from its setup. For a per-channel command this is one channel's slice. The result is not stored,
// and a command outside the size table gives an empty block.
std::vector<uint8_t> Server::configDefault(Device& d, int command)
{
    const corvid::CommandSize* row = corvid::FindCommand(command);
    std::vector<uint8_t> b(row ? size_t(row->bytes) : 0, 0);
    const DeviceSetup& s = d.setup;
    switch (command) {
    case corvid::CMD_DEVICE_INFO_BLOCK: {
        putText(b, INFO_FIRMWARE, 192, s.firmware);
        // The setup has no weekday for the build date, so the C library works it out: 2016-12-21
        // gives 3, a Wednesday. Noon keeps a daylight saving shift from moving the result to a
        // neighbouring day.
        std::tm tm{};
        tm.tm_year = s.build[0] - 1900;
        tm.tm_mon = s.build[1] - 1;
        tm.tm_mday = s.build[2];
        tm.tm_hour = 12;
        tm.tm_isdst = -1;
        const time_t t = mktime(&tm);
        std::tm wd{};
        localtime_r(&t, &wd);
        const int32_t build[7] = {s.build[0], s.build[1], s.build[2], wd.tm_wday, s.build[3], s.build[4], s.build[5]};
        for (int i = 0; i < 7; ++i)
            putI32(b, INFO_BUILD + 4 * size_t(i), build[i]);
        putText(b, INFO_TEXT, 64, s.cloudId);
        putI32(b, INFO_ANALOG, s.channels);
        putI32(b, INFO_ALARM_IN, s.alarmInputs);
        putI32(b, INFO_ALARM_OUT, s.alarmOutputs);
        putI32(b, INFO_SUBTYPE, s.subType);
        putI32(b, INFO_TYPE, s.typeNumber());
        putI32(b, INFO_FURTHER, s.ipChannels);
        putI32(b, INFO_IP, s.ipChannels);
        putText(b, INFO_NAME, 64, s.name);
        putI32(b, INFO_FURTHER_VALUE, s.furtherValue);
        break;
    }
    case corvid::CMD_TOUR_OLD:
    case corvid::CMD_TOUR_NEW:
        // Other devices keep the zeroed block, which reads as a tour with no records, while a
        // decoder starts with disabled ones.
        if (s.isDecoder())
            b = defaultTourSlice(d, command);
        break;
    case corvid::CMD_NET_EXTRA:
        // The device's further network values: whether it has audio, its four
        // further network entries (command 37), whether it records.
        putI32(b, EXTRA_TALK, s.talk.empty() ? 0 : 1);
        putI32(b, EXTRA_NETWORKS, 1);
        putI32(b, EXTRA_RECORDER, s.deviceType == "dvr" || s.deviceType == "nvr" || s.deviceType == "hvr" ? 1 : 0);
        break;
    case corvid::CMD_NAMES:
        // A scenario name wins, even an empty one; then come numbered names up to the channel
        // total, and blanks after that. With two scenario names and four channels, slots 2 and 3
        // become "Channel 3" and "Channel 4" and slots 4 to 31 stay empty.
        for (int ch = 0; ch < 32; ++ch) {
            std::string name;
            if (size_t(ch) < s.channelNames.size())
                name = s.channelNames[size_t(ch)];
            else if (ch < s.totalChannels())
                name = "Channel " + std::to_string(ch + 1);
            putGbk(b, 64 * size_t(ch), 64, name);
        }
        break;
    default:
        break;
    }
    return b;
}

// Fills out with the stored or default block, then lays the live values over it. The config
// handlers call it with d.mu held, as it reads state that writes change. The count is raised
// before any check, so refused reads count as well; control reads and decoderStatus pass false and
// leave the counter alone.
int Server::configRead(Device& d, int command, int channel, std::vector<uint8_t>& out, bool count)
{
    const corvid::CommandSize* row = corvid::FindCommand(command);
    if (count)
        ++d.configReads[command];
    if (!row) {
        // Commands without a known size are kept as hex text under a "command:channel" key. They
        // have no default, so one never written or seeded is not found.
        auto it = d.configs.find(std::to_string(command) + ":" + std::to_string(channel));
        if (it == d.configs.end() || !bytesOf(it->second, out))
            return RC_NOT_FOUND;
        return RC_OK;
    }
    if (corvid::CommandBytes(command, channel) == 0)
        return RC_BAD_CHANNEL;
    // Looks up one stored slice and falls back to a freshly built default. Slot -1 is the single
    // block of a command that has no channels; configWrite uses the same keys.
    auto slice = [&](int slot) {
        auto it = d.blocks.find({command, slot});
        return it != d.blocks.end() ? it->second : configDefault(d, command);
    };
    if (row->channels == 0) {
        out = slice(-1);
    } else if (channel >= 0) {
        out = slice(channel);
    } else {
        out.clear();
        // A negative channel asks for all of them: the slices are joined in channel order, the
        // same layout configWrite cuts apart.
        for (int ch = 0; ch < row->channels; ++ch) {
            const std::vector<uint8_t> one = slice(ch);
            out.insert(out.end(), one.begin(), one.end());
        }
    }
    if (command == corvid::CMD_DEVICE_CLOCK) {
        // Only an offset in seconds is kept, so a clock that was set goes on running. Set one hour
        // ahead at 12:00, the offset is 3600 and a read at 12:10 shows 13:10.
        const time_t t = time_t(int64_t(time(nullptr)) + d.clockOffset);
        std::tm tm{};
        localtime_r(&t, &tm);
        // The weekday at byte 12 and the daylight saving flag at byte 28 are worked out here; a
        // write of this block does not take them from its data.
        const int32_t clock[8] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
                                  tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_isdst > 0 ? 1 : 0};
        for (int i = 0; i < 8; ++i)
            putI32(out, 4 * size_t(i), clock[i]);
    } else if (command == corvid::CMD_NET_COMMON) {
        // The settings the LAN search answers with, as lan.config or this
        // command last set them.
        const LanSettings& set = d.lanSettings;
        // Until a write sets the flag, the values come from the scenario and fixed defaults. They
        // replace whatever the stored block holds in these fields.
        putText(out, NET_HOSTNAME, 64, set.set ? set.hostName : d.setup.name);
        const uint32_t ip = ipOf(set.set ? set.address : d.setup.address, 0);
        const uint32_t mask = ipOf(set.set ? set.submask : "255.255.255.0", 0);
        const uint32_t gateway = ipOf(set.set ? set.gateway : "127.0.0.1", 0);
        std::memcpy(out.data() + NET_IP, &ip, 4);
        std::memcpy(out.data() + NET_MASK, &mask, 4);
        std::memcpy(out.data() + NET_GATEWAY, &gateway, 4);
        putI32(out, NET_HTTP, set.set ? set.httpPort : 80);
        putI32(out, NET_TCP, set.set ? set.port : d.port);
        // The MAC text a write left in the block stays; the device's own
        // otherwise (the LAN search always answers with the device's own).
        if (getText(out, NET_MAC, 35).empty())
            putText(out, NET_MAC, 35, d.setup.mac);
    }
    // This must come last, as the fields above need the full block. Only the answer is halved, 400
    // bytes to 200 for example; the stored block stays whole and the code is still RC_OK.
    if (std::find(d.setup.shortBlocks.begin(), d.setup.shortBlocks.end(), command) != d.setup.shortBlocks.end())
        out.resize(out.size() / 2);
    return RC_OK;
}

// Checks first and changes state only after that, so a refused write leaves the device as it was.
// The config handlers hold d.mu around it. With seed set, the block comes from the scenario and
// not from a client.
int Server::configWrite(Device& d, int command, int channel, const std::vector<uint8_t>& data, bool seed)
{
    const corvid::CommandSize* row = corvid::FindCommand(command);
    if (!row) {
        d.configs[std::to_string(command) + ":" + std::to_string(channel)] = hexOf(data);
        return RC_OK;
    }
    // The size must match exactly, because the split at the end copies by offset without further
    // checks. For a negative channel on a per-channel command that means all slices together, such
    // as 400 bytes for four slices of 100.
    const int32_t want = corvid::CommandBytes(command, channel);
    if (want == 0)
        return RC_BAD_CHANNEL;
    if (int32_t(data.size()) != want)
        return RC_BAD_ARGUMENT;
    if (command == corvid::CMD_DEVICE_CLOCK) {
        std::tm tm{};
        tm.tm_year = getI32(data, 0) - 1900;
        tm.tm_mon = getI32(data, 4) - 1;
        tm.tm_mday = getI32(data, 8);
        tm.tm_hour = getI32(data, 16);
        tm.tm_min = getI32(data, 20);
        tm.tm_sec = getI32(data, 24);
        tm.tm_isdst = -1;
        // mktime would quietly roll odd values over, month 13 into the next January, so they are
        // refused before it runs. The years allowed are 1971 to 2100, and second 60 leaves room
        // for a leap second.
        if (tm.tm_year < 71 || tm.tm_year > 200 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1
            || tm.tm_mday > 31 || tm.tm_hour < 0 || tm.tm_hour > 23 || tm.tm_min < 0 || tm.tm_min > 59
            || tm.tm_sec < 0 || tm.tm_sec > 60)
            return RC_BAD_ARGUMENT;
        d.clockOffset = int64_t(mktime(&tm)) - int64_t(time(nullptr));
    } else if (command == corvid::CMD_NET_COMMON) {
        uint32_t ip, mask, gateway;
        std::memcpy(&ip, data.data() + NET_IP, 4);
        std::memcpy(&mask, data.data() + NET_MASK, 4);
        std::memcpy(&gateway, data.data() + NET_GATEWAY, 4);
        const int port = getI32(data, NET_TCP), http = getI32(data, NET_HTTP);
        // The TCP port must be 1 to 65535, while 0 is accepted for the HTTP port.
        if (ip == 0 || port <= 0 || port > 65535 || http < 0 || http > 65535)
            return RC_BAD_ARGUMENT;
        // The settings are put together in full and then replace the old ones at once; the flag
        // makes later reads use them in place of the scenario's.
        LanSettings set;
        set.set = true;
        set.hostName = getText(data, NET_HOSTNAME, 64);
        set.address = ipText(ip);
        set.submask = ipText(mask);
        set.gateway = ipText(gateway);
        set.port = port;
        set.httpPort = http;
        d.lanSettings = set;
    } else if (command == corvid::CMD_UPGRADE && !seed) {
        // Clients cannot write the upgrade block through this path, but a scenario may still seed
        // it.
        return corvid::ERR_NEEDS_CONTROL;
    }
    if (isTourCommand(command)) {
        // A decoder starts its tours again with what was written.
        for (int ch = channel < 0 ? 0 : channel; ch < (channel < 0 ? row->channels : channel + 1); ++ch)
            d.tourSince[ch] = Clock::now();
    }
    if (row->channels == 0 || channel >= 0) {
        d.blocks[{command, row->channels == 0 ? -1 : channel}] = data;
    } else {
        // Channel ch gets the bytes from ch * row->bytes up to the next slice: with slices of 100
        // bytes, channel 2 takes 200 to 299.
        for (int ch = 0; ch < row->channels; ++ch)
            d.blocks[{command, ch}].assign(data.begin() + ptrdiff_t(ch) * row->bytes,
                                           data.begin() + ptrdiff_t(ch + 1) * row->bytes);
    }
    return RC_OK;
}

// Takes d.mu itself, so the caller must not hold it. Seeds apply in scenario order, a later one
// replacing an earlier one for the same command and channel; a seed that configWrite refuses
// changes nothing.
void Server::seedConfigs(Device& d)
{
    std::lock_guard<std::mutex> lock(d.mu);
    for (const ConfigSeed& seed : d.setup.configs)
        configWrite(d, seed.command, seed.channel, std::vector<uint8_t>(seed.data.begin(), seed.data.end()), true);
}

// Returns false when the request is not for this handler, so the caller can try others, and true
// once a reply went out, error replies included. The connection must already have its device.
bool Server::handleConfigOp(const std::shared_ptr<Conn>& c, const std::string& op, const Json::Value& req)
{
    if (op != "config.get" && op != "config.set")
        return false;
    Device& d = *c->dev;
    if (d.setup.kind == "wren")
        return false;  // Wren's blocks have sizes and defaults of their own (DevSimWren.cpp)
    Json::Value rep;
    simlink::Reader in;
    simlink::Fields f = in.fields(req, "request");
    const int command = f.integer("command", 0, 100000);
    const int channel = f.integer("channel", -1, 1000000);
    const std::string hex = op == "config.set" ? f.text("data", kMaxHex) : std::string();
    // Field errors collect in the reader, so this one check covers all the fields read above and
    // must come before their values are used.
    if (!in.ok()) {
        replyBadRequest(*c, req, in);
        return true;
    }
    if (op == "config.set") {
        std::vector<uint8_t> data;
        int code;
        // Text that does not decode never reaches the device, so it leaves no journal entry
        // either.
        if (!bytesOf(hex, data)) {
            code = RC_BAD_ARGUMENT;
        } else {
            std::lock_guard<std::mutex> lock(d.mu);
            code = configWrite(d, command, channel, data, false);
            // Every write the device got goes to its journal, taken or not.
            Json::Value e;
            e["config"] = command;
            e["channel"] = channel;
            e["bytes"] = int(data.size());
            e["code"] = code;
            d.ptzJournal.append(e);
            // One entry goes in and the oldest goes out, which holds the journal at 1000.
            if (d.ptzJournal.size() > 1000)
                d.ptzJournal.removeIndex(0, nullptr);
        }
        rep["code"] = code;
    } else {
        std::vector<uint8_t> data;
        int code;
        {
            // The lock covers only the read; the hex text and the reply are made after it is
            // released.
            std::lock_guard<std::mutex> lock(d.mu);
            code = configRead(d, command, channel, data);
        }
        rep["code"] = code;
        if (code == RC_OK)
            rep["data"] = hexOf(data);
    }
    reply(*c, req, rep);
    return true;
}

// Reads a block for the control side, which names the device in the request instead of using a
// connection. A missing command arrives as -1, below the allowed range, and is reported by name.
Json::Value Server::readConfigForControl(const Json::Value& req)
{
    Json::Value rep;
    simlink::Reader in;
    simlink::Fields f = in.fields(req, "request");
    Device* d = findDevice(f.textOr("device", 256, ""));
    const int command = f.integerOr("command", 0, 100000, -1);
    const int channel = f.integerOr("channel", -1, 1000000, -1);
    if (!in.ok() || command < 0) {
        rep["code"] = RC_BAD_ARGUMENT;
        rep["error"] = in.ok() ? std::string("request.command: missing") : in.error();
    } else if (!d) {
        rep["code"] = RC_NOT_FOUND;
    } else {
        std::vector<uint8_t> data;
        std::lock_guard<std::mutex> lock(d->mu);
        const int code = configRead(*d, command, channel, data, false);
        rep["code"] = code;
        if (code == RC_OK)
            rep["data"] = hexOf(data);
    }
    return rep;
}

// The control side's write goes through the same checks as a client's, the upgrade refusal
// included, but adds nothing to the journal.
Json::Value Server::writeConfigForControl(const Json::Value& req)
{
    Json::Value rep;
    simlink::Reader in;
    simlink::Fields f = in.fields(req, "request");
    Device* d = findDevice(f.textOr("device", 256, ""));
    const int command = f.integerOr("command", 0, 100000, -1);
    const int channel = f.integerOr("channel", -1, 1000000, -1);
    const std::string hex = f.textOr("data", kMaxHex, "");
    std::vector<uint8_t> data;
    // The order matters: the data is decoded only when the fields and the command are good, and
    // the error text below is picked in the same order.
    if (!in.ok() || command < 0 || !bytesOf(hex, data)) {
        rep["code"] = RC_BAD_ARGUMENT;
        rep["error"] = !in.ok() ? in.error()
                                : command < 0 ? std::string("request.command: missing")
                                              : std::string("request.data: not hexadecimal text");
    } else if (!d) {
        rep["code"] = RC_NOT_FOUND;
    } else {
        std::lock_guard<std::mutex> lock(d->mu);
        rep["code"] = configWrite(*d, command, channel, data, false);
    }
    return rep;
}

} // namespace devsim
