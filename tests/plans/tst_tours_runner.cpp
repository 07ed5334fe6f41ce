// The tour runner on a manual clock against a handler that keeps 64 window
// records as the live view would: the edge cases of the tour as one table of
// scripted ticks, a window that shows nothing, the runner's own thread, and
// the program's handler on the state hub's records with a real device view
// handle whose sends are recorded.
#include "core/AppContext.h"
#include "core/LogicMsg.h"
#include "core/XmlMonitorScheme.h"
#include "logic/DeviceViewHandle.h"
#include "logic/LoginClock.h"
#include "pages/plans/ProcessMonitorProject.h"
#include "tests/login/LoginTestUtil.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <mutex>

namespace {

// The live windows as the handler sees them: what each shows and who opened
// it. Opens of a device in `failing` leave the window empty, as a failed open does.
class FakeWindows : public IMonitorProjectHandler
{
public:
    struct Wnd {
        int state = 0, kind = 0;
        uint32_t device = 0;
        int channel = 0;
    };
    Wnd w[64];
    QStringList log;   // "open 2 10:0", "close 2", "closeAll 4"
    QSet<uint32_t> failing;
    mutable std::mutex mutex;

    bool IsWindowBusy(int i) override
    {
        std::lock_guard<std::mutex> l(mutex);
        return w[i].state == 1 && w[i].kind != 3;
    }
    int CloseWindows(int count) override
    {
        std::lock_guard<std::mutex> l(mutex);
        log << QStringLiteral("closeAll %1").arg(count);
        for (int i = 0; i < count; ++i)
            w[i] = Wnd();
        return 0;
    }
    QString GetWindowKey(int i) override
    {
        std::lock_guard<std::mutex> l(mutex);
        return QStringLiteral("%1:%2").arg(w[i].device).arg(w[i].channel);
    }
    int OpenInWindow(const XMLChannel* ch, int i) override
    {
        std::lock_guard<std::mutex> l(mutex);
        if (w[i].device == uint32_t(ch->id) && w[i].channel == ch->no)
            return 0;
        log << QStringLiteral("open %1 %2:%3").arg(i).arg(ch->id).arg(ch->no);
        w[i] = Wnd();
        if (!failing.contains(uint32_t(ch->id)))
            w[i] = Wnd{1, 3, uint32_t(ch->id), ch->no};
        return 0;
    }
    int CloseIfOther(uint32_t device, int channel, int i) override
    {
        std::lock_guard<std::mutex> l(mutex);
        if (w[i].state == 1 && w[i].kind != 3 && w[i].device == device && w[i].channel == channel)
            return 0;
        if (w[i].state != 0)
            log << QStringLiteral("close %1").arg(i);
        w[i] = Wnd();
        return 0;
    }
    QStringList Take()
    {
        std::lock_guard<std::mutex> l(mutex);
        QStringList out = log;
        log.clear();
        return out;
    }
};

// A task: one list per window of (device, stay) pairs, channel 0, main stream.
std::unique_ptr<XMLTask> MakeTask(const char* name, const QList<QList<QPair<int, int>>>& windows)
{
    std::unique_ptr<XMLTask> t(new XMLTask(1, name, 0));
    t->SetWindowCount(windows.size());
    for (int i = 0; i < windows.size(); ++i)
        for (const auto& c : windows[i])
            t->GetWindow(i)->AddChannel(c.first, 0, 1, c.second, 0);
    return t;
}

} // namespace

class TestToursRunner : public QObject
{
    Q_OBJECT

    std::shared_ptr<CManualLoginClock> m_clock;
    FakeWindows m_wnd;
    std::unique_ptr<CProcessMonitorProject> m_runner;

    // One tick at clock second `at` (seconds from the test's start).
    QStringList TickAt(int64_t at)
    {
        const int64_t target = 1700000000000LL + at * 1000;
        m_clock->Advance(target - m_clock->NowMs());
        m_runner->Step();
        return m_wnd.Take();
    }

private slots:
    void init()
    {
        m_clock = std::make_shared<CManualLoginClock>();
        for (auto& w : m_wnd.w)
            w = FakeWindows::Wnd();
        m_wnd.failing.clear();
        m_wnd.Take();
        m_runner.reset(new CProcessMonitorProject(&m_wnd, m_clock));
    }
    void cleanup() { m_runner.reset(); }

