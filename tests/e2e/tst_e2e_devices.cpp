// The "Dev" tab end to end on a display, against devsim with four "ravn"
// devices on 127.0.0.21-24 (cam1 with a password and its clock an hour
// behind; cam2, cam3 and nvr1 with the empty password the LAN search
// reports), the profile holding cam1 in "Devices":
//   1. in this process, through the main window's real start: a group
//      "Yard"; a search (four rows, cam1 red); cam3's mask and gateway
//      changed (274); the other three added into "Yard" with "ALL" and
//      select-all, online within 60 s;
//   2. cam2 and "Yard" renamed, cam2 deleted by a click on its row and on
//      "Delete": the table, the live tree's view and data.xml lose it, its
//      sessions end;
//   3. cam1's remote configuration from the live tree's menu: the pages
//      read, the clock set to this computer's time;
//   4. cam1 and cam3 put in a video group, then the group deleted from
//      its menu after a right click on its row: data.xml keeps "Devices",
//      cam1 and the video group with cam1's channel only; the group tree
//      and the live tree's view show what is left;
//   0. the real program (automatic login): xdotool clicks the Dev tab and
//      the search button at the places they have in a main window of the
//      same size; its search shows;
//   5. in this process, the catalogue cut in the middle while the other
//      stored files name its devices and the log database and the record
//      index name two more: a device added through Add and its dialog gets
//      an id above every id they name, and after the close they hold what
//      they held (the saved live view its windows);
//   6. in this process, against a simulator of its own with two cameras at
//      one address: the second row's "Modify" shows that camera's MAC and
//      port, the prompt that the change reaches whichever device answers
//      there shows (answered OK), and only that camera gets the write;
//   7. in this process, the device dialog of Add on screen: a host name
//      under "IP address" brings the prompt that points to "Domain name"
//      (grabbed), nothing added; cam3's address typed with a leading zero
//      is stored without it, and cam3 comes online.
// Grabs and report.json go to $VANTOR_E2E_OUT/devices.
#include "tests/common/DatabaseRows.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/StoredFiles.h"
#include "core/Tr.h"
#include "tests/common/ViewRows.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/InProcessClient.h"

#include "app/MainWidget.h"
#include "app/MenuSeam.h"
#include "app/TipsDlg.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/LogDb.h"
#include "core/StorageIndex.h"
#include "core/XMLDeviceInfo.h"
#include "pages/devices/ChangeDeviceNetWidget.h"
#include "pages/devices/DeviceAddPage.h"
#include "pages/devices/DeviceInfoPage.h"
#include "pages/devices/DeviceManagePage.h"
#include "pages/devices/DevicePageCommon.h"
#include "pages/devices/GroupAddDialog.h"
#include "pages/devices/GroupManagerWidget.h"
#include "pages/devices/SubRemoteCfg.h"
#include "pages/live/DeviceTreeWidget.h"
#include "pages/live/LiveMenus.h"
#include "pages/live/RTMonitorOption.h"
#include "widgets/FilterTreeView.h"
#include "ui_ChangeDeviceNetWidget.h"
#include "ui_DeviceAddPage.h"
#include "ui_DeviceInfoPage.h"
#include "ui_GroupAddDialog.h"
#include "ui_GroupManagerWidget.h"

#include <algorithm>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QTimer>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

const char kPassword[] = "e2eDev1";
const char kTitle[] = "Vantor3 devices e2e";

const char* kScenario = R"({
  "lanSearchPort": 0, "directoryPort": 0, "controlPort": 0,
  "devices": [
    {"id": "cam1", "kind": "ravn", "address": "127.0.0.21", "port": 0, "user": "admin", "password": "cam1pw",
     "deviceType": "ipc", "channels": 1, "alarmInputs": 1, "mac": "00:AB:00:00:00:21", "clockOffsetSeconds": -3600,
     "STREAMS"},
    {"id": "cam2", "kind": "ravn", "address": "127.0.0.22", "port": 0, "user": "admin", "password": "",
     "deviceType": "ipc", "channels": 1, "mac": "00:AB:00:00:00:22", "STREAMS"},
    {"id": "cam3", "kind": "ravn", "address": "127.0.0.23", "port": 0, "user": "admin", "password": "",
     "deviceType": "ipc", "channels": 1, "mac": "00:AB:00:00:00:23", "STREAMS"},
    {"id": "nvr1", "kind": "ravn", "address": "127.0.0.24", "port": 0, "user": "admin", "password": "",
     "deviceType": "nvr", "channels": 0, "ipChannels": 4, "mac": "00:AB:00:00:00:24", "STREAMS"}
  ]
})";

QByteArray Scenario()
{
    QByteArray s(kScenario);
    s.replace("\"STREAMS\"", R"("streams": {"main": {"width": 352, "height": 288, "fps": 5}, "sub": {"width": 176, "height": 144, "fps": 5}})");
    return s;
}

using E2e::GrabRect;
using E2e::GrabWidget;

// The answer to the next prompt: once the prompt is on the screen its
// picture, words and whether it offers Cancel are kept, and OK is pressed.
// `self` is the handler the answer is installed as (it waits again while
// another modal comes first).
std::function<void(QWidget*)> AnswerPrompt(std::function<void(QWidget*)>& self, QImage* shot, QString* text,
                                           bool* hadCancel)
{
    return [&self, shot, text, hadCancel](QWidget* modal) {
        auto* box = qobject_cast<TipsDlg*>(modal);
        if (!box) {
            QTimer::singleShot(20, [&self] { DialogTest::WhenModal(self); });
            return;
        }
        if (QTest::qWaitForWindowExposed(box)) {
            QTest::qWait(200);
            *shot = GrabWidget(box);
        }
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("m_Tips")))
            *text = label->text();
        *hadCancel = !box->CancelButton()->isHidden();
        QTest::mouseClick(box->OkButton(), Qt::LeftButton);
    };
}

