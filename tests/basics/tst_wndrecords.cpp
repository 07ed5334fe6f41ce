// Window records and their table.
#include "platform/DebugOutput.h"
#include "core/PlayWndInfo.h"

#include <QtTest>

#include <atomic>
#include <thread>

// Checks that window records keep their number and binding through resets and copies, that the
// table bounds its three grids, and that grouped changes stay whole under two writing threads.
// Tests fill records through Modify or single setters and read them back through Snapshot or
// getters. Each test builds its own records, but the debug sink and the device lookup are shared
// by the whole process, so a test that replaces one undoes this at its end. View pointers are
// made-up addresses, good only for comparing.
class TestWndRecords : public QObject
{
    Q_OBJECT
private slots:
    void newRecordDefaults();
    void resetKeepsBindingAndFreesTimeline();
    void assignCopiesWhatIsShown();
    void sameStreamAndShows();
    void timelineBufferReuse();
    void deviceName();

    void tableCountsAndBounds_data();
    void tableCountsAndBounds();
    void bindChecksNumbers();
    void findPreviewWindow();
    void findPlaybackWindow();

    void twoThreadsWriteOneRecord();
};

void TestWndRecords::newRecordDefaults()
{
    CPlayWndInfo w(7);
    QCOMPARE(w.Number(), 7);
    QCOMPARE(w.Speed(), 1024);
    QCOMPARE(w.FunctionMode(), -1);
    QCOMPARE(w.State(), 0);
    QCOMPARE(w.PlayStatus(), 0);
    QVERIFY(w.Title().isEmpty());
    QVERIFY(!w.TimelineData());
    QVERIFY(w.View() == nullptr);
    QCOMPARE(w.WindowHandle(), quintptr(0));
    QVERIFY(w.LinkWnd() == nullptr);
}

void TestWndRecords::resetKeepsBindingAndFreesTimeline()
{
    CPlayWndInfo w(3);
    QWidget* fakeView = reinterpret_cast<QWidget*>(quintptr(0x1000));   // never dereferenced
    w.Bind(fakeView, 0x2a);
    // Each value differs from what the checks after Reset expect, so a field that Reset skipped
    // would show up.
    w.Modify([](PlayWndState& s) {
        s.nState = 2; s.nPlayStatus = 2; s.nDevId = 9; s.nChannel = 4; s.nSpeed = 4096;
        s.nFunctionMode = 1; s.bRecording = true; s.strTitle = QStringLiteral("cam");
        s.tSeek = 100; s.bSeekPending = true; s.nNeverFocus = 1;
    });
    // KeepTimeline gets a bare pointer with no length, so the source has to hold kTimelineSeconds
    // entries.
    std::vector<uint32_t> colours(CPlayWndInfo::kTimelineSeconds, 0xff00ff00u);
    w.KeepTimeline(colours.data());
    QVERIFY(w.TimelineData());

    std::vector<std::string> lines;
    const DebugSink previous = SetDebugSink([&lines](const std::string& t) { lines.push_back(t); });
    w.Reset();
    // The sink writes into the local vector, so the previous one goes back before the first check:
    // a failing QCOMPARE returns at once and would leave a sink pointing at a dead vector.
    SetDebugSink(previous);
    QCOMPARE(int(lines.size()), 2);
    // Device 9 and channel 4 are the values from before the reset, so Reset has to read them for
    // this line before it clears them.
    QVERIFY(QByteArray::fromStdString(lines[0]).contains("Reset pwndInfo- nwndNo 3 Dev:9 nChannel 4"));
    QVERIFY(QByteArray::fromStdString(lines[1]).contains("Reset pwndInfo"));
    QCOMPARE(w.Number(), 3);
    QVERIFY(w.View() == fakeView);
    QCOMPARE(w.WindowHandle(), quintptr(0x2a));
    const PlayWndState s = w.Snapshot();
    QCOMPARE(s.nState, 0);
    QCOMPARE(s.nPlayStatus, 0);
    QCOMPARE(s.nDevId, 0);
    QCOMPARE(s.nChannel, 0);
    QCOMPARE(s.nSpeed, 1024);
    QCOMPARE(s.nFunctionMode, -1);
    QCOMPARE(s.bRecording, false);
    QCOMPARE(s.tSeek, 0u);
    QCOMPARE(s.bSeekPending, false);
    QCOMPARE(s.nNeverFocus, 0);
    QVERIFY(s.strTitle.isEmpty());
    QVERIFY(!w.TimelineData());
}

