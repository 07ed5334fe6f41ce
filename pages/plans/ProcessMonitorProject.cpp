#include "pages/plans/ProcessMonitorProject.h"

#include "core/XmlMonitorScheme.h"
#include "platform/DebugOutput.h"

namespace {
CProjectCommandHandler* g_handler = nullptr;
}

CProcessMonitorProject::CProcessMonitorProject() = default;

CProcessMonitorProject::~CProcessMonitorProject()
{
    StopPlan();
}

void CProcessMonitorProject::SetTask(const XMLTask* task, bool)
{
    m_task = task ? QString::fromUtf8(task->GetName()) : QString();
}

void CProcessMonitorProject::StartPlan()
{
    m_running = !m_task.isEmpty();
    if (m_running)
        DebugPrint("tour: plan %s marked running; its windows come with the tour runner", m_task.toUtf8().constData());
}

void CProcessMonitorProject::StopPlan()
{
    m_running = false;
}

CProjectCommandHandler* CProjectCommandHandler::Instance()
{
    if (!g_handler)
        g_handler = new CProjectCommandHandler;
    return g_handler;
}

void CProjectCommandHandler::DestroyInstance()
{
    delete g_handler;
    g_handler = nullptr;
}
