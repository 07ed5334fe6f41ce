// The simulator's devices of the "wren" kind: the device type byte in the
// login answer, device states, configuration blocks stored per command and
// channel with the sizes of each command (channel names and video-widget
// names in GBK, the network block from the device's settings), picture
// records in pages of 16 and the same pictures listed by the file search of
// type 9, with their files, PTZ in the interface's numbering,
// the talk format a talk needs, and LAN answers with answer-only entries.

#include "standins/devsim/DevSim.h"
#include "standins/devsim/MakerSetup.h"

#include "standins/Wrenlib/WrenlibApi.h"
#include "standins/simlink/ClientCore.h"
#include "standins/simlink/JsonFields.h"
#include "standins/simlink/SimProtocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace devsim {

using namespace simlink;

namespace {

// The configuration commands of the device: size, and whether a block is
// kept per channel (else one block for the device, whatever channel is named).
struct CommandSize {
    uint32_t command;
    // The exact length in bytes: config.set refuses a block of another size, and defaultBlock
    // makes its block this long.
    uint32_t size;
    // When false, the block is stored under channel -1 and the channel in the request is not
    // checked against the device.
    bool perChannel;
};

// A command without a row here is refused with RC_BAD_ARGUMENT. Picture queries are the exception,
// since handleWrenOp answers them before it looks in this table.
const CommandSize kCommands[] = {
    {WREN_CFG_NAMES_OLD, 11904, false},
    {WREN_CFG_CLOCK, 24, false},
    {WREN_CFG_DECODER_SCREEN, 2624, false},
    {WREN_CFG_ALARM, 134640, false},
    {WREN_CFG_ALARM_KIND0, 134640, false},
    {WREN_CFG_ALARM_KIND0 + 1, 134640, false},
    {WREN_CFG_ALARM_KIND0 + 2, 134640, false},
    {WREN_CFG_NETWORK, 232, false},
    {WREN_CFG_VIDEO_WIDGET, 18364, false},
    {WREN_CFG_PRESETS, 9224, true},
    {WREN_CFG_CRUISES, 552, true},
    {92, 36, true},
    {93, 36, true},
    {94, 40, true},
    {95, 40, true},
    {96, 4, true},
    {WREN_CFG_OSD, 2044, false},
    {WREN_CFG_NAMES, 1156, false},
    {WREN_CFG_TOUR, 214660, false},
    {WREN_CFG_CHANNEL_112, 224, true},
    {WREN_CFG_231, 24, false},
    {WREN_CFG_CHANNEL_19B, 52, true},
};

// Null for an unknown command; callers must test for it before they use the size.
const CommandSize* commandOf(uint32_t command)
{
    for (const CommandSize& c : kCommands)
        if (c.command == command)
            return &c;
    return nullptr;
}

std::string toHex(const std::string& bytes)
{
    return simlink::toHex(bytes.data(), bytes.size());
}

// On bad hex the result is false and *out keeps what it held.
bool fromHex(const std::string& hex, std::string* out)
{
    std::vector<uint8_t> bytes;
    if (!simlink::fromHex(hex, &bytes))
        return false;
    out->assign(bytes.begin(), bytes.end());
    return true;
}

// UTF-8 to GBK, cut to n bytes on a character boundary.
std::string toGbk(const std::string& utf8, size_t n)
{
    std::string out;
    iconv_t cd = iconv_open("GBK", "UTF-8");
    // Without a GBK converter the UTF-8 bytes themselves are used, cut to n.
    if (cd == iconv_t(-1))
        return utf8.substr(0, n);
    // GBK needs at most two bytes for a character and UTF-8 at least one, so twice the input
    // length is room enough.
    std::vector<char> buf(utf8.size() * 2 + 4);
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = buf.data();
    size_t outLeft = buf.size();
    // iconv stops at the input it cannot convert and moves the pointers up to it. The loop steps
    // over one byte and resumes, so a three-byte character without a GBK form is dropped byte by
    // byte.
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
        if (errno != EILSEQ && errno != EINVAL)
            break;
        ++in;  // a character GBK lacks is left out
        --inLeft;
    }
    iconv_close(cd);
    out.assign(buf.data(), size_t(o - buf.data()));
    // Never half a two-byte character at the cut.
    size_t cut = 0;
    // Walks whole characters, taking a byte of 0x80 or above as the first of two. With n = 31,
    // sixteen two-byte characters are cut to fifteen, 30 bytes, and not to 31.
    for (size_t i = 0; i < out.size();) {
        const size_t len = static_cast<unsigned char>(out[i]) >= 0x80 ? 2 : 1;
        if (i + len > n)
            break;
        i += len;
        cut = i;
    }
    return out.substr(0, cut);
}

