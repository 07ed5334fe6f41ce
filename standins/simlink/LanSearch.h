#pragma once
// The client side of the LAN search on the simulator: one query datagram to
// the answerer named by "VANTOR_SIM_LAN" (default 127.0.0.1:34569), then the
// answers ("op": "lan.answer") read from the same socket, either until a
// deadline (a search that returns its finds) or until told to stop (a search
// that reports each find as it comes).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <thread>

#include <json/value.h>

namespace simlink {

// The answerer's address from "VANTOR_SIM_LAN"; false when it is not
// host:port with an IPv4 host, or (loopbackOnly) not on 127.0.0.0/8.
bool lanAnswerer(sockaddr_in* to, bool loopbackOnly);

enum class LanSend { Sent, BadAddress, NoSocket, SendFailed };

// A UDP socket bound to bindHost on a free port that has sent `query` (a
// search, or another LAN query) to the answerer. The socket (to close with closeSocket), or -1 with the reason in
// *why.
int sendLanQuery(const char* bindHost, const Json::Value& query, bool loopbackOnly, LanSend* why);

enum class LanDatagram { Answer, Other, Malformed };

// One datagram read: a LAN answer (to *answer), another message, or one
// that does not read as a JSON message.
LanDatagram readLanDatagram(const uint8_t* data, size_t length, Json::Value* answer);

// Reads the JSON messages that come on fd until waitMs have passed (none when
// negative) or onMessage returns false (done). onMalformed, when given, hears
// of each datagram that does not read.
void collectLanMessages(int fd, int64_t waitMs, const std::function<bool(const Json::Value&)>& onMessage,
                        const std::function<void()>& onMalformed = nullptr);

// The same for the LAN answers only: reads them on fd until waitMs have passed (none when negative) or onAnswer
// returns false (no room for more). onMalformed, when given, hears of each
// datagram that does not read.
void collectLanAnswers(int fd, int64_t waitMs, const std::function<bool(const Json::Value&)>& onAnswer,
                       const std::function<void()>& onMalformed = nullptr);

// Reads answers on fd until `stop` is set (looked at every 50 ms). An
// exception out of onAnswer drops that answer only.
void listenLanAnswers(int fd, const std::atomic<bool>& stop, const std::function<void(const Json::Value&)>& onAnswer);

// listenLanAnswers on a thread of its own, for a search that reports its
// finds until it is stopped. Thread-safe; stop() may come from inside one of
// its own callbacks (the thread then ends once that callback returns).
class LanListener
{
public:
    LanListener() = default;
    ~LanListener() { stop(); }
    LanListener(const LanListener&) = delete;
    LanListener& operator=(const LanListener&) = delete;

    // Takes over fd (closed once nothing reads it any more) and starts
    // reading; false (fd left to the caller) while it is still running.
    bool start(int fd, std::function<void(const Json::Value&)> onAnswer);
    // Ends the reading: joins the thread, or, from inside one of its
    // callbacks, lets it end by itself. False when it was not running.
    bool stop();
    bool running() const;
    // True from the start of stop(): a find may no longer be reported.
    bool stopping() const { return m_stopping; }

private:
    struct State {
        std::atomic<bool> stop{false};
        int fd = -1;
        ~State();
    };
    mutable std::mutex m_mu;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
};

} // namespace simlink
