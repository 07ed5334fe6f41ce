// The simulator's recordings, playback, download, talk, PTZ and clock; its
// directory (cloud ids, DDNS names, port mappings)
// and its LAN-search answers.

#include "standins/devsim/DevSim.h"

#include "standins/simlink/JsonFields.h"
#include "standins/simlink/SimProtocol.h"
#include "standins/simlink/SimSocket.h"
#include "standins/player/StreamFrameHeader.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devsim {

using namespace simlink;

namespace {

// Midnight is worked out on the calendar and not by cutting off a multiple of 86400, so it follows
// the time zone. With tm_isdst at -1, mktime decides anew whether summer time holds at midnight,
// which may differ from the hour of `t`.
int64_t localMidnight(int64_t t)
{
    const time_t tt = time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return int64_t(mktime(&tm));
}

// Writes the fourteen digits that parseStamp() reads back; both use the process's time zone, so
// names and times agree.
std::string localStamp(int64_t t)
{
    const time_t tt = time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Reads fourteen digits and ignores what follows, so it can be pointed into the middle of a file
// name. On failure `out` is left alone.
bool parseStamp(const char* s, int64_t* out)
{
    int y, mo, d, h, mi, se;
    // The widths cut the digits apart without separators: "20240102030405" gives 2024, 1, 2, 3, 4,
    // 5.
    if (std::sscanf(s, "%4d%2d%2d%2d%2d%2d", &y, &mo, &d, &h, &mi, &se) != 6)
        return false;
    // The day is tested against 31 for each month alike; mktime carries a day past the month's end
    // into the next month.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60 || y < 1971 || y > 2100)
        return false;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    tm.tm_isdst = -1;
    *out = int64_t(mktime(&tm));
    return true;
}

// The type follows from the file's index alone, so repeated searches need no stored list. The
// order of the tests matters: index 17 fits both the alarm and the motion rule and is an alarm.
// Index 2 is motion, 5 is manual and 0 is timed.
int typeOfFile(int64_t k)
{
    if (k % 7 == 3)
        return 1;  // alarm
    if (k % 5 == 2)
        return 2;  // motion
    if (k % 11 == 5)
        return 4;  // manual
    return 3;      // timed
}

// Indexed by record type 1 to 4. The first character only fills index 0; parseRecordingName()
// starts its search behind it.
const char* kTypeLetters = "?AMNH";

// Times a request may name: far beyond any recording, short of overflowing
// the arithmetic on them.
const int64_t kMaxTime = int64_t(1) << 40;

// The picture every picture entry downloads: a 16 x 16 baseline JPEG.
const uint8_t kPictureJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x02, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x08, 0x14, 0x14, 0x17, 0x14, 0x17, 0x1b,
    0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x20, 0x1e, 0x20, 0x21, 0x21, 0x21, 0x20, 0x20, 0x20, 0x20, 0x21,
    0x21, 0x21, 0x24, 0x24, 0x24, 0x2a, 0x2a, 0x2a, 0x24, 0x24, 0x24, 0x21, 0x21, 0x24, 0x24, 0x28,
    0x28, 0x2a, 0x2a, 0x2e, 0x2f, 0x2e, 0x2b, 0x2b, 0x2a, 0x2b, 0x2f, 0x2f, 0x32, 0x32, 0x32, 0x3c,
    0x3c, 0x39, 0x39, 0x46, 0x46, 0x48, 0x56, 0x56, 0x67, 0xff, 0xc4, 0x00, 0x4c, 0x00, 0x01, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06,
    0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x05, 0x06, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10,
    0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01,
    0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x97, 0x01, 0x50, 0x05, 0xff, 0xd9};

// Downloads by file a device keeps for its status.
const size_t kDownloadsKept = 64;
// Picture types are the record types moved up by kPictureTypeBase; the base itself asks for
// pictures of all types.
bool isPictureType(int type)
{
    return type >= kPictureTypeBase && type <= kPictureTypeBase + 4;
}
// The name must have something before ".jpg", and the ending is compared with its case.
bool isPictureName(const std::string& name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
}

} // namespace

// Recordings are computed, not stored: files of equal length follow each other from the first
// recorded day up to `now`, in step on all channels. The result is ordered by time and then by
// channel, and `max` counts entries over all channels together. `now` is the device's clock, not
// the host's.
std::vector<Server::RecFile> Server::listRecordings(const DeviceSetup& d, int channel, int type,
                                                    int64_t start, int64_t end, int max, int64_t now,
                                                    double bytesPerSecond)
{
    std::vector<RecFile> out;
    if (d.recordDays <= 0 || max <= 0 || end <= start)
        return out;
    // Today counts as one of the days: with recordDays 1 the first file starts at today's midnight
    // plus the offset, with 3 at the midnight two days before.
    const int64_t first = localMidnight(now - int64_t(d.recordDays - 1) * 86400) + d.recordOffsetSeconds;
    // Must be above zero, since it divides below and moves the loop forward.
    const int64_t len = d.recordFileSeconds;
    // The first file that may overlap the range.
    int64_t k = start > first ? (start - first) / len : 0;
    // One file of margin, which the overlap test in the loop drops again if it is not needed. With
    // files of 3600 s and a start 7210 s after the first, k goes from 2 to 1; file 1 ends at 7200
    // and is skipped, file 2 is listed.
    if (k > 0)
        --k;
    for (; out.size() < size_t(max); ++k) {
        const int64_t fs = first + k * len;
        const int64_t fe = fs + len;
        // A file that has begun but not ended by `now` is still listed, with its full end time.
        // Files come in order of time, so the first one past either limit ends the search.
        if (fs >= end || fs >= now)
            break;
        if (fe <= start)
            continue;
        // All channels share the type of a time slot, so a type that does not fit skips the whole
        // slot.
        const int t = typeOfFile(k);
        if (type != 0 && type != t)
            continue;
        // `max` is tested here too, as it may be reached in the middle of a slot.
        for (int ch = 0; ch < d.totalChannels() && out.size() < size_t(max); ++ch) {
            if (channel >= 0 && ch != channel)
                continue;
            RecFile f;
            f.channel = ch;
            f.type = t;
            f.start = fs;
            f.end = fe;
            char name[96];
            // The name holds channel, start, end and type, which is all that parseRecordingName()
            // needs to open the file later. A change of format has to be made in both.
            std::snprintf(name, sizeof name, "/mnt/hd0/ch%02d_%s_%s_%c.h264", ch, localStamp(fs).c_str(),
                          localStamp(fe).c_str(), kTypeLetters[t]);
            f.name = name;
            // Rounded up to whole KiB: 3600 s at 64000 bytes per second give 225000.
            f.sizeKiB = int(std::ceil(double(len) * bytesPerSecond / 1024.0));
            out.push_back(f);
        }
    }
    return out;
}

