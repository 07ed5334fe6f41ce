// RavnSDK and Corvid against devices that answer badly on purpose (devsim's
// bad-answer mode): each kind of bad login answer, record-search answer,
// channel-name answer and LAN-search datagram ends in a failed call, in
// bounded time, with a line that says what was wrong; the process lives on
// and logs in to a good device right after.

#include <QtTest>
#include <QLibrary>

#include "tests/devsim/DevsimProcess.h"
#include "adapters/common/AdapterInterface.h"
#include "standins/simlink/SimLink.h"

#include <json/reader.h>

#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

// Bad answers are aimed at "bad", while "good" shows that the process still works afterwards. The
// LAN search test spoils both and later expects exactly these two to be found.
const char* kScenario = R"({
  "keepAliveTimeoutMs": 5000,
  "lanSearchPort": 0,
  "devices": [
    {"id": "bad", "name": "Hostile", "user": "admin", "password": "pw", "deviceType": "dvr",
     "channels": 2, "alarmInputs": 1, "alarmOutputs": 1, "recordDays": 1, "recordFileSeconds": 600,
     "mac": "00:12:34:56:bb:01",
     "streams": {"main": {"width": 352, "height": 288, "fps": 25}, "sub": {"width": 352, "height": 288, "fps": 25}}},
    {"id": "good", "name": "Good", "user": "admin", "password": "pw", "deviceType": "ipc", "channels": 1,
     "mac": "00:12:34:56:bb:02"}
  ]
})";

// Parses texts written in this test, so a failure is a mistake in a row, not in a device, and ends
// the run at once through qFatal.
Json::Value json(const QByteArray& text)
{
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    Json::Value v;
    std::string err;
    if (!r->parse(text.constData(), text.constData() + text.size(), &v, &err))
        qFatal("bad JSON in the test: %s", text.constData());
    return v;
}

// Collects the lines this process writes while it lives: what the stand-in
// writes to its standard error and what the adapter hands to Qt's messages,
// the lines that say what was refused.
std::mutex g_linesMutex;
// Filled for the whole run and emptied when a LineCapture begins, so text() returns the Qt
// messages since that moment.
QByteArray g_lines;
// Kept for two uses: collectMessage passes messages on to it, and cleanupTestCase puts it back.
QtMessageHandler g_previousHandler = nullptr;

void collectMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        // The lock ends with this block, before the previous handler is called. If that handler
        // logged a message of its own, it would come back here and must not find the mutex held.
        std::lock_guard<std::mutex> l(g_linesMutex);
        g_lines += text.toUtf8() + '\n';
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// Redirects file descriptor 2 itself, so that output written by a loaded library is caught as well
// as this file's own. The capture lasts until text() or the destructor, whichever comes first.
class LineCapture
{
public:
    LineCapture()
    {
        {
            std::lock_guard<std::mutex> l(g_linesMutex);
            g_lines.clear();
        }
        // Text still buffered from earlier must go to the old target before the descriptor
        // changes.
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = ::dup(2);
        // If the temporary file or the copy of the descriptor could not be made, standard error
        // stays where it is and text() still returns the Qt messages.
        if (m_file && m_saved >= 0)
            ::dup2(::fileno(m_file), 2);
    }
    // Covers the case where a failed check leaves the block before text() was called. Otherwise
    // the rest of the run would write into the temporary file.
    ~LineCapture() { restore(); }
    QByteArray text()
    {
        // Ends the capture before reading, so what is still buffered reaches the file first. The
        // file is closed at the end, so a second call returns the Qt messages alone.
        restore();
        QByteArray all;
        {
            std::lock_guard<std::mutex> l(g_linesMutex);
            all = g_lines;
        }
        if (!m_file)
            return all;
        // The redirected descriptor shares its file position with m_file, so after the writes it
        // stands at the end and has to be moved back.
        std::rewind(m_file);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
            all.append(buf, int(n));
        std::fclose(m_file);
        m_file = nullptr;
        return all;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        // Flushed while descriptor 2 still points at the file, or the last lines would go to the
        // real standard error and be missing from the text.
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        // Marks the redirection as undone, so that the destructor does nothing after text() has
        // already restored it.
        m_saved = -1;
    }
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};

