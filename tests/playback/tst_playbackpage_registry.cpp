// The playback registry's edge cases, and three threads merging, replacing
// and removing result sets while the result table lists copies of them.
#include "tests/playback/PlaybackPageTestUtil.h"

#include "pages/playback/SearchResultFrame.h"

#include <atomic>
#include <thread>

// Checks what the shared playback registry returns for missing, replaced, empty and appended data,
// then has worker threads change it while copies are read. Each case reaches the one instance
// through R() and passes plain structs in; the registry fills caller-owned structs on the way out.
// Since that instance outlives a case, init() empties it first, and the cases can reuse small ids
// without meeting each other's data.
class TestPlaybackPageRegistry : public QObject
{
    Q_OBJECT

    CPlaybackRegistry* R() { return CPlaybackRegistry::Instance(); }

private slots:
    void init() { R()->Clear(); }
    void cleanupTestCase() { R()->Clear(); }

    void queriesAndSets()
    {
        RecordQuery q;
        std::memset(&q, 0, sizeof q);
        q.deviceId = 5;
        R()->SetQuery(1, q);
        R()->RemoveQuery(1);
        // q also serves as the output here, so only the return code tells that the query is gone.
        QCOMPARE(R()->GetQuery(1, q), -1);
        R()->RemoveQuery(77);   // nothing stored: no harm
        QCOMPARE(R()->RemoveResultSet(9), -1);
        const RecordFileInfo e = PageEntry(5, 2, 3, 10, 20);
        R()->MergeResultSet(9, &e, 1);
        QCOMPARE(R()->RemoveResultSet(9), 0);
        VG_Record_Result_Info out;
        QCOMPARE(R()->GetResultSet(9, out), -1);
        // An empty answer stores an empty set; a later batch appends.
        R()->MergeResultSet(3, nullptr, 0);
        QCOMPARE(R()->GetResultSet(3, out), 0);
        QCOMPARE(out.total, 0);
        QVERIFY(out.entries.empty());
        R()->MergeResultSet(3, &e, 1);
        QCOMPARE(R()->GetResultSet(3, out), 0);
        QCOMPARE(out.total, 1);
        // The total accumulates over merges (0 + 1) while lastBatch holds the size of the latest
        // merge alone.
        QCOMPARE(out.lastBatch, 1);
    }

    void channelLookup()
    {
        VG_Record_Result_Info found;
        const RecordFileInfo a = PageEntry(5, 2, 3, 10, 20);
        // Kept in a signed byte, 200 would read back as -56 and the lookup below would miss it.
        const RecordFileInfo b = PageEntry(5, 200, 3, 30, 40);   // channel bytes above 127
        R()->MergeResultSet(8, nullptr, 0);                      // total 0 never matches
        R()->MergeResultSet(12, &a, 1);
        R()->MergeResultSet(10, &a, 1);
        R()->MergeResultSet(11, &b, 1);
        QVERIFY(R()->FindResultSetByChannel(5, 2, found));
        QVERIFY(!R()->FindResultSetByChannel(5, 3, found));
        QVERIFY(R()->FindResultSetByChannel(5, 200, found));
        QCOMPARE(found.entries.front().startTime, 30);
        // Two matching sets: the lower search id.
        RecordFileInfo later = a;
        later.startTime = 99;
        // Without this removal the merge would append, leaving start 10 at the front of set 12 as
        // well, and the check could not tell set 12 from set 10.
        R()->RemoveResultSet(12);
        R()->MergeResultSet(12, &later, 1);
        QVERIFY(R()->FindResultSetByChannel(5, 2, found));
        QCOMPARE(found.entries.front().startTime, 10);
    }

