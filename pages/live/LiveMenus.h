#pragma once
// The live page's decisions as plain functions: the entries of the live
// window's context menu and of the device tree's menu (code, text key,
// checked), the plan of an open-all action over the grid, the PTZ code of a
// mouse direction, the enable flag of a region, the exchange check and the
// snapshot file name. No widget is shown here, so tests read the entries
// without running a menu; the page and the tree turn them into QMenu actions.
// Any thread (pure functions).

#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QString>

#include <vector>

struct DEVICE_INFO;

namespace LiveMenus {

// The grid holds at most this many live windows.
constexpr int kMaxWindows = 64;

// One menu entry; a separator has code 0 and no text.
struct Entry {
    int code = 0;
    QString key;          // translation key of the text
    bool checkable = false;
    bool checked = false;
    bool separator() const { return code == 0 && key.isEmpty(); }
};

// ---- the live window's context menu ----

// LiveWindowMenuAction: the data of each entry of the window menu.
enum LiveWindowMenuAction {
    LWMA_PTZ_SIMULATE = 2,
    LWMA_REGION_ENLARGE = 3,
    LWMA_CLOSE_VIDEO = 4,
    LWMA_CLOSE_ALL = 5,
    LWMA_RECORD = 6,
    LWMA_SAVE_VIDEO_GROUP = 7
};

struct WindowMenuInput {
    bool windowOpen = false;     // the record's state is 1
    bool deviceKnown = false;    // its device is in the data store
    int maker = 0;               // DevFac
    int functionMode = 0;        // -1, 0, 1 PTZ simulation, 2 region enlarge
    bool channelRecording = false;
    bool videoGroupSwitch = false;  // "Login/videogroup"
};

// Empty: no menu is shown.
QList<Entry> WindowMenu(const WindowMenuInput& in);

// ---- the device tree's menu ----

enum TreeMenuAction {
    TMA_REMOTE_CONFIG = 300,
    TMA_SYNC_TIME = 301,
    TMA_TALK = 302,
    TMA_REFRESH_CHANNEL_NAMES = 303,
    TMA_MAIN_STREAM = 305,
    TMA_SUB_STREAM = 306,
    TMA_OPEN_ALL = 307,
    TMA_OPEN_ALL_MAIN = 308,
    TMA_OPEN_ALL_SUB = 309,
    TMA_CLOSE_ALL = 310,
    TMA_GROUP_OPEN_ALL_MAIN = 313,
    TMA_GROUP_OPEN_ALL_SUB = 314,
    TMA_REMOVE_FROM_GROUP = 317,
    TMA_DISSOLVE_GROUP = 318
};

struct TreeMenuInput {
    int nodeKind = 0;            // 0 group, 1 device, 2 channel, 3 alarm output, 4 video group, 5 its channel
    bool deviceKnown = false;
    int devType = 0;             // 2 or 3: camera or decoder; else recorder
    int maker = 0;               // DevFac
    int state = 0;               // 0 logged out, 2 online, 3 connection lost
    int addressMode = 0;         // bIp
    int loginFlag = 0;           // the flag byte of the login answer
    int loginWord = 0;           // the last word of the login answer
    int talkValue = 0;           // the sixth value of the login answer
    bool talkingWithThis = false;
};

// The input for a row of a device (kind 1, 2 or 5) from its record.
TreeMenuInput TreeInputOf(int nodeKind, const DEVICE_INFO* dev, int state, bool talkingWithThis);

// Empty: no menu is shown.
QList<Entry> TreeMenu(const TreeMenuInput& in);

// ---- open-all of a recorder's channels ----

struct OpenStep {
    int channel = 0;
    int wnd = 0;
};

struct OpenAllPlan {
    int growTo = 0;        // > 0: the layout is first changed to this many windows
    int stream = 1;        // 1 main, 2 sub
    int flag = 0;          // the open flag of the requests
    std::vector<OpenStep> steps;
    int activeAfter = 0;   // the window after the last one filled
};

// A layout request of n windows as the grid can hold it (above 64 gives 64).
int LayoutRequest(int n);

// Plans 307, 308 or 309 on a recorder of `channels` channels with the
// active window `active`, a layout of `layoutCount` windows, the grid's show
// mode and the device's address mode. The windows wrap around the layout;
// once every window is used the remaining channels stay closed.
OpenAllPlan PlanOpenAll(int code, int channels, int active, int layoutCount, int showMode, int addressMode);

// ---- the page's small decisions ----

// The PTZ command of a mouse direction of the grid (-1 for no direction).
int PtzCodeOfDirection(int direction);

// The enable flag of a region report: 0 when x of p1 is beyond max(x of p2,
// 0) or when both points are (0, 0), else 1.
int RegionEnableFlag(const QPoint& p1, const QPoint& p2);

// One side of a window exchange: the window's state and kind, and whether
// its device is known, its maker and whether its channel's stream is open.
struct ExchangeSide {
    bool exists = false;
    int state = 0;
    int kind = 0;
    bool deviceKnown = false;
    int maker = 0;
    bool streamOpen = false;
};
bool ExchangeAllowed(const ExchangeSide& src, const ExchangeSide& dst);

// The file of a snapshot: in `folder`, named from the device name (its
// address when the name is empty), cleaned of path parts, the channel text
// ("%1_%2" of the translated channel word and channel + 1), the time to the
// millisecond and the window number, so two captures never share a name.
// Empty when the cleaned name would leave the folder.
QString SnapshotPath(const QString& folder, const QString& deviceName, const QString& address,
                     const QString& channelWord, int channel, int wnd, const QDateTime& now, bool bmp);

// A video-group name as it fits the group record: at most 63 UTF-8 bytes,
// cut at a character boundary. Empty for an empty (or blank) name.
QByteArray GroupNameBytes(const QString& name);

} // namespace LiveMenus
