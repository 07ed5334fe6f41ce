#pragma once
// CDataManager: the process-wide data store of the logged-in user. It holds the
// devices (reference-counted records), the groups and video groups, the
// connection state of each device, the per-device and per-channel caches and
// the settings record. Every change of devices, groups and video-group
// members goes at once into the user's "data.xml" (XMLDeviceInfo).
//
// Locking: one recursive store mutex guards the device and group tables; it
// may be held while a table mutex (states, video groups, caches) or the data
// file's mutex is taken, never the other way round. The iteration cursors
// (FirstDevice/NextDevice and friends) walk a snapshot taken under the mutex,
// one per calling thread, so iterations on different threads never disturb
// each other and removals never leave a cursor dangling.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/DataTypes.h"
#include "core/FileCause.h"
#include "core/SystemSettings.h"

class XMLDeviceInfo;
class CUserListXml;
class CUserInfoXml;
struct UserFolderRecord;
class XMLMonitorScheme;
class CXmlBackUpManager;
class CXmlBackupPeriodTimeManager;
class CAlarmLinkConfig;
class IUserLogStore;
class LogDb;

// How an entry of a stored file (an alarm source or linked camera, a backup
// channel, a tour channel, a wall monitor's decoder, a hot point, a user's
// device) stands to the device it names.
enum class DeviceStanding {
    Known,      // the data store holds the device
    Unresolved, // not held, but this login's catalogue could not be read whole
                // and the device was not deleted in this run: it may well
                // exist, and a page carries the entry through its load and
                // save unchanged
    Gone        // not held by a catalogue read whole, or deleted in this run:
                // the entry goes at the page's next save
};

class CDataManager
{
public:
    static CDataManager* Instance();
    static void DestroyInstance();

    // ---- devices (returned pointers carry a reference: Release them) ----
    DEVICE_INFO* GetDevice(int id);
    DEVICE_INFO* FindDeviceByAddress(const QString& addressColonPort);
    DEVICE_INFO* FindDeviceByLoginHandle(int handle);
    DEVICE_INFO* FindDeviceByConfigHandle(int handle);
    DEVICE_INFO* FindDeviceByDdnsId(const QString& ddnsId);
    DEVICE_INFO* FindDeviceByCloudId(const QString& cloudId);
    DEVICE_INFO* FirstDevice();
    DEVICE_INFO* NextDevice();
    // The ids of every device, in the walk's order.
    std::vector<int> DeviceIds();
    int AddDevice(DEVICE_INFO& dev);
    int UpdateDevice(int id, const DEVICE_INFO& dev);
    static int CompareDeviceLogin(DEVICE_INFO a, DEVICE_INFO b);
    int DeleteDevice(int id);
    int DeviceIdsOfGroup(int groupId, QList<int>& ids);
    int CollectGroupDevices(int groupId, QList<GroupDeviceEntry>& out);
    void SaveDeviceToFile(int id);
    int GetDeviceState(int id);
    void SetDeviceState(int id, int state);
    // Run-time fields of a device (handles, counts of the login answer) are
    // read and written under the store mutex, since other threads look
    // devices up by them. Nothing goes to the data file.
    //   CopyDevice: a copy of the record; false for an unknown id.
    //   EditDevice: runs edit on the record; false (edit not run) for an
    //   unknown id. edit must not call back into the store's other tables.
    bool CopyDevice(int id, DEVICE_INFO& out);
    bool EditDevice(int id, const std::function<void(DEVICE_INFO&)>& edit);
    // The id of the device of that maker whose login (or configuration)
    // handle is handle, -1 when none; handle 0 matches no device. Adapters
    // number their handles each on their own, so a handle alone may name
    // devices of two makers.
    int DeviceIdByLoginHandle(int handle, int maker);
    int DeviceIdByConfigHandle(int handle, int maker);

    // ---- groups and video groups ----
    int FirstGroup(ORG_INFO& org);
    int NextGroup(ORG_INFO& org);
    int GetGroup(int id, ORG_INFO& org);
    // The top group of the catalogue: the group with the lowest id; -1 when
    // the store holds none. Deleting it keeps its own entry and removes only
    // what is below it.
    int TopGroupId();
    bool GroupNameExists(const QString& name);
    bool FindVideoGroupByName(ORG_INFO& org);
    int AddGroup(ORG_INFO& org);
    int UpdateGroup(ORG_INFO org);
    int RemoveGroup(int id, bool removeFromFile);
    int AddVideoGroupChannel(int deviceId, int groupId, int channel);
    int RemoveVideoGroupChannel(int deviceId, int groupId, int channel);
    int RemoveVideoGroupChannelsOfDevice(int deviceId);
    int RemoveVideoGroupChannelsOfGroup(int groupId);
    int FirstVideoGroup(int& groupId, QList<Video_Channel>& members);
    int NextVideoGroup(int& groupId, QList<Video_Channel>& members);

