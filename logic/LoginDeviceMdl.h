#pragma once
// CLoginDeviceMdl: the logic module for device login and reconnection (module 7, commands 202-249).
// It runs on its own thread under the router. Requests it does not serve are
// answered with -1 so that no sender waits for ever; notifications it does not
// serve are dropped.

#include "ProcessBase.h"

class CLoginDeviceMdl : public CProcessBase
{
    Q_OBJECT
public:
    enum { MODULE_ID = 7, FIRST_COMMAND = 202, LAST_COMMAND = 249 };

    explicit CLoginDeviceMdl(CProcessBase* router);
    ~CLoginDeviceMdl() override;

    int ModuleId() const override { return MODULE_ID; }
    static bool InRange(int command) { return command >= FIRST_COMMAND && command <= LAST_COMMAND; }

protected:
    int OnRequest(LogicMsg& msg) override;
    int OnNotify(LogicMsg& msg) override;
    int OnResponse(LogicMsg& response, LogicMsg& keptRequest) override;
};
