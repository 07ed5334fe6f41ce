#pragma once
// DDrawRander: the renderer of the surface layer (platform/DisplaySurface.h).
// Each frame is repacked into a frame-sized video surface (UYVY, YUY2 or
// YV12, the first format the device takes), stretched (with the displayed
// region as source rectangle: digital zoom) onto a window-sized RGB32 view
// surface in one sws_scale call, outlined on request, and handed to the
// window by the primary surface's blit; the window paints it 1:1.
//
// Init results: -1 no device, -2 no window, -3 no primary surface, -6 the
// capabilities cannot be read, -5 no blit, FourCC blit, shrink or stretch,
// -4 no video surface or clipper. The frame store then uses the image
// renderer. A frame of another size, a lost screen mode or Release tear the
// surfaces down and a later Render builds them again.
//
// Threads: Init on the GUI thread; Render (with the re-initialisation inside
// it) on the decoder thread, under the frame store's window mutex.

#include <QPoint>
#include <QRect>

#include <memory>

#include "media/ColorPackers.h"
#include "media/VideoRender.h"

class CPrimarySurface;
class CSurfaceClipper;
class CSurfaceDevice;
class CVideoSurface;
class CViewSurface;
class QPainter;

class DDrawRander : public VideoRender
{
public:
    DDrawRander();
    ~DDrawRander() override;
    DDrawRander(const DDrawRander&) = delete;
    DDrawRander& operator=(const DDrawRander&) = delete;

    int Init(intptr_t context, std::shared_ptr<ISurfaceWindow> window, int width, int height,
             bool connect) override;
    int Release() override;
    int Render(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
               const RenderRegion* region) override;
    int UpdateGeometry() override;
    // Blits the video surface again (it still holds the last frame).
    int Redraw(const RenderRegion* region) override;
    void SetZoomRect(bool enable, int x1, int y1, int x2, int y2) override;
    void GetViewSize(int* width, int* height) override;

    // For tests and diagnostics.
    uint32_t VideoFourCC() const;
    int DeviceId() const { return m_deviceId; }
    QPoint MonitorOrigin() const { return m_origin; }
    int InitCount() const { return m_initCount; }
    QRect WindowRect() const { return QRect(QPoint(m_left, m_top), QPoint(m_right - 1, m_bottom - 1)); }

private:
    int InitDirectDraw();
    int CreateSurfaces();
    int CreateViewSurface();
    int ReleaseAll();
    void DrawOutline(QPainter* dc);
    void RestoreAll();
    // Stretches the video surface onto the view surface, outlines it and
    // hands it to the window.
    int Show(const RenderRegion* region);

    std::unique_ptr<CSurfaceDevice> m_device;
    std::unique_ptr<CPrimarySurface> m_primary;
    std::unique_ptr<CVideoSurface> m_video;
    std::unique_ptr<CViewSurface> m_view;
    std::unique_ptr<CSurfaceClipper> m_clipper;

    std::shared_ptr<ISurfaceWindow> m_window;
    intptr_t m_context = 0;
    int m_width = 352;
    int m_height = 288;
    ColorPacker m_convert = nullptr;
    bool m_holdsFrame = false;   // the video surface holds a converted frame
    // The window's client rectangle relative to its monitor's origin.
    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    qreal m_pixelRatio = 1.0;
    QPoint m_origin;
    int m_deviceId = 0;
    int m_initCount = 0;
};
