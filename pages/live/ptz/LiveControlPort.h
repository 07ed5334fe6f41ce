#pragma once
// ILiveControlPort: what the camera controls of the live view (the PTZ panel
// and its set-up pop-ups, the colour page, the tool tabs and the tour-plan
// page) ask of the rest of the program. The program's port goes through the
// device view handle, the main window's send path, the backup control and
// the data store's rights; tests install a recording port.
//
// ITourRunner: the tour-plan runner as the tour-plan page uses it.
//
// Threads: every call on the GUI thread.

#include "core/LogicMsg.h"

#include <QString>

#include <functional>
#include <memory>

class CPlayWndInfo;
class XMLTask;

class ILiveControlPort
{
public:
    virtual ~ILiveControlPort() = default;

    // The PTZ request of a pair (code, flag) for the camera of the active live
    // window (the view handle's SendPtz); value 0: speed, preset and cruise
    // from the state hub.
    virtual void SendPtz(int code, int flag, int value) = 0;
    // A request or notification to the logic layer (the main window's send
    // path: a request gets its sequence number and is kept for its answer).
    virtual int SendToLogic(LogicMsg& msg) = 0;
    // Colour of the active window's live stream (notification 166); false
    // when nothing was sent.
    virtual bool SetVideoColor(int brightness, int contrast, int saturation, int hue) = 0;
    // Asks for the colour values of a window's stream (notification 167).
    virtual bool RequestVideoColor(CPlayWndInfo* wnd) = 0;
    // Timed recording of the backup program.
    virtual void StartBackup(bool timeRecord) = 0;
    virtual void PauseBackup() = 0;
    virtual void ResumeBackup() = 0;
    // Opens the electronic-map viewer.
    virtual void ShowEmap() = 0;
    // Whether the logged-in user holds a right (UserPowerBit).
    virtual bool HasRight(int right) = 0;
    // Tells the operator why an action was refused (an OK-only prompt).
    virtual void ShowTip(const QString& text) = 0;
};

class ITourRunner
{
public:
    virtual ~ITourRunner() = default;
    // Takes a copy of the task (closeFirst: its windows are closed before the
    // first cycle).
    virtual void SetTask(const XMLTask* task, bool closeFirst) = 0;
    virtual void StartPlan() = 0;
    // Stops the runner and waits until it has ended.
    virtual void StopPlan() = 0;
};

namespace LiveControl {

// The installed port; the program's own until one is installed. Never null.
ILiveControlPort* Port();
// Installs a port (null: back to the program's own). The caller keeps it alive.
void SetPort(ILiveControlPort* port);

// The installed tour runner; the program's own (the tour-plan handler's)
// until one is installed. Never null.
ITourRunner* Runner();
void SetRunner(ITourRunner* runner);

// The main window's hooks for the program's port (installed by the main
// window; each may stay empty, then the call does nothing or the default
// below is used).
struct ProgramHooks {
    std::function<int(LogicMsg& msg)> send;       // default: kept in the hub, posted
    std::function<void(bool timeRecord)> startBackup;
    std::function<void()> pauseBackup;
    std::function<void()> resumeBackup;
    std::function<void()> showEmap;
    std::function<void(const QString& text)> showTip;
};
void SetProgramHooks(const ProgramHooks& hooks);

// The default send path: a request is numbered and kept in the state hub
// before it is posted; -1 when there is no logic layer.
int SendThroughHub(LogicMsg& msg);

} // namespace LiveControl
