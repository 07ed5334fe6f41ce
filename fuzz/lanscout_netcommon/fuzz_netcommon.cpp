// Random reply bodies through the search's reply handling: JSON reading, the
// network-settings converter and the copy into the caller's 400-byte records.
// Checks that texts stay terminated inside their fields, that no byte outside
// the written fields changes and that nothing is written past the caller's
// buffer size.

#include "DebugPrint.h"
#include "KeyExchange.h"
#include "Search.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Quiet(const char*) {}

bool Untouched(const char* base, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (static_cast<unsigned char>(base[i]) != 0xA5)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetConsoleSink(Quiet);
    SetDebugSink(Quiet);
    const std::string body(reinterpret_cast<const char*>(data), size);

    VG_CONFIG_NET_COMMON record;
    std::memset(&record, 0, sizeof record);
    ParseSearchReply(body, "NetWork.NetCommon", record);
    if (!std::memchr(record.HostName, '\0', sizeof record.HostName) || !std::memchr(record.MAC, '\0', sizeof record.MAC))
        std::abort();

    // Through the reply callback: room for one record and a bit.
    std::string message(20, '\0');
    message[0] = static_cast<char>(0xFF);
    message[14] = static_cast<char>(1531 & 0xFF);
    message[15] = static_cast<char>(1531 >> 8);
    const uint32_t length = static_cast<uint32_t>(size);
    for (int i = 0; i < 4; ++i)
        message[16 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    message += body;

    std::vector<char> buffer(1000, static_cast<char>(0xA5));
    int32_t out = 0;
    SearchContext context;
    context.buffer = buffer.data();
    context.bufferSize = 700;
    context.outBytes = &out;
    for (int round = 0; round < 2; ++round)
        OnSearchReply(nullptr, message.data(), static_cast<int32_t>(message.size()), nullptr, &context);
    if (out != 400)
        std::abort();
    const char* r = buffer.data();
    const size_t host = strnlen(r, 64);
    const size_t mac = strnlen(r + 269, 35);
    if (host == 64 || mac == 35)
        std::abort();
    if (!Untouched(r, host + 1, 64) || !Untouched(r, 76, 236) || !Untouched(r, 256, 260)
        || !Untouched(r, 269 + mac + 1, 400) || !Untouched(r, 400, buffer.size()))
        std::abort();
    return 0;
}
