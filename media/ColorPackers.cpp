/*
 * Copies the three planes of a frame into a locked surface in the layout its FourCC asks for. The
 * two packed formats share one template, which takes the byte order as a type and builds eight
 * output bytes at a time; the planar format is copied row by row. The caller picks a routine once
 * through PackerFor and calls it for each frame. Nothing is kept between calls. The 8-byte words
 * are built by shifting, which gives the right byte order in memory only on a little-endian
 * machine.
 */
#include "media/ColorPackers.h"

#include <algorithm>
#include <cstring>

#include "platform/DisplaySurface.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the packers assume a little-endian machine"
#endif

namespace {

// Copying through memcpy puts no alignment demand on p, but all 8 bytes must be readable.
inline uint64_t Load8(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void Store8(uint8_t* p, uint64_t v)
{
    std::memcpy(p, &v, 8);
}

inline uint64_t Byte(uint64_t word, int index)
{
    return (word >> (8 * index)) & 0xFF;
}

// Order of the four bytes of a pixel pair: positions of Y0, U, Y1, V.
struct UyvyOrder { enum { Y0 = 1, U = 0, Y1 = 3, V = 2 }; };
struct Yuy2Order { enum { Y0 = 0, U = 1, Y1 = 2, V = 3 }; };

// The shift counts bytes: 0 fills the lower half of the word, 4 the upper half. With Yuy2Order and
// shift 4, Y0 lands at bit 32, U at 40, Y1 at 48 and V at 56. Each argument must fit in one byte,
// or it would spill into its neighbour.
template <class Order>
inline uint64_t Pair(uint64_t y0, uint64_t u, uint64_t y1, uint64_t v, int shift)
{
    return (y0 << (8 * (Order::Y0 + shift))) | (u << (8 * (Order::U + shift)))
        | (y1 << (8 * (Order::Y1 + shift))) | (v << (8 * (Order::V + shift)));
}

template <class Order>
void PackPacked(const SurfaceLock& s, const uint8_t* y, const uint8_t* u, const uint8_t* v, int w, int h)
{
    const int cw = w / 2, ch = h / 2;
    const bool chroma = cw > 0 && ch > 0;
    const int fullPairs = w / 2;
    // Width 36 has 18 pairs, so 2 steps cover 32 pixels and the last 2 pairs go one by one.
    // Rounding down keeps the 8-byte loads inside the row.
    const int blocks = fullPairs / 8;   // 16 pixels a step
    for (int row = 0; row < h; ++row) {
        const uint8_t* yr = y + size_t(row) * size_t(w);
        // Height 5 has 2 chroma rows: luma rows 0 to 4 use rows 0, 0, 1, 1 and, by the clamp, 1
        // again.
        const int k = chroma ? std::min(row / 2, ch - 1) : 0;
        const uint8_t* ur = chroma ? u + size_t(k) * size_t(cw) : nullptr;
        const uint8_t* vr = chroma ? v + size_t(k) * size_t(cw) : nullptr;
        uint8_t* out = s.bits + size_t(row) * size_t(s.pitch);
        int pair = 0;
        if (chroma) {
            for (int b = 0; b < blocks; ++b, pair += 8) {
                const uint64_t ya = Load8(yr + 2 * pair);
                const uint64_t yb = Load8(yr + 2 * pair + 8);
                const uint64_t uw = Load8(ur + pair);
                const uint64_t vw = Load8(vr + pair);
                for (int j = 0; j < 4; ++j) {
                    // Each j writes 8 bytes, which are four pixels. For j = 3 the luma is bytes 4
                    // to 7 of yb, the chroma bytes 6 and 7, and the target offset 24.
                    const uint64_t yw = j < 2 ? ya : yb;
                    const int yo = 4 * (j & 1);
                    const uint64_t lo = Pair<Order>(Byte(yw, yo), Byte(uw, 2 * j), Byte(yw, yo + 1),
                                                    Byte(vw, 2 * j), 0);
                    const uint64_t hi = Pair<Order>(Byte(yw, yo + 2), Byte(uw, 2 * j + 1),
                                                    Byte(yw, yo + 3), Byte(vw, 2 * j + 1), 4);
                    Store8(out + 4 * pair + 8 * j, lo | hi);
                }
            }
        }
        // The pairs after the last whole step, and a last single pixel.
        const int pairs = (w + 1) / 2;
        // With width 5 the third pair repeats pixel 4 as its second luma and takes chroma sample
        // 1, the last one. It still writes 4 full bytes, so the row needs room for 12. Without
        // chroma, every pair comes through here.
        for (; pair < pairs; ++pair) {
            const int x = 2 * pair;
            const uint8_t y0 = yr[x];
            const uint8_t y1 = x + 1 < w ? yr[x + 1] : y0;
            const int c = std::min(pair, cw - 1);
            const uint8_t cu = chroma ? ur[c] : 128;
            const uint8_t cv = chroma ? vr[c] : 128;
            uint8_t* p = out + 4 * pair;
            p[Order::Y0] = y0;
            p[Order::U] = cu;
            p[Order::Y1] = y1;
            p[Order::V] = cv;
        }
    }
}

// A 5 x 5 frame has 2 x 2 chroma samples for a 3 x 3 target: the third byte repeats the second,
// and the third row the second row.
void CopyChroma(uint8_t* dst, int dstPitch, int dstRows, int dstWidth, const uint8_t* src, int cw, int ch)
{
    for (int k = 0; k < dstRows; ++k) {
        uint8_t* out = dst + size_t(k) * size_t(dstPitch);
        if (cw < 1 || ch < 1) {
            std::memset(out, 128, size_t(dstWidth));
            continue;
        }
        const uint8_t* in = src + size_t(std::min(k, ch - 1)) * size_t(cw);
        std::memcpy(out, in, size_t(cw));
        if (dstWidth > cw)
            std::memset(out + cw, in[cw - 1], size_t(dstWidth - cw));
    }
}

} // namespace

void PackUYVY(const SurfaceLock& surface, const uint8_t* y, const uint8_t* u, const uint8_t* v,
              int width, int height)
{
    PackPacked<UyvyOrder>(surface, y, u, v, width, height);
}

void PackYUY2(const SurfaceLock& surface, const uint8_t* y, const uint8_t* u, const uint8_t* v,
              int width, int height)
{
    PackPacked<Yuy2Order>(surface, y, u, v, width, height);
}

void PackYV12(const SurfaceLock& surface, const uint8_t* y, const uint8_t* u, const uint8_t* v,
              int width, int height)
{
    const int pitch = surface.pitch;
    for (int row = 0; row < height; ++row)
        std::memcpy(surface.bits + size_t(row) * size_t(pitch), y + size_t(row) * size_t(width), size_t(width));
    const int cpitch = pitch / 2;
    const int rows = (height + 1) / 2;
    const int cols = (width + 1) / 2;
    // Offsets follow the surface's height, not the frame's, as the surface may be taller. With
    // pitch 64 and height 48, V starts at 3072 and U at 3072 + 32 * 24 = 3840.
    uint8_t* vPlane = surface.bits + size_t(pitch) * size_t(surface.height);
    uint8_t* uPlane = vPlane + size_t(cpitch) * size_t((surface.height + 1) / 2);
    CopyChroma(vPlane, cpitch, rows, cols, v, width / 2, height / 2);
    CopyChroma(uPlane, cpitch, rows, cols, u, width / 2, height / 2);
}

ColorPacker PackerFor(uint32_t fourCC)
{
    switch (fourCC) {
    case FOURCC_UYVY: return &PackUYVY;
    case FOURCC_YUY2: return &PackYUY2;
    case FOURCC_YV12: return &PackYV12;
    default: return nullptr;
    }
}
