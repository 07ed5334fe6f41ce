#pragma once
// The smallest video surface with the frame seam: it keeps the image given to
// slot_FrameChange and paints it (1:1 when it has the surface's size, else
// scaled over the whole surface), and reports where it is to its
// CRenderWindow from its own events and those of its top-level window.

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>

class CRenderWindow;

class TestSurface : public QWidget
{
    Q_OBJECT
public:
    explicit TestSurface(QWidget* parent = nullptr);
    ~TestSurface() override;

    // The registry key of the surface's window (what decode ports take).
    uint32_t Key() const;
    CRenderWindow* Window() const { return m_window; }

    QImage Frame() const { return m_frame; }
    int FramesReceived() const { return m_received; }
    int NonNullFrames() const { return m_nonNull; }
    int Paints() const { return m_paints; }
    // Reports the surface's place to its window (also done by its events).
    void Report();

    // Called on the first paint of each frame (benchmark hook).
    std::function<void(const QImage& frame)> onPaint;
    int FramesPainted() const { return m_painted; }
    // Called on each frame received.
    std::function<void(const QImage& frame)> onFrame;

    // Surfaces painted after their destruction started, and frames that
    // reached a surface not alive (both must stay 0). GUI thread.
    static std::atomic<int> paintedAfterDeath;
    static std::atomic<int> framesToDead;

public slots:
    void slot_FrameChange(QImage frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CRenderWindow* m_window = nullptr;
    QWidget* m_watchedTop = nullptr;
    QImage m_frame;
    int m_received = 0;
    int m_nonNull = 0;
    int m_paints = 0;
    int m_painted = 0;
    bool m_unpainted = false;
    bool m_dying = false;
};
