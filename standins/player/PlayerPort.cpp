/*
 * Plays one port: a worker thread takes frames from a fed stream or packets from a file, decodes
 * them, waits for each picture's time and hands it to the display callback; sound goes to the
 * audio engine, and both can be recorded. Other threads steer the worker by changing state under
 * m_mutex and waking m_cv. A new m_runId retires the thread, and a new m_generation drops the
 * picture waiting to be shown. m_mutex is taken before m_recordMutex, m_pictureMutex is not nested
 * with either, and callbacks run with no lock held.
 */
#include "standins/player/PlayerPort.h"

#include "standins/player/AudioCodec.h"
#include "standins/player/AudioEngine.h"
#include "platform/FileAccess.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace player {

using namespace streamframe;
using namespace std::chrono;

// Workers that were told to stop but not joined. stopThread counts them up, run counts them down,
// and the port table waits on the number at unload.
std::atomic<int> PlayerPort::detachedRunning{0};

namespace {
constexpr size_t MIN_SOURCE_BUFFER = 64 * 1024;
constexpr size_t MAX_SOURCE_BUFFER = 64 * 1024 * 1024;
constexpr size_t DEFAULT_SOURCE_BUFFER = 7680000;
// Each step is a factor of two, so speeds run from 1/16 to 16 times normal.
constexpr int MAX_SPEED_STEPS = 4;
constexpr int STREAM_SAMPLE_RATE = 8000;  // the sound of the framed stream
} // namespace

PlayerPort::PlayerPort(int number)
    : m_number(number)
{
}

// A worker holds a shared pointer to its port, so the port cannot be destroyed while run is still
// executing. After an earlier shutdown this second one finds nothing left to stop.
PlayerPort::~PlayerPort()
{
    shutdown();
}

// A port is opened once, as a stream or as a file; having either source makes a second open fail.
// Nothing is decoded until startPlay.
bool PlayerPort::openStream(size_t bufferSize, int mode, PlayApiDisplayCallback display, void* user)
{
    if (mode != PLAYAPI_STREAM_REALTIME && mode != PLAYAPI_STREAM_FILE)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_parser || m_file)
        return false;
    if (bufferSize == 0)
        bufferSize = DEFAULT_SOURCE_BUFFER;
    // Other sizes are forced into 64 KiB to 64 MiB: a request for 1000 bytes gets 65536.
    bufferSize = std::min(MAX_SOURCE_BUFFER, std::max(MIN_SOURCE_BUFFER, bufferSize));
    m_parser.reset(new FrameParser(bufferSize));
    m_mode = mode;
    m_display = display;
    m_displayUser = user;
    return true;
}

bool PlayerPort::openFile(const std::string& path, PlayApiFileRefCallback fileRef,
                          PlayApiDisplayCallback display, void* user)
{
    // Opened before the lock is taken, so a slow disk does not block other calls on this port.
    std::unique_ptr<FileSource> file = FileSource::open(path);
    if (!file)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_parser || m_file)
        return false;
    m_file = std::move(file);
    m_isFile = true;
    m_mode = PLAYAPI_STREAM_FILE;
    m_frameRate = m_file->frameRate();
    m_fileRef = fileRef;
    m_fileRefUser = user;
    m_display = display;
    m_displayUser = user;
    return true;
}

bool PlayerPort::setStreamMode(int mode)
{
    if (mode != PLAYAPI_STREAM_REALTIME && mode != PLAYAPI_STREAM_FILE)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_parser)
        return false;
    // show reads the mode as it begins, so a picture already waiting keeps its old pacing and the
    // change counts from the next one.
    m_mode = mode;
    m_cv.notify_all();
    return true;
}

// deliver copies the pair under the lock and calls it afterwards, so a delivery already under way
// may still use the old callback and user pointer after this returns.
bool PlayerPort::setDisplayCallback(PlayApiDisplayCallback display, void* user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_display = display;
    m_displayUser = user;
    return true;
}

bool PlayerPort::setFileRefCallback(PlayApiFileRefCallback callback, void* user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fileRef = callback;
    m_fileRefUser = user;
    return true;
}

bool PlayerPort::setFileEndCallback(PlayApiFileEndCallback callback, void* user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fileEnd = callback;
    m_fileEndUser = user;
    // A file that has already ended is reported to a late registration
    // too: the worker does it, on the player's thread.
    if (callback && m_ended && !m_endReported)
        m_cv.notify_all();
    return true;
}

