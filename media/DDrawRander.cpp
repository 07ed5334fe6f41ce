/*
 * Shows YUV frames in a window by way of three surfaces. Render packs a frame into the video
 * surface, Show scales it onto a view surface as large as the window's client area, adds the
 * outline, and copies the result to the primary surface. Redraw repeats only the Show step from
 * the frame still held. Init must have supplied a window first; after that Render rebuilds the
 * whole chain itself when the frame size changes or a surface is missing. Both drawing paths check
 * the window's position and scale before they draw.
 */
#include "media/DDrawRander.h"

#include <QPainter>
#include <QPen>

#include <cmath>

#include "platform/DebugOutput.h"
#include "platform/DisplaySurface.h"

namespace {

// Video-surface formats in the order they are tried.
const uint32_t kFormats[] = {FOURCC_UYVY, FOURCC_YUY2, FOURCC_YV12};

// Turns window units into device pixels, rounding to the nearest: 101 at ratio 1.5 is 151.5 and
// becomes 152.
int Scaled(int value, qreal ratio)
{
    return int(std::lround(value * ratio));
}

} // namespace

DDrawRander::DDrawRander() = default;

DDrawRander::~DDrawRander()
{
    ReleaseAll();
    // The store is going: the window shows no picture of it any more.
    if (m_window)
        m_window->Present(QImage());
}

int DDrawRander::Init(intptr_t context, std::shared_ptr<ISurfaceWindow> window, int width, int height,
                      bool /*connect*/)
{
    m_context = context;
    // The window is the same object with or without the connection flag: the
    // picture reaches it through its target.
    if (window)
        m_window = std::move(window);
    m_width = width;
    m_height = height;
    // The result is ignored on purpose: before any surface exists this returns -1, yet it has
    // stored the rectangle from which CreateViewSurface takes its size. InitDirectDraw may change
    // m_origin afterwards, so the position is worked out again before drawing.
    UpdateGeometry();
    ++m_initCount;
    return InitDirectDraw();
}

int DDrawRander::Release()
{
    ReleaseAll();
    return 0;
}

int DDrawRander::ReleaseAll()
{
    // Surfaces and clipper go before the device that made them. The window, frame size and
    // rectangle are kept, so Render can call Init again with them. Clearing m_holdsFrame makes
    // Redraw refuse until a new frame has been packed.
    m_view.reset();
    m_video.reset();
    m_clipper.reset();
    m_primary.reset();
    m_device.reset();
    m_convert = nullptr;
    m_holdsFrame = false;
    return 0;
}

int DDrawRander::InitDirectDraw()
{
    // Starting from nothing lets this be called again at any time, also after a failure that left
    // some of the objects in place. The negative results tell which step failed, except that -2
    // stands both for a missing window and for a refused cooperative level.
    ReleaseAll();
    if (!m_window)
        return -2;
    CDisplayDeviceList* list = CDisplayDeviceList::Instance();
    list->Enumerate();
    list->FindDevice(m_window->State(), &m_deviceId, &m_origin);

    if (CSurfaceDevice::Create(m_deviceId, &m_device) != SURFACE_OK)
        return -1;
    m_deviceId = m_device->DeviceId();
    if (m_device->SetCooperativeLevel(m_window) != SURFACE_OK)
        return -2;
    if (m_device->CreatePrimarySurface(&m_primary) != SURFACE_OK)
        return -3;
    SurfaceCaps caps;
    if (m_device->GetCaps(&caps) != SURFACE_OK)
        return -6;
    // The frame is stored in a FourCC format and the window can be smaller or larger than it, so a
    // device lacking any of these abilities cannot serve Show.
    if (!caps.blt || !caps.bltFourCC || !caps.shrinkX || !caps.shrinkY || !caps.stretchX || !caps.stretchY)
        return -5;
    DisplayMode mode;
    m_device->GetDisplayMode(&mode);
    if (CreateSurfaces() < 0)
        return -4;
    return 0;
}

