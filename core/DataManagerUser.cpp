// CDataManager: the logged-in user. The user's folder and files, loading
// everything after the login, the administrator's catalogue from which every
// other user's devices and groups come, rights, and the user records.

#include "core/DataManager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>

#include "core/AlarmLinkConfig.h"
#include "core/AppContext.h"
#include "core/DamagedFiles.h"
#include "core/DatabaseIds.h"
#include "core/LogDb.h"
#include "core/NamedDevices.h"
#include "core/SettingsFile.h"
#include "core/StoredIds.h"
#include "core/Tr.h"
#include "core/UserFolder.h"
#include "core/UserLogStore.h"
#include "core/UserPassword.h"
#include "core/VantorTypes.h"
#include "core/XMLDeviceInfo.h"
#include "core/XmlBackupPlan.h"
#include "core/XmlMonitorScheme.h"
#include "core/XmlUserInfo.h"
#include "platform/FileAccess.h"

struct CDataManager::UserData
{
    CUserListXml userList;
    CUserInfoXml userInfo;
    QString userInfoFolder;      // the folder whose "userinfo.xml" userInfo holds
    bool userInfoChecked = false; // read by the password check before LoadAll
    int userInfoResult = 0;       // what the last read of "userinfo.xml" gave
    XMLMonitorScheme monitorScheme;
    CXmlBackUpManager backupPlan;
    CXmlBackupPeriodTimeManager backupPeriodPlan;
    CAlarmLinkConfig alarmLinks;
    std::mutex alarmLinkMutex; // not recursive: LockAlarmLink / UnlockAlarmLink

    // The administrator's catalogue, read with full attributes, never saved.
    XMLDeviceInfo adminFile;
    std::map<int, ORG_INFO> adminGroups;
    std::map<int, DEVICE_INFO> adminDevices;
    bool adminLoaded = false;
    bool catalogueComplete = true; // what this login reads of devices and groups was read whole
    std::set<int> goneThisRun;     // devices deleted since the login (under the store mutex)
    std::vector<std::pair<int, QString>> standIns; // kept in the catalogue by this login

    std::unique_ptr<IUserLogStore> logStore;
};

namespace {

// The log database of the client behind the data store's interface. The user
// name is taken when the database is opened at login; the keeping periods
// are read at each purge from the settings the store last loaded or saved.
// The purge thread never reads the store's fields.
class LogDbUserStore : public IUserLogStore
{
public:
    explicit LogDbUserStore(const CDataManager* store) : m_store(store)
    {
        LogDbHooks hooks;
        hooks.userName = [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_userName;
        };
        hooks.alarmKeepDays = [] { return CDataManager::PublishedSettings().AlarmLogSaveTime; };
        hooks.systemKeepDays = [] { return CDataManager::PublishedSettings().SystemLogSaveTime; };
        // A log that cannot be written now is told in the notices.
        hooks.tell = [](const QString& text) { CAppContext::Instance()->PostOperationLog(text); };
        m_db.SetHooks(hooks);
    }

    bool Open() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_userName = m_store->CurrentUserName();
        }
        m_db.SetProgramDir(m_store->ProgramFolder());
        m_db.StopPurge(); // a second login opens again
        m_db.Close();
        // A log that waits for a full drive (...) is told after the login
        // with its cause and opened once it can be.
        return m_db.Open() || m_db.File().Waiting();
    }
    void CreateTables() override { m_db.CreateTables(); }
    void DropUserTables(const QString& userName) override { m_db.DropUserTables(userName); }
    void Stop() override
    {
        m_db.StopPurge();
        m_db.Close();
    }
    LogDb* Database() { return &m_db; }

private:
    const CDataManager* m_store;
    std::mutex m_mutex;
    QString m_userName;
    LogDb m_db;
};

std::mutex g_promptMutex;
CDataManager::PromptHandler g_prompt;

// The name of the top group that a catalogue without one gets, as the first
// start lays it.
const char kTopGroupName[] = "Devices";

// A store file that is there but could not be read whole is copied beside
// itself at once and noted for the operator, who is told after the login.
// A file that broke off tells what stood whole before the damage and was
// taken back.
void NoteIfDamaged(const QByteArray& path, int result, const DamagedFiles::TakenBack& taken = DamagedFiles::TakenBack())
{
    if (result != XML_OK && XmlHelpers::FileExists(path.constData()))
        DamagedFiles::KeepAndNote(QString::fromUtf8(path), taken);
}

} // namespace

void CDataManager::Prompt(const QString& text, const QString& title)
{
    CDataManager::PromptHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_promptMutex);
        handler = g_prompt;
    }
    if (handler)
        handler(text, title);
    else
        qWarning("%s: %s", qPrintable(title), qPrintable(text));
}

