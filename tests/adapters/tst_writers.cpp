// The recording writers of downloads: Reedlib's parsing from any chunking,
// AVI files read back and played by the player, raw files equal to their
// input, the writer chosen by the name, a real full disk (/dev/full) and a
// small drive that runs full, a missing Reedlib, and the download's end
// reported exactly once.

#include <QtTest>

#include "adapters/common/DecodeConvert.h"
#include "adapters/common/DownloadWriter.h"
#include "adapters/common/Reedlib.h"
#include "standins/player/StreamFrameHeader.h"
#include "tests/player/ClipMaker.h"
#include "tests/player/PlayerApi.h"
#include "tests/common/SmallDrive.h"

#include <atomic>
#include <mutex>
#include <random>
#include <vector>

namespace {

// Folder of the parser library inside the built distribution. VANTOR_DIST_DIR is a string literal
// from the build, so the two literals join at compile time and the tests run against the built
// output.
const char* kReedFolder = VANTOR_DIST_DIR "/bin/SDK/RavnSDK";

// One parser library shared by the tests. The static is built on first use, while Load runs at
// each call and its result is dropped here; initTestCase checks IsLoaded once, before any test
// relies on it.
CReedlib& reed()
{
    static CReedlib lib{std::string(kReedFolder)};
    lib.Load();
    return lib;
}

// Collects the progress reports of one download in the order they arrive. The mutex is needed
// because the watchdog reports from its own thread while the test reads. Besides byte counts, a
// position can be -1 (the end) or -2 (broken off).
struct Progress {
    std::mutex mu;
    std::vector<std::pair<int, int>> calls;  // total, position
    // Counts the reports with exactly this position. It takes the mutex itself, so a caller that
    // already holds mu would deadlock.
    int count(int pos)
    {
        std::lock_guard<std::mutex> l(mu);
        int n = 0;
        for (auto& c : calls)
            n += c.second == pos ? 1 : 0;
        return n;
    }
};

// The user pointer must be a Progress that outlives the writer, since a report may come as late as
// Close.
void onProgress(int32_t, int32_t total, int32_t pos, void* user)
{
    auto* p = static_cast<Progress*>(user);
    std::lock_guard<std::mutex> l(p->mu);
    p->calls.emplace_back(total, pos);
}

// A file that cannot be opened gives the same empty array as an empty file, so a test that needs
// content has to check for it.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Does no bounds check of its own: the caller makes sure that four bytes from at on lie inside b.
uint32_t le32(const QByteArray& b, int at)
{
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + at);
    return streamframe::readLe32(p);
}

// Low byte first: the bytes 18 00 (hex) give 24.
uint16_t le16(const QByteArray& b, int at)
{
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + at);
    return uint16_t(p[0] | p[1] << 8);
}

// What an AVI file says about itself.
struct AviFacts {
    // All fields start at zero or empty and stay so when their header or chunk is not found, so a
    // missing stream shows up as a failed comparison in the test.
    uint32_t videoBuffer = 0, bitCount = 0, imageSize = 0, width = 0, height = 0;
    QByteArray videoHandler, compression;
    uint32_t audioBits = 0, audioRate = 0, blockAlign = 0, audioFormat = 0;
    QByteArray firstChunk;
    uint32_t firstIndexFlags = 0;
    QByteArray firstIndexId;
    uint32_t firstAudioChunkSize = 0;
    int videoChunks = 0, audioChunks = 0;
};

