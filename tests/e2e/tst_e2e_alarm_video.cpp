// The alarm-video pop-up in the real client on a display, against simulated
// devices: the profile links the alarm input of "cam1" to "cam2" in window 4
// of the pop-up (stay 30 s, picture and sound on, "Alarm/PopDialog" on);
// devsim's control port raises the alarm. The pop-up shows and plays cam2
// (two grabs apart differ in window 4, not blank; the other windows stay
// still) while the pop-up is open, the alarm sound reaches the speaker of a
// private sound server, a picture file appears, a repeated alarm for the
// shown camera keeps its
// stream and restarts the stay time, and after the stay time the window is
// closed and its picture no longer moves. The manual recordings on the disk
// (the administrator's and an operator's, each with its row in the record
// index) all stay, as do their rows: the drive has room, so the linked
// picture costs none of them, though "Overwrite the oldest" is on. Grabs and
// report.json go to $VANTOR_E2E_OUT/alarm-video.
#include "tests/common/RecordIndex.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/SoundServer.h"
#include "tests/common/XwdImage.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/VideoChecks.h"

#include "core/Conversion.h"
#include "core/StorageIndex.h"

#include <QJsonObject>
#include <QSet>
#include <QStorageInfo>
#include <QtTest>

#include <cstring>

namespace {

using E2e::ChangedPixels;

const char kScenario[] = R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 20000,
  "devices": [
    {"id": "cam1", "kind": "ravn", "name": "Cam1", "user": "admin", "password": "pw", "channels": 1,
     "alarmInputs": 1},
    {"id": "cam2", "kind": "ravn", "name": "Cam2", "user": "admin", "password": "pw", "channels": 1}
  ]
})";
const char kTitle[] = "Vantor3 alarm e2e";
const char kPassword[] = "e2ePass1";
const QSize kMainMinimum(800, 600);
const QSize kPopupSize(768, 576);
const int kSource = 10;   // cam1 in data.xml
const int kCamera = 11;   // cam2
// The stay time: long enough for a loaded machine to show the first
// pictures well inside it (a checked build on two busy cores took up to 11 s
// from the open), as the operator needs them shown while the pop-up is open.
const int kStaySeconds = 30;

// cam1's alarm input 0 (source type 1, alarm kind 0) opens cam2 channel 0 in
// window 4 for the stay time, with a picture and the sound.
QByteArray AlarmLinks()
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
               "<AlarmLink>\n"
               "    <AlarmDevice DevID=\"%1\" Channel=\"0\" ChannelType=\"1\">\n"
               "        <AlarmSensor AlarmRecord=\"0\" TimeBefore=\"10\" TimeAfter=\"60\" Emap=\"0\" Capture=\"1\" "
               "Sound=\"1\">\n"
               "            <Policy DevID=\"%2\" Channel=\"0\" window=\"4\" Prepoint=\"0\" stayTime=\"%3\" "
               "Decoder=\"0\" DecoderChanner=\"-1\" />\n"
               "        </AlarmSensor>\n"
               "    </AlarmDevice>\n"
               "</AlarmLink>\n")
        .arg(kSource)
        .arg(kCamera)
        .arg(kStaySeconds)
        .toUtf8();
}

// Cell n of the 3 x 3 grid, found from the pop-up's picture: the grid fills
// the dialog below its title strip, so a cell's inner part is taken well
// inside its third of the lower area.
QRect Cell(const QSize& popup, int n, int titleHeight)
{
    const int w = popup.width() / 3;
    const int h = (popup.height() - titleHeight) / 3;
    const int col = n % 3, row = n / 3;
    return QRect(col * w + w / 5, titleHeight + row * h + h / 5, w * 3 / 5, h * 3 / 5);
}

// The visible window of the process with exactly that size, empty when none
// appeared within the time.
QString FindWindowOfProcess(qint64 pid, const QSize& size, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const QStringList ids = E2e::Run(QStringLiteral("xdotool"),
                                         {"search", "--onlyvisible", "--pid", QString::number(pid)})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& id : ids)
            if (E2e::WindowGeometry(id).size() == size)
                return id;
        QThread::msleep(100);
    }
    return QString();
}

bool RaiseAlarm(const DevsimProcess& sim, const char* device, bool on)
{
    simlink::Link link;
    if (!link.open("127.0.0.1", sim.port("control"), 2000, {}))
        return false;
    Json::Value req, rep;
    req["op"] = "alarm";
    req["device"] = device;
    req["channel"] = 0;
    req["kind"] = "input";
    req["on"] = on;
    return link.request(req, &rep, 5000) == 0 && rep["code"].asInt() == 0;
}

