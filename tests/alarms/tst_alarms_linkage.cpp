// The alarm-link entry of the business page in the main window (no logic
// layer): sources added through the add-source dialog, refused twice,
// reloaded in key order without deleted devices; removal with the entries'
// close crosses (pressed with the pointer on the shown window) writing the
// file and asking about the backup program only while it runs, the source
// then chosen the one bold entry; the editor's
// cameras (ten refused, the lowest free window reused), conflicts, stay
// times, Cancel over every type, a deleted camera's link kept, a decoder
// chosen by id among two of one name, Save writing before it asks, another
// source showing its own linkage, and a write that fails.
#include "tests/common/KitClicks.h"
#include "tests/mainwindow/MainWindowTestUtil.h"

#include "core/AlarmLinkConfig.h"
#include "core/FileCause.h"
#include "pages/alarms/AddAlarmSourceDlg.h"
#include "pages/alarms/AlarmLinkagePage.h"
#include "pages/alarms/AlarmPagePorts.h"
#include "pages/alarms/AlarmSourceList.h"
#include "pages/live/MyDeviceListModel.h"
#include "pages/shell/BusManagePage.h"
#include "ui_AddAlarmSourceDlg.h"
#include "ui_AlarmLinkagePage.h"
#include "widgets/ToolBox.h"

#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QSignalSpy>
#include <QTableWidget>

using namespace MainTest;

namespace {

const int kFour = 10;    // 4 channels, 3 alarm inputs
const int kYard = 11;    // 1 channel (an IPC)
const int kMany = 12;    // 12 channels
const int kDecA = 13;    // decoders of one name, 4 outputs
const int kDecB = 14;

TestTree::Profile Profile(const QByteArray& links = QByteArray())
{
    TestTree::Profile p;
    p.users[0].password = QStringLiteral("adminPw1");
    const struct { const char* name; int channels; int inputs; int type; } devices[] = {
        {"Four", 4, 3, 1}, {"Yard", 1, 0, 2}, {"Many", 12, 0, 4 - 3}, {"Dec", 4, 0, 4}, {"Dec", 4, 0, 4}};
    int port = 34567;
    for (const auto& d : devices) {
        TestTree::Device dev;
        dev.name = QString::fromLatin1(d.name);
        dev.port = port++;
        dev.channels = d.channels;
        dev.alarmInputs = d.inputs;
        dev.deviceType = d.type;
        p.devices << dev;
    }
    p.alarmLinks = links;
    return p;
}

QString Tr(const char* key)
{
    return DialogTest::Tr(key);
}

QByteArray ReadFile(const QString& path)
{
    return TestTree::ProgramTree::ReadFile(path);
}

} // namespace

class TestAlarmsLinkage : public QObject
{
    Q_OBJECT

    Fixture m_f;
    std::unique_ptr<DialogTest::PromptRecorder> m_prompts;
    // What the add-source dialog is given: device id, channel entry index;
    // and what it showed.
    int m_pickDevice = 0;
    int m_pickChannel = -1;
    QString m_dialogMessage;

    CBusManagePage* m_bus = nullptr;
    CAlarmSourceList* m_list = nullptr;
    CAlarmLinkagePage* m_page = nullptr;

