// What it costs to bring decoded video to the screen: grids of 16, 36 and 64
// video surfaces on a 1920x1080 display, one real player port each, fed with
// framed D1 and 1080p clips (made in the run) at 25 frames a second.
//
// Figures per case:
// - process CPU per frame: the renderers' side (every thread but the GUI
//   thread: feeding, decoding, repacking, stretching, hand-over) per frame
//   drawn, and the painting (the GUI thread) per frame shown;
// - latency from the InputData that completed a frame to the paint that
//   shows it (the frame number is drawn into the picture and read back);
// - the reference, measured in the same run: libavcodec decoding plus one
//   sws_scale to RGB32 at the grid's window size with the same flags, one
//   thread per window, fed at the same pace.
// The ratio is the surface renderer's CPU per frame drawn over the
// reference's per frame. Cases where fewer than 90% of the frames fed were
// drawn (the machine cannot keep up) are marked and not judged.
//
//   render_grid_bench                              every case (a few minutes)
//   render_grid_bench --windows N --clip d1|fhd --renderer surface|image
//   render_grid_bench --show S                     16 D1 windows for S seconds
//   render_grid_bench --seconds S                  measuring time per run (3)
//   render_grid_bench --runs N                     surface and reference runs per case (3)
//
// Without a display it runs itself under xvfb-run with a 1920x1080 screen.
// RG_DEBUG=1 also prints frames shown more than 200 ms late and the view
// pictures made while measuring.
// The last line is "ratio: <worst surface ratio> (target <= 1.15)".

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QScreen>
#include <QStringList>
#include <QTimer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "device/SdkManager.h"
#include "media/DecodeChannel.h"
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"
#include "media/NewPlayer.h"
#include "media/RenderWindow.h"
#include "platform/DisplaySurface.h"
#include "tests/media/MediaClips.h"
#include "tests/media/TestSurface.h"