CDataManager::UserData* CDataManager::NewUserData()
{
    return new UserData;
}

void CDataManager::UserDataDeleter::operator()(UserData* data) const
{
    if (!data)
        return;
    if (data->logStore)
        data->logStore->Stop();
    if (!data->adminFile.Stop()) {
        // Never started in practice; a thread that did not end keeps its object.
        qCritical("the catalogue's save thread did not end; its data is left to it");
        return;
    }
    delete data;
}

void CDataManager::SetPromptHandler(PromptHandler handler)
{
    std::lock_guard<std::mutex> lock(g_promptMutex);
    g_prompt = std::move(handler);
}

LogDb* CDataManager::LogDatabase()
{
    auto* bridge = dynamic_cast<LogDbUserStore*>(m_user->logStore.get());
    return bridge ? bridge->Database() : nullptr;
}

void CDataManager::SetUserLogStore(IUserLogStore* store)
{
    if (m_user->logStore.get() != store) {
        if (m_user->logStore)
            m_user->logStore->Stop();
        m_user->logStore.reset(store);
    }
}

// ---- identity ----

bool CDataManager::SetLoginUser(const QString& typedName)
{
    if (!UserFolder::IsValidUserName(typedName))
        return false;
    QString root;
    if (!EnterGlobalFolder(root))
        root = QDir::cleanPath(ProgramFolder() + QStringLiteral("/../User"));
    m_userName = typedName.toLower();
    SetUserFolder(UserFolder::Resolve(root, typedName));
    m_user->userInfoChecked = false;
    return true;
}

bool CDataManager::IsAdmin() const
{
    return m_userName.toLower() == QLatin1String("admin");
}

bool CDataManager::HasRight(int right) const
{
    if (IsAdmin() && right != POWER_DECODER)
        return true;
    const uint32_t power = static_cast<uint32_t>(m_user->userInfo.UserPower);
    return (power >> (static_cast<unsigned>(right) & 31u)) & 1u;
}

QString CDataManager::AdminFolder() const
{
    if (m_userFolder.isEmpty())
        return QString();
    return UserFolder::FindAdminFolder(QFileInfo(m_userFolder).absolutePath());
}

QByteArray CDataManager::UserFile(const char* name) const
{
    // No user yet: no file at all (every store refuses an empty path), never
    // a file of the same name in the root of the file system.
    if (m_userFolder.isEmpty())
        return QByteArray();
    return (m_userFolder + QLatin1Char('/') + QLatin1String(name)).toUtf8();
}

CUserListXml* CDataManager::UserList() { return &m_user->userList; }
CUserInfoXml* CDataManager::UserInfo() { return &m_user->userInfo; }
XMLMonitorScheme* CDataManager::MonitorScheme() { return &m_user->monitorScheme; }
CAlarmLinkConfig* CDataManager::AlarmLinkConfig() { return &m_user->alarmLinks; }
CXmlBackUpManager* CDataManager::BackupPlan() { return &m_user->backupPlan; }
CXmlBackupPeriodTimeManager* CDataManager::BackupPeriodPlan() { return &m_user->backupPeriodPlan; }
void CDataManager::LockAlarmLink() { m_user->alarmLinkMutex.lock(); }
void CDataManager::UnlockAlarmLink() { m_user->alarmLinkMutex.unlock(); }
bool CDataManager::AdminCatalogueLoaded() const { return m_user->adminLoaded; }
bool CDataManager::CatalogueComplete() const { return m_user->catalogueComplete; }

DeviceStanding CDataManager::StandingOf(long long deviceId)
{
    if (deviceId <= 0 || deviceId > std::numeric_limits<int>::max())
        return DeviceStanding::Gone;
    const int id = int(deviceId);
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    if (m_devices.count(id))
        return DeviceStanding::Known;
    if (m_user->catalogueComplete || m_user->goneThisRun.count(id))
        return DeviceStanding::Gone;
    return DeviceStanding::Unresolved;
}

void CDataManager::NoteDeviceGone(int id)
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    m_user->goneThisRun.insert(id);
}
std::map<int, ORG_INFO> CDataManager::AdminGroups() const { return m_user->adminGroups; }
std::vector<std::pair<int, QString>> CDataManager::StandInsMade() const { return m_user->standIns; }
std::map<int, DEVICE_INFO> CDataManager::AdminDevices() const { return m_user->adminDevices; }

// ---- loading after login ----

