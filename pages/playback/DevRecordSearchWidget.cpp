/*
 * Turns ticked channels and the form's day, times and type into record queries and sends them one
 * after another. Ticks arrive through slot_OnClickTree, which keeps m_checkedChannels in the order
 * of ticking; slot_btnSearch then builds either the single m_query or the list m_queries, and
 * m_multiChannel tells the later steps which of the two is in force. SendQuery gives a query its
 * search id and registers it, and QueryNextChannel moves on to the next one until the search
 * button is enabled again. The ids kept in the queries later lead back to the stored results of a
 * channel, while playback by time looks its result sets up by device and channel.
 */
#include "pages/playback/DevRecordSearchWidget.h"

#include "ui_DevRecordSearchWidget.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "device/PlaybackRegistry.h"
#include "logic/PlaybackHandle.h"
#include "pages/playback/RecordDeviceTree.h"
#include "pages/playback/SearchPanelLook.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHeaderView>

#include <cstring>

namespace {

struct TypeItem {
    const char* key;
    int recordType;
};
// The type list: index (and item data) -> record type.
const TypeItem kTypes[] = {{"Playback.Record All", 0}, {"Playback.Normal", 3}, {"Playback.Manual", 4},
                           {"Playback.Alarm", 1},      {"Playback.Motion", 2}};

} // namespace

CDevRecordSearchWidget::CDevRecordSearchWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui::CDevRecordSearchWidget)
{
    m_ui->setupUi(this);
    m_tree.reset(new CRecordDeviceTree(m_ui->m_deviceTree));
    m_tree->SetChannelHook([this](QTreeWidgetItem* item, int device, int channel) { AddCheckBox(item, device, channel); });
    m_tree->SetDeviceGoneHook([this](QTreeWidgetItem*, int device) { ForgetDevice(device); });
    CAppContext* hub = CAppContext::Instance();

    setStyleSheet(QStringLiteral("QWidget#m_backwidget{%1}").arg(hub->SideBorderStyle(1)));
    m_ui->m_gpDevice->setTitle(Tr("Playback.Device"));
    m_ui->m_deviceTree->setHeaderLabels({Tr("Playback.DevName"), Tr("Playback.Check state")});
    m_ui->m_deviceTree->setColumnCount(2);
    m_ui->m_deviceTree->setHeaderHidden(true);
    m_ui->m_deviceTree->setColumnWidth(0, 150);
    m_ui->m_group2->setTitle(QString());
    m_ui->m_lbStartTime->setText(Tr("Playback.StartTime"));
    m_ui->m_lbEndTime->setText(Tr("Playback.EndTime"));
    SearchPanelLook::SetupTimes(m_ui->m_timeBeg, m_ui->m_timeEnd);
    SearchPanelLook::SetupCalendar(m_ui->m_calendar);
    m_ui->groupBox->setTitle(Tr("Playback.Type"));
    m_ui->m_radioRecord->setText(Tr("Playback.Record"));
    m_ui->m_radioPicture->setText(Tr("Playback.Picture"));
    m_ui->m_lbtype->setText(Tr("Playback.Search Type"));
    for (size_t i = 0; i < sizeof kTypes / sizeof kTypes[0]; ++i)
        m_ui->m_cmbsearchtype->addItem(Tr(kTypes[i].key), int(i));
    // The list is filled and set before its signal is connected, so slot_OnChangeType does not run
    // here; m_recordType keeps its initial 0, which is also the type of entry 0.
    m_ui->m_cmbsearchtype->setCurrentIndex(0);
    m_ui->m_btnSearch->setText(Tr("Playback.Query"));
    m_ui->m_btnSearchResult->setText(Tr("Playback.ShowSearchResult"));
    hub->SetupPictureButton(m_ui->m_btnSearch, QStringLiteral("UIInside_Operate_Chk"));
    hub->SetupPictureButton(m_ui->m_btnSearchResult, QStringLiteral("UIInside_Operate_Chk"));
    SearchPanelLook::FixPanelWidth(this);

    auto* group = new QButtonGroup(this);
    // The button ids become the argument of slot_btnRecordOrPic and are kept as m_pictureMode: 0
    // for recordings, 1 for pictures.
    group->addButton(m_ui->m_radioRecord, 0);
    group->addButton(m_ui->m_radioPicture, 1);
    m_ui->m_radioRecord->setChecked(true);
    connect(group, &QButtonGroup::idClicked, this,
            &CDevRecordSearchWidget::slot_btnRecordOrPic);
    connect(m_ui->m_cmbsearchtype, static_cast<void (QComboBox::*)(int)>(&QComboBox::currentIndexChanged), this,
            &CDevRecordSearchWidget::slot_OnChangeType);
    connect(m_ui->m_btnSearch, &QToolButton::clicked, this, &CDevRecordSearchWidget::slot_btnSearch);
    connect(m_ui->m_deviceTree, &QTreeWidget::itemClicked, this, &CDevRecordSearchWidget::slot_OnClickTree);
    // The panel's own button listens to the same signal that outside listeners get, so emitting
    // sig_EnableSearch is the one way the button is switched here.
    connect(this, &CDevRecordSearchWidget::sig_EnableSearch, m_ui->m_btnSearch, &QWidget::setEnabled);
    connect(m_ui->m_btnSearchResult, &QToolButton::clicked, this, &CDevRecordSearchWidget::sig_showSearchResult);
}

