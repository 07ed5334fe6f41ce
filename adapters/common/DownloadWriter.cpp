/*
 * Carries one download from the device's blocks to its file. InputData advances the position,
 * hands the block to the data callback, then writes the frames Reedlib finds in it behind new
 * headers, or passes the bytes on unparsed. The end can come from the full count, ReportEnd, a
 * failed file or the watchdog thread, and the atomic flags in Shared let only the first of them
 * report it. Callbacks run with neither mutex held, so they may call back into the writer.
 */
#include "adapters/common/DownloadWriter.h"

#include "adapters/common/DecodeConvert.h"
#include "adapters/common/Reedlib.h"
#include "standins/player/StreamFrameHeader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>

// The state the watchdog thread shares with the writer: it outlives the
// writer when the thread is still running (a Close from the progress
// callback on the watchdog's own thread, or a bound that ran out).
struct DownloadWriter::Shared {
    int32_t handle = 0;
    PlayPosCallback progress = nullptr;
    void* user = nullptr;
    Clock clock;
    std::atomic<int32_t> total{0};
    std::atomic<int32_t> position{0};
    std::atomic<int64_t> lastData{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> failed{false};
    std::atomic<int64_t> stallMs{STALL_MS};
    std::atomic<int64_t> checkMs{CHECK_MS};
    std::mutex runMutex;
    std::condition_variable runCv;
    bool run = false;
    std::atomic<bool> threadDone{false};

    void report(int32_t pos)
    {
        if (progress)
            progress(handle, total.load(), pos, user);
    }
    // The end, once: the position becomes -1 and stays so.
    void end()
    {
        // The exchange lets one caller through when ReportEnd, InputData and the watchdog race;
        // the others return without a second -1.
        if (ended.exchange(true))
            return;
        // Stored before the callback runs: a callback asking Position() already reads -1, and the
        // exchange loop in InputData sees it and takes no more blocks.
        position.store(-1);
        report(-1);
    }
    // Broken off by the file: -2 once, then the end. Nothing after an end.
    void fail()
    {
        if (ended.load() || failed.exchange(true))
            return;
        // -2 goes to the callback alone; the position is never set to it and moves straight to -1
        // in end().
        report(-2);
        end();
    }
    void check()
    {
        if (ended.load())
            return;
        // Strictly more than the limit: with 30000 ms a gap of 30000 goes on and one of 30001 ends
        // the download. The writer is not touched here, so an open file stays open until Close.
        if (clock() - lastData.load() > stallMs.load())
            end();
    }
};

int64_t DownloadWriter::SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

DownloadWriter::DownloadWriter(int32_t handle, StreamDataCallback data, PlayPosCallback progress, void* user,
                               CReedlib* lib, Clock clock)
    : m_s(std::make_shared<Shared>())
    , m_data(data)
    , m_lib(lib ? lib : &CReedlib::Process())
{
    m_s->handle = handle;
    m_s->progress = progress;
    m_s->user = user;
    m_s->clock = clock ? std::move(clock) : Clock(&DownloadWriter::SteadyMs);
    m_s->lastData = m_s->clock();
    // Without the library or a parser m_parser stays null, and InputData hands its blocks to the
    // writer unparsed.
    if (m_lib->Load())
        m_parser = m_lib->Create(0, 0);
}

DownloadWriter::~DownloadWriter()
{
    Close();
    std::lock_guard<std::mutex> lock(m_writerMutex);
    m_writer.reset();
    if (m_parser) {
        m_lib->Destroy(m_parser);
        m_parser = nullptr;
    }
}

bool DownloadWriter::IsAviPath(const char* path)
{
    return path && std::strstr(path, ".avi") != nullptr;
}

void DownloadWriter::SetTotal(int32_t total)
{
    m_s->total.store(total < 0 ? 0 : total);
}

void DownloadWriter::SetWatchdog(int64_t stallMs, int64_t checkMs)
{
    m_s->stallMs.store(stallMs);
    m_s->checkMs.store(checkMs > 0 ? checkMs : 1);
}

int32_t DownloadWriter::Position() const { return m_s->position.load(); }
int32_t DownloadWriter::Total() const { return m_s->total.load(); }
bool DownloadWriter::Ended() const { return m_s->ended.load(); }
bool DownloadWriter::Failed() const { return m_s->failed.load(); }

int32_t DownloadWriter::Open(const char* path)
{
    std::lock_guard<std::mutex> lock(m_writerMutex);
    // m_writer stays set after Close and after a failed Open, so one object serves one file and a
    // second Open is refused.
    if (m_open.load() || m_writer || !path || !*path)
        return CDecodeConvert::NOT_OPEN;
    m_avi = IsAviPath(path);
    if (m_avi)
        m_writer.reset(new CAVIConver(m_lib));
    else
        m_writer.reset(new CFileNoConvert);
    const int32_t rc = m_writer->Open(path, false);
    m_path = path;
    if (rc != CDecodeConvert::OK) {
        // The download breaks off at its first data: nothing can keep it.
        m_openFailed = true;
        return rc;
    }
    m_open.store(true);
    // Time spent between construction and Open must not count as a stall.
    m_s->lastData = m_s->clock();
    {
        std::lock_guard<std::mutex> run(m_s->runMutex);
        // Set before the thread starts, or its loop could find run false and leave at once.
        m_s->run = true;
    }
    m_watchdog = std::thread(&DownloadWriter::WatchdogLoop, m_s);
    return CDecodeConvert::OK;
}

void DownloadWriter::WatchdogLoop(std::shared_ptr<Shared> s)
{
    std::unique_lock<std::mutex> lock(s->runMutex);
    while (s->run) {
        // The check may call the progress callback, and that may call Close, which takes runMutex:
        // holding it here would deadlock.
        lock.unlock();
        s->check();
        lock.lock();
        s->runCv.wait_for(lock, std::chrono::milliseconds(s->checkMs.load()), [&] { return !s->run; });
    }
    lock.unlock();
    std::lock_guard<std::mutex> done(s->runMutex);
    s->threadDone = true;
    s->runCv.notify_all();
}

void DownloadWriter::Close(unsigned long waitMs)
{
    {
        std::lock_guard<std::mutex> lock(m_s->runMutex);
        m_s->run = false;
        m_s->runCv.notify_all();
    }
    if (m_watchdog.joinable()) {
        bool ended = false;
        // On the watchdog's own thread this wait could never succeed; ended stays false and the
        // thread is detached instead.
        if (m_watchdog.get_id() != std::this_thread::get_id()) {
            std::unique_lock<std::mutex> lock(m_s->runMutex);
            ended = m_s->runCv.wait_for(lock, std::chrono::milliseconds(waitMs),
                                        [&] { return m_s->threadDone.load(); });
        }
        if (ended)
            m_watchdog.join();
        else
            m_watchdog.detach();  // it holds its own share of the state
    }
    std::lock_guard<std::mutex> lock(m_writerMutex);
    if (m_writer && m_open.load())
        m_writer->Close();
    m_open.store(false);
}

void DownloadWriter::ReportEnd()
{
    if (m_s->ended.load())
        return;
    if (finishFile())
        m_s->end();
    else
        fail();
}

void DownloadWriter::fail()
{
    if (m_s->ended.load())
        return;
    {
        std::lock_guard<std::mutex> lock(m_writerMutex);
        // After a failed Open nothing is closed or removed: whatever stands at that path was not
        // written by this download.
        if (m_writer && !m_openFailed) {
            if (m_open.load()) {
                m_writer->Close();
                m_open.store(false);
            }
            // Nothing whole reached the drive: no empty file stays to be
            // taken for a download.
            if (!m_writer->HoldsFrames())
                WholeFile::RemovePlainFile(m_path.c_str());
        }
    }
    // Outside the lock, since the progress callback may call Close, which takes m_writerMutex too.
    m_s->fail();
}

bool DownloadWriter::finishFile()
{
    std::lock_guard<std::mutex> lock(m_writerMutex);
    if (m_openFailed)
        return false;
    if (!m_open.load() || !m_writer)
        return true;
    const int32_t rc = m_writer->Close();
    m_open.store(false);
    return rc == CDecodeConvert::OK && m_writer->Failure() == 0;
}

void DownloadWriter::CheckWatchdog()
{
    m_s->check();
}

int32_t DownloadWriter::InputData(const char* data, int32_t length)
{
    if (!data || length <= 0 || m_s->ended.load())
        return 0;
    Shared& s = *m_s;
    // The position grows by the block, at most to the total; an ended
    // download keeps -1.
    int32_t pos = s.position.load();
    int32_t next;
    do {
        if (pos < 0)
            return 0;
        const int64_t sum = int64_t(pos) + length;
        const int32_t total = s.total.load();
        // Summed in 64 bits, then capped: at 900 of 1000 a block of 300 gives 1200, stored as
        // 1000. With an unknown total the cap is INT32_MAX, which keeps the position from wrapping
        // to a negative value that would read as ended.
        next = int32_t(total > 0 ? std::min<int64_t>(sum, total) : std::min<int64_t>(sum, INT32_MAX));
    } while (!s.position.compare_exchange_weak(pos, next));
    s.lastData = s.clock();
    if (m_data)
        m_data(s.handle, 1, data, length, s.user);
    bool broken = false;
    {
        std::lock_guard<std::mutex> lock(m_writerMutex);
        if (m_openFailed) {
            broken = true;
        } else if (m_open.load() && m_writer) {
            // Only a raw file with blocks as received bypasses an existing parser; an AVI file
            // needs whole frames even then.
            if (m_parser && !(m_asReceived && !m_avi)) {
                if (m_lib->InputData(m_parser, reinterpret_cast<const uint8_t*>(data), length) == 0)
                    broken = !writeFrames();
            } else {
                // As received, or no parser library: the bytes go to a raw
                // file as they came.
                int32_t written = 0;
                m_writer->InputData(data, length, &written);
                broken = m_writer->Failure() != 0;
            }
        }
    }
    // The flag carries the result out of the locked block, because fail() takes m_writerMutex
    // itself. The block still counts as taken.
    if (broken) {
        fail();
        return 1;
    }
    if (!s.ended.load()) {
        s.report(next);
        const int32_t total = s.total.load();
        if (!m_asReceived && total > 0 && next >= total) {
            if (finishFile())
                s.end();
            else
                fail();
        }
    }
    return 1;
}

// Every whole frame the parser holds, behind a header built from its record.
// Called with the writer's lock held.
bool DownloadWriter::writeFrames()
{
    using namespace streamframe;
    while (m_open.load()) {
        const ReedFrameInfo* f = m_lib->GetNextFrame(m_parser);
        if (!f)
            break;
        uint8_t header[KEY_HEADER_SIZE];
        int32_t headerLength;
        if (f->kind == REED_KIND_VIDEO && f->videoKind == REED_VIDEO_KEY) {
            writeKeyHeader(header, f->width, f->height, f->frameRate, f->packedTime,
                           uint32_t(f->payloadLength));
            headerLength = KEY_HEADER_SIZE;
        } else if (f->kind == REED_KIND_VIDEO) {
            writeVideoHeader(header, uint32_t(f->payloadLength));
            headerLength = VIDEO_HEADER_SIZE;
        } else if (f->kind == REED_KIND_AUDIO && f->payloadLength <= 0xFFFF) {
            // The length is passed in 16 bits: a payload of 65536 would become 0, so longer audio
            // goes to the branch below and is dropped.
            writeAudioHeader(header, uint8_t(f->audioCodec), uint8_t(f->audioFormat),
                             uint16_t(f->payloadLength));
            headerLength = AUDIO_HEADER_SIZE;
        } else {
            continue;
        }
        m_writer->WriteFrame(reinterpret_cast<const char*>(header), headerLength, f->width, f->height,
                             f->frameRate, f);
        // Failure() is asked instead of the returned value, because -1 also stands for a frame
        // merely refused, such as video before the first key frame, which does not end the file.
        if (m_writer->Failure() != 0)
            return false;
    }
    return true;
}
