/*
 * Checks how CLogicMdl picks a destination, hands records to its modules and passes those meant
 * for the UI to a callback. PostFromUI fills in source and destination itself, while PostMsg takes
 * both as given, which lets a test address a record anywhere. A new router and its five modules
 * are already running, so the tests wait on a sink or a queue count, and add 30 ms where they must
 * show that nothing more arrives. Some tests stop threads first so that records stay in a queue
 * and can be inspected.
 */
#include <QtTest>

#include "logic/ConfigureMdl.h"
#include "platform/DebugOutput.h"
#include "logic/DevTalkMdl.h"
#include "tests/foundation/FoundationTestUtil.h"
#include "logic/LogicMdl.h"
#include "logic/LoginDeviceMdl.h"
#include "logic/PlayBackMdl.h"
#include "logic/RealPlayMdl.h"

namespace {

// The context must be the RecordSink given to SetUICallback, as the cast is unchecked. The tests
// declare the sink before the router, so it is destroyed after it.
int CollectToSink(LogicMsg* msg, void* context)
{
    static_cast<RecordSink*>(context)->Add(*msg);
    return 0;
}

} // namespace

class TestRouter : public QObject
{
    Q_OBJECT
private slots:
    void destinationByCommandRange_data();
    void destinationByCommandRange();
    void postFromUiTakesOnlyTheUiPart();
    void requestsReachTheirModuleThread_data();
    void requestsReachTheirModuleThread();
    void unknownDestinationIsHandledByRouter_data();
    void unknownDestinationIsHandledByRouter();
    void deviceRemovalFansOut();
    void strayRecordsAtModulesAreDroppedWithALine_data();
    void strayRecordsAtModulesAreDroppedWithALine();
    void recordForUiPassesUnchanged();
    void recordForUiWithoutCallbackIsDropped();
    void shutDownJoinsEveryModule();
};

// Rows lie on both edges of every range: 152 and 199 go to the live module, while their neighbours
// 151 and 200 stay with the router. The negative and extreme values must not fall into a range
// either; -152 catches a lost sign.
void TestRouter::destinationByCommandRange_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("dest");
    const struct { int cmd; int dest; } rows[] = {
        {0, LMOD_LOGIC}, {1, LMOD_LOGIC}, {101, LMOD_LOGIC}, {150, LMOD_LOGIC},
        {151, LMOD_LOGIC}, {152, LMOD_REALPLAY}, {199, LMOD_REALPLAY}, {200, LMOD_LOGIC},
        {201, LMOD_LOGIC}, {202, LMOD_LOGINDEVICE}, {249, LMOD_LOGINDEVICE}, {250, LMOD_LOGIC},
        {251, LMOD_LOGIC}, {252, LMOD_CONFIGURE}, {349, LMOD_CONFIGURE}, {350, LMOD_LOGIC},
        {351, LMOD_LOGIC}, {352, LMOD_DEVTALK}, {399, LMOD_DEVTALK}, {400, LMOD_LOGIC},
        {401, LMOD_LOGIC}, {402, LMOD_PLAYBACK}, {499, LMOD_PLAYBACK}, {500, LMOD_LOGIC},
        {-152, LMOD_LOGIC}, {INT_MAX, LMOD_LOGIC}, {INT_MIN, LMOD_LOGIC},
    };
    for (const auto& r : rows)
        QTest::newRow(QByteArray::number(r.cmd).constData()) << r.cmd << r.dest;
}

void TestRouter::destinationByCommandRange()
{
    QFETCH(int, command);
    QFETCH(int, dest);
    QCOMPARE(CLogicMdl::DestinationOf(command), dest);
}

void TestRouter::postFromUiTakesOnlyTheUiPart()
{
    CLogicMdl router;
    router.Stop(-1);   // keep the record in its queue
    LogicMsg m;
    // Every word gets its own value, so the comparison notices any that is not copied. Command 402
    // then selects the playback module, and the source and dest set below must be replaced by
    // PostFromUI.
    for (int i = 0; i < LOGIC_MSG_WORDS; ++i)
        m.SetWord(i, 500 + i);
    m.command = 402;
    m.source = 3;
    m.dest = 99;
    router.PostFromUI(m);
    LogicMsg q;
    QCOMPARE(router.TakeQueued(q), 0);
    QCOMPARE(q.source, int(LMOD_UI));
    QCOMPARE(q.dest, int(LMOD_PLAYBACK));
    // Compares only the UI part. Source and dest lie outside it and have just been shown to differ
    // from what the caller set.
    QCOMPARE(std::memcmp(&q, &m, LOGIC_MSG_UI_BYTES), 0);
}

