// Loading a user's folder after login: the administrator's catalogue, a
// user's view built from it, rights, passwords at login, remembered logins,
// user deletion, and broken or missing files.

#include "core/AlarmLinkConfig.h"
#include "core/DataManager.h"
#include "core/LogDb.h"
#include "core/PasswordCipher.h"
#include "core/Tr.h"
#include "core/UserFolder.h"
#include "core/UserLogStore.h"
#include "core/UserPassword.h"
#include "core/VantorTypes.h"
#include "core/XMLDeviceInfo.h"
#include "core/XmlBackupPlan.h"
#include "core/XmlMonitorScheme.h"
#include "core/XmlUserInfo.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray Cipher(const char* plain)
{
    QByteArray hex;
    EncryptPassword(QByteArray(plain), hex);
    return hex;
}

// Records what the data store asks of the log database.
struct FakeLogStore : IUserLogStore
{
    struct Calls {
        int open = 0, create = 0, stop = 0;
        QStringList dropped;
    };
    FakeLogStore(std::shared_ptr<Calls> c, bool opens) : calls(std::move(c)), opens(opens) {}
    bool Open() override { ++calls->open; return opens; }
    void CreateTables() override { ++calls->create; }
    void DropUserTables(const QString& name) override { calls->dropped << name; }
    void Stop() override { ++calls->stop; }
    std::shared_ptr<Calls> calls;
    bool opens;
};

// The "PassWord" attribute of the "Device" element with this id.
QByteArray PassWordOf(const QByteArray& file, int id)
{
    const int at = file.indexOf("<Device ID=\"" + QByteArray::number(id) + "\"");
    if (at < 0)
        return "<no device>";
    const int end = file.indexOf('>', at);
    const int pw = file.indexOf("PassWord=\"", at);
    if (pw < 0 || pw > end)
        return "<no password>";
    const int from = pw + 10;
    return file.mid(from, file.indexOf('"', from) - from);
}

// Every file below a folder with its contents.
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = ReadAll(path);
    }
    return files;
}

} // namespace

class TestUserLoad : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_user;             // <tmp>/User
    QStringList m_prompts;
    std::shared_ptr<FakeLogStore::Calls> m_logCalls;

    CDataManager* Login(const QString& typed, bool logOpens = true)
    {
        CDataManager* store = CDataManager::Instance();
        store->SetProgramFolder(m_dir->filePath("bin"));
        m_logCalls = std::make_shared<FakeLogStore::Calls>();
        store->SetUserLogStore(new FakeLogStore(m_logCalls, logOpens));
        if (!store->SetLoginUser(typed))
            return nullptr;
        store->LoadAll();
        return store;
    }

    QList<int> DeviceIds(CDataManager* store)
    {
        QList<int> ids;
        for (DEVICE_INFO* d = store->FirstDevice(); d; d = store->NextDevice()) {
            ids << d->ID;
            d->Release();
        }
        return ids;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void userNames_data();
    void userNames();
    void administratorLoads();
    void videoGroupBesideTheRoot();
    void userViewComesFromCatalogue();
    void missingCatalogueKeepsUserDevices_data();
    void missingCatalogueKeepsUserDevices();
    void rights_data();
    void rights();
    void loginPassword();
    void saveLoginInfo();
    void logDatabase();
    void deleteUser();
    void realLogDatabase();
    void keepingPeriodsChangedInSession();
    void brokenUserFiles();
    void secondAttemptReplacesData();
    void cipherKeyOfGlobalSettings();
    void noUserFolderRefuses();
    void passwordCheckedBeforeLoading();
};

void TestUserLoad::initTestCase()
{
    UserPassword::SetIterations(1000);
    SetTextLookup([](const char* key) { return QStringLiteral("T:") + QString::fromUtf8(key); });
    CDataManager::SetPromptHandler([this](const QString& text, const QString& title) { m_prompts << title + "|" + text; });
}

