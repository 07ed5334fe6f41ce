// CDataManager: the settings record, read from and written to the global
// "../User/Config.ini" and the user's own "Config.ini".

#include "core/DataManager.h"

#include <QDir>
#include <QSettings>

#include "core/DamagedFiles.h"
#include "core/FileCause.h"
#include "core/PasswordCipher.h"
#include "core/ReadWarnings.h"
#include "core/SettingsFile.h"
#include "core/Tr.h"

namespace {

// Call this right after constructing the QSettings and before the first value is read; otherwise
// text outside ASCII, such as a folder name, can be decoded with the wrong codec.
void OpenIni(QSettings& ini)
{
    ini.setIniCodec("UTF-8");
}

// Guards g_published and nothing else; m_settings itself is read here without a lock.
std::mutex g_publishedMutex;
// One copy for the whole process, not one per store: the last store to call PublishSettings
// decides what readers get.
WorkerSettings g_published;

// The settings record as the files last held it (read or written), and the
// store it is of: a file whose keys are as then holds no change of the
// operator's. GUI thread.
const CDataManager* g_storedOf = nullptr;
// Means something only while g_storedOf is the store that asks; SaveSettings tests that before it
// compares.
SystemSettings g_storedSettings;

void NoteStoredSettings(const CDataManager* store, const SystemSettings& settings)
{
    g_storedOf = store;
    g_storedSettings = settings;
}

} // namespace

// Returns a whole copy made under the lock, so a reader never sees half of one publication and
// half of the next. A caller that keeps the copy has to ask again to see later changes.
WorkerSettings CDataManager::PublishedSettings()
{
    std::lock_guard<std::mutex> lock(g_publishedMutex);
    return g_published;
}

// Builds the new record in a local first and takes the lock only for the final assignment, so
// readers wait no longer than one copy. LoadSettings and SaveSettings both call it; a change made
// to m_settings in between is not visible to readers until one of them runs.
void CDataManager::PublishSettings() const
{
    const SystemSettings& s = m_settings;
    WorkerSettings w;
    w.userFolder = m_userFolder;
    // Zero and negative values are replaced in the published copy only, m_settings keeps its own.
    // A save time of -3 is published as 10, and 30 stays 30.
    w.AlarmLogSaveTime = s.AlarmLogSaveTime > 0 ? s.AlarmLogSaveTime : 10;
    w.SystemLogSaveTime = s.SystemLogSaveTime > 0 ? s.SystemLogSaveTime : 10;
    w.HandleRecordPath = s.HandleRecordPath;
    w.MiniLimitSpace = s.MiniLimitSpace > 0 ? s.MiniLimitSpace : 1;
    StorageSettings& st = w.storage;
    st.PicturePath = s.PicturePath;
    st.HandleRecordPath = s.HandleRecordPath;
    st.RemoteRecordPath = s.RemoteRecordPath;
    st.BackupRecordPath = s.BackupRecordPath;
    // Taken as it stands, unlike the field of the same name in w: with -5 in the settings, w holds
    // 1 and w.storage holds -5.
    st.MiniLimitSpace = s.MiniLimitSpace;
    st.HandlePackInterval = s.HandlePackInterval;
    st.PicBMP = s.PicBMP;
    st.RecordType = s.RecordType;
    st.isCover = s.isCover;
    st.TimePackInterval = s.TimePackInterval;
    st.isTimeCover = s.isTimeCover;
    std::lock_guard<std::mutex> lock(g_publishedMutex);
    g_published = w;
}

// cd succeeds only if the folder exists, so nothing is created here. On false, globalFolder is
// left as it was and the caller has to skip the global file.
bool CDataManager::EnterGlobalFolder(QString& globalFolder) const
{
    QDir dir(ProgramFolder());
    if (!dir.cd(QStringLiteral("../User")))
        return false;
    globalFolder = dir.absolutePath();
    return true;
}