bool PlayerPort::setPasswordCallback(PlayApiDecodePasswordCallback callback, void* user)
{
    // Our streams carry no enciphered video: the callback is kept for the
    // caller and never needed.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_password = callback;
    m_passwordUser = user;
    return true;
}

bool PlayerPort::startPlay()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_parser && !m_file)
        return false;
    if (m_running)
        return true;
    // The new id must be in place before the thread starts, because the worker counts as stopped
    // as soon as its own id differs from m_runId.
    const uint64_t id = ++m_runId;
    m_running = true;
    // Makes the first picture due at once.
    m_due = Clock::now();
    // Needs the port to be owned by a shared_ptr. The copy in the lambda keeps the port alive for
    // as long as the thread runs, even after the table has let go of it.
    auto self = shared_from_this();
    m_thread = std::thread([self, id]() { self->run(id); });
    return true;
}

// Comparing ids instead of testing a flag keeps an old worker stopped after a restart. Run 1 is
// stopped by raising the id to 2 and the next start makes it 3; a worker left over from run 1
// still sees a difference.
bool PlayerPort::stopped(uint64_t run) const
{
    return run != m_runId.load();
}

// Retires the current worker. True means no thread is left using the port's source; false means
// the worker was detached and may still be busy, so the caller must not touch what it reads
// without a lock.
bool PlayerPort::stopThread()
{
    std::thread worker;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_running)
            return true;
        m_running = false;
        const uint64_t old = m_runId.load();
        ++m_runId;
        // Moved out so that m_thread is empty: a later startPlay assigns to it, and assigning over
        // a joinable std::thread ends the process.
        worker = std::move(m_thread);
        // A thread cannot join itself, and waiting here for the callback's own return would never
        // finish.
        if (worker.get_id() == std::this_thread::get_id()) {
            // Called from the port's own callback: the thread ends by itself
            // as soon as the callback returns.
            m_detachedRun = old;
            ++detachedRunning;
            worker.detach();
            m_cv.notify_all();
            return false;
        }
        // Wakes a worker sleeping in a timed wait so that it sees the new id now. The wait that
        // follows releases m_mutex, which the worker needs to record that it has finished.
        m_cv.notify_all();
        // The worker ends as soon as it is out of the decoder or a callback;
        // one held up longer (a display or file-end callback that does not
        // return) is reported and left to end on its own. It keeps the port
        // alive until then.
        if (!m_cv.wait_for(lock, stopWait(), [this, old]() { return m_finishedRun >= old; })) {
            qWarning("PlaySDK: port %d: the player thread did not end within %lld ms; it is left to end on its own",
                         m_number, static_cast<long long>(stopWait().count()));
            m_detachedRun = old;
            ++detachedRunning;
            worker.detach();
            return false;
        }
    }
    // Done without the lock. By now run has marked itself finished, so only the last steps of the
    // thread remain.
    if (worker.joinable())
        worker.join();
    return true;
}

std::chrono::milliseconds PlayerPort::stopWait()
{
    // PLAYSDK_STOP_WAIT_MS shortens the wait for tests.
    static const std::chrono::milliseconds wait = []() {
        const char* text = std::getenv("PLAYSDK_STOP_WAIT_MS");
        const long ms = text ? std::strtol(text, nullptr, 10) : 0;
        // Accepts 1 to 600000 ms; a missing, unreadable or out-of-range text gives 5000. The
        // static keeps the first answer, so later changes of the variable have no effect.
        return std::chrono::milliseconds(ms > 0 && ms <= 600000 ? ms : 5000);
    }();
    return wait;
}

bool PlayerPort::stopPlay()
{
    // Must come before the lock below, since stopThread takes the same mutex and waits for the
    // worker.
    const bool joined = stopThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_parser && !m_file)
        return false;
    m_paused = false;
    m_steps = 0;
    m_speed = 0;
    m_ended = false;
    m_seekTarget = -1;
    m_discardBelow = -1;
    // Makes a picture still waiting in show count as stale.
    ++m_generation;
    // A worker left on its own may still be reading the file without a lock, so the source is
    // rewound only after a real join.
    if (joined) {
        // The next start begins afresh: files from their start, streams
        // with what arrives next.
        if (m_parser)
            m_parser->reset();
        if (m_file)
            m_file->seekFrame(0);
    }
    return true;
}

