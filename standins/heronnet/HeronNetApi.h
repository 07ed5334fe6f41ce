#pragma once
// heronnet: Heron's device network library as the Kestrel adapter uses it,
// built on the simulator's client library (one simulator session per login).
//
// The library is bound by ordinal only: it exports heronnet_Ordinal(n), which
// gives the function of ordinal n (HRN_ORD_*), or null. Records that cross it
// have fixed-width fields and their byte layout is checked below.
//
// Conventions: handles (logins, live streams, playbacks, talks, picture
// downloads, LAN searches) are small positive numbers, 0 is failure; other
// calls return 1 (or a count) for success and 0 for failure, and ordinal 90
// tells the calling thread's last error (HRN_ERR_*). Texts of the device
// (channel names) are GBK. Callbacks run on the library's threads: stream
// data and playback positions on the session's reader (a stop waits for a
// callback of its stream still running, a stop from inside one does not),
// device messages and disconnections on the library's event thread.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// Local date and time, six words (24 bytes).
struct HRN_TIME {
    int32_t year, month, day, hour, minute, second;
};

// What the login answers (53 bytes).
struct HRN_DEVICEINFO {
    char serial[48];            // 0
    uint8_t alarmInputs;        // 48
    uint8_t alarmOutputs;       // 49
    uint8_t diskCount;          // 50
    uint8_t deviceType;         // 51: Heron's device type number
    uint8_t channels;           // 52
};

// Configuration command 1: system attributes (212 bytes).
struct HRN_SYSATTR {
    char firmware[32];          // 0
    char serial[48];            // 32
    uint8_t channels;           // 80
    uint8_t alarmInputs;        // 81
    uint8_t alarmOutputs;       // 82
    uint8_t reserved83[99];     // 83
    uint8_t attr182;            // 182: the further channel count
    uint8_t attr183;            // 183: the sub-type
    uint8_t reserved184[28];    // 184
};

// One recording (or picture) on the device (196 bytes).
struct HRN_RECORDFILE {
    int32_t channel;            // 0
    char fileName[128];         // 4
    uint32_t size;              // 132: KiB
    HRN_TIME start;             // 136
    HRN_TIME end;               // 160
    int32_t drive;              // 184
    int32_t startCluster;       // 188
    uint8_t fileType;           // 192: HRN_FILE_*
    uint8_t reserved193;        // 193
    uint8_t hint;               // 194
    uint8_t reserved195;        // 195
};

// Configuration command 3: one channel (340 bytes; the block holds 32).
struct HRN_CHANNELCFG {
    int32_t channel;            // 0
    char name[64];              // 4: GBK, NUL-terminated
    uint8_t reserved68[272];    // 68
};

// One network interface of configuration command 2 (92 bytes).
struct HRN_NETIF {
    char ip[16];                // 0
    char mask[16];              // 16
    char gateway[16];           // 32
    uint8_t flags[4];           // 48: flags[2] (interface byte 50) carries the mode in its low 3 bits
    char mac[40];               // 52: 32 used
};

// Configuration command 2: the network settings (1852 bytes).
struct HRN_NETCFG {
    char hostName[16];          // 0
    uint8_t reserved16[6];      // 16
    uint16_t tcpPort;           // 22
    uint16_t udpPort;           // 24
    uint16_t httpPort;          // 26
    uint8_t reserved28[4];      // 28
    HRN_NETIF iface[2];         // 32
    uint8_t reserved216[1636];  // 216
};

// A talk encoding (76 bytes; device mode 2, and the entries of state 9).
struct HRN_TALKFORMAT {
    int32_t encodeType;         // 0
    int32_t bitsPerSample;      // 4
    int32_t sampleRate;         // 8
    uint8_t reserved12[64];     // 12
};

// Device state 9: the talk formats (4932 bytes).
struct HRN_TALKFORMATS {
    int32_t count;              // 0
    HRN_TALKFORMAT formats[64]; // 4
    uint8_t reserved[64];       // 4868
};

// One device found by the LAN search (272 bytes).
struct HRN_DISCOVERY {
    int32_t recordSize;         // 0
    char address[64];           // 4: IPv4 or IPv6 text
    int32_t port;               // 68
    char name[64];              // 72
    char serial[64];            // 136
    char mac[40];               // 200
    char deviceType[32];        // 240: "IPC", "NVR", "DVR", "HVR", ...
};

// Network parameters of the library (48 bytes): connect wait (ms), retry
// interval (ms), connect tries, reserved, answer wait (ms), reserved,
// keep-alive interval (ms), reserved.
struct HRN_NETPARAM {
    int32_t connectWaitMs;
    int32_t retryIntervalMs;
    int32_t connectTries;
    int32_t reserved3;
    int32_t answerWaitMs;
    int32_t reserved5;
    int32_t keepAliveMs;
    int32_t reserved7[5];
};
#pragma pack(pop)

