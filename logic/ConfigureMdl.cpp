#include "logic/ConfigureMdl.h"

#include "platform/DebugOutput.h"

CConfigureMdl::CConfigureMdl(CProcessBase* router)
    : CProcessBase(router, false)
{
}

CConfigureMdl::~CConfigureMdl()
{
    Stop(-1);
}

int CConfigureMdl::OnRequest(LogicMsg& msg)
{
    if (!InRange(msg.command))
        DebugPrint("CConfigureMdl: request %d is not in this module's range, answered -1", msg.command);
    return LRES_FAILED;
}

int CConfigureMdl::OnNotify(LogicMsg& msg)
{
    if (!InRange(msg.command))
        DebugPrint("CConfigureMdl: notification %d is not in this module's range, dropped", msg.command);
    else
        DebugPrint("CConfigureMdl: notification %d is not served yet, dropped", msg.command);
    return 0;
}

int CConfigureMdl::OnResponse(LogicMsg&, LogicMsg&)
{
    return 0;
}
