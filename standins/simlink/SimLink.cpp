/*
 * Runs one TCP connection with a reader thread of its own. Callers send under m_sendMutex, while
 * the reader polls the socket, cuts the bytes into messages, hands them to the callbacks and wakes
 * the request whose seq a reply names. m_mutex guards the table of waiting requests, and m_cv
 * wakes them on a reply or at the end of the link. A failing link leaves the reader's loop through
 * finish(), which reports the reason; close() sets m_closing first, so the same path then stays
 * silent.
 */
#include "standins/simlink/SimLink.h"

#include "standins/simlink/JsonFields.h"
#include "standins/simlink/SimSocket.h"

#include <algorithm>
#include <climits>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simlink {

using Clock = std::chrono::steady_clock;

Link::Link() = default;

Link::~Link()
{
    close();
}

bool Link::open(const std::string& host, uint16_t port, int timeoutMs, Callbacks callbacks,
                int keepAliveMs, int deadMs, std::string* error)
{
    // Ends the reader of an earlier connection first: assigning to a std::thread that is still
    // joinable terminates the program.
    close();
    m_fd = connectTcp(host, port, timeoutMs, error);
    if (m_fd < 0)
        return false;
    m_host = host;
    m_port = port;
    m_cb = std::move(callbacks);
    m_keepAliveMs = keepAliveMs;
    m_deadMs = deadMs;
    m_closing = false;
    m_sendStuck = false;
    m_open = true;
    // Started last, because the reader uses the socket, the callbacks and the intervals set above
    // without a lock.
    m_reader = std::thread(&Link::readerLoop, this);
    return true;
}

int Link::sendTimeoutMs() const
{
    const int ms = m_sendTimeoutMs;
    if (ms > 0)
        return ms;
    // With no send timeout set, a deadMs of 15000 gives 15000 ms and a deadMs of 0 gives 10000 ms.
    return m_deadMs > 0 ? m_deadMs : 10000;
}

bool Link::sendRaw(const uint8_t* data, size_t length)
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return sendLocked(data, length, sendTimeoutMs());
}

bool Link::sendLocked(const uint8_t* data, size_t length, int timeoutMs)
{
    if (m_fd < 0 || !m_open)
        return false;
    bool timedOut = false;
    if (sendAllWithin(m_fd, data, length, timeoutMs, &timedOut))
        return true;
    if (timedOut) {
        // The peer stopped reading: part of a message may be out, so the
        // stream cannot go on. The reader notices the shutdown and reports.
        m_sendStuck = true;
        ::shutdown(m_fd, SHUT_RDWR);
    }
    return false;
}

bool Link::post(const Json::Value& msg)
{
    const std::vector<uint8_t> bytes = encodeJson(msg);
    return sendRaw(bytes.data(), bytes.size());
}

bool Link::postMedia(uint32_t stream, uint32_t dataType, const uint8_t* data, size_t length)
{
    // The body counts the 12-byte media header too, so the most data one message takes is 8388608
    // - 12 = 8388596 bytes.
    if (length + kMediaHeaderSize > kMaxBody)
        return false;
    const std::vector<uint8_t> bytes = encodeMedia(stream, dataType, 0, data, length);
    return sendRaw(bytes.data(), bytes.size());
}

int Link::request(Json::Value req, Json::Value* reply, int timeoutMs)
{
    Pending pending;
    int seq;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open)
            return LINK_CLOSED;
        seq = m_nextSeq++;
        if (m_nextSeq > 0x3FFFFFFF)
            m_nextSeq = 1;
        // Entered before the request is sent, since the reply may reach the reader before post()
        // returns. The entry points to this call's stack, so each return below removes it under
        // m_mutex first.
        m_pending[seq] = &pending;
    }
    req["seq"] = seq;
    if (!post(req)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.erase(seq);
        return LINK_CLOSED;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // The reader sets done and finish() clears m_open under m_mutex, so neither wake-up can slip
    // in between the check and the wait. A negative timeout counts as 0.
    const bool got = m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                   [&] { return pending.done || !m_open; });
    m_pending.erase(seq);
    if (!got || !pending.done)
        return m_open ? LINK_TIMEOUT : LINK_CLOSED;
    if (reply)
        *reply = pending.reply;
    // The reader took only replies whose code is an integer.
    Reader in;
    return in.fields(pending.reply).integer("code", INT32_MIN, INT32_MAX);
}

// Last step of the reader thread. m_open goes false before the waiters wake, so those without a
// reply return LINK_CLOSED, and before onClosed is called.
void Link::finish(const std::string& reason)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    m_cv.notify_all();
    if (!m_closing && m_cb.onClosed)
        m_cb.onClosed(reason);
}