    bool Open(const QByteArray& links = QByteArray())
    {
        AlarmPagePorts ports;
        ports.runAddSource = [this](CAddAlarmSourceDlg& dialog) {
            Ui::CAddAlarmSourceDlg* ui = dialog.Form();
            ui->m_cmbDevice->setCurrentIndex(ui->m_cmbDevice->findData(qlonglong(m_pickDevice)));
            ui->m_cmbChannel->setCurrentIndex(m_pickChannel);
            dialog.slot_onOk();
            m_dialogMessage = ui->m_lbMessages->isHidden() ? QString() : ui->m_lbMessages->text();
            return dialog.result();
        };
        AlarmPages::InstallPorts(ports);
        m_prompts.reset();
        m_prompts.reset(new DialogTest::PromptRecorder(1));
        if (!m_f.Open(Profile(links), "admin", "adminPw1"))
            return false;
        CDataManager::Instance()->WallDecoders = {{kDecB, 2}, {kDecA, 1}, {99, 3}};
        m_f.window->slot_ChangePage(4);
        m_bus = m_f.window->m_pBusManagePage;
        m_list = m_bus ? qobject_cast<CAlarmSourceList*>(m_bus->EntryWidget(BUS_PAGE_ALARMLINK)) : nullptr;
        if (!m_list)
            return false;
        for (int i = 0; i < m_bus->ToolBox()->Count(); ++i)
            if (m_bus->KindOfItem(i) == BUS_PAGE_ALARMLINK)
                m_bus->ToolBox()->setCurrentItem(i);
        m_page = qobject_cast<CAlarmLinkagePage*>(m_bus->Page(BUS_PAGE_ALARMLINK));
        return m_page != nullptr;
    }
    // Adds a source through the dialog: device and channel entry index.
    void Add(int device, int channelEntry)
    {
        m_pickDevice = device;
        m_pickChannel = channelEntry;
        m_list->newItem();
    }
    QString UserFile() const { return m_f.tree->UserDir("admin") + "/alarmlink.xml"; }
    QStringList Captions() const
    {
        QStringList out;
        for (int i = 0; i < m_list->count(); ++i)
            out << m_list->ItemAt(i)->Caption();
        return out;
    }
    QModelIndex TreeIndex(int device, int channel)
    {
        CMyDeviceListModel* model = CMyDeviceListModel::Instance();
        QStandardItem* item = model->FindDeviceItem(device, 1);
        if (!item)
            return QModelIndex();
        return channel < 0 ? item->index() : item->child(channel)->index();
    }
    void DoubleClick(int device, int channel) { m_page->slot_DbClickDeviceTree(TreeIndex(device, channel)); }
    QTableWidget* Table() const { return m_page->Form()->m_tableAlarm; }
    QStringList Column(int column) const
    {
        QStringList out;
        for (int r = 0; r < Table()->rowCount(); ++r)
            out << Table()->item(r, column)->text();
        return out;
    }
    CAlarmPolicy PolicyOf(uint32_t device, int channel) const
    {
        CAlarmPolicy p;
        m_page->CurrentLinkItem()->FindPolicy(device, channel, &p);
        return p;
    }
    void Select(int row) { m_page->slot_CellClicked(row, 0); }
    // The operator's pick in a combo of the page (activated).
    void Pick(QComboBox* combo, int index)
    {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

private slots:
    void cleanup()
    {
        m_prompts.reset();
        m_f.Close();
        AlarmPages::InstallPorts(AlarmPagePorts());
        m_bus = nullptr;
        m_list = nullptr;
        m_page = nullptr;
    }

    // Alarm input 2 of a four-channel device is the sixth channel entry and
    // becomes channel 1 of type 1; the same source again is refused in the
    // dialog, which stays open.
    void addSource()
    {
        QVERIFY(Open());
        QVERIFY(m_page->isHidden());
        Add(kFour, 5);
        QCOMPARE(m_dialogMessage, QString());
        QCOMPARE(Captions(), QStringList{"Four:" + Tr("Alarm.Alarm Channel") + "2"});
        CDataManager* store = CDataManager::Instance();
        store->LockAlarmLink();
        const bool stored = store->AlarmLinkQuery(kFour, 1, 1);
        store->UnlockAlarmLink();
        QVERIFY(stored);
        QVERIFY(m_list->WorkingConfig()->HasDevice(kFour, 1, 1));
        QVERIFY(!m_page->isHidden());
        QCOMPARE(m_page->WorkSource(), m_list->WorkingConfig()->FindDevice(kFour, 1, 1));
        QCOMPARE(m_page->Form()->m_cmbAlarmType->count(), 1);
        QCOMPARE(m_page->Form()->m_cmbAlarmType->itemData(0).toInt(), 0);
        QVERIFY(!m_page->Form()->m_groupBoxLinkSave->isHidden());

        Add(kFour, 5);
        QCOMPARE(m_dialogMessage, Tr("System.Prompt") + ":" + Tr("Tip.The alarm source is exist,please choose another source!"));
        QCOMPARE(m_list->count(), 1);
        m_pickChannel = -1;
        m_list->newItem();
        QCOMPARE(m_dialogMessage, Tr("System.Prompt") + ":" + Tr("Tip.Please select the device and channel!"));
        QCOMPARE(m_list->count(), 1);
    }

    // "Alarm type" shows each of its entries whole, of a camera's source
    // ("Motion detection" the longest) and of an alarm input's, in the
    // window as shown: the combo box's text room holds every entry.
    void alarmTypesShownWhole()
    {
        QVERIFY(Open());
        m_f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_f.window.get()));
        QComboBox* types = m_page->Form()->m_cmbAlarmType;
        for (int channelEntry : {5, 0}) {
            Add(kFour, channelEntry);
            QVERIFY(types->isVisible() && types->count() > 0);
            QApplication::processEvents();
            QStyleOptionComboBox option;
            option.initFrom(types);
            option.rect = types->rect();
            option.frame = types->hasFrame();
            option.editable = false;
            const QRect room = types->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                              QStyle::SC_ComboBoxEditField, types);
            for (int i = 0; i < types->count(); ++i)
                QVERIFY2(types->fontMetrics().horizontalAdvance(types->itemText(i)) <= room.width() - 2,
                         qPrintable(QStringLiteral("\"%1\" in %2 pixels").arg(types->itemText(i)).arg(room.width() - 2)));
        }
    }

    // The store's sources in key order (10 before 9); a deleted device's
    // source is left out and leaves the file at the next write.
    void reloadAndRemove_data()
    {
        QTest::addColumn<int>("backupState");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("restarted");
        QTest::newRow("backup stopped") << 0 << 1 << false << false;
        QTest::newRow("backup running, OK") << 2 << 1 << true << true;
        QTest::newRow("backup paused, Cancel") << 3 << 0 << true << false;
    }
    void reloadAndRemove()
    {
        QFETCH(int, backupState);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, restarted);
        const QByteArray links = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<AlarmLink>\n<AlarmSet />\n"
                                 "<AlarmDevice DevID=\"11\" Channel=\"0\" ChannelType=\"0\" />\n"
                                 "<AlarmDevice DevID=\"9\" Channel=\"0\" ChannelType=\"0\" />\n"
                                 "<AlarmDevice DevID=\"10\" Channel=\"2\" ChannelType=\"0\" />\n"
                                 "</AlarmLink>\n";
        QVERIFY(Open(links));
        QCOMPARE(Captions(), QStringList({"Four:" + Tr("Alarm.Channel") + "3", "Yard:" + Tr("Alarm.Channel") + "1"}));
        QVERIFY(!m_list->CurrentItem());
        QVERIFY(m_page->isHidden());
        m_list->SetCurrentIndex(1);
        QVERIFY(!m_page->isHidden());
        QCOMPARE(m_page->WorkSource()->DevID(), uint32_t(kYard));

        CAppContext::Instance()->m_backupState = backupState;
        m_prompts.reset(); // its end clears the script: before the next one
        m_prompts.reset(new DialogTest::PromptRecorder(answer));
        QSignalSpy backupCommands(m_list, SIGNAL(sig_sendBackProgressInfo(int)));
        m_f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_f.window.get()));
        QVERIFY(KitClicks::PressCloseCross(m_list->ItemAt(1)));
        QCOMPARE(Captions(), QStringList{"Four:" + Tr("Alarm.Channel") + "3"});
        const QByteArray file = ReadFile(UserFile());
        QVERIFY(file.contains("DevID=\"10\""));
        QVERIFY(!file.contains("DevID=\"11\""));
        QVERIFY(!file.contains("DevID=\"9\""));
        const QString question = Tr("Tip.The alarmlink record configure is changed,to restart the backup progress to "
                                    "use the new configure?");
        QCOMPARE(m_prompts->Texts(), asked ? QStringList{question} : QStringList());
        // 4: the main window restarts the backup program.
        QCOMPARE(!backupCommands.isEmpty() && backupCommands.last().at(0).toInt() == 4, restarted);
        // The neighbour is chosen and shown; the last removal hides the page.
        QCOMPARE(m_page->WorkSource()->DevID(), uint32_t(kFour));
        QVERIFY(!m_page->isHidden());
        QVERIFY(KitClicks::PressCloseCross(m_list->ItemAt(0)));
        QCOMPARE(m_list->count(), 0);
        QVERIFY(!ReadFile(UserFile()).contains("<AlarmDevice "));
        QVERIFY(m_page->isHidden());
        QVERIFY(!m_page->WorkSource());
        CAppContext::Instance()->m_backupState = 0;
    }

    // A source above the chosen one removed by its close cross: the source
    // that takes its place is chosen and is the one bold entry; the source
    // chosen before is plain again.
    void oneBoldSourceAfterRemoval()
    {
        const QByteArray links = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<AlarmLink>\n<AlarmSet />\n"
                                 "<AlarmDevice DevID=\"11\" Channel=\"0\" ChannelType=\"0\" />\n"
                                 "<AlarmDevice DevID=\"12\" Channel=\"3\" ChannelType=\"0\" />\n"
                                 "<AlarmDevice DevID=\"10\" Channel=\"2\" ChannelType=\"0\" />\n"
                                 "</AlarmLink>\n";
        QVERIFY(Open(links));
        QCOMPARE(m_list->count(), 3);
        m_f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_f.window.get()));
        CMyListItem* last = m_list->ItemAt(2);
        QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(20, last->height() / 2));
        QCOMPARE(m_list->CurrentItem(), last);
        const QString second = m_list->ItemAt(1)->Caption();
        QVERIFY(KitClicks::PressCloseCross(m_list->ItemAt(0)));
        QCOMPARE(m_list->count(), 2);
        QCOMPARE(m_list->CurrentItem()->Caption(), second);
        QStringList bold;
        for (int i = 0; i < m_list->count(); ++i)
            if (m_list->ItemAt(i)->font().bold())
                bold << m_list->ItemAt(i)->Caption();
        QCOMPARE(bold.join(QStringLiteral(", ")), second);
    }

    // Ten cameras: the tenth is refused; after a deletion the next camera
    // takes the lowest free window. Groups and a recorder's device node add
    // nothing; an IPC's device node adds its channel 0.
    void cameras()
    {
        QVERIFY(Open());
        m_page->slot_btnAdd();
        QCOMPARE(m_prompts->Texts(), QStringList{Tr("Tip.Please first set the alarm source!")});
        m_prompts->Clear();
        Add(kFour, 0);
        QCOMPARE(m_page->Form()->m_cmbAlarmType->count(), 3);
        DoubleClick(kFour, -1); // a recorder's device node
        m_page->slot_DbClickDeviceTree(TreeIndex(kFour, -1).parent()); // the group
        QCOMPARE(Table()->rowCount(), 0);
        DoubleClick(kYard, -1);
        QCOMPARE(Column(0), QStringList{"Yard"});
        for (int c = 0; c < 9; ++c)
            DoubleClick(kMany, c);
        QCOMPARE(Table()->rowCount(), 9);
        QCOMPARE(m_prompts->Texts(), QStringList{Tr("Tip.All windows are exist!")});
        QCOMPARE(Column(2), QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
        DoubleClick(kYard, 0);
        QCOMPARE(m_prompts->Texts().last(), Tr("Tip.This policy is exist!"));
        // Delete the rows of windows 4 and 2; the next camera takes 2.
        for (int row : {3, 1})
            static_cast<QPushButton*>(Table()->cellWidget(row, CAlarmLinkagePage::COL_DELETE))->click();
        QCOMPARE(m_page->CurrentRow(), -1);
        DoubleClick(kMany, 10);
        QCOMPARE(Column(2).last(), QString("2"));
        QCOMPARE(PolicyOf(kMany, 10).window, int16_t(1));
    }

    // Window and decoder-output conflicts leave row and link; stay 5 is
    // refused on adding and taken on a row; a decoder is stored by the id
    // chosen, also among two of one name, and shown again by it.
    void rowEdits()
    {
        QVERIFY(Open());
        Add(kFour, 1);
        DoubleClick(kYard, 0);
        DoubleClick(kMany, 0);
        QCOMPARE(Column(2), QStringList({"1", "2"}));
        Ui::CAlarmLinkagePage* ui = m_page->Form();
        QCOMPARE(ui->m_cmbDecoder->count(), 3); // none, and the two decoders (99 is no device)
        QCOMPARE(ui->m_cmbDecoder->itemData(1).toInt(), kDecA);
        QCOMPARE(ui->m_cmbDecoder->itemText(2), QString("Dec"));

        // Row 0 to the second "Dec", output 2.
        Select(0);
        Pick(ui->m_cmbDecoder, 2);
        QCOMPARE(Table()->item(0, CAlarmLinkagePage::COL_WALL)->text(), Tr("Alarm.NoLink"));
        QCOMPARE(ui->m_cmbDecoderChannel->count(), 5);
        Pick(ui->m_cmbDecoderChannel, 2);
        CAlarmPolicy p = PolicyOf(kYard, 0);
        QCOMPARE(p.Decoder, uint32_t(kDecB));
        QCOMPARE(p.DecoderChanner, int16_t(1));
        QCOMPARE(Table()->item(0, CAlarmLinkagePage::COL_WALL)->text(), QString("Dec:2"));
        // Row 1 selected, then row 0 again: the decoder shown is the one stored.
        Select(1);
        QCOMPARE(ui->m_cmbDecoder->currentIndex(), 0);
        Select(0);
        QCOMPARE(ui->m_cmbDecoder->currentIndex(), 2);
        QCOMPARE(ui->m_cmbDecoderChannel->currentIndex(), 2);

        // Conflicts on row 1: window 1 and output 2 of decoder B are row 0's.
        Select(1);
        m_prompts->Clear();
        Pick(ui->m_cmbWndNo, 1);
        Pick(ui->m_cmbDecoder, 2);
        Pick(ui->m_cmbDecoderChannel, 2);
        QCOMPARE(m_prompts->Texts(), QStringList({Tr("Tip.Current window exits!"), Tr("Tip.The decorder channel is used!")}));
        p = PolicyOf(kMany, 0);
        QCOMPARE(p.window, int16_t(1));
        QCOMPARE(p.Decoder, 0u);
        QCOMPARE(p.DecoderChanner, int16_t(-1));
        QCOMPARE(Column(2), QStringList({"1", "2"}));
        // Output 2 of decoder A is free; "automatic" changes nothing.
        Pick(ui->m_cmbDecoder, 1);
        Pick(ui->m_cmbDecoderChannel, 2);
        QCOMPARE(PolicyOf(kMany, 0).Decoder, uint32_t(kDecA));
        Pick(ui->m_cmbWndNo, 0);
        Pick(ui->m_cmbWndNo, 7);
        QCOMPARE(PolicyOf(kMany, 0).window, int16_t(6));
        Pick(ui->m_spPreset, 256);
        QCOMPARE(Column(4), QStringList({Tr("Alarm.NoLink"), "256"}));

        // Stay time: 5 refused when adding, taken for a row.
        ui->m_editStayTime->setText("5");
        m_prompts->Clear();
        DoubleClick(kMany, 5);
        QCOMPARE(m_prompts->Texts(), QStringList{Tr("Tip.The stay time should be between 10 seconds and 12 hours!")});
        ui->m_editStayTime->setText("");
        DoubleClick(kMany, 5);
        QCOMPARE(m_prompts->Texts().last(), Tr("Tip.Stay time can't be empty!"));
        QCOMPARE(Table()->rowCount(), 2);
        QTest::keyClicks(ui->m_editStayTime, "5x");   // digits only
        QCOMPARE(ui->m_editStayTime->text(), QString("5"));
        QCOMPARE(PolicyOf(kMany, 0).stayTime, 5);
        QCOMPARE(Table()->item(1, CAlarmLinkagePage::COL_STAY)->text(), QString("5"));

        // A rebuilt table has no row chosen: edits do nothing.
        m_page->Form()->m_cmbAlarmType->setCurrentIndex(1);
        QCOMPARE(m_page->CurrentRow(), -1);
        m_page->Form()->m_cmbAlarmType->setCurrentIndex(0);
        Pick(ui->m_cmbWndNo, 9);
        QCOMPARE(Column(2), QStringList({"1", "7"}));
    }

    // Cancel restores every type of the source; Save writes first and asks
    // about the backup program afterwards; a deleted camera's link stays in
    // the file; Save of a type without cameras is refused.
    void saveAndCancel()
    {
        const QByteArray links = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<AlarmLink>\n<AlarmSet>\n"
                                 "<VideoLost Enable=\"1\" Sound=\"0\" Capture=\"1\" SoundPath=\"x.wav\" Other=\"kept\" />\n"
                                 "</AlarmSet>\n<AlarmDevice DevID=\"10\" Channel=\"0\" ChannelType=\"0\">\n"
                                 "<MotionDetecet AlarmRecord=\"1\" TimeBefore=\"10\" TimeAfter=\"40\" Emap=\"0\" "
                                 "Capture=\"0\" Sound=\"1\">\n"
                                 "<Policy DevID=\"77\" Channel=\"0\" window=\"0\" Prepoint=\"0\" stayTime=\"30\" "
                                 "Decoder=\"0\" DecoderChanner=\"-1\" />\n"
                                 "<Policy DevID=\"11\" Channel=\"0\" window=\"1\" Prepoint=\"0\" stayTime=\"30\" "
                                 "Decoder=\"0\" DecoderChanner=\"-1\" />\n"
                                 "</MotionDetecet>\n</AlarmDevice>\n</AlarmLink>\n";
        QVERIFY(Open(links));
        m_list->SetCurrentIndex(0);
        Ui::CAlarmLinkagePage* ui = m_page->Form();
        QCOMPARE(Column(0), QStringList{"Yard"}); // device 77 is gone: not listed
        QVERIFY(ui->m_btnSound->isChecked());
        QVERIFY(ui->m_ckLinkSave->isChecked());
        QCOMPARE(ui->m_cmbTimeAfter->currentText(), QString("40"));

        // Edits of two types, then Cancel.
        DoubleClick(kMany, 3);
        ui->m_cmbAlarmType->setCurrentIndex(2); // video loss: no item yet
        QVERIFY(ui->m_groupBoxLinkSave->isHidden());
        QCOMPARE(ui->m_cmbTimeAfter->currentText(), QString("20"));
        DoubleClick(kMany, 4);
        m_page->slot_btnCancel();
        QCOMPARE(Table()->rowCount(), 0);
        QVERIFY(!m_page->EditSource()->FindLinkItem(3));
        QCOMPARE(m_page->EditSource()->FindLinkItem(1)->PolicyCount(), 2);

        // Save of a type without cameras.
        m_page->slot_btnSave();
        QCOMPARE(m_prompts->Texts().last(), Tr("Tip.Please add at least one linkage object!"));

        // Motion: one camera more, picture on; Save while the backup program
        // runs: the file holds the change when the question comes.
        ui->m_cmbAlarmType->setCurrentIndex(0);
        DoubleClick(kMany, 3);
        ui->m_btnAlarmCap->setChecked(true);
        CAppContext::Instance()->m_backupState = 2;
        QByteArray fileAtQuestion;
        QSignalSpy pageCommands(m_page, SIGNAL(sig_sendBackProgressInfo(int)));
        TipsDlg::SetScript([&](const QString&, const QString&, bool, int) {
            fileAtQuestion = ReadFile(UserFile());
            return 1;
        });
        m_page->slot_btnSave();
        TipsDlg::SetScript(TipsDlg::Script());
        CAppContext::Instance()->m_backupState = 0;
        QVERIFY(fileAtQuestion.contains("DevID=\"12\""));
        QVERIFY(!pageCommands.isEmpty());
        QCOMPARE(pageCommands.last().at(0).toInt(), 4);
        CAlarmLinkConfig saved;
        QCOMPARE(saved.Load(UserFile().toUtf8().constData()), 0);
        CAlarmLinkItem* motion = saved.FindDevice(kFour, 0, 0)->FindLinkItem(1);
        QCOMPARE(motion->PolicyCount(), 3);
        QVERIFY(motion->HasPolicy(77, 0));
        QCOMPARE(motion->Capture, int16_t(1));
        QCOMPARE(motion->TimeAfter, int16_t(40));
        // Recording on with its time as stored: the pre-alarm time, which
        // the page does not offer, stays as it was read.
        QCOMPARE(motion->TimeBefore, int16_t(10));
        QVERIFY(ReadFile(UserFile()).contains("Other=\"kept\""));

        // Another post-alarm time: the pre-alarm time becomes the hidden 0.
        ui->m_cmbTimeAfter->setCurrentIndex(ui->m_cmbTimeAfter->findText("60"));
        m_page->slot_btnSave();
        QCOMPARE(saved.Load(UserFile().toUtf8().constData()), 0);
        motion = saved.FindDevice(kFour, 0, 0)->FindLinkItem(1);
        QCOMPARE(motion->TimeAfter, int16_t(60));
        QCOMPARE(motion->TimeBefore, int16_t(0));
    }

    // Another source, added or chosen from the list, shows its own linkage:
    // the form that a chosen row of the previous source filled goes back to
    // its defaults, and a camera linked to the new source takes none of the
    // previous source's window, preset, stay time, decoder or output, in the
    // data store and in the file. The previous source keeps its own.
    void anotherSourceShowsItsOwnLinkage()
    {
        QVERIFY(Open());
        Ui::CAlarmLinkagePage* ui = m_page->Form();
        auto formShowsDefaults = [&] {
            return ui->m_cmbWndNo->currentIndex() == 0 && ui->m_editStayTime->text() == QLatin1String("20")
                && ui->m_spPreset->currentIndex() == 0 && ui->m_cmbDecoder->currentIndex() == 0
                && ui->m_cmbDecoderChannel->currentIndex() == 0 && m_page->CurrentRow() == -1;
        };
        // Source A: one camera in window 4, preset 7, stay 60, output 3 of
        // the second decoder.
        Add(kFour, 1);
        DoubleClick(kYard, 0);
        Select(0);
        Pick(ui->m_cmbWndNo, 4);
        Pick(ui->m_spPreset, 7);
        ui->m_editStayTime->clear();
        QTest::keyClicks(ui->m_editStayTime, "60");
        Pick(ui->m_cmbDecoder, 2);
        Pick(ui->m_cmbDecoderChannel, 3);
        m_page->slot_btnSave();
        QCOMPARE(Table()->item(0, CAlarmLinkagePage::COL_WALL)->text(), QString("Dec:3"));

        // Source B added: an empty table and the form's defaults.
        Add(kFour, 2);
        QCOMPARE(m_page->WorkSource(), m_list->WorkingConfig()->FindDevice(kFour, 2, 0));
        QCOMPARE(Table()->rowCount(), 0);
        QVERIFY2(formShowsDefaults(), qPrintable(QStringLiteral("window %1, stay %2, preset %3, decoder %4, output %5")
                                                     .arg(ui->m_cmbWndNo->currentText(), ui->m_editStayTime->text(),
                                                          ui->m_spPreset->currentText(), ui->m_cmbDecoder->currentText(),
                                                          ui->m_cmbDecoderChannel->currentText())));
        DoubleClick(kMany, 0);
        m_page->slot_btnSave();

        // A chosen again with its row, then B chosen from the list.
        m_list->SetCurrentIndex(0);
        Select(0);
        QCOMPARE(ui->m_cmbWndNo->currentIndex(), 4);
        QCOMPARE(ui->m_cmbDecoderChannel->currentIndex(), 3);
        m_list->SetCurrentIndex(1);
        QCOMPARE(m_page->WorkSource()->Channel(), int16_t(2));
        QVERIFY(formShowsDefaults());
        DoubleClick(kMany, 1);
        m_page->slot_btnSave();

        auto check = [&](CAlarmLinkConfig* config, const char* where) {
            const QByteArray place(where);
            CAlarmDevice* a = config->FindDevice(kFour, 1, 0);
            CAlarmDevice* b = config->FindDevice(kFour, 2, 0);
            QVERIFY2(a && b && a->FindLinkItem(1) && b->FindLinkItem(1), place.constData());
            CAlarmPolicy p;
            QVERIFY2(a->FindLinkItem(1)->FindPolicy(kYard, 0, &p) == 0, place.constData());
            QVERIFY2(p.window == 3 && p.Prepoint == 7 && p.stayTime == 60 && p.Decoder == uint32_t(kDecB)
                         && p.DecoderChanner == 2, place.constData());
            QCOMPARE(a->FindLinkItem(1)->PolicyCount(), 1);
            QCOMPARE(b->FindLinkItem(1)->PolicyCount(), 2);
            for (int channel = 0; channel < 2; ++channel) {
                QVERIFY2(b->FindLinkItem(1)->FindPolicy(kMany, channel, &p) == 0, place.constData());
                QVERIFY2(p.window == channel && p.Prepoint == 0 && p.stayTime == 20 && p.Decoder == 0
                             && p.DecoderChanner == -1,
                         qPrintable(QStringLiteral("%1: camera %2 has window %3, preset %4, stay %5, decoder %6:%7")
                                        .arg(where).arg(channel).arg(p.window).arg(p.Prepoint).arg(p.stayTime)
                                        .arg(p.Decoder).arg(p.DecoderChanner)));
            }
        };
        CDataManager* store = CDataManager::Instance();
        store->LockAlarmLink();
        check(store->AlarmLinkConfig(), "store");
        store->UnlockAlarmLink();
        CAlarmLinkConfig saved;
        QCOMPARE(saved.Load(UserFile().toUtf8().constData()), 0);
        check(&saved, "alarmlink.xml");
    }

    // A write that fails is shown, and no restart of the running backup
    // program is offered; the alarms stay linked as the file says, the list
    // keeps its copy and the next save writes it.
    void failedWrite()
    {
        QVERIFY(Open());
        QVERIFY(QDir().mkpath(UserFile() + "/blocked"));
        Add(kFour, 0);
        DoubleClick(kYard, 0);
        m_prompts->Clear();
        CAppContext::Instance()->m_backupState = 2;
        m_page->slot_btnSave();
        CAppContext::Instance()->m_backupState = 0;
        {
            CDataManager* store = CDataManager::Instance();
            store->LockAlarmLink();
            const CAlarmDevice* source = store->AlarmLinkConfig()->FindDevice(kFour, 0, 0);
            const bool linked = source && source->FindLinkItem(1);
            store->UnlockAlarmLink();
            QVERIFY(!linked);
        }
        QCOMPARE(m_prompts->Texts(), QStringList{SaveFailureWords(UserFile(), FileCause::InputOutput) + " "
                                                 + Tr("Tip.The alarm links could not be saved!")});
        QVERIFY(m_list->LastSaveResult() != 0);
        QVERIFY(m_list->WorkingConfig()->FindDevice(kFour, 0, 0)->FindLinkItem(1));
        QVERIFY(QDir(UserFile()).removeRecursively());
        m_list->slot_saveAlarmSource();
        QCOMPARE(m_list->LastSaveResult(), 0);
        CAlarmLinkConfig saved;
        QCOMPARE(saved.Load(UserFile().toUtf8().constData()), 0);
        QVERIFY(saved.FindDevice(kFour, 0, 0)->FindLinkItem(1)->HasPolicy(kYard, 0));
    }
};

QTEST_MAIN(TestAlarmsLinkage)
#include "tst_alarms_linkage.moc"
