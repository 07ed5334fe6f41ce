// The alarm handle's rules as a table: each alarm notification against the
// events it must post (4 linkage with its pending linkage, 5 pop-up), for
// sources with and without linked actions and "Alarm/AcceptAll" on and off.
#include "tests/login/LoginTestUtil.h"

#include "device/AlarmHandle.h"
#include "core/AlarmLinkConfig.h"
#include "core/AppContext.h"
#include "core/AlarmNotice.h"

namespace {

// A posted message cut down to what a table row states, so that a whole run of events compares as
// one list, order included.
struct Event {
    int command;
    int on;   // event 4: word 6; event 5: word 12
    bool operator==(const Event& o) const { return command == o.command && on == o.on; }
};

LogicMsg AlarmRecord(int device, int type, int channel, int on, int kind = LMSG_KIND_NOTIFY)
{
    // Cleared first, so the words not set here are 0. Word 11, the time, is a fixed number that
    // rules() expects back unchanged in the pop-up.
    LogicMsg m;
    m.Clear();
    m.command = LMSG_ALARM;
    m.kind = kind;
    m.SetWord(LW_DEVICE, device);
    m.SetWord(LW_CHANNEL, channel);
    m.SetWord(5, type);
    m.SetWord(6, on);
    m.SetWord(11, 1700000123);
    return m;
}

} // namespace

typedef QVector<Event> EventList;
Q_DECLARE_METATYPE(EventList)

namespace QTest {
// QCOMPARE calls this when two lists differ. QTest releases the text with delete[], hence qstrdup
// and not a pointer into the local byte array.
template <>
char* toString(const EventList& events)
{
    QByteArray text;
    for (const Event& e : events)
        text += "(" + QByteArray::number(e.command) + " " + QByteArray::number(e.on) + ") ";
    return qstrdup(text.isEmpty() ? "none" : text.constData());
}
} // namespace QTest

class TestAlarmHandle : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestStore> m_store;
    int m_device = 0;
    CAlarmLinkItem* m_motionItem = nullptr;

    // Empties the context's event queue in order; TakeFirstEvent returns 0 as long as it delivers
    // a message. The tests also call it just to drop leftovers.
    std::vector<LogicMsg> TakeEvents()
    {
        std::vector<LogicMsg> out;
        LogicMsg m;
        while (CAppContext::Instance()->TakeFirstEvent(m) == 0)
            out.push_back(m);
        return out;
    }
    // Gives a source an item for one alarm type. The source is looked up by device, channel and
    // channel type, so channel 2 ends up with two sources: type 1 for the alarm input and type 0
    // for video loss.
    void Link(int channel, int channelType, int type, int policies)
    {
        CAlarmLinkConfig* config = (*m_store)->AlarmLinkConfig();
        CAlarmDevice* source = config->FindDevice(uint32_t(m_device), channel, channelType);
        if (!source)
            source = config->CreateDevice(uint32_t(m_device), channel, channelType);
        CAlarmLinkItem* item = source->AddLinkItem(uint16_t(type));
        for (int i = 0; i < policies; ++i) {
            CAlarmPolicy p;
            p.DevID = uint32_t(m_device);
            p.Channel = int16_t(i);
            item->AddPolicy(p);
        }
        // Kept so that rules() can tell the configuration's own item from the one in a pending
        // linkage.
        if (channel == 0 && type == ALARM_MOTION)
            m_motionItem = item;
    }

