/*
 * Translates names, text and configuration blocks between the byte layout of the Wrenlib device
 * library and the interface's structs, by offset arithmetic on the caller's buffers. Reading
 * functions zero their output and then fill it. The writers of channel blocks change selected
 * bytes and leave the rest, so the device block should already hold its current contents. For
 * those blocks ChannelRange turns the channel into a loop range: with a bad channel the readers
 * take all 32 entries and the writers return false. No state is kept between calls.
 */
#include "adapters/Merlin/MerlinConvert.h"

#include "adapters/common/AdapterHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace merlin {

namespace {

// memcpy lets a word start at an unaligned offset; the bytes are taken in the host's order, so the
// little-endian layout relies on a little-endian host.
int32_t word(const uint8_t* p, size_t offset)
{
    int32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

void setWord(uint8_t* p, size_t offset, int32_t v)
{
    std::memcpy(p + offset, &v, 4);
}

// The leading decimal digits of a field (at most nine), 0 when there are none.
int32_t leadingNumber(const char* s, size_t n)
{
    // Stopping after nine digits keeps the result at 999999999 or less, so the int32_t cannot
    // overflow. The scan ends at the first non-digit: "0012abc" gives 12 and "-5" gives 0, so the
    // result is never negative.
    int32_t v = 0;
    for (size_t i = 0; i < n && i < 9 && s[i] >= '0' && s[i] <= '9'; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

// Six date parts (year, month, day, hour, minute, second) of a field split at
// "-"; false when fewer than six or out of range.
bool datePartsOf(const char* s, size_t n, int64_t* t)
{
    const char* starts[64];
    size_t lengths[64];
    if (SplitFields(s, n, '-', 64, starts, lengths) < 6)
        return false;
    int32_t v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = leadingNumber(starts[i], lengths[i]);
    // leadingNumber returns no negative value, so hour, minute and second need only an upper
    // bound; a second of 60 is let through. *t is written only after this check.
    if (v[0] < 1971 || v[0] > 2100 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59
        || v[5] > 60)
        return false;
    adapterhelp::DateTimeA a{v[0], v[1], v[2], v[3], v[4], v[5]};
    *t = adapterhelp::RecordToTime(a);
    return true;
}

// Interface entry i of a block whose entries start at first, of size entry.
template <class T> T* at(uint8_t* base, size_t first, size_t entry, int32_t i)
{
    return reinterpret_cast<T*>(base + first + size_t(i) * entry);
}

} // namespace

bool ChannelRange(int32_t channel, int32_t* first, int32_t* last)
{
    // Callers loop with i <= last, so a single channel gives first == last. On false both outputs
    // stay unset, which is why the readers assign 0 and 31 themselves.
    if (channel == -1) {
        *first = 0;
        *last = 31;
        return true;
    }
    if (channel < 0 || channel > 31)
        return false;
    *first = *last = channel;
    return true;
}

// Nothing is copied: starts point into text and are not NUL-terminated, so they must be used with
// their lengths. When maxFields is reached, the last field still ends at its own separator and the
// text behind it is dropped.
int SplitFields(const char* text, size_t length, char sep, int maxFields, const char** starts, size_t* lengths)
{
    if (!text || length == 0 || maxFields <= 0)
        return 0;
    int count = 0;
    size_t start = 0;
    // A separator that opens a field belongs to that field: "a--b" split at "-" gives "a" and
    // "-b", not an empty middle field, and "-5-3" gives "-5" and "3".
    while (count < maxFields) {
        // The separator is searched from the character after the field's start.
        const void* hit = start + 1 < length ? std::memchr(text + start + 1, sep, length - start - 1) : nullptr;
        const size_t end = hit ? size_t(static_cast<const char*>(hit) - text) : length;
        if (starts)
            starts[count] = text + start;
        if (lengths)
            lengths[count] = end - start;
        ++count;
        if (!hit)
            break;
        start = end + 1;
        if (start >= length)
            break;  // a separator at the very end: no empty last field
    }
    return count;
}

bool ParsePictureName(const char* name, size_t length, RecordFileInfo* entry)
{
    std::memset(entry, 0, sizeof *entry);
    if (!name)
        return false;
    const size_t n = strnlen(name, std::min<size_t>(length, 80));
    const char* f[64];
    size_t len[64];
    // With room for 64 fields, a name with eleven or more is counted in full and refused, rather
    // than cut to ten and accepted.
    if (SplitFields(name, n, '_', 64, f, len) != 10)
        return false;
    int64_t start, end;
    if (!datePartsOf(f[1], len[1], &start) || !datePartsOf(f[2], len[2], &end))
        return false;
    // Fields are stored only after both dates have parsed, so that a refused name leaves the entry
    // zeroed.
    entry->channel = uint8_t(leadingNumber(f[0], len[0]));
    entry->startTime = int32_t(start);
    entry->endTime = int32_t(end);
    // Fields 4 and 5 cross over: field 4 goes to vendor[2] and field 5 to vendor[1]. Field 7 is
    // skipped.
    entry->vendor[0] = leadingNumber(f[3], len[3]);  // +536
    entry->vendor[2] = leadingNumber(f[4], len[4]);  // +544
    entry->vendor[1] = leadingNumber(f[5], len[5]);  // +540
    entry->vendor[3] = leadingNumber(f[6], len[6]);  // +548
    entry->recordType = uint8_t(leadingNumber(f[8], len[8]));
    entry->sizeKiB = leadingNumber(f[9], len[9]);
    return true;
}

void GbkFieldToUtf8(const char* field, size_t n, char* out, size_t outSize)
{
    std::string text(field, strnlen(field, n));
    adapterhelp::LocalToUtf8(text.c_str(), out, outSize);
}

void Utf8ToGbkField(const char* utf8, char* field, size_t n)
{
    adapterhelp::Utf8ToLocal(utf8, field, n);
}

void NamesFromNewTable(const uint8_t* vendor, VG_CHANNELNAME_CFG* out)
{
    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < 32; ++i) {
        // The leading word of the block is skipped: entry 2 starts at 4 + 2 x 36 = 76 and its name
        // at 80. The channel number comes from the entry's own word, not from its position.
        const uint8_t* e = vendor + 4 + size_t(i) * 36;
        out->entries[i].channel = uint32_t(word(e, 0));
        GbkFieldToUtf8(reinterpret_cast<const char*>(e + 4), 32, out->entries[i].name, sizeof out->entries[i].name);
    }
}

void NamesFromOldTable(const uint8_t* vendor, VG_CHANNELNAME_CFG* out)
{
    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < 32; ++i) {
        // Here the position serves as the channel number: the name at 3 x 372 = 1116 belongs to
        // channel 3.
        out->entries[i].channel = uint32_t(i);
        GbkFieldToUtf8(reinterpret_cast<const char*>(vendor + size_t(i) * NAMES_OLD_ENTRY), 32,
                       out->entries[i].name, sizeof out->entries[i].name);
    }
}

void TalkFormatsFromVendor(const WREN_TALKFORMATS& vendor, TalkAudioFormatList* out)
{
    std::memset(out, 0, sizeof *out);
    // A negative count from the device yields an empty list, and 70 is read as 64.
    const int32_t count = std::max(0, std::min<int32_t>(vendor.count, 64));
    out->count = uint32_t(count);
    for (int32_t i = 0; i < count; ++i) {
        out->formats[i].encodeType = vendor.formats[i].encodeType;
        out->formats[i].bitsPerSample = vendor.formats[i].bitsPerSample;
        out->formats[i].sampleRate = vendor.formats[i].sampleRate;
    }
}

WREN_TALKFORMAT TalkFormatToVendor(const TalkAudioFormat& format)
{
    WREN_TALKFORMAT v{};
    v.encodeType = format.encodeType;
    v.bitsPerSample = format.bitsPerSample;
    v.sampleRate = format.sampleRate;
    return v;
}

void NetFromVendor(const uint8_t* vendor, VG_NET_CONFIGURE* out)
{
    std::memset(out, 0, sizeof *out);
    // One byte less than each field's width is copied, so the last byte stays zero from the memset
    // and the text ends even if the device filled its field.
    std::memcpy(out->IP, vendor, 19);
    std::memcpy(out->SubMask, vendor + 20, 19);
    std::memcpy(out->GateWay, vendor + 40, 19);
    std::memcpy(out->MAC, vendor + 60, 31);
    out->TCPPort = word(vendor, 92);
    out->HttpPort = word(vendor, 96);
    out->UDPPort = word(vendor, 100);
    out->Valid = 1;
}

void NetToVendor(const VG_NET_CONFIGURE& in, uint8_t* vendor)
{
    adapterhelp::CopyField(reinterpret_cast<char*>(vendor), 20, std::string(in.IP, strnlen(in.IP, 20)).c_str());
    adapterhelp::CopyField(reinterpret_cast<char*>(vendor + 20), 20,
                           std::string(in.SubMask, strnlen(in.SubMask, 20)).c_str());
    adapterhelp::CopyField(reinterpret_cast<char*>(vendor + 40), 20,
                           std::string(in.GateWay, strnlen(in.GateWay, 20)).c_str());
    adapterhelp::CopyField(reinterpret_cast<char*>(vendor + 60), 32, std::string(in.MAC, strnlen(in.MAC, 32)).c_str());
    setWord(vendor, 92, in.TCPPort);
    setWord(vendor, 100, in.UDPPort);
    vendor[104] = uint8_t(in.Valid & 0xFF);
}

bool NetAddressesFit(const VG_NET_CONFIGURE& in)
{
    for (const char* text : {in.IP, in.SubMask, in.GateWay})
        if (!adapterhelp::Ipv4TextFits(std::string(text, strnlen(text, 20)).c_str()))
            return false;
    return true;
}

int32_t RectToInterface(int32_t vendor)
{
    return int32_t(std::lround(double(vendor) * 1000.0 / 8192.0));
}

int32_t RectToVendor(int32_t value)
{
    // The device grid is finer, so an interface value survives: 333 becomes 2727.9, rounded to
    // 2728, which RectToInterface turns into 333.008 and so 333. Starting from the device side,
    // detail is lost: 1 becomes 0.
    return int32_t(std::lround(double(value) * 8192.0 / 1000.0));
}

void WidgetFromVendor(const uint8_t* vendor, int32_t channel, cfgblock::VideoWidget* out)
{
    std::memset(out, 0, sizeof *out);
    out->count = 32;
    out->channel = channel;
    int32_t first, last;
    // A channel outside -1..31 is no error when reading: all 32 entries are filled, while
    // out->channel keeps the number passed.
    if (!ChannelRange(channel, &first, &last)) {
        first = 0;
        last = 31;
    }
    for (int32_t i = first; i <= last; ++i) {
        const uint8_t* e = vendor + size_t(i) * WIDGET_ENTRY;
        cfgblock::VideoWidgetEntry& o = out->entries[i];
        o.channel = i;
        GbkFieldToUtf8(reinterpret_cast<const char*>(vendor + WIDGET_NAMES + size_t(i) * 32), 32, o.name,
                       sizeof o.name);
        o.flag1 = word(e, 0) != 0 ? 1 : 0;
        o.flag2 = word(e, 20) != 0 ? 1 : 0;
        for (int k = 0; k < 4; ++k) {
            o.rect1[k] = RectToInterface(word(e, 4 + size_t(k) * 4));
            o.rect2[k] = RectToInterface(word(e, 24 + size_t(k) * 4));
        }
    }
}

// Changes the first table and the names; the second table at 1664 and the last three words of each
// entry keep their bytes. For a bad channel it returns before touching either block.
bool WidgetToVendor(cfgblock::VideoWidget* in, int32_t channel, uint8_t* vendor)
{
    int32_t first, last;
    if (!ChannelRange(channel, &first, &last))
        return false;
    in->count = 32;
    for (int32_t i = first; i <= last; ++i) {
        uint8_t* e = vendor + size_t(i) * WIDGET_ENTRY;
        const cfgblock::VideoWidgetEntry& o = in->entries[i];
        const std::string name(o.name, strnlen(o.name, sizeof o.name));
        Utf8ToGbkField(name.c_str(), reinterpret_cast<char*>(vendor + WIDGET_NAMES + size_t(i) * 32), 32);
        setWord(e, 0, o.flag1 ? 1 : 0);
        setWord(e, 20, o.flag2 ? 1 : 0);
        for (int k = 0; k < 4; ++k) {
            setWord(e, 4 + size_t(k) * 4, RectToVendor(o.rect1[k]));
            setWord(e, 24 + size_t(k) * 4, RectToVendor(o.rect2[k]));
        }
    }
    return true;
}

void OsdFromVendor(const uint8_t* vendor, int32_t channel, uint8_t* out)
{
    std::memset(out, 0, OSD_BLOCK_BYTES);
    setWord(out, 0, channel);
    setWord(out, 4, 32);
    int32_t first, last;
    if (!ChannelRange(channel, &first, &last)) {
        first = 0;
        last = 31;
    }
    for (int32_t i = first; i <= last; ++i) {
        const uint8_t* v = vendor + size_t(i) * 8;
        uint8_t* e = at<uint8_t>(out, 8, OSD_ENTRY, i);
        setWord(e, 0, i);
        // Byte 4 selects one of the 111 names, so entries may share one. A larger index leaves the
        // name empty instead of reading past the table.
        const int32_t nameIndex = v[4];
        if (nameIndex < int32_t(OSD_NAME_COUNT))
            GbkFieldToUtf8(reinterpret_cast<const char*>(vendor + OSD_NAMES + size_t(nameIndex) * 16), 16,
                           reinterpret_cast<char*>(e + 4), 32);
        setWord(e, 260, int32_t(v[0]) + 5);
        setWord(e, 264, v[1] ? v[1] : 1);
        setWord(e, 268, v[2]);
        // The byte is an exponent: 2 gives 300 x 4 = 1200. Capping it at 20 keeps the product at
        // 314572800, within an int32_t.
        setWord(e, 272, 300 * (1 << std::min<int>(v[3], 20)));
        setWord(e, 276, v[6]);
    }
}

bool OsdToVendor(const uint8_t* in, int32_t channel, uint8_t* vendor)
{
    int32_t first, last;
    if (!ChannelRange(channel, &first, &last))
        return false;
    for (int32_t i = first; i <= last; ++i) {
        uint8_t* v = vendor + size_t(i) * 8;
        const uint8_t* e = in + 8 + size_t(i) * OSD_ENTRY;
        // The words are clamped to a byte, and the 5 added on reading is taken off again: 12 is
        // stored as 7, and 5 or less as 0.
        v[0] = uint8_t(std::max(0, std::min(255, word(e, 260) - 5)));
        v[1] = uint8_t(std::max(0, std::min(255, word(e, 264))));
        v[2] = uint8_t(std::max(0, std::min(255, word(e, 268))));
        // 300 x 2 to the power of the byte: the exponent of the nearest power.
        const int32_t interval = word(e, 272);
        // The loop stops at the largest power whose interval is not above the value: 1200 gives 2,
        // 1000 gives 1 (600), and anything below 600 gives 0.
        int exponent = 0;
        while (exponent < 20 && int64_t(300) << (exponent + 1) <= int64_t(interval))
            ++exponent;
        v[3] = uint8_t(exponent);
        v[6] = uint8_t(std::max(0, std::min(255, word(e, 276))));
        // The index is read from the device block, not from the caller, so that block must be
        // filled before this call. Where entries share an index, the last one written sets the
        // name.
        const int32_t nameIndex = v[4];
        if (nameIndex < int32_t(OSD_NAME_COUNT)) {
            const std::string name(reinterpret_cast<const char*>(e + 4), strnlen(reinterpret_cast<const char*>(e + 4), 32));
            Utf8ToGbkField(name.c_str(), reinterpret_cast<char*>(vendor + OSD_NAMES + size_t(nameIndex) * 16), 16);
        }
    }
    return true;
}

void Block50FromVendor(const uint8_t* vendor, int32_t channel, uint8_t* out)
{
    std::memset(out, 0, BLOCK50_BYTES);
    setWord(out, 0, channel);
    int32_t first, last;
    if (!ChannelRange(channel, &first, &last)) {
        first = 0;
        last = 31;
    }
    // Only the first 52 of an interface entry's 176 bytes have a source; the rest stay zero. Entry
    // 3 of table 1 is read at 1664 + 156 = 1820 and written at 4 + 5632 + 528 = 6164.
    for (int table = 0; table < 2; ++table)
        for (int32_t i = first; i <= last; ++i)
            std::memcpy(out + 4 + size_t(table) * 32 * BLOCK50_ENTRY + size_t(i) * BLOCK50_ENTRY,
                        vendor + size_t(table) * WIDGET_TABLE_B + size_t(i) * WIDGET_ENTRY, WIDGET_ENTRY);
}

bool Block50ToVendor(const uint8_t* in, int32_t channel, uint8_t* vendor)
{
    int32_t first, last;
    if (!ChannelRange(channel, &first, &last))
        return false;
    for (int table = 0; table < 2; ++table)
        for (int32_t i = first; i <= last; ++i)
            std::memcpy(vendor + size_t(table) * WIDGET_TABLE_B + size_t(i) * WIDGET_ENTRY,
                        in + 4 + size_t(table) * 32 * BLOCK50_ENTRY + size_t(i) * BLOCK50_ENTRY, WIDGET_ENTRY);
    return true;
}

void AlarmFromVendor(const uint8_t* vendor, int32_t channel, uint8_t* out)
{
    std::memset(out, 0, ALARM_BLOCK_BYTES);
    setWord(out, 0, channel);
    setWord(out, 4, 32);
    int32_t first, last;
    if (!ChannelRange(channel, &first, &last)) {
        first = 0;
        last = 31;
    }
    for (int32_t i = first; i <= last; ++i) {
        const uint8_t* v = vendor + size_t(i) * ALARM_VENDOR_ENTRY;
        auto* e = at<cfgblock::AlarmEntry>(out, 8, sizeof(cfgblock::AlarmEntry), i);
        // The 42 segments lie flat in the device block, seven groups of six: segment 13, at 8 +
        // 156 = 164, becomes schedule[2][1].
        for (int s = 0; s < 42; ++s) {
            const uint8_t* seg = v + 8 + size_t(s) * 12;
            cfgblock::ScheduleSegment& o = e->schedule[s / 6][s % 6];
            o.enable = word(seg, 0) != 0 ? 1 : 0;
            for (int k = 0; k < 6; ++k)
                o.times[k] = seg[4 + k];
        }
        for (int m = 0; m < 4; ++m) {
            // A mask of 5 gives the bytes 2, 1, 2 and then 1 for the remaining bits.
            const uint32_t mask = uint32_t(word(v, 512 + size_t(m) * 4));
            for (int b = 0; b < 32; ++b)
                e->masks[m][b] = (mask >> b) & 1u ? 2 : 1;
        }
        e->enable = word(v, 0) != 0 ? 1 : 0;
        e->level = word(v, 4);
        for (int k = 0; k < 7; ++k)
            e->values[k] = word(v, 528 + size_t(k) * 4);
    }
}

bool AlarmToVendor(const uint8_t* in, int32_t channel, uint8_t* vendor)
{
    int32_t first, last;
    if (!ChannelRange(channel, &first, &last))
        return false;
    for (int32_t i = first; i <= last; ++i) {
        uint8_t* v = vendor + size_t(i) * ALARM_VENDOR_ENTRY;
        cfgblock::AlarmEntry e;
        std::memcpy(&e, in + 8 + size_t(i) * sizeof e, sizeof e);
        for (int s = 0; s < 42; ++s) {
            uint8_t* seg = v + 8 + size_t(s) * 12;
            const cfgblock::ScheduleSegment& o = e.schedule[s / 6][s % 6];
            setWord(seg, 0, o.enable ? 1 : 0);
            for (int k = 0; k < 6; ++k)
                seg[4 + k] = uint8_t(std::max(0, std::min(255, o.times[k])));
        }
        for (int m = 0; m < 4; ++m) {
            // A byte other than 2 counts as a clear bit, so a zeroed entry gives masks of 0.
            uint32_t mask = 0;
            for (int b = 0; b < 32; ++b)
                if (e.masks[m][b] == 2)
                    mask |= 1u << b;
            setWord(v, 512 + size_t(m) * 4, int32_t(mask));
        }
        setWord(v, 0, e.enable ? 1 : 0);
        setWord(v, 4, e.level);
        for (int k = 0; k < 7; ++k)
            setWord(v, 528 + size_t(k) * 4, e.values[k]);
    }
    return true;
}

void CruisesFromVendor(const uint8_t* vendor, int32_t channel, CruiseBuffer* out)
{
    std::memset(out, 0, sizeof *out);
    // Both counts come from the device and are bounded before use: at most 8 routes here and at
    // most 16 points below, the numbers the layout has room for.
    const int32_t routes = std::max(0, std::min(8, word(vendor, 0)));
    out->count = uint32_t(routes);
    for (int32_t r = 0; r < routes; ++r) {
        const uint8_t* v = vendor + 4 + size_t(r) * 68;
        CruiseTour& t = out->tour[r];
        t.tourNo = v[0];
        t.pointCount = std::min<uint8_t>(v[1], 16);
        for (int p = 0; p < t.pointCount; ++p) {
            const uint8_t* pt = v + 4 + size_t(p) * 4;
            t.point[p].channel = uint8_t(channel);
            t.point[p].pointIndex = uint8_t(p);
            t.point[p].presetNo = pt[0];
            t.point[p].speed = pt[1];
            t.point[p].dwell = pt[2];
        }
    }
}

} // namespace merlin
