#include "media/G711.h"

#include <array>
#include <cstdint>

namespace {

// Number of the highest set bit of v (v > 0): 0 for 1, 15 for 0x8000.
constexpr int HighestBit(unsigned v)
{
    int n = 0;
    while (v >>= 1)
        ++n;
    return n;
}

// A-law of a 13-bit magnitude v (0..4095): segment 0 holds 0..31 in steps of
// two, segment k (1..7) holds 2^(k+4)..2^(k+5)-1 with a four-bit mantissa.
// Even bits inverted, sign bit set for the positive half.
constexpr uint8_t ALawOfMagnitude13(unsigned v)
{
    const unsigned segment = v < 32 ? 0u : unsigned(HighestBit(v) - 4);
    const unsigned mantissa = segment == 0 ? (v >> 1) & 0x0Fu : (v >> segment) & 0x0Fu;
    return uint8_t(((segment << 4) | mantissa) ^ 0xD5u);
}

// mu-law of a 16-bit magnitude m (0..32767): clipped at 32635, biased by
// 132; segment from the highest bit above bit 7, four-bit mantissa; all bits
// inverted (the sign bit of the positive half ends up set).
constexpr uint8_t MuLawOfMagnitude(unsigned m)
{
    const unsigned biased = (m > 32635u ? 32635u : m) + 132u;
    const unsigned segment = unsigned(HighestBit(biased) - 7);
    const unsigned mantissa = (biased >> (segment + 3)) & 0x0Fu;
    return uint8_t(~((segment << 4) | mantissa));
}

constexpr std::array<uint8_t, G711_ALAW_TABLE_SIZE> MakeALawTable()
{
    std::array<uint8_t, G711_ALAW_TABLE_SIZE> t{};
    for (unsigned i = 0; i < t.size(); ++i)
        t[i] = ALawOfMagnitude13(i << 1);   // s >> 4 == i, so s >> 3 == 2i or 2i + 1: one code
    return t;
}

constexpr std::array<uint8_t, G711_MULAW_TABLE_SIZE> MakeMuLawTable()
{
    std::array<uint8_t, G711_MULAW_TABLE_SIZE> t{};
    for (unsigned i = 0; i < t.size(); ++i)
        t[i] = MuLawOfMagnitude(4u + (i << 3));   // every m of 4 + 8i .. 4 + 8i + 7 has this code
    return t;
}

constexpr auto kALaw = MakeALawTable();
constexpr auto kMuLaw = MakeMuLawTable();

static_assert(kALaw[0] == 0xD5 && kALaw[1] == 0xD4 && kALaw[2] == 0xD7 && kALaw[3] == 0xD6
                  && kALaw[4] == 0xD1 && kALaw[5] == 0xD0 && kALaw[6] == 0xD3 && kALaw[7] == 0xD2,
              "A-law table begins D5 D4 D7 D6 D1 D0 D3 D2");
static_assert(kALaw[G711_ALAW_TABLE_SIZE - 1] == 0xAA, "A-law table ends with AA");
static_assert(kMuLaw[0] == 0xFE && kMuLaw[1] == 0xFD && kMuLaw[2] == 0xFC && kMuLaw[3] == 0xFB,
              "mu-law table begins FE FD FC FB");
static_assert(kMuLaw[G711_MULAW_TABLE_SIZE - 1] == 0x80, "mu-law table ends with 80");

// |s| with -32768 counted as 32767.
inline unsigned Magnitude(int16_t s)
{
    if (s >= 0)
        return unsigned(s);
    return s == INT16_MIN ? 32767u : unsigned(-int(s));
}

inline int16_t SampleAt(const char* input, int i)
{
    const unsigned lo = static_cast<unsigned char>(input[2 * i]);
    const unsigned hi = static_cast<unsigned char>(input[2 * i + 1]);
    return int16_t(uint16_t(lo | (hi << 8)));
}

} // namespace

const uint8_t* G711ALawTable()
{
    return kALaw.data();
}

const uint8_t* G711MuLawTable()
{
    return kMuLaw.data();
}

uint8_t EncodeALaw(int16_t sample)
{
    const uint8_t mask = sample >= 0 ? 0xFF : 0x7F;
    return uint8_t(kALaw[Magnitude(sample) >> 4] & mask);
}

uint8_t EncodeMuLaw(int16_t sample)
{
    const uint8_t mask = sample >= 0 ? 0xFF : 0x7F;
    const unsigned m = Magnitude(sample);
    if (m < 4)
        return mask;
    return uint8_t(kMuLaw[(m - 4) >> 3] & mask);
}

int EncodeALawBuffer(const char* input, unsigned char* output, int length, int* outCount)
{
    const int samples = length > 0 ? length / 2 : 0;
    for (int i = 0; i < samples; ++i) {
        const int16_t s = SampleAt(input, i);
        output[i] = uint8_t(kALaw[Magnitude(s) >> 4] & (s >= 0 ? 0xFF : 0x7F));
    }
    if (outCount)
        *outCount = samples;
    return 1;
}

int EncodeMuLawBuffer(const char* input, unsigned char* output, int length, int* outCount)
{
    const int samples = length > 0 ? length / 2 : 0;
    for (int i = 0; i < samples; ++i)
        output[i] = EncodeMuLaw(SampleAt(input, i));
    if (outCount)
        *outCount = samples;
    return 1;
}
