// The grid on a real display (Xvfb, xcb): a 64-window live grid whose surfaces
// were asked for their native windows, fed 25 frames a second per window through
// the frame seam from a producer thread. Screenshots of the display show every
// visible cell in its window's colour and the active window's cyan border, for
// 64 windows, 9, one, and a maximised window; the video keeps moving. The
// pictures go to $VANTOR_E2E_OUT when it is set.

#include "CVideoWidget.h"
#include "QMyLabel.h"
#include "QSubWidget.h"
#include "ViewPane.h"
#include "tests/viewpane/ViewPaneTestUtil.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr int kWindows = 64;
constexpr int kFrameWidth = 176;
constexpr int kFrameHeight = 144;

// 64 colours that differ by 60 in at least one channel.
QRgb WindowColour(int i)
{
    // Red takes the lowest two bits of i, green the next two, blue the top two, so each channel is
    // 40, 100, 160 or 220. For i = 37: 37 % 4 = 1 gives red 100, 9 % 4 = 1 gives green 100, 37 /
    // 16 = 2 gives blue 160. The index must stay in 0 to 63, because 64 would ask for a blue of
    // 280.
    return qRgb(40 + (i % 4) * 60, 40 + ((i / 4) % 4) * 60, 40 + (i / 16) * 60);
}

// Each channel is compared on its own. The default tolerance of 12 is far below the step of 60 in
// WindowColour(), so one window's colour cannot pass for another's.
bool Near(QRgb a, QRgb b, int tolerance = 12)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Feeds every window 25 frames a second: the window's colour with a white
// strip along the top that moves with each frame. Even windows get their
// frames through a queued call of the image slot by name, odd ones through
// CViewPane::PostFrame.
class Producer
{
public:
    // The pointers are copied, not the widgets, so the surfaces must live until Stop() has joined
    // the thread.
    explicit Producer(const std::vector<QWidget*>& surfaces)
        : m_surfaces(surfaces)
        , m_thread([this] { Run(); })
    {
    }
    ~Producer() { Stop(); }
    // Sets the flag, then waits for the tick in progress to finish. The joinable() check lets the
    // destructor call this again after the test has already stopped the producer.
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int Ticks() const { return m_ticks; }

private:
    void Run()
    {
        // The deadline is absolute and moves on by 40 ms a tick, so time spent drawing 64 images
        // does not add up to a slower rate. After a late tick sleep_until() returns at once and
        // the loop catches up.
        auto next = std::chrono::steady_clock::now();
        for (int frame = 0; !m_stop; ++frame) {
            for (size_t i = 0; i < m_surfaces.size(); ++i) {
                // The format goes by i % 3 and the route by i % 2, so both formats travel both
                // routes: window 0 is RGB888 by name, 3 is RGB888 by PostFrame, 2 is RGB32 by name
                // and 1 is RGB32 by PostFrame.
                QImage img(kFrameWidth, kFrameHeight, i % 3 == 0 ? QImage::Format_RGB888 : QImage::Format_RGB32);
                img.fill(WindowColour(int(i)));
                // The strip is 24 pixels wide and starts below 152, so x + dx stays inside the 176
                // columns. Frame 25 starts at 150, frame 26 wraps to 156 % 152 = 4.
                const int x = (frame * 6) % (kFrameWidth - 24);
                for (int y = 0; y < 12; ++y)
                    for (int dx = 0; dx < 24; ++dx)
                        img.setPixel(x + dx, y, qRgb(255, 255, 255));
                if (i % 2 == 0)
                    QMetaObject::invokeMethod(m_surfaces[i], "slot_FrameChange", Qt::QueuedConnection, Q_ARG(QImage, img));
                else
                    CViewPane::PostFrame(m_surfaces[i], img);
            }
            ++m_ticks;
            next += std::chrono::milliseconds(40);
            std::this_thread::sleep_until(next);
        }
    }

    std::vector<QWidget*> m_surfaces;
    // Both atomics are shared between the test's thread and Run(): one carries the stop request
    // in, the other the tick count out.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_ticks{0};
    // Must stay the last member. Members are initialised in declaration order and the thread
    // enters Run() at once, which reads all the others.
    std::thread m_thread;
};

} // namespace

class TestViewPaneDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        vptest::Quiet();
        vptest::UseProgramTree();
        // A failure here keeps the other tests from running. They read pixels back from the
        // screen, which needs a real window system.
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 qPrintable(QStringLiteral("this test needs a real display, got ") + QGuiApplication::platformName()));
        CViewPane::SetLanguageFile(QStringLiteral(VANTOR_DIST_DIR "/Language/English.ini"));
        m_out = qEnvironmentVariable("VANTOR_E2E_OUT");
        if (!m_out.isEmpty())
            QDir().mkpath(m_out);
    }

    void liveGridOnTheDisplay()
    {
        auto grid = std::make_unique<CViewPane>(nullptr, WND_MONITOR, kWindows);
        grid->setWindowTitle(QStringLiteral("ViewPane"));
        // The live bar takes 28 pixels at the top, which leaves 1024 x 768 for the windows.
        grid->setGeometry(0, 0, 1024, 796);
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        grid->SetShowWndNo(64);

        // The window records ask every surface for its native window.
        std::vector<QWidget*> surfaces;
        QSet<WId> ids;
        for (int i = 0; i < kWindows; ++i) {
            auto* s = static_cast<QWidget*>(grid->GetHWND(i));
            // winId() creates the native window if the surface has none yet. The set then shows
            // that the 64 ids all differ, so no two surfaces share a window.
            const WId id = s->winId();
            QVERIFY(id != 0);
            ids.insert(id);
            surfaces.push_back(s);
        }
        QCOMPARE(ids.size(), kWindows);

        // Declared after the grid, so if a check below returns early the producer is destroyed
        // first and its thread has ended before the surfaces go.
        Producer producer(surfaces);
        const auto painted = [&](int i) { return static_cast<QMyLabel*>(surfaces[size_t(i)])->FramesPainted(); };
        // Counts from the paint totals at the time of the call, so paints from before a layout
        // change do not satisfy it. It polls up to 600 times with 50 ms between, about 30 seconds,
        // and returns false after that. qWait() runs the event loop, without which the queued
        // frames would never be delivered.
        const auto waitForFrames = [&](const QList<int>& windows, quint64 more) {
            std::vector<quint64> start;
            for (int i : windows)
                start.push_back(painted(i));
            for (int round = 0; round < 600; ++round) {
                bool all = true;
                for (int k = 0; k < windows.size(); ++k)
                    all = all && painted(windows[k]) >= start[size_t(k)] + more;
                if (all)
                    return true;
                QTest::qWait(50);
            }
            return false;
        };
        QList<int> all;
        for (int i = 0; i < kWindows; ++i)
            all << i;
        QVERIFY2(waitForFrames(all, 5), "not every window paints its frames");

        const QImage shot64 = Shot(*grid, QStringLiteral("viewpane_grid64.png"));
        CheckCells(*grid, shot64, all);
        // The first layout of a new grid makes window 0 active, so 0 has the cyan border and 9 the
        // plain one.
        CheckActiveBorder(*grid, shot64, 0);
        CheckInactiveBorder(*grid, shot64, 9);

        // The video moves: the strip along the top differs between two grabs.
        const QRect strip = SurfaceRect(*grid, 5).adjusted(0, 0, 0, -(SurfaceRect(*grid, 5).height() - 8));
        // Three more paints make sure that the second grab holds a later frame than shot64. The
        // grab has no name, so it is not saved.
        QVERIFY(waitForFrames({5}, 3));
        const QImage later = Shot(*grid, QString());
        QVERIFY(shot64.copy(strip) != later.copy(strip));

        // 64 -> 9: the first nine windows in a 3 x 3 grid, the rest hidden.
        grid->SetActiveWnd(4);
        // Window 4 lies inside the smaller layout and so stays active. An active window of 9 or
        // above would hand over to window 0.
        grid->SetShowWndNo(9);
        QList<int> nine;
        for (int i = 0; i < 9; ++i)
            nine << i;
        // Waits for fresh paints after the change, so the picture shows the windows at their new
        // size.
        QVERIFY(waitForFrames(nine, 5));
        const QImage shot9 = Shot(*grid, QStringLiteral("viewpane_grid9.png"));
        CheckCells(*grid, shot9, nine);
        CheckActiveBorder(*grid, shot9, 4);
        QVERIFY(!static_cast<QWidget*>(grid->GetHWND(20))->isVisible());

        // Maximise window 4 by double click, then restore.
        vptest::DoubleClick(surfaces[4], QPoint(30, 30));
        __WND_SHOW_MODE mode;
        grid->GetShowMode(mode);
        QCOMPARE(mode, SHOW_MAXIMIZED);
        QVERIFY(waitForFrames({4}, 5));
        const QImage shotMax = Shot(*grid, QStringLiteral("viewpane_maximised.png"));
        CheckCells(*grid, shotMax, {4});
        // A cell of the 3 x 3 grid is about 341 pixels wide, so over 900 is reached only when the
        // window has the whole 1024, less its borders.
        QVERIFY(SurfaceRect(*grid, 4).width() > 900);
        vptest::DoubleClick(surfaces[4], QPoint(30, 30));
        grid->GetShowMode(mode);
        QCOMPARE(mode, SHOW_GRID);

        // 9 -> 1: window 0 fills the area.
        grid->SetShowWndNo(1);
        QVERIFY(waitForFrames({0}, 5));
        const QImage shot1 = Shot(*grid, QStringLiteral("viewpane_single.png"));
        CheckCells(*grid, shot1, {0});
        // Window 4 was active until now. It is not part of the one-window layout, so window 0 took
        // over.
        CheckActiveBorder(*grid, shot1, 0);

        // The order matters: once the thread has ended nothing new is posted, then processEvents()
        // delivers what is still queued, and only then are the counters read.
        producer.Stop();
        QApplication::processEvents();
        quint64 paints = 0, coalesced = 0, received = 0;
        for (QWidget* w : surfaces) {
            auto* s = static_cast<QMyLabel*>(w);
            paints += s->FramesPainted();
            coalesced += s->FramesCoalesced();
            received += s->FramesReceived();
        }
        QVERIFY(received > 0);
        if (!m_out.isEmpty()) {
            QJsonObject report;
            report[QStringLiteral("test")] = QStringLiteral("viewpane_display");
            report[QStringLiteral("windows")] = kWindows;
            report[QStringLiteral("producer_ticks")] = producer.Ticks();
            // QJsonValue has no constructor for unsigned 64-bit numbers. A double holds counts up
            // to 2^53 exactly.
            report[QStringLiteral("frames_received")] = double(received);
            report[QStringLiteral("frames_painted")] = double(paints);
            report[QStringLiteral("frames_coalesced")] = double(coalesced);
            report[QStringLiteral("screenshots")] =
                QJsonArray{QStringLiteral("viewpane_grid64.png"), QStringLiteral("viewpane_grid9.png"),
                           QStringLiteral("viewpane_maximised.png"), QStringLiteral("viewpane_single.png"),
                           QStringLiteral("viewpane_playback.png")};
            QFile f(m_out + QStringLiteral("/viewpane_report.json"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument(report).toJson());
        }
        // The producer has been stopped, so no thread uses the surfaces any more when the grid
        // deletes them.
        grid.reset();
    }

    // The playback grid with its timer slider: recordings of the day painted on
    // both scales, the hour scale showing the selected hour.
    void playbackGridOnTheDisplay()
    {
        CViewPane grid(nullptr, WND_PLAYBACK, 9);
        grid.setGeometry(0, 0, 1024, 700);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.SetShowWndNo(4);
        // One ARGB colour for each second of the day, 24 * 3600 = 86400 entries, indexed by
        // seconds since midnight.
        std::vector<unsigned int> day(86400, 0xFF808080u);
        for (int i = 8 * 3600; i < 12 * 3600; ++i)
            day[size_t(i)] = 0xFF2E8B57u;   // a morning of timed recording
        // Seconds 33000 to 33899, which is 09:10:00 up to 09:25:00, written over part of the
        // morning recording.
        for (int i = 9 * 3600 + 600; i < 9 * 3600 + 1500; ++i)
            day[size_t(i)] = 0xFFFF0000u;   // an alarm recording
        grid.SetTimerPeriod(day.data());
        short h = 9, m = 15, sec = 0;
        // 09:15 falls inside the alarm recording, so the hour shown on the hour scale contains its
        // red stretch.
        grid.SetTimerSliderPose(h, m, sec);
        for (int i = 0; i < 4; ++i) {
            QImage img(352, 288, QImage::Format_RGB32);
            img.fill(WindowColour(i * 9));
            QVERIFY(CViewPane::PostFrame(grid.GetHWND(i), img));
        }
        // Window 3 is fed last, so the others have been fed by the time it holds a frame. The
        // short wait after this leaves time for the paint to reach the display.
        QTRY_VERIFY(!static_cast<QMyLabel*>(static_cast<QWidget*>(grid.GetHWND(3)))->Frame().isNull());
        QTest::qWait(100);
        const QImage shot = Shot(grid, QStringLiteral("viewpane_playback.png"));
        // CheckCells() expects WindowColour(n), but window i was filled with WindowColour(i * 9).
        // The two agree only for window 0.
        CheckCells(grid, shot, {0});
        // Red of the alarm recording on the day scale and, wider, on the hour scale.
        int red = 0;
        // The playback bar is 125 pixels high, so it starts at y = 575 in a grid 700 high. The
        // window colours cannot add to the count, as their green and blue are at least 40 and the
        // tolerance is 4.
        for (int y = 560; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                red += Near(shot.pixel(x, y), qRgb(255, 0, 0), 4) ? 1 : 0;
        QVERIFY2(red > 100, qPrintable(QString::number(red)));
        short s0, s1, s2, e0, e1, e2;
        grid.GetSelectedTime(s0, s1, s2, e0, e1, e2);
        // The start is the slider's position, the end is the last second of the day.
        QCOMPARE(QList<short>({s0, s1, s2, e0, e1, e2}), QList<short>({9, 15, 0, 23, 59, 59}));
    }

private:
    // Runs pending events first, so outstanding paints are done, then reads the pixels from the
    // screen instead of having the widgets draw themselves again. One fixed format makes two shots
    // comparable. Nothing is saved without a name or an output directory.
    QImage Shot(CViewPane& grid, const QString& name)
    {
        QApplication::processEvents();
        const QImage img = grid.screen()->grabWindow(grid.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        if (!name.isEmpty() && !m_out.isEmpty())
            img.save(m_out + QLatin1Char('/') + name);
        return img;
    }

    // A surface's rectangle in the grid's coordinates.
    QRect SurfaceRect(CViewPane& grid, int n)
    {
        auto* s = static_cast<QWidget*>(grid.GetHWND(n));
        return QRect(s->mapTo(&grid, QPoint(0, 0)), s->size());
    }

    // The body is the surface's parent and carries the border, so the border checks need its
    // rectangle and not the surface's.
    QRect BodyRect(CViewPane& grid, int n)
    {
        QWidget* body = static_cast<QWidget*>(grid.GetHWND(n))->parentWidget();
        return QRect(body->mapTo(&grid, QPoint(0, 0)), body->size());
    }

    // Every listed window shows its colour over most of its surface.
    void CheckCells(CViewPane& grid, const QImage& shot, const QList<int>& windows)
    {
        for (int n : windows) {
            const QRect r = SurfaceRect(grid, n);
            // A failed QVERIFY2 returns from this helper only. The test is marked as failed, but
            // its caller carries on.
            QVERIFY2(static_cast<QWidget*>(grid.GetHWND(n))->isVisible(), qPrintable(QString::number(n)));
            int match = 0, total = 0;
            // Samples 5 x 9 = 45 points between 10 and 90 percent of the width and 30 and 70
            // percent of the height, and all of them must match. Starting at 30 percent keeps
            // clear of the white strip, which takes 12 of the 144 image rows, about 8 percent.
            for (int fy = 3; fy <= 7; ++fy) {
                for (int fx = 1; fx <= 9; ++fx) {
                    const QPoint p(r.left() + r.width() * fx / 10, r.top() + r.height() * fy / 10);
                    ++total;
                    match += Near(shot.pixel(p), WindowColour(n)) ? 1 : 0;
                }
            }
            QVERIFY2(match == total, qPrintable(QStringLiteral("window %1: %2 of %3 points in its colour, centre %4")
                                                    .arg(n)
                                                    .arg(match)
                                                    .arg(total)
                                                    .arg(QColor(shot.pixel(r.center())).name())));
        }
    }

    // Reads the outermost pixel column on the left and on the right, leaving out the ends near the
    // corners. More than nine tenths must be cyan: for a body 90 high 85 rows are read and the
    // limit is 86 * 9 / 10 = 77, so 78 are enough.
    void CheckActiveBorder(CViewPane& grid, const QImage& shot, int n)
    {
        const QRect b = BodyRect(grid, n);
        int cyan = 0;
        for (int y = b.top() + 2; y < b.bottom() - 2; ++y)
            cyan += Near(shot.pixel(b.left(), y), qRgb(0, 255, 255), 8) ? 1 : 0;
        QVERIFY2(cyan > (b.height() - 4) * 9 / 10, qPrintable(QStringLiteral("window %1 has %2 cyan border pixels").arg(n).arg(cyan)));
        int right = 0;
        for (int y = b.top() + 2; y < b.bottom() - 2; ++y)
            right += Near(shot.pixel(b.right(), y), qRgb(0, 255, 255), 8) ? 1 : 0;
        QVERIFY(right > (b.height() - 4) * 9 / 10);
    }

    void CheckInactiveBorder(CViewPane& grid, const QImage& shot, int n)
    {
        const QRect b = BodyRect(grid, n);
        QVERIFY(Near(shot.pixel(b.left(), b.center().y()), QColor(Qt::gray).rgb(), 8));
    }

    QString m_out;
};

QTEST_MAIN(TestViewPaneDisplay)
#include "tst_viewpane_display.moc"
