/*
 * Edits one tour task: its name, its window count and a channel table per window. LoadTask makes
 * the chosen task m_task and fills the tables from it; a change in one table writes all those in
 * use back into m_task, and SaveCurrent copies m_task into the scheme and saves the file, undoing
 * the scheme's change when that fails. Tab 0 lists all windows, and tab k moves window k's table
 * to the centre. m_tables and m_rows run in parallel, entry k - 1 for window k, and only grow;
 * m_windowCount says how many are in use.
 */
#include "pages/plans/MonitorPlanWidget.h"

#include "ui_MonitorPlanWidget.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/FailedSave.h"
#include "core/Tr.h"
#include "core/XmlMonitorScheme.h"
#include "pages/live/MyDeviceListModel.h"
#include "pages/plans/MonitorPlanTable.h"
#include "widgets/FieldLimit.h"
#include "widgets/ManagedList.h"

#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

const char* const kCounts[] = {"1", "4", "9", "16", "32"};

} // namespace

// True while the tour of exactly this name runs: the flag is 1 and the shared name, copied out
// once, is not empty and equals it byte for byte. The name must not be null, as it is compared as
// a C string.
bool CMonitorPlanWidget::RunsTask(const char* name)
{
    CAppContext* hub = CAppContext::Instance();
    const std::string running = hub->m_runningTourName.Get();
    return hub->m_tourRunning.load() == 1 && !running.empty() && running == name;
}

XMLTask* CMonitorPlanWidget::TaskOf(const CMyListItem* item)
{
    return item ? reinterpret_cast<XMLTask*>(item->data(kTaskRole).value<quintptr>()) : nullptr;
}

CMonitorPlanWidget::CMonitorPlanWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui::CMonitorPlanWidget), m_ports(TourBackup::InstalledPorts())
{
    m_ui->setupUi(this);
    m_ui->addCameraBtn->hide();
    FieldLimit::OneLineName(m_ui->TaskNameEdit);
    InitTables();
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setDynamicSortFilter(false);
    m_proxy->setSourceModel(CMyDeviceListModel::Instance());
    m_ui->treeView->setModel(m_proxy);
    m_ui->treeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_ui->treeView->header()->setStretchLastSection(false);
    m_ui->treeView->resizeColumnToContents(0);
    CAppContext* hub = CAppContext::Instance();
    m_ui->top->setStyleSheet(
        QStringLiteral("QWidget#top{%1}").arg(hub->StyleValue(QStringLiteral("/MultiView/TITLE_BKGround"))));
    m_ui->right->setStyleSheet(
        QStringLiteral("QWidget#right{%1}").arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    m_ui->bottom->setStyleSheet(
        QStringLiteral("QWidget#bottom{%1}").arg(hub->StyleValue(QStringLiteral("/MultiView/TAIL_BKGround"))));
    // Nothing can be edited until LoadTask enables the widget.
    setEnabled(false);
    connect(m_ui->hourSpin, &QSpinBox::editingFinished, this, &CMonitorPlanWidget::onHourMinSpanEdited);
    connect(m_ui->minSpin, &QSpinBox::editingFinished, this, &CMonitorPlanWidget::onHourMinSpanEdited);
}

CMonitorPlanWidget::~CMonitorPlanWidget() = default;

int CMonitorPlanWidget::Ask(const char* key)
{
    return TourBackup::Ask(m_ports, Tr(key), "System.Prompt", true, 0);
}

void CMonitorPlanWidget::InitTables()
{
    for (const char* c : kCounts)
        m_ui->WndNumComboBox->addItem(QString::fromLatin1(c));
    m_tabBar = new QTabBar(m_ui->widget);
    m_tabBar->setFixedHeight(24);
    m_tabBar->setExpanding(false);
    m_tabBar->setUsesScrollButtons(true);
    m_ui->tabLayout->addWidget(m_tabBar);
    m_ui->tabLayout->addStretch();
    m_allWindows = new CMyCtrlTable(m_ui->m_center);
    m_allWindows->setAcceptDrops(false);
    m_allWindows->SetHeaders({Tr("Monitor.Window")});
    AddWindowTable(1);
    m_tabBar->addTab(Tr("Monitor.AllWindows"));
    m_tabBar->addTab(QStringLiteral("%1 %2").arg(Tr("Monitor.Window")).arg(1));
    m_ui->centerLayout->addWidget(m_allWindows);
    m_current = m_allWindows;
    InitTexts();
    ArrangePanels();
    // Connected last: filling the combo and adding the first tab both change the current index,
    // and the slots would run against a half-built widget.
    connect(m_ui->WndNumComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0)
            changeWndNum(m_ui->WndNumComboBox->itemText(index));
    });
    connect(m_tabBar, &QTabBar::currentChanged, this, &CMonitorPlanWidget::changeCurrentWnd);
}

