#pragma once
// The configuration commands of the maker's devices and the size of each
// command's block, shared by the Corvid library (a raw read or write of size
// 0 takes the size from here) and by the simulator's configuration store.
//
// A per-channel command keeps one slice per channel: channel -1 names the
// slices of every channel one after another, channel c (0 to channels - 1)
// its own slice. Any other command is one block, whatever the channel.

#include <cstdint>

namespace corvid {

struct CommandSize {
    int32_t command;
    int32_t bytes;     // the block, or one channel's slice
    int32_t channels;  // 0: one block; n: n slices of `bytes`
};

// Commands that the device takes in its own way besides keeping the block.
enum : int32_t {
    CMD_ACCOUNTS = 1,          // users and groups
    CMD_NET_EXTRA = 9,         // further network values
    CMD_DEVICE_INFO_BLOCK = 17,
    CMD_DEVICE_CLOCK = 18,     // writing it sets the device clock
    CMD_NET_COMMON = 20,       // the LAN search's network settings
    CMD_UPGRADE = 29,          // a write answers ERR_NEEDS_CONTROL
    CMD_NAMES = 31,            // channel names, 32 of 64 bytes in GBK
    CMD_BLOCK32 = 32,          // the log block (ordinal 13)
    CMD_BLOCK52 = 52,          // the block of ordinal 59
    CMD_TOUR_OLD = 79,         // decoder tours, firmware built before 2016-12-21
    CMD_TOUR_NEW = 106         // decoder tours, firmware built on or after 2016-12-21
};

// The answer of a write of CMD_UPGRADE: the device wants a device control
// before it takes the block.
enum : int32_t { ERR_NEEDS_CONTROL = -11401 };

constexpr CommandSize kCommandSizes[] = {
    {1, 466228, 0}, {2, 4232, 0}, {3, 4264, 0}, {4, 4232, 0}, {5, 4164, 0}, {6, 4196, 0},
    {7, 4164, 0}, {8, 96, 0}, {9, 252, 0}, {10, 4692, 0}, {11, 3204, 0}, {15, 324, 0},
    {17, 400, 0}, {18, 192, 0}, {19, 396, 32}, {20, 144, 0}, {21, 60, 32}, {23, 1360, 64},
    {24, 1688, 32}, {25, 1560, 32}, {26, 1556, 32}, {27, 1560, 32}, {29, 24, 0}, {30, 348, 32},
    {31, 2048, 0}, {32, 20484, 0}, {34, 2504, 32}, {36, 516, 0}, {37, 144, 0}, {38, 1680, 0},
    {39, 524, 0}, {40, 208, 0}, {41, 216, 0}, {42, 212, 0}, {44, 472, 0}, {45, 32, 0},
    {52, 9220, 0}, {57, 1720, 0}, {59, 268, 0}, {60, 208, 0}, {65, 16, 0}, {66, 284, 0},
    {67, 1404, 0}, {69, 1380, 0}, {73, 412, 0}, {74, 68, 0}, {79, 2296, 32}, {81, 120, 0},
    {82, 68, 0}, {83, 60, 32}, {84, 3204, 0}, {106, 2952, 32},
};

// The row of a command, or null for a command the device does not know.
inline const CommandSize* FindCommand(int32_t command)
{
    for (const CommandSize& c : kCommandSizes)
        if (c.command == command)
            return &c;
    return nullptr;
}

// The bytes of one read or write: the whole block (every slice for channel
// -1), or one channel's slice; 0 for an unknown command or a channel that a
// per-channel command does not have.
inline int32_t CommandBytes(int32_t command, int32_t channel)
{
    const CommandSize* c = FindCommand(command);
    if (!c)
        return 0;
    if (c->channels == 0)
        return c->bytes;
    if (channel == -1)
        return c->bytes * c->channels;
    if (channel < 0 || channel >= c->channels)
        return 0;
    return c->bytes;
}

} // namespace corvid