void CDataManager::ClearUserTables()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
        for (auto& entry : m_devices)
            entry.second->Release();
        m_devices.clear();
        m_groups.clear();
        m_deviceCursors.clear();
        m_groupCursors.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_videoMutex);
        m_videoGroups.clear();
        m_videoCursors.clear();
    }
    m_user->adminGroups.clear();
    m_user->adminDevices.clear();
    m_user->adminLoaded = false;
    m_user->catalogueComplete = true;
    m_user->standIns.clear();
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    m_user->goneThisRun.clear();
}

void CDataManager::LoadAll()
{
    LoadStoredFiles();
    if (m_userFolder.isEmpty())
        return;
    if (!m_user->logStore)
        m_user->logStore.reset(new LogDbUserStore(this));
    IUserLogStore* logs = m_user->logStore.get();
    if (!logs->Open())
        Prompt(Tr("System.Database Error"), Tr("System.Prompt"));
    logs->CreateTables();
}

void CDataManager::LoadStoredFiles()
{
    // A second attempt (another user typed after a wrong password) starts
    // from an empty store, not from the first attempt's data.
    ClearUserTables();
    if (m_userFolder.isEmpty()) {
        qWarning("no user folder: nothing was loaded");
        return;
    }

    // The device passwords of data.xml are sealed under the key of the
    // global settings: it is in place before the first of them is read.
    LoadCipherKey();
    LoadGroups();
    LoadDevices();
    KeepNewIdsAboveStoredOnes();
    KeepNewIdsAboveClientCopies();
    EnsureTopGroup();
    KeepLostDevicesAsStandIns();
    NameStandInChannels();
    LoadAlarmLinks();
    LoadVideoGroupChannels();
    StartDataFileSaving();
    const QByteArray scheme = UserFile("MonitorScheme.xml");
    NoteIfDamaged(scheme, m_user->monitorScheme.Load(scheme.constData()), m_user->monitorScheme.TakenBack());
    LoadUserList();
    LoadUserInfo();
    LoadBackupPlans();
    LoadSettings();
}

// Reads the children of `parent` from the file and, depth first, theirs; puts
// each child into `table` after its own children and lists it with the parent.
static void ReadGroupTree(XMLDeviceInfo& file, ORG_INFO& parent, std::map<int, ORG_INFO>& table,
                          std::set<int>& seen, int depth)
{
    if (depth > 256)
        return; // a loop of ids, not a tree
    std::vector<ORG_INFO> children;
    file.ChildGroups(parent.ID, children, false);
    for (ORG_INFO& child : children) {
        if (!seen.insert(child.ID).second)
            continue; // the same id twice: keep the first
        ReadGroupTree(file, child, table, seen, depth + 1);
        table[child.ID] = child;
        parent.ChildList.push_back(child.ID);
    }
}

// The root group (the first "Org" under "OrgInfo") with everything below it,
// and the video groups beside the root: the live view saves a video group
// under parent 0, and where the file has no group 0 its element stands
// directly under "OrgInfo". Those are read as they are (parent 0, in no
// child list); other elements beside the root are not read.
static bool ReadGroups(XMLDeviceInfo& file, std::map<int, ORG_INFO>& table)
{
    ORG_INFO root;
    if (file.FirstGroup(root) != 0)
        return false;
    std::vector<ORG_INFO> besides;
    ORG_INFO next;
    while (file.NextGroup(next) == 0) {
        besides.push_back(next);
        next = ORG_INFO();
    }
    std::set<int> seen{root.ID};
    ReadGroupTree(file, root, table, seen, 0);
    table[root.ID] = root;
    for (ORG_INFO& group : besides) {
        if (group.OrgType != ORG_TYPE_VIDEO_GROUP || group.ID <= 0 || group.OrgID != 0)
            continue;
        if (!seen.insert(group.ID).second)
            continue; // the same id twice: keep the first
        group.ChildList.clear();
        table[group.ID] = group;
    }
    return true;
}

void CDataManager::LoadGroups()
{
    const bool admin = IsAdmin();
    if (!admin) {
        const QString adminFolder = AdminFolder();
        if (!adminFolder.isEmpty()) {
            XMLDeviceInfo& catalogue = m_user->adminFile;
            catalogue.SetFullAttributes(true);
            const QByteArray path = (adminFolder + QStringLiteral("/data.xml")).toUtf8();
            const int loaded = catalogue.Load(path);
            NoteIfDamaged(path, catalogue.LoadProblem(), catalogue.TakenBack());
            if (loaded == 0)
                ReadGroups(catalogue, m_user->adminGroups);
        }
    }

    m_dataFile->SetFullAttributes(admin);
    const QByteArray dataPath = UserFile("data.xml");
    const int loaded = m_dataFile->Load(dataPath);
    NoteIfDamaged(dataPath, m_dataFile->LoadProblem(), m_dataFile->TakenBack());
    if (loaded != 0)
        return;

    std::map<int, ORG_INFO> groups;
    if (admin)
        ReadGroups(*m_dataFile, groups);
    else
        groups = m_user->adminGroups;
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    for (auto& entry : groups)
        m_groups[entry.first] = entry.second;
}

