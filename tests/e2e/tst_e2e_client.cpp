// The client end to end on a display, against simulated devices: a program
// tree with three devsim devices, automatic login and a saved live view; the
// login through the shown dialog; stored files cut in the middle or of
// another root, told after the login and kept aside; the start with the
// User/ drive full (a small drive of the test's own, where the test may
// mount one); and the restart after logging out.
#include "tests/common/DatabaseRows.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/SmallDrive.h"
#include "tests/common/StoredFiles.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/XwdImage.h"
#include "tests/e2e/ClientProcess.h"

#include "core/LogDb.h"
#include "core/StorageIndex.h"
#include "core/XMLDeviceInfo.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QSet>
#include <QSettings>
#include <QtTest>

namespace {

const char kScenario[] = R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 20000,
  "devices": [
    {"id": "gate", "kind": "ravn", "name": "Gate", "user": "admin", "password": "pw", "channels": 1},
    {"id": "yard", "kind": "ravn", "name": "Yard", "user": "admin", "password": "pw", "channels": 1},
    {"id": "hall", "kind": "ravn", "name": "Hall", "user": "admin", "password": "pw", "channels": 2}
  ]
})";
const char* const kDevices[] = {"gate", "yard", "hall"};
const char kTitle[] = "Vantor3 e2e";
const char kPassword[] = "e2ePass1";
const QSize kMainMinimum(800, 600);

int CountNear(const QImage& img, const QRect& area, QColor colour, int tolerance = 6)
{
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c(img.pixel(x, y));
            if (qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance
                && qAbs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

// Copies every file below `from` into `to`, keeping the folders.
bool CopyFolder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(path, target))
            return false;
    }
    return true;
}

} // namespace

