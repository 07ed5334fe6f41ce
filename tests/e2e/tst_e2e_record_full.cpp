// Local recording, end to end on a display, in this process through the main
// window's real start against a devsim camera. With room on the drive, the
// live tool bar's "Record all" starts the open windows that do not record and
// stops none when pressed again, "Stop all recording" stops every window, and
// a window menu's record entry starts or stops that window alone. The drive of
// the record folder is played full or roomy through the volume query seam
// (its limit as the client counts it: 1 MiB). With overwriting off:
// "Record all" of the live window's tool bar pressed on the full drive is
// refused in words each time (the prompt) and told once in the notices;
// with room it records; the drive falling full stops the recording, its
// mark goes off, and the notices say why, once. With overwriting on and
// nothing left to remove, recording goes on and the notices say so once,
// however many passes find the drive full. The notice window's system tab
// shows each notice in words (checked with the gallery's look checks), and
// the debug log has one line for each. A snapshot of the live window into a
// picture folder on a full drive leaves no picture and no index row and is
// said in words; with room again it is taken. Grabs and report.json go to
// $VANTOR_E2E_OUT/record_full.
#include "tests/common/DebugLines.h"
#include "tests/common/RecordIndex.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/SmallDrive.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/dialogs/LookChecks.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/InProcessClient.h"
#include "tests/e2e/VideoChecks.h"

#include "app/MainWidget.h"
#include "app/MenuSeam.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/PlayWndInfo.h"
#include "core/StorageIndex.h"
#include "core/Tr.h"
#include "logic/DeviceViewHandle.h"
#include "pages/alarms/AlarmNoticeBar.h"
#include "pages/alarms/AlarmNoticeWidget.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/LiveGrid.h"
#include "pages/live/LiveMenus.h"
#include "platform/DebugOutput.h"
#include "platform/DiskSpace.h"
#include "ui_AlarmNoticeWidget.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QJsonObject>
#include <QMenu>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

const char kScenario[] = R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 20000,
  "devices": [
    {"id": "cam1", "kind": "ravn", "name": "Cam1", "user": "admin", "password": "pw", "channels": 3}
  ]
})";
const char kPassword[] = "e2eFull1";
const int kCam = 10;

// The volume of the test's program tree: its free MiB as the test sets
// them, every query counted (the record worker asks once a pass).
struct PlayedDrive {
    QString root;
    std::atomic<quint64> freeMiB{100000};
    std::atomic<int> queries{0};
    void Install()
    {
        SetVolumeQueryFunction([this](const QString& path, VolumeSpace& space) {
            const bool ours = path.startsWith(root);
            if (ours)
                ++queries;
            space.mountPoint = QStringLiteral("/");
            space.totalBytes = quint64(100) << 30;
            space.availableBytes = (ours ? freeMiB.load() : quint64(100000)) << 20;
            return true;
        });
    }
    // Waits until the record worker has made `passes` more passes.
    bool Passes(int passes)
    {
        const int from = queries.load();
        return WaitUntil([&] { return queries.load() >= from + passes; }, 30000);
    }
};

} // namespace

