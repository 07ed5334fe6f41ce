#include "media/QImageRender.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/SurfaceWindow.h"

namespace {

// Pictures kept for reuse: the window holds one or two of them at a time.
constexpr size_t kPool = 3;

// In units of 1/8192.
enum { LUMA = 9535, R_CR = 13074, G_CR = 6660, G_CB = 3203, B_CB = 16531 };
// In units of 1/64.
enum { LUMA64 = 74, R_CR64 = 102, G_CR64 = 52, G_CB64 = 25, B_CB64 = 129 };

struct Tables {
    int32_t y[256], rCr[256], gCr[256], gCb[256], bCb[256];
};
Tables g_tables;
std::once_flag g_tablesBuilt;

void BuildTables()
{
    for (int i = 0; i < 256; ++i) {
        g_tables.y[i] = LUMA * (i - 16);
        g_tables.rCr[i] = R_CR * (i - 128);
        g_tables.gCr[i] = G_CR * (i - 128);
        g_tables.gCb[i] = G_CB * (i - 128);
        g_tables.bCb[i] = B_CB * (i - 128);
    }
}

inline uint8_t Clamp8(int32_t v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline int16_t Sat16(int32_t v)
{
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

inline uint8_t Avg(uint8_t a, uint8_t b)
{
    return uint8_t((a + b + 1) >> 1);
}

// One pixel with the 1/8192 tables.
inline void TablePixel(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* out)
{
    const int32_t l = g_tables.y[y];
    out[0] = Clamp8((l + g_tables.rCr[cr]) >> 13);
    out[1] = Clamp8((l - g_tables.gCr[cr] - g_tables.gCb[cb]) >> 13);
    out[2] = Clamp8((l + g_tables.bCb[cb]) >> 13);
}

// Sixteen pixels in 16-bit lanes with the 1/64 constants (saturating).
inline void Block16(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out)
{
    int16_t r[16], g[16], b[16];
    for (int i = 0; i < 16; ++i) {
        const int16_t l = Sat16((y[i] - 16) * LUMA64);
        const int16_t u = int16_t(cb[i >> 1] - 128);
        const int16_t v = int16_t(cr[i >> 1] - 128);
        r[i] = Sat16(l + Sat16(v * R_CR64));
        g[i] = Sat16(Sat16(l - Sat16(v * G_CR64)) - Sat16(u * G_CB64));
        b[i] = Sat16(l + Sat16(u * B_CB64));
    }
    for (int i = 0; i < 16; ++i) {
        out[3 * i + 0] = Clamp8(r[i] >> 6);
        out[3 * i + 1] = Clamp8(g[i] >> 6);
        out[3 * i + 2] = Clamp8(b[i] >> 6);
    }
}

} // namespace

QImageRender::~QImageRender()
{
    Release();
}

void QImageRender::Convert(const uint8_t* Y, const uint8_t* U, const uint8_t* V, int w, int h,
                           uint8_t* rgb, int stride)
{
    std::call_once(g_tablesBuilt, BuildTables);
    if (!Y || w < 1 || h < 1)
        return;
    const int cw = w / 2, ch = h / 2;
    const bool chroma = U && V && cw > 0 && ch > 0;
    const int pairs = (h + 1) / 2;
    // A neutral chroma row stands in when the frame has no chroma.
    const int chromaWidth = std::max(cw, (w + 1) / 2);
    std::vector<uint8_t> cbRow(size_t(chromaWidth), 128), crRow(size_t(chromaWidth), 128);
    std::vector<uint8_t> lumaRow(static_cast<size_t>(w));

    for (int k = 0; k < pairs; ++k) {
        const bool edge = k == 0 || k == pairs - 1;
        if (chroma) {
            const int kc = std::min(k, ch - 1);
            const uint8_t* cbk = U + size_t(kc) * size_t(cw);
            const uint8_t* crk = V + size_t(kc) * size_t(cw);
            if (edge) {
                std::memcpy(cbRow.data(), cbk, size_t(cw));
                std::memcpy(crRow.data(), crk, size_t(cw));
            } else {
                const size_t up = size_t(std::max(kc - 1, 0)) * size_t(cw);
                const size_t down = size_t(std::min(kc + 1, ch - 1)) * size_t(cw);
                for (int i = 0; i < cw; ++i) {
                    cbRow[size_t(i)] = Avg(Avg(U[up + size_t(i)], U[down + size_t(i)]), cbk[i]);
                    crRow[size_t(i)] = Avg(Avg(V[up + size_t(i)], V[down + size_t(i)]), crk[i]);
                }
            }
            // An odd width repeats the last chroma sample.
            for (int i = cw; i < chromaWidth; ++i) {
                cbRow[size_t(i)] = cbRow[size_t(cw - 1)];
                crRow[size_t(i)] = crRow[size_t(cw - 1)];
            }
        }
        for (int row = 2 * k; row < 2 * k + 2 && row < h; ++row) {
            const uint8_t* src = Y + size_t(row) * size_t(w);
            const uint8_t* luma = src;
            if (row > 0 && row < h - 1) {
                const uint8_t* above = src - w;
                const uint8_t* below = src + w;
                for (int x = 0; x < w; ++x)
                    lumaRow[size_t(x)] = Avg(Avg(above[x], below[x]), src[x]);
                luma = lumaRow.data();
            }
            uint8_t* out = rgb + size_t(row) * size_t(stride);
            int x = 0;
            if (!edge) {
                for (; x + 16 <= w; x += 16)
                    Block16(luma + x, cbRow.data() + x / 2, crRow.data() + x / 2, out + 3 * x);
            }
            for (; x < w; ++x)
                TablePixel(luma[x], cbRow[size_t(x / 2)], crRow[size_t(x / 2)], out + 3 * x);
        }
    }
}

void QImageRender::NewWhitePicture()
{
    m_pictures.clear();
    m_image = QImage(m_width, m_height, QImage::Format_RGB888);
    if (!m_image.isNull()) {
        m_image.fill(Qt::white);
        ++m_made;
    }
}

QImage* QImageRender::FreePicture()
{
    // The white picture of Init is the window's now; frames go into others.
    m_image = QImage();
    for (QImage& picture : m_pictures) {
        if (picture.isDetached()) {
            // The window has let go of it: what it read is ordered before
            // what we write now.
            std::atomic_thread_fence(std::memory_order_acquire);
            return &picture;
        }
    }
    QImage fresh(m_width, m_height, QImage::Format_RGB888);
    if (fresh.isNull())
        return nullptr;
    ++m_made;
    if (m_pictures.size() < kPool) {
        m_pictures.push_back(fresh);
        return &m_pictures.back();
    }
    // Every picture is still held by the window: the oldest is left to it.
    std::rotate(m_pictures.begin(), m_pictures.begin() + 1, m_pictures.end());
    m_pictures.back() = fresh;
    return &m_pictures.back();
}

int QImageRender::Init(intptr_t context, std::shared_ptr<ISurfaceWindow> window, int width, int height,
                       bool connect)
{
    m_context = context;
    if (window)
        m_window = std::move(window);
    if (connect)
        std::call_once(g_tablesBuilt, BuildTables);
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    NewWhitePicture();
    if (m_window)
        m_window->Present(m_image);
    return 0;
}

int QImageRender::Release()
{
    if (m_window)
        m_window->Present(QImage());
    m_image = QImage();
    m_pictures.clear();
    return 0;
}

int QImageRender::Render(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                         const RenderRegion*)
{
    if (!y || width < 1 || height <= 0)
        return 0;
    if (width != m_width || height != m_height) {
        Release();
        m_width = width;
        m_height = height;
        Init(m_context, nullptr, width, height, false);
    }
    QImage* picture = FreePicture();
    if (!picture)
        return 0;
    Convert(y, u, v, width, height, picture->bits(), int(picture->bytesPerLine()));
    if (m_window)
        m_window->Present(*picture);
    return 0;
}

void QImageRender::SetZoomRect(bool enable, int x1, int y1, int x2, int y2)
{
    m_outline = enable;
    m_pointA = QPoint(x1, y1);
    m_pointB = QPoint(x2, y2);
}

void QImageRender::GetViewSize(int* width, int* height)
{
    if (width)
        *width = m_width;
    if (height)
        *height = m_height;
}
