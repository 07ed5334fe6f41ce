// The saved live view: the file's round trip, what a restore skips, the
// windows it fills and the logins it asks for, and what a save writes.
#include "tests/mainwindow/MainWindowTestUtil.h"

#include "app/PreviewFile.h"
#include "pages/live/DisplayWidget.h"

using namespace MainTest;

namespace {

// ThreeDevices() with the saved view switched on. Without recoverPreview a restore fills no window
// and a save leaves the file alone, as noRecoveryOnlyLogsIn() checks.
TestTree::Profile Recovering()
{
    TestTree::Profile p = ThreeDevices();
    p.recoverPreview = true;
    return p;
}

} // namespace

// The slots share one fixture, and a slot that needs the main window opens it with its own
// profile. The two tests of PreviewFile alone work in a temporary folder, so cleanup() also closes
// a fixture that was not opened.
class TestPreview : public QObject
{
    Q_OBJECT

    Fixture m_f;

private slots:
    // QtTest runs this after every slot and every data row, also after a failed one, so no window
    // stays open into the next.
    void cleanup()
    {
        m_f.Close();
    }

    // Checks the raw text before reading it back. A writer and a reader that agreed on a wrong
    // attribute name would pass the second half alone; the text pins the names, NerverFocus with
    // its odd spelling included.
    void fileRoundTrip()
    {
        QTemporaryDir dir;
        PreviewState state;
        state.screens = 9;
        state.tour = true;
        state.tourName = QStringLiteral("Night round");
        // The device number 4000000000 is above 2147483647, the largest signed 32-bit value, so a
        // path through int would lose it.
        state.windows << PreviewWindow{0, 1, 10u, 0, 1, 0u, true} << PreviewWindow{5, 2, 4000000000u, 3, 1, 7u, true};
        const QString path = dir.filePath("preview.xml");
        QVERIFY(PreviewFile::Write(path, state));
        const QByteArray xml = TestTree::ProgramTree::ReadFile(path);
        QVERIFY(xml.contains("<monitor ScreenNumber=\"9\" bProj=\"1\" ProjName=\"Night round\">"));
        QVERIFY(xml.contains("DevID=\"4000000000\""));
        QVERIFY(xml.contains("ShowType=\"0\" NerverFocus=\"7\""));
        PreviewState back;
        QVERIFY(PreviewFile::Read(path, &back));
        QCOMPARE(back.screens, 9);
        QVERIFY(back.tour);
        QCOMPARE(back.tourName, state.tourName);
        QCOMPARE(back.windows.size(), 2);
        QCOMPARE(back.windows[1].device, 4000000000u);
        QCOMPARE(back.windows[1].stream, 2);
        QCOMPARE(back.windows[1].neverFocus, 7u);
        // No tour name: no tour, whatever the flag said.
        state.tourName.clear();
        QVERIFY(PreviewFile::Write(path, state));
        QVERIFY(TestTree::ProgramTree::ReadFile(path).contains("bProj=\"0\" ProjName=\"\""));
    }

