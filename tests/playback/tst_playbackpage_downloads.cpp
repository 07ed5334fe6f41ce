// The download list headless: the queue one download at a time, progress
// and the end mark, the answers to a start (-10 failed, -1 waiting again,
// retried, at last failed), a start that could not be sent, removal above
// the running row, names picked once per task ("_1" when taken), a folder
// that cannot be made, a download broken off (failed, its file kept), and a
// download held back while its channel plays back in a window.
#include "tests/playback/PlaybackPageTestUtil.h"

#include "core/InitLanguage.h"
#include "core/Tr.h"
#include "pages/playback/DownloadList.h"
#include "pages/playback/SearchResultFrame.h"
#include "widgets/ToolBox.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

class TestPlaybackPageDownloads : public QObject
{
    Q_OBJECT

    PageFixture f;

    CDownloadList* List() { return f.page->Downloads(); }
    void Queue(int device, int channel, int64_t start, int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            auto* t = new DownloadTask;
            t->byFile = 1;
            t->kind = DOWNLOAD_RECORD_FILES;
            t->deviceId = device;
            t->channel = channel;
            t->files.push_back(PageEntry(device, channel, 3, start + 100 * i, start + 100 * i + 60));
            QVERIFY(f.page->AddDownloadTask(t));
        }
    }
    // The download start sent last, or an empty record.
    LogicMsg LastStart() const
    {
        const std::vector<LogicMsg> all = f.Sent(LMSG_START_PLAYBACK);
        LogicMsg none;
        none.Clear();
        return all.empty() ? none : all.back();
    }
    QString StatusOf(int row) { return List()->Row(row)->StatusText(); }
    int StateOf(int row) { return List()->TaskOfRow(row)->state; }

    // A press on a row's delete button, as the operator removes a row, on
    // the download list shown in the page.
    void PressDelete(int row)
    {
        CDownloadListItem* item = List()->Row(row);
        QVERIFY(item);
        QToolButton* button = item->DeleteButton();
        QVERIFY2(button->isVisible() && button->isEnabled(), "the row's delete button can be pressed");
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }

