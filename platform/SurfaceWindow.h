#pragma once
// A window as the surface layer sees it: where its client area lies on the
// desktop, on which screen, whether it can be seen, and how a finished picture
// reaches it. The window itself belongs to the GUI thread; everything here is
// called from decoder threads and must neither block on the GUI thread nor
// touch a widget.

#include <QImage>
#include <QRect>
#include <QString>

struct SurfaceWindowState {
    // The client area in desktop coordinates (device-independent pixels).
    QRect client;
    // The name of the screen the window is on (QScreen::name()); empty: the
    // screen is found from the position.
    QString screen;
    // Device pixels per desktop pixel of that screen.
    qreal pixelRatio = 1.0;
    // Shown (the window and all its parents) and not minimised.
    bool visible = false;
    bool minimized = false;
};

class ISurfaceWindow
{
public:
    virtual ~ISurfaceWindow() = default;

    // Where the window is now. Any thread.
    virtual SurfaceWindowState State() const = 0;

    // Hands a finished picture to the window, which paints it on the GUI
    // thread. The image is implicitly shared: the caller never writes into it
    // again. A null image withdraws the picture. Any thread; never waits for
    // the GUI thread. A window that is gone drops it.
    virtual void Present(const QImage& frame) = 0;
};
