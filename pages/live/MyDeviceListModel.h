#pragma once
// The device list models other pages show and drag from.
//
// CMyDeviceListModel: one process-wide model (the main window makes it with
// Instance and frees it with DestroyInstance): groups, devices and every
// device's video channels. CMyDeviceListModeModel: one per page that asks for
// it, filtered by a ListMode bit set, with video channels, alarm inputs or
// neither under each device.
//
// Both show only groups that hold devices: a group's item is made when the
// first device below it is added. Every item keeps its Tree_Item_Node by
// value under role 33 (kTreeNodeRole), so a drag carries the record's values
// and never an address. Readers of channel rows of the per-page model tell a
// video channel (Param 1) from an alarm input (Param 0) by Param: both are
// kind 2.
//
// Views cannot delete rows: removeRows answers false and removes nothing;
// the models remove their own rows through the base class.
//
// GUI thread. The slots follow the main window's device and group signals
// and the configuration handle's channel-name signals (queued when those
// come from the message thread).

#include <QStandardItemModel>

#include "core/DataTypes.h"
#include "widgets/TreeItemNode.h"

class CDeviceListModelBase : public QStandardItemModel
{
    Q_OBJECT
public:
    // The class letter of an item of the process-wide model: "R" group, "E"
    // device whose DevType is not 4, "D" device whose DevType is 4, "C" channel.
    static constexpr int kClassRole = Qt::UserRole + 10;

    // The object whose device and group signals the per-page models follow
    // (the main window sets itself at start-up; null: none).
    static void SetChangeSource(QObject* source);
    static QObject* ChangeSource();

    // Refuses: rows leave only through the models' own slots.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    // A drag carries the first row's record in the kit's payload ("mydata")
    // and every row's roles in the standard item-view format; values only.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    QStandardItem* TopItem() const { return m_top; }
    QStandardItem* FindGroupItem(int groupId) const;
    // The device's item under the group it is in now (the given group when the
    // device has left the data store).
    QStandardItem* FindDeviceItem(int deviceId, int groupId) const;
    // The device's item under whichever group it stands in the model.
    QStandardItem* FindDeviceItemAnywhere(int deviceId) const;
    static bool NodeOf(const QStandardItem* item, Tree_Item_Node& node);

public slots:
    // A changed device stands where its record now puts it: under its group,
    // in the model whose kind lists its type (a login may change the type),
    // or in none.
    void slot_UpDateDevice(long id);
    void slot_AddDevice(long id);
    void slot_DelDevice(long id, long group);
    void slot_RefreshChannelName(long id);
    // A login stored what the device says of itself: its place and its
    // channels' names.
    void slot_DeviceLogined(long id);
    void slot_DelGroup(long id);
    void slot_UpDateGroup(long id);

protected:
    explicit CDeviceListModelBase(QObject* parent);
    ~CDeviceListModelBase() override;

    void Build();
    void RemoveAll();
    // What the kind of model lists and shows.
    virtual bool Lists(const DEVICE_INFO& dev) const = 0;
    virtual void AppendChannelRows(QStandardItem* deviceItem, const DEVICE_INFO& dev) = 0;
    virtual int ExpectedChildRows(const DEVICE_INFO& dev) const = 0;
    virtual QStandardItem* NewDeviceItem(const DEVICE_INFO& dev) = 0;
    virtual bool ClassLetters() const { return false; }
    // Called for every new item (groups, devices, channels) once its record,
    // icon and flags are set: a kind of model adds its own flags (the user
    // page's model makes every item checkable).
    virtual void PrepareItem(QStandardItem* item, const Tree_Item_Node& node) { Q_UNUSED(item) Q_UNUSED(node) }
    // Whether a channel row is a video channel (alarm inputs keep their names).
    virtual bool IsVideoRow(const Tree_Item_Node& node) const { return node.NodeType == NODE_CHANNEL; }

    QStandardItem* NewItem(const QString& text, const Tree_Item_Node& node, int iconRow, const char* letter);
    QStandardItem* GroupChainItem(int groupId);
    void AddDeviceItem(const DEVICE_INFO& dev);
    void RemoveItem(QStandardItem* item);
    // Removes the item and the groups its removal leaves empty.
    void RemoveWithEmptiedGroups(QStandardItem* item);
    // Puts the device where its record puts it (see slot_UpDateDevice);
    // returns its item, null when this model does not list it.
    QStandardItem* PlaceDevice(const DEVICE_INFO& dev);
    // The highest group above item that the item's removal leaves empty, or
    // null.
    QStandardItem* EmptiedGroup(QStandardItem* item) const;

private:
    QStandardItem* FindGroupBelow(QStandardItem* from, int groupId) const;
    QStandardItem* FindDeviceBelow(QStandardItem* group, int deviceId) const;

    QStandardItem* m_top = nullptr;
};

class CMyDeviceListModel : public CDeviceListModelBase
{
    Q_OBJECT
public:
    static CMyDeviceListModel* Instance();
    static void DestroyInstance();

    explicit CMyDeviceListModel(QObject* parent = nullptr);
    ~CMyDeviceListModel() override;

protected:
    bool Lists(const DEVICE_INFO&) const override { return true; }
    void AppendChannelRows(QStandardItem* deviceItem, const DEVICE_INFO& dev) override;
    int ExpectedChildRows(const DEVICE_INFO& dev) const override;
    QStandardItem* NewDeviceItem(const DEVICE_INFO& dev) override;
    bool ClassLetters() const override { return true; }
};

// ListMode bits of the per-page model.
enum ListMode : uint32_t {
    LIST_OTHER_DEVICES = 1,   // devices whose DevType is not 4
    LIST_TYPE4_DEVICES = 2,   // devices whose DevType is 4
    LIST_VIDEO_CHANNELS = 4,  // video-channel rows (also lists devices whose DevType is not 4)
    LIST_ALARM_INPUTS = 8     // alarm-input rows
};

class CMyDeviceListModeModel : public CDeviceListModelBase
{
    Q_OBJECT
public:
    explicit CMyDeviceListModeModel(uint32_t mode, QObject* parent = nullptr);
    ~CMyDeviceListModeModel() override;

    uint32_t Mode() const { return m_mode; }

protected:
    bool Lists(const DEVICE_INFO& dev) const override;
    void AppendChannelRows(QStandardItem* deviceItem, const DEVICE_INFO& dev) override;
    int ExpectedChildRows(const DEVICE_INFO& dev) const override;
    QStandardItem* NewDeviceItem(const DEVICE_INFO& dev) override;
    bool IsVideoRow(const Tree_Item_Node& node) const override
    {
        return node.NodeType == NODE_CHANNEL && node.Param == 1;
    }

private:
    uint32_t m_mode = 0;
};
