/*
 * Runs a tour by stepping a private copy of a task once a second and opening the next channel in
 * each window whose stay is over. SetTask replaces the copy and flags the change, and the next
 * tick resets the per-window state before using it. Each tick asks the handler what a window
 * shows, compares the time since its last switch with the stay, and then opens video through the
 * same handler. The handler owns the runner and is called back by it, so the thread has to end
 * before the handler goes.
 */
#include "pages/plans/ProcessMonitorProject.h"

#include "core/AppContext.h"
#include "core/XmlMonitorScheme.h"
#include "logic/DeviceViewHandle.h"
#include "logic/LoginClock.h"
#include "platform/DebugOutput.h"

#include <algorithm>

namespace {

// The open kind of a tour window.
constexpr int kTourKind = 3;

CProjectCommandHandler* g_handler = nullptr;
std::shared_ptr<ILoginClock> g_clock;

// The device is unsigned here, and callers cast to match, so keys built from a window's state and
// from a task's channel can be compared as text.
QString KeyOf(uint32_t device, int channel)
{
    return QStringLiteral("%1:%2").arg(device).arg(channel);
}

} // namespace

// ---- runner -------------------------------------------------------------------------------

CProcessMonitorProject::CProcessMonitorProject(IMonitorProjectHandler* handler, std::shared_ptr<ILoginClock> clock)
    : m_handler(handler), m_clock(clock ? std::move(clock) : CSystemLoginClock::Shared())
{
}

CProcessMonitorProject::~CProcessMonitorProject()
{
    Halt();
}

void CProcessMonitorProject::Halt()
{
    // The flag is set before the poke, so a sleep that wakes finds its stop condition true.
    // Calling this again, or without a started thread, does no harm: the wait then returns at
    // once.
    m_stop = true;
    m_clock->Poke();
    if (!wait(kStopWaitMs))
        DebugPrint("tour: the runner did not end within %lu ms", kStopWaitMs);
}

void CProcessMonitorProject::SetTask(const XMLTask* task, bool closeFirst)
{
    if (!task)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_task)
        m_task.reset(task->Clone());
    else
        m_task->CopyFrom(task);
    m_closeFirst = closeFirst;
    m_changed = true;
}

bool CProcessMonitorProject::StartPlan()
{
    if (isRunning())
        return true;
    // Halt leaves the flag set; without this reset a restarted thread would leave run at once.
    m_stop = false;
    start(QThread::InheritPriority);
    return true;
}

bool CProcessMonitorProject::StopPlan()
{
    // Should the thread not end in time, the copy still goes under the lock
    // its ticks take, and its next tick finds none.
    Halt();
    // Taken after Halt, not before: a tick needs this mutex, so waiting for the thread while
    // holding it could block both.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_task) {
        CloseTaskWindows();
        m_task.reset();
        // These pointers lead into the task just freed; nulled, they make CurrentKey return an
        // empty string.
        std::fill(std::begin(m_current), std::end(m_current), nullptr);
    }
    return true;
}

void CProcessMonitorProject::run()
{
    while (!m_stop.load()) {
        Step();
        m_clock->Sleep(1000, [this] { return m_stop.load(); });
    }
}

void CProcessMonitorProject::Step()
{
    // Held through the handler's calls too, so SetTask waits for a running tick. The mutex is not
    // recursive: a handler operation must not call back into HasTask, TaskName or the like.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_task)
        CycleWindows();
}

bool CProcessMonitorProject::HasTask() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_task != nullptr;
}

QString CProcessMonitorProject::TaskName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_task ? QString::fromUtf8(m_task->GetName()) : QString();
}

QString CProcessMonitorProject::CurrentKey(int window) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (window < 0 || window >= kWindows || !m_current[window])
        return QString();
    return KeyOf(uint32_t(m_current[window]->id), m_current[window]->no);
}

void CProcessMonitorProject::CycleWindows()
{
    // Capped at 64, the size of the per-window arrays.
    const int count = std::min(m_task->GetWindowCount(), int(kWindows));
    if (m_changed) {
        if (m_closeFirst)
            m_handler->CloseWindows(count);
        m_changed = false;
        // With no current channel the stay is 0, so each free window gets a channel on this very
        // tick.
        std::fill(std::begin(m_lastSwitch), std::end(m_lastSwitch), 0u);
        std::fill(std::begin(m_current), std::end(m_current), nullptr);
    }
    const uint32_t now = uint32_t(m_clock->NowSeconds());
    for (int i = 0; i < count; ++i) {
        // A busy window keeps its m_lastSwitch, so its stay runs on, and it may switch on the
        // first tick after it is free.
        if (m_handler->IsWindowBusy(i))
            continue;
        // Unsigned: a clock set back makes every window switch at once.
        const uint32_t elapsed = now - m_lastSwitch[i];
        const QString key = m_handler->GetWindowKey(i);
        const bool dark = key.isEmpty() || key == QLatin1String("0:0");
        uint32_t stay = 0;
        QString ownKey;
        XMLChannel* current = m_current[i];
        if (current) {
            // A negative span becomes 0 before the cast, which would otherwise turn it into a huge
            // stay.
            stay = uint32_t(std::max(0, current->timeSpan));
            ownKey = KeyOf(uint32_t(current->id), current->no);
            // A stay of 60 s drops to 10 while the window is dark; one of 5 s remains 5.
            if (dark)
                stay = std::min(stay, kDarkStaySeconds);
        }
        if (elapsed < stay)
            continue;
        XMLWindow* w = m_task->GetWindow(i);
        if (!w)
            continue;
        XMLChannel* ch = w->NextTourChannel(true);
        if (!ch)
            continue;
        // If the window shows some other channel, neither branch below applies: m_lastSwitch stays
        // as it is and the case is tested again on the next tick.
        if (ch == current) {
            // A single-channel window: while it shows its channel only its
            // stay starts again; once it shows nothing it is opened again.
            if (key == ownKey) {
                m_lastSwitch[i] = now;
            } else if (dark) {
                m_handler->OpenInWindow(ch, i);
                m_lastSwitch[i] = now;
            }
            continue;
        }
        // The result is not needed: the switch is recorded either way, and a window left dark is
        // noticed by its key on later ticks, which shortens the stay.
        m_handler->OpenInWindow(ch, i);
        m_current[i] = ch;
        m_lastSwitch[i] = now;
    }
}

