// The XML stores of a user's folder: golden-file round trips, the result
// codes of broken files, what a file cut in the middle still gives, the safe
// replacement of files, and the edge cases of tour plans, backup plans and
// user records.

#include "core/AlarmLinkConfig.h"
#include "core/XmlBackupPlan.h"
#include "core/XmlHelpers.h"
#include "core/XmlMonitorScheme.h"
#include "core/XmlUserInfo.h"
#include "tests/users/UsersTestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <tinyxml.h>

using UsersTest::StartTags;

namespace {

// A file that cannot be opened and an empty file both give an empty array, so a caller that needs
// the difference checks it separately: goldenRoundTrip rejects an empty golden file, and
// brokenFile asks QFileInfo whether the ".bad" file exists.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Replaces the whole content of the file and succeeds when the full byte count was taken; a failed
// write returns -1 and so compares unequal. It does not create parent folders. The file is closed
// when `f` leaves scope, so a store can read it right after the call.
bool WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

// The data folder is a string literal set at build time. QStringLiteral joins it with "/" during
// compilation, so the macro must expand to a literal and not to a variable.
QString Golden(const char* name)
{
    return QStringLiteral(VANTOR_TEST_DATA_DIR "/") + QLatin1String(name);
}

// One store behind a uniform face: load a path, save to a path.
struct Store
{
    // Both functions return the store's own result code. The lambdas put here hold a shared
    // pointer to the store, so it lives at least as long as the face, and what load read is still
    // there for save.
    std::function<int(const QByteArray&)> load;
    std::function<int(const QByteArray&)> save;
};

// Makes a fresh store of the kind named by the golden file's name.
std::shared_ptr<void> MakeStore(const QString& kind, Store* face)
{
    // Each branch fills both functions and returns the store as shared_ptr<void>, which still
    // destroys it as its real type. Plan stores save without an argument, so their face first
    // compares the requested path with the one remembered from loading. A difference gives -999,
    // which the tests can tell from the store results they expect.
    if (kind == "MonitorScheme.xml") {
        auto s = std::make_shared<XMLMonitorScheme>();
        face->load = [s](const QByteArray& p) { return s->Load(p.constData()); };
        // The plan stores save to the path they loaded from.
        face->save = [s](const QByteArray& p) { return p == s->GetPath() ? s->Save() : -999; };
        return s;
    }
    if (kind == "backup.xml") {
        auto s = std::make_shared<CXmlBackUpManager>();
        face->load = [s](const QByteArray& p) { return s->Load(p.constData()); };
        face->save = [s](const QByteArray& p) { return p == s->GetPath() ? s->Save() : -999; };
        return s;
    }
    if (kind == "backupPeriod.xml") {
        auto s = std::make_shared<CXmlBackupPeriodTimeManager>();
        face->load = [s](const QByteArray& p) { return s->Load(p.constData()); };
        face->save = [s](const QByteArray& p) { return p == s->GetPath() ? s->Save() : -999; };
        return s;
    }
    if (kind == "alarmlink.xml") {
        auto s = std::make_shared<CAlarmLinkConfig>();
        face->load = [s](const QByteArray& p) { return s->Load(p.constData()); };
        face->save = [s](const QByteArray& p) { return s->Save(p.constData()); };
        return s;
    }
    if (kind == "userinfo.xml") {
        auto s = std::make_shared<CUserInfoXml>();
        face->load = [s](const QByteArray& p) { return s->Load(p.constData()); };
        face->save = [s](const QByteArray& p) { return s->Save(p.constData()); };
        return s;
    }
    // The user list is the fallback, not a checked case: any name not matched above, a misspelt
    // one included, ends up here. A new kind of store needs its own branch before this line.
    auto s = std::make_shared<CUserListXml>();
    face->load = [s](const QByteArray& p) { return s->Load(p.constData()); };
    face->save = [s](const QByteArray& p) { return s->Save(p.constData()); };
    return s;
}

// What a plan store or the alarm links read from the file at `path`, one
// line an entry, as the pages use them; the store's load result first.
QStringList Entries(const QString& kind, const QString& path)
{
    // The encoded path is kept in a local because the stores take a plain char pointer, which has
    // to stay valid during the load.
    const QByteArray p = path.toUtf8();
    QStringList out;
    if (kind == "MonitorScheme.xml") {
        XMLMonitorScheme s;
        // The load comes before the walk, and its code becomes the first line. Callers can so
        // compare the result and the entries that survived in one list, also when the load failed.
        out << QString::number(s.Load(p.constData()));
        for (XMLTask* t = s.FirstTask(); t; t = s.NextTask()) {
            // Channels are summed over the task's windows, so a lost or half-read window shows as
            // a smaller number. The null check is needed because a task can exist without window
            // objects, as one with 65 windows does in schemeEdgeCases.
            int channels = 0;
            for (int w = 0; w < t->GetWindowCount(); ++w)
                if (XMLWindow* window = t->GetWindow(w))
                    channels += window->ChannelCount();
            out << QStringLiteral("tour %1 %2, %3 windows, %4 channels")
                       .arg(t->GetId()).arg(QString::fromUtf8(t->GetName())).arg(t->GetWindowCount()).arg(channels);
        }
        // Schedules are listed after all tours, so expected lists must name the tours first and
        // then the schedules, each with its number of tour items.
        for (XMLProject* pr = s.FirstProject(); pr; pr = s.NextProject())
            out << QStringLiteral("schedule %1, %2 tours").arg(QString::fromUtf8(pr->GetName())).arg(pr->ItemCount());
    } else if (kind == "backup.xml") {
        CXmlBackUpManager s;
        out << QString::number(s.Load(p.constData()));
        // The plan line is written even when the load failed, so a plan whose settings were lost
        // shows its defaults: an empty name, 15 and 0.
        out << QStringLiteral("plan \"%1\" %2 %3").arg(QString::fromUtf8(s.GetName())).arg(s.PacketTime).arg(s.Cover);
        for (CXmlBackupDisk* d = s.FirstDisk(); d; d = s.NextDisk())
            out << QStringLiteral("disk %1").arg(d->Diskid);
        for (CXmlBackupChannel* c = s.FirstChannel(); c; c = s.NextChannel())
            out << QStringLiteral("channel %1/%2 %3").arg(c->DevID).arg(c->ChannelNo).arg(QString::fromUtf8(c->Name));
    } else if (kind == "backupPeriod.xml") {
        CXmlBackupPeriodTimeManager s;
        out << QString::number(s.Load(p.constData()));
        // A day without periods still gives a line with 0 periods, which sets it apart from a day
        // that is not in the plan at all.
        for (int i = 0; i < s.WeekCount(); ++i)
            out << QStringLiteral("day %1, %2 periods").arg(s.WeekAt(i)->WeekNo).arg(s.WeekAt(i)->PeriodCount());
    } else {
        // Alarm links are the fallback here, unlike in MakeStore. The user record and the user
        // list have no branch in this function and must not be passed to it.
        CAlarmLinkConfig s;
        out << QString::number(s.Load(p.constData()));
        // Types are probed by number from 0 to 3, here and for the link items below. A setting of
        // a higher type would not appear in the result.
        for (int16_t type = 0; type < 4; ++type)
            if (s.FindTypeSetting(type))
                out << QStringLiteral("settings of type %1").arg(type);
        for (CAlarmDevice* d = s.FirstDevice(); d; d = s.NextDevice()) {
            // Items and policies are counted, not listed, so one lost policy changes the text of
            // its source: "1 items, 1 policies" would become "1 items, 0 policies".
            int items = 0, policies = 0;
            for (uint16_t type = 0; type < 4; ++type)
                if (CAlarmLinkItem* item = d->FindLinkItem(type)) {
                    ++items;
                    policies += item->PolicyCount();
                }
            out << QStringLiteral("source %1/%2/%3, %4 items, %5 policies")
                       .arg(d->DevID()).arg(d->Channel()).arg(d->ChannelType()).arg(items).arg(policies);
        }
    }
    return out;
}

// Gives the names in the folder other than `keep`, hidden ones included, so a forgotten temporary
// file shows up whatever it is called. Subfolders are not listed, which saveFailureKeepsOldFile
// relies on when its target is itself a folder.
QStringList Leftovers(const QString& dir, const QString& keep)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(keep);
    return names;
}

} // namespace

// Qt Test runs the private slots in the order of declaration and feeds each test from the slot of
// the same name ending in "_data". There is no shared member or setup: tests that touch the disk
// make their own temporary folder, so they can run singly and in any order.
class TestXmlStores : public QObject
{
    Q_OBJECT

private slots:
    void goldenRoundTrip_data();
    void goldenRoundTrip();
    void goldenContents();

