/*
 * Checks the queue, request numbering, saved contexts and thread shutdown of CProcessBase through
 * a subclass that records what its handlers receive. Most tests never start the thread: they post
 * records and call ProcessOneMessage by hand, so each step runs on the test thread and can be
 * compared at once. A plain CProcessBase that is not started serves as parent or target, and its
 * queue collects answers and sent requests for inspection. Where a test does start the module,
 * handlers run on another thread, so it waits on a sink or a queue count before comparing.
 */
#include <QtTest>

#include <atomic>
#include <string>

#include "platform/DebugOutput.h"
#include "tests/foundation/FoundationTestUtil.h"
#include "logic/ProcessBase.h"

namespace {

// A module whose handlers record what they see and answer as told.
class ProbeModule : public CProcessBase
{
public:
    explicit ProbeModule(CProcessBase* parent) : CProcessBase(parent, false) {}
    // Stops the thread while this class's handlers and sinks still exist. The base destructor runs
    // after they are gone, so a thread still running then could reach destroyed members.
    ~ProbeModule() override { Stop(-1); }

    int ModuleId() const override { return LMOD_CONFIGURE; }

    // These are atomic because the test thread and the module's thread both use them once Start
    // has been called.
    std::atomic<int> requestResult{0};
    std::atomic<int> handlerDelayMs{0};
    std::atomic<bool> handlerDone{false};
    RecordSink requests, notifications, responses, keptForResponses;

protected:
    // The return value steers the base class: 0 leaves the answer to the handler, while any other
    // value goes back as the result of a response.
    int OnRequest(LogicMsg& msg) override
    {
        // handlerDone is set only after a requested delay, so a true value proves that the handler
        // got through its sleep.
        if (handlerDelayMs.load() > 0) {
            QThread::msleep(static_cast<unsigned long>(handlerDelayMs.load()));
            handlerDone = true;
        }
        requests.Add(msg);
        return requestResult.load();
    }
    int OnNotify(LogicMsg& msg) override
    {
        notifications.Add(msg);
        return 0;
    }
    // Both sinks are filled in the same call, so entry i of one belongs to entry i of the other.
    int OnResponse(LogicMsg& response, LogicMsg& kept) override
    {
        responses.Add(response);
        keptForResponses.Add(kept);
        return 0;
    }
};

// Captures debug lines for the duration of a test.
class DebugCapture
{
public:
    DebugCapture()
    {
        // The lambda captures this, so the destructor has to put the earlier sink back. The lock
        // allows lines to arrive from another thread while Count runs.
        m_previous = SetDebugSink([this](const std::string& s) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(s);
        });
    }
    ~DebugCapture() { SetDebugSink(m_previous); }
    // Counts matching lines, not occurrences: a line that holds the text twice adds one.
    int Count(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const auto& l : m_lines)
            n += l.find(part) != std::string::npos;
        return n;
    }

private:
    DebugSink m_previous;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace

class TestProcessBase : public QObject
{
    Q_OBJECT
private slots:
    void drainsQueueOnePerPass();
    void refusedRequestIsAnsweredOnce_data();
    void refusedRequestIsAnsweredOnce();
    void sendNumbersAndMatchesOutOfOrder();
    void unknownResponseAndKindAreDropped();
    void contextsAreTakenOnce();
    void sendWithoutTargetOrParentFails();
    void runningModuleServesPostsInBothIdleModes_data();
    void runningModuleServesPostsInBothIdleModes();
    void stopWaitsForBusyHandler();
    void stopBeforeStartIsHarmless();
    void destructorDiscardsQueuedRecords();
};

// Each call handles one record: three posts give three returns of 0, and the fourth call finds the
// queue empty and returns 1.
void TestProcessBase::drainsQueueOnePerPass()
{
    CProcessBase parent(nullptr, false);
    ProbeModule m(&parent);
    for (int i = 0; i < 3; ++i)
        m.PostMsg(MakeMsg(260 + i, LMSG_KIND_NOTIFY));
    QCOMPARE(m.ProcessOneMessage(), 0);
    QCOMPARE(m.ProcessOneMessage(), 0);
    QCOMPARE(m.ProcessOneMessage(), 0);
    QCOMPARE(m.ProcessOneMessage(), 1);
    const auto got = m.notifications.Records();
    QCOMPARE(int(got.size()), 3);
    QCOMPARE(got[0].command, 260);   // FIFO
    QCOMPARE(got[2].command, 262);
}

// Only 0 suppresses the automatic answer. The row with 5 shows that positive results are sent back
// too, so the rule is nonzero, not negative.
void TestProcessBase::refusedRequestIsAnsweredOnce_data()
{
    QTest::addColumn<int>("handlerResult");
    QTest::addColumn<int>("answers");
    QTest::newRow("handler answers itself") << 0 << 0;
    QTest::newRow("refused -3") << -3 << 1;
    QTest::newRow("refused -1") << -1 << 1;
    QTest::newRow("positive result") << 5 << 1;
}

