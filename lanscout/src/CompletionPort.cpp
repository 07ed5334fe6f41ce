/*
 * Turns datagram I/O into posted operations that finish as entries in a queue. A post tries the
 * system call at once; what would block stays with the socket until the reactor thread, waiting in
 * epoll, finishes it through HandleReady. Both routes end in Queue, and Get hands the entries out
 * in order. m_mutex covers the sockets and m_queueMutex the queue; where both are held, m_mutex is
 * taken first. Create must succeed before Associate, and Associate before a post.
 */
#include "CompletionPort.h"

#include "Framework.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

CCompletionPort::~CCompletionPort()
{
    Shutdown();
}

// The thread starts last because ReactorLoop uses both descriptors from its first pass. A failure
// closes what was opened and leaves -1, so Shutdown finds nothing to close.
bool CCompletionPort::Create()
{
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0)
        return false;
    // Non-blocking because ReactorLoop reads it until a read fails; a blocking read would hang
    // there.
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        close(m_epoll);
        m_epoll = -1;
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_wake;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev) != 0) {
        close(m_wake);
        close(m_epoll);
        m_wake = m_epoll = -1;
        return false;
    }
    try {
        m_reactor = std::thread(&CCompletionPort::ReactorLoop, this);
    } catch (...) {
        close(m_wake);
        close(m_epoll);
        m_wake = m_epoll = -1;
        return false;
    }
    return true;
}

bool CCompletionPort::Associate(int fd, CPerHandleData* key)
{
    if (fd < 0 || !key || m_epoll < 0)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sockets.count(fd))
        return false;
    epoll_event ev{};
    // No input or output is watched yet; UpdateInterest turns it on once a receive is posted or a
    // send has to wait.
    ev.events = 0;
    ev.data.fd = fd;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0)
        return false;
    Socket& socket = m_sockets[fd];
    // A plain pointer with no reference taken: the caller must keep the key alive until the
    // socket's completions have been taken.
    socket.key = key;
    return true;
}

// epoll is level-triggered here, so watching a writable socket with nothing to send, or a readable
// one with full staging and no receive, would make epoll_wait return at once over and over.
void CCompletionPort::UpdateInterest(int fd, Socket& socket)
{
    uint32_t wanted = 0;
    const bool roomToStage = socket.stagedBytes < kMaxStagedBytes && socket.staged.size() < kMaxStagedDatagrams;
    if (socket.receive || roomToStage)
        wanted |= EPOLLIN;
    if (!socket.sends.empty())
        wanted |= EPOLLOUT;
    if (wanted == socket.interest)
        return;
    epoll_event ev{};
    ev.events = wanted;
    ev.data.fd = fd;
    if (epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev) == 0)
        socket.interest = wanted;
}

int CCompletionPort::PostReceive(int fd, CPerIoData* op)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sockets.find(fd);
    if (it == m_sockets.end())
        return EBADF;
    // The slot holds a single record, so a second receive is refused until the first completes.
    if (it->second.receive)
        return EALREADY;
    it->second.receive = op;
    // A datagram already waiting completes the receive at once, without a
    // round through the reactor.
    TryReceive(it->second, fd);
    // Needed even if the receive finished at once, because the first post also starts the reading
    // ahead.
    UpdateInterest(fd, it->second);
    return 0;
}

// Makes one attempt. Success queues the completion; failure queues nothing and leaves errno in
// error, so the caller decides between waiting and reporting.
bool CCompletionPort::TrySend(int fd, Socket& socket, CPerIoData* op, int& error)
{
    const ssize_t sent = sendto(fd, op->bufferData, op->bufferLength, MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&op->peer), sizeof(sockaddr_in));
    if (sent >= 0) {
        CompletionEntry entry;
        entry.bytes = static_cast<uint32_t>(sent);
        entry.key = socket.key;
        entry.op = op;
        Queue(entry);
        error = 0;
        return true;
    }
    error = errno;
    return false;
}

