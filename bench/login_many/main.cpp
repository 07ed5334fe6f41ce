// Logs 200 simulated devices in from cold and prints how long it took until
// every one was online and the CPU time the client used.
//
//   reference : the adapter's login and the two configuration-block reads
//               called for each device in turn, nothing else (the floor of
//               any login path); the bare logins are printed beside it;
//   requests  : the login module through the router: every device put on the
//               reconnect list as at start-up, then a login request for each
//               (the way the live view brings a device online);
//   reconnect : the reconnect worker alone, one entry per pass, its clock moved
//               on as soon as a pass ends; the simulated time is what the
//               worker's one-second cadence takes for real.
// Each is run several times; the median is printed with its ratio to the
// reference measured in the same run. A figure counts only when every device
// came online in every run; otherwise the program says so and exits with 1.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/DataManager.h"
#include "tests/devsim/DevsimProcess.h"
#include "logic/LogicMdl.h"
#include "logic/LoginDeviceMdl.h"
#include "logic/LoginRequests.h"
#include "core/XMLDeviceInfo.h"

namespace {

const int kDevices = 200;
const int kRuns = 5;

double CpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double wallMs = 0;
    double cpuMs = 0;
    double simulatedS = 0;
    bool valid = true;      // every device came online
    QByteArray failure;     // why not
};

// Every wait of a run ends by this bound.
const int kWaitLimitMs = 120000;

// A fresh data store with one area and every simulated device.
std::vector<int> FillStore(const QString& folder, const DevsimProcess& sim)
{
    const QString path = folder + QStringLiteral("/data.xml");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"1\" />\n");
    f.close();
    CDataManager* store = CDataManager::Instance();
    store->SetUserFolder(folder);
    store->DataFile()->Load(path.toUtf8());
    ORG_INFO area;
    DEVICE_INFO::SetText(area.OrgName, "Area");
    const int org = store->AddGroup(area);
    std::vector<int> ids;
    for (int i = 0; i < kDevices; ++i) {
        DEVICE_INFO d;
        d.OrgID = org;
        DEVICE_INFO::SetText(d.Adress, "127.0.0.1");
        DEVICE_INFO::SetText(d.UserName, "admin");
        DEVICE_INFO::SetText(d.PassWord, "pw");
        d.Port = sim.devicePort(QStringLiteral("d%1").arg(i));
        d.DevFac = 0;
        ids.push_back(store->AddDevice(d));
    }
    return ids;
}

int OnlineCount(const std::vector<int>& ids)
{
    int n = 0;
    for (int id : ids)
        if (CDataManager::Instance()->GetDeviceState(id) == DEVICE_STATE_ONLINE)
            ++n;
    return n;
}

bool AllOnline(const std::vector<int>& ids) { return OnlineCount(ids) == int(ids.size()); }

Figures Reference(ILoginAdapterPort& adapters, const DevsimProcess& sim, bool withBlocks)
{
    std::vector<int32_t> handles;
    const double cpu0 = CpuSeconds();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kDevices; ++i) {
        DeviceInfoRecord a{};
        handles.push_back(adapters.Login(0, "127.0.0.1", sim.devicePort(QStringLiteral("d%1").arg(i)), "admin", "pw",
                                         &a, 0));
        if (withBlocks && handles.back()) {
            VG_CHANNELNAME_CFG names;
            TalkAudioFormatList formats;
            adapters.GetConfig(0, handles.back(), LOGIN_CFG_CHANNEL_NAMES, -1, &names, sizeof(names), -1);
            adapters.GetConfig(0, handles.back(), LOGIN_CFG_TALK_FORMATS, -1, &formats, sizeof(formats), 1000);
        }
    }
    Figures f;
    f.wallMs = double(t.nsecsElapsed()) / 1e6;
    f.cpuMs = (CpuSeconds() - cpu0) * 1000;
    for (int32_t h : handles) {
        if (!h)
            std::fprintf(stderr, "reference: a login failed\n");
        adapters.Logout(0, h);
    }
    return f;
}

