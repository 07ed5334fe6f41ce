// rvip_responder: a stand-in for the devices of a network that answer the RVIP
// search. It listens on UDP port 34569 (shared with other responders of the
// same namespace) and answers every search request from each of its sender
// addresses, in the mode chosen on the command line.
//
//   rvip_responder --mode MODE --addr A[,B...] [--name TEXT] [--log FILE]
//                  [--ready FILE] [--port N] [--exit-with-parent]
//
// Modes:
//   normal      one whole reply per datagram
//   split       header alone, then the body in small datagrams
//   stream      two replies sent as one byte stream cut into 37-byte datagrams
//   double      two replies in one datagram
//   interleave  the replies of all senders cut into pieces and sent in turns
//   badjson     a body with a syntax error after some members
//   missingkeys a body with few keys, then one without "NetWork.NetCommon"
//   longnames   a host name and MAC longer than the record holds
//   hugelen     a header announcing an impossible body, then a normal reply
//   empty       an empty datagram, then a normal reply
//   oversize    a datagram larger than any receive buffer, then a normal reply
//   filter      messages a searcher must ignore, then a normal reply
//
// The log gets one line per record a searcher should produce:
//   {"sender":"10.0.0.2","record":{"HostName":...,"HostIP":...,...}}

#include <json/json.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

struct Options
{
    std::string mode = "normal";
    std::vector<std::string> addresses;
    std::string name = "dev";
    std::string logPath;
    std::string readyPath;
    uint16_t port = 34569;
};

struct Sender
{
    std::string address;
    int socket = -1;
};

struct Reply
{
    std::string bytes;      // header and body
    Json::Value expected;   // the record a searcher should build, or null
};

std::string Header(uint16_t id, uint32_t bodyLength, uint8_t first = 0xFF, uint8_t third = 0x00)
{
    std::string header(20, '\0');
    header[0] = static_cast<char>(first);
    header[3] = static_cast<char>(third);
    header[14] = static_cast<char>(id & 0xFF);
    header[15] = static_cast<char>(id >> 8);
    for (int i = 0; i < 4; ++i)
        header[16 + i] = static_cast<char>((bodyLength >> (8 * i)) & 0xFF);
    return header;
}

std::string Message(const std::string& body, uint16_t id = 1531, uint8_t first = 0xFF, uint8_t third = 0x00)
{
    return Header(id, static_cast<uint32_t>(body.size()), first, third) + body;
}

std::string Compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

std::string Hex(uint32_t value, bool upper)
{
    char text[16];
    std::snprintf(text, sizeof text, upper ? "0x%08X" : "0x%08x", value);
    return text;
}

Json::Value EmptyRecord()
{
    Json::Value record(Json::objectValue);
    record["HostName"] = "";
    for (const char* key : {"HostIP", "Submask", "GateWay", "HttpPort", "TCPPort", "SSLPort", "UDPPort",
                            "TCPMaxConn", "MaxBps", "TransferPlan", "UseHSDownLoad"})
        record[key] = 0;
    record["MAC"] = "";
    return record;
}

