#pragma once
// The users of the client: "userinfo.xml" describes one user (name, stored
// password, picture, telephone, type, rights and devices), "userlist.xml"
// lists every user by id and name and hands out new user ids.

#include "core/XmlHelpers.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Values of CUserInfoXml::UserType.
enum {
    USER_TYPE_NORMAL = 0,
    USER_TYPE_MANAGER = 1
};

// One device a user may see.
struct UserDeviceInfo
{
    UserDeviceInfo();

    char DeviceName[256];
    char DeviceIP[256];
    int32_t DevicePort;
    int32_t DeviceType;
    uint32_t ID;
};

class CUserInfoXml
{
public:
    CUserInfoXml();
    virtual ~CUserInfoXml();

    int Load(const char* path);
    int Save(const char* path);
    void RemoveDevice(uint32_t deviceId);
    int CopyFrom(const CUserInfoXml* other);
    CUserInfoXml* Clone() const;

    // Adds the entry unless one with the same DeviceIP exists: 0, or -1.
    int AddDevice(const UserDeviceInfo& device);
    // Replaces the whole device list, one entry per device id (the first of
    // each id kept, in the given order); devices that share an address keep
    // their own entries.
    void SetDevicesById(const std::vector<UserDeviceInfo>& devices);
    // Replaces the entry with the same DeviceIP: 0, or -1 when none.
    int ReplaceDevice(const UserDeviceInfo& device);
    // Removes the entry whose "DeviceIP:DevicePort" equals the text: 0 or -1.
    int RemoveDeviceByAddress(const char* ipAndPort);
    int FirstDevice(UserDeviceInfo* out);
    int NextDevice(UserDeviceInfo* out);
    void ClearDevices();
    int DeviceCount() const { return static_cast<int>(m_devices.size()); }
    const UserDeviceInfo* DeviceAt(int i) const { return i >= 0 && i < DeviceCount() ? m_devices[i] : nullptr; }

    uint32_t UserID;
    char UserName[256];
    char UserPassword[256]; // stored form of the password (see UserPassword.h)
    char PicturePath[256];
    char UserPhone[128];
    int32_t UserType;
    int32_t UserPower; // UserPowerBit set

    // Not stored in the file: the enciphered password that a remembered
    // login may replay, set when the password was verified or changed in
    // this run (see UserPassword.h). Empty when unknown.
    std::string RememberCipher;

private:
    CUserInfoXml(const CUserInfoXml&) = delete;
    CUserInfoXml& operator=(const CUserInfoXml&) = delete;
    int Read(const TiXmlDocument& doc);

    std::vector<UserDeviceInfo*> m_devices;
    int m_deviceCursor;
    XmlHelpers::LoadGuard m_guard;
};

// A user that has a folder in the "User" folder: the folder's name and the
// id that the folder's "userinfo.xml" names (0 when it names none).
struct UserFolderRecord
{
    QString name;
    uint32_t id = 0;
};

// Every folder below `root` that is named like a user and holds a
// "userinfo.xml", in the order of their names. A record cut after its id
// still gives the id.
std::vector<UserFolderRecord> ReadUserFolderRecords(const QString& root);

struct CUserListEntry
{
    CUserListEntry();

    char UserName[256];
    uint32_t UserID;
};

class CUserListXml
{
public:
    CUserListXml();
    virtual ~CUserListXml();

    int Load(const char* path);
    int Save(const char* path);
    bool NameExists(const CUserListEntry& entry) const;
    bool NameExists(const char* name) const;
    // Gives the entry the next free user id and stores it: the id, or -1 when
    // the name exists (or no id is left). Never replaces a listed user.
    int AddUser(CUserListEntry* entry);
    // Stores the entry under its own id (a list rebuilt from the users'
    // records) and moves the next id past it: 0, or -1 when the id is 0 or
    // listed, or the name is listed or cannot be a user's folder.
    int PutUser(const CUserListEntry& entry);
    // Moves the next user id up to `id` (never down).
    void RaiseNextId(uint32_t id);
    // Moves the next user id above every id the records name that a new
    // user could be given, so that no new user takes the id of one of them.
    void KeepIdsAbove(const std::vector<UserFolderRecord>& records);
    // Lists the users of the records whose names the list lacks: each under
    // the id its record names where no listed user holds it, else under a
    // new id above every id listed or named. The names that could not be
    // listed (a name that cannot be a user's, no id left).
    QStringList ListFolderUsers(const std::vector<UserFolderRecord>& records);
    int RemoveUser(uint32_t userId);
    int RemoveUserByName(const char* name);
    int FindUser(uint32_t userId, CUserListEntry* out) const;
    int FirstUser(CUserListEntry* out);
    int NextUser(CUserListEntry* out, bool eraseCurrent = false);
    void Clear();
    int CopyFrom(const CUserListXml* other);
    CUserListXml* Clone() const;

    uint32_t GetNextId() const { return m_nextId; }
    int UserCount() const { return static_cast<int>(m_users.size()); }

private:
    CUserListXml(const CUserListXml&) = delete;
    CUserListXml& operator=(const CUserListXml&) = delete;
    int Read(const TiXmlDocument& doc);

    std::map<uint32_t, CUserListEntry> m_users;
    bool m_cursorValid;
    uint32_t m_cursorId;
    uint32_t m_nextId;
    XmlHelpers::LoadGuard m_guard;
};
