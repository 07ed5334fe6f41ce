// Random bytes through the player's stream path: the framing parser fed in
// chunks of varying size, every frame it yields decoded (video) or converted
// (sound), and the same bytes read as a recorded file.

#include "standins/player/AudioCodec.h"
#include "standins/player/FileSource.h"
#include "standins/player/FrameParser.h"
#include "standins/player/VideoDecoder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    if (size == 0)
        return 0;
    const uint8_t step = data[0];
    ++data;
    --size;

    player::FrameParser parser(256 * 1024);
    // One decoder for the whole run (opening one per input costs more than
    // the input); flushed so that no input sees the last one's pictures.
    static player::VideoDecoder decoder;
    decoder.open();
    decoder.flush();
    player::StreamFrame frame;
    std::vector<int16_t> samples;
    size_t pos = 0;
    size_t chunk = 1 + (step & 0x3F);
    while (pos < size) {
        const size_t n = std::min(chunk, size - pos);
        if (!parser.append(data + pos, n))
            parser.reset();
        pos += n;
        chunk = chunk * 3 % 997 + 1;
        while (parser.next(frame)) {
            if (frame.info.kind == streamframe::FRAME_AUDIO) {
                samples.clear();
                player::decodeAudio(frame.info.audioCodec, frame.payload.data(), frame.payload.size(), samples);
            } else if (!frame.payload.empty()) {
                decoder.decode(frame.payload.data(), frame.payload.size(), 0, [](player::Picture& p) {
                    player::ColorValues c;
                    c.brightness = 90;
                    c.saturation = 30;
                    c.hue = 100;
                    player::applyColor(p, c);
                });
            }
        }
    }

    // The same bytes as a recording on disk.
    if (step & 0x80) {
        const std::string path = "/tmp/player_fuzz_" + std::to_string(getpid()) + ".h264";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
            if (auto source = player::FileSource::open(path)) {
                player::MediaPacket packet;
                for (int i = 0; i < 10000 && source->read(packet); ++i) {
                }
                source->seekFrame(source->frameCount() / 2);
                source->read(packet);
            }
            std::remove(path.c_str());
        }
    }
    return 0;
}
