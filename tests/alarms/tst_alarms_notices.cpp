// The notice window and the notice bar: the tabs by alarm type, logging,
// acknowledgement seen by the bar, the trim of long lists (with notices
// coming in meanwhile from another thread), rows only while shown, and the
// bar's ring: age, replacement, operator texts, deleted devices, presses.
#include "tests/alarms/AlarmsTestUtil.h"
#include "tests/common/WaitUntil.h"

#include "core/LogDb.h"
#include "pages/alarms/AlarmNoticeBar.h"
#include "pages/alarms/AlarmNoticeWidget.h"
#include "pages/alarms/AlarmNoticeText.h"
#include "ui_AlarmNoticeWidget.h"
#include "widgets/KitColours.h"
#include "widgets/RollingSubtitles.h"

#include <QLabel>
#include <QSet>
#include <QTableWidget>
#include <QtTest>

#include <thread>

using namespace AlarmsTest;

namespace {

const int kGate = 10;    // 4 channels, 2 alarm inputs
const int kYard = 11;

int LoggedAlarms(int type)
{
    AlarmLogQuery q;
    q.alarmType = type;
    q.start = 0;
    q.end = int64_t(4000000000LL);
    q.maxRows = 1000;
    std::vector<AlarmNotice> out(1000);
    return CDataManager::Instance()->LogDatabase()->QueryAlarms(q, out.data());
}

// A cell's own text colour: the warning red while its notice is not
// handled, none (the table's plain text) once it is.
QColor RowColour(QTableWidgetItem* cell)
{
    const QVariant v = cell->data(Qt::ForegroundRole);
    return v.isValid() ? qvariant_cast<QBrush>(v).color() : QColor();
}

QColor RowColour(QTableWidget* t, int row, int column)
{
    return RowColour(t->item(row, column));
}

} // namespace

class TestAlarmsNotices : public QObject
{
    Q_OBJECT

    Session m_s;

private slots:
    void init() { QVERIFY(m_s.Open(Profile(), "admin", "adminPw1")); }
    void cleanup() { m_s.Close(); }

