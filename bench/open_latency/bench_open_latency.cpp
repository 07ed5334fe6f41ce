// Time from a request to the first frame, two ways each, in the same run:
// - live: CDeviceViewHandle::OpenVideo on a logged-out camera (the open is
//   parked, the login module logs it in, the live module opens the stream)
//   to the first frame painted in the live window, against the bare path (the
//   catalogue adapter's login, Ravn_StartRealPlay into a decode port of its
//   own, first frame painted); each run ends logged out again;
// - playback: CPlaybackHandle::PlayByTime through the UI bridge, the router,
//   the playback module and its session to the first frame a window receives,
//   against the adapter's Ravn_PlaybackByTime feeding a decode port directly
//   (one recorder, logged in once).
// Each path runs RUNS times, alternating with its bare path.
//
//   bench_open_latency [runs]
//
// Prints median and p99 of each and their ratios; the last line is what the
// handles and the modules add at the median, the larger of the two.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ctime>
#include <vector>

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/XMLDeviceInfo.h"
#include "device/PlaybackRegistry.h"
#include "device/SdkManager.h"
#include "logic/DeviceViewHandle.h"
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

// One simulated address with two devices: "rec" keeps two days of recordings in 60 s files for the
// playback runs, and "cam" is the single-channel camera that the live runs log in and out. The ids
// are what devicePort() is asked for further down, and the user and channel counts are repeated in
// the device records, so both places must change together.
const char* kScenario = R"({"address": "127.0.0.1", "keepAliveTimeoutMs": 60000,
  "devices": [{"id": "rec", "kind": "ravn", "user": "admin", "password": "pw", "channels": 2,
               "recordDays": 2, "recordFileSeconds": 60},
              {"id": "cam", "kind": "ravn", "user": "admin", "password": "pw", "channels": 1,
               "streams": {"main": {"width": 352, "height": 288, "fps": 25},
                           "sub": {"width": 352, "height": 288, "fps": 25}}}]})";

// Polls done() on the calling thread and runs the Qt event loop between polls, so painting and
// queued calls go on while the caller waits. It does not sleep: with no events pending
// processEvents returns at once, which keeps the polling delay small against the milliseconds
// being measured.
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

