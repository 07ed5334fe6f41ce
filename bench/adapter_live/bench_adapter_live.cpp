// Live streams through an adapter against the same streams through its bare
// device library: frames delivered per CPU second of this process (the
// simulator runs apart), median of several runs, and their ratio.
//   bench_adapter_live --family osprey [--streams N] [--seconds S] [--runs R]
// Each run starts its own devsim with one recorder of N channels and takes its
// N sub streams through Osprey's exports and through bare PGN_* calls of the
// PeregrineNet beside it, S seconds at a time in the order adapter, bare,
// bare, adapter.

#include "adapters/common/AdapterInterface.h"
#include "standins/PeregrineNet/PeregrineNetApi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <ctime>
#include <thread>
#include <vector>

namespace {

std::atomic<uint64_t> g_frames{0};

// CPU time of every thread of the process, to the nanosecond (the kernel's
// scheduler accounting, not its tick sampling).
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void onAdapterData(int32_t, int32_t, const char*, int32_t length, void*)
{
    if (length > 0)
        ++g_frames;
}

void onBareData(int32_t, uint32_t, const uint8_t*, uint32_t size, void*)
{
    if (size > 0)
        ++g_frames;
}

// Frames per CPU second over the measuring window.
double measure(int seconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // settle
    const uint64_t f0 = g_frames;
    const double c0 = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = processCpuSeconds() - c0;
    const uint64_t frames = g_frames - f0;
    return cpu > 0 ? double(frames) / cpu : 0;
}

template <class F> F sym(void* lib, const char* name)
{
    return reinterpret_cast<F>(dlsym(lib, name));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 5, runs = 3, streams = 16;
    QByteArray family = "osprey";
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray a = argv[i];
        if (a == "--family")
            family = argv[i + 1];
        else if (a == "--seconds")
            seconds = std::max(1, atoi(argv[i + 1]));
        else if (a == "--runs")
            runs = std::max(1, atoi(argv[i + 1]));
        else if (a == "--streams")
            streams = std::max(1, std::min(64, atoi(argv[i + 1])));
    }
    if (family != "osprey") {
        std::fprintf(stderr, "unknown family %s (known: osprey)\n", family.constData());
        return 2;
    }
    void* adapter = dlopen(VANTOR_DIST_DIR "/bin/SDK/Osprey/libOsprey.so", RTLD_NOW | RTLD_LOCAL);
    void* net = dlopen(VANTOR_DIST_DIR "/bin/SDK/Osprey/libPeregrineNet.so", RTLD_NOW | RTLD_LOCAL);
    if (!adapter || !net) {
        std::fprintf(stderr, "cannot load Osprey or PeregrineNet: %s\n", dlerror());
        return 1;
    }
    auto init = sym<PFN_Ravn_InitSDK>(adapter, "Ravn_InitSDK");
    auto loginA = sym<PFN_Ravn_LoginDevice>(adapter, "Ravn_LoginDevice");
    auto logoutA = sym<PFN_Ravn_Logout>(adapter, "Ravn_Logout");
    auto startA = sym<PFN_Ravn_StartRealPlay>(adapter, "Ravn_StartRealPlay");
    auto stopA = sym<PFN_Ravn_StopRealPlay>(adapter, "Ravn_StopRealPlay");
    auto loginB = sym<PFN_PGN_Login_V30>(net, "PGN_Login_V30");
    auto logoutB = sym<PFN_PGN_Logout>(net, "PGN_Logout");
    auto playB = sym<PFN_PGN_RealPlay>(net, "PGN_RealPlay");
    auto setCbB = sym<PFN_PGN_SetRealDataCallBack>(net, "PGN_SetRealDataCallBack");
    auto stopB = sym<PFN_PGN_StopRealPlay>(net, "PGN_StopRealPlay");
    if (!init || !loginA || !logoutA || !startA || !stopA || !loginB || !logoutB || !playB || !setCbB || !stopB) {
        std::fprintf(stderr, "an export is missing\n");
        return 1;
    }
    if (!init(1)) {
        std::fprintf(stderr, "Ravn_InitSDK failed\n");
        return 1;
    }
    // The adapter's debug lines (one a second per stream) stay off the terminal.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });

