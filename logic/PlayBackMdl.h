#pragma once
// CPlayBackMdl: the logic module for record search, remote playback and download (module 3, commands 402-499).
// It runs on its own thread under the router. Requests it does not serve are
// answered with -1 so that no sender waits for ever; notifications it does not
// serve are dropped.

#include "logic/ProcessBase.h"

class CPlayBackMdl : public CProcessBase
{
    Q_OBJECT
public:
    enum { MODULE_ID = 3, FIRST_COMMAND = 402, LAST_COMMAND = 499 };

    explicit CPlayBackMdl(CProcessBase* router);
    ~CPlayBackMdl() override;

    int ModuleId() const override { return MODULE_ID; }
    static bool InRange(int command) { return command >= FIRST_COMMAND && command <= LAST_COMMAND; }

protected:
    int OnRequest(LogicMsg& msg) override;
    int OnNotify(LogicMsg& msg) override;
    int OnResponse(LogicMsg& response, LogicMsg& keptRequest) override;
};
