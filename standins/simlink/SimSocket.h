#pragma once
// Small blocking TCP/UDP helpers over POSIX sockets (IPv4).

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/uio.h>

namespace simlink {

// The error text of a connect that got no answer within its bound.
constexpr const char kConnectTimedOut[] = "connect timed out";
// Connects with a bound on the time; returns the socket or -1 (error text in
// *error, kConnectTimedOut when the bound passed).
int connectTcp(const std::string& host, uint16_t port, int timeoutMs, std::string* error);
// Listens on host:port (port 0 picks a free one); *boundPort receives the port.
int listenTcp(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error);
// A UDP socket bound to host:port (0 picks one).
int bindUdp(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error);
// Sends everything or fails (no SIGPIPE).
bool sendAll(int fd, const void* data, size_t length);
// Sends everything within timeoutMs (the socket may be blocking); false on an
// error or when the peer did not take it all in time (*timedOut then true).
bool sendAllWithin(int fd, const void* data, size_t length, int timeoutMs, bool* timedOut);
bool sendAllv(int fd, struct iovec* iov, int count);
bool parseIpv4(const std::string& host, uint32_t* addrNetworkOrder);
void closeSocket(int fd);

} // namespace simlink
