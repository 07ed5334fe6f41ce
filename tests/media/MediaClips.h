#pragma once
// Clips made in the test run: pictures drawn by a function, encoded to H.264
// with libavcodec (one coded frame per picture, no B-frames) and put in the
// device stream framing, one piece per frame. Shared by the media tests and
// the render benchmark.

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstdint>
#include <functional>
#include <vector>

struct YuvPicture {
    int width = 0, height = 0;
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int yStride = 0, uStride = 0, vStride = 0;
};

struct MediaClip {
    int width = 0, height = 0, rate = 25;
    // Each frame with its stream header in front (key-frame header before
    // key frames), ready for InputData.
    std::vector<QByteArray> pieces;
    std::vector<bool> key;
    // Where the coded frame starts in each piece (after its stream header).
    std::vector<int> payloadOffset;
    bool empty() const { return pieces.empty(); }
};

using PictureFunction = std::function<void(int n, const YuvPicture& picture)>;

// Empty clip when the encoder is missing. With bitRate 0 the quality is
// fixed (near lossless, fastest preset); otherwise the clip is encoded as a
// camera would send it (the given preset and bit rate).
MediaClip MakeClip(int width, int height, int frames, const PictureFunction& draw, int gop = 25,
                   int rate = 25, const char* preset = "ultrafast", int64_t bitRate = 0);

// Studio-range BT.601 values of a colour.
void RgbToYuv(const QColor& c, uint8_t* y, uint8_t* u, uint8_t* v);

// The eight bars, white to black.
extern const QColor kBarColours[8];

// Colour bars: eight vertical bars in the top three quarters, the same bars
// in reverse order in the bottom quarter (so flipped rows show).
void DrawColourBars(int n, const YuvPicture& picture);

// A moving pattern with the frame number (n mod 256) drawn as eight black or
// white blocks across a band at the top (each an eighth of the width).
void DrawNumbered(int n, const YuvPicture& picture);
// The number DrawNumbered wrote into a picture shown at any size; -1 when
// unreadable.
int ReadNumber(const QImage& image);
