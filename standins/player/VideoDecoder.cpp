/*
 * Turns H.264 frames into tightly packed YUV 4:2:0 pictures and offers colour adjustment and RGB
 * conversion for them. open() has to succeed first: without a context decode() returns false,
 * while drain() and flush() do nothing. decode() and drain() both feed the codec and then let
 * receive() collect finished pictures, which pack() copies or converts into the shared m_picture
 * before the sink sees it. applyColor() and pictureToRgb() work on such a picture without needing
 * the decoder, and both rely on the plane layout that pack() produces.
 */
#include "standins/player/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace player {

VideoDecoder::VideoDecoder() = default;

VideoDecoder::~VideoDecoder()
{
    if (m_sws)
        sws_freeContext(m_sws);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_ctx);
}

bool VideoDecoder::open()
{
    if (m_ctx)
        return true;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return false;
    m_ctx = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_ctx || !m_frame || !m_packet)
        return false;
    // Has to be set before avcodec_open2, which fixes the threading setup.
    m_ctx->thread_count = 1;
    if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
        // Also resets m_ctx to null, so isOpen() stays false and a later open() tries again.
        avcodec_free_context(&m_ctx);
        return false;
    }
    return true;
}

void VideoDecoder::flush()
{
    if (m_ctx)
        avcodec_flush_buffers(m_ctx);
}

