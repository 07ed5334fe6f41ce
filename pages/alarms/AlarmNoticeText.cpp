#include "pages/alarms/AlarmNoticeText.h"

#include "core/AlarmNotice.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/InitLanguage.h"

#include <QDateTime>

namespace {

QString Tr(const char* key)
{
    return CInitLanguage::Instance()->GetString(QString::fromUtf8(key));
}

QString TimeText(int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString KindText(int type)
{
    static const char* const kKeys[] = {"Alarm.AlarmSensor", "Alarm.Motion", "Alarm.Shelter", "Alarm.Lost",
                                        "Alarm.DiskFull", "Alarm.DiskError", "Alarm.Sound", "Alarm.Disconnect"};
    if (type >= 0 && type < int(sizeof(kKeys) / sizeof(kKeys[0])))
        return Tr(kKeys[type]);
    return QString::number(type);
}

} // namespace

namespace AlarmNoticeText {

QString OfAlarm(long noticeId)
{
    AlarmNotice notice;
    if (!CAppContext::Instance()->FindAlarmNotice(static_cast<int>(noticeId), notice))
        return QString();
    DEVICE_INFO dev;
    QString device = QString::number(notice.device);
    if (CDataManager::Instance()->CopyDevice(notice.device, dev))
        device = dev.DevName[0] ? QString::fromUtf8(dev.DevName) : QString::fromUtf8(dev.Adress);
    return QStringLiteral("[%1] %2 %3: %4")
        .arg(TimeText(notice.time), device)
        .arg(int(notice.channel) + 1)
        .arg(KindText(notice.alarmType));
}

QString OfOperation(long noticeId, const QString& text)
{
    AlarmNotice notice;
    if (!CAppContext::Instance()->FindAlarmNotice(static_cast<int>(noticeId), notice))
        return text;
    return QStringLiteral("[%1] %2").arg(TimeText(notice.time), text);
}

} // namespace AlarmNoticeText
