#pragma once
// The C interface that every device adapter plug-in exports and the main
// program looks up by plain name at each call: the records that cross it, the
// callbacks, the code families and the export prototypes.
//
// Records keep their byte layout exactly (fixed-width fields, packed where the
// layout needs it); every size and the offsets that matter are checked at
// compile time. Handles are 32-bit numbers from the adapter's own tables.

#include <cstddef>
#include <cstdint>

#include "adapters/common/PtzCommandCode.h"
#include "standins/player/StreamFrameHeader.h"

#pragma pack(push, 1)

// Answer of Ravn_LoginDevice; the caller pre-fills it and reads it back.
struct DeviceInfoRecord {
    int32_t channels;       // video channels in all (analog plus IP)
    int32_t alarmInputs;
    int32_t alarmOutputs;
    int32_t furtherCount;   // a vendor's further channel count
    int32_t ipChannels;
    int32_t subType;
    int32_t unused24;
    int32_t deviceKind;     // 1 DVR, 2 IPC, 3 decoder, 4 NVR, 5 HVR (7 IVR, 8 MVR); -1 unset
    uint8_t loginFlag;      // byte 32
    uint8_t vendorFlag;     // byte 33
    uint8_t pad34[2];
    int32_t furtherValue;   // byte 36
};

// Record-file search request.
struct RecordQuery {
    int32_t pictureFlag;
    int32_t searchId;
    int32_t login;
    int32_t deviceId;
    int32_t channel;
    int32_t startTime;
    int32_t endTime;
    int32_t recordType;
    int32_t maxEntries;
    int32_t flag;
    uint8_t reserved[256];
};

// One recording found on a device.
struct RecordFileInfo {
    int32_t deviceId;
    uint8_t localFlag;
    uint8_t pictureFlag;
    uint8_t recordType;
    uint8_t channel;
    uint8_t unused8[4];
    int32_t startTime;
    int32_t endTime;
    char fileName[256];
    int32_t sizeKiB;
    char address[256];     // the device's address text; only the client's local index fills it
    int32_t vendor[4];
};

// Network settings of a device in the "NetWork.NetCommon" layout.
struct VG_CONFIG_NET_COMMON {
    char HostName[64];
    uint32_t HostIP;        // network byte order
    uint32_t Submask;
    uint32_t GateWay;
    int32_t HttpPort;
    int32_t TCPPort;
    int32_t SSLPort;
    int32_t UDPPort;
    int32_t TCPMaxConn;
    int32_t MonMode;
    int32_t MaxBps;
    int32_t TransferPlan;
    uint8_t UseHSDownLoad;
    char Mac[35];
};

// Configuration code 41: the network configuration of a device.
struct VG_NET_CONFIGURE {
    char IP[20];            // dotted text
    char SubMask[20];
    char GateWay[20];
    char MAC[32];
    int32_t TCPPort;
    int32_t HttpPort;
    int32_t UDPPort;
    int32_t Valid;          // 1 in every block an adapter fills
    uint8_t Enable[4];      // the device's four further network entries
};

// One device found by Ravn_SearchDevice.
struct SearchResultRecord {
    char name[64];
    char address[32];
    char user[64];
    char password[64];
    int32_t port;
    char mac[40];
    int32_t deviceKind;
    int32_t adapterType;
    VG_CONFIG_NET_COMMON net;
};

// Parameters of Ravn_SendPtzCtrl.
struct PtzParam {
    int32_t route;          // cruise route; moves repeat the speed here
    int32_t speed;          // speed of a move, or preset number
    int32_t dwell;
    int32_t pointSpeed;
    int32_t pointIndex;
    uint8_t stop;           // 1 stops the running action
    uint8_t readFlag;       // 1 when the command fills the extra buffer
    uint8_t unused22[2];
};

struct TalkAudioFormat {
    int32_t encodeType;
    int32_t bitsPerSample;
    int32_t sampleRate;
    int32_t reserved;
};

enum { TALK_FORMAT_MAX = 68 };

struct TalkAudioFormatList {
    uint32_t count;
    TalkAudioFormat formats[TALK_FORMAT_MAX];
};

