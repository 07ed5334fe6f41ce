// Random sequences of datagrams from up to eight senders, interleaved with
// polls of random output sizes, fed to the broadcast object's reassembly. What
// it delivers is checked against a model: per sender, one byte stream cut by
// the length field of each 20-byte header, senders served in the order they
// were first heard, a stream dropped when its next message cannot fit the
// output.

#include "Broadcast.h"
#include "DebugPrint.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Quiet(const char*) {}

struct Model
{
    std::vector<std::string> order;                 // senders, first heard first
    std::vector<std::string> pending;               // undelivered bytes per sender

    void Receive(const std::string& sender, const uint8_t* data, size_t length)
    {
        if (length == 0)
            return;
        size_t i = 0;
        while (i < order.size() && order[i] != sender)
            ++i;
        if (i == order.size()) {
            order.push_back(sender);
            pending.emplace_back();
        }
        pending[i].append(reinterpret_cast<const char*>(data), length);
    }

    // The next message for an output of this size, or empty.
    std::string Extract(uint32_t size)
    {
        if (size < 20)
            return std::string();
        for (std::string& stream : pending) {
            if (stream.size() < 20)
                continue;
            const auto* h = reinterpret_cast<const unsigned char*>(stream.data());
            const uint32_t body = h[16] | (h[17] << 8) | (h[18] << 16) | (static_cast<uint32_t>(h[19]) << 24);
            if (body >= size - 20) {
                stream.clear();
                continue;
            }
            if (stream.size() < 20u + body)
                continue;
            std::string message = stream.substr(0, 20u + body);
            stream.erase(0, 20u + body);
            return message;
        }
        return std::string();
    }
};

struct Sink
{
    std::string last;
    int calls = 0;
    static int32_t Callback(CBroadcast*, const char* message, int32_t length, void* reserved, void* user)
    {
        if (reserved || length < 20)
            std::abort();
        auto* self = static_cast<Sink*>(user);
        self->last.assign(message, static_cast<size_t>(length));
        ++self->calls;
        return 1;
    }
};

const uint32_t kSizes[] = {20, 21, 64, 200, 1024, static_cast<uint32_t>(kPollBufferBytes)};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetDebugSink(Quiet);
    static std::vector<char> output(kPollBufferBytes);
    CBroadcast broadcast;
    Sink sink;
    broadcast.SetCallback(&Sink::Callback, &sink);
    Model model;

    auto poll = [&](uint32_t outputSize) -> bool {
        const std::string expected = model.Extract(outputSize);
        const int before = sink.calls;
        const int32_t result = broadcast.PollOnce(output.data(), static_cast<int32_t>(outputSize));
        if (expected.empty()) {
            if (result != 1 || sink.calls != before)
                std::abort();   // delivered something the model does not have
            return false;
        }
        if (result != 0 || sink.calls != before + 1 || sink.last != expected)
            std::abort();   // missed, changed or reordered a message
        return true;
    };

    size_t i = 0;
    while (i < size) {
        const uint8_t op = data[i++];
        switch (op & 3) {
        case 0:
        case 1: {
            // A datagram: sender, length, bytes.
            if (i + 2 > size)
                break;
            const std::string sender = "10.0.0." + std::to_string(data[i] % 8);
            size_t length = data[i + 1] | ((op & 0xF0u) << 4);
            i += 2;
            if (length > size - i)
                length = size - i;
            model.Receive(sender, data + i, length);
            broadcast.OnReceive(0, -1, reinterpret_cast<const char*>(data + i), static_cast<int32_t>(length),
                                sender.c_str());
            i += length;
            break;
        }
        case 2:
            poll(kSizes[(op >> 2) % (sizeof kSizes / sizeof kSizes[0])]);
            break;
        case 3:
            while (poll(kSizes[(op >> 2) % (sizeof kSizes / sizeof kSizes[0])])) {
            }
            break;
        }
    }
    while (poll(static_cast<uint32_t>(kPollBufferBytes))) {
    }
    return 0;
}