class TestE2eClient : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;

    TestTree::Profile Profile(bool autoLogin)
    {
        TestTree::Profile p;
        p.users[0].password = QString::fromLatin1(kPassword);
        p.autoLogin = autoLogin;
        p.rememberPassword = autoLogin;
        p.globalSettings.insert("Basic/Title", kTitle);
        for (const char* id : kDevices) {
            TestTree::Device d;
            d.name = QString::fromLatin1(id);
            d.port = m_sim.devicePort(id);
            d.password = QStringLiteral("pw");
            d.channels = QByteArray(id) == "hall" ? 2 : 1;
            p.devices << d;
        }
        return p;
    }

    bool AllSessions(int wanted, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            bool all = true;
            for (const char* id : kDevices) {
                const int n = E2e::Sessions(m_sim, id);
                all = all && (wanted > 0 ? n >= wanted : n == 0);
            }
            if (all)
                return true;
            QTest::qWait(200);
        }
        return false;
    }

    // Ends the client with SIGTERM: exit 0 within 30 s, sessions gone, and
    // the last line of its diagnostics names one live thread.
    void TerminateAndCheck(E2e::Client& client, QJsonObject& report, const QString& out)
    {
        client.Terminate();
        QVERIFY(client.WaitEnd(30000));
        TestTree::ProgramTree::WriteFile(out + "/client.log", client.Stderr());
        const QByteArray exitFault = E2e::ExitFault(client, 0);
        QVERIFY2(exitFault.isEmpty(), exitFault.constData());
        QVERIFY(AllSessions(0, 15000));
        const QByteArray err = client.Stderr();
        QVERIFY2(!err.contains("LeakSanitizer") && !err.contains("AddressSanitizer"), err.right(3000).constData());
        const QList<QByteArray> lines = err.trimmed().split('\n');
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.last().trimmed() == QByteArray("main: exit 0, live threads 1"), err.right(1500).constData());
        report["exitCode"] = 0;
    }

    // Starts the tree's program, which logs in by itself, and waits for its
    // main window and its one prompt after the login: that the stored files
    // of the administrator's folder given (with the bytes they hold) could
    // not be read whole, naming each kept aside as <name>.bad beside it,
    // which holds those bytes. The prompt's line goes to `told`.
    void StartToldKeptAside(E2e::Client& client, const TestTree::ProgramTree& tree,
                            const QMap<QString, QByteArray>& damaged, QString* told)
    {
        const QString tips = tree.Root() + "/tips.log";
        QVERIFY(client.Start(tree.Program(), {}, tips));
        const QString window = E2e::FindWindow(kTitle, 30000, kMainMinimum);
        QVERIFY2(!window.isEmpty(), client.Stderr().right(2000).constData());
        QTRY_VERIFY_WITH_TIMEOUT(!TestTree::ProgramTree::ReadFile(tips).isEmpty(), 15000);
        const QStringList lines = QString::fromUtf8(TestTree::ProgramTree::ReadFile(tips)).trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        *told = lines[0];
        QVERIFY2(told->startsWith("Prompt\tStored files could not be read whole"), qPrintable(*told));
        for (auto it = damaged.begin(); it != damaged.end(); ++it) {
            const QString named = QStringLiteral("User/admin/%1 as %2.bad").arg(it.key(), QFileInfo(it.key()).fileName());
            QVERIFY2(told->contains(named), qPrintable(*told + " lacks " + named));
            QCOMPARE(TestTree::ProgramTree::ReadFile(tree.UserDir("admin") + "/" + it.key() + ".bad"), it.value());
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        QVERIFY2(!E2e::Run("xdotool", {"version"}).isEmpty(), "xdotool is needed (scripts/setup installs it)");
        QVERIFY(m_sim.start(kScenario));
    }
    void cleanupTestCase()
    {
        QVERIFY(m_sim.stop());
    }

    void automaticLoginRestoresTheLiveViewAndEndsOnSigterm()
    {
        TestTree::Profile profile = Profile(true);
        profile.recoverPreview = true;
        profile.previewScreens = 4;
        profile.previewWindows << TestTree::PreviewWindow{0, 10, 0, 1, 1};
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(profile, true));
        const QString out = E2e::OutFolder("client-autologin");
        const QString tips = tree.Root() + "/tips.log";
        E2e::Client client;
        QVERIFY(client.Start(tree.Program(), {}, tips));
        const QString window = E2e::FindWindow(kTitle, 30000, kMainMinimum);
        QVERIFY2(!window.isEmpty(), client.Stderr().right(2000).constData());
        QVERIFY2(AllSessions(1, 30000), "every device logs in to the simulator");
        // The saved window 0 (device "gate", channel 0) is opened again by the
        // live page's reconnect timer through the device view handle.
        QElapsedTimer opening;
        opening.start();
        while (E2e::Streams(m_sim, "gate") < 1 && opening.elapsed() < 30000)
            QTest::qWait(200);
        QVERIFY2(E2e::Streams(m_sim, "gate") == 1, client.Stderr().right(3000).constData());
        QTest::qWait(1500); // the CPU meter's first interval; frames reach the window

        QByteArray raw;
        const QImage screen = Xwd::Grab(QString(), &raw);
        QVERIFY(!screen.isNull());
        const QRect frame = E2e::WindowGeometry(window);
        const QImage shot = screen.copy(frame);
        QVERIFY(shot.save(out + "/main-window.png"));
        QFile dump(out + "/screen.xwd");
        QVERIFY(dump.open(QIODevice::WriteOnly) && dump.write(raw) == raw.size());
        dump.close();
        QVERIFY(E2e::DistinctColours(shot, shot.rect()) > 40);
        // Painting the window and its video loaded no GL driver: the client
        // draws no OpenGL, and a driver it loads for nothing brings the
        // driver's own faults (a leak at the exit, here) into the process.
        const QStringList gl = E2e::GlDriverModules(client.Pid());
        QVERIFY2(gl.isEmpty(), qPrintable(gl.join(QLatin1Char('\n'))));
        // The tab row with its checked tab, under the 40-pixel logo strip.
        QVERIFY(CountNear(shot, QRect(0, 40, shot.width(), 26), QColor(40, 96, 160)) > 200);
        // The CPU meter in the bottom right corner: its bar's frame and text.
        const QRect meter(shot.width() - 180, shot.height() - 25, 180, 25);
        QVERIFY(CountNear(shot, meter, QColor(70, 78, 90), 2) > 40);
        QVERIFY(E2e::DistinctColours(shot, meter) > 3);

        QJsonObject report;
        report["test"] = "automatic login, saved live view, SIGTERM";
        report["screenshot"] = "main-window.png";
        report["window"] = QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height());
        TerminateAndCheck(client, report, out);

        QCOMPARE(TestTree::ProgramTree::ReadFile(tips), QByteArray());
        const QByteArray data = TestTree::ProgramTree::ReadFile(tree.UserDir("admin") + "/data.xml");
        for (const char* id : kDevices)
            QVERIFY(data.contains(QStringLiteral("Port=\"%1\"").arg(m_sim.devicePort(id)).toUtf8()));
        QSettings ini(tree.GlobalConfig(), QSettings::IniFormat);
        QCOMPARE(ini.value("Login/AutoLogin").toBool(), true);
        QCOMPARE(ini.value("Login/User").toString(), QStringLiteral("admin"));
        const QByteArray preview = TestTree::ProgramTree::ReadFile(tree.UserDir("admin") + "/preview.xml");
        QVERIFY2(preview.contains("ScreenNumber=\"4\""), preview.constData());
        QVERIFY2(preview.contains("WndNo=\"0\" RealPlayType=\"1\" DevID=\"10\" ChannelNo=\"0\" PlayStatus=\"1\""),
                 preview.constData());
        report["previewKept"] = true;
        E2e::Report(out, report);
    }

    void loginThroughTheShownDialog()
    {
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(Profile(false), true));
        const QString out = E2e::OutFolder("client-typed-login");
        const QString tips = tree.Root() + "/tips.log";
        E2e::Client client;
        QVERIFY(client.Start(tree.Program(), {}, tips));
        const QString dialog = E2e::FindWindow(kTitle, 30000, QSize(400, 300));
        QVERIFY2(!dialog.isEmpty(), client.Stderr().right(2000).constData());
        QCOMPARE(E2e::WindowGeometry(dialog).size(), QSize(428, 308));
        const QImage before = Xwd::Grab().copy(E2e::WindowGeometry(dialog));
        QVERIFY(before.save(out + "/login-dialog.png"));
        QVERIFY(E2e::DistinctColours(before, before.rect()) > 20);
        // The name is remembered; the password is typed; OK is clicked.
        E2e::Click(dialog, QPoint(250, 150));
        E2e::Type(QString::fromLatin1(kPassword));
        E2e::Click(dialog, QPoint(150, 255));
        const QString window = E2e::FindWindow(kTitle, 30000, kMainMinimum);
        QVERIFY2(!window.isEmpty(), client.Stderr().right(2000).constData());
        QVERIFY(AllSessions(1, 30000));
        QJsonObject report;
        report["test"] = "login typed into the shown dialog";
        report["screenshot"] = "login-dialog.png";
        TerminateAndCheck(client, report, out);
        QCOMPARE(TestTree::ProgramTree::ReadFile(tips), QByteArray());
        E2e::Report(out, report);
    }

    // Stored files cut in the middle, or whole but of another shape (another
    // store's file saved over each: the catalogue, the tour plans, the map,
    // the saved live view and the TV wall's layout): after the automatic
    // login the client says in one prompt which files could not be read and
    // where each copy is; the copies are there with those bytes, and the
    // client goes on: at its end the catalogue is written whole with its top
    // group and nothing of the other file, the copy unchanged.
    void damagedStoredFilesAreToldAndKept_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("cut") << "cut";
        QTest::newRow("another root") << "another root";
    }
    void damagedStoredFilesAreToldAndKept()
    {
        QFETCH(QString, form);
        TestTree::ProgramTree tree;
        TestTree::Profile profile = Profile(true);
        profile.previewScreens = 4;
        profile.previewWindows << TestTree::PreviewWindow{0, 10, 0, 1, 1};
        profile.monitorScheme = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme>\n    <Tasks idCreator=\"3\">\n"
                                    "        <Task id=\"3\" name=\"Lobby tour\" windows=\"1\">\n"
                                    "            <Window wndNO=\"1\" />\n        </Task>\n    </Tasks>\n"
                                    "    <Projects />\n</MonitorScheme>\n";
        QVERIFY(tree.Create(profile, true));
        const QString folder = tree.UserDir("admin");
        QVERIFY(TestTree::ProgramTree::WriteFile(folder + "/maps/map.info",
                                                 "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<EMAP>\n    <GLOBAL id=\"2\" />\n"
                                                 "    <IMGINFO />\n    <MAPINFO />\n</EMAP>\n"));
        QVERIFY(TestTree::ProgramTree::WriteFile(folder + "/TVWall.xml",
                                                 "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<TVWall>\n"
                                                 "    <Monitor x=\"0\" y=\"0\" w=\"2\" h=\"2\" />\n</TVWall>\n"));
        const QStringList files{"data.xml", "MonitorScheme.xml", "maps/map.info", "preview.xml", "TVWall.xml"};
        QMap<QString, QByteArray> cut;
        for (const QString& f : files) {
            const QByteArray whole = TestTree::ProgramTree::ReadFile(folder + "/" + f);
            QVERIFY2(!whole.isEmpty(), qPrintable(f));
            cut[f] = form == "cut" ? whole.left(whole.size() / 2)
                                   : TestTree::ProgramTree::ReadFile(folder + "/userlist.xml");
            QVERIFY(TestTree::ProgramTree::WriteFile(folder + "/" + f, cut[f]));
        }
        QVERIFY(cut["data.xml"].contains("<Userinfo>") == (form != "cut"));
        const QString out = E2e::OutFolder(form == "cut" ? "client-damaged-files" : "client-foreign-files");
        E2e::Client client;
        QString told;
        StartToldKeptAside(client, tree, cut, &told);
        if (QTest::currentTestFailed())
            return;
        QJsonObject report;
        report["test"] = "stored files " + QString(form == "cut" ? "cut in the middle" : "of another root")
                         + ": told after the login and kept aside";
        report["told"] = told;
        TerminateAndCheck(client, report, out);
        XMLDeviceInfo catalogue;
        catalogue.SetFullAttributes(true);
        QCOMPARE(catalogue.Load((folder + "/data.xml").toUtf8()), 0);
        QCOMPARE(catalogue.LoadProblem(), 0);
        ORG_INFO top;
        QCOMPARE(catalogue.FirstGroup(top), 0);
        QCOMPARE(top.OrgID, top.ID);
        QCOMPARE(QByteArray(top.OrgName), QByteArray("Devices"));
        QVERIFY(!TestTree::ProgramTree::ReadFile(folder + "/data.xml").contains("Userinfo"));
        for (const QString& f : files)
            QCOMPARE(TestTree::ProgramTree::ReadFile(folder + "/" + f + ".bad"), cut[f]);
        E2e::Report(out, report);
    }

    // The client started with its User/ drive full, both databases healthy
    // and holding rows: neither is moved aside, the prompt after the login
    // names each with the cause, and the client goes on. Room comes back
    // while it runs: the log is opened and what the client logged meanwhile
    // (the login's line) is written beside the rows of before; at its end
    // both databases hold what they held.
    void fullUserDriveCostsNoDatabase()
    {
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(Profile(true), true));
        const QString user = tree.UserRoot();
        QVERIFY(WriteLogRows(tree.Bin(), QStringLiteral("admin"), 10, QDateTime::currentSecsSinceEpoch() - 60,
                             "before the drive fell full"));
        {
            CStorageIndex index(tree.Bin(), QStringLiteral("e2e_index"));
            RecordFileInfo file;
            std::memset(&file, 0, sizeof(file));
            file.deviceId = 10;
            file.recordType = 4;
            file.startTime = 1700000000;
            file.endTime = 1700000060;
            qstrncpy(file.fileName, qPrintable(tree.Root() + "/records/a.h264"), sizeof(file.fileName));
            QVERIFY(index.Insert(file));
        }
        // User/ onto a small drive of its own, with all it holds, then full.
        const QString kept = tree.Root() + "/User.kept";
        QVERIFY(QDir().rename(user, kept));
        SmallDrive::Drive drive;
        QVERIFY2(drive.Mount(user, 2048), qPrintable(drive.Error()));
        QVERIFY(CopyFolder(kept, user));
        QVERIFY(drive.Fill());

        const QString tips = tree.Root() + "/tips.log";
        const QString out = E2e::OutFolder("client-full-user-drive");
        E2e::Client client;
        // The main window is built once the prompt after the login is told.
        QVERIFY(client.Start(tree.Program(), {}, tips));
        QString told;
        QVERIFY2(WaitUntil([&] {
                     for (const QString& l : QString::fromUtf8(TestTree::ProgramTree::ReadFile(tips)).split('\n'))
                         if (l.startsWith(QStringLiteral("Prompt\tStored files cannot be read now")))
                             told = l;
                     return !told.isEmpty();
                 }, 30000),
                 (TestTree::ProgramTree::ReadFile(tips) + client.Stderr().right(2000)).constData());
        for (const char* db : {"ProcessInfo.db", "StoryageInfo.db"})
            QVERIFY2(told.contains(QStringLiteral("User/%1 (the drive is full;").arg(QLatin1String(db))),
                     qPrintable(told));
        QVERIFY2(!told.contains(QStringLiteral("could not be read whole")), qPrintable(told));
        QCOMPARE(QDir(user).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files), QStringList());
        // The login's choices are the ones the settings file holds: nothing
        // is written there and nothing said of it; the file still reads, so
        // the main window has its title.
        const QString tipsText = QString::fromUtf8(TestTree::ProgramTree::ReadFile(tips));
        QVERIFY2(!tipsText.contains(QStringLiteral("User/Config.ini could not be saved")), qPrintable(tipsText));
        QCOMPARE(TestTree::ProgramTree::ReadFile(user + "/Config.ini"),
                 TestTree::ProgramTree::ReadFile(kept + "/Config.ini"));
        QVERIFY2(!E2e::FindWindow(kTitle, 30000, kMainMinimum).isEmpty(), client.Stderr().right(2000).constData());

        // Room again: the log opens and takes the login's line.
        drive.Empty();
        const QString log = user + "/ProcessInfo.db";
        const QString logLines = QStringLiteral("SELECT description FROM adminoperater ORDER BY id");
        QVERIFY2(WaitUntil([&] { return DatabaseRows(log, logLines).size() >= 2; }, 30000),
                 client.Stderr().right(3000).constData());
        QJsonObject report;
        report["test"] = "the User/ drive full at the start: no database moved aside, the cause told, the log "
                         "written once there is room";
        report["told"] = told;
        TerminateAndCheck(client, report, out);
        const QStringList lines = DatabaseRows(log, logLines);
        QVERIFY2(lines.size() >= 2 && lines[0] == QStringLiteral("before the drive fell full")
                     && lines[1].startsWith(QStringLiteral("[admin]")),
                 qPrintable(lines.join(" | ")));
        // The operator heard that it can be written again (a notice, which
        // is a line of the log too).
        const QString again = QStringLiteral("ProcessInfo.db can be written again: the entry kept meanwhile is written.");
        QVERIFY2(lines.contains(again), qPrintable(lines.join(" | ")));
        QCOMPARE(DatabaseRows(log, QStringLiteral("SELECT devID FROM adminalarm")), QStringList{"10"});
        QCOMPARE(DatabaseRows(user + "/StoryageInfo.db", QStringLiteral("SELECT endTime FROM ManualRecord")),
                 QStringList{"1700000060"});
        QCOMPARE(QDir(user).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files), QStringList());
        report["logLines"] = QJsonArray::fromStringList(lines);
        E2e::Report(out, report);
    }

    // The client closed (SIGTERM) while its User/ drive is full: every file
    // of the user's folder stays as it was, byte for byte, and the log says
    // what could not be written and that it is lost, and nothing of a file
    // that had nothing to write. With room again the next start reads
    // every file whole: no prompt calls one damaged, and every device logs
    // in again.
    void closeOnAFullDriveKeepsEveryFile()
    {
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        TestTree::Profile profile = Profile(true);
        profile.previewScreens = 4;
        profile.previewWindows << TestTree::PreviewWindow{0, 10, 0, 1, 1};
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(profile, true));
        const QString user = tree.UserRoot();
        const QString kept = tree.Root() + "/User.kept";
        QVERIFY(QDir().rename(user, kept));
        SmallDrive::Drive drive;
        QVERIFY2(drive.Mount(user, 4096), qPrintable(drive.Error()));
        QVERIFY(CopyFolder(kept, user));

        const QString tips = tree.Root() + "/tips.log";
        const QString out = E2e::OutFolder("client-close-full-drive");
        // Full from the start.
        const QMap<QString, QByteArray> before = tree.Snapshot();
        QVERIFY(!before.value("admin/data.xml").isEmpty());
        QVERIFY(drive.Fill());
        E2e::Client client;
        QVERIFY(client.Start(tree.Program(), {}, tips));
        QVERIFY2(!E2e::FindWindow(kTitle, 30000, kMainMinimum).isEmpty(), client.Stderr().right(2000).constData());
        QVERIFY2(AllSessions(1, 30000), "every device logs in to the simulator");
        QTest::qWait(2000);
        QJsonObject report;
        report["test"] = "closed on a full drive: every file stays as it was; the next start reads them whole";
        TerminateAndCheck(client, report, out);
        if (QTest::currentTestFailed())
            return;
        const QMap<QString, QByteArray> after = tree.Snapshot();
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (!it.key().startsWith(QLatin1String("admin/")))
                continue;
            QVERIFY2(after.contains(it.key()), qPrintable(it.key() + " is gone"));
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key() + " changed at the close"));
        }
        // The log promises no write that does not come: the catalogue, with
        // no change pending, is neither written nor said to be kept; the log
        // database's entries that waited for room are said lost, and why.
        const QByteArray log = client.Stderr();
        QVERIFY2(!log.contains("admin/data.xml could not be") && !log.contains("kept in memory"),
                 log.right(3000).constData());
        QVERIFY2(QString::fromUtf8(log).contains(QRegularExpression(QStringLiteral(
                     "ProcessInfo.db is closed with \\d+ entries that could not be written \\(the drive is full\\): "
                     "they are lost"))),
                 log.right(3000).constData());

        // Room again: a start that calls nothing damaged, with every device.
        drive.Empty();
        QFile::remove(tips);
        E2e::Client again;
        QVERIFY(again.Start(tree.Program(), {}, tips));
        QVERIFY2(!E2e::FindWindow(kTitle, 30000, kMainMinimum).isEmpty(), again.Stderr().right(2000).constData());
        QVERIFY2(AllSessions(1, 30000), "every device logs in again");
        const QString told = QString::fromUtf8(TestTree::ProgramTree::ReadFile(tips));
        QVERIFY2(!told.contains(QStringLiteral("could not be read whole")) && !told.contains(QStringLiteral("damage")),
                 qPrintable(told));
        QVERIFY(tree.Snapshot().keys().filter(QStringLiteral(".bad")).isEmpty());
        report["tips"] = told;
        TerminateAndCheck(again, report, out);
        E2e::Report(out, report);
    }

    // The catalogue alone cut in the middle, "recover the live view" on: the
    // devices whole before the cut are read (the prompt says so) and log in
    // to the simulator, the one the cut went through and those after it do
    // not; the files that name its devices (the saved live view, the tour
    // plans, the backup plan, the alarm links, the map, the TV wall, an
    // operator's device lists) come out of a login and an end (SIGTERM) with
    // all they named, the saved live view with its windows.
    void cutCatalogueCostsTheOtherFilesNothing()
    {
        TestTree::Profile profile = Profile(true);
        profile.recoverPreview = true;
        profile.previewScreens = 4;
        profile.previewWindows << TestTree::PreviewWindow{0, 10, 0, 1, 1} << TestTree::PreviewWindow{1, 11, 0, 2, 1}
                               << TestTree::PreviewWindow{3, 12, 1, 1, 1};
        profile.users << TestTree::Operator(QStringLiteral("opPass1"), {11, 12});
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(profile, true));
        const QString folder = tree.UserDir("admin");
        QVERIFY(StoredFiles::OneOfEach(11, 12, 10, 11).Write(folder));
        QVERIFY(TestTree::ProgramTree::WriteFile(tree.UserDir("op") + "/data.xml", StoredFiles::DeviceList({10, 12})));
        const QByteArray whole = TestTree::ProgramTree::ReadFile(folder + "/data.xml");
        const QByteArray cut = whole.left(whole.size() / 2);
        QVERIFY(TestTree::ProgramTree::WriteFile(folder + "/data.xml", cut));
        const QMap<QString, QByteArray> before = tree.Snapshot();

        const QString out = E2e::OutFolder("client-cut-catalogue");
        E2e::Client client;
        QString told;
        // The devices whose elements end before the cut.
        QStringList taken;
        for (const char* id : kDevices) {
            const int at = cut.indexOf("DevName=\"" + QByteArray(id) + "\"");
            if (at >= 0 && cut.indexOf("/>", at) >= 0)
                taken << QString::fromLatin1(id);
        }
        QVERIFY2(!taken.isEmpty() && taken.size() < 3, cut.constData());
        StartToldKeptAside(client, tree, {{"data.xml", cut}}, &told);
        if (QTest::currentTestFailed())
            return;
        const QString words = QStringLiteral("User/admin/data.xml as data.xml.bad (%1 and 1 group before the damage were taken back)")
                                  .arg(taken.size() == 1 ? QStringLiteral("1 device") : QStringLiteral("%1 devices").arg(taken.size()));
        QVERIFY2(told.contains(words), qPrintable(told + "\nlacks: " + words));
        QElapsedTimer wait;
        wait.start();
        const auto sessions = [this, &taken] {
            for (const QString& id : taken)
                if (E2e::Sessions(m_sim, id.toLatin1().constData()) < 1)
                    return false;
            return true;
        };
        while (!sessions() && wait.elapsed() < 30000)
            QTest::qWait(200);
        QVERIFY2(sessions(), "every device whole before the cut logs in");
        for (const char* id : kDevices)
            if (!taken.contains(QLatin1String(id)))
                QCOMPARE(E2e::Sessions(m_sim, id), 0);
        QJsonObject report;
        report["test"] = "catalogue cut in the middle: the devices whole before the cut log in, the files that name "
                         "its devices keep what they name";
        report["told"] = told;
        report["devicesTakenBack"] = taken.size();
        TerminateAndCheck(client, report, out);

        const QMap<QString, QByteArray> after = tree.Snapshot();
        const QStringList saved = StoredFiles::PreviewWindows(before.value("admin/preview.xml"));
        QCOMPARE(saved.size(), 3);
        const QStringList lost = StoredFiles::Lost(before, after);
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join('\n')));
        QCOMPARE(after.value("admin/data.xml.bad"), cut);
        report["previewWindowsKept"] = StoredFiles::PreviewWindows(after.value("admin/preview.xml")).size();
        E2e::Report(out, report);
    }

    void logOutStartsOneFreshCopy()
    {
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(Profile(true), true));
        const QString out = E2e::OutFolder("client-restart");
        const QString tips = tree.Root() + "/tips.log";
        const QString record = tree.Root() + "/restart.txt";
        E2e::Client client;
        QVERIFY(client.Start(tree.Program(), {}, tips,
                             {"VANTOR_MENU_ANSWER=410", "VANTOR_RESTART_LAUNCHER=" RESTART_PROBE,
                              "VANTOR_RESTART_RECORD=" + record}));
        const QString window = E2e::FindWindow(kTitle, 30000, kMainMinimum);
        QVERIFY(!window.isEmpty());
        QVERIFY(AllSessions(1, 30000));
        const QRect frame = E2e::WindowGeometry(window);
        QPoint key;
        QVERIFY2(E2e::KeyButton(Xwd::Grab().copy(frame), &key), "the system buttons are drawn");
        E2e::Click(window, key);
        QVERIFY(client.WaitEnd(30000));
        TestTree::ProgramTree::WriteFile(out + "/client.log", client.Stderr());
        // main returns the restart code; the system keeps its low byte.
        const QByteArray exitFault = E2e::ExitFault(client, 773 & 0xFF);
        QVERIFY2(exitFault.isEmpty(), exitFault.constData());
        QVERIFY(client.Stderr().trimmed().endsWith("main: exit 773, live threads 1"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(record).size() > 0, 10000);
        const QStringList starts = QString::fromUtf8(TestTree::ProgramTree::ReadFile(record)).trimmed().split('\n');
        QCOMPARE(starts, QStringList{tree.Program() + " -Auto"});
        QCOMPARE(QString::fromUtf8(TestTree::ProgramTree::ReadFile(tips)).trimmed(),
                 QStringLiteral("Prompt\tLog out and show the login window?"));
        QSettings ini(tree.GlobalConfig(), QSettings::IniFormat);
        QCOMPARE(ini.value("Login/AutoLogin").toBool(), false);
        QVERIFY(AllSessions(0, 15000));
        QJsonObject report;
        report["test"] = "log out restarts one copy with -Auto";
        report["restarts"] = starts.size();
        E2e::Report(out, report);
    }
};

SMALL_DRIVE_TEST_MAIN(TestE2eClient)
#include "tst_e2e_client.moc"
