#pragma once
// LogicMsg: the fixed-size command record between the UI and the logic modules
// and between the modules themselves. 145 little-endian 32-bit words, copied by
// value. The UI side fills and reads words 0-142 (572 bytes); words 143 and 144
// (source and destination module) are set inside the logic layer.

#include <QMetaType>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/VantorTypes.h"

enum { LOGIC_MSG_BYTES = 580, LOGIC_MSG_UI_BYTES = 572, LOGIC_MSG_WORDS = 145, LOGIC_MSG_AREA_BYTES = 256 };

// Word 1: kind of record.
enum MsgKind {
    LMSG_KIND_REQUEST = 0,
    LMSG_KIND_RESPONSE = 1,
    LMSG_KIND_NOTIFY = 2
};

// Words 143 and 144: modules of the logic layer. There is no module 5; a record
// addressed to 5 (or to any id no module has) is handled by the router.
enum ModuleId {
    LMOD_LOGIC = 0,
    LMOD_REALPLAY = 1,
    LMOD_DEVTALK = 2,
    LMOD_PLAYBACK = 3,
    LMOD_CONFIGURE = 4,
    LMOD_UI = 6,
    LMOD_LOGINDEVICE = 7
};
static_assert(int(LMOD_LOGIC) == int(MODULE_ROUTER) && int(LMOD_REALPLAY) == int(MODULE_LIVE)
                  && int(LMOD_DEVTALK) == int(MODULE_TALK) && int(LMOD_PLAYBACK) == int(MODULE_PLAYBACK)
                  && int(LMOD_CONFIGURE) == int(MODULE_CONFIG) && int(LMOD_UI) == int(MODULE_UI)
                  && int(LMOD_LOGINDEVICE) == int(MODULE_LOGIN),
              "module ids agree with the shared enumeration");

// Word 3 of responses (and word 5 of notifications 3 and 6).
enum LogicResult {
    LRES_OK = 0,
    LRES_FAILED = -1,
    LRES_BUSY = -2,
    LRES_NOT_ONLINE = -3,
    LRES_TIMEOUT = -5,
    LRES_LOGIN_FAILED = -6,
    LRES_NO_DEVICE = -7,
    LRES_NO_RIGHT = -8,
    LRES_FILE_OPEN_FAILED = -9,
    LRES_CHANNEL_BUSY = -10,
    LRES_OPEN_CHANNEL_FAILED = -11,
    LRES_CONNECT_CAMERA_FAILED = -12,
    LRES_DIGITAL_NOT_CONNECTED = -13,
    LRES_STREAM_ALREADY_OPEN = -14
};

// Word 0: command codes of the logic layer.
enum LogicCmd {
    // Notifications to the UI.
    LMSG_DEVICE_STATUS = 1,
    LMSG_ALARM = 2,
    LMSG_OPEN_VIDEO_RESULT = 3,
    LMSG_ALARM_LINKAGE = 4,
    LMSG_ALARM_POPUP = 5,
    LMSG_STREAM_EVENT = 6,
    LMSG_PLAYBACK_EVENT = 7,
    LMSG_DEVICE_INFO_CHANGED = 8,
    LMSG_LAN_SEARCH_PROGRESS = 9,
    LMSG_RECORD_FILE_CLOSED = 10,
    LMSG_RECORD_DISK_FULL = 11,
    LMSG_VOLUME_VALUE = 12,
    LMSG_DECODE_PASSWORD_NEEDED = 13,
    LMSG_SNAPSHOT_RESULT = 14,
    LMSG_VIDEO_COLOR_VALUE = 15,
    // Served by the router.
    LMSG_DEVICE_REMOVED = 101,
    // Live video, 152-199.
    LMSG_CLOSE_WINDOW_VIDEO = 152,
    LMSG_CLOSE_CAMERA_VIDEO = 153,
    LMSG_CLOSE_DEVICE_VIDEO = 154,
    LMSG_EXCHANGE_WINDOWS = 156,
    LMSG_START_RECORD = 157,
    LMSG_STOP_RECORD = 158,
    LMSG_SET_DECODE_PASSWORD = 159,
    LMSG_SWITCH_STREAM = 160,
    LMSG_OPEN_VIDEO = 161,
    LMSG_SNAPSHOT = 163,
    LMSG_SOUND_ON = 164,
    LMSG_SOUND_OFF = 165,
    LMSG_SET_VIDEO_COLOR = 166,
    LMSG_GET_VIDEO_COLOR = 167,
    LMSG_SET_VOLUME = 168,
    LMSG_GET_VOLUME = 169,
    LMSG_SET_ZOOM_RECT = 170,
    LMSG_SET_DRAW_RECT = 171,
    LMSG_DROP_DEVICE_VIDEO = 172,
    // Device login, 202-249.
    LMSG_LOGIN_DEVICE = 202,
    LMSG_AUTO_LOGIN_ON = 203,
    LMSG_AUTO_LOGIN_OFF = 204,
    LMSG_DEVICE_LOST = 205,
    LMSG_LOGOUT_DEVICE = 206,
    // Configuration, PTZ, search and time, 252-349.
    LMSG_PTZ_GET_PRESETS = 252,
    LMSG_PTZ_SET_PRESET = 253,
    LMSG_PTZ_DELETE_PRESET = 254,
    LMSG_PTZ_GET_CRUISES = 255,
    LMSG_PTZ_ADD_CRUISE_POINT = 256,
    LMSG_PTZ_DELETE_CRUISE_POINT = 257,
    LMSG_PTZ_CLEAR_CRUISE = 258,
    LMSG_PTZ_MOVE = 259,
    LMSG_PTZ_CONTROL = 260,
    LMSG_PTZ_CONTROL_LOGIN = 261,
    LMSG_GET_CONFIG = 262,
    LMSG_SET_CONFIG = 263,
    LMSG_GET_CHANNEL_NAMES = 264,
    LMSG_SET_CHANNEL_NAMES = 265,
    LMSG_GET_DIGITAL_TOUR = 267,
    LMSG_SET_DIGITAL_TOUR = 268,
    LMSG_LINK_TO_DECODER = 269,
    LMSG_GET_SCREEN_DIVISION = 270,
    LMSG_SET_SCREEN_DIVISION = 271,
    LMSG_GET_CHANNEL_CONFIG = 272,
    LMSG_IO_CONTROL = 273,
    LMSG_SET_NET_CONFIG = 274,
    LMSG_SET_CONFIG_OVER_NET = 275,
    LMSG_SYNC_DEVICE_TIME = 276,
    LMSG_SEARCH_LAN_DEVICES = 277,
    // Talk, 352-399.
    LMSG_START_TALK = 352,
    LMSG_STOP_TALK = 353,
    LMSG_DROP_DEVICE_TALK = 354,
    // Playback, 402-499.
    LMSG_QUERY_RECORD_FILES = 402,
    LMSG_START_PLAYBACK = 403,
    LMSG_STOP_PLAYBACK = 404,
    LMSG_PAUSE_PLAYBACK = 405,
    LMSG_SEEK_PLAYBACK = 406,
    LMSG_PLAYBACK_CONTROL = 407,
    LMSG_SET_PLAYBACK_DECODE_PASSWORD = 408
};