int DDrawRander::CreateViewSurface()
{
    m_view.reset();
    int w = m_right - m_left;
    int h = m_bottom - m_top;
    // An empty client rectangle falls back to the frame's size, so the surface is not asked for
    // with no area. Otherwise a client area of 640 x 360 at ratio 1.5 gives 960 x 540.
    if (w <= 0 || h <= 0) {
        w = m_width;
        h = m_height;
    } else {
        w = Scaled(w, m_pixelRatio);
        h = Scaled(h, m_pixelRatio);
    }
    return m_device->CreateViewSurface(w, h, &m_view);
}

int DDrawRander::CreateSurfaces()
{
    m_video.reset();
    int result = SURFACE_UNSUPPORTED;
    for (uint32_t format : kFormats) {
        result = m_device->CreateVideoSurface(m_width, m_height, format, &m_video);
        // The packer is chosen together with the surface; the two must always change as a pair, or
        // the bytes would be written in the wrong layout.
        if (result == SURFACE_OK) {
            m_convert = PackerFor(format);
            break;
        }
    }
    if (!m_video)
        return result;

    result = CreateViewSurface();
    // Not fatal at this point: the clipper is still set up, and the error is returned at the end
    // unless the clipper fails with one of its own.
    if (result != SURFACE_OK)
        DebugPrint("-------can't create the m_pDDRGBSurface---,createDrawSurface");

    int rc = m_device->CreateClipper(&m_clipper);
    if (rc == SURFACE_OK)
        rc = m_clipper->SetWindow(m_window);
    if (rc == SURFACE_OK)
        rc = m_primary->SetClipper(m_clipper.get());
    if (rc != SURFACE_OK)
        return rc;
    return result;
}

int DDrawRander::UpdateGeometry()
{
    if (!m_window)
        return -1;
    const SurfaceWindowState state = m_window->State();
    // Makes the rectangle relative to the device: a client area at x = 2000 on a device whose
    // origin is 1920 starts at 80.
    const QRect r = state.client.translated(-m_origin);
    const int left = r.left(), top = r.top();
    // Right and bottom lie one past the last pixel, unlike QRect's own right() and bottom(), so
    // right - left is the width.
    const int right = r.left() + r.width(), bottom = r.top() + r.height();
    // This runs for every frame, and the early return spares rebuilding the view surface each
    // time. A mere move of the window does rebuild it.
    if (left == m_left && top == m_top && right == m_right && bottom == m_bottom
        && state.pixelRatio == m_pixelRatio)
        return 0;
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
    m_pixelRatio = state.pixelRatio > 0 ? state.pixelRatio : 1.0;
    if (left < 1 && top < 1 && right < 1 && bottom < 1)
        return -1;
    if (!m_primary || !m_device)
        return -1;
    return CreateViewSurface() == SURFACE_OK ? 0 : -1;
}

void DDrawRander::SetZoomRect(bool enable, int x1, int y1, int x2, int y2)
{
    // Only stored here, in window units; the next Show draws it. The part of the frame that is
    // enlarged depends on the region passed to Render or Redraw, not on these points.
    m_outline = enable;
    m_pointA = QPoint(x1, y1);
    m_pointB = QPoint(x2, y2);
}

void DDrawRander::GetViewSize(int* width, int* height)
{
    if (width)
        *width = m_right - m_left;
    if (height)
        *height = m_bottom - m_top;
}

uint32_t DDrawRander::VideoFourCC() const
{
    return m_video ? m_video->FourCC() : 0;
}

void DDrawRander::RestoreAll()
{
    if (m_view)
        m_view->Restore();
    if (m_primary)
        m_primary->Restore();
    if (m_video)
        m_video->Restore();
}

