// The start script's part that starts and watches the programs
// (scripts/launch), on a copy of the built program tree with an empty
// catalogue: the simulator's devices are added and log in; a log-out ends
// the first copy of the client, whose fresh copy shows its login on the same
// display while the simulator keeps serving; after the second login the
// devices log in again; the end of the last copy ends the script, the
// simulator and a display the script started. Run once on the test's
// display, once without one (the script starts its own) at other simulator
// ports, which the catalogue's simulator devices follow; once ended by
// SIGTERM to the script; and, without a display, through ten log-outs of an
// operator's session, each followed by the administrator's login to the
// fresh copy. With both databases garbage, the prompt after the login names
// each with its copy, as a start of the client alone does. Without a display
// and in a terminal, a Ctrl-C (SIGINT to the script's process group) closes
// the client on its display, its backup program ends as asked, and only then
// do the display and the simulator end.

#include "standins/simlink/LanSearch.h"
#include "standins/simlink/SimSocket.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/XwdImage.h"
#include "tests/e2e/ClientProcess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <iterator>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kTitle[] = "Vantor3 launch";
const char kPassword[] = "e2ePass1";
const char kOperator[] = "oper1";
const char kOperatorPassword[] = "e2eOper1";
const char* const kDevices[] = {"cam1", "cam2", "cam3", "nvr1"};
const QSize kLoginMinimum(400, 300);
const QSize kMainMinimum(800, 600);

// devsim's status of a device, asked at its control port (the first port).
Json::Value Status(int controlPort, const char* device)
{
    simlink::Link link;
    Json::Value req, rep;
    req["op"] = "status";
    req["device"] = device;
    if (!link.open("127.0.0.1", quint16(controlPort), 2000, {}) || link.request(req, &rep, 5000) != 0)
        return Json::Value();
    return rep.isObject() && rep["devices"].isArray() && rep["devices"].size() > 0 ? rep["devices"][0] : Json::Value();
}

int Sessions(int controlPort, const char* device)
{
    const Json::Value s = Status(controlPort, device);
    return s.isObject() && s["sessions"].isInt() ? s["sessions"].asInt() : -1;
}

bool AllSessions(int controlPort, bool wanted)
{
    for (const char* id : kDevices) {
        const int n = Sessions(controlPort, id);
        if (wanted ? n < 1 : n != 0)
            return false;
    }
    return true;
}

// Running processes of this program file (its copies of the client).
QList<qint64> Copies(const QString& program)
{
    QList<qint64> pids;
    const QString wanted = QFileInfo(program).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry));
        if (!exe.isEmpty() && exe == wanted)
            pids << pid;
    }
    return pids;
}

// A variable of a running process's environment; null when it has none.
QByteArray EnvironmentOf(qint64 pid, const QByteArray& name)
{
    const QByteArray all = TestTree::ProgramTree::ReadFile(QStringLiteral("/proc/%1/environ").arg(pid));
    for (const QByteArray& entry : all.split('\0'))
        if (entry.startsWith(name + '='))
            return entry.mid(name.size() + 1);
    return QByteArray();
}

// The answers of a LAN search sent to the answerer at `answerer`
// ("host:port"), read until every device of the scenario has answered or
// a few seconds have passed.
QList<Json::Value> LanSearch(const QByteArray& answerer)
{
    QList<Json::Value> answers;
    const QByteArray saved = qgetenv("VANTOR_SIM_LAN");
    qputenv("VANTOR_SIM_LAN", answerer);
    Json::Value query;
    query["op"] = "lan.search";
    simlink::LanSend why;
    const int fd = simlink::sendLanQuery("127.0.0.1", query, true, &why);
    qputenv("VANTOR_SIM_LAN", saved);
    if (fd < 0)
        return answers;
    simlink::collectLanAnswers(fd, 5000, [&](const Json::Value& a) {
        answers << a;
        return answers.size() < int(std::size(kDevices));
    });
    simlink::closeSocket(fd);
    return answers;
}

