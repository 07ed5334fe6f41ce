#pragma once
// Test clips: a moving test pattern encoded to H.264 with libavcodec, one
// coded packet per frame, with the frame's number drawn into the picture as
// eight black or white blocks so that a decoded picture tells its number.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

struct ClipFrame {
    QByteArray data;  // Annex B access unit
    bool key = false;
};

struct Clip {
    int width = 0, height = 0, rate = 25;
    std::vector<ClipFrame> frames;
};

// gop: distance of key frames. Returns an empty clip when encoding fails.
Clip makeClip(int width, int height, int frames, int gop = 50, int rate = 25);

// The clip in the device framing: key-frame header before key frames, video
// header before the others; with audio, a 320-byte A-law frame after each
// video frame.
QByteArray frameClip(const Clip& clip, bool withAudio = false);

// The frame number drawn into a decoded planar YUV 4:2:0 picture, -1 when unreadable.
int readFrameNumber(const uint8_t* yuv, int width, int height);

// Writes an AVI file with the clip's video and 16-bit PCM sound.
bool writeAvi(const Clip& clip, const QString& path, int sampleRate = 8000);
