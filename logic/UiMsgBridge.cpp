#include "logic/UiMsgBridge.h"

#include "core/AppContext.h"
#include "logic/LogicMdl.h"
#include "platform/DebugOutput.h"
#include "platform/MyThread.h"

// The bridge holds a reference on its hub, so the hub outlives it even when
// CAppContext::Release runs first.
CUiMsgBridge::CUiMsgBridge(CAppContext* hub)
    : m_hub(AcquireHub(hub))
{
}

CAppContext* CUiMsgBridge::AcquireHub(CAppContext* hub)
{
    if (!hub)
        return CAppContext::Acquire();
    hub->Ref();
    return hub;
}

CUiMsgBridge::~CUiMsgBridge()
{
    StopMessageThread();
    // Under the hub's router lock: the router cannot be deleted under the
    // call, and a deletion in progress is waited for, so no module thread
    // calls back into this bridge afterwards.
    if (m_registered.exchange(false))
        m_hub->ClearUICallback();
    m_hub->Unref();
}

int CUiMsgBridge::StartWork()
{
    CLogicMdl::InstallRouterFactory();
    m_hub->SetUICallback(&CUiMsgBridge::LogicMsgCallback, this);
    m_registered = true;
    if (!m_thread) {
        m_stop = false;
        m_thread = new CMyThread;
        m_thread->SetThreadFunc(&CUiMsgBridge::MessageThread, this);
        m_thread->start(QThread::InheritPriority);
    }
    return 0;
}

void CUiMsgBridge::CloseAllWork()
{
    // The router's destructor joins every module thread; after it no callback
    // can arrive any more.
    m_hub->DeleteLogicModule();
    m_registered = false;
    StopMessageThread();
}

void CUiMsgBridge::StopMessageThread()
{
    if (!m_thread)
        return;
    m_stop = true;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

int CUiMsgBridge::SendMsgToLogic(LogicMsg& msg)
{
    return m_hub->KeepAndPost(msg);
}

int CUiMsgBridge::LogicMsgCallback(LogicMsg* msg, void* context)
{
    CUiMsgBridge* self = static_cast<CUiMsgBridge*>(context);
    if (self && msg)
        self->m_hub->PostEvent(*msg);
    return 0;
}

int CUiMsgBridge::DispatchMsg(const LogicMsg& msg)
{
    switch (msg.kind) {
    case LMSG_KIND_RESPONSE: {
        LogicMsg kept;
        kept.Clear();
        if (m_hub->TakeRequest(msg.seq, kept) != 0) {
            DebugPrint("ui: response %d with sequence %d has no kept request, dropped",
                       msg.command, msg.seq);
            ++m_dropped;
            return -1;
        }
        if (m_onResponse)
            m_onResponse(kept, msg);
        ++m_dispatched;
        return 0;
    }
    case LMSG_KIND_NOTIFY:
        if (m_onNotify)
            m_onNotify(msg);
        ++m_dispatched;
        return 0;
    default:
        DebugPrint("ui: record %d of kind %d dropped", msg.command, msg.kind);
        ++m_dropped;
        return -1;
    }
}

void CUiMsgBridge::MessageThread(void* user)
{
    CUiMsgBridge* self = static_cast<CUiMsgBridge*>(user);
    LogicMsg msg;
    while (!self->m_stop.load()) {
        msg.Clear();
        if (self->m_hub->TakeFirstEvent(msg) != 0) {
            if (CProcessBase::WakeOnPost())
                self->m_hub->WaitForEvent(CProcessBase::IDLE_SLEEP_MS);
            else
                CMyThread::msleep(CProcessBase::IDLE_SLEEP_MS);
            continue;
        }
        if (self->DispatchMsg(msg) != 0)
            CMyThread::msleep(CProcessBase::IDLE_SLEEP_MS);
    }
}
