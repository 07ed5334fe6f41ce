// Pending alarm linkages and alarm notices.
#include "core/AlarmNotice.h"

#include <QtTest>

#include <atomic>
#include <thread>

// The alarm-link rule is an opaque type here; the table only carries it.
class CAlarmLinkItem
{
public:
    explicit CAlarmLinkItem(std::atomic<int>* deleted) : m_deleted(deleted) {}
    ~CAlarmLinkItem() { m_deleted->fetch_add(1); }
private:
    // Borrowed, not owned: the counter must outlive the last shared_ptr to the item, because the
    // destructor writes through this pointer.
    std::atomic<int>* m_deleted;
};

// Each test that needs a table builds its own, so ids start at 1 and counts at 0 whatever order
// the slots run in.
class TestAlarmNotice : public QObject
{
    Q_OBJECT
private slots:
    void linkageIdsAndTake();
    void clearFreesLinkItems();
    void firstNoticeIdIsOne();
    void closedRecordsAreReusedInCloseOrder();
    void staleIdMisses();
    void postFillsTheNotice_data();
    void postFillsTheNotice();
    void unknownIds();
    void threadsShareTheTables();
};

void TestAlarmNotice::linkageIdsAndTake()
{
    CAlarmNoticeTable t;
    std::atomic<int> deleted{0};
    PendingLinkage a;
    a.device = 3; a.channel = 2; a.alarmType = 1;
    a.linkItem = std::make_shared<CAlarmLinkItem>(&deleted);
    // The return value is the new id, and the same number is written into the argument. Ids count
    // up from 1, so the next entry gets 2.
    QCOMPARE(t.AddPendingLinkage(a), 1);
    QCOMPARE(a.id, 1);   // written into the caller's entry
    PendingLinkage b;
    QCOMPARE(t.AddPendingLinkage(b), 2);
    // From here the table's copy is the only owner. If the table had kept a plain pointer, the
    // item would be deleted now and the count checked below would be 1, not 0.
    a.linkItem.reset();   // the table holds its own copy

    PendingLinkage out;
    // 0 means found and removed, -1 means no such entry. Taking hands the table's reference over
    // to `out`, which is why the item dies only when `out` lets it go.
    QCOMPARE(t.TakePendingLinkage(1, out), 0);
    QCOMPARE(out.id, 1); QCOMPARE(out.device, 3); QCOMPARE(out.channel, 2); QCOMPARE(out.alarmType, 1);
    QVERIFY(out.linkItem);
    QCOMPARE(deleted.load(), 0);
    QCOMPARE(t.TakePendingLinkage(1, out), -1);   // taken twice
    out.linkItem.reset();                          // the taker lets it go
    QCOMPARE(deleted.load(), 1);
    // Two entries were parked and one taken, so only `b` is left.
    QCOMPARE(t.PendingLinkageCount(), 1);
}

void TestAlarmNotice::clearFreesLinkItems()
{
    // Declared outside the inner block so that it is still alive when the table's destructor frees
    // the fourth item.
    std::atomic<int> deleted{0};
    {
        CAlarmNoticeTable t;
        for (int i = 0; i < 3; ++i) {
            PendingLinkage e;
            e.linkItem = std::make_shared<CAlarmLinkItem>(&deleted);
            t.AddPendingLinkage(e);
        }
        // The local entries of the loop are already gone, so the table holds the last reference to
        // all three items and clearing must delete them at once.
        t.ClearPendingLinkages();
        QCOMPARE(deleted.load(), 3);
        QCOMPARE(t.PendingLinkageCount(), 0);
        PendingLinkage e;
        // `e` is destroyed before `t`, being declared later, so the last reference is dropped by
        // the table's own destructor.
        e.linkItem = std::make_shared<CAlarmLinkItem>(&deleted);
        t.AddPendingLinkage(e);
    }
    QCOMPARE(deleted.load(), 4);   // a parked item does not outlive the table
}