static_assert(sizeof(HRN_TIME) == 24, "time is 24 bytes");
static_assert(sizeof(HRN_DEVICEINFO) == 53, "device information is 53 bytes");
static_assert(offsetof(HRN_DEVICEINFO, alarmInputs) == 48, "alarm inputs at 48");
static_assert(offsetof(HRN_DEVICEINFO, alarmOutputs) == 49, "alarm outputs at 49");
static_assert(offsetof(HRN_DEVICEINFO, deviceType) == 51, "device type at 51");
static_assert(offsetof(HRN_DEVICEINFO, channels) == 52, "channels at 52");
static_assert(sizeof(HRN_SYSATTR) == 212, "system attributes are 212 bytes");
static_assert(offsetof(HRN_SYSATTR, attr182) == 182, "byte 182");
static_assert(offsetof(HRN_SYSATTR, attr183) == 183, "byte 183");
static_assert(sizeof(HRN_RECORDFILE) == 196, "record file is 196 bytes");
static_assert(offsetof(HRN_RECORDFILE, fileName) == 4, "name at 4");
static_assert(offsetof(HRN_RECORDFILE, size) == 132, "size at 132");
static_assert(offsetof(HRN_RECORDFILE, start) == 136, "start at 136");
static_assert(offsetof(HRN_RECORDFILE, end) == 160, "end at 160");
static_assert(offsetof(HRN_RECORDFILE, drive) == 184, "drive at 184");
static_assert(offsetof(HRN_RECORDFILE, startCluster) == 188, "cluster at 188");
static_assert(offsetof(HRN_RECORDFILE, fileType) == 192, "type at 192");
static_assert(offsetof(HRN_RECORDFILE, hint) == 194, "hint at 194");
static_assert(sizeof(HRN_CHANNELCFG) == 340, "channel record is 340 bytes");
static_assert(offsetof(HRN_CHANNELCFG, name) == 4, "channel name at 4");
static_assert(sizeof(HRN_NETIF) == 92, "interface is 92 bytes");
static_assert(offsetof(HRN_NETIF, flags) + 2 == 50, "mode byte at interface offset 50");
static_assert(offsetof(HRN_NETIF, mac) == 52, "MAC at interface offset 52");
static_assert(sizeof(HRN_NETCFG) == 1852, "network block is 1852 bytes");
static_assert(offsetof(HRN_NETCFG, tcpPort) == 22, "TCP port at 22");
static_assert(offsetof(HRN_NETCFG, udpPort) == 24, "UDP port at 24");
static_assert(offsetof(HRN_NETCFG, iface) == 32, "interfaces from 32");
static_assert(sizeof(HRN_TALKFORMAT) == 76, "talk encoding is 76 bytes");
static_assert(sizeof(HRN_TALKFORMATS) == 4932, "talk formats are 4932 bytes");
static_assert(sizeof(HRN_DISCOVERY) == 272, "discovery record is 272 bytes");
static_assert(offsetof(HRN_DISCOVERY, address) == 4, "address at 4");
static_assert(offsetof(HRN_DISCOVERY, port) == 68, "port at 68");
static_assert(offsetof(HRN_DISCOVERY, mac) == 200, "MAC at 200");
static_assert(offsetof(HRN_DISCOVERY, deviceType) == 240, "type text at 240");
static_assert(sizeof(HRN_NETPARAM) == 48, "network parameters are 48 bytes");

enum : int32_t { HRN_CHANNELCFG_BLOCK = 32 * int32_t(sizeof(HRN_CHANNELCFG)) };  // 10880

// Configuration commands (ordinals 72, 73).
enum : int32_t { HRN_CFG_SYSATTR = 1, HRN_CFG_NETWORK = 2, HRN_CFG_CHANNEL = 3 };
// Device states (ordinal 83).
enum : int32_t { HRN_STATE_TALKFORMATS = 9 };
// Device modes (ordinal 120): 1 talk (no value), 2 the talk encoding (HRN_TALKFORMAT).
enum : int32_t { HRN_MODE_TALK = 1, HRN_MODE_TALK_ENCODING = 2 };
// Live stream kinds (ordinal 88): 0 and 2 the main stream, 3 the sub stream,
// 4 and 5 the third and fourth (the sub stream where the device has no more).
enum : int32_t { HRN_KIND_DEFAULT = 0, HRN_KIND_MAIN = 2, HRN_KIND_SUB = 3, HRN_KIND_THIRD = 4,
                 HRN_KIND_FOURTH = 5 };
// Data types of the data handler.
enum : uint32_t { HRN_DATA_VIDEO = 1, HRN_DATA_AUDIO = 2 };
// File types of a record file.
enum : uint8_t { HRN_FILE_NORMAL = 0, HRN_FILE_ALARM = 1, HRN_FILE_MOTION = 2, HRN_FILE_MANUAL = 3,
                 HRN_FILE_PICTURE = 4 };
