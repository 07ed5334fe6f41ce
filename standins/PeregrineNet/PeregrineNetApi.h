#pragma once
// PeregrineNet: Peregrine's device network library as the Osprey adapter
// uses it. The functions are exported by their names (PGN_*); records that
// cross them have fixed-width fields. Built on the simulator's client
// library: one simulator session per login.
//
// Conventions: logins, live, playback, download, find and alarm handles are
// non-negative numbers, -1 is failure (PGN_GetLastError tells why); the
// boolean calls return 1 for success and 0 for failure. Callbacks run on the
// library's own threads. A lost session is logged in again every reconnect
// interval (PGN_SetReconnect) under the same login; its live streams and alarm
// channel come back with it.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// The login reply (80 bytes).
struct PGN_DEVICEINFO_V30 {
    char serialNumber[48];      // 0
    uint8_t alarmInPortNum;     // 48
    uint8_t alarmOutPortNum;    // 49
    uint8_t diskNum;            // 50
    uint8_t dvrType;            // 51: low byte of the device type number
    uint8_t chanNum;            // 52: analog channels
    uint8_t startChan;          // 53: number of the first analog channel
    uint8_t audioChanNum;       // 54
    uint8_t ipChanNum;          // 55
    uint8_t zeroChanNum;        // 56
    uint8_t mainProto;          // 57
    uint8_t subProto;           // 58
    uint8_t support;            // 59
    uint8_t support1;           // 60
    uint8_t support2;           // 61
    uint16_t devType;           // 62: the device type number
    uint8_t support3;           // 64
    uint8_t multiStreamProto;   // 65
    uint8_t startDChan;         // 66: number of the first IP channel
    uint8_t startDTalkChan;     // 67
    uint8_t highDChanNum;       // 68
    uint8_t support4;           // 69
    uint8_t languageType;       // 70
    uint8_t reserved[9];        // 71
};

// Local date and time, six fields (24 bytes).
struct PGN_TIME {
    uint32_t year, month, day, hour, minute, second;
};

// One file found by PGN_FindNextFile_V30.
struct PGN_FINDDATA_V30 {
    char fileName[100];         // 0
    PGN_TIME startTime;         // 100
    PGN_TIME stopTime;          // 124
    uint32_t fileSize;          // 148: KiB
    char cardNum[32];           // 152
    uint8_t locked;             // 184
    uint8_t fileType;           // 185: PGN_FILE_*
    uint8_t reserved[2];        // 186
};

// One point of a cruise route; a route holds 32 (128 bytes).
struct PGN_CRUISE_POINT {
    uint8_t presetNum;          // 0: no point
    uint8_t dwell;
    uint8_t speed;
    uint8_t reserved;
};
struct PGN_CRUISE_RET {
    PGN_CRUISE_POINT point[32];
};

// The sender of a device message. It begins with the device's address text,
// so a pointer to it is also that text; the login and port follow.
struct PGN_ALARMER {
    char deviceIp[128];         // 0: address text as given to the login
    int32_t userId;             // 128: the login, -1 unknown
    uint16_t linkPort;          // 132
    uint8_t reserved[30];       // 134
};

// Command PGN_COMM_ALARM: channel states as words.
struct PGN_ALARMINFO {
    int32_t alarmType;          // 0: PGN_ALARM_*
    int32_t alarmInputNumber;   // 4
    int32_t alarmOutputNumber[4];   // 8
    int32_t alarmRelateChannel[16]; // 24
    int32_t channel[16];        // 88: 1 active, 0 not
    int32_t diskNumber[16];     // 152
};
// Command PGN_COMM_ALARM_V30: channel states as bytes.
struct PGN_ALARMINFO_V30 {
    int32_t alarmType;          // 0
    int32_t alarmInputNumber;   // 4
    uint8_t alarmOutputNumber[96];  // 8
    uint8_t alarmRelateChannel[64]; // 104
    uint8_t channel[64];        // 168: 1 active, 0 not
    uint8_t diskNumber[33];     // 232
    uint8_t reserved[3];        // 265
};

// One device found on the LAN (PeregrineScan shares it).
struct PGN_SCAN_DEVICE {
    char deviceDescription[24]; // 0
    char deviceSerial[48];      // 24
    char ipv4Address[16];       // 72: dotted text
    char ipv4SubnetMask[16];    // 88
    char ipv4Gateway[16];       // 104
    char macAddress[20];        // 120: text
    uint16_t port;              // 140
    uint16_t devType;           // 142: the device type number
    uint32_t channelCount;      // 144
    uint8_t reserved[12];       // 148
};
#pragma pack(pop)

