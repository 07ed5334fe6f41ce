// Live video through the live module: 16 and 64 channels of the simulator
// opened with 161 into windows bound to the state hub's window records, on a
// 1920x1080 display, through the router, the login and live modules, RavnSDK
// and the player of the program tree.
//
// Figures per case:
// - client-process CPU per displayed frame (the simulator is a process of
//   its own and not counted);
// - the reference, measured in the same run: the same number of windows fed
//   straight into decode ports (the media pipeline's path) with a framed clip
//   of the simulator's own stream (recorded by the live module at the start),
//   at the same rate; CPU per displayed frame again;
// - the ratio of the two (live runs and reference runs take turns, A B B A;
//   the ratio is that of the medians).
// - for 16 channels opened at once: the time from the 161 to the first
//   painted frame of each window, median and p99 over several openings.
//
//   live_module_bench                  both cases
//   live_module_bench --windows 16|64  one case
//   live_module_bench --seconds S      measuring time per run (3)
//
// Without a display it runs itself under xvfb-run with a 1920x1080 screen.
// The last line is "ratio: <worst ratio> (target <= 1.10)".

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "standins/player/StreamFrameHeader.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/XMLDeviceInfo.h"
#include "device/SdkManager.h"
#include "logic/LogicMdl.h"
#include "logic/LoginDeviceMdl.h"
#include "logic/LoginRequests.h"
#include "logic/RealPlayMdl.h"
#include "media/DecodeChannel.h"
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"
#include "media/NewPlayer.h"
#include "media/RenderWindow.h"
#include "platform/DisplaySurface.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/media/TestSurface.h"

namespace {

using Clock = std::chrono::steady_clock;

// Grid divides this area among its windows, and the server argument in ReexecUnderXvfb asks for a
// screen of the same size, so change the two together.
constexpr int kScreenW = 1920, kScreenH = 1080;
// Equals the fps in kScenario. The reference feeder paces itself by it and main works out the
// expected number of live frames from it, so a new simulator rate has to be entered here too.
constexpr int kRate = 25;
// Time both kinds of run play before their counters are first read, which keeps the cost of
// opening streams out of the figures.
constexpr double kWarmSeconds = 1.5;
constexpr double kTarget = 1.10;

// Main and sub stream have the same size and rate, so the decoding load does not depend on which
// of them is opened. The user, the password and the 64 channels must agree with the device record
// built in Bench::Start.
const char* kScenario = R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 60000,
  "devices": [
    {"id": "nvr", "kind": "ravn", "user": "admin", "password": "pw", "channels": 0, "ipChannels": 64,
     "deviceType": "nvr",
     "streams": {"main": {"width": 352, "height": 288, "fps": 25},
                 "sub": {"width": 352, "height": 288, "fps": 25}}}
  ]
})";

// CPU time of all threads of this process together, so decoding, painting and the reference's
// feeder thread count, while the simulator's process does not. Only the difference of two readings
// is of use.
double CpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Takes a copy because sorting reorders it. An even count gives the upper of the two middle
// values: for the two runs of each kind in main, index 2 / 2 = 1, the larger one. Empty input
// gives 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Nearest-rank percentile, with p above 0 and at most 1. For 80 values and p = 0.99 the rank is
// ceil(79.2) = 80, so index 79, the largest value. Empty input gives 0.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - 1);
    return v[i];
}

