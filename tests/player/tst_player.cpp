// The player library driven through its C exports, as the program uses it.

#include "tests/player/ClipMaker.h"
#include "tests/player/PlayerApi.h"
#include "standins/player/StreamFrameHeader.h"
#include "tests/common/SmallDrive.h"
#include "tests/common/WaitUntil.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What a display callback saw.
struct FrameLog {
    // Callbacks fill the log on the player's threads while the test waits on its own, so the two
    // meet under this mutex.
    std::mutex mutex;
    std::condition_variable cv;
    // One entry per display call, in call order: the number read from the picture, -1 when its
    // blocks cannot be read, -2 when the buffer was too short to look at. means runs parallel to
    // it with the average luma.
    std::vector<int> numbers;
    std::vector<int> means;
    int width = 0, height = 0;
    // Counts calls whose buffer was smaller than a 4:2:0 picture of the stated size. wrongSize
    // counts those whose size differs from the expected one, a check that is off while expectWidth
    // is 0.
    int badSize = 0;
    int wrongSize = 0;
    int expectWidth = 0, expectHeight = 0;
    int ends = 0;
    int fileRefs = 0;

    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(numbers.size());
    }
    // Returns a copy, so the test can compare it while callbacks go on adding numbers.
    std::vector<int> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return numbers;
    }
    // Waits (bounded) until pred holds.
    template <typename P> bool waitUntil(P pred, int ms = 30000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // pred runs with the mutex held, so it must read the fields directly: a call to count() or
        // snapshot() would lock the same mutex twice and hang. On timeout the result is pred's
        // value at that moment, so a condition met at the last instant still counts.
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&]() { return pred(*this); });
    }
    // Waits for at least n pictures; a snapshot taken afterwards can already hold more.
    bool waitFrames(int n, int ms = 30000)
    {
        return waitUntil([n](FrameLog& l) { return int(l.numbers.size()) >= n; }, ms);
    }
    bool waitEnds(int n, int ms = 30000)
    {
        return waitUntil([n](FrameLog& l) { return l.ends >= n; }, ms);
    }
};

void onDisplay(int32_t, const char* buffer, int32_t size, int32_t width, int32_t height, int32_t,
               int32_t, void* user)
{
    auto* log = static_cast<FrameLog*>(user);
    // One luma plane and two chroma planes of a quarter its size: 704 x 576 needs 405504 * 3 / 2 =
    // 608256 bytes.
    const int64_t need = int64_t(width) * height * 3 / 2;
    // Every byte the size promises is read: a short buffer shows under ASan.
    uint64_t sum = 0;
    int64_t lumaSum = 0;
    if (size >= need) {
        for (int64_t i = 0; i < need; ++i)
            sum += uint8_t(buffer[i]);
        for (int64_t i = 0; i < int64_t(width) * height; ++i)
            lumaSum += uint8_t(buffer[i]);
    }
    const int number = size >= need ? readFrameNumber(reinterpret_cast<const uint8_t*>(buffer), width, height) : -2;
    // The picture is read before the lock is taken, so the long loops do not hold up a test that
    // wants to look at the log.
    std::lock_guard<std::mutex> lock(log->mutex);
    if (size < need)
        ++log->badSize;
    if (log->expectWidth && (width != log->expectWidth || height != log->expectHeight))
        ++log->wrongSize;
    log->width = width;
    log->height = height;
    log->numbers.push_back(number);
    // A short buffer leaves lumaSum at 0, so its mean is 0 too; the size check keeps an empty
    // picture from dividing by zero.
    log->means.push_back(width > 0 && height > 0 ? int(lumaSum / (int64_t(width) * height)) : 0);
    (void)sum;
    log->cv.notify_all();
}

void onFileEnd(int32_t, void* user)
{
    auto* log = static_cast<FrameLog*>(user);
    std::lock_guard<std::mutex> lock(log->mutex);
    ++log->ends;
    log->cv.notify_all();
}

void onFileRef(int32_t, void* user)
{
    auto* log = static_cast<FrameLog*>(user);
    std::lock_guard<std::mutex> lock(log->mutex);
    // There is no notify here: a test that waits for this count has to poll, as otherExports does
    // with QTRY_COMPARE.
    ++log->fileRefs;
}

// Half open: range(50, 53) gives 50, 51, 52, and the list is empty when from is not below to.
std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

PlayerApi* g_api = nullptr;

// Counts the 16-bit samples of an AVI file's sound and those that are not +8.
bool readAviSound(const QString& path, qint64& samples, qint64& wrong)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.toLocal8Bit().constData(), nullptr, nullptr) < 0)
        return false;
    // Stays -1 unless a 16-bit PCM stream is found, which skips the read loop and makes the result
    // false. samples and wrong are added to and not reset, so the caller starts them at 0.
    int audio = -1;
    if (avformat_find_stream_info(fmt, nullptr) >= 0)
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO
                && fmt->streams[i]->codecpar->codec_id == AV_CODEC_ID_PCM_S16LE)
                audio = int(i);
    AVPacket* pkt = av_packet_alloc();
    while (audio >= 0 && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == audio)
            for (int i = 0; i + 1 < pkt->size; i += 2) {
                ++samples;
                // The little-endian bytes are joined and cut to 16 bits to get the sign back: 08
                // 00 is 8, F8 FF is -8.
                if (int16_t(pkt->data[i] | pkt->data[i + 1] << 8) != 8)
                    ++wrong;
            }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return audio >= 0;
}

// Every 16-bit sample of an AVI file's sound.
bool readAviSamples(const QString& path, std::vector<int>& out)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.toLocal8Bit().constData(), nullptr, nullptr) < 0)
        return false;
    // Takes a sound stream of whatever codec, unlike readAviSound. A file that has such a stream
    // but no sound data returns true with out unchanged, which the unknown codec row of
    // soundCodecs relies on.
    int audio = -1;
    if (avformat_find_stream_info(fmt, nullptr) >= 0)
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                audio = int(i);
    AVPacket* pkt = av_packet_alloc();
    while (audio >= 0 && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == audio)
            for (int i = 0; i + 1 < pkt->size; i += 2)
                out.push_back(int16_t(pkt->data[i] | pkt->data[i + 1] << 8));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return audio >= 0;
}

// Feeds bytes in chunks of random size; retries (bounded) while the port's
// buffer is full.
bool feed(PlayerApi& api, int port, const QByteArray& bytes, quint32 seed, int maxChunk = 65536)
{
    // The seed fixes the chunk sizes, so the same split of the stream comes back on the next run.
    QRandomGenerator rng(seed);
    int pos = 0;
    while (pos < bytes.size()) {
        // 1 to maxChunk bytes, cut to what is left, so the loop moves on with each accepted chunk.
        const int n = std::min(bytes.size() - pos, 1 + int(rng.bounded(maxChunk)));
        int tries = 0;
        // A refused chunk is offered again whole, up to 2000 times with 5 ms between, so a chunk
        // gets at least 10 seconds. A port that refuses for another reason, such as not being
        // open, ends the same way with false.
        while (!api.InputData(port, bytes.constData() + pos, n, 0)) {
            if (++tries > 2000)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pos += n;
    }
    return true;
}

// Closes a file port from its own end callback and opens the file again, as
// the playback side does when it moves to the next file.
struct Reopen {
    PlayerApi* api;
    int port;
    QByteArray path;
    FrameLog* log;
    // Kept apart from log->ends, because the callback needs to know which end this is before it
    // has finished its work and reports it.
    std::atomic<int> ends{0};
};

// On the first end it stops, closes, reopens and starts the port, with itself registered again for
// the next end; on the second it leaves the port closed. log->ends rises after the player calls,
// so waitEnds(2) returns when the last CloseFile is done.
void onFileEndReopen(int32_t port, void* user)
{
    auto* r = static_cast<Reopen*>(user);
    const int n = ++r->ends;
    r->api->StopPlay(port);
    r->api->CloseFile(port);
    if (n < 2) {
        r->api->OpenFileEx(port, r->path.constData(), nullptr, onDisplay, r->log);
        r->api->SetFileEndCallBack(port, onFileEndReopen, r);
        for (int i = 0; i < 4; ++i)
            r->api->PlayFast(port);
        r->api->StartPlay(port, 0);
    }
    // Taken after the player calls: onDisplay locks the same mutex, and holding it across StopPlay
    // could leave two threads waiting for each other.
    std::lock_guard<std::mutex> lock(r->log->mutex);
    ++r->log->ends;
    r->log->cv.notify_all();
}

// A display callback that does not return until it is let go (bounded).
struct Stuck {
    std::mutex mutex;
    std::condition_variable cv;
    int entered = 0;
    int calls = 0;
    bool release = false;
};

// The first call reports itself and blocks until release is set, for 20 seconds at most. wait_for
// gives up the mutex meanwhile, so the test can lock it to set release. A later call is counted
// and returns at once.
void onDisplayStuck(int32_t, const char*, int32_t, int32_t, int32_t, int32_t, int32_t, void* user)
{
    auto* s = static_cast<Stuck*>(user);
    std::unique_lock<std::mutex> lock(s->mutex);
    ++s->calls;
    if (s->entered++ == 0) {
        s->cv.notify_all();
        s->cv.wait_for(lock, std::chrono::seconds(20), [s]() { return s->release; });
    }
}

} // namespace

