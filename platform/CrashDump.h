#pragma once
// The crash report of the client: when the process dies of a fault (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL) or an abort (SIGABRT, an uncaught exception
// included), a short text file of ours is written and the signal is raised
// again with its default action, so the process still ends by that signal.
//
// The report holds no memory of the process, so no secret: the heading
// "Vantor3 crash report", "signal: <n> (<name>)", "thread: <id>",
// "address: 0x...", for an uncaught exception its type and text, the
// backtrace (function names of exported symbols, else addresses) and the
// process's memory map (/proc/self/maps) to place the addresses.
//
// The file's path is fixed when the handlers are installed (relative paths
// against the working folder of that moment), so later changes of the
// working folder cannot move it. It is written with mode 0600, replacing an
// older report. The handler runs on an alternate signal stack (also after a
// stack overflow of the thread that installed it) and calls only
// async-signal-safe functions.

namespace CrashDump {

// Installs the handlers, once per process; a later call only changes the
// path. False when the path is empty or too long.
bool Install(const char* path);
// The report's absolute path as installed (empty before Install).
const char* ReportPath();
// Gives the calling thread an alternate signal stack of its own, so that a
// stack overflow of that thread is reported too. Optional.
void PrepareThread();

} // namespace CrashDump
