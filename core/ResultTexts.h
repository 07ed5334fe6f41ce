#pragma once
// Result texts and code mappings: the operator's words for the results of the
// logic layer, and the mappings between adapter codes, alarm kinds, capture
// type codes and the command lines of the backup program. No state, no lock.

#include "adapters/common/AdapterInterface.h"
#include "core/DataTypes.h"
#include "core/LogicMsg.h"

#include <QByteArray>
#include <QString>

// The codes an adapter reports when a live stream cannot be opened are the
// adapter interface's LiveOpenError.

// Commands of the backup program's control connection.
enum BackupCommand {
    BACKUP_CMD_START = 0,
    BACKUP_CMD_PAUSE = 1,
    BACKUP_CMD_RESUME = 2,
    BACKUP_CMD_QUIT = 3,
    BACKUP_CMD_RESTART = 4
};

// The translation key of the prompt for a message: chosen by word 0 (3 open
// video, 6 stream event, 7 playback event, 14 snapshot, 403 playback start);
// empty for any other command.
QString ResultMessageKey(int command, int result, int code);

// The translated prompt text for a message (its key when the language has no
// text); empty for commands without one.
QString ResultMessage(const LogicMsg& msg);

// The words of a live window whose device is not online: a device without
// an address (the stand-in of one the catalogue lost) is never connected, so
// its window says so; any other is being connected.
QString WaitingWindowText(const DEVICE_INFO& device);

// The translated text for word 5 of an open-video result.
QString LiveViewResultMessage(const LogicMsg& msg);
QString LiveViewResultMessage(int code);

void MapOpenVideoError(int adapterCode, int& result);
void MapStreamEventError(int event, int& result);

// Alarm kind to capture type code and back; unknown values leave the output.
void CaptureTypeCode(int kind, int& code, bool alarm);
void CaptureTypeIndex(int code, int& kind);

// Backup program command code to its line (with the line feed) and back;
// unknown values leave the output.
void BackupCommandText(int code, QByteArray& line);
void BackupCommandCode(const QByteArray& line, int& code);
