#pragma once
// A small data store for the device tree and model tests: a data file in a
// temporary folder with the root group (0 unless given), groups put straight
// into the group table (so broken chains and loops can be made), devices with
// chosen ids, states and channel names, and the program tree's style for the
// icons.

#include "adapters/common/AdapterInterface.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/XMLDeviceInfo.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>
#include <mutex>

struct StoreTestAccess {
    static void PutGroup(CDataManager* store, const ORG_INFO& group)
    {
        std::lock_guard<std::recursive_mutex> lock(store->m_storeMutex);
        store->m_groups[group.ID] = group;
        auto parent = store->m_groups.find(group.OrgID);
        if (group.OrgID != group.ID && parent != store->m_groups.end())
            parent->second.ChildList.push_back(group.ID);
    }
};

namespace LiveTreeTest {

inline void UseProgramTree()
{
    CAppContext::Release();
    CAppContext::SetApplicationFolder(QStringLiteral(VANTOR_DIST_DIR "/bin"));
    CAppContext::Instance();
}

class Store
{
public:
    // The root group's id: 0 by default; a new user's catalogue has 1.
    explicit Store(int root = 0)
    {
        const QString path = m_dir.filePath(QStringLiteral("data.xml"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"1\" />\n"
                                   "<OrgInfo>\n<Org ID=\"%1\" OrgID=\"%1\" OrgName=\"All\" OrgType=\"0\" />\n"
                                   "</OrgInfo>\n")
                        .arg(root)
                        .toUtf8());
        f.close();
        m_store = CDataManager::Instance();
        m_store->DataFile()->SetFullAttributes(true);
        m_store->DataFile()->Load(path.toUtf8());
        Group(root, root, "All");
    }
    ~Store() { CDataManager::DestroyInstance(); }

    CDataManager* operator->() const { return m_store; }

    void Group(int id, int parent, const char* name, int type = 0)
    {
        ORG_INFO g;
        g.ID = id;
        g.OrgID = parent;
        g.OrgType = type;
        DEVICE_INFO::SetText(g.OrgName, name);
        StoreTestAccess::PutGroup(m_store, g);
    }

    // A device of DevType type with channels video channels (alarm inputs
    // and outputs as given); returns its id.
    int Device(int id, int group, const char* name, int type = 1, int channels = 8, int maker = 0,
               int alarmIn = 0, int alarmOut = 0)
    {
        DEVICE_INFO d;
        d.ID = id;
        d.OrgID = group;
        d.DevType = type;
        d.DevFac = maker;
        d.TotalChannel = channels;
        d.AlarmChannel = alarmIn;
        d.AlarmOutChannel = alarmOut;
        d.Port = 8000 + id;
        DEVICE_INFO::SetText(d.DevName, name);
        DEVICE_INFO::SetText(d.Adress, QByteArray("10.1.0.").append(QByteArray::number(id)).constData());
        return m_store->AddDevice(d);
    }

    // Channel names "<prefix><n>" for the 32 entries.
    void Names(int device, const char* prefix)
    {
        VG_CHANNELNAME_CFG names;
        memset(&names, 0, sizeof(names));
        for (int i = 0; i < 32; ++i) {
            names.entries[i].channel = uint32_t(i);
            qsnprintf(names.entries[i].name, sizeof(names.entries[i].name), "%s%d", prefix, i);
        }
        m_store->SetChannelNames(device, names);
    }

private:
    QTemporaryDir m_dir;
    CDataManager* m_store = nullptr;
};

} // namespace LiveTreeTest