void TestWndRecords::assignCopiesWhatIsShown()
{
    CPlayWndInfo from(1), to(2);
    // Only the address matters: it gives pLinkWnd a non-null value that must not reach the target.
    CPlayWndInfo other(5);
    to.Bind(reinterpret_cast<QWidget*>(quintptr(0x2000)), 0x99);
    from.Modify([&](PlayWndState& s) {
        s.nPlayStatus = 2; s.nState = 2; s.nLiveKind = 3; s.nStreamType = 2; s.bReconnect = true;
        s.nDevId = 11; s.nChannel = 6; s.nSpeed = 512; s.nFileFlag = 1; s.nFileSize = 777; s.nPlayId = 42;
        s.tStart = 1000; s.tEnd = 2000; s.tFileStart = 1500; s.bTimeLinePlay = true; s.bAnswered = true;
        s.bRecording = true; s.bSoundAvailable = true; s.bSoundOpened = true; s.tAlarmOpen = 50;
        s.tAlarmStay = 60; s.strTitle = QStringLiteral("Gate");
        // Not copied:
        s.nByTime = 1; s.nNeverFocus = 1; s.tSeek = 1234; s.bSoundOn = true; s.nFunctionMode = 2;
        s.bSeekPending = true; s.pLinkWnd = &other; s.bLinkMaster = true;
    });
    std::vector<uint32_t> colours(CPlayWndInfo::kTimelineSeconds, 1u);
    from.KeepTimeline(colours.data());

    to.Assign(from);
    const PlayWndState s = to.Snapshot();
    QCOMPARE(s.nPlayStatus, 2); QCOMPARE(s.nState, 2); QCOMPARE(s.nLiveKind, 3); QCOMPARE(s.nStreamType, 2);
    QVERIFY(s.bReconnect); QCOMPARE(s.nDevId, 11); QCOMPARE(s.nChannel, 6); QCOMPARE(s.nSpeed, 512);
    QCOMPARE(s.nFileFlag, 1); QCOMPARE(s.nFileSize, 777); QCOMPARE(s.nPlayId, 42);
    QCOMPARE(s.tStart, 1000u); QCOMPARE(s.tEnd, 2000u); QCOMPARE(s.tFileStart, 1500u);
    QVERIFY(s.bTimeLinePlay); QVERIFY(s.bAnswered); QVERIFY(s.bRecording); QVERIFY(s.bSoundAvailable);
    QVERIFY(s.bSoundOpened); QCOMPARE(s.tAlarmOpen, 50u); QCOMPARE(s.tAlarmStay, 60u);
    QCOMPARE(s.strTitle, QStringLiteral("Gate"));
    // Kept from the target.
    QCOMPARE(s.nByTime, 0); QCOMPARE(s.nNeverFocus, 0); QCOMPARE(s.tSeek, 0u); QVERIFY(!s.bSoundOn);
    QCOMPARE(s.nFunctionMode, -1); QVERIFY(!s.bSeekPending); QVERIFY(s.pLinkWnd == nullptr);
    QVERIFY(!s.bLinkMaster);
    QCOMPARE(to.Number(), 2);
    QCOMPARE(to.WindowHandle(), quintptr(0x99));
    // The source holds a time line, yet the target has none after the copy, so the colours stay
    // with the window they were loaded for.
    QVERIFY(!to.TimelineData());

    to.Assign(to);   // assigning itself changes nothing and does not deadlock
    QCOMPARE(to.DevId(), 11);
}

