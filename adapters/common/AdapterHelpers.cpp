/*
 * Converts text between UTF-8, UTF-16 and GBK, IPv4 text to and from 32-bit addresses, and Unix
 * times to and from calendar records. GBK conversions share one codec pointer, looked up on first
 * use; nothing else is kept between calls, so the functions can be called in any order. The
 * buffer-writing converters clear the caller's buffer first and stop before a character that would
 * not fit whole. The time functions go through two private wrappers, so both record layouts follow
 * the same time zone rules.
 */
#include "adapters/common/AdapterHelpers.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace adapterhelp {

namespace {

QTextCodec* localCodec()
{
    // The static is initialised once, even with several threads calling. Qt owns the codec and
    // returns null when it has none by this name, so every caller tests the pointer.
    static QTextCodec* codec = QTextCodec::codecForName("GBK");
    return codec;
}

// Encodes one 16-bit code point as UTF-8; returns the byte count (1 to 3).
int encodeUtf8(uint16_t cp, unsigned char* o)
{
    if (cp < 0x80) {
        o[0] = uint8_t(cp);
        return 1;
    }
    if (cp < 0x800) {
        o[0] = uint8_t(0xC0 | (cp >> 6));
        o[1] = uint8_t(0x80 | (cp & 0x3F));
        return 2;
    }
    // U+4E2D gives E4 B8 AD: the top 4 bits, the middle 6 and the low 6.
    o[0] = uint8_t(0xE0 | (cp >> 12));
    o[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
    o[2] = uint8_t(0x80 | (cp & 0x3F));
    return 3;
}

} // namespace

bool Utf8ToWide(const char* utf8, std::u16string& out, std::string* error)
{
    out.clear();
    auto fail = [&](const char* text) {
        if (error)
            *error = text;
        // Drops what was already converted, so a failed call never leaves partial text in out.
        out.clear();
        return false;
    };
    if (!utf8)
        return fail("Error in conversion.");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    const size_t n = std::strlen(utf8);
    size_t i = 0;
    while (i < n) {
        uint32_t c = p[i];
        int extra = 0;
        // Smallest value this sequence length may carry. It exposes overlong forms: C0 80 decodes
        // to 0, below 0x80, and is refused.
        uint32_t min = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1; c &= 0x1F; min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2; c &= 0x0F; min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3; c &= 0x07; min = 0x10000;
        } else {
            return fail("Invalid UTF-8 sequence.");
        }
        for (int k = 1; k <= extra; ++k) {
            // The length test must come first, as it keeps p[i + k] inside the text.
            if (i + size_t(k) >= n || (p[i + k] & 0xC0) != 0x80)
                return fail("Invalid UTF-8 sequence.");
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Surrogate values are refused because in UTF-16 they would read as halves of a pair.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return fail("Invalid UTF-8 sequence.");
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
        i += size_t(extra) + 1;
    }
    return true;
}

std::string WideToLocal(const std::u16string& wide)
{
    const QString s = QString::fromUtf16(wide.data(), int(wide.size()));
    const QByteArray b = localCodec() ? localCodec()->fromUnicode(s) : s.toLatin1();
    return std::string(b.constData(), size_t(b.size()));
}

size_t LocalToUtf8(const char* local, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return 0;
    std::memset(out, 0, outSize);
    if (!local)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(local);
    size_t o = 0;
    for (size_t i = 0; p[i];) {
        unsigned char enc[3];
        int len;
        if (p[i] < 0x80) {
            enc[0] = p[i];
            len = 1;
            i += 1;
        } else {
            if (!p[i + 1])
                break; // a lead byte without its second byte ends the text
            const char pair[2] = {char(p[i]), char(p[i + 1])};
            const QString s = localCodec() ? localCodec()->toUnicode(pair, 2) : QString();
            // Without a codec, or when the pair decodes to nothing, U+FFFD takes its place and the
            // loop goes on.
            const uint16_t cp = s.isEmpty() ? uint16_t(0xFFFD) : uint16_t(s.at(0).unicode());
            len = encodeUtf8(cp, enc);
            i += 2;
        }
        // Using >= keeps one byte for the NUL: a three-byte character needs outSize 4 when o is 0.
        if (o + size_t(len) >= outSize)
            break;
        std::memcpy(out + o, enc, size_t(len));
        o += size_t(len);
    }
    out[o] = 0;
    return o;
}

size_t Utf8ToLocal(const char* utf8, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return 0;
    std::memset(out, 0, outSize);
    if (!utf8)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    size_t o = 0;
    for (size_t i = 0; p[i];) {
        const unsigned char lead = p[i];
        int len;
        uint32_t cp;
        if (lead < 0x80) { len = 1; cp = lead & 0x7F; }
        else if (lead >= 0xC0 && lead <= 0xDF) { len = 2; cp = lead & 0x1F; }
        else if (lead >= 0xE0 && lead <= 0xEF) { len = 3; cp = lead & 0x0F; }
        else if (lead >= 0xF0 && lead <= 0xF7) { len = 4; cp = lead & 0x07; }
        else if (lead >= 0xF8 && lead <= 0xFB) { len = 5; cp = lead & 0x03; }
        else if (lead >= 0xFC && lead <= 0xFD) { len = 6; cp = lead & 0x01; }
        else { ++i; continue; } // cannot start a sequence: skipped
        // The loop stops at a NUL, so a sequence cut short never leads to reading beyond the
        // terminator.
        int k = 1;
        for (; k < len && p[i + k]; ++k)
            cp = (cp << 6) | (p[i + k] & 0x3F);
        if (k < len)
            break; // the text ends inside a sequence
        i += size_t(len);
        const uint16_t c16 = uint16_t(cp);
        char enc[2];
        int n;
        if (c16 < 0x80) {
            enc[0] = char(c16);
            n = 1;
        } else {
            const QChar qc(c16);
            const QByteArray b = localCodec() ? localCodec()->fromUnicode(&qc, 1) : QByteArray("?");
            n = b.size() >= 2 ? 2 : 1;
            std::memcpy(enc, b.constData(), size_t(n));
        }
        // Keeps two bytes free, which the memset has already zeroed as the ending. With outSize 4,
        // one two-byte character fits and a second does not.
        if (o + size_t(n) + 2 > outSize)
            break;
        std::memcpy(out + o, enc, size_t(n));
        o += size_t(n);
    }
    return o;
}

bool Ipv4TextToAddr(const char* text, uint32_t* out)
{
    uint32_t addr = 0;
    const char* dots[3];
    int found = 0;
    // Null text finds no dots, so it ends as address 0 and true.
    for (const char* c = text; c && *c && found < 3; ++c)
        if (*c == '.')
            dots[found++] = c;
    if (found == 3) {
        const char* starts[4] = {text, dots[0] + 1, dots[1] + 1, dots[2] + 1};
        for (int i = 0; i < 4; ++i) {
            int digits = 0;
            // Counts the whole digit run, since part holds just three characters: 1921 would
            // otherwise pass as 192.
            while (starts[i][digits] >= '0' && starts[i][digits] <= '9')
                ++digits;
            char part[4] = {0, 0, 0, 0};
            for (int k = 0; k < 3 && starts[i][k] && starts[i][k] != '.'; ++k)
                part[k] = starts[i][k];
            const int value = std::atoi(part);
            if (digits > 3 || value > 255)
                return false;
            addr |= uint32_t(value) << (8 * i);
        }
    }
    if (out)
        *out = addr;
    return true;
}

// Text with fewer than three dots, null included, also passes, because it converts to 0.
bool Ipv4TextFits(const char* text)
{
    uint32_t addr = 0;
    return Ipv4TextToAddr(text, &addr);
}

std::string AddrToIpv4Text(uint32_t a)
{
    char buf[20];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF,
                  (a >> 24) & 0xFF);
    return buf;
}

