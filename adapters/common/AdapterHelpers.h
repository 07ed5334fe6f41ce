#pragma once
// Text, address and time helpers of the adapter skeleton. Free functions
// without state; every conversion is thread-safe (no process locale switch).
// The device side's local code page is GBK.

#include <cstddef>
#include <cstdint>
#include <string>

namespace adapterhelp {

// UTF-8 to wide (UTF-16) text. On failure returns false and sets *error to
// "Invalid UTF-8 sequence." (the text is not valid UTF-8), "Error in
// conversion." (no text) or "Utf82Unicode Failed!" (inconsistent length).
bool Utf8ToWide(const char* utf8, std::u16string& out, std::string* error);

// Wide text to the local code page; characters the code page lacks become '?'.
std::string WideToLocal(const std::u16string& wide);

// Local code page text (NUL-terminated) to UTF-8 in out[outSize]: ASCII bytes
// are copied, a two-byte character is converted to its code point and written
// in its UTF-8 form. The output is always NUL-terminated and never overrun;
// returns the bytes written before the NUL.
size_t LocalToUtf8(const char* local, char* out, size_t outSize);

// UTF-8 (NUL-terminated) to the local code page in out[outSize]: each sequence
// (1 to 6 bytes by its lead byte) gives a 16-bit code point written as one byte
// (below 0x80) or two; a byte that cannot start a sequence is skipped. The
// result ends with two NUL bytes when room allows (at least one always).
size_t Utf8ToLocal(const char* utf8, char* out, size_t outSize);

// Dotted IPv4 text a.b.c.d to a 32-bit address with a in the lowest byte
// (network byte order in memory), each part read in decimal from at most
// three digits. Fewer than three dots gives 0. A part above 255, or of more
// than three digits, is refused rather than wrapped or cut (999 would give
// 231, 1921 would give 192): false, and *addr is not written.
bool Ipv4TextToAddr(const char* text, uint32_t* addr);
// Whether the conversion takes the text (an adapter whose device stores the
// text itself refuses what the others refuse).
bool Ipv4TextFits(const char* text);
// The reverse: a.b.c.d from an address with a in the lowest byte.
std::string AddrToIpv4Text(uint32_t addr);

#pragma pack(push, 1)
// Date-time record A: year, month, day, hour, minute, second (local time).
struct DateTimeA {
    int32_t year, month, day, hour, minute, second;
};
// Date-time record B: year, month, day, (not written), hour, minute, second, (not written).
struct DateTimeB {
    int32_t year, month, day, unused3, hour, minute, second, unused7;
};
#pragma pack(pop)
static_assert(sizeof(DateTimeA) == 24, "record A is 24 bytes");
static_assert(sizeof(DateTimeB) == 32, "record B is 32 bytes");

DateTimeA TimeToRecordA(int64_t t);
DateTimeB TimeToRecordB(int64_t t);
int64_t RecordToTime(const DateTimeA& r);
int64_t RecordToTime(const DateTimeB& r);

// Copies text into a fixed field of n bytes, cutting it and always ending
// with a NUL; returns false when it had to cut.
bool CopyField(char* field, size_t n, const char* text);

} // namespace adapterhelp