private slots:
    void init() { QVERIFY(f.Setup()); }
    void cleanup() { f.Teardown(); }

    // One at a time, progress per mille, the end mark completes the row,
    // stops the download and lets the next start.
    void oneAtATimeWithProgress()
    {
        const int64_t start = LocalSecs(QDate(2024, 5, 3), QTime(8, 5, 9));
        Queue(f.devA, 2, start, 3);
        QCOMPARE(List()->count(), 3);
        QCOMPARE(List()->Row(0)->Camera(), QStringLiteral("Gate:3"));
        QCOMPARE(List()->Row(0)->StartText(), QStringLiteral("2024.5.3 8:5:9"));
        QCOMPARE(StatusOf(0), Tr("Playback.Waiting"));
        List()->Tick();
        const LogicMsg first = LastStart();
        QCOMPARE(first.Word(5), 2);
        QCOMPARE(QFileInfo(QString::fromUtf8(first.area1)).fileName(), QStringLiteral("01_Gate_3_20240503_080509.h264"));
        List()->Tick();
        QCOMPARE(int(f.Sent(LMSG_START_PLAYBACK).size()), 1);
        f.Respond(first, 0);
        QCoreApplication::processEvents();
        QCOMPARE(StateOf(0), int(DL_RUNNING));
        QVERIFY(List()->Row(0)->StopButton()->isEnabled());
        f.Event(3, 2, first.Word(4), 250);
        QCoreApplication::processEvents();
        QCOMPARE(StatusOf(0), QStringLiteral("25%"));
        QCOMPARE(List()->Row(0)->Progress(), 250);
        f.Event(3, 2, first.Word(4), 567);
        QCoreApplication::processEvents();
        QCOMPARE(StatusOf(0), QStringLiteral("56.7%"));
        // Progress of another play id changes nothing.
        f.Event(3, 2, first.Word(4) + 100, 900);
        QCoreApplication::processEvents();
        QCOMPARE(List()->Row(0)->Progress(), 567);
        f.Event(3, 2, first.Word(4), 10000);
        QCoreApplication::processEvents();
        QCOMPARE(StatusOf(0), QStringLiteral("100%"));
        QCOMPARE(List()->Row(0)->Progress(), 1000);
        QCOMPARE(StateOf(0), int(DL_COMPLETED));
        QVERIFY(!List()->Row(0)->StopButton()->isEnabled());
        QCOMPARE(f.Sent(LMSG_STOP_PLAYBACK).back().Word(4), first.Word(4));
        QVERIFY(!List()->Busy());
        List()->Tick();
        QCOMPARE(int(f.Sent(LMSG_START_PLAYBACK).size()), 2);
    }

    // A row's caption names what follows it, and a row that failed or waits
    // is not called done: it reads "Status: Failed" or "Status: Waiting", its
    // caption shown whole on the page. The grab of the failed row goes to
    // $VANTOR_E2E_OUT/download-row-failed.png when that is set.
    void captionBeforeTheState()
    {
        // The rows of this check are made in the program's English.
        struct English {
            ~English() { CInitLanguage::Destroy(); }
        } english;
        QVERIFY(CInitLanguage::Instance()->Init(QStringLiteral(VANTOR_DIST_DIR "/bin")));
        QVERIFY(CInitLanguage::Instance()->SetLanguage(QStringLiteral("English")));
        f.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        Queue(f.devA, 0, 100000, 1);
        f.page->ToolBox()->setCurrentItem(2);  // the download list, as its header opens it
        QTRY_VERIFY(List()->isVisible());
        CDownloadListItem* item = List()->Row(0);
        auto* caption = item->findChild<QLabel*>(QStringLiteral("m_lbComplete"));
        QVERIFY(caption);
        const auto shown = [&] { return caption->text() + QLatin1Char(' ') + StatusOf(0); };
        QCOMPARE(shown(), QStringLiteral("Status: Waiting"));
        List()->Tick();
        f.Respond(LastStart(), -10);
        QCoreApplication::processEvents();
        QCOMPARE(StateOf(0), int(DL_FAILED));
        QCOMPARE(shown(), QStringLiteral("Status: Failed"));
        QTRY_VERIFY(item->isVisible());
        QVERIFY2(caption->isVisible() && caption->width() >= caption->sizeHint().width(),
                 qPrintable(QString("the caption gets %1 of the %2 pixels it needs")
                                .arg(caption->width())
                                .arg(caption->sizeHint().width())));
        const QString out = qEnvironmentVariable("VANTOR_E2E_OUT");
        if (!out.isEmpty())
            item->grab().save(out + QStringLiteral("/download-row-failed.png"));
    }

    // A download waits while its channel plays back from the device in a
    // window of the page, paused too: the rows below it, of other channels,
    // start meanwhile, and it starts at the first tick after that playback
    // was stopped by the window's Stop (as long as no other download runs).
    // A playback of another channel of the device holds nothing back.
    void waitsWhileItsChannelPlaysBack()
    {
        // Gate's channel 2 plays back in window 0 and is paused; its
        // channel 3 plays in window 1.
        const auto play = [&](int window, int channel) {
            CAppContext::Instance()->m_activePlaybackWnd = window;
            Series_Play_Info_t s;
            s.deviceId = f.devA;
            s.channel = channel;
            s.files.push_back(PageEntry(f.devA, channel, 3, 1000, 1100));
            f.page->slot_StartFilePlayback(s);
            f.Respond(f.Sent(LMSG_START_PLAYBACK).back(), 0);
        };
        play(0, 2);
        play(1, 3);
        f.page->slot_BtnClicked(0, BTN_PLAY);
        QCOMPARE(f.Wnd(0)->State(), 2);
        QCOMPARE(f.Wnd(0)->PlayStatus(), 2);
        Queue(f.devA, 2, 200000);    // row 0: the channel that plays back
        Queue(f.devB, 2, 200000);    // row 1: another device's channel
        List()->Tick();
        QCOMPARE(StateOf(0), int(DL_WAITING));
        QCOMPARE(StatusOf(0), Tr("Playback.Waiting"));
        QCOMPARE(StateOf(1), int(DL_RUNNING));
        f.Respond(LastStart(), 0);
        f.Event(3, 2, LastStart().Word(4), 10000);
        QCoreApplication::processEvents();
        QCOMPARE(StateOf(1), int(DL_COMPLETED));
        QVERIFY(!List()->Busy());
        // Nothing runs, and row 0 still waits for its channel.
        const size_t starts = f.Sent(LMSG_START_PLAYBACK).size();
        List()->Tick();
        QCOMPARE(f.Sent(LMSG_START_PLAYBACK).size(), starts);
        QCOMPARE(StateOf(0), int(DL_WAITING));
        // The playback stopped: the next tick starts it.
        f.page->slot_BtnClicked(0, BTN_STOP);
        QCOMPARE(f.Wnd(0)->State(), 0);
        List()->Tick();
        QCOMPARE(StateOf(0), int(DL_RUNNING));
        QCOMPARE(f.Sent(LMSG_START_PLAYBACK).size(), starts + 1);
        QCOMPARE(f.Wnd(1)->State(), 2);
    }

    // -10 (the channel is in use) fails the row and the next starts; any
    // other failure lets the row wait and try again under the same name,
    // until the handle gives up.
    void startAnswers()
    {
        Queue(f.devA, 0, 100000, 1);
        Queue(f.devB, 0, 100000, 1);
        List()->Tick();
        f.Respond(LastStart(), -10);
        QCoreApplication::processEvents();
        QCOMPARE(StateOf(0), int(DL_FAILED));
        QCOMPARE(StatusOf(0), Tr("Playback.Failed"));
        List()->Tick();
        const LogicMsg second = LastStart();
        QCOMPARE(QString::fromUtf8(second.area1).contains(QStringLiteral("Yard")), true);
        const QString path = QString::fromUtf8(second.area1);
        for (int attempt = 0; attempt < CPlaybackHandle::DOWNLOAD_RETRIES; ++attempt) {
            f.Respond(LastStart(), -1);
            QCoreApplication::processEvents();
            QCOMPARE(StateOf(1), int(DL_WAITING));
            QCOMPARE(StatusOf(1), Tr("Playback.Waiting"));
            List()->Tick();
            QCOMPARE(QString::fromUtf8(LastStart().area1), path);
        }
        f.Respond(LastStart(), -1);
        QCoreApplication::processEvents();
        QCOMPARE(StateOf(1), int(DL_FAILED));
    }

    // A start that could not be sent fails its row at once and the queue
    // goes on with the next row.
    void unsentStartFailsTheRow()
    {
        Queue(f.devA, 0, 100000, 2);
        f.sendResult = -1;
        List()->Tick();
        f.sendResult = 0;
        QCOMPARE(StateOf(0), int(DL_FAILED));
        QCOMPARE(StateOf(1), int(DL_FAILED));
        Queue(f.devA, 1, 100000, 1);
        List()->Tick();
        QCOMPARE(StateOf(2), int(DL_RUNNING));
        Series_Play_Info_t none;
        QVERIFY(!CPlaybackRegistry::Instance()->FindSeriesPlay(f.Sent(LMSG_START_PLAYBACK).front().Word(4), none));
    }

    // Removing a row above the running one keeps progress on the right row;
    // removing the running row stops its download; each by a press on the
    // row's delete button: the row leaves the list at once.
    void removalAroundTheRunningRow()
    {
        f.page->resize(1000, 700);
        f.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        f.page->ToolBox()->setCurrentItem(2);
        QVERIFY2(List()->isVisible(), "the download list is shown");
        Queue(f.devA, 0, 100000, 3);
        List()->Tick();
        f.Respond(LastStart(), -10);
        QCoreApplication::processEvents();
        List()->Tick();
        const LogicMsg running = LastStart();
        f.Respond(running, 0);
        QCoreApplication::processEvents();
        QCOMPARE(List()->RunningRow(), 1);
        const QPointer<CDownloadListItem> first = List()->Row(0);
        PressDelete(0);
        QCOMPARE(List()->count(), 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        QCOMPARE(List()->RunningRow(), 0);
        f.Event(3, 2, running.Word(4), 400);
        QCoreApplication::processEvents();
        QCOMPARE(List()->Row(0)->Progress(), 400);
        QCOMPARE(List()->Row(1)->Progress(), 0);
        PressDelete(0);
        QCOMPARE(List()->count(), 1);
        QCOMPARE(f.Sent(LMSG_STOP_PLAYBACK).back().Word(4), running.Word(4));
        QVERIFY(!List()->Busy());
        List()->Tick();
        QCOMPARE(List()->RunningRow(), 0);
    }

    // A task names its file once; the same entry queued again gets "_1"
    // instead of overwriting the first download. Stop and resume writes
    // the task's own file again.
    void namesPerTask()
    {
        Queue(f.devA, 0, 200000, 1);
        List()->Tick();
        const LogicMsg first = LastStart();
        const QString path = QString::fromUtf8(first.area1);
        QFile written(path);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write("frames");
        written.close();
        f.Respond(first, 0);
        QCoreApplication::processEvents();
        emit List()->Row(0)->pause(true, List()->Row(0));
        QCOMPARE(StateOf(0), int(DL_STOPPED));
        emit List()->Row(0)->pause(false, List()->Row(0));
        List()->Tick();
        QCOMPARE(QString::fromUtf8(LastStart().area1), path);
        f.Respond(LastStart(), 0);
        f.Event(3, 2, LastStart().Word(4), 10000);
        QCoreApplication::processEvents();
        Queue(f.devA, 0, 200000, 1);
        List()->Tick();
        const QString second = QString::fromUtf8(LastStart().area1);
        QCOMPARE(QFileInfo(second).fileName(), QFileInfo(path).completeBaseName() + QStringLiteral("_1.h264"));
        QVERIFY(QFile::exists(path));
    }

    // A download folder that cannot be made fails the row with a message.
    void folderThatCannotBeMade()
    {
        const QString blocker = f.dir.filePath(QStringLiteral("plain"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        CDataManager::Instance()->m_settings.RemoteRecordPath = blocker + QStringLiteral("/downloads");
        Queue(f.devA, 0, 100000, 1);
        List()->Tick();
        QCOMPARE(StateOf(0), int(DL_FAILED));
        QVERIFY(f.Sent(LMSG_START_PLAYBACK).empty());
        QCOMPARE(f.prompts, QStringList{Tr("Tip.The download folder cannot be written!")});
        QVERIFY(QFileInfo(blocker).isFile());
    }

    // A destination of 256 UTF-8 bytes or more is refused, never cut; a
    // device name that would leave the folder stays in it.
    void longAndOddDestinations()
    {
        CDataManager::Instance()->m_settings.RemoteRecordPath = f.dir.filePath(QString(230, QLatin1Char('d')));
        Queue(f.devA, 0, 100000, 1);
        List()->Tick();
        QCOMPARE(StateOf(0), int(DL_FAILED));
        QCOMPARE(f.prompts, QStringList{Tr("Tip.The path is too long!")});
        QVERIFY(f.Sent(LMSG_START_PLAYBACK).empty());
        CDataManager::Instance()->m_settings.RemoteRecordPath = f.dir.filePath(QStringLiteral("downloads"));
        CDataManager::Instance()->EditDevice(f.devB, [](DEVICE_INFO& d) { DEVICE_INFO::SetText(d.DevName, "../../x"); });
        Queue(f.devB, 0, 100000, 1);
        List()->Tick();
        const QString path = QString::fromUtf8(LastStart().area1);
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(f.dir.filePath(QStringLiteral("downloads"))).absolutePath());
    }

    // A download broken off (a stalled device) fails its row; what was
    // written stays.
    void brokenOffKeepsTheFile()
    {
        Queue(f.devA, 0, 100000, 1);
        List()->Tick();
        const LogicMsg start = LastStart();
        f.Respond(start, 0);
        const QString path = QString::fromUtf8(start.area1);
        QFile written(path);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write("part");
        written.close();
        f.Event(7, 2, start.Word(4), 0);
        QCoreApplication::processEvents();
        QCOMPARE(StateOf(0), int(DL_FAILED));
        QCOMPARE(f.Sent(LMSG_STOP_PLAYBACK).back().Word(5), 2);
        QVERIFY(QFile::exists(path));
        QVERIFY(!List()->Busy());
    }

    // A download broken off (its file could not be written) stays failed,
    // with why under the pointer, whatever comes late for it: the device's
    // answer that it accepted the start, or an end mark. The next row starts.
    void brokenOffStaysFailed_data()
    {
        QTest::addColumn<bool>("answerAfter");
        QTest::addColumn<int>("late");   // a progress event after it, -1 none
        QTest::newRow("start answer after the break") << true << -1;
        QTest::newRow("end mark after the break") << false << 10000;
        QTest::newRow("answer and end mark after") << true << 10000;
    }
    void brokenOffStaysFailed()
    {
        QFETCH(bool, answerAfter);
        QFETCH(int, late);
        Queue(f.devA, 0, 100000, 1);
        Queue(f.devA, 0, 200000, 1);
        List()->Tick();
        const LogicMsg start = LastStart();
        if (!answerAfter)
            f.Respond(start, 0);
        f.Event(7, 2, start.Word(4), 0);
        QCoreApplication::processEvents();
        if (answerAfter)
            f.Respond(start, 0);
        if (late >= 0)
            f.Event(3, 2, start.Word(4), late);
        QCoreApplication::processEvents();
        QCOMPARE(StateOf(0), int(DL_FAILED));
        QCOMPARE(StatusOf(0), Tr("Playback.Failed"));
        QCOMPARE(List()->Row(0)->StatusToolTip(), Tr("Tip.Playback or download error!"));
        QVERIFY(!List()->Row(0)->StopButton()->isEnabled());
        QVERIFY(List()->Row(0)->Progress() < 1000);
        QVERIFY(!List()->Busy());
        List()->Tick();
        QCOMPARE(StateOf(1), int(DL_RUNNING));
    }

    // The result table's links queue a task per row.
    void resultRowsQueueTasks()
    {
        VG_Record_Result_Info set;
        set.entries.push_back(PageEntry(f.devA, 1, 3, 1000, 1100));
        set.entries.push_back(PageEntry(f.devA, 1, 3, 2000, 2100));
        set.total = 2;
        f.page->ResultTable()->slot_InsertRecords(set);
        f.page->ResultTable()->SetRowChecked(0, true);
        f.page->ResultTable()->SetRowChecked(1, true);
        f.page->ResultTable()->slot_DownAll();
        QCOMPARE(List()->count(), 2);
        QCOMPARE(f.prompts, QStringList{Tr("Tip.Insert to the download list!")});
    }
};

QTEST_MAIN(TestPlaybackPageDownloads)
#include "tst_playbackpage_downloads.moc"
