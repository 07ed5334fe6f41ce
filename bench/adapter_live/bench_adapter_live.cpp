// Live streams through an adapter against the same streams through its bare
// device library: frames delivered per CPU second of this process (the
// simulator runs apart), median of several runs, and their ratio.
//   bench_adapter_live --family osprey|kestrel|harrier [--streams N] [--seconds S] [--runs R]
// Each run starts its own devsim and takes N sub streams through the
// adapter's exports and through bare calls of the device library beside it,
// S seconds at a time in the order adapter, bare, bare, adapter:
//  - osprey: one recorder of N channels, bare PGN_* calls of PeregrineNet;
//  - kestrel: one recorder of N channels, bare heronnet calls by ordinal;
//  - harrier: N cameras, bare SDK_VideoController_* frame records of Skylark
//    (a frame is one header and one payload callback through the adapter).

#include "adapters/common/AdapterInterface.h"
#include "standins/PeregrineNet/PeregrineNetApi.h"
#include "standins/Skylark/SkylarkApi.h"
#include "standins/heronnet/HeronNetApi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <functional>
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

// Through Harrier a frame comes as its header, then its payload: the headers count.
void onFramedData(int32_t, int32_t, const char* data, int32_t length, void*)
{
    if (length >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1
        && (uint8_t(data[3]) == 0xFD || uint8_t(data[3]) == 0xFC))
        ++g_frames;
}

void onPeregrineData(int32_t, uint32_t, const uint8_t*, uint32_t size, void*)
{
    if (size > 0)
        ++g_frames;
}

void onHeronData(int32_t, uint32_t, const uint8_t*, uint32_t size, void*)
{
    if (size > 0)
        ++g_frames;
}

