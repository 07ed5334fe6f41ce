#pragma once
// Wrenlib: the device network library of Wren devices as the Merlin adapter
// uses it. Bound by ordinal: the library exports Wrenlib_Ordinal(n), which
// gives the function of ordinal n (the WREN_ORD_* numbers below, with the
// prototypes beside them), and one function by name, SDK_SearchDevices.
// Records that cross it have fixed-width fields and pinned sizes.
//
// Conventions: handles (logins, live streams, playbacks, downloads, talks,
// file searches) are positive numbers from one counter of the library, 0 is
// failure (WREN_GetLastError tells why); the other calls return non-zero for
// success. Callbacks run on the library's own threads. Built on the
// simulator's client library: one simulator session per login; a session that
// is lost is reported once through the disconnect handler and not logged in
// again (its streams end with it).
//
// A playback (52, 53) opens paused: its data begins with its first resume
// (51 with 0), so that the caller can file the handle before the first block.
//
// Callback rules: while a stream callback runs, a stop of that stream from
// another thread waits for it; a stop (or a logout) from inside the callback
// returns at once. No callback of a stream follows the return of its stop.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// Local date and time, six fields (24 bytes).
struct WREN_TIME {
    int32_t year, month, day, hour, minute, second;
};

// Local date and time of the picture search (32 bytes; words 3 and 7 unused).
struct WREN_LONGTIME {
    int32_t year, month, day, unused3, hour, minute, second, unused7;
};

// What the login fills (56 bytes).
struct WREN_DEVICEINFO {
    char serialNumber[48];      // 0
    uint8_t alarmInPortNum;     // 48
    uint8_t alarmOutPortNum;    // 49
    uint8_t diskNum;            // 50
    uint8_t deviceType;         // 51: WREN_TYPE_*
    uint8_t chanNum;            // 52: analog channels
    uint8_t reserved[3];        // 53
};

// One recording (204 bytes): search results and the playback and download requests.
struct WREN_RECORDFILE {
    int32_t channel;            // 0
    char fileName[128];         // 4
    uint32_t size;              // 132: KiB
    WREN_TIME startTime;        // 136
    WREN_TIME endTime;          // 160
    uint32_t driveNo;           // 184
    uint32_t startCluster;      // 188
    int32_t recordType;         // 192: low byte the type (1 alarm, 2 motion, 3 timed, 4 manual; a picture 11..14)
    uint32_t word196;           // 196
    uint32_t word200;           // 200
};

// Picture search condition and picture record (164 bytes each).
struct WREN_PICTURE {
    uint8_t picture;            // 0: 1
    uint8_t recordType;         // 1: 10 all pictures, 11..14 alarm, motion, timed, manual
    uint8_t channel;            // 2
    uint8_t reserved3;          // 3
    WREN_LONGTIME start;        // 4
    WREN_LONGTIME end;          // 36
    char fileName[80];          // 68: fields joined by "_" (records only)
    uint8_t reserved[16];       // 148
};

// Talk format (76 bytes).
struct WREN_TALKFORMAT {
    int32_t encodeType;         // 0
    int32_t bitsPerSample;      // 4
    int32_t sampleRate;         // 8
    uint8_t reserved[64];       // 12
};

// Talk formats of a device (4932 bytes; WREN_QueryTalkFormats kind 9).
struct WREN_TALKFORMATS {
    int32_t count;
    WREN_TALKFORMAT formats[64];
    uint8_t reserved[64];
};

// Connection parameters (52 bytes).
struct WREN_CONNECT_PARAMS {
    int32_t waitTimeMs;         // connect and answer time-out
    int32_t tryIntervalMs;      // pause between connection attempts
    int32_t connectTries;       // attempts of one connection
    int32_t subConnectSpanMs;   // not used
    int32_t keepAliveMs;        // keep-alive period; a link silent for 3 periods is lost
    int32_t reserved[8];
};

