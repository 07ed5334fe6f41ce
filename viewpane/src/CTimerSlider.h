// One scale of the playback timer slider: a ruler with ticks and numbers, a
// colour bar painted from one colour per second (CTimerLine), and a thumb that
// can be dragged sideways (CShapeWidget). The day scale covers 86400 seconds in
// 24 divisions, the hour scale 3600 seconds in 60. GUI thread only.
//
// Positions are pixels in the scale's own coordinates, times seconds; every
// division rounds toward zero. The ruler runs from x 16 to the last tick; the
// thumb's left edge stands at left (value 0) .. left + ruler length (value
// range). A ruler of no length turns every position into 0.

#ifndef VIEWPANE_CTIMERSLIDER_H
#define VIEWPANE_CTIMERSLIDER_H

#include <QColor>
#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QVector>
#include <QWidget>

#include <memory>
#include <vector>

namespace Ui {
class CTimerSlider;
}

constexpr int kSecondsPerDay = 86400;
constexpr int kSecondsPerHour = 3600;

// The colour bar of a scale.
class CTimerLine : public QFrame
{
    Q_OBJECT

public:
    explicit CTimerLine(QWidget* parent = nullptr);

    void SetCount(int n);
    // Copies Count() entries; null is ignored.
    void SetColors(const quint32* colours);
    int Count() const { return static_cast<int>(m_colours.size()); }
    quint32 ColourAt(int i) const { return m_colours.at(static_cast<size_t>(i)); }

    // The rectangles a paint fills at a width and height, in order, with their
    // colours: runs of equal colours (compared as opaque), a run whose right
    // edge does not pass the edge already drawn skipped.
    struct Run {
        QRect rect;
        QColor colour;
    };
    static QVector<Run> Runs(const quint32* colours, int count, int width, int height);

Q_SIGNALS:
    void sig_mouseDbClick(int x);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::vector<quint32> m_colours;
};

// The thumb: the picture "PlaybackThumb.png", dragged with the left button.
class CShapeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CShapeWidget(QWidget* parent = nullptr);

    void SetMoveRange(int minX, int maxX, int y);
    bool IsPressed() const { return m_pressed; }
    QString PicturePath() const { return m_path; }

Q_SIGNALS:
    void sig_btnMove(int x, int y);
    void sig_btnRelease(int x, int y);

public Q_SLOTS:
    void slot_moveThumb(int x, int y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_path;
    bool m_pressed = false;
    QPoint m_pressGlobal;
    QPoint m_pressTopLeft;
    int m_minX = 0;
    int m_maxX = 0;
    int m_y = 0;
};

class CTimerSlider : public QFrame
{
    Q_OBJECT

public:
    explicit CTimerSlider(QWidget* parent = nullptr);
    ~CTimerSlider() override;

    void Init(int range, int minuteScale);
    void SetColors(const quint32* colours);
    void SetValue(int seconds) { m_value = seconds; }
    bool IsDragging() const;
    void SetThumbPos(int x, int y);

    int Value() const { return m_value; }
    int Range() const { return m_range; }
    int Left() const { return m_left; }
    int Right() const { return m_right; }
    int ThumbTop() const { return m_thumbTop; }
    QPoint ThumbPos() const { return m_thumbPos; }
    int Divisions() const { return m_minuteScale ? 60 : 24; }
    int TickLength() const { return m_minuteScale ? 8 : 10; }
    int RulerBottom() const { return m_minuteScale ? 28 : 30; }
    CTimerLine* Line() const { return m_line; }
    CShapeWidget* Thumb() const { return m_thumb; }
    // Lays the ruler out now when a resize asked for it (a paint does it too).
    void LayoutRuler();

Q_SIGNALS:
    void sig_SliderMoved(int seconds);
    void sig_SliderReleased(int seconds);
    void sig_MouseDbCLick(int seconds);

public Q_SLOTS:
    void slot_BtnMoved(int x, int y);
    void slot_BtnRelease(int x, int y);
    void slot_SetCurNum(int seconds);
    void slot_MouseDbClice(int x);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int RulerEnd() const;
    int Span() const { return m_right - m_left - m_thumbWidth / 2; }

    std::unique_ptr<Ui::CTimerSlider> ui;
    int m_minuteScale = 0;
    int m_range = 0;
    int m_value = 0;
    CTimerLine* m_line = nullptr;
    CShapeWidget* m_thumb = nullptr;
    int m_left = 0;
    int m_right = 0;
    int m_thumbTop = 0;
    QPoint m_thumbPos;
    int m_thumbWidth = 0;
    bool m_needsLayout = false;
};

#endif
