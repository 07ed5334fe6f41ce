/*
 * Edits the backup plan held in the data store's two models and writes it out as a pair of files.
 * LoadPlan copies the models into m_channels, the list rows and the week table; the operator
 * changes only those copies until slot_SaveStoragePlan fills the models from them and saves.
 * m_channels is what gets saved, while m_cameraItems finds the visible rows of a device, so a row
 * that comes or goes has to be entered in both. HeldPlan keeps the models' former content for a
 * save that fails.
 */
#include "pages/plans/StorePlanPage.h"

#include "ui_StorePlanPage.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/FailedSave.h"
#include "core/Tr.h"
#include "core/XmlBackupPlan.h"
#include "core/XmlHelpers.h"
#include "pages/live/DeviceTreeData.h"
#include "pages/live/MyDeviceListModel.h"
#include "pages/plans/CameraItem.h"
#include "pages/plans/StorePlanTable.h"

#include <QHeaderView>
#include <QIntValidator>
#include <QListWidgetItem>

namespace {

constexpr int kDeviceRole = Qt::UserRole + 1;    // 33
constexpr int kChannelRole = Qt::UserRole + 2;   // 34


} // namespace

CStorePlanPage::CStorePlanPage(QWidget* parent)
    : QWidget(parent), m_ui(new Ui::CStorePlanPage), m_ports(TourBackup::InstalledPorts())
{
    m_ui->setupUi(this);
    InitLayout();
    m_table = new CStorePlanTable(this);
    m_table->SetPorts(m_ports);
    for (QWidget* w : {static_cast<QWidget*>(m_ui->m_lbPackInterval), static_cast<QWidget*>(m_ui->m_cmbPlanPackettime),
                       static_cast<QWidget*>(m_ui->m_lbAlarmRdTime), static_cast<QWidget*>(m_ui->m_EditAlarmPacketTime),
                       static_cast<QWidget*>(m_ui->m_ckbOverWrite)})
        w->hide();
    // The strip keeps its height with its controls hidden.
    QSizePolicy keep = m_ui->top->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_ui->top->setSizePolicy(keep);
    // The limits apply to typing only. LoadPlan sets the text directly, which a validator does not
    // check, so a stored value outside 5 to 999 is written back unchanged.
    m_validator = new QIntValidator(5, 999, this);
    m_ui->m_EditAlarmPacketTime->setValidator(m_validator);
    m_ui->table_layout->addWidget(m_table, 1, 0, 1, 2);
    m_ui->m_TreeDevice->setModel(CMyDeviceListModel::Instance());
    m_ui->m_TreeDevice->header()->hide();
    m_ui->m_TreeDevice->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_ui->m_TreeDevice->header()->setStretchLastSection(false);
    m_ui->m_cmbPlanPackettime->addItems({QStringLiteral("15"), QStringLiteral("30"), QStringLiteral("45"),
                                         QStringLiteral("60")});
    CAppContext* hub = CAppContext::Instance();
    m_ui->search->setStyleSheet(
        QStringLiteral("QWidget#search{%1}").arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    m_ui->center->setStyleSheet(
        QStringLiteral("QWidget#center{%1}").arg(hub->StyleValue(QStringLiteral("/MultiView/SUB_BKGround"))));
    m_ui->bottom->setStyleSheet(QStringLiteral("QWidget#bottom{border-top:1px solid rgb(176, 176, 176);%1}")
                                    .arg(hub->StyleValue(QStringLiteral("/MultiView/TAIL_BKGround"))));
    TourBackup::StyleToolButton(m_ui->addCamera, QStringLiteral("Bus_addCamera"));
    TourBackup::StyleToolButton(m_ui->m_btnSavePlan, QStringLiteral("MainWig_Operate_Btn"));
    TourBackup::StyleToolButton(m_ui->m_btnCancel, QStringLiteral("MainWig_Operate_Btn"));
    connect(m_ui->m_TreeDevice, &QAbstractItemView::doubleClicked, this, &CStorePlanPage::slot_DbClickDeviceTree);
    connect(m_ui->m_TreeDevice, &QAbstractItemView::clicked, this, &CStorePlanPage::slot_ClickDeviceTree);
    connect(m_ui->m_btnSavePlan, &QToolButton::clicked, this, &CStorePlanPage::slot_SaveStoragePlan);
    connect(m_ui->m_btnCancel, &QToolButton::clicked, this, &CStorePlanPage::slot_CancelStoragePlan);
    // Comes after the combo entries and the table exist: LoadPlan looks the packet time up among
    // the entries and fills the table's week.
    LoadPlan();
    InitText();
}

// The body runs while m_ui and the list still exist, which ClearRows needs.
CStorePlanPage::~CStorePlanPage()
{
    ClearRows();
}

void CStorePlanPage::SetPorts(const TourBackupPorts& ports)
{
    m_ports = ports;
    m_table->SetPorts(ports);
}

void CStorePlanPage::InitLayout()
{
    m_ui->addCamera->hide();
    if (CAppContext::Instance()->Style().m_leftRightSpacing == 0)
        return;
    // The device tree on the left.
    m_ui->gridLayout->removeWidget(m_ui->search);
    m_ui->gridLayout->removeWidget(m_ui->center);
    m_ui->gridLayout->addWidget(m_ui->search, 0, 0, 2, 1);
    m_ui->gridLayout->addWidget(m_ui->center, 0, 1, 2, 1);
}

void CStorePlanPage::InitText()
{
    m_ui->addCamera->setText(Tr("Storage.AddCamera"));
    m_ui->m_lbAlarmRdTime->setText(Tr("Storage.AlarmRecordingTime:"));
    m_ui->m_ckbOverWrite->setText(Tr("Storage.OverwritedEnable"));
    m_ui->m_lbRecordPlanTime->setText(Tr("Storage.TimeApplied"));
    m_ui->m_lbCamersApply->setText(Tr("Storage.CamersApplied"));
    m_ui->m_btnSavePlan->setText(Tr("Storage.SavePlan"));
    m_ui->m_btnCancel->setText(Tr("Storage.Cancel"));
}

// Channels count from 0 in the records and from 1 on screen, so channel 0 of a device shown as
// Gate reads Gate_1. An unknown device gives an empty string, which slot_UpdateDevice takes as a
// sign to keep the old label.
QString CStorePlanPage::RowLabel(long device, int channel)
{
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(int(device), dev))
        return QString();
    return QStringLiteral("%1_%2").arg(DeviceTreeData::DeviceText(dev)).arg(channel + 1);
}

