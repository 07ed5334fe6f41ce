// The playback handle's window logic without a logic layer: what it sends
// for each operation, the speed table and its refusals, the time bar, the
// start and stop answers, and failed download starts.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <vector>

#include "core/AppContext.h"
#include "core/PlayWndInfo.h"
#include "device/PlaybackRegistry.h"
#include "logic/PlaybackHandle.h"
#include "media/DecodeChannel.h"
#include "media/DecodePortPool.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/playback/PlaybackTestUtil.h"

namespace {

// Stands in for the page and only keeps what the handle reports, in the order it arrives. Tests
// read front() for the first report and back() for the latest, so the vectors must hold at least
// one entry when they do.
class RecordingPage : public IPlaybackPage
{
public:
    struct Post {
        int playId, state;
        QString text;
    };
    std::vector<int> resets;
    std::vector<Post> posts;
    void ResetWindowButtons(int window) override { resets.push_back(window); }
    void PostDownloadStatus(int playId, int state, const QString& text) override
    {
        posts.push_back({playId, state, text});
    }
};

// Takes the month as 1 to 12 and the full year and gives the moment in the machine's own time
// zone. The time bar tests compute both the recordings and the day asked for with it, so their
// expected seconds hold in whatever zone the test runs.
time_t LocalTime(int y, int mo, int d, int h, int mi, int s)
{
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // -1 lets mktime work out whether summer time applies; the 0 left by the initialiser would
    // state that it does not and could shift the result by an hour.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

} // namespace

class TestPlaybackHandle : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // One pool serves the whole run. The handle reaches it through the port lookup, so it has to
    // outlive every handle: cleanup() drops the handle after each test, cleanupTestCase() drops
    // the pool at the end.
    std::unique_ptr<CDecodePortPool> m_pool;
    std::unique_ptr<CPlaybackHandle> m_handle;
    RecordingPage m_page;
    // Copies of all messages the handle sent since init(), in sending order. Its size is also how
    // tests show that a refused operation sent nothing.
    std::vector<LogicMsg> m_sent;

