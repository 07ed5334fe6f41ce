// The business-management page shell with stand-in pages that carry the
// named signals and slots: entries by right, pages made on first choice and
// kept, the wiring between entry widgets and pages, the alarm-linkage entry
// chosen twice, the map editor's save question and the side of the panel.

#include "pages/shell/BusManagePage.h"

#include "core/VantorTypes.h"
#include "widgets/ManagedList.h"
#include "widgets/ToolBox.h"

#include "PagesTestUtil.h"

#include <QLayout>
#include <QSignalSpy>
#include <QtTest>

using namespace PagesTest;

enum EDITMODE { EDIT_NONE = 0, EDIT_LAYOUT = 1 };

namespace {
// Shared by several widgets so that the order of events between them can be compared, which
// counters in each widget could not show. init() empties it before each test.
QStringList g_log;
}

// A page that notes when it is shown.
class StandInPage : public QWidget
{
    Q_OBJECT
public:
    explicit StandInPage(const QString& name, QWidget* parent)
        : QWidget(parent)
    {
        // showEvent() builds its log line from this name, so "tour" here becomes "shown tour" in
        // the expected lists.
        setObjectName(name);
    }

protected:
    void showEvent(QShowEvent* e) override
    {
        g_log << "shown " + objectName();
        QWidget::showEvent(e);
    }
};

class StandInTaskList : public CListManageBase
{
    Q_OBJECT
public:
    explicit StandInTaskList(QWidget* parent)
        : CListManageBase(parent)
    {
        // Two items, so that a shell choosing the last one instead of the first would be noticed.
        AddItem(QStringLiteral("Morning"));
        AddItem(QStringLiteral("Night"));
    }
    QString lastText;
    int saves = 0;
public slots:
    // Only records the text and leaves the item's caption alone. After the rename to "Evening" the
    // first item is therefore still "Morning", which the later check on the editor relies on.
    void setCurrentItemText(const QString& text) { lastText = text; }
    void onSaveTasks() { ++saves; }
};

class StandInTourEditor : public StandInPage
{
    Q_OBJECT
public:
    explicit StandInTourEditor(QWidget* parent) : StandInPage("tour", parent) {}
    QStringList tasks;
    int created = 0;
public slots:
    void newTaskCreated() { ++created; }
    // Stores the caption rather than the pointer, so the record does not depend on the item's
    // lifetime. A call with a null item leaves "none" and stays distinguishable from no call at
    // all.
    void changeCurrentTask(CMyListItem* item) { tasks << (item ? item->Caption() : QStringLiteral("none")); }
signals:
    void taskNameChanged(const QString& name);
    void saveAll();
};

class StandInWallOption : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
signals:
    void editModeChanged(EDITMODE mode);
};

class StandInWallPage : public StandInPage
{
    Q_OBJECT
public:
    explicit StandInWallPage(QWidget* parent) : StandInPage("wall", parent) {}
    int modes = 0;
public slots:
    // Counts calls only; the mode that arrives is not checked.
    void changeEditMode(EDITMODE) { ++modes; }
signals:
    void updateDecorderSetting();
};

class StandInMapEditor : public StandInPage
{
    Q_OBJECT
public:
    explicit StandInMapEditor(QWidget* parent) : StandInPage("emap", parent) {}
public slots:
    // Goes to the shared log, not a counter, because the test must see the question come before
    // the next page's show event.
    void onShowWaringMesaage() { g_log << "map save question"; }
};

class StandInSourceList : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    int refreshes = 0;
    int saves = 0;
public slots:
    void slot_saveAlarmSource() { ++saves; }
    void slot_refreshAllAlarmList() { ++refreshes; }
signals:
    void sig_ShowCurrentAlarmLinkInfo(int index, CMyListItem* item);
    void sig_ShowAlarmPage(bool show);
};

class StandInAlarmPage : public StandInPage
{
    Q_OBJECT
public:
    explicit StandInAlarmPage(QWidget* parent) : StandInPage("alarm", parent) {}
    int infos = 0;
    int decoderUpdates = 0;
public slots:
    void slot_ShowCurrentAlarmLinkInfo(int, CMyListItem*) { ++infos; }
    // The page's visibility follows the source list's signal, which lets the test tell "current"
    // and "visible" apart.
    void slot_ShowAlarmPage(bool show) { setVisible(show); }
    void slot_updateDecoder() { ++decoderUpdates; }
signals:
    void sig_saveAlarmSource();
};

class TestBusManage : public QObject
{
    Q_OBJECT

    static void InstallStandIns()
    {
        CBusManagePage::ClearCreators();
        // The first creator makes the entry widget, the second the page. A null first creator
        // means that the kind has no widget of its own in the tool box.
        CBusManagePage::SetCreators(BUS_PAGE_STORAGE, {nullptr, [](QWidget* p) { return new StandInPage("store", p); }});
        CBusManagePage::SetCreators(BUS_PAGE_TOURPLAN, {[](QWidget* p) { return new StandInTaskList(p); },
                                                        [](QWidget* p) { return new StandInTourEditor(p); }});
        CBusManagePage::SetCreators(BUS_PAGE_TVWALL, {[](QWidget* p) { return new StandInWallOption(p); },
                                                      [](QWidget* p) { return new StandInWallPage(p); }});
        CBusManagePage::SetCreators(BUS_PAGE_EMAP, {nullptr, [](QWidget* p) { return new StandInMapEditor(p); }});
        CBusManagePage::SetCreators(BUS_PAGE_ALARMLINK, {[](QWidget* p) { return new StandInSourceList(p); },
                                                         [](QWidget* p) { return new StandInAlarmPage(p); }});
    }

