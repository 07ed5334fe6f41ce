// Larder3, the client's backup program: `Larder3 <user> TimeRecord|NoTimeRecord`.
// The session token is the first line of its standard input. It records the
// user's backup plan (see BackupService.h) until it is told to quit or gets
// SIGTERM (also sent when the client that started it ends); it ends with 2
// for wrong arguments (a user name that is none, with a path separator or
// "..", or a user without a folder among them), 3 without a token, 4 when
// its control port cannot be had and 5 when the client ended before it
// began.
//
// LARDER3_CLOCK="yyyy-MM-ddThh:mm:ss[*rate]" in the environment starts its
// clock at that local time, running rate times as fast (tests).
#include "standins/Larder3/BackupService.h"

#include "core/BackupControl.h"
#include "core/Tr.h"
#include "core/UserFolder.h"
#include "device/SdkManager.h"
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

// The first line of standard input, waiting at most timeoutMs for it.
QByteArray ReadToken(int timeoutMs)
{
    QByteArray line;
    QElapsedTimer t;
    t.start();
    while (line.size() < BackupControl::kMaxLine) {
        const int left = timeoutMs - int(t.elapsed());
        if (left <= 0)
            return QByteArray();
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            return QByteArray();
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) != 1)
            return QByteArray();
        if (c == '\n')
            return line.trimmed();
        line += c;
    }
    return QByteArray();
}

std::function<QDateTime()> ClockFromEnvironment()
{
    const QString spec = qEnvironmentVariable("LARDER3_CLOCK");
    if (spec.isEmpty())
        return {};
    const QDateTime start = QDateTime::fromString(spec.section(QLatin1Char('*'), 0, 0), Qt::ISODate);
    bool ok = false;
    double rate = spec.section(QLatin1Char('*'), 1).toDouble(&ok);
    if (!ok || rate <= 0)
        rate = 1;
    if (!start.isValid()) {
        qWarning("Larder3: LARDER3_CLOCK is not a time; the system clock is used");
        return {};
    }
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    return [start, rate, since] { return start.addMSecs(qint64(double(since->elapsed()) * rate)); };
}

} // namespace

int main(int argc, char** argv)
{
    // A client that ends without asking (killed, crashed) takes its backup
    // program with it: the end of the parent is a SIGTERM here.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        return 5;
    QCoreApplication app(argc, argv);
    // No language file is loaded here and no operator reads its texts but
    // in its log: the texts the shared code words (a database that waits
    // for room, and why) come from the English built into the program, never
    // as a bare key.
    if (!UseBuiltInTexts(QStringLiteral(":/Larder3/English.ini")))
        qWarning("Larder3: its built-in English texts cannot be read; some lines of its log name language keys");
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[2] != QLatin1String("TimeRecord") && args[2] != QLatin1String("NoTimeRecord"))) {
        std::fprintf(stderr, "usage: Larder3 <user> TimeRecord|NoTimeRecord (the token on standard input)\n");
        return 2;
    }
    larder::CBackupService::Options options;
    options.programFolder = QCoreApplication::applicationDirPath();
    options.user = args[1];
    // The user whose plan it records: a name of letters and digits (never a
    // path) whose folder is there.
    if (!UserFolder::IsValidUserName(options.user)) {
        std::fprintf(stderr, "Larder3: \"%s\" is not a user name: a user name is letters and digits only, no \"/\", "
                             "\"\\\" or \"..\"\n",
                     qPrintable(options.user));
        return 2;
    }
    const QString userFolder = larder::UserFolderOf(options.programFolder, options.user);
    if (userFolder.isEmpty() || !QFileInfo(userFolder).isDir()) {
        std::fprintf(stderr, "Larder3: the user \"%s\" does not exist: %s is not a folder\n", qPrintable(options.user),
                     qPrintable(userFolder.isEmpty() ? options.programFolder + QStringLiteral("/../User") : userFolder));
        return 2;
    }
    options.timeRecord = args[2] == QLatin1String("TimeRecord");
    options.token = ReadToken(10000);
    if (options.token.isEmpty()) {
        std::fprintf(stderr, "Larder3: no session token on standard input\n");
        return 3;
    }
    options.port = BackupControl::ReadPort(BackupControl::GlobalConfigPath(options.programFolder));
    options.clock = ClockFromEnvironment();

    const QString folder = options.programFolder;
    CSdkManager sdk([folder] { return folder; });
    sdk.LoadAll();
    for (const QString& p : sdk.Problems())
        qWarning("Larder3: %s", qPrintable(p));

    auto service = std::make_unique<larder::CBackupService>(options, &sdk);
    if (!service->Listen()) {
        std::fprintf(stderr, "Larder3: 127.0.0.1:%d cannot be listened on\n", options.port);
        return 4;
    }
    if (CQuitSignals* quit = CQuitSignals::Install())
        QObject::connect(quit, &CQuitSignals::quitRequested, service.get(), [&service] { service->Quit(); });
    const int code = app.exec();
    service.reset();
    CQuitSignals::Uninstall();
    return code;
}
