#include "LoginDeviceMdl.h"

#include "DebugOutput.h"

CLoginDeviceMdl::CLoginDeviceMdl(CProcessBase* router)
    : CProcessBase(router, false)
{
}

CLoginDeviceMdl::~CLoginDeviceMdl()
{
    Stop(-1);
}

int CLoginDeviceMdl::OnRequest(LogicMsg& msg)
{
    if (!InRange(msg.command))
        DebugPrint("CLoginDeviceMdl: request %d is not in this module's range, answered -1", msg.command);
    return LRES_FAILED;
}

int CLoginDeviceMdl::OnNotify(LogicMsg& msg)
{
    if (!InRange(msg.command))
        DebugPrint("CLoginDeviceMdl: notification %d is not in this module's range, dropped", msg.command);
    else
        DebugPrint("CLoginDeviceMdl: notification %d is not served yet, dropped", msg.command);
    return 0;
}

int CLoginDeviceMdl::OnResponse(LogicMsg&, LogicMsg&)
{
    return 0;
}
