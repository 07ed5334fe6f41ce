/*
 * Sends requests through the whole chain: the bridge passes them to the logic layer, which routes
 * and answers them, and the bridge's own thread hands each answer to the handlers with the request
 * kept for it. StartWork has to come before SendMsgToLogic, which otherwise returns -1, and
 * CloseAllWork ends the logic layer again. Every test begins with a released hub and a temporary
 * application folder. The later tests take the bridge, the hub and the logic layer down in
 * different orders, some with answers still under way.
 */
#include <QtTest>

#include <atomic>
#include <set>
#include <thread>

#include "core/AppContext.h"
#include "platform/DebugOutput.h"
#include "tests/foundation/FoundationTestUtil.h"
#include "logic/LogicMdl.h"
#include "logic/UiMsgBridge.h"

namespace {

// What the UI message thread handed to the handlers.
struct Answers
{
    RecordSink kept, responses, notifications;
    // Guards only the set of thread ids, which the response handler fills on the bridge's thread.
    std::mutex threadMutex;
    std::set<Qt::HANDLE> threads;

    // The handlers capture this, so an Answers object has to outlive the bridge's use of it. The
    // tests declare it before the bridge and attach it before StartWork.
    void Attach(CUiMsgBridge& bridge)
    {
        bridge.SetResponseHandler([this](const LogicMsg& k, const LogicMsg& r) {
            {
                std::lock_guard<std::mutex> lock(threadMutex);
                threads.insert(QThread::currentThreadId());
            }
            // The kept request is stored before its response. Once a test has waited for n
            // responses, the first n kept requests are there as well.
            kept.Add(k);
            responses.Add(r);
        });
        bridge.SetNotifyHandler([this](const LogicMsg& n) { notifications.Add(n); });
    }
};

} // namespace

class TestRoundTrip : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void requestIsNumberedRoutedAnsweredAndMatched_data();
    void requestIsNumberedRoutedAnsweredAndMatched();
    void notificationToRouterProducesNoAnswer();
    void responseWithoutKeptRequestIsDropped();
    void sendWithoutLogicLayerKeepsNothing();
    void manySendersAllAnswered();
    void closeAllWorkJoinsEverything();
    void hubReleasedBeforeBridge();
    void bridgeDestroyedWhileLogicIsDeleted();

private:
    QTemporaryDir* m_dir = nullptr;
};

// The old hub is released before the folder changes, so the hub that the test creates next starts
// with the temporary folder in place.
void TestRoundTrip::init()
{
    CAppContext::Release();
    m_dir = new QTemporaryDir;
    CAppContext::SetApplicationFolder(m_dir->path());
}

// The hub goes before the directory does, because deleting the QTemporaryDir also removes the
// folder from disk.
void TestRoundTrip::cleanup()
{
    CAppContext::Release();
    CAppContext::SetApplicationFolder(QString());
    delete m_dir;
    m_dir = nullptr;
}

// One command from each of the five module ranges, then 250 and 600, which belong to none and are
// answered by the router itself.
void TestRoundTrip::requestIsNumberedRoutedAnsweredAndMatched_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("live 160") << 160;
    QTest::newRow("login 202") << 202;
    QTest::newRow("configuration 262") << 262;
    QTest::newRow("talk 352") << 352;
    QTest::newRow("playback 402") << 402;
    QTest::newRow("router 250") << 250;
    QTest::newRow("router 600") << 600;
}

void TestRoundTrip::requestIsNumberedRoutedAnsweredAndMatched()
{
    QFETCH(int, command);
    Answers answers;
    CUiMsgBridge bridge;
    answers.Attach(bridge);
    QCOMPARE(bridge.StartWork(), 0);

    CAppContext* hub = CAppContext::Instance();
    LogicMsg first = MakeMsg(command, LMSG_KIND_REQUEST);
    first.SetWord(LW_DEVICE, 17);
    // The two requests are equal apart from this text and the number they get on sending, so the
    // text shows whether an answer was paired with the right request.
    std::strcpy(first.area1, "first");
    LogicMsg second = first;
    std::strcpy(second.area1, "second");
    QCOMPARE(bridge.SendMsgToLogic(first), 0);
    QCOMPARE(bridge.SendMsgToLogic(second), 0);
    QCOMPARE(first.seq, 1);
    QCOMPARE(second.seq, 2);

    QVERIFY(answers.responses.WaitFor(2));
    const auto kept = answers.kept.Records();
    const auto resp = answers.responses.Records();
    // Each answer is compared with the kept request at the same index, not with first or second,
    // so the checks hold whichever answer arrives first.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(resp[i].result, -1);
        QCOMPARE(resp[i].command, command);
        QCOMPARE(resp[i].Word(LW_DEVICE), 17);
        QCOMPARE(kept[i].seq, resp[i].seq);
        QCOMPARE(kept[i].command, command);
        QCOMPARE(QByteArray(kept[i].area1), QByteArray(resp[i].area1));
    }
    // Compared without polling: the kept request has to be removed before the handler runs,
    // because the wait above ends inside that handler.
    QCOMPARE(hub->KeptRequestCount(), 0);
    QCOMPARE(bridge.DroppedCount(), 0);
    // Which module served shows in words 143 and 144, which the UI side does not
    // keep; the router test checks it. Here: answered on the UI message thread.
    QCOMPARE(int(answers.threads.size()), 1);
    QVERIFY(*answers.threads.begin() != QThread::currentThreadId());
    bridge.CloseAllWork();
}

