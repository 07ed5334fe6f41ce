// Decoders end to end: devsim's decoders (the login type, the tours they hold
// in the layout of their build, what every output shows and the status) and
// the TV-wall page on the real configuration module and handle, RavnSDK and
// two devsim decoders, one per tour layout: picking an output reads it once;
// a decoder not logged in is logged in and then read output by output; a
// drop of two channels and Apply show in devsim's status and in the next
// read; the block the decoder keeps, byte by byte; a record opened in the
// remote-channel editor shows the decoder's fields and goes back unchanged
// through OK and Apply; a decoder that vanishes; the stay time of a tour
// shown and written back; a decoder added as a camera moves from the
// option panel's camera list to its decoder list at its login, on the panel
// as it is open.

#include "tests/config/ConfigDevsimFixture.h"
#include "core/Tr.h"
#include "tests/common/WaitUntil.h"
#include "tests/plans/TVWallTestUtil.h"

#include "pages/plans/GridPanelItem.h"
#include "pages/plans/MyTreeForChTour.h"
#include "pages/plans/TVWall.h"
#include "pages/plans/TVWallOption.h"
#include "pages/plans/TVWallPage.h"
#include "standins/Corvid/CorvidTour.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>

#include <atomic>
#include <cstring>

namespace {

const char* kScenario = R"({
  "devices": [
    {"id": "dec1", "deviceType": "decoder", "loginType": "nvr", "channels": 0, "ipChannels": 4,
     "buildDate": "2017-03-01", "user": "admin", "password": "pw", "STREAMS",
     "decoderTours": [
       {"output": 1, "linkMode": 1, "stayTime": 1,
        "records": [{"port": 1, "channel": 3}, {"port": 1, "channel": 5}, {"enable": false, "channel": 9}]},
       {"output": 3, "configNo": 1,
        "records": [{"address": "127.0.0.11", "port": 34567, "channel": 4, "user": "admin", "password": "pw1"},
                    {"port": 80, "channel": 7, "user": "x"}]}]},
    {"id": "dec2", "deviceType": "decoder", "loginType": "nvr", "channels": 0, "ipChannels": 2,
     "buildDate": "2016-12-20", "user": "admin", "password": "pw", "STREAMS",
     "decoderTours": [
       {"output": 0, "linkMode": 1, "stayTime": 5, "records": [{"port": 554, "channel": 3}, {"port": 554, "channel": 5}]}]},
    {"id": "dec3", "deviceType": "decoder", "loginType": "nvr", "channels": 0, "ipChannels": 1,
     "user": "admin", "password": "pw", "STREAMS"},
    {"id": "cam1", "deviceType": "ipc", "channels": 1, "user": "admin", "password": "pw", "STREAMS"},
    {"id": "cam2", "deviceType": "ipc", "channels": 1, "user": "admin", "password": "pw2", "STREAMS"}
  ]
})";

QByteArray Scenario()
{
    QByteArray s(kScenario);
    s.replace("\"STREAMS\"",
              R"("streams": {"main": {"width": 64, "height": 64, "fps": 1}, "sub": {"width": 64, "height": 64, "fps": 1}})");
    return s;
}

void PutI32(QByteArray& b, size_t at, int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

void PutText(QByteArray& b, size_t at, const QByteArray& text)
{
    std::memcpy(b.data() + at, text.constData(), size_t(text.size()));
}

} // namespace

class TestTVWallDecoders : public QObject
{
    Q_OBJECT

    ConfigDevsimFixture m_f;
    int m_dec1 = 0, m_dec2 = 0, m_cam1 = 0, m_cam2 = 0;
    TVWallTest::Prompts m_prompts;
    std::unique_ptr<CTVWallPage> m_page;
    std::atomic<int> m_logins{0};
    std::atomic<int> m_lastLogin{99};

