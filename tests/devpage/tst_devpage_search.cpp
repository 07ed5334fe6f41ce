// The LAN search half of the device page: search events, rows of managed
// devices, ticks by maker, the three ways of adding found devices, the
// network change (274) with its answer (two found devices at one address
// each with its own record), the network dialog's checks.
#include "tests/devpage/DevPageTestUtil.h"

#include "device/ConfigureHandle.h"
#include "pages/devices/ChangeDeviceNetWidget.h"
#include "pages/devices/DeviceAddPage.h"
#include "pages/devices/DeviceInfoPage.h"
#include "ui_ChangeDeviceNetWidget.h"
#include "ui_DeviceInfoPage.h"
#include "ui_DeviceAddPage.h"

#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>

using namespace DevPageTest;

namespace {

// Takes events off the application's queue until none is left and keeps the text of those whose
// word 5 is 10. The other events are dropped as well, so a second call returns just what was
// queued after the first. init() uses it to empty the queue, threeAddPaths() to count the log
// entries of its additions.
QStringList Notices()
{
    QStringList out;
    LogicMsg m;
    // A result of 0 means an event was taken; any other result ends the loop.
    while (CAppContext::Instance()->TakeFirstEvent(m) == 0)
        if (m.Word(5) == 10)
            out << QString::fromUtf8(m.area1);
    return out;
}

// Writes the tick column as one character per row, top to bottom: 'r' for a row without flags, 'x'
// ticked, '.' not ticked. A table with a ticked row, a managed one and another ticked one gives
// "xrx". Column 0 must have an item in every row, as the pointer is used unchecked.
QString Ticks(const QTableWidget* t)
{
    QString out;
    for (int row = 0; row < t->rowCount(); ++row) {
        const QTableWidgetItem* i = t->item(row, 0);
        // The flags are looked at before the check state, so a managed row reads 'r' whatever its
        // check state is.
        out += i->flags() == Qt::NoItemFlags ? QLatin1Char('r') : i->checkState() == Qt::Checked ? QLatin1Char('x')
                                                                                                  : QLatin1Char('.');
    }
    return out;
}

} // namespace

// The tests drive the page through its slots and read back its tables, the recorded port calls and
// the application's singletons. Those singletons outlive a single test, so every test depends on
// init() having put them back to a known state. Test data functions are paired with their tests by
// the "_data" suffix.
class TestDevpageSearch : public QObject
{
    Q_OBJECT
    Fixture m_f;
    // Both a log and a script: the page's ports record sends, additions, toasts, prompts and
    // dialogs here, and take from here the reply to a prompt (answer) and the handling of a dialog
    // (dialog). Tests set these two after the page is built, so the ports have to work on this
    // very object, not on a copy.
    Recorded m_r;
    // Copies of the messages handed to the configuration sender, in sending order. Tests pass them
    // back to the page as the request that an answer belongs to.
    QList<LogicMsg> m_requests;
    // Not reset by init(), so sequence numbers go on rising from one test to the next and no two
    // requests of a run share one.
    int m_seq = 0;

    // The page has no parent, so the returned pointer is its sole owner and it goes at the end of
    // the test.
    std::unique_ptr<CDeviceAddPage> Page()
    {
        return std::make_unique<CDeviceAddPage>(nullptr, RecordingPorts(m_r));
    }
    // A search with the stored results as they are now: started by the page,
    // then every adapter in `makers` reports success.
    void Search(CDeviceAddPage& page, const QList<int>& makers, const std::function<void()>& results)
    {
        // The order matters: the search is started, then the results are stored, then the adapters
        // report. Rows are made when an adapter reports, from what is stored at that moment, so
        // results stored later than that would not show.
        page.slot_Onsearch();
        results();
        // Adapter -1 stands for the start of the search and carries the number of adapters to wait
        // for. With makers {0, 4} the page gets (0, 2, -1), (0, 0, 0), (0, 0, 4) and is idle after
        // the last. A total above the number of reports would leave it searching, with its buttons
        // disabled.
        page.slot_searchResult(0, makers.size(), -1);
        for (int maker : makers)
            page.slot_searchResult(0, 0, maker);
    }
    // Brings the page to "select all" for one maker; 15 is the "ALL" choice. The radio button
    // comes first because the ticks go by the maker chosen when the slot runs.
    void TickAll(CDeviceAddPage& page, int maker)
    {
        page.MakerRadio(maker)->setChecked(true);
        page.Form()->m_ckAll->setChecked(true);
        // Called directly because setChecked() does not emit clicked() as a user's press would.
        // The box itself is set too, since its state later helps to decide which way devices are
        // added.
        page.slot_SelectAll(true);
    }

private slots:
    // Runs before every data row, not just once per test function, so each row starts with fresh
    // data, an empty record and no waiting events.
    void init()
    {
        // cleanup() leaves the fixture running, so the one of the test before is stopped here. On
        // the very first call nothing has been started yet.
        m_f.Stop();
        QVERIFY(m_f.Start());
        m_r = Recorded();
        m_requests.clear();
        // The result is thrown away on purpose: the call empties the queue, so that later counts
        // hold the test's own events alone.
        Notices();
        // Takes the place of the real sending. The number is given before the copy is made, so the
        // stored request carries it. It answers 0 every time and no device replies; tests hand the
        // reply to the page themselves through OnNetConfigResponse().
        CConfigureHandle::Instance()->SetSender([this](LogicMsg& m) {
            m.seq = ++m_seq;
            m_requests << m;
            return 0;
        });
    }
    // Qt runs this after a failed test too. The handle goes together with its sender, which
    // captured this object, and init() sets a new sender on the next instance.
    void cleanup() { CConfigureHandle::Destroy(); }
    // Stops the fixture that the last init() started.
    void cleanupTestCase() { m_f.Stop(); }