namespace {
std::tm localOf(int64_t t)
{
    std::tm tm{};
    const time_t tt = time_t(t);
    // localtime_r fills the caller's own struct, where localtime would share one between threads.
    localtime_r(&tt, &tm);
    return tm;
}
int64_t fromLocal(int y, int mo, int d, int h, int mi, int s)
{
    std::tm tm{};
    // struct tm counts years from 1900 and months from 0, so May 2024 is 124 and 4.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // Lets mktime decide whether daylight saving applies on that date; 0 would shift summer times
    // by the offset.
    tm.tm_isdst = -1;
    // mktime normalises out-of-range fields, so 31 April becomes 1 May. It returns -1 when the
    // time cannot be represented.
    return int64_t(mktime(&tm));
}
} // namespace

DateTimeA TimeToRecordA(int64_t t)
{
    const std::tm tm = localOf(t);
    // The values are positional and must keep the field order of DateTimeA.
    return DateTimeA{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

DateTimeB TimeToRecordB(int64_t t)
{
    const std::tm tm = localOf(t);
    // Zeroes the two fields that are not written, so no stack bytes reach the record.
    DateTimeB r{};
    r.year = tm.tm_year + 1900;
    r.month = tm.tm_mon + 1;
    r.day = tm.tm_mday;
    r.hour = tm.tm_hour;
    r.minute = tm.tm_min;
    r.second = tm.tm_sec;
    return r;
}

// In the hour repeated when daylight saving ends, two times share one record, so a round trip may
// return the other one.
int64_t RecordToTime(const DateTimeA& r)
{
    return fromLocal(r.year, r.month, r.day, r.hour, r.minute, r.second);
}

int64_t RecordToTime(const DateTimeB& r)
{
    return fromLocal(r.year, r.month, r.day, r.hour, r.minute, r.second);
}

bool CopyField(char* field, size_t n, const char* text)
{
    if (!field || n == 0)
        return false;
    std::memset(field, 0, n);
    // Null text counts as empty: the field stays zeroed and nothing was cut.
    if (!text)
        return true;
    // strnlen looks at no more than n bytes. With n = 4, "abc" fits, while "abcd" is stored as
    // "abc" and returns false.
    const size_t len = strnlen(text, n);
    const bool fits = len < n;
    std::memcpy(field, text, fits ? len : n - 1);
    return fits;
}

} // namespace adapterhelp
