#pragma once
// The device tree of both record search panels: groups as the data store
// nests them, devices under their group, one item per channel. The device
// record search panel puts a check box beside each channel (through the
// channel hook); the local panel does not.
//
// Item data in column 0: Qt::UserRole+1 the group id (64-bit), the device id
// or the channel (0-based); Qt::UserRole+2 the device id of a channel item;
// Qt::UserRole+3 the kind (0 group, 1 device, 2 channel). Group and device
// items have item type 0, channel items type 1. Items hold ids, never
// pointers into the store. GUI thread only.

#include <QTreeWidgetItem>

#include <functional>

class QTreeWidget;

class CRecordDeviceTree
{
public:
    enum { ROLE_ID = Qt::UserRole + 1, ROLE_DEVICE = Qt::UserRole + 2, ROLE_KIND = Qt::UserRole + 3 };
    enum { KIND_GROUP = 0, KIND_DEVICE = 1, KIND_CHANNEL = 2 };

    // Called for each channel item made (device panel: its check box) and
    // for each device item about to be deleted, or whose channels are about
    // to be rebuilt (the panel drops what it keeps of that device).
    using ChannelHook = std::function<void(QTreeWidgetItem* channel, int deviceId, int channelNo)>;
    using DeviceGoneHook = std::function<void(QTreeWidgetItem* device, int deviceId)>;

    explicit CRecordDeviceTree(QTreeWidget* tree);
    ~CRecordDeviceTree();
    CRecordDeviceTree(const CRecordDeviceTree&) = delete;
    CRecordDeviceTree& operator=(const CRecordDeviceTree&) = delete;

    void SetChannelHook(ChannelHook hook) { m_channelHook = std::move(hook); }
    void SetDeviceGoneHook(DeviceGoneHook hook) { m_deviceGoneHook = std::move(hook); }

    // Adds the device under its group (with the groups above it); nothing
    // when it is already there, unknown, or its group chain is incomplete.
    // The device item, or null.
    QTreeWidgetItem* AddDevice(int deviceId);
    // Every device of the data store, in ascending id.
    void AddAllDevices();
    // Removes the device item with the highest group above it that would be
    // left empty (never the top group).
    void RemoveDevice(int deviceId, int groupId);
    // The group item takes the stored group name.
    void RenameGroup(int groupId);
    // The device item takes the stored name (or address) and its channels
    // are rebuilt; nothing when the device or its item is missing.
    void UpdateDevice(int deviceId);
    // Rebuilds the channel items of a device item.
    void RefreshChannels(QTreeWidgetItem* deviceItem);

    QTreeWidgetItem* TopItem() const { return m_topItem; }
    QTreeWidgetItem* GroupItem(int groupId) const;
    // The device's item under the group it is stored in (or under groupId
    // when the store no longer holds it); null when none.
    QTreeWidgetItem* DeviceItem(int deviceId, int groupId = -1) const;
    QTreeWidgetItem* ChannelItem(int deviceId, int channel) const;
    // Deletes every item.
    void Clear();

    static int Kind(const QTreeWidgetItem* item);
    static QString DeviceText(int deviceId, bool* found = nullptr);

private:
    QTreeWidgetItem* EnsureGroupItem(int groupId, int depth);
    QTreeWidgetItem* FindGroupBelow(QTreeWidgetItem* from, int groupId) const;
    void DeleteItem(QTreeWidgetItem* item);
    void ForgetDevices(QTreeWidgetItem* item);

    QTreeWidget* m_tree;
    QTreeWidgetItem* m_topItem = nullptr;
    ChannelHook m_channelHook;
    DeviceGoneHook m_deviceGoneHook;
};
