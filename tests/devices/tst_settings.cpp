// The settings record: defaults, fix-ups, the keys written and stored secrets.

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "core/DataManager.h"
#include "core/PasswordCipher.h"

namespace {

// Turns one member into text, so that rows of different types share one string comparison: a bool
// gives "true" or "false", an int its decimal digits. An unknown name gives a marker text that
// matches no expected value, so a misspelt row fails.
QString Field(const SystemSettings& s, const QString& name)
{
    // Built anew from the record on each call. A setting must have an entry here before a data row
    // can name it. An invalid CheckTime gets a word of its own, because QTime::toString() would
    // give an empty text for it.
    const QMap<QString, QVariant> fields{
        {"Language", s.Language},
        {"AutoStart", s.AutoStart},
        {"AutoLogin", s.AutoLogin},
        {"StartRecordPlan", s.StartRecordPlan},
        {"RecoverPreview", s.RecoverPreview},
        {"videogroup", s.videogroup},
        {"Disablecloud", s.Disablecloud},
        {"Disablewvcloud", s.Disablewvcloud},
        {"DdnsServerIP", s.DdnsServerIP},
        {"DdnsServerPort", s.DdnsServerPort},
        {"DdnsLoginName", s.DdnsLoginName},
        {"DdnsLoginPwd", s.DdnsLoginPwd},
        {"P2PServerIP", s.P2PServerIP},
        {"P2PServerPort", s.P2PServerPort},
        {"P2PLoginName", s.P2PLoginName},
        {"P2PLoginPwd", s.P2PLoginPwd},
        {"P2PType", s.P2PType},
        {"Sound", s.Sound},
        {"SoundFile", s.SoundFile},
        {"PopDialog", s.PopDialog},
        {"PopEmap", s.PopEmap},
        {"WindowsCount", s.WindowsCount},
        {"AcceptAll", s.AcceptAll},
        {"isCheck", s.isCheck},
        {"CheckTime", s.CheckTime.isValid() ? s.CheckTime.toString("hh:mm:ss") : QStringLiteral("invalid")},
        {"PicturePath", s.PicturePath},
        {"HandleRecordPath", s.HandleRecordPath},
        {"RemoteRecordPath", s.RemoteRecordPath},
        {"BackupRecordPath", s.BackupRecordPath},
        {"MiniLimitSpace", s.MiniLimitSpace},
        {"HandlePackInterval", s.HandlePackInterval},
        {"PicBMP", s.PicBMP},
        {"RecordType", s.RecordType},
        {"isCover", s.isCover},
        {"TimePackInterval", s.TimePackInterval},
        {"isTimeCover", s.isTimeCover},
        {"AlarmLogSaveTime", s.AlarmLogSaveTime},
        {"SystemLogSaveTime", s.SystemLogSaveTime},
    };
    // Without this check a missing name would give an invalid QVariant, whose text is empty and
    // would pass for fields expected to be "", such as SoundFile.
    if (!fields.contains(name))
        return QStringLiteral("<no field %1>").arg(name);
    return fields.value(name).toString();
}

// Replaces the whole file. The QFile closes on return, so the text is on disk before the store
// reads it. The folder must exist already, since open() creates none. QVERIFY leaves only this
// helper: the test is marked failed, but the caller runs on.
void Write(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Gives the names as "section/key", sorted so that a comparison does not depend on their order in
// the file. A missing file gives an empty list.
QStringList Keys(const QString& path)
{
    QSettings ini(path, QSettings::IniFormat);
    QStringList keys = ini.allKeys();
    keys.sort();
    return keys;
}

// The eight bytes expected as the key in force when the CipherKey setting is absent or refused.
const QByteArray kDefaultKey = QByteArray::fromHex("9d3ec4b7a1f06e25");

} // namespace

// Each test writes the two ini files, lets the store load them and compares the record that
// results, mostly through Field(). The store is a singleton and the cipher key is shared by the
// whole process, so init() and cleanup() put both back around every run; a test that relied on
// what another left behind would break.
class TestSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_global;   // ../User/Config.ini
    QString m_user;     // the user's folder
    // Not owned: it comes from Instance() and goes with DestroyInstance(), so it must be fetched
    // again after the store is destroyed.
    CDataManager* m_store = nullptr;