// Pixels that are clearly red (the text of managed search rows).
int RedPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            n += qRed(p) > 180 && qGreen(p) < 80 && qBlue(p) < 80;
        }
    return n;
}

int RedRows(const QTableWidget* t)
{
    int n = 0;
    for (int row = 0; row < t->rowCount(); ++row)
        n += t->item(row, 0)->flags() == Qt::NoItemFlags && t->item(row, 0)->foreground().color() == QColor(255, 0, 0);
    return n;
}

} // namespace

class TestE2eDevices : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    E2e::InProcessClient m_client;
    QJsonObject m_report;
    QString m_out;
    QStringList m_toasts;
    QStringList m_prompts;
    std::function<int(QDialog*)> m_dialog;
    QSize m_windowSize{1280, 900};
    QPoint m_tabAt, m_searchAt;
    QRect m_searchTableAt;

    TestTree::Profile MakeProfile()
    {
        TestTree::Profile p = E2e::AutoLoginProfile(kPassword, kTitle);
        TestTree::Device cam1;
        cam1.name = QStringLiteral("cam1");
        cam1.address = QStringLiteral("127.0.0.21");
        cam1.port = m_sim.devicePort("cam1");
        cam1.password = QStringLiteral("cam1pw");
        p.devices << cam1;
        return p;
    }
    Json::Value Status(const char* device) { return E2e::Status(m_sim, device); }
    void Save(const QImage& img, const char* name) { img.save(m_out + QLatin1Char('/') + QLatin1String(name)); }
    // The device page's toasts are collected and its dialogs answered by
    // m_dialog (none shown while it is empty).
    void InstallPagePorts()
    {
        DevicePagePorts ports;
        ports.toast = [this](const QString& text) { m_toasts << text; };
        ports.runDialog = [this](QDialog* d) { return m_dialog ? m_dialog(d) : 0; };
        DevicePage::InstallPorts(ports);
    }
    QByteArray SimLan() const { return QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("lan")); }
    // Prompts answered OK unseen, their title and words kept in m_prompts.
    void CollectPrompts()
    {
        TipsDlg::SetScript([this](const QString& text, const QString& title, bool, int) {
            m_prompts << title + "|" + text;
            return 1;
        });
    }
    // A client of its own started in this process on a fresh tree, its
    // window on screen at the usual size and the Dev tab's Add page shown.
    void StartOnAddPage(TestTree::ProgramTree& tree, E2e::InProcessClient& client, CMainWidget*& window,
                        CDeviceAddPage*& page)
    {
        QVERIFY(tree.Create(E2e::AutoLoginProfile(kPassword, kTitle), true));
        QVERIFY(client.Start(tree, "admin", QString::fromLatin1(kPassword), MainWidgetOptions(), 1, [this] { InstallPagePorts(); }));
        window = client.Window();
        window->resize(m_windowSize);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->m_pTabDevices->click();
        page = window->m_pDeviceManagePage->AddPage();
    }
    // `button` clicked with the device page's dialog answered by `answer`
    // and the prompts it brings shown on screen (see AnswerPrompt); then
    // prompts are collected unseen again.
    void ClickWithDialogOnScreen(QAbstractButton* button, std::function<int(QDialog*)> answer)
    {
        TipsDlg::SetScript(nullptr);
        m_dialog = std::move(answer);
        QTest::mouseClick(button, Qt::LeftButton);
        m_dialog = nullptr;
        CollectPrompts();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        QVERIFY(m_sim.start(Scenario()));
        m_out = E2e::OutFolder("devices");
        qputenv("VANTOR_SIM_LAN", SimLan());
    }
    void cleanupTestCase()
    {
        E2e::Report(m_out, m_report);
        QVERIFY(m_sim.stop());
    }

    // 1-4 in this process, through the main window's start.
    void devicePageInProcess()
    {
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(MakeProfile(), true));
        // The program's own look, so the places measured here are the program's.
        QVERIFY(m_client.Start(tree, "admin", QString::fromLatin1(kPassword), MainWidgetOptions(), 1, [this] { InstallPagePorts(); }));
        CollectPrompts();
        CMainWidget* window = m_client.Window();
        window->resize(m_windowSize);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->LoginAllDevices();
        RunSteps(window, tree);
        window->CloseAllWork();
        m_client.Stop();
        DevicePage::InstallPorts(DevicePagePorts());
    }

    // 0. The program: the Dev tab and the search button clicked where a main
    // window of its size has them.
    void programSearches()
    {
        QVERIFY(!m_tabAt.isNull() && !m_searchAt.isNull());
        QVERIFY2(!E2e::Run("xdotool", {"version"}).isEmpty(), "xdotool is needed (scripts/setup installs it)");
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(MakeProfile(), true));
        E2e::Client client;
        QVERIFY(client.Start(tree.Program(), {}, tree.Root() + "/tips.log", {"VANTOR_SIM_LAN=" + QString::fromLatin1(SimLan())}));
        const QString window = E2e::FindWindow(kTitle, 60000, QSize(600, 400));
        QVERIFY2(!window.isEmpty(), client.Stderr().right(2000).constData());
        E2e::Run("xdotool", {"windowmove", window, "0", "0"});
        E2e::Run("xdotool", {"windowsize", window, QString::number(m_windowSize.width()),
                             QString::number(m_windowSize.height())});
        QVERIFY(WaitUntil([&] { return E2e::WindowGeometry(window).size() == m_windowSize; }, 10000));
        QVERIFY(WaitUntil([&] { return E2e::Sessions(m_sim, "cam1") >= 1; }, 60000));
        const QRect frame = E2e::WindowGeometry(window);
        // The Search button is pressed once the page shows it: the page is
        // made when its tab is first chosen, and on a loaded machine that
        // takes a while (a click before lands on the live view).
        const QRect button(m_searchAt.x() - 4 + frame.x(), m_searchAt.y() - 4 + frame.y(), 9, 9);
        const QImage liveThere = GrabRect(button);
        E2e::Click(window, m_tabAt);
        QImage there;
        QVERIFY2(WaitUntil([&] {
                     const QImage now = GrabRect(button);
                     const bool settled = now != liveThere && now == there;
                     there = now;
                     return settled;
                 }, 60000),
                 "the Devices tab shows its page");
        const QImage before = GrabRect(frame);
        E2e::Click(window, m_searchAt);
        // The search table fills, cam1's row in red.
        QImage shown;
        const QRect table = m_searchTableAt.translated(frame.topLeft());
        QVERIFY(RedPixels(GrabRect(table)) == 0);
        QVERIFY2(WaitUntil([&] { return RedPixels(GrabRect(table)) > 40; }, 30000),
                 client.Stderr().right(2000).constData());
        QTest::qWait(500);
        shown = GrabRect(frame);
        Save(before, "program_devices_before.png");
        Save(shown, "program_devices.png");
        m_report["programRedPixels"] = RedPixels(GrabRect(table));
        client.Terminate();
        QVERIFY(client.WaitEnd(30000));
        const QByteArray exitFault = E2e::ExitFault(client, 0);
        QVERIFY2(exitFault.isEmpty(), exitFault.constData());
    }

    // 5. In this process: the administrator's catalogue cut in the middle
    // (its readable part holds "GlobalID" 6), while the tours, the saved live
    // view, the backup plan, the alarm links, the map, the TV wall and an
    // operator's device list name devices 2 to 5 (device 2, whole before the
    // cut, is read; the login keeps 3 to 5 as stand-ins), an operator's alarm
    // rows device 9 and a snapshot in the record index device 12. After the
    // login (the live view restored as the program does), a device added
    // through the Dev
    // tab's Add and its dialog gets an id above every id those files name;
    // after the close, every one of them holds what it held, the saved live
    // view its windows.
    void cutCatalogueAddsAboveEveryStoredId()
    {
        TestTree::Profile p = E2e::AutoLoginProfile(kPassword, kTitle);
        p.recoverPreview = true;
        p.users << TestTree::Operator(QStringLiteral("opPass1"), {4, 5});
        p.previewScreens = 4;
        p.previewWindows << TestTree::PreviewWindow{0, 2, 0, 1, 1} << TestTree::PreviewWindow{1, 3, 0, 2, 1}
                         << TestTree::PreviewWindow{3, 5, 0, 1, 1};
        for (int id = 2; id <= 5; ++id) {
            TestTree::Device d;
            d.id = id;
            d.name = QStringLiteral("dev%1").arg(id);
            d.address = QStringLiteral("127.0.0.%1").arg(id);
            d.port = 1;
            p.devices << d;
        }
        p.catalogueGlobalId = 6;
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(p, true));
        const QString admin = tree.UserDir("admin");
        QVERIFY(StoredFiles::OneOfEach(3, 4, 2, 5).Write(admin));
        QVERIFY(TestTree::ProgramTree::WriteFile(tree.UserDir("op") + "/data.xml", StoredFiles::DeviceList({4, 5})));
        const QByteArray cut = StoredFiles::CutIn(TestTree::ProgramTree::ReadFile(admin + "/data.xml"), 3);
        QVERIFY(cut.contains("<GlobalID ID=\"6\" />") && cut.contains("<Device ID=\"2\""));
        QVERIFY(TestTree::ProgramTree::WriteFile(admin + "/data.xml", cut));
        QVERIFY(WriteLogRows(tree.Bin(), QStringLiteral("op"), 9, 1700000000));
        {
            CStorageIndex index(tree.Bin(), QStringLiteral("e2e_ids_index"));
            RecordFileInfo picture;
            std::memset(&picture, 0, sizeof(picture));
            picture.deviceId = 12;
            picture.pictureFlag = 1;
            picture.recordType = 11;
            picture.startTime = picture.endTime = 1700000000;
            const QByteArray path = (tree.UserDir("admin") + "/Picture/hall_b.jpg").toUtf8();
            std::memcpy(picture.fileName, path.constData(), size_t(path.size()));
            QVERIFY(index.Insert(picture));
        }
        const QMap<QString, QByteArray> before = tree.Snapshot();

        E2e::InProcessClient client;
        QVERIFY(client.Start(tree, "admin", QString::fromLatin1(kPassword), MainWidgetOptions(), 1, [this] { InstallPagePorts(); }));
        CMainWidget* window = client.Window();
        window->RestorePreview(); // as the program does once the window shows

        // The Dev tab's Add, the dialog filled and saved.
        window->m_pTabDevices->click();
        CDeviceAddPage* page = window->m_pDeviceManagePage->AddPage();
        m_dialog = [](QDialog* d) {
            auto* info = qobject_cast<DeviceInfoPage*>(d);
            if (!info)
                return 0;
            info->Form()->m_devName->setText("Added camera");
            info->Form()->m_devIp->setText("127.0.0.60");
            info->Form()->m_devPort->setText("1");
            QTest::mouseClick(info->Form()->m_btnSave, Qt::LeftButton);
            return d->result();
        };
        QTest::mouseClick(page->Form()->m_btnAdd, Qt::LeftButton);
        m_dialog = nullptr;
        // Device 2 stood whole before the cut and is read; 3 to 5, which the
        // other files name, are stand-ins; the added one comes beside them.
        const std::vector<int> ids = CDataManager::Instance()->DeviceIds();
        QCOMPARE(ids.size(), size_t(5));
        QCOMPARE(std::vector<int>(ids.begin(), ids.begin() + 4), (std::vector<int>{2, 3, 4, 5}));
        const int added = ids[4];
        QCOMPARE(page->DeviceTable()->rowCount(), 5);
        QList<int> rows;
        for (int row = 0; row < 5; ++row)
            rows << page->DeviceTable()->item(row, 0)->data(CDeviceAddPage::kDeviceIdRole).toInt();
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, (QList<int>{2, 3, 4, 5, added}));
        m_report["idAfterCutCatalogue"] = added;
        QCOMPARE(client.Close(), 0);
        client.Stop();
        DevicePage::InstallPorts(DevicePagePorts());

        // Above every id that a stored file names (6: the next id the cut
        // catalogue still said).
        static const QRegularExpression named(
            QStringLiteral("(?:\\bID|\\bDevID|<Channel id|<IDEV id|DEVID|Decoder)=\"(\\d+)\""));
        int highest = 0;
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it.key().endsWith("userlist.xml") || it.key().endsWith("Config.ini") || it.key() == "admin/userinfo.xml")
                continue; // user ids and settings
            for (auto m = named.globalMatch(QString::fromUtf8(it.value())); m.hasNext();)
                highest = qMax(highest, m.next().captured(1).toInt());
        }
        QCOMPARE(highest, 6);
        QVERIFY2(added > 12, qPrintable(QString::number(added))); // the databases' ids too
        const QByteArray catalogue = TestTree::ProgramTree::ReadFile(admin + "/data.xml");
        QVERIFY2(catalogue.contains(QStringLiteral("<Device ID=\"%1\"").arg(added).toUtf8()), catalogue.constData());
        QCOMPARE(TestTree::ProgramTree::ReadFile(admin + "/data.xml.bad"), cut);

        // Nothing else was written poorer: every other file as it was, the
        // saved live view with its windows.
        QCOMPARE(StoredFiles::PreviewWindows(before.value("admin/preview.xml")).size(), 3);
        const QStringList lost = StoredFiles::Lost(before, tree.Snapshot());
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join('\n')));
    }

    // 6. In this process, against a simulator of its own whose two cameras
    // answer at one address (127.0.0.41, each on its port with its MAC): the
    // search shows a row each; the second row clicked and "Modify" clicked:
    // the dialog on screen shows that camera's MAC and port; OK brings the
    // prompt that the change reaches whichever device answers there (on
    // screen, answered OK); the camera chosen gets the write, the other
    // none.
    void twoFoundDevicesAtOneAddress()
    {
        DevsimProcess twins;
        QByteArray scenario(R"({
  "lanSearchPort": 0, "directoryPort": 0, "controlPort": 0,
  "devices": [
    {"id": "twin1", "kind": "ravn", "address": "127.0.0.41", "port": 0, "user": "admin", "password": "",
     "deviceType": "ipc", "channels": 1, "mac": "00:AB:00:00:00:41", "STREAMS"},
    {"id": "twin2", "kind": "ravn", "address": "127.0.0.41", "port": 0, "user": "admin", "password": "",
     "deviceType": "ipc", "channels": 1, "mac": "00:AB:00:00:00:42", "STREAMS"}
  ]
})");
        scenario.replace("\"STREAMS\"", R"("streams": {"main": {"width": 64, "height": 64, "fps": 1}, "sub": {"width": 64, "height": 64, "fps": 1}})");
        QVERIFY(twins.start(scenario));
        qputenv("VANTOR_SIM_LAN", QByteArray("127.0.0.1:") + QByteArray::number(twins.port("lan")));
        TestTree::ProgramTree tree;
        E2e::InProcessClient client;
        CMainWidget* window = nullptr;
        CDeviceAddPage* page = nullptr;
        StartOnAddPage(tree, client, window, page);
        if (QTest::currentTestFailed())
            return;
        QTest::mouseClick(page->Form()->m_btnsearch, Qt::LeftButton);
        QTableWidget* found = page->SearchTable();
        QVERIFY(WaitUntil([&] { return page->Form()->m_btnsearch->isEnabled() && found->rowCount() >= 2; }, 30000));
        QCOMPARE(Column(found, 3), (QStringList{"127.0.0.41", "127.0.0.41"}));
        // The second row, by a click on it, and its own device.
        const QString mac = found->item(1, 5)->text();
        const QString otherMac = found->item(0, 5)->text();
        const char* chosen = mac.toUpper() == QLatin1String("00:AB:00:00:00:42") ? "twin2" : "twin1";
        const char* other = std::strcmp(chosen, "twin2") == 0 ? "twin1" : "twin2";
        const QString port = QString::number(twins.devicePort(chosen));
        QCOMPARE(found->item(1, 4)->text(), port);
        QTest::mouseClick(found->viewport(), Qt::LeftButton, Qt::NoModifier,
                          found->visualItemRect(found->item(1, 0)).center());
        QCOMPARE(found->currentRow(), 1);
        QTest::qWait(200);
        Save(GrabWidget(window), "two_at_one_address.png");

        const size_t chosenBefore = E2e::Status(twins, chosen)["ptz"].size();
        const size_t otherBefore = E2e::Status(twins, other)["ptz"].size();
        QImage dialogShot, promptShot;
        QString shownMac, shownPort, promptText;
        bool promptHadCancel = false;
        // The prompt box on screen this time: grabbed, then answered OK. It
        // comes once the dialog has returned: the first modal window that
        // is a prompt box.
        std::function<void(QWidget*)> onPrompt;
        ClickWithDialogOnScreen(page->Form()->m_btnchgDevNet, [&](QDialog* d) {
            auto* net = qobject_cast<CChangeDeviceNetWidget*>(d);
            if (!net)
                return 0;
            net->show();
            if (!QTest::qWaitForWindowExposed(net))
                return 0;
            QTest::qWait(200);
            dialogShot = GrabWidget(net);
            shownMac = net->Form()->m_lbMACinfo->text();
            shownPort = net->Form()->m_edTCP->text();
            net->Form()->m_edGateWay->setText("127.0.0.254");
            onPrompt = AnswerPrompt(onPrompt, &promptShot, &promptText, &promptHadCancel);
            DialogTest::WhenModal(onPrompt);
            QTest::mouseClick(net->Form()->m_btnOk, Qt::LeftButton);
            return d->result();
        });
        Save(dialogShot, "modify_second_of_two.png");
        Save(promptShot, "same_address_prompt.png");
        // The dialog showed the second camera's record, in a drawn picture.
        QCOMPARE(shownMac, mac);
        QCOMPARE(shownPort, port);
        QVERIFY(!dialogShot.isNull() && E2e::DistinctColours(dialogShot) > 8);
        // The prompt showed, in words, with Cancel beside OK.
        QCOMPARE(promptText, Tr("Tip.Other found devices answer at this address")
                                 .arg(QStringLiteral("127.0.0.41"), mac, otherMac));
        QVERIFY(promptHadCancel);
        QVERIFY(!promptShot.isNull() && E2e::DistinctColours(promptShot) > 8);
        const QString changed = Tr("Tip.The Net information of selected device has been changed successfully");
        QVERIFY(WaitUntil([&] { return m_toasts.contains(changed); }, 30000));
        // The camera chosen got the write, the other one nothing.
        const Json::Value journal = E2e::Status(twins, chosen)["ptz"];
        QCOMPARE(journal.size(), chosenBefore + 1);
        QCOMPARE(journal[Json::ArrayIndex(chosenBefore)]["code"].asInt(), 0);
        QCOMPARE(E2e::Status(twins, other)["ptz"].size(), otherBefore);
        m_report["twinsChangedOnlyChosen"] = true;
        window->CloseAllWork();
        client.Stop();
        DevicePage::InstallPorts(DevicePagePorts());
        qputenv("VANTOR_SIM_LAN", SimLan());
        QVERIFY(twins.stop());
    }

    // 7. In this process, the device dialog of the Dev tab's Add on screen:
    // cam3's host name ("localhost") typed under "IP address", the dialog's
    // default, brings the prompt that points to "Domain name" (on screen,
    // grabbed, OK alone, answered OK), the dialog stays open and nothing is
    // added; cam3's address typed with a leading zero ("127.0.0.023") is
    // stored as "127.0.0.23", and cam3 comes online there.
    void addressRuleOnScreen()
    {
        TestTree::ProgramTree tree;
        E2e::InProcessClient client;
        CMainWidget* window = nullptr;
        CDeviceAddPage* page = nullptr;
        StartOnAddPage(tree, client, window, page);
        if (QTest::currentTestFailed())
            return;
        const int sessionsBefore = E2e::Sessions(m_sim, "cam3");
        const QString port = QString::number(m_sim.devicePort("cam3"));
        QImage dialogShot, promptShot;
        QString promptText, shownMode;
        bool promptHadCancel = true, openAfterRefusal = false;
        int devicesAfterRefusal = -1;
        std::function<void(QWidget*)> onPrompt;
        const int devicesBefore = int(CDataManager::Instance()->DeviceIds().size());
        ClickWithDialogOnScreen(page->Form()->m_btnAdd, [&](QDialog* d) {
            auto* info = qobject_cast<DeviceInfoPage*>(d);
            if (!info)
                return 0;
            info->show();
            if (!QTest::qWaitForWindowExposed(info))
                return 0;
            Ui::DeviceInfoPage& f = *info->Form();
            f.m_cmbDevModel->setCurrentIndex(f.m_cmbDevModel->findData(0));
            for (const auto& field : {std::make_pair(f.m_devName, QStringLiteral("Gate")),
                                      std::make_pair(f.m_devIp, QStringLiteral("localhost")),
                                      std::make_pair(f.m_devPort, port), std::make_pair(f.m_userName, QStringLiteral("admin")),
                                      std::make_pair(f.m_passWord, QString())}) {
                field.first->clear();
                QTest::keyClicks(field.first, field.second);
            }
            shownMode = f.m_cmbLoginType->currentText();
            QTest::qWait(200);
            dialogShot = GrabWidget(info);
            onPrompt = AnswerPrompt(onPrompt, &promptShot, &promptText, &promptHadCancel);
            DialogTest::WhenModal(onPrompt);
            QTest::mouseClick(f.m_btnSave, Qt::LeftButton);
            openAfterRefusal = info->isVisible() && info->result() != QDialog::Accepted;
            devicesAfterRefusal = int(CDataManager::Instance()->DeviceIds().size());
            // Put right: the camera's address, typed with a leading zero.
            f.m_devIp->selectAll();
            QTest::keyClick(f.m_devIp, Qt::Key_Backspace);
            QTest::keyClicks(f.m_devIp, QStringLiteral("127.0.0.023"));
            QTest::mouseClick(f.m_btnSave, Qt::LeftButton);
            return d->result();
        });
        Save(dialogShot, "host_name_under_ip_dialog.png");
        Save(promptShot, "host_name_under_ip_prompt.png");
        // The refusal: on screen, in words that name the mode to choose,
        // OK alone; the dialog stayed open and nothing was added.
        QCOMPARE(shownMode, Tr("Dev.IP"));
        QVERIFY(!dialogShot.isNull() && E2e::DistinctColours(dialogShot) > 8);
        QCOMPARE(promptText, Tr("Tip.A host name is reached by domain name!"));
        QVERIFY(promptText.contains('"' + Tr("Dev.Domain") + '"'));
        QVERIFY(!promptHadCancel);
        QVERIFY(!promptShot.isNull() && E2e::DistinctColours(promptShot) > 8);
        QVERIFY(openAfterRefusal);
        QCOMPARE(devicesAfterRefusal, devicesBefore);
        // Then added under its address as every dialog writes it, and online.
        QCOMPARE(int(CDataManager::Instance()->DeviceIds().size()), devicesBefore + 1);
        const int added = CDataManager::Instance()->DeviceIds().back();
        DEVICE_INFO dev;
        QVERIFY(CDataManager::Instance()->CopyDevice(added, dev));
        QCOMPARE(QByteArray(dev.Adress), QByteArray("127.0.0.23"));
        QVERIFY2(WaitUntil([&] { return E2e::Sessions(m_sim, "cam3") > sessionsBefore; }, 60000),
                 qPrintable(QString::number(E2e::Sessions(m_sim, "cam3"))));
        QVERIFY(WaitUntil([&] { return CDataManager::Instance()->GetDeviceState(added) == DEVICE_STATE_ONLINE; }, 30000));
        m_report["hostNameUnderIpRefused"] = true;
        m_report["leadingZeroAddressOnline"] = true;
        QCOMPARE(client.Close(), 0);
        client.Stop();
        DevicePage::InstallPorts(DevicePagePorts());
        const QByteArray catalogue = TestTree::ProgramTree::ReadFile(tree.UserDir("admin") + "/data.xml");
        QVERIFY2(catalogue.contains(" Adress=\"127.0.0.23\""), catalogue.constData());
        QVERIFY2(!catalogue.contains("localhost") && !catalogue.contains("127.0.0.023"), catalogue.constData());
    }