void CDataManager::LoadDevices()
{
    const bool admin = IsAdmin();
    if (!admin) {
        const QString adminFolder = AdminFolder();
        if (!adminFolder.isEmpty()) {
            XMLDeviceInfo& catalogue = m_user->adminFile;
            catalogue.SetFullAttributes(true);
            if (catalogue.Load((adminFolder + QStringLiteral("/data.xml")).toUtf8()) == 0) {
                DEVICE_INFO dev;
                for (int r = catalogue.FirstDevice(dev); r == 0; r = catalogue.NextDevice(dev)) {
                    m_user->adminDevices[dev.ID] = dev;
                    dev.Clear();
                }
                // Only a catalogue read whole may decide which devices a user
                // may no longer see.
                m_user->adminLoaded = catalogue.LoadProblem() == 0;
            }
        }
        if (!m_user->adminLoaded)
            qWarning("the administrator's catalogue could not be read whole; the device list of user %s is kept as it is",
                     qPrintable(m_userName));
    }

    m_dataFile->SetFullAttributes(admin);
    if (m_dataFile->Load(UserFile("data.xml")) != 0)
        return;

    std::vector<int> unknown;
    DEVICE_INFO dev;
    for (int r = m_dataFile->FirstDevice(dev); r == 0; r = m_dataFile->NextDevice(dev)) {
        const DEVICE_INFO* source = &dev;
        if (!admin) {
            auto it = m_user->adminDevices.find(dev.ID);
            if (it == m_user->adminDevices.end()) {
                unknown.push_back(dev.ID);
                dev.Clear();
                continue;
            }
            source = &it->second;
        }
        DEVICE_INFO* record = new DEVICE_INFO(*source);
        record->addRef();
        {
            std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
            auto& slot = m_devices[record->ID];
            if (slot)
                slot->Release(); // the same id twice: the later element wins
            slot = record;
        }
        dev.Clear();
    }

    int nextId = 0;
    m_dataFile->ReadGlobalId(nextId);

    if (!admin && m_user->adminLoaded) {
        for (int id : unknown)
            m_dataFile->RemoveDevice(id);
    }
}

// After a data file that could not be read whole, the ids it gave out before
// are not all known: its readable part, its kept copies and every user's
// other stored files (tours, saved live views, backup plans, maps, TV walls,
// alarm links, device lists) may still name them. New devices and groups get
// ids above all of those, so none of them comes to name a new one.
void CDataManager::KeepNewIdsAboveStoredOnes()
{
    const QByteArray path = UserFile("data.xml");
    const bool ownDamaged = m_dataFile->LoadProblem() != XML_OK && XmlHelpers::FileExists(path.constData());
    // An operator's own list cut in the middle hides devices just as the
    // administrator's catalogue does.
    m_user->catalogueComplete = !ownDamaged && (IsAdmin() || m_user->adminLoaded);
    if (!ownDamaged)
        return;
    const QString root = QFileInfo(m_userFolder).absolutePath();
    // The log database's alarm rows and the record index's files name
    // devices too.
    QString databases;
    const int inDatabases = EnterGlobalFolder(databases) ? DatabaseIds::HighestIn(databases) : 0;
    const int highest = std::max(StoredIds::HighestBelow(root), inDatabases);
    m_dataFile->KeepIdsAbove(highest);
    qWarning("data file %s could not be read whole: the stored files below %s and the databases name ids up to %d; "
             "new ids start at %d",
             path.constData(), qPrintable(root), highest, m_dataFile->NextId());
}

// A catalogue that the operator put back while the client ran has what the
// client wrote in its place beside it ("data.xml.client" ...): the ids that
// copy and the other stored files name (devices added in that run) are not
// given again.
void CDataManager::KeepNewIdsAboveClientCopies()
{
    const QFileInfo catalogue(QString::fromUtf8(UserFile("data.xml")));
    if (!IsAdmin() || m_dataFile->LoadProblem() != XML_OK
        || catalogue.dir().entryList({catalogue.fileName() + QStringLiteral(".client*")}, QDir::Files).isEmpty())
        return;
    const int highest = StoredIds::HighestBelow(QFileInfo(m_userFolder).absolutePath());
    m_dataFile->KeepIdsAbove(highest);
    qWarning("the catalogue %s has the client's own copy beside it: new ids start at %d", qPrintable(catalogue.filePath()),
             m_dataFile->NextId());
}

