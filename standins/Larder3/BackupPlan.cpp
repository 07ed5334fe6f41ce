/*
 * Builds a BackupPlan from the files of one user folder. LoadBackupPlan empties the plan, loads
 * the password key, and then reads the devices, the storage settings, the channels, the week
 * sections and the alarm links. The devices come before the channels, because a channel is kept
 * only if its device is already in the plan. Trouble in a single file becomes a line in problems
 * and the reading goes on; only an unusable user folder ends it early. InSection later answers
 * from the sections gathered here.
 */
#include "standins/Larder3/BackupPlan.h"

#include "core/BackupControl.h"
#include "core/PasswordCipher.h"
#include "core/SettingsFile.h"
#include "core/UserFolder.h"
#include "core/XMLDeviceInfo.h"
#include "core/XmlBackupPlan.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <set>

namespace larder {

namespace {

// What a catalogue that was read, though not whole, lacks: in words, with
// the number of entries where there is one.
void NoteCatalogueProblems(const QString& path, const XMLDeviceInfo& file, QStringList& problems)
{
    // Load can succeed and still leave a problem behind, so this is asked separately from its
    // result.
    const int problem = file.LoadProblem();
    if (problem == XML_OK)
        return;
    if (problem == XML_FILE_ERROR)
        problems << QStringLiteral("%1: damaged; only the %2 entries that stood whole before the damage are read")
                        .arg(path)
                        .arg(file.TakenBack().Total());
    else if (problem == XML_NO_ROOT)
        problems << QStringLiteral("%1: holds elements that are no part of a catalogue; they are not read").arg(path);
    // The count of bad entries is reported in addition to either message above. The general text
    // below is used only when neither of those messages nor a count has explained the problem.
    if (file.BadElementCount() > 0)
        problems << QStringLiteral("%1: %2 entries lack a required attribute; what they hold is read as far as it goes")
                        .arg(path)
                        .arg(file.BadElementCount());
    else if (problem != XML_FILE_ERROR && problem != XML_NO_ROOT)
        problems << QStringLiteral("%1: not read whole: %2").arg(path, XmlResultText(problem));
}

// The devices of one data.xml: full entries, or only their ids.
bool ReadCatalogue(const QString& path, bool full, std::map<int, DeviceEntry>& out, std::set<int>* ids,
                   QStringList& problems)
{
    if (!QFileInfo::exists(path)) {
        problems << QStringLiteral("%1: missing").arg(path);
        return false;
    }
    XMLDeviceInfo file;
    file.SetFullAttributes(full);
    const int r = file.Load(path.toUtf8());
    if (r != 0) {
        problems << QStringLiteral("%1: cannot be read: %2").arg(path, XmlResultText(r));
        return false;
    }
    DEVICE_INFO dev;
    for (int n = file.FirstDevice(dev); n == 0; n = file.NextDevice(dev)) {
        // The ids are collected in both modes, and even for a device without an address, which out
        // does not take.
        if (ids)
            ids->insert(dev.ID);
        if (full) {
            DeviceEntry e;
            e.id = dev.ID;
            e.address = QByteArray(dev.Adress);
            e.name = QString::fromUtf8(dev.DevName);
            if (e.name.isEmpty())
                e.name = QString::fromUtf8(e.address);
            e.port = dev.Port;
            e.user = QByteArray(dev.UserName);
            e.password = QByteArray(dev.PassWord);
            e.maker = dev.DevFac;
            e.mode = dev.bIp;
            // A device without an address is left out, so LoadBackupPlan later reports its
            // channels as not in the catalogue. If an id occurs twice, the later entry with an
            // address replaces the earlier one.
            if (!e.address.isEmpty())
                out[e.id] = e;
        }
        // The same record is filled for each entry, so it is emptied before the next one is read
        // into it.
        dev.Clear();
    }
    NoteCatalogueProblems(path, file, problems);
    return true;
}

// A missing Config.ini is normal and gives the defaults silently; only a file that exists but is
// not readable is reported.
void ReadSettings(const QString& userFolder, BackupPlan& plan)
{
    const QString path = userFolder + QStringLiteral("/Config.ini");
    int pack = 0;
    if (SettingsFile::Check(path) == SettingsFile::State::Readable) {
        QSettings u(path, QSettings::IniFormat);
        // The codec has to be set before the first value is read, or a record path with non-ASCII
        // characters would be misread.
        u.setIniCodec("UTF-8");
        plan.recordPath = u.value(QStringLiteral("Storage/BackupRecordPath")).toString();
        pack = u.value(QStringLiteral("Storage/TimePackInterval")).toInt();
        plan.cover = u.value(QStringLiteral("Storage/isTimeCover")).toBool();
        plan.minSpaceMiB = u.value(QStringLiteral("Storage/MiniLimitSpace")).toInt();
    } else if (QFileInfo::exists(path)) {
        plan.problems << QStringLiteral("%1: damaged; the storage settings keep their defaults").arg(path);
    }
    // Covers both a file that was not read and one that lacks the key.
    if (plan.recordPath.isEmpty())
        plan.recordPath = userFolder + QStringLiteral("/BackRecord");
    // toInt gives 0 for a missing or non-numeric value, so the limit is never below 1 MiB.
    if (plan.minSpaceMiB <= 0)
        plan.minSpaceMiB = 1;
    // The length the system settings page shows for the stored value.
    plan.packMinutes = TimedFileMinutes(pack);
}

} // namespace

// Sections are half open: one of 3600 to 7200 holds second 3600 but not 7200. The last second of a
// day is 86399, so 0 to 86400 covers the whole day.
bool BackupPlan::InSection(const QDateTime& local) const
{
    const int day = local.date().dayOfWeek() % 7;   // Qt: 7 Sunday
    const int second = local.time().msecsSinceStartOfDay() / 1000;
    for (const auto& s : sections[day])
        if (second >= s.first && second < s.second)
            return true;
    return false;
}

// The name is checked before it becomes part of a path. An empty result also means that there is
// no User folder beside the program folder; LoadBackupPlan turns it into a problem.
QString UserFolderOf(const QString& programFolder, const QString& user)
{
    if (!UserFolder::IsValidUserName(user))
        return QString();
    QDir root(programFolder);
    if (!root.cd(QStringLiteral("../User")))
        return QString();
    return UserFolder::Resolve(root.absolutePath(), user);
}

bool LoadBackupPlan(const QString& programFolder, const QString& userFolder, BackupPlan& plan)
{
    // Starting from an empty plan keeps nothing of an earlier reading. On the early return below
    // links stays null and devices stays empty.
    plan = BackupPlan();
    plan.userFolder = userFolder;
    if (userFolder.isEmpty() || !QFileInfo(userFolder).isDir()) {
        plan.problems << (userFolder.isEmpty() ? QStringLiteral("the user has no folder below User")
                                               : QStringLiteral("the user folder %1 does not exist").arg(userFolder));
        return false;
    }
    // The device passwords are sealed under the key of the global settings.
    const QString global = BackupControl::GlobalConfigPath(programFolder);
    if (SettingsFile::Check(global) == SettingsFile::State::Readable) {
        QSettings ini(global, QSettings::IniFormat);
        LoadPasswordCipherKeySetting(ini);
    }

    // Devices: the user's own catalogue, or for another user the entries of
    // the administrator's catalogue the user's file lists.
    const QString own = userFolder + QStringLiteral("/data.xml");
    const QString adminFolder = UserFolder::FindAdminFolder(QFileInfo(userFolder).absolutePath());
    if (!adminFolder.isEmpty() && QFileInfo(adminFolder) != QFileInfo(userFolder)) {
        // Only ids are taken from the user's own file; the entries come from the administrator's.
        // With ids 1, 2 and 5 against entries 1, 2 and 3, the plan gets devices 1 and 2, and id 5
        // is dropped without a message.
        std::set<int> ids;
        std::map<int, DeviceEntry> unused;
        ReadCatalogue(own, false, unused, &ids, plan.problems);
        std::map<int, DeviceEntry> all;
        ReadCatalogue(adminFolder + QStringLiteral("/data.xml"), true, all, nullptr, plan.problems);
        for (const auto& e : all)
            if (ids.count(e.first))
                plan.devices[e.first] = e.second;
    } else {
        ReadCatalogue(own, true, plan.devices, nullptr, plan.problems);
    }

    // A user who has no plan yet has neither file: nothing to record, and
    // nothing wrong. A file that is there and cannot be read whole is.
    CXmlBackUpManager backup;
    const QString backupPath = userFolder + QStringLiteral("/backup.xml");
    // A failed load is noted but does not end the function; the loop below goes over whatever
    // channels the object then holds.
    const int rb = backup.Load(backupPath.toUtf8().constData());
    if (rb != 0 && QFileInfo::exists(backupPath))
        plan.problems << QStringLiteral("backup.xml: cannot be read whole: %1").arg(XmlResultText(rb));
    ReadSettings(userFolder, plan);
    for (CXmlBackupChannel* c = backup.FirstChannel(); c; c = backup.NextChannel()) {
        if (c->channeltype != 2) {
            plan.problems << QStringLiteral("backup.xml: channel %1 of device %2 has type %3, not a video channel: skipped")
                                 .arg(c->ChannelNo).arg(c->DevID).arg(c->channeltype);
            continue;
        }
        if (c->ChannelNo < 0 || c->ChannelNo > 255) {
            plan.problems << QStringLiteral("backup.xml: channel %1 of device %2 is out of range: skipped")
                                 .arg(c->ChannelNo).arg(c->DevID);
            continue;
        }
        const PlanChannel p{c->DevID, c->ChannelNo};
        if (!plan.devices.count(p.device)) {
            plan.problems << QStringLiteral("backup.xml: device %1 is not in the catalogue: skipped").arg(p.device);
            continue;
        }
        // A channel listed twice is planned once.
        if (!plan.channels.contains(p))
            plan.channels << p;
    }

    CXmlBackupPeriodTimeManager periods;
    const QString periodPath = userFolder + QStringLiteral("/backupPeriod.xml");
    const int rp = periods.Load(periodPath.toUtf8().constData());
    if (rp != 0 && QFileInfo::exists(periodPath))
        plan.problems << QStringLiteral("backupPeriod.xml: cannot be read whole: %1").arg(XmlResultText(rp));
    for (int i = 0; i < periods.WeekCount(); ++i) {
        CXmlBackupWeek* week = periods.WeekAt(i);
        // WeekNo indexes the seven lists of sections, so anything outside 0 to 6 must be skipped.
        if (week->WeekNo < 0 || week->WeekNo > 6)
            continue;
        for (int k = 0; k < week->PeriodCount(); ++k) {
            const CXmlBackupPeriod* p = week->PeriodAt(k);
            // Times are cut to the day: -60 to 90000 becomes 0 to 86400. A section whose end is
            // not after its start is dropped, so 79200 to 3600 does not wrap past midnight.
            const int begin = std::max(0, p->StartTime);
            const int end = std::min(86400, p->EndTime);
            if (begin < end)
                plan.sections[week->WeekNo] << qMakePair(begin, end);
        }
    }

    // Made even when there is no alarmlink.xml, so links is not null whenever this function
    // returns true.
    plan.links = std::make_shared<CAlarmLinkConfig>();
    const QString links = userFolder + QStringLiteral("/alarmlink.xml");
    if (QFileInfo::exists(links)) {
        const int rl = plan.links->Load(links.toUtf8().constData());
        if (rl != 0) {
            plan.problems
                << QStringLiteral("alarmlink.xml: cannot be read: %1; no alarm recording").arg(XmlResultText(rl));
            // Drops what was loaded before the failure, so that no alarm records by half a file.
            plan.links->Clear();
        }
    }
    return true;
}

} // namespace larder
