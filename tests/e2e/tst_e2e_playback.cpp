// The playback page end to end on a display, against a devsim recorder of its
// own (RavnSDK "rec": 2 channels, 352x288 at 25 fps, two days of 20-second
// recordings) and a Wren recorder (Merlin "wren": 2 channels, a picture every
// half hour):
//   0. the real program, logging in by itself: its playback tab clicked
//      (xdotool) lays the playback window over it;
//   1-7. in this process, through the main window's real start (adapters,
//      player, logic layer, grid and renderers): both channels searched for
//      yesterday 10:00-11:00 (the table lists exactly devsim's files of the
//      first channel, the time line colours exactly their seconds); the
//      pictures of the Wren recorder searched for one channel and for both
//      (the table lists the three of the hour, one opened and one downloaded
//      as the device's JPEG); Play
//      on the idle window played by time in two windows, Stop on the bar,
//      a new search and Play again, then the timer slider played by time in
//      two windows; a row played (progress,
//      pause, 2X, seek); two captures within a second; two rows downloaded
//      to 100% and decoded frame for frame by the player library, the
//      first row then removed by a press on its delete button (its file
//      kept); a capture into a drive with no room told and leaving no
//      picture; a row downloaded into a drive with no room (a small drive of
//      the test's own, filled) ends failed, says why, and never shows 100%;
//      the local
//      index listing and playing one of them, not listing a gone file; the
//      recorder vanishing during a search and a playback.
// Grabs and report.json go to $VANTOR_E2E_OUT/playback.
#include "tests/common/RecordIndex.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/SmallDrive.h"
#include "core/Tr.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/VideoChecks.h"

#include "ViewPane.h"
#include "app/MainWidget.h"
#include "app/TipsDlg.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/PlayWndInfo.h"
#include "core/StorageIndex.h"
#include "device/PlaybackRegistry.h"
#include "logic/PlaybackHandle.h"
#include "logic/ProcessServices.h"
#include "media/PlaybackSession.h"
#include "pages/playback/DevRecordSearchWidget.h"
#include "pages/playback/DownloadList.h"
#include "pages/playback/LocalRecordSearchWidget.h"
#include "pages/playback/PlayBackDlg.h"
#include "pages/playback/PlaybackGrid.h"
#include "pages/playback/RecordDeviceTree.h"
#include "pages/playback/SearchResultFrame.h"
#include "standins/player/PlayApi.h"
#include "widgets/ToolBox.h"

#include "ui_DevRecordSearchWidget.h"
#include "ui_LocalRecordSearchWidget.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLibrary>
#include <QSet>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

#include <condition_variable>
#include <mutex>

namespace {

const char kPassword[] = "e2ePlay1";
const char kTitle[] = "Vantor3 playback e2e";
const int kRec = 10;
const int kWren = 11;
const int kWrenPictureSeconds = 1800;

const char* kScenario = R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 60000,
  "devices": [
    {"id": "rec", "kind": "ravn", "user": "admin", "password": "admin", "deviceType": "nvr",
     "channels": 2, "recordDays": 2, "recordFileSeconds": 20,
     "streams": {"main": {"width": 352, "height": 288, "fps": 25},
                 "sub": {"width": 352, "height": 288, "fps": 25}}},
    {"id": "wren", "kind": "wren", "user": "admin", "password": "admin", "deviceType": "dvr",
     "channels": 2, "recordDays": 2, "wren": {"pictureSeconds": 1800},
     "streams": {"main": {"width": 176, "height": 144, "fps": 10},
                 "sub": {"width": 176, "height": 144, "fps": 10}}}
  ]
})";

using E2e::GrabRect;
using E2e::GrabWidget;
using E2e::GreyLevels;

// Whether the surface plays video: video shows, and two grabs of video
// 700 ms apart differ.
bool Moves(QWidget* surface, int timeoutMs)
{
    QImage a, b;
    return E2e::PlaysVideo(E2e::GrabOf(surface), a, b, timeoutMs);
}

// The files devsim finds for a channel, as a client of its own asks.
Json::Value DevsimFiles(const DevsimProcess& sim, int channel, int64_t start, int64_t end, int type = 0)
{
    simlink::Link l;
    Json::Value rep;
    if (!l.open("127.0.0.1", sim.devicePort("rec"), 2000, {}))
        return rep;
    Json::Value login;
    login["op"] = "login";
    login["user"] = "admin";
    login["password"] = "admin";
    if (l.request(login, nullptr, 5000) != 0)
        return rep;
    Json::Value find;
    find["op"] = "record.find";
    find["channel"] = channel;
    find["type"] = type;
    find["start"] = Json::Int64(start);
    find["end"] = Json::Int64(end);
    find["max"] = 320;
    l.request(find, &rep, 10000);
    return rep["files"];
}

// Frames the player library decodes of a downloaded file (stream framing).
struct DecodeCount {
    std::mutex mutex;
    std::condition_variable cv;
    int frames = 0;
};

