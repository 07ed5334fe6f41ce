/*
 * Searches the local network for devices and fills the caller's buffer with one fixed-size record
 * per accepted reply. LS_SearchDevice creates a context, opens a broadcast that sends the request,
 * waits out the time-out and tears both down. Meanwhile OnSearchReply checks each datagram, parses
 * its JSON body and appends a record. The context's outBytes is both the write position and the
 * caller's result, and g_replyLock lets one reply at a time advance it.
 */
#include "Search.h"

#include "../include/LanScout.h"

#include <json/reader.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Serialises reply handling across the whole library.
std::mutex g_replyLock;

// Copies bytes instead of storing through a cast pointer, since the caller's buffer may have any
// alignment.
template <typename T>
void PutValue(char* destination, size_t offset, T value)
{
    std::memcpy(destination + offset, &value, sizeof value);
}

void PutText(char* destination, size_t offset, const char* text, size_t capacity)
{
    // Capacity includes the NUL, so at most capacity - 1 characters are copied.
    const size_t length = strnlen(text, capacity - 1);
    std::memcpy(destination + offset, text, length);
    destination[offset + length] = '\0';
}

} // namespace

void BuildSearchRequest(unsigned char request[20])
{
    std::memset(request, 0, 20);
    request[0] = 0xFF;
    request[3] = 0x58;
    // The id goes low byte first, the order in which OnSearchReply puts it together again.
    request[14] = static_cast<unsigned char>(RVIP_SEARCH_REQUEST & 0xFF);
    request[15] = static_cast<unsigned char>(RVIP_SEARCH_REQUEST >> 8);
}

CBroadcast* CreateSearchBroadcast(SearchCallback callback, void* user)
{
    CBroadcast* broadcast = new (std::nothrow) CBroadcast;
    if (!broadcast)
        return nullptr;
    // Set before Open, so the handler is in place before a datagram can arrive.
    broadcast->SetCallback(callback, user);
    if (broadcast->Open(nullptr, RVIP_SEARCH_PORT, nullptr, RVIP_SEARCH_PORT) != 1) {
        DestroySearchBroadcast(broadcast);
        return nullptr;
    }
    unsigned char request[20];
    BuildSearchRequest(request);
    broadcast->Send(request, sizeof request);
    return broadcast;
}

int32_t DestroySearchBroadcast(CBroadcast* broadcast)
{
    if (!broadcast)
        return -1;
    // Detached before closing because the user pointer belongs to the caller, which frees it after
    // this returns.
    broadcast->SetCallback(nullptr, nullptr);
    broadcast->Close();
    delete broadcast;
    return 1;
}

void ParseSearchReply(const std::string& body, const char* key, VG_CONFIG_NET_COMMON& record)
{
    // One reader per thread: building one costs more than a small reply.
    static thread_local std::unique_ptr<Json::CharReader> reader;
    Json::Value root;
    try {
        if (!reader) {
            Json::CharReaderBuilder builder;
            builder["allowComments"] = true;
            builder["collectComments"] = false;
            reader.reset(builder.newCharReader());
        }
        std::string errors;
        // The outcome is not examined: members read before an error are used.
        reader->parse(body.data(), body.data() + body.size(), &root, &errors);
    } catch (const std::exception&) {
        // Nesting beyond the reader's limit: keep what was read.
    }
    // JsonCpp's find throws on other types, and this call is outside the try block.
    if (!root.isObject())
        return;   // a number, text, array or nothing: no member to read
    const Json::Value* member = root.find(key, key + std::strlen(key));
    // Returning here keeps the caller's zeros. Converting a null would run the fallbacks instead,
    // for example setting TransferPlan to 3.
    if (!member || member->isNull())
        return;
    ExchangeNetCommon(*member, record, CKeyExchange::kRead);
}

