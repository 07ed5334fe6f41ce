// RavnSDK configuration: Ravn_GetDevConfig and Ravn_SetDevConfig by code.
// Each code reads or writes one or more of the device's blocks (Corvid
// configuration commands) and converts them to or from the interface block
// of ConfigBlocks.h: texts change code page (the device keeps GBK), schedules
// and channel masks change shape, some fields move; many blocks pass through.
//
// Reads succeed only with the whole device block; a failed read leaves the
// caller's block as it was unless said otherwise. Nothing is written past the
// interface block of the code, and channels outside a code's range are
// refused before anything is read.

#include "adapters/RavnSDK/RavnAdapter.h"

#include "adapters/common/AdapterHelpers.h"
#include "adapters/common/ConfigBlocks.h"
#include "standins/Corvid/CorvidCommands.h"
#include "standins/Corvid/CorvidTour.h"

#include <QDebug>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

using namespace adapterhelp;
using namespace cfgblock;

namespace {

using Bytes = std::vector<uint8_t>;

// The device blocks are handled as byte arrays, and an offset such as 4100 carries no promise of
// alignment for the compiler, so values go through memcpy instead of a pointer cast. The bytes are
// taken in host order, without swapping.
int32_t getI32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void setI32(uint8_t* p, int32_t v)
{
    std::memcpy(p, &v, 4);
}

// A text field of the given width, bounded even when it is not terminated.
std::string field(const uint8_t* p, size_t width)
{
    const char* c = reinterpret_cast<const char*>(p);
    return std::string(c, strnlen(c, width));
}

// Local (GBK) text of a device field into a UTF-8 field of outWidth bytes,
// cut at a character boundary; the source field's bytes are cleared first,
// so source and output may be the same place.
void localFieldToUtf8(uint8_t* out, size_t outWidth, const uint8_t* src, size_t srcWidth, size_t clearWidth)
{
    // The text is copied into a string before the memset, which is what lets out and src overlap.
    // With outWidth 32 and clearWidth 64, as for account users, all 64 bytes at out are zeroed and
    // the UTF-8 text gets at most 32 of them, so no tail of a longer local text stays behind.
    const std::string local = field(src, srcWidth);
    std::memset(out, 0, std::max(outWidth, clearWidth));
    LocalToUtf8(local.c_str(), reinterpret_cast<char*>(out), outWidth);
}

// UTF-8 text of an interface field into a local (GBK) field of outWidth
// bytes, cut at a character boundary.
void utf8FieldToLocal(uint8_t* out, size_t outWidth, const uint8_t* src, size_t srcWidth, size_t clearWidth)
{
    const std::string utf8 = field(src, srcWidth);
    std::memset(out, 0, std::max(outWidth, clearWidth));
    Utf8ToLocal(utf8.c_str(), reinterpret_cast<char*>(out), outWidth);
}

// Copies UTF-8 text into a field, cut at a character boundary.
void copyUtf8(char* out, size_t width, const std::string& text)
{
    std::memset(out, 0, width);
    // One byte is kept for the terminating zero, so width must be at least 1. If the first byte
    // left out is a continuation byte, n steps back until the whole character is left out. A
    // five-byte text of "ab" and one three-byte character in a field of 4 starts at n = 3, meets a
    // continuation byte, and ends at n = 2, copying "ab".
    size_t n = std::min(text.size(), width - 1);
    while (n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(out, text.data(), n);
}

// Copies a plain text into a field, cut to the field.
void copyText(uint8_t* out, size_t width, const std::string& text)
{
    CopyField(reinterpret_cast<char*>(out), width, text.c_str());
}

// ---- device blocks --------------------------------------------------------

// Device information (command 17).
enum : size_t {
    // Byte offsets into the 400-byte block. The firmware text fills bytes 0 to 191. From 192 on
    // lies the build date as int32 values beginning with year, month and day; these three also
    // select the decoder tour layout. The build part ends at 224, where the next text starts.
    INFO_BYTES = 400, INFO_FIRMWARE = 0, INFO_BUILD = 192, INFO_TEXT = 224, INFO_ANALOG = 288,
    INFO_ALARM_IN = 296, INFO_ALARM_OUT = 300, INFO_TYPE = 312, INFO_IP = 324
};
// Further network values (command 9).
enum : size_t { EXTRA_BYTES = 252, EXTRA_AUDIO = 8, EXTRA_NETWORKS = 64, EXTRA_RECORDER = 196 };
// Network settings (command 20) and the four further network entries (37).
enum : size_t { NETWORKS_BYTES = 144, NETWORK_ENTRY_BYTES = 36 };
// Video-widget entry of command 30.
enum : size_t {
    // The name is the last field of an entry: 280 + 68 = 348. Entries follow each other without a
    // gap, so a write past WIDGET_NAME_BYTES would land in the next channel's entry.
    WIDGET_BYTES = 348, WIDGET_RECT1 = 232, WIDGET_FLAG1 = 249, WIDGET_RECT2 = 260, WIDGET_FLAG2 = 277,
    WIDGET_NAME = 280, WIDGET_NAME_BYTES = 68, NAME_BYTES = 64
};

#pragma pack(push, 1)
// The device's schedule segment and the common part of its alarm blocks
// (commands 24 to 27); the rest of each block is the device's own.
struct DevSegment {
    int32_t enable;
    int32_t times[6];
};
// Overlay for the start of a channel's slice, copied out and back with memcpy. The conversions
// leave the reserved word alone, so on a write it keeps whatever the device delivered.
struct DevAlarmCommon {
    int32_t enable;
    int32_t level;
    uint32_t masks[4];
    int32_t values[7];
    int32_t reserved;
    DevSegment schedule[7][6];
};
#pragma pack(pop)
static_assert(sizeof(DevSegment) == 28, "device segment");
// 56 bytes of values come before the schedule of 7 x 6 x 28 = 1176 bytes. Each slice size that
// alarmCommand hands out, from 1556 to 1688, is larger than 1232, so copying the common part stays
// inside its slice.
static_assert(sizeof(DevAlarmCommon) == 1232, "device alarm common part");

// Spreads each 32-bit mask into one byte per bit: bit b of word m becomes masks[m][b], so a first
// word of 5 sets masks[0][0] and masks[0][2]. A segment's enable is reduced to 0 or 1, while the
// block's own enable and level pass with their full value.
void alarmToInterface(const DevAlarmCommon& d, AlarmEntry& e)
{
    std::memset(&e, 0, sizeof e);
    for (int day = 0; day < 7; ++day)
        for (int seg = 0; seg < 6; ++seg) {
            e.schedule[day][seg].enable = d.schedule[day][seg].enable != 0 ? 1 : 0;
            std::memcpy(e.schedule[day][seg].times, d.schedule[day][seg].times, sizeof d.schedule[day][seg].times);
        }
    for (int m = 0; m < 4; ++m)
        for (int bit = 0; bit < 32; ++bit)
            e.masks[m][bit] = (d.masks[m] >> bit) & 1u ? 1 : 0;
    e.enable = d.enable;
    e.level = d.level;
    std::memcpy(e.values, d.values, sizeof e.values);
}

// Inverse of alarmToInterface, for the common part. It sets fields in place and does not clear d
// first, so d has to hold the device's current block already; setAlarm reads it for that purpose.
void alarmToDevice(const AlarmEntry& e, DevAlarmCommon& d)
{
    for (int day = 0; day < 7; ++day)
        for (int seg = 0; seg < 6; ++seg) {
            d.schedule[day][seg].enable = e.schedule[day][seg].enable != 0 ? 1 : 0;
            std::memcpy(d.schedule[day][seg].times, e.schedule[day][seg].times, sizeof d.schedule[day][seg].times);
        }
    for (int m = 0; m < 4; ++m) {
        // Any non-zero byte counts as a set bit: entries 0 and 31 give 0x80000001. The constant is
        // unsigned because shifting a signed 1 by 31 places would reach the sign bit.
        uint32_t mask = 0;
        for (int bit = 0; bit < 32; ++bit)
            if (e.masks[m][bit])
                mask |= 1u << bit;
        d.masks[m] = mask;
    }
    d.enable = e.enable;
    d.level = e.level;
    std::memcpy(d.values, e.values, sizeof d.values);
}

// The device command of an alarm block: code 61 command 27; code 62 by kind.
bool alarmCommand(int32_t code, int32_t kind, int32_t* command, int32_t* slice)
{
    if (code == CODE_ALARM) {
        *command = 27;
        *slice = 1560;
        return true;
    }
    // Kinds 1 and 2 cross over: kind 1 is command 26 and kind 2 is command 25. An unknown kind
    // returns false and leaves both outputs unset, so callers must test the result before they use
    // command or slice, which they declare without a value.
    switch (kind) {
    case 0: *command = 24; *slice = 1688; return true;
    case 1: *command = 26; *slice = 1556; return true;
    case 2: *command = 25; *slice = 1560; return true;
    default: return false;
    }
}

// Decoder tours (commands 79 and 106, one slice per channel): the layouts
// of CorvidTour.h.
using corvid::TourLayout;
using corvid::TOUR_HEAD;
using corvid::TITEM_CHANNEL;
using corvid::TITEM_PORT;
using corvid::TITEM_VALUE;
using corvid::TITEM_MODE;
using corvid::TITEM_VALID;
using corvid::TITEM_NAME;
using corvid::TITEM_USER_PASSWORD_BYTES;
using corvid::TourAddressAt;
using corvid::TourUserAt;
using corvid::TourPasswordAt;
// Two different things share this enum: TOUR_DEV_COUNT is the offset of the item count inside a
// slice, TOUR_DEV_ITEMS the largest number of items the conversions will handle.
enum : size_t { TOUR_DEV_COUNT = corvid::TOUR_COUNT, TOUR_DEV_ITEMS = corvid::TOUR_MAX_ITEMS };

// Device mode 0, 1, 2 <-> interface mode 2, 1, 5.
int32_t modeToInterface(uint8_t mode)
{
    // Together with modeToDevice the three known values survive a round trip: 0 becomes 2 and then
    // 0, 1 stays 1, 2 becomes 5 and then 2. A device byte outside these reads as 2, and writing
    // that back stores 0.
    switch (mode) {
    case 1: return 1;
    case 2: return 5;
    default: return 2;
    }
}

uint8_t modeToDevice(int32_t mode)
{
    switch (mode) {
    case 1: return 1;
    case 5: return 2;
    default: return 0;
    }
}

// Converts one channel's slice into one interface slot. Item size, text widths and the address,
// user and password offsets come from the layout L, which must be the one the slice was read with.
// The slot is cleared first, so items beyond the count are all zero.
void tourToSlot(const uint8_t* dev, const TourLayout& L, const uint8_t* build, uint8_t* slot)
{
    std::memset(slot, 0, TOUR_SLOT_BYTES);
    setI32(slot + SLOT_OUTPUT_FLAG, getI32(dev + corvid::TOUR_ENABLE));
    setI32(slot + SLOT_TOUR_FLAG, getI32(dev + corvid::TOUR_LINK_MODE));
    setI32(slot + SLOT_SHOWN_INDEX, getI32(dev + corvid::TOUR_CONFIG_NO));
    setI32(slot + SLOT_STAY_TIME, getI32(dev + corvid::TOUR_STAY_TIME));
    // The count comes from the device and drives the offsets below, so it is held between 0 and
    // TOUR_DEV_ITEMS: a negative count gives 0 and a too large one the maximum. The slot receives
    // the limited number, not the raw one.
    const int32_t count = std::max<int32_t>(0, std::min<int32_t>(getI32(dev + TOUR_DEV_COUNT), TOUR_DEV_ITEMS));
    setI32(slot + SLOT_ITEM_COUNT, count);
    for (int32_t m = 0; m < count; ++m) {
        const uint8_t* d = dev + TOUR_HEAD + size_t(m) * L.itemBytes;
        uint8_t* item = slot + SLOT_ITEMS + size_t(m) * TOUR_ITEM_BYTES;
        const uint8_t* name = d + TITEM_NAME;
        const uint8_t* address = d + TourAddressAt(L);
        const uint8_t* user = d + TourUserAt(L);
        const uint8_t* password = d + TourPasswordAt(L);
        setI32(item + ITEM_FLAG, d[TITEM_VALID] ? 1 : 0);
        copyText(item + ITEM_NAME, 32, field(name, L.nameBytes));
        copyText(item + ITEM_ADDRESS, 64, field(address, L.addressBytes));
        setI32(item + ITEM_PORT, getI32(d + TITEM_PORT));
        copyText(item + ITEM_USER, 32, field(user, TITEM_USER_PASSWORD_BYTES));
        copyText(item + ITEM_PASSWORD, 32, field(password, TITEM_USER_PASSWORD_BYTES));
        setI32(item + ITEM_MODE, modeToInterface(d[TITEM_MODE]));
        setI32(item + ITEM_CHANNEL, getI32(d + TITEM_CHANNEL));
        setI32(item + ITEM_VALUE_640, getI32(d + TITEM_VALUE));
    }
    // These 32 bytes are the build date part of the device information, offsets 192 to 223, not
    // part of the tour slice. slotToTour does not take them back.
    std::memcpy(slot + SLOT_BUILD, build, 32);
}

// Every field that tourToSlot maps, back into the device's slice.
void slotToTour(const uint8_t* slot, const TourLayout& L, uint8_t* dev)
{
    // Needs dev to hold the slice as just read from the device, because bytes without a mapping
    // are left as they are. Items from the new count on also keep their old contents and are
    // excluded by the count alone: going from 5 items to 3 rewrites items 0 to 2 and leaves the
    // bytes of 3 and 4.
    setI32(dev + corvid::TOUR_ENABLE, getI32(slot + SLOT_OUTPUT_FLAG));
    setI32(dev + corvid::TOUR_LINK_MODE, getI32(slot + SLOT_TOUR_FLAG));
    setI32(dev + corvid::TOUR_CONFIG_NO, getI32(slot + SLOT_SHOWN_INDEX));
    setI32(dev + corvid::TOUR_STAY_TIME, getI32(slot + SLOT_STAY_TIME));
    // The caller's count gets the same limits as the device's count in tourToSlot, before it is
    // used to compute offsets in either buffer.
    const int32_t count = std::max<int32_t>(0, std::min<int32_t>(getI32(slot + SLOT_ITEM_COUNT), TOUR_DEV_ITEMS));
    setI32(dev + TOUR_DEV_COUNT, count);
    for (int32_t m = 0; m < count; ++m) {
        uint8_t* d = dev + TOUR_HEAD + size_t(m) * L.itemBytes;
        const uint8_t* item = slot + SLOT_ITEMS + size_t(m) * TOUR_ITEM_BYTES;
        uint8_t* name = d + TITEM_NAME;
        uint8_t* address = d + TourAddressAt(L);
        uint8_t* user = d + TourUserAt(L);
        uint8_t* password = d + TourPasswordAt(L);
        d[TITEM_VALID] = getI32(item + ITEM_FLAG) != 0 ? 1 : 0;
        copyText(name, L.nameBytes, field(item + ITEM_NAME, 32));
        copyText(address, L.addressBytes, field(item + ITEM_ADDRESS, 64));
        setI32(d + TITEM_PORT, getI32(item + ITEM_PORT));
        copyText(user, TITEM_USER_PASSWORD_BYTES, field(item + ITEM_USER, 32));
        copyText(password, TITEM_USER_PASSWORD_BYTES, field(item + ITEM_PASSWORD, 32));
        d[TITEM_MODE] = modeToDevice(getI32(item + ITEM_MODE));
        setI32(d + TITEM_CHANNEL, getI32(item + ITEM_CHANNEL));
        setI32(d + TITEM_VALUE, getI32(item + ITEM_VALUE_640));
    }
}

// Blocks passed unchanged: code, command, size; 112 and 120 are read only.
struct Passthrough {
    // On a read, size is both the room the caller's buffer must have and the exact number of bytes
    // the device must return; readCommand refuses anything else.
    int32_t code, command, size;
    bool writable;
};
const Passthrough kPassthrough[] = {
    {111, 36, 516, true}, {112, 15, 324, false}, {113, 38, 1680, true}, {114, 39, 524, true},
    {115, 57, 1720, true}, {116, 65, 16, true}, {117, 60, 208, true}, {118, 59, 268, true},
    {119, 66, 284, true}, {120, 67, 1404, false}, {121, 41, 216, true}, {122, 42, 212, true},
    {123, 40, 208, true}, {124, 73, 412, true}, {125, 44, 472, true}, {126, 69, 1380, true},
    {127, 74, 68, true}, {128, 81, 120, true}, {129, 82, 68, true},
};

// Both getConfig and setConfig ask this table first, so a code listed here is settled before the
// switch is reached. Null means the code has no row and the search goes on.
const Passthrough* findPassthrough(int32_t code)
{
    for (const Passthrough& p : kPassthrough)
        if (p.code == code)
            return &p;
    return nullptr;
}

// Blocks of one channel or all, copied into the channel's slot: code,
// command, slice, channels, read time-out (0: the caller's), write time-out.
struct ChannelCopy {
    // slice is the size of one channel's part, and slice times channels the size of the whole
    // block. For code 101 that is 1360 x 64 = 87040 bytes, the same size setConfig writes for all
    // channels.
    int32_t code, command, slice, channels, readMs, writeMs;
};
const ChannelCopy kChannelCopies[] = {
    {43, 21, 60, 32, 2000, 2000}, {44, 83, 60, 32, 2000, 2000}, {50, 19, 396, 32, 0, 2000},
    {101, 23, 1360, 64, 3000, 3000},
};

const ChannelCopy* findChannelCopy(int32_t code)
{
    for (const ChannelCopy& c : kChannelCopies)
        if (c.code == code)
            return &c;
    return nullptr;
}

// Account entries written with their texts in the local code page: code,
// command, size, the two text offsets and their field widths.
struct AccountWrite {
    // A width1 of 0 marks an entry without texts to convert; its bytes go to the device as the
    // caller gave them.
    int32_t code, command, size;
    size_t text1, width1, text2, width2;
};
// The text offsets agree with those used when the account list is read: 4100 and 4164 inside a
// user entry, 4 and 36 inside a group entry. In a user entry the second text closes the block,
// 4164 + 68 = 4232.
const AccountWrite kAccountWrites[] = {
    {131, 2, 4232, 4100, 64, 4164, 68}, {132, 3, 4264, 0, 0, 0, 0}, {133, 4, 4232, 4100, 64, 4164, 68},
    {134, 5, 4164, 4, 32, 36, 32}, {135, 6, 4196, 0, 0, 0, 0}, {136, 7, 4164, 4, 32, 36, 32},
    {137, 8, 96, 0, 0, 0, 0},
};

// Accounts (code 130): groups and users.
enum : size_t {
    // GROUPS and USERS are numbers of entries and the names ending in BYTES are sizes; the others
    // are offsets into the block. A four-byte count stands directly before each table, for example
    // at 4100 with the first group at 4104.
    ACCOUNTS_BYTES = 466228, GROUPS_COUNT = 4100, GROUPS_FIRST = 4104, GROUP_BYTES = 4164, GROUPS = 50,
    USERS_COUNT = 212304, USERS_FIRST = 212308, USER_BYTES = 4232, USERS = 60, ACCOUNT_TEXT_BYTES = 32
};
// The layout leaves no gaps: 4104 + 50 x 4164 = 212304, where the user count lies, and 212308 + 60
// x 4232 = 466228, the end of the block. Changing one size or offset alone fails here at compile
// time.
static_assert(GROUPS_FIRST + GROUPS * GROUP_BYTES == USERS_COUNT, "account groups");
static_assert(USERS_FIRST + USERS * USER_BYTES == ACCOUNTS_BYTES, "account users");

// Indexed by the device type at INFO_TYPE, so the index must be checked against 0 to 5 first.
// getFeatures tests the same numbers directly: its types 1 and 3 are "NVR" and "HVR" here.
const char* const kTypeTexts[] = {"DVR", "NVR", "IPC", "HVR", "IVR", "MVR"};
// The lowest firmware for which firmwareFlag gives 1. CompareFirmware sees it as the numbers 2, 62
// and 7.
const char* const kFirmwareLayoutVersion = "V2.62.R07";

int32_t timeoutOf(int32_t timeoutMs)
{
    return timeoutMs > 0 ? timeoutMs : 2000;
}

} // namespace

// ---- Corvid reads and writes --------------------------------------------------

int CRavnAdapter::CompareFirmware(const char* a, const char* b)
{
    // Reduces a version text to its runs of digits and ignores everything between them:
    // "V2.62.R07" becomes 2, 62, 7. Leading zeros and letters therefore make no difference, and a
    // null pointer is treated as an empty text without numbers.
    auto parts = [](const char* s) {
        std::vector<long long> out;
        for (const char* p = s ? s : ""; *p;) {
            if (*p >= '0' && *p <= '9') {
                long long v = 0;
                while (*p >= '0' && *p <= '9') {
                    // Capping each number keeps a long run of digits from overflowing: v is at
                    // most 1000000000 before the next step, so v * 10 + 9 stays far inside a long
                    // long. Two numbers above the cap compare as equal.
                    v = std::min<long long>(v * 10 + (*p - '0'), 1000000000LL);
                    ++p;
                }
                out.push_back(v);
            } else {
                ++p;
            }
        }
        return out;
    };
    const std::vector<long long> x = parts(a), y = parts(b);
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        // A missing part counts as 0. "V2.62" is thus older than "V2.62.R07", because 0 is less
        // than 7 in the third place, while "V2.62" and "V2.62.0" are equal.
        const long long u = i < x.size() ? x[i] : 0, v = i < y.size() ? y[i] : 0;
        if (u != v)
            return u < v ? -1 : 1;
    }
    return 0;
}

