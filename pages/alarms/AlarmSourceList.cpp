#include "pages/alarms/AlarmSourceList.h"

#include "core/AlarmLinkConfig.h"
#include "core/DataManager.h"
#include "core/FailedSave.h"
#include "core/Tr.h"
#include "pages/alarms/AddAlarmSourceDlg.h"
#include "pages/live/DeviceTreeData.h"

#include <QVariantList>

namespace {

QVariantList KeyOf(const CAlarmDevice& source)
{
    return {qlonglong(source.DevID()), int(source.Channel()), int(source.ChannelType())};
}

} // namespace

CAlarmSourceList::CAlarmSourceList(QWidget* parent)
    : CListManageBase(parent)
    , m_ports(AlarmPages::Ports())
    , m_config(new CAlarmLinkConfig)
{
    setObjectName(QStringLiteral("CAlarmSourceList"));
    connect(this, qOverload<CMyListItem*>(&CMyCtrlList::currentItemChanged), this,
            &CAlarmSourceList::slot_currentitemChanged);
    // The connection of sig_sendBackProgressInfo to the main window's
    // slot_SendBackUpProgress is the main window's (it makes the list).
}

CAlarmSourceList::~CAlarmSourceList() = default;

QString CAlarmSourceList::Caption(const DEVICE_INFO& dev, int channel, int channelType)
{
    return QStringLiteral("%1:%2%3")
        .arg(DeviceTreeData::DeviceText(dev),
             Tr(channelType == 1 ? "Alarm.Alarm Channel" : "Alarm.Channel"))
        .arg(channel + 1);
}

CAlarmDevice* CAlarmSourceList::FindSource(CMyListItem* item) const
{
    if (!item)
        return nullptr;
    const QVariantList key = item->data(kSourceKeyRole).toList();
    if (key.size() != 3)
        return nullptr;
    return m_config->FindDevice(uint32_t(key[0].toLongLong()), key[1].toInt(), key[2].toInt());
}

CAlarmDevice* CAlarmSourceList::SourceOf(CMyListItem* item)
{
    for (QObject* o = item ? item->parent() : nullptr; o; o = o->parent())
        if (auto* list = qobject_cast<CAlarmSourceList*>(o))
            return list->FindSource(item);
    return nullptr;
}

void CAlarmSourceList::slot_refreshAllAlarmList()
{
    // The editor leaves the sources before the copy is replaced.
    emit sig_ShowAlarmPage(false);
    ClearAll();
    CDataManager* store = CDataManager::Instance();
    store->LockAlarmLink();
    m_config->CopyFrom(store->AlarmLinkConfig());
    store->UnlockAlarmLink();
    for (CAlarmDevice* source = m_config->FirstDevice(); source; source = m_config->NextDevice()) {
        DEVICE_INFO dev;
        if (!store->CopyDevice(int(source->DevID()), dev)) {
            // A device this login could not know (its catalogue was not read
            // whole) keeps its source, unlisted, and the next save writes it
            // back as it is. A device that is gone: the store keeps its
            // source until the next save.
            if (store->StandingOf(source->DevID()) != DeviceStanding::Unresolved)
                m_config->RemoveDevice(source->DevID(), source->Channel(), source->ChannelType());
            continue;
        }
        CMyListItem* item = AddItem(Caption(dev, source->Channel(), source->ChannelType()));
        item->setData(kSourceKeyRole, KeyOf(*source));
    }
}

void CAlarmSourceList::slot_currentitemChanged(CMyListItem* item)
{
    if (!FindSource(item))
        return;
    emit sig_ShowCurrentAlarmLinkInfo(1, item);
}

void CAlarmSourceList::newItem()
{
    CAddAlarmSourceDlg dialog(this);
    if (m_ports.runAddSource(dialog) != QDialog::Accepted)
        return;
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(int(dialog.DeviceId()), dev))
        return;
    CListManageBase::newItem();
    CMyListItem* item = CurrentItem();
    if (!item)
        return;
    const CAlarmDevice source(dialog.DeviceId(), int16_t(dialog.Channel()), int16_t(dialog.ChannelType()));
    item->setData(kSourceKeyRole, KeyOf(source));
    slot_setAlarmSource(Caption(dev, dialog.Channel(), dialog.ChannelType()));
    emit sig_ShowCurrentAlarmLinkInfo(0, item);
}

void CAlarmSourceList::slot_setAlarmSource(const QString& caption)
{
    CMyListItem* item = CurrentItem();
    if (!item)
        return;
    item->SetCaption(caption);
    const QVariantList key = item->data(kSourceKeyRole).toList();
    if (key.size() != 3)
        return;
    const uint32_t devId = uint32_t(key[0].toLongLong());
    const int channel = key[1].toInt();
    const int type = key[2].toInt();
    // A source the copy holds already stays as it is (its links included).
    if (m_config->HasDevice(devId, channel, type))
        return;
    CAlarmDevice* source = m_config->CreateDevice(devId, channel, type);
    // At once in the store's configuration too: the alarm path sees it.
    CDataManager* store = CDataManager::Instance();
    store->LockAlarmLink();
    store->AlarmLinkConfig()->AddDevice(source->Clone());
    store->UnlockAlarmLink();
}

void CAlarmSourceList::RemoveItemAt(int index)
{
    CMyListItem* item = ItemAt(index);
    if (!item)
        return;
    // The editor is bound to the current item's source: it lets go first.
    if (item == CurrentItem() && FindSource(item))
        emit sig_ShowAlarmPage(false);
    slot_removeItem(item);
    CListManageBase::RemoveItemAt(index);
    if (count() == 0)
        emit sig_ShowAlarmPage(false);
}

void CAlarmSourceList::slot_removeItem(CMyListItem* item)
{
    CAlarmDevice* source = FindSource(item);
    if (!source)
        return;
    m_config->RemoveDevice(source->DevID(), source->Channel(), source->ChannelType());
    if (StoreAndWrite() && AlarmPages::AskBackupRestart(m_ports))
        emit sig_sendBackProgressInfo(4);
}

void CAlarmSourceList::slot_saveAlarmSource()
{
    emit sig_alarmSourceSaved(StoreAndWrite());
}

bool CAlarmSourceList::StoreAndWrite()
{
    CDataManager* store = CDataManager::Instance();
    CAlarmLinkConfig before;
    QString words;
    store->LockAlarmLink();
    before.CopyFrom(store->AlarmLinkConfig());
    store->AlarmLinkConfig()->CopyFrom(m_config.get());
    m_lastSave = store->SaveAlarmLinks();
    if (m_lastSave != 0) {
        // The alarms are linked as the file says until a save reaches it.
        store->AlarmLinkConfig()->CopyFrom(&before);
        words = FailedSaveWords(store->UserFolder() + QStringLiteral("/alarmlink.xml"),
                                Tr("Tip.The alarm links could not be saved!"));
    }
    store->UnlockAlarmLink();
    if (m_lastSave != 0)
        m_ports.ask(words, Tr("System.Prompt"), true, 1);
    return m_lastSave == 0;
}
