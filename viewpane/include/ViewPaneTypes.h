// Enumerations of the video window grid. They appear in the exported class and
// in its signal signatures, so their names are part of the interface: a caller
// that connects by signature writes them as they stand here, and registers
// Btn_type_EX as a meta type before it connects a grid signal queued.

#ifndef VIEWPANE_VIEWPANETYPES_H
#define VIEWPANE_VIEWPANETYPES_H

#include <QtGlobal>

#if defined(VIEWPANE_BUILDING)
#define VIEWPANE_EXPORT Q_DECL_EXPORT
#else
#define VIEWPANE_EXPORT Q_DECL_IMPORT
#endif

// Kind of a grid: which frames it builds and which tool bar it carries.
enum _WND_TYPE {
    WND_MONITOR = 0,   // live windows with the live-view tool bar
    WND_ALARM = 1,     // alarm windows, no tool bar
    WND_PLAYBACK = 2   // playback windows with the playback tool bar
};

// How the shown windows are arranged.
enum __WND_SHOW_MODE {
    SHOW_GRID = 0,      // the shown windows are laid out in cells
    SHOW_SINGLE = 1,    // the layout size is 1: window 0 fills the window area
    SHOW_MAXIMIZED = 2  // one window maximised by double click, the others hidden
};

// Button codes, the same numbers in both directions: the bars and frames emit
// them, SetWndBtnState receives them.
enum Btn_type_EX {
    BTN_STOP = 0,
    BTN_RECORD = 1,
    BTN_STOP_ALL_RECORD = 2,
    BTN_CAPTURE = 3,
    BTN_AUDIO = 4,
    BTN_OPEN = 5,
    BTN_PLAY = 6,
    BTN_FAST = 7,
    BTN_SLOW = 8,
    BTN_CONFIG = 9,
    BTN_SWITCH_BAR = 10,
    BTN_VIEW4 = 11,
    BTN_VIEW8 = 12
};

// What the lower row of the playback bar shows.
enum PlaybackViewType {
    VIEW_PROGRESS = 0,
    VIEW_TIMER = 1
};

// Kinds of text a window takes (there is no 2).
enum WndMessage_type {
    MSG_SPEED = 1,
    MSG_TITLE = 3,
    MSG_TITLE2 = 4,
    MSG_TEXT = 5
};

// Directions of mouse PTZ and wheel zoom, the second argument of
// CViewPane::sig_SendPtzCommand; the third is 0 for start and 1 for stop.
// 0 is the centre of the surface (no direction).
enum PtzPadDirection {
    PTZ_PAD_NONE = 0,
    PTZ_PAD_UP = 1,
    PTZ_PAD_DOWN = 2,
    PTZ_PAD_LEFT = 3,
    PTZ_PAD_RIGHT = 4,
    PTZ_PAD_LEFT_UP = 5,
    PTZ_PAD_LEFT_DOWN = 6,
    PTZ_PAD_RIGHT_UP = 7,
    PTZ_PAD_RIGHT_DOWN = 8,
    PTZ_PAD_ZOOM_IN = 9,
    PTZ_PAD_ZOOM_OUT = 10
};

#endif
