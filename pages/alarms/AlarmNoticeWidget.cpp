/*
 * Lists incoming notices in memory, writes them to the log and shows them by tab. The insert slots
 * look a notice up in the hub, append it to the alarm or the system list under that list's mutex,
 * and add a table row when a matching tab is visible; FillTable rebuilds the rows from the lists
 * at other times. A list that reaches kTrimAt starts a worker thread that shortens the lists,
 * closes the dropped notices in the hub and queues a refill to the GUI thread. The lists are
 * shared with that worker, so they are read and changed under their mutexes.
 */
#include "pages/alarms/AlarmNoticeWidget.h"

#include "ui_AlarmNoticeWidget.h"

#include "core/AppContext.h"
#include "core/LogDb.h"
#include "core/Tr.h"
#include "core/XmlHelpers.h"
#include "pages/alarms/AlarmNoticeText.h"
#include "platform/MyThread.h"
#include "widgets/KitColours.h"
#include "widgets/PlainText.h"

#include <QButtonGroup>
#include <QHeaderView>
#include <QTableWidgetItem>

#include <cstring>

namespace {

} // namespace

CAlarmNoticeWidget::CAlarmNoticeWidget(QWidget* parent)
    : CTitleDialog(parent)
    , m_ui(new Ui::CAlarmNoticeWidget)
    , m_ports(AlarmPages::Ports())
    , m_trimThread(new CMyThread)
{
    auto* form = new QWidget;
    m_ui->setupUi(form);
    ContentLayout()->addWidget(form, 0);
    resize(660, 350);
    setWindowTitle(Tr("Alarm.Show Information"));
    SetTitle(windowTitle());

    QTableWidget* table = m_ui->m_tableAlarm;
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setColumnCount(2);
    table->setRowCount(0);
    table->setColumnWidth(0, 150);

    const struct { QToolButton* button; const char* key; } tabs[] = {
        {m_ui->m_btnDyDetect, "Alarm.DynamicDetect"}, {m_ui->m_btnOutAlarm, "Alarm.OutAlarm"},
        {m_ui->m_btnvideoLose, "Alarm.VideoLose"},    {m_ui->m_btnOtherAlarm, "Alarm.OtherAlarm"},
        {m_ui->m_btnSysInfo, "Alarm.SysInfo"},        {m_ui->m_btnSearch, "Alarm.InfoSearch"}};
    m_tabGroup = new QButtonGroup(this);
    m_tabGroup->setExclusive(true);
    // The index becomes the button's id and reaches slot_ChangeBtnSelect as the tab number, so the
    // array's order must match the TAB_ values.
    for (int i = 0; i < 6; ++i) {
        tabs[i].button->setText(Tr(tabs[i].key));
        m_tabGroup->addButton(tabs[i].button, i);
    }
    m_ui->m_lbUser->setText(Tr("Alarm.User"));

    CAppContext* hub = CAppContext::Instance();
    hub->SetupPictureButton(m_ui->m_btSearch, QStringLiteral("UIInside_Operate_Chk"));
    // The default look paints the search panel light: the texts on it take
    // the dark text of light faces.
    if (hub->OemType() == 0)
        m_ui->widget_2->setStyleSheet(
            QStringLiteral("QToolButton{border:0px;}\t\t\t\t\t\t\t\t\tQWidget#widget_2{background:rgb(241,242,243);"
                           "border-top:1px solid rgb(210,210,210);\tborder-bottom:1px  solid rgb(210,210,210);}")
            + KitColours::LightPanelTexts(QStringLiteral("QWidget#widget_2")));
    else
        m_ui->widget_2->setStyleSheet(QStringLiteral("QToolButton{border:0px;} QWidget#widget_2{%1}")
                                          .arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    m_ui->topWiget->setStyleSheet(hub->StyleValue(QStringLiteral("/MultiView/mainwidget_topWiget"))
                                  + hub->StyleValue(QStringLiteral("/MultiView/mainwidget_tabWidget")));

    connect(m_tabGroup, &QButtonGroup::idClicked, this, &CAlarmNoticeWidget::slot_ChangeBtnSelect);
    connect(table, &QTableWidget::cellClicked, this, &CAlarmNoticeWidget::slot_CellClicked);
    connect(m_ui->m_btSearch, &QToolButton::clicked, this, &CAlarmNoticeWidget::slot_btnSearchClicked);
    m_curTab = TAB_MOTION;
    SetupSearchPanel();
    // This just sets the function to run; StartTrimIfDue starts the thread when a list has grown
    // long enough.
    m_trimThread->SetThreadFunc(&CAlarmNoticeWidget::TrimNoticeLists, this);
}

CAlarmNoticeWidget::~CAlarmNoticeWidget()
{
    // A trim run works on this object's lists and mutexes, so it must end before they are
    // destroyed. A refill it has queued is dropped by Qt together with the receiver.
    m_trimThread->wait();
}

QString CAlarmNoticeWidget::AlarmTypeName(int type)
{
    return AlarmNoticeText::TypeName(type);
}

// The four alarm tabs share types 0 to 7 without overlap. The system and search tabs show no alarm
// type, so an arriving alarm adds no row while one of them is open.
bool CAlarmNoticeWidget::TabShowsType(int tab, int type)
{
    switch (tab) {
    case TAB_MOTION: return type == 1;
    case TAB_INPUT: return type == 0;
    case TAB_LOSS: return type == 3;
    case TAB_OTHER: return type == 2 || (type >= 4 && type <= 7);
    default: return false;
    }
}

std::vector<int> CAlarmNoticeWidget::AlarmIds()
{
    // The ids are copied so that callers can look each one up in the hub without holding the
    // mutex.
    std::lock_guard<std::mutex> lock(m_alarmMutex);
    return std::vector<int>(m_alarmList.begin(), m_alarmList.end());
}

std::vector<int> CAlarmNoticeWidget::SysInfoIds()
{
    std::lock_guard<std::mutex> lock(m_sysInfoMutex);
    std::vector<int> ids;
    for (const SysInfoEntry& e : m_sysInfoList)
        ids.push_back(e.noticeId);
    return ids;
}

QStringList CAlarmNoticeWidget::SysInfoTexts()
{
    std::lock_guard<std::mutex> lock(m_sysInfoMutex);
    QStringList texts;
    for (const SysInfoEntry& e : m_sysInfoList)
        texts << QString::fromUtf8(e.text);
    return texts;
}

bool CAlarmNoticeWidget::WaitTrim(unsigned long ms)
{
    // Both tests are needed: the flag is cleared shortly before the thread ends, and a thread that
    // is not running does not by itself show that no trim is due.
    return m_trimThread->wait(ms) && !m_trimRunning.load();
}

int CAlarmNoticeWidget::Ask(const char* key)
{
    return m_ports.ask(Tr(key), Tr("System.Prompt"), true, 0);
}

// ---- notices in ---------------------------------------------------------------

void CAlarmNoticeWidget::slot_InsertOneAlarmToTalbe(long noticeId)
{
    AlarmNotice notice;
    // A notice the hub no longer holds is neither logged nor listed.
    if (!CAppContext::Instance()->FindAlarmNotice(int(noticeId), notice))
        return;
    if (LogDb* log = m_ports.logDb())
        log->InsertAlarm(notice);
    size_t listed = 0;
    {
        std::lock_guard<std::mutex> lock(m_alarmMutex);
        m_alarmList.push_back(notice.id);
        listed = m_alarmList.size();
        // Called inside the lock, with the size that includes the new entry, so the entry that
        // makes the list reach kTrimAt is the one that starts the trim.
        StartTrimIfDue(listed);
    }
    // A hidden window gets no row here; showEvent rebuilds the table from the list.
    if (isVisible() && TabShowsType(m_curTab, notice.alarmType)) {
        InsertAlarmRow(notice);
        KeepRowsWithin(listed);
    }
}

void CAlarmNoticeWidget::slot_InsertOneSysInfo(long noticeId, const QString& text)
{
    AlarmNotice notice;
    if (!CAppContext::Instance()->FindAlarmNotice(int(noticeId), notice))
        return;
    SysInfoEntry entry;
    entry.noticeId = notice.id;
    XmlHelpers::CopyText(entry.text, text.toUtf8().constData());
    // Operator notices alone go to the operation log; any other notice passed to this slot is just
    // listed and shown.
    if (notice.alarmType == kOperationLogNoticeType) {
        if (LogDb* log = m_ports.logDb()) {
            OperationLogEntry record;
            record.notice = &notice;
            // Copies the whole field with its terminating zero, so entry.text must be no smaller
            // than record.text.
            std::memcpy(record.text, entry.text, sizeof(record.text));
            log->InsertOperation(record);
        }
    }
    size_t listed = 0;
    {
        std::lock_guard<std::mutex> lock(m_sysInfoMutex);
        m_sysInfoList.push_back(entry);
        listed = m_sysInfoList.size();
        StartTrimIfDue(listed);
    }
    if (isVisible() && m_curTab == TAB_SYSINFO) {
        Row row;
        row.noticeId = notice.id;
        row.time = notice.time;
        row.handled = notice.handled != 0;
        row.description = QString::fromUtf8(entry.text);
        PutRowOnTop(row);
        KeepRowsWithin(listed);
    }
}

// Called under the lock of the list that grew.
void CAlarmNoticeWidget::StartTrimIfDue(size_t listSize)
{
    // The size is tested first because exchange sets the flag: were it set for a short list, no
    // run would follow to clear it and no trim could start again. When the flag was already set, a
    // run is under way and is left to finish.
    if (listSize < size_t(kTrimAt) || m_trimRunning.exchange(true))
        return;
    // A run that has just ended may still be leaving its thread.
    m_trimThread->wait();
    // Waiting above with a list's mutex held cannot block for good, because a run clears the flag
    // after it has let go of both mutexes.
    m_trimThread->start(QThread::InheritPriority);
}

// ---- rows -----------------------------------------------------------------------

namespace {

// The time and text cells of a table row: red until the notice is handled.
void SetRowItems(QTableWidget* table, int r, int64_t time, int noticeId, bool handled, const QString& description)
{
    auto* clock = new QTableWidgetItem(AlarmNoticeText::ClockText(time));
    // The time cell carries the notice's id; slot_CellClicked reads it there under the same role.
    clock->setData(Qt::UserRole + 1, qlonglong(noticeId));
    auto* text = new QTableWidgetItem(description);
    // The column is as wide as the window; a long text is elided there and
    // read whole under the pointer, on one line as the cell draws it.
    text->setToolTip(OneLineText(description));
    for (QTableWidgetItem* cell : {clock, text})
        CAlarmNoticeWidget::MarkHandled(cell, handled);
    table->setItem(r, 0, clock);
    table->setItem(r, 1, text);
}

} // namespace

CAlarmNoticeWidget::Row CAlarmNoticeWidget::AlarmRow(const AlarmNotice& notice)
{
    Row row;
    row.noticeId = notice.id;
    row.time = notice.time;
    row.handled = notice.handled != 0;
    // A device that is gone leaves the description empty.
    row.description = AlarmNoticeText::Description(notice, AlarmTypeName(notice.alarmType), notice.alarmType <= 3);
    return row;
}

void CAlarmNoticeWidget::PutRowOnTop(const Row& row)
{
    m_ui->m_tableAlarm->insertRow(0);
    SetRowItems(m_ui->m_tableAlarm, 0, row.time, row.noticeId, row.handled, row.description);
}

void CAlarmNoticeWidget::InsertAlarmRow(const AlarmNotice& notice)
{
    PutRowOnTop(AlarmRow(notice));
}

// Rows of notices a trim dropped go at the next refill; meanwhile the table
// is kept from growing past its list.
void CAlarmNoticeWidget::KeepRowsWithin(size_t listSize)
{
    QTableWidget* table = m_ui->m_tableAlarm;
    // Rows go from the bottom, where the oldest are, since new ones are put on top. A table of 12
    // rows over a list of 10 entries loses its last two. A tab that shows part of the list has
    // fewer rows anyway and is left alone.
    while (table->rowCount() > 0 && size_t(table->rowCount()) > listSize)
        table->removeRow(table->rowCount() - 1);
}

void CAlarmNoticeWidget::FillRows(const std::vector<Row>& oldestFirst, bool)
{
    QTableWidget* table = m_ui->m_tableAlarm;
    table->setUpdatesEnabled(false);
    // The rows are made in one step and the repaint held back, so a long list does not redraw the
    // table for each cell.
    table->setRowCount(int(oldestFirst.size()));
    int r = 0;
    // The list runs from oldest to newest and the table the other way: ids 3, 5, 9 become rows 9,
    // 5, 3.
    for (auto it = oldestFirst.rbegin(); it != oldestFirst.rend(); ++it, ++r)
        SetRowItems(table, r, it->time, it->noticeId, it->handled, it->description);
    table->setUpdatesEnabled(true);
}

void CAlarmNoticeWidget::slot_CellClicked(int row, int)
{
    QTableWidget* table = m_ui->m_tableAlarm;
    QTableWidgetItem* clock = table->item(row, 0);
    if (!clock)
        return;
    // Rows of a log search carry no id, so a click on one reads 0 and stops at the next test.
    const int id = clock->data(Qt::UserRole + 1).toInt();
    // The cells change colour once the hub has accepted the acknowledgement, so the table does not
    // show a notice as handled that the hub still counts as open.
    if (id <= 0 || !CAppContext::Instance()->AcknowledgeAlarmNotice(id))
        return;
    MarkHandled(clock, true);
    if (QTableWidgetItem* text = table->item(row, 1))
        MarkHandled(text, true);
}

// An invalid QVariant removes the cell's own colour, and the table's style decides it again.
void CAlarmNoticeWidget::MarkHandled(QTableWidgetItem* cell, bool handled)
{
    // A notice not yet handled stands out in red; a handled one is in the
    // table's plain text. Both are read on the program's dark table, where
    // black could not be read and pure red hardly.
    if (handled)
        cell->setData(Qt::ForegroundRole, QVariant());
    else
        cell->setForeground(KitColours::Warning());
}

void CAlarmNoticeWidget::slot_ChangeBtnSelect(int tab)
{
    if (tab < TAB_MOTION || tab > TAB_SEARCH)
        return;
    m_curTab = tab;
    FillTable(tab);
}

void CAlarmNoticeWidget::showEvent(QShowEvent* event)
{
    // Notices that came while the window was hidden are in the lists but not in the table, so the
    // rows are rebuilt before it appears. On the search tab this clears the earlier results.
    FillTable(m_curTab);
    CTitleDialog::showEvent(event);
}

void CAlarmNoticeWidget::FillTable(int tab)
{
    QTableWidget* table = m_ui->m_tableAlarm;
    table->clearContents();
    table->setRowCount(0);
    table->setHorizontalHeaderLabels({Tr("Alarm.Time"), Tr("Alarm.Event Description")});
    // Hidden for every tab first; the search branch below shows it again.
    m_ui->widget_2->hide();
    CAppContext* hub = CAppContext::Instance();
    std::vector<Row> rows;
    if (tab >= TAB_MOTION && tab <= TAB_OTHER) {
        for (int id : AlarmIds()) {
            AlarmNotice notice;
            // The list holds the alarms of all four tabs, so each is looked up for its type; one
            // the hub has closed is passed over.
            if (!hub->FindAlarmNotice(id, notice) || !TabShowsType(tab, notice.alarmType))
                continue;
            Row row = AlarmRow(notice);
            row.noticeId = id;
            if (!row.description.isEmpty()) // a notice whose device is gone gets no row
                rows.push_back(row);
        }
    } else if (tab == TAB_SYSINFO) {
        std::deque<SysInfoEntry> entries;
        {
            std::lock_guard<std::mutex> lock(m_sysInfoMutex);
            // Copied under the lock and read after it, so that the hub is not asked while the list
            // is held.
            entries = m_sysInfoList;
        }
        for (const SysInfoEntry& e : entries) {
            Row row;
            row.noticeId = e.noticeId;
            AlarmNotice notice;
            if (hub->FindAlarmNotice(e.noticeId, notice)) {
                row.time = notice.time;
                row.handled = notice.handled != 0;
            } else {
                // The text was kept in the entry, so the row can still be shown; with no notice
                // left to acknowledge, it appears as handled and not in red.
                row.handled = true;
            }
            row.description = QString::fromUtf8(e.text);
            rows.push_back(row);
        }
    } else if (tab == TAB_SEARCH) {
        m_ui->widget_2->show();
        PrepareSearchTab();
        // The table stays empty here until the user starts a search.
        return;
    }
    FillRows(rows, true);
}

// ---- trim (worker thread) ---------------------------------------------------------

void CAlarmNoticeWidget::TrimNoticeLists(void* self)
{
    // The thread function gets the dialog as a plain pointer; it stays valid because the
    // destructor waits for the thread.
    auto* dialog = static_cast<CAlarmNoticeWidget*>(self);
    // The hub is held for the run (it may be released meanwhile).
    CAppContext* hub = CAppContext::Acquire();
    dialog->TrimAlarmList(hub);
    dialog->TrimSysInfoList(hub);
    hub->Unref();
    // Cleared after both lists are done. From here a new notice may ask for another run, which
    // first waits for this thread to end.
    dialog->m_trimRunning.store(false);
    // The rows of dropped notices leave the table when it is refilled.
    QMetaObject::invokeMethod(
        dialog,
        [dialog] {
            // Runs later on the GUI thread, so the state is checked then. The search tab is left
            // alone, since a refill would wipe the results on show.
            if (dialog->isVisible() && dialog->m_curTab != TAB_SEARCH)
                dialog->FillTable(dialog->m_curTab);
        },
        Qt::QueuedConnection);
}

namespace {

// Drops up to `step` ids of a list of at least `threshold`: handled ones
// (and those the hub no longer holds) first, then the oldest; each dropped
// notice is closed in the hub. idOf gives an entry's notice id.
template <typename Entry, typename IdOf>
void TrimList(CAppContext* hub, std::deque<Entry>& list, size_t threshold, size_t step, IdOf idOf)
{
    // Each list is measured for itself: a run started by one of them leaves the other untouched
    // while it is below the threshold.
    if (list.size() < threshold)
        return;
    std::vector<bool> drop(list.size(), false);
    size_t dropped = 0;
    // With a step of 3 and five entries of which the second and fourth are handled, this pass
    // marks those two and the next pass marks the first; the third and fifth are kept.
    for (size_t i = 0; i < list.size() && dropped < step; ++i) {
        AlarmNotice notice;
        if (!hub->FindAlarmNotice(idOf(list[i]), notice) || notice.handled) {
            drop[i] = true;
            ++dropped;
        }
    }
    // Reached with work left when too few were handled; it goes from the front, where the oldest
    // entries are, and gives up notices nobody has acknowledged.
    for (size_t i = 0; i < list.size() && dropped < step; ++i) {
        if (!drop[i]) {
            drop[i] = true;
            ++dropped;
        }
    }
    std::deque<Entry> kept;
    for (size_t i = 0; i < list.size(); ++i) {
        // Entries are marked first and sorted out here in one go, so the indexes stay valid during
        // the passes and the kept ones keep their order.
        if (drop[i])
            hub->CloseAlarmNotice(idOf(list[i]));
        else
            kept.push_back(list[i]);
    }
    list.swap(kept);
}

} // namespace

void CAlarmNoticeWidget::TrimAlarmList(CAppContext* hub)
{
    // Held for the whole trim: an entry appended between the copying and the swap would be lost.
    // An insert on the GUI thread waits meanwhile.
    std::lock_guard<std::mutex> lock(m_alarmMutex);
    TrimList(hub, m_alarmList, kTrimAt, kTrimStep, [](int id) { return id; });
}

void CAlarmNoticeWidget::TrimSysInfoList(CAppContext* hub)
{
    // Taken after the alarm list's mutex has been released, so a run never holds both at once and
    // the order of the two cannot cause a deadlock.
    std::lock_guard<std::mutex> lock(m_sysInfoMutex);
    TrimList(hub, m_sysInfoList, kTrimAt, kTrimStep, [](const SysInfoEntry& e) { return e.noticeId; });
}
