// The TV-wall page offscreen, with the configuration handle on a send path of
// the test's own that answers like the configuration module: the option
// panel and the two modes; picking an output and reading it (one read, the
// label, the cells); hostile entries (record count, configuration number,
// unterminated texts, values the controls do not list); drops of channels;
// check boxes and Apply (a snapshot, the re-read, a failed write keeps the
// edits); reads after a login and the order of answers; the screen division;
// the remote channel editor; saving the wall (notice only after a save that
// reached the disk) and the two Cancel buttons.

#include "tests/plans/TVWallTestUtil.h"
#include "tests/common/TypeText.h"

#include "core/AppContext.h"
#include "core/ConfigBlock.h"
#include "core/FileCause.h"
#include "core/Tr.h"
#include "device/ConfigureHandle.h"
#include "pages/plans/GridPanelItem.h"
#include "pages/plans/MyTreeForChTour.h"
#include "pages/plans/TVWall.h"
#include "pages/plans/TVWallOption.h"
#include "pages/plans/TVWallPage.h"
#include "widgets/FieldNote.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidgetItem>
#include <QtTest>

#include <cstring>
#include <deque>

using namespace TVWallTest;

namespace {

// The configuration module as the page sees it: requests are kept; the test
// answers them in order.
struct FakeModule {
    std::deque<LogicMsg> pending;
    QList<LogicMsg> sent;
    int sendResult = 0;
    int seq = 0;
    QByteArray lastWrite;   // the block of the last 268, as it was sent

