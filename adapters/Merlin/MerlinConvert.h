#pragma once
// Merlin's conversions between Wrenlib's blocks and the interface's: the
// picture-record names, channel names, talk formats, network settings, the
// video-widget, on-screen-text, code-50 and alarm blocks, and the cruise
// buffer of the PTZ set-up. Free functions without state; text on the device
// side is GBK, on the interface side UTF-8.
//
// Wrenlib's blocks, as far as Merlin reads them (offsets in bytes, words
// little-endian):
//  - configuration 103 (1156): a word, then 32 entries of 36 bytes: a word
//    and the 32-byte name;
//  - configuration 3 (11904): 32 entries of 372 bytes, the 32-byte name first;
//  - configuration 87 (18364): two tables of 32 entries of 52 bytes (13
//    words) at 0 and 1664, then 32 names of 32 bytes at 3328; in the first
//    table word 0 is the first flag, words 1-4 the first rectangle, word 5
//    the second flag, words 6-9 the second rectangle (rectangles in 1/8192 of
//    the picture);
//  - configuration 102 (2044): 32 entries of 8 bytes, then 111 names of 16
//    bytes at 256 (entry byte 4 is the index of the entry's name);
//  - configuration 54 (134640): 32 alarm entries of 764 bytes at 0: the
//    enable word, the level word, 7 x 6 schedule segments of 12 bytes (an
//    enable word and six time bytes), four channel masks of 32 bits, seven
//    further words;
//  - configuration 81 (232): address, mask and gateway texts of 20 bytes at
//    0, 20, 40, the MAC text (32) at 60, the TCP, HTTP and UDP ports at 92,
//    96, 100, a flag byte at 104;
//  - configuration 91 (552): a route count, then 8 routes of 68 bytes: route
//    number, point count, 2 spare bytes, 16 points of 4 bytes (preset, speed,
//    dwell, spare).

#include <cstddef>
#include <cstdint>

#include "adapters/common/AdapterInterface.h"
#include "adapters/common/ConfigBlocks.h"
#include "standins/Wrenlib/WrenlibApi.h"

