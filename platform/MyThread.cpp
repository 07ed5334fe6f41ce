#include "platform/MyThread.h"

#include <QDebug>

CMyThread::CMyThread(QObject* parent)
    : QThread(parent)
{
}

CMyThread::~CMyThread()
{
    m_runsEnded.load(std::memory_order_acquire);
    m_func = nullptr;
    // The owner must have stopped and waited (DeleteWhenEnded does both with
    // a bound); a thread still running is only asked to leave its event loop,
    // never waited for here.
    if (isRunning())
        exit(0);
}

bool CMyThread::DeleteWhenEnded(CMyThread* thread, unsigned long waitMs)
{
    if (!thread)
        return true;
    if (!thread->wait(waitMs)) {
        qDebug() << "thread" << static_cast<void*>(thread) << "still runs after" << waitMs
                 << "ms; it is left running and its object is not destroyed";
        return false;
    }
    delete thread;
    return true;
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
