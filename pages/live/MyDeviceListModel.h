#pragma once
// CMyDeviceListModel: the process-wide model of the device tree: groups with
// their devices and each device's channels. Built from the data store when
// first asked for (on the GUI thread), then kept current by the main
// window's change signals. Items carry ids (role IdRole) and their kind
// (KindRole, the device-tree record's kinds: 0 group, 1 device, 2 channel),
// never pointers. RefreshStates shows each device's connection state.

#include <QStandardItemModel>

class CMyDeviceListModel : public QStandardItemModel
{
    Q_OBJECT
public:
    enum Roles { IdRole = Qt::UserRole + 1, KindRole, StateRole };

    static CMyDeviceListModel* Instance();
    static void DestroyInstance();

    // The item of a group or device, or null.
    QStandardItem* GroupItem(long id) const;
    QStandardItem* DeviceItem(long id) const;
    // Reads every device's connection state (0 logged out, 2 online, 3
    // lost) from the data store and shows it.
    void RefreshStates();
    int OnlineCount() const;

public slots:
    void slot_AddDevice(long id);
    void slot_DelDevice(long id, long group);
    void slot_UpDateDevice(long id);
    void slot_DelGroup(long id);
    void slot_UpDateGroup(long id);

private:
    CMyDeviceListModel();
    ~CMyDeviceListModel() override;
    void Build();
    QStandardItem* AddGroupItem(long id, int depth = 0);
    void FillDevice(QStandardItem* item, long id);
    QStandardItem* Find(long id, int kind) const;
};
