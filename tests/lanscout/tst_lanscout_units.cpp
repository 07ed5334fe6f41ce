// Units of the search library: locks, buffers and events; the per-sender
// reassembly; the network-settings converter; the reply handling into the
// caller's buffer; the UDP framework on loopback sockets.

#include "Broadcast.h"
#include "DebugPrint.h"
#include "Framework.h"
#include "KeyExchange.h"
#include "LanScout.h"
#include "OSEvent.h"
#include "RavnTools.h"
#include "Search.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Guards both texts below, as the library may write from its worker threads while a test takes the
// text.
std::mutex g_textMutex;
std::string g_console;
std::string g_debug;

void CaptureConsole(const char* text)
{
    std::lock_guard<std::mutex> lock(g_textMutex);
    g_console += text;
}

void CaptureDebug(const char* text)
{
    std::lock_guard<std::mutex> lock(g_textMutex);
    g_debug += text;
}

// Returns what has been written since the last call and leaves the text empty. Tests also call it
// just to throw away the output of earlier steps.
std::string TakeConsole()
{
    std::lock_guard<std::mutex> lock(g_textMutex);
    std::string text;
    text.swap(g_console);
    return text;
}

std::string TakeDebug()
{
    std::lock_guard<std::mutex> lock(g_textMutex);
    std::string text;
    text.swap(g_debug);
    return text;
}

// Builds the 20-byte message header, with the numbers stored low byte first: id 1531 is 0x05FB, so
// byte 14 is 0xFB and byte 15 is 0x05, and a length of 300 gives 0x2C, 0x01, 0, 0 in bytes 16 to
// 19. The length is taken as given, so a test can announce a body that does not match what
// follows.
std::string Header(uint32_t bodyLength, uint16_t id = 1531, uint8_t first = 0xFF, uint8_t third = 0)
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

// A whole message whose announced length matches its body. The body may be empty or contain NULs.
std::string Message(const std::string& body, uint16_t id = 1531, uint8_t first = 0xFF, uint8_t third = 0)
{
    return Header(static_cast<uint32_t>(body.size()), id, first, third) + body;
}

// Collects what a CBroadcast delivers.
struct Delivered
{
    // For broadcasts that are open the callback can run on a poll thread while the test thread is
    // counting.
    std::mutex mutex;
    std::vector<std::string> messages;

    // Answers 1 after storing the message. A non-null reserved argument is answered with -1 and
    // nothing is stored, so the message counts of the tests would fail.
    static int32_t Callback(CBroadcast*, const char* message, int32_t length, void* reserved, void* user)
    {
        auto* self = static_cast<Delivered*>(user);
        if (reserved)
            return -1;
        std::lock_guard<std::mutex> lock(self->mutex);
        self->messages.emplace_back(message, static_cast<size_t>(length));
        return 1;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }
};

// Polls like a poll thread until nothing more comes out.
void Drain(CBroadcast& broadcast, int32_t size = kPollBufferBytes)
{
    // PollOnce answers 0 as long as there may be more to do. The size limits the longest message
    // that can come out, so tests with longer ones pass a larger value.
    std::vector<char> scratch(static_cast<size_t>(size));
    while (broadcast.PollOnce(scratch.data(), size) == 0) {
    }
}

// Binding to port 0 lets the kernel choose a free port. The socket is closed again before
// returning, so that the caller's own object can bind it.
uint16_t FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Asks the predicate every 2 ms until it holds or the limit has passed. It is asked before the
// clock is looked at, so a condition that already holds returns at once. Used for results that
// come from other threads.
template <typename Predicate>
bool WaitFor(Predicate predicate, std::chrono::milliseconds limit = 5000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A plain loopback sender for the framework tests.
class LoopbackSender
{
public:
    explicit LoopbackSender(uint16_t targetPort)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        m_target.sin_family = AF_INET;
        m_target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_target.sin_port = htons(targetPort);
    }
    ~LoopbackSender() { close(m_fd); }
    // True when the kernel took the whole datagram. An empty string sends a datagram of length
    // zero, for which 0 is the right answer.
    bool Send(const std::string& bytes)
    {
        return sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&m_target), sizeof m_target)
            == static_cast<ssize_t>(bytes.size());
    }

private:
    int m_fd = -1;
    sockaddr_in m_target{};
};

// A plain loopback receiver.
class LoopbackReceiver
{
public:
    // Takes a port chosen by the kernel; a test passes Port() as the remote port of the object it
    // examines.
    LoopbackReceiver()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Without this limit of two seconds a datagram that never comes would hang the test
        // instead of making Receive return false.
        timeval limit{2, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~LoopbackReceiver() { close(m_fd); }
    uint16_t Port() const { return m_port; }
    bool Receive(std::string& bytes)
    {
        // Larger than any UDP datagram, so nothing is cut off.
        char buffer[65536];
        const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
        if (got < 0)
            return false;
        bytes.assign(buffer, static_cast<size_t>(got));
        return true;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A listener that counts what the framework reports.
class CountingListener : public ITPListener
{
public:
    std::atomic<int> received{0};
    std::atomic<int> errors{0};
    std::atomic<int> sent{0};
    std::mutex mutex;
    std::vector<std::string> data;

    int32_t OnReceive(int32_t, int, const char* bytes, int32_t length, const char* sender) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        data.emplace_back(bytes, static_cast<size_t>(length));
        lastSender = sender;
        // Counted after the data is stored, so a test that sees the new count can rely on the data
        // being there. The tests read data and lastSender after closing the client.
        ++received;
        return 1;
    }
    int32_t OnPoll(int32_t, int, char*, int32_t) override { return 1; }
    int32_t OnSent(int32_t, int, int32_t) override
    {
        ++sent;
        return 1;
    }
    int32_t OnConnect(int32_t, int, const char*, int32_t) override { return 1; }
    int32_t OnAccept(int32_t, int) override { return 1; }
    int32_t OnError(int32_t, int) override
    {
        ++errors;
        return 1;
    }
    int32_t OnClose(int32_t, int) override { return 1; }
    std::string lastSender;
};

} // namespace

// The reassembly tests hand bytes to a broadcast object through OnReceive and poll it by hand, so
// no socket is involved and the order is fixed. The framework tests use real loopback sockets
// served by the worker threads, and therefore have to wait for their results.
class LanScoutUnitsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readWriteMutexGuards();
    void readWriteMutexExcludes();
    void readWriteMutexWriterGetsIn();
    void autoBuffers();
    void events();
    void nextLocalPortWraps();
    void setupRunsOnce();

    void reassembly_data();
    void reassembly();
    void reassemblyBoundaries();
    void reassemblyBoundsSenders();

    void converter_data();
    void converter();
    void converterDiagnostics();

    void replyRecords();
    void replyFilter();
    void replyBufferBound();

    void frameworkReceives();
    void frameworkKeepsReceivingAfterBadDatagrams();
    void frameworkSendsInOrder();
    void frameworkKeepsUpWithBursts();
    void frameworkBoundsQueuedSends();
    void frameworkOpenTwice();
    void broadcastPollsOneAtATime();
    void broadcastSendsQueueInOrder();
};

void LanScoutUnitsTest::initTestCase()
{
    // The sinks are set before the workers start, so that output of the set-up is captured too.
    SetConsoleSink(CaptureConsole);
    SetDebugSink(CaptureDebug);
    QCOMPARE(InitSearchWorkers(true), 1);
}