void TestUserLoad::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QDir root(m_dir->path());
    QVERIFY(root.mkpath("bin"));
    m_user = m_dir->filePath("User");
    const QString source = QStringLiteral(VANTOR_TEST_DATA_DIR "/login");
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = m_user + from.mid(source.size());
        QVERIFY(QDir().mkpath(QFileInfo(to).absolutePath()));
        QByteArray data = ReadAll(from);
        // The administrator still has an old enciphered password; the guard a hash.
        if (from.contains("/admin/"))
            data.replace("PLACEHOLDER", Cipher("adminpw"));
        else
            data.replace("PLACEHOLDER", UserPassword::MakeHash("guardpw"));
        QVERIFY(WriteAll(to, data));
    }
    m_prompts.clear();
}

void TestUserLoad::cleanup()
{
    CDataManager::DestroyInstance();
    ResetPasswordCipherKey();
    m_dir.reset();
}

void TestUserLoad::userNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("folder"); // below User, when accepted
    QTest::newRow("admin") << "admin" << true << "admin";
    QTest::newRow("Admin finds admin") << "Admin" << true << "admin";
    QTest::newRow("ADMIN finds admin") << "ADMIN" << true << "admin";
    QTest::newRow("GUARD finds guard") << "GUARD" << true << "guard";
    QTest::newRow("new user") << "Newbie7" << true << "Newbie7";
    QTest::newRow("parent folder") << "../admin" << false << "";
    QTest::newRow("slash") << "a/b" << false << "";
    QTest::newRow("space") << "a b" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("jos\xc3\xa9") << false << "";
}

void TestUserLoad::userNames()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, folder);
    CDataManager* store = CDataManager::Instance();
    store->SetProgramFolder(m_dir->filePath("bin"));
    QCOMPARE(store->SetLoginUser(typed), accepted);
    if (accepted) {
        QCOMPARE(store->CurrentUserName(), typed.toLower());
        QCOMPARE(store->UserDirectory(), m_user + "/" + folder);
        QCOMPARE(store->IsAdmin(), typed.toLower() == "admin");
    } else {
        QCOMPARE(store->CurrentUserName(), QString());
        QCOMPARE(store->UserDirectory(), QString());
    }
}

void TestUserLoad::administratorLoads()
{
    CDataManager* store = Login("Admin");
    QVERIFY(store);
    QVERIFY(store->IsAdmin());
    QCOMPARE(DeviceIds(store), (QList<int>{5, 6, 42}));
    DEVICE_INFO* d = store->GetDevice(6);
    QVERIFY(d);
    QCOMPARE(QByteArray(d->DevName), QByteArray("Floor camera"));
    QCOMPARE(d->OrgID, 4);
    d->Release();

    // The group tree, with each group's children in file order.
    ORG_INFO site, building;
    QCOMPARE(store->GetGroup(1, site), 0);
    QCOMPARE(site.ChildList, (std::vector<int32_t>{2, 3}));
    QCOMPARE(store->GetGroup(2, building), 0);
    QCOMPARE(building.ChildList, (std::vector<int32_t>{4}));
    ORG_INFO floor;
    QCOMPARE(store->GetGroup(4, floor), 0);
    QCOMPARE(QByteArray(floor.OrgName), QByteArray("Floor 1"));

    int groupId = 0;
    QList<Video_Channel> members;
    QCOMPARE(store->FirstVideoGroup(groupId, members), 0);
    QCOMPARE(groupId, 3);
    QCOMPARE(members.size(), 2);

    QCOMPARE(store->UserList()->UserCount(), 2);
    QCOMPARE(store->UserInfo()->UserType, 1);
    QVERIFY(!store->AdminCatalogueLoaded()); // the administrator has none to read
    QCOMPARE(m_logCalls->open, 1);
    QCOMPARE(m_logCalls->create, 1);
    QVERIFY(m_prompts.isEmpty());
}

