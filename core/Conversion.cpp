/*
 * Converts times, names, colon-separated settings, disk sizes and character encodings for other
 * code. The colour functions and ParseFourInts share one reader, ReadColonNumbers, and differ in
 * what they do with absent numbers. The disk functions all end in one volume query, whose failure
 * they pass on to the caller. The text functions either handle UTF-8 bits directly or go through
 * the code page conversions.
 */
#include "core/Conversion.h"
#include "platform/DiskSpace.h"

#include <QDateTime>
#include <QDebug>

#include <cstring>

void TimeToFields(int& year, int& month, int& day, int& hour, int& minute, int& second, uint32_t time)
{
    // Widening the unsigned value to 64 bits keeps times from 2^31 seconds (year 2038) onwards
    // positive.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(qint64(time), Qt::UTC).toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    year = d.year();
    month = d.month();
    day = d.day();
    hour = t.hour();
    minute = t.minute();
    second = t.second();
}

QString CleanNamePart(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            out += QLatin1Char('_');
        else
            out += c;
    }
    // Pairs are replaced from the left, so "..." becomes "_." and a single dot survives.
    while (out.contains(QLatin1String("..")))
        out.replace(QLatin1String(".."), QLatin1String("_"));
    return out;
}

int SplitAtColon(const QString& text, QString& left, QString& right)
{
    const int p = text.indexOf(QLatin1Char(':'));
    // The test p < 1 covers both a missing colon (-1) and a leading one (0). "5:" still splits,
    // with an empty right part.
    if (text.isEmpty() || p < 1)
        return -1;
    left = text.left(p);
    right = text.mid(p + 1);
    return 0;
}

namespace {

int DecimalOf(const QString& part)
{
    bool ok = false;
    const int v = part.toInt(&ok, 10);
    // Empty, non-numeric and out-of-range parts all count as 0, so a bad part does not stop the
    // reading.
    return ok ? v : 0;
}

// Reads up to `count` colon-separated numbers the way the style settings
// always were read: split at the first ":" of the whole text, then of each
// right part in turn. Returns how many numbers were read; 0 when the first
// split fails.
int ReadColonNumbers(const QString& text, int* values, int count)
{
    QString left, right;
    if (SplitAtColon(text, left, right) != 0)
        return 0;
    values[0] = DecimalOf(left);
    int read = 1;
    QString rest = right;
    while (read < count) {
        // The last number takes all the remaining text. With count 3, "1:2:3:4" gives 1, 2 and
        // then 0, because "3:4" is not a number. A failed split ends the reading early: "1::3"
        // gives 1 and 0, and returns 2.
        if (read == count - 1 || SplitAtColon(rest, left, right) != 0) {
            values[read++] = DecimalOf(rest);
            break;
        }
        values[read++] = DecimalOf(left);
        rest = right;
    }
    return read;
}

void RgbOf(const QString& text, int& r, int& g, int& b)
{
    // The zeros stand in for numbers that are not read: "5:6" gives 5, 6, 0.
    int v[3] = {0, 0, 0};
    if (ReadColonNumbers(text, v, 3) == 0) {
        r = g = b = 10;
        return;
    }
    // Only the low 8 bits are kept, so 300 becomes 44 and -1 becomes 255, always within the range
    // QColor accepts.
    r = v[0] & 0xFF;
    g = v[1] & 0xFF;
    b = v[2] & 0xFF;
}

} // namespace

QColor ParseRgbColor(const QString& text)
{
    int r, g, b;
    RgbOf(text, r, g, b);
    return QColor(r, g, b, 255);
}

QString RgbStyleText(const QString& text)
{
    int r, g, b;
    RgbOf(text, r, g, b);
    return QStringLiteral("rgb(%1,%2,%3);").arg(r).arg(g).arg(b);
}

void ParseFourInts(const QString& text, int& a, int& b, int& c, int& d)
{
    // Starting from the caller's values means that numbers not read keep them: "1:2" changes a and
    // b only.
    int v[4] = {a, b, c, d};
    const int read = ReadColonNumbers(text, v, 4);
    if (read == 0)
        return;
    a = v[0];
    if (read > 1) b = v[1];
    if (read > 2) c = v[2];
    if (read > 3) d = v[3];
}

QString DriveKey(const QString& path)
{
    return VolumeMountPoint(path);
}

