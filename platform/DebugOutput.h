#pragma once
// Debug output of the client: short diagnostic lines for the developer. Lines go
// to one process-wide sink (standard error by default); tests and tools may
// install their own. Never pass secrets here.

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
