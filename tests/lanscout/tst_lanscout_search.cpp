// The two exports of the search library against responders on a network of
// its own: two network namespaces made by scripts/netns-lanscout, the search
// running in the first (this test's thread enters it), the responders in the
// second. Needs root; without it, or without namespace support, the test
// skips with a message. The namespaces are removed at the end, also after a
// failed check; ones left by a crashed run are removed at the next start.

#include "LanScout.h"

#include <QtTest>

#include <json/json.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Paths of the namespace script and of the responder program, handed in as string macros.
const QString kScript = QStringLiteral(LANSCOUT_NETNS_SCRIPT);
const QString kResponder = QStringLiteral(LANSCOUT_RESPONDER);
// Number of responder addresses the script is asked to make. The "sixteen devices" row uses
// indexes 1 to 16, so a smaller value would break it.
constexpr int kAddresses = 16;

// Runs the namespace script and returns its exit code, or -1 when it cannot be run, crashes or
// takes more than 20 seconds; in the time-out case output is left as it was. The channels are
// merged so that the script's error text ends up in the skip message of initTestCase.
int RunScript(const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"), QStringList{kScript} + arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The script alone knows which address belongs to an index, so it is asked each time; trimming
// removes the line end it prints.
QString Address(int index)
{
    QString text;
    RunScript({QStringLiteral("addr"), QString::number(index)}, &text);
    return text.trimmed();
}

// True while the process runs (a zombie counts as gone).
bool ProcessRuns(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may itself contain spaces or a ')', so the last
    // one is searched for. In "42 (a) b) Z 1" it is at 8, and the state letter two further on, at
    // 10, is Z.
    const int end = text.lastIndexOf(')');
    return end >= 0 && end + 2 < text.size() && text.at(end + 2) != 'Z' && text.at(end + 2) != 'X';
}

// Removes namespaces of earlier runs whose process is gone.
void RemoveStaleNamespaces()
{
    QProcess list;
    list.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")});
    if (!list.waitForFinished(5000))
        return;
    const QStringList lines = QString::fromLocal8Bit(list.readAll()).split('\n', Qt::SkipEmptyParts);
    // The first group is the name the script takes, the second the process id inside it:
    // "lanscout-4711-a3f-s" gives "lanscout-4711-a3f" and 4711. The -s and -r namespaces of one
    // run both match, so "down" can run twice for a name; its result is ignored.
    QRegularExpression pattern(QStringLiteral("^(lanscout-(\\d+)-[0-9a-f]+)-[sr]\\b"));
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch() && !ProcessRuns(match.captured(2)))
            RunScript({QStringLiteral("down"), match.captured(1)});
    }
}

// Runs the calling thread in a network namespace until destroyed.
class NamespaceScope
{
public:
    // Joining a network namespace affects the calling thread alone, which is why the saved one is
    // read from thread-self and why the object must be destroyed on the thread that made it.
    // Without a saved descriptor there would be no way back, so the switch is not even tried then.
    // The target descriptor is not needed once setns has returned.
    explicit NamespaceScope(const QString& netns)
    {
        m_saved = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = open(("/run/netns/" + netns.toStdString()).c_str(), O_RDONLY | O_CLOEXEC);
        m_entered = m_saved >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
        if (target >= 0)
            close(target);
    }
    ~NamespaceScope()
    {
        if (m_entered && setns(m_saved, CLONE_NEWNET) != 0)
            std::abort();   // never go on searching from the wrong namespace
        if (m_saved >= 0)
            close(m_saved);
    }
    bool Entered() const { return m_entered; }

private:
    int m_saved = -1;
    bool m_entered = false;
};

// The starting values are marks: no test expects -7 bytes after a search, so a call that never ran
// or wrote no count shows up.
struct SearchResult
{
    unsigned char result = 0xEE;
    int32_t outBytes = -7;
    qint64 elapsedMs = 0;
    std::vector<char> buffer;
};

