#pragma once
// Corvid: the device network library of the maker's own devices, as the
// RavnSDK adapter uses it. Bound by ordinal only: the library exports
// Corvid_Ordinal(n), which returns the function of ordinal n (null when the
// ordinal does not exist). This header gives the ordinals' signatures and the
// records that cross them. Built on the simulator's client library.

#include <cstddef>
#include <cstdint>

namespace corvid {

#pragma pack(push, 1)
// Date-time layouts of the library's records.
struct DateTimeA {  // 24 bytes
    int32_t year, month, day, hour, minute, second;
};
struct DateTimeB {  // 32 bytes
    int32_t year, month, day, weekday, hour, minute, second, reserved;
};

// Device information filled by the login (400 bytes).
struct DeviceInfo {
    char firmware[192];
    int32_t build[7];        // year, month, day, weekday, hour, minute, second
    int32_t reserved220;
    char deviceText[64];     // 224
    int32_t analogChannels;  // 288
    int32_t reserved292;
    int32_t alarmInputs;     // 296
    int32_t alarmOutputs;    // 300
    int32_t subType;         // 304
    int32_t reserved308;
    int32_t deviceType;      // 312: 0 DVR, 1 NVR, 2 IPC, 3 HVR
    int32_t furtherCount;    // 316
    int32_t reserved320;
    int32_t ipChannels;      // 324
    int32_t reserved328;
    char deviceName[64];     // 332
    int32_t furtherValue;    // 396
};

// Live request (16 bytes).
struct LiveRequest {
    int32_t channel;
    int32_t subStream;  // 1 sub stream, 0 main
    int32_t reserved[2];
};

// File record (184 bytes), also each entry of a file search.
struct FileRecord {
    int32_t channel;
    int32_t size;        // KiB
    int32_t reserved8;
    char fileName[108];
    DateTimeB start;     // 120
    DateTimeB end;       // 152
};

// Time span (92 bytes): search condition, playback and download by time.
struct TimeSpan {
    int32_t channel;
    int32_t recordType;
    int32_t reserved8;
    DateTimeA start;     // 12
    DateTimeA end;       // 36
    uint8_t reserved60[32];
};

// Network settings of a device (144 bytes): the head of a LAN search entry and
// the block of command 20.
struct NetCommon {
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

// LAN search entry (312 bytes).
struct LanEntry {
    NetCommon net;  // host address at 64, TCP port at 80, MAC text at 109
    uint8_t reserved144[160];
    int32_t deviceType;        // 304: 0 DVR, 1 NVR, 2 IPC, 3 HVR, 4 IVR, 5 MVR
    int32_t reserved308;
};

// A device message.
struct AlarmMessage {
    int32_t channel;
    int32_t kind;    // 1 and 2 alarm input, 4 motion, 5 video loss, 6 tampering, 7 disk full, 8 disk error
    int32_t status;  // 0 active, 1 ended
};
#pragma pack(pop)

// Stream data as the library hands it to a live stream's callback.
struct FrameInfo {
    int32_t dataType;  // 1 framed video, 2 framed audio
    const char* data;
    int32_t length;
};

static_assert(sizeof(DateTimeA) == 24, "date-time A");
static_assert(sizeof(DateTimeB) == 32, "date-time B");
static_assert(sizeof(DeviceInfo) == 400, "device information is 400 bytes");
static_assert(offsetof(DeviceInfo, analogChannels) == 288, "analog channels at 288");
static_assert(offsetof(DeviceInfo, alarmInputs) == 296, "alarm inputs at 296");
static_assert(offsetof(DeviceInfo, alarmOutputs) == 300, "alarm outputs at 300");
static_assert(offsetof(DeviceInfo, subType) == 304, "sub-type at 304");
static_assert(offsetof(DeviceInfo, deviceType) == 312, "device type at 312");
static_assert(offsetof(DeviceInfo, furtherCount) == 316, "further count at 316");
static_assert(offsetof(DeviceInfo, ipChannels) == 324, "IP channels at 324");
static_assert(offsetof(DeviceInfo, deviceName) == 332, "device name at 332");
static_assert(offsetof(DeviceInfo, furtherValue) == 396, "further value at 396");
static_assert(sizeof(LiveRequest) == 16, "live request is 16 bytes");
static_assert(sizeof(FileRecord) == 184, "file record is 184 bytes");
static_assert(offsetof(FileRecord, fileName) == 12, "file name at 12");
static_assert(offsetof(FileRecord, start) == 120, "start at 120");
static_assert(offsetof(FileRecord, end) == 152, "end at 152");
static_assert(sizeof(TimeSpan) == 92, "time span is 92 bytes");
static_assert(offsetof(TimeSpan, start) == 12, "start at 12");
static_assert(offsetof(TimeSpan, end) == 36, "end at 36");
static_assert(sizeof(NetCommon) == 144, "network settings are 144 bytes");
static_assert(offsetof(NetCommon, TCPPort) == 80, "TCP port at 80");
static_assert(offsetof(NetCommon, Mac) == 109, "MAC text at 109");
static_assert(sizeof(LanEntry) == 312, "LAN entry is 312 bytes");
static_assert(offsetof(LanEntry, deviceType) == 304, "device type at 304");

// Callbacks.
typedef void (*StatusCallback)(int32_t login, const char* address, int32_t port, void* user);
typedef void (*MessageCallback)(int32_t login, const AlarmMessage* msg, void* user);
typedef void (*LiveDataCallback)(int32_t stream, const FrameInfo* frame, void* user);
// Playback data (the handle, the data type, the bytes), playback position and
// download progress, talk audio.
typedef void (*StreamDataCallback)(int32_t handle, int32_t dataType, const char* data, int32_t length, void* user);
typedef void (*PlayPosCallback)(int32_t handle, int32_t total, int32_t position, void* user);
typedef void (*TalkDataCallback)(int32_t talk, const char* data, int32_t length, uint8_t flag, void* user);

// The ordinals.
enum Ordinal {
    ORD_INIT = 1, ORD_CLEANUP = 2, ORD_LAST_ERROR = 3, ORD_RECONNECT = 4, ORD_LOGIN = 5,
    ORD_LOGOUT = 6, ORD_MESSAGE_CALLBACK = 7, ORD_OPEN_ALARM = 8, ORD_CLOSE_ALARM = 9,
    ORD_READ_CONFIG = 10, ORD_WRITE_CONFIG = 11, ORD_WRITE_CONFIG_NET = 12, ORD_READ_BLOCK32 = 13,
    ORD_OPEN_LIVE = 14, ORD_STOP_LIVE = 15, ORD_SET_DATA_CALLBACK = 19, ORD_CLEAR_DATA_CALLBACK = 20,
    ORD_FIND_FILES = 21, ORD_PLAY_FILE = 23, ORD_PLAY_BY_TIME = 25, ORD_STOP_PLAYBACK = 26,
    ORD_PLAY_CONTROL = 27, ORD_DOWNLOAD_FILE = 28, ORD_STOP_DOWNLOAD = 30, ORD_PTZ = 35,
    ORD_DEVICE_CONTROL = 36, ORD_LAN_SEARCH = 37, ORD_START_TALK = 38, ORD_SEND_TALK = 39,
    ORD_STOP_TALK = 40, ORD_KEY_FRAME = 56, ORD_DOWNLOAD_BY_TIME = 58, ORD_READ_BLOCK52 = 59,
    ORD_CLOUD_STATUS = 62, ORD_CLOUD_QUERY = 63, ORD_LIVE_AUDIO = 67
};

typedef int32_t (*FnInit)(StatusCallback, void* user);
typedef void (*FnCleanup)();
typedef int32_t (*FnLastError)();
typedef int32_t (*FnReconnect)(int32_t intervalMs, int32_t enable);
typedef int32_t (*FnLogin)(const char* address, uint16_t port, const char* user, const char* password,
                           DeviceInfo* info, int32_t flags, int32_t* outCode, int32_t timeoutMs,
                           int32_t mapped);
typedef int32_t (*FnLogout)(int32_t login);
typedef int32_t (*FnMessageCallback)(MessageCallback, void* user);
typedef int32_t (*FnOpenAlarm)(int32_t login);
typedef int32_t (*FnCloseAlarm)(int32_t login);
typedef int32_t (*FnCloudStatus)(const char* id);
typedef int32_t (*FnCloudQuery)(const char* id);
typedef int32_t (*FnOpenLive)(int32_t login, const LiveRequest* request, int32_t timeoutMs);
typedef int32_t (*FnStopLive)(int32_t stream);
typedef int32_t (*FnSetDataCallback)(int32_t stream, LiveDataCallback, void* user);
typedef int32_t (*FnClearDataCallback)(int32_t stream, LiveDataCallback, void* user);
typedef int32_t (*FnKeyFrame)(int32_t login, int32_t channel, int32_t subStream);
typedef int32_t (*FnStartTalk)(int32_t login, TalkDataCallback, void* user);
typedef int32_t (*FnSendTalk)(int32_t talk, const char* data, int32_t length);
typedef int32_t (*FnStopTalk)(int32_t talk);
typedef int32_t (*FnPtz)(int32_t login, int32_t channel, int32_t command, int32_t v1, int32_t v2,
                         int32_t v3, uint8_t stop);
typedef int32_t (*FnFindFiles)(int32_t login, const TimeSpan* condition, void* buffer, int32_t size,
                               int32_t* count, int32_t timeoutMs);
typedef int32_t (*FnPlayFile)(int32_t login, const FileRecord* file, PlayPosCallback, StreamDataCallback,
                              void* user);
typedef int32_t (*FnDownloadFile)(int32_t login, const FileRecord* file, const char* path,
                                  PlayPosCallback, void* user);
typedef int32_t (*FnPlayByTime)(int32_t login, const TimeSpan* span, StreamDataCallback, void* dataUser,
                                PlayPosCallback, void* posUser);
typedef int32_t (*FnDownloadByTime)(int32_t login, const TimeSpan* span, const char* path, uint8_t flag,
                                    PlayPosCallback, void* user, int32_t extra);
typedef int32_t (*FnPlayControl)(int32_t handle, int32_t command, int32_t value);
typedef int32_t (*FnStopPlayback)(int32_t handle);
typedef int32_t (*FnStopDownload)(int32_t handle);
typedef int32_t (*FnLanSearch)(void* buffer, int32_t size, int32_t* bytesReturned, int32_t searchMs);
typedef int32_t (*FnLiveAudio)(int32_t stream, uint8_t enable);
typedef int32_t (*FnReadConfig)(int32_t login, int32_t command, int32_t channel, void* buffer,
                                int32_t size, int32_t* bytesReturned, int32_t timeoutMs);
typedef int32_t (*FnWriteConfig)(int32_t login, int32_t command, int32_t channel, const void* buffer,
                                 int32_t size, int32_t timeoutMs);
typedef int32_t (*FnWriteConfigNet)(int32_t command, int32_t channel, const void* buffer, int32_t size,
                                    int32_t timeoutMs);
typedef int32_t (*FnReadBlock32)(int32_t login, int32_t selector, void* buffer, int32_t size,
                                 int32_t timeoutMs);
typedef int32_t (*FnDeviceControl)(int32_t login, int32_t command, int32_t timeoutMs);
typedef int32_t (*FnReadBlock52)(int32_t login, int32_t selector, void* buffer, int32_t timeoutMs);

enum : int32_t { BLOCK52_SIZE = 9220 };

// Error codes of ORD_LAST_ERROR besides the interface's LiveOpenError values.
enum Error : int32_t {
    ERR_NONE = 0,
    ERR_BAD_ARGUMENT = -1,
    ERR_CONNECT = -2,
    ERR_BAD_CREDENTIALS = -3,
    ERR_TIMEOUT = -10005,
    ERR_NOT_LOGGED_IN = -4,
    ERR_BAD_HANDLE = -5,
    ERR_NOT_FOUND = -6,
    ERR_FILE = -7,
    ERR_BAD_ANSWER = -8,   // the device's answer is malformed (wrong types, out of range)
    ERR_INTERNAL = -9,     // the library failed inside; the call did nothing
    ERR_UNKNOWN_ID = -10000
};

// What an error code of the library means, in a few words. A failed login
// gives its code as its out code too: ERR_CONNECT (no connection to the
// address: nobody listens there, or it refused), ERR_TIMEOUT (no answer in
// time), ERR_BAD_CREDENTIALS (user name or password refused), ERR_UNKNOWN_ID,
// ERR_BAD_ANSWER; a successful login gives 1 when the device asks for a new
// password, else 0.
inline const char* ErrorText(int32_t code)
{
    switch (code) {
    case ERR_NONE: return "no error";
    case ERR_BAD_ARGUMENT: return "bad argument";
    case ERR_CONNECT: return "no connection to the address";
    case ERR_BAD_CREDENTIALS: return "user name or password refused";
    case ERR_TIMEOUT: return "no answer in time";
    case ERR_NOT_LOGGED_IN: return "not logged in, or the library not started";
    case ERR_BAD_HANDLE: return "unknown handle";
    case ERR_NOT_FOUND: return "not found";
    case ERR_FILE: return "the file cannot be written";
    case ERR_BAD_ANSWER: return "the device's answer does not read";
    case ERR_INTERNAL: return "the library failed inside";
    case ERR_UNKNOWN_ID: return "unknown cloud id";
    default: return "the device's own code";
    }
}

// Commands of read/write configuration that the library serves itself.
enum : int32_t { CMD_CHANNEL_NAMES = 31, CMD_DEVICE_INFO = 17, CMD_DEVICE_TIME = 18, CMD_SET_CLOCK = 45 };

} // namespace corvid

// Where the library finds the simulator's directory and LAN-search port:
// the environment variables VANTOR_SIM_DIRECTORY and VANTOR_SIM_LAN
// ("address:port", loopback by default 127.0.0.1:34600 and 127.0.0.1:34569).
extern "C" typedef void* (*PFN_Corvid_Ordinal)(int32_t ordinal);
