// Paint throughput of the window grid through the frame seam.
//
// A 64-window live grid at 1280 x 1024 is fed CIF frames (352 x 288) by a worker
// thread through CViewPane::PostFrame, as fast as the GUI thread paints them
// (the worker keeps at most two rounds of 64 frames in flight). Measured per run:
// frames painted per second, frames coalesced, and GUI-thread CPU time per
// painted frame (everything the GUI thread does: taking frames, repainting,
// flushing). The reference, in the same process, draws the same frames with
// QPainter::drawImage (fast transformation) into the same 64 rectangles of one
// image; its CPU time per frame divided by the grid's is the ratio.
//
//   bench_viewpane_paint [seconds per run, default 1.5]
//
// QT_QPA_PLATFORM defaults to offscreen.

#include "CPlaybackSliderWidget.h"
#include "CPlaybackToolBar.h"
#include "QMyLabel.h"
#include "ViewPane.h"
#include "ViewPaneEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr int kWindows = 64;
constexpr int kFrameWidth = 352;
constexpr int kFrameHeight = 288;
constexpr int kPool = 8;   // distinct frames per window

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Frames of one window: its colour, a moving bar, a gradient, so that scaling
// reads real pixels.
std::vector<QImage> MakeFrames(int window, QImage::Format format)
{
    std::vector<QImage> frames;
    for (int k = 0; k < kPool; ++k) {
        QImage img(kFrameWidth, kFrameHeight, QImage::Format_RGB32);
        for (int y = 0; y < kFrameHeight; ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < kFrameWidth; ++x)
                line[x] = qRgb((window * 37 + x) & 255, (window * 11 + y) & 255, (k * 29 + x + y) & 255);
        }
        frames.push_back(format == QImage::Format_RGB32 ? img : img.convertToFormat(format));
    }
    return frames;
}

// Counts the surfaces' paints for the worker (which runs on another thread).
class PaintCounter : public QObject
{
public:
    std::atomic<quint64> paints{0};
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            paints.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
};

struct RunResult {
    double paintsPerSecond = 0;
    double cpuPerFrameUs = 0;
    quint64 coalesced = 0;
    quint64 painted = 0;
};

RunResult RunGrid(CViewPane& grid, const std::vector<std::vector<QImage>>& frames, PaintCounter& counter,
                  double seconds)
{
    std::vector<void*> surfaces;
    std::vector<QMyLabel*> labels;
    for (int i = 0; i < kWindows; ++i) {
        surfaces.push_back(grid.GetHWND(i));
        labels.push_back(static_cast<QMyLabel*>(static_cast<QWidget*>(grid.GetHWND(i))));
    }
    quint64 painted0 = 0, coalesced0 = 0;
    for (QMyLabel* l : labels) {
        painted0 += l->FramesPainted();
        coalesced0 += l->FramesCoalesced();
    }

    std::atomic<bool> stop{false};
    std::thread worker([&] {
        quint64 posted = 0;
        const quint64 start = counter.paints.load();
        for (int round = 0; !stop.load(std::memory_order_relaxed); ++round) {
            // At most two rounds in flight: as fast as the grid paints.
            while (posted > counter.paints.load(std::memory_order_relaxed) - start + 2 * kWindows &&
                   !stop.load(std::memory_order_relaxed))
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            for (int i = 0; i < kWindows; ++i)
                CViewPane::PostFrame(surfaces[size_t(i)], frames[size_t(i)][size_t(round % kPool)]);
            posted += kWindows;
        }
    });

    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = ThreadCpuSeconds();
    loop.exec();
    const double cpu = ThreadCpuSeconds() - cpu0;
    const double elapsed = wall.nsecsElapsed() * 1e-9;
    stop = true;
    worker.join();
    QApplication::processEvents();

    RunResult r;
    quint64 painted = 0, coalesced = 0;
    for (QMyLabel* l : labels) {
        painted += l->FramesPainted();
        coalesced += l->FramesCoalesced();
    }
    r.painted = painted - painted0;
    r.coalesced = coalesced - coalesced0;
    r.paintsPerSecond = double(r.painted) / elapsed;
    r.cpuPerFrameUs = r.painted ? cpu * 1e6 / double(r.painted) : 0;
    return r;
}

