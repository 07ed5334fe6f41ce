// CDataManager: the object, devices, groups, video groups and connection states.

#include "core/DataManager.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <shared_mutex>

#include "core/AppContext.h"
#include "core/PlayWndInfo.h"
#include "core/XMLDeviceInfo.h"

namespace {

std::mutex g_instanceMutex;
CDataManager* g_instance = nullptr;

// Groups nest at most this deep; deeper recursion means a loop in the tree.
const int kMaxGroupDepth = 256;

// The video windows' device look-up (CPlayWndInfo::DeviceName) reads the
// store that exists at the moment. Look-ups share the lock; a store's
// destructor takes it alone, so it waits for look-ups in progress. Shared, so
// a look-up made while the same thread holds the store's own lock cannot
// deadlock against a look-up of another thread.
std::shared_mutex g_windowLookupMutex;
CDataManager* g_windowLookupStore = nullptr;

// Copies the name and address out while it holds its own reference, so the window keeps nothing
// that points into the record. The locks are taken in the order g_windowLookupMutex, then the
// store's own lock inside GetDevice.
bool LookUpDeviceForWindow(int devId, QByteArray& name, QString& address)
{
    std::shared_lock<std::shared_mutex> lock(g_windowLookupMutex);
    if (!g_windowLookupStore)
        return false;
    DEVICE_INFO* dev = g_windowLookupStore->GetDevice(devId);
    if (!dev)
        return false;
    // The length is bounded by the field size, so a field filled to its last byte without a
    // terminator is not read past its end.
    name = QByteArray(dev->DevName, int(qstrnlen(dev->DevName, sizeof(dev->DevName))));
    address = QString::fromUtf8(dev->Adress, int(qstrnlen(dev->Adress, sizeof(dev->Adress))));
    dev->Release();
    return true;
}

} // namespace

// Builds the store on the first call. The constructor runs under g_instanceMutex, which is not
// recursive, so nothing it runs may call Instance().
CDataManager* CDataManager::Instance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = new CDataManager();
    return g_instance;
}

void CDataManager::DestroyInstance()
{
    // The pointer is cleared under the lock but the store is deleted after it, because the
    // destructor has to stop the save thread and would hold up other callers of Instance(). A call
    // made after the pointer is cleared builds a new store.
    CDataManager* store = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        store = g_instance;
        g_instance = nullptr;
    }
    delete store;
}

CDataManager::CDataManager()
    : m_dataFile(new XMLDeviceInfo())
{
    {
        // The store is published before the look-up is registered, so the first window that asks
        // already finds it.
        std::unique_lock<std::shared_mutex> lock(g_windowLookupMutex);
        g_windowLookupStore = this;
    }
    CPlayWndInfo::SetDeviceLookup(&LookUpDeviceForWindow);
}

CDataManager::~CDataManager()
{
    {
        std::unique_lock<std::shared_mutex> lock(g_windowLookupMutex);
        // Another store may have been built since DestroyInstance cleared the pointer; its entry
        // must not be wiped by the old one.
        if (g_windowLookupStore == this)
            g_windowLookupStore = nullptr;
    }
    // Stop the save thread first: it writes a change still pending.
    if (m_dataFile->Stop())
        delete m_dataFile;
    else
        qCritical("the data-file save thread did not end; its file object is left to it");
    m_dataFile = nullptr;
    // The table's references go with the store; records still held elsewhere
    // stay valid until their holders release them.
    for (auto& entry : m_devices)
        entry.second->Release();
    m_devices.clear();
}

// The colon keeps the pairs apart: device 1 with channel 23 gives "1:23" and device 12 with
// channel 3 gives "12:3", which would both be "123" without it.
QByteArray CDataManager::ChannelKey(int deviceId, int channel)
{
    return QByteArray::number(deviceId) + ':' + QByteArray::number(channel);
}

QString CDataManager::ProgramFolder() const
{
    return m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
}

void CDataManager::StartDataFileSaving()
{
    // A catalogue change the drive cannot take yet, and its later write,
    // reach the operator in the notices and the operation log.
    m_dataFile->SetTell([](const QString& text) { CAppContext::Instance()->PostOperationLog(text); });
    // Started only after the callback is set, so the thread's first write can already report.
    m_dataFile->Start();
}

