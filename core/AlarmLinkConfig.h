#pragma once
// The alarm-link configuration of a user ("alarmlink.xml"), in the reading
// form the data store and the alarm path need: alarm sources with their link
// items and linked cameras, found by source key and cloned per alarm.
//
// This is the reader of the data store; the alarm-link editor extends these
// classes with its editing and copy operations. Save writes the sources the
// object holds: while they are what Load read, the document read goes back
// unchanged; otherwise its "AlarmDevice" elements are written anew and the
// rest of the document (the "AlarmSet" block and any other element) stays.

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
    int AddPolicy(const CAlarmPolicy& policy);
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
    CAlarmLinkItem* AddLinkItem(uint16_t alarmType);

private:
    CAlarmDevice(const CAlarmDevice&) = delete;
    CAlarmDevice& operator=(const CAlarmDevice&) = delete;

    uint32_t m_devId;
    int16_t m_channel;
    int16_t m_channelType;
    std::map<uint16_t, std::unique_ptr<CAlarmLinkItem>> m_items;
};

class CAlarmLinkConfig
{
public:
    CAlarmLinkConfig();
    ~CAlarmLinkConfig();

    // -101 no path; -102 missing or not well-formed (the configuration stays
    // as it was); else the sources are replaced by the file's: 0, -201, -401.
    int Load(const char* path);
    // Writes the sources held (see above): -101 no path; -102 not writable; 0.
    int Save(const char* path);

    bool HasDevice(uint32_t devId, int channel, int channelType) const;
    CAlarmDevice* FindDevice(uint32_t devId, int channel, int channelType) const;
    CAlarmDevice* CreateDevice(uint32_t devId, int channel, int channelType);
    void ClearDevices();
    // Forgets the sources and the document read (a new user's empty state).
    void Clear();
    int DeviceCount() const { return static_cast<int>(m_sources.size()); }

    // "%1:%2:%3" of device id, channel and channel type.
    static std::string SourceKey(uint32_t devId, int channel, int channelType);

private:
    CAlarmLinkConfig(const CAlarmLinkConfig&) = delete;
    CAlarmLinkConfig& operator=(const CAlarmLinkConfig&) = delete;
    int ReadXml(const TiXmlDocument& doc);
    void WriteSources(TiXmlElement* root) const;
    std::string SourcesText() const;

    std::map<std::string, std::unique_ptr<CAlarmDevice>> m_sources;
    std::unique_ptr<TiXmlDocument> m_document; // as read, written back by Save
    XmlHelpers::LoadGuard m_guard;
};
