#pragma once
// CAlarmSourceList: the alarm-link entry of the business page's tool box, a
// list with one item per alarm source of its working copy of the alarm-link
// configuration. The "new item" button adds a source (CAddAlarmSourceDlg),
// an item's close cross removes one, and a click has the linkage editor
// (CAlarmLinkagePage) show the source. The list keeps the data store's
// configuration in step with its copy and writes alarmlink.xml when a source
// is removed and when the editor saves; a failed write is shown and the
// copy is kept, so the next save writes it again.
//
// A source of a device this login could not know (the catalogue was not
// read whole) stays in the working copy without an item and is written back
// as it was; a source of a device that is gone is left out at the reload.
//
// Items carry their source's key (device, channel, channel type), never an
// address: SourceOf finds the source in the working copy. The editor is
// bound to the current item's source; before that source or the whole copy
// goes, the list hides the editor (sig_ShowAlarmPage(false)).
//
// GUI thread. The data store's configuration is touched only under its
// alarm-link lock, never held across a dialog.

#include "pages/alarms/AlarmPagePorts.h"
#include "widgets/ManagedList.h"

#include <memory>

class CAlarmDevice;
class CAlarmLinkConfig;
struct DEVICE_INFO;

class CAlarmSourceList : public CListManageBase
{
    Q_OBJECT
public:
    // The role of an item's source key (QVariantList of device id, channel
    // and channel type).
    static constexpr int kSourceKeyRole = Qt::UserRole + 2;

    explicit CAlarmSourceList(QWidget* parent = nullptr);
    ~CAlarmSourceList() override;

    void SetPorts(const AlarmPagePorts& ports) { m_ports = ports; }
    void RemoveItemAt(int index) override;

    // The source of an item of an alarm source list (found through the
    // item's list), or null.
    static CAlarmDevice* SourceOf(CMyListItem* item);
    // The item caption of a source: device name (or address), the channel
    // kind and the channel counted from 1.
    static QString Caption(const DEVICE_INFO& dev, int channel, int channelType);

    CAlarmLinkConfig* WorkingConfig() const { return m_config.get(); }
    // The result of the last write of alarmlink.xml (0 written).
    int LastSaveResult() const { return m_lastSave; }

signals:
    void sig_ShowCurrentAlarmLinkInfo(int added, CMyListItem* item);
    void sig_ShowAlarmPage(bool show);
    void sig_sendBackProgressInfo(int command);
    // After each write of alarmlink.xml: whether it reached the drive.
    void sig_alarmSourceSaved(bool saved);

public slots:
    void slot_currentitemChanged(CMyListItem* item);
    void slot_setAlarmSource(const QString& caption);
    void slot_removeItem(CMyListItem* item);
    void slot_saveAlarmSource();
    void slot_refreshAllAlarmList();
    void newItem() override;

private:
    CAlarmDevice* FindSource(CMyListItem* item) const;
    // Copies the working configuration into the store's and writes the file
    // (under the lock). A write that fails is shown, and the store's
    // configuration goes back to what the file holds (the list keeps the
    // operator's change to write with the next save): true when written.
    bool StoreAndWrite();

    AlarmPagePorts m_ports;
    std::unique_ptr<CAlarmLinkConfig> m_config;
    int m_lastSave = 0;
};
