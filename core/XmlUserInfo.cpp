/*
 * Holds two XML-backed records: one user's own data with a list of devices, and the list of all
 * users keyed by id. Each loads through TinyXML into a private Read and saves through a guard that
 * was told how the load went. The user list hands out ids from a counter that must stay above the
 * ids in use, so adding, taking over and scanning users all lift it. ReadUserFolderRecords
 * collects names and ids from the user folders, and ListFolderUsers enters those that the list
 * does not have. Devices are walked by a list index, users by the last id visited.
 */
#include "core/XmlUserInfo.h"

#include "core/ListCursor.h"
#include "core/UserFolder.h"

#include <QDir>
#include <QString>

#include <climits>
#include <cstring>
#include <tinyxml.h>

using XmlHelpers::CopyText;

// ------------------------------------------------------------ UserDeviceInfo

UserDeviceInfo::UserDeviceInfo() : DevicePort(0), DeviceType(0), ID(0)
{
    // Zeroed arrays are valid empty strings, which the strcmp calls on DeviceIP rely on.
    std::memset(DeviceName, 0, sizeof(DeviceName));
    std::memset(DeviceIP, 0, sizeof(DeviceIP));
}

// -------------------------------------------------------------- CUserInfoXml

CUserInfoXml::CUserInfoXml()
    : UserID(0), UserType(0), UserPower(0), m_deviceCursor(ListCursor::AtEnd)
{
    std::memset(UserName, 0, sizeof(UserName));
    std::memset(UserPassword, 0, sizeof(UserPassword));
    std::memset(PicturePath, 0, sizeof(PicturePath));
    std::memset(UserPhone, 0, sizeof(UserPhone));
}

CUserInfoXml::~CUserInfoXml()
{
    ClearDevices();
}

void CUserInfoXml::ClearDevices()
{
    for (UserDeviceInfo* d : m_devices)
        delete d;
    m_devices.clear();
    // The cursor is an index into the list just emptied, so the walk has to end with it.
    m_deviceCursor = ListCursor::AtEnd;
}

// The device list is cleared only once the document has parsed, as Read appends to it. An error
// from Read comes later, so the record may then be partly changed.
int CUserInfoXml::Load(const char* path)
{
    if (!path || !*path)
        return XML_NO_PATH;
    TiXmlDocument doc;
    int result;
    if (!XmlHelpers::LoadDocument(doc, path)) {
        result = XML_FILE_ERROR; // the record stays as it was
    } else {
        ClearDevices();
        result = Read(doc);
    }
    m_guard.NoteLoad(path, result);
    return result;
}

// Fetches and tests the four text attributes before anything is stored, so a missing one leaves
// the fields untouched. The pointers belong to the document and are copied before it goes.
int CUserInfoXml::Read(const TiXmlDocument& doc)
{
    const TiXmlElement* root = doc.FirstChildElement("Userinfo");
    if (!root)
        return XML_NO_ROOT;
    const char* name = root->Attribute("UserName");
    if (!name)
        return XML_MISSING_TEXT;
    const char* picture = root->Attribute("PicturePath");
    if (!picture)
        return XML_MISSING_TEXT;
    const char* phone = root->Attribute("UserPhone");
    if (!phone)
        return XML_MISSING_TEXT;
    const char* password = root->Attribute("UserPassword");
    if (!password)
        return XML_MISSING_TEXT;

    // The id is stored before UserType and UserPower are tested. ReadUserFolderRecords ignores the
    // result of Load, so it still gets the id of a record where only those later parts are
    // missing.
    uint32_t id = 0;
    if (!XmlHelpers::QueryUnsignedAttribute(root, "UserID", &id))
        return XML_MISSING_NUMBER;
    UserID = id;
    int32_t v = 0;
    if (!XmlHelpers::QuerySignedAttribute(root, "UserType", &v))
        return XML_MISSING_NUMBER;
    UserType = v;
    if (!XmlHelpers::QuerySignedAttribute(root, "UserPower", &v))
        return XML_MISSING_NUMBER;
    UserPower = v;

    CopyText(UserName, name);
    CopyText(PicturePath, picture);
    CopyText(UserPhone, phone);
    CopyText(UserPassword, password);
    // Neither Read nor Save carries this value in the file, so it is emptied here and not left
    // over from the record held before.
    RememberCipher.clear();

    for (const TiXmlElement* e = root->FirstChildElement("UserDevice"); e; e = e->NextSiblingElement("UserDevice")) {
        const char* devName = e->Attribute("DeviceName");
        const char* devIp = e->Attribute("DeviceIP");
        if (!devName || !devIp)
            return XML_MISSING_TEXT;
        // Filled on the stack and copied to the heap only when complete, so an early return has
        // nothing to free. Devices read before a faulty element stay in the list, and equal
        // addresses are not refused here as they are in AddDevice.
        UserDeviceInfo d;
        if (!XmlHelpers::QuerySignedAttribute(e, "DeviceType", &d.DeviceType)
            || !XmlHelpers::QuerySignedAttribute(e, "DevicePort", &d.DevicePort)
            || !XmlHelpers::QueryUnsignedAttribute(e, "ID", &d.ID))
            return XML_MISSING_NUMBER;
        CopyText(d.DeviceName, devName);
        CopyText(d.DeviceIP, devIp);
        m_devices.push_back(new UserDeviceInfo(d));
    }
    return XML_OK;
}

