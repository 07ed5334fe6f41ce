/*
 * Turns what the mouse does over the video surface into signals for the owner and paints the
 * border around it. The surface's events come in through eventFilter, which hands them to handlers
 * that act according to the mode: plain, PTZ or rectangle. m_curCmd is the direction under the
 * mouse and m_sentCmd the one that was started, so that the right command can be stopped later. In
 * sig_sendPtzCommand the state 0 starts a command and 1 stops it. Two timers, told apart in
 * timerEvent, pace the rectangle reports and end a wheel zoom.
 */
#include "QSubWidget.h"

#include "QMyLabel.h"
#include "StyleSettings.h"
#include "ViewPaneEnv.h"

#include <QCoreApplication>
#include <QCursor>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>

namespace {
const double kPi = 3.1415926;
const double kSlopeFlat = std::tan(kPi / 8);            // about 0.414214
const double kSlopeSteep = std::tan(3 * kPi / 8);       // about 2.414213

// The position is the code that CalcDirection returns, so the order must follow it: 1 up, 2 down,
// 3 left, 4 right, then the four diagonals; 0 is the dead zone.
const char* const kCursorNames[] = {"ptzcenter", "ptzup", "ptzdown", "ptzleft", "ptzright",
                                    "ptzleftup", "ptzleftdown", "ptzrightup", "ptzrightdown"};

// Picture cursors by file, loaded once; the arrow when the picture is missing.
// The cache goes with the application object, before the platform does.
QHash<QString, QCursor>& CursorCache()
{
    static QHash<QString, QCursor> cache;
    // The initialiser of this static runs once, so the clean-up is registered a single time
    // however often the cache is asked for.
    static bool cleared = [] {
        qAddPostRoutine([] { CursorCache().clear(); });
        return true;
    }();
    Q_UNUSED(cleared);
    return cache;
}

QCursor PictureCursor(const QString& name)
{
    QHash<QString, QCursor>& cache = CursorCache();
    const QString path = StyleSettings::Instance()->IconPath(name);
    const auto it = cache.constFind(path);
    if (it != cache.constEnd())
        return it.value();
    const QPixmap pixmap(path);
    // The arrow is cached for a failed load too, so the file is not tried again while the cache
    // lives.
    const QCursor cursor = pixmap.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(pixmap);
    cache.insert(path, cursor);
    return cursor;
}
} // namespace

QSubWidget::QSubWidget(QWidget* parent, int index)
    : QFrame(parent)
    , m_index(index)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetMaximumSize);
    m_surface = new QMyLabel(this);
    m_surface->setAlignment(Qt::AlignCenter);
    m_surface->setBackgroundRole(QPalette::Window);
    QPalette pal = m_surface->palette();
    pal.setBrush(QPalette::Window, QBrush(StyleSettings::Instance()->m_flushColor, Qt::SolidPattern));
    m_surface->setPalette(pal);
    m_surface->setAutoFillBackground(true);
    layout->addWidget(m_surface);
    // The surface covers this widget and gets the mouse events itself, so they are picked up by a
    // filter rather than by overridden handlers.
    m_surface->installEventFilter(this);
    if (parent)
        connect(this, SIGNAL(DoubleClickVideoWidget(int,int)), parent, SLOT(slot_dbVideoWidget(int,int)));
    QMyLabel::LoadWndBackground(StyleSettings::Instance()->m_resourcesDir);
}

// Compares |dy| with two multiples of |dx|, which avoids a division and so copes with a dx of 0.
// For a dx of 100 the limits are about 41.4 and 241.4: a dy of 30 gives 0, 100 gives 1 and 250
// gives 2.
int QSubWidget::CompareSlope(int dx, int dy)
{
    const double a = std::fabs(static_cast<double>(dx));
    const double b = std::fabs(static_cast<double>(dy));
    if (b < a * kSlopeFlat)
        return 0;
    if (b > a * kSlopeSteep)
        return 2;
    return 1;
}

// Offsets on an axis are settled first; then the signs pick the quadrant and the slope one of its
// three codes. An offset of (100, -100) is diagonal and gives 7, up right; (10, -30) is steep and
// gives 1, up. Only (0, 0) gives 0.
int QSubWidget::CalcDirection(int dx, int dy)
{
    if (dx == 0)
        return dy > 0 ? 2 : (dy < 0 ? 1 : 0);
    if (dy == 0)
        return dx > 0 ? 4 : 3;
    const int slope = CompareSlope(dx, dy);
    if (dx > 0 && dy > 0)
        return slope == 0 ? 4 : (slope == 1 ? 8 : 2);
    if (dx < 0 && dy > 0)
        return slope == 0 ? 3 : (slope == 1 ? 6 : 2);
    if (dx < 0 && dy < 0)
        return slope == 0 ? 3 : (slope == 1 ? 5 : 1);
    return slope == 0 ? 4 : (slope == 1 ? 7 : 1);
}