// Channel names (configuration code 1): 32 entries of index and UTF-8 name.
struct VG_CHANNELNAME_ENTRY {
    uint32_t channel;
    char name[128];
};
struct VG_CHANNELNAME_CFG {
    VG_CHANNELNAME_ENTRY entries[32];
};

#pragma pack(pop)

static_assert(sizeof(VG_CHANNELNAME_CFG) == 4224, "VG_CHANNELNAME_CFG is 4224 bytes");
static_assert(sizeof(DeviceInfoRecord) == 40, "DeviceInfoRecord is 40 bytes");
static_assert(offsetof(DeviceInfoRecord, channels) == 0, "channels at 0");
static_assert(offsetof(DeviceInfoRecord, alarmInputs) == 4, "alarm inputs at 4");
static_assert(offsetof(DeviceInfoRecord, alarmOutputs) == 8, "alarm outputs at 8");
static_assert(offsetof(DeviceInfoRecord, furtherCount) == 12, "further count at 12");
static_assert(offsetof(DeviceInfoRecord, ipChannels) == 16, "IP channels at 16");
static_assert(offsetof(DeviceInfoRecord, subType) == 20, "sub-type at 20");
static_assert(offsetof(DeviceInfoRecord, unused24) == 24, "unused word at 24");
static_assert(offsetof(DeviceInfoRecord, deviceKind) == 28, "device kind at 28");
static_assert(offsetof(DeviceInfoRecord, loginFlag) == 32, "login flag at 32");
static_assert(offsetof(DeviceInfoRecord, vendorFlag) == 33, "vendor flag at 33");
static_assert(offsetof(DeviceInfoRecord, furtherValue) == 36, "further value at 36");

static_assert(sizeof(RecordQuery) == 296, "RecordQuery is 296 bytes");
static_assert(offsetof(RecordQuery, pictureFlag) == 0, "picture flag at 0");
static_assert(offsetof(RecordQuery, searchId) == 4, "search id at 4");
static_assert(offsetof(RecordQuery, login) == 8, "login at 8");
static_assert(offsetof(RecordQuery, deviceId) == 12, "device id at 12");
static_assert(offsetof(RecordQuery, channel) == 16, "channel at 16");
static_assert(offsetof(RecordQuery, startTime) == 20, "start at 20");
static_assert(offsetof(RecordQuery, endTime) == 24, "end at 24");
static_assert(offsetof(RecordQuery, recordType) == 28, "record type at 28");
static_assert(offsetof(RecordQuery, maxEntries) == 32, "maximum at 32");
static_assert(offsetof(RecordQuery, flag) == 36, "flag at 36");

static_assert(sizeof(RecordFileInfo) == 552, "RecordFileInfo is 552 bytes");
static_assert(offsetof(RecordFileInfo, deviceId) == 0, "device id at 0");
static_assert(offsetof(RecordFileInfo, localFlag) == 4, "local flag at 4");
static_assert(offsetof(RecordFileInfo, pictureFlag) == 5, "picture flag at 5");
static_assert(offsetof(RecordFileInfo, recordType) == 6, "record type at 6");
static_assert(offsetof(RecordFileInfo, channel) == 7, "channel at 7");
static_assert(offsetof(RecordFileInfo, unused8) == 8, "unused bytes at 8");
static_assert(offsetof(RecordFileInfo, startTime) == 12, "start at 12");
static_assert(offsetof(RecordFileInfo, endTime) == 16, "end at 16");
static_assert(offsetof(RecordFileInfo, fileName) == 20, "file name at 20");
static_assert(offsetof(RecordFileInfo, sizeKiB) == 276, "size at 276");
static_assert(offsetof(RecordFileInfo, address) == 280, "address text at 280");
static_assert(offsetof(RecordFileInfo, vendor) == 536, "vendor words at 536");

