#pragma once
// Writes the frames a port receives to a file: the framed stream as it came
// (raw) or an AVI file with the H.264 video and the sound as 16-bit PCM. The
// file starts with a key frame; a write error ends the recording.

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
    void close();
    bool isOpen() const { return m_open; }
    bool failed() const { return m_failed; }
    // The system error of the failure that ended the recording (0: none known).
    int failureErrno() const { return m_errno; }

    // header may be null: a header is then built from the other values.
    // WRITTEN, SKIPPED (before the first key frame, or sound it cannot
    // decode), NOT_OPEN, or WRITE_FAILED (the recording has ended).
    int video(const uint8_t* header, size_t headerSize, const uint8_t* payload, size_t length,
              bool key, int width, int height, int frameRate, uint32_t packedTime);
    int audio(const uint8_t* header, size_t headerSize, int codec, const uint8_t* payload,
              size_t length);

private:
    bool startAvi(int width, int height, int frameRate);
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
    int64_t m_videoCount = 0;
    int64_t m_audioSamples = 0;
    std::vector<int16_t> m_samples;
};

} // namespace player
