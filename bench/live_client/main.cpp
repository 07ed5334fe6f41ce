// The whole client showing live video: devsim serves 64 D1 channels (four
// recorders of 16, sub stream 704x576 at 25 frames a second), the real
// program (dist/bin/Vantor3 from a program tree of its own) logs in by itself
// and its saved live view opens N windows (16, then 64). After a warm-up the
// client's CPU (/proc/<pid>/stat) over the frames its windows were handed is
// the CPU per shown frame; frames per window come from the live page's
// counters, which the client writes each second to the file named by
// VANTOR_FRAME_STATS. Reference in the same run: the media pipeline's CPU
// per frame for as many D1 windows (render_grid_bench, surface renderer,
// renderers' and painting CPU per frame added).
//
//   live_client_bench [--windows N] [--warmup S] [--seconds S]
//
// One line per run:
//   live_client windows=N fps_mean=... fps_min=... client_ms_per_frame=...
//       pipeline_ms_per_frame=... ratio=...
// The last line is "ratio: <worst> (target <= 1.2)". Without a display it
// runs itself under xvfb-run with a 1920x1080 screen.
#include "tests/common/ProgramTree.h"
#include "tests/devsim/DevsimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRecorders = 4;
constexpr int kChannelsEach = 16;
constexpr double kTarget = 1.2;

QByteArray Scenario()
{
    QByteArray devices;
    for (int i = 0; i < kRecorders; ++i) {
        if (i)
            devices += ",";
        devices += QStringLiteral(R"({"id": "nvr%1", "kind": "ravn", "name": "Recorder %1", "port": 0,
  "user": "admin", "password": "admin", "deviceType": "nvr", "channels": 0, "ipChannels": %2,
  "streams": {"main": {"width": 704, "height": 576, "fps": 25},
              "sub": {"width": 704, "height": 576, "fps": 25}}})")
                       .arg(i + 1)
                       .arg(kChannelsEach)
                       .toUtf8();
    }
    return R"({"address": "127.0.0.1", "keepAliveTimeoutMs": 30000, "devices": [)" + devices + "]}";
}

// User plus system CPU of a process in seconds, -1 when unknown.
double ProcessCpu(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;   // utime, stime
}

// Window -> frames delivered, from the client's stats file.
std::map<int, qulonglong> ReadStats(const QString& path)
{
    std::map<int, qulonglong> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 3)
            out[parts[0].toInt()] = parts[2].toULongLong();
    }
    return out;
}

// The pipeline benchmark's CPU per frame (renderers' plus painting) for N
// D1 windows, -1 when it could not say.
double PipelineMsPerFrame(int windows)
{
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/render_grid_bench"),
            {"--windows", QString::number(windows), "--clip", "d1", "--renderer", "surface"});
    if (!p.waitForFinished(600000))
        return -1;
    for (const QByteArray& raw : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = raw.simplified().split(' ');
        // "N x d1 surface fed drawn shown render paint lat lat ref ratio"
        if (f.size() >= 9 && f[0].toInt() == windows && f[2] == "d1" && f[3] == "surface")
            return f[7].toDouble() + f[8].toDouble();
    }
    return -1;
}

struct Result {
    double fpsMean = 0;
    double fpsMin = 0;
    double msPerFrame = -1;
    bool ok = false;
};

