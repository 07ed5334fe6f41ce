/*
 * Builds a pop-up notification record from a text and a time, which is narrowed to 32 bits on the
 * way.
 */
#include "core/OperationLogNotice.h"

#include "core/XmlHelpers.h"

LogicMsg OperationLogNotice(const QString& text, int64_t secondsSinceEpoch)
{
    LogicMsg msg;
    msg.Clear();
    msg.command = LMSG_ALARM_POPUP;
    msg.kind = LMSG_KIND_NOTIFY;
    msg.SetWord(5, 10);
    msg.SetWord(11, static_cast<int32_t>(secondsSinceEpoch));
    XmlHelpers::CopyText(msg.area1, text.toUtf8().constData());
    return msg;
}
