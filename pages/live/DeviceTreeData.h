#pragma once
// What the device tree and the device list models read from the data store
// in the same way: group chains, item texts and channel names. Any thread
// (the data store guards its own tables); texts go through the translation
// service.

#include <QString>

#include <vector>

#include "core/DataTypes.h"

struct VG_CHANNELNAME_CFG;

namespace DeviceTreeData {

// The number of entries of the cached channel-name block.
constexpr int kNamedChannels = 32;

// The groups from the root group down to groupId, root first. A root group is
// its own parent. False (chain empty) when the group or one of its ancestors
// is missing from the data store, or when the parents run in a loop
// (A -> B -> A): a loop reads as a missing parent. The walk is iterative
// and remembers the groups it has seen, so no data file can make it deep.
// A video group whose parent is 0 while the store has no group 0 (the live
// view saves its video groups so) stands below the top group
// (CDataManager::TopGroupId); when it is the top group itself, or the store
// has no other, it is a root.
bool GroupChain(int groupId, std::vector<ORG_INFO>& chain);

// The text of a device item: its name, or its address when the name is empty.
QString DeviceText(const DEVICE_INFO& dev);

// The name of video channel n from a channel-name block (null: none cached):
// entry n when n is below 32 and the entry holds a name; otherwise the
// translation of fallbackKey followed by n + 1. Channels 32 and up have no
// entry and always get the default name.
QString ChannelName(const VG_CHANNELNAME_CFG* names, int channel, const char* fallbackKey);

// The cached channel names of a device; false when none are cached.
bool CachedNames(int deviceId, VG_CHANNELNAME_CFG& names);

} // namespace DeviceTreeData