    // Both files are written even when a text is empty, so the store finds two existing files
    // without keys rather than no files. The files must be in place before LoadSettings() runs.
    void Load(const QByteArray& global, const QByteArray& user)
    {
        Write(m_global, global);
        Write(m_user + "/Config.ini", user);
        QVERIFY(m_store->LoadSettings());
    }

private slots:
    // Runs before every data row, not just once per test function, so each row has its own
    // folders. The program folder is "bin" because the global file is looked for in "../User"
    // beside it.
    void init()
    {
        // Replacing the old QTemporaryDir deletes the previous run's folder with everything in it.
        m_dir.reset(new QTemporaryDir);
        QDir root(m_dir->path());
        QVERIFY(root.mkpath("bin") && root.mkpath("User/bob"));
        m_global = root.filePath("User/Config.ini");
        m_user = root.filePath("User/bob");
        m_store = CDataManager::Instance();
        m_store->SetProgramFolder(root.filePath("bin"));
        m_store->SetUserFolder(m_user);
        ResetPasswordCipherKey();
    }

    // Runs after a failed test too. The key has to be reset because a loaded CipherKey stays in
    // force for the process and would otherwise reach later rows, including passwords sealed in
    // values_data().
    void cleanup()
    {
        CDataManager::DestroyInstance();
        ResetPasswordCipherKey();
    }