// The live view saves a video group under parent 0; with the top group 1
// its element stands beside the root under "OrgInfo". It loads as it was
// saved (parent 0, in no child list), with its members, and the file stays
// as it is. Other elements beside the root stay unread.
void TestUserLoad::videoGroupBesideTheRoot()
{
    const QString path = m_user + "/admin/data.xml";
    QByteArray xml = ReadAll(path);
    const QByteArray rootEnd = "    </Org>\n</OrgInfo>";
    QVERIFY(xml.contains(rootEnd));
    xml.replace(rootEnd, "    </Org>\n"
                         "    <Org ID=\"7\" OrgID=\"0\" OrgName=\"Yard group\" OrgType=\"1\" />\n"
                         "    <Org ID=\"8\" OrgID=\"0\" OrgName=\"Stray area\" OrgType=\"0\" />\n"
                         "</OrgInfo>");
    xml.replace("</VideoChannelInfo>", "    <Video ID=\"42\" ChannelNo=\"1\" OrgID=\"7\" />\n</VideoChannelInfo>");
    QVERIFY(WriteAll(path, xml));
    CDataManager* store = Login("admin");
    QVERIFY(store);
    ORG_INFO yard;
    QCOMPARE(store->GetGroup(7, yard), 0);
    QCOMPARE(QByteArray(yard.OrgName), QByteArray("Yard group"));
    QCOMPARE(yard.OrgType, int(ORG_TYPE_VIDEO_GROUP));
    QCOMPARE(yard.OrgID, 0);
    ORG_INFO stray;
    QCOMPARE(store->GetGroup(8, stray), -1);
    ORG_INFO site;
    QCOMPARE(store->GetGroup(1, site), 0);
    QCOMPARE(site.ChildList, (std::vector<int32_t>{2, 3}));
    QVERIFY(store->FindVideoGroupByName(yard));
    QCOMPARE(yard.ID, 7);
    QMap<int, QList<Video_Channel>> groups;
    int groupId = 0;
    QList<Video_Channel> members;
    for (int r = store->FirstVideoGroup(groupId, members); r == 0; r = store->NextVideoGroup(groupId, members))
        groups[groupId] = members;
    QCOMPARE(groups.keys(), (QList<int>{3, 7}));
    QCOMPARE(groups[7].size(), 1);
    QCOMPARE(groups[7][0].ID, 42u);
    QCOMPARE(groups[7][0].ChannelNo, 1u);
    QCOMPARE(store->SaveDataFile(), 0);
    const QByteArray saved = ReadAll(path);
    QVERIFY(saved.contains("<Org ID=\"7\" OrgID=\"0\" OrgName=\"Yard group\" OrgType=\"1\" />"));
    QVERIFY(saved.contains("<Org ID=\"8\" OrgID=\"0\" OrgName=\"Stray area\" OrgType=\"0\" />"));
    QVERIFY(saved.contains("<Video ID=\"42\" ChannelNo=\"1\" OrgID=\"7\" />"));
}

void TestUserLoad::userViewComesFromCatalogue()
{
    const QByteArray before = ReadAll(m_user + "/admin/data.xml");
    CDataManager* store = Login("guard");
    QVERIFY(store);
    QVERIFY(!store->IsAdmin());
    QVERIFY(store->AdminCatalogueLoaded());

    // Devices: the user's ids with the catalogue's records; 99 is unknown.
    QCOMPARE(DeviceIds(store), (QList<int>{5, 42}));
    DEVICE_INFO* d = store->GetDevice(42);
    QCOMPARE(QByteArray(d->Adress), QByteArray("cam.example.net"));
    QCOMPARE(d->TotalChannel, 4);
    d->Release();

    // Groups: exactly the administrator's, whatever the own file holds.
    ORG_INFO g;
    QCOMPARE(store->GetGroup(77, g), -1);
    QList<int> groupIds;
    for (int r = store->FirstGroup(g); r == 0; r = store->NextGroup(g))
        groupIds << g.ID;
    QCOMPARE(groupIds, (QList<int>{1, 2, 3, 4}));
    QCOMPARE(store->AdminGroups().size(), size_t(4));

    // Video members: the one with an unknown group and the one with a device
    // the user does not see are skipped.
    int groupId = 0;
    QList<Video_Channel> members;
    QCOMPARE(store->FirstVideoGroup(groupId, members), 0);
    QCOMPARE(members.size(), 1);
    QCOMPARE(members[0].ID, 5u);

    // The unknown id leaves the user's file; the skipped members stay; the
    // catalogue is never written.
    QCOMPARE(store->SaveDataFile(), 0);
    const QByteArray file = ReadAll(m_user + "/guard/data.xml");
    QVERIFY(!file.contains("ID=\"99\""));
    QVERIFY(file.contains("<Device ID=\"42\" />"));
    QVERIFY(file.contains("OrgID=\"88\""));
    QVERIFY(!file.contains("Site"));
    QCOMPARE(ReadAll(m_user + "/admin/data.xml"), before);

    // The other files of the folder.
    QCOMPARE(store->MonitorScheme()->TaskCount(), 2);
    QCOMPARE(store->BackupPlan()->PacketTime, 30);
    QVERIFY(store->BackupPeriodPlan()->FindWeek(6));
    QVERIFY(store->AlarmLinkQuery(10, 3, 0));
    QVERIFY(!store->AlarmLinkQuery(10, 3, 1));
    QCOMPARE(QByteArray(store->UserInfo()->UserName), QByteArray("Guard"));
    QCOMPARE(store->UserInfo()->DeviceCount(), 1);
    QCOMPARE(store->UserList()->UserCount(), 0); // the guard has no list
}