void PlayerPort::shutdown()
{
    // The thread goes first so that nothing more is played or recorded by it. Unlike stopPlay,
    // this leaves the held stream bytes in the parser, so stopRecord can still write the whole
    // frames among them.
    stopThread();
    stopSound();
    stopRecord();
}

void PlayerPort::run(uint64_t runId)
{
    {
        // The inner block destroys the decoder before the run is marked finished, so a waiting
        // stopThread does not go on while it still exists.
        VideoDecoder decoder;
        if (decoder.open()) {
            if (m_isFile)
                runFile(decoder, runId);
            else
                runStream(decoder, runId);
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The maximum matters when an old detached run ends after a newer one: the mark must not go
    // back.
    m_finishedRun = std::max(m_finishedRun, runId);
    m_cv.notify_all();
    // Undoes the count made in stopThread when this run is the one noted there.
    if (m_detachedRun == runId) {
        m_detachedRun = 0;
        --detachedRunning;
    }
}

// Loops over requests in a fixed order: redeliver, flush the decoder, wait while paused, and only
// then take a frame. While paused the parser is not emptied, so fed bytes pile up until append
// refuses them.
void PlayerPort::runStream(VideoDecoder& decoder, uint64_t run)
{
    StreamFrame frame;
    while (!stopped(run)) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (stopped(run))
                break;
            if (m_refresh) {
                m_refresh = false;
                // redeliverLast ends in deliver, which locks m_mutex itself, so the lock has to be
                // given up first.
                lock.unlock();
                redeliverLast();
                continue;
            }
            if (m_decoderReset) {
                m_decoderReset = false;
                lock.unlock();
                // Other threads only set the flag; the decoder belongs to the worker and is
                // touched nowhere else.
                decoder.flush();
                continue;
            }
            if (m_paused && m_steps == 0) {
                m_cv.wait_for(lock, milliseconds(500));
                continue;
            }
            // Runs under m_mutex because inputData appends to the same parser from other threads.
            // New input ends the wait below early.
            if (!m_parser->next(frame)) {
                m_cv.wait_for(lock, milliseconds(200));
                continue;
            }
            m_cv.notify_all();  // room for a waiting InputData
            // Recorded as it leaves the source buffer, so that a stop of the
            // recording sees every frame either written or still held.
            std::lock_guard<std::mutex> recordLock(m_recordMutex);
            recordStreamFrame(frame);
        }
        const HeaderInfo& info = frame.info;
        // Sound goes straight to the output and does not wait for a picture's time.
        if (info.kind == FRAME_AUDIO) {
            handleAudio(info.audioCodec, frame.payload.data(), frame.payload.size());
            continue;
        }
        if (info.kind == FRAME_KEY) {
            // A key frame of another codec: skip video up to the next H.264 key frame.
            m_h264 = info.codec == VIDEO_CODEC_H264;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (info.frameRate > 0)
                m_frameRate = info.frameRate;
            m_packedTime = info.packedTime;
        }
        if (!m_h264 || frame.payload.empty())
            continue;
        // Numbers only the frames given to the decoder, starting where the last run of this port
        // left off. deliver turns the number into the time stamp.
        handleVideo(decoder, frame.payload.data(), frame.payload.size(), m_streamFrames++, run);
    }
}