// The manual recordings the index names, by path.
QStringList IndexedRecordings(const TestTree::ProgramTree& tree, const QString& drive, const char* connection)
{
    CStorageIndex index(tree.Bin(), QString::fromLatin1(connection));
    RecordFileInfo rows[64];
    const int n = index.Db().SelectByDrive(0, drive, 64, rows);
    QStringList paths;
    for (int i = 0; i < n; ++i)
        paths << QString::fromUtf8(rows[i].fileName);
    paths.sort();
    return paths;
}

} // namespace

class TestE2eAlarmVideo : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    SoundServer m_sound;

    bool WaitStreams(const char* device, int wanted, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (E2e::Streams(m_sim, device) == wanted)
                return true;
            QTest::qWait(100);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        QVERIFY2(!E2e::Run("xdotool", {"version"}).isEmpty(), "xdotool is needed (scripts/setup installs it)");
        // Before anything of this process or the client touches sound.
        QVERIFY2(m_sound.start(true), m_sound.error().constData());
        QVERIFY(m_sim.start(kScenario));
    }
    void cleanupTestCase()
    {
        QVERIFY(m_sim.stop());
        m_sound.stop();
    }

    void alarmOpensThePopupAndPlaysTheLinkedCamera()
    {
        TestTree::Profile profile = E2e::AutoLoginProfile(kPassword, kTitle);
        profile.userSettings.insert("Alarm/PopDialog", true);
        for (const char* id : {"cam1", "cam2"}) {
            TestTree::Device d;
            d.id = QByteArray(id) == "cam1" ? kSource : kCamera;
            d.name = QString::fromLatin1(id);
            d.port = m_sim.devicePort(id);
            d.password = QStringLiteral("pw");
            d.alarmInputs = QByteArray(id) == "cam1" ? 1 : 0;
            profile.devices << d;
        }
        profile.alarmLinks = AlarmLinks();
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(profile, true));
        const QString pictures = tree.Root() + "/pictures";
        QVERIFY(QDir().mkpath(pictures));
        {
            QSettings user(tree.UserDir("admin") + "/Config.ini", QSettings::IniFormat);
            user.setValue("Storage/PicturePath", pictures);
            user.sync();
        }
        // Manual recordings of the administrator (five) and of an operator
        // (two) in their folders, each in the index, on a drive with room
        // above the limit; the oldest may be overwritten.
        const QString ownRecords = tree.UserDir("admin") + "/ManualRecord";
        const QString otherRecords = tree.UserDir("op") + "/ManualRecord";
        {
            QSettings user(tree.UserDir("admin") + "/Config.ini", QSettings::IniFormat);
            user.setValue("Storage/isCover", true);
            user.setValue("Storage/MiniLimitSpace", 64);
            user.sync();
        }
        QVERIFY(QDir().mkpath(ownRecords) && QDir().mkpath(otherRecords));
        QVERIFY2(QStorageInfo(ownRecords).bytesAvailable() > (qint64(256) << 20),
                 "the test needs more than 256 MiB free where its tree lies");
        QStringList recordings;
        for (int i = 0; i < 7; ++i)
            recordings << (i < 2 ? otherRecords : ownRecords) + QStringLiteral("/Cam2_ch1_%1.h264").arg(i);
        recordings.sort();
        const QString drive = DriveKey(ownRecords);
        {
            CStorageIndex index(tree.Bin(), QStringLiteral("e2e_seed"));
            QVERIFY(index.IsOpen());
            for (int i = 0; i < recordings.size(); ++i) {
                QVERIFY(TestTree::ProgramTree::WriteFile(recordings[i], QByteArray(64 * 1024, char('a' + i))));
                RecordFileInfo info;
                std::memset(&info, 0, sizeof(info));
                info.deviceId = kCamera;
                info.recordType = 4;
                info.startTime = 1000000 + 60 * i;
                info.endTime = info.startTime + 59;
                info.sizeKiB = 64;
                const QByteArray path = recordings[i].toUtf8();
                std::memcpy(info.fileName, path.constData(), size_t(path.size()));
                QVERIFY(index.Insert(info));
            }
        }
        QCOMPARE(IndexedRecordings(tree, drive, "e2e_before"), recordings);

        const QString out = E2e::OutFolder("alarm-video");
        const QString tips = tree.Root() + "/tips.log";

        E2e::Client client;
        // The client's diagnostics are kept whatever the outcome.
        struct KeepLog {
            E2e::Client& client;
            QString path;
            ~KeepLog() { TestTree::ProgramTree::WriteFile(path, client.Stderr()); }
        } keepLog{client, out + "/client.log"};
        QVERIFY(client.Start(tree.Program(), {}, tips));
        const QString mainWindow = E2e::FindWindow(kTitle, 60000, kMainMinimum);
        QVERIFY2(!mainWindow.isEmpty(), client.Stderr().right(2000).constData());
        for (const char* id : {"cam1", "cam2"}) {
            QElapsedTimer t;
            t.start();
            while (E2e::Sessions(m_sim, id) < 1 && t.elapsed() < 60000)
                QTest::qWait(200);
            QVERIFY2(E2e::Sessions(m_sim, id) >= 1, id);
        }
        QCOMPARE(E2e::Streams(m_sim, "cam2"), 0);
        QVERIFY(FindWindowOfProcess(client.Pid(), kPopupSize, 500).isEmpty());

        // What the speaker plays from now on.
        QProcess speaker;
        speaker.setProcessEnvironment(m_sound.environment());
        speaker.start(QStringLiteral("parec"), {"--device=vantor_speaker.monitor", "--format=s16le", "--rate=8000",
                                                "--channels=1", "--raw", "--latency-msec=20"});
        QVERIFY(speaker.waitForStarted(5000));
        QTest::qWait(300);

        QVERIFY(RaiseAlarm(m_sim, "cam1", true));
        const QString popup = FindWindowOfProcess(client.Pid(), kPopupSize, 60000);
        QVERIFY2(!popup.isEmpty(), client.Stderr().right(3000).constData());
        QVERIFY2(WaitStreams("cam2", 1, 60000), client.Stderr().right(3000).constData());
        QElapsedTimer sinceOpen;
        sinceOpen.start();
        QCOMPARE(E2e::Streams(m_sim, "cam1"), 0);   // the source's own video is not opened

        // Window 4 plays: two grabs of the pop-up 700 ms apart differ there
        // and show a picture; the free windows stay as they are. The first
        // frames may take a while on a loaded machine, so grab until they
        // move. The pop-up is grabbed as a window (its own contents), which
        // holds whether or not the display draws it onto the root window.
        const QRect frame(QPoint(0, 0), E2e::WindowGeometry(popup).size());
        const int titleHeight = 23;   // the frameless dialog's title strip
        const QRect cell4 = Cell(frame.size(), 4, titleHeight);
        const QRect cell0 = Cell(frame.size(), 0, titleHeight);
        QImage a, b;
        int moved = 0;
        QElapsedTimer playing;
        playing.start();
        while (playing.elapsed() < 60000) {
            a = Xwd::Grab(popup);
            QTest::qWait(700);
            b = Xwd::Grab(popup);
            moved = ChangedPixels(a, b, cell4);
            if (moved > cell4.width() * cell4.height() / 200 && E2e::DistinctColours(b, cell4) > 40)
                break;
        }
        QVERIFY(a.save(out + "/alarm_a.png"));
        QVERIFY(b.save(out + "/alarm_b.png"));
        QVERIFY2(moved > cell4.width() * cell4.height() / 200,
                 qPrintable(QStringLiteral("window 4 changed in %1 pixels").arg(moved)));
        QVERIFY(E2e::DistinctColours(b, cell4) > 40);
        // A free window keeps its picture: window 0 comes to rest over two
        // grabs, well inside the stay time (its first paint may still land
        // between the grabs above on a loaded machine; video there would not
        // rest before the stay time ends).
        QImage c, d;
        const bool freeStill = WaitUntil([&] {
            c = Xwd::Grab(popup);
            QTest::qWait(700);
            d = Xwd::Grab(popup);
            return ChangedPixels(c, d, cell0) == 0;
        }, 15000);
        QVERIFY2(freeStill, qPrintable(QStringLiteral("window 0 changed in %1 pixels").arg(ChangedPixels(c, d, cell0))));

        // The alarm sound reached the speaker.
        QTest::qWait(1500);
        QByteArray played = speaker.readAllStandardOutput();

        // The same alarm again while the camera is shown: the stream stays,
        // the stay time starts again from this alarm. At least 3 s after the
        // open, so that a window kept from the first alarm would close 3 s or
        // more before the stay time counted from the repeat.
        while (sinceOpen.elapsed() < 3000)
            QTest::qWait(100);
        // The picture asked with the open is taken once the new stream shows one.
        // (Waited for by the name the client's record index gives it: the
        // picture folder may hold its temporary file for a moment.)
        QVERIFY2(!RecordIndex::WaitForNewPicture(tree.Bin(), {}, 30000).isEmpty(), "the picture of the open is taken");
        const int picturesBeforeRepeat = RecordIndex::Pictures(tree.Bin()).size();
        // The pictures were shown, and the picture taken, while the pop-up
        // was open: the linked camera's window is still open (never closed)
        // and its stream still runs.
        QVERIFY2(E2e::Streams(m_sim, "cam2") == 1
                     && !client.Stderr().contains("CAlarmVideoDlg::CloseAlarmLinkVideoInside  4"),
                 qPrintable(QStringLiteral("the pop-up closed its window before the pictures were shown "
                                           "(%1 ms after the open, stay time %2 s)")
                                .arg(sinceOpen.elapsed())
                                .arg(kStaySeconds)));
        QVERIFY(RaiseAlarm(m_sim, "cam1", false));
        QVERIFY(RaiseAlarm(m_sim, "cam1", true));
        QElapsedTimer sinceRepeat;
        sinceRepeat.start();
        QVERIFY2(WaitStreams("cam2", 0, 60000), client.Stderr().right(3000).constData());
        const double closedAfter = sinceRepeat.elapsed() / 1000.0;
        // The linkage's pictures: the repeated alarm asks for one of the
        // shown camera, so at least that one is in the picture folder.
        const QStringList shots = RecordIndex::Pictures(tree.Bin());
        qint64 snapshotBytes = 0;
        for (const QString& f : shots) {
            QCOMPARE(QFileInfo(f).absolutePath(), QDir::cleanPath(pictures));
            snapshotBytes = qMax(snapshotBytes, QFileInfo(f).size());
        }
        QVERIFY2(snapshotBytes > 100, qPrintable(shots.join(' ')));

        speaker.kill();
        speaker.waitForFinished(2000);
        played += speaker.readAllStandardOutput();
        std::vector<int16_t> samples(size_t(played.size() / 2));
        if (!samples.empty())
            std::memcpy(samples.data(), played.constData(), samples.size() * 2);
        double loudest = 0;
        for (size_t at = 0; at + 800 <= samples.size(); at += 400)
            loudest = qMax(loudest, SoundServer::rms(samples.data() + at, 800));
        QVERIFY2(loudest > 1000, qPrintable(QStringLiteral("loudest 100 ms of the speaker: rms %1").arg(loudest)));
        // Never before the stay time counted from the repeated alarm (a
        // window kept from the first alarm would close at least 3 s earlier).
        QVERIFY2(closedAfter >= kStaySeconds - 0.5, qPrintable(QString::number(closedAfter)));

        // The linked pictures cost no recording: every file and every row
        // of the index is still there.
        for (const QString& f : recordings)
            QVERIFY2(QFileInfo(f).size() == 64 * 1024, qPrintable(f + " was removed"));

        // Closed: where the video moved, nothing moves any more.
        QTest::qWait(500);
        const QImage closedA = Xwd::Grab(popup);
        QTest::qWait(700);
        const QImage closedB = Xwd::Grab(popup);
        QVERIFY(closedA.save(out + "/alarm_closed_a.png"));
        QVERIFY(closedB.save(out + "/alarm_closed_b.png"));
        const int movedAfterClose = ChangedPixels(closedA, closedB, cell4);
        QVERIFY2(movedAfterClose == 0, qPrintable(QString::number(movedAfterClose)));

        // The shown camera was opened once: the pop-up closed its window
        // only when the stay time ran out.
        const QByteArray err = client.Stderr();
        const int closes = err.count("CAlarmVideoDlg::CloseAlarmLinkVideoInside  4");
        QVERIFY2(closes == 1, err.right(3000).constData());

        QJsonObject report;
        report["test"] = "alarm input of cam1 opens cam2 in window 4 of the alarm-video pop-up";
        report["screenshots"] = "alarm_a.png alarm_b.png alarm_closed_a.png alarm_closed_b.png";
        report["popup"] = QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height());
        report["changedPixels"] = moved;
        report["snapshotBytes"] = double(snapshotBytes);
        report["pictures"] = shots.size();
        report["picturesBeforeRepeat"] = picturesBeforeRepeat;
        report["closedAfterSeconds"] = closedAfter;
        report["secondOpenRequests"] = closes - 1;
        report["soundRms"] = loudest;

        client.Terminate();
        QVERIFY(client.WaitEnd(30000));
        const QByteArray exitFault = E2e::ExitFault(client, 0);
        QVERIFY2(exitFault.isEmpty(), exitFault.constData());
        QCOMPARE(TestTree::ProgramTree::ReadFile(tips), QByteArray());
        for (const QString& f : recordings)
            QVERIFY2(QFileInfo(f).size() == 64 * 1024, qPrintable(f + " was removed"));
        QCOMPARE(IndexedRecordings(tree, drive, "e2e_after"), recordings);
        report["recordingsKept"] = recordings.size();
        E2e::Report(out, report);
    }
};

QTEST_MAIN(TestE2eAlarmVideo)
#include "tst_e2e_alarm_video.moc"
