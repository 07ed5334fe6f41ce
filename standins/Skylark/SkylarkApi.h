#pragma once
// Skylark: the camera network library behind the Harrier adapter, built on
// the simulator's client library. Its functions are exported by name: the
// SDK_ functions of logins, video controllers and PTZ controllers, the alarm
// centre's (SDK_AlarmCenter_*) and the multicast discovery's (SDK_Discovery_*).
//
// Conventions: every function returns 0 for success and a negative error
// (SKY_ERR_*) for failure; handles (logins, video and PTZ controllers, alarm
// centres, discoveries) are small positive numbers given through an out
// parameter. Callbacks run on the library's threads: frames on the login's
// reader (a video controller's stop waits for a callback of its own still
// running, a stop from inside one does not), alarms and alarm-centre messages
// on the alarm centre's thread, found devices on the discovery's thread.
// Records that cross the interface have fixed-width fields; the frame record
// carries its payload pointer in a field of 8 bytes.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// A login (240 bytes).
struct SKY_LOGIN_INFO {
    char address[50];           // 0: 49 bytes used
    uint16_t port;              // 50
    int32_t mode;               // 52: 1
    char user[33];              // 56
    char password[21];          // 89
    uint8_t reserved110[66];    // 110
    int32_t transport;          // 176: 1
    uint8_t reserved180[60];    // 180
};

// One frame of a video controller (80 bytes).
struct SKY_FRAME {
    int32_t recordSize;         // 0
    int32_t mediaKind;          // 4: SKY_MEDIA_*
    int32_t codec;              // 8: video 2 (H.264); audio the codec byte
    int32_t channel;            // 12: 1-based
    int32_t sequence;           // 16
    int32_t frameKind;          // 20: SKY_FRAME_* (video)
    int32_t time;               // 24: time_t of the frame (the key frame's)
    int32_t reserved28[3];      // 28
    union {                     // 40: the payload, inside the library's memory
        const uint8_t* payload;
        uint64_t payloadBits;
    };
    int32_t payloadLength;      // 48
    int32_t frameRate;          // 52
    int32_t audioFormat;        // 56
    int32_t sampleRate;         // 60
    int32_t width;              // 64
    int32_t height;             // 68
    int32_t reserved72[2];      // 72
};

// An alarm of the alarm centre (160 bytes).
struct SKY_ALARM {
    int32_t recordSize;         // 0
    int32_t channel;            // 4
    uint8_t reserved8[28];      // 8
    char address[48];           // 36: the device's address text
    int32_t port;               // 84
    int32_t kind;               // 88: SKY_ALARM_*
    uint8_t reserved92[36];     // 92
    int32_t state;              // 128: 1 on, 0 off
    uint8_t reserved132[28];    // 132
};

// One device found by the discovery (160 bytes).
struct SKY_DISCOVERED {
    int32_t recordSize;         // 0
    char serial[32];            // 4
    char name[32];              // 36
    char address[32];           // 68
    char mask[16];              // 100
    uint16_t port;              // 116
    char mac[20];               // 118
    char model[22];             // 138
};

// The discovery's multicast group (56 bytes) and parameters (12 bytes).
struct SKY_MCAST_GROUP {
    char address[50];           // 0
    uint16_t port;              // 50
    int32_t enable;             // 52: 1
};
struct SKY_DISCOVERY_PARAM {
    int32_t version;            // 2
    int32_t mode;               // 1
    int32_t retries;            // 5
};
#pragma pack(pop)

