// A scripted stand-in of the backup program for the control tests. Started
// by the client like the real one (user, mode; the token on standard input),
// it listens on 127.0.0.1:$BACKUP_FAKE_PORT and behaves as $BACKUP_FAKE_MODE says:
//   normal      answers each command with its own line; quits on "quite"
//   split       the same, each answer in two parts 100 ms apart
//   garbage     answers "hello there\n" to everything; quits on "quite"
//   silent      never answers; quits on "quite"
//   ignorequit  answers, but never ends on "quite"
//   nolisten    does not listen at all
//   nolistennoterm  does not listen and ignores SIGTERM
//   crash       ends with a crash on its first command
//   answerdie   ends at once on its first command; its answer comes 300 ms
//               later (from a child left behind on the same connection)
// Every line it gets is appended to $BACKUP_FAKE_LOG ("args ...", "token ok",
// "token bad", "cmd qprocess::pause").
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

void Log(const QByteArray& line)
{
    QFile f(qEnvironmentVariable("BACKUP_FAKE_LOG"));
    if (f.open(QIODevice::Append))
        f.write(line + '\n');
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Log("args " + app.arguments().mid(1).join(' ').toUtf8());
    std::string token;
    std::getline(std::cin, token);
    const QByteArray mode = qgetenv("BACKUP_FAKE_MODE");
    if (mode == "nolistennoterm")
        ::signal(SIGTERM, SIG_IGN);
    if (mode.startsWith("nolisten"))
        return app.exec();
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, quint16(qEnvironmentVariableIntValue("BACKUP_FAKE_PORT"))))
        return 4;
    Log("listening");
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        auto authed = std::make_shared<bool>(false);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::readyRead, [s, authed, buffer, &token, mode] {
            *buffer += s->readAll();
            int nl;
            while ((nl = buffer->indexOf('\n')) >= 0) {
                const QByteArray line = buffer->left(nl + 1);
                buffer->remove(0, nl + 1);
                if (!*authed) {
                    *authed = line.trimmed() == QByteArray::fromStdString(token);
                    Log(*authed ? "token ok" : "token bad");
                    if (!*authed)
                        s->abort();
                    continue;
                }
                Log("cmd " + line.trimmed());
                const bool quit = line == "qprocess::quite\n";
                if (mode == "crash")
                    std::abort();
                if (mode == "silent") {
                    if (quit)
                        QCoreApplication::exit(0);
                    continue;
                }
                const QByteArray answer = mode == "garbage" ? QByteArray("hello there\n") : line;
                if (mode == "answerdie") {
                    if (::fork() == 0) {
                        ::usleep(300000);
                        const ssize_t n = ::write(int(s->socketDescriptor()), answer.constData(), size_t(answer.size()));
                        std::_Exit(n == answer.size() ? 0 : 1);
                    }
                    std::_Exit(1);
                }
                if (mode == "split") {
                    s->write(answer.left(5));
                    s->flush();
                    QTimer::singleShot(100, s, [s, answer] {
                        s->write(answer.mid(5));
                        s->flush();
                    });
                } else {
                    s->write(answer);
                    s->flush();
                }
                if (quit && mode != "ignorequit") {
                    s->waitForBytesWritten(1000);
                    QTimer::singleShot(mode == "split" ? 300 : 0, [] { QCoreApplication::exit(0); });
                }
            }
        });
    });
    return app.exec();
}
