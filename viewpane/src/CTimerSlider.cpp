/*
 * Draws one time scale and converts between the thumb's pixel position and seconds. Init has to
 * come first, since it creates the colour bar and sets the range. A resize only raises a flag; the
 * next paint draws the ruler and then LayoutRuler places bar and thumb to match it. A drag runs
 * from CShapeWidget through SetThumbPos, which derives m_value, to the outgoing signals.
 * slot_SetCurNum goes the other way, from seconds to pixels, and emits nothing.
 */
#include "CTimerSlider.h"

#include "ViewPaneEnv.h"
#include "ui_CTimerSlider.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

// ---- CTimerLine ------------------------------------------------------------

CTimerLine::CTimerLine(QWidget* parent)
    : QFrame(parent)
{
    setStyleSheet(QStringLiteral("background:rgba(255, 255, 255, 255);border: 1px solid black;"));
}

// Drops the old colours and sets how many entries SetColors will read. A negative count becomes 0,
// and the zero entries paint as opaque black.
void CTimerLine::SetCount(int n)
{
    m_colours.assign(static_cast<size_t>(qMax(0, n)), 0u);
}

// The array must hold at least Count() entries. They are copied, so the caller may free it
// afterwards.
void CTimerLine::SetColors(const quint32* colours)
{
    if (!colours)
        return;
    std::copy(colours, colours + m_colours.size(), m_colours.begin());
    update();
}

QVector<CTimerLine::Run> CTimerLine::Runs(const quint32* colours, int count, int width, int height)
{
    QVector<Run> runs;
    if (!colours || count <= 0 || width <= 0)
        return runs;
    // 64-bit products, because 86400 times a width above 24855 no longer fits a 32-bit int.
    const quint64 w = static_cast<quint64>(width);
    const quint64 n = static_cast<quint64>(count);
    quint64 lastRight = 0;
    bool drawn = false;
    int a = 0;
    while (a < count) {
        // Alpha is forced to full, so entries that differ only in alpha fall into the same run.
        const quint32 opaque = colours[a] | 0xFF000000u;
        int b = a + 1;
        while (b < count && (colours[b] | 0xFF000000u) == opaque)
            ++b;
        const quint64 left = (w * static_cast<quint64>(a)) / n;
        const quint64 right = (w * static_cast<quint64>(b)) / n;
        if (!(drawn && right <= lastRight)) {
            const quint64 rl = left > lastRight ? left : lastRight + 1;
            // Keeps the width at 1 or more. A first run of one second on 500 pixels has left 0 and
            // right 0, so rl is 1 and rr is raised from 0 to 2.
            quint64 rr = right == rl ? right + 1 : right;
            if (rr < rl)
                rr = rl + 1;
            Run run;
            run.rect = QRect(static_cast<int>(rl), 0, static_cast<int>(rr - rl), height);
            run.colour = QColor::fromRgb(opaque);
            runs.append(run);
            lastRight = rr;
            drawn = true;
        }
        a = b;
    }
    return runs;
}

void CTimerLine::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setBackgroundMode(Qt::TransparentMode);
    const QVector<Run> runs = Runs(m_colours.data(), Count(), width(), height());
    for (const Run& run : runs) {
        if (run.colour.red() == 255)
            qCDebug(lcViewPane) << "red";
        painter.fillRect(run.rect, QBrush(run.colour, Qt::SolidPattern));
    }
}

// The x reported is relative to the bar, not to the scale; slot_MouseDbClice adds the offset.
void CTimerLine::mouseDoubleClickEvent(QMouseEvent* event)
{
    qCDebug(lcViewPane) << "mouseDoubleClickEvent";
    if (event->buttons() & Qt::LeftButton) {
        qCDebug(lcViewPane) << "pt.x()" << event->pos().x();
        emit sig_mouseDbClick(event->pos().x());
    }
    QFrame::mouseDoubleClickEvent(event);
}

// ---- CShapeWidget ----------------------------------------------------------

CShapeWidget::CShapeWidget(QWidget* parent)
    : QWidget(parent)
{
    QString folder = viewpane::ResolveFolder(QStringLiteral("../Resources/buttons/"));
    if (folder.isEmpty())
        folder = viewpane::ProgramFolder();
    m_path = QCoreApplication::translate("CShapeWidget", "%1/%2").arg(folder, QStringLiteral("PlaybackThumb.png"));
    QPixmap picture;
    picture.load(m_path, nullptr, Qt::AvoidDither | Qt::ThresholdDither);
    // The mask gives the thumb the picture's shape, so clicks on its transparent parts go to the
    // widget below. Without a picture the thumb shrinks to nothing and half its width counts as 0
    // in the position sums.
    if (!picture.isNull()) {
        resize(picture.size());
        setMask(picture.mask());
    } else {
        resize(0, 0);
    }
}

