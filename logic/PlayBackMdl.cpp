#include "logic/PlayBackMdl.h"

#include "platform/DebugOutput.h"

CPlayBackMdl::CPlayBackMdl(CProcessBase* router)
    : CProcessBase(router, false)
{
}

CPlayBackMdl::~CPlayBackMdl()
{
    Stop(-1);
}

int CPlayBackMdl::OnRequest(LogicMsg& msg)
{
    if (!InRange(msg.command))
        DebugPrint("CPlayBackMdl: request %d is not in this module's range, answered -1", msg.command);
    return LRES_FAILED;
}

int CPlayBackMdl::OnNotify(LogicMsg& msg)
{
    if (!InRange(msg.command))
        DebugPrint("CPlayBackMdl: notification %d is not in this module's range, dropped", msg.command);
    else
        DebugPrint("CPlayBackMdl: notification %d is not served yet, dropped", msg.command);
    return 0;
}

int CPlayBackMdl::OnResponse(LogicMsg&, LogicMsg&)
{
    return 0;
}