// Writes to the path given by the caller; the record keeps none of its own. Names must match those
// in Read.
int CUserInfoXml::Save(const char* path)
{
    if (!path || !*path)
        return XML_NO_PATH;
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    TiXmlElement* root = new TiXmlElement("Userinfo");
    doc.LinkEndChild(root);
    root->SetAttribute("UserName", UserName);
    root->SetAttribute("PicturePath", PicturePath);
    root->SetAttribute("UserPhone", UserPhone);
    root->SetAttribute("UserPassword", UserPassword);
    XmlHelpers::SetUnsignedAttribute(root, "UserID", UserID);
    root->SetAttribute("UserType", UserType);
    root->SetAttribute("UserPower", UserPower);
    for (const UserDeviceInfo* d : m_devices) {
        TiXmlElement* e = new TiXmlElement("UserDevice");
        root->LinkEndChild(e);
        e->SetAttribute("DeviceName", d->DeviceName);
        e->SetAttribute("DeviceIP", d->DeviceIP);
        e->SetAttribute("DeviceType", d->DeviceType);
        e->SetAttribute("DevicePort", d->DevicePort);
        XmlHelpers::SetUnsignedAttribute(e, "ID", d->ID);
    }
    return m_guard.Save(doc, path) ? XML_OK : XML_FILE_ERROR;
}

// Removes the first device with that id and says nothing if there is none.
void CUserInfoXml::RemoveDevice(uint32_t deviceId)
{
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i]->ID == deviceId) {
            delete m_devices[i];
            m_devices.erase(m_devices.begin() + static_cast<long>(i));
            ListCursor::Erased(m_deviceCursor, static_cast<int>(i));
            return;
        }
    }
}

int CUserInfoXml::CopyFrom(const CUserInfoXml* other)
{
    if (!other)
        return -1;
    // Without this test a self-copy would clear the device list before copying it.
    if (other == this)
        return 0;
    ClearDevices();
    UserID = other->UserID;
    UserType = other->UserType;
    UserPower = other->UserPower;
    std::memcpy(UserName, other->UserName, sizeof(UserName));
    std::memcpy(UserPassword, other->UserPassword, sizeof(UserPassword));
    std::memcpy(PicturePath, other->PicturePath, sizeof(PicturePath));
    std::memcpy(UserPhone, other->UserPhone, sizeof(UserPhone));
    RememberCipher = other->RememberCipher;
    // Each device gets an object of its own, so the two records can be changed and destroyed
    // separately.
    for (const UserDeviceInfo* d : other->m_devices)
        m_devices.push_back(new UserDeviceInfo(*d));
    // A copy of a record read from a damaged file keeps that file aside at
    // its first save, as the record it came from would.
    m_guard = other->m_guard;
    return 0;
}

// Goes through CopyFrom, so the copy also takes over the guard. The caller owns it.
CUserInfoXml* CUserInfoXml::Clone() const
{
    CUserInfoXml* copy = new CUserInfoXml;
    copy->CopyFrom(this);
    return copy;
}

// Devices are told apart by DeviceIP alone: a second one with the same IP but another port gives
// -1. The list keeps its own copy of the argument.
int CUserInfoXml::AddDevice(const UserDeviceInfo& device)
{
    for (const UserDeviceInfo* d : m_devices)
        if (std::strcmp(d->DeviceIP, device.DeviceIP) == 0)
            return -1;
    m_devices.push_back(new UserDeviceInfo(device));
    return 0;
}