// One reply as a responder logged it: who sent it, and the field values the library's record must
// have.
struct Expected
{
    QString sender;
    Json::Value record;
};

// Copies the bytes out instead of casting the pointer, since an offset into a char buffer need not
// be aligned for T.
template <typename T>
T At(const char* base, size_t offset)
{
    T value;
    std::memcpy(&value, base + offset, sizeof value);
    return value;
}

// True while the bytes from "from" up to, but not including, "to" still hold the 0xA5 that Search
// fills in. The cast matters: as a signed char 0xA5 is -91 and would never equal 165. An empty
// range counts as untouched.
bool Untouched(const char* base, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (static_cast<unsigned char>(base[i]) != 0xA5)
            return false;
    return true;
}

// Why a record differs from the expected one; empty when it equals it.
QString Compare(const char* r, const Json::Value& e)
{
    // All differences are collected, so one failure message names each wrong field.
    QStringList wrong;
    // A text must end with a NUL inside its field, and the bytes after that NUL must be untouched.
    // For "cam-7" in the 64 bytes of HostName the NUL is at 5 and bytes 6 to 63 are checked.
    auto text = [&](const char* key, size_t offset, size_t size) {
        const std::string want = e[key].asString();
        const size_t length = strnlen(r + offset, size);
        if (length == size || std::string(r + offset, length) != want)
            wrong << QString::fromLatin1(key);
        else if (!Untouched(r, offset + length + 1, offset + size))
            wrong << QString::fromLatin1(key) + " tail written";
    };
    // Addresses are read unsigned because the log holds them as positive numbers: 0xC0A8010A is
    // 3232235786, but would read as -1062731510 through int32_t.
    auto number = [&](const char* key, size_t offset, bool isUnsigned) {
        const qint64 got = isUnsigned ? qint64(At<uint32_t>(r, offset)) : qint64(At<int32_t>(r, offset));
        if (got != e[key].asInt64())
            wrong << QStringLiteral("%1 %2 != %3").arg(key).arg(got).arg(e[key].asInt64());
    };
    text("HostName", 0, 64);
    number("HostIP", 64, true);
    number("Submask", 68, true);
    number("GateWay", 72, true);
    number("HttpPort", 236, false);
    number("TCPPort", 240, false);
    number("SSLPort", 244, false);
    number("UDPPort", 248, false);
    number("TCPMaxConn", 252, false);
    number("MaxBps", 260, false);
    number("TransferPlan", 264, false);
    if (At<uint8_t>(r, 268) != e["UseHSDownLoad"].asInt())
        wrong << QStringLiteral("UseHSDownLoad");
    text("MAC", 269, 35);
    // These ranges are the gaps between the fields checked above; the last one begins at 304,
    // where the 35 bytes of MAC from 269 end.
    if (!Untouched(r, 76, 236) || !Untouched(r, 256, 260) || !Untouched(r, 304, 400))
        wrong << QStringLiteral("bytes that are never written were changed");
    return wrong.join(QStringLiteral(", "));
}

} // namespace

// All the tests share one pair of namespaces, made once in initTestCase. A typical test starts
// responders, searches, stops the responders and then compares the buffer with what they logged.
class LanScoutSearchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    // Has to stay the first test: Qt Test runs the slots in the order of declaration, and the
    // library must not have been set up yet.
    void searchBeforeInit();
    void init_twice();
    void searchModes_data();
    void searchModes();
    void noDevice();
    void bufferLimit();
    void failurePaths();
    void concurrentSearchFails();