int CCompletionPort::PostSend(int fd, CPerIoData* op)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sockets.find(fd);
    if (it == m_sockets.end())
        return EBADF;
    Socket& socket = it->second;
    // Tried at once only when no send is waiting, otherwise the new datagram would overtake older
    // ones.
    if (socket.sends.empty()) {
        int error = 0;
        if (TrySend(fd, socket, op, error))
            return 0;
        // These errors mean no room at the moment, so the send waits for the reactor. Another
        // error is returned with no completion queued, and the caller keeps the record.
        if (error != EAGAIN && error != EWOULDBLOCK && error != ENOBUFS)
            return error;
    }
    socket.sends.push_back(op);
    UpdateInterest(fd, socket);
    return 0;
}

void CCompletionPort::CloseSocket(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sockets.find(fd);
    if (it != m_sockets.end()) {
        Socket& socket = it->second;
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        if (socket.receive) {
            CompletionEntry entry;
            entry.key = socket.key;
            entry.op = socket.receive;
            entry.error = ECANCELED;
            Queue(entry);
        }
        for (CPerIoData* op : socket.sends) {
            CompletionEntry entry;
            entry.key = socket.key;
            entry.op = op;
            entry.error = ECANCELED;
            Queue(entry);
        }
        FreeStaged(socket);
        m_sockets.erase(it);
    }
    // Closed under the lock so the number cannot be reused by a new socket
    // before the old one is forgotten.
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

void CCompletionPort::Queue(const CompletionEntry& entry)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back(entry);
    }
    m_queueReady.notify_one();
}

bool CCompletionPort::Get(CompletionEntry& entry, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    // The predicate covers entries queued before the wait and spurious wake-ups. A timeout of 0
    // makes this a plain poll, which the last drain in Runtime::Shutdown uses.
    if (!m_queueReady.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_queue.empty(); }))
        return false;
    entry = m_queue.front();
    m_queue.pop_front();
    return true;
}

void CCompletionPort::PostEmpty()
{
    Queue(CompletionEntry());
}

void CCompletionPort::FreeStaged(Socket& socket)
{
    for (Staged& item : socket.staged)
        std::free(item.data);
    socket.staged.clear();
    socket.stagedBytes = 0;
}

// Reads until the kernel has no more or a limit is reached. On a 64-bit build a 100-byte datagram
// is charged 100 + 32 = 132 bytes, so 16384 of them reach the count limit at 2162688 bytes, before
// the 4 MiB limit.
void CCompletionPort::Stage(int fd, Socket& socket)
{
    static thread_local char scratch[65536];
    while (socket.stagedBytes < kMaxStagedBytes && socket.staged.size() < kMaxStagedDatagrams) {
        Staged item;
        socklen_t peerLength = sizeof item.peer;
        // MSG_TRUNC returns the datagram's real length even when it exceeds the buffer, which is
        // how TryReceive later recognises one that does not fit.
        const ssize_t got = recvfrom(fd, scratch, sizeof scratch, MSG_DONTWAIT | MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&item.peer), &peerLength);
        if (got < 0)
            return;   // drained (or an error, which the posted receive will meet)
        item.length = static_cast<size_t>(got);
        const size_t kept = std::min(item.length, sizeof scratch);
        if (kept > 0) {
            item.data = static_cast<char*>(std::malloc(kept));
            if (!item.data)
                return;   // the datagram is lost; the next ones may fit later
            std::memcpy(item.data, scratch, kept);
        }
        socket.staged.push_back(item);
        // The item's own size is charged too, so empty datagrams count. TryReceive must subtract
        // the same sum or the total drifts.
        socket.stagedBytes += kept + sizeof(Staged);
    }
}

