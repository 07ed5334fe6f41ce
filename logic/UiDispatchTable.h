#pragma once
// Where the UI message thread sends each record of the logic layer: the
// response table (by the response's command, with the request it answers)
// and the notification table (by the notification's number), as rows over
// one target interface. The main window is the target in the program; tests
// put a recorder there. Rows whose receivers do not exist yet stay rows: the
// target drops them with a debug line until they are wired.
//
// Runs on the UI message thread. The target's operations must reach widgets
// only through queued signals.

#include <QString>

#include "core/LogicMsg.h"

class CAppContext;

class IUiDispatchTarget
{
public:
    virtual ~IUiDispatchTarget() = default;

    // ---- responses, each with the request it answers ----
    // 152-154, 156-160, 202, 272, 352, 353: the device view handle.
    virtual void DeviceViewResponse(const LogicMsg& kept, const LogicMsg& response) = 0;
    // 252-261: the live option panel's PTZ controls (258 for the set-up
    // pop-ups' cruise tables).
    virtual void PtzResponse(const LogicMsg& kept, const LogicMsg& response) = 0;
    // 262 and 263: the remote-configuration page, with the kept request's
    // sequence number, the response's words 11 and 8 and its result.
    virtual void RemoteConfigGetResult(int seq, int word11, int word8, int result) = 0;
    virtual void RemoteConfigSetResult(int seq, int word11, int word8, int result) = 0;
    // 264-271, 273: the configuration handle.
    virtual void ConfigureResponse(const LogicMsg& kept, const LogicMsg& response) = 0;
    // 274 and 275: the device page.
    virtual void NetConfigResponse(const LogicMsg& kept, const LogicMsg& response) = 0;
    virtual void IpcNetConfigResponse(const LogicMsg& kept, const LogicMsg& response) = 0;
    // 402-406, 408: the playback window.
    virtual void PlaybackResponse(const LogicMsg& kept, const LogicMsg& response) = 0;

    // ---- notifications ----
    // 1, 3, 4, 6, 10, 11, 14: the device view handle.
    virtual void DeviceEvent(const LogicMsg& msg) = 0;
    // 2: the alarm handle.
    virtual void Alarm(const LogicMsg& msg) = 0;
    // 5: word 5 = 10 an operation notice, else an alarm notice.
    virtual void AlarmPopup(const LogicMsg& msg) = 0;
    virtual void OperationLog(const LogicMsg& msg) = 0;
    // 7: the playback window.
    virtual void PlaybackEvent(const LogicMsg& msg) = 0;
    // 8: the device's data changed (word 10).
    virtual void DeviceInfoChanged(int device) = 0;
    // 9: LAN search progress, words 3, 4 and 5.
    virtual void LanSearchProgress(int a, int b, int c) = 0;
    // 12: the volume of the active live window, only when that window shows
    // the device and channel and its sound is on.
    virtual void AudioVoice(int level) = 0;
    // 13: a decode password is needed: live window (port below 64) or
    // playback window (port - 64).
    virtual void LiveWindowMessage(int wnd, int kind, const QString& text) = 0;
    virtual void PlaybackWindowMessage(int wnd, const QString& text) = 0;
    // 15: the live option panel's colour controls.
    virtual void VideoColor(const LogicMsg& msg) = 0;
};

namespace UiDispatchTable {

// Routes a response with its kept request. False when no row takes the
// command: the response is dropped, with the debug line "ui: response <n>
// has no receiver, dropped" unless nothing waits for it by design (155 and
// 407).
bool RouteResponse(const LogicMsg& kept, const LogicMsg& response, IUiDispatchTarget& target);

// Routes a notification; hub gives the live windows for 12. False when
// nothing was passed on (no row, or 12 for a window that does not qualify).
bool RouteNotification(const LogicMsg& msg, CAppContext& hub, IUiDispatchTarget& target);

} // namespace UiDispatchTable
