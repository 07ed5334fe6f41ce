#pragma once
// What the backup program records, read from the user's files: the devices
// of data.xml, the storage settings of the user's Config.ini, the channels
// of backup.xml, the week sections of backupPeriod.xml and the alarm links
// of alarmlink.xml. A file that cannot be read leaves its part empty and
// says why in problems; nothing is ever written back.

#include "core/AlarmLinkConfig.h"
#include "core/SystemSettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <map>
#include <memory>

namespace larder {

struct DeviceEntry {
    int id = 0;
    QString name;          // the device's name, or its address when it has none
    QByteArray address;
    int port = 0;
    QByteArray user;
    QByteArray password;   // opened
    int maker = 0;         // DevFac
    int mode = 0;          // bIp
};

struct PlanChannel {
    int device = 0;
    int channel = 0;       // from 0
    bool operator==(const PlanChannel& o) const { return device == o.device && channel == o.channel; }
};

struct BackupPlan {
    QString userFolder;
    QString recordPath;            // "Storage/BackupRecordPath"
    int packMinutes = kTimePackMinMinutes;   // "Storage/TimePackInterval" as TimedFileMinutes reads it
    bool cover = false;            // "Storage/isTimeCover"
    int minSpaceMiB = 1;           // "Storage/MiniLimitSpace"
    std::map<int, DeviceEntry> devices;
    QList<PlanChannel> channels;   // the video channels of backup.xml
    // Per weekday (0 Sunday): sections as [begin, end) seconds of the day.
    QVector<QList<QPair<int, int>>> sections = QVector<QList<QPair<int, int>>>(7);
    std::shared_ptr<CAlarmLinkConfig> links;
    QStringList problems;

    // Whether a local time lies in a section of its weekday.
    bool InSection(const QDateTime& local) const;
};

// The user's folder below the program folder ("../User/<name>"); empty for a
// name that cannot be a folder name.
QString UserFolderOf(const QString& programFolder, const QString& user);

// Reads every part; false only when the user folder does not exist.
bool LoadBackupPlan(const QString& programFolder, const QString& userFolder, BackupPlan& plan);

} // namespace larder
