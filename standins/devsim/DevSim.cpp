/*
 * Runs the simulated devices together with their control, directory and LAN search ports. One
 * thread accepts connections, and each connection gets a reader and a writer thread. A request
 * goes from readerLoop() to the handler for its port's role, and its answer goes through reply(),
 * deliver() and enqueue() to writerLoop(). A scheduler thread feeds media into the same queues,
 * fires the scenario's timed events and reaps closed connections. Streams are shared under
 * m_streamMu and connections under m_connMu; a connection's qmu may be taken while holding either,
 * and code holding qmu takes no further lock.
 */
#include "standins/devsim/DevSim.h"

#include "standins/simlink/JsonFields.h"
#include "standins/simlink/SimProtocol.h"
#include "standins/simlink/SimSocket.h"
#include "standins/player/StreamFrameHeader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devsim {

using namespace simlink;

namespace {
// What may wait to be sent to one peer: media beyond kQueueLimit is dropped;
// beyond the hard limit the peer is taken as one that never reads and its
// connection ends. Before login (and on the control and directory ports)
// the hard limit is far lower: such a peer gets only small answers.
const size_t kQueueLimit = 8u * 1024u * 1024u;
// 16 MiB. The gap above kQueueLimit leaves room for answers: once 8 MiB wait, media is refused
// while replies still get in.
const size_t kHardQueueLimit = 2 * kQueueLimit;
const size_t kSmallQueueLimit = 1024u * 1024u;
// The receive buffer of a connection.
const size_t kReceiveChunk = 16u * 1024u;

int alarmKindValid(const std::string& k)
{
    static const char* kinds[] = {"input", "motion", "tampering", "videoLoss", "diskFull", "diskError"};
    for (const char* x : kinds)
        if (k == x)
            return 1;
    return 0;
}
} // namespace

// Sorting needs the server's own copy of the scenario. m_nextEvent only moves forward, so with
// times 500 and 100 left unsorted the second event would not fire until 500 ms.
Server::Server(const Scenario& scenario)
    : m_scenario(scenario)
{
    // The scheduler only looks at the next event: keep them in time order
    // (stable, so events of one time run as listed).
    std::stable_sort(m_scenario.events.begin(), m_scenario.events.end(),
                     [](const EventSetup& a, const EventSetup& b) { return a.atMs < b.atMs; });
}

// The threads use this object, so they have to be joined before its members go. After an earlier
// stop() the call returns at once.
Server::~Server()
{
    stop();
}

// Milliseconds since the epoch of Clock. The code compares these values only with each other, for
// ages and timeouts.
int64_t Server::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Opens every socket first, then fills the listener maps, and starts threads last, so a port that
// can't be opened is reported before anything runs. On failure stop() closes what was opened; it
// also latches m_stopping, which nothing here clears, so a Server can be started only once.
bool Server::start(std::string* error)
{
    // Written to when the listener set changes or the server stops, to wake acceptLoop() from its
    // poll. Non-blocking, so reading it while its counter is zero returns instead of hanging.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        if (error)
            *error = "eventfd failed";
        return false;
    }
    for (const DeviceSetup& setup : m_scenario.devices) {
        auto d = std::make_unique<Device>();
        d->setup = setup;
        d->dropsLeft = setup.dropAfterLogin;
        seedConfigs(*d);
        seedDecoderTours(*d);
        for (const BadAnswerRule& rule : setup.badAnswers)
            d->bad.apply(rule);
        d->listenFd = listenTcp(setup.address, uint16_t(setup.port), &d->port, error);
        // This device is not in m_devices yet, so stop() won't visit it; it has no open listener
        // to close either.
        if (d->listenFd < 0) {
            stop();
            return false;
        }
        m_devices.push_back(std::move(d));
    }
    m_controlFd = listenTcp(m_scenario.address, uint16_t(m_scenario.controlPort), &m_controlPort, error);
    if (m_controlFd < 0) {
        stop();
        return false;
    }
    // A negative port number turns the directory off, and likewise the LAN search below.
    if (m_scenario.directoryPort >= 0) {
        m_directoryFd = listenTcp(m_scenario.address, uint16_t(m_scenario.directoryPort), &m_directoryPort, error);
        if (m_directoryFd < 0) {
            stop();
            return false;
        }
    }
    if (m_scenario.lanSearchPort >= 0) {
        m_lanFd = bindUdp(m_scenario.address, uint16_t(m_scenario.lanSearchPort), &m_lanPort, error);
        if (m_lanFd < 0) {
            stop();
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_listenMu);
        // Control and directory listeners belong to no device, hence the null; the role tells them
        // apart. The maps must be filled before the acceptor starts, as it builds its poll list
        // from them.
        m_listeners[m_controlFd] = nullptr;
        m_listenRoles[m_controlFd] = ROLE_CONTROL;
        if (m_directoryFd >= 0) {
            m_listeners[m_directoryFd] = nullptr;
            m_listenRoles[m_directoryFd] = ROLE_DIRECTORY;
        }
        for (auto& d : m_devices) {
            m_listeners[d->listenFd] = d.get();
            m_listenRoles[d->listenFd] = ROLE_DEVICE;
            d->clockOffset = d->setup.clockOffsetSeconds;
        }
    }
    // Set before the scheduler thread starts, because the times of scenario events count from
    // here.
    m_startTime = Clock::now();
    m_started = true;
    m_acceptor = std::thread(&Server::acceptLoop, this);
    if (m_lanFd >= 0)
        m_lan = std::thread(&Server::lanLoop, this);
    m_scheduler = std::thread(&Server::schedulerLoop, this);
    // Warm the encoded loops of every configured size in the background.
    std::vector<StreamSetup> sizes;
    for (const auto& d : m_devices) {
        sizes.push_back(d->setup.streams.main);
        sizes.push_back(d->setup.streams.sub);
        for (const auto& pc : d->setup.perChannel) {
            sizes.push_back(pc.main);
            sizes.push_back(pc.sub);
        }
    }
    // The sizes are captured by copy because the vector dies when start() returns. m_stopping is
    // looked at between sizes, so stop() waits for one get() at most. A failure is ignored here:
    // live.open asks for the loop again and reports the error to its client.
    m_warmer = std::thread([this, sizes] {
        for (const StreamSetup& s : sizes) {
            if (m_stopping)
                return;
            m_loops.get(s.width, s.height, s.fps, nullptr);
        }
    });
    return true;
}

