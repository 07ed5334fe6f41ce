#pragma once
// The decoder tour blocks of the maker's devices (commands 79 and 106, one
// slice per decoder output), shared by RavnSDK, which converts them to and
// from the interface block of code 49, and by the simulator, which seeds them
// and plays what they say.
//
// A slice: a head of six 32-bit values (the output's tour switch, its link
// mode, the configuration number, a fourth value, the item count and a
// reserved word), then at most 16 items {channel, port, value, mode byte,
// valid byte, name, address, user name, password}. The newer layout
// (firmware built on or after 2016-12-21, command 106) has longer name and
// address fields and a longer slice.
//
// The fourth head value is the stay time of a tour (seconds per camera in the
// multiple link mode); RavnSDK shows it as the interface's stay time.

#include <cstddef>
#include <cstdint>

#include "standins/Corvid/CorvidCommands.h"

namespace corvid {

struct TourLayout {
    int32_t command;
    int32_t slice;        // bytes of one output's slice
    size_t itemBytes;
    size_t nameBytes;
    size_t addressBytes;
};

constexpr TourLayout kOldTour{CMD_TOUR_OLD, 2296, 142, 16, 48};
constexpr TourLayout kNewTour{CMD_TOUR_NEW, 2952, 178, 32, 64};

// The first build date (yyyymmdd) of the newer layout.
constexpr int32_t kNewTourBuild = 20161221;

inline const TourLayout& TourLayoutOf(int32_t year, int32_t month, int32_t day)
{
    return year * 10000 + month * 100 + day >= kNewTourBuild ? kNewTour : kOldTour;
}

enum : size_t {
    // The head of a slice.
    TOUR_ENABLE = 0,
    TOUR_LINK_MODE = 4,       // 0 single, 1 multiple
    TOUR_CONFIG_NO = 8,       // the item shown in the single link mode
    TOUR_STAY_TIME = 12,      // seconds per camera in the multiple link mode
    TOUR_COUNT = 16,          // items that follow, at most TOUR_MAX_ITEMS
    TOUR_HEAD = 24,
    TOUR_MAX_ITEMS = 16,
    // Within an item.
    TITEM_CHANNEL = 0,
    TITEM_PORT = 4,
    TITEM_VALUE = 8,
    TITEM_MODE = 12,          // byte: 0, 1 or 2
    TITEM_VALID = 13,         // byte: 1 when the item takes part in the tour
    TITEM_NAME = 14,          // name, address, user, password follow each other
    TITEM_USER_PASSWORD_BYTES = 32
};

// Where the texts of an item start in a layout.
constexpr size_t TourAddressAt(const TourLayout& L) { return TITEM_NAME + L.nameBytes; }
constexpr size_t TourUserAt(const TourLayout& L) { return TourAddressAt(L) + L.addressBytes; }
constexpr size_t TourPasswordAt(const TourLayout& L) { return TourUserAt(L) + TITEM_USER_PASSWORD_BYTES; }

static_assert(TOUR_HEAD + TOUR_MAX_ITEMS * 142 == 2296, "older tour layout");
static_assert(TOUR_HEAD + TOUR_MAX_ITEMS * 178 <= 2952, "newer tour layout");
static_assert(TourPasswordAt(kOldTour) + TITEM_USER_PASSWORD_BYTES == 142, "older tour item");
static_assert(TourPasswordAt(kNewTour) + TITEM_USER_PASSWORD_BYTES <= 178, "newer tour item");

} // namespace corvid
