// Live streams through an adapter against the same streams through its bare
// device library: frames delivered per CPU second of this process (the
// simulator runs apart), median of several runs, and their ratio.
//   bench_adapter_live [--family osprey|kestrel|harrier|ravn|merlin] [--streams N] [--seconds S] [--runs R]
// Each run starts its own devsim and takes N sub streams through the
// adapter's exports and through bare calls of the device library beside it,
// S seconds at a time in the order adapter, bare, bare, adapter:
//  - osprey: one recorder of N channels, bare PGN_* calls of PeregrineNet;
//  - kestrel: one recorder of N channels, bare heronnet calls by ordinal;
//  - harrier: N cameras, bare SDK_VideoController_* frame records of Skylark
//    (a frame is one header and one payload callback through the adapter);
//  - ravn: one recorder of N channels, bare Corvid calls by ordinal;
//  - merlin: one recorder of N channels, bare Wrenlib calls by ordinal.
// Without --family every family whose libraries the build has runs, one line
// each; the last line is the lowest ratio.

#include "adapters/common/AdapterInterface.h"
#include "standins/Corvid/CorvidApi.h"
#include "standins/PeregrineNet/PeregrineNetApi.h"
#include "standins/Skylark/SkylarkApi.h"
#include "standins/Wrenlib/WrenlibApi.h"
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
#include <memory>
#include <thread>
#include <vector>

namespace {

// Every data callback below adds to this one counter, whichever stream or side it serves. It is
// atomic because deliveries can come from several library threads at once. It is not reset between
// measurements: measure() takes the difference of two readings. Its address also serves as the
// non-null user pointer of the adapter streams.
std::atomic<uint64_t> g_frames{0};

// CPU time of every thread of the process, to the nanosecond (the kernel's
// scheduler accounting, not its tick sampling).
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Takes its own copy, so sorting leaves the caller's run order alone. Three values give index 1,
// the middle one; four give index 2, the upper of the two middle ones; an empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Used for the recorder families, where one non-empty callback stands for one frame. Empty
// deliveries are left out.
void onAdapterData(int32_t, int32_t, const char*, int32_t length, void*)
{
    if (length > 0)
        ++g_frames;
}

// Through Harrier a frame comes as its header, then its payload: the headers count.
void onFramedData(int32_t, int32_t, const char* data, int32_t length, void*)
{
    // The length is tested first, so the four bytes are there to read. The cast matters where char
    // is signed: 0xFD would read as -3 and never equal 253. A payload callback that does not begin
    // with this mark adds nothing, so 25 frames arriving as 50 callbacks count 25.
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
    // Records of another media kind are passed over, to match the adapter side, where only the
    // video frame headers count.
    if (frame && frame->mediaKind == SKY_MEDIA_VIDEO)
        ++g_frames;
}

void onCorvidData(int32_t, const corvid::FrameInfo* frame, void*)
{
    if (frame && frame->length > 0)
        ++g_frames;
}

void onWrenData(int32_t, int32_t, const uint8_t*, uint32_t size, void*)
{
    if (size > 0)
        ++g_frames;
}

// Frames per CPU second over the measuring window.
double measure(int seconds)
{
    // The cost of logging in and starting the streams falls before this wait and the first
    // readings, so it stays out of the rate.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // settle
    const uint64_t f0 = g_frames;
    const double c0 = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // The sleeping thread uses next to no CPU, so this is the cost of receiving and handing on the
    // frames, usually far below the wall time. With 16 streams at 25 frames a second over 5
    // seconds, 2000 frames for 0.5 CPU seconds give 4000.
    const double cpu = processCpuSeconds() - c0;
    const uint64_t frames = g_frames - f0;
    // A window in which no CPU time was seen gives 0 instead of a division by zero; a negative
    // result is kept for failures.
    return cpu > 0 ? double(frames) / cpu : 0;
}

// F cannot be deduced from the arguments, so each caller names the function type, and nothing
// checks that it fits the export. A missing name gives null, which callers must test before the
// first call.
template <class F> F sym(void* lib, const char* name)
{
    return reinterpret_cast<F>(dlsym(lib, name));
}

// The five exports that each adapter offers under the same names. They are looked up through the
// library's own handle, so one family's functions are not mistaken for another's.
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
        // True only when all five were found; throughAdapter() calls them without testing again.
        return init && login && logout && start && stop;
    }
};