// A settings file that cannot be read is not read (the settings keep what
// they hold); it is copied beside itself and noted for the operator once,
// and replaced by a clean file when the settings are next written. The log
// says it once per file and cause.
bool CDataManager::SettingsReadable(const QString& path) const
{
    // Static, so what has already been logged is remembered across calls and across stores, for
    // the global and the user's file alike.
    static CReadWarnings warnings;
    QString why;
    const SettingsFile::State state = SettingsFile::Check(path, &why);
    if (state == SettingsFile::State::Unreadable) {
        // No damage: nothing of it is read, nor written, until it can be.
        if (warnings.Found(path, why))
            qWarning("settings file %s cannot be read now (%s): its values are not read and it is not written",
                     qPrintable(path), qPrintable(why));
        const FileCause cause = ReadCause(path);
        // The notice is asked for last: without a known cause FirstNotice is not called at all,
        // and the operator gets no note, though the log may still have its line.
        if (cause != FileCause::None && SettingsFile::FirstNotice(path))
            DamagedFiles::NoteUnreadable(path, Tr("System.Stored file waits").arg(CauseWords(cause)));
        return false;
    }
    // Every state other than Unreadable and Damaged counts as readable and is reported to the
    // warnings as whole.
    if (state != SettingsFile::State::Damaged) {
        warnings.Whole(path);
        return true;
    }
    if (warnings.Found(path, why))
        qWarning("settings file %s is damaged (%s): its values are not read", qPrintable(path), qPrintable(why));
    if (SettingsFile::FirstNotice(path))
        DamagedFiles::KeepAndNote(path);
    return false;
}

// Checks the file by itself instead of through SettingsReadable, so it logs nothing and leaves no
// note. On each early return the key in force stays as it is.
void CDataManager::LoadCipherKey()
{
    QString folder;
    if (!EnterGlobalFolder(folder))
        return;
    // The key of a damaged file is not taken: the stored passwords stay
    // readable with the key in force.
    const SettingsFile::State state = SettingsFile::Check(folder + QStringLiteral("/Config.ini"));
    if (state == SettingsFile::State::Damaged || state == SettingsFile::State::Unreadable)
        return;
    QSettings global(folder + QStringLiteral("/Config.ini"), QSettings::IniFormat);
    OpenIni(global);
    LoadPasswordCipherKeySetting(global);
}

