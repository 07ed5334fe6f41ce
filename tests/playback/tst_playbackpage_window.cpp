// The playback window's own work, headless with a stand-in grid: the window
// counts of a playback by time, progress matched by play id and held back
// after a seek, the end of a file playback, capture and clip names (unique
// to the second, device names cleaned, paths that do not fit refused),
// opened files, device pictures, the tool box and a device going offline.
#include "tests/playback/PlaybackPageTestUtil.h"

#include "core/Tr.h"
#include "pages/playback/DevRecordSearchWidget.h"
#include "pages/playback/DownloadList.h"
#include "pages/playback/PlaybackFiles.h"
#include "pages/playback/RecordDeviceTree.h"
#include "media/DecodeChannel.h"
#include "tests/common/WaitUntil.h"
#include "widgets/ToolBox.h"

#include "ViewPane.h"
#include "ui_DevRecordSearchWidget.h"

#include <QCalendarWidget>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

namespace {

bool Touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x", 1) == 1;
}

// A port whose clip recording runs until it is told to fail as a full drive
// makes the player's recorder fail.
class ClipPort : public CDecodeSoftChannel
{
public:
    ClipPort() : CDecodeSoftChannel(70, nullptr) {}
    bool StartDataRecord(int, const char*, int) override
    {
        ++starts;
        recording = true;
        return true;
    }
    bool StopDataRecord(int) override
    {
        ++stops;
        recording = false;
        return true;
    }
    bool QueryInfo(int, int kind, char* buffer, int length, int* written) override
    {
        if (kind != CDecodeChannel::RecordState::QUERY_KIND || length < 12)
            return false;
        const int32_t state[3] = {!recording ? 0 : failWith != 0 ? 2 : 1, failWith, failWith != 0 ? 3000 : 0};
        std::memcpy(buffer, state, sizeof state);
        *written = int(sizeof state);
        ++queries;
        return true;
    }
    int starts = 0, stops = 0, queries = 0;
    bool recording = false;
    int failWith = 0;
};

} // namespace

class TestPlaybackPageWindow : public QObject
{
    Q_OBJECT

    PageFixture f;
    // The ports of clipThatCannotWriteStops, kept until the page has gone.
    std::map<int, std::unique_ptr<ClipPort>> m_clipPorts;

    CDevRecordSearchWidget* Panel() { return f.page->DeviceSearch(); }
    // Window 0 plays a record file of the device (the start answered).
    int PlayFile(int window, int device, int channel, int files = 1)
    {
        CAppContext::Instance()->m_activePlaybackWnd = window;
        Series_Play_Info_t s;
        s.deviceId = device;
        s.channel = channel;
        for (int i = 0; i < files; ++i)
            s.files.push_back(PageEntry(device, channel, 3, 1000 + 100 * i, 1100 + 100 * i));
        f.page->slot_StartFilePlayback(s);
        const LogicMsg start = f.Sent(LMSG_START_PLAYBACK).back();
        f.Respond(start, 0);
        return start.Word(4);
    }

private slots:
    void init() { QVERIFY(f.Setup()); }
    void cleanup()
    {
        f.Teardown();
        f.realGrid = false;
        m_clipPorts.clear();
    }

