// The LAN search half of the device page: search events, rows of managed
// devices, ticks by maker, the three ways of adding found devices, the
// network change (274) with its answer and the network dialog's checks.
#include "tests/devpage/DevPageTestUtil.h"

#include "device/ConfigureHandle.h"
#include "pages/devices/ChangeDeviceNetWidget.h"
#include "pages/devices/DeviceAddPage.h"
#include "pages/devices/DeviceInfoPage.h"
#include "ui_ChangeDeviceNetWidget.h"
#include "ui_DeviceInfoPage.h"
#include "ui_DeviceAddPage.h"

#include <QRadioButton>
#include <QTableWidget>

using namespace DevPageTest;

namespace {

QStringList Notices()
{
    QStringList out;
    LogicMsg m;
    while (CAppContext::Instance()->TakeFirstEvent(m) == 0)
        if (m.Word(5) == 10)
            out << QString::fromUtf8(m.area1);
    return out;
}

QString Ticks(const QTableWidget* t)
{
    QString out;
    for (int row = 0; row < t->rowCount(); ++row) {
        const QTableWidgetItem* i = t->item(row, 0);
        out += i->flags() == Qt::NoItemFlags ? QLatin1Char('r') : i->checkState() == Qt::Checked ? QLatin1Char('x')
                                                                                                  : QLatin1Char('.');
    }
    return out;
}

} // namespace

class TestDevpageSearch : public QObject
{
    Q_OBJECT
    Fixture m_f;
    Recorded m_r;
    QList<LogicMsg> m_requests;
    int m_seq = 0;

    std::unique_ptr<CDeviceAddPage> Page()
    {
        return std::make_unique<CDeviceAddPage>(nullptr, RecordingPorts(m_r));
    }
    // A search with the stored results as they are now: started by the page,
    // then every adapter in `makers` reports success.
    void Search(CDeviceAddPage& page, const QList<int>& makers, const std::function<void()>& results)
    {
        page.slot_Onsearch();
        results();
        page.slot_searchResult(0, makers.size(), -1);
        for (int maker : makers)
            page.slot_searchResult(0, 0, maker);
    }
    void TickAll(CDeviceAddPage& page, int maker)
    {
        page.MakerRadio(maker)->setChecked(true);
        page.Form()->m_ckAll->setChecked(true);
        page.slot_SelectAll(true);
    }

private slots:
    void init()
    {
        m_f.Stop();
        QVERIFY(m_f.Start());
        m_r = Recorded();
        m_requests.clear();
        Notices();
        CConfigureHandle::Instance()->SetSender([this](LogicMsg& m) {
            m.seq = ++m_seq;
            m_requests << m;
            return 0;
        });
    }
    void cleanup() { CConfigureHandle::Destroy(); }
    void cleanupTestCase() { m_f.Stop(); }

