#pragma once
// One numbered port of the player: a framed stream or a recorded file,
// decoded on the port's own thread and shown through the display callback.

#include "standins/player/DataRecorder.h"
#include "standins/player/FileSource.h"
#include "standins/player/FrameParser.h"
#include "standins/player/PlayApi.h"
#include "standins/player/VideoDecoder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace player {

class PlayerPort : public std::enable_shared_from_this<PlayerPort>
{
public:
    explicit PlayerPort(int number);
    ~PlayerPort();

    bool openStream(size_t bufferSize, int mode, PlayApiDisplayCallback display, void* user);
    bool openFile(const std::string& path, PlayApiFileRefCallback fileRef,
                  PlayApiDisplayCallback display, void* user);
    bool isFile() const { return m_isFile; }

    bool setStreamMode(int mode);
    bool setDisplayCallback(PlayApiDisplayCallback display, void* user);
    bool setFileRefCallback(PlayApiFileRefCallback callback, void* user);
    bool setFileEndCallback(PlayApiFileEndCallback callback, void* user);
    bool setPasswordCallback(PlayApiDecodePasswordCallback callback, void* user);

    bool startPlay();
    bool stopPlay();
    // Stops the thread and everything the port holds; the port is then dead.
    void shutdown();

    bool inputData(const uint8_t* data, size_t length);

    bool pause(bool paused);
    bool fast();
    bool slow();
    bool stepForward();
    bool stepBack();
    float position();
    bool setPosition(float position);

    bool playSound();
    bool stopSound();
    bool setVolume(int volume);
    int volume();

    bool catchPicture(const std::string& path, int type);
    bool setColor(const ColorValues& values);
    ColorValues color();

    int bufferValue(int kind);
    bool resetBuffer(int kind);
    bool refresh();
    bool queryInfo(int kind, char* buffer, int length, int* written);

    // One recording at a time. A write error ends the recording's file;
    // the port keeps it as failed (queryInfo PLAYAPI_QUERY_RECORD_STATE)
    // until stopRecord, which is then true as for a running one.
    bool startRecord(const std::string& path, int type);
    bool stopRecord();

    bool setDisplayBufferCount(int count);
    bool setParam(int kind, const void* value);

    // Worker threads that were left to end on their own (a port closed
    // from its own callback); the library waits for them at unload.
    static std::atomic<int> detachedRunning;

private:
    using Clock = std::chrono::steady_clock;

    // Every worker runs under the number of its start; a stop or a new
    // start makes that number stale, which ends the worker.
    void run(uint64_t runId);
    void runStream(VideoDecoder& decoder, uint64_t run);
    void runFile(VideoDecoder& decoder, uint64_t run);
    void handleVideo(VideoDecoder& decoder, const uint8_t* payload, size_t length, int64_t frameNo,
                     uint64_t run);
    void handleAudio(int codec, const uint8_t* data, size_t length);
    // Writes a frame of the stream to the recording when it was fed after
    // the recording started (m_recordMutex held).
    void recordStreamFrame(const StreamFrame& frame);
    // Shows one picture, pacing it when the port plays at a frame rate.
    // Returns false when the picture was dropped (seek, reset, stop).
    bool show(Picture& picture, uint64_t run);
    // Calls the file-end callback once for the end reached (lock: m_mutex,
    // held on entry, released on return).
    void reportEnd(std::unique_lock<std::mutex>& lock);
    // Hands a picture to the display callback; with keep, it becomes the
    // last picture (its buffer is taken over).
    void deliver(Picture& picture, bool keep);
    void redeliverLast();
    // True once the worker of that run has been told to end.
    bool stopped(uint64_t run) const;
    // Ends the worker; false when it was left to end on its own (called
    // from the worker itself, or held up past the bound).
    bool stopThread();
    static std::chrono::milliseconds stopWait();

    const int m_number;
    bool m_isFile = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
    std::atomic<uint64_t> m_runId{0};
    uint64_t m_detachedRun = 0;
    uint64_t m_finishedRun = 0;  // the last run whose worker has finished
    bool m_running = false;

    // Callbacks (under m_mutex).
    PlayApiDisplayCallback m_display = nullptr;
    void* m_displayUser = nullptr;
    PlayApiFileRefCallback m_fileRef = nullptr;
    void* m_fileRefUser = nullptr;
    PlayApiFileEndCallback m_fileEnd = nullptr;
    void* m_fileEndUser = nullptr;
    PlayApiDecodePasswordCallback m_password = nullptr;
    void* m_passwordUser = nullptr;

    // Source.
    int m_mode = PLAYAPI_STREAM_REALTIME;
    std::unique_ptr<FrameParser> m_parser;
    std::unique_ptr<FileSource> m_file;

    // Play state (under m_mutex).
    bool m_paused = false;
    int m_steps = 0;            // pictures to show while paused
    int m_speed = 0;            // -4..4: speed 2^m_speed
    bool m_refresh = false;
    uint64_t m_generation = 0;  // raised by seek and reset: drops the picture in hand
    bool m_decoderReset = false;
    int64_t m_seekTarget = -1;
    bool m_ended = false;
    bool m_endReported = false; // the end reached was handed to a file-end callback
    bool m_pending = false;     // a decoded picture waits for its time
    int m_frameRate = 25;
    int64_t m_discardBelow = -1;
    Clock::time_point m_due{};

    // Picture state.
    ColorValues m_color;
    std::mutex m_pictureMutex;
    Picture m_last;
    int64_t m_lastFrameNo = -1;
    int64_t m_shown = 0;
    uint32_t m_packedTime = 0;
    int64_t m_streamFrames = 0;

    // Sound: opened and closed under m_soundMutex, never under m_mutex,
    // since the audio thread may call into the port from a capture callback.
    std::mutex m_soundMutex;
    std::atomic<int> m_audioOutput{0};
    std::atomic<int> m_volume{0xFFFF};

    // Recording.
    // Lock order: m_mutex before m_recordMutex.
    std::mutex m_recordMutex;
    DataRecorder m_recorder;
    uint64_t m_recordFrom = 0;  // stream bytes fed before this are not recorded
    int m_recordWidth = 0, m_recordHeight = 0, m_recordRate = 25;

    // Parameters kept for the caller.
    int m_displayBuffers = 1;
    int32_t m_param10[3] = {0, 0, 0};
    uint8_t m_param11[256] = {0};
    bool m_h264 = true;
};

} // namespace player
