#pragma once
// The decoder channel-tour block of configuration code 49 as the TV-wall page
// reads and edits it: DigiChTourCfg (a head and 32 output entries),
// DigiChTourEntry (one decoder output's tour), RemoteChannelCfg (one remote
// channel of it). The offsets are those of ConfigBlocks.h, pinned here.
//
// Values read from a decoder are not trusted: a record count is taken within
// 0 to 32, texts are read within their fields even without a terminator, and
// texts written into a field take at most its size less one byte, cut on a
// UTF-8 character boundary.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "adapters/common/ConfigBlocks.h"

#pragma pack(push, 1)

struct RemoteChannelCfg {
    uint32_t enable;            // takes part in the tour; 0: a drop may fill it
    char name[32];              // UTF-8
    char address[64];           // IP address or host name, Latin-1
    uint8_t unused100[448];
    uint32_t port;
    char userName[32];          // Latin-1
    char password[32];          // Latin-1
    uint32_t deviceType;        // the remote device's protocol
    uint32_t remoteChannel;     // from 0
    uint32_t streamType;        // 0 main, 1 sub stream
    uint32_t presetNo;
    uint32_t presetEnable;
    uint32_t transport;         // 0 TCP, 1 UDP
    uint8_t unused640[20];
};

struct DigiChTourEntry {
    uint32_t enable;
    uint32_t unused4;
    uint32_t linkMode;          // 0 single, 1 multiple
    uint32_t stayTime;          // seconds, multiple link mode
    uint32_t configNo;          // the record shown in single link mode, from 0
    uint32_t unused20;
    int32_t decodePolicy;       // -2 to 2
    uint32_t avDecode;          // 0 video, 1 audio, 2 video and audio
    uint8_t unused32[20];
    uint32_t recordCount;       // rows the list shows
    RemoteChannelCfg records[32];
    uint8_t unused21176[32];
};

struct DigiChTourCfg {
    uint32_t size;
    DigiChTourEntry entries[32];
};

#pragma pack(pop)

static_assert(sizeof(DigiChTourCfg) == cfgblock::TOUR_BLOCK_BYTES && cfgblock::TOUR_BLOCK_BYTES == 678660,
              "code 49 block");
static_assert(sizeof(DigiChTourEntry) == cfgblock::TOUR_SLOT_BYTES && cfgblock::TOUR_SLOT_BYTES == 21208,
              "one output");
static_assert(sizeof(RemoteChannelCfg) == cfgblock::TOUR_ITEM_BYTES && cfgblock::TOUR_ITEM_BYTES == 660,
              "one remote channel");
static_assert(offsetof(DigiChTourCfg, entries) == cfgblock::TOUR_SLOT_FIRST, "entries at 4");
static_assert(offsetof(DigiChTourEntry, enable) == cfgblock::SLOT_OUTPUT_FLAG, "enable at 0");
static_assert(offsetof(DigiChTourEntry, linkMode) == cfgblock::SLOT_TOUR_FLAG, "link mode at 8");
static_assert(offsetof(DigiChTourEntry, stayTime) == cfgblock::SLOT_STAY_TIME, "stay time at 12");
static_assert(offsetof(DigiChTourEntry, configNo) == cfgblock::SLOT_SHOWN_INDEX, "configuration number at 16");
static_assert(offsetof(DigiChTourEntry, decodePolicy) == cfgblock::SLOT_DECODE_POLICY, "decode policy at 24");
static_assert(offsetof(DigiChTourEntry, avDecode) == cfgblock::SLOT_AV_DECODE, "decoding at 28");
static_assert(offsetof(DigiChTourEntry, recordCount) == cfgblock::SLOT_ITEM_COUNT, "record count at 52");
static_assert(offsetof(DigiChTourEntry, records) == cfgblock::SLOT_ITEMS, "records at 56");
static_assert(offsetof(DigiChTourEntry, unused21176) == cfgblock::SLOT_BUILD, "tail at 21176");
static_assert(offsetof(RemoteChannelCfg, enable) == cfgblock::ITEM_FLAG, "record enable at 0");
static_assert(offsetof(RemoteChannelCfg, name) == cfgblock::ITEM_NAME, "name at 4");
static_assert(offsetof(RemoteChannelCfg, address) == cfgblock::ITEM_ADDRESS, "address at 36");
static_assert(offsetof(RemoteChannelCfg, port) == cfgblock::ITEM_PORT, "port at 548");
static_assert(offsetof(RemoteChannelCfg, userName) == cfgblock::ITEM_USER, "user name at 552");
static_assert(offsetof(RemoteChannelCfg, password) == cfgblock::ITEM_PASSWORD, "password at 584");
static_assert(offsetof(RemoteChannelCfg, deviceType) == cfgblock::ITEM_MODE, "device type at 616");
static_assert(offsetof(RemoteChannelCfg, remoteChannel) == cfgblock::ITEM_CHANNEL, "remote channel at 620");
static_assert(offsetof(RemoteChannelCfg, streamType) == cfgblock::ITEM_STREAM, "stream at 624");
static_assert(offsetof(RemoteChannelCfg, presetNo) == cfgblock::ITEM_PRESET, "preset at 628");
static_assert(offsetof(RemoteChannelCfg, presetEnable) == cfgblock::ITEM_PRESET_ENABLE, "preset enable at 632");
static_assert(offsetof(RemoteChannelCfg, transport) == cfgblock::ITEM_WORD_636, "transport at 636");

namespace DigiChTour {

enum { kOutputs = 32, kRecords = 32 };

// The number of records of an entry, within 0 to 32.
inline int RecordCount(const DigiChTourEntry& e)
{
    return e.recordCount > uint32_t(kRecords) ? int(kRecords) : int(e.recordCount);
}

// The bytes of a text field up to its terminator or its end.
QByteArray FieldBytes(const char* field, size_t width);
inline QString Utf8Field(const char* field, size_t width) { return QString::fromUtf8(FieldBytes(field, width)); }
inline QString Latin1Field(const char* field, size_t width) { return QString::fromLatin1(FieldBytes(field, width)); }
// Writes bytes into a field: at most width - 1 of them, cut before a UTF-8
// sequence that does not fit, the rest zero.
void SetField(char* field, size_t width, const QByteArray& bytes);

} // namespace DigiChTour