// count starts at -2, which no finished search in these tests reports. done lets the waiter see a
// callback that came before it began to wait.
struct Search {
    std::mutex mu;
    std::condition_variable cv;
    int count = -2;
    bool done = false;
};

void onSearch(const RecordFileInfo*, int32_t count, void* user)
{
    auto* s = static_cast<Search*>(user);
    // The notification is sent with the lock held. The Search lives on the waiter's stack, and the
    // waiter cannot return and destroy it before notify_all is through.
    std::lock_guard<std::mutex> l(s->mu);
    s->count = count;
    s->done = true;
    s->cv.notify_all();
}

// The longest any single bad answer may keep a call waiting: the library's
// own time-out of the request (5 s) and a margin for slow machines.
const qint64 kBoundMs = 12000;

} // namespace

// The tests share one pattern: put a rule on a device, make the call under a LineCapture, check
// the failure, the time and the line, then log in to the good device. A new table needs a function
// of the same name ending in _data, and its rows use columns().
class TestHostileDevices : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QLibrary m_lib;

    // Looks the export up on each use. EXP builds the type and the looked-up name from the same
    // word, so the two cannot drift apart. A missing export gives a null pointer.
    template <class F> F get(const char* name) { return reinterpret_cast<F>(m_lib.resolve(name)); }
