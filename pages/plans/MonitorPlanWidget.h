#pragma once
// CMonitorPlanWidget: the tour-plan editor of the business shell. It edits
// the task copy held by the task list's current item: name, window count,
// and per window a table of the channels it cycles through (dropped from the
// device tree, each with the stay time and stream type chosen when it was
// dropped; a channel read from the task keeps its preset position, and the
// channels of devices this login could not know stay in the task unshown).
// "Save current" stores the task in the monitor scheme and writes
// MonitorScheme.xml; "Save all" then has the list store every task. While
// the tour runs the edited task, the editor shows it read-only.
//
// Names are 1 to 63 characters whose UTF-8 form fits 63 bytes, and unique
// in the scheme (checked at every save, also after a rename of a saved
// task). A save is logged only once the file was written; otherwise the
// operator is told. GUI thread.

#include "pages/plans/TourBackupPorts.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class CMonitorPlanWidget;
}
class CMonitorPlanTable;
class CMyFilterTreeView;
class QAbstractButton;
class QLineEdit;
class QSpinBox;
class CMyCtrlList;
class CMyCtrlTable;
class CMyListItem;
class CMyTableItem;
class QSortFilterProxyModel;
class QTabBar;
class XMLTask;

class CMonitorPlanWidget : public QWidget
{
    Q_OBJECT
public:
    // The role under which a task list item keeps its task copy.
    static constexpr int kTaskRole = Qt::UserRole + 20;
    static XMLTask* TaskOf(const CMyListItem* item);
    // Whether the tour runs the task of this name.
    static bool RunsTask(const char* name);

    explicit CMonitorPlanWidget(QWidget* parent = nullptr);
    ~CMonitorPlanWidget() override;

    void SetPorts(const TourBackupPorts& ports) { m_ports = ports; }
    // The prompt of this Part: the key's text, "System.Prompt", OK only.
    int Ask(const char* key);

    void LoadTask(bool isNew, XMLTask* task);
    bool SaveCurrent();
    QString StayTimeText() const;
    int StreamTypeValue() const;

    // For tests and the shell.
    XMLTask* Task() const { return m_task; }
    bool IsNew() const { return m_isNew; }
    bool Editable() const { return m_editable; }
    int WindowCount() const { return m_windowCount; }
    CMonitorPlanTable* Table(int window) const;   // window from 1
    CMyCtrlTable* AllWindows() const { return m_allWindows; }
    QWidget* CurrentTable() const { return m_current; }
    QTabBar* TabBar() const { return m_tabBar; }
    QLineEdit* NameEdit() const;
    CMyFilterTreeView* TreeView() const;
    QSpinBox* HourSpin() const;
    QSpinBox* MinuteSpin() const;
    QSpinBox* SecondSpin() const;
    QAbstractButton* SaveCurrentButton() const;
    QAbstractButton* SaveAllButton() const;
    QAbstractButton* ClearButton() const;

signals:
    void taskNameChanged(const QString& name);
    void saveAll();

public slots:
    void newTaskCreated();
    void changeCurrentTask(CMyListItem* item);
    void changeWndNum(const QString& text);
    void changeCurrentWnd(int index);
    void onHourMinSpanEdited();
    void on_OKBtn_clicked();
    void slot_tableWndShow(CMonitorPlanTable* table);
    void slot_updateTempTask();
    void on_clearBtn_clicked();
    void on_saveAllBtn_clicked();
    void RefreshAllPlanTable();

private:
    void InitTables();
    void InitTexts();
    void ArrangePanels();
    CMonitorPlanTable* AddWindowTable(int window);
    void RefreshTables();
    void TablesToTask();
    void ClearTables();
    void PutBackIntoRow(QWidget* table);

    std::unique_ptr<Ui::CMonitorPlanWidget> m_ui;
    TourBackupPorts m_ports;
    XMLTask* m_task = nullptr;
    bool m_isNew = false;
    int m_windowCount = 1;
    bool m_editable = true;
    QList<CMonitorPlanTable*> m_tables;       // window k at k - 1
    QList<CMyTableItem*> m_rows;               // the allWindows row of window k at k - 1
    QTabBar* m_tabBar = nullptr;
    CMyCtrlTable* m_allWindows = nullptr;
    QWidget* m_current = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
};