// Reads one configuration block and accepts it when the library returns a positive value and
// exactly size bytes. The library gets buffer directly, so a caller that must leave its own block
// unchanged on failure has to read into local memory and copy after success.
bool CRavnAdapter::readCommand(int32_t login, int32_t command, int32_t channel, void* buffer, int32_t size,
                               int32_t timeoutMs)
{
    auto read = fn<corvid::FnReadConfig>(corvid::ORD_READ_CONFIG);
    int32_t got = 0;
    if (!read || !buffer || size <= 0)
        return false;
    if (read(login, command, channel, buffer, size, &got, timeoutMs) <= 0)
        return false;
    // A shorter answer is refused as a whole, since the conversions work with fixed offsets. For
    // example, 1500 bytes of a 1560-byte alarm slice would leave its last 60 bytes without device
    // data.
    if (got != size) {
        qDebug("RavnSDK: command %d gave %d of %d bytes", command, got, size);
        return false;
    }
    return true;
}

// Passes the library's result through instead of reducing it to a bool: positive is success, and
// the upgrade code needs the exact error value to decide on its second step. Without the library
// function the result is 0, which callers treat as failure.
int32_t CRavnAdapter::writeCommand(int32_t login, int32_t command, int32_t channel, const void* buffer,
                                   int32_t size, int32_t timeoutMs)
{
    auto write = fn<corvid::FnWriteConfig>(corvid::ORD_WRITE_CONFIG);
    return write ? write(login, command, channel, buffer, size, timeoutMs) : 0;
}

