// The PTZ direction pad: the sector polygons, real presses through the
// window on the centre, a corner and every sector, and a pad whose style
// file lacks the radii.

#include "widgets/PTZButtons.h"
#include "widgets/PushButton.h"

#include "WidgetTestUtil.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace WidgetTest;

namespace {

// One sig_btnClick as it arrived. For a sector button, flag is 0 on press and 1 on release; for
// the centre toggle it is 0 when the click leaves it checked and 1 when it leaves it unchecked.
struct Report {
    int id;
    int flag;
};

// Gives the nine buttons the PTZ panel's ids and records every report.
class PadProbe : public QObject
{
public:
    // The ids must be set before the first press, because each report is matched by the id that
    // the signal carries. Passing this as the connection's context drops the connections when the
    // probe dies, so a probe declared after its pad goes first without leaving a dangling capture.
    explicit PadProbe(CPTZButtons* pad)
    {
        const std::pair<CPushButton*, int> ids[] = {
            {pad->m_btnUp, 0},     {pad->m_btnDown, 1},      {pad->m_btnLeft, 2},
            {pad->m_btnRight, 3},  {pad->m_btnUpLeft, 32},   {pad->m_btnUpRight, 33},
            {pad->m_btnDownLeft, 34}, {pad->m_btnDownRight, 35}, {pad->m_btnCenter, 40}};
        for (const auto& entry : ids) {
            entry.first->SetId(entry.second);
            connect(entry.first, &CPushButton::sig_btnClick, this,
                    [this](int id, int flag) { reports.push_back({id, flag}); });
        }
    }
    // Kept in order of arrival, so tests can check press before release by index.
    std::vector<Report> reports;
};

// Pad coordinates of the point at the given radius from the centre (R, R), with direction counted
// clockwise from up in steps of 45 degrees. PointAt(1, 62, 43) has offsets of 43 * 0.707, rounded
// to 30, which gives (92, 32).
QPoint PointAt(int direction, int R, int radius)
{
    const double a = direction * 3.14159265358979 / 4;
    // Cosine is subtracted because y grows downwards, so direction 0 lands above the centre.
    return QPoint(R + int(std::lround(radius * std::sin(a))), R - int(std::lround(radius * std::cos(a))));
}

} // namespace

