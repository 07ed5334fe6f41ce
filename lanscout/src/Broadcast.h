#pragma once
// The socket object of a LAN search: joins the datagrams of each sender into
// one byte stream, cuts complete messages out of it by the length field of
// their 20-byte header and hands each message to a callback.

#include "Framework.h"
#include "RavnTools.h"

#include <cstdint>
#include <vector>

class CBroadcast;

// (receiving object, message, message length, reserved (null), user pointer)
typedef int32_t (*SearchCallback)(CBroadcast* broadcast, const char* message, int32_t length, void* reserved, void* user);

constexpr uint32_t kRvipHeaderBytes = 20;
constexpr uint32_t kSenderDataBytes = 575488;

// One sender's stream. The data area grows as bytes arrive (never beyond
// kSenderDataBytes) and is given back whenever everything was delivered.
struct SenderBuffer
{
    char address[16];
    uint32_t writePos;
    uint32_t readPos;
    char* data;
    uint32_t capacity;
};

class CBroadcast : public TPBroadcast, public ITPListener
{
public:
    // Limits that keep what a crowd of senders can make us hold bounded.
    static constexpr size_t kMaxSenders = 4096;
    static constexpr uint64_t kMaxHeldBytes = 64ull * 1024 * 1024;

    CBroadcast();
    ~CBroadcast() override;

    void SetCallback(SearchCallback callback, void* user);
    int32_t Send(const void* data, int32_t length);
    using TPUDPClient::Send;

    int32_t OnReceive(int32_t user, int socket, const char* data, int32_t length, const char* sender) override;
    int32_t OnPoll(int32_t user, int socket, char* buffer, int32_t size) override;
    int32_t OnSent(int32_t user, int socket, int32_t tag) override;
    int32_t OnConnect(int32_t user, int socket, const char* address, int32_t port) override;
    int32_t OnAccept(int32_t user, int socket) override;
    int32_t OnError(int32_t user, int socket) override;
    int32_t OnClose(int32_t user, int socket) override;

    int32_t ExtractMessage(char* buffer, int32_t size);

    // Inspection for tests: sender count, and one sender's positions.
    size_t SenderCount();
    bool SenderState(const char* address, uint32_t* writePos, uint32_t* readPos, uint32_t* capacity);
    uint64_t HeldBytes();

private:
    bool Reserve(SenderBuffer* sender, uint32_t needed);
    void Release(SenderBuffer* sender);

    SearchCallback m_callback = nullptr;
    void* m_user = nullptr;
    std::vector<SenderBuffer*> m_senders;
    RavnTools::CReadWriteMutex m_bufferLock;
    uint64_t m_heldBytes = 0;   // sum of the capacities of the data areas
};
