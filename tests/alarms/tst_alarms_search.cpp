// The search tab of the notice window on a seeded log: the three input
// checks, the channel list following device and type, device-wide types
// without channel, the newest 200 of 250 matches, the last second of the
// range, the user list for the administrator only, and a deleted device's
// rows purged.
#include "tests/alarms/AlarmsTestUtil.h"

#include "core/LogDb.h"
#include "pages/alarms/AlarmNoticeText.h"
#include "pages/alarms/AlarmNoticeWidget.h"
#include "ui_AlarmNoticeWidget.h"
#include "widgets/KitColours.h"

#include <QTableWidget>
#include <QtTest>

using namespace AlarmsTest;

namespace {

const int kGate = 10;    // 4 channels, 2 alarm inputs
const int kYard = 11;    // 1 channel, no alarm input

int64_t Today(int h, int m, int s)
{
    return QDateTime(QDate::currentDate(), QTime(h, m, s)).toSecsSinceEpoch();
}

void Seed(int device, int channel, int type, int64_t time)
{
    AlarmNotice n;
    n.device = device;
    n.channel = uint8_t(channel);
    n.alarmType = uint8_t(type);
    n.time = time;
    QVERIFY(CDataManager::Instance()->LogDatabase()->InsertAlarm(n));
}

QStringList Column(QTableWidget* t, int column)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, column) ? t->item(r, column)->text() : QString());
    return out;
}

QStringList ChannelEntries(const CAlarmNoticeWidget& d)
{
    QStringList out;
    for (int i = 0; i < d.Form()->m_cmbChannel->count(); ++i)
        out << d.Form()->m_cmbChannel->itemText(i);
    return out;
}

void Choose(CAlarmNoticeWidget& d, int device, int type)
{
    Ui::CAlarmNoticeWidget* ui = d.Form();
    const int index = d.FindDeviceItem(device);
    ui->m_cmbDevice->setCurrentIndex(index);
    d.slot_cmbDevChange(index); // as the operator's choice does
    ui->m_cmbAlarmType->setCurrentIndex(ui->m_cmbAlarmType->findData(type));
}

} // namespace

class TestAlarmsSearch : public QObject
{
    Q_OBJECT

    Session m_s;

    void Open(const QString& user = "admin", const QString& password = "adminPw1")
    {
        QVERIFY(m_s.Open(Profile(), user, password));
    }

private slots:
    void cleanup() { m_s.Close(); }