    // ---- channel names and talk formats ----
    int SetChannelNames(int deviceId, const VG_CHANNELNAME_CFG& names);
    int GetChannelNames(int deviceId, VG_CHANNELNAME_CFG& names);
    QString ChannelDisplayName(int deviceId, int channel);
    QString ChannelTitle(int deviceId, int channel);
    int SetTalkAudioFormats(int deviceId, const TalkAudioFormatList& list);
    int GetTalkAudioFormat(int deviceId, int encodeType, TalkAudioFormat& format);
    int GetTalkAudioFormats(int deviceId, TalkAudioFormatList& list);

    // ---- live stream states and local recording flags ----
    bool GetStreamState(const QByteArray& key, StreamState& state);
    void SetStreamState(const QByteArray& key, const StreamState& state);
    void SetStreamStateOfDevice(int deviceId, const StreamState& state);
    bool IsChannelRecording(const QByteArray& key);
    void SetChannelRecording(const QByteArray& key, bool recording);
    int FirstRecordingChannel(bool& recording, QByteArray& key);
    int NextRecordingChannel(bool& recording, QByteArray& key);

    // ---- PTZ presets, tours and toggles (look-ups return copies) ----
    // Presets beyond 256 per channel and points beyond 64 per tour are refused.
    int SetPresets(const QByteArray& key, const PtzPresetListBlock& block);
    int SetPreset(const QByteArray& key, const PtzPresetInfo& preset);
    int RemovePreset(const QByteArray& key, const PtzPresetInfo& preset);
    bool FindPreset(const QByteArray& key, int presetNo, PtzPresetInfo& preset);
    bool GetPresets(const QByteArray& key, PtzPresetListBlock& block);
    bool HasPresets(const QByteArray& key);
    int UpdatePresetInPlace(const QByteArray& key, const PtzPresetInfo& preset);
    // The tour list is a PtzTourListHead followed by its PtzTourBlock records;
    // only the tours that lie wholly within the given size are read.
    int SetTours(const QByteArray& key, const void* tourList, size_t size);
    int AddTourPoint(const QByteArray& key, const PtzTourPoint& point);
    int RemoveTourPoint(const QByteArray& key, const PtzTourPoint& point, int index);
    int RemovePresetFromTours(const QByteArray& key, const PtzPresetInfo& preset);
    int GetTour(const QByteArray& key, int tourNo, PtzTourBlock& tour);
    int GetTourPoints(const QByteArray& key, int tourNo, QList<PtzPresetInfo>& points);
    int ClearTour(const QByteArray& key, int tourNo);
    int ClearTours(const QByteArray& key);
    bool HasTours(const QByteArray& key);
    int GetPtzToggleState(const QByteArray& key, PtzToggleState& state);
    int SetPtzToggleState(const QByteArray& key, const PtzToggleState& state);

    // ---- LAN search results ----
    // One result per found device: a device is its address, port and MAC
    // (SameFoundDevice), so devices that answer at one address (a fresh
    // camera's default address) are results of their own.
    static bool SameFoundDevice(const SearchResultRecord& a, const SearchResultRecord& b);
    // A device record's search fields (name, address, MAC, login, port,
    // kind, maker) from a result.
    static void FillFromResult(const SearchResultRecord& found, DEVICE_INFO& dev);
    void ClearSearchResults();
    void AddSearchResult(SearchResultRecord record);
    int FirstSearchResult(SearchResultRecord& record, int maker);
    int NextSearchResult(SearchResultRecord& record, int maker);
    int FillFromSearchResult(DEVICE_INFO& dev);
    int GetSearchResultByIp(SearchResultRecord& record);
    // The stored result of the same found device as `record` (0), -1 when
    // the store holds none.
    int GetFoundDevice(SearchResultRecord& record);
    // The other stored results whose address is `address` (devices other
    // than `except` that answer there).
    QList<SearchResultRecord> FoundDevicesAt(const QByteArray& address, const SearchResultRecord& except);
    int UpdateSearchResultAddress(const QByteArray& oldAddress, VG_NET_CONFIGURE net);
    // The new address and port of one found device (SameFoundDevice).
    int UpdateFoundDeviceAddress(const SearchResultRecord& device, VG_NET_CONFIGURE net);
    int UpdateSearchResultNetwork(const QByteArray& address, const VG_CONFIG_NET_COMMON& net);

