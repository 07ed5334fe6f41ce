// The playback page's record search on devices, headless with a stand-in
// grid: the device panel's queries and the page's answers to them: stale,
// failed and empty answers, two quick searches, the channels of a
// multi-channel search one after the other, the checked-channel limit, the
// record types, and the day time line kept per device and channel and
// painted for the searched day only.
#include "tests/playback/PlaybackPageTestUtil.h"

#include "core/Tr.h"
#include "pages/playback/DevRecordSearchWidget.h"
#include "pages/playback/LocalRecordSearchWidget.h"
#include "pages/playback/RecordDeviceTree.h"
#include "pages/playback/SearchResultFrame.h"

#include "ui_DevRecordSearchWidget.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTimeEdit>

class TestPlaybackPageSearch : public QObject
{
    Q_OBJECT

    PageFixture f;

    CDevRecordSearchWidget* Panel() { return f.page->DeviceSearch(); }
    // Searches the checked channels; the 402 requests sent.
    std::vector<LogicMsg> Search()
    {
        const size_t before = f.Sent(LMSG_QUERY_RECORD_FILES).size();
        Panel()->slot_btnSearch();
        std::vector<LogicMsg> all = f.Sent(LMSG_QUERY_RECORD_FILES);
        return std::vector<LogicMsg>(all.begin() + std::ptrdiff_t(before), all.end());
    }
    // What the playback module stores for a search id.
    static void Store(int searchId, const std::vector<RecordFileInfo>& entries)
    {
        CPlaybackRegistry::Instance()->MergeResultSet(searchId, entries.data(), int(entries.size()));
    }
    int64_t Day(int hour, int minute = 0)
    {
        return LocalSecs(Panel()->Form()->m_calendar->selectedDate(), QTime(hour, minute));
    }

private slots:
    void init()
    {
        QVERIFY(f.Setup());
        Panel()->AddDevice(f.devA);
        Panel()->AddDevice(f.devB);
        QCOMPARE(Panel()->Tree()->DeviceItem(f.devA)->childCount(), 4);
    }
    void cleanup() { f.Teardown(); }