// Here the id decides, not the IP. The first device of each id is kept: ids 4, 9, 4 leave two
// devices, and the third is dropped.
void CUserInfoXml::SetDevicesById(const std::vector<UserDeviceInfo>& devices)
{
    ClearDevices();
    for (const UserDeviceInfo& d : devices) {
        bool known = false;
        for (const UserDeviceInfo* kept : m_devices)
            known = known || kept->ID == d.ID;
        if (!known)
            m_devices.push_back(new UserDeviceInfo(d));
    }
}

// Overwrites the entry in place, id and port included, so its position, the cursor and pointers to
// it stay valid. Nothing is added when no IP matches.
int CUserInfoXml::ReplaceDevice(const UserDeviceInfo& device)
{
    for (UserDeviceInfo* d : m_devices) {
        if (std::strcmp(d->DeviceIP, device.DeviceIP) == 0) {
            *d = device;
            return 0;
        }
    }
    return -1;
}

int CUserInfoXml::RemoveDeviceByAddress(const char* ipAndPort)
{
    if (!ipAndPort)
        return -1;
    const QString wanted = QString::fromUtf8(ipAndPort);
    for (size_t i = 0; i < m_devices.size(); ++i) {
        // The key is the IP, a colon and the port in decimal, so a device on port 8000 ends in
        // ":8000". The whole text must match; an IP without a port finds nothing.
        const QString key = QStringLiteral("%1:%2").arg(QString::fromUtf8(m_devices[i]->DeviceIP)).arg(m_devices[i]->DevicePort);
        if (key == wanted) {
            delete m_devices[i];
            m_devices.erase(m_devices.begin() + static_cast<long>(i));
            ListCursor::Erased(m_deviceCursor, static_cast<int>(i));
            return 0;
        }
    }
    return -1;
}

// Copies the device out, so the caller's data outlives later changes to the list. The cursor moves
// even when out is null, which lets a caller just step.
int CUserInfoXml::FirstDevice(UserDeviceInfo* out)
{
    const UserDeviceInfo* d = ListCursor::First(m_devices, m_deviceCursor);
    if (!d)
        return -1;
    if (out)
        *out = *d;
    return 0;
}

int CUserInfoXml::NextDevice(UserDeviceInfo* out)
{
    const UserDeviceInfo* d = ListCursor::Next(m_devices, m_deviceCursor);
    if (!d)
        return -1;
    if (out)
        *out = *d;
    return 0;
}

// ------------------------------------------------------------- CUserListXml

CUserListEntry::CUserListEntry() : UserID(0)
{
    std::memset(UserName, 0, sizeof(UserName));
}

// The first id given by a fresh list is 1.
CUserListXml::CUserListXml() : m_cursorValid(false), m_cursorId(0), m_nextId(1) {}

CUserListXml::~CUserListXml() = default;

int CUserListXml::Load(const char* path)
{
    if (!path || !*path)
        return XML_NO_PATH;
    TiXmlDocument doc;
    int result;
    if (!XmlHelpers::LoadDocument(doc, path)) {
        result = XML_FILE_ERROR;
    } else {
        // Done only after the document has parsed, so a file that cannot be loaded leaves the
        // present users in place. m_nextId is not reset; Read replaces it if the file has a
        // "GlobalID".
        m_users.clear();
        m_cursorValid = false;
        result = Read(doc);
    }
    m_guard.NoteLoad(path, result);
    return result;
}

int CUserListXml::Read(const TiXmlDocument& doc)
{
    const TiXmlElement* root = doc.FirstChildElement("Userinfo");
    if (!root)
        return XML_NO_ROOT;
    if (const TiXmlElement* global = root->FirstChildElement("GlobalID")) {
        uint32_t next = 0;
        if (!XmlHelpers::QueryUnsignedAttribute(global, "ID", &next))
            return XML_MISSING_NUMBER;
        m_nextId = next;
    }
    for (const TiXmlElement* u = root->FirstChildElement("User"); u; u = u->NextSiblingElement("User")) {
        uint32_t id = 0;
        if (!XmlHelpers::QueryUnsignedAttribute(u, "UserID", &id))
            return XML_MISSING_NUMBER;
        const char* name = u->Attribute("UserName");
        if (!name)
            return XML_MISSING_TEXT;
        CUserListEntry entry;
        entry.UserID = id;
        CopyText(entry.UserName, name);
        // Keyed by id, so of two elements with the same UserID the later one stays.
        m_users[id] = entry;
    }
    return XML_OK;
}

