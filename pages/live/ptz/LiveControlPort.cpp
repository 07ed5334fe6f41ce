/*
 * Supplies the default port and tour runner and lets another object take the place of either. The
 * default port forwards each call to the device view handle, the data store or a hook installed by
 * the main window. It looks these up at the time of the call, so it can exist before they do.
 * Where a handle or hook is absent, the call does nothing, returns false, prints a debug line or,
 * for SendToLogic, goes through the hub.
 */
#include "pages/live/ptz/LiveControlPort.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "logic/DeviceViewHandle.h"
#include "pages/plans/ProcessMonitorProject.h"
#include "platform/DebugOutput.h"

#include <mutex>

namespace {

std::mutex g_hooksMutex;
LiveControl::ProgramHooks g_hooks;

// Returns a copy so that the hook runs after the mutex is released. A hook that itself called
// SetProgramHooks would otherwise block on the lock, and replacing the hooks does not disturb one
// already running.
LiveControl::ProgramHooks Hooks()
{
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    return g_hooks;
}

// The program's port: the view handle the main window made, the main
// window's hooks and the data store.
class ProgramPort : public ILiveControlPort
{
public:
    void SendPtz(int code, int flag, int value) override
    {
        CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
        if (!handle) {
            DebugPrint("live controls: no view handle for PTZ code %d", code);
            return;
        }
        handle->SendPtz(code, flag, value);
    }
    int SendToLogic(LogicMsg& msg) override
    {
        const auto hooks = Hooks();
        return hooks.send ? hooks.send(msg) : LiveControl::SendThroughHub(msg);
    }
    bool SetVideoColor(int brightness, int contrast, int saturation, int hue) override
    {
        CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
        // Without a handle the answer is false, which RequestVideoColor's caller takes to mean
        // that no values will come.
        return handle && handle->SetVideoColor(brightness, contrast, saturation, hue);
    }
    bool RequestVideoColor(CPlayWndInfo* wnd) override
    {
        CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
        return handle && handle->RequestVideoColor(wnd);
    }
    void StartBackup(bool timeRecord) override
    {
        const auto hooks = Hooks();
        if (hooks.startBackup)
            hooks.startBackup(timeRecord);
    }
    void PauseBackup() override
    {
        const auto hooks = Hooks();
        if (hooks.pauseBackup)
            hooks.pauseBackup();
    }
    void ResumeBackup() override
    {
        const auto hooks = Hooks();
        if (hooks.resumeBackup)
            hooks.resumeBackup();
    }
    void ShowEmap() override
    {
        const auto hooks = Hooks();
        if (hooks.showEmap)
            hooks.showEmap();
    }
    bool HasRight(int right) override { return CDataManager::Instance()->HasRight(right); }
    void ShowTip(const QString& text) override
    {
        const auto hooks = Hooks();
        if (hooks.showTip)
            hooks.showTip(text);
        else
            DebugPrint("live controls: %s", qPrintable(text));
    }
};

// The tour-plan handler's runner.
class ProgramRunner : public ITourRunner
{
public:
    void SetTask(const XMLTask* task, bool closeFirst) override
    {
        // The handler is asked for its runner on every call; no pointer to it is kept here.
        CProjectCommandHandler::Instance()->Runner()->SetTask(task, closeFirst);
    }
    void StartPlan() override { CProjectCommandHandler::Instance()->Runner()->StartPlan(); }
    void StopPlan() override { CProjectCommandHandler::Instance()->Runner()->StopPlan(); }
};

// The defaults are static objects, so Port() and Runner() have something to return from the start.
// The two pointers below only borrow what is installed and never delete it.
ProgramPort g_programPort;
ProgramRunner g_programRunner;
ILiveControlPort* g_port = nullptr;
ITourRunner* g_runner = nullptr;

} // namespace

namespace LiveControl {

ILiveControlPort* Port()
{
    return g_port ? g_port : &g_programPort;
}

void SetPort(ILiveControlPort* port)
{
    // A pointer taken from Port() earlier still leads to the previous port, so fetch it again for
    // each use, as the colour page does.
    g_port = port;
}

ITourRunner* Runner()
{
    return g_runner ? g_runner : &g_programRunner;
}

void SetRunner(ITourRunner* runner)
{
    g_runner = runner;
}

// Replaces the whole set: a hook left empty in the new set also removes the one installed before.
void SetProgramHooks(const ProgramHooks& hooks)
{
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_hooks = hooks;
}

// The hub's result is returned unchanged; any value other than 0 is also printed with the command
// number.
int SendThroughHub(LogicMsg& msg)
{
    const int r = CAppContext::Instance()->KeepAndPost(msg);
    if (r != 0)
        DebugPrint("live controls: no logic layer for command %d", msg.command);
    return r;
}

} // namespace LiveControl