// One device found by SDK_SearchDevices (156 bytes).
struct WREN_DISCOVERY {
    char address[16];           // 0: dotted text
    int32_t port;               // 16
    char submask[16];           // 20
    char gateway[16];           // 36
    char mac[40];               // 52
    char deviceType[16];        // 92: decimal text (0 IPC, 1 DVR, 2 NVR, 3 HVR)
    char name[48];              // 108
};

// The buffer of an alarm message: the states of one alarm kind (72 bytes).
struct WREN_ALARM_STATE {
    int32_t channels;           // 0: state bytes that count
    int32_t reserved;           // 4
    uint8_t state[64];          // 8: 1 active, 0 not
};

// Device state 41 (24 bytes): IP channels of a recorder.
struct WREN_STATE_IPCHANNELS {
    uint16_t ipChannels;        // 0
    uint8_t reserved2[6];       // 2
    int32_t recorderKind;       // 8: 1 network recorder, 0 hybrid recorder, other none
    uint8_t reserved12[12];     // 12
};

#pragma pack(pop)

static_assert(sizeof(WREN_TIME) == 24, "time is 24 bytes");
static_assert(sizeof(WREN_LONGTIME) == 32, "long time is 32 bytes");
static_assert(offsetof(WREN_LONGTIME, hour) == 16, "hour of the long time at 16");
static_assert(sizeof(WREN_DEVICEINFO) == 56, "device information is 56 bytes");
static_assert(offsetof(WREN_DEVICEINFO, alarmInPortNum) == 48, "alarm inputs at 48");
static_assert(offsetof(WREN_DEVICEINFO, deviceType) == 51, "device type at 51");
static_assert(offsetof(WREN_DEVICEINFO, chanNum) == 52, "channels at 52");
static_assert(sizeof(WREN_RECORDFILE) == 204, "record file is 204 bytes");
static_assert(offsetof(WREN_RECORDFILE, size) == 132, "size at 132");
static_assert(offsetof(WREN_RECORDFILE, startTime) == 136, "start at 136");
static_assert(offsetof(WREN_RECORDFILE, endTime) == 160, "end at 160");
static_assert(offsetof(WREN_RECORDFILE, driveNo) == 184, "word at 184");
static_assert(offsetof(WREN_RECORDFILE, recordType) == 192, "record type at 192");
static_assert(offsetof(WREN_RECORDFILE, word200) == 200, "word at 200");
static_assert(sizeof(WREN_PICTURE) == 164, "picture record is 164 bytes");
static_assert(offsetof(WREN_PICTURE, start) == 4, "picture start at 4");
static_assert(offsetof(WREN_PICTURE, end) == 36, "picture end at 36");
static_assert(offsetof(WREN_PICTURE, fileName) == 68, "picture name at 68");
static_assert(sizeof(WREN_TALKFORMAT) == 76, "talk format is 76 bytes");
static_assert(sizeof(WREN_TALKFORMATS) == 4932, "talk formats are 4932 bytes");
static_assert(sizeof(WREN_CONNECT_PARAMS) == 52, "connection parameters are 52 bytes");
static_assert(sizeof(WREN_DISCOVERY) == 156, "discovery record is 156 bytes");
static_assert(offsetof(WREN_DISCOVERY, port) == 16, "port at 16");
static_assert(offsetof(WREN_DISCOVERY, mac) == 52, "MAC at 52");
static_assert(offsetof(WREN_DISCOVERY, deviceType) == 92, "device type at 92");
static_assert(sizeof(WREN_ALARM_STATE) == 72, "alarm state is 72 bytes");
static_assert(sizeof(WREN_STATE_IPCHANNELS) == 24, "state 41 is 24 bytes");
static_assert(offsetof(WREN_STATE_IPCHANNELS, recorderKind) == 8, "recorder kind at 8");

// Device type byte of the login.
enum : uint8_t { WREN_TYPE_IPC = 101, WREN_TYPE_NVR = 103 };

// The record type of WREN_FindFile that lists the device's picture files
// (each with the type of its picture, 11..14) in place of its recordings.
enum : int32_t { WREN_FIND_PICTURES = 9 };