using Ports = QMap<QByteArray, quint16>;
// N streams for S seconds: frames per CPU second, or -1 (told on stderr).
using Run = std::function<double(const Ports& ports, int streams, int seconds)>;

// One family: its scenario, and a run of N streams each way.
struct Family {
    QByteArray name;
    QString adapterPath, netPath;  // below bin/SDK
    // Handed unchanged to Ravn_InitSDK, once per family and before the first login.
    int maker = 0;
    bool perCamera = false;        // one device per stream, channel 0 of each
    std::function<QByteArray(int streams)> scenario;
    // Devices to reach (id -> address); the run gets their ports.
    std::function<QList<QByteArray>(int streams)> devices;
    // The index is the position in the list that devices() returns, so both must count the devices
    // in the same order.
    std::function<QByteArray(int index)> addressOf;
    // Resolves the bare calls in the loaded device library; an empty Run
    // when one is missing.
    std::function<Run(void* net)> bare;
};

// Shared by all the scenarios, so every family delivers the same picture sizes and frame rate. It
// is a bare JSON member without outer braces, meant to be pasted into a device entry.
const char* kSubStreams =
    R"("streams":{"main":{"width":704,"height":576,"fps":25},"sub":{"width":352,"height":288,"fps":25}})";

QList<QByteArray> oneRecorder(int)
{
    return {"rec"};
}

QByteArray loopback(int)
{
    return "127.0.0.1";
}

// One recorder of N channels: `device` is its entry, %1 the channel count.
std::function<QByteArray(int)> recorderScenario(const char* device)
{
    // The entry must leave its own brace open, because the text added here closes the device, the
    // list and the document. An entry ending in "channels":%1 with n = 4 becomes "channels":4,
    // then the streams member, then }]}. Only the pointer is captured, so the entry has to be a
    // string that lives on, as the literals in families() do.
    return [device](int n) {
        return (QString(R"({"devices":[)") + QString(device).arg(n) + "," + kSubStreams + "}]}").toUtf8();
    };
}

// The bare calls on one recorder: its login (a handle, or -1), a stream of a
// channel (a handle, or -1), and their ends.
struct RecorderCalls {
    // The families fill these members by position, so their order is part of the contract. Failure
    // must be reported as a negative number: the libraries differ in what they return, and each
    // lambda turns its library's failure into -1.
    std::function<int32_t(quint16 port)> login;
    std::function<int32_t(int32_t login, int channel)> start;
    std::function<void(int32_t stream)> stop;
    std::function<void(int32_t login)> logout;
};

// Turns four library calls into a complete Run: log in, start channels 0 to n-1, measure, then
// undo it all. The calls are captured by value because the Run is kept and used again after this
// function has returned.
Run onRecorder(RecorderCalls calls)
{
    return [calls](const Ports& ports, int n, int secs) -> double {
        const int32_t login = calls.login(ports.value("rec"));
        if (login < 0) {
            std::fprintf(stderr, "bare login failed\n");
            return -1;
        }
        std::vector<int32_t> lives;
        // Stops the streams before ending the login they were opened on. The failure path uses it
        // too, so a start that fails on channel 3 still stops channels 0, 1 and 2.
        auto finish = [&] {
            for (int32_t h : lives)
                calls.stop(h);
            calls.logout(login);
        };
        for (int c = 0; c < n; ++c) {
            const int32_t h = calls.start(login, c);
            if (h < 0) {
                std::fprintf(stderr, "bare live start failed on channel %d\n", c);
                finish();
                return -1;
            }
            // Only handles that started are recorded, which is why a start lambda has to clean up
            // by itself when it fails half way.
            lives.push_back(h);
        }
        const double rate = measure(secs);
        finish();
        return rate;
    };
}

