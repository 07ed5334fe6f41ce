// The login module through the real catalogue, the RavnSDK adapter and the
// DDNS client against simulated devices: logins by IP address, domain name,
// DDNS id and cloud id; bad logins; a device whose simulator goes away and
// comes back; alarms; the logout of every device when the logic layer ends.
#include "tests/login/LoginTestUtil.h"

#include <QDir>
#include <QSettings>

#include <json/value.h>

#include "tests/devsim/DevsimProcess.h"
#include "logic/LogicMdl.h"
#include "logic/LoginRequests.h"
#include "standins/simlink/SimLink.h"

namespace {

// The tests rely on these values: camA's 4 channels and 2 alarm inputs match the expected record,
// its cloudId and ddnsName are what modes 3 and 2 log in with, and the 3000 ms delay of "slow"
// leaves time to drop it during the login.
const char* kScenario = R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 20000,
  "devices": [
    {"id": "camA", "kind": "ravn", "user": "admin", "password": "pw", "channels": 4, "alarmInputs": 2,
     "alarmOutputs": 1, "cloudId": "RVCAMA0001", "ddnsName": "CAMA-DDNS", "deviceType": "dvr",
     "channelNames": ["Gate", "Yard"]},
    {"id": "camB", "kind": "ravn", "user": "admin", "password": "pw", "channels": 2, "alarmInputs": 1},
    {"id": "camC", "kind": "ravn", "user": "admin", "password": "pw", "channels": 1, "alarmInputs": 1},
    {"id": "slow", "kind": "ravn", "user": "admin", "password": "pw", "loginDelayMs": 3000},
    {"id": "mute", "kind": "ravn", "user": "admin", "password": "pw", "loginNoAnswer": true},
    {"id": "flaky", "kind": "ravn", "user": "admin", "password": "pw", "dropAfterLogin": 1}
  ]
})";

// The system's DDNS client against the simulator's directory; host names
// from a table, so no outside resolver is asked.
class SimResolver : public ILoginResolver
{
public:
    // The client is borrowed, not owned, so it must live as long as an environment that holds this
    // resolver.
    explicit SimResolver(CDdnsClient* ddns) : m_ddns(ddns) {}
    QString LookupHost(const QString& name) override
    {
        // An empty string means the name does not resolve; the "nowhere.test" row of badLogins
        // depends on it.
        return name == QLatin1String("cam-a.test") ? QStringLiteral("127.0.0.1") : QString();
    }
    bool ResolveDdns(const char* id, DdnsDeviceRecord* record) override
    {
        // The client's error code is not passed on; the login learns only whether the id was
        // found.
        int error = 0;
        return m_ddns->ResolveDevice(id, record, &error);
    }

private:
    CDdnsClient* m_ddns;
};

} // namespace

