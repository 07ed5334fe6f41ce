// CAlarmNoticeWidget, its search tab: the alarm and operation logs searched
// by user, alarm type, device, channel and time, and the panel's device list
// following the data store.
#include "pages/alarms/AlarmNoticeWidget.h"

#include "ui_AlarmNoticeWidget.h"

#include "core/DataManager.h"
#include "core/LogDb.h"
#include "core/Tr.h"
#include "core/XmlUserInfo.h"
#include "pages/alarms/AlarmNoticeText.h"
#include "pages/live/DeviceTreeData.h"
#include "widgets/KitColours.h"
#include "widgets/PlainText.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QDir>
#include <QTableWidgetItem>

#include <vector>

namespace {

// Types whose alarms belong to the whole device (no channel).
bool DeviceWideType(int type)
{
    // Type 6 is not among these, so a search for it offers a channel and prints one in its
    // results.
    return type == 4 || type == 5 || type == 7;
}

} // namespace

// Runs once, from the constructor. The combos are filled before their signals are connected, so
// filling them calls no slot; the members that the slots would have set are therefore set by hand
// here.
void CAlarmNoticeWidget::SetupSearchPanel()
{
    Ui::CAlarmNoticeWidget* ui = m_ui.get();
    m_searchKindGroup = new QButtonGroup(this);
    m_searchKindGroup->addButton(ui->m_radioAlarm, 0);
    m_searchKindGroup->addButton(ui->m_radioOperate, 1);
    ui->m_radioAlarm->setChecked(true);
    connect(m_searchKindGroup, &QButtonGroup::idClicked, this, &CAlarmNoticeWidget::slot_btnSearchInfo);
    ui->m_radioAlarm->setText(Tr("Alarm.AlarmInfo"));
    ui->m_radioOperate->setText(Tr("Alarm.SysInfo"));
    // Checking a button in code does not emit idClicked, so the mode is set to match the checked
    // button.
    m_searchMode = 0;

    FillUserCombo();

    for (int type = 0; type <= 7; ++type)
        ui->m_cmbAlarmType->addItem(AlarmTypeName(type), type);
    ui->m_cmbAlarmType->setCurrentIndex(0);
    // Matches the type selected above: the channel list starts out as one of alarm inputs.
    m_channelKind = 0;

    const QDate today = QDate::currentDate();
    ui->m_timeBeg->setDateTime(QDateTime(today, QTime(0, 0, 0)));
    ui->m_timeEnd->setDateTime(QDateTime(today, QTime(23, 59, 59)));

    CDataManager* store = CDataManager::Instance();
    for (DEVICE_INFO* dev = store->FirstDevice(); dev; dev = store->NextDevice()) {
        AddDeviceEntry(*dev);
        // Each device the walk hands out is released once its entry is made; the combo keeps just
        // its text and id.
        dev->Release();
    }

    // activated comes from the user's choice alone, so a device selected by code does not refill
    // the channels; PrepareSearchTab does that when the tab is shown. currentIndexChanged also
    // reports changes made by code.
    connect(ui->m_cmbDevice, qOverload<int>(&QComboBox::activated), this, &CAlarmNoticeWidget::slot_cmbDevChange);
    connect(ui->m_cmbAlarmType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CAlarmNoticeWidget::slot_cmgTypeChange);
    ui->m_lbAlarmType->setText(Tr("Alarm.AlarmType"));
    ui->m_lbDevice->setText(Tr("Alarm.Device"));
    ui->m_lbChannel->setText(Tr("Alarm.ChannelNo"));
    ui->m_lbStartTime->setText(Tr("Alarm.StartTime"));
    ui->m_lbEndTime->setText(Tr("Alarm.EndTime"));
    ui->m_btSearch->setText(Tr("Alarm.Search"));
}

void CAlarmNoticeWidget::AddDeviceEntry(const DEVICE_INFO& dev)
{
    m_ui->m_cmbDevice->addItem(OneLineText(DeviceTreeData::DeviceText(dev)), qlonglong(dev.ID));
}

