// Beacon on the simulator protocol: the DDNS server is the simulator's
// directory port, which answers "ddns.resolve" from its table of DDNS ids.
#include "standins/Beacon/BeaconApi.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "standins/simlink/ExportGuard.h"
#include "standins/simlink/JsonFields.h"
#include "standins/simlink/SimLink.h"

namespace {

// Keeps a table of open links to the directory port, keyed by connection number, and turns each
// query into one JSON request and one fixed-size record. Connecting adds a link to the table,
// queries look it up by number, and closing removes it. The mutex covers just the table and the
// counter, so connecting, waiting for an answer and closing a link all run outside it. The
// exported functions pass their arguments to the internal ones through a guard.
const int kConnectTimeoutMs = 3000;
// The simulator's code for an unknown id.
const int kSimNotFound = -6;

std::mutex g_mutex;
std::map<int32_t, std::shared_ptr<simlink::Link>> g_links;
int32_t g_next = 1;

// Returns a shared pointer, so a link found here stays alive even if another thread closes the
// connection during the query.
std::shared_ptr<simlink::Link> Find(int32_t connection)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_links.find(connection);
    return it == g_links.end() ? nullptr : it->second;
}

void CopyText(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    // Cuts long text to leave the final NUL from the memset: 70 characters into a 64-byte field
    // copy 63.
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

int32_t connectServer(const char* address, int32_t port)
{
    if (!address || !*address || port <= 0 || port > 65535)
        return -2;
    auto link = std::make_shared<simlink::Link>();
    // Opened before the lock is taken, so a slow server doesn't hold up calls on other
    // connections.
    if (!link->open(address, uint16_t(port), kConnectTimeoutMs, simlink::Link::Callbacks()))
        return -3;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_next <= 0)
        g_next = 1;   // after two thousand million connections
    const int32_t number = g_next++;
    g_links[number] = link;
    return number;
}

int32_t queryDevice(int32_t connection, const char* id, void* record, int32_t timeoutMs)
{
    if (!id || !record)
        return BEACON_ERR_ARGUMENT;
    std::shared_ptr<simlink::Link> link = Find(connection);
    if (!link)
        return BEACON_ERR_ARGUMENT;
    Json::Value req;
    req["op"] = "ddns.resolve";
    req["id"] = id;
    Json::Value rep;
    // A time-out of zero or less becomes 6000 ms.
    const int code = link->request(req, &rep, timeoutMs > 0 ? timeoutMs : 6000);
    if (code == simlink::LINK_TIMEOUT)
        return BEACON_ERR_QUERY_TIMEOUT;
    if (code == simlink::LINK_CLOSED)
        return BEACON_ERR_SEND_QUERY;
    if (code == kSimNotFound)
        return BEACON_ERR_NO_DEVICE;
    if (code != 0)
        return BEACON_ERR_SEND_QUERY;
    simlink::Reader in;
    simlink::Fields f = in.fields(rep, "DDNS answer");
    const std::string address = f.text("address", sizeof(BeaconDeviceRecord::address) - 1);
    const int port = f.integer("port", 1, 65535);
    // One check covers both reads above; neither value is used before it.
    if (!in.ok()) {
        std::fprintf(stderr, "Beacon: malformed answer: %s\n", in.error().c_str());
        return BEACON_ERR_NO_DEVICE;
    }
    if (address.empty())
        return BEACON_ERR_NO_DEVICE;
    BeaconDeviceRecord out;
    std::memset(&out, 0, sizeof(out));
    CopyText(out.deviceId, sizeof(out.deviceId), id);
    CopyText(out.address, sizeof(out.address), address);
    out.status = 1;
    out.port = port;
    out.devicePort = port;
    // The record is filled locally and copied last, so a failed query leaves the caller's buffer
    // untouched.
    std::memcpy(record, &out, sizeof(out));
    return BEACON_OK;
}

void closeConnection(int32_t connection)
{
    std::shared_ptr<simlink::Link> link;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_links.find(connection);
        if (it == g_links.end())
            return;
        link = it->second;
        g_links.erase(it);
    }
    // Closes after the lock is released; the local pointer keeps the link alive once its table
    // entry is gone.
    link->close();
}

} // namespace

// The exports: an exception inside never reaches the caller (the call fails).
extern "C" int32_t Beacon_ConnectDDNSServer(const char* address, int32_t port)
{
    return simlink::guardExport("Beacon_ConnectDDNSServer", int32_t(-3), [&] { return connectServer(address, port); });
}

extern "C" int32_t Beacon_QueryDevByID(int32_t connection, const char* id, void* record, int32_t timeoutMs)
{
    // An exception comes back as 7, the same code as a lost connection.
    return simlink::guardExport("Beacon_QueryDevByID", int32_t(BEACON_ERR_SEND_QUERY),
                                [&] { return queryDevice(connection, id, record, timeoutMs); });
}

extern "C" void Beacon_Close(int32_t connection)
{
    simlink::guardExportVoid("Beacon_Close", [&] { closeConnection(connection); });
}
