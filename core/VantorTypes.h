#pragma once
// Enumerations shared by the data store, the logic layer, the window grid and
// the pages. The PTZ numbering is shared with the adapters and lives beside
// their interface.

#include "adapters/common/PtzCommandCode.h"

// Kinds of alarm a device raises.
enum AlarmType {
    ALARM_INPUT = 0,
    ALARM_MOTION = 1,
    ALARM_VIDEO_TAMPER = 2,
    ALARM_VIDEO_LOSS = 3,
    ALARM_DISK_FULL = 4,
    ALARM_DISK_ERROR = 5,
    ALARM_SOUND = 6,
    ALARM_DISCONNECT = 7
};

// Rights of a user, one bit each. The administrator holds every right except
// decoder control.
enum UserPowerBit {
    POWER_MONITOR_PLAN = 0,
    POWER_PLAYBACK = 1,
    POWER_PTZ = 2,
    POWER_BACKUP = 3,
    POWER_DEVICE_MANAGE = 4,
    POWER_DECODER = 5,
    POWER_ALARM_LINK = 6,
    POWER_EMAP = 7
};

// Buttons of a video window's tool bar.
enum Btn_type_EX {
    BTN_STOP = 0,
    BTN_RECORD = 1,
    BTN_STOP_ALL_RECORD = 2,
    BTN_CAPTURE = 3,
    BTN_AUDIO = 4,
    BTN_OPEN_FILE = 5,
    BTN_PLAY_PAUSE = 6,
    BTN_FAST = 7,
    BTN_SLOW = 8,
    BTN_SWITCH_PROGRESS = 10,
    BTN_FOUR_VIEW = 11,
    BTN_EIGHT_VIEW = 12
};

// Kinds of text shown in a video window.
enum WndMessage_type {
    WND_MSG_SPEED = 1,
    WND_MSG_TITLE = 3,
    WND_MSG_SECOND_TITLE = 4,
    WND_MSG_MESSAGE = 5
};

// The kind of a window grid.
enum _WND_TYPE {
    WND_TYPE_LIVE = 0,
    WND_TYPE_ALARM = 1,
    WND_TYPE_PLAYBACK = 2
};

// How a grid shows its windows.
enum __WND_SHOW_MODE {
    WND_SHOW_GRID = 0,
    WND_SHOW_ONE = 1,
    WND_SHOW_ONE_MAX = 2
};

// The playback grid's view of time.
enum PlaybackViewType {
    PLAYBACK_VIEW_PROGRESS = 0,
    PLAYBACK_VIEW_TIMER_SLIDER = 1
};

// Record types of recordings; pictures add 10.
enum RecordKind {
    RECORD_ALL = 0,
    RECORD_ALARM = 1,
    RECORD_MOTION = 2,
    RECORD_NORMAL = 3,
    RECORD_MANUAL = 4,
    RECORD_PICTURE_OFFSET = 10
};

// Device types.
enum DeviceKind {
    DEVICE_DVR = 1,
    DEVICE_IPC = 2,
    DEVICE_DECODER = 3
};

// Module ids of the logic layer (there is no module 5).
enum LogicModuleId {
    MODULE_ROUTER = 0,
    MODULE_LIVE = 1,
    MODULE_TALK = 2,
    MODULE_PLAYBACK = 3,
    MODULE_CONFIG = 4,
    MODULE_UI = 6,
    MODULE_LOGIN = 7
};