// Rebuilds a recording from its name alone. It does not look whether such a recording exists, nor
// at the directory or the ending, so picture names pass as well. `out` is only written on success,
// and the size is not filled in.
bool Server::parseRecordingName(const std::string& name, RecFile* out)
{
    // /mnt/hd0/chCC_YYYYMMDDhhmmss_YYYYMMDDhhmmss_T.h264
    const size_t p = name.rfind("/ch");
    // The smallest length reaches just to the type letter, s[33] below, so the fixed indexes stay
    // inside the name.
    if (p == std::string::npos || name.size() < p + 3 + 2 + 1 + 14 + 1 + 14 + 2)
        return false;
    // Counted from behind "/ch": 0 and 1 are the channel, 3 to 16 the start, 18 to 31 the end and
    // 33 the type letter, with underscores at 2, 17 and 32.
    const char* s = name.c_str() + p + 3;
    if (!std::isdigit(static_cast<unsigned char>(s[0])) || !std::isdigit(static_cast<unsigned char>(s[1]))
        || s[2] != '_' || s[17] != '_' || s[32] != '_')
        return false;
    RecFile f;
    f.channel = (s[0] - '0') * 10 + (s[1] - '0');
    // An end at or before the start is refused, so a stream opened by name has a length above
    // zero. servePicture() relies on that.
    if (!parseStamp(s + 3, &f.start) || !parseStamp(s + 18, &f.end) || f.end <= f.start)
        return false;
    const char* letter = std::strchr(kTypeLetters + 1, s[33]);
    // A letter that is not known counts as timed.
    f.type = letter ? int(letter - kTypeLetters) : 3;
    f.name = name;
    *out = f;
    return true;
}

// The mean rate of the channel's stream, from the encoded loop that playback sends. Frame headers
// are counted as servePlayback() counts them, so sizes and download positions use the same
// measure.
double Server::bytesPerSecondOf(const Device& d, int channel)
{
    const StreamSetup& setup = d.setup.streamOf(channel, false);
    auto loop = m_loops.get(setup.width, setup.height, setup.fps, nullptr);
    // A search still gets an answer when no loop can be made; its sizes are then tiny, 4 KiB for
    // an hour.
    if (!loop)
        return 1;
    double total = 0;
    for (size_t i = 0; i < loop->frames.size(); ++i)
        total += double(loop->frames[i]->size())
            + (loop->key[i] ? streamframe::KEY_HEADER_SIZE : streamframe::VIDEO_HEADER_SIZE);
    // The loop is taken to last two seconds: 128000 bytes in it mean 64000 per second.
    return total / 2.0;
}

// The unit of "total" and "pos" depends on the stream: seconds for playback by time, KiB for
// playback of a file, downloads and pictures.
void Server::sendPlayEvent(Conn& c, const char* op, const LiveStream& s)
{
    Json::Value ev;
    ev["op"] = op;
    ev["id"] = Json::UInt(s.id);
    if (s.picture) {
        ev["total"] = int((sizeof kPictureJpeg + 1023) / 1024);
        // A picture goes out in one message, so its position jumps from 0 straight to the total.
        ev["pos"] = s.bytesSent ? ev["total"].asInt() : 0;
    } else if (s.kind == KIND_DOWNLOAD) {
        ev["total"] = int(std::ceil(double(s.fileEnd - s.fileStart) * s.bytesPerSecond / 1024.0));
        // A download's position comes from the bytes queued so far. Playback of a file uses the
        // media time instead, so its position follows a seek.
        ev["pos"] = int(s.bytesSent / 1024);
    } else if (s.byTime) {
        ev["total"] = int(s.fileEnd - s.fileStart);
        ev["pos"] = int(s.mediaSec);
    } else {
        ev["total"] = int(std::ceil(double(s.fileEnd - s.fileStart) * s.bytesPerSecond / 1024.0));
        ev["pos"] = int(s.mediaSec * s.bytesPerSecond / 1024.0);
    }
    ev["time"] = Json::Int64(s.fileStart + int64_t(s.mediaSec));
    // Must come after "pos" and "total" are set, since both are read back from the event here.
    if (s.dev->setup.kind == "peregrine")
        addPeregrinePlayEvent(ev, ev["pos"].asInt64(), ev["total"].asInt64());
    sendEvent(c, ev);
}