// Takes things down in the order of their use: wake and join the shared threads, end the
// connections, then close the listening sockets. It joins the reader threads, so it must not be
// called from one of them.
void Server::stop()
{
    // Only the first caller does the work. A later or concurrent call returns at once, without
    // waiting for the first to finish.
    if (m_stopping.exchange(true))
        return;
    if (m_wakeFd >= 0) {
        uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
    }
    {
        // The scheduler tests m_stopping under this mutex before it sleeps. Notifying under the
        // same mutex means the wake-up can't fall between that test and the sleep.
        std::lock_guard<std::mutex> lock(m_streamMu);
        m_streamCv.notify_all();
    }
    // With the acceptor gone no connection can be added after the swap below, and with the
    // scheduler gone no reaper joins the same threads.
    if (m_acceptor.joinable())
        m_acceptor.join();
    if (m_scheduler.joinable())
        m_scheduler.join();
    if (m_warmer.joinable())
        m_warmer.join();
    if (m_lan.joinable())
        m_lan.join();
    std::vector<std::shared_ptr<Conn>> conns;
    {
        std::lock_guard<std::mutex> lock(m_connMu);
        // The list is moved out so that the joins run without m_connMu. A reader in the middle of
        // a control request may need that mutex in connsOf() and would otherwise never finish.
        conns.swap(m_conns);
    }
    for (auto& c : conns) {
        // Shutting the socket down ends a blocked receive or send, so both joins return. The
        // descriptor itself is released only after them, when neither thread can use it any more.
        closeConn(*c);
        if (c->reader.joinable())
            c->reader.join();
        if (c->writer.joinable())
            c->writer.join();
        releaseSocket(*c);
    }
    {
        std::lock_guard<std::mutex> lock(m_streamMu);
        m_streams.clear();
    }
    for (auto& d : m_devices) {
        closeSocket(d->listenFd);
        d->listenFd = -1;
        std::lock_guard<std::mutex> lock(d->mu);
        for (int fd : d->mappedFds)
            closeSocket(fd);
        d->mappedFds.clear();
    }
    closeSocket(m_controlFd);
    m_controlFd = -1;
    closeSocket(m_directoryFd);
    m_directoryFd = -1;
    closeSocket(m_lanFd);
    m_lanFd = -1;
    closeSocket(m_wakeFd);
    m_wakeFd = -1;
    // Wakes waitForStopRequest() last, when everything is closed.
    std::lock_guard<std::mutex> lock(m_stopMutex);
    m_stopRequested = true;
    m_stopCv.notify_all();
}

// True once a stop was asked for, false when ms pass without one. A request made before the call
// counts too, since the predicate is tested before waiting.
bool Server::waitForStopRequest(int ms)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    return m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stopRequested.load(); });
}

// The port numbers are those filled in by start(), so call it afterwards. Only device entries
// carry an id and a kind.
std::vector<Server::PortInfo> Server::ports() const
{
    std::vector<PortInfo> out;
    out.push_back(PortInfo{"control", "", "", m_scenario.address, m_controlPort});
    if (m_directoryFd >= 0)
        out.push_back(PortInfo{"directory", "", "", m_scenario.address, m_directoryPort});
    if (m_lanFd >= 0)
        out.push_back(PortInfo{"lan", "", "", m_scenario.address, m_lanPort});
    for (const auto& d : m_devices)
        out.push_back(PortInfo{"device", d->setup.id, d->setup.kind, d->setup.address, d->port});
    return out;
}

// Looks without a lock: only start() adds to m_devices, before the threads run. The pointer stays
// good for the life of the server because the list owns each device through a unique_ptr. Null for
// an unknown id.
Server::Device* Server::findDevice(const std::string& id)
{
    for (auto& d : m_devices)
        if (d->setup.id == id)
            return d.get();
    return nullptr;
}

// A snapshot that shares ownership, so callers can send to or close these connections after
// m_connMu is released. One may close in the meantime; enqueue() and closeConn() both cope with
// that.
std::vector<std::shared_ptr<Server::Conn>> Server::connsOf(const Device* d)
{
    std::vector<std::shared_ptr<Conn>> out;
    std::lock_guard<std::mutex> lock(m_connMu);
    for (auto& c : m_conns)
        if (c->dev == d && !c->closed)
            out.push_back(c);
    return out;
}

void Server::addListener(int fd, Device* d)
{
    {
        std::lock_guard<std::mutex> lock(m_listenMu);
        m_listeners[fd] = d;
        m_listenRoles[fd] = ROLE_DEVICE;
    }
    // The acceptor polls a list it built before this change. Without the wake-up a new listener
    // could go unnoticed for up to a second.
    uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
}

// Once this returns, the caller may close fd. The acceptor looks the listener up and accepts under
// the same mutex, so it no longer touches a removed one, even if its current poll list still names
// it.
void Server::removeListener(int fd)
{
    {
        std::lock_guard<std::mutex> lock(m_listenMu);
        m_listeners.erase(fd);
        m_listenRoles.erase(fd);
    }
    uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
}

// Each pass builds the poll list afresh from m_listeners, so listeners can come and go while it
// runs. The entries of owners match those of fds by index, which spares a second lookup after the
// poll.
void Server::acceptLoop()
{
    while (!m_stopping) {
        std::vector<pollfd> fds;
        std::vector<std::pair<Device*, Role>> owners;
        fds.push_back(pollfd{m_wakeFd, POLLIN, 0});
        // A placeholder for the wake descriptor at index 0, only to keep both lists aligned; the
        // loop over the listeners starts at 1.
        owners.push_back({nullptr, ROLE_CONTROL});
        {
            std::lock_guard<std::mutex> lock(m_listenMu);
            for (auto& kv : m_listeners) {
                fds.push_back(pollfd{kv.first, POLLIN, 0});
                owners.push_back({kv.second, m_listenRoles[kv.first]});
            }
        }
        // A timeout and an interrupted poll are treated alike: go round, test m_stopping and
        // rebuild the list.
        if (::poll(fds.data(), fds.size(), 1000) <= 0)
            continue;
        if (fds[0].revents) {
            // Reading resets the eventfd's counter; otherwise every later poll would return at
            // once.
            uint64_t v;
            (void)!::read(m_wakeFd, &v, sizeof v);
            if (m_stopping)
                break;
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            int fd;
            {
                // A listener removed meanwhile may have been closed: accept under the lock.
                std::lock_guard<std::mutex> lock(m_listenMu);
                if (!m_listeners.count(fds[i].fd))
                    continue;
                fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            }
            if (fd < 0)
                continue;
            // The accepted socket starts out non-blocking and is switched to blocking here for the
            // connection's threads. The reader polls before it receives, so it still gets to test
            // its flags regularly.
            const int flags = ::fcntl(fd, F_GETFL, 0);
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            // Answers go out at once, also behind the media of the stream.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Device* dev = owners[i].first;
            // A vanished device keeps its listening socket, so a client connects and is closed
            // right away. The test comes before admit() so that such a client pushes out no
            // existing connection.
            if ((dev && dev->vanished) || !admit(fds[i].fd)) {
                ::close(fd);
                continue;
            }
            // Everything the two threads read without a lock, such as the role and the device, has
            // to be set before they start.
            auto c = std::make_shared<Conn>();
            c->fd = fd;
            c->dev = dev;
            c->role = owners[i].second;
            c->listenFd = fds[i].fd;
            c->acceptedMs = nowMs();
            c->lastRxMs = c->acceptedMs;
            // The threads exist before the reaper can see the connection.
            c->reader = std::thread(&Server::readerLoop, this, c);
            c->writer = std::thread(&Server::writerLoop, this, c);
            std::lock_guard<std::mutex> lock(m_connMu);
            m_conns.push_back(c);
        }
    }
}