QList<CCameraItem*> CStorePlanPage::Rows() const
{
    QList<CCameraItem*> rows;
    for (int i = 0; i < m_ui->CameraList->count(); ++i)
        if (auto* row = qobject_cast<CCameraItem*>(m_ui->CameraList->itemWidget(m_ui->CameraList->item(i))))
            rows << row;
    return rows;
}

// Each row is fetched before removeItemWidget, after which the list no longer gives it out, and
// deleted before clear() destroys the item it was built with. m_cameraItems would otherwise keep
// dangling pointers; clearing m_channels also drops the carried entries that have no row.
void CStorePlanPage::ClearRows()
{
    QListWidget* list = m_ui->CameraList;
    for (int i = 0; i < list->count(); ++i) {
        QWidget* row = list->itemWidget(list->item(i));
        list->removeItemWidget(list->item(i));
        delete row;
    }
    list->clear();
    m_cameraItems.clear();
    m_channels.clear();
}

// Makes the list item, its row widget, the channel record and the map entry together. A carried
// channel gets only a record, so positions in the list and in m_channels need not agree, and
// entries are found by device and channel.
void CStorePlanPage::AddRow(long device, int channel, int type, const QByteArray& name)
{
    auto* item = new QListWidgetItem;
    auto* row = new CCameraItem(item, m_ui->CameraList);
    connect(row, QOverload<QListWidgetItem*>::of(&CCameraItem::removeItem), this, &CStorePlanPage::slot_deleteChannel);
    row->SetName(RowLabel(device, channel));
    item->setSizeHint(QSize(153, 28));
    item->setData(kDeviceRole, int(device));
    item->setData(kChannelRole, channel);
    m_ui->CameraList->addItem(item);
    m_ui->CameraList->setItemWidget(item, row);
    m_channels.append(BackupChannelRecord{device, channel, type, name});
    m_cameraItems.insert(device, row);
}

