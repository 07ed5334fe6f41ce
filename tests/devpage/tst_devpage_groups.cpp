// The group tree of the device page and the video-group dialog: prompts of
// add, rename and delete, byte-exact duplicate names, the top group kept by
// a delete (in the store and in data.xml), the menu, and the dialog's list.
#include "tests/devpage/DevPageTestUtil.h"
#include "tests/common/TypeText.h"

#include "pages/devices/GroupAddDialog.h"
#include "pages/devices/GroupManagerWidget.h"
#include "pages/devices/VideoGroupAddDialog.h"
#include "ui_GroupAddDialog.h"
#include "ui_GroupManagerWidget.h"
#include "ui_VideoGroupAddDialog.h"
#include "widgets/FieldNote.h"
#include "widgets/TreeItemNode.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTreeWidget>

#include <limits>

using namespace DevPageTest;

namespace {

QString Tree(QTreeWidgetItem* item)
{
    QString out = item->text(0);
    if (item->childCount()) {
        QStringList children;
        for (int i = 0; i < item->childCount(); ++i)
            children << Tree(item->child(i));
        out += "(" + children.join(' ') + ")";
    }
    return out;
}

QString TreeOf(CGroupManagerWidget& panel)
{
    QTreeWidget* t = panel.Form()->m_groupTree;
    return t->topLevelItemCount() ? Tree(t->topLevelItem(0)) : QString();
}

} // namespace

class TestDevpageGroups : public QObject
{
    Q_OBJECT
    Fixture m_f;
    Recorded m_r;

    // The name dialog answers with `name` (accepted) or is cancelled.
    void NameDialog(const QString& name, bool accept = true)
    {
        m_r.dialog = [name, accept](QDialog* d) {
            auto* g = qobject_cast<CGroupAddDialog*>(d);
            if (!g || !accept)
                return 0;
            if (!g->Form()->m_edGroupName->text().isEmpty())   // the name field starts empty
                return 0;
            // Typed into the dialog's field, and its OK pressed.
            TypeText(g->Form()->m_edGroupName, name);
            QTest::mouseClick(g->Form()->m_btnOK, Qt::LeftButton);
            return d->result();
        };
    }

private slots:
    void init()
    {
        m_f.Stop();
        QVERIFY(m_f.Start());
        m_r = Recorded();
    }
    void cleanupTestCase() { m_f.Stop(); }

    void addRenameDeletePrompts_data()
    {
        QTest::addColumn<QString>("op");       // add, edit, del
        QTest::addColumn<bool>("current");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prompt");   // "title|key" or empty
        QTest::addColumn<QString>("tree");
        QTest::newRow("add without a current group") << "add" << false << "X" << "Prompt|Tip.Please select the father group!" << "Devices(Yard)";
        QTest::newRow("add, empty name") << "add" << true << "" << "Dev.Dev manage|Tip.Group name should not be empty!" << "Devices(Yard)";
        QTest::newRow("add") << "add" << true << "Gate" << "" << "Devices(Yard Gate)";
        QTest::newRow("add, the same bytes") << "add" << true << "Yard" << "Dev.Dev manage|Tip.A group of this name exists!" << "Devices(Yard)";
        QTest::newRow("add, other case") << "add" << true << "yard" << "" << "Devices(Yard yard)";
        QTest::newRow("add, leading blank") << "add" << true << " Yard" << "" << "Devices(Yard  Yard)";
        QTest::newRow("rename to a taken name") << "edit" << true << "Devices" << "" << "Devices(Devices)";
        QTest::newRow("rename, empty") << "edit" << true << "" << "Dev.Dev manage|Tip.Group name should not be empty!" << "Devices(Yard)";
        QTest::newRow("add, blanks only") << "add" << true << "   " << "Dev.Dev manage|Tip.Group name should not be empty!" << "Devices(Yard)";
        QTest::newRow("rename, blanks only") << "edit" << true << "  " << "Dev.Dev manage|Tip.Group name should not be empty!" << "Devices(Yard)";
        QTest::newRow("delete without a current group") << "del" << false << "" << "Prompt|Tip.Please select the group to delete!" << "Devices(Yard)";
    }
    void addRenameDeletePrompts()
    {
        QFETCH(QString, op);
        QFETCH(bool, current);
        QFETCH(QString, name);
        QFETCH(QString, prompt);
        QFETCH(QString, tree);
        const int yard = Fixture::AddGroup("Yard", 1);
        CGroupManagerWidget panel(nullptr, RecordingPorts(m_r));
        if (current)
            panel.Form()->m_groupTree->setCurrentItem(panel.ItemOfGroup(op == "add" ? 1 : yard));
        NameDialog(name);
        const QByteArray dataFile = TestTree::ProgramTree::ReadFile(m_f.DataFilePath());
        if (op == "add")
            QTest::mouseClick(panel.Form()->m_btnAdd, Qt::LeftButton);
        else if (op == "edit")
            panel.slot_EditGroup();
        else
            panel.slot_DelGroup();
        QStringList expected;
        if (!prompt.isEmpty())
            expected << Tr(prompt.section('|', 0, 0).toUtf8().constData()) + "|"
                            + Tr(prompt.section('|', 1).toUtf8().constData());
        QCOMPARE(m_r.prompts, expected);
        QCOMPARE(TreeOf(panel), tree);
        if (!prompt.isEmpty())   // refused: data.xml as it was
            QCOMPARE(TestTree::ProgramTree::ReadFile(m_f.DataFilePath()), dataFile);
        // The store holds what the tree shows.
        CGroupManagerWidget fresh(nullptr, RecordingPorts(m_r));
        QCOMPARE(TreeOf(fresh), tree);
    }

