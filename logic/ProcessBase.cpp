/*
 * Runs a module's message loop on its own thread and does the bookkeeping that ties answers to
 * requests. PostMsg appends a copy to the queue, run takes it out through ProcessOneMessage, and
 * DispatchByKind passes it to the handler of its kind. SendMsg numbers an outgoing request and
 * keeps a copy, which the response with the same number later takes out again. Queue, kept
 * requests and parked contexts have a mutex apiece; no two are held together, and none is held
 * while a handler runs.
 */
#include "logic/ProcessBase.h"

#include "platform/DebugOutput.h"

#include <chrono>
#include <climits>
#include <cstring>

namespace {
std::atomic<bool> g_wakeOnPost{true};
}

void CProcessBase::SetWakeOnPost(bool wake) { g_wakeOnPost = wake; }
bool CProcessBase::WakeOnPost() { return g_wakeOnPost; }

CProcessBase::CProcessBase(CProcessBase* parent, bool isRouter)
    : m_parent(parent)
    , m_isRouter(isRouter)
{
    if (!m_parent && m_isRouter)
        m_parent = this;
    RegisterLogicMsgMetaType();
}

CProcessBase::~CProcessBase()
{
    // The owner stops a module before destroying it; a thread still running here
    // would otherwise outlive its object.
    if (isRunning()) {
        DebugPrint("CProcessBase: module %d destroyed while running, stopping it", ModuleId());
        Stop(-1);
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_keptMutex);
        m_kept.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_contextMutex);
        m_contexts.clear();
    }
}

void CProcessBase::Start(int priority)
{
    // Cleared before the thread starts; a flag left over from an earlier Stop would make run
    // return at once.
    m_stop = false;
    start(static_cast<QThread::Priority>(priority));
}

bool CProcessBase::Stop(int timeoutMs)
{
    m_stop = true;
    {
        // IdleWait tests the flag under this mutex, so the wake-up cannot fall between its test
        // and its sleep and get lost.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queueCond.notify_all();
    }
    if (QThread::currentThread() == this)
        return false;   // a module cannot wait for itself
    // ULONG_MAX is QThread's value for waiting without limit.
    const bool ended = wait(timeoutMs < 0 ? ULONG_MAX : static_cast<unsigned long>(timeoutMs));
    if (ended)
        m_runsEnded.load(std::memory_order_acquire);   // the loop's writes come before ours
    return ended;
}

void CProcessBase::run()
{
    // The flag is read between records, so a handler that has begun runs to its end, while records
    // still queued at a stop stay in the queue.
    while (!m_stop.load()) {
        if (ProcessOneMessage() == 1)
            IdleWait(IDLE_SLEEP_MS);
    }
    m_runsEnded.fetch_add(1, std::memory_order_release);
}

void CProcessBase::IdleWait(int ms)
{
    // With waking off the sleep cannot be cut short, so Stop too may wait the whole interval for
    // the thread.
    if (!g_wakeOnPost.load(std::memory_order_relaxed)) {
        QThread::msleep(static_cast<unsigned long>(ms));
        return;
    }
    std::unique_lock<std::mutex> lock(m_queueMutex);
    // Catches a record posted after ProcessOneMessage found the queue empty.
    if (!m_queue.empty() || m_stop.load())
        return;
    // Lets PostMsg skip the notify while the thread is busy; both sides touch the flag under the
    // queue mutex.
    m_sleeping = true;
    m_queueCond.wait_for(lock, std::chrono::milliseconds(ms),
                         [this] { return !m_queue.empty() || m_stop.load(); });
    m_sleeping = false;
}

int CProcessBase::ProcessOneMessage()
{
    LogicMsg msg;
    {
        // The lock ends with the copy, before the dispatch, so a handler can post to its own
        // module without deadlock.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_queue.empty())
            return 1;
        std::memcpy(&msg, &m_queue.front(), sizeof(msg));
        m_queue.pop_front();
    }
    if (m_isRouter)
        Route(msg);
    else
        DispatchByKind(msg);
    return 0;
}

