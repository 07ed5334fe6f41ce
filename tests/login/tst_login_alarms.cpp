// Device alarms: adapter messages through the device-message callback, the
// alarm worker's comparison and the hold pass, on a manual clock. Every row
// is a timeline of messages and the alarm notifications it must produce.
#include "tests/login/LoginTestUtil.h"

namespace {

// One adapter message. The length is handed over separately from the bytes, so a row can claim
// fewer or more channels than the 32 that are read, or a negative number.
struct Step {
    int at = 0;          // seconds after the login
    int type = 0;
    QByteArray states;   // what the adapter hands over
    int length = 32;
};
struct Alarm {
    int at, type, channel, on;
    bool operator==(const Alarm& o) const
    {
        return at == o.at && type == o.type && channel == o.channel && on == o.on;
    }
};

// One byte per channel, 1 for active. Each channel must lie below size, which is why the rows with
// channels 33 and 299 pass a larger one.
QByteArray States(std::initializer_list<int> activeChannels, int size = 32)
{
    QByteArray s(size, '\0');
    for (int c : activeChannels)
        s[c] = 1;
    return s;
}
Step At(int at, int type, std::initializer_list<int> active, int length = 32, int size = 32)
{
    Step s;
    s.at = at;
    s.type = type;
    s.states = States(active, size);
    s.length = length;
    return s;
}

} // namespace

typedef QVector<Step> Steps;
typedef QVector<Alarm> Alarms;
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Alarms)

namespace QTest {
template <>
char* toString(const Alarms& alarms)
{
    QByteArray text;
    for (const Alarm& a : alarms)
        text += QByteArray("(t") + QByteArray::number(a.at) + " type " + QByteArray::number(a.type) + " ch "
                + QByteArray::number(a.channel) + " on " + QByteArray::number(a.on) + ") ";
    return qstrdup(text.isEmpty() ? "none" : text.constData());
}
} // namespace QTest

class TestLoginAlarms : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestStore> m_store;
    std::shared_ptr<CManualLoginClock> m_clock;
    std::shared_ptr<FakeAdapters> m_adapters;
    std::unique_ptr<CollectingParent> m_parent;
    std::unique_ptr<CLoginDeviceMdl> m_module;
    // The store and the module's messages know the device by m_id, the adapter knows it by
    // m_handle; Fire() uses the handle and Sent() checks that the id comes out.
    int m_id = 0;
    int m_handle = 0;
    int64_t m_loginAt = 0;

    // Alarm notifications sent so far, with times relative to the login.
    Alarms Sent()
    {
        Alarms out;
        // Take() empties the parent, so a second call returns just what was sent since the first.
        for (const LogicMsg& m : OfCommand(m_parent->Take(), LMSG_ALARM)) {
            // QCOMPARE leaves its function with a bare return, which a function returning Alarms
            // cannot have; the void lambda gives it a place to return from. After a failure the
            // loop goes on, but the test is already marked as failed.
            [&] {
                QCOMPARE(m.Word(LW_DEVICE), m_id);
                QCOMPARE(m.kind, int(LMSG_KIND_NOTIFY));
                QCOMPARE(m.source, int(LMOD_LOGINDEVICE));
                QCOMPARE(m.dest, int(LMOD_UI));
            }();
            // Word 11 is the absolute time in seconds; taking off the login time gives the row's
            // scale.
            out.push_back(Alarm{int(m.Word(11) - m_loginAt), m.Word(5), m.Word(LW_CHANNEL), m.Word(6)});
        }
        return out;
    }
    // Sends the step now, whatever its "at" says; the caller brings the clock there first. The
    // wait lets the alarm worker finish the message before time moves on.
    void Fire(const Step& s)
    {
        QVERIFY(m_adapters->FireMessage(0, m_handle, s.type, s.states, s.length));
        QVERIFY(m_clock->WaitForIdle(CLoginDeviceMdl::WORKER_COUNT));
    }
    void Second() { QVERIFY(m_clock->Run(1000, 1000, CLoginDeviceMdl::WORKER_COUNT)); }