namespace {

// The device types of the catalogue a stand-in takes: a recorder's, a
// camera's, and the type the TV wall and the channel lists take for a
// decoder (which a network recorder's login reports too).
const int kRecorderType = 1;
const int kCameraType = 2;
const int kDecoderType = 4;

// The devices that the stored files of every user folder name, the
// catalogue passed over.
std::map<int, NamedDevices::Mention> NamedInUserFolders(const QString& userFolder, const QString& catalogue)
{
    return NamedDevices::Below(QFileInfo(userFolder).absolutePath(), QFileInfo(catalogue).absoluteFilePath());
}

// The name of a stand-in: "Lost device 4", with the name a user's record
// keeps for the device where one does ("Lost device 4 (Hall)"), cut at a
// character so that the whole fits the record's field.
QByteArray StandInName(int id, const QString& stored)
{
    const int limit = int(sizeof(DEVICE_INFO::DevName)) - 1;
    const QString plain = Tr("Dev.Lost device").arg(id);
    if (stored.isEmpty())
        return plain.toUtf8().left(limit);
    QString inner = stored;
    for (;;) {
        const QByteArray name = Tr("Dev.Lost device named").arg(id).arg(inner).toUtf8();
        if (name.size() <= limit)
            return name;
        if (inner.size() <= 1)
            return plain.toUtf8().left(limit);
        // One character off (a pair of surrogates at once) and an ellipsis.
        inner.chop(inner.endsWith(QChar(0x2026)) ? 1 : 0);
        inner.chop(inner.size() >= 2 && inner.at(inner.size() - 1).isLowSurrogate() ? 2 : 1);
        inner = inner.trimmed() + QChar(0x2026);
    }
}

// The type of a stand-in with that many channels. A user's record keeps the
// type the device's last login reported, and a network recorder reports the
// decoders' type: that type stays where a decoder's place names the device
// (or no camera's or recorder's place does); a device named only where
// cameras and recorders stand is a recorder, whose channels every channel
// list shows. Any other type a record keeps stays. Without a record: a
// decoder where only a decoder's place names it, else a recorder for several
// channels and a camera for one.
int StandInType(const NamedDevices::Mention& m, int channels)
{
    if (m.type == kDecoderType && m.asCamera && !m.asDecoder)
        return kRecorderType;
    if (m.type > 0)
        return m.type;
    if (m.asDecoder && !m.asCamera)
        return kDecoderType;
    return channels > 1 ? kRecorderType : kCameraType;
}

// The record of a stand-in for the device `id` of the group, from what the
// stored files name of it: no address, the maker's own adapter, enough video
// channels (a decoder: outputs) and alarm inputs for every one named, and
// the type StandInType gives.
DEVICE_INFO StandInRecord(int id, const NamedDevices::Mention& m, int group)
{
    DEVICE_INFO dev;
    dev.ID = id;
    dev.OrgID = group;
    dev.bIp = 0;
    dev.DevFac = 0;
    dev.TotalChannel = std::max({m.videoChannels, m.decoderOutputs, 1});
    dev.AlarmChannel = m.alarmInputs;
    dev.DevType = StandInType(m, dev.TotalChannel);
    DEVICE_INFO::SetText(dev.DevName, StandInName(id, m.name).constData());
    return dev;
}

} // namespace

// After the administrator's catalogue could not be read whole, every device
// that the other stored files of the user folders name and that the
// catalogue lacks stays in it as a stand-in of its own (StandInsMade). What
// names it then names a device of the catalogue at every later login, the
// operators' included, until the operator ends it.
void CDataManager::KeepLostDevicesAsStandIns()
{
    if (!IsAdmin())
        return;
    const QByteArray path = UserFile("data.xml");
    if (m_dataFile->LoadProblem() == XML_OK || !XmlHelpers::FileExists(path.constData()))
        return;
    const int top = TopGroupId();
    if (top <= 0)
        return;
    const std::map<int, NamedDevices::Mention> named = NamedInUserFolders(m_userFolder, QString::fromUtf8(path));
    QStringList said;
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    for (const auto& entry : named) {
        const int id = entry.first;
        // Ids the catalogue still holds, as a device or as a group, are not lost.
        if (m_devices.count(id) || m_groups.count(id))
            continue;
        DEVICE_INFO dev = StandInRecord(id, entry.second, top);
        // Written with the catalogue's next save, as the top group is.
        if (m_dataFile->AddDevice(dev) != XML_OK || dev.ID != id)
            continue;
        DEVICE_INFO* record = new DEVICE_INFO(dev);
        record->addRef();
        m_devices[id] = record;
        m_user->standIns.emplace_back(id, QString::fromUtf8(dev.DevName));
        said << QStringLiteral("%1 \"%2\"").arg(id).arg(QString::fromUtf8(dev.DevName));
    }
    if (!said.isEmpty())
        qWarning("the catalogue %s lost devices that other stored files name; they stay in it as stand-ins without "
                 "an address: %s",
                 path.constData(), qPrintable(said.join(QStringLiteral(", "))));
    // What was read of it, with the stand-ins, is written back whole with the
    // next save (its copy keeps the damaged bytes): the next login reads a
    // whole catalogue and is not told of the same damage again.
    m_dataFile->WriteBackWithNextSave();
}