// Says whether the port has room for one more connection, making room if need be. With a bound of
// 4 and four open connections, one of them not logged in, that one is closed and the new one let
// in.
bool Server::admit(int listenFd)
{
    // At the bound, the oldest connection of the port that has not logged in
    // makes room (a peer that connects and idles cannot lock others out);
    // when every one has logged in, the new one is refused.
    std::lock_guard<std::mutex> lock(m_connMu);
    int count = 0;
    Conn* oldest = nullptr;
    for (auto& c : m_conns) {
        // Closed connections stay in the list until the scheduler reaps them, so they must not
        // count against the bound.
        if (c->closed || c->listenFd != listenFd)
            continue;
        ++count;
        // A connection marked as mapper never makes room, even though it has not logged in.
        if (!c->loggedIn && !c->mapper && (!oldest || c->acceptedMs < oldest->acceptedMs))
            oldest = c.get();
    }
    if (count < m_scenario.maxConnectionsPerPort)
        return true;
    if (!oldest)
        return false;
    closeConn(*oldest);
    return true;
}

// Ends a connection from any thread, and any number of times. It neither joins the threads nor
// closes the descriptor: the shutdown makes recv() return in the reader, and the notify lets the
// writer see the closed flag. The scheduler or stop() does the rest. It takes qmu, so a caller
// must not hold it.
void Server::closeConn(Conn& c)
{
    // Under the queue's lock, which the reaper takes to close the socket: a
    // close from another thread (a drop, a new connection making room) never
    // shuts down a socket number that was closed and given out again.
    std::lock_guard<std::mutex> lock(c.qmu);
    if (c.closed.exchange(true))
        return;
    if (c.fd >= 0)
        ::shutdown(c.fd, SHUT_RDWR);
    c.qcv.notify_all();
}

// Call only after the reader and the writer are joined, as both use c.fd without the lock.
void Server::releaseSocket(Conn& c)
{
    std::lock_guard<std::mutex> lock(c.qmu);
    closeSocket(c.fd);
    c.fd = -1;
}

// Queues one message for the writer; false means it was not taken. Media is droppable and just
// refused when the queue is long, while an answer that does not fit ends the connection. For a
// logged-in device session holding 9 MiB, a video frame is refused and a small reply still goes
// in.
bool Server::enqueue(Conn& c, OutItem item, bool droppable)
{
    if (c.closed || c.muted)
        return false;
    const size_t n = item.head.size() + (item.body ? item.body->size() : 0);
    if (droppable && c.qbytes + n > kQueueLimit)
        return false;
    // Control and directory connections, and device sessions before login, get the 1 MiB limit.
    const bool small = c.role != ROLE_DEVICE || !c.loggedIn;
    // Has to happen before qmu is locked below: closeConn() locks the same mutex and would
    // deadlock.
    if (c.qbytes + n > (small ? kSmallQueueLimit : kHardQueueLimit)) {
        // A client that asks and never reads its answers: that connection ends.
        closeConn(c);
        return false;
    }
    std::lock_guard<std::mutex> lock(c.qmu);
    // Tested again under the lock, because another thread may have queued a closeAfter message
    // since the first test.
    if (c.muted)
        return false;
    // A spoiled message leaves the stream unusable: nothing may follow it.
    if (item.closeAfter)
        c.muted = true;
    c.q.push_back(std::move(item));
    c.qbytes += n;
    c.qcv.notify_one();
    return true;
}

// Turns rep into the answer to req: it takes over the op, returns the request's seq as "re", and
// fills in RC_OK when no code is set. A request with op "logout" and seq 7 is answered with op
// "logout", re 7 and code RC_OK. Handlers rely on this default and set a code only for failures.
void Server::reply(Conn& c, const Json::Value& req, Json::Value rep)
{
    // The request names itself with integers; anything else is not echoed
    // (such a request was answered RC_BAD_ARGUMENT already).
    simlink::Reader in;
    simlink::Fields f = in.fields(req);
    const std::string op = f.op();
    rep["op"] = op;
    if (f.has("seq")) {
        const int32_t seq = f.integer("seq", INT32_MIN, INT32_MAX);
        if (in.ok())
            rep["re"] = seq;
    }
    if (f.has("tag")) {
        // Read with a Reader of its own, so that a faulty seq does not keep a valid tag from being
        // echoed.
        simlink::Reader tagIn;
        const int32_t tag = tagIn.fields(req).integer("tag", INT32_MIN, INT32_MAX);
        if (tagIn.ok())
            rep["tag"] = tag;
    }
    if (!rep.isMember("code"))
        rep["code"] = RC_OK;
    deliver(c, op, rep);
}

void Server::replyBadRequest(Conn& c, const Json::Value& req, const simlink::Reader& in)
{
    Json::Value rep;
    rep["code"] = RC_BAD_ARGUMENT;
    rep["error"] = in.error();
    reply(c, req, rep);
}

// Sends a message that answers no request, so it carries no "re". Its own op is the name under
// which a bad-answer rule can match it.
void Server::sendEvent(Conn& c, const Json::Value& ev)
{
    simlink::Reader in;
    deliver(c, in.fields(ev).op(), ev);
}

// The single way out for JSON messages, where bad-answer rules take effect. Only device
// connections can be spoiled; control and directory answers go out as they are. any() is asked
// first so that a device without rules costs no lock, and take() counts the rule as used.
void Server::deliver(Conn& c, const std::string& what, const Json::Value& msg)
{
    BadAnswerRule rule;
    if (!c.dev || c.role != ROLE_DEVICE || !c.dev->bad.any() || !c.dev->bad.take(what, &rule)) {
        enqueue(c, OutItem{encodeJson(msg), nullptr}, false);
        return;
    }
    if (rule.how == "silent")
        return;
    if (rule.how == "patch") {
        Json::Value spoiled = msg;
        applyPatch(spoiled, rule.patch);
        enqueue(c, OutItem{encodeJson(spoiled), nullptr}, false);
        return;
    }
    // Cut, closing, oversized and stalled messages end what this connection
    // sends; a cut or closing one also ends the connection once it is out.
    OutItem item{spoiledBytes(rule.how, encodeJson(msg)), nullptr};
    item.closeAfter = true;
    // After an oversized or stalled message the socket stays open with nothing following it, since
    // enqueue() mutes the connection. After a cut one the writer closes.
    item.keepOpen = rule.how != "cut" && rule.how != "close";
    enqueue(c, std::move(item), false);
}

// Sends the queue in order, up to 32 messages per system call round, without holding qmu while
// sending, so others can go on queueing. It ends when the connection closes, a send fails or a
// closing message is out.
void Server::writerLoop(std::shared_ptr<Conn> c)
{
    std::vector<OutItem> batch;
    std::vector<iovec> iov;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(c->qmu);
            // While the device is stalled, messages pile up here unsent. The flag is not guarded
            // by qmu, so setStalled() has to notify each writer when it changes.
            c->qcv.wait(lock, [&] {
                return c->closed || (!c->q.empty() && !(c->dev && c->dev->stalled));
            });
            if (c->closed)
                return;
            batch.clear();
            while (!c->q.empty() && batch.size() < 32) {
                batch.push_back(std::move(c->q.front()));
                c->q.pop_front();
                if (batch.back().closeAfter)
                    break;
            }
        }
        iov.clear();
        size_t total = 0;
        bool closeAfter = false;
        for (auto& it : batch) {
            closeAfter = closeAfter || (it.closeAfter && !it.keepOpen);
            // The vectors point into batch, which must not change until the send returns. Bodies
            // may be shared with other connections; each item's shared pointer keeps its body
            // alive, and sending does not write to it.
            iov.push_back(iovec{it.head.data(), it.head.size()});
            total += it.head.size();
            if (it.body && !it.body->empty()) {
                iov.push_back(iovec{const_cast<uint8_t*>(it.body->data()), it.body->size()});
                total += it.body->size();
            }
        }
        const bool ok = sendAllv(c->fd, iov.data(), int(iov.size()));
        // Taken off only after the send, so the limits in enqueue() also count bytes still on
        // their way out.
        c->qbytes -= total;
        if (!ok || closeAfter) {
            closeConn(*c);
            return;
        }
    }
}

