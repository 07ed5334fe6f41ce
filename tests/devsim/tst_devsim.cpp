// The device simulator through simlink: sessions, live streams, injected
// alarms and connection faults, many streams, and bad input from either side.

#include <QtTest>

#include "tests/devsim/DevsimProcess.h"
#include "standins/devsim/Scenario.h"
#include "standins/simlink/SimLink.h"
#include "standins/simlink/SimProtocol.h"
#include "standins/simlink/SimSocket.h"
#include "standins/player/StreamFrameHeader.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>
#include <vector>

using namespace simlink;

namespace {

// The devices shared by most tests. "cam" has a large main stream on channel 1 through its second
// perChannel entry, while the empty first entry leaves channel 0 with the common sizes. "nvr" has
// enough IP channels for the 64-stream test, "mute" leaves logins unanswered, and "picky" refuses
// the main stream of channel 0. Tests compare against these numbers, so a change here must be
// carried into their data rows.
const char* kScenario = R"({
  "keepAliveTimeoutMs": 800,
  "devices": [
    {"id": "cam", "name": "Cam", "user": "admin", "password": "secret", "deviceType": "ipc",
     "cloudId": "RV-CAM-1", "ddnsName": "gate.example",
     "channels": 2, "alarmInputs": 2,
     "streams": {"main": {"width": 704, "height": 576, "fps": 25},
                 "sub": {"width": 352, "height": 288, "fps": 10}},
     "perChannel": [{}, {"main": {"width": 2592, "height": 1944, "fps": 5}}]},
    {"id": "nvr", "name": "Recorder", "user": "admin", "password": "admin", "deviceType": "nvr",
     "channels": 0, "ipChannels": 64,
     "streams": {"main": {"width": 704, "height": 576, "fps": 25},
                 "sub": {"width": 352, "height": 288, "fps": 25}}},
    {"id": "mute", "user": "admin", "password": "admin", "loginNoAnswer": true},
    {"id": "picky", "user": "admin", "password": "admin", "channels": 2,
     "streams": {"sub": {"width": 176, "height": 144, "fps": 5}},
     "perChannel": [{"main": {"refuse": -11202}}]}
  ]
})";

// One media message as received. The bytes hold the frame header and the payload, unless the
// client was told to keep just the start.
struct Frame {
    uint32_t stream;
    uint32_t dataType;
    std::vector<uint8_t> bytes;
};

// A client session that records what arrives.
struct Client {
    // Declared first and so destroyed last, after the mutex and the lists that its callbacks use.
    // That is why the destructor has to close it by hand.
    Link link;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Frame> frames;
    std::vector<Json::Value> events;
    std::vector<size_t> replyMarks;  // frame count when each reply arrived
    // A count and not a flag, so that tests can check that the end is reported exactly once. Being
    // atomic, it can be read without the mutex.
    std::atomic<int> closedCount{0};
    std::string closeReason;
    // Set to false before open() when many streams would fill the memory; each frame then keeps at
    // most 16 bytes, so its size no longer tells the message length.
    bool keepBytes = true;
    std::map<uint32_t, int> perStream;

    ~Client() { link.close(); }  // the reader thread ends before the members go

    // The callbacks write to the lists under mu, and those that tests wait for wake cv. The
    // default keep-alive of 200 ms lies well below the 800 ms keepAliveTimeoutMs of the shared
    // scenario.
    bool open(quint16 port, int keepAliveMs = 200, int deadMs = 0)
    {
        Link::Callbacks cb;
        cb.onMedia = [this](const MediaView& m) {
            std::lock_guard<std::mutex> l(mu);
            // Counts media of every data type, unlike videoCount(), and stays correct when the
            // bytes are cut short.
            ++perStream[m.stream];
            frames.push_back(Frame{m.stream, m.dataType,
                                   keepBytes ? std::vector<uint8_t>(m.data, m.data + m.length)
                                             : std::vector<uint8_t>(m.data, m.data + std::min<size_t>(m.length, 16))});
            cv.notify_all();
        };
        cb.onEvent = [this](const Json::Value& v) {
            std::lock_guard<std::mutex> l(mu);
            events.push_back(v);
            cv.notify_all();
        };
        // Notes how many frames had come before the reply, which lets a test tell frames sent
        // before an answer from those sent after it. Nothing waits on this list, so cv is not
        // notified.
        cb.onReply = [this](const Json::Value&) {
            std::lock_guard<std::mutex> l(mu);
            replyMarks.push_back(frames.size());
        };
        cb.onClosed = [this](const std::string& why) {
            std::lock_guard<std::mutex> l(mu);
            // The reason is stored under the same lock as the count, so a waiter that has seen the
            // count rise through waitFor() can read the reason.
            closeReason = why;
            ++closedCount;
            cv.notify_all();
        };
        return link.open("127.0.0.1", port, 2000, cb, keepAliveMs, deadMs);
    }
    int login(const char* user, const char* password, Json::Value* rep = nullptr, int timeoutMs = 5000)
    {
        Json::Value req;
        req["op"] = "login";
        req["user"] = user;
        req["password"] = password;
        return link.request(req, rep, timeoutMs);
    }
    // Returns the answer's code. The stream id becomes 0 when the reply carries none, as JsonCpp
    // converts a missing value to 0.
    int openLive(int channel, bool sub, uint32_t* stream, Json::Value* rep = nullptr)
    {
        Json::Value req, r;
        req["op"] = "live.open";
        req["channel"] = channel;
        req["sub"] = sub;
        const int code = link.request(req, &r, 60000);
        if (stream)
            *stream = r["stream"].asUInt();
        if (rep)
            *rep = r;
        return code;
    }
    // The predicate runs with mu held. It must use videoCount() and not videoCountNow(), which
    // would lock the same non-recursive mutex again. The result is the predicate's last value, so
    // false means that the time ran out.
    template <class Pred> bool waitFor(Pred p, int ms)
    {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::milliseconds(ms), p);
    }
    // For callers that do not hold mu; it takes the lock and leaves the counting to videoCount().
    size_t videoCountNow(uint32_t stream)
    {
        std::lock_guard<std::mutex> l(mu);
        return videoCount(stream);
    }
    size_t videoCount(uint32_t stream)  // with mu held
    {
        size_t n = 0;
        for (auto& f : frames)
            if (f.stream == stream && f.dataType == DATA_VIDEO)
                ++n;
        return n;
    }
};