int DDrawRander::Render(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                        const RenderRegion* region)
{
    // A result of 0 does not prove that the frame was shown: bad input, a hidden window and a
    // failed lock give it too.
    if (!y || !u || !v || width <= 0 || height <= 0)
        return 0;
    if (width != m_width || height != m_height || !m_video || !m_primary) {
        Release();
        m_width = width;
        m_height = height;
        if (Init(m_context, m_window, width, height, false) != 0)
            return -1;
    }
    if (!m_window)
        return 0;
    const SurfaceWindowState state = m_window->State();
    // Leaves before packing, so a frame held from earlier stays the one that Redraw shows.
    if (state.minimized || !state.visible)
        return 0;   // nothing of the window can be seen
    if (UpdateGeometry() < 0 || !m_view)
        return 0;
    // Tested again because UpdateGeometry stores a rectangle before rejecting it, and returns 0
    // when it meets the same one next time.
    if (m_left <= 0 && m_top <= 0 && m_right <= 0 && m_bottom <= 0)
        return 0;

    SurfaceLock lock;
    const int locked = m_video->Lock(&lock);
    if (locked == SURFACE_LOST) {
        OutputDebugText("SurfaceLost-------------------\n");
        if (m_view)
            m_view->Restore();
        const int primary = m_primary->Restore();
        m_video->Restore();
        // Any other outcome just drops this frame, and the next Render packs a new one. After a
        // rebuild this frame is not drawn either.
        if (primary == SURFACE_WRONGMODE) {
            // The screen changed its mode or went away: build everything again.
            Release();
            return Init(m_context, m_window, width, height, false) == 0 ? 0 : -1;
        }
        m_video->Unlock();
        return 0;
    }
    if (locked == SURFACE_INVALIDARG) {
        m_video->Unlock();
        return 0;
    }
    if (locked != SURFACE_OK)
        return 0;
    try {
        // The size check at the top ensures that the surface was created for exactly this width
        // and height.
        m_convert(lock, y, u, v, width, height);
    } catch (...) {
        OutputDebugText("Exception: m_colorConvert unknown exception!\n");
        m_video->Unlock();
        return 0;
    }
    m_video->Unlock();

    // Set before Show, so that Redraw can try again with this frame even if copying it to the
    // screen fails.
    m_holdsFrame = true;
    return Show(region);
}

int DDrawRander::Show(const RenderRegion* region)
{
    // A region that holds no pixel shows the whole frame.
    const bool zoom = region && region->right > region->left && region->bottom > region->top;
    QRect source;
    if (zoom)
        source = QRect(region->left, region->top, region->right - region->left, region->bottom - region->top);
    int result = m_view->Blt(*m_video, zoom ? &source : nullptr);
    if (result == SURFACE_OK) {
        // Drawn after scaling and on the view surface only, so the line keeps its width at every
        // zoom and the held frame stays unmarked.
        if (m_outline) {
            if (QPainter* dc = m_view->GetDC())
                DrawOutline(dc);
            m_view->ReleaseDC();
        }
        // A QRect made from two points includes both corners, hence the - 1: left 80 and right 720
        // give 80 to 719, which is 640 wide.
        result = m_primary->Blt(QRect(QPoint(m_left, m_top), QPoint(m_right - 1, m_bottom - 1)), *m_view);
    }
    if (result == SURFACE_LOST)
        RestoreAll();
    return result;
}

int DDrawRander::Redraw(const RenderRegion* region)
{
    // Here -1 means there is no usable frame to repeat, while a hidden window counts as success.
    if (!m_holdsFrame || !m_video || !m_primary || !m_window || m_video->IsLost())
        return -1;
    const SurfaceWindowState state = m_window->State();
    if (state.minimized || !state.visible)
        return 0;
    if (UpdateGeometry() < 0 || !m_view)
        return 0;
    if (m_left <= 0 && m_top <= 0 && m_right <= 0 && m_bottom <= 0)
        return 0;
    return Show(region) == SURFACE_OK ? 0 : -1;
}

void DDrawRander::DrawOutline(QPainter* dc)
{
    QPen pen(QColor(0, 255, 0));
    pen.setWidth(1);
    pen.setStyle(Qt::SolidLine);
    dc->setPen(pen);
    const QPoint a(Scaled(m_pointA.x(), m_pixelRatio), Scaled(m_pointA.y(), m_pixelRatio));
    const QPoint b(Scaled(m_pointB.x(), m_pixelRatio), Scaled(m_pointB.y(), m_pixelRatio));
    // The first corner is repeated to close the shape. Points (10,20) and (110,80) give (10,20),
    // (10,80), (110,80), (110,20), (10,20); the two may be given in any order.
    const QPoint corners[5] = {a, QPoint(a.x(), b.y()), b, QPoint(b.x(), a.y()), a};
    dc->drawPolyline(corners, 5);
}
