// 64 D1 live streams at 25 fps from devsim to one client over loopback:
// frames delivered per second and the simulator's CPU use, median of several
// runs, with their ratio to the target (every stream at full rate, simulator
// under one core).
//   bench_devsim_streams [--seconds N] [--runs N] [--streams N]

#include "standins/simlink/SimLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

// Returns the user plus system CPU seconds the process has used since it started, or 0 when its
// stat file cannot be opened. The total only grows, so main takes one reading before and one after
// the measured interval and subtracts.
double cpuSeconds(qint64 pid)
{
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = f.readAll();
    // The process name sits in parentheses and may itself hold spaces or a ')', so splitting
    // starts after the last ')' and the space behind it. Part 0 is then field 3, which puts field
    // 14 at index 11.
    const QList<QByteArray> parts = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15; after the name they are 11 and 12 (0-based).
    const double ticks = parts.value(11).toDouble() + parts.value(12).toDouble();
    // With 100 ticks per second, 250 ticks come out as 2.5 s.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Takes a copy, so the caller's order survives the sort. For an even count it gives the upper of
// the two middle values: index 2 of 4.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 20, runs = 3, streams = 64;
    // Options are read as name and value pairs. A last name without a value is ignored, an unknown
    // pair is skipped, and atoi turns a word into 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray a = argv[i];
        const int v = atoi(argv[i + 1]);
        if (a == "--seconds") seconds = v;
        else if (a == "--runs") runs = v;
        else if (a == "--streams") streams = v;
    }
    // At least one run must fill minRates and maxRates, because the summary dereferences
    // min_element and max_element on them.
    runs = std::max(runs, 1);
    const int fps = 25;
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.json");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QString(R"({"devices":[{"id":"nvr","user":"admin","password":"admin","deviceType":"nvr",
        "channels":0,"ipChannels":%1,"streams":{"main":{"width":704,"height":576,"fps":%2}}}]})")
                .arg(streams).arg(fps).toUtf8());
    // Closing flushes the scenario, which has to be on disk before the simulator process reads it.
    f.close();

    std::vector<double> rates, cpus, minRates, maxRates;
    for (int run = 0; run < runs; ++run) {
        QProcess sim;
        sim.start(QStringLiteral(VANTOR_DIST_DIR "/bin/devsim"), {"--scenario", path});
        if (!sim.waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start devsim\n");
            return 1;
        }
        quint16 port = 0;
        QByteArray out;
        QElapsedTimer wait;
        wait.start();
        // Output is collected across reads because the ready text may arrive in pieces, and the
        // device line parsed below may come in an earlier piece.
        while (!out.contains("devsim: ready") && wait.elapsed() < 30000) {
            sim.waitForReadyRead(200);
            out += sim.readAllStandardOutput();
        }
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("devsim: device nvr"))
                port = line.mid(line.lastIndexOf(':') + 1).toUShort();
        // toUShort gives 0 for text that is no valid port, so a missing device line and an
        // unreadable one both end here.
        if (!port) {
            std::fprintf(stderr, "devsim did not start\n");
            return 1;
        }
        std::atomic<uint64_t> frames{0}, bytes{0};
        // Video frames per stream, so one starved stream shows beside the total.
        std::mutex perMu;
        std::map<uint32_t, uint64_t> perStream;
        simlink::Link link;
        simlink::Link::Callbacks cb;
        // Media of every type counts in frames and bytes, but only video counts per stream. The
        // counters and the mutex are declared before link, so they are destroyed after it on each
        // return path.
        cb.onMedia = [&](const simlink::MediaView& m) {
            ++frames;
            bytes += m.length;
            if (m.dataType == simlink::DATA_VIDEO) {
                std::lock_guard<std::mutex> l(perMu);
                ++perStream[m.stream];
            }
        };
        if (!link.open("127.0.0.1", port, 2000, cb, 1000, 0)) {
            std::fprintf(stderr, "cannot connect\n");
            return 1;
        }
        Json::Value req;
        req["op"] = "login";
        req["user"] = "admin";
        req["password"] = "admin";
        if (link.request(req, nullptr, 5000) != 0)
            return 1;
        std::vector<uint32_t> ids;
        // Streams are opened one after the other, so ids[ch] belongs to channel ch and loIndex
        // below can be printed as a channel number.
        for (int ch = 0; ch < streams; ++ch) {
            Json::Value o, rep;
            o["op"] = "live.open";
            o["channel"] = ch;
            if (link.request(o, &rep, 30000) != 0)
                return 1;
            ids.push_back(rep["stream"].asUInt());
        }
        // Copies the counts in channel order under the lock. The count() test reports 0 for a
        // stream without frames and keeps operator[] from inserting an entry.
        auto perStreamNow = [&] {
            std::lock_guard<std::mutex> l(perMu);
            std::vector<uint64_t> v;
            for (uint32_t id : ids)
                v.push_back(perStream.count(id) ? perStream[id] : 0);
            return v;
        };
        usleep(1000 * 1000);  // settle
        // Baselines are taken after the settling second, so the work of opening the streams stays
        // out of the figures.
        const uint64_t f0 = frames, b0 = bytes;
        const std::vector<uint64_t> p0 = perStreamNow();
        const double c0 = cpuSeconds(sim.processId());
        QElapsedTimer t;
        t.start();
        usleep(useconds_t(seconds) * 1000000u);
        // Rates are divided by the measured time, since the sleep can last longer than asked.
        const double elapsed = double(t.nsecsElapsed()) / 1e9;
        const double rate = double(frames - f0) / elapsed;
        const std::vector<uint64_t> p1 = perStreamNow();
        // The start value lies above any real rate, so the first stream replaces it; without
        // streams it is reset to 0 below.
        double lo = 1e18, hi = 0;
        size_t loIndex = 0;
        for (size_t i = 0; i < ids.size(); ++i) {
            const double sr = double(p1[i] - p0[i]) / elapsed;
            if (sr < lo) {
                lo = sr;
                loIndex = i;
            }
            hi = std::max(hi, sr);
        }
        if (ids.empty())
            lo = 0;
        minRates.push_back(lo);
        maxRates.push_back(hi);
        // CPU seconds per second of wall time: 12 s used over 20 s is 0.6, printed as 60%. Several
        // busy threads can push it above 1.
        const double cpu = (cpuSeconds(sim.processId()) - c0) / elapsed;
        rates.push_back(rate);
        cpus.push_back(cpu);
        std::printf("run %d: %.1f frames/s delivered, simulator CPU %.1f%% of one core, %.1f MB/s\n",
                    run + 1, rate, cpu * 100.0, double(bytes - b0) / 1e6 / elapsed);
        std::printf("  per stream: min %.2f fps (channel %zu), max %.2f fps (target %d)\n", lo, loIndex, hi, fps);
        link.close();
        sim.terminate();
        // Waiting for the exit keeps this simulator from competing with the next run's for the
        // processor.
        sim.waitForFinished(10000);
    }
    const double target = double(streams) * fps;
    const double r = median(rates), c = median(cpus);
    // The extremes span all runs instead of being medians, so one starved stream in a single run
    // still shows.
    const double lo = *std::min_element(minRates.begin(), minRates.end());
    const double hi = *std::max_element(maxRates.begin(), maxRates.end());
    std::printf("devsim_streams: %d D1 streams at %d fps, %d s, median of %d runs\n", streams, fps,
                seconds, runs);
    std::printf("  frames/s delivered: %.1f (target %.0f, ratio %.3f)\n", r, target, r / target);
    std::printf("  per stream over all runs: min %.2f fps, max %.2f fps (target %d, ratio of min %.3f)\n", lo,
                hi, fps, lo / fps);
    std::printf("  simulator CPU: %.1f%% of one core (ratio to one core %.3f)\n", c * 100.0, c);
    // Two percent is allowed for: with 64 streams the median must reach 1568 of 1600 frames/s and
    // the slowest stream 24.5 fps. The verdict does not change the exit code.
    std::printf("  verdict: %s\n", r >= target * 0.98 && lo >= fps * 0.98 && c < 1.0 ? "every stream at full rate, under one core"
                                                                 : "below target");
    return 0;
}
