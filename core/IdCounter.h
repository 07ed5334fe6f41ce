#pragma once
// CIdCounter: a signed 32-bit number series whose only operation is an
// interlocked increment returning the new value, so every series starts at 1.
// The state hub, the logic modules and the request handles each keep their own.

#include <atomic>
#include <cstdint>

class CIdCounter
{
public:
    CIdCounter() = default;
    CIdCounter(const CIdCounter&) = delete;
    CIdCounter& operator=(const CIdCounter&) = delete;

    // Next number of the series: 1, 2, 3, ... After 2^31 - 1 the value wraps to
    // the most negative number (two's complement), as the interlocked add does.
    int32_t Next()
    {
        // fetch_add on an unsigned value is well defined on overflow.
        return static_cast<int32_t>(m_value.fetch_add(1u, std::memory_order_relaxed) + 1u);
    }

private:
    std::atomic<uint32_t> m_value{0};
};