// Input and output control types (ordinal 77).
enum : int32_t { HRN_IO_ALARM_INPUT = 1, HRN_IO_ALARM_OUTPUT = 2, HRN_IO_DECODER_OUTPUT = 3,
                 HRN_IO_TRIGGER_MODE = 7 };
// Device message commands.
enum : int32_t {
    HRN_MSG_ALARM_INPUT = 0x2101, HRN_MSG_MOTION = 0x2102, HRN_MSG_VIDEO_LOST = 0x2103,
    HRN_MSG_TAMPERING = 0x2104, HRN_MSG_DISK_FULL = 0x2106, HRN_MSG_DISK_ERROR = 0x2107,
    HRN_MSG_NOTICE = 0x2118
};
// Last errors (ordinal 90).
enum : int32_t {
    HRN_ERR_NONE = 0, HRN_ERR_NOT_INIT = 1, HRN_ERR_PASSWORD = 2, HRN_ERR_CONNECT = 3,
    HRN_ERR_TIMEOUT = 4, HRN_ERR_SEND = 5, HRN_ERR_PARAMETER = 6, HRN_ERR_HANDLE = 7,
    HRN_ERR_CHANNEL = 8, HRN_ERR_NOT_FOUND = 9, HRN_ERR_NOT_SUPPORTED = 10, HRN_ERR_FILE = 11,
    HRN_ERR_DEVICE = 12
};

// Ordinals of the functions Kestrel uses.
enum HeronOrdinal : int32_t {
    HRN_ORD_INIT = 1, HRN_ORD_CLEANUP = 2, HRN_ORD_LOGIN = 5, HRN_ORD_LOGOUT = 6,
    HRN_ORD_SET_MESSAGE_HANDLER = 7, HRN_ORD_STOP_ALARM = 9, HRN_ORD_STOP_LIVE = 12,
    HRN_ORD_SET_LIVE_DATA = 20, HRN_ORD_QUERY_FILES = 22, HRN_ORD_PAUSE_PLAYBACK = 24,
    HRN_ORD_SEEK_PLAYBACK = 25, HRN_ORD_STOP_PLAYBACK = 26, HRN_ORD_DOWNLOAD_FILE = 32,
    HRN_ORD_KEY_FRAME = 63, HRN_ORD_GET_CONFIG = 72, HRN_ORD_SET_CONFIG = 73, HRN_ORD_IO_CONTROL = 77,
    HRN_ORD_NOTICE = 79, HRN_ORD_QUERY_STATE = 83, HRN_ORD_START_ALARM = 85, HRN_ORD_START_LIVE = 88,
    HRN_ORD_LAST_ERROR = 90, HRN_ORD_PLAY_FILE = 91, HRN_ORD_PLAY_BY_TIME = 92, HRN_ORD_START_TALK = 93,
    HRN_ORD_SEND_TALK = 95, HRN_ORD_STOP_TALK = 99, HRN_ORD_PTZ = 103, HRN_ORD_SET_MODE = 120,
    HRN_ORD_SET_NET_PARAM = 133, HRN_ORD_START_SEARCH = 213, HRN_ORD_STOP_SEARCH = 214
};