    // Each event is {result, total, adapter}: {0, 2, -1} announces two adapters, {-1, 0, 4} is a
    // failure of adapter 4, {0, 0, 0} a success of adapter 0.
    void searchEvents_data()
    {
        QTest::addColumn<QList<QList<int>>>("events");   // result, total, adapter
        QTest::addColumn<bool>("idle");
        QTest::addColumn<int>("rows");
        // With nobody to wait for, the search is over at once, and the stored results give no rows
        // because no adapter reported them.
        QTest::newRow("no adapter") << QList<QList<int>>{{0, 0, -1}} << true << 0;
        QTest::newRow("started") << QList<QList<int>>{{0, 2, -1}} << false << 0;
        // A failure counts as a report: one of two is in, so the page still waits, and the failed
        // adapter brings no row.
        QTest::newRow("one failed, one to come") << QList<QList<int>>{{0, 2, -1}, {-1, 0, 4}} << false << 0;
        // The failed adapter 4 still ends the wait as the first of two reports, but its stored
        // device "c" is left out. Adapter 0 brings "a" and "b", which makes 2 rows.
        QTest::newRow("both in") << QList<QList<int>>{{0, 2, -1}, {-1, 0, 4}, {0, 0, 0}} << true << 2;
        QTest::newRow("a late answer after the end adds nothing")
            << QList<QList<int>>{{0, 1, -1}, {0, 0, 0}, {0, 0, 4}} << true << 2;
    }
    // Plays the events one by one against the same three stored results and checks that the idle
    // state, both controls and the row count agree at the end.
    void searchEvents()
    {
        QFETCH(QList<QList<int>>, events);
        QFETCH(bool, idle);
        QFETCH(int, rows);
        auto page = Page();
        page->slot_Onsearch();
        QCOMPARE(m_r.sent.size(), 1);
        QCOMPARE(m_r.sent[0].command, int(LMSG_SEARCH_LAN_DEVICES));
        QCOMPARE(m_r.sent[0].kind, int(LMSG_KIND_NOTIFY));
        // The button is off from the start request on, before any adapter has been announced, so a
        // second search cannot be started in between.
        QVERIFY(!page->Form()->m_btnsearch->isEnabled());
        // Two results for adapter 0 and one for adapter 4: the row count then tells which adapters
        // were taken in, 2 for the first alone and 3 for both.
        Fixture::AddSearchResult("a", "10.0.1.1", 34567, 0);
        Fixture::AddSearchResult("b", "10.0.1.2", 34567, 0);
        Fixture::AddSearchResult("c", "10.0.1.3", 8000, 4);
        for (const QList<int>& e : events)
            page->slot_searchResult(e[0], e[1], e[2]);
        QCOMPARE(page->SearchIdle(), idle);
        QCOMPARE(page->Form()->m_btnsearch->isEnabled(), idle);
        QCOMPARE(page->Form()->m_ckAll->isEnabled(), idle);
        QCOMPARE(page->SearchTable()->rowCount(), rows);
    }

    // Rows of managed devices are red, carry no flags and are never ticked;
    // they show their own group, the others the group chosen in the tree.
    void managedRowsNeverTicked()
    {
        // The new group is put under group 1, the top group, which the table shows as "Devices".
        const int yard = Fixture::AddGroup("Yard", 1);
        // Address and port both equal those of the found device "b", and that makes its row a
        // managed one.
        Fixture::AddDevice("known", "10.0.1.2", 34567, yard);
        Fixture::AddDevice("other port", "10.0.1.3", 9999, yard);   // same address, another port: not this one
        auto page = Page();
        // Group 1 is chosen before the search, so the rows of unknown devices have a group to show
        // in column 6.
        page->slot_selOrg(1);
        Search(*page, {0}, [] {
            Fixture::AddSearchResult("", "10.0.1.1", 34567, 0);
            Fixture::AddSearchResult("b", "10.0.1.2", 34567, 0);
            Fixture::AddSearchResult("c", "10.0.1.3", 34567, 0);
        });
        QTableWidget* t = page->SearchTable();
        // The first device was found without a name and shows its address instead.
        QCOMPARE(Column(t, 0), (QStringList{"10.0.1.1", "b", "c"}));
        QCOMPARE(Column(t, 6), (QStringList{"Devices", "Yard", "Devices"}));
        QCOMPARE(t->item(1, 3)->foreground().color(), QColor(255, 0, 0));
        TickAll(*page, 15);
        QCOMPARE(Ticks(t), QStringLiteral("xrx"));
        // All three rows belong to maker 0, so going from "ALL" to maker 0 must leave the same
        // rows ticked and must not give the managed row a tick.
        page->slot_tabChange(page->MakerRadio(0));
        QCOMPARE(Ticks(t), QStringLiteral("xrx"));
        // Clearing "select all" unticks the two free rows, while the managed one stays without
        // flags and does not turn into an ordinary unticked row.
        page->slot_SelectAll(false);
        QCOMPARE(Ticks(t), QStringLiteral(".r."));
    }

    // The expected ticks are written in the order in which the results are stored, which is not
    // the order of the table rows. The test rearranges them before it compares.
    void tickByMaker_data()
    {
        QTest::addColumn<int>("maker");
        QTest::addColumn<QString>("ticks");   // makers 0, 4, 12, 13, 0
        QTest::newRow("ALL") << 15 << "xxxxx";
        QTest::newRow("maker 4") << 4 << ".x...";
        QTest::newRow("maker 12: its own rows") << 12 << "..x..";
        QTest::newRow("maker 13: its own rows") << 13 << "...x.";
        QTest::newRow("maker 0") << 0 << "x...x";
    }
    // Finds devices of four makers, two of them of maker 0 and stored apart, and checks that
    // "select all" reaches the rows of the chosen maker wherever they stand.
    void tickByMaker()
    {
        QFETCH(int, maker);
        QFETCH(QString, ticks);
        auto page = Page();
        Search(*page, {0, 4, 12, 13}, [] {
            Fixture::AddSearchResult("a", "10.0.2.1", 1, 0);
            Fixture::AddSearchResult("b", "10.0.2.2", 1, 4);
            Fixture::AddSearchResult("c", "10.0.2.3", 1, 12);
            Fixture::AddSearchResult("d", "10.0.2.4", 1, 13);
            Fixture::AddSearchResult("e", "10.0.2.5", 1, 0);
        });
        // Rows come per adapter as they report: 0 (a, e), 4, 12, 13.
        QCOMPARE(Column(page->SearchTable(), 0), (QStringList{"a", "e", "b", "c", "d"}));
        TickAll(*page, maker);
        // Moves the expected ticks from storing order to row order by taking characters 0, 4, 1,
        // 2, 3. For maker 0 "x...x" becomes "xx...", for maker 4 ".x..." becomes "..x..".
        const QString byRow = QString(ticks[0]) + ticks[4] + ticks[1] + ticks[2] + ticks[3];
        QCOMPARE(Ticks(page->SearchTable()), byRow);
        QCOMPARE(page->MakerFilter(), maker);
        QVERIFY(page->MakerRadio(maker)->isVisible() || !page->isVisible());
    }

