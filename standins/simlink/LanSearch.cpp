/*
 * Sends a JSON query by UDP to one configured address and gathers what comes back. sendLanQuery
 * hands its caller an open socket, which is then read either by the collect functions until a
 * deadline or by a LanListener thread until it is stopped. Both ways decode through
 * readLanDatagram, which sorts datagrams into answers, other messages and malformed ones. The
 * listener and its thread share ownership of a state object that holds the socket and the stop
 * flag.
 */
#include "standins/simlink/LanSearch.h"

#include "standins/simlink/SimProtocol.h"
#include "standins/simlink/SimSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace simlink {

namespace {

const size_t kDatagramMax = 4096;

// Waits up to waitMs for a datagram on fd; its length, or -1 when none came.
ssize_t receive(int fd, int waitMs, std::vector<uint8_t>& buf)
{
    pollfd p{fd, POLLIN, 0};
    // A timeout, a poll error and an empty datagram all come out as -1, so callers simply try
    // again.
    if (::poll(&p, 1, waitMs) <= 0)
        return -1;
    const ssize_t got = ::recv(fd, buf.data(), buf.size(), 0);
    return got > 0 ? got : -1;
}

bool isAnswer(const Json::Value& m)
{
    return m.isObject() && m.isMember("op") && m["op"].isString() && m["op"].asString() == "lan.answer";
}

} // namespace

bool lanAnswerer(sockaddr_in* to, bool loopbackOnly)
{
    const char* v = std::getenv("VANTOR_SIM_LAN");
    const std::string s = v && *v ? v : "127.0.0.1:34569";
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos)
        return false;
    // atoi gives 0 for text that is no number, which the port check below refuses.
    const int port = std::atoi(s.c_str() + colon + 1);
    uint32_t addr = 0;
    if (port <= 0 || port > 65535 || !parseIpv4(s.substr(0, colon), &addr))
        return false;
    // addr is in network byte order, as sin_addr wants it; after ntohl the top byte is the first
    // octet, so 127.x.x.x passes.
    if (loopbackOnly && (ntohl(addr) >> 24) != 127)
        return false;
    *to = sockaddr_in{};
    to->sin_family = AF_INET;
    to->sin_port = htons(uint16_t(port));
    to->sin_addr.s_addr = addr;
    return true;
}

int sendLanQuery(const char* bindHost, const Json::Value& query, bool loopbackOnly, LanSend* why)
{
    sockaddr_in to{};
    if (!lanAnswerer(&to, loopbackOnly)) {
        *why = LanSend::BadAddress;
        return -1;
    }
    std::string err;
    const int fd = bindUdp(bindHost, 0, nullptr, &err);
    if (fd < 0) {
        *why = LanSend::NoSocket;
        return -1;
    }
    const std::vector<uint8_t> out = encodeJson(query);
    if (::sendto(fd, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        // The descriptor goes to the caller only on success, so it must be closed here.
        closeSocket(fd);
        *why = LanSend::SendFailed;
        return -1;
    }
    *why = LanSend::Sent;
    return fd;
}

LanDatagram readLanDatagram(const uint8_t* data, size_t length, Json::Value* answer)
{
    // A new reader for each datagram keeps the leftovers of a truncated one from being joined to
    // the next.
    MessageReader r(kDatagramMax);
    r.append(data, length);
    Message m;
    if (r.next(m) != MessageReader::Got || m.type != MSG_JSON || !parseJson(m.body, m.length, *answer, nullptr))
        return LanDatagram::Malformed;
    return isAnswer(*answer) ? LanDatagram::Answer : LanDatagram::Other;
}

void collectLanMessages(int fd, int64_t waitMs, const std::function<bool(const Json::Value&)>& onMessage,
                        const std::function<void()>& onMalformed)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(0, waitMs));
    std::vector<uint8_t> buf(kDatagramMax);
    for (;;) {
        // The cast drops fractions, so less than a whole millisecond left ends the collection. A
        // wait of 0 or below reads nothing.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return;
        // Waits in slices of at most 100 ms: with 250 ms left, and nothing arriving, about 100,
        // 100 and 50.
        const ssize_t got = receive(fd, int(std::min<int64_t>(left, 100)), buf);
        if (got <= 0)
            continue;
        Json::Value a;
        const LanDatagram kind = readLanDatagram(buf.data(), size_t(got), &a);
        if (kind == LanDatagram::Malformed) {
            if (onMalformed)
                onMalformed();
        } else if (!onMessage(a)) {
            return;
        }
    }
}

void collectLanAnswers(int fd, int64_t waitMs, const std::function<bool(const Json::Value&)>& onAnswer,
                       const std::function<void()>& onMalformed)
{
    // Messages that are no answers return true, which keeps the collection going; only onAnswer
    // can end it early.
    collectLanMessages(
        fd, waitMs,
        [&](const Json::Value& m) { return !isAnswer(m) || onAnswer(m); },
        onMalformed);
}

void listenLanAnswers(int fd, const std::atomic<bool>& stop, const std::function<void(const Json::Value&)>& onAnswer)
{
    std::vector<uint8_t> buf(kDatagramMax);
    while (!stop) {
        // The short wait bounds how long a set stop flag goes unnoticed on a quiet socket.
        const ssize_t got = receive(fd, 50, buf);
        if (got <= 0)
            continue;
        // Also catches what onAnswer throws; an exception leaving the thread's function would end
        // the process.
        try {
            Json::Value a;
            if (readLanDatagram(buf.data(), size_t(got), &a) == LanDatagram::Answer)
                onAnswer(a);
        } catch (...) {
            // a malformed answer is dropped
        }
    }
}

LanListener::State::~State()
{
    closeSocket(fd);
}

bool LanListener::start(int fd, std::function<void(const Json::Value&)> onAnswer)
{
    std::lock_guard<std::mutex> l(m_mu);
    // A refused start does not take over fd, which stays with the caller.
    if (m_thread.joinable())
        return false;
    auto state = std::make_shared<State>();
    state->fd = fd;
    m_state = state;
    m_stopping = false;
    // The thread captures the state, not this, so it can outlast the listener object after a
    // detach.
    m_thread = std::thread([state, onAnswer = std::move(onAnswer)] { listenLanAnswers(state->fd, state->stop, onAnswer); });
    return true;
}

bool LanListener::stop()
{
    std::thread thread;
    std::shared_ptr<State> state;
    {
        std::lock_guard<std::mutex> l(m_mu);
        if (!m_thread.joinable())
            return false;
        m_stopping = true;
        // Must come before the swap, which leaves m_state empty.
        m_state->stop = true;
        // Taking the thread out under the lock lets the join happen without it; otherwise an
        // onAnswer that calls running() would deadlock with this join. A second stop() finds
        // nothing joinable and returns false.
        thread.swap(m_thread);
        state.swap(m_state);
    }
    // True when onAnswer itself calls stop(). A thread cannot join itself, so it is detached and
    // its loop ends after the callback returns.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();  // the thread holds its own share of the state
    else
        thread.join();
    return true;  // the socket closes with the last share of the state
}

// Turns false once stop() has taken the thread, even while a last callback is still finishing.
bool LanListener::running() const
{
    std::lock_guard<std::mutex> l(m_mu);
    return m_thread.joinable();
}

} // namespace simlink