    void checks_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("no device") << "no device" << 0 << "Tip.Please select one device!";
        QTest::newRow("no type") << "no type" << 0 << "Tip.Please select the search alarm type!";
        QTest::newRow("begin equals end, alarms") << "same time" << 0 << "Tip.Please make sure the search time is right!";
        QTest::newRow("begin equals end, operations") << "same time" << 1 << "Tip.Please make sure the search time is right!";
        QTest::newRow("no device, operations") << "no device" << 1 << "Tip.No log info!";
        QTest::newRow("nothing found") << "" << 0 << "Tip.No log info!";
    }
    void checks()
    {
        QFETCH(QString, state);
        QFETCH(int, kind);
        QFETCH(QString, prompt);
        Open();
        CAlarmNoticeWidget d;
        Ui::CAlarmNoticeWidget* ui = d.Form();
        if (state == "no device")
            while (ui->m_cmbDevice->count() > 0)
                d.slot_delDevice(ui->m_cmbDevice->itemData(0).toInt(), 0);
        else if (state == "no type")
            ui->m_cmbAlarmType->setCurrentIndex(-1);
        else if (state == "same time")
            ui->m_timeEnd->setDateTime(ui->m_timeBeg->dateTime());
        d.slot_ChangeBtnSelect(5);
        d.slot_btnSearchInfo(kind);
        d.slot_btnSearchClicked();
        QCOMPARE(m_s.TakePrompts(), QStringList{Tr(prompt.toUtf8().constData())});
        QCOMPARE(ui->m_tableAlarm->rowCount(), 0);
    }

    // Alarm input lists the inputs, motion the video channels, video loss
    // keeps them, alarm input again the inputs; device-wide types hide the
    // channel; a device without inputs gives an empty list and searches
    // every channel.
    void channelList()
    {
        Open();
        CAlarmNoticeWidget d;
        d.slot_ChangeBtnSelect(5);
        Ui::CAlarmNoticeWidget* ui = d.Form();
        QCOMPARE(d.ChannelKind(), 0);
        Choose(d, kGate, 0);
        QCOMPARE(ChannelEntries(d), QStringList({"1", "2"}));
        // (type, entries, current entry after the change of type)
        const struct { int type; QStringList entries; int current; } steps[] = {
            {1, {"1", "2", "3", "4"}, 0}, {3, {"1", "2", "3", "4"}, 1}, {0, {"1", "2"}, 0}, {6, {"1", "2", "3", "4"}, 0}};
        for (const auto& step : steps) {
            ui->m_cmbChannel->setCurrentIndex(1);
            ui->m_cmbAlarmType->setCurrentIndex(ui->m_cmbAlarmType->findData(step.type));
            QCOMPARE(ChannelEntries(d), step.entries);
            QCOMPARE(ui->m_cmbChannel->currentIndex(), step.current);
            QVERIFY(!ui->m_cmbChannel->isHidden());
        }
        for (int type : {4, 5, 7}) {
            ui->m_cmbAlarmType->setCurrentIndex(ui->m_cmbAlarmType->findData(type));
            QVERIFY(ui->m_cmbChannel->isHidden());
            QVERIFY(ui->m_lbChannel->isHidden());
        }
        // Yard has no alarm input: empty list, every channel searched.
        Seed(kYard, 0, 0, Today(9, 0, 0));
        Seed(kYard, 3, 0, Today(9, 0, 1));
        Choose(d, kYard, 0);
        QCOMPARE(ChannelEntries(d), QStringList());
        d.slot_btnSearchClicked();
        QCOMPARE(ui->m_tableAlarm->rowCount(), 2);
        // The operation kind hides type and channel and disables the device.
        d.slot_btnSearchInfo(1);
        QVERIFY(ui->m_cmbAlarmType->isHidden());
        QVERIFY(!ui->m_cmbDevice->isEnabled());
        QCOMPARE(d.SearchMode(), 1);
    }

    void results_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("withChannel");
        QTest::newRow("motion") << 1 << true;
        QTest::newRow("sound detection") << 6 << true;
        QTest::newRow("disk full") << 4 << false;
        QTest::newRow("disk error") << 5 << false;
        QTest::newRow("disconnection") << 7 << false;
    }
    // Matches of the chosen type, device and channel; device-wide types over
    // every channel and without one in the text; the newest on top, red
    // times, no notice id; the range's last second included.
    void results()
    {
        QFETCH(int, type);
        QFETCH(bool, withChannel);
        Open();
        Seed(kGate, 2, type, Today(8, 0, 0));
        Seed(kGate, 1, type, Today(8, 0, 1));
        Seed(kGate, 2, type, Today(23, 59, 59));
        Seed(kGate, 2, type == 1 ? 3 : 1, Today(8, 0, 2)); // another type
        Seed(kYard, 0, type, Today(8, 0, 3));              // another device
        CAlarmNoticeWidget d;
        d.slot_ChangeBtnSelect(5);
        Choose(d, kGate, type);
        d.Form()->m_cmbChannel->setCurrentIndex(2);
        d.slot_btnSearchClicked();
        QTableWidget* t = d.Form()->m_tableAlarm;
        QStringList times = {AlarmNoticeText::DateTimeText(Today(23, 59, 59))};
        if (!withChannel)
            times << AlarmNoticeText::DateTimeText(Today(8, 0, 1));
        times << AlarmNoticeText::DateTimeText(Today(8, 0, 0));
        QCOMPARE(Column(t, 0), times);
        const QString name = d.Form()->m_cmbAlarmType->currentText();
        const QString expected = Tr("Alarm.Device") + "[Gate]."
            + (withChannel ? Tr("Alarm.Channel") + "[3]." : QString()) + name;
        QCOMPARE(t->item(0, 1)->text(), expected);
        QCOMPARE(t->item(0, 0)->foreground().color(), KitColours::Warning());
        QVERIFY(!t->item(0, 0)->data(Qt::UserRole + 1).isValid());
        QVERIFY(m_s.Prompts().isEmpty());
    }

    // 250 matches: the newest 200, newest on top; operation lines likewise.
    void newest200()
    {
        Open();
        const int64_t base = Today(1, 0, 0);
        for (int i = 0; i < 250; ++i)
            Seed(kGate, 0, 1, base + i);
        CAlarmNoticeWidget d;
        for (int i = 0; i < 3; ++i) {
            const int id = PostNotice(0, 0, 10, base + i);
            d.slot_InsertOneSysInfo(id, QStringLiteral("line %1").arg(i));
        }
        d.slot_ChangeBtnSelect(5);
        Choose(d, kGate, 1);
        d.slot_btnSearchClicked();
        QTableWidget* t = d.Form()->m_tableAlarm;
        QCOMPARE(t->rowCount(), 200);
        QCOMPARE(t->item(0, 0)->text(), AlarmNoticeText::DateTimeText(base + 249));
        QCOMPARE(t->item(199, 0)->text(), AlarmNoticeText::DateTimeText(base + 50));
        d.slot_btnSearchInfo(1);
        d.slot_btnSearchClicked();
        QCOMPARE(Column(t, 1), QStringList({"line 2", "line 1", "line 0"}));
        QCOMPARE(t->item(0, 0)->foreground().color(), t->item(0, 1)->foreground().color());
    }

    // The administrator picks among all users, admin first; anyone else
    // gets no user list.
    void userList_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("admin") << "admin" << "adminPw1" << QStringList({"admin", "guard1"});
        QTest::newRow("guard1") << "guard1" << "guardPw1" << QStringList();
    }
    void userList()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QStringList, entries);
        Open(user, password);
        CAlarmNoticeWidget d;
        QStringList shown;
        for (int i = 0; i < d.Form()->m_cmbUser->count(); ++i)
            shown << d.Form()->m_cmbUser->itemText(i);
        QCOMPARE(shown, entries);
        QCOMPARE(d.Form()->m_cmbUser->isHidden(), entries.isEmpty());
        QCOMPARE(d.Form()->m_lbUser->isHidden(), entries.isEmpty());
    }

    // Deleting a device drops its entry and its alarm rows, also when it has
    // no entry; updates and additions follow the store.
    void deviceUpkeep()
    {
        Open();
        Seed(kGate, 0, 1, Today(7, 0, 0));
        Seed(kYard, 0, 1, Today(7, 0, 1));
        CAlarmNoticeWidget d;
        QCOMPARE(d.FindDeviceItem(12), 2);
        QCOMPARE(d.Form()->m_cmbDevice->itemText(2), QString("10.1.2.3"));
        d.Form()->m_cmbDevice->removeItem(d.FindDeviceItem(kYard));
        d.slot_delDevice(kYard, 1);
        d.slot_delDevice(kGate, 1);
        QCOMPARE(d.FindDeviceItem(kGate), -1);
        AlarmLogQuery q;
        q.alarmType = 1;
        q.start = 0;
        q.end = Today(23, 59, 59);
        q.maxRows = 10;
        AlarmNotice out[10];
        QCOMPARE(CDataManager::Instance()->LogDatabase()->QueryAlarms(q, out), 0);

        d.slot_addDevice(kGate); // still in the store
        QCOMPARE(d.FindDeviceItem(kGate), 1);
        d.slot_addDevice(kGate);
        d.slot_addDevice(999);
        QCOMPARE(d.Form()->m_cmbDevice->count(), 2);
        CDataManager::Instance()->EditDevice(kGate, [](DEVICE_INFO& dev) { DEVICE_INFO::SetText(dev.DevName, "Gate B"); });
        d.slot_UpDateDevice(kGate);
        QCOMPARE(d.Form()->m_cmbDevice->itemText(1), QString("Gate B"));
    }
};

QTEST_MAIN(TestAlarmsSearch)
#include "tst_alarms_search.moc"