private:
    void RunSteps(CMainWidget* window, TestTree::ProgramTree& tree)
    {
        CDataManager* store = CDataManager::Instance();
        const int cam1 = 10;
        QVERIFY(WaitUntil([&] { return store->GetDeviceState(cam1) == DEVICE_STATE_ONLINE; }, 60000));

        // 1. The Dev tab; a group "Yard" below "Devices".
        window->m_pTabDevices->click();
        CDeviceManagePage* devices = window->m_pDeviceManagePage;
        QVERIFY(devices);
        CDeviceAddPage* page = devices->AddPage();
        CGroupManagerWidget* groups = devices->GroupPanel();
        QTest::qWait(200);
        m_tabAt = window->m_pTabDevices->mapTo(window, window->m_pTabDevices->rect().center());
        m_searchAt = page->Form()->m_btnsearch->mapTo(window, page->Form()->m_btnsearch->rect().center());
        m_searchTableAt = QRect(page->SearchTable()->mapTo(window, QPoint(0, 0)), page->SearchTable()->size());
        QTreeWidget* groupTree = groups->Form()->m_groupTree;
        groupTree->setCurrentItem(groups->ItemOfGroup(1));
        m_dialog = [](QDialog* d) {
            auto* g = qobject_cast<CGroupAddDialog*>(d);
            if (!g)
                return 0;
            g->Form()->m_edGroupName->setText("Yard");
            g->slot_btnOk();
            return d->result();
        };
        groups->slot_AddGroup();
        QTreeWidgetItem* yardItem = groupTree->topLevelItem(0)->child(0);
        QVERIFY(yardItem);
        QCOMPARE(yardItem->text(0), QStringLiteral("Yard"));
        Tree_Item_Node yardNode;
        QVERIFY(ItemNode(yardItem, yardNode));
        const int yard = int(yardNode.ID);

        // The search: four rows, cam1's red.
        page->Form()->m_btnsearch->click();
        QVERIFY(WaitUntil([&] { return page->Form()->m_btnsearch->isEnabled() && page->SearchTable()->rowCount() >= 4; },
                          30000));
        QTableWidget* found = page->SearchTable();
        m_report["searchRows"] = found->rowCount();
        m_report["redRows"] = RedRows(found);
        QCOMPARE(found->rowCount(), 4);
        QCOMPARE(RedRows(found), 1);

        // cam3: a new mask and gateway, the same address and port.
        const int cam3Row = Column(found, 3).indexOf("127.0.0.23");
        QVERIFY(cam3Row >= 0);
        const size_t journal = Status("cam3")["ptz"].size();
        m_dialog = [](QDialog* d) {
            auto* net = qobject_cast<CChangeDeviceNetWidget*>(d);
            if (!net)
                return 0;
            net->Form()->m_edSubMask->setText("255.255.0.0");
            net->Form()->m_edGateWay->setText("127.0.200.1");
            net->slot_onbtnOk();
            return d->result();
        };
        found->setCurrentCell(cam3Row, 0);
        page->slot_ChangeDevNetInfo();
        const QString changed = Tr("Tip.The Net information of selected device has been changed successfully");
        const QString refused = Tr("Tip.Change device net info error!");
        QVERIFY(WaitUntil([&] {
            return m_toasts.contains(changed) || std::any_of(m_prompts.begin(), m_prompts.end(), [&](const QString& p) {
                       return p.endsWith(refused);
                   });
        }, 30000));
        m_report["netChange"] = m_toasts.contains(changed) ? 0 : -1;
        QVERIFY(m_toasts.contains(changed));
        QVERIFY(Status("cam3")["ptz"].size() > journal);   // journalled
        QCOMPARE(found->item(cam3Row, 3)->text(), QStringLiteral("127.0.0.23"));

        // "Yard" chosen, select-all with "ALL", add: three devices, online.
        groups->slot_TreeItemChanged(yardItem, 0);
        page->MakerRadio(15)->setChecked(true);
        page->Form()->m_ckAll->setChecked(true);
        page->slot_SelectAll(true);
        m_toasts.clear();
        page->Form()->m_btnadd_all->click();
        QCOMPARE(m_toasts.size(), 1);
        QList<int> ids;
        store->DeviceIdsOfGroup(yard, ids);
        QCOMPARE(ids.size(), 3);
        QVERIFY(WaitUntil([&] {
            for (int id : ids)
                if (store->GetDeviceState(id) != DEVICE_STATE_ONLINE)
                    return false;
            return true;
        }, 60000));
        m_report["addedOnline"] = ids.size();
        QCOMPARE(RedRows(found), 4);
        QCOMPARE(page->DeviceTable()->rowCount(), 3);
        QTest::qWait(300);
        const QImage pageShot = GrabWidget(window);
        Save(pageShot, "devices_page.png");
        QVERIFY(RedPixels(pageShot) > 100);

        // 2. cam2 renamed, "Yard" renamed through the menu, cam2 deleted.
        int cam2 = 0;
        for (int id : ids) {
            DEVICE_INFO d;
            if (store->CopyDevice(id, d) && QByteArray(d.Adress) == "127.0.0.22")
                cam2 = id;
        }
        QVERIFY(cam2 > 0);
        QTableWidget* managed = page->DeviceTable();
        auto rowOf = [managed](int id) {
            for (int row = 0; row < managed->rowCount(); ++row)
                if (managed->item(row, 0)->data(CDeviceAddPage::kDeviceIdRole).toLongLong() == id)
                    return row;
            return -1;
        };
        managed->setCurrentCell(rowOf(cam2), 0);
        m_dialog = [](QDialog* d) {
            auto* info = qobject_cast<DeviceInfoPage*>(d);
            if (!info || info->Mode() != MODE_EDIT)
                return 0;
            info->Form()->m_devName->setText("cam2 renamed");
            info->onOkClicked();
            return d->result();
        };
        page->slot_Onedit();
        DEVICE_INFO renamed;
        QVERIFY(store->CopyDevice(cam2, renamed));
        QCOMPARE(QByteArray(renamed.DevName), QByteArray("cam2 renamed"));
        groupTree->setCurrentItem(yardItem);
        MenuSeam::SetScript([](QMenu* menu) { return MenuSeam::ActionWithData(menu, int(GROUP_MENU_EDIT)); });
        m_dialog = [](QDialog* d) {
            auto* g = qobject_cast<CGroupAddDialog*>(d);
            if (!g)
                return 0;
            g->Form()->m_edGroupName->setText("Yard east");
            g->slot_btnOk();
            return d->result();
        };
        groups->slot_rclickTree(yardItem, 0);
        QCOMPARE(DevicePage::GroupName(yard), QStringLiteral("Yard east"));
        QCOMPARE(yardItem->text(0), QStringLiteral("Yard east"));
        QVERIFY(Status("cam2")["sessions"].asInt() >= 1);
        // cam2 deleted as the operator does it: a click on its row, then on
        // "Delete" (the question answered OK). The table, the live tree's
        // view and data.xml lose it; its sessions end.
        CMyFilterTreeView* liveView = window->m_pRTMonitorOption->DeviceTree()->View();
        liveView->expandAll();   // as the operator opens the rows
        QCOMPARE(ViewRows::Count(liveView, "cam2 renamed"), 1);
        const QRect cam2Cell = managed->visualItemRect(managed->item(rowOf(cam2), 0));
        QTest::mouseClick(managed->viewport(), Qt::LeftButton, Qt::NoModifier, cam2Cell.center());
        QCOMPARE(managed->currentRow(), rowOf(cam2));
        m_prompts.clear();
        QTest::mouseClick(page->Form()->m_btnDel, Qt::LeftButton);
        QCOMPARE(m_prompts, QStringList{Tr("System.Prompt") + "|" + Tr("Tip.Are you sure to delete the device?")});
        DEVICE_INFO gone;
        QVERIFY(!store->CopyDevice(cam2, gone));
        QVERIFY(!Column(managed, 0).contains("cam2 renamed"));
        QCOMPARE(managed->rowCount(), 2);
        QCOMPARE(ViewRows::Count(liveView, "cam2 renamed"), 0);
        QVERIFY(!StoredDevices(tree).contains("cam2 renamed"));
        QVERIFY(WaitUntil([&] { return Status("cam2")["sessions"].asInt() == 0; }, 20000));

        // 3. cam1's remote configuration from the live tree.
        window->m_pTabMonitor->click();
        CDeviceTreeWidget* liveTree = window->m_pRTMonitorOption->DeviceTree();
        QTreeWidgetItem* cam1Item = liveTree->DeviceItem(cam1);
        QVERIFY(cam1Item);
        MenuSeam::SetScript([](QMenu* menu) { return MenuSeam::ActionWithData(menu, int(LiveMenus::TMA_REMOTE_CONFIG)); });
        QVERIFY(QMetaObject::invokeMethod(liveTree, "OnClickTreeItem", Qt::DirectConnection,
                                          Q_ARG(QModelIndex, liveTree->ViewIndex(cam1Item))));
        MenuSeam::SetScript(nullptr);
        CSubRemoteCfg* host = window->m_pSubRemoteCfg;
        QVERIFY(host);
        QVERIFY(host->LibraryLoaded());
        QCOMPARE(window->m_pCurrentPage, static_cast<QWidget*>(host));
        QJsonArray reads;
        for (const CSubRemoteCfg::Call& c : host->Calls())
            if (!c.write && c.result == 0)
                reads << c.command;
        m_report["tabardReads"] = reads;
        QCOMPARE(reads, (QJsonArray{0, 31, 41, 47}));
        QVERIFY(std::abs(Status("cam1")["clockOffset"].asInt64() + 3600) <= 5);
        QPushButton* setClock = host->findChild<QPushButton*>(QStringLiteral("TabardSaveClock"));
        QVERIFY(setClock);
        auto* tabs = host->findChild<QTabWidget*>(QStringLiteral("TabardPanel"));
        QVERIFY(tabs);
        tabs->setCurrentIndex(2);
        setClock->click();
        QVERIFY(WaitUntil([&] { return std::abs(Status("cam1")["clockOffset"].asInt64()) <= 5; }, 15000));
        m_report["clockOffsetAfter"] = double(Status("cam1")["clockOffset"].asInt64());
        QTest::qWait(300);
        Save(GrabWidget(window), "remote_config.png");

        // 4. cam1 and cam3 in a video group of the live view (as saving
        // their windows' channels makes it); then the group "Yard east"
        // deleted through its menu after a right click on its row (the
        // question answered OK): data.xml keeps "Devices" with cam1, and the
        // video group with cam1's channel only; the group tree shows
        // "Devices" alone, highlighted, and the table lists its device; the
        // live tree's view shows neither the group nor its devices, nor
        // cam3's channel in the video group.
        int cam3 = 0;
        for (int id : ids) {
            DEVICE_INFO d;
            if (store->CopyDevice(id, d) && QByteArray(d.Adress) == "127.0.0.23")
                cam3 = id;
        }
        QVERIFY(cam3 > 0);
        ORG_INFO watch;
        watch.OrgID = 0;
        watch.OrgType = ORG_TYPE_VIDEO_GROUP;
        DEVICE_INFO::SetText(watch.OrgName, "Gate watch");
        QVERIFY(store->AddGroup(watch) > 0);
        for (int id : {cam1, cam3}) {
            QCOMPARE(store->AddVideoGroupChannel(id, watch.ID, 0), 0);
            Video_Channel vc;
            vc.ID = uint32_t(id);
            vc.OrgID = uint32_t(watch.ID);
            vc.ChannelNo = 0;
            liveTree->slot_AddVideoGroup(vc);
        }
        liveView->expand(liveTree->ViewIndex(liveTree->GroupItem(watch.ID)));
        QCOMPARE(ViewRows::Under(liveView, "Gate watch").size(), 2);
        QCOMPARE(E2e::StoredVideoEntries().size(), 2);
        window->m_pTabDevices->click();
        const QModelIndex yardIndex = groupTree->model()->index(0, 0, groupTree->model()->index(0, 0));
        QCOMPARE(yardIndex.data().toString(), QStringLiteral("Yard east"));
        groupTree->scrollTo(yardIndex);
        MenuSeam::SetScript([](QMenu* menu) { return MenuSeam::ActionWithData(menu, int(GROUP_MENU_DELETE)); });
        m_prompts.clear();
        QTest::mouseClick(groupTree->viewport(), Qt::RightButton, Qt::NoModifier, groupTree->visualRect(yardIndex).center());
        MenuSeam::SetScript(nullptr);
        QCOMPARE(m_prompts.size(), 1);
        QCOMPARE(ViewRows::Shown(groupTree), QStringList{"Devices"});
        QCOMPARE(groupTree->currentItem(), groupTree->topLevelItem(0));
        QCOMPARE(Column(page->Form()->m_tableWidget, 0), QStringList{"cam1"});
        m_report["dataXmlDevices"] = QJsonArray::fromStringList(StoredDevices(tree));
        m_report["dataXmlGroups"] = QJsonArray::fromStringList(StoredGroups(tree));
        m_report["dataXmlVideoEntries"] = QJsonArray::fromStringList(E2e::StoredVideoEntries());
        QCOMPARE(StoredDevices(tree), QStringList{"cam1"});
        QCOMPARE(StoredGroups(tree), QStringList({"Devices", "Gate watch"}));
        QCOMPARE(E2e::StoredVideoEntries(), QStringList{QStringLiteral("%1:0@%2").arg(cam1).arg(watch.ID)});
        window->m_pTabMonitor->click();
        liveView->expandAll();
        const QStringList liveRows = ViewRows::Shown(liveView);
        m_report["liveTreeAfterGroupDeleted"] = QJsonArray::fromStringList(liveRows);
        const QString shown = "the live tree shows: " + liveRows.join(" | ");
        QVERIFY2(liveRows.size() == 4, qPrintable(shown));
        QVERIFY2(liveRows.mid(0, 3) == QStringList({"Devices", "  cam1", "  Gate watch"}), qPrintable(shown));
        QVERIFY2(liveRows[3].startsWith("    cam1:"), qPrintable(shown));
        QVERIFY(liveView->isVisible());
        QTest::qWait(300);
        Save(GrabWidget(liveView), "live_tree_after_group_deleted.png");
    }

    static XMLDeviceInfo* Reread(TestTree::ProgramTree& tree, XMLDeviceInfo& fresh)
    {
        if (CDataManager::Instance()->SaveDataFile() != 0)
            return nullptr;
        fresh.SetFullAttributes(true);
        return fresh.Load((tree.UserDir("admin") + "/data.xml").toUtf8()) == 0 ? &fresh : nullptr;
    }
    // What data.xml holds now: device names, group names, video-group
    // entries as "device:channel@group".
    static QStringList StoredDevices(TestTree::ProgramTree& tree)
    {
        XMLDeviceInfo fresh;
        QStringList out;
        DEVICE_INFO d;
        if (XMLDeviceInfo* f = Reread(tree, fresh))
            for (int r = f->FirstDevice(d); r == 0; r = f->NextDevice(d))
                out << QString::fromUtf8(d.DevName);
        return out;
    }
    static QStringList StoredGroups(TestTree::ProgramTree& tree)
    {
        XMLDeviceInfo fresh;
        QStringList out;
        ORG_INFO g;
        if (XMLDeviceInfo* f = Reread(tree, fresh))
            for (int r = f->FirstGroup(g); r == 0; r = f->NextGroup(g))
                out << QString::fromUtf8(g.OrgName);
        return out;
    }

    static QStringList Column(const QTableWidget* t, int column)
    {
        QStringList out;
        for (int row = 0; row < t->rowCount(); ++row)
            out << t->item(row, column)->text();
        return out;
    }
};

QTEST_MAIN(TestE2eDevices)
#include "tst_e2e_devices.moc"
