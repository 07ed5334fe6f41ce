/*
 * Runs UDP sockets for listeners on shared background threads. Opening a client binds a socket,
 * registers its record with the process-wide Runtime and posts a receive. Completion threads take
 * finished operations from the CCompletionPort and call the client, which informs its listener and
 * posts the next operation. A posted operation holds one reference on its own record and one on
 * the socket's record, taken before the post and given back after completion or a failed post.
 * InitSearchWorkers must come before opening a client, because registration fails without a port.
 */
#include "Framework.h"

#include "CompletionPort.h"
#include "DebugPrint.h"
#include "OSEvent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// setupMutex serialises start and stop, and registryLock guards registry. port is atomic because
// PostReceive and PostSend read it without a lock.
struct Runtime
{
    std::mutex setupMutex;
    std::atomic<CCompletionPort*> port{nullptr};
    std::vector<std::thread> completionThreads;
    std::vector<std::thread> pollThreads;
    COSEvent stopEvent;
    std::list<CPerHandleData*> registry;
    RavnTools::CReadWriteMutex registryLock;
    std::atomic<int32_t> localPortCounter{10000};

    ~Runtime() { Shutdown(); }
    void Shutdown();
};

// Built on first use. Its destructor at process exit stops workers that still run, since
// destroying a joinable std::thread would terminate the process.
Runtime& State()
{
    static Runtime runtime;
    return runtime;
}

void CompletionThreadProc(CCompletionPort* port)
{
    for (;;) {
        CompletionEntry entry;
        if (!port->Get(entry, 1000))
            continue;
        if (!entry.op || !entry.key)
            return;
        CPerIoData* op = entry.op;
        CPerHandleData* handle = entry.key;
        // Read once, because DropRecords may set it to kOpNone meanwhile. A successful completion
        // that reads kOpNone makes no callback and just gives back its references.
        const int32_t operation = op->operation.load();

        if (entry.error != 0 || (entry.bytes == 0 && (operation == kOpReceive || operation == kOpSend))) {
            if (entry.error == 0)
                DebugPrint("send or receive error:%d----------------type:%d\n", entry.error, operation);
            {
                // Held during the callbacks. UnregisterSocket takes the same lock to clear
                // listener, so a client that has unregistered is no longer called from here.
                RavnTools::CReadWriteMutexLock lock(&handle->lock, true);
                if (handle->listener) {
                    handle->listener->OnError(handle->user, handle->callbackSocket);
                    // An empty or oversized datagram is dropped, but the socket
                    // keeps receiving: the receive is posted again.
                    const bool keepReceiving = operation == kOpReceive
                        && (entry.error == 0 || entry.error == EMSGSIZE);
                    // With deliver false, OnRecv skips the listener and only posts the receive
                    // again. A 0-byte datagram (error 0) gets here and so does EMSGSIZE; ECANCELED
                    // does not, which ends the chain of receives on a closed socket.
                    if (keepReceiving)
                        handle->listener->OnRecv(handle->user, handle->callbackSocket, op->bufferData, 0, false);
                }
            }
            op->Release();
            handle->Release();
            continue;
        }

        if (operation == kOpReceive) {
            RavnTools::CReadWriteMutexLock lock(&handle->lock, false, true, false);
            if (handle->listener)
                handle->listener->OnRecv(handle->user, handle->callbackSocket, op->bufferData, entry.bytes, true);
        } else if (operation == kOpSend) {
            RavnTools::CReadWriteMutexLock lock(&handle->lock, false, true, false);
            op->bytesSent += entry.bytes;
            if (handle->listener)
                handle->listener->OnSent(handle->user, handle->callbackSocket, op->tag);
        }
        // These are the references taken for the post. They go last because the callback uses the
        // record and its buffer; OnRecv has by then taken a new pair for its next post.
        op->Release();
        handle->Release();
    }
}