// Creates the table and its row in the list of all windows. Windows must be added in the order 1,
// 2, 3, since both lists are indexed by window - 1. The table copies m_editable now; later changes
// reach it through RefreshAllPlanTable.
CMonitorPlanTable* CMonitorPlanWidget::AddWindowTable(int window)
{
    auto* table = new CMonitorPlanTable(this, nullptr);
    table->SetWindowNumber(window);
    table->SetEditable(m_editable);
    connect(table, &CMonitorPlanTable::sig_show, this, &CMonitorPlanWidget::slot_tableWndShow);
    connect(table, &CMonitorPlanTable::sig_itemChanged, this, &CMonitorPlanWidget::slot_updateTempTask);
    auto* row = new CMyTableItem(table, m_allWindows);
    m_allWindows->AddRow(row);
    row->SetExtraVisible(false);
    const QString label = window == 1 ? QStringLiteral("%1%2").arg(Tr("Monitor.Windows")).arg(1)
                                      : QStringLiteral("%1 %2").arg(Tr("Monitor.Window")).arg(window);
    row->SetTexts({label});
    m_tables << table;
    m_rows << row;
    return table;
}

void CMonitorPlanWidget::InitTexts()
{
    m_ui->m_lbPlanName->setText(Tr("Monitor.TaskName:"));
    m_ui->m_lbWndNum->setText(Tr("Monitor.WindowsCount:"));
    m_ui->m_lbStreamType->setText(Tr("Monitor.StreamType:"));
    m_ui->m_lbStayTime->setText(Tr("Monitor.StayTime:"));
    m_ui->m_lbHour->setText(Tr("Monitor.Hour"));
    m_ui->m_lbMinute->setText(Tr("Monitor.Minute"));
    m_ui->m_lbSecond->setText(Tr("Monitor.Second"));
    m_ui->StreamTypeComboBox->addItems(
        {Tr("Monitor.MainStram"), Tr("Monitor.SubStram")});
    m_ui->addCameraBtn->setText(Tr("Monitor.AddCameras"));
    m_ui->saveAllBtn->setText(Tr("Monitor.SaveAll"));
    m_ui->OKBtn->setText(Tr("Monitor.SaveCurrent"));
    m_ui->clearBtn->setText(Tr("Monitor.Clear"));
    for (QToolButton* b : {static_cast<QToolButton*>(m_ui->saveAllBtn), static_cast<QToolButton*>(m_ui->OKBtn),
                           static_cast<QToolButton*>(m_ui->clearBtn)})
        TourBackup::StyleToolButton(b, QStringLiteral("MainWig_Operate_Btn"));
}

void CMonitorPlanWidget::ArrangePanels()
{
    if (CAppContext::Instance()->Style().m_leftRightSpacing == 0)
        return;
    m_ui->mainLayout->removeWidget(m_ui->left);
    m_ui->mainLayout->removeWidget(m_ui->right);
    m_ui->mainLayout->addWidget(m_ui->right, 0, 0);
    m_ui->mainLayout->addWidget(m_ui->left, 0, 1);
}

// Seconds as text: 1 h, 2 min and 3 s give 3600 + 120 + 3 = 3723.
QString CMonitorPlanWidget::StayTimeText() const
{
    return QString::number(m_ui->hourSpin->value() * 3600 + m_ui->minSpin->value() * 60 + m_ui->secSpin->value());
}

// The combo counts from 0 and the stream types from 1: main stream is 1, sub stream 2.
int CMonitorPlanWidget::StreamTypeValue() const
{
    return m_ui->StreamTypeComboBox->currentIndex() + 1;
}

// With 0 h and 0 min the seconds may not go below 10, so 4 s becomes 10; from 1 min on they may be
// 0 again. Runs when the hour or minute field is left or confirmed.
void CMonitorPlanWidget::onHourMinSpanEdited()
{
    if (m_ui->hourSpin->value() < 1 && m_ui->minSpin->value() < 1) {
        m_ui->secSpin->setMinimum(10);
        if (m_ui->secSpin->value() < 10)
            m_ui->secSpin->setValue(10);
    } else {
        m_ui->secSpin->setMinimum(0);
    }
}