// A connection to an X display whose set-up has not been sent yet: what a
// client's connection is between its connect and the server's answer, e.g.
// a fresh copy's while the old copy ends.
class PendingConnection
{
public:
    explicit PendingConnection(const QString& display)
    {
        const QByteArray path = "/tmp/.X11-unix/X" + display.mid(1).toLatin1();
        sockaddr_un address;
        std::memset(&address, 0, sizeof(address));
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~PendingConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PendingConnection(const PendingConnection&) = delete;
    PendingConnection& operator=(const PendingConnection&) = delete;

    bool Connected() const { return m_fd >= 0; }

    // Sends the set-up (protocol 11.0, least significant byte first, no
    // authorisation) and reads the answer's first byte: true when the server
    // took the connection, false when it refused or had dropped it.
    bool SetUp(int timeoutMs)
    {
        const unsigned char request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        if (m_fd < 0 || ::send(m_fd, request, sizeof(request), MSG_NOSIGNAL) != ssize_t(sizeof(request)))
            return false;
        pollfd readable{m_fd, POLLIN, 0};
        if (::poll(&readable, 1, timeoutMs) != 1)
            return false;
        unsigned char status = 0;
        return ::recv(m_fd, &status, 1, 0) == 1 && status == 1;
    }

private:
    int m_fd = -1;
};

// The windows a process shows on the display (mapped), with their sizes.
QList<QPair<QString, QSize>> WindowsOf(qint64 pid)
{
    QList<QPair<QString, QSize>> shown;
    const QStringList ids = E2e::Run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
                                .split('\n', Qt::SkipEmptyParts);
    for (const QString& id : ids)
        shown << qMakePair(id, E2e::WindowGeometry(id).size());
    return shown;
}

// What a window of the client is, by its size: the login dialog, a prompt
// box or the main window.
enum class Shown { Login, Prompt, Main, Other };
Shown KindOf(const QSize& size)
{
    if (size.width() >= 800 && size.height() >= 600)
        return Shown::Main;
    if (size.width() >= 425 && size.width() <= 525 && size.height() == 180)
        return Shown::Prompt;
    if (size.width() >= 400 && size.height() >= 300)
        return Shown::Login;
    return Shown::Other;
}

// The first window of that kind the process shows, waited for; empty when
// none showed.
QString WaitShown(qint64 pid, Shown kind, int timeoutMs)
{
    QString found;
    WaitUntil([&] {
        for (const auto& w : WindowsOf(pid))
            if (KindOf(w.second) == kind)
                found = w.first;
        return !found.isEmpty();
    }, timeoutMs);
    return found;
}

// The files below a folder whose names end with one of the endings.
QStringList FilesEndingWith(const QString& folder, const QStringList& endings)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        for (const QString& ending : endings)
            if (path.endsWith(ending))
                found << path;
    }
    return found;
}

// Whether a process has its own handler for SIGTERM ("SigCgt" of its status).
bool CatchesSigterm(qint64 pid)
{
    const QByteArray status = TestTree::ProgramTree::ReadFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Puts DISPLAY back to the test's own display when the case ends.
struct RestoreDisplay {
    QByteArray value;
    ~RestoreDisplay() { qputenv("DISPLAY", value); }
};

} // namespace

class TestE2eLaunch : public QObject
{
    Q_OBJECT

    TestTree::ProgramTree m_tree;
    QString m_state;
    QString m_display; // the test's own display
    int m_firstPort = 0;
    QJsonObject m_report;

    QString Log() const { return m_state + QStringLiteral("/launch.log"); }
    QByteArray LogTail() const { return TestTree::ProgramTree::ReadFile(Log()).right(3000); }

    // A script a failed check leaves running is stopped as Ctrl-C stops it,
    // with the simulator and the display it started.
    struct StopLaunch {
        QProcess& launch;
        ~StopLaunch()
        {
            if (launch.state() == QProcess::NotRunning)
                return;
            launch.terminate();
            launch.waitForFinished(60000);
        }
    };

    // Starts scripts/launch on the tree, its output to launch.log; lan is
    // the caller's VANTOR_SIM_LAN (none when empty). As a terminal's job
    // (asJob), the script leads a process group of its own, which a
    // terminal's Ctrl-C goes to.
    bool StartLaunch(QProcess& launch, int port, bool withDisplay, const QString& lan = QString(),
                     bool asJob = false, bool promptsShown = false)
    {
        QFile::remove(Log());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VANTOR_SIM_PORT", QString::number(port));
        env.remove("VANTOR_SIM_LAN");
        env.remove("VANTOR_SIM_DIRECTORY");
        if (!lan.isEmpty())
            env.insert("VANTOR_SIM_LAN", lan);
        env.insert("VANTOR_TIPS_LOG", m_tree.Root() + "/tips.log");
        // The prompts answered by the seam, or shown for the test to see.
        if (promptsShown)
            env.remove("VANTOR_TIPS_ANSWER");
        else
            env.insert("VANTOR_TIPS_ANSWER", "1");
        env.insert("VANTOR_MENU_ANSWER", "410"); // the key menu answers "log out"
        if (!withDisplay)
            env.remove("DISPLAY");
        launch.setProcessEnvironment(env);
        launch.setStandardOutputFile(Log());
        launch.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList script{QStringLiteral(VANTOR_SOURCE_DIR "/scripts/launch"), m_tree.Root(), m_state};
        // setsid runs bash in place, leading a session and group of its own.
        if (asJob)
            launch.start(QStringLiteral("setsid"), QStringList{QStringLiteral("bash")} + script);
        else
            launch.start(QStringLiteral("bash"), script);
        return launch.waitForStarted(20000);
    }

    // The display the script started (":N" from its output), empty when none.
    QString LaunchDisplay()
    {
        QString display;
        WaitUntil([&] {
            const QString log = QString::fromUtf8(TestTree::ProgramTree::ReadFile(Log()));
            const QRegularExpressionMatch m = QRegularExpression("virtual display \\((:\\d+)\\)").match(log);
            display = m.hasMatch() ? m.captured(1) : QString();
            return !display.isEmpty();
        }, 30000);
        return display;
    }