void OnDecoded(int32_t, const char*, int32_t, int32_t, int32_t, int32_t, int32_t, void* user)
{
    auto* c = static_cast<DecodeCount*>(user);
    std::lock_guard<std::mutex> lock(c->mutex);
    ++c->frames;
    c->cv.notify_all();
}

int DecodeFile(const QString& path, int port, int expected)
{
    QLibrary lib(QStringLiteral(VANTOR_DIST_DIR "/bin/SDK/PlaySDK/libPlaySDK.so"));
    if (!lib.load())
        return -1;
    auto open = reinterpret_cast<decltype(&PlayApi_OpenStreamEx)>(lib.resolve("PlayApi_OpenStreamEx"));
    auto start = reinterpret_cast<decltype(&PlayApi_StartPlay)>(lib.resolve("PlayApi_StartPlay"));
    auto input = reinterpret_cast<decltype(&PlayApi_InputData)>(lib.resolve("PlayApi_InputData"));
    auto close = reinterpret_cast<decltype(&PlayApi_CloseStream)>(lib.resolve("PlayApi_CloseStream"));
    QFile f(path);
    if (!open || !start || !input || !close || !f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = f.readAll();
    DecodeCount count;
    open(port, 7680000, PLAYAPI_STREAM_REALTIME, OnDecoded, 1, &count);
    start(port, 0);
    for (int pos = 0; pos < bytes.size();) {
        const int n = std::min(64 * 1024, bytes.size() - pos);
        if (input(port, bytes.constData() + pos, n, 0))
            pos += n;
        else
            QThread::msleep(1);
    }
    {
        std::unique_lock<std::mutex> lock(count.mutex);
        count.cv.wait_for(lock, std::chrono::seconds(30), [&] { return count.frames >= expected; });
    }
    QThread::msleep(200);   // a frame beyond the expected would show now
    close(port);
    std::lock_guard<std::mutex> lock(count.mutex);
    return count.frames;
}

} // namespace

class TestE2ePlayback : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QJsonObject m_report;
    QString m_out;
    QStringList m_prompts;
    std::mutex m_promptMutex;
    QStringList m_openedPictures;  // pictures the page had shown, by their files

    TestTree::Profile MakeProfile()
    {
        TestTree::Profile p = E2e::AutoLoginProfile(kPassword, kTitle);
        TestTree::Device d;
        d.id = kRec;
        d.name = QStringLiteral("rec");
        d.port = m_sim.devicePort("rec");
        d.password = QStringLiteral("admin");
        d.channels = 2;
        d.deviceType = 1;
        p.devices << d;
        TestTree::Device w = d;
        w.id = kWren;
        w.name = QStringLiteral("wren");
        w.port = m_sim.devicePort("wren");
        w.maker = 4;  // Merlin
        p.devices << w;
        return p;
    }
    void Save(const QImage& img, const char* name) { img.save(m_out + QLatin1Char('/') + QLatin1String(name)); }
    bool Prompted(const char* key)
    {
        std::lock_guard<std::mutex> lock(m_promptMutex);
        return m_prompts.contains(Tr(key));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        QVERIFY(m_sim.start(kScenario));
        m_out = E2e::OutFolder("playback");
    }
    void cleanupTestCase()
    {
        E2e::Report(m_out, m_report);
        QVERIFY(m_sim.stop());
    }

    // 0. The program: its playback tab lays the playback window over it.
    void programShowsThePlaybackWindow()
    {
        QVERIFY2(!E2e::Run("xdotool", {"version"}).isEmpty(), "xdotool is needed (scripts/setup installs it)");
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(MakeProfile(), true));
        E2e::Client client;
        QVERIFY(client.Start(tree.Program(), {}, tree.Root() + "/tips.log"));
        const QString window = E2e::FindWindow(kTitle, 60000, QSize(800, 600));
        QVERIFY2(!window.isEmpty(), client.Stderr().right(2000).constData());
        const QString pid = QString::number(client.Process()->processId());
        auto visible = [&] {
            return E2e::Run("xdotool", {"search", "--onlyvisible", "--pid", pid}).split('\n', Qt::SkipEmptyParts).size();
        };
        const int before = visible();
        // The tab row lies under the 40-pixel logo strip; the playback tab is
        // the second of the 80-pixel tabs.
        E2e::Click(window, QPoint(120, 51));
        QVERIFY2(WaitUntil([&] { return visible() > before; }, 20000), client.Stderr().right(2000).constData());
        QTest::qWait(500);
        const QRect frame = E2e::WindowGeometry(window);
        const QImage shot = GrabRect(frame);
        Save(shot, "program_playback.png");
        QVERIFY(GreyLevels(shot) > 4);
        m_report["programPlayback"] = true;
        client.Terminate();
        QVERIFY(client.WaitEnd(30000));
        TestTree::ProgramTree::WriteFile(m_out + "/program.log", client.Stderr());
        const QByteArray exitFault = E2e::ExitFault(client, 0);
        QVERIFY2(exitFault.isEmpty(), exitFault.constData());
    }

    // 1-7 in this process, through the main window's start.
    void playbackInProcess()
    {
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(MakeProfile(), true));
        const QString root = tree.Root();
        for (const char* folder : {"pictures", "clips", "downloads"})
            QVERIFY(QDir(root).mkpath(QLatin1String(folder)));
        DialogTest::UseTree(tree);
        ProcessServicesOptions services;
        services.programFolder = tree.Bin();
        ProcessServices::Start(services);
        CDataManager* store = CDataManager::Instance();
        QVERIFY(store->SetLoginUser("admin"));
        QCOMPARE(store->CheckLoginPassword(QString::fromLatin1(kPassword)), 0);
        store->LoadAll();
        store->m_settings.PicturePath = root + "/pictures";
        store->m_settings.HandleRecordPath = root + "/clips";
        store->m_settings.RemoteRecordPath = root + "/downloads";
        store->SaveSettings();
        // The local index lives in "../User" beside this program: a fresh one.
        QVERIFY(RecordIndex::StartAfresh(QCoreApplication::applicationDirPath()));
        PlaybackEnv shown;
        shown.openPicture = [this](const QString& path) {
            std::lock_guard<std::mutex> lock(m_promptMutex);
            m_openedPictures << path;
        };
        PlaybackEnv::SetDefault(shown);
        TipsDlg::SetScript([this](const QString& text, const QString&, bool, int) {
            std::lock_guard<std::mutex> lock(m_promptMutex);
            m_prompts << text;
            return 1;
        });
        {
            auto window = std::make_unique<CMainWidget>();
            QVERIFY(window->UiBuilt());
            window->resize(1280, 900);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            window->LoginAllDevices();
            RunSteps(window.get(), root);
            window->CloseAllWork();
        }
        TipsDlg::SetScript(nullptr);
        PlaybackEnv::SetDefault(PlaybackEnv());
        ProcessServices::Stop();
        DialogTest::DropServices();
    }