// Reads, decodes and shows the file until the run is retired. Reaching the end does not end the
// thread: it stays and waits, so that a later seek can play on.
void PlayerPort::runFile(VideoDecoder& decoder, uint64_t run)
{
    PlayApiFileRefCallback fileRef;
    void* fileRefUser;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fileRef = m_fileRef;
        fileRefUser = m_fileRefUser;
    }
    if (fileRef)
        fileRef(m_number, fileRefUser);

    MediaPacket packet;
    int keyWidth = 0, keyHeight = 0;
    while (!stopped(run)) {
        int64_t seek = -1;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (stopped(run))
                break;
            if (m_refresh) {
                m_refresh = false;
                lock.unlock();
                redeliverLast();
                continue;
            }
            if (m_seekTarget >= 0) {
                // Taken over and cleared under the lock, then carried out without it, because
                // flushing and seeking may take time. A newer seek arriving meanwhile is found on
                // the next round.
                seek = m_seekTarget;
                m_seekTarget = -1;
            } else if (m_ended && !m_endReported && m_fileEnd) {
                reportEnd(lock);
                continue;
            } else if (m_ended || (m_paused && m_steps == 0)) {
                m_cv.wait_for(lock, milliseconds(500));
                continue;
            }
        }
        if (seek >= 0) {
            // Forgets pictures and references from before the jump.
            decoder.flush();
            const int64_t key = m_file->seekFrame(seek);
            std::lock_guard<std::mutex> lock(m_mutex);
            // Reading may resume before the wanted frame. For a seek to 70 that resumes at 50,
            // frames 50 to 69 are decoded but show drops them, and 70 is the first one seen. A
            // failed seek sets no such limit.
            m_discardBelow = key < 0 ? -1 : seek;
            m_ended = false;
            m_due = Clock::now();
            continue;
        }
        if (!m_file->read(packet)) {
            // The decoder may still hold pictures when the packets run out; they are shown before
            // the end is declared.
            decoder.drain([this, run](Picture& p) { show(p, run); });
            std::unique_lock<std::mutex> lock(m_mutex);
            // Draining can take long, since show waits for each picture, so a stop or seek that
            // arrived meanwhile takes precedence over the end.
            if (stopped(run) || m_seekTarget >= 0)
                continue;
            // Each fresh arrival at the end clears m_endReported, so a file played again after a
            // seek reports its end again.
            if (!m_ended) {
                m_ended = true;
                m_endReported = false;
            }
            // Without a callback yet, the end waits for one.
            if (m_fileEnd && !m_endReported)
                reportEnd(lock);
            continue;
        }
        if (packet.kind == MediaPacket::Audio) {
            {
                std::lock_guard<std::mutex> lock(m_recordMutex);
                m_recorder.audio(nullptr, 0, packet.audioCodec, packet.data.data(), packet.data.size());
            }
            handleAudio(packet.audioCodec, packet.data.data(), packet.data.size());
            continue;
        }
        // The size is remembered here because the recorder gets it with every video packet, not
        // just with key packets.
        if (packet.key) {
            if (packet.width > 0)
                keyWidth = packet.width;
            if (packet.height > 0)
                keyHeight = packet.height;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_packedTime = packet.packedTime;
        }
        {
            std::lock_guard<std::mutex> lock(m_recordMutex);
            m_recorder.video(nullptr, 0, packet.data.data(), packet.data.size(), packet.key, keyWidth,
                             keyHeight, m_file->frameRate(), packet.packedTime);
        }
        // The file's own frame number is passed on, so that it can be compared with a seek target
        // and used for the position.
        if (packet.h264 && !packet.data.empty())
            handleVideo(decoder, packet.data.data(), packet.data.size(), packet.frameNo, run);
    }
}

// Expects the lock held and returns with it released. The mark is set before the unlock so that
// the same end is not reported twice, and the callback may call back into the port because no lock
// is held.
void PlayerPort::reportEnd(std::unique_lock<std::mutex>& lock)
{
    m_endReported = true;
    const PlayApiFileEndCallback fileEnd = m_fileEnd;
    void* const fileEndUser = m_fileEndUser;
    lock.unlock();
    fileEnd(m_number, fileEndUser);
}

void PlayerPort::handleVideo(VideoDecoder& decoder, const uint8_t* payload, size_t length, int64_t frameNo,
                             uint64_t run)
{
    decoder.decode(payload, length, frameNo, [this, run](Picture& p) {
        if (!stopped(run))
            show(p, run);
    });
}

// Output 0 means sound is off; the data is then dropped without being decoded.
void PlayerPort::handleAudio(int codec, const uint8_t* data, size_t length)
{
    const int output = m_audioOutput.load();
    if (output == 0)
        return;
    std::vector<int16_t> samples;
    if (decodeAudio(codec, data, length, samples) && !samples.empty())
        AudioEngine::instance().write(output, samples.data(), samples.size());
}