    // ---- device makers, decoder screens, channel extras ----
    void SetDeviceFactory(int maker, DeviceFactoryInfo info);
    int GetDeviceFactory(int maker, DeviceFactoryInfo& info);
    int FirstDeviceFactory(DeviceFactoryInfo& info);
    int NextDeviceFactory(DeviceFactoryInfo& info);
    void SetDecoderScreenMode(int deviceId, int mode);
    int GetDecoderScreenMode(int deviceId);
    // True when the screen-mode table holds the decoder, whatever its state.
    bool HasDecoderScreenMode(uint32_t deviceId);
    // The TV wall's decoders: decoder device id to the registry key of the
    // monitor bound to it. The wall replaces it as a whole when it loads or
    // saves its layout; the alarm linkage page reads its keys. GUI thread
    // only, no lock.
    std::map<uint32_t, uint32_t> WallDecoders;
    void SetChannelExtra(int deviceId, int channel, const ChannelExtra& extra);
    int GetChannelExtra(int deviceId, int channel, ChannelExtra& extra);

    // Clears a device's connection state, talk formats, channel names and
    // live stream states (called when the device leaves the table).
    void ClearDeviceCaches(int deviceId);

    // ---- settings ----
    SystemSettings m_settings;
    bool LoadSettings();
    // Writes the settings record to both settings files; false when one
    // could not be written (SettingsWriteFailures says which and why; the
    // files stay as they were and the session goes on with the new values).
    bool SaveSettings();
    struct SettingsFailure {
        QString path;
        FileCause cause = FileCause::None;
    };
    // The files the last SaveSettings could not write, the global one
    // first: those whose settings changed, or, when none of those failed,
    // the others (empty after a good save).
    const QList<SettingsFailure>& SettingsWriteFailures() const { return m_settingsFailures; }
    int GetStorageSettings(StorageSettings& storage);
    // What the worker threads read of the settings, as last loaded or saved
    // (safe to call from any thread).
    static WorkerSettings PublishedSettings();
    // Reads "Security/CipherKey" of the global file and hands it to the
    // password cipher; must run before any stored password is read.
    void LoadCipherKey();

    // ---- the user's data file and folders ----
    XMLDeviceInfo* DataFile() { return m_dataFile; }
    void StartDataFileSaving();
    int SaveDataFile();
    void SetUserFolder(const QString& folder) { m_userFolder = folder; }
    QString UserFolder() const { return m_userFolder; }
    // The program's folder ("../User" is resolved from it); by default the
    // application's folder.
    void SetProgramFolder(const QString& folder) { m_programFolder = folder; }
    QString ProgramFolder() const;

    static QByteArray ChannelKey(int deviceId, int channel);

private:
    QList<SettingsFailure> m_settingsFailures;
    friend struct StoreTestAccess; // tests put a group 0 into the table as loading would
    CDataManager();
    ~CDataManager();
    CDataManager(const CDataManager&) = delete;
    CDataManager& operator=(const CDataManager&) = delete;

    DEVICE_INFO* FindDeviceLocked(const std::function<bool(const DEVICE_INFO&)>& match);
    void RemoveDevicesOfGroup(int groupId);
    // Removes the group and all below it; true when members of video groups
    // left data.xml with it (the caller asks for the one save).
    bool RemoveGroupLocked(int id, bool removeFromFile, int top);
    // Takes a member out of its video group's list and out of data.xml
    // without a save; true when data.xml held it.
    bool TakeVideoMember(const Video_Channel& vc);
    // The same for each of the members, and for every member of a video
    // group: true when data.xml held any of them.
    bool TakeVideoMembers(const std::vector<Video_Channel>& members);
    bool TakeVideoMembersOfGroup(int groupId);
    void CollectGroupDevicesLocked(int groupId, QList<GroupDeviceEntry>& out, int depth);
    void RemoveDeviceState(int id);
    bool EnterGlobalFolder(QString& globalFolder) const;
    // Through the prompt handler (SetPromptHandler), or to the debug output.
    static void Prompt(const QString& text, const QString& title);
    // False for a damaged settings file (kept aside and noted for the
    // operator once).
    bool SettingsReadable(const QString& path) const;
    void PublishSettings() const;