namespace merlin {

enum : size_t {
    NAMES_NEW_BYTES = 1156,
    NAMES_OLD_BYTES = 11904,
    NAMES_OLD_ENTRY = 372,
    WIDGET_VENDOR_BYTES = 18364,
    WIDGET_TABLE_B = 1664,
    WIDGET_NAMES = 3328,
    WIDGET_ENTRY = 52,
    OSD_VENDOR_BYTES = 2044,
    OSD_NAMES = 256,
    OSD_NAME_COUNT = 111,
    OSD_BLOCK_BYTES = 9096,
    OSD_ENTRY = 284,
    BLOCK50_BYTES = 11268,
    BLOCK50_ENTRY = 176,
    ALARM_VENDOR_BYTES = 134640,
    ALARM_VENDOR_ENTRY = 764,
    ALARM_BLOCK_BYTES = 42888,
    NET_VENDOR_BYTES = 232,
    CRUISE_VENDOR_BYTES = 552,
    CRUISE_BUFFER_BYTES = 75912,
    PRESET_VENDOR_BYTES = 9224,
    PICTURE_PAGE = 16
};

#pragma pack(push, 1)
// The cruise buffer of the PTZ set-up: a head, then 32 tours.
struct CruisePoint {
    uint8_t channel;
    uint8_t pointIndex;
    uint8_t presetNo;
    uint8_t speed;
    uint8_t dwell;
    char name[32];
};
struct CruiseTour {
    uint8_t tourNo;
    uint8_t unused1;
    uint8_t pointCount;
    uint8_t unused2;
    CruisePoint point[64];
};
struct CruiseBuffer {
    uint8_t unused[4];
    uint32_t count;
    CruiseTour tour[32];
};
#pragma pack(pop)
static_assert(sizeof(CruisePoint) == 37, "cruise point is 37 bytes");
static_assert(sizeof(CruiseTour) == 2372, "tour is 2372 bytes");
static_assert(sizeof(CruiseBuffer) == CRUISE_BUFFER_BYTES, "cruise buffer is 75912 bytes");

// The record-file fields of a picture record's name (the 80 bytes from +68,
// up to the first NUL) into entry, which is zeroed first. Ten fields joined
// by "_": channel, start and end (each six parts joined by "-"), four words,
// one unused field, record type and size. True when the name parsed; else
// the entry stays zero.
bool ParsePictureName(const char* name, size_t length, RecordFileInfo* entry);

// Splits text at sep into at most maxFields fields: a separator in the first
// position does not split, one at the very end makes no empty last field.
// The field count (the fields themselves in out, when given).
int SplitFields(const char* text, size_t length, char sep, int maxFields, const char** starts, size_t* lengths);

// GBK text of a fixed field (n bytes, not necessarily NUL-terminated) into a
// UTF-8 field of outSize bytes, always NUL-terminated.
void GbkFieldToUtf8(const char* field, size_t n, char* out, size_t outSize);
// UTF-8 text into a GBK field of n bytes: zero-filled, cut on a character
// boundary, always NUL-terminated.
void Utf8ToGbkField(const char* utf8, char* field, size_t n);

// Channel names (code 1) from configuration 103 or configuration 3.
void NamesFromNewTable(const uint8_t* vendor, VG_CHANNELNAME_CFG* out);
void NamesFromOldTable(const uint8_t* vendor, VG_CHANNELNAME_CFG* out);

// Talk formats (code 2): the list zeroed; entry i gets the encode type, the
// bits per sample and the sample rate of vendor entry i.
void TalkFormatsFromVendor(const WREN_TALKFORMATS& vendor, TalkAudioFormatList* out);
// The vendor's talk format from the interface's entry (words 0, 1, 2).
WREN_TALKFORMAT TalkFormatToVendor(const TalkAudioFormat& format);

// Network settings (code 41); reading is the inverse of writing.
void NetFromVendor(const uint8_t* vendor, VG_NET_CONFIGURE* out);
void NetToVendor(const VG_NET_CONFIGURE& in, uint8_t* vendor);
// Whether the address, mask and gateway texts convert without a part above
// 255 (the device would keep them as they are).
bool NetAddressesFit(const VG_NET_CONFIGURE& in);

// Rectangles: 1/1000 of the picture on the interface, 1/8192 on the device,
// rounded to the nearest, so a value survives the way there and back.
int32_t RectToInterface(int32_t vendor);
int32_t RectToVendor(int32_t value);

// Code 42 (5384): channel -1 all entries, 0-31 only that one (the rest zero).
void WidgetFromVendor(const uint8_t* vendor, int32_t channel, cfgblock::VideoWidget* out);
// Writes the caller's entries of the channel (all for -1) into the device
// block; the caller's block gets the count 32. False for another channel.
bool WidgetToVendor(cfgblock::VideoWidget* in, int32_t channel, uint8_t* vendor);

// Code 43 (9096): +0 channel, +4 count 32, 32 entries of 284 bytes.
void OsdFromVendor(const uint8_t* vendor, int32_t channel, uint8_t* out);
bool OsdToVendor(const uint8_t* in, int32_t channel, uint8_t* vendor);

// Code 50 (11268): +0 channel, two tables of 32 entries of 176 bytes, each
// entry's first 13 words those of the vendor entry.
void Block50FromVendor(const uint8_t* vendor, int32_t channel, uint8_t* out);
bool Block50ToVendor(const uint8_t* in, int32_t channel, uint8_t* vendor);

// Code 61 (42888): +0 channel, +4 count 32, 32 entries of 1340 bytes;
// channel masks as bytes, 2 for a set bit and 1 for a clear one.
void AlarmFromVendor(const uint8_t* vendor, int32_t channel, uint8_t* out);
bool AlarmToVendor(const uint8_t* in, int32_t channel, uint8_t* vendor);

// Code 4: the cruise buffer from configuration 91.
void CruisesFromVendor(const uint8_t* vendor, int32_t channel, CruiseBuffer* out);

// The channels a block names: -1 all (0..31), 0..31 one; false for others.
bool ChannelRange(int32_t channel, int32_t* first, int32_t* last);

} // namespace merlin