private:
    // bufferSize is what the library is told, capacity what is really allocated. A test can state
    // less than there is and then see whether anything was written past the limit. The defaults
    // hold 64 records of 400 bytes.
    SearchResult Search(uint32_t timeoutMs, int32_t bufferSize = 400 * 64, int32_t capacity = 400 * 64);
    bool StartResponder(const QString& mode, int firstAddress, int addressCount, const QString& tag);
    void StopResponders();
    std::vector<Expected> ReadExpected();

    // The tests set the library up through this wrapper, so that searchBeforeInit can tell whether
    // that has already happened and skip.
    bool Init()
    {
        m_initCalled = true;
        return LS_Init();
    }

    // Common part of both namespace names: "-s" is added for the searching side and "-r" for the
    // responders.
    QString m_name;
    // Set once the script has made the namespaces. The tests skip while it is false, and
    // cleanupTestCase then has nothing to remove.
    bool m_up = false;
    bool m_initCalled = false;
    QString m_skip;
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_responders;
    // Logs of the responders started since the last read. They outlive the processes, because they
    // are read after these have stopped.
    QStringList m_logs;
};

void LanScoutSearchTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A skip in initTestCase makes Qt Test skip all the test functions.
    if (geteuid() != 0)
        QSKIP("the search tests need root to make network namespaces; skipped");
    RemoveStaleNamespaces();
    std::random_device random;
    // RemoveStaleNamespaces of a later run relies on this form: the process id in the middle tells
    // it whether the owner still lives, and the random part is lower-case hex as its pattern
    // expects.
    m_name = QStringLiteral("lanscout-%1-%2").arg(getpid()).arg(random() & 0xFFFFFF, 0, 16);
    QString output;
    if (RunScript({QStringLiteral("up"), m_name, QString::number(kAddresses)}, &output) != 0) {
        // A failed "up" may have got half way, so whatever it made is removed before skipping.
        RunScript({QStringLiteral("down"), m_name});
        QSKIP(qPrintable(QStringLiteral("network namespaces cannot be made here; skipped: ") + output.trimmed()));
    }
    m_up = true;
}

void LanScoutSearchTest::cleanupTestCase()
{
    // The responders run inside the namespace, so they go first.
    StopResponders();
    if (m_up)
        RunScript({QStringLiteral("down"), m_name});
    m_up = false;
}

void LanScoutSearchTest::cleanup()
{
    StopResponders();
}

// Starts one responder process in the second namespace, answering on addressCount addresses from
// firstAddress on. It returns true once the process has created its ready file, so a search that
// follows cannot be too early for it. On failure the log is not recorded, and the QProcess
// destructor kills whatever was started.
bool LanScoutSearchTest::StartResponder(const QString& mode, int firstAddress, int addressCount, const QString& tag)
{
    QStringList addresses;
    for (int i = 0; i < addressCount; ++i)
        addresses << Address(firstAddress + i);
    const QString log = m_dir.filePath(QStringLiteral("%1-%2.log").arg(tag, mode));
    const QString ready = m_dir.filePath(QStringLiteral("%1-%2.ready").arg(tag, mode));
    // Tags and modes repeat between test rows, "r0" with "normal" for example, and a ready file
    // left by an earlier row would end the wait below at once.
    QFile::remove(ready);
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral("ip"),
                   {QStringLiteral("netns"), QStringLiteral("exec"), m_name + QStringLiteral("-r"), kResponder,
                    QStringLiteral("--mode"), mode, QStringLiteral("--addr"), addresses.join(','),
                    QStringLiteral("--name"), tag, QStringLiteral("--log"), log, QStringLiteral("--ready"), ready,
                    QStringLiteral("--exit-with-parent")});
    if (!process->waitForStarted(5000))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!QFileInfo::exists(ready)) {
        if (process->state() == QProcess::NotRunning || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    m_logs << log;
    m_responders.push_back(std::move(process));
    return true;
}

// Asks each process to end and kills it if it has not done so in three seconds. The list is
// emptied, so the second call that cleanup makes after a test finds nothing to do.
void LanScoutSearchTest::StopResponders()
{
    for (auto& process : m_responders) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    m_responders.clear();
}

// Reads the logs, one JSON object to a line with the keys "sender" and "record", and forgets their
// paths. Call it after StopResponders, when nothing writes to them any more. A log or line that
// cannot be read is left out, which searchModes then notices by the count.
std::vector<Expected> LanScoutSearchTest::ReadExpected()
{
    std::vector<Expected> expected;
    for (const QString& path : m_logs) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            Json::Value value;
            Json::CharReaderBuilder builder;
            std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            std::string errors;
            if (reader->parse(line.constData(), line.constData() + line.size(), &value, &errors))
                expected.push_back({QString::fromStdString(value["sender"].asString()), value["record"]});
        }
    }
    m_logs.clear();
    return expected;
}

