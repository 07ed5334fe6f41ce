// The body of a grid window: holds the surface, turns mouse gestures on it into
// PTZ direction commands, wheel zoom, rectangle selections and double clicks,
// and draws the active-window border. GUI thread only; time comes from
// viewpane::NowMs so tests can drive it.

#ifndef VIEWPANE_QSUBWIDGET_H
#define VIEWPANE_QSUBWIDGET_H

#include <QFrame>
#include <QImage>
#include <QPoint>

class QMyLabel;

// Interval of the rectangle report timer and of the zoom-in timer.
constexpr int kRectTickMs = 10;
constexpr int kZoomInTickMs = 10;
// Zoom out is stopped at the first tick of its timer, a second after it started,
// even when the wheel stopped long before.
constexpr int kZoomOutTickMs = 1000;
// A zoom stops at the first tick at least this long after the last wheel event.
constexpr int kZoomIdleMs = 10;

class QSubWidget : public QFrame
{
    Q_OBJECT

public:
    QSubWidget(QWidget* parent, int index);

    // 0 and -1 plain, 1 mouse PTZ and wheel zoom, 2 rectangle selection; other
    // values leave the modes as they are.
    void SetFunctionParam(int mode);
    void SetActive(bool active);
    // Cursor of index 0..8 (PTZ directions), 11 (drag), 12 (pointing hand), any
    // other the arrow; the index becomes the current command.
    void SetPtzCursor(int index);
    // Both modes off, message emptied, surface repainted.
    void Reset();
    QMyLabel* Surface() const { return m_surface; }

    // Direction code 1..8 of an offset from the centre (y grows downwards).
    static int CalcDirection(int dx, int dy);
    // 0 flat, 1 diagonal, 2 steep.
    static int CompareSlope(int dx, int dy);

    // State, for tests.
    bool PtzMode() const { return m_ptzMode; }
    bool RectMode() const { return m_rectMode; }
    bool IsActive() const { return m_active; }
    int CurCmd() const { return m_curCmd; }
    int SentCmd() const { return m_sentCmd; }
    int ZoomCmd() const { return m_zoomCmd; }
    int ZoomTimerId() const { return m_zoomTimer; }
    int RectTimerId() const { return m_rectTimer; }
    int ZoomTimerInterval() const { return m_zoomInterval; }
    QSize HalfSize() const { return QSize(m_halfWidth, m_halfHeight); }
    QSize DeadZone() const { return QSize(m_deadX, m_deadY); }
    QImage OwnImage() const { return m_image; }

Q_SIGNALS:
    void action(QSubWidget* body);
    void sig_rightBtnClick();
    void DoubleClickVideoWidget(int index, int rectangleMode);
    void ExchangeDisplay(int from, int to);
    void sig_sendPtzCommand(int direction, int state);
    void sig_RectanglePoint(int index, QPoint from, QPoint to);
    void sig_selectRegion(int index, QPoint from, QPoint to);
    void sig_mouseRelease();

public Q_SLOTS:
    void slot_BufferChange(ulong address, int width, int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void SetHalfSize(const QSize& size);
    void OnPress(QMouseEvent* event);
    void OnRelease(QMouseEvent* event);
    void OnMove(QMouseEvent* event);
    void OnWheel(QWheelEvent* event);
    void StartZoom(int command);

    QImage m_image;
    int m_rectTimer = 0;
    int m_index;
    bool m_ptzMode = false;
    bool m_rectMode = false;
    bool m_leftDown = false;
    int m_halfWidth = 0;
    int m_halfHeight = 0;
    int m_deadX = 0;
    int m_deadY = 0;
    bool m_active = false;
    int m_curCmd = 0;
    int m_sentCmd = 0;
    QPoint m_rectEnd;
    QPoint m_rectStart;
    QMyLabel* m_surface = nullptr;
    int m_zoomTimer = 0;
    qint64 m_wheelTime = 0;
    int m_zoomCmd = 0;
    int m_zoomInterval = 0;
};

#endif