CDevRecordSearchWidget::~CDevRecordSearchWidget()
{
    // The hook goes before the tree is cleared, so that clearing cannot call back into
    // ForgetDevice while this object is being torn down.
    m_tree->SetDeviceGoneHook(nullptr);
    m_tree->Clear();
    m_checkedChannels.clear();
    m_checkBoxes.clear();
}

// Shows an OK-only message; when no ask port is set, the message is dropped and the caller still
// takes its failure path.
void CDevRecordSearchWidget::Prompt(const char* key)
{
    if (m_ask)
        m_ask(Tr(key), Tr("Prompt"), true, 0);
}

// ---- tree ------------------------------------------------------------------------------

void CDevRecordSearchWidget::AddDevice(int deviceId) { m_tree->AddDevice(deviceId); }
void CDevRecordSearchWidget::RemoveDevice(int deviceId, int groupId) { m_tree->RemoveDevice(deviceId, groupId); }
void CDevRecordSearchWidget::RenameGroup(int groupId) { m_tree->RenameGroup(groupId); }
void CDevRecordSearchWidget::slot_refreshChannel(QTreeWidgetItem* deviceItem) { m_tree->RefreshChannels(deviceItem); }
void CDevRecordSearchWidget::slot_ShowWndNo(int count) { m_shownWindows = count; }

void CDevRecordSearchWidget::AddCheckBox(QTreeWidgetItem* item, int deviceId, int channel)
{
    auto* box = new QCheckBox;
    box->setChecked(false);
    // The clicked signal fires for the user's clicks but not for setChecked, so DropChecked and
    // CheckChannel can change a box without re-entering slot_OnCheckBox.
    connect(box, &QCheckBox::clicked, this, &CDevRecordSearchWidget::slot_OnCheckBox);
    // The box is created without a parent; the tree takes ownership of it here, and m_checkBoxes
    // holds just a plain pointer.
    m_ui->m_deviceTree->setItemWidget(item, 1, box);
    m_checkBoxes[box] = ChannelCheck{deviceId, channel, item, box};
}