// The tests share one loaded library and three clips, prepared by initTestCase, and address the
// player through port numbers. A slot with a _data partner runs once per row. A failed QVERIFY
// leaves the function at once, before its closing calls, so a port can still be open when another
// test comes to the same number.
class tst_Player : public QObject
{
    Q_OBJECT

    PlayerApi api;
    // Holds the written clips, recordings and snapshots; QTemporaryDir removes it when the test
    // object goes.
    QTemporaryDir tmp;
    // Encoded once for the whole run; a test that needs fewer frames cuts a copy.
    Clip d1, hd, cif;

    // Returns an empty path when the file cannot be opened or takes fewer bytes than given. The
    // file is closed on return, so the player finds its full content.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = tmp.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    const Clip& clipByName(const QString& name) { return name == "1080p" ? hd : d1; }

    // Plays a recorded file on the port to its end, four steps fast.
    bool playToEnd(int port, const QString& path, FrameLog& log)
    {
        // The end callback is registered before StartPlay, so it is in place when the end comes.
        // The port is left open on return, because some callers still look at it; closing it is up
        // to them.
        if (!api.OpenFileEx(port, qPrintable(path), nullptr, onDisplay, &log)
            || !api.SetFileEndCallBack(port, onFileEnd, &log))
            return false;
        for (int i = 0; i < 4; ++i)
            api.PlayFast(port);
        return api.StartPlay(port, 0) && log.waitEnds(1);
    }

    // The fields stay -1 when the query fails or answers with another length.
    struct RecordState {
        int state = -1, error = -1, idleMs = -1;
    };
    RecordState recordState(int port)
    {
        int32_t v[3] = {-1, -1, -1};
        int written = 0;
        RecordState out;
        // The answer is three 32-bit values, 12 bytes in all, in the order state, error, idle
        // time. A shorter one is treated as no answer.
        if (api.QueryInfo(port, PLAYAPI_QUERY_RECORD_STATE, reinterpret_cast<char*>(v), int(sizeof v), &written)
            && written == int(sizeof v)) {
            out.state = v[0];
            out.error = v[1];
            out.idleMs = v[2];
        }
        return out;
    }