// The limits apply to the middle of the thumb, in the parent's coordinates.
void CShapeWidget::SetMoveRange(int minX, int maxX, int y)
{
    m_minX = minX;
    m_maxX = maxX;
    m_y = y;
}

void CShapeWidget::slot_moveThumb(int, int)
{
}

// Remembers the pointer and the thumb at the start of the drag. Moves are measured from there in
// global coordinates, because local ones shift as the thumb itself moves.
void CShapeWidget::mousePressEvent(QMouseEvent* event)
{
    qCDebug(lcViewPane) << "mouse press";
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressGlobal = event->globalPos();
        m_pressTopLeft = pos();
        event->accept();
    } else if (event->button() == Qt::RightButton) {
        event->ignore();
    }
}

void CShapeWidget::mouseMoveEvent(QMouseEvent* event)
{
    qCDebug(lcViewPane) << "mouseMoveEvent" << event->globalPos();
    if (!(event->buttons() & Qt::LeftButton) || !m_pressed)
        return;
    const int half = width() / 2;
    int x = m_pressTopLeft.x() + (event->globalPos().x() - m_pressGlobal.x());
    // For limits 16 and 784 and a thumb 10 wide, the left edge stays between 11 and 779.
    x = qMax(m_minX - half, qMin(x, m_maxX - half));
    move(x, m_pressTopLeft.y());
    emit sig_btnMove(x, m_pressTopLeft.y());
    event->accept();
}

// The pressed flag falls before the signal, so IsDragging() is already false for listeners. A
// plain click without a move also reports a release.
void CShapeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    qCDebug(lcViewPane) << "mouseReleaseEvent";
    if (event->button() == Qt::LeftButton) {
        m_pressed = false;
        emit sig_btnRelease(pos().x(), pos().y());
    }
    QWidget::mouseReleaseEvent(event);
}

void CShapeWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, QPixmap(m_path));
}

// ---- CTimerSlider ----------------------------------------------------------

CTimerSlider::CTimerSlider(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::CTimerSlider)
{
    ui->setupUi(this);
    m_thumb = new CShapeWidget(this);
    connect(m_thumb, &CShapeWidget::sig_btnRelease, this, &CTimerSlider::slot_BtnRelease);
    connect(m_thumb, &CShapeWidget::sig_btnMove, this, &CTimerSlider::slot_BtnMoved);
    m_thumb->move(0, 0);
    m_thumb->show();
}

CTimerSlider::~CTimerSlider()
{
    qCDebug(lcViewPane) << "~CTimerSlider";
}

// A nonzero minuteScale selects the hour scale. A repeated call reuses the bar but clears its
// colours. The geometry here is provisional until LayoutRuler has run.
void CTimerSlider::Init(int range, int minuteScale)
{
    m_minuteScale = minuteScale;
    if (!m_line) {
        m_line = new CTimerLine(this);
        connect(m_line, &CTimerLine::sig_mouseDbClick, this, &CTimerSlider::slot_MouseDbClice);
    }
    m_line->SetCount(range);
    m_range = range;
    const int w = width();
    m_right = w - 32;
    m_line->setGeometry(16, 20, w - 32, m_minuteScale ? 6 : 8);
    m_thumb->move(16 - m_thumb->width() / 2, 20);
    m_line->show();
}

void CTimerSlider::SetColors(const quint32* colours)
{
    if (m_line)
        m_line->SetColors(colours);
}

bool CTimerSlider::IsDragging() const
{
    return m_thumb->IsPressed();
}

// Only computes; it does not move the thumb. Take a day scale 800 wide with a thumb 10 wide: left
// is 11 and the span 768, so x 395 gives 384 * 86400 / 768 = 43200, noon. Positions outside the
// ruler are clamped.
void CTimerSlider::SetThumbPos(int x, int y)
{
    m_thumbPos = QPoint(x, y);
    const int span = Span();
    int value = 0;
    if (span > 0) {
        value = static_cast<int>((static_cast<qint64>(x - m_left) * m_range) / span);
        value = qBound(0, value, m_range);
    }
    // 3600 would already belong to the next hour, so the end of the hour scale counts as 3599.
    if (m_minuteScale && value == kSecondsPerHour)
        value = kSecondsPerHour - 1;
    m_value = value;
}

void CTimerSlider::slot_BtnMoved(int x, int y)
{
    SetThumbPos(x, y);
    emit sig_SliderMoved(m_value);
}

