/*
 * Makes small H.264 clips from drawn pictures and reads frame numbers back from decoded ones.
 * MakeClip calls a drawing function for each frame, encodes the planes with libavcodec and puts a
 * stream header before every packet. DrawNumbered paints the low eight bits of the frame number as
 * a black and white band along the top, and ReadNumber recovers them from an image, so the two
 * must agree on the band's place and bit order.
 */
#include "tests/media/MediaClips.h"

#include "standins/player/StreamFrameHeader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

// Ordered by falling luma, from 235 for white to 16 for black, so the bars also form a staircase
// in the Y plane.
const QColor kBarColours[8] = {
    QColor(255, 255, 255), QColor(255, 255, 0), QColor(0, 255, 255), QColor(0, 255, 0),
    QColor(255, 0, 255), QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 0, 0)};

// Converts to limited range BT.601: luma 16 to 235, chroma 16 to 240 around 128. Pure red gives Y
// 81, U 90, V 240. Rounding comes before the cast, which would otherwise cut the fraction off.
void RgbToYuv(const QColor& c, uint8_t* y, uint8_t* u, uint8_t* v)
{
    const double r = c.red() / 255.0, g = c.green() / 255.0, b = c.blue() / 255.0;
    *y = uint8_t(std::lround(16 + 65.481 * r + 128.553 * g + 24.966 * b));
    *u = uint8_t(std::lround(128 - 37.797 * r - 74.203 * g + 112.0 * b));
    *v = uint8_t(std::lround(128 + 112.0 * r - 93.786 * g - 18.214 * b));
}

// Ignores the frame number, so each frame is the same picture. The bottom quarter shows the bars
// in reverse order, which makes a flipped or mirrored picture recognisable.
void DrawColourBars(int, const YuvPicture& p)
{
    const int split = p.height * 3 / 4;
    for (int row = 0; row < p.height; ++row) {
        for (int x = 0; x < p.width; ++x) {
            // Multiplying before dividing keeps the result within 0 to 7: at width 320, x = 40
            // gives bar 1 and x = 319 gives bar 7.
            int bar = x * 8 / p.width;
            if (row >= split)
                bar = 7 - bar;
            uint8_t y, u, v;
            RgbToYuv(kBarColours[bar], &y, &u, &v);
            p.y[row * p.yStride + x] = y;
            // In 4:2:0 one chroma sample covers 2 x 2 pixels; it is taken from the top left pixel
            // of each block.
            if ((row & 1) == 0 && (x & 1) == 0) {
                p.u[(row / 2) * p.uStride + x / 2] = u;
                p.v[(row / 2) * p.vStride + x / 2] = v;
            }
        }
    }
}

// Fills the picture with a texture that shifts with n, so successive frames differ everywhere,
// then paints the number band over its top. Texture luma stays within 48 to 175 and chroma within
// 112 to 143.
void DrawNumbered(int n, const YuvPicture& p)
{
    for (int row = 0; row < p.height; ++row)
        for (int x = 0; x < p.width; ++x)
            p.y[row * p.yStride + x] = uint8_t((((x + n * 6) ^ (row + n * 3)) & 0x7F) + 48);
    for (int row = 0; row < p.height / 2; ++row)
        for (int x = 0; x < p.width / 2; ++x) {
            p.u[row * p.uStride + x] = uint8_t(128 + ((x + n) & 0x1F) - 16);
            p.v[row * p.vStride + x] = uint8_t(128 + ((row + n) & 0x1F) - 16);
        }
    // Rounded down to an even height so that the band ends on a chroma row: a height of 200 gives
    // 25, then 24.
    const int band = std::max(16, p.height / 8) & ~1;
    const int number = n & 0xFF;
    for (int row = 0; row < band && row < p.height; ++row)
        for (int x = 0; x < p.width; ++x) {
            // Bit 0 is the leftmost eighth. For n = 5 the first and third cells are white and the
            // others black.
            const int bit = x * 8 / p.width;
            p.y[row * p.yStride + x] = ((number >> bit) & 1) ? 235 : 16;
        }
    // Neutral chroma keeps the band grey, so the texture's colour can't shift the grey values that
    // ReadNumber tests.
    for (int row = 0; row < band / 2; ++row)
        for (int x = 0; x < p.width / 2; ++x) {
            p.u[row * p.uStride + x] = 128;
            p.v[row * p.vStride + x] = 128;
        }
}