QLineEdit* CMonitorPlanWidget::NameEdit() const { return m_ui->TaskNameEdit; }
CMyFilterTreeView* CMonitorPlanWidget::TreeView() const { return m_ui->treeView; }
QSpinBox* CMonitorPlanWidget::HourSpin() const { return m_ui->hourSpin; }
QSpinBox* CMonitorPlanWidget::MinuteSpin() const { return m_ui->minSpin; }
QSpinBox* CMonitorPlanWidget::SecondSpin() const { return m_ui->secSpin; }
QAbstractButton* CMonitorPlanWidget::SaveCurrentButton() const { return m_ui->OKBtn; }
QAbstractButton* CMonitorPlanWidget::SaveAllButton() const { return m_ui->saveAllBtn; }
QAbstractButton* CMonitorPlanWidget::ClearButton() const { return m_ui->clearBtn; }

// Null for a number outside 1 to the tables made so far. A table beyond m_windowCount is still
// returned, since lowering the count hides a window's row but keeps its table.
CMonitorPlanTable* CMonitorPlanWidget::Table(int window) const
{
    return window >= 1 && window <= m_tables.size() ? m_tables[window - 1] : nullptr;
}

// ---- choosing and loading -----------------------------------------------------------------

void CMonitorPlanWidget::newTaskCreated()
{
    m_isNew = true;
}

// With no item the editor falls back to one empty window and is disabled again, after LoadTask has
// enabled it. Otherwise the editable state is settled before LoadTask, because the tables LoadTask
// may have to create copy m_editable. An id of -1 marks a task not stored yet.
void CMonitorPlanWidget::changeCurrentTask(CMyListItem* item)
{
    if (!item) {
        LoadTask(true, nullptr);
        ClearTables();
        setEnabled(false);
        return;
    }
    XMLTask* task = TaskOf(item);
    if (!task)
        return;
    const bool editable = !RunsTask(task->GetName());
    if (editable != m_editable) {
        m_editable = editable;
        RefreshAllPlanTable();
    }
    LoadTask(task->GetId() == -1, task);
    changeCurrentWnd(0);
    m_allWindows->SetAllRowsState(false);
}

void CMonitorPlanWidget::LoadTask(bool isNew, XMLTask* task)
{
    setEnabled(true);
    m_task = task;
    m_isNew = isNew;
    if (task && !isNew) {
        FieldLimit::ShowStoredName(m_ui->TaskNameEdit, QString::fromUtf8(task->GetName()));
        m_ui->TaskNameEdit->setEnabled(false);
        const int count = task->GetWindowCount();
        const int index = m_ui->WndNumComboBox->findText(QString::number(count));
        // The combo's signal alone would not do: it does not come when the index stays the same,
        // though the task is another. So the combo is set silently and changeWndNum is called once
        // below.
        m_ui->WndNumComboBox->blockSignals(true);
        m_ui->WndNumComboBox->setCurrentIndex(index);
        m_ui->WndNumComboBox->blockSignals(false);
        // A count the combo lacks (a hand-made file) still shows its windows.
        changeWndNum(QString::number(count));
        return;
    }
    m_ui->TaskNameEdit->setText(Tr("New MonitorTask"));
    m_ui->TaskNameEdit->setEnabled(true);
    m_ui->WndNumComboBox->blockSignals(true);
    m_ui->WndNumComboBox->setCurrentIndex(0);
    m_ui->WndNumComboBox->blockSignals(false);
    changeWndNum(QStringLiteral("1"));
}

// Text that is no number from 1 to MONITOR_MAX_WINDOWS changes nothing. One tab is the list of all
// windows, so count() - 1 is the number of window tabs: from 9 windows to 4, tabs 9 to 5 go, the
// last one first, and their rows are hidden; going back to 9 shows the same rows again.
void CMonitorPlanWidget::changeWndNum(const QString& text)
{
    bool ok = false;
    const int count = text.toInt(&ok);
    if (!ok || count < 1 || count > MONITOR_MAX_WINDOWS)
        return;
    m_windowCount = count;
    for (int k = m_tables.size() + 1; k <= count; ++k)
        AddWindowTable(k);
    while (m_tabBar->count() - 1 > count) {
        const int k = m_tabBar->count() - 1;
        m_rows[k - 1]->hide();
        if (m_tabBar->currentIndex() == k)
            changeCurrentWnd(0);
        m_tabBar->removeTab(k);
    }
    while (m_tabBar->count() - 1 < count) {
        const int k = m_tabBar->count();
        m_tabBar->addTab(QStringLiteral("%1 %2").arg(Tr("Monitor.Window")).arg(k));
        m_rows[k - 1]->show();
    }
    // Each window in use is filled, shown or not, because TablesToTask writes them all back: a
    // table left with the last task's rows would overwrite its window with them.
    RefreshTables();
}