// Fills a fixed field of n bytes with zeros and copies at most n - 1 bytes of text, so the field
// ends in a zero byte. A field that would pass the end of the block is left out whole. Callers
// with GBK text cut it to n - 1 with toGbk first, or the copy here could split a character.
void putText(std::string& block, size_t offset, size_t n, const std::string& text)
{
    if (offset + n > block.size())
        return;
    std::memset(&block[offset], 0, n);
    std::memcpy(&block[offset], text.data(), std::min(text.size(), n - 1));
}

// Stores the value in the host's byte order; a value that would pass the end of the block is not
// written.
void putInt(std::string& block, size_t offset, int32_t v)
{
    if (offset + 4 <= block.size())
        std::memcpy(&block[offset], &v, 4);
}

// A channel beyond the configured names gets a name counted from 1: channel 0 becomes "Channel 1".
std::string channelName(const DeviceSetup& d, int ch)
{
    return size_t(ch) < d.channelNames.size() ? d.channelNames[size_t(ch)] : "Channel " + std::to_string(ch + 1);
}

// The number LAN answers carry as wrenType. It is a separate numbering from devTypeOf, which
// serves the login answer, and from the one in the IP channel state.
int wrenTypeOf(const std::string& deviceType)
{
    if (deviceType == "ipc")
        return 0;
    if (deviceType == "nvr")
        return 2;
    if (deviceType == "hvr")
        return 3;
    return 1;
}

int devTypeOf(const DeviceSetup& d)
{
    // A configured type of 0 or above wins over the one derived from deviceType; a negative value
    // stands for not configured.
    if (d.wren.devType >= 0)
        return d.wren.devType;
    if (d.deviceType == "ipc")
        return WREN_TYPE_IPC;
    if (d.deviceType == "nvr" || d.deviceType == "hvr")
        return WREN_TYPE_NVR;
    return 1;
}

// The block a command holds before anything was written.
std::string defaultBlock(const DeviceSetup& d, uint32_t command, uint16_t port)
{
    const CommandSize* c = commandOf(command);
    // Zero-filled to the command's size, so commands without a branch below answer with zeros. An
    // unknown command gives an empty string.
    std::string b(c ? c->size : 0, '\0');
    // The name tables have 32 slots, so further channels of a larger device get no name in them.
    const int channels = std::min(32, d.totalChannels());
    if (command == WREN_CFG_NAMES_OLD) {
        // Entries are 372 bytes apart with the name at the front: channel 2 starts at 744, and 32
        // entries fill the 11904 bytes exactly.
        for (int ch = 0; ch < channels; ++ch)
            putText(b, size_t(ch) * 372, 32, toGbk(channelName(d, ch), 31));
    } else if (command == WREN_CFG_NAMES) {
        // A count of 32, then entries of 36 bytes: the channel index and a 32-byte name. Channel 1
        // has its index at 40 and its name at 44, and the last entry ends at 4 + 32 * 36 = 1156.
        // Slots past the device's channels keep their index and an empty name.
        putInt(b, 0, 32);
        for (int ch = 0; ch < 32; ++ch) {
            putInt(b, 4 + size_t(ch) * 36, ch);
            if (ch < channels)
                putText(b, 8 + size_t(ch) * 36, 32, toGbk(channelName(d, ch), 31));
        }
    } else if (command == WREN_CFG_VIDEO_WIDGET) {
        // The names form a packed table of 32-byte fields from offset 3328, so channel 1 is at
        // 3360.
        for (int ch = 0; ch < channels; ++ch)
            putText(b, 3328 + size_t(ch) * 32, 32, toGbk(channelName(d, ch), 31));
    } else if (command == WREN_CFG_NETWORK) {
        putText(b, 0, 20, d.address);
        putText(b, 20, 20, "255.255.255.0");
        putText(b, 40, 20, "127.0.0.1");
        putText(b, 60, 32, d.mac);
        // The device's own port goes into two fields, here and at offset 100.
        putInt(b, 92, port);
        putInt(b, 96, 80);
        putInt(b, 100, port);
        b[104] = 1;
    } else if (command == WREN_CFG_OSD) {
        for (int ch = 0; ch < 32; ++ch) {
            const size_t e = size_t(ch) * 8;
            b[e + 0] = 1;            // position
            b[e + 1] = 2;            // colour
            b[e + 4] = char(ch);     // name index
        }
        // The texts follow the 32 entries of 8 bytes, so they start at 256; entry i names its text
        // through the index at its byte 4.
        for (int i = 0; i < 32; ++i)
            putText(b, 256 + size_t(i) * 16, 16, "OSD " + std::to_string(i + 1));
    }
    return b;
}

