#pragma once
// Sound carried in the framed stream: the codec byte of an audio header and
// the decoding of its payload to 16-bit linear samples at 8000 Hz.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace player {

enum AudioCodecCode : int {
    AUDIO_PCM8 = 7,     // unsigned 8-bit samples
    AUDIO_MULAW = 10,   // G.711 mu-law
    AUDIO_PCM16 = 12,   // signed 16-bit little-endian samples
    AUDIO_ALAW = 14     // G.711 A-law
};

int16_t decodeALaw(uint8_t code);
int16_t decodeMuLaw(uint8_t code);

// Appends the samples of one audio payload to out; false for a codec it
// does not know (the payload is then skipped).
bool decodeAudio(int codec, const uint8_t* data, size_t length, std::vector<int16_t>& out);

} // namespace player
