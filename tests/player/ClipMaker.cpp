/*
 * Encodes a synthetic moving picture to H.264 in memory and packs the result in two ways: as one
 * byte string with device headers, or as an AVI file with a sine tone. makeClip comes first, and
 * the Clip it returns is the input to frameClip and writeAvi. drawFrame and readFrameNumber form a
 * pair around the same block size: one paints the frame number as bits into the luma plane, the
 * other samples it from a decoded picture, so a change to the layout must be made in both.
 */
#include "tests/player/ClipMaker.h"

#include "standins/player/StreamFrameHeader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>

namespace {
const int BLOCK = 16;
const int BITS = 8;

// Luma stays within 40 to 167 and chroma within 112 to 143, so nothing wraps in a byte. The number
// strip is painted last, over the pattern, 256 pixels wide and 32 high: for n = 5 the columns 0 to
// 31 and 64 to 95 are white. Eight bits hold 0 to 255, so frame 256 would read as 0 again.
void drawFrame(AVFrame* f, int n)
{
    const int w = f->width, h = f->height;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < w; ++x)
            row[x] = uint8_t(((x + n * 4) ^ (y + n * 2)) & 0x7F) + 40;
    }
    for (int y = 0; y < h / 2; ++y) {
        uint8_t* u = f->data[1] + y * f->linesize[1];
        uint8_t* v = f->data[2] + y * f->linesize[2];
        for (int x = 0; x < w / 2; ++x) {
            u[x] = uint8_t(128 + ((x + n) & 0x1F) - 16);
            v[x] = uint8_t(128 + ((y + n) & 0x1F) - 16);
        }
    }
    // The frame number: block i white when bit i is set, on a flat band.
    for (int y = 0; y < BLOCK * 2; ++y) {
        uint8_t* row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < BLOCK * BITS * 2 && x < w; ++x) {
            const int bit = x / (BLOCK * 2);
            row[x] = ((n >> bit) & 1) ? 235 : 16;
        }
    }
}
} // namespace

Clip makeClip(int width, int height, int frames, int gop, int rate)
{
    Clip clip;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return clip;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = AVRational{1, rate};
    ctx->framerate = AVRational{rate, 1};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = gop;
    // Without B frames the packets leave in the order the frames went in, so the index in
    // clip.frames is also the number drawn into the picture.
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    // scenecut=0 keeps x264 from placing key frames of its own at picture changes; they fall where
    // pict_type asks for them below, at frames 0, 50 and 100 for a gop of 50.
    av_opt_set(ctx->priv_data, "x264-params", "keyint_min=50:scenecut=0", 0);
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
    auto drain = [&]() {
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            ClipFrame cf;
            // The bytes are copied, because av_packet_unref gives the packet's buffer back right
            // after.
            cf.data = QByteArray(reinterpret_cast<const char*>(pkt->data), pkt->size);
            cf.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            clip.frames.push_back(cf);
            av_packet_unref(pkt);
        }
    };
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold a reference to the last picture's buffer; drawing into it
        // without this call could change a frame that is not coded yet.
        av_frame_make_writable(f);
        drawFrame(f, i);
        f->pts = i;
        f->pict_type = (i % gop == 0) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        avcodec_send_frame(ctx, f);
        drain();
    }
    // A null frame puts the encoder into flush mode, and the drain after it collects the packets
    // that were still held back.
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

QByteArray frameClip(const Clip& clip, bool withAudio)
{
    QByteArray out;
    uint8_t header[streamframe::KEY_HEADER_SIZE];
    const uint32_t t = streamframe::packTime({2026, 12, 13, 10, 20, 30});
    for (const ClipFrame& f : clip.frames) {
        if (f.key) {
            streamframe::writeKeyHeader(header, clip.width, clip.height, clip.rate, t, uint32_t(f.data.size()));
            out.append(reinterpret_cast<const char*>(header), streamframe::KEY_HEADER_SIZE);
        } else {
            streamframe::writeVideoHeader(header, uint32_t(f.data.size()));
            out.append(reinterpret_cast<const char*>(header), streamframe::VIDEO_HEADER_SIZE);
        }
        out.append(f.data);
        if (withAudio) {
            // 320 one-byte A-law samples for each picture make 8000 a second at 25 pictures.
            streamframe::writeAudioHeader(header, 14, 16, 320);
            out.append(reinterpret_cast<const char*>(header), streamframe::AUDIO_HEADER_SIZE);
            out.append(QByteArray(320, char(0xD5)));
        }
    }
    return out;
}