void LanScoutUnitsTest::cleanupTestCase()
{
    SetConsoleSink(nullptr);
    SetDebugSink(nullptr);
}

// ---------------------------------------------------------------- locks, buffers, events

void LanScoutUnitsTest::readWriteMutexGuards()
{
    RavnTools::CReadWriteMutex mutex;
    {
        // Built without locking and never locked: releases nothing.
        RavnTools::CReadWriteMutexLock idle(&mutex, true, false);
        QVERIFY(!idle.IsLocked());
    }
    // Two shared holders on two threads; the first to take it releases first,
    // so the writer section taken by this thread is left by the other one.
    std::atomic<int> step{0};
    // The steps hand the lock over: at 1 both threads share it, at 2 this thread, the first one
    // in, has left, and at 3 the other has left as the last. A writer getting in afterwards shows
    // that the lock is really free, although it was taken first by one thread and left last by
    // another.
    mutex.LockShared(false);
    std::thread other([&] {
        mutex.LockShared(false);
        step = 1;
        while (step.load() != 2)
            std::this_thread::sleep_for(1ms);
        mutex.UnlockShared();
        step = 3;
    });
    QVERIFY(WaitFor([&] { return step.load() == 1; }));
    mutex.UnlockShared();
    step = 2;
    QVERIFY(WaitFor([&] { return step.load() == 3; }));
    other.join();
    std::atomic<bool> acquired{false};
    std::thread writer([&] {
        RavnTools::CReadWriteMutexLock lock(&mutex, true);
        acquired = true;
    });
    QVERIFY(WaitFor([&] { return acquired.load(); }, 2000ms));
    writer.join();

    // Relock after Unlock uses the stored mode.
    RavnTools::CReadWriteMutexLock guard(&mutex, false);
    guard.Unlock();
    QVERIFY(!guard.IsLocked());
    guard.Relock();
    QVERIFY(guard.IsLocked());
}

void LanScoutUnitsTest::readWriteMutexExcludes()
{
    RavnTools::CReadWriteMutex mutex;
    std::atomic<bool> writerIn{false};
    std::atomic<bool> readerIn{false};
    {
        RavnTools::CReadWriteMutexLock shared(&mutex, false);
        std::thread writer([&] {
            RavnTools::CReadWriteMutexLock lock(&mutex, true);
            writerIn = true;
        });
        // Time for the other thread to reach the lock. A flag that is still false afterwards means
        // the thread is waiting there.
        std::this_thread::sleep_for(50ms);
        QVERIFY2(!writerIn.load(), "an exclusive guard must wait while a shared one is held");
        // Released by hand, not by the end of the block, because the writer has to get in and be
        // joined before the block ends.
        shared.Unlock();
        QVERIFY(WaitFor([&] { return writerIn.load(); }));
        writer.join();
    }
    {
        RavnTools::CReadWriteMutexLock exclusive(&mutex, true);
        std::thread reader([&] {
            RavnTools::CReadWriteMutexLock lock(&mutex, false, true, false);
            readerIn = true;
        });
        std::this_thread::sleep_for(50ms);
        QVERIFY2(!readerIn.load(), "a shared guard must wait while an exclusive one is held");
        exclusive.Unlock();
        QVERIFY(WaitFor([&] { return readerIn.load(); }));
        reader.join();
    }
    // Affine exclusive sections may be entered again by their owner.
    mutex.LockExclusive(true);
    mutex.LockExclusive(true);
    // Two entries, so two releases.
    mutex.UnlockExclusive();
    mutex.UnlockExclusive();
    RavnTools::CReadWriteMutexLock again(&mutex, true);
    QVERIFY(again.IsLocked());
}

void LanScoutUnitsTest::readWriteMutexWriterGetsIn()
{
    // Readers on several threads whose holds always overlap (like the poll
    // threads over the registry): a writer still gets in.
    RavnTools::CReadWriteMutex mutex;
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        // With four threads each holding for 1 ms and coming straight back, there is hardly a
        // moment without a reader. A lock that let new readers pass a waiting writer would keep it
        // out.
        readers.emplace_back([&] {
            while (!stop.load()) {
                mutex.LockShared(false);
                std::this_thread::sleep_for(1ms);
                mutex.UnlockShared();
            }
        });
    }
    std::this_thread::sleep_for(20ms);
    std::atomic<bool> acquired{false};
    std::thread writer([&] {
        RavnTools::CReadWriteMutexLock lock(&mutex, true);
        acquired = true;
    });
    const bool gotIn = WaitFor([&] { return acquired.load(); }, 3000ms);
    // The readers are stopped and joined before the result is judged, so a failure leaves no
    // thread behind. With them gone, a writer that was kept out gets in and its join returns.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    writer.join();
    QVERIFY2(gotIn, "the writer was kept out by overlapping readers");
}

namespace {
// Counts destructor runs, so that the test can see at which Release the object goes.
std::atomic<int> g_destroyed{0};
class CountedBuffer : public RavnTools::IReferable
{
public:
    ~CountedBuffer() override { ++g_destroyed; }
};
} // namespace

void LanScoutUnitsTest::autoBuffers()
{
    // The last argument decides about the memory. With true the given bytes are copied, and
    // without bytes just the size is kept and Data() stays null. With false the given pointer is
    // taken over, and without one a zeroed area is made. A size of zero or less gives no buffer at
    // all.
    QVERIFY(CAutoBuffer::Create(0, nullptr, true) == nullptr);
    QVERIFY(CAutoBuffer::Create(-3, nullptr, false) == nullptr);

    char text[] = "abcde";
    CAutoBufferPtr copied(CAutoBuffer::Create(5, text, true));
    QVERIFY(copied);
    QCOMPARE(copied->Size(), 5);
    // Six bytes are compared although Size() is 5: the copy has a NUL behind its last byte which
    // the size leaves out.
    QCOMPARE(QByteArray(copied->Data(), 6), QByteArray("abcde\0", 6));
    QVERIFY(copied->Data() != text);

    CAutoBufferPtr sized(CAutoBuffer::Create(7, nullptr, true));
    QVERIFY(sized);
    QCOMPARE(sized->Size(), 7);
    QVERIFY(sized->Data() == nullptr);

    CAutoBufferPtr zeroed(CAutoBuffer::Create(4, nullptr, false));
    QCOMPARE(QByteArray(zeroed->Data(), 4), QByteArray(4, '\0'));

    // Heap memory, because the buffer takes it over; a local array could not be freed.
    char* owned = static_cast<char*>(std::malloc(3));
    CAutoBufferPtr adopted(CAutoBuffer::Create(3, owned, false));
    QVERIFY(adopted->Data() == owned);   // freed by the buffer, once (ASan checks)

    // Holders: copying adds, destroying drops, self-assignment changes nothing.
    CAutoBufferPtr second = copied;
    QCOMPARE(copied->RefCount(), 2);
    second = copied.Get();
    QCOMPARE(copied->RefCount(), 2);
    second.Reset();
    QCOMPARE(copied->RefCount(), 1);

    g_destroyed = 0;
    // Two AddRef and two Release calls end its life, so a new object counts no holder. Whoever
    // makes one has to add the first reference.
    auto* counted = new CountedBuffer;
    counted->AddRef();
    counted->AddRef();
    counted->Release();
    QCOMPARE(g_destroyed.load(), 0);
    counted->Release();
    QCOMPARE(g_destroyed.load(), 1);
}

