// The configuration module on a fake adapter set: the PtzParam of moves and
// controls, the toggle states, the login-first request, the decoder screen
// division, alarm outputs, network settings without login, the configuration
// session of cloud-id devices, blocks the module does not know, and the LAN
// search: its order, a search asked for while one runs, more adapters than
// workers, and the results it files.

#include "tests/login/LoginTestUtil.h"

#include <condition_variable>

#include "core/ConfigBlock.h"
#include "logic/ConfigureMdl.h"

namespace {

// The parameter block is kept by value because the adapter call only passes a pointer to it. The
// route here is the separate argument of the call; the route inside param is another value, and
// ptzParameters expects different numbers for the two.
struct PtzCall {
    int maker, handle, channel, command, route;
    PtzParam param;
};

// Records what the module asks of its adapters and answers from members the tests set beforehand.
// In the search tests calls arrive on other threads while the test reads, so the recording methods
// take m_mutex. m_makers is not changed after construction and is read without the lock.
class FakeConfigAdapters : public IConfigAdapterPort
{
public:
    explicit FakeConfigAdapters(std::vector<int> makers) : m_makers(std::move(makers)) {}

    std::vector<int> Makers() override { return m_makers; }
    bool HasAdapter(int maker) override
    {
        return std::find(m_makers.begin(), m_makers.end(), maker) != m_makers.end();
    }
    // Succeeds with the same handle each time. Its default, 900, differs from the login handles 42
    // and 55 used in the tests, so a recorded handle tells which session a call went through.
    int32_t Login(int maker, const char* address, int32_t, const char*, const char*, DeviceInfoRecord*,
                  int32_t mode) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_logins.push_back({maker, mode});
        m_loginAddresses.push_back(address);
        return m_loginHandle;
    }
    void Logout(int, int32_t handle) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_logouts.push_back(handle);
    }
    bool GetConfig(int, int32_t handle, int32_t code, int32_t channel, int32_t, void* buffer, int32_t,
                   int32_t) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_configHandles.push_back(handle);
        // A code without an entry in m_reads fails like a setting the device does not have. The
        // entry runs with m_mutex held, so it must not call back into this object, and it must
        // keep within the buffer by itself because it is not told the length.
        auto it = m_reads.find(code);
        if (it == m_reads.end())
            return false;
        it->second(channel, static_cast<uint8_t*>(buffer));
        return true;
    }
    bool SetConfig(int, int32_t handle, int32_t code, int32_t channel, void* buffer, int32_t mode) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_configHandles.push_back(handle);
        // The write is recorded before the result is chosen, so a test can also examine a write
        // that was told to fail.
        m_writes.push_back({code, channel, mode});
        // The bytes are kept for this one code. The call has no length argument, so the buffer
        // passed with this code must hold at least 2624 bytes.
        if (code == CFG_DECODER_SCREEN)
            m_written[code] = std::vector<uint8_t>(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + 2624);
        return m_writeResult;
    }
    bool SendPtz(int maker, int32_t handle, int32_t channel, int32_t command, PtzParam* param, void*,
                 int32_t route) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ptz.push_back({maker, handle, channel, command, route, *param});
        return m_ptzResult;
    }
    bool IoControl(int, int32_t, int32_t type, void* state, int32_t length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_io.push_back({type, length});
        // Four bytes are copied whatever length says; the length is recorded on its own and
        // compared in alarmOutput.
        std::memcpy(m_ioState, state, 4);
        return true;
    }
    int32_t SetConfigOverNet(int, VG_CONFIG_NET_COMMON*) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_overNet;
        return m_overNetResult;
    }
    void SynDeviceTime(int, int32_t) override {}

    // A search waits until its maker is released (at most 10 s).
    bool SearchDevice(int maker, SearchResultRecord* results, int32_t* count, int32_t) override
    {
        // A unique_lock, because the wait below has to give up the mutex. Otherwise one waiting
        // search would keep out the others as well as Release and WaitForEvents.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_events.push_back("start " + std::to_string(maker));
        m_cv.notify_all();
        // The condition is tested before waiting, so a maker released in advance passes straight
        // through. moreAdaptersThanWorkers depends on this.
        m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_released.count(maker) != 0; });
        // A release is used up by one search. When the same maker is searched a second time, it
        // waits again until it is released again.
        m_released.erase(maker);
        m_events.push_back("end " + std::to_string(maker));
        m_cv.notify_all();
        // Maker 7 plays the adapter whose search fails. It still leaves its start and end events
        // but fills in no result.
        if (maker == 7)
            return false;
        SearchResultRecord& r = results[0];
        // The name is filled to its last byte without a terminator, so the module has to cut the
        // text itself when it files the record.
        std::memset(r.name, 'N', sizeof(r.name));
        std::snprintf(r.address, sizeof(r.address), "10.0.%d.1", maker);
        std::memset(r.user, 'u', sizeof(r.user));     // not terminated
        std::strcpy(r.password, "pw");
        r.port = 34567;
        std::strcpy(r.mac, "00:11");
        r.deviceKind = 2;
        r.adapterType = maker;
        r.net.TCPPort = 34567;
        *count = 1;
        return true;
    }
    void Release(int maker)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released.insert(maker);
        // The searches and WaitForEvents share one condition variable, so all of them are woken
        // and each tests its own condition. Waking just one might pick a thread that is not
        // concerned.
        m_cv.notify_all();
    }
    bool WaitForEvents(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Counts events since this fake was built, not since the last call, so callers pass
        // running totals. False means that the number was not reached within 10 seconds.
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_events.size() >= n; });
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<int> m_makers;
    int32_t m_loginHandle = 900;
    bool m_ptzResult = true;
    bool m_writeResult = true;
    int32_t m_overNetResult = 1;
    std::map<int, std::function<void(int channel, uint8_t* buffer)>> m_reads;
    std::vector<std::pair<int, int>> m_logins;
    std::vector<std::string> m_loginAddresses;
    std::vector<int> m_logouts;
    std::vector<int> m_configHandles;
    // Code, channel and mode of each write, in call order.
    std::vector<std::array<int, 3>> m_writes;
    std::map<int, std::vector<uint8_t>> m_written;
    std::vector<PtzCall> m_ptz;
    std::vector<std::pair<int, int>> m_io;
    uint8_t m_ioState[4] = {};
    int m_overNet = 0;
    std::vector<std::string> m_events;
    // A set, so releasing a maker twice before its search takes the release counts once.
    std::set<int> m_released;
};