// Both containers hold raw item and box pointers, so the entries of a departing device must be
// erased before anyone uses them again. Boxes are not touched here.
void CDevRecordSearchWidget::ForgetDevice(int deviceId)
{
    // Runs from the back so that an erase shifts only entries already looked at.
    for (size_t i = m_checkedChannels.size(); i-- > 0;)
        if (m_checkedChannels[i].deviceId == deviceId)
            m_checkedChannels.erase(m_checkedChannels.begin() + std::ptrdiff_t(i));
    for (auto it = m_checkBoxes.begin(); it != m_checkBoxes.end();)
        it = it->second.deviceId == deviceId ? m_checkBoxes.erase(it) : std::next(it);
}

// Takes one entry out of the checked list and, with uncheck set, clears its box too, so the tree
// and the list agree. An index past the end is ignored.
void CDevRecordSearchWidget::DropChecked(size_t index, bool uncheck)
{
    if (index >= m_checkedChannels.size())
        return;
    if (uncheck && m_checkedChannels[index].box)
        m_checkedChannels[index].box->setChecked(false);
    m_checkedChannels.erase(m_checkedChannels.begin() + std::ptrdiff_t(index));
}

// Setting the box emits no clicked signal, so the click handler is called by hand to bring
// m_checkedChannels in line. Returns false when the channel has no box in the tree.
bool CDevRecordSearchWidget::CheckChannel(int deviceId, int channel, bool checked)
{
    for (auto& kv : m_checkBoxes) {
        if (kv.second.deviceId == deviceId && kv.second.channel == channel) {
            kv.first->setChecked(checked);
            slot_OnClickTree(kv.second.item, 1);
            return true;
        }
    }
    return false;
}

void CDevRecordSearchWidget::slot_OnCheckBox(bool)
{
    // A direct call has no sender, so the lookup is made with null; no entry has that key and the
    // call does nothing.
    auto it = m_checkBoxes.find(qobject_cast<QCheckBox*>(sender()));
    if (it != m_checkBoxes.end())
        slot_OnClickTree(it->second.item, 1);
}

// Brings the checked list in line with the item's box; clicking the row does not toggle the box
// itself. A listed channel whose box is off is dropped, a listed one still ticked has its stored
// results shown, and an unlisted one that is ticked is appended. Items of type 0 are ignored.
void CDevRecordSearchWidget::slot_OnClickTree(QTreeWidgetItem* item, int)
{
    if (!item || item->type() == 0)
        return;
    QCheckBox* box = qobject_cast<QCheckBox*>(m_ui->m_deviceTree->itemWidget(item, 1));
    for (size_t i = 0; i < m_checkedChannels.size(); ++i) {
        if (m_checkedChannels[i].item != item)
            continue;
        if (!box || !box->isChecked())
            DropChecked(i, true);
        else
            slot_chanelListChange(item);
        // Leaving at once matters: DropChecked may just have erased entry i, and the loop must not
        // go on over the changed list.
        return;
    }
    if (!box || !box->isChecked())
        return;
    // The entry at the front is the one ticked longest ago. With nine channels listed, ticking a
    // tenth unticks the first and leaves nine again.
    if (m_checkedChannels.size() >= size_t(kMaxChecked))
        DropChecked(0, true);
    ChannelCheck check;
    check.deviceId = item->data(0, CRecordDeviceTree::ROLE_DEVICE).toInt();
    check.channel = item->data(0, CRecordDeviceTree::ROLE_ID).toInt();
    check.item = item;
    check.box = box;
    m_checkedChannels.push_back(check);
}

// ---- record type -------------------------------------------------------------------------

void CDevRecordSearchWidget::slot_OnChangeType(int index)
{
    const int n = int(sizeof kTypes / sizeof kTypes[0]);
    // The type is taken afresh from the table, so the picture offset of 10 is added just once.
    // Entry 3 gives 1 for recordings and 11 for pictures; an index outside the table, such as -1
    // for no selection, counts as type 0.
    m_recordType = index >= 0 && index < n ? kTypes[index].recordType : 0;
    if (m_pictureMode != 0)
        m_recordType += 10;
}