    // One row: the device dialog; several with "ALL" and select-all: no
    // dialog, the tree's group (the top group when none is chosen); several
    // otherwise: one login and group for all. Each addition is logged and
    // greys its row; the toast follows only an addition.
    void threeAddPaths_data()
    {
        QTest::addColumn<int>("path");   // 1 one row, 2 ALL, 3 login dialog
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("added");
        QTest::newRow("one row") << 1 << true << 1;
        QTest::newRow("one row, cancelled") << 1 << false << 0;
        QTest::newRow("ALL") << 2 << true << 3;
        QTest::newRow("login and group") << 3 << true << 3;
        QTest::newRow("login and group, cancelled") << 3 << false << 0;
    }
    // Ticks rows in the way that leads to one of the three paths, scripts the dialog that path
    // opens, and then checks the same set of effects for all of them: devices added, toast, log
    // entries, greyed rows and the device table.
    void threeAddPaths()
    {
        QFETCH(int, path);
        QFETCH(bool, accept);
        QFETCH(int, added);
        // Made before the page, so that the login dialog's group list has an entry with this id to
        // be found.
        const int yard = Fixture::AddGroup("Yard", 1);
        auto page = Page();
        // The last argument is the password found with the device. All three differ, so the checks
        // below can tell a device's own login from the shared one.
        Search(*page, {0}, [] {
            Fixture::AddSearchResult("a", "10.0.3.1", 34567, 0, 2, "pa");
            Fixture::AddSearchResult("", "10.0.3.2", 34567, 0, 4, "pb");
            Fixture::AddSearchResult("c", "10.0.3.3", 34567, 0, 2, "pc");
        });
        QTableWidget* t = page->SearchTable();
        if (path == 1) {
            // Row 1 is the device without a name, so this path also shows that the address takes
            // the place of the name.
            t->item(1, 0)->setCheckState(Qt::Checked);
            // No group chosen in the tree: the dialog offers the top group.
            m_r.dialog = [accept](QDialog* d) {
                // The cast gives null for a dialog of another class. Returning 0, which is
                // QDialog::Rejected, then acts as Cancel, so a wrong dialog or a wrong mode shows
                // up below as a missing addition.
                auto* info = qobject_cast<DeviceInfoPage*>(d);
                if (!info || info->Mode() != MODE_ADD_FOUND || !accept)
                    return 0;
                info->onOkClicked();
                // The dialog's own verdict is handed back, so values it refuses do not count as
                // accepted merely because OK was called.
                return d->result();
            };
        } else if (path == 2) {
            // Maker "ALL" together with the "select all" box picks the path without a dialog.
            TickAll(*page, 15);
        } else {
            // The same three rows are ticked by hand and the "select all" box is left alone, and
            // this difference leads to the login dialog.
            for (int row = 0; row < 3; ++row)
                t->item(row, 0)->setCheckState(Qt::Checked);
            m_r.dialog = [accept, yard](QDialog* d) {
                auto* net = qobject_cast<CChangeDeviceNetWidget*>(d);
                // One dialog class serves both the network change and the shared login; AddMode()
                // tells which of the two was opened.
                if (!net || !net->AddMode() || !accept)
                    return 0;
                net->Form()->m_edUserName->setText("shared");
                net->Form()->m_edPassWord->setText("secret");
                // findData() gives -1 for an unknown id, which would leave no group chosen and
                // fail the OrgID check further down.
                net->Form()->comboBox_group->setCurrentIndex(net->Form()->comboBox_group->findData(yard));
                net->slot_onbtnOk();
                return d->result();
            };
        }
        page->slot_OnaddSelected();
        QCOMPARE(m_r.added.size(), added);
        // One toast for the whole run, however many devices it added: three additions still give
        // 1, a cancelled dialog gives 0.
        QCOMPARE(m_r.toasts.size(), added > 0 ? 1 : 0);
        // One log entry per device, unlike the toast. The call also empties the queue.
        QCOMPARE(Notices().size(), added);
        QCOMPARE(Ticks(t).count('r'), added);
        QCOMPARE(page->DeviceTable()->rowCount(), added);
        if (path == 2) {
            for (const DEVICE_INFO& d : m_r.added) {
                QCOMPARE(d.OrgID, 1);   // no group chosen: the top group
                QVERIFY(d.DevName[0]);  // an empty name becomes the address
            }
            // Devices are added in row order, so index 1 is the second row and has the password
            // that was found with it.
            QCOMPARE(QByteArray(m_r.added[1].PassWord), QByteArray("pb"));
        }
        if (path == 3 && added) {
            // The login typed into the dialog replaces the found passwords "pa", "pb" and "pc" on
            // all three devices.
            for (const DEVICE_INFO& d : m_r.added) {
                QCOMPARE(d.OrgID, yard);
                QCOMPARE(QByteArray(d.UserName), QByteArray("shared"));
                QCOMPARE(QByteArray(d.PassWord), QByteArray("secret"));
            }
        }
        if (path == 1 && added) {
            QCOMPARE(QByteArray(m_r.added[0].DevName), QByteArray("10.0.3.2"));
            QCOMPARE(m_r.added[0].OrgID, 1);
        }
    }

