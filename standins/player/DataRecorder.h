#pragma once
// Writes the frames a port receives to a file: the framed stream as it came
// (raw) or an AVI file with the H.264 video and the sound as 16-bit PCM. The
// file starts with a key frame. Every frame goes to the file as it comes (a
// frame written is on the drive, not in a buffer); a write error ends the
// recording, and a framed stream keeps only its whole frames. The recorder
// then stays failed, with the error and the time its data ended, until it is
// stopped or opened anew.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;

namespace player {

class DataRecorder
{
public:
    DataRecorder() = default;
    ~DataRecorder();
    DataRecorder(const DataRecorder&) = delete;
    DataRecorder& operator=(const DataRecorder&) = delete;

    // Results of video() and audio().
    enum WriteResult { WRITTEN = 0, SKIPPED = 1, NOT_OPEN = -1, WRITE_FAILED = -2 };

    // How an AVI file labels its video: the codec tag (0: the muxer's own)
    // and, when pictureBuffer is set, a suggested buffer size of
    // width x height x 3 for the video stream.
    struct AviLayout {
        uint32_t videoTag = 0;
        bool pictureBuffer = false;
    };
    void setAviLayout(const AviLayout& layout) { m_layout = layout; }

    // type 1: AVI, anything else: raw framed stream. sampleRate: the rate
    // of the sound the port receives (an AVI file is labelled with it).
    bool open(const std::string& path, int type, int sampleRate = 8000);
    // Ends the file; a failure that ended it stays told (failed()). True
    // when the file was ended whole: no write failed and its last bytes (the
    // index of an AVI file) reached the drive.
    bool close();
    // Ends the file and forgets a failure: the recorder is idle.
    void stop();
    bool isOpen() const { return m_open; }
    bool failed() const { return m_failed; }
    // The system error of the failure that ended the recording (0: none known).
    int failureErrno() const { return m_errno; }
    // Milliseconds since the file last grew (since the open while nothing
    // has been written yet); 0 while idle.
    int64_t msSinceData() const;

    // header may be null: a header is then built from the other values.
    // WRITTEN, SKIPPED (before the first key frame, or sound it cannot
    // decode), NOT_OPEN, or WRITE_FAILED (the recording has ended).
    int video(const uint8_t* header, size_t headerSize, const uint8_t* payload, size_t length,
              bool key, int width, int height, int frameRate, uint32_t packedTime);
    int audio(const uint8_t* header, size_t headerSize, int codec, const uint8_t* payload,
              size_t length);

private:
    bool startAvi(int width, int height, int frameRate);
    // One frame of a framed stream, header and payload, onto the drive.
    int writeRaw(const uint8_t* header, size_t headerSize, const uint8_t* payload, size_t length);
    // Hands an AVI packet to the muxer and its bytes to the drive.
    int writeAvi(AVPacket* packet);
    void fail(int averror);
    void patchSuggestedBuffer();

    bool m_open = false;
    bool m_failed = false;
    bool m_keySeen = false;
    int m_type = 0;
    int m_sampleRate = 8000;
    int m_errno = 0;
    int m_width = 0, m_height = 0;
    AviLayout m_layout;
    std::string m_path;
    std::FILE* m_file = nullptr;
    AVFormatContext* m_avi = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_rawBytes = 0;   // whole frames of a framed stream on the drive
    std::chrono::steady_clock::time_point m_dataTime{};   // the file last grew
    int64_t m_videoCount = 0;
    int64_t m_audioSamples = 0;
    std::vector<int16_t> m_samples;
};

} // namespace player
