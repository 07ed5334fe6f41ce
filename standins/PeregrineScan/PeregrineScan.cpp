// PeregrineScan on the simulator's LAN answerer: PGS_Start_V30 sends one
// search datagram and hands every answer to the callback on its own thread,
// one device per call, until PGS_Stop.

#include "standins/PeregrineNet/PeregrineNetApi.h"

#include "standins/simlink/SimProtocol.h"
#include "standins/simlink/SimSocket.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#define PGS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Scanner {
    std::mutex mu;  // start and stop, one at a time
    std::thread thread;
    std::atomic<bool> stop{false};
    int fd = -1;
};

Scanner& scanner()
{
    static Scanner* s = new Scanner;  // lives for the process
    return *s;
}

bool lanAddress(sockaddr_in* to)
{
    const char* v = std::getenv("VANTOR_SIM_LAN");
    const std::string s = v && *v ? v : "127.0.0.1:34569";
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos)
        return false;
    const int port = std::atoi(s.c_str() + colon + 1);
    uint32_t addr = 0;
    if (port <= 0 || port > 65535 || !simlink::parseIpv4(s.substr(0, colon), &addr))
        return false;
    *to = sockaddr_in{};
    to->sin_family = AF_INET;
    to->sin_port = htons(uint16_t(port));
    to->sin_addr.s_addr = addr;
    return true;
}

std::string text(const Json::Value& v, const char* key)
{
    return v.isMember(key) && v[key].isString() ? v[key].asString() : std::string();
}

int64_t number(const Json::Value& v, const char* key, int64_t def)
{
    return v.isMember(key) && v[key].isIntegral() ? v[key].asInt64() : def;
}

void scanLoop(int fd, PGS_DeviceFindCallBack cb, void* user)
{
    Scanner& s = scanner();
    std::vector<uint8_t> buf(4096);
    while (!s.stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t got = ::recv(fd, buf.data(), buf.size(), 0);
        if (got <= 0)
            continue;
        try {
            simlink::MessageReader r(4096);
            r.append(buf.data(), size_t(got));
            simlink::Message m;
            Json::Value a;
            if (r.next(m) != simlink::MessageReader::Got || m.type != simlink::MSG_JSON
                || !simlink::parseJson(m.body, m.length, a, nullptr) || text(a, "op") != "lan.answer")
                continue;
            PGN_SCAN_DEVICE d{};
            std::snprintf(d.deviceDescription, sizeof d.deviceDescription, "%s", text(a, "hostName").c_str());
            std::snprintf(d.deviceSerial, sizeof d.deviceSerial, "%s", text(a, "serial").c_str());
            std::snprintf(d.ipv4Address, sizeof d.ipv4Address, "%s", text(a, "address").c_str());
            std::snprintf(d.ipv4SubnetMask, sizeof d.ipv4SubnetMask, "%s", text(a, "submask").c_str());
            std::snprintf(d.ipv4Gateway, sizeof d.ipv4Gateway, "%s", text(a, "gateway").c_str());
            std::snprintf(d.macAddress, sizeof d.macAddress, "%s", text(a, "mac").c_str());
            const int64_t port = number(a, "port", 0);
            d.port = uint16_t(port > 0 && port <= 65535 ? port : 0);
            const int64_t type = number(a, "pgDevType", 0);
            d.devType = uint16_t(type > 0 && type <= 65535 ? type : 0);
            const int64_t channels = number(a, "channels", 0);
            d.channelCount = uint32_t(channels > 0 && channels < 4096 ? channels : 0);
            if (cb)
                cb(&d, user);
        } catch (...) {
            // a malformed answer is dropped
        }
    }
}

int32_t stopScan()
{
    Scanner& s = scanner();
    std::lock_guard<std::mutex> l(s.mu);
    if (!s.thread.joinable())
        return 0;
    s.stop = true;
    if (s.thread.get_id() == std::this_thread::get_id())
        s.thread.detach();
    else
        s.thread.join();
    simlink::closeSocket(s.fd);
    s.fd = -1;
    return 1;
}

int32_t startScan(PGS_DeviceFindCallBack cb, int32_t, void* user)
{
    Scanner& s = scanner();
    std::lock_guard<std::mutex> l(s.mu);
    if (s.thread.joinable() || !cb)
        return 0;
    sockaddr_in to{};
    if (!lanAddress(&to))
        return 0;
    std::string err;
    const int fd = simlink::bindUdp("0.0.0.0", 0, nullptr, &err);
    if (fd < 0)
        return 0;
    Json::Value q;
    q["op"] = "lan.search";
    q["kind"] = "peregrine";
    const std::vector<uint8_t> out = simlink::encodeJson(q);
    if (::sendto(fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        simlink::closeSocket(fd);
        return 0;
    }
    s.fd = fd;
    s.stop = false;
    s.thread = std::thread(scanLoop, fd, cb, user);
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
