/*
 * Writes a text report as the process dies, from fixed global buffers, so that the path and note
 * need no heap. A fault goes straight to OnFatalSignal; an uncaught exception first passes through
 * OnTerminate, which fills g_note and aborts, so the resulting SIGABRT brings the note into the
 * same report. The handlers serve the whole process, but an alternate stack belongs to one thread,
 * which is why PrepareThread must run on the thread it is meant for.
 */
#include "platform/CrashDump.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace {

constexpr int kPathMax = 4096;
constexpr int kNoteMax = 768;
constexpr size_t kAltStackBytes = 64 * 1024;
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

char g_path[kPathMax];
char g_note[kNoteMax]; // the uncaught exception's type and text
std::atomic<bool> g_installed{false};
std::atomic<int> g_writing{0};
std::terminate_handler g_previousTerminate = nullptr;

// ---- async-signal-safe writing -------------------------------------------

void Put(int fd, const char* text, size_t n)
{
    // write may take fewer bytes than asked, so the remainder is sent again; an error drops what
    // is left of this piece.
    while (n > 0) {
        const ssize_t w = ::write(fd, text, n);
        if (w <= 0)
            return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

void PutText(int fd, const char* text)
{
    Put(fd, text, std::strlen(text));
}

// Fills the buffer from its end, lowest digit first: 11 in base 10 puts '1' at index 31, then '1'
// at 30, and two bytes are written. The test comes after the first digit, so 0 still prints as
// "0".
void PutNumber(int fd, unsigned long long v, int base)
{
    char buf[32];
    int i = sizeof(buf);
    do {
        const int digit = static_cast<int>(v % static_cast<unsigned>(base));
        buf[--i] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        v /= static_cast<unsigned>(base);
    } while (v != 0 && i > 0);
    Put(fd, buf + i, sizeof(buf) - i);
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void CopyMaps(int fd)
{
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(maps, buf, sizeof(buf));
        if (n <= 0)
            break;
        Put(fd, buf, static_cast<size_t>(n));
    }
    ::close(maps);
}

void WriteReport(int sig, const siginfo_t* info)
{
    // The mode given to open applies only to a file it creates; the fchmod below also sets it on
    // an older report being overwritten.
    const int fd = ::open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    PutText(fd, "Vantor3 crash report\n");
    PutText(fd, "signal: ");
    PutNumber(fd, static_cast<unsigned>(sig), 10);
    PutText(fd, " (");
    PutText(fd, SignalName(sig));
    PutText(fd, ")\n");
    PutText(fd, "thread: ");
    PutNumber(fd, static_cast<unsigned long long>(::syscall(SYS_gettid)), 10);
    PutText(fd, "\naddress: 0x");
    PutNumber(fd, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
    PutText(fd, "\n");
    // Empty unless OnTerminate ran, so a plain fault adds no line here.
    if (g_note[0]) {
        PutText(fd, g_note);
        PutText(fd, "\n");
    }
    PutText(fd, "backtrace:\n");
    void* frames[64];
    const int depth = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, depth, fd);
    PutText(fd, "maps:\n");
    CopyMaps(fd);
    ::fsync(fd);
    ::close(fd);
}

void OnFatalSignal(int sig, siginfo_t* info, void*)
{
    // One report per process: a second fault while writing goes straight to
    // the default action.
    if (g_writing.fetch_add(1) == 0)
        WriteReport(sig, info);
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof(dfl));
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // Raised again with the default action: it is delivered once this
    // handler returns (a fault also recurs at the faulting instruction).
    ::raise(sig);
}

void AppendNote(const char* text)
{
    const size_t used = std::strlen(g_note);
    if (used + 1 >= sizeof(g_note))
        return;
    // strncat writes its terminator beyond the count, hence the last - 1: after the 20 characters
    // of "uncaught exception: ", 747 more fit into the 768 bytes and longer text is cut.
    std::strncat(g_note, text, sizeof(g_note) - used - 1);
}

void OnTerminate()
{
    // Not in a signal handler: the exception may be asked for its text.
    g_note[0] = 0;
    AppendNote("uncaught exception: ");
    // Null when terminate was called with no exception being handled.
    if (std::type_info* type = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        AppendNote(status == 0 && name ? name : type->name());
        std::free(name);
        // Rethrowing gives access to the exception's text; one not derived from std::exception
        // leaves just its type name. A std::runtime_error("disk full") gives "uncaught exception:
        // std::runtime_error: disk full".
        try {
            throw;
        } catch (const std::exception& e) {
            AppendNote(": ");
            AppendNote(e.what());
        } catch (...) {
        }
    } else {
        AppendNote("(none)");
    }
    std::abort();
}

void SetAlternateStack()
{
    // A stack the thread already has is kept, so repeated calls allocate nothing more.
    stack_t current;
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_sp)
        return;
    // Lives as long as the thread may fault; never freed.
    stack_t st;
    st.ss_sp = std::malloc(kAltStackBytes);
    if (!st.ss_sp)
        return;
    st.ss_size = kAltStackBytes;
    st.ss_flags = 0;
    ::sigaltstack(&st, nullptr);
}

} // namespace

namespace CrashDump {

bool Install(const char* path)
{
    if (!path || !*path)
        return false;
    // Built in a local buffer first, so a refused path leaves the one in g_path as it was.
    char absolute[kPathMax];
    if (path[0] == '/') {
        if (std::strlen(path) >= sizeof(absolute))
            return false;
        std::strcpy(absolute, path);
    } else {
        if (!::getcwd(absolute, sizeof(absolute)))
            return false;
        const size_t used = std::strlen(absolute);
        if (used + 1 + std::strlen(path) >= sizeof(absolute))
            return false;
        absolute[used] = '/';
        std::strcpy(absolute + used + 1, path);
    }
    // Copied before the handlers go in, so they do not run without a path. A later Install returns
    // just below, having changed only this.
    std::strcpy(g_path, absolute);
    if (g_installed.exchange(true))
        return true;

    // The first backtrace loads the unwinder: done now, not in the handler.
    void* warm[2];
    ::backtrace(warm, 2);
    SetAlternateStack();
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = &OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
    g_previousTerminate = std::set_terminate(&OnTerminate);
    return true;
}

const char* ReportPath()
{
    return g_path;
}

void PrepareThread()
{
    SetAlternateStack();
}

} // namespace CrashDump