    Json::Value Output(const char* device, int output)
    {
        return m_f.Status(device)["decoder"]["outputs"][Json::ArrayIndex(output)];
    }
    int Reads(const char* device, int command)
    {
        return m_f.Status(device)["configReads"][std::to_string(command)].asInt();
    }
    QStackedWidget* Stack() { return m_page->findChild<QStackedWidget*>(QStringLiteral("rightStack")); }
    CMyTreeForChTour* List() { return m_page->findChild<CMyTreeForChTour*>(QStringLiteral("m_treeChannelList")); }

private slots:
    void initTestCase()
    {
        RegisterTreeItemNodeType();
        // The main window's part: a login that succeeded reaches the handle.
        m_f.responseHook = [this](const LogicMsg& kept, const LogicMsg& response) {
            if (response.command != LMSG_LOGIN_DEVICE)
                return;
            m_logins.fetch_add(1);
            m_lastLogin = response.result;
            if (response.result == 0)
                CConfigureHandle::Instance()->OnDeviceLogined(kept.Word(LW_DEVICE));
        };
        QString why;
        QVERIFY2(m_f.Start(Scenario(), &why), qPrintable(why));
        m_dec1 = m_f.AddDevice("dec1", "pw");
        m_dec2 = m_f.AddDevice("dec2", "pw");
        m_cam1 = m_f.AddDevice("cam1", "pw");
        m_cam2 = m_f.AddDevice("cam2", "pw2");
        QCOMPARE(m_f.Login(m_dec1), 0);
    }
    void cleanupTestCase()
    {
        m_page.reset();
        m_f.Stop();
    }

    // devsim's side: a decoder that says "nvr" logs in as a recorder of IP
    // channels, its outputs, and plays the tours it holds.
    void devsimDecoders()
    {
        DEVICE_INFO dec;
        QVERIFY(m_f.Store()->CopyDevice(m_dec1, dec));
        QCOMPARE(dec.DevType, 4);
        QCOMPARE(dec.DigitChannel, 4);
        QCOMPARE(dec.TotalChannel, 4);
        const QByteArray info = m_f.DeviceBlock("dec1", 17, -1);
        int32_t type = -1;
        std::memcpy(&type, info.constData() + 312, 4);
        QCOMPARE(type, 1);
        const Json::Value outputs = m_f.Status("dec1")["decoder"]["outputs"];
        QCOMPARE(int(outputs.size()), 4);
        // An output never seeded: eight disabled records, nothing shown.
        QCOMPARE(outputs[0]["records"].asInt(), 8);
        QCOMPARE(outputs[0]["showing"]["device"].asString(), std::string());
        QCOMPARE(outputs[0]["showing"]["channel"].asInt(), -1);
        // Single link mode: the record at the configuration number; its
        // address and port name no device here.
        QCOMPARE(outputs[3]["linkMode"].asInt(), 0);
        QCOMPARE(outputs[3]["showing"]["channel"].asInt(), 7);
        QCOMPARE(outputs[3]["showing"]["login"].asBool(), false);
        // Multiple: the enabled records in turn, one second each.
        QCOMPARE(outputs[1]["stayTime"].asInt(), 1);
        QSet<int> shown;
        QVERIFY(WaitUntil([&] {
            shown.insert(Output("dec1", 1)["showing"]["channel"].asInt());
            return shown.size() >= 2;
        }, 15000));
        QCOMPARE(shown, QSet<int>({3, 5}));
        // The tours lie in the command of each decoder's layout.
        QCOMPARE(m_f.DeviceBlock("dec1", corvid::CMD_TOUR_NEW, 3).size(), corvid::kNewTour.slice);
        QCOMPARE(int(m_f.Status("dec2")["decoder"]["outputs"].size()), 2);
    }

    void pickingAnOutputReadsIt()
    {
        m_page.reset(new CTVWallPage(nullptr, [this] {
            TVWallPagePorts ports;
            ports.ask = m_prompts.Port();
            return ports;
        }()));
        m_page->show();
        m_page->changeEditMode(TOUR_CONFIG_MODE);
        const int before = Reads("dec1", corvid::CMD_TOUR_NEW);
        m_page->changeFocusedChannel(m_dec1, 2);
        QVERIFY(!Stack()->isEnabled());
        QVERIFY(WaitUntil([&] { return Stack()->isEnabled(); }, 20000));
        QCOMPARE(Reads("dec1", corvid::CMD_TOUR_NEW), before + 1);
        QCOMPARE(List()->topLevelItemCount(), 8);
        QVERIFY(List()->m_bDropEnabled);
        QVERIFY(m_prompts.seen.isEmpty());
    }

