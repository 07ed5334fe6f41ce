// The file logger: record format, levels and sequence numbers, buffering,
// size rotation, a full disk, the logger's slots and the client logger.

#include "core/FileLogger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// The clock is installed as a plain function pointer with no context argument, so the time it
// reports has to live at file scope, where the tests can change it.
std::atomic<int64_t> g_secs{0};
std::atomic<int> g_millis{0};

void TestClock(int64_t* secs, uint16_t* millis)
{
    *secs = g_secs.load();
    *millis = uint16_t(g_millis.load());
}

// The text is read as local time. It matches the times in the expected file names only because
// initTestCase sets the zone to UTC before init first calls this.
int64_t T(const char* text)
{
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy-MM-dd hh:mm:ss")).toSecsSinceEpoch();
}

QByteArray ReadFile(const QString& path)
{
    // A file that cannot be opened gives a marker text instead of an empty array, so a comparison
    // can tell a missing file from an empty one.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A handler whose disk can be made full, and whose standard-error output is
// captured.
class ProbeHandler : public CFileLogHandler
{
public:
    using CFileLogHandler::CFileLogHandler;
    bool diskFull = false;
    std::string stderrText;

protected:
    // Stands in for the lowest write step. Standard error is tested first, so its output is still
    // captured while diskFull is set, and the full size is returned to report a complete write.
    ssize_t WriteOut(int fd, const char* data, size_t size) override
    {
        if (fd == 2) {
            stderrText.append(data, size);
            return ssize_t(size);
        }
        // Fails the way a POSIX write does on a full disk: -1 with errno set, and nothing reaches
        // the file.
        if (diskFull) {
            errno = ENOSPC;
            return -1;
        }
        return CFileLogHandler::WriteOut(fd, data, size);
    }
};

} // namespace