// The device's kind is asked first and may take over an op; what it leaves goes on to the common
// ops below. False means that nobody answered the request.
bool Server::handleMediaOp(const std::shared_ptr<Conn>& c, const std::string& op, const Json::Value& req)
{
    Device& d = *c->dev;
    Json::Value rep;
    if (d.setup.kind == "peregrine" && handlePeregrineOp(c, op, req))
        return true;
    if (d.setup.kind == "heron" && handleHeronOp(c, op, req))
        return true;
    if (d.setup.kind == "skylark" && handleSkylarkOp(c, op, req))
        return true;
    if (d.setup.kind == "wren" && handleWrenOp(c, op, req))
        return true;
    simlink::Reader in;
    simlink::Fields f = in.fields(req, "request");
    // A member that does not read answers the request with RC_BAD_ARGUMENT.
    auto refused = [&] {
        if (in.ok())
            return false;
        replyBadRequest(*c, req, in);
        return true;
    };
    if (op == "record.find") {
        // Missing members take the last argument: all channels, all types, at most 64 files. If
        // both times are missing they are equal, and the list comes out empty.
        const int channel = f.integerOr("channel", INT32_MIN, INT32_MAX, -1);
        const int type = f.integerOr("type", INT32_MIN, INT32_MAX, 0);
        const int64_t start = f.integer64Or("start", -kMaxTime, kMaxTime, 0);
        const int64_t end = f.integer64Or("end", -kMaxTime, kMaxTime, 0);
        const int max = f.integerOr("max", INT32_MIN, INT32_MAX, 64);
        if (refused())
            return true;
        for (int waited = 0; waited < d.setup.searchDelayMs && !c->closed && !m_stopping; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Only the upper end is tested, because a negative channel means all of them.
        if (channel >= d.setup.totalChannels()) {
            rep["code"] = RC_BAD_CHANNEL;
            reply(*c, req, rep);
            return true;
        }
        const int64_t now = int64_t(time(nullptr)) + d.clockOffset;
        Json::Value pictureFiles;
        // True means that the list was filled there and the common search is not needed.
        if (wrenPictureFiles(d, channel, type, start, end, std::min(max, 4096), now, &pictureFiles)) {
            rep["files"] = pictureFiles;
            reply(*c, req, rep);
            return true;
        }
        const double bps = bytesPerSecondOf(d, channel < 0 ? 0 : channel);
        const bool pictures = isPictureType(type);
        // A picture search is a search for the recordings of the matching type; each hit is turned
        // into its picture below. At most 4096 entries are given, whatever the client asks for.
        const auto files = listRecordings(d.setup, channel, pictures ? type - kPictureTypeBase : type, start, end,
                                          std::min(max, 4096), now, bps);
        Json::Value arr(Json::arrayValue);
        for (const auto& f : files) {
            Json::Value e;
            e["name"] = f.name;
            e["channel"] = f.channel;
            e["type"] = f.type;
            e["start"] = Json::Int64(f.start);
            e["end"] = Json::Int64(f.end);
            e["size"] = f.sizeKiB;
            if (pictures) {
                // One picture taken as the recording began.
                std::string name = f.name;
                // Takes off the five characters of ".h264". Both times and the type letter stay in
                // the name, so play.open can still read it with parseRecordingName().
                name.replace(name.size() - 5, 5, ".jpg");
                e["name"] = name;
                e["type"] = f.type + kPictureTypeBase;
                e["end"] = Json::Int64(f.start + 1);
                e["size"] = int((sizeof kPictureJpeg + 1023) / 1024);
            }
            arr.append(e);
        }
        rep["files"] = arr;
        reply(*c, req, rep);
        return true;
    }
    if (op == "play.open") {
        auto s = std::make_shared<LiveStream>();
        const bool download = f.flagOr("download", false);
        // The presence of "file" chooses the way of opening, not its content: an empty name is
        // still an opening by file and ends in RC_NOT_FOUND.
        const bool byFile = f.has("file");
        const std::string file = f.textOr("file", 1024, "");
        const int channel = f.integerOr("channel", INT32_MIN, INT32_MAX, -1);
        const int64_t start = f.integer64Or("start", -kMaxTime, kMaxTime, 0);
        const int64_t end = f.integer64Or("end", -kMaxTime, kMaxTime, 0);
        const bool paused = f.flagOr("paused", false);
        if (refused())
            return true;
        s->kind = download ? KIND_DOWNLOAD : KIND_PLAYBACK;
        s->paused = paused;  // until a "resume"
        // Marks a stream that was opened paused, so that its first "resume" can restart the
        // schedule of position events.
        s->waitingStart = paused;
        if (byFile) {
            {
                std::lock_guard<std::mutex> lock(d.mu);
                // Noted before the name is checked, so a file that is not found is noted too.
                d.lastPlayFile = file;
            }
            RecFile f;
            if (!parseRecordingName(file, &f) || f.channel >= d.setup.totalChannels()) {
                rep["code"] = RC_NOT_FOUND;
                reply(*c, req, rep);
                return true;
            }
            s->channel = f.channel;
            s->fileStart = f.start;
            s->fileEnd = f.end;
            if (download) {
                // The record is shared between the stream, which counts into it, and the device,
                // which keeps it for its status. A record dropped from the device's list lives on
                // as long as its stream holds it.
                s->record = std::make_shared<Device::DownloadRecord>();
                s->record->file = file;
                std::lock_guard<std::mutex> lock(d.mu);
                d.downloads.push_back(s->record);
                if (d.downloads.size() > kDownloadsKept)
                    d.downloads.erase(d.downloads.begin());
            }
            if (isPictureName(file)) {
                // A picture is downloaded, never played.
                if (!download) {
                    rep["code"] = RC_BAD_ARGUMENT;
                    reply(*c, req, rep);
                    return true;
                }
                // Makes serveDownload() send the one JPEG in place of video frames.
                s->picture = true;
            }
        } else {
            s->channel = channel;
            s->fileStart = start;
            s->fileEnd = end;
            s->byTime = true;
            if (s->channel < 0 || s->channel >= d.setup.totalChannels()) {
                rep["code"] = RC_BAD_CHANNEL;
                reply(*c, req, rep);
                return true;
            }
            // Only recorded time can be played.
            const int64_t now = int64_t(time(nullptr)) + d.clockOffset;
            // One hit is enough to know that the range holds recorded time, hence a maximum of 1;
            // the rate of 1 only affects the size, which is not used.
            const auto files = listRecordings(d.setup, s->channel, 0, s->fileStart, s->fileEnd, 1, now, 1);
            if (files.empty() || s->fileEnd <= s->fileStart) {
                rep["code"] = RC_NOT_FOUND;
                reply(*c, req, rep);
                return true;
            }
        }
        const StreamSetup& setup = d.setup.streamOf(s->channel, false);
        std::string err;
        s->loop = m_loops.get(setup.width, setup.height, setup.fps, &err);
        if (!s->loop) {
            rep["code"] = RC_FAILED;
            rep["error"] = err;
            reply(*c, req, rep);
            return true;
        }
        s->bytesPerSecond = bytesPerSecondOf(d, s->channel);
        s->conn = c;
        s->dev = &d;
        s->nextVideo = s->nextAudio = Clock::now();
        // Downloads report sooner, as they run faster than the recording's own time.
        s->nextPos = Clock::now() + std::chrono::milliseconds(download ? 200 : 1000);
        // Held until the stream is in the map. The reply is sent before that, so the client is
        // told the id before the stream can be found and served.
        std::lock_guard<std::mutex> lock(m_streamMu);
        s->id = m_nextStream++;
        rep["id"] = Json::UInt(s->id);
        // In KiB for both ways of opening, although the position events of playback by time count
        // in seconds.
        rep["total"] = int(std::ceil(double(s->fileEnd - s->fileStart) * s->bytesPerSecond / 1024.0));
        reply(*c, req, rep);
        m_streams[s->id] = s;
        ++m_streamGen;
        m_streamCv.notify_all();
        return true;
    }
    if (op == "play.ctl" || op == "play.close" || op == "talk.stop") {
        const uint32_t id = uint32_t(f.integer64Or("id", 0, UINT32_MAX, 0));
        const std::string cmd = f.textOr("cmd", 64, "");
        const int value = f.integerOr("value", INT32_MIN, INT32_MAX, 0);
        if (refused())
            return true;
        std::lock_guard<std::mutex> lock(m_streamMu);
        auto it = m_streams.find(id);
        // The id must belong to this connection and to the right sort of stream: talk.stop takes
        // talk streams only, the play ops take none of them, and live streams are refused. All
        // these cases give the same answer as an unknown id.
        if (it == m_streams.end() || it->second->conn.lock() != c
            || (op == "talk.stop") != (it->second->kind == KIND_TALK)
            || it->second->kind == KIND_LIVE) {
            rep["code"] = RC_NOT_FOUND;
        } else if (op != "play.ctl") {
            m_streams.erase(it);
        } else {
            LiveStream& s = *it->second;
            if (cmd == "pause") {
                s.paused = true;
            } else if (cmd == "resume") {
                s.paused = false;
                // Without this the pause would count as a delay, and frames would rush out to
                // catch up.
                s.nextVideo = Clock::now();
                // Position events of a stream opened paused are timed from its first resume, not
                // from its opening.
                if (s.waitingStart) {
                    s.waitingStart = false;
                    s.nextPos = Clock::now() + std::chrono::milliseconds(s.kind == KIND_DOWNLOAD ? 200 : 1000);
                }
            } else if (cmd == "faster" || cmd == "slower") {
                // Each level doubles or halves: "faster" with 2 gives 4 times the speed, "slower"
                // with 2 a quarter. Level 0 is normal speed for both, and values above 4 count as
                // 4.
                const int level = std::max(0, std::min(value, 4));
                s.speed = cmd == "faster" ? double(1 << level) : 1.0 / double(1 << level);
            } else if (cmd == "seek") {
                // By-time playback seeks to a time_t, file playback to a KiB offset.
                double sec = s.byTime ? double(value - s.fileStart) : double(value) * 1024.0 / s.bytesPerSecond;
                // Keeps the media time inside the recording. For a file at 64000 bytes per second,
                // an offset of 1000 KiB is second 16. A target out of range leaves the stream
                // where it was.
                if (sec < 0 || sec >= double(s.fileEnd - s.fileStart)) {
                    rep["code"] = RC_BAD_ARGUMENT;
                } else {
                    s.mediaSec = sec;
                    // The next frame sent then starts at a key frame, without which a decoder
                    // could not begin at the new place.
                    s.needKey = true;
                }
            } else {
                rep["code"] = RC_BAD_ARGUMENT;
            }
            // Commands that succeeded report the speed now in force, also after a pause or a seek.
            if (!rep.isMember("code"))
                rep["speed"] = s.speed;
        }
        reply(*c, req, rep);
        return true;
    }
    if (op == "talk.start") {
        auto s = std::make_shared<LiveStream>();
        // A talk stream has neither a file nor a loop; sendTalk() supplies its sound.
        s->kind = KIND_TALK;
        s->conn = c;
        s->dev = &d;
        s->nextVideo = s->nextAudio = Clock::now();
        std::lock_guard<std::mutex> lock(m_streamMu);
        s->id = m_nextStream++;
        rep["id"] = Json::UInt(s->id);
        reply(*c, req, rep);
        m_streams[s->id] = s;
        ++m_streamGen;
        m_streamCv.notify_all();
        return true;
    }
    if (op == "ptz") {
        const int channel = f.integerOr("channel", INT32_MIN, INT32_MAX, -1);
        const int cmd = f.integerOr("cmd", INT32_MIN, INT32_MAX, -1);
        const int v1 = f.integerOr("v1", INT32_MIN, INT32_MAX, 0);
        const int v2 = f.integerOr("v2", INT32_MIN, INT32_MAX, 0);
        const int v3 = f.integerOr("v3", INT32_MIN, INT32_MAX, 0);
        const bool stop = f.flagOr("stop", false);
        if (refused())
            return true;
        // A bad channel is reported ahead of a bad command when both are wrong.
        if (channel < 0 || channel >= d.setup.totalChannels() || cmd < 0 || cmd > 63) {
            rep["code"] = channel < 0 || channel >= d.setup.totalChannels() ? RC_BAD_CHANNEL : RC_BAD_ARGUMENT;
            reply(*c, req, rep);
            return true;
        }
        {
            // One lock covers the journal, the presets and the tours, so the entry and its effect
            // appear together.
            std::lock_guard<std::mutex> lock(d.mu);
            Json::Value e;
            e["channel"] = channel;
            e["cmd"] = cmd;
            e["v1"] = v1;
            e["v2"] = v2;
            e["v3"] = v3;
            e["stop"] = stop;
            // Journalled before the command is carried out, so a call of a preset that does not
            // exist is listed as well.
            d.ptzJournal.append(e);
            if (d.ptzJournal.size() > 1000)
                d.ptzJournal.removeIndex(0, nullptr);
            // Presets (17 set, 18 clear, 19 go to: value 1), tours (26 add, 27 delete, 30 clear:
            // route value 1, preset value 2).
            if (cmd == 17)
                ++d.presets[v1];
            else if (cmd == 18)
                d.presets.erase(v1);
            else if (cmd == 19 && !d.presets.count(v1))
                rep["code"] = RC_NOT_FOUND;
            else if (cmd == 26)
                d.tours[v1].push_back(v2);
            else if (cmd == 27) {
                // Only the first entry with this preset is taken out, so a tour that holds 5, 7, 5
                // becomes 7, 5 when 5 is deleted.
                auto& t = d.tours[v1];
                auto f = std::find(t.begin(), t.end(), v2);
                if (f != t.end())
                    t.erase(f);
            } else if (cmd == 30)
                d.tours.erase(v1);
        }
        reply(*c, req, rep);
        return true;
    }
    if (op == "channel.names") {
        Json::Value names(Json::arrayValue);
        // These names come from the setup, not from the state that a kind keeps for itself.
        for (int ch = 0; ch < d.setup.totalChannels(); ++ch)
            names.append(size_t(ch) < d.setup.channelNames.size() ? d.setup.channelNames[size_t(ch)]
                                                                  : "Channel " + std::to_string(ch + 1));
        rep["names"] = names;
        reply(*c, req, rep);
        return true;
    }
    if (op == "device.control") {
        const int cmd = f.integerOr("cmd", INT32_MIN, INT32_MAX, 0);
        if (refused())
            return true;
        std::lock_guard<std::mutex> lock(d.mu);
        Json::Value e;
        // Shares the journal with PTZ; the member "control" in place of "cmd" tells the two sorts
        // of entry apart.
        e["control"] = cmd;
        d.ptzJournal.append(e);
        reply(*c, req, rep);
        return true;
    }
    if (op == "time.get") {
        rep["time"] = Json::Int64(int64_t(time(nullptr)) + d.clockOffset);
        reply(*c, req, rep);
        return true;
    }
    if (op == "time.set") {
        std::tm tm{};
        // The limits of the reads are wide on purpose of the check below: what is an integer but
        // no valid date gets its answer there. A missing member reads as 0, so a missing year,
        // month or day is refused.
        tm.tm_year = f.integerOr("year", 0, 10000, 0) - 1900;
        tm.tm_mon = f.integerOr("month", 0, 100, 0) - 1;
        tm.tm_mday = f.integerOr("day", 0, 100, 0);
        tm.tm_hour = f.integerOr("hour", 0, 100, 0);
        tm.tm_min = f.integerOr("minute", 0, 100, 0);
        tm.tm_sec = f.integerOr("second", 0, 100, 0);
        if (refused())
            return true;
        tm.tm_isdst = -1;
        // The fields are already in the form of std::tm: years 71 to 200 are 1971 to 2100, and
        // months run from 0 to 11.
        if (tm.tm_year < 71 || tm.tm_year > 200 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1
            || tm.tm_mday > 31 || tm.tm_hour < 0 || tm.tm_hour > 23 || tm.tm_min < 0 || tm.tm_min > 59
            || tm.tm_sec < 0 || tm.tm_sec > 60) {
            rep["code"] = RC_BAD_ARGUMENT;
        } else {
            // The host's clock is not touched. The device keeps the difference: set one hour ahead
            // it stores 3600, and its clock runs on from there. Searches and play.open add the
            // same offset to find what has been recorded.
            d.clockOffset = int64_t(mktime(&tm)) - int64_t(time(nullptr));
        }
        reply(*c, req, rep);
        return true;
    }
    return false;
}

// Sends at most one frame per call, when it is due. The stream's times, index and counters move on
// only after the frame has been queued.
void Server::servePlayback(LiveStream& s, Conn& c, Clock::time_point now)
{
    // Stands before the test for a pause, so a paused stream that gets here still reports its
    // position.
    if (now >= s.nextPos) {
        sendPlayEvent(c, "play.pos", s);
        s.nextPos = now + std::chrono::seconds(1);
    }
    if (s.paused || s.nextVideo > now)
        return;
    const EncodedLoop& loop = *s.loop;
    const int fps = loop.fps;
    bool forceKey = false;
    // Reads and clears the request in one step, so a seek that arrives meanwhile is not lost. The
    // index then moves to a key frame of the loop.
    if (s.needKey.exchange(false)) {
        s.index = loop.nextKey(s.index);
        forceKey = true;
    }
    const int i = s.index;
    const auto& payload = loop.frames[size_t(i)];
    const bool key = loop.key[size_t(i)] || forceKey;
    const size_t fh = key ? streamframe::KEY_HEADER_SIZE : streamframe::VIDEO_HEADER_SIZE;
    OutItem item;
    // The headers are built per frame, while the body only shares the loop's payload, so many
    // streams can send one frame without copying it. The length in the first header counts
    // everything that follows it.
    item.head.resize(kHeaderSize + kMediaHeaderSize + fh);
    writeHeader(item.head.data(), MSG_MEDIA, uint32_t(kMediaHeaderSize + fh + payload->size()));
    writeMediaHeader(item.head.data() + kHeaderSize, s.id,
                     s.kind == KIND_DOWNLOAD ? DATA_FILE : DATA_VIDEO, key ? 1u : 0u);
    uint8_t* h = item.head.data() + kHeaderSize + kMediaHeaderSize;
    if (key) {
        // Key frames carry the time within the recording, in local time: the file's start plus the
        // media time, not the present moment.
        const time_t t = time_t(s.fileStart + int64_t(s.mediaSec));
        std::tm tm{};
        localtime_r(&t, &tm);
        streamframe::writeKeyHeader(h, loop.width, loop.height, fps,
                                    streamframe::packTime({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                                           tm.tm_hour, tm.tm_min, tm.tm_sec}),
                                    uint32_t(payload->size()));
    } else {
        streamframe::writeVideoHeader(h, uint32_t(payload->size()));
    }
    const size_t bytes = fh + payload->size();
    item.body = payload;
    if (!enqueue(c, std::move(item), true)) {
        // The frame was not taken. Nothing has moved on, so a later call tries again, from a key
        // frame.
        s.needKey = true;
        return;
    }
    ++m_framesSent;
    // Counts the frame header and payload but not the message headers, like bytesPerSecondOf().
    s.bytesSent += bytes;
    if (s.record) {
        ++s.record->frames;
        s.record->bytes += bytes;
    }
    // The pictures repeat when the loop is over, while the media time below keeps growing.
    s.index = (i + 1) % int(loop.frames.size());
    // The media time moves by one frame whatever the speed; only the wait shrinks or grows. At 25
    // frames per second the next frame is due after 40 ms, and after 10 ms at speed 4.
    s.mediaSec += 1.0 / fps;
    s.nextVideo += std::chrono::microseconds(int64_t(1e6 / (fps * s.speed)));
    // A stream more than a second late starts afresh from now and does not send the missed frames
    // in a burst.
    if (s.nextVideo < now - std::chrono::seconds(1))
        s.nextVideo = now;
}

void Server::servePicture(LiveStream& s, Conn& c)
{
    // The media time doubles as the mark that the picture has gone out: it is 0 until then.
    if (s.mediaSec > 0)
        return;
    auto body = std::make_shared<const std::vector<uint8_t>>(std::begin(kPictureJpeg), std::end(kPictureJpeg));
    OutItem item;
    item.head.resize(kHeaderSize + kMediaHeaderSize);
    writeHeader(item.head.data(), MSG_MEDIA, uint32_t(kMediaHeaderSize + body->size()));
    writeMediaHeader(item.head.data() + kHeaderSize, s.id, DATA_FILE, 0u);
    item.body = body;
    // The mark stays unset when the queue does not take the picture, so the next pass tries again.
    if (!enqueue(c, std::move(item), true))
        return;
    s.bytesSent += sizeof kPictureJpeg;
    if (s.record) {
        ++s.record->frames;
        s.record->bytes += sizeof kPictureJpeg;
    }
    // Puts the stream at its end, as for a video download that has run through the whole
    // recording. The length is above zero because parseRecordingName() refuses other names.
    s.mediaSec = double(s.fileEnd - s.fileStart);
}

void Server::serveDownload(LiveStream& s, Conn& c, Clock::time_point now)
{
    if (s.picture) {
        servePicture(s, c);
        return;
    }
    // As fast as the client takes it, a bounded amount per pass.
    for (int n = 0; n < 64 && c.qbytes < 1024 * 1024; ++n) {
        // The end is reached by media time, not by bytes. An hour at 25 frames per second is about
        // 90000 frames, so it takes some 1400 passes of 64.
        if (s.mediaSec >= double(s.fileEnd - s.fileStart))
            break;
        // Makes the next frame due at once, which switches off the pacing that servePlayback()
        // applies to playback.
        s.nextVideo = now;
        servePlayback(s, c, now);
    }
}

void Server::sendTalk(LiveStream& s, Conn& c)
{
    if (s.dev && s.dev->talkEcho)
        return;   // the device sends back what it hears instead
    // Built at the first call and then shared by all talk streams; it is const, so sharing it
    // needs no copy.
    static const auto block = std::make_shared<const std::vector<uint8_t>>(alawToneBlock());
    OutItem item;
    item.head.resize(kHeaderSize + kMediaHeaderSize + streamframe::AUDIO_HEADER_SIZE);
    writeHeader(item.head.data(), MSG_MEDIA,
                uint32_t(kMediaHeaderSize + streamframe::AUDIO_HEADER_SIZE + block->size()));
    writeMediaHeader(item.head.data() + kHeaderSize, s.id, DATA_TALK, 0);
    streamframe::writeAudioHeader(item.head.data() + kHeaderSize + kMediaHeaderSize,
                                  streamframe::AUDIO_CODEC_G711A, 2, uint16_t(block->size()));
    item.body = block;
    // The result is not used: a block that the queue does not take is left out and not sent again.
    enqueue(c, std::move(item), true);
}

void Server::handleDirectory(const std::shared_ptr<Conn>& c, const Json::Value& req)
{
    simlink::Reader in;
    simlink::Fields f = in.fields(req, "request");
    const std::string op = f.op();
    Json::Value rep;
    // Answered with an event and not with a reply, before the other members are read.
    if (op == "keepalive") {
        Json::Value ka;
        ka["op"] = "keepalive";
        sendEvent(*c, ka);
        return;
    }
    const std::string id = f.textOr("id", 256, "");
    const std::string user = f.textOr("user", 256, "");
    const std::string password = f.textOr("password", 256, "");
    const int delPort = f.integerOr("port", INT32_MIN, INT32_MAX, 0);
    if (!in.ok()) {
        replyBadRequest(*c, req, in);
        return;
    }
    Device* dev = nullptr;
    // An id may be the cloud id or the DDNS name. If several devices match, the last one is used.
    if (!id.empty())
        for (auto& d : m_devices)
            if (d->setup.cloudId == id || d->setup.ddnsName == id)
                dev = d.get();
    if (!id.empty()) {
        std::lock_guard<std::mutex> lock(m_directoryMu);
        // Counted before the op is looked at, so queries for unknown ids and with unknown ops are
        // counted too.
        ++m_directoryQueries[id][op];
    }
    if (op == "cloud.status") {
        // 1 online; -2 known but offline; -10000 unknown id.
        rep["status"] = !dev ? -10000 : dev->vanished ? -2 : 1;
    } else if (op == "cloud.resolve" || op == "ddns.resolve") {
        // A vanished device looks the same as an unknown one here; only cloud.status tells them
        // apart.
        if (!dev || dev->vanished) {
            rep["code"] = RC_NOT_FOUND;
        } else {
            rep["address"] = dev->setup.address;
            rep["port"] = dev->port;
        }
    } else if (op == "portmap.hello") {
        // If the scenario sets neither user nor password, anyone may register. If it sets either,
        // both must match, the one left empty included.
        if ((!m_scenario.directoryUser.empty() || !m_scenario.directoryPassword.empty())
            && (user != m_scenario.directoryUser || password != m_scenario.directoryPassword)) {
            rep["code"] = RC_BAD_CREDENTIALS;
        } else {
            // portmap.add and portmap.del depend on this mark, so a hello must come first on the
            // same connection.
            c->mapper = true;
        }
    } else if (op == "portmap.add" || op == "portmap.del") {
        if (!c->mapper) {
            rep["code"] = RC_NOT_LOGGED_IN;
        } else if (op == "portmap.add") {
            size_t mappings = 0;
            if (dev) {
                std::lock_guard<std::mutex> lock(dev->mu);
                mappings = dev->mappedFds.size();
            }
            if (!dev || dev->vanished) {
                rep["code"] = RC_NOT_FOUND;
            } else if (mappings >= 64) {
                rep["code"] = RC_FAILED;  // a bound on the listening sockets one peer can make
            } else {
                uint16_t port = 0;
                std::string err;
                // Port 0 lets the system choose a free port, which comes back in `port` and goes
                // to the client.
                const int fd = listenTcp("127.0.0.1", 0, &port, &err);
                if (fd < 0) {
                    rep["code"] = RC_FAILED;
                } else {
                    {
                        // The two lists run side by side: the same index is one mapping, so they
                        // must be extended and cut together.
                        std::lock_guard<std::mutex> lock(dev->mu);
                        dev->mappedFds.push_back(fd);
                        dev->mappedPorts.push_back(port);
                    }
                    addListener(fd, dev);
                    rep["port"] = port;
                }
            }
        } else {
            // The mapping is found by its port alone; the id of the request plays no part.
            int fd = -1;
            for (auto& d : m_devices) {
                std::lock_guard<std::mutex> lock(d->mu);
                for (size_t i = 0; i < d->mappedPorts.size(); ++i)
                    if (d->mappedPorts[i] == delPort) {
                        fd = d->mappedFds[i];
                        d->mappedFds.erase(d->mappedFds.begin() + long(i));
                        d->mappedPorts.erase(d->mappedPorts.begin() + long(i));
                        break;
                    }
            }
            if (fd < 0) {
                rep["code"] = RC_NOT_FOUND;
            } else {
                {
                    // The descriptor leaves both maps before it is closed, all under one lock. The
                    // system may give its number to the next socket, which must not meet the old
                    // entries.
                    std::lock_guard<std::mutex> lock(m_listenMu);
                    m_listeners.erase(fd);
                    m_listenRoles.erase(fd);
                    closeSocket(fd);
                }
                uint64_t one = 1;
                (void)!::write(m_wakeFd, &one, sizeof one);
            }
        }
    } else {
        rep["code"] = RC_UNKNOWN_OP;
    }
    reply(*c, req, rep);
}

// One answer is one datagram. `to` points to a socket address of `toLength` bytes, and a failed
// send goes unnoticed.
void Server::sendLanAnswer(const Json::Value& answer, const void* to, unsigned toLength)
{
    const std::vector<uint8_t> out = encodeJson(answer);
    ::sendto(m_lanFd, out.data(), out.size(), 0, static_cast<const sockaddr*>(to), socklen_t(toLength));
}

// Sends `count` made-up neighbours that are copies of the device's answer with their own name,
// address and MAC. `vary` runs last, so a kind can overrule any of these.
void Server::sendExtraLanAnswers(const Device& d, const Json::Value& answer, const void* to, unsigned toLength,
                                 int count, int addressBase, const char* macPrefix,
                                 const std::function<void(Json::Value&, int)>& vary)
{
    char text[64];
    for (int i = 0; i < count && !m_stopping; ++i) {
        Json::Value a = answer;
        std::snprintf(text, sizeof text, "%s-extra-%03d", d.setup.id.c_str(), i + 1);
        a["hostName"] = text;
        std::snprintf(text, sizeof text, "127.0.%d.%d", addressBase + i / 250, 1 + i % 250);
        a["address"] = text;
        // The index fills the last two bytes, so a prefix has to bring the first four: entry 258
        // ends in 01:02.
        std::snprintf(text, sizeof text, "%s:%02x:%02x", macPrefix, (i >> 8) & 0xFF, i & 0xFF);
        a["mac"] = text;
        if (vary)
            vary(a, i);
        sendLanAnswer(a, to, toLength);
    }
}

void Server::lanLoop()
{
    std::vector<uint8_t> buf(2048);
    while (!m_stopping) {
        // The wait is bounded to 200 ms so that a stopping server is noticed without traffic.
        pollfd p{m_lanFd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t flen = sizeof from;
        const ssize_t n = ::recvfrom(m_lanFd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &flen);
        if (n <= 0)
            continue;
        // A fresh reader for each datagram: a message must be complete in one, and a broken one
        // leaves nothing behind for the next.
        MessageReader reader(4096);
        reader.append(buf.data(), size_t(n));
        Message msg;
        Json::Value req;
        if (reader.next(msg) != MessageReader::Got || msg.type != MSG_JSON
            || !parseJson(msg.body, msg.length, req, nullptr))
            continue;
        auto send = [&](const std::vector<uint8_t>& out) {
            // Empty bytes stand for a device that stays silent.
            if (!out.empty())
                ::sendto(m_lanFd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), flen);
        };
        simlink::Reader in;
        simlink::Fields f = in.fields(req, "datagram");
        const std::string op = f.op();
        if (op == "lan.config") {
            // Network settings for the device of a MAC, without login. The
            // device keeps serving where it is and reports the new settings
            // in its search answers; an unknown MAC gets no answer. Only
            // settings of the right types are taken: texts for the names and
            // addresses, integers for the ports.
            const std::string mac = f.textOr("mac", 64, "");
            if (!in.ok() || mac.empty())
                continue;
            for (auto& d : m_devices) {
                // Only devices of this kind take settings this way; for the others there is no
                // answer.
                if (d->vanished || d->setup.kind != "ravn" || d->setup.mac != mac)
                    continue;
                Json::Value a;
                a["op"] = "lan.configured";
                a["mac"] = mac;
                LanSettings set;
                set.set = true;
                // From here on members are required, and all are read before the one check below,
                // so a single answer covers them.
                const int command = f.integer("command", INT32_MIN, INT32_MAX);
                set.hostName = f.text("hostName", 63);
                set.address = f.text("address", 15);
                set.submask = f.text("submask", 15);
                set.gateway = f.text("gateway", 15);
                set.port = f.integer("port", 1, 65535);
                set.httpPort = f.integer("httpPort", 0, 65535);
                uint32_t ip = 0, mask = 0, gateway = 0;
                if (in.ok() && (command != 20 || !parseIpv4(set.address, &ip) || ip == 0
                                || !parseIpv4(set.submask, &mask) || !parseIpv4(set.gateway, &gateway)))
                    in.fail("lan.config: not command 20 or not IPv4 addresses");
                if (!in.ok()) {
                    a["code"] = RC_BAD_ARGUMENT;
                    a["error"] = in.error();
                } else {
                    std::lock_guard<std::mutex> l(d->mu);
                    // Replaced as a whole under the lock, so a search sees either the old settings
                    // or the new ones.
                    d->lanSettings = set;
                    a["code"] = 0;
                }
                send(encodeJson(a));
                break;
            }
            continue;
        }
        if (op != "lan.search")
            continue;  // not a search: no answer
        const std::string kind = f.textOr("kind", 64, "");
        if (!in.ok())
            continue;
        for (auto& d : m_devices) {
            if (!kind.empty() && d->setup.kind != kind)
                continue;
            if (d->vanished)
                continue;
            Json::Value a;
            a["op"] = "lan.answer";
            a["hostName"] = d->setup.name;
            a["address"] = d->setup.address;
            a["port"] = d->port;
            a["httpPort"] = 80;
            a["mac"] = d->setup.mac;
            a["submask"] = "255.255.255.0";
            a["gateway"] = "127.0.0.1";
            a["deviceType"] = d->setup.typeNumber();   // the type its login gives
            a["kind"] = d->setup.kind;
            a["serial"] = d->setup.cloudId;
            {
                std::lock_guard<std::mutex> l(d->mu);
                const LanSettings& set = d->lanSettings;
                // Settings taken by lan.config win over the setup in the answer. The device itself
                // still listens on its old port.
                if (set.set) {
                    a["hostName"] = set.hostName;
                    a["address"] = set.address;
                    a["submask"] = set.submask;
                    a["gateway"] = set.gateway;
                    a["port"] = set.port;
                    a["httpPort"] = set.httpPort;
                }
            }
            BadAnswerRule rule;
            // A rule for bad answers takes the place of the device's whole answer: the `continue`
            // below also skips the additional answers of its kind.
            if (d->bad.any() && d->bad.take("lan.search", &rule)) {
                if (rule.how == "patch") {
                    applyPatch(a, rule.patch);
                    send(encodeJson(a));
                } else {
                    send(spoiledBytes(rule.how, encodeJson(a)));  // nothing for silent
                }
                continue;
            }
            // These kinds send their answers themselves, so the plain one at the end is left to
            // the rest.
            if (d->setup.kind == "peregrine") {
                sendPeregrineLanAnswers(*d, a, &from, flen);
                continue;
            }
            if (d->setup.kind == "heron") {
                sendHeronLanAnswers(*d, a, &from, flen);
                continue;
            }
            if (d->setup.kind == "skylark") {
                sendSkylarkLanAnswers(*d, a, &from, flen);
                continue;
            }
            if (d->setup.kind == "wren") {
                sendWrenLanAnswers(*d, a, &from, flen);
                continue;
            }
            send(encodeJson(a));
        }
    }
}

} // namespace devsim
