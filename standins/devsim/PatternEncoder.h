#pragma once
// The moving test pattern, encoded once per picture size and rate with
// libavcodec (H.264) and looped by every stream of that size, so serving many
// streams costs no encoding at run time. A loop lasts two seconds with a key
// frame every second; the picture shows its size and a running frame counter,
// and the stream's framing carries the device's clock.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace devsim {

struct EncodedLoop {
    int width = 0, height = 0, fps = 0;
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> frames;  // Annex B access units
    std::vector<bool> key;
    std::vector<int> keyIndices;

    // The first key frame at or after index i (wrapping to the loop's start).
    int nextKey(int i) const;
};

// Encodes a loop; returns null and an error text when the encoder fails.
std::shared_ptr<const EncodedLoop> encodeLoop(int width, int height, int fps, std::string* error);

// Loops by size and rate, each encoded once; concurrent askers wait for it.
class LoopCache
{
public:
    std::shared_ptr<const EncodedLoop> get(int width, int height, int fps, std::string* error);

private:
    using Key = std::tuple<int, int, int>;
    struct Entry {
        bool ready = false;
        std::shared_ptr<const EncodedLoop> loop;
        std::string error;
    };
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<Key, std::shared_ptr<Entry>> m_entries;
};

// 40 ms of a 1 kHz tone at 8 kHz as G.711 A-law, looped by the audio of streams.
const std::vector<uint8_t>& alawToneBlock();
uint8_t linearToALaw(int16_t sample);

} // namespace devsim
