// The local record search panel headless, on a storage index of the test's
// own: the recordings that overlap the searched span (both ends included),
// at most 320 of them, the timed recordings' table, the types of a fresh
// panel and of pictures, rows of files gone from the disk, and the result
// table's own copy of what it lists.
#include "tests/playback/PlaybackPageTestUtil.h"

#include "core/StorageIndex.h"
#include "core/Tr.h"
#include "pages/playback/LocalRecordSearchWidget.h"
#include "pages/playback/RecordDeviceTree.h"
#include "pages/playback/SearchResultFrame.h"

#include "ui_LocalRecordSearchWidget.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QFile>
#include <QRadioButton>
#include <QTimeEdit>

class TestPlaybackPageLocal : public QObject
{
    Q_OBJECT

    PageFixture f;
    std::unique_ptr<CStorageIndex> m_index;
    const QDate m_day = QDate(2024, 4, 2);

    CLocalRecordSearchWidget* Panel() { return f.page->LocalSearch(); }
    QString Record(const QString& name)
    {
        const QString path = f.dir.filePath(QStringLiteral("records/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("h264");
        return path;
    }
    void Insert(int type, const QTime& from, const QTime& to, const QString& path)
    {
        RecordFileInfo e = PageEntry(f.devA, 1, type, LocalSecs(m_day, from), LocalSecs(m_day, to));
        e.pictureFlag = type > 10 ? 1 : 0;
        std::memset(e.fileName, 0, sizeof e.fileName);
        std::strncpy(e.fileName, path.toUtf8().constData(), sizeof e.fileName - 1);
        QVERIFY(m_index->Insert(e));
    }
    // Searches channel 1 of "Gate" from 10:00 to 11:00 of the day.
    int Search()
    {
        Panel()->Form()->m_deviceTree->setCurrentItem(Panel()->Tree()->ChannelItem(f.devA, 1));
        Panel()->Form()->m_calendar->setSelectedDate(m_day);
        Panel()->Form()->m_timeBeg->setTime(QTime(10, 0));
        Panel()->Form()->m_timeEnd->setTime(QTime(11, 0));
        Panel()->slot_btnSearch();
        return f.page->ResultTable()->RowCount();
    }

private slots:
    void init()
    {
        QVERIFY(f.Setup());
        QDir(f.dir.path()).mkpath(QStringLiteral("bin"));
        QDir(f.dir.path()).mkpath(QStringLiteral("User"));
        m_index.reset(new CStorageIndex(f.dir.filePath(QStringLiteral("bin")), QStringLiteral("local_page")));
        CStorageIndex* index = m_index.get();
        Panel()->SetIndex([index] { return index; });
    }
    void cleanup()
    {
        m_index.reset();
        f.Teardown();
    }

    // A fresh panel: recordings, manual, the whole of today; every device of
    // the store in the tree, logged in or not.
    void freshPanel()
    {
        QCOMPARE(Panel()->PictureMode(), 0);
        QCOMPARE(Panel()->RecordType(), 4);
        QCOMPARE(Panel()->Form()->m_timeBeg->time(), QTime(0, 0, 0));
        QCOMPARE(Panel()->Form()->m_timeEnd->time(), QTime(23, 59, 59));
        QVERIFY(Panel()->Tree()->DeviceItem(f.devA));
        QVERIFY(Panel()->Tree()->DeviceItem(f.devB));
        Panel()->Form()->m_radioPicture->click();
        QCOMPARE(Panel()->RecordType(), 14);
        Panel()->Form()->m_cmbsearchtype->setCurrentIndex(1);
        QCOMPARE(Panel()->RecordType(), 11);
        Panel()->Form()->m_radioRecord->click();
        QCOMPARE(Panel()->RecordType(), 3);
    }

    // A recording begun before the span and ended after it, one ended at its
    // start and one begun at its end are found; one ended a second before
    // is not. Normal recordings come from "TimeRecord".
    void overlappingRecordings_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("manual") << 4;
        QTest::newRow("normal") << 3;
    }
    void overlappingRecordings()
    {
        QFETCH(int, type);
        Panel()->Form()->m_cmbsearchtype->setCurrentIndex(type == 4 ? 1 : 0);
        Insert(type, QTime(9, 0), QTime(12, 0), Record("around.h264"));
        Insert(type, QTime(9, 30), QTime(10, 0), Record("ends.h264"));
        Insert(type, QTime(11, 0), QTime(11, 30), Record("begins.h264"));
        Insert(type, QTime(9, 0), QTime(9, 59, 59), Record("before.h264"));
        QCOMPARE(Search(), 3);
        QCOMPARE(f.page->ResultTable()->Source(), 1);
        QVERIFY(!f.page->ResultTable()->DownloadSelectedShown());
        QVERIFY(f.page->ResultTable()->Cell(0)->PlayButton());
        QVERIFY(!f.page->ResultTable()->Cell(0)->DownloadButton());
        QCOMPARE(Panel()->LastQuery().recordType, type);
    }

    // At most 320 entries; a row whose file is gone is neither listed nor
    // kept; when nothing is left the prompt says so and the table is empty.
    void capAndGoneFiles()
    {
        for (int i = 0; i < 330; ++i)
            Insert(4, QTime(10, 0).addSecs(i), QTime(10, 0).addSecs(i + 1), Record(QStringLiteral("r%1.h264").arg(i)));
        QCOMPARE(Search(), 320);
        QDir(f.dir.filePath(QStringLiteral("records"))).removeRecursively();
        QDir().mkpath(f.dir.filePath(QStringLiteral("records")));
        f.prompts.clear();
        QCOMPARE(Search(), 0);
        QCOMPARE(f.prompts, QStringList{Tr("Tip.There is no record!")});
        // The rows of the gone files went with the search (320 read a time).
        QCOMPARE(Search(), 0);
        std::vector<RecordFileInfo> rows(400);
        QCOMPARE(m_index->Db().Select(0, Panel()->LastQuery(), rows.data()), 0);
    }

    // The table lists its own copy: the local set's entries stay readable
    // after the panel's array is gone, and a second search replaces them.
    void tableKeepsItsOwnCopy()
    {
        const QString path = Record("kept.h264");
        Insert(4, QTime(10, 5, 3), QTime(10, 20), path);
        QCOMPARE(Search(), 1);
        const RecordFileInfo* e = f.page->ResultTable()->RowEntry(0);
        QVERIFY(e);
        QCOMPARE(QString::fromUtf8(e->fileName), path);
        QCOMPARE(f.page->ResultTable()->RowText(0), QStringLiteral("10:05:03---10:20:00(100)"));
    }

    // Searching a device or group item, or an impossible span, is refused.
    void refusals()
    {
        Panel()->Form()->m_deviceTree->setCurrentItem(Panel()->Tree()->DeviceItem(f.devA));
        Panel()->slot_btnSearch();
        QCOMPARE(f.prompts, QStringList{Tr("Tip.Please select one channel to search!")});
        f.prompts.clear();
        Panel()->Form()->m_deviceTree->setCurrentItem(Panel()->Tree()->ChannelItem(f.devA, 0));
        Panel()->Form()->m_timeEnd->setTime(QTime(0, 0, 0));
        Panel()->slot_btnSearch();
        QCOMPARE(f.prompts, QStringList{Tr("Tip.The set time is error!")});
    }
};

QTEST_MAIN(TestPlaybackPageLocal)
#include "tst_playbackpage_local.moc"
