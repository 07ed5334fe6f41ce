#pragma once
// A completion queue for datagram sockets built on epoll.
//
// Operations are posted on an associated socket and finish later as
// completions that the completion threads take from the queue, one record per
// operation. A reactor thread watches the sockets that have work posted,
// performs the receive or send when the socket is ready and queues the
// completion. Closing a socket through the port cancels every operation still
// posted on it: each comes out of the queue as a completion with the error
// ECANCELED, so the owner of the operation record always gets it back.

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

class CPerIoData;
class CPerHandleData;

struct CompletionEntry
{
    uint32_t bytes = 0;
    CPerHandleData* key = nullptr;
    CPerIoData* op = nullptr;
    int error = 0;        // 0, or the errno of a failed operation
};

class CCompletionPort
{
public:
    CCompletionPort() = default;
    ~CCompletionPort();
    CCompletionPort(const CCompletionPort&) = delete;
    CCompletionPort& operator=(const CCompletionPort&) = delete;

    // Creates the epoll set and starts the reactor thread. false on failure.
    bool Create();
    bool Associate(int fd, CPerHandleData* key);
    // 0 when the operation is posted (it completes later), else an errno.
    int PostReceive(int fd, CPerIoData* op);
    int PostSend(int fd, CPerIoData* op);
    // Cancels the operations posted on the socket, forgets it and closes it.
    void CloseSocket(int fd);

    // Waits at most timeoutMs for a completion; false when none came.
    bool Get(CompletionEntry& entry, int timeoutMs);
    // Queues an empty completion (no key, no record): it ends one completion thread.
    void PostEmpty();
    // Stops the reactor; operations still posted complete as cancelled.
    void Shutdown();

private:
public:
    // Datagrams read ahead of the posted receives, per socket. The kernel
    // charges each datagram's overhead against the socket's receive buffer,
    // so a burst of small datagrams would overflow it long before its size in
    // payload bytes; the reactor drains readable sockets into this queue.
    static constexpr size_t kMaxStagedBytes = 4u * 1024 * 1024;
    static constexpr size_t kMaxStagedDatagrams = 16384;

private:
    struct Staged
    {
        char* data = nullptr;       // min(length, kStageChunk) bytes
        size_t length = 0;          // the datagram's real length
        sockaddr_in peer{};
    };

    struct Socket
    {
        CPerHandleData* key = nullptr;
        CPerIoData* receive = nullptr;
        std::deque<CPerIoData*> sends;
        std::deque<Staged> staged;
        size_t stagedBytes = 0;
        uint32_t interest = 0;
    };

    void Stage(int fd, Socket& socket);
    static void FreeStaged(Socket& socket);

    void ReactorLoop();
    void HandleReady(int fd, uint32_t events);
    void TryReceive(Socket& socket, int fd);
    void UpdateInterest(int fd, Socket& socket);
    bool TrySend(int fd, Socket& socket, CPerIoData* op, int& error);
    void Queue(const CompletionEntry& entry);

    std::mutex m_mutex;                       // guards m_sockets and the socket calls on them
    std::unordered_map<int, Socket> m_sockets;
    std::mutex m_queueMutex;
    std::condition_variable m_queueReady;
    std::deque<CompletionEntry> m_queue;
    int m_epoll = -1;
    int m_wake = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_reactor;
};