    void brokenFile_data();
    void brokenFile();
    void cutFileKeepsWholeEntries_data();
    void cutFileKeepsWholeEntries();
    void saveFailureKeepsOldFile();

    void helpers();

    void schemeEdgeCases();
    void schemeTasksAndWindows();
    void schemeTour();
    void backupEdgeCases();
    void userInfoEdgeCases();
    void userListEdgeCases();
    void addUserNeverOverwrites_data();
    void addUserNeverOverwrites();
    void addUserNames_data();
    void addUserNames();
    void planStoresKeepLongPaths_data();
    void planStoresKeepLongPaths();
};

// One row for each store that is compared byte for byte. "alarmlink.xml" is not in this list; its
// reading and writing are exercised by cutFileKeepsWholeEntries.
void TestXmlStores::goldenRoundTrip_data()
{
    QTest::addColumn<QString>("file");
    for (const char* f : {"MonitorScheme.xml", "backup.xml", "backupPeriod.xml", "userinfo.xml", "userlist.xml"})
        QTest::newRow(f) << QString::fromLatin1(f);
}

// Loading a golden file and saving it again gives the same bytes, through an
// atomic replacement that leaves no temporary file behind.
void TestXmlStores::goldenRoundTrip()
{
    QFETCH(QString, file);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(file);
    const QByteArray golden = ReadAll(Golden(file.toLatin1().constData()));
    // ReadAll gives an empty array for a file it cannot open. Without this check a wrong data
    // folder would show up later as a confusing load error.
    QVERIFY(!golden.isEmpty());
    QVERIFY(WriteAll(path, golden));

    Store face;
    // `keep` must be a named variable: it holds the store for the whole test. The load must also
    // come before the file is overwritten below, since the save writes what is in memory.
    auto keep = MakeStore(file, &face);
    QCOMPARE(face.load(path.toUtf8()), int(XML_OK));
    QVERIFY(WriteAll(path, "stale"));          // the save must really write
    QCOMPARE(face.save(path.toUtf8()), int(XML_OK));
    QCOMPARE(ReadAll(path), golden);
    // A well-read file is not kept aside; the stale one did not parse and is.
    QCOMPARE(Leftovers(dir.path(), file), QStringList{file + ".bad"});

    // A second store reading the written file writes it again unchanged.
    Store face2;
    // The file on disk now parses, so this save makes no further copy. The list of leftovers
    // therefore still holds just the one ".bad" file from the first save.
    auto keep2 = MakeStore(file, &face2);
    QCOMPARE(face2.load(path.toUtf8()), int(XML_OK));
    QCOMPARE(face2.save(path.toUtf8()), int(XML_OK));
    QCOMPARE(ReadAll(path), golden);
    QCOMPARE(Leftovers(dir.path(), file), QStringList{file + ".bad"});
}

// Pins the values read from the golden files, one store after the other. The numbers belong to
// those files, so a change to the test data has to be followed here, and an accidental change of a
// reader shows as a wrong field and not just as different bytes.
void TestXmlStores::goldenContents()
{
    XMLMonitorScheme scheme;
    QCOMPARE(scheme.Load(Golden("MonitorScheme.xml").toUtf8().constData()), 0);
    QCOMPARE(scheme.GetIdCreator(), 7);
    QCOMPARE(scheme.TaskCount(), 2);
    XMLTask* lobby = scheme.FindTask(3);
    QVERIFY(lobby);
    QCOMPARE(QByteArray(lobby->GetName()), QByteArray("Lobby tour"));
    // Windows count from 0 in memory and from 1 in the file's "wndNO". With 4 windows the valid
    // indexes are 0 to 3, so the request for window 4 further down gives null, while window 1
    // exists and is just empty.
    QCOMPARE(lobby->GetWindowCount(), 4);
    XMLWindow* w0 = lobby->GetWindow(0);
    QVERIFY(w0);
    QCOMPARE(w0->ChannelCount(), 3);
    // FirstChannel sets the window's cursor and each NextChannel moves it. The checks depend on
    // this order: three channels, then null.
    XMLChannel* c = w0->FirstChannel();
    QCOMPARE(c->id, 101);
    QCOMPARE(c->presetPos, -1);
    c = w0->NextChannel();
    QCOMPARE(c->subStream, 2);
    QCOMPARE(c->timeSpan, 15);
    c = w0->NextChannel();
    QCOMPARE(c->id, 4000000);
    QCOMPARE(c->no, 3);
    QVERIFY(!w0->NextChannel());
    QCOMPARE(lobby->GetWindow(1)->ChannelCount(), 0);
    QCOMPARE(lobby->GetWindow(2)->FirstChannel()->no, 7);
    QVERIFY(!lobby->GetWindow(4));
    // The file holds this name with the ampersand escaped; the reader gives the plain character.
    // Task names are compared with case, as the next two checks show, whereas user names are not.
    QCOMPARE(QByteArray(scheme.FindTask(7)->GetName()), QByteArray("Gate & yard"));
    QVERIFY(scheme.TaskNameExists("Gate & yard"));
    QVERIFY(!scheme.TaskNameExists("gate & yard"));
    XMLProject* weekdays = scheme.FindProject("Weekdays");
    QVERIFY(weekdays);
    QCOMPARE(weekdays->ItemCount(), 2);
    // 4000000000 is above 2147483647, the largest signed 32-bit value, so the time has to be read
    // and kept as unsigned.
    QCOMPARE(weekdays->ItemAt(1)->endTime, 4000000000u);

    CXmlBackUpManager plan;
    QCOMPARE(plan.Load(Golden("backup.xml").toUtf8().constData()), 0);
    QCOMPARE(QByteArray(plan.Name), QByteArray("Main plan"));
    QCOMPARE(plan.PacketTime, 30);
    QCOMPARE(plan.Cover, true);
    QCOMPARE(plan.Reservetime, 7);
    QCOMPARE(plan.Linkpackettime, 3);
    QCOMPARE(plan.DiskCount(), 2);
    QVERIFY(plan.DiskExists(2));
    QVERIFY(plan.ChannelExists(205, 1));
    // The same cursor pattern as for the windows' channels. The second channel is stepped over on
    // purpose, the third is checked, and a further step gives null.
    CXmlBackupChannel* ch = plan.FirstChannel();
    QCOMPARE(ch->DevID, 101);
    QCOMPARE(QByteArray(ch->Name), QByteArray("Channel1"));
    plan.NextChannel();
    ch = plan.NextChannel();
    QCOMPARE(ch->channeltype, 1);
    QCOMPARE(QByteArray(ch->Name), QByteArray("Port2"));
    QVERIFY(!plan.NextChannel());

    CXmlBackupPeriodTimeManager periods;
    QCOMPARE(periods.Load(Golden("backupPeriod.xml").toUtf8().constData()), 0);
    QCOMPARE(periods.WeekCount(), 3);
    CXmlBackupWeek* monday = periods.FindWeek(1);
    QVERIFY(monday);
    QCOMPARE(monday->PeriodCount(), 3);
    QCOMPARE(monday->FindPeriod(2)->Status, 2);
    QCOMPARE(monday->FindPeriod(2)->EndTime, 86400);
    // A day listed without periods is found and is empty. A day absent from the file, such as 3,
    // gives null, so callers must test the pointer before they use it.
    QCOMPARE(periods.FindWeek(0)->PeriodCount(), 0);
    QVERIFY(!periods.FindWeek(3));

    CUserInfoXml user;
    QCOMPARE(user.Load(Golden("userinfo.xml").toUtf8().constData()), 0);
    QCOMPARE(QByteArray(user.UserName), QByteArray("operator1"));
    // User and device ids are unsigned 32-bit numbers: 3000000000 here and 4000000000 below would
    // turn negative if they went through a signed reader.
    QCOMPARE(user.UserID, 3000000000u);
    QCOMPARE(user.UserPower, 71);
    QCOMPARE(user.DeviceCount(), 2);
    QCOMPARE(user.DeviceAt(1)->ID, 4000000000u);
    QCOMPARE(user.DeviceAt(0)->DevicePort, 34567);
    QVERIFY(QByteArray(user.UserPassword).startsWith("PBKDF2-SHA256$"));

    CUserListXml list;
    QCOMPARE(list.Load(Golden("userlist.xml").toUtf8().constData()), 0);
    // The next id comes from the file's "GlobalID" and is one above the highest id checked here,
    // 8.
    QCOMPARE(list.GetNextId(), 9u);
    QCOMPARE(list.UserCount(), 3);
    CUserListEntry e;
    QCOMPARE(list.FindUser(8, &e), 0);
    QCOMPARE(QByteArray(e.UserName), QByteArray("Guard"));
}