// Gives 1 for firmware at or above the layout version, 0 for older firmware and -1 when the device
// information cannot be read. The first two are remembered per login; -1 is not, so the next call
// asks the device again.
int32_t CRavnAdapter::firmwareFlag(int32_t login)
{
    {
        // The lock ends with this inner block, so it is not held during the device read, which may
        // take up to a second. Two threads may both miss and both read; each then stores its own
        // result, and the later one stays.
        std::lock_guard<std::mutex> lock(m_firmwareMutex);
        auto it = m_firmwareFlags.find(login);
        if (it != m_firmwareFlags.end())
            return it->second;
    }
    Bytes info(INFO_BYTES);
    if (!readCommand(login, corvid::CMD_DEVICE_INFO_BLOCK, 0, info.data(), int32_t(info.size()), 1000))
        return -1;
    const std::string firmware = field(info.data() + INFO_FIRMWARE, 192);
    const int32_t flag = CompareFirmware(firmware.c_str(), kFirmwareLayoutVersion) >= 0 ? 1 : 0;
    std::lock_guard<std::mutex> lock(m_firmwareMutex);
    m_firmwareFlags[login] = flag;
    return flag;
}

// ---- exports ------------------------------------------------------------------

bool CRavnAdapter::GetDevConfig(int32_t login, int32_t code, int32_t channel, int32_t extra, void* buffer,
                                int32_t timeoutMs, int32_t extra2, bool raw)
{
    if (!buffer)
        return false;
    try {
        // In raw mode code is the device's own command number, not an interface code, and the
        // block reaches the caller without conversion.
        if (raw) {
            auto read = fn<corvid::FnReadConfig>(corvid::ORD_READ_CONFIG);
            int32_t got = 0;
            return read && read(login, code, channel, buffer, 0, &got, timeoutOf(timeoutMs)) > 0;
        }
        return getConfig(login, code, channel, extra, buffer, timeoutOf(timeoutMs), extra2);
    } catch (const std::exception& e) {
        qDebug("RavnSDK: reading configuration %d failed: %s", code, e.what());
        return false;
    } catch (...) {
        return false;
    }
}

