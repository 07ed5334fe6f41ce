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

    // type 1: AVI, anything else: raw framed stream. sampleRate: the rate
    // of the sound the port receives (an AVI file is labelled with it).
    bool open(const std::string& path, int type, int sampleRate = 8000);
    void close();
    bool isOpen() const { return m_open; }
    bool failed() const { return m_failed; }

    // header may be null: a header is then built from the other values.
    void video(const uint8_t* header, size_t headerSize, const uint8_t* payload, size_t length,
               bool key, int width, int height, int frameRate, uint32_t packedTime);
    void audio(const uint8_t* header, size_t headerSize, int codec, const uint8_t* payload,
               size_t length);

private:
    bool startAvi(int width, int height, int frameRate);
    void fail();

    bool m_open = false;
    bool m_failed = false;
    bool m_keySeen = false;
    int m_type = 0;
    int m_sampleRate = 8000;
    std::string m_path;
    std::FILE* m_file = nullptr;
    AVFormatContext* m_avi = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_videoCount = 0;
    int64_t m_audioSamples = 0;
    std::vector<int16_t> m_samples;
};

} // namespace player
