/*
 * Turns one audio payload into 16-bit samples, with the codec number choosing the decoding;
 * samples are appended, so what the vector already holds stays.
 */
#include "standins/player/AudioCodec.h"

namespace player {

int16_t decodeALaw(uint8_t code)
{
    code ^= 0x55;
    int t = (code & 0x0F) << 4;
    const int seg = (code & 0x70) >> 4;
    switch (seg) {
    case 0: t += 8; break;
    case 1: t += 0x108; break;
    // Segment 1 is unshifted, hence one less than the segment; the largest value, 0x1F8 << 6 =
    // 32256, still fits 16 bits.
    default: t += 0x108; t <<= seg - 1; break;
    }
    return int16_t((code & 0x80) ? t : -t);
}

int16_t decodeMuLaw(uint8_t code)
{
    code = uint8_t(~code);
    int t = ((code & 0x0F) << 3) + 0x84;
    t <<= (code & 0x70) >> 4;
    // Takes off the 0x84 added before the shift: code 0xFF gives 0, code 0x00 gives -32124.
    return int16_t((code & 0x80) ? (0x84 - t) : (t - 0x84));
}

bool decodeAudio(int codec, const uint8_t* data, size_t length, std::vector<int16_t>& out)
{
    switch (codec) {
    case AUDIO_ALAW:
        for (size_t i = 0; i < length; ++i)
            out.push_back(decodeALaw(data[i]));
        return true;
    case AUDIO_MULAW:
        for (size_t i = 0; i < length; ++i)
            out.push_back(decodeMuLaw(data[i]));
        return true;
    case AUDIO_PCM16:
        // An odd last byte is dropped: 5 bytes give 2 samples.
        for (size_t i = 0; i + 1 < length; i += 2)
            out.push_back(int16_t(uint16_t(data[i]) | uint16_t(data[i + 1]) << 8));
        return true;
    case AUDIO_PCM8:
        // Unsigned bytes centre on 128: 0 becomes -32768, 255 becomes 32512.
        for (size_t i = 0; i < length; ++i)
            out.push_back(int16_t((int(data[i]) - 128) * 256));
        return true;
    default:
        return false;
    }
}

} // namespace player