#define EXP(name) get<PFN_##name>(#name)

    int control(Json::Value req)
    {
        // A fresh link is opened for each request. -100 says the link could not be opened;
        // otherwise the result is that of the request, and the callers expect 0.
        simlink::Link l;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return -100;
        return l.request(req, nullptr, 5000);
    }
    // Puts a bad-answer rule on a device: spoil the next answer to `to`.
    void spoil(const char* device, const char* to, const QByteArray& how, const QByteArray& patch)
    {
        Json::Value req;
        req["op"] = "badAnswer";
        req["device"] = device;
        req["to"] = to;
        req["how"] = how.toStdString();
        // The rule covers one answer, so a following call to the same device meets a normal one
        // again.
        req["times"] = 1;
        if (!patch.isEmpty())
            req["patch"] = json(patch);
        // A failure here marks the test as failed but returns from this helper alone, so the
        // calling test goes on.
        QCOMPARE(control(req), 0);
    }
    void clearRules()
    {
        // Both devices are cleared, because badLanAnswer puts rules on both.
        for (const char* d : {"bad", "good"}) {
            Json::Value req;
            req["op"] = "badAnswer";
            req["device"] = d;
            req["how"] = "off";
            QCOMPARE(control(req), 0);
        }
    }
    int32_t login(const char* id)
    {
        DeviceInfoRecord info{};
        return EXP(Ravn_LoginDevice)("127.0.0.1", m_sim.devicePort(id), "admin", "pw", &info, LOGIN_DIRECT);
    }
    // The process goes on: a good device logs in and out.
    void goodDeviceStillLogsIn()
    {
        // Called at the end of each test, so a crash, a hang or state left by the bad answer shows
        // up in the row that caused it.
        const int32_t h = login("good");
        QVERIFY2(h != 0, "the good device no longer logs in");
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    // The columns every table shares: how the answer is spoiled, and the
    // text the refusal's line must hold.
    void columns()
    {
        // Rows must stream their values in this order: how, patch, said.
        QTest::addColumn<QByteArray>("how");
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QByteArray>("said");
    }
    // Rows for the ways that break the message itself rather than its members.
    void transportRows(const char* what, const QByteArray& said)
    {
        // These ways spoil the message as a whole, so the rows carry no patch and spoil() sends
        // none.
        for (const char* how : {"cut", "oversized", "silent", "stall"})
            QTest::newRow(qPrintable(QString("%1 %2").arg(what, how))) << QByteArray(how) << QByteArray() << said;
    }

private slots:
    void initTestCase()
    {
        // Installed before the library is loaded, so that whatever it logs from its first moment
        // on is collected.
        g_previousHandler = qInstallMessageHandler(&collectMessage);
        QVERIFY(m_sim.start(kScenario));
        qputenv("VANTOR_SIM_LAN", QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("lan")));
        m_lib.setFileName(QStringLiteral(VANTOR_DIST_DIR "/bin/SDK/RavnSDK/libRavnSDK.so"));
        QVERIFY2(m_lib.load(), qPrintable(m_lib.errorString()));
        QVERIFY(EXP(Ravn_InitSDK)(0));
    }
    void cleanupTestCase()
    {
        // The library is shut down while the simulator still runs, so its sessions can end against
        // a living partner. The message handler goes last and still sees what both of them log.
        EXP(Ravn_UnInitSDK)();
        QVERIFY(m_sim.stop());
        qInstallMessageHandler(g_previousHandler);
    }
    // Qt Test calls this after each row, passed or failed. A rule that was not used up would
    // otherwise spoil the next row's login.
    void cleanup() { clearRules(); }

    void badLoginAnswer_data()
    {
        columns();
        // A member of the wrong type, or a number that does not fit, is expected as "malformed". A
        // proper number that no device could have is expected as "out of range".
        const QByteArray typed = "malformed login answer";
        const QByteArray range = "out of range";
        QTest::newRow("device as a text") << QByteArray("patch") << QByteArray(R"({"device":"text"})") << typed;
        QTest::newRow("device missing") << QByteArray("patch") << QByteArray(R"({"device":null})") << typed;
        QTest::newRow("name as an array") << QByteArray("patch") << QByteArray(R"({"device":{"name":[1,2]}})") << typed;
        QTest::newRow("channels as a text") << QByteArray("patch") << QByteArray(R"({"device":{"channels":"2"}})") << typed;
        // 4294967298 is 2 to the power of 32, plus 2. Cut to 32 bits it would become 2, the very
        // channel count this device has, so a silent truncation would look like a good answer.
        QTest::newRow("channels beyond 32 bits") << QByteArray("patch")
                                                 << QByteArray(R"({"device":{"channels":4294967298}})") << typed;
        QTest::newRow("alarm inputs as an object") << QByteArray("patch")
                                                   << QByteArray(R"({"device":{"alarmInputs":{}}})") << typed;
        QTest::newRow("negative channels") << QByteArray("patch") << QByteArray(R"({"device":{"channels":-4}})") << range;
        QTest::newRow("negative IP channels") << QByteArray("patch") << QByteArray(R"({"device":{"ipChannels":-1}})")
                                             << range;
        QTest::newRow("negative alarm inputs") << QByteArray("patch")
                                               << QByteArray(R"({"device":{"alarmInputs":-1}})") << range;
        QTest::newRow("negative alarm outputs") << QByteArray("patch")
                                                << QByteArray(R"({"device":{"alarmOutputs":-7}})") << range;
        // 100000 fits in 32 bits, so unlike the row beyond 32 bits it passes the type check and
        // must be stopped by the range check.
        QTest::newRow("channels beyond any device") << QByteArray("patch")
                                                    << QByteArray(R"({"device":{"channels":100000}})") << range;
        QTest::newRow("result code as a text") << QByteArray("patch") << QByteArray(R"({"code":"0"})")
                                               << QByteArray("login failed");
        transportRows("login", "login failed");
    }
    void badLoginAnswer()
    {
        QFETCH(QByteArray, how);
        QFETCH(QByteArray, patch);
        QFETCH(QByteArray, said);
        spoil("bad", "login", how, patch);
        QElapsedTimer t;
        t.start();
        int32_t h;
        QByteArray lines;
        {
            // The capture ends with this block and the checks come after it, so the text of a
            // failing check reaches the real standard error.
            LineCapture capture;
            h = login("bad");
            lines = capture.text();
        }
        QCOMPARE(h, 0);
        // The refusal has to come in bounded time too. The silent and stalled answers are the ones
        // that could keep the call waiting.
        QVERIFY2(t.elapsed() < kBoundMs, qPrintable(QString::number(t.elapsed())));
        QVERIFY2(lines.contains(said), lines.constData());
        goodDeviceStillLogsIn();
    }

    void badSearchAnswer_data()
    {
        columns();
        const QByteArray typed = "malformed search answer";
        const QByteArray range = "record search refused";
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Builds a valid file entry and appends the given members. JsonCpp keeps the last of two
        // members with the same name, so file(",\"size\":-1") replaces the size of 100. The times,
        // 600 seconds and 1 second ago, lie inside the hour the test asks for, so the entry is
        // wrong in the patched member alone.
        auto file = [&](const QByteArray& members) {
            return QByteArray(R"({"files":[{"name":"/mnt/hd0/ch00_x.h264","channel":0,"type":3,"size":100,"start":)")
                + QByteArray::number(now - 600) + ",\"end\":" + QByteArray::number(now - 1) + members + "}]}";
        };
        QTest::newRow("file list as an object") << QByteArray("patch") << QByteArray(R"({"files":{"a":1}})") << typed;
        QTest::newRow("file list as a text") << QByteArray("patch") << QByteArray(R"({"files":"none"})") << typed;
        // The list itself is an array here, so this row reaches the check of the single entries.
        QTest::newRow("entries of wrong types") << QByteArray("patch") << QByteArray(R"({"files":[1,"x",null]})")
                                                << typed;
        QTest::newRow("name as a number") << QByteArray("patch") << file(R"(,"name":5)") << typed;
        QTest::newRow("start as a text") << QByteArray("patch") << file(R"(,"start":"today")") << typed;
        QTest::newRow("end before 1970") << QByteArray("patch") << file(R"(,"end":-5)") << typed;
        QTest::newRow("name longer than its field") << QByteArray("patch")
                                                    << file(",\"name\":\"" + QByteArray(300, 'a') + "\"") << typed;
        // Size and channel are proper integers with impossible values, so a different line is
        // expected than for the wrong types above.
        QTest::newRow("negative size") << QByteArray("patch") << file(R"(,"size":-1)") << range;
        QTest::newRow("channel beyond 255") << QByteArray("patch") << file(R"(,"channel":300)") << range;
        transportRows("search", "");
    }
    void badSearchAnswer()
    {
        QFETCH(QByteArray, how);
        QFETCH(QByteArray, patch);
        QFETCH(QByteArray, said);
        // Logged in before the rule is set, so that the login itself is normal and the search is
        // the call that fails.
        const int32_t h = login("bad");
        QVERIFY(h);
        spoil("bad", "record.find", how, patch);
        RecordQuery q{};
        q.login = h;
        q.channel = 0;
        q.startTime = int32_t(QDateTime::currentSecsSinceEpoch() - 3600);
        q.endTime = int32_t(QDateTime::currentSecsSinceEpoch());
        q.maxEntries = 100;
        Search s;
        QElapsedTimer t;
        t.start();
        QByteArray lines;
        {
            // The capture has to last until the callback has come. The query returns 0 at once,
            // and the refusal is reported later by way of the callback.
            LineCapture capture;
            QCOMPARE(EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &s), 0);
            std::unique_lock<std::mutex> l(s.mu);
            // The wait itself is the time limit here. The predicate covers a callback that ran
            // before the lock was taken.
            QVERIFY(s.cv.wait_for(l, std::chrono::milliseconds(kBoundMs), [&] { return s.done; }));
            lines = capture.text();
        }
        // A refused answer must arrive as -1, not as 0, which would look like a search that found
        // no recordings.
        QCOMPARE(s.count, -1);
        QVERIFY2(lines.contains(said), lines.constData());
        EXP(Ravn_Logout)(h);
        goodDeviceStillLogsIn();
    }

    void badChannelNames_data()
    {
        columns();
        const QByteArray typed = "malformed channel names";
        QTest::newRow("names holding objects") << QByteArray("patch") << QByteArray(R"({"names":[{},{"a":1}]})")
                                               << typed;
        // The first name is good and the second is not: one bad entry has to fail the whole call,
        // not just its own channel.
        QTest::newRow("names holding numbers") << QByteArray("patch") << QByteArray(R"({"names":["Gate",2]})") << typed;
        QTest::newRow("names as an object") << QByteArray("patch") << QByteArray(R"({"names":{"0":"Gate"}})") << typed;
        QTest::newRow("names missing") << QByteArray("patch") << QByteArray(R"({"names":null})") << typed;
        transportRows("names", "");
    }
    void badChannelNames()
    {
        QFETCH(QByteArray, how);
        QFETCH(QByteArray, patch);
        QFETCH(QByteArray, said);
        const int32_t h = login("bad");
        QVERIFY(h);
        // Set after the login, as in the search test, so that the names request is what meets the
        // bad answer.
        spoil("bad", "channel.names", how, patch);
        std::vector<char> block(sizeof(VG_CHANNELNAME_CFG), 'x');
        QElapsedTimer t;
        t.start();
        bool ok;
        QByteArray lines;
        {
            LineCapture capture;
            // Unlike the record search, this call gives its outcome as its return value, so the
            // capture can end as soon as it is back.
            ok = EXP(Ravn_GetDevConfig)(h, CFG_CHANNEL_NAMES, -1, 0, block.data(), 1000, 0, false);
            lines = capture.text();
        }
        QVERIFY(!ok);
        QVERIFY2(t.elapsed() < kBoundMs, qPrintable(QString::number(t.elapsed())));
        QVERIFY2(lines.contains(said), lines.constData());
        EXP(Ravn_Logout)(h);
        goodDeviceStillLogsIn();
    }

    // Datagrams anyone on the LAN may send: with every answer bad, the
    // search finds nothing and says so.
    void badLanAnswer_data()
    {
        columns();
        const QByteArray dropped = "LAN answer dropped";
        QTest::newRow("port as a text") << QByteArray("patch") << QByteArray(R"({"port":"34567"})") << dropped;
        // 70000 is above 65535, the highest port there is. Cut to 16 bits it would turn into 4464
        // and look valid.
        QTest::newRow("port out of range") << QByteArray("patch") << QByteArray(R"({"port":70000})") << dropped;
        // The number is the loopback address written as one 32-bit integer. It has to be refused
        // for its type, although it could be turned into an address.
        QTest::newRow("address as a number") << QByteArray("patch") << QByteArray(R"({"address":2130706433})")
                                             << dropped;
        // A host name that would resolve on most machines must still be refused, because the field
        // has to hold a numeric IPv4 address.
        QTest::newRow("address not IPv4") << QByteArray("patch") << QByteArray(R"({"address":"localhost"})") << dropped;
        QTest::newRow("host name as an object") << QByteArray("patch") << QByteArray(R"({"hostName":{"a":1}})")
                                                << dropped;
        QTest::newRow("MAC as an array") << QByteArray("patch") << QByteArray(R"({"mac":[0,18,52]})") << dropped;
        QTest::newRow("device type as a text") << QByteArray("patch") << QByteArray(R"({"deviceType":"ipc"})")
                                               << dropped;
        // Written out one by one because transportRows would also add a "stall" row, which this
        // table does not have.
        QTest::newRow("LAN cut") << QByteArray("cut") << QByteArray() << QByteArray();
        QTest::newRow("LAN oversized") << QByteArray("oversized") << QByteArray() << QByteArray();
        QTest::newRow("LAN silent") << QByteArray("silent") << QByteArray() << QByteArray();
    }
    void badLanAnswer()
    {
        QFETCH(QByteArray, how);
        QFETCH(QByteArray, patch);
        QFETCH(QByteArray, said);
        // Both devices are spoiled. If one of them answered properly, the search would succeed and
        // the check for an empty result would fail.
        spoil("bad", "lan.search", how, patch);
        spoil("good", "lan.search", how, patch);
        std::vector<SearchResultRecord> out(100);
        int32_t count = -1;
        QElapsedTimer t;
        t.start();
        bool found;
        QByteArray lines;
        {
            LineCapture capture;
            found = EXP(Ravn_SearchDevice)(out.data(), &count, 300);
            lines = capture.text();
        }
        // With no usable answer the search has to report failure, not success with bad entries
        // left out.
        QVERIFY(!found);
        QVERIFY2(t.elapsed() < kBoundMs, qPrintable(QString::number(t.elapsed())));
        QVERIFY2(lines.contains(said), lines.constData());
        // The rules were used up: the next search finds both devices whole.
        QVERIFY(EXP(Ravn_SearchDevice)(out.data(), &count, 300));
        // Two proves that neither device was lost for good by its dropped answer and that neither
        // is listed twice.
        QCOMPARE(count, 2);
        goodDeviceStillLogsIn();
    }
};

QTEST_GUILESS_MAIN(TestHostileDevices)
#include "tst_hostile_devices.moc"