// Sends one request over a connection of its own and returns the whole reply, so orders to the
// simulator do not mix with the session under test. The value is null when the connection cannot
// be made.
Json::Value control(quint16 port, Json::Value req)
{
    Link l;
    Json::Value rep;
    if (!l.open("127.0.0.1", port, 2000, {}))
        return rep;
    l.request(req, &rep, 5000);
    l.close();
    return rep;
}

// Builds a request; the device field is left out when no device is given, and callers add further
// fields to the result.
Json::Value op(const char* name, const char* device = nullptr)
{
    Json::Value v;
    v["op"] = name;
    if (device)
        v["device"] = device;
    return v;
}

// Decodes the H.264 payloads of a stream; returns the size of the first picture.
bool decodeSize(const std::vector<Frame>& frames, uint32_t stream, int* w, int* h)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        return false;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* pic = av_frame_alloc();
    bool got = false;
    for (const Frame& f : frames) {
        // Once a picture has been decoded, the remaining frames are passed over.
        if (f.stream != stream || f.dataType != DATA_VIDEO || got)
            continue;
        streamframe::HeaderInfo hi;
        // The header and payload lengths must add up to the message exactly, so a frame cut to 16
        // bytes by keepBytes is skipped instead of being fed to the decoder.
        if (!streamframe::parseHeader(f.bytes.data(), f.bytes.size(), hi)
            || hi.headerSize + hi.payloadLength != f.bytes.size())
            continue;
        std::vector<uint8_t> data(f.bytes.begin() + long(hi.headerSize), f.bytes.end());
        // libavcodec may read past the end of its input, so zeroed padding follows the payload.
        // The packet size below leaves the padding out.
        data.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        pkt->data = data.data();
        pkt->size = int(hi.payloadLength);
        // The decoder may take a packet without giving a picture yet; the loop then goes on with
        // the next frame of the stream.
        if (avcodec_send_packet(ctx, pkt) == 0 && avcodec_receive_frame(ctx, pic) == 0) {
            *w = pic->width;
            *h = pic->height;
            got = true;
        }
    }
    av_frame_free(&pic);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return got;
}

} // namespace

// One simulator serves all tests except those that start their own. Qt Test runs the private slots
// in the order they are declared and calls a test once per row of its _data slot. Because devices
// are shared, a test that stalls or hides one must undo that before it returns, or later tests
// meet a device that does not answer.
class TestDevsim : public QObject
{
    Q_OBJECT

private:
    DevsimProcess m_sim;
    quint16 cam() const { return m_sim.devicePort("cam"); }
    quint16 ctl() const { return m_sim.port("control"); }

private slots:
    // Qt Test skips the test functions when this one fails, so they can rely on the ports checked
    // here. A port of 0 means that the simulator did not print it.
    void initTestCase()
    {
        QVERIFY(m_sim.start(kScenario));
        QVERIFY(cam() != 0);
        QVERIFY(ctl() != 0);
        QVERIFY(m_sim.devicePort("nvr") != 0);
    }
    // Also checks the exit of the shared simulator: a crash or a nonzero exit code after any of
    // the tests fails here.
    void cleanupTestCase() { QVERIFY(m_sim.stop()); }

