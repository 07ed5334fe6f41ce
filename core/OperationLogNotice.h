#pragma once
// The record of one line of the operation log as the UI's event queue
// carries it: notification 5 (alarm pop-up) with word 5 = 10 (an operation
// line), word 11 the time in seconds since 1970 (UTC) and the UTF-8 text
// from byte 56, cut on a character boundary so that it and its terminating
// zero fit the 256 bytes of that area. The main window turns it into a
// notice of the notice window and bar and a row of the operation log.

#include <QString>

#include <cstdint>

#include "core/LogicMsg.h"

LogicMsg OperationLogNotice(const QString& text, int64_t secondsSinceEpoch);
