#pragma once
// Enumerations shared by the data store, the logic layer, the window grid and
// the pages. The PTZ numbering is shared with the adapters and lives beside
// their interface. The window grid's own enumerations (window-button codes,
// grid kinds, show modes, playback views, window texts) are defined once, in
// the grid library's public header, which needs Qt Core only; the engine
// takes them from there and links nothing of the library.

#include "adapters/common/PtzCommandCode.h"
#include "viewpane/include/ViewPaneTypes.h"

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
