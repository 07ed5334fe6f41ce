/*
 * Turns the number in a message into one call on the target, which does the real work. A response
 * is checked against the configuration pair first, then against a table of number ranges. A
 * notification goes through a switch when its words must be unpacked or a condition tested, and
 * through a table when the record is passed on whole. The handler runs inside the routing call,
 * and the result is true exactly when a target method was called. No state is kept between calls.
 */
#include "logic/UiDispatchTable.h"

#include "core/AppContext.h"
#include "core/Tr.h"
#include "platform/DebugOutput.h"

namespace UiDispatchTable {

namespace {

using ResponseRow = void (IUiDispatchTarget::*)(const LogicMsg&, const LogicMsg&);

struct ResponseRange {
    int first;
    int last;
    ResponseRow handler;
};

// The ranges include both ends and do not overlap, so the order of the rows does not matter.
// Command 158 fails 152-154 and matches 156-160. The gap at 262 and 263 is the configuration pair,
// which RouteResponse takes before it looks here.
const ResponseRange kResponses[] = {
    {152, 154, &IUiDispatchTarget::DeviceViewResponse},
    {156, 160, &IUiDispatchTarget::DeviceViewResponse},
    {202, 202, &IUiDispatchTarget::DeviceViewResponse},
    // 258 too: the set-up pop-ups empty their cruise tables on it.
    {252, 261, &IUiDispatchTarget::PtzResponse},
    {264, 271, &IUiDispatchTarget::ConfigureResponse},
    {272, 272, &IUiDispatchTarget::DeviceViewResponse},
    {273, 273, &IUiDispatchTarget::ConfigureResponse},
    {274, 274, &IUiDispatchTarget::NetConfigResponse},
    {275, 275, &IUiDispatchTarget::IpcNetConfigResponse},
    {352, 353, &IUiDispatchTarget::DeviceViewResponse},
    {402, 406, &IUiDispatchTarget::PlaybackResponse},
    {408, 408, &IUiDispatchTarget::PlaybackResponse},
};

// Answers that nothing on the UI side waits for, dropped without a word:
// 155, and 407 (a playback's speed: the playback's progress shows it).
const int kDroppedResponses[] = {155, LMSG_PLAYBACK_CONTROL};

using NotifyRow = void (IUiDispatchTarget::*)(const LogicMsg&);

struct NotifyEntry {
    int number;
    NotifyRow handler;
};

// A number that has a case in RouteNotification's switch must not be given a row here: every such
// case returns, so the row would never be reached.
const NotifyEntry kNotifications[] = {
    {LMSG_DEVICE_STATUS, &IUiDispatchTarget::DeviceEvent},
    {LMSG_ALARM, &IUiDispatchTarget::Alarm},
    {LMSG_OPEN_VIDEO_RESULT, &IUiDispatchTarget::DeviceEvent},
    {LMSG_ALARM_LINKAGE, &IUiDispatchTarget::DeviceEvent},
    {LMSG_STREAM_EVENT, &IUiDispatchTarget::DeviceEvent},
    {LMSG_PLAYBACK_EVENT, &IUiDispatchTarget::PlaybackEvent},
    {LMSG_RECORD_FILE_CLOSED, &IUiDispatchTarget::DeviceEvent},
    {LMSG_RECORD_DISK_FULL, &IUiDispatchTarget::DeviceEvent},
    {LMSG_SNAPSHOT_RESULT, &IUiDispatchTarget::DeviceEvent},
    {LMSG_VIDEO_COLOR_VALUE, &IUiDispatchTarget::VideoColor},
};

constexpr int kLiveWindows = 64;

} // namespace

bool RouteResponse(const LogicMsg& kept, const LogicMsg& response, IUiDispatchTarget& target)
{
    const int command = response.command;
    // These two cannot be table rows, because their target methods take four ints instead of two
    // records. The sequence number comes from the kept request, the other three values from the
    // response.
    if (command == LMSG_GET_CONFIG || command == LMSG_SET_CONFIG) {
        const int word11 = response.Word(11);
        const int word8 = response.Word(8);
        if (command == LMSG_GET_CONFIG)
            target.RemoteConfigGetResult(kept.seq, word11, word8, response.result);
        else
            target.RemoteConfigSetResult(kept.seq, word11, word8, response.result);
        return true;
    }
    for (const ResponseRange& row : kResponses) {
        if (command >= row.first && command <= row.last) {
            (target.*row.handler)(kept, response);
            return true;
        }
    }
    // Searched only after the table, and only to skip the debug line; the caller gets false either
    // way.
    for (int dropped : kDroppedResponses)
        if (command == dropped)
            return false;
    DebugPrint("ui: response %d has no receiver, dropped", command);
    return false;
}

bool RouteNotification(const LogicMsg& msg, CAppContext& hub, IUiDispatchTarget& target)
{
    switch (msg.command) {
    case LMSG_ALARM_POPUP:
        if (msg.Word(5) == 10)
            target.OperationLog(msg);
        else
            target.AlarmPopup(msg);
        return true;
    case LMSG_DEVICE_INFO_CHANGED:
        target.DeviceInfoChanged(msg.Word(LW_DEVICE));
        return true;
    case LMSG_LAN_SEARCH_PROGRESS:
        target.LanSearchProgress(msg.Word(3), msg.Word(4), msg.Word(5));
        return true;
    case LMSG_VOLUME_VALUE: {
        // Only the active live window, when it shows that channel with its
        // sound on.
        CPlayWndInfo* wnd = hub.FindPreviewWindow(msg.Word(LW_DEVICE), msg.Word(LW_CHANNEL));
        // The null test must stay first, since the other two conditions read the window.
        if (!wnd || !wnd->SoundOn() || wnd->Number() != hub.m_activeLiveWnd.load())
            return false;
        target.AudioVoice(msg.Word(5));
        return true;
    }
    case LMSG_DECODE_PASSWORD_NEEDED: {
        const int port = msg.Word(LW_CHANNEL);
        const QString text = Tr("Tip.Please input right decode password!");
        if (port < 0)
            return false;
        // Ports 0 to 63 are live windows and higher ones are playback windows counted from zero
        // again: port 63 is live window 63, port 64 playback window 0, port 70 playback window 6.
        if (port < kLiveWindows)
            target.LiveWindowMessage(port, 0, text);
        else
            target.PlaybackWindowMessage(port - kLiveWindows, text);
        return true;
    }
    default:
        break;
    }
    for (const NotifyEntry& row : kNotifications) {
        if (msg.command == row.number) {
            (target.*row.handler)(msg);
            return true;
        }
    }
    DebugPrint("ui: notification %d has no receiver, dropped", msg.command);
    return false;
}

} // namespace UiDispatchTable