// A device state block, or empty when the device has no such state.
std::string stateBlock(const DeviceSetup& d, int64_t state)
{
    std::string b;
    switch (state) {
    case WREN_STATE_IP_CHANNELS: {
        // The empty block makes wren.state answer RC_NOT_FOUND, as it does for states that are not
        // listed.
        if (d.deviceType == "ipc")
            return b;
        b.assign(24, '\0');
        // Only two bytes are written at the front; the bytes between them and offset 8 stay zero.
        const uint16_t ip = uint16_t(d.ipChannels);
        std::memcpy(&b[0], &ip, 2);
        putInt(b, 8, d.deviceType == "nvr" ? 1 : d.deviceType == "hvr" ? 0 : 2);
        return b;
    }
    case WREN_STATE_NAME_TABLE:
        // A string of length 1 even when the value is 0, so it is not taken for a missing state.
        return std::string(1, char(d.wren.nameTable));
    case WREN_STATE_ABILITY:
        b.assign(156, '\0');
        // Bit 0 of byte 145 is set in both cases and flag33 adds bit 1, which gives 1 or 3.
        b[145] = char(d.wren.flag33 ? 0x02 | 0x01 : 0x01);
        return b;
    case WREN_STATE_SECURITY:
        b.assign(16, '\0');
        // flag32 appears as bit 0 beside a fixed 0x10.
        putInt(b, 0, d.wren.flag32 ? 0x11 : 0x10);
        return b;
    case WREN_STATE_TEXTS_A:
        b.assign(512, '\0');
        putText(b, 0, 64, d.cloudId);
        putText(b, 64, 128, toGbk(d.name, 127));
        return b;
    case WREN_STATE_TEXTS_B:
        b.assign(512, '\0');
        putText(b, 0, 64, d.firmware);
        putText(b, 64, 128, toGbk(d.name, 127));
        return b;
    case WREN_STATE_DISK:
        b.assign(32, '\0');
        putInt(b, 0, 1);
        putInt(b, 4, 1024 * 1024);
        return b;
    case WREN_STATE_SIZE_129:
        b.assign(40, '\0');
        putInt(b, 0, d.totalChannels());
        return b;
    default:
        return b;
    }
}

int64_t localMidnight(int64_t t)
{
    const time_t tt = time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    // Lets mktime find out whether daylight saving time holds at midnight, which can differ from
    // the time of day passed in.
    tm.tm_isdst = -1;
    return int64_t(mktime(&tm));
}

// Reads the fields as local time. mktime would quietly carry fields that are out of range, so
// callers check with validLong first.
int64_t timeOfLong(const WREN_LONGTIME& t)
{
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return int64_t(mktime(&tm));
}