    void searchEvents_data()
    {
        QTest::addColumn<QList<QList<int>>>("events");   // result, total, adapter
        QTest::addColumn<bool>("idle");
        QTest::addColumn<int>("rows");
        QTest::newRow("no adapter") << QList<QList<int>>{{0, 0, -1}} << true << 0;
        QTest::newRow("started") << QList<QList<int>>{{0, 2, -1}} << false << 0;
        QTest::newRow("one failed, one to come") << QList<QList<int>>{{0, 2, -1}, {-1, 0, 4}} << false << 0;
        QTest::newRow("both in") << QList<QList<int>>{{0, 2, -1}, {-1, 0, 4}, {0, 0, 0}} << true << 2;
        QTest::newRow("a late answer after the end adds nothing")
            << QList<QList<int>>{{0, 1, -1}, {0, 0, 0}, {0, 0, 4}} << true << 2;
    }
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
        QVERIFY(!page->Form()->m_btnsearch->isEnabled());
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
        const int yard = Fixture::AddGroup("Yard", 1);
        Fixture::AddDevice("known", "10.0.1.2", 34567, yard);
        Fixture::AddDevice("other port", "10.0.1.3", 9999, yard);   // same address, another port: not this one
        auto page = Page();
        page->slot_selOrg(1);
        Search(*page, {0}, [] {
            Fixture::AddSearchResult("", "10.0.1.1", 34567, 0);
            Fixture::AddSearchResult("b", "10.0.1.2", 34567, 0);
            Fixture::AddSearchResult("c", "10.0.1.3", 34567, 0);
        });
        QTableWidget* t = page->SearchTable();
        QCOMPARE(Column(t, 0), (QStringList{"10.0.1.1", "b", "c"}));
        QCOMPARE(Column(t, 6), (QStringList{"Devices", "Yard", "Devices"}));
        QCOMPARE(t->item(1, 3)->foreground().color(), QColor(255, 0, 0));
        TickAll(*page, 15);
        QCOMPARE(Ticks(t), QStringLiteral("xrx"));
        page->slot_tabChange(page->MakerRadio(0));
        QCOMPARE(Ticks(t), QStringLiteral("xrx"));
        page->slot_SelectAll(false);
        QCOMPARE(Ticks(t), QStringLiteral(".r."));
    }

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
    void threeAddPaths()
    {
        QFETCH(int, path);
        QFETCH(bool, accept);
        QFETCH(int, added);
        const int yard = Fixture::AddGroup("Yard", 1);
        auto page = Page();
        Search(*page, {0}, [] {
            Fixture::AddSearchResult("a", "10.0.3.1", 34567, 0, 2, "pa");
            Fixture::AddSearchResult("", "10.0.3.2", 34567, 0, 4, "pb");
            Fixture::AddSearchResult("c", "10.0.3.3", 34567, 0, 2, "pc");
        });
        QTableWidget* t = page->SearchTable();
        if (path == 1) {
            t->item(1, 0)->setCheckState(Qt::Checked);
            // No group chosen in the tree: the dialog offers the top group.
            m_r.dialog = [accept](QDialog* d) {
                auto* info = qobject_cast<DeviceInfoPage*>(d);
                if (!info || info->Mode() != MODE_ADD_FOUND || !accept)
                    return 0;
                info->onOkClicked();
                return d->result();
            };
        } else if (path == 2) {
            TickAll(*page, 15);
        } else {
            for (int row = 0; row < 3; ++row)
                t->item(row, 0)->setCheckState(Qt::Checked);
            m_r.dialog = [accept, yard](QDialog* d) {
                auto* net = qobject_cast<CChangeDeviceNetWidget*>(d);
                if (!net || !net->AddMode() || !accept)
                    return 0;
                net->Form()->m_edUserName->setText("shared");
                net->Form()->m_edPassWord->setText("secret");
                net->Form()->comboBox_group->setCurrentIndex(net->Form()->comboBox_group->findData(yard));
                net->slot_onbtnOk();
                return d->result();
            };
        }
        page->slot_OnaddSelected();
        QCOMPARE(m_r.added.size(), added);
        QCOMPARE(m_r.toasts.size(), added > 0 ? 1 : 0);
        QCOMPARE(Notices().size(), added);
        QCOMPARE(Ticks(t).count('r'), added);
        QCOMPARE(page->DeviceTable()->rowCount(), added);
        if (path == 2) {
            for (const DEVICE_INFO& d : m_r.added) {
                QCOMPARE(d.OrgID, 1);   // no group chosen: the top group
                QVERIFY(d.DevName[0]);  // an empty name becomes the address
            }
            QCOMPARE(QByteArray(m_r.added[1].PassWord), QByteArray("pb"));
        }
        if (path == 3 && added) {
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

    // Every ticked row is added, the 500th too.
    void fiveHundredRowsAllAdded()
    {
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
        QTest::newRow("gateway the subnet's broadcast") << "192.168.1.20" << "255.255.255.0" << "192.168.1.255"
                                                        << "80" << "Tip.The gateway is the subnet's own!";
        QTest::newRow("gateway the subnet's network") << "192.168.1.20" << "255.255.255.0" << "192.168.1.0" << "80"
                                                      << "Tip.The gateway is the subnet's own!";
        QTest::newRow("gateway 0.0.0.0") << "192.168.1.20" << "255.255.255.0" << "0.0.0.0" << "80"
                                         << "Tip.The gateway is not in the subnet of the address!";
        QTest::newRow("two-address subnet: both hosts") << "192.168.1.20" << "255.255.255.254" << "192.168.1.21"
                                                        << "80" << "";
        QTest::newRow("not an address") << "192.168.1" << "255.255.255.0" << "192.168.1.1" << "80"
                                        << "Tip.The IP address is not valid!";
        QTest::newRow("octet above 255") << "192.168.1.256" << "255.255.255.0" << "192.168.1.1" << "80"
                                         << "Tip.The IP address is not valid!";
        QTest::newRow("mask with a hole") << "192.168.1.20" << "255.0.255.0" << "192.168.1.1" << "80"
                                          << "Tip.The subnet mask is not valid!";
        QTest::newRow("mask 0") << "192.168.1.20" << "0.0.0.0" << "192.168.1.1" << "80"
                                << "Tip.The subnet mask is not valid!";
        QTest::newRow("gateway elsewhere") << "192.168.1.20" << "255.255.255.0" << "192.168.2.1" << "80"
                                           << "Tip.The gateway is not in the subnet of the address!";
        QTest::newRow("port 0") << "192.168.1.20" << "255.255.255.0" << "192.168.1.1" << "0"
                                << "Tip.Port must be between 1 and 65535!";
        QTest::newRow("port 70000") << "192.168.1.20" << "255.255.255.0" << "192.168.1.1" << "70000"
                                    << "Tip.Port must be between 1 and 65535!";
    }
    void networkChecks()
    {
        QFETCH(QString, ip);
        QFETCH(QString, mask);
        QFETCH(QString, gateway);
        QFETCH(QString, port);
        QFETCH(QString, failure);
        CChangeDeviceNetWidget dialog(nullptr, RecordingPorts(m_r));
        Ui::CChangeDeviceNetWidget& f = *dialog.Form();
        f.m_edIp->setText(ip);
        f.m_edSubMask->setText(mask);
        f.m_edGateWay->setText(gateway);
        f.m_edTCP->setText(port);
        dialog.slot_onbtnOk();
        if (failure.isEmpty()) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(QByteArray(dialog.NetConfig.SubMask), mask.toUtf8());
            QCOMPARE(dialog.NetConfig.TCPPort, port.toInt());
        } else {
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QString text = Tr(failure.toUtf8().constData());
            if (failure.endsWith(QLatin1String("subnet's own!")))
                text = text.arg(QStringLiteral("192.168.1.0"), QStringLiteral("192.168.1.255"));
            QCOMPARE(m_r.prompts, QStringList{Tr("System.Prompt") + "|" + text});
        }
    }

    // 274: sent with the row's login and the dialog's block; the answer
    // updates the row that still shows the old address (also after a new
    // search moved it), its name only when it showed the address; a failure
    // is prompted; other makers get no dialog.
    void netChangeAnswer_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("newSearch");
        QTest::newRow("done") << 0 << false;
        QTest::newRow("refused") << -1 << false;
        QTest::newRow("answered after a new search") << 0 << true;
    }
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
        SearchResultRecord r;
        std::memset(&r, 0, sizeof r);
        std::strcpy(r.address, "10.0.4.99");
        QCOMPARE(CDataManager::Instance()->GetSearchResultByIp(r), 0);
    }
};

QTEST_MAIN(TestDevpageSearch)
#include "tst_devpage_search.moc"