void TestProcessBase::refusedRequestIsAnsweredOnce()
{
    QFETCH(int, handlerResult);
    QFETCH(int, answers);
    CProcessBase parent(nullptr, false);
    ProbeModule m(&parent);
    m.requestResult = handlerResult;
    LogicMsg req = MakeMsg(262, LMSG_KIND_REQUEST, LMOD_UI, LMOD_CONFIGURE);
    // Distinct values, such as 70 in word 10, show that the response carries the request's own
    // words back. Source and dest, which the answer swaps, are checked separately.
    for (int i = 4; i <= 142; ++i)
        req.SetWord(i, i * 7);
    req.seq = 41;
    m.PostMsg(req);
    QCOMPARE(m.ProcessOneMessage(), 0);
    QCOMPARE(parent.QueuedCount(), answers);
    // With a handler result of 0 the parent's queue is empty, so there is no response to examine.
    if (!answers)
        return;
    LogicMsg resp;
    QCOMPARE(parent.TakeQueued(resp), 0);
    QCOMPARE(resp.kind, int(LMSG_KIND_RESPONSE));
    QCOMPARE(resp.result, handlerResult);
    QCOMPARE(resp.source, int(LMOD_CONFIGURE));
    QCOMPARE(resp.dest, int(LMOD_UI));
    QCOMPARE(resp.seq, 41);
    QCOMPARE(resp.command, 262);
    for (int i = 4; i <= 142; ++i)
        QCOMPARE(resp.Word(i), i * 7);
}

// SendMsg writes the number into the caller's record and keeps the request until its response is
// processed. Answering number 2 first must bring back the kept record with device 2, which shows
// that matching goes by seq and not by arrival order.
void TestProcessBase::sendNumbersAndMatchesOutOfOrder()
{
    CProcessBase target(nullptr, false);
    ProbeModule m(nullptr);
    LogicMsg a = MakeMsg(202, LMSG_KIND_REQUEST, LMOD_CONFIGURE, LMOD_LOGINDEVICE);
    a.SetWord(LW_DEVICE, 1);
    LogicMsg b = a;
    b.SetWord(LW_DEVICE, 2);
    QCOMPARE(m.SendMsg(a, &target), 0);
    QCOMPARE(m.SendMsg(b, &target), 0);
    QCOMPARE(a.seq, 1);
    QCOMPARE(b.seq, 2);
    QCOMPARE(m.KeptCount(), 2);

    // Notifications and responses are sent unchanged and not kept.
    LogicMsg n = MakeMsg(276, LMSG_KIND_NOTIFY);
    n.seq = 99;
    QCOMPARE(m.SendMsg(n, &target), 0);
    QCOMPARE(n.seq, 99);
    QCOMPARE(m.KeptCount(), 2);

    LogicMsg qa, qb;
    // These two takes leave the notification in the target's queue, where it plays no further
    // part.
    QCOMPARE(target.TakeQueued(qa), 0);
    QCOMPARE(target.TakeQueued(qb), 0);
    LogicMsg rb, ra;
    CProcessBase::MakeResponse(qb, rb, 0);
    CProcessBase::MakeResponse(qa, ra, -6);
    m.PostMsg(rb);   // the answer to the second arrives first
    m.PostMsg(ra);
    m.ProcessOneMessage();
    m.ProcessOneMessage();
    const auto kept = m.keptForResponses.Records();
    const auto resp = m.responses.Records();
    QCOMPARE(int(kept.size()), 2);
    QCOMPARE(kept[0].Word(LW_DEVICE), 2);
    QCOMPARE(resp[0].seq, 2);
    QCOMPARE(kept[1].Word(LW_DEVICE), 1);
    QCOMPARE(resp[1].result, -6);
    QCOMPARE(m.KeptCount(), 0);
}

// A return of 0 only says that a record was consumed. None of the three may reach a handler or
// cause an answer to the parent; the debug line is their only trace.
void TestProcessBase::unknownResponseAndKindAreDropped()
{
    // Declared first so that it is destroyed last: lines written while the module and parent go
    // away still find a live sink.
    DebugCapture debug;
    CProcessBase parent(nullptr, false);
    ProbeModule m(&parent);
    LogicMsg stray = MakeMsg(262, LMSG_KIND_RESPONSE, LMOD_LOGIC, LMOD_CONFIGURE);
    stray.seq = 12345;
    m.PostMsg(stray);
    m.PostMsg(MakeMsg(262, 9));
    m.PostMsg(MakeMsg(262, -1));
    QCOMPARE(m.ProcessOneMessage(), 0);
    QCOMPARE(m.ProcessOneMessage(), 0);
    QCOMPARE(m.ProcessOneMessage(), 0);
    QCOMPARE(int(m.responses.Size()), 0);
    QCOMPARE(int(m.requests.Size()), 0);
    QCOMPARE(int(m.notifications.Size()), 0);
    QCOMPARE(parent.QueuedCount(), 0);
    QCOMPARE(debug.Count("no kept request"), 1);
    QCOMPARE(debug.Count("unknown kind"), 2);
}

