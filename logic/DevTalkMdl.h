#pragma once
// CDevTalkMdl: the logic module for talk with a device (module 2, commands 352-399).
// It runs on its own thread under the router. Requests it does not serve are
// answered with -1 so that no sender waits for ever; notifications it does not
// serve are dropped.

#include "logic/ProcessBase.h"

class CDevTalkMdl : public CProcessBase
{
    Q_OBJECT
public:
    enum { MODULE_ID = 2, FIRST_COMMAND = 352, LAST_COMMAND = 399 };

    explicit CDevTalkMdl(CProcessBase* router);
    ~CDevTalkMdl() override;

    int ModuleId() const override { return MODULE_ID; }
    static bool InRange(int command) { return command >= FIRST_COMMAND && command <= LAST_COMMAND; }

protected:
    int OnRequest(LogicMsg& msg) override;
    int OnNotify(LogicMsg& msg) override;
    int OnResponse(LogicMsg& response, LogicMsg& keptRequest) override;
};
