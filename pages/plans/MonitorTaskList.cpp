#include "pages/plans/MonitorTaskList.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "core/XmlMonitorScheme.h"
#include "pages/plans/MonitorPlanWidget.h"

CMonitorTaskList::CMonitorTaskList(QWidget* parent)
    : CListManageBase(parent), m_ports(TourBackup::InstalledPorts())
{
    LoadTasks();
}

CMonitorTaskList::~CMonitorTaskList()
{
    for (int i = 0; i < count(); ++i)
        delete CMonitorPlanWidget::TaskOf(ItemAt(i));
}

void CMonitorTaskList::SetTask(CMyListItem* item, XMLTask* task)
{
    item->setData(CMonitorPlanWidget::kTaskRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(task)));
}

CMyListItem* CMonitorTaskList::AddItem(const QString& text)
{
    CMyListItem* item = CListManageBase::AddItem(text);
    auto* task = new XMLTask(-1, Tr("Monitor.New Task").toUtf8().constData(), 0);
    task->SetWindowCount(1);
    SetTask(item, task);
    return item;
}

void CMonitorTaskList::LoadTasks()
{
    XMLMonitorScheme* scheme = CDataManager::Instance()->MonitorScheme();
    for (XMLTask* t = scheme->FirstTask(); t; t = scheme->NextTask()) {
        CMyListItem* item = AddItem(QString::fromUtf8(t->GetName()));
        XMLTask* copy = CMonitorPlanWidget::TaskOf(item);
        copy->CopyFrom(t);
    }
}

void CMonitorTaskList::setCurrentItemText(const QString& text)
{
    if (CMyListItem* item = CurrentItem())
        item->SetCaption(text);
}

void CMonitorTaskList::removeItem(CMyListItem* item)
{
    XMLTask* task = CMonitorPlanWidget::TaskOf(item);
    if (task && task->GetId() != -1) {
        CAppContext* hub = CAppContext::Instance();
        if (CMonitorPlanWidget::RunsTask(task->GetName())) {
            TourBackup::Ask(m_ports, Tr("Tip.Please first stop the task!"), "System.Prompt", true, 0);
            return;
        }
        XMLMonitorScheme* scheme = CDataManager::Instance()->MonitorScheme();
        const QString name = QString::fromUtf8(task->GetName());
        scheme->RemoveTask(task->GetId());
        if (scheme->Save() == 0)
            hub->PostOperationLog(Tr("Tip.Del monitor task") + QStringLiteral("[%1]").arg(name));
        else
            TourBackup::Ask(m_ports, Tr("Tip.Save monitor task failed!"), "System.Prompt", true, 1);
    }
    SetTask(item, nullptr);
    delete task;
    CListManageBase::removeItem(item);
}

bool CMonitorTaskList::SaveTasks()
{
    XMLMonitorScheme* scheme = CDataManager::Instance()->MonitorScheme();
    for (int i = 0; i < count(); ++i) {
        XMLTask* copy = CMonitorPlanWidget::TaskOf(ItemAt(i));
        // An item never saved keeps waiting for its own save, with its name
        // checked there.
        if (!copy || copy->GetId() == -1)
            continue;
        if (XMLTask* stored = scheme->FindTask(copy->GetId())) {
            stored->CopyFrom(copy);
            continue;
        }
        auto* added = new XMLTask(-1, "", 0);
        added->CopyFrom(copy);
        if (scheme->AddTask(added) != 0) {
            delete added;
            continue;
        }
        copy->SetId(added->GetId());
    }
    if (scheme->Save() != 0) {
        TourBackup::Ask(m_ports, Tr("Tip.Save monitor task failed!"), "System.Prompt", true, 1);
        return false;
    }
    return true;
}

void CMonitorTaskList::onSaveTasks()
{
    SaveTasks();
}