void CMonitorPlanWidget::RefreshTables()
{
    for (int k = 1; k <= m_windowCount && k <= m_tables.size(); ++k)
        m_tables[k - 1]->Refresh(m_task);
}

// Moves the chosen table into the centre and gives the one shown before back to its row; an index
// without a table changes nothing. Showing a window's table raises sig_show, which fills it from
// m_task.
void CMonitorPlanWidget::changeCurrentWnd(int index)
{
    QWidget* next = index >= 1 ? Table(index) : m_allWindows;
    if (!next)
        return;
    if (m_current && m_current != next) {
        m_current->hide();
        m_ui->centerLayout->removeWidget(m_current);
        if (m_current != m_allWindows)
            PutBackIntoRow(m_current);
    }
    m_current = next;
    m_ui->centerLayout->addWidget(next);
    next->show();
    // This method is also called from code, so the tab bar follows silently; its signal would call
    // the method again.
    m_tabBar->blockSignals(true);
    m_tabBar->setCurrentIndex(index);
    m_tabBar->blockSignals(false);
}

// Adding the table to the layout of the row's detail part also makes that part its parent again,
// as Qt layouts do. A widget that is no window table, or a row without that layout, is left as it
// is.
void CMonitorPlanWidget::PutBackIntoRow(QWidget* table)
{
    const int k = m_tables.indexOf(static_cast<CMonitorPlanTable*>(table));
    if (k < 0 || !m_rows[k]->DetailPart()->layout())
        return;
    m_rows[k]->DetailPart()->layout()->addWidget(table);
}

// The rows are rebuilt from m_task, so one not yet written there would be lost;
// slot_updateTempTask therefore writes after each change.
void CMonitorPlanWidget::slot_tableWndShow(CMonitorPlanTable* table)
{
    table->Refresh(m_task);
}

void CMonitorPlanWidget::RefreshAllPlanTable()
{
    for (CMonitorPlanTable* t : m_tables)
        t->SetEditable(m_editable);
}

// ---- editing ------------------------------------------------------------------------------

void CMonitorPlanWidget::slot_updateTempTask()
{
    if (!m_task)
        return;
    m_task->SetWindowCount(m_windowCount);
    TablesToTask();
}

void CMonitorPlanWidget::TablesToTask()
{
    // Each window from its table; what the table does not show (presets,
    // the channels of devices this login could not know) stays.
    for (int k = 1; k <= m_windowCount && k <= m_tables.size(); ++k)
        m_tables[k - 1]->WriteInto(m_task->GetWindow(k - 1));
}

// On tab 0 clears every window in use, on tab k window k alone. The task's window is emptied as
// well as the rows, so that channels without a row go too, which WriteInto might have kept.
void CMonitorPlanWidget::ClearTables()
{
    const int tab = m_tabBar->currentIndex();
    const int first = tab >= 1 ? tab : 1;
    const int last = tab >= 1 ? tab : m_windowCount;
    for (int k = first; k <= last && k <= m_tables.size(); ++k) {
        m_tables[k - 1]->ClearRows();
        if (m_task)
            if (XMLWindow* w = m_task->GetWindow(k - 1))
                w->Clear();
    }
}

void CMonitorPlanWidget::on_clearBtn_clicked()
{
    ClearTables();
}

// ---- saving -------------------------------------------------------------------------------

