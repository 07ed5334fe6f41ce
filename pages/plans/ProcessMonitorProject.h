#pragma once
// The tour runner and its handler.
//
// A tour plays one task of the monitor scheme on the live view: every window
// of the task shows the channels of its own list one after another, each for
// the channel's stay time, and starts again after the last. One task runs at
// a time in the whole process.
//
// CProcessMonitorProject is the runner: a thread that wakes once a second
// (on its clock) and, holding its mutex, steps every window of its own copy
// of the task. It touches the live windows only through the handler
// (IMonitorProjectHandler), whose one implementation, CProjectCommandHandler,
// reads the state hub's live-window records and opens and closes video
// through the device view handle.
//
// A window that shows nothing (its key 0:0: a failed open, or the operator
// closed it) counts its channel's stay as 10 s at most; a single-channel
// window in that state is opened again when that stay is over.
//
// Threads: Instance, DestroyInstance, SetTask, StartPlan and StopPlan on the
// GUI thread; run, Step, CycleWindows and the handler operations they call on
// the runner's thread (Step may also be called directly, without the thread).
// The mutex covers the task copy and the per-window state for a whole tick.

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CAppContext;
class CDeviceViewHandle;
class ILoginClock;
class XMLChannel;
class XMLTask;

// What the runner does to the live windows. No data, no virtual destructor:
// the handler is deleted through its own type.
class IMonitorProjectHandler
{
public:
    // True when the window is not the tour's to use: no record, or open with
    // a kind other than the tour's (3).
    virtual bool IsWindowBusy(int window) = 0;
    // Closes live windows 0 to count - 1, whatever they show; 0.
    virtual int CloseWindows(int count) = 0;
    // "device:channel" of what the window shows ("0:0" when it shows
    // nothing); empty only without a record.
    virtual QString GetWindowKey(int window) = 0;
    // Opens the channel in the window with the tour's kind unless the window
    // already shows it: 0; -1 without a record.
    virtual int OpenInWindow(const XMLChannel* channel, int window) = 0;
    // Closes the window unless it is open with another kind than the tour's
    // and shows exactly this device and channel; 0.
    virtual int CloseIfOther(uint32_t device, int channel, int window) = 0;

protected:
    ~IMonitorProjectHandler() = default;
};

class CProcessMonitorProject : public QThread
{
public:
    static constexpr int kWindows = 64;
    // The longest stay of a window that shows nothing.
    static constexpr uint32_t kDarkStaySeconds = 10;
    // Bound of the wait for the thread in StopPlan.
    static constexpr unsigned long kStopWaitMs = 30000;

    // handler: not owned. clock: the time and the one-second sleep (null:
    // the system clock).
    explicit CProcessMonitorProject(IMonitorProjectHandler* handler,
                                    std::shared_ptr<ILoginClock> clock = nullptr);
    ~CProcessMonitorProject() override;

    // Makes the runner's copy a deep copy of task and stores closeFirst; the
    // next tick restarts every window at its first channel (after closing
    // windows 0 to n - 1 when closeFirst is set). A null task changes nothing.
    void SetTask(const XMLTask* task, bool closeFirst);
    // Starts the thread unless it runs; true.
    bool StartPlan();
    // Stops the thread, then closes the task's windows that are closed or
    // the tour's and discards the copy; true.
    bool StopPlan();
    // One tick (what the thread does once a second).
    void Step();
    // Stops the thread (bounded wait) without touching windows or the copy.
    void Halt();

    bool HasTask() const;
    // The name of the task copy, empty without one.
    QString TaskName() const;
    // The channel window i was last given, as "device:channel"; empty when none.
    QString CurrentKey(int window) const;

protected:
    void run() override;

private:
    void CycleWindows();      // mutex held
    void CloseTaskWindows();  // mutex held

    IMonitorProjectHandler* m_handler;
    std::shared_ptr<ILoginClock> m_clock;
    std::unique_ptr<XMLTask> m_task;
    uint32_t m_lastSwitch[kWindows] = {};
    XMLChannel* m_current[kWindows] = {};
    bool m_changed = true;
    bool m_closeFirst = true;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
};

// The process-wide handler, holding the runner. Its window operations use
// the state hub's live-window records and the device view handle, each the
// process-wide one unless given.
class CProjectCommandHandler final : public IMonitorProjectHandler
{
public:
    static CProjectCommandHandler* Instance();
    // Stops a running tour (without closing its windows) and deletes the
    // handler with its runner.
    static void DestroyInstance();
    // The clock of the runner of the next Instance (null: the system clock).
    static void SetClock(std::shared_ptr<ILoginClock> clock);

    // A handler of its own (tests): hub and view null mean the process-wide ones.
    explicit CProjectCommandHandler(CAppContext* hub = nullptr, CDeviceViewHandle* view = nullptr,
                                    std::shared_ptr<ILoginClock> clock = nullptr);
    ~CProjectCommandHandler();

    CProcessMonitorProject* Runner() { return &m_runner; }

    bool IsWindowBusy(int window) override;
    int CloseWindows(int count) override;
    QString GetWindowKey(int window) override;
    int OpenInWindow(const XMLChannel* channel, int window) override;
    int CloseIfOther(uint32_t device, int channel, int window) override;

private:
    CAppContext* Hub() const;
    CDeviceViewHandle* View() const;

    CAppContext* m_hub;
    CDeviceViewHandle* m_view;
    CProcessMonitorProject m_runner;
};