    void aDecoderNotLoggedInIsLoggedInFirst()
    {
        // As in the client, the decoder is on the reconnect list.
        m_f.Send(LoginRequests::AutoLoginOn(m_dec2));
        const int before = Reads("dec2", corvid::CMD_TOUR_OLD);
        m_page->changeFocusedChannel(m_dec2, 1);
        const bool read = WaitUntil([&] {
            return Reads("dec2", corvid::CMD_TOUR_OLD) == before + 2 && Stack()->isEnabled();
        }, 30000);
        QVERIFY2(read, qPrintable(QStringLiteral("logins %1, last %2, reads %3, pending %4")
                                      .arg(m_logins.load()).arg(m_lastLogin.load())
                                      .arg(Reads("dec2", corvid::CMD_TOUR_OLD) - before).arg(m_page->PendingReads())));
        QVERIFY(WaitUntil([&] { return m_page->PendingReads() == 0; }, 10000));
        QCOMPARE(m_f.Store()->GetDeviceState(m_dec2), int(DEVICE_STATE_ONLINE));
        QCOMPARE(m_page->TourBlock().entries[1].recordCount, 8u);
        QVERIFY(m_prompts.seen.isEmpty());
    }

    // A camera as the decoder keeps it (its own mode 0, handed up as type
    // 2): the editor shows the record's fields, and OK then Apply write it
    // back as it was; the decoder's block does not change by a byte.
    void editorKeepsTheDecodersRecord()
    {
        const QByteArray before = m_f.DeviceBlock("dec1", corvid::CMD_TOUR_NEW, 3);
        m_page->changeFocusedChannel(m_dec1, 3);
        QVERIFY(WaitUntil([&] { return Stack()->isEnabled() && m_page->PendingReads() == 0; }, 20000));
        QCOMPARE(m_page->TourBlock().entries[3].records[0].deviceType, 2u);
        QCOMPARE(List()->topLevelItem(0)->text(1), QStringLiteral("127.0.0.11:5"));
        m_page->onRomoteChannelModeUI(List()->model()->index(0, 0));
        QCOMPARE(Stack()->currentIndex(), 1);
        auto text = [&](const char* name) { return m_page->findChild<QLineEdit*>(QString::fromLatin1(name))->text(); };
        QCOMPARE(text("m_leIP"), QStringLiteral("127.0.0.11"));
        QCOMPARE(text("m_lePort"), QStringLiteral("34567"));
        QCOMPARE(text("m_leUserName"), QStringLiteral("admin"));
        QCOMPARE(text("m_lePassword"), QStringLiteral("pw1"));
        QCOMPARE(m_page->findChild<QComboBox*>(QStringLiteral("m_cbRmChannel"))->currentText(), QStringLiteral("5"));
        QCOMPARE(m_page->findChild<QComboBox*>(QStringLiteral("m_cbStreamType"))->currentIndex(), 0);
        m_page->on_m_determineBtn_clicked();
        QCOMPARE(Stack()->currentIndex(), 0);
        m_page->on_m_applyBtn_clicked();
        QVERIFY(WaitUntil([&] { return m_page->PendingWrites() == 0 && m_page->PendingReads() == 0; }, 20000));
        QVERIFY(m_prompts.seen.isEmpty());
        QCOMPARE(m_f.DeviceBlock("dec1", corvid::CMD_TOUR_NEW, 3).toHex(), before.toHex());
        QCOMPARE(List()->topLevelItem(0)->text(1), QStringLiteral("127.0.0.11:5"));
    }

