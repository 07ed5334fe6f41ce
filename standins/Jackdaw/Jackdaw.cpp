// Jackdaw on the simulator protocol: the server handle is one session with the
// simulator's directory port.

#include "standins/Jackdaw/JackdawApi.h"

#include "standins/simlink/ExportGuard.h"
#include "standins/simlink/JsonFields.h"
#include "standins/simlink/SimLink.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// A handle is a key of links. The map and next are used under mu, while the requests themselves
// run outside it.
struct Servers {
    std::mutex mu;
    std::map<int32_t, std::shared_ptr<simlink::Link>> links;
    // Counting from 1 keeps 0 free, which createServer returns for failure.
    int32_t next = 1;
};

// Lives to the end of the process; its destruction closes the server sessions.
Servers& servers()
{
    static Servers s;
    return s;
}

// Returns a shared copy of the pointer, so the lock is released before the caller sends a request
// and the link lives at least until that call ends. An unknown handle gives null.
std::shared_ptr<simlink::Link> linkOf(int32_t server)
{
    Servers& S = servers();
    std::lock_guard<std::mutex> l(S.mu);
    auto it = S.links.find(server);
    return it == S.links.end() ? nullptr : it->second;
}

int32_t createServer(const char* address, int32_t port, const char* user, const char* password)
{
    // The address may have at most 258 bytes, and the port has to fit the uint16_t cast below.
    if (!address || !*address || strnlen(address, 260) > 258 || port <= 0 || port > 65535)
        return 0;
    auto link = std::make_shared<simlink::Link>();
    if (!link->open(address, uint16_t(port), 5000, {}, 5000, 0))
        return 0;
    Json::Value req;
    req["op"] = "portmap.hello";
    req["user"] = user ? user : "";
    req["password"] = password ? password : "";
    if (link->request(req, nullptr, 5000) != 0)
        return 0;
    // The link enters the table only after the login was answered with 0, and the lock is taken
    // only now, so a slow login does not hold up calls on other handles.
    Servers& S = servers();
    std::lock_guard<std::mutex> l(S.mu);
    const int32_t h = S.next++;
    S.links[h] = link;
    return h;
}

int32_t addPort(int32_t server, const char* deviceId, int32_t channel, uint16_t* localPort, int32_t timeoutMs)
{
    (void)channel;
    auto link = linkOf(server);
    if (!link || !deviceId || !*deviceId || !localPort || strnlen(deviceId, 65) > 64)
        return -1;
    Json::Value req, rep;
    req["op"] = "portmap.add";
    req["id"] = deviceId;
    // A timeout of zero or less becomes 20 seconds.
    if (link->request(req, &rep, timeoutMs > 0 ? timeoutMs : 20000) != 0)
        return -1;
    // The reader collects errors instead of throwing them at each field, so ok() is asked before
    // the port is used. *localPort stays untouched on every failure.
    simlink::Reader in;
    const int32_t port = in.fields(rep, "port mapping answer").integer("port", 1, 65535);
    if (!in.ok()) {
        std::fprintf(stderr, "Jackdaw: malformed answer: %s\n", in.error().c_str());
        return -1;
    }
    *localPort = uint16_t(port);
    return 0;
}

int32_t deletePort(int32_t server, uint16_t localPort)
{
    auto link = linkOf(server);
    // Port 0 is refused here because addPort only hands out 1 to 65535.
    if (!link || !localPort)
        return -1;
    Json::Value req;
    req["op"] = "portmap.del";
    req["port"] = localPort;
    return link->request(req, nullptr, 5000) == 0 ? 0 : -1;
}

} // namespace

// The exports: an exception inside never reaches the caller (the call fails).
extern "C" __attribute__((visibility("default"))) int32_t Jackdaw_CreateServer(
    const char* address, int32_t port, const char* user, const char* password)
{
    return simlink::guardExport("Jackdaw_CreateServer", int32_t(0),
                                [&] { return createServer(address, port, user, password); });
}

extern "C" __attribute__((visibility("default"))) int32_t Jackdaw_AddPort(
    int32_t server, const char* deviceId, int32_t channel, uint16_t* localPort, int32_t timeoutMs)
{
    return simlink::guardExport("Jackdaw_AddPort", int32_t(-1),
                                [&] { return addPort(server, deviceId, channel, localPort, timeoutMs); });
}

extern "C" __attribute__((visibility("default"))) int32_t Jackdaw_DeletePort(int32_t server, uint16_t localPort)
{
    return simlink::guardExport("Jackdaw_DeletePort", int32_t(-1), [&] { return deletePort(server, localPort); });
}