    // The edge cases, each a task and a script of ticks with what the
    // handler is asked in each.
    void tourScripts_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("script");   // "second|expected;expected" per tick
        // A 15 s, B 30 s: A at once, B at the first tick 15 s on, A 30 s later.
        QTest::newRow("A then B by their stays")
            << "ab" << QStringList{"0|closeAll 1;open 0 10:0", "14|", "15|open 0 11:0", "44|", "45|open 0 10:0",
                                   "59|", "60|open 0 11:0"};
        // One channel: opened once; afterwards its stay only restarts.
        QTest::newRow("single channel opens once")
            << "single" << QStringList{"0|closeAll 1;open 0 10:0", "20|", "40|", "100|"};
        // A stay of 0 switches every tick.
        QTest::newRow("stay 0 switches every tick")
            << "zero" << QStringList{"0|closeAll 1;open 0 10:0", "1|open 0 11:0", "2|open 0 10:0"};
        // The clock set back: the unsigned difference is huge, so the
        // window switches in the next tick.
        QTest::newRow("clock set back")
            << "ab" << QStringList{"100|closeAll 1;open 0 10:0", "50|open 0 11:0", "51|"};
        // closeFirst false (the start-up restore): the operator's window 0
        // stays and is skipped; window 1 tours.
        QTest::newRow("restore keeps the operator's window")
            << "operator-keep" << QStringList{"0|open 1 12:0", "30|open 1 13:0"};
        // closeFirst true: windows 0 to n - 1 are closed first, the
        // operator's too, and then both tour.
        QTest::newRow("close first takes every window")
            << "operator-close" << QStringList{"0|closeAll 2;open 0 10:0;open 1 12:0"};
        // A channel that fails to open: the window shows nothing, so a 60 s
        // stay counts 10 s, then the tour moves on.
        QTest::newRow("dark window moves on after 10 s")
            << "dark-multi" << QStringList{"0|closeAll 1;open 0 20:0", "9|", "10|open 0 11:0", "69|", "70|open 0 20:0"};
        // A single channel that shows nothing is opened again every 10 s.
        QTest::newRow("dark single channel reopened")
            << "dark-single" << QStringList{"0|closeAll 1;open 0 20:0", "5|", "10|open 0 20:0", "20|open 0 20:0"};
        // An empty window list and a task of 0 windows do nothing.
        QTest::newRow("empty lists do nothing") << "empty" << QStringList{"0|closeAll 2", "100|"};
    }
    void tourScripts()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, script);
        std::unique_ptr<XMLTask> task;
        bool closeFirst = true;
        if (setup == "ab" || setup == "dark-multi") {
            task = MakeTask("ab", {{{10, 15}, {11, 30}}});
            if (setup == "dark-multi") {
                task = MakeTask("ab", {{{20, 60}, {11, 60}}});
                m_wnd.failing.insert(20);
            }
        } else if (setup == "single" || setup == "dark-single") {
            task = MakeTask("one", {{{setup == "single" ? 10 : 20, 15}}});
            if (setup == "dark-single")
                m_wnd.failing.insert(20);
        } else if (setup == "zero") {
            task = MakeTask("zero", {{{10, 0}, {11, 0}}});
        } else if (setup.startsWith("operator")) {
            task = MakeTask("two", {{{10, 30}, {11, 30}}, {{12, 30}, {13, 30}}});
            m_wnd.w[0] = FakeWindows::Wnd{1, 1, 99, 0};
            closeFirst = setup == "operator-close";
        } else if (setup == "empty") {
            task = MakeTask("empty", {{}, {}});
        }
        m_runner->SetTask(task.get(), closeFirst);
        for (const QString& step : script) {
            const int64_t at = step.section('|', 0, 0).toLongLong();
            const QStringList expected = step.section('|', 1).split(';', Qt::SkipEmptyParts);
            QCOMPARE(TickAt(at), expected);
        }
        if (setup == "operator-keep")
            QCOMPARE(m_wnd.w[0].device, 99u);
    }

    // A window already showing the channel is left alone; the task switched
    // while running restarts every window of the new task.
    void switchingTasks()
    {
        auto one = MakeTask("one", {{{10, 30}, {11, 30}}});
        auto two = MakeTask("two", {{{12, 30}}, {{13, 30}}});
        m_runner->SetTask(one.get(), true);
        QCOMPARE(TickAt(0), (QStringList{"closeAll 1", "open 0 10:0"}));
        m_runner->SetTask(two.get(), true);
        QCOMPARE(TickAt(1), (QStringList{"closeAll 2", "open 0 12:0", "open 1 13:0"}));
        QCOMPARE(m_runner->TaskName(), QStringLiteral("two"));
        // The copy is the runner's own: the scheme's task may change or go.
        two.reset();
        QCOMPARE(TickAt(40), QStringList());
    }

    // StopPlan closes the windows that are closed or the tour's, leaves
    // the operator's, and discards the copy: a start without SetTask opens nothing.
    void stopClosesOnlyTourWindows()
    {
        auto task = MakeTask("two", {{{10, 30}}, {{12, 30}}, {}});
        m_runner->SetTask(task.get(), false);
        QCOMPARE(TickAt(0), (QStringList{"open 0 10:0", "open 1 12:0"}));
        m_wnd.w[1] = FakeWindows::Wnd{1, 1, 12, 0};   // the operator took window 1 over
        m_runner->StopPlan();
        QCOMPARE(m_wnd.Take(), QStringList{"close 0"});
        QCOMPARE(m_wnd.w[1].device, 12u);
        QVERIFY(!m_runner->HasTask());
        QCOMPARE(TickAt(100), QStringList());
        // StopPlan without a tour closes nothing.
        m_runner->StopPlan();
        QCOMPARE(m_wnd.Take(), QStringList());
    }

    // The runner's own thread on the manual clock: it ticks once a clock
    // second, and StopPlan ends it at once.
    void ownThread()
    {
        auto task = MakeTask("ab", {{{10, 2}, {11, 3}}});
        m_runner->SetTask(task.get(), true);
        QVERIFY(m_runner->StartPlan());
        QVERIFY(m_clock->WaitForIdle(1, 10000));   // the first tick ran, the thread sleeps
        QCOMPARE(m_wnd.Take(), (QStringList{"closeAll 1", "open 0 10:0"}));
        QVERIFY(m_clock->Run(2000, 1000, 1));
        QCOMPARE(m_wnd.Take(), QStringList{"open 0 11:0"});
        QVERIFY(m_clock->Run(3000, 1000, 1));
        QCOMPARE(m_wnd.Take(), QStringList{"open 0 10:0"});
        QVERIFY(m_runner->StartPlan());   // already running: nothing else
        m_runner->StopPlan();
        QVERIFY(!m_runner->isRunning());
        QCOMPARE(m_wnd.Take(), QStringList{"close 0"});
    }

    // The program's handler on the hub's live records with a device view
    // handle whose requests are recorded.
    void programHandler()
    {
        TestStore store;
        const int dev = store.AddDevice("127.0.0.1", 9000, 0);
        CAppContext* hub = CAppContext::Instance();
        for (int n = 0; n < 4; ++n)
            hub->PreviewWindow(n)->Reset();
        std::vector<LogicMsg> sent;
        CDeviceViewHandle view([&](LogicMsg& m) { sent.push_back(m); return 0; }, nullptr);
        CProjectCommandHandler handler(hub, &view, m_clock);
        // Busy: only a window open with another kind than the tour's.
        struct Row { int state, kind; bool busy; };
        for (const Row& r : {Row{0, 0, false}, Row{1, 3, false}, Row{1, 1, true}, Row{1, 2, true}}) {
            hub->PreviewWindow(0)->Modify([&](PlayWndState& s) {
                s.nState = r.state;
                s.nLiveKind = r.kind;
                s.nDevId = 12;
                s.nChannel = 3;
            });
            QCOMPARE(handler.IsWindowBusy(0), r.busy);
            QCOMPARE(handler.GetWindowKey(0), QStringLiteral("12:3"));
        }
        QVERIFY(handler.IsWindowBusy(64));
        QCOMPARE(handler.GetWindowKey(64), QString());
        hub->PreviewWindow(0)->Reset();
        QCOMPARE(handler.GetWindowKey(0), QStringLiteral("0:0"));
        // An open of a device not logged in asks for the login, marked as a tour's.
        XMLChannel ch(dev, 1, 2, 10, 0);
        QCOMPARE(handler.OpenInWindow(&ch, 2), 0);
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].command, int(LMSG_LOGIN_DEVICE));
        QCOMPARE(sent[0].Word(4), 1);
        // A window already showing the channel is left alone.
        sent.clear();
        hub->PreviewWindow(2)->Modify([&](PlayWndState& s) {
            s.nState = 1;
            s.nLiveKind = 3;
            s.nDevId = dev;
            s.nChannel = 1;
        });
        QCOMPARE(handler.OpenInWindow(&ch, 2), 0);
        QVERIFY(sent.empty());
        QCOMPARE(handler.OpenInWindow(&ch, 64), -1);
        // CloseIfOther keeps the operator's window with exactly this channel.
        hub->PreviewWindow(2)->SetLiveKind(1);
        handler.CloseIfOther(uint32_t(dev), 1, 2);
        QVERIFY(sent.empty());
        handler.CloseIfOther(uint32_t(dev), 0, 2);
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].command, int(LMSG_CLOSE_WINDOW_VIDEO));
        QCOMPARE(hub->PreviewWindow(2)->State(), 0);
        // CloseWindows closes 0 to n - 1 whatever they show.
        sent.clear();
        handler.CloseWindows(3);
        QCOMPARE(int(sent.size()), 3);
    }
};

QTEST_GUILESS_MAIN(TestToursRunner)
#include "tst_tours_runner.moc"
