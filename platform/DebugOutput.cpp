#include "DebugOutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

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

void DefaultSink(const std::string& text)
{
    // One write per line so that lines of several threads do not interleave.
    std::string line = text;
    if (line.empty() || line.back() != '\n')
        line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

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
    std::lock_guard<std::mutex> lock(SinkMutex());
    const std::string s = text ? text : "";
    if (CurrentSink())
        CurrentSink()(s);
    else
        DefaultSink(s);
}

DebugSink SetDebugSink(DebugSink sink)
{
    std::lock_guard<std::mutex> lock(SinkMutex());
    DebugSink previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
}
