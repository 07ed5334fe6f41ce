// scripts/rerun-causes on ctest logs made to order: each test that failed at
// least once is named with what its first failed run showed, so that a crash
// of the checking tool after every check had passed reads apart from a failed
// check, a leak, a sanitizer report, a time-out or a run that ended early;
// tests that only passed are not named.
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Run {
    QString name;
    QString output;
    bool passed;
    QString status;   // ctest's console status: Failed, Timeout, Passed
};

// LastTest.log and the console log of a ctest run of these runs, in order.
void WriteLogs(const QString& dir, const QList<Run>& runs)
{
    QDir().mkpath(dir + "/Testing/Temporary");
    QString last = QStringLiteral("Start testing: Dec 14 18:03 UTC\n----------------------------------------------------------\n");
    QString console = QStringLiteral("Test project %1\n").arg(dir);
    int n = 0;
    for (const Run& r : runs) {
        ++n;
        last += QStringLiteral("%1/9 Testing: %2\n%1/9 Test: %2\nCommand: \"/bin/%2\"\nDirectory: /b\n"
                               "\"%2\" start time: Dec 14 18:03 UTC\nOutput:\n"
                               "----------------------------------------------------------\n%3<end of output>\n"
                               "Test time =   0.13 sec\n----------------------------------------------------------\n"
                               "%4\n\"%2\" end time: Dec 14 18:03 UTC\n\"%2\" time elapsed: 00:00:00\n"
                               "----------------------------------------------------------\n\n")
                    .arg(n)
                    .arg(r.name, r.output, r.passed ? QStringLiteral("Test Passed.") : QStringLiteral("Test Failed."));
        const QString mark = r.passed ? QStringLiteral("   Passed") : QStringLiteral("***") + r.status;
        console += QStringLiteral("    Start %1: %2\n%1/9 Test #%1: %2 .......................%3    0.13 sec\n")
                       .arg(n)
                       .arg(r.name, mark);
    }
    QFile a(dir + "/Testing/Temporary/LastTest.log");
    QVERIFY(a.open(QIODevice::WriteOnly));
    a.write(last.toUtf8());
    QFile b(dir + "/console.log");
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.write(console.toUtf8());
}

QStringList Causes(const QString& dir)
{
    QProcess p;
    p.start(QStringLiteral(VANTOR_SOURCE_DIR "/scripts/rerun-causes"), {dir, dir + "/console.log"});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {QStringLiteral("script failed: ") + QString::fromLocal8Bit(p.readAllStandardError())};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

const QString kClean = QStringLiteral("PASS   : T::a()\nTotals: 3 passed, 0 failed, 0 skipped, 0 blacklisted, 5ms\n");

} // namespace

class TestRerunCauses : public QObject
{
    Q_OBJECT

private slots:
    void causeOfTheFirstFailedRun_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("cause");
        QTest::newRow("leak tracer crash after a clean run")
            << kClean + "==12==LeakSanitizer has encountered a fatal error.\nTracer caught signal 11: addr=0x0\n"
            << "Failed" << "tool crash at exit, every check had passed";
        QTest::newRow("runtime CHECK after a clean run")
            << kClean + "FATAL: ThreadSanitizer CHECK failed: tsan_rtl.cpp:99\n" << "Failed"
            << "tool crash at exit, every check had passed";
        QTest::newRow("failed check") << "FAIL!  : T::b() Compared values are not the same\n"
                                         "Totals: 2 passed, 1 failed, 0 skipped, 0 blacklisted, 5ms\n"
                                      << "Failed" << "failed check";
        // A tool crash that follows a failed check is still a failed check.
        QTest::newRow("failed check, then a tool crash")
            << "FAIL!  : T::b() no\nTotals: 2 passed, 1 failed, 0 skipped, 0 blacklisted, 5ms\n"
               "==3==LeakSanitizer has encountered a fatal error.\n"
            << "Failed" << "failed check";
        QTest::newRow("leak report") << kClean + "==1==ERROR: LeakSanitizer: detected memory leaks\n" << "Failed"
                                     << "leak report";
        QTest::newRow("address report") << "==1==ERROR: AddressSanitizer: heap-use-after-free on address\n"
                                        << "Failed" << "sanitizer report";
        QTest::newRow("undefined behaviour") << "a.cpp:3:5: runtime error: signed integer overflow\n" << "Failed"
                                             << "sanitizer report";
        QTest::newRow("time-out") << "PASS   : T::a()\n" << "Timeout" << "timed out";
        QTest::newRow("non-zero exit after a clean run") << kClean << "Failed"
                                                         << "failed at exit, every check had passed";
        QTest::newRow("crash before the totals") << "PASS   : T::a()\nSegmentation fault\n" << "Failed"
                                                 << "ended early";
    }
    void causeOfTheFirstFailedRun()
    {
        QFETCH(QString, output);
        QFETCH(QString, status);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Failed once, then passed on the rerun; another test passed at once.
        WriteLogs(dir.path(), {{"tst_a", output, false, status}, {"tst_ok", kClean, true, "Passed"},
                               {"tst_a", kClean, true, "Passed"}});
        QCOMPARE(Causes(dir.path()), QStringList{QStringLiteral("tst_a (%1)").arg(cause)});
    }

    // Two tests, each named once with its first failed run's cause (the
    // second run of tst_b failed differently), in name order.
    void severalTests()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        WriteLogs(dir.path(),
                  {{"tst_b", kClean + "Tracer caught signal 11\nLeakSanitizer has encountered a fatal error.\n", false,
                    "Failed"},
                   {"tst_a", "FAIL!  : T::x() no\n", false, "Failed"},
                   {"tst_b", "FAIL!  : T::y() no\n", false, "Failed"},
                   {"tst_a", kClean, true, "Passed"}});
        QCOMPARE(Causes(dir.path()), QStringList({"tst_a (failed check)",
                                                  "tst_b (tool crash at exit, every check had passed)"}));
    }

    void nothingFailed()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        WriteLogs(dir.path(), {{"tst_ok", kClean, true, "Passed"}});
        QCOMPARE(Causes(dir.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestRerunCauses)
#include "tst_rerun_causes.moc"