int CDataManager::SaveDataFile()
{
    return m_dataFile->Save();
}

// ---- devices ----

DEVICE_INFO* CDataManager::GetDevice(int id)
{
    // The reference is added while the lock is held; otherwise another thread could delete the
    // device and release the record between the look-up and addRef. The caller must Release() what
    // it gets.
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    auto it = m_devices.find(id);
    if (it == m_devices.end())
        return nullptr;
    it->second->addRef();
    return it->second;
}

// Takes the store lock itself; the mutex is recursive, so UpdateDevice can call it through the
// finders while already holding it. `match` runs under the lock. The first record that fits is
// returned with a reference the caller must release.
DEVICE_INFO* CDataManager::FindDeviceLocked(const std::function<bool(const DEVICE_INFO&)>& match)
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    for (auto& entry : m_devices) {
        if (match(*entry.second)) {
            entry.second->addRef();
            return entry.second;
        }
    }
    return nullptr;
}

DEVICE_INFO* CDataManager::FindDeviceByAddress(const QString& addressColonPort)
{
    // The port is part of the text compared, so two devices behind one address with different
    // ports are distinct. The connection type is not looked at here; UpdateDevice checks it on the
    // result.
    const QByteArray wanted = addressColonPort.toUtf8();
    return FindDeviceLocked([&](const DEVICE_INFO& d) {
        return (QByteArray(d.Adress) + ':' + QByteArray::number(d.Port)) == wanted;
    });
}

DEVICE_INFO* CDataManager::FindDeviceByLoginHandle(int handle)
{
    // If several records share the handle value, the first one met is returned.
    return FindDeviceLocked([&](const DEVICE_INFO& d) { return d.LoginHandle == handle; });
}

DEVICE_INFO* CDataManager::FindDeviceByConfigHandle(int handle)
{
    return FindDeviceLocked([&](const DEVICE_INFO& d) { return d.ConfigHandle == handle; });
}

// The whole text is compared with the whole field, whatever its length.
DEVICE_INFO* CDataManager::FindDeviceByDdnsId(const QString& ddnsId)
{
    const QByteArray wanted = ddnsId.toUtf8();
    // MAC is compared only for records with bIp 2; the same text in a record of another type is no
    // match.
    return FindDeviceLocked([&](const DEVICE_INFO& d) { return d.bIp == 2 && wanted == d.MAC; });
}

DEVICE_INFO* CDataManager::FindDeviceByCloudId(const QString& cloudId)
{
    const QByteArray wanted = cloudId.toUtf8();
    // Records with bIp 3 carry their cloud id in Adress, the field that holds the address for
    // types 0 and 1.
    return FindDeviceLocked([&](const DEVICE_INFO& d) { return d.bIp == 3 && wanted == d.Adress; });
}

// Walks with the calling thread's own device cursor, so it must not be called inside a
// FirstDevice/NextDevice loop on the same thread: it would use up the cursor, and the outer loop
// would end at its next step.
std::vector<int> CDataManager::DeviceIds()
{
    std::vector<int> ids;
    for (DEVICE_INFO* dev = FirstDevice(); dev; dev = NextDevice()) {
        ids.push_back(dev->ID);
        dev->Release();
    }
    return ids;
}

DEVICE_INFO* CDataManager::FirstDevice()
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    // Each thread has its own cursor over a snapshot of the ids, so walks of different threads do
    // not disturb each other and the table may change between steps. A device added after this
    // point is not visited. Starting again drops a walk broken off earlier.
    IdCursor& cursor = m_deviceCursors[std::this_thread::get_id()];
    cursor.ids.clear();
    cursor.ids.reserve(m_devices.size());
    for (const auto& entry : m_devices)
        cursor.ids.push_back(entry.first);
    cursor.pos = 0;
    return NextDevice();
}

