// Live streams through an adapter against the same streams through its bare
// device library: frames delivered per CPU second of this process (the
// simulator runs apart), median of several runs, and their ratio.
//   bench_adapter_live [--family osprey|ravn|merlin] [--streams N] [--seconds S] [--runs R]
// Each run starts its own devsim with one recorder of N channels and takes its
// N sub streams through the adapter's exports and through the bare calls of
// the device library beside it, S seconds at a time in the order adapter,
// bare, bare, adapter. Without --family every family whose libraries the
// build has runs, one line each; the last line is the lowest ratio.

#include "adapters/common/AdapterInterface.h"
#include "standins/Corvid/CorvidApi.h"
#include "standins/PeregrineNet/PeregrineNetApi.h"
#include "standins/Wrenlib/WrenlibApi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <memory>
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

// The bare device library of a family: log in, open N sub streams, stop.
class Bare
{
public:
    virtual ~Bare() = default;
    virtual bool resolve(void* lib) = 0;
    virtual int32_t login(uint16_t port) = 0;  // a handle, or -1
    virtual bool start(int32_t login, int channel, int32_t* handle) = 0;
    virtual void stop(int32_t handle) = 0;
    virtual void logout(int32_t login) = 0;
};

class PeregrineBare : public Bare
{
public:
    bool resolve(void* lib) override
    {
        m_login = sym<PFN_PGN_Login_V30>(lib, "PGN_Login_V30");
        m_logout = sym<PFN_PGN_Logout>(lib, "PGN_Logout");
        m_play = sym<PFN_PGN_RealPlay>(lib, "PGN_RealPlay");
        m_setCb = sym<PFN_PGN_SetRealDataCallBack>(lib, "PGN_SetRealDataCallBack");
        m_stop = sym<PFN_PGN_StopRealPlay>(lib, "PGN_StopRealPlay");
        return m_login && m_logout && m_play && m_setCb && m_stop;
    }
    int32_t login(uint16_t port) override
    {
        m_dev = PGN_DEVICEINFO_V30{};
        return m_login("127.0.0.1", port, "admin", "pw", &m_dev);
    }
    bool start(int32_t login, int channel, int32_t* handle) override
    {
        PGN_CLIENTINFO client{};
        client.lChannel = m_dev.startDChan + channel;
        client.lLinkMode = PGN_LINK_SUB_STREAM;
        *handle = m_play(login, &client);
        return *handle >= 0 && m_setCb(*handle, &onData, nullptr);
    }
    void stop(int32_t handle) override { m_stop(handle); }
    void logout(int32_t login) override { m_logout(login); }

private:
    static void onData(int32_t, uint32_t, const uint8_t*, uint32_t size, void*)
    {
        if (size > 0)
            ++g_frames;
    }
    PFN_PGN_Login_V30 m_login = nullptr;
    PFN_PGN_Logout m_logout = nullptr;
    PFN_PGN_RealPlay m_play = nullptr;
    PFN_PGN_SetRealDataCallBack m_setCb = nullptr;
    PFN_PGN_StopRealPlay m_stop = nullptr;
    PGN_DEVICEINFO_V30 m_dev{};
};

class CorvidBare : public Bare
{
public:
    bool resolve(void* lib) override
    {
        auto ordinal = sym<PFN_Corvid_Ordinal>(lib, "Corvid_Ordinal");
        if (!ordinal)
            return false;
        m_login = reinterpret_cast<corvid::FnLogin>(ordinal(corvid::ORD_LOGIN));
        m_logout = reinterpret_cast<corvid::FnLogout>(ordinal(corvid::ORD_LOGOUT));
        m_open = reinterpret_cast<corvid::FnOpenLive>(ordinal(corvid::ORD_OPEN_LIVE));
        m_setCb = reinterpret_cast<corvid::FnSetDataCallback>(ordinal(corvid::ORD_SET_DATA_CALLBACK));
        m_stop = reinterpret_cast<corvid::FnStopLive>(ordinal(corvid::ORD_STOP_LIVE));
        return m_login && m_logout && m_open && m_setCb && m_stop;
    }
    int32_t login(uint16_t port) override
    {
        corvid::DeviceInfo info{};
        int32_t code = 0;
        const int32_t h = m_login("127.0.0.1", port, "admin", "pw", &info, 0, &code, 0, 0);
        return h ? h : -1;
    }
    bool start(int32_t login, int channel, int32_t* handle) override
    {
        corvid::LiveRequest req{};
        req.channel = channel;
        req.subStream = 1;
        *handle = m_open(login, &req, 0);
        return *handle && m_setCb(*handle, &onData, nullptr);
    }
    void stop(int32_t handle) override { m_stop(handle); }
    void logout(int32_t login) override { m_logout(login); }

private:
    static void onData(int32_t, const corvid::FrameInfo* frame, void*)
    {
        if (frame && frame->length > 0)
            ++g_frames;
    }
    corvid::FnLogin m_login = nullptr;
    corvid::FnLogout m_logout = nullptr;
    corvid::FnOpenLive m_open = nullptr;
    corvid::FnSetDataCallback m_setCb = nullptr;
    corvid::FnStopLive m_stop = nullptr;
};