int CUserListXml::Save(const char* path)
{
    if (!path || !*path)
        return XML_NO_PATH;
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    TiXmlElement* root = new TiXmlElement("Userinfo");
    doc.LinkEndChild(root);
    TiXmlElement* global = new TiXmlElement("GlobalID");
    root->LinkEndChild(global);
    XmlHelpers::SetUnsignedAttribute(global, "ID", m_nextId);
    for (const auto& kv : m_users) {
        TiXmlElement* u = new TiXmlElement("User");
        root->LinkEndChild(u);
        XmlHelpers::SetUnsignedAttribute(u, "UserID", kv.second.UserID);
        u->SetAttribute("UserName", kv.second.UserName);
    }
    return m_guard.Save(doc, path) ? XML_OK : XML_FILE_ERROR;
}

// Compares in lower case, so "Anna" and "anna" count as one name. Null is never a listed name.
bool CUserListXml::NameExists(const char* name) const
{
    if (!name)
        return false;
    const QString wanted = QString::fromUtf8(name).toLower();
    for (const auto& kv : m_users)
        if (QString::fromUtf8(kv.second.UserName).toLower() == wanted)
            return true;
    return false;
}

bool CUserListXml::NameExists(const CUserListEntry& entry) const
{
    return NameExists(entry.UserName);
}

// Returns the new id, also written into the caller's entry, or -1 with the list unchanged. The
// name is tested before any id is worked out.
int CUserListXml::AddUser(CUserListEntry* entry)
{
    if (!entry)
        return -1;
    // The name becomes the user's folder: letters and digits only, as at
    // login ("../x", "a/b" or non-ASCII names never enter the list).
    const size_t length = strnlen(entry->UserName, sizeof(entry->UserName));
    // A length equal to the array size means there is no terminating zero. Such a name is refused
    // before NameExists, which reads up to the zero, could run past the array.
    if (length == sizeof(entry->UserName)
        || !UserFolder::IsValidUserName(QString::fromUtf8(entry->UserName, static_cast<int>(length))))
        return -1;
    if (NameExists(*entry))
        return -1;
    // A list whose "GlobalID" was missing or too low would hand out an id that
    // a listed user holds: move past the highest listed id instead.
    if (!m_users.empty() && m_nextId <= m_users.rbegin()->first) {
        // The map is sorted, so its last key is the highest id. With ids 3 and 8 listed and a
        // counter of 5, the new user gets 9 and the counter goes to 10. An id of UINT32_MAX has no
        // successor: adding 1 would wrap to 0.
        const uint32_t highest = m_users.rbegin()->first;
        if (highest == UINT32_MAX)
            return -1;
        m_nextId = highest + 1;
    }
    if (m_nextId > static_cast<uint32_t>(INT32_MAX))
        return -1; // the id would not fit the result
    entry->UserID = m_nextId;
    m_users[m_nextId] = *entry;
    ++m_nextId;
    return static_cast<int>(entry->UserID);
}

// Enters a user under the id it already has, where AddUser would pick one. Id 0, an id already
// listed and a name already listed are refused.
int CUserListXml::PutUser(const CUserListEntry& entry)
{
    const size_t length = strnlen(entry.UserName, sizeof(entry.UserName));
    if (entry.UserID == 0 || length == sizeof(entry.UserName)
        || !UserFolder::IsValidUserName(QString::fromUtf8(entry.UserName, static_cast<int>(length))))
        return -1;
    if (m_users.count(entry.UserID) || NameExists(entry))
        return -1;
    m_users[entry.UserID] = entry;
    // The next id moves past this one so AddUser cannot give it again. The test keeps the sum from
    // wrapping to 0.
    if (entry.UserID < UINT32_MAX)
        RaiseNextId(entry.UserID + 1);
    return 0;
}

// Only ever raises the counter; lowering it could give a used id to another user.
void CUserListXml::RaiseNextId(uint32_t id)
{
    if (id > m_nextId)
        m_nextId = id;
}

namespace {

// The ids AddUser may give: a record's id above them can never be given to
// another user, and moving the next id past it would leave no id to give.
bool GivableId(uint32_t id)
{
    // The upper bound is strict because callers go on to id + 1. Id 2147483646 raises the counter
    // to 2147483647, the last id AddUser gives.
    return id > 0 && id < static_cast<uint32_t>(INT32_MAX);
}

} // namespace

void CUserListXml::KeepIdsAbove(const std::vector<UserFolderRecord>& records)
{
    for (const UserFolderRecord& record : records)
        if (GivableId(record.id))
            RaiseNextId(record.id + 1);
}

