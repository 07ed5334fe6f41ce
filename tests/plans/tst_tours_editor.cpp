// The tour-plan editor and task list in the business shell, on a program
// tree's user, on a display: channels dragged from the editor's own device
// tree onto a window table (the real model's drag), saving a new task into
// MonitorScheme.xml with its notice, window counts, the stay-time rule, the
// name rules (blanks at a name's ends make no other name and are not kept),
// the running task shown read-only, save all by id, deleting with the
// entries' close crosses (the task then chosen the one bold entry; a lit
// cross dark again when the real pointer leaves it for the Name field,
// another task or the list's empty area, or the list is hidden) and the channel rows' remove buttons (pressed with the pointer), the
// channels' preset positions kept through saves and table changes, a scheme
// cut in the middle (its whole tours listed, a new one's id above every id
// of the file and its kept copies), and a save the file refuses.
#include "tests/common/KitClicks.h"
#include "tests/common/ListCross.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/TypeText.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/plans/PlansTestUtil.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/FileCause.h"
#include "core/XmlMonitorScheme.h"
#include "pages/live/MyDeviceListModel.h"
#include "pages/plans/MonitorPlanTable.h"
#include "pages/plans/MonitorPlanWidget.h"
#include "pages/plans/MonitorTaskList.h"
#include "pages/shell/BusManagePage.h"
#include "widgets/FilterTreeView.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSpinBox>
#include "widgets/ToolBox.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

namespace {

const int kCam1 = 10;
const int kCam2 = 11;

QString Text(const char* key)
{
    return CInitLanguage::Instance()->GetString(QString::fromUtf8(key));
}

const char kSchemeABN2[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme><Tasks idCreator=\"3\">"
    "<Task id=\"1\" name=\"A\" windows=\"1\"><Window wndNO=\"1\"><Channel id=\"10\" no=\"0\" subStream=\"1\" timeSpan=\"10\" presetPos=\"0\" /></Window></Task>"
    "<Task id=\"2\" name=\"B\" windows=\"1\"><Window wndNO=\"1\" /></Task>"
    "<Task id=\"3\" name=\"N2\" windows=\"1\"><Window wndNO=\"1\" /></Task>"
    "</Tasks></MonitorScheme>\n";

const char kSchemeAB[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme><Tasks idCreator=\"2\">"
    "<Task id=\"1\" name=\"A\" windows=\"1\"><Window wndNO=\"1\" /></Task>"
    "<Task id=\"2\" name=\"B\" windows=\"1\"><Window wndNO=\"1\" /></Task>"
    "</Tasks></MonitorScheme>\n";

// The screen as it is now, for a look at it.
void SaveScreen(const QString& name)
{
    const QString folder = qEnvironmentVariable("VANTOR_E2E_OUT", QDir::tempPath() + "/vantor-e2e") + "/tours-editor";
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + QString(name).replace(QRegularExpression("[^A-Za-z0-9-]+"), "-") + ".png");
}

} // namespace

using PlansTest::Notices;

class TestToursEditor : public QObject
{
    Q_OBJECT

    TestTree::ProgramTree m_tree;
    QStringList m_prompts;
    std::unique_ptr<CBusManagePage> m_shell;
    CMonitorTaskList* m_list = nullptr;
    CMonitorPlanWidget* m_editor = nullptr;

    QString SchemePath() const { return m_tree.UserDir(QStringLiteral("admin")) + "/MonitorScheme.xml"; }
    // The shell made afresh on the scheme the file holds (empty: none).
    void OpenShell(const QByteArray& scheme)
    {
        m_shell.reset();
        QFile::remove(SchemePath());
        if (!scheme.isEmpty())
            QVERIFY(TestTree::ProgramTree::WriteFile(SchemePath(), scheme));
        CDataManager::Instance()->MonitorScheme()->Load(SchemePath().toUtf8().constData());
        m_shell.reset(new CBusManagePage);
        m_shell->resize(1200, 700);
        m_shell->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_shell.get()));
        m_shell->ToolBox()->setCurrentItem(0);
        m_list = qobject_cast<CMonitorTaskList*>(m_shell->EntryWidget(BUS_PAGE_TOURPLAN));
        m_editor = qobject_cast<CMonitorPlanWidget*>(m_shell->Page(BUS_PAGE_TOURPLAN));
        QVERIFY(m_list && m_editor);
    }
    void Drag(int device, QWidget* target) { QVERIFY(PlansTest::DragChannel(m_shell.get(), m_editor, device, target)); }
    void SetStay(int h, int m, int s)
    {
        m_editor->HourSpin()->setValue(h);
        m_editor->MinuteSpin()->setValue(m);
        m_editor->onHourMinSpanEdited();
        m_editor->SecondSpin()->setValue(s);
    }

