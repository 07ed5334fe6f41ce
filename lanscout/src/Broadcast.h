#pragma once
// The socket object of a LAN search: joins the datagrams of each sender into
// one byte stream, cuts complete messages out of it by the length field of
// their 20-byte header and hands each message to a callback.

#include "Framework.h"
#include "RavnTools.h"

#include <cstdint>
#include <mutex>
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

// ITPListener and IOCPListener have operations of the same names and
// arguments (OnPoll, OnSent, OnError). CBroadcast is both, and one function
// would override both interfaces: the framework's poll guard and send queue
// would be skipped. Its listener side therefore goes through distinct names.
class CBroadcastListener : public ITPListener
{
public:
    int32_t OnPoll(int32_t user, int socket, char* buffer, int32_t size) final
    {
        return ListenerPoll(user, socket, buffer, size);
    }
    int32_t OnSent(int32_t user, int socket, int32_t tag) final { return ListenerSent(user, socket, tag); }
    int32_t OnError(int32_t user, int socket) final { return ListenerError(user, socket); }

protected:
    virtual int32_t ListenerPoll(int32_t user, int socket, char* buffer, int32_t size) = 0;
    virtual int32_t ListenerSent(int32_t user, int socket, int32_t tag) = 0;
    virtual int32_t ListenerError(int32_t user, int socket) = 0;
};

class CBroadcast : public TPBroadcast, public CBroadcastListener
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

    // ITPListener: stores a datagram of a sender.
    int32_t OnReceive(int32_t user, int socket, const char* data, int32_t length, const char* sender) override;
    int32_t OnConnect(int32_t user, int socket, const char* address, int32_t port) override;
    int32_t OnAccept(int32_t user, int socket) override;
    int32_t OnClose(int32_t user, int socket) override;

    // ITPListener::OnPoll: delivers at most one message; 0 when it did.
    int32_t PollOnce(char* buffer, int32_t size) { return ListenerPoll(0, -1, buffer, size); }

    int32_t ExtractMessage(char* buffer, int32_t size);

    // Inspection for tests: sender count, and one sender's positions.
    size_t SenderCount();
    bool SenderState(const char* address, uint32_t* writePos, uint32_t* readPos, uint32_t* capacity);
    uint64_t HeldBytes();

protected:
    int32_t ListenerPoll(int32_t user, int socket, char* buffer, int32_t size) override;
    int32_t ListenerSent(int32_t user, int socket, int32_t tag) override;
    int32_t ListenerError(int32_t user, int socket) override;

private:
    bool Reserve(SenderBuffer* sender, uint32_t needed);
    void Release(SenderBuffer* sender);

    std::mutex m_callbackMutex;   // the callback and its user pointer change together
    SearchCallback m_callback = nullptr;
    void* m_callbackUser = nullptr;
    std::vector<SenderBuffer*> m_senders;
    RavnTools::CReadWriteMutex m_bufferLock;
    uint64_t m_heldBytes = 0;   // sum of the capacities of the data areas
};