// The range edges again, now through running threads: server is the module id expected as the
// source of the answer.
void TestRouter::requestsReachTheirModuleThread_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("server");
    const struct { int cmd; int server; } rows[] = {
        {151, LMOD_LOGIC}, {152, LMOD_REALPLAY}, {199, LMOD_REALPLAY}, {200, LMOD_LOGIC},
        {202, LMOD_LOGINDEVICE}, {249, LMOD_LOGINDEVICE}, {251, LMOD_LOGIC},
        {252, LMOD_CONFIGURE}, {349, LMOD_CONFIGURE}, {350, LMOD_LOGIC},
        {352, LMOD_DEVTALK}, {399, LMOD_DEVTALK}, {401, LMOD_LOGIC},
        {402, LMOD_PLAYBACK}, {499, LMOD_PLAYBACK}, {500, LMOD_LOGIC}, {101, LMOD_LOGIC},
    };
    for (const auto& r : rows)
        QTest::newRow(QByteArray::number(r.cmd).constData()) << r.cmd << r.server;
}

void TestRouter::requestsReachTheirModuleThread()
{
    QFETCH(int, command);
    QFETCH(int, server);
    RecordSink sink;
    CLogicMdl router;
    router.SetUICallback(&CollectToSink, &sink);
    LogicMsg req = MakeMsg(command, LMSG_KIND_REQUEST);
    // No bridge numbers the request here, so seq is set by hand and has to come back unchanged.
    req.seq = 77;
    req.SetWord(LW_DEVICE, 17);
    router.PostFromUI(req);
    // Every request is answered: -1 by a module that cannot serve it yet, or by
    // the router for codes outside the five ranges.
    QVERIFY(sink.WaitFor(1));
    QTest::qWait(30);   // nothing further arrives
    const auto got = sink.Records();
    QCOMPARE(int(got.size()), 1);
    QCOMPARE(got[0].kind, int(LMSG_KIND_RESPONSE));
    QCOMPARE(got[0].result, -1);
    QCOMPARE(got[0].source, server);
    QCOMPARE(got[0].dest, int(LMOD_UI));
    QCOMPARE(got[0].seq, 77);
    QCOMPARE(got[0].command, command);
    QCOMPARE(got[0].Word(LW_DEVICE), 17);
}

// Ids that match no module, among them a negative one and the largest int.
void TestRouter::unknownDestinationIsHandledByRouter_data()
{
    QTest::addColumn<int>("dest");
    QTest::newRow("5") << 5;
    QTest::newRow("8") << 8;
    QTest::newRow("-1") << -1;
    QTest::newRow("huge") << 0x7fffffff;
}

void TestRouter::unknownDestinationIsHandledByRouter()
{
    QFETCH(int, dest);
    RecordSink sink;
    CLogicMdl router;
    router.SetUICallback(&CollectToSink, &sink);
    // A request from the UI addressed to no module: the router answers it.
    LogicMsg req = MakeMsg(160, LMSG_KIND_REQUEST, LMOD_UI, dest);
    req.seq = 5;
    router.PostMsg(req);
    // A notification and a stray response addressed to no module are dropped.
    router.PostMsg(MakeMsg(3, LMSG_KIND_NOTIFY, LMOD_REALPLAY, dest));
    router.PostMsg(MakeMsg(160, LMSG_KIND_RESPONSE, LMOD_REALPLAY, dest));
    router.PostMsg(MakeMsg(160, 17, LMOD_REALPLAY, dest));
    QVERIFY(sink.WaitFor(1));
    // An empty queue only shows that the last record was taken, not that it was finished, hence
    // the further wait.
    QTRY_COMPARE_WITH_TIMEOUT(router.QueuedCount(), 0, 5000);
    QTest::qWait(30);
    const auto got = sink.Records();
    QCOMPARE(int(got.size()), 1);
    QCOMPARE(got[0].result, -1);
    QCOMPARE(got[0].seq, 5);
    QCOMPARE(got[0].dest, int(LMOD_UI));
    // An answer swaps the request's addresses, so its source is the unknown id and not LMOD_LOGIC.
    QCOMPARE(got[0].source, dest);
}