    void Install()
    {
        CConfigureHandle::Instance()->SetSender([this](LogicMsg& m) {
            m.seq = ++seq;
            sent << m;
            if (sendResult == 0)
                pending.push_back(m);
            return sendResult;
        });
    }
    QList<LogicMsg> Sent(int command) const
    {
        QList<LogicMsg> out;
        for (const LogicMsg& m : sent)
            if (m.command == command)
                out << m;
        return out;
    }
    // Answers the oldest request: a read copies the entry into the block's slot.
    void Answer(bool ok, const DigiChTourEntry* entry = nullptr)
    {
        QVERIFY(!pending.empty());
        const LogicMsg request = pending.front();
        pending.pop_front();
        const uint32_t key = uint32_t(request.Word(8));
        if (request.command == LMSG_GET_DIGITAL_TOUR && ok && entry) {
            const int output = request.Word(11);
            CObjectRegistry::WithObject<CConfigBlock>(key, [&](CConfigBlock* b) {
                std::memcpy(b->Data() + 4 + size_t(output) * sizeof(DigiChTourEntry), entry, sizeof *entry);
            });
        }
        if (request.command == LMSG_SET_DIGITAL_TOUR) {
            CObjectRegistry::WithObject<CConfigBlock>(key, [&](CConfigBlock* b) {
                lastWrite = QByteArray(reinterpret_cast<const char*>(b->Data()), int(b->Size()));
            });
        }
        LogicMsg response = request;
        response.kind = LMSG_KIND_RESPONSE;
        response.result = ok ? 1 : -1;
        CConfigureHandle::Instance()->OnResponse(request, response);
    }
    const DigiChTourEntry& Written(int output) const
    {
        return reinterpret_cast<const DigiChTourCfg*>(lastWrite.constData())->entries[output];
    }
};

void SetText(char* field, size_t width, const char* text)
{
    std::memset(field, 0, width);
    std::memcpy(field, text, std::min(width, std::strlen(text)));
}

// An entry in single link mode showing record 1, of three records.
DigiChTourEntry ThreeRecords()
{
    DigiChTourEntry e;
    std::memset(&e, 0, sizeof e);
    e.enable = 1;
    e.configNo = 1;
    e.stayTime = 10;
    e.decodePolicy = -1;
    e.avDecode = 2;
    e.recordCount = 3;
    const char* addresses[] = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
    for (int j = 0; j < 3; ++j) {
        SetText(e.records[j].address, 64, addresses[j]);
        e.records[j].remoteChannel = uint32_t(j * 2);
        e.records[j].port = 34567;
    }
    e.records[0].enable = 1;
    SetText(e.records[0].name, 32, "Gate");
    return e;
}

template <class T> T* Child(QWidget* page, const char* name)
{
    return page->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

class TestTVWallPage : public QObject
{
    Q_OBJECT

    FakeModule* m_module = nullptr;
    Prompts* m_prompts = nullptr;

    std::unique_ptr<CTVWallPage> Page()
    {
        TVWallPagePorts ports;
        ports.ask = m_prompts->Port();
        auto page = std::make_unique<CTVWallPage>(nullptr, ports);
        page->resize(1000, 600);
        page->show();
        page->changeEditMode(TOUR_CONFIG_MODE);
        return page;
    }
    // Picks an output and answers its read with the entry.
    void ReadOutput(CTVWallPage& page, int decoder, int output, const DigiChTourEntry& e)
    {
        page.changeFocusedChannel(decoder, output);
        m_module->Answer(true, &e);
    }
    // A monitor bound to the decoder, in tour configuration.
    CGridPanelItem* Monitor(CTVWallPage& page, int decoder)
    {
        CGridPanel* panel = page.Wall()->Panel();
        panel->SetRubberBand(QRect(0, 0, 200, 160));
        CGridPanelItem* m = panel->AddItem(false);
        panel->ClearRubberBand();
        m->SetDeviceText(ulong(decoder));
        m->SetEditable(false);
        return m;
    }

private slots:
    void init()
    {
        RegisterTreeItemNodeType();
        m_module = new FakeModule;
        m_module->Install();
        m_prompts = new Prompts;
    }
    void cleanup()
    {
        CConfigureHandle::Destroy();
        delete m_module;
        delete m_prompts;
    }

    void optionPanelAndModes()
    {
        Store s;
        const int dec = s.Add("dec1", 4);
        const int cam = s.Add("cam", 2);
        CTVWallOption option;
        QSignalSpy modes(&option, &CTVWallOption::editModeChanged);
        option.show();
        QTreeView* tree = option.DeviceTree();
        QCOMPARE(tree->model(), option.WallModel());
        auto* wallBtn = Child<QToolButton>(&option, "m_TVWallEditModeBtn");
        auto* tourBtn = Child<QToolButton>(&option, "m_MonitorPlanModeBtn");
        tourBtn->click();
        QCOMPARE(tree->model(), option.TourModel());
        QVERIFY(!wallBtn->isChecked() && tourBtn->isChecked());
        option.hide();
        option.show();
        QCOMPARE(tree->model(), option.TourModel());
        wallBtn->click();
        wallBtn->click();
        QVERIFY(wallBtn->isChecked());
        QCOMPARE(modes.count(), 3);
        QCOMPARE(modes[2][0].value<EDITMODE>(), WALL_CONFIG_MODE);
        // The decoders in the first model, the others with channels in the second.
        QVERIFY(option.WallModel()->FindDeviceItem(dec, 0));
        QVERIFY(!option.WallModel()->FindDeviceItem(cam, 0));
        QVERIFY(!option.TourModel()->FindDeviceItem(dec, 0));
        QVERIFY(option.TourModel()->FindDeviceItem(cam, 0));
        QCOMPARE(option.TourModel()->FindDeviceItem(cam, 0)->rowCount(), 4);

        auto page = Page();
        auto* stack = Child<QStackedWidget>(page.get(), "rightStack");
        auto* bottom = Child<QWidget>(page.get(), "bottom");
        auto* apply = Child<QToolButton>(page.get(), "m_applyBtn");
        QVERIFY(!stack->isHidden() && !apply->isHidden() && bottom->isHidden());
        QVERIFY(!page->Wall()->Panel()->Editable());
        page->changeEditMode(WALL_CONFIG_MODE);
        QVERIFY(stack->isHidden() && apply->isHidden() && !bottom->isHidden());
        QVERIFY(page->Wall()->Panel()->Editable());
    }

    void pickAndRead()
    {
        Store s;
        const int dec = s.Add("dec1", 4, 4, "127.0.0.1", 0, 5);
        auto page = Page();
        CGridPanelItem* m = Monitor(*page, dec);
        auto* stack = Child<QStackedWidget>(page.get(), "rightStack");
        page->changeFocusedChannel(dec, 2);
        QCOMPARE(m_module->Sent(LMSG_GET_DIGITAL_TOUR).size(), 1);
        QCOMPARE(m_module->sent.last().Word(10), dec);
        QCOMPARE(m_module->sent.last().Word(11), 2);
        QVERIFY(!stack->isEnabled());
        QCOMPARE(Child<QLabel>(page.get(), "m_lbtagetChannel")->text(),
                 QStringLiteral("%1:dec1 %2%3").arg(Tr("Device"), Tr("Channel")).arg(3));
        const DigiChTourEntry e = ThreeRecords();
        m_module->Answer(true, &e);
        QVERIFY(stack->isEnabled());
        QVERIFY(m_prompts->seen.isEmpty());
        QCOMPARE(std::memcmp(&page->TourBlock().entries[2], &e, sizeof e), 0);
        auto* list = Child<CMyTreeForChTour>(page.get(), "m_treeChannelList");
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("Gate"));
        QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("10.0.0.2:3"));
        QCOMPARE(list->topLevelItem(0)->checkState(0), Qt::Checked);
        QCOMPARE(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
        QVERIFY(list->m_bDropEnabled);
        QCOMPARE(Child<QLineEdit>(page.get(), "m_leCfgNum")->text(), QStringLiteral("2"));
        QCOMPARE(Child<QComboBox>(page.get(), "m_cbDecodePolicy")->currentIndex(), 1);
        QVERIFY(Child<QToolButton>(page.get(), "m_checkable")->isChecked());
        // Cells: output 2 shows its record at configuration number 1; an
        // output never read, or read without a remote channel at its number,
        // has no message (not ":1", a channel of no address).
        QCOMPARE(m->Cell(2)->text(), QStringLiteral("10.0.0.2:3"));
        QCOMPARE(m->Cell(0)->text(), Tr("TVWall.NO Message"));
        DigiChTourEntry none;
        std::memset(&none, 0, sizeof none);
        ReadOutput(*page, dec, 1, none);
        QCOMPARE(m->Cell(1)->text(), Tr("TVWall.NO Message"));
        QCOMPARE(m->Cell(2)->text(), QStringLiteral("10.0.0.2:3"));
        QCOMPARE(list->topLevelItemCount(), 0);
        // A cell of a monitor without decoder: the label shows 0 and nothing is read.
        page->changeFocusedChannel(0, 1);
        QCOMPARE(m_module->Sent(LMSG_GET_DIGITAL_TOUR).size(), 2);
        QVERIFY(!stack->isEnabled());
        page->changeFocusedChannel(-1, 0);
        QVERIFY(Child<QLabel>(page.get(), "m_lbtagetChannel")->text().isEmpty());
    }

    void hostileEntries()
    {
        Store s;
        const int dec = s.Add("dec1", 4, 4, "127.0.0.1", 0, 5);
        auto page = Page();
        CGridPanelItem* m = Monitor(*page, dec);
        DigiChTourEntry e = ThreeRecords();
        e.recordCount = 500;
        e.configNo = 40;
        e.stayTime = 150;
        e.decodePolicy = 7;
        e.avDecode = 9;
        std::memset(e.records[0].name, 'A', 32);
        std::memset(e.records[1].address, 'B', 64);
        e.records[1].remoteChannel = 0xFFFFFFFFu;
        ReadOutput(*page, dec, 0, e);
        auto* list = Child<CMyTreeForChTour>(page.get(), "m_treeChannelList");
        QCOMPARE(list->topLevelItemCount(), 32);
        QCOMPARE(list->topLevelItem(0)->text(1), QString(32, QLatin1Char('A')));
        QCOMPARE(list->topLevelItem(1)->text(1), QString(64, QLatin1Char('B')) + QStringLiteral(":4294967296"));
        QCOMPARE(m->Cell(0)->text(), QStringLiteral("?"));
        QCOMPARE(Child<QSpinBox>(page.get(), "m_spStayTime")->value(), 150);
        QCOMPARE(Child<QComboBox>(page.get(), "m_cbDecodePolicy")->currentIndex(), -1);
        // Apply writes back what the controls did not change.
        page->on_m_applyBtn_clicked();
        QCOMPARE(m_module->Sent(LMSG_SET_DIGITAL_TOUR).size(), 1);
        m_module->Answer(true);
        const DigiChTourEntry& w = m_module->Written(0);
        QCOMPARE(w.stayTime, 150u);
        QCOMPARE(w.decodePolicy, 7);
        QCOMPARE(w.avDecode, 9u);
        QCOMPARE(w.configNo, 40u);
        QCOMPARE(w.recordCount, 500u);
        QCOMPARE(std::memcmp(w.records, e.records, sizeof e.records), 0);
        // The write is followed by a read of the same output.
        QCOMPARE(m_module->Sent(LMSG_GET_DIGITAL_TOUR).size(), 2);
        QCOMPARE(m_module->sent.last().Word(11), 0);
    }

    void dropsOfChannels()
    {
        Store s;
        const int dec = s.Add("dec1", 4, 4, "127.0.0.1", 0, 5);
        // An address of two-byte characters: the record's name is cut on a
        // character boundary.
        const int cam = s.Add("cam", 2, 4, "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"
                                           "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", 8000);
        CMyDeviceListModeModel others(LIST_OTHER_DEVICES | LIST_VIDEO_CHANNELS);
        QObject source;
        auto page = Page();
        auto* list = Child<CMyTreeForChTour>(page.get(), "m_treeChannelList");
        page->changeFocusedChannel(dec, 1);
        // Before any answer: the prompt, nothing changes.
        auto two = DragOf(others, {{cam, 1}, {cam, 2}});
        QVERIFY(!list->DropChannels(two.get(), &source));
        QCOMPARE(m_prompts->seen.size(), 1);
        QCOMPARE(m_prompts->seen[0].text, Tr("Tip.Please select a channel!"));
        const DigiChTourEntry e = ThreeRecords();
        m_module->Answer(true, &e);
        // From another process: refused without a word.
        QVERIFY(!list->DropChannels(two.get(), nullptr));
        // Two channels fill the first two free records; their names, cut,
        // are said at the row.
        QToolTip::hideText();
        QVERIFY(list->DropChannels(two.get(), &source));
        QVERIFY(QToolTip::isVisible());
        QVERIFY2(QToolTip::text().startsWith(Tr("TVWall.The name was cut to %1 bytes").arg(31).section('"', 0, 0)),
                 qPrintable(QToolTip::text()));
        QToolTip::hideText();
        const DigiChTourEntry& now = page->TourBlock().entries[1];
        QCOMPARE(std::memcmp(&now.records[0], &e.records[0], sizeof e.records[0]), 0);
        for (int j = 1; j <= 2; ++j) {
            const RemoteChannelCfg& r = now.records[j];
            QCOMPARE(r.enable, 1u);
            QCOMPARE(r.remoteChannel, uint32_t(j));
            QCOMPARE(r.port, 8000u);
            QCOMPARE(r.deviceType, 0u);
            QCOMPARE(DigiChTour::Latin1Field(r.userName, 32), QStringLiteral("admin"));
            QCOMPARE(DigiChTour::Latin1Field(r.password, 32), QStringLiteral("pw"));
            const QByteArray name = DigiChTour::FieldBytes(r.name, 32);
            QVERIFY(name.size() <= 31);
            QCOMPARE(name.size() % 2, 0);   // whole two-byte characters only
            QVERIFY(QString::fromUtf8(name).startsWith(QString::fromUtf8("\xC3\xA4")));
            QCOMPARE(list->topLevelItem(j)->checkState(0), Qt::Checked);
            QCOMPARE(list->topLevelItem(j)->text(1), QString::fromUtf8(name));
        }
        // The address took at most 63 bytes and whole characters.
        QCOMPARE(DigiChTour::FieldBytes(now.records[1].address, 64).size(), 32);
        // No free record: nothing changes.
        const DigiChTourEntry full = now;
        QVERIFY(list->DropChannels(two.get(), &source));
        QCOMPARE(std::memcmp(&full, &page->TourBlock().entries[1], sizeof full), 0);
        QCOMPARE(now.recordCount, 3u);
    }

    // A camera whose address, user name or password a remote channel's
    // record cannot hold whole (the decoder would log in with a cut one) is
    // refused in words when dropped, its row left free; one that fits to
    // the byte is taken.
    void dropRefusesWhatARecordCannotHold_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("prompt");
        const QByteArray cyrillic = QString(31, QChar(0x0416)).toUtf8();   // 62 bytes
        QTest::newRow("an address of 64 bytes") << QByteArray(60, 'a') + ".org" << QByteArray("admin") << QByteArray("pw")
                                               << "Tip.A remote channel cannot hold the address of %1!";
        QTest::newRow("a user name of 31 Cyrillic letters") << QByteArray("10.0.0.5") << cyrillic << QByteArray("pw")
                                                           << "Tip.A remote channel cannot hold the user name of %1!";
        QTest::newRow("a password of 32 bytes") << QByteArray("10.0.0.5") << QByteArray("admin") << QByteArray(32, 'p')
                                               << "Tip.A remote channel cannot hold the password of %1!";
        QTest::newRow("31 bytes each, an address of 63") << QByteArray(59, 'a') + ".org" << QByteArray(31, 'u')
                                                        << QByteArray(31, 'p') << "";
    }
    void dropRefusesWhatARecordCannotHold()
    {
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        QFETCH(QString, prompt);
        Store s;
        const int dec = s.Add("dec1", 4, 4, "127.0.0.1", 0, 5);
        const int cam = s.Add("cam", 2, 4, address.constData(), 8000);
        QVERIFY(cam > 0);
        CDataManager::Instance()->EditDevice(cam, [&](DEVICE_INFO& d) {
            DEVICE_INFO::SetText(d.UserName, user.constData());
            DEVICE_INFO::SetText(d.PassWord, password.constData());
        });
        CMyDeviceListModeModel others(LIST_OTHER_DEVICES | LIST_VIDEO_CHANNELS);
        QObject source;
        auto page = Page();
        ReadOutput(*page, dec, 0, ThreeRecords());
        auto* list = Child<CMyTreeForChTour>(page.get(), "m_treeChannelList");
        const RemoteChannelCfg before = page->TourBlock().entries[0].records[1];
        auto one = DragOf(others, {{cam, 0}});
        QVERIFY(list->DropChannels(one.get(), &source));
        const RemoteChannelCfg& r = page->TourBlock().entries[0].records[1];
        if (!prompt.isEmpty()) {
            QCOMPARE(m_prompts->seen.size(), 1);
            QCOMPARE(m_prompts->seen[0].text, Tr(prompt.toUtf8().constData()).arg(QStringLiteral("cam")));
            QCOMPARE(std::memcmp(&before, &r, sizeof r), 0);
            QCOMPARE(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
            return;
        }
        QVERIFY(m_prompts->seen.isEmpty());
        QCOMPARE(r.enable, 1u);
        QCOMPARE(DigiChTour::FieldBytes(r.address, 64), address);
        QCOMPARE(DigiChTour::FieldBytes(r.userName, 32), user);
        QCOMPARE(DigiChTour::FieldBytes(r.password, 32), password);
        QToolTip::hideText();
        CFieldNote::HideNote();
    }

    void checkBoxesAndApply()
    {
        Store s;
        const int dec = s.Add("dec1", 4, 4, "127.0.0.1", 0, 5);
        auto page = Page();
        // Apply before any output is picked: the operator is asked to pick
        // one; nothing is written (no write error for a decoder 0).
        page->on_m_applyBtn_clicked();
        QCOMPARE(m_module->Sent(LMSG_SET_DIGITAL_TOUR).size(), 0);
        QCOMPARE(page->PendingWrites(), 0);
        QCOMPARE(m_prompts->seen.size(), 1);
        QCOMPARE(m_prompts->seen[0].text, Tr("Tip.Please select a channel!"));
        QCOMPARE(m_prompts->seen[0].icon, 0);
        m_prompts->seen.clear();
        const DigiChTourEntry e = ThreeRecords();
        ReadOutput(*page, dec, 3, e);
        auto* list = Child<CMyTreeForChTour>(page.get(), "m_treeChannelList");
        list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        page->OnTreeItemClicked(list->topLevelItem(0), 0);
        list->topLevelItem(2)->setCheckState(0, Qt::Checked);
        page->OnTreeItemClicked(list->topLevelItem(2), 0);
        auto* number = Child<QLineEdit>(page.get(), "m_leCfgNum");
        number->clear();
        page->on_m_applyBtn_clicked();
        m_module->Answer(true);
        QCOMPARE(m_module->Written(3).records[0].enable, 0u);
        QCOMPARE(m_module->Written(3).records[2].enable, 1u);
        QCOMPARE(m_module->Written(3).configNo, 0u);
        QCOMPARE(list->topLevelItemCount(), 3);
        // The read after the write.
        m_module->Answer(true, &e);
        number->setText(QStringLiteral("5"));
        Child<QComboBox>(page.get(), "m_cbLinkMode")->setCurrentIndex(1);
        Child<QSpinBox>(page.get(), "m_spStayTime")->setValue(30);
        page->on_m_applyBtn_clicked();
        const int reads = m_module->Sent(LMSG_GET_DIGITAL_TOUR).size();
        // A failed write: the error, the edits stay, no read.
        m_module->Answer(false);
        QCOMPARE(m_prompts->seen.size(), 1);
        QCOMPARE(m_prompts->seen[0].text, Tr("Set digital channel tour configure failed!"));
        QCOMPARE(m_prompts->seen[0].icon, 1);
        QCOMPARE(m_module->Sent(LMSG_GET_DIGITAL_TOUR).size(), reads);
        QCOMPARE(page->TourBlock().entries[3].configNo, 4u);
        QCOMPARE(page->TourBlock().entries[3].linkMode, 1u);
        QCOMPARE(page->TourBlock().entries[3].stayTime, 30u);
        // A write the send path refused never waits for an answer.
        m_module->sendResult = -1;
        page->on_m_applyBtn_clicked();
        QCOMPARE(page->PendingWrites(), 0);
        QCOMPARE(m_prompts->seen.size(), 2);
    }

    void readsAfterLoginAndAnswerOrder()
    {
        Store s;
        const int dec = s.Add("dec1", 4, 4, "127.0.0.1", 0, 0, 3);
        const int huge = s.Add("dec2", 4, 4, "127.0.0.2", 0, 0, 100000);
        auto page = Page();
        page->changeFocusedChannel(dec, 1);
        QCOMPARE(m_module->Sent(LMSG_LOGIN_DEVICE).size(), 1);
        QCOMPARE(m_module->Sent(LMSG_LOGIN_DEVICE)[0].Word(10), dec);
        QCOMPARE(m_module->Sent(LMSG_GET_DIGITAL_TOUR).size(), 0);
        m_module->pending.clear();
        page->deviceLogined(huge);
        QCOMPARE(m_module->Sent(LMSG_GET_DIGITAL_TOUR).size(), 0);
        page->deviceLogined(dec);
        QCOMPARE(m_module->Sent(LMSG_GET_DIGITAL_TOUR).size(), 3);
        // Each answer fills the output it was asked for, in order.
        DigiChTourEntry e[3];
        for (int n = 0; n < 3; ++n) {
            e[n] = ThreeRecords();
            e[n].stayTime = uint32_t(n + 1);
            QCOMPARE(m_module->pending.front().Word(11), n);
            m_module->Answer(true, &e[n]);
        }
        for (int n = 0; n < 3; ++n)
            QCOMPARE(page->TourBlock().entries[n].stayTime, uint32_t(n + 1));
        // An answer nobody here asked for changes nothing and says nothing.
        page->updateDigiChTour(false);
        QVERIFY(m_prompts->seen.isEmpty());
        // A huge output count asks for the 32 outputs a block holds.
        page->changeFocusedChannel(huge, 0);
        page->deviceLogined(huge);
        QCOMPARE(m_module->Sent(LMSG_GET_DIGITAL_TOUR).size(), 3 + 32);
        QCOMPARE(m_module->sent.last().Word(11), 31);
    }

    void failedRead()
    {
        Store s;
        const int dec = s.Add("dec1", 4, 4, "127.0.0.1", 0, 5);
        auto page = Page();
        const DigiChTourEntry e = ThreeRecords();
        ReadOutput(*page, dec, 0, e);
        page->changeFocusedChannel(dec, 0);
        // What lies in the receive block of a failed read is not taken.
        DigiChTourEntry junk;
        std::memset(&junk, 0x5A, sizeof junk);
        const uint32_t key = uint32_t(m_module->pending.front().Word(8));
        CObjectRegistry::WithObject<CConfigBlock>(key, [&](CConfigBlock* b) {
            std::memcpy(b->Data() + 4, &junk, sizeof junk);
        });
        m_module->Answer(false);
        QCOMPARE(std::memcmp(&page->TourBlock().entries[0], &e, sizeof e), 0);
        QCOMPARE(m_prompts->seen.size(), 1);
        QCOMPARE(m_prompts->seen[0].text, Tr("Tip.Get digital Channel Tour failed!"));
        QVERIFY(!Child<CMyTreeForChTour>(page.get(), "m_treeChannelList")->m_bDropEnabled);
        QVERIFY(Child<QStackedWidget>(page.get(), "rightStack")->isEnabled());
        // A read the send path refused: the same, at once.
        m_module->sendResult = -1;
        page->changeFocusedChannel(dec, 0);
        QCOMPARE(page->PendingReads(), 0);
        QCOMPARE(m_prompts->seen.size(), 2);
    }

    void screenDivision()
    {
        Store s;
        const int dec = s.Add("dec1", 4, 4, "127.0.0.1", 0, 5);
        CDataManager* store = CDataManager::Instance();
        auto page = Page();
        CGridPanelItem* m = Monitor(*page, dec);
        // Offline: the prompt, one screen with the button off, 271 still sent.
        store->SetDecoderScreenMode(dec, 4);
        m->changeScreenNum(true);
        QCOMPARE(m_prompts->seen.size(), 1);
        QVERIFY(m_prompts->seen[0].text.contains(QStringLiteral("Please login the device first!")));
        QCOMPARE(m->ScreenCount(), 1);
        QVERIFY(!m->DivisionButton()->isEnabled());
        QCOMPARE(m_module->Sent(LMSG_SET_SCREEN_DIVISION).size(), 1);
        QCOMPARE(m_module->sent.last().Word(4), 4);
        QCOMPARE(m_module->sent.last().Word(5), 0);
        // Online with a stored mode: the monitors take it.
        store->SetDeviceState(dec, DEVICE_STATE_ONLINE);
        page->refreshDecodeScreenDiv(ulong(dec));
        QCOMPARE(m->ScreenCount(), 4);
        QVERIFY(m->DivisionButton()->isEnabled());
        m->changeScreenNum(false);
        QCOMPARE(m_prompts->seen.size(), 1);
        QCOMPARE(m_module->Sent(LMSG_SET_SCREEN_DIVISION).size(), 2);
        QCOMPARE(m_module->sent.last().Word(4), 1);
        // A decoder the screen-mode table does not hold.
        const int other = s.Add("dec2", 4);
        page->refreshDecodeScreenDiv(ulong(other));
        QCOMPARE(m_prompts->seen.size(), 2);
        QCOMPARE(m_prompts->seen[1].text, Tr("Get screen division failed!"));
        QCOMPARE(m_prompts->seen[1].icon, 1);
    }

    void remoteChannelEditor()
    {
        Store s;
        const int dec = s.Add("dec1", 4, 4, "127.0.0.1", 0, 5);
        s.Add("nvr", 1, 16, "10.0.0.9", 4000);
        auto page = Page();
        page->changeFocusedChannel(dec, 0);
        DigiChTourEntry e = ThreeRecords();
        e.recordCount = 8;
        SetText(e.records[0].address, 64, "10.0.0.9");
        e.records[0].port = 4000;
        e.records[0].remoteChannel = 5;
        SetText(e.records[0].userName, 32, "u0");
        const uint32_t types[] = {0, 3, 5, 7, 10, 20, 0};
        for (int j = 1; j < 7; ++j)
            e.records[j].deviceType = types[j];
        e.records[6].remoteChannel = 8;
        e.records[7].port = 554;   // a port the editor takes, whatever the kind shown
        SetText(e.records[7].address, 64, "10.0.0.8");   // and an address
        SetText(e.records[3].address, 64, "10.0.0.4");
        m_module->Answer(true, &e);
        auto* stack = Child<QStackedWidget>(page.get(), "rightStack");
        auto* list = Child<CMyTreeForChTour>(page.get(), "m_treeChannelList");
        auto* type = Child<QComboBox>(page.get(), "m_cbDevType");
        auto* channel = Child<QComboBox>(page.get(), "m_cbRmChannel");
        auto* ip = Child<QLineEdit>(page.get(), "m_leIP");
        auto open = [&](int row) { page->onRomoteChannelModeUI(list->model()->index(row, 0)); };

        // A record of a device the store knows: its channels to choose from.
        open(0);
        QCOMPARE(stack->currentIndex(), 1);
        QCOMPARE(type->currentIndex(), 0);
        QCOMPARE(channel->count(), 16);
        QCOMPARE(channel->currentIndex(), 5);
        QCOMPARE(Child<QLineEdit>(page.get(), "m_leUserName")->text(), QStringLiteral("u0"));
        // Without such a device: the channel as text.
        open(6);
        QCOMPARE(channel->count(), 0);
        QCOMPARE(channel->currentText(), QStringLiteral("9"));
        open(1);
        QCOMPARE(type->currentIndex(), 1);
        QCOMPARE(ip->text(), QStringLiteral("10.0.0.2"));
        open(2);
        QCOMPARE(type->currentIndex(), 3);
        QCOMPARE(ip->text(), QStringLiteral("...")); // the bare template
        open(3);
        QCOMPARE(type->currentIndex(), 4);
        QCOMPARE(ip->text(), QStringLiteral("10.0.0.4"));
        QCOMPARE(channel->currentText(), QStringLiteral("1"));
        QVERIFY(Child<QLineEdit>(page.get(), "m_lePort")->text().isEmpty());
        open(4);
        QCOMPARE(type->currentIndex(), 5);
        open(5);
        QCOMPARE(type->currentIndex(), -1);

        // Every entry stored opens again at itself.
        for (int entry = 0; entry < type->count(); ++entry) {
            open(7);
            type->setCurrentIndex(entry);
            page->on_m_determineBtn_clicked();
            QCOMPARE(stack->currentIndex(), 0);
            QCOMPARE(page->TourBlock().entries[0].records[7].deviceType, CTVWallPage::DeviceTypeOfEntry(entry));
            open(7);
            QCOMPARE(type->currentIndex(), entry);
        }

        // The address field takes a dotted address through its mask; the
        // record's address reads back as it was and is stored unchanged.
        QCOMPARE(ip->inputMask(), QStringLiteral("000.000.000.000"));  // blank: a space
        open(0);
        QCOMPARE(ip->text(), QStringLiteral("10.0.0.9"));
        const RemoteChannelCfg before = page->TourBlock().entries[0].records[0];
        page->on_m_determineBtn_clicked();
        QCOMPARE(stack->currentIndex(), 0);
        QCOMPARE(std::memcmp(&before, &page->TourBlock().entries[0].records[0], sizeof before), 0);
        // An address out of range or with a group missing is refused, and so
        // are the two at which no camera answers: in words for the field,
        // which takes digits and dots only (no host name).
        open(0);
        const QString refusal = Tr("TVWall.Not a camera address").arg(Tr("TVWall.IPAddress:"));
        for (const char* bad : {"10.0.0.300", "256.1.1.1", "1.2.3", "0.0.0.0", "0.1.2.3", "0.255.255.255", "255.255.255.255", "224.0.0.1", "239.1.2.3", "240.0.0.1"}) {
            ip->setText(QString::fromLatin1(bad));
            QTest::mouseClick(Child<QAbstractButton>(page.get(), "m_determineBtn"), Qt::LeftButton);
            QVERIFY2(stack->currentIndex() == 1, bad);
            QVERIFY2(m_prompts->seen.size() == 1, bad);
            QCOMPARE(m_prompts->seen[0].text, refusal);
            QCOMPARE(page->focusWidget(), static_cast<QWidget*>(ip));
            m_prompts->seen.clear();
        }
        QCOMPARE(std::memcmp(&before, &page->TourBlock().entries[0].records[0], sizeof before), 0);
        // Typed digit by digit into the template, groups padded with zeros:
        // stored in decimal, as typed.
        ip->clear();
        ip->setCursorPosition(0);
        QTest::keyClicks(ip, QStringLiteral("192168001010"));
        QCOMPARE(ip->text(), QStringLiteral("192.168.001.010"));
        // A channel typed into the field is taken, counted from 1.
        channel->setEditText(QStringLiteral("12"));
        page->on_m_determineBtn_clicked();
        QCOMPARE(stack->currentIndex(), 0);
        const RemoteChannelCfg& stored = page->TourBlock().entries[0].records[0];
        QCOMPARE(DigiChTour::Latin1Field(stored.address, 64), QStringLiteral("192.168.1.10"));
        QCOMPARE(stored.remoteChannel, 11u);
        QCOMPARE(stored.enable, 1u);
        // An empty field (the bare template) is refused in words, as every
        // dialog refuses an empty address: the record keeps its address.
        open(0);
        ip->clear();
        page->on_m_determineBtn_clicked();
        QCOMPARE(stack->currentIndex(), 1);
        QCOMPARE(m_prompts->seen.size(), 1);
        QCOMPARE(m_prompts->seen[0].text,
                 Tr("TVWall.Enter a camera address").arg(Tr("TVWall.IPAddress:"), Tr("TVWall.DeviceName:")));
        QCOMPARE(page->focusWidget(), static_cast<QWidget*>(ip));
        QCOMPARE(DigiChTour::Latin1Field(stored.address, 64), QStringLiteral("192.168.1.10"));
        m_prompts->seen.clear();
        page->on_m_remoteCancelBtn_clicked();
        QVERIFY(CTVWallPage::ValidAddress(QStringLiteral("192.168.1.20")));
        QVERIFY(CTVWallPage::ValidAddress(QStringLiteral("cam-7.example.org")));
        QVERIFY(!CTVWallPage::ValidAddress(QStringLiteral("-x.example")));
        // The host names of a record (a chosen device's address) go by the
        // rule of every dialog that takes one.
        QVERIFY(CTVWallPage::ValidAddress(QStringLiteral("10-0-0-7.cams")));
        QVERIFY(CTVWallPage::ValidAddress(QStringLiteral("10-0-0-7")));
        QVERIFY(CTVWallPage::ValidAddress(QStringLiteral("1.0.0.1")));
        QVERIFY(!CTVWallPage::ValidAddress(QStringLiteral("127.0.0.13:37112")));
        QVERIFY(!CTVWallPage::ValidAddress(QStringLiteral("-1.2.3.4")));
        QVERIFY(!CTVWallPage::ValidAddress(QStringLiteral("cam..example")));
        QVERIFY(!CTVWallPage::ValidAddress(QStringLiteral("0.1.2.3")));

        // Cancel leaves the record; a chosen device fills the address only.
        open(1);
        const RemoteChannelCfg one = page->TourBlock().entries[0].records[1];
        auto* devices = Child<QComboBox>(page.get(), "m_cbRmDev");
        page->hide();
        page->show();
        QCOMPARE(devices->count(), 1 + 2);
        devices->setCurrentIndex(2);
        QCOMPARE(ip->text(), QStringLiteral("10.0.0.9"));
        devices->setCurrentIndex(0);
        QCOMPARE(ip->text(), QStringLiteral("10.0.0.9"));
        page->on_m_remoteCancelBtn_clicked();
        QCOMPARE(stack->currentIndex(), 0);
        QCOMPARE(std::memcmp(&one, &page->TourBlock().entries[0].records[1], sizeof one), 0);
    }

    // The remote channel's address by the rule of every dialog, through the
    // editor's controls. A record of a kind reached by address is not
    // written without one: a new row given only a name and port is refused
    // at Determine with words that say what to do, and a ticked row without
    // an address is refused at Apply (opened at its address, nothing sent).
    // The device list offers only devices whose address the masked field
    // holds (no host name, no cloud id), each written without leading
    // zeros, and a choice fills the address; a dropped camera likewise.
    void remoteChannelAddressRule()
    {
        Store s;
        const int dec = s.Add("dec1", 4, 4, "127.0.0.1", 0, 5);
        const int padded = s.Add("padded", 1, 16, "127.0.0.013", 37112);
        s.Add("by name", 1, 4, "cam-7.example.org", 8000);
        const int cloud = s.Add("cloud", 1, 4, "RV0001", 0);
        CDataManager::Instance()->EditDevice(cloud, [](DEVICE_INFO& d) { d.bIp = 3; });
        auto page = Page();
        DigiChTourEntry e = ThreeRecords();
        RemoteChannelCfg& fresh = e.records[2];
        std::memset(&fresh, 0, sizeof fresh);   // a row the decoder never wrote
        ReadOutput(*page, dec, 0, e);
        auto* list = Child<CMyTreeForChTour>(page.get(), "m_treeChannelList");
        auto* stack = Child<QStackedWidget>(page.get(), "rightStack");
        auto* ip = Child<QLineEdit>(page.get(), "m_leIP");
        auto* devices = Child<QComboBox>(page.get(), "m_cbRmDev");
        auto* determine = Child<QAbstractButton>(page.get(), "m_determineBtn");
        auto* apply = Child<QAbstractButton>(page.get(), "m_applyBtn");
        const RemoteChannelCfg& record = page->TourBlock().entries[0].records[2];
        const QByteArray before(reinterpret_cast<const char*>(&record), sizeof record);
        auto open = [&](int j) {
            const QRect row = list->visualRect(list->model()->index(j, list->model()->columnCount() - 1));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
            QCOMPARE(stack->currentIndex(), 1);
        };
        const QString enterAddress =
            Tr("TVWall.Enter a camera address").arg(Tr("TVWall.IPAddress:"), Tr("TVWall.DeviceName:"));

        // A name and a port, no address: refused, the record as it was.
        open(2);
        TypeText(Child<QLineEdit>(page.get(), "m_leCfgName"), QStringLiteral("Yard"));
        TypeText(Child<QLineEdit>(page.get(), "m_lePort"), QStringLiteral("37112"));
        QTest::mouseClick(determine, Qt::LeftButton);
        QCOMPARE(stack->currentIndex(), 1);
        QCOMPARE(m_prompts->seen.size(), 1);
        QCOMPARE(m_prompts->seen[0].text, enterAddress);
        QCOMPARE(page->focusWidget(), static_cast<QWidget*>(ip));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&record), sizeof record).toHex(), before.toHex());
        m_prompts->seen.clear();
        QTest::mouseClick(Child<QAbstractButton>(page.get(), "m_remoteCancelBtn"), Qt::LeftButton);

        // Ticked and applied without an address: nothing goes out.
        list->topLevelItem(2)->setCheckState(0, Qt::Checked);
        page->OnTreeItemClicked(list->topLevelItem(2), 0);
        QCOMPARE(record.enable, 1u);
        const int writes = m_module->Sent(LMSG_SET_DIGITAL_TOUR).size();
        QTest::mouseClick(apply, Qt::LeftButton);
        QCOMPARE(m_module->Sent(LMSG_SET_DIGITAL_TOUR).size(), writes);
        QCOMPARE(m_prompts->seen.size(), 1);
        QCOMPARE(m_prompts->seen[0].text, Tr("Tip.Remote channel %1 has no address!").arg(3));
        QCOMPARE(stack->currentIndex(), 1);
        QCOMPARE(page->focusWidget(), static_cast<QWidget*>(ip));
        m_prompts->seen.clear();

        // The device list: the decoder and the camera of a dotted address,
        // written without its leading zero; not the one reached by host
        // name, nor the cloud device.
        QStringList offered;
        for (int i = 1; i < devices->count(); ++i)
            offered << devices->itemText(i) + '=' + devices->itemData(i).toString();
        QCOMPARE(offered, (QStringList{"dec1=127.0.0.1", "padded=127.0.0.13"}));
        devices->setCurrentIndex(2);
        QCOMPARE(ip->text(), QStringLiteral("127.0.0.13"));
        Child<QLineEdit>(page.get(), "m_lePort")->setText(QStringLiteral("37112"));
        QTest::mouseClick(determine, Qt::LeftButton);
        QVERIFY(m_prompts->seen.isEmpty());
        QCOMPARE(stack->currentIndex(), 0);
        QCOMPARE(DigiChTour::Latin1Field(record.address, 64), QStringLiteral("127.0.0.13"));
        QCOMPARE(record.port, 37112u);
        QTest::mouseClick(apply, Qt::LeftButton);
        QVERIFY(m_prompts->seen.isEmpty());
        QCOMPARE(m_module->Sent(LMSG_SET_DIGITAL_TOUR).size(), writes + 1);
        m_module->Answer(true);
        QCOMPARE(DigiChTour::Latin1Field(m_module->Written(0).records[2].address, 64), QStringLiteral("127.0.0.13"));

        // A camera of that device dropped: its address written the same way.
        CMyDeviceListModeModel others(LIST_OTHER_DEVICES | LIST_VIDEO_CHANNELS);
        QObject source;
        m_module->Answer(true, &e);   // the read after the write
        auto one = DragOf(others, {{padded, 1}});
        QVERIFY(list->DropChannels(one.get(), &source));
        QCOMPARE(DigiChTour::Latin1Field(page->TourBlock().entries[0].records[1].address, 64),
                 QStringLiteral("127.0.0.13"));
    }

    // OK on a form left as it opened writes the record back byte for byte,
    // whatever its stored type, also values the form cannot show: a host
    // name in the masked address field, a stream or transport the lists do
    // not have, a name that is not UTF-8, a port above 65535, the bytes the
    // page does not use. One record per stored type, plain and odd, in one
    // output's 32 records. A decoder's camera (type 2) shows its fields.
    void unchangedRecordGoesBackAsRead()
    {
        Store s;
        const int dec = s.Add("dec1", 4, 4, "127.0.0.1", 0, 5);
        auto page = Page();
        page->changeFocusedChannel(dec, 0);
        const uint32_t types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 20};
        DigiChTourEntry e = ThreeRecords();
        e.recordCount = 32;
        for (int j = 0; j < 32; ++j) {
            const bool odd = j % 2 == 1;
            RemoteChannelCfg& r = e.records[j];
            std::memset(&r, 0, sizeof r);
            std::memset(r.unused100, 0x5A, sizeof r.unused100);
            std::memset(r.unused640, 0xA5, sizeof r.unused640);
            r.deviceType = types[j / 2];
            r.enable = 1;
            r.port = odd ? 70000 : 34567;
            r.remoteChannel = 3;
            r.streamType = odd ? 7 : 1;
            r.transport = odd ? 9 : 1;
            r.presetNo = 12;
            r.presetEnable = 1;
            SetText(r.name, 32, odd ? "\xff\xfeGate" : "Gate");
            SetText(r.address, 64, odd ? "cam-3.example.org" : "192.168.5.6");
            SetText(r.userName, 32, "admin");
            SetText(r.password, 32, "pw");
        }
        m_module->Answer(true, &e);
        auto* list = Child<CMyTreeForChTour>(page.get(), "m_treeChannelList");
        auto* stack = Child<QStackedWidget>(page.get(), "rightStack");
        auto bytes = [](const RemoteChannelCfg& r) { return QByteArray(reinterpret_cast<const char*>(&r), sizeof r).toHex(); };
        for (int j = 0; j < 32; ++j) {
            const QByteArray before = bytes(page->TourBlock().entries[0].records[j]);
            page->onRomoteChannelModeUI(list->model()->index(j, 0));
            QCOMPARE(stack->currentIndex(), 1);
            if (j == 4) {   // type 2, plain values
                QCOMPARE(Child<QComboBox>(page.get(), "m_cbDevType")->currentIndex(), 2);
                QCOMPARE(Child<QLineEdit>(page.get(), "m_leIP")->text(), QStringLiteral("192.168.5.6"));
                QCOMPARE(Child<QLineEdit>(page.get(), "m_lePort")->text(), QStringLiteral("34567"));
                QCOMPARE(Child<QComboBox>(page.get(), "m_cbRmChannel")->currentText(), QStringLiteral("4"));
                QCOMPARE(Child<QComboBox>(page.get(), "m_cbStreamType")->currentIndex(), 1);
                QCOMPARE(Child<QLineEdit>(page.get(), "m_leUserName")->text(), QStringLiteral("admin"));
                QCOMPARE(Child<QLineEdit>(page.get(), "m_lePassword")->text(), QStringLiteral("pw"));
            }
            page->on_m_determineBtn_clicked();
            // A port the form shows must be one: 70000 is refused in words,
            // the record kept as read.
            if (j % 2 == 1 && CTVWallPage::PortShown(types[j / 2])) {
                QCOMPARE(stack->currentIndex(), 1);
                QCOMPARE(m_prompts->seen.size(), 1);
                QCOMPARE(m_prompts->seen[0].text, Tr("Tip.Port must be between 1 and 65535!"));
                m_prompts->seen.clear();
                page->on_m_remoteCancelBtn_clicked();
            }
            QCOMPARE(stack->currentIndex(), 0);
            QVERIFY2(bytes(page->TourBlock().entries[0].records[j]) == before,
                     qPrintable(QStringLiteral("the record of type %1%2 changed").arg(types[j / 2])
                                    .arg(j % 2 ? QStringLiteral(" with values the form cannot show") : QString())));
        }
        // The fields the operator changes are written, and only those (the
        // port the form refused put right, the user name).
        RemoteChannelCfg want = page->TourBlock().entries[0].records[5];
        page->onRomoteChannelModeUI(list->model()->index(5, 0));
        Child<QLineEdit>(page.get(), "m_leUserName")->setText(QStringLiteral("operator"));
        Child<QLineEdit>(page.get(), "m_lePort")->setText(QStringLiteral("34567"));
        page->on_m_determineBtn_clicked();
        SetText(want.userName, 32, "operator");
        want.port = 34567;
        QCOMPARE(bytes(page->TourBlock().entries[0].records[5]), bytes(want));
        QVERIFY(m_prompts->seen.isEmpty());
    }

    // What the record cannot hold is refused in words where the operator
    // types it, through the editor's own controls: a port outside 1 to
    // 65535 on Determine (the field named, the cursor put there, the record
    // untouched); in the Latin-1 user name and password a character Latin-1
    // lacks, and past 31 characters a paste is cut, each said in a tool tip
    // at the field; the name stops at its 31 bytes of UTF-8 likewise. What
    // the fields then show is what the record holds, and what Apply writes.
    void remoteEditorRefusesWhatTheRecordCannotHold()
    {
        Store s;
        const int dec = s.Add("dec1", 4, 4, "127.0.0.1", 0, 5);
        auto page = Page();
        ReadOutput(*page, dec, 0, ThreeRecords());
        auto* list = Child<CMyTreeForChTour>(page.get(), "m_treeChannelList");
        auto* stack = Child<QStackedWidget>(page.get(), "rightStack");
        auto* port = Child<QLineEdit>(page.get(), "m_lePort");
        auto* user = Child<QLineEdit>(page.get(), "m_leUserName");
        auto* password = Child<QLineEdit>(page.get(), "m_lePassword");
        auto* name = Child<QLineEdit>(page.get(), "m_leCfgName");
        auto* determine = Child<QAbstractButton>(page.get(), "m_determineBtn");
        const RemoteChannelCfg& record = page->TourBlock().entries[0].records[0];
        const QByteArray before(reinterpret_cast<const char*>(&record), sizeof record);
        auto open = [&](const char* shownPort) {
            // On the row's last column: the first holds the tick box.
            const QRect row = list->visualRect(list->model()->index(0, list->model()->columnCount() - 1));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
            QCOMPARE(stack->currentIndex(), 1);
            QCOMPARE(port->text(), QString::fromLatin1(shownPort));
        };
        auto retype = [](QLineEdit* edit, const QString& text) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            TypeText(edit, text);
        };
        for (const char* typed : {"70000", "0", ""}) {
            open("34567");
            retype(port, QString::fromLatin1(typed));
            QCOMPARE(port->text(), QString::fromLatin1(typed));
            QTest::mouseClick(determine, Qt::LeftButton);
            QVERIFY2(stack->currentIndex() == 1, typed);
            QCOMPARE(m_prompts->seen.size(), 1);
            QCOMPARE(m_prompts->seen[0].text, Tr("Tip.Port must be between 1 and 65535!"));
            QCOMPARE(page->focusWidget(), port);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(&record), sizeof record).toHex(), before.toHex());
            m_prompts->seen.clear();
            QTest::mouseClick(Child<QAbstractButton>(page.get(), "m_remoteCancelBtn"), Qt::LeftButton);
        }

        open("34567");
        retype(port, QStringLiteral("65535"));
        // A paste longer than the field is cut to the record's 31 bytes, and
        // the field says so.
        const struct {
            QLineEdit* edit;
            QString paste, kept, tip;
        } cuts[] = {{user, QString(300, QLatin1Char('u')), QString(31, QLatin1Char('u')),
                     Tr("Dev.The field holds at most %1 characters").arg(31)},
                    {password, QString(40, QChar(0xE9)), QString(31, QChar(0xE9)),
                     Tr("Dev.The field holds at most %1 characters").arg(31)},
                    {name, QString(40, QLatin1Char('n')), QString(31, QLatin1Char('n')),
                     Tr("Dev.The field holds at most %1 bytes").arg(31)}};
        for (const auto& c : cuts) {
            c.edit->setFocus();
            c.edit->selectAll();
            CFieldNote::HideNote();
            c.edit->insert(c.paste);   // as a paste
            QCOMPARE(c.edit->text(), c.kept);
            QVERIFY(CFieldNote::Current());
            QCOMPARE(CFieldNote::ShownText(), c.tip);
        }
        // In UTF-8 an accented letter takes two bytes: of 20 of them the 15
        // that fit the name's 31 are taken, and the field says so.
        name->selectAll();
        CFieldNote::HideNote();
        name->insert(QString(20, QChar(0xE9)));
        QCOMPARE(name->text(), QString(15, QChar(0xE9)));
        QVERIFY(CFieldNote::Current());
        QCOMPARE(CFieldNote::ShownText(), Tr("Dev.The field holds at most %1 bytes").arg(31));
        // A character Latin-1 lacks is not taken, typed or pasted, and the
        // field says why; an accented Latin letter is.
        for (QLineEdit* edit : {user, password}) {
            retype(edit, QStringLiteral("Ad"));
            CFieldNote::HideNote();
            TypeText(edit, QStringLiteral("\u0418\u0432\u0430\u043d"));
            QCOMPARE(edit->text(), QStringLiteral("Ad"));
            QVERIFY(CFieldNote::Current());
            QCOMPARE(CFieldNote::ShownText(), Tr("Dev.The field takes Latin-1 characters only"));
            CFieldNote::HideNote();
            edit->insert(QStringLiteral("\u0418van"));
            QCOMPARE(edit->text(), QStringLiteral("Ad"));
            QCOMPARE(CFieldNote::ShownText(), Tr("Dev.The field takes Latin-1 characters only"));
            TypeText(edit, QStringLiteral("\u00e9le"));
        }
        CFieldNote::HideNote();
        QTest::mouseClick(determine, Qt::LeftButton);
        QCOMPARE(stack->currentIndex(), 0);
        QVERIFY(m_prompts->seen.isEmpty());
        QCOMPARE(record.port, 65535u);
        QCOMPARE(QByteArray(record.userName), QByteArray("Ad\xe9le"));
        QCOMPARE(QByteArray(record.password), QByteArray("Ad\xe9le"));
        QCOMPARE(QString::fromUtf8(record.name), QString(15, QChar(0xE9)));
        // Reopened, the fields show what the record holds; Apply writes it.
        open("65535");
        QCOMPARE(user->text(), QStringLiteral("Ad\u00e9le"));
        QTest::mouseClick(Child<QAbstractButton>(page.get(), "m_remoteCancelBtn"), Qt::LeftButton);
        QTest::mouseClick(Child<QAbstractButton>(page.get(), "m_applyBtn"), Qt::LeftButton);
        m_module->Answer(true);
        QCOMPARE(QByteArray(m_module->Written(0).records[0].userName), QByteArray("Ad\xe9le"));
        QCOMPARE(m_module->Written(0).records[0].port, 65535u);
    }

    // The port of a remote channel is checked whatever put it in the field:
    // typed, or shown from the record (a row the decoder never wrote holds
    // port 0; a decoder may hand up 70000). Determine refuses it in words
    // with the cursor in the field; Apply refuses a ticked row's port
    // likewise, sends nothing and opens that row at its port. A row of a
    // kind whose port the editor does not show is not held up by it.
    void remoteChannelPortCheckedWhateverItsOrigin_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<uint>("enable");
        QTest::addColumn<uint>("port");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a row never written: port 0") << 0u << 0u << 0u << true;
        QTest::newRow("a port above 65535 from the decoder") << 2u << 1u << 70000u << true;
        QTest::newRow("an Rtsp row with port 0") << 3u << 1u << 0u << true;
        QTest::newRow("port 554") << 0u << 1u << 554u << false;
        QTest::newRow("a kind that shows no port") << 5u << 1u << 0u << false;
    }
    void remoteChannelPortCheckedWhateverItsOrigin()
    {
        QFETCH(uint, type);
        QFETCH(uint, enable);
        QFETCH(uint, port);
        QFETCH(bool, refused);
        Store s;
        const int dec = s.Add("dec1", 4, 4, "127.0.0.1", 0, 5);
        auto page = Page();
        DigiChTourEntry e = ThreeRecords();
        RemoteChannelCfg& r2 = e.records[2];
        std::memset(&r2, 0, sizeof r2);
        SetText(r2.address, 64, "10.0.0.3");   // the port is at stake here
        r2.deviceType = type;
        r2.enable = enable;
        r2.port = port;
        ReadOutput(*page, dec, 0, e);
        auto* list = Child<CMyTreeForChTour>(page.get(), "m_treeChannelList");
        auto* stack = Child<QStackedWidget>(page.get(), "rightStack");
        auto* portField = Child<QLineEdit>(page.get(), "m_lePort");
        auto* determine = Child<QAbstractButton>(page.get(), "m_determineBtn");
        auto* apply = Child<QAbstractButton>(page.get(), "m_applyBtn");
        const RemoteChannelCfg& record = page->TourBlock().entries[0].records[2];
        const QByteArray before(reinterpret_cast<const char*>(&record), sizeof record);
        auto bytes = [&record] { return QByteArray(reinterpret_cast<const char*>(&record), sizeof record).toHex(); };
        // Opened with a double-click on its row, closed with Determine.
        const QRect row = list->visualRect(list->model()->index(2, list->model()->columnCount() - 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QCOMPARE(stack->currentIndex(), 1);
        QTest::mouseClick(determine, Qt::LeftButton);
        if (refused) {
            QCOMPARE(portField->text(), QString::number(port));
            QCOMPARE(stack->currentIndex(), 1);
            QCOMPARE(m_prompts->seen.size(), 1);
            QCOMPARE(m_prompts->seen[0].text, Tr("Tip.Port must be between 1 and 65535!"));
            QCOMPARE(page->focusWidget(), portField);
            QCOMPARE(bytes(), before.toHex());
            m_prompts->seen.clear();
            QTest::mouseClick(Child<QAbstractButton>(page.get(), "m_remoteCancelBtn"), Qt::LeftButton);
        } else {
            QCOMPARE(stack->currentIndex(), 0);
            QVERIFY(m_prompts->seen.isEmpty());
        }
        // The row ticked as the operator ticks it, then Apply.
        QTreeWidgetItem* item = list->topLevelItem(2);
        if (item->checkState(0) != Qt::Checked) {
            struct Peek : QStyledItemDelegate {
                using QStyledItemDelegate::initStyleOption;
            } peek;
            QStyleOptionViewItem opt;
            opt.initFrom(list);
            opt.widget = list;
            opt.rect = list->visualRect(list->model()->index(2, 0));
            peek.initStyleOption(&opt, list->model()->index(2, 0));
            const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
            QCOMPARE(item->checkState(0), Qt::Checked);
            QCOMPARE(record.enable, 1u);
        }
        const int writes = m_module->Sent(LMSG_SET_DIGITAL_TOUR).size();
        QTest::mouseClick(apply, Qt::LeftButton);
        if (!refused) {
            QCOMPARE(m_module->Sent(LMSG_SET_DIGITAL_TOUR).size(), writes + 1);
            QVERIFY(m_prompts->seen.isEmpty());
            m_module->Answer(true);
            QCOMPARE(m_module->Written(0).records[2].port, uint32_t(port));
            return;
        }
        QCOMPARE(m_module->Sent(LMSG_SET_DIGITAL_TOUR).size(), writes);
        QCOMPARE(m_prompts->seen.size(), 1);
        QCOMPARE(m_prompts->seen[0].text, Tr("Tip.The port of remote channel %1 must be between 1 and 65535!")
                                              .arg(3).arg(port));
        QCOMPARE(stack->currentIndex(), 1);
        QCOMPARE(page->focusWidget(), portField);
        QCOMPARE(portField->text(), QString::number(port));
        // Put right there, the row goes to the decoder with its port.
        m_prompts->seen.clear();
        QTest::keyClick(portField, Qt::Key_Backspace);
        TypeText(portField, QStringLiteral("8000"));
        QTest::mouseClick(determine, Qt::LeftButton);
        QCOMPARE(stack->currentIndex(), 0);
        QTest::mouseClick(apply, Qt::LeftButton);
        QVERIFY(m_prompts->seen.isEmpty());
        QCOMPARE(m_module->Sent(LMSG_SET_DIGITAL_TOUR).size(), writes + 1);
        m_module->Answer(true);
        QCOMPARE(m_module->Written(0).records[2].port, 8000u);
        QCOMPARE(m_module->Written(0).records[2].enable, 1u);
    }

    void savingTheWall()
    {
        Store s;
        const int dec = s.Add("dec1", 4);
        auto page = Page();
        page->changeEditMode(WALL_CONFIG_MODE);
        QSignalSpy decoders(page.get(), &CTVWallPage::updateDecorderSetting);
        CAppContext* hub = CAppContext::Instance();
        LogicMsg drained;
        while (hub->TakeFirstEvent(drained) == 0) {
        }
        CGridPanelItem* m = Monitor(*page, dec);
        page->Wall()->onDecoderSeted(ulong(dec), 0, m);
        page->on_m_saveBtn_clicked();
        QVERIFY(QFile::exists(s.LayoutPath()));
        QCOMPARE(decoders.count(), 1);
        LogicMsg notice;
        QCOMPARE(hub->TakeFirstEvent(notice), 0);
        QCOMPARE(notice.command, 5);
        QCOMPARE(notice.Word(5), 10);
        QCOMPARE(QString::fromUtf8(notice.area1), Tr("Tip.Edit TVwall configure!"));
        QVERIFY(m_prompts->seen.isEmpty());
        QCOMPARE(CDataManager::Instance()->WallDecoders.count(uint32_t(dec)), size_t(1));

        // The wall's Cancel goes back to the file.
        page->Wall()->Panel()->SetRubberBand(QRect(400, 300, 100, 100));
        QVERIFY(page->Wall()->Panel()->AddItem(false));
        QCOMPARE(page->Wall()->Panel()->Items().size(), 2);
        page->on_m_cancelBtn_clicked();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(page->Wall()->Panel()->Items().size(), 1);
        QCOMPARE(page->Wall()->DecoderMap().size(), size_t(1));

        // A save that cannot reach the disk: the error, no notice, no signal.
        const QByteArray saved = [&] {
            QFile f(s.LayoutPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(QFile::remove(s.LayoutPath()));
        QVERIFY(QDir(s.Folder()).mkdir(QStringLiteral("TVWall.xml")));
        page->findChild<QAbstractButton*>(QStringLiteral("m_saveBtn"))->click(); // Save
        QCOMPARE(decoders.count(), 1);
        QCOMPARE(hub->TakeFirstEvent(notice), -1);
        QCOMPARE(m_prompts->seen.size(), 1);
        QCOMPARE(m_prompts->seen[0].text, SaveFailureWords(s.LayoutPath(), FileCause::InputOutput) + " "
                                              + Tr("Tip.Save TVwall configure failed!"));
        QCOMPARE(m_prompts->seen[0].icon, 1);
        // Titled as every other refused save is.
        QCOMPARE(m_prompts->seen[0].title, Tr("System.Prompt"));
        QVERIFY(!saved.isEmpty());
    }

    void tourCancelReadsAgain()
    {
        Store s;
        const int dec = s.Add("dec1", 4, 4, "127.0.0.1", 0, 5);
        auto page = Page();
        page->on_m_tourCancelBtn_clicked();
        QCOMPARE(m_module->sent.size(), 0);
        const DigiChTourEntry e = ThreeRecords();
        ReadOutput(*page, dec, 2, e);
        Child<QLineEdit>(page.get(), "m_leCfgNum")->setText(QStringLiteral("3"));
        page->on_m_tourCancelBtn_clicked();
        QCOMPARE(m_module->Sent(LMSG_GET_DIGITAL_TOUR).size(), 2);
        QCOMPARE(m_module->sent.last().Word(11), 2);
        m_module->Answer(true, &e);
        QCOMPARE(Child<QLineEdit>(page.get(), "m_leCfgNum")->text(), QStringLiteral("2"));
    }
};

QTEST_MAIN(TestTVWallPage)
#include "tst_tvwall_page.moc"