    void plays()
    {
        Series_Play_Info_t s;
        s.playId = 4;
        s.files.push_back(PageEntry(1, 0, 3, 1, 2));
        s.files.push_back(PageEntry(1, 0, 3, 3, 4));
        R()->SetSeriesPlay(s);
        Series_Play_Info_t t;
        t.playId = 4;
        t.files.push_back(PageEntry(1, 0, 3, 7, 8));
        R()->SetSeriesPlay(t);
        Series_Play_Info_t out;
        QVERIFY(R()->FindSeriesPlay(4, out));
        // One file, not three: storing play id 4 again replaces its list instead of appending to
        // it.
        QCOMPARE(int(out.files.size()), 1);
        QCOMPARE(out.files[0].startTime, 7);
        QCOMPARE(R()->SetSeriesDecoderKey(5, 9), -1);
        // The refused key change must not have created an entry for play 5.
        QVERIFY(!R()->FindSeriesPlay(5, out));
        QCOMPARE(R()->SetSeriesDecoderKey(4, 9), 0);
        QVERIFY(R()->FindSeriesPlay(4, out));
        QCOMPARE(out.decoderKey, 9);
        PlaybackWindowRecord w;
        QCOMPARE(R()->GetWindowRecord(0, w), -1);
        // Ids of searches and plays come from one counter.
        const int a = CAppContext::Instance()->NextRequestSeq();
        const int b = CAppContext::Instance()->NextRequestSeq();
        // Only the order is checked, so gaps between the numbers are allowed.
        QVERIFY(b > a && a > 0);
    }

    // Three threads change sets 1-4 (merge a batch, replace, remove) while
    // this thread lists copies in the result table and reads every row.
    void threadsChangeSetsWhileTheTableListsCopies()
    {
        PagesTest::UseProgramTree();
        CSearchResultFrame table;
        std::atomic<bool> stop{false};
        std::vector<std::thread> workers;
        for (int t = 0; t < 3; ++t) {
            workers.emplace_back([this, t, &stop] {
                std::vector<RecordFileInfo> batch;
                for (int i = 0; i < 8; ++i)
                    batch.push_back(PageEntry(t + 1, i, 3, 100 * i, 100 * i + 50, t * 10 + i));
                for (int n = 0; n < 200000 && !stop.load(); ++n) {
                    // Ids cycle by 4 and operations by 3, so in 12 steps a worker applies each
                    // operation to each set. At n = 0 worker 0 merges into set 1, worker 1
                    // replaces set 2 and worker 2 removes set 3.
                    const int id = 1 + (n + t) % 4;
                    switch ((n + t) % 3) {
                    case 0: R()->MergeResultSet(id, batch.data(), 1 + n % 8); break;
                    case 1: {
                        VG_Record_Result_Info set;
                        // The count runs from 1 to 8, so the range never passes the end of the
                        // 8-entry batch.
                        set.entries.assign(batch.begin(), batch.begin() + 1 + n % 8);
                        set.total = int32_t(set.entries.size());
                        // Removing and storing are two separate calls, so the reader may find the
                        // set absent in between; it skips such a miss.
                        R()->RemoveResultSet(id);
                        R()->SetResultSet(id, set);
                        break;
                    }
                    default: R()->RemoveResultSet(id); break;
                    }
                }
            });
        }
        int listed = 0;
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; listed < 200 && clock.elapsed() < 20000; ++n) {
            VG_Record_Result_Info copy;
            if (R()->GetResultSet(1 + n % 4, copy) != 0 || copy.total < 1)
                continue;
            QCOMPARE(copy.total, int32_t(copy.entries.size()));
            table.slot_InsertRecords(copy);
            for (int r = 0; r < table.RowCount(); ++r) {
                const RecordFileInfo* e = table.RowEntry(r);
                QVERIFY(e);
                // Every batch entry spans 50 (i = 3 gives 300 to 350), whichever worker stored it,
                // so another difference means a damaged row.
                QVERIFY(e->endTime - e->startTime == 50);
            }
            ++listed;
        }
        // The workers hold stop by reference and must be joined before it leaves scope; setting it
        // first spares them their remaining rounds.
        stop = true;
        for (std::thread& w : workers)
            w.join();
        // Reaching the time limit with fewer than 200 listings is accepted, but a run that listed
        // nothing proves nothing.
        QVERIFY(listed > 0);
    }
};

QTEST_MAIN(TestPlaybackPageRegistry)
#include "tst_playbackpage_registry.moc"
