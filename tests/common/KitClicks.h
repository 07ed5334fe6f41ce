#pragma once
// The operator's clicks on the kit's controls, made with the pointer on the
// control's window: the close cross of a list entry (the pointer moved onto
// it first, as a real pointer comes to it, or resting where an entry below
// has slid under it), a table row's remove button, and a double click on a
// view's row.

#include "widgets/CtrlTable.h"
#include "widgets/ManagedList.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QScrollArea>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

namespace KitClicks {

// Scrolls the widget into its list's view, if it lies in one.
inline void ShowInItsScrollArea(QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            area->ensureWidgetVisible(w);
            break;
        }
}

// Moves the pointer onto the entry's close cross and clicks it. False when
// the entry is not shown or its cross does not light up under the pointer
// (another widget lies over it).
inline bool PressCloseCross(CMyListItem* item)
{
    if (!item || !item->isVisible())
        return false;
    ShowInItsScrollArea(item);
    QWidget* top = item->window();
    QWindow* window = top->windowHandle();
    if (!window)
        return false;
    const QPoint cross = item->mapTo(top, item->CloseRect().center());
    // From off the cross onto it: a pointer already resting where the cross
    // now lies (an entry removed there before) makes no move.
    QTest::mouseMove(window, item->mapTo(top, QPoint(2, 2)));
    QTest::mouseMove(window, cross);
    if (!QTest::qWaitFor([item] { return item->IsCloseHovered(); }, 2000))
        return false;
    QTest::mousePress(window, Qt::LeftButton, {}, cross);
    QTest::mouseRelease(window, Qt::LeftButton, {}, cross);
    return true;
}

// Moves the pointer onto the entry's close cross, from off it, and leaves
// it resting there: the point in the entry's window where it rests, a null
// point when the entry is not shown or its cross does not light up.
inline QPoint RestOnCloseCross(CMyListItem* item)
{
    if (!item || !item->isVisible())
        return QPoint();
    ShowInItsScrollArea(item);
    QWidget* top = item->window();
    QWindow* window = top->windowHandle();
    if (!window)
        return QPoint();
    const QPoint cross = item->mapTo(top, item->CloseRect().center());
    QTest::mouseMove(window, item->mapTo(top, QPoint(2, 2)));
    QTest::mouseMove(window, cross);
    if (!QTest::qWaitFor([item] { return item->IsCloseHovered(); }, 2000))
        return QPoint();
    // The pointer itself rests there, as the window system reports it.
    QCursor::setPos(top->mapToGlobal(cross));
    QCoreApplication::processEvents();
    return cross;
}

// Moves the real pointer, as the window system moves it, to a point of the
// widget in one jump (no point between), and waits until the application
// has taken the move: the widget is the one under the pointer. False when
// it never is (another widget lies over that point).
inline bool MovePointerTo(QWidget* w, QPoint at)
{
    QCursor::setPos(w->mapToGlobal(at));
    return QTest::qWaitFor([w] { return w->underMouse(); }, 3000);
}

// A click of the pointer where it rests in the window (no move before it):
// what lies there now takes it, as after a row has slid under a still
// pointer.
inline void ClickAtRest(QWidget* top, QPoint at)
{
    QWindow* window = top->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
}

// Clicks a table row's remove button with the pointer. False when the row
// or its button is not shown.
inline bool PressRemoveButton(CMyTableItem* row)
{
    if (!row || !row->RemoveButton() || !row->RemoveButton()->isVisible())
        return false;
    ShowInItsScrollArea(row);
    QWidget* top = row->window();
    QWindow* window = top->windowHandle();
    if (!window)
        return false;
    QToolButton* button = row->RemoveButton();
    const QPoint at = button->mapTo(top, button->rect().center());
    QTest::mouseMove(window, at);
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    return true;
}

// Double-clicks a view's row with the pointer on the view's window, as the
// window system sends a double click: a press and a release, then a second
// press, which the application turns into the double click, and its
// release. The first press makes the row current, as the operator's does; a
// double click sent to the view alone (QTest::mouseDClick on a widget) skips
// it, and a view that acts on its current row then acts on whichever row an
// earlier click left current. False when the row is not shown.
inline bool DoubleClickRow(QAbstractItemView* view, const QModelIndex& index)
{
    if (!view || !index.isValid() || !view->isVisible())
        return false;
    view->scrollTo(index);
    const QRect rect = view->visualRect(index);
    QWidget* viewport = view->viewport();
    QWidget* top = view->window();
    QWindow* window = top->windowHandle();
    if (rect.isEmpty() || !viewport->rect().contains(rect.center()) || !window)
        return false;
    const QPoint at = viewport->mapTo(top, rect.center());
    if (top->childAt(at) != viewport)
        return false;
    QTest::mouseDClick(window, Qt::LeftButton, {}, at);
    return true;
}

} // namespace KitClicks