// The log and control codes accept a null buffer because they send a device command and no block.
// Exceptions end here as false, among them those from the block allocations, so none reaches the
// caller.
bool CRavnAdapter::SetDevConfig(int32_t login, int32_t code, int32_t channel, void* buffer, int32_t mode, bool raw)
{
    if (!buffer && code != CODE_LOG && code != CODE_CONTROL)
        return false;
    try {
        // The buffer is tested again because a null one gets past the first check when code equals
        // CODE_LOG or CODE_CONTROL, and a raw write needs data whatever its number.
        if (raw)
            return buffer && writeCommand(login, code, channel, buffer, 0, 2000) > 0;
        return setConfig(login, code, channel, buffer, mode);
    } catch (const std::exception& e) {
        qDebug("RavnSDK: writing configuration %d failed: %s", code, e.what());
        return false;
    } catch (...) {
        return false;
    }
}

// ---- reading --------------------------------------------------------------------

bool CRavnAdapter::getConfig(int32_t login, int32_t code, int32_t channel, int32_t extra, void* buffer,
                             int32_t T, int32_t extra2)
{
    // Looks the code up in the pass-through table, then in the channel copies, and goes to the
    // switch for the rest. T has been through timeoutOf, so it is positive here.
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (const Passthrough* p = findPassthrough(code))
        return readCommand(login, p->command, -1, buffer, p->size, 1000);
    if (const ChannelCopy* c = findChannelCopy(code)) {
        // -1 asks for all channels. The upper limit comes from the row, so channel 40 is accepted
        // for code 101 with its 64 channels and refused for codes with 32.
        if (channel < -1 || channel >= c->channels)
            return false;
        // An unreadable device information block stops the read here; both firmware flags, 0 and
        // 1, let it go on.
        if (code == CODE_50 && firmwareFlag(login) < 0)
            return false;
        const int32_t timeout = c->readMs ? c->readMs : T;
        if (channel == -1)
            return readCommand(login, c->command, -1, buffer, c->slice * c->channels, timeout);
        // A single channel still fills a block laid out for all of them, so the caller's buffer
        // needs the full size. Channel 3 of code 101 lands at 3 x 1360 = 4080, and the other 63
        // slots become zero. Reading into a separate buffer first keeps the caller's block intact
        // if the device fails.
        Bytes one(size_t(c->slice));
        if (!readCommand(login, c->command, channel, one.data(), c->slice, timeout))
            return false;
        std::memset(out, 0, size_t(c->slice) * size_t(c->channels));
        std::memcpy(out + size_t(channel) * size_t(c->slice), one.data(), one.size());
        return true;
    }
    switch (code) {
    case CODE_CHANNEL_NAMES: {
        Bytes names(32 * NAME_BYTES);
        if (!readCommand(login, corvid::CMD_NAMES, channel, names.data(), int32_t(names.size()), 1000))
            return false;
        auto* cfg = static_cast<VG_CHANNELNAME_CFG*>(buffer);
        for (uint32_t i = 0; i < 32; ++i) {
            cfg->entries[i].channel = i;
            const std::string local = field(names.data() + i * NAME_BYTES, NAME_BYTES);
            LocalToUtf8(local.c_str(), cfg->entries[i].name, sizeof cfg->entries[i].name);
        }
        return true;
    }
    case CODE_TALK_FORMATS: {
        // Answered from a constant with a single format; the device is not asked, so this code
        // succeeds without using the login.
        auto* list = static_cast<TalkAudioFormatList*>(buffer);
        std::memset(list, 0, sizeof *list);
        list->count = 1;
        list->formats[0] = TalkAudioFormat{2, 16, 8000, 0};
        return true;
    }
    case CODE_DEVICE_SUMMARY: {
        Bytes info(INFO_BYTES);
        if (!readCommand(login, corvid::CMD_DEVICE_INFO_BLOCK, 0, info.data(), int32_t(info.size()), T))
            return false;
        DeviceSummary s;
        std::memset(&s, 0, sizeof s);
        const int32_t type = getI32(info.data() + INFO_TYPE);
        // A type outside 0 to 5 leaves the text empty, as the structure was cleared above, and the
        // rest of the summary is still delivered.
        if (type >= 0 && type <= 5)
            CopyField(s.typeText, sizeof s.typeText, kTypeTexts[type]);
        LocalToUtf8(field(info.data() + INFO_TEXT, 64).c_str(), s.deviceText, sizeof s.deviceText);
        LocalToUtf8(field(info.data() + INFO_FIRMWARE, 192).c_str(), s.firmware, sizeof s.firmware);
        const uint8_t* b = info.data() + INFO_BUILD;
        // The build values are int32 fields; the one at offset 12, between day and hour, is
        // skipped. 2020, 5, 3 and then 14, 7, 9 print as "2020-05-03 14:07:09".
        std::snprintf(s.buildDate, sizeof s.buildDate, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", getI32(b), getI32(b + 4),
                      getI32(b + 8), getI32(b + 16), getI32(b + 20), getI32(b + 24));
        s.alarmInputs = getI32(info.data() + INFO_ALARM_IN);
        s.alarmOutputs = getI32(info.data() + INFO_ALARM_OUT);
        s.analogChannels = getI32(info.data() + INFO_ANALOG);
        s.ipChannels = getI32(info.data() + INFO_IP);
        std::memcpy(out, &s, sizeof s);
        return true;
    }
    case CODE_LOG: {
        auto read = fn<corvid::FnReadBlock32>(corvid::ORD_READ_BLOCK32);
        if (extra == 0 || !read)
            return false;
        // 20484 bytes are a four-byte head and 128 records of 160 bytes. The three texts of a
        // record lie next to each other at 0, 24 and 56 and are converted in place within this
        // local copy; the bytes from 124 on are left unchanged.
        Bytes block(20484);
        if (read(login, extra, block.data(), int32_t(block.size()), T) == 0)
            return false;
        for (size_t i = 0; i < 128; ++i) {
            uint8_t* e = block.data() + 4 + i * 160;
            localFieldToUtf8(e, 24, e, 24, 24);
            localFieldToUtf8(e + 24, 32, e + 24, 32, 32);
            localFieldToUtf8(e + 56, 68, e + 56, 68, 68);
        }
        std::memcpy(out, block.data(), block.size());
        return true;
    }
    case CODE_NET_CONFIG:
        return getNetConfig(login, buffer, T);
    case CODE_VIDEO_WIDGET:
        return getVideoWidget(login, channel, buffer, T);
    case 45:
    case 46:
        return readCommand(login, code == 45 ? 11 : 84, 0, buffer, 3204, 2000);
    case CODE_47_CLOCK:
        return readCommand(login, corvid::CMD_DEVICE_CLOCK, 0, buffer, 192, 1000);
    case CODE_48: {
        Bytes extraBlock(EXTRA_BYTES);
        if (!readCommand(login, corvid::CMD_NET_EXTRA, -1, extraBlock.data(), int32_t(extraBlock.size()), 1000))
            return false;
        // The caller receives a window of the block, bytes 44 to 171, which also contains the
        // value at EXTRA_NETWORKS.
        std::memcpy(out, extraBlock.data() + 44, 128);
        return true;
    }
    case CODE_DIGICH_TOUR:
        return getDigitalTour(login, channel, buffer, T);
    case CODE_52: {
        auto read = fn<corvid::FnReadBlock52>(corvid::ORD_READ_BLOCK52);
        Bytes block(corvid::BLOCK52_SIZE);
        if (!read || read(login, 1, block.data(), 15000) == 0)
            return false;
        std::memcpy(out, block.data(), block.size());
        return true;
    }
    case CODE_ALARM:
    case CODE_ALARM_KIND:
        return getAlarm(login, code, channel, buffer, T, extra2);
    case CODE_FEATURES:
        return getFeatures(login, channel, buffer);
    case CODE_ACCOUNTS: {
        Bytes block(ACCOUNTS_BYTES);
        if (!readCommand(login, corvid::CMD_ACCOUNTS, -1, block.data(), int32_t(block.size()), 1000))
            return false;
        // The texts are converted inside the local block, where the UTF-8 result gets 32 bytes
        // even for users, whose fields are wider. A Chinese character usually takes two bytes in
        // GBK but three in UTF-8, so a name of 12 such characters grows from 24 to 36 bytes and is
        // cut to 10 characters.
        for (size_t i = 0; i < GROUPS; ++i) {
            uint8_t* e = block.data() + GROUPS_FIRST + i * GROUP_BYTES;
            localFieldToUtf8(e + 4, ACCOUNT_TEXT_BYTES, e + 4, 32, 32);
            localFieldToUtf8(e + 36, ACCOUNT_TEXT_BYTES, e + 36, 32, 32);
        }
        for (size_t i = 0; i < USERS; ++i) {
            uint8_t* e = block.data() + USERS_FIRST + i * USER_BYTES;
            localFieldToUtf8(e + 4100, ACCOUNT_TEXT_BYTES, e + 4100, 64, 64);
            localFieldToUtf8(e + 4164, ACCOUNT_TEXT_BYTES, e + 4164, 68, 68);
        }
        std::memcpy(out, block.data(), block.size());
        return true;
    }
    case 138:
        return readCommand(login, 34, channel, buffer, 2504, 3000);
    default:
        return false;
    }
}