class TestE2eRecordFull : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QString m_out;
    QJsonObject m_report;

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        QVERIFY(m_sim.start(kScenario));
        m_out = E2e::OutFolder("record_full");
    }
    void cleanupTestCase()
    {
        E2e::Report(m_out, m_report);
        QVERIFY(m_sim.stop());
    }

    void fullDriveIsTold()
    {
        TestTree::ProgramTree tree;
        QVERIFY(MakeTree(tree));
        const QString records = QDir::cleanPath(tree.Root() + "/records");
        QVERIFY(QDir().mkpath(records));
        PlayedDrive drive;
        drive.root = tree.Root();
        drive.Install();
        E2e::InProcessClient client;
        QVERIFY(StartOnline(client, tree, records, false));
        {
            DebugLines lines(true);
            RunSteps(client, client.Window(), tree, records, drive, lines);
        }
        drive.freeMiB = 100000;
        QCOMPARE(client.Close(), 0);
        client.Stop();
        SetVolumeQueryFunction(VolumeQueryFunction());
    }

    // Overwriting on, three windows recording on a small drive of the
    // test's own (a tmpfs) that falls full to its last byte: the recordings
    // go on into the full drive (told once) and keep their marks; once room
    // is back each writes again, into a new file, within a pass of the
    // record worker; the index rows of the files the full drive ended end
    // where their data ends (the file's last write), not when they were
    // closed.
    void roomBackRecordsAgain()
    {
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        TestTree::ProgramTree tree;
        QVERIFY(MakeTree(tree));
        SmallDrive::Drive drive;
        QVERIFY2(drive.Mount(tree.Root() + QStringLiteral("/drive"), 4096), qPrintable(drive.Error()));
        const QString records = drive.Folder() + QStringLiteral("/records");
        // The local index lives in "../User" beside this program: a fresh one.
        QVERIFY(RecordIndex::StartAfresh(QCoreApplication::applicationDirPath()));
        E2e::InProcessClient client;
        QVERIFY(StartOnline(client, tree, records, true));
        {
            DebugLines lines(true);
            RoomBackSteps(client.Window(), records, drive, lines);
        }
        QCOMPARE(client.Close(), 0);
        client.Stop();
    }

    // The live tool bar's two recording buttons and a window's own entry, as
    // the operator presses them, with room on the drive: "Record all" starts
    // every open window that does not record, and pressed again starts the
    // window opened since and stops none; "Stop all recording" stops every
    // window's recording; the window menu's "Start recording" starts that
    // window alone, and its "Stop recording" stops it.
    void recordButtons()
    {
        TestTree::ProgramTree tree;
        QVERIFY(MakeTree(tree));
        const QString records = QDir::cleanPath(tree.Root() + "/records");
        QVERIFY(QDir().mkpath(records));
        E2e::InProcessClient client;
        QVERIFY(StartOnline(client, tree, records, false));
        CDisplayWidget* page = client.Window()->m_pDisplayWidget;
        CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
        QVERIFY(page && handle);
        page->Grid()->SetShowWndNo(4);
        QList<CPlayWndInfo*> windows;
        for (int ch = 0; ch < 3; ++ch)
            windows << CAppContext::Instance()->PreviewWindow(ch);
        const auto open = [&](int ch) {
            handle->OpenVideo(kCam, ch, 1, ch, 1, 0);
            QImage a, b;
            return E2e::PlaysVideo(E2e::GrabOf(page->Grid()->Surface(ch)), a, b, 60000);
        };
        const auto recording = [&] {
            QList<bool> out;
            for (CPlayWndInfo* w : windows)
                out << (w->Recording() && CDataManager::Instance()->IsChannelRecording(
                                              CDataManager::ChannelKey(kCam, w->Channel())));
            return out;
        };
        const auto button = [&](const char* key) -> QAbstractButton* {
            for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
                if (b->text() == Tr(key))
                    return b;
            return nullptr;
        };
        QAbstractButton* recordAll = button("ViewPane.AllRecord");
        QAbstractButton* stopAll = button("ViewPane.StopAllRecord");
        QVERIFY2(recordAll && stopAll, "the tool bar's Record all and Stop all recording");
        // The window menu's record entry on a window, as a right click there
        // brings it: its words, and the entry chosen.
        const auto menuRecord = [&](int wnd) {
            QString entry;
            MenuSeam::SetScript([&](QMenu* menu) {
                QAction* a = MenuSeam::ActionWithData(menu, LiveMenus::LWMA_RECORD);
                entry = a ? a->text() : QString();
                return a;
            });
            page->slot_setActiveWnd(wnd);
            page->slot_OnRBtnWnd(wnd);
            MenuSeam::SetScript(nullptr);
            return entry;
        };

        QVERIFY2(open(0) && open(1), "windows 0 and 1 play");
        recordAll->click();
        QVERIFY(WaitUntil([&] { return recording() == QList<bool>({true, true, false}); }, 20000));
        // Pressed again with a third window open: that one starts, none stops.
        QVERIFY2(open(2), "window 2 plays");
        const int stops = client.SentCount(LMSG_STOP_RECORD);
        recordAll->click();
        QVERIFY(WaitUntil([&] { return recording() == QList<bool>({true, true, true}); }, 20000));
        QCOMPARE(client.SentCount(LMSG_STOP_RECORD), stops);
        stopAll->click();
        QVERIFY(WaitUntil([&] { return recording() == QList<bool>({false, false, false}); }, 20000));
        // The window's own entry: that window alone.
        QCOMPARE(menuRecord(1), Tr("Dis.Start Record"));
        QVERIFY(WaitUntil([&] { return recording() == QList<bool>({false, true, false}); }, 20000));
        QCOMPARE(menuRecord(1), Tr("Dis.Stop Record"));
        QVERIFY(WaitUntil([&] { return recording() == QList<bool>({false, false, false}); }, 20000));
        QCOMPARE(client.Close(), 0);
        client.Stop();
    }

    // The window's Snapshot pressed while the drive of the picture folder is
    // full (a tmpfs of the test's own, filled to its last byte): no picture
    // is left, not even an empty one, no index row is made, now or once room
    // is back, and the operator is told in words; with room the next press
    // takes the picture and indexes it.
    void snapshotOnAFullDrive()
    {
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        TestTree::ProgramTree tree;
        QVERIFY(MakeTree(tree));
        SmallDrive::Drive drive;
        QVERIFY2(drive.Mount(tree.Root() + QStringLiteral("/pictures"), 1024), qPrintable(drive.Error()));
        const QString pictures = drive.Folder();
        QVERIFY(RecordIndex::StartAfresh(QCoreApplication::applicationDirPath()));
        E2e::InProcessClient client;
        const auto prepare = [&] {
            CDataManager* store = CDataManager::Instance();
            store->m_settings.PicturePath = pictures;
            store->SaveSettings();
        };
        QVERIFY(client.Start(tree, "admin", QString::fromLatin1(kPassword), MainWidgetOptions(), 1, prepare));
        CMainWidget* window = client.Window();
        window->resize(1280, 900);
        window->LoginAllDevices();
        QVERIFY(WaitUntil([&] { return CDataManager::Instance()->GetDeviceState(kCam) == DEVICE_STATE_ONLINE; },
                          60000));
        CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
        CDisplayWidget* page = window->m_pDisplayWidget;
        QVERIFY(handle && page);
        handle->OpenVideo(kCam, 1, 1, 0, 1, 0);
        QImage a, b;
        QVERIFY2(E2e::PlaysVideo(E2e::GrabOf(page->Grid()->Surface(0)), a, b, 60000), "window 0 plays cam1");

        const auto shoot = [&] {
            const int prompts = client.Prompts().size();
            const int results = client.SentCount(LMSG_SNAPSHOT);
            // The window's Snapshot button, as the operator presses it.
            QMetaObject::invokeMethod(page->Grid()->Widget(), "sig_OnWndBtnClick", Qt::DirectConnection,
                                      Q_ARG(int, 0), Q_ARG(Btn_type_EX, BTN_CAPTURE));
            WaitUntil([&] { return client.SentCount(LMSG_SNAPSHOT) > results; }, 5000);
            // The answer comes back through the message thread, then the GUI thread.
            WaitUntil([&] { return client.Prompts().size() > prompts; }, 10000);
            return client.Prompts().mid(prompts);
        };
        const auto files = [&] {
            QStringList out;
            QDirIterator it(pictures, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString f = it.next();
                if (QFileInfo(f).fileName() != QLatin1String("filler"))
                    out << f;
            }
            return out;
        };
        const auto rows = [&] {
            RecordQuery q;
            std::memset(&q, 0, sizeof q);
            q.pictureFlag = 1;
            q.deviceId = kCam;
            q.channel = 1;
            q.startTime = 0;
            q.endTime = INT32_MAX;
            q.recordType = 14;
            q.maxEntries = 16;
            RecordFileInfo found[16];
            return CStorageIndex::Instance()->Search(q, found);
        };

        QVERIFY(drive.Fill());
        const QString camera = QStringLiteral("cam1:2");
        QCOMPARE(shoot(), QStringList{Tr("Tip.The picture was not saved: the drive is full").arg(camera)});
        QCOMPARE(files(), QStringList());
        const QImage told = E2e::GrabWidget(window);
        QVERIFY(told.save(m_out + "/snapshot-full-live.png"));
        QVERIFY(E2e::DistinctColours(told) > 50);
        drive.Empty();
        QTest::qWait(3000);   // room back: nothing kept comes in for it
        QCOMPARE(files(), QStringList());
        QCOMPARE(rows(), 0);

        // Room: the same press takes the picture, whole, with its row.
        const int prompts = client.Prompts().size();
        QMetaObject::invokeMethod(page->Grid()->Widget(), "sig_OnWndBtnClick", Qt::DirectConnection, Q_ARG(int, 0),
                                  Q_ARG(Btn_type_EX, BTN_CAPTURE));
        // Waited for by the name the record index gives it (the folder may
        // hold its temporary file for a moment); then the folder holds it
        // alone.
        const QString shot = RecordIndex::WaitForNewPicture(QCoreApplication::applicationDirPath(), {}, 30000);
        QVERIFY2(!shot.isEmpty(), "the picture is written");
        QCOMPARE(files().size(), 1);
        QCOMPARE(QFileInfo(files().value(0)).fileName(), QFileInfo(shot).fileName());
        QVERIFY(WaitUntil([&] { return rows() == 1; }, 10000));
        QCOMPARE(client.Prompts().mid(prompts), QStringList());
        m_report["snapshotFullToldAndNoFile"] = true;
        QCOMPARE(client.Close(), 0);
        client.Stop();
    }