void LanScoutUnitsTest::events()
{
    // An event that was never created: waiting fails with -1 at once instead of using up the five
    // seconds.
    COSEvent never;
    const auto start = std::chrono::steady_clock::now();
    QCOMPARE(never.Wait(5000), -1);
    QVERIFY(std::chrono::steady_clock::now() - start < 1000ms);
    QCOMPARE(never.Reset(), 0);

    COSEvent manual;
    QCOMPARE(manual.Create(true, false), 0);
    QCOMPARE(manual.Wait(10), COSEvent::kTimedOut);
    manual.Set();
    QCOMPARE(manual.Wait(0), COSEvent::kSignalled);
    QCOMPARE(manual.Wait(0), COSEvent::kSignalled);   // manual reset stays set
    manual.Reset();
    QCOMPARE(manual.Wait(0), COSEvent::kTimedOut);

    COSEvent automatic;
    // The second argument creates the event already set. The first wait uses that up, since it
    // resets itself, and the second one times out.
    QCOMPARE(automatic.Create(false, true), 0);
    QCOMPARE(automatic.Wait(0), COSEvent::kSignalled);
    QCOMPARE(automatic.Wait(0), COSEvent::kTimedOut);
    // After Close the event answers like one that was never created.
    automatic.Close();
    QCOMPARE(automatic.Wait(0), -1);
}

void LanScoutUnitsTest::nextLocalPortWraps()
{
    // The counter is shared by the whole process, so the first value can lie anywhere from 10000
    // to 19999.
    uint16_t previous = NextLocalPort();
    QVERIFY(previous >= 10000 && previous < 20000);
    bool wrapped = false;
    // Enough turns for the worst start: from 10000 it takes 9999 turns until previous is 19999,
    // and the next one sees the step back to 10000.
    for (int i = 0; i < 10001 && !wrapped; ++i) {
        const uint16_t port = NextLocalPort();
        if (previous == 19999) {
            QCOMPARE(port, uint16_t(10000));
            // Takes one more number from the counter, to show that it goes on counting after the
            // wrap.
            QCOMPARE(NextLocalPort(), uint16_t(10001));
            wrapped = true;
        } else {
            QCOMPARE(port, uint16_t(previous + 1));
        }
        previous = port;
    }
    QVERIFY(wrapped);
}

void LanScoutUnitsTest::setupRunsOnce()
{
    int completion = 0;
    int poll = 0;
    SearchWorkerCounts(&completion, &poll);
    // hardware_concurrency may answer 0, which counts as one processor. With 8 processors there
    // must be 9 completion threads and 16 poll threads.
    const int processors = std::max(1u, std::thread::hardware_concurrency());
    QCOMPARE(completion, processors + 1);
    QCOMPARE(poll, processors * 2);
    // Setting up again succeeds through either entry point, but must not add threads; the counts
    // are compared once more below.
    QCOMPARE(InitSearchWorkers(true), 1);
    QVERIFY(LS_Init());
    SearchWorkerCounts(&completion, &poll);
    QCOMPARE(completion, processors + 1);
    QCOMPARE(poll, processors * 2);
}

// ---------------------------------------------------------------- reassembly

namespace {
// One received datagram: the sender's address as text, and its bytes.
struct Datagram
{
    QString sender;
    QByteArray bytes;
};
using Datagrams = QVector<Datagram>;
} // namespace
// Qt needs this before the type can be a column of test data.
Q_DECLARE_METATYPE(Datagrams)

void LanScoutUnitsTest::reassembly_data()
{
    QTest::addColumn<Datagrams>("datagrams");
    QTest::addColumn<QStringList>("expected");   // delivered messages, in order
    // How many senders the object knows afterwards, whether or not they completed a message.
    QTest::addColumn<int>("senders");

    // With their headers these messages are 27, 29 and 20 bytes long; the cuts in the rows below
    // are chosen to fit.
    const std::string a = Message("{\"a\":1}");
    const std::string b = Message("{\"bb\":22}");
    const std::string c = Message("");
    // Both helpers pass the length along, since the headers are full of NUL bytes that would
    // otherwise end the text.
    auto bytes = [](const std::string& s) { return QByteArray(s.data(), static_cast<int>(s.size())); };
    auto text = [](const std::string& s) { return QString::fromLatin1(s.data(), static_cast<int>(s.size())); };

    QTest::newRow("whole") << Datagrams{{"10.0.0.2", bytes(a)}} << QStringList{text(a)} << 1;
    QTest::newRow("header then body")
        << Datagrams{{"10.0.0.2", bytes(a.substr(0, 20))}, {"10.0.0.2", bytes(a.substr(20))}} << QStringList{text(a)} << 1;
    // The cuts fall at 7, inside the header, at 22, two bytes into the body, and at 24; the last
    // piece brings the remaining 3 of the 27 bytes.
    QTest::newRow("body in pieces")
        << Datagrams{{"10.0.0.2", bytes(a.substr(0, 7))}, {"10.0.0.2", bytes(a.substr(7, 15))},
                     {"10.0.0.2", bytes(a.substr(22, 2))}, {"10.0.0.2", bytes(a.substr(24))}}
        << QStringList{text(a)} << 1;
    QTest::newRow("two in one") << Datagrams{{"10.0.0.2", bytes(a + b)}} << QStringList{text(a), text(b)} << 1;
    // 30 bytes are all 27 of the first message and 3 bytes of the second one's header, which must
    // be kept for the next datagram.
    QTest::newRow("end of one and start of next")
        << Datagrams{{"10.0.0.2", bytes((a + b).substr(0, 30))}, {"10.0.0.2", bytes((a + b).substr(30))}}
        << QStringList{text(a), text(b)} << 1;
    QTest::newRow("empty body") << Datagrams{{"10.0.0.2", bytes(c)}} << QStringList{text(c)} << 1;
    QTest::newRow("incomplete stays") << Datagrams{{"10.0.0.2", bytes(a.substr(0, 25))}} << QStringList{} << 1;
    QTest::newRow("short header stays") << Datagrams{{"10.0.0.2", bytes(a.substr(0, 19))}} << QStringList{} << 1;
    // The second sender's message is complete first, yet the first sender's comes out first,
    // because delivery goes by who was heard first.
    QTest::newRow("interleaved senders, first heard first")
        << Datagrams{{"10.0.0.2", bytes(a.substr(0, 10))}, {"10.0.0.3", bytes(b.substr(0, 10))},
                     {"10.0.0.3", bytes(b.substr(10))}, {"10.0.0.2", bytes(a.substr(10))}}
        << QStringList{text(a), text(b)} << 2;
    QTest::newRow("zero-length datagram stores nothing")
        << Datagrams{{"10.0.0.9", QByteArray()}, {"10.0.0.2", bytes(a)}} << QStringList{text(a)} << 1;
    // With its header the announced message would be kPollBufferBytes long, and 3 bytes of body
    // follow. Nothing may be delivered, but the sender is still known.
    QTest::newRow("impossible length drops the stream, then a new stream")
        << Datagrams{{"10.0.0.2", bytes(Header(kPollBufferBytes - 20) + "xyz")}}
        << QStringList{} << 1;
    // Reassembly looks at the length and not at the marker byte or the id. Sorting out foreign
    // messages is left to OnSearchReply.
    QTest::newRow("any 20 bytes count as a header")
        << Datagrams{{"10.0.0.2", bytes(Message("x", 7, 0x00))}} << QStringList{text(Message("x", 7, 0x00))} << 1;
}

