#pragma once
// Records of the data store: devices, groups, video-group members and the
// per-channel records of its caches.

#include <QMetaType>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/DeviceBlocks.h"

// Results of the XML file stores.
enum XmlResult {
    XML_OK = 0,
    XML_FAILED = -1,
    XML_NO_PATH = -101,
    XML_FILE_ERROR = -102,
    XML_NO_ROOT = -201,
    XML_MISSING_NODE = -202,
    XML_MISSING_NUMBER = -401,
    XML_MISSING_TEXT = -402
};

// Words for a result of the XML file stores, for log lines and problem
// notes ("it is damaged: ..."); an unknown code is named as a code.
QString XmlResultText(int result);

// Connection state of a device, kept by the store per device id.
enum DeviceConnectState {
    DEVICE_STATE_LOGGED_OUT = 0,
    DEVICE_STATE_ONLINE = 2,
    DEVICE_STATE_LOST = 3
};

// A device. Copied by value (also through queued signals); the device table
// holds heap records with a reference count. A copy carries a count of 0.
struct DEVICE_INFO {
    int32_t ID = 0;
    char DevName[64] = {};
    char Adress[256] = {};
    char UserName[64] = {};
    char PassWord[64] = {};
    char MAC[40] = {};
    int32_t TotalChannel = 0;
    int32_t AlarmChannel = 0;
    int32_t AlarmOutChannel = 0;
    int32_t AudioChannel = 0;
    int32_t DigitChannel = 0;
    int32_t SubType = 0;
    int32_t LoginHandle = 0;
    int32_t ConfigHandle = 0;
    int32_t Port = 0;
    int32_t OrgID = 0;
    uint32_t TreeItem = 0;      // registry key of the live tree's item of the device; memory only
    int32_t DevType = 0;
    int32_t DevFac = 0;
    int32_t bIp = 0;
    uint8_t LoginFlag = 0;
    int32_t LoginWord = 0;

    DEVICE_INFO() = default;
    DEVICE_INFO(const DEVICE_INFO& other) { Assign(other); }
    DEVICE_INFO& operator=(const DEVICE_INFO& other)
    {
        if (this != &other)
            Assign(other);
        return *this;
    }
    ~DEVICE_INFO() = default;

    // Adds one reference; returns the new count.
    int addRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Drops one reference and frees the record when the last one is gone;
    // returns the count after the subtraction.
    int Release();
    // The current count (for diagnostics and tests).
    int RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // Copies every field from another record except the reference count.
    void Assign(const DEVICE_INFO& other);
    // False for a device with nothing to reach it at: no address (in address
    // mode 2 no DDNS id). Such a device is never logged in: the stand-in that
    // keeps a device a damaged catalogue lost until the operator gives it its
    // record back.
    bool HasAddress() const;
    // Sets every field, the count included, to zero.
    void Clear();

    // Copies a text into one of the fixed fields, cut to the field's width at
    // a character boundary and zero-terminated.
    static void SetText(char* field, size_t width, const char* text);
    template <size_t N> static void SetText(char (&field)[N], const char* text) { SetText(field, N, text); }

private:
    std::atomic<int32_t> m_refCount{0};
};

// A group: an area (holds devices) or a video group (OrgType 1, holds channels).
struct ORG_INFO {
    int32_t OrgID = 0;            // parent group
    int32_t ID = 0;
    uint32_t TreeItem = 0;        // key of the device-tree item; memory only
    char OrgName[64] = {};
    std::vector<int32_t> ChildList; // direct child groups in the order added
    int32_t OrgType = 0;

    ORG_INFO() = default;
};

enum { ORG_TYPE_VIDEO_GROUP = 1 };

// A member of a video group: one channel of one device.
struct Video_Channel {
    uint32_t ID = 0;         // device id
    uint32_t OrgID = 0;      // video group id
    uint32_t ChannelNo = 0;

    bool operator==(const Video_Channel& o) const
    {
        return ID == o.ID && OrgID == o.OrgID && ChannelNo == o.ChannelNo;
    }
};