// Combines up to three device blocks into one interface block. The result is built in cfg and
// copied at the end, so a failure in any read leaves the caller's buffer as it was.
bool CRavnAdapter::getNetConfig(int32_t login, void* buffer, int32_t T)
{
    VG_CONFIG_NET_COMMON net;
    Bytes extra(EXTRA_BYTES);
    Bytes networks(NETWORKS_BYTES, 0);
    if (!readCommand(login, corvid::CMD_NET_COMMON, -1, &net, int32_t(sizeof net), T)
        || !readCommand(login, corvid::CMD_NET_EXTRA, -1, extra.data(), int32_t(extra.size()), 1000))
        return false;
    // The device's extra block tells whether the further network entries exist. If not, they are
    // not requested, and the zeroed buffer makes all four Enable values 0. If they are announced
    // but unreadable, the whole call fails.
    const bool further = getI32(extra.data() + EXTRA_NETWORKS) != 0;
    if (further && !readCommand(login, 37, -1, networks.data(), int32_t(networks.size()), T))
        return false;
    VG_NET_CONFIGURE cfg;
    std::memset(&cfg, 0, sizeof cfg);
    CopyField(cfg.IP, sizeof cfg.IP, AddrToIpv4Text(net.HostIP).c_str());
    CopyField(cfg.SubMask, sizeof cfg.SubMask, AddrToIpv4Text(net.Submask).c_str());
    CopyField(cfg.GateWay, sizeof cfg.GateWay, AddrToIpv4Text(net.GateWay).c_str());
    // The device's field may fill its whole width without a terminating zero, so field bounds the
    // text before it is passed on as a C string.
    CopyField(cfg.MAC, sizeof cfg.MAC, field(reinterpret_cast<const uint8_t*>(net.Mac), sizeof net.Mac).c_str());
    cfg.TCPPort = net.TCPPort;
    cfg.HttpPort = net.HttpPort;
    cfg.UDPPort = net.UDPPort;
    cfg.Valid = 1;
    for (size_t i = 0; i < 4; ++i)
        cfg.Enable[i] = getI32(networks.data() + i * NETWORK_ENTRY_BYTES) != 0 ? 1 : 0;
    std::memcpy(buffer, &cfg, sizeof cfg);
    return true;
}