// Moves the type between the recording range 0-4 and the picture range 10-14, for example 3 to 13
// and back. The comparisons with 10 make a repeated click on the same button harmless: 13 stays
// 13.
void CDevRecordSearchWidget::slot_btnRecordOrPic(int id)
{
    m_pictureMode = id;
    if (id != 0 && m_recordType < 10)
        m_recordType += 10;
    else if (id == 0 && m_recordType >= 10)
        m_recordType -= 10;
}

// ---- search --------------------------------------------------------------------------------

bool CDevRecordSearchWidget::ReadTimes()
{
    // Both times are placed on the one selected day, so a range cannot run past midnight. The
    // begin must lie strictly before the end: 10:00 to 10:00 is refused.
    const QDate day = m_ui->m_calendar->selectedDate();
    m_beginTime = QDateTime(day, m_ui->m_timeBeg->time(), Qt::LocalTime);
    m_endTime = QDateTime(day, m_ui->m_timeEnd->time(), Qt::LocalTime);
    if (!m_beginTime.isValid() || !m_endTime.isValid() || m_beginTime.toSecsSinceEpoch() < 0
        || m_beginTime.toSecsSinceEpoch() >= m_endTime.toSecsSinceEpoch()) {
        Prompt("Tip.The set time is error!");
        return false;
    }
    return true;
}

// Builds a query from the times last read, so ReadTimes has to succeed first. The search id stays
// 0 until SendQuery assigns one.
RecordQuery CDevRecordSearchWidget::QueryFor(const ChannelCheck& check, int capability, int recordType) const
{
    RecordQuery q;
    std::memset(&q, 0, sizeof q);
    // Byte 0 the picture flag, byte 1 the device's capability byte.
    q.pictureFlag = (m_pictureMode != 0 ? 1 : 0) | (int32_t(uint8_t(capability)) << 8);
    q.deviceId = check.deviceId;
    q.channel = check.channel;
    q.startTime = int32_t(m_beginTime.toSecsSinceEpoch());
    q.endTime = int32_t(m_endTime.toSecsSinceEpoch());
    q.recordType = recordType;
    q.maxEntries = kMaxEntries;
    return q;
}

bool CDevRecordSearchWidget::BuildSingleQuery()
{
    if (!ReadTimes())
        return false;
    // An empty list is what makes QuerySearchId fall back to m_query after a single search.
    m_queries.clear();
    if (m_checkedChannels.empty()) {
        Prompt("Tip.Please select one channel to search!");
        return false;
    }
    m_progressBarView = false;
    const ChannelCheck& first = m_checkedChannels.front();
    m_query = QueryFor(first, 0, m_recordType);
    DEVICE_INFO dev;
    // If the device can't be copied from the data store the query still stands; only the view flag
    // keeps its default of false.
    if (CDataManager::Instance()->CopyDevice(first.deviceId, dev) && dev.bIp == 3)
        m_progressBarView = dev.LoginFlag == 0;
    return true;
}

// Builds one query per checked channel, in ticking order. Channels whose device is no longer in
// the data store are skipped, so m_queries can be shorter than m_checkedChannels and an index into
// one must not be used for the other.
bool CDevRecordSearchWidget::BuildMultiChannelQueries()
{
    if (!ReadTimes())
        return false;
    m_queries.clear();
    m_progressBarView = false;
    // Pictures are searched with the type chosen in the list, as for one channel.
    for (const ChannelCheck& check : m_checkedChannels) {
        DEVICE_INFO dev;
        if (!CDataManager::Instance()->CopyDevice(check.deviceId, dev))
            continue;
        // One such device is enough to set the flag for the whole search.
        if (dev.bIp == 3 && dev.LoginFlag == 0)
            m_progressBarView = true;
        m_queries.push_back(QueryFor(check, dev.LoginFlag, m_recordType));
    }
    m_queryIndex = 0;
    return true;
}