    // The file is a framed stream of whole frames, the last one ending with
    // the file.
    static bool wholeFrames(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = f.readAll();
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
        size_t pos = 0, frames = 0;
        while (pos < size_t(bytes.size())) {
            streamframe::HeaderInfo info;
            if (!streamframe::parseHeader(p + pos, size_t(bytes.size()) - pos, info))
                return false;
            // The payload length comes from the header, so a frame cut short carries pos past the
            // end: with 8 + 3000 bytes announced and 2000 left, pos ends 1008 beyond the size and
            // the last comparison fails.
            pos += info.headerSize + info.payloadLength;
            ++frames;
        }
        // An empty file passes the loop without a frame and does not count as whole.
        return frames > 0 && pos == size_t(bytes.size());
    }

private slots:
    // A failure here makes Qt Test skip the other tests, so they can rely on the function pointers
    // and the clips being there.
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        qputenv("PLAYSDK_STOP_WAIT_MS", "1500");  // a held-up player thread is given up on sooner
        av_log_set_level(AV_LOG_QUIET);  // broken input is expected to make the decoder talk
        QVERIFY2(api.load(PlayerApi::defaultPath()), qPrintable(api.library.ErrorString()));
        QCOMPARE(api.missing, 0);
        g_api = &api;
        d1 = makeClip(704, 576, 120);
        hd = makeClip(1920, 1080, 60);
        cif = makeClip(352, 288, 40);
        QCOMPARE(int(d1.frames.size()), 120);
        QCOMPARE(int(hd.frames.size()), 60);
        QCOMPARE(int(cif.frames.size()), 40);
        // Later tests build on key frames at these places: dataRecord starts a file at frame 50,
        // and badStream expects the pictures to be right again from there.
        QVERIFY(d1.frames[0].key && d1.frames[50].key && d1.frames[100].key && !d1.frames[1].key);
    }

    void portArguments()
    {
        FrameLog log;
        QVERIFY(api.InitDDraw(0));
        // Valid port numbers run from 0 to PLAYAPI_MAX_PORTS - 1. The refused opens leave port 5
        // closed, which the calls after them show by failing.
        QVERIFY(!api.OpenStreamEx(-1, 7680000, 0, onDisplay, 1, &log));
        QVERIFY(!api.OpenStreamEx(PLAYAPI_MAX_PORTS, 7680000, 0, onDisplay, 1, &log));
        QVERIFY(!api.OpenStreamEx(5, 7680000, 7, onDisplay, 1, &log));
        QVERIFY(!api.InputData(5, "abcd", 4, 0));
        QVERIFY(!api.StartPlay(5, 0));
        QVERIFY(!api.CloseStream(5));
        QCOMPARE(api.GetPlayPos(5), 0.0f);
        // The decode-password callback is registered once per port number,
        // before the port is opened, and stays through open and close.
        QVERIFY(api.SetNeedDecodePasswordCallbackFun(5, nullptr, &log));
        QVERIFY(!api.SetNeedDecodePasswordCallbackFun(-1, nullptr, &log));
        QVERIFY(!api.SetNeedDecodePasswordCallbackFun(PLAYAPI_MAX_PORTS, nullptr, &log));
        QVERIFY(api.OpenStreamEx(5, 7680000, 0, onDisplay, 1, &log));
        QVERIFY(!api.OpenStreamEx(5, 7680000, 0, onDisplay, 1, &log));  // taken
        // There are two reasons to refuse this: the port is in use and the path does not exist.
        QVERIFY(!api.OpenFileEx(5, "/nonexistent", nullptr, onDisplay, &log));
        QVERIFY(!api.CloseFile(5));  // a stream port is closed as a stream
        QVERIFY(!api.InputData(5, nullptr, 10, 0));
        QVERIFY(!api.InputData(5, "abcd", 0, 0));
        QVERIFY(api.SetStreamOpenMode(5, 1));
        QVERIFY(!api.SetStreamOpenMode(5, 3));
        QVERIFY(api.SetDisplayBuf(5, 6));
        QVERIFY(!api.SetDisplayBuf(5, 0));
        int32_t mode[3] = {1, 0, 2};
        char block[1032] = {0};
        QVERIFY(api.SetParam(5, 10, mode));
        QVERIFY(api.SetParam(5, 11, block));
        QVERIFY(!api.SetParam(5, 12, block));
        QVERIFY(api.SetNeedDecodePasswordCallbackFun(5, nullptr, nullptr));
        QVERIFY(!api.PlayOneByOneBack(5));  // a stream cannot go back
        QVERIFY(!api.CatchPic(5, qPrintable(tmp.filePath("none.jpg")), 0));  // no picture yet
        QVERIFY(!QFile::exists(tmp.filePath("none.jpg")));
        QVERIFY(!api.RefreshPlay(5));
        QCOMPARE(api.GetSourceBufferRemain(5), 0);
        // The length is given because the bytes contain zeros. StartPlay was not called, so
        // nothing takes them out of the buffer and the count is exactly 8.
        QVERIFY(api.InputData(5, "\0\0\1\xFC\4\0\0\0", 8, 0));
        QCOMPARE(api.GetSourceBufferRemain(5), 8);
        QVERIFY(api.ResetBuffer(5, 3));
        QVERIFY(api.ResetBuffer(5, 1));
        QCOMPARE(api.GetBufferValue(5, PLAYAPI_BUF_SOURCE), 0);
        QVERIFY(api.CloseStream(5));
        QVERIFY(!api.CloseStream(5));
    }

    void streamChunks_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<int>("maxChunk");
        // With at most 700 bytes a call, larger coded frames arrive split over several calls; with
        // up to 200000, one call can carry several frames. The pictures must come out the same.
        QTest::newRow("D1 small chunks") << "D1" << 700;
        QTest::newRow("D1 large chunks") << "D1" << 200000;
        QTest::newRow("1080p") << "1080p" << 65536;
    }

    // Every frame, in order, at the right size, with the least delay.
    void streamChunks()
    {
        QFETCH(QString, clip);
        QFETCH(int, maxChunk);
        const Clip& c = clipByName(clip);
        FrameLog log;
        // Set before the port is opened, since the callback may read it from then on.
        log.expectWidth = c.width;
        log.expectHeight = c.height;
        const int port = 3;
        QVERIFY(api.OpenStreamEx(port, 7680000, PLAYAPI_STREAM_REALTIME, onDisplay, 1, &log));
        QVERIFY(api.StartPlay(port, 0));
        QVERIFY(feed(api, port, frameClip(c, true), 7, maxChunk));
        QVERIFY(log.waitFrames(int(c.frames.size())));
        // waitFrames is content with enough pictures; the exact comparison also shows a lost,
        // repeated or misplaced one.
        QCOMPARE(log.snapshot(), range(0, int(c.frames.size())));
        QCOMPARE(log.badSize, 0);
        QCOMPARE(log.wrongSize, 0);
        // Two 32-bit values, width and then height, hence the 8 bytes.
        int32_t size[2] = {0, 0};
        int32_t written = 0;
        QVERIFY(api.QueryInfo(port, PLAYAPI_QUERY_PICTURE_SIZE, reinterpret_cast<char*>(size), 8, &written));
        QCOMPARE(written, 8);
        QCOMPARE(size[0], c.width);
        QCOMPARE(size[1], c.height);
        QVERIFY(api.StopPlay(port));
        QVERIFY(api.CloseStream(port));
    }

    void fileOpen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("clip");
        QTest::newRow("framed raw D1") << "h264" << "D1";
        QTest::newRow("avi D1") << "avi" << "D1";
        QTest::newRow("framed raw 1080p") << "h264" << "1080p";
        QTest::newRow("avi 1080p") << "avi" << "1080p";
    }

    // A recording plays from first to last frame and reports its end once.
    void fileOpen()
    {
        QFETCH(QString, kind);
        QFETCH(QString, clip);
        const Clip& c = clipByName(clip);
        const int total = int(c.frames.size());
        // writeFile builds the same path from the same name, so both kinds of file are opened
        // through this one.
        const QString path = tmp.filePath(clip + "." + kind);
        if (kind == "avi")
            QVERIFY(writeAvi(c, path));
        else
            QVERIFY(!writeFile(clip + ".h264", frameClip(c, true)).isEmpty());
        FrameLog log;
        log.expectWidth = c.width;
        log.expectHeight = c.height;
        const int port = 64;
        QVERIFY(api.OpenFileEx(port, qPrintable(path), onFileRef, onDisplay, &log));
        QVERIFY(api.SetFileEndCallBack(port, onFileEnd, &log));
        int32_t frames = 0, written = 0;
        QVERIFY(api.QueryInfo(port, PLAYAPI_QUERY_FILE_FRAMES, reinterpret_cast<char*>(&frames), 4, &written));
        QCOMPARE(frames, total);
        for (int i = 0; i < 4; ++i)
            QVERIFY(api.PlayFast(port));
        QVERIFY(!api.PlayFast(port));  // the fastest step
        QVERIFY(api.StartPlay(port, 0));
        QVERIFY(log.waitEnds(1));
        QCOMPARE(log.snapshot(), range(0, total));
        QCOMPARE(log.badSize, 0);
        QCOMPARE(log.wrongSize, 0);
        QCOMPARE(api.GetPlayPos(port), 1.0f);
        // Leaves time for a second end or file callback to arrive, which the counts of 1 below
        // would then show.
        QTest::qWait(100);
        int ends, refs;
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            ends = log.ends;
            refs = log.fileRefs;
        }
        QCOMPARE(ends, 1);
        QCOMPARE(refs, 1);
        QVERIFY(api.StopPlay(port));
        QVERIFY(api.CloseFile(port));
    }

    // A file-end callback registered only after the file has ended still
    // hears of the end, once.
    void fileEndRegisteredLate()
    {
        Clip tiny = cif;
        tiny.frames.resize(3);
        const QString path = writeFile("tiny.h264", frameClip(tiny));
        QVERIFY(!path.isEmpty());
        FrameLog log;
        const int port = 67;
        QVERIFY(api.OpenFileEx(port, qPrintable(path), nullptr, onDisplay, &log));
        for (int i = 0; i < 4; ++i)
            QVERIFY(api.PlayFast(port));
        QVERIFY(api.StartPlay(port, 0));
        QVERIFY(log.waitFrames(3));
        // Position 1.0 shows that the last picture is out, but not yet that the player has dealt
        // with the end; the wait after it covers that.
        QTRY_COMPARE(api.GetPlayPos(port), 1.0f);
        QTest::qWait(300);  // the player meets the end of the file with no one to tell
        QVERIFY(api.SetFileEndCallBack(port, onFileEnd, &log));
        QVERIFY(log.waitEnds(1, 5000));
        QVERIFY(api.SetFileEndCallBack(port, onFileEnd, &log));  // the same end is not told twice
        QTest::qWait(100);
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            QCOMPARE(log.ends, 1);
        }
        // A new end after a jump back is told again.
        QVERIFY(api.SetPlayPos(port, 0.0f));
        // The count can go from 1 to 2 only when the jump made the file end anew, as the first end
        // was shown not to repeat.
        QVERIFY(log.waitEnds(2, 5000));
        QVERIFY(api.CloseFile(port));
    }

    // A display callback that does not return holds up neither StopPlay
    // nor CloseStream past their bound; its thread ends on its own later and
    // shows nothing more.
    void stuckCallbackStop()
    {
        Stuck stuck;
        const int port = 69;
        QVERIFY(api.OpenStreamEx(port, 7680000, 0, onDisplayStuck, 1, &stuck));
        QVERIFY(api.StartPlay(port, 0));
        QVERIFY(feed(api, port, frameClip(cif), 5));
        {
            // Without this wait StopPlay could come before the first picture, and there would be
            // no blocked callback to test.
            std::unique_lock<std::mutex> lock(stuck.mutex);
            QVERIFY(stuck.cv.wait_for(lock, std::chrono::seconds(30), [&]() { return stuck.entered > 0; }));
        }
        // The callback blocks for up to 20 seconds and the limit here is 10, so a stop that waited
        // for the callback to return would be caught.
        QElapsedTimer timer;
        timer.start();
        QVERIFY(api.StopPlay(port));
        QVERIFY(api.CloseStream(port));
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(api.OpenStreamEx(port, 7680000, 0, onDisplayStuck, 1, &stuck));  // the number is free again
        QVERIFY(api.CloseStream(port));
        {
            std::lock_guard<std::mutex> lock(stuck.mutex);
            stuck.release = true;
            stuck.cv.notify_all();
        }
        // stuck lives on this function's stack, so the released callback is given time to leave
        // before the function returns. The count must still be 1 although 40 frames were fed.
        QTest::qWait(300);
        std::lock_guard<std::mutex> lock(stuck.mutex);
        QCOMPARE(stuck.calls, 1);
    }

    void soundCodecs_data()
    {
        QTest::addColumn<int>("codec");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QVector<int>>("samples");
        // 0xD5 and 0x55 are the smallest positive and negative A-law values, 0xAA is the largest
        // positive one.
        QTest::newRow("A-law") << 14 << QByteArray("\xD5\x55\xAA", 3) << QVector<int>{8, -8, 32256};
        // 0xFF is the mu-law zero, 0x80 and 0x00 are the two extremes, and 0xF0 lies in the lowest
        // segment.
        QTest::newRow("mu-law") << 10 << QByteArray("\xFF\x80\x00\xF0", 4)
                                << QVector<int>{0, 32124, -32124, 120};
        // Little-endian pairs: 34 12 is 0x1234 = 4660, and CC ED is 0xEDCC, which is -4660 as a
        // signed value.
        QTest::newRow("16-bit PCM") << 12 << QByteArray("\x34\x12\xCC\xED\xFF\x7F", 6)
                                    << QVector<int>{4660, -4660, 32767};
        // Unsigned bytes centred on 128 and scaled by 256: 0xFF gives 127 * 256 = 32512, 0x00
        // gives -128 * 256 = -32768.
        QTest::newRow("8-bit PCM") << 7 << QByteArray("\x80\xFF\x00", 3) << QVector<int>{0, 32512, -32768};
        // No samples may come from a codec the player does not know, yet the recording must still
        // open and have a sound stream.
        QTest::newRow("unknown codec") << 99 << QByteArray("\x01\x02", 2) << QVector<int>{};
    }

    // Each sound coding of the stream is decoded to the right 16-bit samples
    // (seen in an AVI recording, which stores the sound decoded).
    void soundCodecs()
    {
        QFETCH(int, codec);
        QFETCH(QByteArray, payload);
        QFETCH(QVector<int>, samples);
        Clip one = cif;
        one.frames.resize(1);
        QByteArray bytes = frameClip(one);
        uint8_t h[streamframe::AUDIO_HEADER_SIZE];
        streamframe::writeAudioHeader(h, uint8_t(codec), 16, uint16_t(payload.size()));
        bytes.append(reinterpret_cast<const char*>(h), sizeof h);
        bytes.append(payload);
        // The codec number in the name gives each row a file of its own.
        const QString path = tmp.filePath(QStringLiteral("codec%1.avi").arg(codec));
        const int port = 70;
        // There is no display callback and no StartPlay here: the recording is made from what
        // InputData receives, without playing it.
        QVERIFY(api.OpenStreamEx(port, 0, 0, nullptr, 1, nullptr));
        QVERIFY(api.StartDataRecord(port, qPrintable(path), PLAYAPI_RECORD_AVI));
        QVERIFY(api.InputData(port, bytes.constData(), bytes.size(), 0));
        QVERIFY(api.StopDataRecord(port));
        QVERIFY(api.CloseStream(port));
        std::vector<int> got;
        QVERIFY(readAviSamples(path, got));
        QCOMPARE(QVector<int>(got.begin(), got.end()), samples);
    }

    // Slow steps stretch the time between pictures of a file; there are four.
    void playSlow()
    {
        const QString path = writeFile("slow.h264", frameClip(cif));
        FrameLog log;
        const int port = 71;
        QVERIFY(api.OpenFileEx(port, qPrintable(path), nullptr, onDisplay, &log));
        // Four steps take the speed to 1/16, so the 40 ms between pictures become 640 ms, and 300
        // ms after the first picture there is still just one.
        for (int i = 0; i < 4; ++i)
            QVERIFY(api.PlaySlow(port));
        QVERIFY(!api.PlaySlow(port));  // the slowest step
        QVERIFY(api.StartPlay(port, 0));
        QVERIFY(log.waitFrames(1));
        QTest::qWait(300);  // one picture in 640 ms at 1/16 of 25 a second
        QCOMPARE(log.count(), 1);
        // Four steps lead back to normal speed and four more to the fastest, so the remaining
        // pictures fit the 10 second limit.
        for (int i = 0; i < 8; ++i)
            QVERIFY(api.PlayFast(port));
        QVERIFY(log.waitFrames(40, 10000));
        QCOMPARE(log.snapshot(), range(0, 40));
        QVERIFY(!api.PlaySlow(99));  // no such port
        QVERIFY(api.CloseFile(port));
    }

    // Pause and resume of a live stream: nothing is shown while paused, what
    // arrived meanwhile follows in order on resume.
    void pauseResumeLive()
    {
        const QByteArray bytes = frameClip(d1);
        Clip head = d1;
        head.frames.resize(30);
        // frameClip writes the same bytes for the same leading frames, so the length of the first
        // 30 alone is the offset at which frame 30 starts in the full stream.
        const int split = frameClip(head).size();
        FrameLog log;
        const int port = 72;
        QVERIFY(api.OpenStreamEx(port, 7680000, PLAYAPI_STREAM_REALTIME, onDisplay, 1, &log));
        QVERIFY(api.StartPlay(port, 0));
        QVERIFY(feed(api, port, bytes.left(split), 21));
        QVERIFY(log.waitFrames(29));
        QVERIFY(api.PlayPause(port, 1));
        // A picture may still be on its way when the pause is set, so the count is read after this
        // wait and compared with itself later, not with a fixed 30.
        QTest::qWait(100);
        const int paused = log.count();
        QVERIFY(feed(api, port, bytes.mid(split), 22));
        QTest::qWait(300);
        QCOMPARE(log.count(), paused);
        QVERIFY(paused <= 30);
        QVERIFY(api.GetSourceBufferRemain(port) > 0);  // held, not dropped
        QVERIFY(api.PlayPause(port, 0));
        QVERIFY(log.waitFrames(120));
        QCOMPARE(log.snapshot(), range(0, 120));
        QVERIFY(api.CloseStream(port));
    }

    // Exports the program does not call still answer sensibly.
    void otherExports_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("SetDisplayCallBack") << "display";
        QTest::newRow("SetFileRefCallBack") << "fileref";
        QTest::newRow("OpenFile") << "openfile";
        QTest::newRow("QueryInfo frame rate") << "rate";
        QTest::newRow("QueryInfo frame time") << "time";
        QTest::newRow("QueryInfo played frames") << "played";
        QTest::newRow("GetBufferValue pictures") << "buffer3";
    }

    void otherExports()
    {
        QFETCH(QString, call);
        const QString path = writeFile("other.h264", frameClip(cif));
        FrameLog first, second;
        const int port = 73;
        // The branches start from the same open file at the fastest step. first receives the
        // pictures, except in the branch that opens the file again through OpenFile, which takes
        // no callback.
        QVERIFY(api.OpenFileEx(port, qPrintable(path), nullptr, call == "openfile" ? nullptr : onDisplay, &first));
        for (int i = 0; i < 4; ++i)
            api.PlayFast(port);
        int32_t value = -1, written = 0;
        char* out = reinterpret_cast<char*>(&value);
        if (call == "display") {
            // Set after the open, second takes the place of first: the old log must stay empty.
            QVERIFY(api.SetDisplayCallBack(port, onDisplay, &second));
            QVERIFY(api.StartPlay(port, 0));
            QVERIFY(second.waitFrames(40));
            QCOMPARE(first.count(), 0);
            QCOMPARE(second.snapshot(), range(0, 40));
            QVERIFY(!api.SetDisplayCallBack(99, onDisplay, &second));
        } else if (call == "fileref") {
            QVERIFY(api.SetFileRefCallBack(port, onFileRef, &second));
            QVERIFY(api.StartPlay(port, 0));
            QVERIFY(first.waitFrames(1));
            QTRY_COMPARE(second.fileRefs, 1);
            QVERIFY(!api.SetFileRefCallBack(99, onFileRef, &second));
        } else if (call == "openfile") {
            QVERIFY(api.CloseFile(port));
            QVERIFY(api.OpenFile(port, qPrintable(path)));
            QVERIFY(!api.OpenFile(port, qPrintable(path)));  // taken
            QVERIFY(!api.OpenFile(port + 1, qPrintable(tmp.filePath("none.h264"))));
            QVERIFY(api.SetDisplayCallBack(port, onDisplay, &second));
            QVERIFY(api.StartPlay(port, 0));
            QVERIFY(second.waitFrames(40));
        } else if (call == "rate") {
            QVERIFY(api.QueryInfo(port, PLAYAPI_QUERY_FRAME_RATE, out, 4, &written));
            QCOMPARE(written, 4);
            QCOMPARE(value, 25);
            // The 2-byte buffer cannot hold the 4-byte answer, so the query must refuse it.
            QVERIFY(!api.QueryInfo(port, PLAYAPI_QUERY_FRAME_RATE, out, 2, &written));  // too short
        } else if (call == "time") {
            QVERIFY(api.StartPlay(port, 0));
            QVERIFY(first.waitFrames(1));
            QVERIFY(api.QueryInfo(port, PLAYAPI_QUERY_FRAME_TIME, out, 4, &written));
            QCOMPARE(written, 4);
            // This is the time frameClip writes into its key headers.
            QCOMPARE(uint32_t(value), streamframe::packTime({2026, 12, 13, 10, 20, 30}));
        } else if (call == "played") {
            QVERIFY(api.QueryInfo(port, PLAYAPI_QUERY_PLAYED_FRAMES, out, 4, &written));
            QCOMPARE(value, 0);
            QVERIFY(api.SetFileEndCallBack(port, onFileEnd, &first));
            QVERIFY(api.StartPlay(port, 0));
            QVERIFY(first.waitEnds(1));
            QVERIFY(api.QueryInfo(port, PLAYAPI_QUERY_PLAYED_FRAMES, out, 4, &written));
            QCOMPARE(value, 40);
        } else if (call == "buffer3") {
            QCOMPARE(api.GetBufferValue(port, PLAYAPI_BUF_VIDEO), 0);
            // From the fastest step, four calls reach normal speed and four more the slowest. The
            // decoded picture then waits 640 ms for its turn, long enough to be seen in the
            // buffer.
            for (int i = 0; i < 8; ++i)
                api.PlaySlow(port);  // 1/16 of the frame rate
            QVERIFY(api.StartPlay(port, 0));
            QVERIFY(first.waitFrames(1));
            QTRY_COMPARE(api.GetBufferValue(port, PLAYAPI_BUF_VIDEO), 1);  // the next picture waits its time
            for (int i = 0; i < 8; ++i)
                api.PlayFast(port);
            QVERIFY(first.waitFrames(40));
            QTRY_COMPARE(api.GetBufferValue(port, PLAYAPI_BUF_VIDEO), 0);
        }
        QVERIFY(api.CloseFile(port));
    }

    // Pause stops the pictures, resume goes on where it stopped.
    void pauseResume()
    {
        const QString path = writeFile("pause.h264", frameClip(d1));
        QVERIFY(!path.isEmpty());
        FrameLog log;
        const int port = 65;
        QVERIFY(api.OpenFileEx(port, qPrintable(path), nullptr, onDisplay, &log));
        // At this speed the 120 frames take 2.4 seconds, so a pause after five pictures falls well
        // inside the file.
        QVERIFY(api.PlayFast(port));  // 50 pictures a second
        QVERIFY(api.StartPlay(port, 0));
        QVERIFY(log.waitFrames(5));
        QVERIFY(api.PlayPause(port, 1));
        QTest::qWait(100);
        const int paused = log.count();
        // 400 ms would bring about 20 more pictures if the pause did not hold. The wait before it
        // let a picture already on its way arrive.
        QTest::qWait(400);
        QCOMPARE(log.count(), paused);
        QVERIFY(paused < 120);
        QVERIFY(api.PlayPause(port, 0));
        QVERIFY(log.waitFrames(paused + 5, 5000));
        const std::vector<int> seen = log.snapshot();
        // How many pictures came depends on timing, so the list is compared with a range of its
        // own length: the pause may neither drop nor repeat one.
        QCOMPARE(seen, range(0, int(seen.size())));
        QVERIFY(api.CloseFile(port));
    }

    // Single steps forward and back, and a jump while paused.
    void stepAndSeek()
    {
        const QString path = writeFile("step.h264", frameClip(d1));
        FrameLog log;
        const int port = 66;
        QVERIFY(api.OpenFileEx(port, qPrintable(path), nullptr, onDisplay, &log));
        // Paused before the start, so each picture that follows comes from one call in the test
        // and the counts can be exact.
        QVERIFY(api.PlayPause(port, 1));
        QVERIFY(api.StartPlay(port, 0));
        QTest::qWait(100);
        QCOMPARE(log.count(), 0);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(api.PlayOneByOneForhead(port));
            QVERIFY(log.waitFrames(i + 1, 5000));
        }
        QCOMPARE(log.snapshot(), range(0, 3));
        // Pictures 0, 1 and 2 were shown, so one step back from 2 shows 1.
        QVERIFY(api.PlayOneByOneBack(port));
        QVERIFY(log.waitFrames(4, 5000));
        QCOMPARE(log.snapshot().back(), 1);
        // 0.5 * 120 frames leads to frame 60. The position counts the shown picture as played, so
        // it reads 61 / 120 = 0.508 and not 0.5.
        QVERIFY(api.SetPlayPos(port, 0.5f));
        QVERIFY(log.waitFrames(5, 5000));
        QCOMPARE(log.snapshot().back(), 60);
        QVERIFY(qAbs(api.GetPlayPos(port) - 61.0f / 120.0f) < 0.001f);
        QVERIFY(!api.SetPlayPos(port, 1.5f));
        QTest::qWait(100);
        QCOMPARE(log.count(), 5);  // paused: nothing more
        // Sends the current picture through the callback again, which adds a sixth entry with the
        // same number 60.
        QVERIFY(api.RefreshPlay(port));
        QVERIFY(log.waitFrames(6, 5000));
        QCOMPARE(log.snapshot().back(), 60);
        QVERIFY(api.CloseFile(port));
    }

    void snapshot_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("jpeg") << 0 << "shot.jpg" << QByteArray("jpeg");
        QTest::newRow("bmp") << 1 << "shot.bmp" << QByteArray("bmp");
    }

    void snapshot()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        FrameLog log;
        const int port = 7;
        QVERIFY(api.OpenStreamEx(port, 7680000, 0, onDisplay, 1, &log));
        QVERIFY(api.StartPlay(port, 0));
        // The cut may fall inside a frame; three whole pictures are enough for the snapshot.
        QVERIFY(feed(api, port, frameClip(d1).left(600000), 3));
        QVERIFY(log.waitFrames(3));
        const QString path = tmp.filePath(name);
        QVERIFY(api.CatchPic(port, qPrintable(path), type));
        QImageReader reader(path);
        QCOMPARE(reader.format(), format);
        const QImage image = reader.read();
        QCOMPARE(image.size(), QSize(704, 576));
        // No file under this temporary name may be left beside the finished picture.
        QVERIFY(!QFile::exists(path + ".part"));
        QVERIFY(!api.CatchPic(port, qPrintable(tmp.filePath("no/such/dir/x.jpg")), type));
        QVERIFY(api.CloseStream(port));
    }

    void dataRecord_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("playing");
        QTest::newRow("raw, playing") << 0 << "rec.h264" << true;
        QTest::newRow("avi, playing") << 1 << "rec.avi" << true;
        QTest::newRow("raw, not started") << 0 << "rec2.h264" << false;
        QTest::newRow("avi, not started") << 1 << "rec2.avi" << false;
    }

    // A recording holds what was fed between its start and its stop, also
    // what the player had taken and not yet played at the stop, and plays
    // back frame for frame.
    void dataRecord()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(bool, playing);
        const QString path = tmp.filePath(name);
        const QByteArray all = frameClip(d1, true);
        // Not started, the first key-frame group is fed before the recording.
        Clip head = d1;
        // With 0 frames the head is empty, before is 0 and the recording covers the whole clip.
        // With 50 the recording starts exactly at the key frame 50, so the file must hold frames
        // 50 to 119.
        head.frames.resize(playing ? 0 : 50);
        const int before = frameClip(head, true).size();
        const int first = playing ? 0 : 50;
        FrameLog live;
        const int port = 8;
        QVERIFY(api.OpenStreamEx(port, 7680000, 0, onDisplay, 1, &live));
        if (playing)
            QVERIFY(api.StartPlay(port, 0));
        QVERIFY(feed(api, port, all.left(before), 11));
        QVERIFY(api.StartDataRecord(port, qPrintable(path), type));
        QVERIFY(!api.StartDataRecord(port, qPrintable(path), type));  // one at a time
        QVERIFY(feed(api, port, all.mid(before), 12));
        QVERIFY(api.StopDataRecord(port));  // at once: part of the stream may not be played yet
        QVERIFY(!api.StopDataRecord(port));
        QVERIFY(api.CloseStream(port));

        if (type == PLAYAPI_RECORD_AVI) {
            // The A-law sound is stored as 16-bit PCM: D5 is +8.
            qint64 samples = 0, wrong = 0;
            QVERIFY(readAviSound(path, samples, wrong));
            // One A-law byte makes one sample and each video frame is followed by 320 of them:
            // 38400 samples for the whole clip, 22400 for the 70 frames from 50 on.
            QCOMPARE(samples, qint64(120 - first) * 320);
            QCOMPARE(wrong, qint64(0));
        }

        FrameLog played;
        // The number was closed as a stream and is opened here as a file, so the recording is
        // judged by what the player itself reads back from it.
        QVERIFY(playToEnd(port, path, played));
        QCOMPARE(played.snapshot(), range(first, 120));
        QVERIFY(api.CloseFile(port));
    }

    // A recording of a played file labels its sound with the file's rate.
    void dataRecordSoundRate()
    {
        const QString source = tmp.filePath("rate16k.avi");
        Clip c = cif;
        QVERIFY(writeAvi(c, source, 16000));
        const QString path = tmp.filePath("rate16k-rec.avi");
        FrameLog log;
        const int port = 68;
        QVERIFY(api.OpenFileEx(port, qPrintable(source), nullptr, onDisplay, &log));
        QVERIFY(api.SetFileEndCallBack(port, onFileEnd, &log));
        // Started before StartPlay, so the first sound block is not missed; the stop comes after
        // the end of the file, so the last one is in as well.
        QVERIFY(api.StartDataRecord(port, qPrintable(path), PLAYAPI_RECORD_AVI));
        for (int i = 0; i < 4; ++i)
            api.PlayFast(port);
        QVERIFY(api.StartPlay(port, 0));
        QVERIFY(log.waitEnds(1));
        QVERIFY(api.StopDataRecord(port));
        QVERIFY(api.CloseFile(port));
        AVFormatContext* fmt = nullptr;
        QVERIFY(avformat_open_input(&fmt, path.toLocal8Bit().constData(), nullptr, nullptr) >= 0);
        int rate = 0;
        qint64 bytes = 0;
        if (avformat_find_stream_info(fmt, nullptr) >= 0) {
            int audio = -1;
            for (unsigned i = 0; i < fmt->nb_streams; ++i)
                if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                    rate = fmt->streams[i]->codecpar->sample_rate;
                    audio = int(i);
                }
            AVPacket* pkt = av_packet_alloc();
            while (audio >= 0 && av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == audio)
                    bytes += pkt->size;
                av_packet_unref(pkt);
            }
            av_packet_free(&pkt);
        }
        avformat_close_input(&fmt);
        QCOMPARE(rate, 16000);
        // 640 samples of 2 bytes for each of the 40 frames make 51200 bytes.
        QCOMPARE(bytes, qint64(40) * (16000 / 25) * 2);  // every sound block, as played
    }

    void recordOnFullDrive_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("smallDrive");
        QTest::newRow("raw, a device that takes nothing") << 0 << false;
        QTest::newRow("avi, a device that takes nothing") << 1 << false;
        QTest::newRow("raw, a small drive filled up") << 0 << true;
        QTest::newRow("avi, a small drive filled up") << 1 << true;
    }

    // A recording whose drive has no room left ends its file: the port
    // tells it as failed, with the system's error and the time since its
    // data ended, writes nothing more, and a framed stream's file holds only
    // whole frames. The stop ends it as any other.
    void recordOnFullDrive()
    {
        QFETCH(int, type);
        QFETCH(bool, smallDrive);
        SmallDrive::Drive drive;
        // Linux lets this device be opened for writing but fails the writes with ENOSPC, so this
        // row needs no drive to fill.
        QString path = QStringLiteral("/dev/full");
        if (smallDrive) {
            if (!SmallDrive::Unavailable().isEmpty())
                QSKIP(qPrintable(SmallDrive::Unavailable()));
            QVERIFY2(drive.Mount(tmp.filePath(QStringLiteral("small")), 1024), qPrintable(drive.Error()));
            path = drive.Folder() + (type == PLAYAPI_RECORD_AVI ? "/rec.avi" : "/rec.h264");
        }
        const int port = 9;
        api.CloseStream(port);   // left open by a row that failed
        FrameLog live;
        QVERIFY(api.OpenStreamEx(port, 7680000, 0, onDisplay, 1, &live));
        QVERIFY(api.StartPlay(port, 0));
        QCOMPARE(recordState(port).state, PLAYAPI_RECORDING_IDLE);
        QVERIFY(api.StartDataRecord(port, qPrintable(path), type));
        QCOMPARE(recordState(port).state, PLAYAPI_RECORDING_WRITING);
        const QByteArray clip = frameClip(d1, true);
        // The clip begins with a key frame, so it can be fed over and over as one stream. The loop
        // ends as soon as the state changes, or after 40 rounds; the wait below it then decides
        // whether the failure was reported.
        for (int round = 0; round < 40 && recordState(port).state == PLAYAPI_RECORDING_WRITING; ++round)
            QVERIFY(feed(api, port, clip, quint32(round)));
        QVERIFY(WaitUntil([&] { return recordState(port).state == PLAYAPI_RECORDING_FAILED; }));
        QCOMPARE(recordState(port).error, ENOSPC);
        const qint64 size = QFileInfo(path).size();
        // A growing idle time shows that the failed recording keeps the moment its data ended. The
        // clip fed after this must neither change the state nor make the file larger.
        QVERIFY(WaitUntil([&] { return recordState(port).idleMs >= 300; }));
        QVERIFY(feed(api, port, clip, 99));
        QCOMPARE(recordState(port).state, PLAYAPI_RECORDING_FAILED);
        if (smallDrive) {
            drive.Empty();
            QVERIFY(size > 100 * 1024);
            QCOMPARE(QFileInfo(path).size(), size);   // nothing written after the error
            // The raw recording keeps the device framing that wholeFrames can walk through; an AVI
            // file does not.
            if (type == PLAYAPI_RECORD_RAW)
                QVERIFY2(wholeFrames(path), "the file ends with its last whole frame");
            // What was written plays.
            const int other = 10;
            api.CloseFile(other);
            FrameLog played;
            QVERIFY(playToEnd(other, path, played));
            // The clip was fed repeatedly, so the numbers can start again at 0 after 119 and just
            // their count is checked. 50 pictures are the length of one key-frame group.
            QVERIFY2(played.snapshot().size() >= 50, qPrintable(QString::number(played.snapshot().size())));
            QVERIFY(api.CloseFile(other));
        }
        // Stopping a failed recording succeeds once and takes the port back to idle; a second stop
        // finds nothing to end.
        QVERIFY(api.StopDataRecord(port));
        QCOMPARE(recordState(port).state, PLAYAPI_RECORDING_IDLE);
        QVERIFY(!api.StopDataRecord(port));
        // The port records again, into a file that has room.
        const QString next = tmp.filePath(type == PLAYAPI_RECORD_AVI ? "after-full.avi" : "after-full.h264");
        QVERIFY(api.StartDataRecord(port, qPrintable(next), type));
        QVERIFY(feed(api, port, clip, 100));
        QVERIFY(api.StopDataRecord(port));
        QVERIFY(QFileInfo(next).size() > 100 * 1024);
        QVERIFY(api.CloseStream(port));
    }

    void badStream_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("firstSure");  // frames from here on must all come, in order
        const QByteArray good = frameClip(d1);
        // The fixed seed keeps the rows the same from run to run. They draw from one generator in
        // turn, so a row added in the middle changes the random bytes of the rows after it.
        QRandomGenerator rng(99);
        auto randomBytes = [&rng](int n) {
            QByteArray b(n, 0);
            for (int i = 0; i < n; ++i)
                b[i] = char(rng.bounded(256));
            return b;
        };
        QTest::newRow("random bytes before the stream") << randomBytes(300000) + good << 0;

        QByteArray between;
        {
            const QByteArray framed = frameClip(d1);
            int pos = 0;
            for (const ClipFrame& f : d1.frames) {
                // A key header takes 16 bytes and a video header 8, so pos steps through the
                // framed clip one frame at a time, with 0 to 39 random bytes put in front of each.
                const int len = (f.key ? 16 : 8) + f.data.size();
                between += randomBytes(int(rng.bounded(40))) + framed.mid(pos, len);
                pos += len;
            }
        }
        QTest::newRow("garbage between frames") << between << 0;

        // Frame 10 cut in half: its header still claims the whole length.
        {
            QByteArray cut;
            const QByteArray framed = frameClip(d1);
            int pos = 0;
            for (int i = 0; i < 120; ++i) {
                const ClipFrame& f = d1.frames[size_t(i)];
                const int len = (f.key ? 16 : 8) + f.data.size();
                // The header of frame 10 announces more than follows it, so bytes of the next
                // frames can be taken for its payload. Frames up to the next key frame build on
                // what is lost, which makes 50 the first sure one.
                cut += i == 10 ? framed.mid(pos, len / 2) : framed.mid(pos, len);
                pos += len;
            }
            QTest::newRow("truncated frame") << cut << 50;
        }
        // Frame 20 announces an impossible length.
        {
            QByteArray wrong = good;
            int pos = 0;
            for (int i = 0; i < 20; ++i)
                pos += (d1.frames[size_t(i)].key ? 16 : 8) + d1.frames[size_t(i)].data.size();
            // The payload length sits at offset 4 of the header. Frame 20 and those that build on
            // it may be lost, so the pictures are sure again from key frame 50.
            streamframe::writeLe32(reinterpret_cast<uint8_t*>(wrong.data()) + pos + 4, 0x7FFFFFF0u);
            QTest::newRow("wrong length") << wrong << 50;
        }
        // A key frame of another codec and its followers, then the clip.
        {
            QByteArray other;
            uint8_t h[16];
            streamframe::writeKeyHeader(h, 704, 576, 25, 0, 5000);
            // The codec is in the low half of byte 4; the mask keeps the high half as
            // writeKeyHeader set it.
            h[4] = (h[4] & 0xF0) | 5;
            other.append(reinterpret_cast<const char*>(h), 16);
            other += randomBytes(5000);
            streamframe::writeVideoHeader(h, 3000);
            other.append(reinterpret_cast<const char*>(h), 8);
            other += randomBytes(3000);
            QTest::newRow("non-H.264 payload") << other + good << 0;
        }
        // H.264 headers around random payloads.
        {
            QByteArray junk;
            uint8_t h[16];
            for (int i = 0; i < 30; ++i) {
                const int n = 100 + int(rng.bounded(4000));
                // Frames 0, 10 and 20 get key headers and the rest video headers. The headers are
                // well formed and carry the right lengths, so it is the payload and not the
                // framing that is broken.
                if (i % 10 == 0) {
                    streamframe::writeKeyHeader(h, 704, 576, 25, 0, uint32_t(n));
                    junk.append(reinterpret_cast<const char*>(h), 16);
                } else {
                    streamframe::writeVideoHeader(h, uint32_t(n));
                    junk.append(reinterpret_cast<const char*>(h), 8);
                }
                junk += randomBytes(n);
            }
            QTest::newRow("random payloads") << junk + good << 0;
        }
        // 1000 lies beyond the last frame number, which badStream takes to mean that no picture is
        // expected.
        QTest::newRow("random only") << randomBytes(1 << 20) << 1000;
    }

    void badStream()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, firstSure);
        FrameLog log;
        const int port = 9;
        QVERIFY(api.OpenStreamEx(port, 7680000, 0, onDisplay, 1, &log));
        QVERIFY(api.StartPlay(port, 0));
        QVERIFY(feed(api, port, bytes, 5, 30000));
        if (firstSure < 120) {
            // How many pictures come before the sure ones is open, so the wait looks for frame 119
            // at the end of the list and not for a count.
            QVERIFY(log.waitUntil([](FrameLog& l) { return !l.numbers.empty() && l.numbers.back() == 119; }));
            const std::vector<int> seen = log.snapshot();
            // Pictures before firstSure may be missing or unreadable. From its first appearance
            // on, the list must run to 119 without a gap: for firstSure = 50 that is 70 numbers.
            const auto at = std::find(seen.begin(), seen.end(), firstSure);
            QVERIFY(at != seen.end());
            QCOMPARE(std::vector<int>(at, seen.end()), range(firstSure, 120));
        } else {
            // Nothing decodable: the port stays quiet and keeps working.
            QTRY_COMPARE_WITH_TIMEOUT(api.GetSourceBufferRemain(port) < 4, true, 10000);
        }
        QCOMPARE(log.badSize, 0);
        QVERIFY(api.CloseStream(port));
    }

    void badFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // The empty name makes badFile keep its preset path, to a file that was not created.
        QTest::newRow("missing") << "" << QByteArray();
        QTest::newRow("directory") << "dir" << QByteArray();
        QTest::newRow("empty") << "empty.h264" << QByteArray("");
        QTest::newRow("text") << "text.h264" << QByteArray(5000, 'x');
        // Begins with a RIFF signature and has filler where the lists should be. The length 16 is
        // given because the size field contains zeros.
        QTest::newRow("broken avi") << "broken.avi" << QByteArray("RIFF\x10\0\0\0AVI LIST", 16) + QByteArray(100, '\x7f');
    }

    void badFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QString path = tmp.filePath("missing.h264");
        if (name == "dir") {
            path = tmp.filePath("adir");
            QVERIFY(QDir().mkpath(path));
        } else if (!name.isEmpty()) {
            path = writeFile(name, content);
        }
        FrameLog log;
        QVERIFY(!api.OpenFileEx(70, qPrintable(path), nullptr, onDisplay, &log));
        // A refused open must leave the port closed, so starting and closing it fail as well.
        QVERIFY(!api.StartPlay(70, 0));
        QVERIFY(!api.CloseFile(70));
        QVERIFY(!api.OpenFileEx(70, nullptr, nullptr, onDisplay, &log));
    }

    // A file cut short plays what it holds and ends.
    void truncatedFile()
    {
        const QByteArray framed = frameClip(d1);
        const QString path = writeFile("cut.h264", framed.left(framed.size() * 6 / 10));
        FrameLog log;
        const int port = 71;
        QVERIFY(playToEnd(port, path, log));
        const std::vector<int> seen = log.snapshot();
        // Where 60 percent of the bytes end depends on the coded sizes, so the count is checked
        // against bounds; more than 50 pictures means that the second key frame was reached. The
        // order is then compared over the length found.
        QVERIFY(seen.size() > 50 && seen.size() < 120);
        QCOMPARE(seen, range(0, int(seen.size())));
        QVERIFY(api.CloseFile(port));
    }

    void colorValues()
    {
        const QString path = writeFile("color.h264", frameClip(d1));
        FrameLog log;
        const int port = 72;
        int32_t b = 0, c = 0, s = 0, h = 0;
        QVERIFY(!api.GetColor(port, 0, &b, &c, &s, &h));
        QVERIFY(api.OpenFileEx(port, qPrintable(path), nullptr, onDisplay, &log));
        QVERIFY(api.GetColor(port, 0, &b, &c, &s, &h));
        QCOMPARE(QVector<int>({b, c, s, h}), QVector<int>({64, 64, 64, 64}));
        // 0 is below the accepted range and 129 above it, tried on two different values.
        QVERIFY(!api.SetColor(port, 0, 0, 64, 64, 64));
        QVERIFY(!api.SetColor(port, 0, 64, 129, 64, 64));
        // Paused before the start, so the step shows picture 0 and the jump to 0.0 shows it once
        // more. means[0] and means[1] then belong to the same picture and differ through the color
        // values alone.
        QVERIFY(api.PlayPause(port, 1));
        QVERIFY(api.StartPlay(port, 0));
        QVERIFY(api.PlayOneByOneForhead(port));
        QVERIFY(log.waitFrames(1, 5000));
        QVERIFY(api.SetColor(port, 0, 100, 64, 90, 70));
        QVERIFY(api.GetColor(port, 0, &b, &c, &s, &h));
        QCOMPARE(QVector<int>({b, c, s, h}), QVector<int>({100, 64, 90, 70}));
        QVERIFY(api.SetPlayPos(port, 0.0f));
        QVERIFY(log.waitFrames(2, 5000));
        int first, before, after;
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            first = log.numbers[0];
            before = log.means[0];
            after = log.means[1];
        }
        QCOMPARE(first, 0);
        QVERIFY2(after > before + 40, qPrintable(QString("%1 %2").arg(before).arg(after)));
        QVERIFY(api.CloseFile(port));
    }

    // No audio device on the build machines: the sound calls answer and
    // nothing breaks; the talk port opens as the program opens it.
    void soundAndTalkPort()
    {
        const int port = 99;
        QVERIFY(api.OpenStream(port, nullptr, 0, 1024000));
        QVERIFY(api.SetStreamOpenMode(port, 0));
        QVERIFY(api.SetDisplayBuf(port, 6));
        QVERIFY(api.StartPlay(port, 0));
        // The result depends on the machine, so it is logged and not tested.
        const bool sound = api.PlaySound(port);
        if (!sound)
            qInfo("no audio output device: PlaySound reports false");
        QByteArray talk;
        uint8_t h[8];
        for (int i = 0; i < 20; ++i) {
            streamframe::writeAudioHeader(h, 14, 2, 480);
            talk.append(reinterpret_cast<const char*>(h), 8);
            talk += QByteArray(480, char(0xD5));
        }
        // 20 frames of 8 + 480 bytes make 9760 bytes in one call. As they are whole frames, the
        // port must use them up to the last byte, with or without a sound device.
        QVERIFY(api.InputData(port, talk.constData(), talk.size(), 0));
        QTRY_COMPARE_WITH_TIMEOUT(api.GetSourceBufferRemain(port), 0, 5000);
        QVERIFY(api.SetVolume(port, 30000));
        QCOMPARE(api.GetVolume(port), 30000);
        QVERIFY(!api.SetVolume(port, 70000));
        QVERIFY(!api.SetVolume(port, -1));
        QVERIFY(api.ResetBuffer(port, PLAYAPI_BUF_AUDIO));
        QVERIFY(api.StopSoundShare(port));
        QVERIFY(api.StopSound());
        QVERIFY(api.StopPlay(port));
        QVERIFY(api.CloseStream(port));

        // Having no captures, the lambda converts to the plain function pointer that the export
        // takes.
        auto capture = [](const char*, int32_t, void*) {};
        const bool mic = api.OpenAudioRecord(capture, 16, 8000, 960, 0, nullptr);
        if (mic) {
            QVERIFY(!api.OpenAudioRecord(capture, 16, 8000, 960, 0, nullptr));  // one at a time
            QVERIFY(api.CloseAudioRecord());
        } else {
            qInfo("no audio input device: OpenAudioRecord reports false");
        }
        // On both paths no capture is open by now, so a further close is refused. The two opens
        // after it must fail through their arguments, a null callback and 12 in place of 16,
        // whether or not there is a device.
        QVERIFY(!api.CloseAudioRecord());
        QVERIFY(!api.OpenAudioRecord(nullptr, 16, 8000, 960, 0, nullptr));
        QVERIFY(!api.OpenAudioRecord(capture, 12, 8000, 960, 0, nullptr));
    }

    // The playback side closes and reopens a port from its file-end callback.
    void closeFromFileEnd()
    {
        const QString path = writeFile("again.h264", frameClip(cif));
        FrameLog log;
        Reopen reopen;
        reopen.api = &api;
        reopen.port = 73;
        // Kept inside reopen because the callback needs the path again when it opens the file for
        // the second time.
        reopen.path = path.toLocal8Bit();
        reopen.log = &log;
        QVERIFY(api.OpenFileEx(73, reopen.path.constData(), nullptr, onDisplay, &log));
        QVERIFY(api.SetFileEndCallBack(73, onFileEndReopen, &reopen));
        for (int i = 0; i < 4; ++i)
            api.PlayFast(73);
        QVERIFY(api.StartPlay(73, 0));
        QVERIFY(log.waitEnds(2));
        // The 40 frames are shown once by the open here and once by the open in the callback.
        QCOMPARE(log.count(), 80);
        QTRY_VERIFY(!api.CloseFile(73));  // closed by the second end
    }

    // 64 live ports decode at once, each fed from its own thread.
    void sixtyFourPorts()
    {
        const int ports = 64;
        // Held by pointer: the player is given the address of each log, which must not change
        // while the vector grows, and a type with a mutex cannot be moved.
        std::vector<std::unique_ptr<FrameLog>> logs;
        for (int i = 0; i < ports; ++i) {
            logs.emplace_back(new FrameLog);
            QVERIFY(api.OpenStreamEx(i, 7680000, 0, onDisplay, 1, logs.back().get()));
            QVERIFY(api.StartPlay(i, 0));
        }
        const QByteArray bytes = frameClip(cif, true);
        std::vector<std::thread> feeders;
        std::atomic<int> fed{0};
        for (int i = 0; i < ports; ++i)
            feeders.emplace_back([&, i]() {
                // A failing QVERIFY in this thread would just return from the lambda, so successes
                // are counted and checked on the test's thread after the join.
                if (feed(api, i, bytes, quint32(100 + i), 20000))
                    ++fed;
            });
        // Joined before the first check: a failed check returns from the function, and destroying
        // a std::thread that was not joined ends the program.
        for (auto& t : feeders)
            t.join();
        QCOMPARE(fed.load(), ports);
        for (int i = 0; i < ports; ++i) {
            // The limit is 120 seconds in place of the usual 30, because 64 decoders share the
            // machine's processors.
            QVERIFY2(logs[size_t(i)]->waitFrames(40, 120000), qPrintable(QString::number(i)));
            QCOMPARE(logs[size_t(i)]->snapshot(), range(0, 40));
        }
        for (int i = 0; i < ports; ++i)
            QVERIFY(api.CloseStream(i));
    }

    // A remote seek drops what the port still holds of the old position.
    void streamReset()
    {
        FrameLog log;
        const int port = 11;
        QVERIFY(api.OpenStreamEx(port, 7680000, PLAYAPI_STREAM_FILE, onDisplay, 1, &log));
        const QByteArray bytes = frameClip(d1);
        QVERIFY(api.InputData(port, bytes.constData() + 5000, 400000, 0));  // mid-stream, stale
        // The port was not started, so nothing is taken out and the bytes can be counted exactly.
        QCOMPARE(api.GetSourceBufferRemain(port), 400000);
        // On a stream, -1 serves as a reset and not as a position: the buffered bytes are gone
        // right after the call.
        QVERIFY(api.SetPlayPos(port, -1.0f));
        QCOMPARE(api.GetSourceBufferRemain(port), 0);
        QVERIFY(api.InputData(port, bytes.constData(), 1000, 0));
        QVERIFY(api.ResetSourceBuffer(port));
        QCOMPARE(api.GetBufferValue(port, PLAYAPI_BUF_SOURCE), 0);
        // Leaves the mode whose pacing pacedStream checks, in which 120 frames at 25 a second
        // would take 4.8 seconds.
        QVERIFY(api.SetStreamOpenMode(port, PLAYAPI_STREAM_REALTIME));
        QVERIFY(api.StartPlay(port, 0));
        QVERIFY(feed(api, port, bytes, 21));
        QVERIFY(log.waitFrames(120));
        // A list that starts at 0 and has no extra entry shows that none of the stale bytes were
        // played.
        QCOMPARE(log.snapshot(), range(0, 120));
        QVERIFY(api.CloseStream(port));
    }

    // Files opened without a display callback still play to their end.
    void fileWithoutDisplay()
    {
        const QString path = writeFile("nodisplay.h264", frameClip(cif));
        FrameLog log;
        const int port = 74;
        QVERIFY(api.OpenFileEx(port, qPrintable(path), nullptr, nullptr, &log));
        QVERIFY(api.SetFileEndCallBack(port, onFileEnd, &log));
        for (int i = 0; i < 4; ++i)
            api.PlayFast(port);
        QVERIFY(api.StartPlay(port, 0));
        QVERIFY(log.waitEnds(1));
        QCOMPARE(log.count(), 0);
        // A snapshot can still be taken after the end, though no callback was there to show a
        // picture.
        QVERIFY(api.CatchPic(port, qPrintable(tmp.filePath("nodisplay.bmp")), PLAYAPI_PIC_BMP));
        QCOMPARE(QImage(tmp.filePath("nodisplay.bmp")).size(), QSize(352, 288));
        QVERIFY(api.CloseFile(port));
    }

    // Recorded streams are paced by their frame rate.
    void pacedStream()
    {
        FrameLog log;
        const int port = 10;
        QVERIFY(api.OpenStreamEx(port, 7680000, PLAYAPI_STREAM_FILE, onDisplay, 1, &log));
        QVERIFY(api.StartPlay(port, 0));
        // Started before the first byte is fed, so no picture can come ahead of it. 19 intervals
        // of 40 ms are 760 ms, and the limit of 700 leaves 60 ms of tolerance.
        QElapsedTimer timer;
        timer.start();
        QVERIFY(feed(api, port, frameClip(cif), 1));
        QVERIFY(log.waitFrames(20, 10000));
        // 20 pictures at 25 a second take at least 19 intervals.
        QVERIFY2(timer.elapsed() >= 700, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(api.CloseStream(port));
    }
};

SMALL_DRIVE_TEST_GUILESS_MAIN(tst_Player)
#include "tst_player.moc"
