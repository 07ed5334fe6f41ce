#pragma once
// The texts of alarm and operator notices shared by the notice bar, the
// notice window and its log search: alarm type names, a device's shown name,
// the bar's one-line text and the window's description. Device look-ups
// take copies from the data store; a device that is gone gives empty parts.
// GUI thread (the translation service).

#include "core/AlarmNotice.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace AlarmNoticeText {

// The translated name of an alarm type 0..7; empty for any other type.
QString TypeName(int alarmType);
// The device's name, its address when the name is empty; false (name
// empty) when the data store has no such device.
bool DeviceName(int deviceId, QString& name);
// Local time of seconds since 1970 as "hh:mm:ss" / "yyyy-MM-dd hh:mm:ss".
QString ClockText(int64_t seconds);
QString DateTimeText(int64_t seconds);
// The notice bar's text of an alarm notice: "[type] hh:mm:ss device_channel".
QString BarText(const AlarmNotice& notice);
// The notice window's description of an alarm notice; empty when its device
// is gone. withChannel false leaves the channel out (types 4 to 7).
QString Description(const AlarmNotice& notice, const QString& typeName, bool withChannel);
// The text cut to at most maxBytes of UTF-8 without splitting a character.
QString CutUtf8(const QString& text, size_t maxBytes = 255);

} // namespace AlarmNoticeText
