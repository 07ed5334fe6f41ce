// Search-reply throughput of the LAN search library.
//
// 1,000 replies from 50 senders (20 each, full network settings), cut into
// datagrams the way devices send them (some whole, some split in three, some
// two joined), interleaved across senders:
//   pipeline:  datagrams stored per sender, messages cut out by the poll,
//              each reply parsed, converted and written as a 400-byte record;
//   reference: the same 1,000 bodies parsed by the JSON library alone.
//   loopback:  the same datagrams sent over loopback sockets from 50 loopback
//              addresses to an open broadcast object, until all 1,000 records
//              are written (completion threads, poll threads, sockets).
// Each figure is the median of 11 runs; peak memory is the process's maximum
// resident size and the most the reassembly held at once.

#include "Broadcast.h"
#include "DebugPrint.h"
#include "Framework.h"
#include "Search.h"

#include <json/reader.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSenders = 50;
constexpr int kRepliesPerSender = 20;
constexpr int kReplies = kSenders * kRepliesPerSender;
constexpr int kRuns = 11;

// One UDP payload with the index of its sender in main's address list. It may hold a whole
// message, a piece of one or two joined.
struct Datagram
{
    int sender;
    std::string bytes;
};

// Builds one message, a 20-byte header followed by the JSON text, and also hands out the bare text
// through body for the reference parse. Sender and reply number make each one distinct: s = 2 and
// r = 5 give the host name device-02-05 and the address 0xC0A80205.
std::string Reply(int s, int r, std::string* body)
{
    char text[1024];
    std::snprintf(text, sizeof text,
                  "{\"Name\":\"NetWork.NetCommon\",\"Ret\":100,\"SessionID\":\"0x00000000\",\"NetWork.NetCommon\":{"
                  "\"HostName\":\"device-%02d-%02d\",\"HostIP\":\"0x%08X\",\"Submask\":\"0xFFFFFF00\","
                  "\"GateWay\":\"0xC0A80001\",\"HttpPort\":80,\"TCPPort\":34567,\"SSLPort\":8443,\"UDPPort\":34568,"
                  "\"TCPMaxConn\":10,\"MonMode\":\"TCP\",\"MaxBps\":4096,\"TransferPlan\":\"Quality\","
                  "\"UseHSDownLoad\":true,\"MAC\":\"00:12:34:56:%02x:%02x\"}}",
                  s, r, 0xC0A80000u + static_cast<unsigned>(s * 256 + r), s, r);
    *body = text;
    std::string header(20, '\0');
    header[0] = static_cast<char>(0xFF);
    // 1531 is 0x05FB and is stored low byte first: 0xFB at offset 14, 0x05 at offset 15.
    header[14] = static_cast<char>(1531 & 0xFF);
    header[15] = static_cast<char>(1531 >> 8);
    const uint32_t length = static_cast<uint32_t>(body->size());
    // The last four header bytes hold the body's length without the header, copied in the host's
    // byte order.
    std::memcpy(&header[16], &length, 4);
    return header + *body;
}

// Fills bodies sender by sender and datagrams interleaved across senders. The two orders differ,
// which does no harm because the reference only parses the bodies and CheckRecords does not look
// at the order.
void Build(std::vector<Datagram>& datagrams, std::vector<std::string>& bodies)
{
    std::vector<std::vector<std::string>> perSender(kSenders);
    for (int s = 0; s < kSenders; ++s) {
        std::vector<std::string>& out = perSender[static_cast<size_t>(s)];
        for (int r = 0; r < kRepliesPerSender; ++r) {
            std::string body;
            const std::string message = Reply(s, r, &body);
            bodies.push_back(body);
            // Four replies make five datagrams: reply 0 goes whole, reply 1 in three pieces,
            // replies 2 and 3 joined. A remainder of 3 never reaches the switch because case 2 has
            // already used it up. Twenty replies thus give 25 datagrams per sender, 1,250 in all.
            switch (r % 4) {
            case 0:
                out.push_back(message);
                break;
            case 1: {
                // The header travels alone, then a third of the message's size, then the rest: 450
                // bytes become 20, 150 and 280.
                const size_t third = message.size() / 3;
                out.push_back(message.substr(0, 20));
                out.push_back(message.substr(20, third));
                out.push_back(message.substr(20 + third));
                break;
            }
            case 2: {
                std::string next;
                // Advancing r here consumes the next reply. kRepliesPerSender must stay a multiple
                // of 4, or at least not end right after a remainder of 2, or this would build one
                // reply more than kReplies counts.
                const std::string second = Reply(s, ++r, &next);
                bodies.push_back(next);
                out.push_back(message + second);
                break;
            }
            }
        }
    }
    // Round i takes the i-th datagram of each sender. A sender's own order is kept, but the pieces
    // of a split message end up with other senders' datagrams between them. The loop ends with the
    // first round that adds nothing.
    bool more = true;
    for (size_t i = 0; more; ++i) {
        more = false;
        for (int s = 0; s < kSenders; ++s) {
            if (i < perSender[static_cast<size_t>(s)].size()) {
                datagrams.push_back({s, perSender[static_cast<size_t>(s)][i]});
                more = true;
            }
        }
    }
}