static_assert(sizeof(PGN_DEVICEINFO_V30) == 80, "login reply is 80 bytes");
static_assert(offsetof(PGN_DEVICEINFO_V30, chanNum) == 52, "analog channels at 52");
static_assert(offsetof(PGN_DEVICEINFO_V30, startChan) == 53, "first analog channel at 53");
static_assert(offsetof(PGN_DEVICEINFO_V30, ipChanNum) == 55, "IP channels at 55");
static_assert(offsetof(PGN_DEVICEINFO_V30, devType) == 62, "device type at 62");
static_assert(offsetof(PGN_DEVICEINFO_V30, startDChan) == 66, "first IP channel at 66");
static_assert(sizeof(PGN_TIME) == 24, "six-field time is 24 bytes");
static_assert(sizeof(PGN_FINDDATA_V30) == 188, "find data is 188 bytes");
static_assert(offsetof(PGN_FINDDATA_V30, fileSize) == 148, "size at 148");
static_assert(offsetof(PGN_FINDDATA_V30, fileType) == 185, "type at 185");
static_assert(sizeof(PGN_CRUISE_RET) == 128, "cruise record is 128 bytes");
static_assert(sizeof(PGN_ALARMER) == 164, "alarmer is 164 bytes");
static_assert(offsetof(PGN_ALARMER, deviceIp) == 0, "address text first");
static_assert(offsetof(PGN_ALARMINFO, channel) == 88, "channel words at 88");
static_assert(sizeof(PGN_ALARMINFO) == 216, "alarm info is 216 bytes");
static_assert(offsetof(PGN_ALARMINFO_V30, channel) == 168, "channel bytes at 168");
static_assert(sizeof(PGN_ALARMINFO_V30) == 268, "alarm info V30 is 268 bytes");
static_assert(sizeof(PGN_SCAN_DEVICE) == 160, "scan record is 160 bytes");
static_assert(offsetof(PGN_SCAN_DEVICE, ipv4Address) == 72, "address at 72");
static_assert(offsetof(PGN_SCAN_DEVICE, macAddress) == 120, "MAC at 120");
static_assert(offsetof(PGN_SCAN_DEVICE, port) == 140, "port at 140");

// Live request: the channel (device numbering), the link mode (bit 31: the
// sub stream), the window to draw in (none here) and a multicast address.
struct PGN_CLIENTINFO {
    int32_t lChannel;
    uint32_t lLinkMode;
    void* hPlayWnd;
    const char* sMultiCastIP;
};

enum : uint32_t { PGN_LINK_SUB_STREAM = 0x80000000u };

// Data types of the stream callbacks.
enum : uint32_t { PGN_SYSHEAD = 1, PGN_STREAMDATA = 2, PGN_AUDIOSTREAMDATA = 3 };

// Device message commands.
enum : int32_t { PGN_COMM_ALARM = 0x1100, PGN_COMM_ALARM_V30 = 0x4000 };
// Alarm types.
enum : int32_t {
    PGN_ALARM_INPUT = 0, PGN_ALARM_DISK_FULL = 1, PGN_ALARM_VIDEO_LOST = 2, PGN_ALARM_MOTION = 3,
    PGN_ALARM_DISK_UNFORMATTED = 4, PGN_ALARM_DISK_ERROR = 5, PGN_ALARM_TAMPERING = 6
};

// File types of the record search.
enum : uint32_t {
    PGN_FILE_TIMED = 0, PGN_FILE_MOTION = 1, PGN_FILE_ALARM = 3, PGN_FILE_MANUAL = 6, PGN_FILE_ALL = 255
};
// Answers of PGN_FindNextFile_V30.
enum : int32_t {
    PGN_FILE_SUCCESS = 1000, PGN_FILE_NOFIND = 1001, PGN_ISFINDING = 1002, PGN_NOMOREFILE = 1003,
    PGN_FILE_EXCEPTION = 1004
};

