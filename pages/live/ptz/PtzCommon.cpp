/*
 * Converts device, channel, name and toggle data into the forms the PTZ panel and its pop-ups
 * send, look up and show.
 */
#include "pages/live/ptz/PtzCommon.h"

#include "core/AppContext.h"
#include "core/PlayWndInfo.h"

#include <cstring>

namespace Ptz {

QByteArray ChannelKey(int device, int channel)
{
    return QStringLiteral("%1:%2").arg(device).arg(channel).toUtf8();
}

QByteArray ClipName(const QString& name)
{
    QByteArray out;
    // Whole code points only: a surrogate pair stays together.
    for (int i = 0; i < name.size();) {
        const int len = (name.at(i).isHighSurrogate() && i + 1 < name.size()) ? 2 : 1;
        const QByteArray piece = name.mid(i, len).toUtf8();
        // Stops before the character that would pass 31 bytes: with 30 bytes held, a two-byte
        // letter would make 32, so the result stays at 30 bytes.
        if (out.size() + piece.size() > kNameMaxBytes)
            break;
        out += piece;
        i += len;
    }
    return out;
}

LogicMsg NewRequest(int command)
{
    LogicMsg msg;
    msg.Clear();
    msg.command = command;
    msg.kind = LMSG_KIND_REQUEST;
    return msg;
}

bool AuxOn(const PtzToggleState& state, int aux)
{
    if (aux != PTZ_AUX_WIPER && aux != PTZ_AUX_LIGHT)
        return false;
    // Switch n sits in bit n - 1: a word of 2 has bit 1 set, so aux 2 is on and aux 1 is off.
    return (state.Word[PTZ_TOGGLE_AUX] >> (aux - 1)) & 1;
}

QString PresetName(const PtzPresetInfo& preset)
{
    return QString::fromUtf8(preset.Name, static_cast<int>(strnlen(preset.Name, sizeof(preset.Name))));
}

CPlayWndInfo* OpenWindow(int wnd)
{
    CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(wnd);
    return record && record->State() == 1 ? record : nullptr;
}

} // namespace Ptz