static_assert(sizeof(VG_CONFIG_NET_COMMON) == 144, "VG_CONFIG_NET_COMMON is 144 bytes");
static_assert(offsetof(VG_CONFIG_NET_COMMON, HostIP) == 64, "host address at 64");
static_assert(offsetof(VG_CONFIG_NET_COMMON, TCPPort) == 80, "TCP port at 80");
static_assert(offsetof(VG_CONFIG_NET_COMMON, UseHSDownLoad) == 108, "flag at 108");
static_assert(offsetof(VG_CONFIG_NET_COMMON, Mac) == 109, "MAC text at 109");

static_assert(sizeof(VG_NET_CONFIGURE) == 112, "VG_NET_CONFIGURE is 112 bytes");
static_assert(offsetof(VG_NET_CONFIGURE, MAC) == 60, "MAC text at 60");
static_assert(offsetof(VG_NET_CONFIGURE, TCPPort) == 92, "TCP port at 92");
static_assert(offsetof(VG_NET_CONFIGURE, UDPPort) == 100, "UDP port at 100");
static_assert(offsetof(VG_NET_CONFIGURE, Valid) == 104, "valid flag at 104");
static_assert(offsetof(VG_NET_CONFIGURE, Enable) == 108, "enable flags at 108");

static_assert(sizeof(SearchResultRecord) == 420, "SearchResultRecord is 420 bytes");
static_assert(offsetof(SearchResultRecord, name) == 0, "name at 0");
static_assert(offsetof(SearchResultRecord, address) == 64, "address at 64");
static_assert(offsetof(SearchResultRecord, user) == 96, "user at 96");
static_assert(offsetof(SearchResultRecord, password) == 160, "password at 160");
static_assert(offsetof(SearchResultRecord, port) == 224, "port at 224");
static_assert(offsetof(SearchResultRecord, mac) == 228, "MAC at 228");
static_assert(offsetof(SearchResultRecord, deviceKind) == 268, "kind at 268");
static_assert(offsetof(SearchResultRecord, adapterType) == 272, "adapter type at 272");
static_assert(offsetof(SearchResultRecord, net) == 276, "network settings at 276");

static_assert(sizeof(PtzParam) == 24, "PtzParam is 24 bytes");
static_assert(offsetof(PtzParam, route) == 0, "route at 0");
static_assert(offsetof(PtzParam, speed) == 4, "speed at 4");
static_assert(offsetof(PtzParam, dwell) == 8, "dwell at 8");
static_assert(offsetof(PtzParam, pointSpeed) == 12, "cruise-point speed at 12");
static_assert(offsetof(PtzParam, pointIndex) == 16, "point index at 16");
static_assert(offsetof(PtzParam, stop) == 20, "stop byte at 20");
static_assert(offsetof(PtzParam, readFlag) == 21, "read flag at 21");
static_assert(offsetof(PtzParam, unused22) == 22, "unused bytes at 22");

static_assert(sizeof(TalkAudioFormat) == 16, "TalkAudioFormat is 16 bytes");
static_assert(offsetof(TalkAudioFormat, bitsPerSample) == 4, "bits per sample at 4");
static_assert(offsetof(TalkAudioFormat, sampleRate) == 8, "sample rate at 8");
static_assert(offsetof(TalkAudioFormat, reserved) == 12, "reserved at 12");
static_assert(offsetof(TalkAudioFormatList, formats) == 4, "formats at 4");
static_assert(sizeof(TalkAudioFormatList) == 1092, "TalkAudioFormatList is 1092 bytes");

// The counts a login answer may carry. A device that reports a negative count
// or one beyond these is refused where its answer enters (the adapter), and
// the client refuses such a record again before it reaches the device table.
enum : int32_t {
    DEVICE_MAX_CHANNELS = 512,     // video channels in all
    DEVICE_MAX_IP_CHANNELS = 256,
    DEVICE_MAX_ALARM_PORTS = 256   // alarm inputs, and alarm outputs
};

// Null when the counts of the record are in range, else what is not.
inline const char* DeviceCountsFault(const DeviceInfoRecord& r)
{
    if (r.channels < 0 || r.channels > DEVICE_MAX_CHANNELS)
        return "channel count out of range";
    if (r.ipChannels < 0 || r.ipChannels > DEVICE_MAX_IP_CHANNELS || r.ipChannels > r.channels)
        return "IP channel count out of range";
    if (r.alarmInputs < 0 || r.alarmInputs > DEVICE_MAX_ALARM_PORTS)
        return "alarm input count out of range";
    if (r.alarmOutputs < 0 || r.alarmOutputs > DEVICE_MAX_ALARM_PORTS)
        return "alarm output count out of range";
    return nullptr;
}

