// The stores of a user folder and the program folder in every damaged form a
// disk or an older tool leaves: cut, random bytes, empty, 100 MB, another
// encoding. Loading never crashes and gives defaults (or the values that
// still read); the other stores load as ever; a file that cannot be read is
// copied beside itself (".bad") when the login finds it and noted once for
// the operator, in words that name it and its copy, and its bytes stay in
// place or in that copy once the store writes again; an earlier copy of
// other bytes is never written over; an administrator's catalogue that gave
// nothing gets its top group and takes a device; a catalogue of another shape
// (a foreign root, or a foreign element beside its own) counts as damaged and
// is never written back with what is foreign in it; after a cut catalogue
// new ids go above every id that its readable part, its kept copies and
// every user's other stored files name, and every device id that the log
// database's alarm tables (every user's) and the local record index name;
// nothing is written outside the program tree. XML stores that declare another encoding are read in it.
// A file that cannot be read for its rights (or another cause of its drive)
// is no damage: it is named with its cause, never copied as damaged nor
// written over.

#include "adapters/common/AdapterInterface.h"
#include "core/DamagedFiles.h"
#include "core/DataManager.h"
#include "core/KeyFile.h"
#include "core/LogDb.h"
#include "core/StorageIndex.h"
#include "core/XMLDeviceInfo.h"
#include "core/SettingsFile.h"
#include "core/SystemSettings.h"
#include "core/Tr.h"
#include "core/UserLogStore.h"
#include "core/UserPassword.h"
#include "core/XmlBackupPlan.h"
#include "core/XmlMonitorScheme.h"
#include "core/XmlUserInfo.h"
#include "platform/DebugOutput.h"
#include "tests/common/DebugLines.h"
#include "tests/common/DeniedFile.h"
#include "tests/common/StoredFiles.h"
#include "tests/users/UsersTestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <memory>
#include <random>
#include <unistd.h>

using UsersTest::StartTags;

namespace {

const qint64 kHugeBytes = 100LL * 1024 * 1024;

// The admin's folder, written fresh for every case. Latin-1 letters stand
// right before closing quotes, where a wrong decoding swallows the quote.
const char* kDataXml = R"(<?xml version="1.0" encoding="UTF-8" ?>
<GlobalID ID="50" />
<OrgInfo>
    <Org ID="1" OrgID="1" OrgName="Site" OrgType="0" />
</OrgInfo>
<DeviceInfo>
    <Device ID="5" bIp="0" MAC="00:11:22:33:44:55" DevName="Lobby" Adress="192.168.1.10" Port="34567" UserName="admin" PassWord="" TotalChannel="16" DigitChannel="8" AlarmChannel="4" DevFac="1" DevType="1" OrgID="1" />
    <Device ID="6" bIp="0" MAC="00:11:22:33:44:56" DevName="Entrée" Adress="192.168.1.11" Port="80" UserName="admin" PassWord="" TotalChannel="1" DigitChannel="0" AlarmChannel="1" DevFac="2" DevType="2" OrgID="1" />
</DeviceInfo>
)";
const char* kUserInfoXml = R"(<?xml version="1.0" encoding="UTF-8" ?>
<Userinfo UserName="admin" PicturePath="" UserPhone="Zentrale Süd" UserPassword="x" UserID="1" UserType="1" UserPower="0" />
)";
const char* kUserListXml = R"(<?xml version="1.0" encoding="UTF-8" ?>
<Userinfo>
    <GlobalID ID="3" />
    <User UserID="1" UserName="admin" />
    <User UserID="2" UserName="Jürg" />
</Userinfo>
)";
// The catalogue of the id cases: ids 1 to 5 given, 6 the next. Cut in the
// middle, its readable part still holds "GlobalID".
const char* kIdCatalogue = R"(<?xml version="1.0" encoding="UTF-8" ?>
<GlobalID ID="6" />
<OrgInfo>
    <Org ID="1" OrgID="1" OrgName="Site" OrgType="0" />
</OrgInfo>
<DeviceInfo>
    <Device ID="2" bIp="0" MAC="" DevName="Gate" Adress="192.0.2.2" Port="34567" UserName="admin" PassWord="" TotalChannel="1" DigitChannel="0" AlarmChannel="0" DevFac="0" DevType="2" OrgID="1" />
    <Device ID="3" bIp="0" MAC="" DevName="Yard" Adress="192.0.2.3" Port="34567" UserName="admin" PassWord="" TotalChannel="1" DigitChannel="0" AlarmChannel="0" DevFac="0" DevType="2" OrgID="1" />
    <Device ID="4" bIp="0" MAC="" DevName="Hall" Adress="192.0.2.4" Port="34567" UserName="admin" PassWord="" TotalChannel="1" DigitChannel="0" AlarmChannel="0" DevFac="0" DevType="2" OrgID="1" />
    <Device ID="5" bIp="0" MAC="" DevName="Wall decoder" Adress="192.0.2.5" Port="34567" UserName="admin" PassWord="" TotalChannel="4" DigitChannel="0" AlarmChannel="0" DevFac="0" DevType="5" OrgID="1" />
</DeviceInfo>
)";
// A catalogue with groups in groups, a video group and its members: the cut
// cases take it apart at the places a damage can fall.
const char* kTreeCatalogue = R"(<?xml version="1.0" encoding="UTF-8" ?>
<GlobalID ID="12" />
<OrgInfo>
    <Org ID="1" OrgID="1" OrgName="Site" OrgType="0">
        <Org ID="7" OrgID="1" OrgName="Yard" OrgType="0">
            <Org ID="8" OrgID="7" OrgName="Yard east" OrgType="0" />
        </Org>
        <Org ID="9" OrgID="1" OrgName="Entrances" OrgType="1" />
    </Org>
</OrgInfo>
<DeviceInfo>
    <Device ID="2" bIp="0" MAC="" DevName="Gate" Adress="192.0.2.2" Port="34567" UserName="admin" PassWord="" TotalChannel="1" DigitChannel="0" AlarmChannel="0" DevFac="0" DevType="2" OrgID="1" />
    <Device ID="3" bIp="0" MAC="" DevName="Yard" Adress="192.0.2.3" Port="34567" UserName="admin" PassWord="" TotalChannel="1" DigitChannel="0" AlarmChannel="0" DevFac="0" DevType="2" OrgID="7" />
    <Device ID="4" bIp="0" MAC="" DevName="East" Adress="192.0.2.4" Port="34567" UserName="admin" PassWord="" TotalChannel="1" DigitChannel="0" AlarmChannel="0" DevFac="0" DevType="2" OrgID="8" />
</DeviceInfo>
<VideoChannelInfo>
    <Video ID="2" ChannelNo="0" OrgID="9" />
    <Video ID="3" ChannelNo="0" OrgID="9" />
</VideoChannelInfo>
)";
const char* kGlobalIni = "[Login]\nAutoLogin=true\n\n[Basic]\nLanguage=Testish\n\n[DDNS]\nServerIP=ddns.test.example\nServerPort=16000\n\n"
                         "[P2P]\nServerIP=p2p.test.example\n\n[UIStyle]\nOEMType=OEM_Other\n";
const char* kUserIni = "[Basic]\nRecoverPreview=true\n\n[Alarm]\nSound=true\nWindowsCount=9\n\n[Custom]\nKept=yes\n";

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

QByteArray Digest(const QString& path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha1);
    if (!f.open(QIODevice::ReadOnly) || !h.addData(&f))
        return QByteArray();
    return h.result();
}

// Every file below a folder (paths only).
QStringList Listing(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

struct NoLogStore : IUserLogStore
{
    bool Open() override { return true; }
    void CreateTables() override {}
    void DropUserTables(const QString&) override {}
    void Stop() override {}
};

// The damaged form of a file's good bytes. "latin1" is the text in
// ISO-8859-1 under its own declaration (readable); "latin1 undeclared" the
// same bytes under the UTF-8 declaration (damaged). Settings files take
// "utf16" (as some editors save them) and "latin1 undeclared".
QByteArray Damage(const QByteArray& good, const QString& form, bool ini)
{
    if (form == "cut")
        return ini ? good.left(good.indexOf("[DDNS]") >= 0 ? good.indexOf("[DDNS]") + 4 : good.indexOf("[Alarm]") + 4)
                   : good.left(good.size() / 2);
    if (form == "random") {
        std::mt19937 rng(16);
        QByteArray b(4096, '\0');
        for (char& c : b)
            c = char(rng());
        return b;
    }
    if (form == "empty")
        return QByteArray();
    if (form == "blanks")
        return QByteArray(" \n\t\r\n\n   ");
    const QByteArray latin1 = QString::fromUtf8(good).toLatin1();
    if (form == "latin1")
        return QByteArray(latin1).replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
    if (form == "latin1 undeclared")
        return ini ? latin1 + "[Extra]\nName=M\xfcller\n" : latin1;
    if (form == "gbk") {
        QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8(good));
        return gbk.replace("encoding=\"UTF-8\"", "encoding=\"GBK\"");
    }
    if (form == "utf16") {
        QTextCodec* codec = QTextCodec::codecForName("UTF-16LE");
        return QByteArray("\xff\xfe", 2) + codec->fromUnicode(QString::fromUtf8(good));
    }
    return good;
}

} // namespace

