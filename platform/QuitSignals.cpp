#include "platform/QuitSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

int g_pipe[2] = {-1, -1};
CQuitSignals* g_instance = nullptr;
// The first signal caught; written by the handler, so lock-free.
std::atomic<int> g_asked{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler writes it");

void OnQuitSignal(int sig)
{
    const int saved = errno;
    int none = 0;
    g_asked.compare_exchange_strong(none, sig);
    const unsigned char byte = static_cast<unsigned char>(sig);
    if (g_pipe[1] >= 0) {
        const ssize_t r = ::write(g_pipe[1], &byte, 1);
        (void)r;
    }
    errno = saved;
}

void SetHandler(int sig, void (*handler)(int))
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = handler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
}

} // namespace

CQuitSignals::CQuitSignals()
{
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CQuitSignals::onReadable);
}

CQuitSignals::~CQuitSignals() = default;

bool CQuitSignals::Catch()
{
    if (g_pipe[0] >= 0)
        return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    SetHandler(SIGTERM, &OnQuitSignal);
    SetHandler(SIGINT, &OnQuitSignal);
    // A copy started by another (a restart's fresh copy) comes with both held
    // until now: one that came meanwhile reaches the handler here.
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGTERM);
    sigaddset(&both, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &both, nullptr);
    return true;
}

CQuitSignals* CQuitSignals::Install()
{
    if (g_instance)
        return g_instance;
    if (!Catch())
        return nullptr;
    // A signal caught before is still in the pipe: the notifier reads it
    // once the first event loop runs.
    g_instance = new CQuitSignals;
    return g_instance;
}

void CQuitSignals::Uninstall()
{
    // The handlers and their pipe stay to the process's end (a handler may
    // be writing into it on another thread right now); the pipe only fills.
    delete g_instance;
    g_instance = nullptr;
}

CQuitSignals* CQuitSignals::Instance()
{
    return g_instance;
}

int CQuitSignals::Asked()
{
    return g_asked.load();
}

void CQuitSignals::onReadable()
{
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit quitRequested(byte);
}
