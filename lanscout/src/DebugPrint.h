#pragma once
// Diagnostics of the search library.
//  DebugPrint: one formatted line (at most 255 characters) to the debug output.
//  ConsolePrint: a text to the process's standard output (the converter's
//  reports).
// Both outputs can be redirected, which the tests use to read them.

typedef void (*LanScoutTextSink)(const char* text);

void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsolePrint(const char* text);

// Null restores the default (standard error / standard output).
void SetDebugSink(LanScoutTextSink sink);
void SetConsoleSink(LanScoutTextSink sink);