class TestDamagedStores : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;  // <root>/bin, <root>/User, nothing else
    std::unique_ptr<QTemporaryDir> m_cwd;   // the working folder, which must stay empty
    QString m_savedCwd;
    QStringList m_prompts;

    QString user(const QString& name) const { return m_root->filePath("User/" + name); }

    CDataManager* Login(const QString& name = QStringLiteral("admin"))
    {
        CDataManager* store = CDataManager::Instance();
        store->SetProgramFolder(m_root->filePath("bin"));
        store->SetUserLogStore(new NoLogStore);
        if (!store->SetLoginUser(name))
            return nullptr;
        store->LoadAll();
        return store;
    }

    // After the store wrote again: the damaged bytes are in place, or in a
    // ".bad" copy beside the file.
    void VerifyKept(const QString& path, const QByteArray& digest)
    {
        if (Digest(path) == digest)
            return;
        QDir dir(QFileInfo(path).absolutePath());
        const QString name = QFileInfo(path).fileName();
        for (const QString& aside : dir.entryList({name + ".bad*"}, QDir::Files))
            if (Digest(dir.filePath(aside)) == digest)
                return;
        QFAIL(qPrintable(path + ": the original bytes are neither in place nor beside it"));
    }

private slots:
    void initTestCase()
    {
        UserPassword::SetIterations(1000);
        // The shipped texts where there are any (the operator's words are
        // checked), the key otherwise.
        static const CKeyFile texts(QStringLiteral(VANTOR_SOURCE_DIR "/resources/Language/English.ini"));
        QVERIFY(texts.Count() > 0);
        SetTextLookup([](const char* key) {
            const QString text = texts.Get(QStringLiteral("String/") + QString::fromUtf8(key));
            return text.isEmpty() ? QString::fromUtf8(key) + " %1" : text;
        });
        CDataManager::SetPromptHandler([this](const QString& text, const QString&) { m_prompts << text; });
        m_savedCwd = QDir::currentPath();
    }
    void init()
    {
        m_root.reset(new QTemporaryDir);
        m_cwd.reset(new QTemporaryDir);
        QVERIFY(m_root->isValid() && m_cwd->isValid());
        QVERIFY(QDir(m_root->path()).mkpath("bin"));
        QVERIFY(QDir(m_root->path()).mkpath("User/admin"));
        QVERIFY(WriteAll(user("admin/data.xml"), kDataXml));
        QVERIFY(WriteAll(user("admin/userinfo.xml"), kUserInfoXml));
        QVERIFY(WriteAll(user("admin/userlist.xml"), kUserListXml));
        QVERIFY(WriteAll(user("Config.ini"), kGlobalIni));
        QVERIFY(WriteAll(user("admin/Config.ini"), kUserIni));
        QVERIFY(QDir::setCurrent(m_cwd->path()));
        m_prompts.clear();
        DamagedFiles::Take();
    }
    void cleanup()
    {
        CDataManager::DestroyInstance();
        QDir::setCurrent(m_savedCwd);
        m_root.reset();
        m_cwd.reset();
    }

    // The XML stores of a user folder.
    void damagedXmlStore_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("readable");
        for (const char* file : {"data.xml", "userinfo.xml", "userlist.xml"}) {
            for (const char* form : {"cut", "random", "empty", "100 MB", "latin1 undeclared"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(file, form))) << file << form << false;
            for (const char* form : {"latin1", "gbk"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(file, form))) << file << form << true;
        }
    }
    void damagedXmlStore()
    {
        QFETCH(QString, file);
        QFETCH(QString, form);
        QFETCH(bool, readable);
        const QString path = user("admin/" + file);
        if (form == "100 MB") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.resize(kHugeBytes));
        } else {
            QVERIFY(WriteAll(path, Damage(ReadAll(path), form, false)));
        }
        const QByteArray digest = Digest(path);
        const QStringList before = Listing(m_root->path());

        CDataManager* store = Login();
        QVERIFY(store);
        // The store of the file: its values, or nothing of it.
        QList<QByteArray> names;
        for (DEVICE_INFO* d = store->FirstDevice(); d; d = store->NextDevice()) {
            names << QByteArray(d->DevName);
            d->Release();
        }
        CUserListEntry jorg;
        const bool listed = store->UserList()->FindUser(2, &jorg) == 0;
        const QByteArray phone(store->UserInfo()->UserPhone);
        // A catalogue of another encoding undeclared gives the devices before
        // its first foreign byte ("Entrée"); the half of it, its group.
        if (file == "data.xml")
            QCOMPARE(names, readable                         ? (QList<QByteArray>{"Lobby", "Entrée"})
                            : form == "latin1 undeclared" ? QList<QByteArray>{"Lobby"}
                                                          : QList<QByteArray>{});
        else
            QCOMPARE(names, (QList<QByteArray>{"Lobby", "Entrée"}));
        if (file == "userlist.xml" && !readable)
            QVERIFY(!listed);
        else
            QCOMPARE(QByteArray(jorg.UserName), QByteArray("Jürg"));
        if (file == "userinfo.xml" && !readable)
            QCOMPARE(phone, QByteArray());
        else
            QCOMPARE(phone, QByteArray("Zentrale Süd"));
        // The settings load as ever.
        QVERIFY(store->m_settings.Sound);
        QCOMPARE(store->m_settings.DdnsServerIP, QString("ddns.test.example"));
        // Loading wrote nothing over the file; one that cannot be read is
        // copied beside itself at once and noted for the operator.
        QCOMPARE(Digest(path), digest);
        QCOMPARE(QFileInfo::exists(path + ".bad"), !readable);
        if (!readable)
            QCOMPARE(Digest(path + ".bad"), digest);
        // A catalogue that gave nothing has its top group.
        if (file == "data.xml")
            QVERIFY(store->TopGroupId() > 0);
        const QList<DamagedFiles::Entry> noted = DamagedFiles::Take();
        QCOMPARE(noted.size(), readable ? 0 : 1);
        if (!readable) {
            QCOMPARE(noted[0].file, path);
            QCOMPARE(noted[0].copy, path + ".bad");
        }

        // Every store writes again: the original bytes stay beside the file,
        // and the file is UTF-8 that reads whole.
        QCOMPARE(store->SaveDataFile(), 0);
        QCOMPARE(store->SaveUserList(), 0);
        QCOMPARE(store->SaveLoginInfo(false), 0);
        QVERIFY(store->SaveSettings());
        VerifyKept(path, digest);
        if (readable) {
            const QByteArray now = ReadAll(path);
            QVERIFY2(now.contains("encoding=\"UTF-8\""), now.constData());
            QVERIFY(now.contains(file == "data.xml" ? "Entrée" : file == "userinfo.xml" ? "Zentrale Süd" : "Jürg"));
        }
        // Nothing outside the program tree; within it only the stores and
        // their kept-aside copies are new.
        QCOMPARE(Listing(m_cwd->path()), QStringList());
        for (const QString& added : Listing(m_root->path())) {
            if (before.contains(added))
                continue;
            QVERIFY2(added.startsWith(m_root->filePath("User/")) && added.contains(".bad"), qPrintable(added));
        }
        QVERIFY(m_prompts.isEmpty());
    }

    // Each stored file read at login cut in the middle, one at a time: the
    // login copies it beside itself at once (before anything writes) and
    // notes it once, in words that name it and its copy; an earlier copy of
    // other bytes stays as it is. The administrator's catalogue then has its
    // top group and takes a device, which is written; writing the stores
    // keeps the copy as it is, and the next login that finds the file still
    // damaged names the same copy and makes no other.
    void cutFileToldAndKeptAtOnce_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("file"); // below User/
        QTest::addColumn<bool>("earlierCopy");
        QTest::addColumn<QString>("form"); // "cut", or a well-formed file of another shape
        for (const char* file : {"admin/data.xml", "admin/alarmlink.xml", "admin/MonitorScheme.xml", "admin/userlist.xml",
                                 "admin/userinfo.xml", "admin/backup.xml", "admin/backupPeriod.xml", "Config.ini",
                                 "admin/Config.ini"})
            QTest::newRow(file) << "admin" << file << false << "cut";
        QTest::newRow("admin/data.xml read at op's login") << "op" << "admin/data.xml" << false << "cut";
        QTest::newRow("admin/data.xml with an earlier copy") << "admin" << "admin/data.xml" << true << "cut";
        QTest::newRow("admin/MonitorScheme.xml with an earlier copy") << "admin" << "admin/MonitorScheme.xml" << true
                                                                       << "cut";
        // A user list saved as the catalogue: another root, nothing of a
        // catalogue in it; and a catalogue with an element of another file
        // beside its own, whose devices still read.
        QTest::newRow("admin/data.xml of another root") << "admin" << "admin/data.xml" << false << "foreign root";
        QTest::newRow("admin/data.xml of another root read at op's login") << "op" << "admin/data.xml" << false
                                                                           << "foreign root";
        QTest::newRow("admin/data.xml with a foreign element") << "admin" << "admin/data.xml" << false
                                                               << "foreign element";
    }
    void cutFileToldAndKeptAtOnce()
    {
        QFETCH(QString, login);
        QFETCH(QString, file);
        QFETCH(bool, earlierCopy);
        QFETCH(QString, form);
        for (const char* golden : {"alarmlink.xml", "MonitorScheme.xml", "backup.xml", "backupPeriod.xml"})
            QVERIFY(QFile::copy(QStringLiteral(VANTOR_TEST_DATA_DIR "/") + golden, user(QStringLiteral("admin/") + golden)));
        if (login == "op") {
            QVERIFY(QDir(m_root->path()).mkpath("User/op"));
            QVERIFY(WriteAll(user("op/userinfo.xml"), QByteArray(kUserInfoXml).replace("UserName=\"admin\"", "UserName=\"op\"")
                                                          .replace("UserType=\"1\"", "UserType=\"0\"")));
            QVERIFY(WriteAll(user("op/data.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                                                  "<DeviceInfo>\n    <Device ID=\"5\" />\n</DeviceInfo>\n"));
        }
        const QString path = user(file);
        const QByteArray cut = form == "foreign root"      ? QByteArray(kUserListXml)
                               : form == "foreign element" ? ReadAll(path) + "<Userinfo>\n    <GlobalID ID=\"3\" />\n</Userinfo>\n"
                                                           : Damage(ReadAll(path), "cut", file.endsWith(".ini"));
        QVERIFY(!cut.isEmpty());
        QVERIFY(WriteAll(path, cut));
        const QByteArray earlier("an earlier copy of other bytes");
        if (earlierCopy)
            QVERIFY(WriteAll(path + ".bad", earlier));
        const QString copy = path + (earlierCopy ? ".bad2" : ".bad");
        const QString copyPattern = QFileInfo(path).fileName() + ".bad*";
        const QDir folder = QFileInfo(path).absoluteDir();

        CDataManager* store = Login(login);
        QVERIFY(store);
        QCOMPARE(ReadAll(copy), cut);
        QCOMPARE(ReadAll(path), cut);
        if (earlierCopy)
            QCOMPARE(ReadAll(path + ".bad"), earlier);
        QList<DamagedFiles::Entry> noted = DamagedFiles::Take();
        QCOMPARE(noted.size(), 1);
        QCOMPARE(noted[0].file, path);
        QCOMPARE(noted[0].copy, copy);
        const QString words = DamagedFiles::Notice(noted, m_root->path());
        QVERIFY2(words.contains("User/" + file + " as " + QFileInfo(copy).fileName()), qPrintable(words));
        QVERIFY2(words.startsWith("Stored files could not be read whole") && !words.contains("System."), qPrintable(words));

        if (login == "admin") {
            ORG_INFO top;
            QCOMPARE(store->GetGroup(store->TopGroupId(), top), 0);
            QCOMPARE(top.OrgID, top.ID);
            // The catalogue's own top group where it stood whole before the
            // damage; a new one where nothing of a catalogue did.
            QCOMPARE(QByteArray(top.OrgName), QByteArray(form == "foreign root" ? "Devices" : "Site"));
            // What a catalogue holds beside the foreign element still reads;
            // the devices the other stored files name beside them are kept
            // as stand-ins (no address).
            if (form == "foreign element") {
                for (int id : store->DeviceIds()) {
                    DEVICE_INFO d;
                    QVERIFY(store->CopyDevice(id, d));
                    QCOMPARE(d.HasAddress(), id == 5 || id == 6);
                }
                DEVICE_INFO lobby;
                QVERIFY(store->CopyDevice(5, lobby) && store->CopyDevice(6, lobby));
            }
            DEVICE_INFO added;
            added.OrgID = top.ID;
            added.Port = 34567;
            added.TotalChannel = 1;
            DEVICE_INFO::SetText(added.DevName, "Added camera");
            DEVICE_INFO::SetText(added.Adress, "192.0.2.50");
            QVERIFY(store->AddDevice(added) > 0);
            QCOMPARE(store->SaveDataFile(), 0);
            XMLDeviceInfo written;
            written.SetFullAttributes(true);
            QCOMPARE(written.Load(user("admin/data.xml").toUtf8()), 0);
            QCOMPARE(written.LoadProblem(), 0);
            ORG_INFO group;
            QCOMPARE(written.FirstGroup(group), 0);
            QCOMPARE(group.ID, top.ID);
            QCOMPARE(group.OrgID, top.ID);
            QVERIFY(written.AddressExists("192.0.2.50", 34567));
            // Nothing of another file is written back into the catalogue.
            QVERIFY2(!ReadAll(user("admin/data.xml")).contains("Userinfo"), ReadAll(user("admin/data.xml")).constData());
        } else {
            // Nothing comes from a catalogue of another root; of a cut one,
            // what stood whole before the cut (its group).
            QCOMPARE(store->TopGroupId(), form == "cut" ? 1 : -1);
            QCOMPARE(store->DeviceIds().size(), size_t(0));
        }
        // Every store writes; the copy stays as it was.
        QCOMPARE(store->SaveUserList(), 0);
        QCOMPARE(store->SaveLoginInfo(false), 0);
        QVERIFY(store->SaveSettings());
        QCOMPARE(ReadAll(copy), cut);
        const bool stillDamaged = ReadAll(path) == cut;

        CDataManager::DestroyInstance();
        QVERIFY(Login(login));
        noted = DamagedFiles::Take();
        QCOMPARE(noted.size(), stillDamaged && !file.endsWith(".ini") ? 1 : 0);
        if (!noted.isEmpty())
            QCOMPARE(noted[0].copy, copy);
        QCOMPARE(folder.entryList({copyPattern}).size(), earlierCopy ? 2 : 1);
        QVERIFY(m_prompts.isEmpty());
    }

    // A catalogue cut in the middle: the client gives a new device an id
    // above every id that the catalogue's readable part
    // (its "GlobalID" included), its kept copies and every user's other
    // stored files name, whole or cut, and no other number of those files
    // (tour, picture, window ids) counts. The catalogue is written in its
    // own form and names the next id, which the next login goes on from. A
    // catalogue read whole gives its next id as it says.
    void cutCatalogueGivesIdsAboveStoredOnes_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("file"); // below User/, naming 20 as its highest device id
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("highest");  // the highest id named
        const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
        QTest::newRow("the readable part") << true << QString() << QByteArray() << 6;
        QTest::newRow("an earlier copy") << true << "admin/data.xml.bad"
            << xml + "<GlobalID ID=\"7\" />\n<DeviceInfo>\n    <Device ID=\"20\" />\n</DeviceInfo>\n" << 20;
        QTest::newRow("tours") << true << "admin/MonitorScheme.xml"
            << xml + "<MonitorScheme>\n<Tasks idCreator=\"90\">\n<Task id=\"90\" name=\"Round\" windows=\"1\">\n"
                     "<Window wndNO=\"90\">\n<Channel id=\"20\" no=\"0\" subStream=\"1\" timeSpan=\"90\" presetPos=\"-1\" />\n"
                     "</Window>\n</Task>\n</Tasks>\n<Projects>\n<Project name=\"Day\">\n<ITask id=\"90\" beginTime=\"0\" "
                     "endTime=\"90\" />\n</Project>\n</Projects>\n</MonitorScheme>\n" << 20;
        QTest::newRow("saved live view") << true << "admin/preview.xml"
            << xml + "<preview>\n<monitor ScreenNumber=\"90\" bProj=\"0\" ProjName=\"\">\n<Wnd WndNo=\"90\" "
                     "RealPlayType=\"1\" DevID=\"20\" ChannelNo=\"90\" PlayStatus=\"1\" ShowType=\"0\" NerverFocus=\"0\" />\n"
                     "</monitor>\n</preview>\n" << 20;
        QTest::newRow("backup plan, cut") << true << "admin/backup.xml"
            << xml + "<BackupManager>\n<Maininfo Name=\"Plan\" PacketTime=\"90\" Cover=\"1\" Reservetime=\"90\" "
                     "Linkpackettime=\"3\">\n<Disk Diskid=\"90\" />\n</Maininfo>\n<ChannelS>\n<Channel DevID=\"2\" "
                     "ChannelNo=\"90\" Name=\"Channel1\" channeltype=\"0\" />\n<Channel DevID=\"20\" ChannelNo=\"0\" Na" << 20;
        QTest::newRow("alarm links") << true << "admin/alarmlink.xml"
            << xml + "<AlarmLink>\n<AlarmDevice DevID=\"2\" Channel=\"90\" ChannelType=\"1\">\n<AlarmSensor AlarmRecord=\"0\" "
                     "TimeBefore=\"90\" TimeAfter=\"90\" Emap=\"1\" Capture=\"0\" Sound=\"1\">\n<Policy DevID=\"3\" "
                     "Channel=\"0\" window=\"90\" Prepoint=\"90\" stayTime=\"90\" Decoder=\"20\" DecoderChanner=\"-1\" />\n"
                     "</AlarmSensor>\n</AlarmDevice>\n</AlarmLink>\n" << 20;
        QTest::newRow("map") << true << "admin/maps/map.info"
            << xml + "<EMAPDATA>\n<GlobalID id=\"10001\" />\n<IMGINFO>\n<IMG id=\"10001\" name=\"Hall\" image=\"hall.png\" "
                     "desc=\"\" parentid=\"0\" />\n</IMGINFO>\n<MAPINFO>\n<SCENE id=\"10001\">\n<IDEV id=\"20\" channel=\"0\" "
                     "channelType=\"1\" posx=\"90\" posy=\"90\" />\n<IIMG id=\"10001\" posx=\"90\" posy=\"90\" name=\"Up\" />\n"
                     "</SCENE>\n</MAPINFO>\n</EMAPDATA>\n" << 20;
        QTest::newRow("TV wall") << true << "admin/TVWall.xml"
            << xml + "<TVWALL WIDTH=\"900\" HEIGHT=\"900\">\n<MONITOR INDEX=\"90\" LEFT=\"0\" TOP=\"0\" WIDTH=\"90\" "
                     "HEIGHT=\"90\" SCRN=\"4\" DEVID=\"20\" />\n</TVWALL>\n" << 20;
        QTest::newRow("a user's device list") << true << "op/data.xml"
            << xml + "<GlobalID ID=\"1\" />\n<DeviceInfo>\n    <Device ID=\"20\" />\n</DeviceInfo>\n" << 20;
        QTest::newRow("a user's record") << true << "op/userinfo.xml"
            << xml + "<Userinfo UserName=\"op\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"x\" UserID=\"90\" "
                     "UserType=\"0\" UserPower=\"90\">\n<UserDevice DeviceName=\"Gate\" DeviceIP=\"192.0.2.90\" "
                     "DeviceType=\"2\" DevicePort=\"90\" ID=\"20\" />\n</Userinfo>\n" << 20;
        QTest::newRow("a user's saved live view") << true << "op/preview.xml"
            << xml + "<preview>\n<monitor ScreenNumber=\"4\" bProj=\"0\" ProjName=\"\">\n<Wnd WndNo=\"0\" "
                     "RealPlayType=\"1\" DevID=\"20\" ChannelNo=\"0\" PlayStatus=\"1\" ShowType=\"0\" NerverFocus=\"0\" />\n"
                     "</monitor>\n</preview>\n" << 20;
        QTest::newRow("catalogue read whole") << false << "admin/MonitorScheme.xml"
            << xml + "<MonitorScheme>\n<Tasks idCreator=\"1\">\n<Task id=\"1\" name=\"Round\" windows=\"1\">\n"
                     "<Window wndNO=\"1\">\n<Channel id=\"20\" no=\"0\" subStream=\"1\" timeSpan=\"10\" presetPos=\"-1\" />\n"
                     "</Window>\n</Task>\n</Tasks>\n<Projects />\n</MonitorScheme>\n" << 5;
    }
    void cutCatalogueGivesIdsAboveStoredOnes()
    {
        QFETCH(bool, cut);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(int, highest);
        const QString path = user("admin/data.xml");
        const QByteArray whole(kIdCatalogue);
        QVERIFY(WriteAll(path, cut ? whole.left(whole.size() / 2) : whole));
        QVERIFY(!cut || ReadAll(path).contains("<GlobalID ID=\"6\" />"));
        if (!file.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(user(file)).absolutePath()));
            QVERIFY(WriteAll(user(file), content));
        }

        CDataManager* store = Login();
        QVERIFY(store);
        QStringList noted;
        for (const DamagedFiles::Entry& e : DamagedFiles::Take())
            noted << e.file;
        QCOMPARE(noted.contains(path), cut);
        // The catalogue's top group stood whole before the cut.
        const int top = store->TopGroupId();
        QCOMPARE(top, 1);
        DEVICE_INFO added;
        added.OrgID = top;
        added.Port = 34567;
        added.TotalChannel = 1;
        DEVICE_INFO::SetText(added.DevName, "Added camera");
        DEVICE_INFO::SetText(added.Adress, "192.0.2.50");
        const int id = store->AddDevice(added);
        QVERIFY2(id > highest, qPrintable(QString::number(id)));
        // Right above the highest: the other numbers of the files (tour,
        // window, picture ids) count for nothing. A whole catalogue: as its
        // "GlobalID" says.
        QCOMPARE(id, cut ? highest + 1 : 6);
        QCOMPARE(store->SaveDataFile(), 0);

        // The catalogue in its own form, naming the next id; the next login
        // goes on above the device.
        XMLDeviceInfo written;
        written.SetFullAttributes(true);
        QCOMPARE(written.Load(path.toUtf8()), 0);
        QCOMPARE(written.LoadProblem(), 0);
        int next = 0;
        QCOMPARE(written.ReadGlobalId(next), 0);
        QCOMPARE(next, id + 1);
        QVERIFY(written.AddressExists("192.0.2.50", 34567));
        CDataManager::DestroyInstance();
        store = Login();
        QVERIFY(store);
        DEVICE_INFO second(added);
        second.ID = 0;
        DEVICE_INFO::SetText(second.Adress, "192.0.2.51");
        QCOMPARE(store->AddDevice(second), id + 1);
        QVERIFY(m_prompts.isEmpty());
    }

    // A catalogue that is garbage while the log database's alarm tables (any
    // user's, under any name) or the local record index still name a device:
    // a device added then gets an id above it, so that it neither shows the
    // other device's snapshots or recordings nor takes its alarm rows when
    // it is deleted. Ids out of range count for nothing, a damaged database
    // for nothing, and a catalogue read whole gives its next id as it says.
    // The databases are only read.
    void garbageCatalogueGivesIdsAboveDatabaseIds_data()
    {
        QTest::addColumn<bool>("garbage");
        QTest::addColumn<QString>("rows");     // where the device ids stand
        QTest::addColumn<int>("highest");
        QTest::newRow("the administrator's alarm rows") << true << "alarm admin 9" << 9;
        QTest::newRow("another user's alarm rows") << true << "alarm guard1 3 alarm guard1 12" << 12;
        QTest::newRow("a user name that needs quoting") << true << "alarm it's_\"x\";--_ 9" << 9;
        QTest::newRow("a snapshot in the index") << true << "picture 9" << 9;
        QTest::newRow("a recording in the index") << true << "recording 9" << 9;
        QTest::newRow("both databases") << true << "alarm admin 9 picture 14 recording 11" << 14;
        QTest::newRow("ids out of range") << true << "alarm admin -3 alarm admin 0 picture -1" << 0;
        QTest::newRow("a log database in use") << true << "open-alarm admin 9" << 9;
        QTest::newRow("a damaged log database") << true << "garbage-log picture 9" << 9;
        QTest::newRow("a damaged record index") << true << "alarm admin 9 garbage-index" << 9;
        QTest::newRow("catalogue read whole") << false << "alarm admin 9 picture 14" << 5;
    }
    void garbageCatalogueGivesIdsAboveDatabaseIds()
    {
        QFETCH(bool, garbage);
        QFETCH(QString, rows);
        QFETCH(int, highest);
        const QString logPath = user("ProcessInfo.db");
        const QString indexPath = user("StoryageInfo.db");
        const QString records = m_root->filePath("records");
        QVERIFY(QDir().mkpath(records));
        QStringList words = rows.split(QLatin1Char(' '));
        std::unique_ptr<LogDb> inUse; // open through the login, as a running client holds it
        for (int i = 0; i < words.size(); ++i) {
            const QString& w = words[i];
            if (w == QLatin1String("alarm") || w == QLatin1String("open-alarm")) {
                const QString name = words[i + 1].replace(QLatin1Char('_'), QLatin1Char(' '));
                std::unique_ptr<LogDb> opened(new LogDb(QStringLiteral("ids_log")));
                LogDb& log = *opened;
                LogDbHooks hooks;
                hooks.userName = [name] { return name; };
                log.SetHooks(hooks);
                log.SetProgramDir(m_root->filePath("bin"));
                QVERIFY(log.Open());
                log.StopPurge();
                log.CreateTables();
                AlarmNotice notice;
                notice.device = words[i + 2].toInt();
                notice.alarmType = 1;
                notice.time = 1700000000;
                QVERIFY(log.InsertAlarm(notice));
                if (w == QLatin1String("open-alarm"))
                    inUse = std::move(opened);
                else
                    log.Close();
                i += 2;
            } else if (w == QLatin1String("picture") || w == QLatin1String("recording")) {
                CStorageIndex index(m_root->filePath("bin"), QStringLiteral("ids_index"));
                QVERIFY(index.IsOpen());
                RecordFileInfo info;
                std::memset(&info, 0, sizeof(info));
                info.deviceId = words[i + 1].toInt();
                info.pictureFlag = w == QLatin1String("picture") ? 1 : 0;
                info.recordType = w == QLatin1String("picture") ? 11 : 4;
                info.startTime = info.endTime = 1700000000;
                const QByteArray path = (records + QLatin1String("/hall_b.jpg")).toUtf8();
                std::memcpy(info.fileName, path.constData(), size_t(path.size()));
                QVERIFY(index.Insert(info));
                i += 1;
            } else if (w.startsWith(QLatin1String("garbage-"))) {
                QVERIFY(WriteAll(w == QLatin1String("garbage-log") ? logPath : indexPath,
                                 Damage(QByteArray(), QStringLiteral("random"), false)));
            }
        }
        const QByteArray whole(kIdCatalogue);
        QVERIFY(WriteAll(user("admin/data.xml"), garbage ? Damage(whole, QStringLiteral("random"), false) : whole));
        const QByteArray logBefore = Digest(logPath);
        const QByteArray indexBefore = Digest(indexPath);
        const QStringList filesBefore = QDir(m_root->filePath("User")).entryList(QDir::Files);

        CDataManager* store = Login();
        QVERIFY(store);
        const int top = store->TopGroupId();
        QVERIFY(top > 0);
        if (garbage)
            QCOMPARE(top, highest + 1);
        DEVICE_INFO added;
        added.OrgID = top;
        added.Port = 34567;
        added.TotalChannel = 1;
        DEVICE_INFO::SetText(added.Adress, "192.0.2.70");
        const int id = store->AddDevice(added);
        QCOMPARE(id, garbage ? top + 1 : 6);
        // Read, never written.
        QCOMPARE(Digest(logPath), logBefore);
        QCOMPARE(Digest(indexPath), indexBefore);
        QCOMPARE(QDir(m_root->filePath("User")).entryList(QDir::Files), filesBefore);
        QCOMPARE(QFileInfo::exists(logPath + QStringLiteral("-wal")), inUse != nullptr);
    }

    // A catalogue cut in the middle gives, at the administrator's login,
    // every group, device and video-group member that stood whole before
    // the cut: a group cut in its start tag goes, a group cut among its
    // children keeps them as far as they are whole; a device or a member cut
    // in its element goes. The catalogue still counts as not read whole, its
    // copy holds every byte, and the prompt says what was taken back. The
    // next save writes the whole entries back, each as the file held it,
    // and the next login reads them whole and tells nothing.
    void cutCatalogueGivesWhatStoodWhole_data()
    {
        QTest::addColumn<QByteArray>("cutAfter"); // the catalogue ends after the first place of this text
        QTest::addColumn<QString>("groups");      // "id name" of each group held, by id
        QTest::addColumn<QList<int>>("devices");
        QTest::addColumn<QString>("members");     // "device/channel" of the video group's members
        QTest::addColumn<QString>("told");        // what the prompt says was taken back
        const QString all = "1 Site, 7 Yard, 8 Yard east, 9 Entrances";
        QTest::newRow("inside a device") << QByteArray("<Device ID=\"3\" bIp=\"0\" MAC=\"\" DevN") << all << QList<int>{2}
                                         << QString()
                                         << "(1 device, 3 groups and 1 video group before the damage were taken back)";
        QTest::newRow("between two devices") << QByteArray("DevType=\"2\" OrgID=\"7\" />\n") << all << QList<int>{2, 3}
                                             << QString()
                                             << "(2 devices, 3 groups and 1 video group before the damage were taken back)";
        QTest::newRow("inside a group in a group") << QByteArray("<Org ID=\"8\" OrgID=\"7\" OrgN") << "1 Site, 7 Yard"
                                                   << QList<int>{} << QString()
                                                   << "(2 groups before the damage were taken back)";
        QTest::newRow("among the groups of a group") << QByteArray("OrgName=\"Yard east\" OrgType=\"0\" />")
                                                     << "1 Site, 7 Yard, 8 Yard east" << QList<int>{} << QString()
                                                     << "(3 groups before the damage were taken back)";
        QTest::newRow("inside a member of the video group")
            << QByteArray("<Video ID=\"3\" Chan") << all << QList<int>{2, 3, 4} << "2/0"
            << "(3 devices, 3 groups, 1 video group and 1 channel of a video group before the damage were taken back)";
        // Nothing stood whole but the next id: the catalogue gets the top
        // group of a first start.
        QTest::newRow("inside the first group") << QByteArray("<Org ID=\"1\" Org") << "13 Devices" << QList<int>{}
                                                << QString() << "(nothing before the damage could be taken back)";
    }
    void cutCatalogueGivesWhatStoodWhole()
    {
        QFETCH(QByteArray, cutAfter);
        QFETCH(QString, groups);
        QFETCH(QList<int>, devices);
        QFETCH(QString, members);
        QFETCH(QString, told);
        const QByteArray whole(kTreeCatalogue);
        const int at = whole.indexOf(cutAfter);
        QVERIFY(at > 0);
        const QByteArray cut = whole.left(at + cutAfter.size());
        const QString path = user("admin/data.xml");
        QVERIFY(WriteAll(path, cut));

        const auto held = [](CDataManager* store, QString* groupText, QList<int>* ids, QString* memberText) {
            QStringList names;
            ORG_INFO org;
            std::map<int, QString> byId;
            for (int r = store->FirstGroup(org); r == 0; r = store->NextGroup(org))
                byId[org.ID] = QString::fromUtf8(org.OrgName);
            for (const auto& g : byId)
                names << QStringLiteral("%1 %2").arg(g.first).arg(g.second);
            *groupText = names.join(", ");
            ids->clear();
            for (int id : store->DeviceIds())
                *ids << id;
            QStringList channels;
            int group = 0;
            QList<Video_Channel> list;
            for (int r = store->FirstVideoGroup(group, list); r == 0; r = store->NextVideoGroup(group, list))
                for (const Video_Channel& vc : list)
                    channels << QStringLiteral("%1/%2").arg(vc.ID).arg(vc.ChannelNo);
            *memberText = channels.join(", ");
        };

        CDataManager* store = Login();
        QVERIFY(store);
        QString g, m;
        QList<int> ids;
        held(store, &g, &ids, &m);
        QCOMPARE(g, groups);
        QCOMPARE(ids, devices);
        QCOMPARE(m, members);
        QVERIFY(!store->CatalogueComplete());
        QCOMPARE(ReadAll(path + ".bad"), cut);
        const QList<DamagedFiles::Entry> noted = DamagedFiles::Take();
        QCOMPARE(noted.size(), 1);
        const QString words = DamagedFiles::Notice(noted, m_root->path());
        const QString named = "User/admin/data.xml as data.xml.bad " + told;
        QVERIFY2(words.contains(named), qPrintable(words + "\nlacks: " + named));

        // Written back: the whole entries, each as the file held it.
        QCOMPARE(store->SaveDataFile(), 0);
        QCOMPARE(ReadAll(path + ".bad"), cut);
        const QByteArray written = ReadAll(path);
        const QSet<QString> wholeTags = StartTags(whole);
        for (const QString& t : StartTags(written))
            QVERIFY2(wholeTags.contains(t) || t.startsWith("GlobalID ") || t.contains("\"Devices\""),
                     qPrintable(t + " is not a whole element of the catalogue\n" + written));
        CDataManager::DestroyInstance();
        store = Login();
        QVERIFY(store);
        QCOMPARE(DamagedFiles::Take().size(), 0);
        QVERIFY(store->CatalogueComplete());
        held(store, &g, &ids, &m);
        QCOMPARE(g, groups);
        QCOMPARE(ids, devices);
        QCOMPARE(m, members);
        QVERIFY(m_prompts.isEmpty());
    }

    // How what a stored file names stands to its device: known when the
    // store holds it; when it does not, unresolved while the catalogue of
    // the login (the administrator's, or an operator's own list) could not
    // be read whole, gone when it was read whole; and gone once deleted in
    // this run, alone or with its group, whatever the catalogue.
    void deviceStanding_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("catalogueCut");
        QTest::addColumn<bool>("ownListCut");
        QTest::addColumn<QString>("expected"); // devices 2, 3, 9: K known, U unresolved, G gone
        // Cut in the middle, the catalogue still gives device 2, whole before
        // the cut.
        QTest::newRow("administrator, catalogue cut") << "admin" << true << false << "KUU";
        QTest::newRow("administrator, catalogue whole") << "admin" << false << false << "KKG";
        QTest::newRow("operator, the catalogue cut") << "op" << true << false << "KUU";
        // Device 2 stood whole in the operator's list before the cut.
        QTest::newRow("operator, own list cut") << "op" << false << true << "KUU";
        QTest::newRow("operator, both whole") << "op" << false << false << "KGG";
    }
    void deviceStanding()
    {
        QFETCH(QString, who);
        QFETCH(bool, catalogueCut);
        QFETCH(bool, ownListCut);
        QFETCH(QString, expected);
        const QByteArray whole(kIdCatalogue);
        QVERIFY(WriteAll(user("admin/data.xml"), catalogueCut ? whole.left(whole.size() / 2) : whole));
        QVERIFY(QDir(m_root->path()).mkpath("User/op"));
        const QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"1\" />\n<DeviceInfo>\n"
                                "    <Device ID=\"2\" />\n    <Device ID=\"4\" />\n</DeviceInfo>\n";
        QVERIFY(WriteAll(user("op/data.xml"), ownListCut ? list.left(list.indexOf("<Device ID=\"4\"") + 6) : list));
        CDataManager* store = Login(who);
        QVERIFY(store);
        const auto letter = [store](long long id) {
            switch (store->StandingOf(id)) {
            case DeviceStanding::Known: return QLatin1Char('K');
            case DeviceStanding::Unresolved: return QLatin1Char('U');
            case DeviceStanding::Gone: return QLatin1Char('G');
            }
            return QLatin1Char('?');
        };
        QString found;
        for (int id : {2, 3, 9})
            found += letter(id);
        QCOMPARE(found, expected);
        QCOMPARE(store->CatalogueComplete(), !catalogueCut && !ownListCut);
        // No id names a device: 0, negative, beyond 2^31 - 1.
        for (long long id : {0LL, -2LL, 0x80000002LL})
            QCOMPARE(letter(id), QLatin1Char('G'));
        if (who != QLatin1String("admin"))
            return;
        // Deleted in this run: gone, whatever the catalogue.
        DEVICE_INFO added;
        added.OrgID = store->TopGroupId();
        added.Port = 34567;
        added.TotalChannel = 1;
        DEVICE_INFO::SetText(added.Adress, "192.0.2.60");
        const int id = store->AddDevice(added);
        QVERIFY(id > 0);
        QCOMPARE(letter(id), QLatin1Char('K'));
        QCOMPARE(store->DeleteDevice(id), 0);
        QCOMPARE(letter(id), QLatin1Char('G'));
        if (catalogueCut)
            QCOMPARE(letter(3), QLatin1Char('U'));
        // A stand-in deleted: gone, as any device.
        if (catalogueCut) {
            QCOMPARE(store->DeleteDevice(2), 0);
            QCOMPARE(letter(2), QLatin1Char('G'));
        }
        // With its group.
        ORG_INFO yard;
        yard.OrgID = store->TopGroupId();
        DEVICE_INFO::SetText(yard.OrgName, "Yard");
        const int group = store->AddGroup(yard);
        QVERIFY(group > 0);
        DEVICE_INFO inYard(added);
        inYard.ID = 0;
        inYard.OrgID = group;
        DEVICE_INFO::SetText(inYard.Adress, "192.0.2.61");
        const int second = store->AddDevice(inYard);
        QCOMPARE(letter(second), QLatin1Char('K'));
        QCOMPARE(store->RemoveGroup(group, true), 0);
        QCOMPARE(letter(second), QLatin1Char('G'));
    }

    // A catalogue cut so that devices 2 to 5 are lost, while the other
    // stored files of the user folders name them and device 9: at the
    // administrator's login each becomes a stand-in of its own in the top
    // group, without an address, named from what an operator's record keeps
    // of it (cut at a character to fit), with the channels, alarm inputs and
    // decoder outputs the files name; a number cut off in a file names
    // nothing. The catalogue written then holds them: the next login reads
    // it whole and keeps them (and makes no more), an operator's login knows
    // the operator's devices, a stand-in renamed is in nobody's way; a good
    // catalogue put back gives the devices their records, and what only the
    // stand-ins held is gone.
    void cutCatalogueKeepsLostDevicesAsStandIns()
    {
        const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
        const QByteArray whole(kIdCatalogue);
        const QByteArray cut = whole.left(whole.indexOf("<Device ID=\"2\"") + 8);
        QVERIFY(WriteAll(user("admin/data.xml"), cut));
        QVERIFY(WriteAll(user("admin/MonitorScheme.xml"),
                         xml + "<MonitorScheme>\n<Tasks idCreator=\"1\">\n<Task id=\"1\" name=\"Round\" windows=\"1\">\n"
                               "<Window wndNO=\"1\">\n<Channel id=\"2\" no=\"2\" subStream=\"1\" timeSpan=\"10\" presetPos=\"-1\" />\n"
                               "<Channel id=\"3\" no=\"0\" subStream=\"1\" timeSpan=\"10\" presetPos=\"-1\" />\n"
                               "</Window>\n</Task>\n</Tasks>\n<Projects />\n</MonitorScheme>\n"));
        QVERIFY(WriteAll(user("admin/alarmlink.xml"),
                         xml + "<AlarmLink>\n<AlarmDevice DevID=\"4\" Channel=\"1\" ChannelType=\"1\">\n<AlarmSensor "
                               "AlarmRecord=\"0\" TimeBefore=\"10\" TimeAfter=\"10\" Emap=\"1\" Capture=\"0\" Sound=\"1\">\n"
                               "<Policy DevID=\"3\" Channel=\"0\" window=\"0\" Prepoint=\"0\" stayTime=\"30\" Decoder=\"5\" "
                               "DecoderChanner=\"3\" />\n</AlarmSensor>\n</AlarmDevice>\n</AlarmLink>\n"));
        QVERIFY(WriteAll(user("admin/TVWall.xml"), xml + "<TVWALL WIDTH=\"800\" HEIGHT=\"600\">\n<MONITOR INDEX=\"0\" "
                                                         "LEFT=\"0\" TOP=\"0\" WIDTH=\"200\" HEIGHT=\"160\" SCRN=\"4\" "
                                                         "DEVID=\"5\" />\n</TVWALL>\n"));
        // Cut inside the id: 70 or 700 may have been meant.
        QVERIFY(WriteAll(user("admin/preview.xml"), xml + "<preview>\n<monitor ScreenNumber=\"4\" bProj=\"0\" "
                                                          "ProjName=\"\">\n<Wnd WndNo=\"0\" RealPlayType=\"1\" DevID=\"7"));
        QVERIFY(QDir(m_root->path()).mkpath("User/op"));
        const QString longName = QString(60, QChar(0x00e9)); // 120 bytes of UTF-8
        QVERIFY(WriteAll(user("op/userinfo.xml"),
                         xml + "<Userinfo UserName=\"op\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"x\" UserID=\"2\" "
                               "UserType=\"0\" UserPower=\"0\">\n<UserDevice DeviceName=\"Gate\" DeviceIP=\"192.0.2.2\" "
                               "DeviceType=\"2\" DevicePort=\"34567\" ID=\"2\" />\n<UserDevice DeviceName=\""
                               + longName.toUtf8() + "\" DeviceIP=\"192.0.2.4\" DeviceType=\"0\" DevicePort=\"34567\" "
                               "ID=\"4\" />\n</Userinfo>\n"));
        const QByteArray opList = xml + "<GlobalID ID=\"1\" />\n<DeviceInfo>\n    <Device ID=\"2\" />\n"
                                        "    <Device ID=\"4\" />\n    <Device ID=\"9\" />\n</DeviceInfo>\n";
        QVERIFY(WriteAll(user("op/data.xml"), opList));

        CDataManager* store = Login();
        QVERIFY(store);
        // The catalogue's own top group stood whole before the cut.
        const int top = store->TopGroupId();
        QCOMPARE(top, 1);
        struct Expected {
            int id;
            QByteArray name;
            int channels;
            int inputs;
            int type;
        };
        const QByteArray cutName = "Lost device 4 (" + longName.left(22).toUtf8() + "\xe2\x80\xa6)";
        const QList<Expected> expected = {{2, "Lost device 2 (Gate)", 3, 0, 2},
                                          {3, "Lost device 3", 1, 0, 2},
                                          {4, cutName, 1, 2, 2},
                                          {5, "Lost device 5", 4, 0, 4},
                                          {9, "Lost device 9", 1, 0, 2}};
        const auto verifyStandIns = [&](CDataManager* s) {
            for (const Expected& e : expected) {
                DEVICE_INFO d;
                QVERIFY2(s->CopyDevice(e.id, d), qPrintable(QString::number(e.id)));
                QCOMPARE(QByteArray(d.DevName), e.name);
                QVERIFY(QByteArray(d.DevName).size() <= 63);
                QCOMPARE(int(d.TotalChannel), e.channels);
                QCOMPARE(int(d.AlarmChannel), e.inputs);
                QCOMPARE(int(d.DevType), e.type);
                QCOMPARE(int(d.OrgID), top);
                QCOMPARE(QByteArray(d.Adress), QByteArray());
                QVERIFY(!d.HasAddress());
                QCOMPARE(s->StandingOf(e.id), DeviceStanding::Known);
            }
        };
        verifyStandIns(store);
        QCOMPARE(store->DeviceIds(), (std::vector<int>{2, 3, 4, 5, 9}));
        std::vector<std::pair<int, QString>> said;
        for (const Expected& e : expected)
            said.emplace_back(e.id, QString::fromUtf8(e.name));
        QCOMPARE(store->StandInsMade(), said);
        // Renamed, a stand-in is in no other's way.
        DEVICE_INFO renamed;
        QVERIFY(store->CopyDevice(3, renamed));
        DEVICE_INFO::SetText(renamed.DevName, "Yard (lost)");
        QCOMPARE(store->UpdateDevice(3, renamed), 0);
        QCOMPARE(store->SaveDataFile(), 0);
        QVERIFY(ReadAll(user("admin/data.xml")).contains("DevName=\"Yard (lost)\""));
        QCOMPARE(ReadAll(user("admin/data.xml.bad")), cut);

        // The next login reads the catalogue whole and keeps them.
        CDataManager::DestroyInstance();
        DamagedFiles::Take();
        store = Login();
        QVERIFY(store);
        QVERIFY(store->CatalogueComplete());
        QCOMPARE(store->StandInsMade(), (std::vector<std::pair<int, QString>>{}));
        QCOMPARE(store->DeviceIds(), (std::vector<int>{2, 3, 4, 5, 9}));
        DEVICE_INFO yard;
        QVERIFY(store->CopyDevice(3, yard));
        QCOMPARE(QByteArray(yard.DevName), QByteArray("Yard (lost)"));
        QCOMPARE(DamagedFiles::Take().size(), 0);

        // The operator's devices are known, and the list keeps them.
        CDataManager::DestroyInstance();
        store = Login(QStringLiteral("op"));
        QVERIFY(store);
        QCOMPARE(store->DeviceIds(), (std::vector<int>{2, 4, 9}));
        QCOMPARE(store->SaveDataFile(), 0);
        QCOMPARE(ReadAll(user("op/data.xml")).count("<Device ID="), 3);

        // A good catalogue put back: the devices' own records; what only the
        // stand-ins held is gone.
        CDataManager::DestroyInstance();
        QVERIFY(WriteAll(user("admin/data.xml"), whole));
        store = Login();
        QVERIFY(store);
        QCOMPARE(store->DeviceIds(), (std::vector<int>{2, 3, 4, 5}));
        QCOMPARE(store->StandInsMade(), (std::vector<std::pair<int, QString>>{}));
        DEVICE_INFO gate;
        QVERIFY(store->CopyDevice(2, gate));
        QCOMPARE(QByteArray(gate.DevName), QByteArray("Gate"));
        QCOMPARE(QByteArray(gate.Adress), QByteArray("192.0.2.2"));
        QCOMPARE(store->StandingOf(9), DeviceStanding::Gone);
        QVERIFY(m_prompts.isEmpty());
    }

    // The kind and channels of a stand-in whose operator's record keeps type
    // 4 for it: the type a network recorder's login reports, which the TV
    // wall and the channel lists take for a decoder. A device the files name
    // only where cameras and recorders stand (a saved live view, a tour, a
    // backup plan) is a recorder with every channel they name; one a decoder's
    // place names (the TV wall), or that nothing but the record names, stays
    // of type 4. The names a backup plan keeps for its channels are the
    // channels' names ("Channel<n>", which the plan page writes for every
    // channel, names none). The catalogue written then, read whole at the
    // next login, keeps the kind and the channels, and the names come again;
    // the operator's login shows the same.
    void standInKindAndChannelNames_data()
    {
        QTest::addColumn<bool>("onTheWall");
        QTest::addColumn<bool>("withChannels");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("channels");
        QTest::newRow("named where a recorder stands") << false << true << 1 << 8;
        QTest::newRow("named on the TV wall") << true << false << 4 << 1;
        QTest::newRow("named on the TV wall and with channels") << true << true << 4 << 8;
        QTest::newRow("named by the record alone") << false << false << 4 << 1;
    }
    void standInKindAndChannelNames()
    {
        QFETCH(bool, onTheWall);
        QFETCH(bool, withChannels);
        QFETCH(int, type);
        QFETCH(int, channels);
        using namespace StoredFiles;
        QVERIFY(WriteAll(user("admin/data.xml"), CutIn(kIdCatalogue, 2)));
        if (withChannels) {
            QVERIFY(WriteAll(user("admin/preview.xml"), Preview({{0, 6, 0}, {1, 6, 3}})));
            QVERIFY(WriteAll(user("admin/MonitorScheme.xml"), Tours({{TourChannel{6, 7}}}, 1)));
            QVERIFY(WriteAll(user("admin/backup.xml"), BackupPlan({{6, 2, QStringLiteral("Channel2"), 2},
                                                                   {6, 5, QStringLiteral(" Lobby "), 2},
                                                                   {6, 1, QStringLiteral("Door"), 3}})));
        }
        if (onTheWall)
            QVERIFY(WriteAll(user("admin/TVWall.xml"), Wall({{0, 0, 4, 6}})));
        QVERIFY(QDir(m_root->path()).mkpath("User/op"));
        QVERIFY(WriteAll(user("op/userinfo.xml"),
                         XmlHead() + "<Userinfo UserName=\"op\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"x\" "
                                     "UserID=\"2\" UserType=\"0\" UserPower=\"0\">\n<UserDevice DeviceName=\"Recorder\" "
                                     "DeviceIP=\"192.0.2.6\" DeviceType=\"4\" DevicePort=\"34567\" ID=\"6\" />\n"
                                     "</Userinfo>\n"));
        QVERIFY(WriteAll(user("op/data.xml"), DeviceList({6})));

        const auto verify = [&](CDataManager* store, const char* step) {
            DEVICE_INFO d;
            QVERIFY2(store->CopyDevice(6, d), step);
            QCOMPARE(QByteArray(d.DevName), QByteArray("Lost device 6 (Recorder)"));
            QVERIFY2(int(d.DevType) == type, qPrintable(QStringLiteral("%1: type %2").arg(step).arg(d.DevType)));
            QVERIFY2(int(d.TotalChannel) == channels,
                     qPrintable(QStringLiteral("%1: %2 channels").arg(step).arg(d.TotalChannel)));
            QVERIFY(!d.HasAddress());
            VG_CHANNELNAME_CFG names;
            const bool named = store->GetChannelNames(6, names) == 0;
            QCOMPARE(named, withChannels);
            if (!named)
                return;
            QStringList shown;
            for (int n = 0; n < channels; ++n)
                shown << QString::fromUtf8(names.entries[n].name);
            QCOMPARE(shown, (QStringList{"", "", "", "", "", "Lobby", "", ""}));
        };
        CDataManager* store = Login();
        QVERIFY(store);
        QCOMPARE(store->StandInsMade().size(), size_t(1));
        verify(store, "the login that kept it");
        QCOMPARE(store->SaveDataFile(), 0);
        const QByteArray written = ReadAll(user("admin/data.xml"));
        QVERIFY2(written.contains(QStringLiteral("TotalChannel=\"%1\"").arg(channels).toUtf8())
                     && written.contains(QStringLiteral("DevType=\"%1\"").arg(type).toUtf8()),
                 written.constData());

        CDataManager::DestroyInstance();
        DamagedFiles::Take();
        store = Login();
        QVERIFY(store);
        QVERIFY(store->CatalogueComplete());
        verify(store, "the next login");
        CDataManager::DestroyInstance();
        store = Login(QStringLiteral("op"));
        QVERIFY(store);
        QCOMPARE(store->DeviceIds(), std::vector<int>{6});
        verify(store, "the operator's login");
    }

    // A store file found damaged at the login, and a good file put back in
    // its place while the client runs (before the store's first save, or
    // after it): the save leaves the good file as it is, never calls it
    // damaged, and writes what the client holds beside it
    // ("<file>.client"), as every later save of the run does; the next
    // login reads the good file. Without a file put back the store's saves
    // replace its own writes as ever.
    void putBackFileStays_data()
    {
        QTest::addColumn<QString>("file"); // below User/admin
        QTest::addColumn<QString>("when"); // "before the first save", "after a save", "never"
        for (const char* file : {"data.xml", "alarmlink.xml", "MonitorScheme.xml", "userlist.xml", "userinfo.xml",
                                 "backup.xml", "backupPeriod.xml"})
            for (const char* when : {"before the first save", "after a save", "never"})
                QTest::newRow(qPrintable(QStringLiteral("%1, put back %2").arg(file, when))) << file << when;
    }
    void putBackFileStays()
    {
        QFETCH(QString, file);
        QFETCH(QString, when);
        for (const char* golden : {"alarmlink.xml", "MonitorScheme.xml", "backup.xml", "backupPeriod.xml"})
            QVERIFY(QFile::copy(QStringLiteral(VANTOR_TEST_DATA_DIR "/") + golden, user(QStringLiteral("admin/") + golden)));
        const QString path = user("admin/" + file);
        const QByteArray good = ReadAll(path);
        const QByteArray cut = good.left(good.size() / 2);
        QVERIFY(!good.isEmpty() && WriteAll(path, cut));
        CDataManager* store = Login();
        QVERIFY(store);
        QCOMPARE(DamagedFiles::Take().size(), 1);
        const auto saveAll = [](CDataManager* s) {
            QCOMPARE(s->SaveDataFile(), 0);
            QCOMPARE(s->SaveAlarmLinks(), 0);
            QCOMPARE(s->MonitorScheme()->Save(), 0);
            QCOMPARE(s->SaveUserList(), 0);
            QCOMPARE(s->SaveLoginInfo(false), 0);
            QCOMPARE(s->BackupPlan()->Save(), 0);
            QCOMPARE(s->BackupPeriodPlan()->Save(), 0);
        };
        if (when == "after a save") {
            saveAll(store);
            QVERIFY(ReadAll(path) != cut);
        }
        if (when != "never")
            QVERIFY(WriteAll(path, good));
        saveAll(store);
        if (QTest::currentTestFailed())
            return;
        const QString beside = path + ".client";
        const QDir folder = QFileInfo(path).absoluteDir();
        QCOMPARE(folder.entryList({QFileInfo(path).fileName() + ".bad*"}), QStringList{QFileInfo(path).fileName() + ".bad"});
        QCOMPARE(ReadAll(path + ".bad"), cut);
        if (when == "never") {
            QVERIFY(!QFileInfo::exists(beside));
            const QByteArray written = ReadAll(path);
            QVERIFY(written != cut && written != good);
            // Its own write is replaced by the next save, as ever.
            saveAll(store);
            QVERIFY(!QFileInfo::exists(beside));
            return;
        }
        QCOMPARE(ReadAll(path), good);
        const QByteArray client = ReadAll(beside);
        QVERIFY2(!client.isEmpty() && client != good && client.startsWith("<?xml"), client.constData());
        // Every later save of the run goes beside it too.
        QVERIFY(QFile::remove(beside));
        saveAll(store);
        QCOMPARE(ReadAll(path), good);
        QCOMPARE(ReadAll(beside), client);

        // The next login reads the good file, and says nothing of it.
        CDataManager::DestroyInstance();
        QCOMPARE(ReadAll(path), good);
        store = Login();
        QVERIFY(store);
        QCOMPARE(DamagedFiles::Take().size(), 0);
        if (file == "data.xml") {
            QCOMPARE(store->DeviceIds(), (std::vector<int>{5, 6}));
            // A device added now takes no id the client's copy gave.
            XMLDeviceInfo copy;
            QCOMPARE(copy.Load(beside.toUtf8()), 0);
            int copyNext = 0;
            QCOMPARE(copy.ReadGlobalId(copyNext), 0);
            DEVICE_INFO added;
            added.OrgID = 1;
            added.Port = 34567;
            DEVICE_INFO::SetText(added.Adress, "192.0.2.50");
            const int id = store->AddDevice(added);
            QVERIFY2(id >= copyNext, qPrintable(QStringLiteral("%1 < %2").arg(id).arg(copyNext)));
        }
        QVERIFY(m_prompts.isEmpty());
    }

    // A store or settings file whose rights deny reading it: the login goes
    // on without it and names it with its cause, no copy of it is made as of
    // a damaged file, and the saves of the run leave it as it is. Once it
    // can be read again, the next login reads it and says nothing.
    void unreadableFileIsNoDamage_data()
    {
        QTest::addColumn<QString>("file"); // below User/
        for (const char* file : {"admin/data.xml", "admin/alarmlink.xml", "admin/MonitorScheme.xml",
                                 "admin/userlist.xml", "admin/backup.xml", "admin/backupPeriod.xml", "Config.ini",
                                 "admin/Config.ini"})
            QTest::newRow(file) << file;
    }
    void unreadableFileIsNoDamage()
    {
        QFETCH(QString, file);
        for (const char* golden : {"alarmlink.xml", "MonitorScheme.xml", "backup.xml", "backupPeriod.xml"})
            QVERIFY(QFile::copy(QStringLiteral(VANTOR_TEST_DATA_DIR "/") + golden, user(QStringLiteral("admin/") + golden)));
        const QString path = user(file);
        const QByteArray bytes = ReadAll(path);
        QVERIFY(!bytes.isEmpty());
        {
            DeniedFile denied(path);
            if (!denied.Denied())
                QSKIP("the test cannot deny itself the file's rights");
            CDataManager* store = Login();
            QVERIFY(store);
            store->LoadSettings();
            const QList<DamagedFiles::Entry> noted = DamagedFiles::Take();
            QCOMPARE(noted.size(), 1);
            QCOMPARE(noted[0].file, path);
            QVERIFY(noted[0].copy.isEmpty());
            const QString words = DamagedFiles::Notice(noted, m_root->path());
            QVERIFY2(words.contains(QStringLiteral("User/%1 (permission is denied; it is left as it is").arg(file)),
                     qPrintable(words));
            QVERIFY2(!words.contains(QStringLiteral("could not be read whole")), qPrintable(words));
            // Every store writes what it holds: nothing goes over the file.
            store->SaveDataFile();
            store->SaveAlarmLinks();
            store->MonitorScheme()->Save();
            store->SaveUserList();
            store->SaveSettings();
            store->SaveLoginInfo(false);
            store->BackupPlan()->Save();
            store->BackupPeriodPlan()->Save();
            CDataManager::DestroyInstance();
        }
        QCOMPARE(ReadAll(path), bytes);
        const QFileInfo info(path);
        QCOMPARE(info.absoluteDir().entryList({info.fileName() + ".bad*"}), QStringList());
        QVERIFY(m_prompts.isEmpty());

        // Read again, it is read whole, and the saves keep what it holds.
        CDataManager* store = Login();
        QVERIFY(store);
        store->LoadSettings();
        QCOMPARE(DamagedFiles::Take().size(), 0);
        QCOMPARE(store->m_settings.DdnsServerIP, QString("ddns.test.example"));
        QCOMPARE(store->m_settings.WindowsCount, 9);
        QCOMPARE(store->DeviceIds(), (std::vector<int>{5, 6}));
        QCOMPARE(store->UserList()->UserCount(), 2);
        QVERIFY(store->SaveSettings());
        QCOMPARE(store->SaveLoginInfo(false), 0);
        QCOMPARE(store->SaveDataFile(), 0);
        QCOMPARE(info.absoluteDir().entryList({info.fileName() + ".bad*"}), QStringList());
        QCOMPARE(QSettings(user("admin/Config.ini"), QSettings::IniFormat).value("Custom/Kept").toString(),
                 QString("yes"));
        QCOMPARE(QSettings(user("Config.ini"), QSettings::IniFormat).value("DDNS/ServerIP").toString(),
                 QString("ddns.test.example"));
    }

    // The settings files: the global one and the user's own.
    void damagedSettingsFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("form");
        for (const char* file : {"Config.ini", "admin/Config.ini"})
            for (const char* form : {"cut", "random", "empty", "blanks", "100 MB", "utf16", "latin1 undeclared"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(file, form))) << file << form;
    }
    void damagedSettingsFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, form);
        const bool global = file == "Config.ini";
        const QString path = user(file);
        if (form == "100 MB") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.resize(kHugeBytes));
        } else {
            QVERIFY(WriteAll(path, Damage(ReadAll(path), form, true)));
        }
        const QByteArray digest = Digest(path);
        // An empty file lost what it held: it is damaged like the others.
        QCOMPARE(SettingsFile::Check(path), SettingsFile::State::Damaged);

        // The log's lines, Qt's warnings among them, while the settings are
        // read again and again.
        const QtMessagesAmongLines routed;
        DebugLines lines(true);
        CDataManager* store = Login();
        QVERIFY(store);
        const SystemSettings defaults;
        const SystemSettings& s = store->m_settings;
        // The damaged file's values are the defaults; the other file's load.
        QCOMPARE(s.AutoLogin, global ? defaults.AutoLogin : true);
        QCOMPARE(s.Language, global ? defaults.Language : QString("Testish"));
        QCOMPARE(s.DdnsServerIP, global ? defaults.DdnsServerIP : QString("ddns.test.example"));
        QCOMPARE(s.DdnsServerPort, global ? defaults.DdnsServerPort : 16000);
        QCOMPARE(s.P2PServerIP, global ? defaults.P2PServerIP : QString("p2p.test.example"));
        QCOMPARE(s.RecoverPreview, global);
        QCOMPARE(s.Sound, global ? true : defaults.Sound);
        QCOMPARE(s.WindowsCount, global ? 9 : defaults.WindowsCount);
        // The XML stores load as ever.
        QCOMPARE(store->UserList()->UserCount(), 2);
        QCOMPARE(Digest(path), digest);
        // The file is copied beside itself at once and noted for the
        // operator once, however often the settings are read; the log says
        // it once too.
        for (int again = 0; again < 5; ++again)
            store->LoadSettings();
        QCOMPARE(lines.With(QStringLiteral("is damaged (")), 1);
        const QList<DamagedFiles::Entry> noted = DamagedFiles::Take();
        QCOMPARE(noted.size(), 1);
        QCOMPARE(noted[0].file, path);
        QCOMPARE(Digest(noted[0].copy), digest);
        QVERIFY(m_prompts.isEmpty());

        // The first write keeps the damaged file aside and writes a clean
        // one: only the keys of the settings, nothing read out of the junk.
        QVERIFY(store->SaveSettings());
        QCOMPARE(store->SaveLoginInfo(false), 0);
        QCOMPARE(Digest(path + ".bad"), digest);
        QCOMPARE(SettingsFile::Check(path), SettingsFile::State::Readable);
        QSettings written(path, QSettings::IniFormat);
        for (const QString& key : written.allKeys()) {
            const QString group = key.section('/', 0, 0);
            static const QStringList known = {"Login", "Basic", "Storyage", "DDNS", "P2P", "Alarm", "Time",
                                              "Storage", "Others"};
            QVERIFY2(known.contains(group), qPrintable(key));
        }
        // The other file kept its own keys.
        QSettings other(global ? user("admin/Config.ini") : user("Config.ini"), QSettings::IniFormat);
        QVERIFY(other.contains(global ? "Custom/Kept" : "UIStyle/OEMType"));
        QCOMPARE(Listing(m_cwd->path()), QStringList());
        // Read again, the new file raises nothing, and one copy was made.
        store->LoadSettings();
        QCOMPARE(DamagedFiles::Take().size(), 0);
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList({QFileInfo(path).fileName() + ".bad*"}).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDamagedStores)
#include "tst_damaged_stores.moc"
