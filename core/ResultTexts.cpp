/*
 * Translates between number codes and words by fixed switches and one table. A prompt takes two
 * steps: the command picks a key function, which turns a code into a translation key, and Tr()
 * makes the shown text of it. The Map, Capture and Backup functions write their answer through a
 * reference; the two Map functions set it for any input, the others leave it untouched for a value
 * they don't know.
 */
#include "core/ResultTexts.h"
#include "core/Tr.h"

namespace {

const char* const kUnknownError = "Tip.Unknown error!";

const char* OpenVideoKey(int code)
{
    switch (code) {
    case 0: return "Tip.Success!";
    case -1: return kUnknownError;
    case -3: return "Tip.The device is not online!";
    case -5: return "Tip.Network time out";
    case -7: return "Tip.Can't find the device!";
    case -11: return "Tip.Error Happens When Open Channel";
    case -12: return "Tip.Connect Camera Failed!";
    case -13: return "Tip.The digi channel has not connected!";
    case -14: return "Tip.Camera Is Opened";
    default: return kUnknownError;
    }
}

// Each command has its own table, since the same number differs in meaning: -7 is a removed device
// here, but a device not found in OpenVideoKey.
const char* SnapshotKey(int result)
{
    switch (result) {
    case -8: return "Tip.Capture error:No power!";
    case -7: return "Tip.Capture error:The device is removed!";
    case -6: return "Tip.Capture error:Login device failed!";
    case -2: return "Tip.Capture error:Disk full!";
    default: return "Tip.Capture error:Unknown error!";
    }
}

// Has no entry for 0, so a success passed here would read as an unknown error.
const char* PlaybackStartKey(int result)
{
    switch (result) {
    case -10: return "Tip.The channel is opened!";
    case -9: return "Tip.Open file failed!";
    case -8: return "Tip.No power!";
    case -7: return "Tip.The device is removed!";
    default: return kUnknownError;
    }
}

// Indexed by BackupCommand, so the order must follow the enum: entry 2 is the resume line. Both
// directions use this table, spelling included.
const char* const kBackupLines[] = {
    "qprocess::start\n",
    "qprocess::pause\n",
    "qprocess::resum\n",
    "qprocess::quite\n",
    "qprocess::restart\n",
};

} // namespace

// Open video and stream events are told apart by `code`, snapshot and playback start by `result`;
// a playback event looks at neither.
QString ResultMessageKey(int command, int result, int code)
{
    switch (command) {
    case LMSG_OPEN_VIDEO_RESULT:
        return QString::fromLatin1(OpenVideoKey(code));
    case LMSG_STREAM_EVENT:
        return QString::fromLatin1(code == -1 ? "Tip.Rtsp error!" : kUnknownError);
    case LMSG_PLAYBACK_EVENT:
        return QStringLiteral("Tip.Playback or download error!");
    case LMSG_SNAPSHOT_RESULT:
        return QString::fromLatin1(SnapshotKey(result));
    case LMSG_START_PLAYBACK:
        return QString::fromLatin1(PlaybackStartKey(result));
    default:
        return QString();
    }
}

QString ResultMessage(const LogicMsg& msg)
{
    return Tr(ResultMessageKey(msg.Word(LW_COMMAND), msg.Word(LW_RESULT), msg.Word(5)));
}

QString LiveViewResultMessage(int code)
{
    return Tr(OpenVideoKey(code));
}

QString LiveViewResultMessage(const LogicMsg& msg)
{
    return LiveViewResultMessage(msg.Word(5));
}

void MapOpenVideoError(int adapterCode, int& result)
{
    switch (adapterCode) {
    case LIVE_OK: result = LRES_OK; break;
    case LIVE_ERR_TIMEOUT: result = LRES_TIMEOUT; break;
    case LIVE_ERR_CALLBACK: result = LRES_FAILED; break;
    case LIVE_ERR_OPEN_CHANNEL: result = LRES_OPEN_CHANNEL_FAILED; break;
    case LIVE_ERR_CONNECT_CAMERA: result = LRES_CONNECT_CAMERA_FAILED; break;
    case LIVE_ERR_DIGITAL_CHANNEL: result = LRES_DIGITAL_NOT_CONNECTED; break;
    default: result = LRES_FAILED; break;
    }
}

// Events 1 to 6 give -1; anything else, such as 0 or 7, gives -2.
void MapStreamEventError(int event, int& result)
{
    result = (event >= 1 && event <= 6) ? -1 : -2;
}

void CaptureTypeCode(int kind, int& code, bool alarm)
{
    if (alarm) {
        switch (kind) {
        case ALARM_INPUT: code = 11; break;
        case ALARM_MOTION: code = 12; break;
        case ALARM_VIDEO_TAMPER: code = 16; break;
        case ALARM_VIDEO_LOSS: code = 15; break;
        default: break;
        }
    } else {
        switch (kind) {
        case 0: code = 1; break;
        case 1: code = 2; break;
        default: break;
        }
    }
}

// Codes 1 and 11 both give ALARM_INPUT, 2 and 12 both ALARM_MOTION, so the way back loses whether
// the alarm flag was set.
void CaptureTypeIndex(int code, int& kind)
{
    switch (code) {
    case 1:
    case 11: kind = ALARM_INPUT; break;
    case 2:
    case 12: kind = ALARM_MOTION; break;
    case 16: kind = ALARM_VIDEO_TAMPER; break;
    case 15: kind = ALARM_VIDEO_LOSS; break;
    default: break;
    }
}

void BackupCommandText(int code, QByteArray& line)
{
    // The range check also guards the array index; a new command needs a table line and a new
    // upper bound here and in BackupCommandCode.
    if (code >= BACKUP_CMD_START && code <= BACKUP_CMD_RESTART)
        line = QByteArray(kBackupLines[code]);
}

void BackupCommandCode(const QByteArray& line, int& code)
{
    for (int i = BACKUP_CMD_START; i <= BACKUP_CMD_RESTART; ++i) {
        // Compares the whole line: without its line feed "qprocess::pause" matches nothing and
        // `code` keeps the caller's value.
        if (line == kBackupLines[i]) {
            code = i;
            return;
        }
    }
}

QString WaitingWindowText(const DEVICE_INFO& device)
{
    return Tr(device.HasAddress() ? "Tip.Connecting device now" : "Tip.Device without address");
}