    void dropAndApply()
    {
        m_page->changeFocusedChannel(m_dec1, 2);
        QVERIFY(WaitUntil([&] { return Stack()->isEnabled() && m_page->PendingReads() == 0; }, 20000));
        // Channel 0 of each camera, as a device tree drags them.
        QStandardItemModel cameras;
        for (int cam : {m_cam1, m_cam2}) {
            auto* item = new QStandardItem(QStringLiteral("Channel 1"));
            Tree_Item_Node node;
            node.NodeType = NODE_CHANNEL;
            node.ID = uint32_t(cam);
            node.Param = 1;
            SetItemNode(item, node);
            cameras.appendRow(item);
        }
        std::unique_ptr<QMimeData> drag(cameras.mimeData({cameras.index(0, 0), cameras.index(1, 0)}));
        QObject source;
        QVERIFY(List()->DropChannels(drag.get(), &source));
        m_page->findChild<QToolButton*>(QStringLiteral("m_checkable"))->setChecked(true);
        m_page->findChild<QComboBox*>(QStringLiteral("m_cbLinkMode"))->setCurrentIndex(0);
        m_page->findChild<QLineEdit*>(QStringLiteral("m_leCfgNum"))->setText(QStringLiteral("2"));
        m_page->on_m_applyBtn_clicked();
        // The decoder shows cam2 and its login works; the page reads again.
        QVERIFY(WaitUntil([&] { return Output("dec1", 2)["showing"]["device"].asString() == "cam2"; }, 20000));
        const Json::Value out = Output("dec1", 2);
        QCOMPARE(out["showing"]["login"].asBool(), true);
        QCOMPARE(out["showing"]["channel"].asInt(), 0);
        QCOMPARE(out["configNo"].asInt(), 1);
        QCOMPARE(out["enable"].asBool(), true);
        QVERIFY(WaitUntil([&] { return m_page->PendingWrites() == 0 && m_page->PendingReads() == 0; }, 20000));
        QVERIFY(m_prompts.seen.isEmpty());
        // The read after the write: the records as the decoder keeps them (a
        // drop's device type 0 comes back as 2).
        const DigiChTourEntry& e = m_page->TourBlock().entries[2];
        QCOMPARE(e.configNo, 1u);
        QCOMPARE(DigiChTour::Latin1Field(e.records[1].address, 64), QStringLiteral("127.0.0.1"));
        QCOMPARE(e.records[1].port, uint32_t(m_f.Sim().devicePort("cam2")));
        QCOMPARE(DigiChTour::Latin1Field(e.records[1].password, 32), QStringLiteral("pw2"));
        QCOMPARE(e.records[0].deviceType, 2u);
        QCOMPARE(e.records[0].enable, 1u);
        QCOMPARE(e.recordCount, 8u);

        // The block the decoder keeps, byte by byte.
        const corvid::TourLayout& L = corvid::kNewTour;
        QByteArray want(L.slice, '\0');
        PutI32(want, corvid::TOUR_ENABLE, 1);
        PutI32(want, corvid::TOUR_CONFIG_NO, 1);
        PutI32(want, corvid::TOUR_COUNT, 8);
        const int cams[2] = {m_cam1, m_cam2};
        const char* passwords[2] = {"pw", "pw2"};
        for (int m = 0; m < 2; ++m) {
            const size_t at = corvid::TOUR_HEAD + size_t(m) * L.itemBytes;
            DEVICE_INFO cam;
            QVERIFY(m_f.Store()->CopyDevice(cams[m], cam));
            PutI32(want, at + corvid::TITEM_PORT, cam.Port);
            want[int(at + corvid::TITEM_VALID)] = 1;
            PutText(want, at + corvid::TITEM_NAME, "127.0.0.1:1");
            PutText(want, at + corvid::TourAddressAt(L), "127.0.0.1");
            PutText(want, at + corvid::TourUserAt(L), "admin");
            PutText(want, at + corvid::TourPasswordAt(L), passwords[m]);
        }
        QCOMPARE(m_f.DeviceBlock("dec1", corvid::CMD_TOUR_NEW, 2).toHex(), want.toHex());
    }

    void aDecoderThatVanishes()
    {
        Json::Value on(Json::objectValue);
        on["on"] = true;
        m_f.Control("vanish", "dec1", on);
        m_page->findChild<QLineEdit*>(QStringLiteral("m_leCfgNum"))->setText(QStringLiteral("1"));
        m_page->on_m_applyBtn_clicked();
        QVERIFY(WaitUntil([&] { return m_prompts.seen.size() == 1; }, 30000));
        QCOMPARE(m_prompts.seen[0].text, Tr("Set digital channel tour configure failed!"));
        // The edits stay; nothing more is read.
        QCOMPARE(m_page->TourBlock().entries[2].configNo, 0u);
        QCOMPARE(m_page->PendingReads(), 0);
        // A read of the vanished decoder fails and loses nothing.
        m_page->changeFocusedChannel(m_dec1, 2);
        QVERIFY(WaitUntil([&] { return m_prompts.seen.size() == 2; }, 30000));
        QCOMPARE(m_prompts.seen[1].text, Tr("Tip.Get digital Channel Tour failed!"));
        QCOMPARE(DigiChTour::Latin1Field(m_page->TourBlock().entries[2].records[1].password, 32),
                 QStringLiteral("pw2"));
        on["on"] = false;
        m_f.Control("vanish", "dec1", on);
    }