// Reads the global file first, then the user's. A global file that fails its check leaves the
// members as they are, while a user's file that fails gives defaults. The result is true on every
// path, so it tells the caller nothing about the state of the files.
bool CDataManager::LoadSettings()
{
    SystemSettings& s = m_settings;
    QString globalFolder;
    if (EnterGlobalFolder(globalFolder) && SettingsReadable(globalFolder + QStringLiteral("/Config.ini"))) {
        // The key has to be in force before the DDNS and P2P passwords further down are unsealed.
        LoadCipherKey();
        QSettings g(globalFolder + QStringLiteral("/Config.ini"), QSettings::IniFormat);
        OpenIni(g);
        // A missing key reads as false or 0 and overwrites the member. The texts below behave
        // differently: an empty or missing one leaves the member alone.
        s.AutoStart = g.value(QStringLiteral("Login/AutoStart")).toBool();
        s.AutoLogin = g.value(QStringLiteral("Login/AutoLogin")).toBool();
        s.videogroup = g.value(QStringLiteral("Login/videogroup")).toBool();
        // Holds only when there is no user folder; otherwise Storage/PicBMP from the user's file
        // replaces it below. With 1 here and 0 there, the result is 0.
        s.PicBMP = g.value(QStringLiteral("Storyage/Capture")).toInt();
        s.RecordType = g.value(QStringLiteral("Storyage/RecordType")).toInt();
        const QString language = g.value(QStringLiteral("Basic/Language")).toString();
        if (!language.isEmpty())
            s.Language = language;
        s.Disablecloud = g.value(QStringLiteral("Basic/Disablecloud")).toBool();
        s.Disablewvcloud = g.value(QStringLiteral("Basic/Disablewvcloud")).toBool();
        const QString ddnsIp = g.value(QStringLiteral("DDNS/ServerIP")).toString();
        // Address and port are taken as a pair, so a port without an address is ignored and never
        // joined to the address already held. An address without a port sets the port to 0.
        if (!ddnsIp.isEmpty()) {
            s.DdnsServerIP = ddnsIp;
            s.DdnsServerPort = g.value(QStringLiteral("DDNS/ServerPort")).toInt();
        }
        const QString ddnsName = g.value(QStringLiteral("DDNS/LoginName")).toString();
        if (!ddnsName.isEmpty())
            s.DdnsLoginName = ddnsName;
        const QString ddnsPwd = g.value(QStringLiteral("DDNS/LoginPwd")).toString();
        if (!ddnsPwd.isEmpty())
            s.DdnsLoginPwd = UnsealSecret(ddnsPwd);
        const QString p2pIp = g.value(QStringLiteral("P2P/ServerIP")).toString();
        if (!p2pIp.isEmpty()) {
            s.P2PServerIP = p2pIp;
            s.P2PServerPort = g.value(QStringLiteral("P2P/ServerPort")).toInt();
        }
        const QString p2pName = g.value(QStringLiteral("P2P/LoginName")).toString();
        if (!p2pName.isEmpty())
            s.P2PLoginName = p2pName;
        const QString p2pPwd = g.value(QStringLiteral("P2P/LoginPwd")).toString();
        if (!p2pPwd.isEmpty())
            s.P2PLoginPwd = UnsealSecret(p2pPwd);
    }

    // Without a user folder the global values still count: they are noted and published, and the
    // per-user members keep what they held.
    if (m_userFolder.isEmpty()) {
        qWarning("no user folder: the per-user settings were not read");
        NoteStoredSettings(this, m_settings);
        PublishSettings();
        return true;
    }
    const QString userIni = m_userFolder + QStringLiteral("/Config.ini");
    // A damaged file reads as an empty one: every value its default.
    const bool userReadable = SettingsReadable(userIni);
    QSettings u(userReadable ? userIni : QString(), QSettings::IniFormat);
    OpenIni(u);
    s.StartRecordPlan = u.value(QStringLiteral("Basic/StartRecordPlan")).toBool();
    s.RecoverPreview = u.value(QStringLiteral("Basic/RecoverPreview")).toBool();
    s.Sound = u.value(QStringLiteral("Alarm/Sound")).toBool();
    s.SoundFile = u.value(QStringLiteral("Alarm/SoundFile")).toString();
    s.PopDialog = u.value(QStringLiteral("Alarm/PopDialog")).toBool();
    s.WindowsCount = u.value(QStringLiteral("Alarm/WindowsCount")).toInt();
    s.AcceptAll = u.value(QStringLiteral("Alarm/AcceptAll")).toBool();
    s.PopEmap = u.value(QStringLiteral("Alarm/PopEmap")).toBool();
    s.isCheck = u.value(QStringLiteral("Time/isCheck")).toInt();
    // A missing or malformed text gives an invalid QTime. UserKeys turns that into an empty text
    // again, so it survives a save and a load.
    s.CheckTime = QTime::fromString(u.value(QStringLiteral("Time/CheckTime")).toString(), Qt::TextDate);
    s.PicturePath = u.value(QStringLiteral("Storage/PicturePath")).toString();
    s.PicBMP = u.value(QStringLiteral("Storage/PicBMP")).toInt();
    s.HandleRecordPath = u.value(QStringLiteral("Storage/HandleRecordPath")).toString();
    s.RemoteRecordPath = u.value(QStringLiteral("Storage/RemoteRecordPath")).toString();
    s.BackupRecordPath = u.value(QStringLiteral("Storage/BackupRecordPath")).toString();
    s.MiniLimitSpace = u.value(QStringLiteral("Storage/MiniLimitSpace")).toInt();
    s.HandlePackInterval = u.value(QStringLiteral("Storage/HandlePackInterval")).toInt();
    s.isCover = u.value(QStringLiteral("Storage/isCover")).toBool();
    s.isTimeCover = u.value(QStringLiteral("Storage/isTimeCover")).toBool();
    s.TimePackInterval = u.value(QStringLiteral("Storage/TimePackInterval")).toInt();
    s.AlarmLogSaveTime = u.value(QStringLiteral("Others/AlarmLogSaveTime")).toInt();
    s.SystemLogSaveTime = u.value(QStringLiteral("Others/SystemLogSaveTime")).toInt();

    // Empty folders fall back to subfolders of the user folder. The filled-in path becomes part of
    // m_settings, so the next save writes it out in full and it no longer follows the user folder.
    if (s.PicturePath.isEmpty())
        s.PicturePath = m_userFolder + QStringLiteral("/Picture");
    if (s.HandleRecordPath.isEmpty())
        s.HandleRecordPath = m_userFolder + QStringLiteral("/ManualRecord");
    if (s.RemoteRecordPath.isEmpty())
        s.RemoteRecordPath = m_userFolder + QStringLiteral("/DeviceRecord");
    if (s.BackupRecordPath.isEmpty())
        s.BackupRecordPath = m_userFolder + QStringLiteral("/BackRecord");
    // Only an exact 0, which is also what a missing key gives, is replaced here. A negative value
    // stays in m_settings and is caught in PublishSettings for the published copy.
    if (s.MiniLimitSpace == 0)
        s.MiniLimitSpace = 1;
    if (s.AlarmLogSaveTime == 0)
        s.AlarmLogSaveTime = 10;
    if (s.SystemLogSaveTime == 0)
        s.SystemLogSaveTime = 10;
    // Noted after the defaults are filled in; otherwise a default path would look like a change by
    // the operator at the next save.
    NoteStoredSettings(this, m_settings);
    PublishSettings();
    return true;
}

