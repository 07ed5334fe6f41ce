/*
 * Carries alarm notifications from the caller's thread to a worker thread that decides what the
 * user gets to see. PushAlarm copies a record into a queue, run takes the records out in order,
 * and HandleAlarm turns each into events on the application context. The queue and its condition
 * variable are guarded by m_queueMutex, and the stop flag ends the loop. Instance starts the
 * thread, and Destroy stops it through the destructor, so a pointer from Instance must not be used
 * after Destroy.
 */
#include "device/AlarmHandle.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <memory>

#include "core/AlarmLinkConfig.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "platform/DebugOutput.h"

namespace {

std::mutex g_instanceMutex;
CAlarmHandle* g_instance = nullptr;

void PostPopup(int device, int channel, int type, int32_t time)
{
    LogicMsg ev;
    ev.Clear();
    ev.command = LMSG_ALARM_POPUP;
    ev.kind = LMSG_KIND_NOTIFY;
    ev.SetWord(LW_DEVICE, device);
    ev.SetWord(LW_CHANNEL, channel);
    ev.SetWord(5, type);
    ev.SetWord(11, time);
    ev.SetWord(12, 1);
    CAppContext::Instance()->PostEvent(ev);
}

} // namespace

CAlarmHandle* CAlarmHandle::Instance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) {
        g_instance = new CAlarmHandle;
        g_instance->Start(QThread::InheritPriority);
    }
    return g_instance;
}

void CAlarmHandle::Destroy()
{
    CAlarmHandle* handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        handle = g_instance;
        g_instance = nullptr;
    }
    // Deleting waits for the worker, so it happens after g_instanceMutex is released; other
    // callers of Instance are not held up meanwhile.
    delete handle;
}

CAlarmHandle::CAlarmHandle() = default;

CAlarmHandle::~CAlarmHandle()
{
    Stop(-1);
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.clear();
}

void CAlarmHandle::PushAlarm(const LogicMsg& msg)
{
    LogicMsg copy;
    copy.Clear();
    // Only the first LOGIC_MSG_UI_BYTES are taken over; the rest of the copy stays as Clear left
    // it.
    std::memcpy(&copy, &msg, LOGIC_MSG_UI_BYTES);
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_back(copy);
    m_queueCond.notify_one();
}

void CAlarmHandle::Start(int priority)
{
    // Resetting the flag lets a stopped handle run again; otherwise run would return at once.
    m_stop = false;
    start(static_cast<QThread::Priority>(priority));
}

bool CAlarmHandle::Stop(int timeoutMs)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.clear();
        // Set under the queue mutex, so the worker cannot miss the wake-up between testing its
        // condition and going to sleep.
        m_stop = true;
        m_queueCond.notify_all();
    }
    // A thread that waited for itself would never return, so a call from the worker only requests
    // the stop.
    if (QThread::currentThread() == this)
        return false;
    const bool ended = wait(timeoutMs < 0 ? ULONG_MAX : static_cast<unsigned long>(timeoutMs));
    if (ended)
        m_runsEnded.load(std::memory_order_acquire);
    return ended;
}

int CAlarmHandle::QueuedCount() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return static_cast<int>(m_queue.size());
}

void CAlarmHandle::run()
{
    while (!m_stop) {
        LogicMsg msg;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            if (m_queue.empty()) {
                m_queueCond.wait_for(lock, std::chrono::milliseconds(IDLE_SLEEP_MS),
                                     [this] { return !m_queue.empty() || m_stop.load(); });
                // Goes back to the loop head, so that a stop is noticed before the queue is looked
                // at again.
                continue;
            }
            msg = m_queue.front();
            m_queue.pop_front();
        }
        // Runs without the queue mutex, so PushAlarm is not blocked while an alarm is handled.
        HandleAlarm(msg);
    }
    m_runsEnded.fetch_add(1, std::memory_order_release);
}

void CAlarmHandle::HandleAlarm(const LogicMsg& msg)
{
    if (msg.kind != LMSG_KIND_NOTIFY)
        return;
    const int device = msg.Word(LW_DEVICE);
    const int channel = msg.Word(LW_CHANNEL);
    const int32_t time = msg.Word(11);
    const int type = msg.Word(5);
    const int on = msg.Word(6);

    if (type == ALARM_DISK_FULL || type == ALARM_DISK_ERROR) {
        PostPopup(device, channel, type, time);
        return;
    }

    CDataManager* store = CDataManager::Instance();
    DEVICE_INFO* dev = store->GetDevice(device);
    if (!dev)
        return;
    // Only the device's existence matters here, so the reference is given back at once.
    dev->Release();

    bool show = store->m_settings.AcceptAll;
    std::shared_ptr<CAlarmLinkItem> copy;
    const int channelType = type == ALARM_INPUT ? 1 : 0;
    store->LockAlarmLink();
    if (CAlarmLinkConfig* config = store->AlarmLinkConfig()) {
        if (CAlarmDevice* source = config->FindDevice(static_cast<uint32_t>(device), channel, channelType)) {
            // The range test comes before the narrowing: 65536 would otherwise become 0 and find
            // the item of type 0.
            CAlarmLinkItem* item = type >= 0 && type <= 0xFFFF ? source->FindLinkItem(static_cast<uint16_t>(type))
                                                               : nullptr;
            // The clone is made under the alarm-link lock, so it stays usable when the
            // configuration changes after the unlock.
            if (item && !item->IsEmpty())
                copy.reset(item->Clone());
        }
    }
    store->UnlockAlarmLink();

    if (copy) {
        show = true;
        PendingLinkage linkage;
        linkage.device = device;
        linkage.channel = channel;
        linkage.alarmType = type;
        linkage.linkItem = copy;
        const int id = CAppContext::Instance()->AddPendingLinkage(linkage);
        LogicMsg ev;
        ev.Clear();
        ev.command = LMSG_ALARM_LINKAGE;
        ev.kind = LMSG_KIND_NOTIFY;
        ev.SetWord(LW_CHANNEL, id);
        ev.SetWord(6, on);
        CAppContext::Instance()->PostEvent(ev);
    }
    // An alarm end (on = 0) with linked actions posts the linkage event above but no pop-up.
    if (show && on == 1)
        PostPopup(device, channel, type, time);
}
