/*
 * Turns datagrams into whole messages, one byte stream per sender address. OnReceive appends each
 * datagram to its sender's data area, and ListenerPoll has ExtractMessage cut one complete message
 * out and passes it to the callback. Both sides work on the sender list under m_bufferLock, while
 * the callback pair has its own mutex. Data areas grow on demand within a per-sender and a total
 * limit, and input that would exceed either is dropped.
 */
#include "Broadcast.h"

#include <cstdlib>
#include <cstring>

CBroadcast::CBroadcast()
    : TPBroadcast(this, 0)
{
}

CBroadcast::~CBroadcast()
{
    // Closing first: no completion or poll thread may still be inside.
    Close();
    // Entries come from calloc and their data from realloc, hence free for both.
    for (SenderBuffer* sender : m_senders) {
        std::free(sender->data);
        std::free(sender);
    }
    m_senders.clear();
}

void CBroadcast::SetCallback(SearchCallback callback, void* user)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callback = callback;
    m_callbackUser = user;
}

int32_t CBroadcast::Send(const void* data, int32_t length)
{
    CAutoBuffer* buffer = CAutoBuffer::Create(length, const_cast<void*>(data), true);
    if (!buffer || !buffer->Data()) {
        // No holder has taken a reference yet, so the buffer is deleted directly. This path covers
        // a length of 0 or less as well as null data, for which Create records a size but holds no
        // bytes.
        delete buffer;
        return -1;
    }
    CAutoBufferPtr holder(buffer);
    return TPUDPClient::Send(0, holder);
}

// Doubles from 4096 until needed fits, then caps the result: 5000 gives 8192, while 530000 passes
// 524288 to reach 1048576 and is cut to 575488. The caller must hold m_bufferLock, since
// m_heldBytes and the sender change here. On false both are as before.
bool CBroadcast::Reserve(SenderBuffer* sender, uint32_t needed)
{
    if (needed <= sender->capacity)
        return true;
    if (needed > kSenderDataBytes)
        return false;
    uint32_t capacity = sender->capacity ? sender->capacity : 4096;
    while (capacity < needed)
        capacity *= 2;
    if (capacity > kSenderDataBytes)
        capacity = kSenderDataBytes;
    // The old capacity is already part of m_heldBytes, so it is taken out before the new one is
    // added.
    if (m_heldBytes - sender->capacity + capacity > kMaxHeldBytes)
        return false;
    char* data = static_cast<char*>(std::realloc(sender->data, capacity));
    if (!data)
        return false;
    m_heldBytes = m_heldBytes - sender->capacity + capacity;
    sender->data = data;
    sender->capacity = capacity;
    return true;
}

// Gives back the data area but keeps the entry in m_senders, so the address still counts towards
// kMaxSenders. The caller must hold m_bufferLock.
void CBroadcast::Release(SenderBuffer* sender)
{
    std::free(sender->data);
    m_heldBytes -= sender->capacity;
    sender->data = nullptr;
    sender->capacity = 0;
    sender->writePos = 0;
    sender->readPos = 0;
}

int32_t CBroadcast::OnReceive(int32_t, int, const char* data, int32_t length, const char* sender)
{
    RavnTools::CReadWriteMutexLock lock(&m_bufferLock, true, true, false);
    if (length <= 0 || !data || !sender)
        return 1;
    SenderBuffer* buffer = nullptr;
    for (SenderBuffer* item : m_senders) {
        if (std::strncmp(item->address, sender, sizeof item->address) == 0) {
            buffer = item;
            break;
        }
    }
    if (!buffer) {
        if (m_senders.size() >= kMaxSenders)
            return 1;   // too many senders: the datagram cannot be stored
        buffer = static_cast<SenderBuffer*>(std::calloc(1, sizeof(SenderBuffer)));
        if (!buffer)
            return 1;   // no memory: the datagram cannot be stored
        // calloc zeroed the entry, so copying at most 15 characters leaves the address
        // NUL-terminated.
        std::strncpy(buffer->address, sender, sizeof buffer->address - 1);
        try {
            m_senders.push_back(buffer);
        } catch (...) {
            std::free(buffer);
            return 1;
        }
    }
    const uint32_t n = static_cast<uint32_t>(length);
    uint32_t w = buffer->writePos;
    const uint32_t r = buffer->readPos;
    // Undelivered bytes move to the front only when the end is reached. With w 575000, r 574000
    // and n 1000, the 1000 unread bytes move to offset 0 and the datagram lands at 1000.
    if (static_cast<uint64_t>(w) + n > kSenderDataBytes) {
        if (static_cast<uint64_t>(w - r) + n >= kSenderDataBytes)
            return 1;   // does not fit even after compaction: dropped
        if (w > r)
            std::memmove(buffer->data, buffer->data + r, w - r);
        w -= r;
        buffer->writePos = w;
        buffer->readPos = 0;
    }
    if (!Reserve(buffer, w + n))
        return 1;
    std::memcpy(buffer->data + w, data, n);
    buffer->writePos = w + n;
    return 1;
}