    // Types the password into the login shown and confirms; the main window.
    // With a user, that name replaces the one the login shows first.
    QString LogIn(const QString& dialog, const QString& user = QString(),
                  const QString& password = QString::fromLatin1(kPassword))
    {
        EnterLogin(dialog, user, password);
        return E2e::FindWindow(kTitle, 90000, kMainMinimum);
    }

    // Types the user (when given) and the password into the login shown and
    // presses its OK.
    static void EnterLogin(const QString& dialog, const QString& user, const QString& password)
    {
        // xdotool's "type" takes the rest of its command line: it ends each run.
        if (!user.isEmpty())
            E2e::Xdotool({"mousemove", "--window", dialog, "240", "91", "click", "1", "key", "ctrl+a",
                          "type", "--delay", "20", user});
        E2e::Xdotool({"mousemove", "--window", dialog, "250", "150", "click", "1", "type", "--delay", "20", password});
        E2e::Click(dialog, QPoint(150, 255));
    }

    // The last prompt the client's seam logged (shown or answered).
    QString LastPrompt() const
    {
        return QString::fromUtf8(TestTree::ProgramTree::ReadFile(m_tree.Root() + "/tips.log")).trimmed().section('\n', -1);
    }

    // Log out of the main window shown: the key button, "log out", the
    // prompt answered yes. False when the key button was not drawn.
    bool LogOut(const QString& window)
    {
        QPoint key;
        if (!WaitUntil([&] { return E2e::KeyButton(Xwd::Grab(window), &key); }, 60000))
            return false;
        E2e::Click(window, key);
        return true;
    }

    // The one copy of the client running other than `old` (waited for);
    // 0 when none showed. With oldEnds, also waits until `old` has ended.
    qint64 FreshCopy(qint64 old, bool oldEnds)
    {
        qint64 fresh = 0;
        const bool shown = WaitUntil([&] {
            const QList<qint64> now = Copies(m_tree.Program());
            fresh = 0;
            for (qint64 pid : now)
                if (pid != old)
                    fresh = pid;
            return fresh != 0 && (!oldEnds || now.size() == 1);
        }, 60000);
        return shown ? fresh : 0;
    }

    QImage GrabWindow(const QString& id) { return Xwd::Grab().copy(E2e::WindowGeometry(id)); }

    // After a Ctrl-C to the script: it has ended with 130 and every copy of
    // the client has closed in order (none runs, none wrote a fault line, an
    // X error among them, no -wal or -shm file is left). The script's log,
    // also kept in the output folder `out` under the case's name, goes to
    // *log.
    void CheckClosedInOrder(QProcess& launch, const QString& out, QByteArray* log)
    {
        *log = TestTree::ProgramTree::ReadFile(Log());
        TestTree::ProgramTree::WriteFile(E2e::OutFolder(out) + "/" + QTest::currentDataTag() + ".log", *log);
        QVERIFY(E2e::CheckOutputFile(Log(), "the clients scripts/launch started"));
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QVERIFY2(launch.exitCode() == 130, LogTail().constData());
        QVERIFY(Copies(m_tree.Program()).isEmpty());
        const QStringList left = FilesEndingWith(m_tree.UserRoot(), {"-wal", "-shm"});
        QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
    }

