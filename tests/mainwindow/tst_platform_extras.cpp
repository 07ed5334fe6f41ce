// The crash report (through a probe program that fails on purpose), the
// version notes of our binaries and the CPU-load widget.
#include "platform/FileVersion.h"
#include "standins/Loadmeter/Loadmeter.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

// Drives three parts of the platform code from outside and checks what they leave behind. The
// crash test runs a separate probe process in a temporary folder, once per data row, and reads the
// report file after the probe has died, so the test process never takes the signal. The version
// test reads real binaries, files without a note and shortened copies. The load test feeds the
// meter a fake stat file step by step; each expected value depends on the samples before it, so
// the order of those steps matters.
class TestPlatformExtras : public QObject
{
    Q_OBJECT

private slots:
    void crashReport_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("extra");
        // The function column must turn up somewhere in the report text, so these names have to
        // match the probe's functions. The extra column is matched as one more piece of text, and
        // rows that leave it empty skip that check.
        QTest::newRow("fault in a worker thread") << "segv-worker" << int(SIGSEGV) << "ProbeFaultInWorker" << "address: 0x8\n";
        QTest::newRow("fault in the main thread") << "segv-main" << int(SIGSEGV) << "ProbeFaultInMain" << "address: 0x10\n";
        QTest::newRow("abort") << "abort" << int(SIGABRT) << "ProbeAbort" << QString();
        QTest::newRow("uncaught exception") << "exception" << int(SIGABRT) << "ProbeThrow"
                                            << "uncaught exception: std::runtime_error: probe failure text";
        QTest::newRow("arithmetic") << "fpe" << int(SIGFPE) << "ProbeDivide" << QString();
    }
    void crashReport()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(QString, function);
        QFETCH(QString, extra);
        QTemporaryDir dir;
        QProcess probe;
        // The probe starts in the temporary folder because the report is expected in the start
        // folder; the check below opens Test.dmp there, and the folder is deleted with the test.
        probe.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The sanitizer's own handlers stay out of the way of ours.
        env.insert("ASAN_OPTIONS", "handle_segv=0:handle_abort=0:handle_sigfpe=0:detect_leaks=0");
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(PROBE_PATH), {mode});
        // Waits at most 30 seconds, so a probe that hangs in its handler fails the row instead of
        // blocking the run.
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
        QCOMPARE(probe.exitCode(), signal); // ended by the signal itself
        const QString path = dir.filePath("Test.dmp");
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), "the report is in the folder of the start");
        const QString report = QString::fromUtf8(f.readAll());
        QVERIFY(report.startsWith("Vantor3 crash report\n"));
        const QString name = signal == SIGSEGV ? "SIGSEGV" : (signal == SIGABRT ? "SIGABRT" : "SIGFPE");
        QVERIFY2(report.contains(QStringLiteral("signal: %1 (%2)\n").arg(signal).arg(name)), qPrintable(report.left(400)));
        QVERIFY(report.contains(QRegularExpression("\nthread: [0-9]+\n")));
        QVERIFY(report.contains("\naddress: 0x"));
        QVERIFY2(report.contains(function), qPrintable(report.left(2000)));
        if (!extra.isEmpty())
            QVERIFY2(report.contains(extra), qPrintable(report.left(600)));
        QVERIFY(report.contains("\nmaps:\n"));
        QVERIFY(report.contains("crash_probe"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits and leaves the permissions: only the owner may read or
        // write the report.
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    void versionNotes()
    {
        FileVersionNumbers v;
        for (const char* file : {"/bin/Vantor3", "/bin/libViewPane.so", "/bin/libLoadmeter.so",
                                 "/bin/SDK/RavnSDK/libRavnSDK.so", "/bin/devsim"}) {
            QVERIFY2(FileVersion::Read(QStringLiteral(VANTOR_DIST_DIR) + QLatin1String(file), &v), file);
            QCOMPARE(v.major, 3u);
            QCOMPARE(v.minor, 0u);
        }
        // Three ways to have no version: a system program, a text file that is no binary at all,
        // and a missing path. Each must give false.
        QVERIFY(!FileVersion::Read(QStringLiteral("/bin/sh"), &v));
        QVERIFY(!FileVersion::Read(QStringLiteral(VANTOR_DIST_DIR "/bin/devsim-scenario.json"), &v));
        QVERIFY(!FileVersion::Read(QStringLiteral("/nonexistent/file"), &v));
        // Cut files never read past their end.
        QTemporaryDir dir;
        QFile full(QStringLiteral(VANTOR_DIST_DIR "/bin/libLoadmeter.so"));
        QVERIFY(full.open(QIODevice::ReadOnly));
        const QByteArray bytes = full.readAll();
        // The cuts run from 16 bytes up to a file that lacks only its last 8 bytes. Even that last
        // one must be refused, so a nearly complete file doesn't count as readable.
        for (int size : {16, 64, 4096, bytes.size() / 2, bytes.size() - 8}) {
            QFile cut(dir.filePath("cut.so"));
            QVERIFY(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
            cut.write(bytes.left(size));
            cut.close();
            QVERIFY(!FileVersion::Read(cut.fileName(), &v));
        }
        // This test program has no note: no line.
        QCOMPARE(FileVersion::Line(QString()), QString());
        // The line is the label, a tab, the version in four parts and a CR LF ending.
        QCOMPARE(FileVersion::Line("Viewer", QStringLiteral(VANTOR_DIST_DIR "/bin/libViewPane.so")),
                 QStringLiteral("Viewer\t3.0.0.0\r\n"));
    }

    void loadmeterSamples()
    {
        QTemporaryDir dir;
        const QString stat = dir.filePath("stat");
        // Replaces the whole file on each call and adds a cpu0 line, so the meter has to take its
        // figures from the total line and not from a single core.
        auto write = [&](const QByteArray& line) {
            QFile f(stat);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(line + "\ncpu0 1 2 3 4\n");
        };
        Loadmeter meter(nullptr, Qt::WindowFlags());
        // The meter samples from construction on. Even so, the first Sample() after the path
        // change must give -1, so nothing read earlier may serve as its baseline.
        QVERIFY(meter.Sampling());
        meter.SetStatPath(stat);
        write("cpu  100 0 100 800 0 0 0 0 0 0");
        meter.Sample();
        QCOMPARE(meter.Load(), -1); // one sample: no interval yet
        QSignalSpy changed(&meter, &Loadmeter::loadChanged);
        write("cpu  150 0 150 900 0 0 0 0 0 0"); // busy 100 of 200
        meter.Sample();
        // User and system time each grew by 50 and idle by 100, so 100 / 200 gives 50 percent.
        QCOMPARE(meter.Load(), 50);
        QCOMPARE(changed.count(), 1);
        // The counters equal the previous ones, so the interval is 0 and has no percentage. The
        // line is also shorter, with only four fields.
        write("cpu  150 0 150 900"); // nothing passed: kept
        meter.Sample();
        QCOMPARE(meter.Load(), 50);
        write("garbage line");
        meter.Sample();
        QCOMPARE(meter.Load(), 50);
        // Measured against 150 0 150 900, which shows that the garbage line did not disturb the
        // baseline: user +200, idle +50, iowait +50, and 200 / 300 rounds to 67.
        write("cpu  350 0 150 950 50 0 0 0"); // busy 200 of 300 (iowait idle)
        meter.Sample();
        QCOMPARE(meter.Load(), 67);
        meter.StopGetInfo();
        QVERIFY(!meter.Sampling());
        meter.resize(180, 25);
        // grab() paints the widget without showing it. Its picture is in device pixels, so the
        // sizes agree at a pixel ratio of 1.
        const QImage shot = meter.grab().toImage();
        QCOMPARE(shot.size(), QSize(180, 25));
    }
};

// The meter is a widget and needs the application object that this macro creates. The moc include
// follows because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestPlatformExtras)
#include "tst_platform_extras.moc"