LogicMsg Req(int command, int device)
{
    LogicMsg m;
    m.Clear();
    m.command = command;
    m.kind = LMSG_KIND_REQUEST;
    // A fixed number that loginFirst looks for again in the final answer, to show that the answer
    // belongs to this request and not to the login sent in between.
    m.seq = 500;
    m.SetWord(LW_DEVICE, device);
    m.source = LMOD_UI;
    m.dest = LMOD_CONFIGURE;
    return m;
}

// Copies instead of casting the pointer, since the offsets lie in a plain byte buffer and a cast
// would depend on alignment.
int32_t I32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

// The tests use the module in one of two ways. Handle processes a single record on the test's own
// thread, so its effects are there on return. The search tests call Start, let the module run on
// its own thread, and wait for the fake's events and the parent's records.
class TestConfigureModule : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<CollectingParent> m_parent;
    std::shared_ptr<FakeConfigAdapters> m_fake;
    std::unique_ptr<CConfigureMdl> m_module;
    int m_dev = 0;

    // The old module is destroyed before its fake is replaced. The default wait of 30 seconds is
    // longer than the 10 seconds a fake search can last, so the module's own bound does not cut in
    // unless a test passes a shorter one.
    void Build(std::vector<int> makers, int waitMs = 30000)
    {
        m_module.reset();
        m_fake = std::make_shared<FakeConfigAdapters>(std::move(makers));
        ConfigureEnvironment env;
        env.adapters = m_fake;
        env.searchWaitMs = waitMs;
        m_module.reset(new CConfigureMdl(m_parent.get(), env));
    }
    // Handles one request on the test's thread; the records sent to the parent.
    std::vector<LogicMsg> Handle(const LogicMsg& m)
    {
        // Meant for a module that has not been started; once Start has run, its own thread
        // processes the queue and the result would not be ready here.
        m_module->PostMsg(m);
        m_module->ProcessOneMessage();
        return m_parent->Take();
    }
    int Result(const LogicMsg& m)
    {
        const std::vector<LogicMsg> out = Handle(m);
        // 99 is a result no test expects. A missing answer, a second record or a record that is
        // not an answer therefore fails the comparison.
        return out.size() == 1 && out[0].kind == LMSG_KIND_RESPONSE ? out[0].result : 99;
    }
    void Online(int id, int handle)
    {
        // The handle is stored before the state, so the device is not shown as online while it
        // still has its previous handle.
        m_store->Store()->EditDevice(id, [&](DEVICE_INFO& d) { d.LoginHandle = handle; });
        m_store->Store()->SetDeviceState(id, DEVICE_STATE_ONLINE);
    }
    // Notification 9 records taken from the parent until n have come.
    std::vector<LogicMsg> Progress(size_t n)
    {
        std::vector<LogicMsg> out;
        QElapsedTimer t;
        t.start();
        // Gives up after 10 seconds and returns what has come, so callers check the size before
        // they index. Records of other commands are taken from the parent too and dropped.
        while (out.size() < n && t.elapsed() < 10000) {
            for (const LogicMsg& m : m_parent->Take())
                if (m.command == LMSG_LAN_SEARCH_PROGRESS)
                    out.push_back(m);
            if (out.size() < n)
                QTest::qWait(2);
        }
        return out;
    }