// Stream kinds of WREN_RealPlay: 2 main, 3 sub, 4 third, 5 fourth.
enum : int32_t { WREN_STREAM_MAIN = 2, WREN_STREAM_SUB = 3, WREN_STREAM_THIRD = 4, WREN_STREAM_FOURTH = 5 };

// Data types of the stream callbacks.
enum : int32_t { WREN_DATA_VIDEO = 2, WREN_DATA_AUDIO = 3 };

// Device message commands (the buffer is a WREN_ALARM_STATE); 0x2130 is the
// notice that alarm listening has started (no buffer).
enum : int32_t {
    WREN_MSG_ALARM_INPUT = 0x2101, WREN_MSG_MOTION = 0x2102, WREN_MSG_VIDEO_LOSS = 0x2103,
    WREN_MSG_TAMPERING = 0x2104, WREN_MSG_DISK_FULL = 0x2106, WREN_MSG_DISK_ERROR = 0x2107,
    WREN_MSG_LISTENING = 0x2130
};

// Device states of WREN_QueryState.
enum : int32_t {
    WREN_STATE_IP_CHANNELS = 41, WREN_STATE_TEXTS_A = 49, WREN_STATE_TEXTS_B = 50, WREN_STATE_DISK = 51,
    WREN_STATE_NAME_TABLE = 53, WREN_STATE_ABILITY = 55, WREN_STATE_SIZE_129 = 129, WREN_STATE_SECURITY = 130
};

// Configuration commands (WREN_GetConfig / WREN_SetConfig) and their sizes.
enum : uint32_t {
    WREN_CFG_NAMES_OLD = 3,         // 32 entries of 372 bytes, the GBK name first
    WREN_CFG_CLOCK = 8,             // a WREN_TIME (write)
    WREN_CFG_DECODER_SCREEN = 43,   // 2624
    WREN_CFG_ALARM = 54,            // 134640
    WREN_CFG_ALARM_KIND0 = 55,      // 134640 (kinds 0, 1, 2: 55, 56, 57)
    WREN_CFG_NETWORK = 81,          // 232
    WREN_CFG_VIDEO_WIDGET = 87,     // 18364
    WREN_CFG_PRESETS = 90,          // 9224 per channel
    WREN_CFG_CRUISES = 91,          // 552 per channel
    WREN_CFG_PTZ_SETUP_FIRST = 92,  // 92..96 per channel: 36, 36, 40, 40, 4
    WREN_CFG_OSD = 102,             // 2044
    WREN_CFG_NAMES = 103,           // 1156: a word, then 32 entries of 36 bytes (word, GBK name)
    WREN_CFG_TOUR = 105,            // 214660
    WREN_CFG_CHANNEL_112 = 112,     // 224 per channel
    WREN_CFG_231 = 231,             // 24
    WREN_CFG_CHANNEL_19B = 0x8000019Bu,  // 52 per channel
    WREN_CFG_PICTURES = 0x10003Du   // read only: pages of 16 WREN_PICTURE after a condition
};

// Last errors.
enum : uint32_t {
    WREN_NOERROR = 0, WREN_PASSWORD_ERROR = 1, WREN_NOINIT = 3, WREN_CHANNEL_ERROR = 4,
    WREN_CONNECT_FAILED = 7, WREN_SEND_ERROR = 8, WREN_TIMEOUT = 10, WREN_PARAMETER_ERROR = 17,
    WREN_NOSUPPORT = 23, WREN_NOT_FOUND = 26, WREN_CREATEFILE_ERROR = 34, WREN_INVALID_HANDLE = 47
};

