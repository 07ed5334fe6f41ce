// The colour page and the tool widget's colour answer: the order of the four
// values, nothing sent back for values shown by program, the sliders held
// until the new camera's values arrive, stale answers dropped.
#include "tests/ptz/PtzTestUtil.h"

#include "pages/live/ptz/ColorControlWidget.h"
#include "pages/live/ptz/ToolsWidget.h"
#include "widgets/MySlider.h"

#include <QSlider>
#include <QToolButton>

#include <thread>

// The tests drive a real CToolsWidget with its colour page while m_port stands behind LiveControl.
// What went out is read from its colours and colourRequests lists, and answers are fed in by
// calling OnLogicNotify directly.
class TestLiveToolsColour : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    RecordingPort m_port;
    int m_cam = 0;

    // Builds a colour notification for one device and channel. Hue lies apart from the other
    // three, in word 11: values 128, 70, 80, 90 fill words 5, 6, 7 and 11 in that order.
    static LogicMsg Values(int device, int channel, int b, int c, int s, int h)
    {
        LogicMsg m;
        m.Clear();
        m.command = LMSG_VIDEO_COLOR_VALUE;
        m.kind = LMSG_KIND_NOTIFY;
        m.SetWord(LW_DEVICE, device);
        m.SetWord(LW_CHANNEL, channel);
        m.SetWord(5, b);
        m.SetWord(6, c);
        m.SetWord(7, s);
        m.SetWord(11, h);
        return m;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        PagesTest::UseProgramTree();
    }

    void init()
    {
        PtzTest::Fresh(m_dir, m_port);
        m_cam = PtzTest::AddCamera("cam", 0);
        // Cleared last, so a test starts without anything recorded while the camera was being
        // added.
        m_port.Clear();
    }

    void cleanup() { LiveControl::SetPort(nullptr); }

    void operatorChangesSendAllFourInOrder_data()
    {
        QTest::addColumn<int>("slider");   // 0 brightness, 1 contrast, 2 saturation, 3 hue
        QTest::addColumn<QList<int>>("sent");
        QTest::newRow("brightness") << 0 << QList<int>{65, 64, 64, 64};
        QTest::newRow("contrast") << 1 << QList<int>{64, 65, 64, 64};
        QTest::newRow("saturation") << 2 << QList<int>{64, 64, 65, 64};
        QTest::newRow("hue") << 3 << QList<int>{64, 64, 64, 65};
    }

    void operatorChangesSendAllFourInOrder()
    {
        QFETCH(int, slider);
        QFETCH(QList<int>, sent);
        PtzTest::Show(0, m_cam, 0);
        CToolsWidget tools;
        CColorControlWidget* page = tools.ColorPage();
        QVERIFY(page);
        QCOMPARE(page->Values(), (QList<int>{64, 64, 64, 64}));
        // The array has the order of the sent values, so the row's number picks both the slider to
        // click and the entry that becomes 65.
        CMySlider* sliders[] = {page->Brightness(), page->Contrast(), page->Saturation(), page->Hue()};
        sliders[slider]->PlusButton()->click();
        // One click gives exactly one message holding all four values. For contrast that is 64,
        // 65, 64, 64: the untouched sliders go along with their current values.
        QCOMPARE(m_port.colours, (QList<QList<int>>{sent}));
        QCOMPARE(page->ValueTexts()[slider], QStringLiteral("65"));
    }

    void refreshHoldsTheSlidersUntilTheAnswer()
    {
        PtzTest::Show(0, m_cam, 0);
        PtzTest::Show(1, m_cam, 1);
        CToolsWidget tools;
        CColorControlWidget* page = tools.ColorPage();
        tools.RefreshActiveWindow(0);
        QCOMPARE(m_port.colourRequests, QList<int>{0});
        QVERIFY(!page->SlidersEnabled());
        // The answer arrives on the message thread.
        const LogicMsg answer = Values(m_cam, 0, 128, 70, 80, 90);
        // The lambda borrows tools and answer by reference, which holds because the thread is
        // joined before either goes away.
        std::thread t([&] { tools.OnLogicNotify(&answer); });
        t.join();
        // The join only ends the delivery call. The wait runs this thread's event loop, through
        // which the values can reach the sliders.
        QTRY_VERIFY_WITH_TIMEOUT(page->SlidersEnabled(), 30000);
        QCOMPARE(page->Values(), (QList<int>{128, 70, 80, 90}));
        QCOMPARE(page->ValueTexts(), (QList<QString>{"128", "70", "80", "90"}));
        QVERIFY(m_port.colours.isEmpty());   // showing values sends nothing

        // Another camera becomes active; the first camera's late answer is dropped.
        CAppContext::Instance()->m_activeLiveWnd = 1;
        tools.RefreshActiveWindow(1);
        QVERIFY(!page->SlidersEnabled());
        // Device and command match the active window. Only channel 0 instead of 1 marks this
        // answer as belonging to the earlier camera.
        const LogicMsg stale = Values(m_cam, 0, 1, 1, 1, 1);
        tools.OnLogicNotify(&stale);
        // Gives anything the stale answer might have queued the chance to run, so the checks below
        // can't pass merely by being early.
        QCoreApplication::processEvents();
        QVERIFY(!page->SlidersEnabled());
        QCOMPARE(page->Values(), (QList<int>{128, 70, 80, 90}));
        const LogicMsg fresh = Values(m_cam, 1, 64, 64, 64, 64);
        tools.OnLogicNotify(&fresh);
        // No wait is needed here: an answer delivered on the GUI thread has taken effect when the
        // call returns.
        QVERIFY(page->SlidersEnabled());
        QCOMPARE(page->Values(), (QList<int>{64, 64, 64, 64}));
        QVERIFY(m_port.colours.isEmpty());
    }

    void emptyWindowShowsNeutralAndSendsNothing()
    {
        PtzTest::Show(0, m_cam, 0);
        CToolsWidget tools;
        CColorControlWidget* page = tools.ColorPage();
        // Moves the sliders off 64 first, so the neutral values checked below must come from the
        // refresh and not from the page's start.
        page->slot_SetColorPose(100, 100, 100, 100);
        PtzTest::Close(0);
        tools.RefreshActiveWindow(0);
        QVERIFY(m_port.colourRequests.isEmpty());
        QVERIFY(page->SlidersEnabled());
        QCOMPARE(page->Values(), (QList<int>{64, 64, 64, 64}));
        QCOMPARE(page->ValueTexts(), (QList<QString>{"64", "64", "64", "64"}));
        // The slider still moves, from 64 to 65, but with no camera in the window the change stays
        // on the page.
        page->Hue()->PlusButton()->click();
        QCOMPARE(page->Values()[3], 65);
        QVERIFY(m_port.colours.isEmpty());
    }

    // A notification with another command and a null pointer both return 0 and emit nothing.
    void otherNotificationsIgnored()
    {
        PtzTest::Show(0, m_cam, 0);
        CToolsWidget tools;
        QSignalSpy spy(&tools, &CToolsWidget::sig_setColor);
        LogicMsg other = Values(m_cam, 0, 1, 2, 3, 4);
        other.command = LMSG_VOLUME_VALUE;
        QCOMPARE(tools.OnLogicNotify(&other), 0);
        QCOMPARE(tools.OnLogicNotify(static_cast<const LogicMsg*>(nullptr)), 0);
        QCOMPARE(spy.count(), 0);
        // The counterpart with the right command: it shows that the spy does catch the signal, and
        // that the four values come out in the order brightness, contrast, saturation, hue.
        const LogicMsg own = Values(m_cam, 0, 1, 2, 3, 4);
        tools.OnLogicNotify(&own);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), (QList<QVariant>{1, 2, 3, 4}));
    }
};

QTEST_MAIN(TestLiveToolsColour)
#include "tst_livetools_colour.moc"
