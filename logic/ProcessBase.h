#pragma once
// CProcessBase: one logic module on a thread of its own. It owns an input queue
// of LogicMsg copies, takes one record per pass of its loop, dispatches it by
// kind, answers requests its handler refuses and matches answers to the
// requests it sent. The router (CLogicMdl) and the five worker modules derive
// from it.
//
// Idle passes sleep 10 ms. The sleep is a bounded wait on the input queue that
// a post ends early (see SetWakeOnPost), so a record reaching an idle module
// waits at most 10 ms and normally much less.

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "core/IdCounter.h"
#include "core/LogicMsg.h"

class CProcessBase : public QThread
{
    Q_OBJECT
public:
    enum { IDLE_SLEEP_MS = 10 };

    // parent: the module that receives automatic answers and records sent without
    // a target; a router built without parent is its own parent.
    CProcessBase(CProcessBase* parent, bool isRouter);
    ~CProcessBase() override;

    // Starts the thread with a QThread priority (modules use 7, inherit).
    virtual void Start(int priority);
    // Sets the stop flag and waits for the thread to end for at most timeoutMs
    // (-1 waits without limit). Returns whether the thread ended.
    virtual bool Stop(int timeoutMs);

    // Takes and dispatches the oldest record; 1 when the queue was empty, else 0.
    int ProcessOneMessage();

    // Appends a copy of the record to this module's queue; any thread. Returns 0.
    int PostMsg(const LogicMsg& msg);

    // Sends to target, or to the parent when target is null; -1 when there is
    // neither. A request first gets a new sequence number in word 2 and is kept.
    int SendMsg(LogicMsg& msg, CProcessBase* target = nullptr);

    // Builds the response to a request: words 0-142 of the request, kind 1, the
    // result in word 3, source and destination swapped.
    static void MakeResponse(const LogicMsg& request, LogicMsg& response, int result);

    int KeepRequest(const LogicMsg& msg);
    int TakeRequest(int seq, LogicMsg& out);
    int SaveContext(const LogicMsg& msg);
    int TakeContext(int key, LogicMsg& out);
    int NextSeq() { return m_seq.Next(); }

    CProcessBase* ParentModule() const { return m_parent; }
    bool IsRouter() const { return m_isRouter; }
    // The module id of this module (LMOD_*), -1 for a module without one.
    virtual int ModuleId() const { return -1; }

    // Records waiting in the queue, kept requests and parked contexts (for
    // diagnostics and tests).
    int QueuedCount() const;
    // Takes the oldest queued record without dispatching it; 0, or -1 when the
    // queue is empty (diagnostics and tests of stopped modules).
    int TakeQueued(LogicMsg& out);
    int KeptCount() const;
    int ContextCount() const;

    // Process-wide: whether a post ends a module's idle sleep early (default
    // true). With false every idle pass sleeps the full 10 ms.
    static void SetWakeOnPost(bool wake);
    static bool WakeOnPost();

protected:
    void run() override;

    // Used instead of the kind dispatch when the router flag is set.
    virtual void Route(LogicMsg& msg);
    // 0: the handler answers itself (now or later); any other value is answered
    // at once by the base with that value in word 3.
    virtual int OnRequest(LogicMsg& msg);
    virtual int OnNotify(LogicMsg& msg);
    virtual int OnResponse(LogicMsg& response, LogicMsg& keptRequest);

    // The kind dispatch of a record addressed to this module.
    void DispatchByKind(LogicMsg& msg);

    // Sleeps at most ms milliseconds, less when a record is posted meanwhile.
    void IdleWait(int ms);

    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_runsEnded{0};   // released when run returns
    CProcessBase* m_parent;
    const bool m_isRouter;

private:
    mutable std::mutex m_queueMutex;
    std::condition_variable m_queueCond;
    std::deque<LogicMsg> m_queue;
    bool m_sleeping = false;   // guarded by m_queueMutex

    mutable std::mutex m_keptMutex;
    std::map<int, LogicMsg> m_kept;
    CIdCounter m_seq;

    mutable std::mutex m_contextMutex;
    std::map<int, LogicMsg> m_contexts;
    CIdCounter m_contextSeq;
};

// A module class that no part of the client creates: no parent, no router
// flag, no handlers of its own.
class CAlarmMdl : public CProcessBase
{
    Q_OBJECT
public:
    CAlarmMdl() : CProcessBase(nullptr, false) {}
    ~CAlarmMdl() override { Stop(-1); }
};