// Two kinds of time meet here. Traffic with the simulator takes real time, so its effects are
// awaited with QTRY macros, while reconnect attempts and alarm holds follow the manual clock and
// happen only when a test runs it.
class TestLoginDevsim : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    // Stands in for the installed program's folder; bin and User are made side by side in it.
    QTemporaryDir m_programDir;
    std::shared_ptr<ILoginAdapterPort> m_adapters;
    std::unique_ptr<CDdnsClient> m_ddns;
    std::shared_ptr<CManualLoginClock> m_clock;
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<CLogicMdl> m_logic;

    // Guards m_ui, which the callback fills while the test thread reads it.
    std::mutex m_uiMutex;
    std::vector<LogicMsg> m_ui;
    // Set by the test thread and read in the callback, hence atomic. Off unless a test wants lost
    // sessions to be logged out as the UI would do it.
    std::atomic<bool> m_answerLost{false};

    // A static function with a context pointer, as SetUICallback takes a plain function. In a
    // device status message word 11 is 0 when the device came online, or the handle of the session
    // that was lost.
    static int UiCallback(LogicMsg* msg, void* context)
    {
        auto* self = static_cast<TestLoginDevsim*>(context);
        {
            // The message is copied under the lock, and the block ends before PostFromUI, so the
            // lock is not held while the logic layer is called.
            std::lock_guard<std::mutex> lock(self->m_uiMutex);
            self->m_ui.push_back(*msg);
        }
        // The UI's answer to a lost connection: log the lost session out.
        if (self->m_answerLost && msg->command == LMSG_DEVICE_STATUS && msg->Word(11) != 0)
            self->m_logic->PostFromUI(LoginRequests::LogoutLostConnection(msg->Word(LW_DEVICE), msg->Word(11)));
        return 0;
    }
    // Returns a copy and removes nothing, so counts keep growing until ClearUi().
    std::vector<LogicMsg> Ui(int command)
    {
        std::lock_guard<std::mutex> lock(m_uiMutex);
        return OfCommand(m_ui, command);
    }
    void ClearUi()
    {
        std::lock_guard<std::mutex> lock(m_uiMutex);
        m_ui.clear();
    }
    // Sends a login request and waits for its answer; the result word.
    int LoginRequest(int id)
    {
        m_logic->PostFromUI(LoginRequests::AutoLoginOn(id));
        LogicMsg req = LoginRequests::LoginDevice(id);
        // The answer carries the request's number back, so an answer for another device cannot be
        // taken for this one.
        req.seq = 100 + id;
        m_logic->PostFromUI(req);
        std::vector<LogicMsg> answers;
        QElapsedTimer t;
        t.start();
        // Real time, not the manual clock. It has to outlast the adapter's own login time-out,
        // which the "login time-out" row waits for.
        while (t.elapsed() < 30000) {
            for (const LogicMsg& m : Ui(LMSG_LOGIN_DEVICE))
                if (m.kind == LMSG_KIND_RESPONSE && m.seq == 100 + id)
                    return m.result;
            QTest::qWait(5);
        }
        // Neither 0 nor -2, so a missing answer fails the caller's comparison.
        return 99;
    }
    // Sends one command to the simulator and returns its result, 0 for success. "extra" is a copy,
    // so op and device are added without touching the caller's value. Each call opens its own
    // link, which lets the dropper thread of badLogins use it too.
    int Control(const char* op, const char* device, Json::Value extra = Json::Value(Json::objectValue))
    {
        simlink::Link l;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return -100;
        extra["op"] = op;
        extra["device"] = device;
        return l.request(extra, nullptr, 5000);
    }
    int Sessions(const char* device)
    {
        simlink::Link l;
        // No count can be negative, so a simulator that cannot be reached never looks like an
        // expected number of sessions.
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return -100;
        Json::Value req, rep;
        req["op"] = "status";
        req["device"] = device;
        l.request(req, &rep, 5000);
        // Counted on the device's side, so it shows that a login or log-out really arrived there
        // and not just in the store.
        return rep["devices"][0]["sessions"].asInt();
    }
    // Only an IP address or a domain name (modes 0 and 1) needs a port from the record. For a DDNS
    // id or a cloud id it stays 0, and the login has to work without it.
    int AddSimDevice(const char* simId, const char* address, int mode = 0, const char* mac = "",
                     const char* password = "pw")
    {
        const int port = mode == 0 || mode == 1 ? m_sim.devicePort(simId) : 0;
        return m_store->AddDevice(address, port, 0, mode, mac, password);
    }