// Makes one search from the first namespace on whichever thread calls it; concurrentSearchFails
// uses it from two threads at once. The buffer is filled with 0xA5 beforehand so that Untouched
// can find stray writes.
SearchResult LanScoutSearchTest::Search(uint32_t timeoutMs, int32_t bufferSize, int32_t capacity)
{
    SearchResult result;
    result.buffer.assign(static_cast<size_t>(capacity), static_cast<char>(0xA5));
    NamespaceScope scope(m_name + QStringLiteral("-s"));
    if (!scope.Entered()) {
        result.result = 0xEE;
        return result;
    }
    // The clock starts after the namespace switch, so the library call alone is timed.
    const auto start = std::chrono::steady_clock::now();
    result.result = LS_SearchDevice(result.buffer.data(), bufferSize, &result.outBytes, timeoutMs);
    result.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return result;
}

void LanScoutSearchTest::searchBeforeInit()
{
    if (!m_up)
        QSKIP("no namespaces");
    if (m_initCalled)
        QSKIP("the library was set up already in this run");
    // No worker threads yet: the search cannot be made, and fails at once,
    // long before its time-out (a loaded machine may take a while over it).
    SearchResult result = Search(5000);
    QCOMPARE(int(result.result), LANSCOUT_SEARCH_FAILED);
    QCOMPARE(result.outBytes, 0);
    QVERIFY2(result.elapsedMs < 2500, qPrintable(QString::number(result.elapsedMs)));
    QVERIFY(Untouched(result.buffer.data(), 0, result.buffer.size()));
}

void LanScoutSearchTest::init_twice()
{
    QVERIFY(Init());
    QVERIFY(Init());
}

void LanScoutSearchTest::searchModes_data()
{
    // Each responder: mode, first address index, address count.
    QTest::addColumn<QStringList>("responders");
    QTest::addColumn<int>("records");

    // The count is of records in the caller's buffer, not of datagrams: a reply split over
    // datagrams still makes one record, while two replies in one datagram make two.
    QTest::newRow("normal") << QStringList{"normal:1:1"} << 1;
    QTest::newRow("split over datagrams") << QStringList{"split:1:1"} << 1;
    QTest::newRow("one stream cut anywhere") << QStringList{"stream:1:1"} << 2;
    QTest::newRow("two in one datagram") << QStringList{"double:1:1"} << 2;
    QTest::newRow("senders interleaved") << QStringList{"interleave:1:3"} << 6;
    QTest::newRow("malformed json") << QStringList{"badjson:1:1"} << 1;
    QTest::newRow("missing keys") << QStringList{"missingkeys:1:1"} << 3;
    QTest::newRow("long host name and MAC") << QStringList{"longnames:1:1"} << 1;
    QTest::newRow("huge length field") << QStringList{"hugelen:1:1"} << 1;
    QTest::newRow("empty datagram") << QStringList{"empty:1:1"} << 1;
    QTest::newRow("oversized datagram") << QStringList{"oversize:1:1"} << 1;
    QTest::newRow("messages to ignore") << QStringList{"filter:1:1"} << 1;
    // Address ranges must not overlap: these use 1-2, 3-4, 5, 6-7 and 8. The records add up as 2 +
    // 2 + 2 + 4 + 1 = 11, since "double" and "interleave" send two replies for each address.
    QTest::newRow("several responders")
        << QStringList{"normal:1:2", "split:3:2", "double:5:1", "interleave:6:2", "badjson:8:1"} << 11;
    QTest::newRow("sixteen devices") << QStringList{"normal:1:16"} << 16;
}

