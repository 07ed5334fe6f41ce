// The login module against a fake adapter set: login steps by address mode,
// the login request, the reconnect cadence, logouts, the lost-connection
// cycle and the callbacks' choice of device by handle and adapter.
#include "tests/login/LoginTestUtil.h"

namespace {
// Both numbers are registered with the fake adapters in init(). Tests that need a maker without an
// adapter use other numbers, 7 and 9. Since this one is 0, a logout record that names it as the
// maker looks like a plain logout except for its handle, which matters in logouts().
const int kMakerA = 0;
const int kMakerB = 1;
}

// Fixture for one CLoginDeviceMdl wired to fakes. A test prepares a device in the store and in the
// adapters, drives the module by direct calls, by Deliver() or by moving the clock, and then
// compares three places: the store's record and state, the calls the adapters recorded, and the
// messages the parent collected. Members are destroyed in reverse order of declaration, so the
// module goes before the objects it works with.
class TestLoginModule : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestStore> m_store;
    // Time stands still unless a test moves it, so the reconnect worker makes its passes under
    // Seconds() and the attempt times can be compared exactly. The adapters get a plain pointer to
    // this clock, so it is declared before them and outlives them.
    std::shared_ptr<CManualLoginClock> m_clock;
    std::shared_ptr<FakeAdapters> m_adapters;
    std::shared_ptr<FakeResolver> m_resolver;
    // Collects what the module sends. Take() hands over the messages and empties the collection,
    // which is why many tests call it just to discard the messages of their preparation.
    std::unique_ptr<CollectingParent> m_parent;
    std::unique_ptr<CLoginDeviceMdl> m_module;

    // Creates the module and returns once its workers wait on the clock. Tests that destroy the
    // module to watch its shut-down empty m_module first, because the new module is constructed
    // before reset() would destroy an old one.
    void Build()
    {
        LoginEnvironment env;
        env.adapters = m_adapters;
        env.resolver = m_resolver;
        env.clock = m_clock;
        m_module.reset(new CLoginDeviceMdl(m_parent.get(), env));
        // Moving the clock makes sense only when the workers are already waiting on it; a worker
        // still starting up could miss the first second and shift the attempt times the cadence
        // tests compare.
        QVERIFY(m_clock->WaitForIdle(CLoginDeviceMdl::WORKER_COUNT));
    }
    // Hands a record to the module and lets its (unstarted) thread handle it.
    void Deliver(const LogicMsg& msg)
    {
        // The record goes through the module's queue but is handled on the test's own thread, so
        // its effects are complete when this helper returns and the parent can be read at once.
        m_module->PostMsg(msg);
        QCOMPARE(m_module->ProcessOneMessage(), 0);
    }
    // Moves the clock on by whole seconds, one worker pass each.
    void Seconds(int n) { QVERIFY(m_clock->Run(int64_t(n) * 1000, 1000, CLoginDeviceMdl::WORKER_COUNT)); }
    // Makes a device known on both sides: the adapter accepts a login at this address and port,
    // and the store holds the matching record, whose id is returned. The default counts, 4
    // channels and 2 alarm inputs, equal those of a fresh record, so a login with them reports no
    // change; passing 8 channels makes it report one.
    int AddLoginable(const char* address, int port, int maker, int channels = 4, int alarms = 2)
    {
        FakeAdapters::Device d;
        d.address = address;
        d.port = port;
        d.answer = Answer(channels, alarms);
        m_adapters->AddDevice(maker, d);
        return m_store->AddDevice(address, port, maker);
    }