void QSubWidget::SetFunctionParam(int mode)
{
    switch (mode) {
    case 0:
    case -1:
        m_ptzMode = false;
        m_rectMode = false;
        break;
    case 1:
        m_ptzMode = true;
        m_rectMode = false;
        break;
    case 2:
        m_ptzMode = false;
        m_rectMode = true;
        break;
    default:
        break;
    }
}

void QSubWidget::SetActive(bool active)
{
    m_active = active;
}

// m_curCmd takes any index, the drag and arrow ones too, which is why OnMove sets it back to 0
// after asking for the arrow with -1.
void QSubWidget::SetPtzCursor(int index)
{
    m_curCmd = index;
    if (index >= 0 && index <= 8)
        m_surface->setCursor(PictureCursor(QLatin1String(kCursorNames[index])));
    else if (index == 11)
        m_surface->setCursor(PictureCursor(QStringLiteral("window_Drag")));
    else if (index == 12)
        m_surface->setCursor(Qt::PointingHandCursor);
    else
        m_surface->setCursor(Qt::ArrowCursor);
}

void QSubWidget::Reset()
{
    m_ptzMode = false;
    m_rectMode = false;
    m_surface->SetMessage(QString());
    m_surface->update();
}

void QSubWidget::slot_BufferChange(ulong address, int width, int height)
{
    // A null buffer, or one of no size or too large, changes nothing.
    const QImage copy = CopyRgbBuffer(address, width, height);
    if (!copy.isNull())
        m_image = copy;
}

// Called with the size of the frame and with that of the surface; the last call counts. 400 x 300
// gives a half size of 200 x 150 and a dead zone reaching 40 to either side and 30 up and down.
void QSubWidget::SetHalfSize(const QSize& size)
{
    m_halfWidth = size.width() / 2;
    m_halfHeight = size.height() / 2;
    m_deadX = m_halfWidth / 5;
    m_deadY = m_halfHeight / 5;
}

void QSubWidget::resizeEvent(QResizeEvent* event)
{
    SetHalfSize(size());
    QFrame::resizeEvent(event);
}

bool QSubWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_surface)
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        OnPress(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonRelease:
        OnRelease(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            emit DoubleClickVideoWidget(m_index, m_rectMode ? 1 : 0);
        break;
    case QEvent::MouseMove:
        OnMove(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::Wheel:
        OnWheel(static_cast<QWheelEvent*>(event));
        break;
    case QEvent::Enter:
        // With tracking on, moves arrive without a button held, so the PTZ direction is already
        // known when the press comes.
        m_surface->setMouseTracking(true);
        m_surface->setCursor(Qt::PointingHandCursor);
        break;
    case QEvent::Leave:
        m_surface->setMouseTracking(false);
        break;
    case QEvent::Resize:
        SetHalfSize(m_surface->size());
        break;
    default:
        break;
    }
    return false;   // the surface and the widgets above still see every event
}

void QSubWidget::OnPress(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_leftDown = true;
        emit action(this);
        if (m_ptzMode) {
            m_sentCmd = m_curCmd;
            emit sig_sendPtzCommand(m_sentCmd, 0);
        } else if (m_rectMode) {
            m_rectStart = event->pos();
            // The end (-1, -1) stands for no move yet and keeps timerEvent from reporting a
            // rectangle.
            m_rectEnd = QPoint(-1, -1);
            if (m_rectTimer)
                killTimer(m_rectTimer);
            m_rectTimer = startTimer(kRectTickMs);
        }
    } else if (event->button() == Qt::RightButton) {
        emit action(this);
        emit sig_rightBtnClick();
    }
}

void QSubWidget::OnRelease(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_leftDown = false;
    if (m_rectTimer) {
        killTimer(m_rectTimer);
        m_rectTimer = 0;
    }
    if (m_ptzMode) {
        // The stop names the command that was started, since the direction under the mouse may
        // have changed.
        emit sig_sendPtzCommand(m_sentCmd, 1);
        m_sentCmd = 0;
    }
    if (m_rectMode) {
        // The selection goes out before the points are cleared; the signal after that reports an
        // empty rectangle.
        emit sig_selectRegion(m_index, m_rectStart, m_rectEnd);
        m_rectStart = QPoint(0, 0);
        m_rectEnd = QPoint(0, 0);
        emit sig_RectanglePoint(m_index, m_rectStart, m_rectEnd);
    } else {
        emit sig_mouseRelease();
    }
}