class WrenBare : public Bare
{
public:
    bool resolve(void* lib) override
    {
        auto ordinal = sym<PFN_Wrenlib_Ordinal>(lib, "Wrenlib_Ordinal");
        if (!ordinal)
            return false;
        m_login = reinterpret_cast<PFN_WREN_Login>(ordinal(WREN_ORD_LOGIN));
        m_logout = reinterpret_cast<PFN_WREN_Logout>(ordinal(WREN_ORD_LOGOUT));
        m_play = reinterpret_cast<PFN_WREN_RealPlay>(ordinal(WREN_ORD_REAL_PLAY));
        m_setCb = reinterpret_cast<PFN_WREN_SetRealDataCallback>(ordinal(WREN_ORD_REAL_DATA_CALLBACK));
        m_stop = reinterpret_cast<PFN_WREN_StopRealPlay>(ordinal(WREN_ORD_STOP_REAL_PLAY));
        return m_login && m_logout && m_play && m_setCb && m_stop;
    }
    int32_t login(uint16_t port) override
    {
        WREN_DEVICEINFO info{};
        int32_t error = 0;
        const int32_t h = m_login("127.0.0.1", port, "admin", "pw", &info, &error, 0, 0);
        return h ? h : -1;
    }
    bool start(int32_t login, int channel, int32_t* handle) override
    {
        *handle = m_play(login, channel, nullptr, WREN_STREAM_SUB, 0);
        return *handle && m_setCb(*handle, &onData, nullptr);
    }
    void stop(int32_t handle) override { m_stop(handle); }
    void logout(int32_t login) override { m_logout(login); }

private:
    static void onData(int32_t, int32_t, const uint8_t*, uint32_t size, void*)
    {
        if (size > 0)
            ++g_frames;
    }
    PFN_WREN_Login m_login = nullptr;
    PFN_WREN_Logout m_logout = nullptr;
    PFN_WREN_RealPlay m_play = nullptr;
    PFN_WREN_SetRealDataCallback m_setCb = nullptr;
    PFN_WREN_StopRealPlay m_stop = nullptr;
};

struct Family {
    const char* name;
    const char* adapter;      // below bin/SDK
    const char* bare;         // below bin/SDK
    int maker;
    const char* device;       // the scenario's device, %1 the channel count
    std::unique_ptr<Bare> (*make)();
};

const Family kFamilies[] = {
    {"osprey", "Osprey/libOsprey.so", "Osprey/libPeregrineNet.so", 1,
     R"({"id":"rec","kind":"peregrine","user":"admin","password":"pw","deviceType":"nvr","channels":0,
         "ipChannels":%1,"peregrine":{"startIpChannel":33})",
     [] { return std::unique_ptr<Bare>(new PeregrineBare); }},
    {"ravn", "RavnSDK/libRavnSDK.so", "RavnSDK/libCorvid.so", 0,
     R"({"id":"rec","kind":"ravn","user":"admin","password":"pw","deviceType":"dvr","channels":%1)",
     [] { return std::unique_ptr<Bare>(new CorvidBare); }},
    {"merlin", "Merlin/libMerlin.so", "Merlin/libWrenlib.so", 4,
     R"({"id":"rec","kind":"wren","user":"admin","password":"pw","deviceType":"dvr","channels":%1)",
     [] { return std::unique_ptr<Bare>(new WrenBare); }},
};