    // Runs the scenario file from the dist folder in a second simulator beside the shared one, and
    // checks the devices and services it is expected to offer.
    void shippedScenarioRuns()
    {
        QFile f(QStringLiteral(VANTOR_DIST_DIR "/bin/devsim-scenario.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        DevsimProcess sim;
        QVERIFY(sim.start(f.readAll()));
        for (const char* id : {"cam1", "cam2", "cam3", "nvr1"})
            QVERIFY2(sim.devicePort(id) != 0, id);
        QVERIFY(sim.port("directory") != 0);
        QVERIFY(sim.port("lan") != 0);
        Client c;
        QVERIFY(c.open(sim.devicePort("nvr1")));
        Json::Value rep;
        QCOMPARE(c.login("admin", "admin", &rep), 0);
        QCOMPARE(rep["device"]["ipChannels"].asInt(), 8);
        c.link.close();
        // Called by hand because the destructor drops the result, and an unclean end should fail
        // the test.
        QVERIFY(sim.stop());
    }

    // Each row breaks one rule and names a part of the message that must result. For example, 701
    // is not a multiple of 8 (87 times 8 is 696), and 70000 is above 65535, the highest port. The
    // refuse value 5 is rejected, whereas the shared scenario uses the negative code -11202.
    void scenarioErrors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expect");
        QTest::newRow("not json") << QByteArray("{devices") << "not valid JSON";
        QTest::newRow("no devices") << QByteArray("{}") << "devices";
        QTest::newRow("bad port") << QByteArray(R"({"devices":[{"port":70000}]})") << "port";
        QTest::newRow("odd size") << QByteArray(R"({"devices":[{"streams":{"main":{"width":701}}}]})") << "multiples of 8";
        QTest::newRow("duplicate") << QByteArray(R"({"devices":[{"id":"a"},{"id":"a"}]})") << "duplicate";
        QTest::newRow("refusal that is no error") << QByteArray(R"({"devices":[{"streams":{"main":{"refuse":5}}}]})") << "refuse";
        QTest::newRow("event device") << QByteArray(R"({"devices":[{"id":"a"}],"events":[{"device":"b"}]})") << "unknown device";
    }
    // Parses inside the test process, so no simulator is started. The message is matched by a
    // fragment, which leaves its wording free to change around it.
    void scenarioErrors()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expect);
        devsim::Scenario s;
        std::string err;
        QVERIFY(!s.parse(json.toStdString(), &err));
        QVERIFY2(QString::fromStdString(err).contains(expect), err.c_str());
    }

    // The row "secreT" differs from the right password just in the case of its last letter, so it
    // fails if the comparison ignores case.
    void login_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("code");
        QTest::newRow("right") << "admin" << "secret" << 0;
        QTest::newRow("wrong password") << "admin" << "secreT" << -3;
        QTest::newRow("wrong user") << "root" << "secret" << -3;
        QTest::newRow("empty") << "" << "" << -3;
    }
    void login()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, code);
        Client c;
        QVERIFY(c.open(cam()));
        Json::Value rep;
        // Both a wrong user and a wrong password must give -3, so the answer does not tell which
        // one was wrong.
        QCOMPARE(c.login(user.toUtf8().constData(), password.toUtf8().constData(), &rep), code);
        if (code == 0) {
            QCOMPARE(rep["device"]["channels"].asInt(), 2);
            QCOMPARE(rep["device"]["alarmInputs"].asInt(), 2);
            QCOMPARE(rep["device"]["deviceType"].asString(), std::string("ipc"));
            Json::Value out;
            QCOMPARE(c.link.request(op("logout"), &out, 2000), 0);
        } else {
            // Refused sessions get nothing else.
            QCOMPARE(c.openLive(0, false, nullptr), int(-2));
        }
    }

    // The device "mute" accepts the connection but does not answer the login, so the code comes
    // from the client's own 300 ms limit and not from a reply.
    void loginTimesOut()
    {
        Client c;
        QVERIFY(c.open(m_sim.devicePort("mute")));
        QCOMPARE(c.login("admin", "admin", nullptr, 300), int(LINK_TIMEOUT));
    }

    // The expected sizes and rates repeat those of "cam" in kScenario. The first two rows use the
    // common streams, the last one the perChannel entry of channel 1.
    void liveStream_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("sub");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("fps");
        QTest::newRow("D1 main") << 0 << false << 704 << 576 << 25;
        QTest::newRow("CIF sub") << 0 << true << 352 << 288 << 10;
        QTest::newRow("5MP main") << 1 << false << 2592 << 1944 << 5;
    }
    void liveStream()
    {
        QFETCH(int, channel);
        QFETCH(bool, sub);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, fps);
        Client c;
        QVERIFY(c.open(cam()));
        QCOMPARE(c.login("admin", "secret"), 0);
        uint32_t stream = 0;
        QCOMPARE(c.openLive(channel, sub, &stream), 0);
        QVERIFY(stream != 0);
        // Two seconds' worth of frames, then the rate over them.
        const size_t want = size_t(fps) * 2 + 1;
        // At 25 fps the count is 51 frames, which span 50 intervals or two seconds; at 5 fps it is
        // 11. The 10 s limit leaves room for a slow machine.
        QVERIFY(c.waitFor([&] { return c.videoCount(stream) >= want; }, 10000));
        std::vector<Frame> frames;
        {
            // Copied under the lock, because the reader thread goes on adding frames while the
            // checks and the decoding below run.
            std::lock_guard<std::mutex> l(c.mu);
            frames = c.frames;
        }
        // First frame: a key frame whose header gives the size, rate and a current time.
        streamframe::HeaderInfo hi;
        // This client opened a single stream, so the first recorded frame belongs to it.
        QVERIFY(streamframe::parseHeader(frames[0].bytes.data(), frames[0].bytes.size(), hi));
        QCOMPARE(int(hi.kind), int(streamframe::FRAME_KEY));
        QCOMPARE(hi.width, width);
        QCOMPARE(hi.height, height);
        QCOMPARE(hi.frameRate, fps);
        QCOMPARE(size_t(hi.headerSize + hi.payloadLength), frames[0].bytes.size());
        const streamframe::PackedTime pt = streamframe::unpackTime(hi.packedTime);
        const QDateTime stamp(QDate(pt.year, pt.month, pt.day), QTime(pt.hour, pt.minute, pt.second));
        // The stamp is already about two seconds old here, since the test waited for two seconds
        // of frames after the first one. The limit of 5 s allows for that and for some delay.
        QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) <= 5);
        // Every frame is whole and framed.
        for (const Frame& f : frames) {
            if (f.stream != stream)
                continue;
            QVERIFY(streamframe::parseHeader(f.bytes.data(), f.bytes.size(), hi));
            QCOMPARE(size_t(hi.headerSize + hi.payloadLength), f.bytes.size());
        }
        int w = 0, h = 0;
        // The size is also taken from the decoded picture, so a header that gives the right size
        // over a video of another size does not pass.
        QVERIFY(decodeSize(frames, stream, &w, &h));
        QCOMPARE(w, width);
        QCOMPARE(h, height);
        // Rate: frames over a measured second.
        const size_t before = c.videoCountNow(stream);
        QElapsedTimer t;
        t.start();
        QTest::qWait(1000);
        // Divides by the time that really passed, as qWait() may oversleep: 26 frames in 1040 ms
        // still give 25 per second.
        const double rate = double(c.videoCountNow(stream) - before) * 1000.0 / double(t.elapsed());
        // At 25 fps the rate must lie between 17.5 and 32.5, at 5 fps between 3.5 and 6.5, so one
        // frame more or less at the edge of the measured second does no harm.
        QVERIFY2(rate > fps * 0.7 && rate < fps * 1.3, qPrintable(QString::number(rate)));
        Json::Value req = op("live.close");
        req["stream"] = stream;
        QCOMPARE(c.link.request(req, nullptr, 2000), 0);
    }

    // A stream the scenario refuses answers its code; the other streams of
    // the channel are served, and the live entries of the status carry the
    // audio switch.
    void refusedStream()
    {
        Client c;
        QVERIFY(c.open(m_sim.devicePort("picky")));
        QCOMPARE(c.login("admin", "admin"), 0);
        uint32_t stream = 0;
        QCOMPARE(c.openLive(0, false, &stream), -11202);
        QCOMPARE(c.openLive(1, false, &stream), 0);
        // Overwrites the id from the call before, so the audio switch below goes to the sub stream
        // of channel 0.
        QCOMPARE(c.openLive(0, true, &stream), 0);
        Json::Value audio = op("live.audio");
        audio["stream"] = stream;
        audio["on"] = true;
        QCOMPARE(c.link.request(audio, nullptr, 2000), 0);
        const Json::Value st = control(ctl(), op("status", "picky"))["devices"][0];
        // The two opened streams count; the refused one must not leave an entry.
        QCOMPARE(st["streams"].asInt(), 2);
        int withAudio = 0;
        // Adds 1 for an entry that has audio on and is the sub stream of channel 0. Audio switched
        // on at the wrong stream would leave the sum at 0.
        for (const Json::Value& l : st["live"])
            withAudio += l["audio"].asBool() && l["channel"].asInt() == 0 && l["sub"].asBool();
        QCOMPARE(withAudio, 1);
    }

    // A playback or download opened paused sends nothing, not even its
    // position, until the client resumes it: a client that makes its record
    // of the stream after the open must not get the stream's events first.
    void pausedOpenWaitsForResume_data()
    {
        QTest::addColumn<bool>("download");
        QTest::newRow("download") << true;
        QTest::newRow("playback") << false;
    }
    void pausedOpenWaitsForResume()
    {
        QFETCH(bool, download);
        Client c;
        QVERIFY(c.open(m_sim.devicePort("nvr")));
        QCOMPARE(c.login("admin", "admin"), 0);
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        Json::Value req = op("play.open"), rep;
        req["channel"] = 0;
        // A range of 60 seconds that ended a minute ago, so it lies wholly in the past.
        req["start"] = Json::Int64(now - 120);
        req["end"] = Json::Int64(now - 60);
        req["download"] = download;
        req["paused"] = true;
        QCOMPARE(c.link.request(req, &rep, 60000), 0);
        const uint32_t id = rep["id"].asUInt();
        // Looks at both events and frames, since either one arriving before the resume would break
        // the rule.
        auto seen = [&] {  // with mu held
            for (const Json::Value& e : c.events)
                if (e["id"].asUInt() == id)
                    return true;
            for (const Frame& f : c.frames)
                if (f.stream == id)
                    return true;
            return false;
        };
        // Longer than either position interval: a position would have come.
        QVERIFY(!c.waitFor(seen, 1500));
        Json::Value resume = op("play.ctl");
        resume["id"] = id;
        resume["cmd"] = "resume";
        QCOMPARE(c.link.request(resume, nullptr, 5000), 0);
        // Nothing was recorded for this id before the resume, so a match here must have come after
        // it. The position and the first frame are awaited separately, as their order is not part
        // of the check.
        QVERIFY(c.waitFor([&] {
            for (const Json::Value& e : c.events)
                if (e["id"].asUInt() == id && e["op"].asString() == "play.pos")
                    return true;
            return false;
        }, 30000));
        QVERIFY(c.waitFor([&] {
            for (const Frame& f : c.frames)
                if (f.stream == id)
                    return true;
            return false;
        }, 30000));
        Json::Value close = op("play.close");
        close["id"] = id;
        const int closed = c.link.request(close, nullptr, 5000);
        QVERIFY2(closed == 0 || closed == -6, qPrintable(QString::number(closed)));  // a download may be done
    }

    // The status lists each download by file with what it sent: the frames
    // and bytes the client received, and whether the whole file went out.
    void downloadsInStatus()
    {
        Client c;
        QVERIFY(c.open(m_sim.devicePort("nvr")));
        QCOMPARE(c.login("admin", "admin"), 0);
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        Json::Value find = op("record.find"), found;
        find["channel"] = 0;
        find["type"] = 0;
        find["start"] = Json::Int64(now - 3600);
        find["end"] = Json::Int64(now);
        find["max"] = 100;
        QCOMPARE(c.link.request(find, &found, 10000), 0);
        std::string name;
        // The shortest file is chosen to keep the download brief.
        int64_t shortest = INT64_MAX;
        for (const Json::Value& f : found["files"]) {
            const int64_t len = f["end"].asInt64() - f["start"].asInt64();
            // Takes files that ended more than a second ago, which leaves out one that reaches up
            // to the present. Files of no length are left out as well, as the test needs frames to
            // count.
            if (f["end"].asInt64() < now - 1 && len > 0 && len < shortest) {
                shortest = len;
                name = f["name"].asString();
            }
        }
        QVERIFY(!name.empty());
        Json::Value open = op("play.open"), rep;
        open["file"] = name;
        open["download"] = true;
        QCOMPARE(c.link.request(open, &rep, 10000), 0);
        const uint32_t id = rep["id"].asUInt();
        // The open was not paused, so frames may arrive before the id is known here. The client
        // records them all the same, and they are matched by id afterwards.
        QVERIFY(c.waitFor([&] {
            for (const Json::Value& e : c.events)
                if (e["id"].asUInt() == id && e["op"].asString() == "play.end")
                    return true;
            return false;
        }, 60000));
        uint64_t frames = 0, bytes = 0;
        {
            // Counted after the end event has come, so the equality below also requires that all
            // the frames went out ahead of that event.
            std::lock_guard<std::mutex> lock(c.mu);
            for (const Frame& f : c.frames)
                if (f.stream == id) {
                    ++frames;
                    bytes += f.bytes.size();
                }
        }
        const Json::Value st = control(ctl(), op("status", "nvr"))["devices"][0]["downloads"];
        QVERIFY(st.isArray() && st.size() >= 1);
        // Other tests may have downloaded from the same device, so the list can hold older
        // entries; the one just made is expected last.
        const Json::Value& last = st[st.size() - 1];
        QCOMPARE(QString::fromStdString(last["file"].asString()), QString::fromStdString(name));
        QVERIFY(last["ended"].asBool());
        QVERIFY(frames > 0);
        QCOMPARE(last["frames"].asUInt64(), frames);
        // The client kept the full bytes, so its sum covers frame headers as well as payloads, and
        // the status must count the same way.
        QCOMPARE(last["bytes"].asUInt64(), bytes);
    }

    void keyFrameOnRequest()
    {
        Client c;
        QVERIFY(c.open(cam()));
        QCOMPARE(c.login("admin", "secret"), 0);
        uint32_t stream = 0;
        QCOMPARE(c.openLive(0, false, &stream), 0);
        // Past the first key frame, well inside the first second of the loop.
        QVERIFY(c.waitFor([&] { return c.videoCount(stream) >= 4; }, 10000));
        Json::Value req = op("live.key");
        req["stream"] = stream;
        size_t mark;
        {
            std::lock_guard<std::mutex> l(c.mu);
            // The login and the open have already left marks; clearing them makes the next mark
            // the one for the key frame request.
            c.replyMarks.clear();
        }
        QCOMPARE(c.link.request(req, nullptr, 2000), 0);
        {
            std::lock_guard<std::mutex> l(c.mu);
            QCOMPARE(c.replyMarks.size(), size_t(1));
            // If seven frames had come before the reply, the mark is 7 and the frame at index 7 is
            // the first one after it.
            mark = c.replyMarks[0];
        }
        QVERIFY(c.waitFor([&] { return c.frames.size() > mark; }, 2000));
        // Held to the end of the test, because the reference below points into a vector that the
        // reader thread may reallocate when it adds a frame.
        std::lock_guard<std::mutex> l(c.mu);
        const Frame& next = c.frames[mark];
        QCOMPARE(next.stream, stream);
        // The kind is read straight from byte 3 of the frame header.
        QCOMPARE(int(next.bytes[3]), int(streamframe::FRAME_KEY));
    }

    // Builds 12 rows from six kinds and two states. The channel changes with every row, so "input
    // on" uses channel 0, "input off" channel 1, "motion on" channel 0 again, and both stay within
    // the two channels of "cam".
    void alarmReachesClient_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("on");
        const char* kinds[] = {"input", "motion", "tampering", "videoLoss", "diskFull", "diskError"};
        int channel = 0;
        for (const char* k : kinds) {
            for (bool on : {true, false}) {
                QTest::newRow(QByteArray(k).append(on ? " on" : " off").constData()) << QString(k) << channel << on;
                channel = (channel + 1) % 2;
            }
        }
    }
    void alarmReachesClient()
    {
        QFETCH(QString, kind);
        QFETCH(int, channel);
        QFETCH(bool, on);
        Client c;
        QVERIFY(c.open(cam()));
        QCOMPARE(c.login("admin", "secret"), 0);
        Json::Value a = op("alarm", "cam");
        a["channel"] = channel;
        a["kind"] = kind.toStdString();
        a["on"] = on;
        // Sent after the login has been answered, because an alarm goes to the sessions that are
        // logged in at that time.
        QCOMPARE(control(ctl(), a)["code"].asInt(), 0);
        QVERIFY(c.waitFor([&] { return !c.events.empty(); }, 3000));
        std::lock_guard<std::mutex> l(c.mu);
        // Exactly one event: the alarm must be neither repeated nor accompanied by others.
        QCOMPARE(int(c.events.size()), 1);
        QCOMPARE(c.events[0]["op"].asString(), std::string("alarm"));
        QCOMPARE(c.events[0]["channel"].asInt(), channel);
        QCOMPARE(c.events[0]["kind"].asString(), kind.toStdString());
        QCOMPARE(c.events[0]["on"].asBool(), on);
    }

    void alarmErrorsAndDrop()
    {
        Client c;
        QVERIFY(c.open(cam()));
        QCOMPARE(c.login("admin", "secret"), 0);
        Json::Value a = op("alarm", "cam");
        a["channel"] = 1;
        a["on"] = true;
        // The wrong values are tried one at a time: first an unknown kind on a valid channel, then
        // a valid kind on channel 256, then an unknown device with both valid. A bad value gives
        // -5 and an unknown device -6.
        a["kind"] = "sparks";
        QCOMPARE(control(ctl(), a)["code"].asInt(), -5);
        a["kind"] = "input";
        a["channel"] = 256;
        QCOMPARE(control(ctl(), a)["code"].asInt(), -5);
        a["device"] = "nosuch";
        a["channel"] = 0;
        QCOMPARE(control(ctl(), a)["code"].asInt(), -6);
        QCOMPARE(control(ctl(), op("drop", "cam"))["code"].asInt(), 0);
        QVERIFY(c.waitFor([&] { return c.closedCount > 0; }, 3000));
        // Gives a second report of the close time to arrive, so that the exact count below would
        // notice it.
        QTest::qWait(50);
        QCOMPARE(c.closedCount.load(), 1);
        {
            std::lock_guard<std::mutex> l(c.mu);
            QVERIFY(c.events.empty());  // refused alarms reach nobody
        }
        QCOMPARE(control(ctl(), op("drop", "nosuch"))["code"].asInt(), -6);
    }

    // A device that ends the session right after its whole login answer (the
    // bad-answer way "close"): the answer reads, then the link reports its end
    // once; the rule used up, the next session stays.
    void sessionClosedAfterWholeAnswer()
    {
        // A control order that arms a rule for the next login to "cam". With "times" at 1 it is
        // spent by the first session, so later tests are not affected.
        Json::Value rule = op("badAnswer", "cam");
        rule["to"] = "login";
        rule["how"] = "close";
        rule["times"] = 1;
        QCOMPARE(control(ctl(), rule)["code"].asInt(), 0);
        Client c;
        QVERIFY(c.open(cam()));
        Json::Value rep;
        QCOMPARE(c.login("admin", "secret", &rep), 0);
        // The reply must be complete even though the session ends right behind it, so the client
        // may not drop an answer it has received when the close follows.
        QCOMPARE(rep["device"]["channels"].asInt(), 2);
        QVERIFY(c.waitFor([&] { return c.closedCount > 0; }, 3000));
        QCOMPARE(c.closedCount.load(), 1);

        Client next;
        QVERIFY(next.open(cam()));
        QCOMPARE(next.login("admin", "secret"), 0);
        Json::Value out;
        // A request beyond the login shows that the second session really stays in use and was not
        // just slower to close.
        QCOMPARE(next.link.request(op("time.get"), &out, 2000), 0);
        QCOMPARE(next.closedCount.load(), 0);
        QCOMPARE(next.link.request(op("logout"), &out, 2000), 0);

        // An unknown way of answering badly is turned down like any other bad value.
        rule["how"] = "shut";
        QCOMPARE(control(ctl(), rule)["code"].asInt(), -5);
    }

    // Timed events listed out of time order still fire in time order; events
    // of one time keep the order they are listed in.
    void timedEventsFireInTimeOrder()
    {
        const char* scenario = R"({
          "devices": [{"id": "ev", "user": "admin", "password": "admin", "channels": 4,
                       "streams": {"main": {"width": 64, "height": 64, "fps": 5},
                                   "sub": {"width": 64, "height": 64, "fps": 5}}}],
          "events": [
            {"atMs": 10000, "device": "ev", "type": "alarm", "channel": 2, "kind": "motion", "on": true},
            {"atMs": 8000, "device": "ev", "type": "alarm", "channel": 0, "kind": "input", "on": true},
            {"atMs": 9000, "device": "ev", "type": "alarm", "channel": 1, "kind": "input", "on": true},
            {"atMs": 9000, "device": "ev", "type": "alarm", "channel": 1, "kind": "input", "on": false}
          ]})";
        devsim::Scenario parsed;
        std::string err;
        QVERIFY2(parsed.parse(scenario, &err), err.c_str());
        QCOMPARE(int(parsed.events.size()), 4);
        // The parser itself puts the list in time order: the event at 8000 was listed second and
        // the one at 10000 first.
        QCOMPARE(parsed.events[0].atMs, 8000);
        QCOMPARE(parsed.events[3].atMs, 10000);

        // The times count from the simulator's start and reach only the
        // sessions logged in by then: a checked build on a loaded machine may
        // take seconds to start it and log in, so the first is due after 8 s,
        // and the events lie 1 s apart, so that one held up by the load does
        // not reach the next.
        QElapsedTimer sinceStart;
        // Started before the simulator, so it reads at least as much as the simulator's own clock.
        // If it shows less than 8000 after the login, the first event cannot have been missed.
        sinceStart.start();
        DevsimProcess sim;
        QVERIFY(sim.start(scenario));
        Client c;
        QVERIFY(c.open(sim.devicePort("ev")));
        QCOMPARE(c.login("admin", "admin"), 0);
        QVERIFY2(sinceStart.elapsed() < 8000, "logged in after the first event was due: nothing to check");
        QElapsedTimer sinceLogin;
        sinceLogin.start();
        QVERIFY(c.waitFor([&] { return !c.events.empty(); }, 20000));
        const qint64 firstAt = sinceLogin.elapsed();
        QVERIFY(c.waitFor([&] { return c.events.size() >= 4; }, 20000));
        const qint64 lastAt = sinceLogin.elapsed();
        std::lock_guard<std::mutex> l(c.mu);
        // All four must arrive and nothing else. The indexing below relies on the count.
        QCOMPARE(int(c.events.size()), 4);
        // The expected order is channel 0 at 8000, channel 1 on and then off at 9000, and channel
        // 2 at 10000. The two events at 9000 differ in their state alone, which shows that their
        // listed order was kept.
        const int channels[] = {0, 1, 1, 2};
        const bool on[] = {true, true, false, true};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(c.events[size_t(i)]["op"].asString(), std::string("alarm"));
            QCOMPARE(c.events[size_t(i)]["channel"].asInt(), channels[i]);
            QCOMPARE(c.events[size_t(i)]["on"].asBool(), on[i]);
        }
        // The first one did not wait for the one listed before it.
        QVERIFY2(lastAt - firstAt >= 1000, QByteArray::number(lastAt - firstAt).constData());
    }

    void stalledDeviceIsNoticed()
    {
        Client c;
        // A keep-alive every 100 ms with a limit of 500 ms on silence, so several are missed
        // before the link gives up, yet well within the 3 s wait below.
        QVERIFY(c.open(cam(), 100, 500));
        QCOMPARE(c.login("admin", "secret"), 0);
        QCOMPARE(control(ctl(), op("stall", "cam"))["code"].asInt(), 0);
        // The result is kept and checked after the stall has been lifted. A failing QVERIFY
        // returns at once and would leave "cam" stalled for the tests that follow.
        const bool noticed = c.waitFor([&] { return c.closedCount > 0; }, 3000);
        Json::Value un = op("stall", "cam");
        un["on"] = false;
        QCOMPARE(control(ctl(), un)["code"].asInt(), 0);
        QVERIFY(noticed);
        QCOMPARE(c.closeReason, std::string("no answer from the peer"));
        // The device works again for a new session.
        Client d;
        QVERIFY(d.open(cam()));
        QCOMPARE(d.login("admin", "secret"), 0);
    }

    void vanishedClientIsFreed_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("closed socket") << false;
        QTest::newRow("silent socket") << true;
    }
    void vanishedClientIsFreed()
    {
        QFETCH(bool, silent);
        // Asks over a fresh control connection each time, so the answer does not depend on the
        // session that vanishes.
        auto streamsOf = [&] { return control(ctl(), op("status", "cam"))["devices"][0]["streams"].asInt(); };
        // Sessions of earlier tests may still be winding down. Starting from zero makes the later
        // counts belong to this test alone.
        QTRY_COMPARE_WITH_TIMEOUT(streamsOf(), 0, 5000);
        if (!silent) {
            Client c;
            QVERIFY(c.open(cam()));
            QCOMPARE(c.login("admin", "secret"), 0);
            QCOMPARE(c.openLive(0, false, nullptr), 0);
            QCOMPARE(c.openLive(0, true, nullptr), 0);
            QCOMPARE(streamsOf(), 2);
            // The session goes without closing its streams or logging out, so the simulator has to
            // free both by itself.
            c.link.abandon();
            QTRY_COMPARE_WITH_TIMEOUT(streamsOf(), 0, 3000);
        } else {
            // Logs in, opens a stream, then neither reads nor sends anything.
            std::string err;
            // A raw socket is used because a Link reads and sends keep-alives by itself, which
            // would keep the session alive.
            const int fd = connectTcp("127.0.0.1", cam(), 2000, &err);
            QVERIFY(fd >= 0);
            Json::Value l = op("login");
            l["user"] = "admin";
            l["password"] = "secret";
            // The messages are built by hand here, so they carry their own sequence numbers, 1 for
            // the login and 2 for the open.
            l["seq"] = 1;
            auto b = encodeJson(l);
            QVERIFY(sendAll(fd, b.data(), b.size()));
            Json::Value o = op("live.open");
            o["channel"] = 0;
            o["seq"] = 2;
            b = encodeJson(o);
            QVERIFY(sendAll(fd, b.data(), b.size()));
            // The stream has to be seen open first; otherwise a count of 0 could mean that the
            // request had not been handled yet.
            QTRY_COMPARE_WITH_TIMEOUT(streamsOf(), 1, 3000);
            // The scenario sets keepAliveTimeoutMs to 800, so 4 s leaves ample room. The socket is
            // still open on this side until the end, so it is the silence that frees the stream.
            QTRY_COMPARE_WITH_TIMEOUT(streamsOf(), 0, 4000);
            ::close(fd);
        }
    }

    void manyStreamsToOneClient()
    {
        Client c;
        // 64 streams at 25 fps bring 1600 frames a second, and the test needs their number, not
        // their content.
        c.keepBytes = false;
        QVERIFY(c.open(m_sim.devicePort("nvr")));
        QCOMPARE(c.login("admin", "admin"), 0);
        std::vector<uint32_t> streams;
        for (int ch = 0; ch < 64; ++ch) {
            uint32_t s = 0;
            // Each open must succeed while the streams opened before it are already sending over
            // the same connection.
            QCOMPARE(c.openLive(ch, false, &s), 0);
            streams.push_back(s);
        }
        QCOMPARE(control(ctl(), op("status", "nvr"))["devices"][0]["streams"].asInt(), 64);
        QTest::qWait(2000);
        std::lock_guard<std::mutex> l(c.mu);
        // Two seconds at 25 fps make about 50 frames, so 25 asks for half the rate from each
        // stream. A stream that got nothing reads as 0 through the map and fails, which a total
        // over all streams would hide.
        for (uint32_t s : streams)
            QVERIFY2(c.perStream[s] >= 25, qPrintable(QString("stream %1 got %2").arg(s).arg(c.perStream[s])));
    }

    void badInputClosesOnlyThatConnection_data()
    {
        // The lengths are given by hand because the data holds zero bytes, and a plain string
        // would end at the first one.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("garbage") << QByteArray("GET / HTTP/1.0\r\n\r\n");
        QByteArray big("VS\x01\x01", 4);
        big += QByteArray("\xff\xff\xff\x7f", 4);
        QTest::newRow("oversized") << big;
        QByteArray type("VS\x01\x09\x00\x00\x00\x00", 8);
        QTest::newRow("unknown type") << type;
        QByteArray json("VS\x01\x01\x05\x00\x00\x00{op:1", 13);
        QTest::newRow("bad json") << json;
        QByteArray noop("VS\x01\x01\x02\x00\x00\x00{}", 10);
        QTest::newRow("no op") << noop;
        // The literal is split because a hex escape takes every hex digit that follows it: written
        // in one piece, the letters abc would become part of the last escape.
        QByteArray media("VS\x01\x02\x03\x00\x00\x00" "abc", 11);
        QTest::newRow("short media") << media;
        QByteArray trunc("VS\x01\x01\x40\x00\x00\x00{\"op\":", 14);
        QTest::newRow("truncated") << trunc;
    }
    void badInputClosesOnlyThatConnection()
    {
        QFETCH(QByteArray, bytes);
        // A healthy session on the same device, there to show that the fault stays with the other
        // connection.
        Client keep;
        QVERIFY(keep.open(cam()));
        QCOMPARE(keep.login("admin", "secret"), 0);
        std::string err;
        const int fd = connectTcp("127.0.0.1", cam(), 2000, &err);
        QVERIFY(fd >= 0);
        QVERIFY(sendAll(fd, bytes.constData(), size_t(bytes.size())));
        // This message breaks off in the middle, so the simulator could go on waiting for the
        // rest. Closing the sending side tells it that no more will come and still lets the test
        // read.
        if (QTest::currentDataTag() == QByteArray("truncated"))
            ::shutdown(fd, SHUT_WR);
        // The simulator closes this connection: recv sees the end.
        struct timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[64];
        // recv() gives 0 when the peer has closed. A timeout after 5 s would give -1, and an
        // answer sent before the close a positive number, so both fail.
        QCOMPARE(int(::recv(fd, buf, sizeof buf, 0)), 0);
        ::close(fd);
        // The other session goes on.
        QCOMPARE(keep.link.request(op("keepalive"), nullptr, 300), int(LINK_TIMEOUT));
        // This request does get an answer, which shows that the session is still served.
        QCOMPARE(keep.openLive(0, true, nullptr), 0);
        QCOMPARE(keep.closedCount.load(), 0);
    }

    void directory()
    {
        const quint16 dir = m_sim.port("directory");
        QVERIFY(dir != 0);
        auto ask = [&](Link& l, Json::Value req, Json::Value* rep) { return l.request(req, rep, 3000); };
        // One connection is used throughout, because the later steps depend on the portmap.hello
        // sent over it.
        Link l;
        QVERIFY(l.open("127.0.0.1", dir, 2000, {}));
        Json::Value rep, req = op("cloud.status");
        req["id"] = "RV-CAM-1";
        QCOMPARE(ask(l, req, &rep), 0);
        QCOMPARE(rep["status"].asInt(), 1);
        // An unknown id is still answered with code 0; the result is in the status field. The test
        // expects 1 for a device that is present, -10000 for an unknown one and -2 for one made to
        // vanish.
        req["id"] = "nobody";
        QCOMPARE(ask(l, req, &rep), 0);
        QCOMPARE(rep["status"].asInt(), -10000);
        QCOMPARE(control(ctl(), op("vanish", "cam"))["code"].asInt(), 0);
        req["id"] = "RV-CAM-1";
        QCOMPARE(ask(l, req, &rep), 0);
        QCOMPARE(rep["status"].asInt(), -2);
        Json::Value back = op("vanish", "cam");
        back["on"] = false;
        // Brings "cam" back before the name is resolved, and for the tests that follow.
        QCOMPARE(control(ctl(), back)["code"].asInt(), 0);
        req = op("ddns.resolve");
        req["id"] = "gate.example";
        QCOMPARE(ask(l, req, &rep), 0);
        QCOMPARE(rep["port"].asInt(), int(cam()));
        // Port mappings need the mapping server's login first.
        req = op("portmap.add");
        req["id"] = "RV-CAM-1";
        QCOMPARE(ask(l, req, &rep), -2);
        QCOMPARE(ask(l, op("portmap.hello"), &rep), 0);
        QCOMPARE(ask(l, req, &rep), 0);
        const quint16 mapped = quint16(rep["port"].asUInt());
        // The mapping must open a port of its own. The login below goes through it with the
        // credentials of "cam", which shows where it leads.
        QVERIFY(mapped != 0 && mapped != cam());
        {
            // The block ends the client's session before the mapping is removed.
            Client c;
            QVERIFY(c.open(mapped));
            QCOMPARE(c.login("admin", "secret"), 0);
        }
        Json::Value del = op("portmap.del");
        del["port"] = mapped;
        QCOMPARE(ask(l, del, &rep), 0);
        // The second removal finds nothing, so it gives -6, the code for something unknown.
        QCOMPARE(ask(l, del, &rep), -6);
        std::string err;
        // The port may stay open for a moment after the removal has been answered, so the check is
        // repeated for up to 2 s.
        QTRY_VERIFY_WITH_TIMEOUT(connectTcp("127.0.0.1", mapped, 500, &err) < 0, 2000);
    }

    // A peer that takes nothing: sends give up within their bound, the link
    // closes and reports it, and the keep-alive never hangs behind them.
    void peerThatNeverReads_data()
    {
        // Each row sets one of the two limits and leaves the other at 0, so the two ways of giving
        // up are tried apart.
        QTest::addColumn<int>("sendTimeoutMs");
        QTest::addColumn<int>("deadMs");
        QTest::newRow("send bound") << 300 << 0;
        QTest::newRow("silent peer") << 0 << 500;
    }
    void peerThatNeverReads()
    {
        QFETCH(int, sendTimeoutMs);
        QFETCH(int, deadMs);
        uint16_t port = 0;
        std::string err;
        // Port 0 lets the system choose a free port, which comes back through the pointer.
        const int lfd = listenTcp("127.0.0.1", 0, &port, &err);
        QVERIFY(lfd >= 0);
        Client c;
        c.link.setSendTimeout(sendTimeoutMs);
        // The connection succeeds before accept() is called, since the system completes it from
        // the listen queue.
        QVERIFY(c.open(port, 100, deadMs));
        const int fd = ::accept(lfd, nullptr, nullptr);
        QVERIFY(fd >= 0);
        std::atomic<bool> done{false};
        std::atomic<int> sent{0};
        // Sends from a thread of its own, because a send may block. The first chunks succeed as
        // they fit into the socket buffers; after that nothing moves, as the other end does not
        // read.
        std::thread poster([&] {
            const std::vector<uint8_t> chunk(1024 * 1024, 0x5A);
            // The limit of 1000 chunks of 1 MiB ends the loop even if sends went on succeeding.
            while (sent < 1000 && c.link.postMedia(1, DATA_VIDEO, chunk.data(), chunk.size()))
                ++sent;
            done = true;
        });
        QElapsedTimer t;
        t.start();
        while (!done && t.elapsed() < 10000)
            QTest::qWait(20);
        // Taken before the close, which makes a stuck send return and would let the poster look as
        // if it had given up by itself.
        const bool gaveUp = done;
        if (!gaveUp)
            c.link.close();  // unblocks the stuck send
        // Joined before the checks, because a failing QVERIFY returns, and destroying a thread
        // that is still joinable ends the program.
        poster.join();
        QVERIFY2(gaveUp, "a send to a peer that never reads did not end");
        // Shows that the loop ended through a failed send and not by reaching its limit.
        QVERIFY(sent < 1000);
        QVERIFY(c.waitFor([&] { return c.closedCount > 0; }, 3000));
        QCOMPARE(c.closedCount.load(), 1);
        // The reason is fixed for the row with the send limit; the other row checks just that the
        // link closed.
        if (deadMs == 0)
            QCOMPARE(c.closeReason, std::string("the peer does not take what is sent"));
        // A closed link must say so instead of letting the request wait for its time to run out.
        QCOMPARE(c.link.request(op("keepalive"), nullptr, 100), int(LINK_CLOSED));
        ::close(fd);
        ::close(lfd);
    }

    void clientSurvivesBadPeer_data()
    {
        // Here too the lengths are given by hand: the first row starts with a zero byte and would
        // otherwise be empty. The "bad json" row holds valid JSON, but an array where messages
        // elsewhere are objects.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("garbage") << QByteArray("\x00\x01garbage", 9);
        QByteArray big("VS\x01\x02", 4);
        big += QByteArray("\x00\x00\x00\x10", 4);
        QTest::newRow("oversized") << big;
        QTest::newRow("bad json") << QByteArray("VS\x01\x01\x03\x00\x00\x00[1]", 11);
        QTest::newRow("short media") << QByteArray("VS\x01\x02\x01\x00\x00\x00x", 9);
    }
    void clientSurvivesBadPeer()
    {
        QFETCH(QByteArray, bytes);
        uint16_t port = 0;
        std::string err;
        const int lfd = listenTcp("127.0.0.1", 0, &port, &err);
        QVERIFY(lfd >= 0);
        Client c;
        // The client is the one under test here, and the test plays the device. No keep-alive or
        // silence limit is asked for, so the close is put down to the bytes received.
        QVERIFY(c.open(port, 0, 0));
        const int fd = ::accept(lfd, nullptr, nullptr);
        QVERIFY(fd >= 0);
        QVERIFY(sendAll(fd, bytes.constData(), size_t(bytes.size())));
        QVERIFY(c.waitFor([&] { return c.closedCount > 0; }, 3000));
        // The bad bytes must end the link once, through the normal close report, with the client
        // still able to answer the request below.
        QCOMPARE(c.closedCount.load(), 1);
        QCOMPARE(c.link.request(op("keepalive"), nullptr, 100), int(LINK_CLOSED));
        ::close(fd);
        ::close(lfd);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDevsim)
#include "tst_devsim.moc"