Run peregrineBare(void* net)
{
    auto loginB = sym<PFN_PGN_Login_V30>(net, "PGN_Login_V30");
    auto logoutB = sym<PFN_PGN_Logout>(net, "PGN_Logout");
    auto playB = sym<PFN_PGN_RealPlay>(net, "PGN_RealPlay");
    auto setCbB = sym<PFN_PGN_SetRealDataCallBack>(net, "PGN_SetRealDataCallBack");
    auto stopB = sym<PFN_PGN_StopRealPlay>(net, "PGN_StopRealPlay");
    // One missing export gives an empty Run, which runFamily() reports before any device is
    // contacted.
    if (!loginB || !logoutB || !playB || !setCbB || !stopB)
        return {};
    // The IP channels start at the number the login tells.
    auto firstChannel = std::make_shared<int32_t>(0);
    // The login and start lambdas each hold a copy of the shared pointer, so the number written
    // here is the one the start lambda reads. A plain captured integer would be two separate
    // copies. Login must therefore run first, as onRecorder() does.
    return onRecorder({[=](quint16 port) {
                           PGN_DEVICEINFO_V30 dev{};
                           const int32_t login = loginB("127.0.0.1", port, "admin", "pw", &dev);
                           *firstChannel = dev.startDChan;
                           return login < 0 ? -1 : login;
                       },
                       [=](int32_t login, int c) {
                           PGN_CLIENTINFO client{};
                           // The channel index counts from 0 while the device numbers its channels
                           // from the login's value: with 33 told by the login, index 2 asks for
                           // channel 35.
                           client.lChannel = *firstChannel + c;
                           client.lLinkMode = PGN_LINK_SUB_STREAM;
                           const int32_t h = playB(login, &client);
                           // Here 0 is a valid handle and only negative values mean failure. A
                           // stream that refuses its callback would deliver nothing to count, so
                           // it is stopped at once; the caller never learns its handle and could
                           // not stop it later.
                           if (h >= 0 && !setCbB(h, &onPeregrineData, nullptr)) {
                               stopB(h);
                               return -1;
                           }
                           return h < 0 ? -1 : h;
                       },
                       [=](int32_t h) { stopB(h); }, [=](int32_t login) { logoutB(login); }});
}

Run heronBare(void* net)
{
    auto ordinal = sym<PFN_heronnet_Ordinal>(net, "heronnet_Ordinal");
    // This library hands out its functions by number through one named export. If that export is
    // missing, every pointer becomes null, and the single test below covers both cases.
    auto loginB = ordinal ? reinterpret_cast<HRN_FnLogin>(ordinal(HRN_ORD_LOGIN)) : nullptr;
    auto logoutB = ordinal ? reinterpret_cast<HRN_FnLogout>(ordinal(HRN_ORD_LOGOUT)) : nullptr;
    auto startB = ordinal ? reinterpret_cast<HRN_FnStartLive>(ordinal(HRN_ORD_START_LIVE)) : nullptr;
    auto setCbB = ordinal ? reinterpret_cast<HRN_FnSetLiveData>(ordinal(HRN_ORD_SET_LIVE_DATA)) : nullptr;
    auto stopB = ordinal ? reinterpret_cast<HRN_FnStopLive>(ordinal(HRN_ORD_STOP_LIVE)) : nullptr;
    if (!loginB || !logoutB || !startB || !setCbB || !stopB)
        return {};
    return onRecorder({[=](quint16 port) {
                           HRN_DEVICEINFO dev{};
                           int32_t error = 0;
                           const int32_t login = loginB("127.0.0.1", port, "admin", "pw", &dev, &error);
                           // Handles of this library start above 0. Without the mapping,
                           // onRecorder() would take a 0 for a good login, since it looks only for
                           // negative values.
                           return login <= 0 ? -1 : login;
                       },
                       [=](int32_t login, int c) {
                           const int32_t h = startB(login, c, nullptr, HRN_KIND_SUB);
                           // Setting the callback reports failure as 0 or less, so the result is
                           // compared and not just tested for non-zero.
                           if (h > 0 && setCbB(h, &onHeronData, nullptr) <= 0) {
                               stopB(h);
                               return -1;
                           }
                           return h <= 0 ? -1 : h;
                       },
                       [=](int32_t h) {
                           // The callback is taken off before the stream is stopped.
                           setCbB(h, nullptr, nullptr);
                           stopB(h);
                       },
                       [=](int32_t login) { logoutB(login); }});
}

