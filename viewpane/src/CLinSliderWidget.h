// The progress slider of the playback bar: a horizontal slider with a ruler
// drawn above it. GUI thread only.

#ifndef VIEWPANE_CLINSLIDERWIDGET_H
#define VIEWPANE_CLINSLIDERWIDGET_H

#include <QVector>
#include <QWidget>

class QSlider;

class CLinSliderWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CLinSliderWidget(QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    void setValue(int value);
    int value() const;
    void SetRuler(bool draw, int divisions);
    QSlider* InnerSlider() const { return m_slider; }

    // What a paint at a size draws: the ticks (x, top, bottom), the labels
    // (text, rectangle), the ruler line's y and its end, and where the inner
    // slider goes (x, y, width).
    struct Ruler {
        struct Tick {
            int x;
            int top;
            int bottom;
        };
        struct Label {
            QString text;
            QRect rect;
        };
        QVector<Tick> ticks;
        QVector<Label> labels;
        int lineY = 0;
        int end = 0;
        QRect slider;
    };
    Ruler Layout(int width, int height) const;

Q_SIGNALS:
    void sliderPressed();
    void sliderReleased();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSlider* m_slider;
    int m_minimum = 0;
    int m_maximum = 99;
    bool m_drawRuler = true;
    int m_divisions = 20;
};

#endif
