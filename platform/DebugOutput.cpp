/*
 * Funnels diagnostics into OutputDebugText, which passes each text to the installed sink or, with
 * none set, to the console. One mutex guards both the replacing of the sink and its calls.
 */
#include "platform/DebugOutput.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The mutex and the sink are function-local statics, built on first use, so output from another
// file's static initialisers finds them ready.
std::mutex& SinkMutex()
{
    static std::mutex m;
    return m;
}

DebugSink& CurrentSink()
{
    static DebugSink sink;
    return sink;
}

std::atomic<bool> g_qtRouted{false};
QtMessageHandler g_previousQtHandler = nullptr;

void QtMessageToSink(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    OutputDebugText(message.toUtf8().constData());
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void WriteDebugToConsole(const std::string& text)
{
    std::string line = text;
    if (line.empty() || line.back() != '\n')
        line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void RouteQtMessagesToSink()
{
    // Without the flag a second call would save QtMessageToSink as its own predecessor, and
    // RestoreQtMessages would put that back.
    if (!g_qtRouted.exchange(true))
        g_previousQtHandler = qInstallMessageHandler(&QtMessageToSink);
}

void RestoreQtMessages()
{
    if (g_qtRouted.exchange(false))
        qInstallMessageHandler(g_previousQtHandler);
}

int DebugPrint(const char* format, ...)
{
    char buffer[256];
    std::memset(buffer, 0, sizeof(buffer));
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);  // cuts at 255 characters
    va_end(args);
    OutputDebugText(buffer);
    return 0;
}

void OutputDebugText(const char* text)
{
    // Held while the sink runs, and not recursive: a sink must not call DebugPrint,
    // OutputDebugText or SetDebugSink, nor qDebug while Qt messages are routed here.
    std::lock_guard<std::mutex> lock(SinkMutex());
    const std::string s = text ? text : "";
    if (CurrentSink())
        CurrentSink()(s);
    else
        WriteDebugToConsole(s);
}

DebugSink SetDebugSink(DebugSink sink)
{
    std::lock_guard<std::mutex> lock(SinkMutex());
    DebugSink previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
}
