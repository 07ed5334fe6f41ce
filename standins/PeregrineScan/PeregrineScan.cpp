// PeregrineScan on the simulator's LAN answerer: PGS_Start_V30 sends one
// search datagram and hands every answer to the callback on its own thread,
// one device per call, until PGS_Stop.

#include "standins/PeregrineNet/PeregrineNetApi.h"

#include "standins/simlink/LanSearch.h"
#include "standins/simlink/SimSocket.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Turns the answerer's JSON replies into fixed-layout PGN_SCAN_DEVICE records for the caller's
// callback. Both exports work on one process-wide Scanner, so a single scan runs at a time: a
// start while the listener is running returns 0 until PGS_Stop has ended the earlier one.
// Exceptions stop at the exports and become 0, so none crosses the C boundary.
#define PGS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Scanner {
    std::mutex mu;  // start and stop, one at a time
    simlink::LanListener listener;
};

Scanner& scanner()
{
    // Never deleted, so no destructor runs at process exit while the listener's thread may still
    // be using it.
    static Scanner* s = new Scanner;  // lives for the process
    return *s;
}

std::string text(const Json::Value& v, const char* key)
{
    return v.isMember(key) && v[key].isString() ? v[key].asString() : std::string();
}

int64_t number(const Json::Value& v, const char* key, int64_t def)
{
    return v.isMember(key) && v[key].isIntegral() ? v[key].asInt64() : def;
}

int32_t stopScan()
{
    Scanner& s = scanner();
    std::lock_guard<std::mutex> l(s.mu);
    return s.listener.stop() ? 1 : 0;
}

int32_t startScan(PGS_DeviceFindCallBack cb, int32_t, void* user)
{
    Scanner& s = scanner();
    std::lock_guard<std::mutex> l(s.mu);
    if (s.listener.running() || !cb)
        return 0;
    Json::Value q;
    q["op"] = "lan.search";
    q["kind"] = "peregrine";
    simlink::LanSend why;
    const int fd = simlink::sendLanQuery("0.0.0.0", q, false, &why);
    if (fd < 0)
        return 0;
    // The callback and user pointer are captured by value because the lambda runs after startScan
    // has returned; whatever user points to must stay valid until the scan stops.
    s.listener.start(fd, [cb, user](const Json::Value& a) {
        // Zeroed first, so the reserved bytes go out as 0. Each snprintf cuts to its field and
        // terminates it: a 30-character hostName keeps 23.
        PGN_SCAN_DEVICE d{};
        std::snprintf(d.deviceDescription, sizeof d.deviceDescription, "%s", text(a, "hostName").c_str());
        std::snprintf(d.deviceSerial, sizeof d.deviceSerial, "%s", text(a, "serial").c_str());
        std::snprintf(d.ipv4Address, sizeof d.ipv4Address, "%s", text(a, "address").c_str());
        std::snprintf(d.ipv4SubnetMask, sizeof d.ipv4SubnetMask, "%s", text(a, "submask").c_str());
        std::snprintf(d.ipv4Gateway, sizeof d.ipv4Gateway, "%s", text(a, "gateway").c_str());
        std::snprintf(d.macAddress, sizeof d.macAddress, "%s", text(a, "mac").c_str());
        const int64_t port = number(a, "port", 0);
        // Checked before narrowing: 70000 would wrap to 4464, so it is reported as 0 instead.
        d.port = uint16_t(port > 0 && port <= 65535 ? port : 0);
        const int64_t type = number(a, "pgDevType", 0);
        d.devType = uint16_t(type > 0 && type <= 65535 ? type : 0);
        const int64_t channels = number(a, "channels", 0);
        d.channelCount = uint32_t(channels > 0 && channels < 4096 ? channels : 0);
        if (cb)
            cb(&d, user);
    });
    return 1;
}

} // namespace

PGS_EXPORT int32_t PGS_Start_V30(PGS_DeviceFindCallBack callback, int32_t mode, void* user)
{
    try {
        return startScan(callback, mode, user);
    } catch (...) {
        return 0;
    }
}

PGS_EXPORT int32_t PGS_Stop(void)
{
    try {
        return stopScan();
    } catch (...) {
        return 0;
    }
}