    // A double click on the timer slider, or Play on the idle active window,
    // plays the checked channels by time from the selected time; the grid's
    // layouts decide how many windows show. Play leaves the window's
    // indicators (the searched time line) as they were.
    void windowCountsOfATimePlayback_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("byPlay");
        QTest::newRow("one") << 1 << 1 << false;
        QTest::newRow("two") << 2 << 4 << false;
        QTest::newRow("five") << 5 << 6 << false;
        QTest::newRow("seven") << 7 << 7 << false;
        QTest::newRow("nine") << 9 << 9 << false;
        QTest::newRow("one, Play") << 1 << 1 << true;
        QTest::newRow("two, Play") << 2 << 4 << true;
    }
    void windowCountsOfATimePlayback()
    {
        QFETCH(int, channels);
        QFETCH(int, shown);
        QFETCH(bool, byPlay);
        CDataManager::Instance()->EditDevice(f.devA, [](DEVICE_INFO& d) { d.TotalChannel = 9; });
        Panel()->AddDevice(f.devA);
        const int64_t day = LocalSecs(Panel()->Form()->m_calendar->selectedDate(), QTime(0, 0));
        for (int c = 0; c < channels; ++c) {
            QVERIFY(Panel()->CheckChannel(f.devA, c, true));
            const RecordFileInfo e = PageEntry(f.devA, c, 3, day + 3600, day + 7200);
            CPlaybackRegistry::Instance()->MergeResultSet(100 + c, &e, 1);
        }
        f.grid->selected[0] = 1;
        f.grid->selected[1] = 30;
        const int resets = f.grid->resets[0];
        if (byPlay)
            emit f.grid->sig_OnWndBtnClick(0, BTN_PLAY);
        else
            emit f.grid->sig_TimerSliderdbClicked(0);
        QCOMPARE(f.grid->resets[0], resets);
        QVERIFY(!f.grid->shown.empty());
        QCOMPARE(f.grid->shown.back(), shown);
        QCOMPARE(int(f.Sent(LMSG_START_PLAYBACK).size()), channels);
        QCOMPARE(f.handle->SyncGroup(), channels > 1);
        for (int c = 0; c < channels; ++c)
            QCOMPARE(f.Wnd(c)->State(), 2);
        Time_Play_Info_t t;
        QVERIFY(CPlaybackRegistry::Instance()->FindTimePlay(f.Wnd(0)->PlayId(), t));
        QCOMPARE(int64_t(t.playFrom), day + 5400);
        QCOMPARE(int64_t(t.rangeStart), day);
    }

    // With the grid library's own tool bar: a reset of the active window
    // (Stop, or a click on an idle window) disables its buttons; a search
    // with results then enables Play again, and Play on the idle active
    // window plays the searched channel by time from the selected time, in
    // that window, which stays active and in sight.
    void playAfterAResetAndASearch_data()
    {
        QTest::addColumn<bool>("byStop");
        QTest::newRow("play, Stop, search, Play") << true;
        QTest::newRow("empty window clicked, search, Play") << false;
    }
    void playAfterAResetAndASearch()
    {
        QFETCH(bool, byStop);
        f.Teardown();
        f.realGrid = true;
        QVERIFY(f.Setup());
        auto* pane = qobject_cast<CViewPane*>(f.page->Grid()->Widget());
        QVERIFY(pane);
        auto* play = pane->findChild<QAbstractButton*>(QStringLiteral("m_playBtn"));
        auto* stop = pane->findChild<QAbstractButton*>(QStringLiteral("m_stopBtn"));
        QVERIFY(play && stop);
        Panel()->AddDevice(f.devA);
        QVERIFY(Panel()->CheckChannel(f.devA, 2, true));
        const int64_t day = LocalSecs(Panel()->Form()->m_calendar->selectedDate(), QTime(0, 0));
        auto search = [&] {
            Panel()->slot_btnSearch();
            const LogicMsg query = f.Sent(LMSG_QUERY_RECORD_FILES).back();
            const RecordFileInfo e = PageEntry(f.devA, 2, 3, day + 3600, day + 7200);
            CPlaybackRegistry::Instance()->MergeResultSet(query.Word(4), &e, 1);
            f.Respond(query, 0);
            QCoreApplication::processEvents();
        };
        // Play clicked: whether the active window, still active and in
        // sight, now plays channel 2 by time from 1:30, its start answered.
        auto playClicked = [&] {
            const int active = CAppContext::Instance()->m_activePlaybackWnd.load();
            const size_t before = f.Sent(LMSG_START_PLAYBACK).size();
            f.page->Grid()->SetTimerSliderPose(1, 30, 0);
            play->click();
            QCoreApplication::processEvents();
            if (f.Sent(LMSG_START_PLAYBACK).size() != before + 1)
                return false;
            f.Respond(f.Sent(LMSG_START_PLAYBACK).back(), 0);
            QCoreApplication::processEvents();
            CPlayWndInfo* wnd = f.Wnd(active);
            Time_Play_Info_t t;
            return CAppContext::Instance()->m_activePlaybackWnd.load() == active && wnd->State() == 2
                && wnd->Channel() == 2 && f.page->Grid()->Surface(active)->isVisibleTo(pane)
                && CPlaybackRegistry::Instance()->FindTimePlay(wnd->PlayId(), t) && int64_t(t.playFrom) == day + 5400;
        };
        if (byStop) {
            search();
            QVERIFY(playClicked());
            QVERIFY(stop->isEnabled());
            stop->click();
            QCoreApplication::processEvents();
            QCOMPARE(f.Wnd(0)->State(), 0);
        } else {
            f.page->Grid()->SetShowWndNo(4);
            QTest::mouseClick(f.page->Grid()->Surface(1), Qt::LeftButton);
            QCOMPARE(CAppContext::Instance()->m_activePlaybackWnd.load(), 1);
        }
        QVERIFY(!play->isEnabled());
        search();
        QVERIFY(play->isEnabled());
        QVERIFY(playClicked());
    }

    // Progress reaches the window that plays the play id, not one that
    // plays something else; after a seek it is held back until 3 s passed.
    void progressByPlayIdAndAfterASeek()
    {
        const int playId = PlayFile(0, f.devA, 0);
        f.Event(3, 0, playId, 250);
        QCOMPARE(f.grid->progress[0], std::vector<int>{250});
        f.Event(3, 0, playId + 1000, 300);
        QCOMPARE(f.grid->progress[0].size(), size_t(1));
        emit f.grid->sig_SliderMoved(0, 500);
        const LogicMsg seek = f.Sent(LMSG_SEEK_PLAYBACK).back();
        QCOMPARE(seek.Word(11), 500);
        f.Event(3, 0, playId, 510);               // seek not answered yet
        f.Respond(seek, 0);
        QCOMPARE(f.grid->speed[0], 1024);
        f.Event(3, 0, playId, 520);               // answered, but within 3 s
        QCOMPARE(f.grid->progress[0].size(), size_t(1));
        f.Wnd(0)->SetSeekTime(uint32_t(time(nullptr) - 3));
        f.Event(3, 0, playId, 530);
        QCOMPARE(f.grid->progress[0].back(), 530);
        QCOMPARE(f.Wnd(0)->SeekTime(), 0u);
    }

    // The end mark of the last file stops and resets the window; of an
    // earlier one it goes on with the next file under the same play id.
    void endOfFiles()
    {
        const int playId = PlayFile(0, f.devA, 0, 2);
        f.Event(3, 0, playId, 10000);
        const LogicMsg stop = f.Sent(LMSG_STOP_PLAYBACK).back();
        QCOMPARE(stop.Word(10), 0);
        QCOMPARE(f.Sent(LMSG_START_PLAYBACK).back().Word(4), playId);
        QCOMPARE(f.Wnd(0)->State(), 2);
        f.Event(3, 0, playId, 10000);
        QCOMPARE(f.Sent(LMSG_STOP_PLAYBACK).back().Word(10), 1);
        QCOMPARE(f.Wnd(0)->State(), 0);
    }

    // Capture and clip names: by the table of names, in their folders, the
    // device name cleaned, a second file of the same second "_1".
    void captureAndClipNames()
    {
        CDataManager::Instance()->EditDevice(f.devB, [](DEVICE_INFO& d) { DEVICE_INFO::SetText(d.DevName, "../up/Yard"); });
        PlayFile(3, f.devA, 2);
        QString path;
        QVERIFY(f.page->BuildFileName(1, 3, path, 0));
        QCOMPARE(path, QDir(f.dir.filePath("pictures")).filePath("Gate_3_3CapTime_20240501_130405.jpg"));
        QVERIFY(Touch(path));
        QString again;
        QVERIFY(f.page->BuildFileName(1, 3, again, 0));
        QCOMPARE(again, QDir(f.dir.filePath("pictures")).filePath("Gate_3_3CapTime_20240501_130405_1.jpg"));
        QVERIFY(f.page->BuildFileName(2, 3, path, 1));
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("0_Net_Gate_3_3_StartTime_20240501_130405.avi"));
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(f.dir.filePath("clips")).absolutePath());
        // A name that would climb out of the folder stays in it.
        PlayFile(4, f.devB, 0);
        QVERIFY(f.page->BuildFileName(1, 4, path, 1));
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(f.dir.filePath("pictures")).absolutePath());
        QVERIFY(!QFileInfo(path).fileName().contains('/'));
        QVERIFY(QFileInfo(path).fileName().endsWith(QStringLiteral("_1_4CapTime_20240501_130405.bmp")));
        // A local file's capture and clip.
        f.Wnd(5)->Modify([](PlayWndState& s) { s.nState = 3; });
        QVERIFY(f.page->BuildFileName(1, 5, path, 0));
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("WndNo_5CapTime_20240501_130405.jpg"));
        QVERIFY(f.page->BuildFileName(2, 5, path, 0));
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Local_WndNo_5_StartTime_20240501_130405.h264"));
        // A device gone from the store: no name, no message.
        PlayFile(6, f.devA, 0);
        QCOMPARE(CDataManager::Instance()->DeleteDevice(f.devA), 0);
        f.prompts.clear();
        QVERIFY(!f.page->BuildFileName(1, 6, path, 0));
        QVERIFY(f.prompts.isEmpty());
    }

    // A clip recorded with the window's Record button whose file a write
    // error ends (here its drive full) is stopped within a second or so:
    // the player's recording ended, the button off, and the operator told
    // why. A clip that writes goes on.
    void clipThatCannotWriteStops()
    {
        std::map<int, std::unique_ptr<ClipPort>>& ports = m_clipPorts;
        f.handle->SetPortLookup([&ports](int number) -> CDecodeChannel* {
            std::unique_ptr<ClipPort>& port = ports[number];
            if (!port)
                port = std::make_unique<ClipPort>();
            return port.get();
        });
        const auto count = [&](int ClipPort::*field) {
            int n = 0;
            for (const auto& p : ports)
                n += (*p.second).*field;
            return n;
        };
        PlayFile(0, f.devA, 0);
        PlayFile(1, f.devA, 1);
        emit f.grid->sig_OnWndBtnClick(0, BTN_RECORD);
        emit f.grid->sig_OnWndBtnClick(1, BTN_RECORD);
        QVERIFY(f.Wnd(0)->Recording() && f.Wnd(1)->Recording());
        QCOMPARE(f.grid->buttons[std::make_pair(0, int(BTN_RECORD))], 1);
        QCOMPARE(count(&ClipPort::starts), 2);
        for (auto& p : ports)
            p.second->failWith = ENOSPC;
        QVERIFY(WaitUntil([&] { return !f.Wnd(0)->Recording() && !f.Wnd(1)->Recording(); }, 10000));
        QCOMPARE(f.grid->buttons[std::make_pair(0, int(BTN_RECORD))], 0);
        QCOMPARE(f.grid->buttons[std::make_pair(1, int(BTN_RECORD))], 0);
        QCOMPARE(count(&ClipPort::stops), 2);
        const QString folder = QDir::cleanPath(f.dir.filePath(QStringLiteral("clips")));
        QCOMPARE(f.prompts, (QStringList{Tr("Tip.Clip recording stopped").arg("1", folder, qt_error_string(ENOSPC)),
                                         Tr("Tip.Clip recording stopped").arg("2", folder, qt_error_string(ENOSPC))}));
        // A clip that writes is left alone.
        for (auto& p : ports)
            p.second->failWith = 0;
        emit f.grid->sig_OnWndBtnClick(0, BTN_RECORD);
        QVERIFY(f.Wnd(0)->Recording());
        const int queries = count(&ClipPort::queries);
        QVERIFY(WaitUntil([&] { return count(&ClipPort::queries) >= queries + 2; }, 10000));
        QCOMPARE(count(&ClipPort::stops), 2);
        QVERIFY(f.Wnd(0)->Recording());
        emit f.grid->sig_OnWndBtnClick(0, BTN_RECORD);
        QVERIFY(!f.Wnd(0)->Recording());
        QCOMPARE(count(&ClipPort::stops), 3);
    }

    // A path of 256 bytes or more does not fit the records: refused with a
    // message, never cut.
    void pathsThatDoNotFitAreRefused()
    {
        const QString deep = f.dir.filePath(QString(240, QLatin1Char('p')));
        CDataManager::Instance()->m_settings.PicturePath = deep;
        PlayFile(1, f.devA, 0);
        QString path;
        QVERIFY(!f.page->BuildFileName(1, 1, path, 0));
        QVERIFY(path.isEmpty());
        QCOMPARE(f.prompts, QStringList{Tr("Tip.The path is too long!")});
        // An opened file likewise.
        f.prompts.clear();
        f.fileAnswer = QStringLiteral("/") + QString(300, QChar(0x00E9));
        emit f.grid->sig_OnWndBtnClick(2, BTN_OPEN);
        QCOMPARE(f.prompts, QStringList{Tr("Tip.The path is too long!")});
        QCOMPARE(f.Wnd(2)->State(), 0);
    }

    // A device picture is fetched to a file of its own in the cache folder;
    // a local picture opens by its file URL.
    void pictures()
    {
        Series_Play_Info_t s;
        s.deviceId = f.devA;
        s.pictureFlag = 1;
        s.files.push_back(PageEntry(f.devA, 0, 13, 1000, 1001, 1, "pic.jpg"));
        f.page->slot_StartFilePlayback(s);
        const LogicMsg fetch = f.Sent(LMSG_START_PLAYBACK).back();
        QCOMPARE(fetch.Word(5), 2);
        const QString path = QString::fromUtf8(fetch.area1);
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(f.dir.filePath("cache")).absolutePath());
        QVERIFY(QFileInfo(path).fileName() != QStringLiteral("tmp.jpg"));
        Series_Play_Info_t stored;
        QVERIFY(CPlaybackRegistry::Instance()->FindSeriesPlay(fetch.Word(4), stored));
        QCOMPARE(int(stored.showPicture), 1);
        QVERIFY(Touch(path));
        f.page->slot_StartFilePlayback(s);
        QVERIFY(QString::fromUtf8(f.Sent(LMSG_START_PLAYBACK).back().area1) != path);

        const QString local = f.dir.filePath(QStringLiteral("a #1 ?.jpg"));
        Series_Play_Info_t l;
        l.localFlag = 1;
        l.pictureFlag = 1;
        l.files.push_back(PageEntry(f.devA, 0, 14, 1000, 1000, 1, local.toUtf8().constData()));
        f.page->slot_StartFilePlayback(l);
        QCOMPARE(f.opened.size(), 1);
        QCOMPARE(f.opened[0], QUrl::fromLocalFile(local));
        QCOMPARE(f.opened[0].toLocalFile(), local);
    }

    // The tool box: the download list replaces the grid; a search item
    // brings it back.
    void toolBoxSwitchesTheMainArea()
    {
        f.page->ToolBox()->setCurrentItem(2);
        QCOMPARE(f.page->MainAreaWidget(), static_cast<QWidget*>(f.page->Downloads()));
        f.page->ToolBox()->setCurrentItem(1);
        QCOMPARE(f.page->MainAreaWidget(), static_cast<QWidget*>(f.grid));
        QCOMPARE(f.grid->viewType, 0);   // idle window, local search: progress slider
        f.page->ToolBox()->setCurrentItem(0);
        QCOMPARE(f.grid->viewType, 1);
    }

    // Escape leaves the page where it is (a dialog's Escape would hide it
    // over a live view with its playbacks still running); its close button
    // still hides it.
    void escapeKeepsThePage()
    {
        f.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        PlayFile(0, f.devA, 0);
        QTest::keyClick(f.page.get(), Qt::Key_Escape);
        QVERIFY(f.page->isVisible());
        QCOMPARE(f.Wnd(0)->State(), 2);
        QVERIFY(QMetaObject::invokeMethod(f.page.get(), "on_closeBtn_clicked"));
        QVERIFY(!f.page->isVisible());
        QCOMPARE(f.Wnd(0)->State(), 0);
    }

    // A device going offline closes the windows that play it.
    void deviceOfflineResetsItsWindows()
    {
        PlayFile(0, f.devA, 0);
        PlayFile(1, f.devB, 0);
        const int resets = f.grid->resets[0];
        f.page->slot_DelGroupDev(f.devA, 0, 1);
        QCOMPARE(f.Wnd(0)->State(), 0);
        QCOMPARE(f.Wnd(1)->State(), 2);
        QCOMPARE(f.Sent(LMSG_STOP_PLAYBACK).back().Word(12), 0);
        QCoreApplication::processEvents();
        QVERIFY(f.grid->resets[0] > resets);
        // Stop from the grid and the page buttons close the others.
        emit f.grid->sig_OnWndBtnClick(1, BTN_STOP);
        QCOMPARE(f.Wnd(1)->State(), 0);
    }
};

QTEST_MAIN(TestPlaybackPageWindow)
#include "tst_playbackpage_window.moc"
