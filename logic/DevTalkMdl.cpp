#include "logic/DevTalkMdl.h"

#include "platform/DebugOutput.h"

CDevTalkMdl::CDevTalkMdl(CProcessBase* router)
    : CProcessBase(router, false)
{
}

CDevTalkMdl::~CDevTalkMdl()
{
    Stop(-1);
}

int CDevTalkMdl::OnRequest(LogicMsg& msg)
{
    if (!InRange(msg.command))
        DebugPrint("CDevTalkMdl: request %d is not in this module's range, answered -1", msg.command);
    return LRES_FAILED;
}

int CDevTalkMdl::OnNotify(LogicMsg& msg)
{
    if (!InRange(msg.command))
        DebugPrint("CDevTalkMdl: notification %d is not in this module's range, dropped", msg.command);
    else
        DebugPrint("CDevTalkMdl: notification %d is not served yet, dropped", msg.command);
    return 0;
}

int CDevTalkMdl::OnResponse(LogicMsg&, LogicMsg&)
{
    return 0;
}