    // A found device whose address has leading zeros (a device that took
    // one as it stands) is added with its address as every dialog writes
    // it, whichever way it is added; an empty name becomes that address.
    void foundAddressWrittenPlain_data()
    {
        QTest::addColumn<int>("path");   // 1 one row, 2 ALL, 3 login dialog
        QTest::newRow("one row") << 1;
        QTest::newRow("ALL") << 2;
        QTest::newRow("login and group") << 3;
    }
    // Follows an address with leading zeros through the page, the dialog, the saved file and a
    // second search, where it has to match the form without zeros.
    void foundAddressWrittenPlain()
    {
        QFETCH(int, path);
        auto page = Page();
        Search(*page, {0}, [] {
            // Some address parsers take a leading zero as octal and would read 012 as 10. The
            // checks below expect 12, the decimal reading.
            Fixture::AddSearchResult("", "127.0.0.012", 34567, 0, 2, "pa");
            Fixture::AddSearchResult("b", "010.000.003.002", 34567, 0, 2, "pb");
        });
        QTableWidget* t = page->SearchTable();
        if (path == 1) {
            t->item(0, 0)->setCheckState(Qt::Checked);
            m_r.dialog = [](QDialog* d) {
                auto* info = qobject_cast<DeviceInfoPage*>(d);
                if (!info)
                    return 0;
                // The button is pressed, not its slot called, so the dialog's connection and its
                // own checks of the prefilled address take part.
                QTest::mouseClick(info->Form()->m_btnSave, Qt::LeftButton);
                return d->result();
            };
        } else if (path == 2) {
            TickAll(*page, 15);
        } else {
            for (int row = 0; row < 2; ++row)
                t->item(row, 0)->setCheckState(Qt::Checked);
            m_r.dialog = [](QDialog* d) {
                auto* net = qobject_cast<CChangeDeviceNetWidget*>(d);
                if (!net)
                    return 0;
                // Nothing is typed: the dialog has to accept the login and group it opens with.
                QTest::mouseClick(net->Form()->m_btnOk, Qt::LeftButton);
                return d->result();
            };
        }
        page->slot_OnaddSelected();
        // A refused address would show as a prompt; its text is printed when this fails.
        QVERIFY2(m_r.prompts.isEmpty(), qPrintable(m_r.prompts.join(';')));
        QCOMPARE(m_r.added.size(), path == 1 ? 1 : 2);
        QCOMPARE(QByteArray(m_r.added[0].Adress), QByteArray("127.0.0.12"));
        if (path != 3)
            QCOMPARE(QByteArray(m_r.added[0].DevName), QByteArray("127.0.0.12"));
        if (path != 1)
            QCOMPARE(QByteArray(m_r.added[1].Adress), QByteArray("10.0.3.2"));
        // Written to disk and read back, because the form of the address in memory does not prove
        // its form in the data file.
        QCOMPARE(CDataManager::Instance()->SaveDataFile(), 0);
        const QByteArray xml = TestTree::ProgramTree::ReadFile(m_f.DataFilePath());
        QVERIFY2(xml.contains(" Adress=\"127.0.0.12\""), xml.constData());
        // Looks for the digits anywhere in the file, not just in addresses, so the data of this
        // test must not bring "012" in by another field.
        QVERIFY2(!xml.contains("012"), xml.constData());
        // Searched again, the rows of the added devices read as managed.
        Search(*page, {0}, [] {
            Fixture::AddSearchResult("", "127.0.0.012", 34567, 0, 2, "pa");
            Fixture::AddSearchResult("b", "010.000.003.002", 34567, 0, 2, "pb");
        });
        // The adapter reports the address with its zeros again, while the store holds it without
        // them, and they still have to match. With one row added the second device is free, hence
        // "r.".
        QCOMPARE(Ticks(page->SearchTable()), QString(path == 1 ? "r." : "rr"));
    }

