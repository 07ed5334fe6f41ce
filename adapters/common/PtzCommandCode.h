#pragma once
// One numbering of PTZ commands shared by the PTZ panels, the logic layer and
// every adapter. Each adapter maps these codes onto its vendor's commands and
// refuses (false) a code it does not map.

enum PtzCommandCode {
    PTZ_UP = 0,
    PTZ_DOWN = 1,
    PTZ_LEFT = 2,
    PTZ_RIGHT = 3,
    PTZ_ZOOM_IN = 4,
    PTZ_ZOOM_OUT = 5,
    PTZ_FOCUS_NEAR = 6,
    PTZ_FOCUS_FAR = 7,
    PTZ_IRIS_OPEN = 8,
    PTZ_IRIS_CLOSE = 9,
    PTZ_GET_PRESETS = 10,
    PTZ_GOTO_PRESET = 11,
    PTZ_SET_PRESET = 12,
    PTZ_CLEAR_PRESET = 13,
    PTZ_RUN_CRUISE = 14,
    PTZ_LAMP = 15,
    PTZ_UP_LEFT = 32,
    PTZ_UP_RIGHT = 33,
    PTZ_DOWN_LEFT = 34,
    PTZ_DOWN_RIGHT = 35,
    PTZ_GET_CRUISES = 36,
    PTZ_ADD_CRUISE_POINT = 37,
    PTZ_DEL_CRUISE_POINT = 38,
    PTZ_CLEAR_CRUISE = 39,
    PTZ_AUTO_PAN_START = 40,
    PTZ_AUTO_PAN_STOP = 41,
    PTZ_SET_LEFT_LIMIT = 42,
    PTZ_SET_RIGHT_LIMIT = 43,
    PTZ_LINE_SCAN_START = 44,
    PTZ_LINE_SCAN_STOP = 45,
    PTZ_PATTERN_RECORD_START = 46,
    PTZ_PATTERN_RECORD_STOP = 47,
    PTZ_PATTERN_RUN = 48,
    PTZ_PATTERN_STOP = 49,
    PTZ_AUX_ON = 53,
    PTZ_AUX_OFF = 54
};
