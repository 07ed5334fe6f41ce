/*
 * Builds a query from the panel's date, times, type and selected channel, runs it on the local
 * storage index and passes the hits on by signals. The type list and m_recordType depend on
 * m_pictureMode, so switching between recordings and pictures refills the list and resets the
 * type. slot_btnSearch clears old results, lets BuildQuery validate the input and fill m_query,
 * then searches synchronously and reports. Independently, a one-second timer reads the play
 * position of the active playback window and emits it for the slider.
 */
#include "pages/playback/LocalRecordSearchWidget.h"

#include "ui_LocalRecordSearchWidget.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/StorageIndex.h"
#include "core/Tr.h"
#include "media/DecodeChannel.h"
#include "media/DecodePortPool.h"
#include "pages/playback/RecordDeviceTree.h"
#include "pages/playback/SearchPanelLook.h"

#include <QButtonGroup>
#include <QHeaderView>
#include <QTimerEvent>

#include <cstring>
#include <vector>

namespace {

// One entry of the type list: the translation key shown and the value that goes into
// RecordQuery::recordType.
struct TypeItem {
    const char* key;
    int recordType;
};
// The order is significant: FillTypeList adds the entries in this order and slot_OnChangeType uses
// the combo index as the array index.
const TypeItem kRecordTypes[] = {
    {"Playback.Normal", 3}, {"Playback.Manual", 4}, {"Playback.Alarm", 1}, {"Playback.Motion", 2}};
const TypeItem kPictureTypes[] = {{"Playback.Manual", 14}, {"Playback.Alarm", 11}, {"Playback.Motion", 12}};

} // namespace

CLocalRecordSearchWidget::CLocalRecordSearchWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui::CLocalRecordSearchWidget)
{
    m_ui->setupUi(this);
    // The tree helper works on the form's tree widget, so setupUi has to come first.
    m_tree.reset(new CRecordDeviceTree(m_ui->m_deviceTree));
    // The instance is looked up at each search, not once at construction; SetIndex can replace
    // this function.
    m_index = [] { return CStorageIndex::Instance(); };
    m_portOf = [](int port) -> CDecodeChannel* {
        CDecodePortPool* pool = CDecodePortPool::Instance();
        return pool ? pool->GetPort(port) : nullptr;
    };
    auto* group = new QButtonGroup(this);
    // The button ids 0 and 1 become m_pictureMode in slot_btnRecordOrPic. idClicked reports user
    // clicks only, so the setChecked below does not call that slot.
    group->addButton(m_ui->m_radioRecord, 0);
    group->addButton(m_ui->m_radioPicture, 1);
    m_ui->m_radioRecord->setChecked(true);

    SearchPanelLook::SetupCalendar(m_ui->m_calendar);
    SearchPanelLook::SetupTimes(m_ui->m_timeBeg, m_ui->m_timeEnd);
    QTreeWidget* tree = m_ui->m_deviceTree;
    tree->setColumnCount(1);
    tree->setHeaderHidden(true);
    tree->setFocusPolicy(Qt::NoFocus);
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree->header()->setStretchLastSection(false);

    m_ui->m_gbDevice->setTitle(Tr("Playback.Device"));
    m_ui->m_gbParam->setTitle(QString());
    m_ui->m_lbStartTime->setText(Tr("Playback.StartTime"));
    m_ui->m_lbEndTime->setText(Tr("Playback.EndTime"));
    m_ui->groupBox->setTitle(Tr("Playback.Type"));
    m_ui->m_radioRecord->setText(Tr("Playback.Record"));
    m_ui->m_radioPicture->setText(Tr("Playback.Picture"));
    m_ui->m_lbtype->setText(Tr("Playback.Search Type"));
    m_ui->m_btnSearch->setText(Tr("Playback.Query"));
    m_ui->m_btnSearchResult->setText(Tr("Playback.ShowSearchResult"));
    m_tree->AddAllDevices();

    m_timerId = startTimer(1000);

    FillTypeList();
    CAppContext* hub = CAppContext::Instance();
    hub->SetupPictureButton(m_ui->m_btnSearch, QStringLiteral("UIInside_Operate_Chk"));
    hub->SetupPictureButton(m_ui->m_btnSearchResult, QStringLiteral("UIInside_Operate_Chk"));
    SearchPanelLook::FixPanelWidth(this);
    setStyleSheet(QStringLiteral("QWidget#m_backWidget{%1}").arg(hub->SideBorderStyle(1)));

    connect(group, &QButtonGroup::idClicked, this,
            &CLocalRecordSearchWidget::slot_btnRecordOrPic);
    connect(m_ui->m_cmbsearchtype, static_cast<void (QComboBox::*)(int)>(&QComboBox::currentIndexChanged), this,
            &CLocalRecordSearchWidget::slot_OnChangeType);
    connect(m_ui->m_btnSearch, &QToolButton::clicked, this, &CLocalRecordSearchWidget::slot_btnSearch);

    m_ui->m_btnSearchResult->hide();
    // Done after the connections on purpose of effect: the index moves from 0 to 1,
    // slot_OnChangeType runs, and m_recordType goes from its initial 3 to 4, the "Playback.Manual"
    // entry.
    m_ui->m_cmbsearchtype->setCurrentIndex(1);
}

