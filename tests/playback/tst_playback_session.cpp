// A playback session on a decode port whose frame time the test sets: the
// positions reported for record files and for playback by time, the end by
// silence, the end reported once, and no reports while paused.
#include "tests/playback/PlaybackTestUtil.h"

#include <ctime>

#include "standins/player/StreamFrameHeader.h"
#include "device/SdkManager.h"
#include "media/DecodeChannel.h"

namespace {

// A port that opens without a player and shows the frame time it is given.
class ScriptedPort : public CDecodeSoftChannel
{
public:
    ScriptedPort() : CDecodeSoftChannel(64, nullptr) {}
    ~ScriptedPort() override { m_opened = false; }
    bool OpenStream(int, int, bool) override
    {
        m_opened = true;
        return true;
    }
    bool CloseStream(int) override
    {
        m_opened = false;
        return true;
    }
    bool StartPlay(intptr_t) override { return true; }
    bool StopPlay(int, int) override { return true; }
    bool InputData(int, const char*, int, int) override { return true; }
    bool PlayPause(int, bool) override { return true; }
    bool QueryInfo(int, int kind, char* buffer, int length, int* written) override
    {
        const time_t t = time_t(frameTime.load());
        if (kind != 3 || length < 4 || t == 0)
            return false;
        struct tm tm = {};
        localtime_r(&t, &tm);
        const uint32_t packed = streamframe::packTime(
            {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
        std::memcpy(buffer, &packed, 4);
        *written = 4;
        return true;
    }
    std::atomic<int64_t> frameTime{0};
};

class Listener : public IPlaybackListener
{
public:
    int OnPlaybackEvent(int event, CPlaybackSession*, int value) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({event, value});
        return 0;
    }
    std::vector<std::pair<int, int>> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }
    int Count(int value)
    {
        int n = 0;
        for (const auto& e : Events())
            n += e.second == value;
        return n;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_events;
};

const int64_t kStart = 1700000000;

} // namespace

class TestPlaybackSession : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakePlaybackAdapter> m_adapter;
    ManualClock m_clock{kStart};
    ScriptedPort m_port;
    Listener m_listener;

    PlaybackEnv Env()
    {
        PlaybackEnv env;
        env.adapterOf = [this](int) -> std::shared_ptr<CPlaybackAdapter> { return m_adapter; };
        env.deviceOf = [](int id, DEVICE_INFO& out) {
            out.ID = id;
            out.LoginHandle = 5;
            return id == 1;
        };
        env.portOf = [this](int port) -> CDecodeChannel* { return port == 64 ? &m_port : nullptr; };
        env.nowSeconds = [this] { return m_clock.Seconds(); };
        env.openPicture = [](const QString&) {};
        return env;
    }
    // The first frame of a session: nothing has been reported yet, so the
    // progress loop reports it as soon as it sees it, at the clock's second.
    // Moving the clock as well would have the loop report it a second time
    // whenever it saw the frame before the move.
    void ShowFirst(int64_t t) { m_port.frameTime = t; }
    // A later frame: the loop has reported at the current second, so it waits
    // for the clock's move and reports this frame once, however late that
    // move comes after the frame.
    void Show(int64_t t)
    {
        m_port.frameTime = t;
        m_clock.Advance(1);
    }

private slots:
    void init()
    {
        m_adapter = std::make_shared<FakePlaybackAdapter>();
        m_port.frameTime = 0;
        m_listener.Clear();
    }

    void recordFilePositionsAndEndBySilence()
    {
        CPlaybackSession session(&m_listener, Env());
        Series_Play_Info_t s;
        s.deviceId = 1;
        s.window = 0;
        s.files.push_back(MakeEntry(1, 0, 3, kStart, kStart + 100));
        QVERIFY(session.StartByFile(false, s, false, 0) > 0);
        QCOMPARE(m_adapter->Calls("seek").back().b, 0);
        session.OnData(1, "x", 1);
        ShowFirst(kStart);
        QTRY_COMPARE(int(m_listener.Events().size()), 1);
        QCOMPARE(m_listener.Events()[0].second, 0);
        session.OnData(1, "x", 1);
        Show(kStart + 50);
        QTRY_COMPARE(int(m_listener.Events().size()), 2);
        QCOMPARE(m_listener.Events()[1].second, 500);
        // Paused: nothing is reported.
        QVERIFY(session.PausePlayback());
        Show(kStart + 60);
        QTest::qWait(50);
        QCOMPARE(int(m_listener.Events().size()), 2);
        QVERIFY(session.PausePlayback());
        // Silent for more than 10 s: the end, once.
        m_clock.Advance(11);
        QTRY_COMPARE(m_listener.Count(10000), 1);
        m_clock.Advance(5);
        QTest::qWait(50);
        QCOMPARE(m_listener.Count(10000), 1);
        // The adapter's end signal after that adds nothing.
        m_adapter->Position(session.Handle(), 100, -1);
        QCOMPARE(m_listener.Count(10000), 1);
        session.Stop();
        QCOMPARE(session.Handle(), 0);
        QVERIFY(!m_port.IsOpened());
    }

