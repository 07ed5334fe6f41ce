// The device page and the remote-configuration host against devsim, through
// RavnSDK and the real configuration module: one search row per device with
// the managed one red, a decoder's row naming the type its login stores, a
// device whose LAN answer is spoiled drops only its own row, a network
// change with a wrong password is refused and changes nothing, two devices
// at one address each Modified as its own row (the one chosen gets the
// write), and the host (with the real Tabard library) reads the device's
// pages, writes code 41 so that it reads back equal, and returns -1 for a
// write the device refuses; its network page refuses an address or a port
// that is not whole, a mask whose ones have a gap or are none, and an
// address or gateway that is no host's (0.0.0.0/8, 255.255.255.255, the
// subnet's network or broadcast address) and a gateway that is the address
// itself, says which field, and sends nothing.
#include "tests/devpage/DevPageTestUtil.h"
#include "tests/common/TypeText.h"
#include "tests/common/DistEnvironments.h"
#include "tests/common/WaitUntil.h"

#include "adapters/common/ConfigBlocks.h"
#include "core/ConfigBlock.h"
#include "device/ConfigureHandle.h"
#include "logic/ConfigureMdl.h"
#include "logic/LoginRequests.h"
#include "logic/UiMsgBridge.h"
#include "pages/devices/ChangeDeviceNetWidget.h"
#include "pages/devices/DeviceAddPage.h"
#include "pages/devices/SubRemoteCfg.h"
#include "standins/simlink/SimLink.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/e2e/ClientProcess.h"
#include "ui_ChangeDeviceNetWidget.h"
#include "ui_DeviceAddPage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>

#include <json/value.h>

#include <mutex>

using namespace DevPageTest;

namespace {

const char* kScenario = R"({
  "lanSearchPort": 0, "directoryPort": 0,
  "devices": [
    {"id": "cam1", "address": "127.0.0.31", "user": "admin", "password": "pw", "deviceType": "ipc", "channels": 1,
     "alarmInputs": 1, "mac": "00:AA:00:00:01:01", "clockOffsetSeconds": -3600, "STREAMS"},
    {"id": "cam2", "address": "127.0.0.32", "user": "admin", "password": "pw", "deviceType": "ipc", "channels": 1,
     "mac": "00:AA:00:00:01:02", "STREAMS"},
    {"id": "nvr1", "address": "127.0.0.33", "user": "admin", "password": "pw", "deviceType": "nvr", "channels": 0,
     "ipChannels": 4, "mac": "00:AA:00:00:01:03", "STREAMS"},
    {"id": "dec1", "address": "127.0.0.34", "user": "admin", "password": "pw", "deviceType": "decoder",
     "loginType": "nvr", "channels": 0, "ipChannels": 2, "mac": "00:AA:00:00:01:04", "STREAMS"},
    {"id": "twin1", "address": "127.0.0.35", "user": "admin", "password": "pw", "deviceType": "ipc", "channels": 1,
     "mac": "00:AA:00:00:01:05", "STREAMS"},
    {"id": "twin2", "address": "127.0.0.35", "user": "admin", "password": "pw", "deviceType": "ipc", "channels": 1,
     "mac": "00:AA:00:00:01:06", "STREAMS"}
  ]
})";

QByteArray Scenario()
{
    QByteArray s(kScenario);
    s.replace("\"STREAMS\"", R"("streams": {"main": {"width": 64, "height": 64, "fps": 1}, "sub": {"width": 64, "height": 64, "fps": 1}})");
    return s;
}

} // namespace

class TestDevpageDevsim : public QObject
{
    Q_OBJECT
    DevsimProcess m_sim;
    std::unique_ptr<CUiMsgBridge> m_bridge;
    Fixture m_f;
    Recorded m_r;
    std::unique_ptr<CDeviceAddPage> m_page;
    QPointer<CSubRemoteCfg> m_host;
    std::mutex m_mutex;
    QList<LogicMsg> m_responses;
    int m_cam1 = 0;

