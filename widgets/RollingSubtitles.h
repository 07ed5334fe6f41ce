#pragma once
// CRollingSubtitles: a one-line ticker. Its label slides from the right edge
// to beyond the left edge (10 ms per pixel of travel), pass after pass, with
// a pause of 2 ms per pixel between passes; before each new pass it asks its
// owner for the next text (sig_nextItem). The layout (travel, duration, start
// and end rectangles) is computed at every resize and at the start of every
// pass, so a text the owner made wider is shown whole. GUI thread only.

#include <QRect>
#include <QWidget>

class QLabel;
class QPropertyAnimation;

class CRollingSubtitles : public QWidget
{
    Q_OBJECT
public:
    explicit CRollingSubtitles(QWidget* parent = nullptr);
    ~CRollingSubtitles() override;

    void Start();
    bool IsRunning() const { return m_nTimerId > 0; }

    // The moving text; the owner sets its text (and adjusts its size).
    QLabel* m_pLabel = nullptr;

    int Travel() const { return m_nTravel; }
    int TimerId() const { return m_nTimerId; }
    int PassInterval() const { return 12 * m_nTravel; }
    QPropertyAnimation* Animation() const { return m_pAnimation; }

signals:
    void sig_nextItem();
    void sig_mousePress();

protected:
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateLayout();
    void StartPass();
    void Stop();

    QPropertyAnimation* m_pAnimation = nullptr;
    int m_nTravel = 0;
    int m_nTimerId = 0;
};