void TestWndRecords::sameStreamAndShows()
{
    CPlayWndInfo a(0), b(1);
    a.Modify([](PlayWndState& s) { s.nDevId = 3; s.nChannel = 1; s.nStreamType = 1; });
    // The two records differ in stream type alone, so nothing else can make the first comparison
    // fail.
    b.Modify([](PlayWndState& s) { s.nDevId = 3; s.nChannel = 1; s.nStreamType = 2; });
    QVERIFY(!a.SameStream(b));   // main and sub stream of one channel
    b.SetStreamType(1);
    QVERIFY(a.SameStream(b));
    // Shows takes no stream type, and the state of this record is still the default 0, so an idle
    // window also answers true.
    QVERIFY(a.Shows(3, 1));
    QVERIFY(!a.Shows(3, 2));
    QVERIFY(!a.Shows(4, 1));
}

void TestWndRecords::timelineBufferReuse()
{
    CPlayWndInfo w(0);
    std::vector<uint32_t> first(CPlayWndInfo::kTimelineSeconds, 7u);
    std::vector<uint32_t> second(CPlayWndInfo::kTimelineSeconds, 9u);
    w.KeepTimeline(first.data());
    // The handle returned here is a temporary and is gone after this statement. Keeping it would
    // count as a reader, and the next KeepTimeline could then not reuse the buffer.
    const CPlayWndInfo::Timeline* buffer = w.TimelineData().get();
    w.KeepTimeline(second.data());
    QCOMPARE(w.TimelineData().get(), buffer);   // one buffer, reused
    // The buffer has 24 * 3600 = 86400 entries, so 86399 is the last index and shows that the copy
    // reached the end.
    QCOMPARE(w.TimelineData()->at(86399), 9u);
    QCOMPARE(int(w.TimelineData()->size()), 86400);

    // A reader holding the time line keeps its colours while a new one comes in.
    auto held = w.TimelineData();
    // Writing in place would turn the 9 seen through the held handle into a 7, so these colours
    // need a buffer of their own.
    w.KeepTimeline(first.data());
    QCOMPARE(held->at(0), 9u);
    QCOMPARE(w.TimelineData()->at(0), 7u);

    w.Reset();
    QVERIFY(!w.TimelineData());
    // Reset gives up only the record's own handle; the buffer lives on as long as a reader holds
    // it.
    QCOMPARE(held->at(0), 9u);
    w.KeepTimeline(second.data());
    QVERIFY(w.TimelineData());
    w.KeepTimeline(nullptr);   // ignored
    QCOMPARE(w.TimelineData()->at(5), 9u);
}

void TestWndRecords::deviceName()
{
    CPlayWndInfo w(0);
    QString name = QStringLiteral("unchanged");
    // The lookup is static and serves all records, so it is cleared first to test the case without
    // one.
    CPlayWndInfo::SetDeviceLookup(nullptr);
    QVERIFY(!w.DeviceName(name));
    CPlayWndInfo::SetDeviceLookup([](int dev, QByteArray& stored, QString& address) {
        // The stored name is UTF-8, three bytes for each of the two Chinese characters, and must
        // be decoded as such.
        if (dev == 1) { stored = QByteArray("Lobby \xe5\x89\x8d\xe5\x8f\xb0"); address = QStringLiteral("10.0.0.1"); return true; }
        if (dev == 2) { stored = QByteArray(); address = QStringLiteral("cam.example.lan"); return true; }
        return false;
    });
    w.SetDevId(1);
    QVERIFY(w.DeviceName(name));
    QCOMPARE(name, QString::fromUtf8("Lobby 前台"));
    w.SetDevId(2);
    QVERIFY(w.DeviceName(name));
    QCOMPARE(name, QStringLiteral("cam.example.lan"));   // no name: the address
    w.SetDevId(3);
    // The previous call left an address in the variable. Setting it again shows that a failed
    // lookup does not touch the output.
    name = QStringLiteral("unchanged");
    QVERIFY(!w.DeviceName(name));
    QCOMPARE(name, QStringLiteral("unchanged"));
    CPlayWndInfo::SetDeviceLookup(nullptr);
}