void LanScoutUnitsTest::reassembly()
{
    QFETCH(Datagrams, datagrams);
    QFETCH(QStringList, expected);
    QFETCH(int, senders);

    // Never opened, so all bytes come from the OnReceive calls below and all polls from Drain on
    // this thread.
    CBroadcast broadcast;
    Delivered delivered;
    broadcast.SetCallback(&Delivered::Callback, &delivered);
    // Everything arrives first, then the polls: delivery is per sender in the
    // order the senders were first heard.
    for (const Datagram& datagram : datagrams)
        QCOMPARE(broadcast.OnReceive(0, -1, datagram.bytes.constData(), datagram.bytes.size(),
                                     datagram.sender.toLatin1().constData()),
                 1);
    Drain(broadcast);
    QStringList got;
    for (const std::string& message : delivered.messages)
        got << QString::fromLatin1(message.data(), static_cast<int>(message.size()));
    QCOMPARE(got, expected);
    QCOMPARE(int(broadcast.SenderCount()), senders);
    // Rows without a delivery may rightly still hold bytes, so the check that everything was given
    // back does not apply to them.
    if (expected.isEmpty())
        return;
    // Everything delivered: the data areas are given back.
    bool anyHeld = false;
    for (const Datagram& datagram : datagrams) {
        uint32_t w = 0, r = 0, capacity = 0;
        // SenderState is false for a sender without an entry, such as that of the empty datagram,
        // which holds nothing anyway. For the others the write and read offsets must meet and the
        // capacity must be 0.
        if (broadcast.SenderState(datagram.sender.toLatin1().constData(), &w, &r, &capacity))
            anyHeld = anyHeld || capacity != 0 || w != r;
    }
    QVERIFY(!anyHeld);
    QCOMPARE(broadcast.HeldBytes(), uint64_t(0));
}

void LanScoutUnitsTest::reassemblyBoundaries()
{
    const char* sender = "10.0.0.2";
    {
        // The data area filled but for its last 8 bytes: 8 more fit, 1 more does not.
        CBroadcast broadcast;
        // The header announces more than can ever fit beside it, so the message stays incomplete.
        // Header and filling together are kSenderDataBytes - 8 bytes.
        std::string fill = Header(kSenderDataBytes) + std::string(kSenderDataBytes - 8 - 20, 'x');
        broadcast.OnReceive(0, -1, fill.data(), static_cast<int32_t>(fill.size()), sender);
        uint32_t w = 0, r = 0;
        QVERIFY(broadcast.SenderState(sender, &w, &r, nullptr));
        QCOMPARE(w, kSenderDataBytes - 8);
        QCOMPARE(r, 0u);
        broadcast.OnReceive(0, -1, "12345678", 8, sender);
        QVERIFY(broadcast.SenderState(sender, &w, &r, nullptr));
        QCOMPARE(w, kSenderDataBytes);
        // One byte too many is dropped, and the write offset stays where it was.
        broadcast.OnReceive(0, -1, "9", 1, sender);
        QVERIFY(broadcast.SenderState(sender, &w, &r, nullptr));
        QCOMPARE(w, kSenderDataBytes);
    }
    {
        // 488 bytes short of the end with 1000 undelivered: a 1000-byte datagram
        // moves the undelivered bytes to the start and is appended.
        CBroadcast broadcast;
        Delivered delivered;
        broadcast.SetCallback(&Delivered::Callback, &delivered);
        // The first message is this long, and 1000 bytes of the second follow it. Together they
        // leave 488 bytes free at the end of the data area.
        const uint32_t first = kSenderDataBytes - 488 - 1000;
        std::string message = Header(first - 20) + std::string(first - 20, 'a');
        std::string rest = Header(1980 - 20) + std::string(980, 'b');   // 1000 of a 1980-byte message
        broadcast.OnReceive(0, -1, message.data(), static_cast<int32_t>(message.size()), sender);
        broadcast.OnReceive(0, -1, rest.data(), static_cast<int32_t>(rest.size()), sender);
        // The first message nearly fills the data area, so the poll gets a buffer of that size.
        Drain(broadcast, static_cast<int32_t>(kSenderDataBytes));
        QCOMPARE(delivered.Count(), size_t(1));
        uint32_t w = 0, r = 0;
        QVERIFY(broadcast.SenderState(sender, &w, &r, nullptr));
        QCOMPARE(w, kSenderDataBytes - 488);
        QCOMPARE(r, first);
        std::string tail(1000, 'b');
        // These 1000 bytes do not fit into the 488 left. The 1000 unread ones move to the front
        // and these go behind them, which puts the write offset at 2000 and the read offset at 0.
        broadcast.OnReceive(0, -1, tail.data(), static_cast<int32_t>(tail.size()), sender);
        QVERIFY(broadcast.SenderState(sender, &w, &r, nullptr));
        QCOMPARE(w, 2000u);
        QCOMPARE(r, 0u);
        Drain(broadcast, static_cast<int32_t>(kSenderDataBytes));
        // The second message takes 1980 of the 2000 bytes. The 20 bytes 'b' left over read as a
        // header with the length 0x62626262, far more than is there, so no third message appears.
        QCOMPARE(delivered.Count(), size_t(2));
        QCOMPARE(delivered.messages[1].size(), size_t(1980));
    }
    {
        // A header announcing more than the poll buffer holds drops that
        // sender's bytes at the next poll; its later datagrams start afresh.
        CBroadcast broadcast;
        Delivered delivered;
        broadcast.SetCallback(&Delivered::Callback, &delivered);
        // Adding the 20 header bytes to this length in 32 bits would wrap round to 4 and look
        // harmless, so it also tests how the total is worked out.
        std::string bogus = Header(0xFFFFFFF0u) + "junk";
        broadcast.OnReceive(0, -1, bogus.data(), static_cast<int32_t>(bogus.size()), sender);
        Drain(broadcast);
        // Started at 1 so that the zeros expected below must come from SenderState.
        uint32_t w = 1, r = 1;
        QVERIFY(broadcast.SenderState(sender, &w, &r, nullptr));
        QCOMPARE(w, 0u);
        QCOMPARE(r, 0u);
        std::string good = Message("{}");
        broadcast.OnReceive(0, -1, good.data(), static_cast<int32_t>(good.size()), sender);
        Drain(broadcast);
        QCOMPARE(delivered.Count(), size_t(1));
        QCOMPARE(delivered.messages[0], good);
    }
}

void LanScoutUnitsTest::reassemblyBoundsSenders()
{
    CBroadcast broadcast;
    // 23 bytes of a message of 120, so each entry keeps its bytes for the whole test.
    const std::string partial = Header(100) + "abc";   // never completes
    for (size_t i = 0; i < CBroadcast::kMaxSenders + 10; ++i) {
        const std::string sender = "10." + std::to_string(i / 65536) + "." + std::to_string((i / 256) % 256) + "."
            + std::to_string(i % 256);
        broadcast.OnReceive(0, -1, partial.data(), static_cast<int32_t>(partial.size()), sender.c_str());
        QVERIFY(broadcast.HeldBytes() <= CBroadcast::kMaxHeldBytes);
    }
    // Ten more senders than allowed were heard, and the count stops at the limit.
    QCOMPARE(broadcast.SenderCount(), CBroadcast::kMaxSenders);
    QVERIFY(broadcast.HeldBytes() <= CBroadcast::kMaxHeldBytes);
    // Senders beyond what the held-bytes bound allows store nothing.
    uint32_t w = 0;
    // The first sender still has its 23 bytes, so it was not pushed out to make room for later
    // ones.
    QVERIFY(broadcast.SenderState("10.0.0.0", &w, nullptr, nullptr));
    QCOMPARE(w, uint32_t(partial.size()));
}