// Checks each field by itself and not the date as a whole: 31 April passes, and timeOfLong then
// yields 1 May. Second 60 is let through for leap seconds.
bool validLong(const WREN_LONGTIME& t)
{
    return t.year >= 1971 && t.year <= 2100 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31
        && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 60;
}

// The inverse of timeOfLong, in local time.
WREN_LONGTIME longOf(int64_t v)
{
    const time_t tt = time_t(v);
    std::tm tm{};
    localtime_r(&tt, &tm);
    WREN_LONGTIME t{};
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
}

// Local time with dashes throughout, such as 2024-01-05-08-30-00, because pictureName uses the
// underscore to part its fields.
std::string dashed(int64_t v)
{
    const time_t tt = time_t(v);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d-%02d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Pictures: one every pictureSeconds per channel from the first recording
// day's midnight up to now; picture k has type k % 4 + 1 (alarm, motion,
// timed, manual), its records and files the type kPictureTypeBase + that.

struct Picture {
    int channel = 0;
    // From 1 to 4, without kPictureTypeBase, which is added where records and file entries are
    // built.
    int type = 1;
    int64_t time = 0;
    // The picture's number counted from firstPictureTime, whatever range or type was asked for, so
    // the same picture gets the same name and bytes from each query of a day.
    int64_t index = 0;
};

// With recordDays 3 this is the midnight two days before today; values below 1 count as 1. The
// start moves on with the day, so picture numbers shift too: at one picture an hour, a new day of
// 24 hours lowers them by 24.
int64_t firstPictureTime(const DeviceSetup& d, int64_t now)
{
    return localMidnight(now - int64_t(std::max(1, d.recordDays) - 1) * 86400);
}

// Computes the pictures from the clock and the setup instead of storing them. Both ends of the
// range count, nothing later than now is listed, and type 0 takes all four types. A period of 0,
// an unknown channel or an end before the start gives an empty list.
std::vector<Picture> pictures(const DeviceSetup& d, int channel, int type, int64_t start, int64_t end, size_t max,
                              int64_t now)
{
    std::vector<Picture> out;
    const int64_t period = d.wren.pictureSeconds;
    if (period <= 0 || channel < 0 || channel >= d.totalChannels() || end < start)
        return out;
    const int64_t first = firstPictureTime(d, now);
    // Rounds up to the first picture at or after start: 100 seconds past the first with a period
    // of 60 gives (100 + 59) / 60 = 2, the picture at 120.
    int64_t k = start > first ? (start - first + period - 1) / period : 0;
    for (; out.size() < max; ++k) {
        const int64_t t = first + k * period;
        if (t > end || t > now)
            break;
        const int pt = int(k % 4) + 1;
        // Skipped pictures do not count towards max, so a page for one type can still fill up.
        if (type != 0 && type != pt)
            continue;
        out.push_back(Picture{channel, pt, t, k});
    }
    return out;
}

// An entry of the device's journal, which keeps the last 1000.
void keepInJournal(Json::Value& journal, Json::Value e)
{
    journal.append(std::move(e));
    // The oldest entry is at index 0, so dropping it keeps the rest in order. The caller holds the
    // device's mutex.
    if (journal.size() > 1000)
        journal.removeIndex(0, nullptr);
}

// The pictures of a channel, or of every channel (a channel below 0) in the
// order they were taken.
std::vector<Picture> picturesOf(const DeviceSetup& d, int channel, int64_t start, int64_t end, size_t max,
                                int64_t now)
{
    if (channel >= 0)
        return pictures(d, channel, 0, start, end, max, now);
    std::vector<Picture> out;
    for (int ch = 0; ch < d.totalChannels(); ++ch) {
        // Each channel is asked for the full max, because the share each has in the merged list is
        // known only after sorting.
        const std::vector<Picture> one = pictures(d, ch, 0, start, end, max, now);
        out.insert(out.end(), one.begin(), one.end());
    }
    // The channels' pictures fall on the same times, so ties are normal; the stable sort keeps
    // them in channel order: channel 0, channel 1, then the next time.
    std::stable_sort(out.begin(), out.end(), [](const Picture& a, const Picture& b) { return a.time < b.time; });
    if (out.size() > max)
        out.resize(max);
    return out;
}

// Fields joined by "_": channel, start, end, four words, a spare field, type, size.
std::string pictureName(const DeviceSetup& d, const Picture& p)
{
    // A picture has one moment, so start and end are equal. Picture 5 of channel 0 at 100 KiB ends
    // in _5_1_7_9_p_2_100: the low 16 bits of its number, the channel from 1, fixed fields, type 5
    // % 4 + 1 = 2 and the size.
    return std::to_string(p.channel) + "_" + dashed(p.time) + "_" + dashed(p.time) + "_"
        + std::to_string(p.index & 0xFFFF) + "_" + std::to_string(p.channel + 1) + "_7_9_p_"
        + std::to_string(p.type) + "_" + std::to_string(d.wren.pictureKiB);
}

std::string pictureBytes(const DeviceSetup& d, const Picture& p)
{
    std::string b(size_t(d.wren.pictureKiB) * 1024, '\0');
    // The pattern depends only on position, picture number and channel, so repeated downloads
    // match and different channels can be told apart.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = char((i * 7 + size_t(p.index) + size_t(p.channel) * 13) & 0xFF);
    if (b.size() >= 4) {
        // The JPEG start and end markers go around the pattern; what lies between them is not
        // image data.
        b[0] = char(0xFF);
        b[1] = char(0xD8);
        b[b.size() - 2] = char(0xFF);
        b[b.size() - 1] = char(0xD9);
    }
    return b;
}

} // namespace