    // A whole run: log in, log out, log in to the fresh copy, end it.
    void LogOutAndBack(bool withDisplay, int port, const QString& name)
    {
        const QString out = E2e::OutFolder(name);
        QProcess launch;
        StopLaunch stop{launch};
        QVERIFY(StartLaunch(launch, port, withDisplay));
        QString display = m_display;
        if (!withDisplay) {
            display = LaunchDisplay();
            QVERIFY2(!display.isEmpty(), LogTail().constData());
            QVERIFY(display != m_display);
            qputenv("DISPLAY", display.toUtf8());
        }
        const RestoreDisplay restore{m_display.toUtf8()};

        const QString login = E2e::FindWindow(kTitle, 90000, kLoginMinimum);
        QVERIFY2(!login.isEmpty(), LogTail().constData());
        QVERIFY(GrabWindow(login).save(out + "/login.png"));
        const QString window = LogIn(login);
        QVERIFY2(!window.isEmpty(), LogTail().constData());
        QVERIFY2(WaitUntil([&] { return AllSessions(port, true); }, 90000), LogTail().constData());
        const QList<qint64> first = Copies(m_tree.Program());
        QCOMPARE(first.size(), 1);

        // The client searches the network where the simulator answers (the
        // first port + 2), and each device answers with an address of its own.
        const QByteArray lan = EnvironmentOf(first.first(), "VANTOR_SIM_LAN");
        QCOMPARE(lan, "127.0.0.1:" + QByteArray::number(port + 2));
        QCOMPARE(EnvironmentOf(first.first(), "VANTOR_SIM_DIRECTORY"), "127.0.0.1:" + QByteArray::number(port + 1));
        const QList<Json::Value> answers = LanSearch(lan);
        QStringList found;
        for (const Json::Value& a : answers)
            found << QString::fromStdString(a["address"].asString()) + ":" + QString::number(a["port"].asInt());
        found.sort();
        QStringList expected;
        for (int i = 0; i < int(std::size(kDevices)); ++i)
            expected << QStringLiteral("127.0.0.%1:%2").arg(11 + i).arg(port + 10 + i);
        QCOMPARE(found, expected);

        // Log out: the key button, "log out", the prompt answered yes.
        QImage shot = GrabWindow(window);
        QPoint key;
        QVERIFY2(E2e::KeyButton(shot, &key), "the system buttons are drawn");
        E2e::Click(window, key);
        QList<qint64> now;
        QVERIFY2(WaitUntil([&] {
                     now = Copies(m_tree.Program());
                     return now.size() == 1 && now.first() != first.first();
                 }, 60000),
                 LogTail().constData());
        const qint64 fresh = now.first();
        QCOMPARE(QString::fromUtf8(TestTree::ProgramTree::ReadFile(m_tree.Root() + "/tips.log")).trimmed().section('\n', -1),
                 QStringLiteral("Prompt\tLog out and show the login window?"));
        QCOMPARE(launch.state(), QProcess::Running);
        // The old copy's sessions end; the simulator keeps answering.
        QVERIFY2(WaitUntil([&] { return AllSessions(port, false); }, 60000), LogTail().constData());

        const QString again = E2e::FindWindow(kTitle, 90000, kLoginMinimum);
        QVERIFY2(!again.isEmpty(), LogTail().constData());
        const QImage loginAgain = GrabWindow(again);
        QVERIFY(loginAgain.save(out + "/login-after-logout.png"));
        QVERIFY(loginAgain.width() >= kLoginMinimum.width() && E2e::DistinctColours(loginAgain) > 20);
        const QString window2 = LogIn(again);
        QVERIFY2(!window2.isEmpty(), LogTail().constData());
        QVERIFY2(WaitUntil([&] { return AllSessions(port, true); }, 90000), LogTail().constData());
        QVERIFY(GrabWindow(window2).save(out + "/main-after-logout.png"));
        QCOMPARE(Copies(m_tree.Program()), QList<qint64>{fresh});

        // The last copy ends: so do the script, the simulator and its display.
        QCOMPARE(::kill(pid_t(fresh), SIGTERM), 0);
        QVERIFY2(launch.waitForFinished(90000), LogTail().constData());
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QVERIFY2(launch.exitCode() == 0, LogTail().constData());
        QVERIFY(Copies(m_tree.Program()).isEmpty());
        QVERIFY2(WaitUntil([&] { return Status(port, "cam1").isNull(); }, 20000), "the simulator ends with the script");
        if (!withDisplay) {
            const QString socket = "/tmp/.X11-unix/X" + display.mid(1);
            QVERIFY2(WaitUntil([&] { return !QFileInfo::exists(socket); }, 20000), "the script's display ends with it");
        }
        QJsonObject r;
        r["display"] = withDisplay ? "the test's" : "the script's own";
        r["firstPort"] = port;
        r["lanSearchFinds"] = QJsonArray::fromStringList(found);
        r["screenshots"] = "login.png, login-after-logout.png, main-after-logout.png";
        m_report[name] = r;
        TestTree::ProgramTree::WriteFile(out + "/launch.log", TestTree::ProgramTree::ReadFile(Log()));
        E2e::CheckOutputFile(Log(), "the clients scripts/launch started");
    }

private slots:
    void initTestCase()
    {
        m_display = qEnvironmentVariable("DISPLAY");
        QVERIFY(!m_display.isEmpty());
        QVERIFY2(!E2e::Run("xdotool", {"version"}).isEmpty(), "xdotool is needed (scripts/setup installs it)");
        TestTree::Profile p;
        p.users[0].password = QString::fromLatin1(kPassword);
        TestTree::User operatorUser;
        operatorUser.name = QString::fromLatin1(kOperator);
        operatorUser.password = QString::fromLatin1(kOperatorPassword);
        operatorUser.type = USER_TYPE_NORMAL;
        operatorUser.id = 2;
        p.users << operatorUser;
        p.globalSettings.insert("Basic/Title", kTitle);
        QVERIFY(m_tree.Create(p, true));
        // The operator's catalogue is empty: the old copy of the operator's
        // session ends within moments of starting its fresh copy.
        QVERIFY(m_tree.WriteCatalogue(operatorUser.name, {}));
        m_state = m_tree.Root() + "/state";
        QVERIFY(QDir().mkpath(m_state));
    }

    // A failed run's whole output of the script and the clients is kept.
    void cleanup()
    {
        if (QTest::currentTestFailed())
            TestTree::ProgramTree::WriteFile(E2e::OutFolder("launch-failed") + "/" + QTest::currentTestFunction()
                                                 + ".log",
                                             TestTree::ProgramTree::ReadFile(Log()));
    }

    void cleanupTestCase()
    {
        for (qint64 pid : Copies(m_tree.Program()))
            ::kill(pid_t(pid), SIGKILL);
        E2e::Report(E2e::OutFolder("launch"), m_report);
    }