struct UiSink {
    std::mutex mutex;
    int answers = 0;
    int loggedIn = 0;   // answers 0 (logged in) or 1 (already online)
    static int Callback(LogicMsg* msg, void* ctx)
    {
        auto* self = static_cast<UiSink*>(ctx);
        if (msg->command == LMSG_LOGIN_DEVICE && msg->kind == LMSG_KIND_RESPONSE) {
            std::lock_guard<std::mutex> lock(self->mutex);
            ++self->answers;
            if (msg->result == 0 || msg->result == 1)
                ++self->loggedIn;
        }
        return 0;
    }
    int Answers()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return answers;
    }
    int LoggedIn()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return loggedIn;
    }
};

Figures Requests(const std::vector<int>& ids)
{
    UiSink sink;
    Figures f;
    CLogicMdl* logic = new CLogicMdl;
    logic->SetUICallback(&UiSink::Callback, &sink);
    const double cpu0 = CpuSeconds();
    QElapsedTimer t;
    t.start();
    LoginRequests::PutAllDevicesOnReconnectList([logic](LogicMsg& m) {
        logic->PostFromUI(m);
        return 0;
    });
    for (int id : ids)
        logic->PostFromUI(LoginRequests::LoginDevice(id));
    while (sink.Answers() < kDevices && t.elapsed() < kWaitLimitMs)
        QThread::usleep(200);
    f.wallMs = double(t.nsecsElapsed()) / 1e6;
    f.cpuMs = (CpuSeconds() - cpu0) * 1000;
    // Answered is not online: every answer must be a login and every device
    // online when the clock stops.
    const int online = OnlineCount(ids);
    if (sink.Answers() < kDevices || sink.LoggedIn() < kDevices || online < kDevices) {
        f.valid = false;
        f.failure = QByteArray::number(sink.Answers()) + " answers, " + QByteArray::number(sink.LoggedIn())
                    + " logged in, " + QByteArray::number(online) + " of " + QByteArray::number(kDevices)
                    + " online";
    }
    logic->SetUICallback(nullptr, nullptr);
    delete logic;   // logs every device out
    return f;
}

