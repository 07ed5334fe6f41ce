#pragma once
// What the live option panel asks of the widgets in its PTZ and tools
// sections. The PTZ panel and the tool tabs implement these and are handed
// to CRTMonitorOption::SetPtzPanel and CRTMonitorOption::SetToolsWidget.
//
// Threads: OnPtzResponse and OnLogicNotify are called on the main window's
// message thread and must only read state there, handing every widget
// change to the GUI thread by a queued signal of their own. RefreshForWindow
// and RefreshActiveWindow are called on the GUI thread.

#include "core/LogicMsg.h"

class ILivePtzSection
{
public:
    virtual ~ILivePtzSection() = default;
    // The answer of a PTZ request (252-261) with the request kept for it.
    virtual int OnPtzResponse(LogicMsg* kept, LogicMsg* response) = 0;
    // The active live window changed (or its state did).
    virtual void RefreshForWindow(int wnd) = 0;
};

class ILiveToolsSection
{
public:
    virtual ~ILiveToolsSection() = default;
    // Notification 15: the picture colour values of a channel.
    virtual int OnLogicNotify(LogicMsg* msg) = 0;
    virtual void RefreshActiveWindow(int wnd) = 0;
};
