#pragma once
// CAlarmHandle: the UI side's alarm worker. The UI message dispatcher hands it
// every alarm notification (command 2) of the login module; its own thread
// looks each alarm up in the user's alarm-link configuration and posts up to
// two events into the state hub's event queue:
//   4 (linkage): word 4 the pending-linkage id, word 6 on (1) or off (0),
//     when the alarm's source has linked actions for its type (also for ends);
//   5 (pop-up): word 10 device, 4 channel, 5 type, 11 time, 12 = 1, for an
//     alarm start that is shown ("Alarm/AcceptAll" or linked actions), and for
//     every disk-full and disk-error notification.

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/LogicMsg.h"

class CAlarmHandle : public QThread
{
    Q_OBJECT
public:
    enum { IDLE_SLEEP_MS = 10 };

    // The process-wide handle, created (and its thread started at priority 7,
    // inherit) on the first call.
    static CAlarmHandle* Instance();
    // Deletes the handle (its destructor stops the thread); the next Instance
    // creates a new one.
    static void Destroy();

    CAlarmHandle();
    ~CAlarmHandle() override;

    // Queues a copy of words 0-142 of an alarm notification. Any thread.
    void PushAlarm(const LogicMsg& msg);
    virtual void Start(int priority);
    // Empties the queue, sets the stop flag and waits for the thread (-1:
    // without limit). Returns whether the thread ended.
    virtual bool Stop(int timeoutMs);

    // Applies the rules to one alarm notification (the thread's work for each
    // record; tests call it directly). Records of another kind are dropped.
    void HandleAlarm(const LogicMsg& msg);

    int QueuedCount() const;

protected:
    void run() override;

private:
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_queueMutex;
    std::condition_variable m_queueCond;
    std::deque<LogicMsg> m_queue;
    std::atomic<unsigned> m_runsEnded{0};
};