CLocalRecordSearchWidget::~CLocalRecordSearchWidget()
{
    if (m_timerId)
        killTimer(m_timerId);
    m_tree->Clear();
}

// Without an ask port set by SetAsk the message is dropped silently.
void CLocalRecordSearchWidget::Prompt(const char* key)
{
    if (m_ask)
        m_ask(Tr(key), Tr("System.Prompt"), true, 0);
}

void CLocalRecordSearchWidget::FillTypeList()
{
    QComboBox* box = m_ui->m_cmbsearchtype;
    // Clearing and refilling move the current index and would call slot_OnChangeType for each
    // step. With signals blocked, m_recordType does not change here, so the caller has to set it.
    const QSignalBlocker block(box);
    box->clear();
    if (m_pictureMode == 0) {
        for (size_t i = 0; i < sizeof kRecordTypes / sizeof kRecordTypes[0]; ++i)
            box->addItem(Tr(kRecordTypes[i].key), int(i));
    } else {
        for (size_t i = 0; i < sizeof kPictureTypes / sizeof kPictureTypes[0]; ++i)
            box->addItem(Tr(kPictureTypes[i].key), int(i));
    }
}

// ---- tree ------------------------------------------------------------------------------

void CLocalRecordSearchWidget::AddDevice(long deviceId) { m_tree->AddDevice(int(deviceId)); }
void CLocalRecordSearchWidget::RemoveDevice(long deviceId, long groupId) { m_tree->RemoveDevice(int(deviceId), int(groupId)); }
void CLocalRecordSearchWidget::RenameGroup(long groupId) { m_tree->RenameGroup(int(groupId)); }
void CLocalRecordSearchWidget::UpdateDevice(long deviceId) { m_tree->UpdateDevice(int(deviceId)); }
void CLocalRecordSearchWidget::slot_refreshChannel(QTreeWidgetItem* deviceItem) { m_tree->RefreshChannels(deviceItem); }

// ---- type ------------------------------------------------------------------------------

void CLocalRecordSearchWidget::slot_btnRecordOrPic(int id)
{
    // The mode must change before the refill, because FillTypeList chooses its table by it.
    m_pictureMode = id;
    FillTypeList();
    m_ui->m_cmbsearchtype->setCurrentIndex(0);
    // Set by hand because the refill ran with signals blocked and may already have left the index
    // at 0, in which case setCurrentIndex(0) emits nothing. 3 and 14 are the values of the first
    // entry in each table.
    m_recordType = id == 0 ? 3 : 14;
}

// Maps the combo index to the record type of the current mode: index 2 gives 1 for recordings and
// 12 for pictures. An index outside the table, such as -1 for an empty list, falls back to the
// first entry's type.
void CLocalRecordSearchWidget::slot_OnChangeType(int index)
{
    if (m_pictureMode == 0) {
        const int n = int(sizeof kRecordTypes / sizeof kRecordTypes[0]);
        m_recordType = index >= 0 && index < n ? kRecordTypes[index].recordType : 3;
    } else {
        const int n = int(sizeof kPictureTypes / sizeof kPictureTypes[0]);
        m_recordType = index >= 0 && index < n ? kPictureTypes[index].recordType : 14;
    }
}

// ---- search --------------------------------------------------------------------------------

