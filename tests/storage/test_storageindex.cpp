// The local record index: inserts, searches with overlaps, stale rows,
// recycling of manual recordings, requests racing the end of a run, and a
// full drive (a small drive of the test's own over User/, where the test may
// mount one): the index stays, the client's rows of that time are written
// once there is room, and a search finds them.

#include "core/StorageIndex.h"

#include "core/AppContext.h"
#include "core/Conversion.h"
#include "core/DamagedFiles.h"
#include "core/DataManager.h"
#include "core/LogicMsg.h"
#include "core/OperationLogNotice.h"
#include "platform/MyThread.h"
#include "tests/common/SmallDrive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

namespace {

RecordFileInfo Info(int device, int channel, int type, int start, int end, const QString& path, bool picture = false)
{
    RecordFileInfo info;
    std::memset(&info, 0, sizeof(info));
    info.deviceId = device;
    info.channel = uint8_t(channel);
    info.recordType = uint8_t(type);
    info.pictureFlag = picture ? 1 : 0;
    info.startTime = start;
    info.endTime = end;
    info.sizeKiB = 42;
    const QByteArray bytes = path.toUtf8();
    std::memcpy(info.fileName, bytes.constData(), size_t(qMin(bytes.size(), 255)));
    std::strcpy(info.address, "192.168.1.10");
    return info;
}

RecordQuery Query(int device, int channel, int type, int start, int end, bool picture = false, int max = 320)
{
    RecordQuery q;
    std::memset(&q, 0, sizeof(q));
    q.deviceId = device;
    q.channel = channel;
    q.recordType = type;
    q.startTime = start;
    q.endTime = end;
    q.pictureFlag = picture ? 1 : 0;
    q.maxEntries = max;
    return q;
}

bool Touch(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("x", 1);
    return true;
}

} // namespace

class TestStorageIndex : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_bin;
    QString m_records;

    // User/ on a small drive of its own, holding an index with one manual
    // recording and one picture written while it had room; false (the case
    // skips) where the test may not mount one.
    bool SmallUserDriveWithIndex(SmallDrive::Drive& drive)
    {
        if (!SmallDrive::Unavailable().isEmpty() || !drive.Mount(m_bin + QStringLiteral("/../User"), 4096))
            return false;
        CStorageIndex index(m_bin, QStringLiteral("s_full_write"));
        return index.IsOpen() && Touch(m_records + QStringLiteral("/1.h264"))
            && Touch(m_records + QStringLiteral("/1.jpg"))
            && index.Insert(Info(5, 0, 4, 100, 200, m_records + QStringLiteral("/1.h264")))
            && index.Insert(Info(5, 0, 1, 150, 150, m_records + QStringLiteral("/1.jpg"), true));
    }