void TestUserLoad::missingCatalogueKeepsUserDevices_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("no admin folder") << "remove folder";
    QTest::newRow("no catalogue") << "remove file";
    QTest::newRow("empty catalogue") << "empty";
    QTest::newRow("malformed catalogue") << "malformed";
    QTest::newRow("catalogue with an unreadable device") << "bad element";
}

// A catalogue that is missing or could not be read whole must not strip the
// user's device list.
void TestUserLoad::missingCatalogueKeepsUserDevices()
{
    QFETCH(QString, damage);
    const QString catalogue = m_user + "/admin/data.xml";
    if (damage == "remove folder")
        QVERIFY(QDir(m_user + "/admin").removeRecursively());
    else if (damage == "remove file")
        QVERIFY(QFile::remove(catalogue));
    else if (damage == "empty")
        QVERIFY(WriteAll(catalogue, ""));
    else if (damage == "malformed")
        QVERIFY(WriteAll(catalogue, ReadAll(catalogue).left(400)));
    else
        QVERIFY(WriteAll(catalogue, ReadAll(catalogue).replace("<Device ID=\"42\" bIp=\"1\"", "<Device ID=\"42\"")));
    const QByteArray catalogueBefore = ReadAll(catalogue);

    CDataManager* store = Login("guard");
    QVERIFY(store);
    QVERIFY(!store->AdminCatalogueLoaded());
    store->SaveDataFile();
    const QByteArray userAfter = ReadAll(m_user + "/guard/data.xml");
    QVERIFY(userAfter.contains("<Device ID=\"99\" />"));
    QVERIFY(userAfter.contains("<Device ID=\"5\" />"));
    QVERIFY(userAfter.contains("<Device ID=\"42\" />"));
    QCOMPARE(ReadAll(catalogue), catalogueBefore);
}

void TestUserLoad::rights_data()
{
    QTest::addColumn<bool>("admin");
    QTest::addColumn<int>("power");
    QTest::addColumn<int>("right");
    QTest::addColumn<bool>("expected");
    const char* names[] = {"monitor plan", "playback", "PTZ", "backup", "device management",
                           "decoder control", "alarm linkage", "electronic map"};
    for (int bit = POWER_MONITOR_PLAN; bit <= POWER_EMAP; ++bit) {
        const QByteArray n(names[bit]);
        // The administrator: every right but decoder control, whatever its word.
        QTest::newRow("admin, no bits: " + n) << true << 0 << bit << (bit != POWER_DECODER);
        QTest::newRow("admin, all bits: " + n) << true << 0xff << bit << true;
        // Any other user: exactly the bits of its word.
        QTest::newRow("user, this bit: " + n) << false << (1 << bit) << bit << true;
        QTest::newRow("user, all other bits: " + n) << false << (0xff & ~(1 << bit)) << bit << false;
    }
    QTest::newRow("user, bit 31") << false << int(0x80000000u) << 31 << true;
    QTest::newRow("user, right 33 is bit 1") << false << 2 << 33 << true;
}