// Hands out the next device with a reference the caller must release. A call without FirstDevice
// before it returns null.
DEVICE_INFO* CDataManager::NextDevice()
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    auto cit = m_deviceCursors.find(std::this_thread::get_id());
    if (cit == m_deviceCursors.end())
        return nullptr;
    IdCursor& cursor = cit->second;
    while (cursor.pos < cursor.ids.size()) {
        // The position moves on before the look-up, so an id deleted since is skipped: with ids 3,
        // 5 and 8, removing 5 after 3 was returned makes the next call return 8.
        auto it = m_devices.find(cursor.ids[cursor.pos++]);
        if (it != m_devices.end()) {
            it->second->addRef();
            return it->second;
        }
    }
    // A finished walk removes its cursor, so threads that have ended their walks leave nothing
    // behind in the map.
    m_deviceCursors.erase(cit);
    return nullptr;
}

// Returns the new id, 0 for a duplicate, or -1 when the group is unknown or the file object
// refuses the record. `dev` is changed: its ID is the one the device was stored under.
int CDataManager::AddDevice(DEVICE_INFO& dev)
{
    // The check and the insertion form one step, so two threads cannot both
    // add the same address.
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    if (m_groups.find(dev.OrgID) == m_groups.end())
        return -1;
    // Duplicates are looked for in the file object, not in the table: by MAC for type 2, by
    // address and port for the others.
    const bool exists = (dev.bIp == 2) ? m_dataFile->MacExists(dev.MAC)
                                       : m_dataFile->AddressExists(dev.Adress, dev.Port);
    if (exists)
        return 0;
    // A record that names an id the table already holds is a duplicate too:
    // the file must never get two elements with one id.
    if (dev.ID != 0 && m_devices.find(dev.ID) != m_devices.end())
        return 0;
    // The ID is checked after the call, since a record handed in with ID 0 must have a positive
    // one before it can serve as a key.
    if (m_dataFile->AddDevice(dev) != XML_OK || dev.ID <= 0)
        return -1;
    // The table keeps its own copy and one reference on it. That reference is given up in
    // DeleteDevice, RemoveDevicesOfGroup or the destructor; the caller's `dev` remains the
    // caller's.
    DEVICE_INFO* record = new DEVICE_INFO(dev);
    record->addRef();
    m_devices[dev.ID] = record;
    m_dataFile->SaveSoon();
    return dev.ID;
}

// Returns -1, with nothing changed, when another device already has the same address, DDNS id or
// cloud id, and 0 otherwise, also for an id the table does not hold. The lock spans the check and
// the change.
int CDataManager::UpdateDevice(int id, const DEVICE_INFO& dev)
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    // A device without an address (a stand-in) stands in nobody's way.
    if ((dev.bIp == 0 || dev.bIp == 1) && dev.HasAddress()) {
        const QString text = QString::fromUtf8(dev.Adress) + ':' + QString::number(dev.Port);
        DEVICE_INFO* other = FindDeviceByAddress(text);
        if (other) {
            // Finding the device itself is no conflict, or saving it with an unchanged address
            // would fail. Types 0 and 1 share one address space, so they conflict with each other
            // but not with types 2 and 3.
            const bool conflict = other->ID != id && (other->bIp == 0 || other->bIp == 1);
            // The finder's reference is released before either way out, so the verdict is worked
            // out first, while the record is sure to exist.
            other->Release();
            if (conflict)
                return -1;
        }
    } else if (dev.bIp == 2) {
        DEVICE_INFO* other = FindDeviceByDdnsId(QString::fromUtf8(dev.MAC));
        if (other) {
            const bool conflict = other->ID != id;
            other->Release();
            if (conflict)
                return -1;
        }
    } else if (dev.bIp == 3) {
        DEVICE_INFO* other = FindDeviceByCloudId(QString::fromUtf8(dev.Adress));
        if (other) {
            const bool conflict = other->ID != id;
            other->Release();
            if (conflict)
                return -1;
        }
    }
    auto it = m_devices.find(id);
    if (it != m_devices.end()) {
        // The live tree's item key is the tree's own, not the editor's.
        const uint32_t treeItem = it->second->TreeItem;
        // The record is changed in place and not replaced, so others who hold a reference see the
        // new values.
        it->second->Assign(dev);
        it->second->TreeItem = treeItem;
    }
    m_dataFile->UpdateDevice(id, dev);
    return 0;
}