QStringList CUserListXml::ListFolderUsers(const std::vector<UserFolderRecord>& records)
{
    // Runs before anything is added, so the ids AddUser gives below lie above every givable id in
    // the records. With a counter of 1 and records of ids 5, 5 and 0 it becomes 6; the first keeps
    // 5, the others get 6 and 7.
    KeepIdsAbove(records);
    std::vector<const UserFolderRecord*> unnumbered;
    for (const UserFolderRecord& record : records) {
        // A named variable, because its data pointer is used in several statements and would die
        // with a temporary.
        const QByteArray name = record.name.toUtf8();
        if (NameExists(name.constData()))
            continue;
        CUserListEntry entry;
        CopyText(entry.UserName, name.constData());
        entry.UserID = record.id;
        // A record whose id is out of range or already taken waits for the second pass. The
        // pointers refer to the caller's vector, which does not change meanwhile.
        if (!GivableId(record.id) || PutUser(entry) != 0)
            unnumbered.push_back(&record);
    }
    QStringList left;
    for (const UserFolderRecord* record : unnumbered) {
        CUserListEntry entry;
        CopyText(entry.UserName, record->name.toUtf8().constData());
        if (AddUser(&entry) < 0)
            left << record->name;
    }
    // These are the names AddUser refused; an empty list means each record is now listed.
    return left;
}

// Folders are visited in name order; those without a valid user name or without a userinfo.xml are
// passed over.
std::vector<UserFolderRecord> ReadUserFolderRecords(const QString& root)
{
    std::vector<UserFolderRecord> records;
    const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : folders) {
        if (!UserFolder::IsValidUserName(name))
            continue;
        const QByteArray info = (root + QLatin1Char('/') + name + QStringLiteral("/userinfo.xml")).toUtf8();
        if (!XmlHelpers::FileExists(info.constData()))
            continue;
        // A new record for each folder, so a failed load gives id 0 and not the id of the folder
        // before. ListFolderUsers then finds a new id for that user.
        CUserInfoXml record;
        record.Load(info.constData());
        records.push_back({name, record.UserID});
    }
    return records;
}

int CUserListXml::RemoveUser(uint32_t userId)
{
    // The cursor needs no care here: it holds an id, and NextUser looks for the next higher one
    // whether or not that id is still listed.
    return m_users.erase(userId) ? 0 : -1;
}

int CUserListXml::RemoveUserByName(const char* name)
{
    if (!name)
        return -1;
    for (auto it = m_users.begin(); it != m_users.end(); ++it) {
        // Matches the exact spelling, unlike NameExists, which ignores case.
        if (std::strcmp(it->second.UserName, name) == 0) {
            m_users.erase(it);
            return 0;
        }
    }
    return -1;
}

int CUserListXml::FindUser(uint32_t userId, CUserListEntry* out) const
{
    auto it = m_users.find(userId);
    if (it == m_users.end())
        return -1;
    if (out)
        *out = it->second;
    return 0;
}

int CUserListXml::FirstUser(CUserListEntry* out)
{
    if (m_users.empty()) {
        m_cursorValid = false;
        return -1;
    }
    m_cursorValid = true;
    m_cursorId = m_users.begin()->first;
    if (out)
        *out = m_users.begin()->second;
    return 0;
}

// Returns the user with the next higher id after the cursor. With eraseCurrent the user last
// returned is removed first, which happens even if no other follows.
int CUserListXml::NextUser(CUserListEntry* out, bool eraseCurrent)
{
    if (!m_cursorValid)
        return -1;
    if (eraseCurrent)
        m_users.erase(m_cursorId);
    // Searching by id works although that entry may be gone: with ids 2, 5, 9 and the cursor on 5,
    // erasing 5 still leads to 9.
    auto it = m_users.upper_bound(m_cursorId);
    if (it == m_users.end()) {
        // After the end each further call gives -1 until FirstUser starts a new walk.
        m_cursorValid = false;
        return -1;
    }
    m_cursorId = it->first;
    if (out)
        *out = it->second;
    return 0;
}

// The id counter stays as it is, so ids of the removed users are not given out again.
void CUserListXml::Clear()
{
    m_users.clear();
    m_cursorValid = false;
}

int CUserListXml::CopyFrom(const CUserListXml* other)
{
    if (!other)
        return -1;
    if (other == this)
        return 0;
    m_users = other->m_users;
    m_nextId = other->m_nextId;
    // The cursor belonged to the old entries, so a walk has to start again with FirstUser.
    m_cursorValid = false;
    return 0;
}

CUserListXml* CUserListXml::Clone() const
{
    CUserListXml* copy = new CUserListXml;
    copy->CopyFrom(this);
    return copy;
}