// ---------------------------------------------------------------- converter

void LanScoutUnitsTest::converter_data()
{
    QTest::addColumn<QString>("json");       // the "NetWork.NetCommon" object
    QTest::addColumn<QString>("field");
    QTest::addColumn<qint64>("expected");    // numbers; texts compare through "text"
    QTest::addColumn<QString>("text");

    QTest::newRow("HostIP hex") << R"({"HostIP":"0xC0A8010A"})" << "HostIP" << qint64(0xC0A8010A) << "";
    QTest::newRow("HostIP lower digits") << R"({"HostIP":"0x0a0b0c0d"})" << "HostIP" << qint64(0x0A0B0C0D) << "";
    // 0x11111111 is what converter() fills the record with, so in this column it means that the
    // field was left alone. Addresses that are missing or not written as 0x and digits are kept,
    // unlike most other fields, which get a value of their own.
    QTest::newRow("HostIP capital X keeps") << R"({"HostIP":"0XC0A8010A"})" << "HostIP" << qint64(0x11111111) << "";
    QTest::newRow("HostIP dotted keeps") << R"({"HostIP":"192.168.1.1"})" << "HostIP" << qint64(0x11111111) << "";
    // The first eight digits count and the ninth is ignored.
    QTest::newRow("HostIP nine digits uses eight") << R"({"HostIP":"0x123456789"})" << "HostIP" << qint64(0x12345678) << "";
    QTest::newRow("GateWay missing keeps") << R"({})" << "GateWay" << qint64(0x11111111) << "";
    QTest::newRow("HttpPort number") << R"({"HttpPort":80})" << "HttpPort" << qint64(80) << "";
    // Text is not turned into a number, even if it looks like one: the port becomes 0 and is not
    // kept.
    QTest::newRow("HttpPort string") << R"({"HttpPort":"80"})" << "HttpPort" << qint64(0) << "";
    QTest::newRow("HttpPort real") << R"({"HttpPort":80.9})" << "HttpPort" << qint64(80) << "";
    QTest::newRow("HttpPort negative real") << R"({"HttpPort":-5.5})" << "HttpPort" << qint64(-5) << "";
    QTest::newRow("HttpPort true") << R"({"HttpPort":true})" << "HttpPort" << qint64(1) << "";
    // A real that is too large is held at the top of the int range, whereas the whole number in
    // the TCPPort row below wraps round to -1.
    QTest::newRow("HttpPort huge real") << R"({"HttpPort":1e300})" << "HttpPort" << qint64(2147483647) << "";
    QTest::newRow("HttpPort object") << R"({"HttpPort":{"a":1}})" << "HttpPort" << qint64(0) << "";
    QTest::newRow("TCPPort unsigned wraps") << R"({"TCPPort":4294967295})" << "TCPPort" << qint64(-1) << "";
    QTest::newRow("MonMode udp") << R"({"MonMode":"udp"})" << "MonMode" << qint64(1) << "";
    QTest::newRow("MonMode RTP") << R"({"MonMode":"RTP"})" << "MonMode" << qint64(2) << "";
    // A missing plan gives 3, the value converterDiagnostics sees reported as "Transmission".
    QTest::newRow("TransferPlan missing") << R"({})" << "TransferPlan" << qint64(3) << "";
    QTest::newRow("TransferPlan quality") << R"({"TransferPlan":"QUALITY"})" << "TransferPlan" << qint64(1) << "";
    QTest::newRow("UseHSDownLoad true") << R"({"UseHSDownLoad":true})" << "UseHSDownLoad" << qint64(1) << "";
    // Any text that is not empty counts as true, even "no". Arrays go by whether they have
    // elements, so [0] is true as well.
    QTest::newRow("UseHSDownLoad no") << R"({"UseHSDownLoad":"no"})" << "UseHSDownLoad" << qint64(1) << "";
    QTest::newRow("UseHSDownLoad empty") << R"({"UseHSDownLoad":""})" << "UseHSDownLoad" << qint64(0) << "";
    QTest::newRow("UseHSDownLoad missing") << R"({})" << "UseHSDownLoad" << qint64(0) << "";
    QTest::newRow("UseHSDownLoad array") << R"({"UseHSDownLoad":[0]})" << "UseHSDownLoad" << qint64(1) << "";
    QTest::newRow("UseHSDownLoad zero") << R"({"UseHSDownLoad":0.0})" << "UseHSDownLoad" << qint64(0) << "";
    QTest::newRow("HostName text") << R"({"HostName":"cam-1"})" << "HostName" << qint64(0) << "cam-1";
    QTest::newRow("HostName number") << R"({"HostName":10})" << "HostName" << qint64(0) << "";
    // One byte of each text field is kept for the NUL, which leaves 63 characters of the 64 for
    // HostName and 34 of the 35 for MAC.
    QTest::newRow("HostName cut") << QString(R"({"HostName":"%1"})").arg(QString(100, 'h')) << "HostName" << qint64(0)
                                  << QString(63, 'h');
    QTest::newRow("MAC cut") << QString(R"({"MAC":"%1"})").arg(QString(60, 'm')) << "MAC" << qint64(0) << QString(34, 'm');
    QTest::newRow("MAC inner NUL") << R"({"MAC":"ab\u0000cd"})" << "MAC" << qint64(0) << "ab";
    // Something that is not an object is treated like one without keys, so the plan gets its
    // default.
    QTest::newRow("not an object") << R"([1,2])" << "TransferPlan" << qint64(3) << "";
}

void LanScoutUnitsTest::converter()
{
    QFETCH(QString, json);
    QFETCH(QString, field);
    QFETCH(qint64, expected);
    QFETCH(QString, text);

    const std::string body = "{\"NetWork.NetCommon\":" + json.toStdString() + "}";
    VG_CONFIG_NET_COMMON record;
    // Filled with a value that no conversion here produces, so that a field left alone can be told
    // from one set to 0.
    std::memset(&record, 0x11, sizeof record);
    ParseSearchReply(body, "NetWork.NetCommon", record);
    // Many rows provoke diagnostics on purpose. They are thrown away here so that
    // converterDiagnostics starts without them.
    TakeConsole();
    if (field == "HostName") {
        QCOMPARE(QString::fromLatin1(record.HostName), text);
    } else if (field == "MAC") {
        QCOMPARE(QString::fromLatin1(record.MAC), text);
    } else if (field == "HostIP") {
        QCOMPARE(qint64(record.HostIP), expected);
    } else if (field == "GateWay") {
        QCOMPARE(qint64(record.GateWay), expected);
    } else if (field == "HttpPort") {
        QCOMPARE(qint64(record.HttpPort), expected);
    } else if (field == "TCPPort") {
        QCOMPARE(qint64(record.TCPPort), expected);
    } else if (field == "MonMode") {
        QCOMPARE(qint64(record.MonMode), expected);
    } else if (field == "TransferPlan") {
        QCOMPARE(qint64(record.TransferPlan), expected);
    } else if (field == "UseHSDownLoad") {
        QCOMPARE(qint64(record.UseHSDownLoad), expected);
    } else {
        QFAIL("unknown field");
    }
}