// With the button held in PTZ mode, a change of direction stops the old command and starts the new
// one: from 4 to 8 the signals are (4, 1) and (8, 0). Moving into the dead zone sends just the
// stop. Without the button, the cursor and m_curCmd follow the mouse and nothing is sent.
void QSubWidget::OnMove(QMouseEvent* event)
{
    const QPoint p = event->pos();
    if (m_ptzMode) {
        const bool inside =
            p.x() >= 0 && p.x() <= 2 * m_halfWidth && p.y() >= 0 && p.y() <= 2 * m_halfHeight;
        if (!inside) {
            // Qt grabs the mouse for the pressed widget, so moves keep coming from outside it.
            // With both commands at 0, coming back in with the button down starts the direction
            // afresh.
            SetPtzCursor(-1);
            emit sig_sendPtzCommand(m_sentCmd, 1);
            m_sentCmd = 0;
            m_curCmd = 0;
            return;
        }
        const int dx = p.x() - m_halfWidth;
        const int dy = p.y() - m_halfHeight;
        const int d = (std::abs(dx) <= m_deadX && std::abs(dy) <= m_deadY) ? 0 : CalcDirection(dx, dy);
        SetPtzCursor(d);
        if ((m_curCmd == m_sentCmd && m_curCmd != 0) || !m_leftDown)
            return;
        if (m_sentCmd > 0) {
            emit sig_sendPtzCommand(m_sentCmd, 1);
            m_sentCmd = m_curCmd;
        }
        if (m_curCmd > 0) {
            emit sig_sendPtzCommand(m_curCmd, 0);
            m_sentCmd = m_curCmd;
        }
        return;
    }
    if (m_rectMode && m_leftDown)
        m_rectEnd = QPoint(qBound(0, p.x(), 2 * m_halfWidth), qBound(0, p.y(), 2 * m_halfHeight));
}

void QSubWidget::OnWheel(QWheelEvent* event)
{
    if (!m_ptzMode)
        return;
    const QPoint delta = event->angleDelta();
    const int v = delta.y() != 0 ? delta.y() : delta.x();
    m_wheelTime = viewpane::NowMs();
    qCDebug(lcViewPane) << "wheel" << v << "window" << m_index;
    StartZoom(v > 0 ? 9 : 10);
}

// Does nothing when command is already running; a turn the other way stops the running one first.
// Such a reversal keeps the timer and its interval, so a zoom out that follows a zoom in is still
// checked every 10 ms.
void QSubWidget::StartZoom(int command)
{
    const int other = command == 9 ? 10 : 9;
    if (!m_zoomTimer) {
        emit sig_sendPtzCommand(command, 0);
        m_zoomCmd = command;
        m_zoomInterval = command == 9 ? kZoomInTickMs : kZoomOutTickMs;
        m_zoomTimer = startTimer(m_zoomInterval);
        return;
    }
    if (m_zoomCmd == other) {
        emit sig_sendPtzCommand(other, 1);
        emit sig_sendPtzCommand(command, 0);
        m_zoomCmd = command;
    }
}

void QSubWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != 0 && event->timerId() == m_rectTimer) {
        if (m_leftDown && m_rectEnd.x() > 0 && m_rectEnd.y() > 0)
            emit sig_RectanglePoint(m_index, m_rectStart, m_rectEnd);
        return;
    }
    if (event->timerId() != 0 && event->timerId() == m_zoomTimer) {
        // The idle time is looked at on ticks alone. A zoom out started at 0 is checked at about
        // 1000 ms; a wheel event at 995 leaves 5 ms idle, so it runs on to the next tick.
        if (viewpane::NowMs() - m_wheelTime >= kZoomIdleMs) {
            emit sig_sendPtzCommand(m_zoomCmd, 1);
            killTimer(m_zoomTimer);
            m_zoomTimer = 0;
            m_zoomCmd = 0;
            m_zoomInterval = 0;
        }
        return;
    }
    QFrame::timerEvent(event);
}

void QSubWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    if (!m_image.isNull())
        painter.drawImage(QRect(2, 2, w - 4, h - 4), m_image);
    painter.setPen(QPen(m_active ? Qt::cyan : Qt::gray, 2, Qt::SolidLine));
    painter.drawLine(1, 0, 1, h);
    painter.drawLine(w - 1, 0, w - 1, h);
    painter.drawLine(0, 1, w, 1);
    painter.drawLine(0, h - 1, w, h - 1);
}
