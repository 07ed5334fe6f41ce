#pragma once
// CRenderWindow: a video window as the media pipeline sees it.
//
// The GUI side owns the video surface, a QObject (in the grid: the window's
// surface widget) with the frame seam slot
//
//     void slot_FrameChange(QImage frame);
//
// which keeps the image it is given and paints it on the GUI thread (a null
// image withdraws the picture). Attach (GUI thread) gives the surface one
// CRenderWindow, a child of the surface that dies with it, registered in the
// object registry: its key is how decode ports and messages name the window.
//
// Decoder threads hand frames to the window's target (an ISurfaceWindow):
// Present keeps only the newest frame waiting per window; one event carries
// the waiting frames of all windows to the GUI thread, where each goes to
// its surface's slot when the surface still exists. Frames that arrive
// faster than the GUI thread takes them are coalesced (never queued up). A
// frame presented after the surface is gone is dropped.
//
// Where the surface is (desktop rectangle of its client area, screen,
// visibility) is reported by the GUI side through ReportState, from any
// thread, whenever it changes (move, resize, show, hide, minimise, another
// screen). A widget-based surface reports it from its move, resize, show,
// hide and window-state events and from those of its top-level window.

#include <QImage>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>

#include "platform/ObjectRegistry.h"
#include "platform/SurfaceWindow.h"

class CRenderWindowTarget;

class CRenderWindow : public QObject
{
    Q_OBJECT
public:
    // The window of the surface, made on the first call. Null when surface is
    // null or has no slot_FrameChange(QImage). GUI thread.
    static CRenderWindow* Attach(QObject* surface);
    // The key of the window attached to the surface (its address as an
    // identity only), 0 when none. Any thread.
    static uint32_t KeyOfSurface(const void* surface);
    // The target of the window with that key; null when the key is unknown or
    // the window is gone. Any thread.
    static std::shared_ptr<ISurfaceWindow> TargetOf(uint32_t key);

    uint32_t Key() const { return m_key.Key(); }
    QObject* Surface() const { return m_surface; }
    std::shared_ptr<ISurfaceWindow> Target() const;

    // Where the surface is now. Any thread.
    void ReportState(const SurfaceWindowState& state);

    struct Counters {
        uint64_t presented = 0;  // frames handed in by renderers (null images too)
        uint64_t delivered = 0;  // frames passed to the surface's slot
        uint64_t coalesced = 0;  // frames replaced by a newer one before delivery
    };
    Counters Stats() const;

    ~CRenderWindow() override;

private:
    friend class CFrameCourier;
    CRenderWindow(QObject* surface, const QMetaMethod& slot);
    // GUI thread: passes a frame to the surface's slot.
    void Deliver(const QImage& frame);

    QPointer<QObject> m_surface;
    QMetaMethod m_slot;
    std::shared_ptr<CRenderWindowTarget> m_target;
    CRegistryKey<CRenderWindow> m_key{this};
};