private slots:
    // Qt Test runs this before each test function and before each data row, so no session, list
    // entry or message carries over. The module comes last because it takes the clock, the
    // adapters, the resolver and the parent in its constructor.
    void init()
    {
        m_store.reset(new TestStore);
        m_clock = std::make_shared<CManualLoginClock>();
        m_adapters = std::make_shared<FakeAdapters>(std::vector<int>{kMakerA, kMakerB}, m_clock.get());
        m_resolver = std::make_shared<FakeResolver>();
        m_parent.reset(new CollectingParent);
        Build();
    }
    // The module goes first: its destructor still logs sessions out through the adapters and
    // writes the result into the store, so the parent and the store must exist until it has
    // finished.
    void cleanup()
    {
        m_module.reset();
        m_parent.reset();
        m_store.reset();
    }

    void registersBothCallbacksWithEveryAdapter()
    {
        QVERIFY(m_adapters->HasCallbacks(kMakerA));
        QVERIFY(m_adapters->HasCallbacks(kMakerB));
        // The adapters outlive the module here, so its destructor has to take the callbacks back;
        // one left registered would call into a destroyed object.
        m_module.reset();
        QVERIFY(!m_adapters->HasCallbacks(kMakerA));
        QVERIFY(!m_adapters->HasCallbacks(kMakerB));
        Build();
    }

    // The record's port is 8000 in each row, so a different loginPort shows that the resolver's
    // answer replaced it. Result 0 is a login and -2 a failed one; the rows with -2 expect the
    // failure before the adapter is reached.
    void loginByAddressMode_data()
    {
        QTest::addColumn<int>("addressMode");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("mac");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("loginAddress");   // empty: no adapter call
        QTest::addColumn<int>("loginPort");
        QTest::addColumn<int>("loginMode");

        QTest::newRow("IP address") << 0 << QByteArray("10.1.1.5") << QByteArray() << 0
                                    << QByteArray("10.1.1.5") << 8000 << 0;
        QTest::newRow("domain name") << 1 << QByteArray("cam.example.test") << QByteArray() << 0
                                     << QByteArray("127.0.0.9") << 8000 << 0;
        // A dotted address is used as every dialog writes it (numbers in
        // decimal, no leading zeros), in both modes; a host name is looked
        // up also under "IP address", where an older catalogue may hold one.
        QTest::newRow("IP address with leading zeros") << 0 << QByteArray("010.001.001.005") << QByteArray() << 0
                                                       << QByteArray("10.1.1.5") << 8000 << 0;
        QTest::newRow("domain mode, a dotted address with leading zeros")
            << 1 << QByteArray("010.001.001.005") << QByteArray() << 0 << QByteArray("10.1.1.5") << 8000 << 0;
        QTest::newRow("a host name under IP address") << 0 << QByteArray("cam.example.test") << QByteArray() << 0
                                                      << QByteArray("127.0.0.9") << 8000 << 0;
        QTest::newRow("a host name under IP address that does not resolve")
            << 0 << QByteArray("nowhere.test") << QByteArray() << -2 << QByteArray() << 0 << 0;
        QTest::newRow("domain name that does not resolve") << 1 << QByteArray("nowhere.test") << QByteArray()
                                                           << -2 << QByteArray() << 0 << 0;
        // The resolver answers DD-1 with the values 8000, 0, 9000, 0. The login must go to 9000,
        // the third value, and not to the first one or to the record's own 8000.
        QTest::newRow("DDNS id, port at 144") << 2 << QByteArray("") << QByteArray("DD-1") << 0
                                              << QByteArray("127.0.0.7") << 9000 << 0;
        // The answer for DD-2 is 8000, 0, 0, 0. With the third value 0 the login uses 8000, which
        // is both the first value of the answer and the port in the record.
        QTest::newRow("DDNS id, ports 0 but 132") << 2 << QByteArray("") << QByteArray("DD-2") << 0
                                                  << QByteArray("127.0.0.8") << 8000 << 0;
        QTest::newRow("DDNS id that does not resolve") << 2 << QByteArray("") << QByteArray("DD-X") << -2
                                                       << QByteArray() << 0 << 0;
        // Address modes 3, 4 and 5 hand the id to the adapter as it stands, without a lookup, and
        // become adapter modes 1, 2 and 3. Modes 0 to 2 end in a plain address and use adapter
        // mode 0.
        QTest::newRow("cloud id") << 3 << QByteArray("RV0001") << QByteArray() << 0 << QByteArray("RV0001")
                                  << 8000 << 1;
        QTest::newRow("mode 4") << 4 << QByteArray("RV0002") << QByteArray() << 0 << QByteArray("RV0002") << 8000
                                << 2;
        QTest::newRow("port mapping") << 5 << QByteArray("RV0003") << QByteArray() << 0 << QByteArray("RV0003")
                                      << 8000 << 3;
    }
    // Runs one row from lookup to cached answer. The adapter knows the devices by their final
    // address and port, so a login succeeds only if the module has turned the record's address
    // into exactly that form.
    void loginByAddressMode()
    {
        QFETCH(int, addressMode);
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, mac);
        QFETCH(int, result);
        QFETCH(QByteArray, loginAddress);
        QFETCH(int, loginPort);
        QFETCH(int, loginMode);

        // The names nowhere.test and DD-X are left out on purpose; the rows that use them expect
        // the lookup to fail.
        m_resolver->AddHost("cam.example.test", "127.0.0.9");
        m_resolver->AddDdns("DD-1", "127.0.0.7", 8000, 0, 9000, 0);
        m_resolver->AddDdns("DD-2", "127.0.0.8", 8000, 0, 0, 0);
        for (const char* a : {"10.1.1.5", "127.0.0.9", "RV0001", "RV0002", "RV0003"}) {
            FakeAdapters::Device d;
            d.address = a;
            d.port = 8000;
            // The answer differs from a fresh record, 8 channels against 4, so the login has to
            // report a change and the copied counts can be told from the old ones.
            d.answer = Answer(8, 4, 4);
            m_adapters->AddDevice(kMakerA, d);
        }
        for (auto p : {std::make_pair("127.0.0.7", 9000), std::make_pair("127.0.0.8", 8000)}) {
            FakeAdapters::Device d;
            d.address = p.first;
            d.port = p.second;
            d.answer = Answer(8, 4, 4);
            m_adapters->AddDevice(kMakerA, d);
        }
        const int id = m_store->AddDevice(address.constData(), 8000, kMakerA, addressMode, mac.constData());
        QVERIFY(id > 0);

        bool changed = false;
        QCOMPARE(m_module->LoginDevice(id, changed), result);
        const auto logins = m_adapters->Calls("login");
        const DEVICE_INFO dev = m_store->Copy(id);
        // Rows without a login address stop at the lookup: no adapter call, no handle, and the
        // state stays logged out rather than lost, since there was no session to lose.
        if (loginAddress.isEmpty()) {
            QCOMPARE(int(logins.size()), 0);
            QCOMPARE(dev.LoginHandle, 0);
            QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_LOGGED_OUT));
            return;
        }
        QCOMPARE(int(logins.size()), 1);
        QCOMPARE(logins[0].address, loginAddress);
        QCOMPARE(logins[0].port, loginPort);
        QCOMPARE(logins[0].mode, loginMode);
        // Handle 0 stands for no session throughout the record, so a login has to store something
        // else.
        QVERIFY(dev.LoginHandle != 0);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_ONLINE));
        // The answer is copied into the record; both blocks are cached.
        QCOMPARE(dev.TotalChannel, 8);
        QCOMPARE(dev.AlarmChannel, 4);
        QCOMPARE(dev.DevType, 4);
        QCOMPARE(dev.LoginWord, 77);
        QVERIFY(changed);
        if (addressMode == 2) {
            QCOMPARE(QByteArray(dev.Adress), loginAddress);
            QCOMPARE(dev.Port, loginPort);
        }
        // The name and the talk formats are read from the store, so these checks show that login
        // fetched both configuration blocks and put them there.
        QCOMPARE((*m_store)->ChannelDisplayName(id, 1), QStringLiteral("Cam 0-2"));
        TalkAudioFormatList formats;
        QCOMPARE((*m_store)->GetTalkAudioFormats(id, formats), 0);
        QCOMPARE(int(formats.count), 1);
        DeviceAlarmState st;
        // A successful login also gives the device an alarm record in the module; logouts() shows
        // when it goes away again.
        QVERIFY(m_module->AlarmStateOf(id, st));
        // Already online: nothing is done.
        m_adapters->ClearCalls();
        // Result 1 tells an existing session from a new login, which is 0. Without this check a
        // repeated request would open a second session on the device.
        QCOMPARE(m_module->LoginDevice(id, changed), 1);
        QCOMPARE(int(m_adapters->Calls("login").size()), 0);
    }

    // The rows separate two kinds of failure: -1 when no attempt can be made, as with maker 9 that
    // has no adapter, and -2 when an attempt was made and did not end in a usable session. The
    // counts of 16 differ from the record's 4, so an answer copied by mistake would show.
    void failedAttemptsChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("maker");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("alarms");
        QTest::newRow("wrong password") << QByteArray("bad") << kMakerA << -2 << 16 << 16;
        QTest::newRow("no adapter for the maker") << QByteArray("pw") << 9 << -1 << 16 << 16;
        // An adapter that lets counts nobody has through: the session ends.
        QTest::newRow("negative channel count") << QByteArray("pw") << kMakerA << -2 << -4 << 2;
        QTest::newRow("negative alarm count") << QByteArray("pw") << kMakerA << -2 << 4 << -1;
        QTest::newRow("channel count beyond any device") << QByteArray("pw") << kMakerA << -2 << 100000 << 2;
    }
    void failedAttemptsChangeNothing()
    {
        QFETCH(QByteArray, password);
        QFETCH(int, maker);
        QFETCH(int, result);
        QFETCH(int, channels);
        QFETCH(int, alarms);
        FakeAdapters::Device d;
        d.address = "10.0.0.1";
        d.port = 80;
        d.answer = Answer(channels, alarms);
        m_adapters->AddDevice(kMakerA, d);
        const int id = m_store->AddDevice("10.0.0.1", 80, maker, 0, "", password.constData());
        // Starts as true so that the check below proves the module clears it on failure and does
        // not merely leave it alone.
        bool changed = true;
        QCOMPARE(m_module->LoginDevice(id, changed), result);
        QVERIFY(!changed);
        const DEVICE_INFO dev = m_store->Copy(id);
        QCOMPARE(dev.LoginHandle, 0);
        QCOMPARE(dev.TotalChannel, 4);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_LOGGED_OUT));
        QVERIFY(m_parent->Take().empty());
        // In the rows with impossible counts the adapter has already granted a session, so the
        // module must log it out again before it returns -2; otherwise the device would keep a
        // session that no record names.
        QCOMPARE(m_adapters->OpenSessions(), 0);
        // An id the store does not know gives -1, the same answer as a maker without an adapter.
        QCOMPARE(m_module->LoginDevice(4242, changed), -1);
    }

    void failedConfigReadStillLogsIn()
    {
        const int id = AddLoginable("10.0.0.2", 80, kMakerA);
        // Makes the reads of the configuration blocks fail while the login itself still works. The
        // device must come online all the same; the store then simply has no channel names, and
        // GetChannelNames() answers -1.
        m_adapters->SetConfigs(false);
        bool changed = false;
        QCOMPARE(m_module->LoginDevice(id, changed), 0);
        VG_CHANNELNAME_CFG names;
        QCOMPARE((*m_store)->GetChannelNames(id, names), -1);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_ONLINE));
    }

    void changedCountsSendNotification8()
    {
        const int same = AddLoginable("10.0.0.3", 80, kMakerA, 4, 2);
        const int more = AddLoginable("10.0.0.4", 80, kMakerA, 8, 2);
        // Starts as true, so the first login has to clear it: the device answers 4 and 2, the
        // counts its record already has.
        bool changed = true;
        QCOMPARE(m_module->LoginDevice(same, changed), 0);
        QVERIFY(!changed);
        QCOMPARE(m_module->LoginDevice(more, changed), 0);
        QVERIFY(changed);
        // Two logins but one notification, for the device that went from 4 to 8 channels. The UI
        // is told of changed counts, not of each login.
        const auto sent = OfCommand(m_parent->Take(), LMSG_DEVICE_INFO_CHANGED);
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].Word(LW_DEVICE), more);
        QCOMPARE(sent[0].kind, int(LMSG_KIND_NOTIFY));
        QCOMPARE(sent[0].source, int(LMOD_LOGINDEVICE));
        QCOMPARE(sent[0].dest, int(LMOD_UI));
    }

    void deviceDeletedDuringLoginKeepsNoSession()
    {
        const int id = AddLoginable("10.0.0.5", 80, kMakerA);
        // The hook runs inside the adapter's login call, after the handle has been granted. When
        // the call returns, the record is gone, so the module has nowhere to store the handle and
        // must log the session out and answer -1.
        m_adapters->SetDuringLogin([this, id] { (*m_store)->DeleteDevice(id); });
        bool changed = false;
        QCOMPARE(m_module->LoginDevice(id, changed), -1);
        QCOMPARE(m_adapters->OpenSessions(), 0);
    }

    // Follows the request through its outcomes. The clock is not moved here, so the reconnect
    // worker makes no attempts of its own and each login call comes from a request.
    void loginRequest()
    {
        const int offline = AddLoginable("10.0.1.1", 80, kMakerA);
        const int listed = AddLoginable("10.0.1.2", 80, kMakerA);
        const int refused = m_store->AddDevice("10.0.1.3", 80, kMakerA, 0, "", "bad");
        // The adapter knows this address, so the refusal comes from the password "bad" in the
        // record and not from a missing device.
        FakeAdapters::Device d;
        d.address = "10.0.1.3";
        d.port = 80;
        d.answer = Answer(4, 2);
        m_adapters->AddDevice(kMakerA, d);

        // Not on the list and offline: -1 without an attempt.
        Deliver(Record(LMSG_LOGIN_DEVICE, LMSG_KIND_REQUEST, offline));
        auto sent = m_parent->Take();
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].kind, int(LMSG_KIND_RESPONSE));
        QCOMPARE(sent[0].result, -1);
        QCOMPARE(int(m_adapters->Calls("login").size()), 0);

        // On the list: logged in, answered 0, status sent, taken off the list.
        Deliver(Record(LMSG_AUTO_LOGIN_ON, LMSG_KIND_NOTIFY, listed));
        Deliver(Record(LMSG_AUTO_LOGIN_ON, LMSG_KIND_NOTIFY, listed));
        // The notification was delivered twice, yet the list holds the device once. A double entry
        // would get twice the visits and would outlive the login that takes the device off.
        QCOMPARE(int(m_module->ReconnectList().size()), 1);
        Deliver(Record(LMSG_LOGIN_DEVICE, LMSG_KIND_REQUEST, listed));
        sent = m_parent->Take();
        // The answer to the request comes first and the status after it; the indices below rely on
        // that order.
        QCOMPARE(int(sent.size()), 2);
        QCOMPARE(sent[0].kind, int(LMSG_KIND_RESPONSE));
        QCOMPARE(sent[0].result, 0);
        QCOMPARE(sent[0].dest, int(LMOD_UI));
        QCOMPARE(sent[1].command, int(LMSG_DEVICE_STATUS));
        QCOMPARE(sent[1].Word(LW_DEVICE), listed);
        // Word 11 of a status tells the two cases apart: it is 0 after a login or a plain logout,
        // and it carries the session's handle when the connection was lost.
        QCOMPARE(sent[1].Word(11), 0);
        QVERIFY(!m_module->IsOnReconnectList(listed));

        // Online and asked again: 1 and a status.
        Deliver(Record(LMSG_LOGIN_DEVICE, LMSG_KIND_REQUEST, listed));
        sent = m_parent->Take();
        QCOMPARE(int(sent.size()), 2);
        QCOMPARE(sent[0].result, 1);
        QCOMPARE(sent[1].command, int(LMSG_DEVICE_STATUS));

        // Refused: -2 answered by the base, the entry back with one failure.
        Deliver(Record(LMSG_AUTO_LOGIN_ON, LMSG_KIND_NOTIFY, refused));
        Deliver(Record(LMSG_LOGIN_DEVICE, LMSG_KIND_REQUEST, refused));
        sent = m_parent->Take();
        // A refused request is answered but sends no status, because the device's state has not
        // changed.
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].kind, int(LMSG_KIND_RESPONSE));
        QCOMPARE(sent[0].result, -2);
        const auto list = m_module->ReconnectList();
        QCOMPARE(int(list.size()), 1);
        QCOMPARE(list[0].id, refused);
        // The failed request counts as one attempt, just as a failed visit by the worker would, so
        // the entry does not start its cadence afresh.
        QCOMPARE(list[0].failures, 1);
        QCOMPARE(list[0].tick, 1);

        // 204 takes it off; other requests are answered -1.
        Deliver(Record(LMSG_AUTO_LOGIN_OFF, LMSG_KIND_NOTIFY, refused));
        QVERIFY(m_module->ReconnectList().empty());
        // Command 230 is one the module does not handle; a request still gets an answer, -1, so
        // the sender is not left waiting.
        Deliver(Record(230, LMSG_KIND_REQUEST, refused));
        sent = m_parent->Take();
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].result, -1);
    }

    void reconnectCadence()
    {
        // A device that is refused four times, then let in.
        const int id = AddLoginable("10.0.2.1", 80, kMakerA);
        // Five refusals are set up, so the sixth attempt is the first that can succeed.
        m_adapters->SetRefusals(kMakerA, "10.0.2.1", 80, 5);
        Deliver(Record(LMSG_AUTO_LOGIN_ON, LMSG_KIND_NOTIFY, id));
        Seconds(22);
        const auto logins = m_adapters->Calls("login");
        // Guards the access to logins[0] below and makes sure the series reached the accepted
        // attempt.
        QVERIFY(logins.size() >= 6);
        std::vector<int64_t> at;
        for (const auto& c : logins)
            at.push_back((c.atMs - logins[0].atMs) / 1000);
        // Three visits in a row, then every fifth; the sixth attempt succeeds.
        QCOMPARE(at, (std::vector<int64_t>{0, 1, 2, 5, 10, 15}));
        // The run lasts 22 seconds, but the accepted attempt at second 15 is the last one: success
        // takes the device off the list, and a visit at second 20 would otherwise show up as a
        // seventh call.
        QCOMPARE(logins.back().handle != 0, true);
        QVERIFY(!m_module->IsOnReconnectList(id));
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_ONLINE));
        const auto status = OfCommand(m_parent->Take(), LMSG_DEVICE_STATUS);
        // Five failures and one success give a single status. Failed attempts by the worker stay
        // silent, so the UI is not told again and again about a device that is still offline.
        QCOMPARE(int(status.size()), 1);
        QCOMPARE(status[0].Word(11), 0);
    }

    // A device without an address (the stand-in of a device a damaged
    // catalogue lost) is never tried: notification 203 does not put it on
    // the reconnect list and a login request is refused without an attempt.
    // Given its address back, it logs in as any device.
    void deviceWithoutAddressIsNeverTried()
    {
        const int id = m_store->AddDevice("", 0, kMakerA);
        QVERIFY(id > 0);
        Deliver(Record(LMSG_AUTO_LOGIN_ON, LMSG_KIND_NOTIFY, id));
        QVERIFY(!m_module->IsOnReconnectList(id));
        // Twelve passes are long enough for several attempts of a listed device, at offsets 0, 1,
        // 2, 5 and 10, so finding no login call shows that the worker skips this one.
        Seconds(12);
        bool changed = false;
        QCOMPARE(m_module->LoginDevice(id, changed), -1);
        QCOMPARE(int(m_adapters->Calls("login").size()), 0);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_LOGGED_OUT));
        QVERIFY(OfCommand(m_parent->Take(), LMSG_DEVICE_STATUS).empty());

        FakeAdapters::Device d;
        d.address = "10.0.2.9";
        d.port = 80;
        d.answer = Answer(4, 2);
        m_adapters->AddDevice(kMakerA, d);
        // Changes a copy and hands it back through UpdateDevice(), as an edit of the device would.
        // The address alone does not put the device on the list; that takes the notification that
        // follows.
        DEVICE_INFO given = m_store->Copy(id);
        DEVICE_INFO::SetText(given.Adress, "10.0.2.9");
        given.Port = 80;
        QCOMPARE((*m_store)->UpdateDevice(id, given), 0);
        Deliver(Record(LMSG_AUTO_LOGIN_ON, LMSG_KIND_NOTIFY, id));
        QVERIFY(m_module->IsOnReconnectList(id));
        Seconds(1);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_ONLINE));
    }

    void twoEntriesShareTheCadence()
    {
        // Each entry is visited every second pass; its attempts follow its own
        // visits: the first three, then every fifth.
        const int a = m_store->AddDevice("10.0.2.5", 80, kMakerA, 0, "", "bad");
        const int b = m_store->AddDevice("10.0.2.6", 80, kMakerA, 0, "", "bad");
        for (const char* addr : {"10.0.2.5", "10.0.2.6"}) {
            FakeAdapters::Device d;
            d.address = addr;
            d.port = 80;
            m_adapters->AddDevice(kMakerA, d);
        }
        Deliver(Record(LMSG_AUTO_LOGIN_ON, LMSG_KIND_NOTIFY, a));
        Deliver(Record(LMSG_AUTO_LOGIN_ON, LMSG_KIND_NOTIFY, b));
        // Times are measured from before the first pass, so the first possible attempt is at
        // second 1, unlike in reconnectCadence(), which counts from the first attempt.
        const int64_t start = m_clock->NowMs();
        Seconds(23);
        std::vector<int64_t> atA, atB;
        for (const auto& c : m_adapters->Calls("login"))
            (c.address == "10.0.2.5" ? atA : atB).push_back((c.atMs - start) / 1000);
        // Counting A's visits from 0, visit n falls at second 1 + 2n. Attempts at visits 0, 1, 2,
        // 5 and 10 give seconds 1, 3, 5, 11 and 21; B runs one second later. The next would be
        // visit 15, at seconds 31 and 32, beyond the 23 run here.
        QCOMPARE(atA, (std::vector<int64_t>{1, 3, 5, 11, 21}));
        QCOMPARE(atB, (std::vector<int64_t>{2, 4, 6, 12, 22}));
        QVERIFY(m_parent->Take().empty());
    }

    // One pass handles one entry, whatever the length of the list, so four entries need four
    // seconds. This keeps a long list of offline devices from causing a burst of logins.
    void reconnectTakesOneEntryPerSecond()
    {
        std::vector<int> ids;
        for (int i = 0; i < 3; ++i) {
            const QByteArray a = "10.0.3." + QByteArray::number(i + 1);
            ids.push_back(AddLoginable(a.constData(), 80, kMakerA));
            Deliver(Record(LMSG_AUTO_LOGIN_ON, LMSG_KIND_NOTIFY, ids.back()));
        }
        // Maker 7 has no adapter. The notification is delivered for it all the same, and its entry
        // takes up a pass of its own before it is dropped, so the fourth second is needed to empty
        // the list.
        const int unknownMaker = m_store->AddDevice("10.0.3.9", 80, 7);
        Deliver(Record(LMSG_AUTO_LOGIN_ON, LMSG_KIND_NOTIFY, unknownMaker));
        Seconds(1);
        QCOMPARE(int(m_adapters->Calls("login").size()), 1);
        Seconds(2);
        QCOMPARE(int(m_adapters->Calls("login").size()), 3);
        // The device without an adapter is dropped from the list.
        Seconds(1);
        QVERIFY(m_module->ReconnectList().empty());
        for (int id : ids)
            QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_ONLINE));
    }

    void lostConnectionCycle()
    {
        const int id = AddLoginable("10.0.4.1", 80, kMakerA);
        bool changed = false;
        QCOMPARE(m_module->LoginDevice(id, changed), 0);
        const int handle = m_store->Copy(id).LoginHandle;
        m_parent->Take();

        // Reported lost once, even when the adapter tells twice.
        QVERIFY(m_adapters->FireDisconnect(kMakerA, handle));
        QVERIFY(m_adapters->FireDisconnect(kMakerA, handle));
        auto sent = OfCommand(m_parent->Take(), LMSG_DEVICE_STATUS);
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].Word(11), handle);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_LOST));
        // The lost session's handle stays in the record until the logout: the adapter still has to
        // close that session, and later requests are matched against this handle.
        QCOMPARE(m_store->Copy(id).LoginHandle, handle);

        // The UI asks for the logout of the lost connection.
        StreamState open;
        // Gives the device an open stream, so that the logout below has stream state to reset. The
        // switch flag is not set here, yet it must be set afterwards.
        open.Open = 1;
        open.StreamType = 1;
        open.OpenAnswered = 1;
        (*m_store)->SetStreamState(CDataManager::ChannelKey(id, 0), open);
        // One refusal makes the worker fail on its first pass and succeed on the second, hence the
        // two seconds further down.
        m_adapters->SetRefusals(kMakerA, "10.0.4.1", 80, 1);
        Deliver(Record(LMSG_LOGOUT_DEVICE, LMSG_KIND_NOTIFY, id, handle, CLoginDeviceMdl::LOGOUT_LOST_CONNECTION));
        const auto logouts = m_adapters->Calls("logout");
        QCOMPARE(int(logouts.size()), 1);
        QCOMPARE(logouts[0].handle, handle);
        QCOMPARE(m_store->Copy(id).LoginHandle, 0);
        // The logout clears the handle but leaves the state at lost, where a plain logout would
        // set it to logged out. Nor is a status sent, since the UI asked for this step itself and
        // has already heard of the loss.
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_LOST));
        StreamState closed;
        QVERIFY((*m_store)->GetStreamState(CDataManager::ChannelKey(id, 0), closed));
        QCOMPARE(closed.Open, 0);
        QCOMPARE(closed.OpenAnswered, 1);
        // Both answered flags end up set although the stream is closed, so no open or switch
        // request is still marked as pending on the session that is gone.
        QCOMPARE(closed.SwitchAnswered, 1);
        QVERIFY(m_module->IsOnReconnectList(id));
        QVERIFY(m_parent->Take().empty());

        // A second request for the same session changes nothing.
        Deliver(Record(LMSG_LOGOUT_DEVICE, LMSG_KIND_NOTIFY, id, handle, CLoginDeviceMdl::LOGOUT_LOST_CONNECTION));
        // The record's handle is 0 by now, so the request no longer matches a session; the
        // reconnect entry must be neither doubled nor lost.
        QCOMPARE(int(m_module->ReconnectList().size()), 1);

        // The worker: refused once, then in.
        Seconds(2);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_ONLINE));
        const int newHandle = m_store->Copy(id).LoginHandle;
        QVERIFY(newHandle != 0 && newHandle != handle);
        sent = OfCommand(m_parent->Take(), LMSG_DEVICE_STATUS);
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].Word(11), 0);

        // A late logout for the old session leaves the new one alone.
        Deliver(Record(LMSG_LOGOUT_DEVICE, LMSG_KIND_NOTIFY, id, handle, CLoginDeviceMdl::LOGOUT_LOST_CONNECTION));
        // The request names the old handle and the record holds the new one. Matching the two is
        // what keeps a delayed message from closing the session that has just been won back.
        QCOMPARE(m_store->Copy(id).LoginHandle, newHandle);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_ONLINE));
    }

    // The session drops right after the login answer, before the module has
    // stored its handle: the device is reported lost with that handle, is not
    // online, goes back on the reconnect list and is logged in again.
    void sessionLostWhileLoggingIn_data()
    {
        QTest::addColumn<int>("when");   // -1 inside the login call, else the block read
        QTest::newRow("before the login call returns") << -1;
        QTest::newRow("during the read of block 1") << int(LOGIN_CFG_CHANNEL_NAMES);
        QTest::newRow("during the read of block 2") << int(LOGIN_CFG_TALK_FORMATS);
    }
    // Breaks the session at a chosen point inside LoginDevice() and then runs the normal
    // lost-connection cycle. The disconnect names a handle that no record holds yet, so the module
    // has to remember it until the login is about to finish.
    void sessionLostWhileLoggingIn()
    {
        QFETCH(int, when);
        const int id = AddLoginable("10.0.4.7", 80, kMakerA);
        std::atomic<int> dropped{0};
        auto drop = [this, &dropped] {
            // The store does not have the handle yet, so it is taken from the adapter's last
            // recorded login call.
            dropped = m_adapters->Calls("login").back().handle;
            QVERIFY(m_adapters->FireDisconnect(kMakerA, dropped));
        };
        if (when < 0)
            m_adapters->SetDuringLogin(drop);
        else
            m_adapters->SetDuringConfig(when, drop);

        Deliver(Record(LMSG_AUTO_LOGIN_ON, LMSG_KIND_NOTIFY, id));
        Deliver(Record(LMSG_LOGIN_DEVICE, LMSG_KIND_REQUEST, id));
        const int handle = dropped;
        QVERIFY(handle != 0);
        auto sent = m_parent->Take();
        const auto answers = OfCommand(sent, LMSG_LOGIN_DEVICE);
        QCOMPARE(int(answers.size()), 1);
        // The adapter accepted the login, but its session was gone before the module finished, so
        // the request is answered as a failed attempt.
        QCOMPARE(answers[0].result, -2);
        auto status = OfCommand(sent, LMSG_DEVICE_STATUS);
        QCOMPARE(int(status.size()), 1);
        QCOMPARE(status[0].Word(LW_DEVICE), id);
        QCOMPARE(status[0].Word(11), handle);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_LOST));
        // Although the login failed, the handle is stored, because the UI's logout has to name a
        // session that the record confirms and that the adapter can close.
        QCOMPARE(m_store->Copy(id).LoginHandle, handle);
        QVERIFY(m_module->IsOnReconnectList(id));

        // The UI logs the lost session out; the worker brings the device back.
        Deliver(Record(LMSG_LOGOUT_DEVICE, LMSG_KIND_NOTIFY, id, handle, CLoginDeviceMdl::LOGOUT_LOST_CONNECTION));
        const auto logouts = m_adapters->Calls("logout");
        QCOMPARE(int(logouts.size()), 1);
        QCOMPARE(logouts[0].handle, handle);
        QCOMPARE(int(m_module->ReconnectList().size()), 1);
        Seconds(2);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_ONLINE));
        const int again = m_store->Copy(id).LoginHandle;
        QVERIFY(again != 0 && again != handle);
        status = OfCommand(m_parent->Take(), LMSG_DEVICE_STATUS);
        QCOMPARE(int(status.size()), 1);
        QCOMPARE(status[0].Word(11), 0);
        // Two sessions were opened and one is left; more than one would mean that the dropped
        // session was not logged out.
        QCOMPARE(m_adapters->OpenSessions(), 1);
    }

    // The session drops after the login has stored its handle and before the
    // device is reported online (here while the older session it replaces is
    // logged out, the adapter call in that stretch): the loss is the last the
    // UI hears of the device, never followed by a report of it online, and
    // the lost-connection cycle brings it back.
    void sessionLostBeforeItIsReportedOnline_data()
    {
        QTest::addColumn<bool>("byRequest");   // else by the reconnect worker
        QTest::newRow("login request") << true;
        QTest::newRow("reconnect worker") << false;
    }
    // Covers the stretch after the handle is stored, where the disconnect callback can already
    // find the device. The first session is lost but not logged out, so the next login has an old
    // handle to replace, and that logout is where the hook drops the new session.
    void sessionLostBeforeItIsReportedOnline()
    {
        QFETCH(bool, byRequest);
        const int id = AddLoginable("10.0.4.8", 80, kMakerA);
        bool changed = false;
        QCOMPARE(m_module->LoginDevice(id, changed), 0);
        const int first = m_store->Copy(id).LoginHandle;
        QVERIFY(m_adapters->FireDisconnect(kMakerA, first));
        m_parent->Take();

        // Atomic because in the row without a request the hook runs on the reconnect worker's
        // thread while this function reads the value afterwards.
        std::atomic<int> dropped{0};
        m_adapters->SetDuringLogout(kMakerA, first, [this, &dropped] {
            dropped = m_adapters->Calls("login").back().handle;
            QVERIFY(m_adapters->FireDisconnect(kMakerA, dropped));
        });
        Deliver(Record(LMSG_AUTO_LOGIN_ON, LMSG_KIND_NOTIFY, id));
        if (byRequest)
            Deliver(Record(LMSG_LOGIN_DEVICE, LMSG_KIND_REQUEST, id));
        else
            Seconds(1);
        const int handle = dropped;
        QVERIFY(handle != 0 && handle != first);
        const auto sent = m_parent->Take();
        const auto answers = OfCommand(sent, LMSG_LOGIN_DEVICE);
        QCOMPARE(int(answers.size()), byRequest ? 1 : 0);
        if (byRequest)
            QCOMPARE(answers[0].result, 0);
        auto status = OfCommand(sent, LMSG_DEVICE_STATUS);
        // One status, carrying the new handle. A second one with word 11 at 0 would make the UI
        // show the device online after it had been lost.
        QCOMPARE(int(status.size()), 1);
        QCOMPARE(status[0].Word(LW_DEVICE), id);
        QCOMPARE(status[0].Word(11), handle);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_LOST));
        QCOMPARE(m_store->Copy(id).LoginHandle, handle);

        Deliver(Record(LMSG_LOGOUT_DEVICE, LMSG_KIND_NOTIFY, id, handle, CLoginDeviceMdl::LOGOUT_LOST_CONNECTION));
        QVERIFY(m_module->IsOnReconnectList(id));
        Seconds(1);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_ONLINE));
        const int again = m_store->Copy(id).LoginHandle;
        QVERIFY(again != 0 && again != handle);
        status = OfCommand(m_parent->Take(), LMSG_DEVICE_STATUS);
        QCOMPARE(int(status.size()), 1);
        QCOMPARE(status[0].Word(11), 0);
        QCOMPARE(m_adapters->OpenSessions(), 1);
    }

    // Logged in again before the logout of the lost session was asked for:
    // the older session is logged out once, when its handle is replaced; the
    // late request for it leaves the newer login alone.
    void replacedSessionIsLoggedOutOnce()
    {
        const int id = AddLoginable("10.0.4.9", 80, kMakerA);
        bool changed = false;
        QCOMPARE(m_module->LoginDevice(id, changed), 0);
        const int first = m_store->Copy(id).LoginHandle;
        QVERIFY(m_adapters->FireDisconnect(kMakerA, first));
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_LOST));
        m_parent->Take();

        // Counts by maker as well as by handle, because two adapters may give out the same number.
        auto logoutsOf = [this](int handle) {
            int n = 0;
            for (const auto& c : m_adapters->Calls("logout"))
                n += c.maker == kMakerA && c.handle == handle ? 1 : 0;
            return n;
        };
        Deliver(Record(LMSG_AUTO_LOGIN_ON, LMSG_KIND_NOTIFY, id));
        Seconds(1);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_ONLINE));
        const int second = m_store->Copy(id).LoginHandle;
        QVERIFY(second != 0 && second != first);
        // The worker's login found the lost session's handle in the record and closed that session
        // when it stored its own. Leaving this to the UI's request would not work, as that request
        // no longer matches the record.
        QCOMPARE(logoutsOf(first), 1);
        QCOMPARE(logoutsOf(second), 0);
        QCOMPARE(m_adapters->OpenSessions(), 1);

        Deliver(Record(LMSG_LOGOUT_DEVICE, LMSG_KIND_NOTIFY, id, first, CLoginDeviceMdl::LOGOUT_LOST_CONNECTION));
        QCOMPARE(logoutsOf(first), 1);
        QCOMPARE(logoutsOf(second), 0);
        QCOMPARE(m_store->Copy(id).LoginHandle, second);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_ONLINE));
        // The late request must not list the device either; an online device on the list would be
        // visited for nothing.
        QVERIFY(!m_module->IsOnReconnectList(id));

        // At shut-down only the current session is left to close.
        m_adapters->ClearCalls();
        m_module.reset();
        QCOMPARE(logoutsOf(first), 0);
        QCOMPARE(logoutsOf(second), 1);
        QCOMPARE(m_adapters->OpenSessions(), 0);
        Build();
    }

    void equalHandlesOfTwoAdapters()
    {
        const int a = AddLoginable("10.0.5.1", 80, kMakerA);
        const int b = AddLoginable("10.0.5.2", 80, kMakerB);
        bool changed = false;
        QCOMPARE(m_module->LoginDevice(a, changed), 0);
        QCOMPARE(m_module->LoginDevice(b, changed), 0);
        // The case depends on this: the adapters number their sessions independently, so both
        // devices hold the same handle and can be told apart only by the adapter a callback comes
        // from.
        QCOMPARE(m_store->Copy(a).LoginHandle, m_store->Copy(b).LoginHandle);
        const int handle = m_store->Copy(b).LoginHandle;
        m_parent->Take();

        // An alarm from maker B's session reaches B only.
        QByteArray states(32, '\0');
        // One of 32 input states is on, which is enough to raise a single alarm.
        states[1] = 1;
        QVERIFY(m_adapters->FireMessage(kMakerB, handle, ALARM_INPUT, states, 32));
        // The alarm message is passed to a worker, so the parent can be read only after the
        // workers are idle again. A disconnect, as in the next step, shows its effect without such
        // a wait.
        QVERIFY(m_clock->WaitForIdle(CLoginDeviceMdl::WORKER_COUNT));
        auto alarms = OfCommand(m_parent->Take(), LMSG_ALARM);
        QCOMPARE(int(alarms.size()), 1);
        QCOMPARE(alarms[0].Word(LW_DEVICE), b);

        // B's session is lost: A stays online.
        QVERIFY(m_adapters->FireDisconnect(kMakerB, handle));
        QCOMPARE((*m_store)->GetDeviceState(b), int(DEVICE_STATE_LOST));
        QCOMPARE((*m_store)->GetDeviceState(a), int(DEVICE_STATE_ONLINE));
        auto sent = OfCommand(m_parent->Take(), LMSG_DEVICE_STATUS);
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].Word(LW_DEVICE), b);

        // A disconnect of a handle no device holds changes nothing.
        QVERIFY(m_adapters->FireDisconnect(kMakerA, 999));
        QVERIFY(m_parent->Take().empty());
    }

    // A device can hold a second handle for configuration. Its loss clears that handle and sends
    // nothing, since the device's login state does not depend on it; the same number from another
    // maker's adapter must not touch it.
    void configSessionDisconnectClearsItsHandle()
    {
        const int id = AddLoginable("10.0.6.1", 80, kMakerA);
        (*m_store)->EditDevice(id, [](DEVICE_INFO& d) { d.ConfigHandle = 55; });
        QVERIFY(m_adapters->FireDisconnect(kMakerB, 55));
        QCOMPARE(m_store->Copy(id).ConfigHandle, 55);
        QVERIFY(m_adapters->FireDisconnect(kMakerA, 55));
        QCOMPARE(m_store->Copy(id).ConfigHandle, 0);
        QVERIFY(m_parent->Take().empty());
    }

    void logouts()
    {
        const int id = AddLoginable("10.0.7.1", 80, kMakerA);
        // Logged out already: nothing is done, nothing is sent.
        Deliver(Record(LMSG_LOGOUT_DEVICE, LMSG_KIND_NOTIFY, id, 0, 0));
        QVERIFY(m_parent->Take().empty());
        QCOMPARE(int(m_adapters->Calls("logout").size()), 0);

        bool changed = false;
        QCOMPARE(m_module->LoginDevice(id, changed), 0);
        const int handle = m_store->Copy(id).LoginHandle;
        m_parent->Take();
        // With handle 0 the record asks for a plain logout of whatever session the device has. It
        // ends in the state logged out and one status with word 11 at 0.
        Deliver(Record(LMSG_LOGOUT_DEVICE, LMSG_KIND_NOTIFY, id, 0, 0));
        auto calls = m_adapters->Calls("logout");
        QCOMPARE(int(calls.size()), 1);
        QCOMPARE(calls[0].handle, handle);
        QCOMPARE(m_store->Copy(id).LoginHandle, 0);
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_LOGGED_OUT));
        auto sent = OfCommand(m_parent->Take(), LMSG_DEVICE_STATUS);
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].Word(11), 0);
        DeviceAlarmState st;
        // A plain logout keeps the alarm record, in contrast to the logout of a device being
        // deleted below.
        QVERIFY(m_module->AlarmStateOf(id, st));

        // Logout of a device being deleted: the maker's adapter, the alarm record
        // erased, the store untouched.
        QCOMPARE(m_module->LoginDevice(id, changed), 0);
        const int h2 = m_store->Copy(id).LoginHandle;
        m_adapters->ClearCalls();
        // The nonzero handle marks this form, as the last word is 0 here just as in the plain
        // logout above. The record carries the handle and the maker itself, so the session can be
        // closed even when the store no longer has the device.
        Deliver(Record(LMSG_LOGOUT_DEVICE, LMSG_KIND_NOTIFY, id, h2, kMakerA));
        calls = m_adapters->Calls("logout");
        QCOMPARE(int(calls.size()), 1);
        QCOMPARE(calls[0].handle, h2);
        QVERIFY(!m_module->AlarmStateOf(id, st));
        // The handle is still in the record although the session is closed: this path goes by the
        // message alone and leaves the store to whoever deletes the device.
        QCOMPARE(m_store->Copy(id).LoginHandle, h2);
    }

    void deviceLostNotification()
    {
        const int id = AddLoginable("10.0.8.1", 80, kMakerA);
        bool changed = false;
        QCOMPARE(m_module->LoginDevice(id, changed), 0);
        const int handle = m_store->Copy(id).LoginHandle;
        m_parent->Take();
        // The notification has the same effect as a disconnect from the adapter: state lost,
        // handle kept, and one status carrying that handle.
        Deliver(Record(LMSG_DEVICE_LOST, LMSG_KIND_NOTIFY, id));
        QCOMPARE((*m_store)->GetDeviceState(id), int(DEVICE_STATE_LOST));
        auto sent = OfCommand(m_parent->Take(), LMSG_DEVICE_STATUS);
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].Word(11), handle);
        // A device on the reconnect list is left alone.
        const int other = AddLoginable("10.0.8.2", 80, kMakerA);
        Deliver(Record(LMSG_AUTO_LOGIN_ON, LMSG_KIND_NOTIFY, other));
        Deliver(Record(LMSG_DEVICE_LOST, LMSG_KIND_NOTIFY, other));
        QVERIFY(m_parent->Take().empty());
    }

    void deleteIfOffline()
    {
        const int id = AddLoginable("10.0.9.1", 80, kMakerA);
        bool changed = false;
        QCOMPARE(m_module->LoginDevice(id, changed), 0);
        LogicMsg m = Record(0, LMSG_KIND_NOTIFY, id);
        // An online device is refused with -1 and stays in the store, so a deletion cannot leave
        // an open session behind without its record.
        QCOMPARE(m_module->DeleteIfOffline(m), -1);
        (*m_store)->SetDeviceState(id, DEVICE_STATE_LOST);
        // Lost counts as offline, so it is the state that decides here; the record still has the
        // handle from the login above.
        QCOMPARE(m_module->DeleteIfOffline(m), 0);
        QCOMPARE((*m_store)->GetDevice(id), static_cast<DEVICE_INFO*>(nullptr));
    }

    void shutDownLogsEveryDeviceOut()
    {
        const int a = AddLoginable("10.0.10.1", 80, kMakerA);
        const int b = AddLoginable("10.0.10.2", 80, kMakerB);
        bool changed = false;
        QCOMPARE(m_module->LoginDevice(a, changed), 0);
        QCOMPARE(m_module->LoginDevice(b, changed), 0);
        (*m_store)->EditDevice(b, [](DEVICE_INFO& d) { d.ConfigHandle = 31; });
        m_adapters->ClearCalls();
        m_module.reset();
        const auto calls = m_adapters->Calls("logout");
        // Three calls for two devices: the login sessions of a and b, and the configuration
        // session of b with handle 31, which is also closed through its maker's adapter.
        QCOMPARE(int(calls.size()), 3);
        QCOMPARE(m_adapters->OpenSessions(), 0);
        QCOMPARE(m_store->Copy(a).LoginHandle, 0);
        QCOMPARE((*m_store)->GetDeviceState(b), int(DEVICE_STATE_LOGGED_OUT));
        Build();
    }
};

// Provides a main() with a QCoreApplication, so the test runs without a display. The moc output is
// included below it because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestLoginModule)
#include "tst_login_module.moc"