// Several threads walk the same registry, each with its own scratch buffer kept between rounds.
// One OnPoll result of 0 is enough to skip the 10 ms pause and start the next round at once.
void ListenerPollThreadProc(COSEvent* stopEvent)
{
    Runtime& state = State();
    char* scratch = nullptr;
    for (;;) {
        if (stopEvent->Wait(0) == COSEvent::kSignalled)
            break;
        if (!scratch) {
            scratch = static_cast<char*>(std::malloc(kPollBufferBytes));
            if (!scratch) {
                // Try again a little later; nothing is polled meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
        }
        bool busy = false;
        {
            // Held for the whole pass, callbacks included, so the list does not change under the
            // iterator. RegisterSocket and UnregisterSocket have to wait for the pass to end.
            RavnTools::CReadWriteMutexLock lock(&state.registryLock, false, true, false);
            for (CPerHandleData* record : state.registry) {
                record->AddRef();
                if (record->listener
                    && record->listener->OnPoll(record->user, record->callbackSocket, scratch, kPollBufferBytes) == 0)
                    busy = true;
                record->Release();
            }
        }
        if (!busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::free(scratch);
}

// The order matters: poll threads end first because they call into clients, then the port cancels
// what is posted, and then the completion threads are told to stop.
void Runtime::Shutdown()
{
    std::lock_guard<std::mutex> lock(setupMutex);
    CCompletionPort* current = port.load();
    // A null port means not started or already stopped, so a repeated call returns here.
    if (!current)
        return;
    stopEvent.Set();
    for (std::thread& thread : pollThreads)
        thread.join();
    pollThreads.clear();
    current->Shutdown();
    // A thread ends on the first empty entry it takes, so one is queued per thread. The queue is
    // first in, first out, so the operations just cancelled are taken before these.
    for (size_t i = 0; i < completionThreads.size(); ++i)
        current->PostEmpty();
    for (std::thread& thread : completionThreads)
        thread.join();
    completionThreads.clear();
    // Whatever completed after the last thread ended still gives its records back.
    CompletionEntry entry;
    while (current->Get(entry, 0)) {
        if (entry.op)
            entry.op->Release();
        if (entry.key)
            entry.key->Release();
    }
    stopEvent.Close();
    // Cleared before the delete so that later calls find null and fail instead of using a freed
    // port.
    port.store(nullptr);
    delete current;
}

// The result is in network byte order, and fallback must be too. inet_pton takes numeric IPv4 text
// only, so a host name fails and leaves address unchanged.
bool ParseAddress(const char* text, uint32_t fallback, uint32_t& address)
{
    if (!text) {
        address = fallback;
        return true;
    }
    in_addr parsed{};
    if (inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    address = parsed.s_addr;
    return true;
}

} // namespace

// ---------------------------------------------------------------- records

CPerIoData::CPerIoData() = default;
CPerIoData::~CPerIoData() = default;

int32_t CPerIoData::AddRef()
{
    return m_refCount.fetch_add(1) + 1;
}

// At a count of 0 the record is being deleted and must not be revived. A failed exchange reloads
// count, so if another thread drops it from 1 to 0 meanwhile, the loop ends and the result is
// false.
bool CPerIoData::TryAddRef()
{
    int32_t count = m_refCount.load();
    while (count > 0) {
        if (m_refCount.compare_exchange_weak(count, count + 1))
            return true;
    }
    return false;
}

int32_t CPerIoData::Release()
{
    // fetch_sub returns the old value, so just one caller sees 1 become 0 and deletes. The count
    // is kept in a local because the object may be gone at the return.
    const int32_t left = m_refCount.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

int32_t CPerHandleData::AddRef()
{
    return refCount.fetch_add(1) + 1;
}

int32_t CPerHandleData::Release()
{
    const int32_t left = refCount.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

// ---------------------------------------------------------------- set-up

int32_t InitSearchWorkers(bool withPoll)
{
    Runtime& state = State();
    std::lock_guard<std::mutex> lock(state.setupMutex);
    // Already running counts as success; withPoll is not looked at then.
    if (state.port.load())
        return 1;
    CCompletionPort* port = new (std::nothrow) CCompletionPort;
    if (!port)
        return -1;
    if (!port->Create()) {
        delete port;
        return -1;
    }
    state.port.store(port);
    // The result may be 0 when the number is unknown. With 8 processors, 9 completion threads
    // start and, with polling, 16 poll threads.
    unsigned processors = std::thread::hardware_concurrency();
    if (processors == 0)
        processors = 1;
    try {
        for (unsigned i = 0; i < processors + 1; ++i)
            state.completionThreads.emplace_back(CompletionThreadProc, port);
        if (withPoll) {
            if (state.stopEvent.Create(true, false) != 0)
                return -1;
            for (unsigned i = 0; i < processors * 2; ++i)
                state.pollThreads.emplace_back(ListenerPollThreadProc, &state.stopEvent);
        }
    } catch (const std::system_error&) {
        return -1;
    }
    return 1;
}

void ShutdownSearchWorkers()
{
    State().Shutdown();
}

void SearchWorkerCounts(int* completionThreads, int* pollThreads)
{
    Runtime& state = State();
    // Keeps the vectors from growing or being cleared while they are measured.
    std::lock_guard<std::mutex> lock(state.setupMutex);
    if (completionThreads)
        *completionThreads = static_cast<int>(state.completionThreads.size());
    if (pollThreads)
        *pollThreads = static_cast<int>(state.pollThreads.size());
}

int32_t RegisterSocket(int socket, CPerHandleData* record)
{
    Runtime& state = State();
    RavnTools::CReadWriteMutexLock lock(&state.registryLock, true);
    CCompletionPort* port = state.port.load();
    if (!port || socket < 0 || !record)
        return -1;
    // Comes before the registry entry, so a descriptor the port refuses, such as one already
    // associated, leaves nothing to undo.
    if (!port->Associate(socket, record))
        return -1;
    state.registry.push_back(record);
    // The registry's own reference, given back by UnregisterSocket.
    record->AddRef();
    return 1;
}

// The record leaves the registry so that polling stops, then loses its listener so that
// completions no longer reach the client, and then the socket is closed. The operations this
// cancels only release their references. The caller must hold a reference of its own, as record is
// used until the end.
void UnregisterSocket(int socket, CPerHandleData* record)
{
    Runtime& state = State();
    RavnTools::CReadWriteMutexLock lock(&state.registryLock, true);
    bool registered = false;
    if (record) {
        for (auto it = state.registry.begin(); it != state.registry.end(); ++it) {
            if (*it == record) {
                state.registry.erase(it);
                registered = true;
                break;
            }
        }
        {
            RavnTools::CReadWriteMutexLock recordLock(&record->lock, true);
            record->listener = nullptr;
        }
    }
    if (socket >= 0) {
        CCompletionPort* port = state.port.load();
        if (port)
            port->CloseSocket(socket);   // cancels what is still posted on it
        else {
            // Without a port nothing can be posted on the socket, so it is closed directly.
            shutdown(socket, SHUT_RDWR);
            close(socket);
        }
    }
    // Only a record found in the list carries the registry's reference. StartReceiving also comes
    // here with one that was not added, or with null.
    if (registered)
        record->Release();
}

// Turns the port's errno into 1 or -1. The caller must take the references on both records
// beforehand, because a completion thread may finish the operation before this returns.
int32_t PostReceive(int socket, CPerIoData* record)
{
    CCompletionPort* port = State().port.load();
    if (!port || socket < 0 || !record)
        return -1;
    record->peerLength = sizeof(sockaddr_in);
    return port->PostReceive(socket, record) == 0 ? 1 : -1;
}

// Follows the same reference rule as PostReceive. The destination must already be in the record's
// peer.
int32_t PostSend(int socket, CPerIoData* record)
{
    CCompletionPort* port = State().port.load();
    if (!port || socket < 0 || !record)
        return -1;
    return port->PostSend(socket, record) == 0 ? 1 : -1;
}

// Hands out ports 10000 to 19999 in turn. The counter starts at 10000, so the first result is
// 10001, and after 19999 the 20000 wraps to 10000. If another thread moves the counter first, the
// exchange reloads current and next is worked out again.
uint16_t NextLocalPort()
{
    std::atomic<int32_t>& counter = State().localPortCounter;
    int32_t current = counter.load();
    int32_t next;
    do {
        next = current + 1;
        if (next >= 20000)
            next = 10000;
    } while (!counter.compare_exchange_weak(current, next));
    return static_cast<uint16_t>(next);
}

int32_t LocalHostAddress(char* text, size_t size)
{
    char host[256] = {};
    // One byte is held back so that the zero-filled array stays terminated even if the name is cut
    // off.
    if (gethostname(host, sizeof host - 1) != 0)
        return -1;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return -1;
    int32_t result = -1;
    for (addrinfo* item = found; item; item = item->ai_next) {
        if (item->ai_family != AF_INET)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(item->ai_addr);
        // Fails when text is too small, which leaves result at -1. Only the first IPv4 address is
        // used, whether or not it fits.
        if (inet_ntop(AF_INET, &address->sin_addr, text, static_cast<socklen_t>(size)))
            result = 1;
        break;
    }
    freeaddrinfo(found);
    return result;
}

// ---------------------------------------------------------------- socket objects

ITPObject::ITPObject(ITPListener* listener, int32_t user)
    : m_user(user)
    , m_listener(listener)
{
}

TPUDPClient::TPUDPClient(ITPListener* listener, int32_t user)
    : ITPObject(listener, user)
{
}

TPUDPClient::~TPUDPClient()
{
    // Must happen before the members are destroyed, since the worker threads call this object
    // through the socket record's listener.
    Close();
}

// m_socket is set only at the end, so until the socket is bound and non-blocking a failure just
// closes the local fd and the client still counts as closed.
int32_t TPUDPClient::CreateSocket()
{
    if (m_socket.load() >= 0)
        return -1;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Address and port are already in network byte order. Port 0 selects the other branch: the
    // host's own address with a port from NextLocalPort.
    if (m_localPort != 0) {
        local.sin_addr.s_addr = m_localAddress;
        local.sin_port = m_localPort;
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            return -1;
        }
    } else {
        char text[32] = {};
        if (LocalHostAddress(text, sizeof text) != 1 || inet_pton(AF_INET, text, &local.sin_addr) != 1) {
            close(fd);
            return -1;
        }
        bool bound = false;
        // The port range has 10000 values, so a lone caller tries each port once before giving up.
        for (int attempt = 0; attempt < 10000 && !bound; ++attempt) {
            local.sin_port = htons(NextLocalPort());
            bound = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        }
        if (!bound) {
            close(fd);
            return -1;
        }
        // Kept so that a later Open without a local address binds the same address and port again.
        m_localAddress = local.sin_addr.s_addr;
        m_localPort = local.sin_port;
    }
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    if (m_receiveBufferSize > 0) {
        // The size counts payload bytes. The kernel charges each datagram's
        // bookkeeping as well (more than the payload of a small datagram),
        // so it is asked for several times as much; it caps what it grants.
        const int requested = m_receiveBufferSize * kReceiveBufferScale;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &requested, sizeof requested);
    }
    if (m_sendBufferSize > 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &m_sendBufferSize, sizeof m_sendBufferSize);
    m_socket.store(fd);
    return 1;
}

// Builds the receive record with its buffer and the socket record that names this object as
// listener. The members are set only once both exist, so a failure leaves them untouched.
int32_t TPUDPClient::PrepareReceive()
{
    char* bytes = static_cast<char*>(std::malloc(kReceiveBufferBytes));
    if (!bytes)
        return -1;
    CAutoBuffer* buffer = CAutoBuffer::Create(kReceiveBufferBytes, bytes, false);
    if (!buffer) {
        std::free(bytes);
        return -1;
    }
    CPerIoData* receive = new (std::nothrow) CPerIoData;
    if (!receive) {
        delete buffer;
        return -1;
    }
    receive->buffer = buffer;
    receive->bufferData = buffer->Data();
    receive->bufferLength = static_cast<uint32_t>(buffer->Size());
    receive->operation = kOpReceive;
    receive->transport = kTransportDatagram;

    CPerHandleData* handle = new (std::nothrow) CPerHandleData;
    if (!handle) {
        receive->Release();
        return -1;
    }
    handle->socket = m_socket.load();
    handle->callbackSocket = handle->socket;
    handle->user = m_user;
    handle->listener = this;
    m_receiveRecord = receive;
    m_socketRecord = handle;
    return 1;
}

// Gives back the client's own references. An operation still in the queue holds its own, so the
// records may outlive this call. Clearing the pointers makes a second call do nothing.
void TPUDPClient::DropRecords()
{
    if (m_socketRecord) {
        m_socketRecord->Release();
        m_socketRecord = nullptr;
    }
    if (m_receiveRecord) {
        m_receiveRecord->operation = kOpNone;
        m_receiveRecord->transport = 0;
        m_receiveRecord->Release();
        m_receiveRecord = nullptr;
    }
}

int32_t TPUDPClient::StartReceiving()
{
    const int fd = m_socket.load();
    if (PrepareReceive() == 1 && RegisterSocket(fd, m_socketRecord) == 1) {
        // One reference on each record for the operation, on top of the client's own; the failed
        // post below returns them.
        m_receiveRecord->AddRef();
        m_socketRecord->AddRef();
        if (PostReceive(fd, m_receiveRecord) == 1)
            return 1;
        m_receiveRecord->Release();
        m_socketRecord->Release();
    }
    // Cleared first so that Send refuses from here on; UnregisterSocket then closes fd. If
    // PrepareReceive failed, m_socketRecord is null and only the socket needs closing.
    m_socket.store(kInvalidSocket);
    UnregisterSocket(fd, m_socketRecord);
    DropRecords();
    return -1;
}

int32_t TPUDPClient::Open(const char* localAddress, uint16_t localPort, const char* remoteAddress, uint16_t remotePort)
{
    if (!localAddress)
        return -1;
    uint32_t local = 0;
    if (!ParseAddress(localAddress, 0, local))
        return -1;
    // Tested before the members change, so a refused second Open leaves the settings of the open
    // socket alone.
    if (m_socket.load() >= 0)
        return -1;
    m_localAddress = local;
    m_localPort = htons(localPort);
    // The qualified name keeps the call in this class, even for an object of a derived class with
    // its own Open.
    return TPUDPClient::Open(remoteAddress, remotePort);
}

int32_t TPUDPClient::Open(const char* remoteAddress, uint16_t remotePort)
{
    uint32_t remote = 0;
    if (!ParseAddress(remoteAddress, htonl(INADDR_ANY), remote))
        return -1;
    if (CreateSocket() != 1)
        return -1;
    m_remoteAddress = remote;
    m_remotePort = htons(remotePort);
    return StartReceiving();
}

int32_t TPUDPClient::Close()
{
    // The exchange hands the descriptor to one caller only, so two Close calls cannot both close
    // it. On a closed client the rest finds nothing to release and the result is still 1.
    const int fd = m_socket.exchange(kInvalidSocket);
    if (m_socketRecord || fd >= 0)
        UnregisterSocket(fd, m_socketRecord);
    DropRecords();
    RavnTools::CReadWriteMutexLock lock(&m_sendLock, true);
    // These were not posted and hold no record references, so deleting them is enough. A send
    // already with the port comes back through the queue instead.
    for (PendingSend* pending : m_pendingSends)
        delete pending;
    m_pendingSends.clear();
    // Lets the first Send after a new Open go straight to the port.
    m_sendIdle = true;
    return 1;
}

// One send is with the port at a time. Later ones wait in m_pendingSends until OnSent posts them,
// which keeps them in order.
int32_t TPUDPClient::Send(int32_t tag, const CAutoBufferPtr& buffer)
{
    if (!buffer || !buffer->Data())
        return -1;
    RavnTools::CReadWriteMutexLock lock(&m_sendLock, true);
    // With m_maxQueuedSends at 5, a queue of 5 still accepts one more (5 >= 6 is false) and a
    // queue of 6 refuses, so 6 can wait besides the one in flight.
    if (static_cast<int32_t>(m_pendingSends.size()) >= m_maxQueuedSends + 1)
        return -1;
    const int fd = m_socket.load();
    if (fd < 0 || !m_socketRecord)
        return -1;
    if (m_sendIdle) {
        CPerIoData* record = new (std::nothrow) CPerIoData;
        if (!record)
            return -1;
        record->buffer = buffer;
        record->bufferData = buffer->Data();
        record->bufferLength = static_cast<uint32_t>(buffer->Size());
        record->operation = kOpSend;
        record->transport = kTransportDatagram;
        record->peer.sin_family = AF_INET;
        record->peer.sin_addr.s_addr = m_remoteAddress;
        record->peer.sin_port = m_remotePort;
        record->tag = tag;
        record->bytesToSend = record->bufferLength;
        m_socketRecord->AddRef();
        if (PostSend(fd, record) != 1) {
            record->Release();
            m_socketRecord->Release();
            return -1;
        }
        // The datagram may already have completed, but OnSent needs m_sendLock, held here, so it
        // sets the flag back to true after this line and not before it.
        m_sendIdle = false;
        return 1;
    }
    PendingSend* pending = new (std::nothrow) PendingSend;
    if (!pending)
        return -1;
    pending->tag = tag;
    pending->socket = fd;
    pending->buffer = buffer;
    m_pendingSends.push_back(pending);
    return 1;
}

size_t TPUDPClient::QueuedSends()
{
    RavnTools::CReadWriteMutexLock lock(&m_sendLock, true);
    // The send in flight is not in this list and is not counted.
    return m_pendingSends.size();
}

int32_t TPUDPClient::OnRecv(int32_t user, int socket, char* buffer, uint32_t bytes, bool deliver)
{
    CPerIoData* receive = m_receiveRecord;
    if (m_listener && deliver && receive) {
        char sender[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &receive->peer.sin_addr, sender, sizeof sender);
        // The listener must be done with buffer when it returns, because the receive posted below
        // writes into the same memory.
        m_listener->OnReceive(user, socket, buffer, static_cast<int32_t>(bytes), sender);
    }
    if (!m_socketRecord || !receive)
        return 1;
    // The completion thread releases the finished operation's pair after this method returns, so
    // the next post needs its own.
    m_socketRecord->AddRef();
    if (!receive->TryAddRef()) {
        m_socketRecord->Release();
        return 1;
    }
    // Once Close has run, the descriptor is -1, the post fails and the new references are given
    // back.
    if (PostReceive(m_socket.load(), receive) != 1) {
        receive->Release();
        m_socketRecord->Release();
    }
    return 1;
}

// Lets one poll thread at a time into the listener. The others get 1, which counts as idle. The
// flag stands in for the lock during the callback, so those threads move on at once instead of
// waiting.
int32_t TPUDPClient::OnPoll(int32_t user, int socket, char* buffer, int32_t size)
{
    {
        RavnTools::CReadWriteMutexLock lock(&m_pollLock, true);
        if (m_pollBusy)
            return 1;
        m_pollBusy = true;
    }
    const int32_t result = m_listener ? m_listener->OnPoll(user, socket, buffer, size) : 1;
    {
        RavnTools::CReadWriteMutexLock lock(&m_pollLock, true);
        m_pollBusy = false;
    }
    return result;
}

int32_t TPUDPClient::OnError(int32_t user, int socket)
{
    if (m_listener)
        m_listener->OnError(user, socket);
    return 1;
}

int32_t TPUDPClient::OnSent(int32_t user, int socket, int32_t tag)
{
    {
        RavnTools::CReadWriteMutexLock lock(&m_sendLock, true);
        // The finished send has freed the slot; it is taken again below if the next waiting send
        // is posted.
        m_sendIdle = true;
        if (!m_pendingSends.empty() && m_socketRecord) {
            PendingSend* head = m_pendingSends.front();
            CPerIoData* record = new (std::nothrow) CPerIoData;
            if (record) {
                record->buffer = head->buffer;
                record->bufferData = head->buffer->Data();
                record->bufferLength = static_cast<uint32_t>(head->buffer->Size());
                record->operation = kOpSend;
                record->transport = kTransportDatagram;
                record->peer.sin_family = AF_INET;
                record->peer.sin_addr.s_addr = m_remoteAddress;
                record->peer.sin_port = m_remotePort;
                record->tag = head->tag;
                record->bytesToSend = record->bufferLength;
                m_socketRecord->AddRef();
                if (PostSend(head->socket, record) == 1) {
                    // Removed only after the port has accepted the send, so a failed post does not
                    // lose the datagram.
                    m_pendingSends.pop_front();
                    delete head;
                    m_sendIdle = false;
                } else {
                    record->Release();
                    m_socketRecord->Release();
                }
            }
        }
    }
    // Called after m_sendLock is released, so the listener can call Send from here without waiting
    // on a lock its own thread holds.
    if (m_listener)
        m_listener->OnSent(user, socket, tag);
    return 1;
}

TPBroadcast::TPBroadcast(ITPListener* listener, int32_t user)
    : TPUDPClient(listener, user)
{
}

int32_t TPBroadcast::Open(const char* localAddress, uint16_t localPort, const char* remoteAddress, uint16_t remotePort)
{
    uint32_t local = 0;
    // A null local address means all interfaces here, whereas TPUDPClient::Open refuses it.
    if (!ParseAddress(localAddress, htonl(INADDR_ANY), local))
        return -1;
    if (m_socket.load() >= 0)
        return -1;
    m_localAddress = local;
    m_localPort = htons(localPort);
    return TPBroadcast::Open(remoteAddress, remotePort);
}

int32_t TPBroadcast::Open(const char* remoteAddress, uint16_t remotePort)
{
    uint32_t remote = 0;
    if (!ParseAddress(remoteAddress, htonl(INADDR_BROADCAST), remote))
        return -1;
    if (m_socket.load() >= 0)
        return -1;
    m_remoteAddress = remote;
    m_remotePort = htons(remotePort);
    if (CreateSocket() != 1)
        return -1;
    const int on = 1;
    // Without this option the kernel refuses sends to a broadcast address with EACCES.
    setsockopt(m_socket.load(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    return StartReceiving();
}
