// Download throughput of the client: a 120 s D1 recording (704x576 at 25
// frames a second) that devsim serves, fetched through the client's path
// (the playback request handle's DownloadRecordFile, the router, the
// playback module, its session and RavnSDK) up to the end mark, against
// RavnSDK's own download export called through the catalogue, in the same
// run, alternating, median of 5 each.
//
//   bench_playback_download [runs]
//
// Prints
//   playback_download client_mbps=... bare_mbps=... throughput_ratio=...
//       file=... width=... height=... frames=...
// (the client's ".h264" file is kept in the current folder; frames: what
// devsim sent for it) and, last, "ratio: ... (target >= 0.8)".
#include "core/AppContext.h"
#include "device/PlaybackRegistry.h"
#include "device/SdkManager.h"
#include "logic/LogicMdl.h"
#include "logic/LoginRequests.h"
#include "logic/PlaybackHandle.h"
#include "logic/UiMsgBridge.h"
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"
#include "media/PlaybackSession.h"
#include "standins/simlink/SimLink.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/login/LoginTestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// Only printed beside the ratio; missing it does not change the exit code.
constexpr double kTarget = 0.8;

// The file length of 120 s is what main looks for in the query result, and the picture size is
// repeated as plain text in the printed line, so a change here has to be carried to both.
const char* kScenario = R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 120000,
  "devices": [
    {"id": "rec", "kind": "ravn", "user": "admin", "password": "pw", "deviceType": "nvr", "channels": 1,
     "recordDays": 1, "recordFileSeconds": 120,
     "streams": {"main": {"width": 704, "height": 576, "fps": 25},
                 "sub": {"width": 704, "height": 576, "fps": 25}}}
  ]
})";

// Sorts a copy. For an even count it takes the upper of the two middle values, for example index 2
// of 4, and for an empty vector it returns 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// What the client's answers and events bring back.
struct Inbox {
    // Guards both lists. The bridge's handlers append under it and notify cv; main reads the lists
    // from inside WaitFor.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<LogicMsg> responses;
    std::vector<LogicMsg> events;

    // The predicate runs with the mutex held, so it can read the lists directly but must not lock
    // the mutex again. The calling thread blocks without running Qt events, so progress depends on
    // handlers called from other threads. The predicate is tested at the start, when the condition
    // variable wakes, and at the deadline.
    template <class Pred> bool WaitFor(Pred p, int ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return p(); });
    }
    // Call it with the mutex held, as the predicates do. It matches on word 4, where the response
    // handler has put the id of the request, and writes *result only when it finds an answer.
    bool Answered(int command, int id, int* result)
    {
        for (const LogicMsg& m : responses)
            if (m.command == command && m.Word(4) == id) {
                *result = m.result;
                return true;
            }
        return false;
    }
};

// The bare download: its progress callback marks the end.
struct Bare {
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
};

// Only position -1 ends the wait; other positions are progress reports and are ignored.
void OnBareProgress(int32_t, int32_t, int32_t position, void* user)
{
    auto* b = static_cast<Bare*>(user);
    if (position != -1)
        return;
    std::lock_guard<std::mutex> lock(b->mutex);
    b->ended = true;
    b->cv.notify_all();
}

// The 120 s recording of an hour ago.
struct Found {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::vector<RecordFileInfo> entries;
};

// Copies the entries so that main does not depend on the array after the callback returns. An
// empty result still sets done, which ends the wait early and leaves the list empty.
void OnFound(const RecordFileInfo* entries, int32_t count, void* user)
{
    auto* f = static_cast<Found*>(user);
    std::lock_guard<std::mutex> lock(f->mutex);
    if (count > 0)
        f->entries.assign(entries, entries + count);
    f->done = true;
    f->cv.notify_all();
}