    Json::Value Control(const char* op, const char* device, Json::Value extra = Json::Value(Json::objectValue))
    {
        return E2e::Control(m_sim, op, device, extra);
    }
    int Send(LogicMsg m)
    {
        return m_bridge->SendMsgToLogic(m) == 0 ? m.seq : -1;
    }
    bool Answered(int seq, LogicMsg* out = nullptr)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const LogicMsg& m : m_responses)
            if (m.seq == seq) {
                if (out)
                    *out = m;
                return true;
            }
        return false;
    }
    QStringList SearchRows()
    {
        m_page->slot_Onsearch();
        // The search button comes back when every adapter has answered.
        if (!WaitUntil([this] { return m_page->Form()->m_btnsearch->isEnabled(); }, 30000))
            return {"search did not end"};
        return Column(m_page->SearchTable(), 3);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sim.start(Scenario()));
        qputenv("VANTOR_SIM_LAN", QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("lan")));
        QVERIFY(m_f.Start({}, true));
        // The program tree's catalogue for the login and configuration modules.
        QVERIFY(DistEnvironments::Install());
        // The simulator answers at once: a short search keeps the test short.
        ConfigureEnvironment config = ConfigureEnvironment::Default();
        config.searchTimeMs = 1000;
        ConfigureEnvironment::SetDefault(config);
        m_bridge.reset(new CUiMsgBridge);
        // Answers and events reach the page and the host as the main window
        // hands them on: queued to the GUI thread.
        m_bridge->SetResponseHandler([this](const LogicMsg& kept, const LogicMsg& response) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_responses << response;
            }
            if (response.command == LMSG_SET_NET_CONFIG) {
                m_page->OnNetConfigResponse(&kept, &response);
            } else if (response.command == LMSG_GET_CONFIG || response.command == LMSG_SET_CONFIG) {
                const bool get = response.command == LMSG_GET_CONFIG;
                const uint32_t seq = uint32_t(kept.seq);
                const int result = response.result, code = response.Word(11), block = response.Word(8);
                QMetaObject::invokeMethod(this, [this, get, seq, result, code, block] {
                    if (!m_host)
                        return;
                    if (get)
                        m_host->OnGetConfigResult(seq, code, block, result);
                    else
                        m_host->OnSetConfigResult(seq, code, block, result);
                }, Qt::QueuedConnection);
            }
        });
        m_bridge->SetNotifyHandler([this](const LogicMsg& n) {
            if (n.command != LMSG_LAN_SEARCH_PROGRESS)
                return;
            const int a = n.result, b = n.Word(4), c = n.Word(5);
            QMetaObject::invokeMethod(this, [this, a, b, c] { m_page->slot_searchResult(a, b, c); },
                                      Qt::QueuedConnection);
        });
        m_bridge->StartWork();
        CConfigureHandle::Instance()->SetSender([this](LogicMsg& m) { return m_bridge->SendMsgToLogic(m); });
        // cam1 is managed already.
        m_cam1 = Fixture::AddDevice("cam1", "127.0.0.31", m_sim.devicePort("cam1"), 1);
        QVERIFY(m_cam1 > 0);
        DevicePagePorts ports = RecordingPorts(m_r);
        ports.send = [this](LogicMsg& m) { return m_bridge->SendMsgToLogic(m); };
        m_page.reset(new CDeviceAddPage(nullptr, ports));
    }
    void cleanupTestCase()
    {
        m_page.reset();
        CConfigureHandle::Destroy();
        if (m_bridge)
            m_bridge->CloseAllWork();
        m_bridge.reset();
        CDecodePortPool::Destroy();
        DistEnvironments::Reset();
        m_f.Stop();
        QVERIFY(m_sim.stop());
    }

    void searchRowsAndTheManagedOne()
    {
        const QStringList rows = SearchRows();
        QVERIFY2(QSet<QString>(rows.begin(), rows.end())
                     == (QSet<QString>{"127.0.0.31", "127.0.0.32", "127.0.0.33", "127.0.0.34", "127.0.0.35"}),
                 qPrintable(rows.join(' ')));
        QCOMPARE(rows.size(), 6);   // the twins at 127.0.0.35 a row each
        QTableWidget* t = m_page->SearchTable();
        const QHash<QString, const char*> ids{{"00:AA:00:00:01:01", "cam1"}, {"00:AA:00:00:01:02", "cam2"},
                                              {"00:AA:00:00:01:03", "nvr1"}, {"00:AA:00:00:01:04", "dec1"},
                                              {"00:AA:00:00:01:05", "twin1"}, {"00:AA:00:00:01:06", "twin2"}};
        for (int row = 0; row < t->rowCount(); ++row) {
            const bool managed = t->item(row, 3)->text() == QLatin1String("127.0.0.31");
            QCOMPARE(t->item(row, 0)->flags() == Qt::NoItemFlags, managed);
            QCOMPARE(t->item(row, 0)->foreground().color() == QColor(255, 0, 0), managed);
            const char* id = ids.value(t->item(row, 5)->text().toUpper());
            QVERIFY2(id, qPrintable(t->item(row, 5)->text()));
            QCOMPARE(t->item(row, 4)->text().toInt(), int(m_sim.devicePort(id)));
        }
    }

    // A decoder that logs in as a recorder of IP channels is found as what
    // its login stores: its search row names the type the TV wall takes as a
    // decoder's, the device added from it has that type, and its login keeps
    // it.
    void decoderFoundWithItsType()
    {
        SearchRows();
        QTableWidget* t = m_page->SearchTable();
        const int row = Column(t, 3).indexOf("127.0.0.34");
        QVERIFY(row >= 0);
        QCOMPARE(t->item(row, 2)->text(), DevicePage::DeviceTypeText(4));
        QCOMPARE(t->item(Column(t, 3).indexOf("127.0.0.32"), 2)->text(), DevicePage::DeviceTypeText(2));
        DEVICE_INFO found;
        DEVICE_INFO::SetText(found.Adress, "127.0.0.34");
        QCOMPARE(CDataManager::Instance()->FillFromSearchResult(found), 0);
        QCOMPARE(found.DevType, 4);
        found.OrgID = 1;
        DEVICE_INFO::SetText(found.PassWord, "pw");   // a search gives none
        const int id = CDataManager::Instance()->AddDevice(found);
        QVERIFY(id > 0);
        Send(LoginRequests::AutoLoginOn(id));
        const int seq = Send(LoginRequests::LoginDevice(id));
        QVERIFY(WaitUntil([&] { return Answered(seq); }, 30000));
        QVERIFY(WaitUntil([&] { return CDataManager::Instance()->GetDeviceState(id) == DEVICE_STATE_ONLINE; }, 30000));
        DEVICE_INFO stored;
        QVERIFY(CDataManager::Instance()->CopyDevice(id, stored));
        QCOMPARE(stored.DevType, 4);
        QCOMPARE(stored.DigitChannel, 2);
    }

    void spoiledAnswerDropsOnlyItsRow()
    {
        Json::Value rule(Json::objectValue);
        rule["to"] = "lan.search";
        rule["how"] = "cut";
        rule["times"] = 1;
        QCOMPARE(Control("badAnswer", "cam2", rule)["code"].asInt(), 0);
        const QStringList rows = SearchRows();
        QCOMPARE(QSet<QString>(rows.begin(), rows.end()),
                 (QSet<QString>{"127.0.0.31", "127.0.0.33", "127.0.0.34", "127.0.0.35"}));
        QCOMPARE(rows.size(), 5);
    }

    // Two devices answer at 127.0.0.35: the second row's Modify shows that
    // device's MAC and port, says before sending that the change reaches
    // whichever device answers there, and OK reconfigures that device, not
    // the first one.
    void modifyTheSecondOfTwoAtOneAddress()
    {
        SearchRows();
        QTableWidget* t = m_page->SearchTable();
        QList<int> twins;
        for (int row = 0; row < t->rowCount(); ++row)
            if (t->item(row, 3)->text() == QLatin1String("127.0.0.35"))
                twins << row;
        QCOMPARE(twins.size(), 2);
        const int row = twins[1];
        const QString mac = t->item(row, 5)->text();
        const char* chosen = mac.toUpper() == QLatin1String("00:AA:00:00:01:06") ? "twin2" : "twin1";
        const char* other = std::strcmp(chosen, "twin2") == 0 ? "twin1" : "twin2";
        const QString otherMac = t->item(twins[0], 5)->text();
        QCOMPARE(t->item(row, 4)->text().toInt(), int(m_sim.devicePort(chosen)));
        QString shownMac, shownPort;
        QImage shot;
        m_r.dialog = [&](QDialog* d) {
            auto* net = qobject_cast<CChangeDeviceNetWidget*>(d);
            if (!net)
                return 0;
            net->show();
            if (!QTest::qWaitForWindowExposed(net))
                return 0;
            shot = net->grab().toImage();
            shownMac = net->Form()->m_lbMACinfo->isVisible() ? net->Form()->m_lbMACinfo->text() : QString();
            shownPort = net->Form()->m_edTCP->isVisible() ? net->Form()->m_edTCP->text() : QString();
            net->Form()->m_edPassWord->setText("pw");
            net->Form()->m_edGateWay->setText("127.0.0.254");
            net->slot_onbtnOk();
            return d->result();
        };
        m_r.prompts.clear();
        m_r.toasts.clear();
        m_r.answer = 1;
        const size_t chosenBefore = Control("status", chosen)["devices"][0]["ptz"].size();
        const size_t otherBefore = Control("status", other)["devices"][0]["ptz"].size();
        t->setCurrentCell(row, 0);
        m_page->slot_ChangeDevNetInfo();
        shot.save(E2e::OutFolder("devpage") + QStringLiteral("/modify_second_of_two.png"));
        QVERIFY(!shot.isNull());
        QCOMPARE(shownMac, mac);
        QCOMPARE(shownPort, QString::number(m_sim.devicePort(chosen)));
        QCOMPARE(m_r.prompts, QStringList{Tr("System.Prompt") + "|"
                                          + Tr("Tip.Other found devices answer at this address")
                                                .arg(QStringLiteral("127.0.0.35"), mac, otherMac)});
        const QString changed = Tr("Tip.The Net information of selected device has been changed successfully");
        QVERIFY(WaitUntil([&] { return m_r.toasts.contains(changed) || m_r.prompts.size() > 1; }, 30000));
        QCOMPARE(m_r.toasts, QStringList{changed});
        // The chosen device got the write, the other one nothing.
        const Json::Value journal = Control("status", chosen)["devices"][0]["ptz"];
        QCOMPARE(journal.size(), chosenBefore + 1);
        QCOMPARE(journal[Json::ArrayIndex(chosenBefore)]["code"].asInt(), 0);
        QCOMPARE(Control("status", other)["devices"][0]["ptz"].size(), otherBefore);
        m_r = Recorded();
    }

    void wrongPasswordIsRefused()
    {
        SearchRows();
        QTableWidget* t = m_page->SearchTable();
        const int row = Column(t, 3).indexOf("127.0.0.33");
        QVERIFY(row >= 0);
        m_r.dialog = [](QDialog* d) {
            auto* net = qobject_cast<CChangeDeviceNetWidget*>(d);
            if (!net)
                return 0;
            net->Form()->m_edPassWord->setText("wrong");
            net->Form()->m_edGateWay->setText("127.0.0.254");
            net->slot_onbtnOk();
            return d->result();
        };
        const Json::Value before = Control("status", "nvr1")["devices"][0]["ptz"];
        t->setCurrentCell(row, 0);
        m_page->slot_ChangeDevNetInfo();
        QVERIFY(WaitUntil([this] { return !m_r.prompts.isEmpty(); }, 30000));
        QCOMPARE(m_r.prompts, QStringList{Tr("System.Prompt") + "|" + Tr("Tip.Change device net info error!")});
        QVERIFY(m_r.toasts.isEmpty());
        QCOMPARE(t->item(row, 3)->text(), QStringLiteral("127.0.0.33"));
        QCOMPARE(Control("status", "nvr1")["devices"][0]["ptz"].size(), before.size());   // nothing journalled
    }

    void hostReadsAndWritesThroughTabard()
    {
        LogicMsg auto1 = LoginRequests::AutoLoginOn(m_cam1);
        Send(auto1);
        const int seq = Send(LoginRequests::LoginDevice(m_cam1));
        QVERIFY(WaitUntil([&] { return Answered(seq); }, 30000));
        QVERIFY(WaitUntil([&] { return CDataManager::Instance()->GetDeviceState(m_cam1) == DEVICE_STATE_ONLINE; }, 30000));
        QWidget parent;
        m_host = new CSubRemoteCfg(&parent);
        QVERIFY(m_host->LibraryLoaded());
        m_host->SetDevice(uint32_t(m_cam1));
        QStringList reads;
        for (const CSubRemoteCfg::Call& c : m_host->Calls())
            reads << QStringLiteral("%1:%2").arg(c.command).arg(c.result);
        QCOMPARE(reads, (QStringList{"0:0", "31:0", "41:0", "47:0"}));
        // The network page: what the operator types must be whole, or the
        // page names the field and nothing goes to the device.
        auto edit = [this](const char* name) { return m_host->findChild<QLineEdit*>(QString::fromLatin1(name)); };
        QLineEdit* ip = edit("TabardIp");
        QVERIFY(ip);
        auto* save = ip->parentWidget()->findChild<QAbstractButton*>(QStringLiteral("TabardSaveNetwork"));
        auto* status = ip->parentWidget()->findChild<QLabel*>(QStringLiteral("TabardStatus"));
        QVERIFY(save && status);
        QCOMPARE(ip->text(), QStringLiteral("127.0.0.31"));
        auto writes = [this] {
            int n = 0;
            for (const CSubRemoteCfg::Call& c : m_host->Calls())
                n += c.write ? 1 : 0;
            return n;
        };
        auto deviceBlock = [this] {
            std::vector<uint8_t> b(sizeof(VG_NET_CONFIGURE), 0);
            CSubRemoteCfg::GetConfigCallback(41, -1, 0, b.data(), m_host->UserValue(), 0);
            return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
        };
        const QByteArray held = deviceBlock();
        // The device holds 127.0.0.31 in 127.0.0.0/24; a host's address is
        // neither none nor every host, nor the subnet's own network or
        // broadcast address (also where a new mask makes the held address
        // one).
        const struct {
            const char *field, *text, *key, *label, *network = nullptr, *broadcast = nullptr;
        } refused[] = {{"TabardIp", "999.1.1.1", "Tabard.Not an address", "Tabard.IP address"},
                       {"TabardIp", "0.0.0.0", "Tabard.Not a host address", "Tabard.IP address"},
                       {"TabardIp", "255.255.255.255", "Tabard.Not a host address", "Tabard.IP address"},
                       {"TabardIp", "127.0.0.0", "Tabard.Network or broadcast address", "Tabard.IP address",
                        "127.0.0.0", "127.0.0.255"},
                       {"TabardIp", "127.0.0.255", "Tabard.Network or broadcast address", "Tabard.IP address",
                        "127.0.0.0", "127.0.0.255"},
                       {"TabardMask", "255.255.255.224", "Tabard.Network or broadcast address", "Tabard.IP address",
                        "127.0.0.0", "127.0.0.31"},
                       {"TabardGateway", "0.0.0.0", "Tabard.Not a host address", "Tabard.Gateway"},
                       {"TabardGateway", "255.255.255.255", "Tabard.Not a host address", "Tabard.Gateway"},
                       {"TabardIp", "0.1.2.3", "Tabard.Not a host address", "Tabard.IP address"},
                       {"TabardGateway", "0.1.2.3", "Tabard.Not a host address", "Tabard.Gateway"},
                       {"TabardGateway", "127.0.0.31", "Tabard.Gateway is the address", "Tabard.Gateway"},
                       {"TabardIp", "224.0.0.1", "Tabard.Not a host address", "Tabard.IP address"},
                       {"TabardIp", "239.255.255.250", "Tabard.Not a host address", "Tabard.IP address"},
                       {"TabardIp", "240.0.0.1", "Tabard.Not a host address", "Tabard.IP address"},
                       {"TabardGateway", "224.0.0.2", "Tabard.Not a host address", "Tabard.Gateway"},
                       {"TabardGateway", "250.0.0.1", "Tabard.Not a host address", "Tabard.Gateway"},
                       {"TabardGateway", "127.0.0.255", "Tabard.Network or broadcast address", "Tabard.Gateway",
                        "127.0.0.0", "127.0.0.255"},
                       {"TabardGateway", "127.0.0.0", "Tabard.Network or broadcast address", "Tabard.Gateway",
                        "127.0.0.0", "127.0.0.255"},
                       {"TabardIp", "10.0.12", "Tabard.Not an address", "Tabard.IP address"},
                       {"TabardMask", "255.255.256.0", "Tabard.Not an address", "Tabard.Subnet mask"},
                       {"TabardMask", "255.0.255.0", "Tabard.Not a mask", "Tabard.Subnet mask"},
                       {"TabardMask", "0.0.0.0", "Tabard.Not a mask", "Tabard.Subnet mask"},
                       {"TabardMask", "255.255.255.255", "Tabard.Not a mask", "Tabard.Subnet mask"},
                       {"TabardGateway", "10.1.1.1", "Tabard.Not in the subnet", "Tabard.Gateway"},
                       {"TabardGateway", "127.0.1.1", "Tabard.Not in the subnet", "Tabard.Gateway"},
                       {"TabardGateway", "127.0.0.1000", "Tabard.Not an address", "Tabard.Gateway"},
                       {"TabardTcpPort", "abc", "Tabard.Not a port", "Tabard.TCP port"},
                       {"TabardHttpPort", "65536", "Tabard.Not a port", "Tabard.HTTP port"}};
        for (const auto& r : refused) {
            m_host->SetDevice(uint32_t(m_cam1));  // the page as the device holds it
            QLineEdit* field = edit(r.field);
            field->clear();
            TypeText(field, QString::fromLatin1(r.text));
            const int before = writes();
            QTest::mouseClick(save, Qt::LeftButton);
            const QString said = r.network ? Tr(r.key).arg(Tr(r.label), QString::fromLatin1(r.network),
                                                          QString::fromLatin1(r.broadcast))
                                           : Tr(r.key).arg(Tr(r.label));
            QVERIFY2(!said.startsWith(QLatin1String("Tabard.")), r.key);   // in words
            QCOMPARE(status->text(), said);
            QCOMPARE(writes(), before);
            QCOMPARE(deviceBlock().toHex(), held.toHex());
        }
        // A whole address is saved, and the device holds it.
        m_host->SetDevice(uint32_t(m_cam1));
        edit("TabardGateway")->setText(QStringLiteral("127.0.0.201"));
        save->click();
        QCOMPARE(status->text(), Tr("Tabard.Saved"));
        VG_NET_CONFIGURE saved;
        std::memcpy(&saved, deviceBlock().constData(), sizeof saved);
        QCOMPARE(QByteArray(saved.GateWay), QByteArray("127.0.0.201"));
        QCOMPARE(QByteArray(saved.IP), QByteArray("127.0.0.31"));
        // Numbers with leading zeros are read in decimal and sent without
        // them, as every dialog writes an address; the page shows what the
        // device now holds.
        m_host->SetDevice(uint32_t(m_cam1));
        for (const char* name : {"TabardGateway", "TabardMask"})
            edit(name)->clear();
        TypeText(edit("TabardGateway"), QStringLiteral("127.000.000.012"));
        TypeText(edit("TabardMask"), QStringLiteral("255.255.255.000"));
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(status->text(), Tr("Tabard.Saved"));
        std::memcpy(&saved, deviceBlock().constData(), sizeof saved);
        QCOMPARE(QByteArray(saved.GateWay), QByteArray("127.0.0.12"));
        QCOMPARE(QByteArray(saved.SubMask), QByteArray("255.255.255.0"));
        QCOMPARE(QByteArray(saved.IP), QByteArray("127.0.0.31"));
        QCOMPARE(edit("TabardGateway")->text(), QStringLiteral("127.0.0.12"));
        QCOMPARE(edit("TabardMask")->text(), QStringLiteral("255.255.255.0"));
        // The clock page shows the device's clock, an hour behind.
        // An edited 41 reads back equal.
        const unsigned long user = m_host->UserValue();
        std::vector<uint8_t> net(sizeof(VG_NET_CONFIGURE), 0);
        QCOMPARE(CSubRemoteCfg::GetConfigCallback(41, -1, 0, net.data(), user, 0), 0);
        VG_NET_CONFIGURE n;
        std::memcpy(&n, net.data(), sizeof n);
        QCOMPARE(QByteArray(n.IP), QByteArray("127.0.0.31"));
        std::strcpy(n.GateWay, "127.0.0.200");
        std::strcpy(n.SubMask, "255.255.0.0");
        std::memcpy(net.data(), &n, sizeof n);
        QCOMPARE(CSubRemoteCfg::SetConfigCallback(41, -1, net.data(), user, 0), 0);
        std::vector<uint8_t> again(sizeof(VG_NET_CONFIGURE), 0);
        QCOMPARE(CSubRemoteCfg::GetConfigCallback(41, -1, 0, again.data(), user, 0), 0);
        VG_NET_CONFIGURE back;
        std::memcpy(&back, again.data(), sizeof back);
        QCOMPARE(QByteArray(back.GateWay), QByteArray("127.0.0.200"));
        QCOMPARE(QByteArray(back.SubMask), QByteArray("255.255.0.0"));
        QCOMPARE(QByteArray(back.IP), QByteArray(n.IP));
        QCOMPARE(back.TCPPort, n.TCPPort);
        // A write the device refuses returns -1.
        Json::Value rule(Json::objectValue);
        rule["to"] = "config.set";
        rule["how"] = "patch";
        rule["patch"]["code"] = -5;
        rule["times"] = 1;
        QCOMPARE(Control("badAnswer", "cam1", rule)["code"].asInt(), 0);
        std::vector<uint8_t> clock(192, 0);
        QCOMPARE(CSubRemoteCfg::SetConfigCallback(47, 0, clock.data(), user, 0), -1);
        delete m_host.data();
    }

    // cam2, found under the name its adapter gives it (its address), moved
    // to a new address by Modify: the device takes it, and cam2 added from
    // its row afterwards is named by the address it now has, in the device
    // dialog and in the catalogue, not by its old one.
    void movedDeviceIsAddedUnderItsNewAddress()
    {
        SearchRows();
        QTableWidget* t = m_page->SearchTable();
        const int row = Column(t, 3).indexOf("127.0.0.32");
        QVERIFY(row >= 0);
        QCOMPARE(t->item(row, 0)->text(), QStringLiteral("127.0.0.32"));
        m_r = Recorded();
        m_r.dialog = FillNetDialog(false, {{"m_edPassWord", "pw"}, {"m_edIp", "127.0.0.42"},
                                           {"m_edGateWay", "127.0.0.254"}});
        t->setCurrentCell(row, 0);
        m_page->slot_ChangeDevNetInfo();
        const QString changed = Tr("Tip.The Net information of selected device has been changed successfully");
        QVERIFY(WaitUntil([&] { return m_r.toasts.contains(changed) || !m_r.prompts.isEmpty(); }, 30000));
        QCOMPARE(m_r.prompts, QStringList());
        QCOMPARE(t->item(row, 3)->text(), QStringLiteral("127.0.0.42"));

        QString shownName;
        m_r.dialog = SaveDeviceDialog(shownName);
        t->item(row, 0)->setCheckState(Qt::Checked);
        m_page->Form()->m_btnadd_all->click();
        QCOMPARE(shownName, QStringLiteral("127.0.0.42"));
        QCOMPARE(m_r.added.size(), 1);
        QCOMPARE(QByteArray(m_r.added[0].Adress), QByteArray("127.0.0.42"));
        QCOMPARE(QByteArray(m_r.added[0].DevName), QByteArray("127.0.0.42"));
        QCOMPARE(CDataManager::Instance()->SaveDataFile(), 0);
        const QByteArray xml = TestTree::ProgramTree::ReadFile(m_f.DataFilePath());
        QVERIFY2(xml.contains(" DevName=\"127.0.0.42\""), xml.constData());
        QVERIFY2(!xml.contains("DevName=\"127.0.0.32\""), xml.constData());
        // The next search finds it at its new address, managed now.
        const int now = SearchRows().indexOf("127.0.0.42");
        QVERIFY(now >= 0);
        QCOMPARE(t->item(now, 0)->flags(), Qt::NoItemFlags);
        QCOMPARE(t->item(now, 0)->text(), QStringLiteral("127.0.0.42"));
        m_r = Recorded();
    }
};

QTEST_MAIN(TestDevpageDevsim)
#include "tst_devpage_devsim.moc"