// Sorts its own copy and needs at least one value; 11 runs give index 5.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Linux reports ru_maxrss in KiB. It is a high-water mark for the whole process, so the final
// figure covers the in-memory and the loopback runs together.
long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Accepts a run only if exactly 1,000 records of 400 bytes were reported and each begins with the
// host name prefix that Reply writes. The buffers start zeroed, so a slot that was never filled
// fails the comparison.
bool CheckRecords(const std::vector<char>& buffer, int32_t out)
{
    if (out != kReplies * 400)
        return false;
    int found = 0;
    for (int i = 0; i < kReplies; ++i)
        found += std::strncmp(buffer.data() + 400 * i, "device-", 7) == 0;
    return found == kReplies;
}

} // namespace

int main()
{
    // An empty sink takes the library's console text, so it does not mix with the printed figures.
    SetConsoleSink([](const char*) {});
    std::vector<Datagram> datagrams;
    std::vector<std::string> bodies;
    Build(datagrams, bodies);
    std::vector<std::string> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.push_back("127.0.0." + std::to_string(s + 2));
    size_t totalBytes = 0;
    for (const Datagram& d : datagrams)
        totalBytes += d.bytes.size();
    std::printf("LanScout search replies: %d replies from %d senders, %zu datagrams, %zu bytes\n", kReplies, kSenders,
                datagrams.size(), totalBytes);

    // Pipeline in memory and its reference, run in turns so that both see
    // the same load of the machine.
    std::vector<double> pipeline;
    std::vector<double> reference;
    uint64_t heldPeak = 0;
    std::vector<char> scratch(kPollBufferBytes);
    Json::CharReaderBuilder builder;
    // The reader is made once, so the reference time holds parsing and not the construction of a
    // parser.
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (int run = 0; run < kRuns; ++run) {
        // A new zeroed buffer for each run keeps records of an earlier run from passing the check.
        std::vector<char> records(static_cast<size_t>(kReplies) * 400);
        int32_t out = 0;
        SearchContext context;
        context.buffer = records.data();
        context.bufferSize = static_cast<int32_t>(records.size());
        context.outBytes = &out;
        const auto start = Clock::now();
        {
            CBroadcast broadcast;
            // The callback gets a bare pointer to context, which in turn points at records and
            // out, so all three are declared outside the block in which broadcast lives.
            broadcast.SetCallback(OnSearchReply, &context);
            for (const Datagram& d : datagrams)
                broadcast.OnReceive(0, -1, d.bytes.data(), static_cast<int32_t>(d.bytes.size()),
                                    senders[static_cast<size_t>(d.sender)].c_str());
            // Read after the last datagram is stored and before the first poll takes messages out,
            // which is when this loop has the most waiting.
            heldPeak = std::max(heldPeak, broadcast.HeldBytes());
            // A result of 0 means poll again; any other value ends the run's work.
            while (broadcast.PollOnce(scratch.data(), kPollBufferBytes) == 0) {
            }
        }
        // The block above has closed by now, so the time includes creating and destroying the
        // broadcast object.
        pipeline.push_back(Milliseconds(Clock::now() - start));
        if (!CheckRecords(records, out)) {
            std::printf("pipeline produced %d bytes of records: wrong\n", out);
            return 1;
        }

        // Reference: the JSON parsing alone.
        size_t members = 0;
        const auto referenceStart = Clock::now();
        for (const std::string& body : bodies) {
            Json::Value root;
            std::string errors;
            reader->parse(body.data(), body.data() + body.size(), &root, &errors);
            // Each body has four top-level members (Name, Ret, SessionID and the settings object),
            // so a full pass adds up to 4,000. The sum shows that each parse gave a result and
            // keeps the work from being optimized away.
            members += root.size();
        }
        reference.push_back(Milliseconds(Clock::now() - referenceStart));
        if (members != static_cast<size_t>(kReplies) * 4)
            return 1;
    }

    // Loopback sockets through the framework.
    std::vector<double> loopback;
    // The workers are set up once, ahead of all loopback runs, so their start is not in the
    // timing.
    if (InitSearchWorkers(true) != 1) {
        std::printf("worker set-up failed\n");
        return 1;
    }
    std::vector<int> sockets;
    for (int s = 0; s < kSenders; ++s) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, senders[static_cast<size_t>(s)].c_str(), &local.sin_addr);
        // Binding to its own address gives each socket the source address by which the senders
        // differ. The port stays 0, so the system picks a free one.
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            std::printf("cannot bind %s\n", senders[static_cast<size_t>(s)].c_str());
            return 1;
        }
        sockets.push_back(fd);
    }
    for (int run = 0; run < kRuns; ++run) {
        std::vector<char> records(static_cast<size_t>(kReplies) * 400);
        int32_t out = 0;
        SearchContext context;
        context.buffer = records.data();
        context.bufferSize = static_cast<int32_t>(records.size());
        context.outBytes = &out;
        CBroadcast broadcast;
        broadcast.SetCallback(OnSearchReply, &context);
        if (broadcast.Open("127.0.0.1", 0, "127.0.0.1", 9) != 1) {
            // Local port 0 picks one from the library's own range on the
            // host's address; fall back to a free loopback port.
            int probe = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
            socklen_t l = sizeof a;
            getsockname(probe, reinterpret_cast<sockaddr*>(&a), &l);
            // The probe only learns a free port number from the system. It has to be closed before
            // Open can bind that port.
            close(probe);
            if (broadcast.Open("127.0.0.1", ntohs(a.sin_port), "127.0.0.1", 9) != 1) {
                std::printf("cannot open the broadcast object\n");
                return 1;
            }
        }
        sockaddr_in target{};
        target.sin_family = AF_INET;
        // A local address of 0 is replaced by loopback. LocalAddress is used as it comes, already
        // in network order, while LocalPort is in host order and needs htons.
        target.sin_addr.s_addr = broadcast.LocalAddress() ? broadcast.LocalAddress() : htonl(INADDR_LOOPBACK);
        target.sin_port = htons(broadcast.LocalPort());
        const auto start = Clock::now();
        for (const Datagram& d : datagrams)
            sendto(sockets[static_cast<size_t>(d.sender)], d.bytes.data(), d.bytes.size(), 0,
                   reinterpret_cast<sockaddr*>(&target), sizeof target);
        // A lost datagram would leave the count short for good, so the wait ends after ten seconds
        // and CheckRecords then fails the run.
        const auto limit = start + std::chrono::seconds(10);
        // The library's threads advance out while this loop waits, so it is read atomically.
        // Acquire order keeps the later reads of records from moving ahead of this one. The 200
        // microsecond sleep is also the grain of the measured time.
        while (__atomic_load_n(&out, __ATOMIC_ACQUIRE) < kReplies * 400 && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Taken before the teardown, so closing the object is not counted here, unlike in the
        // pipeline figure.
        const auto end = Clock::now();
        // The callback is removed and the object closed while context, records and out still
        // exist, because they are locals of this pass and the callback writes through them.
        broadcast.SetCallback(nullptr, nullptr);
        broadcast.Close();
        loopback.push_back(Milliseconds(end - start));
        if (!CheckRecords(records, out)) {
            std::printf("loopback run %d produced %d of %d records\n", run, out / 400, kReplies);
            return 1;
        }
    }
    for (int fd : sockets)
        close(fd);

    const double p = Median(pipeline);
    const double r = Median(reference);
    const double l = Median(loopback);
    // Milliseconds times 1,000 over 1,000 replies: a median of 5 ms reads as 5 us per reply.
    std::printf("pipeline (reassemble + convert + write): median %.2f ms  (%.1f us per reply)\n", p, p * 1000 / kReplies);
    std::printf("reference (JSON parse only):              median %.2f ms  (%.1f us per reply)\n", r, r * 1000 / kReplies);
    std::printf("ratio pipeline / reference:               %.2f\n", p / r);
    std::printf("loopback sockets, send to last record:    median %.2f ms  (%.1f us per reply)\n", l, l * 1000 / kReplies);
    std::printf("ratio loopback / reference:               %.2f\n", l / r);
    // heldPeak comes from the in-memory runs alone; the loopback runs do not update it.
    std::printf("reassembly held at most:                  %.1f KiB for %d senders\n", heldPeak / 1024.0, kSenders);
    std::printf("peak resident size of the process:        %.1f MiB\n", PeakResidentKiB() / 1024.0);
    return 0;
}