// Gives cam0, cam1 and so on. These ids must match the ones written into the harrier scenario,
// because the ports are looked up by them.
QList<QByteArray> cameras(int n)
{
    QList<QByteArray> ids;
    for (int i = 0; i < n; ++i)
        ids << "cam" + QByteArray::number(i);
    return ids;
}

QByteArray cameraAddress(int i)
{
    return "127.0.0." + QByteArray::number(10 + i);
}

Run skylarkBare(void* net)
{
    auto loginB = sym<PFN_SDK_Login>(net, "SDK_Login");
    auto logoutB = sym<PFN_SDK_Logout>(net, "SDK_Logout");
    auto openB = sym<PFN_SDK_VideoController_Open>(net, "SDK_VideoController_Open");
    auto setCbB = sym<PFN_SDK_VideoController_SetAVDataCallback>(net, "SDK_VideoController_SetAVDataCallback");
    auto startB = sym<PFN_SDK_VideoController_StartVideo>(net, "SDK_VideoController_StartVideo");
    auto stopB = sym<PFN_SDK_VideoController_StopVideo>(net, "SDK_VideoController_StopVideo");
    auto closeB = sym<PFN_SDK_VideoController_Close>(net, "SDK_VideoController_Close");
    if (!loginB || !logoutB || !openB || !setCbB || !startB || !stopB || !closeB)
        return {};
    // This library does not go through onRecorder(): each stream needs its own login and its own
    // controller, so two lists are kept side by side.
    return [=](const Ports& ports, int n, int secs) -> double {
        std::vector<int32_t> logins, controllers;
        const QList<QByteArray> ids = cameras(n);
        for (int i = 0; i < ids.size(); ++i) {
            SKY_LOGIN_INFO info{};
            // The same index i picks the address here and the port below, which keeps the two
            // together for one camera. snprintf bounds the text to the field and ends it with a
            // zero.
            std::snprintf(info.address, sizeof info.address, "%s", cameraAddress(i).constData());
            info.port = ports.value(ids[i]);
            info.mode = 1;
            std::snprintf(info.user, sizeof info.user, "admin");
            std::snprintf(info.password, sizeof info.password, "pw");
            info.transport = 1;
            int32_t login = 0;
            // These calls return 0 for success and hand the handle back through a pointer, the
            // reverse of the libraries whose return value is the handle.
            if (loginB(&login, &info, 5000) != 0) {
                std::fprintf(stderr, "bare login failed\n");
                return -1;
            }
            logins.push_back(login);
            int32_t ctl = 0;
            // The conditions run from left to right and stop at the first failure: the controller
            // is opened, given its callback, and only then started, so no frame can come before
            // there is a function to count it.
            if (openB(login, 1, STREAM_SUB, 1, &ctl) != 0 || setCbB(ctl, &onSkylarkFrame, nullptr) != 0
                || startB(ctl) != 0) {
                std::fprintf(stderr, "bare live start failed on camera %d\n", i);
                return -1;
            }
            controllers.push_back(ctl);
        }
        const double rate = measure(secs);
        // Each controller is stopped and then closed, and the logins end only after the last
        // controller is gone.
        for (int32_t c : controllers) {
            stopB(c);
            closeB(c);
        }
        for (int32_t l : logins)
            logoutB(l);
        return rate;
    };
}

