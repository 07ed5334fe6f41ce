#pragma once
// VideoRender: what a frame store draws its window's frames through. Two
// renderers implement it: DDrawRander (the surface layer, preferred) and
// QImageRender (an RGB image the window scales).
//
// Frames are planar YUV 4:2:0: a luma plane of width x height bytes, then two
// chroma planes of (width / 2) x (height / 2) bytes, the first Cb, the
// second Cr. A renderer is used by one thread at a time (the frame store's
// window mutex): Init on the GUI thread, Render on the decoder thread.

#include <QPoint>

#include <cstdint>
#include <memory>

class ISurfaceWindow;

// A part of the frame in frame pixels: left and top inside, right and bottom
// outside.
struct RenderRegion {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class VideoRender
{
public:
    virtual ~VideoRender() = default;

    // context: stored (0 from every caller); window: where the frames go;
    // connect: the first start for this window (else a re-initialisation).
    // 0 on success, negative on failure.
    virtual int Init(intptr_t context, std::shared_ptr<ISurfaceWindow> window, int width, int height,
                     bool connect) = 0;
    virtual int Release() = 0;
    // 0, or a failure value. region: the part of the frame to show, or null.
    virtual int Render(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                       const RenderRegion* region) = 0;
    virtual int UpdateGeometry() = 0;
    // Shows the last frame drawn again, without a new frame (the paused
    // window's redraw): 0, or -1 when the renderer holds no frame to show.
    virtual int Redraw(const RenderRegion* region) = 0;
    // The outline drawn over the picture (view pixels).
    virtual void SetZoomRect(bool enable, int x1, int y1, int x2, int y2) = 0;
    // The size in which a displayed region is given.
    virtual void GetViewSize(int* width, int* height) = 0;

protected:
    bool m_outline = false;
    QPoint m_pointA;
    QPoint m_pointB;
};
