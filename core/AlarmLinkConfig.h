#pragma once
// The alarm-link configuration of a user ("alarmlink.xml"), in the reading
// form the data store and the alarm path need: alarm sources with their link
// items and linked cameras, found by source key and cloned per alarm.
//
// The data store holds one configuration (read at login, written when the
// alarm source list saves); the source list keeps a working copy that the
// linkage editor changes through a private clone of one source. Copies are
// deep: no object is shared between two configurations.
//
// Save writes what the object holds into the document Load read: while the
// sources are what Load read, the document goes back unchanged; otherwise its
// "AlarmDevice" elements are written anew. The "AlarmSet" block stays as read
// while the type settings are what it holds (a copy from another
// configuration keeps the document: only changed parts are rewritten), and
// every other element stays. Without a document read, a new one is made.
//
// No locks: the data store's object is used under its alarm-link lock, the
// working copies on the GUI thread alone. One iteration at a time per object.

#include "core/DamagedFiles.h"
#include "core/XmlHelpers.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One linked camera.
struct CAlarmPolicy
{
    CAlarmPolicy() = default;

    uint32_t DevID = 0;
    int16_t Channel = 0;
    int16_t Prepoint = 0;
    int16_t window = 0;
    int32_t stayTime = 0;
    uint32_t Decoder = 0;
    int16_t DecoderChanner = 0;
};

// What one alarm type of one source sets off.
class CAlarmLinkItem
{
public:
    explicit CAlarmLinkItem(uint16_t type);
    ~CAlarmLinkItem();

    uint16_t Type() const { return m_type; }
    bool IsEmpty() const { return m_policies.empty(); }
    // A camera is named by device id and channel (taken as 16 bits); the
    // first policy of that camera answers.
    bool HasPolicy(uint32_t devId, int channel) const;
    // 0 with the policy copied out, -1 when the camera has none.
    int FindPolicy(uint32_t devId, int channel, CAlarmPolicy* out) const;
    // Appends a copy; no duplicate check. 0.
    int AddPolicy(const CAlarmPolicy& policy);
    // Overwrites the camera's policy whole: 0, -1 when it has none.
    int UpdatePolicy(uint32_t devId, int channel, const CAlarmPolicy& policy);
    // Removes the camera's policy: 0, -1 when it has none.
    int RemovePolicy(uint32_t devId, int channel);
    void ClearPolicies();
    // Whether a policy of another camera uses the alarm-video window, or the
    // output of that decoder (16-bit window and output, 32-bit decoder).
    bool IsWindowUsed(uint32_t devId, int channel, int window) const;
    bool IsDecoderOutputUsed(uint32_t devId, int channel, uint32_t decoder, int output) const;
    // FirstPolicy: the cursor to the first policy, -1 when there is none.
    // NextPolicy: -1 at the end, else the next one. A copy or clone starts
    // with the cursor at the end.
    int FirstPolicy(CAlarmPolicy* out);
    int NextPolicy(CAlarmPolicy* out);
    int PolicyCount() const { return static_cast<int>(m_policies.size()); }
    const std::vector<CAlarmPolicy>& Policies() const { return m_policies; }
    int CopyFrom(const CAlarmLinkItem* other);
    CAlarmLinkItem* Clone() const;

    int16_t Emap = 0;
    int16_t Capture = 0;
    int16_t Sound = 0;
    int16_t AlarmRecord = 0;
    int16_t TimeBefore = 10;
    int16_t TimeAfter = 60;

private:
    std::vector<CAlarmPolicy>::const_iterator Match(uint32_t devId, int channel) const;

    uint16_t m_type;
    std::vector<CAlarmPolicy> m_policies;
    size_t m_cursor; // == size: at the end
};

// One alarm source: a video channel (type 0) or alarm input (type 1).
class CAlarmDevice
{
public:
    CAlarmDevice(uint32_t devId, int16_t channel, int16_t channelType);
    ~CAlarmDevice();

