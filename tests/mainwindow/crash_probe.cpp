// A small program that installs the crash report and then fails in the way
// its argument names: "segv-worker", "segv-main", "abort", "exception",
// "fpe". It changes its working folder after installing, so the report must
// stay where it was put.

#include <cstdint>
#include "platform/CrashDump.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <unistd.h>

extern "C" {

__attribute__((noinline)) void ProbeFaultInWorker()
{
    // A low address rather than null: the undefined-behaviour checks would
    // report a null store and go on instead of letting it fault.
    volatile uintptr_t address = 8; // unknown to the compiler, so no warning
    volatile int* p = reinterpret_cast<int*>(address);
    *p = 42;
}

__attribute__((noinline)) void ProbeFaultInMain()
{
    volatile uintptr_t address = 16;
    volatile int* p = reinterpret_cast<int*>(address);
    *p = 7;
}

volatile int g_after = 0;

// Called through a pointer the compiler cannot see through, and followed by
// a store, so the probe's own frame stays on the stack (no tail call).
__attribute__((noinline)) void ProbeAbort()
{
    void (*volatile fail)() = &std::abort;
    fail();
    g_after = 1;
}

__attribute__((noinline)) void ProbeThrow()
{
    throw std::runtime_error("probe failure text");
}

__attribute__((noinline)) void ProbeDivide()
{
    std::raise(SIGFPE);
    g_after = 2;
}

} // extern "C"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    if (!CrashDump::Install("Test.dmp"))
        return 3;
    if (::chdir("/") != 0)
        return 4;
    const char* mode = argv[1];
    if (std::strcmp(mode, "segv-worker") == 0) {
        std::thread t([] {
            CrashDump::PrepareThread();
            ProbeFaultInWorker();
        });
        t.join();
    } else if (std::strcmp(mode, "segv-main") == 0) {
        ProbeFaultInMain();
    } else if (std::strcmp(mode, "abort") == 0) {
        ProbeAbort();
    } else if (std::strcmp(mode, "exception") == 0) {
        ProbeThrow();
    } else if (std::strcmp(mode, "fpe") == 0) {
        ProbeDivide();
    }
    return 0;
}