bool DiskSpace(unsigned int& value, const QString& path, int unit)
{
    VolumeSpace space;
    if (!QueryVolumeSpace(path, space)) {
        value = 0;
        return false;
    }
    switch (unit) {
    case DISK_TOTAL_GIB:
        // The shift rounds down: 500,000,000,000 bytes are reported as 465 GiB.
        value = static_cast<unsigned int>(space.totalBytes >> 30);
        break;
    case DISK_FREE_MIB:
        value = static_cast<unsigned int>(space.availableBytes >> 20);
        break;
    // An unknown unit still returns true, because the result tells only whether the volume could
    // be queried.
    default:
        value = 0;
        break;
    }
    return true;
}

bool DiskSpace(unsigned int& value, const QByteArray& utf8Path, int unit)
{
    return DiskSpace(value, QString::fromUtf8(utf8Path), unit);
}

int CheckDiskSpace(const QString& path, unsigned int minimumMiB)
{
    unsigned int freeMiB = 0;
    if (!DiskSpace(freeMiB, path, DISK_FREE_MIB))
        return -1;
    // The comparison is strict and uses whole MiB: with a minimum of 100, a volume with 100.9 MiB
    // free gives -2.
    return freeMiB > minimumMiB ? 0 : -2;
}

int Utf8DecodeChar(uint16_t& code, const unsigned char* bytes, size_t length)
{
    if (!bytes || length == 0)
        return -1;
    const unsigned char lead = bytes[0];
    int count;
    uint32_t value;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead < 0xC0 || lead >= 0xFE) {
        // Bytes 0x80 to 0xBF only continue a sequence, and 0xFE and 0xFF never occur in one. The
        // result 8 cannot be confused with a length, which is at most 6.
        return 8;
    } else if (lead < 0xE0) {
        count = 2; value = lead & 0x1F;
    } else if (lead < 0xF0) {
        count = 3; value = lead & 0x0F;
    } else if (lead < 0xF8) {
        count = 4; value = lead & 0x07;
    } else if (lead < 0xFC) {
        count = 5; value = lead & 0x03;
    } else {
        count = 6; value = lead & 0x01;
    }
    // Checked before the loop, so that no byte beyond length is read.
    if (size_t(count) > length)
        return 8;
    for (int i = 1; i < count; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return 8;
        // Each following byte adds six bits: E4 BD A0 goes from 0x4 to 0x13D to 0x4F60.
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    // Values above 0xFFFF lose their high bits: F0 9F 98 80 (0x1F600) yields 0xF600, while the
    // returned 4 still moves the caller past the whole sequence.
    code = static_cast<uint16_t>(value & 0xFFFF);
    return count;
}

int Utf8EncodeChar(unsigned char* out, uint16_t code)
{
    if (code == 0 || !out)
        return -1;
    if (code < 0x80) {
        out[0] = static_cast<unsigned char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
    }
    out[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 3;
}

int WideCharToAnsi(char16_t ch, unsigned char* out, CodePage page)
{
    if (!out)
        return 0;
    const QByteArray bytes = ToCodePage(QString(QChar(ch)), page);
    // Four bytes is all that out is required to hold, so a longer result is refused before the
    // copy.
    if (bytes.isEmpty() || bytes.size() > 4)
        return 0;
    std::memcpy(out, bytes.constData(), size_t(bytes.size()));
    return bytes.size();
}

bool AnsiCharToWide(const unsigned char bytes[2], char16_t& ch, CodePage page)
{
    if (!bytes)
        return false;
    const QString text = FromCodePage(QByteArray(reinterpret_cast<const char*>(bytes), 2), page);
    // Two single-byte characters, such as "ab", decode to a text of length 2 and are rejected
    // here.
    if (text.size() != 1 || text.at(0) == QChar(QChar::ReplacementCharacter))
        return false;
    ch = text.at(0).unicode();
    return true;
}

QByteArray Utf8ToAnsi(const QByteArray& utf8, CodePage page)
{
    // The text ends at its first zero byte, as a C string would.
    const int end = utf8.indexOf('\0');
    const QByteArray text = end >= 0 ? utf8.left(end) : utf8;
    // Returned without decoding, so even bytes that are not valid UTF-8 come out unchanged.
    if (page == CodePage::Utf8)
        return text;
    return ToCodePage(QString::fromUtf8(text), page);
}

bool Utf8ToAnsi(const QByteArray& utf8, char* out, size_t size, CodePage page)
{
    if (!out || size == 0)
        return false;
    const QByteArray converted = Utf8ToAnsi(utf8, page);
    // One byte is reserved for the terminator: 7 converted bytes need a size of at least 8.
    if (size_t(converted.size()) + 1 > size) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, converted.constData(), size_t(converted.size()));
    out[converted.size()] = '\0';
    return true;
}