int CAlarmNoticeWidget::FindDeviceItem(long device) const
{
    // The id is wrapped in the same type AddDeviceEntry stored it with, so the values compare
    // equal; the result is -1 when the device is not listed.
    return m_ui->m_cmbDevice->findData(qlonglong(device));
}

// Offers a choice of users to the admin alone. For any other user the combo is hidden and stays
// empty, so its index is -1 and both searches pass an empty user name.
void CAlarmNoticeWidget::FillUserCombo()
{
    Ui::CAlarmNoticeWidget* ui = m_ui.get();
    ui->m_cmbUser->clear();
    CDataManager* store = CDataManager::Instance();
    QDir folder(store->ProgramFolder());
    if (!folder.cd(QStringLiteral("../User"))) {
        Ask("Tip.Can't find the user!");
        return;
    }
    const QString admin = QStringLiteral("admin");
    if (store->CurrentUserName().compare(admin, Qt::CaseInsensitive) != 0) {
        ui->m_cmbUser->hide();
        ui->m_lbUser->hide();
        return;
    }
    ui->m_cmbUser->show();
    ui->m_lbUser->show();
    ui->m_cmbUser->addItem(admin);
    if (CUserListXml* users = store->UserList()) {
        CUserListEntry entry;
        for (int r = users->FirstUser(&entry); r == 0; r = users->NextUser(&entry)) {
            const QString name = QString::fromUtf8(entry.UserName);
            // The admin is already the first entry; skipping the name here, in any letter case,
            // keeps it from being listed twice.
            if (name.compare(admin, Qt::CaseInsensitive) != 0)
                ui->m_cmbUser->addItem(name);
        }
    }
}

void CAlarmNoticeWidget::FillChannelCombo(int device, int kind)
{
    QComboBox* channels = m_ui->m_cmbChannel;
    channels->clear();
    DEVICE_INFO dev;
    // A device the store no longer has leaves the list empty, and an alarm search then passes
    // channel -1.
    if (!CDataManager::Instance()->CopyDevice(device, dev))
        return;
    // Kind 0 counts the device's alarm inputs, any other kind its channels. Entries show numbers
    // from 1 but carry them from 0: with a count of 4 the texts are 1 to 4 and the data 0 to 3.
    const int count = kind == 0 ? dev.AlarmChannel : dev.TotalChannel;
    for (int i = 0; i < count; ++i)
        channels->addItem(QString::number(i + 1), i);
    if (count > 0)
        channels->setCurrentIndex(0);
}

void CAlarmNoticeWidget::ShowChannelControls(int type)
{
    const bool show = !DeviceWideType(type);
    m_ui->m_lbChannel->setVisible(show);
    m_ui->m_cmbChannel->setVisible(show);
}

// Called by FillTable each time the search tab is filled. The channel list is rebuilt from the
// store, since the device's counts may have changed while another tab was shown.
void CAlarmNoticeWidget::PrepareSearchTab()
{
    Ui::CAlarmNoticeWidget* ui = m_ui.get();
    ui->m_cmbChannel->clear();
    if (ui->m_cmbDevice->currentIndex() >= 0)
        FillChannelCombo(ui->m_cmbDevice->currentData().toInt(), m_channelKind);
    if (ui->m_cmbAlarmType->currentIndex() >= 0)
        ShowChannelControls(ui->m_cmbAlarmType->currentData().toInt());
}

// The kind is the button's id in the group: 0 for the alarm log, 1 for the operation log. The
// operation log is searched by user and time alone, so its mode takes the type, device and channel
// controls out of use.
void CAlarmNoticeWidget::slot_btnSearchInfo(int kind)
{
    Ui::CAlarmNoticeWidget* ui = m_ui.get();
    const bool alarms = kind == 0;
    ui->m_lbAlarmType->setVisible(alarms);
    ui->m_cmbAlarmType->setEnabled(alarms);
    ui->m_cmbAlarmType->setVisible(alarms);
    ui->m_cmbDevice->setEnabled(alarms);
    ui->m_lbChannel->setVisible(alarms);
    ui->m_cmbChannel->setEnabled(alarms);
    ui->m_cmbChannel->setVisible(alarms);
    ui->widget_3->setVisible(alarms);
    // Read by slot_btnSearchClicked to choose which log to search.
    m_searchMode = kind;
}