class TestFileLogger : public QObject
{
    Q_OBJECT

private:
    // One temporary folder serves the whole run and is removed with the test object; init gives
    // each test function its own path below it.
    QTemporaryDir m_tmp;
    QString m_dir;

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        // The C library takes over a changed TZ only reliably after this call, so it comes before
        // any time is converted.
        tzset();
        SetLogClock(&TestClock);
    }

    void cleanupTestCase()
    {
        SetLogClock(nullptr);
    }

    // Runs before each test function and each data row. The clock must be reset here because
    // rotation and diskFull move it forward. The folder is only named, not created.
    void init()
    {
        m_dir = m_tmp.path() + QLatin1Char('/') + QString::fromLatin1(QTest::currentTestFunction());
        g_secs = T("2026-12-12 11:04:16");
        g_millis = 7;
    }

    void format_data()
    {
        QTest::addColumn<int>("millis");
        QTest::addColumn<QString>("time");
        // One, two and three digit values show that the milliseconds are padded with zeros to
        // three places: 7 becomes .007.
        QTest::newRow("7 ms") << 7 << "12/12/2026 11:04:16.007";
        QTest::newRow("70 ms") << 70 << "12/12/2026 11:04:16.070";
        QTest::newRow("999 ms") << 999 << "12/12/2026 11:04:16.999";
    }

    void format()
    {
        QFETCH(int, millis);
        QFETCH(QString, time);
        g_millis = millis;
        LogRecord r(LOG_WARNING, "MulitCLog", "disk almost full", "core/Disk.cpp", 42);
        r.sequence = 3;
        std::string out;
        QCOMPARE(r.Format(out, true), 0);
        const std::string expected = "Logger name: MulitCLog\nLevel: WARNING\nTime: " + time.toStdString()
            + "\nSequence: 3\nSource file: core/Disk.cpp\nSource line: 42\nMessage: disk almost full\n\n";
        QCOMPARE(out, expected);
        // The string starts out non-empty to show that Format appends to its argument and keeps
        // what is already there.
        std::string brief = "x";
        r.Format(brief, false);
        QCOMPARE(brief, std::string("xdisk almost full\n"));
    }

    void levelsAndSequence()
    {
        ProbeHandler h(LOG_INFO, m_dir.toStdString() + "/log/Client", 1 << 20, false, false);
        QVERIFY(h.HasFile());
        // A record below the handler's level counts as handled: Publish returns true, yet nothing
        // is written and the sequence number stays 0.
        LogRecord low(LOG_FINE, "L", "hidden", "f", 1);
        QVERIFY(h.Publish(low));
        QCOMPARE(low.sequence, 0u);
        LogRecord a(LOG_INFO, "L", "first", "f", 1);
        LogRecord b(LOG_SEVERE, "L", "second", "f", 1);
        QVERIFY(h.Publish(a));
        QVERIFY(h.Publish(b));
        // The numbers are compared with each other, so the test does not depend on where the
        // counting starts.
        QCOMPARE(b.sequence, a.sequence + 1);
        // Each record is in the file when Publish returns.
        QCOMPARE(ReadFile(QString::fromStdString(h.CurrentFileName())), QByteArray("first\nsecond\n"));
        QCOMPARE(QString::fromStdString(h.CurrentFileName()),
                 m_dir + QStringLiteral("/log/Client_2026_12_12_11_04_16.log"));

        // With LOG_OFF not even the folder is created, and Publish still returns true for a severe
        // record.
        ProbeHandler off(LOG_OFF, m_dir.toStdString() + "/off/Client", 1 << 20, false, false);
        QVERIFY(!off.HasFile());
        QVERIFY(!QDir(m_dir + QStringLiteral("/off")).exists());
        LogRecord any(LOG_SEVERE, "L", "x", "f", 1);
        QVERIFY(off.Publish(any));
    }

    void rotation()
    {
        const std::string base = m_dir.toStdString() + "/rot/Client";
        // The limit is 100 bytes and is checked after a write: the file holds 40, then 80, then
        // 120 bytes, and only the last figure triggers the change of file.
        ProbeHandler h(LOG_ALL, base, 100, false, false);
        const std::string first = h.CurrentFileName();
        const std::string line(39, 'a');   // 40 bytes with the line feed
        for (int i = 0; i < 3; ++i) {
            LogRecord r(LOG_INFO, "L", line, "f", 1);
            QVERIFY(h.Publish(r));
            if (i < 2)
                QCOMPARE(h.CurrentFileName(), first);
            // The clock moves after each Publish, so the third record is written at 11:04:18,
            // which is the time in the second file's name.
            g_secs = g_secs + 1;
        }
        // The third record brought the file to 120 bytes: it is the last one
        // in it, and a file named after that moment was opened at once.
        QCOMPARE(ReadFile(QString::fromStdString(first)).size(), 120);
        const std::string second = h.CurrentFileName();
        QVERIFY(second != first);
        QCOMPARE(QString::fromStdString(second), m_dir + QStringLiteral("/rot/Client_2026_12_12_11_04_18.log"));
        LogRecord next(LOG_INFO, "L", "next", "f", 1);
        QVERIFY(h.Publish(next));
        QCOMPARE(ReadFile(QString::fromStdString(second)), QByteArray("next\n"));
    }

    void sameSecondAppends()
    {
        const std::string base = m_dir.toStdString() + "/same/Client";
        {
            // The inner block closes the first handler before the second opens. Both start at the
            // same second and so get the same name; the second must append, not truncate.
            ProbeHandler a(LOG_ALL, base, 1 << 20, false, false);
            LogRecord r(LOG_INFO, "L", "one", "f", 1);
            QVERIFY(a.Publish(r));
        }
        ProbeHandler b(LOG_ALL, base, 1 << 20, false, false);
        LogRecord r(LOG_INFO, "L", "two", "f", 1);
        QVERIFY(b.Publish(r));
        QCOMPARE(ReadFile(QString::fromStdString(b.CurrentFileName())), QByteArray("one\ntwo\n"));
    }

    void diskFull()
    {
        const QString folder = m_dir + QStringLiteral("/full");
        ProbeHandler h(LOG_ALL, folder.toStdString() + "/Client", 1 << 20, false, false);
        // The name is saved while the disk still works, to check later that writing resumes in
        // this same file.
        const QString file = QString::fromStdString(h.CurrentFileName());
        LogRecord ok(LOG_INFO, "L", "kept", "f", 1);
        QVERIFY(h.Publish(ok));
        h.diskFull = true;
        for (int i = 0; i < 3; ++i) {
            g_secs = g_secs + 1;   // each try in a second of its own
            LogRecord r(LOG_INFO, "L", "dropped", "f", 1);
            QVERIFY2(!h.Publish(r), "a dropped record must not be reported as written");
        }
        QCOMPARE(h.Flush(), -1);   // no file while the disk is full
        // The tries while the disk was full reopened the one file: no empty
        // time-stamped files were left behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});
        h.diskFull = false;
        // The clock now stands eight seconds past the start, so a newly named file would show up
        // both in the name and in the count below.
        g_secs = g_secs + 5;
        LogRecord again(LOG_INFO, "L", "resumed", "f", 1);
        QVERIFY(h.Publish(again));
        QCOMPARE(QString::fromStdString(h.CurrentFileName()), file);
        QCOMPARE(ReadFile(file), QByteArray("kept\nresumed\n"));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    }

    // Files that fill within one second: each rotation opens a file of its
    // own (a sequence number after the time), none grows past the limit by
    // more than the record that filled it, and no record is lost.
    void rotationWithinOneSecond()
    {
        const QString folder = m_dir + QStringLiteral("/fast");
        ProbeHandler h(LOG_ALL, folder.toStdString() + "/Client", 100, false, false);
        QByteArray all;
        for (int i = 0; i < 10; ++i) {
            // The leading digit makes each record distinct, so the joined text reveals a lost or
            // reordered one. It keeps the line at 39 characters only while i is below 10.
            const std::string line = std::to_string(i) + std::string(38, 'a');   // 40 bytes with the line feed
            LogRecord r(LOG_INFO, "L", line, "f", 1);
            QVERIFY(h.Publish(r));
            all += QByteArray::fromStdString(line) + '\n';
        }
        const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
        // Three records fill a file to 120 bytes, so ten records give three full files and a
        // fourth with one record. By name, the file without a number sorts first because a dot
        // precedes an underscore.
        QCOMPARE(files, (QStringList{"Client_2026_12_12_11_04_16.log", "Client_2026_12_12_11_04_16_1.log",
                                     "Client_2026_12_12_11_04_16_2.log", "Client_2026_12_12_11_04_16_3.log"}));
        QByteArray joined;
        for (const QString& name : files) {
            const QByteArray text = ReadFile(folder + QLatin1Char('/') + name);
            QVERIFY2(text.size() <= 120, qPrintable(name));
            joined += text;
        }
        QCOMPARE(joined, all);
        QCOMPARE(QString::fromStdString(h.CurrentFileName()), folder + QStringLiteral("/Client_2026_12_12_11_04_16_3.log"));
    }

    void standardError()
    {
        ProbeHandler h(LOG_ALL, "unused", 100, true, false);
        LogRecord r(LOG_INFO, "L", "to stderr", "f", 1);
        QVERIFY(h.Publish(r));
        QCOMPARE(h.stderrText, std::string("to stderr\n"));
        // Flush gives -1 here too, the same result as in diskFull when no file is open.
        QCOMPARE(h.Flush(), -1);
    }

    void bufferSize()
    {
        ProbeHandler h(LOG_ALL, m_dir.toStdString() + "/buf/Client", 1 << 20, false, false);
        h.SetBufferSize(10);   // at least 3072 bytes
        // The record is larger than the 3072 byte minimum, so it must arrive whole even though it
        // exceeds the buffer: 5000 characters and a line feed.
        const std::string big(5000, 'b');
        LogRecord r(LOG_INFO, "L", big, "f", 1);
        QVERIFY(h.Publish(r));
        QCOMPARE(ReadFile(QString::fromStdString(h.CurrentFileName())).size(), 5001);
    }

    void loggerSlots()
    {
        CLogger logger("L");
        std::vector<std::unique_ptr<ProbeHandler>> handlers;
        // There are 128 slots, numbered 0 to 127; the extra handler is there to be refused. The
        // vector owns the handlers throughout.
        for (int i = 0; i < 129; ++i)
            handlers.emplace_back(new ProbeHandler(LOG_ALL, "unused", 100, true, false));
        QCOMPARE(logger.AddHandler(handlers[0].get()), 1);
        // Adding the same handler again succeeds without using a second slot, so slot 1 is still
        // empty.
        QCOMPARE(logger.AddHandler(handlers[0].get()), 1);
        QCOMPARE(logger.GetHandler(1), static_cast<CLogHandler*>(nullptr));
        for (int i = 1; i < 128; ++i)
            QCOMPARE(logger.AddHandler(handlers[size_t(i)].get()), 1);
        QCOMPARE(logger.AddHandler(handlers[128].get()), -1);
        QCOMPARE(logger.GetHandler(128), static_cast<CLogHandler*>(nullptr));
        QCOMPARE(logger.RemoveHandler(128), static_cast<CLogHandler*>(nullptr));
        // Removing hands back the pointer and frees the slot; the next handler added lands in that
        // gap, slot 5.
        QCOMPARE(logger.RemoveHandler(5), static_cast<CLogHandler*>(handlers[5].get()));
        QCOMPARE(logger.AddHandler(handlers[128].get()), 1);
        QCOMPARE(logger.GetHandler(5), static_cast<CLogHandler*>(handlers[128].get()));

        QVERIFY(CLogger::LogFormatted(&logger, LOG_INFO, "f", 1, "%s=%d", "count", 7));
        QCOMPARE(handlers[0]->stderrText, std::string("count=7\n"));
        QCOMPARE(handlers[128]->stderrText, std::string("count=7\n"));
        // The removed handler receives nothing, while those in slots 0 and 5 both got the message.
        QVERIFY(handlers[5]->stderrText.empty());
        const std::string longText(3000, 'z');
        QVERIFY(CLogger::LogFormatted(&logger, LOG_INFO, "f", 1, "%s", longText.c_str()));
        // The 8 bytes are the earlier "count=7" line. The 3000 characters are cut to 1023 plus a
        // line feed, and the call still returns true.
        QCOMPARE(handlers[0]->stderrText.size(), size_t(8 + 1023 + 1));
    }

    void clientLogger()
    {
        // The client logger writes below the current folder, so the test folder must exist and be
        // made current before Instance is first called.
        QDir().mkpath(m_dir);
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir));
        ClientLogger* logger = ClientLogger::Instance();
        QCOMPARE(ClientLogger::Instance(), logger);
        QVERIFY(logger->Log(LOG_FINEST, "main.cpp", 12, "started"));
        // The name is copied out before Destroy, because the handler is reached through the
        // logger.
        const QString file = QString::fromStdString(logger->Handler()->CurrentFileName());
        ClientLogger::Destroy();
        QDir::setCurrent(old);
        QCOMPARE(file, QStringLiteral("./log/ClienetLog_2026_12_12_11_04_16.log"));
        // The logger's own name is relative and the old current folder is back in place, so the
        // file is read by its full path.
        const QByteArray text = ReadFile(m_dir + QStringLiteral("/log/ClienetLog_2026_12_12_11_04_16.log"));
        // Only the start and end are compared; the sequence number and source lines between them
        // are left open.
        QVERIFY(text.startsWith("Logger name: MulitCLog\nLevel: FINEST\nTime: 12/12/2026 11:04:16.007\n"));
        QVERIFY(text.endsWith("Message: started\n\n"));
    }
};

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestFileLogger)
#include "test_filelogger.moc"