// Asks devsim over its control link what it has sent. If the link cannot be opened the result is a
// null value, over which the caller's loop makes no pass, so the frame count is printed as 0.
Json::Value Downloads(const DevsimProcess& sim)
{
    simlink::Link l;
    Json::Value req, rep;
    if (!l.open("127.0.0.1", sim.port("control"), 2000, {}))
        return rep;
    req["op"] = "status";
    req["device"] = "rec";
    l.request(req, &rep, 5000);
    return rep["devices"][0]["downloads"];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    // The folder the bench was started in (loading the adapters changes it).
    const QString clientPath = QDir::current().filePath(QStringLiteral("playback_download_client.h264"));
    DevsimProcess sim;
    if (!sim.start(kScenario)) {
        std::fprintf(stderr, "devsim did not start\n");
        return 1;
    }
    QTemporaryDir scratch;
    QDir(scratch.path()).mkpath("bin");
    CAppContext::SetApplicationFolder(QDir(scratch.path()).filePath("bin"));
    const QString bin = QStringLiteral(VANTOR_DIST_DIR "/bin");
    MediaEnvironment media;
    media.catalogue = MediaEnvironment::LoadCatalogue(bin);
    // The bare side calls the same catalogue that the client gets as its default environment, so
    // both downloads use one SDK.
    CNetSdkInterface* ravn = media.catalogue->GetNetSdk(0);
    if (!ravn) {
        std::fprintf(stderr, "no RavnSDK in the catalogue\n");
        return 1;
    }
    MediaEnvironment::SetDefault(media);
    LoginEnvironment login;
    login.adapters = MakeOwnSdkLoginAdapterPort(bin);
    LoginEnvironment::SetDefault(login);
    CDecodePortPool::Instance()->Create(CDecodePortPool::MAX_PORTS);

    // The client: store, router with its modules, the UI bridge and handle.
    auto store = std::make_unique<TestStore>();
    const int device = store->AddDevice("127.0.0.1", sim.devicePort("rec"), 0);
    CLogicMdl::InstallRouterFactory();
    Inbox inbox;
    auto handle = std::make_unique<CPlaybackHandle>(CAppContext::Instance());
    auto bridge = std::make_unique<CUiMsgBridge>(CAppContext::Instance());
    // The handle works on the response before the inbox lock is taken, so its code never runs
    // under that lock. The stored copy gets the request's id in word 4, the device id for a login,
    // so that Answered can look in one place for each command.
    bridge->SetResponseHandler([&](const LogicMsg& kept, const LogicMsg& response) {
        handle->OnResponse(kept, response);
        LogicMsg r = response;
        r.SetWord(4, kept.Word(LMSG_LOGIN_DEVICE == kept.command ? LW_DEVICE : 4));
        std::lock_guard<std::mutex> lock(inbox.mutex);
        inbox.responses.push_back(r);
        inbox.cv.notify_all();
    });
    // Events are kept for the whole bench; the search for the end mark filters them by play id, so
    // those of earlier runs do no harm.
    bridge->SetNotifyHandler([&](const LogicMsg& n) {
        std::lock_guard<std::mutex> lock(inbox.mutex);
        inbox.events.push_back(n);
        inbox.cv.notify_all();
    });
    bridge->StartWork();
    handle->SetSender([&](LogicMsg& m) { return bridge->SendMsgToLogic(m); });
    LogicMsg autoLogin = LoginRequests::AutoLoginOn(device);
    bridge->SendMsgToLogic(autoLogin);
    LogicMsg loginReq = LoginRequests::LoginDevice(device);
    bridge->SendMsgToLogic(loginReq);
    // Looks at the stored login handle and not at the answer, so it makes no difference whether
    // the automatic login or the explicit request got there first.
    if (!inbox.WaitFor([&] { return store->Copy(device).LoginHandle != 0; }, 30000)) {
        std::fprintf(stderr, "the client did not log in\n");
        return 1;
    }

    // The bare side: its own login, the recording found once.
    DeviceInfoRecord info{};
    // A second login, separate from the client's, so that the bare downloads do not rely on the
    // client's session. It lasts for all runs and stays outside the timing.
    const int32_t bareLogin = ravn->LoginDevice("127.0.0.1", sim.devicePort("rec"), "admin", "pw", &info, 0);
    if (bareLogin == 0) {
        std::fprintf(stderr, "the bare login failed\n");
        return 1;
    }
    const int64_t now = time(nullptr);
    RecordQuery q{};
    q.login = bareLogin;
    q.deviceId = device;
    // From three hours ago to one hour ago, which is 7200 s or about 60 files of 120 s, well below
    // the limit of 200 entries.
    q.startTime = int32_t(now - 3 * 3600);
    q.endTime = int32_t(now - 3600);
    q.maxEntries = 200;
    Found found;
    ravn->QueryRecrodFile(&q, OnFound, &found);
    {
        std::unique_lock<std::mutex> lock(found.mutex);
        found.cv.wait_for(lock, std::chrono::seconds(20), [&] { return found.done; });
    }
    // Starts zeroed, so an endTime of 0 after the loop means that nothing matched. A query that
    // timed out or found nothing ends up in the same check.
    RecordFileInfo file{};
    for (const RecordFileInfo& e : found.entries)
        if (e.endTime - e.startTime == 120) {
            file = e;
            break;
        }
    if (file.endTime == 0) {
        std::fprintf(stderr, "no 120 s recording found\n");
        return 1;
    }

    const QString barePath = QDir(scratch.path()).filePath(QStringLiteral("bare.h264"));
    std::vector<double> client, bare;
    qint64 clientBytes = 0;
    for (int run = 0; run < runs; ++run) {
        // The client's path, up to the end mark.
        QFile::remove(clientPath);
        Series_Play_Info_t s;
        s.deviceId = device;
        // A series of one: the same entry that the bare export fetches.
        s.files.push_back(file);
        QElapsedTimer t;
        t.start();
        const int playId = handle->DownloadRecordFile(&s, clientPath);
        // The end mark is a playback event for this play id with 3 in word 4 and 10000 in word 11.
        // The clock is read straight after it, before the stop request.
        const bool ended = inbox.WaitFor([&] {
            for (const LogicMsg& e : inbox.events)
                if (e.command == LMSG_PLAYBACK_EVENT && e.Word(10) == playId && e.Word(4) == 3 && e.Word(11) == 10000)
                    return true;
            return false;
        }, 120000);
        const double seconds = t.nsecsElapsed() / 1e9;
        handle->StopFileDownload(playId);
        int result = 0;
        // The size is read only after the wait for the stop answer, so that the path has finished
        // with the file.
        inbox.WaitFor([&] { return inbox.Answered(LMSG_STOP_PLAYBACK, playId, &result); }, 20000);
        clientBytes = QFileInfo(clientPath).size();
        if (!ended || clientBytes <= 0) {
            std::fprintf(stderr, "the client's download did not end\n");
            return 1;
        }
        // Megabits per second: 90,000,000 bytes in 10 s give 90e6 * 8 / 10 / 1e6 = 72.
        client.push_back(double(clientBytes) * 8 / seconds / 1e6);

        // The bare export.
        QFile::remove(barePath);
        // The callback holds a pointer to this local, so StopDownLoad has to come before the end
        // of the loop body.
        Bare b;
        QElapsedTimer u;
        u.start();
        const int32_t h = ravn->DownLoadByRecordFile(bareLogin, 0, &file, barePath.toUtf8().constData(),
                                                     OnBareProgress, &b);
        {
            std::unique_lock<std::mutex> lock(b.mutex);
            b.cv.wait_for(lock, std::chrono::seconds(120), [&] { return b.ended; });
        }
        // Timed as on the client side: up to the end mark, with the stop left out and the size
        // read after it.
        const double bareSeconds = u.nsecsElapsed() / 1e9;
        ravn->StopDownLoad(h, 0, 0);
        const qint64 bareBytes = QFileInfo(barePath).size();
        if (h == 0 || !b.ended || bareBytes <= 0) {
            std::fprintf(stderr, "the bare download did not end\n");
            return 1;
        }
        bare.push_back(double(bareBytes) * 8 / bareSeconds / 1e6);
    }
    const Json::Value downloads = Downloads(sim);
    qulonglong frames = 0;
    for (const Json::Value& d : downloads)
        frames = d["frames"].asUInt64();   // the last one: every run sends the same file
    const double c = Median(client), r = Median(bare);
    const double ratio = r > 0 ? c / r : 0;
    std::printf("playback_download client_mbps=%.1f bare_mbps=%.1f throughput_ratio=%.3f file=%s width=704 "
                "height=576 frames=%llu\n",
                c, r, ratio, qPrintable(clientPath), frames);
    std::printf("ratio: %.2f (target >= %.1f)\n", ratio, kTarget);

    // The bridge stops first because its handlers use the handle and the inbox, and it is
    // destroyed before the handle they call. The pool, the store and the hub follow once nothing
    // above them is running, and empty environments then replace the defaults.
    ravn->Logout(bareLogin);
    bridge->CloseAllWork();
    bridge.reset();
    handle.reset();
    CDecodePortPool::Destroy();
    store.reset();
    CAppContext::Release();
    LoginEnvironment::SetDefault(LoginEnvironment());
    MediaEnvironment::SetDefault(MediaEnvironment());
    sim.stop();
    return 0;
}
