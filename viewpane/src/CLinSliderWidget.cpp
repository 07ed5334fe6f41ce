/*
 * Works out a ruler's geometry, draws it and fits an inner QSlider to it. Layout computes
 * everything from a size, the range and the ruler settings without drawing; paintEvent draws that
 * result and places the slider from it, so both keep the same ends. Presses and releases of the
 * inner slider pass straight on as this widget's signals.
 */
#include "CLinSliderWidget.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSlider>

CLinSliderWidget::CLinSliderWidget(QWidget* parent)
    : QWidget(parent)
{
    m_slider = new QSlider(Qt::Horizontal, this);
    m_minimum = m_slider->minimum();
    m_maximum = m_slider->maximum();
    connect(m_slider, &QSlider::sliderPressed, this, &CLinSliderWidget::sliderPressed);
    connect(m_slider, &QSlider::sliderReleased, this, &CLinSliderWidget::sliderReleased);
}

void CLinSliderWidget::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    m_slider->setRange(minimum, maximum);
}

void CLinSliderWidget::setValue(int value)
{
    m_slider->setValue(value);
}

int CLinSliderWidget::value() const
{
    return m_slider->value();
}

void CLinSliderWidget::SetRuler(bool draw, int divisions)
{
    m_drawRuler = draw;
    m_divisions = divisions;
}

// At width 440 with 20 divisions over 0 to 100, step is 408 / 20 = 20 and unit is 5, so the last
// tick stands on x 416 and reads 100. Without a ruler the slider runs to w - 16.
CLinSliderWidget::Ruler CLinSliderWidget::Layout(int w, int h) const
{
    Ruler r;
    const int y = h / 2 - 10;
    r.lineY = y;
    r.end = w - 16;
    if (m_drawRuler && m_divisions > 0) {
        // A widget narrower than the ruler needs gets a step of 0: every tick on
        // x 16 and an inner slider of no width.
        const int step = qMax(0, (w - 32) / m_divisions);
        const int unit = (m_maximum - m_minimum) / m_divisions;
        for (int i = 0; i <= m_divisions; ++i) {
            const int x = 16 + i * step;
            const bool edge = i == 0 || i == m_divisions;
            r.ticks.append({x, y - (edge ? 10 : 5), y});
            if (edge) {
                r.labels.append({QCoreApplication::translate("CLinSliderWidget", "%1").arg(i * unit),
                                 QRect(x - 18, y - 20, 35, 20)});
            }
            // Line and slider stop at the last tick, 416 in that example and not 424, as the
            // division drops the remainder.
            r.end = x;
        }
    }
    r.slider = QRect(16, y, qMax(0, r.end - 16), m_slider->height());
    return r;
}

void CLinSliderWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Ruler r = Layout(width(), height());
    if (m_drawRuler && m_divisions > 0) {
        painter.setPen(Qt::black);
        for (const Ruler::Tick& t : r.ticks)
            painter.drawLine(t.x, t.top, t.x, t.bottom);
        for (const Ruler::Label& l : r.labels)
            painter.drawText(l.rect, Qt::AlignCenter, l.text);
        painter.drawLine(16, r.lineY, r.end, r.lineY);
    }
    // No layout holds the slider, so it gets its place here.
    m_slider->setGeometry(r.slider);
}