void CTimerSlider::slot_BtnRelease(int x, int y)
{
    SetThumbPos(x, y);
    emit sig_SliderReleased(m_value);
}

// The meaning of seconds depends on the scale. The hour scale takes a time of day and keeps the
// part within the hour: 45296 (12:34:56) gives 2096. The day scale takes seconds within the hour
// and keeps its own hour: at 45296, 600 gives 43800 (12:10:00). Emitting nothing prevents an echo
// when one scale feeds another.
void CTimerSlider::slot_SetCurNum(int seconds)
{
    if (m_minuteScale) {
        // Without this the end of the day, 86400, would wrap to 0 instead of 3599.
        const int t = seconds == kSecondsPerDay ? kSecondsPerDay - 1 : seconds;
        m_value = t % kSecondsPerHour;
    } else {
        int h = m_value / kSecondsPerHour;
        if (h >= 24)
            h = 23;
        const int t = seconds == kSecondsPerHour ? kSecondsPerHour - 1 : seconds;
        m_value = h * kSecondsPerHour + t;
    }
    // Before Init the range is 0 and the division below would fail; the value is kept, the thumb
    // stays.
    if (m_range <= 0)
        return;
    const int x = static_cast<int>((static_cast<qint64>(Span()) * m_value) / m_range) + m_left;
    m_thumbPos.setX(x);
    m_thumb->move(m_thumbPos);
}

void CTimerSlider::slot_MouseDbClice(int x)
{
    qCDebug(lcViewPane) << "color" << x;
    // The bar starts at 16 and m_left is 16 minus half a thumb, so the sum puts the thumb's middle
    // on the clicked point.
    SetThumbPos(x + m_left, m_thumbPos.y());
    m_thumb->move(m_thumbPos);
    emit sig_SliderMoved(m_value);
    emit sig_MouseDbCLick(m_value);
}

// Whole-pixel steps leave a remainder unused: at width 810 the day scale has steps of 32 and ends
// at 784. Below width 56 its step is 0 and the ruler has no length.
int CTimerSlider::RulerEnd() const
{
    const int count = Divisions();
    const int step = qMax(0, (width() - 32) / count);
    return 16 + count * step;
}

void CTimerSlider::resizeEvent(QResizeEvent* event)
{
    m_needsLayout = true;
    qCDebug(lcViewPane) << "rect----" << geometry();
    QFrame::resizeEvent(event);
}

// Without a bar the flag stays set, so a resize before Init is still laid out later.
void CTimerSlider::LayoutRuler()
{
    if (!m_line || !m_needsLayout)
        return;
    m_needsLayout = false;
    qCDebug(lcViewPane) << "CTmierSlider";
    const int end = RulerEnd();
    const int tick = TickLength();
    m_line->setGeometry(16, 20, end - 16, tick - 2);
    m_thumbWidth = m_thumb->geometry().width();
    const int half = m_thumbWidth / 2;
    const int top = 20 + tick - 2;
    if (m_left == 16 - half && m_right == end && m_thumbTop == top)
        return;
    m_thumb->SetMoveRange(16, end, top);
    int x = 16 - half;
    // Keeps the thumb at the same fraction of the ruler. At x 395 on a length of 768, growing to
    // 1536 gives 384 * 1536 / 768 + 11 = 779, still the middle. On the first layout m_left is 0
    // and the thumb goes to the start.
    const int oldSpan = m_right - m_left - half;
    if (m_left != 0 && oldSpan > 0)
        x = static_cast<int>((static_cast<qint64>(m_thumbPos.x() - m_left) * (end - 16)) / oldSpan) + 16 - half;
    m_left = 16 - half;
    m_right = end;
    m_thumbTop = top;
    m_thumb->move(x, top);
    m_thumbPos = QPoint(x, top);
}

void CTimerSlider::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    {
        QPainter painter(this);
        painter.setPen(Qt::black);
        const int count = Divisions();
        const int step = qMax(0, (width() - 32) / count);
        for (int i = 0; i <= count; ++i) {
            const int x = 16 + i * step;
            const bool labelled = !m_minuteScale || i % 5 == 0;
            if (!m_minuteScale)
                painter.drawLine(x, 17, x, 30);
            else if (labelled)
                painter.drawLine(x, 14, x, 28);
            else
                painter.drawLine(x, 17, x, 28);
            if (labelled)
                painter.drawText(QRect(x - 18, 0, 35, 20), Qt::AlignCenter, QString::number(i));
        }
        const int end = RulerEnd();
        painter.drawLine(16, 20, end, 20);
        painter.drawLine(16, RulerBottom(), end, RulerBottom());
    }
    // Runs after the block above has ended the painter, since it moves child widgets.
    LayoutRuler();
}