void CAlarmNoticeWidget::slot_cmbDevChange(int index)
{
    m_ui->m_cmbChannel->clear();
    if (index < 0)
        return;
    FillChannelCombo(m_ui->m_cmbDevice->itemData(index).toInt(), m_channelKind);
}

void CAlarmNoticeWidget::slot_cmgTypeChange(int index)
{
    if (index < 0)
        return;
    const int type = m_ui->m_cmbAlarmType->itemData(index).toInt();
    ShowChannelControls(type);
    // Only a move between alarm inputs and the other types changes the list.
    if ((type == 0 || m_channelKind == 0) && type != m_channelKind) {
        // Going from type 0 to 1 refills the list with the device's channels; from 1 to 3 keeps it
        // and the channel chosen in it, and m_channelKind stays 1; from 3 back to 0 refills it
        // with the alarm inputs.
        m_ui->m_cmbChannel->clear();
        if (m_ui->m_cmbDevice->currentIndex() >= 0)
            FillChannelCombo(m_ui->m_cmbDevice->currentData().toInt(), type);
        m_channelKind = type;
    }
}

void CAlarmNoticeWidget::slot_btnSearchClicked()
{
    // The old results go first, so a search that is refused or finds nothing leaves an empty table
    // rather than rows of an earlier query.
    m_ui->m_tableAlarm->clearContents();
    m_ui->m_tableAlarm->setRowCount(0);
    if (m_searchMode == 0)
        SearchAlarmLog();
    else
        SearchOperationLog();
}

namespace {

// The edits' range as seconds: the end edit names the last second searched,
// which the log's exclusive end would leave out, so the query ends one later.
void SearchRange(const QDateTimeEdit* begin, const QDateTimeEdit* end, int64_t& from, int64_t& to, int64_t& endShown)
{
    from = begin->dateTime().toSecsSinceEpoch();
    endShown = end->dateTime().toSecsSinceEpoch();
    // With the default edits, 00:00:00 to 23:59:59 of one day, the query ends at the next midnight
    // and so takes in the last second. endShown keeps the value as the user sees it, for the order
    // check.
    to = endShown + 1;
}

void AddResultRow(QTableWidget* table, int64_t time, const QString& text, bool redTime)
{
    // Each row goes in on top, so the table shows the records in the reverse of the order they are
    // added: the last one added is the first row.
    table->insertRow(0);
    auto* clock = new QTableWidgetItem(AlarmNoticeText::DateTimeText(time));
    if (redTime)
        clock->setForeground(KitColours::Warning());
    table->setItem(0, 0, clock);
    table->setItem(0, 1, new QTableWidgetItem(text));
}

} // namespace