int32_t CBroadcast::ExtractMessage(char* out, int32_t size)
{
    RavnTools::CReadWriteMutexLock lock(&m_bufferLock, true, true, false);
    if (!out || size < static_cast<int32_t>(kRvipHeaderBytes))
        return 0;
    // The body must be shorter than room, so a size of 400 admits bodies up to 379 bytes and
    // messages up to 399.
    const uint32_t room = static_cast<uint32_t>(size) - kRvipHeaderBytes;
    for (SenderBuffer* sender : m_senders) {
        const uint32_t held = sender->writePos - sender->readPos;
        if (held < kRvipHeaderBytes)
            continue;
        const unsigned char* header = reinterpret_cast<const unsigned char*>(sender->data + sender->readPos);
        // Body length is little-endian in bytes 16 to 19: 2C 01 00 00 is 300, making a message of
        // 320 bytes.
        const uint32_t bodyLength = static_cast<uint32_t>(header[16]) | (static_cast<uint32_t>(header[17]) << 8)
            | (static_cast<uint32_t>(header[18]) << 16) | (static_cast<uint32_t>(header[19]) << 24);
        if (bodyLength >= room) {
            Release(sender);   // cannot ever be delivered: start over
            continue;
        }
        const uint32_t messageLength = kRvipHeaderBytes + bodyLength;
        // The rest may come in a later datagram; meanwhile the next sender gets its turn.
        if (held < messageLength)
            continue;
        std::memcpy(out, sender->data + sender->readPos, messageLength);
        sender->readPos += messageLength;
        if (sender->readPos == sender->writePos)
            Release(sender);
        return static_cast<int32_t>(messageLength);
    }
    return 0;
}

int32_t CBroadcast::ListenerPoll(int32_t, int, char* buffer, int32_t size)
{
    const int32_t n = ExtractMessage(buffer, size);
    if (n == 0)
        return 1;
    SearchCallback callback;
    void* user;
    {
        // The pair is copied so that the callback runs without the mutex and may itself call
        // SetCallback. A callback just replaced can therefore still be running after SetCallback
        // returns.
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        callback = m_callback;
        user = m_callbackUser;
    }
    // The message has already left its stream, so with no callback set it is discarded.
    if (callback)
        callback(this, buffer, n, nullptr, user);
    return 0;
}

int32_t CBroadcast::ListenerSent(int32_t, int, int32_t)
{
    return 1;
}

int32_t CBroadcast::OnConnect(int32_t, int, const char*, int32_t)
{
    return 1;
}

int32_t CBroadcast::OnAccept(int32_t, int)
{
    return 1;
}

int32_t CBroadcast::ListenerError(int32_t, int)
{
    return 1;
}

int32_t CBroadcast::OnClose(int32_t, int)
{
    return 1;
}

size_t CBroadcast::SenderCount()
{
    RavnTools::CReadWriteMutexLock lock(&m_bufferLock, true);
    return m_senders.size();
}

// A sender whose data was all delivered is still found and reports zeros; false means no entry
// exists for the address. Null output pointers are skipped.
bool CBroadcast::SenderState(const char* address, uint32_t* writePos, uint32_t* readPos, uint32_t* capacity)
{
    RavnTools::CReadWriteMutexLock lock(&m_bufferLock, true);
    for (SenderBuffer* sender : m_senders) {
        if (std::strncmp(sender->address, address, sizeof sender->address) == 0) {
            if (writePos)
                *writePos = sender->writePos;
            if (readPos)
                *readPos = sender->readPos;
            if (capacity)
                *capacity = sender->capacity;
            return true;
        }
    }
    return false;
}

uint64_t CBroadcast::HeldBytes()
{
    RavnTools::CReadWriteMutexLock lock(&m_bufferLock, true);
    return m_heldBytes;
}