// Clears away the previous search, builds the new queries and sends the first; the others follow
// through QueryNextChannel.
void CDevRecordSearchWidget::slot_btnSearch()
{
    CPlaybackRegistry* registry = CPlaybackRegistry::Instance();
    // The previous search's results go; its late answers are stale now.
    if (m_multiChannel) {
        for (const RecordQuery& q : m_queries) {
            registry->RemoveResultSet(q.searchId);
            registry->RemoveQuery(q.searchId);
        }
    } else if (m_query.searchId != 0) {
        registry->RemoveResultSet(m_query.searchId);
        registry->RemoveQuery(m_query.searchId);
    }
    // May change only after the cleanup above, which needs the mode of the previous search to know
    // where its ids are kept.
    m_multiChannel = m_checkedChannels.size() > 1;
    if (!(m_multiChannel ? BuildMultiChannelQueries() : BuildSingleQuery()))
        return;
    // When each checked device was skipped the list is empty, and this call sends nothing but
    // enables the search button again.
    SendQuery(0);
    if (m_checkedChannels.empty())
        return;
    const ChannelCheck& first = m_checkedChannels.front();
    m_ui->m_deviceTree->setCurrentItem(first.item);
    emit sig_Searched(first.deviceId, first.channel, SearchPanelLook::RangeText(m_beginTime, m_endTime), 0);
    emit sig_changePlaybakViewType(m_progressBarView ? 0 : 1);
}

// Numbers, registers and sends one query. The index matters only for a multi-channel search; past
// the end of the list it enables the search button instead.
void CDevRecordSearchWidget::SendQuery(int index)
{
    CAppContext* hub = CAppContext::Instance();
    uint32_t id = 0;
    if (m_multiChannel) {
        if (index < 0 || size_t(index) >= m_queries.size()) {
            emit sig_EnableSearch(true);
            return;
        }
        id = uint32_t(hub->NextRequestSeq());
        m_queryIndex = index;
        // The id is written into the query before SetQuery, so that both the registered query and
        // the one kept here carry it.
        m_queries[size_t(index)].searchId = int32_t(id);
        CPlaybackRegistry::Instance()->SetQuery(int(id), m_queries[size_t(index)]);
    } else {
        id = uint32_t(hub->NextRequestSeq());
        m_query.searchId = int32_t(id);
        CPlaybackRegistry::Instance()->SetQuery(int(id), m_query);
    }
    m_searchId = id;
    // The registry is filled before the request goes out, so the query can be found under its id
    // once the request is made. The guarded pointer turns null if the handle is destroyed; the
    // query is then registered but not sent.
    if (m_handle)
        m_handle->QueryRecordFiles(int(id), 0);
}

// Steps through the list after an answer. With three queries the index goes 0, 1, 2; at 2 the test
// 3 < 3 fails and the search button is enabled. A single search gets there on the first call.
void CDevRecordSearchWidget::QueryNextChannel()
{
    if (m_multiChannel && size_t(m_queryIndex) + 1 < m_queries.size()) {
        SendQuery(m_queryIndex + 1);
        return;
    }
    emit sig_EnableSearch(true);
}

void CDevRecordSearchWidget::EnableSearch(bool enable)
{
    emit sig_EnableSearch(enable);
}

// Gives the id of a list entry, which is 0 while that query has not been sent. After a single
// search the list is empty, so any index yields the id of m_query, unless listOnly is set;
// otherwise an index outside the list gives 0.
uint32_t CDevRecordSearchWidget::QuerySearchId(int index, bool listOnly) const
{
    if (index >= 0 && size_t(index) < m_queries.size())
        return uint32_t(m_queries[size_t(index)].searchId);
    if (!listOnly && m_queries.empty())
        return uint32_t(m_query.searchId);
    return 0;
}

// ---- stored results of a channel --------------------------------------------------------

