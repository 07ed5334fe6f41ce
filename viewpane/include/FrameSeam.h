// The frame seam: how decoded video reaches a window of a CViewPane grid.
//
// Every window of a grid has one video surface, a QWidget that CViewPane::GetHWND
// hands out (as void*; cast it to QWidget*). Its address is the window's identity
// for the media pipeline; a renderer that draws into native windows asks it for
// winId(). A renderer that works with images feeds the surface through this seam.
//
// 1. The image slot (the normal path)
//
//      slot_FrameChange(QImage)        signature "slot_FrameChange(QImage)"
//
//    The surface keeps the image it is given and paints it, scaled to the whole
//    surface with the fast transformation, until the next image. Connect a
//    signal of the producer to it queued, by signature:
//
//      QObject::connect(producer, SIGNAL(sig_Frame(QImage)),
//                       static_cast<QWidget*>(grid->GetHWND(n)),
//                       SLOT(slot_FrameChange(QImage)), Qt::QueuedConnection);
//
//    or call CViewPane::PostFrame(surface, image) from any thread (below).
//    Prefer PostFrame on decoder threads: a queued connection keeps every frame
//    in the GUI thread's event queue until its call runs (each call only keeps
//    the image and schedules a repaint, so the queue drains quickly, but a
//    stalled GUI thread holds them all); PostFrame keeps one per surface.
//
//    Contract of the producer:
//    - QImage is implicitly shared: handing it over copies no pixels. After the
//      hand-over the producer never writes into that image again. It makes a new
//      image for the next frame, or reuses its own copy only while
//      QImage::isDetached() says no one else holds it (the surface dropped it).
//    - The image owns its pixels. Never hand over a QImage that wraps memory
//      the producer frees or rewrites (QImage(uchar*, ...) without a cleanup
//      function that keeps the memory alive).
//    - Format_RGB32 is painted fastest; Format_RGB888 (the 24-bit buffer of the
//      image renderer) and Format_ARGB32_Premultiplied are painted as they are.
//      Any other format is converted once on arrival (a new image; the
//      producer's image is not touched).
//    - A null or empty image, or one wider or higher than kSurfaceMaxSide, is
//      not shown: the surface withdraws its frame and shows its background.
//      So QImage() is the way to withdraw a frame.
//    - Up to 30 frames per second per window come from decoder threads. When they
//      come faster than the GUI thread paints, only the newest one is painted:
//      a frame replaced before its repaint is coalesced (dropped unpainted);
//      repaints of all windows are merged into one pass of the GUI thread.
//
// 2. PostFrame: the thread-safe hand-over with a bounded queue
//
//      static bool CViewPane::PostFrame(void* surface, const QImage& frame);
//
//    Callable from any thread. Looks the pointer up among the live surfaces of
//    the process (a surface registers when it is built and leaves when it is
//    destroyed; an unknown pointer is never dereferenced) and returns false for a
//    surface that is gone. Per surface at most one frame waits: a newer frame
//    replaces the waiting one, and at most one event per surface sits in the GUI
//    thread's queue, so a producer that outruns the painting never grows memory.
//    The frame ends in slot_FrameChange on the GUI thread.
//
// 3. The buffer slot (kept for renderers that hand over a raw buffer)
//
//      slot_BufferChange(ulong address, int width, int height)
//                                      signature "slot_BufferChange(ulong,int,int)"
//
//    address points at width x height pixels of 3 bytes (red, green, blue), rows
//    top to bottom, each row width * 3 bytes padded to a multiple of 4 bytes: a
//    row of a 350-pixel frame takes 1052 bytes, of which the last two are not
//    read (nor is the padding of the last row, which may be left out). The
//    surface COPIES the buffer during the call: later writes into the buffer are
//    not seen, and the buffer may be freed as soon as the call returns. A null
//    address, a width or height of 0 or less, or one above kSurfaceMaxSide
//    withdraws the frame. The surface repaints either way. To show moving video,
//    hand over every frame (preferably through the image slot, which copies
//    nothing).
//
// 4. File end (window message 11024)
//
//      static bool CViewPane::PostFileEnd(void* surface);
//
//    Callable from any thread (the player's end-of-file callback). Looks the
//    surface up like PostFrame and posts it a file-end event; on the GUI thread
//    the grid then reports sig_OnWndBtnClick(n, BTN_STOP) for that window, without
//    making it active. Returns false, and posts nothing, for a surface that is
//    gone.

#ifndef VIEWPANE_FRAMESEAM_H
#define VIEWPANE_FRAMESEAM_H

#include <QEvent>

namespace viewpane {

// Largest width and height of a frame the surface shows.
constexpr int kSurfaceMaxSide = 8192;

// The window message number of a played file's end, and the event type that
// carries it to a surface.
constexpr int kFileEndMessage = 11024;
constexpr QEvent::Type kFileEndEvent = static_cast<QEvent::Type>(QEvent::User + kFileEndMessage);

// The event type that tells a surface that a frame posted by PostFrame waits.
constexpr QEvent::Type kFrameReadyEvent = static_cast<QEvent::Type>(QEvent::User + kFileEndMessage + 1);

} // namespace viewpane

#endif
