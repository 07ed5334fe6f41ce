/*
 * Formats diagnostics and sends them, like plain console text, to a replaceable callback or else
 * to the standard stream.
 */
#include "DebugPrint.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<LanScoutTextSink> g_debugSink{nullptr};
std::atomic<LanScoutTextSink> g_consoleSink{nullptr};
}

void DebugPrint(const char* format, ...)
{
    char text[256] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Loaded once, so a concurrent SetDebugSink cannot turn the pointer null between the test and
    // the call.
    if (LanScoutTextSink sink = g_debugSink.load())
        sink(text);
    else
        std::fputs(text, stderr);
}

void ConsolePrint(const char* text)
{
    if (LanScoutTextSink sink = g_consoleSink.load())
        sink(text);
    else
        std::fputs(text, stdout);
}

void SetDebugSink(LanScoutTextSink sink)
{
    g_debugSink.store(sink);
}

void SetConsoleSink(LanScoutTextSink sink)
{
    g_consoleSink.store(sink);
}
