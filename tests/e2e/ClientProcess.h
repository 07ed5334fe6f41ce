#pragma once
// Runs the real client (bin/Vantor3 of a test's program tree) as a process
// with the prompt seam's environment, finds its windows on the display with
// xdotool, asks devsim about sessions, and writes what the tests saw into
// $VANTOR_E2E_OUT. A client whose error output holds a line an end-to-end
// test fails on (OutputFaults.h) fails the running test once it has ended
// (WaitEnd) or is ended (the destructor).

#include "tests/common/ProgramTree.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/e2e/OutputFaults.h"
#include "standins/simlink/SimLink.h"

#include <QColor>
#include <QDir>
#include <QSet>
#include <QScreen>
#include <QPixmap>
#include <QGuiApplication>
#include <QDirIterator>
#include <QImage>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QThread>

#include <json/value.h>

#include <cstdio>
#include <memory>

namespace E2e {

class Client
{
public:
    // Starts the program; extra environment entries as "NAME=value".
    bool Start(const QString& program, const QStringList& arguments, const QString& tipsLog,
               const QStringList& env = QStringList(), const QString& workFolder = QString())
    {
        m_proc.reset(new QProcess);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("VANTOR_TIPS_LOG"), tipsLog);
        e.insert(QStringLiteral("VANTOR_TIPS_ANSWER"), QStringLiteral("1"));
        // The leak checker's list of suppressions used stays out of the
        // program's own last line.
        const QString lsan = e.value(QStringLiteral("LSAN_OPTIONS"));
        if (!lsan.isEmpty())
            e.insert(QStringLiteral("LSAN_OPTIONS"), lsan + QStringLiteral(":print_suppressions=0"));
        // The suite keeps the test programs' own windows off the machine's
        // GL driver (QT_XCB_GL_INTEGRATION=none); the client is started
        // without that setting, so that what it loads on a display is its
        // own choice (GlDriverModules).
        e.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
        for (const QString& kv : env)
            e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        m_proc->setProcessEnvironment(e);
        m_proc->setProcessChannelMode(QProcess::SeparateChannels);
        if (!workFolder.isEmpty())
            m_proc->setWorkingDirectory(workFolder);
        m_proc->start(program, arguments);
        return m_proc->waitForStarted(20000);
    }
    QProcess* Process() const { return m_proc.get(); }
    qint64 Pid() const { return m_proc ? m_proc->processId() : 0; }
    bool Running() const { return m_proc && m_proc->state() == QProcess::Running; }

    // Waits for the end (ms); false when it is still running.
    bool WaitEnd(int ms)
    {
        if (!m_proc)
            return true;
        m_proc->waitForFinished(ms);
        if (m_proc->state() != QProcess::NotRunning)
            return false;
        m_stderr += m_proc->readAllStandardError();
        CheckOutput();
        return true;
    }
    void Terminate() { if (m_proc) m_proc->terminate(); }
    void Kill()
    {
        if (!m_proc)
            return;
        m_proc->kill();
        m_proc->waitForFinished(10000);
    }
    QByteArray Stderr()
    {
        if (m_proc)
            m_stderr += m_proc->readAllStandardError();
        return m_stderr;
    }
    // Fails the running test with the lines of the error output so far that
    // an end-to-end test fails on and that were not reported yet; true when
    // there are none.
    bool CheckOutput()
    {
        QStringList fresh;
        for (const QString& line : FaultLines(Stderr()))
            if (!m_reported.contains(line))
                fresh << line;
        m_reported << fresh;
        return CheckNoFaultLines(fresh, "the client");
    }
    ~Client()
    {
        if (Running())
            Kill();
        if (m_proc)
            CheckOutput();
    }

private:
    std::unique_ptr<QProcess> m_proc;
    QByteArray m_stderr;
    QStringList m_reported;
};

// The files of an OpenGL driver mapped into a running process
// (/proc/<pid>/maps): Qt's GL integration plug-ins for X11, the vendor
// libraries behind the GL dispatch library (libGLX_<vendor>, libEGL_<vendor>)
// and DRI drivers. The dispatch libraries themselves (libGL, libGLX,
// libGLdispatch) come with Qt's GUI library and load no driver. Empty when
// none is loaded; one entry "unreadable" when the map cannot be read.
inline QStringList GlDriverModules(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("unreadable")};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QString::fromUtf8(line.mid(slash));
        const QString name = path.section(QLatin1Char('/'), -1);
        const bool driver = path.contains(QLatin1String("/xcbglintegrations/"))
            || path.contains(QLatin1String("/dri/")) || name.contains(QLatin1String("_dri."))
            || name.startsWith(QLatin1String("libGLX_")) || name.startsWith(QLatin1String("libEGL_"));
        if (driver && !found.contains(path))
            found << path;
    }
    return found;
}