void CStorePlanPage::LoadPlan()
{
    ClearRows();
    CDataManager* store = CDataManager::Instance();
    CXmlBackUpManager* backup = store->BackupPlan();
    const int packet = backup->GetPacketTime();
    // The entry of that value; a value the combo lacks stays as it is.
    const int entry = m_ui->m_cmbPlanPackettime->findText(QString::number(packet));
    // Index -1 leaves the combo without a selection. A stored 30 selects entry 1 and
    // m_otherPacketTime becomes 0; a stored 20 gives -1 and is kept in m_otherPacketTime, which
    // the save then writes.
    m_ui->m_cmbPlanPackettime->setCurrentIndex(entry);
    m_otherPacketTime = entry < 0 ? packet : 0;
    m_ui->m_EditAlarmPacketTime->setText(QStringLiteral("%1").arg(backup->GetLinkpackettime()));
    m_ui->m_ckbOverWrite->setChecked(backup->GetCover());
    // A device the store knows gets a row, an unresolved one is carried without a row, and with
    // any other standing the entry is left out here and so disappears from the model at the next
    // save.
    for (CXmlBackupChannel* c = backup->FirstChannel(); c; c = backup->NextChannel()) {
        DEVICE_INFO dev;
        if (store->CopyDevice(c->DevID, dev)) {
            AddRow(c->DevID, c->ChannelNo, c->channeltype, QByteArray(c->Name));
            if (!dev.HasAddress() && !m_channels.isEmpty())
                m_channels.last().keepName = true;
        } else if (store->StandingOf(c->DevID) == DeviceStanding::Unresolved)
            m_channels.append(BackupChannelRecord{c->DevID, c->ChannelNo, c->channeltype, QByteArray(c->Name), true});
    }
    // Zeroed first, so days the model lacks end up empty rather than keeping sections from the
    // previous load.
    WeekSectionTable* week = m_table->WeekTable(true);
    CXmlBackupPeriodTimeManager* periods = store->BackupPeriodPlan();
    for (int d = 0; d < kWeekDays; ++d) {
        CXmlBackupWeek* w = periods->FindWeek(d);
        if (!w)
            continue;
        // k counts the slots filled, not the periods read: zero-length periods take no slot, so
        // periods 0-0 and 3600-7200 put the second into slot 0. Periods beyond kDaySections are
        // not taken over.
        int k = 0;
        for (CXmlBackupPeriod* p = w->FirstPeriod(); p && k < kDaySections; p = w->NextPeriod()) {
            if (p->StartTime == p->EndTime)
                continue;
            TimeSection& s = week->day[d][k++];
            s.reserved = 0;
            s.SetBegin(p->StartTime);
            s.SetEnd(p->EndTime);
        }
    }
    // The sections were written through the pointer, which the table cannot notice, so its bars
    // are worked out again here.
    m_table->SetPaintRect();
}

void CStorePlanPage::slot_CancelStoragePlan()
{
    LoadPlan();
}

void CStorePlanPage::slot_ClickDeviceTree(const QModelIndex& index)
{
    m_hasSelectedNode = IndexNode(index, m_selectedNode);
}

void CStorePlanPage::slot_DbClickDeviceTree(const QModelIndex& index)
{
    slot_ClickDeviceTree(index);
    on_addCamera_clicked();
}

// Searches the records rather than the rows, so a carried channel without a row counts as added
// too.
bool CStorePlanPage::IsChannelAdded(long device, int channel) const
{
    for (const BackupChannelRecord& r : m_channels)
        if (r.device == device && r.channel == channel)
            return true;
    return false;
}

void CStorePlanPage::on_addCamera_clicked()
{
    if (!m_hasSelectedNode || m_selectedNode.NodeType == NODE_GROUP)
        return;
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(int(m_selectedNode.ID), dev))
        return;
    // -1 stands for nothing to add. A device node counts only for types 2 and 3, where it means
    // channel 0; other devices have to be added through their channel nodes.
    int channel = -1;
    if (m_selectedNode.NodeType == NODE_CHANNEL)
        channel = int(m_selectedNode.ChannelNo);
    else if (m_selectedNode.NodeType == NODE_DEVICE && (dev.DevType == 2 || dev.DevType == 3))
        channel = 0;
    if (channel < 0)
        return;
    if (IsChannelAdded(dev.ID, channel)) {
        TourBackup::Ask(m_ports, Tr("Tip.This channel has been added!"), "Prompt", true, 0);
        return;
    }
    // No name is passed because the save makes one for type 2: channel 0 is stored as Channel0,
    // although its row label ends in _1.
    AddRow(dev.ID, channel, 2);
}