void TestUserLoad::rights()
{
    QFETCH(bool, admin);
    QFETCH(int, power);
    QFETCH(int, right);
    QFETCH(bool, expected);
    const QString name = admin ? "admin" : "guard";
    const QString file = m_user + "/" + name + "/userinfo.xml";
    QByteArray data = ReadAll(file);
    data.replace(admin ? "UserPower=\"0\"" : "UserPower=\"6\"", "UserPower=\"" + QByteArray::number(power) + "\"");
    QVERIFY(WriteAll(file, data));
    CDataManager* store = Login(name);
    QVERIFY(store);
    QCOMPARE(store->UserInfo()->UserPower, power);
    QCOMPARE(store->HasRight(right), expected);
}

void TestUserLoad::loginPassword()
{
    // An old enciphered value: accepted once, then a hash on disk.
    CDataManager* store = Login("admin");
    QCOMPARE(store->CheckLoginPassword("wrong"), int(UserPassword::Rejected));
    QVERIFY(ReadAll(m_user + "/admin/userinfo.xml").contains(Cipher("adminpw")));
    QCOMPARE(store->CheckLoginPassword("adminpw"), int(UserPassword::Accepted));
    const QByteArray stored = ReadAll(m_user + "/admin/userinfo.xml");
    QVERIFY(!stored.contains(Cipher("adminpw")));
    QVERIFY(stored.contains("UserPassword=\"PBKDF2-SHA256$"));
    CDataManager::DestroyInstance();

    store = Login("admin");
    QCOMPARE(store->CheckLoginPassword("adminpw"), int(UserPassword::Accepted));
    QCOMPARE(store->CheckLoginPassword(""), int(UserPassword::Rejected));
    CDataManager::DestroyInstance();

    // A value that cannot be read never lets anyone in, not with an empty
    // password either; a user record that did not load has no password.
    QByteArray data = ReadAll(m_user + "/guard/userinfo.xml");
    const int at = data.indexOf("UserPassword=\"") + 14;
    data.replace(at, data.indexOf('"', at) - at, "not-a-password");
    QVERIFY(WriteAll(m_user + "/guard/userinfo.xml", data));
    store = Login("guard");
    QCOMPARE(store->CheckLoginPassword(""), int(UserPassword::Unreadable));
    QCOMPARE(store->CheckLoginPassword("guardpw"), int(UserPassword::Unreadable));
    CDataManager::DestroyInstance();
    QVERIFY(WriteAll(m_user + "/guard/userinfo.xml", "<Userinfo UserName=\"Guard\" />"));
    store = Login("guard");
    QCOMPARE(store->CheckLoginPassword(""), int(UserPassword::Unreadable));
}

void TestUserLoad::saveLoginInfo()
{
    const QString ini = m_user + "/Config.ini";
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("Login/PW", "KEEPME");
        s.setValue("Login/RemeberPW", true);
    }
    // A normal user: "Login/RemeberPW" false, "Login/PW" untouched.
    CDataManager* store = Login("guard");
    QCOMPARE(store->CheckLoginPassword("guardpw"), 0);
    QCOMPARE(store->SaveLoginInfo(true), 0);
    {
        QSettings s(ini, QSettings::IniFormat);
        QCOMPARE(s.value("Login/RemeberPW").toBool(), false);
        QCOMPARE(s.value("Login/PW").toString(), QString("KEEPME"));
    }
    CDataManager::DestroyInstance();

    // The manager: the enciphered password of this login, for this user only;
    // never the stored hash.
    store = Login("Admin");
    QCOMPARE(store->CheckLoginPassword("adminpw"), 0);
    QCOMPARE(store->SaveLoginInfo(true), 0);
    {
        QSettings s(ini, QSettings::IniFormat);
        QCOMPARE(s.value("Login/PW").toString(), QString::fromLatin1(Cipher("adminpw")));
        QString pw;
        QVERIFY(UserPassword::RecallLogin(s, "admin", &pw));
        QCOMPARE(pw, QString("adminpw"));
        QVERIFY(!UserPassword::RecallLogin(s, "guard", &pw));
    }
    // The record was written to the user's folder.
    CUserInfoXml reread;
    QCOMPARE(reread.Load((m_user + "/admin/userinfo.xml").toUtf8().constData()), 0);
    QVERIFY(UserPassword::IsHash(reread.UserPassword));
    CDataManager::DestroyInstance();

    // Without the global folder: -1.
    store = Login("admin");
    store->SetProgramFolder(m_dir->filePath("elsewhere/bin"));
    QCOMPARE(store->SaveLoginInfo(false), -1);
}

