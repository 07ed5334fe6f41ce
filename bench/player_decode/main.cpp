// Decoding speed of the player library: clips fed through InputData in stream
// mode 0 and counted at the display callback, against the ffmpeg program
// decoding the same clip with one thread in the same run.
//
//   player_decode_bench [runs]     (default 5 runs; medians are printed)

#include "standins/player/PlayApi.h"
#include "standins/player/StreamFrameHeader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One encoded stream in two wrappings, so the player and ffmpeg decode identical pictures.
struct Clip {
    // frames counts the encoded packets, and 0 tells the caller that encoding failed.
    int width = 0, height = 0, frames = 0;
    QByteArray annexB;  // for the reference
    QByteArray framed;  // for the player
};

// A moving test pattern, encoded as a camera would (no B-frames, key frame every 50).
Clip makeClip(int width, int height, int frames)
{
    Clip clip;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    // One tick is one frame at 25 frames a second, so the frame index can serve as pts below.
    ctx->time_base = AVRational{1, 25};
    ctx->framerate = AVRational{25, 1};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = 50;
    ctx->max_b_frames = 0;
    // 1920 * 1080 * 3 gives 6,220,800 bit/s, and 704 * 576 * 3 gives 1,216,512 bit/s.
    ctx->bit_rate = int64_t(width) * height * 3;  // about 6 Mbit/s at 1080p
    av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
    // Keeps x264 from adding key frames at picture changes. With the group size of 50, 250 frames
    // then hold 5 key frames and 750 hold 15.
    av_opt_set(ctx->priv_data, "x264-params", "scenecut=0", 0);
    if (!codec || avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return clip;
    }
    AVFrame* f = av_frame_alloc();
    f->width = width;
    f->height = height;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f, 0);
    AVPacket* pkt = av_packet_alloc();
    uint8_t header[16];
    // Takes each packet that is ready and returns when the encoder wants more input or is
    // finished. The player's copy gets a header before each packet, 16 bytes for a key frame and 8
    // for others, while the reference copy gets the bare packet.
    auto drain = [&]() {
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            const bool key = pkt->flags & AV_PKT_FLAG_KEY;
            if (key)
                streamframe::writeKeyHeader(header, width, height, 25, 0, uint32_t(pkt->size));
            else
                streamframe::writeVideoHeader(header, uint32_t(pkt->size));
            clip.framed.append(reinterpret_cast<const char*>(header), key ? 16 : 8);
            clip.framed.append(reinterpret_cast<const char*>(pkt->data), pkt->size);
            clip.annexB.append(reinterpret_cast<const char*>(pkt->data), pkt->size);
            ++clip.frames;
            av_packet_unref(pkt);
        }
    };
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold a reference to the previous picture's buffer, so the frame
        // needs a writable one before its pixels are changed.
        av_frame_make_writable(f);
        // Rows are addressed through linesize, which can be larger than the width because of
        // alignment. The value is cut to a byte: x = 10, y = 4, i = 2 gives 16 ^ 6 = 22.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                f->data[0][y * f->linesize[0] + x] = uint8_t((x + i * 3) ^ (y + i));
        // The colour planes have half the width and height. The mask keeps the moving part within
        // 0 to 63, even when y * 5 - i is negative, so the values stay between 96 and 159.
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x) {
                f->data[1][y * f->linesize[1] + x] = uint8_t(128 + ((x * 3 + i) & 63) - 32);
                f->data[2][y * f->linesize[2] + x] = uint8_t(128 + ((y * 5 - i) & 63) - 32);
            }
        f->pts = i;
        avcodec_send_frame(ctx, f);
        drain();
    }
    // A null frame tells the encoder that the input has ended. It then gives out the pictures it
    // was holding back, which would otherwise be missing from the clip and its count.
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    clip.width = width;
    clip.height = height;
    return clip;
}

// The pointer types are taken from the header's declarations, so calls are checked against it
// although the functions are looked up at run time. Null means not found.
struct Api {
    decltype(&PlayApi_OpenStreamEx) open = nullptr;
    decltype(&PlayApi_StartPlay) start = nullptr;
    decltype(&PlayApi_InputData) input = nullptr;
    decltype(&PlayApi_CloseStream) close = nullptr;
};

struct Counter {
    std::mutex mutex;
    std::condition_variable cv;
    int frames = 0;
};

// The user pointer is the port's own Counter, so ports do not share a lock. Each call counts as
// one decoded frame.
void onDisplay(int32_t, const char*, int32_t, int32_t, int32_t, int32_t, int32_t, void* user)
{
    auto* c = static_cast<Counter*>(user);
    std::lock_guard<std::mutex> lock(c->mutex);
    ++c->frames;
    c->cv.notify_all();
}