void TestRouter::deviceRemovalFansOut()
{
    CLogicMdl router;
    // This stops the five modules but not the router, which still has to turn the one notification
    // into two.
    router.StopModules();   // keep what the router posts in the modules' queues
    LogicMsg n = MakeMsg(LMSG_DEVICE_REMOVED, LMSG_KIND_NOTIFY);
    n.SetWord(LW_DEVICE, 17);
    // A nonzero channel makes the later check for 0 meaningful: a copy of the whole record would
    // carry the 3 along.
    n.SetWord(LW_CHANNEL, 3);
    router.PostFromUI(n);
    QTRY_COMPARE_WITH_TIMEOUT(router.RealPlayModule()->QueuedCount(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(router.TalkModule()->QueuedCount(), 1, 5000);
    // The counts are compared again after a pause, so that a second record posted to the same
    // module would show.
    QTest::qWait(30);
    QCOMPARE(router.RealPlayModule()->QueuedCount(), 1);
    QCOMPARE(router.TalkModule()->QueuedCount(), 1);
    QCOMPARE(router.LoginModule()->QueuedCount(), 0);
    QCOMPARE(router.ConfigureModule()->QueuedCount(), 0);
    QCOMPARE(router.PlaybackModule()->QueuedCount(), 0);

    LogicMsg live, talk;
    QCOMPARE(router.RealPlayModule()->TakeQueued(live), 0);
    QCOMPARE(router.TalkModule()->TakeQueued(talk), 0);
    QCOMPARE(live.command, int(LMSG_DROP_DEVICE_VIDEO));
    QCOMPARE(talk.command, int(LMSG_DROP_DEVICE_TALK));
    for (const LogicMsg* m : {&live, &talk}) {
        QCOMPARE(m->kind, int(LMSG_KIND_NOTIFY));
        QCOMPARE(m->source, int(LMOD_LOGIC));
        QCOMPARE(m->Word(LW_DEVICE), 17);
        QCOMPARE(m->Word(LW_CHANNEL), 0);   // a fresh record, only the device copied
    }
    QCOMPARE(live.dest, int(LMOD_REALPLAY));
    QCOMPARE(talk.dest, int(LMOD_DEVTALK));
}

void TestRouter::strayRecordsAtModulesAreDroppedWithALine_data()
{
    QTest::addColumn<int>("module");
    QTest::addColumn<QString>("name");
    QTest::newRow("live") << int(LMOD_REALPLAY) << "CRealPlayMdl";
    QTest::newRow("login") << int(LMOD_LOGINDEVICE) << "CLoginDeviceMdl";
    QTest::newRow("configuration") << int(LMOD_CONFIGURE) << "CConfigureMdl";
    QTest::newRow("talk") << int(LMOD_DEVTALK) << "CDevTalkMdl";
    QTest::newRow("playback") << int(LMOD_PLAYBACK) << "CPlayBackMdl";
}

void TestRouter::strayRecordsAtModulesAreDroppedWithALine()
{
    QFETCH(int, module);
    QFETCH(QString, name);
    std::mutex mutex;
    std::vector<std::string> lines;
    DebugSink previous = SetDebugSink([&](const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(s);
    });
    RecordSink sink;
    {
        // The router has its own block so that its threads have ended before the debug sink is put
        // back and lines is read without the lock.
        CLogicMdl router;
        router.SetUICallback(&CollectToSink, &sink);
        // An unknown command, a stray response and an unknown kind, each
        // addressed to the module; then a request whose answer marks the end.
        router.PostMsg(MakeMsg(9999, LMSG_KIND_NOTIFY, LMOD_UI, module));
        LogicMsg stray = MakeMsg(9999, LMSG_KIND_RESPONSE, LMOD_UI, module);
        stray.seq = 31337;
        router.PostMsg(stray);
        router.PostMsg(MakeMsg(9999, 42, LMOD_UI, module));
        LogicMsg last = MakeMsg(9999, LMSG_KIND_REQUEST, LMOD_UI, module);
        last.seq = 9;
        router.PostMsg(last);
        QVERIFY(sink.WaitFor(1));
        router.SetUICallback(nullptr, nullptr);
    }
    SetDebugSink(previous);
    const auto got = sink.Records();
    QCOMPARE(int(got.size()), 1);   // only the answer to the request
    QCOMPARE(got[0].seq, 9);
    QCOMPARE(got[0].result, -1);
    QCOMPARE(got[0].source, module);
    // Counts lines, not matches: one that holds both the module's name and "unknown kind" adds
    // one. Four records were sent, so at least four lines are expected, and further lines with the
    // name do no harm.
    int mentions = 0;
    for (const auto& l : lines)
        mentions += l.find(name.toStdString()) != std::string::npos
                    || l.find("no kept request") != std::string::npos
                    || l.find("unknown kind") != std::string::npos;
    QVERIFY2(mentions >= 4, qPrintable(QString::number(mentions)));
}

void TestRouter::recordForUiPassesUnchanged()
{
    RecordSink sink;
    CLogicMdl router;
    router.SetUICallback(&CollectToSink, &sink);
    LogicMsg r;
    // The factor is odd, so modulo 2^32 every word gets a different value; word 0 becomes
    // -1640531535. The product is computed unsigned because signed overflow would be undefined.
    for (int i = 0; i < LOGIC_MSG_WORDS; ++i)
        r.SetWord(i, static_cast<int32_t>(2654435761u * static_cast<uint32_t>(i + 1)));
    r.kind = LMSG_KIND_RESPONSE;
    r.source = LMOD_LOGINDEVICE;
    r.dest = LMOD_UI;
    router.PostMsg(r);
    QVERIFY(sink.WaitFor(1));
    const auto got = sink.Records();
    // Compares the whole record, unlike the PostFromUI test: on the way to the UI the words
    // outside the UI part must survive too.
    QCOMPARE(std::memcmp(&got[0], &r, sizeof(LogicMsg)), 0);
}

// A record without a callback is dropped, not held back: once the callback is set, only command 2
// may arrive and command 1 must not follow late.
void TestRouter::recordForUiWithoutCallbackIsDropped()
{
    RecordSink sink;
    CLogicMdl router;
    router.PostMsg(MakeMsg(1, LMSG_KIND_NOTIFY, LMOD_LOGINDEVICE, LMOD_UI));
    QTRY_COMPARE_WITH_TIMEOUT(router.QueuedCount(), 0, 5000);
    QTest::qWait(30);   // let the router finish the record
    router.SetUICallback(&CollectToSink, &sink);
    router.PostMsg(MakeMsg(2, LMSG_KIND_NOTIFY, LMOD_LOGINDEVICE, LMOD_UI));
    QVERIFY(sink.WaitFor(1));
    QTest::qWait(30);
    QCOMPARE(int(sink.Size()), 1);
    QCOMPARE(sink.Records()[0].command, 2);
}

void TestRouter::shutDownJoinsEveryModule()
{
    auto* router = new CLogicMdl;
    // The order matches ids below, since the loop pairs both lists by index.
    QList<CProcessBase*> modules{router, router->RealPlayModule(), router->LoginModule(),
                                 router->ConfigureModule(), router->TalkModule(),
                                 router->PlaybackModule()};
    const QList<int> ids{LMOD_LOGIC, LMOD_REALPLAY, LMOD_LOGINDEVICE, LMOD_CONFIGURE,
                         LMOD_DEVTALK, LMOD_PLAYBACK};
    for (int i = 0; i < modules.size(); ++i) {
        QVERIFY(modules[i]->isRunning());
        QCOMPARE(modules[i]->ModuleId(), ids[i]);
        // This holds for the router as well, which is expected to be its own parent.
        QCOMPARE(modules[i]->ParentModule(), static_cast<CProcessBase*>(router));
    }
    // The router stops first, so it can no longer pass records to modules whose threads have
    // ended.
    QVERIFY(router->Stop(-1));
    router->StopModules();
    for (CProcessBase* m : modules)
        QVERIFY(!m->isRunning());
    // Once stopped, a module processes nothing more.
    router->RealPlayModule()->PostMsg(MakeMsg(160, LMSG_KIND_REQUEST, LMOD_UI, LMOD_REALPLAY));
    QTest::qWait(30);
    QCOMPARE(router->RealPlayModule()->QueuedCount(), 1);
    // The stopped module has sent no answer either, as that would lie in the router's queue.
    QCOMPARE(router->QueuedCount(), 0);
    delete router;   // discards the queued record; the address sanitizer sees no leak
}

QTEST_GUILESS_MAIN(TestRouter)
#include "tst_router.moc"