// The same frames drawn into the same rectangles of one image.
double RunReference(const std::vector<QRect>& rects, const std::vector<std::vector<QImage>>& frames,
                    QImage::Format target, int rounds)
{
    QImage canvas(1280, 1024, target);
    canvas.fill(Qt::black);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const double cpu0 = ThreadCpuSeconds();
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < kWindows; ++i)
            p.drawImage(rects[size_t(i)], frames[size_t(i)][size_t(round % kPool)]);
    const double cpu = ThreadCpuSeconds() - cpu0;
    return cpu * 1e6 / double(rounds * kWindows);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("vantor.viewpane.debug=false"));
    viewpane::SetProgramFolder(QStringLiteral(VANTOR_DIST_DIR "/bin"));
    const double seconds = argc > 1 ? std::max(0.2, std::atof(argv[1])) : 1.5;
    constexpr int kRuns = 5;

    CViewPane grid(nullptr, WND_MONITOR, kWindows);
    grid.setGeometry(0, 0, 1280, 1024);
    grid.show();
    grid.SetShowWndNo(kWindows);
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    PaintCounter counter;
    std::vector<QRect> rects;
    for (int i = 0; i < kWindows; ++i) {
        auto* s = static_cast<QWidget*>(grid.GetHWND(i));
        s->installEventFilter(&counter);
        rects.push_back(QRect(s->mapTo(&grid, QPoint(2, 2)), s->size()));
    }
    const QImage::Format target = grid.grab().toImage().format();
    std::printf("grid: %d windows at 1280x1024 on %s, surfaces %dx%d, frames %dx%d, %d runs of %.1f s\n", kWindows,
                qPrintable(QGuiApplication::platformName()), rects[0].width(), rects[0].height(), kFrameWidth,
                kFrameHeight, kRuns, seconds);

    double verdictRatio = 0;
    double verdictPaints = 0;
    for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB32}) {
        const char* name = format == QImage::Format_RGB32 ? "RGB32" : "RGB888";
        std::vector<std::vector<QImage>> frames;
        for (int i = 0; i < kWindows; ++i)
            frames.push_back(MakeFrames(i, format));
        std::vector<double> pps, cpu, ref;
        quint64 coalesced = 0, painted = 0;
        for (int run = 0; run < kRuns; ++run) {
            const RunResult r = RunGrid(grid, frames, counter, seconds);
            pps.push_back(r.paintsPerSecond);
            cpu.push_back(r.cpuPerFrameUs);
            coalesced += r.coalesced;
            painted += r.painted;
            ref.push_back(RunReference(rects, frames, target, 40));
        }
        const double gridUs = Median(cpu);
        const double refUs = Median(ref);
        std::printf("%s frames: %.0f paints/s, %llu of %llu frames coalesced, GUI thread %.1f us per painted frame; "
                    "reference drawImage %.1f us per frame; ratio %.2f\n",
                    name, Median(pps), static_cast<unsigned long long>(coalesced),
                    static_cast<unsigned long long>(coalesced + painted), gridUs, refUs, gridUs > 0 ? refUs / gridUs : 0);
        if (format == QImage::Format_RGB32) {
            verdictRatio = gridUs > 0 ? refUs / gridUs : 0;
            verdictPaints = Median(pps);
        }
    }

    // A day of alternating colours on the timer slider: copy and repaint.
    CPlaybackToolBar bar;
    bar.resize(1280, 125);
    bar.show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    std::vector<unsigned int> day(86400);
    for (int i = 0; i < 86400; ++i)
        day[size_t(i)] = i % 2 ? 0xFFFF0000u : 0xFF00FF00u;
    std::vector<double> periods;
    for (int run = 0; run < 9; ++run) {
        QElapsedTimer t;
        t.start();
        bar.SetTimerPeriod(day.data());
        bar.TimerSlider()->repaint();
        periods.push_back(t.nsecsElapsed() * 1e-6);
        day[0] ^= 0x00FFFFFFu;
    }
    std::printf("timer slider: SetTimerPeriod and repaint of a day of alternating colours: %.2f ms (median of 9)\n",
                Median(periods));
    std::printf("paints: %.0f per second (target >= 1600)\n", verdictPaints);
    std::printf("ratio: %.2f (target >= 0.5)\n", verdictRatio);
    return 0;
}