// The output layout is not the struct's: HttpPort sits at 76 in the struct but goes to 236 here,
// so one memcpy of the record would not do.
void CopyNetCommonRecord(const VG_CONFIG_NET_COMMON& record, char* destination)
{
    PutText(destination, 0, record.HostName, sizeof record.HostName);
    PutValue(destination, 64, record.HostIP);
    PutValue(destination, 68, record.Submask);
    PutValue(destination, 72, record.GateWay);
    PutValue(destination, 236, record.HttpPort);
    PutValue(destination, 240, record.TCPPort);
    PutValue(destination, 244, record.SSLPort);
    PutValue(destination, 248, record.UDPPort);
    PutValue(destination, 252, record.TCPMaxConn);
    PutValue(destination, 260, record.MaxBps);
    PutValue(destination, 264, record.TransferPlan);
    PutValue(destination, 268, record.UseHSDownLoad);
    PutText(destination, 269, record.MAC, sizeof record.MAC);
}

// Returns -1 without a context, 0 for data that is not a valid frame, and 1 for a frame that was
// stored or deliberately skipped.
int32_t OnSearchReply(CBroadcast*, const char* message, int32_t length, void*, void* user)
{
    std::lock_guard<std::mutex> lock(g_replyLock);
    SearchContext* context = static_cast<SearchContext*>(user);
    if (!context)
        return -1;
    if (!message || length < 20)
        return 0;
    unsigned char header[20];
    std::memcpy(header, message, sizeof header);
    if (header[0] != 0xFF)
        return 0;
    const uint16_t id = static_cast<uint16_t>(header[14] | (header[15] << 8));
    // BuildSearchRequest puts 0x58 in byte 3, so frames marked like a request are skipped.
    if (id != RVIP_SEARCH_REPLY || header[3] == 0x58)
        return 1;
    // The record goes in only when a whole one still fits the caller's buffer.
    const int32_t capacity = context->bufferSize > 0 ? context->bufferSize : 0;
    // Subtracting avoids overflow in the sum. If the buffer is smaller than one record, the right
    // side is negative and even the first reply is dropped.
    if (*context->outBytes > capacity - kSearchRecordBytes)
        return 1;
    const char* body = message + 20;
    const size_t bodyLength = static_cast<size_t>(length) - 20;
    // The text ends at the first NUL or at the end of the datagram: with 100 body bytes and a NUL
    // at index 60, 60 are parsed. A 20-byte datagram gives empty text.
    const void* nul = std::memchr(body, '\0', bodyLength);
    const size_t textLength = nul ? static_cast<size_t>(static_cast<const char*>(nul) - body) : bodyLength;
    VG_CONFIG_NET_COMMON record;
    // A record is stored even when the body cannot be parsed, so its fields must start as zeros.
    std::memset(&record, 0, sizeof record);
    ParseSearchReply(std::string(body, textLength), "NetWork.NetCommon", record);
    CopyNetCommonRecord(record, context->buffer + *context->outBytes);
    *context->outBytes += kSearchRecordBytes;
    return 1;
}

extern "C" LANSCOUT_EXPORT bool LS_Init(void)
{
    return InitSearchWorkers(true) == 1;
}

extern "C" LANSCOUT_EXPORT unsigned char LS_SearchDevice(char* buffer, int32_t bufferSize, int32_t* outBytes, uint32_t timeoutMs)
{
    if (!buffer || !outBytes)
        return LANSCOUT_SEARCH_FAILED;
    *outBytes = 0;
    SearchContext* context = new (std::nothrow) SearchContext;
    if (!context)
        return LANSCOUT_SEARCH_FAILED;
    context->buffer = buffer;
    context->bufferSize = bufferSize;
    context->outBytes = outBytes;
    context->event.Create(true, false);
    context->event.Reset();
    CBroadcast* broadcast = CreateSearchBroadcast(OnSearchReply, context);
    if (!broadcast) {
        delete context;
        return LANSCOUT_SEARCH_FAILED;
    }
    // All ones would mean a wait of about 49 days; it is treated as no wait.
    if (timeoutMs == 0xFFFFFFFFu)
        timeoutMs = 0;
    // OnSearchReply does not set the event, so the wait runs its full time and several devices can
    // answer.
    context->event.Wait(timeoutMs);
    // The broadcast goes before the context, which its callback uses.
    DestroySearchBroadcast(broadcast);
    delete context;
    // Also returned when nothing answered; the caller tells by outBytes being 0.
    return LANSCOUT_SEARCH_DONE;
}