    uint32_t DevID() const { return m_devId; }
    int16_t Channel() const { return m_channel; }
    int16_t ChannelType() const { return m_channelType; }
    CAlarmLinkItem* FindLinkItem(uint16_t alarmType) const;
    // A new item of the type with the defaults, in place of an earlier one.
    CAlarmLinkItem* AddLinkItem(uint16_t alarmType);
    void ClearLinkItems();
    // Takes the other's DevID and Channel and a clone of each of its items
    // (used between two copies of one source): 0, -1 without one.
    int CopyFrom(const CAlarmDevice* other);
    CAlarmDevice* Clone() const;

private:
    CAlarmDevice(const CAlarmDevice&) = delete;
    CAlarmDevice& operator=(const CAlarmDevice&) = delete;

    uint32_t m_devId;
    int16_t m_channel;
    int16_t m_channelType;
    std::map<uint16_t, std::unique_ptr<CAlarmLinkItem>> m_items;
};

// The per-alarm-type settings of the "AlarmSet" block, kept and written back.
struct CAlarmTypeSetting
{
    explicit CAlarmTypeSetting(int16_t alarmType) : type(alarmType) {}

    int16_t type;
    int16_t Enable = 0;
    int16_t Sound = 0;
    char SoundPath[256] = {}; // UTF-8, at most 255 bytes and the terminating zero
    int16_t Capture = 0;
};

class CAlarmLinkConfig
{
public:
    CAlarmLinkConfig();
    ~CAlarmLinkConfig();

    // -101 no path; -102 missing or nothing of it stands whole (the
    // configuration stays as it was); else the sources are replaced by the
    // file's: 0, -201, -401. A file that breaks off gives the sources and type
    // settings that stood whole before the damage, with -102 (TakenBack says
    // how many).
    int Load(const char* path);
    // What the last Load took of a file that did not read whole.
    const DamagedFiles::TakenBack& TakenBack() const { return m_taken; }
    // Writes the sources held (see above): -101 no path; -102 not writable; 0.
    int Save(const char* path);

    // Deep copy of another configuration's sources and type settings (the
    // document read stays): 0, -1 without one (nothing changed).
    int CopyFrom(const CAlarmLinkConfig* other);

    bool HasDevice(uint32_t devId, int channel, int channelType) const;
    CAlarmDevice* FindDevice(uint32_t devId, int channel, int channelType) const;
    // Stores a new empty source (or the given one, owned from then on) under
    // its key, in place of a source held there.
    CAlarmDevice* CreateDevice(uint32_t devId, int channel, int channelType);
    void AddDevice(CAlarmDevice* source);
    // 0 when the source was found and deleted, -1 when none.
    int RemoveDevice(uint32_t devId, int channel, int channelType);
    // Sources in ascending byte order of their keys. The source just returned
    // may be removed before NextDevice; others may not change meanwhile.
    CAlarmDevice* FirstDevice();
    CAlarmDevice* NextDevice();
    void ClearDevices();

    CAlarmTypeSetting* AddTypeSetting(int16_t alarmType);
    CAlarmTypeSetting* FindTypeSetting(int16_t alarmType) const;
    void ClearTypeSettings();
    int TypeSettingCount() const { return static_cast<int>(m_typeSettings.size()); }
    // Forgets sources, type settings and the document read (a new user's
    // empty state).
    void Clear();
    int DeviceCount() const { return static_cast<int>(m_sources.size()); }

    // "%1:%2:%3" of device id, channel and channel type.
    static std::string SourceKey(uint32_t devId, int channel, int channelType);

private:
    CAlarmLinkConfig(const CAlarmLinkConfig&) = delete;
    CAlarmLinkConfig& operator=(const CAlarmLinkConfig&) = delete;
    int ReadXml(const TiXmlDocument& doc);
    void WriteSources(TiXmlElement* root) const;
    TiXmlElement* NewAlarmSet() const;
    std::string SourcesText() const;
    std::string TypeSettingsText() const;

    std::map<std::string, std::unique_ptr<CAlarmDevice>> m_sources;
    std::map<int16_t, std::unique_ptr<CAlarmTypeSetting>> m_typeSettings;
    std::string m_cursorKey; // key of the source returned last
    bool m_cursorAtEnd = true;
    std::unique_ptr<TiXmlDocument> m_document; // as read, written back by Save
    XmlHelpers::LoadGuard m_guard;
    DamagedFiles::TakenBack m_taken;
};
