#pragma once
// CStorePlanPage: the backup-plan page of the business shell. The operator
// chooses the camera channels the backup program records (double-click in
// the device tree; a device of type 2 or 3 stands for its channel 0) and the
// time sections of each weekday (the week table). It edits the data store's
// two backup models in memory; Save writes backup.xml and backupPeriod.xml,
// offers to restart a running backup program and logs the change; Cancel
// loads the models again.
//
// Kept as loaded: a packet time that is none of the combo's entries, channel
// entries of types other than 2 and 3, and the entries of devices this login
// could not know (shown in no row), are written back unchanged; the entries
// of devices that are gone are left out.
// A save that a file refuses is reported and logs nothing.
//
// The prompt box and the dialog run come from the installed ports; the
// creator connects sig_SendBackUpProgressInfo(int) to the main window's
// backup control and the main window's sig_UpdateDevice(long) to
// slot_UpdateDevice(long). GUI thread.

#include "pages/plans/TourBackupPorts.h"
#include "widgets/TreeItemNode.h"

#include <QByteArray>
#include <QList>
#include <QMultiMap>
#include <QWidget>

#include <memory>

namespace Ui {
class CStorePlanPage;
}
class CCameraItem;
class CStorePlanTable;
class QIntValidator;
class QListWidgetItem;
class QModelIndex;

struct BackupChannelRecord {
    long device = 0;
    int channel = 0;     // from 0
    int type = 2;        // 2 video channel, 3 port, others as loaded
    QByteArray name;     // the stored name of an entry of another type
    // A channel of a device this login could not know (its catalogue was not
    // read whole): no row; written back as it was loaded, name and all.
    bool carried = false;
    // A channel of a stand-in (a device a damaged catalogue lost, kept
    // without an address): its row is shown and it is written back with the
    // name it was stored with, which is the channel's own.
    bool keepName = false;
};

class CStorePlanPage : public QWidget
{
    Q_OBJECT
public:
    explicit CStorePlanPage(QWidget* parent = nullptr);
    ~CStorePlanPage() override;

    void SetPorts(const TourBackupPorts& ports);
    void LoadPlan();
    bool IsChannelAdded(long device, int channel) const;
    // The row label of a device's channel: name (or address) "_" channel + 1.
    static QString RowLabel(long device, int channel);

    // For tests and the main window.
    CStorePlanTable* Table() const { return m_table; }
    const QList<BackupChannelRecord>& Channels() const { return m_channels; }
    QList<CCameraItem*> Rows() const;

signals:
    void sig_SendBackUpProgressInfo(int command);

public slots:
    void on_addCamera_clicked();
    void slot_DbClickDeviceTree(const QModelIndex& index);
    void slot_ClickDeviceTree(const QModelIndex& index);
    void slot_SaveStoragePlan();
    void slot_CancelStoragePlan();
    void slot_deleteChannel(QListWidgetItem* item);
    void slot_UpdateDevice(long device);

private:
    void InitLayout();
    void InitText();
    void AddRow(long device, int channel, int type, const QByteArray& name = QByteArray());
    void ClearRows();

    std::unique_ptr<Ui::CStorePlanPage> m_ui;
    CStorePlanTable* m_table = nullptr;
    QIntValidator* m_validator = nullptr;
    Tree_Item_Node m_selectedNode;
    bool m_hasSelectedNode = false;
    QList<BackupChannelRecord> m_channels;
    QMultiMap<long, CCameraItem*> m_cameraItems;
    int m_otherPacketTime = 0;     // a loaded packet time the combo has no entry for
    TourBackupPorts m_ports;
};
