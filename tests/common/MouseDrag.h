#pragma once
// A drag and drop made with the mouse on a real display: a press at start in
// the top-level window, a move far enough to begin the drag and, from inside
// the drag's own loop, moves over end and the release there. Returns when
// the drag has ended (the buttons are up again).

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest>

namespace MouseDrag {

// start and end in the coordinates of top.
inline void DragWithMouse(QWidget* top, QPoint start, QPoint end)
{
    QWindow* window = top->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    // The steps inside the loop; the last release also ends a loop that
    // refused the drop.
    QTimer::singleShot(100, top, [=] { QTest::mouseMove(window, (start + end) / 2); });
    QTimer::singleShot(200, top, [=] { QTest::mouseMove(window, end); });
    QTimer::singleShot(300, top, [=] { QTest::mouseMove(window, end + QPoint(1, 1)); });
    QTimer::singleShot(400, top, [=] { QTest::mouseRelease(window, Qt::LeftButton, {}, end + QPoint(1, 1)); });
    // This move starts the drag and returns when the drag has ended.
    QTest::mouseMove(window, start + QPoint(QApplication::startDragDistance() + 4, 0));
    QTRY_VERIFY(!QApplication::mouseButtons());
}

} // namespace MouseDrag
