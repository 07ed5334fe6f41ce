#pragma once
// Reading the recordings the program writes: the framed stream stored as it
// came (".h264") and AVI files with H.264 video and PCM sound. Both give the
// frames in file order with their video frame numbers and can go back to the
// key frame at or before any frame.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace player {

struct MediaPacket {
    enum Kind { Video, Audio } kind = Video;
    std::vector<uint8_t> data;
    bool key = false;
    int64_t frameNo = -1;      // video frames, counted from 0
    int audioCodec = 0;        // AudioCodecCode of sound
    int sampleRate = 8000;     // sound
    int width = 0, height = 0; // key frames, when known
    uint32_t packedTime = 0;   // key frames of framed files
    bool h264 = true;          // false: the file says the video is not H.264
};

class FileSource
{
public:
    virtual ~FileSource() = default;

    // Opens a file by its content; null when it cannot be read or holds no video.
    static std::unique_ptr<FileSource> open(const std::string& path, std::string* error = nullptr);

    // The next frame in file order; false at the end.
    virtual bool read(MediaPacket& packet) = 0;
    virtual int64_t frameCount() const = 0;
    virtual int frameRate() const = 0;
    // Samples per second of the file's sound.
    virtual int sampleRate() const { return 8000; }
    // Goes to the key frame at or before target; reading goes on from there.
    // Returns that key frame's number, -1 on failure.
    virtual int64_t seekFrame(int64_t target) = 0;
    virtual bool isAvi() const = 0;
};

} // namespace player