void LanScoutUnitsTest::converterDiagnostics()
{
    VG_CONFIG_NET_COMMON record{};
    // Drops what earlier tests have printed, since the checks below look at the very start of the
    // output.
    TakeConsole();
    Json::Value object(Json::objectValue);
    object["MonMode"] = "RTP";
    CKeyExchange exchange;
    // The value is set to 2 although the text is reported. The message names the key, the text
    // received, and then the name and number that were used.
    exchange.exchange(object, "MonMode", record.MonMode, kMonModeNames);
    std::string output = TakeConsole();
    QCOMPARE(record.MonMode, 2);
    QVERIFY2(output.find("\x1b[1;31m") == 0, output.c_str());
    QVERIFY2(output.find("CKeyExchange::exchange(") != std::string::npos, output.c_str());
    QVERIFY2(output.find("have no item,please fix me key is MonMode,RTP[MCAST, 2]\r\n") != std::string::npos,
             output.c_str());
    // The output opens with one colour sequence and must end with the one that resets it, which is
    // 7 characters long.
    QVERIFY(output.size() > 7 && output.compare(output.size() - 7, 7, "\x1b[0;39m") == 0);

    // The key is missing, so the null value is reported first. The text in the second message is
    // empty, and the number falls back to 3.
    exchange.exchange(object, "TransferPlan", record.TransferPlan, kTransferPlanNames);
    output = TakeConsole();
    QCOMPARE(record.TransferPlan, 3);
    QVERIFY2(output.find("Value::asCString:null\n failed!\n") == 0, output.c_str());
    QVERIFY2(output.find("key is TransferPlan,[Transmission, 3]") != std::string::npos, output.c_str());

    object["HostName"] = 10;
    exchange.exchange(object, "HostName", record.HostName, sizeof record.HostName);
    // The whole output is compared: for a text field the failed conversion is the one thing
    // reported, and the field becomes an empty text.
    QCOMPARE(TakeConsole(), std::string("Value::asCString:10\n failed!\n"));
    QCOMPARE(record.HostName[0], '\0');
}

// ---------------------------------------------------------------- reply handling

namespace {
// A reply with all the settings. replyRecords repeats its values one by one, and the ranges
// checked there depend on the lengths of its texts, so both have to change together.
const char* kFullReply = R"({"Name":"NetWork.NetCommon","Ret":100,"NetWork.NetCommon":{
  "HostName":"cam-7","HostIP":"0xC0A8010A","Submask":"0xFFFFFF00","GateWay":"0xC0A80101",
  "HttpPort":80,"TCPPort":34567,"SSLPort":8443,"UDPPort":34568,"TCPMaxConn":10,"MonMode":"TCP",
  "MaxBps":4096,"TransferPlan":"Quality","UseHSDownLoad":true,"MAC":"00:12:34:56:78:9a"}})";

template <typename T>
T At(const char* base, size_t offset)
{
    T value;
    std::memcpy(&value, base + offset, sizeof value);
    return value;
}

// The same check as in the search tests: the bytes from "from" up to, but not including, "to"
// still hold 0xA5.
bool Untouched(const std::vector<char>& buffer, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (static_cast<unsigned char>(buffer[i]) != 0xA5)
            return false;
    return true;
}
} // namespace

void LanScoutUnitsTest::replyRecords()
{
    std::vector<char> buffer(1200, static_cast<char>(0xA5));
    int32_t out = 0;
    // The context carries the caller's buffer, its size and the byte count. The count is also the
    // place where the next record goes, so one context can take several replies in turn.
    SearchContext context;
    context.buffer = buffer.data();
    context.bufferSize = static_cast<int32_t>(buffer.size());
    context.outBytes = &out;
    const std::string reply = Message(kFullReply);
    QCOMPARE(OnSearchReply(nullptr, reply.data(), static_cast<int32_t>(reply.size()), nullptr, &context), 1);
    QCOMPARE(out, 400);
    const char* r = buffer.data();
    QCOMPARE(QByteArray(r), QByteArray("cam-7"));
    // "cam-7" and its NUL take bytes 0 to 5; the rest of the 64-byte field is not cleared.
    QVERIFY(Untouched(buffer, 6, 64));
    QCOMPARE(At<uint32_t>(r, 64), 0xC0A8010Au);
    QCOMPARE(At<uint32_t>(r, 68), 0xFFFFFF00u);
    QCOMPARE(At<uint32_t>(r, 72), 0xC0A80101u);
    QVERIFY(Untouched(buffer, 76, 236));
    QCOMPARE(At<int32_t>(r, 236), 80);
    QCOMPARE(At<int32_t>(r, 240), 34567);
    QCOMPARE(At<int32_t>(r, 244), 8443);
    QCOMPARE(At<int32_t>(r, 248), 34568);
    QCOMPARE(At<int32_t>(r, 252), 10);
    // The reply contains a MonMode, yet these four bytes between TCPMaxConn and MaxBps stay as
    // they were.
    QVERIFY(Untouched(buffer, 256, 260));
    QCOMPARE(At<int32_t>(r, 260), 4096);
    QCOMPARE(At<int32_t>(r, 264), 1);
    QCOMPARE(At<uint8_t>(r, 268), uint8_t(1));
    QCOMPARE(QByteArray(r + 269), QByteArray("00:12:34:56:78:9a"));
    // The address has 17 characters and a NUL, so writing stops before byte 287.
    QVERIFY(Untouched(buffer, 269 + 18, 400));
    QVERIFY(Untouched(buffer, 400, 1200));

    // The body ends at its first NUL; what follows is not read.
    std::string withNul = std::string(kFullReply) + std::string("\0{garbage", 9);
    const std::string second = Message(withNul);
    OnSearchReply(nullptr, second.data(), static_cast<int32_t>(second.size()), nullptr, &context);
    QCOMPARE(out, 800);
    QCOMPARE(QByteArray(r + 400), QByteArray("cam-7"));

    // No context: -1.
    QCOMPARE(OnSearchReply(nullptr, reply.data(), static_cast<int32_t>(reply.size()), nullptr, nullptr), -1);
}

void LanScoutUnitsTest::replyFilter()
{
    std::vector<char> buffer(4000, static_cast<char>(0xA5));
    int32_t out = 0;
    SearchContext context;
    context.buffer = buffer.data();
    context.bufferSize = static_cast<int32_t>(buffer.size());
    context.outBytes = &out;
    struct Case
    {
        // bytesAfter is the running total, because all cases share one context. A new case that
        // writes a record shifts the totals of those after it.
        std::string message;
        int32_t result;
        int32_t bytesAfter;
    };
    // Only the wrong marker byte gives 0. Messages that are recognised but are no replies give 1
    // without writing anything, and replies without usable settings still take up a record.
    const std::vector<Case> cases = {
        {Message(kFullReply, 1531, 0xFE), 0, 0},          // not an RVIP message
        {Message(kFullReply, 1531, 0xFF, 0x58), 1, 0},    // carries the request marker
        {Message("", 1530, 0xFF, 0x58), 1, 0},            // a search request
        {Message(kFullReply, 1532), 1, 0},                // another message
        {Message("{\"Ret\":100}"), 1, 400},               // no settings: a zero record
        {Message("12"), 1, 800},                          // not an object: a zero record
        {Message(kFullReply), 1, 1200},
    };
    for (const Case& item : cases) {
        QCOMPARE(OnSearchReply(nullptr, item.message.data(), static_cast<int32_t>(item.message.size()), nullptr,
                               &context),
                 item.result);
        QCOMPARE(out, item.bytesAfter);
    }
    TakeConsole();
    // The zero records: texts empty, numbers 0, untouched bytes kept.
    QCOMPARE(buffer[0], '\0');
    // Without any settings the plan is 0. The converter's default of 3 applies when settings are
    // there but lack this key.
    QCOMPARE(At<int32_t>(buffer.data(), 264), 0);
    QCOMPARE(buffer[269], '\0');
    QVERIFY(Untouched(buffer, 76, 236));
    QVERIFY(Untouched(buffer, 1200, 4000));
}

