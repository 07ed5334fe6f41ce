// A small program on CMyApplication for the single-instance test. It does
// what start-up does with the application object and tells on stdout:
//   "detected"   another copy runs and the first argument is not "-Auto": ends (0)
//   "primary"    it holds the instance key
//   "secondary"  another copy holds it; it runs all the same
//   "took over"  a secondary has taken the key after the holder ended
// It ends on "quit" or the end of its standard input, and after a minute in
// any case.

#include "app/MyApplication.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {
void Say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    CMyApplication app(argc, argv);
    if (EndsAsSecondInstance(app, app.arguments())) {
        Say("detected");
        return 0;
    }
    Say(app.isRunning() ? "secondary" : "primary");
    QObject::connect(&app, &CSingleInstanceApplication::becamePrimary, [] { Say("took over"); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app, &input] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (n <= 0 || QByteArray(buffer, int(n)).contains("quit")) {
            input.setEnabled(false);
            app.quit();
        }
    });
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}
