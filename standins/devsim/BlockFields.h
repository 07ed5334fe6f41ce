#pragma once
// Fields of the simulator's configuration blocks: little-endian 32-bit values
// and zero-terminated texts of fixed width, written and read within the
// block's bounds (a field past the end is not written and reads as 0 or "").

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace devsim {

inline void putI32(std::vector<uint8_t>& b, size_t at, int32_t v)
{
    if (at + 4 <= b.size())
        std::memcpy(b.data() + at, &v, 4);
}

inline int32_t getI32(const std::vector<uint8_t>& b, size_t at)
{
    int32_t v = 0;
    if (at + 4 <= b.size())
        std::memcpy(&v, b.data() + at, 4);
    return v;
}

// At most width - 1 bytes of the text, the rest of the field zero.
inline void putText(std::vector<uint8_t>& b, size_t at, size_t width, const std::string& text)
{
    if (at + width > b.size() || width == 0)
        return;
    std::memset(b.data() + at, 0, width);
    std::memcpy(b.data() + at, text.data(), std::min(text.size(), width - 1));
}

inline std::string getText(const std::vector<uint8_t>& b, size_t at, size_t width)
{
    if (at + width > b.size())
        return std::string();
    const char* p = reinterpret_cast<const char*>(b.data() + at);
    return std::string(p, strnlen(p, width));
}

} // namespace devsim