// One family: median of the runs; -1 on a failure (told on stderr); -2 when
// the build lacks its libraries.
double runFamily(const Family& f, int streams, int seconds, int runs)
{
    const QByteArray sdk = VANTOR_DIST_DIR "/bin/SDK/";
    void* adapter = dlopen((sdk + f.adapter).constData(), RTLD_NOW | RTLD_LOCAL);
    void* net = adapter ? dlopen((sdk + f.bare).constData(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!adapter || !net) {
        std::printf("%s: not in this build (%s)\n", f.name, dlerror());
        return -2;
    }
    auto init = sym<PFN_Ravn_InitSDK>(adapter, "Ravn_InitSDK");
    auto loginA = sym<PFN_Ravn_LoginDevice>(adapter, "Ravn_LoginDevice");
    auto logoutA = sym<PFN_Ravn_Logout>(adapter, "Ravn_Logout");
    auto startA = sym<PFN_Ravn_StartRealPlay>(adapter, "Ravn_StartRealPlay");
    auto stopA = sym<PFN_Ravn_StopRealPlay>(adapter, "Ravn_StopRealPlay");
    std::unique_ptr<Bare> bare = f.make();
    if (!init || !loginA || !logoutA || !startA || !stopA || !bare->resolve(net)) {
        std::fprintf(stderr, "%s: an export is missing\n", f.name);
        return -1;
    }
    if (!init(f.maker)) {
        std::fprintf(stderr, "%s: Ravn_InitSDK failed\n", f.name);
        return -1;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.json");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write((QString(R"({"devices":[)") + QString(f.device).arg(streams)
                + R"(,"streams":{"main":{"width":704,"height":576,"fps":25},"sub":{"width":352,"height":288,"fps":25}}}]})")
                   .toUtf8());
    file.close();

    std::vector<double> adapterRates, bareRates;
    for (int run = 0; run < runs; ++run) {
        QProcess sim;
        sim.start(QStringLiteral(VANTOR_DIST_DIR "/bin/devsim"), {"--scenario", path});
        if (!sim.waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start devsim\n");
            return -1;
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
            return -1;
        }
        auto throughAdapter = [&]() -> double {
            DeviceInfoRecord info;
            std::memset(&info, 0, sizeof info);
            const int32_t login = loginA("127.0.0.1", port, "admin", "pw", &info, 0);
            if (!login) {
                std::fprintf(stderr, "%s: adapter login failed\n", f.name);
                return -1;
            }
            std::vector<int32_t> handles;
            for (int c = 0; c < streams; ++c) {
                int32_t error = 0;
                // A user pointer as the main program gives one (RavnSDK drops data without).
                const int32_t h = startA(login, c, STREAM_SUB, 0, &onAdapterData, &g_frames, &error);
                if (!h) {
                    std::fprintf(stderr, "%s: adapter live start failed on channel %d: %d\n", f.name, c, error);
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
        auto throughBare = [&]() -> double {
            const int32_t login = bare->login(port);
            if (login < 0) {
                std::fprintf(stderr, "%s: bare login failed\n", f.name);
                return -1;
            }
            std::vector<int32_t> handles;
            for (int c = 0; c < streams; ++c) {
                int32_t h = 0;
                if (!bare->start(login, c, &h)) {
                    std::fprintf(stderr, "%s: bare live start failed on channel %d\n", f.name, c);
                    return -1;
                }
                handles.push_back(h);
            }
            const double rate = measure(seconds);
            for (int32_t h : handles)
                bare->stop(h);
            bare->logout(login);
            return rate;
        };
        // Adapter, bare, bare, adapter: a drift of the machine's load during
        // the run weighs on both sides alike.
        const double a1 = throughAdapter();
        const double b1 = throughBare();
        const double b2 = throughBare();
        const double a2 = throughAdapter();
        sim.terminate();
        sim.waitForFinished(15000);
        if (a1 < 0 || a2 < 0 || b1 < 0 || b2 < 0)
            return -1;
        const double a = (a1 + a2) / 2, b = (b1 + b2) / 2;
        std::printf("%s run %d: adapter %.0f frames/CPU-s, bare %.0f frames/CPU-s\n", f.name, run + 1, a, b);
        std::fflush(stdout);
        adapterRates.push_back(a);
        bareRates.push_back(b);
    }
    const double a = median(adapterRates), b = median(bareRates);
    const double ratio = b > 0 ? a / b : 0;
    std::printf("%s: adapter %.0f frames/CPU-s, bare %.0f frames/CPU-s, ratio %.3f\n", f.name, a, b, ratio);
    std::fflush(stdout);
    return ratio;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 5, runs = 3, streams = 16;
    QByteArray family;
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
    QByteArray known;
    bool found = family.isEmpty();
    for (const Family& f : kFamilies) {
        known += QByteArray(known.isEmpty() ? "" : ", ") + f.name;
        found = found || family == f.name;
    }
    if (!found) {
        std::fprintf(stderr, "unknown family %s (known: %s)\n", family.constData(), known.constData());
        return 2;
    }
    // The adapters' debug lines (one a second per stream) stay off the terminal.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    double lowest = -1;
    for (const Family& f : kFamilies) {
        if (!family.isEmpty() && family != f.name)
            continue;
        const double ratio = runFamily(f, streams, seconds, runs);
        if (ratio == -1)
            return 1;
        if (ratio >= 0 && (lowest < 0 || ratio < lowest))
            lowest = ratio;
    }
    if (lowest < 0) {
        std::fprintf(stderr, "no family could run\n");
        return 1;
    }
    std::printf("ratio: %.2f (target >= 0.90)\n", lowest);
    return 0;
}