// Drops the record and the map entry of one row; the list item and the row widget are not deleted
// here. The item must still be in the list with its row, as the map entry is found by comparing
// row pointers.
void CStorePlanPage::slot_deleteChannel(QListWidgetItem* item)
{
    if (!item)
        return;
    const long device = item->data(kDeviceRole).toInt();
    const int channel = item->data(kChannelRole).toInt();
    for (int i = 0; i < m_channels.size(); ++i) {
        if (m_channels[i].device == device && m_channels[i].channel == channel) {
            m_channels.removeAt(i);
            break;
        }
    }
    auto* row = qobject_cast<CCameraItem*>(m_ui->CameraList->itemWidget(item));
    // Entries of one device lie next to each other in the multimap. erase() invalidates the
    // iterator, hence the break.
    for (auto it = m_cameraItems.find(device); it != m_cameraItems.end() && it.key() == device; ++it) {
        if (it.value() == row) {
            m_cameraItems.erase(it);
            break;
        }
    }
}

void CStorePlanPage::slot_UpdateDevice(long device)
{
    for (auto it = m_cameraItems.find(device); it != m_cameraItems.end() && it.key() == device; ++it) {
        CCameraItem* row = it.value();
        if (!row->Item())
            continue;
        const QString label = RowLabel(device, row->Item()->data(kChannelRole).toInt());
        if (!label.isEmpty())
            row->SetName(label);
    }
}

namespace {

// What the two backup models held before a save: put back when the save
// cannot write them, so that nothing in the client passes an unsaved plan
// for the stored one (the page keeps the operator's edit).
struct HeldPlan {
    int packetTime = 0;
    int linkPacketTime = 0;
    bool cover = false;
    struct Channel {
        long device;
        int channel;
        QByteArray name;
        int type;
    };
    QList<Channel> channels;
    QList<QList<CXmlBackupPeriod>> weeks; // each week's periods, in order
    QList<int> weekNumbers;

    // Appends to the lists, so it is meant for a fresh HeldPlan and a single call. Names and
    // periods are copied by value, because the save clears the models' own entries afterwards.
    void Take(CXmlBackUpManager* plan, CXmlBackupPeriodTimeManager* periods)
    {
        packetTime = plan->GetPacketTime();
        linkPacketTime = plan->GetLinkpackettime();
        cover = plan->GetCover();
        for (CXmlBackupChannel* c = plan->FirstChannel(); c; c = plan->NextChannel())
            channels.append(Channel{c->DevID, c->ChannelNo, QByteArray(c->Name), c->channeltype});
        for (int i = 0; i < periods->WeekCount(); ++i) {
            CXmlBackupWeek* w = periods->WeekAt(i);
            QList<CXmlBackupPeriod> list;
            for (int k = 0; k < w->PeriodCount(); ++k) {
                const CXmlBackupPeriod* p = w->PeriodAt(k);
                list.append(CXmlBackupPeriod(p->index, p->Status, p->StartTime, p->EndTime));
            }
            weekNumbers.append(w->WeekNo);
            weeks.append(list);
        }
    }
    // Changes the model in memory and writes no file. The channels are cleared first, or the
    // restored ones would be added to those of the failed save.
    void PutBackPlan(CXmlBackUpManager* plan) const
    {
        plan->SetPacketTime(packetTime);
        plan->SetLinkpackettime(linkPacketTime);
        plan->SetCover(cover);
        plan->ClearChannels();
        for (const Channel& c : channels)
            plan->AddChannel(c.device, c.channel, c.name.constData(), c.type);
    }
    void PutBackPeriods(CXmlBackupPeriodTimeManager* periods) const
    {
        periods->Clear();
        for (int i = 0; i < weeks.size(); ++i) {
            CXmlBackupWeek* w = periods->AddWeek(weekNumbers[i]);
            for (const CXmlBackupPeriod& p : weeks[i])
                w->AddPeriod(p.index, p.Status, p.StartTime, p.EndTime);
        }
    }
};

} // namespace