    void logOutKeepsSimulatorOnTheDisplay()
    {
        m_firstPort = TestTree::ProgramTree::FreePortBlock(16);
        QVERIFY(m_firstPort > 0);
        LogOutAndBack(true, m_firstPort, "launch-display");
    }

    // The catalogue's simulator devices, added at the first run's ports,
    // follow this run's ports.
    void logOutKeepsOwnDisplayAtOtherPorts()
    {
        const int port = TestTree::ProgramTree::FreePortBlock(16, m_firstPort);
        QVERIFY(port > 0);
        LogOutAndBack(false, port, "launch-own-display");
    }

    // A VANTOR_SIM_LAN the caller set reaches the client as it is.
    void sigtermEndsEveryCopy()
    {
        const int port = TestTree::ProgramTree::FreePortBlock(16);
        QVERIFY(port > 0);
        QProcess launch;
        StopLaunch stop{launch};
        QVERIFY(StartLaunch(launch, port, true, QStringLiteral("127.0.0.1:9")));
        QVERIFY2(!E2e::FindWindow(kTitle, 90000, kLoginMinimum).isEmpty(), LogTail().constData());
        QVERIFY(!Status(port, "cam1").isNull());
        const QList<qint64> copies = Copies(m_tree.Program());
        QCOMPARE(copies.size(), 1);
        QCOMPARE(EnvironmentOf(copies.first(), "VANTOR_SIM_LAN"), QByteArray("127.0.0.1:9"));
        launch.terminate();
        QVERIFY2(launch.waitForFinished(90000), LogTail().constData());
        QVERIFY(Copies(m_tree.Program()).isEmpty());
        QVERIFY(WaitUntil([&] { return Status(port, "cam1").isNull(); }, 20000));
        QVERIFY(LogTail().contains("Stopping every copy of the client."));
        E2e::CheckOutputFile(Log(), "the client scripts/launch started");
    }

