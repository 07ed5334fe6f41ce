// Larder3, the backup program. In this process: the plan as read from a
// user's files, broken ones included, the timed file length as the system
// settings page shows it, and the recorder of one channel
// (whole frames, a file begins with a key frame, a new file after the pack
// time, nothing torn at a break). As a program from a program tree against
// devsim's default scenario: its control connection (token, answers, exit
// codes), a user that does not exist, timed recording into indexed files
// that play in the player library, a start after NoTimeRecord, pause,
// restart with an added channel, a dropped device, a linked alarm and the
// quit, a real small drive falling full and freed again (overwriting on:
// recording goes on; off: timed recording pauses until there is room, an
// operator's pause meanwhile kept); and the client's controller against it.
#include "core/AlarmLinkConfig.h"
#include "core/AppContext.h"
#include "core/BackupControl.h"
#include "core/LogDb.h"
#include "core/XmlBackupPlan.h"
#include "pages/plans/Client.h"
#include "pages/settings/SystemManagePage.h"
#include "platform/DiskSpace.h"
#include "standins/Larder3/BackupPlan.h"
#include "standins/Larder3/BackupService.h"
#include "standins/Larder3/ChannelRecorder.h"
#include "standins/player/FileSource.h"
#include "standins/player/StreamFrameHeader.h"
#include "standins/player/VideoDecoder.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/SmallDrive.h"
#include "tests/common/WaitUntil.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/plans/PlansTestUtil.h"
#include "tests/settings/SettingsTestUtil.h"

#include <QDirIterator>
#include <QProcess>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QtTest>

#include <json/value.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

const int kCam1 = 10;
const int kCam2 = 11;
// A quit the program answers by ending itself ends well before the
// controller's kill, 45 s after the quit; a checked build on a loaded
// machine may take seconds to close and index its files.
const int kEndsByItselfMs = 30000;

using E2e::DefaultScenario;

std::vector<uint8_t> KeyFrame(int payload, uint8_t fill = 0x11)
{
    std::vector<uint8_t> f(streamframe::KEY_HEADER_SIZE + size_t(payload), fill);
    streamframe::writeKeyHeader(f.data(), 704, 576, 25, 0, uint32_t(payload));
    return f;
}

std::vector<uint8_t> VideoFrame(int payload, uint8_t fill = 0x22)
{
    std::vector<uint8_t> f(streamframe::VIDEO_HEADER_SIZE + size_t(payload), fill);
    streamframe::writeVideoHeader(f.data(), uint32_t(payload));
    return f;
}

// What a framed file holds: its frames' kinds, whether it ends on a frame's
// end, and the device's times of its first and last key frames (seconds
// since 1970, 0 without one).
struct FramedFile {
    QString kinds;
    bool whole = false;
    qint64 firstKey = 0;
    qint64 lastKey = 0;
};

FramedFile ReadFramed(const QString& path)
{
    FramedFile out;
    QFile f(path);
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    size_t at = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    while (at < size_t(bytes.size())) {
        streamframe::HeaderInfo h;
        if (!streamframe::parseHeader(p + at, size_t(bytes.size()) - at, h)
            || at + h.headerSize + h.payloadLength > size_t(bytes.size()))
            return out;
        if (h.kind == streamframe::FRAME_KEY) {
            const streamframe::PackedTime t = streamframe::unpackTime(h.packedTime);
            out.lastKey = QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second)).toSecsSinceEpoch();
            if (out.firstKey == 0)
                out.firstKey = out.lastKey;
        }
        out.kinds += h.kind == streamframe::FRAME_KEY ? 'K' : h.kind == streamframe::FRAME_VIDEO ? 'V' : 'A';
        at += h.headerSize + h.payloadLength;
    }
    out.whole = true;
    return out;
}

// Its frames' kinds, or those before the first that does not end whole.
QString FrameKinds(const QString& path, bool* whole)
{
    const FramedFile f = ReadFramed(path);
    *whole = f.whole;
    return f.kinds;
}

QStringList Files(const QString& folder, const QString& pattern = QStringLiteral("*.h264"))
{
    QStringList out;
    QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}


// Another writer takes every byte left on the drive of a folder; the size
// written.
qint64 FillDrive(const QString& path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    const QByteArray block(64 * 1024, 'f');
    qint64 written = 0;
    for (int size = block.size();;) {
        const ssize_t n = ::write(fd, block.constData(), size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
        if (n < size)
            size = 512;   // nearly full: the last bytes a little at a time
    }
    ::close(fd);
    return written;
}


// The keys of the shipped language file that look like keys ("Tip.Text",
// not plain words as "Channel"): a line of a program's log that holds one
// names a key where its words belong.
QStringList LanguageKeys()
{
    QStringList keys;
    QFile file(QStringLiteral(VANTOR_DIST_DIR "/Language/English.ini"));
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool strings = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('['))
            strings = line == "[String]";
        else if (strings && line.indexOf('=') > 0) {
            const QString key = QString::fromUtf8(line.left(line.indexOf('=')));
            if (key.contains(QRegularExpression(QStringLiteral("^[A-Za-z]+\\.[A-Za-z]"))))
                keys << key;
        }
    }
    return keys;
}

// The lines of a log that do not read as whole sentences with their values:
// a language key in place of its words, a placeholder left in ("%1"), Qt's
// complaint of a text without its placeholders, or a value left out (" ,",
// "()", two blanks in a row, a line that ends in ":" or "(").
QStringList NotSentences(const QByteArray& log, const QStringList& keys)
{
    static const QRegularExpression gap(QStringLiteral("%\\d|\\s,|\\(\\s*\\)|\\S  +\\S|[:(]\\s*$"));
    QStringList out;
    for (const QByteArray& raw : log.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        bool bad = line.contains(QLatin1String("QString::arg")) || gap.match(line).hasMatch();
        for (int i = 0; !bad && i < keys.size(); ++i)
            bad = line.contains(keys[i]);
        if (bad)
            out << line;
    }
    return out;
}

// Larder3 of a program tree, with its token, and a command line to it.
class Larder
{
public:
    bool Start(const TestTree::ProgramTree& tree, const QString& mode, const QByteArray& token,
               const QStringList& env = {}, const QString& user = QStringLiteral("admin"))
    {
        m_proc.reset(new QProcess);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& kv : env)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        m_proc->setProcessEnvironment(e);
        m_proc->setProcessChannelMode(QProcess::SeparateChannels);
        m_proc->start(tree.Bin() + QStringLiteral("/Larder3"), {user, mode});
        if (!m_proc->waitForStarted(10000))
            return false;
        if (!token.isNull()) {
            m_proc->write(token + '\n');
            m_proc->closeWriteChannel();
        }
        m_token = token;
        m_port = BackupControl::ReadPort(tree.GlobalConfig());
        return true;
    }
    // Waits until it takes connections.
    bool Listening(int timeoutMs = 30000)
    {
        return WaitUntil([&] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            return s.waitForConnected(200);
        }, timeoutMs);
    }
    // Sends a command line with the token first; the answer line, empty when none came.
    QByteArray Send(const QByteArray& line, const QByteArray& token = QByteArray(), int waitMs = 15000)
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (!s.waitForConnected(3000))
            return QByteArray();
        s.write((token.isNull() ? m_token : token) + '\n' + line);
        s.flush();
        QByteArray answer;
        QElapsedTimer t;
        t.start();
        while (!answer.contains('\n') && t.elapsed() < waitMs && s.state() == QAbstractSocket::ConnectedState) {
            s.waitForReadyRead(100);
            answer += s.readAll();
        }
        return answer;
    }
    bool WaitEnd(int ms) { return m_proc->waitForFinished(ms); }
    int ExitCode() const { return m_proc->exitCode(); }
    QByteArray Stderr()
    {
        m_err += m_proc->readAllStandardError();
        return m_err;
    }
    // Its last lines of its own and of the record index, for a failure's
    // message.
    QByteArray Tail(int lines = 12)
    {
        QList<QByteArray> own;
        for (const QByteArray& line : Stderr().split('\n'))
            if (line.startsWith("Larder3:") || line.startsWith("record index:"))
                own << line;
        return own.mid(std::max(0, int(own.size()) - lines)).join('\n');
    }
    void Stop()
    {
        if (m_proc && m_proc->state() != QProcess::NotRunning) {
            m_proc->terminate();
            if (!m_proc->waitForFinished(10000))
                m_proc->kill();
            m_proc->waitForFinished(5000);
        }
    }
    ~Larder() { Stop(); }
    int Port() const { return m_port; }