// Finds the headers by searching for their four-letter tags rather than walking the nested lists,
// then steps through the chunks after "movi" one by one. In the offsets, the 8 is the tag plus the
// size field, and the number added to it is the field's place inside the chunk's data.
AviFacts readAvi(const QByteArray& b)
{
    AviFacts f;
    int strhVids = b.indexOf("strhvids");
    int at = strhVids - 4;  // "strh" then size then "vids": strh is at indexOf("strh")
    // Each stream has its own "strh" chunk, and the stream type is the first field of its data, 8
    // bytes after the tag. The loop moves on until the type is "vids"; at ends as -1 if there is
    // none.
    at = b.indexOf("strh");
    while (at >= 0 && b.mid(at + 8, 4) != "vids")
        at = b.indexOf("strh", at + 4);
    if (at >= 0) {
        f.videoHandler = b.mid(at + 12, 4);
        f.videoBuffer = le32(b, at + 8 + 36);
        // The format chunk follows the header of its own stream, so the search starts at that
        // header; from the start of the file it could find the other stream's format.
        const int strf = b.indexOf("strf", at);
        f.width = le32(b, strf + 8 + 4);
        f.height = le32(b, strf + 8 + 8);
        f.bitCount = le16(b, strf + 8 + 14);
        f.compression = b.mid(strf + 8 + 16, 4);
        f.imageSize = le32(b, strf + 8 + 20);
    }
    // The same search again from the start, this time for the sound stream, so the order of the
    // two streams in the file does not matter.
    at = b.indexOf("strh");
    while (at >= 0 && b.mid(at + 8, 4) != "auds")
        at = b.indexOf("strh", at + 4);
    if (at >= 0) {
        const int strf = b.indexOf("strf", at);
        f.audioFormat = le16(b, strf + 8);
        f.audioRate = le32(b, strf + 8 + 4);
        f.blockAlign = le16(b, strf + 8 + 12);
        f.audioBits = le16(b, strf + 8 + 14);
    }
    const int movi = b.indexOf("movi");
    if (movi >= 0) {
        f.firstChunk = b.mid(movi + 4, 4);
        // The first chunk begins right after the four letters "movi". A further chunk is read only
        // while its 8-byte head still fits in the file.
        int c = movi + 4;
        while (c + 8 <= b.size()) {
            const QByteArray id = b.mid(c, 4);
            const uint32_t size = le32(b, c + 4);
            // An index or a new list ends the run of media chunks; without this stop its contents
            // would be counted as frames.
            if (id == "idx1" || id.startsWith("ix") || id == "LIST" || id == "RIFF")
                break;
            if (id == "00dc")
                ++f.videoChunks;
            if (id == "01wb") {
                if (!f.audioChunks)
                    f.firstAudioChunkSize = size;
                ++f.audioChunks;
            }
            // Chunks are padded to an even length and the size field leaves the pad byte out. A
            // size of 641 moves on by 8 + 641 + 1 = 650, a size of 640 by 648.
            c += 8 + int(size) + int(size & 1);
        }
    }
    // The index comes after the media data, so it is searched from the back; the same four letters
    // inside a frame would otherwise be found first. Its first entry begins 8 bytes after the tag,
    // with the chunk id and then the flags.
    const int idx = b.lastIndexOf("idx1");
    if (idx >= 0) {
        f.firstIndexId = b.mid(idx + 8, 4);
        f.firstIndexFlags = le32(b, idx + 12);
    }
    return f;
}

// A framed stream with what must not reach an AVI file first: garbage, a
// video frame and sound before the first key frame.
QByteArray leadIn()
{
    // The length is given because the text holds zero bytes and would be cut at the first one. 18
    // is the 17 written characters plus the closing zero.
    QByteArray out("garbage \x00\x00\x01 bytes", 18);
    uint8_t h[16];
    // A complete video frame of 8 header bytes and 4 payload bytes, but not a key frame: the
    // parser test counts it as video and not among the keys.
    streamframe::writeVideoHeader(h, 4);
    out.append(reinterpret_cast<const char*>(h), 8).append("\x00\x00\x00\x09", 4);
    streamframe::writeAudioHeader(h, streamframe::AUDIO_CODEC_G711A, 16, 160);
    out.append(reinterpret_cast<const char*>(h), 8).append(QByteArray(160, char(0x55)));
    return out;
}

// Feeds data to the writer in pieces of random size (seeded).
void feed(DownloadWriter& w, const QByteArray& data, unsigned seed)
{
    // A fixed seed gives the same cuts on every run, so a failure can be repeated. Pieces are 1 to
    // 5000 bytes long, the last one whatever is left; headers and payloads thus get split at
    // arbitrary places.
    std::mt19937 rng(seed);
    int at = 0;
    while (at < data.size()) {
        const int n = std::min<int>(data.size() - at, 1 + int(rng() % 5000));
        // The result is not looked at here; callers judge by the position and by the file.
        w.InputData(data.constData() + at, n);
        at += n;
    }
}

