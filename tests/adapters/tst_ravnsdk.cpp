// RavnSDK against a running devsim, through its exports looked up by name as
// the main program does: logins in every mode, device messages, live video,
// record search, playback and download, PTZ, LAN search, clock, talk, and the
// refusal of bad handles and arguments.

#include <QtTest>
#include <QLibrary>

#include "tests/common/DeadEndPort.h"
#include "tests/devsim/DevsimProcess.h"
#include "standins/Corvid/CorvidApi.h"
#include "adapters/common/AdapterInterface.h"
#include "standins/simlink/SimLink.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Each device exists for particular tests, and their expected numbers come from here: the 600 s
// files of "cam" make 144 a day, "nvr" files are shifted by 600 s and so cross midnight, "short"
// has 3 s files for playback. lanSearch expects ten devices in all, so adding one here means
// changing it there. The ports given as 0 are asked for later through m_sim.port().
const char* kScenario = R"({
  "keepAliveTimeoutMs": 3000,
  "directoryPort": 0,
  "lanSearchPort": 0,
  "devices": [
    {"id": "cam", "name": "Gate", "user": "admin", "password": "pw", "cloudId": "RVCAM0001",
     "deviceType": "ipc", "subType": 3, "channels": 2, "alarmInputs": 4, "alarmOutputs": 1,
     "clockOffsetSeconds": -3600,
     "channelNames": ["\u5927\u95e8", "Yard"],
     "recordFileSeconds": 600, "recordDays": 3,
     "streams": {"main": {"width": 704, "height": 576, "fps": 25}, "sub": {"width": 352, "height": 288, "fps": 25}}},
    {"id": "nvr", "name": "Recorder", "user": "admin", "password": "pw", "cloudId": "RVNVR0001",
     "deviceType": "nvr", "channels": 0, "ipChannels": 4, "alarmInputs": 2, "alarmOutputs": 2,
     "recordFileSeconds": 1800, "recordOffsetSeconds": 600, "recordDays": 3},
    {"id": "short", "name": "Short files", "user": "admin", "password": "pw", "deviceType": "dvr",
     "channels": 1, "recordFileSeconds": 3, "recordDays": 2,
     "streams": {"main": {"width": 352, "height": 288, "fps": 25}}},
    {"id": "qv", "name": "QV-4 wall", "user": "admin", "password": "pw", "deviceType": "dvr", "channels": 4},
    {"id": "odd", "name": "Old", "user": "admin", "password": "pw", "deviceType": "ivr", "channels": 255,
     "alarmInputs": 255, "alarmOutputs": 255},
    {"id": "empty", "user": "admin", "password": "pw", "cloudId": "RVEMPTY01", "channels": 0},
    {"id": "hvr", "user": "admin", "password": "pw", "deviceType": "hvr", "subType": 2, "furtherValue": 5,
     "channels": 1},
    {"id": "mvr", "user": "admin", "password": "pw", "deviceType": "mvr", "channels": 1},
    {"id": "slow", "user": "admin", "password": "pw", "searchDelayMs": 600, "channels": 1},
    {"id": "nocb", "user": "admin", "password": "pw", "refuseDataSession": true, "channels": 1}
  ]
})";

// One of these is the user pointer of every callback below. Callbacks append under mu and notify
// cv; a test waits with waitFor and then locks mu again to look at the content. It has to outlive
// the stream, search or playback that was given its address.
struct Recorder {
    std::mutex mu;
    std::condition_variable cv;
    // data and types grow together, so index i in both is the same delivery. liveVideo relies on
    // this to pick out the audio units.
    std::vector<std::vector<char>> data;
    std::vector<int> types;
    std::vector<std::pair<int, int>> positions;
    std::vector<std::vector<char>> states;
    std::vector<int> messageTypes;
    std::vector<int> messageLogins;
    std::vector<int> disconnects;
    std::vector<RecordFileInfo> files;
    // -2 is neither a number of files nor the -1 of a failed search, so a recorder that was not
    // called back can be told apart.
    int searchCount = -2;
    int searches = 0;
    int talkBytes = 0;

    // The condition is evaluated with mu held, so it may read the fields directly but must not
    // lock mu itself. It is checked before the first wait, so an event that came earlier is not
    // missed. The result is false only if the condition still does not hold when the time is up.
    template <class P> bool waitFor(P p, int ms)
    {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::milliseconds(ms), p);
    }
};

// The bytes are copied, so the tests can parse a unit long after the callback has returned.
void onData(int32_t, int32_t type, const char* data, int32_t length, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> l(r->mu);
    r->data.emplace_back(data, data + length);
    r->types.push_back(type);
    r->cv.notify_all();
}

// Total and position are kept as a pair. A position of -1 marks the end of a playback or download,
// and the tests wait for it as the last entry.
void onPos(int32_t, int32_t total, int32_t pos, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> l(r->mu);
    r->positions.emplace_back(total, pos);
    r->cv.notify_all();
}

// Three lists grow under one lock, so the last entries of messageTypes, messageLogins and states
// describe the same message as long as the reader holds mu.
void onMessage(int32_t login, int32_t type, const char* states, int32_t length, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> l(r->mu);
    r->messageTypes.push_back(type);
    r->messageLogins.push_back(login);
    r->states.emplace_back(states, states + length);
    r->cv.notify_all();
}

void onDisconnect(int32_t login, const char*, int32_t, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> l(r->mu);
    r->disconnects.push_back(login);
    r->cv.notify_all();
}

// A failed search comes with count -1. Clamping it to 0 gives assign() an empty range, where
// entries + count would lie before entries. searches counts the calls, so a test can wait for the
// answer even when it holds no files.
void onSearch(const RecordFileInfo* entries, int32_t count, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> l(r->mu);
    r->searchCount = count;
    ++r->searches;
    r->files.assign(entries, entries + std::max(0, count));
    r->cv.notify_all();
}

void onTalk(int32_t, const char*, int32_t length, uint8_t, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> l(r->mu);
    r->talkBytes += length;
    r->cv.notify_all();
}

// A local time of the day daysAgo before "today". A test that needs several
// times of one day takes "today" once, so that midnight passing during the
// test does not move some of them by a day.
int64_t localTime(int daysAgo, int h, int m, int s, const QDate& today = QDate::currentDate())
{
    // The days are taken off the calendar date before the time is set. Subtracting 86400 s per day
    // instead would be an hour out across a change to or from summer time.
    return QDateTime(today.addDays(-daysAgo), QTime(h, m, s)).toSecsSinceEpoch();
}

} // namespace

// All tests share one simulator and one loaded adapter, and QtTest runs them in the order they are
// declared. Each therefore has to leave devices, sessions and callbacks as the next ones expect
// them: several compare session, stream or mapped-port counts.
class TestRavnSdk : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QLibrary m_lib;
    Recorder m_events;  // device messages and disconnections
    // The same handle may be in here twice, when two port-mapped logins share it. That is wanted,
    // since each of them needs its own logout.
    std::vector<int32_t> m_logins;  // handed out by login() in the running test

    template <class F> F get(const char* name)
    {
        QFunctionPointer f = m_lib.resolve(name);
        return reinterpret_cast<F>(f);
    }
// Builds type and export name from one word: EXP(Ravn_Logout) becomes
// get<PFN_Ravn_Logout>("Ravn_Logout"). The PFN_ types come from AdapterInterface.h, so a call is
// checked against the declared signature even though the lookup goes by name.
#define EXP(name) get<PFN_##name>(#name)

    // Asks the simulator for its own view of a device, which is how the tests check what really
    // reached it. Each call opens a new control connection. Without a connection the result is
    // null, whose numbers read as 0.
    Json::Value status(const char* device)
    {
        simlink::Link l;
        Json::Value req, rep;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return rep;
        req["op"] = "status";
        req["device"] = device;
        l.request(req, &rep, 5000);
        return rep["devices"][0];
    }
    // Directory requests (cloud.status, cloud.resolve, ...) the simulator has had for an id.
    int directoryQueries(const char* id, const char* op)
    {
        // The count is looked up by id and then by operation in the part of the answer that
        // belongs to the directory, not to a device. Failure gives -100 and not 0, so that
        // cloudIdStatus can tell it from an id nobody has asked about.
        simlink::Link l;
        Json::Value req, rep;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return -100;
        req["op"] = "status";
        req["device"] = "none";
        if (l.request(req, &rep, 5000) != 0)
            return -100;
        return rep["directoryQueries"][id][op].asInt();
    }
    // The library behind the adapter, the very instance it loaded.
    template <class F> F corvid(int ordinal)
    {
        // The QLibrary object ends with this function, but its destructor does not unload the
        // library, so the returned pointer stays usable. Functions are found by number through
        // Corvid_Ordinal, and a missing table gives nullptr, which the caller checks.
        QLibrary lib(QStringLiteral(VANTOR_DIST_DIR "/bin/SDK/RavnSDK/libCorvid.so"));
        auto table = reinterpret_cast<PFN_Corvid_Ordinal>(lib.resolve("Corvid_Ordinal"));
        return table ? reinterpret_cast<F>(table(ordinal)) : nullptr;
    }
    // Makes the simulator do something to a device and returns the code of the request, 0 for
    // success and -100 without a connection. extra is taken by value, so a caller can keep its
    // object and send it again with one field changed, as alarmStates does.
    int control(const char* op, const char* device, Json::Value extra = Json::Value(Json::objectValue))
    {
        simlink::Link l;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return -100;
        extra["op"] = op;
        extra["device"] = device;
        return l.request(extra, nullptr, 5000);
    }
    // Starts a search; the adapter answers -1 until the previous worker has
    // returned from its callback, so a new search may have to wait a moment.
    int32_t search(const RecordQuery& q, Recorder& r)
    {
        // Only -1 is tried again, and for no more than 2 s; after that the -1 is returned. A test
        // that wants to see the refusal itself, such as recordSearchBusyAndFailed, must call the
        // export directly.
        QElapsedTimer t;
        t.start();
        int32_t rc;
        while ((rc = EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &r)) == -1 && t.elapsed() < 2000)
            QTest::qWait(5);
        return rc;
    }
    int32_t login(const char* id, int mode = LOGIN_DIRECT, const char* password = "pw",
                  DeviceInfoRecord* out = nullptr)
    {
        // The three counts start with values no device in the scenario has. If the adapter leaves
        // a field alone, the caller sees 77, 88 or 99 again, and deviceRules checks exactly that.
        DeviceInfoRecord info{};
        info.channels = 77;
        info.alarmInputs = 88;
        info.alarmOutputs = 99;
        // In the three address modes the device is reached at 127.0.0.1. In the others the id
        // itself is passed as the address, so the caller gives a cloud id such as RVNVR0001 there
        // and not the scenario's device name.
        const QByteArray address = mode == LOGIN_DIRECT || mode == LOGIN_ADDRESS_MODE_4
                || mode == LOGIN_EXTRA_SESSION ? QByteArray("127.0.0.1") : QByteArray(id);
        const int port = m_sim.devicePort(id);
        const int32_t h = EXP(Ravn_LoginDevice)(address.constData(), port, "admin", password, &info, mode);
        if (out)
            *out = info;
        if (h)
            m_logins.push_back(h);
        return h;
    }