bool CLocalRecordSearchWidget::BuildQuery()
{
    // Both times are put on the same selected day, so a range across midnight such as 22:00 to
    // 02:00 has start >= end and is refused below.
    const QDate day = m_ui->m_calendar->selectedDate();
    m_start = QDateTime(day, m_ui->m_timeBeg->time(), Qt::LocalTime);
    m_end = QDateTime(day, m_ui->m_timeEnd->time(), Qt::LocalTime);
    const qint64 start = m_start.toSecsSinceEpoch(), end = m_end.toSecsSinceEpoch();
    // The query holds the times as int32_t. Checking start >= 0, end <= INT32_MAX and start < end
    // keeps both casts further down in range.
    if (!m_start.isValid() || start < 0 || end > qint64(INT32_MAX) || start >= end) {
        Prompt("Tip.The set time is error!");
        return false;
    }
    QTreeWidgetItem* item = m_ui->m_deviceTree->currentItem();
    if (CRecordDeviceTree::Kind(item) != CRecordDeviceTree::KIND_CHANNEL) {
        Prompt("Tip.Please select one channel to search!");
        return false;
    }
    const int channel = item->data(0, CRecordDeviceTree::ROLE_ID).toInt();
    const int deviceId = item->data(0, CRecordDeviceTree::ROLE_DEVICE).toInt();
    // The copy only proves that the device still exists; dev is not read. If it is gone, the
    // search ends without a prompt.
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(deviceId, dev))
        return false;
    // Zeroes the fields not assigned below. This comes after all checks, so a refused search
    // leaves the previous query in LastQuery, although m_start and m_end have already changed.
    std::memset(&m_query, 0, sizeof m_query);
    m_query.searchId = CAppContext::Instance()->NextRequestSeq();
    m_query.deviceId = deviceId;
    m_query.channel = channel;
    m_query.startTime = int32_t(start);
    m_query.endTime = int32_t(end);
    m_query.recordType = m_recordType;
    // Must equal the size of the buffer that slot_btnSearch hands to Search.
    m_query.maxEntries = kMaxEntries;
    m_query.pictureFlag = m_pictureMode != 0 ? 1 : 0;
    return true;
}

void CLocalRecordSearchWidget::slot_btnSearch()
{
    // Emitted before the input is checked, so it goes out for a refused search too.
    emit sig_ClearResult();
    if (!BuildQuery())
        return;
    std::vector<RecordFileInfo> entries(static_cast<size_t>(kMaxEntries));
    CStorageIndex* index = m_index ? m_index() : nullptr;
    // No index counts as -1 and leads to the same "nothing found" prompt as an empty result.
    const int count = index ? index->Search(m_query, entries.data()) : -1;
    if (count < 1) {
        Prompt(m_pictureMode == 0 ? "Tip.There is no record!" : "Tip.There is no picture!");
    } else {
        VG_Record_Result_Info set;
        set.total = count;
        set.lastBatch = 0;
        // The copy is limited to the buffer: a count of 400 would give total 400 but 320 entries.
        set.entries.assign(entries.begin(), entries.begin() + std::min(count, kMaxEntries));
        emit sig_InsertRecords(set);
    }
    QTreeWidgetItem* item = m_ui->m_deviceTree->currentItem();
    // Reported whether or not anything was found. Device and channel are read again from the
    // tree's current item, not from m_query.
    if (CRecordDeviceTree::Kind(item) == CRecordDeviceTree::KIND_CHANNEL) {
        emit sig_Searched(item->data(0, CRecordDeviceTree::ROLE_DEVICE).toInt(),
                          item->data(0, CRecordDeviceTree::ROLE_ID).toInt(), SearchPanelLook::RangeText(m_start, m_end), 1);
    }
    // Comes last, after the entries have been sent, and only when there are some.
    if (count > 0)
        emit sig_showSearchResult();
}

// ---- progress of a local file playback ---------------------------------------------------

void CLocalRecordSearchWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timerId)
        TickProgress();
    else
        QWidget::timerEvent(event);
}

void CLocalRecordSearchWidget::TickProgress()
{
    CAppContext* hub = CAppContext::Instance();
    // The active window's index also selects the decode port: window 2 uses port 66.
    const int w = hub->m_activePlaybackWnd.load();
    CPlayWndInfo* wnd = hub->PlaybackWindow(w);
    // State 3 is playback of a local file; in other states this timer leaves the slider alone.
    if (!wnd || wnd->State() != 3)
        return;
    CDecodeChannel* port = m_portOf ? m_portOf(64 + w) : nullptr;
    if (!port)
        return;
    // Scales the position to 0..1000: 0.25 becomes 250. A value outside that range becomes 0 and
    // is not clamped to the nearer end, so 1.2 gives 0 as well.
    int value = int(port->GetPlayPos(0) * 1000.0f);
    if (value > 1000 || value < 0)
        value = 0;
    emit sig_setWndPose(w, (unsigned long)(value), false);
}
