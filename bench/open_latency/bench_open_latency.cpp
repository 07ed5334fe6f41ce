// Time from a playback request to the first frame a window receives:
// CPlaybackHandle::PlayByTime through the UI bridge, the router, the playback
// module and its session, against the bare path in the same run (the
// catalogue's adapter's Ravn_PlaybackByTime feeding a decode port directly).
// One devsim recorder, logged in once; each path runs RUNS times, alternating.
//
//   bench_open_latency [runs]
//
// Prints median and p99 of both and their ratio; the last line is what the
// handle and the modules add at the median.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/XMLDeviceInfo.h"
#include "device/PlaybackRegistry.h"
#include "device/SdkManager.h"
#include "logic/LogicMdl.h"
#include "logic/LoginDeviceMdl.h"
#include "logic/LoginRequests.h"
#include "logic/PlaybackHandle.h"
#include "logic/UiMsgBridge.h"
#include "media/DecodeChannel.h"
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"
#include "media/RenderWindow.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/media/TestSurface.h"

namespace {

const char* kScenario = R"({"address": "127.0.0.1", "keepAliveTimeoutMs": 60000,
  "devices": [{"id": "rec", "kind": "ravn", "user": "admin", "password": "pw", "channels": 2,
               "recordDays": 2, "recordFileSeconds": 60}]})";

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return false;
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