void TestWndRecords::tableCountsAndBounds_data()
{
    QTest::addColumn<int>("grid");   // 0 live, 1 alarm, 2 playback
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("exists");
    // Rows sit on both sides of each limit: live runs from 0 to 63, alarm and playback from 0 to
    // 8, so 64, 9 and -1 are the nearest numbers outside.
    QTest::newRow("live 0") << 0 << 0 << true;
    QTest::newRow("live 63") << 0 << 63 << true;
    QTest::newRow("live 64") << 0 << 64 << false;
    QTest::newRow("live -1") << 0 << -1 << false;
    QTest::newRow("alarm 0") << 1 << 0 << true;
    QTest::newRow("alarm 8") << 1 << 8 << true;
    QTest::newRow("alarm 9") << 1 << 9 << false;
    QTest::newRow("alarm -1") << 1 << -1 << false;
    QTest::newRow("playback 8") << 2 << 8 << true;
    QTest::newRow("playback 9") << 2 << 9 << false;
    QTest::newRow("playback -1") << 2 << -1 << false;
}

void TestWndRecords::tableCountsAndBounds()
{
    QFETCH(int, grid);
    QFETCH(int, number);
    QFETCH(bool, exists);
    CPlayWndTable table;
    // For the row "alarm 9" this calls AlarmWindow(9), gets null and matches exists = false; the
    // number check is then skipped because there is no record to ask.
    CPlayWndInfo* w = grid == 0 ? table.PreviewWindow(number)
                    : grid == 1 ? table.AlarmWindow(number) : table.PlaybackWindow(number);
    QCOMPARE(w != nullptr, exists);
    if (w)
        QCOMPARE(w->Number(), number);
}

void TestWndRecords::bindChecksNumbers()
{
    CPlayWndTable table;
    QWidget* view = reinterpret_cast<QWidget*>(quintptr(0x3000));
    // Each grid gets its own handle value, so a binding that landed in the wrong grid would be
    // noticed.
    table.BindPreviewWindow(view, 5, 63);
    table.BindAlarmWindow(view, 6, 8);
    table.BindPlaybackWindow(view, 7, 0);
    table.BindPreviewWindow(view, 5, 64);    // outside: nothing happens
    table.BindAlarmWindow(view, 6, 9);
    table.BindPlaybackWindow(view, 7, -1);
    QCOMPARE(table.PreviewWindow(63)->WindowHandle(), quintptr(5));
    QCOMPARE(table.AlarmWindow(8)->WindowHandle(), quintptr(6));
    QCOMPARE(table.PlaybackWindow(0)->WindowHandle(), quintptr(7));
    QCOMPARE(table.PreviewWindow(62)->WindowHandle(), quintptr(0));
    // The three grids are distinct records.
    QVERIFY(table.PreviewWindow(0) != table.AlarmWindow(0));
    QVERIFY(table.AlarmWindow(0) != table.PlaybackWindow(0));
}

void TestWndRecords::findPreviewWindow()
{
    CPlayWndTable table;
    QVERIFY(table.FindPreviewWindow(1, 0) == nullptr);
    // Showing the channel but idle: ignored.
    table.PreviewWindow(2)->Modify([](PlayWndState& s) { s.nDevId = 1; s.nChannel = 0; s.nState = 0; });
    QVERIFY(table.FindPreviewWindow(1, 0) == nullptr);
    // Two live windows: the lowest number wins.
    table.PreviewWindow(9)->Modify([](PlayWndState& s) { s.nDevId = 1; s.nChannel = 0; s.nState = 1; });
    // Window 5 goes live after window 9, so the result depends on the number and not on the order
    // of the changes.
    table.PreviewWindow(5)->Modify([](PlayWndState& s) { s.nDevId = 1; s.nChannel = 0; s.nState = 1; });
    QCOMPARE(table.FindPreviewWindow(1, 0), table.PreviewWindow(5));
    // Other states never match, nor do alarm-video windows.
    table.PreviewWindow(5)->SetState(2);
    QCOMPARE(table.FindPreviewWindow(1, 0), table.PreviewWindow(9));
    // Window 5 is in state 2 and window 9 is now cleared, which leaves the alarm window as the
    // only one in state 1 with this channel.
    table.PreviewWindow(9)->Reset();
    table.AlarmWindow(0)->Modify([](PlayWndState& s) { s.nDevId = 1; s.nChannel = 0; s.nState = 1; });
    QVERIFY(table.FindPreviewWindow(1, 0) == nullptr);
    QVERIFY(table.FindPreviewWindow(1, 1) == nullptr);
}

