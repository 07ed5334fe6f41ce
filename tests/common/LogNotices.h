#pragma once
// The operation-log notices queued in the state hub, oldest first; taking
// them empties the queue.

#include "core/AppContext.h"
#include "core/LogicMsg.h"

#include <QString>
#include <QStringList>

inline QStringList TakeLogNotices()
{
    QStringList texts;
    LogicMsg m;
    while (CAppContext::Instance()->TakeFirstEvent(m) == 0)
        if (m.command == 5 && m.Word(5) == 10)
            texts << QString::fromUtf8(m.area1);
    return texts;
}