private slots:
    void init()
    {
        QVERIFY(m_tmp.isValid());
        const QString base = m_tmp.path() + QLatin1Char('/') + QString::fromLatin1(QTest::currentTestFunction())
            + QLatin1Char('_') + QString::fromLatin1(QTest::currentDataTag());
        QDir().mkpath(base + QStringLiteral("/bin"));
        QDir().mkpath(base + QStringLiteral("/User"));
        QDir().mkpath(base + QStringLiteral("/Record"));
        m_bin = base + QStringLiteral("/bin");
        m_records = base + QStringLiteral("/Record");
    }

    void overlaps_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("found");
        QTest::newRow("ends at query start") << 900 << 1000 << true;
        QTest::newRow("starts at query end") << 2000 << 2100 << true;
        QTest::newRow("after the end") << 2001 << 2100 << false;
        QTest::newRow("before the start") << 500 << 999 << false;
        QTest::newRow("inside") << 1200 << 1300 << true;
        QTest::newRow("around") << 100 << 3000 << true;
    }

    void overlaps()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, found);
        CStorageIndex index(m_bin, QStringLiteral("s_overlap"));
        QVERIFY(index.IsOpen());
        const QString path = m_records + QStringLiteral("/a.h264");
        QVERIFY(Touch(path));
        QVERIFY(index.Insert(Info(5, 2, 4, start, end, path)));
        QVERIFY(index.Insert(Info(6, 2, 4, start, end, path)));   // another device
        QVERIFY(index.Insert(Info(5, 3, 4, start, end, path)));   // another channel
        RecordFileInfo out[8];
        const int n = index.Search(Query(5, 2, 4, 1000, 2000), out);
        QCOMPARE(n, found ? 1 : 0);
        if (found) {
            QCOMPARE(out[0].deviceId, 5);
            QCOMPARE(int(out[0].channel), 2);
            QCOMPARE(int(out[0].localFlag), 1);
            QCOMPARE(int(out[0].pictureFlag), 0);
            QCOMPARE(out[0].startTime, start);
            QCOMPARE(out[0].endTime, end);
            QCOMPARE(out[0].sizeKiB, 42);
            QCOMPARE(QString::fromUtf8(out[0].fileName), path);
        }
    }

    void picturesAndStaleRows()
    {
        CStorageIndex index(m_bin, QStringLiteral("s_pictures"));
        const QString kept = m_records + QStringLiteral("/it's \"odd\"; DROP TABLE Picture;--.jpg");
        const QString gone = m_records + QStringLiteral("/gone.jpg");
        QVERIFY(Touch(kept));
        QVERIFY(Touch(gone));
        QVERIFY(index.Insert(Info(1, 0, 1, 1500, 1500, kept, true)));
        QVERIFY(index.Insert(Info(1, 0, 1, 1600, 1600, gone, true)));
        QFile::remove(gone);
        RecordFileInfo out[4];
        QCOMPARE(index.Search(Query(1, 0, 1, 1000, 2000, true), out), 1);
        QCOMPARE(QString::fromUtf8(out[0].fileName), kept);
        QCOMPARE(int(out[0].pictureFlag), 1);
        QCOMPARE(int(out[0].localFlag), 1);
        // The stale row is gone from the table, not only from the result.
        RecordFileInfo rows[4];
        QCOMPARE(index.Db().Select(2, Query(1, 0, 1, 1000, 2000, true), rows), 1);
        // Pictures do not show up among recordings.
        QCOMPARE(index.Search(Query(1, 0, 4, 1000, 2000), out), 0);
    }

    // Normal, alarm and motion recordings are searched in "TimeRecord",
    // which the index makes beside the others.
    void timedRecordTableIsCreated()
    {
        CStorageIndex index(m_bin, QStringLiteral("s_timed"));
        QVERIFY(index.Db().TableExists(1));
        const QString path = m_records + QStringLiteral("/t.h264");
        QVERIFY(Touch(path));
        QVERIFY(index.Insert(Info(1, 0, 3, 10, 20, path)));
        RecordFileInfo out[2];
        QCOMPARE(index.Search(Query(1, 0, 3, 0, 100), out), 1);
        QCOMPARE(index.Search(Query(1, 0, 1, 0, 100), out), 0);
    }

    // A row whose folder is missing (a drive not mounted) is left out of the
    // result but kept; a row whose file alone is gone is deleted.
    void rowsOfAMissingFolderStay()
    {
        CStorageIndex index(m_bin, QStringLiteral("s_unmounted"));
        const QString away = m_records + QStringLiteral("/unmounted/clip.h264");
        const QString gone = m_records + QStringLiteral("/gone.h264");
        QVERIFY(Touch(gone));
        QVERIFY(index.Insert(Info(2, 0, 4, 100, 200, away)));
        QVERIFY(index.Insert(Info(2, 0, 4, 150, 250, gone)));
        QFile::remove(gone);
        RecordFileInfo out[4];
        QCOMPARE(index.Search(Query(2, 0, 4, 0, 1000), out), 0);
        RecordFileInfo rows[4];
        QCOMPARE(index.Db().Select(0, Query(2, 0, 4, 0, 1000), rows), 1);
        QCOMPARE(QString::fromUtf8(rows[0].fileName), away);
        // The drive is back: the file is found again.
        QVERIFY(QDir().mkpath(m_records + QStringLiteral("/unmounted")));
        QVERIFY(Touch(away));
        QCOMPARE(index.Search(Query(2, 0, 4, 0, 1000), out), 1);
    }

    // Recycling removes nothing while the drive has room, nothing where
    // overwriting the oldest is off or the drive cannot be asked, and else
    // the oldest recordings of the user's own manual-record folder one at a
    // time, only until the drive has room again: never a file of another
    // user's folder on the same drive, nor one below the own folder.
    void recycleOnlyBelowTheLimit_data()
    {
        QTest::addColumn<QString>("drive");   // "room", "full" (room once 4 are gone), "always full", "unknown"
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<int>("ownGone");     // the oldest own recordings that go
        QTest::newRow("room, overwrite on") << "room" << true << 0;
        QTest::newRow("room, overwrite off") << "room" << false << 0;
        QTest::newRow("below the limit, overwrite off") << "full" << false << 0;
        QTest::newRow("below the limit, overwrite on") << "full" << true << 4;
        QTest::newRow("full to the end, overwrite on") << "always full" << true << 10;
        QTest::newRow("drive not known, overwrite on") << "unknown" << true << 0;
    }
    void recycleOnlyBelowTheLimit()
    {
        QFETCH(QString, drive);
        QFETCH(bool, overwrite);
        QFETCH(int, ownGone);
        CStorageIndex index(m_bin, QStringLiteral("s_limit"));
        const QString own = m_records + QStringLiteral("/admin/ManualRecord");
        const QString other = m_records + QStringLiteral("/op/ManualRecord");
        const QString below = own + QStringLiteral("/sub");
        QVERIFY(QDir().mkpath(other) && QDir().mkpath(below));
        // Oldest first: another user's three, one below the own folder, then
        // the own ten.
        QStringList others, owns;
        for (int i = 0; i < 3; ++i)
            others << other + QStringLiteral("/o%1.h264").arg(i);
        others << below + QStringLiteral("/b.h264");
        for (int i = 0; i < 10; ++i)
            owns << own + QStringLiteral("/m%1.h264").arg(i);
        const auto ownLeft = [&] {
            int left = 0;
            for (const QString& p : owns)
                left += QFile::exists(p) ? 1 : 0;
            return left;
        };
        std::atomic<int> wrongAsk{0};
        StorageIndexHooks hooks;
        hooks.handleRecordPath = [own] { return own + QLatin1Char('/'); };
        hooks.minLimitSpaceMiB = [] { return 1024; };
        hooks.overwriteOldest = [overwrite] { return overwrite; };
        hooks.driveKey = [](const QString&) { return QStringLiteral("/rec"); };
        hooks.checkDiskSpace = [&, own, drive](const QString& path, quint64 minMiB) {
            if (QDir::cleanPath(path) != own || minMiB != 1024)
                ++wrongAsk;
            if (drive == QLatin1String("room"))
                return 0;
            if (drive == QLatin1String("unknown"))
                return -1;
            if (drive == QLatin1String("full"))
                return ownLeft() <= 6 ? 0 : -2;
            return -2;
        };
        index.SetHooks(hooks);
        int t = 1000;
        for (const QString& p : others + owns) {
            QVERIFY(Touch(p));
            QVERIFY(index.Insert(Info(1, 0, 4, t, t + 1, p)));
            ++t;
        }
        index.StartRecycle(1, true, 30000);
        QVERIFY(!index.RecycleRunning());
        QCOMPARE(wrongAsk.load(), 0);
        for (const QString& p : others)
            QVERIFY2(QFile::exists(p), qPrintable(p));
        for (int i = 0; i < owns.size(); ++i)
            QVERIFY2(QFile::exists(owns[i]) == (i >= ownGone), qPrintable(owns[i]));
        // The index names exactly the files that are left.
        RecordFileInfo rows[32];
        const int n = index.Db().SelectByDrive(0, QStringLiteral("/rec"), 32, rows);
        QStringList indexed;
        for (int i = 0; i < n; ++i)
            indexed << QString::fromUtf8(rows[i].fileName);
        QStringList left = others + owns.mid(ownGone);
        QCOMPARE(indexed, left);
    }

    // The backup program's recordings lie in day folders of its folder: the
    // selection of what it may remove takes those files and no other, in a
    // folder whose name holds wildcard characters too.
    void selectInDayFolders()
    {
        CStorageIndex index(m_bin, QStringLiteral("s_dayfolders"));
        const QString own = m_records + QStringLiteral("/a[1]*/BackRecord");
        const QStringList taken = {own + QStringLiteral("/2024-05-01/a.h264"), own + QStringLiteral("/2024-05-02/b.h264")};
        const QStringList left = {m_records + QStringLiteral("/a1x/BackRecord/2024-05-01/c.h264"),
                                  m_records + QStringLiteral("/op/BackRecord/2024-05-01/d.h264"),
                                  own + QStringLiteral("/e.h264"),
                                  own + QStringLiteral("/kept/f.h264"),
                                  own + QStringLiteral("/2024-05-01/sub/g.h264"),
                                  own + QStringLiteral("/2024-5-01/h.h264"),
                                  own + QStringLiteral("Old/2024-05-01/i.h264")};
        int t = 100;
        for (const QString& p : left + taken) {
            QVERIFY(index.Db().Insert(1, Info(1, 0, 3, t, t + 1, p), QStringLiteral("/rec")));
            ++t;
        }
        QVERIFY(index.Db().Insert(0, Info(1, 0, 4, t, t + 1, own + QStringLiteral("/2024-05-03/m.h264")),
                                  QStringLiteral("/rec")));
        RecordFileInfo rows[16];
        const int n = index.Db().SelectInFolder(1, QStringLiteral("/rec"), own + QLatin1Char('/'), 16, rows,
                                                RecordLayout::InDayFolders);
        QStringList selected;
        for (int i = 0; i < n; ++i)
            selected << QString::fromUtf8(rows[i].fileName);
        QCOMPARE(selected, taken);
        QCOMPARE(index.Db().SelectInFolder(1, QStringLiteral("/elsewhere"), own, 16, rows, RecordLayout::InDayFolders), 0);
        // Directly in the folder is the other layout.
        QCOMPARE(index.Db().SelectInFolder(1, QStringLiteral("/rec"), own, 16, rows), 1);
        QCOMPARE(QString::fromUtf8(rows[0].fileName), own + QStringLiteral("/e.h264"));
    }

    void recycleOldest()
    {
        // 25 manual recordings; the space is enough once 12 are gone. The run
        // removes the oldest one at a time with a space check after each, in
        // passes of at most 10 rows: the 12 oldest go, the 13 newest remain.
        CStorageIndex index(m_bin, QStringLiteral("s_recycle"));
        QStringList paths;
        for (int i = 0; i < 25; ++i)
            paths << m_records + QStringLiteral("/m%1.h264").arg(i, 2, 10, QLatin1Char('0'));
        std::atomic<int> checks{0};
        std::atomic<bool> alwaysFull{false};
        StorageIndexHooks hooks;
        const QString folder = m_records;
        hooks.handleRecordPath = [folder] { return folder; };
        hooks.minLimitSpaceMiB = [] { return 0; };
        hooks.overwriteOldest = [] { return true; };
        hooks.driveKey = [](const QString& path) { return path.contains(QLatin1String("/Record")) ? QStringLiteral("/rec") : QString(); };
        hooks.checkDiskSpace = [&, folder](const QString& path, quint64 minMiB) {
            ++checks;
            if (path != folder || minMiB != 1)
                return -1;
            int left = 0;
            for (const QString& p : paths)
                left += QFile::exists(p) ? 1 : 0;
            return left <= 13 && !alwaysFull ? 0 : -2;
        };
        index.SetHooks(hooks);
        for (int i = 0; i < 25; ++i) {
            QVERIFY(Touch(paths[i]));
            QVERIFY(index.Insert(Info(1, 0, 4, 1000 + i, 1001 + i, paths[i])));
        }
        index.StartRecycle(1, true, 30000);
        QVERIFY(!index.RecycleRunning());
        QCOMPARE(checks.load(), 1 + 10 + 1 + 2);
        QCOMPARE(index.LastRunPasses(), 2);
        for (int i = 0; i < 25; ++i)
            QCOMPARE(QFile::exists(paths[i]), i >= 12);
        RecordFileInfo out[32];
        QCOMPARE(index.Search(Query(1, 0, 4, 0, 5000), out), 13);

        // No row of that drive: a request on a full drive ends after its
        // selection, removing nothing.
        hooks.driveKey = [](const QString&) { return QStringLiteral("/elsewhere"); };
        index.SetHooks(hooks);
        alwaysFull = true;
        checks = 0;
        index.StartRecycle(0, true, 30000);
        QCOMPARE(index.LastRunPasses(), 1);
        QCOMPARE(checks.load(), 1);
        QCOMPARE(index.Search(Query(1, 0, 4, 0, 5000), out), 13);
    }

    void defaultDiskRule()
    {
        // Without injected disk functions the index files entries under the
        // mount point of their folder and asks that file system for space.
        CStorageIndex index(m_bin, QStringLiteral("s_disk"));
        StorageIndexHooks hooks;
        const QString folder = m_records;
        hooks.handleRecordPath = [folder] { return folder; };
        hooks.minLimitSpaceMiB = [] { return 1 << 30; };   // a petabyte: never enough
        hooks.overwriteOldest = [] { return true; };
        index.SetHooks(hooks);
        QStringList paths;
        for (int i = 0; i < 15; ++i) {
            paths << m_records + QStringLiteral("/d%1.h264").arg(i);
            QVERIFY(Touch(paths.last()));
            QVERIFY(index.Insert(Info(1, 0, 4, i, i + 1, paths.last())));
        }
        RecordFileInfo rows[20];
        QCOMPARE(index.Db().SelectByDrive(0, DriveKey(folder), 20, rows), 15);
        QVERIFY(!DriveKey(folder).isEmpty());
        index.StartRecycle(1, true, 30000);
        QCOMPARE(index.LastRunPasses(), 3);   // 10, 5, then nothing left
        for (const QString& p : paths)
            QVERIFY(!QFile::exists(p));

        // Plenty of space: nothing goes.
        hooks.minLimitSpaceMiB = [] { return 1; };
        index.SetHooks(hooks);
        for (const QString& p : paths) {
            QVERIFY(Touch(p));
            QVERIFY(index.Insert(Info(1, 0, 4, 0, 1, p)));
        }
        index.StartRecycle(1, true, 30000);
        QCOMPARE(index.LastRunPasses(), 1);
        for (const QString& p : paths)
            QVERIFY(QFile::exists(p));
    }

    void recycleReadsDataStoreSettings()
    {
        // An index with nothing injected (as the process-wide one is) takes
        // the recording folder, the space limit and "Overwrite the oldest"
        // from the data store's settings, as loaded and as saved later in
        // the session.
        const QString userFolder = m_bin + QStringLiteral("/../User/guard");
        QVERIFY(QDir().mkpath(userFolder));
        {
            QSettings ini(userFolder + QStringLiteral("/Config.ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Storage/HandleRecordPath"), m_records);
            ini.setValue(QStringLiteral("Storage/MiniLimitSpace"), 1);
        }
        CDataManager* store = CDataManager::Instance();
        store->SetProgramFolder(m_bin);
        store->SetUserFolder(userFolder);
        QVERIFY(store->LoadSettings());

        CStorageIndex index(m_bin, QStringLiteral("s_settings"));
        QStringList paths;
        for (int i = 0; i < 15; ++i) {
            paths << m_records + QStringLiteral("/s%1.h264").arg(i);
            QVERIFY(Touch(paths.last()));
            QVERIFY(index.Insert(Info(1, 0, 4, i, i + 1, paths.last())));
        }
        // 1 MiB is free on the folder's drive: nothing goes.
        index.StartRecycle(0, true, 30000);
        QCOMPARE(index.LastRunPasses(), 1);
        for (const QString& p : paths)
            QVERIFY(QFile::exists(p));

        // A limit no disk meets, saved during the session, with overwriting
        // off (as a missing key loads): still nothing goes.
        store->m_settings.MiniLimitSpace = 1 << 30;
        QVERIFY(store->SaveSettings());
        index.StartRecycle(0, true, 30000);
        for (const QString& p : paths)
            QVERIFY(QFile::exists(p));

        // Overwriting on: the next run removes them all.
        store->m_settings.isCover = true;
        QVERIFY(store->SaveSettings());
        index.StartRecycle(0, true, 30000);
        QCOMPARE(index.LastRunPasses(), 3);
        for (const QString& p : paths)
            QVERIFY(!QFile::exists(p));
        CDataManager::DestroyInstance();
    }

    // Another user's folder is never the own, whatever the user's
    // "Config.ini" says: an operator whose record folder is (by hand) the
    // administrator's, also through a link or with "..", or a folder outside
    // the users' folders that the administrator's settings name and where
    // the index holds the administrator's files, removes nothing of it on a
    // drive below its limit, says so in the log, and the administrator's
    // files and rows stay. A folder outside the users' folders that no other
    // user's settings name, and the own folder, are recycled as ever.
    void recycleNeverTakesAnotherUsersFiles_data()
    {
        QTest::addColumn<QString>("opFolder");     // "Storage/HandleRecordPath" of op, below the test's folder
        QTest::addColumn<QString>("adminFolder");  // where the administrator's recordings lie, the same
        QTest::addColumn<bool>("adminNamesIt");    // the administrator's settings name that folder
        QTest::addColumn<bool>("removed");         // the files of op's folder go
        QTest::addColumn<QString>("refused");      // the log line's words, empty: none
        QTest::newRow("the administrator's ManualRecord") << "User/admin/ManualRecord" << "User/admin/ManualRecord"
                                                          << false << false << "in the folder of the user admin";
        QTest::newRow("the administrator's user folder") << "User/admin" << "User/admin" << false << false
                                                         << "in the folder of the user admin";
        QTest::newRow("the administrator's folder with dots")
            << "User/op/../admin/ManualRecord" << "User/admin/ManualRecord" << false << false
            << "in the folder of the user admin";
        QTest::newRow("the administrator's folder through a link") << "link" << "link" << false << false
                                                                   << "in the folder of the user admin";
        QTest::newRow("a shared folder holding the administrator's files")
            << "Shared" << "Shared" << true << false << "in the folder of the user admin";
        QTest::newRow("a shared folder no other user names") << "Shared" << "Shared" << false << true << QString();
        QTest::newRow("the own folder") << "User/op/ManualRecord" << "User/op/ManualRecord" << false << true
                                        << QString();
    }
    void recycleNeverTakesAnotherUsersFiles()
    {
        QFETCH(QString, opFolder);
        QFETCH(QString, adminFolder);
        QFETCH(bool, adminNamesIt);
        QFETCH(bool, removed);
        QFETCH(QString, refused);
        const QString base = QDir::cleanPath(m_bin + QStringLiteral("/.."));
        const QString root = base + QStringLiteral("/User");
        for (const char* f : {"User/admin/ManualRecord", "User/op/ManualRecord", "Shared"})
            QVERIFY(QDir().mkpath(base + QLatin1Char('/') + QLatin1String(f)));
        QVERIFY(QFile::link(root + QStringLiteral("/admin/ManualRecord"), base + QStringLiteral("/link")));
        {
            QSettings admin(root + QStringLiteral("/admin/Config.ini"), QSettings::IniFormat);
            admin.setValue(QStringLiteral("Storage/MiniLimitSpace"), 1024);
            if (adminNamesIt)
                admin.setValue(QStringLiteral("Storage/HandleRecordPath"), base + QLatin1Char('/') + adminFolder);
            QSettings op(root + QStringLiteral("/op/Config.ini"), QSettings::IniFormat);
            op.setValue(QStringLiteral("Storage/HandleRecordPath"), base + QLatin1Char('/') + opFolder);
            op.setValue(QStringLiteral("Storage/MiniLimitSpace"), 1 << 30);   // no drive has room
            op.setValue(QStringLiteral("Storage/isCover"), true);
        }
        CDataManager* store = CDataManager::Instance();
        store->SetProgramFolder(m_bin);
        QVERIFY(store->SetLoginUser(QStringLiteral("op")));
        QVERIFY(store->LoadSettings());

        CStorageIndex index(m_bin, QStringLiteral("s_others"));
        // The recordings of the folder (the administrator's, or op's own
        // where the folder is op's), oldest first; op's own elsewhere.
        QStringList inFolder, elsewhere;
        for (int i = 0; i < 3; ++i)
            inFolder << QDir::cleanPath(base + QLatin1Char('/') + adminFolder) + QStringLiteral("/a%1.h264").arg(i);
        if (!removed)
            elsewhere << root + QStringLiteral("/op/ManualRecord/o0.h264");
        int t = 100;
        for (const QString& p : inFolder + elsewhere) {
            QVERIFY(Touch(p));
            QVERIFY(index.Insert(Info(1, 0, 4, t, t + 1, p)));
            ++t;
        }
        if (!refused.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(refused)));
        index.StartRecycle(1, true, 30000);
        QVERIFY(!index.RecycleRunning());
        for (const QString& p : inFolder)
            QVERIFY2(QFileInfo::exists(p) != removed, qPrintable(p));
        for (const QString& p : elsewhere)
            QVERIFY2(QFileInfo::exists(p), qPrintable(p));
        RecordFileInfo out[8];
        QCOMPARE(index.Search(Query(1, 0, 4, 0, 5000), out), int(elsewhere.size() + (removed ? 0 : inFolder.size())));
        CDataManager::DestroyInstance();
    }

    void stopBoundLeavesRunningThreadAlive()
    {
        // A recycling thread stuck in its space check ignores the stop; after
        // the (here short) stop bound the index is left alive instead of being
        // destroyed under its thread, which would end the process.
        auto* index = new CStorageIndex(m_bin, QStringLiteral("s_stuckstop"));
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
        StorageIndexHooks hooks;
        const QString folder = m_records;
        hooks.handleRecordPath = [folder] { return folder; };
        hooks.driveKey = [](const QString&) { return QStringLiteral("/rec"); };
        hooks.checkDiskSpace = [&](const QString&, quint64) {
            entered = true;
            for (int i = 0; i < 5000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return -2;
        };
        index->SetHooks(hooks);
        const QString p = m_records + QStringLiteral("/stuck");
        QDir().mkpath(p + QStringLiteral("/inner"));
        QVERIFY(index->Insert(Info(1, 0, 4, 1, 2, p)));
        index->StartRecycle(0, false);
        QTRY_VERIFY_WITH_TIMEOUT(entered.load(), 5000);
        index->SetStopWaitMs(20);
        QVERIFY(!CStorageIndex::DeleteWhenStopped(index));
        QVERIFY(index->isRunning());   // alive, not destroyed
        release = true;
        QVERIFY(index->wait(5000));
        QVERIFY(CStorageIndex::DeleteWhenStopped(index));
    }

    void threadDeletedOnlyWhenEnded()
    {
        static std::atomic<bool> release{false};
        release = false;
        auto* thread = new CMyThread;
        thread->SetThreadFunc([](void*) {
            for (int i = 0; i < 5000 && !release; ++i)   // ignores any stop request
                CMyThread::msleep(1);
        }, nullptr);
        thread->start();
        QVERIFY(!CMyThread::DeleteWhenEnded(thread, 20));
        QVERIFY(thread->isRunning());
        release = true;
        QVERIFY(CMyThread::DeleteWhenEnded(thread, 5000));
    }

    void recycleWithoutProgressStops()
    {
        CStorageIndex index(m_bin, QStringLiteral("s_stuck"));
        StorageIndexHooks hooks;
        const QString folder = m_records;
        hooks.handleRecordPath = [folder] { return folder; };
        hooks.driveKey = [](const QString&) { return QStringLiteral("/rec"); };
        hooks.checkDiskSpace = [](const QString&, quint64) { return -2; };   // never enough
        index.SetHooks(hooks);
        // Rows whose "files" cannot be removed (folders with content).
        for (int i = 0; i < 3; ++i) {
            const QString p = m_records + QStringLiteral("/stuck%1").arg(i);
            QDir().mkpath(p + QStringLiteral("/inner"));
            QVERIFY(index.Insert(Info(1, 0, 4, i, i + 1, p)));
        }
        index.StartRecycle(1, true, 30000);
        QVERIFY(!index.RecycleRunning());
        QCOMPARE(index.LastRunPasses(), 1);
        for (int i = 0; i < 3; ++i)
            QVERIFY(QFileInfo::exists(m_records + QStringLiteral("/stuck%1").arg(i)));
    }

    void requestDuringPassIsServed()
    {
        // A request made while a pass runs (here: right after its space check)
        // gets a pass of its own, even when the running pass ends the request
        // that started it.
        CStorageIndex index(m_bin, QStringLiteral("s_duringpass"));
        const QString p = m_records + QStringLiteral("/stuck");
        QDir().mkpath(p + QStringLiteral("/inner"));
        std::atomic<int> checks{0};
        StorageIndexHooks hooks;
        const QString folder = m_records;
        hooks.handleRecordPath = [folder] { return folder; };
        hooks.driveKey = [](const QString&) { return QStringLiteral("/rec"); };
        hooks.checkDiskSpace = [&](const QString&, quint64) {
            if (++checks == 1)
                index.StartRecycle(1, false);
            return -2;
        };
        index.SetHooks(hooks);
        QVERIFY(index.Insert(Info(1, 0, 4, 1, 2, p)));
        index.StartRecycle(1, true, 30000);
        QCOMPARE(checks.load(), 2);
        QCOMPARE(index.LastRunPasses(), 2);
    }

    void requestAtTheEndIsNotLost()
    {
        CStorageIndex index(m_bin, QStringLiteral("s_race"));
        const QString p = m_records + QStringLiteral("/stuck");
        QDir().mkpath(p + QStringLiteral("/inner"));
        std::atomic<uint64_t> seq{0};
        std::atomic<uint64_t> lastCheck{0};
        StorageIndexHooks hooks;
        const QString folder = m_records;
        hooks.handleRecordPath = [folder] { return folder; };
        hooks.driveKey = [](const QString&) { return QStringLiteral("/rec"); };
        hooks.checkDiskSpace = [&](const QString&, quint64) {
            lastCheck = ++seq;
            return -2;
        };
        index.SetHooks(hooks);
        QVERIFY(index.Insert(Info(1, 0, 4, 1, 2, p)));
        std::atomic<uint64_t> lastRequest[2] = {{0}, {0}};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937 rng(unsigned(t + 1));
                for (int i = 0; i < 150; ++i) {
                    lastRequest[t] = ++seq;
                    index.StartRecycle(t, false);
                    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
                }
            });
        }
        for (auto& th : threads)
            th.join();
        QTRY_VERIFY_WITH_TIMEOUT(!index.RecycleRunning(), 10000);
        QVERIFY(lastCheck.load() > lastRequest[0].load());
        QVERIFY(lastCheck.load() > lastRequest[1].load());
    }

    void missingUserFolder()
    {
        QDir(m_bin + QStringLiteral("/../User")).removeRecursively();
        CStorageIndex index(m_bin, QStringLiteral("s_nouser"));
        QVERIFY(!index.IsOpen());
        QVERIFY(!index.Insert(Info(1, 0, 4, 1, 2, m_records + QStringLiteral("/x"))));
        RecordFileInfo out[2];
        QCOMPARE(index.Search(Query(1, 0, 4, 0, 5), out), -1);
        index.StartRecycle(1, true, 30000);   // ends after its first selection
        QVERIFY(!index.RecycleRunning());
    }

    void operationLogNotice()
    {
        CAppContext::Release();
        CAppContext::SetApplicationFolder(m_bin);
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QString text = QStringLiteral("Recording disk full: oldest recordings removed \u00e9");
        QVERIFY(CAppContext::Instance()->PostOperationLog(text) > 0);
        LogicMsg msg;
        QCOMPARE(CAppContext::Instance()->TakeFirstEvent(msg), 0);
        QCOMPARE(msg.command, int(LMSG_ALARM_POPUP));
        QCOMPARE(msg.kind, int(LMSG_KIND_NOTIFY));
        QCOMPARE(msg.Word(5), 10);
        QVERIFY(msg.Word(11) >= before && msg.Word(11) <= QDateTime::currentSecsSinceEpoch());
        QCOMPARE(QString::fromUtf8(msg.area1), text);
        CAppContext::Release();
        CAppContext::SetApplicationFolder(QString());

        // A long text is cut before a character, never inside one, with room
        // for the terminating zero.
        const QString longText = QString(254, QLatin1Char('a')) + QStringLiteral("\u00e9\u00e9");
        const LogicMsg cut = OperationLogNotice(longText, 7);
        QCOMPARE(QByteArray(cut.area1), QByteArray(254, 'a'));
        QCOMPARE(cut.Word(11), 7);
        const LogicMsg fits = OperationLogNotice(QString(253, QLatin1Char('b')) + QStringLiteral("\u00e9"), 7);
        QCOMPARE(QString::fromUtf8(fits.area1), QString(253, QLatin1Char('b')) + QStringLiteral("\u00e9"));
    }

    void corruptFile()
    {
        const QString path = m_bin + QStringLiteral("/../User/StoryageInfo.db");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'q'));
        f.close();
        DamagedFiles::Take();
        CStorageIndex index(m_bin, QStringLiteral("s_corrupt"));
        QVERIFY(index.IsOpen());
        QVERIFY(QFile::exists(index.Db().File().MovedAsidePath()));
        // Noted for the prompt after the login, with the copy's name.
        const QList<DamagedFiles::Entry> noted = DamagedFiles::Take();
        QCOMPARE(noted.size(), 1);
        QCOMPARE(QDir::cleanPath(noted[0].file), QDir::cleanPath(path));
        QCOMPARE(noted[0].copy, index.Db().File().MovedAsidePath());
        QVERIFY(index.Db().TableExists(0));
        QVERIFY(index.Db().TableExists(2));
    }

    // A healthy index on a drive that is full when it is opened: it stays
    // with its rows and is named with the cause. The client's files of that
    // time are kept and written once there is room; the search then finds
    // the old rows and the kept ones, and the tables are all there.
    void healthyIndexOnAFullDrive()
    {
        SmallDrive::Drive drive;
        if (!SmallUserDriveWithIndex(drive))
            QSKIP(qPrintable(SmallDrive::Unavailable() + drive.Error()));
        const QString user = m_bin + QStringLiteral("/../User");
        QVERIFY(drive.Fill());
        DamagedFiles::Take();
        CStorageIndex index(m_bin, QStringLiteral("s_full"));
        QCOMPARE(QDir(user).entryList({QStringLiteral("StoryageInfo.db.corrupt-*")}, QDir::Files), QStringList());
        QVERIFY(!index.IsOpen());
        QCOMPARE(index.Db().File().OpenFault(), DbFault::Full);
        const QList<DamagedFiles::Entry> noted = DamagedFiles::Take();
        QCOMPARE(noted.size(), 1);
        QVERIFY(noted[0].copy.isEmpty());
        QVERIFY(!noted[0].cause.isEmpty());
        index.Db().File().SetRetryMs(0);
        QVERIFY(Touch(m_records + QStringLiteral("/2.h264")));
        QVERIFY(Touch(m_records + QStringLiteral("/2.jpg")));
        QVERIFY(index.InsertOrKeep(Info(5, 0, 4, 300, 400, m_records + QStringLiteral("/2.h264"))));
        QVERIFY(index.InsertOrKeep(Info(5, 0, 1, 350, 350, m_records + QStringLiteral("/2.jpg"), true)));
        RecordFileInfo out[8];
        QCOMPARE(index.Search(Query(5, 0, 4, 0, 1000), out), -1);

        drive.Empty();
        QCOMPARE(index.Search(Query(5, 0, 4, 0, 1000), out), 2);
        QCOMPARE(QString::fromUtf8(out[0].fileName), m_records + QStringLiteral("/1.h264"));
        QCOMPARE(QString::fromUtf8(out[1].fileName), m_records + QStringLiteral("/2.h264"));
        QCOMPARE(index.Search(Query(5, 0, 1, 0, 1000, true), out), 2);
        QCOMPARE(index.Db().File().KeptCount(), size_t(0));
        for (int kind : {0, 1, 2})
            QVERIFY(index.Db().TableExists(kind));
    }

    // Rows kept while the drive was full are written by themselves within
    // seconds of room coming back, in the order they came, with nothing else
    // written or searched meanwhile; the search then finds them. Whether the
    // index was open when the drive fell full or was opened on the full drive.
    void keptRowsWrittenByThemselvesOnceThereIsRoom_data()
    {
        QTest::addColumn<bool>("openBeforeTheFill");
        QTest::newRow("open before the drive fell full") << true;
        QTest::newRow("opened on the full drive") << false;
    }
    void keptRowsWrittenByThemselvesOnceThereIsRoom()
    {
        QFETCH(bool, openBeforeTheFill);
        SmallDrive::Drive drive;
        if (!SmallUserDriveWithIndex(drive))
            QSKIP(qPrintable(SmallDrive::Unavailable() + drive.Error()));
        std::unique_ptr<CStorageIndex> index;
        if (openBeforeTheFill)
            index.reset(new CStorageIndex(m_bin, QStringLiteral("s_kept_open")));
        QVERIFY(drive.Fill());
        if (!openBeforeTheFill)
            index.reset(new CStorageIndex(m_bin, QStringLiteral("s_kept_full")));
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            paths << m_records + QStringLiteral("/kept%1.h264").arg(i);
            QVERIFY(Touch(paths.back()));
            // Written or kept; a full drive keeps them.
            QVERIFY(index->InsertOrKeep(Info(7, 0, 4, 1000 + 100 * i, 1050 + 100 * i, paths.back())));
        }
        // What another reader of the file finds, in the rows' order.
        const auto stored = [&] {
            QStringList out;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("kept_reader"));
                db.setDatabaseName(m_bin + QStringLiteral("/../User/StoryageInfo.db"));
                db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
                QSqlQuery q(db);
                if (db.open() && q.exec(QStringLiteral("SELECT filePath FROM ManualRecord WHERE devID = 7 ORDER BY id")))
                    while (q.next())
                        out << q.value(0).toString();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("kept_reader"));
            return out;
        };
        QTest::qWait(300);
        QCOMPARE(stored(), QStringList());   // kept, not written, while the drive is full

        drive.Empty();
        // Nothing but time: no insert, no search.
        QElapsedTimer took;
        took.start();
        QTRY_COMPARE_WITH_TIMEOUT(stored(), paths, 10000);
        QVERIFY2(took.elapsed() < 6000, qPrintable(QString::number(took.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(index->Db().File().KeptCount(), size_t(0), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!index->KeptWriterRunning(), 5000);
        RecordFileInfo out[8];
        QCOMPARE(index->Search(Query(7, 0, 4, 0, 5000), out), 3);
    }

    // The backup program's index (its own inserts, not kept here) that could
    // not be opened for room is opened by its next insert once there is
    // room, with the table of timed recordings.
    void indexOpensOnceThereIsRoom()
    {
        SmallDrive::Drive drive;
        if (!SmallUserDriveWithIndex(drive))
            QSKIP(qPrintable(SmallDrive::Unavailable() + drive.Error()));
        QVERIFY(drive.Fill());
        CStorageIndex index(m_bin, QStringLiteral("s_full_backup"));
        index.Db().File().SetRetryMs(0);
        QVERIFY(!index.IsOpen());
        QVERIFY(Touch(m_records + QStringLiteral("/3.h264")));
        const RecordFileInfo timed = Info(5, 0, 3, 500, 600, m_records + QStringLiteral("/3.h264"));
        QVERIFY(!index.Insert(timed));
        drive.Empty();
        QVERIFY(index.Insert(timed));
        QVERIFY(index.IsOpen());
        RecordFileInfo out[4];
        QCOMPARE(index.Search(Query(5, 0, 3, 0, 1000), out), 1);
    }
};

SMALL_DRIVE_TEST_GUILESS_MAIN(TestStorageIndex)
#include "test_storageindex.moc"