    void byTimeReportsTheRangeEndOnce()
    {
        CPlaybackSession session(&m_listener, Env());
        Time_Play_Info_t t;
        t.deviceId = 1;
        t.window = 0;
        t.rangeStart = uint32_t(kStart);
        t.playFrom = uint32_t(kStart + 10);
        t.rangeEnd = uint32_t(kStart + 20);
        QVERIFY(session.StartByTime(false, t) > 0);
        session.OnData(1, "x", 1);
        ShowFirst(kStart + 12);
        QTRY_VERIFY(m_listener.Count(int(kStart + 12)) == 1);
        session.OnData(1, "x", 1);
        Show(kStart + 20);
        QTRY_COMPARE(m_listener.Count(int(t.rangeEnd)), 1);
        m_adapter->Position(session.Handle(), 10, -1);
        session.OnData(1, "x", 1);
        Show(kStart + 20);
        QTest::qWait(50);
        QCOMPARE(m_listener.Count(int(t.rangeEnd)), 1);
    }

    void startFailures()
    {
        CPlaybackSession session(&m_listener, Env());
        Series_Play_Info_t s;
        s.deviceId = 2;   // unknown
        s.files.push_back(MakeEntry(2, 0, 3, kStart, kStart + 100));
        QCOMPARE(session.StartByFile(false, s, false, 0), -1);
        s.deviceId = 1;
        s.fileIndex = 1;  // beyond the list
        QCOMPARE(session.StartByFile(false, s, false, 0), 0);
        s.fileIndex = 0;
        s.window = 3;     // no port
        QCOMPARE(session.StartByFile(false, s, false, 0), 0);
        s.window = 0;
        m_adapter->refuseStarts = 1;
        QCOMPARE(session.StartByFile(false, s, true, 500), 0);
        QVERIFY(!m_port.IsOpened());
        QCOMPARE(session.Window(), -1);
    }

    // A download its adapter could not write (-2) is broken off: event 7
    // once, and nothing the adapter says afterwards (more progress, its end,
    // another -2) nor the stall check turns it into a finished one. A picture
    // fetched to be shown is not opened.
    void downloadTheAdapterCouldNotWrite_data()
    {
        QTest::addColumn<bool>("byTime");
        QTest::addColumn<bool>("picture");
        QTest::newRow("by file") << false << false;
        QTest::newRow("by time") << true << false;
        QTest::newRow("picture to show") << false << true;
    }
    void downloadTheAdapterCouldNotWrite()
    {
        QFETCH(bool, byTime);
        QFETCH(bool, picture);
        int opened = 0;
        PlaybackEnv env = Env();
        env.openPicture = [&opened](const QString&) { ++opened; };
        CPlaybackSession session(&m_listener, env);
        session.SetDownloadPath(QStringLiteral("/tmp/never-written.h264"));
        session.SetShowPicture(picture);
        int handle;
        if (byTime) {
            Time_Play_Info_t t;
            t.deviceId = 1;
            t.rangeStart = uint32_t(kStart);
            t.rangeEnd = uint32_t(kStart + 100);
            handle = session.StartByTime(true, t);
        } else {
            Series_Play_Info_t s;
            s.deviceId = 1;
            s.files.push_back(MakeEntry(1, 0, picture ? 10 : 3, kStart, kStart + 100));
            handle = session.StartByFile(true, s, false, 0);
        }
        QVERIFY(handle > 0);
        m_adapter->Position(handle, 1000, 250);
        m_adapter->Position(handle, 1000, -2);
        m_adapter->Position(handle, 1000, 600);
        m_adapter->Position(handle, 1000, -2);
        m_adapter->Position(handle, 1000, 1000);
        m_adapter->Position(handle, 1000, -1);
        m_clock.Advance(40);
        QTest::qWait(100);
        const auto events = m_listener.Events();
        QCOMPARE(int(events.size()), 2);
        QCOMPARE(events[0], std::make_pair(int(CPlaybackSession::EVENT_PROGRESS), 250));
        QCOMPARE(events[1], std::make_pair(int(CPlaybackSession::EVENT_DOWNLOAD_FAILED), 0));
        QVERIFY(session.Stop());
        QCOMPARE(opened, 0);
    }
};

QTEST_GUILESS_MAIN(TestPlaybackSession)
#include "tst_playback_session.moc"