private slots:
    // Runs before each test and each table row, so no alarm state carries over from one timeline
    // to the next.
    void init()
    {
        m_store.reset(new TestStore);
        m_clock = std::make_shared<CManualLoginClock>();
        m_adapters = std::make_shared<FakeAdapters>(std::vector<int>{0}, m_clock.get());
        m_parent.reset(new CollectingParent);
        LoginEnvironment env;
        env.adapters = m_adapters;
        env.resolver = std::make_shared<FakeResolver>();
        env.clock = m_clock;
        m_module.reset(new CLoginDeviceMdl(m_parent.get(), env));
        QVERIFY(m_clock->WaitForIdle(CLoginDeviceMdl::WORKER_COUNT));
        FakeAdapters::Device d;
        // Address and port must match those of the store's record below, or the login finds no
        // device.
        d.address = "10.9.0.1";
        d.port = 80;
        d.answer = Answer(32, 32);
        m_adapters->AddDevice(0, d);
        m_id = m_store->AddDevice("10.9.0.1", 80, 0);
        bool changed = false;
        QCOMPARE(m_module->LoginDevice(m_id, changed), 0);
        m_handle = m_store->Copy(m_id).LoginHandle;
        // The zero point of all row times. The clock moves only when a test runs it, so step 0
        // falls in the same second.
        m_loginAt = m_clock->NowSeconds();
        m_parent->Take();
    }
    void cleanup()
    {
        // The module was given a raw pointer to the parent and works on the store, so it goes
        // first.
        m_module.reset();
        m_parent.reset();
        m_store.reset();
    }

    // An alarm that is still on is ended by the hold pass ten seconds after its start, except disk
    // errors. An off message ends inputs, tampering and disk alarms at once, but not motion.
    void timeline_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<Alarms>("expected");
        const int IN = ALARM_INPUT, MD = ALARM_MOTION, TA = ALARM_VIDEO_TAMPER, VL = ALARM_VIDEO_LOSS,
                  DF = ALARM_DISK_FULL, DE = ALARM_DISK_ERROR;

        QTest::newRow("all channels off after login") << Steps{At(0, MD, {}), At(0, IN, {})} << Alarms{};
        QTest::newRow("alarm input on, then off")
            << Steps{At(0, IN, {3}), At(2, IN, {})} << Alarms{{0, IN, 3, 1}, {2, IN, 3, 0}};
        // Both inputs were ended at 10, so the off message at 14 finds no change and adds nothing.
        QTest::newRow("two inputs, held until the hold pass ends them once")
            << Steps{At(0, IN, {0, 5}), At(14, IN, {})}
            << Alarms{{0, IN, 0, 1}, {0, IN, 5, 1}, {10, IN, 0, 0}, {10, IN, 5, 0}};
        QTest::newRow("motion off before the hold time")
            << Steps{At(0, MD, {0}), At(4, MD, {})} << Alarms{{0, MD, 0, 1}, {10, MD, 0, 0}};
        QTest::newRow("motion off after the hold time: one end")
            << Steps{At(0, MD, {0}), At(12, MD, {})} << Alarms{{0, MD, 0, 1}, {10, MD, 0, 0}};
        // The state is cleared at 10, so the message at 11 is a new start. The one at 12 neither
        // repeats it nor extends the hold: the end comes at 11 + 10 = 21.
        QTest::newRow("motion still reported after the hold is raised again")
            << Steps{At(0, MD, {0}), At(11, MD, {0}), At(12, MD, {0})}
            << Alarms{{0, MD, 0, 1}, {10, MD, 0, 0}, {11, MD, 0, 1}, {21, MD, 0, 0}};
        // The run stops 3 seconds after the last entry, at about 20, so the second hold, due at
        // 27, is not seen.
        QTest::newRow("video loss held: its end once, not every second")
            << Steps{At(0, VL, {2}), At(16, VL, {}), At(17, VL, {2})}
            << Alarms{{0, VL, 2, 1}, {10, VL, 2, 0}, {17, VL, 2, 1}};
        QTest::newRow("tampering ended by the device before the hold")
            << Steps{At(0, TA, {1}), At(3, TA, {})} << Alarms{{0, TA, 1, 1}, {3, TA, 1, 0}};
        QTest::newRow("disk full of length 32 changes nothing") << Steps{At(0, DF, {0, 1, 2})} << Alarms{};
        QTest::newRow("disk full of length 1, on and off")
            << Steps{At(0, DF, {0}, 1, 1), At(3, DF, {}, 1, 1)} << Alarms{{0, DF, 0, 1}, {3, DF, 0, 0}};
        // Still on at 13, past the ten seconds, so the hold pass leaves this kind alone.
        QTest::newRow("disk error stays until the device ends it")
            << Steps{At(0, DE, {7}), At(13, DE, {})} << Alarms{{0, DE, 7, 1}, {13, DE, 7, 0}};
        QTest::newRow("length 40: states past 32 are not read")
            << Steps{At(0, MD, {31, 33}, 40, 40)} << Alarms{{0, MD, 31, 1}, {10, MD, 31, 0}};
        QTest::newRow("length 300: cut to the message and to 32")
            << Steps{At(0, IN, {0, 299}, 300, 300), At(2, IN, {}, 300, 300)}
            << Alarms{{0, IN, 0, 1}, {2, IN, 0, 0}};
        // Channel 6 is set in the bytes but lies past length 4, so just channel 2 is raised.
        QTest::newRow("length 4 reads four channels")
            << Steps{At(0, IN, {2, 6}, 4)} << Alarms{{0, IN, 2, 1}, {10, IN, 2, 0}};
        QTest::newRow("negative length") << Steps{At(0, IN, {0}, -5)} << Alarms{};
        QTest::newRow("unknown kind") << Steps{At(0, 9, {0}), At(0, -1, {0})} << Alarms{};
    }
    void timeline()
    {
        QFETCH(Steps, steps);
        QFETCH(Alarms, expected);
        int last = 0;
        for (const Step& s : steps)
            last = std::max(last, s.at);
        for (const Alarm& a : expected)
            last = std::max(last, a.at);
        // Three spare seconds, so that an end sent again on a later pass would show up as an extra
        // entry.
        last += 3;
        // The steps of second t go out before the clock moves from t to t + 1. The hold pass of
        // second 10 therefore runs at the end of round 9, ahead of a step at 10.
        for (int t = 0; t <= last; ++t) {
            for (const Step& s : steps)
                if (s.at == t)
                    Fire(s);
            Second();
        }
        QCOMPARE(Sent(), expected);
    }

    void messagesWithoutADeviceAreDropped()
    {
        // No device holds the handle.
        QVERIFY(m_adapters->FireMessage(0, m_handle + 100, ALARM_INPUT, States({0}), 32));
        QCOMPARE(m_module->AlarmQueueLength(), 0);
        // The device's alarm record is gone with its deletion.
        LogicMsg erase = Record(LMSG_LOGOUT_DEVICE, LMSG_KIND_NOTIFY, m_id, m_handle, 0);
        // This message carries the handle, where the log-out in logoutResetsTheStates has 0. That
        // one keeps the alarm record and just clears it.
        m_module->PostMsg(erase);
        QCOMPARE(m_module->ProcessOneMessage(), 0);
        m_adapters->ClearCalls();
        (*m_store)->EditDevice(m_id, [this](DEVICE_INFO& d) { d.LoginHandle = m_handle; });
        // The store's record has just been given the old handle back, so the handle is found again
        // and the missing alarm record is what drops the message.
        QVERIFY(m_adapters->FireMessage(0, m_handle, ALARM_INPUT, States({0}), 32));
        QVERIFY(m_clock->WaitForIdle(CLoginDeviceMdl::WORKER_COUNT));
        // The queue would also be empty after the worker had taken the message, so Sent() is
        // checked as well.
        QCOMPARE(m_module->AlarmQueueLength(), 0);
        QCOMPARE(Sent(), Alarms{});
    }

    void logoutResetsTheStates()
    {
        Fire(At(0, ALARM_INPUT, {1}));
        QCOMPARE(Sent().size(), 1);
        LogicMsg logout = Record(LMSG_LOGOUT_DEVICE, LMSG_KIND_NOTIFY, m_id, 0, 0);
        m_module->PostMsg(logout);
        QCOMPARE(m_module->ProcessOneMessage(), 0);
        DeviceAlarmState st;
        // The record outlives a log-out, with its states back to 0.
        QVERIFY(m_module->AlarmStateOf(m_id, st));
        QCOMPARE(int(st.alarmInput.active[1]), 0);
        QCOMPARE(st.deviceId, m_id);
        // Twelve seconds go past the ten-second hold; a state left active would send its end here.
        m_clock->Run(12000, 1000, CLoginDeviceMdl::WORKER_COUNT);
        QCOMPARE(Sent(), Alarms{});
    }

    // The input goes on at 0 and off at 2, then ten more seconds pass before the sweep is called
    // by hand at 12.
    void sweepReportsEndedAlarmsOnce()
    {
        Fire(At(0, ALARM_INPUT, {4}));
        for (int t = 0; t < 2; ++t)
            Second();
        Fire(At(2, ALARM_INPUT, {}));
        for (int t = 2; t < 12; ++t)
            Second();
        // Drops the ordinary on and off notifications, so that what follows comes from the sweep.
        m_parent->Take();
        m_module->SweepAlarmStates();
        auto sent = OfCommand(m_parent->Take(), LMSG_ALARM);
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].Word(LW_CHANNEL), 4);
        // The sweep marks its report with 2, apart from the 1 and 0 of a start and an end.
        QCOMPARE(sent[0].Word(6), 2);
        Second();
        Second();
        Second();
        // The first sweep must have used up the ended alarm: three seconds later there is nothing
        // to report.
        m_module->SweepAlarmStates();
        QCOMPARE(int(m_parent->Take().size()), 0);
    }
};

Q_DECLARE_TYPEINFO(Step, Q_MOVABLE_TYPE);

QTEST_GUILESS_MAIN(TestLoginAlarms)
#include "tst_login_alarms.moc"