void TestRoundTrip::notificationToRouterProducesNoAnswer()
{
    Answers answers;
    CUiMsgBridge bridge;
    answers.Attach(bridge);
    bridge.StartWork();
    LogicMsg n = MakeMsg(LMSG_DEVICE_REMOVED, LMSG_KIND_NOTIFY);
    n.SetWord(LW_DEVICE, 17);
    n.seq = 55;
    QCOMPARE(bridge.SendMsgToLogic(n), 0);
    QCOMPARE(n.seq, 55);   // notifications keep their word 2
    // The request follows the notification through the same queue, so its answer shows that the
    // router has already taken the notification. The extra 30 ms give an unwanted answer time to
    // appear.
    LogicMsg ping = MakeMsg(160, LMSG_KIND_REQUEST);
    bridge.SendMsgToLogic(ping);
    QVERIFY(answers.responses.WaitFor(1));
    QTest::qWait(30);
    QCOMPARE(int(answers.responses.Size()), 1);
    QCOMPARE(int(answers.notifications.Size()), 0);
    QCOMPARE(CAppContext::Instance()->KeptRequestCount(), 0);
    bridge.CloseAllWork();
}

// Both records go straight to the hub, past the logic layer. Each is dropped, which makes
// DroppedCount 2, but only the stray response writes the "no kept request" line, so lines is 1.
void TestRoundTrip::responseWithoutKeptRequestIsDropped()
{
    std::mutex m;
    int lines = 0;
    DebugSink previous = SetDebugSink([&](const std::string& s) {
        std::lock_guard<std::mutex> lock(m);
        lines += s.find("no kept request") != std::string::npos;
    });
    Answers answers;
    CUiMsgBridge bridge;
    answers.Attach(bridge);
    bridge.StartWork();
    LogicMsg stray = MakeMsg(202, LMSG_KIND_RESPONSE, LMOD_LOGINDEVICE, LMOD_UI);
    stray.seq = 4242;
    CAppContext::Instance()->PostEvent(stray);
    LogicMsg odd = MakeMsg(202, 7);
    CAppContext::Instance()->PostEvent(odd);
    QTRY_COMPARE_WITH_TIMEOUT(bridge.DroppedCount(), 2, 5000);
    QCOMPARE(int(answers.responses.Size()), 0);
    // The bridge's thread has ended and the old sink is back before lines is read, so that read
    // needs no lock.
    bridge.CloseAllWork();
    SetDebugSink(previous);
    QCOMPARE(lines, 1);
}

// Sending must fail both before StartWork and after CloseAllWork. Nothing may stay kept in either
// case, as no answer could release it.
void TestRoundTrip::sendWithoutLogicLayerKeepsNothing()
{
    CUiMsgBridge bridge;
    LogicMsg r = MakeMsg(160, LMSG_KIND_REQUEST);
    QCOMPARE(bridge.SendMsgToLogic(r), -1);
    QCOMPARE(CAppContext::Instance()->KeptRequestCount(), 0);

    bridge.StartWork();
    bridge.CloseAllWork();
    QCOMPARE(bridge.SendMsgToLogic(r), -1);
    QCOMPARE(CAppContext::Instance()->KeptRequestCount(), 0);
}