// Playback controls.
enum : uint32_t {
    PGN_PLAYSTART = 1, PGN_PLAYSTOP = 2, PGN_PLAYPAUSE = 3, PGN_PLAYRESTART = 4, PGN_PLAYFAST = 5,
    PGN_PLAYSLOW = 6, PGN_PLAYNORMAL = 7, PGN_PLAYSETPOS = 12, PGN_PLAYGETPOS = 13
};

// PTZ commands (PGN_PTZControl*, PGN_PTZPreset, PGN_PTZCruise, PGN_PTZTrack).
enum : uint32_t {
    PGN_LIGHT_PWRON = 2, PGN_WIPER_PWRON = 3, PGN_SET_PRESET = 8, PGN_CLE_PRESET = 9,
    PGN_ZOOM_IN = 11, PGN_ZOOM_OUT = 12, PGN_FOCUS_NEAR = 13, PGN_FOCUS_FAR = 14,
    PGN_IRIS_OPEN = 15, PGN_IRIS_CLOSE = 16, PGN_TILT_UP = 21, PGN_TILT_DOWN = 22,
    PGN_PAN_LEFT = 23, PGN_PAN_RIGHT = 24, PGN_UP_LEFT = 25, PGN_UP_RIGHT = 26,
    PGN_DOWN_LEFT = 27, PGN_DOWN_RIGHT = 28, PGN_PAN_AUTO = 29, PGN_FILL_PRE_SEQ = 30,
    PGN_SET_SEQ_DWELL = 31, PGN_SET_SEQ_SPEED = 32, PGN_CLE_PRE_SEQ = 33, PGN_STA_MEM_CRUISE = 34,
    PGN_STO_MEM_CRUISE = 35, PGN_RUN_CRUISE = 36, PGN_RUN_SEQ = 37, PGN_STOP_SEQ = 38,
    PGN_GOTO_PRESET = 39
};

// Configuration commands of PGN_SetDVRConfig.
enum : uint32_t { PGN_SET_TIMECFG = 119 };

// Last errors.
enum : uint32_t {
    PGN_NOERROR = 0, PGN_PASSWORD_ERROR = 1, PGN_NOINIT = 3, PGN_CHANNEL_ERROR = 4,
    PGN_NETWORK_FAIL_CONNECT = 7, PGN_NETWORK_SEND_ERROR = 8, PGN_NETWORK_RECV_TIMEOUT = 10,
    PGN_PARAMETER_ERROR = 17, PGN_NOSUPPORT = 23, PGN_FILE_NOT_FOUND = 26, PGN_CREATEFILE_ERROR = 34,
    PGN_INVALID_HANDLE = 47, PGN_MAX_NUM = 52
};

extern "C" {
typedef void (*PGN_RealDataCallBack)(int32_t handle, uint32_t dataType, const uint8_t* buffer,
                                     uint32_t size, void* user);
typedef void (*PGN_PlayDataCallBack)(int32_t handle, uint32_t dataType, const uint8_t* buffer,
                                     uint32_t size, void* user);
// Returns 1. address: the PGN_ALARMER of the sender.
typedef int32_t (*PGN_MSGCallBack)(int32_t command, const PGN_ALARMER* alarmer, const char* buffer,
                                   uint32_t length, void* user);
// Audio from the device during a talk: (talk handle, data, length, flag, user).
typedef void (*PGN_VoiceDataCallBack)(int32_t talk, const char* data, int32_t length, uint8_t flag,
                                      void* user);
// PeregrineScan: one device per call.
typedef void (*PGS_DeviceFindCallBack)(const PGN_SCAN_DEVICE* device, void* user);
}