void CCompletionPort::TryReceive(Socket& socket, int fd)
{
    CPerIoData* op = socket.receive;
    if (!op)
        return;
    // Staged datagrams arrived before those still in the kernel, so they are served first.
    if (!socket.staged.empty()) {
        Staged item = socket.staged.front();
        socket.staged.pop_front();
        const size_t kept = std::min(item.length, static_cast<size_t>(65536));
        socket.stagedBytes -= kept + sizeof(Staged);
        // A 1500-byte datagram for a 1024-byte record gives kept 1500 and copied 1024, and
        // completes with EMSGSIZE.
        const size_t copied = std::min(kept, static_cast<size_t>(op->bufferLength));
        if (copied > 0)
            std::memcpy(op->bufferData, item.data, copied);
        std::free(item.data);
        op->peer = item.peer;
        op->peerLength = sizeof(sockaddr_in);
        CompletionEntry entry;
        entry.key = socket.key;
        entry.op = op;
        entry.bytes = static_cast<uint32_t>(copied);
        if (item.length > op->bufferLength)
            entry.error = EMSGSIZE;   // did not fit: only its first bytes were taken
        socket.receive = nullptr;
        Queue(entry);
        return;
    }
    // recvfrom overwrites this with the size it stored, so it is set again before the call.
    op->peerLength = sizeof(sockaddr_in);
    const ssize_t got = recvfrom(fd, op->bufferData, op->bufferLength, MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&op->peer), &op->peerLength);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;   // nothing yet: the reactor completes it later
    CompletionEntry entry;
    entry.key = socket.key;
    entry.op = op;
    if (got < 0) {
        entry.error = errno;
    } else if (static_cast<size_t>(got) > op->bufferLength) {
        // The datagram did not fit: only its first bytes were read.
        entry.bytes = op->bufferLength;
        entry.error = EMSGSIZE;
    } else {
        entry.bytes = static_cast<uint32_t>(got);
    }
    socket.receive = nullptr;
    Queue(entry);
}

void CCompletionPort::HandleReady(int fd, uint32_t events)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Another thread may have closed the socket between epoll_wait and the lock, so it is looked
    // up again.
    auto it = m_sockets.find(fd);
    if (it == m_sockets.end())
        return;
    Socket& socket = it->second;
    if (events & EPOLLERR) {
        // Clear a pending asynchronous error so it is not reported again.
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    }
    if (events & (EPOLLIN | EPOLLERR)) {
        // The posted receive goes before the reading ahead so that it gets the oldest datagram.
        TryReceive(socket, fd);
        Stage(fd, socket);
    }
    if ((events & (EPOLLOUT | EPOLLERR)) && !socket.sends.empty()) {
        // Sends go out in posting order until the kernel has no room. One that fails for another
        // reason completes with its errno and is removed, so it does not hold up those behind it.
        while (!socket.sends.empty()) {
            CPerIoData* op = socket.sends.front();
            int error = 0;
            if (TrySend(fd, socket, op, error)) {
                socket.sends.pop_front();
                continue;
            }
            if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS)
                break;
            CompletionEntry entry;
            entry.key = socket.key;
            entry.op = op;
            entry.error = error;
            Queue(entry);
            socket.sends.pop_front();
        }
    }
    UpdateInterest(fd, socket);
}

void CCompletionPort::ReactorLoop()
{
    epoll_event events[64];
    while (!m_stop.load()) {
        // If the wait fails, n is -1, the inner loop is skipped and m_stop is tested again.
        const int n = epoll_wait(m_epoll, events, 64, 500);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == m_wake) {
                uint64_t value = 0;
                // The first read resets the counter to 0 and the next fails with EAGAIN. Left
                // unread, the descriptor would stay readable and the loop would spin.
                while (read(m_wake, &value, sizeof value) > 0) {
                }
                continue;
            }
            HandleReady(events[i].data.fd, events[i].events);
        }
    }
}

void CCompletionPort::Shutdown()
{
    if (m_reactor.joinable()) {
        m_stop.store(true);
        const uint64_t one = 1;
        if (write(m_wake, &one, sizeof one) < 0) {
            // The reactor still wakes within its bounded wait.
        }
        // The reactor must have ended before the descriptors are closed below, or it would wait on
        // a closed or reused number.
        m_reactor.join();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& item : m_sockets) {
            if (item.second.receive) {
                CompletionEntry entry;
                entry.key = item.second.key;
                entry.op = item.second.receive;
                entry.error = ECANCELED;
                Queue(entry);
            }
            for (CPerIoData* op : item.second.sends) {
                CompletionEntry entry;
                entry.key = item.second.key;
                entry.op = op;
                entry.error = ECANCELED;
                Queue(entry);
            }
            // The sockets stay in the map and open, so CloseSocket can still close them. Clearing
            // the lists keeps a second Shutdown from cancelling an operation twice.
            item.second.receive = nullptr;
            item.second.sends.clear();
            FreeStaged(item.second);
        }
    }
    if (m_wake >= 0)
        close(m_wake);
    if (m_epoll >= 0)
        close(m_epoll);
    m_wake = m_epoll = -1;
}