// A stand-in (a device of the catalogue without an address) never logs in,
// so no device gives its channels their names, and the catalogue keeps none:
// at every login its channels take the names the stored files keep for them
// (a backup plan's), which the trees and the windows' titles show.
void CDataManager::NameStandInChannels()
{
    std::vector<int> standIns;
    {
        std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
        for (const auto& entry : m_devices)
            if (!entry.second->HasAddress())
                standIns.push_back(entry.first);
    }
    if (standIns.empty())
        return;
    const QString admin = AdminFolder();
    const std::map<int, NamedDevices::Mention> named =
        NamedInUserFolders(m_userFolder, (admin.isEmpty() ? m_userFolder : admin) + QStringLiteral("/data.xml"));
    for (int id : standIns) {
        const auto it = named.find(id);
        if (it == named.end())
            continue;
        VG_CHANNELNAME_CFG names;
        std::memset(&names, 0, sizeof(names));
        const int entries = int(std::size(names.entries));
        bool any = false;
        for (int n = 0; n < entries; ++n)
            names.entries[n].channel = uint32_t(n);
        for (const auto& channel : it->second.channelNames) {
            if (channel.first < 0 || channel.first >= entries)
                continue;
            XmlHelpers::CopyText(names.entries[channel.first].name, channel.second.toUtf8().constData());
            any = true;
        }
        if (any)
            SetChannelNames(id, names);
    }
}

// The administrator's catalogue that gave no group (no file, a file that
// could not be read, or one without a top group) gets the top group of a
// first start, so that devices can be added as to a new catalogue. It is
// written with the next change of the catalogue.
void CDataManager::EnsureTopGroup()
{
    if (!IsAdmin())
        return;
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    if (!m_groups.empty())
        return;
    ORG_INFO top;
    XmlHelpers::CopyText(top.OrgName, kTopGroupName);
    if (m_dataFile->AddGroup(top) != XML_OK || top.ID <= 0)
        return;
    top.OrgID = top.ID; // the top group is its own parent
    m_dataFile->UpdateGroup(top);
    m_groups[top.ID] = top;
    qWarning("the catalogue %s has no group: it gets the top group \"%s\" (%d)", m_dataFile->Path().constData(),
             kTopGroupName, top.ID);
}

void CDataManager::LoadVideoGroupChannels()
{
    Video_Channel vc;
    for (int r = m_dataFile->FirstVideoChannel(vc); r == 0; r = m_dataFile->NextVideoChannel(vc)) {
        bool groupKnown;
        {
            std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
            groupKnown = m_groups.count(static_cast<int>(vc.OrgID)) != 0;
        }
        DEVICE_INFO* device = GetDevice(static_cast<int>(vc.ID));
        if (device)
            device->Release();
        if (!groupKnown || !device)
            continue;
        std::lock_guard<std::mutex> lock(m_videoMutex);
        m_videoGroups[static_cast<int>(vc.OrgID)].push_back(vc);
    }
}

int CDataManager::LoadAlarmLinks()
{
    m_user->alarmLinks.Clear();
    const QByteArray path = UserFile("alarmlink.xml");
    const int result = m_user->alarmLinks.Load(path.constData());
    // A file that is there but cannot be read whole is kept aside and told
    // to the operator; the links read before the fault are in force.
    const bool damaged = result == XML_NO_ROOT || result == XML_MISSING_NUMBER
        || (result == XML_FILE_ERROR && XmlHelpers::FileExists(path.constData()));
    if (damaged) {
        qWarning("alarm link file %s could not be read whole: %s", path.constData(), qPrintable(XmlResultText(result)));
        DamagedFiles::KeepAndNote(QString::fromUtf8(path), m_user->alarmLinks.TakenBack());
    }
    return 0;
}

