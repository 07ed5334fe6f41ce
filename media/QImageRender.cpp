/*
 * Turns planar YUV frames with half-size chroma into RGB888 pictures and hands them to a window
 * through Present. Render gets a writable picture from FreePicture, fills it with Convert and
 * notes its index in m_last, which Redraw uses to present it again. Init sets the size and shows a
 * white picture until the first frame; Release presents a null image and drops the pictures.
 * Pictures are shared by QImage reference counting, so one may be written only while this class
 * holds its sole reference.
 */
#include "media/QImageRender.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/SurfaceWindow.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Runs through std::call_once from both Init and Convert, so the static Convert also works when no
// Init came before it.
void BuildTables()
{
    for (int i = 0; i < 256; ++i) {
        // Luma 16 gives 0; luma 235 gives 219 * 9535 = 2088165, which the later shift by 13 turns
        // into 254.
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

// Copies the saturating 16-bit arithmetic of SSE2, so the plain loop in Block16 yields the same
// pixels as the vector branch.
inline int16_t Sat16(int32_t v)
{
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Rounds halves up. Nested as Avg(Avg(above, below), own) it weighs the own sample 1/2 and each
// neighbour 1/4: 10 and 21 around 30 give 16, then 23.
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
    alignas(16) uint8_t r[16], g[16], b[16];
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i y16 = _mm_set1_epi16(16), c128 = _mm_set1_epi16(128);
    const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    // The 16-bit products are exact: luma reaches at most (255 - 16) * 74 = 17686 and chroma 128 *
    // 129 = 16512. Their sum can pass 32767, as in 17686 + 127 * 129 = 34069, so the additions
    // below saturate; 32767 >> 6 is 511, which still packs to 255. A wrapping addition would turn
    // such a bright pixel dark.
    const __m128i l0 = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(yv, zero), y16), _mm_set1_epi16(LUMA64));
    const __m128i l1 = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(yv, zero), y16), _mm_set1_epi16(LUMA64));
    // Eight chroma samples, each serving two pixels.
    const __m128i u = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), zero), c128);
    const __m128i v = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)), zero), c128);
    const __m128i u0 = _mm_unpacklo_epi16(u, u), u1 = _mm_unpackhi_epi16(u, u);
    const __m128i v0 = _mm_unpacklo_epi16(v, v), v1 = _mm_unpackhi_epi16(v, v);
    auto channel = [](__m128i a, __m128i b) { return _mm_packus_epi16(_mm_srai_epi16(a, 6), _mm_srai_epi16(b, 6)); };
    const __m128i rCr = _mm_set1_epi16(R_CR64), gCr = _mm_set1_epi16(G_CR64), gCb = _mm_set1_epi16(G_CB64),
                  bCb = _mm_set1_epi16(B_CB64);
    _mm_store_si128(reinterpret_cast<__m128i*>(r),
                    channel(_mm_adds_epi16(l0, _mm_mullo_epi16(v0, rCr)), _mm_adds_epi16(l1, _mm_mullo_epi16(v1, rCr))));
    _mm_store_si128(reinterpret_cast<__m128i*>(g),
                    channel(_mm_subs_epi16(_mm_subs_epi16(l0, _mm_mullo_epi16(v0, gCr)), _mm_mullo_epi16(u0, gCb)),
                            _mm_subs_epi16(_mm_subs_epi16(l1, _mm_mullo_epi16(v1, gCr)), _mm_mullo_epi16(u1, gCb))));
    _mm_store_si128(reinterpret_cast<__m128i*>(b),
                    channel(_mm_adds_epi16(l0, _mm_mullo_epi16(u0, bCb)), _mm_adds_epi16(l1, _mm_mullo_epi16(u1, bCb))));
#else
    for (int i = 0; i < 16; ++i) {
        const int16_t l = Sat16((y[i] - 16) * LUMA64);
        const int16_t cu = int16_t(cb[i >> 1] - 128);
        const int16_t cv = int16_t(cr[i >> 1] - 128);
        r[i] = Clamp8(Sat16(l + Sat16(cv * R_CR64)) >> 6);
        g[i] = Clamp8(Sat16(Sat16(l - Sat16(cv * G_CR64)) - Sat16(cu * G_CB64)) >> 6);
        b[i] = Clamp8(Sat16(l + Sat16(cu * B_CB64)) >> 6);
    }
#endif
    for (int i = 0; i < 16; ++i) {
        out[3 * i + 0] = r[i];
        out[3 * i + 1] = g[i];
        out[3 * i + 2] = b[i];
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
    // The planes are read without row padding: w bytes a luma row, w / 2 rounded down a chroma
    // row. A frame one pixel wide or high has no chroma samples and comes out grey.
    const int cw = w / 2, ch = h / 2;
    const bool chroma = U && V && cw > 0 && ch > 0;
    // Rounded up, so an odd height ends in a pair with a single row: 5 rows make 3 pairs over 2
    // chroma rows, and the last pair reuses chroma row 1.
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
                // With 5 rows, pair 1 already sits on the last chroma row; the clamp makes that
                // row its own lower neighbour.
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
            // The outermost rows lack a neighbour and stay unsmoothed. Results go to lumaRow, not
            // back into Y, so the next row still averages source values.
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
                // Block16 loads 16 luma and 8 chroma bytes, so it needs 16 pixels left: a width of
                // 40 takes two blocks and leaves 8 pixels to TablePixel.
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
    m_last = -1;
    m_image = QImage(m_width, m_height, QImage::Format_RGB888);
    if (!m_image.isNull()) {
        m_image.fill(Qt::white);
        ++m_made;
    }
}

// Returns a picture of the current size with no other holder, or null when QImage cannot allocate
// one. The pointer leads into m_pictures and is good only until that vector changes.
QImage* QImageRender::FreePicture()
{
    // The white picture of Init is the window's now; frames go into others.
    m_image = QImage();
    for (QImage& picture : m_pictures) {
        // A reference count of one also means that bits() in Render writes in place instead of
        // making a copy.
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
    // The rotation turned A, B, C into B, C, A; replacing A drops only our reference, and the
    // window's copy keeps the pixels alive.
    m_pictures.back() = fresh;
    // Every index has shifted, so the old m_last would name another picture.
    m_last = -1;
    return &m_pictures.back();
}

int QImageRender::Init(intptr_t context, std::shared_ptr<ISurfaceWindow> window, int width, int height,
                       bool connect)
{
    m_context = context;
    // A null window keeps the one from an earlier call, which Render relies on when it restarts
    // for a new frame size.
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

// Keeps m_window, m_context and the size, so Init can follow with a null window.
int QImageRender::Release()
{
    if (m_window)
        m_window->Present(QImage());
    m_image = QImage();
    m_pictures.clear();
    m_last = -1;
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
    // Stored as an index because a later push_back may move the pictures in memory.
    m_last = int(picture - m_pictures.data());
    if (m_window)
        m_window->Present(*picture);
    return 0;
}

// Returns -1 until a frame has been rendered since the last Init or Release.
int QImageRender::Redraw(const RenderRegion*)
{
    if (m_last < 0 || size_t(m_last) >= m_pictures.size())
        return -1;
    if (m_window)
        m_window->Present(m_pictures[size_t(m_last)]);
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