Run corvidBare(void* net)
{
    auto ordinal = sym<PFN_Corvid_Ordinal>(net, "Corvid_Ordinal");
    auto loginB = ordinal ? reinterpret_cast<corvid::FnLogin>(ordinal(corvid::ORD_LOGIN)) : nullptr;
    auto logoutB = ordinal ? reinterpret_cast<corvid::FnLogout>(ordinal(corvid::ORD_LOGOUT)) : nullptr;
    auto openB = ordinal ? reinterpret_cast<corvid::FnOpenLive>(ordinal(corvid::ORD_OPEN_LIVE)) : nullptr;
    auto setCbB =
        ordinal ? reinterpret_cast<corvid::FnSetDataCallback>(ordinal(corvid::ORD_SET_DATA_CALLBACK)) : nullptr;
    auto stopB = ordinal ? reinterpret_cast<corvid::FnStopLive>(ordinal(corvid::ORD_STOP_LIVE)) : nullptr;
    if (!loginB || !logoutB || !openB || !setCbB || !stopB)
        return {};
    return onRecorder({[=](quint16 port) {
                           corvid::DeviceInfo info{};
                           int32_t code = 0;
                           const int32_t login = loginB("127.0.0.1", port, "admin", "pw", &info, 0, &code, 0, 0);
                           // In this library 0 means failure, so it is turned into the -1 that
                           // onRecorder() looks for.
                           return login ? login : -1;
                       },
                       [=](int32_t login, int c) {
                           corvid::LiveRequest req{};
                           req.channel = c;
                           req.subStream = 1;
                           const int32_t h = openB(login, &req, 0);
                           // The callback setter returns non-zero on success. When it fails, the
                           // open stream is stopped here because its handle is not passed on.
                           if (h && !setCbB(h, &onCorvidData, nullptr)) {
                               stopB(h);
                               return -1;
                           }
                           return h ? h : -1;
                       },
                       [=](int32_t h) { stopB(h); }, [=](int32_t login) { logoutB(login); }});
}

Run wrenBare(void* net)
{
    auto ordinal = sym<PFN_Wrenlib_Ordinal>(net, "Wrenlib_Ordinal");
    auto loginB = ordinal ? reinterpret_cast<PFN_WREN_Login>(ordinal(WREN_ORD_LOGIN)) : nullptr;
    auto logoutB = ordinal ? reinterpret_cast<PFN_WREN_Logout>(ordinal(WREN_ORD_LOGOUT)) : nullptr;
    auto playB = ordinal ? reinterpret_cast<PFN_WREN_RealPlay>(ordinal(WREN_ORD_REAL_PLAY)) : nullptr;
    auto setCbB =
        ordinal ? reinterpret_cast<PFN_WREN_SetRealDataCallback>(ordinal(WREN_ORD_REAL_DATA_CALLBACK)) : nullptr;
    auto stopB = ordinal ? reinterpret_cast<PFN_WREN_StopRealPlay>(ordinal(WREN_ORD_STOP_REAL_PLAY)) : nullptr;
    if (!loginB || !logoutB || !playB || !setCbB || !stopB)
        return {};
    return onRecorder({[=](quint16 port) {
                           WREN_DEVICEINFO info{};
                           int32_t error = 0;
                           const int32_t login = loginB("127.0.0.1", port, "admin", "pw", &info, &error, 0, 0);
                           // As with Corvid, a login of 0 is the failure and becomes -1; the error
                           // code is received but not reported.
                           return login ? login : -1;
                       },
                       [=](int32_t login, int c) {
                           const int32_t h = playB(login, c, nullptr, WREN_STREAM_SUB, 0);
                           // The stream is already playing when the callback is set, so a refusal
                           // has to stop it before -1 is returned.
                           if (h && !setCbB(h, &onWrenData, nullptr)) {
                               stopB(h);
                               return -1;
                           }
                           return h ? h : -1;
                       },
                       [=](int32_t h) { stopB(h); }, [=](int32_t login) { logoutB(login); }});
}

