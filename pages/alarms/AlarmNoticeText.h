#pragma once
// The one-line text of a notice of the state hub: its time, the device and
// channel and the kind of alarm, or the operation's own text.

#include <QString>

namespace AlarmNoticeText {

// The text of the alarm notice with that id; empty when it is not open.
QString OfAlarm(long noticeId);
// The text of an operation notice with its own text.
QString OfOperation(long noticeId, const QString& text);

} // namespace AlarmNoticeText