    // Device and group tables, guarded by the store mutex.
    std::recursive_mutex m_storeMutex;
    std::map<int, DEVICE_INFO*> m_devices;
    std::map<int, ORG_INFO> m_groups;
    struct IdCursor {
        std::vector<int> ids;
        size_t pos = 0;
    };
    std::map<std::thread::id, IdCursor> m_deviceCursors;
    std::map<std::thread::id, IdCursor> m_groupCursors;

    // Video-group members.
    std::mutex m_videoMutex;
    std::map<int, std::vector<Video_Channel>> m_videoGroups;
    std::map<std::thread::id, IdCursor> m_videoCursors;

    // Connection states.
    std::mutex m_stateMutex;
    std::map<int, int> m_states;

    // Caches.
    std::mutex m_nameMutex;
    std::map<int, VG_CHANNELNAME_CFG> m_channelNames;
    std::mutex m_talkMutex;
    std::map<int, TalkAudioFormatList> m_talkFormats;
    std::mutex m_streamMutex;
    std::map<QByteArray, StreamState> m_streamStates;
    std::mutex m_recordMutex;
    std::map<QByteArray, bool> m_recording;
    struct RecordCursor {
        std::vector<std::pair<QByteArray, bool>> items;
        size_t pos = 0;
    };
    std::map<std::thread::id, RecordCursor> m_recordCursors;
    std::mutex m_presetMutex;
    std::map<QByteArray, std::vector<PtzPresetInfo>> m_presets;
    std::mutex m_tourMutex;
    std::map<QByteArray, std::map<int, std::vector<PtzPresetInfo>>> m_tours;
    std::mutex m_toggleMutex;
    std::map<QByteArray, PtzToggleState> m_toggles;
    std::mutex m_searchMutex;
    std::map<int, std::vector<SearchResultRecord>> m_searchResults;
    struct SearchCursor {
        int maker = 0;
        std::vector<SearchResultRecord> items;
        size_t pos = 0;
    };
    std::map<std::thread::id, SearchCursor> m_searchCursors;
    std::mutex m_factoryMutex;
    std::map<int, DeviceFactoryInfo> m_factories;
    std::map<std::thread::id, IdCursor> m_factoryCursors;
    std::mutex m_screenMutex;
    std::map<int, int> m_screenModes;
    std::mutex m_extraMutex;
    std::map<QByteArray, ChannelExtra> m_channelExtras;

    // The user's data file; its save thread runs once the user's data is loaded.
    XMLDeviceInfo* m_dataFile = nullptr;
    QString m_userFolder;
    QString m_programFolder;

    // ---- the logged-in user: folder, files, rights (DataManagerUser.cpp) ----
    struct UserData;
    struct UserDataDeleter { void operator()(UserData* data) const; };
    static UserData* NewUserData();
    std::unique_ptr<UserData, UserDataDeleter> m_user{NewUserData()};
    QString m_userName; // lower-cased

