/*
 * Runs the process-wide services inside one test process and checks what a caller can observe of
 * them: the journal of start and stop lines, the hub pointer, the text that arrives at the debug
 * sink, and the router the hub hands out. These services are global state, so the test functions
 * share them; each begins from a temporary folder of its own and calls Stop before it finishes,
 * which leaves nothing running for the next one. The journal is compared as text, so its wording
 * and order are part of what is tested.
 */
#include <QtTest>

#include <mutex>
#include <vector>

#include "core/AppContext.h"
#include "core/InitLanguage.h"
#include "logic/LogicMdl.h"
#include "logic/ProcessServices.h"
#include "platform/DebugOutput.h"

// The process-wide services start in one order and stop in the reverse one;
// every diagnostic reaches the one sink.
class TestServices : public QObject
{
    Q_OBJECT
private slots:
    void stopIsTheReverseOfStart();
    void secondStartChangesNothing();
    void qtMessagesReachTheOneSink();
    void routerComesFromTheInstalledFactory();
};

void TestServices::stopIsTheReverseOfStart()
{
    QTemporaryDir dir;
    ProcessServicesOptions options;
    options.programFolder = dir.path();
    QCOMPARE(ProcessServices::Start(options), 0);
    QVERIFY(ProcessServices::Running());
    const QStringList started = ProcessServices::Journal();
    QVERIFY(started.size() >= 7);
    QCOMPARE(started.first(), QStringLiteral("start diagnostics"));
    QCOMPARE(started.last(), QStringLiteral("start alarm handle"));

    ProcessServices::Stop();
    QVERIFY(!ProcessServices::Running());
    QStringList stopped;
    for (const QString& line : ProcessServices::Journal())
        if (line.startsWith(QLatin1String("stop ")))
            stopped << line.mid(5);
    // Every started service is stopped, later ones first; the logic layer and
    // the record index (made on demand) stop in their places between them.
    QStringList expected;
    // Cutting six characters removes "start ", as the five cut above remove "stop ", so "start
    // alarm handle" and "stop alarm handle" both become "alarm handle". Walking backwards gives
    // the order in which the stops must come.
    for (auto it = started.crbegin(); it != started.crend(); ++it)
        expected << it->mid(6);
    // Stop lines without a matching start line are left out, otherwise the services made on demand
    // would upset the list comparison.
    QStringList stoppedStarted;
    for (const QString& s : stopped)
        if (expected.contains(s))
            stoppedStarted << s;
    QCOMPARE(stoppedStarted, expected);
    QVERIFY(stopped.indexOf(QStringLiteral("logic layer")) < stopped.indexOf(QStringLiteral("catalogue")));
    QVERIFY(stopped.indexOf(QStringLiteral("record index")) < stopped.indexOf(QStringLiteral("data store")));

    ProcessServices::Stop();   // nothing runs: nothing happens
    QVERIFY(!ProcessServices::Running());
}

void TestServices::secondStartChangesNothing()
{
    QTemporaryDir dir;
    ProcessServicesOptions options;
    options.programFolder = dir.path();
    ProcessServices::Start(options);
    CAppContext* hub = CAppContext::Instance();
    const QStringList journal = ProcessServices::Journal();
    ProcessServices::Start(options);
    QCOMPARE(CAppContext::Instance(), hub);
    QCOMPARE(ProcessServices::Journal(), journal);
    ProcessServices::Stop();
}

void TestServices::qtMessagesReachTheOneSink()
{
    std::mutex mutex;
    std::vector<std::string> lines;
    // The lambda refers to locals of this function, so the former sink has to be put back before
    // they go out of scope.
    DebugSink old = SetDebugSink([&](const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(text);
    });
    QTemporaryDir dir;
    ProcessServicesOptions options;
    options.programFolder = dir.path();
    ProcessServices::Start(options);
    qWarning("warning %d", 1);
    // The stream puts a space between its items, so this arrives as "debug 2"; has() compares
    // whole lines, without any prefix.
    qDebug() << "debug" << 2;
    DebugPrint("print %d", 3);
    ProcessServices::Stop();
    // The test's sink is still installed here. The line staying out of it therefore shows that
    // Stop took the Qt message handler away.
    qWarning("after the stop");   // Qt's own handler again
    SetDebugSink(old);

    std::lock_guard<std::mutex> lock(mutex);
    auto has = [&](const char* text) {
        for (const std::string& l : lines)
            if (l == text)
                return true;
        return false;
    };
    QVERIFY(has("warning 1"));
    QVERIFY(has("debug 2"));
    QVERIFY(has("print 3"));
    QVERIFY(!has("after the stop"));
}

void TestServices::routerComesFromTheInstalledFactory()
{
    QTemporaryDir dir;
    ProcessServicesOptions options;
    options.programFolder = dir.path();
    ProcessServices::Start(options);
    ILogicRouter* router = CAppContext::Instance()->LogicModule();
    QVERIFY(dynamic_cast<CLogicMdl*>(router));
    ProcessServices::Stop();
    // After the stop no factory is left: a new hub makes no router.
    QVERIFY(!CAppContext::Instance()->LogicModule());
    // The Instance() call above made a hub after the stop, so it is released here.
    CAppContext::Release();
}

QTEST_GUILESS_MAIN(TestServices)
#include "tst_services.moc"