// Picks the nearest rank of the sorted copy instead of interpolating. With 15 values p = 0.5 gives
// 0.5 * 14 + 0.5 = 7.5, so index 7, the eighth value; p = 0.99 gives 14.36, so index 14. At the
// default run count the p99 is therefore simply the slowest run. The vector must not be empty,
// because size() - 1 would wrap around; main makes at least three runs.
double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// Stream callback of both bare paths. The user pointer is the decode port given when the stream
// was started, so each block goes straight into that port with no session or module between. The
// port has to stay open until the stream is stopped.
void BareData(int32_t, int32_t type, const char* data, int32_t length, void* user)
{
    static_cast<CDecodeChannel*>(user)->InputData(0, data, length, type);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin while the application object is constructed, so this has to
    // come first. With "offscreen" the windows paint without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The store and the state hub go last, after the handles that use their
    // window records.
    struct Teardown {
        // Locals are destroyed in reverse order, so this runs after everything declared below it,
        // on early returns too, and while app still exists.
        ~Teardown()
        {
            CDataManager::DestroyInstance();
            CAppContext::Release();
        }
    } teardown;
    // Text that is not a number becomes 0 in atoi and is then raised to 3, the smallest count
    // accepted.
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
    // Both sides share one catalogue: it is made the default environment here, and the bare runs
    // take their sdk pointer from it below.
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
        // The inner scope closes the file, and so flushes it, before Load reads it by name.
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
    // The simulator is asked for the port of each device, so the records can only be filled in
    // after it has started.
    dev.Port = sim.devicePort("rec");
    dev.TotalChannel = 2;
    const int deviceId = store->AddDevice(dev);
    DEVICE_INFO camDev;
    camDev.OrgID = dev.OrgID;
    DEVICE_INFO::SetText(camDev.DevName, "cam");
    DEVICE_INFO::SetText(camDev.Adress, "127.0.0.1");
    DEVICE_INFO::SetText(camDev.UserName, "admin");
    DEVICE_INFO::SetText(camDev.PassWord, "pw");
    camDev.Port = sim.devicePort("cam");
    camDev.TotalChannel = 1;
    const int camId = store->AddDevice(camDev);

    // The pool has to exist before the bare runs ask it for ports 72 and 73.
    CDecodePortPool::Instance()->Create(CDecodePortPool::MAX_PORTS);
    TestSurface modular, bare, liveModular, liveBare;
    for (TestSurface* s : {&modular, &bare, &liveModular, &liveBare}) {
        s->resize(320, 240);
        s->show();
    }
    CAppContext* hub = CAppContext::Instance();
    // Only the two modular surfaces are bound to the hub, each as window 0 of its kind. The bare
    // surfaces stay unknown to it and are attached to their decode ports directly.
    hub->BindPlaybackWindow(&modular, quintptr(modular.winId()), 0);
    hub->BindPreviewWindow(&liveModular, liveModular.Key(), 0);

    CLogicMdl::InstallRouterFactory();
    CPlaybackHandle handle(hub);
    CUiMsgBridge bridge(hub);
    std::mutex mutex;
    std::map<int, int> answers;   // play id -> result of 403/404
    std::unique_ptr<CDeviceViewHandle> view;
    // The handles see a response before it is recorded, so once answerOf reports an answer the
    // handle has already dealt with it. The key is command * 100000 plus an id, which must stay
    // below 100000: the device id for a login, otherwise word 4 of the request. Closing live
    // window 0 is thus stored under LMSG_CLOSE_WINDOW_VIDEO * 100000.
    bridge.SetResponseHandler([&](const LogicMsg& kept, const LogicMsg& response) {
        handle.OnResponse(kept, response);
        // The view is created after this handler because its sender needs the bridge, and it is
        // reset at the end, so it can be null here.
        if (view)
            view->OnResponse(kept, response);
        std::lock_guard<std::mutex> lock(mutex);
        answers[kept.command * 100000 + kept.Word(kept.command == LMSG_LOGIN_DEVICE ? LW_DEVICE : 4)] =
            response.result;
    });
    bridge.SetNotifyHandler([&](const LogicMsg& n) {
        if (view)
            view->OnDeviceEvent(n);
    });
    view.reset(new CDeviceViewHandle([&](LogicMsg& m) { return bridge.SendMsgToLogic(m); }, nullptr, hub));
    bridge.StartWork();
    handle.SetSender([&](LogicMsg& m) { return bridge.SendMsgToLogic(m); });
    // Returns 99 while no answer is stored. A later answer with the same command and id replaces
    // the earlier one.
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
        || (answerOf(LMSG_LOGIN_DEVICE, deviceId) != 0 && answerOf(LMSG_LOGIN_DEVICE, deviceId) != 1)) {
        // (1: the reconnect worker had logged it in first.)
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    // Copied after the login so that it holds the live LoginHandle. The bare playback runs pass
    // that handle to the SDK, which keeps the recorder's login out of the playback times.
    DEVICE_INFO logged;
    store->CopyDevice(deviceId, logged);

    // ---- live: a logged-out camera to its first painted frame ----
    std::vector<double> liveFull, liveDirect;
    // Asks for both signs of a finished logout, the cleared handle and the state. A record that
    // cannot be copied counts as not logged out.
    auto loggedOut = [&] {
        DEVICE_INFO d;
        return store->CopyDevice(camId, d) && d.LoginHandle == 0
            && store->GetDeviceState(camId) == DEVICE_STATE_LOGGED_OUT;
    };
    for (int i = 0; i < runs; ++i) {
        {
            // Waiting before the timer starts keeps the previous run's logout out of this
            // measurement and makes sure that the open really has to log in.
            if (!WaitFor(loggedOut, 10000)) {
                std::fprintf(stderr, "live run %d: the camera is still logged in\n", i);
                return 1;
            }
            // The paint counter is never reset between runs, so a first frame shows as a count
            // above the one taken here.
            const int seen = liveModular.FramesPainted();
            QElapsedTimer t;
            t.start();
            // On the reconnect list, as the main window keeps every device;
            // the login request of the open follows in the same queue.
            view->AddAutoLogin(camId);
            view->OpenVideo(camId, 0, 2, 0, 1, 0);
            const bool ok = WaitFor([&] { return liveModular.FramesPainted() > seen; }, 15000);
            // The time is taken before the close and the logout, so cleaning up costs the result
            // nothing.
            const double ms = double(t.nsecsElapsed()) / 1e6;
            view->CloseWindow(0, 1);
            WaitFor([&] { return answerOf(LMSG_CLOSE_WINDOW_VIDEO, 0) != 99; }, 10000);
            {
                // Each run closes window 0 and so uses the same key. Without the erase, the next
                // run's wait would be met at once by this run's answer.
                std::lock_guard<std::mutex> lock(mutex);
                answers.erase(LMSG_CLOSE_WINDOW_VIDEO * 100000);
            }
            // Only the request is made here; the wait at the top of the next run sees it through.
            view->LogoutDevice(camId);
            if (!ok) {
                DEVICE_INFO d;
                store->CopyDevice(camId, d);
                std::fprintf(stderr, "live run %d: no frame (login answer %d, state %d, window state %d)\n", i,
                             answerOf(LMSG_LOGIN_DEVICE, camId), store->GetDeviceState(camId),
                             hub->PreviewWindow(0)->State());
                return 1;
            }
            liveFull.push_back(ms);
        }
        {
            // Bare: the adapter's login, its live stream into a port of its own.
            CDecodeChannel* port = CDecodePortPool::Instance()->GetPort(73);
            const int seen = liveBare.FramesPainted();
            QElapsedTimer t;
            t.start();
            DeviceInfoRecord info;
            std::memset(&info, 0, sizeof(info));
            const int32_t login = sdk->LoginDevice("127.0.0.1", camDev.Port, "admin", "pw", &info, 0);
            // The port gets its target and is opened and playing before the stream is requested,
            // so it is ready when BareData brings the first block.
            port->AddTarget(liveBare.Key(), intptr_t(liveBare.Key()));
            port->OpenStream(0, 0, true);
            port->StartPlay(intptr_t(liveBare.Key()));
            int32_t error = 0;
            // A failed login leaves h at 0, which also skips the wait for a frame and goes on to
            // the cleanup and the error report.
            const int32_t h = login > 0 ? sdk->StartRealPlay(login, 0, 2, 0, &BareData, port, &error) : 0;
            const bool ok = h != 0 && WaitFor([&] { return liveBare.FramesPainted() > seen; }, 15000);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            // The stream stops before its port is closed, because BareData feeds the port through
            // a raw pointer. Stream, port and login are released before ok is tested, so a failed
            // run cleans up too.
            if (h != 0)
                sdk->StopRealPlay(h, login, 0);
            port->StopPlay(0, 0);
            port->CloseStream(0);
            port->RemoveTarget(liveBare.Key(), intptr_t(liveBare.Key()));
            if (login > 0)
                sdk->Logout(login);
            if (!ok) {
                std::fprintf(stderr, "bare live run %d: no frame (login %d, stream %d, error %d)\n", i, login, h,
                             error);
                return 1;
            }
            liveDirect.push_back(ms);
        }
    }

    const int64_t now = time(nullptr);
    std::vector<double> full, direct;
    for (int i = 0; i < runs; ++i) {
        // Each run plays a different 15 s range, 20 s after the last, so no two runs ask for the
        // same recording time. Run 0 covers now-600 to now-585, run 1 now-580 to now-565, and the
        // last of 15 runs now-320 to now-305. Within a run both paths get the same start and end.
        const int32_t from = int32_t(now - 600 + i * 20);
        const int32_t to = from + 15;
        {
            // Bare: adapter export to a decode port of its own.
            CDecodeChannel* port = CDecodePortPool::Instance()->GetPort(72);
            // Playback is timed to the frame delivered to the window, whereas the live runs wait
            // until it is painted. Both playback paths use this counter, so their ratio compares
            // like with like.
            const uint64_t seen = bare.Window()->Stats().delivered;
            QElapsedTimer t;
            t.start();
            port->AddTarget(bare.Key(), intptr_t(bare.winId()));
            port->OpenStream(0, 0, false);
            port->StartPlay(intptr_t(bare.winId()));
            const int32_t h = sdk->PlaybackByTime(logged.LoginHandle, 0, from, to, nullptr, &BareData, port, 0);
            const bool ok = h > 0 && WaitFor([&] { return bare.Window()->Stats().delivered > seen; }, 10000);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            // The same order as in the live runs: the export stops first, then the port it feeds
            // is taken down.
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
            // The range opens 100 s before the point where playing starts, so the handle has to
            // begin inside its range and not at the edge.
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
            // The play id was filled in by PlayByTime and is the key of the stop answer. Waiting
            // for that answer keeps this run's stop from overlapping the next run.
            WaitFor([&] { return answerOf(LMSG_STOP_PLAYBACK, info.playId) != 99; }, 10000);
            if (!ok) {
                std::fprintf(stderr, "playback run %d: no frame (start answer %d)\n", i,
                             answerOf(LMSG_START_PLAYBACK, info.playId));
                return 1;
            }
            full.push_back(ms);
        }
    }
    // The bridge is stopped first, since its handlers call into the view and the playback handle.
    // The pool goes after both, when the paths that used its ports have ended.
    bridge.CloseAllWork();
    view.reset();
    CDecodePortPool::Destroy();

    const double fm = Percentile(full, 0.5), dm = Percentile(direct, 0.5);
    const double lfm = Percentile(liveFull, 0.5), ldm = Percentile(liveDirect, 0.5);
    std::printf("runs: %d\n", runs);
    std::printf("bare live (login, StartRealPlay) to first painted frame: median %.1f ms, p99 %.1f ms\n", ldm,
                Percentile(liveDirect, 0.99));
    std::printf("OpenVideo of a logged-out camera through handle and modules: median %.1f ms, p99 %.1f ms\n", lfm,
                Percentile(liveFull, 0.99));
    // A bare median of 0 prints a ratio of 0 instead of dividing by it.
    std::printf("live ratio: %.2f, added at the median: %.1f ms\n", ldm > 0 ? lfm / ldm : 0.0, lfm - ldm);
    std::printf("bare PlaybackByTime to first frame: median %.1f ms, p99 %.1f ms\n", dm, Percentile(direct, 0.99));
    std::printf("PlayByTime through handle and modules: median %.1f ms, p99 %.1f ms\n", fm,
                Percentile(full, 0.99));
    std::printf("playback ratio: %.2f, added at the median: %.1f ms\n", dm > 0 ? fm / dm : 0.0, fm - dm);
    // Compares the added milliseconds, not the ratios: 12 ms for live and 30 ms for playback would
    // print 30. The target is only printed; the exit code tells whether the runs completed, not
    // whether the target was met.
    std::printf("added at the median (larger of live and playback): %.1f ms (target <= 100)\n",
                std::max(fm - dm, lfm - ldm));
    std::fflush(stdout);
    sim.stop();
    return 0;
}