void CDataManager::LoadUserList()
{
    CUserListXml fresh;
    m_user->userList.CopyFrom(&fresh);
    const QByteArray path = UserFile("userlist.xml");
    const int result = m_user->userList.Load(path.constData());
    NoteIfDamaged(path, result);
    // The administrator manages the users: a list that is gone or could not
    // be read whole loses nobody (the user folders name every user), and a
    // damaged record of another user is told like the administrator's own
    // files.
    if (!IsAdmin())
        return;
    // A new user's id is above every id that a user folder's record names,
    // listed or not (a folder kept from a list that lost it, a record laid
    // beside a list that was written again), so no two users share one.
    const std::vector<UserFolderRecord> records = ReadUserFolderRecords(QFileInfo(m_userFolder).absolutePath());
    if (result != XML_OK)
        RebuildUserList(path, records);
    m_user->userList.KeepIdsAbove(records);
    NoteDamagedUserRecords();
}

namespace {

// What the readable part of a damaged user list still names: its next id
// and the ids of the users listed before the damage (by lower-cased name).
struct ListRemains {
    uint32_t nextId = 0;
    std::map<QString, uint32_t> ids;
};

ListRemains ReadListRemains(const QByteArray& path)
{
    ListRemains remains;
    std::string bytes;
    std::string problem;
    if (XmlHelpers::ReadStoreFile(path.constData(), &bytes, &problem) != 0)
        return remains;
    const QString text = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
    static const QRegularExpression global(QStringLiteral("<GlobalID\\s+ID=\"(\\d{1,10})\""));
    static const QRegularExpression user(QStringLiteral("<User\\s+UserID=\"(\\d{1,10})\"\\s+UserName=\"([A-Za-z0-9]+)\""));
    const QRegularExpressionMatch g = global.match(text);
    bool ok = false;
    const qulonglong next = g.hasMatch() ? g.captured(1).toULongLong(&ok) : 0;
    if (ok && next <= UINT32_MAX)
        remains.nextId = static_cast<uint32_t>(next);
    for (auto it = user.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qulonglong id = m.captured(1).toULongLong(&ok);
        if (ok && id > 0 && id <= UINT32_MAX)
            remains.ids.emplace(m.captured(2).toLower(), static_cast<uint32_t>(id));
    }
    return remains;
}

QString EntryName(const CUserListEntry& entry)
{
    return QString::fromUtf8(entry.UserName, static_cast<int>(strnlen(entry.UserName, sizeof(entry.UserName))));
}

} // namespace

// A user list that is missing or damaged is made again from the user
// folders. Every folder of the "User" folder that is named like a user and
// holds a "userinfo.xml" is a user: listed by its folder's name under the id
// its record gives, or the id the readable part of the list gives that name,
// or else a new one. New ids come above every id in use and every id the
// readable part names, so no user's id is given to another.
void CDataManager::RebuildUserList(const QByteArray& listPath, std::vector<UserFolderRecord> records)
{
    CUserListXml& list = m_user->userList;
    const ListRemains remains = ReadListRemains(listPath);
    list.RaiseNextId(remains.nextId);
    for (const auto& listed : remains.ids)
        if (listed.second < UINT32_MAX)
            list.RaiseNextId(listed.second + 1);
    // A record cut before its id is listed under the id the list gave it.
    for (UserFolderRecord& record : records) {
        if (record.id != 0)
            continue;
        auto it = remains.ids.find(record.name.toLower());
        if (it != remains.ids.end())
            record.id = it->second;
    }
    for (const QString& name : list.ListFolderUsers(records))
        qWarning("the user folder %s cannot be listed; it is left out", qPrintable(name));
    qWarning("the user list %s is %s; it lists the %d users of the user folders, next id %u", listPath.constData(),
             XmlHelpers::FileExists(listPath.constData()) ? "damaged" : "missing", list.UserCount(), list.GetNextId());
}

// The records of the listed users, read as the user page will show them: one
// that is there but cannot be read whole is kept aside and noted.
void CDataManager::NoteDamagedUserRecords()
{
    CUserListXml& list = m_user->userList;
    const QString root = QFileInfo(m_userFolder).absolutePath();
    const QFileInfo own(m_userFolder);
    CUserListEntry entry;
    for (int r = list.FirstUser(&entry); r == 0; r = list.NextUser(&entry)) {
        const QString folder = UserFolder::Resolve(root, EntryName(entry));
        if (folder.isEmpty() || QFileInfo(folder) == own)
            continue; // the user's own record is read by LoadUserInfo
        const QByteArray path = (folder + QStringLiteral("/userinfo.xml")).toUtf8();
        if (!XmlHelpers::FileExists(path.constData()))
            continue;
        CUserInfoXml record;
        NoteIfDamaged(path, record.Load(path.constData()));
    }
}

void CDataManager::LoadUserInfo()
{
    // The password check of this login read the record already (and may have
    // upgraded it): it stays, with what the check learnt.
    if (m_user->userInfoChecked && m_user->userInfoFolder == m_userFolder)
        m_user->userInfoChecked = false;
    else
        ReadUserInfo();
    // Only a login that goes on keeps a damaged record aside: a refused one
    // changes no file.
    NoteIfDamaged(UserFile("userinfo.xml"), m_user->userInfoResult);
}