private:
    // The test's program tree: the administrator with the test's password
    // and devsim's camera.
    bool MakeTree(TestTree::ProgramTree& tree)
    {
        TestTree::Profile p;
        p.users[0].password = QString::fromLatin1(kPassword);
        TestTree::Device d;
        d.id = kCam;
        d.name = QStringLiteral("cam1");
        d.port = m_sim.devicePort("cam1");
        d.password = QStringLiteral("pw");
        p.devices << d;
        return tree.Create(p, true);
    }

    // The client on the tree, recording into `records` with overwriting as
    // `cover` says, its camera logged in; false when it does not come online.
    static bool StartOnline(E2e::InProcessClient& client, const TestTree::ProgramTree& tree, const QString& records,
                            bool cover)
    {
        const auto prepare = [&] {
            CDataManager* store = CDataManager::Instance();
            store->m_settings.HandleRecordPath = records;
            store->m_settings.isCover = cover;
            store->SaveSettings();
        };
        if (!client.Start(tree, "admin", QString::fromLatin1(kPassword), MainWidgetOptions(), 1, prepare))
            return false;
        client.Window()->resize(1280, 900);
        client.Window()->LoginAllDevices();
        CDataManager* store = CDataManager::Instance();
        return WaitUntil([&] { return store->GetDeviceState(kCam) == DEVICE_STATE_ONLINE; }, 60000);
    }

    void RoomBackSteps(CMainWidget* window, const QString& records,
                       SmallDrive::Drive& drive, DebugLines& lines)
    {
        CDataManager* store = CDataManager::Instance();
        CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
        CDisplayWidget* page = window->m_pDisplayWidget;
        QVERIFY(handle && page);
        std::vector<CPlayWndInfo*> windows;
        page->Grid()->SetShowWndNo(4);
        for (int ch = 0; ch < 3; ++ch) {
            windows.push_back(CAppContext::Instance()->PreviewWindow(ch));
            handle->OpenVideo(kCam, ch, 1, ch, 1, 0);
        }
        for (int ch = 0; ch < 3; ++ch) {
            QImage a, b;
            QVERIFY2(E2e::PlaysVideo(E2e::GrabOf(page->Grid()->Surface(ch)), a, b, 60000),
                     qPrintable(QStringLiteral("window %1 plays").arg(ch)));
        }
        const auto recordingAll = [&] {
            for (CPlayWndInfo* w : windows)
                if (!w->Recording() || !store->IsChannelRecording(CDataManager::ChannelKey(kCam, w->Channel())))
                    return false;
            return true;
        };
        // "Record all" of the tool bar, as the operator presses it.
        QAbstractButton* recordAll = nullptr;
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
            if (button->text() == Tr("ViewPane.AllRecord"))
                recordAll = button;
        QVERIFY2(recordAll, "the tool bar's Record all");
        recordAll->click();
        QVERIFY(WaitUntil(recordingAll, 20000));
        const auto files = [&] {
            QMap<QString, qint64> out;
            QDirIterator it(records, QDir::Files);
            while (it.hasNext()) {
                it.next();
                out[it.fileName()] = it.fileInfo().size();
            }
            return out;
        };
        QVERIFY2(WaitUntil([&] {
            const QMap<QString, qint64> now = files();
            return now.size() == 3 && std::all_of(now.begin(), now.end(), [](qint64 n) { return n > 4096; });
        }, 30000), "three record files grow");

        // The drive falls full to its last byte: every recorder's next write
        // fails; the recordings go on into the full drive, told once, marked.
        QVERIFY(drive.Fill());
        const QString into = Tr("Tip.Recording into a full drive").arg(records);
        QVERIFY(WaitUntil([&] { return NoticesWith(window, into) == 1; }, 30000));
        const QMap<QString, qint64> stalled = files();
        QVERIFY(WaitUntil([&] { return lines.With("is at its limit") == 1; }, 10000));
        QVERIFY(recordingAll());
        QVERIFY(E2e::GrabWidget(window).save(m_out + "/record-full-waiting.png"));
        QCOMPARE(files(), stalled);   // nothing written while the drive is full
        QVERIFY(recordingAll());

        // Room again: within a pass every window writes again, into a new file.
        drive.Empty();
        QVERIFY(WaitUntil([&] { return lines.With("has room again") == 1; }, 30000));
        QVERIFY2(WaitUntil([&] {
            const QMap<QString, qint64> now = files();
            int grown = 0;
            for (auto it = now.begin(); it != now.end(); ++it)
                grown += !stalled.contains(it.key()) && it.value() > 4096 ? 1 : 0;
            return grown == 3;
        }, 30000), "three new record files grow");
        QVERIFY(recordingAll());
        QCOMPARE(NoticesWith(window, into), 1);
        const QImage live = E2e::GrabWidget(window);
        QVERIFY(live.save(m_out + "/record-room-back-live.png"));
        QVERIFY(E2e::DistinctColours(live) > 50);

        // The index rows of the files the full drive ended: each ends where
        // its data ends.
        int checked = 0;
        for (int ch = 0; ch < 3; ++ch) {
            RecordQuery q;
            std::memset(&q, 0, sizeof q);
            q.deviceId = kCam;
            q.channel = ch;
            q.startTime = 0;
            q.endTime = INT32_MAX;
            q.recordType = 4;
            q.maxEntries = 16;
            RecordFileInfo rows[16];
            const int n = CStorageIndex::Instance()->Search(q, rows);
            for (int i = 0; i < n; ++i) {
                const QFileInfo file(QString::fromUtf8(rows[i].fileName));
                if (!stalled.contains(file.fileName()))
                    continue;
                const qint64 dataEnd = file.lastModified().toSecsSinceEpoch();
                QVERIFY2(qAbs(qint64(rows[i].endTime) - dataEnd) <= 1,
                         qPrintable(QStringLiteral("%1 ends at %2, its data at %3")
                                        .arg(file.fileName())
                                        .arg(rows[i].endTime)
                                        .arg(dataEnd)));
                ++checked;
            }
        }
        QCOMPARE(checked, 3);
        m_report["roomBackNewFiles"] = 3;
        m_report["roomBackRowsEndWithData"] = checked;
        handle->StopRecordAll();
        QVERIFY(WaitUntil([&] {
            return std::none_of(windows.begin(), windows.end(), [](CPlayWndInfo* w) { return w->Recording(); });
        }, 20000));
    }

    void RunSteps(E2e::InProcessClient& client, CMainWidget* window, const TestTree::ProgramTree& tree,
                  const QString& records, PlayedDrive& drive, DebugLines& lines)
    {
        CDataManager* store = CDataManager::Instance();
        CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
        CPlayWndInfo* w0 = CAppContext::Instance()->PreviewWindow(0);
        CDisplayWidget* page = window->m_pDisplayWidget;
        QVERIFY(handle && w0 && page);

        // The camera plays in window 0.
        handle->OpenVideo(kCam, 0, 1, 0, 1, 0);
        QImage a, b;
        QVERIFY2(E2e::PlaysVideo(E2e::GrabOf(page->Grid()->Surface(0)), a, b, 60000), "window 0 plays cam1");

        // "Record all" of the live window's tool bar, found by its words.
        QAbstractButton* recordAll = nullptr;
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
            if (button->text() == Tr("ViewPane.AllRecord"))
                recordAll = button;
        QVERIFY2(recordAll, "the tool bar's Record all");
        const auto press = [&] {
            const int prompts = client.Prompts().size();
            recordAll->click();
            return client.Prompts().mid(prompts);
        };
        const QString refused = Tr("Tip.Recording refused on a full drive").arg(records);
        const QString stopped = Tr("Tip.Recording stopped on a full drive").arg(records);
        const QString into = Tr("Tip.Recording into a full drive").arg(records);
        const QStringList noSpace{Tr("Tip.There is no enough disk space!")};

        // 1. Overwriting off, the drive full: refused in words at each
        //    press, nothing asked of the live module, told once.
        drive.freeMiB = 1;
        const int starts = client.SentCount(LMSG_START_RECORD);
        QCOMPARE(press(), noSpace);
        QCOMPARE(press(), noSpace);
        QCOMPARE(client.SentCount(LMSG_START_RECORD), starts);
        QVERIFY(!w0->Recording());
        QVERIFY(WaitUntil([&] { return NoticesWith(window, refused) == 1; }, 10000));

        // 2. Room: it records.
        drive.freeMiB = 100000;
        QCOMPARE(press(), QStringList());
        QVERIFY(WaitUntil([&] { return w0->Recording(); }, 20000));
        QVERIFY2(WaitUntil([&] { return E2e::FolderBytes(records) > 20000; }, 30000), "the record file grows");

        // 3. The drive falls full: the record worker stops the recording,
        //    the mark goes off, and the notices say why, once.
        drive.freeMiB = 1;
        QVERIFY(WaitUntil([&] { return !w0->Recording(); }, 30000));
        QVERIFY(!store->IsChannelRecording(CDataManager::ChannelKey(kCam, 0)));
        QVERIFY(WaitUntil([&] { return NoticesWith(window, stopped) == 1; }, 10000));
        // A press in this new fall: refused, told for this fall once.
        QCOMPARE(press(), noSpace);
        QCOMPARE(press(), noSpace);
        QCOMPARE(NoticesWith(window, stopped), 1);
        QVERIFY(WaitUntil([&] { return NoticesWith(window, refused) == 2; }, 10000));
        QCOMPARE(NoticesWith(window, refused), 2);
        const QImage liveStopped = E2e::GrabWidget(window);
        QVERIFY(liveStopped.save(m_out + "/record-stopped-live.png"));

        // 4. Overwriting on, nothing left to remove: recording goes on into
        //    the full drive, told once whatever the passes.
        store->m_settings.isCover = true;
        store->SaveSettings();
        drive.freeMiB = 100000;
        QCOMPARE(press(), QStringList());
        QVERIFY(WaitUntil([&] { return w0->Recording(); }, 20000));
        QVERIFY(drive.Passes(1));
        drive.freeMiB = 1;
        QVERIFY(WaitUntil([&] { return NoticesWith(window, into) == 1; }, 30000));
        QVERIFY(drive.Passes(3));
        QCOMPARE(NoticesWith(window, into), 1);
        QVERIFY(w0->Recording());

        // 5. The notice window's system tab, as the operator opens it: each
        //    notice a row in words, readable; the log one line for each.
        CAlarmNoticeWidget* notices = window->m_pAlarmNoticeWidget;
        QTest::mouseClick(window->m_pAlarmNoticeBar->TextLabel(), Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return notices->isVisible(); }, 10000));
        notices->Form()->m_btnSysInfo->click();
        QCOMPARE(notices->CurrentTab(), int(CAlarmNoticeWidget::TAB_SYSINFO));
        QTableWidget* rows = notices->Form()->m_tableAlarm;
        QStringList shown;
        for (int r = 0; r < rows->rowCount(); ++r)
            if (QTableWidgetItem* item = rows->item(r, 1))
                shown << item->text();
        const QList<QPair<QString, int>> expected{{refused, 2}, {stopped, 1}, {into, 1}};
        for (const auto& e : expected)
            QVERIFY2(shown.filter(e.first).size() == e.second, qPrintable(e.first + " in " + shown.join(" / ")));
        QVERIFY(QTest::qWaitForWindowExposed(notices));
        QCoreApplication::processEvents();
        const QImage shot = E2e::GrabWidget(notices);
        QVERIFY(shot.save(m_out + "/record-full-notices.png"));
        Looks::Keys keys;
        QVERIFY(keys.Load(tree.Root() + QStringLiteral("/Language/English.ini")));
        Looks::Checker checker(keys);
        const QStringList faults = checker.CheckWindow(notices, QStringLiteral("notices"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        for (const auto& e : expected)
            QVERIFY2(lines.With(e.first) == e.second, qPrintable(e.first));
        QCOMPARE(lines.With(QStringLiteral("minimun space")), 0);
        notices->hide();
        m_report["noticesShown"] = shown.size();
        m_report["toldOnce"] = true;
        drive.freeMiB = 100000;
        handle->StopRecordAll();
        QVERIFY(WaitUntil([&] { return !w0->Recording(); }, 20000));
    }

    // The operator notices of the notice window that read `text`.
    static int NoticesWith(CMainWidget* window, const QString& text)
    {
        QCoreApplication::processEvents();
        int n = 0;
        for (const QString& line : window->m_pAlarmNoticeWidget->SysInfoTexts())
            n += line == text ? 1 : 0;
        return n;
    }
};

SMALL_DRIVE_TEST_MAIN(TestE2eRecordFull)
#include "tst_e2e_record_full.moc"