private slots:
    void initTestCase()
    {
        TestTree::Profile p;
        p.users[0].password = QStringLiteral("tourPw1");
        for (int id : {kCam1, kCam2}) {
            TestTree::Device d;
            d.id = id;
            d.name = id == kCam1 ? QStringLiteral("cam1") : QStringLiteral("cam2");
            p.devices << d;
        }
        QVERIFY(m_tree.Create(p));
        DialogTest::UseTree(m_tree);
        DialogTest::SignInAndLoad(QStringLiteral("admin"), QStringLiteral("tourPw1"));
        if (QTest::currentTestFailed())
            return;
        CMyDeviceListModel::Instance();
        PlansTest::InstallTourPages(&m_prompts);
    }
    void cleanupTestCase()
    {
        m_shell.reset();
        CBusManagePage::ClearCreators();
        CBusManagePage::SetRightsQuery(nullptr);
        TourBackup::InstallPorts(TourBackupPorts());
        CMyDeviceListModel::DestroyInstance();
        DialogTest::DropServices();
    }
    void init()
    {
        m_prompts.clear();
        Notices();
        CAppContext::Instance()->m_tourRunning = 0;
        CAppContext::Instance()->m_runningTourName = std::string();
    }

    // An empty scheme: only the new-item button; the editor disabled. A new
    // task made by two drags is saved with its notice.
    void newTaskByDrops()
    {
        OpenShell(QByteArray());
        QCOMPARE(m_list->count(), 0);
        QVERIFY(!m_editor->isEnabled());
        m_list->newItem();
        QVERIFY(m_editor->isEnabled() && m_editor->IsNew());
        QCOMPARE(m_editor->NameEdit()->text(), Text("New MonitorTask"));
        QCOMPARE(m_editor->WindowCount(), 1);
        SetStay(0, 0, 10);
        m_editor->changeCurrentWnd(1);
        CMonitorPlanTable* table = m_editor->Table(1);
        QCOMPARE(m_editor->CurrentTable(), table);
        Drag(kCam1, table);
        Drag(kCam2, table);
        QCOMPARE(table->RowTexts().size(), 2);
        QCOMPARE(table->RowTexts()[0].mid(0, 5), (QStringList{"10", "cam1", "1", "10", "1"}));
        XMLWindow* w = m_editor->Task()->GetWindow(0);
        QCOMPARE(w->ChannelCount(), 2);
        QCOMPARE(w->ChannelAt(1)->id, kCam2);
        QCOMPARE(w->ChannelAt(1)->presetPos, 0);
        QCOMPARE(w->ChannelAt(1)->timeSpan, 10);
        m_editor->NameEdit()->setText(QStringLiteral("Two"));
        m_editor->SaveCurrentButton()->click();
        QVERIFY(m_prompts.isEmpty());
        XMLTask* stored = CDataManager::Instance()->MonitorScheme()->FindTask(1);
        QVERIFY(stored && QByteArray(stored->GetName()) == "Two");
        QCOMPARE(stored->GetWindow(0)->ChannelCount(), 2);
        QCOMPARE(m_editor->Task()->GetId(), 1);
        QCOMPARE(m_list->CurrentItem()->Caption(), QStringLiteral("Two"));
        QCOMPARE(Notices(), QStringList{Text("Tip.Add new monitor task") + "[Two]"});
        const QByteArray file = TestTree::ProgramTree::ReadFile(SchemePath());
        QVERIFY2(file.contains("name=\"Two\"") && file.contains("<Channel id=\"11\" no=\"0\" subStream=\"1\" timeSpan=\"10\" presetPos=\"0\""),
                 file.constData());
    }

    // Window count 4, then 1: the task keeps its four windows until a table
    // changes; raising the count again shows their channels.
    void windowCounts()
    {
        OpenShell(kSchemeABN2);
        QCOMPARE(m_list->count(), 3);
        XMLTask* a = m_editor->Task();
        QCOMPARE(QByteArray(a->GetName()), QByteArray("A"));
        m_editor->changeWndNum("4");
        QCOMPARE(m_editor->TabBar()->count(), 5);
        m_editor->Table(1)->AddChannelRow(kCam2, 0, 20, 2);
        m_editor->slot_updateTempTask();
        QCOMPARE(a->GetWindowCount(), 4);
        m_editor->changeWndNum("1");
        QCOMPARE(m_editor->TabBar()->count(), 2);
        QCOMPARE(a->GetWindowCount(), 4);
        m_editor->changeWndNum("4");
        QCOMPARE(m_editor->Table(1)->RowTexts().size(), 2);
        m_editor->changeWndNum("1");
        m_editor->slot_updateTempTask();
        QCOMPARE(a->GetWindowCount(), 1);
        // The stay rule: below one minute at least 10 s; 1 min 0 s is 60 s.
        SetStay(0, 0, 3);
        QCOMPARE(m_editor->StayTimeText(), QStringLiteral("10"));
        SetStay(0, 1, 0);
        QCOMPARE(m_editor->StayTimeText(), QStringLiteral("60"));
    }

    // Names: 1 to 63 characters within 63 UTF-8 bytes, unique in the scheme,
    // also when a saved task is renamed.
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prompt");
        // Each refusal gives the reason that applies: no name, too many
        // characters, or too many bytes for the stored name's 63.
        const QString tooManyBytes = Text("Tip.Task name is longer than 63 bytes!");
        QTest::newRow("empty") << QString() << Text("Tip.Task name is empty or longer than 64!");
        QTest::newRow("blanks only") << QStringLiteral("   ") << Text("Tip.Task name is empty or longer than 64!");
        QTest::newRow("63 characters") << QString(63, 'x') << QString();
        QTest::newRow("64 characters") << QString(64, 'x') << Text("Tip.Task name is longer than 63 characters!").arg(64);
        QTest::newRow("32 accented letters, 64 bytes") << QString(32, QChar(0xe9)) << tooManyBytes.arg(64);
        QTest::newRow("32 Cyrillic letters, 64 bytes") << QString(32, QChar(0x0416)) << tooManyBytes.arg(64);
        QTest::newRow("31 Cyrillic letters, 62 bytes") << QString(31, QChar(0x0416)) << QString();
        QTest::newRow("16 emoji, 64 bytes") << QString::fromUtf8(QByteArray("\xF0\x9F\x98\x80").repeated(16)) << tooManyBytes.arg(64);
        // A family of joined emoji is one character (five code points).
        const QByteArray family("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
        QTest::newRow("13 families of joined emoji, 234 bytes") << QString::fromUtf8(family.repeated(13)) << tooManyBytes.arg(234);
        QTest::newRow("15 emoji and a letter, 61 bytes") << QString::fromUtf8(QByteArray("\xF0\x9F\x98\x80").repeated(15) + "x") << QString();
        QTest::newRow("another task's") << QStringLiteral("B") << Text("Tip.This task has exits!");
        // Blanks at the ends make no other name: the list would show two
        // entries reading the same.
        QTest::newRow("another task's between blanks") << QStringLiteral(" B ") << Text("Tip.This task has exits!");
        QTest::newRow("another task's after blanks") << QStringLiteral("   N2") << Text("Tip.This task has exits!");
        QTest::newRow("another task's before blanks") << QStringLiteral("A  ") << Text("Tip.This task has exits!");
        QTest::newRow("blanks inside make another") << QStringLiteral("N 2") << QString();
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, prompt);
        OpenShell(kSchemeABN2);
        // A new task, and task A renamed after it was saved under a new name.
        m_list->newItem();
        const QByteArray file = TestTree::ProgramTree::ReadFile(SchemePath());
        m_editor->NameEdit()->clear();
        TypeText(m_editor->NameEdit(), name);
        QCOMPARE(m_editor->NameEdit()->text(), name);
        QTest::mouseClick(m_editor->SaveCurrentButton(), Qt::LeftButton);
        QCOMPARE(m_prompts, prompt.isEmpty() ? QStringList() : QStringList{prompt});
        if (!prompt.isEmpty())   // refused: the scheme's file as it was
            QCOMPARE(TestTree::ProgramTree::ReadFile(SchemePath()), file);
        m_prompts.clear();
        m_list->SetCurrentIndex(0);
        m_list->newItem();
        m_editor->NameEdit()->setText(QStringLiteral("Fresh"));
        m_editor->SaveCurrentButton()->click();
        QVERIFY(m_prompts.isEmpty());
        QVERIFY(m_editor->NameEdit()->isEnabled());
        m_editor->NameEdit()->setText(QStringLiteral("A"));
        m_editor->SaveCurrentButton()->click();
        QCOMPARE(m_prompts, QStringList{Text("Tip.This task has exits!")});
    }

    // A new tour's name is kept without the blanks at its ends (the entry,
    // the file and the notice read it so); a name stored with them by an
    // older file stays as it is, and counts as the name without them.
    void namesTrimmed()
    {
        const char scheme[] =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme><Tasks idCreator=\"2\">"
            "<Task id=\"1\" name=\" Old \" windows=\"1\"><Window wndNO=\"1\" /></Task>"
            "<Task id=\"2\" name=\"B\" windows=\"1\"><Window wndNO=\"1\" /></Task>"
            "</Tasks></MonitorScheme>\n";
        OpenShell(scheme);
        m_list->newItem();
        m_editor->NameEdit()->clear();
        TypeText(m_editor->NameEdit(), QStringLiteral("  T2 "));
        QTest::mouseClick(m_editor->SaveCurrentButton(), Qt::LeftButton);
        QVERIFY2(m_prompts.isEmpty(), qPrintable(m_prompts.join('|')));
        QCOMPARE(m_editor->NameEdit()->text(), QStringLiteral("T2"));
        QCOMPARE(m_list->CurrentItem()->Caption(), QStringLiteral("T2"));
        QCOMPARE(QByteArray(CDataManager::Instance()->MonitorScheme()->FindTask(3)->GetName()), QByteArray("T2"));
        QCOMPARE(Notices(), QStringList{Text("Tip.Add new monitor task") + "[T2]"});
        QVERIFY(TestTree::ProgramTree::ReadFile(SchemePath()).contains("name=\"T2\""));
        // Neither "T2" nor "Old" may be taken again, with blanks or without.
        for (const char* taken : {"T2", " T2", "Old", " Old "}) {
            m_list->newItem();
            const QByteArray file = TestTree::ProgramTree::ReadFile(SchemePath());
            m_editor->NameEdit()->clear();
            TypeText(m_editor->NameEdit(), QString::fromLatin1(taken));
            QTest::mouseClick(m_editor->SaveCurrentButton(), Qt::LeftButton);
            QCOMPARE(m_prompts, QStringList{Text("Tip.This task has exits!")});
            QCOMPARE(TestTree::ProgramTree::ReadFile(SchemePath()), file);
            m_prompts.clear();
        }
        // The older task saved again keeps its name byte for byte.
        m_list->SetCurrentIndex(0);
        QCOMPARE(m_editor->NameEdit()->text(), QStringLiteral(" Old "));
        QTest::mouseClick(m_editor->SaveCurrentButton(), Qt::LeftButton);
        QVERIFY(m_prompts.isEmpty());
        QCOMPARE(QByteArray(CDataManager::Instance()->MonitorScheme()->FindTask(1)->GetName()), QByteArray(" Old "));
        QVERIFY(TestTree::ProgramTree::ReadFile(SchemePath()).contains("name=\" Old \""));
    }

    // The running task: drops, row removals (the row's remove button) and
    // saves refused, the name not passed on; Clear still empties the copy;
    // deleting it with its close cross refused, the file untouched.
    void runningTaskReadOnly()
    {
        OpenShell(kSchemeABN2);
        CAppContext::Instance()->m_tourRunning = 1;
        CAppContext::Instance()->m_runningTourName = std::string("A");
        m_list->SetCurrentIndex(1);
        m_list->SetCurrentIndex(0);
        QVERIFY(!m_editor->Editable());
        QSignalSpy names(m_editor, &CMonitorPlanWidget::taskNameChanged);
        m_editor->changeCurrentWnd(1);
        Drag(kCam2, m_editor->Table(1));
        QCOMPARE(m_editor->Table(1)->RowTexts().size(), 1);
        QVERIFY(KitClicks::PressRemoveButton(m_editor->Table(1)->Rows().first()));
        QCOMPARE(m_editor->Table(1)->RowTexts().size(), 1);
        QCOMPARE(m_editor->Task()->GetWindow(0)->ChannelCount(), 1);
        m_editor->SaveCurrentButton()->click();
        QCOMPARE(names.size(), 0);
        QCOMPARE(m_prompts, QStringList(QVector<QString>(3, Text("Tip.Please first stop the task!")).toList()));
        m_editor->ClearButton()->click();
        QCOMPARE(m_editor->Task()->GetWindow(0)->ChannelCount(), 0);
        QCOMPARE(CDataManager::Instance()->MonitorScheme()->FindTask(1)->GetWindow(0)->ChannelCount(), 1);
        const QByteArray before = TestTree::ProgramTree::ReadFile(SchemePath());
        QVERIFY(KitClicks::PressCloseCross(m_list->ItemAt(0)));
        QCOMPARE(m_list->count(), 3);
        QCOMPARE(m_list->ItemAt(0)->Caption(), QStringLiteral("A"));
        QCOMPARE(m_prompts.size(), 4);
        QCOMPARE(m_prompts.last(), Text("Tip.Please first stop the task!"));
        QVERIFY(CDataManager::Instance()->MonitorScheme()->FindTask(1));
        QCOMPARE(TestTree::ProgramTree::ReadFile(SchemePath()), before);
        QVERIFY(Notices().isEmpty());
    }

    // Save all matches by id: items A, B, N1 (never saved), N2 (saved, id 3)
    // against the scheme A, B, N2 store no second copy of N2, take up the
    // edits of B and leave N1 unsaved.
    void saveAllById()
    {
        OpenShell(kSchemeAB);
        m_list->newItem();
        CMyListItem* n1 = m_list->CurrentItem();
        m_list->newItem();
        m_editor->NameEdit()->setText(QStringLiteral("N2"));
        m_editor->SaveCurrentButton()->click();
        XMLMonitorScheme* scheme = CDataManager::Instance()->MonitorScheme();
        QCOMPARE(scheme->TaskCount(), 3);
        CMonitorPlanWidget::TaskOf(m_list->ItemAt(1))->GetWindow(0)->AddChannel(kCam2, 0, 1, 30, 0);
        m_editor->SaveAllButton()->click();
        QCOMPARE(scheme->TaskCount(), 3);
        QCOMPARE(scheme->FindTask(2)->GetWindow(0)->ChannelCount(), 1);
        QCOMPARE(CMonitorPlanWidget::TaskOf(n1)->GetId(), -1);
        QCOMPARE(TestTree::ProgramTree::ReadFile(SchemePath()).count("name=\"N2\""), 1);
        QVERIFY(m_prompts.isEmpty());
    }

    // Deleting with the entries' close crosses: a never-saved item touches
    // nothing; a saved task is removed from the scheme and the file with its
    // notice, and the editor follows the entry chosen after it.
    void deleting()
    {
        OpenShell(kSchemeABN2);
        m_list->newItem();
        const QByteArray before = TestTree::ProgramTree::ReadFile(SchemePath());
        QVERIFY(KitClicks::PressCloseCross(m_list->CurrentItem()));
        QCOMPARE(m_list->count(), 3);
        QCOMPARE(TestTree::ProgramTree::ReadFile(SchemePath()), before);
        QVERIFY(Notices().isEmpty());
        QVERIFY(KitClicks::PressCloseCross(m_list->ItemAt(1)));
        QCOMPARE(m_list->count(), 2);
        QCOMPARE(m_list->ItemAt(0)->Caption(), QStringLiteral("A"));
        QCOMPARE(m_list->ItemAt(1)->Caption(), QStringLiteral("N2"));
        QVERIFY(!CDataManager::Instance()->MonitorScheme()->FindTask(2));
        const QByteArray file = TestTree::ProgramTree::ReadFile(SchemePath());
        QVERIFY2(!file.contains("name=\"B\"") && file.contains("name=\"A\"") && file.contains("name=\"N2\""),
                 file.constData());
        QCOMPARE(Notices(), QStringList{Text("Tip.Del monitor task") + "[B]"});
        QCOMPARE(QByteArray(m_editor->Task()->GetName()), QByteArray("N2"));
        QVERIFY(m_prompts.isEmpty());
    }

    // A task above the chosen one deleted by its close cross: the task that
    // takes its place is chosen and is the one bold entry; the task chosen
    // before is plain again.
    void oneBoldTaskAfterDeleting()
    {
        OpenShell(kSchemeABN2);
        CMyListItem* last = m_list->ItemAt(2);
        QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(20, last->height() / 2));
        QCOMPARE(m_list->CurrentItem(), last);
        QVERIFY(KitClicks::PressCloseCross(m_list->ItemAt(0)));
        QCOMPARE(m_list->count(), 2);
        QCOMPARE(m_list->CurrentItem()->Caption(), QStringLiteral("B"));
        QStringList bold;
        for (int i = 0; i < m_list->count(); ++i)
            if (m_list->ItemAt(i)->font().bold())
                bold << m_list->ItemAt(i)->Caption();
        QCOMPARE(bold.join(QStringLiteral(", ")), QStringLiteral("B"));
        QCOMPARE(QByteArray(m_editor->Task()->GetName()), QByteArray("B"));
    }

    // The pointer rests on the first task's close cross: three clicks there,
    // with no move between them, delete the three tasks one after another
    // (each slides under the pointer as the one above goes); the file then
    // holds none, and each deletion is told.
    void tasksDeletedUnderAStillPointer()
    {
        OpenShell(kSchemeABN2);
        Notices();
        const QPoint at = KitClicks::RestOnCloseCross(m_list->ItemAt(0));
        QVERIFY(!at.isNull());
        QWidget* top = m_list->window();
        for (int left : {2, 1, 0}) {
            KitClicks::ClickAtRest(top, at);
            QCOMPARE(m_list->count(), left);
            if (left > 0)
                QTRY_VERIFY(top->childAt(at) == m_list->ItemAt(0));
        }
        QVERIFY(m_prompts.isEmpty());
        const QByteArray file = TestTree::ProgramTree::ReadFile(SchemePath());
        QVERIFY2(!file.contains("<Task "), file.constData());
        QCOMPARE(Notices(), (QStringList{Text("Tip.Del monitor task") + "[A]", Text("Tip.Del monitor task") + "[B]",
                                         Text("Tip.Del monitor task") + "[N2]"}));
        QVERIFY(!m_editor->isEnabled());
    }

    // The lit close cross follows the real pointer out of the list as it
    // followed it in: the pointer on a task's cross lights it (seen on the
    // screen), then goes in one jump to the Name field, to another task's
    // row, into the list's empty area below its tasks (and on through it),
    // or stays while the list is hidden and shown again elsewhere; the
    // cross is then dark, in the entry's state and on the screen. The same
    // with the cross that slid under a resting pointer when the task above
    // was deleted there (that entry was never told the pointer came).
    void crossDarkWhenPointerLeaves_data()
    {
        QTest::addColumn<bool>("slid");
        QTest::addColumn<QString>("away");
        for (bool slid : {false, true})
            for (const char* away : {"name field", "other task", "empty area", "list hidden"})
                QTest::addRow("%s, %s", slid ? "slid under" : "moved onto", away) << slid << QString::fromLatin1(away);
    }
    void crossDarkWhenPointerLeaves()
    {
        QFETCH(bool, slid);
        QFETCH(QString, away);
        OpenShell(kSchemeABN2);
        QWidget* name = m_editor->NameEdit();
        QVERIFY(KitClicks::MovePointerTo(name, name->rect().center()));
        CMyListItem* item = m_list->ItemAt(slid ? 1 : 0);
        QTRY_VERIFY(!item->IsCloseHovered());
        QTRY_VERIFY(!ListCross::LitOnScreen(item));
        if (slid) {
            const QPoint at = KitClicks::RestOnCloseCross(m_list->ItemAt(0));
            QVERIFY(!at.isNull());
            KitClicks::ClickAtRest(m_list->window(), at);
            QCOMPARE(m_list->ItemAt(0), item);
        } else {
            QVERIFY(KitClicks::MovePointerTo(item, item->CloseRect().center()));
        }
        QTRY_VERIFY2(item->IsCloseHovered(), "the cross under the pointer is lit");
        QTRY_VERIFY2(ListCross::LitOnScreen(item), "the screen shows the cross lit");
        SaveScreen(QStringLiteral("cross-lit-%1").arg(QTest::currentDataTag()));
        if (away == QLatin1String("name field")) {
            QVERIFY(KitClicks::MovePointerTo(name, name->rect().center()));
        } else if (away == QLatin1String("other task")) {
            CMyListItem* other = m_list->ItemAt(m_list->count() - 1);
            QVERIFY(other != item);
            QVERIFY(KitClicks::MovePointerTo(other, QPoint(20, other->height() / 2)));
        } else if (away == QLatin1String("empty area")) {
            // The list's own area below its tasks, beside its new-item
            // button, in one jump and on through it.
            QWidget* area = m_list->viewport();
            for (int step = 0; step < 3; ++step) {
                QCursor::setPos(area->mapToGlobal(QPoint(12 + 10 * step, area->height() - 30 - 20 * step)));
                QTRY_VERIFY(area->underMouse());
                QVERIFY2(QTest::qWaitFor([&] { return !item->IsCloseHovered() && !ListCross::LitOnScreen(item); }, 2000),
                         qPrintable(QStringLiteral("the cross of \"%1\" is lit at stop %2 of the list's empty area")
                                        .arg(item->Caption()).arg(step + 1)));
            }
        } else {
            m_list->hide();
            QVERIFY(KitClicks::MovePointerTo(name, name->rect().center()));
            m_list->show();
            QVERIFY(QTest::qWaitFor([item] { return item->isVisible(); }, 2000));
        }
        // What the screen shows once the application has taken the move.
        (void)QTest::qWaitFor([&] { return !item->IsCloseHovered() && !ListCross::LitOnScreen(item); }, 2000);
        SaveScreen(QStringLiteral("cross-away-%1").arg(QTest::currentDataTag()));
        QVERIFY2(!item->IsCloseHovered(), qPrintable(QStringLiteral("the cross of \"%1\" is still lit").arg(item->Caption())));
        QVERIFY2(!ListCross::LitOnScreen(item), "the screen still shows the cross lit");
    }

    // A channel row removed with its remove button leaves the task: saved,
    // the file no longer holds the channel.
    void channelRowRemoved()
    {
        OpenShell(kSchemeABN2);
        QCOMPARE(QByteArray(m_editor->Task()->GetName()), QByteArray("A"));
        m_editor->changeCurrentWnd(1);
        CMonitorPlanTable* table = m_editor->Table(1);
        QCOMPARE(table->RowTexts().size(), 1);
        QTRY_VERIFY(table->Rows().first()->RemoveButton()->isVisible());
        QVERIFY(KitClicks::PressRemoveButton(table->Rows().first()));
        QCOMPARE(table->RowTexts().size(), 0);
        QCOMPARE(m_editor->Task()->GetWindow(0)->ChannelCount(), 0);
        m_editor->SaveCurrentButton()->click();
        QVERIFY(m_prompts.isEmpty());
        QCOMPARE(CDataManager::Instance()->MonitorScheme()->FindTask(1)->GetWindow(0)->ChannelCount(), 0);
        const QByteArray file = TestTree::ProgramTree::ReadFile(SchemePath());
        QVERIFY2(!file.contains("<Channel "), file.constData());
    }

    // The channels' preset positions: a task saved unchanged leaves the
    // file as it was; a change of a window's table (a row of window 2
    // removed, a channel dropped into window 1) keeps every other channel's
    // preset in either window, and the dropped channel has none (0).
    void presetsKept()
    {
        // The file as the scheme writes it.
        QVERIFY(TestTree::ProgramTree::WriteFile(
            SchemePath(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme><Tasks idCreator=\"1\">"
            "<Task id=\"1\" name=\"P\" windows=\"4\">"
            "<Window wndNO=\"1\"><Channel id=\"10\" no=\"0\" subStream=\"1\" timeSpan=\"10\" presetPos=\"3\" />"
            "<Channel id=\"11\" no=\"0\" subStream=\"2\" timeSpan=\"20\" presetPos=\"-1\" /></Window>"
            "<Window wndNO=\"2\"><Channel id=\"10\" no=\"0\" subStream=\"1\" timeSpan=\"30\" presetPos=\"5\" />"
            "<Channel id=\"11\" no=\"0\" subStream=\"1\" timeSpan=\"40\" presetPos=\"200\" /></Window>"
            "</Task></Tasks></MonitorScheme>\n"));
        XMLMonitorScheme written;
        QCOMPARE(written.Load(SchemePath().toUtf8().constData()), 0);
        QCOMPARE(written.Save(), 0);
        const QByteArray file = TestTree::ProgramTree::ReadFile(SchemePath());
        OpenShell(file);
        QCOMPARE(QByteArray(m_editor->Task()->GetName()), QByteArray("P"));
        QTest::mouseClick(m_editor->SaveCurrentButton(), Qt::LeftButton);
        QVERIFY(m_prompts.isEmpty());
        QCOMPARE(TestTree::ProgramTree::ReadFile(SchemePath()), file);

        QTabBar* tabs = m_editor->TabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
        CMonitorPlanTable* second = m_editor->Table(2);
        QCOMPARE(m_editor->CurrentTable(), second);
        QTRY_VERIFY(second->Rows().last()->RemoveButton()->isVisible());
        QVERIFY(KitClicks::PressRemoveButton(second->Rows().last()));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        SetStay(0, 0, 15);
        Drag(kCam2, m_editor->Table(1));
        QTest::mouseClick(m_editor->SaveCurrentButton(), Qt::LeftButton);
        QVERIFY(m_prompts.isEmpty());
        XMLMonitorScheme saved;
        QCOMPARE(saved.Load(SchemePath().toUtf8().constData()), 0);
        XMLTask* task = saved.FindTask(1);
        QVERIFY(task);
        QList<QStringList> windows;
        for (int w = 0; w < 2; ++w) {
            QStringList channels;
            for (int i = 0; i < task->GetWindow(w)->ChannelCount(); ++i) {
                const XMLChannel* c = task->GetWindow(w)->ChannelAt(i);
                channels << QStringLiteral("%1 %2s preset %3").arg(c->id).arg(c->timeSpan).arg(c->presetPos);
            }
            windows << channels;
        }
        QCOMPARE(windows[0], QStringList({"10 10s preset 3", "11 20s preset -1", "11 15s preset 0"}));
        QCOMPARE(windows[1], QStringList{"10 30s preset 5"});
    }

    // MonitorScheme.xml cut in the middle, or damaged beside the copy of an
    // earlier damage: the list shows the tours that stood whole before the
    // cut; a tour added takes an id above every tour id that the file, whole
    // or cut, and its kept copies name. The save keeps the damaged bytes
    // beside the file and writes the tours back as they were, beside the new
    // one.
    void cutScheme_data()
    {
        QTest::addColumn<QByteArray>("cutAfter");    // the scheme A, B, N2 ends after this text
        QTest::addColumn<QByteArray>("earlierCopy"); // "MonitorScheme.xml.bad" of an earlier damage
        QTest::addColumn<QStringList>("tours");
        QTest::newRow("inside a tour") << QByteArray("<Task id=\"2\" name=\"B\" win") << QByteArray() << QStringList{"A"};
        QTest::newRow("between two tours") << QByteArray("</Task>") << QByteArray() << QStringList{"A"};
        QTest::newRow("inside a channel of a tour's window") << QByteArray("<Channel id=\"10\" no=\"0\" sub") << QByteArray()
                                                             << QStringList();
        QTest::newRow("inside the tours' start tag, an earlier copy") << QByteArray("<Tasks idCre") << QByteArray(kSchemeABN2)
                                                                      << QStringList();
    }
    void cutScheme()
    {
        QFETCH(QByteArray, cutAfter);
        QFETCH(QByteArray, earlierCopy);
        QFETCH(QStringList, tours);
        const QByteArray whole(kSchemeABN2);
        const int at = whole.indexOf(cutAfter);
        QVERIFY(at > 0);
        const QByteArray cut = whole.left(at + cutAfter.size());
        const QDir folder = QFileInfo(SchemePath()).absoluteDir();
        const auto dropCopies = [&folder] {
            for (const QString& copy : folder.entryList({QStringLiteral("MonitorScheme.xml.bad*")}))
                QFile::remove(folder.filePath(copy));
        };
        dropCopies();
        if (!earlierCopy.isEmpty())
            QVERIFY(TestTree::ProgramTree::WriteFile(SchemePath() + ".bad", earlierCopy));
        OpenShell(cut);
        QStringList listed;
        for (int i = 0; i < m_list->count(); ++i)
            listed << m_list->ItemAt(i)->Caption();
        QCOMPARE(listed, tours);

        m_list->newItem();
        m_editor->NameEdit()->setText(QStringLiteral("New"));
        m_editor->SaveCurrentButton()->click();
        QVERIFY(m_prompts.isEmpty());
        // Above 3, the highest tour id of the scheme and its copy.
        QCOMPARE(m_editor->Task()->GetId(), 4);
        QCOMPARE(TestTree::ProgramTree::ReadFile(SchemePath() + (earlierCopy.isEmpty() ? ".bad" : ".bad2")), cut);
        const QByteArray saved = TestTree::ProgramTree::ReadFile(SchemePath());
        QVERIFY2(saved.contains("<Task id=\"4\" name=\"New\""), saved.constData());
        for (const QString& name : tours) {
            const int from = whole.indexOf("name=\"" + name.toUtf8() + "\"");
            const QByteArray task = whole.mid(whole.lastIndexOf("<Task ", from), whole.indexOf("</Task>", from) + 7
                                                                                  - whole.lastIndexOf("<Task ", from));
            QVERIFY2(QString::fromUtf8(saved).remove(QRegularExpression("\\s*\n\\s*")).contains(QString::fromUtf8(task)),
                     qPrintable(saved + "\nlacks\n" + task));
        }
        dropCopies();
    }

    // A save the file refuses: told, not logged.
    void failedWriteIsReported()
    {
        OpenShell(kSchemeABN2);
        QFile::remove(SchemePath());
        QVERIFY(QDir().mkpath(SchemePath()));
        m_list->newItem();
        m_editor->NameEdit()->setText(QStringLiteral("Blocked"));
        m_editor->SaveCurrentButton()->click();
        QCOMPARE(m_prompts, QStringList{SaveFailureWords(SchemePath(), FileCause::InputOutput) + " "
                                        + Text("Tip.Save monitor task failed!")});
        QVERIFY(Notices().isEmpty());
        QVERIFY(QDir().rmdir(SchemePath()));
    }
};

QTEST_MAIN(TestToursEditor)
#include "tst_tours_editor.moc"