// Empty when an ended client ended normally with the code; else what it
// ended with, for the failure's message. The tail of its error output (where
// a crash, a sanitizer's report or a leak shows) then goes to this test's
// own error output, whole: QtTest cuts a failure's message at 1,024 bytes.
inline QByteArray ExitFault(Client& client, int code)
{
    QProcess* p = client.Process();
    if (!p)
        return QByteArrayLiteral("the client was not started");
    QByteArray fault;
    if (p->state() != QProcess::NotRunning)
        fault = "the client still runs";
    else if (p->exitStatus() != QProcess::NormalExit)
        fault = "the client crashed, signal " + QByteArray::number(p->exitCode());
    else if (p->exitCode() != code)
        fault = "the client ended with code " + QByteArray::number(p->exitCode());
    if (fault.isEmpty())
        return fault;
    fault += " (expected " + QByteArray::number(code) + "); the tail of its error output is printed above";
    std::fprintf(stderr, "---- the client's last error output ----\n%s\n---- end of the client's error output ----\n",
                 client.Stderr().right(12000).constData());
    std::fflush(stderr);
    return fault;
}

inline QString Run(const QString& program, const QStringList& args, int timeoutMs = 20000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Runs one xdotool command to its end: true when it ran and succeeded. The
// tool is a child of this process in its session, started and awaited like
// any other; a detached start forks twice and waits for the second child's
// exec, which a loaded machine can hold up for minutes while this process
// (the client) stands still.
inline bool Xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The first window whose name is exactly the title (xdotool), waiting up
// to timeoutMs; empty when none appeared.
inline QString FindWindow(const QString& title, int timeoutMs, const QSize& minimumSize = QSize())
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const QStringList ids = Run(QStringLiteral("xdotool"),
                                    {"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& id : ids) {
            const QString geometry = Run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", id});
            int w = 0, h = 0;
            for (const QString& line : geometry.split(QLatin1Char('\n'))) {
                if (line.startsWith("WIDTH="))
                    w = line.mid(6).toInt();
                if (line.startsWith("HEIGHT="))
                    h = line.mid(7).toInt();
            }
            if (w >= minimumSize.width() && h >= minimumSize.height())
                return id;
        }
        QThread::msleep(100);
    }
    return QString();
}

inline QRect WindowGeometry(const QString& id)
{
    int x = 0, y = 0, w = 0, h = 0;
    for (const QString& line : Run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", id}).split('\n')) {
        const QString key = line.section('=', 0, 0);
        const int v = line.section('=', 1).toInt();
        if (key == "X") x = v;
        if (key == "Y") y = v;
        if (key == "WIDTH") w = v;
        if (key == "HEIGHT") h = v;
    }
    return QRect(x, y, w, h);
}

inline void Click(const QString& window, QPoint at)
{
    Run(QStringLiteral("xdotool"), {"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()),
                                    "click", "1"});
}

inline void Type(const QString& text)
{
    Run(QStringLiteral("xdotool"), {"type", "--delay", "20", text});
}

// A request to devsim's control port with the device named (its answer;
// "code" -1 when devsim cannot be reached or does not answer).
inline Json::Value Control(const DevsimProcess& sim, const char* op, const char* device,
                           Json::Value extra = Json::Value(Json::objectValue))
{
    simlink::Link link;
    Json::Value rep;
    extra["op"] = op;
    extra["device"] = device;
    if ((!link.open("127.0.0.1", sim.port("control"), 2000, {}) || link.request(extra, &rep, 5000) != 0)
        && rep.isNull())
        rep["code"] = -1;
    return rep;
}

// devsim's status of a device of its scenario (null when it cannot say).
inline Json::Value Status(const DevsimProcess& sim, const char* device)
{
    const Json::Value rep = Control(sim, "status", device);
    return rep.isObject() && rep["devices"].isArray() && rep["devices"].size() > 0 ? rep["devices"][0] : Json::Value();
}

// Sessions devsim counts for a device of its scenario, -1 when it cannot say.
inline int Sessions(const DevsimProcess& sim, const char* device)
{
    const Json::Value s = Status(sim, device);
    return s.isObject() ? s["sessions"].asInt() : -1;
}

// Live streams devsim serves for a device, -1 when it cannot say.
inline int Streams(const DevsimProcess& sim, const char* device)
{
    const Json::Value s = Status(sim, device);
    return s.isObject() ? s["streams"].asInt() : -1;
}