void CStorePlanPage::slot_SaveStoragePlan()
{
    CDataManager* store = CDataManager::Instance();
    CXmlBackUpManager* backup = store->BackupPlan();
    CXmlBackupPeriodTimeManager* periods = store->BackupPeriodPlan();
    HeldPlan held;
    // Has to come before the first setter, while the models still hold the former plan.
    held.Take(backup, periods);
    const int current = m_ui->m_cmbPlanPackettime->currentIndex();
    backup->SetPacketTime(current >= 0 ? m_ui->m_cmbPlanPackettime->currentText().toInt() : m_otherPacketTime);
    backup->SetLinkpackettime(m_ui->m_EditAlarmPacketTime->text().toInt());
    backup->SetCover(m_ui->m_ckbOverWrite->isChecked());
    backup->ClearChannels();
    for (const BackupChannelRecord& r : m_channels) {
        QByteArray name = r.name; // a carried channel's (or a stand-in's) as it was loaded
        const bool asLoaded = r.carried || r.keepName;
        if (!asLoaded && r.type == 2)
            name = QStringLiteral("Channel%1").arg(r.channel).toUtf8();
        else if (!asLoaded && r.type == 3)
            name = QStringLiteral("Port%1").arg(r.channel).toUtf8();
        backup->AddChannel(r.device, r.channel, name.constData(), r.type);
    }
    // The two files stand or fall together: a save that fails part-way puts
    // back every file it wrote (one that was not there goes again), and the
    // models go back with their files.
    QString refused; // the words of a save that did not go through
    {
        // Opened before the first Save, so that both writes fall within it and PutBack can undo
        // them.
        XmlHelpers::WriteTogether together;
        QString failedPath;
        // The period model is touched only once the plan file is written, so a failure here leaves
        // it as it was.
        if (backup->Save() != 0) {
            failedPath = QString::fromUtf8(backup->GetPath());
        } else {
            periods->Clear();
            // false matters: true would zero the table and save an empty week.
            const WeekSectionTable* week = m_table->WeekTable(false);
            // All seven weeks are added, empty ones too. A period's index is its slot: with slot 0
            // empty and 3600-7200 in slot 1 the file gets index 1, and the next load moves it to
            // slot 0. Sections whose begin is not before their end are left out.
            for (int d = 0; d < kWeekDays; ++d) {
                CXmlBackupWeek* w = periods->AddWeek(d);
                for (int s = 0; s < kDaySections; ++s) {
                    const TimeSection& t = week->day[d][s];
                    if (t.Begin() < t.End() && !w->FindPeriod(s))
                        w->AddPeriod(s, 2, t.Begin(), t.End());
                }
            }
            if (periods->Save() != 0)
                failedPath = QString::fromUtf8(periods->GetPath());
        }
        if (!failedPath.isEmpty()) {
            const FailedSave failure = FailedSaveOf(failedPath);
            const std::vector<std::string> left = together.PutBack();
            // What the client runs with stays what the files hold.
            const QString planPath = QString::fromUtf8(backup->GetPath());
            const QString periodsPath = QString::fromUtf8(periods->GetPath());
            bool planLeft = false;
            bool periodsLeft = false;
            QStringList shown;
            for (const std::string& file : left) {
                const QString path = QString::fromStdString(file);
                planLeft = planLeft || path.startsWith(planPath);
                periodsLeft = periodsLeft || path.startsWith(periodsPath);
                shown << ShownPath(path);
            }
            // A model goes back only if its file did. If the new file had to stay, the model keeps
            // the new content, so the two still agree.
            if (!planLeft)
                held.PutBackPlan(backup);
            if (!periodsLeft)
                held.PutBackPeriods(periods);
            refused = FailedSaveWords(failure, left.empty() ? Tr("Tip.Save backup configure failed!")
                                                            : Tr("Tip.Saved only in part")
                                                                  .arg(shown.join(QStringLiteral(", "))));
        }
    }
    // Asked outside the block, so WriteTogether is finished before a dialog runs. The page is not
    // reloaded, which leaves the edit there for another try.
    if (!refused.isEmpty()) {
        TourBackup::Ask(m_ports, refused, "System.Prompt", true, 1);
        return;
    }
    // Only a program that runs can take the plan up.
    if (CAppContext::Instance()->m_backupState.load() != BACKUP_STOPPED
        && TourBackup::Ask(m_ports, Tr("Tip.Restart the backup progress to use the configure?"),
                           "Prompt", false, 0)
               == 1)
        emit sig_SendBackUpProgressInfo(4);
    // Logged whatever the answer to the restart question was.
    CAppContext::Instance()->PostOperationLog(Tr("Tip.Edit backup configure!"));
}
