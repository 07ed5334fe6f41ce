// The managed-device half of the device page and the device dialog: rows of
// groups with their subgroups, the delete log per address mode, the dialog's
// enable states and checks, and the faults of its save.
#include "tests/devpage/DevPageTestUtil.h"
#include "tests/common/FieldEntry.h"
#include "tests/common/WaitUntil.h"

#include "pages/devices/ChangeDeviceNetWidget.h"
#include "pages/devices/DeviceAddPage.h"
#include "pages/devices/DeviceInfoPage.h"
#include "ui_ChangeDeviceNetWidget.h"
#include "ui_DeviceAddPage.h"
#include "ui_DeviceInfoPage.h"
#include "widgets/FieldLimit.h"
#include "widgets/FieldNote.h"

#include <QTableWidget>

using namespace DevPageTest;

namespace {

QString Notice()
{
    LogicMsg m;
    QString last;
    while (CAppContext::Instance()->TakeFirstEvent(m) == 0)
        if (m.Word(5) == 10)
            last = QString::fromUtf8(m.area1);
    return last;
}

int ComboIndexOf(QComboBox* c, int value)
{
    return c->findData(value);
}

// The page shown with the managed devices of the top group, and the first
// row chosen as the operator chooses it: a click on it. False when the page
// did not show.
bool ShowAndChooseFirstRow(CDeviceAddPage& page)
{
    page.resize(1000, 700);
    page.show();
    if (!QTest::qWaitForWindowExposed(&page))
        return false;
    page.slot_selOrg(1);
    QTableWidget* table = page.DeviceTable();
    if (table->rowCount() == 0)
        return false;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualItemRect(table->item(0, 0)).center());
    return table->currentRow() == 0;
}

} // namespace

class TestDevpageDevices : public QObject
{
    Q_OBJECT
    Fixture m_f;
    Recorded m_r;

    void Reset()
    {
        m_f.Stop();
        QMap<QString, QVariant> settings;
        settings.insert("DevicePassword/Maker3", "secret3");
        QVERIFY(m_f.Start(settings));
        m_r = Recorded();
        Notice();
    }

    // The device dialog set up to modify the stored device `id`, as its
    // Modify button sets it up; false when there is no such device.
    static bool ModifyIn(DeviceInfoPage& dialog, int id)
    {
        DEVICE_INFO* dev = CDataManager::Instance()->GetDevice(id);
        if (!dev)
            return false;
        dialog.SetupDialog(0, dev, false);
        dev->Release();
        return true;
    }

private slots:
    void init() { Reset(); }
    void cleanupTestCase() { m_f.Stop(); }