void TestRoundTrip::manySendersAllAnswered()
{
    Answers answers;
    CUiMsgBridge bridge;
    answers.Attach(bridge);
    bridge.StartWork();
    const int perThread = 500;
    const int commands[] = {160, 202, 262, 352, 402, 250};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // Each thread starts at another command: 160, 202 and 262 for t of 0, 1 and 2. The
                // senders therefore address different modules at the same time.
                LogicMsg r = MakeMsg(commands[(t + i) % 6], LMSG_KIND_REQUEST);
                // Gives every request its own device: 0 to 499, 500 to 999 and 1000 to 1499.
                // Finding 1500 different devices shows that none was lost, and 1500 different
                // numbers that none was given twice.
                r.SetWord(LW_DEVICE, t * perThread + i);
                bridge.SendMsgToLogic(r);
            }
        });
    for (auto& s : senders)
        s.join();
    QVERIFY(answers.responses.WaitFor(3 * perThread, 20000));
    std::set<int> devices, seqs;
    const auto kept = answers.kept.Records();
    for (const auto& k : kept) {
        devices.insert(k.Word(LW_DEVICE));
        seqs.insert(k.seq);
    }
    QCOMPARE(int(devices.size()), 3 * perThread);
    QCOMPARE(int(seqs.size()), 3 * perThread);
    QCOMPARE(CAppContext::Instance()->KeptRequestCount(), 0);
    bridge.CloseAllWork();
}

void TestRoundTrip::closeAllWorkJoinsEverything()
{
    Answers answers;
    auto* bridge = new CUiMsgBridge;
    answers.Attach(*bridge);
    bridge->StartWork();
    // A null result from the hub stays null through dynamic_cast, so the next check covers a
    // missing layer too. The pointer must not be used after CloseAllWork, which is why the test
    // then asks the hub.
    auto* router = dynamic_cast<CLogicMdl*>(CAppContext::Instance()->ExistingLogicModule());
    QVERIFY(router && router->isRunning());
    // Work in flight while shutting down: nothing may crash or race.
    for (int i = 0; i < 200; ++i) {
        // Commands run from 160 to 359, which reaches the live, login, configuration and talk
        // modules, and the router itself for gaps such as 200 and 250.
        LogicMsg r = MakeMsg(160 + (i % 300), LMSG_KIND_REQUEST);
        bridge->SendMsgToLogic(r);
    }
    bridge->CloseAllWork();
    QVERIFY(!CAppContext::Instance()->ExistingLogicModule());
    delete bridge;   // the UI message thread was joined; nothing is left running
}

void TestRoundTrip::hubReleasedBeforeBridge()
{
    Answers answers;
    auto* bridge = new CUiMsgBridge;
    answers.Attach(*bridge);
    QCOMPARE(bridge->StartWork(), 0);
    // This plain pointer holds no reference. After Release it stays valid only through the bridge,
    // so it must not be used once the bridge is deleted.
    CAppContext* hub = CAppContext::Instance();
    LogicMsg r = MakeMsg(202, LMSG_KIND_REQUEST);
    QCOMPARE(bridge->SendMsgToLogic(r), 0);
    QVERIFY(answers.responses.WaitFor(1));

    // The process lets the hub go first: the logic layer stops, the bridge's
    // hub stays usable until the bridge itself goes.
    CAppContext::Release();
    QVERIFY(!hub->ExistingLogicModule());
    LogicMsg late = MakeMsg(202, LMSG_KIND_REQUEST);
    QCOMPARE(bridge->SendMsgToLogic(late), -1);
    QCOMPARE(hub->KeptRequestCount(), 0);
    QVERIFY(CAppContext::Instance() != hub);   // a new hub; the old one is detached
    delete bridge;   // stops its thread and drops the last reference on the old hub
}

void TestRoundTrip::bridgeDestroyedWhileLogicIsDeleted()
{
    // The bridge removes its callback while another thread deletes the logic
    // layer with answers still flowing: no call may reach a freed router or a
    // freed bridge.
    CAppContext* hub = CAppContext::Instance();
    for (int round = 0; round < 20; ++round) {
        Answers answers;
        auto* bridge = new CUiMsgBridge;
        answers.Attach(*bridge);
        QCOMPARE(bridge->StartWork(), 0);
        for (int i = 0; i < 50; ++i) {
            // Odd requests go to the live module and even ones to the router, so answers come from
            // both while things are torn down.
            LogicMsg r = MakeMsg(i % 2 ? 160 : 250, LMSG_KIND_REQUEST);
            bridge->SendMsgToLogic(r);
        }
        std::atomic<bool> go{false};
        std::thread deleter([&] {
            while (!go.load())
                std::this_thread::yield();
            hub->DeleteLogicModule();
        });
        // Odd rounds let the deletion race with the bridge's destructor. Even rounds hold it back
        // until the bridge is gone.
        if (round % 2)
            go = true;
        delete bridge;
        // Releases the deleter in even rounds, where join would otherwise wait forever. In odd
        // rounds the flag is already set.
        go = true;
        deleter.join();
        QVERIFY(!hub->ExistingLogicModule());
    }
}

QTEST_GUILESS_MAIN(TestRoundTrip)
#include "tst_roundtrip.moc"
