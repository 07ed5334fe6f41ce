#pragma once
// Debug output of the client: short diagnostic lines for the developer. Every
// diagnostic of the process reaches one sink: DebugPrint, OutputDebugText and,
// once RouteQtMessagesToSink has run, qDebug/qWarning/qCritical too. The sink
// writes to standard error by default; start-up may add the file logger, tests
// and tools may install their own. Never pass secrets here.

#include <functional>
#include <string>

// Formats into a zero-filled 256-byte buffer (at most 255 characters; longer
// output is cut) and hands the text to OutputDebugText. Returns 0.
int DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hands one text to the current sink.
void OutputDebugText(const char* text);

// The sink receives every text passed to OutputDebugText, on the caller's
// thread, one call at a time. An empty function restores the default sink.
// Returns the sink that was installed before.
using DebugSink = std::function<void(const std::string& text)>;
DebugSink SetDebugSink(DebugSink sink);

// The default sink: one write of the line (with its end of line) to standard
// error, so lines of several threads do not interleave.
void WriteDebugToConsole(const std::string& text);

// Installs a Qt message handler that hands every qDebug, qInfo, qWarning and
// qCritical text to OutputDebugText (a fatal message also ends the process,
// as Qt's own handler does). RestoreQtMessages puts Qt's previous handler back.
void RouteQtMessagesToSink();
void RestoreQtMessages();