// Returns 0 for the same login, 1 when the type, the address or id, or the account differs, and 2
// when DevFac differs. DevFac is tested last and overrides the rest: a new password together with
// a new DevFac gives 2.
int CDataManager::CompareDeviceLogin(DEVICE_INFO a, DEVICE_INFO b)
{
    int result = 0;
    if (a.bIp != b.bIp)
        result = 1;
    // Only the fields that the type uses are compared, so a differing port does not matter for
    // types 2 and 3.
    if ((a.bIp == 0 || a.bIp == 1) && (strcmp(a.Adress, b.Adress) != 0 || a.Port != b.Port))
        result = 1;
    if (a.bIp == 2 && strcmp(a.MAC, b.MAC) != 0)
        result = 1;
    if (a.bIp == 3 && strcmp(a.Adress, b.Adress) != 0)
        result = 1;
    if (strcmp(a.UserName, b.UserName) != 0 || strcmp(a.PassWord, b.PassWord) != 0)
        result = 1;
    if (a.DevFac != b.DevFac)
        result = 2;
    return result;
}

int CDataManager::DeleteDevice(int id)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
        auto it = m_devices.find(id);
        if (it != m_devices.end()) {
            DEVICE_INFO* record = it->second;
            m_devices.erase(it);
            // Someone may still hold the record after the table lets go of it, so it must not go
            // on naming a tree item.
            record->TreeItem = 0;
            record->Release();
        }
    }
    // Called after this method's own lock is released, and also for an id the table did not hold.
    NoteDeviceGone(id);
    ClearDeviceCaches(id);
    // Written at once, as an added or changed device is: the save thread is
    // woken and writes data.xml now, so a drive that cannot take it is told
    // at once, and a crash after the write does not bring the device back.
    if (m_dataFile->RemoveDevice(id) == XML_OK)
        m_dataFile->SaveSoon();
    return 0;
}

// Appends to `ids` without clearing it and looks only at direct members, not at subgroups. A group
// without devices gives -1, just as an unknown one does.
int CDataManager::DeviceIdsOfGroup(int groupId, QList<int>& ids)
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    bool found = false;
    for (const auto& entry : m_devices) {
        if (entry.second->OrgID == groupId) {
            ids.append(entry.first);
            found = true;
        }
    }
    return found ? 0 : -1;
}

// The caller must hold m_storeMutex. A group's own devices come first, then those of each child in
// the order of its ChildList.
void CDataManager::CollectGroupDevicesLocked(int groupId, QList<GroupDeviceEntry>& out, int depth)
{
    auto git = m_groups.find(groupId);
    // The chosen group has depth 0, so levels 0 to 256 are collected and a call at depth 257
    // returns at once.
    if (git == m_groups.end() || depth > kMaxGroupDepth)
        return;
    for (const auto& entry : m_devices) {
        const DEVICE_INFO* d = entry.second;
        if (d->OrgID != groupId)
            continue;
        GroupDeviceEntry e;
        e.DeviceId = d->ID;
        e.GroupId = groupId;
        e.LoginHandle = d->LoginHandle;
        e.DevFac = d->DevFac;
        // Takes m_stateMutex while m_storeMutex is held. Code that holds m_stateMutex must
        // therefore not go on to take the store lock, or the two could deadlock.
        e.State = GetDeviceState(d->ID);
        out.append(e);
    }
    const std::vector<int32_t> children = git->second.ChildList;
    for (int32_t child : children) {
        // A group listed as its own child would otherwise add its devices again at every level
        // down to the depth limit.
        if (child != groupId)
            CollectGroupDevicesLocked(child, out, depth + 1);
    }
}

int CDataManager::CollectGroupDevices(int groupId, QList<GroupDeviceEntry>& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    // Tells an unknown group (-1) from one that merely has no devices, which gives 0 and adds
    // nothing.
    if (m_groups.find(groupId) == m_groups.end())
        return -1;
    CollectGroupDevicesLocked(groupId, out, 0);
    return 0;
}

void CDataManager::SaveDeviceToFile(int id)
{
    // Held across the file call, so the record is neither changed nor released by another method
    // while it is being read.
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    auto it = m_devices.find(id);
    if (it != m_devices.end())
        m_dataFile->UpdateDevice(id, *it->second);
}