// Crosses five files with five kinds of damage, 25 rows, and then adds rows for single missing
// attributes. `present` tells a missing file from an empty one: both give the same code, but only
// the empty one can be kept aside.
void TestXmlStores::brokenFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("expected");

    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    const QStringList files = {"MonitorScheme.xml", "backup.xml", "backupPeriod.xml", "userinfo.xml", "userlist.xml"};
    for (const QString& f : files) {
        const QByteArray golden = ReadAll(Golden(f.toLatin1().constData()));
        // The row names are temporaries built from this tag. That works because newRow copies the
        // name it is given.
        const QByteArray tag = f.toLatin1();
        QTest::newRow(tag + " missing") << f << QByteArray() << false << int(XML_FILE_ERROR);
        QTest::newRow(tag + " empty") << f << QByteArray() << true << int(XML_FILE_ERROR);
        // Multiplied before divided, so integer division does not turn the fraction into 0. A file
        // of 900 bytes would be cut to 600, which leaves the root element open.
        QTest::newRow(tag + " truncated") << f << golden.left(golden.size() * 2 / 3) << true << int(XML_FILE_ERROR);
        QTest::newRow(tag + " garbage") << f << QByteArray("\x01\x02not xml at all") << true << int(XML_FILE_ERROR);
        // This file parses, so the failure is about its content: it gives XML_NO_ROOT, not
        // XML_FILE_ERROR.
        QTest::newRow(tag + " wrong root") << f << decl + "<Other a=\"1\" />\n" << true << int(XML_NO_ROOT);
    }
    // A required attribute missing: the store's own code.
    QTest::newRow("MonitorScheme.xml no idCreator")
        << QString("MonitorScheme.xml")
        << decl + "<MonitorScheme><Tasks><Task id=\"1\" name=\"a\" windows=\"1\" /></Tasks></MonitorScheme>" << true
        << int(XML_MISSING_NODE);
    QTest::newRow("backup.xml channel without name")
        << QString("backup.xml")
        << decl + "<BackupManager><ChannelS><Channel DevID=\"1\" ChannelNo=\"0\" channeltype=\"0\" /></ChannelS></BackupManager>"
        << true << int(XML_MISSING_NODE);
    // A user record tells missing texts from missing numbers: without "UserPhone" the code is
    // XML_MISSING_TEXT, without "UserPower" in the next row it is XML_MISSING_NUMBER.
    QTest::newRow("userinfo.xml no UserPhone")
        << QString("userinfo.xml")
        << decl + "<Userinfo UserName=\"a\" PicturePath=\"\" UserPassword=\"x\" UserID=\"1\" UserType=\"0\" UserPower=\"0\" />"
        << true << int(XML_MISSING_TEXT);
    QTest::newRow("userinfo.xml no UserPower")
        << QString("userinfo.xml")
        << decl + "<Userinfo UserName=\"a\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"x\" UserID=\"1\" UserType=\"0\" />"
        << true << int(XML_MISSING_NUMBER);
    // The first user is complete and the second lacks its id, so the error comes from an entry in
    // the middle of the list and not from its head.
    QTest::newRow("userlist.xml user without id")
        << QString("userlist.xml")
        << decl + "<Userinfo><GlobalID ID=\"3\" /><User UserID=\"1\" UserName=\"admin\" /><User UserName=\"x\" /></Userinfo>"
        << true << int(XML_MISSING_NUMBER);
    QTest::newRow("userlist.xml GlobalID without ID")
        << QString("userlist.xml") << decl + "<Userinfo><GlobalID /></Userinfo>" << true << int(XML_MISSING_NUMBER);
}

// A broken file gives its result code; the save that follows keeps the broken
// file aside before it writes the new one, and writes it whole.
void TestXmlStores::brokenFile()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(bool, present);
    QFETCH(int, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(file);
    // In the rows for a missing file nothing is written, so the load meets a path that does not
    // exist in a folder that does.
    if (present)
        QVERIFY(WriteAll(path, content));

    Store face;
    auto keep = MakeStore(file, &face);
    // The load has to run even though it fails: the plan stores take their path from it. A store
    // that forgot the path after a failed load would give -999 in the next line.
    QCOMPARE(face.load(path.toUtf8()), expected);
    QCOMPARE(face.save(path.toUtf8()), int(XML_OK));

    if (present) {
        // Compared byte for byte, so the copy is the user's original content and not a repaired or
        // re-encoded form of it.
        QCOMPARE(ReadAll(path + ".bad"), content);
    } else {
        // With no file before the save there is nothing to keep, and an empty ".bad" file must not
        // appear.
        QVERIFY(!QFileInfo::exists(path + ".bad"));
    }
    // The new file reads back cleanly.
    Store check;
    auto keep2 = MakeStore(file, &check);
    QCOMPARE(check.load(path.toUtf8()), int(XML_OK));

    // A second save does not stack further copies.
    QCOMPARE(face.save(path.toUtf8()), int(XML_OK));
    // One leftover at most, although the first load of this same store had failed. By now the file
    // on disk is the one the store wrote itself, which needs no copy.
    QCOMPARE(Leftovers(dir.path(), file).size(), present ? 1 : 0);
}

void TestXmlStores::cutFileKeepsWholeEntries_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("cutAfter"); // the golden file ends after the first place of this text
    QTest::addColumn<QStringList>("entries"); // what is read, after the result -102

    // Each expected text must match the format in Entries exactly. Tour 3 has four windows but
    // channels in some of them only, hence two separate counts.
    const QString tour3 = "tour 3 Lobby tour, 4 windows, 4 channels";
    const QString tour7 = "tour 7 Gate & yard, 1 windows, 1 channels";
    QTest::newRow("tours: between two tours") << "MonitorScheme.xml" << QByteArray("        </Task>\n")
                                              << QStringList{tour3};
    // The start tag of tour 7 is not finished, so nothing of that tour may appear, not even its
    // id, which stood before the cut.
    QTest::newRow("tours: inside a tour's start tag") << "MonitorScheme.xml" << QByteArray("<Task id=\"7\" na")
                                                      << QStringList{tour3};
    // A tour counts as one entry. The cut lies in the second channel of tour 3, and the whole tour
    // goes although its first channel was complete; otherwise a shortened tour would be saved as
    // if it were the real one.
    QTest::newRow("tours: inside a channel of a tour's window")
        << "MonitorScheme.xml" << QByteArray("<Channel id=\"102\" no=\"7\" sub") << QStringList();
    // The second schedule is open at the cut and is dropped. Both tours and the first schedule
    // were closed before it and stay.
    QTest::newRow("tours: inside the second schedule") << "MonitorScheme.xml" << QByteArray("<ITask id=\"7\" beginTime=\"0\"")
                                                       << QStringList{tour3, tour7, "schedule Weekdays, 2 tours"};
    // Line ends of another system, and a file in the encoding it declares
    // cut inside a character of the second tour's name.
    QTest::newRow("tours: between two tours, CR LF line ends") << "MonitorScheme.xml crlf" << QByteArray("        </Task>\n")
                                                               << QStringList{tour3};
    // The expected name is UTF-8 although the file is in GBK, so the load must convert by the
    // declared encoding even when the file breaks off. The text given here ends before the name;
    // the test adds one more byte to split the character.
    QTest::newRow("tours: inside a character, GBK") << "MonitorScheme.xml gbk" << QByteArray("<Task id=\"7\" name=\"")
                                                    << QStringList{"tour 3 \xe5\xa4\xa7\xe5\xa0\x82, 4 windows, 4 channels"};

    const QString plan = "plan \"Main plan\" 30 1";
    // The settings are kept once their start tag is complete, even though the element is still
    // open at the cut. Each disk then counts as an entry of its own, so disk 0 stays and the
    // second one is gone.
    QTest::newRow("backup: inside the disks of the settings") << "backup.xml" << QByteArray("<Disk Diskid=\"0\" />")
                                                              << QStringList{plan, "disk 0"};
    QTest::newRow("backup: between two channels") << "backup.xml" << QByteArray("Name=\"Channel4\" channeltype=\"0\" />\n")
                                                  << QStringList{plan, "disk 0", "disk 2", "channel 101/0 Channel1",
                                                                 "channel 101/3 Channel4"};
    // Channels are entries of their own too: the two finished ones stay and the third, cut after
    // its device id, leaves no trace.
    QTest::newRow("backup: inside a channel") << "backup.xml" << QByteArray("<Channel DevID=\"205\" Chan")
                                              << QStringList{plan, "disk 0", "disk 2", "channel 101/0 Channel1",
                                                             "channel 101/3 Channel4"};
    // The plan's defaults where its settings were cut off.
    QTest::newRow("backup: inside the settings' start tag") << "backup.xml" << QByteArray("<Maininfo Name=\"Main")
                                                            << QStringList{"plan \"\" 15 0"};

    // A day is one entry together with its periods. Cut inside the periods of the first day, the
    // plan gives no day at all, not a day with fewer periods.
    QTest::newRow("periods: inside a day's periods") << "backupPeriod.xml" << QByteArray("StartTime=\"28800\"")
                                                     << QStringList();
    // The second day is a closed element without children, so it counts as whole and is listed
    // with 0 periods.
    QTest::newRow("periods: between two days") << "backupPeriod.xml" << QByteArray("<Week WeekNo=\"0\" />")
                                               << QStringList{"day 1, 3 periods", "day 0, 0 periods"};

    const QString source2 = "source 2/0/1, 1 items, 1 policies";
    // The settings of the types come before the sources in this file, so a cut inside them leaves
    // nothing to list.
    QTest::newRow("alarm links: inside the type settings") << "alarmlink.xml" << QByteArray("<MotionDetecet Enable=\"1\" Sou")
                                                           << QStringList();
    // The text is the end tag of the first source. Settings and that source are complete, and what
    // follows is lost.
    QTest::newRow("alarm links: between two sources") << "alarmlink.xml" << QByteArray("</AlarmDevice>")
                                                      << QStringList{"settings of type 1", source2};
    QTest::newRow("alarm links: inside a policy of a source")
        << "alarmlink.xml" << QByteArray("<Policy DevID=\"11\" Channel=\"1\" win") << QStringList{"settings of type 1", source2};
}