    // Deleting the top group keeps it with its item and takes what is below
    // (groups, devices) out of the store and data.xml; a group below goes
    // whole. The page is told the group the tree highlights afterwards: the
    // top group in both cases (the deleted group's parent).
    void deleteKeepsTheTopGroup_data()
    {
        QTest::addColumn<bool>("top");
        QTest::newRow("the top group") << true;
        QTest::newRow("a group below") << false;
    }
    void deleteKeepsTheTopGroup()
    {
        QFETCH(bool, top);
        const int yard = Fixture::AddGroup("Yard", 1);
        const int shed = Fixture::AddGroup("Shed", yard);
        const int kept = Fixture::AddDevice("kept", "10.0.0.1", 1, 1);
        const int inYard = Fixture::AddDevice("y", "10.0.0.2", 1, yard);
        const int inShed = Fixture::AddDevice("s", "10.0.0.3", 1, shed);
        CGroupManagerWidget panel(nullptr, RecordingPorts(m_r));
        panel.resize(220, 500);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTreeWidget* groups = panel.Form()->m_groupTree;
        groups->expandAll();
        // As the operator deletes: a click on the group's row, then on
        // "Del Group".
        const QRect row = groups->visualItemRect(panel.ItemOfGroup(top ? 1 : yard));
        QTest::mouseClick(groups->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QCOMPARE(groups->currentItem(), panel.ItemOfGroup(top ? 1 : yard));
        QSignalSpy chosen(&panel, &CGroupManagerWidget::sig_selOrg);
        m_r.answer = 1;
        QTest::mouseClick(panel.Form()->m_btnDel, Qt::LeftButton);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(panel.Form()->m_groupTree->currentItem(), panel.ItemOfGroup(1));
        QCOMPARE(chosen[0][0].value<ulong>(), ulong(1));
        QCOMPARE(TreeOf(panel), QStringLiteral("Devices"));
        CDataManager* store = CDataManager::Instance();
        DEVICE_INFO d;
        QCOMPARE(store->CopyDevice(kept, d), !top);
        QVERIFY(!store->CopyDevice(inYard, d) && !store->CopyDevice(inShed, d));
        ORG_INFO g;
        QCOMPARE(store->GetGroup(1, g), 0);
        QVERIFY(g.ChildList.empty());
        QCOMPARE(store->SaveDataFile(), 0);
        const QByteArray xml = TestTree::ProgramTree::ReadFile(m_f.DataFilePath());
        QVERIFY2(xml.contains("OrgName=\"Devices\""), xml.constData());
        QVERIFY(!xml.contains("Yard") && !xml.contains("Shed"));
        QCOMPARE(xml.contains("\"kept\""), !top);
    }

    // The menu offers add, delete, rename in this order and runs the chosen one.
    void menuRunsTheChosenEntry()
    {
        Fixture::AddGroup("Yard", 1);
        QStringList offered;
        DevicePagePorts ports = RecordingPorts(m_r);
        ports.runMenu = [&offered](QMenu* menu, const QPoint&) -> QAction* {
            for (QAction* a : menu->actions())
                offered << QString::number(a->data().toInt());
            QAction* chosen = menu->actions().value(2);
            chosen->trigger();
            return chosen;
        };
        CGroupManagerWidget panel(nullptr, ports);
        panel.Form()->m_groupTree->setCurrentItem(panel.ItemOfGroup(2));
        NameDialog("Renamed");
        panel.slot_rclickTree(nullptr, 0);
        QCOMPARE(offered, (QStringList{"319", "318", "320"}));
        QCOMPARE(TreeOf(panel), QStringLiteral("Devices(Renamed)"));
        QCOMPARE(DevicePage::GroupName(2), QStringLiteral("Renamed"));
    }

    // Names are limited to the 63 bytes a group's name holds.
    void nameLimitedByBytes()
    {
        CGroupAddDialog dialog;
        int pos = 0;
        QString ok(21, QChar(0x4E2D));     // 63 bytes
        QCOMPARE(dialog.Form()->m_edGroupName->validator()->validate(ok, pos), QValidator::Acceptable);
        QString over(31, QChar(0x4E2D));   // 93 bytes: cut to the 21 signs that fit
        pos = over.size();
        QCOMPARE(dialog.Form()->m_edGroupName->validator()->validate(over, pos), QValidator::Acceptable);
        QCOMPARE(over, ok);
    }

    // A name pasted (Ctrl+V) into the group dialog that its record cannot
    // hold is cut to the 63 bytes at a whole character, never inside one,
    // and the field says so; the group is added with the name the field
    // showed, in the tree and in data.xml.
    void pastedNamesCutWithAWord_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("paste");
        QTest::addColumn<QString>("kept");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("1000 letters") << "" << QString(1000, 'g') << QString(63, 'g');
        QTest::newRow("20 emoji") << "" << emoji.repeated(20) << emoji.repeated(15);
        QTest::newRow("an emoji after 62 letters") << QString(62, 'g') << emoji << QString(62, 'g');
        QTest::newRow("40 Cyrillic letters after 'Hall '") << "Hall " << QString(40, QChar(0x0416))
                                                           << "Hall " + QString(29, QChar(0x0416));
    }
    void pastedNamesCutWithAWord()
    {
        QFETCH(QString, before);
        QFETCH(QString, paste);
        QFETCH(QString, kept);
        CGroupManagerWidget panel(nullptr, RecordingPorts(m_r));
        panel.Form()->m_groupTree->setCurrentItem(panel.ItemOfGroup(1));
        QString tip;
        m_r.dialog = [&](QDialog* d) {
            auto* g = qobject_cast<CGroupAddDialog*>(d);
            if (!g)
                return 0;
            g->show();
            QLineEdit* edit = g->Form()->m_edGroupName;
            edit->setFocus();
            TypeText(edit, before);
            CFieldNote::HideNote();
            QApplication::clipboard()->setText(paste);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            tip = CFieldNote::ShownText();
            CFieldNote::HideNote();
            if (edit->text() != kept)
                return 0;
            QTest::mouseClick(g->Form()->m_btnOK, Qt::LeftButton);
            return d->result();
        };
        QTest::mouseClick(panel.Form()->m_btnAdd, Qt::LeftButton);
        QCOMPARE(tip, Tr("Dev.The field holds at most %1 bytes").arg(63));
        QVERIFY2(m_r.prompts.isEmpty(), qPrintable(m_r.prompts.join(';')));
        QCOMPARE(TreeOf(panel), "Devices(" + kept + ")");
        QCOMPARE(CDataManager::Instance()->SaveDataFile(), 0);
        const QByteArray xml = TestTree::ProgramTree::ReadFile(m_f.DataFilePath());
        QVERIFY2(xml.contains("OrgName=\"" + kept.toUtf8() + "\""), xml.constData());
    }