    // Picks the messages of one command, keeping their order, so back() is the latest one. The
    // result is a temporary: callers copy the element they want to keep, as a reference into it
    // would dangle after the statement.
    std::vector<LogicMsg> Sent(int command) const
    {
        std::vector<LogicMsg> out;
        for (const LogicMsg& m : m_sent)
            if (m.command == command)
                out.push_back(m);
        return out;
    }
    CPlayWndInfo* Wnd(int n) { return CAppContext::Instance()->PlaybackWindow(n); }
    LogicMsg Answer(const LogicMsg& request, int result) { return PlaybackAnswer(request, result); }
    // Builds a record for device 1, channel 0 whose files follow each other without a gap. File i
    // runs from 1000 + i * 100 to 1100 + i * 100 with size 50 + i, so the second of two files
    // starts at 1100 and has size 51. The play id is left alone, because PlayRecordFile and
    // DownloadRecordFile deal with it.
    Series_Play_Info_t FileRecord(int window, int files = 1)
    {
        Series_Play_Info_t s;
        s.deviceId = 1;
        s.channel = 0;
        s.window = window;
        for (int i = 0; i < files; ++i)
            s.files.push_back(MakeEntry(1, 0, 3, 1000 + i * 100, 1100 + i * 100, 50 + i));
        return s;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).mkpath("bin");
        // Set before the first init() asks for the application context, so that this run works
        // below the temporary directory.
        CAppContext::SetApplicationFolder(m_dir.filePath("bin"));
        MediaEnvironment env;
        env.catalogue = EmptyCatalogue();
        m_pool = std::make_unique<CDecodePortPool>(env);
        QVERIFY(m_pool->Create(CDecodePortPool::MAX_PORTS));
    }
    void cleanupTestCase()
    {
        m_pool.reset();
        CAppContext::Release();
        CAppContext::SetApplicationFolder(QString());
    }
    // The registry and the windows belong to singletons and survive a test, so they are emptied
    // here before a new handle is made. A play left in a window would make the next start in it
    // send an extra stop and upset the message counts.
    void init()
    {
        CPlaybackRegistry::Instance()->Clear();
        for (int w = 0; w < 9; ++w)
            Wnd(w)->Reset();
        m_sent.clear();
        // Assigns a fresh value instead of making a new object, so the address handed to SetPage
        // below stays the same for all tests.
        m_page = RecordingPage();
        m_handle = std::make_unique<CPlaybackHandle>(CAppContext::Instance());
        // Sending succeeds with 0 and goes nowhere. No answer comes by itself; a test that needs
        // one builds it from the recorded request and passes both to OnResponse.
        m_handle->SetSender([this](LogicMsg& m) {
            m_sent.push_back(m);
            return 0;
        });
        m_handle->SetPage(&m_page);
        m_handle->SetPortLookup([this](int port) -> CDecodeChannel* { return m_pool->GetPort(port); });
    }
    void cleanup() { m_handle.reset(); }

    void recordFilePlaybackFillsTheWindowAndStopsTheOldOne()
    {
        Series_Play_Info_t s = FileRecord(2);
        QVERIFY(m_handle->PlayRecordFile(&s));
        // PlayRecordFile writes the play id it gave out into the caller's record. It is kept here
        // because the second record gets an id of its own.
        const int first = s.playId;
        const PlayWndState w = Wnd(2)->Snapshot();
        // State 2 with play status 1 is a window that is playing; status 2 is the paused one and
        // state 0 an idle window.
        QCOMPARE(w.nState, 2);
        QCOMPARE(w.nPlayStatus, 1);
        QCOMPARE(w.nPlayId, first);
        QCOMPARE(w.nFileSize, 50);
        QCOMPARE(w.tStart, 1000u);
        QCOMPARE(w.tEnd, 1100u);
        QVERIFY(CPlaybackRegistry::Instance()->HasSeriesPlay(first));
        // A second file in the same window stops the first (404 before 403).
        Series_Play_Info_t t = FileRecord(2);
        QVERIFY(m_handle->PlayRecordFile(&t));
        // Start of the first file, stop of the first file, start of the second. The stop has to
        // carry the old play id although the window is about to show the new one.
        QCOMPARE(int(m_sent.size()), 3);
        QCOMPARE(m_sent[1].command, int(LMSG_STOP_PLAYBACK));
        QCOMPARE(m_sent[1].Word(4), first);
        QCOMPARE(m_sent[1].Word(10), 1);
        QCOMPARE(m_sent[1].Word(12), 2);
        QCOMPARE(m_sent[2].command, int(LMSG_START_PLAYBACK));
        QCOMPARE(m_sent[2].Word(4), t.playId);
        // Word 5 tells the kind of play: 0 for a record file, 1 for playback by time, 2 for a
        // download of record files and 3 for a download by time.
        QCOMPARE(m_sent[2].Word(5), 0);
        QCOMPARE(m_sent[2].Word(10), 1);
    }

    // Each accepted step doubles or halves the speed within 128 to 8192. The message describes the
    // new speed relative to 1024: fast is 1 from 1024 upwards when coming from above, and level
    // counts the doublings or halvings away from it. So 4096 faster gives 8192 = 1024 * 2 * 2 * 2,
    // level 3, and 256 slower gives 128, also level 3 but with fast 0.
    void speedTable_data()
    {
        QTest::addColumn<int>("speed");
        QTest::addColumn<bool>("faster");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("fast");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("after");
        QTest::newRow("1024 faster") << 1024 << true << true << 1 << 1 << 2048;
        QTest::newRow("4096 faster") << 4096 << true << true << 1 << 3 << 8192;
        // At either end of the range the speed stays as it is. The fast and level columns of a
        // refused row are fillers, since the test compares them only for accepted steps.
        QTest::newRow("8192 faster refused") << 8192 << true << false << 0 << 0 << 8192;
        QTest::newRow("1024 slower") << 1024 << false << true << 0 << 1 << 512;
        QTest::newRow("256 slower") << 256 << false << true << 0 << 3 << 128;
        QTest::newRow("128 slower refused") << 128 << false << false << 0 << 0 << 128;
        // Coming down from 2048 lands on 1024 itself, which is sent as fast 1 with level 0.
        QTest::newRow("2048 slower") << 2048 << false << true << 1 << 0 << 1024;
    }
    void speedTable()
    {
        QFETCH(int, speed);
        QFETCH(bool, faster);
        QFETCH(bool, accepted);
        QFETCH(int, fast);
        QFETCH(int, level);
        QFETCH(int, after);
        // Puts the window into the playing state directly, without a start, so the only message
        // the test can see is the speed change. The 33 and the by-time flag must come back in
        // words 4 and 5.
        Wnd(1)->Modify([&](PlayWndState& s) {
            s.nState = 2;
            s.nPlayStatus = 1;
            s.nPlayId = 33;
            s.nByTime = 1;
            s.nSpeed = speed;
        });
        QCOMPARE(faster ? m_handle->PlayFaster(1) : m_handle->PlaySlower(1), accepted);
        QCOMPARE(Wnd(1)->Speed(), after);
        const auto sent = Sent(LMSG_PLAYBACK_CONTROL);
        // A refusal must leave no trace: no message, and the speed checked above unchanged.
        QCOMPARE(int(sent.size()), accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(sent[0].Word(4), 33);
            QCOMPARE(sent[0].Word(5), 1);
            QCOMPARE(sent[0].Word(6), fast);
            QCOMPARE(sent[0].Word(11), level);
        }
    }

    void pausedOrIdleWindowsRefuseSpeedAndOutOfRangeWindowsSendNothing()
    {
        // Play status 2 means paused, and a paused window refuses both directions just like an
        // idle one.
        Wnd(0)->Modify([](PlayWndState& s) {
            s.nState = 2;
            s.nPlayStatus = 2;
        });
        QVERIFY(!m_handle->PlayFaster(0));
        QVERIFY(!m_handle->PlaySlower(0));
        QVERIFY(!m_handle->PlayFaster(4));   // idle
        // There are nine windows, 0 to 8. The values are the one just below the range, the first
        // one past it and one far outside.
        for (int w : {-1, 9, 100}) {
            QVERIFY(!m_handle->PlayFaster(w));
            QVERIFY(!m_handle->PauseWindow(w));
            QVERIFY(!m_handle->SeekWindow(w, 10));
            // CloseWindow gives nothing to check here; the message count at the end shows that it
            // sent no stop.
            m_handle->CloseWindow(w);
        }
        // The window number inside a record is held to the same range, and the refusal comes
        // before anything is sent.
        Series_Play_Info_t s = FileRecord(9);
        QVERIFY(!m_handle->PlayRecordFile(&s));
        QCOMPARE(int(m_sent.size()), 0);
    }

    // One call serves for both pausing and resuming: the handle looks at the window's status,
    // flips it and says in word 10 which of the two it wants, 1 for pause and 0 for resume.
    void pauseTogglesAndSends()
    {
        Time_Play_Info_t t;
        t.deviceId = 1;
        t.window = 3;
        t.rangeStart = 1000;
        t.rangeEnd = 90000;
        QVERIFY(m_handle->PlayByTime(&t));
        QCOMPARE(m_handle->TimePlaybackCount(), 1);
        QVERIFY(m_handle->PauseWindow(3));
        QVERIFY(m_handle->PauseWindow(3));
        const auto sent = Sent(LMSG_PAUSE_PLAYBACK);
        QCOMPARE(int(sent.size()), 2);
        QCOMPARE(sent[0].Word(4), t.playId);
        QCOMPARE(sent[0].Word(5), 1);
        QCOMPARE(sent[0].Word(10), 1);
        QCOMPARE(sent[1].Word(10), 0);
        // After two calls the window is back at status 1, playing.
        QCOMPARE(Wnd(3)->PlayStatus(), 1);
        // Seek sends the value and marks the seek pending.
        QVERIFY(m_handle->SeekWindow(3, 250));
        QCOMPARE(Sent(LMSG_SEEK_PLAYBACK).back().Word(11), 250);
        QVERIFY(Wnd(3)->SeekPending());
        m_handle->CloseWindow(3);
        // The count drops as soon as the window is closed; no stop answer has been delivered at
        // this point.
        QCOMPARE(m_handle->TimePlaybackCount(), 0);
        QCOMPARE(Sent(LMSG_STOP_PLAYBACK).back().Word(5), 1);
        QCOMPARE(Wnd(3)->State(), 0);
    }

    // PlayByTimeGroup writes the play ids into the vector it is given, which is how the loop below
    // can look up each member. The three plays then form a sync group, and a seek of one is a seek
    // of all.
    void syncGroupSeeksTogether()
    {
        std::vector<Time_Play_Info_t> group(3);
        for (int i = 0; i < 3; ++i) {
            group[size_t(i)].deviceId = 1;
            group[size_t(i)].channel = i;
            group[size_t(i)].window = i;
            group[size_t(i)].rangeStart = 1000;
            group[size_t(i)].playFrom = 1000;
            group[size_t(i)].rangeEnd = 9000;
        }
        m_handle->PlayByTimeGroup(group);
        QVERIFY(m_handle->SyncGroup());
        const auto starts = Sent(LMSG_START_PLAYBACK);
        QCOMPARE(int(starts.size()), 3);
        // Word 6 is 0 for the first play of the group and 1 for the one that follows it.
        QCOMPARE(starts[0].Word(6), 0);
        QCOMPARE(starts[1].Word(6), 1);
        // Only the play-from time differs from the first member's record. The seek has to spread
        // that time over the whole group.
        Time_Play_Info_t target = group[0];
        target.playFrom = 5000;
        m_handle->SeekAllWindows(&target);
        const auto seeks = Sent(LMSG_SEEK_PLAYBACK);
        QCOMPARE(int(seeks.size()), 3);
        for (int i = 0; i < 3; ++i) {
            // The local vector still holds 1000. The new time must be in the registry, because a
            // by-time seek takes its target from the record there and not from the message.
            Time_Play_Info_t stored;
            QVERIFY(CPlaybackRegistry::Instance()->FindTimePlay(group[size_t(i)].playId, stored));
            QCOMPARE(stored.playFrom, 5000u);
            QCOMPARE(seeks[size_t(i)].Word(5), 1);
            QCOMPARE(seeks[size_t(i)].Word(10), 1);
        }
        // Closing all windows also dissolves the group. Three stops, not nine, show that idle
        // windows are passed over.
        m_handle->CloseAllWindows();
        QVERIFY(!m_handle->SyncGroup());
        QCOMPARE(int(Sent(LMSG_STOP_PLAYBACK).size()), 3);
    }

    void startAnswers()
    {
        // A failed by-time start resets the window and forgets the record.
        Time_Play_Info_t t;
        t.deviceId = 1;
        t.window = 4;
        t.rangeStart = 1000;
        t.rangeEnd = 5000;
        QVERIFY(m_handle->PlayByTime(&t));
        // Window 4 is made the active one before its start fails, as the test expects one
        // sig_activeWnd for it. The spy is created after PlayByTime, so it counts only what the
        // handling of the answer emits.
        CAppContext::Instance()->m_activePlaybackWnd = 4;
        QSignalSpy active(m_handle.get(), &CPlaybackHandle::sig_activeWnd);
        const LogicMsg start = Sent(LMSG_START_PLAYBACK).back();
        m_handle->OnResponse(start, Answer(start, -1));
        QCOMPARE(Wnd(4)->State(), 0);
        QCOMPARE(m_handle->TimePlaybackCount(), 0);
        QVERIFY(!CPlaybackRegistry::Instance()->HasTimePlay(t.playId));
        QCOMPARE(active.count(), 1);
        // A successful record-file start marks the window answered.
        Series_Play_Info_t s = FileRecord(4);
        QVERIFY(m_handle->PlayRecordFile(&s));
        const LogicMsg fileStart = Sent(LMSG_START_PLAYBACK).back();
        m_handle->OnResponse(fileStart, Answer(fileStart, 0));
        QVERIFY(Wnd(4)->Answered());
        QCOMPARE(Wnd(4)->State(), 2);
        // init() does not touch the active window, so the test puts it back itself to keep it from
        // reaching later tests.
        CAppContext::Instance()->m_activePlaybackWnd = 0;
    }

    void stopAnswerResetsButtonsAndForgets()
    {
        Series_Play_Info_t s = FileRecord(5);
        QVERIFY(m_handle->PlayRecordFile(&s));
        m_handle->CloseWindow(5);
        // Closing sends the stop; the page's buttons and the registry entry are checked only once
        // its answer has been handled.
        const LogicMsg stop = Sent(LMSG_STOP_PLAYBACK).back();
        m_handle->OnResponse(stop, Answer(stop, 0));
        QCOMPARE(m_page.resets.front(), 5);
        QVERIFY(!CPlaybackRegistry::Instance()->HasSeriesPlay(s.playId));
        // Continuing with the next file keeps the play id.
        Series_Play_Info_t two = FileRecord(6, 2);
        QVERIFY(m_handle->PlayRecordFile(&two));
        // With false as second argument the stop of one file leads on to the next of the same
        // record, under the same play id. The window then shows the second file of FileRecord,
        // size 51 and start 1100.
        QVERIFY(m_handle->StopFilePlayback(two.playId, false, -1, 0, false));
        const LogicMsg next = Sent(LMSG_START_PLAYBACK).back();
        QCOMPARE(next.Word(4), two.playId);
        QCOMPARE(Wnd(6)->FileSize(), 51);
        QCOMPARE(Wnd(6)->StartTime(), 1100u);
        // A stop of a play id the window no longer shows sends nothing.
        const size_t before = m_sent.size();
        QVERIFY(!m_handle->StopFilePlayback(4242, true, -1, 0, false));
        QCOMPARE(m_sent.size(), before);
    }

    void failedDownloadStarts()
    {
        const QString made = m_dir.filePath("made.h264");
        const QString kept = m_dir.filePath("kept.h264");
        // The file must be absent when the download is asked for. What is there beforehand decides
        // whether a failure may delete it, which is why the other path is filled with content
        // first.
        QFile::remove(made);
        QFile keep(kept);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("operator's own file");
        keep.close();

        // A passing failure is offered again, a bounded number of times, and
        // only a file the download made is removed.
        for (int attempt = 1; attempt <= CPlaybackHandle::DOWNLOAD_RETRIES + 1; ++attempt) {
            // Each round is a new call with a fresh record, so the count of failures has to last
            // from one call to the next. The rounds up to DOWNLOAD_RETRIES end in
            // DOWNLOAD_WAITING, and the one after them in DOWNLOAD_FAILED.
            Series_Play_Info_t s = FileRecord(0);
            const int playId = m_handle->DownloadRecordFile(&s, made);
            QVERIFY(playId > 0);
            // Creates the file the way a started download would have, after the request was made,
            // so that the handle has something of its own to remove.
            QFile f(made);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            const LogicMsg start = Sent(LMSG_START_PLAYBACK).back();
            QCOMPARE(start.Word(5), 2);
            QCOMPARE(QString::fromUtf8(start.area1), made);
            m_handle->OnResponse(start, Answer(start, -1));
            QVERIFY(!QFile::exists(made));
            QVERIFY(!CPlaybackRegistry::Instance()->HasSeriesPlay(playId));
            const int want = attempt <= CPlaybackHandle::DOWNLOAD_RETRIES ? CPlaybackHandle::DOWNLOAD_WAITING
                                                                          : CPlaybackHandle::DOWNLOAD_FAILED;
            QCOMPARE(m_page.posts.back().state, want);
        }
        // A refusal is no passing failure; a file that was there stays.
        Time_Play_Info_t t;
        t.deviceId = 1;
        const int playId = m_handle->DownloadByTime(&t, kept);
        const LogicMsg start = Sent(LMSG_START_PLAYBACK).back();
        QCOMPARE(start.Word(5), 3);
        // -10 is final at the first attempt: the download is reported as failed without waiting
        // for another try, and the file that existed before it stays.
        m_handle->OnResponse(start, Answer(start, -10));
        QCOMPARE(m_page.posts.back().playId, playId);
        QCOMPARE(m_page.posts.back().state, int(CPlaybackHandle::DOWNLOAD_FAILED));
        QVERIFY(QFile::exists(kept));
        QVERIFY(!CPlaybackRegistry::Instance()->HasTimePlay(playId));
        // A path that does not fit the request is not sent.
        const size_t before = m_sent.size();
        Series_Play_Info_t s = FileRecord(0);
        // The path has 5 + 300 = 305 characters. The call gives 0 instead of a play id, and the
        // path is not cut to fit.
        QCOMPARE(m_handle->DownloadRecordFile(&s, "/tmp/" + QString(300, 'x')), 0);
        QCOMPARE(m_sent.size(), before);
    }

    // The expected seconds are the hours times 3600, so 03:00 to 04:00 is 10800 to 14400. The end
    // day is a column of its own to let a recording pass midnight.
    void timeBar_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("startHour");
        QTest::addColumn<int>("endHour");
        QTest::addColumn<int>("endDay");
        QTest::addColumn<uint>("colour");
        QTest::addColumn<int>("firstSecond");
        QTest::addColumn<int>("lastSecond");   // first second not painted
        QTest::newRow("timed 0") << 0 << 1 << 2 << 10 << 0x00FF00u << 3600 << 7200;
        QTest::newRow("alarm 1") << 1 << 3 << 4 << 10 << 0xFF0000u << 10800 << 14400;
        QTest::newRow("motion 2") << 2 << 5 << 6 << 10 << 0xFFFF00u << 18000 << 21600;
        QTest::newRow("timed 3") << 3 << 7 << 8 << 10 << 0x00FF00u << 25200 << 28800;
        QTest::newRow("manual 4") << 4 << 9 << 10 << 10 << 0x0000FFu << 32400 << 36000;
        QTest::newRow("alarm picture 11") << 11 << 12 << 13 << 10 << 0xFF0000u << 43200 << 46800;
        QTest::newRow("manual picture 14") << 14 << 14 << 15 << 10 << 0x0000FFu << 50400 << 54000;
        // Painted up to the day's last second (86399 included).
        QTest::newRow("crossing midnight") << 3 << 23 << 1 << 11 << 0x00FF00u << 82800 << 86400;
        // A type without a colour leaves the bar as it was, so the expected colour equals the
        // background.
        QTest::newRow("unknown type 7") << 7 << 16 << 17 << 10 << 0x80808080u << 57600 << 61200;
    }
    void timeBar()
    {
        QFETCH(int, type);
        QFETCH(int, startHour);
        QFETCH(int, endHour);
        QFETCH(int, endDay);
        QFETCH(uint, colour);
        QFETCH(int, firstSecond);
        QFETCH(int, lastSecond);
        // One element for each second of a day, filled with the background beforehand; the drawing
        // only overwrites the seconds it paints.
        std::vector<uint32_t> day(86400, 0x80808080u);
        VG_Record_Result_Info set;
        set.entries.push_back(MakeEntry(1, 0, type, LocalTime(2026, 3, 10, startHour, 0, 0),
                                        LocalTime(2026, 3, endDay, endHour, 0, 0)));
        set.total = 1;
        // The last argument picks the day and may be a moment within it, here noon; the test below
        // passes midnight.
        CPlaybackHandle::DrawRecordTimeBar(day.data(), set, LocalTime(2026, 3, 10, 12, 0, 0));
        QCOMPARE(day[size_t(firstSecond)], uint32_t(colour));
        QCOMPARE(day[size_t(lastSecond - 1)], uint32_t(colour));
        // The start is painted and the end is not. Looking one second back is possible because the
        // earliest row starts at 3600.
        QCOMPARE(day[size_t(firstSecond - 1)], 0x80808080u);
        // The row that crosses midnight ends at 86400, one past the last element, so there is
        // nothing behind it to compare.
        if (lastSecond < 86400)
            QCOMPARE(day[size_t(lastSecond)], 0x80808080u);
    }

    // Only the seconds of the day asked for: a recording begun the day
    // before paints from midnight, one of another day paints nothing.
    void timeBarKeepsToItsDay()
    {
        std::vector<uint32_t> day(86400, 0x80808080u);
        VG_Record_Result_Info set;
        // Four hours long, but only the two after midnight belong to the 10th: 2 * 3600 = 7200
        // seconds, elements 0 to 7199.
        set.entries.push_back(MakeEntry(1, 0, 3, LocalTime(2026, 3, 9, 22, 0, 0), LocalTime(2026, 3, 10, 2, 0, 0)));
        set.entries.push_back(MakeEntry(1, 0, 1, LocalTime(2026, 3, 11, 5, 0, 0), LocalTime(2026, 3, 11, 6, 0, 0)));
        set.total = 2;
        CPlaybackHandle::DrawRecordTimeBar(day.data(), set, LocalTime(2026, 3, 10, 0, 0, 0));
        QCOMPARE(day[0], 0x00FF00u);
        QCOMPARE(day[7199], 0x00FF00u);
        QCOMPARE(day[7200], 0x80808080u);
        // 79200 is 22 * 3600. It would be painted if the start were taken by its time of day
        // alone, without its date.
        QCOMPARE(day[79200], 0x80808080u);   // 22:00 of the day is not the day before's
        QCOMPARE(day[18000], 0x80808080u);   // 05:00 belongs to the 11th
    }

    void byTimePlaybackKeepsTheChannelsTimeLine()
    {
        VG_Record_Result_Info set;
        set.entries.push_back(MakeEntry(1, 2, 4, LocalTime(2026, 3, 10, 1, 0, 0), LocalTime(2026, 3, 10, 2, 0, 0)));
        set.total = 1;
        // The search result has to be stored before the play starts, since that is where the time
        // line of device 1, channel 2 comes from.
        CPlaybackRegistry::Instance()->SetResultSet(1, set);
        Time_Play_Info_t t;
        t.deviceId = 1;
        t.channel = 2;
        t.window = 7;
        // Midnight of the 10th selects the day, so the recording that begins at 01:00 starts at
        // element 3600.
        t.rangeStart = uint32_t(LocalTime(2026, 3, 10, 0, 0, 0));
        QVERIFY(m_handle->PlayByTime(&t));
        auto line = Wnd(7)->TimelineData();
        QVERIFY(line);
        QCOMPARE((*line)[3600], 0x0000FFu);
        QCOMPARE((*line)[0], 0x80808080u);
    }
};

// The test class is defined in this source file, so its generated moc code has to be included
// below it.
QTEST_MAIN(TestPlaybackHandle)
#include "tst_playback_handle.moc"