void Link::readerLoop()
{
    MessageReader reader;
    std::vector<uint8_t> buf(256 * 1024);
    auto lastRx = Clock::now();
    auto nextKeepAlive = Clock::now() + std::chrono::milliseconds(m_keepAliveMs);
    std::string reason;
    for (;;) {
        int waitMs = 1000;
        const auto now = Clock::now();
        if (m_keepAliveMs > 0) {
            if (now >= nextKeepAlive) {
                // Never wait here behind another sender, nor past the time the
                // peer has to answer: the reader must stay free to notice a
                // silent peer. A busy sender is traffic anyway.
                std::unique_lock<std::mutex> lock(m_sendMutex, std::try_to_lock);
                if (lock.owns_lock()) {
                    int bound = sendTimeoutMs();
                    if (m_deadMs > 0) {
                        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            lastRx + std::chrono::milliseconds(m_deadMs) - now).count();
                        // With deadMs 10000, the default send timeout and the last bytes 9400 ms
                        // ago, the send gets 600 ms; the lower limit of 1 keeps the bound
                        // positive.
                        bound = int(std::max<int64_t>(1, std::min<int64_t>(bound, left)));
                    }
                    Json::Value ka;
                    ka["op"] = "keepalive";
                    const std::vector<uint8_t> bytes = encodeJson(ka);
                    sendLocked(bytes.data(), bytes.size(), bound);
                }
                nextKeepAlive = now + std::chrono::milliseconds(m_keepAliveMs);
            }
            // The cast drops the fraction of a millisecond; the added 1 keeps poll from waking
            // just short of the time and spinning with a wait of 0.
            waitMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(nextKeepAlive - now)
                             .count()) + 1;
        }
        if (m_deadMs > 0) {
            const auto deadline = lastRx + std::chrono::milliseconds(m_deadMs);
            if (now >= deadline) {
                reason = "no answer from the peer";
                break;
            }
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                                     .count()) + 1;
            if (left < waitMs)
                waitMs = left;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, waitMs);
        // Looked at before the poll result, since the shutdown in close() wakes poll too and would
        // otherwise read as the peer's doing.
        if (m_closing) {
            reason = "closed";
            break;
        }
        if (rc < 0)
            continue;
        if (rc == 0)
            continue;
        const ssize_t n = ::recv(m_fd, buf.data(), buf.size(), 0);
        if (n <= 0) {
            reason = n == 0 ? "connection closed by the peer" : "connection error";
            break;
        }
        lastRx = Clock::now();
        reader.append(buf.data(), size_t(n));
        Message msg;
        MessageReader::Result r;
        bool bad = false;
        // One recv may bring several messages or only part of one; whole ones are handled here and
        // a partial tail stays in the reader for the next round.
        while ((r = reader.next(msg)) == MessageReader::Got) {
            if (msg.type == MSG_MEDIA) {
                MediaView mv;
                if (!parseMedia(msg.body, msg.length, mv)) {
                    bad = true;
                    reason = "malformed media message";
                    break;
                }
                // An exception that left the thread function would terminate the program, so it
                // becomes the reason the link ends.
                try {
                    if (m_cb.onMedia)
                        m_cb.onMedia(mv);
                } catch (const std::exception& e) {
                    bad = true;
                    reason = std::string("media callback failed: ") + e.what();
                    break;
                }
                continue;
            }
            Json::Value v;
            std::string err;
            if (!parseJson(msg.body, msg.length, v, &err)) {
                bad = true;
                reason = "malformed message: " + err;
                break;
            }
            // A reply names its request and its result with integers; one
            // that does not is malformed and ends this link only.
            Reader in;
            Fields f = in.fields(v);
            const bool isReply = f.has("re");
            int re = 0;
            if (isReply) {
                re = f.integer("re", INT32_MIN, INT32_MAX);
                f.integer("code", INT32_MIN, INT32_MAX);
                if (!in.ok()) {
                    bad = true;
                    reason = "malformed reply: " + in.error();
                    break;
                }
            }
            // The callbacks read the message's members through typed
            // accessors; whatever still throws ends this link only.
            try {
                if (isReply) {
                    if (m_cb.onReply)
                        m_cb.onReply(v);
                    // Locked only after onReply has returned, so that callback runs without
                    // m_mutex. A reply to a request that has timed out finds no entry and is
                    // dropped here.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    auto it = m_pending.find(re);
                    if (it != m_pending.end()) {
                        it->second->reply = v;
                        it->second->done = true;
                        m_cv.notify_all();
                    }
                    continue;
                }
                if (f.op() == "keepalive")
                    continue;
                if (m_cb.onEvent)
                    m_cb.onEvent(v);
            } catch (const std::exception& e) {
                bad = true;
                reason = std::string("malformed message: ") + e.what();
                break;
            }
        }
        if (r == MessageReader::Bad) {
            bad = true;
            reason = reader.error();
        }
        if (bad)
            break;
    }
    // The shutdown after a stuck send shows up in recv as an ordinary end of the connection, so
    // the true cause replaces that reason here.
    if (m_sendStuck && !m_closing)
        reason = "the peer does not take what is sent";
    ::shutdown(m_fd, SHUT_RDWR);
    finish(reason);
}

void Link::close()
{
    m_closing = true;
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    if (m_reader.joinable()) {
        if (m_reader.get_id() == std::this_thread::get_id())
            m_reader.detach();
        else
            m_reader.join();
    }
    {
        // Waits for a sender that still holds the socket, so the descriptor is not closed, and its
        // number perhaps reused, in the middle of a send.
        std::lock_guard<std::mutex> lock(m_sendMutex);
        closeSocket(m_fd);
        m_fd = -1;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    m_cv.notify_all();
}

void Link::abandon()
{
    close();
}

} // namespace simlink