    // The video-group dialog lists video groups only, by ascending id, and
    // hands back what was chosen or typed.
    void videoGroupDialogList()
    {
        auto add = [](const char* name, int type) {
            ORG_INFO g;
            g.OrgType = type;
            DEVICE_INFO::SetText(g.OrgName, name);
            return CDataManager::Instance()->AddGroup(g);
        };
        add("Zeta", 1);
        add("Area", 0);
        add("Alpha", 1);
        QString name;
        QVERIFY(CVideoGroupAddDialog::AskName(name, [](QDialog* d) {
            auto* v = qobject_cast<CVideoGroupAddDialog*>(d);
            QStringList items;
            for (int i = 0; i < v->Form()->m_cmb->count(); ++i)
                items << v->Form()->m_cmb->itemText(i);
            if (items != QStringList{"Zeta", "Alpha"})
                return 0;
            v->Form()->m_cmb->setEditText("typed");
            v->slot_btnOk();
            return d->result();
        }));
        QCOMPARE(name, QStringLiteral("typed"));
        QVERIFY(!CVideoGroupAddDialog::AskName(name, [](QDialog*) { return 0; }));
    }

    // A catalogue whose ids are used up refuses new groups and devices
    // rather than numbering past the end.
    void idsUsedUp()
    {
        ORG_INFO last;
        last.ID = std::numeric_limits<int32_t>::max();
        last.OrgID = 1;
        DEVICE_INFO::SetText(last.OrgName, "Last");
        CDataManager* store = CDataManager::Instance();
        QCOMPARE(store->AddGroup(last), last.ID);
        CGroupManagerWidget panel(nullptr, RecordingPorts(m_r));
        panel.Form()->m_groupTree->setCurrentItem(panel.ItemOfGroup(1));
        NameDialog("One more");
        panel.slot_AddGroup();
        QCOMPARE(m_r.prompts, QStringList{Tr("Dev.Dev manage") + "|" + Tr("Tip.Add Group error!")});
        QCOMPARE(Fixture::AddDevice("cam", "10.0.0.1", 80, 1), -1);
        DEVICE_INFO d;
        QVERIFY(!store->CopyDevice(0, d));
    }
};

QTEST_MAIN(TestDevpageGroups)
#include "tst_devpage_groups.moc"