// Holds the picture until it may be seen, then delivers it. False means it was dropped: it lay
// before a seek target, the run was retired, or a seek or reset made it stale while it waited.
bool PlayerPort::show(Picture& picture, uint64_t run)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (picture.frameNo >= 0 && picture.frameNo < m_discardBelow)
        return false;  // decoded only to reach a seek target
    const bool paced = m_isFile || m_mode == PLAYAPI_STREAM_FILE;
    // A later change of m_generation means this picture belongs to a position or buffer that has
    // been given up.
    const uint64_t generation = m_generation;
    m_pending = true;
    while (!stopped(run) && generation == m_generation) {
        if (m_refresh) {
            m_refresh = false;
            lock.unlock();
            redeliverLast();
            lock.lock();
            continue;
        }
        if (m_paused) {
            // While paused, each step lets exactly one picture through. Pictures below
            // m_discardBelow were turned away above, so they use up no step.
            if (m_steps > 0) {
                --m_steps;
                break;
            }
            m_cv.wait_for(lock, milliseconds(500));
            continue;
        }
        if (!paced || Clock::now() >= m_due)
            break;
        // A notify ends this wait early; the loop then looks again at pause, refresh, stop and
        // generation before it lets the picture go.
        m_cv.wait_until(lock, m_due);
    }
    m_pending = false;
    if (stopped(run) || generation != m_generation)
        return false;
    if (paced) {
        const auto now = Clock::now();
        const double fps = m_frameRate > 0 ? m_frameRate : 25;
        // At 25 frames per second the interval is 40 ms; speed 1 makes it 20 ms and speed -1 makes
        // it 80 ms.
        const auto interval = microseconds(int64_t(1e6 / fps / std::pow(2.0, m_speed)));
        if (now - m_due > milliseconds(500))
            m_due = now;  // after a pause or a stall: start the clock again
        // Adding to the due time instead of to the present keeps small delays from piling up: a
        // picture 5 ms late is followed by one after 35 ms.
        m_due += interval;
    }
    const ColorValues color = m_color;
    lock.unlock();
    // Works on a copy of the values, so the pixel work is done without holding up other calls.
    applyColor(picture, color);
    deliver(picture, true);
    return true;
}

// Calls the display with the picture. keep is true for a newly decoded one, which then counts as
// shown and becomes m_last; a redelivery passes false and leaves number and count alone.
void PlayerPort::deliver(Picture& picture, bool keep)
{
    PlayApiDisplayCallback display;
    void* user;
    int rate;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        display = m_display;
        user = m_displayUser;
        rate = m_frameRate > 0 ? m_frameRate : 25;
    }
    if (keep) {
        // The position moves with the picture handed out.
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        // Set before the callback, so that position asked for from inside it already includes this
        // picture.
        m_lastFrameNo = picture.frameNo;
        ++m_shown;
    }
    if (display && picture.valid()) {
        // Frame 75 at 25 frames per second gets the stamp 3000 ms.
        const int64_t stamp = picture.frameNo >= 0 ? picture.frameNo * 1000 / rate : 0;
        display(m_number, reinterpret_cast<const char*>(picture.data.data()), int32_t(picture.size()),
                picture.width, picture.height, int32_t(stamp), PLAYAPI_FRAME_YUV420, user);
    }
    if (keep) {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        // Swapping saves copying the pixels, but takes the buffer away from picture, so it has to
        // wait until the callback has finished reading it.
        std::swap(m_last.data, picture.data);
        m_last.width = picture.width;
        m_last.height = picture.height;
        m_last.frameNo = picture.frameNo;
    }
}

// Delivers a copy, so the picture lock is not held during the callback. The colour values were
// applied before the picture was kept and are not applied again.
void PlayerPort::redeliverLast()
{
    Picture copy;
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        if (!m_last.valid())
            return;
        copy = m_last;
    }
    deliver(copy, false);
}

bool PlayerPort::inputData(const uint8_t* data, size_t length)
{
    if (!data || length == 0)
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_parser)
        return false;
    if (m_parser->append(data, length)) {
        m_cv.notify_all();
        return true;
    }
    // Live streams refuse at once when full. A block larger than the whole buffer could not fit
    // however long the player worked, so waiting for it is pointless.
    if (m_mode != PLAYAPI_STREAM_FILE || !m_running || length > m_parser->capacity())
        return false;
    // Recorded streams: wait a little for the player to make room.
    const auto until = Clock::now() + milliseconds(200);
    while (Clock::now() < until) {
        // Gives up m_mutex while waiting, which lets the worker take frames out. append is tried
        // again after each wake-up until the 200 ms are over.
        m_cv.wait_until(lock, until);
        if (!m_parser)
            return false;
        if (m_parser->append(data, length)) {
            m_cv.notify_all();
            return true;
        }
    }
    return false;
}

bool PlayerPort::pause(bool paused)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_parser && !m_file)
        return false;
    m_paused = paused;
    // Steps not yet used must not let pictures through at the next pause.
    if (!paused)
        m_steps = 0;
    m_cv.notify_all();
    return true;
}