namespace {

using Keys = QList<QPair<QString, QVariant>>;

// The keys of the global settings file, from a settings record; the
// passwords sealed for the file, or as they are for a comparison.
Keys GlobalKeys(const SystemSettings& s, bool seal)
{
    // An empty password stays empty instead of being sealed, since LoadSettings takes an empty
    // text as not set. Without sealing, the comparison in SaveSettings does not depend on how
    // SealSecret encodes a password.
    const auto secret = [seal](const QString& p) { return p.isEmpty() || !seal ? p : SealSecret(p); };
    // The list serves both the write and the change check, which compares entry by entry in this
    // order. A key added here takes part in both, but LoadSettings names its keys itself and needs
    // its own line.
    return Keys{{QStringLiteral("Login/AutoStart"), s.AutoStart},
                {QStringLiteral("Login/AutoLogin"), s.AutoLogin},
                {QStringLiteral("Basic/Language"), s.Language},
                {QStringLiteral("Storyage/Capture"), s.PicBMP},
                {QStringLiteral("Storyage/RecordType"), s.RecordType},
                {QStringLiteral("DDNS/ServerIP"), s.DdnsServerIP},
                {QStringLiteral("DDNS/LoginName"), s.DdnsLoginName},
                {QStringLiteral("DDNS/LoginPwd"), secret(s.DdnsLoginPwd)},
                {QStringLiteral("DDNS/ServerPort"), s.DdnsServerPort},
                {QStringLiteral("P2P/ServerIP"), s.P2PServerIP},
                {QStringLiteral("P2P/LoginName"), s.P2PLoginName},
                {QStringLiteral("P2P/LoginPwd"), secret(s.P2PLoginPwd)},
                {QStringLiteral("P2P/ServerPort"), s.P2PServerPort},
                {QStringLiteral("P2P/type"), s.P2PType}};
}

// The keys of the user's own settings file.
Keys UserKeys(const SystemSettings& s)
{
    // Compared as a list in the same way as the global keys; values go in as they are, since none
    // of them is sealed.
    return Keys{{QStringLiteral("Basic/StartRecordPlan"), s.StartRecordPlan},
                {QStringLiteral("Basic/RecoverPreview"), s.RecoverPreview},
                {QStringLiteral("Alarm/Sound"), s.Sound},
                {QStringLiteral("Alarm/SoundFile"), s.SoundFile},
                {QStringLiteral("Alarm/PopDialog"), s.PopDialog},
                {QStringLiteral("Alarm/WindowsCount"), s.WindowsCount},
                {QStringLiteral("Alarm/AcceptAll"), s.AcceptAll},
                {QStringLiteral("Alarm/PopEmap"), s.PopEmap},
                {QStringLiteral("Time/isCheck"), static_cast<uint>(s.isCheck)},
                {QStringLiteral("Time/CheckTime"), s.CheckTime.toString(QStringLiteral("hh:mm:ss"))},
                {QStringLiteral("Storage/PicturePath"), s.PicturePath},
                {QStringLiteral("Storage/PicBMP"), s.PicBMP},
                {QStringLiteral("Storage/HandleRecordPath"), s.HandleRecordPath},
                {QStringLiteral("Storage/RemoteRecordPath"), s.RemoteRecordPath},
                {QStringLiteral("Storage/BackupRecordPath"), s.BackupRecordPath},
                {QStringLiteral("Storage/MiniLimitSpace"), s.MiniLimitSpace},
                {QStringLiteral("Storage/HandlePackInterval"), s.HandlePackInterval},
                {QStringLiteral("Storage/isCover"), s.isCover},
                {QStringLiteral("Storage/isTimeCover"), s.isTimeCover},
                {QStringLiteral("Storage/TimePackInterval"), s.TimePackInterval},
                {QStringLiteral("Others/AlarmLogSaveTime"), s.AlarmLogSaveTime},
                {QStringLiteral("Others/SystemLogSaveTime"), s.SystemLogSaveTime}};
}

// Writes the keys; false with the file and its cause in *failure.
bool WriteKeys(const QString& path, const Keys& keys, CDataManager::SettingsFailure* failure)
{
    // The values are collected in the edit, and only Commit tells whether they reached the file.
    // On success *failure is not touched; on failure the pointer is used unchecked, so it must not
    // be null.
    SettingsFile::Edit ini(path);
    for (const auto& key : keys)
        ini.setValue(key.first, key.second);
    FileCause cause = FileCause::None;
    if (ini.Commit(&cause))
        return true;
    failure->path = ini.fileName();
    failure->cause = cause;
    return false;
}

} // namespace

