#include "platform/QuitSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int g_pipe[2] = {-1, -1};
CQuitSignals* g_instance = nullptr;

void OnQuitSignal(int sig)
{
    const int saved = errno;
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

CQuitSignals* CQuitSignals::Install()
{
    if (g_instance)
        return g_instance;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return nullptr;
    }
    g_instance = new CQuitSignals;
    SetHandler(SIGTERM, &OnQuitSignal);
    SetHandler(SIGINT, &OnQuitSignal);
    return g_instance;
}

void CQuitSignals::Uninstall()
{
    if (!g_instance)
        return;
    SetHandler(SIGTERM, SIG_DFL);
    SetHandler(SIGINT, SIG_DFL);
    delete g_instance;
    g_instance = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

CQuitSignals* CQuitSignals::Instance()
{
    return g_instance;
}

void CQuitSignals::onReadable()
{
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit quitRequested(byte);
}