// What CDataManager::CollectGroupDevices appends per device.
struct GroupDeviceEntry {
    int32_t DeviceId = 0;
    int32_t GroupId = 0;
    int32_t LoginHandle = 0;
    int32_t DevFac = 0;
    int32_t State = 0;
};

// State of one channel's live stream.
struct StreamState {
    int32_t Open = 0;
    int32_t StreamType = 0;     // 1 main, 2 sub
    int32_t WindowMask = 0;
    int32_t OpenAnswered = 1;
    int32_t SwitchAllowed = 0;
    int32_t SwitchAnswered = 1;
};
static_assert(sizeof(StreamState) == 24, "six words");

// PTZ toggle states of one channel: word 0 the automatic action running (0
// none, 1 line scan, 2 pattern, 3 tour, 4 auto pan), word 1 the auxiliary
// switches that are on (bit 0 the wiper, bit 1 the light: bit value - 1 of
// the value of PTZ codes 53 and 54), word 2 the device id, word 3 unused.
struct PtzToggleState {
    int32_t Word[4] = {0, 0, 0, 0};
};
enum { PTZ_TOGGLE_ACTION = 0, PTZ_TOGGLE_AUX = 1, PTZ_TOGGLE_DEVICE = 2 };
enum { PTZ_AUX_WIPER = 1, PTZ_AUX_LIGHT = 2 };

#pragma pack(push, 1)

// One PTZ preset, or one point of a tour.
struct PtzPresetInfo {
    uint8_t Channel;
    uint8_t PointIndex;
    uint8_t PresetNo;
    uint8_t Value1;      // speed of a tour point
    uint8_t Value2;      // dwell time of a tour point
    char Name[32];
};

enum { MAX_PTZ_PRESETS = 256, MAX_TOUR_POINTS = 64 };

// The preset list exchanged with the PTZ code.
struct PtzPresetListBlock {
    uint8_t Unused[4];
    uint32_t Count;
    PtzPresetInfo Preset[MAX_PTZ_PRESETS];
};

// One tour with its points.
struct PtzTourBlock {
    uint8_t TourNo;
    uint8_t Unused1;
    uint8_t PointCount;
    uint8_t Unused2;
    PtzPresetInfo Point[MAX_TOUR_POINTS];
};

// The head of a tour list; PtzTourBlock records follow it.
struct PtzTourListHead {
    uint8_t Unused[4];
    uint32_t Count;
};

// One point handed to the tour cache.
struct PtzTourPoint {
    uint16_t Unused;
    uint16_t TourNo;
    PtzPresetInfo Point;
};

#pragma pack(pop)

static_assert(sizeof(PtzPresetInfo) == 37, "preset record is 37 bytes");
static_assert(offsetof(PtzPresetInfo, PresetNo) == 2, "preset number at byte 2");
static_assert(sizeof(PtzPresetListBlock) == 9480, "preset list is 9480 bytes");
static_assert(offsetof(PtzPresetListBlock, Preset) == 8, "presets from byte 8");
static_assert(sizeof(PtzTourBlock) == 2372, "tour block is 2372 bytes");
static_assert(offsetof(PtzTourBlock, Point) == 4, "tour points from byte 4");
static_assert(sizeof(PtzTourListHead) == 8, "tour list head is 8 bytes");
static_assert(sizeof(PtzTourPoint) == 41, "tour point is 41 bytes");
static_assert(offsetof(PtzTourPoint, Point) + offsetof(PtzPresetInfo, PresetNo) == 6,
              "preset number of a tour point at byte 6");

// A device maker served by a loaded adapter.
struct DeviceFactoryInfo {
    int32_t Valid = 1;
    int32_t Maker = 0;
    char Info[256] = {};
};

// Per-channel extra record kept beside the caches.
struct ChannelExtra {
    uint8_t Data[276] = {};
};
static_assert(sizeof(ChannelExtra) == 276, "channel extra is 276 bytes");

Q_DECLARE_METATYPE(DEVICE_INFO)
Q_DECLARE_METATYPE(ORG_INFO)
Q_DECLARE_METATYPE(Video_Channel)