// The frame number travels as the packet's pts, so a picture the codec releases late or in another
// order still carries its own number. The length limit keeps the padded size within an int; input
// refused by this check does not raise m_errors.
bool VideoDecoder::decode(const uint8_t* data, size_t length, int64_t frameNo, const Sink& sink)
{
    if (!m_ctx || length == 0 || length > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
        return false;
    // libavcodec may read past the end of the data, so the input is copied into a buffer with
    // zeroed padding.
    m_input.resize(length + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(m_input.data(), data, length);
    std::memset(m_input.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    m_packet->data = m_input.data();
    m_packet->size = int(length);
    m_packet->pts = frameNo;
    m_packet->dts = AV_NOPTS_VALUE;
    int rc = avcodec_send_packet(m_ctx, m_packet);
    // EAGAIN means the codec accepts no input until its finished pictures are fetched; the same
    // packet is then sent once more.
    if (rc == AVERROR(EAGAIN)) {
        receive(sink);
        rc = avcodec_send_packet(m_ctx, m_packet);
    }
    // The packet only borrows m_input, which the next call may reallocate, so no pointer to it is
    // kept.
    m_packet->data = nullptr;
    m_packet->size = 0;
    const bool ok = rc >= 0;
    if (!ok)
        ++m_errors;
    receive(sink);
    return ok;
}

void VideoDecoder::drain(const Sink& sink)
{
    if (!m_ctx)
        return;
    // A null packet starts draining. After that the codec takes no further input until its buffers
    // are flushed, hence the flush below.
    if (avcodec_send_packet(m_ctx, nullptr) >= 0)
        receive(sink);
    avcodec_flush_buffers(m_ctx);
}

// Loops because one packet may complete no picture or several. EAGAIN and EOF are the normal ends
// and are not counted as errors. The sink gets m_picture by reference and the next picture
// overwrites it, so a sink that needs it longer must copy or move it out.
void VideoDecoder::receive(const Sink& sink)
{
    for (;;) {
        const int rc = avcodec_receive_frame(m_ctx, m_frame);
        if (rc < 0) {
            if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
                ++m_errors;
            return;
        }
        if (pack(m_frame, m_picture)) {
            m_picture.frameNo = m_frame->best_effort_timestamp != AV_NOPTS_VALUE
                ? m_frame->best_effort_timestamp : m_frame->pts;
            sink(m_picture);
        } else {
            ++m_errors;
        }
        av_frame_unref(m_frame);
    }
}

// Copies row by row because the source stride may exceed the visible width, while the destination
// has no gaps.
static void copyPlane(uint8_t* dst, int dstWidth, const uint8_t* src, int srcStride, int rows)
{
    for (int y = 0; y < rows; ++y)
        std::memcpy(dst + size_t(y) * size_t(dstWidth), src + size_t(y) * size_t(srcStride), size_t(dstWidth));
}

bool VideoDecoder::pack(const AVFrame* frame, Picture& out)
{
    const int w = frame->width, h = frame->height;
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return false;
    out.width = w;
    out.height = h;
    const size_t ySize = size_t(w) * size_t(h);
    // Chroma sizes round down: a 5x5 picture has 25 luma bytes and two 2x2 planes, 33 bytes in
    // all, while size() gives 37.
    const int cw = w / 2, ch = h / 2;
    const size_t cSize = size_t(cw) * size_t(ch);
    out.data.resize(out.size());
    // An odd size leaves a few bytes beyond the three planes; keep them defined.
    if (out.data.size() > ySize + 2 * cSize)
        std::memset(out.data.data() + ySize + 2 * cSize, 128, out.data.size() - ySize - 2 * cSize);
    const auto fmt = AVPixelFormat(frame->format);
    if ((fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P) && frame->data[0] && frame->data[1]
        && frame->data[2]) {
        copyPlane(out.data.data(), w, frame->data[0], frame->linesize[0], h);
        copyPlane(out.data.data() + ySize, cw, frame->data[1], frame->linesize[1], ch);
        copyPlane(out.data.data() + ySize + cSize, cw, frame->data[2], frame->linesize[2], ch);
        return true;
    }
    // Other layouts (4:2:2, 4:4:4, high bit depth) are converted.
    m_sws = sws_getCachedContext(m_sws, w, h, fmt, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                 nullptr, nullptr, nullptr);
    // sws_getCachedContext reuses the context or replaces it when size or format changes, so its
    // result must be the only pointer kept.
    if (!m_sws)
        return false;
    uint8_t* dst[4] = {out.data.data(), out.data.data() + ySize, out.data.data() + ySize + cSize, nullptr};
    int strides[4] = {w, cw, cw, 0};
    // sws writes chroma of (w+1)/2 for odd widths; go through a scratch buffer then.
    if ((w & 1) || (h & 1)) {
        // For width 5 the scaler writes 3 chroma bytes per row but the packed plane holds 2; the
        // copies below drop the extra column and row.
        std::vector<uint8_t> tmp;
        const int cw2 = (w + 1) / 2, ch2 = (h + 1) / 2;
        tmp.resize(ySize + 2 * size_t(cw2) * size_t(ch2) + 64);
        uint8_t* t[4] = {tmp.data(), tmp.data() + ySize, tmp.data() + ySize + size_t(cw2) * size_t(ch2), nullptr};
        int ts[4] = {w, cw2, cw2, 0};
        if (sws_scale(m_sws, frame->data, frame->linesize, 0, h, t, ts) <= 0)
            return false;
        copyPlane(dst[0], w, t[0], w, h);
        copyPlane(dst[1], cw, t[1], cw2, ch);
        copyPlane(dst[2], cw, t[2], cw2, ch);
        return true;
    }
    return sws_scale(m_sws, frame->data, frame->linesize, 0, h, dst, strides) > 0;
}

void applyColor(Picture& picture, const ColorValues& v)
{
    if (v.neutral() || !picture.valid())
        return;
    const auto clampValue = [](int x) { return std::min(128, std::max(1, x)); };
    // Brightness: -128..+126 added to luma; contrast: 0..2x around mid grey;
    // saturation: 0..2x of the chroma; hue: -180..+180 degrees.
    const int brightness = (clampValue(v.brightness) - 64) * 2;
    // A value of 64 gives factor 1.0 and 128 gives 2.0; 1 is the lowest, so contrast and
    // saturation never reach zero.
    const double contrast = clampValue(v.contrast) / 64.0;
    const double saturation = clampValue(v.saturation) / 64.0;
    const double hue = (clampValue(v.hue) - 64) / 64.0 * M_PI;
    // Luma is mapped through a table computed once per call. With contrast 96 and brightness 70,
    // luma 100 becomes -28 * 1.5 + 128 + 12 = 98.
    uint8_t lut[256];
    for (int i = 0; i < 256; ++i) {
        const int y = int(std::lround((i - 128) * contrast)) + 128 + brightness;
        lut[i] = uint8_t(std::min(255, std::max(0, y)));
    }
    const size_t ySize = size_t(picture.width) * size_t(picture.height);
    uint8_t* y = picture.data.data();
    for (size_t i = 0; i < ySize; ++i)
        y[i] = lut[y[i]];
    if (v.saturation == 64 && v.hue == 64)
        return;
    const size_t cSize = size_t(picture.width / 2) * size_t(picture.height / 2);
    uint8_t* u = y + ySize;
    uint8_t* w = u + cSize;
    // Hue rotates the (U, V) vector around 128 and saturation scales it, in fixed point with 256
    // as 1.0. Hue 96 is 90 degrees: at neutral saturation a = 0 and b = 256, so U 148, V 128
    // becomes U 128, V 148.
    const int a = int(std::lround(std::cos(hue) * saturation * 256));
    const int b = int(std::lround(std::sin(hue) * saturation * 256));
    for (size_t i = 0; i < cSize; ++i) {
        const int cu = u[i] - 128, cv = w[i] - 128;
        const int nu = ((cu * a - cv * b) >> 8) + 128;
        const int nv = ((cu * b + cv * a) >> 8) + 128;
        u[i] = uint8_t(std::min(255, std::max(0, nu)));
        w[i] = uint8_t(std::min(255, std::max(0, nv)));
    }
}

// Integer BT.601 conversion from limited-range YUV, with coefficients scaled by 256 and 128 added
// for rounding. Luma 16 gives 0 and luma 235 with neutral chroma gives (298 * 219 + 128) >> 8 =
// 255. An invalid picture leaves rgb untouched.
bool pictureToRgb(const Picture& picture, std::vector<uint8_t>& rgb)
{
    if (!picture.valid())
        return false;
    const int w = picture.width, h = picture.height;
    const int cw = w / 2, ch = h / 2;
    rgb.resize(size_t(w) * size_t(h) * 3);
    const uint8_t* Y = picture.data.data();
    const uint8_t* U = Y + size_t(w) * size_t(h);
    const uint8_t* V = U + size_t(cw) * size_t(ch);
    for (int row = 0; row < h; ++row) {
        // With an odd height the last row has no chroma row of its own and reuses the previous
        // one: for height 5, row 4 uses chroma row 1. Columns do the same.
        const int cr = std::min(row / 2, std::max(0, ch - 1));
        uint8_t* out = rgb.data() + size_t(row) * size_t(w) * 3;
        for (int col = 0; col < w; ++col) {
            const int cc = std::min(col / 2, std::max(0, cw - 1));
            const int yy = Y[size_t(row) * size_t(w) + size_t(col)] - 16;
            // A picture one pixel wide or high has empty chroma planes, so it is treated as grey
            // instead of reading them.
            const int uu = (cw > 0 && ch > 0) ? U[size_t(cr) * size_t(cw) + size_t(cc)] - 128 : 0;
            const int vv = (cw > 0 && ch > 0) ? V[size_t(cr) * size_t(cw) + size_t(cc)] - 128 : 0;
            const int c = 298 * yy;
            const int r = (c + 409 * vv + 128) >> 8;
            const int g = (c - 100 * uu - 208 * vv + 128) >> 8;
            const int bl = (c + 516 * uu + 128) >> 8;
            out[col * 3 + 0] = uint8_t(std::min(255, std::max(0, r)));
            out[col * 3 + 1] = uint8_t(std::min(255, std::max(0, g)));
            out[col * 3 + 2] = uint8_t(std::min(255, std::max(0, bl)));
        }
    }
    return true;
}

} // namespace player
