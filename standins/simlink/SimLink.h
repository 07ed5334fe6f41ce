#pragma once
// The client side of the simulator protocol: one TCP connection to a simulated
// device (or to the simulator's control or directory port) with a reader thread
// that matches replies to requests, hands events and media to callbacks, sends
// keep-alives and notices a device that vanished or stalled.
//
// Callbacks run on the reader thread; they must not close or destroy the Link
// and should not wait for replies (a request made from a callback times out).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "standins/simlink/SimProtocol.h"

namespace simlink {

// Codes of failed requests made by the client itself (devices use their own).
enum LinkCode { LINK_TIMEOUT = -90001, LINK_CLOSED = -90002 };

class Link
{
public:
    struct Callbacks {
        std::function<void(const Json::Value& event)> onEvent;
        std::function<void(const MediaView& media)> onMedia;
        // Every reply, in stream order with media, before its requester wakes.
        std::function<void(const Json::Value& reply)> onReply;
        // The connection ended without close(): reason text. Called once.
        std::function<void(const std::string& reason)> onClosed;
    };

    Link();
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Connects and starts the reader. keepAliveMs > 0 sends a keep-alive that
    // often; deadMs > 0 ends the link when nothing arrived for that long.
    bool open(const std::string& host, uint16_t port, int timeoutMs, Callbacks callbacks,
              int keepAliveMs = 0, int deadMs = 0, std::string* error = nullptr);
    // Bounds every send: a peer that takes nothing for this long is taken as
    // lost (the link closes, onClosed reports it). 0 (the default) uses deadMs
    // when that is set, else 10 s.
    void setSendTimeout(int ms) { m_sendTimeoutMs = ms; }
    // Sends a request and waits for its reply. Returns the reply's "code", or
    // LINK_TIMEOUT / LINK_CLOSED; the whole reply goes to *reply.
    int request(Json::Value req, Json::Value* reply, int timeoutMs);
    // Sends a message that gets no reply.
    bool post(const Json::Value& msg);
    bool postMedia(uint32_t stream, uint32_t dataType, const uint8_t* data, size_t length);
    // Ends the connection; no onClosed. Safe to call twice.
    void close();
    // Drops the connection abruptly (no logout, no callback): a client that vanished.
    void abandon();
    bool isOpen() const { return m_open; }
    const std::string& host() const { return m_host; }
    uint16_t port() const { return m_port; }

private:
    void readerLoop();
    void finish(const std::string& reason);
    bool sendRaw(const uint8_t* data, size_t length);
    bool sendLocked(const uint8_t* data, size_t length, int timeoutMs);  // m_sendMutex held
    int sendTimeoutMs() const;

    int m_fd = -1;
    std::string m_host;
    uint16_t m_port = 0;
    Callbacks m_cb;
    int m_keepAliveMs = 0;
    int m_deadMs = 0;
    std::atomic<int> m_sendTimeoutMs{0};
    std::atomic<bool> m_sendStuck{false};  // a send timed out: the peer stopped reading
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_closing{false};
    std::thread m_reader;
    std::mutex m_sendMutex;

    struct Pending {
        bool done = false;
        Json::Value reply;
    };
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<int, Pending*> m_pending;
    int m_nextSeq = 1;
};

} // namespace simlink