// Reads the widgets and the names of all 32 channels whatever channel is asked for, since the name
// shown comes from a separate table. The caller's block is first touched after both reads have
// succeeded.
bool CRavnAdapter::getVideoWidget(int32_t login, int32_t channel, void* buffer, int32_t T)
{
    Bytes widgets(32 * WIDGET_BYTES);
    Bytes names(32 * NAME_BYTES);
    // The caller's time is shared by the two reads: 3000 ms gives 1500 ms each. The minimum of 1
    // matters for a time-out of 1 ms, where the division would give 0.
    const int32_t half = std::max(1, T / 2);
    if (!readCommand(login, 30, -1, widgets.data(), int32_t(widgets.size()), half)
        || !readCommand(login, corvid::CMD_NAMES, -1, names.data(), int32_t(names.size()), half))
        return false;
    auto* block = static_cast<VideoWidget*>(buffer);
    auto fill = [&](int ch) {
        VideoWidgetEntry& e = block->entries[ch];
        const uint8_t* w = widgets.data() + size_t(ch) * WIDGET_BYTES;
        std::memset(&e, 0, sizeof e);
        e.channel = ch;
        // The device keeps the name in its code page: the interface has UTF-8.
        LocalToUtf8(field(names.data() + size_t(ch) * NAME_BYTES, NAME_BYTES).c_str(), e.name, sizeof e.name);
        std::memcpy(e.rect1, w + WIDGET_RECT1, sizeof e.rect1);
        std::memcpy(e.rect2, w + WIDGET_RECT2, sizeof e.rect2);
        e.flag1 = w[WIDGET_FLAG1];
        e.flag2 = w[WIDGET_FLAG2];
    };
    block->count = 32;
    block->channel = channel;
    // For a single channel just that entry is rewritten, and the others keep what the caller had
    // in them. Any number outside 0 to 31 fills all entries.
    if (channel >= 0 && channel < 32) {
        fill(channel);
    } else {
        for (int ch = 0; ch < 32; ++ch)
            fill(ch);
    }
    return true;
}

// The tour layout depends on the device's build date, so the device information must be read
// before the command and slice size are known. Any negative channel means all 32.
bool CRavnAdapter::getDigitalTour(int32_t login, int32_t channel, void* buffer, int32_t T)
{
    if (channel > 31)
        return false;
    Bytes info(INFO_BYTES);
    if (!readCommand(login, corvid::CMD_DEVICE_INFO_BLOCK, 0, info.data(), int32_t(info.size()), T))
        return false;
    const uint8_t* b = info.data() + INFO_BUILD;
    const TourLayout& L = corvid::TourLayoutOf(getI32(b), getI32(b + 4), getI32(b + 8));
    const int32_t first = channel < 0 ? 0 : channel;
    const int32_t count = channel < 0 ? 32 : 1;
    Bytes dev(size_t(L.slice) * size_t(count));
    if (!readCommand(login, L.command, channel < 0 ? -1 : channel, dev.data(), int32_t(dev.size()), 1000))
        return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    setI32(out, int32_t(TOUR_BLOCK_BYTES));
    // Device slices are counted from 0 in what was read, interface slots by channel. Channel 5
    // alone gives first = 5 and count = 1, so slice 0 goes to slot 5 and the other slots are not
    // touched.
    for (int32_t i = 0; i < count; ++i)
        tourToSlot(dev.data() + size_t(i) * size_t(L.slice), L, info.data() + INFO_BUILD,
                   out + TOUR_SLOT_FIRST + size_t(first + i) * TOUR_SLOT_BYTES);
    return true;
}

// The range check and the choice of command come before any allocation or device access. For -1
// the device returns 32 slices in one block; otherwise it returns one, which goes to the entry
// with the channel's own number.
bool CRavnAdapter::getAlarm(int32_t login, int32_t code, int32_t channel, void* buffer, int32_t T, int32_t kind)
{
    int32_t command, slice;
    if (channel < -1 || channel > 31 || !alarmCommand(code, kind, &command, &slice))
        return false;
    const int32_t count = channel < 0 ? 32 : 1;
    Bytes dev(size_t(slice) * size_t(count));
    if (!readCommand(login, command, channel, dev.data(), int32_t(dev.size()), T))
        return false;
    const int32_t first = channel < 0 ? 0 : channel;
    if (code == CODE_ALARM) {
        auto* block = static_cast<AlarmBlock*>(buffer);
        std::memset(block, 0, sizeof *block);
        block->count = 32;
        block->channel = channel;
        for (int32_t i = 0; i < count; ++i) {
            DevAlarmCommon d;
            std::memcpy(&d, dev.data() + size_t(i) * size_t(slice), sizeof d);
            alarmToInterface(d, block->entries[first + i]);
        }
        return true;
    }
    auto* block = static_cast<AlarmKindBlock*>(buffer);
    std::memset(block, 0, sizeof *block);
    block->channel = channel;
    block->kind = kind;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* one = dev.data() + size_t(i) * size_t(slice);
        DevAlarmCommon d;
        std::memcpy(&d, one, sizeof d);
        alarmToInterface(d, block->entries[first + i].common);
        // The part after the common 1232 bytes is the device's own and is passed on unconverted:
        // 456, 324 and 328 bytes for kinds 0, 1 and 2. Where a kind has a shorter tail, the rest
        // of the field stays zero from the memset above.
        std::memcpy(block->entries[first + i].device, one + sizeof d, size_t(slice) - sizeof d);
    }
    return true;
}

// Here channel is a selector, not a channel: 2 delivers a 4692-byte device block, 0 delivers
// sixteen flag bytes put together from two blocks, and other values are refused.
bool CRavnAdapter::getFeatures(int32_t login, int32_t channel, void* buffer)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (channel == 2) {
        // The caller's block is cleared before the device is asked, so its earlier contents are
        // lost even when the read fails.
        std::memset(out, 0, 4692);
        Bytes extra(EXTRA_BYTES);
        readCommand(login, corvid::CMD_NET_EXTRA, -1, extra.data(), int32_t(extra.size()), 1000);
        return readCommand(login, 10, 0, buffer, 4692, 1000);
    }
    if (channel != 0)
        return false;
    uint8_t flags[16] = {};
    Bytes info(INFO_BYTES, 0);
    Bytes extra(EXTRA_BYTES, 0);
    // A failed read does not fail the call; flag 0 reports whether the device information arrived.
    // The blocks start as zeros, so if nothing arrives the type is 0, flags 2 and 3 become 1, and
    // flags 7 and 9 become 0.
    const bool haveInfo = readCommand(login, corvid::CMD_DEVICE_INFO_BLOCK, 0, info.data(), int32_t(info.size()), 2000);
    const bool haveExtra = readCommand(login, corvid::CMD_NET_EXTRA, -1, extra.data(), int32_t(extra.size()), 1000);
    const int32_t type = getI32(info.data() + INFO_TYPE);
    flags[0] = haveInfo ? 1 : 0;
    flags[7] = getI32(info.data() + INFO_ALARM_IN) > 0 ? 1 : 0;
    flags[2] = flags[3] = type != 1 ? 1 : 0;
    // Set for types 1 and 3 when the device reports at least one IP channel. Type 1 with 16 of
    // them gives flags 2 and 3 as 0 and flag 9 as 1.
    flags[9] = (type == 1 || type == 3) && getI32(info.data() + INFO_IP) > 0 ? 1 : 0;
    flags[6] = haveExtra && getI32(extra.data() + EXTRA_AUDIO) != 0 ? 1 : 0;
    flags[4] = getI32(extra.data() + EXTRA_RECORDER) != 0 ? 1 : 0;
    flags[1] = flags[8] = 1;
    std::memcpy(out, flags, sizeof flags);
    return true;
}

// ---- writing --------------------------------------------------------------------