    void tabsByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("tab");   // -1: on no tab
        QTest::addColumn<bool>("withChannel");
        QTest::newRow("alarm input") << 0 << 1 << true;
        QTest::newRow("motion") << 1 << 0 << true;
        QTest::newRow("tampering") << 2 << 3 << true;
        QTest::newRow("video loss") << 3 << 2 << true;
        QTest::newRow("disk full") << 4 << 3 << false;
        QTest::newRow("disk error") << 5 << 3 << false;
        QTest::newRow("sound") << 6 << 3 << false;
        QTest::newRow("disconnection") << 7 << 3 << false;
        QTest::newRow("type 8") << 8 << -1 << false;
    }
    // A notice is logged and listed whatever the tab; the tab of its type
    // shows it as a red top row, the others do not.
    void tabsByType()
    {
        QFETCH(int, type);
        QFETCH(int, tab);
        QFETCH(bool, withChannel);
        CAlarmNoticeWidget dialog;
        dialog.show();
        QTableWidget* table = dialog.Form()->m_tableAlarm;
        const int older = PostNotice(kYard, 0, type, m_s.now - 5);
        dialog.slot_InsertOneAlarmToTalbe(older);
        const int id = PostNotice(kGate, 2, type, m_s.now);
        dialog.slot_InsertOneAlarmToTalbe(id);
        QCOMPARE(LoggedAlarms(type), 2);
        QCOMPARE(dialog.AlarmIds(), std::vector<int>({older, id}));
        for (int t = 0; t <= 4; ++t) {
            dialog.slot_ChangeBtnSelect(t);
            QCOMPARE(table->rowCount(), t == tab ? 2 : 0);
        }
        if (tab < 0)
            return;
        dialog.slot_ChangeBtnSelect(tab);
        QCOMPARE(table->item(0, 0)->data(Qt::UserRole + 1).toInt(), id); // newest on top
        QCOMPARE(RowColour(table, 0, 1), KitColours::Warning());
        const QString text = table->item(0, 1)->text();
        QVERIFY2(text.startsWith(Tr("Alarm.Device") + "[Gate]."), qPrintable(text));
        QCOMPARE(text.contains(Tr("Alarm.Channel") + "[3]."), withChannel);
        QVERIFY(text.endsWith(CAlarmNoticeWidget::AlarmTypeName(type)));
        QCOMPARE(table->horizontalHeaderItem(1)->text(), Tr("Alarm.Event Description"));
    }

    // Unknown ids do nothing; a hidden window lists and logs but makes no
    // rows; shown, the table never holds more rows than the list.
    void quietAndBounded()
    {
        CAlarmNoticeWidget dialog;
        dialog.slot_InsertOneAlarmToTalbe(987654);
        dialog.slot_InsertOneSysInfo(987655, "x");
        QVERIFY(dialog.AlarmIds().empty());
        QVERIFY(dialog.SysInfoIds().empty());
        QTableWidget* table = dialog.Form()->m_tableAlarm;
        for (int i = 0; i < 20; ++i)
            dialog.slot_InsertOneAlarmToTalbe(PostNotice(kGate, 0, 1, m_s.now + i));
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(int(dialog.AlarmIds().size()), 20);
        dialog.show(); // a show refills
        QCOMPARE(table->rowCount(), 20);
        // A deleted device's notices get no row at the next refill.
        QCOMPARE(CDataManager::Instance()->DeleteDevice(kGate), 0);
        dialog.slot_ChangeBtnSelect(0);
        QCOMPARE(table->rowCount(), 0);
        // Its new notice still gets a row (empty description) while shown.
        dialog.slot_InsertOneAlarmToTalbe(PostNotice(kGate, 0, 1, m_s.now));
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 1)->text(), QString());
    }

    // A click turns both cells black, for good; the bar reads the same flag
    // and shows the notice once more at most.
    void acknowledgement()
    {
        CAlarmNoticeWidget dialog;
        CAlarmNoticeBar bar;
        dialog.show();
        const int first = PostNotice(kGate, 0, 1, m_s.now);
        const int second = PostNotice(kYard, 0, 1, m_s.now);
        for (int id : {first, second}) {
            dialog.slot_InsertOneAlarmToTalbe(id);
            bar.slot_InsertOneAlarmToTalbe(id);
        }
        QTableWidget* table = dialog.Form()->m_tableAlarm;
        QCOMPARE(table->item(1, 0)->data(Qt::UserRole + 1).toInt(), first);
        dialog.slot_CellClicked(1, 1);
        QCOMPARE(RowColour(table, 1, 0), QColor());
        QCOMPARE(RowColour(table, 1, 1), QColor());
        QCOMPARE(RowColour(table, 0, 0), KitColours::Warning());
        dialog.slot_ChangeBtnSelect(1);
        dialog.slot_ChangeBtnSelect(0);
        QCOMPARE(RowColour(table, 1, 1), QColor());
        QCOMPARE(RowColour(table, 0, 1), KitColours::Warning());

        QStringList shown;
        for (int pass = 0; pass < 4; ++pass) {
            bar.slot_nextItem();
            shown << bar.CurrentText();
        }
        // second (shown next), first (acknowledged: this last time), second, second.
        const QString a = AlarmNoticeText::BarText([&] { AlarmNotice n; CAppContext::Instance()->FindAlarmNotice(second, n); return n; }());
        const QString b = AlarmNoticeText::BarText([&] { AlarmNotice n; CAppContext::Instance()->FindAlarmNotice(first, n); return n; }());
        QCOMPARE(shown, QStringList({a, b, a, a}));
    }

    void trim_data()
    {
        QTest::addColumn<int>("acknowledged");   // the oldest ones
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("firstKept");      // index of the first kept notice
        QTest::addColumn<int>("keptOpen");
        QTest::newRow("500 unacknowledged") << 0 << 500 << 250 << 250;
        QTest::newRow("300 acknowledged, 200 not") << 300 << 200 << 250 << 200;
    }
    // The 500th notice starts the trim: acknowledged notices go first, then
    // the oldest; the dropped ones are closed in the hub.
    void trim()
    {
        QFETCH(int, acknowledged);
        QFETCH(int, open);
        QFETCH(int, firstKept);
        QFETCH(int, keptOpen);
        CAlarmNoticeWidget dialog;
        std::vector<int> ids;
        for (int i = 0; i < acknowledged + open; ++i) {
            ids.push_back(PostNotice(kGate, 0, 1, m_s.now + i));
            if (i < acknowledged)
                CAppContext::Instance()->AcknowledgeAlarmNotice(ids.back());
            dialog.slot_InsertOneAlarmToTalbe(ids.back());
        }
        QVERIFY(dialog.WaitTrim(30000));
        const std::vector<int> kept = dialog.AlarmIds();
        QCOMPARE(int(kept.size()), 250);
        QCOMPARE(kept.front(), ids[size_t(firstKept)]);
        int stillOpen = 0;
        AlarmNotice n;
        for (int id : kept) {
            QVERIFY(CAppContext::Instance()->FindAlarmNotice(id, n));
            stillOpen += n.handled ? 0 : 1;
        }
        QCOMPARE(stillOpen, keptOpen);
        QVERIFY(!CAppContext::Instance()->FindAlarmNotice(ids[0], n));
        QCOMPARE(LoggedAlarms(1), acknowledged + open); // the log keeps every row
    }

    // A row whose notice the trim closed acknowledges nothing, also once the
    // hub hands the record out again; the table shrinks to the list.
    void trimmedRowAcknowledgesNothing()
    {
        CAlarmNoticeWidget dialog;
        dialog.show();
        QTableWidget* table = dialog.Form()->m_tableAlarm;
        std::vector<int> ids;
        for (int i = 0; i < 499; ++i) {
            ids.push_back(PostNotice(kGate, 0, 1, m_s.now));
            dialog.slot_InsertOneAlarmToTalbe(ids.back());
        }
        QCOMPARE(table->rowCount(), 499);
        ids.push_back(PostNotice(kGate, 0, 1, m_s.now));
        dialog.slot_InsertOneAlarmToTalbe(ids.back());
        QVERIFY(dialog.WaitTrim(30000)); // no events: the refill waits
        const int bottom = table->rowCount() - 1;
        QCOMPARE(table->item(bottom, 0)->data(Qt::UserRole + 1).toInt(), ids[0]);
        const int reused = PostNotice(kYard, 0, 1, m_s.now); // takes a closed record
        dialog.slot_CellClicked(bottom, 0);
        QCOMPARE(RowColour(table, bottom, 0), KitColours::Warning());
        AlarmNotice n;
        QVERIFY(CAppContext::Instance()->FindAlarmNotice(reused, n));
        QCOMPARE(int(n.handled), 0);
        QVERIFY(WaitUntil([&] { return table->rowCount() <= int(dialog.AlarmIds().size()); }, 10000));
    }

    // Notices come from another thread (as from the main window's message
    // thread) while trims run: no race, none lost twice, none kept closed.
    void insertsAgainstRunningTrim()
    {
        CAlarmNoticeWidget dialog;
        CAlarmNoticeBar bar;
        dialog.show();
        const int total = 1500;
        std::atomic<int> posted{0};
        std::vector<int> all(static_cast<size_t>(total));
        std::thread producer([&] {
            CAppContext* hub = CAppContext::Acquire();
            for (int i = 0; i < total; ++i) {
                const int id = hub->PostAlarmNotice(kGate, i % 4, 1 + i % 3, m_s.now, true);
                all[size_t(i)] = id;
                QMetaObject::invokeMethod(&dialog, "slot_InsertOneAlarmToTalbe", Qt::QueuedConnection, Q_ARG(long, id));
                QMetaObject::invokeMethod(&bar, "slot_InsertOneAlarmToTalbe", Qt::QueuedConnection, Q_ARG(long, id));
                if (i % 7 == 0)
                    hub->AcknowledgeAlarmNotice(id);
                posted = i + 1;
            }
            hub->Unref();
        });
        while (posted < total) {
            QCoreApplication::processEvents();
            if (!dialog.AlarmIds().empty())
                dialog.slot_CellClicked(0, 0);
            bar.slot_nextItem();
        }
        producer.join();
        QCoreApplication::processEvents();
        QVERIFY(dialog.WaitTrim(30000));
        const std::vector<int> kept = dialog.AlarmIds();
        QVERIFY(kept.size() < 500u);
        QCOMPARE(int(QSet<int>(kept.begin(), kept.end()).size()), int(kept.size()));
        AlarmNotice n;
        for (int id : kept)
            QVERIFY(CAppContext::Instance()->FindAlarmNotice(id, n));
        // Every notice not kept was closed.
        const QSet<int> keptSet(kept.begin(), kept.end());
        int open = 0;
        for (int id : all)
            open += CAppContext::Instance()->FindAlarmNotice(id, n) ? 1 : 0;
        QCOMPARE(open, keptSet.size());
    }

    // Operator notices: logged (type 10 only), their text cut to 255 bytes
    // on a character boundary, shown on tab 4 (whole under the pointer) and
    // rolled as they are.
    void operatorNotices()
    {
        CAlarmNoticeWidget dialog;
        CAlarmNoticeBar bar;
        dialog.show();
        dialog.slot_ChangeBtnSelect(4);
        const QString longText = QString(100, QLatin1Char('a')) + QString(100, QChar(0x4e2d)); // 100 + 300 bytes
        const int id = PostNotice(0, 0, 10, m_s.now);
        dialog.slot_InsertOneSysInfo(id, longText);
        bar.slot_InsertOneOperatetoTalbe(id, "[admin] saved");
        QTableWidget* table = dialog.Form()->m_tableAlarm;
        QCOMPARE(table->rowCount(), 1);
        const QString cut = table->item(0, 1)->text();
        QCOMPARE(cut.toUtf8().size(), 100 + 3 * 51);
        QVERIFY(longText.startsWith(cut));
        QCOMPARE(table->item(0, 1)->toolTip(), cut); // read whole where the column elides it
        AlarmNotice times[2];
        OperationLogEntry out[2];
        out[0].notice = &times[0];
        out[1].notice = &times[1];
        QCOMPARE(CDataManager::Instance()->LogDatabase()->QueryOperations(QString(), m_s.now, m_s.now + 1, out, 2), 1);
        QCOMPARE(QString::fromUtf8(out[0].text), cut);
        bar.slot_nextItem();
        QCOMPARE(bar.CurrentText(), QString("[admin] saved"));
    }

    // The ring: a notice 120 s old stays, 121 s old shows once more; a sixth
    // notice replaces the one shown last; a deleted device's alarm rolls as
    // " hh:mm:ss "; disk full and type 9 texts.
    void barRing()
    {
        CAlarmNoticeBar bar;
        bar.slot_nextItem();
        QCOMPARE(bar.CurrentText(), QString());
        const int64_t t0 = m_s.now;
        const int aged = PostNotice(kGate, 1, 0, t0);
        bar.slot_InsertOneAlarmToTalbe(aged);
        const QString agedText = QString::fromUtf8(bar.Ring().At(bar.Ring().Index()).text);
        QCOMPARE(agedText, QStringLiteral("[%1] %2 Gate_%3%4")
                               .arg(Tr("Alarm.AlarmSensor"), AlarmNoticeText::ClockText(t0), Tr("Alarm.Alarm Channel"))
                               .arg(2));
        m_s.now = t0 + 120;
        bar.slot_nextItem();
        bar.slot_nextItem();
        QCOMPARE(bar.CurrentText(), agedText);
        m_s.now = t0 + 121;
        bar.slot_nextItem();
        QCOMPARE(bar.CurrentText(), agedText); // once more
        bar.slot_nextItem();
        QCOMPARE(bar.CurrentText(), QString());

        // Five active notices, then a sixth.
        m_s.now = t0;
        CAlarmNoticeBar full;
        std::vector<int> ids;
        for (int i = 0; i < 5; ++i) {
            ids.push_back(PostNotice(kYard, 0, 3, t0 + i));
            full.slot_InsertOneAlarmToTalbe(ids.back());
        }
        QCOMPARE(full.Ring().Size(), 5);
        full.slot_nextItem(); // shows the fifth, the index moves on
        const int shownLast = full.Ring().At((full.Ring().Index() + 4) % 5).noticeId;
        QCOMPARE(shownLast, ids[4]);
        const int sixth = PostNotice(kGate, 0, 4, t0);
        full.slot_InsertOneAlarmToTalbe(sixth);
        QCOMPARE(full.Ring().Size(), 5);
        QCOMPARE(full.Ring().At(full.Ring().Index()).noticeId, sixth);
        QCOMPARE(full.Ring().ActiveCount(), 5);
        full.slot_nextItem();
        QCOMPARE(full.CurrentText(), QStringLiteral("[%1] %2 Gate").arg(Tr("Alarm.DiskFul"), AlarmNoticeText::ClockText(t0)));
        for (const int id : ids)
            QVERIFY(id == ids[4] || [&] {
                for (int s = 0; s < 5; ++s)
                    if (full.Ring().At(s).noticeId == id)
                        return true;
                return false;
            }());

        // A deleted device; an unknown type; an unknown id.
        const int gone = PostNotice(kYard, 0, 1, t0);
        const int odd = PostNotice(kGate, 0, 9, t0);
        QCOMPARE(CDataManager::Instance()->DeleteDevice(kYard), 0);
        CAlarmNoticeBar other;
        other.slot_InsertOneAlarmToTalbe(123456);
        QCOMPARE(other.Ring().ActiveCount(), 0);
        other.slot_InsertOneAlarmToTalbe(odd);
        other.slot_InsertOneAlarmToTalbe(gone);
        other.slot_nextItem();
        QCOMPARE(other.CurrentText(), " " + AlarmNoticeText::ClockText(t0) + " ");
        other.slot_nextItem();
        QCOMPARE(other.CurrentText(), " " + AlarmNoticeText::ClockText(t0) + " Gate");
    }

    // Left presses on the label and the rolling text ask for the window;
    // the icon and right presses do not.
    void barPresses_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("emitted");
        QTest::newRow("icon") << "icon" << int(Qt::LeftButton) << 0;
        QTest::newRow("label") << "label" << int(Qt::LeftButton) << 1;
        QTest::newRow("rolling text") << "rolling" << int(Qt::LeftButton) << 1;
        QTest::newRow("right press on the label") << "label" << int(Qt::RightButton) << 0;
    }
    void barPresses()
    {
        QFETCH(QString, target);
        QFETCH(int, button);
        QFETCH(int, emitted);
        CAlarmNoticeBar bar;
        bar.resize(600, 25);
        bar.show();
        QSignalSpy pressed(&bar, &CAlarmNoticeBar::sig_mousePress);
        QWidget* w = target == "icon" ? static_cast<QWidget*>(bar.IconLabel())
                   : target == "label" ? static_cast<QWidget*>(bar.TextLabel())
                                       : static_cast<QWidget*>(bar.Rolling());
        QTest::mousePress(w, Qt::MouseButton(button), Qt::NoModifier, QPoint(2, 2));
        QCOMPARE(pressed.count(), emitted);
    }
};

QTEST_MAIN(TestAlarmsNotices)
#include "tst_alarms_notices.moc"