// A store file cut in the middle gives every entry that stood whole before
// the cut and nothing of one the cut went through; its load still says the
// file could not be read whole. The save that follows keeps the cut file
// byte for byte beside it and writes the whole entries back, each with all
// its attributes: the file then reads whole with the same entries.
void TestXmlStores::cutFileKeepsWholeEntries()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, cutAfter);
    QFETCH(QStringList, entries);
    // The file column may carry a form after a space: "MonitorScheme.xml gbk" gives the form "gbk"
    // and then the file "MonitorScheme.xml". The form must be taken first, because the next line
    // overwrites the variable. Without a space it is empty.
    const QString form = file.section(' ', 1);
    file = file.section(' ', 0, 0);
    QByteArray golden = ReadAll(Golden(file.toLatin1().constData()));
    // As UTF-8, to look for what was written back.
    QByteArray wholeText = golden;
    int at = golden.indexOf(cutAfter);
    // indexOf gives -1 when the text is absent. Without this check a changed golden file would be
    // cut at a meaningless place and the row would test something else.
    QVERIFY(at > 0);
    QByteArray cut = golden.left(at + cutAfter.size());
    // The place is searched while the text still has plain line feeds, since the search text
    // contains "\n" itself. Converting first would make it impossible to find.
    if (form == "crlf") {
        golden.replace("\n", "\r\n");
        cut.replace("\n", "\r\n");
    } else if (form == "gbk") {
        // The tours named in Chinese ("hall", "gate"), the file in GBK: the
        // cut falls inside the first character of the second tour's name.
        wholeText.replace("Lobby tour", "\xe5\xa4\xa7\xe5\xa0\x82").replace("Gate &amp; yard", "\xe9\x97\xa8");
        QTextCodec* gbk = QTextCodec::codecForName("GBK");
        // The codec comes from the Qt installation and is null if that has no GBK support, so the
        // test fails here and does not crash in the next line.
        QVERIFY(gbk);
        // The declaration is changed after the conversion. Its characters are plain ASCII, which
        // have the same bytes in GBK, so the replacement finds them, and the file then declares
        // the encoding it really has.
        golden = gbk->fromUnicode(QString::fromUtf8(wholeText)).replace("encoding=\"UTF-8\"", "encoding=\"GBK\"");
        // The earlier position no longer holds: the ten bytes of "Lobby tour" became four bytes in
        // GBK, so everything after the name has moved.
        at = golden.indexOf(cutAfter);
        QVERIFY(at > 0);
        cut = golden.left(at + cutAfter.size() + 1); // the first of the two bytes of its first character
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(file);
    QVERIFY(WriteAll(path, cut));
    // Entries uses a store of its own, so this checks the reading alone. The code says the file
    // was not whole and the list says what could still be used; both matter to a caller.
    QCOMPARE(Entries(file, path), QStringList{QString::number(XML_FILE_ERROR)} + entries);

    // Saved by the store as the pages save it.
    Store face;
    auto keep = MakeStore(file, &face);
    face.load(path.toUtf8());
    QCOMPARE(face.save(path.toUtf8()), int(XML_OK));
    // The copy must be the file as it was cut, also with CR LF line ends or a half character at
    // its end, so nothing the store could not read is lost.
    QCOMPARE(ReadAll(path + ".bad"), cut);
    const QStringList reread = Entries(file, path);
    QCOMPARE(reread, QStringList{QString::number(XML_OK)} + entries);
    // Looks for elements that were written back incomplete. A half-read entry saved with default
    // values would give a start tag that the whole golden file does not contain.
    const QSet<QString> written = StartTags(ReadAll(path));
    const QSet<QString> whole = StartTags(wholeText);
    // The check goes one way: what was written must stand in the golden file. The reverse cannot
    // hold, since the entries after the cut are gone.
    for (const QString& t : written) {
        if (entries.value(0) == "plan \"\" 15 0" && t.startsWith("Maininfo "))
            continue; // a new plan's settings, where the file's were cut off
        QVERIFY2(whole.contains(t), qPrintable(t + " is not a whole element of the file"));
    }
}

// A save that cannot write gives -102 and leaves what was there.
void TestXmlStores::saveFailureKeepsOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The target is a folder: nothing may replace it.
    const QString path = dir.filePath("backup.xml");
    QVERIFY(QDir(dir.path()).mkdir("backup.xml"));
    // The file inside makes the folder non-empty, so it can be neither replaced by a rename nor
    // removed as an empty folder, and a later read shows that it was left alone.
    QVERIFY(WriteAll(path + "/inside", "keep"));
    CXmlBackUpManager plan;
    QCOMPARE(plan.Load(path.toUtf8().constData()), int(XML_FILE_ERROR));
    // The plan gets something to write, so the failing save is not one of an empty plan. Save
    // takes its path from the load above, which remembered it although it failed.
    plan.AddChannel(1, 0, "Channel1", 0);
    QCOMPARE(plan.Save(), int(XML_FILE_ERROR));
    QCOMPARE(ReadAll(path + "/inside"), QByteArray("keep"));
    // Neither a temporary file nor a ".bad" copy may stay after the failure. The target folder
    // itself is not counted, because Leftovers lists files.
    QCOMPARE(Leftovers(dir.path(), "backup.xml"), QStringList());

    // The folder is missing.
    XMLMonitorScheme scheme;
    QCOMPARE(scheme.Load(dir.filePath("no/such/folder/MonitorScheme.xml").toUtf8().constData()), int(XML_FILE_ERROR));
    // Saving does not create missing folders; it fails and leaves a readable text for the caller
    // in GetLastError.
    QCOMPARE(scheme.Save(), int(XML_FILE_ERROR));
    QCOMPARE(QByteArray(scheme.GetLastError()), QByteArray("Save File Failed"));
    CUserListXml list;
    QCOMPARE(list.Save(dir.filePath("no/userlist.xml").toUtf8().constData()), int(XML_FILE_ERROR));
    // A null path has its own code, so a caller can tell a missing argument from a disk that
    // refused the write.
    QCOMPARE(list.Save(nullptr), int(XML_NO_PATH));
}