int CDataManager::GetDeviceState(int id)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    auto it = m_states.find(id);
    // A device with no entry counts as logged out, so RemoveDeviceState has the same effect for
    // readers as setting that state.
    return it == m_states.end() ? DEVICE_STATE_LOGGED_OUT : it->second;
}

void CDataManager::SetDeviceState(int id, int state)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_states[id] = state;
}

void CDataManager::RemoveDeviceState(int id)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_states.erase(id);
}

// ---- groups ----

int CDataManager::FirstGroup(ORG_INFO& org)
{
    // Same walk as FirstDevice, with a cursor of its own, so a thread can walk devices inside a
    // walk of the groups.
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    IdCursor& cursor = m_groupCursors[std::this_thread::get_id()];
    cursor.ids.clear();
    for (const auto& entry : m_groups)
        cursor.ids.push_back(entry.first);
    cursor.pos = 0;
    return NextGroup(org);
}

int CDataManager::NextGroup(ORG_INFO& org)
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    auto cit = m_groupCursors.find(std::this_thread::get_id());
    if (cit == m_groupCursors.end())
        return -1;
    IdCursor& cursor = cit->second;
    while (cursor.pos < cursor.ids.size()) {
        auto it = m_groups.find(cursor.ids[cursor.pos++]);
        if (it != m_groups.end()) {
            // The caller gets a copy, child list included: there is nothing to release, and later
            // changes to the group do not show in it.
            org = it->second;
            return 0;
        }
    }
    m_groupCursors.erase(cit);
    return -1;
}

int CDataManager::GetGroup(int id, ORG_INFO& org)
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    auto it = m_groups.find(id);
    if (it == m_groups.end())
        return -1;
    org = it->second;
    return 0;
}

int CDataManager::TopGroupId()
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    // The first entry of the table counts as the top group. RemoveGroup picks its `top` the same
    // way, so the two must stay in step.
    return m_groups.empty() ? -1 : m_groups.begin()->first;
}

bool CDataManager::GroupNameExists(const QString& name)
{
    const QByteArray wanted = name.toUtf8();
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    // Groups of every type are compared, byte for byte, so names that differ only in case are
    // different.
    for (const auto& entry : m_groups) {
        if (wanted == entry.second.OrgName)
            return true;
    }
    return false;
}

// `org` serves both ways: its OrgName is what is looked for, and its ID is filled in only when a
// video group of that name is found.
bool CDataManager::FindVideoGroupByName(ORG_INFO& org)
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    for (const auto& entry : m_groups) {
        if (entry.second.OrgType == ORG_TYPE_VIDEO_GROUP && strcmp(entry.second.OrgName, org.OrgName) == 0) {
            org.ID = entry.second.ID;
            return true;
        }
    }
    return false;
}

int CDataManager::AddGroup(ORG_INFO& org)
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    // The file object comes first, because the ID is needed as the key and for the parent's child
    // list; if it fails, the table is untouched.
    if (m_dataFile->AddGroup(org) != XML_OK || org.ID <= 0)
        return -1;
    // A group that is its own parent is kept out of its own child list, which the tree walks
    // follow.
    if (org.OrgID != org.ID) {
        auto parent = m_groups.find(org.OrgID);
        if (parent != m_groups.end())
            parent->second.ChildList.push_back(org.ID);
    }
    m_groups[org.ID] = org;
    // An operator's change of the groups is written at once, as a device's
    // is: a drive that cannot take it is told within a second, not at the
    // thread's next timed save (which a close may come before).
    m_dataFile->SaveSoon();
    return org.ID;
}

// Only the name and TreeItem are taken over; a changed OrgID is ignored, so this cannot move a
// group. An unknown id also returns 0.
int CDataManager::UpdateGroup(ORG_INFO org)
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    auto it = m_groups.find(org.ID);
    if (it == m_groups.end())
        return 0;
    if (strcmp(it->second.OrgName, org.OrgName) != 0) {
        std::memcpy(it->second.OrgName, org.OrgName, sizeof(org.OrgName));
        // The whole field is copied, so the terminator is forced here; the strcmp calls on stored
        // names rely on it.
        it->second.OrgName[sizeof(org.OrgName) - 1] = '\0';
        m_dataFile->UpdateGroup(it->second);
        m_dataFile->SaveSoon();
    }
    // TreeItem is set whether or not the name changed, and by itself asks for no write of the
    // file.
    it->second.TreeItem = org.TreeItem;
    return 0;
}

