/*
 * Builds the texts that the notice bar, the notice window and its search share. Names are looked
 * up at the time of the call from a copy of the device, so a renamed device shows its new name in
 * texts made afterwards. BarText still gives a text when the device is gone, whereas Description
 * returns an empty one, which callers use to leave the row out.
 */
#include "pages/alarms/AlarmNoticeText.h"

#include "core/DataManager.h"
#include "core/Tr.h"
#include "core/XmlHelpers.h"
#include "pages/live/DeviceTreeData.h"

#include <QDateTime>

#include <vector>

namespace AlarmNoticeText {

namespace {

// Indexed by the alarm type, so the order is fixed; a key added at the end extends the range
// TypeName accepts.
const char* const kTypeKeys[] = {"Alarm.AlarmSensor", "Alarm.Motion",      "Alarm.Shelter",   "Alarm.Lost",
                                 "Alarm.DiskFul",     "Alarm.DiskError",   "Alarm.SoundDetect", "Alarm.Disconnect"};

} // namespace

QString TypeName(int alarmType)
{
    if (alarmType < 0 || alarmType >= int(sizeof(kTypeKeys) / sizeof(kTypeKeys[0])))
        return QString();
    return Tr(kTypeKeys[alarmType]);
}

bool DeviceName(int deviceId, QString& name)
{
    name.clear();
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(deviceId, dev))
        return false;
    name = DeviceTreeData::DeviceText(dev);
    return true;
}

QString ClockText(int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("hh:mm:ss"));
}

QString DateTimeText(int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString BarText(const AlarmNotice& notice)
{
    QString device;
    QString label;
    QString channel;
    // Without a device just the time remains, with a space on either side. Type 1 on channel 2
    // gives the type in brackets, the time, the device's name, an underscore, the channel word and
    // 3, as channels are stored from 0.
    if (DeviceName(notice.device, device)) {
        const int type = notice.alarmType;
        const QString name = TypeName(type);
        if (!name.isEmpty())
            label = QStringLiteral("[%1]").arg(name);
        // Alarm inputs and video channels carry their channel; the others none.
        const char* channelKey = type == 0 ? "Alarm.Alarm Channel" : (type >= 1 && type <= 3) ? "Alarm.ChannelNo" : nullptr;
        if (channelKey)
            channel = QStringLiteral("_%1%2").arg(Tr(channelKey)).arg(int(notice.channel) + 1);
    }
    return label + QLatin1Char(' ') + ClockText(notice.time) + QLatin1Char(' ') + device + channel;
}

QString Description(const AlarmNotice& notice, const QString& typeName, bool withChannel)
{
    QString device;
    if (!DeviceName(notice.device, device))
        return QString();
    QString text = Tr("Alarm.Device") + QStringLiteral("[%1].").arg(device);
    if (withChannel)
        text += Tr("Alarm.Channel") + QStringLiteral("[%1].").arg(int(notice.channel) + 1);
    return text + typeName;
}

QString CutUtf8(const QString& text, size_t maxBytes)
{
    const QByteArray utf8 = text.toUtf8();
    if (size_t(utf8.size()) <= maxBytes)
        return text;
    // One byte more than the limit, for the terminating zero: 255 bytes of text need a field of
    // 256.
    std::vector<char> field(maxBytes + 1);
    XmlHelpers::CopyText(field.data(), field.size(), utf8.constData());
    return QString::fromUtf8(field.data());
}

} // namespace AlarmNoticeText