bool readWrenSetup(const Json::Value& device, DeviceSetup& s, std::string* error, const std::string& where)
{
    MakerSection p(device, "wren", error, where);
    // A device without this section keeps its defaults, and the result then depends only on
    // p.ok().
    if (!p.present())
        return p.ok();
    WrenSetup& g = s.wren;
    // Reading stops at the first member that fails, and the members before it are already stored.
    // pictureSeconds may be 0, which means the device has no pictures.
    return p.readInt("devType", g.devType, 0, 255) && p.readInt("nameTable", g.nameTable, 0, 1)
        && p.readBool("flag32", g.flag32) && p.readBool("flag33", g.flag33)
        && p.readInt("pictureSeconds", g.pictureSeconds, 0, 86400) && p.readInt("pictureKiB", g.pictureKiB, 1, 1024)
        && p.readInt("lanExtraAnswers", g.lanExtraAnswers, 0, 1000)
        && p.readBool("requireTalkFormat", g.requireTalkFormat);
}

bool Server::wrenPictureFiles(Device& d, int channel, int type, int64_t start, int64_t end, int max, int64_t now,
                              Json::Value* files)
{
    // A file search of the picture type lists the pictures the device keeps
    // as files: those its picture records name, with their times, types and
    // sizes. Any other type searches the recordings.
    if (d.setup.kind != "wren" || type != WREN_FIND_PICTURES)
        return false;
    *files = Json::Value(Json::arrayValue);
    // A negative max counts as 0 and gives an empty list, which is still a handled search. A
    // channel below 0 searches them all.
    for (const Picture& p : picturesOf(d.setup, channel, start, end, size_t(std::max(0, max)), now)) {
        Json::Value e;
        e["name"] = pictureName(d.setup, p);
        e["channel"] = p.channel;
        e["type"] = kPictureTypeBase + p.type;
        e["start"] = Json::Int64(p.time);
        e["end"] = Json::Int64(p.time);
        e["size"] = d.setup.wren.pictureKiB;
        files->append(e);
    }
    // Taken only for the journal entry, after the list is built.
    std::lock_guard<std::mutex> lock(d.mu);
    Json::Value e;
    e["pictureFiles"] = Json::Int64(start);
    e["channel"] = channel;
    e["files"] = int(files->size());
    keepInJournal(d.ptzJournal, std::move(e));
    return true;
}

Json::Value Server::wrenLoginInfo(const DeviceSetup& d)
{
    Json::Value w;
    w["devType"] = devTypeOf(d);
    return w;
}