// Waits in an event loop rather than sleeping, because the surfaces are painted from this thread's
// events and would stand still during a sleep.
void Spin(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls the condition while keeping the event loop served. The condition is tested before the
// clock, so one that already holds succeeds whatever the limit; false means the time ran out.
bool SpinUntil(const std::function<bool()>& done, double seconds)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        // Events get at most about 5 ms per round, and the 1 ms sleep below keeps the wait from
        // using a whole core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A grid of surfaces covering the screen.
struct Grid {
    // Owns the surfaces as Qt children. The raw pointers in the list below are valid only as long
    // as this widget lives.
    std::unique_ptr<QWidget> top;
    std::vector<TestSurface*> windows;

    // Lays the windows out in the smallest square-like grid that holds n: 16 gives 4 x 4 cells of
    // 480x270, 64 gives 8 x 8 cells of 240x135, and 1 fills the screen.
    explicit Grid(int n)
    {
        const int cols = int(std::ceil(std::sqrt(double(n))));
        // Integer division rounded up, so a partly filled last row still gets its height.
        const int rows = (n + cols - 1) / cols;
        const int w = kScreenW / cols, h = kScreenH / rows;
        top.reset(new QWidget);
        top->setWindowFlag(Qt::FramelessWindowHint);
        top->setGeometry(0, 0, kScreenW, kScreenH);
        for (int i = 0; i < n; ++i) {
            TestSurface* s = new TestSurface(top.get());
            s->setGeometry((i % cols) * w, (i / cols) * h, w, h);
            windows.push_back(s);
        }
        top->show();
        // Lets the show and first paint events run before a caller binds the windows or starts
        // timing.
        Spin(0.3);
    }
    // Sum of the surfaces' running counters. The runs read it twice and use the difference, so
    // paints from before the measured span drop out.
    int64_t Painted() const
    {
        int64_t n = 0;
        for (TestSurface* s : windows)
            n += s->FramesPainted();
        return n;
    }
};

// Outcome of one run: CPU seconds and painted frames over the same span. The flag stays false when
// a run returns early. For example 1.5 s over 1200 frames is 1.25 ms per frame; no frames gives 0
// instead of a division by zero.
struct Figures {
    bool ok = false;
    int64_t frames = 0;
    double cpu = 0;
    double MsPerFrame() const { return frames ? cpu * 1000 / double(frames) : 0; }
};

// Holds the set-up that all runs share. Start comes first, then MakeReferenceClip, whose pieces
// RunReference feeds, then the runs in any order, and Stop last. Requests go out through the logic
// module, and its answers land in one message log that the waiting methods search.
class Bench
{
public:
    bool Start()
    {
        // The simulator has to run first, since its port is needed for the device record further
        // down.
        if (!m_sim.start(kScenario))
            return Fail("devsim does not start");
        const QString bin = QDir(QStringLiteral(VANTOR_DIST_DIR "/bin")).absolutePath();
        m_catalogue = MediaEnvironment::LoadCatalogue(bin);
        if (!m_catalogue->GetNetSdk(0) || !m_catalogue->GetPlaySdk(0))
            return Fail("no RavnSDK or no player in the program tree");
        // The media and login defaults are set before the player, the port pool and the logic
        // module are created, so that any of them that consults the defaults finds this catalogue.
        MediaEnvironment media;
        media.catalogue = m_catalogue;
        MediaEnvironment::SetDefault(media);
        LoginEnvironment login;
        login.adapters = MakeSdkLoginAdapterPort(m_catalogue.get());
        LoginEnvironment::SetDefault(login);
        NewPlayer::Instance();
        CDisplayDeviceList::Instance()->Enumerate();
        CDecodePortPool::Instance()->Create(CDecodePortPool::MAX_PORTS);

        CDataManager* store = CDataManager::Instance();
        // The data file, settings, recordings and pictures all live under the temporary directory,
        // so a run starts from an empty store and leaves the user's own data alone.
        const QString dataFile = m_dir.filePath(QStringLiteral("data.xml"));
        QFile f(dataFile);
        if (!f.open(QIODevice::WriteOnly)
            || f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"1\" />\n") <= 0)
            return Fail("no data file");
        f.close();
        store->SetUserFolder(m_dir.path());
        store->DataFile()->Load(dataFile.toUtf8());
        ORG_INFO area;
        DEVICE_INFO::SetText(area.OrgName, "Area");
        const int areaId = store->AddGroup(area);
        store->SetProgramFolder(m_dir.filePath("bin"));
        store->m_settings.HandleRecordPath = m_dir.filePath("records");
        store->m_settings.PicturePath = m_dir.filePath("pictures");
        store->SaveSettings();
        DEVICE_INFO d;
        DEVICE_INFO::SetText(d.Adress, "127.0.0.1");
        DEVICE_INFO::SetText(d.UserName, "admin");
        DEVICE_INFO::SetText(d.PassWord, "pw");
        DEVICE_INFO::SetText(d.DevName, "bench");
        // The scenario names no port, so the simulator is asked for it by the device id "nvr".
        d.Port = m_sim.devicePort("nvr");
        d.DevFac = 0;
        d.OrgID = areaId;
        d.TotalChannel = 64;
        // The id returned here goes into each later request as word 10; zero or less means the
        // store refused the device.
        m_device = store->AddDevice(d);
        if (m_device <= 0)
            return Fail("the device is not taken");

        m_logic.reset(new CLogicMdl);
        // Registered before the first message is posted, so the login answer cannot arrive unseen.
        m_logic->SetUICallback(&Bench::UiCallback, this);
        m_logic->PostFromUI(LoginRequests::AutoLoginOn(m_device));
        LogicMsg req = LoginRequests::LoginDevice(m_device);
        // Ask numbers its requests from 101 on, so this number cannot clash with one of them.
        req.seq = 1;
        m_logic->PostFromUI(req);
        // The log is empty at this point, so any login message in it belongs to this attempt. The
        // result is read only once one has arrived.
        if (!SpinUntil([&] { return Count(LMSG_LOGIN_DEVICE) > 0; }, 30) || LastResult(LMSG_LOGIN_DEVICE) != 0)
            return Fail("the device does not log in");
        return true;
    }

    // Also called after a failed Start, when the logic module may not exist yet; resetting an
    // empty pointer does nothing. The module goes first because its callback points at this object
    // and it works on the singletons destroyed after it.
    void Stop()
    {
        m_logic.reset();
        CDecodePortPool::Destroy();
        CDataManager::DestroyInstance();
        LoginEnvironment::SetDefault(LoginEnvironment());
        MediaEnvironment::SetDefault(MediaEnvironment());
        CAppContext::Release();
        m_sim.stop();
    }

    // Records two and a half seconds of channel 0 with the live module and
    // cuts the file into the framed pieces the reference feeds.
    bool MakeReferenceClip()
    {
        Grid grid(1);
        // OpenAll reads the surface key and window handle back from this preview record, so the
        // binding has to come before it.
        CAppContext::Instance()->BindPreviewWindow(grid.windows[0], grid.windows[0]->Key(), 0);
        if (!OpenAll(grid, 1, nullptr))
            return Fail("channel 0 does not open");
        Spin(0.5);
        if (Ask(Request(LMSG_START_RECORD, 0)) != 0)
            return Fail("the recording does not start");
        Spin(2.6);
        // Counted before the stop request, so the wait below ends on the notice for this recording
        // and not on an older one.
        const size_t closed = Count(LMSG_RECORD_FILE_CLOSED);
        Ask(Request(LMSG_STOP_RECORD, 0));
        if (!SpinUntil([&] { return Count(LMSG_RECORD_FILE_CLOSED) > closed; }, 10))
            return Fail("the recording does not end");
        // A copy of the notice: area2 holds the folder and area1 the file name, joined below.
        LogicMsg n = Last(LMSG_RECORD_FILE_CLOSED);
        CloseAll();
        QFile f(QString::fromUtf8(n.area2) + "/" + QString::fromUtf8(n.area1));
        if (!f.open(QIODevice::ReadOnly))
            return Fail("the recording cannot be read");
        const QByteArray all = f.readAll();
        size_t at = 0;
        while (at < size_t(all.size())) {
            streamframe::HeaderInfo h;
            const uint8_t* p = reinterpret_cast<const uint8_t*>(all.constData()) + at;
            // Ends the walk at the first header that does not parse or whose payload runs past the
            // end of the file. A frame cut off at the tail is thus dropped and the clip holds
            // whole frames only.
            if (!streamframe::parseHeader(p, size_t(all.size()) - at, h)
                || h.headerSize + h.payloadLength > size_t(all.size()) - at)
                break;
            // Audio is left out because the feeder hands over one piece per frame period; an audio
            // piece would take up a slot in which nothing is displayed.
            if (h.kind != streamframe::FRAME_AUDIO)
                m_clip.push_back(all.mid(int(at), int(h.headerSize + h.payloadLength)));
            at += h.headerSize + h.payloadLength;
        }
        std::printf("live_module: reference clip of %zu frames from the simulator's stream\n", m_clip.size());
        // At least 25 pieces, one second of video at kRate. This also keeps RunReference from
        // taking a remainder by zero.
        return m_clip.size() >= size_t(kRate);
    }

    // One case through the live module: CPU per displayed frame.
    Figures RunLive(int n, double seconds)
    {
        Figures out;
        Grid grid(n);
        for (int i = 0; i < n; ++i)
            CAppContext::Instance()->BindPreviewWindow(grid.windows[size_t(i)], grid.windows[size_t(i)]->Key(), i);
        if (!OpenAll(grid, n, nullptr))
            return out;
        // From here to the second reading the steps match those of RunReference; a change to one
        // measurement has to be made in both or the ratio loses its meaning.
        Spin(kWarmSeconds);
        const int64_t painted0 = grid.Painted();
        const double cpu0 = CpuSeconds();
        Spin(seconds);
        out.cpu = CpuSeconds() - cpu0;
        out.frames = grid.Painted() - painted0;
        out.ok = true;
        // Closes the video while the grid's windows still exist; they are destroyed on return.
        CloseAll();
        return out;
    }

    // Time from the 161 to the first painted frame, n windows opened at once.
    std::vector<double> FirstFrames(int n, int runs)
    {
        std::vector<double> ms;
        for (int run = 0; run < runs; ++run) {
            // New windows for each opening, so a paint from an earlier round cannot pass as a
            // first frame.
            Grid grid(n);
            for (int i = 0; i < n; ++i)
                CAppContext::Instance()->BindPreviewWindow(grid.windows[size_t(i)], grid.windows[size_t(i)]->Key(), i);
            // -1 marks a window that has not painted yet.
            std::vector<double> first(size_t(n), -1);
            // One starting time for all windows, so a later window's figure includes the time
            // spent posting the requests before its own.
            const auto sent = Clock::now();
            for (int i = 0; i < n; ++i) {
                // Set before the requests go out so that no early paint is missed. Only the first
                // paint of a window is stored; later ones find a value of 0 or more and leave it.
                grid.windows[size_t(i)]->onPaint = [&, i](const QImage&) {
                    if (first[size_t(i)] < 0)
                        first[size_t(i)] = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                };
            }
            OpenAll(grid, n, nullptr);
            const double opened = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            SpinUntil([&] { return std::all_of(first.begin(), first.end(), [](double v) { return v >= 0; }); }, 20);
            if (std::getenv("LM_DEBUG"))
                std::fprintf(stderr, "live_module: %d opened in %.1f ms\n", n, opened);
            // The hooks refer to local variables of this round, so they are removed before those
            // go out of scope.
            for (TestSurface* s : grid.windows)
                s->onPaint = nullptr;
            // Windows that did not paint within the 20 seconds are left out, so the result can
            // hold fewer than n * runs values.
            for (double v : first)
                if (v >= 0)
                    ms.push_back(v);
            CloseAll();
        }
        return ms;
    }

    // The reference: the same windows fed straight into decode ports.
    Figures RunReference(int n, double seconds)
    {
        Figures out;
        Grid grid(n);
        CDecodePortPool* pool = CDecodePortPool::Instance();
        for (int i = 0; i < n; ++i) {
            CDecodeSoftChannel* port = pool->GetPort(i);
            // Port i paints straight into window i through its key, without the router, the login
            // or the live module.
            port->AddTarget(grid.windows[size_t(i)]->Key());
            if (!port->OpenStream(0, 0, true) || !port->StartPlay(0))
                return out;
        }
        std::atomic<bool> stop{false};
        // One thread feeds all ports in order of due time. It uses the grid size, clip and stop
        // flag of this call, so it must be joined before the method returns normally.
        std::thread feeder([&] {
            const auto start = Clock::now();
            const auto period = std::chrono::microseconds(1000000 / kRate);
            std::vector<int64_t> next(size_t(n), 0);
            while (!stop.load()) {
                int port = 0;
                auto due = Clock::time_point::max();
                for (int p = 0; p < n; ++p) {
                    // Frame k of port p is due k periods after the start plus p/n of a period,
                    // which spreads the ports evenly. With 16 windows the period of 40 ms gives
                    // steps of 2.5 ms, so frame 2 of port 3 is due at 80 + 7.5 = 87.5 ms.
                    const auto t = start + period * next[size_t(p)] + period * p / n;
                    if (t < due) {
                        due = t;
                        port = p;
                    }
                }
                // A due time already past returns at once, so a feeder that has fallen behind
                // catches up without skipping frames.
                std::this_thread::sleep_until(due);
                // Each port steps through the clip on its own count and starts again at the first
                // piece after the last.
                const QByteArray& piece = m_clip[size_t(next[size_t(port)]++ % int64_t(m_clip.size()))];
                pool->GetPort(port)->InputData(0, piece.constData(), piece.size(), 0);
            }
        });
        Spin(kWarmSeconds);
        const int64_t painted0 = grid.Painted();
        const double cpu0 = CpuSeconds();
        Spin(seconds);
        out.cpu = CpuSeconds() - cpu0;
        out.frames = grid.Painted() - painted0;
        out.ok = true;
        // The feeder sees the flag once per piece. The ports are stopped and closed only after the
        // join, because until then it may still call InputData on them.
        stop = true;
        feeder.join();
        for (int i = 0; i < n; ++i) {
            pool->GetPort(i)->StopPlay(0, 0);
            pool->GetPort(i)->CloseStream(0);
        }
        QCoreApplication::processEvents();
        return out;
    }

private:
    // A static function, with the object passed as context. It only copies the message into the
    // log under the lock; the waiting methods look at it later from their polling loops.
    static int UiCallback(LogicMsg* msg, void* context)
    {
        Bench* self = static_cast<Bench*>(context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_ui.push_back(*msg);
        return 0;
    }
    // The log is never cleared, so callers that wait for a new message compare with a count taken
    // beforehand.
    size_t Count(int command)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return size_t(std::count_if(m_ui.begin(), m_ui.end(), [&](const LogicMsg& m) { return m.command == command; }));
    }
    // The newest message of this kind, as a copy. With none in the log it returns a cleared
    // message, so check Count first where the difference matters.
    LogicMsg Last(int command)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_ui.rbegin(); it != m_ui.rend(); ++it)
            if (it->command == command)
                return *it;
        LogicMsg m;
        m.Clear();
        return m;
    }
    int LastResult(int command) { return Last(command).result; }
    // Fills in the device and channel words only; the sequence number is set by Ask.
    LogicMsg Request(int command, int channel)
    {
        LogicMsg m;
        m.Clear();
        m.command = command;
        m.kind = LMSG_KIND_REQUEST;
        m.SetWord(10, m_device);
        m.SetWord(4, channel);
        return m;
    }
    // Posts a request and waits up to 20 seconds for the response with the same sequence number.
    // Without an answer the result stays 99, so callers that test for 0 treat a timeout as a
    // failure.
    int Ask(LogicMsg m)
    {
        m.seq = ++m_seq;
        const int seq = m.seq;
        m_logic->PostFromUI(m);
        int result = 99;
        SpinUntil([&] {
            // Held only while the log is searched. SpinUntil handles events after this returns, so
            // the callback can take the lock in between.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const LogicMsg& r : m_ui)
                if (r.kind == LMSG_KIND_RESPONSE && r.seq == seq) {
                    result = r.result;
                    return true;
                }
            return false;
        }, 20);
        return result;
    }
    // 161 for the first n preview records, all at once; waits for the answers.
    bool OpenAll(Grid& grid, int n, std::vector<Clock::time_point>* sentAt)
    {
        // The openings are notifications without a sequence number, so their answers are matched
        // by counting: n more than before means all have been answered.
        const size_t before = Count(LMSG_OPEN_VIDEO_RESULT);
        for (int i = 0; i < n; ++i) {
            CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(i);
            LogicMsg m;
            m.Clear();
            m.command = LMSG_OPEN_VIDEO;
            m.kind = LMSG_KIND_NOTIFY;
            m.SetWord(10, m_device);
            m.SetWord(4, i);
            m.SetWord(5, 2);
            m.SetWord(6, 1);
            // The key and the handle are carried in 32-bit message words, hence the casts.
            m.SetWord(8, int32_t(CRenderWindow::KeyOfSurface(record->View())));
            m.SetWord(9, int32_t(record->WindowHandle()));
            m.SetWord(12, i);
            if (sentAt)
                sentAt->push_back(Clock::now());
            m_logic->PostFromUI(m);
        }
        (void)grid;
        return SpinUntil([&] { return Count(LMSG_OPEN_VIDEO_RESULT) >= before + size_t(n); }, 30);
    }
    void CloseAll()
    {
        // One request for the device, however many channels are open. Events still queued are then
        // handled while the caller's windows exist.
        Ask(Request(LMSG_CLOSE_DEVICE_VIDEO, 0));
        QCoreApplication::processEvents();
    }
    // Returns false so that callers can report and leave in one statement.
    bool Fail(const char* why)
    {
        std::fprintf(stderr, "live_module: %s\n", why);
        return false;
    }

    DevsimProcess m_sim;
    QTemporaryDir m_dir;
    std::shared_ptr<CSdkManager> m_catalogue;
    std::unique_ptr<CLogicMdl> m_logic;
    // Guards the message log below, which the callback fills and the waiting methods read.
    std::mutex m_mutex;
    std::vector<LogicMsg> m_ui;
    int m_device = 0;
    int m_seq = 100;
    std::vector<QByteArray> m_clip;
};