void CDataManager::ReadUserInfo()
{
    CUserInfoXml fresh;
    m_user->userInfo.CopyFrom(&fresh);
    m_user->userInfoResult = m_user->userInfo.Load(UserFile("userinfo.xml").constData());
    m_user->userInfoFolder = m_userFolder;
    m_user->userInfoChecked = false;
}

void CDataManager::LoadBackupPlans()
{
    m_user->backupPlan.Reset();
    const QByteArray backup = UserFile("backup.xml");
    NoteIfDamaged(backup, m_user->backupPlan.Load(backup.constData()), m_user->backupPlan.TakenBack());
    const QByteArray period = UserFile("backupPeriod.xml");
    NoteIfDamaged(period, m_user->backupPeriodPlan.Load(period.constData()), m_user->backupPeriodPlan.TakenBack());
}

// ---- passwords and saving ----

int CDataManager::UserInfoLoadResult() const
{
    return m_user->userInfoResult;
}

int CDataManager::CheckLoginPassword(const QString& typed)
{
    // The login dialog checks the password before LoadAll: only the user's
    // "userinfo.xml" is read for it, so a wrong password loads and changes
    // nothing else.
    if (m_user->userInfoFolder != m_userFolder || m_userFolder.isEmpty()) {
        ReadUserInfo();
        m_user->userInfoChecked = true;
    }
    bool upgraded = false;
    const UserPassword::Result r = UserPassword::Verify(m_user->userInfo, typed, &upgraded);
    if (r == UserPassword::Accepted && upgraded) {
        if (m_user->userInfo.Save(UserFile("userinfo.xml").constData()) != 0)
            qWarning("the password of user %s was accepted but could not be stored in its new form",
                     qPrintable(m_userName));
    }
    return static_cast<int>(r);
}

int CDataManager::SaveLoginInfo(bool remember)
{
    if (m_userFolder.isEmpty()) {
        qWarning("no user folder: the login data were not written");
        return -1;
    }
    // A record the drive refuses leaves no folder made for it.
    MadeFolders made;
    made.Make(m_userFolder);
    if (m_user->userInfo.Save(UserFile("userinfo.xml").constData()) != XML_OK) {
        made.Undo();
        return -1;
    }

    QString root;
    if (!EnterGlobalFolder(root))
        return -1;
    // A damaged global file is kept aside first (Commit): nothing read out
    // of it is merged into what is written.
    SettingsFile::Edit ini(root + QStringLiteral("/Config.ini"));
    if (m_user->userInfo.UserType == USER_TYPE_MANAGER && remember) {
        // The stored password is a hash; a remembered login keeps the
        // enciphered password of this run, tied to the user.
        const std::string& cipher = m_user->userInfo.RememberCipher;
        if (!cipher.empty())
            UserPassword::RememberLogin(ini, m_userName, QByteArray::fromStdString(cipher));
    } else {
        ini.setValue(QStringLiteral("Login/RemeberPW"), false);
    }
    return ini.Commit() ? 0 : -2;
}

int CDataManager::SaveUserList()
{
    if (m_userFolder.isEmpty()) {
        qWarning("no user folder: the user list was not written");
        return -1;
    }
    if (m_user->userList.Save(UserFile("userlist.xml").constData()) != 0) {
        qWarning("the user list of %s could not be written", qPrintable(m_userFolder));
        return -1;
    }
    return 0;
}

int CDataManager::SaveAlarmLinks()
{
    if (m_userFolder.isEmpty()) {
        qWarning("no user folder: the alarm links were not written");
        return -1;
    }
    return m_user->alarmLinks.Save(UserFile("alarmlink.xml").constData());
}

bool CDataManager::AlarmLinkQuery(uint32_t deviceId, int channel, int channelType)
{
    return m_user->alarmLinks.HasDevice(deviceId, channel, channelType);
}

int CDataManager::DeleteUser(long userId)
{
    if (userId < 0 || userId > static_cast<long>(UINT32_MAX))
        return -1;
    CUserListEntry entry;
    if (m_user->userList.FindUser(static_cast<uint32_t>(userId), &entry) != 0)
        return -1;
    // Log tables are named by the user name as the store holds it: lower case.
    const QString name = QString::fromUtf8(entry.UserName).toLower();
    // The name names the log tables: only a name of letters and digits.
    if (m_user->logStore && UserFolder::IsValidUserName(name))
        m_user->logStore->DropUserTables(name);
    m_user->userList.RemoveUser(static_cast<uint32_t>(userId));
    return 0;
}