Figures Reconnect(const std::vector<int>& ids, const std::shared_ptr<CManualLoginClock>& clock)
{
    Figures f;
    UiSink sink;
    CLogicMdl* logic = new CLogicMdl;
    logic->SetUICallback(&UiSink::Callback, &sink);
    clock->WaitForIdle(CLoginDeviceMdl::WORKER_COUNT);
    for (int id : ids)
        logic->PostFromUI(LoginRequests::AutoLoginOn(id));
    QElapsedTimer listed;
    listed.start();
    while (int(logic->LoginModule()->ReconnectList().size()) < kDevices && listed.elapsed() < kWaitLimitMs)
        QThread::usleep(100);
    const int entries = int(logic->LoginModule()->ReconnectList().size());
    if (entries < kDevices) {
        f.valid = false;
        f.failure = "only " + QByteArray::number(entries) + " of " + QByteArray::number(kDevices)
                    + " devices reached the reconnect list";
        logic->SetUICallback(nullptr, nullptr);
        delete logic;
        return f;
    }
    const int64_t sim0 = clock->NowMs();
    const double cpu0 = CpuSeconds();
    QElapsedTimer t;
    t.start();
    while (!AllOnline(ids) && t.elapsed() < kWaitLimitMs)
        clock->Run(1000, 1000, CLoginDeviceMdl::WORKER_COUNT);
    f.wallMs = double(t.nsecsElapsed()) / 1e6;
    f.cpuMs = (CpuSeconds() - cpu0) * 1000;
    f.simulatedS = double(clock->NowMs() - sim0) / 1000;
    const int online = OnlineCount(ids);
    if (online < kDevices) {
        f.valid = false;
        f.failure = QByteArray::number(online) + " of " + QByteArray::number(kDevices) + " online";
    }
    logic->SetUICallback(nullptr, nullptr);
    delete logic;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QByteArray scenario = "{\"address\":\"127.0.0.1\",\"keepAliveTimeoutMs\":60000,\"devices\":[";
    for (int i = 0; i < kDevices; ++i) {
        scenario += QByteArray(i ? "," : "") + "{\"id\":\"d" + QByteArray::number(i)
                    + "\",\"kind\":\"ravn\",\"user\":\"admin\",\"password\":\"pw\",\"channels\":4,"
                      "\"alarmInputs\":2}";
    }
    scenario += "]}";
    DevsimProcess sim;
    if (!sim.start(scenario)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    const std::vector<int> ids = FillStore(dir.path(), sim);

    auto clock = std::make_shared<CManualLoginClock>();
    LoginEnvironment env;
    env.adapters = MakeOwnSdkLoginAdapterPort(QStringLiteral(VANTOR_DIST_DIR "/bin"));
    env.clock = clock;
    if (!env.adapters->HasAdapter(0)) {
        std::fprintf(stderr, "RavnSDK is not in the catalogue\n");
        return 1;
    }

    std::vector<double> refWall, refCpu, blkWall, blkCpu, reqWall, reqCpu, recWall, recCpu, recSim;
    QByteArray reqFailure, recFailure;   // the first failed run of each
    for (int run = 0; run < kRuns; ++run) {
        const Figures r = Reference(*env.adapters, sim, false);
        refWall.push_back(r.wallMs);
        refCpu.push_back(r.cpuMs);
        const Figures k = Reference(*env.adapters, sim, true);
        blkWall.push_back(k.wallMs);
        blkCpu.push_back(k.cpuMs);

        LoginEnvironment::SetDefault(LoginEnvironment{env.adapters, nullptr, CSystemLoginClock::Shared()});
        const Figures q = Requests(ids);
        if (!q.valid && reqFailure.isEmpty())
            reqFailure = "run " + QByteArray::number(run + 1) + ": " + q.failure;
        reqWall.push_back(q.wallMs);
        reqCpu.push_back(q.cpuMs);

        LoginEnvironment::SetDefault(env);
        const Figures c = Reconnect(ids, clock);
        if (!c.valid && recFailure.isEmpty())
            recFailure = "run " + QByteArray::number(run + 1) + ": " + c.failure;
        recWall.push_back(c.wallMs);
        recCpu.push_back(c.cpuMs);
        recSim.push_back(c.simulatedS);
    }
    LoginEnvironment::SetDefault(LoginEnvironment());
    const double ref = Median(blkWall);
    std::printf("login_many: %d simulated devices from cold, median of %d runs\n", kDevices, kRuns);
    std::printf("  bare adapter logins            : %8.1f ms wall, %7.1f ms CPU\n", Median(refWall), Median(refCpu));
    std::printf("  reference (logins + blocks 1,2): %8.1f ms wall, %7.1f ms CPU\n", ref, Median(blkCpu));
    if (reqFailure.isEmpty())
        std::printf("  requests  (router + module)    : %8.1f ms wall, %7.1f ms CPU, ratio %.2f\n", Median(reqWall),
                    Median(reqCpu), Median(reqWall) / ref);
    else
        std::printf("  requests  (router + module)    : NOT VALID, not every device came online (%s)\n",
                    reqFailure.constData());
    if (recFailure.isEmpty())
        std::printf("  reconnect (worker, fast clock) : %8.1f ms wall, %7.1f ms CPU, ratio %.2f, %.0f s by the "
                    "cadence\n",
                    Median(recWall), Median(recCpu), Median(recWall) / ref, Median(recSim));
    else
        std::printf("  reconnect (worker, fast clock) : NOT VALID, not every device came online (%s)\n",
                    recFailure.constData());
    CDataManager::DestroyInstance();
    sim.stop();
    if (!reqFailure.isEmpty() || !recFailure.isEmpty()) {
        std::fprintf(stderr, "login_many: figures not valid, see above\n");
        return 1;
    }
    return 0;
}