bool CRavnAdapter::setConfig(int32_t login, int32_t code, int32_t channel, void* buffer, int32_t mode)
{
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    // A row that is not writable, such as code 112, ends here with false and sends nothing.
    if (const Passthrough* p = findPassthrough(code))
        return p->writable && writeCommand(login, p->command, -1, buffer, p->size, 2000) > 0;
    for (const AccountWrite& a : kAccountWrites) {
        if (a.code != code)
            continue;
        // Works on a copy, so the caller's block keeps its UTF-8 texts. Each converted text gets
        // at most 32 bytes, and the rest of its field is cleared to the full width of 64 or 68, so
        // no UTF-8 remains behind it.
        Bytes entry(in, in + a.size);
        if (a.width1) {
            utf8FieldToLocal(entry.data() + a.text1, ACCOUNT_TEXT_BYTES, in + a.text1, a.width1, a.width1);
            utf8FieldToLocal(entry.data() + a.text2, ACCOUNT_TEXT_BYTES, in + a.text2, a.width2, a.width2);
        }
        return writeCommand(login, a.command, -1, entry.data(), a.size, 2000) > 0;
    }
    auto control = [&](int32_t command, int32_t timeoutMs) {
        auto ctl = fn<corvid::FnDeviceControl>(corvid::ORD_DEVICE_CONTROL);
        return ctl && ctl(login, command, timeoutMs) > 0;
    };
    switch (code) {
    case CODE_CHANNEL_NAMES: {
        // The names the operator edits go back to the device in its code
        // page, entry i to channel i.
        const auto* cfg = static_cast<const VG_CHANNELNAME_CFG*>(buffer);
        Bytes names(32 * NAME_BYTES, 0);
        for (size_t i = 0; i < 32; ++i) {
            // The wide text is thrown away; the conversion serves as a check for valid UTF-8. One
            // bad name ends the call before the write, so the device keeps all its names and does
            // not get a partly converted table.
            std::u16string wide;
            std::string error;
            const std::string utf8 = field(reinterpret_cast<const uint8_t*>(cfg->entries[i].name),
                                           sizeof cfg->entries[i].name);
            if (!Utf8ToWide(utf8.c_str(), wide, &error)) {
                qDebug("RavnSDK: name of channel %zu: %s", i, error.c_str());
                return false;
            }
            Utf8ToLocal(utf8.c_str(), reinterpret_cast<char*>(names.data() + i * NAME_BYTES), NAME_BYTES);
        }
        return writeCommand(login, corvid::CMD_NAMES, -1, names.data(), int32_t(names.size()), 1000) > 0;
    }
    case CODE_LOG:
        return control(1, 2000);
    case CODE_CONTROL:
        return control(0, 5000);
    case CODE_UPGRADE: {
        if (channel != -1)
            return false;
        // The device may take a while to check the block: its own 300 s.
        const int32_t r = writeCommand(login, corvid::CMD_UPGRADE, -1, buffer, 24, 300000);
        // When the device answers ERR_NEEDS_CONTROL, the same control command as for CODE_CONTROL
        // follows, and its result decides the outcome. Any other result that is not positive is a
        // failure.
        if (r > 0)
            return true;
        return r == corvid::ERR_NEEDS_CONTROL && control(0, 5000);
    }
    case CODE_NET_CONFIG:
        return setNetConfig(login, channel, buffer, mode);
    case CODE_VIDEO_WIDGET:
        return setVideoWidget(login, channel, buffer);
    case CODE_43:
    case CODE_44:
        // Writing takes one channel at a time, so -1 is refused here although reading accepts it.
        // The caller passes the full block, and the channel's 60 bytes are taken from its slot.
        if (channel < 0 || channel > 31)
            return false;
        return writeCommand(login, code == CODE_43 ? 21 : 83, channel, in + size_t(channel) * 60, 60, 2000) > 0;
    case CODE_47_CLOCK: {
        // Sets the device clock from this machine's local time; the caller's buffer is not used.
        // The block is read directly, not through readCommand, because devices may return fewer
        // than 192 bytes. Any length from 32 up is accepted, and the same length is written back.
        uint8_t block[192];
        auto read = fn<corvid::FnReadConfig>(corvid::ORD_READ_CONFIG);
        int32_t got = 0;
        if (!read || read(login, corvid::CMD_DEVICE_CLOCK, 0, block, int32_t(sizeof block), &got, 1000) <= 0
            || got < 32 || got > int32_t(sizeof block))
            return false;
        const time_t now = time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        // Eight int32 values, 32 bytes, replace the start of the block, hence the minimum length
        // above; later bytes go back as read. The C library counts years from 1900 and months from
        // 0, so both are adjusted, while the weekday stays 0 for Sunday. An unknown daylight
        // state, negative in C, becomes 0.
        const int32_t fields[8] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
                                   tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_isdst > 0 ? 1 : 0};
        std::memcpy(block, fields, sizeof fields);
        return writeCommand(login, corvid::CMD_DEVICE_CLOCK, 0, block, got, 2000) > 0;
    }
    case CODE_DIGICH_TOUR:
        return setDigitalTour(login, channel, buffer);
    case CODE_50: {
        if (channel < -1 || channel > 31)
            return false;
        // Unlike the read, the write goes on when the firmware is unknown: -1 is handled like
        // older firmware and gets the extra read after the write. The result of that read does not
        // change the return value.
        const int32_t flag = firmwareFlag(login);
        const int32_t size = channel < 0 ? 12672 : 396;
        Bytes dev(static_cast<size_t>(size));
        if (!readCommand(login, 19, channel, dev.data(), size, 2000))
            return false;
        // The caller's data replaces everything just read, 396 bytes or 32 x 396 = 12672. The
        // earlier read therefore contributes no bytes; it makes sure the device answers with a
        // block of this size before it is written.
        std::memcpy(dev.data(), in + (channel < 0 ? 0 : size_t(channel) * 396), size_t(size));
        const bool ok = writeCommand(login, 19, channel, dev.data(), size, 2000) > 0;
        if (ok && flag != 1)
            readCommand(login, 19, channel, dev.data(), size, 2000);  // older firmware: read back once
        return ok;
    }
    case CODE_ALARM:
    case CODE_ALARM_KIND:
        return setAlarm(login, code, channel, buffer);
    case CODE_101:
        if (channel < -1 || channel > 63)
            return false;
        return channel < 0 ? writeCommand(login, 23, -1, in, 87040, 3000) > 0
                           : writeCommand(login, 23, channel, in + size_t(channel) * 1360, 1360, 3000) > 0;
    default:
        return false;
    }
}

// The three addresses are parsed before the device is contacted, so a malformed one changes
// nothing. The device's block is then read, changed and written back, which preserves the fields
// this interface does not carry.
bool CRavnAdapter::setNetConfig(int32_t login, int32_t channel, void* buffer, int32_t mode)
{
    VG_NET_CONFIGURE cfg;
    std::memcpy(&cfg, buffer, sizeof cfg);
    const std::string ip = field(reinterpret_cast<const uint8_t*>(cfg.IP), sizeof cfg.IP);
    const std::string mask = field(reinterpret_cast<const uint8_t*>(cfg.SubMask), sizeof cfg.SubMask);
    const std::string gateway = field(reinterpret_cast<const uint8_t*>(cfg.GateWay), sizeof cfg.GateWay);
    // An address with a part above 255 is refused, and the device keeps
    // its block.
    uint32_t host = 0, submask = 0, gatewayAddr = 0;
    if (!Ipv4TextToAddr(ip.c_str(), &host) || !Ipv4TextToAddr(mask.c_str(), &submask)
        || !Ipv4TextToAddr(gateway.c_str(), &gatewayAddr))
        return false;
    VG_CONFIG_NET_COMMON net;
    // A bounded read: the device that does not answer does not hold the caller.
    if (!readCommand(login, corvid::CMD_NET_COMMON, -1, &net, int32_t(sizeof net), 2000))
        return false;
    net.HostIP = host;
    net.Submask = submask;
    net.GateWay = gatewayAddr;
    net.TCPPort = cfg.TCPPort;
    // Mode 0 also takes over the MAC text and the HTTP and UDP ports, and later the four network
    // entries. Any other mode changes the addresses and the TCP port and is finished after the
    // first write.
    if (mode == 0) {
        std::memset(net.Mac, 0, sizeof net.Mac);
        std::memcpy(net.Mac, cfg.MAC, strnlen(cfg.MAC, sizeof cfg.MAC));
        net.HttpPort = cfg.HttpPort;
        net.UDPPort = cfg.UDPPort;
    }
    if (writeCommand(login, corvid::CMD_NET_COMMON, channel, &net, int32_t(sizeof net), 1000) <= 0)
        return false;
    if (mode != 0)
        return true;
    Bytes networks(NETWORKS_BYTES);
    if (!readCommand(login, 37, -1, networks.data(), int32_t(networks.size()), 1000))
        return true;  // a device without further network entries
    // Changes just the enable word at the start of each 36-byte entry. The common block has
    // already been written by now, so a false from the write below means the entries failed, not
    // that the device kept its old addresses.
    for (size_t i = 0; i < 4; ++i)
        setI32(networks.data() + i * NETWORK_ENTRY_BYTES, cfg.Enable[i] ? 1 : 0);
    return writeCommand(login, 37, channel, networks.data(), int32_t(networks.size()), 1000) > 0;
}

