#include "MyThread.h"

CMyThread::CMyThread(QObject* parent)
    : QThread(parent)
{
}

CMyThread::~CMyThread()
{
    m_runsEnded.load(std::memory_order_acquire);
    m_func = nullptr;
    // The owner must have stopped and waited; a thread still running is only
    // asked to leave its event loop, never waited for here.
    if (isRunning())
        exit(0);
}

void CMyThread::SetThreadFunc(ThreadFunc func, void* user)
{
    m_user = user;
    m_func = func;
}

void CMyThread::msleep(unsigned long ms)
{
    QThread::msleep(ms);
}

bool CMyThread::wait(unsigned long time)
{
    const bool ended = QThread::wait(time);
    if (ended)
        m_runsEnded.load(std::memory_order_acquire);
    return ended;
}

void CMyThread::run()
{
    ThreadFunc func = m_func;
    if (func)
        func(m_user);
    m_runsEnded.fetch_add(1, std::memory_order_release);
}