// A full reply of sender s, reply r, with the record it must give.
Reply FullReply(const Options& options, int s, int r, const std::string& hostName = std::string(),
                const std::string& mac = std::string())
{
    const uint32_t ip = 0xC0A80000u + static_cast<uint32_t>(s) * 256u + static_cast<uint32_t>(r) + 10u;
    const std::string host = hostName.empty() ? options.name + "-" + std::to_string(s) + "-" + std::to_string(r) : hostName;
    char macText[32];
    std::snprintf(macText, sizeof macText, "00:12:34:56:%02x:%02x", s & 0xFF, r & 0xFF);
    const std::string macValue = mac.empty() ? std::string(macText) : mac;

    Json::Value net(Json::objectValue);
    net["HostName"] = host;
    net["HostIP"] = Hex(ip, (s + r) % 2 == 0);
    net["Submask"] = Hex(0xFFFFFF00u, true);
    net["GateWay"] = Hex(0xC0A80001u, false);
    net["HttpPort"] = 80 + r;
    net["TCPPort"] = 34567;
    net["SSLPort"] = 8443;
    net["UDPPort"] = 34568 + s;
    net["TCPMaxConn"] = 10 + r;
    net["MonMode"] = "udp";
    net["MaxBps"] = 4096 + s;
    net["TransferPlan"] = (r % 2) ? "quality" : "Fluency";
    net["UseHSDownLoad"] = (s + r) % 2 == 0;
    net["MAC"] = macValue;
    Json::Value root(Json::objectValue);
    root["Name"] = "NetWork.NetCommon";
    root["Ret"] = 100;
    root["SessionID"] = "0x00000000";
    root["NetWork.NetCommon"] = net;

    Reply reply;
    reply.bytes = Message(Compact(root));
    Json::Value record(Json::objectValue);
    record["HostName"] = host.substr(0, 63);
    record["HostIP"] = ip;
    record["Submask"] = 0xFFFFFF00u;
    record["GateWay"] = 0xC0A80001u;
    record["HttpPort"] = 80 + r;
    record["TCPPort"] = 34567;
    record["SSLPort"] = 8443;
    record["UDPPort"] = 34568 + s;
    record["TCPMaxConn"] = 10 + r;
    record["MaxBps"] = 4096 + s;
    record["TransferPlan"] = (r % 2) ? 1 : 2;
    record["UseHSDownLoad"] = (s + r) % 2 == 0 ? 1 : 0;
    record["MAC"] = macValue.substr(0, 34);
    reply.expected = record;
    return reply;
}

class Responder
{
public:
    explicit Responder(const Options& options) : m_options(options) {}

    bool Start();
    void Run();

private:
    void Answer(const sockaddr_in& to);
    void SendRaw(const Sender& sender, const sockaddr_in& to, const std::string& bytes);
    void Expect(const Sender& sender, const Json::Value& record);
    static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    Options m_options;
    int m_listen = -1;
    std::vector<Sender> m_senders;
    std::ofstream m_log;
    unsigned m_sent = 0;
};