void TestXmlStores::helpers()
{
    // Unsigned values are written in unsigned decimal and read back whole;
    // negative text (from the signed setter) wraps.
    TiXmlElement e("E");
    XmlHelpers::SetUnsignedAttribute(&e, "ID", 4294967295u);
    QCOMPARE(QByteArray(e.Attribute("ID")), QByteArray("4294967295"));
    uint32_t u = 0;
    QVERIFY(XmlHelpers::QueryUnsignedAttribute(&e, "ID", &u));
    QCOMPARE(u, 4294967295u);
    e.SetAttribute("N", "-1");
    QVERIFY(XmlHelpers::QueryUnsignedAttribute(&e, "N", &u));
    QCOMPARE(u, 4294967295u);
    // A number must fill the whole attribute. Text after the digits makes the query fail, so
    // "12abc" is not read as 12.
    e.SetAttribute("B", "12abc");
    QVERIFY(!XmlHelpers::QueryUnsignedAttribute(&e, "B", &u));
    QVERIFY(!XmlHelpers::QueryUnsignedAttribute(&e, "missing", &u));
    // 99999999999 does not fit 32 bits. The query refuses it and neither wraps nor clamps it,
    // unlike the negative text above, which is accepted on purpose.
    e.SetAttribute("H", "99999999999");
    int32_t s = 0;
    QVERIFY(!XmlHelpers::QuerySignedAttribute(&e, "H", &s));

    // Texts are cut to their field without splitting a character.
    char field[8];
    // Filled with a visible letter, so a copy that forgot its terminator would run on into the old
    // content and fail the comparison.
    std::memset(field, 'x', sizeof(field));
    XmlHelpers::CopyText(field, "abcde\xc3\xa9z"); // 'é' would straddle the end
    // Five letters and the two bytes of the accented one make seven, the terminator takes the
    // eighth place, and the "z" is dropped.
    QCOMPARE(QByteArray(field), QByteArray("abcde\xc3\xa9"));
    XmlHelpers::CopyText(field, "abcdef\xc3\xa9");
    // Six letters and the two-byte character need eight bytes plus the terminator. One byte of it
    // would fit, but half a character is no valid UTF-8, so it is dropped whole and six letters
    // stay.
    QCOMPARE(QByteArray(field), QByteArray("abcdef"));
    XmlHelpers::CopyText(field, nullptr);
    // A null source empties the field, so the text of the previous copy does not stay behind.
    QCOMPARE(QByteArray(field), QByteArray());

    XMLTask task(1, QByteArray(100, 'n').constData(), 0);
    // A task's name has 63 bytes and a terminator, so the 100 letters are cut without an error.
    QCOMPARE(std::strlen(task.GetName()), size_t(63));

    // Bytes from a file are parsed from a buffer that holds exactly them (no
    // terminator), as a file read hands them over: a file cut inside a UTF-8
    // sequence or a byte-order mark must fail without reading past it.
    const auto parse = [](const QByteArray& bytes, TiXmlDocument& doc) {
        // A QByteArray keeps a zero byte after its data, which would hide a parser that reads too
        // far. The exact heap block has no such byte, so a memory checker can report the first
        // byte read past the end.
        std::unique_ptr<char[]> exact(new char[size_t(bytes.size())]);
        std::memcpy(exact.get(), bytes.constData(), size_t(bytes.size()));
        return XmlHelpers::ParseBytes(doc, exact.get(), size_t(bytes.size()));
    };
    // The tails are first bytes of two-, three- and four-byte sequences and the first one or two
    // bytes of a byte-order mark. Each is tried in three places: after an open element, inside a
    // tag name, and after malformed text, because the parser reads these in different ways.
    for (const char* tail : {"\xc3", "\xe1", "\xed", "\xf0", "\xef", "\xef\xbb"}) {
        TiXmlDocument doc;
        QVERIFY2(!parse(QByteArray("<A><B x=\"1\"/></A><C>") + tail, doc), tail);
        TiXmlDocument named;
        QVERIFY2(!parse(QByteArray("<A") + tail, named), tail);
        TiXmlDocument text;
        QVERIFY2(!parse(QByteArray("<A><B>:/B><-A>*C/") + tail, text), tail);
    }
    TiXmlDocument doc;
    // A complete byte-order mark is skipped. CR LF and a lone CR both count as line ends, and
    // TinyXML then condenses white space in text, so "one", "two" and "three" come back with
    // single blanks between them.
    QVERIFY(parse(QByteArray("\xef\xbb\xbf<A>one\r\ntwo\rthree</A>\r\n"), doc));
    QCOMPARE(QByteArray(doc.RootElement()->GetText()), QByteArray("one two three"));
    TiXmlDocument empty;
    // No bytes and a null pointer are a normal call with an empty file. It must report an error in
    // the document and not merely return false, since callers may look at either.
    QVERIFY(!XmlHelpers::ParseBytes(empty, nullptr, 0));
    QVERIFY(empty.Error());
}

void TestXmlStores::schemeEdgeCases()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("MonitorScheme.xml");

    // No path.
    XMLMonitorScheme scheme;
    QCOMPARE(scheme.Load(nullptr), int(XML_NO_PATH));
    QCOMPARE(QByteArray(scheme.GetLastError()), QByteArray("Invalid Param"));
    QCOMPARE(scheme.Save(), int(XML_NO_PATH));

    // A root without tasks or projects loads empty; the first task gets id 1.
    QVERIFY(WriteAll(path, "<?xml version=\"1.0\" ?><MonitorScheme />"));
    QCOMPARE(scheme.Load(path.toUtf8().constData()), 0);
    QCOMPARE(scheme.TaskCount(), 0);
    // The task comes with id 0 and gets its real one from the scheme: the counter stands at 0
    // after this file, so the first is 1. A null task is refused with -1.
    QCOMPARE(scheme.AddTask(new XMLTask(0, "first", 1)), 0);
    QCOMPARE(scheme.FirstTask()->GetId(), 1);
    QCOMPARE(scheme.AddTask(nullptr), -1);

    // Without tasks no "Tasks" element is written, so ids start again at 1.
    QCOMPARE(scheme.RemoveTask(1), 0);
    QCOMPARE(scheme.RemoveTask(1), -1);
    QCOMPARE(scheme.Save(), 0);
    QVERIFY(!ReadAll(path).contains("Tasks"));
    QVERIFY(!ReadAll(path).contains("Projects"));
    // Loading resets the counter. The file has no "Tasks" element and so no stored "idCreator",
    // which is why the next task is number 1 again.
    QCOMPARE(scheme.Load(path.toUtf8().constData()), 0);
    scheme.AddTask(new XMLTask(0, "again", 0));
    QCOMPARE(scheme.FindTaskByName("again")->GetId(), 1);

    // Windows with wndNO 0 or above the count are skipped with their channels;
    // a task with more than 64 windows gets none.
    QVERIFY(WriteAll(path,
        "<MonitorScheme><Tasks idCreator=\"2\">"
        "<Task id=\"1\" name=\"t\" windows=\"2\">"
        "<Window wndNO=\"0\"><Channel /></Window>"
        "<Window wndNO=\"3\"><Channel id=\"9\" /></Window>"
        "<Window wndNO=\"2\"><Channel id=\"5\" no=\"1\" subStream=\"1\" timeSpan=\"3\" presetPos=\"0\" /></Window>"
        "</Task>"
        "<Task id=\"2\" name=\"big\" windows=\"65\"><Window wndNO=\"1\"><Channel id=\"1\" no=\"1\" subStream=\"1\" timeSpan=\"3\" presetPos=\"0\" /></Window></Task>"
        "</Tasks></MonitorScheme>"));
    // The load succeeds although the channel in window 0 has no attributes: a skipped window is
    // not looked into. Of the two declared windows, "wndNO" 2 is index 1 and gets its channel, and
    // index 0 stays empty.
    QCOMPARE(scheme.Load(path.toUtf8().constData()), 0);
    XMLTask* t = scheme.FindTask(1);
    QCOMPARE(t->GetWindow(0)->ChannelCount(), 0);
    QCOMPARE(t->GetWindow(1)->ChannelCount(), 1);
    // The task itself is kept with its id and name. Its window count is above the limit, so no
    // window is made and code using it must expect null.
    XMLTask* big = scheme.FindTask(2);
    QVERIFY(big);
    QVERIFY(!big->GetWindow(0));

    // A reading that stops keeps what came before.
    QVERIFY(WriteAll(path,
        "<MonitorScheme><Tasks idCreator=\"2\">"
        "<Task id=\"1\" name=\"a\" windows=\"1\"><Window wndNO=\"1\">"
        "<Channel id=\"5\" no=\"1\" subStream=\"1\" timeSpan=\"3\" presetPos=\"0\" />"
        "<Channel id=\"6\" no=\"1\" subStream=\"1\" presetPos=\"0\" />"
        "</Window></Task>"
        "<Task id=\"2\" name=\"b\" windows=\"1\" />"
        "</Tasks></MonitorScheme>"));
    // The second channel lacks "timeSpan". This file is well formed, so the reading stops right
    // there and task 1 stays with its first channel, unlike a tour in a cut file, which is dropped
    // whole. Task 2 is not reached.
    QCOMPARE(scheme.Load(path.toUtf8().constData()), int(XML_MISSING_NODE));
    QCOMPARE(QByteArray(scheme.GetLastError()), QByteArray("Not Found Attribute=[timeSpan]"));
    // One task, although the scheme held two from the load before: a load starts from an empty
    // scheme and does not add to it.
    QCOMPARE(scheme.TaskCount(), 1);
    QCOMPARE(scheme.FindTask(1)->GetWindow(0)->ChannelCount(), 1);

    // A failed load empties the scheme and resets the id counter.
    QCOMPARE(scheme.Load(dir.filePath("none.xml").toUtf8().constData()), int(XML_FILE_ERROR));
    QCOMPARE(QByteArray(scheme.GetLastError()), QByteArray("Load File Failed"));
    QCOMPARE(scheme.TaskCount(), 0);
    QCOMPARE(scheme.GetIdCreator(), 0);
}