    QTemporaryDir dir;
    const QString path = dir.filePath("bench.json");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QString(R"({"devices":[{"id":"rec","kind":"peregrine","user":"admin","password":"pw",
        "deviceType":"nvr","channels":0,"ipChannels":%1,"peregrine":{"startIpChannel":33},
        "streams":{"main":{"width":704,"height":576,"fps":25},"sub":{"width":352,"height":288,"fps":25}}}]})")
                .arg(streams).toUtf8());
    f.close();

    std::vector<double> adapterRates, bareRates;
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
        while (!out.contains("devsim: ready") && wait.elapsed() < 30000) {
            sim.waitForReadyRead(200);
            out += sim.readAllStandardOutput();
        }
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("devsim: device rec"))
                port = line.mid(line.lastIndexOf(':') + 1).toUShort();
        if (!port) {
            std::fprintf(stderr, "devsim did not start\n");
            return 1;
        }

        auto throughAdapter = [&]() -> double {
            // Through the adapter.
            DeviceInfoRecord info;
            std::memset(&info, 0, sizeof info);
            const int32_t login = loginA("127.0.0.1", port, "admin", "pw", &info, 0);
            if (!login) {
                std::fprintf(stderr, "adapter login failed\n");
                return -1;
            }
            std::vector<int32_t> handles;
            for (int c = 0; c < streams; ++c) {
                int32_t error = 0;
                const int32_t h = startA(login, c, STREAM_SUB, 0, &onAdapterData, nullptr, &error);
                if (!h) {
                    std::fprintf(stderr, "adapter live start failed on channel %d: %d\n", c, error);
                    return -1;
                }
                handles.push_back(h);
            }
            const double rate = measure(seconds);
            for (int32_t h : handles)
                stopA(h, 0, 0);
            logoutA(login);
            return rate;
        };
        auto bare = [&]() -> double {
            // Bare PeregrineNet.
            PGN_DEVICEINFO_V30 dev{};
            const int32_t vendor = loginB("127.0.0.1", port, "admin", "pw", &dev);
            if (vendor < 0) {
                std::fprintf(stderr, "bare login failed\n");
                return -1;
            }
            std::vector<int32_t> lives;
            for (int c = 0; c < streams; ++c) {
                PGN_CLIENTINFO client{};
                client.lChannel = dev.startDChan + c;
                client.lLinkMode = PGN_LINK_SUB_STREAM;
                const int32_t h = playB(vendor, &client);
                if (h < 0 || !setCbB(h, &onBareData, nullptr)) {
                    std::fprintf(stderr, "bare live start failed on channel %d\n", c);
                    return -1;
                }
                lives.push_back(h);
            }
            const double rate = measure(seconds);
            for (int32_t h : lives)
                stopB(h);
            logoutB(vendor);
            return rate;
        };
        // Adapter, bare, bare, adapter: a drift of the machine's load during
        // the run weighs on both sides alike.
        const double a1 = throughAdapter();
        const double b1 = bare();
        const double b2 = bare();
        const double a2 = throughAdapter();
        const double a = a1 < 0 || a2 < 0 ? -1 : (a1 + a2) / 2;
        const double b = b1 < 0 || b2 < 0 ? -1 : (b1 + b2) / 2;
        if (a < 0 || b < 0)
            return 1;

        sim.terminate();
        sim.waitForFinished(15000);
        std::printf("run %d: adapter %.0f frames/CPU-s, bare %.0f frames/CPU-s\n", run + 1, a, b);
        std::fflush(stdout);
        adapterRates.push_back(a);
        bareRates.push_back(b);
    }
    const double a = median(adapterRates), b = median(bareRates);
    const double ratio = b > 0 ? a / b : 0;
    std::printf("osprey: adapter %.0f frames/CPU-s, bare %.0f frames/CPU-s, ratio %.3f\n", a, b, ratio);
    std::printf("ratio: %.2f (target >= 0.90)\n", ratio);
    return 0;
}
