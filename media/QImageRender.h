#pragma once
// QImageRender: the renderer a frame store falls back to when the surface
// layer cannot be set up for its window. Each frame becomes a 24-bit RGB
// image (rows top to bottom, red, green, blue) of the frame's size, with a
// light vertical smoothing, handed to the window through its target; the
// window scales it to its size when it paints.
//
// Every frame goes into an image the window does not hold: the one of the
// frame before when the window has let go of it, else a new one. An image
// handed to the window is never written to or freed under it.
//
// Conversion: BT.601, studio-range input. The first and the last row pair,
// and the pixels after whole blocks of 16, use tables in 1/8192 units; the
// other pixels are done 16 at a time in 16-bit lanes with constants in 1/64
// units.

#include <QImage>

#include <vector>

#include "media/VideoRender.h"

class QImageRender : public VideoRender
{
public:
    QImageRender() = default;
    ~QImageRender() override;
    QImageRender(const QImageRender&) = delete;
    QImageRender& operator=(const QImageRender&) = delete;

    int Init(intptr_t context, std::shared_ptr<ISurfaceWindow> window, int width, int height,
             bool connect) override;
    int Release() override;
    int Render(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
               const RenderRegion* region) override;
    int UpdateGeometry() override { return 0; }
    // Hands the last frame's picture to the window again.
    int Redraw(const RenderRegion* region) override;
    void SetZoomRect(bool enable, int x1, int y1, int x2, int y2) override;
    void GetViewSize(int* width, int* height) override;

    // Converts one frame into rows of width * 3 bytes at the given stride.
    static void Convert(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                        uint8_t* rgb, int stride);
    // Images made so far (a new one each time the window still held the last).
    int PicturesMade() const { return m_made; }

private:
    void NewWhitePicture();
    QImage* FreePicture();

    intptr_t m_context = 0;
    int m_width = 0;
    int m_height = 0;
    std::shared_ptr<ISurfaceWindow> m_window;
    QImage m_image;                  // the white picture of Init
    std::vector<QImage> m_pictures;  // frames; the window may hold some
    int m_last = -1;                 // the picture of the last frame
    int m_made = 0;
};
