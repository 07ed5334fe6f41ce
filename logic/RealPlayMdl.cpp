#include "logic/RealPlayMdl.h"

#include "platform/DebugOutput.h"

CRealPlayMdl::CRealPlayMdl(CProcessBase* router)
    : CProcessBase(router, false)
{
}

CRealPlayMdl::~CRealPlayMdl()
{
    Stop(-1);
}

int CRealPlayMdl::OnRequest(LogicMsg& msg)
{
    if (!InRange(msg.command))
        DebugPrint("CRealPlayMdl: request %d is not in this module's range, answered -1", msg.command);
    return LRES_FAILED;
}

int CRealPlayMdl::OnNotify(LogicMsg& msg)
{
    if (!InRange(msg.command))
        DebugPrint("CRealPlayMdl: notification %d is not in this module's range, dropped", msg.command);
    else
        DebugPrint("CRealPlayMdl: notification %d is not served yet, dropped", msg.command);
    return 0;
}

int CRealPlayMdl::OnResponse(LogicMsg&, LogicMsg&)
{
    return 0;
}
