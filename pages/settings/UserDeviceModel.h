#pragma once
// CUserDeviceModel: the process-wide checkable device model of the user
// page (which devices a user may see). It follows the main window's device
// and group signals; the page that shows it comes with the user management
// work. Created on the GUI thread.

#include <QStandardItemModel>

class CUserDeviceModel : public QStandardItemModel
{
    Q_OBJECT
public:
    enum Roles { IdRole = Qt::UserRole + 1, KindRole };

    static CUserDeviceModel* Instance();
    static void DestroyInstance();

    QStandardItem* DeviceItem(long id) const;

public slots:
    void slot_AddDevice(long id);
    void slot_DelDevice(long id, long group);
    void slot_UpDateDevice(long id);
    void slot_DelGroup(long id);
    void slot_UpDateGroup(long id);

private:
    CUserDeviceModel();
    ~CUserDeviceModel() override;
};