extern "C" {
// Device messages: (command, login, buffer, length, address text, port, user); returns 1.
typedef int32_t (*WREN_MessageCallback)(int32_t command, int32_t login, const char* buffer, uint32_t length,
                                        const char* address, int32_t port, void* user);
typedef void (*WREN_DisconnectCallback)(int32_t login, const char* address, int32_t port, void* user);
// Live data: (live handle, data type, framed bytes, size, user).
typedef void (*WREN_RealDataCallback)(int32_t handle, int32_t dataType, const uint8_t* buffer, uint32_t size,
                                      void* user);
// Playback data; returns 1.
typedef int32_t (*WREN_PlayDataCallback)(int32_t handle, int32_t dataType, const uint8_t* buffer, uint32_t size,
                                         void* user);
// Playback position: (handle, total, position, user); position -1 once at the
// end. Totals are KiB for a playback of a file, seconds for a playback by time.
// Downloads by the library report (handle, total bytes, bytes written) and -1
// once the file is complete; a file that could not be written whole is
// removed and reported as -2 before the -1.
typedef void (*WREN_PosCallback)(int32_t handle, int32_t total, int32_t position, void* user);
// Device audio of a talk: (talk handle, data, length, flag, user).
typedef void (*WREN_TalkDataCallback)(int32_t talk, const char* data, int32_t length, uint8_t flag, void* user);

typedef int32_t (*PFN_WREN_Cleanup)(void);                                                            // 8
typedef int32_t (*PFN_WREN_DownloadByRecordFile)(int32_t login, const WREN_RECORDFILE* file, const char* path,
                                                 WREN_PosCallback progress, void* user);               // 15
typedef int32_t (*PFN_WREN_PlayFast)(int32_t handle);                                                  // 18
typedef int32_t (*PFN_WREN_FindClose)(int32_t find);                                                   // 19
typedef int32_t (*PFN_WREN_FindFile)(int32_t login, int32_t channel, int32_t recordType, const char* card,
                                     const WREN_TIME* start, const WREN_TIME* end, int32_t locked,
                                     int32_t waitMs);                                                   // 20
// 1 a file, 0 no more files, -1 failure.
typedef int32_t (*PFN_WREN_FindNextFile)(int32_t find, WREN_RECORDFILE* out);                         // 21
typedef int32_t (*PFN_WREN_GetConfig)(int32_t login, uint32_t command, int32_t channel, void* buffer,
                                      uint32_t size, uint32_t* returned, int32_t waitMs, const void* condition,
                                      uint32_t conditionSize);                                          // 23
typedef uint32_t (*PFN_WREN_GetLastError)(void);                                                      // 27
typedef int32_t (*PFN_WREN_SetDisconnectCallback)(WREN_DisconnectCallback cb, void* user);            // 38
typedef int32_t (*PFN_WREN_Login)(const char* address, uint16_t port, const char* user, const char* password,
                                  WREN_DEVICEINFO* info, int32_t* error, int32_t, int32_t);           // 41
typedef int32_t (*PFN_WREN_Logout)(int32_t login);                                                    // 42
typedef int32_t (*PFN_WREN_MakeKeyFrame)(int32_t login, int32_t channel, int32_t streamType);        // 43
typedef int32_t (*PFN_WREN_PtzControl)(int32_t login, int32_t channel, int32_t command, uint8_t p1,
                                       uint8_t p2, uint8_t p3, uint8_t stop);                          // 50
typedef int32_t (*PFN_WREN_PausePlayback)(int32_t handle, int32_t pause);                            // 51
typedef int32_t (*PFN_WREN_PlayBackByRecordFile)(int32_t login, const WREN_RECORDFILE* file, void* window,
                                                 WREN_PosCallback pos, void* posUser,
                                                 WREN_PlayDataCallback data, void* dataUser);         // 52
typedef int32_t (*PFN_WREN_PlayBackByTime)(int32_t login, int32_t channel, const WREN_TIME* start,
                                           const WREN_TIME* end, void* window, WREN_PosCallback pos,
                                           void* posUser, WREN_PlayDataCallback data, void* dataUser,
                                           int32_t);                                                    // 53
typedef int32_t (*PFN_WREN_QueryTalkFormats)(int32_t login, int32_t kind, void* buffer, uint32_t size,
                                             uint32_t* returned, int32_t waitMs);                      // 55
typedef int32_t (*PFN_WREN_QueryState)(int32_t login, int32_t state, void* buffer, uint32_t size,
                                       uint32_t* returned, int32_t waitMs);                            // 63
typedef int32_t (*PFN_WREN_RealPlay)(int32_t login, int32_t channel, void* window, int32_t kind, int32_t); // 66
typedef int32_t (*PFN_WREN_SeekPlayback)(int32_t handle, int32_t byTime, int32_t byFile);            // 75
typedef int32_t (*PFN_WREN_SetMessageCallback)(WREN_MessageCallback cb, void* user);                 // 81
typedef int32_t (*PFN_WREN_SetConfig)(int32_t login, uint32_t command, int32_t channel, const void* buffer,
                                      uint32_t size, int32_t waitMs);                                  // 82
typedef int32_t (*PFN_WREN_SetTalkFormat)(int32_t login, int32_t kind, const WREN_TALKFORMAT* format); // 83
typedef int32_t (*PFN_WREN_SetConnectParams)(const WREN_CONNECT_PARAMS* params);                    // 85
typedef int32_t (*PFN_WREN_SetRealDataCallback)(int32_t live, WREN_RealDataCallback cb, void* user); // 89
typedef int32_t (*PFN_WREN_PlaySlow)(int32_t handle);                                                  // 99
typedef int32_t (*PFN_WREN_StartListen)(int32_t login);                                              // 102
typedef int32_t (*PFN_WREN_StartTalk)(int32_t login, WREN_TalkDataCallback cb, void* user);          // 104
typedef int32_t (*PFN_WREN_StopDownload)(int32_t handle);                                            // 108
typedef int32_t (*PFN_WREN_StopListen)(int32_t login);                                               // 111
typedef int32_t (*PFN_WREN_StopPlayback)(int32_t handle);                                            // 114
typedef int32_t (*PFN_WREN_StopRealPlay)(int32_t handle);                                            // 115
typedef int32_t (*PFN_WREN_StopTalk)(int32_t talk);                                                  // 118
typedef int32_t (*PFN_WREN_SendTalkData)(int32_t talk, const char* data, int32_t length);           // 121

// By name: the LAN search (buffer of WREN_DISCOVERY records, its size, bytes
// filled, time to listen). Non-zero when the search could be made.
typedef int32_t (*PFN_SDK_SearchDevices)(char* buffer, int32_t size, int32_t* returned, int32_t waitMs);
typedef void* (*PFN_Wrenlib_Ordinal)(int32_t ordinal);
}