private:
    void RunSteps(CMainWidget* window, const QString& root)
    {
        CDataManager* store = CDataManager::Instance();
        CAppContext* hub = CAppContext::Instance();
        QVERIFY(WaitUntil([&] {
            return store->GetDeviceState(kRec) == DEVICE_STATE_ONLINE
                && store->GetDeviceState(kWren) == DEVICE_STATE_ONLINE;
        }, 60000));
        window->slot_ChangePage(1);
        CPlayBackDlg* page = window->m_pPlayBackDlg;
        QVERIFY(page && page->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(page));
        CDevRecordSearchWidget* panel = page->DeviceSearch();
        QVERIFY(WaitUntil([&] {
            QTreeWidgetItem* item = panel->Tree()->DeviceItem(kRec);
            QTreeWidgetItem* wren = panel->Tree()->DeviceItem(kWren);
            return item && item->childCount() == 2 && wren && wren->childCount() == 2;
        }, 30000));
        auto* pane = qobject_cast<CViewPane*>(page->Grid()->Widget());
        QVERIFY(pane);
        CSearchResultFrame* table = page->ResultTable();

        // 1. Both channels, yesterday 10:00-11:00.
        const QDate yesterday = QDate::currentDate().addDays(-1);
        const int64_t from = QDateTime(yesterday, QTime(10, 0)).toSecsSinceEpoch();
        const int64_t to = QDateTime(yesterday, QTime(11, 0)).toSecsSinceEpoch();
        QVERIFY(panel->CheckChannel(kRec, 0, true));
        QVERIFY(panel->CheckChannel(kRec, 1, true));
        panel->Form()->m_calendar->setSelectedDate(yesterday);
        panel->Form()->m_timeBeg->setTime(QTime(10, 0));
        panel->Form()->m_timeEnd->setTime(QTime(11, 0));
        QSignalSpy ended(panel, &CDevRecordSearchWidget::sig_EnableSearch);
        panel->Form()->m_btnSearch->click();
        QVERIFY(WaitUntil([&] { return ended.count() >= 1 && table->RowCount() > 0; }, 30000));
        const Json::Value files = DevsimFiles(m_sim, 0, from, to);
        QVERIFY(files.size() > 0);
        int listed = 0;
        bool same = table->RowCount() == int(files.size());
        for (int r = 0; r < table->RowCount() && same; ++r) {
            const RecordFileInfo* e = table->RowEntry(r);
            same = e && e->channel == 0 && int64_t(e->startTime) == files[r]["start"].asInt64()
                   && int64_t(e->endTime) == files[r]["end"].asInt64();
            ++listed;
        }
        m_report["searchRows"] = table->RowCount();
        m_report["devsimFiles"] = int(files.size());
        QVERIFY2(same, "the table lists devsim's files of channel 0");
        std::vector<uint32_t> expected(86400, 0x80808080u);
        const int64_t midnight = QDateTime(yesterday, QTime(0, 0)).toSecsSinceEpoch();
        for (const Json::Value& f : files) {
            const int64_t s = std::max<int64_t>(f["start"].asInt64(), midnight);
            const int64_t e = std::min<int64_t>(f["end"].asInt64(), midnight + 86400);
            for (int64_t t = s; t < e; ++t)
                expected[size_t(t - midnight)] = CPlaybackHandle::TypeColour(0);
        }
        const bool timelineExact = page->Timeline() == expected;
        m_report["timelineExact"] = timelineExact;
        QVERIFY(timelineExact);

        // 1b. Pictures of every type ("Picture", type "All"): the table
        // lists what devsim keeps of each picture type together, the
        // pictures of channel 0 in the hour; then the recordings again.
        panel->Form()->m_radioPicture->click();
        panel->Form()->m_cmbsearchtype->setCurrentIndex(0);
        ended.clear();
        panel->Form()->m_btnSearch->click();
        QVERIFY(WaitUntil([&] { return ended.count() >= 1; }, 30000));
        QSet<QString> devsimPictures;
        for (int type = 11; type <= 14; ++type)
            for (const Json::Value& f : DevsimFiles(m_sim, 0, from, to, type))
                devsimPictures.insert(QString::fromStdString(f["name"].asString()));
        QSet<QString> listedPictures;
        for (int r = 0; r < table->RowCount(); ++r)
            if (const RecordFileInfo* e = table->RowEntry(r))
                if (e->channel == 0)
                    listedPictures.insert(QString::fromLatin1(e->fileName));
        m_report["pictureRowsOfEveryType"] = table->RowCount();
        page->slot_ShowSearchResult();
        QVERIFY(QTest::qWaitForWindowExposed(table));
        QTest::qWait(300);
        const QImage listedShot = GrabWidget(table);
        Save(listedShot, "pictures-of-every-type.png");
        QVERIFY(E2e::DistinctColours(listedShot, listedShot.rect()) > 4);
        table->hide();
        QVERIFY2(!devsimPictures.isEmpty() && listedPictures == devsimPictures,
                 qPrintable(QStringLiteral("%1 pictures listed, devsim keeps %2 of types 11 to 14")
                                .arg(listedPictures.size())
                                .arg(devsimPictures.size())));

        // 1c. The pictures of the Wren recorder, one every half hour: of one
        // channel (the page asks with the capability byte 0), then of both
        // (with the byte of the device's login): the three of the hour each
        // time; a row opened is shown, a row downloaded is kept, both the
        // device's JPEG.
        QVERIFY(panel->CheckChannel(kRec, 0, false));
        QVERIFY(panel->CheckChannel(kRec, 1, false));
        QVERIFY(panel->CheckChannel(kWren, 0, true));
        ended.clear();
        panel->Form()->m_btnSearch->click();
        QVERIFY(WaitUntil([&] { return ended.count() >= 1; }, 30000));
        const QVector<qint64> wrenTimes = {from, from + kWrenPictureSeconds, to};
        QVector<qint64> listedTimes;
        for (int r = 0; r < table->RowCount(); ++r)
            if (const RecordFileInfo* e = table->RowEntry(r))
                listedTimes << (e->pictureFlag && e->channel == 0 ? qint64(e->startTime) : -1);
        m_report["wrenPictureRows"] = table->RowCount();
        page->slot_ShowSearchResult();
        QVERIFY(QTest::qWaitForWindowExposed(table));
        QTest::qWait(300);
        Save(GrabWidget(table), "wren-pictures.png");
        table->hide();
        QVERIFY2(listedTimes == wrenTimes, qPrintable(QStringLiteral("%1 pictures listed of the Wren recorder's 3")
                                                          .arg(listedTimes.size())));
        auto isWrenPicture = [](const QString& path) {
            QFile f(path);
            const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            return bytes.size() == 2048 && bytes.startsWith("\xFF\xD8") && bytes.endsWith("\xFF\xD9");
        };
        hub->m_activePlaybackWnd = 0;
        table->slot_btnPlay(0);
        QString opened;
        QVERIFY(WaitUntil([&] {
            std::lock_guard<std::mutex> lock(m_promptMutex);
            opened = m_openedPictures.isEmpty() ? QString() : m_openedPictures.last();
            return !opened.isEmpty();
        }, 20000));
        m_report["wrenPictureOpened"] = isWrenPicture(opened);
        QVERIFY2(isWrenPicture(opened), qPrintable(opened));
        CDownloadList* pictureList = page->Downloads();
        table->slot_btnDown(1);
        QCOMPARE(pictureList->count(), 1);
        QVERIFY2(WaitUntil([&] { return pictureList->Row(0)->StatusText() == "100%"; }, 30000),
                 qPrintable(pictureList->Row(0)->StatusText()));
        const QString kept = pictureList->TaskOfRow(0)->path;
        m_report["wrenPictureDownloaded"] = isWrenPicture(kept);
        QVERIFY2(isWrenPicture(kept), qPrintable(kept));
        QToolButton* removeKept = pictureList->Row(0)->DeleteButton();
        QTest::mouseClick(removeKept, Qt::LeftButton, Qt::NoModifier, removeKept->rect().center());
        QCOMPARE(pictureList->count(), 0);
        QVERIFY(panel->CheckChannel(kWren, 1, true));
        ended.clear();
        panel->Form()->m_btnSearch->click();
        QVERIFY(WaitUntil([&] { return ended.count() >= 1; }, 30000));
        for (int channel = 0; channel < 2; ++channel) {
            VG_Record_Result_Info set;
            QVERIFY(CPlaybackRegistry::Instance()->FindResultSetByChannel(kWren, channel, set));
            QVector<qint64> found;
            for (int i = 0; i < set.total && size_t(i) < set.entries.size(); ++i)
                found << (set.entries[size_t(i)].pictureFlag ? qint64(set.entries[size_t(i)].startTime) : -1);
            m_report[QStringLiteral("wrenPicturesOfChannel%1").arg(channel + 1)] = found.size();
            QVERIFY2(found == wrenTimes, qPrintable(QStringLiteral("channel %1: %2 pictures of the Wren recorder's 3")
                                                        .arg(channel + 1)
                                                        .arg(found.size())));
        }
        QVERIFY(panel->CheckChannel(kWren, 0, false));
        QVERIFY(panel->CheckChannel(kWren, 1, false));
        QVERIFY(panel->CheckChannel(kRec, 0, true));
        QVERIFY(panel->CheckChannel(kRec, 1, true));

        panel->Form()->m_radioRecord->click();
        ended.clear();
        panel->Form()->m_btnSearch->click();
        QVERIFY(WaitUntil([&] { return ended.count() >= 1 && table->RowCount() == int(files.size()); }, 30000));

        // 2. The bar's Play on the idle window, then the timer slider
        // double-clicked: either way both channels play by time.
        page->Grid()->SetTimerSliderPose(10, 0, 5);
        auto* play = pane->findChild<QAbstractButton*>(QStringLiteral("m_playBtn"));
        QVERIFY(play && play->isVisible() && play->isEnabled());
        QTest::mouseClick(play, Qt::LeftButton);
        const bool playButtonPlays = WaitUntil(
            [&] { return hub->PlaybackWindow(0)->State() == 2 && hub->PlaybackWindow(1)->State() == 2; }, 10000);
        m_report["playButtonPlays"] = playButtonPlays;
        QVERIFY(playButtonPlays);
        QVERIFY(Moves(page->Grid()->Surface(0), 30000));
        // Stop on the bar resets the windows and disables Play; a new search
        // enables it again, and Play plays both channels by time once more.
        auto* stop = pane->findChild<QAbstractButton*>(QStringLiteral("m_stopBtn"));
        QVERIFY(stop && stop->isEnabled());
        const int stoppedIds[] = {hub->PlaybackWindow(0)->PlayId(), hub->PlaybackWindow(1)->PlayId()};
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(hub->PlaybackWindow(0)->State() == 0 && hub->PlaybackWindow(1)->State() == 0);
        QVERIFY(!play->isEnabled());
        QVERIFY(WaitUntil([&] {
            return E2e::Streams(m_sim, "rec") == 0 && !CPlaybackRegistry::Instance()->HasTimePlay(stoppedIds[0])
                && !CPlaybackRegistry::Instance()->HasTimePlay(stoppedIds[1]);
        }, 20000));
        ended.clear();
        panel->Form()->m_btnSearch->click();
        QVERIFY(WaitUntil([&] { return ended.count() >= 1 && table->RowCount() > 0; }, 30000));
        const bool playEnabledAgain = play->isEnabled();
        m_report["playEnabledBySearch"] = playEnabledAgain;
        QVERIFY(playEnabledAgain);
        page->Grid()->SetTimerSliderPose(10, 0, 5);
        QTest::mouseClick(play, Qt::LeftButton);
        const bool playAfterStop = WaitUntil(
            [&] { return hub->PlaybackWindow(0)->State() == 2 && hub->PlaybackWindow(1)->State() == 2; }, 10000);
        m_report["playAfterStopAndSearch"] = playAfterStop;
        QVERIFY(playAfterStop);
        QVERIFY(Moves(page->Grid()->Surface(0), 30000));
        page->Handle()->CloseAllWindows();
        QVERIFY(WaitUntil([&] { return E2e::Streams(m_sim, "rec") == 0; }, 20000));
        page->Grid()->SetTimerSliderPose(10, 0, 5);
        QVERIFY(QMetaObject::invokeMethod(pane, "sig_TimerSliderdbClicked", Qt::DirectConnection, Q_ARG(int, 0)));
        QVERIFY(WaitUntil([&] { return hub->PlaybackWindow(0)->State() == 2 && hub->PlaybackWindow(1)->State() == 2; },
                          10000));
        int moving = 0;
        for (int w = 0; w < 2; ++w)
            moving += Moves(page->Grid()->Surface(w), 30000) ? 1 : 0;
        m_report["byTimeWindows"] = moving;
        QCOMPARE(moving, 2);
        page->Handle()->CloseAllWindows();
        QVERIFY(WaitUntil([&] { return E2e::Streams(m_sim, "rec") == 0; }, 20000));

        // 3. Row 1 played: progress, pause, faster, seek.
        QMetaObject::invokeMethod(pane, "sig_activeWnd", Qt::DirectConnection, Q_ARG(int, 0));
        hub->m_activePlaybackWnd = 0;
        QSignalSpy pose(page, &CPlayBackDlg::sig_wndPose);
        table->slot_btnPlay(0);
        CPlayWndInfo* w0 = hub->PlaybackWindow(0);
        QVERIFY(WaitUntil([&] { return w0->State() == 2 && w0->Answered(); }, 10000));
        QVERIFY(Moves(page->Grid()->Surface(0), 30000));
        auto lastPose = [&]() -> long {
            return pose.isEmpty() ? -1 : long(pose.last().at(1).toULongLong());
        };
        QVERIFY(WaitUntil([&] { return pose.size() >= 2 && lastPose() > long(pose.first().at(1).toULongLong()); },
                          15000));
        // The picture with the table beside it.
        page->slot_ShowSearchResult();
        table->move(page->geometry().right() - table->width() / 2, page->y());
        QVERIFY(QTest::qWaitForWindowExposed(table));
        QTest::qWait(300);
        Save(GrabRect(QGuiApplication::primaryScreen()->geometry()), "playback.png");
        table->hide();
        QMetaObject::invokeMethod(pane, "sig_OnWndBtnClick", Qt::DirectConnection, Q_ARG(int, 0),
                                  Q_ARG(Btn_type_EX, BTN_PLAY));
        QCOMPARE(w0->PlayStatus(), 2);
        // A picture decoded before the pause may still be on its way: the
        // picture then stands still.
        const bool pauseHolds = WaitUntil([&] {
            const QImage held = GrabWidget(page->Grid()->Surface(0));
            QTest::qWait(700);
            return GrabWidget(page->Grid()->Surface(0)) == held;
        }, 5000);
        m_report["pauseHolds"] = pauseHolds;
        QVERIFY(pauseHolds);
        QMetaObject::invokeMethod(pane, "sig_OnWndBtnClick", Qt::DirectConnection, Q_ARG(int, 0),
                                  Q_ARG(Btn_type_EX, BTN_PLAY));
        QMetaObject::invokeMethod(pane, "sig_OnWndBtnClick", Qt::DirectConnection, Q_ARG(int, 0),
                                  Q_ARG(Btn_type_EX, BTN_FAST));
        QCoreApplication::processEvents();
        m_report["speedText"] = pane->GetSpeedInfo();
        QCOMPARE(pane->GetSpeedInfo(), QStringLiteral("2X"));
        QMetaObject::invokeMethod(pane, "sig_OnWndBtnClick", Qt::DirectConnection, Q_ARG(int, 0),
                                  Q_ARG(Btn_type_EX, BTN_SLOW));
        pose.clear();
        QMetaObject::invokeMethod(pane, "sig_SliderMoved", Qt::DirectConnection, Q_ARG(int, 0), Q_ARG(int, 600));
        const bool seekMoved = WaitUntil([&] { return lastPose() >= 550 && lastPose() < 10000; }, 15000);
        m_report["seekMoved"] = seekMoved;
        QVERIFY(seekMoved);

        // 5. Two captures within one second: two files.
        for (int i = 0; i < 2; ++i)
            QMetaObject::invokeMethod(pane, "sig_OnWndBtnClick", Qt::DirectConnection, Q_ARG(int, 0),
                                      Q_ARG(Btn_type_EX, BTN_CAPTURE));
        QDir pictures(root + "/pictures");
        QVERIFY(WaitUntil([&] { return pictures.entryList(QDir::Files).size() >= 2; }, 10000));
        m_report["uniqueCaptures"] = pictures.entryList(QDir::Files).size();
        QCOMPARE(pictures.entryList(QDir::Files).size(), 2);
        // 5b. A capture into a drive with no room: no picture, not even an
        // empty one, and the operator is told why.
        if (SmallDrive::Unavailable().isEmpty()) {
            SmallDrive::Drive drive;
            QVERIFY2(drive.Mount(root + QStringLiteral("/pictures-full"), 1024), qPrintable(drive.Error()));
            QVERIFY(drive.Fill());
            store->m_settings.PicturePath = drive.Folder();
            int before;
            {
                std::lock_guard<std::mutex> lock(m_promptMutex);
                before = m_prompts.size();
            }
            QMetaObject::invokeMethod(pane, "sig_OnWndBtnClick", Qt::DirectConnection, Q_ARG(int, 0),
                                      Q_ARG(Btn_type_EX, BTN_CAPTURE));
            QStringList told;
            {
                std::lock_guard<std::mutex> lock(m_promptMutex);
                told = m_prompts.mid(before);
            }
            QCOMPARE(told, QStringList{Tr("Tip.The picture was not saved: the drive is full").arg("rec:1")});
            QCOMPARE(QDir(drive.Folder()).entryList(QDir::Files), QStringList{QStringLiteral("filler")});
            m_report["captureOnFullDriveTold"] = true;
            store->m_settings.PicturePath = root + "/pictures";
        }
        page->Handle()->CloseAllWindows();
        QVERIFY(WaitUntil([&] { return E2e::Streams(m_sim, "rec") == 0; }, 20000));

        // 4. Two rows downloaded in turn to 100%, each decoded frame for frame.
        table->SetRowChecked(0, true);
        table->SetRowChecked(1, true);
        table->slot_DownAll();
        page->ToolBox()->setCurrentItem(2);
        CDownloadList* list = page->Downloads();
        QCOMPARE(list->count(), 2);
        QVERIFY2(WaitUntil([&] {
            return list->Row(0)->StatusText() == "100%" && list->Row(1)->StatusText() == "100%";
        }, 90000), qPrintable(list->Row(0)->StatusText() + " / " + list->Row(1)->StatusText()));
        m_report["downloadsCompleted"] = 2;
        Save(GrabWidget(page), "downloads.png");
        Json::Value status = E2e::Status(m_sim, "rec")["downloads"];
        QVERIFY(status.size() >= 2);
        bool framesOk = true;
        QStringList downloaded;
        for (int i = 0; i < 2; ++i) {
            const Json::Value& sent = status[status.size() - 2 + i];
            const QString path = list->TaskOfRow(i)->path;
            downloaded << path;
            const int frames = int(sent["frames"].asUInt64());
            const int decoded = DecodeFile(path, 200 + i, frames);
            framesOk = framesOk && sent["ended"].asBool() && frames > 0 && decoded == frames;
            m_report[QStringLiteral("download%1Frames").arg(i)] = frames;
            m_report[QStringLiteral("download%1Decoded").arg(i)] = decoded;
        }
        m_report["downloadFramesOk"] = framesOk;
        QVERIFY(framesOk);
        // 4b. The first row removed by a press on its delete button: the
        // list shows the other row alone; the downloaded file stays.
        QToolButton* remove = list->Row(0)->DeleteButton();
        QVERIFY(remove->isVisible());
        QTest::mouseClick(remove, Qt::LeftButton, Qt::NoModifier, remove->rect().center());
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->TaskOfRow(0)->path, downloaded[1]);
        QCOMPARE(list->Row(0)->StatusText(), QStringLiteral("100%"));
        QVERIFY(QFileInfo(downloaded[0]).size() > 0);
        m_report["downloadRowRemoved"] = true;

        // 4c. A row downloaded into a drive with no room: failed, with why
        // under the pointer, and never 100% however long one waits.
        if (SmallDrive::Unavailable().isEmpty()) {
            SmallDrive::Drive drive;
            QVERIFY2(drive.Mount(root + QStringLiteral("/downloads-full"), 1024), qPrintable(drive.Error()));
            QVERIFY(drive.Fill());
            store->m_settings.RemoteRecordPath = drive.Folder();
            table->SetRowChecked(0, true);
            table->SetRowChecked(1, false);
            table->slot_DownAll();
            QCOMPARE(list->count(), 2);
            CDownloadListItem* row = list->Row(1);
            QVERIFY2(WaitUntil([&] { return row->StatusText() == Tr("Playback.Failed"); }, 30000),
                     qPrintable(row->StatusText()));
            QCOMPARE(row->StatusToolTip(), Tr("Tip.Playback or download error!"));
            QTest::qWait(3000);
            // Failed for good: not brought back by a late answer of the device.
            QCOMPARE(row->StatusText(), Tr("Playback.Failed"));
            QCOMPARE(list->TaskOfRow(1)->state, int(DL_FAILED));
            QCOMPARE(row->data(CDownloadListItem::ROLE_STATE).toInt(), int(DL_FAILED));
            QVERIFY(!row->StopButton()->isEnabled());
            QVERIFY(row->Progress() < 1000);
            const QImage failed = GrabWidget(page);
            Save(failed, "download-full.png");
            QVERIFY(GreyLevels(failed) > 4);
            // The row as drawn: no green of a bar that has run.
            const QImage drawn = GrabWidget(row).convertToFormat(QImage::Format_RGB32);
            int green = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) {
                    const QColor c(drawn.pixel(x, y));
                    green += c.green() > 150 && c.red() < 60 && c.blue() < 60 ? 1 : 0;
                }
            QCOMPARE(green, 0);
            const QImage done = GrabWidget(list->Row(0)).convertToFormat(QImage::Format_RGB32);
            int doneGreen = 0;
            for (int y = 0; y < done.height(); ++y)
                for (int x = 0; x < done.width(); ++x) {
                    const QColor c(done.pixel(x, y));
                    doneGreen += c.green() > 150 && c.red() < 60 && c.blue() < 60 ? 1 : 0;
                }
            QVERIFY2(doneGreen > 100, "the finished row above has its green bar");
            m_report["downloadOnFullDriveFailed"] = true;
            QTest::mouseClick(row->DeleteButton(), Qt::LeftButton, Qt::NoModifier, row->DeleteButton()->rect().center());
            QCOMPARE(list->count(), 1);
            store->m_settings.RemoteRecordPath = root + "/downloads";
        } else {
            qInfo("4c skipped: %s", qPrintable(SmallDrive::Unavailable()));
        }

        // 6. The local index lists and plays a download; a gone file is not listed.
        const RecordFileInfo* first = table->RowEntry(0);
        QVERIFY(first);
        const QString gone = root + "/downloads/gone.h264";
        QVERIFY(QFile::copy(downloaded[0], gone));
        auto index = [&](const QString& path, int type) {
            RecordFileInfo e = *first;
            e.localFlag = 1;
            e.recordType = uint8_t(type);
            std::memset(e.fileName, 0, sizeof e.fileName);
            std::strncpy(e.fileName, path.toUtf8().constData(), sizeof e.fileName - 1);
            return CStorageIndex::Instance()->Insert(e);
        };
        QVERIFY(index(downloaded[0], 3));
        QVERIFY(index(gone, 3));
        QVERIFY(index(downloaded[1], 4));
        QVERIFY(QFile::remove(gone));
        page->ToolBox()->setCurrentItem(1);
        CLocalRecordSearchWidget* local = page->LocalSearch();
        local->Form()->m_deviceTree->setCurrentItem(local->Tree()->ChannelItem(kRec, 0));
        local->Form()->m_calendar->setSelectedDate(yesterday);
        local->Form()->m_timeBeg->setTime(QTime(10, 0));
        local->Form()->m_timeEnd->setTime(QTime(11, 0));
        local->Form()->m_cmbsearchtype->setCurrentIndex(0);   // timed
        local->slot_btnSearch();
        bool goneListed = false;
        for (int r = 0; r < table->RowCount(); ++r)
            goneListed = goneListed || QString::fromUtf8(table->RowEntry(r)->fileName) == gone;
        m_report["goneFileListed"] = goneListed;
        QCOMPARE(table->RowCount(), 1);
        QVERIFY(!goneListed);
        table->slot_btnPlay(0);
        QVERIFY(WaitUntil([&] { return w0->State() == 3; }, 10000));
        const bool localPlayed = Moves(page->Grid()->Surface(0), 30000);
        m_report["localPlayed"] = localPlayed;
        QVERIFY(localPlayed);
        page->Handle()->CloseAllWindows();

        // 7. The recorder vanishes during a search and a playback: the
        // search fails with its message, the playing window is reset.
        page->ToolBox()->setCurrentItem(0);
        QVERIFY(panel->CheckChannel(kRec, 0, true));
        hub->m_activePlaybackWnd = 1;
        QMetaObject::invokeMethod(pane, "sig_activeWnd", Qt::DirectConnection, Q_ARG(int, 1));
        Series_Play_Info_t s;
        s.deviceId = kRec;
        s.files.push_back(*first);
        page->slot_StartFilePlayback(s);
        CPlayWndInfo* w1 = hub->PlaybackWindow(1);
        QVERIFY(WaitUntil([&] { return w1->State() == 2 && w1->Answered(); }, 10000));
        Json::Value silent;
        silent["to"] = "record.find";
        silent["how"] = "silent";
        silent["times"] = 1;
        E2e::Control(m_sim, "badAnswer", "rec", silent);
        ended.clear();
        panel->Form()->m_btnSearch->click();
        QTest::qWait(300);
        Json::Value vanish;
        vanish["on"] = true;
        E2e::Control(m_sim, "vanish", "rec", vanish);
        const bool failedShown = WaitUntil([&] { return Prompted("Tip.Query Failed") && ended.count() >= 1; }, 30000);
        const bool windowReset = WaitUntil([&] { return w1->State() == 0; }, 30000);
        m_report["vanishSearchFailed"] = failedShown;
        m_report["vanishWindowReset"] = windowReset;
        vanish["on"] = false;
        E2e::Control(m_sim, "vanish", "rec", vanish);
        QVERIFY(failedShown);
        QVERIFY(windowReset);
    }
};

SMALL_DRIVE_TEST_MAIN(TestE2ePlayback)
#include "tst_e2e_playback.moc"
