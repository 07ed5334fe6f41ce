/*
 * Draws a moving picture, encodes it into a loop of H.264 frames held in memory, and makes the
 * A-law tone that goes with it. LoopCache::get() is the shared way in: the first asker for a size
 * and rate runs encodeLoop(), which draws each frame, sends it to the encoder and collects the
 * packets. The others wait for that result. A finished loop is handed out as const, so its readers
 * need no lock.
 */
#include "standins/devsim/PatternEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>

namespace devsim {

// Relies on keyIndices being in rising order, as collect() appends them. With keys at 0 and 25,
// index 1 gives 25 and index 26 wraps to 0.
int EncodedLoop::nextKey(int i) const
{
    for (int k : keyIndices)
        if (k >= i)
            return k;
    return keyIndices.empty() ? 0 : keyIndices.front();
}

namespace {

// 3x5 digits, one row per 3 bits, for the counter and the size text.
const uint8_t kFont[12][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
    {0, 5, 2, 5, 0},  // 'x'
    {0, 0, 0, 0, 0},  // space
};

void drawText(AVFrame* f, const std::string& text, int x0, int y0, int scale)
{
    int x = x0;
    for (char ch : text) {
        int g = ch >= '0' && ch <= '9' ? ch - '0' : ch == 'x' ? 10 : 11;
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col) {
                // Bit 2 of a font row is the left column, so 6 lights the left and middle ones.
                // Unlit dots are painted dark too, which keeps the text readable over the bars.
                const bool on = (kFont[g][row] >> (2 - col)) & 1;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        const int px = x + col * scale + dx, py = y0 + row * scale + dy;
                        if (px < f->width && py < f->height)
                            f->data[0][py * f->linesize[0] + px] = on ? 235 : 16;
                    }
            }
        // Three columns of the digit and one of gap.
        x += 4 * scale;
    }
}

void drawPattern(AVFrame* f, int index, int count)
{
    const int w = f->width, h = f->height;
    // Colour bars drifting sideways.
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f->data[0] + y * f->linesize[0];
        // The bar number is taken modulo 8, so luma runs from 40 to 208. Over the loop the index
        // term goes from 0 to 7, and the step back to frame 0 is one more shift by a single bar.
        for (int x = 0; x < w; ++x)
            row[x] = uint8_t(40 + ((x * 8 / w + index * 8 / count) % 8) * 24);
    }
    for (int y = 0; y < h / 2; ++y) {
        uint8_t* u = f->data[1] + y * f->linesize[1];
        uint8_t* v = f->data[2] + y * f->linesize[2];
        for (int x = 0; x < w / 2; ++x) {
            // Chroma rows are half as wide, so 16 here gives the same eight bands as 8 does for
            // luma.
            const int band = (x * 16 / w + index * 8 / count) % 8;
            u[x] = uint8_t(64 + band * 16);
            v[x] = uint8_t(192 - band * 16);
        }
    }
    // A box sweeping across the picture.
    const int box = std::max(8, h / 8);
    const int bx = (w - box) * index / std::max(1, count - 1);
    const int by = h / 2 - box / 2;
    for (int y = by; y < by + box && y < h; ++y)
        std::memset(f->data[0] + y * f->linesize[0] + bx, 235, size_t(std::min(box, w - bx)));
    const int scale = std::max(2, h / 120);
    drawText(f, std::to_string(w) + "x" + std::to_string(h), 2 * scale, 2 * scale, scale);
    char counter[16];
    std::snprintf(counter, sizeof counter, "%03d", index);
    drawText(f, counter, 2 * scale, 9 * scale, scale);
}

void collect(AVCodecContext* ctx, EncodedLoop& loop)
{
    AVPacket* pkt = av_packet_alloc();
    while (avcodec_receive_packet(ctx, pkt) == 0) {
        // The bytes are copied because the packet is unreferenced and reused in the next round.
        loop.frames.push_back(std::make_shared<const std::vector<uint8_t>>(pkt->data, pkt->data + pkt->size));
        const bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        // The index has to be taken before the push below, while key.size() is still this frame's
        // position.
        if (key)
            loop.keyIndices.push_back(int(loop.key.size()));
        loop.key.push_back(key);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
}

} // namespace

