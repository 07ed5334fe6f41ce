#pragma once
// FormResizer: a widget that holds one other widget, its form window, in a
// frame and puts eight small drag handles (SizeHandleRect) around that frame.
// Dragging the right, top-right, bottom, bottom-left or bottom-right handle
// changes the resizer's width or height while the pointer moves (never its
// position); when the left button is released after a real change of size,
// the resizer reports the drag through formWindowSizeChanged(QRect,QRect).
//
// The TV wall uses it twice: the wall panel sits in one so that the operator
// can set the wall's size, and every wall monitor is a FormResizer whose form
// window is the monitor frame. GUI thread only.

#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>
#include <QWidget>

// Where a handle sits on the frame, in order 0 to 7.
enum HandleDirection {
    HANDLE_TOP_LEFT = 0,
    HANDLE_TOP = 1,
    HANDLE_TOP_RIGHT = 2,
    HANDLE_RIGHT = 3,
    HANDLE_BOTTOM_RIGHT = 4,
    HANDLE_BOTTOM = 5,
    HANDLE_BOTTOM_LEFT = 6,
    HANDLE_LEFT = 7
};

// 0 off (hidden), 1 inactive (shown, outlined red), 2 active (outlined blue).
enum HandleState { HANDLE_OFF = 0, HANDLE_INACTIVE = 1, HANDLE_ACTIVE = 2 };

class SizeHandleRect : public QWidget
{
    Q_OBJECT
public:
    SizeHandleRect(QWidget* parent, HandleDirection direction, QWidget* resizable);

    HandleDirection Direction() const { return m_direction; }
    HandleState State() const { return m_state; }
    void setState(HandleState state);
    // Resizes the resizable widget to its size at the press plus delta,
    // bounded by its minimum size hint, minimum and maximum size.
    void tryResize(const QSize& delta);

signals:
    // The press point and the last pointer point of a drag that changed the
    // size (as rectangles from 0, 0), on the left button's release.
    void mouseButtonReleased(const QRect& start, const QRect& current);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const HandleDirection m_direction;
    QPoint m_startPos;
    QPoint m_curPos;
    QSize m_startSize;
    QSize m_curSize;
    QWidget* const m_resizable;
    HandleState m_state = HANDLE_OFF;
};

class FormResizer : public QWidget
{
    Q_OBJECT
public:
    explicit FormResizer(QWidget* parent = nullptr);

    // Puts the window into the frame (null: leaves the frame empty); the
    // window that was there stays alive and goes to its owner.
    void setFormWindow(QWidget* window);
    QWidget* formWindow() const { return m_formWindow; }
    // Gives every handle the state.
    void setState(HandleState state);
    // Places the handles on the frame.
    void updateGeometry();
    const QVector<SizeHandleRect*>& Handles() const { return m_handles; }

signals:
    void formWindowSizeChanged(const QRect& start, const QRect& current);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QFrame* m_frame = nullptr;
    QVector<SizeHandleRect*> m_handles;
    QWidget* m_formWindow = nullptr;
};
