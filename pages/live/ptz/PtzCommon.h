#pragma once
// Small pieces the PTZ panel and its set-up pop-ups share: the channel key,
// request records, the preset name as it travels and is stored, and the
// limits of the inputs. GUI thread unless noted.

#include "core/DataTypes.h"
#include "core/LogicMsg.h"

#include <QByteArray>
#include <QString>

class CPlayWndInfo;

namespace Ptz {

// Limits of the set-up inputs: a preset number travels in one byte of the
// stored record, a preset name in 32 bytes with its terminating zero, and a
// cruise holds 64 points.
enum {
    kPresetMin = 1,
    kPresetMax = 255,
    kNameMaxBytes = 31,
    kCruiseMin = 1,
    kCruiseMax = 8,
    kStayMin = 1,
    kStayMax = 255,
    kSpeedMin = 1,
    kSpeedMax = 15,
    kMaxCruisePoints = MAX_TOUR_POINTS,
    kPresetItems = 255,
    kCruiseItems = 64
};

// Toggle record fields as the panel shows them: the running function and
// the auxiliary switches.
enum { kFnNone = 0, kFnLineScan = 1, kFnPattern = 2, kFnCruise = 3, kFnAutoPan = 4 };
// The panel's own codes of the wiper and the light (auxiliary 1 and 2).
enum { kPanelWiper = 15, kPanelLight = 16 };

// "%1:%2" of a device id and a channel. Any thread.
QByteArray ChannelKey(int device, int channel);

// The UTF-8 bytes of a name held to at most kNameMaxBytes, cut before a
// character that would not fit whole. Any thread.
QByteArray ClipName(const QString& name);

// A request record: every word 0 but the command and kind 0.
LogicMsg NewRequest(int command);

// Whether the auxiliary switch (1 wiper, 2 light) is on in a toggle record.
bool AuxOn(const PtzToggleState& state, int aux);

// The name of a preset record as text (UTF-8, zero-terminated within 32 bytes).
QString PresetName(const PtzPresetInfo& preset);

// The window record when that live window shows video (state 1), else null.
CPlayWndInfo* OpenWindow(int wnd);

} // namespace Ptz