// A channel's name is stored twice on the device, as UTF-8 in the widget block and in the local
// code page in the names table. Both tables are read whole, changed for the chosen channels and
// written back whole, so other channels keep their values.
bool CRavnAdapter::setVideoWidget(int32_t login, int32_t channel, void* buffer)
{
    Bytes widgets(32 * WIDGET_BYTES);
    Bytes names(32 * NAME_BYTES);
    if (!readCommand(login, 30, -1, widgets.data(), int32_t(widgets.size()), 1000)
        || !readCommand(login, corvid::CMD_NAMES, -1, names.data(), int32_t(names.size()), 1000))
        return false;
    auto* block = static_cast<VideoWidget*>(buffer);
    block->count = 32;
    // One channel, or every channel for any other channel number.
    const int first = channel >= 0 && channel < 32 ? channel : 0;
    const int last = channel >= 0 && channel < 32 ? channel : 31;
    for (int ch = first; ch <= last; ++ch) {
        const VideoWidgetEntry& e = block->entries[ch];
        uint8_t* w = widgets.data() + size_t(ch) * WIDGET_BYTES;
        const std::string name = field(reinterpret_cast<const uint8_t*>(e.name), sizeof e.name);
        copyUtf8(reinterpret_cast<char*>(w + WIDGET_NAME), WIDGET_NAME_BYTES, name);
        w[WIDGET_FLAG1] = e.flag1;
        w[WIDGET_FLAG2] = e.flag2;
        std::memcpy(w + WIDGET_RECT1, e.rect1, sizeof e.rect1);
        std::memcpy(w + WIDGET_RECT2, e.rect2, sizeof e.rect2);
        std::u16string wide;
        std::string error;
        // Both writes come after the loop, so an invalid name in any chosen channel leaves the
        // device unchanged, including channels already converted in this pass.
        if (!Utf8ToWide(name.c_str(), wide, &error)) {
            qDebug("RavnSDK: channel name of channel %d: %s", ch, error.c_str());
            return false;
        }
        const std::string local = WideToLocal(wide);
        uint8_t* slot = names.data() + size_t(ch) * NAME_BYTES;
        std::memset(slot, 0, NAME_BYTES);
        size_t n = 0;  // whole characters that leave room for the terminating zero
        for (size_t i = 0; i < local.size();) {
            // A byte from 0x81 up starts a two-byte character, and the pair is kept or dropped
            // together. Of 32 such characters, 64 bytes, 31 fit: n reaches 62, and 62 + 2 exceeds
            // the 63 bytes available.
            const size_t len = uint8_t(local[i]) >= 0x81 && i + 1 < local.size() ? 2 : 1;
            if (n + len > NAME_BYTES - 1)
                break;
            n += len;
            i += len;
        }
        std::memcpy(slot, local.data(), n);
    }
    if (writeCommand(login, 30, -1, widgets.data(), int32_t(widgets.size()), 2000) <= 0)
        return false;
    // The widgets are already stored at this point. If the names fail, the call returns false
    // although the first table, with its copy of the name, has changed.
    return writeCommand(login, corvid::CMD_NAMES, -1, names.data(), int32_t(names.size()), 1000) > 0;
}

// Follows the same path as getDigitalTour to find the layout, then merges the caller's slots into
// slices read from the device. That read cannot be dropped: slotToTour fills in mapped fields
// only, and the rest of each slice must come from the device.
bool CRavnAdapter::setDigitalTour(int32_t login, int32_t channel, void* buffer)
{
    if (channel > 31)
        return false;
    Bytes info(INFO_BYTES);
    if (!readCommand(login, corvid::CMD_DEVICE_INFO_BLOCK, 0, info.data(), int32_t(info.size()), 1000))
        return false;
    const uint8_t* b = info.data() + INFO_BUILD;
    const TourLayout& L = corvid::TourLayoutOf(getI32(b), getI32(b + 4), getI32(b + 8));
    const int32_t first = channel < 0 ? 0 : channel;
    const int32_t count = channel < 0 ? 32 : 1;
    const int32_t devChannel = channel < 0 ? -1 : channel;
    Bytes dev(size_t(L.slice) * size_t(count));
    if (!readCommand(login, L.command, devChannel, dev.data(), int32_t(dev.size()), 1000))
        return false;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    for (int32_t i = 0; i < count; ++i)
        slotToTour(in + TOUR_SLOT_FIRST + size_t(first + i) * TOUR_SLOT_BYTES, L,
                   dev.data() + size_t(i) * size_t(L.slice));
    return writeCommand(login, L.command, devChannel, dev.data(), int32_t(dev.size()), 2000) > 0;
}

// The kind comes from the caller's block and not from a parameter, and it must be known before
// alarmCommand can choose the command and slice size. An unknown kind is refused before the device
// is asked.
bool CRavnAdapter::setAlarm(int32_t login, int32_t code, int32_t channel, void* buffer)
{
    int32_t kind = 0;
    if (code == CODE_ALARM_KIND)
        kind = static_cast<const AlarmKindBlock*>(buffer)->kind;
    int32_t command, slice;
    if (channel < -1 || channel > 31 || !alarmCommand(code, kind, &command, &slice))
        return false;
    const int32_t count = channel < 0 ? 32 : 1;
    const int32_t first = channel < 0 ? 0 : channel;
    Bytes dev(size_t(slice) * size_t(count));
    // The device's present slices are the base for the write. They supply the reserved word and,
    // for CODE_ALARM, the 1560 - 1232 = 328 bytes behind the common part, which the interface
    // block does not carry.
    if (!readCommand(login, command, channel, dev.data(), int32_t(dev.size()), 2000))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* one = dev.data() + size_t(i) * size_t(slice);
        DevAlarmCommon d;
        std::memcpy(&d, one, sizeof d);
        if (code == CODE_ALARM) {
            alarmToDevice(static_cast<const AlarmBlock*>(buffer)->entries[first + i], d);
        } else {
            const AlarmKindEntry& e = static_cast<const AlarmKindBlock*>(buffer)->entries[first + i];
            alarmToDevice(e.common, d);
            // For the alarm kinds the tail comes back from the caller unconverted. It is written
            // behind the first 1232 bytes, and the common part is copied over those below, so the
            // two copies do not overlap.
            std::memcpy(one + sizeof d, e.device, size_t(slice) - sizeof d);
        }
        std::memcpy(one, &d, sizeof d);
    }
    return writeCommand(login, command, channel, dev.data(), int32_t(dev.size()), 2000) > 0;
}