std::vector<Family> families()
{
    // The list gets its full size at once. The references taken below point into it and would
    // dangle if it grew by push_back. A sixth family needs the number raised first.
    std::vector<Family> all(5);
    Family& osprey = all[0];
    osprey.name = "osprey";
    osprey.adapterPath = "Osprey/libOsprey.so";
    osprey.netPath = "Osprey/libPeregrineNet.so";
    osprey.maker = 1;
    osprey.scenario = recorderScenario(R"({"id":"rec","kind":"peregrine","user":"admin","password":"pw",
        "deviceType":"nvr","channels":0,"ipChannels":%1,"peregrine":{"startIpChannel":33})");
    osprey.devices = oneRecorder;
    osprey.addressOf = loopback;
    osprey.bare = peregrineBare;

    Family& kestrel = all[1];
    kestrel.name = "kestrel";
    kestrel.adapterPath = "Kestrel/libKestrel.so";
    kestrel.netPath = "Kestrel/libheronnet.so";
    kestrel.maker = 3;
    kestrel.scenario = recorderScenario(R"({"id":"rec","kind":"heron","user":"admin","password":"pw",
        "deviceType":"nvr","channels":0,"ipChannels":%1,"heron":{"type":31})");
    kestrel.devices = oneRecorder;
    kestrel.addressOf = loopback;
    kestrel.bare = heronBare;

    Family& harrier = all[2];
    harrier.name = "harrier";
    harrier.adapterPath = "Harrier/libHarrier.so";
    harrier.netPath = "Harrier/libSkylark.so";
    harrier.maker = 5;
    harrier.perCamera = true;
    // One camera per stream, each on an address of its own.
    harrier.scenario = [](int n) {
        // Entry i gets a comma in front unless it is the first, so the list is valid JSON for any
        // count. For i = 1 the entry begins with ,{"id":"cam1" and has the address 127.0.0.11. The
        // id and address must follow cameras() and cameraAddress().
        QString devs;
        for (int i = 0; i < n; ++i)
            devs += QString(R"(%1{"id":"cam%2","kind":"skylark","address":"127.0.0.%3","user":"admin",
                "password":"pw","deviceType":"ipc","channels":1,%4})")
                        .arg(i ? "," : "").arg(i).arg(10 + i).arg(kSubStreams);
        return QString(R"({"devices":[%1]})").arg(devs).toUtf8();
    };
    // The ids and addresses come from the same helpers that skylarkBare() uses, so both sides
    // reach the same cameras.
    harrier.devices = cameras;
    harrier.addressOf = cameraAddress;
    harrier.bare = skylarkBare;

    Family& ravn = all[3];
    ravn.name = "ravn";
    ravn.adapterPath = "RavnSDK/libRavnSDK.so";
    ravn.netPath = "RavnSDK/libCorvid.so";
    ravn.maker = 0;
    ravn.scenario = recorderScenario(
        R"({"id":"rec","kind":"ravn","user":"admin","password":"pw","deviceType":"dvr","channels":%1)");
    ravn.devices = oneRecorder;
    ravn.addressOf = loopback;
    ravn.bare = corvidBare;

    Family& merlin = all[4];
    merlin.name = "merlin";
    merlin.adapterPath = "Merlin/libMerlin.so";
    merlin.netPath = "Merlin/libWrenlib.so";
    merlin.maker = 4;
    merlin.scenario = recorderScenario(
        R"({"id":"rec","kind":"wren","user":"admin","password":"pw","deviceType":"dvr","channels":%1)");
    merlin.devices = oneRecorder;
    merlin.addressOf = loopback;
    merlin.bare = wrenBare;
    return all;
}