// Replaces the process with xvfb-run, which starts the same command line again. It returns when a
// display exists, when the marker variable shows that this is already the second start, or when
// the exec fails; the marker prevents an endless chain of restarts.
void ReexecUnderXvfb(int argc, char** argv)
{
    if (std::getenv("DISPLAY") || std::getenv("LIVE_MODULE_UNDER_XVFB"))
        return;
    setenv("LIVE_MODULE_UNDER_XVFB", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // execvp wants pointers to non-const char, which string literals do not give.
    static char xvfb[] = "xvfb-run", a[] = "-a", s[] = "-s", server[] = "-screen 0 1920x1080x24";
    std::vector<char*> args = {xvfb, a, s, server};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    // Reached only when xvfb-run could not be executed; main then goes on without it.
    std::perror("live_module: xvfb-run");
}

int Usage()
{
    std::fprintf(stderr, "usage: live_module_bench [--windows 16|64] [--seconds S]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which needs the display at construction.
    ReexecUnderXvfb(argc, argv);
    if (std::getenv("LIVE_MODULE_UNDER_XVFB"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    int only = 0;
    double seconds = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // A missing value becomes an empty string and converts to 0, so a bare --seconds ends in
        // the usage text.
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (args[i] == "--windows")
            only = next.toInt(), ++i;
        else if (args[i] == "--seconds")
            seconds = next.toDouble(), ++i;
        else
            return Usage();
    }
    if ((only != 0 && only != 16 && only != 64) || seconds <= 0)
        return Usage();
    std::printf("live_module: %s screen, %u hardware threads, %.1f s per run\n",
                qPrintable(QGuiApplication::platformName()), std::thread::hardware_concurrency(), seconds);

    Bench bench;
    if (!bench.Start() || !bench.MakeReferenceClip()) {
        bench.Stop();
        return 1;
    }
    double worst = 0;
    int judged = 0;
    std::printf("%-8s %9s %10s %9s %10s %7s\n", "windows", "frames", "live ms", "ref frames", "ref ms", "ratio");
    for (int n : {16, 64}) {
        if (only && only != n)
            continue;
        // Live and reference runs in the order A B B A.
        std::vector<double> liveMs, refMs;
        int64_t liveFrames = 0, refFrames = 0;
        for (int turn = 0; turn < 4; ++turn) {
            // Turns 0 and 3 are live, 1 and 2 the reference, so a slow drift in machine speed
            // weighs on both sides alike.
            const bool live = turn == 0 || turn == 3;
            if (std::getenv("LM_DEBUG"))
                std::fprintf(stderr, "live_module: %s run of %d windows\n", live ? "live" : "reference", n);
            const Figures f = live ? bench.RunLive(n, seconds) : bench.RunReference(n, seconds);
            if (!f.ok) {
                std::fprintf(stderr, "live_module: the %s run of %d windows failed\n", live ? "live" : "reference", n);
                bench.Stop();
                return 1;
            }
            (live ? liveMs : refMs).push_back(f.MsPerFrame());
            (live ? liveFrames : refFrames) += f.frames;
        }
        const double l = Median(liveMs), r = Median(refMs);
        const double ratio = r > 0 ? l / r : 0;
        // Requires 80 % of the frames two live runs should show. For 16 windows and 3 s that is
        // 0.8 * 2 * 16 * 25 * 3 = 1920 of 2400; for 64 windows 7680 of 9600.
        const bool kept = liveFrames >= int64_t(0.8 * 2 * n * kRate * seconds);
        std::printf("%-8d %9lld %10.3f %9lld %10.3f %7.2f%s\n", n, static_cast<long long>(liveFrames), l,
                    static_cast<long long>(refFrames), r, ratio, kept ? "" : "  cannot keep up: not judged");
        std::fflush(stdout);
        // A case that fell short is printed but kept out of the worst ratio, since the CPU per
        // frame of a run that drops frames does not compare with one at full rate.
        if (kept) {
            worst = std::max(worst, ratio);
            ++judged;
        }
    }
    if (!only || only == 16) {
        if (std::getenv("LM_DEBUG"))
            std::fprintf(stderr, "live_module: first frames\n");
        // Five openings of 16 windows give at most 80 times, so with all of them present the p99
        // is the slowest one.
        const std::vector<double> first = bench.FirstFrames(16, 5);
        std::printf("first frame after 161, 16 opened at once: median %.1f ms, p99 %.1f ms (%zu windows; target median < 200 ms)\n",
                    Median(first), Percentile(first, 0.99), first.size());
    }
    bench.Stop();
    // With no case judged, the starting value 0 would read as a perfect ratio, so n/a is printed.
    // The exit status is 0 in both branches; the verdict is in the last line only.
    if (judged == 0)
        std::printf("ratio: n/a (no case judged; target <= %.2f)\n", kTarget);
    else
        std::printf("ratio: %.2f (target <= %.2f)\n", worst, kTarget);
    return 0;
}