extern "C" {
// A session ended without a logout: (login, address text, port, user).
typedef void (*HRN_DisconnectHandler)(int32_t login, const char* address, int32_t port, void* user);
// A device message: (command, login, buffer, length, address text, port, user); returns 1.
typedef int32_t (*HRN_MessageHandler)(int32_t command, int32_t login, const char* buffer, uint32_t length,
                                      const char* address, int32_t port, void* user);
// Stream data: (handle, HRN_DATA_*, one unit of the framed stream, its length, user).
typedef void (*HRN_DataHandler)(int32_t handle, uint32_t dataType, const uint8_t* buffer, uint32_t size,
                                void* user);
// Playback position: (handle, position, total, ended (1 once at the end), user); positions
// in KiB for a playback by file, in seconds for one by time.
typedef void (*HRN_PosHandler)(int32_t handle, int32_t position, int32_t total, int32_t ended, void* user);
// Picture download progress: (handle, total bytes, bytes written, user); -1 once
// at the end, after -2 when the picture could not be written whole (the file
// is then removed).
typedef void (*HRN_DownloadHandler)(int32_t handle, int32_t total, int32_t done, void* user);
// Device audio during a talk: (talk, data, length, flag, user).
typedef void (*HRN_TalkHandler)(int32_t talk, const char* data, int32_t length, uint8_t flag, void* user);
// One device found by the LAN search.
typedef void (*HRN_DiscoveryHandler)(const HRN_DISCOVERY* device, void* user);

typedef int32_t (*HRN_FnInit)(HRN_DisconnectHandler handler, void* user);                          // 1
typedef int32_t (*HRN_FnCleanup)();                                                                 // 2
typedef int32_t (*HRN_FnLogin)(const char* address, uint16_t port, const char* user, const char* password,
                               HRN_DEVICEINFO* info, int32_t* error);                               // 5
typedef int32_t (*HRN_FnLogout)(int32_t login);                                                     // 6
typedef int32_t (*HRN_FnSetMessageHandler)(HRN_MessageHandler handler, void* user);                 // 7
typedef int32_t (*HRN_FnStopAlarm)(int32_t login);                                                  // 9
typedef int32_t (*HRN_FnStopLive)(int32_t live);                                                    // 12
typedef int32_t (*HRN_FnSetLiveData)(int32_t live, HRN_DataHandler handler, void* user);           // 20
typedef int32_t (*HRN_FnQueryFiles)(int32_t login, int32_t channel, int32_t type, const HRN_TIME* start,
                                    const HRN_TIME* end, const char* card, HRN_RECORDFILE* files,
                                    int32_t bytes, int32_t* count, int32_t waitMs, int32_t flags);  // 22
typedef int32_t (*HRN_FnPausePlayback)(int32_t handle, int32_t pause);                             // 24
typedef int32_t (*HRN_FnSeekPlayback)(int32_t handle, int32_t byTime, int32_t byFile);             // 25
typedef int32_t (*HRN_FnStopPlayback)(int32_t handle);                                              // 26
typedef int32_t (*HRN_FnDownloadFile)(int32_t login, const HRN_RECORDFILE* file, const char* path,
                                      HRN_DownloadHandler handler, void* user);                     // 32
typedef int32_t (*HRN_FnKeyFrame)(int32_t login, int32_t channel, int32_t sub);                    // 63
typedef int32_t (*HRN_FnGetConfig)(int32_t login, int32_t command, int32_t channel, void* buffer,
                                   int32_t size, int32_t* returned, int32_t waitMs);                // 72
typedef int32_t (*HRN_FnSetConfig)(int32_t login, int32_t command, int32_t channel, const void* buffer,
                                   int32_t size, int32_t waitMs);                                   // 73
typedef int32_t (*HRN_FnIoControl)(int32_t login, int32_t type, const void* states, int32_t length); // 77
typedef int32_t (*HRN_FnNotice)(int32_t login);                                                     // 79
typedef int32_t (*HRN_FnQueryState)(int32_t login, int32_t state, void* buffer, int32_t size,
                                    int32_t* returned, int32_t waitMs);                             // 83
typedef int32_t (*HRN_FnStartAlarm)(int32_t login);                                                 // 85
typedef int32_t (*HRN_FnStartLive)(int32_t login, int32_t channel, void* window, int32_t kind);    // 88
typedef int32_t (*HRN_FnLastError)();                                                               // 90
typedef int32_t (*HRN_FnPlayFile)(int32_t login, const HRN_RECORDFILE* file, void* window,
                                  HRN_PosHandler pos, void* posUser, HRN_DataHandler data,
                                  void* dataUser);                                                  // 91
typedef int32_t (*HRN_FnPlayByTime)(int32_t login, int32_t channel, const HRN_TIME* start,
                                    const HRN_TIME* end, void* window, HRN_PosHandler pos, void* posUser,
                                    HRN_DataHandler data, void* dataUser);                          // 92
typedef int32_t (*HRN_FnStartTalk)(int32_t login, HRN_TalkHandler handler, void* user);            // 93
typedef int32_t (*HRN_FnSendTalk)(int32_t talk, const char* data, int32_t length);                 // 95
typedef int32_t (*HRN_FnStopTalk)(int32_t talk);                                                    // 99
typedef int32_t (*HRN_FnPtz)(int32_t login, int32_t channel, int32_t command, int32_t p1, int32_t p2,
                             int32_t p3, int32_t stop);                                             // 103
typedef int32_t (*HRN_FnSetMode)(int32_t login, int32_t mode, const void* value, int32_t size);    // 120
typedef int32_t (*HRN_FnSetNetParam)(const HRN_NETPARAM* param);                                   // 133
typedef int32_t (*HRN_FnStartSearch)(HRN_DiscoveryHandler handler, void* user, int32_t flags);     // 213
typedef int32_t (*HRN_FnStopSearch)(int32_t search);                                                // 214

// The function of an ordinal, or null.
typedef void* (*PFN_heronnet_Ordinal)(int32_t ordinal);
__attribute__((visibility("default"))) void* heronnet_Ordinal(int32_t ordinal);
}

// Where the library finds the simulator's LAN answerer: VANTOR_SIM_LAN
// ("address:port", default 127.0.0.1:34569).
