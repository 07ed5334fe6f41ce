#pragma once
// CUserDeviceModel: the process-wide checkable tree of groups and devices
// from which the user page assigns devices to a user. Groups appear only on
// the way to a device (the root group's item stays once made), one item per
// device, no channel rows; every item is checkable (two states) and keeps
// its Tree_Item_Node by value under role 33 like every device tree.
//
// The main window makes it with Instance once the user's data is loaded,
// connects its device and group signals to the five slots of the base and
// frees it with DestroyInstance. The model only holds the tree; what a check
// means for a user is the page's business. GUI thread only.

#include "pages/live/MyDeviceListModel.h"

class CUserDeviceModel : public CDeviceListModelBase
{
    Q_OBJECT
public:
    static CUserDeviceModel* Instance();
    static void DestroyInstance();

    // The device's item under the group it is in now (the given group when
    // the data store no longer holds the device); null when none.
    QStandardItem* FindDeviceNode(long deviceId, long groupId) const;
    // The child of item at row (column 0); null for a null item or a row
    // outside its children.
    static QStandardItem* ChildAt(QStandardItem* item, int row);
    // Every item unchecked.
    void UncheckAll();

protected:
    bool Lists(const DEVICE_INFO&) const override { return true; }
    void AppendChannelRows(QStandardItem*, const DEVICE_INFO&) override {}
    int ExpectedChildRows(const DEVICE_INFO&) const override { return 0; }
    QStandardItem* NewDeviceItem(const DEVICE_INFO& dev) override;
    void PrepareItem(QStandardItem* item, const Tree_Item_Node& node) override;

private:
    CUserDeviceModel();
    ~CUserDeviceModel() override;
};