void TestAlarmNotice::firstNoticeIdIsOne()
{
    CAlarmNoticeTable t;
    const AlarmNotice n = t.NewAlarmNotice();
    QCOMPARE(n.id, 1);
    QCOMPARE(n.device, 0);
    QCOMPARE(n.handled, uint8_t(0));
    QCOMPARE(n.time, int64_t(0));
    QCOMPARE(t.NewAlarmNotice().id, 2);
}

void TestAlarmNotice::closedRecordsAreReusedInCloseOrder()
{
    CAlarmNoticeTable t;
    // The arguments are device, channel, alarm type, time and the alarm flag. The devices 10, 20
    // and 30 serve to recognise the records again after reuse.
    const int a = t.PostAlarmNotice(10, 1, 0, 1000, true);
    const int b = t.PostAlarmNotice(20, 2, 1, 2000, true);
    const int c = t.PostAlarmNotice(30, 3, 2, 3000, true);
    QCOMPARE(t.AllocatedNoticeCount(), 3);
    t.CloseAlarmNotice(c);
    t.CloseAlarmNotice(a);
    QCOMPARE(t.FreeNoticeCount(), 2);
    QCOMPARE(t.OpenNoticeCount(), 1);

    // Reused in the order they were closed, still carrying their old contents.
    const AlarmNotice first = t.NewAlarmNotice();
    // `c` was closed first, so its record comes back first, ahead of that of `a`. Handled reads 1
    // although a posted notice starts at 0: closing sets it, and NewAlarmNotice does not clear a
    // reused record.
    QCOMPARE(first.device, 30);
    QCOMPARE(first.handled, uint8_t(1));
    QCOMPARE(first.time, int64_t(3000));
    const AlarmNotice second = t.NewAlarmNotice();
    QCOMPARE(second.device, 10);
    QCOMPARE(t.AllocatedNoticeCount(), 3);   // no new record while free ones exist
    QCOMPARE(t.FreeNoticeCount(), 0);
    const AlarmNotice third = t.NewAlarmNotice();
    QCOMPARE(third.device, 0);                // a new zero-filled record
    QCOMPARE(t.AllocatedNoticeCount(), 4);
    // The notice still open must not share its id with a reused record.
    QVERIFY(b != first.id && b != second.id);
}

void TestAlarmNotice::staleIdMisses()
{
    CAlarmNoticeTable t;
    for (int i = 0; i < 4; ++i)
        t.PostAlarmNotice(i, 0, 0, 0, true);
    // The loop used up ids 1 to 4, so this notice gets 5.
    const int five = t.PostAlarmNotice(5, 1, 1, 500, true);
    QCOMPARE(five, 5);
    t.CloseAlarmNotice(five);
    AlarmNotice out;
    QVERIFY(!t.FindAlarmNotice(five, out));

    // The record comes back for a new notice, under a new id.
    const int reused = t.PostAlarmNotice(77, 3, 2, 900, true);
    // Only one record is free, so this post must reuse it: the allocated count stays at 5 while
    // the id moves on.
    QVERIFY(reused != five);
    QCOMPARE(t.AllocatedNoticeCount(), 5);
    // A late click on the old row acknowledges nothing.
    QVERIFY(!t.AcknowledgeAlarmNotice(five));
    QVERIFY(!t.FindAlarmNotice(five, out));
    // Closing by the old id must not reach the reused record; the look-up and the open count below
    // would show it.
    t.CloseAlarmNotice(five);
    QVERIFY(t.FindAlarmNotice(reused, out));
    QCOMPARE(out.device, 77);
    QCOMPARE(out.handled, uint8_t(0));
    QCOMPARE(t.OpenNoticeCount(), 5);
}

void TestAlarmNotice::postFillsTheNotice_data()
{
    QTest::addColumn<bool>("alarm");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("active");
    // An alarm is posted as active (1), an operation log entry as inactive (0); the last argument
    // of PostAlarmNotice decides.
    QTest::newRow("alarm") << true << 1 << 1;
    QTest::newRow("operation log") << false << int(kOperationLogNoticeType) << 0;
}