class TestPtzPad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UseProgramTree(); }

    void polygons_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QPolygon>("expected");
        // Three outer points clockwise, then three inner points back again, at -22.5, 0 and +22.5
        // degrees around the direction. With radius 60 the first corner is 60 * sin 22.5 = 23 left
        // and 60 * cos 22.5 = 55 up from (60, 60), hence (37, 5); radius 20 gives offsets 8 and
        // 18, hence (68, 42).
        QTest::newRow("up") << int(CPTZButtons::DirUp)
                            << QPolygon({QPoint(37, 5), QPoint(60, 0), QPoint(83, 5), QPoint(68, 42), QPoint(60, 40), QPoint(52, 42)});
        QTest::newRow("right") << int(CPTZButtons::DirRight)
                               << QPolygon({QPoint(115, 37), QPoint(120, 60), QPoint(115, 83), QPoint(78, 68), QPoint(80, 60), QPoint(78, 52)});
        QTest::newRow("down") << int(CPTZButtons::DirDown)
                              << QPolygon({QPoint(83, 115), QPoint(60, 120), QPoint(37, 115), QPoint(52, 78), QPoint(60, 80), QPoint(68, 78)});
        QTest::newRow("up-left") << int(CPTZButtons::DirUpLeft)
                                 << QPolygon({QPoint(5, 37), QPoint(18, 18), QPoint(37, 5), QPoint(52, 42), QPoint(46, 46), QPoint(42, 52)});
    }

    void polygons()
    {
        QFETCH(int, direction);
        QFETCH(QPolygon, expected);
        QCOMPARE(CPTZButtons::SectorPolygon(direction, 60, 20), expected);
    }

    void ringIsSymmetric()
    {
        const QPolygon ring = CPTZButtons::RingPoints(60, 60);
        QCOMPARE(ring.size(), 16);
        for (int k = 0; k < 16; ++k) {
            const QPoint p = ring.at(k);
            const QPoint mirrorX = ring.at((16 - k) % 16);  // about the vertical axis
            // 24 - k stands for 8 - k plus a full turn, which keeps the left side of % positive
            // for k above 8. Point 1 pairs with point 7, while points 4 and 12 lie on the axis and
            // pair with themselves.
            const QPoint mirrorY = ring.at((24 - k) % 16);  // about the horizontal axis
            QCOMPARE(mirrorX, QPoint(120 - p.x(), p.y()));
            QCOMPARE(mirrorY, QPoint(p.x(), 120 - p.y()));
        }
        QCOMPARE(CPTZButtons::CenterPolygon(60, 20), CPTZButtons::RingPoints(60, 20));
    }

    void presses_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("id"); // -1: no button
        // R is the pad's centre coordinate, and mid is a distance from it that falls inside the
        // sectors, clear of the centre button.
        const int R = 62, mid = 43;
        QTest::newRow("centre") << QPoint(R, R) << 40;
        QTest::newRow("corner outside the ring") << QPoint(3, 3) << -1;
        QTest::newRow("between chord and circle") << QPoint(R + 23, 2) << -1;
        QTest::newRow("up") << PointAt(0, R, mid) << 0;
        // Directions run clockwise but the ids do not follow them: direction 1 must report 33,
        // direction 2 must report 3.
        QTest::newRow("up-right") << PointAt(1, R, mid) << 33;
        QTest::newRow("right") << PointAt(2, R, mid) << 3;
        QTest::newRow("down-right") << PointAt(3, R, mid) << 35;
        QTest::newRow("down") << PointAt(4, R, mid) << 1;
        QTest::newRow("down-left") << PointAt(5, R, mid) << 34;
        QTest::newRow("left") << PointAt(6, R, mid) << 2;
        QTest::newRow("up-left") << PointAt(7, R, mid) << 32;
    }

    void presses()
    {
        QFETCH(QPoint, point);
        QFETCH(int, id);
        CPTZButtons pad;
        QCOMPARE(pad.size(), QSize(127, 127));
        PadProbe probe(&pad);
        pad.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pad));
        // Events go to the window rather than to a button, so Qt's own child lookup, which honours
        // widget masks, picks the receiver. The handle exists only once show() has created the
        // native window.
        QWindow* window = pad.windowHandle();
        QTest::mousePress(window, Qt::LeftButton, {}, point);
        QTest::mouseRelease(window, Qt::LeftButton, {}, point);
        if (id < 0) {
            // QCOMPARE needs both sides to have the same type, hence the cast of size(). It also
            // returns on a mismatch, so the indexing in the other branches is never reached with
            // too few reports.
            QCOMPARE(int(probe.reports.size()), 0);
        } else if (id == 40) {
            // The centre is a toggle: one report, on release, for "now checked".
            QCOMPARE(int(probe.reports.size()), 1);
            QCOMPARE(probe.reports[0].id, 40);
            QCOMPARE(probe.reports[0].flag, 0);
        } else {
            QCOMPARE(int(probe.reports.size()), 2);
            QCOMPARE(probe.reports[0].id, id);
            QCOMPARE(probe.reports[0].flag, 0);
            QCOMPARE(probe.reports[1].id, id);
            QCOMPARE(probe.reports[1].flag, 1);
        }
    }

    void holdAndReleaseElsewhere()
    {
        CPTZButtons pad;
        PadProbe probe(&pad);
        pad.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pad));
        QWindow* window = pad.windowHandle();
        QTest::mousePress(window, Qt::LeftButton, {}, PointAt(0, 62, 43));
        // (110, 110) is 48 right and 48 down from the centre, about 68 px away and so outside the
        // ring. The pressed button holds the mouse grab, so the release must still be reported
        // with id 0.
        QTest::mouseMove(window, QPoint(110, 110));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(110, 110));
        QCOMPARE(int(probe.reports.size()), 2);
        QCOMPARE(probe.reports[0].id, 0);
        QCOMPARE(probe.reports[1].id, 0);
        QCOMPARE(probe.reports[1].flag, 1);

        // Two clicks on the centre: (40, 0) then (40, 1), both on release.
        probe.reports.clear();
        for (int i = 0; i < 2; ++i) {
            QTest::mousePress(window, Qt::LeftButton, {}, QPoint(62, 62));
            QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(62, 62));
        }
        QCOMPARE(int(probe.reports.size()), 2);
        QCOMPARE(probe.reports[0].flag, 0);
        QCOMPARE(probe.reports[1].flag, 1);
    }

    void withoutRadiusKeys()
    {
        // A program tree whose pad group has a size and pictures but no radii.
        QTemporaryDir tree;
        QDir().mkpath(tree.filePath("bin"));
        WriteFile(tree.filePath("Resources/buttons/PicSetting.Conf"),
                  "[PTZ_DIRECTION]\nNormal=n.png\nHover=h.png\nChecked=c.png\nsize=127:127\n");
        WriteFile(tree.filePath("Resources/icons/IconSetting.Conf"), "[MainWnd]\n");
        UseProgramTree(tree.filePath("bin"));
        // These fallback radii keep distance 43 inside a sector, so the points used by the other
        // tests stay valid here.
        QCOMPARE(CAppContext::Instance()->Style().m_ptzOutRadius, 62);
        QCOMPARE(CAppContext::Instance()->Style().m_ptzInRadius, 25);
        {
            CPTZButtons pad;
            PadProbe probe(&pad);
            QVERIFY(!pad.m_btnUp->mask().isEmpty());
            QVERIFY(!pad.m_btnCenter->mask().isEmpty());
            pad.show();
            QVERIFY(QTest::qWaitForWindowExposed(&pad));
            QTest::mousePress(pad.windowHandle(), Qt::LeftButton, {}, PointAt(2, 62, 43));
            QTest::mouseRelease(pad.windowHandle(), Qt::LeftButton, {}, PointAt(2, 62, 43));
            QCOMPARE(int(probe.reports.size()), 2);
            QCOMPARE(probe.reports[0].id, 3);
        }
        // Radii written as 0 are no better than missing ones.
        WriteFile(tree.filePath("Resources/buttons/PicSetting.Conf"),
                  "[PTZ_DIRECTION]\nsize=127:127\noutRadious=0\ninRadious=0\n");
        UseProgramTree(tree.filePath("bin"));
        {
            CPTZButtons pad;
            // With both radii taken as 0 a sector would have no area, so finding (62, 19) in the
            // mask shows that the fallback was used.
            QVERIFY(pad.m_btnUp->mask().contains(PointAt(0, 62, 43)));
            QVERIFY(pad.m_btnCenter->mask().contains(QPoint(62, 62)));
        }
        // Returns to the default tree before the QTemporaryDir destructor deletes the directory in
        // use.
        UseProgramTree();
    }
};

QTEST_MAIN(TestPtzPad)
#include "tst_widgets_ptz.moc"
