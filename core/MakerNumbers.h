#pragma once
// Maker numbers: the key a device record carries in DevFac and the SDK
// catalogue gives each adapter. One table for the whole program; code that
// treats one maker differently names it from here.

enum DeviceMaker {
    MAKER_RAVN = 0,          // RavnSDK, the maker's own devices
    MAKER_OSPREY = 1,        // Osprey: no continuous PTZ functions (toggles off)
    MAKER_PRESET_LIST = 2,   // presets listed by the client, the preset-table set-up
    MAKER_KESTREL = 3,
    MAKER_MERLIN = 4,        // cruise points with stay time and speed
    MAKER_HARRIER = 5,
    MAKER_LAST_POINT = 6     // cruise points with details, deleted from the end only
};

// Whether the set-up shows the stay time, speed and table of cruise points.
inline bool MakerHasCruiseDetails(int maker)
{
    return maker == MAKER_MERLIN || maker == MAKER_LAST_POINT;
}