// Callbacks. Each runs on a thread of the device library or of the adapter.
typedef void (*StreamDataCallback)(int32_t handle, int32_t dataType, const char* data,
                                   int32_t length, void* user);
typedef void (*PlayPosCallback)(int32_t handle, int32_t total, int32_t position, void* user);
typedef void (*RecordSearchCallback)(const RecordFileInfo* entries, int32_t count, void* user);
typedef void (*DeviceMessageCallback)(int32_t login, int32_t type, const char* states,
                                      int32_t length, void* user);
typedef void (*DisconnectCallback)(int32_t login, const char* address, int32_t port, void* user);
typedef void (*TalkDataCallback)(int32_t talk, const char* data, int32_t length, uint8_t flag,
                                 void* user);
// Kind 10: an event of a live stream (the live handle and the adapter's event
// code). Adapters that report no stream events accept it and never call it.
typedef void (*StreamEventCallback)(int32_t handle, int32_t code, void* user);

enum MessageCallbackKind {
    MSGCB_DEVICE_MESSAGE = 0,
    MSGCB_DISCONNECT = 3,
    MSGCB_STREAM_EVENT = 10
};

enum StreamType {
    STREAM_MAIN = 1,
    STREAM_SUB = 2,
    STREAM_THIRD = 3,
    STREAM_FOURTH = 4
};

enum LoginMode {
    LOGIN_DIRECT = 0,
    LOGIN_CLOUD_ID = 1,
    LOGIN_ADDRESS_MODE_4 = 2,
    LOGIN_PORT_MAPPING = 3,
    LOGIN_EXTRA_SESSION = 0x10000
};

enum P2PServerType {
    P2P_CLOUD_SERVER = 2,
    P2P_PORT_MAPPING_SERVER = 3
};

enum IoControlType {
    IO_ALARM_INPUT = 0,
    IO_ALARM_OUTPUT = 1,
    IO_DECODER_ALARM_OUTPUT = 2,
    IO_ALARM_TRIGGER_MODE = 3
};

enum DeviceMessageType {
    DEVMSG_ALARM_SENSOR = 0,
    DEVMSG_MOTION = 1,
    DEVMSG_SHELTER = 2,
    DEVMSG_VIDEO_LOST = 3,
    DEVMSG_DISK_FULL = 4,
    DEVMSG_DISK_ERROR = 5
};

enum RecordType {
    RECTYPE_ALL = 0,
    RECTYPE_ALARM = 1,
    RECTYPE_MOTION = 2,
    RECTYPE_NORMAL = 3,
    RECTYPE_MANUAL = 4,
    RECTYPE_PICTURE_BASE = 10
};

enum LiveOpenError {
    LIVE_OK = 0,
    LIVE_ERR_TIMEOUT = -10005,
    LIVE_ERR_CALLBACK = -10009,
    LIVE_ERR_OPEN_CHANNEL = -11200,
    LIVE_ERR_CONNECT_CAMERA = -11202,
    LIVE_ERR_DIGITAL_CHANNEL = -11204
};

enum DevConfigCode {
    CFG_CHANNEL_NAMES = 1,
    CFG_TALK_FORMATS = 2,
    CFG_DECODER_SCREEN = 5,
    CFG_NET_CONFIG = 41,
    CFG_DIGICH_TOUR = 49
};