void CProcessBase::DispatchByKind(LogicMsg& msg)
{
    switch (msg.kind) {
    case LMSG_KIND_REQUEST: {
        // The handler gets the record itself, so words it changes also appear in the automatic
        // answer built from it below.
        const int r = OnRequest(msg);
        if (r != 0 && m_parent) {
            LogicMsg response;
            response.Clear();
            MakeResponse(msg, response, r);
            m_parent->PostMsg(response);
        }
        break;
    }
    case LMSG_KIND_RESPONSE: {
        LogicMsg kept;
        // Taking the request removes it, so a second response with the same number ends in the
        // drop below.
        if (TakeRequest(msg.seq, kept) == 0)
            OnResponse(msg, kept);
        else
            DebugPrint("logic %s: response %d with sequence %d has no kept request, dropped",
                       LogicModuleName(ModuleId()), msg.command, msg.seq);
        break;
    }
    case LMSG_KIND_NOTIFY:
        OnNotify(msg);
        break;
    default:
        DebugPrint("logic %s: record %d of unknown kind %d dropped",
                   LogicModuleName(ModuleId()), msg.command, msg.kind);
        break;
    }
}

void CProcessBase::Route(LogicMsg& msg)
{
    DispatchByKind(msg);
}

int CProcessBase::OnRequest(LogicMsg&) { return 0; }
int CProcessBase::OnNotify(LogicMsg&) { return 0; }
int CProcessBase::OnResponse(LogicMsg&, LogicMsg&) { return 0; }

void CProcessBase::MakeResponse(const LogicMsg& request, LogicMsg& response, int result)
{
    // The full copy carries the sequence number and context key over, which is what lets the
    // requester match the answer.
    std::memcpy(&response, &request, sizeof(LogicMsg));
    response.kind = LMSG_KIND_RESPONSE;
    response.result = result;
    response.source = request.dest;
    response.dest = request.source;
}

int CProcessBase::PostMsg(const LogicMsg& msg)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_back(msg);
    if (m_sleeping)
        m_queueCond.notify_one();
    return 0;
}

int CProcessBase::SendMsg(LogicMsg& msg, CProcessBase* target)
{
    CProcessBase* to = target ? target : m_parent;
    if (!to)
        return -1;
    // Kept before it is posted, because the receiving thread may answer before PostMsg returns.
    // The number is written into the caller's record as well.
    if (msg.kind == LMSG_KIND_REQUEST) {
        msg.seq = NextSeq();
        KeepRequest(msg);
    }
    return to->PostMsg(msg);
}

int CProcessBase::KeepRequest(const LogicMsg& msg)
{
    std::lock_guard<std::mutex> lock(m_keptMutex);
    m_kept[msg.seq] = msg;
    return 0;
}

int CProcessBase::TakeRequest(int seq, LogicMsg& out)
{
    std::lock_guard<std::mutex> lock(m_keptMutex);
    auto it = m_kept.find(seq);
    if (it == m_kept.end())
        return -1;
    out = it->second;
    m_kept.erase(it);
    return 0;
}

int CProcessBase::SaveContext(const LogicMsg& msg)
{
    // Parks a record under a fresh key that a later answer can bring back; TakeContext then hands
    // it out once.
    const int key = m_contextSeq.Next();
    std::lock_guard<std::mutex> lock(m_contextMutex);
    m_contexts[key] = msg;
    return key;
}

int CProcessBase::TakeContext(int key, LogicMsg& out)
{
    std::lock_guard<std::mutex> lock(m_contextMutex);
    auto it = m_contexts.find(key);
    if (it == m_contexts.end())
        return -1;
    out = it->second;
    m_contexts.erase(it);
    return 0;
}

int CProcessBase::QueuedCount() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return static_cast<int>(m_queue.size());
}

int CProcessBase::TakeQueued(LogicMsg& out)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queue.empty())
        return -1;
    out = m_queue.front();
    m_queue.pop_front();
    return 0;
}

int CProcessBase::KeptCount() const
{
    std::lock_guard<std::mutex> lock(m_keptMutex);
    return static_cast<int>(m_kept.size());
}

int CProcessBase::ContextCount() const
{
    std::lock_guard<std::mutex> lock(m_contextMutex);
    return static_cast<int>(m_contexts.size());
}