static_assert(sizeof(SKY_LOGIN_INFO) == 240, "login record is 240 bytes");
static_assert(offsetof(SKY_LOGIN_INFO, port) == 50, "port at 50");
static_assert(offsetof(SKY_LOGIN_INFO, mode) == 52, "mode at 52");
static_assert(offsetof(SKY_LOGIN_INFO, user) == 56, "user at 56");
static_assert(offsetof(SKY_LOGIN_INFO, password) == 89, "password at 89");
static_assert(offsetof(SKY_LOGIN_INFO, transport) == 176, "transport at 176");
static_assert(sizeof(void*) <= 8, "the payload pointer fits its 8 bytes");
static_assert(sizeof(SKY_FRAME) == 80, "frame record is 80 bytes");
static_assert(offsetof(SKY_FRAME, mediaKind) == 4, "media kind at 4");
static_assert(offsetof(SKY_FRAME, frameKind) == 20, "frame kind at 20");
static_assert(offsetof(SKY_FRAME, time) == 24, "time at 24");
static_assert(offsetof(SKY_FRAME, payloadBits) == 40, "payload at 40");
static_assert(offsetof(SKY_FRAME, payloadLength) == 48, "payload length at 48");
static_assert(offsetof(SKY_FRAME, frameRate) == 52, "frame rate at 52");
static_assert(offsetof(SKY_FRAME, width) == 64, "width at 64");
static_assert(offsetof(SKY_FRAME, height) == 68, "height at 68");
static_assert(sizeof(SKY_ALARM) == 160, "alarm record is 160 bytes");
static_assert(offsetof(SKY_ALARM, address) == 36, "address at 36");
static_assert(offsetof(SKY_ALARM, kind) == 88, "kind at 88");
static_assert(offsetof(SKY_ALARM, state) == 128, "state at 128");
static_assert(sizeof(SKY_DISCOVERED) == 160, "discovery record is 160 bytes");
static_assert(offsetof(SKY_DISCOVERED, name) == 36, "name at 36");
static_assert(offsetof(SKY_DISCOVERED, address) == 68, "address at 68");
static_assert(offsetof(SKY_DISCOVERED, port) == 116, "port at 116");
static_assert(offsetof(SKY_DISCOVERED, mac) == 118, "MAC at 118");
static_assert(sizeof(SKY_MCAST_GROUP) == 56, "group record is 56 bytes");
static_assert(sizeof(SKY_DISCOVERY_PARAM) == 12, "discovery parameters are 12 bytes");

enum : int32_t { SKY_MEDIA_VIDEO = 1, SKY_MEDIA_AUDIO = 2 };
enum : int32_t { SKY_FRAME_KEY = 1, SKY_FRAME_OTHER = 2 };
enum : int32_t { SKY_ALARM_INPUT = 1, SKY_ALARM_MOTION = 2, SKY_ALARM_TAMPERING = 3, SKY_ALARM_VIDEO_LOST = 4,
                 SKY_ALARM_DISK = 5 };
// PTZ commands: 1 move (pointer to three words: pan, tilt, zoom speeds), 2 zoom
// (value the speed, negative out), 3 iris open, 4 iris close, 6 focus near,
// 7 focus far, 38 stop.
enum : int32_t { SKY_PTZ_MOVE = 1, SKY_PTZ_ZOOM = 2, SKY_PTZ_IRIS_OPEN = 3, SKY_PTZ_IRIS_CLOSE = 4,
                 SKY_PTZ_FOCUS_NEAR = 6, SKY_PTZ_FOCUS_FAR = 7, SKY_PTZ_STOP = 38 };
// Video controller controls: 1 asks for a key frame.
enum : int32_t { SKY_VIDEO_KEY_FRAME = 1 };
// Alarm-centre messages: -204 the device's connection was lost.
enum : int32_t { SKY_MSG_OFFLINE = -204 };
enum : int32_t {
    SKY_OK = 0, SKY_ERR_PARAMETER = -1, SKY_ERR_HANDLE = -2, SKY_ERR_CONNECT = -3, SKY_ERR_PASSWORD = -4,
    SKY_ERR_TIMEOUT = -5, SKY_ERR_DEVICE = -6, SKY_ERR_STATE = -7, SKY_ERR_EXISTS = -8
};