// The two files are written independently: a failure of the global one does not keep the user's
// from being written. The result is true only if no attempted write failed and there is a user
// folder; m_settingsFailures then holds what to report.
bool CDataManager::SaveSettings()
{
    const SystemSettings& s = m_settings;
    // The session goes on with the values it saves, also when a file
    // cannot be written.
    PublishSettings();
    m_settingsFailures.clear();
    // The words name each file that a change is for: a file whose settings
    // are as it last held them may fail too, but is not what was changed.
    QList<SettingsFailure> changedFailures;
    QList<SettingsFailure> otherFailures;
    const auto note = [&](bool changed, const SettingsFailure& f) { (changed ? changedFailures : otherFailures) << f; };
    // Failures of unchanged files are reported only when no changed file failed. If just the
    // language was altered and both writes fail, only the global file is named; if nothing was
    // altered, both are.
    const auto failures = [&] { return !changedFailures.isEmpty() ? changedFailures : otherFailures; };
    bool ok = true;
    QString globalFolder;
    if (EnterGlobalFolder(globalFolder)) {
        SettingsFailure f;
        if (!WriteKeys(globalFolder + QStringLiteral("/Config.ini"), GlobalKeys(s, true), &f)) {
            ok = false;
            // Evaluated only after a failed write. If the snapshot belongs to another store there
            // is nothing to compare with, so the file counts as changed.
            note(g_storedOf != this || GlobalKeys(s, false) != GlobalKeys(g_storedSettings, false), f);
        }
    }

    // Reported as false even when the global file was written, because the per-user values were
    // not stored. Any failure noted above is still handed over before returning.
    if (m_userFolder.isEmpty()) {
        qWarning("no user folder: the per-user settings were not written");
        m_settingsFailures = failures();
        return false;
    }
    SettingsFailure f;
    if (!WriteKeys(m_userFolder + QStringLiteral("/Config.ini"), UserKeys(s), &f)) {
        ok = false;
        note(g_storedOf != this || UserKeys(s) != UserKeys(g_storedSettings), f);
    }
    m_settingsFailures = failures();
    // The snapshot moves only when everything was written. After a partial failure the old one
    // stays, so a second attempt that fails again still counts the unsaved values as a change and
    // names their file.
    if (ok)
        NoteStoredSettings(this, m_settings);
    return ok;
}

// Copies straight from m_settings, without a lock and without replacing zero or negative values,
// so unsaved changes show up here before PublishedSettings has them. The return value is always 0.
int CDataManager::GetStorageSettings(StorageSettings& storage)
{
    const SystemSettings& s = m_settings;
    storage.PicturePath = s.PicturePath;
    storage.HandleRecordPath = s.HandleRecordPath;
    storage.RemoteRecordPath = s.RemoteRecordPath;
    storage.BackupRecordPath = s.BackupRecordPath;
    storage.MiniLimitSpace = s.MiniLimitSpace;
    storage.HandlePackInterval = s.HandlePackInterval;
    storage.PicBMP = s.PicBMP;
    storage.RecordType = s.RecordType;
    storage.isCover = s.isCover;
    storage.TimePackInterval = s.TimePackInterval;
    storage.isTimeCover = s.isTimeCover;
    return 0;
}