bool PlayerPort::fast()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_speed >= MAX_SPEED_STEPS)
        return false;
    ++m_speed;
    // Lets the waiting picture go now instead of at the time set by the slower rate.
    m_due = Clock::now();
    m_cv.notify_all();
    return true;
}

bool PlayerPort::slow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_speed <= -MAX_SPEED_STEPS)
        return false;
    --m_speed;
    m_cv.notify_all();
    return true;
}

// Steps add up: three quick calls let three pictures through one after the other, after which the
// port stays paused.
bool PlayerPort::stepForward()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running || m_ended)
        return false;
    m_paused = true;
    ++m_steps;
    m_cv.notify_all();
    return true;
}

// Goes back by seeking. With picture 120 shown last, the target is 119: the new generation drops
// the picture now waiting, the worker decodes up to 119, and the single step lets that one be
// seen.
bool PlayerPort::stepBack()
{
    int64_t last;
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        last = m_lastFrameNo;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only a file can go back: a stream keeps nothing behind it.
    if (!m_isFile || !m_running || last <= 0)
        return false;
    m_paused = true;
    m_seekTarget = last - 1;
    m_steps = 1;
    ++m_generation;
    m_cv.notify_all();
    return true;
}

float PlayerPort::position()
{
    if (!m_isFile)
        return 0.0f;
    const int64_t count = m_file->frameCount();
    int64_t last;
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        last = m_lastFrameNo;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (count <= 0)
        return 0.0f;
    if (m_ended)
        return 1.0f;
    // Frame numbers begin at 0, so with frame 49 of 200 shown last the result is 50 / 200, which
    // is 0.25.
    return float(std::min(1.0, std::max(0.0, double(last + 1) / double(count))));
}

bool PlayerPort::setPosition(float position)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_isFile) {
        // A stream has no position: the caller moved the source, so what is
        // held now is stale.
        if (!m_parser)
            return false;
        m_parser->reset();
        // The worker does the flush, because the decoder may be in use at this moment.
        m_decoderReset = true;
        ++m_generation;
        m_cv.notify_all();
        return true;
    }
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // too.
    if (!(position >= 0.0f && position <= 1.0f))
        return false;
    const int64_t count = m_file->frameCount();
    if (count <= 0)
        return false;
    // With 200 frames, 0.5 seeks to frame 100; 1.0 would give 200 and is cut to the last frame,
    // 199.
    m_seekTarget = std::min<int64_t>(count - 1, int64_t(std::llround(double(position) * double(count))));
    ++m_generation;
    // A paused port needs one step, or the picture at the new place would not appear.
    if (m_paused)
        m_steps = 1;
    m_ended = false;
    m_cv.notify_all();
    return true;
}

bool PlayerPort::playSound()
{
    std::lock_guard<std::mutex> lock(m_soundMutex);
    if (m_audioOutput.load() != 0)
        return true;
    const int rate = m_isFile ? m_file->sampleRate() : STREAM_SAMPLE_RATE;
    // The volume range 0 to 65535 is mapped to 0.0 to 1.0. An id of 0 means no output could be
    // opened.
    const int id = AudioEngine::instance().openOutput(rate, m_volume.load() / 65535.0);
    m_audioOutput = id;
    return id != 0;
}

bool PlayerPort::stopSound()
{
    std::lock_guard<std::mutex> lock(m_soundMutex);
    // Cleared before the output is closed, so sound arriving from now on is dropped in
    // handleAudio.
    const int id = m_audioOutput.exchange(0);
    if (id != 0)
        AudioEngine::instance().closeOutput(id);
    return true;
}

bool PlayerPort::setVolume(int volume)
{
    if (volume < 0 || volume > 0xFFFF)
        return false;
    std::lock_guard<std::mutex> lock(m_soundMutex);
    // Kept even without an open output; playSound uses it when it opens one.
    m_volume = volume;
    if (const int id = m_audioOutput.load())
        AudioEngine::instance().setVolume(id, volume / 65535.0);
    return true;
}

int PlayerPort::volume()
{
    return m_volume.load();
}