void TestWndRecords::findPlaybackWindow()
{
    CPlayWndTable table;
    table.PlaybackWindow(1)->Modify([](PlayWndState& s) { s.nDevId = 4; s.nChannel = 2; s.nState = 1; });
    QVERIFY(table.FindPlaybackWindow(4, 2) == nullptr);   // state 1 is not playback
    table.PlaybackWindow(6)->Modify([](PlayWndState& s) { s.nDevId = 4; s.nChannel = 2; s.nState = 3; });
    QCOMPARE(table.FindPlaybackWindow(4, 2), table.PlaybackWindow(6));   // local file playback
    // Windows 1, 3 and 6 now hold this channel in states 1, 2 and 3. Window 1 is passed over for
    // its state, so 3 is found.
    table.PlaybackWindow(3)->Modify([](PlayWndState& s) { s.nDevId = 4; s.nChannel = 2; s.nState = 2; });
    QCOMPARE(table.FindPlaybackWindow(4, 2), table.PlaybackWindow(3));   // remote, lower number
    QVERIFY(table.FindPlaybackWindow(4, 3) == nullptr);
}

// The GUI thread and the UI message thread write the same record at once:
// every field and every grouped change must stay whole.
void TestWndRecords::twoThreadsWriteOneRecord()
{
    const DebugSink previous = SetDebugSink([](const std::string&) {});
    CPlayWndTable table;
    CPlayWndInfo* w = table.PreviewWindow(0);
    std::atomic<bool> stop{false};
    // Mismatches are counted, not checked on the spot: a failing check would return and destroy a
    // thread that is still joinable, which ends the process.
    std::atomic<int> torn{0};
    std::vector<uint32_t> colours(CPlayWndInfo::kTimelineSeconds, 3u);

    // UI message thread: answers to opening and device loss.
    std::thread uiThread([&] {
        for (int i = 1; !stop.load(); ++i) {
            // Device, channel and title all carry i and change in one call, so a reader that sees
            // device 7 with channel 8 has caught half a change.
            w->Modify([i](PlayWndState& s) {
                s.nDevId = i; s.nChannel = i; s.nState = 1; s.nPlayStatus = 1;
                s.strTitle = QStringLiteral("dev %1").arg(i);
            });
            w->SetReconnect(i % 2 == 0);
            w->SetRecording(i % 3 == 0);
            w->KeepTimeline(colours.data());
            if (i % 50 == 0)
                w->Reset();
        }
    });

    // GUI thread: tool bar, lookups, a swap with another window, closing.
    CPlayWndInfo* other = table.PreviewWindow(1);
    for (int i = 0; i < 5000; ++i) {
        w->SetSoundOn(i % 2 == 0);
        w->SetFunctionMode(i % 3);
        // One snapshot reads all fields together. Separate getters could straddle a write and
        // report a mismatch that is none.
        const PlayWndState s = w->Snapshot();
        // Reset sets both to 0, so they are equal after either kind of change.
        if (s.nDevId != s.nChannel)
            torn.fetch_add(1);
        if (s.nState == 1 && !s.strTitle.isEmpty() && s.strTitle != QStringLiteral("dev %1").arg(s.nDevId))
            torn.fetch_add(1);
        // The result is ignored because the record may have changed since the snapshot; the call
        // only adds a reader that competes with the writer.
        table.FindPreviewWindow(s.nDevId, s.nChannel);
        if (auto line = w->TimelineData())
            if ((*line)[86399] != 3u)
                torn.fetch_add(1);
        if (i % 100 == 0) {
            // The copy must take device and channel from the same moment, even while the other
            // thread is writing the source.
            other->Assign(*w);
            const PlayWndState o = other->Snapshot();
            if (o.nDevId != o.nChannel)
                torn.fetch_add(1);
        }
        if (i % 997 == 0)
            w->Reset();
    }
    // The thread loops until it sees this flag, so join would never return without it.
    stop = true;
    uiThread.join();
    // Both threads reset records, which writes debug lines, so the old sink returns only after the
    // join.
    SetDebugSink(previous);
    QCOMPARE(torn.load(), 0);
}

QTEST_GUILESS_MAIN(TestWndRecords)
#include "tst_wndrecords.moc"