    void managedRowsWithSubgroups_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("rows");
        // Groups: 1 Devices > 2 A > 3 B, 1 > 4 C. Devices: d1 (1), d2 (A),
        // d3 (B), d4 (C), d5 (a group nobody knows), "" (1, shown by address).
        QTest::newRow("no group: every device of a known group") << 0 << "d1 d2 d3 d4 10.0.0.6";
        QTest::newRow("top: its own first, then subgroups depth first") << 1 << "d1 10.0.0.6 d2 d3 d4";
        QTest::newRow("A with B below") << 2 << "d2 d3";
        QTest::newRow("a leaf") << 3 << "d3";
        QTest::newRow("a deleted group") << 77 << "";
    }
    void managedRowsWithSubgroups()
    {
        QFETCH(int, group);
        QFETCH(QString, rows);
        const int a = Fixture::AddGroup("A", 1), b = Fixture::AddGroup("B", a), c = Fixture::AddGroup("C", 1);
        Fixture::AddDevice("d1", "10.0.0.1", 1, 1);
        Fixture::AddDevice("d2", "10.0.0.2", 1, a);
        Fixture::AddDevice("d3", "10.0.0.3", 1, b, 9);
        Fixture::AddDevice("d4", "10.0.0.4", 1, c);
        Fixture::AddDevice("d5", "10.0.0.5", 1, 99);
        Fixture::AddDevice("", "10.0.0.6", 1, 1);
        CDeviceAddPage page(nullptr, RecordingPorts(m_r));
        page.slot_selOrg(ulong(group));
        QTableWidget* t = page.DeviceTable();
        QCOMPARE(Column(t, 0).join(' '), rows);
        for (int row = 0; row < t->rowCount(); ++row) {
            QVERIFY(!t->item(row, 0)->data(Qt::CheckStateRole).isValid());   // managed rows carry no tick
            QVERIFY(t->item(row, 0)->data(CDeviceAddPage::kDeviceIdRole).toLongLong() > 0);
        }
        const int d3 = Column(t, 0).indexOf("d3");
        if (d3 >= 0) {
            QCOMPARE(t->item(d3, 1)->text(), Tr("Dev.Ravn"));   // maker 9 has no record
            QCOMPARE(t->item(d3, 6)->text(), QStringLiteral("B"));
        }
    }

    void deleteLogsTheAddressOfItsMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("log");
        QTest::newRow("IP") << 0 << 1 << Tr("Tip.Del device,Ip:") + "host.example";
        QTest::newRow("domain") << 1 << 1 << Tr("Tip.Del device,Ip:") + "host.example";
        QTest::newRow("serial") << 2 << 1 << Tr("Tip.Del device,Serial:") + "SER-1";
        QTest::newRow("cloud 3") << 3 << 1 << Tr("Tip.Del device,CloudID:") + "host.example";
        QTest::newRow("cloud 5") << 5 << 1 << Tr("Tip.Del device,CloudID:") + "host.example";
        QTest::newRow("unknown mode: deleted, empty line") << 6 << 1 << QString();
        QTest::newRow("cancelled") << 0 << 0 << QString();
    }
    void deleteLogsTheAddressOfItsMode()
    {
        QFETCH(int, mode);
        QFETCH(int, answer);
        QFETCH(QString, log);
        const int id = Fixture::AddDevice("dev", "host.example", 80, 1, 0, mode, "SER-1");
        QVERIFY(id > 0);
        Fixture::AddDevice("other", "10.0.0.9", 80, 1);
        m_r.answer = answer;
        CDeviceAddPage page(nullptr, RecordingPorts(m_r));
        // As the operator deletes: a click on the row, then on "Delete".
        QVERIFY(ShowAndChooseFirstRow(page));
        QTest::mouseClick(page.Form()->m_btnDel, Qt::LeftButton);
        DEVICE_INFO d;
        QCOMPARE(CDataManager::Instance()->CopyDevice(id, d), answer != 1);
        QCOMPARE(Notice(), log);
        QCOMPARE(page.DeviceTable()->rowCount(), answer == 1 ? 1 : 2);
        QCOMPARE(m_r.prompts.size(), 1);
    }

    // A device deleted with the page's Delete button is gone from data.xml
    // at once: the delete wakes the store's save thread, whose timed checks
    // are an hour apart here.
    void deleteIsWrittenAtOnce()
    {
        const int id = Fixture::AddDevice("Yard", "10.3.0.7", 80, 1);
        QVERIFY(id > 0);
        CDataManager* store = CDataManager::Instance();
        QCOMPARE(store->SaveDataFile(), 0);
        QVERIFY(TestTree::ProgramTree::ReadFile(m_f.DataFilePath()).contains("DevName=\"Yard\""));
        XMLDeviceInfo* file = store->DataFile();
        file->SetCheckInterval(3600 * 1000);
        store->StartDataFileSaving();
        QVERIFY(WaitUntil([file] { return file->CheckCount() > 0; }, 10000));
        CDeviceAddPage page(nullptr, RecordingPorts(m_r));
        QVERIFY(ShowAndChooseFirstRow(page));
        QCOMPARE(page.DeviceTable()->rowCount(), 1);
        QTest::mouseClick(page.Form()->m_btnDel, Qt::LeftButton);
        QCOMPARE(page.DeviceTable()->rowCount(), 0);
        // The save renames the new file into place and only then counts the
        // change as written: both are waited for.
        QVERIFY2(WaitUntil([this, file] {
                     return !TestTree::ProgramTree::ReadFile(m_f.DataFilePath()).contains("DevName=\"Yard\"")
                         && !file->IsChanged();
                 }, 10000),
                 "data.xml still holds the deleted device: it waits for the save thread's next timed check");
    }

    void dialogEnableStates_data()
    {
        QTest::addColumn<int>("mode");        // 0 edit, 1 add, 2 found
        QTest::addColumn<int>("addressMode");
        QTest::addColumn<bool>("withAddress"); // false: none (a stand-in)
        // Enabled: name, address, port, MAC, type, login type, group, model.
        QTest::addColumn<QString>("enabled");
        // A new device starts with every input enabled (the first login
        // type is selected before the form follows the list).
        QTest::newRow("add, IP") << 1 << 0 << true << "NAPMTLGM";
        QTest::newRow("add, cloud") << 1 << 3 << true << "N..MTLGM";
        QTest::newRow("edit, IP") << 0 << 0 << true << "N......M";
        QTest::newRow("edit, cloud") << 0 << 5 << true << "N..M...M";
        // A device without an address takes its record here, in its group.
        QTest::newRow("edit, no address") << 0 << 0 << false << "NAP.TL.M";
        QTest::newRow("found, IP") << 2 << 0 << true << "N....LG.";
    }
    void dialogEnableStates()
    {
        QFETCH(int, mode);
        QFETCH(int, addressMode);
        QFETCH(bool, withAddress);
        QFETCH(QString, enabled);
        DeviceInfoPage dialog(nullptr, RecordingPorts(m_r));
        DEVICE_INFO d;
        DEVICE_INFO::SetText(d.Adress, !withAddress ? "" : addressMode == 0 ? "10.0.0.1" : "CLOUD1");
        d.Port = 34567;
        d.bIp = addressMode;
        d.OrgID = 1;
        if (mode == 1) {
            dialog.SetupDialog(0, nullptr, false);
            dialog.Form()->m_cmbLoginType->setCurrentIndex(ComboIndexOf(dialog.Form()->m_cmbLoginType, addressMode));
        } else {
            dialog.SetupDialog(0, &d, mode == 2);
        }
        Ui::DeviceInfoPage& f = *dialog.Form();
        const QWidget* widgets[] = {f.m_devName, f.m_devIp, f.m_devPort, f.m_macAdd, f.m_cmbDevType,
                                    f.m_cmbLoginType, f.m_cmbGroupName, f.m_cmbDevModel};
        const char letters[] = "NAPMTLGM";
        QString shown;
        for (int i = 0; i < 8; ++i)
            shown += widgets[i]->isEnabled() ? QLatin1Char(letters[i]) : QLatin1Char('.');
        QCOMPARE(shown, enabled);
        QCOMPARE(f.m_cmbGroupName->itemText(0), QStringLiteral("Devices"));   // the list starts at the top group
    }

    void dialogFirstFailingCheck_data()
    {
        QTest::addColumn<int>("login");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("storedPort");
        QTest::newRow("all empty: the address only") << 0 << "" << "" << "" << "Tip.DomainName or Ip address error" << -1;
        QTest::newRow("blank address") << 1 << "   " << "80" << "n" << "Tip.DomainName or Ip address error" << -1;
        QTest::newRow("no port") << 0 << "10.0.0.7" << "" << "n" << "Tip.Port cann't be null" << -1;
        QTest::newRow("port not a number") << 0 << "10.0.0.7" << "abc" << "n" << "Tip.Port must be between 1 and 65535!" << -1;
        QTest::newRow("port 0") << 0 << "10.0.0.7" << "0" << "n" << "Tip.Port must be between 1 and 65535!" << -1;
        QTest::newRow("port 65536") << 0 << "10.0.0.7" << "65536" << "n" << "Tip.Port must be between 1 and 65535!" << -1;
        QTest::newRow("blank name") << 0 << "10.0.0.7" << "80" << "  " << "Tip.Name cann't be null" << -1;
        QTest::newRow("port 65535") << 0 << "10.0.0.7" << "65535" << "n" << "" << 65535;
        // Digits and dots alone are an IPv4 address or nothing, never a
        // name: refused with the reason an address is not one host's.
        const char* notHost = "Tip.The IP address is not valid!";
        const char* notName = "Tip.Please input a right IP address or host name!";
        QTest::newRow("four numbers, one above 255") << 0 << "999.1.1.1" << "80" << "n" << notHost << -1;
        QTest::newRow("domain mode, a number of four digits") << 1 << "10.0.0.1000" << "80" << "n" << notHost << -1;
        QTest::newRow("three numbers") << 0 << "10.0.7" << "80" << "n" << notHost << -1;
        QTest::newRow("four numbers and a dot") << 1 << "10.0.0.7." << "80" << "n" << notHost << -1;
        // No device answers at these: the client would try its login for ever.
        QTest::newRow("the address 0.0.0.0") << 0 << "0.0.0.0" << "80" << "n" << notHost << -1;
        QTest::newRow("0.1.2.3, of 0.0.0.0/8") << 0 << "0.1.2.3" << "80" << "n" << notHost << -1;
        QTest::newRow("domain mode, 0.255.255.255") << 1 << "0.255.255.255" << "80" << "n" << notHost << -1;
        QTest::newRow("domain mode, 255.255.255.255") << 1 << "255.255.255.255" << "80" << "n" << notHost << -1;
        // A multicast group and the reserved range from 240.0.0.0 are no
        // device's either; the last address below them is, and the first
        // above 0.0.0.0/8.
        QTest::newRow("multicast 224.0.0.1") << 0 << "224.0.0.1" << "80" << "n" << notHost << -1;
        QTest::newRow("reserved 240.0.0.1") << 0 << "240.0.0.1" << "80" << "n" << notHost << -1;
        QTest::newRow("reserved 255.255.255.254") << 0 << "255.255.255.254" << "80" << "n" << notHost << -1;
        QTest::newRow("223.255.255.254") << 0 << "223.255.255.254" << "80" << "n" << "" << 80;
        QTest::newRow("1.0.0.0") << 0 << "1.0.0.0" << "80" << "n" << "" << 80;
        // Anything else is a host name or nothing: labels of letters, digits
        // and hyphens, none empty, none starting or ending with a hyphen, at
        // most 63 characters each.
        QTest::newRow("a host name with digits") << 1 << "cam7.example.org" << "80" << "n" << "" << 80;
        QTest::newRow("a host name in domain mode") << 1 << "Gate-2" << "80" << "n" << "" << 80;
        // Under "IP address" a host name would never be looked up: refused
        // with words that point to "Domain name".
        QTest::newRow("a host name in IP mode") << 0 << "Gate-2" << "80" << "n"
                                                << "Tip.A host name is reached by domain name!" << -1;
        QTest::newRow("labels of digits and hyphens") << 1 << "10-0-0-7.cams" << "80" << "n" << "" << 80;
        QTest::newRow("a label of 63") << 1 << QString(63, 'a') << "80" << "n" << "" << 80;
        QTest::newRow("address and port in one") << 0 << "127.0.0.13:37112" << "80" << "n" << notName << -1;
        QTest::newRow("a leading hyphen") << 0 << "-1.2.3.4" << "80" << "n" << notName << -1;
        QTest::newRow("an empty label") << 1 << "cam..example" << "80" << "n" << notName << -1;
        QTest::newRow("a label of 64") << 1 << QString(64, 'a') << "80" << "n" << notName << -1;
        QTest::newRow("a letter beyond ASCII") << 1 << QStringLiteral("kam\u00e9ra") << "80" << "n" << notName << -1;
        QTest::newRow("cloud without id") << 3 << "" << "" << "n" << "Tip.Serial Num cann't be null" << -1;
        QTest::newRow("cloud: port 0, id as address") << 3 << "CLOUD9" << "" << "n" << "" << 0;
    }
    void dialogFirstFailingCheck()
    {
        QFETCH(int, login);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, name);
        QFETCH(QString, prompt);
        QFETCH(int, storedPort);
        DeviceInfoPage dialog(nullptr, RecordingPorts(m_r));
        dialog.SetupDialog(0, nullptr, false);
        Ui::DeviceInfoPage& f = *dialog.Form();
        f.m_cmbLoginType->setCurrentIndex(ComboIndexOf(f.m_cmbLoginType, login));
        // Typed into the form's fields, and its Save pressed.
        dialog.show();
        Retype(login == 3 ? f.m_macAdd : f.m_devIp, address);
        Retype(f.m_devPort, port);
        Retype(f.m_devName, name);
        QTest::mouseClick(f.m_btnSave, Qt::LeftButton);
        if (prompt.isEmpty()) {
            QVERIFY(m_r.prompts.isEmpty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(m_r.added.size(), 1);
            QCOMPARE(m_r.added[0].Port, storedPort);
            if (login == 3) {
                QCOMPARE(QByteArray(m_r.added[0].Adress), QByteArray("CLOUD9"));
                QCOMPARE(QByteArray(m_r.added[0].MAC), QByteArray());
            }
            QCOMPARE(Notice().isEmpty(), false);
        } else {
            QCOMPARE(m_r.prompts, QStringList{Tr("Dev.Dev manage") + "|" + Tr(prompt.toUtf8().constData())});
            QVERIFY(m_r.added.isEmpty());
            QVERIFY(Notice().isEmpty());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        // The catalogue holds what was added, and nothing refused.
        QCOMPARE(CDataManager::Instance()->SaveDataFile(), 0);
        const QByteArray xml = TestTree::ProgramTree::ReadFile(m_f.DataFilePath());
        QCOMPARE(xml.count("<Device "), prompt.isEmpty() ? 1 : 0);
        if (prompt.isEmpty() && login != 3)
            QVERIFY2(xml.contains(" Adress=\"" + address.toUtf8() + "\""), xml.constData());
    }

    // One address rule in the three ways the dialog opens (Add, Modify of a
    // device that takes its address here, the found device's Add), each run
    // through the form's controls: a host name under "IP address" is refused
    // with words that point to "Domain name", nothing stored; under "Domain
    // name" it is taken; a dotted address is stored with its numbers in
    // decimal and without leading zeros, in either mode (the device answers
    // at 127.0.0.13, not at 127.0.0.013).
    void dialogAddressRuleInEveryMode_data()
    {
        QTest::addColumn<int>("mode");   // 0 Modify, 1 Add, 2 the found device's Add
        QTest::addColumn<int>("login");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("stored");   // empty: refused
        const char* modes[] = {"Modify", "Add", "found device's Add"};
        for (int mode = 0; mode < 3; ++mode) {
            const QByteArray m(modes[mode]);
            QTest::newRow(m + ", a host name under IP address") << mode << 0 << "cam-7.example.org" << "";
            QTest::newRow(m + ", a host name under domain name")
                << mode << 1 << "cam-7.example.org" << "cam-7.example.org";
            QTest::newRow(m + ", a leading zero under IP address") << mode << 0 << "127.0.0.013" << "127.0.0.13";
            QTest::newRow(m + ", padded under domain name") << mode << 1 << "010.000.000.013" << "10.0.0.13";
        }
    }
    void dialogAddressRuleInEveryMode()
    {
        QFETCH(int, mode);
        QFETCH(int, login);
        QFETCH(QString, address);
        QFETCH(QString, stored);
        DeviceInfoPage dialog(nullptr, RecordingPorts(m_r));
        int standIn = 0;
        if (mode == 0) {
            standIn = Fixture::AddDevice("Lost device 3", "", 0, 1);
            QVERIFY(ModifyIn(dialog, standIn));
        } else if (mode == 1) {
            dialog.SetupDialog(0, nullptr, false);
        } else {
            DEVICE_INFO d;
            DEVICE_INFO::SetText(d.Adress, "192.168.1.64");
            DEVICE_INFO::SetText(d.DevName, "found");
            d.Port = 34567;
            d.OrgID = 1;
            dialog.SetupDialog(0, &d, true);
        }
        Ui::DeviceInfoPage& f = *dialog.Form();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The mode chosen in the list as the operator chooses it: the other
        // entry first, so that the form follows the list.
        f.m_cmbLoginType->setCurrentIndex(ComboIndexOf(f.m_cmbLoginType, 1 - login));
        f.m_cmbLoginType->setCurrentIndex(ComboIndexOf(f.m_cmbLoginType, login));
        QVERIFY(f.m_devIp->isEnabled());
        Retype(f.m_devIp, address);
        Retype(f.m_devPort, QStringLiteral("37112"));
        Retype(f.m_devName, QStringLiteral("cam"));
        QTest::mouseClick(f.m_btnSave, Qt::LeftButton);
        if (stored.isEmpty()) {
            QCOMPARE(m_r.prompts, QStringList{Tr("Dev.Dev manage") + "|" + Tr("Tip.A host name is reached by domain name!")});
            QVERIFY(Tr("Tip.A host name is reached by domain name!").contains('"' + Tr("Dev.Domain") + '"'));
            QVERIFY(Tr("Tip.A host name is reached by domain name!").contains('"' + Tr("Dev.Login type:").chopped(1) + '"'));
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY(dialog.isVisible());   // the operator puts it right there
            QVERIFY(m_r.added.isEmpty() && m_r.edited.isEmpty());
            QVERIFY(Notice().isEmpty());
        } else {
            QVERIFY2(m_r.prompts.isEmpty(), qPrintable(m_r.prompts.join(';')));
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(Notice(), Tr(mode == 0 ? "Tip.Edit device,Ip:" : "Tip.Add device,Ip:") + stored);
        }
        // The catalogue on disk holds the address as written, or nothing new.
        QCOMPARE(CDataManager::Instance()->SaveDataFile(), 0);
        const QByteArray xml = TestTree::ProgramTree::ReadFile(m_f.DataFilePath());
        QCOMPARE(xml.contains(" Adress=\"" + address.toUtf8() + "\""), !stored.isEmpty() && stored == address);
        if (!stored.isEmpty())
            QVERIFY2(xml.contains(" Adress=\"" + stored.toUtf8() + "\""), xml.constData());
        QCOMPARE(xml.count("<Device "), mode == 0 || !stored.isEmpty() ? 1 : 0);
    }

    // Names and addresses lose their end blanks; user names and passwords
    // are kept as typed. A new device takes its maker's defaults, the
    // factory password from the settings.
    void addKeepsLoginTextsAndTakesMakerDefaults()
    {
        DeviceInfoPage dialog(nullptr, RecordingPorts(m_r));
        dialog.SetupDialog(0, nullptr, false);
        Ui::DeviceInfoPage& f = *dialog.Form();
        dialog.slot_onCmbDevModel(ComboIndexOf(f.m_cmbDevModel, 3));
        QCOMPARE(f.m_devPort->text(), QStringLiteral("37777"));
        QCOMPARE(f.m_passWord->text(), QStringLiteral("secret3"));   // the setting
        dialog.slot_onCmbDevModel(ComboIndexOf(f.m_cmbDevModel, 4));
        QCOMPARE(f.m_passWord->text(), QStringLiteral("80736"));    // the default
        QCOMPARE(f.m_devPort->text(), QStringLiteral("8000"));
        f.m_cmbDevModel->setCurrentIndex(ComboIndexOf(f.m_cmbDevModel, 4));
        f.m_devName->setText("  yard  cam ");
        f.m_devIp->setText(" 10.0.0.8 ");
        f.m_userName->setText(" op  1 ");
        f.m_passWord->setText(" p  w ");
        dialog.onOkClicked();
        QCOMPARE(m_r.added.size(), 1);
        const DEVICE_INFO& d = m_r.added[0];
        QCOMPARE(QByteArray(d.DevName), QByteArray("yard  cam"));
        QCOMPARE(QByteArray(d.Adress), QByteArray("10.0.0.8"));
        QCOMPARE(QByteArray(d.UserName), QByteArray(" op  1 "));
        QCOMPARE(QByteArray(d.PassWord), QByteArray(" p  w "));
        QCOMPARE(d.Port, 8000);
        QCOMPARE(d.DevFac, 4);
        QCOMPARE(d.OrgID, 1);
        QCOMPARE(Notice(), Tr("Tip.Add device,Ip:") + "10.0.0.8");
    }

    // Editing keeps the address, port, mode and group the form locks, also
    // when the group is not in the list and the mode is one the list lacks;
    // a model picked while editing changes the maker only.
    void editKeepsWhatTheFormLocks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("IP") << 0;
        QTest::newRow("serial (2)") << 2;
        QTest::newRow("mode 4") << 4;
    }
    void editKeepsWhatTheFormLocks()
    {
        QFETCH(int, mode);
        ORG_INFO stray;   // a group outside the top group's tree
        stray.OrgID = 50;
        DEVICE_INFO::SetText(stray.OrgName, "Stray");
        const int group = CDataManager::Instance()->AddGroup(stray);
        const int id = Fixture::AddDevice("cam", "10.1.1.1", 8080, group, 0, mode, "SER-7");
        DeviceInfoPage dialog(nullptr, RecordingPorts(m_r));
        QVERIFY(ModifyIn(dialog, id));
        Ui::DeviceInfoPage& f = *dialog.Form();
        QCOMPARE(f.m_cmbGroupName->currentIndex(), -1);
        dialog.slot_onCmbDevModel(ComboIndexOf(f.m_cmbDevModel, 3));
        f.m_cmbDevModel->setCurrentIndex(ComboIndexOf(f.m_cmbDevModel, 3));
        QCOMPARE(f.m_passWord->text(), QStringLiteral("pw"));   // untouched
        f.m_devName->setText("renamed");
        dialog.onOkClicked();
        QVERIFY2(m_r.prompts.isEmpty(), qPrintable(m_r.prompts.join(';')));
        DEVICE_INFO d;
        QVERIFY(CDataManager::Instance()->CopyDevice(id, d));
        QCOMPARE(QByteArray(d.DevName), QByteArray("renamed"));
        QCOMPARE(QByteArray(d.Adress), QByteArray("10.1.1.1"));
        QCOMPARE(QByteArray(d.MAC), QByteArray("SER-7"));
        QCOMPARE(d.Port, 8080);
        QCOMPARE(d.bIp, mode);
        QCOMPARE(d.OrgID, group);
        QCOMPARE(d.DevFac, 3);
        QCOMPARE(QByteArray(d.UserName), QByteArray("admin"));
        QCOMPARE(QByteArray(d.PassWord), QByteArray("pw"));
    }

    // A stored name longer than the 16 characters one typed here may have
    // (a device's or the search's) is shown whole and saved unchanged; a
    // letter typed at its end is not taken and said at the field, the name
    // kept whole; shortened, it stays as the operator left it.
    void editShowsALongStoredNameWhole()
    {
        const QString stored = QString::fromUtf8("Hall camera 5MP \xF0\x9F\x98\x80 east");
        QCOMPARE(FieldLimit::CharCount(stored), 22);
        const int id = Fixture::AddDevice(stored.toUtf8().constData(), "10.1.1.3", 8000, 1);
        DeviceInfoPage dialog(nullptr, RecordingPorts(m_r));
        QVERIFY(ModifyIn(dialog, id));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit* name = dialog.Form()->m_devName;
        QCOMPARE(name->text(), stored);
        name->setFocus();
        name->end(false);
        CFieldNote::HideNote();
        TypeText(name, QStringLiteral("x"));
        QCOMPARE(name->text(), stored);
        QCOMPARE(CFieldNote::ShownText(), Tr("Dev.The field holds at most %1 characters").arg(16));
        CFieldNote::HideNote();
        dialog.onOkClicked();
        QVERIFY2(m_r.prompts.isEmpty(), qPrintable(m_r.prompts.join(';')));
        DEVICE_INFO d;
        QVERIFY(CDataManager::Instance()->CopyDevice(id, d));
        QCOMPARE(QString::fromUtf8(d.DevName), stored);
    }

    // The stand-in of a device a damaged catalogue lost (no address, the
    // maker's own adapter, a name that says so) takes its whole record back
    // through Modify: name, address, port, kind, maker, user and password;
    // its id and group stay, and another stand-in is in nobody's way.
    void editGivesAStandInItsRecordBack()
    {
        const int group = 1;
        const int standIn = Fixture::AddDevice("Lost device 7", "", 0, group);
        const int other = Fixture::AddDevice("Lost device 8", "", 1, group);
        QVERIFY(standIn > 0 && other > 0);
        DeviceInfoPage dialog(nullptr, RecordingPorts(m_r));
        QVERIFY(ModifyIn(dialog, standIn));
        QVERIFY(dialog.GivesAddressBack());
        Ui::DeviceInfoPage& f = *dialog.Form();
        // The maker chosen as the operator chooses it (activated).
        f.m_cmbDevModel->setCurrentIndex(ComboIndexOf(f.m_cmbDevModel, 3));
        emit f.m_cmbDevModel->activated(f.m_cmbDevModel->currentIndex());
        QCOMPARE(f.m_devPort->text(), QStringLiteral("37777")); // the maker's usual port
        f.m_devName->setText("Gate");
        f.m_devIp->setText("10.1.1.9");
        f.m_devPort->setText("9000");
        f.m_cmbDevType->setCurrentIndex(ComboIndexOf(f.m_cmbDevType, 1));
        f.m_userName->setText("viewer");
        f.m_passWord->setText("secret");
        dialog.onOkClicked();
        QVERIFY2(m_r.prompts.isEmpty(), qPrintable(m_r.prompts.join(';')));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        DEVICE_INFO d;
        QVERIFY(CDataManager::Instance()->CopyDevice(standIn, d));
        QCOMPARE(QByteArray(d.DevName), QByteArray("Gate"));
        QCOMPARE(QByteArray(d.Adress), QByteArray("10.1.1.9"));
        QCOMPARE(d.Port, 9000);
        QCOMPARE(d.bIp, 0);
        QCOMPARE(d.DevFac, 3);
        QCOMPARE(d.DevType, 1);
        QCOMPARE(d.OrgID, group);
        QCOMPARE(QByteArray(d.UserName), QByteArray("viewer"));
        QCOMPARE(QByteArray(d.PassWord), QByteArray("secret"));
        QVERIFY(d.HasAddress());

        // The other stand-in, only renamed with its address left empty: it
        // stays one, and the first one is in nobody's way.
        DeviceInfoPage rename(nullptr, RecordingPorts(m_r));
        QVERIFY(ModifyIn(rename, other));
        rename.Form()->m_devName->setText("Yard (lost)");
        rename.onOkClicked();
        QVERIFY2(m_r.prompts.isEmpty(), qPrintable(m_r.prompts.join(';')));
        QVERIFY(CDataManager::Instance()->CopyDevice(other, d));
        QCOMPARE(QByteArray(d.DevName), QByteArray("Yard (lost)"));
        QVERIFY(!d.HasAddress());
        QCOMPARE(d.Port, 1);
    }

    // A stand-in given its address back through Modify takes it by the one
    // rule of the addresses a device is reached at: typed into the field and
    // saved, a text that is neither one host's IPv4 address nor a host name
    // is refused with its reason, and the device stays without an address,
    // in the store and in the catalogue.
    void standInTakesAHostsAddressOnly_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("address and port in one") << "127.0.0.13:37112" << "Tip.Please input a right IP address or host name!";
        QTest::newRow("a leading hyphen") << "-1.2.3.4" << "Tip.Please input a right IP address or host name!";
        QTest::newRow("0.1.2.3") << "0.1.2.3" << "Tip.The IP address is not valid!";
        QTest::newRow("multicast 224.0.0.1") << "224.0.0.1" << "Tip.The IP address is not valid!";
        // The stand-in is reached by IP address: a host name is for "Domain
        // name" (dialogAddressRuleInEveryMode).
        QTest::newRow("a host name under IP address") << "gate-2.example" << "Tip.A host name is reached by domain name!";
        QTest::newRow("one host's address") << "10.1.1.9" << "";
    }
    void standInTakesAHostsAddressOnly()
    {
        QFETCH(QString, address);
        QFETCH(QString, prompt);
        const int standIn = Fixture::AddDevice("Lost device 7", "", 0, 1);
        QVERIFY(standIn > 0);
        DeviceInfoPage dialog(nullptr, RecordingPorts(m_r));
        QVERIFY(ModifyIn(dialog, standIn));
        QVERIFY(dialog.GivesAddressBack());
        Ui::DeviceInfoPage& f = *dialog.Form();
        dialog.show();
        Retype(f.m_devIp, address);
        Retype(f.m_devPort, QStringLiteral("9000"));
        QTest::mouseClick(f.m_btnSave, Qt::LeftButton);
        DEVICE_INFO d;
        QVERIFY(CDataManager::Instance()->CopyDevice(standIn, d));
        QCOMPARE(CDataManager::Instance()->SaveDataFile(), 0);
        const QByteArray xml = TestTree::ProgramTree::ReadFile(m_f.DataFilePath());
        if (prompt.isEmpty()) {
            QVERIFY2(m_r.prompts.isEmpty(), qPrintable(m_r.prompts.join(';')));
            QCOMPARE(QString::fromUtf8(d.Adress), address);
            QVERIFY2(xml.contains(" Adress=\"" + address.toUtf8() + "\""), xml.constData());
        } else {
            QCOMPARE(m_r.prompts, QStringList{Tr("Dev.Dev manage") + "|" + Tr(prompt.toUtf8().constData())});
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY(!d.HasAddress());
            QVERIFY2(!xml.contains(address.toUtf8()), xml.constData());
        }
    }

    // A device whose maker has no adapter here (no entry in the model list)
    // keeps its maker when it is saved unchanged.
    void editKeepsAMakerTheListLacks()
    {
        const int id = Fixture::AddDevice("lobby", "10.1.1.2", 8000, 1, 7);
        DeviceInfoPage dialog(nullptr, RecordingPorts(m_r));
        QVERIFY(ModifyIn(dialog, id));
        QCOMPARE(dialog.Form()->m_cmbDevModel->currentIndex(), -1);
        dialog.onOkClicked();
        QVERIFY2(m_r.prompts.isEmpty(), qPrintable(m_r.prompts.join(';')));
        DEVICE_INFO d;
        QVERIFY(CDataManager::Instance()->CopyDevice(id, d));
        QCOMPARE(d.DevFac, 7);
    }

    // A refused addition says the reason that applies: the address and
    // port, the cloud id or the serial another device has, or the group
    // that went while the dialog was open. Nothing is stored.
    void refusedAddSaysWhy_data()
    {
        QTest::addColumn<int>("login");
        QTest::addColumn<QString>("typed");   // the address, or the cloud id
        QTest::addColumn<bool>("groupGone");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("address and port taken") << 0 << "10.0.0.1" << false << "Tip.The device name or the devIp has already exist!";
        QTest::newRow("cloud id taken") << 3 << "CLOUD-A" << false << "Tip.The cloud ID is used by another device!";
        QTest::newRow("the group deleted meanwhile") << 0 << "10.0.0.77" << true << "Tip.The device's group is not in the catalogue!";
    }
    void refusedAddSaysWhy()
    {
        QFETCH(int, login);
        QFETCH(QString, typed);
        QFETCH(bool, groupGone);
        QFETCH(QString, prompt);
        Fixture::AddDevice("one", "10.0.0.1", 34567, 1);
        Fixture::AddDevice("two", "CLOUD-A", 0, 1, 0, 3);
        const int yard = Fixture::AddGroup("Yard", 1);
        DeviceInfoPage dialog(nullptr, RecordingPorts(m_r));
        dialog.SetupDialog(0, nullptr, false);
        dialog.show();
        Ui::DeviceInfoPage& f = *dialog.Form();
        f.m_cmbLoginType->setCurrentIndex(ComboIndexOf(f.m_cmbLoginType, login));
        f.m_cmbGroupName->setCurrentIndex(f.m_cmbGroupName->findData(qint64(yard)));
        QCOMPARE(f.m_cmbGroupName->currentText(), QStringLiteral("Yard"));
        TypeText(f.m_devName, QStringLiteral("new"));
        TypeText(login == 3 ? f.m_macAdd : f.m_devIp, typed);
        if (groupGone)
            QVERIFY(CDataManager::Instance()->RemoveGroup(yard, true) == 0);
        QTest::mouseClick(f.m_btnSave, Qt::LeftButton);
        QCOMPARE(m_r.prompts, QStringList{Tr("Dev.Dev manage") + "|" + Tr(prompt.toUtf8().constData())});
        QVERIFY(m_r.added.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // A refused edit names the cloud id it was refused for.
    void refusedEditNamesTheAddress()
    {
        Fixture::AddDevice("one", "CLOUD-A", 0, 1, 0, 3);
        const int id = Fixture::AddDevice("two", "CLOUD-B", 0, 1, 0, 3);
        DeviceInfoPage dialog(nullptr, RecordingPorts(m_r));
        QVERIFY(ModifyIn(dialog, id));
        QVERIFY(dialog.Form()->m_macAdd->isEnabled());
        dialog.Form()->m_macAdd->setText("CLOUD-A");
        dialog.onOkClicked();
        QCOMPARE(m_r.prompts, QStringList{Tr("Dev.Dev manage") + "|" +
                                          Tr("Tip.The cloud ID is used by another device!")});
        QVERIFY(Notice().isEmpty());
    }

    // Texts are limited at input to the bytes their fields hold.
    void inputsLimitedByUtf8Bytes()
    {
        DeviceInfoPage dialog(nullptr, RecordingPorts(m_r));
        dialog.SetupDialog(0, nullptr, false);
        Ui::DeviceInfoPage& f = *dialog.Form();
        f.m_passWord->setFocus();
        QTest::keyClicks(f.m_passWord, QString(70, QLatin1Char('x')));
        QCOMPARE(f.m_passWord->text().size(), 63);
        const struct {
            QLineEdit* edit;
            int bytes;
        } limits[] = {{f.m_devName, 63}, {f.m_devIp, 255}, {f.m_macAdd, 39}, {f.m_userName, 63}, {f.m_passWord, 63}};
        for (const auto& l : limits) {
            QVERIFY(l.edit->validator());
            int pos = 0;
            QString fits = QString(l.bytes / 2, QChar(0xE9)) + (l.bytes % 2 ? "a" : "");
            QString over = fits + QChar(0xE9);
            QCOMPARE(l.edit->validator()->validate(fits, pos), QValidator::Acceptable);
            // Too long: cut back to whole characters that fit.
            pos = over.size();
            QCOMPARE(l.edit->validator()->validate(over, pos), QValidator::Acceptable);
            QCOMPARE(over, fits);
        }
    }

    // What a field does not take is said at the field, in a tool tip naming
    // the limit that applies: the characters of a field whose length the
    // form bounds (the name stops at 16, an emoji counting one), the bytes of the record's field
    // otherwise (31 Cyrillic letters fill a user name's 63). Typed, the rest
    // is refused; pasted (Ctrl+V), the paste is cut at a whole character,
    // never in the middle of one. What the field then shows is what Save
    // stores.
    void fieldsSayTheLimitThatApplies_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("tip");
        const QString cyrillic(40, QChar(0x0416));
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        const QString chars = Tr("Dev.The field holds at most %1 characters");
        const QString bytes = Tr("Dev.The field holds at most %1 bytes");
        QTest::newRow("name: a 17th letter typed") << "m_devName" << false << "" << QString(17, 'a') << QString(16, 'a') << chars.arg(16);
        QTest::newRow("name: 40 Cyrillic letters pasted") << "m_devName" << true << "" << cyrillic << cyrillic.left(16) << chars.arg(16);
        QTest::newRow("name: an emoji is one of the 16") << "m_devName" << true << "" << emoji.repeated(10) + "abcdefghij" << emoji.repeated(10) + "abcdef" << chars.arg(16);
        QTest::newRow("name: 17 emoji typed stop at the bytes") << "m_devName" << false << "" << emoji.repeated(17) << emoji.repeated(15) << bytes.arg(63);
        QTest::newRow("user name: 40 Cyrillic letters typed") << "m_userName" << false << "" << cyrillic << cyrillic.left(31) << bytes.arg(63);
        QTest::newRow("user name: 40 Cyrillic letters pasted") << "m_userName" << true << "" << cyrillic << cyrillic.left(31) << bytes.arg(63);
        QTest::newRow("user name: 70 Latin letters pasted") << "m_userName" << true << "" << QString(70, 'u') << QString(63, 'u') << bytes.arg(63);
        QTest::newRow("password: 20 emoji pasted") << "m_passWord" << true << "" << emoji.repeated(20) << emoji.repeated(15) << bytes.arg(63);
        QTest::newRow("password: an emoji typed after 62 letters") << "m_passWord" << false << QString(62, 'p') << emoji << QString(62, 'p') << bytes.arg(63);
        // A host name (no label above 63 characters) of 93 characters.
        const QString name = (QString(30, 'h') + '.').repeated(3);
        QTest::newRow("address: a host name of 93 pasted") << "m_devIp" << true << "" << name << name.left(64) << chars.arg(64);
        QTest::newRow("MAC: 40 CJK signs pasted") << "m_macAdd" << true << "" << QString(40, QChar(0x4E2D)) << QString(13, QChar(0x4E2D)) << bytes.arg(39);
    }
    void fieldsSayTheLimitThatApplies()
    {
        QFETCH(QString, field);
        QFETCH(bool, paste);
        QFETCH(QString, before);
        QFETCH(QString, input);
        QFETCH(QString, kept);
        QFETCH(QString, tip);
        DeviceInfoPage dialog(nullptr, RecordingPorts(m_r));
        dialog.SetupDialog(0, nullptr, false);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Ui::DeviceInfoPage& f = *dialog.Form();
        // A host name is taken where the device is reached by domain name.
        if (field == "m_devIp")
            f.m_cmbLoginType->setCurrentIndex(ComboIndexOf(f.m_cmbLoginType, 1));
        auto* edit = dialog.findChild<QLineEdit*>(field);
        QVERIFY(edit && edit->isEnabled());
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        TypeText(edit, before);
        QCOMPARE(edit->text(), before);
        EnterText(edit, input, paste);
        QCOMPARE(edit->text(), kept);
        QVERIFY(CFieldNote::Current());
        QCOMPARE(CFieldNote::ShownText(), tip);
        CFieldNote::HideNote();
        // Saved as it shows.
        if (field != "m_devName")
            f.m_devName->setText("gate");
        if (field != "m_devIp")
            f.m_devIp->setText("10.0.0.9");
        QTest::mouseClick(f.m_btnSave, Qt::LeftButton);
        QVERIFY2(m_r.prompts.isEmpty(), qPrintable(m_r.prompts.join(';')));
        QCOMPARE(m_r.added.size(), 1);
        const DEVICE_INFO& d = m_r.added[0];
        const QMap<QString, QByteArray> stored{{"m_devName", d.DevName}, {"m_userName", d.UserName},
                                              {"m_passWord", d.PassWord}, {"m_devIp", d.Adress},
                                              {"m_macAdd", d.MAC}};
        QCOMPARE(QString::fromUtf8(stored.value(field)), kept);
    }

    // A 64-character password or user name does not fit the record's 64
    // bytes with their terminator: the fields stop at 63 characters (fewer
    // when not plain ASCII), a longer paste is cut there and says so, and
    // what the field shows is what the record keeps, in the device dialog
    // and in the login dialog of a found device's addition alike.
    void passwordFieldsHoldWhatTheRecordHolds()
    {
        const QString typed(64, QLatin1Char('p'));
        {
            DeviceInfoPage dialog(nullptr, RecordingPorts(m_r));
            dialog.SetupDialog(0, nullptr, false);
            dialog.show();
            Ui::DeviceInfoPage& f = *dialog.Form();
            for (QLineEdit* e : {f.m_passWord, f.m_userName}) {
                QCOMPARE(e->maxLength(), int(sizeof(DEVICE_INFO::PassWord)) - 1);
                e->clear();
                CFieldNote::HideNote();
                e->insert(typed);   // as a paste
                QCOMPARE(e->text(), typed.left(63));
                QVERIFY(CFieldNote::Current());
                QCOMPARE(CFieldNote::ShownText(), Tr("Dev.The field holds at most %1 bytes").arg(63));
            }
            f.m_devName->setText("gate");
            f.m_devIp->setText("10.0.0.9");
            dialog.onOkClicked();
            QCOMPARE(m_r.added.size(), 1);
            QCOMPARE(QString::fromUtf8(m_r.added[0].PassWord), f.m_passWord->text());
            QCOMPARE(QString::fromUtf8(m_r.added[0].UserName), f.m_userName->text());
        }
        CChangeDeviceNetWidget login(nullptr, RecordingPorts(m_r));
        login.SetAddMode(0);
        login.show();
        Ui::CChangeDeviceNetWidget& g = *login.Form();
        for (QLineEdit* e : {g.m_edPassWord, g.m_edUserName}) {
            QCOMPARE(e->maxLength(), int(sizeof login.PassWord) - 1);
            e->clear();
            e->insert(typed);
            QCOMPARE(e->text(), typed.left(63));
        }
        login.slot_onbtnOk();
        QCOMPARE(QString::fromUtf8(login.PassWord), g.m_edPassWord->text());
        QCOMPARE(QString::fromUtf8(login.UserName), g.m_edUserName->text());
        CFieldNote::HideNote();
    }

    // The add button: a toast only after an addition.
    void addButtonToastsOnlyAfterAnAddition()
    {
        CDeviceAddPage page(nullptr, RecordingPorts(m_r));
        m_r.dialog = [](QDialog*) { return 0; };
        page.slot_Onaddnew();
        QVERIFY(m_r.toasts.isEmpty());
        m_r.dialog = [](QDialog* d) {
            auto* info = qobject_cast<DeviceInfoPage*>(d);
            info->Form()->m_devName->setText("new");
            info->Form()->m_devIp->setText("10.0.0.33");
            info->onOkClicked();
            return d->result();
        };
        page.slot_Onaddnew();
        QCOMPARE(m_r.toasts, QStringList{Tr("Tip.The selected devices have been added successfully")});
        QCOMPARE(Column(page.DeviceTable(), 0), QStringList{"new"});
    }
};

QTEST_MAIN(TestDevpageDevices)
#include "tst_devpage_devices.moc"