private slots:
    // A test that fails returns before its logout: its logins are ended here,
    // so that the tests after it, which count the sessions a device has, start
    // from none.
    void init() { m_logins.clear(); }
    void cleanup()
    {
        // A test that passed has logged out by itself. After a failure some of the handles may be
        // ended already; their second logout is merely refused, so the result is not looked at.
        if (QTest::currentTestFailed())
            for (int32_t h : m_logins)
                EXP(Ravn_Logout)(h);
        m_logins.clear();
    }

    void initTestCase()
    {
        // The order matters: the directory and LAN ports are known only once the simulator runs,
        // and the environment is set before the library is loaded, so the values are there however
        // early they are read.
        QVERIFY(m_sim.start(kScenario));
        qputenv("VANTOR_SIM_DIRECTORY", QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("directory")));
        qputenv("VANTOR_SIM_LAN", QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("lan")));
        m_lib.setFileName(QStringLiteral(VANTOR_DIST_DIR "/bin/SDK/RavnSDK/libRavnSDK.so"));
        QVERIFY2(m_lib.load(), qPrintable(m_lib.errorString()));
        // lanSearch expects this 11 again as the adapterType of the records it gets.
        QVERIFY(EXP(Ravn_InitSDK)(11));
        QVERIFY(EXP(RAVN_InitP2PServerAddress)("127.0.0.1", m_sim.port("directory"), "u", "p", P2P_PORT_MAPPING_SERVER));
        QVERIFY(EXP(RAVN_InitP2PServerAddress)("cloud.example", 1, "", "", P2P_CLOUD_SERVER));
        QVERIFY(EXP(RAVN_InitP2PServerAddress)("x", 1, "", "", 9));
        // m_events is a member, so it lives as long as the registration. alarmStates takes the
        // message callback away for a moment and must put it back for the tests after it.
        EXP(Ravn_SetMessageCallback)(MSGCB_DEVICE_MESSAGE, reinterpret_cast<void*>(&onMessage), &m_events);
        EXP(Ravn_SetMessageCallback)(MSGCB_DISCONNECT, reinterpret_cast<void*>(&onDisconnect), &m_events);
        // Kind 10 is not served and changes nothing.
        EXP(Ravn_SetMessageCallback)(MSGCB_STREAM_EVENT, nullptr, nullptr);
    }
    void cleanupTestCase()
    {
        // The adapter is shut down while the simulator still runs, so its connections end from its
        // own side.
        EXP(Ravn_UnInitSDK)();
        QVERIFY(m_sim.stop());
    }

    void loginModes_data()
    {
        // flags, timeout and mapped are what the device saw of the login. A cloud id gives 256,
        // and the extra session adds 65536, together 65792; in a direct login the extra session
        // leaves the flags at 0. The timeout is 20000 ms for a cloud id, 10000 ms through a port
        // mapping and 0 for an address. Rows that fail leave the last three unused.
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("mapped");
        QTest::newRow("direct") << "cam" << int(LOGIN_DIRECT) << "pw" << true << 0 << 0 << 0;
        QTest::newRow("direct, wrong password") << "cam" << int(LOGIN_DIRECT) << "bad" << false << 0 << 0 << 0;
        QTest::newRow("address mode 4 served as direct") << "cam" << int(LOGIN_ADDRESS_MODE_4) << "pw" << true << 0 << 0 << 0;
        QTest::newRow("extra session, direct") << "cam" << int(LOGIN_EXTRA_SESSION) << "pw" << true << 0 << 0 << 0;
        QTest::newRow("cloud id") << "RVCAM0001" << int(LOGIN_CLOUD_ID) << "pw" << true << 256 << 20000 << 0;
        QTest::newRow("cloud id, extra session") << "RVNVR0001" << int(LOGIN_CLOUD_ID | LOGIN_EXTRA_SESSION) << "pw" << true << 65792 << 20000 << 0;
        QTest::newRow("unknown cloud id") << "RVNOBODY" << int(LOGIN_CLOUD_ID) << "pw" << false << 0 << 0 << 0;
        QTest::newRow("cloud id, wrong password") << "RVCAM0001" << int(LOGIN_CLOUD_ID) << "bad" << false << 0 << 0 << 0;
        QTest::newRow("port mapping") << "RVNVR0001" << int(LOGIN_PORT_MAPPING) << "pw" << true << 0 << 10000 << 1;
        QTest::newRow("port mapping, wrong password") << "RVCAM0001" << int(LOGIN_PORT_MAPPING) << "bad" << false << 0 << 0 << 0;
    }
    void loginModes()
    {
        QFETCH(QString, device);
        QFETCH(int, mode);
        QFETCH(QString, password);
        QFETCH(bool, ok);
        QFETCH(int, flags);
        QFETCH(int, timeout);
        QFETCH(int, mapped);
        DeviceInfoRecord info{};
        // 42 is no kind the tests expect from a device, so finding it again after a failed login
        // proves that the adapter did not write to the caller's record.
        info.deviceKind = 42;
        // The mask takes off the extra-session bit, so a cloud id login with an extra session
        // still passes the id as the address. Modes other than cloud id and port mapping go to
        // 127.0.0.1.
        const QByteArray addr = (mode & 0xF) == LOGIN_CLOUD_ID || mode == LOGIN_PORT_MAPPING
            ? device.toLatin1() : QByteArray("127.0.0.1");
        const int port = m_sim.devicePort(device);
        const int32_t h = EXP(Ravn_LoginDevice)(addr.constData(), port, "admin", password.toLatin1().constData(),
                                                &info, mode);
        QCOMPARE(h != 0, ok);
        if (!ok) {
            QCOMPARE(info.deviceKind, 42);  // untouched
            return;
        }
        // The simulator knows devices by their scenario names, so the cloud id is turned back into
        // one. Rows that use "cam" directly and those with RVCAM0001 both end at "cam".
        const Json::Value st = status(device.startsWith("RVNVR") ? "nvr" : "cam");
        QCOMPARE(st["lastLoginFlags"].asInt(), flags);
        QCOMPARE(st["lastLoginTimeoutMs"].asInt(), timeout);
        QCOMPARE(st["lastLoginMapped"].asInt(), mapped);
        if (device.startsWith("RVNVR")) {
            QCOMPARE(info.deviceKind, 4);
            // "nvr" has 0 channels of its own and 4 IP channels. The adapter reports the 4 as its
            // channels, and also as ipChannels and furtherCount.
            QCOMPARE(info.channels, 4);
            QCOMPARE(info.ipChannels, 4);
            QCOMPARE(info.furtherCount, 4);
        } else {
            QCOMPARE(info.deviceKind, 2);
            QCOMPARE(info.channels, 2);
            QCOMPARE(info.alarmInputs, 4);
            QCOMPARE(info.alarmOutputs, 1);
            // The sub-type and the further value are the device's own two
            // values: a camera with a sub-type has no further value.
            QCOMPARE(info.subType, 3);
            QCOMPARE(info.furtherValue, 0);
        }
        QVERIFY(EXP(Ravn_Logout)(h));
        QVERIFY(!EXP(Ravn_Logout)(h));  // already freed
    }

    // The cloud directory's status decides before any login: -10000 (unknown
    // id) asks the directory again (ordinal 63) and fails, any other negative
    // status (-2, known but offline) fails at once; neither resolves the id.
    void cloudIdStatus_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("vanish");  // device made offline for the row
        QTest::addColumn<int>("statusQueries");
        QTest::newRow("unknown id, -10000") << "RVNOBODY2" << "" << 2;
        QTest::newRow("offline, -2") << "RVCAM0001" << "cam" << 1;
    }
    void cloudIdStatus()
    {
        QFETCH(QString, id);
        QFETCH(QString, vanish);
        QFETCH(int, statusQueries);
        const QByteArray idText = id.toLatin1();
        // The directory's counters run on through all tests, so only the difference made by this
        // one login counts. The check for >= 0 below catches a failed status request.
        const int statusBefore = directoryQueries(idText.constData(), "cloud.status");
        const int resolveBefore = directoryQueries(idText.constData(), "cloud.resolve");
        QVERIFY(statusBefore >= 0 && resolveBefore >= 0);
        const QByteArray device = vanish.toLatin1();
        // Brings the device back when the function is left, also by a failing QCOMPARE, which
        // returns at once. Without it the later tests would find "cam" offline. It is created
        // before the device vanishes, and for the row without a device it does nothing.
        struct Back {
            TestRavnSdk* t;
            QByteArray device;
            ~Back()
            {
                if (device.isEmpty())
                    return;
                Json::Value off;
                off["on"] = false;
                t->control("vanish", device.constData(), off);
            }
        } back{this, device};
        if (!device.isEmpty()) {
            Json::Value on;
            on["on"] = true;
            QCOMPARE(control("vanish", device.constData(), on), 0);
        }
        DeviceInfoRecord info{};
        info.deviceKind = 42;
        // The port is 0, because a cloud id login does not need one from the caller. The two
        // counts below then show how far the login got: status asked once or twice, the id not
        // resolved in either case.
        QCOMPARE(EXP(Ravn_LoginDevice)(idText.constData(), 0, "admin", "pw", &info, LOGIN_CLOUD_ID), 0);
        QCOMPARE(info.deviceKind, 42);
        QCOMPARE(directoryQueries(idText.constData(), "cloud.status") - statusBefore, statusQueries);
        QCOMPARE(directoryQueries(idText.constData(), "cloud.resolve") - resolveBefore, 0);
    }

    // A failed login says why: the device library's out code, in the line
    // the adapter writes, names the cause (not 0, which is a good login's).
    void failedLoginSaysWhy_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("outCode");
        QTest::addColumn<QString>("words");
        QTest::newRow("nobody listens at the address") << "closed" << "pw" << int(corvid::ERR_CONNECT)
                                                       << "no connection to the address";
        QTest::newRow("connected, no answer") << "silent" << "pw" << int(corvid::ERR_TIMEOUT) << "no answer in time";
        QTest::newRow("wrong password") << "cam" << "bad" << int(corvid::ERR_BAD_CREDENTIALS)
                                        << "user name or password refused";
    }
    void failedLoginSaysWhy()
    {
        QFETCH(QString, where);
        QFETCH(QString, password);
        QFETCH(int, outCode);
        QFETCH(QString, words);
        // A port of this machine: one nobody listens on, or one whose
        // listener takes the connection and never says a word.
        std::unique_ptr<DeadEndPort> deadEnd;
        if (where != "cam")
            deadEnd.reset(new DeadEndPort(where == "silent" ? DeadEndPort::NeverAnswers : DeadEndPort::NobodyListens));
        // deadEnd stays alive until the end of the test, so its port keeps behaving as wanted
        // while the login runs. The wrong-password row needs the real device and leaves deadEnd
        // empty.
        const int port = deadEnd ? deadEnd->Port() : m_sim.devicePort("cam");
        QVERIFY(port > 0);
        // This is the actual check of the test. ignoreMessage() has to come before the login, and
        // QtTest fails the test if a message with exactly this text does not appear, so both the
        // code and the words are compared.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QString("RavnSDK login failed, out code %1 (%2)")
                                                         .arg(outCode)
                                                         .arg(words)));
        DeviceInfoRecord info{};
        const int32_t h = EXP(Ravn_LoginDevice)("127.0.0.1", port, "admin", password.toLatin1().constData(), &info,
                                                LOGIN_DIRECT);
        QCOMPARE(h, 0);
    }

    // A port-mapped login that fails gives its local port back; the id's
    // record is marked failed, so the next login asks for a new mapping.
    void failedPortMappedLogin_data()
    {
        // The rows fail at different points: the device refuses the password of the first, while
        // it accepts the login of the second and the adapter gives it up because there are no
        // channels.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << "RVCAM0001" << "cam" << "bad";
        QTest::newRow("no channels") << "RVEMPTY01" << "empty" << "pw";
    }
    void failedPortMappedLogin()
    {
        QFETCH(QString, id);
        QFETCH(QString, device);
        QFETCH(QString, password);
        const QByteArray idText = id.toLatin1(), dev = device.toLatin1(), pw = password.toLatin1();
        const int before = status(dev.constData())["mappedPorts"].asInt();
        DeviceInfoRecord info{};
        info.deviceKind = 42;
        // The second round starts from the record the first one left marked as failed. It must
        // fail in the same way, with no port and no session left behind.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(EXP(Ravn_LoginDevice)(idText.constData(), 0, "admin", pw.constData(), &info,
                                           LOGIN_PORT_MAPPING), 0);
            QCOMPARE(info.deviceKind, 42);
            // The device learns of the closed connection a moment later than the caller, so the
            // count is polled for up to 3 s instead of being compared once.
            QTRY_COMPARE_WITH_TIMEOUT(status(dev.constData())["mappedPorts"].asInt(), before, 3000);
            QTRY_COMPARE_WITH_TIMEOUT(status(dev.constData())["sessions"].asInt(), 0, 3000);
        }
        // "empty" has no login that succeeds, so only "cam" can show that the id still works.
        if (device != "cam")
            return;
        // A good login of the id afterwards maps anew and works.
        const int32_t h = login("RVCAM0001", LOGIN_PORT_MAPPING);
        QVERIFY(h);
        QCOMPARE(status("cam")["mappedPorts"].asInt(), before + 1);
        QCOMPARE(status("cam")["lastLoginMapped"].asInt(), 1);
        QVERIFY(EXP(Ravn_Logout)(h));
        QTRY_COMPARE_WITH_TIMEOUT(status("cam")["mappedPorts"].asInt(), before, 3000);
    }

    // Ravn_Logout answers for the logout, not for closing the alarm channel
    // before it: with the channel already closed the logout still succeeds.
    void logoutReturnsItsOwnResult()
    {
        // The alarm channel is closed behind the adapter's back, with the library's own function.
        // That works because the adapter's login handle is also the library's, and because
        // corvid() returns the instance the adapter uses.
        auto closeAlarm = corvid<corvid::FnCloseAlarm>(corvid::ORD_CLOSE_ALARM);
        QVERIFY(closeAlarm);
        const int32_t h = login("cam");
        QVERIFY(h);
        QCOMPARE(closeAlarm(h), 1);  // opened by the login
        QVERIFY(closeAlarm(h) <= 0); // a second close fails, as the logout's will
        QVERIFY(EXP(Ravn_Logout)(h));
        QTRY_COMPARE_WITH_TIMEOUT(status("cam")["sessions"].asInt(), 0, 3000);
        QVERIFY(!EXP(Ravn_Logout)(h));  // now the logout itself fails
    }

    void deviceRules()
    {
        DeviceInfoRecord info{};
        // login() copies the whole record to info, including the values it was filled with before
        // the call. So each block here sees only what this one login wrote.
        int32_t h = login("qv", LOGIN_DIRECT, "pw", &info);
        QVERIFY(h);
        QCOMPARE(info.deviceKind, 3);  // "QV" in the name: a decoder
        QVERIFY(EXP(Ravn_Logout)(h));
        h = login("odd", LOGIN_DIRECT, "pw", &info);
        QVERIFY(h);
        QCOMPARE(info.channels, 77);      // 255: the caller's values stay
        QCOMPARE(info.alarmInputs, 88);
        QCOMPARE(info.alarmOutputs, 99);
        // The same device is kind 7 in lanSearch. Its type is known from the LAN answer, but not
        // from the login reply, where it falls back to 1.
        QCOMPARE(info.deviceKind, 1);     // device type the library does not name: DVR
        QVERIFY(EXP(Ravn_Logout)(h));
        h = login("hvr", LOGIN_DIRECT, "pw", &info);
        QVERIFY(h);
        QCOMPARE(info.deviceKind, 5);
        QCOMPARE(info.subType, 2);        // each value from its own field of the reply
        QCOMPARE(info.furtherValue, 5);
        QVERIFY(EXP(Ravn_Logout)(h));
        // The device accepts this login and the adapter then refuses it, so the session has to be
        // gone from the device as well. The end of a session shows with a delay, hence the
        // polling.
        QCOMPARE(login("empty"), 0);      // no channels: refused and logged out again
        QTRY_COMPARE_WITH_TIMEOUT(status("empty")["sessions"].asInt(), 0, 3000);
    }

    void portMappingShared()
    {
        // The counts are relative to what the tests before left. Two logins of the same id must
        // add one port and one session, not two.
        const int portsBefore = status("nvr")["mappedPorts"].asInt();
        const int32_t a = login("RVNVR0001", LOGIN_PORT_MAPPING);
        QVERIFY(a);
        const int32_t b = login("RVNVR0001", LOGIN_PORT_MAPPING);
        QCOMPARE(b, a);  // the running login, no second one
        QCOMPARE(status("nvr")["sessions"].asInt(), 1);
        QCOMPARE(status("nvr")["mappedPorts"].asInt(), portsBefore + 1);
        // One owner's logout leaves the other's session working.
        QVERIFY(EXP(Ravn_Logout)(a));
        Recorder r;
        int32_t err = 0;
        // b has the same value as a, whose owner has just logged out. That data still flows here
        // shows that the first logout only gave up one share and left the session to the other.
        const int32_t s = EXP(Ravn_StartRealPlay)(b, 0, STREAM_SUB, 0, &onData, &r, &err);
        QVERIFY2(s, qPrintable(QString::number(err)));
        QVERIFY(r.waitFor([&] { return !r.data.empty(); }, 10000));
        QVERIFY(EXP(Ravn_StopRealPlay)(s, 0, 0));
        QVERIFY(EXP(Ravn_Logout)(b));
        QTRY_COMPARE_WITH_TIMEOUT(status("nvr")["sessions"].asInt(), 0, 3000);
        // With the last owner gone, the mapped port is given back too. It can be compared at once,
        // since the line before has already waited for the session to end.
        QCOMPARE(status("nvr")["mappedPorts"].asInt(), portsBefore);
        // The next login asks for a new mapping.
        const int32_t c = login("RVNVR0001", LOGIN_PORT_MAPPING);
        QVERIFY(c);
        QCOMPARE(status("nvr")["mappedPorts"].asInt(), portsBefore + 1);
        QVERIFY(EXP(Ravn_Logout)(c));
    }

    void alarmStates()
    {
        const int32_t h = login("cam");
        QVERIFY(h);
        // set lists all channels expected to be on for the message's type after the step, not just
        // the one changed. Inputs 5 and 6 switched on one after the other give {5, 6}, and
        // switching 5 off leaves {6}; the motion step between them does not touch the inputs.
        struct Step { const char* kind; int channel; bool on; int type; std::vector<int> set; };
        const std::vector<Step> steps = {
            {"input", 5, true, DEVMSG_ALARM_SENSOR, {5}},
            {"input", 6, true, DEVMSG_ALARM_SENSOR, {5, 6}},
            {"motion", 1, true, DEVMSG_MOTION, {1}},
            {"input", 5, false, DEVMSG_ALARM_SENSOR, {6}},
            {"videoLoss", 0, true, DEVMSG_VIDEO_LOST, {0}},
            {"tampering", 31, true, DEVMSG_SHELTER, {31}},
        };
        for (const Step& st : steps) {
            // The number of messages is taken before the alarm is raised, so the wait below ends
            // with a new message and not with one that was already there.
            size_t before;
            {
                std::lock_guard<std::mutex> l(m_events.mu);
                before = m_events.states.size();
            }
            Json::Value x;
            x["channel"] = st.channel;
            x["kind"] = st.kind;
            x["on"] = st.on;
            QCOMPARE(control("alarm", "cam", x), 0);
            QVERIFY2(m_events.waitFor([&] { return m_events.states.size() > before; }, 3000), st.kind);
            // The lock is held through all comparisons, so back() means the same message in all
            // three lists.
            std::lock_guard<std::mutex> l(m_events.mu);
            QCOMPARE(m_events.messageLogins.back(), h);
            QCOMPARE(m_events.messageTypes.back(), st.type);
            const std::vector<char>& s = m_events.states.back();
            // A message carries one byte for each of 32 channels, however many the device has:
            // "cam" has 2 channels, and the step with channel 31 sets the last byte.
            QCOMPARE(int(s.size()), 32);
            for (int ch = 0; ch < 32; ++ch) {
                const bool want = std::find(st.set.begin(), st.set.end(), ch) != st.set.end();
                QCOMPARE(int(s[size_t(ch)]), want ? 1 : 0);
            }
        }
        // A kind without a row (disk full) reports nothing.
        size_t before;
        {
            std::lock_guard<std::mutex> l(m_events.mu);
            before = m_events.states.size();
        }
        Json::Value x;
        x["channel"] = 0;
        x["kind"] = "diskFull";
        QCOMPARE(control("alarm", "cam", x), 0);
        // That nothing arrives can only be shown by waiting a while. The messages above come well
        // within this kind of delay.
        QTest::qWait(300);
        {
            std::lock_guard<std::mutex> l(m_events.mu);
            QCOMPARE(m_events.states.size(), before);
        }
        // Callback 0 removes it.
        EXP(Ravn_SetMessageCallback)(MSGCB_DEVICE_MESSAGE, nullptr, nullptr);
        // Motion was reported in the steps above, so the silence now can only come from the
        // callback that was taken away.
        x["kind"] = "motion";
        QCOMPARE(control("alarm", "cam", x), 0);
        QTest::qWait(300);
        {
            std::lock_guard<std::mutex> l(m_events.mu);
            QCOMPARE(m_events.states.size(), before);
        }
        // The tests after this one rely on the registration made in initTestCase, so it is
        // restored here.
        EXP(Ravn_SetMessageCallback)(MSGCB_DEVICE_MESSAGE, reinterpret_cast<void*>(&onMessage), &m_events);
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    void lostConnectionReportedOnce()
    {
        const int32_t h = login("short");
        QVERIFY(h);
        Recorder r;
        int32_t err;
        // A running stream means that the device's disappearance ends more than the login itself.
        // Still, only one disconnection may be reported.
        const int32_t s = EXP(Ravn_StartRealPlay)(h, 0, STREAM_MAIN, 0, &onData, &r, &err);
        QVERIFY(s);
        QVERIFY(r.waitFor([&] { return !r.data.empty(); }, 10000));
        size_t before;
        {
            std::lock_guard<std::mutex> l(m_events.mu);
            before = m_events.disconnects.size();
        }
        QCOMPARE(control("vanish", "short"), 0);
        QVERIFY(m_events.waitFor([&] { return m_events.disconnects.size() > before; }, 5000));
        // waitFor returns at the first report. The extra time lets a second one arrive, which the
        // exact count below would then catch.
        QTest::qWait(300);
        size_t got;
        {
            std::lock_guard<std::mutex> l(m_events.mu);
            QCOMPARE(m_events.disconnects.size(), before + 1);
            QCOMPARE(m_events.disconnects.back(), h);
        }
        {
            std::lock_guard<std::mutex> l(r.mu);
            got = r.data.size();
        }
        QTest::qWait(300);
        {
            std::lock_guard<std::mutex> l(r.mu);
            QCOMPARE(r.data.size(), got);  // the stream has ended
        }
        // The device is needed again by the playback and download tests, so it is brought back
        // before the logout.
        Json::Value off;
        off["on"] = false;
        QCOMPARE(control("vanish", "short", off), 0);
        // The connection is gone already, so these two may succeed or fail, and their results are
        // not checked.
        EXP(Ravn_StopRealPlay)(s, 0, 0);
        EXP(Ravn_Logout)(h);
    }

    void liveVideo_data()
    {
        // The width tells which stream was really opened, since "cam" sends 704 pixels on the main
        // and 352 on the sub stream. Types 0 and 5 end at the main stream, the third at the sub
        // stream.
        QTest::addColumn<int>("streamType");
        QTest::addColumn<int>("width");
        QTest::newRow("main") << int(STREAM_MAIN) << 704;
        QTest::newRow("type 0 is main") << 0 << 704;
        QTest::newRow("sub") << int(STREAM_SUB) << 352;
        QTest::newRow("third takes the sub stream") << int(STREAM_THIRD) << 352;
        QTest::newRow("type 5 opens the main stream") << 5 << 704;
    }
    void liveVideo()
    {
        QFETCH(int, streamType);
        QFETCH(int, width);
        const int32_t h = login("cam");
        QVERIFY(h);
        Recorder r;
        // err starts at 1, so the 0 below must have been written by the adapter.
        int32_t err = 1;
        const int32_t s = EXP(Ravn_StartRealPlay)(h, 1, streamType, 0, &onData, &r, &err);
        QVERIFY(s);
        QCOMPARE(err, 0);
        // Thirty units are more than a second of video at 25 frames per second, enough to look at
        // a run of frames and not only the first one.
        QVERIFY(r.waitFor([&] { return r.data.size() >= 30; }, 10000));
        {
            std::lock_guard<std::mutex> l(r.mu);
            streamframe::HeaderInfo hi;
            const auto& first = r.data.front();
            // A picture can only be decoded from a key frame on, so a stream has to begin with
            // one.
            QVERIFY(streamframe::parseHeader(reinterpret_cast<const uint8_t*>(first.data()), first.size(), hi));
            QCOMPARE(int(hi.kind), int(streamframe::FRAME_KEY));
            QCOMPARE(hi.width, width);
            // Every delivery is one whole framed unit; the key frames come in time order.
            uint32_t lastTime = 0;
            for (const auto& d : r.data) {
                QVERIFY(streamframe::parseHeader(reinterpret_cast<const uint8_t*>(d.data()), d.size(), hi));
                // Header and payload must add up to exactly the delivered length. A unit cut in
                // two, or two units in one delivery, would break this.
                QCOMPARE(size_t(hi.headerSize + hi.payloadLength), d.size());
                if (hi.kind == streamframe::FRAME_KEY) {
                    QVERIFY(hi.packedTime >= lastTime);
                    lastTime = hi.packedTime;
                }
            }
        }
        // Key frame on request: one arrives within the next few frames.
        size_t mark;
        {
            std::lock_guard<std::mutex> l(r.mu);
            // Only units from this index on count as an answer to the request; key frames received
            // before it are passed over.
            mark = r.data.size();
        }
        QVERIFY(EXP(Ravn_MakeKeyFrame)(h, 1, streamType));
        // The fourth byte of a unit is its kind, so units of three bytes or fewer are skipped
        // before it is read.
        QVERIFY(r.waitFor([&] {
            for (size_t i = mark; i < r.data.size(); ++i)
                if (r.data[i].size() > 3 && uint8_t(r.data[i][3]) == streamframe::FRAME_KEY)
                    return true;
            return false;
        }, 2000));
        {
            std::lock_guard<std::mutex> l(r.mu);
            // The loop needs no upper limit, since waitFor has just found a key frame at or after
            // mark. If mark is 40 and the key frame is unit 42, two frames came in between, which
            // is within the allowed 3.
            size_t firstKey = mark;
            while (uint8_t(r.data[firstKey][3]) != streamframe::FRAME_KEY)
                ++firstKey;
            QVERIFY2(firstKey - mark <= 3, qPrintable(QString::number(firstKey - mark)));
        }
        // Device audio on and off.
        QVERIFY(EXP(RAVN_AudioEnableSend)(s, true));
        // Type 2 is audio. Until it is switched on the stream brings video only, so three such
        // units show that the device really started to send sound.
        QVERIFY(r.waitFor([&] { return std::count(r.types.begin(), r.types.end(), 2) >= 3; }, 3000));
        {
            std::lock_guard<std::mutex> l(r.mu);
            for (size_t i = 0; i < r.types.size(); ++i)
                if (r.types[i] == 2) {
                    QCOMPARE(uint8_t(r.data[i][3]), uint8_t(streamframe::FRAME_AUDIO));
                    QCOMPARE(uint8_t(r.data[i][4]), uint8_t(streamframe::AUDIO_CODEC_G711A));
                }
        }
        QVERIFY(EXP(RAVN_AudioEnableSend)(s, false));
        // Stop ends the data.
        QVERIFY(EXP(Ravn_StopRealPlay)(s, 0, 0));
        // Counted after the stop has returned. Even a unit already on its way must not be
        // delivered any more, so the number may not change in the 200 ms that follow.
        size_t after;
        {
            std::lock_guard<std::mutex> l(r.mu);
            after = r.data.size();
        }
        QTest::qWait(200);
        {
            std::lock_guard<std::mutex> l(r.mu);
            QCOMPARE(r.data.size(), after);
        }
        QVERIFY(!EXP(Ravn_StopRealPlay)(s, 0, 0));  // already stopped
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    void liveErrors()
    {
        const int32_t h = login("cam");
        QVERIFY(h);
        Recorder r;
        int32_t err = 0;
        // "cam" has two channels, so channel 9 cannot be opened. The adapter reports this with an
        // error code of its own, and the login stays usable for its logout.
        QCOMPARE(EXP(Ravn_StartRealPlay)(h, 9, STREAM_MAIN, 0, &onData, &r, &err), 0);
        QCOMPARE(err, int(LIVE_ERR_OPEN_CHANNEL));
        err = 0;
        // This handle was not given out by a login. Which error comes back is left open, as long
        // as it is not 0; err was reset for that reason.
        QCOMPARE(EXP(Ravn_StartRealPlay)(4242, 0, STREAM_MAIN, 0, &onData, &r, &err), 0);
        QVERIFY(err != 0);
        QVERIFY(EXP(Ravn_Logout)(h));
        // A stream whose data callback cannot be set is stopped, not handed out.
        const int32_t n = login("nocb");
        QVERIFY(n);
        err = 0;
        QCOMPARE(EXP(Ravn_StartRealPlay)(n, 0, STREAM_MAIN, 0, &onData, &r, &err), 0);
        // The device had opened the stream before the data session was refused. So besides the
        // error, its stream count has to return to 0.
        QCOMPARE(err, int(LIVE_ERR_CALLBACK));
        QTRY_COMPARE_WITH_TIMEOUT(status("nocb")["streams"].asInt(), 0, 2000);
        QVERIFY(EXP(Ravn_Logout)(n));
    }

    void recordSearchPaging_data()
    {
        // A day has 86400 s, which makes 144 files of 600 s. At 64 files a page these come as 64,
        // 64 and 16. With a maximum of 100 the second page is cut after 36, and a maximum of 64 is
        // filled by the first page.
        QTest::addColumn<int>("maxEntries");
        QTest::addColumn<int>("expect");
        QTest::newRow("whole day, 144 files over three pages") << 320 << 144;
        QTest::newRow("cut at the maximum") << 100 << 100;
        QTest::newRow("one page") << 64 << 64;
    }
    void recordSearchPaging()
    {
        QFETCH(int, maxEntries);
        QFETCH(int, expect);
        const int32_t h = login("cam");
        QVERIFY(h);
        RecordQuery q{};
        q.login = h;
        // The device does not know this number. It is the caller's own, and the adapter has to
        // copy it into each file it reports.
        q.deviceId = 31;
        q.channel = 1;
        // The device's clock runs an hour behind the host's, so in the first
        // hour after midnight its yesterday is still being recorded. Two days
        // back is a whole recorded day at any hour (and while midnight passes
        // between here and the device's answer): the device keeps three.
        const QDate today = QDate::currentDate();
        q.startTime = int32_t(localTime(2, 0, 0, 0, today));
        q.endTime = int32_t(localTime(2, 23, 59, 59, today));
        q.recordType = RECTYPE_ALL;
        q.maxEntries = maxEntries;
        Recorder r;
        QCOMPARE(search(q, r), 0);
        // The pages are joined before the callback, so it has to run exactly once, however many
        // pages were read.
        QVERIFY(r.waitFor([&] { return r.searches == 1; }, 20000));
        QCOMPARE(r.searchCount, expect);
        for (int i = 0; i < expect; ++i) {
            // The start time shows mistakes at the page borders. File 64, the first of the second
            // page, has to start 64 * 600 = 38400 s into the day, at 10:40; a repeated or lost
            // file would shift it.
            const RecordFileInfo& f = r.files[size_t(i)];
            QCOMPARE(f.deviceId, 31);
            QCOMPARE(int(f.channel), 1);
            QCOMPARE(f.startTime, q.startTime + i * 600);  // no gap, no repeat across pages
            QCOMPARE(f.endTime - f.startTime, 600);
            QVERIFY(f.sizeKiB > 0);
            QVERIFY(std::strlen(f.fileName) > 0);
        }
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    void recordSearchTypesAndMidnight()
    {
        const int32_t h = login("nvr");
        QVERIFY(h);
        RecordQuery q{};
        q.login = h;
        q.channel = 2;
        const QDate today = QDate::currentDate();
        q.startTime = int32_t(localTime(1, 23, 0, 0, today));
        q.endTime = int32_t(localTime(1, 23, 59, 59, today));
        q.maxEntries = 320;
        Recorder r;
        QCOMPARE(search(q, r), 0);
        QVERIFY(r.waitFor([&] { return r.searches == 1; }, 10000));
        // With files of 1800 s shifted by 600 s, recordings begin at 10 and 40 minutes past the
        // hour. The hour from 23:00 therefore holds the starts at 23:10 and 23:40, and the second
        // is the last one in time order.
        QVERIFY(r.searchCount >= 2);
        const RecordFileInfo& last = r.files[size_t(r.searchCount - 1)];
        // 23:40 to 00:10: the file keeps its own end past the query's.
        QCOMPARE(int64_t(last.startTime), localTime(1, 23, 40, 0, today));
        QCOMPARE(int64_t(last.endTime), localTime(0, 0, 10, 0, today));
        // A type filter and the picture flag.
        q.recordType = RECTYPE_MOTION + RECTYPE_PICTURE_BASE;
        // Only the start moves, back to midnight; the end is still 23:59:59, so the search now
        // covers the whole of yesterday.
        q.startTime = int32_t(localTime(1, 0, 0, 0, today));
        Recorder p;
        QCOMPARE(search(q, p), 0);
        QVERIFY(p.waitFor([&] { return p.searches == 1; }, 10000));
        // The pictures of the motion recordings, flagged and typed as pictures.
        QVERIFY(p.searchCount > 0);
        for (int i = 0; i < p.searchCount; ++i) {
            const RecordFileInfo& e = p.files[size_t(i)];
            QCOMPARE(int(e.recordType), int(RECTYPE_MOTION + RECTYPE_PICTURE_BASE));
            QCOMPARE(int(e.pictureFlag), 1);
            QVERIFY(QByteArray(e.fileName).endsWith(".jpg"));
            QCOMPARE(e.endTime - e.startTime, 1);
        }
        // The same day and channel without the picture part of the type. The entries must now be
        // the recordings themselves, with the plain motion type.
        q.recordType = RECTYPE_MOTION;
        Recorder m;
        QCOMPARE(search(q, m), 0);
        QVERIFY(m.waitFor([&] { return m.searches == 1; }, 10000));
        QVERIFY(m.searchCount > 0);
        for (int i = 0; i < m.searchCount; ++i)
            QCOMPARE(int(m.files[size_t(i)].recordType), int(RECTYPE_MOTION));
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    void recordSearchBusyAndFailed()
    {
        const int32_t h = login("slow");
        QVERIFY(h);
        RecordQuery q{};
        q.login = h;
        q.channel = 0;
        q.startTime = int32_t(localTime(0, 0, 0, 0));
        q.endTime = int32_t(localTime(0, 23, 59, 59));
        q.maxEntries = 10;
        Recorder a, b;
        QCOMPARE(search(q, a), 0);
        // The device takes 600 ms to answer, so the first search is still running here. The export
        // is called directly, because search() would try again until the adapter is free.
        QCOMPARE(EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &b), -1);
        QVERIFY(a.waitFor([&] { return a.searches == 1; }, 10000));
        QTest::qWait(100);
        // A search that was refused must not call back later either. The wait above gives such a
        // call time to appear.
        QCOMPARE(b.searches, 0);
        // A search that fails at once reports -1.
        q.login = 987654;
        Recorder c;
        // The query is accepted although its login does not exist. The failure comes through the
        // callback as count -1, while the null query below is refused by the call itself.
        QCOMPARE(search(q, c), 0);
        QVERIFY(c.waitFor([&] { return c.searches == 1; }, 10000));
        QCOMPARE(c.searchCount, -1);
        QCOMPARE(EXP(Ravn_QueryRecrodFile)(nullptr, &onSearch, &c), -1);
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    void playbackByFile()
    {
        const int32_t h = login("short");
        QVERIFY(h);
        RecordQuery q{};
        q.login = h;
        // "short" records in files of 3 s, so the last two minutes hold plenty of them, and each
        // plays to its end in a few seconds.
        q.startTime = int32_t(QDateTime::currentSecsSinceEpoch() - 120);
        q.endTime = int32_t(QDateTime::currentSecsSinceEpoch());
        q.maxEntries = 320;
        Recorder s;
        QCOMPARE(search(q, s), 0);
        QVERIFY(s.waitFor([&] { return s.searches == 1; }, 10000));
        QVERIFY(s.searchCount > 2);
        // The entry is copied, since its start time and size are compared with the playback
        // further down.
        const RecordFileInfo file = s.files[0];
        Recorder r;
        const int32_t p = EXP(Ravn_PlaybackByRecordFile)(h, 0, &file, &onPos, &onData, &r);
        QVERIFY(p);
        QVERIFY(r.waitFor([&] { return r.data.size() >= 10; }, 5000));
        {
            std::lock_guard<std::mutex> l(r.mu);
            QCOMPARE(uint8_t(r.data[0][3]), uint8_t(streamframe::FRAME_KEY));
            streamframe::HeaderInfo hi;
            QVERIFY(streamframe::parseHeader(reinterpret_cast<const uint8_t*>(r.data[0].data()), r.data[0].size(), hi));
            // The time in the frame header is unpacked into calendar fields and read as local
            // time. It has to be the start of the recording, not the moment of playing.
            const streamframe::PackedTime t = streamframe::unpackTime(hi.packedTime);
            // The picture carries the recording's own time.
            QCOMPARE(QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second)).toSecsSinceEpoch(),
                     int64_t(file.startTime));
        }
        QVERIFY(EXP(Ravn_PausePlayback)(p, 0, 0, true));
        // Units already on their way may still arrive just after the pause, so the count is taken
        // after a short delay. In the 250 ms that follow, a playback that ran on would bring about
        // six frames at 25 per second.
        QTest::qWait(150);
        size_t paused;
        {
            std::lock_guard<std::mutex> l(r.mu);
            paused = r.data.size();
        }
        QTest::qWait(250);
        {
            std::lock_guard<std::mutex> l(r.mu);
            QCOMPARE(r.data.size(), paused);
        }
        QVERIFY(EXP(Ravn_PausePlayback)(p, 0, 0, false));
        QVERIFY(r.waitFor([&] { return r.data.size() > paused; }, 2000));
        QVERIFY(EXP(Ravn_PlaybackControl)(p, 1, 1, 0, 0));   // faster
        QVERIFY(EXP(Ravn_PlaybackControl)(p, 0, 0, 0, 0));   // back to normal
        // A seek takes either a time or a position in KiB, and the unused one is -1. Here both are
        // given, so the adapter cannot tell which is meant and refuses.
        QVERIFY(!EXP(Ravn_SeekPlayBack)(p, 5, 5, 0, 0));     // both given
        // Half the file's size is a valid position. Ten times the size lies past the end and is
        // refused, without ending the playback.
        QVERIFY(EXP(Ravn_SeekPlayBack)(p, -1, file.sizeKiB / 2, 0, 0));
        QVERIFY(!EXP(Ravn_SeekPlayBack)(p, -1, file.sizeKiB * 10, 0, 0));  // past the end
        // Positions arrive with the file's size as total; the end reports -1 once.
        QVERIFY(r.waitFor([&] { return !r.positions.empty() && r.positions.back().second == -1; }, 10000));
        {
            std::lock_guard<std::mutex> l(r.mu);
            // At least one real position has to come before the closing -1.
            QVERIFY(r.positions.size() >= 2);
            QCOMPARE(r.positions.front().first, file.sizeKiB);
            QCOMPARE(int(std::count_if(r.positions.begin(), r.positions.end(),
                                       [](const std::pair<int, int>& x) { return x.second == -1; })), 1);
        }
        QVERIFY(!EXP(Ravn_StopPlayback)(p, 0, 0));  // ended: the handle is gone
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    void playbackByTime()
    {
        const int32_t h = login("short");
        QVERIFY(h);
        Recorder r;
        const int32_t now = int32_t(QDateTime::currentSecsSinceEpoch());
        // The range is 2 s long and lies a minute back, where recordings are complete.
        const int32_t p = EXP(Ravn_PlaybackByTime)(h, 0, now - 60, now - 58, &onPos, &onData, &r, 0);
        QVERIFY(p);
        QVERIFY(r.waitFor([&] { return r.data.size() >= 5; }, 5000));
        // The seek by time goes to the middle of the range, with -1 for the unused position.
        QVERIFY(EXP(Ravn_SeekPlayBack)(p, now - 59, -1, 0, 0));
        // Stopped by hand, the playback gives true once and then false. In playbackByFile the
        // playback had come to its end, and there even the first stop was refused.
        QVERIFY(EXP(Ravn_StopPlayback)(p, 0, 0));
        QVERIFY(!EXP(Ravn_StopPlayback)(p, 0, 0));
        // Nothing recorded in the future.
        QCOMPARE(EXP(Ravn_PlaybackByTime)(h, 0, now + 3600, now + 3700, &onPos, &onData, &r, 0), 0);
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    void downloads_data()
    {
        QTest::addColumn<bool>("byTime");
        QTest::newRow("by file") << false;
        QTest::newRow("by time") << true;
    }
    void downloads()
    {
        QFETCH(bool, byTime);
        QTemporaryDir dir;
        const QByteArray path = (dir.path() + "/rec.h264").toUtf8();
        const int32_t h = login("short");
        QVERIFY(h);
        Recorder r;
        const int32_t now = int32_t(QDateTime::currentSecsSinceEpoch());
        int32_t d;
        if (byTime) {
            d = EXP(RAVN_DownLoadByTime)(h, 0, now - 30, now - 27, 0, path.constData(), 0, &onPos, &r, 0);
        } else {
            // No search is made here, so the record is put together by hand. The file name carries
            // the same start and end as the two time fields, 3 s apart as in the download by time.
            RecordFileInfo f{};
            std::snprintf(f.fileName, sizeof f.fileName, "/mnt/hd0/ch00_%s_%s_N.h264",
                          QDateTime::fromSecsSinceEpoch(now - 30).toString("yyyyMMddHHmmss").toLatin1().constData(),
                          QDateTime::fromSecsSinceEpoch(now - 27).toString("yyyyMMddHHmmss").toLatin1().constData());
            f.startTime = now - 30;
            f.endTime = now - 27;
            d = EXP(Ravn_DownLoadByRecordFile)(h, 0, &f, path.constData(), &onPos, &r);
        }
        QVERIFY(d);
        // The -1 position says the download has finished, so the file is read only after that.
        QVERIFY(r.waitFor([&] { return !r.positions.empty() && r.positions.back().second == -1; }, 15000));
        QFile file(QString::fromUtf8(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The file is the framed stream: whole units from a key frame on, 3 s at 25 fps.
        size_t pos = 0, frames = 0;
        // Walks through the file from unit to unit, each time by header plus payload. Ending
        // exactly at the file's size shows that there is nothing between the units and no cut one
        // at the end. An empty file would skip the loop and fail at the frame count.
        while (pos < size_t(bytes.size())) {
            streamframe::HeaderInfo hi;
            QVERIFY(streamframe::parseHeader(reinterpret_cast<const uint8_t*>(bytes.constData()) + pos,
                                             size_t(bytes.size()) - pos, hi));
            if (frames == 0)
                QCOMPARE(int(hi.kind), int(streamframe::FRAME_KEY));
            pos += hi.headerSize + hi.payloadLength;
            ++frames;
        }
        QCOMPARE(pos, size_t(bytes.size()));
        // 3 s at 25 frames per second make 75.
        QCOMPARE(frames, size_t(75));
        QVERIFY(!EXP(Ravn_StopDownLoad)(d, 0, 0));  // finished: the handle is gone
        // A path that cannot be written gives no handle.
        QCOMPARE(EXP(RAVN_DownLoadByTime)(h, 0, now - 30, now - 27, 0, "/nonexistent/dir/x.h264", 0, &onPos, &r, 0), 0);
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    void ptzTable_data()
    {
        // All rows send speed 7, route 2 and dwell 9, so v1 to v3 show where the adapter puts each
        // value. The four plain directions send the converted speed 4 in v1 and the route in v2;
        // the dwell is in v3 for all commands that are sent.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("command");  // -1: refused
        QTest::addColumn<int>("v1");
        QTest::addColumn<int>("v2");
        QTest::addColumn<int>("v3");
        // Each row starts from a device without presets or tours; "prep" are
        // codes sent first (same parameters), then the row's command is sent
        // and the device's presets and tours ("route:point,point;...") compared.
        QTest::addColumn<QString>("prep");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("presets");
        QTest::addColumn<QString>("tours");
        const QString setPreset = QString::number(PTZ_SET_PRESET);
        const QString addPoint = QString::number(PTZ_ADD_CRUISE_POINT);
        // speed 7 (m = 4), route 2, dwell 9
        QTest::newRow("up") << int(PTZ_UP) << 0 << 0 << 4 << 2 << 9 << "" << true << "" << "";
        QTest::newRow("down") << int(PTZ_DOWN) << 0 << 1 << 4 << 2 << 9 << "" << true << "" << "";
        QTest::newRow("left") << int(PTZ_LEFT) << 0 << 2 << 4 << 2 << 9 << "" << true << "" << "";
        QTest::newRow("right") << int(PTZ_RIGHT) << 0 << 3 << 4 << 2 << 9 << "" << true << "" << "";
        // A diagonal moves on two axes, so the speed 4 stands in v1 and v2 and the route is not
        // sent. The device's numbers run up-left 4, down-left 5, up-right 6, down-right 7.
        QTest::newRow("up-left") << int(PTZ_UP_LEFT) << 0 << 4 << 4 << 4 << 9 << "" << true << "" << "";
        QTest::newRow("up-right") << int(PTZ_UP_RIGHT) << 0 << 6 << 4 << 4 << 9 << "" << true << "" << "";
        QTest::newRow("down-left") << int(PTZ_DOWN_LEFT) << 0 << 5 << 4 << 4 << 9 << "" << true << "" << "";
        QTest::newRow("down-right") << int(PTZ_DOWN_RIGHT) << 0 << 7 << 4 << 4 << 9 << "" << true << "" << "";
        // From here on the 7 is passed as it is, not converted to 4 as for the directions.
        QTest::newRow("zoom in") << int(PTZ_ZOOM_IN) << 0 << 9 << 7 << 2 << 9 << "" << true << "" << "";
        QTest::newRow("zoom out") << int(PTZ_ZOOM_OUT) << 0 << 8 << 7 << 2 << 9 << "" << true << "" << "";
        QTest::newRow("focus near") << int(PTZ_FOCUS_NEAR) << 0 << 11 << 7 << 2 << 9 << "" << true << "" << "";
        QTest::newRow("focus far") << int(PTZ_FOCUS_FAR) << 0 << 10 << 7 << 2 << 9 << "" << true << "" << "";
        QTest::newRow("iris open") << int(PTZ_IRIS_OPEN) << 0 << 12 << 7 << 2 << 9 << "" << true << "" << "";
        QTest::newRow("iris close") << int(PTZ_IRIS_CLOSE) << 0 << 13 << 7 << 2 << 9 << "" << true << "" << "";
        // The parameter's speed field carries the preset number here, so preset 7 appears on the
        // device.
        QTest::newRow("set preset") << int(PTZ_SET_PRESET) << 0 << 17 << 7 << 2 << 9 << "" << true << "7" << "";
        QTest::newRow("go to preset") << int(PTZ_GOTO_PRESET) << 0 << 19 << 7 << 2 << 9 << setPreset << true << "7" << "";
        // The command does reach the device and is in its journal, but the device refuses it. That
        // differs from the rows with command -1, where nothing is sent at all.
        QTest::newRow("go to missing preset") << int(PTZ_GOTO_PRESET) << 0 << 19 << 7 << 2 << 9 << "" << false << "" << "";
        QTest::newRow("clear preset") << int(PTZ_CLEAR_PRESET) << 0 << 18 << 7 << 2 << 9 << setPreset << true << "" << "";
        // The cruise commands swap the values: the route 2 goes first and the 7 second, as the
        // point. With stop set, the same code becomes command 29 instead of 28.
        QTest::newRow("run cruise") << int(PTZ_RUN_CRUISE) << 0 << 28 << 2 << 7 << 9 << "" << true << "" << "";
        QTest::newRow("stop cruise") << int(PTZ_RUN_CRUISE) << 1 << 29 << 2 << 7 << 9 << "" << true << "" << "";
        QTest::newRow("add cruise point") << int(PTZ_ADD_CRUISE_POINT) << 0 << 26 << 2 << 7 << 9 << "" << true << "" << "2:7";
        // The point is added twice and deleted once, so one 7 remains on route 2. With a single
        // one the tour would be empty, and nothing would show that only one point is taken away.
        QTest::newRow("delete cruise point") << int(PTZ_DEL_CRUISE_POINT) << 0 << 27 << 2 << 7 << 9 << addPoint + ',' + addPoint << true << "" << "2:7";
        QTest::newRow("clear cruise") << int(PTZ_CLEAR_CRUISE) << 0 << 30 << 2 << 7 << 9 << addPoint << true << "" << "";
        QTest::newRow("auto pan start") << int(PTZ_AUTO_PAN_START) << 0 << 20 << 7 << 2 << 9 << "" << true << "" << "";
        QTest::newRow("auto pan stop") << int(PTZ_AUTO_PAN_STOP) << 0 << 21 << 7 << 2 << 9 << "" << true << "" << "";
        QTest::newRow("left limit") << int(PTZ_SET_LEFT_LIMIT) << 0 << 22 << 7 << 2 << 9 << "" << true << "" << "";
        QTest::newRow("right limit") << int(PTZ_SET_RIGHT_LIMIT) << 0 << 23 << 7 << 2 << 9 << "" << true << "" << "";
        QTest::newRow("line scan start") << int(PTZ_LINE_SCAN_START) << 0 << 24 << 7 << 2 << 9 << "" << true << "" << "";
        QTest::newRow("line scan stop") << int(PTZ_LINE_SCAN_STOP) << 0 << 25 << 7 << 2 << 9 << "" << true << "" << "";
        QTest::newRow("read presets") << int(PTZ_GET_PRESETS) << 0 << -1 << 0 << 0 << 0 << "" << false << "" << "";
        QTest::newRow("lamp") << int(PTZ_LAMP) << 0 << -1 << 0 << 0 << 0 << "" << false << "" << "";
        QTest::newRow("read cruises") << int(PTZ_GET_CRUISES) << 0 << -1 << 0 << 0 << 0 << "" << false << "" << "";
        QTest::newRow("pattern run") << int(PTZ_PATTERN_RUN) << 0 << -1 << 0 << 0 << 0 << "" << false << "" << "";
        QTest::newRow("aux on") << int(PTZ_AUX_ON) << 0 << -1 << 0 << 0 << 0 << "" << false << "" << "";
        QTest::newRow("unknown 99") << 99 << 0 << -1 << 0 << 0 << 0 << "" << false << "" << "";
    }
    void ptzTable()
    {
        QFETCH(int, code);
        QFETCH(int, stop);
        QFETCH(int, command);
        QFETCH(int, v1);
        QFETCH(int, v2);
        QFETCH(int, v3);
        QFETCH(QString, prep);
        QFETCH(bool, accepted);
        QFETCH(QString, presets);
        QFETCH(QString, tours);
        const int32_t h = login("cam");
        QVERIFY(h);
        // Logs out when the function is left, whether at the early return for refused codes, at a
        // failing check or at the end.
        struct Out { PFN_Ravn_Logout f; int32_t h; ~Out() { f(h); } } out{EXP(Ravn_Logout), h};
        // With "state" the device's presets and tours are cleared too, so what an earlier row
        // stored cannot show up in this one.
        Json::Value all;
        all["state"] = true;
        QCOMPARE(control("ptz.clear", "cam", all), 0);
        PtzParam p{};
        p.route = 2;
        p.speed = 7;
        p.dwell = 9;
        for (const QString& c : prep.split(',', Qt::SkipEmptyParts))
            QVERIFY(EXP(Ravn_SendPtzCtrl)(h, 1, c.toInt(), &p, nullptr, 0, 0));
        QCOMPARE(control("ptz.clear", "cam"), 0);  // the journal only
        // The stop flag is set only now, so the preparing commands above were sent without it.
        p.stop = uint8_t(stop);
        QCOMPARE(EXP(Ravn_SendPtzCtrl)(h, 1, code, &p, nullptr, 0, 0), accepted);
        const Json::Value st = status("cam");
        QStringList presetList, tourList;
        // The lists are turned into the text form of the table. A tour 2 holding the point 7
        // becomes "2:7", and several tours are joined with a semicolon.
        for (const Json::Value& v : st["presets"])
            presetList << QString::number(v.asInt());
        for (const std::string& route : st["tours"].getMemberNames()) {
            QStringList points;
            for (const Json::Value& v : st["tours"][route])
                points << QString::number(v.asInt());
            tourList << QString::fromStdString(route) + ':' + points.join(',');
        }
        QCOMPARE(presetList.join(','), presets);
        QCOMPARE(tourList.join(';'), tours);
        const Json::Value journal = st["ptz"];
        // For a refused code the journal has to be empty: the adapter must not send something else
        // in its place.
        if (command < 0) {
            QCOMPARE(int(journal.size()), 0);
            return;
        }
        // One call makes exactly one command on the device, and the journal was emptied just
        // before it.
        QCOMPARE(int(journal.size()), 1);
        QCOMPARE(journal[0]["channel"].asInt(), 1);
        QCOMPARE(journal[0]["cmd"].asInt(), command);
        QCOMPARE(journal[0]["v1"].asInt(), v1);
        QCOMPARE(journal[0]["v2"].asInt(), v2);
        QCOMPARE(journal[0]["v3"].asInt(), v3);
        QCOMPARE(journal[0]["stop"].asBool(), stop != 0);
    }

    void lanSearch()
    {
        std::vector<SearchResultRecord> out(100);
        for (auto& r : out)
            r.deviceKind = -5;
        int32_t count = 0;
        QVERIFY(EXP(Ravn_SearchDevice)(out.data(), &count, 400));
        QCOMPARE(count, 10);
        QMap<int, int> byPort;
        for (int i = 0; i < count; ++i)
            byPort[out[size_t(i)].port] = i;
        // Looks a device up by its port and compares its record. The address also serves as the
        // name, the scenario's own names are not reported, and the password stays empty.
        auto check = [&](const char* id, int kind) {
            QVERIFY(byPort.contains(m_sim.devicePort(id)));
            const SearchResultRecord& r = out[size_t(byPort[m_sim.devicePort(id)])];
            QCOMPARE(r.deviceKind, kind);
            QCOMPARE(QByteArray(r.address), QByteArray("127.0.0.1"));
            QCOMPARE(QByteArray(r.name), QByteArray("127.0.0.1"));
            QCOMPARE(QByteArray(r.user), QByteArray("admin"));
            QCOMPARE(r.password[0], '\0');
            QCOMPARE(r.adapterType, 11);
            QVERIFY(QByteArray(r.mac).startsWith("00:12:34:56:"));
            QCOMPARE(r.net.TCPPort, r.port);
        };
        check("cam", 2);
        check("nvr", 4);
        check("hvr", 5);  // device type 3 (HVR)
        check("odd", 7);  // device type 4 (IVR)
        check("mvr", 8);  // device type 5 (MVR)
        check("short", 1);
        QVERIFY(!EXP(Ravn_SearchDevice)(nullptr, &count, 100));
    }

    void clockSynchronisation()
    {
        const int32_t h = login("cam");
        QVERIFY(h);
        // The clock was set an hour behind in the scenario. Two seconds of tolerance cover the
        // rounding and the time the requests take.
        QVERIFY(qAbs(status("cam")["clockOffset"].asInt() + 3600) <= 2);
        QVERIFY(EXP(Ravn_SynDeviceTime)(h));
        // Nothing sets the clock back afterwards, so tests declared below this one find "cam" with
        // the host's time. Those that need the hour's difference have to come before.
        QVERIFY(qAbs(status("cam")["clockOffset"].asInt()) <= 2);
        QVERIFY(EXP(Ravn_Logout)(h));
        QVERIFY(!EXP(Ravn_SynDeviceTime)(h));
    }

    void talk()
    {
        const int32_t h = login("cam");
        QVERIFY(h);
        Recorder r;
        // These are the values configurationReadAtLogin finds as the device's only talk format:
        // type 2, 16 bits, 8000 samples per second.
        TalkAudioFormat f{2, 16, 8000, 0};
        const int32_t t = EXP(Ravn_StartTalk)(h, &f, &onTalk, &r);
        QVERIFY(t);
        QVERIFY(r.waitFor([&] { return r.talkBytes >= 328 * 3; }, 3000));
        const uint64_t before = status("cam")["talkBytesIn"].asUInt64();
        // Eight header bytes, and the rest is zero. The last two, 0xE0 and 0x01, are the payload
        // length with the low byte first: 0x01E0 is 480, and with the header that makes the 488
        // bytes of the array.
        char frame[488] = {0, 0, 1, char(0xF0), 0x0E, 0x02, char(0xE0), 0x01};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(EXP(Ravn_SendTalkData)(t, frame, sizeof frame), 1);
        // The device counts the bytes with their headers, so five frames add 5 * 488 = 2440.
        QTRY_COMPARE_WITH_TIMEOUT(status("cam")["talkBytesIn"].asUInt64(), before + 5 * sizeof frame, 3000);
        QCOMPARE(EXP(Ravn_SendTalkData)(t, nullptr, 10), 0);
        QVERIFY(EXP(Ravn_StopTalk)(t, 0));
        QVERIFY(!EXP(Ravn_StopTalk)(t, 0));
        QCOMPARE(EXP(Ravn_SendTalkData)(t, frame, sizeof frame), 0);
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    void badHandlesAndArguments()
    {
        DeviceInfoRecord info{};
        // Each of the calls below must come back with a refusal instead of reading or writing out
        // of bounds. The long texts are 300 characters as an address and 80 as a port-mapping id.
        const QByteArray longAddress(300, 'a');
        QCOMPARE(EXP(Ravn_LoginDevice)(longAddress.constData(), 1, "admin", "pw", &info, 0), 0);
        QCOMPARE(EXP(Ravn_LoginDevice)(QByteArray(80, 'b').constData(), 1, "admin", "pw", &info, LOGIN_PORT_MAPPING), 0);
        QCOMPARE(EXP(Ravn_LoginDevice)(nullptr, 1, "admin", "pw", &info, 0), 0);
        QCOMPARE(EXP(Ravn_LoginDevice)("127.0.0.1", m_sim.devicePort("cam"), "admin", "pw", nullptr, 0), 0);
        QCOMPARE(EXP(Ravn_LoginDevice)("127.0.0.1", m_sim.devicePort("cam"), nullptr, "pw", &info, 0), 0);
        QVERIFY(!EXP(Ravn_Logout)(0));
        QVERIFY(!EXP(Ravn_Logout)(123456));
        QVERIFY(!EXP(Ravn_StopRealPlay)(123456, 0, 0));
        QVERIFY(!EXP(Ravn_StopPlayback)(123456, 0, 0));
        QVERIFY(!EXP(Ravn_StopDownLoad)(123456, 0, 0));
        QVERIFY(!EXP(Ravn_PausePlayback)(123456, 0, 0, true));
        QVERIFY(!EXP(Ravn_PlaybackControl)(123456, 1, 1, 0, 0));
        QVERIFY(!EXP(Ravn_StopTalk)(123456, 0));
        QVERIFY(!EXP(RAVN_AudioEnableSend)(123456, true));
        QVERIFY(!EXP(Ravn_MakeKeyFrame)(123456, 0, 1));
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(123456, 0, PTZ_UP, nullptr, nullptr, 0, 0));
        PtzParam p{};
        // The same call as above with a real parameter block. Here only the unknown login is left
        // as a reason to refuse.
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(123456, 0, PTZ_UP, &p, nullptr, 0, 0));
        QCOMPARE(EXP(Ravn_PlaybackByRecordFile)(123456, 0, nullptr, &onPos, &onData, nullptr), 0);
        QCOMPARE(EXP(Ravn_DownLoadByRecordFile)(123456, 0, nullptr, "/tmp/x", &onPos, nullptr), 0);
        QVERIFY(!EXP(Ravn_IoControl)(1, 0, nullptr, 4));
        const int32_t h = login("cam");
        QVERIFY(h);
        // A file name longer than the device's record is cut to its first 108 bytes.
        RecordFileInfo f{};
        // The record was zeroed first, so the name ends after 200 characters. There is no such
        // file, hence the 0; but the device notes the name it was asked for, and that shows the
        // cut.
        std::memset(f.fileName, 'x', 200);
        Recorder r;
        QCOMPARE(EXP(Ravn_PlaybackByRecordFile)(h, 0, &f, &onPos, &onData, &r), 0);
        QCOMPARE(QByteArray::fromStdString(status("cam")["lastPlayFile"].asString()), QByteArray(108, 'x'));
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    void configurationReadAtLogin()
    {
        const int32_t h = login("cam");
        QVERIFY(h);
        VG_CHANNELNAME_CFG names;
        // The block is filled with a pattern first, so a field the adapter did not write would not
        // pass for a 0 or an empty name.
        std::memset(&names, 0x55, sizeof names);
        QVERIFY(EXP(Ravn_GetDevConfig)(h, CFG_CHANNEL_NAMES, -1, 0, &names, -1, 0, false));
        // All 32 entries carry their own index, although the device has only two channels.
        for (uint32_t i = 0; i < 32; ++i)
            QCOMPARE(names.entries[i].channel, i);
        QCOMPARE(QString::fromUtf8(names.entries[0].name), QString::fromUtf8("\xE5\xA4\xA7\xE9\x97\xA8"));
        QCOMPARE(QByteArray(names.entries[1].name), QByteArray("Yard"));
        // The third channel does not exist on the device, and its name has to be empty.
        QCOMPARE(names.entries[2].name[0], '\0');
        TalkAudioFormatList talk;
        std::memset(&talk, 0x55, sizeof talk);
        QVERIFY(EXP(Ravn_GetDevConfig)(h, CFG_TALK_FORMATS, -1, 0, &talk, 1000, 0, false));
        QCOMPARE(talk.count, 1u);
        QCOMPARE(talk.formats[0].encodeType, 2);
        QCOMPARE(talk.formats[0].bitsPerSample, 16);
        QCOMPARE(talk.formats[0].sampleRate, 8000);
        QVERIFY(!EXP(Ravn_GetDevConfig)(h, CFG_CHANNEL_NAMES, -1, 0, nullptr, 1000, 0, false));
        QVERIFY(!EXP(Ravn_GetDevConfig)(123456, CFG_CHANNEL_NAMES, -1, 0, &names, 1000, 0, false));
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    void concurrentCallers()
    {
        // Several of the main program's threads use the adapter at once.
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        // Four threads with three rounds each make twelve logins. Odd threads use channel 1 of
        // "cam" and even ones channel 0 of "nvr", so two threads at a time share a device.
        for (int t = 0; t < 4; ++t) {
            // t is captured by value, because the loop changes it while the threads run. Failures
            // are counted and compared at the end: the QtTest macros would only return from the
            // lambda.
            threads.emplace_back([&, t] {
                for (int i = 0; i < 3; ++i) {
                    DeviceInfoRecord info{};
                    const int32_t h = EXP(Ravn_LoginDevice)("127.0.0.1", m_sim.devicePort(t % 2 ? "cam" : "nvr"),
                                                            "admin", "pw", &info, 0);
                    if (!h) {
                        ++failures;
                        continue;
                    }
                    // The recorder belongs to one round. The stream that writes to it is stopped
                    // before the round ends.
                    Recorder r;
                    int32_t err;
                    const int32_t s = EXP(Ravn_StartRealPlay)(h, t % 2, STREAM_SUB, 0, &onData, &r, &err);
                    if (!s || !r.waitFor([&] { return r.data.size() >= 3; }, 10000))
                        ++failures;
                    PtzParam p{};
                    p.speed = 3;
                    EXP(Ravn_SendPtzCtrl)(h, 0, PTZ_LEFT, &p, nullptr, 0, 0);
                    if (s && !EXP(Ravn_StopRealPlay)(s, 0, 0))
                        ++failures;
                    if (!EXP(Ravn_Logout)(h))
                        ++failures;
                }
            });
        }
        // All threads are joined before the count is read, as they refer to it on this function's
        // stack.
        for (auto& t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
    }

    void logoutFreesEverything()
    {
        const int32_t h = login("cam");
        QVERIFY(h);
        Recorder r;
        int32_t err;
        // Both streams write to the same recorder, so the count at the end covers the two
        // together.
        const int32_t s1 = EXP(Ravn_StartRealPlay)(h, 0, STREAM_SUB, 0, &onData, &r, &err);
        const int32_t s2 = EXP(Ravn_StartRealPlay)(h, 1, STREAM_SUB, 0, &onData, &r, &err);
        QVERIFY(s1 && s2);
        QCOMPARE(status("cam")["streams"].asInt(), 2);
        // The streams are deliberately not stopped first: the logout has to end them, on the
        // device and in the adapter's own list.
        QVERIFY(EXP(Ravn_Logout)(h));
        QVERIFY(!EXP(Ravn_StopRealPlay)(s1, 0, 0));  // ended with the login
        QVERIFY(!EXP(RAVN_AudioEnableSend)(s2, true));
        QTRY_COMPARE_WITH_TIMEOUT(status("cam")["streams"].asInt(), 0, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(status("cam")["sessions"].asInt(), 0, 3000);
        // With both streams gone from the device, the number of units must stand still. The
        // recorder is on this stack, so a late delivery would have to show up here.
        size_t n;
        {
            std::lock_guard<std::mutex> l(r.mu);
            n = r.data.size();
        }
        QTest::qWait(200);
        std::lock_guard<std::mutex> l(r.mu);
        QCOMPARE(r.data.size(), n);
    }
#undef EXP
};

QTEST_GUILESS_MAIN(TestRavnSdk)
#include "tst_ravnsdk.moc"
