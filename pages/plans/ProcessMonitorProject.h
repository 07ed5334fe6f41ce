#pragma once
// The tour-plan runner and its handler. The runner's windows and timing
// come with the tour work; the main window already hands it the task to
// run, starts and stops it, and keeps the running task's name in the state
// hub. GUI thread.

#include <QString>

class XMLTask;

class CProcessMonitorProject
{
public:
    CProcessMonitorProject();
    ~CProcessMonitorProject();

    // Takes a copy of the task's name (closeFirst: close its windows first).
    void SetTask(const XMLTask* task, bool closeFirst);
    void StartPlan();
    void StopPlan();
    bool Running() const { return m_running; }
    QString TaskName() const { return m_task; }

private:
    QString m_task;
    bool m_running = false;
};

class CProjectCommandHandler
{
public:
    static CProjectCommandHandler* Instance();
    static void DestroyInstance();

    CProcessMonitorProject* Runner() { return &m_runner; }

private:
    CProjectCommandHandler() = default;
    CProcessMonitorProject m_runner;
};