    // Both databases garbage: the script's step before the client leaves
    // them, and the prompt after the login names each with the copy that
    // holds its bytes, as it does when the client starts alone.
    void damagedDatabasesNamedAfterTheLogin()
    {
        const int port = TestTree::ProgramTree::FreePortBlock(16, m_firstPort);
        QVERIFY(port > 0);
        const QString user = m_tree.UserRoot();
        QByteArray garbage;
        for (int i = 0; i < 300; ++i)
            garbage += "no database here " + QByteArray::number(i) + '\n';
        for (const char* db : {"ProcessInfo.db", "StoryageInfo.db"}) {
            for (const QString& old : QDir(user).entryList({QLatin1String(db) + "*"}, QDir::Files))
                QVERIFY(QFile::remove(user + "/" + old));
            QVERIFY(TestTree::ProgramTree::WriteFile(user + "/" + db, garbage));
        }
        const QString tips = m_tree.Root() + "/tips.log";
        QFile::remove(tips);
        QProcess launch;
        StopLaunch stop{launch};
        QVERIFY(StartLaunch(launch, port, true));
        const QString login = E2e::FindWindow(kTitle, 90000, kLoginMinimum);
        QVERIFY2(!login.isEmpty(), LogTail().constData());
        const QString window = LogIn(login);
        QVERIFY2(!window.isEmpty(), LogTail().constData());
        QString told;
        QVERIFY2(WaitUntil([&] {
                     for (const QString& line : QString::fromUtf8(TestTree::ProgramTree::ReadFile(tips)).split('\n'))
                         if (line.startsWith(QStringLiteral("Prompt\tStored files could not be read whole")))
                             told = line;
                     return !told.isEmpty();
                 }, 60000),
                 (TestTree::ProgramTree::ReadFile(tips) + LogTail()).constData());
        for (const char* db : {"ProcessInfo.db", "StoryageInfo.db"}) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("User/%1 as (%1\\.corrupt-[0-9-]+)").arg(QLatin1String(db)))
                    .match(told);
            QVERIFY2(m.hasMatch(), qPrintable(told));
            QCOMPARE(TestTree::ProgramTree::ReadFile(user + "/" + m.captured(1)), garbage);
        }
        const QList<qint64> copies = Copies(m_tree.Program());
        QCOMPARE(copies.size(), 1);
        QCOMPARE(::kill(pid_t(copies.first()), SIGTERM), 0);
        QVERIFY2(launch.waitForFinished(90000), LogTail().constData());
        QVERIFY2(launch.exitCode() == 0, LogTail().constData());
        QJsonObject r;
        r["prompt"] = told.section('\t', 1);
        m_report["launch-damaged-databases"] = r;
        E2e::CheckOutputFile(Log(), "the client scripts/launch started");
    }

    // The README's way without a display, in a terminal, ended by Ctrl-C:
    // the terminal's SIGINT goes to the script's process group. The client
    // gets one SIGTERM from the script, closes on its display to its end
    // (its last line, "main: exit 0"), asks its backup program to quit,
    // which ends as asked; then the simulator and the display end, and the
    // script with 130.
    void ctrlCClosesTheClientOnItsDisplay()
    {
        const int port = TestTree::ProgramTree::FreePortBlock(16, m_firstPort);
        QVERIFY(port > 0);
        QProcess launch;
        StopLaunch stop{launch};
        QVERIFY(StartLaunch(launch, port, false, QString(), true));
        const pid_t group = pid_t(launch.processId());
        const QString display = LaunchDisplay();
        QVERIFY2(!display.isEmpty(), LogTail().constData());
        qputenv("DISPLAY", display.toUtf8());
        const RestoreDisplay restore{m_display.toUtf8()};
        const QString login = E2e::FindWindow(kTitle, 90000, kLoginMinimum);
        QVERIFY2(!login.isEmpty(), LogTail().constData());
        const QString window = LogIn(login);
        QVERIFY2(!window.isEmpty(), LogTail().constData());
        QVERIFY2(WaitUntil([&] { return AllSessions(port, true); }, 90000), LogTail().constData());
        const QList<qint64> copies = Copies(m_tree.Program());
        QCOMPARE(copies.size(), 1);
        qint64 larder = 0;
        QVERIFY2(WaitUntil([&] { return (larder = E2e::ChildRunning(copies.first(), "Larder3")) != 0; }, 30000),
                 LogTail().constData());
        QVERIFY2(WaitUntil([&] { return LogTail().contains("backup: the backup program runs"); }, 30000),
                 LogTail().constData());

        QCOMPARE(::kill(-group, SIGINT), 0);
        QVERIFY2(launch.waitForFinished(180000), LogTail().constData());
        const QByteArray log = TestTree::ProgramTree::ReadFile(Log());
        TestTree::ProgramTree::WriteFile(E2e::OutFolder("launch-ctrl-c") + "/launch.log", log);
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QVERIFY2(launch.exitCode() == 130, LogTail().constData());
        QVERIFY(log.contains("Stopping every copy of the client."));
        QVERIFY2(log.contains("main: signal 15, ending") && !log.contains("main: signal 2,"), LogTail().constData());
        QVERIFY2(log.contains("backup: the backup program ended as asked"), LogTail().constData());
        QVERIFY2(!log.contains("crashed"), LogTail().constData());
        QVERIFY2(!log.contains("X11 connection") && !log.contains("could not connect to display"),
                 LogTail().constData());
        QVERIFY2(log.contains("main: exit 0,"), LogTail().constData());
        QVERIFY(Copies(m_tree.Program()).isEmpty());
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(larder)));
        QVERIFY2(WaitUntil([&] { return Status(port, "cam1").isNull(); }, 20000), "the simulator ends with the script");
        const QString socket = "/tmp/.X11-unix/X" + display.mid(1);
        QVERIFY2(WaitUntil([&] { return !QFileInfo::exists(socket); }, 20000), "the script's display ends with it");
        QJsonObject r;
        r["exitCode"] = launch.exitCode();
        r["backupProgramEnd"] = "as asked";
        m_report["launch-ctrl-c"] = r;
        E2e::CheckOutputFile(Log(), "the client scripts/launch started");
    }

    // The README's way without a display: the script starts its own display
    // and the simulator. Ten times the operator logs in and out through the
    // key menu; the fresh copy's login shows and admin logs in; admin logs
    // out for the next round. The old copy of the operator's session, with
    // no devices, ends within moments of starting its fresh copy, maybe
    // before that copy has connected to the display: a connection made to
    // the display before the old copy ends, and set up after it has ended,
    // must be taken, as the fresh copy's must.
    void operatorLogOutsKeepTheClient()
    {
        const int port = TestTree::ProgramTree::FreePortBlock(16, m_firstPort);
        QVERIFY(port > 0);
        QProcess launch;
        StopLaunch stop{launch};
        QVERIFY(StartLaunch(launch, port, false));
        const QString display = LaunchDisplay();
        QVERIFY2(!display.isEmpty(), LogTail().constData());
        QVERIFY(display != m_display);
        qputenv("DISPLAY", display.toUtf8());
        const RestoreDisplay restore{m_display.toUtf8()};

        const int rounds = 10;
        QElapsedTimer took;
        took.start();
        QString login = E2e::FindWindow(kTitle, 90000, kLoginMinimum);
        QVERIFY2(!login.isEmpty(), LogTail().constData());
        qint64 copy = Copies(m_tree.Program()).value(0);
        QJsonArray roundSeconds;
        for (int round = 1; round <= rounds; ++round) {
            // What failed in this round, with the tail of the output.
            const auto why = [&](const char* what) {
                return "round " + QByteArray::number(round) + ": " + what + "\n" + LogTail();
            };
            const QString operatorWindow = LogIn(login, kOperator, kOperatorPassword);
            QVERIFY2(!operatorWindow.isEmpty(), why("the operator's main window did not show").constData());
            PendingConnection connecting(display);
            QVERIFY(connecting.Connected());
            QVERIFY2(LogOut(operatorWindow), why("the operator's key button is not drawn").constData());
            const qint64 fresh = FreshCopy(copy, true);
            QVERIFY2(fresh != 0, why("no fresh copy after the operator's log-out, or the old one runs on").constData());
            QVERIFY2(connecting.SetUp(20000), why("the display dropped a connection made before the operator's copy "
                                                  "ended: a fresh copy connecting at that moment is lost").constData());
            login = E2e::FindWindow(kTitle, 90000, kLoginMinimum);
            QVERIFY2(!login.isEmpty(), why("the fresh login did not show").constData());
            const QString adminWindow = LogIn(login, QStringLiteral("admin"));
            QVERIFY2(!adminWindow.isEmpty(), why("admin's main window did not show").constData());
            QVERIFY2(launch.state() == QProcess::Running, why("the script ended").constData());
            QCOMPARE(Copies(m_tree.Program()), QList<qint64>{fresh});
            copy = fresh;
            if (round == rounds) {
                roundSeconds.append(double(took.elapsed()) / 1000.0);
                break;
            }
            QVERIFY2(LogOut(adminWindow), why("admin's key button is not drawn").constData());
            copy = FreshCopy(copy, false);
            QVERIFY2(copy != 0, why("no fresh copy after admin's log-out").constData());
            login = E2e::FindWindow(kTitle, 90000, kLoginMinimum);
            QVERIFY2(!login.isEmpty(), why("the login after admin's log-out did not show").constData());
            roundSeconds.append(double(took.restart()) / 1000.0);
        }

        // The simulator still serves: admin's devices log in.
        QVERIFY2(WaitUntil([&] { return AllSessions(port, true); }, 90000), LogTail().constData());
        QCOMPARE(::kill(pid_t(copy), SIGTERM), 0);
        QVERIFY2(launch.waitForFinished(90000), LogTail().constData());
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QVERIFY2(launch.exitCode() == 0, LogTail().constData());
        QVERIFY(Copies(m_tree.Program()).isEmpty());
        QVERIFY2(WaitUntil([&] { return Status(port, "cam1").isNull(); }, 20000), "the simulator ends with the script");
        const QString socket = "/tmp/.X11-unix/X" + display.mid(1);
        QVERIFY2(WaitUntil([&] { return !QFileInfo::exists(socket); }, 20000), "the script's display ends with it");
        QJsonObject r;
        r["operatorLogOuts"] = rounds;
        r["secondsPerRound"] = roundSeconds;
        m_report["launch-operator-log-outs"] = r;
        TestTree::ProgramTree::WriteFile(E2e::OutFolder("launch-operator-log-outs") + "/launch.log",
                                         TestTree::ProgramTree::ReadFile(Log()));
        E2e::CheckOutputFile(Log(), "the clients scripts/launch started");
    }

    // A terminal's Ctrl-C while the login or a prompt is on the screen, the
    // prompts shown (not answered by the seam) and the global Config.ini
    // garbage: at the login dialog; at the login's prompt that the login
    // choices were not saved; at the prompt after the login that names the
    // damaged files, once the login's prompt was answered with its OK. The
    // client closes at once and in order: no main window opens where none
    // was, both databases are closed (no -wal or -shm file is left), its last
    // line is "main: exit 0", and the script ends with 130 well before it
    // would kill a copy that does not close.
    void ctrlCAtTheLoginOrAPromptClosesTheClient_data()
    {
        QTest::addColumn<int>("moment");
        QTest::newRow("login dialog") << 0;
        QTest::newRow("prompt of the login") << 1;
        QTest::newRow("damaged files prompt after the login") << 2;
    }
    void ctrlCAtTheLoginOrAPromptClosesTheClient()
    {
        QFETCH(int, moment);
        const int port = TestTree::ProgramTree::FreePortBlock(16, m_firstPort);
        QVERIFY(port > 0);
        struct PutBack {
            QString path;
            QByteArray bytes;
            ~PutBack()
            {
                TestTree::ProgramTree::WriteFile(path, bytes);
                for (const QString& copy : QDir(QFileInfo(path).path()).entryList({"Config.ini.bad*"}, QDir::Files))
                    QFile::remove(QFileInfo(path).path() + "/" + copy);
            }
        };
        const PutBack putBack{m_tree.GlobalConfig(), TestTree::ProgramTree::ReadFile(m_tree.GlobalConfig())};
        QByteArray garbage;
        for (int i = 0; i < 4000; ++i)
            garbage += char((i * 131 + 7) % 256);
        QVERIFY(TestTree::ProgramTree::WriteFile(m_tree.GlobalConfig(), garbage));
        QFile::remove(m_tree.Root() + "/tips.log");

        QProcess launch;
        StopLaunch stop{launch};
        QVERIFY(StartLaunch(launch, port, true, QString(), true, true));
        const pid_t group = pid_t(launch.processId());
        qint64 client = 0;
        QVERIFY2(WaitUntil([&] { return (client = Copies(m_tree.Program()).value(0)) != 0; }, 90000),
                 LogTail().constData());
        const QString login = WaitShown(client, Shown::Login, 90000);
        QVERIFY2(!login.isEmpty(), LogTail().constData());
        if (moment >= 1) {
            // The saved user name could not be read: it is typed.
            EnterLogin(login, QStringLiteral("admin"), QString::fromLatin1(kPassword));
            const QString notSaved = QStringLiteral(
                "Prompt\tThe settings file User/Config.ini cannot be read; the login choices were not saved.");
            QString prompt;
            QVERIFY2(WaitUntil([&] {
                         prompt = LastPrompt() == notSaved ? WaitShown(client, Shown::Prompt, 0) : QString();
                         return !prompt.isEmpty();
                     }, 90000),
                     (LastPrompt().toUtf8() + "\n" + LogTail()).constData());
            const QImage shot = GrabWindow(prompt);
            QVERIFY(shot.save(E2e::OutFolder("launch-ctrl-c-prompt") + "/not-saved-prompt.png"));
            QVERIFY(E2e::DistinctColours(shot) > 20);
            if (moment == 2) {
                E2e::Click(prompt, QPoint(306, 150)); // its OK
                QVERIFY2(WaitUntil([&] {
                             return LastPrompt().startsWith(QStringLiteral("Prompt\tStored files could not be read whole"))
                                 && !WaitShown(client, Shown::Prompt, 0).isEmpty()
                                 && !WaitShown(client, Shown::Main, 0).isEmpty();
                         }, 90000),
                         (LastPrompt().toUtf8() + "\n" + LogTail()).constData());
            }
        }
        QVERIFY(WaitShown(client, Shown::Main, 0).isEmpty() == (moment < 2));

        QCOMPARE(::kill(-group, SIGINT), 0);
        // The script kills a copy that has not closed after two minutes.
        bool mainShown = false;
        QVERIFY2(WaitUntil([&] {
                     for (const auto& w : WindowsOf(client))
                         mainShown = mainShown || KindOf(w.second) == Shown::Main;
                     return launch.state() == QProcess::NotRunning;
                 }, 100000),
                 LogTail().constData());
        QByteArray log;
        CheckClosedInOrder(launch, "launch-ctrl-c-prompt", &log);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(log.contains("main: signal 15, ending"), LogTail().constData());
        QVERIFY2(log.contains("main: exit 0,") && !log.contains("Killed"), LogTail().constData());
        if (moment < 2) {
            QVERIFY2(!mainShown, "the main window opened after the close was asked for");
            QVERIFY2(!log.contains("backup: the backup program"), LogTail().constData());
        }
        QJsonObject r;
        r["exitCode"] = launch.exitCode();
        r["mainWindowShown"] = mainShown;
        QJsonObject all = m_report["launch-ctrl-c-prompt"].toObject();
        all[QTest::currentDataTag()] = r;
        m_report["launch-ctrl-c-prompt"] = all;
    }

    // A terminal's Ctrl-C right after a log-out, as the fresh copy starts:
    // the old copy is ending, and the script's SIGTERM reaches the fresh one
    // at a moment of its start that the test chooses by sending it itself
    // (the script's own comes later): as soon as its process runs (before
    // its program has caught the signal), as soon as it catches SIGTERM
    // (while it builds its login dialog), and once its login dialog is on
    // the screen. Both copies close in order (two last lines "main: exit"),
    // none writes an X error (the login dialog is not hidden before the
    // display has shown it), no -wal or -shm file is left, and the script
    // ends with 130.
    void ctrlCAsTheFreshCopyStartsClosesEveryCopy_data()
    {
        QTest::addColumn<int>("moment");
        QTest::newRow("fresh copy's process") << 0;
        QTest::newRow("fresh copy catches SIGTERM") << 1;
        QTest::newRow("fresh copy's login on the screen") << 2;
    }
    void ctrlCAsTheFreshCopyStartsClosesEveryCopy()
    {
        QFETCH(int, moment);
        const int port = TestTree::ProgramTree::FreePortBlock(16, m_firstPort);
        QVERIFY(port > 0);
        QProcess launch;
        StopLaunch stop{launch};
        QVERIFY(StartLaunch(launch, port, true, QString(), true));
        const pid_t group = pid_t(launch.processId());
        const QString login = E2e::FindWindow(kTitle, 90000, kLoginMinimum);
        QVERIFY2(!login.isEmpty(), LogTail().constData());
        const QString window = LogIn(login);
        QVERIFY2(!window.isEmpty(), LogTail().constData());
        const qint64 first = Copies(m_tree.Program()).value(0);
        QVERIFY2(LogOut(window), "the key button is drawn");
        const qint64 fresh = FreshCopy(first, false);
        QVERIFY2(fresh != 0, LogTail().constData());
        if (moment == 1)
            QVERIFY2(WaitUntil([&] { return CatchesSigterm(fresh); }, 60000), LogTail().constData());
        if (moment == 2)
            QVERIFY2(!WaitShown(fresh, Shown::Login, 60000).isEmpty(), LogTail().constData());
        QCOMPARE(::kill(pid_t(fresh), SIGTERM), 0);
        QCOMPARE(::kill(-group, SIGINT), 0);
        QVERIFY2(launch.waitForFinished(100000), LogTail().constData());
        QByteArray log;
        CheckClosedInOrder(launch, "launch-ctrl-c-fresh-copy", &log);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(log.count("main: exit ") == 2, LogTail().constData());
    }
};

QTEST_MAIN(TestE2eLaunch)
#include "tst_e2e_launch.moc"