private:
    std::unique_ptr<QProcess> m_proc;
    QByteArray m_token;
    QByteArray m_err;
    int m_port = 0;
};

} // namespace

class TestBackupLarder3 : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    bool m_simUp = false;

    TestTree::Profile Profile(const QString& records)
    {
        TestTree::Profile p;
        p.users[0].password = QStringLiteral("larder3Pw");
        for (const char* id : {"cam1", "cam2"}) {
            TestTree::Device d;
            d.name = QString::fromLatin1(id);
            d.port = m_sim.devicePort(id);
            d.password = QStringLiteral("admin");
            p.devices << d;
        }
        p.userSettings.insert("Storage/BackupRecordPath", records);
        p.userSettings.insert("Storage/TimePackInterval", 5);
        return p;
    }
    // backup.xml with the channels, backupPeriod.xml with the whole of every day.
    static bool WritePlan(const QString& userDir, const QList<int>& devices, bool allDay = true)
    {
        CXmlBackUpManager plan;
        plan.Load((userDir + "/backup.xml").toUtf8().constData());
        plan.ClearChannels();
        for (int d : devices)
            plan.AddChannel(d, 0, "Channel0", 2);
        CXmlBackupPeriodTimeManager periods;
        periods.Load((userDir + "/backupPeriod.xml").toUtf8().constData());
        periods.Clear();
        for (int day = 0; day < 7; ++day) {
            CXmlBackupWeek* w = periods.AddWeek(day);
            if (allDay)
                w->AddPeriod(0, 2, 0, 86400);
        }
        return plan.Save() == 0 && periods.Save() == 0;
    }
    static QString UserDir(const TestTree::ProgramTree& tree) { return tree.UserDir(QStringLiteral("admin")); }
    // Writes each file and files it in the tree's record index (on the drive
    // of its volume) as a recording of cam1 of the type `typeOf` gives, each
    // one second after the one before.
    static bool FileRecordings(const TestTree::ProgramTree& tree, const QStringList& files,
                               const std::function<int(const QString&)>& typeOf)
    {
        CStorageIndex index(tree.Bin(), QStringLiteral("filing"));
        StorageIndexHooks hooks;
        hooks.driveKey = [](const QString& path) { return VolumeMountPoint(path); };
        index.SetHooks(hooks);
        int t = 1000;
        for (const QString& f : files) {
            RecordFileInfo info;
            std::memset(&info, 0, sizeof(info));
            info.deviceId = kCam1;
            info.recordType = uint8_t(typeOf(f));
            info.startTime = t;
            info.endTime = ++t;
            std::strcpy(info.fileName, f.toUtf8().constData());
            if (!TestTree::ProgramTree::WriteFile(f, QByteArray(2048, 'x')) || !index.Insert(info))
                return false;
        }
        return true;
    }
    // The backup program of a user in this process, started with timed
    // recording on: whether its first tick (a look at the drive) paused it.
    static bool PausedAfterTheFirstTick(const TestTree::ProgramTree& tree, const QString& user)
    {
        larder::CBackupService::Options o;
        o.programFolder = tree.Bin();
        o.user = user;
        o.timeRecord = true;
        o.token = BackupControl::NewToken();
        larder::CBackupService service(o, nullptr);
        return service.Paused();
    }
    // A program tree whose user root (the user folders, the record index and
    // the user's own "BackRecord", which it records into) lies on a small
    // drive of 24 MiB kept free down to 1 MiB, with "Overwrite the oldest"
    // on or off, recording the devices all day. Empty when made, else why
    // not.
    QString OnSmallDrive(TestTree::ProgramTree& tree, SmallDrive::Drive& drive, bool cover, const QList<int>& devices)
    {
        TestTree::Profile p = Profile(QString());
        p.userSettings.remove("Storage/BackupRecordPath");   // the user's own "BackRecord", on the drive
        p.userSettings.insert("Storage/isTimeCover", cover);
        p.userSettings.insert("Storage/MiniLimitSpace", 1);
        if (!tree.Create(p, true) || !WritePlan(UserDir(tree), devices))
            return QStringLiteral("the program tree cannot be made");
        if (!drive.MountKeeping(tree.UserRoot(), 24 * 1024))
            return drive.Error();
        if (VolumeMountPoint(UserDir(tree) + "/BackRecord") != tree.UserRoot())
            return QStringLiteral("the record folder is not on the small drive");
        return QString();
    }

