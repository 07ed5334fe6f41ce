#pragma once
// The repacking of a planar YUV 4:2:0 frame into a locked video surface, one
// routine per surface format. No arithmetic: bytes are only moved. Each chroma
// row serves two luma rows; the first chroma plane is U (Cb), the second V
// (Cr). Odd widths and heights repeat the last chroma sample or row; a frame
// of width or height 1 (no chroma at all) gets neutral chroma.

#include <cstdint>

struct SurfaceLock;

// y, u, v: the frame's planes (rows of width and width / 2 bytes); the
// surface must be at least width x height.
typedef void (*ColorPacker)(const SurfaceLock& surface, const uint8_t* y, const uint8_t* u,
                            const uint8_t* v, int width, int height);

// Per pixel pair U, Y0, V, Y1; 16 pixels per step with 8-byte loads and stores.
void PackUYVY(const SurfaceLock& surface, const uint8_t* y, const uint8_t* u, const uint8_t* v,
              int width, int height);
// Per pixel pair Y0, U, Y1, V; as above.
void PackYUY2(const SurfaceLock& surface, const uint8_t* y, const uint8_t* u, const uint8_t* v,
              int width, int height);
// The luma rows, then the V rows, then the U rows (half the pitch).
void PackYV12(const SurfaceLock& surface, const uint8_t* y, const uint8_t* u, const uint8_t* v,
              int width, int height);

// The packer of a FourCC, null for other formats.
ColorPacker PackerFor(uint32_t fourCC);