void LanScoutUnitsTest::replyBufferBound()
{
    // Room for two whole records and a bit: the third reply is not written.
    std::vector<char> buffer(1200, static_cast<char>(0xA5));
    int32_t out = 0;
    SearchContext context;
    context.buffer = buffer.data();
    // Records end at 400 and 800, and a third would end at 1200, beyond 999. The vector really has
    // 1200 bytes, so a record written in spite of this would show in the marked bytes.
    context.bufferSize = 999;
    context.outBytes = &out;
    const std::string reply = Message(kFullReply);
    for (int i = 0; i < 3; ++i)
        OnSearchReply(nullptr, reply.data(), static_cast<int32_t>(reply.size()), nullptr, &context);
    QCOMPARE(out, 800);
    QVERIFY(Untouched(buffer, 800, 1200));

    // A negative size must read as no room at all, not as a huge unsigned number.
    context.bufferSize = -5;
    out = 0;
    OnSearchReply(nullptr, reply.data(), static_cast<int32_t>(reply.size()), nullptr, &context);
    QCOMPARE(out, 0);
}

// ---------------------------------------------------------------- framework on loopback

void LanScoutUnitsTest::frameworkReceives()
{
    CBroadcast broadcast;
    Delivered delivered;
    broadcast.SetCallback(&Delivered::Callback, &delivered);
    const uint16_t port = FreeLoopbackPort();
    // Nothing is sent in this test, so the remote port does not matter.
    QCOMPARE(broadcast.Open("127.0.0.1", port, "127.0.0.1", 9), 1);
    QCOMPARE(broadcast.LocalPort(), port);
    LoopbackSender sender(port);
    const std::string first = Message(kFullReply);
    const std::string second = Message("{\"n\":2}");
    // Three datagrams carry three messages: a header alone, its body alone, and then two whole
    // messages together.
    QVERIFY(sender.Send(first.substr(0, 20)));
    QVERIFY(sender.Send(first.substr(20)));
    QVERIFY(sender.Send(second + second));
    QVERIFY(WaitFor([&] { return delivered.Count() >= 3; }));
    // Closed before the messages are read without the lock, so that no callback adds to them
    // meanwhile.
    QCOMPARE(broadcast.Close(), 1);
    QCOMPARE(delivered.messages.size(), size_t(3));
    QCOMPARE(delivered.messages[0], first);
    QCOMPARE(delivered.messages[1], second);
    QCOMPARE(delivered.messages[2], second);
    // Closed: nothing arrives any more, and closing again is harmless.
    QVERIFY(sender.Send(second));
    std::this_thread::sleep_for(30ms);
    QCOMPARE(delivered.Count(), size_t(3));
    QCOMPARE(broadcast.Close(), 1);
}

void LanScoutUnitsTest::frameworkKeepsReceivingAfterBadDatagrams()
{
    CountingListener listener;
    TPUDPClient client(&listener, 7);
    const uint16_t port = FreeLoopbackPort();
    QCOMPARE(client.Open("127.0.0.1", port, "127.0.0.1", 9), 1);
    LoopbackSender sender(port);
    // Empties the debug text, so that the message found at the end belongs to this test.
    TakeDebug();
    QVERIFY(sender.Send(std::string()));                 // empty
    // Each error is awaited before the next datagram goes out, which ties every count to one
    // datagram.
    QVERIFY(WaitFor([&] { return listener.errors.load() == 1; }));
    QVERIFY(sender.Send(std::string(40000, 'z')));       // larger than the receive buffer
    QVERIFY(WaitFor([&] { return listener.errors.load() == 2; }));
    // Shows that receiving goes on after both errors: a normal datagram still arrives.
    QVERIFY(sender.Send("after"));
    QVERIFY(WaitFor([&] { return listener.received.load() == 1; }));
    client.Close();
    QCOMPARE(listener.data.front(), std::string("after"));
    QCOMPARE(listener.lastSender, std::string("127.0.0.1"));
    const std::string debug = TakeDebug();
    QVERIFY2(debug.find("send or receive error:0----------------type:1\n") != std::string::npos, debug.c_str());
}

void LanScoutUnitsTest::frameworkSendsInOrder()
{
    LoopbackReceiver receiver;
    CountingListener listener;
    TPUDPClient client(&listener, 0);
    QCOMPARE(client.Open("127.0.0.1", FreeLoopbackPort(), "127.0.0.1", receiver.Port()), 1);
    const int count = 200;
    for (int i = 0; i < count; ++i) {
        const std::string text = "datagram " + std::to_string(i);
        // The bytes are copied into the buffer, because text is gone at the end of the turn while
        // the send may still be queued.
        CAutoBufferPtr buffer(CAutoBuffer::Create(static_cast<int32_t>(text.size()), const_cast<char*>(text.data()), true));
        QCOMPARE(client.Send(i, buffer), 1);
    }
    for (int i = 0; i < count; ++i) {
        std::string got;
        QVERIFY(receiver.Receive(got));
        // Loopback keeps the order of datagrams, so one out of place would have left the client
        // that way.
        QCOMPARE(got, "datagram " + std::to_string(i));
    }
    // A datagram can arrive before its completion has been handled on a worker thread, so the last
    // reports are awaited before the queue is looked at.
    QVERIFY(WaitFor([&] { return listener.sent.load() == count; }));
    QCOMPARE(client.QueuedSends(), size_t(0));
    client.Close();
    // Not open: nothing to send on.
    CAutoBufferPtr buffer(CAutoBuffer::Create(3, const_cast<char*>("abc"), true));
    QCOMPARE(client.Send(0, buffer), -1);
}

void LanScoutUnitsTest::frameworkKeepsUpWithBursts()
{
    // Bursts of small datagrams, each sent back to back: every one arrives, in
    // order. A burst stays well inside the socket's receive buffer, so that
    // what the kernel drops when a loaded machine leaves the reactor
    // unscheduled for a while does not count; a datagram the reactor loses
    // or reorders still does. The thread sanitizer slows the reactor many
    // times over, so that build leaves this to the others.
#if defined(__SANITIZE_THREAD__)
    QSKIP("reactor pace is not meaningful under the thread sanitizer");
#endif
    CountingListener listener;
    TPUDPClient client(&listener, 0);
    const uint16_t port = FreeLoopbackPort();
    QCOMPARE(client.Open("127.0.0.1", port, "127.0.0.1", 9), 1);
    LoopbackSender sender(port);
    const int count = 3000;
    const int burst = 100;
    for (int first = 0; first < count; first += burst) {
        for (int i = first; i < first + burst; ++i)
            QVERIFY(sender.Send(std::to_string(i)));
        const int sent = first + burst;
        // The next burst starts once this one has arrived in full, so no more than 100 datagrams
        // are under way at a time. The message shows how many came if some are missing.
        QVERIFY2(WaitFor([&] { return listener.received.load() == sent; }, 10000ms),
                 qPrintable(QStringLiteral("%1 of %2 arrived").arg(listener.received.load()).arg(sent)));
    }
    // After closing nothing is added any more, so the data can be read without the lock.
    client.Close();
    for (int i = 0; i < count; ++i)
        QCOMPARE(listener.data[static_cast<size_t>(i)], std::to_string(i));
}