void onSkylarkFrame(int32_t, const SKY_FRAME* frame, void*)
{
    if (frame && frame->mediaKind == SKY_MEDIA_VIDEO)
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

struct Adapter {
    PFN_Ravn_InitSDK init = nullptr;
    PFN_Ravn_LoginDevice login = nullptr;
    PFN_Ravn_Logout logout = nullptr;
    PFN_Ravn_StartRealPlay start = nullptr;
    PFN_Ravn_StopRealPlay stop = nullptr;
    bool load(void* lib)
    {
        init = sym<PFN_Ravn_InitSDK>(lib, "Ravn_InitSDK");
        login = sym<PFN_Ravn_LoginDevice>(lib, "Ravn_LoginDevice");
        logout = sym<PFN_Ravn_Logout>(lib, "Ravn_Logout");
        start = sym<PFN_Ravn_StartRealPlay>(lib, "Ravn_StartRealPlay");
        stop = sym<PFN_Ravn_StopRealPlay>(lib, "Ravn_StopRealPlay");
        return init && login && logout && start && stop;
    }
};

// One family: its scenario, and a run of N streams each way.
struct Family {
    QByteArray name;
    QString adapterPath, netPath;
    int maker = 0;
    std::function<QByteArray(int streams)> scenario;
    // Devices to reach (id -> address); the run gets their ports.
    std::function<QList<QByteArray>(int streams)> devices;
    std::function<QByteArray(int index)> addressOf;
    std::function<double(const QMap<QByteArray, quint16>& ports, int streams, int seconds)> throughAdapter;
    std::function<double(const QMap<QByteArray, quint16>& ports, int streams, int seconds)> bare;
};

const char* kSubStreams =
    R"("streams":{"main":{"width":704,"height":576,"fps":25},"sub":{"width":352,"height":288,"fps":25}})";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 5, runs = 3, streams = 16;
    QByteArray familyName = "osprey";
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray a = argv[i];
        if (a == "--family")
            familyName = argv[i + 1];
        else if (a == "--seconds")
            seconds = std::max(1, atoi(argv[i + 1]));
        else if (a == "--runs")
            runs = std::max(1, atoi(argv[i + 1]));
        else if (a == "--streams")
            streams = std::max(1, std::min(64, atoi(argv[i + 1])));
    }

    Adapter A;
    void* net = nullptr;
    Family f;
    f.name = familyName;
    if (familyName == "osprey") {
        f.adapterPath = VANTOR_DIST_DIR "/bin/SDK/Osprey/libOsprey.so";
        f.netPath = VANTOR_DIST_DIR "/bin/SDK/Osprey/libPeregrineNet.so";
        f.maker = 1;
        f.scenario = [](int n) {
            return QString(R"({"devices":[{"id":"rec","kind":"peregrine","user":"admin","password":"pw",
                "deviceType":"nvr","channels":0,"ipChannels":%1,"peregrine":{"startIpChannel":33},%2}]})")
                .arg(n).arg(kSubStreams).toUtf8();
        };
        f.devices = [](int) { return QList<QByteArray>{"rec"}; };
        f.addressOf = [](int) { return QByteArray("127.0.0.1"); };
    } else if (familyName == "kestrel") {
        f.adapterPath = VANTOR_DIST_DIR "/bin/SDK/Kestrel/libKestrel.so";
        f.netPath = VANTOR_DIST_DIR "/bin/SDK/Kestrel/libheronnet.so";
        f.maker = 3;
        f.scenario = [](int n) {
            return QString(R"({"devices":[{"id":"rec","kind":"heron","user":"admin","password":"pw",
                "deviceType":"nvr","channels":0,"ipChannels":%1,"heron":{"type":31},%2}]})")
                .arg(n).arg(kSubStreams).toUtf8();
        };
        f.devices = [](int) { return QList<QByteArray>{"rec"}; };
        f.addressOf = [](int) { return QByteArray("127.0.0.1"); };
    } else if (familyName == "harrier") {
        f.adapterPath = VANTOR_DIST_DIR "/bin/SDK/Harrier/libHarrier.so";
        f.netPath = VANTOR_DIST_DIR "/bin/SDK/Harrier/libSkylark.so";
        f.maker = 5;
        // One camera per stream, each on an address of its own.
        f.scenario = [](int n) {
            QString devs;
            for (int i = 0; i < n; ++i)
                devs += QString(R"(%1{"id":"cam%2","kind":"skylark","address":"127.0.0.%3","user":"admin",
                    "password":"pw","deviceType":"ipc","channels":1,%4})")
                            .arg(i ? "," : "").arg(i).arg(10 + i).arg(kSubStreams);
            return QString(R"({"devices":[%1]})").arg(devs).toUtf8();
        };
        f.devices = [](int n) {
            QList<QByteArray> ids;
            for (int i = 0; i < n; ++i)
                ids << "cam" + QByteArray::number(i);
            return ids;
        };
        f.addressOf = [](int i) { return "127.0.0." + QByteArray::number(10 + i); };
    } else {
        std::fprintf(stderr, "unknown family %s (known: osprey, kestrel, harrier)\n", familyName.constData());
        return 2;
    }
    void* adapter = dlopen(qPrintable(f.adapterPath), RTLD_NOW | RTLD_LOCAL);
    net = dlopen(qPrintable(f.netPath), RTLD_NOW | RTLD_LOCAL);
    if (!adapter || !net) {
        std::fprintf(stderr, "cannot load the adapter or its device library: %s\n", dlerror());
        return 1;
    }
    if (!A.load(adapter)) {
        std::fprintf(stderr, "an adapter export is missing\n");
        return 1;
    }
    if (!A.init(f.maker)) {
        std::fprintf(stderr, "Ravn_InitSDK failed\n");
        return 1;
    }
    // The adapter's debug lines (one a second per stream) stay off the terminal.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });

    // Through the adapter: the same calls for every family.
    const bool perCamera = familyName == "harrier";
    f.throughAdapter = [&](const QMap<QByteArray, quint16>& ports, int n, int secs) -> double {
        std::vector<int32_t> logins, handles;
        const QList<QByteArray> ids = f.devices(n);
        for (int i = 0; i < ids.size(); ++i) {
            DeviceInfoRecord info;
            std::memset(&info, 0, sizeof info);
            const int32_t login = A.login(f.addressOf(i).constData(), ports.value(ids[i]), "admin", "pw", &info, 0);
            if (!login) {
                std::fprintf(stderr, "adapter login failed\n");
                return -1;
            }
            logins.push_back(login);
        }
        for (int c = 0; c < n; ++c) {
            int32_t error = 0;
            const int32_t login = perCamera ? logins[size_t(c)] : logins[0];
            const int32_t h = A.start(login, perCamera ? 0 : c, STREAM_SUB, 0,
                                      perCamera ? &onFramedData : &onAdapterData, nullptr, &error);
            if (!h) {
                std::fprintf(stderr, "adapter live start failed on stream %d: %d\n", c, error);
                return -1;
            }
            handles.push_back(h);
        }
        const double rate = measure(secs);
        for (int32_t h : handles)
            A.stop(h, 0, 0);
        for (int32_t l : logins)
            A.logout(l);
        return rate;
    };

    if (familyName == "osprey") {
        auto loginB = sym<PFN_PGN_Login_V30>(net, "PGN_Login_V30");
        auto logoutB = sym<PFN_PGN_Logout>(net, "PGN_Logout");
        auto playB = sym<PFN_PGN_RealPlay>(net, "PGN_RealPlay");
        auto setCbB = sym<PFN_PGN_SetRealDataCallBack>(net, "PGN_SetRealDataCallBack");
        auto stopB = sym<PFN_PGN_StopRealPlay>(net, "PGN_StopRealPlay");
        if (!loginB || !logoutB || !playB || !setCbB || !stopB) {
            std::fprintf(stderr, "a PeregrineNet export is missing\n");
            return 1;
        }
        f.bare = [=](const QMap<QByteArray, quint16>& ports, int n, int secs) -> double {
            PGN_DEVICEINFO_V30 dev{};
            const int32_t vendor = loginB("127.0.0.1", ports.value("rec"), "admin", "pw", &dev);
            if (vendor < 0) {
                std::fprintf(stderr, "bare login failed\n");
                return -1;
            }
            std::vector<int32_t> lives;
            for (int c = 0; c < n; ++c) {
                PGN_CLIENTINFO client{};
                client.lChannel = dev.startDChan + c;
                client.lLinkMode = PGN_LINK_SUB_STREAM;
                const int32_t h = playB(vendor, &client);
                if (h < 0 || !setCbB(h, &onPeregrineData, nullptr)) {
                    std::fprintf(stderr, "bare live start failed on channel %d\n", c);
                    return -1;
                }
                lives.push_back(h);
            }
            const double rate = measure(secs);
            for (int32_t h : lives)
                stopB(h);
            logoutB(vendor);
            return rate;
        };
    } else if (familyName == "kestrel") {
        auto ordinal = sym<PFN_heronnet_Ordinal>(net, "heronnet_Ordinal");
        auto loginB = ordinal ? reinterpret_cast<HRN_FnLogin>(ordinal(HRN_ORD_LOGIN)) : nullptr;
        auto logoutB = ordinal ? reinterpret_cast<HRN_FnLogout>(ordinal(HRN_ORD_LOGOUT)) : nullptr;
        auto startB = ordinal ? reinterpret_cast<HRN_FnStartLive>(ordinal(HRN_ORD_START_LIVE)) : nullptr;
        auto setCbB = ordinal ? reinterpret_cast<HRN_FnSetLiveData>(ordinal(HRN_ORD_SET_LIVE_DATA)) : nullptr;
        auto stopB = ordinal ? reinterpret_cast<HRN_FnStopLive>(ordinal(HRN_ORD_STOP_LIVE)) : nullptr;
        if (!loginB || !logoutB || !startB || !setCbB || !stopB) {
            std::fprintf(stderr, "a heronnet ordinal is missing\n");
            return 1;
        }
        f.bare = [=](const QMap<QByteArray, quint16>& ports, int n, int secs) -> double {
            HRN_DEVICEINFO dev{};
            int32_t error = 0;
            const int32_t login = loginB("127.0.0.1", ports.value("rec"), "admin", "pw", &dev, &error);
            if (login <= 0) {
                std::fprintf(stderr, "bare login failed\n");
                return -1;
            }
            std::vector<int32_t> lives;
            for (int c = 0; c < n; ++c) {
                const int32_t h = startB(login, c, nullptr, HRN_KIND_SUB);
                if (h <= 0 || setCbB(h, &onHeronData, nullptr) <= 0) {
                    std::fprintf(stderr, "bare live start failed on channel %d\n", c);
                    return -1;
                }
                lives.push_back(h);
            }
            const double rate = measure(secs);
            for (int32_t h : lives) {
                setCbB(h, nullptr, nullptr);
                stopB(h);
            }
            logoutB(login);
            return rate;
        };
    } else {
        auto loginB = sym<PFN_SDK_Login>(net, "SDK_Login");
        auto logoutB = sym<PFN_SDK_Logout>(net, "SDK_Logout");
        auto openB = sym<PFN_SDK_VideoController_Open>(net, "SDK_VideoController_Open");
        auto setCbB = sym<PFN_SDK_VideoController_SetAVDataCallback>(net, "SDK_VideoController_SetAVDataCallback");
        auto startB = sym<PFN_SDK_VideoController_StartVideo>(net, "SDK_VideoController_StartVideo");
        auto stopB = sym<PFN_SDK_VideoController_StopVideo>(net, "SDK_VideoController_StopVideo");
        auto closeB = sym<PFN_SDK_VideoController_Close>(net, "SDK_VideoController_Close");
        if (!loginB || !logoutB || !openB || !setCbB || !startB || !stopB || !closeB) {
            std::fprintf(stderr, "a Skylark export is missing\n");
            return 1;
        }
        f.bare = [=](const QMap<QByteArray, quint16>& ports, int n, int secs) -> double {
            std::vector<int32_t> logins, controllers;
            const QList<QByteArray> ids = f.devices(n);
            for (int i = 0; i < ids.size(); ++i) {
                SKY_LOGIN_INFO info{};
                std::snprintf(info.address, sizeof info.address, "%s", f.addressOf(i).constData());
                info.port = ports.value(ids[i]);
                info.mode = 1;
                std::snprintf(info.user, sizeof info.user, "admin");
                std::snprintf(info.password, sizeof info.password, "pw");
                info.transport = 1;
                int32_t login = 0;
                if (loginB(&login, &info, 5000) != 0) {
                    std::fprintf(stderr, "bare login failed\n");
                    return -1;
                }
                logins.push_back(login);
                int32_t ctl = 0;
                if (openB(login, 1, STREAM_SUB, 1, &ctl) != 0 || setCbB(ctl, &onSkylarkFrame, nullptr) != 0
                    || startB(ctl) != 0) {
                    std::fprintf(stderr, "bare live start failed on camera %d\n", i);
                    return -1;
                }
                controllers.push_back(ctl);
            }
            const double rate = measure(secs);
            for (int32_t c : controllers) {
                stopB(c);
                closeB(c);
            }
            for (int32_t l : logins)
                logoutB(l);
            return rate;
        };
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("bench.json");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(f.scenario(streams));
    file.close();

    std::vector<double> adapterRates, bareRates;
    for (int run = 0; run < runs; ++run) {
        QProcess sim;
        sim.start(QStringLiteral(VANTOR_DIST_DIR "/bin/devsim"), {"--scenario", path});
        if (!sim.waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start devsim\n");
            return 1;
        }
        QMap<QByteArray, quint16> ports;
        QByteArray out;
        QElapsedTimer wait;
        wait.start();
        while (!out.contains("devsim: ready") && wait.elapsed() < 60000) {
            sim.waitForReadyRead(200);
            out += sim.readAllStandardOutput();
        }
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() == 5 && parts[1] == "device")
                ports[parts[2]] = parts[4].mid(parts[4].lastIndexOf(':') + 1).toUShort();
        }
        if (ports.size() != f.devices(streams).size()) {
            std::fprintf(stderr, "devsim did not start\n");
            return 1;
        }
        // Adapter, bare, bare, adapter: a drift of the machine's load during
        // the run weighs on both sides alike.
        const double a1 = f.throughAdapter(ports, streams, seconds);
        const double b1 = f.bare(ports, streams, seconds);
        const double b2 = f.bare(ports, streams, seconds);
        const double a2 = f.throughAdapter(ports, streams, seconds);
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
    std::printf("%s: adapter %.0f frames/CPU-s, bare %.0f frames/CPU-s, ratio %.3f\n", f.name.constData(), a, b,
                ratio);
    std::printf("ratio: %.2f (target >= 0.90)\n", ratio);
    return 0;
}