// Receives bytes, cuts them into messages and runs the handlers on this thread, so the requests of
// one connection are handled one after another, in order. Leaving the loop for whatever reason
// closes the connection; the scheduler then joins the thread.
void Server::readerLoop(std::shared_ptr<Conn> c)
{
    // Small messages until the session has logged in: a peer that has not
    // logged in (or talks to the control or directory port) holds at most
    // kSmallMessage bytes of an unfinished message here, and that only for
    // partialMessageTimeoutMs.
    MessageReader reader(kSmallMessage);
    bool fullCap = false;
    int64_t unfinishedSince = -1;
    std::vector<uint8_t> buf(kReceiveChunk);
    while (!c->closed && !m_stopping) {
        // Looked at once per round, and a quiet round lasts 500 ms, so an idle peer may overstay
        // the timeout by about that much.
        if (unfinishedSince >= 0 && nowMs() - unfinishedSince > m_scenario.partialMessageTimeoutMs)
            break;  // a message that never completes
        pollfd p{c->fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, 500);
        if (rc <= 0)
            continue;
        const ssize_t n = ::recv(c->fd, buf.data(), buf.size(), 0);
        // Zero means the peer closed or closeConn() shut the socket down; below zero is an error.
        if (n <= 0)
            break;
        if (c->dev && c->dev->stalled)
            continue;  // a stalled device reads nothing and answers nothing
        c->lastRxMs = nowMs();
        c->busy = true;  // a long request (a first encode) does not make the client look silent
        reader.append(buf.data(), size_t(n));
        Message msg;
        MessageReader::Result r;
        bool bad = false;
        bool progressed = false;
        // One receive may bring several messages or only part of one. The loop handles all
        // complete ones, and the rest stays in the reader for the next round.
        while ((r = reader.next(msg)) == MessageReader::Got) {
            progressed = true;
            if (msg.type == MSG_MEDIA) {
                MediaView mv;
                if (!parseMedia(msg.body, msg.length, mv)) {
                    bad = true;
                    break;
                }
                if (c->dev && mv.dataType == DATA_TALK)
                    onTalkFrame(*c, mv);
                continue;
            }
            Json::Value v;
            if (!parseJson(msg.body, msg.length, v, nullptr)) {
                bad = true;
                break;
            }
            // Members are read through typed accessors; whatever still throws
            // closes this connection only.
            try {
                if (c->role == ROLE_DEVICE)
                    handleDevice(c, v);
                else if (c->role == ROLE_DIRECTORY)
                    handleDirectory(c, v);
                else
                    handleControl(c, v);
            } catch (const std::exception&) {
                bad = true;
                break;
            }
            // Worked out after every message, not once per receive: a large request may sit right
            // behind the login in the same buffer and must be measured against the new cap.
            // Logging out lowers the cap again.
            const bool wantFull = c->role == ROLE_DEVICE && c->loggedIn;
            if (wantFull != fullCap) {
                fullCap = wantFull;
                reader.setMaxBody(fullCap ? uint32_t(kMaxBody) : uint32_t(kSmallMessage));
            }
        }
        // Set before busy is cleared. The other way round, the scheduler could see an idle
        // connection with an old time and close it right after a long request.
        c->lastRxMs = nowMs();
        c->busy = false;
        if (bad || r == MessageReader::Bad)
            break;
        // The clock of an unfinished message starts when no message completes.
        if (reader.buffered() == 0)
            unfinishedSince = -1;
        else if (progressed || unfinishedSince < 0)
            unfinishedSince = nowMs();
    }
    closeConn(*c);
}