    // Every field after loading two files that hold none of the keys.
    void missingKeys_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // Stands for the user's folder. Qt Test calls a _data function before the init() of its
        // rows, so the real path is not known yet; the test function puts it in.
        const QString u = QStringLiteral("@U@");
        const QList<QPair<QString, QString>> rows{
            {"Language", "English"},
            {"AutoStart", "false"},
            {"AutoLogin", "false"},
            {"StartRecordPlan", "false"},
            {"RecoverPreview", "false"},
            {"videogroup", "false"},
            {"Disablecloud", "false"},
            {"Disablewvcloud", "false"},
            {"DdnsServerIP", VANTOR_DEFAULT_DDNS_SERVER},
            {"DdnsServerPort", "15000"},
            {"DdnsLoginName", "admin"},
            {"DdnsLoginPwd", "870942"},
            {"P2PServerIP", VANTOR_DEFAULT_P2P_SERVER},
            {"P2PServerPort", "8000"},
            {"P2PLoginName", ""},
            {"P2PLoginPwd", ""},
            {"P2PType", "3"},
            {"Sound", "false"},
            {"SoundFile", ""},
            {"PopDialog", "false"},
            {"PopEmap", "false"},
            {"WindowsCount", "0"},
            {"AcceptAll", "false"},
            {"isCheck", "0"},
            {"CheckTime", "invalid"},
            {"PicturePath", u + "/Picture"},
            {"HandleRecordPath", u + "/ManualRecord"},
            {"RemoteRecordPath", u + "/DeviceRecord"},
            {"BackupRecordPath", u + "/BackRecord"},
            {"MiniLimitSpace", "1"},
            {"HandlePackInterval", "0"},
            {"PicBMP", "0"},
            {"RecordType", "0"},
            {"isCover", "false"},
            {"TimePackInterval", "0"},
            {"isTimeCover", "false"},
            {"AlarmLogSaveTime", "10"},
            {"SystemLogSaveTime", "10"},
        };
        // The field name doubles as the row name, so a failure names the setting and one row can
        // be run alone, as in missingKeys:Language.
        for (const auto& row : rows)
            QTest::newRow(row.first.toUtf8().constData()) << row.first << row.second;
    }

    void missingKeys()
    {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        Load("", "");
        QCOMPARE(Field(m_store->m_settings, field), expected.replace("@U@", m_user));
    }

    // The record before any load, which differs from a load without keys: TimePackInterval is 15
    // here but 0 there, and CheckTime is midnight here but invalid there.
    void constructedValues()
    {
        const SystemSettings s;
        QCOMPARE(s.TimePackInterval, 15);
        QCOMPARE(s.MiniLimitSpace, 1);
        QCOMPARE(s.CheckTime, QTime(0, 0, 0));
        QCOMPARE(s.DdnsLoginPwd, QStringLiteral("870942"));
        const StorageSettings st;
        QCOMPARE(st.TimePackInterval, 15);
        QCOMPARE(st.MiniLimitSpace, 1);
    }

    // Each row holds the text of the global file, the text of the user's file, one field and its
    // expected text. Most fix-ups have a pair of rows, one with a value that is replaced and one
    // with a value that is kept.
    void values_data()
    {
        QTest::addColumn<QByteArray>("global");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // Zero is raised to 1, while 5 in the next row stays as it is.
        QTest::newRow("MiniLimitSpace 0") << QByteArray() << QByteArray("[Storage]\nMiniLimitSpace=0\n")
                                          << "MiniLimitSpace" << "1";
        QTest::newRow("MiniLimitSpace 5") << QByteArray() << QByteArray("[Storage]\nMiniLimitSpace=5\n")
                                          << "MiniLimitSpace" << "5";
        // Zero days of log become the default 10; 30 is kept.
        QTest::newRow("alarm log 0") << QByteArray() << QByteArray("[Others]\nAlarmLogSaveTime=0\n")
                                     << "AlarmLogSaveTime" << "10";
        QTest::newRow("alarm log 30") << QByteArray() << QByteArray("[Others]\nAlarmLogSaveTime=30\n")
                                      << "AlarmLogSaveTime" << "30";
        QTest::newRow("system log 0") << QByteArray() << QByteArray("[Others]\nSystemLogSaveTime=0\n")
                                      << "SystemLogSaveTime" << "10";
        QTest::newRow("time pack") << QByteArray() << QByteArray("[Storage]\nTimePackInterval=20\n")
                                   << "TimePackInterval" << "20";
        QTest::newRow("picture path kept") << QByteArray() << QByteArray("[Storage]\nPicturePath=/data/pics\n")
                                           << "PicturePath" << "/data/pics";
        // A key that is present but empty counts like a missing one, so the path falls back to the
        // user's folder.
        QTest::newRow("empty picture path") << QByteArray() << QByteArray("[Storage]\nPicturePath=\n")
                                            << "PicturePath" << "@U@/Picture";
        QTest::newRow("check time") << QByteArray() << QByteArray("[Time]\nCheckTime=13:45:10\nisCheck=1\n")
                                    << "CheckTime" << "13:45:10";
        // The global Capture key does not feed PicBMP on load, although saving writes that key: 1
        // here still gives 0. The section name is spelt as it stands in the file and must match
        // it.
        QTest::newRow("capture without user value") << QByteArray("[Storyage]\nCapture=1\n") << QByteArray()
                                                    << "PicBMP" << "0";
        QTest::newRow("user picture format wins") << QByteArray("[Storyage]\nCapture=0\n")
                                                  << QByteArray("[Storage]\nPicBMP=1\n") << "PicBMP" << "1";
        QTest::newRow("record type") << QByteArray("[Storyage]\nRecordType=1\n") << QByteArray() << "RecordType"
                                     << "1";
        QTest::newRow("empty language") << QByteArray("[Basic]\nLanguage=\n") << QByteArray() << "Language"
                                        << "English";
        QTest::newRow("language") << QByteArray("[Basic]\nLanguage=Deutsch\n") << QByteArray() << "Language"
                                  << "Deutsch";
        // The port depends on the server key. Without a server, 99 is ignored and the default
        // 15000 stays; with a server but no port, the result is 0 and not 15000.
        QTest::newRow("ddns port without server") << QByteArray("[DDNS]\nServerPort=99\n") << QByteArray()
                                                  << "DdnsServerPort" << "15000";
        QTest::newRow("ddns server without port") << QByteArray("[DDNS]\nServerIP=d.example\n") << QByteArray()
                                                  << "DdnsServerPort" << "0";
        QTest::newRow("ddns server and port") << QByteArray("[DDNS]\nServerIP=d.example\nServerPort=99\n")
                                              << QByteArray() << "DdnsServerPort" << "99";
        QTest::newRow("ddns empty name") << QByteArray("[DDNS]\nLoginName=\n") << QByteArray() << "DdnsLoginName"
                                         << "admin";
        // A password that is not in sealed form is taken as it stands, so files holding plain text
        // still load.
        QTest::newRow("ddns legacy plain password") << QByteArray("[DDNS]\nLoginPwd=legacy1\n") << QByteArray()
                                                    << "DdnsLoginPwd" << "legacy1";
        // Sealed with the key in force while the rows are built. The row sets no CipherKey, so the
        // load opens it with that same key.
        QTest::newRow("ddns sealed password")
            << ("[DDNS]\nLoginPwd=" + SealSecret("s3cret").toUtf8() + "\n") << QByteArray() << "DdnsLoginPwd"
            << "s3cret";
        // The same tie between server and port as for DDNS, with 8000 as the default.
        QTest::newRow("p2p port without server") << QByteArray("[P2P]\nServerPort=7\n") << QByteArray()
                                                 << "P2PServerPort" << "8000";
        QTest::newRow("p2p server") << QByteArray("[P2P]\nServerIP=p.example\n") << QByteArray() << "P2PServerIP"
                                    << "p.example";
        QTest::newRow("p2p server without port") << QByteArray("[P2P]\nServerIP=p.example\n") << QByteArray()
                                                 << "P2PServerPort" << "0";
        QTest::newRow("p2p name") << QByteArray("[P2P]\nLoginName=me\n") << QByteArray() << "P2PLoginName" << "me";
        QTest::newRow("p2p sealed password")
            << ("[P2P]\nLoginPwd=" + SealSecret("pp").toUtf8() + "\n") << QByteArray() << "P2PLoginPwd" << "pp";
        // The type stays 3 whatever the file says, though saving does write the key.
        QTest::newRow("p2p type never read") << QByteArray("[P2P]\ntype=2\n") << QByteArray() << "P2PType" << "3";
        QTest::newRow("videogroup") << QByteArray("[Login]\nvideogroup=true\n") << QByteArray() << "videogroup"
                                    << "true";
        // A key of the user's file has no effect in the global one, so the two files cannot stand
        // in for each other.
        QTest::newRow("user key in global file") << QByteArray("[Alarm]\nSound=true\n") << QByteArray() << "Sound"
                                                 << "false";
        QTest::newRow("sound") << QByteArray() << QByteArray("[Alarm]\nSound=true\nSoundFile=/s/a.wav\n")
                               << "SoundFile" << "/s/a.wav";
    }

    void values()
    {
        QFETCH(QByteArray, global);
        QFETCH(QByteArray, user);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        Load(global, user);
        QCOMPARE(Field(m_store->m_settings, field), expected.replace("@U@", m_user));
    }

    void globalFolderMissing()
    {
        QDir root(m_dir->path());
        QVERIFY(root.mkpath("other/bin"));
        // The store now looks for other/User, which does not exist, while m_global still names the
        // file under the first root. Getting "English" instead of "Deutsch" shows that file was
        // not read; the load still succeeds and takes the user's 7.
        m_store->SetProgramFolder(root.filePath("other/bin")); // no "../User" beside it
        Write(m_global, "[Basic]\nLanguage=Deutsch\n");
        Write(m_user + "/Config.ini", "[Storage]\nMiniLimitSpace=7\n");
        QVERIFY(m_store->LoadSettings());
        QCOMPARE(m_store->m_settings.Language, QStringLiteral("English"));
        QCOMPARE(m_store->m_settings.MiniLimitSpace, 7);
    }

    void cipherKeySetting_data()
    {
        QTest::addColumn<QByteArray>("global");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("absent") << QByteArray() << kDefaultKey;
        QTest::newRow("set") << QByteArray("[Security]\nCipherKey=00112233445566778899\n")
                             << QByteArray::fromHex("00112233445566778899");
        // QByteArray::fromHex() skips characters that are not hex, so "zz11" would decode to a
        // single byte instead of failing. The whole setting must be refused instead.
        QTest::newRow("not hex") << QByteArray("[Security]\nCipherKey=zz11\n") << kDefaultKey;
        // 114 hex digits make 57 bytes, which is over the accepted length, so the default key
        // stays.
        QTest::newRow("too long") << ("[Security]\nCipherKey=" + QByteArray(114, 'a') + "\n") << kDefaultKey;
    }

    void cipherKeySetting()
    {
        QFETCH(QByteArray, global);
        QFETCH(QByteArray, key);
        // Loading is what installs the key; the next line reads it back from the cipher, not from
        // the record.
        Load(global, "");
        QCOMPARE(PasswordCipherKey(), key);
    }

    void saveWritesExactlyTheKeys()
    {
        // Starts with two keys that the expected list below lacks, so a save that wrote them would
        // be noticed.
        Load("[Login]\nvideogroup=true\n[Basic]\nDisablecloud=true\n", "");
        // A reference into the store, so the changes below go straight into the record that
        // SaveSettings() writes.
        SystemSettings& s = m_store->m_settings;
        s.Language = QStringLiteral("Deutsch");
        s.AutoStart = true;
        s.DdnsLoginPwd = QStringLiteral("ddns-pw");
        s.P2PLoginPwd = QStringLiteral("p2p-pw");
        s.P2PServerPort = 8100;
        s.CheckTime = QTime(7, 5, 3);
        s.isCheck = 1;
        s.MiniLimitSpace = 200;
        s.PicBMP = 1;
        s.TimePackInterval = 30;
        s.AlarmLogSaveTime = 40;
        s.SoundFile = QStringLiteral("/sounds/ä.wav");
        // With the loaded file gone, every key found later comes from the save; otherwise
        // Login/videogroup could be a leftover. The user's file needs no removal, as it was
        // written empty.
        QFile::remove(m_global);
        QVERIFY(m_store->SaveSettings());

        QStringList globalKeys{"Login/AutoStart", "Login/AutoLogin", "Basic/Language", "Storyage/Capture",
                               "Storyage/RecordType", "DDNS/ServerIP", "DDNS/LoginName", "DDNS/LoginPwd",
                               "DDNS/ServerPort", "P2P/ServerIP", "P2P/LoginName", "P2P/LoginPwd",
                               "P2P/ServerPort", "P2P/type"};
        // Sorted like the result of Keys(), because QCOMPARE on lists also compares the order. A
        // key too many fails just as a missing one does.
        globalKeys.sort();
        QCOMPARE(Keys(m_global), globalKeys);
        QStringList userKeys{"Basic/StartRecordPlan", "Basic/RecoverPreview", "Alarm/Sound", "Alarm/SoundFile",
                             "Alarm/PopDialog", "Alarm/WindowsCount", "Alarm/AcceptAll", "Alarm/PopEmap",
                             "Time/isCheck", "Time/CheckTime", "Storage/PicturePath", "Storage/PicBMP",
                             "Storage/HandleRecordPath", "Storage/RemoteRecordPath", "Storage/BackupRecordPath",
                             "Storage/MiniLimitSpace", "Storage/HandlePackInterval", "Storage/isCover",
                             "Storage/isTimeCover", "Storage/TimePackInterval", "Others/AlarmLogSaveTime",
                             "Others/SystemLogSaveTime"};
        userKeys.sort();
        QCOMPARE(Keys(m_user + "/Config.ini"), userKeys);

        QFile gf(m_global);
        QVERIFY(gf.open(QIODevice::ReadOnly));
        const QByteArray globalText = gf.readAll();
        // Neither password may appear in clear text; the round trip below shows that both still
        // come back.
        QVERIFY(!globalText.contains("ddns-pw"));
        QVERIFY(!globalText.contains("p2p-pw"));
        QVERIFY(globalText.contains("type=3"));
        QVERIFY(globalText.contains("AutoStart=true"));
        QFile uf(m_user + "/Config.ini");
        QVERIFY(uf.open(QIODevice::ReadOnly));
        // Hours, minutes and seconds are padded to two digits: 7, 5, 3 becomes 07:05:03.
        QVERIFY(uf.readAll().contains("CheckTime=07:05:03"));

        // Round trip through a fresh store.
        const SystemSettings saved = s;
        // From here on `s` refers to a destroyed record, which is why the copy was taken first.
        // The new store knows neither folder, so both are set again before loading. The cipher key
        // is left alone, so the sealed passwords can be opened.
        CDataManager::DestroyInstance();
        m_store = CDataManager::Instance();
        m_store->SetProgramFolder(QDir(m_dir->path()).filePath("bin"));
        m_store->SetUserFolder(m_user);
        QVERIFY(m_store->LoadSettings());
        // Mixes fields changed above with untouched ones such as DdnsServerIP, so defaults must
        // survive the trip too.
        const QStringList fields{"Language", "AutoStart", "DdnsLoginPwd", "P2PLoginPwd", "P2PServerPort",
                                 "CheckTime", "isCheck", "MiniLimitSpace", "PicBMP", "TimePackInterval",
                                 "AlarmLogSaveTime", "SoundFile", "PicturePath", "DdnsServerIP", "DdnsServerPort"};
        for (const QString& f : fields)
            QCOMPARE(Field(m_store->m_settings, f), Field(saved, f));
        // It was true when saved, so false shows that the value was not carried over.
        QCOMPARE(m_store->m_settings.videogroup, false); // never written
    }

    // The storage record draws on both files: RecordType comes from the global one, the pack
    // interval and cover flag from the user's. A result of 0 means success.
    void storageSettings()
    {
        Load("[Storyage]\nRecordType=1\n", "[Storage]\nHandlePackInterval=5\nisCover=true\n");
        StorageSettings st;
        QCOMPARE(m_store->GetStorageSettings(st), 0);
        QCOMPARE(st.PicturePath, m_user + "/Picture");
        QCOMPARE(st.HandlePackInterval, 5);
        QCOMPARE(st.isCover, true);
        QCOMPARE(st.RecordType, 1);
        // `st` was constructed with 15, so 0 shows that the loaded value replaced it.
        QCOMPARE(st.TimePackInterval, 0);
        QCOMPARE(st.MiniLimitSpace, 1);
    }

    void saveFailureIsReported()
    {
        // A path that runs through a plain file can never become a folder, so the write fails
        // whatever rights the test runs with. The global file's folder is still there, so failing
        // on the user's side alone must be enough to return false.
        Write(m_user + "/plainfile", "x");
        m_store->SetUserFolder(m_user + "/plainfile/deeper"); // a file where a folder must be
        QVERIFY(!m_store->SaveSettings());
    }
};

// Runs with a core application only, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
