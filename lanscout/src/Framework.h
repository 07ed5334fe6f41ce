#pragma once
// Completion-port UDP framework: one process-wide completion port, a pool of
// completion threads dispatching finished receives and sends to the socket
// objects, and a pool of poll threads asking every registered socket object
// for complete messages.

#include "AutoBuffer.h"
#include "RavnTools.h"

#include <netinet/in.h>

#include <cstdint>
#include <deque>

class ITPListener;

constexpr int32_t kOpNone = 0;
constexpr int32_t kOpReceive = 1;
constexpr int32_t kOpSend = 2;
constexpr int32_t kTransportDatagram = 2;
constexpr int32_t kReceiveBufferBytes = 32768;
constexpr int32_t kPollBufferBytes = 524288;
constexpr int kInvalidSocket = -1;
constexpr int kReceiveBufferScale = 8;

// One overlapped operation.
class CPerIoData
{
public:
    CPerIoData();
    virtual ~CPerIoData();
    CPerIoData(const CPerIoData&) = delete;
    CPerIoData& operator=(const CPerIoData&) = delete;

    int32_t AddRef();
    // Adds a reference unless the count has already reached 0.
    bool TryAddRef();
    int32_t Release();

    uint32_t bufferLength = 0;
    char* bufferData = nullptr;
    std::atomic<int32_t> operation{kOpNone};
    std::atomic<int32_t> transport{kTransportDatagram};
    CAutoBufferPtr buffer;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof(sockaddr_in);
    uint32_t bytesToSend = 0;
    uint32_t bytesSent = 0;
    int32_t tag = 0;
    int32_t reserved = 0;

private:
    std::atomic<int32_t> m_refCount{1};
};

class IOCPListener
{
public:
    virtual ~IOCPListener() = default;
    virtual int32_t OnRecv(int32_t user, int socket, char* buffer, uint32_t bytes, bool deliver) = 0;
    virtual int32_t OnPoll(int32_t user, int socket, char* buffer, int32_t size) = 0;
    virtual int32_t OnError(int32_t user, int socket) = 0;
    virtual int32_t OnSent(int32_t user, int socket, int32_t tag) = 0;
};

// One socket on the port; its address is the completion key.
class CPerHandleData
{
public:
    CPerHandleData() = default;
    virtual ~CPerHandleData() = default;
    CPerHandleData(const CPerHandleData&) = delete;
    CPerHandleData& operator=(const CPerHandleData&) = delete;

    int32_t AddRef();
    int32_t Release();

    int socket = kInvalidSocket;
    std::atomic<int32_t> refCount{1};
    int32_t user = 0;
    int callbackSocket = kInvalidSocket;
    IOCPListener* listener = nullptr;          // guarded by lock (and the registry lock)
    RavnTools::CReadWriteMutex lock;
};

class ITPListener
{
public:
    virtual ~ITPListener() = default;
    virtual int32_t OnReceive(int32_t user, int socket, const char* data, int32_t length, const char* sender) = 0;
    virtual int32_t OnPoll(int32_t user, int socket, char* buffer, int32_t size) = 0;
    virtual int32_t OnSent(int32_t user, int socket, int32_t tag) = 0;
    virtual int32_t OnConnect(int32_t user, int socket, const char* address, int32_t port) = 0;
    virtual int32_t OnAccept(int32_t user, int socket) = 0;
    virtual int32_t OnError(int32_t user, int socket) = 0;
    virtual int32_t OnClose(int32_t user, int socket) = 0;
};

class ITPObject
{
public:
    ITPObject(ITPListener* listener, int32_t user);
    virtual ~ITPObject() = default;
    ITPObject(const ITPObject&) = delete;
    ITPObject& operator=(const ITPObject&) = delete;

    int Socket() const { return m_socket; }
    uint16_t LocalPort() const { return ntohs(m_localPort); }
    uint32_t LocalAddress() const { return m_localAddress; }

protected:
    uint32_t m_remoteAddress = 0;      // network order
    uint16_t m_remotePort = 0;         // network order
    uint32_t m_localAddress = 0;       // network order, 0 = any
    uint16_t m_localPort = 0;          // network order, 0 = choose one
    std::atomic<int> m_socket{kInvalidSocket};
    int32_t m_user = 0;
    ITPListener* m_listener = nullptr;
    int32_t m_receiveBufferSize = 102400;
    int32_t m_sendBufferSize = 65536;
    int32_t m_maxQueuedSends = 1000;
};

struct PendingSend
{
    int32_t tag = 0;
    int socket = kInvalidSocket;
    CAutoBufferPtr buffer;
};

class TPUDPClient : public ITPObject, public IOCPListener
{
public:
    TPUDPClient(ITPListener* listener, int32_t user);
    ~TPUDPClient() override;

    virtual int32_t Close();
    virtual int32_t Open(const char* localAddress, uint16_t localPort, const char* remoteAddress, uint16_t remotePort);
    virtual int32_t Open(const char* remoteAddress, uint16_t remotePort);
    virtual int32_t Send(int32_t tag, const CAutoBufferPtr& buffer);

    int32_t OnRecv(int32_t user, int socket, char* buffer, uint32_t bytes, bool deliver) override;
    int32_t OnPoll(int32_t user, int socket, char* buffer, int32_t size) override;
    int32_t OnError(int32_t user, int socket) override;
    int32_t OnSent(int32_t user, int socket, int32_t tag) override;

    size_t QueuedSends();

protected:
    int32_t CreateSocket();
    int32_t PrepareReceive();
    // Registers the socket, posts the first receive; on failure undoes all.
    int32_t StartReceiving();
    void DropRecords();

    CPerIoData* m_receiveRecord = nullptr;
    CPerHandleData* m_socketRecord = nullptr;
    bool m_sendIdle = true;
    std::deque<PendingSend*> m_pendingSends;
    RavnTools::CReadWriteMutex m_sendLock;
    bool m_pollBusy = false;
    RavnTools::CReadWriteMutex m_pollLock;
};

class TPBroadcast : public TPUDPClient
{
public:
    TPBroadcast(ITPListener* listener, int32_t user);

    int32_t Open(const char* localAddress, uint16_t localPort, const char* remoteAddress, uint16_t remotePort) override;
    int32_t Open(const char* remoteAddress, uint16_t remotePort) override;
};

// Set-up: 1 on success (also when done before), -1 on failure.
int32_t InitSearchWorkers(bool withPoll);
// Stops and joins every worker thread; used when the library is unloaded.
void ShutdownSearchWorkers();
// Number of worker threads started (completion, poll).
void SearchWorkerCounts(int* completionThreads, int* pollThreads);

int32_t RegisterSocket(int socket, CPerHandleData* record);
void UnregisterSocket(int socket, CPerHandleData* record);
int32_t PostReceive(int socket, CPerIoData* record);
int32_t PostSend(int socket, CPerIoData* record);
uint16_t NextLocalPort();
int32_t LocalHostAddress(char* text, size_t size);
