#pragma once
// G.711 encoders for the talk audio sent to devices: 16-bit linear samples to
// A-law (encode type 2) or mu-law (encode type 4) bytes. Both work from
// read-only tables indexed by the sample's magnitude; a negative sample gets
// the code of its magnitude with the sign bit cleared, and -32768 counts as
// 32767. For non-negative samples the codes are those of the usual 16-bit
// reference encoders. Reentrant: no state.

#include <cstdint>

enum { G711_ALAW_TABLE_SIZE = 2048, G711_MULAW_TABLE_SIZE = 4096 };

// The tables (read-only program constants). A-law entry i: the code of the
// non-negative samples s with s >> 4 == i. mu-law entry i: the code of the
// non-negative samples s with (s - 4) >> 3 == i.
const uint8_t* G711ALawTable();
const uint8_t* G711MuLawTable();

uint8_t EncodeALaw(int16_t sample);
uint8_t EncodeMuLaw(int16_t sample);

// Encodes length / 2 samples (16-bit little-endian; an odd last byte is left
// out) from input into as many bytes of output, stores that count in
// *outCount (when given) and returns 1. output must hold length / 2 bytes.
int EncodeALawBuffer(const char* input, unsigned char* output, int length, int* outCount);
int EncodeMuLawBuffer(const char* input, unsigned char* output, int length, int* outCount);