extern "C" {
typedef void (*SKY_FrameCallback)(int32_t controller, const SKY_FRAME* frame, void* user);
typedef void (*SKY_AlarmCallback)(int32_t value, const SKY_ALARM* alarm, void* user);
typedef void (*SKY_MessageCallback)(int32_t value, const char* address, const char* id, int32_t messageId,
                                    void* user);
typedef void (*SKY_DeviceCallback)(int32_t value, const SKY_DISCOVERED* device, void* user);
}

// The exports (typedef name = PFN_ + export).
#define SKY_API_LIST(X)                                                                                     \
    X(int32_t, SDK_Init, (void))                                                                            \
    X(int32_t, SDK_UnInit, (void))                                                                          \
    X(int32_t, SDK_Login, (int32_t* login, const SKY_LOGIN_INFO* info, int32_t timeoutMs))                 \
    X(int32_t, SDK_Logout, (int32_t login))                                                                 \
    X(int32_t, SDK_VideoController_Open, (int32_t login, int32_t channel, int32_t streamType,              \
                                          int32_t withAudio, int32_t* controller))                          \
    X(int32_t, SDK_VideoController_SetAVDataCallback, (int32_t controller, SKY_FrameCallback callback,     \
                                                       void* user))                                        \
    X(int32_t, SDK_VideoController_StartVideo, (int32_t controller))                                        \
    X(int32_t, SDK_VideoController_Ctrl, (int32_t controller, int32_t value))                               \
    X(int32_t, SDK_VideoController_StopVideo, (int32_t controller))                                         \
    X(int32_t, SDK_VideoController_Close, (int32_t controller))                                             \
    X(int32_t, SDK_PTZController_OpenPTZ, (int32_t login, int32_t channel, int32_t* ptz))                  \
    X(int32_t, SDK_PTZController_Ctrl, (int32_t ptz, int32_t command, int32_t value, const void* pointer)) \
    X(int32_t, SDK_PTZController_ClosePTZ, (int32_t ptz))                                                   \
    X(int32_t, SDK_AlarmCenter_Init, (int32_t* centre))                                                     \
    X(int32_t, SDK_AlarmCenter_Release, (int32_t centre))                                                   \
    X(int32_t, SDK_AlarmCenter_Open, (int32_t centre))                                                      \
    X(int32_t, SDK_AlarmCenter_SetAlarmCallback, (int32_t centre, SKY_AlarmCallback callback, void* user))  \
    X(int32_t, SDK_AlarmCenter_SetMessageCallback, (int32_t centre, SKY_MessageCallback callback,          \
                                                    void* user))                                           \
    X(int32_t, SDK_AlarmCenter_AddDevice, (int32_t centre, const SKY_LOGIN_INFO* device))                  \
    X(int32_t, SDK_AlarmCenter_RemoveDevice, (int32_t centre, const SKY_LOGIN_INFO* device))               \
    X(int32_t, SDK_Discovery_Init, (int32_t* discovery, const SKY_MCAST_GROUP* group,                     \
                                    const SKY_DISCOVERY_PARAM* param, int32_t interfaces, int32_t ttl))   \
    X(int32_t, SDK_Discovery_SetDeviceCallback, (int32_t discovery, SKY_DeviceCallback callback,           \
                                                 void* user))                                              \
    X(int32_t, SDK_Discovery_Start, (int32_t discovery))                                                    \
    X(int32_t, SDK_Discovery_Stop, (int32_t discovery))

#define SKY_DECLARE(ret, name, args) \
    extern "C" __attribute__((visibility("default"))) ret name args; typedef ret(*PFN_##name) args;
SKY_API_LIST(SKY_DECLARE)
#undef SKY_DECLARE

// Where the discovery finds the simulator's LAN answerer: VANTOR_SIM_LAN
// ("address:port" on loopback, default 127.0.0.1:34569). The multicast group
// the caller names is kept and sent along; no datagram leaves the machine.
