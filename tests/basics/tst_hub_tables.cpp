// The state hub holds the window records and the alarm tables.
#include "core/AppContext.h"

#include <QtTest>

#include <thread>

// Drives the window records and the alarm tables through CAppContext, the one hub that the tests
// share. Window records are reached by index or found by device and channel, changed through
// Modify and emptied by Reset; linkages and notices go by the id they got when added. State passes
// from test to test, so a test resets the windows it filled, and the hub is released once, after
// the last test.
class TestHubTables : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase() { CAppContext::Release(); }
    void windowsThroughTheHub();
    void noticesThroughTheHub();
    void guiAndUiThreadOnTheHub();
};

void TestHubTables::windowsThroughTheHub()
{
    CAppContext* hub = CAppContext::Instance();
    // Preview indexes run from 0 to 63, and one outside that range gives null.
    QVERIFY(hub->PreviewWindow(0) && hub->PreviewWindow(63));
    QVERIFY(!hub->PreviewWindow(64));
    QVERIFY(!hub->PreviewWindow(-1));
    QVERIFY(hub->AlarmWindow(8) && !hub->AlarmWindow(9));
    QVERIFY(hub->PlaybackWindow(0) && !hub->PlaybackWindow(-1));
    hub->BindPreviewWindow(nullptr, 0x55, 12);
    QCOMPARE(hub->PreviewWindow(12)->WindowHandle(), quintptr(0x55));
    hub->PreviewWindow(12)->Modify([](PlayWndState& s) { s.nDevId = 8; s.nChannel = 1; s.nState = 1; });
    QCOMPARE(hub->FindPreviewWindow(8, 1), hub->PreviewWindow(12));
    hub->PreviewWindow(12)->Reset();
    QVERIFY(!hub->FindPreviewWindow(8, 1));
    hub->PlaybackWindow(2)->Modify([](PlayWndState& s) { s.nDevId = 8; s.nChannel = 1; s.nState = 2; });
    QCOMPARE(hub->FindPlaybackWindow(8, 1), hub->PlaybackWindow(2));
    hub->PlaybackWindow(2)->Reset();
}

void TestHubTables::noticesThroughTheHub()
{
    CAppContext* hub = CAppContext::Instance();
    PendingLinkage e;
    e.device = 4;
    const int link = hub->AddPendingLinkage(e);
    QCOMPARE(e.id, link);
    PendingLinkage out;
    // Taking an entry removes it, so a second take of the same id fails with -1.
    QCOMPARE(hub->TakePendingLinkage(link, out), 0);
    QCOMPARE(hub->TakePendingLinkage(link, out), -1);

    const int id = hub->PostAlarmNotice(4, 2, 1, 1000, true);
    AlarmNotice n;
    QVERIFY(hub->FindAlarmNotice(id, n));
    QCOMPARE(n.device, 4);
    hub->CloseAlarmNotice(id);
    QVERIFY(!hub->FindAlarmNotice(id, n));
    const int next = hub->PostAlarmNotice(5, 0, 0, 2000, true);
    // The new notice must not get the id of the closed one, or a late acknowledgement would hit
    // the wrong notice.
    QVERIFY(next != id);
    QVERIFY(!hub->AcknowledgeAlarmNotice(id));
    QVERIFY(hub->AcknowledgeAlarmNotice(next));
}

// The UI message thread answers an open while the GUI thread works the tool
// bar of the same live window.
void TestHubTables::guiAndUiThreadOnTheHub()
{
    CAppContext* hub = CAppContext::Instance();
    std::thread uiThread([hub] {
        for (int i = 0; i < 2000; ++i) {
            // Null while the window is reset. The GUI thread may also reset it right after a hit,
            // so the record must stay usable through that.
            if (CPlayWndInfo* w = hub->FindPreviewWindow(3, 0)) {
                w->SetTitle(QStringLiteral("Door"));
                w->SetReconnect(false);
            }
            hub->PreviewWindow(4)->SetRecording(i % 2 == 0);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        hub->PreviewWindow(4)->Modify([](PlayWndState& s) { s.nDevId = 3; s.nChannel = 0; s.nState = 1; });
        hub->PreviewWindow(4)->SetSoundOn(i % 2 == 0);
        if (i % 10 == 0)
            hub->PreviewWindow(4)->Reset();
    }
    uiThread.join();
    // The last Reset in the loop comes at i = 1990 and the next pass fills the window again, so it
    // is emptied here.
    hub->PreviewWindow(4)->Reset();
    QVERIFY(!hub->FindPreviewWindow(3, 0));
}

QTEST_GUILESS_MAIN(TestHubTables)
#include "tst_hub_tables.moc"