Result RunClient(const DevsimProcess& sim, int windows, int warmup, int seconds)
{
    Result r;
    TestTree::Profile p;
    p.users[0].password = QStringLiteral("benchPass1");
    p.autoLogin = true;
    p.rememberPassword = true;
    p.recoverPreview = true;
    p.globalSettings.insert("Basic/Title", "Vantor3 live bench");
    for (int i = 0; i < kRecorders; ++i) {
        TestTree::Device d;
        d.name = QStringLiteral("nvr%1").arg(i + 1);
        d.port = sim.devicePort(d.name);
        d.password = QStringLiteral("admin");
        d.channels = kChannelsEach;
        d.deviceType = 1;
        p.devices << d;
    }
    p.previewScreens = windows;
    for (int w = 0; w < windows; ++w)
        p.previewWindows << TestTree::PreviewWindow{w, 10 + w / kChannelsEach, w % kChannelsEach, 2, 1};
    TestTree::ProgramTree tree;
    if (!tree.Create(p, true)) {
        std::fprintf(stderr, "live_client: the program tree could not be made\n");
        return r;
    }
    const QString stats = tree.Root() + QStringLiteral("/frames.txt");
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTOR_FRAME_STATS", stats);
    env.insert("VANTOR_TIPS_ANSWER", "1");
    env.insert("VANTOR_TIPS_LOG", tree.Root() + "/tips.log");
    env.insert("QT_QPA_PLATFORM", "xcb");
    client.setProcessEnvironment(env);
    client.setStandardOutputFile(QProcess::nullDevice());
    client.setStandardErrorFile(tree.Root() + QStringLiteral("/client.log"));
    client.start(tree.Program(), QStringList());
    if (!client.waitForStarted(20000)) {
        std::fprintf(stderr, "live_client: the client did not start\n");
        return r;
    }
    // Every window open before the warm-up counts.
    QElapsedTimer t;
    t.start();
    while (int(ReadStats(stats).size()) < windows && t.elapsed() < 120000)
        QThread::msleep(250);
    QThread::sleep(unsigned(warmup));
    const std::map<int, qulonglong> before = ReadStats(stats);
    const double cpu0 = ProcessCpu(client.processId());
    QThread::sleep(unsigned(seconds));
    const std::map<int, qulonglong> after = ReadStats(stats);
    const double cpu1 = ProcessCpu(client.processId());
    client.terminate();
    if (!client.waitForFinished(30000)) {
        client.kill();
        client.waitForFinished(5000);
    }
    if (cpu0 < 0 || cpu1 < 0 || int(after.size()) < windows) {
        std::fprintf(stderr, "live_client: %d of %d windows showed video\n", int(after.size()), windows);
        return r;
    }
    qulonglong frames = 0;
    double sum = 0, low = 1e9;
    for (const auto& w : after) {
        const auto b = before.find(w.first);
        const qulonglong n = w.second - (b != before.end() ? b->second : 0);
        frames += n;
        const double fps = double(n) / seconds;
        sum += fps;
        low = std::min(low, fps);
    }
    r.fpsMean = sum / double(after.size());
    r.fpsMin = low;
    r.msPerFrame = frames ? (cpu1 - cpu0) * 1000.0 / double(frames) : -1;
    r.ok = frames > 0;
    return r;
}

void ReexecUnderXvfb(int argc, char** argv)
{
    if (std::getenv("DISPLAY") || std::getenv("LIVE_CLIENT_UNDER_XVFB"))
        return;
    setenv("LIVE_CLIENT_UNDER_XVFB", "1", 1);
    static char xvfb[] = "xvfb-run", a[] = "-a", s[] = "-s", server[] = "-screen 0 1920x1080x24";
    std::vector<char*> args = {xvfb, a, s, server};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("live_client: xvfb-run");
}

} // namespace

int main(int argc, char** argv)
{
    ReexecUnderXvfb(argc, argv);
    QCoreApplication app(argc, argv);
    std::vector<int> cases = {16, 64};
    int warmup = 10, seconds = 30;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--windows")
            cases = {std::max(1, std::min(64, args[i + 1].toInt()))};
        else if (args[i] == "--warmup")
            warmup = std::max(0, args[i + 1].toInt());
        else if (args[i] == "--seconds")
            seconds = std::max(1, args[i + 1].toInt());
        else {
            std::fprintf(stderr, "usage: live_client_bench [--windows N] [--warmup S] [--seconds S]\n");
            return 2;
        }
    }
    DevsimProcess sim;
    if (!sim.start(Scenario())) {
        std::fprintf(stderr, "live_client: devsim did not start\n");
        return 1;
    }
    double worst = -1;
    for (int n : cases) {
        const Result r = RunClient(sim, n, warmup, seconds);
        const double ref = PipelineMsPerFrame(n);
        const double ratio = r.ok && ref > 0 ? r.msPerFrame / ref : -1;
        std::printf("live_client windows=%d fps_mean=%.1f fps_min=%.1f client_ms_per_frame=%.3f "
                    "pipeline_ms_per_frame=%.3f ratio=%.2f\n",
                    n, r.fpsMean, r.fpsMin, r.msPerFrame, ref, ratio);
        std::fflush(stdout);
        if (ratio > worst)
            worst = ratio;
    }
    sim.stop();
    if (worst < 0)
        std::printf("ratio: n/a (target <= %.1f)\n", kTarget);
    else
        std::printf("ratio: %.2f (target <= %.1f)\n", worst, kTarget);
    return 0;
}
