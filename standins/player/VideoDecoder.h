#pragma once
// H.264 decoding with libavcodec on the calling thread (one thread per
// decoder), every picture packed into one planar YUV 4:2:0 buffer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace player {

// One decoded picture: Y (width x height), then U and V ((width/2) x (height/2)).
struct Picture {
    std::vector<uint8_t> data;
    int width = 0;
    int height = 0;
    int64_t frameNo = -1;   // the number given with the packet, -1 unknown

    size_t size() const { return size_t(width) * size_t(height) * 3 / 2; }
    bool valid() const { return width > 0 && height > 0 && data.size() >= size(); }
};

class VideoDecoder
{
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    bool open();
    bool isOpen() const { return m_ctx != nullptr; }

    using Sink = std::function<void(Picture&)>;
    // Decodes one coded frame; every picture it completes goes to sink.
    // Returns false when the decoder refused the data.
    bool decode(const uint8_t* data, size_t length, int64_t frameNo, const Sink& sink);
    // Drains the pictures the decoder still holds (end of a file).
    void drain(const Sink& sink);
    // Forgets everything held (seek, reset).
    void flush();

    uint64_t errors() const { return m_errors; }

private:
    void receive(const Sink& sink);
    bool pack(const AVFrame* frame, Picture& out);

    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    std::vector<uint8_t> m_input;   // coded bytes with zeroed padding
    Picture m_picture;
    uint64_t m_errors = 0;
};

// Picture values 1..128, 64 neutral.
struct ColorValues {
    int brightness = 64, contrast = 64, saturation = 64, hue = 64;
    bool neutral() const
    {
        return brightness == 64 && contrast == 64 && saturation == 64 && hue == 64;
    }
};

// Applies the picture values to a packed picture in place.
void applyColor(Picture& picture, const ColorValues& values);

// Converts a packed picture to 24-bit RGB rows (width * 3 bytes each).
bool pictureToRgb(const Picture& picture, std::vector<uint8_t>& rgb);

} // namespace player