// Handles one request of a device client, in a fixed order: keepalive and login work without a
// session, and everything after the login check needs one. Each op reads its arguments first and
// tests in.ok() before acting on them, so a malformed request changes nothing.
void Server::handleDevice(const std::shared_ptr<Conn>& c, const Json::Value& req)
{
    Device& d = *c->dev;
    simlink::Reader in;
    simlink::Fields f = in.fields(req, "request");
    const std::string op = f.op();
    if (op == "keepalive") {
        Json::Value ka;
        ka["op"] = "keepalive";
        sendEvent(*c, ka);
        return;
    }
    if (op == "login") {
        // The client gets no answer, but the connection stays open.
        if (d.setup.loginNoAnswer)
            return;
        // Waits in steps of 10 ms so that a closed connection or a stop cuts it short. A delay of
        // 25 ms takes three steps, about 30 ms. The reader has set busy, so the wait does not
        // count as silence.
        for (int waited = 0; waited < d.setup.loginDelayMs && !c->closed && !m_stopping; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string user = f.textOr("user", 256, "");
        const std::string password = f.textOr("password", 256, "");
        const int flags = f.integerOr("flags", INT32_MIN, INT32_MAX, 0);
        const int timeoutMs = f.integerOr("timeoutMs", INT32_MIN, INT32_MAX, 0);
        const int mapped = f.integerOr("mapped", INT32_MIN, INT32_MAX, 0);
        if (!in.ok()) {
            replyBadRequest(*c, req, in);
            return;
        }
        Json::Value rep;
        if (user != d.setup.user || password != d.setup.password) {
            rep["code"] = RC_BAD_CREDENTIALS;
            rep["error"] = "wrong user name or password";
            reply(*c, req, rep);
            return;
        }
        // Set before the reply is queued. From here on the larger queue limit applies, and alarms
        // reach this connection.
        c->loggedIn = true;
        c->user = d.setup.user;
        // The first test keeps the counter from sinking further with every login. The result of
        // fetch_sub settles a race: with one drop left and two logins at once, one sees 1 and is
        // dropped, the other sees 0 and is not.
        if (d.dropsLeft.load() > 0 && d.dropsLeft.fetch_sub(1) > 0)
            c->dropAtNextRequest = true;
        d.lastLoginFlags = flags;
        d.lastLoginTimeout = timeoutMs;
        d.lastLoginMapped = mapped;
        Json::Value info;
        info["id"] = d.setup.id;
        info["kind"] = d.setup.kind;
        info["name"] = d.setup.name;
        info["deviceType"] = d.setup.typeText();
        info["subType"] = d.setup.subType;
        info["furtherValue"] = d.setup.furtherValue;
        info["channels"] = d.setup.channels;
        info["ipChannels"] = d.setup.ipChannels;
        info["alarmInputs"] = d.setup.alarmInputs;
        info["alarmOutputs"] = d.setup.alarmOutputs;
        info["mac"] = d.setup.mac;
        info["firmware"] = d.setup.firmware;
        info["serial"] = d.setup.cloudId;
        info["mustChangePassword"] = d.setup.mustChangePassword;
        Json::Value talk(Json::arrayValue);
        for (const auto& t : d.setup.talk) {
            Json::Value f;
            f["encodeType"] = t.encodeType;
            f["bitsPerSample"] = t.bitsPerSample;
            f["sampleRate"] = t.sampleRate;
            talk.append(f);
        }
        info["talk"] = talk;
        if (d.setup.kind == "peregrine")
            info["peregrine"] = peregrineLoginInfo(d.setup);
        else if (d.setup.kind == "heron")
            info["heron"] = heronLoginInfo(d.setup);
        else if (d.setup.kind == "wren")
            info["wren"] = wrenLoginInfo(d.setup);
        rep["device"] = info;
        reply(*c, req, rep);
        return;
    }
    if (!c->loggedIn) {
        Json::Value rep;
        rep["code"] = RC_NOT_LOGGED_IN;
        reply(*c, req, rep);
        return;
    }
    // Keepalives and repeated logins are handled above and don't trigger the drop; the first other
    // request does.
    if (c->dropAtNextRequest) {
        // A device that drops right after its login answer.
        closeConn(*c);
        return;
    }
    if (op == "logout") {
        c->loggedIn = false;
        {
            // Removes the streams before answering, so the scheduler makes no more frames for
            // them. Frames already queued still go out ahead of the reply. The connection stays
            // open and may log in again.
            std::lock_guard<std::mutex> lock(m_streamMu);
            for (auto it = m_streams.begin(); it != m_streams.end();) {
                if (it->second->conn.lock() == c)
                    it = m_streams.erase(it);
                else
                    ++it;
            }
        }
        reply(*c, req, Json::Value(Json::objectValue));
        return;
    }
    if (op == "live.open") {
        const int channel = f.integerOr("channel", INT32_MIN, INT32_MAX, -1);
        const bool sub = f.flagOr("sub", false);
        const bool audio = f.flagOr("audio", false);
        if (!in.ok()) {
            replyBadRequest(*c, req, in);
            return;
        }
        Json::Value rep;
        // A request without a channel reads as -1 and so ends up here as a bad channel.
        if (channel < 0 || channel >= d.setup.totalChannels()) {
            rep["code"] = RC_BAD_CHANNEL;
            reply(*c, req, rep);
            return;
        }
        const StreamSetup& setup = d.setup.streamOf(channel, sub);
        if (setup.refuse != 0) {
            // A channel that refuses this stream (a failed switch).
            rep["code"] = setup.refuse;
            reply(*c, req, rep);
            return;
        }
        std::string err;
        // Fetched before m_streamMu is taken: a first encode can take long, and the scheduler
        // needs that mutex to serve every other stream.
        auto loop = m_loops.get(setup.width, setup.height, setup.fps, &err);
        if (!loop) {
            rep["code"] = RC_FAILED;
            rep["error"] = err;
            reply(*c, req, rep);
            return;
        }
        auto s = std::make_shared<LiveStream>();
        s->conn = c;
        s->dev = &d;
        s->channel = channel;
        s->sub = sub;
        s->loop = loop;
        s->audio = audio || d.setup.liveAudio;
        // Both are due at once, so the first frame goes out on the scheduler's next pass.
        s->nextVideo = s->nextAudio = Clock::now();
        if (d.setup.kind == "skylark")
            startSkylarkLive(d.setup, *s);
        {
            std::lock_guard<std::mutex> lock(m_streamMu);
            s->id = m_nextStream++;
            // Stream ids skip 0 when the counter wraps.
            if (m_nextStream == 0)
                m_nextStream = 1;
            // The reply goes out before the stream's first frame.
            rep["stream"] = Json::UInt(s->id);
            rep["width"] = setup.width;
            rep["height"] = setup.height;
            rep["fps"] = setup.fps;
            if (d.setup.refuseDataSession)
                rep["noCallback"] = true;
            reply(*c, req, rep);
            m_streams[s->id] = s;
            // The scheduler compares this counter with the value it saw at the start of its pass.
            // The change ends its wait at once, where it might otherwise sleep up to 100 ms before
            // the first frame.
            ++m_streamGen;
            m_streamCv.notify_all();
        }
        return;
    }
    if (op == "live.close" || op == "live.key" || op == "live.audio") {
        const uint32_t id = f.unsigned32("stream", 0, UINT32_MAX);
        const bool on = f.flagOr("on", false);
        if (!in.ok()) {
            replyBadRequest(*c, req, in);
            return;
        }
        Json::Value rep;
        // Held over the lookup and the change, because the scheduler walks and erases the same
        // map.
        std::lock_guard<std::mutex> lock(m_streamMu);
        auto it = m_streams.find(id);
        // A stream of another connection gets the same answer as one that does not exist, so a
        // client can act only on its own.
        if (it == m_streams.end() || it->second->conn.lock() != c) {
            rep["code"] = RC_NOT_FOUND;
        } else if (op == "live.close") {
            m_streams.erase(it);
        } else if (op == "live.key") {
            it->second->needKey = true;
        } else {
            it->second->audio = on;
        }
        reply(*c, req, rep);
        return;
    }
    // Each of the two returns whether it took the op; only if neither did do the checks below go
    // on.
    if (handleConfigOp(c, op, req) || handleMediaOp(c, op, req))
        return;
    if (op == "key.channel") {
        // Key frame for every stream of a channel of this session.
        const int channel = f.integerOr("channel", INT32_MIN, INT32_MAX, -1);
        const bool sub = f.flagOr("sub", false);
        if (!in.ok()) {
            replyBadRequest(*c, req, in);
            return;
        }
        int n = 0;
        {
            std::lock_guard<std::mutex> lock(m_streamMu);
            for (auto& kv : m_streams)
                if (kv.second->conn.lock() == c && kv.second->channel == channel && kv.second->sub == sub) {
                    kv.second->needKey = true;
                    ++n;
                }
        }
        Json::Value rep;
        // The channel is judged apart from the count: a valid channel without an open stream gives
        // RC_OK with streams 0.
        rep["code"] = channel >= 0 && channel < d.setup.totalChannels() ? RC_OK : RC_BAD_CHANNEL;
        rep["streams"] = n;
        reply(*c, req, rep);
        return;
    }
    Json::Value rep;
    rep["code"] = RC_UNKNOWN_OP;
    reply(*c, req, rep);
}

// Sends an alarm event to every logged-in session of the device and returns an RC_ code. The
// channel may be 0 to 255, whatever number of channels the device has. Called from control
// connections and from the scheduler.
int Server::raiseAlarm(const std::string& device, int channel, const std::string& kind, bool on)
{
    Device* d = findDevice(device);
    if (!d)
        return RC_NOT_FOUND;
    if (!alarmKindValid(kind) || channel < 0 || channel > 255)
        return RC_BAD_ARGUMENT;
    Json::Value ev;
    ev["op"] = "alarm";
    ev["channel"] = channel;
    ev["kind"] = kind;
    ev["on"] = on;
    for (auto& c : connsOf(d))
        if (c->loggedIn)
            sendEvent(*c, ev);
    return RC_OK;
}

// Ends all connections of the device, logged in or not. Clients may connect again at once;
// setVanished() is what keeps them out.
int Server::dropDevice(const std::string& device)
{
    Device* d = findDevice(device);
    if (!d)
        return RC_NOT_FOUND;
    for (auto& c : connsOf(d))
        closeConn(*c);
    return RC_OK;
}

int Server::setStalled(const std::string& device, bool on)
{
    Device* d = findDevice(device);
    if (!d)
        return RC_NOT_FOUND;
    // Stored before the writers are notified below. Without the notify, a writer with a full queue
    // would sleep on after the stall ends until something new is queued.
    d->stalled = on;
    for (auto& c : connsOf(d)) {
        std::lock_guard<std::mutex> lock(c->qmu);
        c->qcv.notify_all();
    }
    return RC_OK;
}

int Server::setVanished(const std::string& device, bool on)
{
    Device* d = findDevice(device);
    if (!d)
        return RC_NOT_FOUND;
    // Set before the connections are dropped, so that a client reconnecting at once is already
    // turned away.
    d->vanished = on;
    if (on)
        dropDevice(device);
    return RC_OK;
}

// Describes one device, or all when the name is empty. Stream data is collected first under
// m_streamMu and then joined with each device under its own mutex, never holding both, so the
// parts may differ by a moment. The stream and frame totals at the end cover all devices, even
// when one is named.
Json::Value Server::status(const std::string& device)
{
    Json::Value out;
    Json::Value devs(Json::arrayValue);
    std::map<const Device*, int> streams;
    std::map<const Device*, Json::Value> live;  // live streams: channel and sub
    std::map<const Device*, int> talks;        // talk streams
    std::map<const Device*, Json::Value> plays;  // playbacks: the speed they play at
    int totalStreams = 0;
    {
        std::lock_guard<std::mutex> lock(m_streamMu);
        for (auto& kv : m_streams) {
            auto c = kv.second->conn.lock();
            // The stream of a closed connection stays in the map until the scheduler removes it,
            // and is not counted.
            if (!c || c->closed)
                continue;
            ++streams[kv.second->dev];
            ++totalStreams;
            if (kv.second->kind == KIND_TALK)
                ++talks[kv.second->dev];
            if (kv.second->kind == KIND_LIVE) {
                Json::Value l;
                l["channel"] = kv.second->channel;
                l["sub"] = kv.second->sub;
                l["audio"] = kv.second->audio.load();
                live[kv.second->dev].append(l);
            }
            if (kv.second->kind == KIND_PLAYBACK) {
                Json::Value p;
                p["id"] = Json::UInt(kv.second->id);
                p["channel"] = kv.second->channel;
                p["byTime"] = kv.second->byTime;
                p["speed"] = kv.second->speed;
                plays[kv.second->dev].append(p);
            }
        }
    }
    for (auto& d : m_devices) {
        if (!device.empty() && d->setup.id != device)
            continue;
        int sessions = 0, logged = 0;
        for (auto& c : connsOf(d.get())) {
            ++sessions;
            if (c->loggedIn)
                ++logged;
        }
        Json::Value e;
        e["id"] = d->setup.id;
        e["port"] = d->port;
        e["connections"] = sessions;
        e["sessions"] = logged;
        e["streams"] = streams[d.get()];
        // Without the check a device with no live stream would show null instead of an empty list.
        e["live"] = live.count(d.get()) ? live[d.get()] : Json::Value(Json::arrayValue);
        e["playbacks"] = plays.count(d.get()) ? plays[d.get()] : Json::Value(Json::arrayValue);
        e["stalled"] = d->stalled.load();
        e["clockOffset"] = Json::Int64(d->clockOffset.load());
        e["lastLoginFlags"] = d->lastLoginFlags.load();
        e["lastLoginTimeoutMs"] = d->lastLoginTimeout.load();
        e["lastLoginMapped"] = d->lastLoginMapped.load();
        {
            std::lock_guard<std::mutex> lock(d->mu);
            e["talkBytesIn"] = Json::UInt64(d->talkBytesIn);
            e["talk"] = talkStatus(*d, talks.count(d.get()) ? talks[d.get()] : 0);
            e["ptz"] = d->ptzJournal;
            Json::Value presets(Json::arrayValue);
            for (auto& kv : d->presets)
                presets.append(kv.first);
            e["presets"] = presets;
            Json::Value tours(Json::objectValue);
            for (auto& kv : d->tours) {
                Json::Value pts(Json::arrayValue);
                for (int p : kv.second)
                    pts.append(p);
                // JSON object keys are text, so the tour numbers are written as strings.
                tours[std::to_string(kv.first)] = pts;
            }
            e["tours"] = tours;
            e["lastPlayFile"] = d->lastPlayFile;
            Json::Value downloads(Json::arrayValue);
            for (const auto& r : d->downloads) {
                Json::Value one;
                one["file"] = r->file;
                one["frames"] = Json::UInt64(r->frames.load());
                one["bytes"] = Json::UInt64(r->bytes.load());
                one["ended"] = r->ended.load();
                downloads.append(one);
            }
            e["downloads"] = downloads;
            e["mappedPorts"] = int(d->mappedPorts.size());
            Json::Value reads(Json::objectValue);
            for (auto& kv : d->configReads)
                reads[std::to_string(kv.first)] = kv.second;
            e["configReads"] = reads;
            e["vendor"] = d->vendor;
        }
        e["vanished"] = d->vanished.load();
        e["badAnswers"] = d->bad.describe();
        if (d->setup.isDecoder()) {
            // Locked anew, since the block above has released it; a std::mutex must not be locked
            // twice by one thread.
            std::lock_guard<std::mutex> lock(d->mu);
            e["decoder"] = decoderStatus(*d);
        }
        devs.append(e);
    }
    out["devices"] = devs;
    {
        std::lock_guard<std::mutex> lock(m_directoryMu);
        Json::Value queries(Json::objectValue);
        for (auto& kv : m_directoryQueries)
            for (auto& op : kv.second)
                queries[kv.first][op.first] = op.second;
        out["directoryQueries"] = queries;
    }
    out["streams"] = totalStreams;
    out["framesSent"] = Json::UInt64(m_framesSent.load());
    return out;
}

// Handles one request on the control port, with no login. An action runs only when its arguments
// were read without fault. The test at the end then replaces whatever answer was prepared with the
// reader's error text.
void Server::handleControl(const std::shared_ptr<Conn>& c, const Json::Value& req)
{
    simlink::Reader in;
    simlink::Fields f = in.fields(req, "request");
    const std::string op = f.op();
    const std::string device = f.textOr("device", 256, "");
    Json::Value rep;
    if (op == "keepalive") {
        Json::Value ka;
        ka["op"] = "keepalive";
        sendEvent(*c, ka);
        return;
    }
    if (op == "alarm") {
        const int channel = f.integerOr("channel", INT32_MIN, INT32_MAX, -1);
        const std::string kind = f.textOr("kind", 64, "motion");
        const bool on = f.flagOr("on", true);
        rep["code"] = in.ok() ? raiseAlarm(device, channel, kind, on) : int(RC_BAD_ARGUMENT);
    } else if (op == "drop") {
        rep["code"] = in.ok() ? dropDevice(device) : int(RC_BAD_ARGUMENT);
    } else if (op == "stall") {
        const bool on = f.flagOr("on", true);
        rep["code"] = in.ok() ? setStalled(device, on) : int(RC_BAD_ARGUMENT);
    } else if (op == "talk.echo") {
        const bool on = f.flagOr("on", true);
        const bool reset = f.flagOr("reset", false);
        rep["code"] = in.ok() ? setTalkEcho(device, on, reset) : int(RC_BAD_ARGUMENT);
    } else if (op == "vanish") {
        const bool on = f.flagOr("on", true);
        rep["code"] = in.ok() ? setVanished(device, on) : int(RC_BAD_ARGUMENT);
    } else if (op == "badAnswer") {
        std::string why;
        rep["code"] = in.ok() ? setBadAnswer(device, req, &why) : int(RC_BAD_ARGUMENT);
        if (!why.empty())
            rep["error"] = why;
    } else if (op == "ptz.clear") {
        Device* d = findDevice(device);
        const bool state = f.flagOr("state", false);  // presets and tours too
        if (!in.ok()) {
            rep["code"] = RC_BAD_ARGUMENT;
        } else if (!d) {
            rep["code"] = RC_NOT_FOUND;
        } else {
            std::lock_guard<std::mutex> lock(d->mu);
            // Reset to an empty array, not to null, so the status keeps showing a list.
            d->ptzJournal = Json::Value(Json::arrayValue);
            if (state) {
                d->presets.clear();
                d->tours.clear();
            }
            rep["code"] = RC_OK;
        }
    } else if (op == "config") {
        rep = readConfigForControl(req);
    } else if (op == "config.set") {
        rep = writeConfigForControl(req);
    } else if (op == "status") {
        rep = status(device);
        rep["code"] = RC_OK;
    } else if (handleHeronControl(op, req, rep)) {
        // a control action of the "heron" kind
    } else if (op == "stop") {
        rep["code"] = RC_OK;
        // Only answers and records the request. Calling stop() here would have this reader thread
        // join itself; the thread in waitForStopRequest() learns of the request instead.
        reply(*c, req, rep);
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopRequested = true;
        m_stopCv.notify_all();
        return;
    } else {
        rep["code"] = RC_UNKNOWN_OP;
    }
    if (!in.ok()) {
        replyBadRequest(*c, req, in);
        return;
    }
    reply(*c, req, rep);
}

// The control request itself serves as the rule: "to", "how", "times" and "patch" stand beside
// "op" and "device". An unknown device is reported before the rule is read, with no error text.
int Server::setBadAnswer(const std::string& device, const Json::Value& rule, std::string* error)
{
    Device* d = findDevice(device);
    if (!d)
        return RC_NOT_FOUND;
    BadAnswerRule r;
    if (!parseBadAnswerRule(rule, &r, error))
        return RC_BAD_ARGUMENT;
    d->bad.apply(r);
    return RC_OK;
}

// Sends the stream's next frame: message header, media header and frame header in the item's head,
// the encoded picture as its body. A refused frame does not advance the index; it marks the stream
// to go on at a key frame, because the frames in between would refer to a picture the client never
// got.
void Server::sendVideo(LiveStream& s, Conn& c)
{
    const EncodedLoop& loop = *s.loop;
    bool forceKey = false;
    // Cleared before the frame is built, so a key request arriving during the send is kept for the
    // next frame.
    if (s.needKey.exchange(false)) {
        s.index = loop.nextKey(s.index);
        forceKey = true;
    }
    const int i = s.index;
    const auto& payload = loop.frames[size_t(i)];
    const bool key = loop.key[size_t(i)] || forceKey;
    OutItem item;
    const size_t frameHead = key ? streamframe::KEY_HEADER_SIZE : streamframe::VIDEO_HEADER_SIZE;
    item.head.resize(kHeaderSize + kMediaHeaderSize + frameHead);
    // The length counts what follows the message header, not the header itself.
    writeHeader(item.head.data(), MSG_MEDIA, uint32_t(kMediaHeaderSize + frameHead + payload->size()));
    writeMediaHeader(item.head.data() + kHeaderSize, s.id, DATA_VIDEO, key ? 1u : 0u);
    uint8_t* fh = item.head.data() + kHeaderSize + kMediaHeaderSize;
    if (key) {
        // Key frames carry the device's own local time: with a clock offset of 3600 they show one
        // hour ahead of the host.
        const time_t now = time(nullptr) + time_t(s.dev->clockOffset.load());
        std::tm tm{};
        localtime_r(&now, &tm);
        const uint32_t packed = streamframe::packTime(streamframe::PackedTime{
            tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
        streamframe::writeKeyHeader(fh, loop.width, loop.height, loop.fps, packed, uint32_t(payload->size()));
    } else {
        streamframe::writeVideoHeader(fh, uint32_t(payload->size()));
    }
    // Shared, not copied, so many viewers of one loop cost no extra picture memory.
    item.body = payload;
    BadAnswerRule rule;
    // A patch rule has no JSON to merge into here, so the frame goes out unchanged.
    if (s.dev->bad.any() && s.dev->bad.take("live", &rule) && rule.how != "patch") {
        // A frame spoiled on purpose: left out, cut off mid-frame, or the
        // last one before the connection closes.
        if (rule.how != "silent") {
            std::vector<uint8_t> whole = item.head;
            whole.insert(whole.end(), payload->begin(), payload->end());
            OutItem spoiled{spoiledBytes(rule.how, whole), nullptr};
            spoiled.closeAfter = true;
            spoiled.keepOpen = rule.how != "cut" && rule.how != "close";
            enqueue(c, std::move(spoiled), false);
        }
        // Moves on although no whole frame went out, so a left-out frame is a real gap. After the
        // last frame the loop starts again: with 50 frames, 49 is followed by 0.
        s.index = (i + 1) % int(loop.frames.size());
        return;
    }
    if (enqueue(c, std::move(item), true)) {
        ++m_framesSent;
        s.index = (i + 1) % int(loop.frames.size());
    } else {
        s.needKey = true;  // the client is behind: resume at a key frame
    }
}

// Sends the same tone block each time. It is built on the first call and then shared by all
// streams. A refused block is simply lost: G.711 samples decode on their own, so there is nothing
// to resume from.
void Server::sendAudio(LiveStream& s, Conn& c)
{
    static const auto block = std::make_shared<const std::vector<uint8_t>>(alawToneBlock());
    OutItem item;
    item.head.resize(kHeaderSize + kMediaHeaderSize + streamframe::AUDIO_HEADER_SIZE);
    writeHeader(item.head.data(), MSG_MEDIA,
                uint32_t(kMediaHeaderSize + streamframe::AUDIO_HEADER_SIZE + block->size()));
    writeMediaHeader(item.head.data() + kHeaderSize, s.id, DATA_AUDIO, 0);
    streamframe::writeAudioHeader(item.head.data() + kHeaderSize + kMediaHeaderSize,
                                  streamframe::AUDIO_CODEC_G711A, 2, uint16_t(block->size()));
    item.body = block;
    enqueue(c, std::move(item), true);
}

// One pass serves the streams, fires due events, reaps connections about every 100 ms, and then
// sleeps until the earliest next deadline. Playback, download and talk are served while walking
// the map under m_streamMu; live streams are only collected there and sent after the mutex is
// released.
void Server::schedulerLoop()
{
    auto nextHousekeeping = Clock::now();
    while (!m_stopping) {
        const auto now = Clock::now();
        auto wake = now + std::chrono::milliseconds(100);
        // Live streams.
        std::vector<std::shared_ptr<LiveStream>> due;
        uint64_t seenGen;
        {
            std::lock_guard<std::mutex> lock(m_streamMu);
            // Read under the same lock as the walk, so a stream added later in this pass changes
            // the counter and the wait at the end returns at once.
            seenGen = m_streamGen;
            for (auto it = m_streams.begin(); it != m_streams.end();) {
                LiveStream& s = *it->second;
                auto c = s.conn.lock();
                if (!c || c->closed) {
                    it = m_streams.erase(it);
                    continue;
                }
                if (s.dev->stalled) {
                    // Keeps moving the due times along, so the end of a stall brings no burst of
                    // overdue frames. This branch comes first, so playbacks and downloads stand
                    // still as well.
                    s.nextVideo = s.nextAudio = now + std::chrono::milliseconds(20);
                } else if (s.kind == KIND_DOWNLOAD || s.kind == KIND_PLAYBACK) {
                    // Stays in the map unserved and does not shorten the sleep.
                    if (s.waitingStart) {
                        ++it;
                        continue;
                    }
                    // mediaSec counts seconds from the start of the file: with fileStart 100 and
                    // fileEnd 160 the stream is over at 60. The final position goes out before the
                    // end event, and then the stream is removed.
                    if (s.mediaSec >= double(s.fileEnd - s.fileStart)) {
                        sendPlayEvent(*c, "play.pos", s);
                        sendPlayEvent(*c, "play.end", s);
                        if (s.record)
                            s.record->ended = true;
                        it = m_streams.erase(it);
                        continue;
                    }
                    if (s.kind == KIND_DOWNLOAD)
                        serveDownload(s, *c, now);
                    else
                        servePlayback(s, *c, now);
                    // A download comes round every 5 ms, while a playback sleeps until its next
                    // frame or position is due.
                    wake = std::min(wake, s.kind == KIND_DOWNLOAD ? now + std::chrono::milliseconds(5)
                                                                  : std::min(s.nextVideo, s.nextPos));
                    if (s.kind == KIND_DOWNLOAD && now >= s.nextPos) {
                        sendPlayEvent(*c, "play.pos", s);
                        s.nextPos = now + std::chrono::milliseconds(200);
                    }
                    ++it;
                    continue;
                } else if (s.kind == KIND_TALK) {
                    if (s.nextAudio <= now) {
                        sendTalk(s, *c);
                        // Adding to the due time, not to now, keeps the average rate when a pass
                        // is late. Being 100 ms late is caught up block by block; more than a
                        // second late, the backlog is dropped and the count starts afresh. Live
                        // video and audio below do the same.
                        s.nextAudio += std::chrono::milliseconds(40);
                        if (s.nextAudio < now - std::chrono::seconds(1))
                            s.nextAudio = now + std::chrono::milliseconds(40);
                    }
                    wake = std::min(wake, s.nextAudio);
                    ++it;
                    continue;
                } else if (s.nextVideo <= now || (s.audio && s.nextAudio <= now)) {
                    // The shared pointer keeps the stream alive until it is sent, even if its
                    // client closes it once the mutex is released.
                    due.push_back(it->second);
                }
                wake = std::min(wake, s.nextVideo);
                if (s.audio)
                    wake = std::min(wake, s.nextAudio);
                ++it;
            }
        }
        for (auto& sp : due) {
            LiveStream& s = *sp;
            auto c = s.conn.lock();
            if (!c)
                continue;
            // 25 frames per second give 40000 microseconds, 30 give 33333. Needs fps above 0.
            const auto period = std::chrono::microseconds(1000000 / s.loop->fps);
            if (s.nextVideo <= now) {
                sendVideo(s, *c);
                s.nextVideo += period;
                if (s.nextVideo < now - std::chrono::seconds(1))
                    s.nextVideo = now + period;
            }
            if (s.audio && s.nextAudio <= now) {
                sendAudio(s, *c);
                s.nextAudio += std::chrono::milliseconds(40);
                if (s.nextAudio < now - std::chrono::seconds(1))
                    s.nextAudio = now + std::chrono::milliseconds(40);
            }
            wake = std::min(wake, s.nextVideo);
        }
        // Timed events of the scenario.
        const int64_t sinceStart =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - m_startTime).count();
        // Fires all events that have come due, each once, since the index only grows. After a pass
        // delayed to 250 ms, events at 100 and 200 both run now, in that order.
        while (m_nextEvent < m_scenario.events.size() && m_scenario.events[m_nextEvent].atMs <= sinceStart) {
            const EventSetup& e = m_scenario.events[m_nextEvent++];
            if (e.type == "alarm")
                raiseAlarm(e.device, e.channel, e.kind, e.on);
            else if (e.type == "drop")
                dropDevice(e.device);
            else if (e.type == "stall" || e.type == "unstall")
                setStalled(e.device, e.type == "stall");
            else if (e.type == "vanish" || e.type == "restore")
                setVanished(e.device, e.type == "vanish");
        }
        if (m_nextEvent < m_scenario.events.size())
            wake = std::min(wake, m_startTime + std::chrono::milliseconds(m_scenario.events[m_nextEvent].atMs));
        // Silent clients and closed connections.
        if (now >= nextHousekeeping) {
            nextHousekeeping = now + std::chrono::milliseconds(100);
            std::vector<std::shared_ptr<Conn>> dead;
            const int64_t ms = nowMs();
            {
                std::lock_guard<std::mutex> lock(m_connMu);
                for (auto it = m_conns.begin(); it != m_conns.end();) {
                    Conn& c = **it;
                    // Only device connections can time out by silence. One whose request is still
                    // running is spared, and so is one of a stalled device, whose incoming data
                    // does not refresh lastRxMs.
                    if (!c.closed && c.role == ROLE_DEVICE && !c.busy && !(c.dev && c.dev->stalled)
                        && ms - c.lastRxMs > m_scenario.keepAliveTimeoutMs)
                        closeConn(c);
                    if (c.closed) {
                        // Taken off the list now but joined below without m_connMu: a reader still
                        // busy with a control request may be waiting for that mutex.
                        dead.push_back(*it);
                        it = m_conns.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            for (auto& c : dead) {
                if (c->reader.joinable())
                    c->reader.join();
                if (c->writer.joinable())
                    c->writer.join();
                // Both threads have ended, so the descriptor number can be given back to the
                // system.
                releaseSocket(*c);
            }
            if (!dead.empty()) {
                std::lock_guard<std::mutex> lock(m_streamMu);
                for (auto it = m_streams.begin(); it != m_streams.end();) {
                    auto c = it->second->conn.lock();
                    // The dead list still holds these connections, so lock() succeeds for them and
                    // the closed flag has to be tested as well.
                    if (!c || c->closed)
                        it = m_streams.erase(it);
                    else
                        ++it;
                }
            }
        }
        std::unique_lock<std::mutex> lock(m_streamMu);
        // Sleeps until the next deadline, and never past the next housekeeping. A deadline already
        // gone by returns at once; a stop or a newly opened stream ends the wait early.
        m_streamCv.wait_until(lock, std::min(wake, nextHousekeeping),
                              [&] { return m_stopping.load() || m_streamGen != seenGen; });
    }
}

} // namespace devsim