void TestUserLoad::logDatabase()
{
    CDataManager* store = Login("guard", false);
    QVERIFY(store);
    QCOMPARE(m_prompts, QStringList{"T:System.Prompt|T:System.Database Error"});
    QCOMPARE(m_logCalls->create, 1); // created whatever the opening gave
    QCOMPARE(DeviceIds(store).size(), 2); // and the login went on
}

void TestUserLoad::deleteUser()
{
    CDataManager* store = Login("admin");
    QCOMPARE(store->DeleteUser(7), -1);
    QVERIFY(m_logCalls->dropped.isEmpty());
    QCOMPARE(store->DeleteUser(2), 0);
    QCOMPARE(m_logCalls->dropped, QStringList{"guard"});
    CUserListEntry e;
    QCOMPARE(store->UserList()->FindUser(2, &e), -1);
    QCOMPARE(store->SaveUserList(), 0);
    QVERIFY(!ReadAll(m_user + "/admin/userlist.xml").contains("Guard"));
    QVERIFY(QFileInfo::exists(m_user + "/guard/userinfo.xml")); // the folder stays
}

// Without a log store of its own the data store opens "ProcessInfo.db" of
// the "User" folder at login and drops a deleted user's tables.
void TestUserLoad::realLogDatabase()
{
    CDataManager* store = CDataManager::Instance();
    store->SetProgramFolder(m_dir->filePath("bin"));
    QVERIFY(store->SetLoginUser("guard"));
    store->LoadAll();
    QVERIFY(m_prompts.isEmpty());
    LogDb* db = store->LogDatabase();
    QVERIFY(db);
    QVERIFY(QFileInfo::exists(m_user + "/ProcessInfo.db"));
    QVERIFY(db->File().TableExists("guardalarm"));
    QVERIFY(db->File().TableExists("guardoperater"));

    // The administrator deletes the guard: its tables go.
    QVERIFY(store->SetLoginUser("admin"));
    store->LoadAll();
    QVERIFY(db->File().TableExists("adminalarm"));
    QCOMPARE(store->DeleteUser(2), 0);
    QVERIFY(!db->File().TableExists("guardalarm"));
    QVERIFY(!db->File().TableExists("guardoperater"));
    QVERIFY(db->File().TableExists("adminalarm"));
}

// The keeping periods saved during a session reach the next purge of the
// log database the data store opened at login.
void TestUserLoad::keepingPeriodsChangedInSession()
{
    CDataManager* store = CDataManager::Instance();
    store->SetProgramFolder(m_dir->filePath("bin"));
    QVERIFY(store->SetLoginUser("guard"));
    store->LoadAll();
    LogDb* db = store->LogDatabase();
    QVERIFY(db);
    QCOMPARE(store->m_settings.AlarmLogSaveTime, 10);
    QCOMPARE(store->m_settings.SystemLogSaveTime, 10);

    const int64_t now = QDateTime::currentSecsSinceEpoch();
    const int64_t day = 86400;
    for (int64_t age : {5 * day, 1 * day}) {
        AlarmNotice n;
        n.device = 1;
        n.alarmType = 1;
        n.time = now - age;
        QVERIFY(db->InsertAlarm(n));
        OperationLogEntry e;
        e.notice = &n;
        std::strcpy(e.text, "op");
        QVERIFY(db->InsertOperation(e));
    }
    auto count = [db](const char* table) {
        int n = -1;
        db->File().Exec(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)), {},
                        [&n](const QSqlQuery& q) { n = q.value(0).toInt(); });
        return n;
    };

    store->m_settings.AlarmLogSaveTime = 3;
    store->m_settings.SystemLogSaveTime = 4;
    QVERIFY(store->SaveSettings());
    QVERIFY(db->RunPurgeCheck());
    QCOMPARE(count("guardalarm"), 1);      // the 5-day-old row went, with 3 days kept
    QCOMPARE(count("guardoperater"), 1);   // and with 4 days kept
}