namespace {

using Clock = std::chrono::steady_clock;

// The grid arithmetic and the wanted xvfb screen both assume this size; a larger real screen does
// not enlarge the windows. The string in ReexecUnderXvfb repeats the numbers and has to change
// with them.
constexpr int kScreenW = 1920, kScreenH = 1080;
constexpr int kRate = 25;
// One round of the clip lasts 50 / 25 = 2 seconds. The same frame number then comes round again,
// which limits the latency that can be told apart, and the count must stay within the 64 frame
// columns of the Feeder's table.
constexpr int kClipFrames = 50;
// Time that runs before any counter is read, so that opening decoders and the first frames stay
// out of the figures.
constexpr double kWarmSeconds = 1.5;
constexpr double kTarget = 1.15;

// Which CPU time comes back depends on the clock: the process clock sums all threads, the thread
// clock covers the calling thread alone. RunPipeline must therefore read the latter on the GUI
// thread.
double CpuSeconds(clockid_t id)
{
    timespec ts;
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values,
// so 1, 2, 3, 4 gives 3; an empty list gives 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Nearest-rank percentile on a sorted copy, without interpolation: 50 values at 0.99 give
// ceil(49.5) - 1 = 49, the largest. p has to be above 0, since the rank is reduced by one in
// unsigned arithmetic.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - 1);
    return v[i];
}

// Lays the windows out as squarely as possible: the columns are the rounded-up square root, the
// rows whatever is then needed. 16 windows give 4 x 4 at 480x270, 36 give 6 x 6 at 320x180, 64
// give 8 x 8 at 240x135. The count must be positive, because the columns are a divisor. The
// reference uses the same w and h, so both sides scale to the same size.
struct Grid {
    int cols = 0, rows = 0, w = 0, h = 0;
    explicit Grid(int windows)
    {
        cols = int(std::ceil(std::sqrt(double(windows))));
        rows = (windows + cols - 1) / cols;
        w = kScreenW / cols;
        h = kScreenH / rows;
    }
};

// Runs the event loop for a while.
void Spin(double seconds)
{
    // Painting and queued calls go on during the wait, which a plain sleep on the GUI thread would
    // hold up. The time is cut to whole milliseconds.
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Feeds every port its clip at 25 frames a second, the ports a little apart
// as independent cameras are. The time each frame's InputData returned is
// kept by port and frame number.
class Feeder
{
public:
    using Sink = std::function<void(int port, const QByteArray& piece)>;
    // The clip is kept by reference, so it must outlive the feeder, and it must hold at least one
    // piece because the loop takes the index modulo the count.
    Feeder(int ports, const MediaClip& clip, Sink sink) : m_ports(ports), m_clip(clip), m_sink(std::move(sink))
    {
        // 0 stands for "not fed yet", which the paint callback tests. The cells are set explicitly
        // because a default-constructed atomic has no defined value before C++20.
        for (auto& row : m_inputAt)
            for (auto& cell : row)
                cell = 0;
    }
    // A std::thread destroyed while still joinable ends the program, so leaving the scope must
    // always join.
    ~Feeder() { Stop(); }

    // Clears the stop flag before the thread exists, so the loop cannot see an old value. Call it
    // only while no feeding thread is running: assigning over a joinable thread terminates the
    // program.
    void Start()
    {
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
    }
    // Returns once the thread has finished its current wait and sink call, so no piece is
    // delivered afterwards. A second call finds nothing to join and does no harm.
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Steady-clock nanoseconds of the latest round in which this frame was fed, or 0. Each later
    // round overwrites the value.
    int64_t InputAt(int port, int frame) const { return m_inputAt[port & 63][frame & 63].load(); }
    int64_t Fed() const { return m_fed.load(); }

private:
    // One thread serves all the ports, so the sink calls never overlap, and a slow one delays the
    // ports after it.
    void Run()
    {
        const auto start = Clock::now();
        const auto period = std::chrono::microseconds(1000000 / kRate);
        std::vector<int64_t> next(size_t(m_ports), 0);   // next frame index per port
        while (!m_stop.load()) {
            // The port whose next frame is due first.
            int port = 0;
            auto due = Clock::time_point::max();
            for (int p = 0; p < m_ports; ++p) {
                // Due times are counted from the common start and not from the last wake-up, so
                // delays do not add up. The last term spreads the ports over one period: with 16
                // ports, port 1 runs 40000 / 16 = 2500 microseconds behind port 0.
                const auto t = start + period * next[size_t(p)] + period * p / m_ports;
                if (t < due) {
                    due = t;
                    port = p;
                }
            }
            // When feeding has fallen behind, the due time is already past and this returns at
            // once. Late pieces are thus sent in a burst to catch up; none is skipped.
            std::this_thread::sleep_until(due);
            const int64_t k = next[size_t(port)]++;
            // After frame 49 comes frame 0 again. The decoder can carry on because the clip is
            // encoded with a key interval of its own length.
            const int frame = int(k % int64_t(m_clip.pieces.size()));
            m_sink(port, m_clip.pieces[size_t(frame)]);
            // Stamped after the sink returns, so the time spent inside InputData is not part of
            // the latency.
            m_inputAt[port][frame & 63] = NowNs();
            ++m_fed;
        }
    }

    const int m_ports;
    const MediaClip& m_clip;
    Sink m_sink;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // Pieces handed over for all ports together; RunPipeline takes the difference of two readings.
    std::atomic<int64_t> m_fed{0};
    // Indexed by port, then by frame number. The feeding thread writes it while the paint callback
    // reads it, hence the atomics. 64 ports is the largest grid.
    std::atomic<int64_t> m_inputAt[64][64];
};

// The result of one run of either pipeline. The CPU fields are seconds for the whole interval, and
// the callers divide them by frame counts. ok stays false when a port did not open and also when
// nothing was measured.
struct Figures {
    bool ok = false;
    int64_t fed = 0, rendered = 0, shown = 0;
    double renderCpu = 0, paintCpu = 0;
    std::vector<double> latencyMs;
    double seconds = 0;
    // Compares with the nominal rate and not with the fed counter, which the reference leaves at
    // 0. For 16 windows over 3 seconds 1200 frames are due, and about 1080 have to be drawn.
    bool keptUp(int windows) const { return rendered >= int64_t(0.9 * windows * kRate * seconds); }
};

// One case through the media pipeline.
Figures RunPipeline(const std::shared_ptr<CSdkManager>& catalogue, const MediaClip& clip, int windows,
                    bool surface, double seconds, bool measure = true)
{
    Figures out;
    // The limit is static and outlasts the run, so it is set both ways each time; otherwise a
    // surface run after an image run would keep the reduced capabilities. It has to be in place
    // before the windows and ports are made.
    SurfaceCaps caps = SurfaceCaps::Default();
    if (!surface)
        SurfaceCaps::Parse(QStringLiteral("nofourcc"), &caps);
    CDisplayDeviceList::SetCapsLimit(caps);

    const Grid g(windows);
    std::unique_ptr<QWidget> grid(new QWidget);
    grid->setWindowFlag(Qt::FramelessWindowHint);
    grid->setGeometry(0, 0, kScreenW, kScreenH);
    std::vector<TestSurface*> surfaces;
    for (int i = 0; i < windows; ++i) {
        TestSurface* s = new TestSurface(grid.get());
        // Fills the grid row by row: in a 4-column grid window 5 gets column 1, row 1.
        s->setGeometry((i % g.cols) * g.w, (i / g.cols) * g.h, g.w, g.h);
        surfaces.push_back(s);
    }
    grid->show();
    // Lets the event loop show the windows before the ports are tied to them.
    Spin(0.3);

    MediaEnvironment env;
    env.catalogue = catalogue;
    CDecodePortPool pool(env);
    pool.Create(windows);
    for (int i = 0; i < windows; ++i) {
        CDecodeSoftChannel* port = pool.GetPort(i);
        // The target is named by the surface's key, and window i belongs to port i throughout; the
        // paint callback relies on that pairing to find the input time.
        port->AddTarget(surfaces[size_t(i)]->Key());
        if (!port->OpenStream(0, 0, true) || !port->StartPlay(0)) {
            std::fprintf(stderr, "render_grid: port %d does not open\n", i);
            return out;
        }
    }
    // Declared after the pool, so it is destroyed, and its thread joined, before the ports it
    // feeds.
    Feeder feeder(windows, clip, [&pool](int port, const QByteArray& piece) {
        pool.GetPort(port)->InputData(0, piece.constData(), piece.size(), 0);
    });
    // Gates the latency samples only; the counters are read as differences instead. A plain bool
    // will do because the paint callback runs on the GUI thread, the one that sets it.
    bool measuring = false;
    for (int i = 0; i < windows; ++i) {
        surfaces[size_t(i)]->onPaint = [&, i](const QImage& frame) {
            if (!measuring)
                return;
            // The number read from the picture is also the index of the piece in the clip, which
            // ties the paint to its InputData. A picture without a valid number gives no sample.
            const int number = ReadNumber(frame);
            if (number < 0 || number >= kClipFrames)
                return;
            const int64_t at = feeder.InputAt(i, number);
            if (at == 0)
                return;
            const double ms = double(NowNs() - at) / 1e6;
            // Frame numbers repeat every 2 seconds, so a longer delay could not be told from the
            // next round's frame and is dropped.
            if (ms >= 0 && ms < 2000)
                out.latencyMs.push_back(ms);
            if (ms > 200 && std::getenv("RG_DEBUG"))
                std::fprintf(stderr, "late: window %d frame %d %.1f ms\n", i, number, ms);
        };
    }
    feeder.Start();
    // In show mode this one wait is the whole run, and the figures stay at their defaults.
    Spin(measure ? kWarmSeconds : seconds);
    if (measure) {
        // Counts frames presented by the render windows, while the next lambda counts paints on
        // the widgets. The two can differ, so drawing cost is divided by the first and painting
        // cost by the second.
        auto rendered = [&] {
            int64_t n = 0;
            for (TestSurface* s : surfaces)
                n += int64_t(s->Window()->Stats().presented);
            return n;
        };
        auto shown = [&] {
            int64_t n = 0;
            for (TestSurface* s : surfaces)
                n += s->FramesPainted();
            return n;
        };
        const int64_t fed0 = feeder.Fed(), rendered0 = rendered(), shown0 = shown();
        const uint64_t made0 = CViewSurface::PicturesMadeInAll();
        // The process clock is read before the GUI clock here and after it at the end. The process
        // interval therefore encloses the GUI interval, and the subtraction below cannot take away
        // GUI time that was never counted.
        const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double gui0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        measuring = true;
        Spin(seconds);
        measuring = false;
        const double gui1 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double process1 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        out.fed = feeder.Fed() - fed0;
        out.rendered = rendered() - rendered0;
        out.shown = shown() - shown0;
        out.paintCpu = gui1 - gui0;
        // Everything that is not the GUI thread, the feeder included. With 1.2 s for the process
        // and 0.4 s for the GUI thread, 0.8 s remains; over 1200 drawn frames that is 0.67 ms
        // each.
        out.renderCpu = (process1 - process0) - out.paintCpu;
        out.seconds = seconds;
        out.ok = true;
        if (std::getenv("RG_DEBUG"))
            std::fprintf(stderr, "view pictures made while measuring: %llu\n",
                         static_cast<unsigned long long>(CViewSurface::PicturesMadeInAll() - made0));
    }
    // The order matters from here on: feeding ends first so that no InputData reaches a closing
    // port, then the ports stop, and only then do the windows they draw to go away.
    feeder.Stop();
    for (int i = 0; i < windows; ++i) {
        CDecodeSoftChannel* port = pool.GetPort(i);
        port->StopPlay(0, 0);
        port->CloseStream(0);
    }
    // The callbacks hold references to locals of this function, so they are removed before more
    // events are processed.
    for (TestSurface* s : surfaces)
        s->onPaint = nullptr;
    QCoreApplication::processEvents();
    grid.reset();
    // processEvents does not carry out deleteLater requests by itself, so they are sent
    // explicitly. Objects of this run would otherwise live on into the next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return out;
}

// The reference: decoding and one sws_scale per frame, one thread per window.
Figures RunReference(const MediaClip& clip, int windows, double seconds)
{
    Figures out;
    const Grid g(windows);
    // The threads hold references to these atomics and to the clip, so all of them must be joined
    // before the function returns.
    std::atomic<bool> stop{false};
    std::atomic<bool> counting{false};
    std::atomic<int64_t> frames{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    const auto period = std::chrono::microseconds(1000000 / kRate);
    for (int i = 0; i < windows; ++i) {
        threads.emplace_back([&, i] {
            const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
            AVCodecContext* ctx = avcodec_alloc_context3(codec);
            // Keeps libavcodec from starting helper threads of its own, so that each window really
            // costs one thread.
            ctx->thread_count = 1;
            // A window whose decoder does not open adds no frames, and the shortfall shows up in
            // keptUp.
            if (avcodec_open2(ctx, codec, nullptr) < 0) {
                avcodec_free_context(&ctx);
                return;
            }
            AVFrame* frame = av_frame_alloc();
            AVPacket* packet = av_packet_alloc();
            SwsContext* sws = nullptr;
            // Tightly packed 32-bit pixels, reused for each frame; the stride below must match.
            std::vector<uint8_t> rgb(size_t(g.w) * size_t(g.h) * 4);
            std::vector<uint8_t> input;
            for (int64_t k = 0; !stop.load(); ++k) {
                // The same schedule as the Feeder's: a common start, 40 ms a frame, and the
                // windows spread over one period.
                std::this_thread::sleep_until(start + period * k + period * i / windows);
                const size_t n = size_t(k % int64_t(clip.pieces.size()));
                const QByteArray& piece = clip.pieces[n];
                // The clip's pieces are framed for the player. The decoder wants the bare H.264
                // data, so the framing in front is skipped.
                const int offset = clip.payloadOffset[n];
                input.assign(piece.constData() + offset, piece.constData() + piece.size());
                // libavcodec may read past the end of a packet and requires this many zeroed bytes
                // there. The packet size below leaves them out.
                input.resize(input.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
                packet->data = input.data();
                packet->size = piece.size() - offset;
                if (avcodec_send_packet(ctx, packet) < 0)
                    continue;
                // A packet may yield no frame or several, so the decoder is drained before the
                // next one is sent.
                while (avcodec_receive_frame(ctx, frame) == 0) {
                    // Reuses the context while sizes and format stay the same, so its set-up cost
                    // falls into the warm-up and not on each frame.
                    sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format),
                                               g.w, g.h, AV_PIX_FMT_RGB32, SurfaceStretchFlags(), nullptr,
                                               nullptr, nullptr);
                    uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
                    int dstStride[4] = {g.w * 4, 0, 0, 0};
                    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
                    // Frames are counted only inside the interval in which CPU time is measured,
                    // or the cost per frame would come out too low.
                    if (counting.load())
                        ++frames;
                    av_frame_unref(frame);
                }
            }
            sws_freeContext(sws);
            av_packet_free(&packet);
            av_frame_free(&frame);
            avcodec_free_context(&ctx);
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmSeconds));
    const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    counting = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    counting = false;
    const double process1 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    // The threads test this once per frame, so each may still wait out its period and decode one
    // more piece before the join succeeds.
    stop = true;
    for (std::thread& t : threads)
        t.join();
    // Nothing is painted here, so shown repeats the drawn count, and the CPU figure is that of the
    // whole process with no GUI share taken off.
    out.rendered = frames.load();
    out.shown = out.rendered;
    out.renderCpu = process1 - process0;
    out.seconds = seconds;
    out.ok = true;
    return out;
}

// Any name other than "fhd" gives the D1 size. The bit rate is 704 x 576 x 3 = 1216512 bits a
// second for D1 and 6220800 for 1080p.
MediaClip MakeBenchClip(const QString& name)
{
    const bool fhd = name == QLatin1String("fhd");
    const int w = fhd ? 1920 : 704, h = fhd ? 1080 : 576;
    // As a camera sends it: about 3 bits a pixel a second, a key frame every
    // 50 frames (the clip is 50 frames long).
    return MakeClip(w, h, kClipFrames, &DrawNumbered, kClipFrames, kRate, "veryfast", int64_t(w) * h * 3);
}

int Usage()
{
    std::fprintf(stderr, "usage: render_grid_bench [--windows 16|36|64 --clip d1|fhd --renderer surface|image] "
                         "[--seconds S] [--runs N] [--show S]\n");
    return 2;
}

// Without a display: the same command again under xvfb-run with a 1920x1080 screen.
void ReexecUnderXvfb(int argc, char** argv)
{
    // The marker stops the restarted program from starting itself yet again. With a display
    // already set nothing is changed.
    if (std::getenv("DISPLAY") || std::getenv("RENDER_GRID_UNDER_XVFB"))
        return;
    setenv("RENDER_GRID_UNDER_XVFB", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::vector<char*> args;
    // execvp takes pointers to non-const char, so the fixed arguments are arrays and not literals.
    static char xvfb[] = "xvfb-run", a[] = "-a", s[] = "-s", server[] = "-screen 0 1920x1080x24";
    args = {xvfb, a, s, server};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    // execvp finds the end of the list by this null pointer.
    args.push_back(nullptr);
    // Replaces the process and returns only on failure; the message is then printed and main
    // carries on without a display.
    execvp("xvfb-run", args.data());
    std::perror("render_grid: xvfb-run");
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which connects to the display when it is constructed.
    ReexecUnderXvfb(argc, argv);
    // Also covers a caller who set the marker himself, in which case the function above returned
    // before choosing the platform.
    if (std::getenv("RENDER_GRID_UNDER_XVFB"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);

    int windows = 0;
    QString clipName, renderer;
    double seconds = 3, show = 0;
    int runs = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option at the end of the line gets an empty value, which converts to 0; for --seconds
        // and --runs the check below then rejects it.
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == "--windows")
            windows = next.toInt(), ++i;
        else if (a == "--clip")
            clipName = next, ++i;
        else if (a == "--renderer")
            renderer = next, ++i;
        else if (a == "--seconds")
            seconds = next.toDouble(), ++i;
        else if (a == "--show")
            show = next.toDouble(), ++i;
        else if (a == "--runs")
            runs = next.toInt(), ++i;
        else
            return Usage();
    }
    // Naming any one of the three options selects a single case, and then all three must be given
    // and valid.
    const bool one = windows != 0 || !clipName.isEmpty() || !renderer.isEmpty();
    if (one && (!(windows == 16 || windows == 36 || windows == 64) || (clipName != "d1" && clipName != "fhd")
                || (renderer != "surface" && renderer != "image")))
        return Usage();
    if (seconds <= 0 || show < 0 || runs < 1)
        return Usage();

    const QSize screen = QGuiApplication::primaryScreen()->size();
    std::printf("render_grid: %s screen %dx%d, %u hardware threads, %.1f s per run, %d runs\n",
                qPrintable(QGuiApplication::platformName()), screen.width(), screen.height(),
                std::thread::hardware_concurrency(), seconds, runs);
    if (screen.width() < kScreenW || screen.height() < kScreenH)
        std::printf("render_grid: the screen is smaller than %dx%d; windows off the screen still draw\n",
                    kScreenW, kScreenH);

    NewPlayer::Instance();
    CDisplayDeviceList::Instance()->Enumerate();
    const QString bin = QDir(QStringLiteral(VANTOR_DIST_DIR "/bin")).absolutePath();
    std::shared_ptr<CSdkManager> catalogue = MediaEnvironment::LoadCatalogue(bin);
    if (!catalogue->GetPlaySdk(0)) {
        std::fprintf(stderr, "render_grid: no player in %s\n", qPrintable(bin));
        return 1;
    }

    // Returns before any measuring, but still ends with a ratio line so that whoever reads the
    // last line finds one.
    if (show > 0) {
        const MediaClip clip = MakeBenchClip(QStringLiteral("d1"));
        RunPipeline(catalogue, clip, 16, true, show, false);
        std::printf("ratio: n/a (shown for %.0f s, not measured)\n", show);
        return 0;
    }

    const int windowCases[] = {16, 36, 64};
    const char* clipCases[] = {"d1", "fhd"};
    double worst = 0;
    int judged = 0;
    std::printf("%-10s %-8s %9s %9s %9s %10s %10s %9s %9s %10s %7s\n", "case", "renderer", "fed", "drawn",
                "shown", "render ms", "paint ms", "lat med", "lat p99", "ref ms", "ratio");
    auto print = [&](int n, const char* c, const char* r, const Figures& f, double renderMs, double refMs,
                     double ratio, const QString& note) {
        const double paintMs = f.shown ? f.paintCpu * 1000 / double(f.shown) : 0;
        std::printf("%3d x %-4s %-8s %9lld %9lld %9lld %10.3f %10.3f %9.1f %9.1f %10.3f %7.2f%s\n", n, c, r,
                    static_cast<long long>(f.fed), static_cast<long long>(f.rendered),
                    static_cast<long long>(f.shown), renderMs, paintMs, Median(f.latencyMs),
                    Percentile(f.latencyMs, 0.99), refMs, ratio, qPrintable(note));
        // A row appears as soon as its case is done, even when the output goes to a file or a
        // pipe.
        std::fflush(stdout);
    };
    for (const char* c : clipCases) {
        if (one && clipName != c)
            continue;
        const MediaClip clip = MakeBenchClip(QString::fromLatin1(c));
        if (clip.empty()) {
            std::fprintf(stderr, "render_grid: no H.264 encoder\n");
            return 1;
        }
        for (int n : windowCases) {
            if (one && windows != n)
                continue;
            // The surface renderer and the reference take turns; the ratio is
            // the median of the runs' ratios.
            const bool wantSurface = !one || renderer == "surface";
            const bool wantImage = !one || renderer == "image";
            std::vector<double> refMs, ratios;
            // Only the sums that print needs are kept here. The drawing cost is passed as the
            // median of the runs and is not derived from these totals.
            Figures surface;   // totals of the surface runs
            std::vector<double> surfaceMs;
            bool kept = true;
            for (int run = 0; run < runs; ++run) {
                const Figures ref = RunReference(clip, n, seconds);
                const double rm = ref.rendered ? ref.renderCpu * 1000 / double(ref.rendered) : 0;
                refMs.push_back(rm);
                // A reference that falls behind also rules the case out, since a ratio against it
                // would mean nothing.
                kept = kept && ref.keptUp(n);
                // For the image renderer alone one reference run is enough.
                if (!wantSurface)
                    break;
                const Figures f = RunPipeline(catalogue, clip, n, true, seconds);
                if (!f.ok)
                    return 1;
                const double sm = f.rendered ? f.renderCpu * 1000 / double(f.rendered) : 0;
                surfaceMs.push_back(sm);
                // Each surface run is compared with the reference run just before it, so slow
                // changes in machine load affect both sides alike.
                ratios.push_back(rm > 0 ? sm / rm : 0);
                kept = kept && f.keptUp(n);
                surface.fed += f.fed;
                surface.rendered += f.rendered;
                surface.shown += f.shown;
                surface.paintCpu += f.paintCpu;
                surface.latencyMs.insert(surface.latencyMs.end(), f.latencyMs.begin(), f.latencyMs.end());
                if (!kept)
                    break;   // not judged: one run tells enough
            }
            const double refMedian = Median(refMs);
            if (wantSurface) {
                // Ratios of 1.10, 1.30 and 1.05 give 1.10. This need not equal the printed render
                // ms divided by the printed ref ms, because those are medians taken separately.
                const double ratio = Median(ratios);
                QString note;
                if (!kept)
                    note = QStringLiteral("  cannot keep up: not judged");
                else if (n == 16 && std::string(c) == "d1")
                    note = QStringLiteral("  latency p99 target < 80 ms");
                print(n, c, "surface", surface, Median(surfaceMs), refMedian, ratio, note);
                // Only cases that kept up on both sides can move the final figure.
                if (kept) {
                    worst = std::max(worst, ratio);
                    ++judged;
                }
            }
            // The image renderer gets a single run after the surface runs and never enters the
            // worst ratio.
            if (wantImage) {
                const Figures f = RunPipeline(catalogue, clip, n, false, seconds);
                if (!f.ok)
                    return 1;
                const double im = f.rendered ? f.renderCpu * 1000 / double(f.rendered) : 0;
                print(n, c, "image", f, im, refMedian, refMedian > 0 ? im / refMedian : 0,
                      QStringLiteral("  (information)"));
            }
        }
    }
    // Happens when each surface case was too heavy for the machine, or when only the image
    // renderer was chosen.
    if (judged == 0)
        std::printf("ratio: n/a (no surface case judged; target <= %.2f)\n", kTarget);
    else
        std::printf("ratio: %.2f (target <= %.2f)\n", worst, kTarget);
    // The exit status tells that the run completed, not that the target was met; that has to be
    // read from the last line.
    return 0;
}