// Returns the frame number modulo 256, so frame 300 reads as 44, or -1 if the image is null, too
// small or unclear.
int ReadNumber(const QImage& image)
{
    if (image.isNull() || image.width() < 16 || image.height() < 16)
        return -1;
    const int band = std::max(2, image.height() / 8);
    const int cy = band / 2;
    int n = 0;
    for (int bit = 0; bit < 8; ++bit) {
        // Samples the middle of each cell, away from edges blurred by coding or scaling. At width
        // 320, bit 0 is read at x = 20 and bit 7 at x = 300.
        const int cx = (2 * bit + 1) * image.width() / 16;
        const int g = qGray(image.pixel(cx, cy));
        // Above 170 is a one and up to 85 a zero. A grey in between makes the whole number invalid
        // rather than guessing a bit.
        if (g > 170)
            n |= 1 << bit;
        else if (g > 85)
            return -1;
    }
    return n;
}

// Returns a clip without pieces if no encoder is found or it can't be opened. gop must not be 0,
// as the frame loop divides by it.
MediaClip MakeClip(int width, int height, int frames, const PictureFunction& draw, int gop, int rate,
                   const char* preset, int64_t bitRate)
{
    MediaClip clip;
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return clip;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    // One tick is one frame, so the frame index serves directly as pts.
    ctx->time_base = AVRational{1, rate};
    ctx->framerate = AVRational{rate, 1};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = gop;
    // Without B-frames the packets leave in display order, so piece i belongs to frame i.
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    ctx->color_range = AVCOL_RANGE_MPEG;
    av_opt_set(ctx->priv_data, "preset", preset, 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    if (bitRate > 0)
        ctx->bit_rate = bitRate;
    else
        av_opt_set(ctx->priv_data, "crf", "18", 0);
    // Turns off key frames at scene changes, so they fall only on multiples of gop.
    const QByteArray params = "keyint_min=" + QByteArray::number(gop) + ":scenecut=0";
    av_opt_set(ctx->priv_data, "x264-params", params.constData(), 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return clip;
    }
    AVFrame* f = av_frame_alloc();
    f->width = width;
    f->height = height;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f, 0);
    AVPacket* pkt = av_packet_alloc();
    const uint32_t stamp = streamframe::packTime({2026, 1, 2, 3, 4, 5});
    // Takes packets until the encoder has none ready. The three lists grow together, so one index
    // describes the same packet in each.
    auto drain = [&]() {
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            const bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            uint8_t header[streamframe::KEY_HEADER_SIZE];
            QByteArray piece;
            if (key) {
                streamframe::writeKeyHeader(header, width, height, rate, stamp, uint32_t(pkt->size));
                piece.append(reinterpret_cast<const char*>(header), streamframe::KEY_HEADER_SIZE);
            } else {
                streamframe::writeVideoHeader(header, uint32_t(pkt->size));
                piece.append(reinterpret_cast<const char*>(header), streamframe::VIDEO_HEADER_SIZE);
            }
            piece.append(reinterpret_cast<const char*>(pkt->data), pkt->size);
            clip.payloadOffset.push_back(key ? int(streamframe::KEY_HEADER_SIZE) : int(streamframe::VIDEO_HEADER_SIZE));
            clip.pieces.push_back(piece);
            clip.key.push_back(key);
            av_packet_unref(pkt);
        }
    };
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold a reference to the last picture. This call then gives the
        // frame a new buffer, so the plane pointers must be read after it.
        av_frame_make_writable(f);
        YuvPicture p;
        p.width = width;
        p.height = height;
        p.y = f->data[0];
        p.u = f->data[1];
        p.v = f->data[2];
        p.yStride = f->linesize[0];
        p.uStride = f->linesize[1];
        p.vStride = f->linesize[2];
        draw(i, p);
        f->pts = i;
        f->pict_type = (i % gop == 0) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        avcodec_send_frame(ctx, f);
        drain();
    }
    // A null frame starts flushing, and the second drain collects any packets still held back.
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    clip.width = width;
    clip.height = height;
    clip.rate = rate;
    return clip;
}