// Broken files: each store gives its code, the login goes on with the rest,
// and a later save keeps the broken file aside.
void TestUserLoad::brokenUserFiles()
{
    const QString folder = m_user + "/guard/";
    QVERIFY(WriteAll(folder + "MonitorScheme.xml", "<MonitorScheme><Tasks"));
    QVERIFY(WriteAll(folder + "backup.xml", ""));
    QVERIFY(WriteAll(folder + "alarmlink.xml", "<AlarmLink><AlarmDevice DevID=\"1\" /></AlarmLink>"));
    CDataManager* store = Login("guard");
    QCOMPARE(store->MonitorScheme()->TaskCount(), 0);
    QCOMPARE(store->BackupPlan()->PacketTime, 15);
    QCOMPARE(store->AlarmLinkConfig()->DeviceCount(), 0);
    QCOMPARE(DeviceIds(store).size(), 2);
    QVERIFY(store->BackupPeriodPlan()->FindWeek(1));
    QCOMPARE(store->CheckLoginPassword("guardpw"), 0);

    QCOMPARE(store->MonitorScheme()->Save(), 0);
    QCOMPARE(ReadAll(folder + "MonitorScheme.xml.bad"), QByteArray("<MonitorScheme><Tasks"));
    QCOMPARE(store->BackupPlan()->Save(), 0);
    QVERIFY(QFileInfo::exists(folder + "backup.xml.bad"));
    store->LockAlarmLink();
    store->SaveAlarmLinks();
    store->UnlockAlarmLink();
    QCOMPARE(ReadAll(folder + "alarmlink.xml.bad"), QByteArray("<AlarmLink><AlarmDevice DevID=\"1\" /></AlarmLink>"));
}

void TestUserLoad::secondAttemptReplacesData()
{
    CDataManager* store = Login("admin");
    QCOMPARE(DeviceIds(store).size(), 3);
    QCOMPARE(store->UserList()->UserCount(), 2);
    QVERIFY(store->SetLoginUser("guard"));
    store->LoadAll();
    QCOMPARE(DeviceIds(store), (QList<int>{5, 42}));
    QCOMPARE(store->UserList()->UserCount(), 0);
    QCOMPARE(QByteArray(store->UserInfo()->UserName), QByteArray("Guard"));
    QCOMPARE(store->BackupPlan()->PacketTime, 30);
}

// The key of "Security/CipherKey" in the global Config.ini is in force
// before data.xml's device passwords are read; cipher text of another key is
// left as stored, never sealed a second time.
void TestUserLoad::cipherKeyOfGlobalSettings()
{
    const QString key = "0123456789abcdef0011";
    QVERIFY(SetPasswordCipherKeyHex(key));
    const QByteArray sealed = Cipher("lobbypw");
    QVERIFY(SetPasswordCipherKeyHex("fedcba9876543210"));
    const QByteArray otherKey = Cipher("floorpw");
    ResetPasswordCipherKey();
    QVERIFY(sealed != Cipher("lobbypw"));
    {
        QSettings g(m_user + "/Config.ini", QSettings::IniFormat);
        g.setValue("Security/CipherKey", key);
    }
    const QString path = m_user + "/admin/data.xml";
    QByteArray data = ReadAll(path);
    data.replace("Port=\"34567\" UserName=\"admin\" PassWord=\"\"",
                 "Port=\"34567\" UserName=\"admin\" PassWord=\"" + sealed + "\"");
    data.replace("Adress=\"192.168.1.11\" Port=\"80\" UserName=\"admin\" PassWord=\"\"",
                 "Adress=\"192.168.1.11\" Port=\"80\" UserName=\"admin\" PassWord=\"" + otherKey + "\"");
    // A plain value of an older file: sealed under the key of the settings.
    data.replace("Adress=\"cam.example.net\" Port=\"80\" UserName=\"admin\" PassWord=\"\"",
                 "Adress=\"cam.example.net\" Port=\"80\" UserName=\"admin\" PassWord=\"yardpw\"");
    QVERIFY(WriteAll(path, data));
    QCOMPARE(PassWordOf(ReadAll(path), 5), sealed);

    CDataManager* store = Login("admin");
    QVERIFY(store);
    DEVICE_INFO* d = store->GetDevice(5);
    QVERIFY(d);
    QCOMPARE(QByteArray(d->PassWord), QByteArray("lobbypw"));
    d->Release();
    d = store->GetDevice(42);
    QCOMPARE(QByteArray(d->PassWord), QByteArray("yardpw"));
    d->Release();
    QCOMPARE(store->SaveDataFile(), 0);

    const QByteArray after = ReadAll(path);
    QCOMPARE(PassWordOf(after, 5), sealed);   // not sealed twice
    QCOMPARE(PassWordOf(after, 6), otherKey); // another key's text stays as stored
    const QByteArray yard = PassWordOf(after, 42);
    QVERIFY(yard != "yardpw");
    QByteArray plain;
    QVERIFY(DecryptPassword(yard, plain)); // under the key of the settings
    QCOMPARE(plain, QByteArray("yardpw"));
    ResetPasswordCipherKey();
    QVERIFY(!DecryptPassword(yard, plain) || plain != "yardpw");
}