// Through the adapter: the same calls for every family.
double throughAdapter(const Family& f, const Adapter& A, const Ports& ports, int n, int secs)
{
    // Logs in to every device first, then starts the streams, so logins has one entry for a
    // recorder and n for cameras. Any failure undoes what was built so far and returns -1, which
    // leaves the simulator free for the next measurement.
    std::vector<int32_t> logins, handles;
    const QList<QByteArray> ids = f.devices(n);
    // Works on whatever the two lists hold at that moment, since it captures them by reference.
    // Streams go before the logins that carry them.
    auto finish = [&] {
        for (int32_t h : handles)
            A.stop(h, 0, 0);
        for (int32_t l : logins)
            A.logout(l);
    };
    for (int i = 0; i < ids.size(); ++i) {
        DeviceInfoRecord info;
        std::memset(&info, 0, sizeof info);
        const int32_t login = A.login(f.addressOf(i).constData(), ports.value(ids[i]), "admin", "pw", &info, 0);
        // The adapters report failure as 0 for logins and for streams, unlike the negative values
        // used by the Run helpers.
        if (!login) {
            std::fprintf(stderr, "%s: adapter login failed\n", f.name.constData());
            finish();
            return -1;
        }
        logins.push_back(login);
    }
    for (int c = 0; c < n; ++c) {
        int32_t error = 0;
        // Cameras pair stream c with login c and ask for channel 0; a recorder shares its single
        // login and asks for channel c. The same flag picks the callback, because the camera
        // family delivers a frame in two parts and would otherwise be counted twice.
        const int32_t login = f.perCamera ? logins[size_t(c)] : logins[0];
        // A user pointer as the main program gives one (RavnSDK drops data without).
        const int32_t h = A.start(login, f.perCamera ? 0 : c, STREAM_SUB, 0,
                                  f.perCamera ? &onFramedData : &onAdapterData, &g_frames, &error);
        if (!h) {
            std::fprintf(stderr, "%s: adapter live start failed on stream %d: %d\n", f.name.constData(), c, error);
            finish();
            return -1;
        }
        handles.push_back(h);
    }
    const double rate = measure(secs);
    finish();
    return rate;
}