bool Responder::Start()
{
    m_listen = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    const int on = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(m_listen, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(m_options.port);
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        std::perror("rvip_responder: bind listen");
        return false;
    }
    for (const std::string& address : m_options.addresses) {
        Sender sender;
        sender.address = address;
        sender.socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (sender.socket < 0 || inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1
            || bind(sender.socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            std::perror(("rvip_responder: bind " + address).c_str());
            return false;
        }
        const int size = 1 << 20;
        setsockopt(sender.socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        m_senders.push_back(sender);
    }
    if (m_senders.empty()) {
        std::fprintf(stderr, "rvip_responder: no --addr given\n");
        return false;
    }
    if (!m_options.logPath.empty()) {
        m_log.open(m_options.logPath, std::ios::out | std::ios::trunc);
        if (!m_log)
            return false;
    }
    if (!m_options.readyPath.empty()) {
        std::ofstream ready(m_options.readyPath);
        ready << getpid() << "\n";
    }
    return true;
}

void Responder::SendRaw(const Sender& sender, const sockaddr_in& to, const std::string& bytes)
{
    // A short breath every 32 datagrams: a device does not send hundreds of
    // datagrams back to back, and a loaded test machine should not turn the
    // tests into a measure of the kernel's receive queue.
    if (++m_sent % 32 == 0)
        Pause(1);
    if (sendto(sender.socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
        std::fprintf(stderr, "rvip_responder: send from %s: %s\n", sender.address.c_str(), std::strerror(errno));
}

void Responder::Expect(const Sender& sender, const Json::Value& record)
{
    Json::Value line(Json::objectValue);
    line["sender"] = sender.address;
    line["record"] = record;
    m_log << Compact(line) << "\n";
    m_log.flush();
}

void Responder::Answer(const sockaddr_in& to)
{
    const std::string& mode = m_options.mode;
    if (mode == "interleave") {
        std::vector<std::string> streams;
        for (size_t s = 0; s < m_senders.size(); ++s) {
            Reply first = FullReply(m_options, static_cast<int>(s), 0);
            Reply second = FullReply(m_options, static_cast<int>(s), 1);
            streams.push_back(first.bytes + second.bytes);
            Expect(m_senders[s], first.expected);
            Expect(m_senders[s], second.expected);
        }
        const size_t piece = 11;
        bool more = true;
        for (size_t offset = 0; more; offset += piece) {
            more = false;
            for (size_t s = 0; s < m_senders.size(); ++s) {
                if (offset >= streams[s].size())
                    continue;
                SendRaw(m_senders[s], to, streams[s].substr(offset, piece));
                more = true;
            }
        }
        return;
    }

    for (size_t s = 0; s < m_senders.size(); ++s) {
        const Sender& sender = m_senders[s];
        const int si = static_cast<int>(s);
        if (mode == "normal") {
            Reply reply = FullReply(m_options, si, 0);
            SendRaw(sender, to, reply.bytes);
            Expect(sender, reply.expected);
        } else if (mode == "split") {
            Reply reply = FullReply(m_options, si, 0);
            SendRaw(sender, to, reply.bytes.substr(0, 20));
            for (size_t offset = 20; offset < reply.bytes.size(); offset += 5)
                SendRaw(sender, to, reply.bytes.substr(offset, 5));
            Expect(sender, reply.expected);
        } else if (mode == "stream") {
            Reply first = FullReply(m_options, si, 0);
            Reply second = FullReply(m_options, si, 1);
            const std::string bytes = first.bytes + second.bytes;
            for (size_t offset = 0; offset < bytes.size(); offset += 37)
                SendRaw(sender, to, bytes.substr(offset, 37));
            Expect(sender, first.expected);
            Expect(sender, second.expected);
        } else if (mode == "double") {
            Reply first = FullReply(m_options, si, 0);
            Reply second = FullReply(m_options, si, 1);
            SendRaw(sender, to, first.bytes + second.bytes);
            Expect(sender, first.expected);
            Expect(sender, second.expected);
        } else if (mode == "badjson") {
            const std::string host = m_options.name + "-bad-" + std::to_string(s);
            const std::string body = "{ \"NetWork.NetCommon\" : { \"HostName\" : \"" + host
                + "\", /* a comment */ \"HostIP\" : \"0x0A0B0C0D\", \"HttpPort\" : 81, \"TCPPort\" : 34567 ,, "
                  "\"SSLPort\" : 443 } }";
            SendRaw(sender, to, Message(body));
            Json::Value record = EmptyRecord();
            record["HostName"] = host;
            record["HostIP"] = 0x0A0B0C0Du;
            record["HttpPort"] = 81;
            record["TCPPort"] = 34567;
            record["TransferPlan"] = 3;   // missing: the table's last entry
            Expect(sender, record);
        } else if (mode == "missingkeys") {
            const std::string host = m_options.name + "-few-" + std::to_string(s);
            const std::string body = "{\"NetWork.NetCommon\":{\"HostName\":\"" + host
                + "\",\"HttpPort\":\"80\",\"MaxBps\":80.9,\"TCPMaxConn\":-5.5,\"UseHSDownLoad\":\"no\","
                  "\"HostIP\":\"192.168.1.1\",\"MonMode\":\"RTP\"}}";
            SendRaw(sender, to, Message(body));
            Json::Value record = EmptyRecord();
            record["HostName"] = host;
            record["MaxBps"] = 80;
            record["TCPMaxConn"] = -5;
            record["UseHSDownLoad"] = 1;
            record["TransferPlan"] = 3;
            Expect(sender, record);
            SendRaw(sender, to, Message("{\"Name\":\"OPMonitor\",\"Ret\":100}"));
            Expect(sender, EmptyRecord());
            SendRaw(sender, to, Message("[1,2,3]"));
            Expect(sender, EmptyRecord());
        } else if (mode == "longnames") {
            Reply reply = FullReply(m_options, si, 0, std::string(200, 'H') + "-" + std::to_string(s),
                                    std::string(100, 'M'));
            SendRaw(sender, to, reply.bytes);
            Expect(sender, reply.expected);
        } else if (mode == "hugelen") {
            std::string bogus = Header(1531, 0x7FFFFFF0u) + std::string(100, 'x');
            SendRaw(sender, to, bogus);
            Pause(300);   // the searcher drops that stream at its next poll
            Reply reply = FullReply(m_options, si, 0);
            SendRaw(sender, to, reply.bytes);
            Expect(sender, reply.expected);
        } else if (mode == "empty") {
            SendRaw(sender, to, std::string());
            Pause(50);
            Reply reply = FullReply(m_options, si, 0);
            SendRaw(sender, to, reply.bytes);
            Expect(sender, reply.expected);
        } else if (mode == "oversize") {
            // Larger than the searcher's receive buffer, but itself a
            // well-formed message: it must be dropped, not cut.
            SendRaw(sender, to, Message(std::string(40000, ' ')));
            Pause(50);
            Reply reply = FullReply(m_options, si, 0);
            SendRaw(sender, to, reply.bytes);
            Expect(sender, reply.expected);
        } else if (mode == "filter") {
            const std::string body = Compact(Json::Value(Json::objectValue));
            SendRaw(sender, to, Message(body, 1531, 0xFE));          // wrong first byte
            SendRaw(sender, to, Message(body, 1531, 0xFF, 0x58));    // a request's marker
            SendRaw(sender, to, Message(std::string(), 1530, 0xFF, 0x58));   // another searcher's request
            SendRaw(sender, to, Message(body, 1532));                // another message id
            Reply reply = FullReply(m_options, si, 0);
            SendRaw(sender, to, reply.bytes);
            Expect(sender, reply.expected);
        } else {
            std::fprintf(stderr, "rvip_responder: unknown mode %s\n", mode.c_str());
            return;
        }
    }
}

void Responder::Run()
{
    char buffer[2048];
    while (!g_stop) {
        pollfd fds{m_listen, POLLIN, 0};
        if (poll(&fds, 1, 200) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(m_listen, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 20)
            continue;
        const auto* header = reinterpret_cast<const unsigned char*>(buffer);
        const uint16_t id = static_cast<uint16_t>(header[14] | (header[15] << 8));
        if (header[0] != 0xFF || id != 1530)
            continue;
        Answer(from);
    }
}

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
        if (!item.empty())
            items.push_back(item);
    return items;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--mode" && hasValue)
            options.mode = argv[++i];
        else if (arg == "--addr" && hasValue)
            options.addresses = SplitList(argv[++i]);
        else if (arg == "--name" && hasValue)
            options.name = argv[++i];
        else if (arg == "--log" && hasValue)
            options.logPath = argv[++i];
        else if (arg == "--ready" && hasValue)
            options.readyPath = argv[++i];
        else if (arg == "--port" && hasValue)
            options.port = static_cast<uint16_t>(std::stoi(argv[++i]));
        else if (arg == "--exit-with-parent")
            prctl(PR_SET_PDEATHSIG, SIGTERM);   // a test that dies takes its responders along
        else {
            std::fprintf(stderr, "usage: rvip_responder --mode MODE --addr A[,B...] [--name TEXT] [--log FILE] "
                                 "[--ready FILE] [--port N] [--exit-with-parent]\n");
            return 2;
        }
    }
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    Responder responder(options);
    if (!responder.Start())
        return 1;
    responder.Run();
    return 0;
}