// Before a user is set there is no user folder: nothing is loaded or
// written, never files of the root of the file system.
void TestUserLoad::noUserFolderRefuses()
{
    CDataManager* store = CDataManager::Instance();
    store->SetProgramFolder(m_dir->filePath("bin"));
    m_logCalls = std::make_shared<FakeLogStore::Calls>();
    store->SetUserLogStore(new FakeLogStore(m_logCalls, true));
    QCOMPARE(store->UserDirectory(), QString());
    const auto before = Snapshot(m_user);
    QCOMPARE(store->SaveLoginInfo(true), -1);
    QCOMPARE(store->SaveUserList(), -1);
    QCOMPARE(store->SaveAlarmLinks(), -1);
    QCOMPARE(store->CheckLoginPassword(""), int(UserPassword::Unreadable));
    store->LoadAll();
    QCOMPARE(m_logCalls->open, 0);
    QVERIFY(DeviceIds(store).isEmpty());
    QCOMPARE(Snapshot(m_user), before); // the global Config.ini was not written either
}

// The password is checked before anything is loaded: a wrong one reads only
// "userinfo.xml" and changes no file; the record it read is the one LoadAll
// keeps, so an accepted login can still be remembered.
void TestUserLoad::passwordCheckedBeforeLoading()
{
    const auto before = Snapshot(m_user);
    CDataManager* store = CDataManager::Instance();
    store->SetProgramFolder(m_dir->filePath("bin"));
    m_logCalls = std::make_shared<FakeLogStore::Calls>();
    store->SetUserLogStore(new FakeLogStore(m_logCalls, true));
    QVERIFY(store->SetLoginUser("guard"));
    QCOMPARE(store->CheckLoginPassword("wrong"), int(UserPassword::Rejected));
    QCOMPARE(store->CheckLoginPassword(""), int(UserPassword::Rejected));
    QVERIFY(DeviceIds(store).isEmpty());
    QCOMPARE(m_logCalls->open, 0);
    QCOMPARE(Snapshot(m_user), before);
    QCOMPARE(store->CheckLoginPassword("guardpw"), 0);
    store->LoadAll();
    QCOMPARE(DeviceIds(store), (QList<int>{5, 42}));
    QCOMPARE(QByteArray(store->UserInfo()->UserName), QByteArray("Guard"));

    // Another user typed next: its own record, not the guard's.
    QVERIFY(store->SetLoginUser("Admin"));
    QCOMPARE(store->CheckLoginPassword("guardpw"), int(UserPassword::Rejected));
    QCOMPARE(Snapshot(m_user).value(m_user + "/admin/userinfo.xml"), before.value(m_user + "/admin/userinfo.xml"));
    QCOMPARE(store->CheckLoginPassword("adminpw"), 0);
    QVERIFY(ReadAll(m_user + "/admin/userinfo.xml").contains("UserPassword=\"PBKDF2-SHA256$"));
    store->LoadAll();
    QCOMPARE(store->UserInfo()->UserType, 1);
    QCOMPARE(store->SaveLoginInfo(true), 0);
    QSettings s(m_user + "/Config.ini", QSettings::IniFormat);
    QString pw;
    QVERIFY(UserPassword::RecallLogin(s, "admin", &pw));
    QCOMPARE(pw, QString("adminpw"));
}

QTEST_GUILESS_MAIN(TestUserLoad)
#include "tst_userload.moc"