// Saving the same record twice gives two keys, 1 and 2. Taking a context removes it, so the second
// take of k1 fails like the unknown key 777, and only k2 remains.
void TestProcessBase::contextsAreTakenOnce()
{
    ProbeModule m(nullptr);
    LogicMsg a = MakeMsg(262, LMSG_KIND_REQUEST);
    a.SetWord(LW_DEVICE, 5);
    const int k1 = m.SaveContext(a);
    const int k2 = m.SaveContext(a);
    QCOMPARE(k1, 1);
    QCOMPARE(k2, 2);
    LogicMsg out;
    out.Clear();
    QCOMPARE(m.TakeContext(k1, out), 0);
    QCOMPARE(out.Word(LW_DEVICE), 5);
    QCOMPARE(m.TakeContext(k1, out), -1);
    QCOMPARE(m.TakeContext(777, out), -1);
    QCOMPARE(m.ContextCount(), 1);
}

// A request that could not be sent must not stay kept, since no response would ever release it.
void TestProcessBase::sendWithoutTargetOrParentFails()
{
    ProbeModule m(nullptr);
    LogicMsg a = MakeMsg(262, LMSG_KIND_REQUEST);
    QCOMPARE(m.SendMsg(a), -1);
    QCOMPARE(m.KeptCount(), 0);
}

void TestProcessBase::runningModuleServesPostsInBothIdleModes_data()
{
    QTest::addColumn<bool>("wakeOnPost");
    QTest::newRow("sleep ended by a post") << true;
    QTest::newRow("full 10 ms sleeps") << false;
}

void TestProcessBase::runningModuleServesPostsInBothIdleModes()
{
    QFETCH(bool, wakeOnPost);
    // The idle mode is static and so shared by all modules. The old value is put back after the
    // inner block has destroyed this module.
    const bool before = CProcessBase::WakeOnPost();
    CProcessBase::SetWakeOnPost(wakeOnPost);
    {
        CProcessBase parent(nullptr, false);
        ProbeModule m(&parent);
        m.requestResult = -2;
        m.Start(QThread::InheritPriority);
        for (int i = 0; i < 50; ++i) {
            LogicMsg r = MakeMsg(252, LMSG_KIND_REQUEST, LMOD_UI, LMOD_CONFIGURE);
            r.seq = i + 1;
            m.PostMsg(r);
            if (i % 10 == 0)
                QThread::msleep(3);   // let the module fall idle in between
        }
        QVERIFY(m.requests.WaitFor(50));
        // The handler records a request before the base class sends its answer, so the last
        // answers may still be on their way when WaitFor returns. Hence the polling.
        QTRY_COMPARE_WITH_TIMEOUT(parent.QueuedCount(), 50, 5000);
        QVERIFY(m.Stop(-1));
        QVERIFY(!m.isRunning());
    }
    CProcessBase::SetWakeOnPost(before);
}

void TestProcessBase::stopWaitsForBusyHandler()
{
    CProcessBase parent(nullptr, false);
    ProbeModule m(&parent);
    // The request leaves the queue before the handler sleeps its 100 ms, so Stop is normally
    // called in the middle of the handler and has to wait for it.
    m.handlerDelayMs = 100;
    m.requestResult = -1;
    m.Start(QThread::InheritPriority);
    m.PostMsg(MakeMsg(252, LMSG_KIND_REQUEST, LMOD_UI, LMOD_CONFIGURE));
    QTRY_COMPARE_WITH_TIMEOUT(m.QueuedCount(), 0, 5000);   // taken: the handler runs
    QVERIFY(m.Stop(-1));
    QVERIFY(m.handlerDone.load());
    QCOMPARE(parent.QueuedCount(), 1);   // its answer was sent before the thread ended
}

void TestProcessBase::stopBeforeStartIsHarmless()
{
    ProbeModule m(nullptr);
    QVERIFY(m.Stop(-1));
    QVERIFY(m.Stop(0));
    m.Start(QThread::InheritPriority);   // a stopped module can still be started
    QVERIFY(m.isRunning());
    QVERIFY(m.Stop(-1));
}

void TestProcessBase::destructorDiscardsQueuedRecords()
{
    // The parent outlives the inner block so that its queue can be counted after the module has
    // gone with a queued request, a kept request and a saved context still in it.
    CProcessBase parent(nullptr, false);
    {
        ProbeModule m(&parent);
        m.PostMsg(MakeMsg(252, LMSG_KIND_REQUEST));
        LogicMsg r = MakeMsg(252, LMSG_KIND_REQUEST);
        m.SendMsg(r, &parent);
        m.SaveContext(r);
    }   // no answer is produced for the discarded request
    QCOMPARE(parent.QueuedCount(), 1);   // only the request the module sent
}

QTEST_GUILESS_MAIN(TestProcessBase)
#include "tst_processbase.moc"