// Returns true once a reply to the request has been sent, and false to leave the operation to the
// common handling. Failures are reported through the reply's code, not through the result.
bool Server::handleWrenOp(const std::shared_ptr<Conn>& c, const std::string& op, const Json::Value& req)
{
    Device& d = *c->dev;
    Json::Value rep;
    simlink::Reader in;
    simlink::Fields f = in.fields(req, "request");
    // A member that does not read answers the request with RC_BAD_ARGUMENT.
    auto refused = [&] {
        if (in.ok())
            return false;
        replyBadRequest(*c, req, in);
        return true;
    };
    auto journal = [&d](Json::Value e) { keepInJournal(d.ptzJournal, std::move(e)); };  // d.mu held
    if (op == "wren.state") {
        const int64_t state = f.integer64("state", INT64_MIN, INT64_MAX);
        if (refused())
            return true;
        const std::string b = stateBlock(d.setup, state);
        if (b.empty())
            rep["code"] = RC_NOT_FOUND;
        else
            rep["data"] = toHex(b);
        reply(*c, req, rep);
        return true;
    }
    if (op == "config.get" || op == "config.set") {
        const uint32_t cmd = f.unsigned32("command", 0, UINT32_MAX);
        const int64_t channel = f.integer("channel", INT32_MIN, INT32_MAX);
        if (refused())
            return true;
        // A picture query carries its condition as a hex-coded WREN_PICTURE and must be caught
        // before the table lookup below.
        if (cmd == WREN_CFG_PICTURES && op == "config.get") {
            std::string cond;
            WREN_PICTURE q{};
            const std::string hex = f.text("condition", 2 * sizeof q);
            if (refused())
                return true;
            // The size must match exactly, or the copy into q would read past the condition or use
            // only part of it.
            if (!fromHex(hex, &cond) || cond.size() != sizeof q) {
                rep["code"] = RC_BAD_ARGUMENT;
                reply(*c, req, rep);
                return true;
            }
            std::memcpy(&q, cond.data(), sizeof q);
            // Both times are checked before timeOfLong converts them.
            if (q.picture != 1 || !validLong(q.start) || !validLong(q.end)) {
                rep["code"] = RC_BAD_ARGUMENT;
                reply(*c, req, rep);
                return true;
            }
            // Record types kPictureTypeBase + 1 to + 4 become 1 to 4; others become 0 and match
            // every picture.
            const int type = q.recordType > kPictureTypeBase && q.recordType <= kPictureTypeBase + 4
                ? q.recordType - kPictureTypeBase
                : 0;
            const int64_t start = timeOfLong(q.start), end = timeOfLong(q.end);
            // The device's clock is the host's clock plus the offset left by the last write of
            // WREN_CFG_CLOCK.
            const int64_t now = int64_t(time(nullptr)) + d.clockOffset;
            std::string page;
            // A page holds at most 16 records, so a longer range has to be asked for again with a
            // later start.
            for (const Picture& p : pictures(d.setup, q.channel, type, start, end, 16, now)) {
                // Zeroed because the structure goes out as raw bytes, unused fields and the rest
                // of fileName included.
                WREN_PICTURE r{};
                r.picture = 1;
                r.recordType = uint8_t(kPictureTypeBase + p.type);
                r.channel = uint8_t(p.channel);
                r.start = longOf(p.time);
                r.end = longOf(p.time);
                std::snprintf(r.fileName, sizeof r.fileName, "%s", pictureName(d.setup, p).c_str());
                page.append(reinterpret_cast<const char*>(&r), sizeof r);
            }
            {
                std::lock_guard<std::mutex> lock(d.mu);
                Json::Value e;
                e["pictureQuery"] = Json::Int64(start);
                e["channel"] = int(q.channel);
                e["records"] = int(page.size() / sizeof(WREN_PICTURE));
                journal(e);
            }
            // With no matching picture the data is an empty text and the reply still carries no
            // error code.
            rep["data"] = toHex(page);
            reply(*c, req, rep);
            return true;
        }
        const CommandSize* size = commandOf(cmd);
        if (!size || (op == "config.set" && cmd == WREN_CFG_PICTURES)) {
            rep["code"] = RC_BAD_ARGUMENT;
            reply(*c, req, rep);
            return true;
        }
        // Blocks kept per channel exist only for the first 32 channels, even on a larger device.
        if (size->perChannel && (channel < 0 || channel >= std::min(32, d.setup.totalChannels()))) {
            rep["code"] = RC_BAD_CHANNEL;
            reply(*c, req, rep);
            return true;
        }
        // Blocks for the whole device share one key whatever channel was named. Command 92 on
        // channel 3 is stored as wren:92:3, a device block with -1 at the end.
        const int64_t ch = size->perChannel ? channel : -1;
        const std::string key = "wren:" + std::to_string(cmd) + ":" + std::to_string(ch);
        if (op == "config.get") {
            std::string block;
            {
                std::lock_guard<std::mutex> lock(d.mu);
                auto it = d.configs.find(key);
                if (it != d.configs.end())
                    block = it->second;
            }
            // A stored block is never empty, since config.set demands the full size and each size
            // in the table is above 0. Empty therefore means nothing was written yet.
            if (block.empty())
                block = defaultBlock(d.setup, cmd, d.port);
            rep["data"] = toHex(block);
            reply(*c, req, rep);
            return true;
        }
        std::string block;
        const std::string hex = f.text("data", 2 * size_t(size->size));
        if (refused())
            return true;
        // Nothing is stored unless the hex reads and gives exactly the command's size.
        if (!fromHex(hex, &block) || block.size() != size->size) {
            rep["code"] = RC_BAD_ARGUMENT;
            reply(*c, req, rep);
            return true;
        }
        if (cmd == WREN_CFG_CLOCK) {
            WREN_TIME t;
            std::memcpy(&t, block.data(), sizeof t);
            std::tm tm{};
            tm.tm_year = t.year - 1900;
            tm.tm_mon = t.month - 1;
            tm.tm_mday = t.day;
            tm.tm_hour = t.hour;
            tm.tm_min = t.minute;
            tm.tm_sec = t.second;
            tm.tm_isdst = -1;
            // A bad time is refused here, before the offset or the stored block changes.
            if (t.year < 1971 || t.year > 2100 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31
                || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60) {
                rep["code"] = RC_BAD_ARGUMENT;
                reply(*c, req, rep);
                return true;
            }
            // Keeps the difference and not the time, so the device's clock goes on running:
            // setting 10:00:00 while the host has 09:58:00 leaves 120 seconds. Picture times and
            // searches then follow that clock.
            d.clockOffset = int64_t(mktime(&tm)) - int64_t(time(nullptr));
        }
        {
            std::lock_guard<std::mutex> lock(d.mu);
            // Stored byte for byte; a later config.get answers with this block instead of the
            // default.
            d.configs[key] = block;
            Json::Value e;
            e["config"] = Json::UInt(cmd);
            // The journal keeps the channel the client named, even where the block is stored under
            // -1.
            e["channel"] = Json::Int64(channel);
            e["bytes"] = int(block.size());
            journal(e);
        }
        reply(*c, req, rep);
        return true;
    }
    if (op == "wren.picture") {
        const int32_t channel = f.integer("channel", 0, INT32_MAX);
        const int64_t start = f.integer64("start", INT64_MIN, INT64_MAX);
        if (refused())
            return true;
        if (channel >= d.setup.totalChannels()) {
            rep["code"] = RC_BAD_ARGUMENT;
            reply(*c, req, rep);
            return true;
        }
        const int64_t now = int64_t(time(nullptr)) + d.clockOffset;
        // A range of a single second finds a picture only if one was taken exactly at start; a
        // time between two pictures gives RC_NOT_FOUND.
        const auto found = pictures(d.setup, int(channel), 0, start, start, 1, now);
        if (found.empty() || found[0].time != start) {
            rep["code"] = RC_NOT_FOUND;
        } else {
            rep["data"] = toHex(pictureBytes(d.setup, found[0]));
            std::lock_guard<std::mutex> lock(d.mu);
            d.lastPlayFile = pictureName(d.setup, found[0]);
        }
        reply(*c, req, rep);
        return true;
    }
    if (op == "wren.talkformat") {
        // Members left out read as -1, so they match only a configured format that has -1 there.
        const int64_t e = f.integer64Or("encodeType", INT64_MIN, INT64_MAX, -1);
        const int64_t b = f.integer64Or("bitsPerSample", INT64_MIN, INT64_MAX, -1);
        const int64_t r = f.integer64Or("sampleRate", INT64_MIN, INT64_MAX, -1);
        if (refused())
            return true;
        bool known = false;
        // All three values must match within one configured format; a mix from two formats is
        // refused.
        for (const TalkFormatSetup& t : d.setup.talk)
            known = known || (t.encodeType == e && t.bitsPerSample == b && t.sampleRate == r);
        // Held until the reply is made, so reply must not lock d.mu again.
        std::lock_guard<std::mutex> lock(d.mu);
        Json::Value j;
        j["talkFormat"].append(Json::Int64(e));
        j["talkFormat"].append(Json::Int64(b));
        j["talkFormat"].append(Json::Int64(r));
        journal(j);
        // The mark opens talk.start below. A format refused later does not take it away again.
        if (known)
            d.configs["wren:talk"] = "1";
        else
            rep["code"] = RC_BAD_ARGUMENT;
        reply(*c, req, rep);
        return true;
    }
    // Devices that do not require a format drop through to the end, and the common talk start
    // handles them.
    if (op == "talk.start" && d.setup.wren.requireTalkFormat) {
        std::lock_guard<std::mutex> lock(d.mu);
        if (d.configs.count("wren:talk"))
            return false;  // the common talk start follows
        rep["code"] = RC_BAD_ARGUMENT;
        rep["error"] = "no talk format set";
        reply(*c, req, rep);
        return true;
    }
    if (op == "ptz") {
        const int64_t channel = f.integer("channel", INT32_MIN, INT32_MAX);
        const int64_t cmd = f.integer("cmd", 0, 255);
        const int64_t v1 = f.integer64Or("v1", INT64_MIN, INT64_MAX, 0);
        // Limited to 32 bits because it serves as the int key of a preset below.
        const int64_t v2 = f.integerOr("v2", INT32_MIN, INT32_MAX, 0);
        const int64_t v3 = f.integer64Or("v3", INT64_MIN, INT64_MAX, 0);
        const bool stop = f.flagOr("stop", false);
        if (refused())
            return true;
        if (channel < 0 || channel >= d.setup.totalChannels()) {
            rep["code"] = RC_BAD_CHANNEL;
            reply(*c, req, rep);
            return true;
        }
        std::lock_guard<std::mutex> lock(d.mu);
        Json::Value e;
        e["channel"] = Json::Int64(channel);
        e["cmd"] = Json::Int64(cmd);
        e["v1"] = Json::Int64(v1);
        e["v2"] = Json::Int64(v2);
        e["v3"] = Json::Int64(v3);
        e["stop"] = stop;
        // Journalled before the presets are looked at, so a command that ends in RC_NOT_FOUND is
        // recorded too.
        journal(e);
        // Presets in the interface's numbering: 12 set, 13 clear, 11 go to (value 2).
        if (cmd == 12)
            ++d.presets[int(v2)];
        else if (cmd == 13)
            d.presets.erase(int(v2));
        else if (cmd == 11 && !d.presets.count(int(v2)))
            rep["code"] = RC_NOT_FOUND;
        reply(*c, req, rep);
        return true;
    }
    return false;
}

void Server::sendWrenLanAnswers(const Device& d, Json::Value answer, const void* to, unsigned toLength)
{
    // Set before either call, so the main answer and the extra ones built from it both carry the
    // type.
    answer["wrenType"] = wrenTypeOf(d.setup.deviceType);
    sendLanAnswer(answer, to, toLength);
    sendExtraLanAnswers(d, answer, to, toLength, d.setup.wren.lanExtraAnswers, 20, "02:57:52:00");
}

} // namespace devsim