void TestXmlStores::schemeTasksAndWindows()
{
    XMLTask task(5, "four", 0);
    QCOMPARE(task.SetWindowCount(4), 0);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(task.GetWindow(i)->GetWndNo(), i);
    // A channel in the last window makes the shrinking visible: with 2 windows index 3 is null,
    // and after growing back to 4 it is a new, empty window and not the old one.
    task.GetWindow(3)->AddChannel(1, 2, 1, 10, 0);
    QCOMPARE(task.SetWindowCount(2), 0);
    QVERIFY(!task.GetWindow(2));
    QVERIFY(!task.GetWindow(3));
    QCOMPARE(task.SetWindowCount(4), 0);
    QCOMPARE(task.GetWindow(3)->ChannelCount(), 0);
    // The limit is 64. A refused count, too high or negative, changes nothing, as the count of 4
    // two lines below shows.
    QCOMPARE(task.SetWindowCount(65), -1);
    QCOMPARE(task.SetWindowCount(-1), -1);
    QCOMPARE(task.GetWindowCount(), 4);
    QCOMPARE(task.CreateWindows(-3), -1);
    QVERIFY(!task.GetWindow(-1));
    QVERIFY(!task.GetWindow(64));

    task.GetWindow(1)->AddChannel(7, 0, 2, 20, -1);
    // Clone gives a new object that the caller owns. It has windows of its own, so editing the
    // copy, as a dialog might, does not touch the original task.
    std::unique_ptr<XMLTask> copy(task.Clone());
    QVERIFY(copy);
    QCOMPARE(copy->GetId(), 5);
    QCOMPARE(QByteArray(copy->GetName()), QByteArray("four"));
    QCOMPARE(copy->GetWindowCount(), 4);
    QVERIFY(copy->GetWindow(1) != task.GetWindow(1));
    QCOMPARE(copy->GetWindow(1)->FirstChannel()->id, 7);
    QCOMPARE(copy->CopyFrom(nullptr), -1);

    XMLTask other(9, "one", 1);
    other.CreateWindows(1);
    // Copying replaces and does not merge: the copy goes from four windows to one, window 1
    // becomes null, and even the id is taken over, 5 becoming 9.
    QCOMPARE(copy->CopyFrom(&other), 0);
    QCOMPARE(copy->GetWindowCount(), 1);
    QVERIFY(!copy->GetWindow(1));
    QCOMPARE(copy->GetId(), 9);

    // Removing a task removes its entries from every project.
    XMLMonitorScheme scheme;
    // The pointers returned by CreateTask belong to the scheme. `a` is not used again after its
    // task is removed further down.
    XMLTask* a = scheme.CreateTask("a", 1);
    XMLTask* b = scheme.CreateTask("b", 1);
    QCOMPARE(a->GetId(), 1);
    QCOMPARE(b->GetId(), 2);
    XMLProject* p1 = scheme.AddProject("p1");
    XMLProject* p2 = scheme.AddProject("p2");
    p1->AddItem(1, 10, 20);
    p1->AddItem(2, 30, 40);
    p2->AddItem(1, 50, 60);
    // Projects refer to tasks by id. If their items stayed, a schedule would point to a task that
    // no longer exists; p1 keeps its item for task 2, and p2 becomes empty but is still there.
    QCOMPARE(scheme.RemoveTask(1), 0);
    QCOMPARE(p1->ItemCount(), 1);
    QCOMPARE(p1->FirstItem()->taskId, 2);
    QCOMPARE(p2->ItemCount(), 0);
    QVERIFY(scheme.ProjectExists("p2"));
    QCOMPARE(scheme.RemoveProject("p2"), 0);
    QVERIFY(!scheme.ProjectExists("p2"));

    // Walking the tasks while removing the current one goes on with the next.
    scheme.CreateTask("c", 0);
    scheme.CreateTask("d", 0);
    QCOMPARE(QByteArray(scheme.FirstTask()->GetName()), QByteArray("b"));
    // The removed task is the one the walk stands on. The scheme has to correct its cursor so that
    // the next step gives "c", neither skipping it nor using the removed entry.
    QCOMPARE(scheme.RemoveTaskByName("b"), 0);
    QCOMPARE(QByteArray(scheme.NextTask()->GetName()), QByteArray("c"));
    QCOMPARE(QByteArray(scheme.NextTask()->GetName()), QByteArray("d"));
    // Asked twice: after the end the walk stays at the end and does not start over, unlike a tour.
    QVERIFY(!scheme.NextTask());
    QVERIFY(!scheme.NextTask());
}

void TestXmlStores::schemeTour()
{
    XMLWindow window(0);
    // A window without channels gives null and not an error, so callers must check before they
    // show a channel.
    QVERIFY(!window.NextTourChannel(true));
    window.AddChannel(1, 0, 1, 5, -1);
    window.AddChannel(2, 0, 1, 5, -1);
    window.AddChannel(3, 0, 1, 5, -1);
    // The tour wraps: after the third channel it goes on with the first.
    const int expect[] = {1, 2, 3, 1, 2};
    for (int id : expect)
        QCOMPARE(window.NextTourChannel(true)->id, id);
    // With false the call gives the first channel each time, wherever the tour stands; it had just
    // given channel 2.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(window.NextTourChannel(false)->id, 1);

    // A clone starts its tour at the first channel.
    window.NextTourChannel(true);
    std::unique_ptr<XMLWindow> clone(window.Clone());
    // The original had moved on before it was cloned, so a copied position would give a channel
    // other than 1 here.
    QCOMPARE(clone->NextTourChannel(true)->id, 1);

    // Channels are found by id and number together. The second call finds nothing and gives -1.
    QCOMPARE(window.RemoveChannel(2, 0), 0);
    QCOMPARE(window.RemoveChannel(2, 0), -1);
    // Clearing must also reset the tour's position, or the next call would use a channel that is
    // gone.
    window.Clear();
    QVERIFY(!window.FirstChannel());
    QVERIFY(!window.NextTourChannel(true));
}

