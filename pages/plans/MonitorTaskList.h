#pragma once
// CMonitorTaskList: the list of tour tasks beside the tour editor: one item
// per task of the monitor scheme, each owning a copy of its task that the
// editor edits; a new item holds an unsaved task (id -1). Deleting an item
// removes its task from the scheme and writes MonitorScheme.xml, unless the
// tour runs that task. Save all stores every saved item's copy into the
// scheme task of the same id (items never saved wait for their own save).
// GUI thread.

#include "pages/plans/TourBackupPorts.h"
#include "widgets/ManagedList.h"

class XMLTask;

class CMonitorTaskList : public CListManageBase
{
    Q_OBJECT
public:
    explicit CMonitorTaskList(QWidget* parent = nullptr);
    ~CMonitorTaskList() override;

    void SetPorts(const TourBackupPorts& ports) { m_ports = ports; }
    CMyListItem* AddItem(const QString& text) override;
    using CListManageBase::AddItem;
    void LoadTasks();
    // Stores every saved item's copy in the scheme and writes it; false when
    // the file could not be written.
    bool SaveTasks();

public slots:
    void setCurrentItemText(const QString& text);
    // The close cross of an item (connected by the kit).
    void removeItem(CMyListItem* item) override;
    void onSaveTasks();

private:
    static void SetTask(CMyListItem* item, XMLTask* task);

    TourBackupPorts m_ports;
};
