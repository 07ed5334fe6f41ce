#pragma once
// CUiMsgBridge: the UI side of the round trip between the UI and the logic
// layer, owned by the main window.
//   - SendMsgToLogic: the single path from the UI into the logic layer; a
//     request is numbered and kept in the state hub before it is posted;
//   - LogicMsgCallback: the callback registered with the router; it only queues
//     the record in the state hub's event queue;
//   - the UI message thread: takes the oldest queued record (idle sleep 10 ms)
//     and dispatches it; a response only together with its kept request.
// The handlers run on the UI message thread; they reach widgets only through
// queued signals.

#include <atomic>
#include <functional>

#include "core/LogicMsg.h"

class CAppContext;
class CMyThread;

class CUiMsgBridge
{
public:
    typedef std::function<void(const LogicMsg& keptRequest, const LogicMsg& response)> ResponseHandler;
    typedef std::function<void(const LogicMsg& notification)> NotifyHandler;

    // hub: the state hub to use (the process-wide one when null); the bridge
    // keeps a reference on it until it is destroyed.
    explicit CUiMsgBridge(CAppContext* hub = nullptr);
    // Stops the UI message thread and unregisters the callback; the logic layer
    // itself is left to CloseAllWork or the hub.
    ~CUiMsgBridge();
    CUiMsgBridge(const CUiMsgBridge&) = delete;
    CUiMsgBridge& operator=(const CUiMsgBridge&) = delete;

    // Set before StartWork; called on the UI message thread.
    void SetResponseHandler(ResponseHandler handler) { m_onResponse = std::move(handler); }
    void SetNotifyHandler(NotifyHandler handler) { m_onNotify = std::move(handler); }

    // Creates the logic layer (when it does not exist yet), registers the
    // callback and starts the UI message thread. Returns 0.
    int StartWork();
    // Stops and deletes the logic layer (every module thread joined), then stops
    // and joins the UI message thread. Records still queued are dropped.
    void CloseAllWork();
    // Stops and joins the UI message thread only.
    void StopMessageThread();

    // Words 0-142 of msg filled by the caller. A request (kind 0) first gets the
    // next sequence number in word 2 (readable after the call) and a kept copy.
    // Returns 0, or -1 without keeping anything when the logic layer does not exist.
    int SendMsgToLogic(LogicMsg& msg);

    // The router's UI callback; context is the bridge. Queues words 0-142.
    static int LogicMsgCallback(LogicMsg* msg, void* context);

    // Dispatches one record taken from the event queue: 0 when handled, -1 when
    // dropped (a response whose kept request is gone, an unknown kind).
    int DispatchMsg(const LogicMsg& msg);

    // Records dispatched and dropped so far (diagnostics and tests).
    int DispatchedCount() const { return m_dispatched; }
    int DroppedCount() const { return m_dropped; }

private:
    static CAppContext* AcquireHub(CAppContext* hub);
    static void MessageThread(void* user);

    CAppContext* const m_hub;
    CMyThread* m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_registered{false};
    ResponseHandler m_onResponse;
    NotifyHandler m_onNotify;
    std::atomic<int> m_dispatched{0};
    std::atomic<int> m_dropped{0};
};