    void LoadGroups();
    void LoadDevices();
    void KeepNewIdsAboveStoredOnes();
    void KeepNewIdsAboveClientCopies();
    void EnsureTopGroup();
    void KeepLostDevicesAsStandIns();
    void NameStandInChannels();
    void LoadVideoGroupChannels();
    void LoadUserList();
    void RebuildUserList(const QByteArray& listPath, std::vector<UserFolderRecord> records);
    void NoteDamagedUserRecords();
    void LoadUserInfo();
    void ReadUserInfo();
    void LoadBackupPlans();
    void ClearUserTables();
    // A device left the store in this run (deleted, or with its group).
    void NoteDeviceGone(int id);
    QString AdminFolder() const;
    QByteArray UserFile(const char* name) const;

public:
    // Sets the user of the next LoadAll from the name typed at login: the
    // name lower-cased, and the user's folder below "../User" (matched
    // without regard to case). False, with nothing changed, for a name that
    // is not letters and digits only.
    bool SetLoginUser(const QString& typedName);
    QString CurrentUserName() const { return m_userName; }
    QString UserDirectory() const { return m_userFolder; }
    // Loads everything of the user, in the order of the login. A stored
    // file that is there but cannot be read whole is copied beside itself
    // at once and noted for the operator (DamagedFiles), who is told after
    // the login; the administrator's catalogue that gives no group gets a
    // top group, as a new catalogue has.
    void LoadAll();
    // LoadAll without the alarm and operation log: for a step beside the
    // client that works on the stored files alone. The log database is
    // left as it is (a damaged one is moved aside and told by the client's
    // own login, never by a step that has no use for it).
    void LoadStoredFiles();
    int LoadAlarmLinks();
    bool IsAdmin() const;
    bool HasRight(int right) const;
    // Checks the typed password against the user record: 0 accepted (an old
    // enciphered value is then replaced by a hash and "userinfo.xml"
    // written), -1 wrong password, -2 the stored value cannot be read. Called
    // after SetLoginUser and before LoadAll, it reads only the user's
    // "userinfo.xml" (LoadAll then keeps that record); a wrong password
    // changes no file. SaveLoginInfo, SaveUserList and SaveAlarmLinks give
    // -1 while no user folder is set.
    int CheckLoginPassword(const QString& typed);
    // What the last read of the user's "userinfo.xml" gave (XML_OK, or why
    // it could not be read whole).
    int UserInfoLoadResult() const;
    // Writes the user's "userinfo.xml" and the remembered login of the
    // global "Config.ini": 0, -1 when the record could not be written (no
    // folder, or its drive refused it: the old file stays), -2 when only the
    // settings file could not be written.
    int SaveLoginInfo(bool remember);
    // Writes "userlist.xml" of the user's folder: 0, or -1 when there is no
    // folder or the file could not be written (the old file then stays).
    int SaveUserList();
    // The write's result (0, XML_FILE_ERROR...); the caller holds the
    // alarm-link lock. LoadAlarmLinks keeps a file that is there but cannot
    // be read whole aside and notes it for the operator (DamagedFiles).
    int SaveAlarmLinks();
    bool AlarmLinkQuery(uint32_t deviceId, int channel, int channelType);
    int DeleteUser(long userId);
    CUserListXml* UserList();
    CUserInfoXml* UserInfo();
    CUserInfoXml* CurrentUser() { return UserInfo(); }
    XMLMonitorScheme* MonitorScheme();
    CAlarmLinkConfig* AlarmLinkConfig();
    CXmlBackUpManager* BackupPlan();
    CXmlBackupPeriodTimeManager* BackupPeriodPlan();
    void LockAlarmLink();
    void UnlockAlarmLink();
    // True when the last LoadAll read the administrator's catalogue whole
    // (only then is a user's device list pruned against it).
    bool AdminCatalogueLoaded() const;
    // False when the catalogue of this login could not be read whole (the
    // administrator's data.xml damaged; for another user also missing, or
    // the user's own data.xml damaged):
    // devices that other stored files name may then be unknown this run
    // without having been deleted, and what names them is kept.
    bool CatalogueComplete() const;
    // Whether a page shows, carries or drops what names this device (ids of
    // 0 and below, or above 2^31 - 1, name none: gone). Any thread.
    DeviceStanding StandingOf(long long deviceId);
    // The devices this login kept in the catalogue as stand-ins: after the
    // administrator's catalogue could not be read whole, each device that
    // other stored files name and the catalogue lost is put in the top group
    // under its id, without an address (never logged in), named so that the
    // operator knows it ("Lost device 4 (Hall)"), of the kind and with the
    // channels the files name (a recorder shows its channels offline in every
    // tree; each login gives them the names the files keep for them, since no
    // login of the device does). It is written with the catalogue, so every
    // later login keeps it
    // and what names it, until the operator gives it its record back
    // (Modify), deletes it or puts a good catalogue back. Their ids and
    // names, in id order; empty for every other login.
    std::vector<std::pair<int, QString>> StandInsMade() const;
    // The administrator's groups and devices as read at login (copies).
    std::map<int, ORG_INFO> AdminGroups() const;
    std::map<int, DEVICE_INFO> AdminDevices() const;

    // The alarm and operation log database (made at the first login), or
    // null before that or when another log store was set.
    LogDb* LogDatabase();
    // Replaces the log database of the logins (the store owns it from then on).
    void SetUserLogStore(IUserLogStore* store);
    // The one place where the store asks the operator something: the prompt
    // box installs itself here; the texts come translated. Without a handler
    // the text goes to the debug output.
    typedef std::function<void(const QString& text, const QString& title)> PromptHandler;
    static void SetPromptHandler(PromptHandler handler);
};
