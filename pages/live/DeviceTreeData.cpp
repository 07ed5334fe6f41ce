/*
 * Walks the data store's group records from a group up to its root and turns fixed-size name
 * buffers into display texts. GroupChain collects the groups from the bottom up and reverses them
 * at the end, while ChannelName works on a name block that its caller may have fetched with
 * CachedNames.
 */
#include "pages/live/DeviceTreeData.h"

#include "adapters/common/AdapterInterface.h"
#include "core/DataManager.h"
#include "core/Tr.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace DeviceTreeData {

bool GroupChain(int groupId, std::vector<ORG_INFO>& chain)
{
    chain.clear();
    CDataManager* store = CDataManager::Instance();
    std::set<int> seen;
    int id = groupId;
    for (;;) {
        ORG_INFO org;
        // The insert fails on the second visit to an id, so a loop ends here just as a missing
        // group does, and the partial chain is dropped.
        if (!seen.insert(id).second || store->GetGroup(id, org) != 0) {
            chain.clear();
            return false;
        }
        int parent = org.OrgID;
        bool root = parent == org.ID;
        // A video group saved from a live window names parent 0. Where the
        // catalogue has no group 0 (its top group has another id), it hangs
        // under the top group, as it would under a top group 0.
        ORG_INFO none;
        if (!root && parent == 0 && org.OrgType == ORG_TYPE_VIDEO_GROUP && store->GetGroup(0, none) != 0) {
            parent = store->TopGroupId();
            root = parent < 0 || parent == org.ID;
        }
        chain.push_back(org);
        if (root)
            break;
        id = parent;
    }
    std::reverse(chain.begin(), chain.end());
    return true;
}

QString DeviceText(const DEVICE_INFO& dev)
{
    // strnlen stops at the array's size, so a name that fills the whole buffer without a closing
    // zero is still read within bounds.
    const size_t nameLen = strnlen(dev.DevName, sizeof(dev.DevName));
    if (nameLen > 0)
        return QString::fromUtf8(dev.DevName, int(nameLen));
    return QString::fromUtf8(dev.Adress, int(strnlen(dev.Adress, sizeof(dev.Adress))));
}

QString ChannelName(const VG_CHANNELNAME_CFG* names, int channel, const char* fallbackKey)
{
    if (names && channel >= 0 && channel < kNamedChannels) {
        const char* name = names->entries[channel].name;
        const size_t len = strnlen(name, sizeof(names->entries[channel].name));
        if (len > 0)
            return QString::fromUtf8(name, int(len));
    }
    // Channels count from 0 but are shown from 1: channel 32 gets the fallback text followed by
    // 33.
    return QStringLiteral("%1%2").arg(Tr(fallbackKey)).arg(channel + 1);
}

bool CachedNames(int deviceId, VG_CHANNELNAME_CFG& names)
{
    return CDataManager::Instance()->GetChannelNames(deviceId, names) == 0;
}

} // namespace DeviceTreeData