bool PlayerPort::catchPicture(const std::string& path, int type)
{
    if (path.empty())
        return false;
    Picture copy;
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        if (!m_last.valid())
            return false;
        copy = m_last;
    }
    std::vector<uint8_t> rgb;
    if (!pictureToRgb(copy, rgb))
        return false;
    // The image uses the memory of rgb without copying it, so rgb must outlive it. The row length
    // is given because the rows are packed, while QImage would otherwise expect them padded to
    // four bytes.
    const QImage image(rgb.data(), copy.width, copy.height, copy.width * 3, QImage::Format_RGB888);
    const QString target = QString::fromLocal8Bit(path.c_str());
    const char* format = nullptr;
    if (type == PLAYAPI_PIC_BMP)
        format = "BMP";
    else if (type == PLAYAPI_PIC_JPEG)
        format = "JPG";
    else
        format = target.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive) ? "BMP" : "JPG";
    // Made in memory and written whole or not at all, so that no reader
    // ever sees half a picture and a drive that cannot hold it keeps none:
    // the capture then fails.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format, 90) || bytes.isEmpty())
            return false;
    }
    return ReplaceFileWhole(path.c_str(), bytes.constData(), size_t(bytes.size())) == 0;
}

bool PlayerPort::setColor(const ColorValues& values)
{
    // One value out of range refuses the whole set, and the old colours stay.
    const auto ok = [](int v) { return v >= 1 && v <= 128; };
    if (!ok(values.brightness) || !ok(values.contrast) || !ok(values.saturation) || !ok(values.hue))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_color = values;
    return true;
}

ColorValues PlayerPort::color()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_color;
}