// The exports, as the adapter resolves them (typedef name = PFN_ + export).
#define PGN_API_LIST(X)                                                                           \
    X(int32_t, PGN_Init, (void))                                                                  \
    X(int32_t, PGN_Cleanup, (void))                                                               \
    X(uint32_t, PGN_GetLastError, (void))                                                         \
    X(int32_t, PGN_SetConnectTime, (uint32_t waitMs, uint32_t tryTimes))                          \
    X(int32_t, PGN_SetReconnect, (uint32_t intervalMs, int32_t enable))                           \
    X(int32_t, PGN_Login_V30, (const char* address, uint16_t port, const char* user,              \
                               const char* password, PGN_DEVICEINFO_V30* info))                   \
    X(int32_t, PGN_Logout, (int32_t login))                                                       \
    X(int32_t, PGN_SetupAlarmChan, (int32_t login))                                               \
    X(int32_t, PGN_CloseAlarmChan, (int32_t alarmHandle))                                         \
    X(int32_t, PGN_SetDVRMessageCallBack, (PGN_MSGCallBack callback, void* user))                 \
    X(int32_t, PGN_RealPlay, (int32_t login, const PGN_CLIENTINFO* client))                       \
    X(int32_t, PGN_SetRealDataCallBack, (int32_t live, PGN_RealDataCallBack callback, void* user)) \
    X(int32_t, PGN_StopRealPlay, (int32_t live))                                                  \
    X(int32_t, PGN_MakeKeyFrame, (int32_t login, int32_t channel))                                \
    X(int32_t, PGN_MakeKeyFrameSub, (int32_t login, int32_t channel))                             \
    X(int32_t, PGN_StartVoiceCom, (int32_t login, PGN_VoiceDataCallBack callback, void* user))    \
    X(int32_t, PGN_StopVoiceCom, (int32_t talk))                                                  \
    X(int32_t, PGN_VoiceComSendData, (int32_t talk, const char* data, uint32_t length))           \
    X(int32_t, PGN_PTZControl, (int32_t live, uint32_t command, uint32_t stop))                   \
    X(int32_t, PGN_PTZControlWithSpeed, (int32_t live, uint32_t command, uint32_t stop,           \
                                         uint32_t speed))                                         \
    X(int32_t, PGN_PTZPreset, (int32_t live, uint32_t command, uint32_t preset))                  \
    X(int32_t, PGN_PTZCruise, (int32_t live, uint32_t command, uint8_t route, uint8_t point,      \
                               uint16_t value))                                                   \
    X(int32_t, PGN_PTZTrack, (int32_t live, uint32_t command))                                    \
    X(int32_t, PGN_GetPTZCruise, (int32_t live, int32_t channel, int32_t route,                   \
                                  PGN_CRUISE_RET* cruise))                                        \
    X(int32_t, PGN_FindFile, (int32_t login, int32_t channel, uint32_t fileType,                  \
                              const PGN_TIME* start, const PGN_TIME* end))                        \
    X(int32_t, PGN_FindNextFile_V30, (int32_t find, PGN_FINDDATA_V30* data))                      \
    X(int32_t, PGN_FindClose_V30, (int32_t find))                                                 \
    X(int32_t, PGN_PlayBackByName, (int32_t login, const char* fileName, void* window))           \
    X(int32_t, PGN_PlayBackByTime, (int32_t login, int32_t channel, const PGN_TIME* start,        \
                                    const PGN_TIME* end, void* window))                           \
    X(int32_t, PGN_SetPlayDataCallBack_V40, (int32_t handle, PGN_PlayDataCallBack callback,       \
                                             void* user))                                         \
    X(int32_t, PGN_PlayBackControl, (int32_t handle, uint32_t command, uint32_t inValue,          \
                                     uint32_t* outValue))                                         \
    X(int32_t, PGN_PlayBackControl_V40, (int32_t handle, uint32_t command, const void* in,        \
                                         uint32_t inLength, void* out, uint32_t* outLength))      \
    X(int32_t, PGN_StopPlayBack, (int32_t handle))                                                \
    X(int32_t, PGN_GetFileByName, (int32_t login, const char* fileName, const char* path))        \
    X(int32_t, PGN_StopGetFile, (int32_t handle))                                                 \
    X(int32_t, PGN_GetDownloadPos, (int32_t handle))                                              \
    X(int32_t, PGN_SetDVRConfig, (int32_t login, uint32_t command, int32_t channel,               \
                                  const void* buffer, uint32_t size))

#define PGS_API_LIST(X)                                                                           \
    X(int32_t, PGS_Start_V30, (PGS_DeviceFindCallBack callback, int32_t mode, void* user))        \
    X(int32_t, PGS_Stop, (void))

#define PGN_DECLARE(ret, name, args) extern "C" ret name args; typedef ret(*PFN_##name) args;
PGN_API_LIST(PGN_DECLARE)
PGS_API_LIST(PGN_DECLARE)
#undef PGN_DECLARE

// PGN_GetDownloadPos beyond 100: the download failed.
enum : int32_t { PGN_DOWNLOAD_FAILED = 200 };

// Where the libraries find the simulator's LAN answerer: VANTOR_SIM_LAN
// ("address:port", default 127.0.0.1:34569).