    // Every ticked row is added, the 500th too.
    void fiveHundredRowsAllAdded()
    {
        // Fails if the additions stop at some fixed number of rows.
        auto page = Page();
        Search(*page, {0}, [] {
            for (int i = 0; i < 500; ++i)
                Fixture::AddSearchResult("", qPrintable(QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250 + 1)),
                                         80, 0);
        });
        TickAll(*page, 15);
        page->slot_OnaddSelected();
        QCOMPARE(m_r.added.size(), 500);
        QCOMPARE(page->DeviceTable()->rowCount(), 500);
        QCOMPARE(m_r.toasts.size(), 1);
    }

    // The last column is the translation key of the expected prompt; an empty one means the dialog
    // accepts. Where a row breaks several rules, the key also fixes the order of the checks: the
    // address is judged before the gateway, and whether the gateway is a host's address before
    // whether it lies in the subnet.
    void networkChecks_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("failure");
        QTest::newRow("good") << "192.168.1.20" << "255.255.255.0" << "192.168.1.1" << "34567" << "";
        QTest::newRow("address 0.0.0.0") << "0.0.0.0" << "255.255.255.0" << "192.168.1.1" << "80"
                                         << "Tip.The IP address is not valid!";
        QTest::newRow("address 255.255.255.255") << "255.255.255.255" << "255.255.255.0" << "192.168.1.1" << "80"
                                                 << "Tip.The IP address is not valid!";
        // The subnet's own addresses name the subnet and all its hosts.
        QTest::newRow("address the subnet's network") << "192.168.1.0" << "255.255.255.0" << "192.168.1.1" << "80"
                                                      << "Tip.The IP address is the subnet's own!";
        QTest::newRow("address the subnet's broadcast") << "192.168.1.255" << "255.255.255.0" << "192.168.1.1"
                                                        << "80" << "Tip.The IP address is the subnet's own!";
        // The gateway lies within the subnet, so the subnet comparison alone would let it through.
        QTest::newRow("gateway the subnet's broadcast") << "192.168.1.20" << "255.255.255.0" << "192.168.1.255"
                                                        << "80" << "Tip.The gateway is the subnet's own!";
        QTest::newRow("gateway the subnet's network") << "192.168.1.20" << "255.255.255.0" << "192.168.1.0" << "80"
                                                      << "Tip.The gateway is the subnet's own!";
        // This gateway is outside the subnet as well, but the prompt must name the stronger
        // reason, that it is no host at all.
        QTest::newRow("gateway 0.0.0.0") << "192.168.1.20" << "255.255.255.0" << "0.0.0.0" << "80"
                                         << "Tip.The gateway is not a host address!";
        // A multicast group and the reserved range from 240.0.0.0 are no
        // host's, as address or gateway (also where the subnet holds them);
        // the loopback range is (the simulator's devices live there).
        QTest::newRow("address multicast 224.0.0.1") << "224.0.0.1" << "255.255.255.0" << "224.0.0.2" << "80"
                                                     << "Tip.The IP address is not valid!";
        QTest::newRow("address multicast 239.255.255.254") << "239.255.255.254" << "255.0.0.0" << "239.0.0.1"
                                                           << "80" << "Tip.The IP address is not valid!";
        QTest::newRow("address reserved 240.0.0.1") << "240.0.0.1" << "255.0.0.0" << "240.0.0.2" << "80"
                                                    << "Tip.The IP address is not valid!";
        QTest::newRow("address reserved 250.1.2.3") << "250.1.2.3" << "255.255.255.0" << "250.1.2.1" << "80"
                                                    << "Tip.The IP address is not valid!";
        QTest::newRow("gateway multicast 224.0.0.2") << "192.168.1.20" << "255.255.255.0" << "224.0.0.2" << "80"
                                                     << "Tip.The gateway is not a host address!";
        QTest::newRow("gateway multicast in the subnet") << "200.0.0.1" << "128.0.0.0" << "230.0.0.1" << "80"
                                                         << "Tip.The gateway is not a host address!";
        QTest::newRow("gateway reserved in the subnet") << "200.0.0.1" << "128.0.0.0" << "240.0.0.1" << "80"
                                                        << "Tip.The gateway is not a host address!";
        QTest::newRow("gateway 255.255.255.255") << "192.168.1.20" << "255.255.255.0" << "255.255.255.255" << "80"
                                                 << "Tip.The gateway is not a host address!";
        // No address of 0.0.0.0/8 is a host's, 0.0.0.0 no more than the others.
        QTest::newRow("address 0.1.2.3") << "0.1.2.3" << "255.0.0.0" << "0.1.2.1" << "80"
                                         << "Tip.The IP address is not valid!";
        QTest::newRow("address 0.255.255.254") << "0.255.255.254" << "255.255.255.0" << "0.255.255.1" << "80"
                                               << "Tip.The IP address is not valid!";
        QTest::newRow("gateway 0.1.2.3 in the subnet") << "1.2.3.4" << "128.0.0.0" << "0.1.2.3" << "80"
                                                       << "Tip.The gateway is not a host address!";
        QTest::newRow("first address above 0.0.0.0/8") << "1.0.0.1" << "255.0.0.0" << "1.0.0.254" << "80" << "";
        // The gateway is another host of the subnet, never the address itself.
        QTest::newRow("gateway the address itself") << "192.168.1.20" << "255.255.255.0" << "192.168.1.20" << "80"
                                                    << "Tip.The gateway is not in the subnet of the address!";
        QTest::newRow("loopback") << "127.0.0.11" << "255.0.0.0" << "127.0.0.1" << "34567" << "";
        QTest::newRow("last address below multicast") << "223.255.255.1" << "255.255.255.0" << "223.255.255.254"
                                                      << "80" << "";
        QTest::newRow("two-address subnet: both hosts") << "192.168.1.20" << "255.255.255.254" << "192.168.1.21"
                                                        << "80" << "";
        QTest::newRow("not an address") << "192.168.1" << "255.255.255.0" << "192.168.1.1" << "80"
                                        << "Tip.The IP address is not valid!";
        QTest::newRow("octet above 255") << "192.168.1.256" << "255.255.255.0" << "192.168.1.1" << "80"
                                         << "Tip.The IP address is not valid!";
        QTest::newRow("mask with a hole") << "192.168.1.20" << "255.0.255.0" << "192.168.1.1" << "80"
                                          << "Tabard.Not a mask";
        QTest::newRow("mask 0") << "192.168.1.20" << "0.0.0.0" << "192.168.1.1" << "80"
                                << "Tabard.Not a mask";
        // Worded as the remote configuration's network page words it.
        QTest::newRow("mask 255.255.255.255") << "192.168.1.20" << "255.255.255.255" << "192.168.1.1" << "80"
                                              << "Tabard.Not a mask";
        QTest::newRow("mask not an address") << "192.168.1.20" << "255.255.256.0" << "192.168.1.1" << "80"
                                             << "Tabard.Not a mask";
        QTest::newRow("gateway elsewhere") << "192.168.1.20" << "255.255.255.0" << "192.168.2.1" << "80"
                                           << "Tip.The gateway is not in the subnet of the address!";
        QTest::newRow("port 0") << "192.168.1.20" << "255.255.255.0" << "192.168.1.1" << "0"
                                << "Tip.Port must be between 1 and 65535!";
        // Cut to 16 bits, 70000 would turn into 4464, a port in range, so the check has to see the
        // full number.
        QTest::newRow("port 70000") << "192.168.1.20" << "255.255.255.0" << "192.168.1.1" << "70000"
                                    << "Tip.Port must be between 1 and 65535!";
        // Numbers with leading zeros are read in decimal and sent without
        // them, as every dialog writes an address (the device would take
        // "127.0.0.012" as it stands).
        QTest::newRow("leading zeros") << "127.0.0.012" << "255.000.000.000" << "127.000.000.001" << "34567" << "";
        QTest::newRow("padded as a masked field pads") << "192.168.001.020" << "255.255.255.000" << "192.168.001.001"
                                                       << "80" << "";
    }
    // Types one row of values into a fresh dialog, presses OK and expects either the values in
    // NetConfig or exactly one prompt.
    void networkChecks()
    {
        QFETCH(QString, ip);
        QFETCH(QString, mask);
        QFETCH(QString, gateway);
        QFETCH(QString, port);
        QFETCH(QString, failure);
        CChangeDeviceNetWidget dialog(nullptr, RecordingPorts(m_r));
        Ui::CChangeDeviceNetWidget& f = *dialog.Form();
        // Typed into the fields, and OK pressed.
        dialog.show();
        // The pairs are typed in this order, each replacing what its field held.
        const std::pair<QLineEdit*, QString> typed[] = {{f.m_edIp, ip}, {f.m_edSubMask, mask},
                                                        {f.m_edGateWay, gateway}, {f.m_edTCP, port}};
        for (const auto& t : typed)
            Retype(t.first, t.second);
        QTest::mouseClick(f.m_btnOk, Qt::LeftButton);
        if (failure.isEmpty()) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            // Each number as typed, its leading zeros dropped.
            const auto plain = [](QString text) {
                // Removes zeros at the start of a number as long as a digit follows, so "012"
                // becomes "12" and "000" keeps its last zero as "0". The zero in "10" is not at a
                // word boundary and stays. The text is taken by value because replace() changes
                // it.
                return text.replace(QRegularExpression(QStringLiteral("\\b0+(?=[0-9])")), QString()).toUtf8();
            };
            QCOMPARE(QByteArray(dialog.NetConfig.IP), plain(ip));
            QCOMPARE(QByteArray(dialog.NetConfig.SubMask), plain(mask));
            QCOMPARE(QByteArray(dialog.NetConfig.GateWay), plain(gateway));
            QCOMPARE(dialog.NetConfig.TCPPort, port.toInt());
        } else {
            // A dialog that was never closed also has this result, so it says that OK did not
            // accept, not that the dialog went away.
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QString text = Tr(failure.toUtf8().constData());
            if (failure.endsWith(QLatin1String("subnet's own!")))
                text = text.arg(QStringLiteral("192.168.1.0"), QStringLiteral("192.168.1.255"));
            // The mask message is shared between fields and takes the field's name as its
            // argument.
            if (failure == QLatin1String("Tabard.Not a mask"))
                text = text.arg(Tr("Tabard.Subnet mask"));
            // Compares the whole list, so a second prompt after the first failed check would be
            // caught too.
            QCOMPARE(m_r.prompts, QStringList{Tr("System.Prompt") + "|" + text});
        }
    }

    // Two found devices at one address (a fresh camera's default address):
    // each has its row; Modify of the second opens its own record (MAC,
    // port) and, before anything is sent, says that the change reaches
    // whichever device answers there (Cancel sends nothing); the answer
    // moves that device's row and result only. A new address that another
    // found device has is not taken without a word. Adding with "ALL" adds
    // each row's own device.
    void twoDevicesAtOneAddress_data()
    {
        // An answer of 1 is OK in the prompt, 0 is Cancel. The prompt column holds the translation
        // key, and an empty one means that no prompt may appear.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("newAddress");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("prompt");   // key, filled with address, chosen MAC, others' MACs
        QTest::newRow("second of two, OK") << 1 << "10.0.5.2" << 1 << "Tip.Other found devices answer at this address";
        QTest::newRow("second of two, Cancel") << 1 << "10.0.5.2" << 0
                                               << "Tip.Other found devices answer at this address";
        QTest::newRow("first of two, OK") << 0 << "10.0.5.3" << 1 << "Tip.Other found devices answer at this address";
        QTest::newRow("alone, to the two's address, Cancel") << 2 << "10.0.5.1" << 0
                                                             << "Tip.Another found device has this address";
        QTest::newRow("alone, to the two's address, OK") << 2 << "10.0.5.1" << 1
                                                         << "Tip.Another found device has this address";
        QTest::newRow("alone, to a free address") << 2 << "10.0.5.4" << 1 << "";
    }
    // Since the address cannot tell the first two devices apart, the test follows row, port and
    // MAC through the dialog, the prompt, the request, the table and the store.
    void twoDevicesAtOneAddress()
    {
        QFETCH(int, row);
        QFETCH(QString, newAddress);
        QFETCH(int, answer);
        QFETCH(QString, prompt);
        auto page = Page();
        Search(*page, {0}, [] {
            Fixture::AddSearchResult("", "10.0.5.1", 34567, 0);   // MAC 00:11:22:33:44:07
            Fixture::AddSearchResult("", "10.0.5.1", 37777, 0);   // MAC 00:11:22:33:44:91
            Fixture::AddSearchResult("", "10.0.5.9", 8000, 0);    // MAC 00:11:22:33:44:40
        });
        QTableWidget* t = page->SearchTable();
        QCOMPARE(Column(t, 3), (QStringList{"10.0.5.1", "10.0.5.1", "10.0.5.9"}));
        QCOMPARE(Column(t, 4), (QStringList{"34567", "37777", "8000"}));
        // Listed by row, so macs[row] and ports[row] belong together. The last byte of each MAC is
        // the low byte of the port: 34567 is 0x8707, 37777 is 0x9391 and 8000 is 0x1F40.
        const QStringList macs{"00:11:22:33:44:07", "00:11:22:33:44:91", "00:11:22:33:44:40"};
        const QStringList ports{"34567", "37777", "8000"};
        // Filled from inside the dialog handler, which holds references to these locals. init()
        // puts an empty record in place of the handler before the next test.
        QString shownMac, shownPort;
        m_r.dialog = [&](QDialog* d) {
            auto* net = qobject_cast<CChangeDeviceNetWidget*>(d);
            if (!net)
                return 0;
            // Read before anything is typed, so these are the values the page filled in for the
            // chosen row.
            shownMac = net->Form()->m_lbMACinfo->text();
            shownPort = net->Form()->m_edTCP->text();
            net->Form()->m_edIp->setText(newAddress);
            // Keeps the gateway in the subnet of every new address used here; otherwise the
            // dialog's own check would stop the change.
            net->Form()->m_edGateWay->setText("10.0.5.254");
            net->slot_onbtnOk();
            return d->result();
        };
        m_r.answer = answer;
        // Modify works on the current row, not on ticked ones.
        t->setCurrentCell(row, 0);
        page->slot_ChangeDevNetInfo();
        QCOMPARE(shownMac, macs[row]);
        QCOMPARE(shownPort, ports[row]);
        // The MACs the prompt has to name besides the chosen one. For row 0 or 1 it is the other
        // of the pair, 1 - row; the third device, moving to their address, meets both.
        QStringList others;
        if (prompt.startsWith(QLatin1String("Tip.Other")))
            others << macs[1 - row];
        else if (!prompt.isEmpty())
            others << macs[0] << macs[1];
        // Taken before the answer moves the row: the prompt and the login both have to carry the
        // old address.
        const QString address = t->item(row, 3)->text();
        // The two messages take their arguments in different orders: the first wants address,
        // chosen MAC, others; the second wants new address, others, chosen MAC.
        QStringList said;
        if (prompt.startsWith(QLatin1String("Tip.Other")))
            said << Tr("System.Prompt") + "|" + Tr("Tip.Other found devices answer at this address")
                                                    .arg(address, macs[row], others.join(", "));
        else if (!prompt.isEmpty())
            said << Tr("System.Prompt") + "|" + Tr("Tip.Another found device has this address")
                                                    .arg(newAddress, others.join(", "), macs[row]);
        QCOMPARE(m_r.prompts, said);
        // The comparison above uses the same translation on both sides and would hold for an
        // untranslated key as well, so the words and the filled places are checked apart.
        for (const QString& p : said)
            QVERIFY2(!p.contains(QLatin1String("Tip.")) && !p.contains(QLatin1Char('%')), qPrintable(p));   // in words
        if (answer != 1) {
            QCOMPARE(m_requests.size(), 0);
            return;
        }
        QCOMPARE(m_requests.size(), 1);
        const LogicMsg kept = m_requests[0];
        LOGININFO login;
        // The login lies as raw bytes at the start of area2 and is copied into a properly typed
        // object.
        std::memcpy(&login, kept.area2, sizeof login);
        // Row and port are what tells the two devices apart in the request, as their address is
        // the same.
        QCOMPARE(login.Row, row);
        QCOMPARE(QByteArray(login.Address), address.toUtf8());
        QCOMPARE(login.Port, ports[row].toInt());
        // The answer starts as a copy of the request, so its sequence number and blocks match;
        // just its kind and result are changed.
        LogicMsg done = kept;
        done.kind = LMSG_KIND_RESPONSE;
        done.result = 0;
        page->OnNetConfigResponse(&kept, &done);
        // Lets anything the answer has queued run before the table is read.
        QCoreApplication::processEvents();
        QStringList after{"10.0.5.1", "10.0.5.1", "10.0.5.9"};
        after[row] = newAddress;
        QCOMPARE(Column(t, 3), after);
        // The store moved that device: the other keeps its address and port.
        QList<int> stored;
        SearchResultRecord r;
        for (int rc = CDataManager::Instance()->FirstSearchResult(r, 0); rc == 0;
             rc = CDataManager::Instance()->NextSearchResult(r, 0))
            stored << (QByteArray(r.address) == after[stored.size()].toUtf8() ? r.port : -1);
        QCOMPARE(stored, (QList<int>{34567, 37777, 8000}));
        // The row keeps its own device: Modify again shows its MAC.
        m_r.prompts.clear();
        m_r.answer = 0;
        page->slot_ChangeDevNetInfo();
        QCOMPARE(shownMac, macs[row]);
    }

    void addAllAtOneAddress()
    {
        auto page = Page();
        Search(*page, {0}, [] {
            Fixture::AddSearchResult("", "10.0.6.1", 34567, 0);
            Fixture::AddSearchResult("", "10.0.6.1", 37777, 0);
        });
        QCOMPARE(page->SearchTable()->rowCount(), 2);
        TickAll(*page, 15);
        page->slot_OnaddSelected();
        QCOMPARE(m_r.added.size(), 2);
        QCOMPARE(m_r.added[0].Port, 34567);
        QCOMPARE(QByteArray(m_r.added[0].MAC), QByteArray("00:11:22:33:44:07"));
        QCOMPARE(m_r.added[1].Port, 37777);
        QCOMPARE(QByteArray(m_r.added[1].MAC), QByteArray("00:11:22:33:44:91"));
    }

    // 274: sent with the row's login and the dialog's block; the answer
    // updates the row that still shows the old address (also after a new
    // search moved it), its name only when it showed the address; a failure
    // is prompted; other makers get no dialog.
    void netChangeAnswer_data()
    {
        // The result is what the device's answer carries: 0 for done, -1 for refused. newSearch
        // puts another search between the request and its answer.
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("newSearch");
        QTest::newRow("done") << 0 << false;
        QTest::newRow("refused") << -1 << false;
        QTest::newRow("answered after a new search") << 0 << true;
    }
    // Opens the dialog by a double click, checks the request it sends, and then delivers the
    // answer by hand, if wanted after the rows have changed places.
    void netChangeAnswer()
    {
        QFETCH(int, result);
        QFETCH(bool, newSearch);
        auto page = Page();
        Search(*page, {0, 4}, [] {
            Fixture::AddSearchResult("named", "10.0.4.1", 34567, 0);
            Fixture::AddSearchResult("", "10.0.4.2", 34567, 0, 2, "old");
            Fixture::AddSearchResult("", "10.0.4.3", 8000, 4);
        });
        QTableWidget* t = page->SearchTable();
        // Any mismatch returns 0 like Cancel, so no request is sent and the count of requests
        // after the double click fails.
        m_r.dialog = [](QDialog* d) {
            auto* net = qobject_cast<CChangeDeviceNetWidget*>(d);
            if (!net || net->AddMode())
                return 0;
            // The found device's mask shows; its user name cannot change.
            if (net->Form()->m_edSubMask->text() != QStringLiteral("255.255.255.0")
                || net->Form()->m_edUserName->isEnabled())
                return 0;
            net->Form()->m_edIp->setText("10.0.4.99");
            net->Form()->m_edGateWay->setText("10.0.4.254");
            net->Form()->m_edTCP->setText("37777");
            net->Form()->m_edPassWord->setText("pw2");
            net->slot_onbtnOk();
            return d->result();
        };
        // Maker 4's row: no dialog, nothing sent.
        t->setCurrentCell(2, 0);
        page->slot_ChangeDevNetInfo();
        QCOMPARE(m_r.dialogs, 0);
        // The current row is still maker 4's, so the slot has to take its row from the clicked
        // item.
        page->slot_SearchItemDbClicked(t->item(1, 3));
        QCOMPARE(m_requests.size(), 1);
        const LogicMsg kept = m_requests[0];
        LOGININFO login;
        std::memcpy(&login, kept.area2, sizeof login);
        QCOMPARE(login.Row, 1);
        QCOMPARE(QByteArray(login.Address), QByteArray("10.0.4.2"));
        QCOMPARE(QByteArray(login.PassWord), QByteArray("pw2"));
        QCOMPARE(login.Port, 34567);
        if (newSearch) {
            // The device now comes second of maker 0 after another one.
            Search(*page, {0}, [] {
                Fixture::AddSearchResult("first", "10.0.4.7", 34567, 0);
                Fixture::AddSearchResult("", "10.0.4.8", 34567, 0);
                Fixture::AddSearchResult("", "10.0.4.2", 34567, 0);
            });
        }
        LogicMsg answer = kept;
        answer.kind = LMSG_KIND_RESPONSE;
        answer.result = result;
        page->OnNetConfigResponse(&kept, &answer);
        QCoreApplication::processEvents();
        // A refused change leaves the row with its old address, beside the one prompt.
        if (result != 0) {
            QCOMPARE(m_r.prompts, QStringList{Tr("System.Prompt") + "|" + Tr("Tip.Change device net info error!")});
            QCOMPARE(t->item(1, 3)->text(), QStringLiteral("10.0.4.2"));
            return;
        }
        QCOMPARE(m_r.toasts.size(), 1);
        if (newSearch) {
            QCOMPARE(Column(t, 3), (QStringList{"10.0.4.7", "10.0.4.8", "10.0.4.99"}));
            QCOMPARE(Column(t, 0), (QStringList{"first", "10.0.4.8", "10.0.4.99"}));
        } else {
            QCOMPARE(Column(t, 3), (QStringList{"10.0.4.1", "10.0.4.99", "10.0.4.3"}));
            QCOMPARE(Column(t, 0), (QStringList{"named", "10.0.4.99", "10.0.4.3"}));
            QCOMPARE(t->item(1, 4)->text(), QStringLiteral("37777"));
        }
        // The lookup goes by the address in the record and returns 0 when it finds one, so the
        // store must have the new address as well as the table. The rest of the record is cleared
        // first.
        SearchResultRecord r;
        std::memset(&r, 0, sizeof r);
        std::strcpy(r.address, "10.0.4.99");
        QCOMPARE(CDataManager::Instance()->GetSearchResultByIp(r), 0);
    }

    // A found device named by its address, as the maker's own adapter names
    // what it finds, moved to a new address by Modify: added afterwards,
    // through the device dialog, with "ALL" or with one login for several,
    // it is named by the address it now has, not by the old one (another
    // device's by then). A device with a name of its own keeps it.
    void movedDeviceNamedByItsNewAddress_data()
    {
        QTest::addColumn<int>("path");   // 1 one row (the device dialog), 2 ALL, 3 login and group
        QTest::newRow("one row, the device dialog") << 1;
        QTest::newRow("ALL") << 2;
        QTest::newRow("login and group") << 3;
    }
    // Moves the first device, adds it by one of the three paths and follows its name into the
    // saved file.
    void movedDeviceNamedByItsNewAddress()
    {
        QFETCH(int, path);
        auto page = Page();
        Search(*page, {0}, [] {
            // Here the name is the address itself as text, not empty as in the other tests, so
            // nothing but a comparison with the old address shows that it is no real name.
            Fixture::AddSearchResult("10.0.7.1", "10.0.7.1", 34567, 0);
            Fixture::AddSearchResult("Hall", "10.0.7.2", 34567, 0);
        });
        QTableWidget* t = page->SearchTable();
        // Modify of the first row: the new address typed, OK pressed.
        m_r.dialog = FillNetDialog(false, {{"m_edIp", "10.0.7.9"}, {"m_edGateWay", "10.0.7.254"}});
        t->setCurrentCell(0, 0);
        page->slot_ChangeDevNetInfo();
        QCOMPARE(m_requests.size(), 1);
        LogicMsg done = m_requests[0];
        done.kind = LMSG_KIND_RESPONSE;
        done.result = 0;
        page->OnNetConfigResponse(&m_requests[0], &done);
        QCoreApplication::processEvents();
        QCOMPARE(Column(t, 3), (QStringList{"10.0.7.9", "10.0.7.2"}));
        QCOMPARE(Column(t, 0), (QStringList{"10.0.7.9", "Hall"}));

        // Declared outside the branch because the dialog handler writes to it later, when the
        // button is pressed.
        QString shownName;
        if (path == 1) {
            t->item(0, 0)->setCheckState(Qt::Checked);
            m_r.dialog = SaveDeviceDialog(shownName);
        } else if (path == 2) {
            TickAll(*page, 15);
        } else {
            for (int row = 0; row < 2; ++row)
                t->item(row, 0)->setCheckState(Qt::Checked);
            m_r.dialog = FillNetDialog(true, {{"m_edPassWord", "secret"}});
        }
        // click() does nothing on a disabled button, so this also needs the page to have enabled
        // it after the search.
        page->Form()->m_btnadd_all->click();
        QCOMPARE(m_r.added.size(), path == 1 ? 1 : 2);
        QCOMPARE(QByteArray(m_r.added[0].Adress), QByteArray("10.0.7.9"));
        QCOMPARE(QByteArray(m_r.added[0].DevName), QByteArray("10.0.7.9"));
        if (path == 1)
            QCOMPARE(shownName, QStringLiteral("10.0.7.9"));
        else
            QCOMPARE(QByteArray(m_r.added[1].DevName), QByteArray("Hall"));
        QCOMPARE(CDataManager::Instance()->SaveDataFile(), 0);
        const QByteArray xml = TestTree::ProgramTree::ReadFile(m_f.DataFilePath());
        QVERIFY2(xml.contains(" DevName=\"10.0.7.9\""), xml.constData());
        QVERIFY2(!xml.contains("10.0.7.1"), xml.constData());
    }
};

// Creates the application object that the widgets need and runs the private slots in the order of
// their declaration. The moc file is included below because the class with Q_OBJECT is declared in
// this source and not in a header.
QTEST_MAIN(TestDevpageSearch)
#include "tst_devpage_search.moc"
