#pragma once
// CRealPlayMdl: the logic module for live video (module 1, commands 152-199).
// It runs on its own thread under the router. Requests it does not serve are
// answered with -1 so that no sender waits for ever; notifications it does not
// serve are dropped.

#include "logic/ProcessBase.h"

class CRealPlayMdl : public CProcessBase
{
    Q_OBJECT
public:
    enum { MODULE_ID = 1, FIRST_COMMAND = 152, LAST_COMMAND = 199 };

    explicit CRealPlayMdl(CProcessBase* router);
    ~CRealPlayMdl() override;

    int ModuleId() const override { return MODULE_ID; }
    static bool InRange(int command) { return command >= FIRST_COMMAND && command <= LAST_COMMAND; }

protected:
    int OnRequest(LogicMsg& msg) override;
    int OnNotify(LogicMsg& msg) override;
    int OnResponse(LogicMsg& response, LogicMsg& keptRequest) override;
};
