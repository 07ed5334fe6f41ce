#pragma once
// A port of this machine where a login gets nowhere: nobody listens on it,
// or a listener takes the connection and never says a word (it never
// accepts; the system completes the connection all the same). The listener
// lives as long as the object.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class DeadEndPort
{
public:
    enum Kind { NobodyListens, NeverAnswers };

    explicit DeadEndPort(Kind kind)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0
            || (kind == NeverAnswers && ::listen(m_fd, 4) != 0)) {
            Close();
            return;
        }
        m_port = ntohs(sa.sin_port);
        if (kind == NobodyListens)
            Close();
    }
    ~DeadEndPort() { Close(); }
    DeadEndPort(const DeadEndPort&) = delete;
    DeadEndPort& operator=(const DeadEndPort&) = delete;

    // The port on 127.0.0.1; 0 when none could be had.
    int Port() const { return m_port; }

private:
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
    int m_port = 0;
};