    // A failed answer, an empty set and an answer without a set: the
    // message, the table cleared, the search may start again.
    void failedAndEmptyAnswers_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("storeEmpty");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("failed") << -1 << false << "Tip.Query Failed";
        QTest::newRow("empty set") << 0 << true << "Tip.No record";
        QTest::newRow("no set") << 0 << false << "";
    }
    void failedAndEmptyAnswers()
    {
        QFETCH(int, result);
        QFETCH(bool, storeEmpty);
        QFETCH(QString, prompt);
        QVERIFY(Panel()->CheckChannel(f.devA, 0, true));
        // A table with rows from before.
        VG_Record_Result_Info old;
        old.entries.push_back(PageEntry(f.devA, 0, 3, Day(1), Day(2)));
        old.total = 1;
        f.page->ResultTable()->slot_InsertRecords(old);
        QSignalSpy enable(Panel(), &CDevRecordSearchWidget::sig_EnableSearch);
        const std::vector<LogicMsg> q = Search();
        QCOMPARE(int(q.size()), 1);
        const int id = q[0].Word(4);
        QCOMPARE(uint32_t(id), Panel()->SearchId());
        if (storeEmpty)
            Store(id, {});
        f.Respond(q[0], result);
        QCoreApplication::processEvents();
        QCOMPARE(enable.count(), 1);
        QCOMPARE(enable.at(0).at(0).toBool(), true);
        if (prompt.isEmpty()) {
            QVERIFY(f.prompts.isEmpty());
        } else {
            QCOMPARE(f.prompts, QStringList{Tr(prompt)});
        }
        RecordQuery left;
        // The failed or set-less search is forgotten; an empty set stays.
        QCOMPARE(CPlaybackRegistry::Instance()->GetQuery(id, left), storeEmpty ? 0 : -1);
        QCOMPARE(f.page->ResultTable()->RowCount(), storeEmpty ? 0 : 1);
        if (storeEmpty) {
            QCOMPARE(f.grid->timeline.size(), size_t(86400));
            QCOMPARE(f.grid->timeline[3600], 0x80808080u);
        }
    }

    // Of two quick searches only the later one fills the table; the earlier
    // answer frees its query and set and does not move the later search on.
    void twoQuickSearchesOnlyTheLaterFills()
    {
        QVERIFY(Panel()->CheckChannel(f.devA, 0, true));
        QVERIFY(Panel()->CheckChannel(f.devB, 1, true));
        const std::vector<LogicMsg> first = Search();
        const std::vector<LogicMsg> second = Search();
        QCOMPARE(int(first.size()), 1);
        QCOMPARE(int(second.size()), 1);
        const int id1 = first[0].Word(4), id2 = second[0].Word(4);
        QVERIFY(id1 != id2);
        Store(id1, {PageEntry(f.devA, 0, 3, Day(1), Day(2)), PageEntry(f.devA, 0, 3, Day(3), Day(4))});
        Store(id2, {PageEntry(f.devA, 0, 1, Day(5), Day(6), 900)});
        f.Respond(first[0], 0);
        QCoreApplication::processEvents();
        QCOMPARE(f.page->ResultTable()->RowCount(), 0);
        VG_Record_Result_Info gone;
        QCOMPARE(CPlaybackRegistry::Instance()->GetResultSet(id1, gone), -1);
        // The stale answer sent nothing more for the newer search.
        QCOMPARE(int(f.Sent(LMSG_QUERY_RECORD_FILES).size()), 2);
        f.Respond(second[0], 0);
        QCoreApplication::processEvents();
        QCOMPARE(f.page->ResultTable()->RowCount(), 1);
        QVERIFY(f.page->ResultTable()->RowText(0).endsWith(QStringLiteral("(900)")));
        // The second query went out only after the first answer.
        const std::vector<LogicMsg> next = f.Sent(LMSG_QUERY_RECORD_FILES);
        QCOMPARE(int(next.size()), 3);
        QCOMPARE(next.back().Word(4), int(Panel()->SearchId()));
        RecordQuery q;
        QCOMPARE(CPlaybackRegistry::Instance()->GetQuery(next.back().Word(4), q), 0);
        QCOMPARE(q.deviceId, f.devB);
        QCOMPARE(q.channel, 1);
    }

    // A multi-channel search: one query per channel, each after the answer
    // of the one before; the first fills the table, the second is shown when
    // its channel is clicked.
    void channelsOneAfterTheOther()
    {
        QVERIFY(Panel()->CheckChannel(f.devA, 2, true));
        QVERIFY(Panel()->CheckChannel(f.devB, 3, true));
        std::vector<LogicMsg> q = Search();
        QCOMPARE(int(q.size()), 1);
        QVERIFY(Panel()->MultiChannel());
        Store(q[0].Word(4), {PageEntry(f.devA, 2, 3, Day(8), Day(9), 11)});
        f.Respond(q[0], 0);
        q = f.Sent(LMSG_QUERY_RECORD_FILES);
        QCOMPARE(int(q.size()), 2);
        Store(q[1].Word(4), {PageEntry(f.devB, 3, 4, Day(10), Day(11), 22), PageEntry(f.devB, 3, 4, Day(12), Day(13), 33)});
        QSignalSpy enable(Panel(), &CDevRecordSearchWidget::sig_EnableSearch);
        f.Respond(q[1], 0);
        QCOMPARE(enable.count(), 1);
        QCOMPARE(int(f.Sent(LMSG_QUERY_RECORD_FILES).size()), 2);
        QCoreApplication::processEvents();
        QCOMPARE(f.page->ResultTable()->RowCount(), 1);
        // The second channel's text clicked while checked shows its result.
        QTreeWidgetItem* second = Panel()->Tree()->ChannelItem(f.devB, 3);
        Panel()->slot_OnClickTree(second, 0);
        QCoreApplication::processEvents();
        QCOMPARE(f.page->ResultTable()->RowCount(), 2);
        QVERIFY(f.page->ResultTable()->RowText(1).endsWith(QStringLiteral("(33)")));
    }

    // At most nine channels: the tenth drops the oldest.
    void tenthChannelDropsTheFirst()
    {
        CDataManager::Instance()->EditDevice(f.devA, [](DEVICE_INFO& d) { d.TotalChannel = 12; });
        Panel()->RemoveDevice(f.devA, 0);
        Panel()->AddDevice(f.devA);
        for (int c = 0; c < 10; ++c)
            QVERIFY(Panel()->CheckChannel(f.devA, c, true));
        const auto& checked = Panel()->CheckedChannels();
        QCOMPARE(int(checked.size()), 9);
        QCOMPARE(checked.front().channel, 1);
        QCOMPARE(checked.back().channel, 9);
        auto* box = qobject_cast<QCheckBox*>(
            Panel()->Form()->m_deviceTree->itemWidget(Panel()->Tree()->ChannelItem(f.devA, 0), 1));
        QVERIFY(box && !box->isChecked());
    }

    // Record types: the list with pictures adds 10, back to recordings takes
    // it off; a multi-channel picture search asks for the type chosen.
    void recordTypes()
    {
        Panel()->Form()->m_cmbsearchtype->setCurrentIndex(1);
        QCOMPARE(Panel()->RecordType(), 3);
        Panel()->Form()->m_radioPicture->click();
        QCOMPARE(Panel()->RecordType(), 13);
        QVERIFY(Panel()->CheckChannel(f.devA, 0, true));
        QVERIFY(Panel()->CheckChannel(f.devA, 1, true));
        std::vector<LogicMsg> q = Search();
        RecordQuery sent;
        QCOMPARE(CPlaybackRegistry::Instance()->GetQuery(q[0].Word(4), sent), 0);
        QCOMPARE(sent.recordType, 13);
        QCOMPARE(sent.pictureFlag & 0xFF, 1);
        Panel()->Form()->m_radioRecord->click();
        QCOMPARE(Panel()->RecordType(), 3);
        // Start not before end is refused.
        Panel()->Form()->m_timeEnd->setTime(QTime(0, 0, 0));
        f.prompts.clear();
        QVERIFY(Search().empty());
        QCOMPARE(f.prompts, QStringList{Tr("Tip.The set time is error!")});
    }

    // A window playing device A by time keeps its line when a search for
    // device B is answered; an answer for its own device and channel
    // replaces it.
    void timeLineKeptPerDeviceAndChannel()
    {
        CPlayWndInfo* w = f.Wnd(0);
        w->Modify([&](PlayWndState& s) {
            s.nState = 2;
            s.bTimeLinePlay = true;
            s.nDevId = f.devA;
            s.nChannel = 0;
        });
        std::vector<uint32_t> mine(86400, 0x11223344u);
        w->KeepTimeline(mine.data());
        QVERIFY(Panel()->CheckChannel(f.devB, 0, true));
        std::vector<LogicMsg> q = Search();
        Store(q[0].Word(4), {PageEntry(f.devB, 0, 1, Day(1), Day(2))});
        const int sets = f.grid->timelineSets;
        f.Respond(q[0], 0);
        QCOMPARE((*w->TimelineData())[3600], 0x11223344u);
        QCOMPARE(f.grid->timelineSets, sets);
        QVERIFY(Panel()->CheckChannel(f.devB, 0, false));
        QVERIFY(Panel()->CheckChannel(f.devA, 0, true));
        q = Search();
        Store(q[0].Word(4), {PageEntry(f.devA, 0, 1, Day(1), Day(2))});
        f.Respond(q[0], 0);
        QCOMPARE((*w->TimelineData())[3600], 0xFF0000u);
        QCOMPARE((*w->TimelineData())[0], 0x80808080u);
        QCOMPARE(f.grid->timeline[3600], 0xFF0000u);
    }

    // The line shows the searched day: a recording begun the evening before
    // colours from midnight, one running past midnight up to 23:59:59, and
    // nothing of the day before lands on this day.
    void timeLineShowsTheSearchedDay()
    {
        QVERIFY(Panel()->CheckChannel(f.devA, 0, true));
        std::vector<LogicMsg> q = Search();
        const int64_t midnight = Day(0);
        Store(q[0].Word(4), {PageEntry(f.devA, 0, 3, midnight - 2 * 3600, midnight + 2 * 3600),
                             PageEntry(f.devA, 0, 4, midnight + 23 * 3600, midnight + 25 * 3600)});
        f.Respond(q[0], 0);
        const std::vector<unsigned int>& line = f.grid->timeline;
        QCOMPARE(line.size(), size_t(86400));
        QCOMPARE(line[0], 0x00FF00u);
        QCOMPARE(line[7199], 0x00FF00u);
        QCOMPARE(line[7200], 0x80808080u);
        QCOMPARE(line[22 * 3600], 0x80808080u);
        QCOMPARE(line[23 * 3600], 0x0000FFu);
        QCOMPARE(line[86399], 0x0000FFu);
    }

    // Both calendars open on today, and the cell they mark is today's, whatever
    // day the week of the program's locale starts on (the language's locale
    // may start it on another day than the system's).
    void calendarsMarkTheSelectedDay_data()
    {
        QTest::addColumn<QLocale>("system");
        QTest::newRow("week from Monday") << QLocale(QLocale::French, QLocale::France);
        QTest::newRow("week from Sunday") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("week from Saturday") << QLocale(QLocale::Arabic, QLocale::Egypt);
    }
    void calendarsMarkTheSelectedDay()
    {
        QFETCH(QLocale, system);
        const QLocale before;
        f.Teardown();
        QLocale::setDefault(system);
        const bool built = f.Setup();
        QLocale::setDefault(before);
        QVERIFY(built);
        const QList<QCalendarWidget*> calendars{Panel()->Form()->m_calendar,
                                                f.page->LocalSearch()->findChild<QCalendarWidget*>("m_calendar")};
        for (QCalendarWidget* calendar : calendars) {
            QVERIFY(calendar);
            QCOMPARE(calendar->selectedDate(), QDate::currentDate());
            auto* view = calendar->findChild<QAbstractItemView*>();
            QVERIFY(view);
            const QModelIndex marked = view->currentIndex();
            QVERIFY(view->selectionModel()->isSelected(marked));
            QCOMPARE(marked.data().toInt(), QDate::currentDate().day());
        }
    }
};

QTEST_MAIN(TestPlaybackPageSearch)
#include "tst_playbackpage_search.moc"