void CAlarmNoticeWidget::SearchAlarmLog()
{
    Ui::CAlarmNoticeWidget* ui = m_ui.get();
    int64_t begin = 0, end = 0, endShown = 0;
    SearchRange(ui->m_timeBeg, ui->m_timeEnd, begin, end, endShown);
    if (ui->m_cmbDevice->currentIndex() < 0) {
        Ask("Tip.Please select one device!");
        return;
    }
    if (ui->m_cmbAlarmType->currentIndex() < 0) {
        Ask("Tip.Please select the search alarm type!");
        return;
    }
    // Compared with the shown end, not the query's: with both edits at the same second, begin
    // would still be less than end and the check would let the range pass.
    if (begin >= endShown) {
        Ask("Tip.Please make sure the search time is right!");
        return;
    }
    AlarmLogQuery query;
    query.user = ui->m_cmbUser->currentIndex() >= 0 ? ui->m_cmbUser->currentText() : QString();
    query.device = ui->m_cmbDevice->currentData().toInt();
    query.channel = ui->m_cmbChannel->currentIndex() >= 0 ? ui->m_cmbChannel->currentData().toInt() : -1;
    query.alarmType = ui->m_cmbAlarmType->currentData().toInt();
    query.start = begin;
    query.end = end;
    query.maxRows = kSearchRows;
    // The log writes its records straight into this buffer, so its size and query.maxRows must
    // stay the same number.
    std::vector<AlarmNotice> results(static_cast<size_t>(kSearchRows));
    LogDb* log = m_ports.logDb();
    // A log that cannot be had counts as -1 and ends in the same prompt as a search without a
    // match.
    const int found = log ? log->QueryAlarms(query, results.data()) : -1;
    if (found <= 0) {
        Ask("Tip.No log info!");
        return;
    }
    const QString typeText = ui->m_cmbAlarmType->currentText();
    for (int i = 0; i < found; ++i) {
        const AlarmNotice& r = results[size_t(i)];
        // The query asks for a single alarm type, so the combo's current text names the type of
        // every result.
        const QString text = AlarmNoticeText::Description(r, typeText, !DeviceWideType(r.alarmType));
        if (text.isEmpty()) // its device is gone
            continue;
        AddResultRow(ui->m_tableAlarm, r.time, text, true);
    }
}

void CAlarmNoticeWidget::SearchOperationLog()
{
    Ui::CAlarmNoticeWidget* ui = m_ui.get();
    int64_t begin = 0, end = 0, endShown = 0;
    SearchRange(ui->m_timeBeg, ui->m_timeEnd, begin, end, endShown);
    if (begin >= endShown) {
        Ask("Tip.Please make sure the search time is right!");
        return;
    }
    const QString user = ui->m_cmbUser->currentIndex() >= 0 ? ui->m_cmbUser->currentText() : QString();
    std::vector<AlarmNotice> times(static_cast<size_t>(kSearchRows));
    std::vector<OperationLogEntry> records(static_cast<size_t>(kSearchRows));
    // Each record points to the notice at the same index, and the log fills in the time through
    // that pointer. Neither vector may be resized after this, as moved elements would leave the
    // pointers dangling.
    for (size_t i = 0; i < records.size(); ++i)
        records[i].notice = &times[i];
    LogDb* log = m_ports.logDb();
    const int found = log ? log->QueryOperations(user, begin, end, records.data(), kSearchRows) : -1;
    if (found <= 0) {
        Ask("Tip.No log info!");
        return;
    }
    // The time comes from the notice and the text from the record, both at index i.
    for (int i = 0; i < found; ++i)
        AddResultRow(ui->m_tableAlarm, times[size_t(i)].time, QString::fromUtf8(records[size_t(i)].text), false);
}

// ---- the device list follows the data store -------------------------------------

void CAlarmNoticeWidget::slot_addDevice(long device)
{
    DEVICE_INFO dev;
    // A device already listed is not added again, so a repeated signal leaves one entry.
    if (!CDataManager::Instance()->CopyDevice(int(device), dev) || FindDeviceItem(device) >= 0)
        return;
    AddDeviceEntry(dev);
}

void CAlarmNoticeWidget::slot_delDevice(long device, long)
{
    const int index = FindDeviceItem(device);
    if (index >= 0)
        m_ui->m_cmbDevice->removeItem(index);
    // The device's alarms leave the log even when the combo had no entry for it.
    if (LogDb* log = m_ports.logDb())
        log->DeleteAlarmsOfDevice(int32_t(device));
}

void CAlarmNoticeWidget::slot_UpDateDevice(long device)
{
    DEVICE_INFO dev;
    const int index = FindDeviceItem(device);
    if (index < 0 || !CDataManager::Instance()->CopyDevice(int(device), dev))
        return;
    m_ui->m_cmbDevice->setItemText(index, OneLineText(DeviceTreeData::DeviceText(dev)));
    // The channel counts may have changed along with the name, so the channel list of the selected
    // device is rebuilt; other devices get theirs when they are chosen.
    if (index == m_ui->m_cmbDevice->currentIndex())
        slot_cmbDevChange(index);
}