void LanScoutSearchTest::searchModes()
{
    if (!m_up)
        QSKIP("no namespaces");
    QVERIFY(Init());
    QFETCH(QStringList, responders);
    QFETCH(int, records);

    // The index goes into the tag, which keeps the log and ready files of the responders in one
    // row apart.
    int index = 0;
    for (const QString& entry : responders) {
        const QStringList parts = entry.split(':');
        QVERIFY2(StartResponder(parts[0], parts[1].toInt(), parts[2].toInt(), QStringLiteral("r%1").arg(index++)),
                 qPrintable(QStringLiteral("responder %1 did not start").arg(entry)));
    }
    const uint32_t timeoutMs = 700;
    SearchResult result = Search(timeoutMs);
    StopResponders();
    std::vector<Expected> expected = ReadExpected();
    QCOMPARE(int(result.result), LANSCOUT_SEARCH_DONE);
    // A search cannot know how many devices will answer, so it has to last its whole time-out:
    // here from 695 up to 1199 ms.
    QVERIFY2(result.elapsedMs >= timeoutMs - 5 && result.elapsedMs < timeoutMs + 500,
             qPrintable(QStringLiteral("the search lasted %1 ms").arg(result.elapsedMs)));
    QCOMPARE(int(expected.size()), records);
    QCOMPARE(result.outBytes, records * 400);

    // Every record equals the next expected reply of one sender: all replies
    // are there, and each sender's replies keep their order.
    std::map<QString, std::vector<Json::Value>> pending;
    for (const Expected& item : expected)
        pending[item.sender].push_back(item.record);
    // Each match uses up one expected reply. As the counts were equal above, nothing is left over
    // once all records have matched. Records of different senders may be mixed in any way, but a
    // sender's second reply ahead of its first fails unless the two are equal.
    for (int i = 0; i < records; ++i) {
        const char* record = result.buffer.data() + 400 * i;
        QString failures;
        bool matched = false;
        for (auto& sender : pending) {
            if (sender.second.empty())
                continue;
            const QString why = Compare(record, sender.second.front());
            if (why.isEmpty()) {
                sender.second.erase(sender.second.begin());
                matched = true;
                break;
            }
            failures += sender.first + ": " + why + "; ";
        }
        QVERIFY2(matched, qPrintable(QStringLiteral("record %1 (%2) is no sender's next reply: %3")
                                         .arg(i)
                                         .arg(QString::fromLatin1(record))
                                         .arg(failures)));
    }
    QVERIFY(Untouched(result.buffer.data(), static_cast<size_t>(result.outBytes), result.buffer.size()));
}

void LanScoutSearchTest::noDevice()
{
    if (!m_up)
        QSKIP("no namespaces");
    QVERIFY(Init());
    SearchResult result = Search(300);
    QCOMPARE(int(result.result), LANSCOUT_SEARCH_DONE);
    QCOMPARE(result.outBytes, 0);
    QVERIFY2(result.elapsedMs >= 295 && result.elapsedMs < 800, qPrintable(QString::number(result.elapsedMs)));
    QVERIFY(Untouched(result.buffer.data(), 0, result.buffer.size()));
}