    // The rows fail at different stages: the first three are not whole XML, while the last three
    // parse well but have the wrong root, no screen count or a count that is no number.
    void brokenFilesGiveNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not XML") << QByteArray("\x01\x02garbage");
        QTest::newRow("cut") << QByteArray("<?xml version=\"1.0\"?><preview><monitor ScreenNumber=\"4\"><Wnd ");
        QTest::newRow("other root") << QByteArray("<view><monitor ScreenNumber=\"4\"/></view>");
        QTest::newRow("no ScreenNumber") << QByteArray("<preview><monitor/></preview>");
        QTest::newRow("ScreenNumber not a number") << QByteArray("<preview><monitor ScreenNumber=\"four\"/></preview>");
    }
    void brokenFilesGiveNothing()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QVERIFY(TestTree::ProgramTree::WriteFile(dir.filePath("preview.xml"), content));
        PreviewState state;
        // A count that no row holds. Finding it unchanged afterwards shows that a failed Read
        // leaves the caller's state as it was.
        state.screens = -5;
        QVERIFY(!PreviewFile::Read(dir.filePath("preview.xml"), &state));
        QCOMPARE(state.screens, -5);
    }

    void restoreSkipRules()
    {
        TestTree::Profile p = Recovering();
        // The saved count becomes the live layout and also bounds how many elements are looked at.
        // The last two elements name windows 3 and 2, which exist, and device 12, which is known,
        // so it is their position alone that keeps them out.
        p.previewScreens = 4;
        // Six elements for four windows: only the first four count.
        p.previewWindows << TestTree::PreviewWindow{0, 10, 0, 1, 1}     // restored
                         << TestTree::PreviewWindow{1, 11, 0, 1, 2}     // PlayStatus 2
                         << TestTree::PreviewWindow{2, 999, 0, 1, 1}    // unknown device
                         << TestTree::PreviewWindow{64, 12, 0, 1, 1}    // no such window
                         << TestTree::PreviewWindow{3, 12, 0, 1, 1}     // the fifth element
                         << TestTree::PreviewWindow{2, 12, 0, 1, 1};
        QVERIFY(m_f.Open(p, "admin", "adminPw1"));
        m_f.ClearSent();
        // Device 10 is asked for twice in the records checked at the end: once for window 0 and
        // once in the pass over the whole device list. Devices 11 and 12 come once, as no window
        // was restored for them.
        m_f.window->RestorePreview();
        CAppContext* hub = CAppContext::Instance();
        QCOMPARE(hub->m_liveWndCount.load(), 4);
        // The window carries its device and the reconnect mark right after the restore, before any
        // login has been answered. The reconnect timer and the connecting text below belong to the
        // same state.
        const PlayWndState w0 = hub->PreviewWindow(0)->Snapshot();
        QCOMPARE(w0.nDevId, 10);
        QCOMPARE(w0.nLiveKind, 1);
        QCOMPARE(w0.nState, 1);
        QCOMPARE(w0.nPlayStatus, 1);
        QVERIFY(w0.bReconnect);
        // Window 1 was skipped for its PlayStatus, window 2 for device 999, and window 3 because
        // its element came fifth.
        for (int n = 1; n < 4; ++n)
            QCOMPARE(hub->PreviewWindow(n)->State(), 0);
        QTRY_VERIFY(m_f.window->m_pDisplayWidget->ReconnectTimerRunning());
        QCOMPARE(m_f.window->m_pDisplayWidget->Message(0), DialogTest::Tr("Tip.Connecting device now"));
        QCOMPARE(m_f.window->m_pDisplayWidget->WindowTitle(0), CDataManager::Instance()->ChannelTitle(10, 0));
        // The window's device, then every device, asked to stay logged in.
        QCOMPARE(m_f.SentText(), (QStringList{"203:10", "203:10", "203:11", "203:12"}));
    }

    // The saved element is the one that restoreSkipRules() sees restored, so the missing recovery
    // flag is what keeps window 0 at state 0. The logins do not depend on that flag.
    void noRecoveryOnlyLogsIn()
    {
        TestTree::Profile p = ThreeDevices();
        p.previewScreens = 4;
        p.previewWindows << TestTree::PreviewWindow{0, 10, 0, 1, 1};
        QVERIFY(m_f.Open(p, "admin", "adminPw1"));
        // Read before the save. Window 0 is empty in this run, so a save that did write would drop
        // the stored window.
        const QByteArray before = TestTree::ProgramTree::ReadFile(m_f.window->PreviewPath());
        m_f.ClearSent();
        m_f.window->RestorePreview();
        QCOMPARE(CAppContext::Instance()->PreviewWindow(0)->State(), 0);
        QCOMPARE(m_f.SentText(), (QStringList{"203:10", "203:11", "203:12"}));
        m_f.window->SavePreview();
        QCOMPARE(TestTree::ProgramTree::ReadFile(m_f.window->PreviewPath()), before);
    }

    // The function given to Open puts the cut file in place before the login, so the restore finds
    // no usable view and must still ask for the three logins.
    void brokenFileStillLogsIn()
    {
        QVERIFY(m_f.Open(Recovering(), "admin", "adminPw1", [](TestTree::ProgramTree& t) {
            return TestTree::ProgramTree::WriteFile(t.UserDir("admin") + "/preview.xml", "<preview><monitor");
        }));
        m_f.ClearSent();
        m_f.window->RestorePreview();
        QCOMPARE(m_f.SentText(), (QStringList{"203:10", "203:11", "203:12"}));
    }

    // A saved view found cut at the login: the close's save keeps the cut
    // bytes aside and replaces them; but a good file the operator copied back
    // while the client ran stays as it is, and the view of this run goes
    // beside it as preview.xml.client.
    void putBackFileStays_data()
    {
        QTest::addColumn<bool>("putBack");
        QTest::newRow("left cut") << false;
        QTest::newRow("a good file put back") << true;
    }
    void putBackFileStays()
    {
        QFETCH(bool, putBack);
        const QByteArray cut("<?xml version=\"1.0\"?><preview><monitor ScreenNumber=\"4\"><Wnd ");
        QVERIFY(m_f.Open(Recovering(), "admin", "adminPw1", [&](TestTree::ProgramTree& t) {
            return TestTree::ProgramTree::WriteFile(t.UserDir("admin") + "/preview.xml", cut);
        }));
        const QString path = m_f.window->PreviewPath();
        // The restore meets the cut file first; the good one is put in its place only after that,
        // as when an operator repairs it during the run.
        m_f.window->RestorePreview();
        const QByteArray good("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview>\n    <monitor ScreenNumber=\"9\" "
                              "bProj=\"0\" ProjName=\"\" />\n</preview>\n");
        if (putBack)
            QVERIFY(TestTree::ProgramTree::WriteFile(path, good));
        m_f.window->SavePreview();
        PreviewState state;
        // Holds in both rows: preview.xml is readable after the save, either as the operator's
        // file or as the newly written view.
        QVERIFY(PreviewFile::Read(path, &state));
        if (putBack) {
            QCOMPARE(TestTree::ProgramTree::ReadFile(path), good);
            QVERIFY(PreviewFile::Read(path + ".client", &state));
            // A .bad2 would mean that a second file, here the good one, had been set aside as
            // broken.
            QVERIFY(!QFileInfo::exists(path + ".bad2"));
        } else {
            QVERIFY(!QFileInfo::exists(path + ".client"));
            QCOMPARE(TestTree::ProgramTree::ReadFile(path + ".bad"), cut);
        }
    }

    void saveWritesLiveWindowsOnly()
    {
        QVERIFY(m_f.Open(Recovering(), "admin", "adminPw1"));
        CAppContext* hub = CAppContext::Instance();
        // Windows 0 to 3 are now the layout, so window 7 below lies outside it although it holds a
        // live view.
        m_f.window->m_pDisplayWidget->setPageNum(4);
        hub->PreviewWindow(1)->Modify([](PlayWndState& s) {
            s.nLiveKind = 1;
            s.nDevId = 11;
            s.nChannel = 2;
            s.nStreamType = 2;
            s.nState = 1;
            s.nPlayStatus = 1;
        });
        hub->PreviewWindow(2)->Modify([](PlayWndState& s) { // opened by the tour plan
            s.nLiveKind = 3;
            s.nDevId = 12;
            s.nState = 1;
            s.nPlayStatus = 1;
        });
        hub->PreviewWindow(7)->Modify([](PlayWndState& s) { // beyond the layout
            s.nLiveKind = 1;
            s.nDevId = 10;
        });
        // The flag and the name are set together, because the file records a tour only when it has
        // a name.
        hub->m_tourRunning = 1;
        hub->m_runningTourName = std::string("Night");
        m_f.window->SavePreview();
        PreviewState state;
        QVERIFY(PreviewFile::Read(m_f.window->PreviewPath(), &state));
        QCOMPARE(state.screens, 4);
        QVERIFY(state.tour);
        QCOMPARE(state.tourName, QStringLiteral("Night"));
        QCOMPARE(state.windows.size(), 1);
        QCOMPARE(state.windows[0].window, 1);
        QCOMPARE(state.windows[0].device, 11u);
        QCOMPARE(state.windows[0].channel, 2);
        QCOMPARE(state.windows[0].stream, 2);
        // The hub was written to directly, so the tour and the three windows are put back by hand
        // before cleanup() closes the window.
        hub->m_tourRunning = 0;
        hub->m_runningTourName = std::string();
        for (int n : {1, 2, 7})
            hub->PreviewWindow(n)->Reset();
    }
};

// The class with Q_OBJECT stands in this source file, so its moc output is included after it;
// without that the program would not link.
QTEST_MAIN(TestPreview)
#include "tst_main_preview.moc"