private slots:
    void initTestCase()
    {
        m_simUp = m_sim.start(DefaultScenario());
        QVERIFY(m_simUp);
    }
    void cleanupTestCase() { QVERIFY(m_sim.stop()); }

    // ---- in this process --------------------------------------------------------------

    // What is recorded and when, from the user's files, broken ones included.
    // A user who has no plan yet (neither file there) is the normal case and
    // no problem; a file that is there and cut still is one.
    void planFromFiles_data()
    {
        QTest::addColumn<QByteArray>("backup");
        QTest::addColumn<QByteArray>("periods");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("sections");
        QTest::addColumn<QString>("problem");    // a line that must be there (empty: none)
        QTest::addColumn<QStringList>("silent"); // beginnings no line may have
        const QByteArray week = "<?xml version=\"1.0\" ?><BackupManager><Weeks><Week WeekNo=\"3\">"
                                "<Period Status=\"2\" StartTime=\"28800\" EndTime=\"86400\" />"
                                "<Period Status=\"2\" StartTime=\"7200\" EndTime=\"3600\" /></Week>"
                                "<Week WeekNo=\"9\"><Period Status=\"2\" StartTime=\"0\" EndTime=\"100\" /></Week>"
                                "</Weeks></BackupManager>";
        const QByteArray oneChannel = "<?xml version=\"1.0\" ?><BackupManager><ChannelS>"
                                      "<Channel DevID=\"10\" ChannelNo=\"0\" Name=\"C\" channeltype=\"2\" />"
                                      "</ChannelS></BackupManager>";
        QTest::newRow("a plan") << QByteArray("<?xml version=\"1.0\" ?><BackupManager><Maininfo PacketTime=\"30\" />"
                                              "<ChannelS><Channel DevID=\"10\" ChannelNo=\"0\" Name=\"Channel0\" channeltype=\"2\" />"
                                              "<Channel DevID=\"10\" ChannelNo=\"2\" Name=\"Port2\" channeltype=\"3\" />"
                                              "<Channel DevID=\"99\" ChannelNo=\"0\" Name=\"Channel0\" channeltype=\"2\" />"
                                              "</ChannelS></BackupManager>")
                                << week << 1 << 1 << "has type 3" << QStringList{"backup.xml: cannot", "backupPeriod.xml: cannot"};
        QTest::newRow("broken backup.xml") << QByteArray("<BackupManager><ChannelS><Chan") << week << 0 << 1
                                           << "backup.xml: cannot be read whole" << QStringList{"backupPeriod.xml: cannot"};
        QTest::newRow("broken periods") << oneChannel << QByteArray("\x01\x02 not xml") << 1 << 0
                                        << "backupPeriod.xml: cannot be read whole" << QStringList{"backup.xml: cannot"};
        QTest::newRow("no plan yet: neither file") << QByteArray() << QByteArray() << 0 << 0 << QString()
                                                   << QStringList{"backup.xml", "backupPeriod.xml"};
        QTest::newRow("backup.xml cut in the middle, no periods yet")
            << oneChannel.left(oneChannel.size() / 2) << QByteArray() << 0 << 0 << "backup.xml: cannot be read whole"
            << QStringList{"backupPeriod.xml"};
        QTest::newRow("periods cut in the middle, no backup.xml yet")
            << QByteArray() << week.left(week.size() / 2) << 0 << 0 << "backupPeriod.xml: cannot be read whole"
            << QStringList{"backup.xml"};
    }
    void planFromFiles()
    {
        QFETCH(QByteArray, backup);
        QFETCH(QByteArray, periods);
        QFETCH(int, channels);
        QFETCH(int, sections);
        QFETCH(QString, problem);
        QFETCH(QStringList, silent);
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(Profile(tree.Root() + "/records")));
        QVERIFY(!QFileInfo::exists(UserDir(tree) + "/backup.xml") && !QFileInfo::exists(UserDir(tree) + "/backupPeriod.xml"));
        if (!backup.isEmpty())
            QVERIFY(TestTree::ProgramTree::WriteFile(UserDir(tree) + "/backup.xml", backup));
        if (!periods.isEmpty())
            QVERIFY(TestTree::ProgramTree::WriteFile(UserDir(tree) + "/backupPeriod.xml", periods));
        larder::BackupPlan plan;
        QVERIFY(larder::LoadBackupPlan(tree.Bin(), larder::UserFolderOf(tree.Bin(), "admin"), plan));
        QCOMPARE(plan.channels.size(), channels);
        int n = 0;
        for (const auto& day : plan.sections)
            n += day.size();
        QCOMPARE(n, sections);
        const QString said = plan.problems.join('\n');
        if (!problem.isEmpty())
            QVERIFY2(said.contains(problem), qPrintable(said));
        for (const QString& line : plan.problems)
            for (const QString& start : silent)
                QVERIFY2(!line.startsWith(start), qPrintable(said));
        QCOMPARE(int(plan.devices.size()), 2);
        QCOMPARE(plan.packMinutes, 5);   // the storage setting; backup.xml's packet time plays no part
        QCOMPARE(plan.recordPath, tree.Root() + "/records");
        if (sections == 1) {
            // Wednesday from 08:00 to the end of the day.
            QVERIFY(plan.InSection(QDateTime(QDate(2024, 5, 1), QTime(8, 0))));
            QVERIFY(plan.InSection(QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59))));
            QVERIFY(!plan.InSection(QDateTime(QDate(2024, 5, 1), QTime(7, 59, 59))));
            QVERIFY(!plan.InSection(QDateTime(QDate(2024, 5, 2), QTime(12, 0))));
        }
        // A user name that cannot be a folder name has no folder.
        QVERIFY(larder::UserFolderOf(tree.Bin(), "../admin").isEmpty());
    }

    // A catalogue or alarm link file that does not read whole is told in
    // words, with the number of entries where there is one; no line reads a
    // result code as a count or names it alone.
    void fileProblemsInWords_data()
    {
        QTest::addColumn<QString>("file");      // the admin's file changed
        QTest::addColumn<QString>("change");    // "no port", "cut", "foreign", "junk"
        QTest::addColumn<QString>("said");      // a part of the line that must be there
        QTest::addColumn<int>("devices");       // the devices read
        QTest::newRow("two devices without a port") << "data.xml" << "no port"
                                                    << "data.xml: 2 entries lack a required attribute" << 2;
        QTest::newRow("cut after the first device") << "data.xml" << "cut"
                                                    << "damaged; only the 2 entries that stood whole" << 1;
        QTest::newRow("an element of another file") << "data.xml" << "foreign"
                                                    << "holds elements that are no part of a catalogue" << 2;
        QTest::newRow("junk") << "data.xml" << "junk" << "data.xml: cannot be read: the file is missing, cannot be "
                                                         "opened or is not readable XML" << 0;
        QTest::newRow("alarm links junk") << "alarmlink.xml" << "junk"
                                          << "alarmlink.xml: cannot be read: the file is missing, cannot be opened "
                                             "or is not readable XML; no alarm recording" << 2;
    }
    void fileProblemsInWords()
    {
        QFETCH(QString, file);
        QFETCH(QString, change);
        QFETCH(QString, said);
        QFETCH(int, devices);
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(Profile(tree.Root() + "/records")));
        const QString path = UserDir(tree) + QLatin1Char('/') + file;
        QByteArray bytes = TestTree::ProgramTree::ReadFile(path);
        if (change == QLatin1String("no port")) {
            QString text = QString::fromUtf8(bytes);
            text.remove(QRegularExpression(QStringLiteral(" Port=\"[0-9]+\"")));
            bytes = text.toUtf8();
        } else if (change == QLatin1String("cut")) {
            bytes = bytes.left(bytes.indexOf("<Device ", bytes.indexOf("<Device ") + 1));
        } else if (change == QLatin1String("foreign")) {
            bytes.append("<preview><monitor ScreenNumber=\"4\" /></preview>\n");
        } else {
            bytes = "\x01\x02 junk";
        }
        QVERIFY(TestTree::ProgramTree::WriteFile(path, bytes));
        larder::BackupPlan plan;
        QVERIFY(larder::LoadBackupPlan(tree.Bin(), larder::UserFolderOf(tree.Bin(), "admin"), plan));
        const QString lines = plan.problems.join('\n');
        QVERIFY2(lines.contains(said), qPrintable(lines));
        QVERIFY2(!lines.contains(QRegularExpression(QStringLiteral("(^|[\\s(])-[0-9]+"))), qPrintable(lines));
        QCOMPARE(int(plan.devices.size()), devices);
    }

    // The length of the timed files: Larder3 records files of the length
    // the system settings page shows for the stored value, whatever the
    // packet time of backup.xml says.
    void timedFileLengthAsSystemShows_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("minutes");
        QTest::newRow("missing") << QVariant() << 5;
        QTest::newRow("below the range") << QVariant(2) << 5;
        QTest::newRow("15") << QVariant(15) << 15;
        QTest::newRow("45") << QVariant(45) << 45;
        QTest::newRow("above the range") << QVariant(90) << 60;
    }
    void timedFileLengthAsSystemShows()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, minutes);
        SettingsTest::Fixture fx;
        TestTree::Profile p;
        if (stored.isValid())
            p.userSettings.insert("Storage/TimePackInterval", stored);
        QVERIFY(fx.Start(p, QStringLiteral("admin"), [](TestTree::ProgramTree& tree) {
            return TestTree::ProgramTree::WriteFile(
                tree.UserDir(QStringLiteral("admin")) + "/backup.xml",
                "<?xml version=\"1.0\" ?><BackupManager><Maininfo PacketTime=\"30\" /></BackupManager>");
        }));
        CSystemManagePage page(nullptr, fx.Ports());
        page.show();
        auto* shown = page.findChild<QSpinBox*>(QStringLiteral("m_spTimePackInterval"));
        QVERIFY(shown);
        QCOMPARE(shown->value(), minutes);
        larder::BackupPlan plan;
        QVERIFY(larder::LoadBackupPlan(fx.tree.Bin(), larder::UserFolderOf(fx.tree.Bin(), "admin"), plan));
        QCOMPARE(plan.packMinutes, minutes);
    }

    // The recorder of one channel: files begin with a key frame, hold whole
    // frames only, end after the pack time at the next key frame and at a
    // break, and are handed on with their device, channel, type and times.
    void recorderFiles()
    {
        QTemporaryDir dir;
        int64_t now = 1714550400;
        QList<RecordFileInfo> finished;
        larder::CChannelRecorder::Params p;
        p.device = 10;
        p.channel = 0;
        p.recordType = 3;
        p.folder = dir.path();
        p.deviceName = QStringLiteral("Gate/../camera");
        p.address = "127.0.0.1";
        p.packSeconds = 60;
        p.clock = [&] { return now; };
        p.sink = [&](const RecordFileInfo& f) { finished << f; };
        larder::CChannelRecorder r(p);
        auto feed = [&](const std::vector<uint8_t>& f) { r.Data(reinterpret_cast<const char*>(f.data()), int32_t(f.size())); };
        feed(VideoFrame(500));                      // before any key frame: nothing
        QVERIFY(r.CurrentPath().isEmpty());
        feed(KeyFrame(2000));
        const QString first = r.CurrentPath();
        QVERIFY(first.startsWith(dir.path()));
        QVERIFY(!QFileInfo(first).fileName().contains('/'));
        feed(VideoFrame(500));
        // A frame split over two units.
        const std::vector<uint8_t> split = VideoFrame(700);
        r.Data(reinterpret_cast<const char*>(split.data()), 300);
        r.Data(reinterpret_cast<const char*>(split.data()) + 300, int32_t(split.size()) - 300);
        now += 61;
        feed(VideoFrame(500));                      // the pack time is over, but no key frame yet
        QCOMPARE(r.CurrentPath(), first);
        feed(KeyFrame(2000));                       // a new file
        QVERIFY(r.CurrentPath() != first);
        QCOMPARE(finished.size(), 1);
        // A break in the middle of a frame: the part is dropped, the file ends.
        const std::vector<uint8_t> torn = VideoFrame(900);
        r.Data(reinterpret_cast<const char*>(torn.data()), 400);
        now += 5;
        r.Break();
        QCOMPARE(finished.size(), 2);
        feed(VideoFrame(500));                      // a new file waits for a key frame
        QVERIFY(r.CurrentPath().isEmpty());
        feed(KeyFrame(10));                         // 26 bytes: removed at the close, not indexed
        r.Close();
        QCOMPARE(finished.size(), 2);
        QCOMPARE(r.FilesFinished(), 2);
        feed(KeyFrame(2000));                       // closed: nothing more
        QVERIFY(r.CurrentPath().isEmpty());
        QCOMPARE(Files(dir.path()).size(), 2);
        const QStringList kinds = {"KVV", "K"};
        for (int i = 0; i < 2; ++i) {
            const RecordFileInfo& f = finished[i];
            QCOMPARE(f.deviceId, 10);
            QCOMPARE(int(f.channel), 0);
            QCOMPARE(int(f.recordType), 3);
            QCOMPARE(f.sizeKiB, int32_t((QFileInfo(f.fileName).size() + 1023) / 1024));
            bool whole = false;
            QCOMPARE(FrameKinds(QString::fromUtf8(f.fileName), &whole), kinds[i] + (i == 0 ? "V" : ""));
            QVERIFY(whole);
        }
        QCOMPARE(finished[0].startTime, int32_t(1714550400));
        QCOMPARE(finished[0].endTime, int32_t(1714550461));
        QCOMPARE(finished[1].startTime, int32_t(1714550461));
        QCOMPARE(finished[1].endTime, int32_t(1714550461));
        // A folder that cannot be written: nothing recorded, nothing handed on.
        p.folder = QStringLiteral("/proc/no-such-folder");
        larder::CChannelRecorder blocked(p);
        const std::vector<uint8_t> key = KeyFrame(2000);
        blocked.Data(reinterpret_cast<const char*>(key.data()), int32_t(key.size()));
        QVERIFY(blocked.CurrentPath().isEmpty());
        blocked.Close();
        QCOMPARE(finished.size(), 2);
    }

    // A full drive. The backup program removes only what it recorded for
    // its own user: the files of the day folders of that user's
    // "Storage/BackupRecordPath", oldest first, one at a time, until the
    // drive has room again. Nothing goes while the drive has room, nor when
    // its space cannot be read, nor with "Storage/isTimeCover" off. An
    // operator's recordings on the same drive (older than all of the
    // administrator's), a file outside the day folders and the manual
    // recordings stay with their rows. Timed recording pauses when the drive
    // stays full: overwriting off, or nothing of its own left to remove.
    void fullDriveRemovesOnlyItsOwn_data()
    {
        QTest::addColumn<QString>("drive");   // "room", "full" (room once 4 are gone), "always full",
                                              // "unknown", "unknown after one"
        QTest::addColumn<bool>("cover");
        QTest::addColumn<int>("ownGone");     // the oldest of the own that go
        QTest::addColumn<bool>("paused");
        QTest::newRow("room, overwrite on") << "room" << true << 0 << false;
        QTest::newRow("below the limit, overwrite off") << "full" << false << 0 << true;
        QTest::newRow("below the limit, overwrite on") << "full" << true << 4 << false;
        QTest::newRow("full to the end, overwrite on") << "always full" << true << 10 << true;
        QTest::newRow("space not readable, overwrite on") << "unknown" << true << 0 << false;
        QTest::newRow("space not readable after a removal") << "unknown after one" << true << 1 << false;
    }
    void fullDriveRemovesOnlyItsOwn()
    {
        QFETCH(QString, drive);
        QFETCH(bool, cover);
        QFETCH(int, ownGone);
        QFETCH(bool, paused);
        TestTree::ProgramTree tree;
        TestTree::Profile p = Profile(QString());
        p.userSettings.remove("Storage/BackupRecordPath");   // the user's own "BackRecord"
        p.userSettings.insert("Storage/isTimeCover", cover);
        p.userSettings.insert("Storage/MiniLimitSpace", 100);
        TestTree::User op1 = TestTree::Operator(QStringLiteral("op1Pw"), {kCam1});
        op1.name = QStringLiteral("op1");
        p.users << op1;
        QVERIFY(tree.Create(p, true));
        QVERIFY(WritePlan(UserDir(tree), {kCam1}));
        const QString own = UserDir(tree) + "/BackRecord";
        const QString theirs = tree.UserDir(QStringLiteral("op1")) + "/BackRecord";
        // Oldest first: the operator's alarm recordings, a file below a day
        // folder and one in a folder that is no day folder, then the own ten
        // in two day folders.
        QStringList others;
        for (int i = 0; i < 3; ++i)
            others << theirs + QStringLiteral("/2024-04-30/10_cam1_1_2024043010000%1_alarm.h264").arg(i);
        others << own + QStringLiteral("/2024-04-30/copied/10_cam1_1_20240430110000.h264")
               << own + QStringLiteral("/kept/10_cam1_1_20240430120000.h264");
        QStringList owns;
        for (int i = 0; i < 10; ++i)
            owns << own + QStringLiteral("/2024-05-0%1/10_cam1_1_2024050%1%2.h264").arg(i < 5 ? 1 : 2).arg(100000 + i);
        const QString manual = UserDir(tree) + "/ManualRecord/10_cam1_1_20240429100000.h264";
        const auto ownLeft = [&] {
            int left = 0;
            for (const QString& f : owns)
                left += QFileInfo::exists(f) ? 1 : 0;
            return left;
        };
        bool filing = true;   // while the rows are filed, the drive has room
        SetVolumeQueryFunction([&](const QString&, VolumeSpace& space) {
            const int left = ownLeft();
            if (!filing
                && (drive == QLatin1String("unknown") || (drive == QLatin1String("unknown after one") && left < 10)))
                return false;
            space.mountPoint = QStringLiteral("/backup-drive");
            space.totalBytes = 1ull << 30;
            const bool room = filing || drive == QLatin1String("room") || (drive == QLatin1String("full") && left <= 6);
            space.availableBytes = (room ? 200ull : 50ull) * 1024 * 1024;
            return true;
        });
        const auto manualRows = [&] {
            CStorageIndex index(tree.Bin(), QStringLiteral("fulldrive-manual"));
            RecordFileInfo rows[4];
            return index.Db().SelectByDrive(0, QStringLiteral("/backup-drive"), 4, rows);
        };
        QVERIFY(FileRecordings(tree, others + owns + QStringList{manual}, [&](const QString& f) {
            return f == manual ? 4 : f.endsWith("_alarm.h264") ? 1 : 3;
        }));
        QCOMPARE(manualRows(), 1);
        filing = false;
        QCOMPARE(PausedAfterTheFirstTick(tree, QStringLiteral("admin")), paused);
        filing = true;
        QCOMPARE(manualRows(), 1);
        SetVolumeQueryFunction(VolumeQueryFunction());
        for (const QString& f : others + QStringList{manual})
            QVERIFY2(QFileInfo::exists(f), qPrintable(f));
        for (int i = 0; i < owns.size(); ++i)
            QVERIFY2(QFileInfo::exists(owns[i]) == (i >= ownGone), qPrintable(owns[i]));
        // The index names exactly the timed files that are left, the
        // operator's among them.
        QStringList indexed;
        for (const PlansTest::IndexRow& r : PlansTest::TimeRecordRows(tree.UserRoot()))
            indexed << r.path;
        QCOMPARE(indexed, others + owns.mid(ownGone));
    }

    // Another user's folder is never the own: an operator whose
    // "Storage/BackupRecordPath" is (by hand) the administrator's
    // "BackRecord", or a folder outside the users' folders that the
    // administrator's settings name and that holds the administrator's
    // recordings, removes none of them on a full drive with overwriting on;
    // nor does one whose own day folders are links into the administrator's.
    // It says so in the log and its timed recording pauses. A folder outside
    // the users' folders that no other user names is its own to recycle.
    void fullDriveNeverTakesAnotherUsersFiles_data()
    {
        QTest::addColumn<QString>("opFolder");     // "admin" (the administrator's BackRecord), "shared", or
                                                   // "links" (its own, the day folders linked into the admin's)
        QTest::addColumn<bool>("adminNamesIt");    // the administrator's settings name the folder
        QTest::addColumn<bool>("removed");
        QTest::newRow("the administrator's BackRecord") << "admin" << false << false;
        QTest::newRow("day folders linked into the administrator's") << "links" << false << false;
        QTest::newRow("a shared folder holding the administrator's files") << "shared" << true << false;
        QTest::newRow("a shared folder no other user names") << "shared" << false << true;
    }
    void fullDriveNeverTakesAnotherUsersFiles()
    {
        QFETCH(QString, opFolder);
        QFETCH(bool, adminNamesIt);
        QFETCH(bool, removed);
        TestTree::ProgramTree tree;
        TestTree::Profile p = Profile(QString());
        const QString shared = tree.Root() + "/shared";
        if (adminNamesIt)
            p.userSettings.insert("Storage/BackupRecordPath", shared);
        else
            p.userSettings.remove("Storage/BackupRecordPath");
        p.userSettings.insert("Storage/isTimeCover", true);
        TestTree::User op1 = TestTree::Operator(QStringLiteral("op1Pw"), {kCam1});
        op1.name = QStringLiteral("op1");
        p.users << op1;
        QVERIFY(tree.Create(p, true));
        const QString folder = opFolder == QLatin1String("admin")   ? UserDir(tree) + "/BackRecord"
                               : opFolder == QLatin1String("links") ? tree.UserDir(QStringLiteral("op1")) + "/BackRecord"
                                                                    : shared;
        {
            QSettings ini(tree.UserDir(QStringLiteral("op1")) + "/Config.ini", QSettings::IniFormat);
            ini.setValue("Storage/BackupRecordPath", folder);
            ini.setValue("Storage/isTimeCover", true);
            ini.setValue("Storage/MiniLimitSpace", 100);
        }
        QStringList files;
        for (int i = 0; i < 4; ++i) {
            const QString day = QStringLiteral("/2024-05-0%1").arg(i + 1);
            files << folder + day + QStringLiteral("/10_cam1_1_2024050%1_100000.h264").arg(i + 1);
            if (opFolder == QLatin1String("links"))
                QVERIFY(QDir().mkpath(UserDir(tree) + "/BackRecord" + day) && QDir().mkpath(folder)
                        && QFile::link(UserDir(tree) + "/BackRecord" + day, folder + day));
        }
        bool filing = true;
        SetVolumeQueryFunction([&](const QString&, VolumeSpace& space) {
            space.mountPoint = QStringLiteral("/backup-drive");
            space.totalBytes = 1ull << 30;
            space.availableBytes = (filing ? 200ull : 50ull) * 1024 * 1024;
            return true;
        });
        QVERIFY(FileRecordings(tree, files, [](const QString&) { return 3; }));
        filing = false;
        if (!removed)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("in the folder of the user admin"));
        // Full, with nothing (more) of its own to remove.
        QVERIFY(PausedAfterTheFirstTick(tree, QStringLiteral("op1")));
        SetVolumeQueryFunction(VolumeQueryFunction());
        for (const QString& f : files)
            QVERIFY2(QFileInfo::exists(f) != removed, qPrintable(f));
        QStringList indexed;
        for (const PlansTest::IndexRow& r : PlansTest::TimeRecordRows(tree.UserRoot()))
            indexed << r.path;
        QCOMPARE(indexed, removed ? QStringList() : files);
    }

    // ---- the program --------------------------------------------------------------

    // The control connection: the token first, else no answer; a second
    // program on the same port ends with 4; one without a token ends with 3.
    void controlConnection()
    {
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(Profile(tree.Root() + "/records"), true));
        const QByteArray token = BackupControl::NewToken();
        Larder larder;
        QVERIFY(larder.Start(tree, "NoTimeRecord", token));
        QVERIFY(larder.Listening());
        QCOMPARE(larder.Send("qprocess::restart\n", QByteArray("wrong"), 2000), QByteArray());
        QCOMPARE(larder.Send("qprocess::restart\n"), QByteArray("qprocess::restart\n"));
        QCOMPARE(larder.Send("qprocess::pause\n"), QByteArray("qprocess::pause\n"));
        QCOMPARE(larder.Send("qprocess::resum\n"), QByteArray("qprocess::resum\n"));
        QCOMPARE(larder.Send("qprocess::start\n"), QByteArray("qprocess::start\n"));
        QCOMPARE(larder.Send("something\n", QByteArray(), 1000), QByteArray());
        Larder second;
        QVERIFY(second.Start(tree, "TimeRecord", BackupControl::NewToken()));
        QVERIFY(second.WaitEnd(20000));
        QCOMPARE(second.ExitCode(), 4);
        Larder tokenless;
        QVERIFY(tokenless.Start(tree, "TimeRecord", QByteArray()));
        QVERIFY(tokenless.WaitEnd(20000));
        QCOMPARE(tokenless.ExitCode(), 3);
        QVERIFY(!larder.Stderr().contains(token));
        QCOMPARE(larder.Send("qprocess::quite\n"), QByteArray("qprocess::quite\n"));
        QVERIFY(larder.WaitEnd(10000));
        QCOMPARE(larder.ExitCode(), 0);
    }

    // A user that does not exist, or a name that is none (a path, "..", a
    // character a user name never has): it ends at once with 2, naming the
    // user, before it waits for its token, and never listens.
    void unknownUserEndsAtOnce_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("said");
        QTest::newRow("no such user") << "nosuchuser" << "the user \"nosuchuser\" does not exist";
        QTest::newRow("a folder beside the users") << "../etc" << "\"../etc\" is not a user name";
        QTest::newRow("the folder of the users") << ".." << "\"..\" is not a user name";
        QTest::newRow("a path through the user's folder") << "admin/../admin" << "\"admin/../admin\" is not a user name";
        QTest::newRow("a backslash") << "admin\\x" << "\"admin\\x\" is not a user name";
        QTest::newRow("a folder below the user's") << "admin/BackRecord" << "\"admin/BackRecord\" is not a user name";
        QTest::newRow("a blank") << "no user" << "\"no user\" is not a user name";
        QTest::newRow("empty") << "" << "\"\" is not a user name";
    }
    void unknownUserEndsAtOnce()
    {
        QFETCH(QString, user);
        QFETCH(QString, said);
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(Profile(tree.Root() + "/records"), true));
        QVERIFY(WritePlan(UserDir(tree), {kCam1}));
        QVERIFY(QDir().mkpath(UserDir(tree) + "/BackRecord"));
        Larder larder;
        // No token is given: a program that took the name would wait for it.
        QVERIFY(larder.Start(tree, "TimeRecord", QByteArray(), {}, user));
        QVERIFY2(larder.WaitEnd(8000), larder.Stderr().constData());
        QCOMPARE(larder.ExitCode(), 2);
        const QByteArray err = larder.Stderr();
        QVERIFY2(err.contains(said.toUtf8()), err.constData());
        QVERIFY2(!err.contains("timed recording") && !err.contains("free space"), err.constData());
        QVERIFY(Files(tree.Root() + "/records").isEmpty());
    }

    // Broken plan files: it answers, records nothing and says why, once per
    // file and cause however often the plan is read again (a restart of the
    // plan at each change on the plans page).
    void brokenPlanRecordsNothing()
    {
        TestTree::ProgramTree tree;
        const QString records = tree.Root() + "/records";
        QVERIFY(tree.Create(Profile(records), true));
        QVERIFY(TestTree::ProgramTree::WriteFile(UserDir(tree) + "/backup.xml", "<BackupManager><Chan"));
        QVERIFY(TestTree::ProgramTree::WriteFile(UserDir(tree) + "/backupPeriod.xml", "junk"));
        Larder larder;
        QVERIFY(larder.Start(tree, "TimeRecord", BackupControl::NewToken()));
        QVERIFY(larder.Listening());
        QCOMPARE(larder.Send("qprocess::pause\n"), QByteArray("qprocess::pause\n"));
        QCOMPARE(larder.Send("qprocess::start\n"), QByteArray("qprocess::start\n"));
        for (int again = 0; again < 3; ++again)
            QCOMPARE(larder.Send("qprocess::restart\n"), QByteArray("qprocess::restart\n"));
        QTest::qWait(1500);
        QVERIFY(Files(records).isEmpty());
        QCOMPARE(larder.Send("qprocess::quite\n"), QByteArray("qprocess::quite\n"));
        QVERIFY(larder.WaitEnd(10000));
        const QByteArray err = larder.Stderr();
        QVERIFY2(err.count("backup.xml: cannot be read") == 1 && err.count("backupPeriod.xml: cannot be read") == 1,
                 err.constData());
    }

    // Timed recording against devsim: nothing until start after
    // NoTimeRecord; files of cam1 that play; pause closes and indexes;
    // restart takes up cam2; a drop gives a new file and nothing torn; a
    // linked alarm records cam2 with type 1; the quit ends it by itself, all
    // indexed.
    void recordsThePlan()
    {
        TestTree::ProgramTree tree;
        const QString records = tree.Root() + "/records";
        QVERIFY(tree.Create(Profile(records), true));
        QVERIFY(WritePlan(UserDir(tree), {kCam1}));
        {
            CAlarmLinkConfig links;
            CAlarmLinkItem* item = links.CreateDevice(kCam1, 0, 1)->AddLinkItem(0);
            item->AlarmRecord = 1;
            item->TimeAfter = 3;
            CAlarmPolicy policy;
            policy.DevID = kCam2;
            policy.Channel = 0;
            item->AddPolicy(policy);
            QCOMPARE(links.Save((UserDir(tree) + "/alarmlink.xml").toUtf8().constData()), 0);
        }
        Larder larder;
        QVERIFY(larder.Start(tree, "NoTimeRecord", BackupControl::NewToken()));
        QVERIFY(larder.Listening());
        // Paused: logged in for the alarm source, but nothing recorded.
        QTest::qWait(2000);
        QVERIFY2(Files(records).isEmpty(), larder.Stderr().constData());

        QCOMPARE(larder.Send("qprocess::start\n"), QByteArray("qprocess::start\n"));
        QVERIFY2(WaitUntil([&] { return !Files(records).isEmpty() && QFileInfo(Files(records).first()).size() > 50000; },
                           30000),
                 larder.Stderr().constData());
        const qint64 startedAt = QDateTime::currentSecsSinceEpoch();
        // Pause: answered once the file is closed and indexed.
        QCOMPARE(larder.Send("qprocess::pause\n"), QByteArray("qprocess::pause\n"));
        QList<PlansTest::IndexRow> rows = PlansTest::TimeRecordRows(tree.UserRoot());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].device, kCam1);
        QCOMPARE(rows[0].channel, 0);
        QCOMPARE(rows[0].type, 3);
        QVERIFY(rows[0].start <= startedAt && rows[0].end >= rows[0].start);
        QVERIFY(rows[0].sizeKiB > 40);
        QCOMPARE(rows[0].path, Files(records).first());
        // It plays in the player library: every frame decodes, pictures of
        // cam1's size.
        {
            std::unique_ptr<player::FileSource> file = player::FileSource::open(rows[0].path.toStdString());
            QVERIFY(file);
            player::VideoDecoder decoder;
            QVERIFY(decoder.open());
            int pictures = 0;
            QSize size;
            player::MediaPacket packet;
            while (file->read(packet)) {
                if (packet.kind != player::MediaPacket::Video)
                    continue;
                decoder.decode(packet.data.data(), packet.data.size(), packet.frameNo, [&](player::Picture& p) {
                    ++pictures;
                    size = QSize(p.width, p.height);
                });
            }
            QVERIFY(pictures > 10);
            QCOMPARE(size, QSize(1280, 720));
            QCOMPARE(decoder.errors(), uint64_t(0));
        }
        QTest::qWait(1500);
        QCOMPARE(Files(records).size(), 1);   // paused: no new file

        // Restart with cam2 added to the plan.
        QVERIFY(WritePlan(UserDir(tree), {kCam1, kCam2}));
        QCOMPARE(larder.Send("qprocess::restart\n"), QByteArray("qprocess::restart\n"));
        QCOMPARE(larder.Send("qprocess::start\n"), QByteArray("qprocess::start\n"));
        QVERIFY(WaitUntil([&] {
            return Files(records, QStringLiteral("11_*.h264")).size() >= 1 && Files(records, QStringLiteral("10_*.h264")).size() >= 2;
        }, 30000));

        // cam1 dropped: its file ends and a new one begins after the reconnection.
        QCOMPARE(E2e::Control(m_sim, "drop", "cam1")["code"].asInt(), 0);
        const int cam1Files = Files(records, QStringLiteral("10_*.h264")).size();
        QVERIFY2(WaitUntil([&] { return Files(records, QStringLiteral("10_*.h264")).size() > cam1Files; }, 40000),
                 larder.Stderr().right(3000).constData());

        // A linked alarm of cam1 records cam2 for 3 s with record type 1.
        Json::Value alarm;
        alarm["channel"] = 0;
        alarm["kind"] = "input";
        alarm["on"] = true;
        QCOMPARE(E2e::Control(m_sim, "alarm", "cam1", alarm)["code"].asInt(), 0);
        QVERIFY2(WaitUntil([&] {
            for (const PlansTest::IndexRow& r : PlansTest::TimeRecordRows(tree.UserRoot()))
                if (r.type == 1 && r.device == kCam2)
                    return true;
            return false;
        }, 30000), larder.Stderr().right(3000).constData());

        // Quit: the program ends by itself, every file indexed.
        QCOMPARE(larder.Send("qprocess::quite\n"), QByteArray("qprocess::quite\n"));
        QVERIFY(larder.WaitEnd(kEndsByItselfMs));
        QCOMPARE(larder.ExitCode(), 0);
        rows = PlansTest::TimeRecordRows(tree.UserRoot());
        QStringList indexed;
        for (const PlansTest::IndexRow& r : rows)
            indexed << r.path;
        indexed.sort();
        QCOMPARE(indexed, Files(records));
        // Every file begins with a key frame and ends on a frame's end.
        for (const QString& f : Files(records)) {
            bool whole = false;
            const QString kinds = FrameKinds(f, &whole);
            QVERIFY2(whole && kinds.startsWith('K'), qPrintable(f));
        }
        QVERIFY(WaitUntil([&] { return E2e::Sessions(m_sim, "cam1") == 0 && E2e::Sessions(m_sim, "cam2") == 0; }, 20000));
    }

    // A drive that falls full under another writer while it records with
    // "Overwrite the oldest" on, on a real small drive that holds the user
    // folder, the index and the records: the files being written end on
    // their last whole frame, its oldest recording goes, and it records
    // again into new files at once; once the other writer frees the drive,
    // they grow on. Every file on the drive has its index row, whose times
    // and size are those of its data, the cut files' too (their rows could
    // not be written while the drive was full).
    void fullDriveRecordingGoesOn()
    {
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        TestTree::ProgramTree tree;
        SmallDrive::Drive drive;
        const QString made = OnSmallDrive(tree, drive, true, {kCam1, kCam2});
        QVERIFY2(made.isEmpty(), qPrintable(made));
        const QString records = UserDir(tree) + "/BackRecord";
        // Two older recordings of its own, indexed: the first of them makes
        // room when the drive falls full.
        const QString oldDay = records + "/2024-04-30";
        const QStringList old = {oldDay + "/10_Gate camera_1_20240430100000.h264",
                                 oldDay + "/10_Gate camera_1_20240430101500.h264"};
        {
            CStorageIndex index(tree.Bin(), QStringLiteral("fulldrive-old"));
            StorageIndexHooks hooks;
            hooks.driveKey = [](const QString& path) { return VolumeMountPoint(path); };
            index.SetHooks(hooks);
            int t = 1714464000;
            for (const QString& f : old) {
                QVERIFY(TestTree::ProgramTree::WriteFile(f, QByteArray(4 * 1024 * 1024, 'o')));
                RecordFileInfo info;
                std::memset(&info, 0, sizeof(info));
                info.deviceId = kCam1;
                info.recordType = 3;
                info.startTime = t;
                info.endTime = t += 900;
                info.sizeKiB = 4096;
                std::strcpy(info.fileName, f.toUtf8().constData());
                QVERIFY(index.Insert(info));
            }
        }
        const auto today = [&] {
            QStringList out;
            for (const QString& f : Files(records))
                if (!f.startsWith(oldDay))
                    out << f;
            return out;
        };
        // The bytes of a channel's files recorded today, those of before
        // left out.
        const auto bytesOf = [&](int device, const QStringList& before) {
            qint64 n = 0;
            for (const QString& f : today())
                if (QFileInfo(f).fileName().startsWith(QString::number(device) + '_') && !before.contains(f))
                    n += QFileInfo(f).size();
            return n;
        };
        Larder larder;
        QVERIFY(larder.Start(tree, "TimeRecord", BackupControl::NewToken()));
        QVERIFY(larder.Listening());
        QVERIFY2(WaitUntil([&] { return bytesOf(kCam1, {}) > 30000 && bytesOf(kCam2, {}) > 30000; }, 30000),
                 larder.Tail().constData());

        // The other writer takes the whole drive: the recordings that find
        // it full end their files.
        const QStringList before = today();
        const QString filler = tree.UserRoot() + "/filler.bin";
        QVERIFY(FillDrive(filler) > 0);
        const QRegularExpression failed(QStringLiteral("writing (.*) failed \\(disk full\\)"));
        QSet<int> cut;
        QVERIFY2(WaitUntil([&] {
            for (auto m = failed.globalMatch(QString::fromUtf8(larder.Stderr())); m.hasNext();)
                cut << QFileInfo(m.next().captured(1)).fileName().section('_', 0, 0).toInt();
            return !cut.isEmpty();
        }, 30000), larder.Tail().constData());
        // They record again, into new files.
        for (int device : cut)
            QVERIFY2(WaitUntil([&] { return bytesOf(device, before) > 30000; }, 30000), larder.Tail().constData());
        QVERIFY(!QFileInfo::exists(old[0]));

        // The other writer frees the drive: the files grow on.
        QVERIFY(QFile::remove(filler));
        const qint64 freedAt = bytesOf(kCam1, {}) + bytesOf(kCam2, {});
        QVERIFY2(WaitUntil([&] { return bytesOf(kCam1, {}) + bytesOf(kCam2, {}) > freedAt + 100000; }, 30000),
                 larder.Tail().constData());
        QCOMPARE(larder.Send("qprocess::quite\n"), QByteArray("qprocess::quite\n"));
        QVERIFY(larder.WaitEnd(10000));
        QCOMPARE(larder.ExitCode(), 0);
        const QByteArray err = larder.Stderr();

        // Every file on the drive has its row, and every row its file.
        QMap<QString, PlansTest::IndexRow> rows;
        for (const PlansTest::IndexRow& r : PlansTest::TimeRecordRows(tree.UserRoot())) {
            QVERIFY2(!rows.contains(r.path), qPrintable(r.path));
            rows.insert(r.path, r);
        }
        QCOMPARE(QStringList(rows.keys()), Files(records));
        for (const QString& f : today()) {
            const PlansTest::IndexRow& r = rows[f];
            const QFileInfo info(f);
            const FramedFile data = ReadFramed(f);
            QVERIFY2(data.whole && data.kinds.startsWith('K'), qPrintable(f));
            QCOMPARE(r.sizeKiB, (info.size() + 1023) / 1024);
            // Its times are those of its data: from its first key frame to
            // its last frame, no later than its last write.
            QVERIFY2(qAbs(r.start - data.firstKey) <= 2, qPrintable(QStringLiteral("%1: starts %2, first key frame %3")
                                                                    .arg(f).arg(r.start).arg(data.firstKey)));
            QVERIFY2(r.end >= data.lastKey - 2 && r.end <= info.lastModified().toSecsSinceEpoch() + 1,
                     qPrintable(QStringLiteral("%1: ends %2, last key frame %3, last write %4")
                                    .arg(f).arg(r.end).arg(data.lastKey).arg(info.lastModified().toSecsSinceEpoch())));
        }
        // The cut files among them.
        for (auto m = failed.globalMatch(QString::fromUtf8(err)); m.hasNext();) {
            const QString f = m.next().captured(1);
            QVERIFY2(rows.contains(f), qPrintable(f));
        }
    }

    // A drive that falls full under another writer while it records with
    // "Overwrite the oldest" off, on the real small drive: timed recording
    // pauses (the camera let go, no file grows) and takes up again by itself
    // once the drive has more than "Keep free" again, into new files that
    // are indexed; the pause and the taking up each said once. An operator's
    // pause during the pause for room keeps it paused when the room comes
    // back, until the operator's start; a start after it records as soon as
    // there is room.
    void fullDrivePausesUntilRoom_data()
    {
        QTest::addColumn<QStringList>("during");   // commands while the drive is full
        QTest::addColumn<bool>("recordsAtRoom");
        QTest::newRow("no command") << QStringList() << true;
        QTest::newRow("operator's pause") << QStringList{"qprocess::pause\n"} << false;
        QTest::newRow("operator's pause and start") << QStringList{"qprocess::pause\n", "qprocess::start\n"} << true;
    }
    void fullDrivePausesUntilRoom()
    {
        QFETCH(QStringList, during);
        QFETCH(bool, recordsAtRoom);
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        TestTree::ProgramTree tree;
        SmallDrive::Drive drive;
        const QString made = OnSmallDrive(tree, drive, false, {kCam1});
        QVERIFY2(made.isEmpty(), qPrintable(made));
        const QString records = UserDir(tree) + "/BackRecord";
        const auto sizes = [&] {
            QMap<QString, qint64> out;
            for (const QString& f : Files(records))
                out.insert(f, QFileInfo(f).size());
            return out;
        };
        // The bytes written since, new files' and grown ones'.
        const auto grownSince = [&](const QMap<QString, qint64>& before) {
            qint64 n = 0;
            for (const QString& f : Files(records))
                n += QFileInfo(f).size() - before.value(f, 0);
            return n;
        };
        Larder larder;
        QVERIFY(larder.Start(tree, "TimeRecord", BackupControl::NewToken()));
        QVERIFY(larder.Listening());
        QVERIFY2(WaitUntil([&] { return grownSince({}) > 30000; }, 30000), larder.Tail().constData());

        // The other writer takes the whole drive: timed recording pauses,
        // the camera's stream is let go.
        const QString filler = tree.UserRoot() + "/filler.bin";
        QVERIFY(FillDrive(filler) > 0);
        QVERIFY2(WaitUntil([&] { return larder.Stderr().contains("timed recording pauses"); }, 30000),
                 larder.Tail().constData());
        QVERIFY2(WaitUntil([&] { return E2e::Streams(m_sim, "cam1") == 0; }, 30000), larder.Tail().constData());
        for (const QString& command : during)
            QCOMPARE(larder.Send(command.toLatin1()), command.toLatin1());
        const QMap<QString, qint64> pausedAt = sizes();
        const auto recording = [&] { return E2e::Streams(m_sim, "cam1") != 0 || sizes() != pausedAt; };
        QVERIFY2(!WaitUntil(recording, 3000), larder.Tail().constData());

        // The other writer frees the drive.
        QVERIFY(QFile::remove(filler));
        const char* atRoom = recordsAtRoom ? "timed recording goes on" : "timed recording stays paused";
        QVERIFY2(WaitUntil([&] { return larder.Stderr().contains(atRoom); }, 30000), larder.Tail().constData());
        if (!recordsAtRoom) {
            QVERIFY2(!WaitUntil(recording, 3000), larder.Tail().constData());
            QCOMPARE(larder.Send("qprocess::start\n"), QByteArray("qprocess::start\n"));
        }
        QVERIFY2(WaitUntil([&] { return grownSince(pausedAt) > 30000; }, 30000), larder.Tail().constData());
        // Into new files: those the pause ended stay as they were.
        for (auto it = pausedAt.begin(); it != pausedAt.end(); ++it)
            QCOMPARE(QFileInfo(it.key()).size(), it.value());
        QCOMPARE(larder.Send("qprocess::quite\n"), QByteArray("qprocess::quite\n"));
        QVERIFY(larder.WaitEnd(10000));
        QCOMPARE(larder.ExitCode(), 0);
        const QByteArray err = larder.Stderr();
        QCOMPARE(err.count("timed recording pauses"), 1);
        QCOMPARE(err.count(atRoom), 1);

        // Every file on the drive has its row, and every row its file.
        QStringList indexed;
        for (const PlansTest::IndexRow& r : PlansTest::TimeRecordRows(tree.UserRoot()))
            indexed << r.path;
        indexed.sort();
        QCOMPARE(indexed, Files(records));
    }

    // It loads no language file and nobody but its log reads it: on a real
    // small drive that is full as it starts, or falls full while the
    // operator has paused it, every line it logs (its own, the record
    // index's, the database's and Qt's) reads as a whole sentence with its
    // values, from the start through the pause for room and the room coming
    // back to the quit.
    void fullDriveLogInSentences_data()
    {
        QTest::addColumn<bool>("fullAtStart");
        QTest::addColumn<QString>("atRoom");
        QTest::newRow("full as it starts") << true << "timed recording goes on";
        QTest::newRow("paused by the operator, then full") << false << "timed recording stays paused";
    }
    void fullDriveLogInSentences()
    {
        QFETCH(bool, fullAtStart);
        QFETCH(QString, atRoom);
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        const QStringList keys = LanguageKeys();
        QVERIFY(keys.contains(QStringLiteral("System.Database waits")));
        TestTree::ProgramTree tree;
        SmallDrive::Drive drive;
        const QString made = OnSmallDrive(tree, drive, false, {kCam1});
        QVERIFY2(made.isEmpty(), qPrintable(made));
        const QString filler = tree.UserRoot() + "/filler.bin";
        if (fullAtStart)
            QVERIFY(FillDrive(filler) > 0);
        Larder larder;
        QVERIFY(larder.Start(tree, "TimeRecord", BackupControl::NewToken()));
        QVERIFY(larder.Listening());
        if (!fullAtStart) {
            QVERIFY2(WaitUntil([&] { return !Files(UserDir(tree) + "/BackRecord").isEmpty(); }, 30000),
                     larder.Tail().constData());
            QCOMPARE(larder.Send("qprocess::pause\n"), QByteArray("qprocess::pause\n"));
            QVERIFY(FillDrive(filler) > 0);
        }
        QVERIFY2(WaitUntil([&] { return larder.Stderr().contains("until it has more"); }, 30000),
                 larder.Tail().constData());
        QVERIFY(QFile::remove(filler));
        QVERIFY2(WaitUntil([&] { return larder.Stderr().contains(atRoom.toUtf8()); }, 30000),
                 larder.Tail().constData());
        QCOMPARE(larder.Send("qprocess::quite\n"), QByteArray("qprocess::quite\n"));
        QVERIFY(larder.WaitEnd(10000));
        QCOMPARE(larder.ExitCode(), 0);
        const QStringList bad = NotSentences(larder.Stderr(), keys);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
    }

    // The client's controller against the program: answers decide the
    // state; the quit ends it at once.
    void controllerAgainstLarder3()
    {
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(Profile(tree.Root() + "/records"), true));
        CClient client;
        BackupClientOptions o;
        o.program = tree.Bin() + QStringLiteral("/Larder3");
        o.port = BackupControl::ReadPort(tree.GlobalConfig());
        o.userName = QStringLiteral("admin");
        client.SetOptions(o);
        QStringList prompts;
        BackupClientHooks h;
        h.ask = [&](const QString& text, const QString&, bool, int) {
            prompts << text;
            return 1;
        };
        client.SetHooks(h);
        client.Start(false);
        QCOMPARE(CAppContext::Instance()->m_backupState.load(), int(BACKUP_PAUSED));
        QVERIFY(WaitUntil([&] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(o.port));
            return s.waitForConnected(200);
        }, 30000));
        QVERIFY(client.SendStart());
        QTRY_COMPARE_WITH_TIMEOUT(CAppContext::Instance()->m_backupState.load(), int(BACKUP_RUNNING), 10000);
        QVERIFY(client.SendPause());
        QTRY_COMPARE_WITH_TIMEOUT(CAppContext::Instance()->m_backupState.load(), int(BACKUP_PAUSED), 10000);
        QElapsedTimer t;
        t.start();
        QVERIFY(client.QuitAndWait());
        QVERIFY2(t.elapsed() < kEndsByItselfMs, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!client.Running());
        QVERIFY(prompts.isEmpty());
    }

};

SMALL_DRIVE_TEST_MAIN(TestBackupLarder3)
#include "tst_backup_larder3.moc"