bool CMonitorPlanWidget::SaveCurrent()
{
    if (!m_task)
        return false;
    // A name typed is kept without the blanks at its ends (the list would
    // show " T2 " as "T2"); a name as the task already holds it, an older
    // file's with its blanks, stays byte for byte: the saved live view and a
    // running tour name it so.
    const QString typed = FieldLimit::FieldName(m_ui->TaskNameEdit);
    const bool asHeld = !m_isNew && typed.toUtf8() == QByteArray(m_task->GetName());
    const QString name = asHeld ? typed : typed.trimmed();
    const QByteArray utf8 = name.toUtf8();
    // A name of blanks only would show as an empty entry: refused as an
    // empty one is; any other name is kept if it fits: 63 characters, and
    // 63 bytes of UTF-8 in the task's name field. Each refusal gives the
    // reason that applies.
    if (name.trimmed().isEmpty()) {
        Ask("Tip.Task name is empty or longer than 64!");
        return false;
    }
    // Characters as the operator sees them: an emoji, joined ones included,
    // or a letter with its accent is one.
    const int characters = FieldLimit::CharCount(name);
    if (characters >= 64) {
        TourBackup::Ask(m_ports, Tr("Tip.Task name is longer than 63 characters!").arg(characters),
                        "System.Prompt", true, 0);
        return false;
    }
    // 21 characters of three bytes each make 63 bytes and fit; 22 make 66 and are refused here,
    // though far below 64 characters.
    if (utf8.size() > 63) {
        TourBackup::Ask(m_ports, Tr("Tip.Task name is longer than 63 bytes!").arg(utf8.size()), "System.Prompt",
                        true, 0);
        return false;
    }
    // The running task stays as it is, its name included.
    if (RunsTask(m_task->GetName())) {
        Ask("Tip.Please first stop the task!");
        return false;
    }
    XMLMonitorScheme* scheme = CDataManager::Instance()->MonitorScheme();
    // No other task of the scheme may have the name (a new task, and a saved
    // one renamed), blanks at the ends not counted: they make no other name.
    const QString bare = name.trimmed();
    for (XMLTask* t = scheme->FirstTask(); t; t = scheme->NextTask()) {
        if (QString::fromUtf8(t->GetName()).trimmed() == bare && (m_isNew || t->GetId() != m_task->GetId())) {
            Ask("Tip.This task has exits!");
            return false;
        }
    }
    if (name != typed)
        m_ui->TaskNameEdit->setText(name);
    emit taskNameChanged(name);
    m_task->SetName(utf8.constData());
    const char* notice = "Tip.Edit monitor task";
    XMLTask* stored = m_isNew ? nullptr : scheme->FindTask(m_task->GetId());
    // What the scheme held, put back when the file cannot take the change:
    // the tour runner never runs a tour the drive does not hold; the editor
    // keeps the operator's edit to save again.
    std::unique_ptr<XMLTask> before;
    // Kept for the undo, because adding a task gives m_task another id and m_isNew is cleared
    // before Save. addedId stays 0 when an existing task was overwritten, and the undo tells the
    // two cases apart by it.
    const int idBefore = m_task->GetId();
    const bool newBefore = m_isNew;
    int addedId = 0;
    if (stored) {
        before.reset(stored->Clone());
        stored->CopyFrom(m_task);
    } else {
        // New, or a task the scheme no longer has: added under a new id.
        auto* copy = new XMLTask(-1, "", 0);
        copy->CopyFrom(m_task);
        if (scheme->AddTask(copy) != 0) {
            delete copy;
            Ask("Tip.Create task failed!");
            return false;
        }
        addedId = copy->GetId();
        // With the new id a later save finds the task in the scheme and overwrites it instead of
        // adding a second one.
        m_task->SetId(addedId);
        notice = "Tip.Add new monitor task";
    }
    m_isNew = false;
    if (scheme->Save() != 0) {
        const QString words =
            FailedSaveWords(QString::fromUtf8(scheme->GetPath()), Tr("Tip.Save monitor task failed!"));
        if (stored && before)
            stored->CopyFrom(before.get());
        if (addedId != 0) {
            scheme->RemoveTask(addedId);
            m_task->SetId(idBefore);
        }
        m_isNew = newBefore;
        // The prompt waits until the scheme is back as it was, so nothing that runs while it is
        // open meets a change the file does not hold.
        TourBackup::Ask(m_ports, words, "System.Prompt", true, 1);
        return false;
    }
    CAppContext::Instance()->PostOperationLog(Tr(notice) + QLatin1Char('[') + name + QLatin1Char(']'));
    return true;
}

void CMonitorPlanWidget::on_OKBtn_clicked()
{
    SaveCurrent();
}

// saveAll is sent only after the current task was saved; with no task, a refused name, a running
// tour or a failed write, it is not.
void CMonitorPlanWidget::on_saveAllBtn_clicked()
{
    if (SaveCurrent())
        emit saveAll();
}