int readFrameNumber(const uint8_t* yuv, int width, int height)
{
    if (width < BLOCK * BITS * 2 || height < BLOCK * 2)
        return -1;
    int n = 0;
    for (int bit = 0; bit < BITS; ++bit) {
        // The centre of the block is sampled, away from coding blur at its edges: bit 2 is read at
        // x = 80, y = 16. Above 160 is a set bit, up to 80 a clear one, and a value between makes
        // the whole picture unreadable instead of giving a wrong number.
        const int cx = bit * BLOCK * 2 + BLOCK, cy = BLOCK;
        const int v = yuv[size_t(cy) * size_t(width) + size_t(cx)];
        if (v > 160)
            n |= 1 << bit;
        else if (v > 80)
            return -1;
    }
    return n;
}

bool writeAvi(const Clip& clip, const QString& path, int sampleRate)
{
    AVFormatContext* oc = nullptr;
    const QByteArray p = path.toLocal8Bit();
    if (avformat_alloc_output_context2(&oc, nullptr, "avi", p.constData()) < 0)
        return false;
    AVStream* vs = avformat_new_stream(oc, nullptr);
    AVStream* as = avformat_new_stream(oc, nullptr);
    vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    vs->codecpar->codec_id = AV_CODEC_ID_H264;
    vs->codecpar->width = clip.width;
    vs->codecpar->height = clip.height;
    vs->time_base = AVRational{1, clip.rate};
    as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    as->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    as->codecpar->sample_rate = sampleRate;
    av_channel_layout_default(&as->codecpar->ch_layout, 1);
    as->codecpar->block_align = 2;
    as->codecpar->bits_per_coded_sample = 16;
    as->time_base = AVRational{1, sampleRate};
    bool ok = avio_open(&oc->pb, p.constData(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
    AVPacket* pkt = av_packet_alloc();
    std::vector<int16_t> tone(size_t(sampleRate / clip.rate));
    int64_t samples = 0;
    for (size_t i = 0; ok && i < clip.frames.size(); ++i) {
        QByteArray data = clip.frames[i].data;
        pkt->data = reinterpret_cast<uint8_t*>(data.data());
        pkt->size = data.size();
        pkt->stream_index = 0;
        pkt->pts = pkt->dts = int64_t(i);
        pkt->duration = 1;
        pkt->flags = clip.frames[i].key ? AV_PKT_FLAG_KEY : 0;
        // av_write_frame does no interleaving, so the order of the calls, a picture and then its
        // sound, is the order in the file.
        ok = av_write_frame(oc, pkt) >= 0;
        for (size_t s = 0; s < tone.size(); ++s)
            tone[s] = int16_t(3000 * std::sin(double(samples + int64_t(s)) * 0.3));
        pkt->data = reinterpret_cast<uint8_t*>(tone.data());
        pkt->size = int(tone.size() * 2);
        pkt->stream_index = 1;
        pkt->pts = pkt->dts = samples;
        pkt->duration = int64_t(tone.size());
        pkt->flags = AV_PKT_FLAG_KEY;
        // Runs on over the blocks, as the sound's timestamp and as the phase of the sine, so the
        // tone has no jump between blocks.
        samples += int64_t(tone.size());
        ok = ok && av_write_frame(oc, pkt) >= 0;
    }
    // The bytes belong to data and tone and not to the packet, so it lets go of them before it is
    // freed.
    pkt->data = nullptr;
    pkt->size = 0;
    av_packet_free(&pkt);
    if (ok)
        ok = av_write_trailer(oc) >= 0;
    avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}
