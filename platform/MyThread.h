#pragma once
// CMyThread: the one worker-thread class of the client. It runs a stored plain
// function with one user pointer on a thread of its own; the loop, its stop
// flag and its sleeping belong to the owner.
//
// The pattern every owner follows:
//   m_stop = false;                       // std::atomic<bool> in the owner
//   m_thread->SetThreadFunc(&Owner::Loop, this);
//   m_thread->start(QThread::InheritPriority);
//   ...
//   m_stop = true; m_thread->wait();       // then destroy the thread object
//   (or CMyThread::DeleteWhenEnded(m_thread, bound) when the wait is bounded)

#include <QThread>
#include <atomic>
#include <climits>

class CMyThread : public QThread
{
    Q_OBJECT
public:
    typedef void (*ThreadFunc)(void* user);

    explicit CMyThread(QObject* parent = nullptr);
    ~CMyThread() override;

    // Stores the function and its argument; used by the next start().
    void SetThreadFunc(ThreadFunc func, void* user);

    static void msleep(unsigned long ms);

    // Deletes the thread object once its run has ended, waiting at most
    // waitMs for that. A thread still running then is left alive and its
    // object is not destroyed (destroying the object of a running thread
    // ends the process): it is leaked on purpose, with a debug line. The
    // owner must have asked the thread function to stop. True when deleted.
    static bool DeleteWhenEnded(CMyThread* thread, unsigned long waitMs);

    // QThread::wait, and when the thread has ended, an acquire of the run's end
    // so that everything the thread function wrote is ordered before the
    // caller's next step for the thread sanitizer too (QThread's own join is
    // invisible to it). Owners call wait through a CMyThread pointer.
    bool wait(unsigned long time = ULONG_MAX);

protected:
    void run() override;

private:
    std::atomic<ThreadFunc> m_func{nullptr};
    std::atomic<void*> m_user{nullptr};
    std::atomic<unsigned> m_runsEnded{0};   // released at the end of every run
};