void CDevRecordSearchWidget::slot_chanelListChange(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const int deviceId = item->data(0, CRecordDeviceTree::ROLE_DEVICE).toInt();
    const int channel = item->data(0, CRecordDeviceTree::ROLE_ID).toInt();
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(deviceId, dev))
        return;
    // After a single search the list is empty and no signal is sent from here.
    for (const RecordQuery& q : m_queries) {
        if (q.channel != channel || q.deviceId != deviceId)
            continue;
        // An id of 0 marks a query that is built but still waiting its turn, so there is nothing
        // to show for the channel yet and the view is cleared.
        if (q.searchId > 0)
            emit sig_chanelListChange(deviceId, channel, m_beginTime, m_endTime, q.searchId);
        else
            emit sig_ClearResult();
    }
}

void CDevRecordSearchWidget::slot_ShowLastQueryResult()
{
    QTreeWidgetItem* item = m_ui->m_deviceTree->currentItem();
    if (CRecordDeviceTree::Kind(item) != CRecordDeviceTree::KIND_CHANNEL)
        return;
    const int deviceId = item->data(0, CRecordDeviceTree::ROLE_DEVICE).toInt();
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(deviceId, dev))
        return;
    // After a multi-channel search each channel has its own id, which slot_chanelListChange looks
    // up; a single search has just the one in m_query.
    if (m_multiChannel) {
        slot_chanelListChange(item);
        return;
    }
    emit sig_chanelListChange(deviceId, item->data(0, CRecordDeviceTree::ROLE_ID).toInt(), m_beginTime, m_endTime,
                              m_query.searchId);
}

// ---- playback by time ---------------------------------------------------------------------

int CDevRecordSearchWidget::MakeTimePlayInfos(Time_Play_Info_t* records, int hour, int minute, int second,
                                              bool& group)
{
    // The day and end time are read from the form now, not taken from the last search. The
    // caller's array must have room for kMaxChecked records.
    group = false;
    const QDate day = m_ui->m_calendar->selectedDate();
    // The range starts at midnight while playing starts at the given time: for 14:30:00, playFrom
    // lies 52200 seconds after rangeStart on a day without a clock change.
    const qint64 dayStart = QDateTime(day, QTime(0, 0, 0), Qt::LocalTime).toSecsSinceEpoch();
    const qint64 from = QDateTime(day, QTime(hour, minute, second), Qt::LocalTime).toSecsSinceEpoch();
    const qint64 end = QDateTime(day, m_ui->m_timeEnd->time(), Qt::LocalTime).toSecsSinceEpoch();
    if (from >= end || from < 0) {
        Prompt("Tip.The set time is error!");
        return 0;
    }
    if (m_checkedChannels.empty()) {
        Prompt("Tip.Please select channel to play!");
        return 0;
    }
    CPlaybackRegistry* registry = CPlaybackRegistry::Instance();
    int n = 0;
    for (const ChannelCheck& check : m_checkedChannels) {
        if (n >= kMaxChecked)
            break;
        DEVICE_INFO dev;
        VG_Record_Result_Info set;
        // Only channels with a result set in the registry can be played; the others are passed
        // over without a message as long as one remains.
        if (!CDataManager::Instance()->CopyDevice(check.deviceId, dev)
            || !registry->FindResultSetByChannel(check.deviceId, check.channel, set))
            continue;
        // The count rises only for accepted channels, so the filled records lie together from
        // index 0 with no gaps.
        Time_Play_Info_t& r = records[n++];
        r = Time_Play_Info_t();
        r.deviceId = check.deviceId;
        r.channel = check.channel;
        r.rangeStart = uint32_t(dayStart);
        r.playFrom = uint32_t(from);
        r.rangeEnd = uint32_t(end);
    }
    // Counts the filled records, not the ticks: two checked channels of which one has no results
    // give 1 and no group.
    group = n > 1;
    if (n == 0)
        Prompt("Tip.Please make sure you have searched the record!");
    return n;
}