// Sends blocks of 64 KiB that ignore frame boundaries, so the library has to put frames together
// itself. A zero return means that the block was not taken; the same bytes are offered again after
// 1 ms, so nothing is skipped when the port is full.
void feed(const Api& api, int port, const QByteArray& bytes)
{
    const int chunk = 64 * 1024;
    for (int pos = 0; pos < bytes.size();) {
        const int n = std::min(chunk, bytes.size() - pos);
        if (api.input(port, bytes.constData() + pos, n, 0))
            pos += n;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Frames per second of `ports` ports decoding the clip at once (all frames
// of all ports over the wall time).
double playerFps(const Api& api, const Clip& clip, int ports)
{
    // Created at full size and never resized, because the ports keep the addresses of its
    // elements.
    std::vector<Counter> counters(static_cast<size_t>(ports));
    for (int p = 0; p < ports; ++p) {
        api.open(p, 7680000, PLAYAPI_STREAM_REALTIME, onDisplay, 1, &counters[size_t(p)]);
        api.start(p, 0);
    }
    // The ports are already open and started here, so only feeding and decoding are timed.
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> feeders;
    // p is captured by value since it changes with the loop; the other captures are references
    // that stay valid until the join.
    for (int p = 0; p < ports; ++p)
        feeders.emplace_back([&, p]() { feed(api, p, clip.framed); });
    for (auto& t : feeders)
        t.join();
    // Joined feeders mean that the input was accepted, not that it was decoded, so each port's
    // count is awaited too. After a timeout the frames that did arrive are divided by the full
    // time, which shows as a low rate and not as an error.
    for (auto& c : counters) {
        std::unique_lock<std::mutex> lock(c.mutex);
        c.cv.wait_for(lock, std::chrono::seconds(120), [&]() { return c.frames >= clip.frames; });
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    int total = 0;
    for (auto& c : counters)
        total += c.frames;
    // The ports are closed before the counters that their callbacks write to go out of scope.
    for (int p = 0; p < ports; ++p)
        api.close(p);
    // For example 16 ports with 750 frames each, done in 8 s, give 12000 / 8 = 1500.
    return total / seconds;
}

// ffmpeg -threads 1 -i CLIP -f null -: frames per second over its own
// decoding time (-benchmark rtime) and over the whole process run.
bool ffmpegFps(const QString& path, int frames, double& loopFps, double& processFps)
{
    QProcess proc;
    QElapsedTimer timer;
    timer.start();
    proc.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-nostdin", "-benchmark", "-threads", "1",
                                          "-i", path, "-f", "null", "-"});
    // Also covers a program that could not be started, for which the wait returns false.
    if (!proc.waitForFinished(300000) || proc.exitCode() != 0)
        return false;
    processFps = frames / (timer.nsecsElapsed() / 1e9);
    const QString err = QString::fromLocal8Bit(proc.readAllStandardError());
    // ffmpeg writes its timing to the error output. With 250 frames, "rtime=0.500s" gives 500
    // frames a second; without such a text the whole-run rate is used for both results.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("rtime=([0-9.]+)s")).match(err);
    loopFps = m.hasMatch() ? frames / m.captured(1).toDouble() : processFps;
    return true;
}

// For an even number of runs this is the upper of the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    av_log_set_level(AV_LOG_ERROR);

    QLibrary lib(QStringLiteral(VANTOR_DIST_DIR "/bin/SDK/PlaySDK/libPlaySDK.so"));
    Api api;
    if (lib.load()) {
        api.open = reinterpret_cast<decltype(api.open)>(lib.resolve("PlayApi_OpenStreamEx"));
        api.start = reinterpret_cast<decltype(api.start)>(lib.resolve("PlayApi_StartPlay"));
        api.input = reinterpret_cast<decltype(api.input)>(lib.resolve("PlayApi_InputData"));
        api.close = reinterpret_cast<decltype(api.close)>(lib.resolve("PlayApi_CloseStream"));
    }
    // If the library did not load, the pointers are still null, so this one test covers a failed
    // load and a missing function.
    if (!api.open || !api.start || !api.input || !api.close) {
        std::fprintf(stderr, "cannot load the player library: %s\n", qPrintable(lib.errorString()));
        return 1;
    }
    QTemporaryDir dir;
    std::printf("player_decode_bench: %d runs, medians; one decoding thread per port\n", runs);
    struct Case { const char* name; int w, h, frames; };
    const Case cases[] = {{"1080p", 1920, 1080, 250}, {"D1", 704, 576, 750}};
    Clip d1;
    for (const Case& c : cases) {
        const Clip clip = makeClip(c.w, c.h, c.frames);
        if (clip.frames == 0) {
            std::fprintf(stderr, "cannot encode the %s clip\n", c.name);
            return 1;
        }
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".h264");
        // Closed again before the runs start, so ffmpeg reads a complete file.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(clip.annexB) != clip.annexB.size())
            return 1;
        f.close();
        std::vector<double> ours, refLoop, refProcess;
        // The two decoders alternate, so a change in the machine's load during the bench touches
        // both.
        for (int r = 0; r < runs; ++r) {
            ours.push_back(playerFps(api, clip, 1));
            double loop = 0, process = 0;
            if (!ffmpegFps(path, clip.frames, loop, process)) {
                std::fprintf(stderr, "ffmpeg failed\n");
                return 1;
            }
            refLoop.push_back(loop);
            refProcess.push_back(process);
        }
        // The ratios divide the player's rate by ffmpeg's, so a value above 1 means that the
        // player is faster.
        const double o = median(ours), l = median(refLoop), p = median(refProcess);
        std::printf("%-6s %4dx%-4d %4d frames  player %7.1f fps | ffmpeg -threads 1: %7.1f fps decoding, "
                    "%7.1f fps whole run | ratio %.2f (decoding), %.2f (whole run)\n",
                    c.name, clip.width, clip.height, clip.frames, o, l, p, o / l, o / p);
        // The D1 clip is kept for the test with 16 ports. It is recognised by its width, so this
        // test has to follow a change in the table above.
        if (c.w == 704)
            d1 = clip;
    }
    std::vector<double> multi;
    for (int r = 0; r < runs; ++r)
        multi.push_back(playerFps(api, d1, 16));
    std::printf("16 D1 ports at once: %.1f fps in all (%.1f per port), %u hardware threads\n", median(multi),
                median(multi) / 16, std::thread::hardware_concurrency());
    return 0;
}
