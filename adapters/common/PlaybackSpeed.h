#pragma once
// The speed of a playback, for adapters whose device library moves a
// playback one step faster or slower at a time.
//
// Ravn_PlaybackControl (playback, kind, value) asks for a target speed, not a
// step: kind 1 with value n is 2^n times as fast, any other kind with value n
// 1/2^n (value 0 is 1x either way). As a signed level that is 0 at 1x, +n
// faster and -n slower, so 1/4x (-2) lies below 1/2x (-1). Each playback
// keeps the level it plays at; the adapter steps the device library once per
// level toward the target, faster while below it and slower while above it.

#include <cstdint>

namespace playbackspeed {

// The devices step four levels either way: 1/16x to 16x.
constexpr int32_t kMaxLevel = 4;

// The level that (kind, value) asks for; false for a value outside
// 0..kMaxLevel, which no device plays.
inline bool TargetLevel(int32_t kind, int32_t value, int32_t* level)
{
    if (value < 0 || value > kMaxLevel)
        return false;
    *level = kind == 1 ? value : -value;
    return true;
}

// Moves *level to target by step(true) (one level faster) and step(false)
// (one level slower); *level follows every step that succeeded. True once
// the target is reached (at once, without a step, when it is equal); false
// at the first step that failed.
template <class Step>
bool StepToward(int32_t* level, int32_t target, Step step)
{
    while (*level != target) {
        const bool faster = *level < target;
        if (!step(faster))
            return false;
        *level += faster ? 1 : -1;
    }
    return true;
}

} // namespace playbackspeed