void TestXmlStores::backupEdgeCases()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("backup.xml");

    // A new user without a file keeps the defaults.
    CXmlBackUpManager plan;
    QCOMPARE(plan.Load(path.toUtf8().constData()), int(XML_FILE_ERROR));
    QCOMPARE(plan.PacketTime, 15);
    QCOMPARE(plan.Cover, false);
    QCOMPARE(plan.Linkpackettime, 1);
    QCOMPARE(plan.Reservetime, 5);
    QCOMPARE(QByteArray(plan.Name), QByteArray());
    QCOMPARE(plan.Load(""), int(XML_NO_PATH));

    // Without channels and disks: no "ChannelS", "Maininfo" without children.
    QCOMPARE(plan.Load(path.toUtf8().constData()), int(XML_FILE_ERROR));
    // The failed load above has set the path again after the empty one was refused, and Save
    // writes there, creating the file.
    QCOMPARE(plan.Save(), 0);
    const QByteArray written = ReadAll(path);
    QVERIFY(!written.contains("ChannelS"));
    QVERIFY(written.contains("<Maininfo Name=\"\" PacketTime=\"15\" Cover=\"0\" Reservetime=\"5\" Linkpackettime=\"1\" />"));

    // A channel without a name stops the reading; those before it stay.
    QVERIFY(WriteAll(path,
        "<BackupManager><Maininfo PacketTime=\"20\" /><ChannelS>"
        "<Channel DevID=\"1\" ChannelNo=\"0\" Name=\"Channel1\" channeltype=\"0\" />"
        "<Channel DevID=\"1\" ChannelNo=\"1\" channeltype=\"0\" />"
        "<Channel DevID=\"1\" ChannelNo=\"2\" Name=\"Channel3\" channeltype=\"0\" />"
        "</ChannelS></BackupManager>"));
    // The name is set before loading to show which values a file without them leaves alone.
    CXmlBackUpManager partial;
    partial.SetName("kept");
    QCOMPARE(partial.Load(path.toUtf8().constData()), int(XML_MISSING_NODE));
    // The second channel has no name, so the count is 1: the third is complete but comes after the
    // stop.
    QCOMPARE(partial.ChannelCount(), 1);
    QCOMPARE(partial.PacketTime, 20);
    QCOMPARE(partial.Cover, false);      // missing reads as 0
    // Two rules apply to "Maininfo": a missing number becomes 0, not the default of 5, while a
    // missing name keeps the text that was there.
    QCOMPARE(partial.Reservetime, 0);
    QCOMPARE(QByteArray(partial.Name), QByteArray("kept"));

    // Long channel names are cut to their field.
    CXmlBackupChannel* c = partial.AddChannel(1, 1, QByteArray(80, 'c').constData(), 0);
    // The field takes 35 bytes and a terminator, so 45 of the 80 letters are dropped.
    QCOMPARE(std::strlen(c->Name), size_t(35));

    // Periods get indexes in element order; missing values read as 0.
    const QString periodPath = dir.filePath("backupPeriod.xml");
    QVERIFY(WriteAll(periodPath,
        "<BackupManager><Weeks><Week><Period Status=\"9\" /><Period StartTime=\"5\" />"
        "<Period /></Week></Weeks></BackupManager>"));
    CXmlBackupPeriodTimeManager periods;
    QCOMPARE(periods.Load(periodPath.toUtf8().constData()), 0);
    // The "Week" element has no "WeekNo". As with other missing numbers here it reads as 0, so the
    // day is found under 0.
    CXmlBackupWeek* week = periods.FindWeek(0);
    QVERIFY(week);
    int index = 0;
    for (CXmlBackupPeriod* p = week->FirstPeriod(); p; p = week->NextPeriod())
        QCOMPARE(p->index, index++);
    QCOMPARE(index, 3);
    // The status is taken as it stands in the file; the reader does not check it against a range.
    QCOMPARE(week->FindPeriod(0)->Status, 9);
    QCOMPARE(week->FindPeriod(1)->StartTime, 5);

    // No weeks: no "Weeks" element.
    periods.Clear();
    // Clearing removes the days but not the path, so the save still knows where to write.
    QCOMPARE(periods.Save(), 0);
    QVERIFY(!ReadAll(periodPath).contains("Weeks"));

    // Drive list: unique paths, root and attribute checks.
    CDriveListXml drives;
    const QString drivePath = dir.filePath("drives.xml");
    QVERIFY(WriteAll(drivePath, "<DrivesInfo><Drive FilePath=\"/mnt/a\" /><Drive FilePath=\"/mnt/a\" /><Drive FilePath=\"/mnt/b\" /></DrivesInfo>"));
    QCOMPARE(drives.Load(drivePath.toUtf8().constData()), 0);
    // Three elements name two different paths; the repeated one is dropped without an error.
    QCOMPARE(drives.PathCount(), 2);
    std::string p;
    QCOMPARE(drives.FirstPath(p), 0);
    QCOMPARE(QByteArray(p.c_str()), QByteArray("/mnt/a"));
    // Removes the path the walk stands on. The next step must give "/mnt/b", as with the tasks of
    // a scheme.
    QCOMPARE(drives.RemovePath("/mnt/a"), 0);
    QCOMPARE(drives.NextPath(p), 0);
    QCOMPARE(QByteArray(p.c_str()), QByteArray("/mnt/b"));
    QCOMPARE(drives.NextPath(p), -1);
    QCOMPARE(drives.Save(drivePath.toUtf8().constData()), 0);
    CDriveListXml again;
    QCOMPARE(again.Load(drivePath.toUtf8().constData()), 0);
    QVERIFY(again.PathExists("/mnt/b"));
    QVERIFY(WriteAll(drivePath, "<DrivesInfo><Drive /></DrivesInfo>"));
    QCOMPARE(again.Load(drivePath.toUtf8().constData()), int(XML_MISSING_NODE));
    QVERIFY(WriteAll(drivePath, "<Drives />"));
    QCOMPARE(again.Load(drivePath.toUtf8().constData()), int(XML_NO_ROOT));
}

void TestXmlStores::userInfoEdgeCases()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("userinfo.xml");

    CUserInfoXml user;
    QCOMPARE(user.Load(Golden("userinfo.xml").toUtf8().constData()), 0);

    // A record missing "UserPhone" leaves the texts as they were.
    QVERIFY(WriteAll(path, "<Userinfo UserName=\"other\" PicturePath=\"p\" UserPassword=\"x\" UserID=\"1\" UserType=\"1\" UserPower=\"1\" />"));
    // The type stays 0 although this file says 1: nothing of the record is taken before all its
    // texts are there. The devices are different, they are emptied, so the record is left without
    // them after this failure.
    QCOMPARE(user.Load(path.toUtf8().constData()), int(XML_MISSING_TEXT));
    QCOMPARE(QByteArray(user.UserName), QByteArray("operator1"));
    QCOMPARE(user.UserType, 0);
    QCOMPARE(user.DeviceCount(), 0);

    // A file that cannot be read leaves the whole record, devices included.
    CUserInfoXml full;
    QCOMPARE(full.Load(Golden("userinfo.xml").toUtf8().constData()), 0);
    QCOMPARE(full.Load(dir.filePath("none.xml").toUtf8().constData()), int(XML_FILE_ERROR));
    // Compare with the case above: there the file could be parsed and the devices went, here it
    // could not be read at all and both devices stay.
    QCOMPARE(full.DeviceCount(), 2);

    // Device entries: a missing attribute stops the reading, earlier stay.
    QVERIFY(WriteAll(path,
        "<Userinfo UserName=\"u\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"x\" UserID=\"2\" UserType=\"0\" UserPower=\"3\">"
        "<UserDevice DeviceName=\"a\" DeviceIP=\"1.2.3.4\" DeviceType=\"1\" DevicePort=\"80\" ID=\"5\" />"
        "<UserDevice DeviceName=\"b\" DeviceIP=\"1.2.3.5\" DeviceType=\"1\" ID=\"6\" />"
        "<UserDevice DeviceName=\"c\" DeviceIP=\"1.2.3.6\" DeviceType=\"1\" DevicePort=\"80\" ID=\"7\" />"
        "</Userinfo>"));
    CUserInfoXml partial;
    // The second device has no port. The record's own fields were complete before it and are
    // taken, the first device stays, and the third is not read.
    QCOMPARE(partial.Load(path.toUtf8().constData()), int(XML_MISSING_NUMBER));
    QCOMPARE(partial.DeviceCount(), 1);
    QCOMPARE(QByteArray(partial.UserName), QByteArray("u"));

    // Copy, device edits, and an empty device list saved without children.
    CUserInfoXml copy;
    QCOMPARE(copy.CopyFrom(nullptr), -1);
    QCOMPARE(copy.CopyFrom(&full), 0);
    QCOMPARE(copy.DeviceCount(), 2);
    // The password is copied as the stored text, so the copy can be saved without knowing the
    // plain one.
    QCOMPARE(QByteArray(copy.UserPassword), QByteArray(full.UserPassword));
    copy.RemoveDevice(4000000000u);
    // An unknown id is ignored. The two calls together take the count from 2 to 1.
    copy.RemoveDevice(12345);
    QCOMPARE(copy.DeviceCount(), 1);
    UserDeviceInfo d;
    XmlHelpers::CopyText(d.DeviceIP, "192.168.1.20");
    // The list already holds a device with this address, so it is not added a second time.
    QCOMPARE(copy.AddDevice(d), -1);
    d.DevicePort = 9000;
    // The entry is matched without its port: the stored device had 34567 and now has 9000. Removal
    // by address does compare the port, so the old address finds nothing and the new one does.
    QCOMPARE(copy.ReplaceDevice(d), 0);
    QCOMPARE(copy.RemoveDeviceByAddress("192.168.1.20:34567"), -1);
    QCOMPARE(copy.RemoveDeviceByAddress("192.168.1.20:9000"), 0);
    QCOMPARE(copy.FirstDevice(&d), -1);
    QCOMPARE(copy.Save(path.toUtf8().constData()), 0);
    // "UserPower" is the last attribute, and the tag closes directly behind it, which shows that
    // no device element was written.
    QVERIFY(ReadAll(path).contains("UserPower=\"71\" />"));
    QCOMPARE(copy.Save(nullptr), int(XML_NO_PATH));
}