void LanScoutSearchTest::bufferLimit()
{
    if (!m_up)
        QSKIP("no namespaces");
    QVERIFY(Init());
    QVERIFY(StartResponder(QStringLiteral("double"), 1, 2, QStringLiteral("limit")));   // four replies
    // 1199 bytes hold two records of 400, and a third would need 1200. The allocation is 2000
    // bytes, so an overrun would hit marked bytes of the test's own.
    SearchResult result = Search(500, 1199, 2000);
    QCOMPARE(int(result.result), LANSCOUT_SEARCH_DONE);
    QCOMPARE(result.outBytes, 800);
    QVERIFY(Untouched(result.buffer.data(), 800, result.buffer.size()));

    // These replies are not compared with the logs, so the paths are dropped rather than left for
    // a later ReadExpected.
    m_logs.clear();
    // The next responder uses address 1 again, and the old ones must not answer the next search.
    StopResponders();
    QVERIFY(StartResponder(QStringLiteral("normal"), 1, 1, QStringLiteral("tiny")));
    // Less than one record of room is no error: the search is done, with no bytes.
    result = Search(300, 399, 1000);
    QCOMPARE(int(result.result), LANSCOUT_SEARCH_DONE);
    QCOMPARE(result.outBytes, 0);
    QVERIFY(Untouched(result.buffer.data(), 0, result.buffer.size()));
    m_logs.clear();
}

void LanScoutSearchTest::failurePaths()
{
    if (!m_up)
        QSKIP("no namespaces");
    QVERIFY(Init());
    // The calls below go to the library directly, not through Search, so this thread enters the
    // namespace itself. The holder socket must be made in there too, as ports are separate for
    // each namespace.
    NamespaceScope scope(m_name + QStringLiteral("-s"));
    QVERIFY(scope.Entered());
    char buffer[400];
    int32_t out = -7;
    QCOMPARE(int(LS_SearchDevice(nullptr, 400, &out, 100)), LANSCOUT_SEARCH_FAILED);
    QCOMPARE(out, -7);   // nothing written
    QCOMPARE(int(LS_SearchDevice(buffer, 400, nullptr, 100)), LANSCOUT_SEARCH_FAILED);

    // Port held by someone else: fails at once with no records.
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(34569);
    QCOMPARE(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto start = std::chrono::steady_clock::now();
    // With a time-out of ten seconds, returning within five shows that the call did not wait for
    // it.
    QCOMPARE(int(LS_SearchDevice(buffer, 400, &out, 10000)), LANSCOUT_SEARCH_FAILED);
    QVERIFY(std::chrono::steady_clock::now() - start < 5000ms);
    QCOMPARE(out, 0);
    // Frees the port again for the searches below, which must succeed.
    close(holder);

    // Time-out 0: the request goes out and the call returns at once; the
    // "wait for ever" value does the same rather than never returning.
    for (uint32_t timeout : {0u, 0xFFFFFFFFu}) {
        // Set back each time, so that the 0 expected afterwards must come from the call.
        out = -7;
        const auto begin = std::chrono::steady_clock::now();
        QCOMPARE(int(LS_SearchDevice(buffer, 400, &out, timeout)), LANSCOUT_SEARCH_DONE);
        QVERIFY(std::chrono::steady_clock::now() - begin < 500ms);
        QCOMPARE(out, 0);
    }
}

void LanScoutSearchTest::concurrentSearchFails()
{
    if (!m_up)
        QSKIP("no namespaces");
    QVERIFY(Init());
    QVERIFY(StartResponder(QStringLiteral("normal"), 1, 1, QStringLiteral("busy")));
    SearchResult first;
    // Time-outs long enough that the second starts while the first runs and
    // its failure at once reads apart from its time-out on a loaded machine.
    std::thread worker([&] { first = Search(3000); });
    // Gives the first search a head start, so that it is the second one that gets refused.
    std::this_thread::sleep_for(200ms);
    SearchResult second = Search(3000);
    worker.join();
    QCOMPARE(int(second.result), LANSCOUT_SEARCH_FAILED);
    QCOMPARE(second.outBytes, 0);
    QVERIFY2(second.elapsedMs < 1500, qPrintable(QString::number(second.elapsedMs)));
    // The refused call must not disturb the running one, which still delivers its single record.
    QCOMPARE(int(first.result), LANSCOUT_SEARCH_DONE);
    QCOMPARE(first.outBytes, 400);
    m_logs.clear();
}

QTEST_GUILESS_MAIN(LanScoutSearchTest)
#include "tst_lanscout_search.moc"
