#pragma once
// Helpers of the page tests: the state hub on the program tree, and a data
// store with a few devices, loaded from a data file of the test's own.

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/XMLDeviceInfo.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Puts a group into the table the way loading the user's data does.
struct StoreTestAccess {
    static void PutGroup(CDataManager* store, const ORG_INFO& group)
    {
        std::lock_guard<std::recursive_mutex> lock(store->m_storeMutex);
        store->m_groups[group.ID] = group;
    }
};

namespace PagesTest {

inline void UseProgramTree(const QString& binFolder = QStringLiteral(VANTOR_DIST_DIR "/bin"))
{
    CAppContext::Release();
    CAppContext::SetApplicationFolder(binFolder);
    CAppContext::Instance();
}

// A data store with group 0 and no devices, on a data file in dir.
inline bool FreshStore(const QTemporaryDir& dir)
{
    CDataManager::DestroyInstance();
    const QString path = dir.filePath(QStringLiteral("data.xml"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"1\" />\n"
            "<OrgInfo>\n<Org ID=\"0\" OrgID=\"0\" OrgName=\"All\" OrgType=\"0\" />\n</OrgInfo>\n");
    f.close();
    CDataManager* store = CDataManager::Instance();
    store->DataFile()->SetFullAttributes(true);
    if (store->DataFile()->Load(path.toUtf8()) != 0)
        return false;
    int next = 0;
    store->DataFile()->ReadGlobalId(next);
    ORG_INFO all;
    all.OrgID = 0;
    all.OrgType = 0;
    DEVICE_INFO::SetText(all.OrgName, "All");
    StoreTestAccess::PutGroup(store, all);
    return true;
}

// Adds a device; loginHandle 0 leaves it logged out. Returns its id.
inline int AddDevice(const char* name, const char* address, int mode, int loginHandle)
{
    DEVICE_INFO d;
    d.OrgID = 0;
    d.Port = 34567;
    d.bIp = mode;
    d.DevFac = 1;
    d.TotalChannel = 4;
    DEVICE_INFO::SetText(d.DevName, name);
    DEVICE_INFO::SetText(d.Adress, address);
    DEVICE_INFO::SetText(d.UserName, "admin");
    const int id = CDataManager::Instance()->AddDevice(d);
    if (id > 0 && loginHandle != 0)
        CDataManager::Instance()->EditDevice(id, [loginHandle](DEVICE_INFO& dev) { dev.LoginHandle = loginHandle; });
    return id;
}

} // namespace PagesTest