void TestXmlStores::userListEdgeCases()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("userlist.xml");

    // Without "GlobalID" the next id stays what it was.
    QVERIFY(WriteAll(path, "<Userinfo />"));
    CUserListXml list;
    QCOMPARE(list.Load(path.toUtf8().constData()), 0);
    QCOMPARE(list.GetNextId(), 1u);

    QCOMPARE(list.Load(Golden("userlist.xml").toUtf8().constData()), 0);
    CUserListEntry probe;
    XmlHelpers::CopyText(probe.UserName, "Operator1");
    QVERIFY(list.NameExists(probe));
    // The list holds "Guard", so names are compared without case. Two names that differ only in
    // case would otherwise lead to the same user at login.
    QVERIFY(list.NameExists("GUARD"));
    QVERIFY(!list.NameExists("guard2"));
    QCOMPARE(list.AddUser(&probe), -1);

    // Walk with erase: the last entry removed, then the end.
    CUserListEntry e;
    QCOMPARE(list.FirstUser(&e), 0);
    QCOMPARE(e.UserID, 1u);
    QCOMPARE(list.NextUser(&e, false), 0);
    QCOMPARE(e.UserID, 4u);
    // With true the call removes the entry the walk stands on and then moves on, so a caller can
    // delete while walking without a second search.
    QCOMPARE(list.NextUser(&e, true), 0); // removes 4, goes to 8
    QCOMPARE(e.UserID, 8u);
    QCOMPARE(list.NextUser(&e, true), -1); // removes 8
    QCOMPARE(list.NextUser(&e, false), -1);
    QCOMPARE(list.UserCount(), 1);
    QCOMPARE(list.FindUser(4, &e), -1);
    QCOMPARE(list.RemoveUser(1), 0);
    QCOMPARE(list.RemoveUser(1), -1);
    QCOMPARE(list.FirstUser(&e), -1);

    // Removed ids are not given again while "GlobalID" is kept.
    CUserListEntry n;
    XmlHelpers::CopyText(n.UserName, "newcomer");
    // AddUser returns the new id and also writes it into the entry. It is 9 although the list is
    // empty, because the counter came from the file and removals do not lower it; reusing an id
    // could give a newcomer what belonged to a deleted user.
    QCOMPARE(list.AddUser(&n), 9);
    QCOMPARE(n.UserID, 9u);
    QCOMPARE(list.Save(path.toUtf8().constData()), 0);
    CUserListXml reread;
    QCOMPARE(reread.Load(path.toUtf8().constData()), 0);
    QCOMPARE(reread.GetNextId(), 10u);
    QVERIFY(ReadAll(path).indexOf("GlobalID") < ReadAll(path).indexOf("<User "));

    // A later "User" with the same id replaces the earlier one.
    QVERIFY(WriteAll(path, "<Userinfo><User UserID=\"2\" UserName=\"a\" /><User UserID=\"2\" UserName=\"b\" /></Userinfo>"));
    QCOMPARE(reread.Load(path.toUtf8().constData()), 0);
    // The list also held "newcomer" before this load, so a count of 1 shows both that the load
    // replaces the old content and that the two equal ids were merged.
    QCOMPARE(reread.UserCount(), 1);
    QCOMPARE(reread.FindUser(2, &e), 0);
    QCOMPARE(QByteArray(e.UserName), QByteArray("b"));
}

void TestXmlStores::addUserNeverOverwrites_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("expectedId");
    // The highest id in use is 5, and there are gaps at 3 and 4. The new user gets 6 and no gap is
    // filled.
    const QByteArray users = "<User UserID=\"1\" UserName=\"admin\" /><User UserID=\"2\" UserName=\"op\" /><User UserID=\"5\" UserName=\"guard\" />";
    QTest::newRow("GlobalID missing") << "<Userinfo>" + users + "</Userinfo>" << 6;
    // The next id is the larger of "GlobalID" and the highest listed id plus one: 2 against 6
    // gives 6, and 40 in the last row stays 40. Taken alone, the 2 would have replaced "op".
    QTest::newRow("GlobalID too low") << "<Userinfo><GlobalID ID=\"2\" />" + users + "</Userinfo>" << 6;
    QTest::newRow("GlobalID zero") << "<Userinfo><GlobalID ID=\"0\" />" + users + "</Userinfo>" << 6;
    QTest::newRow("GlobalID right") << "<Userinfo><GlobalID ID=\"6\" />" + users + "</Userinfo>" << 6;
    QTest::newRow("GlobalID high") << "<Userinfo><GlobalID ID=\"40\" />" + users + "</Userinfo>" << 40;
}

// A list whose "GlobalID" is missing or too low must not hand out an id that
// a listed user holds.
void TestXmlStores::addUserNeverOverwrites()
{
    QFETCH(QByteArray, file);
    QFETCH(int, expectedId);
    QTemporaryDir dir;
    const QString path = dir.filePath("userlist.xml");
    QVERIFY(WriteAll(path, file));
    CUserListXml list;
    QCOMPARE(list.Load(path.toUtf8().constData()), 0);
    CUserListEntry e;
    XmlHelpers::CopyText(e.UserName, "newuser");
    QCOMPARE(list.AddUser(&e), expectedId);
    // Four entries show that the new user was added and did not take the place of another; the
    // lookups below confirm it for ids 2 and 5.
    QCOMPARE(list.UserCount(), 4);
    CUserListEntry check;
    QCOMPARE(list.FindUser(2, &check), 0);
    QCOMPARE(QByteArray(check.UserName), QByteArray("op"));
    QCOMPARE(list.FindUser(5, &check), 0);
    QCOMPARE(QByteArray(check.UserName), QByteArray("guard"));
    CUserListEntry second;
    XmlHelpers::CopyText(second.UserName, "another");
    // The counter goes on from the id just given, so a second user gets the following number
    // without a save or load between.
    QCOMPARE(list.AddUser(&second), expectedId + 1);
}

void TestXmlStores::addUserNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("letters and digits") << QByteArray("Op3rator") << true;
    QTest::newRow("digits only") << QByteArray("42") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("parent folder") << QByteArray("../x") << false;
    QTest::newRow("dot dot") << QByteArray("..") << false;
    QTest::newRow("slash") << QByteArray("a/b") << false;
    QTest::newRow("backslash") << QByteArray("a\\b") << false;
    QTest::newRow("space") << QByteArray("a b") << false;
    QTest::newRow("dash") << QByteArray("a-b") << false;
    QTest::newRow("non-ASCII letter") << QByteArray("jos\xc3\xa9") << false;
    QTest::newRow("control character") << QByteArray("a\tb") << false;
    // 255 bytes and the terminator still fit the name field, so the length alone is no reason to
    // refuse it.
    QTest::newRow("longest that fits") << QByteArray(255, 'a') << true;
}

// A user name becomes the user's folder: AddUser takes letters and digits
// only, as the login does.
void TestXmlStores::addUserNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, accepted);
    CUserListXml list;
    CUserListEntry e;
    std::memset(e.UserName, 0, sizeof(e.UserName));
    // Copied as raw bytes and not through CopyText, so AddUser sees exactly what the row gives.
    // The length is limited to the field less one, and the zeros set before it serve as
    // terminator.
    std::memcpy(e.UserName, name.constData(), std::min(size_t(name.size()), sizeof(e.UserName) - 1));
    // An accepted user gets an id above 0; a refused one gives a result that is not. The two
    // checks below make sure that a refusal left nothing in the list.
    QCOMPARE(list.AddUser(&e) > 0, accepted);
    QCOMPARE(list.UserCount(), accepted ? 1 : 0);
    QCOMPARE(list.NameExists(name.constData()), accepted);
}

void TestXmlStores::planStoresKeepLongPaths_data()
{
    // These three stores remember their path between load and save. The others get the path with
    // each save and have nothing to shorten.
    QTest::addColumn<QString>("file");
    for (const char* f : {"MonitorScheme.xml", "backup.xml", "backupPeriod.xml"})
        QTest::newRow(f) << QString::fromLatin1(f);
}

// A folder path longer than any fixed field: the plan stores save under
// the whole path they loaded from, never under a shortened one.
void TestXmlStores::planStoresKeepLongPaths()
{
    QFETCH(QString, file);
    QTemporaryDir dir;
    QString folder = dir.path();
    // Built from many short folder names because file systems commonly limit a single name to
    // about 255 bytes, while the whole path may be longer. The number keeps the names apart.
    for (int i = 0; folder.size() < 400; ++i)
        folder += QStringLiteral("/a_rather_long_folder_name_%1").arg(i);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/" + file;
    // Measured in UTF-8 bytes, the form in which the path is handed to the store.
    QVERIFY(path.toUtf8().size() > 400);
    const QByteArray golden = ReadAll(Golden(file.toLatin1().constData()));
    QVERIFY(WriteAll(path, golden));

    Store face;
    auto keep = MakeStore(file, &face);
    QCOMPARE(face.load(path.toUtf8()), int(XML_OK));
    QVERIFY(WriteAll(path, "stale"));
    QCOMPARE(face.save(path.toUtf8()), int(XML_OK)); // -999: not the path loaded
    // The file at the full path must have been rewritten. A store that wrote under a shortened
    // path would leave "stale" here.
    QCOMPARE(ReadAll(path), golden);
}

// Makes a main function with a core application and no window system, so the test also runs on a
// machine without a display.
QTEST_GUILESS_MAIN(TestXmlStores)
#include "tst_xmlstores.moc"
