#pragma once
// Initial values of the block cipher's P-array and S-boxes.

#include <cstdint>

namespace blowfish_init {
extern const uint32_t kP[18];
extern const uint32_t kS[4][256];
}
