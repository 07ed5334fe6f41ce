// Helpers of the window grid tests: resources from the program tree, a quiet
// debug category, a settable clock, and mouse events delivered the way the
// window system delivers them (to the widget under the cursor, then up to its
// parents while nobody accepts them).

#ifndef VIEWPANE_TESTUTIL_H
#define VIEWPANE_TESTUTIL_H

#include "ViewPaneEnv.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QWheelEvent>
#include <QWidget>

namespace vptest {

// The grid finds its resources from the program folder: use the built tree.
inline void UseProgramTree()
{
    viewpane::SetProgramFolder(QStringLiteral(VANTOR_DIST_DIR "/bin"));
}

inline void Quiet()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vantor.viewpane.debug=false"));
}

// A clock the test moves by hand.
struct ManualClock {
    qint64 now = 1700000000000;
    ManualClock()
    {
        viewpane::SetClock([this]() { return now; });
    }
    ~ManualClock() { viewpane::SetClock({}); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
};

inline bool Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint pos)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
    return QApplication::sendEvent(w, &e);
}

inline void Press(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton)
{
    Mouse(w, QEvent::MouseButtonPress, b, b, pos);
}

inline void Release(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton)
{
    Mouse(w, QEvent::MouseButtonRelease, b, Qt::NoButton, pos);
}

inline void Move(QWidget* w, QPoint pos, Qt::MouseButtons held = Qt::NoButton)
{
    Mouse(w, QEvent::MouseMove, Qt::NoButton, held, pos);
}

// The pointer comes over a widget (before moves without a button reach it).
inline void Enter(QWidget* w, QPoint pos = QPoint(1, 1))
{
    const QPointF local(pos);
    QEnterEvent e(local, local, QPointF(w->mapToGlobal(pos)));
    QApplication::sendEvent(w, &e);
}

// The whole double click as the window system sends it.
inline void DoubleClick(QWidget* w, QPoint pos)
{
    Press(w, pos);
    Release(w, pos);
    Mouse(w, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, pos);
    Release(w, pos);
}

inline void Wheel(QWidget* w, QPoint pos, int delta)
{
    QWheelEvent e(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// One tick of a QObject timer, without waiting for it.
inline void Tick(QObject* o, int timerId)
{
    QTimerEvent e(timerId);
    QApplication::sendEvent(o, &e);
}

} // namespace vptest

#endif
