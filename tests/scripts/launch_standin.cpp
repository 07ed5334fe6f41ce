// A stand-in of the client for the tests of scripts/launch, started by the
// script as bin/Vantor3. It writes its process id to $STANDIN_PIDFILE and
// waits for SIGINT or SIGTERM, either of which closes the client. It notes
// in $STANDIN_EVENTS, one line each, the signal that came ("SIGINT" or
// "SIGTERM"), and after a close that takes a second, as the client's does,
// whether the display of $DISPLAY still takes a connection ("display up" or
// "display gone") and whether the simulator still answers at its control
// port, two below the port of $VANTOR_SIM_LAN ("simulator up" or "simulator
// gone"); then it ends with 0.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Note(const std::string& line)
{
    const char* path = std::getenv("STANDIN_EVENTS");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Whether a connection to the address is taken.
bool Connects(int family, const sockaddr* address, socklen_t size)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, address, size) == 0;
    ::close(fd);
    return ok;
}

bool DisplayUp()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || display[0] != ':')
        return false;
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "/tmp/.X11-unix/X%d", std::atoi(display + 1));
    return Connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

bool SimulatorUp()
{
    const char* lan = std::getenv("VANTOR_SIM_LAN");
    const char* colon = lan ? std::strrchr(lan, ':') : nullptr;
    if (!colon)
        return false;
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(colon + 1) - 2));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Connects(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

} // namespace

int main()
{
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGINT);
    sigaddset(&wanted, SIGTERM);
    // Blocked signals are kept for sigwait even where they were ignored when
    // the program started (a job of a script starts with SIGINT ignored; the
    // client sets its own handler).
    sigprocmask(SIG_BLOCK, &wanted, nullptr);
    if (const char* path = std::getenv("STANDIN_PIDFILE")) {
        if (FILE* f = std::fopen(path, "w")) {
            std::fprintf(f, "%d\n", int(::getpid()));
            std::fclose(f);
        }
    }
    int sig = 0;
    if (sigwait(&wanted, &sig) != 0)
        return 1;
    Note(sig == SIGINT ? "SIGINT" : "SIGTERM");
    ::sleep(1);
    Note(DisplayUp() ? "display up" : "display gone");
    Note(SimulatorUp() ? "simulator up" : "simulator gone");
    return 0;
}