    static void Rights(std::initializer_list<int> held)
    {
        // The shell keeps the query after this function returns, while the initializer list's
        // array lives only as long as the caller's statement. The rights are therefore copied into
        // a list that the lambda holds by value.
        const QList<int> rights(held);
        CBusManagePage::SetRightsQuery([rights](int right) { return rights.contains(right); });
    }

    static QStringList Titles(CBusManagePage& page)
    {
        QStringList titles;
        for (int i = 0; i < page.ToolBox()->Count(); ++i)
            titles << page.ToolBox()->ItemAt(i)->Title();
        return titles;
    }

private slots:
    void initTestCase()
    {
        UseProgramTree();
        InstallStandIns();
    }

    void init() { g_log.clear(); }

    void planAndMapUser()
    {
        Rights({POWER_MONITOR_PLAN, POWER_EMAP});
        CBusManagePage page;
        QCOMPARE(page.objectName(), QStringLiteral("CBusManagePage"));
        QCOMPARE(Titles(page), QStringList({"busm.tourplan", "busm.EMap"}));
        QCOMPARE(page.KindOfItem(0), int(BUS_PAGE_TOURPLAN));
        QCOMPARE(page.KindOfItem(1), int(BUS_PAGE_EMAP));
        // Position 2 is one past the two entries, and the answer is -1 rather than a kind.
        QCOMPARE(page.KindOfItem(2), -1);
        // Constructing the shell must not create the page yet; this has to be checked before the
        // first entry is chosen below.
        QVERIFY(!page.Page(BUS_PAGE_TOURPLAN));

        page.resize(900, 500);
        page.slot_showBusImage();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* editor = qobject_cast<StandInTourEditor*>(page.Page(BUS_PAGE_TOURPLAN));
        QVERIFY(editor);
        QCOMPARE(page.CurrentPage(), editor);
        QVERIFY(editor->isVisible());
        // The editor shows the first task.
        QCOMPARE(editor->tasks, QStringList({"Morning"}));
        const QString out = qEnvironmentVariable("VANTOR_E2E_OUT");
        // The picture is saved only when the variable names a folder; otherwise the test runs
        // without writing one.
        if (!out.isEmpty()) {
            QDir().mkpath(out);
            QVERIFY(page.grab().save(out + QStringLiteral("/business.png")));
        }

        // The wiring of the task list and the editor.
        auto* list = qobject_cast<StandInTaskList*>(page.EntryWidget(BUS_PAGE_TOURPLAN));
        QVERIFY(list);
        list->newItem();
        QCOMPARE(editor->created, 1);
        emit editor->taskNameChanged(QStringLiteral("Evening"));
        QCOMPARE(list->lastText, QStringLiteral("Evening"));
        emit editor->saveAll();
        QCOMPARE(list->saves, 1);

        // The tour entry again: the page stays and the first task is current again.
        editor->tasks.clear();
        page.ToolBox()->setCurrentItem(0);
        QCOMPARE(page.CurrentPage(), editor);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->tasks.last(), QStringLiteral("Morning"));

        // Leaving the map editor asks about its changes before the next page shows.
        page.ToolBox()->setCurrentItem(1);
        QCOMPARE(page.CurrentPage(), page.Page(BUS_PAGE_EMAP));
        QVERIFY(editor->isHidden());
        // Drops the map page's own "shown emap" line, so that the comparison below holds only what
        // leaving it causes.
        g_log.clear();
        page.ToolBox()->setCurrentItem(0);
        QCOMPARE(g_log, QStringList({"map save question", "shown tour"}));