enum WrenOrdinal : int32_t {
    WREN_ORD_CLEANUP = 8, WREN_ORD_DOWNLOAD_FILE = 15, WREN_ORD_PLAY_FAST = 18, WREN_ORD_FIND_CLOSE = 19,
    WREN_ORD_FIND_FILE = 20, WREN_ORD_FIND_NEXT = 21, WREN_ORD_GET_CONFIG = 23, WREN_ORD_LAST_ERROR = 27,
    WREN_ORD_DISCONNECT_CALLBACK = 38, WREN_ORD_LOGIN = 41, WREN_ORD_LOGOUT = 42, WREN_ORD_KEY_FRAME = 43,
    WREN_ORD_PTZ = 50, WREN_ORD_PAUSE = 51, WREN_ORD_PLAY_FILE = 52, WREN_ORD_PLAY_TIME = 53,
    WREN_ORD_TALK_FORMATS = 55, WREN_ORD_QUERY_STATE = 63, WREN_ORD_REAL_PLAY = 66, WREN_ORD_SEEK = 75,
    WREN_ORD_MESSAGE_CALLBACK = 81, WREN_ORD_SET_CONFIG = 82, WREN_ORD_SET_TALK_FORMAT = 83,
    WREN_ORD_CONNECT_PARAMS = 85, WREN_ORD_REAL_DATA_CALLBACK = 89, WREN_ORD_PLAY_SLOW = 99,
    WREN_ORD_START_LISTEN = 102, WREN_ORD_START_TALK = 104, WREN_ORD_STOP_DOWNLOAD = 108,
    WREN_ORD_STOP_LISTEN = 111, WREN_ORD_STOP_PLAYBACK = 114, WREN_ORD_STOP_REAL_PLAY = 115,
    WREN_ORD_STOP_TALK = 118, WREN_ORD_SEND_TALK = 121
};