void TestAlarmNotice::postFillsTheNotice()
{
    QFETCH(bool, alarm);
    QFETCH(int, type);
    QFETCH(int, active);
    CAlarmNoticeTable t;
    // The time is 2147483657, ten more than a signed 32-bit integer holds, so a narrowing anywhere
    // on the way would change it.
    const int id = t.PostAlarmNotice(1234, 7, type, 0x7fffffffLL + 10, alarm);
    AlarmNotice n;
    QVERIFY(t.FindAlarmNotice(id, n));
    QCOMPARE(n.id, id);
    QCOMPARE(n.device, 1234);
    QCOMPARE(n.channel, uint8_t(7));
    QCOMPARE(int(n.alarmType), type);
    QCOMPARE(int(n.active), active);
    QCOMPARE(n.handled, uint8_t(0));
    QCOMPARE(n.time, int64_t(0x7fffffffLL + 10));

    QVERIFY(t.AcknowledgeAlarmNotice(id));
    QVERIFY(t.FindAlarmNotice(id, n));   // handled but still registered
    QCOMPARE(n.handled, uint8_t(1));

    // `n` is a copy, so the change reaches the table only through UpdateAlarmNotice, which finds
    // the record by n.id.
    n.device = 99;
    QVERIFY(t.UpdateAlarmNotice(n));
    QVERIFY(t.FindAlarmNotice(id, n));
    QCOMPARE(n.device, 99);
}

void TestAlarmNotice::unknownIds()
{
    CAlarmNoticeTable t;
    AlarmNotice n;
    // A marker value, to show that a failed look-up leaves the caller's notice alone.
    n.device = -1;
    QVERIFY(!t.FindAlarmNotice(42, n));
    QCOMPARE(n.device, -1);   // untouched
    t.CloseAlarmNotice(42);
    // An unknown id must not put anything on the free list, or a later notice would be given a
    // record that was never allocated.
    QCOMPARE(t.FreeNoticeCount(), 0);
    n.id = 42;
    QVERIFY(!t.UpdateAlarmNotice(n));
    QVERIFY(!t.AcknowledgeAlarmNotice(42));
}

// The UI message thread takes notices while the GUI thread looks them up,
// acknowledges and closes them; the alarm thread parks linkages meanwhile.
void TestAlarmNotice::threadsShareTheTables()
{
    CAlarmNoticeTable t;
    std::atomic<int> lastId{0};
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};

    std::thread uiThread([&] {
        for (int i = 1; i <= 3000; ++i) {
            // i % 200 stays below 200 and so fits the 8-bit channel.
            const int id = t.PostAlarmNotice(i, i % 200, 1, i, true);
            lastId.store(id);
        }
        // Ends both other loops; without it neither the alarm thread nor the main loop would
        // finish.
        stop = true;
    });
    std::thread alarmThread([&] {
        while (!stop.load()) {
            PendingLinkage e;
            e.device = 1;
            t.AddPendingLinkage(e);
        }
    });
    while (!stop.load()) {
        const int id = lastId.load();
        AlarmNotice n;
        // A miss is fine, since this loop may already have closed the id. Mismatches are counted,
        // not checked by a macro on the spot: an early return would destroy joinable threads and
        // terminate the program.
        if (t.FindAlarmNotice(id, n) && n.id != id)
            wrong.fetch_add(1);
        t.AcknowledgeAlarmNotice(id);
        t.CloseAlarmNotice(id);
        PendingLinkage out;
        // Linkage ids are numbered apart from notice ids; the notice id is just a number likely to
        // hit sometimes, so the result is ignored.
        t.TakePendingLinkage(id, out);
    }
    uiThread.join();
    alarmThread.join();
    QCOMPARE(wrong.load(), 0);
    // A record is either open or free, never both or neither. The sum is compared only after both
    // joins, when the counts can no longer move.
    QCOMPARE(t.OpenNoticeCount() + t.FreeNoticeCount(), t.AllocatedNoticeCount());
}

QTEST_GUILESS_MAIN(TestAlarmNotice)
#include "tst_alarmnotice.moc"