private slots:
    void initTestCase()
    {
        m_store.reset(new TestStore);
        m_device = m_store->AddDevice("10.8.0.1", 80, 0);
        (*m_store)->AlarmLinkConfig()->ClearDevices();
        Link(0, 0, ALARM_MOTION, 2);        // motion on channel 0: two linked cameras
        Link(1, 0, ALARM_MOTION, 0);        // an item without policies
        Link(2, 1, ALARM_INPUT, 1);         // alarm input 2
        Link(2, 0, ALARM_VIDEO_LOSS, 1);    // video loss on channel 2
        // Drops whatever the set-up posted, so the first row starts with an empty queue.
        TakeEvents();
    }
    void cleanupTestCase()
    {
        // The handle posts into the context, so it goes before the context; the store comes last.
        CAlarmHandle::Destroy();
        CAppContext::Release();
        m_store.reset();
    }

    void rules_data()
    {
        QTest::addColumn<int>("device");   // 0: the test's device
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("on");
        QTest::addColumn<bool>("acceptAll");
        QTest::addColumn<int>("kind");
        QTest::addColumn<EventList>("expected");
        const int N = LMSG_KIND_NOTIFY;
        // Linkage start, linkage end and pop-up. The pop-up's second number is its word 12, which
        // is expected to be 1 even when the alarm's own on is 0, as in the "disk full, off" row.
        const Event L1{4, 1}, L0{4, 0}, P{5, 1};

        QTest::newRow("motion start, linked") << 0 << 1 << 0 << 1 << false << N << EventList{L1, P};
        QTest::newRow("motion end, linked") << 0 << 1 << 0 << 0 << false << N << EventList{L0};
        QTest::newRow("motion start, not linked") << 0 << 1 << 5 << 1 << false << N << EventList{};
        QTest::newRow("motion start, not linked, accept all") << 0 << 1 << 5 << 1 << true << N << EventList{P};
        QTest::newRow("motion end, not linked, accept all") << 0 << 1 << 5 << 0 << true << N << EventList{};
        // An item with no policies counts as not linked: neither event is posted.
        QTest::newRow("item without policies") << 0 << 1 << 1 << 1 << false << N << EventList{};
        QTest::newRow("alarm input 2 looks up channel type 1") << 0 << 0 << 2 << 1 << false << N << EventList{L1, P};
        QTest::newRow("video loss 2 looks up channel type 0") << 0 << 3 << 2 << 1 << false << N << EventList{L1, P};
        // Channel 0 has a source of channel type 0 only, and an alarm input is looked up under
        // type 1.
        QTest::newRow("alarm input 0 has no source") << 0 << 0 << 0 << 1 << false << N << EventList{};
        // Here the source exists, but it has no item for type 2.
        QTest::newRow("tampering on a motion source") << 0 << 2 << 0 << 1 << false << N << EventList{};
        QTest::newRow("disk full, off") << 0 << 4 << 0 << 0 << false << N << EventList{P};
        QTest::newRow("disk error of a deleted device") << 999 << 5 << 0 << 1 << false << N << EventList{P};
        // Accept-all does not help a motion alarm whose device is gone, while the disk error in
        // the row above pops up without a device.
        QTest::newRow("motion of a deleted device") << 999 << 1 << 0 << 1 << true << N << EventList{};
        QTest::newRow("not a notification") << 0 << 1 << 0 << 1 << true << int(LMSG_KIND_RESPONSE) << EventList{};
    }
    void rules()
    {
        QFETCH(int, device);
        QFETCH(int, type);
        QFETCH(int, channel);
        QFETCH(int, on);
        QFETCH(bool, acceptAll);
        QFETCH(int, kind);
        QFETCH(EventList, expected);
        const int dev = device ? device : m_device;
        (*m_store)->m_settings.AcceptAll = acceptAll;
        // A linkage left by an earlier row must not be the one TakePendingLinkage finds below.
        CAppContext::Instance()->ClearPendingLinkages();

        CAlarmHandle handle;   // not started: the rules only
        // Runs in this thread, so the events are queued by the time it returns and TakeEvents
        // needs no wait.
        handle.HandleAlarm(AlarmRecord(dev, type, channel, on, kind));

        const auto events = TakeEvents();
        EventList got;
        for (const LogicMsg& e : events) {
            QCOMPARE(e.kind, int(LMSG_KIND_NOTIFY));
            got.push_back(Event{e.command, e.command == LMSG_ALARM_LINKAGE ? e.Word(6) : e.Word(12)});
            if (e.command == LMSG_ALARM_POPUP) {
                QCOMPARE(e.Word(LW_DEVICE), dev);
                QCOMPARE(e.Word(LW_CHANNEL), channel);
                QCOMPARE(e.Word(5), type);
                QCOMPARE(e.Word(11), 1700000123);
            }
            if (e.command == LMSG_ALARM_LINKAGE) {
                PendingLinkage linkage;
                // In a linkage event the channel word is the key of the pending linkage; the
                // alarm's own channel is stored in the linkage.
                QCOMPARE(CAppContext::Instance()->TakePendingLinkage(e.Word(LW_CHANNEL), linkage), 0);
                QCOMPARE(linkage.device, dev);
                QCOMPARE(linkage.channel, channel);
                QCOMPARE(linkage.alarmType, type);
                QVERIFY(linkage.linkItem);
                QVERIFY(!linkage.linkItem->IsEmpty());
                // The linkage owns a copy, not the configuration's item.
                if (type == ALARM_MOTION) {
                    QVERIFY(linkage.linkItem.get() != m_motionItem);
                    QCOMPARE(linkage.linkItem->PolicyCount(), 2);
                }
            }
        }
        QCOMPARE(got, expected);
    }

    void threadHandlesPushedAlarms()
    {
        (*m_store)->m_settings.AcceptAll = false;
        TakeEvents();
        CAlarmHandle* handle = CAlarmHandle::Instance();
        QCOMPARE(CAlarmHandle::Instance(), handle);
        handle->PushAlarm(AlarmRecord(m_device, ALARM_MOTION, 0, 1));
        handle->PushAlarm(AlarmRecord(m_device, ALARM_DISK_FULL, 0, 1));
        std::vector<LogicMsg> got;
        // Each poll empties the queue, so the events are gathered in got. Motion on the linked
        // channel gives a linkage and a pop-up, disk full gives a pop-up: 2 + 1 = 3.
        QTRY_VERIFY_WITH_TIMEOUT((
            [&] { for (const LogicMsg& m : TakeEvents()) got.push_back(m); return got.size() >= 3; }()), 5000);
        QCOMPARE(got[0].command, int(LMSG_ALARM_LINKAGE));
        QCOMPARE(got[1].command, int(LMSG_ALARM_POPUP));
        QCOMPARE(got[2].command, int(LMSG_ALARM_POPUP));
        QCOMPARE(got[2].Word(5), int(ALARM_DISK_FULL));
        // Stopping discards what is still queued.
        QVERIFY(handle->Stop(5000));
        // With the thread stopped nothing takes this alarm, so the count stays at 1. Destroy is
        // then called with a queue that is not empty, and Instance must build a new handle
        // afterwards.
        handle->PushAlarm(AlarmRecord(m_device, ALARM_MOTION, 0, 1));
        QCOMPARE(handle->QueuedCount(), 1);
        CAlarmHandle::Destroy();
        QVERIFY(CAlarmHandle::Instance() != nullptr);
        CAlarmHandle::Destroy();
        // The motion alarm handled by the thread left a pending linkage that this test did not
        // take.
        CAppContext::Instance()->ClearPendingLinkages();
    }
};

QTEST_GUILESS_MAIN(TestAlarmHandle)
#include "tst_alarm_handle.moc"