// Word indexes the code names most often.
enum LogicWord {
    LW_COMMAND = 0,
    LW_KIND = 1,
    LW_SEQ = 2,
    LW_RESULT = 3,
    LW_CHANNEL = 4,   // mostly the channel
    LW_DEVICE = 10,   // mostly the device id
    LW_AREA1 = 14,
    LW_AREA2 = 78,
    LW_CONTEXT = 142,
    LW_SOURCE = 143,
    LW_DEST = 144
};

struct LogicMsg
{
    int32_t command;               // word 0
    int32_t kind;                  // word 1, MsgKind
    int32_t seq;                   // word 2, request sequence number
    int32_t result;                // word 3, LogicResult of a response
    int32_t param[10];             // words 4-13; param[0] is word 4, param[6] word 10
    char area1[LOGIC_MSG_AREA_BYTES]; // words 14-77: text or block
    char area2[LOGIC_MSG_AREA_BYTES]; // words 78-141: second text or block
    int32_t context;               // word 142: context key (or a plain value)
    int32_t source;                // word 143, ModuleId of the sender
    int32_t dest;                  // word 144, ModuleId of the receiver

    // Word n (0-144) of the record; out-of-range indexes read 0 and write nothing.
    int32_t Word(int n) const
    {
        int32_t v = 0;
        if (n >= 0 && n < LOGIC_MSG_WORDS)
            std::memcpy(&v, reinterpret_cast<const char*>(this) + 4 * n, 4);
        return v;
    }
    void SetWord(int n, int32_t v)
    {
        if (n >= 0 && n < LOGIC_MSG_WORDS)
            std::memcpy(reinterpret_cast<char*>(this) + 4 * n, &v, 4);
    }
    void Clear() { std::memset(this, 0, sizeof(*this)); }
};

static_assert(sizeof(LogicMsg) == 580, "LogicMsg is 145 words");
static_assert(offsetof(LogicMsg, command) == 0, "word 0");
static_assert(offsetof(LogicMsg, kind) == 4, "word 1");
static_assert(offsetof(LogicMsg, seq) == 8, "word 2");
static_assert(offsetof(LogicMsg, result) == 12, "word 3");
static_assert(offsetof(LogicMsg, param) == 16, "words 4-13");
static_assert(offsetof(LogicMsg, param) + 6 * 4 == 40, "word 10, the device id");
static_assert(offsetof(LogicMsg, area1) == 56, "first area at byte 56");
static_assert(offsetof(LogicMsg, area2) == 312, "second area at byte 312");
static_assert(offsetof(LogicMsg, context) == 568, "word 142");
static_assert(offsetof(LogicMsg, source) == 572, "word 143");
static_assert(offsetof(LogicMsg, dest) == 576, "word 144");
static_assert(offsetof(LogicMsg, source) == LOGIC_MSG_UI_BYTES, "the UI part ends at the source word");
static_assert(std::is_trivially_copyable<LogicMsg>::value, "records are copied as bytes");
static_assert(std::is_standard_layout<LogicMsg>::value, "records are copied as bytes");

Q_DECLARE_METATYPE(LogicMsg)

// Registers LogicMsg with Qt's meta-type system so that queued signals can
// carry it. Safe to call more than once and from any thread.
void RegisterLogicMsgMetaType();

// Human-readable name of a module id, for debug lines.
const char* LogicModuleName(int moduleId);