int PlayerPort::bufferValue(int kind)
{
    if (kind == PLAYAPI_BUF_AUDIO) {
        const int id = m_audioOutput.load();
        return id ? int(AudioEngine::instance().queuedBytes(id)) : 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (kind) {
    case PLAYAPI_BUF_SOURCE:
        return m_parser ? int(m_parser->buffered()) : 0;
    case PLAYAPI_BUF_VIDEO:
        // show holds one picture at a time, so the count is 0 or 1.
        return m_pending ? 1 : 0;
    default:
        return 0;
    }
}

// Clearing the source also drops the picture now waiting and has the decoder flushed; clearing
// video drops just that picture. A file has no source bytes, so there the first kind does the same
// as the second.
bool PlayerPort::resetBuffer(int kind)
{
    if (kind == PLAYAPI_BUF_AUDIO) {
        if (const int id = m_audioOutput.load())
            AudioEngine::instance().clearQueued(id);
        return true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (kind) {
    case PLAYAPI_BUF_SOURCE:
        if (m_parser) {
            m_parser->reset();
            m_decoderReset = true;
        }
        ++m_generation;
        m_cv.notify_all();
        return true;
    case PLAYAPI_BUF_VIDEO:
        ++m_generation;
        m_cv.notify_all();
        return true;
    default:
        return false;
    }
}

bool PlayerPort::refresh()
{
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        if (!m_last.valid())
            return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // While the worker runs it does the redelivery, so display calls stay on one thread.
        // Otherwise the picture is delivered on the caller's thread.
        if (m_running) {
            m_refresh = true;
            m_cv.notify_all();
            return true;
        }
    }
    redeliverLast();
    return true;
}

bool PlayerPort::queryInfo(int kind, char* buffer, int length, int* written)
{
    if (!buffer || length < 4)
        return false;
    // Answered apart from the other kinds because it needs only m_recordMutex.
    if (kind == PLAYAPI_QUERY_RECORD_STATE) {
        if (length < 12)
            return false;
        int32_t state[3] = {PLAYAPI_RECORDING_IDLE, 0, 0};
        {
            std::lock_guard<std::mutex> lock(m_recordMutex);
            if (m_recorder.isOpen() || m_recorder.failed()) {
                state[0] = m_recorder.isOpen() ? PLAYAPI_RECORDING_WRITING : PLAYAPI_RECORDING_FAILED;
                state[1] = m_recorder.failureErrno();
                state[2] = int32_t(std::min<int64_t>(m_recorder.msSinceData(), INT32_MAX));
            }
        }
        // Copied bytewise because the caller's buffer is a char pointer and need not be aligned
        // for int32.
        std::memcpy(buffer, state, sizeof state);
        if (written)
            *written = int(sizeof state);
        return true;
    }
    int32_t values[2] = {0, 0};
    int count = 1;
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        values[0] = m_last.width;
        values[1] = m_last.height;
        if (kind == PLAYAPI_QUERY_PLAYED_FRAMES)
            values[0] = int32_t(m_shown);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (kind) {
    case PLAYAPI_QUERY_PICTURE_SIZE:
        count = 2;
        if (length < 8)
            return false;
        break;
    case PLAYAPI_QUERY_FRAME_RATE:
        values[0] = m_frameRate;
        break;
    case PLAYAPI_QUERY_FRAME_TIME:
        values[0] = int32_t(m_packedTime);
        break;
    case PLAYAPI_QUERY_PLAYED_FRAMES:
        break;
    case PLAYAPI_QUERY_FILE_FRAMES:
        if (!m_file)
            return false;
        values[0] = int32_t(m_file->frameCount());
        break;
    default:
        return false;
    }
    std::memcpy(buffer, values, size_t(count) * 4);
    if (written)
        *written = count * 4;
    return true;
}

// The caller must hold m_recordMutex. Size and rate are taken from key frames and reused for the
// frames after them.
void PlayerPort::recordStreamFrame(const StreamFrame& frame)
{
    if (!m_recorder.isOpen() || frame.offset < m_recordFrom)
        return;  // fed before the recording started
    const HeaderInfo& info = frame.info;
    if (info.kind == FRAME_AUDIO) {
        m_recorder.audio(frame.header.data(), frame.header.size(), info.audioCodec,
                         frame.payload.data(), frame.payload.size());
        return;
    }
    if (info.kind == FRAME_KEY) {
        m_recordWidth = info.width;
        m_recordHeight = info.height;
        if (info.frameRate > 0)
            m_recordRate = info.frameRate;
    }
    m_recorder.video(frame.header.data(), frame.header.size(), frame.payload.data(),
                     frame.payload.size(), info.kind == FRAME_KEY, m_recordWidth, m_recordHeight,
                     m_recordRate, info.packedTime);
}

bool PlayerPort::startRecord(const std::string& path, int type)
{
    if (path.empty())
        return false;
    // Both locks together keep the starting offset and the opening of the recorder in step. If
    // 10000 bytes were fed so far, a frame whose header began at 9990 is left out and one from
    // 10000 on is written.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::lock_guard<std::mutex> recordLock(m_recordMutex);
    if (m_recorder.isOpen())
        return false;
    // A stream records what is fed from now on; a file what is read from now on.
    m_recordFrom = m_parser ? m_parser->appendedTotal() : 0;
    m_recordWidth = m_recordHeight = 0;
    m_recordRate = m_frameRate > 0 ? m_frameRate : 25;
    return m_recorder.open(path, type, m_file ? m_file->sampleRate() : STREAM_SAMPLE_RATE);
}

// With m_mutex held, the worker can take no frame while the held ones are written here, so each
// frame is recorded either there or here, not twice.
bool PlayerPort::stopRecord()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::lock_guard<std::mutex> recordLock(m_recordMutex);
    if (!m_recorder.isOpen()) {
        // A recording that a write error ended is stopped too.
        const bool failed = m_recorder.failed();
        m_recorder.stop();
        return failed;
    }
    if (m_parser && m_parser->buffered() > 0) {
        // Whole frames fed before the stop and not yet played are written
        // too; the player still plays them from its own buffer.
        FrameParser rest(m_parser->capacity());
        StreamFrame frame;
        if (rest.append(m_parser->heldData(), m_parser->buffered())) {
            // The second parser counts its offsets from 0. With 5000 bytes fed and 800 held, base
            // is 4200, and a frame at 100 in the copy gets its true offset of 4300, which
            // recordStreamFrame compares with m_recordFrom.
            const uint64_t base = m_parser->appendedTotal() - m_parser->buffered();
            while (rest.next(frame)) {
                frame.offset += base;
                recordStreamFrame(frame);
            }
        }
    }
    m_recorder.stop();
    return true;
}

bool PlayerPort::setDisplayBufferCount(int count)
{
    if (count < 1 || count > 50)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_displayBuffers = count;
    return true;
}

// Copies the full size of the matching member, so the caller's block must be at least that long.
// Other kinds are refused.
bool PlayerPort::setParam(int kind, const void* value)
{
    if (!value)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (kind == 10) {
        std::memcpy(m_param10, value, sizeof m_param10);
        return true;
    }
    if (kind == 11) {
        std::memcpy(m_param11, value, sizeof m_param11);
        return true;
    }
    return false;
}

} // namespace player
