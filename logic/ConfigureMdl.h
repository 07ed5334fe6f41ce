#pragma once
// CConfigureMdl: the logic module for PTZ, configuration, LAN search and device time (module 4, commands 252-349).
// It runs on its own thread under the router. Requests it does not serve are
// answered with -1 so that no sender waits for ever; notifications it does not
// serve are dropped.

#include "logic/ProcessBase.h"

class CConfigureMdl : public CProcessBase
{
    Q_OBJECT
public:
    enum { MODULE_ID = 4, FIRST_COMMAND = 252, LAST_COMMAND = 349 };

    explicit CConfigureMdl(CProcessBase* router);
    ~CConfigureMdl() override;

    int ModuleId() const override { return MODULE_ID; }
    static bool InRange(int command) { return command >= FIRST_COMMAND && command <= LAST_COMMAND; }

protected:
    int OnRequest(LogicMsg& msg) override;
    int OnNotify(LogicMsg& msg) override;
    int OnResponse(LogicMsg& response, LogicMsg& keptRequest) override;
};