private slots:
    void initTestCase()
    {
        // The simulator comes first, because the ports used below are asked from the running
        // process.
        QVERIFY(m_sim.start(kScenario));
        qputenv("VANTOR_SIM_DIRECTORY", QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("directory")));
        m_adapters = MakeOwnSdkLoginAdapterPort(QStringLiteral(VANTOR_DIST_DIR "/bin"));
        QVERIFY2(m_adapters->HasAdapter(0), "the catalogue lists RavnSDK as maker 0");

        QDir(m_programDir.path()).mkpath("bin");
        QDir(m_programDir.path()).mkpath("User");
        {
            // QSettings writes the file at the latest when it is destroyed, so this block must end
            // before LoadConfig reads it. LoadConfig is given the bin folder and the file lies in
            // User next to it.
            QSettings ini(m_programDir.filePath("User/Config.ini"), QSettings::IniFormat);
            ini.setValue("DDNS/ServerIP", "127.0.0.1");
            ini.setValue("DDNS/ServerPort", m_sim.port("directory"));
        }
        m_ddns.reset(new CDdnsClient);
        QVERIFY(m_ddns->LoadConfig(m_programDir.filePath("bin")));
        m_ddns->SetLibraryPath(QStringLiteral(VANTOR_DIST_DIR "/bin/libBeacon.so"));

        m_clock = std::make_shared<CManualLoginClock>();
        LoginEnvironment env;
        env.adapters = m_adapters;
        env.resolver = std::make_shared<SimResolver>(m_ddns.get());
        env.clock = m_clock;
        // init() creates CLogicMdl without arguments, so the adapters, the resolver and the clock
        // reach its login module through this default.
        LoginEnvironment::SetDefault(env);
    }
    void cleanupTestCase()
    {
        // An empty default lets go of the adapters and of the resolver, which points to m_ddns,
        // before this object's members are destroyed.
        LoginEnvironment::SetDefault(LoginEnvironment());
        QVERIFY(m_sim.stop());
    }
    void init()
    {
        // The store exists before the logic layer that works on it, and cleanup() takes them down
        // the other way round.
        m_store.reset(new TestStore);
        ClearUi();
        m_answerLost = false;
        m_logic.reset(new CLogicMdl);
        m_logic->SetUICallback(&TestLoginDevsim::UiCallback, this);
        // The workers have to be waiting on the clock before a test starts to move it.
        QVERIFY(m_clock->WaitForIdle(CLoginDeviceMdl::WORKER_COUNT));
    }
    void cleanup()
    {
        // Ending the logic layer logs devices out and updates their state in the store, so the
        // store must still be there.
        m_logic.reset();
        m_store.reset();
    }

    void loginByAddressKind_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("mac");
        QTest::newRow("IP address") << 0 << QByteArray("127.0.0.1") << QByteArray();
        QTest::newRow("domain name") << 1 << QByteArray("cam-a.test") << QByteArray();
        // Mode 2 leaves the address empty and carries the DDNS name in the mac field.
        QTest::newRow("DDNS id") << 2 << QByteArray("") << QByteArray("CAMA-DDNS");
        QTest::newRow("cloud id") << 3 << QByteArray("RVCAMA0001") << QByteArray();
    }
    void loginByAddressKind()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, mac);
        const int id = AddSimDevice("camA", address.constData(), mode, mac.constData());
        QVERIFY(id > 0);
        QCOMPARE(LoginRequest(id), 0);
        const DEVICE_INFO dev = m_store->Copy(id);
        QVERIFY(dev.LoginHandle != 0);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_ONLINE));
        // The numbers of channels and alarm inputs that the scenario gives camA.
        QCOMPARE(dev.TotalChannel, 4);
        QCOMPARE(dev.AlarmChannel, 2);
        // The record had an empty address and port 0; the login has filled in what the directory
        // answered.
        if (mode == 2) {
            QCOMPARE(QByteArray(dev.Adress), QByteArray("127.0.0.1"));
            QCOMPARE(dev.Port, int(m_sim.devicePort("camA")));
        }
        // One status message for the login, with 0 in word 11 because no session was lost.
        QTRY_COMPARE(int(Ui(LMSG_DEVICE_STATUS).size()), 1);
        QCOMPARE(Ui(LMSG_DEVICE_STATUS)[0].Word(11), 0);
        QTRY_COMPARE(Sessions("camA"), 1);
        // The counts changed from the record's 4/2? No: the same, so no 8.
        QCOMPARE(int(Ui(LMSG_DEVICE_INFO_CHANGED).size()), 0);
        // Configuration blocks 1 and 2 are read and cached.
        VG_CHANNELNAME_CFG names;
        QCOMPARE((*m_store)->GetChannelNames(id, names), 0);
        QCOMPARE(QByteArray(names.entries[0].name), QByteArray("Gate"));
        // Channels count from 0, so channel 1 has the second name of the scenario.
        QCOMPARE((*m_store)->ChannelDisplayName(id, 1), QStringLiteral("Yard"));
        TalkAudioFormatList formats;
        QCOMPARE((*m_store)->GetTalkAudioFormats(id, formats), 0);
        QCOMPARE(int(formats.count), 1);
    }

    // The causes differ, but the outcome must not: result -2, no handle, state logged out, no
    // status message and no session left on the device.
    void badLogins_data()
    {
        QTest::addColumn<QByteArray>("sim");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("dropDuringLogin");
        QTest::newRow("wrong password") << QByteArray("camB") << QByteArray("127.0.0.1") << 0
                                        << QByteArray("bad") << false;
        QTest::newRow("name that does not resolve") << QByteArray("camB") << QByteArray("nowhere.test") << 1
                                                    << QByteArray("pw") << false;
        QTest::newRow("unknown DDNS id") << QByteArray("camB") << QByteArray("") << 2 << QByteArray("pw") << false;
        QTest::newRow("device drops during login") << QByteArray("slow") << QByteArray("127.0.0.1") << 0
                                                   << QByteArray("pw") << true;
        QTest::newRow("login time-out") << QByteArray("mute") << QByteArray("127.0.0.1") << 0 << QByteArray("pw")
                                        << false;
    }
    void badLogins()
    {
        QFETCH(QByteArray, sim);
        QFETCH(QByteArray, address);
        QFETCH(int, mode);
        QFETCH(QByteArray, password);
        QFETCH(bool, dropDuringLogin);
        // In mode 2 the name is one the directory does not have; the other rows leave it empty.
        const int id = AddSimDevice(sim.constData(), address.constData(), mode, mode == 2 ? "NO-SUCH-ID" : "",
                                    password.constData());
        QVERIFY(id > 0);
        std::thread dropper;
        if (dropDuringLogin)
            dropper = std::thread([this, sim] {
                // LoginRequest keeps the test thread busy, so the drop comes from a second thread.
                // 500 ms falls well inside the 3000 ms that "slow" takes to answer.
                QThread::msleep(500);
                Control("drop", sim.constData());
            });
        // The result is kept and the thread joined before anything is compared. A failing QCOMPARE
        // returns at once, and destroying a std::thread that is still joinable ends the program.
        const int result = LoginRequest(id);
        if (dropper.joinable())
            dropper.join();
        QCOMPARE(result, -2);
        QCOMPARE(m_store->Copy(id).LoginHandle, 0);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_LOGGED_OUT));
        // A failed login is told only by the answer to its request, not by a status message.
        QCOMPARE(int(Ui(LMSG_DEVICE_STATUS).size()), 0);
        QCOMPARE(Sessions(sim.constData()), 0);
    }

    // Follows one device through loss, failed retries and return. Status messages are counted from
    // the ClearUi() after the login: one for the loss and one for the return.
    void lostDeviceComesBack()
    {
        // Must be on before the loss, since UiCallback answers the status message at the moment it
        // arrives.
        m_answerLost = true;
        const int id = AddSimDevice("camC", "127.0.0.1");
        QCOMPARE(LoginRequest(id), 0);
        const int first = m_store->Copy(id).LoginHandle;
        ClearUi();

        QCOMPARE(Control("vanish", "camC"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(int(Ui(LMSG_DEVICE_STATUS).size()), 1, 10000);
        // The message names the lost session by its old handle, though the record's handle is 0
        // afterwards.
        QCOMPARE(Ui(LMSG_DEVICE_STATUS)[0].Word(11), first);
        QTRY_VERIFY(m_logic->LoginModule()->IsOnReconnectList(id));
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_LOST));
        QCOMPARE(m_store->Copy(id).LoginHandle, 0);

        // Retried while the simulator is gone: attempts fail, nothing is reported.
        QVERIFY(m_clock->Run(7000, 1000, CLoginDeviceMdl::WORKER_COUNT, 20000));
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_LOST));
        const auto list = m_logic->LoginModule()->ReconnectList();
        QCOMPARE(int(list.size()), 1);
        // Seven one-second passes gave three failed attempts, so the worker does not try on every
        // pass.
        QCOMPARE(list[0].failures, 3);
        QCOMPARE(int(Ui(LMSG_DEVICE_STATUS).size()), 1);

        // Back again: logged in by the next attempt (at most five passes).
        QCOMPARE(Control("vanish", "camC", [] { Json::Value v; v["on"] = false; return v; }()), 0);
        // Stops at the first pass that finds the device online, so the test does not depend on the
        // exact second of the next attempt.
        for (int i = 0; i < 6 && (*m_store)->GetDeviceState(id) != DEVICE_STATE_ONLINE; ++i)
            QVERIFY(m_clock->Run(1000, 1000, CLoginDeviceMdl::WORKER_COUNT, 20000));
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_ONLINE));
        const int second = m_store->Copy(id).LoginHandle;
        // The new session must not reuse the old handle, or a late message about the lost one
        // could be taken for it.
        QVERIFY(second != 0 && second != first);
        QTRY_COMPARE(int(Ui(LMSG_DEVICE_STATUS).size()), 2);
        QCOMPARE(Ui(LMSG_DEVICE_STATUS)[1].Word(11), 0);
        QVERIFY(!m_logic->LoginModule()->IsOnReconnectList(id));
        QTRY_COMPARE(Sessions("camC"), 1);
    }

    // The first session drops at its first request after the login answer.
    // Depending on where that request falls, the adapter's login itself fails
    // (a plain failed attempt, nothing to report) or the module has the
    // session and the loss reaches it before or after it stored the handle
    // (reported lost). Either way the device is never left online with a dead
    // session, and the reconnect worker logs it in again.
    void deviceDropsRightAfterLoginAnswer()
    {
        m_answerLost = true;
        const int id = AddSimDevice("flaky", "127.0.0.1");
        const int result = LoginRequest(id);
        QVERIFY2(result == 0 || result == -2, QByteArray::number(result).constData());
        if (result == 0) {
            // The status of the login may come first, so the last message is looked at until it is
            // one with a lost handle. Without this wait the checks below could run before the loss
            // has arrived.
            QTRY_VERIFY_WITH_TIMEOUT(
                !Ui(LMSG_DEVICE_STATUS).empty() && Ui(LMSG_DEVICE_STATUS).back().Word(11) != 0, 10000);
        }
        QTRY_VERIFY(m_logic->LoginModule()->IsOnReconnectList(id));
        QTRY_COMPARE(m_store->Copy(id).LoginHandle, 0);
        QVERIFY((*m_store)->GetDeviceState(id) != int(DEVICE_STATE_ONLINE));
        // Stays 0 when the login itself failed and nothing was reported. The comparison with the
        // new handle further down then asks no more than that it is not 0.
        const int lost = Ui(LMSG_DEVICE_STATUS).empty() ? 0 : Ui(LMSG_DEVICE_STATUS).back().Word(11);
        if (!Ui(LMSG_DEVICE_STATUS).empty())
            QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_LOST));

        // Up to three passes are allowed for the retry, since the moment the device was put on the
        // list is not fixed.
        for (int i = 0; i < 3 && (*m_store)->GetDeviceState(id) != DEVICE_STATE_ONLINE; ++i)
            QVERIFY(m_clock->Run(1000, 1000, CLoginDeviceMdl::WORKER_COUNT, 20000));
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_ONLINE));
        const int now = m_store->Copy(id).LoginHandle;
        QVERIFY(now != 0 && now != lost);
        QVERIFY(!m_logic->LoginModule()->IsOnReconnectList(id));
        QTRY_COMPARE(Sessions("flaky"), 1);
    }

    void alarmsBecomeNotifications()
    {
        const int id = AddSimDevice("camA", "127.0.0.1");
        QCOMPARE(LoginRequest(id), 0);
        ClearUi();
        // Makes camA raise or end one alarm and returns the simulator's result. The notification
        // comes later by its own way, so each use is followed by a wait on the count.
        auto alarm = [this](const char* kind, int channel, bool on) {
            Json::Value v;
            v["kind"] = kind;
            v["channel"] = channel;
            v["on"] = on;
            return Control("alarm", "camA", v);
        };
        QCOMPARE(alarm("input", 1, true), 0);
        QTRY_COMPARE(int(Ui(LMSG_ALARM).size()), 1);
        QCOMPARE(alarm("input", 1, false), 0);
        QTRY_COMPARE(int(Ui(LMSG_ALARM).size()), 2);
        QCOMPARE(alarm("motion", 0, true), 0);
        QTRY_COMPARE(int(Ui(LMSG_ALARM).size()), 3);
        const auto got = Ui(LMSG_ALARM);
        // Type, channel and on, in the order the alarms were made. Each was awaited before the
        // next one was sent.
        const int expected[3][3] = {{ALARM_INPUT, 1, 1}, {ALARM_INPUT, 1, 0}, {ALARM_MOTION, 0, 1}};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(got[size_t(i)].Word(LW_DEVICE), id);
            QCOMPARE(got[size_t(i)].Word(5), expected[i][0]);
            QCOMPARE(got[size_t(i)].Word(LW_CHANNEL), expected[i][1]);
            QCOMPARE(got[size_t(i)].Word(6), expected[i][2]);
        }
        // Video loss and tampering of channel 3, on and off.
        QCOMPARE(alarm("videoLoss", 3, true), 0);
        QCOMPARE(alarm("tampering", 3, true), 0);
        QCOMPARE(alarm("videoLoss", 3, false), 0);
        QCOMPARE(alarm("tampering", 3, false), 0);
        // These four go out without a wait in between, so their order is tested too: 3 earlier
        // notifications + 4 = 7.
        QTRY_COMPARE(int(Ui(LMSG_ALARM).size()), 7);
        const auto more = Ui(LMSG_ALARM);
        const int pairs[4][2] = {{ALARM_VIDEO_LOSS, 1}, {ALARM_VIDEO_TAMPER, 1}, {ALARM_VIDEO_LOSS, 0},
                                 {ALARM_VIDEO_TAMPER, 0}};
        // The list still holds the first three, so the new ones start at index 3.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(more[size_t(3 + i)].Word(5), pairs[i][0]);
            QCOMPARE(more[size_t(3 + i)].Word(LW_CHANNEL), 3);
            QCOMPARE(more[size_t(3 + i)].Word(6), pairs[i][1]);
        }
        // The motion ends by the hold pass ten seconds on, once.
        QCOMPARE(alarm("motion", 0, false), 0);
        // The motion's off message causes no notification of its own. Its end, the eighth, comes
        // from the hold pass, and twelve seconds are enough to go past the ten.
        QVERIFY(m_clock->Run(12000, 1000, CLoginDeviceMdl::WORKER_COUNT, 20000));
        QTRY_COMPARE(int(Ui(LMSG_ALARM).size()), 8);
        QCOMPARE(Ui(LMSG_ALARM)[7].Word(6), 0);
        QCOMPARE(Ui(LMSG_ALARM)[7].Word(5), int(ALARM_MOTION));
        // Three more passes must not send the same end again.
        QVERIFY(m_clock->Run(3000, 1000, CLoginDeviceMdl::WORKER_COUNT, 20000));
        QCOMPARE(int(Ui(LMSG_ALARM).size()), 8);
    }

    void endOfLogicLayerLogsEveryDeviceOut()
    {
        const int a = AddSimDevice("camA", "127.0.0.1");
        const int b = AddSimDevice("camB", "127.0.0.1");
        QCOMPARE(LoginRequest(a), 0);
        QCOMPARE(LoginRequest(b), 0);
        QTRY_COMPARE(Sessions("camA"), 1);
        QTRY_COMPARE(Sessions("camB"), 1);
        // Destroys the logic layer while both devices are logged in. The simulator must see both
        // sessions close, and the store, which is still alive, must show the log-out.
        m_logic.reset();
        QTRY_COMPARE(Sessions("camA"), 0);
        QTRY_COMPARE(Sessions("camB"), 0);
        QCOMPARE((*m_store)->GetDeviceState(a), int(DEVICE_STATE_LOGGED_OUT));
        // Leaves the test with a logic layer in place, as init() had set it up.
        m_logic.reset(new CLogicMdl);
    }

    void startUpListsEveryDevice()
    {
        const int a = AddSimDevice("camA", "127.0.0.1");
        const int b = AddSimDevice("camB", "127.0.0.1");
        // The request goes through a sender function that returns 0 for a message it has posted;
        // the result is the number of devices listed, here 2.
        const int n = LoginRequests::PutAllDevicesOnReconnectList([this](LogicMsg& m) {
            m_logic->PostFromUI(m);
            return 0;
        });
        QCOMPARE(n, 2);
        // The messages are handled by the logic layer in its own time, so the list is awaited
        // before the clock runs. A pass made too early would find it empty.
        QTRY_COMPARE(int(m_logic->LoginModule()->ReconnectList().size()), 2);
        QVERIFY(m_clock->Run(2000, 1000, CLoginDeviceMdl::WORKER_COUNT, 20000));
        QCOMPARE((*m_store)->GetDeviceState(a), int(DEVICE_STATE_ONLINE));
        QCOMPARE((*m_store)->GetDeviceState(b), int(DEVICE_STATE_ONLINE));
        // One status message per device, the same as after a login the user asked for.
        QTRY_COMPARE(int(Ui(LMSG_DEVICE_STATUS).size()), 2);
    }
};

QTEST_GUILESS_MAIN(TestLoginDevsim)
#include "tst_login_devsim.moc"