// The exports, in export order. An adapter defines them through the macros of
// AdapterSkeleton.h; the main program resolves them by name.
extern "C" {
typedef bool (*PFN_Ravn_InitSDK)(int32_t adapterType);
typedef void (*PFN_Ravn_UnInitSDK)();
typedef int32_t (*PFN_Ravn_LoginDevice)(const char* address, int32_t port, const char* user,
                                        const char* password, DeviceInfoRecord* info,
                                        int32_t mode);
typedef bool (*PFN_Ravn_Logout)(int32_t login);
typedef int32_t (*PFN_Ravn_StartRealPlay)(int32_t login, int32_t channel, int32_t streamType,
                                          int32_t ignored, StreamDataCallback callback,
                                          void* user, int32_t* error);
typedef bool (*PFN_Ravn_StopRealPlay)(int32_t stream, int32_t, int32_t);
typedef int32_t (*PFN_Ravn_StartTalk)(int32_t login, const TalkAudioFormat* format,
                                      TalkDataCallback callback, void* user);
typedef bool (*PFN_Ravn_StopTalk)(int32_t talk, int32_t);
typedef int32_t (*PFN_Ravn_SendTalkData)(int32_t talk, const char* data, int32_t length);
typedef bool (*PFN_Ravn_GetDevConfig)(int32_t login, int32_t code, int32_t channel, int32_t extra,
                                      void* buffer, int32_t timeoutMs, int32_t extra2, bool raw);
typedef bool (*PFN_Ravn_SetDevConfig)(int32_t login, int32_t code, int32_t channel, void* buffer,
                                      int32_t mode, bool raw);
typedef bool (*PFN_Ravn_MakeKeyFrame)(int32_t login, int32_t channel, int32_t streamType);
typedef bool (*PFN_Ravn_SendPtzCtrl)(int32_t login, int32_t channel, int32_t command,
                                     PtzParam* param, void* extra, int32_t route, uint8_t flag);
typedef int32_t (*PFN_Ravn_QueryRecrodFile)(const RecordQuery* query,
                                            RecordSearchCallback callback, void* user);
typedef int32_t (*PFN_Ravn_PlaybackByRecordFile)(int32_t login, int32_t channel,
                                                 const RecordFileInfo* file, PlayPosCallback pos,
                                                 StreamDataCallback data, void* user);
typedef int32_t (*PFN_Ravn_DownLoadByRecordFile)(int32_t login, int32_t channel,
                                                 const RecordFileInfo* file, const char* path,
                                                 PlayPosCallback progress, void* user);
typedef int32_t (*PFN_Ravn_PlaybackByTime)(int32_t login, int32_t channel, int32_t start,
                                           int32_t end, PlayPosCallback pos,
                                           StreamDataCallback data, void* user, int32_t);
typedef bool (*PFN_Ravn_PlaybackControl)(int32_t playback, int32_t kind, int32_t value, int32_t,
                                         int32_t);
typedef bool (*PFN_Ravn_PausePlayback)(int32_t playback, int32_t, int32_t, bool pause);
typedef bool (*PFN_Ravn_StopPlayback)(int32_t playback, int32_t, int32_t);
typedef bool (*PFN_Ravn_StopDownLoad)(int32_t download, int32_t, int32_t);
typedef bool (*PFN_Ravn_SeekPlayBack)(int32_t playback, int32_t byTime, int32_t byFile, int32_t,
                                      int32_t);
typedef bool (*PFN_Ravn_SearchDevice)(SearchResultRecord* out, int32_t* count, int32_t searchMs);
typedef int32_t (*PFN_Ravn_SetMessageCallback)(int32_t kind, void* callback, void* user);
typedef bool (*PFN_Ravn_SynDeviceTime)(int32_t login);
typedef bool (*PFN_Ravn_IoControl)(int32_t login, int32_t type, void* states, int32_t length);
typedef bool (*PFN_RAVN_InitP2PServerAddress)(const char* address, int32_t port, const char* user,
                                              const char* password, int32_t type);
typedef bool (*PFN_RAVN_AudioEnableSend)(int32_t stream, bool enable);
typedef int32_t (*PFN_RAVN_DownLoadByTime)(int32_t login, int32_t channel, int32_t start,
                                           int32_t end, int32_t extra, const char* path,
                                           uint8_t flag, PlayPosCallback progress, void* user,
                                           int32_t extra2);
typedef int32_t (*PFN_RAVN_SetConfigOverNet)(int32_t kind, int32_t channel,
                                             VG_CONFIG_NET_COMMON* block, int32_t length,
                                             int32_t timeoutMs);
}