// One family: median of the runs, its ratio; -1 on a failure (told on
// stderr); -2 when the build lacks its libraries.
double runFamily(const Family& f, int streams, int seconds, int runs)
{
    const QByteArray sdk = VANTOR_DIST_DIR "/bin/SDK/";
    // RTLD_NOW resolves the needed symbols at load time, so an incomplete library shows up here
    // and not in the middle of a measurement. RTLD_LOCAL keeps the identical export names of the
    // adapters out of the global scope. The device library is tried only when the adapter loaded.
    void* adapter = dlopen((sdk + f.adapterPath.toUtf8()).constData(), RTLD_NOW | RTLD_LOCAL);
    void* net = adapter ? dlopen((sdk + f.netPath.toUtf8()).constData(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!adapter || !net) {
        std::printf("%s: not in this build (%s)\n", f.name.constData(), dlerror());
        std::fflush(stdout);
        return -2;
    }
    Adapter A;
    // The lookup happens once; the Run it returns is used for every run of this family. Neither
    // library is closed afterwards, so the function pointers stay valid.
    const Run bare = f.bare(net);
    if (!A.load(adapter) || !bare) {
        std::fprintf(stderr, "%s: an export is missing\n", f.name.constData());
        return -1;
    }
    if (!A.init(f.maker)) {
        std::fprintf(stderr, "%s: Ravn_InitSDK failed\n", f.name.constData());
        return -1;
    }

    // The folder is removed when this function returns, so it has to stay in scope while any
    // simulator may still read the scenario.
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.json");
    QFile file(path);
    // QFile buffers its writes, so the flush is what brings a full disk to light here, before a
    // simulator is started on half a file.
    if (!file.open(QIODevice::WriteOnly) || file.write(f.scenario(streams)) < 0 || !file.flush()) {
        std::fprintf(stderr, "cannot write the scenario %s\n", qPrintable(path));
        return -1;
    }
    file.close();

    std::vector<double> adapterRates, bareRates;
    for (int run = 0; run < runs; ++run) {
        // A fresh simulator for each run keeps sessions and load from one run out of the next.
        QProcess sim;
        sim.start(QStringLiteral(VANTOR_DIST_DIR "/bin/devsim"), {"--scenario", path});
        if (!sim.waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start devsim\n");
            return -1;
        }
        Ports ports;
        QByteArray out;
        QElapsedTimer wait;
        wait.start();
        // Output is collected and searched as a whole, so a ready mark split over two reads is
        // still found. The wait is polled in steps of up to 200 ms and gives up after about 60
        // seconds.
        while (!out.contains("devsim: ready") && wait.elapsed() < 60000) {
            sim.waitForReadyRead(200);
            out += sim.readAllStandardOutput();
        }
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() == 5 && parts[1] == "device")
                ports[parts[2]] = parts[4].mid(parts[4].lastIndexOf(':') + 1).toUShort();
        }
        // Compares the number of ids found with the number expected. This catches a simulator that
        // timed out or ended early as well as one that announced only part of its devices.
        if (ports.size() != f.devices(streams).size()) {
            std::fprintf(stderr, "devsim did not start\n");
            sim.kill();
            sim.waitForFinished(15000);
            return -1;
        }
        // Adapter, bare, bare, adapter: a drift of the machine's load during
        // the run weighs on both sides alike.
        const double a1 = throughAdapter(f, A, ports, streams, seconds);
        // Once one measurement has failed, the rest are skipped and carry the -1 along. There is
        // no early return here, so the simulator below is always ended first.
        const double b1 = a1 < 0 ? -1 : bare(ports, streams, seconds);
        const double b2 = b1 < 0 ? -1 : bare(ports, streams, seconds);
        const double a2 = b2 < 0 ? -1 : throughAdapter(f, A, ports, streams, seconds);
        sim.terminate();
        sim.waitForFinished(15000);
        if (a1 < 0 || a2 < 0 || b1 < 0 || b2 < 0)
            return -1;
        // The two orders cancel a steady drift. If the four rates in turn were 100, 98, 96 and 94,
        // the adapter would get (100 + 94) / 2 = 97 and the bare side (98 + 96) / 2 = 97, a ratio
        // of 1.
        const double a = (a1 + a2) / 2, b = (b1 + b2) / 2;
        std::printf("%s run %d: adapter %.0f frames/CPU-s, bare %.0f frames/CPU-s\n", f.name.constData(), run + 1,
                    a, b);
        std::fflush(stdout);
        adapterRates.push_back(a);
        bareRates.push_back(b);
    }
    // Each side gets its own median, so the two values may come from different runs. Adapter rates
    // 90, 100, 95 give 95, bare rates 100, 105, 110 give 105, and the ratio is 0.905.
    const double a = median(adapterRates), b = median(bareRates);
    const double ratio = b > 0 ? a / b : 0;
    std::printf("%s: adapter %.0f frames/CPU-s, bare %.0f frames/CPU-s, ratio %.3f\n", f.name.constData(), a, b,
                ratio);
    std::fflush(stdout);
    return ratio;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 5, runs = 3, streams = 16;
    QByteArray familyName;  // empty: every family of the build
    // Options are read in pairs of name and value. A last name without a value is ignored, and so
    // is an unknown pair. Text that is not a number reads as 0 and is raised to 1; streams are
    // also held to 64 at most.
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
    const std::vector<Family> all = families();
    QByteArray known;
    bool found = familyName.isEmpty();
    for (const Family& f : all) {
        known += (known.isEmpty() ? "" : ", ") + f.name;
        found = found || familyName == f.name;
    }
    // A misspelt family ends here with 2, apart from the 1 of a failed measurement, and the
    // message lists the names that exist.
    if (!found) {
        std::fprintf(stderr, "unknown family %s (known: %s)\n", familyName.constData(), known.constData());
        return 2;
    }
    // The adapters' debug lines (one a second per stream) stay off the terminal.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });

    // A negative value means that no family has given a ratio yet; a real ratio is 0 or more.
    double lowest = -1;
    for (const Family& f : all) {
        if (!familyName.isEmpty() && familyName != f.name)
            continue;
        const double ratio = runFamily(f, streams, seconds, runs);
        // A failure ends the whole program at once. A family whose libraries are absent returns
        // -2, passes both tests and is merely skipped.
        if (ratio == -1)
            return 1;
        if (ratio >= 0 && (lowest < 0 || ratio < lowest))
            lowest = ratio;
    }
    // Reached when every chosen family was skipped, so asking for a single family that this build
    // lacks also ends with 1.
    if (lowest < 0) {
        std::fprintf(stderr, "no family could run\n");
        return 1;
    }
    // The target is only printed: the exit code is 0 whatever the ratio, so a script has to read
    // this line to judge the result.
    std::printf("ratio: %.2f (target >= 0.90)\n", lowest);
    return 0;
}