#ifdef VANTOR_SOURCE_DIR
// devsim's default scenario: the cameras cam1, cam2, cam3 and the
// eight-channel recorder nvr1 (tests only: the file of the source tree).
inline QByteArray DefaultScenario()
{
    QFile f(QStringLiteral(VANTOR_SOURCE_DIR "/standins/devsim/default-scenario.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
#endif

// The catalogue entries of the default scenario's devices (ids 10 to 13 in
// this order) at the ports the running simulator serves them on.
inline QList<TestTree::Device> DefaultScenarioDevices(const DevsimProcess& sim)
{
    QList<TestTree::Device> devices;
    for (const char* id : {"cam1", "cam2", "cam3", "nvr1"}) {
        TestTree::Device d;
        d.name = QString::fromLatin1(id);
        d.port = sim.devicePort(id);
        d.password = QStringLiteral("admin");
        const bool nvr = QByteArray(id) == "nvr1";
        d.channels = nvr ? 8 : 1;
        d.deviceType = nvr ? 1 : 2;
        devices << d;
    }
    return devices;
}

// A program tree's profile whose admin (with the password given) logs in
// by himself at the start, under a window title of the test's own.
inline TestTree::Profile AutoLoginProfile(const QString& password, const QString& title)
{
    TestTree::Profile p;
    p.users[0].password = password;
    p.autoLogin = true;
    p.rememberPassword = true;
    p.globalSettings.insert(QStringLiteral("Basic/Title"), title);
    return p;
}

// Where to click the key button in a grab of the main window: the left-most
// of the system buttons at the right of the title strip, found by its
// picture's colour. False when the buttons are not drawn.
inline bool KeyButton(const QImage& shot, QPoint* at)
{
    for (int y = 2; y < 20; ++y)
        for (int x = shot.width() - 200; x < shot.width() - 2; ++x)
            if (x >= 0 && QColor(shot.pixel(x, y)) == QColor(54, 61, 72)
                && QColor(shot.pixel(x + 2, y)) == QColor(54, 61, 72)) {
                *at = QPoint(x + 6, y + 3);
                return true;
            }
    return false;
}

// Live streams devsim serves for a device in the main (sub false) or the
// sub stream, -1 when it cannot say.
inline int LiveStreams(const DevsimProcess& sim, const char* device, bool sub)
{
    const Json::Value s = Status(sim, device);
    if (!s.isObject())
        return -1;
    int n = 0;
    for (const Json::Value& l : s["live"])
        n += l["sub"].asBool() == sub ? 1 : 0;
    return n;
}

// The pid of a child of a process running the named program, 0 when none.
inline qint64 ChildRunning(qint64 parent, const QByteArray& program, QByteArray* arguments = nullptr)
{
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        bool numeric = false;
        const qint64 pid = QFileInfo(it.next()).fileName().toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        const int close = s.lastIndexOf(')');
        const QList<QByteArray> fields = s.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields[1].toLongLong() != parent)
            continue;
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmd.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmd.readAll().split('\0');
        if (!args.isEmpty() && args[0].endsWith("/" + program)) {
            if (arguments)
                *arguments = args.mid(1).join(' ').trimmed();
            return pid;
        }
    }
    return 0;
}

// Bytes of the files below a folder.
inline qint64 FolderBytes(const QString& folder)
{
    qint64 n = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        n += it.fileInfo().size();
    }
    return n;
}

// Colours of a grab, in an area of it (the whole grab when none), sampling
// every second pixel both ways: a drawn dialog or page has many.
inline int DistinctColours(const QImage& img, const QRect& area = QRect())
{
    QSet<QRgb> seen;
    const QRect r = area.isNull() ? img.rect() : area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            seen.insert(img.pixel(x, y) & 0xFFFFFF);
    return seen.size();
}

// Grey levels of a grab (a picture with video has many).
inline int GreyLevels(const QImage& img)
{
    QSet<int> seen;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3)
            seen.insert(qGray(img.pixel(x, y)));
    return seen.size();
}

// What the screen shows in a rectangle, or of a widget.
inline QImage GrabRect(const QRect& r)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage() : QImage();
}

// (A template: programs without widgets include this header too.)
template <class Widget>
inline QImage GrabWidget(Widget* w)
{
    return GrabRect(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
}

inline QString OutFolder(const QString& test)
{
    const QString base = qEnvironmentVariable("VANTOR_E2E_OUT", QDir::tempPath() + "/vantor-e2e");
    const QString folder = base + QLatin1Char('/') + test;
    QDir().mkpath(folder);
    return folder;
}

inline void Report(const QString& folder, const QJsonObject& report)
{
    QFile f(folder + QStringLiteral("/report.json"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(report).toJson());
}

} // namespace E2e