        // Opening the tab again chooses the first entry again.
        page.ToolBox()->setCurrentItem(1);
        // The map entry is current when the shell is hidden, so getting the tour editor back shows
        // that the choice is reset, not remembered.
        page.hide();
        page.slot_showBusImage();
        QCOMPARE(page.CurrentPage(), editor);
    }

    void administratorWithoutDecoderRight()
    {
        Rights({POWER_MONITOR_PLAN, POWER_BACKUP, POWER_ALARM_LINK, POWER_EMAP});
        CBusManagePage page;
        // The order belongs to the shell: the plan right is listed before the backup right above,
        // yet storage comes first. The later steps use these positions, 0 for storage, 2 for the
        // map and 3 for the alarm linkage.
        QCOMPARE(Titles(page), QStringList({"busm.storagemanage", "busm.tourplan", "busm.EMap", "busm.AlarmLink"}));
        page.resize(900, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // The alarm-linkage entry makes the wall page too, hidden.
        page.ToolBox()->setCurrentItem(3);
        auto* wall = qobject_cast<StandInWallPage*>(page.Page(BUS_PAGE_TVWALL));
        auto* alarm = qobject_cast<StandInAlarmPage*>(page.Page(BUS_PAGE_ALARMLINK));
        auto* sources = qobject_cast<StandInSourceList*>(page.EntryWidget(BUS_PAGE_ALARMLINK));
        QVERIFY(wall && alarm && sources);
        QVERIFY(wall->isHidden());
        QCOMPARE(page.CurrentPage(), alarm);
        QCOMPARE(sources->refreshes, 1);
        // The shell leaves showing it to the source list.
        QVERIFY(alarm->isHidden());
        emit sources->sig_ShowAlarmPage(true);
        QVERIFY(alarm->isVisible());
        emit sources->sig_ShowCurrentAlarmLinkInfo(2, nullptr);
        QCOMPARE(alarm->infos, 1);
        emit alarm->sig_saveAlarmSource();
        QCOMPARE(sources->saves, 1);
        emit wall->updateDecorderSetting();
        QCOMPARE(alarm->decoderUpdates, 1);

        // Chosen again: the page leaves the area and no item stays selected.
        page.ToolBox()->setCurrentItem(3);
        QVERIFY(!page.CurrentPage());
        // No signal asked for this; the shell itself hides the page that was visible a moment ago.
        QVERIFY(alarm->isHidden());
        QVERIFY(!page.ToolBox()->ItemAt(3)->isChecked());
        // A third time: the current page again, the list refreshed again.
        page.ToolBox()->setCurrentItem(3);
        QCOMPARE(page.CurrentPage(), alarm);
        // The count went from 1 to 2 over two choices, so the one that closed the page did not
        // refresh the list.
        QCOMPARE(sources->refreshes, 2);

        // Other pages are made once and kept.
        page.ToolBox()->setCurrentItem(0);
        QWidget* store = page.Page(BUS_PAGE_STORAGE);
        QVERIFY(store && store->isVisible());
        page.ToolBox()->setCurrentItem(2);
        page.ToolBox()->setCurrentItem(0);
        // Comparing pointers shows that the same widget came back after the visit to the map, not
        // a new one of the same kind.
        QCOMPARE(page.Page(BUS_PAGE_STORAGE), store);
    }

    void wallEntryWithItsRight()
    {
        Rights({POWER_DECODER});
        CBusManagePage page;
        QCOMPARE(Titles(page), QStringList({"busm.TVWall"}));
        page.slot_showBusImage();
        auto* wall = qobject_cast<StandInWallPage*>(page.Page(BUS_PAGE_TVWALL));
        auto* option = qobject_cast<StandInWallOption*>(page.EntryWidget(BUS_PAGE_TVWALL));
        QVERIFY(wall && option);
        emit option->editModeChanged(EDIT_LAYOUT);
        QCOMPARE(wall->modes, 1);
    }

    void placeholdersWithoutCreators()
    {
        CBusManagePage::ClearCreators();
        Rights({POWER_BACKUP, POWER_ALARM_LINK});
        {
            CBusManagePage page;
            page.slot_showBusImage();
            // With no creators registered the shell still has to supply a widget of its own.
            QVERIFY(page.CurrentPage());
            page.ToolBox()->setCurrentItem(1);
            QVERIFY(page.Page(BUS_PAGE_ALARMLINK));
        }
        InstallStandIns();
    }

    void panelSide()
    {
        Rights({POWER_EMAP});
        {
            CBusManagePage page;
            QVERIFY(!page.OptionsOnRight());
        }
        QTemporaryDir tree;
        QDir().mkpath(tree.filePath("bin"));
        QDir().mkpath(tree.filePath("Resources"));
        QFile style(tree.filePath("Resources/OEMStyle.conf"));
        QVERIFY(style.open(QIODevice::WriteOnly));
        // Four different margins make a swapped pair visible. The text 1:2:3:4 means left 1, right
        // 2, top 3, bottom 4, while QMargins takes left, top, right, bottom, hence the expected
        // (1, 3, 2, 4).
        style.write("[MAININTERFACR_SEG]\nleftright=1\nplaybackSideWidth=200\nplaybackSideContentMargin=1:2:3:4\n");
        // Closing writes the buffered text to disk before the new tree is read.
        style.close();
        UseProgramTree(tree.filePath("bin"));
        {
            CBusManagePage page;
            QVERIFY(page.OptionsOnRight());
            QWidget* options = page.findChild<QWidget*>("Options");
            QVERIFY(options);
            // Equal minimum and maximum mean that the configured width is fixed, not just a lower
            // bound.
            QCOMPARE(options->minimumWidth(), 200);
            QCOMPARE(options->maximumWidth(), 200);
            // The state hub reads the quadruple as left:right:top:bottom.
            QCOMPARE(options->layout()->contentsMargins(), QMargins(1, 3, 2, 4));
        }
        // Leaves the temporary tree before its folder is deleted at the end of this function.
        UseProgramTree();
    }
};

// The classes with Q_OBJECT are declared in this source file, so their moc output has to be
// included after them.
QTEST_MAIN(TestBusManage)
#include "tst_pages_busmanage.moc"