    // dec2's output 0 takes turns every 5 s as seeded: the panel shows 5, and
    // 7 applied makes the decoder take turns every 7 s.
    void stayTimeReachesTheDecoder()
    {
        const int prompts = m_prompts.seen.size();
        QCOMPARE(Output("dec2", 0)["stayTime"].asInt(), 5);
        m_page->changeFocusedChannel(m_dec2, 0);
        QVERIFY(WaitUntil([&] { return Stack()->isEnabled() && m_page->PendingReads() == 0; }, 20000));
        auto* linkMode = m_page->findChild<QComboBox*>(QStringLiteral("m_cbLinkMode"));
        auto* stay = m_page->findChild<QSpinBox*>(QStringLiteral("m_spStayTime"));
        QCOMPARE(linkMode->currentIndex(), 1);
        QVERIFY(stay->isVisibleTo(m_page.get()));
        QCOMPARE(stay->value(), 5);
        QCOMPARE(m_page->TourBlock().entries[0].stayTime, 5u);

        stay->setValue(7);
        m_page->on_m_applyBtn_clicked();
        QVERIFY(WaitUntil([&] { return Output("dec2", 0)["stayTime"].asInt() == 7; }, 20000));
        // The read after the write shows what the decoder now holds.
        QVERIFY(WaitUntil([&] { return m_page->PendingWrites() == 0 && m_page->PendingReads() == 0; }, 20000));
        QCOMPARE(m_page->TourBlock().entries[0].stayTime, 7u);
        QCOMPARE(stay->value(), 7);
        QCOMPARE(Output("dec2", 0)["linkMode"].asInt(), 1);
        QCOMPARE(m_prompts.seen.size(), prompts);

        // Two turns of the shown record. A change lies between the last poll
        // that saw the old record (its request sent) and the first that saw
        // the new one (its answer in), so the time between two changes lies
        // within bounds that a slow poll only widens.
        QElapsedTimer clock;
        clock.start();
        struct Change {
            qint64 after, before;
        };
        QVector<Change> changes;
        int shown = Output("dec2", 0)["showing"]["channel"].asInt();
        qint64 lastSent = 0;
        while (changes.size() < 2 && clock.elapsed() < 60000) {
            const qint64 sent = clock.elapsed();
            const int now = Output("dec2", 0)["showing"]["channel"].asInt();
            const qint64 answered = clock.elapsed();
            if (now != shown) {
                QVERIFY2(now == 3 || now == 5, qPrintable(QString::number(now)));
                changes.append({lastSent, answered});
                shown = now;
            }
            lastSent = sent;
            QTest::qWait(50);
        }
        QCOMPARE(changes.size(), 2);
        const qint64 shortest = changes[1].after - changes[0].before;
        const qint64 longest = changes[1].before - changes[0].after;
        QVERIFY2(shortest <= 7000 && longest >= 7000,
                 qPrintable(QStringLiteral("a turn took %1 to %2 ms").arg(shortest).arg(longest)));
    }

    // A decoder added as an IP camera (as a search that did not know its
    // type adds it) is stored as a decoder at its login: the option panel,
    // open since before, then offers it on the wall and no longer as a
    // camera of the tours, without being made again.
    void decoderAddedAsCameraMovesAtItsLogin()
    {
        const int id = m_f.AddDevice("dec3", "pw");
        QVERIFY(id > 0);
        // In a group at the top of the tree, as a catalogue's groups are.
        ORG_INFO top;
        top.ID = top.OrgID = 900;
        DEVICE_INFO::SetText(top.OrgName, "Wall");
        QCOMPARE(m_f.Store()->AddGroup(top), 900);
        QVERIFY(m_f.Store()->EditDevice(id, [](DEVICE_INFO& d) {
            d.DevType = 2;
            d.OrgID = 900;
        }));
        CTVWallOption option;
        option.show();
        QTreeView* tree = option.DeviceTree();
        auto listed = [id](QAbstractItemModel* model) {
            auto* devices = qobject_cast<CMyDeviceListModeModel*>(model);
            return devices && devices->FindDeviceItem(id, 0) != nullptr;
        };
        QCOMPARE(tree->model(), static_cast<QAbstractItemModel*>(option.WallModel()));
        QVERIFY(!listed(tree->model()));
        QVERIFY(listed(option.TourModel()));
        QCOMPARE(m_f.Login(id), 0);
        DEVICE_INFO dev;
        QVERIFY(m_f.Store()->CopyDevice(id, dev));
        QCOMPARE(dev.DevType, 4);
        QVERIFY2(WaitUntil([&] { return listed(tree->model()) && !listed(option.TourModel()); }, 10000),
                 listed(option.TourModel()) ? "still offered as a camera" : "not on the wall's list");
        // The tour side's tree, once chosen, has it no more.
        option.findChild<QToolButton*>(QStringLiteral("m_MonitorPlanModeBtn"))->click();
        QVERIFY(!listed(tree->model()));
    }
};

QTEST_MAIN(TestTVWallDecoders)
#include "tst_tvwall_decoders.moc"
