#pragma once
// The configuration blocks of Ravn_GetDevConfig and Ravn_SetDevConfig as the
// caller sees them (the interface layout, not the device's): the size of each
// code's block, and the layouts that the main program, the remote
// configuration and the adapters fill field by field. Blocks of other codes
// are the device's own and pass through unchanged.

#include <cstddef>
#include <cstdint>

#include "adapters/common/AdapterInterface.h"

namespace cfgblock {

enum : int32_t {
    CODE_CHANNEL_NAMES = 1, CODE_TALK_FORMATS = 2, CODE_DECODER_SCREEN = 5, CODE_DEVICE_SUMMARY = 31,
    CODE_LOG = 32, CODE_NET_CONFIG = 41, CODE_VIDEO_WIDGET = 42, CODE_43 = 43, CODE_44 = 44,
    CODE_47_CLOCK = 47, CODE_48 = 48, CODE_DIGICH_TOUR = 49, CODE_50 = 50, CODE_CHANNEL_51 = 51,
    CODE_52 = 52, CODE_ALARM = 61, CODE_ALARM_KIND = 62, CODE_101 = 101, CODE_FEATURES = 110,
    CODE_ACCOUNTS = 130, CODE_UPGRADE = 139, CODE_CONTROL = 140
};

// Decoder tour configuration (code 49): a 4-byte head, then 32 output slots.
enum : size_t {
    TOUR_BLOCK_BYTES = 678660,
    TOUR_SLOTS = 32,
    TOUR_SLOT_BYTES = 21208,
    TOUR_SLOT_FIRST = 4,          // slot n at 4 + n x 21208
    TOUR_ITEMS = 32,
    TOUR_ITEM_BYTES = 660,
    // Offsets within a slot.
    SLOT_OUTPUT_FLAG = 0,
    SLOT_TOUR_FLAG = 8,           // 0 one camera, else several in turn
    SLOT_STAY_TIME = 12,          // seconds per camera while several take turns
    SLOT_SHOWN_INDEX = 16,        // the item shown while the tour flag is 0
    SLOT_DECODE_POLICY = 24,      // -2 to 2
    SLOT_AV_DECODE = 28,          // 0 video, 1 audio, 2 both
    SLOT_ITEM_COUNT = 52,
    SLOT_ITEMS = 56,              // item m at 56 + m x 660
    SLOT_BUILD = 21176,           // 32 bytes: the device's build date block
    // Offsets within an item.
    ITEM_FLAG = 0,
    ITEM_NAME = 4,                // char[32]
    ITEM_ADDRESS = 36,            // char[64]
    ITEM_PORT = 548,
    ITEM_USER = 552,              // char[32]
    ITEM_PASSWORD = 584,          // char[32]
    ITEM_MODE = 616,              // 2, 1 or 5 (the remote device's protocol)
    ITEM_CHANNEL = 620,           // camera channel from 0
    ITEM_STREAM = 624,            // 0 main, 1 sub stream
    ITEM_PRESET = 628,
    ITEM_PRESET_ENABLE = 632,
    ITEM_WORD_636 = 636,          // transport: 0 TCP, 1 UDP
    ITEM_VALUE_640 = 640
};
static_assert(TOUR_SLOT_FIRST + TOUR_SLOTS * TOUR_SLOT_BYTES == TOUR_BLOCK_BYTES, "tour block");
static_assert(SLOT_ITEMS + TOUR_ITEMS * TOUR_ITEM_BYTES == SLOT_BUILD, "tour slot items");
static_assert(SLOT_BUILD + 32 == TOUR_SLOT_BYTES, "tour slot");

#pragma pack(push, 1)

// Code 31: the device summary.
struct DeviceSummary {
    char typeText[16];        // "DVR", "NVR", "IPC", "HVR", "IVR" or "MVR"
    char deviceText[256];     // UTF-8
    char firmware[256];       // UTF-8
    char buildDate[32];       // "%.4d-%.2d-%.2d %.2d:%.2d:%.2d"
    int32_t alarmInputs;
    int32_t alarmOutputs;
    int32_t analogChannels;
    int32_t ipChannels;
};

// Code 42: the video-widget settings (channel name on the picture and two
// overlay rectangles) of every channel.
struct VideoWidgetEntry {
    int32_t channel;
    char name[32];            // UTF-8
    uint8_t unused36[96];
    int32_t rect1[4];         // 132
    int32_t rect2[4];         // 148
    uint8_t flag1;            // 164
    uint8_t flag2;            // 165
    uint8_t unused166[2];
};
struct VideoWidget {
    int32_t count;            // 32
    int32_t channel;
    VideoWidgetEntry entries[32];
};

// Codes 61 and 62: one segment of a week's schedule.
struct ScheduleSegment {
    uint8_t enable;           // 0 or 1
    uint8_t unused[3];
    int32_t times[6];         // start hour, minute, second; end hour, minute, second
};
// The settings of one channel's alarm: schedule, channel masks as flag bytes
// (record, snapshot, tour, alarm output), switch, level and further values.
struct AlarmEntry {
    ScheduleSegment schedule[7][6];
    uint8_t masks[4][32];
    int32_t enable;
    int32_t level;
    int32_t values[7];
};
// Code 61.
struct AlarmBlock {
    int32_t count;            // 32
    int32_t channel;          // -1 all
    AlarmEntry entries[32];
};
// Code 62: an alarm of a kind (0 motion, 1 blind, 2 loss) with the device's
// own further bytes.
struct AlarmKindEntry {
    AlarmEntry common;
    uint8_t device[1612];
};
struct AlarmKindBlock {
    int32_t channel;          // -1 all
    int32_t kind;             // 0, 1 or 2
    AlarmKindEntry entries[32];
};

#pragma pack(pop)

static_assert(sizeof(DeviceSummary) == 576, "device summary");
static_assert(offsetof(DeviceSummary, deviceText) == 16, "device text at 16");
static_assert(offsetof(DeviceSummary, firmware) == 272, "firmware at 272");
static_assert(offsetof(DeviceSummary, buildDate) == 528, "build date at 528");
static_assert(offsetof(DeviceSummary, alarmInputs) == 560, "alarm inputs at 560");
static_assert(offsetof(DeviceSummary, ipChannels) == 572, "IP channels at 572");
static_assert(sizeof(VideoWidgetEntry) == 168, "video widget entry");
static_assert(offsetof(VideoWidgetEntry, rect1) == 132, "first rectangle at 132");
static_assert(offsetof(VideoWidgetEntry, rect2) == 148, "second rectangle at 148");
static_assert(offsetof(VideoWidgetEntry, flag1) == 164, "first flag at 164");
static_assert(sizeof(VideoWidget) == 5384, "video widget block");
static_assert(sizeof(ScheduleSegment) == 28, "schedule segment");
static_assert(sizeof(AlarmEntry) == 1340, "alarm entry");
static_assert(sizeof(AlarmBlock) == 42888, "alarm block");
static_assert(sizeof(AlarmKindEntry) == 2952, "alarm kind entry");
static_assert(sizeof(AlarmKindBlock) == 8 + 32 * 2952, "alarm kind block");

// The size of a code's interface block (channel matters for code 110); 0 for
// a code the adapters of the maker's devices do not serve, and for 140, which
// carries none.
inline size_t InterfaceBlockSize(int32_t code, int32_t channel)
{
    switch (code) {
    case 1: return sizeof(VG_CHANNELNAME_CFG);
    case 2: return sizeof(TalkAudioFormatList);
    case 5: return 2624;
    case 31: return sizeof(DeviceSummary);
    case 32: return 20484;
    case 41: return 112;
    case 42: return sizeof(VideoWidget);
    case 43: case 44: return 1920;
    case 45: case 46: return 3204;
    case 47: return 192;
    case 48: return 128;
    case 49: return TOUR_BLOCK_BYTES;
    case 50: return 12672;
    case 51: return 52;
    case 52: return 9220;
    case 61: return sizeof(AlarmBlock);
    case 62: return sizeof(AlarmKindBlock);
    case 101: return 87040;
    case 110: return channel == 2 ? 4692 : 16;
    case 111: return 516;
    case 112: return 324;
    case 113: return 1680;
    case 114: return 524;
    case 115: return 1720;
    case 116: return 16;
    case 117: return 208;
    case 118: return 268;
    case 119: return 284;
    case 120: return 1404;
    case 121: return 216;
    case 122: return 212;
    case 123: return 208;
    case 124: return 412;
    case 125: return 472;
    case 126: return 1380;
    case 127: return 68;
    case 128: return 120;
    case 129: return 68;
    case 130: return 466228;
    case 131: case 133: return 4232;
    case 132: return 4264;
    case 134: case 136: return 4164;
    case 135: return 4196;
    case 137: return 96;
    case 138: return 2504;
    case 139: return 24;
    default: return 0;
    }
}

// The largest interface block of any code.
enum : size_t { LARGEST_BLOCK_BYTES = TOUR_BLOCK_BYTES };

} // namespace cfgblock