private slots:
    void init()
    {
        // The store and the parent come first, because Build passes the parent's bare pointer to
        // the module.
        m_store.reset(new TestStore);
        m_parent.reset(new CollectingParent);
        Build({0});
        m_dev = m_store->AddDevice("10.1.1.1", 34567, 0);
        Online(m_dev, 42);
    }
    void cleanup()
    {
        // A test can end with searches still waiting, as orderedWaitIsBounded does. Releasing
        // every maker lets them finish now instead of holding their threads for up to 10 seconds.
        if (m_fake)
            for (int maker : m_fake->m_makers)
                m_fake->Release(maker);
        // The module goes first because it has a bare pointer to the parent.
        m_module.reset();
        m_parent.reset();
        m_store.reset();
    }

    void ptzParameters_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stopWord");
        QTest::addColumn<int>("route");
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("stop");
        // For 259 the value 5 goes into both the route and the speed of the parameter block. For
        // 260 it goes into the speed alone.
        QTest::newRow("259 move, speed 5") << 259 << 2 << 5 << 0 << 5 << 5 << 0;
        // The stop word is taken as a flag: 7 arrives as 1.
        QTest::newRow("259 move stopped") << 259 << 2 << 5 << 7 << 5 << 5 << 1;
        QTest::newRow("260 zoom, value 6, stop") << 260 << 4 << 6 << 1 << 0 << 6 << 1;
        // Going to a preset carries its number in the speed field and drops the stop word,
        // although that is set here.
        QTest::newRow("261 go to preset 3 (no stop)") << 261 << 11 << 3 << 1 << 0 << 3 << 0;
        // A tour carries its number in the route field and does keep the stop flag, in contrast to
        // the preset above.
        QTest::newRow("261 tour 2 stopped") << 261 << 14 << 2 << 1 << 2 << 0 << 1;
        QTest::newRow("261 line scan") << 261 << 44 << 1 << 0 << 1 << 0 << 0;
        QTest::newRow("261 light on") << 261 << 53 << 2 << 0 << 2 << 0 << 0;
        // For a code without a rule of its own, neither the value 9 nor the stop word reaches the
        // parameter block.
        QTest::newRow("261 other code") << 261 << 15 << 9 << 1 << 0 << 0 << 0;
    }
    void ptzParameters()
    {
        QFETCH(int, command);
        QFETCH(int, code);
        QFETCH(int, value);
        QFETCH(int, stopWord);
        QFETCH(int, route);
        QFETCH(int, speed);
        QFETCH(int, stop);
        LogicMsg m = Req(command, m_dev);
        m.SetWord(LW_CHANNEL, 3);
        m.SetWord(5, code);
        m.SetWord(6, value);
        m.SetWord(12, stopWord);
        QCOMPARE(Result(m), 0);
        QCOMPARE(int(m_fake->m_ptz.size()), 1);
        const PtzCall& c = m_fake->m_ptz[0];
        QCOMPARE(c.handle, 42);
        QCOMPARE(c.channel, 3);
        QCOMPARE(c.command, code);
        // The route argument of the call stays 0 in every row; only the route inside the parameter
        // block varies.
        QCOMPARE(c.route, 0);
        QCOMPARE(c.param.route, route);
        QCOMPARE(c.param.speed, speed);
        QCOMPARE(int(c.param.stop), stop);
        QCOMPARE(c.param.dwell + c.param.pointSpeed + c.param.pointIndex + c.param.readFlag, 0);
    }

    void ptzRefusals()
    {
        // The device is still online here. A login handle of 0 is enough for the move to be
        // refused.
        m_store->Store()->EditDevice(m_dev, [](DEVICE_INFO& d) { d.LoginHandle = 0; });
        QCOMPARE(Result(Req(LMSG_PTZ_MOVE, m_dev)), -1);   // no login
        QCOMPARE(Result(Req(LMSG_PTZ_MOVE, 9999)), -1);    // no device
        Online(m_dev, 42);
        m_fake->m_ptzResult = false;
        QCOMPARE(Result(Req(LMSG_PTZ_SET_PRESET, m_dev)), -1);
        PtzPresetInfo p;
        // The adapter refused the preset, so the store must not have one; otherwise the list would
        // offer a position the device never saved.
        QVERIFY(!m_store->Store()->FindPreset(CDataManager::ChannelKey(m_dev, 0), 0, p));
        QCOMPARE(Result(Req(266, m_dev)), -1);   // not served
    }

    void toggleStates_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stopWord");
        QTest::addColumn<int>("before0");
        QTest::addColumn<int>("before1");
        QTest::addColumn<int>("after0");
        QTest::addColumn<int>("after1");
        QTest::addColumn<bool>("stored");
        // Word 0 holds the one movement that is running: 1 line scan, 2 pattern, 3 tour, 4 auto
        // pan, 0 none. A tour is ended by its stop word, the others by a code of their own (41,
        // 45, 49).
        QTest::newRow("tour runs") << 14 << 1 << 0 << 0 << 0 << 3 << 0 << true;
        QTest::newRow("tour stopped") << 14 << 1 << 1 << 3 << 0 << 0 << 0 << true;
        QTest::newRow("auto pan") << 40 << 0 << 0 << 0 << 2 << 4 << 2 << true;
        QTest::newRow("auto pan stop") << 41 << 0 << 0 << 4 << 0 << 0 << 0 << true;
        QTest::newRow("line scan") << 44 << 1 << 0 << 0 << 0 << 1 << 0 << true;
        QTest::newRow("line scan stop") << 45 << 1 << 0 << 1 << 0 << 0 << 0 << true;
        QTest::newRow("pattern") << 48 << 1 << 0 << 0 << 0 << 2 << 0 << true;
        QTest::newRow("pattern stop") << 49 << 1 << 0 << 2 << 0 << 0 << 0 << true;
        // Word 1 holds the wiper and the light as bits 1 and 2, apart from the movement in word 0,
        // which stays 4 here.
        QTest::newRow("wiper on") << 53 << 1 << 0 << 4 << 0 << 4 << 1 << true;
        // The light's bit is added to the wiper's: 1 and 2 give 3. Switching the light off in the
        // next row takes 2 from 3 and leaves the wiper's 1.
        QTest::newRow("light on beside the wiper") << 53 << 2 << 0 << 0 << 1 << 0 << 3 << true;
        QTest::newRow("light off") << 54 << 2 << 0 << 1 << 3 << 1 << 1 << true;
        QTest::newRow("auxiliary 3 is not kept") << 53 << 3 << 0 << 0 << 0 << 0 << 0 << false;
        QTest::newRow("go to preset changes nothing") << 11 << 1 << 0 << 1 << 2 << 1 << 2 << false;
    }
    void toggleStates()
    {
        QFETCH(int, code);
        QFETCH(int, value);
        QFETCH(int, stopWord);
        QFETCH(int, before0);
        QFETCH(int, before1);
        QFETCH(int, after0);
        QFETCH(int, after1);
        QFETCH(bool, stored);
        const QByteArray key = CDataManager::ChannelKey(m_dev, 1);
        PtzToggleState state;
        state.Word[0] = before0;
        state.Word[1] = before1;
        // A marker in a word the commands do not use. It must still be 77 afterwards, so the state
        // has to be read, changed and written back, not built anew.
        state.Word[3] = 77;
        m_store->Store()->SetPtzToggleState(key, state);
        LogicMsg m = Req(LMSG_PTZ_CONTROL_LOGIN, m_dev);
        m.SetWord(LW_CHANNEL, 1);
        m.SetWord(5, code);
        m.SetWord(6, value);
        m.SetWord(12, stopWord);
        QCOMPARE(Result(m), 0);
        QCOMPARE(m_store->Store()->GetPtzToggleState(key, state), 0);
        QCOMPARE(state.Word[0], after0);
        QCOMPARE(state.Word[1], after1);
        // Word 2 receives the device number when a command is recorded. A 0 here shows that
        // nothing was written, even where words 0 and 1 would look the same either way.
        QCOMPARE(state.Word[2], stored ? m_dev : 0);
        QCOMPARE(state.Word[3], 77);
        // A command the device refused records nothing.
        m_fake->m_ptzResult = false;
        // None of the rows above leaves a 9 in word 0, so a state recorded for the refused command
        // would be noticed.
        state.Word[0] = 9;
        m_store->Store()->SetPtzToggleState(key, state);
        QCOMPARE(Result(m), -1);
        QCOMPARE(m_store->Store()->GetPtzToggleState(key, state), 0);
        QCOMPARE(state.Word[0], 9);
    }

    void loginFirst_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("loginResult");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("adapterCalls");
        // Login results 0 and 1 both count as success and let the parked command run. Negative
        // results end it with -1 and without an adapter call.
        QTest::newRow("261 after login 0") << 261 << 0 << 0 << 1;
        QTest::newRow("261 after login 1") << 261 << 1 << 0 << 1;
        QTest::newRow("261 after login -2") << 261 << -2 << -1 << 0;
        QTest::newRow("261 after login -6") << 261 << -6 << -1 << 0;
        QTest::newRow("272 after login 0 (no adapter serves 51)") << 272 << 0 << -1 << 0;
    }
    void loginFirst()
    {
        QFETCH(int, command);
        QFETCH(int, loginResult);
        QFETCH(int, answer);
        QFETCH(int, adapterCalls);
        m_store->Store()->SetDeviceState(m_dev, DEVICE_STATE_LOGGED_OUT);
        LogicMsg m = Req(command, m_dev);
        m.SetWord(5, PTZ_AUTO_PAN_START);
        const std::vector<LogicMsg> sent = Handle(m);
        // The single record sent is the login request, not yet an answer to the command. The
        // command itself waits as the one context counted below.
        QCOMPARE(int(sent.size()), 1);
        const LogicMsg login = sent[0];
        QCOMPARE(login.command, int(LMSG_LOGIN_DEVICE));
        QCOMPARE(login.kind, int(LMSG_KIND_REQUEST));
        QCOMPARE(login.source, int(LMOD_CONFIGURE));
        QCOMPARE(login.dest, int(LMOD_LOGINDEVICE));
        QCOMPARE(login.Word(LW_DEVICE), m_dev);
        QCOMPARE(m_module->ContextCount(), 1);
        QVERIFY(m_fake->m_ptz.empty());

        // The login module's answer comes back to the module.
        if (loginResult >= 0)
            Online(m_dev, 42);
        LogicMsg response;
        // Built from the very login record the module sent, so the module can match it to the
        // command it has parked.
        CProcessBase::MakeResponse(login, response, loginResult);
        const std::vector<LogicMsg> out = Handle(response);
        QCOMPARE(int(out.size()), 1);
        QCOMPARE(out[0].command, command);
        // The answer carries the sender's own number again, not that of the login in between.
        QCOMPARE(out[0].seq, 500);
        QCOMPARE(out[0].result, answer);
        QCOMPARE(int(m_fake->m_ptz.size()), command == 261 ? adapterCalls : 0);
        QCOMPARE(m_module->ContextCount(), 0);
        // A second answer to the same login finds nothing parked.
        QVERIFY(Handle(response).empty());
    }

    void screenDivision_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("split");
        QTest::addColumn<uint32_t>("mask");
        QTest::addColumn<int>("byte12");
        // A single channel becomes one bit, 1 << 2 = 4, and the channel number is written at
        // offset 12 as well.
        QTest::newRow("one channel, channel 2") << 1 << 2 << 16 << 0 << 4u << 2;
        // With all channels shown, channel 5 is ignored: the mask has the 16 lowest bits set and
        // offset 12 gets 0.
        QTest::newRow("all of 16 channels") << 0 << 5 << 16 << 2 << 0xFFFFu << 0;
        // All 32 bits must be set. This is the edge case, since shifting a 32-bit value by 32 is
        // undefined in C++ and cannot be used to make the mask.
        QTest::newRow("all of 32 channels") << 2 << 0 << 32 << 2 << 0xFFFFFFFFu << 0;
    }
    void screenDivision()
    {
        QFETCH(int, mode);
        QFETCH(int, channel);
        QFETCH(int, channels);
        QFETCH(int, split);
        QFETCH(uint32_t, mask);
        QFETCH(int, byte12);
        m_store->Store()->EditDevice(m_dev, [&](DEVICE_INFO& d) { d.TotalChannel = channels; });
        // The decoder's present block: every byte 0x77 except the split value 3 at offset 4. Bytes
        // the module leaves alone can be recognised by the filling.
        m_fake->m_reads[CFG_DECODER_SCREEN] = [](int, uint8_t* b) {
            std::memset(b, 0x77, 2624);
            const int32_t split = 3;
            std::memcpy(b + 4, &split, 4);
        };
        LogicMsg get = Req(LMSG_GET_SCREEN_DIVISION, m_dev);
        const std::vector<LogicMsg> got = Handle(get);
        // Reading reports success as 1, while setting below reports 0.
        QCOMPARE(got[0].result, 1);
        QCOMPARE(got[0].Word(5), 3);
        LogicMsg set = Req(LMSG_SET_SCREEN_DIVISION, m_dev);
        set.SetWord(LW_CHANNEL, mode);
        set.SetWord(5, channel);
        QCOMPARE(Result(set), 0);
        // Setting reads the block first and changes only some fields, so this buffer mixes new
        // values at offsets 4 to 19 with the decoder's own bytes after them.
        const std::vector<uint8_t>& b = m_fake->m_written[CFG_DECODER_SCREEN];
        QCOMPARE(I32(b.data() + 4), split);
        QCOMPARE(uint32_t(I32(b.data() + 8)), mask);
        QCOMPARE(I32(b.data() + 12), byte12);
        QCOMPARE(I32(b.data() + 16), 0);
        QCOMPARE(int(b[20]), 0x77);   // the rest as the decoder gave it
        QCOMPARE(m_fake->m_writes.back()[2], 0);
    }

    void alarmOutput()
    {
        LogicMsg m = Req(LMSG_IO_CONTROL, m_dev);
        m.SetWord(11, IO_ALARM_OUTPUT);
        m.SetWord(5, 3);
        m.SetWord(LW_CHANNEL, 1);
        // Configuration requests carry a block key in this word. The leftover 1234 must be cleared
        // to 0 in the answer, so that the receiver does not take it for a block.
        m.SetWord(8, 1234);
        const std::vector<LogicMsg> out = Handle(m);
        QCOMPARE(out[0].result, 0);
        QCOMPARE(out[0].Word(8), 0);
        QCOMPARE(m_fake->m_io[0].first, int(IO_ALARM_OUTPUT));
        QCOMPARE(m_fake->m_io[0].second, 4);
        // Two 16-bit values, low byte first: output 3, then state 1.
        QCOMPARE(QByteArray(reinterpret_cast<char*>(m_fake->m_ioState), 4), QByteArray("\x03\x00\x01\x00", 4));
        m.SetWord(11, IO_ALARM_INPUT);
        QCOMPARE(Result(m), -1);
        // Still one call, so the alarm input was refused before the adapter was reached.
        QCOMPARE(int(m_fake->m_io.size()), 1);
    }

    void configOverNet_data()
    {
        QTest::addColumn<int>("adapterResult");
        QTest::addColumn<int>("field");   // 0 none, 1 no address, 2 port 0, 3 port 70000, 4 no MAC, 5 unknown adapter
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("calls");
        QTest::newRow("taken") << 1 << 0 << 0 << 1;
        // Only the positive result in the row above counts as success; 0 is a failure here, unlike
        // in the module's own answers.
        QTest::newRow("adapter reports 0") << 0 << 0 << -1 << 1;
        QTest::newRow("adapter reports -1") << -1 << 0 << -1 << 1;
        // From here on the input is refused by the module itself, which shows in the call count of
        // 0. The adapter would have reported success in each of these rows.
        QTest::newRow("no address") << 1 << 1 << -1 << 0;
        QTest::newRow("port 0") << 1 << 2 << -1 << 0;
        QTest::newRow("port 70000") << 1 << 3 << -1 << 0;
        QTest::newRow("no MAC") << 1 << 4 << -1 << 0;
        QTest::newRow("adapter not loaded") << 1 << 5 << -1 << 0;
    }
    void configOverNet()
    {
        QFETCH(int, adapterResult);
        QFETCH(int, field);
        QFETCH(int, answer);
        QFETCH(int, calls);
        m_fake->m_overNetResult = adapterResult;
        VG_CONFIG_NET_COMMON net;
        std::memset(&net, 0, sizeof net);
        net.HostIP = 0x0100000A;
        // 70000 is above 65535, the highest TCP port.
        net.TCPPort = field == 2 ? 0 : field == 3 ? 70000 : 34567;
        std::strcpy(net.Mac, field == 4 ? "" : "00:11:22:33:44:55");
        if (field == 1)
            net.HostIP = 0;
        LOGININFO info;
        std::memset(&info, 0, sizeof info);
        // init builds the fake with maker 0 only, so type 3 has no adapter.
        info.AdapterType = field == 5 ? 3 : 0;
        // The device number is 0 because no stored device is involved; the adapter is chosen by
        // the login information in the second area.
        LogicMsg m = Req(LMSG_SET_CONFIG_OVER_NET, 0);
        std::memcpy(m.area1, &net, sizeof net);
        std::memcpy(m.area2, &info, sizeof info);
        QCOMPARE(Result(m), answer);
        QCOMPARE(m_fake->m_overNet, calls);
    }

    void netConfigLogsInAndOut()
    {
        VG_NET_CONFIGURE net;
        std::memset(&net, 0, sizeof net);
        LOGININFO info;
        std::memset(&info, 0, sizeof info);
        std::memcpy(info.Address, "10.9.8.77-and-more-text", 20);   // not terminated within its field
        LogicMsg m = Req(LMSG_SET_NET_CONFIG, 0);
        std::memcpy(m.area1, &net, sizeof net);
        std::memcpy(m.area2, &info, sizeof info);
        // The failing write is tried first, to show that the session opened for it is closed on
        // that path too.
        m_fake->m_writeResult = false;
        QCOMPARE(Result(m), -1);
        QCOMPARE(m_fake->m_logins.back().second, int(LOGIN_DIRECT));
        // The first 20 bytes are used and no more: the 9 characters of the number part and 11 of
        // the text after it. The module has to end the text itself.
        QCOMPARE(QByteArray::fromStdString(m_fake->m_loginAddresses.back()), QByteArray("10.9.8.77-and-more-t"));
        QCOMPARE(m_fake->m_writes.back()[0], int(CFG_NET_CONFIG));
        QCOMPARE(m_fake->m_writes.back()[2], 1);
        QCOMPARE(m_fake->m_logouts.back(), 900);
        m_fake->m_writeResult = true;
        QCOMPARE(Result(m), 0);
        // One logout for each of the two requests, so no session is left open.
        QCOMPARE(int(m_fake->m_logouts.size()), 2);
    }

    void cloudIdConfigSession()
    {
        const int cloud = m_store->AddDevice("RVCLOUD1", 0, 0, 3);
        // With the login flag set, handle 55 is not used for configuration. The module opens a
        // second session, which the fake answers with 900.
        m_store->Store()->EditDevice(cloud, [](DEVICE_INFO& d) { d.LoginHandle = 55; d.LoginFlag = 1; });
        m_store->Store()->SetDeviceState(cloud, DEVICE_STATE_ONLINE);
        LogicMsg names = Req(LMSG_GET_CHANNEL_NAMES, cloud);
        QCOMPARE(Result(names), -1);   // the fake serves no code 1: the session is what counts
        QCOMPARE(int(m_fake->m_logins.size()), 1);
        QCOMPARE(m_fake->m_logins[0].second, int(LOGIN_CLOUD_ID | LOGIN_EXTRA_SESSION));
        QCOMPARE(m_fake->m_configHandles.back(), 900);
        // The new handle is kept in the device record, which lets the next request do without
        // another login.
        QCOMPARE(m_store->Copy(cloud).ConfigHandle, 900);
        Result(names);
        QCOMPARE(int(m_fake->m_logins.size()), 1);   // kept and used again
        // Without the login flag the login handle serves.
        m_store->Store()->EditDevice(cloud, [](DEVICE_INFO& d) { d.LoginFlag = 0; });
        Result(names);
        // The handle 900 was stored earlier, yet the flag decides: without it the requests go back
        // to login handle 55.
        QCOMPARE(m_fake->m_configHandles.back(), 55);
        // No session at all: -1 before any adapter call.
        m_store->Store()->EditDevice(cloud, [](DEVICE_INFO& d) { d.LoginHandle = 0; });
        // Taken before the request, because comparing the count afterwards shows that the adapter
        // was not asked at all.
        const size_t calls = m_fake->m_configHandles.size();
        QCOMPARE(Result(names), -1);
        QCOMPARE(m_fake->m_configHandles.size(), calls);
    }

    void blocksOfOtherCodes()
    {
        // A code the module does not know: the adapter's bytes reach the
        // sender's block as far as it holds them.
        m_fake->m_reads[777] = [](int, uint8_t* b) { std::memset(b, 0x3C, 8); };
        // The block holds 12 bytes and the fake writes 8. The last four must keep the 0x01 they
        // had, so the module may not clear the sender's block on the way.
        CConfigBlock block(12);
        std::memset(block.Data(), 0x01, 12);
        LogicMsg m = Req(LMSG_GET_CONFIG, m_dev);
        m.SetWord(11, 777);
        m.SetWord(8, block.KeyWord());
        QCOMPARE(Result(m), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(block.Data()), 12),
                 QByteArray("\x3C\x3C\x3C\x3C\x3C\x3C\x3C\x3C\x01\x01\x01\x01", 12));
        // A key that names another kind of object is no block.
        m.SetWord(8, int32_t(CObjectRegistry::Register(m_parent.get())));
        QCOMPARE(Result(m), -1);
        // The parent is destroyed in cleanup, so its registry entry must be gone by then.
        CObjectRegistry::Unregister(uint32_t(m.Word(8)));
    }

    void searchOrder()
    {
        // The expected order: 0 and 11 start together, 3 waits for 11, 5 waits for 0, and 1 waits
        // for 5. The running totals of events passed below follow from it.
        Build({0, 1, 3, 5, 11});
        m_module->Start(QThread::InheritPriority);
        LogicMsg search;
        search.Clear();
        search.command = LMSG_SEARCH_LAN_DEVICES;
        search.kind = LMSG_KIND_NOTIFY;
        m_module->PostMsg(search);
        QVERIFY(m_fake->WaitForEvents(2));
        m_fake->Release(0);   // 5 still waits: the module waits for 11 first
        QVERIFY(m_fake->WaitForEvents(3));
        m_fake->Release(11);
        // Six events: the starts and ends of 0 and 11, and the starts of 3 and 5, which were both
        // held back until 11 ended.
        QVERIFY(m_fake->WaitForEvents(6));
        m_fake->Release(3);
        m_fake->Release(5);
        // Nine events: the ends of 3 and 5 and the start of 1 have been added.
        QVERIFY(m_fake->WaitForEvents(9));
        m_fake->Release(1);
        QVERIFY(m_fake->WaitForEvents(10));
        const std::vector<std::string> events = m_fake->Events();
        auto at = [&](const std::string& e) {
            return int(std::find(events.begin(), events.end(), e) - events.begin());
        };
        // The first two searches run on different threads, so either may come first. An event that
        // is missing gets the index past the end and fails here.
        QVERIFY(at("start 0") < 2 && at("start 11") < 2);
        QVERIFY(at("start 3") > at("end 11"));
        QVERIFY(at("start 5") > at("end 0"));
        QVERIFY(at("start 1") > at("end 5"));
        const std::vector<LogicMsg> progress = Progress(6);
        QCOMPARE(int(progress.size()), 6);
        // The first record announces the run: word 4 is the number of searches and word 5 is -1.
        // Later records have 0 in word 4 and the finished adapter in word 5.
        QCOMPARE(progress[0].Word(4), 5);
        QCOMPARE(progress[0].Word(5), -1);
        QCOMPARE(progress[0].dest, int(LMOD_UI));
        // The finished records are compared as a set, since their order is not fixed. Five records
        // with five different makers also mean that none was reported twice.
        std::set<int> finished;
        for (size_t i = 1; i < progress.size(); ++i) {
            QCOMPARE(progress[i].result, 0);
            QCOMPARE(progress[i].Word(4), 0);
            finished.insert(progress[i].Word(5));
        }
        QCOMPARE(finished, (std::set<int>{0, 1, 3, 5, 11}));

        // The results as filed: the name's first 32 bytes, texts terminated.
        SearchResultRecord r;
        QCOMPARE(m_store->Store()->FirstSearchResult(r, 11), 0);
        QCOMPARE(QByteArray(r.address), QByteArray("10.0.11.1"));
        // Reads one byte past the 32 characters on purpose, to check that the terminator is there.
        QCOMPARE(QByteArray(r.name, 33), QByteArray(32, 'N') + '\0');
        QCOMPARE(QByteArray(r.user), QByteArray(63, 'u'));
        QCOMPARE(QByteArray(r.password), QByteArray("pw"));
        QCOMPARE(r.port, 34567);
        QCOMPARE(r.adapterType, 11);
    }

    void searchWhileOneRuns()
    {
        Build({0, 7});
        m_module->Start(QThread::InheritPriority);
        LogicMsg search;
        search.Clear();
        search.command = LMSG_SEARCH_LAN_DEVICES;
        search.kind = LMSG_KIND_NOTIFY;
        m_module->PostMsg(search);
        // Both searches must be running before the second request is posted, otherwise it would
        // not meet a search in progress.
        QVERIFY(m_fake->WaitForEvents(2));
        m_module->PostMsg(search);
        // The searches are released only after the request has been put aside. Released earlier,
        // they could finish first and the second request would simply start a new run.
        QTRY_VERIFY(m_module->SearchDeferred());
        m_fake->Release(0);
        m_fake->Release(7);
        QVERIFY(m_fake->WaitForEvents(6));   // the kept search started both again
        // The first releases were used up, so the second run needs its own.
        m_fake->Release(0);
        m_fake->Release(7);
        const std::vector<LogicMsg> progress = Progress(6);
        QCOMPARE(int(progress.size()), 6);
        // started, two finished, started, two finished: the page never waits
        // for a finished form that does not come.
        const int started[] = {0, 3};
        // Each run gives three records, which puts the two start records at index 0 and 3.
        for (int s : started) {
            QCOMPARE(progress[size_t(s)].Word(5), -1);
            QCOMPARE(progress[size_t(s)].Word(4), 2);
            for (int k = 1; k <= 2; ++k)
                QVERIFY(progress[size_t(s + k)].Word(5) >= 0);
        }
        // The adapter whose search failed reports -1.
        for (const LogicMsg& p : progress)
            if (p.Word(5) == 7)
                QCOMPARE(p.result, -1);
        QTRY_COMPARE(m_module->RunningSearches(), 0);
        QVERIFY(!m_module->SearchDeferred());
    }

    void moreAdaptersThanWorkers()
    {
        // Twelve makers, 20 to 31, where ten can be searched in one run.
        std::vector<int> makers;
        for (int m = 20; m < 32; ++m)
            makers.push_back(m);
        Build(makers);
        // Released before the search begins; each release stays in the set until its search takes
        // it, so nothing waits.
        for (int m : makers)
            m_fake->Release(m);
        m_module->Start(QThread::InheritPriority);
        LogicMsg search;
        search.Clear();
        search.command = LMSG_SEARCH_LAN_DEVICES;
        search.kind = LMSG_KIND_NOTIFY;
        m_module->PostMsg(search);
        // One start record and ten finished ones.
        const std::vector<LogicMsg> progress = Progress(11);
        QCOMPARE(int(progress.size()), 11);
        QCOMPARE(progress[0].Word(4), 10);
        QTRY_COMPARE(m_module->RunningSearches(), 0);
        // The last two makers are left out of the run, not queued for later: no event names 30 or
        // 31 even after all searches have ended.
        for (const std::string& e : m_fake->Events())
            QVERIFY(e.find("30") == std::string::npos && e.find("31") == std::string::npos);
    }

    void orderedWaitIsBounded()
    {
        // 11 never reports within the bound: 3 is started anyway.
        Build({3, 11}, 200);
        m_module->Start(QThread::InheritPriority);
        LogicMsg search;
        search.Clear();
        search.command = LMSG_SEARCH_LAN_DEVICES;
        search.kind = LMSG_KIND_NOTIFY;
        m_module->PostMsg(search);
        // The first event is the start of 11. Nobody releases it and the fake holds it for 10
        // seconds, so the second event can only be the start of 3 after the 200 ms bound.
        QVERIFY(m_fake->WaitForEvents(2));
        QCOMPARE(m_fake->Events()[1], std::string("start 3"));
    }
};

QTEST_GUILESS_MAIN(TestConfigureModule)
#include "tst_configure_module.moc"