void CDataManager::RemoveDevicesOfGroup(int groupId)
{
    // The ids are gathered first and the follow-up calls made after the loop, so nothing those
    // calls do can disturb the iterator over m_devices.
    std::vector<int> removed;
    {
        std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
        for (auto it = m_devices.begin(); it != m_devices.end();) {
            if (it->second->OrgID == groupId) {
                removed.push_back(it->first);
                it->second->Release();
                // erase() invalidates the iterator of the removed entry, so the loop must go on
                // from the one it returns.
                it = m_devices.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (int id : removed) {
        NoteDeviceGone(id);
        ClearDeviceCaches(id);
    }
}

// Removes the group and everything below it, children first. The result says whether a video group
// member was taken out of the file object, so that RemoveGroup knows a write is needed even when
// removeFromFile is false.
bool CDataManager::RemoveGroupLocked(int id, bool removeFromFile, int top)
{
    // The top group keeps its own entry (in the table and in data.xml) and
    // loses only what is below it.
    const bool keep = (id == top);
    bool membersTaken = false;
    if (removeFromFile)
        m_dataFile->RemoveGroup(id, !keep);
    auto it = m_groups.find(id);
    if (it != m_groups.end()) {
        const std::vector<int32_t> children = it->second.ChildList;
        for (int32_t child : children) {
            // The call stands to the left of ||, so a true membersTaken does not skip the
            // remaining children. They get false for removeFromFile: the file's RemoveGroup is
            // called once, for the outermost group.
            if (child != id)
                membersTaken = RemoveGroupLocked(child, false, top) || membersTaken;
        }
        RemoveDevicesOfGroup(id);
        if (!keep) {
            m_groups.erase(id);
        } else {
            auto root = m_groups.find(id);
            if (root != m_groups.end())
                root->second.ChildList.clear();
        }
    }
    // Done also when the table has no such group, since members are kept in a separate table under
    // the group's id.
    return TakeVideoMembersOfGroup(id) || membersTaken;
}

int CDataManager::RemoveGroup(int id, bool removeFromFile)
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    const int top = m_groups.empty() ? 0 : m_groups.begin()->first;
    // The group leaves its parent's child list too.
    auto it = m_groups.find(id);
    // The top group, and a group that is its own parent, have no parent's list to leave.
    if (it != m_groups.end() && id != top && it->second.OrgID != id) {
        auto parent = m_groups.find(it->second.OrgID);
        if (parent != m_groups.end()) {
            auto& list = parent->second.ChildList;
            list.erase(std::remove(list.begin(), list.end(), id), list.end());
        }
    }
    // One write for the whole removal, members of its video groups included.
    if (RemoveGroupLocked(id, removeFromFile, top) || removeFromFile)
        m_dataFile->SaveSoon();
    return 0;
}

// ---- video groups ----

int CDataManager::AddVideoGroupChannel(int deviceId, int groupId, int channel)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
        if (m_groups.find(groupId) == m_groups.end())
            return -1;
    }
    Video_Channel vc;
    vc.ID = static_cast<uint32_t>(deviceId);
    vc.OrgID = static_cast<uint32_t>(groupId);
    vc.ChannelNo = static_cast<uint32_t>(channel);
    if (m_dataFile->VideoChannelExists(vc.ID, vc.OrgID, vc.ChannelNo))
        return 0;
    m_dataFile->AddVideoChannel(vc);
    {
        std::lock_guard<std::mutex> lock(m_videoMutex);
        // operator[] creates the member list when the group gets its first channel.
        m_videoGroups[groupId].push_back(vc);
    }
    m_dataFile->SaveSoon();
    return 0;
}