// Filled by the player's display callback while the test polls it, hence the atomics.
struct Display {
    std::atomic<int> frames{0};
    std::atomic<int> width{0}, height{0};
};

void onDisplay(int32_t, const char*, int32_t, int32_t width, int32_t height, int32_t, int32_t, void* user)
{
    auto* d = static_cast<Display*>(user);
    // The size is stored before the frame is counted, so a test that has seen frames go up can
    // rely on width and height being set.
    d->width = width;
    d->height = height;
    ++d->frames;
}

} // namespace

class TestWriters : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made once in initTestCase, because encoding full HD frames is slow, and only read by the
    // tests. m_hd holds the bare frames, m_hdFramed the same clip with stream headers and sound.
    Clip m_hd;
    QByteArray m_hdFramed;

private slots:
    // Qt Test runs this before the tests and skips them all if it fails, so without a working
    // parser library there is one clear message instead of many failures.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(reed().IsLoaded(), reed().LastError().c_str());
        // 12 frames with a key frame every 6, which makes 2 key frames per clip; the counts in the
        // tests below rest on these numbers.
        m_hd = makeClip(1920, 1080, 12, 6, 25);
        QVERIFY(!m_hd.frames.empty());
        m_hdFramed = frameClip(m_hd, true);
    }

    void parserTakesAnyChunking_data()
    {
        QTest::addColumn<int>("piece");
        QTest::newRow("one byte") << 1;
        QTest::newRow("seven bytes") << 7;
        QTest::newRow("4 KiB") << 4096;
        // 0 stands for the whole input in a single call.
        QTest::newRow("whole") << 0;
    }
    void parserTakesAnyChunking()
    {
        // Checks the table of entry points first, then parses one stream in pieces of the given
        // size. The frames found must be the same whatever the size.
        QFETCH(int, piece);
        // The QLibrary object is gone after this statement, but Qt keeps a library in memory
        // unless unload is called, so the resolved pointer stays usable.
        auto ordinal = reinterpret_cast<PFN_Reedlib_Ordinal>(
            QLibrary(QString(kReedFolder) + "/libReedlib.so").resolve("Reedlib_Ordinal"));
        QVERIFY(ordinal);
        // Every ordinal in the range must resolve, and one outside it must give null rather than
        // some other function.
        for (int n = REED_ORD_CREATE; n <= REED_ORD_STREAM_TYPE; ++n)
            QVERIFY(ordinal(n));
        QVERIFY(!ordinal(8));
        CReedlib& r = reed();
        void* p = r.Create(0, 0);
        QVERIFY(p);
        // Junk stands before the first clip and between the two, so the parser has to find its way
        // back to a frame start in mid-stream as well as at the beginning.
        const QByteArray data = leadIn() + m_hdFramed + QByteArray("\x01\x02junk", 6) + m_hdFramed;
        const int size = piece ? piece : data.size();
        int video = 0, audio = 0, keys = 0;
        QByteArray firstPayload;
        for (int at = 0; at < data.size(); at += size) {
            QCOMPARE(r.InputData(p, reinterpret_cast<const uint8_t*>(data.constData() + at),
                                 std::min(size, data.size() - at)), 0);
            // Drained after each piece until null: one piece may complete several frames, as with
            // the whole input, or none, as with most single bytes.
            while (const ReedFrameInfo* f = r.GetNextFrame(p)) {
                QCOMPARE(f->recordSize, int32_t(sizeof(ReedFrameInfo)));
                if (f->kind == REED_KIND_VIDEO) {
                    if (f->videoKind == REED_VIDEO_KEY) {
                        ++keys;
                        QCOMPARE(f->width, 1920);
                        QCOMPARE(f->height, 1080);
                        QCOMPARE(f->year, 2026);
                        QCOMPARE(f->second, 30);
                        // Keeps a copy of the first key frame's payload only. Compared with the
                        // clip's own frame below, it shows that no header byte slips in and none
                        // is lost at a cut.
                        if (firstPayload.isEmpty())
                            firstPayload = QByteArray(reinterpret_cast<const char*>(f->payload), f->payloadLength);
                    }
                    ++video;
                } else {
                    QCOMPARE(f->kind, int32_t(REED_KIND_AUDIO));
                    QCOMPARE(f->sampleRate, 8000);
                    ++audio;
                }
            }
        }
        // Two clips of 12 frames each, with one sound frame per video frame,
        // plus the lead-in's video and sound frame.
        QCOMPARE(video, 2 * 12 + 1);
        QCOMPARE(audio, 2 * 12 + 1);
        QCOMPARE(keys, 2 * 2);
        QCOMPARE(firstPayload, m_hd.frames[0].data);
        QCOMPARE(r.GetStreamType(p), int32_t(REED_STREAM_FRAMED));
        r.Destroy(p);
    }

    // Writes a download as AVI, checks the headers, chunks and index by hand, then lets the player
    // open the file, which proves that an independent reader accepts it too.
    void aviReadBackAndPlayed()
    {
        const QString path = m_dir.filePath("sub/dir/clip.avi.tmp");  // folders made by the writer
        Progress progress;
        const QByteArray input = leadIn() + m_hdFramed;
        {
            DownloadWriter w(1234, nullptr, &onProgress, &progress, &reed());
            // The total equals the input, so the last piece fed brings the download to its end
            // without any call of ReportEnd.
            w.SetTotal(input.size());
            QCOMPARE(w.Open(qPrintable(path)), 0);
            feed(w, input, 7);
            QCOMPARE(w.Position(), -1);  // reached the total
            w.Close();
        }
        // The end was already reported when the total was reached; Close must not report it a
        // second time.
        QCOMPARE(progress.count(-1), 1);
        QCOMPARE(progress.count(-2), 0);
        const AviFacts f = readAvi(readAll(path));
        QCOMPARE(f.width, 1920u);
        QCOMPARE(f.height, 1080u);
        // The size of one uncompressed 24-bit picture, 1920 * 1080 * 3 = 6220800 bytes, although
        // the frames themselves are stored as H.264.
        QCOMPARE(f.videoBuffer, 1920u * 1080u * 3u);
        QCOMPARE(f.bitCount, 24u);
        QCOMPARE(f.imageSize, 1920u * 1080u * 3u);
        QCOMPARE(f.compression, QByteArray("h264"));
        QCOMPARE(f.videoHandler, QByteArray("h264"));
        QCOMPARE(f.audioFormat, 1u);  // PCM
        QCOMPARE(f.audioBits, 16u);
        QCOMPARE(f.blockAlign, 2u);
        QCOMPARE(f.audioRate, 8000u);
        QCOMPARE(f.firstChunk, QByteArray("00dc"));
        QCOMPARE(f.firstIndexId, QByteArray("00dc"));
        QVERIFY(f.firstIndexFlags & 0x10);  // a key frame
        QCOMPARE(f.videoChunks, 12);       // the frame before the key frame is not there
        // The input holds 13 sound frames; the one in the lead-in comes before the first key frame
        // and is left out like the video frame there.
        QCOMPARE(f.audioChunks, 12);
        QCOMPARE(f.firstAudioChunkSize, 640u);  // 320 A-law bytes as 16-bit samples

        PlayerApi api;
        QVERIFY(api.load(VANTOR_DIST_DIR "/bin/SDK/PlaySDK/libPlaySDK.so"));
        Display d;
        QVERIFY(api.OpenFileEx(3, qPrintable(path), nullptr, &onDisplay, &d));
        QVERIFY(api.StartPlay(3, 0));
        // Decoding goes on in the background, so the test waits for three pictures instead of
        // expecting them at once.
        QTRY_VERIFY_WITH_TIMEOUT(d.frames >= 3, 20000);
        QCOMPARE(d.width.load(), 1920);
        QCOMPARE(d.height.load(), 1080);
        // Stopped and closed before d goes out of scope, as the callback writes into it.
        api.StopPlay(3);
        api.CloseFile(3);
    }

    void writerByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("avi");
        // The rows pin down the rule: the match is case-sensitive and looks for ".avi" anywhere in
        // the path, not just at its end, so a folder name can decide it too.
        QTest::newRow(".AVI is raw") << "upper.AVI" << false;
        QTest::newRow(".avi.tmp is AVI") << "part.avi.tmp" << true;
        QTest::newRow(".avi inside the folder") << "x.avi/clip.h264" << true;
        QTest::newRow(".h264 is raw") << "clip.h264" << false;
    }
    void writerByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, avi);
        QCOMPARE(DownloadWriter::IsAviPath(qPrintable(name)), avi);
        // A name with a folder in it is there for the name rule alone; no file is written for it.
        if (name.contains('/'))
            return;
        const QString path = m_dir.filePath(name);
        // Half of the bytes, a cut that may well fall inside a frame, so the end of the input need
        // not reach the file.
        const QByteArray input = m_hdFramed.left(m_hdFramed.size() / 2);
        DownloadWriter w(1, nullptr, nullptr, nullptr, &reed());
        QCOMPARE(w.Open(qPrintable(path)), 0);
        QCOMPARE(w.InputData(input.constData(), input.size()), 1);
        w.Close();
        const QByteArray out = readAll(path);
        if (avi) {
            QVERIFY(out.startsWith("RIFF"));
        } else {
            // The frames as they came (the clip's key frame begins the input).
            const int whole = out.size();
            QVERIFY(whole > 0);
            // Compares only as many bytes as were written. A missing cut-off frame at the end is
            // accepted, a changed, dropped or reordered byte before it is not.
            QCOMPARE(out, input.left(whole));
        }
    }

    // Uses the raw converter directly, without writer or parser, so even the garbage of the
    // lead-in has to arrive in the file.
    void rawFileEqualsInput()
    {
        const QString path = m_dir.filePath("raw.bin");
        const QByteArray input = leadIn() + m_hdFramed;
        CFileNoConvert raw;
        QCOMPARE(raw.WriteFrame("x", 1, 0, 0, 0, nullptr), -1);  // not open yet
        QCOMPARE(raw.Open(qPrintable(path), false), 0);
        for (int at = 0; at < input.size(); at += 999) {
            // Preset to a value no write can give, so the check below shows that the call really
            // set it, also for the shorter last piece.
            int32_t written = -5;
            const int n = std::min(999, input.size() - at);
            QCOMPARE(raw.InputData(input.constData() + at, n, &written), 0);
            QCOMPARE(written, n);
        }
        raw.Close();
        QCOMPARE(raw.WriteFrame("x", 1, 0, 0, 0, nullptr), 0);  // closed: nothing, no error
        QCOMPARE(readAll(path), input);
    }

    void fullDisk()
    {
        // /dev/full refuses every write with ENOSPC.
        CFileNoConvert raw;
        // Opening the device succeeds; only the writes fail, so the error has to come from the
        // write calls.
        QCOMPARE(raw.Open("/dev/full", false), 0);
        ReedFrameInfo frame{};
        const char payload[64] = {};
        frame.payload = reinterpret_cast<const uint8_t*>(payload);
        frame.payloadLength = sizeof payload;
        // Repeated because the failure must be reported for each frame, not just for the first
        // one.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(raw.WriteFrame("\x00\x00\x01\xFC\x40\x00\x00\x00", 8, 0, 0, 0, &frame), -2);
        // Starts at 7 so that the 0 expected below must have been set by the failing call.
        int32_t written = 7;
        QCOMPARE(raw.InputData(payload, sizeof payload, &written), -2);
        QCOMPARE(written, 0);
        raw.Close();

        CAVIConver avi(&reed());
        QCOMPARE(avi.Open("/dev/full", false), 0);
        // A key frame, since an AVI file takes nothing before one; any other frame might be
        // dropped without touching the disk. The payload points into m_hd, which lives as long as
        // the test object.
        ReedFrameInfo key{};
        key.kind = REED_KIND_VIDEO;
        key.videoKind = REED_VIDEO_KEY;
        key.payload = reinterpret_cast<const uint8_t*>(m_hd.frames[0].data.constData());
        key.payloadLength = m_hd.frames[0].data.size();
        QCOMPARE(avi.WriteFrame(nullptr, 0, 1920, 1080, 25, &key), -2);
        QCOMPARE(avi.WriteFrame(nullptr, 0, 1920, 1080, 25, &key), -2);
        avi.Close();
    }

    // A download the drive does not take whole is broken off: -2 once, right
    // before the end (-1), and nothing after it, whatever comes; the file
    // keeps only whole frames. So whoever follows the progress never takes
    // it for a finished one.
    void downloadTheDriveCannotTake_data()
    {
        // "where" is either a real folder or one of the words missing, small and full, which the
        // test turns into a folder of that kind.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("name");
        QTest::newRow("full device, raw") << "/dev" << "full";
        QTest::newRow("full device, avi") << "/dev" << "full.avi";
        QTest::newRow("no folder, raw") << "missing" << "d.h264";
        QTest::newRow("no folder, avi") << "missing" << "d.avi";
        QTest::newRow("small drive, raw") << "small" << "d.h264";
        QTest::newRow("small drive, avi") << "small" << "d.avi";
        QTest::newRow("full drive, raw") << "full" << "d.h264";
        QTest::newRow("full drive, avi") << "full" << "d.avi";
    }
    void downloadTheDriveCannotTake()
    {
        QFETCH(QString, where);
        QFETCH(QString, name);
        // Declared outside the writer's block, so the drive is still there when the writer closes
        // its file and when the file is read back.
        SmallDrive::Drive drive;
        QString folder = where;
        if (where == QLatin1String("missing")) {
            // A folder that cannot be made: its parent is a plain file.
            QFile plain(m_dir.filePath("plain"));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            folder = m_dir.filePath("plain/folder");
        } else if (where == QLatin1String("small") || where == QLatin1String("full")) {
            // Where a small drive cannot be mounted, the row is skipped with the reason rather
            // than failed.
            if (!drive.Mount(m_dir.filePath(where), 128))
                QSKIP(qPrintable(drive.Error()));
            // A filled drive refuses from the start, while a small one first takes some frames and
            // then fails; the two need different checks at the end.
            if (where == QLatin1String("full"))
                QVERIFY(drive.Fill());
            folder = drive.Folder();
        }
        if (name == QLatin1String("full.avi")) {
            // /dev/full under an AVI name: the writer picks AVI by the name.
            const QString link = m_dir.filePath("full.avi");
            // Creating a link fails if the name already exists, so a leftover is removed first.
            QFile::remove(link);
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), link));
            folder = m_dir.path();
        }
        const QString path = folder + QLatin1Char('/') + name;
        QByteArray input;
        // Whole clips are added until there are at least 600 KiB, so that the small drive runs
        // full in the middle of the download and not after it.
        while (input.size() < 600 * 1024)
            input += m_hdFramed;

        Progress progress;
        {
            DownloadWriter w(9, nullptr, &onProgress, &progress, &reed());
            w.SetTotal(input.size());
            // The result is left unchecked on purpose of the rows: with a missing folder the
            // opening itself fails, on a device it succeeds, and both must end in the same
            // reports.
            w.Open(qPrintable(path));
            for (int at = 0; at < input.size(); at += 4096)
                w.InputData(input.constData() + at, std::min(4096, input.size() - at));
            QVERIFY(w.Ended());
            // The failure code shows up only in the reports; the position itself rests at -1 as
            // after any other end.
            QCOMPARE(w.Position(), -1);
            // Later data is refused and tells nothing more; the device's end too.
            QCOMPARE(w.InputData(input.constData(), 4096), 0);
            w.ReportEnd();
            w.Close();
        }
        QCOMPARE(progress.count(-2), 1);
        QCOMPARE(progress.count(-1), 1);
        // The reports are read without the lock from here on, as the writer is already closed and
        // destroyed.
        QVERIFY(progress.calls.size() >= 2);
        QCOMPARE(progress.calls[progress.calls.size() - 2].second, -2);
        QCOMPARE(progress.calls.back().second, -1);
        for (const auto& c : progress.calls)
            QVERIFY2(c.second < input.size(), "never the whole download");

        // Nothing reached the drive: no empty file is left to be taken for a
        // download. A device named as the target stays what it was.
        if (where == QLatin1String("full"))
            QVERIFY2(!QFileInfo::exists(path), qPrintable(QString("%1 is left, %2 bytes")
                                                              .arg(name)
                                                              .arg(QFileInfo(path).size())));
        if (where == QLatin1String("/dev"))
            QVERIFY(QFileInfo(QStringLiteral("/dev/full")).exists());
        if (where == QLatin1String("small") && name.endsWith(QLatin1String(".h264"))) {
            // What reached the drive is whole frames, each as it came.
            const QByteArray kept = readAll(path);
            QVERIFY(kept.size() > 0);
            QVERIFY(kept.size() < input.size());
            // Steps from header to header. A sound frame of 8 header bytes and 320 payload bytes
            // moves at by 328. If the last frame were cut short, at would pass the end of the file
            // and the comparison after the loop would fail.
            size_t at = 0;
            while (at < size_t(kept.size())) {
                streamframe::HeaderInfo h{};
                QVERIFY(streamframe::parseHeader(reinterpret_cast<const uint8_t*>(kept.constData()) + at,
                                                 size_t(kept.size()) - at, h));
                at += h.headerSize + h.payloadLength;
            }
            QCOMPARE(at, size_t(kept.size()));
        }
    }

    void missingReedlib()
    {
        // A failed load must leave the process's current folder as it was, or relative paths
        // elsewhere would break; it is compared after the converter and again at the end.
        const QString before = QDir::currentPath();
        CReedlib none("/nonexistent/RavnSDK");
        CAVIConver avi(&none);
        QCOMPARE(avi.Open(qPrintable(m_dir.filePath("never.avi")), false), -2);
        QCOMPARE(QDir::currentPath(), before);
        // The download cannot start; a raw one still works, bytes as they came.
        DownloadWriter aviDownload(2, nullptr, nullptr, nullptr, &none);
        QCOMPARE(aviDownload.Open(qPrintable(m_dir.filePath("never2.avi"))), -2);
        QVERIFY(!aviDownload.IsOpen());
        const QString path = m_dir.filePath("raw-without-parser.h264");
        DownloadWriter raw(3, nullptr, nullptr, nullptr, &none);
        QCOMPARE(raw.Open(qPrintable(path)), 0);
        const QByteArray input = leadIn() + m_hdFramed;
        // The lead-in's garbage has to be in the file as well: without a parser the raw download
        // cannot look for frames and passes the bytes through.
        QCOMPARE(raw.InputData(input.constData(), input.size()), 1);
        raw.Close();
        QCOMPARE(readAll(path), input);
        QCOMPARE(QDir::currentPath(), before);
    }

    void endReportedOnce_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("position reaches the total") << 0;
        QTest::newRow("library reports the end") << 1;
        QTest::newRow("watchdog: no data for 30 s") << 2;
    }
    void endReportedOnce()
    {
        QFETCH(int, how);
        // The writer gets this clock instead of the real one, so the test can let 30 s pass
        // without waiting. It is atomic because the watchdog's thread reads it too.
        std::atomic<int64_t> now{1000000};
        Progress progress;
        DownloadWriter w(5, nullptr, &onProgress, &progress, &reed(), [&now] { return now.load(); });
        w.SetTotal(1000);
        w.SetWatchdog(DownloadWriter::STALL_MS, 2);
        QCOMPARE(w.Open(qPrintable(m_dir.filePath(QString("end%1.h264").arg(how)))), 0);
        // Not a frame at all, yet the position rises by 400: it counts the bytes received, not the
        // frames written.
        const QByteArray block(400, 'x');
        QCOMPARE(w.InputData(block.constData(), block.size()), 1);
        QCOMPARE(w.Position(), 400);
        // The limit has to be exceeded, not just reached; one more millisecond, added in the last
        // branch, ends the download.
        now += DownloadWriter::STALL_MS;  // exactly 30 s: not yet
        w.CheckWatchdog();
        QCOMPARE(w.Position(), 400);
        if (how == 0) {
            // With the 400 bytes from above the position goes to 800 and then past the total of
            // 1000, which is what ends the download.
            w.InputData(block.constData(), block.size());
            w.InputData(block.constData(), block.size());
        } else if (how == 1) {
            // The second call must change nothing; the count of -1 below would show it.
            w.ReportEnd();
            w.ReportEnd();
        } else {
            now += 1;
            QTRY_COMPARE_WITH_TIMEOUT(w.Position(), -1, 10000);  // from the watchdog's thread
        }
        QCOMPARE(w.Position(), -1);
        // Nothing after the end: no second -1, the position is not overwritten.
        QCOMPARE(w.InputData(block.constData(), block.size()), 0);
        w.ReportEnd();
        w.CheckWatchdog();
        QCOMPARE(w.Position(), -1);
        w.Close(2000);
        QCOMPARE(progress.count(-1), 1);
        // Taken only after count has returned, since count locks the same mutex and it is not
        // recursive.
        std::lock_guard<std::mutex> l(progress.mu);
        QCOMPARE(progress.calls.back().second, -1);
        for (auto& c : progress.calls)
            QCOMPARE(c.first, 1000);
    }

    void blocksAsReceived()
    {
        // Raw: every block unchanged, garbage and all; the total caps the
        // position but does not end the download; the library's end does, once.
        const QString path = m_dir.filePath("asReceived.h264");
        const QByteArray input = leadIn() + m_hdFramed;
        Progress progress;
        DownloadWriter w(8, nullptr, &onProgress, &progress, &reed());
        w.SetBlocksAsReceived(true);
        // Half the input, so the other half arrives after the total is reached. In the default
        // mode that would end the download, as endReportedOnce shows.
        w.SetTotal(input.size() / 2);
        QCOMPARE(w.Open(qPrintable(path)), 0);
        feed(w, input, 7);
        QCOMPARE(w.Position(), input.size() / 2);
        QVERIFY(!w.Ended());
        w.ReportEnd();
        w.ReportEnd();
        // Refused after the end, so these 10 bytes must not turn up in the file compared below.
        QCOMPARE(w.InputData(input.constData(), 10), 0);
        w.Close(2000);
        QCOMPARE(readAll(path), input);
        QCOMPARE(progress.count(-1), 1);
        {
            std::lock_guard<std::mutex> l(progress.mu);
            QCOMPARE(progress.calls.back().second, -1);
            for (auto& c : progress.calls)
                QVERIFY(c.second <= input.size() / 2);
        }
        // AVI: still frame by frame through the parser, a key frame first.
        const QString avi = m_dir.filePath("asReceived.avi");
        DownloadWriter v(9, nullptr, nullptr, nullptr, &reed());
        v.SetBlocksAsReceived(true);
        QCOMPARE(v.Open(qPrintable(avi)), 0);
        feed(v, input, 8);
        v.Close(2000);
        const QByteArray file = readAll(avi);
        QVERIFY(file.startsWith("RIFF"));
        QVERIFY(file.contains("00dc"));
    }

    void closeFromTheProgressCallback()
    {
        // The caller stops the download from inside its progress callback on
        // the watchdog's thread: Close must not wait for itself.
        struct Ctx {
            DownloadWriter* w = nullptr;
            std::atomic<bool> closed{false};
        } ctx;
        std::atomic<int64_t> now{0};
        // A lambda without captures, so it converts to the plain function pointer the writer
        // takes; the context comes in through user.
        auto cb = [](int32_t, int32_t, int32_t pos, void* user) {
            auto* c = static_cast<Ctx*>(user);
            if (pos == -1) {
                // The wait allowed here is far longer than the 5 s the test waits below, so a
                // Close that waited for its own thread would make the test fail.
                c->w->Close(60000);
                c->closed = true;
            }
        };
        auto* w = new DownloadWriter(6, nullptr, cb, &ctx, &reed(), [&now] { return now.load(); });
        // Set before Open and before the clock moves, so the callback finds the writer when the
        // watchdog fires.
        ctx.w = w;
        w->SetWatchdog(100, 2);
        QCOMPARE(w->Open(qPrintable(m_dir.filePath("self-close.h264"))), 0);
        // No data has come and the limit is 100 ms, so 101 is just over it and the watchdog's
        // thread ends the download.
        now += 101;
        QTRY_VERIFY_WITH_TIMEOUT(ctx.closed.load(), 5000);
        // Deleted only once closed is set, that is after Close has returned inside the callback.
        delete w;
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included after
// it, as the next line does.
SMALL_DRIVE_TEST_GUILESS_MAIN(TestWriters)
#include "tst_writers.moc"