void BareData(int32_t, int32_t type, const char* data, int32_t length, void* user)
{
    static_cast<CDecodeChannel*>(user)->InputData(0, data, length, type);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 15;

    DevsimProcess sim;
    if (!sim.start(kScenario)) {
        std::fprintf(stderr, "cannot start devsim\n");
        return 1;
    }
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("bin");
    CAppContext::SetApplicationFolder(dir.filePath("bin"));
    MediaEnvironment media;
    media.catalogue = MediaEnvironment::LoadCatalogue(QStringLiteral(VANTOR_DIST_DIR "/bin"));
    MediaEnvironment::SetDefault(media);
    LoginEnvironment login;
    login.adapters = MakeOwnSdkLoginAdapterPort(QStringLiteral(VANTOR_DIST_DIR "/bin"));
    LoginEnvironment::SetDefault(login);
    CNetSdkInterface* sdk = media.catalogue->GetNetSdk(0);
    if (!sdk) {
        std::fprintf(stderr, "no adapter for maker 0 in the catalogue\n");
        return 1;
    }

    {
        QFile f(dir.filePath("data.xml"));
        f.open(QIODevice::WriteOnly);
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"1\" />\n");
    }
    CDataManager* store = CDataManager::Instance();
    store->SetUserFolder(dir.path());
    store->DataFile()->Load(dir.filePath("data.xml").toUtf8());
    ORG_INFO area;
    DEVICE_INFO::SetText(area.OrgName, "Area");
    DEVICE_INFO dev;
    dev.OrgID = store->AddGroup(area);
    DEVICE_INFO::SetText(dev.Adress, "127.0.0.1");
    DEVICE_INFO::SetText(dev.UserName, "admin");
    DEVICE_INFO::SetText(dev.PassWord, "pw");
    dev.Port = sim.devicePort("rec");
    dev.TotalChannel = 2;
    const int deviceId = store->AddDevice(dev);

    CDecodePortPool::Instance()->Create(CDecodePortPool::MAX_PORTS);
    TestSurface modular, bare;
    for (TestSurface* s : {&modular, &bare}) {
        s->resize(320, 240);
        s->show();
    }
    CAppContext* hub = CAppContext::Instance();
    hub->BindPlaybackWindow(&modular, quintptr(modular.winId()), 0);

    CLogicMdl::InstallRouterFactory();
    CPlaybackHandle handle(hub);
    CUiMsgBridge bridge(hub);
    std::mutex mutex;
    std::map<int, int> answers;   // play id -> result of 403/404
    bridge.SetResponseHandler([&](const LogicMsg& kept, const LogicMsg& response) {
        handle.OnResponse(kept, response);
        std::lock_guard<std::mutex> lock(mutex);
        answers[kept.command * 100000 + kept.Word(kept.command == LMSG_LOGIN_DEVICE ? LW_DEVICE : 4)] =
            response.result;
    });
    bridge.StartWork();
    handle.SetSender([&](LogicMsg& m) { return bridge.SendMsgToLogic(m); });
    auto answerOf = [&](int command, int id) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = answers.find(command * 100000 + id);
        return it == answers.end() ? 99 : it->second;
    };
    LogicMsg autoLogin = LoginRequests::AutoLoginOn(deviceId);
    bridge.SendMsgToLogic(autoLogin);
    LogicMsg loginReq = LoginRequests::LoginDevice(deviceId);
    bridge.SendMsgToLogic(loginReq);
    if (!WaitFor([&] { return answerOf(LMSG_LOGIN_DEVICE, deviceId) != 99; }, 30000)
        || answerOf(LMSG_LOGIN_DEVICE, deviceId) != 0) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    DEVICE_INFO logged;
    store->CopyDevice(deviceId, logged);

    const int64_t now = time(nullptr);
    std::vector<double> full, direct;
    for (int i = 0; i < runs; ++i) {
        const int32_t from = int32_t(now - 600 + i * 20);
        const int32_t to = from + 15;
        {
            // Bare: adapter export to a decode port of its own.
            CDecodeChannel* port = CDecodePortPool::Instance()->GetPort(72);
            const uint64_t seen = bare.Window()->Stats().delivered;
            QElapsedTimer t;
            t.start();
            port->AddTarget(bare.Key(), intptr_t(bare.winId()));
            port->OpenStream(0, 0, false);
            port->StartPlay(intptr_t(bare.winId()));
            const int32_t h = sdk->PlaybackByTime(logged.LoginHandle, 0, from, to, nullptr, &BareData, port, 0);
            const bool ok = h > 0 && WaitFor([&] { return bare.Window()->Stats().delivered > seen; }, 10000);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            if (h > 0)
                sdk->StopPlayback(h, 0, 0);
            port->StopPlay(0, 0);
            port->CloseStream(0);
            port->RemoveTarget(bare.Key(), intptr_t(bare.winId()));
            if (!ok) {
                std::fprintf(stderr, "bare run %d: no frame\n", i);
                return 1;
            }
            direct.push_back(ms);
        }
        {
            Time_Play_Info_t info;
            info.deviceId = deviceId;
            info.channel = 1;
            info.window = 0;
            info.rangeStart = uint32_t(from - 100);
            info.playFrom = uint32_t(from);
            info.rangeEnd = uint32_t(to);
            const uint64_t seen = modular.Window()->Stats().delivered;
            QElapsedTimer t;
            t.start();
            handle.PlayByTime(&info);
            const bool ok = WaitFor([&] { return modular.Window()->Stats().delivered > seen; }, 10000);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            handle.CloseWindow(0);
            WaitFor([&] { return answerOf(LMSG_STOP_PLAYBACK, info.playId) != 99; }, 10000);
            if (!ok) {
                std::fprintf(stderr, "playback run %d: no frame (start answer %d)\n", i,
                             answerOf(LMSG_START_PLAYBACK, info.playId));
                return 1;
            }
            full.push_back(ms);
        }
    }
    bridge.CloseAllWork();
    CDecodePortPool::Destroy();

    const double fm = Percentile(full, 0.5), dm = Percentile(direct, 0.5);
    std::printf("runs: %d\n", runs);
    std::printf("bare PlaybackByTime to first frame: median %.1f ms, p99 %.1f ms\n", dm, Percentile(direct, 0.99));
    std::printf("PlayByTime through handle and modules: median %.1f ms, p99 %.1f ms\n", fm,
                Percentile(full, 0.99));
    std::printf("ratio: %.2f\n", dm > 0 ? fm / dm : 0.0);
    std::printf("added at the median: %.1f ms (target <= 100)\n", fm - dm);
    std::fflush(stdout);
    sim.stop();
    CDataManager::DestroyInstance();
    CAppContext::Release();
    return 0;
}