// Takes the member out of the table and out of the file object. The result speaks of the file
// only, so callers write just when the file changed. It asks for no save itself, which lets them
// remove many members with one write.
bool CDataManager::TakeVideoMember(const Video_Channel& vc)
{
    {
        std::lock_guard<std::mutex> lock(m_videoMutex);
        auto it = m_videoGroups.find(static_cast<int>(vc.OrgID));
        if (it != m_videoGroups.end()) {
            auto pos = std::find(it->second.begin(), it->second.end(), vc);
            if (pos != it->second.end())
                it->second.erase(pos);
        }
    }
    return m_dataFile->RemoveVideoChannel(vc.ID, vc.OrgID, vc.ChannelNo) == XML_OK;
}

int CDataManager::RemoveVideoGroupChannel(int deviceId, int groupId, int channel)
{
    Video_Channel vc;
    vc.ID = static_cast<uint32_t>(deviceId);
    vc.OrgID = static_cast<uint32_t>(groupId);
    vc.ChannelNo = static_cast<uint32_t>(channel);
    // Written at once, as an added member is.
    if (TakeVideoMember(vc))
        m_dataFile->SaveSoon();
    return 0;
}

int CDataManager::RemoveVideoGroupChannelsOfDevice(int deviceId)
{
    // Gathered first and removed after the lock is released: TakeVideoMember takes m_videoMutex
    // itself, which is not recursive, and it alters the lists being walked here.
    std::vector<Video_Channel> members;
    {
        std::lock_guard<std::mutex> lock(m_videoMutex);
        for (const auto& entry : m_videoGroups) {
            for (const Video_Channel& vc : entry.second) {
                if (vc.ID == static_cast<uint32_t>(deviceId))
                    members.push_back(vc);
            }
        }
    }
    // One write for all of them.
    if (TakeVideoMembers(members))
        m_dataFile->SaveSoon();
    return 0;
}

bool CDataManager::TakeVideoMembers(const std::vector<Video_Channel>& members)
{
    bool taken = false;
    // Each member is tried even after one has succeeded, since the call comes before `|| taken`.
    for (const Video_Channel& vc : members)
        taken = TakeVideoMember(vc) || taken;
    return taken;
}

// Works on a copy of the list for the same reason as RemoveVideoGroupChannelsOfDevice. The save is
// left to the caller, so RemoveGroup can write once for a whole subtree.
bool CDataManager::TakeVideoMembersOfGroup(int groupId)
{
    std::vector<Video_Channel> members;
    {
        std::lock_guard<std::mutex> lock(m_videoMutex);
        auto it = m_videoGroups.find(groupId);
        if (it != m_videoGroups.end())
            members = it->second;
    }
    return TakeVideoMembers(members);
}

int CDataManager::RemoveVideoGroupChannelsOfGroup(int groupId)
{
    // One write for all of them.
    if (TakeVideoMembersOfGroup(groupId))
        m_dataFile->SaveSoon();
    return 0;
}

int CDataManager::FirstVideoGroup(int& groupId, QList<Video_Channel>& members)
{
    {
        // The lock must end with this block, because NextVideoGroup takes the same non-recursive
        // mutex; FirstDevice may keep its lock, as the store's mutex is recursive.
        std::lock_guard<std::mutex> lock(m_videoMutex);
        IdCursor& cursor = m_videoCursors[std::this_thread::get_id()];
        cursor.ids.clear();
        for (const auto& entry : m_videoGroups)
            cursor.ids.push_back(entry.first);
        cursor.pos = 0;
    }
    return NextVideoGroup(groupId, members);
}

int CDataManager::NextVideoGroup(int& groupId, QList<Video_Channel>& members)
{
    std::lock_guard<std::mutex> lock(m_videoMutex);
    auto cit = m_videoCursors.find(std::this_thread::get_id());
    if (cit == m_videoCursors.end())
        return -1;
    IdCursor& cursor = cit->second;
    while (cursor.pos < cursor.ids.size()) {
        auto it = m_videoGroups.find(cursor.ids[cursor.pos++]);
        if (it != m_videoGroups.end()) {
            groupId = it->first;
            // The caller's list is replaced, not added to. Removing members leaves the group's
            // entry in place, so a call can return 0 with an empty list.
            members.clear();
            for (const Video_Channel& vc : it->second)
                members.append(vc);
            return 0;
        }
    }
    m_videoCursors.erase(cit);
    return -1;
}