void CProcessMonitorProject::CloseTaskWindows()
{
    const int count = std::min(m_task->GetWindowCount(), int(kWindows));
    for (int i = 0; i < count; ++i) {
        if (m_handler->IsWindowBusy(i))
            continue;
        XMLWindow* w = m_task->GetWindow(i);
        if (!w)
            continue;
        // CloseIfOther is asked once for each channel of the list, so a window with an empty list
        // gets no close call.
        for (int c = 0; c < w->ChannelCount(); ++c) {
            const XMLChannel* ch = w->ChannelAt(c);
            m_handler->CloseIfOther(uint32_t(ch->id), ch->no, i);
        }
    }
}

// ---- handler ------------------------------------------------------------------------------

CProjectCommandHandler* CProjectCommandHandler::Instance()
{
    // The clock is read only at this point, so SetClock has no effect on a handler that already
    // exists.
    if (!g_handler)
        g_handler = new CProjectCommandHandler(nullptr, nullptr, g_clock);
    return g_handler;
}

void CProjectCommandHandler::DestroyInstance()
{
    delete g_handler;
    g_handler = nullptr;
}

void CProjectCommandHandler::SetClock(std::shared_ptr<ILoginClock> clock)
{
    g_clock = std::move(clock);
}

CProjectCommandHandler::CProjectCommandHandler(CAppContext* hub, CDeviceViewHandle* view,
                                               std::shared_ptr<ILoginClock> clock)
    : m_hub(hub), m_view(view), m_runner(this, std::move(clock))
{
}

CProjectCommandHandler::~CProjectCommandHandler()
{
    // The runner's thread calls this handler: it ends before anything goes.
    m_runner.Halt();
}

CAppContext* CProjectCommandHandler::Hub() const
{
    return m_hub ? m_hub : CAppContext::Instance();
}

CDeviceViewHandle* CProjectCommandHandler::View() const
{
    // Looked up at each use and possibly null, which is why the window operations test the result.
    return m_view ? m_view : CDeviceViewHandle::Instance();
}

bool CProjectCommandHandler::IsWindowBusy(int window)
{
    CPlayWndInfo* wnd = Hub()->PreviewWindow(window);
    if (!wnd)
        return true;
    const PlayWndState s = wnd->Snapshot();
    if (s.nState == 0)
        return false;
    // State 1 with kind 3 is the tour's own window; a state other than 0 or 1 counts as busy
    // whatever its kind.
    return !(s.nState == 1 && s.nLiveKind == kTourKind);
}

int CProjectCommandHandler::CloseWindows(int count)
{
    CDeviceViewHandle* view = View();
    if (!view)
        return 0;
    for (int w = 0; w < count; ++w)
        view->CloseWindow(w, 1);
    return 0;
}

QString CProjectCommandHandler::GetWindowKey(int window)
{
    CPlayWndInfo* wnd = Hub()->PreviewWindow(window);
    if (!wnd)
        return QString();
    const PlayWndState s = wnd->Snapshot();
    return KeyOf(uint32_t(s.nDevId), s.nChannel);
}

int CProjectCommandHandler::OpenInWindow(const XMLChannel* channel, int window)
{
    CPlayWndInfo* wnd = Hub()->PreviewWindow(window);
    if (!wnd || !channel)
        return -1;
    const PlayWndState s = wnd->Snapshot();
    // Only device and channel are compared, so a window already on this channel is not reopened
    // for a different subStream.
    if (s.nDevId == channel->id && s.nChannel == channel->no)
        return 0;
    if (CDeviceViewHandle* view = View())
        view->OpenVideo(channel->id, channel->no, channel->subStream, wnd->Number(), kTourKind, 0);
    return 0;
}

int CProjectCommandHandler::CloseIfOther(uint32_t device, int channel, int window)
{
    CPlayWndInfo* wnd = Hub()->PreviewWindow(window);
    if (!wnd)
        return 0;
    const PlayWndState s = wnd->Snapshot();
    // A window open with another kind on 5:2 is spared when asked about 5:2, but closed when asked
    // about 5:3.
    if (s.nState == 1 && s.nLiveKind != kTourKind && uint32_t(s.nDevId) == device && s.nChannel == channel)
        return 0;
    if (CDeviceViewHandle* view = View())
        view->CloseWindow(window, 1);
    return 0;
}
