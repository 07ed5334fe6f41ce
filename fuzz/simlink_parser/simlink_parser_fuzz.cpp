// Feeds arbitrary bytes, in arbitrary pieces, to the simulator protocol's
// message reader and to the JSON and media parsers behind it.
#include "standins/simlink/JsonFields.h"
#include "standins/simlink/SimProtocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    simlink::MessageReader reader(64 * 1024);
    size_t pos = 0;
    while (pos < size) {
        // The first byte of each piece chooses the piece's length.
        const size_t piece = 1 + data[pos] % 64;
        const size_t n = piece < size - pos ? piece : size - pos;
        reader.append(data + pos, n);
        pos += n;
        simlink::Message msg;
        simlink::MessageReader::Result r;
        while ((r = reader.next(msg)) == simlink::MessageReader::Got) {
            if (msg.type == simlink::MSG_MEDIA) {
                simlink::MediaView mv;
                if (simlink::parseMedia(msg.body, msg.length, mv) && mv.length)
                    (void)mv.data[mv.length - 1];
            } else {
                Json::Value v;
                if (simlink::parseJson(msg.body, msg.length, v, nullptr)) {
                    simlink::Reader in;
                    simlink::Fields f = in.fields(v);
                    (void)f.integerOr("seq", 0, 0x7FFFFFFF, 0);
                    (void)f.integerOr("channel", -1, 255, 0);
                    (void)f.op();
                    (void)f.flagOr("on", false);
                }
            }
        }
        if (r == simlink::MessageReader::Bad)
            return 0;
    }
    return 0;
}
