/*
 * Keeps working copies of the monitor scheme's tour tasks in list items and carries edits and
 * deletions back to the scheme and its file. LoadTasks gives each item its own copy, held as a
 * pointer in the item's data, and SaveTasks writes the copies into the scheme tasks of the same
 * id. The id -1 marks a task not yet in the scheme, so saving skips it and deleting it leaves the
 * scheme alone. When a save fails, the scheme gets its former contents back while the copies keep
 * the edits.
 */
#include "pages/plans/MonitorTaskList.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/FailedSave.h"
#include "core/Tr.h"
#include "core/XmlMonitorScheme.h"
#include "pages/plans/MonitorPlanWidget.h"

#include <memory>
#include <utility>
#include <vector>

CMonitorTaskList::CMonitorTaskList(QWidget* parent)
    : CListManageBase(parent), m_ports(TourBackup::InstalledPorts())
{
    LoadTasks();
}

CMonitorTaskList::~CMonitorTaskList()
{
    // The items hold the copies as plain numbers, which Qt does not free, so they are deleted here
    // while the base class still has its items.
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
        const int removed = scheme->RemoveTaskAndSave(task->GetId());
        // A result of 0 is logged. A failure with the task still in the scheme keeps the item; a
        // failure with the id no longer found falls through, and the item goes too.
        if (removed == 0) {
            hub->PostOperationLog(Tr("Tip.Del monitor task") + QStringLiteral("[%1]").arg(name));
        } else if (scheme->FindTask(task->GetId())) {
            // The file still holds the tour: so do the scheme and the list.
            TourBackup::Ask(m_ports,
                            FailedSaveWords(QString::fromUtf8(scheme->GetPath()), Tr("Tip.The tour was not deleted")),
                            "System.Prompt", true, 1);
            return;
        }
    }
    // Cleared before the delete, so whatever reads the item during the base class's removal finds
    // null and not a freed task.
    SetTask(item, nullptr);
    delete task;
    CListManageBase::removeItem(item);
}

bool CMonitorTaskList::SaveTasks()
{
    XMLMonitorScheme* scheme = CDataManager::Instance()->MonitorScheme();
    // What the scheme held, put back when the file cannot take the change:
    // the tours that run are the tours the drive holds; the list keeps the
    // operator's edits to save again.
    std::vector<std::pair<XMLTask*, std::unique_ptr<XMLTask>>> changed;
    std::vector<std::pair<XMLTask*, int>> added; // the list's copy, the id it had
    for (int i = 0; i < count(); ++i) {
        XMLTask* copy = CMonitorPlanWidget::TaskOf(ItemAt(i));
        // An item never saved keeps waiting for its own save, with its name
        // checked there.
        if (!copy || copy->GetId() == -1)
            continue;
        if (XMLTask* stored = scheme->FindTask(copy->GetId())) {
            // Cloned before the overwrite, since a failed Save copies this state back.
            changed.emplace_back(stored, std::unique_ptr<XMLTask>(stored->Clone()));
            stored->CopyFrom(copy);
            continue;
        }
        auto* task = new XMLTask(-1, "", 0);
        task->CopyFrom(copy);
        // On 0 the scheme keeps the task; otherwise it is still owned here and deleted.
        if (scheme->AddTask(task) != 0) {
            delete task;
            continue;
        }
        // The old id is noted before it is replaced: a copy with id 5 stored as 7 takes 7, and
        // after a failed Save task 7 is removed and the copy is 5 again.
        added.emplace_back(copy, copy->GetId());
        copy->SetId(task->GetId());
    }
    if (scheme->Save() != 0) {
        const QString words = FailedSaveWords(QString::fromUtf8(scheme->GetPath()), Tr("Tip.Save monitor task failed!"));
        for (auto& c : changed)
            if (c.second)
                c.first->CopyFrom(c.second.get());
        for (auto& a : added) {
            scheme->RemoveTask(a.first->GetId());
            a.first->SetId(a.second);
        }
        TourBackup::Ask(m_ports, words, "System.Prompt", true, 1);
        return false;
    }
    return true;
}

void CMonitorTaskList::onSaveTasks()
{
    SaveTasks();
}
