#pragma once
// The logic layer as the state hub sees it. The router lives above the hub
// (logic/), so the hub holds it through this interface and creates it with
// the factory that the logic layer installs at start-up
// (CLogicMdl::InstallRouterFactory).

#include "core/LogicMsg.h"

// Receives every record addressed to the UI, on the router thread, with the
// router's callback lock held. The result is ignored.
typedef int (*LogicUICallback)(LogicMsg* msg, void* context);

class ILogicRouter
{
public:
    virtual ~ILogicRouter() = default;

    // Takes the UI's record (words 0-142) and queues it for the router. Any thread.
    virtual void PostFromUI(const LogicMsg& msg) = 0;

    // Stores the callback and its context; a null callback unregisters. Waits
    // while the current callback runs, so after it returns the old context is
    // no longer used.
    virtual void SetUICallback(LogicUICallback callback, void* context) = 0;
};

// Builds a router (which starts the module threads). Installed by the logic layer.
typedef ILogicRouter* (*LogicRouterFactory)();