std::shared_ptr<const EncodedLoop> encodeLoop(int width, int height, int fps, std::string* error)
{
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        if (error)
            *error = "no H.264 encoder";
        return nullptr;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = AVRational{1, fps};
    ctx->framerate = AVRational{fps, 1};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = fps;
    // Equal longest and shortest key distances, no scene cuts and no B-frames keep one packet per
    // picture, in drawing order, with keys at fixed places. Repeated headers let a decoder start
    // at either key frame.
    ctx->keyint_min = fps;
    ctx->max_b_frames = 0;
    ctx->thread_count = 2;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "crf", "30", 0);
    av_opt_set(ctx->priv_data, "x264-params", "scenecut=0:repeat-headers=1", 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        if (error)
            *error = "cannot open the H.264 encoder";
        return nullptr;
    }
    auto loop = std::make_shared<EncodedLoop>();
    loop->width = width;
    loop->height = height;
    loop->fps = fps;
    const int count = 2 * fps;
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 32);
    for (int i = 0; i < count; ++i) {
        // The encoder may still hold a reference to the last picture's buffer; drawing into it
        // without this call could change a frame being encoded.
        av_frame_make_writable(frame);
        drawPattern(frame, i, count);
        frame->pts = i;
        if (i % fps == 0)
            frame->pict_type = AV_PICTURE_TYPE_I;
        else
            frame->pict_type = AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(ctx, frame) < 0)
            break;
        collect(ctx, *loop);
    }
    // A null frame flushes the encoder, and the collect() after it takes the packets still held
    // back.
    avcodec_send_frame(ctx, nullptr);
    collect(ctx, *loop);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    // Also catches the early break above: a loop that is short or does not begin with a key frame
    // is refused as a whole.
    if (int(loop->frames.size()) != count || loop->keyIndices.empty() || loop->keyIndices[0] != 0) {
        if (error)
            *error = "the encoder gave an unusable loop";
        return nullptr;
    }
    return loop;
}

std::shared_ptr<const EncodedLoop> LoopCache::get(int width, int height, int fps, std::string* error)
{
    const Key key{width, height, fps};
    std::shared_ptr<Entry> e;
    bool encodeHere = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto it = m_entries.find(key);
        // The entry goes into the map under the lock, before encoding starts, so a second asker
        // finds it and waits. Encoding itself runs unlocked, which lets other sizes go on
        // meanwhile.
        if (it == m_entries.end()) {
            e = std::make_shared<Entry>();
            m_entries[key] = e;
            encodeHere = true;
        } else {
            e = it->second;
            m_cv.wait(lock, [&] { return e->ready; });
        }
    }
    if (encodeHere) {
        std::string err;
        auto loop = encodeLoop(width, height, fps, &err);
        std::lock_guard<std::mutex> lock(m_mutex);
        e->loop = loop;
        e->error = err;
        e->ready = true;
        // All sizes share one condition variable, so every waiter is woken and checks its own
        // entry.
        m_cv.notify_all();
    }
    // A failure is cached like a loop: later askers for the same key get the stored error without
    // a new attempt. The entry no longer changes once ready, so it is read here without the lock.
    if (!e->loop && error)
        *error = e->error;
    return e->loop;
}

uint8_t linearToALaw(int16_t sample)
{
    int pcm = sample;
    int mask;
    if (pcm >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        // Maps -1 to 0 and -32768 to 32767, so both signs use the same segment table without
        // overflow.
        pcm = -pcm - 1;
    }
    pcm >>= 3;  // 13-bit magnitude
    static const int seg[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int s = 0;
    while (s < 8 && pcm > seg[s])
        ++s;
    if (s >= 8)
        return uint8_t(0x7F ^ mask);
    // Three bits of segment, then four bits of step. Sample 1000 becomes 125, falls in segment 2,
    // gives 0x2F and, after the mask 0xD5, 0xFA. Segments 0 and 1 share one step size, hence the
    // fixed shift.
    int aval = s << 4;
    aval |= s < 2 ? (pcm >> 1) & 0x0F : (pcm >> s) & 0x0F;
    return uint8_t(aval ^ mask);
}

const std::vector<uint8_t>& alawToneBlock()
{
    static const std::vector<uint8_t> block = [] {
        std::vector<uint8_t> b(320);
        // One period is 8 samples, so 320 hold exactly 40 periods and the block repeats without a
        // jump.
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = linearToALaw(int16_t(8000.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 8000.0)));
        return b;
    }();
    return block;
}

} // namespace devsim