namespace {
// Holds the first send "in flight" until released, so later sends queue.
class HeldSendClient : public TPUDPClient
{
public:
    explicit HeldSendClient(ITPListener* listener) : TPUDPClient(listener, 0) {}
    std::atomic<bool> release{false};
    std::atomic<int> completions{0};

    // Keeps the completion of a send waiting until the test sets release. The client goes on to
    // the next queued send in the base method, so until then all further sends pile up. The limit
    // of five seconds frees the worker thread even if the test fails before releasing it.
    int32_t OnSent(int32_t user, int socket, int32_t tag) override
    {
        // Counted before the wait, so that the test can tell when the hold has begun.
        ++completions;
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (!release.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        return TPUDPClient::OnSent(user, socket, tag);
    }
};
} // namespace

void LanScoutUnitsTest::frameworkBoundsQueuedSends()
{
    CountingListener listener;
    HeldSendClient client(&listener);
    LoopbackReceiver receiver;
    QCOMPARE(client.Open("127.0.0.1", FreeLoopbackPort(), "127.0.0.1", receiver.Port()), 1);
    CAutoBufferPtr buffer(CAutoBuffer::Create(4, const_cast<char*>("ping"), true));
    QCOMPARE(client.Send(0, buffer), 1);                        // in flight
    // The completion has to be held before the loop starts, otherwise some sends could leave and
    // the queue count would not be exact.
    QVERIFY(WaitFor([&] { return client.completions.load() == 1; }));
    // The one buffer serves all the sends, since holders are counted. With one send in flight 1001
    // more are accepted, and the next one is refused without changing the queue.
    for (int i = 1; i <= 1001; ++i)
        QCOMPARE(client.Send(i, buffer), 1);                    // queued behind it
    QCOMPARE(client.QueuedSends(), size_t(1001));
    QCOMPARE(client.Send(1002, buffer), -1);                    // the queue is full
    QCOMPARE(client.QueuedSends(), size_t(1001));
    client.release = true;
    std::string got;
    QVERIFY(receiver.Receive(got));                             // the queue moves again
    QCOMPARE(got, std::string("ping"));
    // Closing with sends still queued frees them (the leak checker watches).
    QCOMPARE(client.Close(), 1);
    QCOMPARE(client.QueuedSends(), size_t(0));
}

void LanScoutUnitsTest::frameworkOpenTwice()
{
    CBroadcast broadcast;
    Delivered delivered;
    broadcast.SetCallback(&Delivered::Callback, &delivered);
    const uint16_t port = FreeLoopbackPort();
    QCOMPARE(broadcast.Open("127.0.0.1", port, "127.0.0.1", 9), 1);
    // Opening an object that is already open fails and leaves it on its first port.
    QCOMPARE(broadcast.Open("127.0.0.1", FreeLoopbackPort(), "127.0.0.1", 9), -1);
    QCOMPARE(broadcast.LocalPort(), port);
    // A second object cannot take a port that is held.
    CBroadcast other;
    QCOMPARE(other.Open("127.0.0.1", port, "127.0.0.1", 9), -1);
    LoopbackSender sender(port);
    const std::string message = Message("{}");
    // The object still receives, so neither of the failed attempts disturbed it.
    QVERIFY(sender.Send(message));
    QVERIFY(WaitFor([&] { return delivered.Count() == 1; }));
    QCOMPARE(broadcast.Close(), 1);
}

namespace {
struct BlockingCallback
{
    std::atomic<int> calls{0};
    std::atomic<bool> release{false};

    // Stays inside the callback until the test sets release, for two seconds at most, so a failed
    // test does not block the thread for good. The call is counted on entry, which lets the test
    // see that a poll is inside.
    static int32_t Callback(CBroadcast*, const char*, int32_t, void*, void* user)
    {
        auto* self = static_cast<BlockingCallback*>(user);
        ++self->calls;
        const auto limit = std::chrono::steady_clock::now() + 2s;
        while (!self->release.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        return 1;
    }
};
} // namespace

void LanScoutUnitsTest::broadcastPollsOneAtATime()
{
    // The framework lets one poll thread at a time into an object: while a
    // callback runs, another poll of the same object skips it.
    CBroadcast broadcast;
    BlockingCallback blocking;
    broadcast.SetCallback(&BlockingCallback::Callback, &blocking);
    // Two messages, because one poll delivers one: the first poll gets stuck in the callback while
    // the second message is still waiting.
    const std::string two = Message("{}") + Message("{}");
    broadcast.OnReceive(0, -1, two.data(), static_cast<int32_t>(two.size()), "10.0.0.2");
    IOCPListener& framework = broadcast;
    // Each poll needs a buffer of its own, as the two run at the same time.
    std::vector<char> first(kPollBufferBytes), second(kPollBufferBytes);
    std::atomic<int32_t> firstResult{-1};
    std::thread poller([&] { firstResult = framework.OnPoll(0, -1, first.data(), kPollBufferBytes); });
    QVERIFY(WaitFor([&] { return blocking.calls.load() == 1; }));
    // The answer 1 comes back while the first poll is still inside, and the second message is left
    // for later.
    QCOMPARE(framework.OnPoll(0, -1, second.data(), kPollBufferBytes), 1);
    QCOMPARE(blocking.calls.load(), 1);
    blocking.release = true;
    poller.join();
    QCOMPARE(firstResult.load(), 0);
    // With the first poll gone, the message left behind is delivered. release is still set, so the
    // callback returns at once.
    QCOMPARE(framework.OnPoll(0, -1, second.data(), kPollBufferBytes), 0);
    QCOMPARE(blocking.calls.load(), 2);
}

void LanScoutUnitsTest::broadcastSendsQueueInOrder()
{
    // Sends of a broadcast object go out one at a time, queued behind the one
    // in flight, and every one of them leaves.
    LoopbackReceiver receiver;
    CBroadcast broadcast;
    QCOMPARE(broadcast.Open("127.0.0.1", FreeLoopbackPort(), "127.0.0.1", receiver.Port()), 1);
    const int count = 100;
    for (int i = 0; i < count; ++i) {
        const std::string text = "request " + std::to_string(i);
        // text ends with each turn, so Send must keep the bytes itself for those still queued to
        // arrive intact.
        QCOMPARE(broadcast.Send(text.data(), static_cast<int32_t>(text.size())), 1);
    }
    for (int i = 0; i < count; ++i) {
        std::string got;
        QVERIFY2(receiver.Receive(got), qPrintable(QStringLiteral("datagram %1 never came").arg(i)));
        QCOMPARE(got, "request " + std::to_string(i));
    }
    // The last datagram can be here before the worker has finished its bookkeeping, so the empty
    // queue is awaited.
    QVERIFY(WaitFor([&] { return broadcast.QueuedSends() == 0; }));
    // Sending nothing is refused even though the object is open.
    QCOMPARE(broadcast.Send(nullptr, 0), -1);
    broadcast.Close();
}

QTEST_GUILESS_MAIN(LanScoutUnitsTest)
#include "tst_lanscout_units.moc"
