// The rolling subtitle bar on a clock the test drives: the animation is
// moved by setting its time, and pass ticks are delivered as timer events.

#include "widgets/RollingSubtitles.h"

#include "WidgetTestUtil.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTimerEvent>
#include <QtTest>

using namespace WidgetTest;

namespace {

// Sends the bar's own timer id straight to it, so a pass change needs no waiting. Delivery is
// synchronous: everything the tick sets off has happened when this returns, and the event can live
// on the stack.
void Tick(CRollingSubtitles& bar)
{
    QTimerEvent tick(bar.TimerId());
    QApplication::sendEvent(&bar, &tick);
}

} // namespace

class TestTicker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UseProgramTree(); }

    void passTimes()
    {
        CRollingSubtitles bar;
        // A hidden widget gets its resize event only when shown, so the bar is exposed before the
        // resizes below.
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(!bar.IsRunning());
        bar.m_pLabel->resize(600, 20);
        bar.resize(400, 25);
        // Travel is bar width plus label width, 400 + 600 = 1000 pixels. At 10 ms a pixel the pass
        // lasts 10000 ms, and at 12 ms a pixel ticks are 12000 ms apart, leaving 2000 ms between
        // passes.
        QCOMPARE(bar.Travel(), 1000);
        QCOMPARE(bar.Animation()->duration(), 10000);
        QCOMPARE(bar.PassInterval(), 12000);
        QCOMPARE(bar.Animation()->startValue().toRect(), QRect(400, 2, 600, 20));
        QCOMPARE(bar.Animation()->endValue().toRect(), QRect(-600, 2, 600, 20));
        QCOMPARE(bar.m_pLabel->alignment(), Qt::AlignLeft);

        bar.Start();
        QVERIFY(bar.IsRunning());
        bar.Animation()->setCurrentTime(5000);
        // Half the time is half the travel: 400 - 500 = -100.
        QCOMPARE(bar.m_pLabel->geometry(), QRect(-100, 2, 600, 20));
        bar.Animation()->setCurrentTime(10000);
        // QRect::right() is left + width - 1, so the added 1 gives the true edge: the label has
        // just left the bar.
        QCOMPARE(bar.m_pLabel->geometry().right() + 1, 0);
    }

    void tickAsksForTheNextTextAndShowsItWhole()
    {
        CRollingSubtitles bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.m_pLabel->setText("short");
        bar.m_pLabel->adjustSize();
        bar.resize(300, 30);
        bar.Start();
        const int shortWidth = bar.m_pLabel->width();
        QCOMPARE(bar.Travel(), 300 + shortWidth);

        // The owner puts a wider text in when asked.
        QSignalSpy next(&bar, &CRollingSubtitles::sig_nextItem);
        // Sender and receiver share a thread, so the lambda runs inside the emit and the new width
        // is in place before the tick's handling goes on.
        connect(&bar, &CRollingSubtitles::sig_nextItem, &bar, [&bar] {
            bar.m_pLabel->setText("a much longer notice that the last pass did not have room for");
            bar.m_pLabel->adjustSize();
        });

        // Any time but 0 will do, so that the later check for 0 proves a restart.
        bar.Animation()->setCurrentTime(1234);
        Tick(bar);
        QCOMPARE(next.count(), 1);
        const int wide = bar.m_pLabel->width();
        // With equal widths the checks below could not tell the new text from the old.
        QVERIFY(wide > shortWidth);
        // The new pass starts at the right edge with the whole new width.
        QCOMPARE(bar.Animation()->currentTime(), 0);
        QCOMPARE(bar.Animation()->startValue().toRect().width(), wide);
        QCOMPARE(bar.m_pLabel->geometry().width(), wide);
        QCOMPARE(bar.Travel(), 300 + wide);
        QCOMPARE(bar.Animation()->duration(), 10 * (300 + wide));
        // The next pass comes after the new travel's time.
        QVERIFY(bar.TimerId() > 0);
        QCOMPARE(bar.PassInterval(), 12 * (300 + wide));
    }

    void resizeRestartsThePass()
    {
        CRollingSubtitles bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.resize(300, 30);
        bar.Start();
        bar.Animation()->setCurrentTime(2000);
        bar.resize(320, 30);
        QVERIFY(bar.IsRunning());
        QCOMPARE(bar.Animation()->currentTime(), 0);
        // The label waits at the new right edge, 320, not the old 300.
        QCOMPARE(bar.m_pLabel->x(), 320);
    }

    void presses()
    {
        CRollingSubtitles bar;
        QSignalSpy pressed(&bar, &CRollingSubtitles::sig_mousePress);
        Press(&bar, QPoint(3, 3), Qt::RightButton);
        // The left button goes down while the right is held; only a left press alone is reported.
        Mouse(&bar, QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton | Qt::RightButton);
        QCOMPARE(pressed.count(), 0);
        Press(&bar, QPoint(3, 3));
        QCOMPARE(pressed.count(), 1);
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output is included after it.
QTEST_MAIN(TestTicker)
#include "tst_widgets_ticker.moc"
