/*
 * Opens IPv4 sockets and writes whole buffers to them. A descriptor comes from connectTcp, or from
 * listenTcp and bindUdp, which share boundSocket; the caller then owns it and gives it back
 * through closeSocket. The opening functions return -1 on failure and put a text in *error when
 * error is not null, while the senders return false. Each sender keeps its place in the data and
 * loops until the kernel has taken all of it, so after a failure part of the data may already be
 * on its way.
 */
#include "standins/simlink/SimSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simlink {

bool parseIpv4(const std::string& host, uint32_t* addr)
{
    // inet_pton takes dotted addresses only and looks up no host names. *addr is written on
    // success alone, in network byte order.
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1)
        return false;
    *addr = a.s_addr;
    return true;
}

int connectTcp(const std::string& host, uint16_t port, int timeoutMs, std::string* error)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (!parseIpv4(host, &sa.sin_addr.s_addr)) {
        if (error)
            *error = "not an IPv4 address: " + host;
        return -1;
    }
    // Non-blocking from the start, so that connect returns at once and poll below can bound the
    // wait.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return -1;
    }
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // EINPROGRESS means the attempt goes on in the background; other errors are final.
    if (rc != 0 && errno != EINPROGRESS) {
        if (error)
            *error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (rc != 0) {
        pollfd p{fd, POLLOUT, 0};
        // poll takes a negative timeout as no limit, so a negative bound becomes 0.
        rc = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
        int soerr = 0;
        socklen_t len = sizeof soerr;
        // A writable socket only shows that the attempt has ended; SO_ERROR tells whether it
        // succeeded. When poll returns 0 the option is not read and soerr stays 0.
        if (rc <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0 || soerr != 0) {
            if (error)
                *error = rc == 0 ? kConnectTimedOut : std::strerror(soerr ? soerr : errno);
            ::close(fd);
            return -1;
        }
    }
    // Back to blocking mode: sendAll and sendAllv treat a full send buffer (EAGAIN) as a failure
    // and rely on send waiting.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Turns off the delay that gathers small writes, so a short message leaves at once.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

namespace {

// A socket of the given type bound to host:port (0 picks a free port), listening
// when it is a TCP socket; the port it got goes to *boundPort. -1 on failure.
int boundSocket(int type, const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (!parseIpv4(host, &sa.sin_addr.s_addr)) {
        if (error)
            *error = "not an IPv4 address: " + host;
        return -1;
    }
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return -1;
    }
    const bool tcp = type == SOCK_STREAM;
    if (tcp) {
        // Lets the listener take a port again while old connections on it are still in TIME_WAIT.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    // listen runs only for TCP and only after a successful bind. The text is made before close,
    // which could change errno.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || (tcp && ::listen(fd, 64) != 0)) {
        if (error)
            *error = std::string(tcp ? "cannot listen on " : "cannot bind ") + host + ":"
                + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // Reads the address back into sa: with port 0 the real number is known only after bind.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (boundPort)
        *boundPort = ntohs(sa.sin_port);
    return fd;
}

} // namespace

int listenTcp(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error)
{
    return boundSocket(SOCK_STREAM, host, port, boundPort, error);
}

int bindUdp(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error)
{
    return boundSocket(SOCK_DGRAM, host, port, boundPort, error);
}

bool sendAll(int fd, const void* data, size_t length)
{
    const char* p = static_cast<const char*>(data);
    // send may take only part of the data; p and length then move on by that part. Length 0
    // succeeds without a call.
    while (length > 0) {
        const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        length -= size_t(n);
    }
    return true;
}

bool sendAllWithin(int fd, const void* data, size_t length, int timeoutMs, bool* timedOut)
{
    // Cleared first, so that after a false return it tells a timeout from an error.
    if (timedOut)
        *timedOut = false;
    // One deadline covers the whole buffer and does not start again after a partial send. The
    // steady clock is not moved by changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        // MSG_DONTWAIT makes this one call non-blocking and leaves the socket's mode alone.
        const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            p += n;
            length -= size_t(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // The clock is read only when the kernel takes no more, so even with timeoutMs 0 data that
        // fits the send buffer goes out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            if (timedOut)
                *timedOut = true;
            return false;
        }
        pollfd pf{fd, POLLOUT, 0};
        // The cast drops fractions: with 2.7 ms left, left is 2 and poll waits 3, so it does not
        // wake just short of the deadline.
        const int rc = ::poll(&pf, 1, int(left) + 1);
        if (rc < 0 && errno != EINTR)
            return false;
    }
    return true;
}

// Moves through the caller's array and changes its entries, so the array cannot be used again for
// the same data.
bool sendAllv(int fd, struct iovec* iov, int count)
{
    while (count > 0) {
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = size_t(count);
        ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Drops the entries that went out whole. With entries of 10 and 20 bytes and n 14, the
        // first goes, n becomes 4, and the second is left with its last 16 bytes.
        while (count > 0 && size_t(n) >= iov->iov_len) {
            n -= ssize_t(iov->iov_len);
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + n;
            iov->iov_len -= size_t(n);
        }
    }
    return true;
}

void closeSocket(int fd)
{
    // Takes the -1 of a failed open without a call to close.
    if (fd >= 0)
        ::close(fd);
}

} // namespace simlink
