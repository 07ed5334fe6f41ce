// The tool tabs: pages built on first use and only hidden afterwards, the
// more page's rights, the timed-recording toggle following the backup state,
// and the tour-plan list: start, switch, stop.
#include "tests/ptz/PtzTestUtil.h"

#include "core/XmlMonitorScheme.h"
#include "pages/live/ptz/ColorControlWidget.h"
#include "pages/live/ptz/PlanTaskContralWidget.h"
#include "pages/live/ptz/ToolsWidget.h"
#include "widgets/PictureButton.h"

#include <QToolButton>

// Records what the tour-plan page asks of the runner.
class FakeRunner : public ITourRunner
{
public:
    // The calls in the order they came, so a test can check that a stop precedes the next start as
    // well as what was called.
    QStringList calls;
    void SetTask(const XMLTask* task, bool closeFirst) override
    {
        // The last part is closeFirst written as a number: setting "Yard" with true gives
        // "set:Yard:1".
        calls << QStringLiteral("set:%1:%2").arg(QString::fromUtf8(task->GetName())).arg(closeFirst);
    }
    void StartPlan() override { calls << QStringLiteral("start"); }
    void StopPlan() override { calls << QStringLiteral("stop"); }
};

// Port and runner are members shared by the tests, and init hands both to LiveControl. The tests
// click the widgets' own buttons and read the effect from the recorded calls, the CAppContext
// state and the buttons themselves.
class TestLiveToolsTabs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    RecordingPort m_port;
    FakeRunner m_runner;

    // Gives the running state of the rows from top to bottom, so one comparison shows both that
    // the right row is on and that the others are off.
    static QList<bool> Running(CTourPlanList* list)
    {
        QList<bool> on;
        for (int i = 0; i < list->count(); ++i)
            on << list->Row(i)->IsRunning();
        return on;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        PagesTest::UseProgramTree();
    }

    void init()
    {
        PtzTest::Fresh(m_dir, m_port);
        LiveControl::SetRunner(&m_runner);
        // The runner outlives a single test, so the calls of the test before have to go.
        m_runner.calls.clear();
        XMLMonitorScheme* scheme = CDataManager::Instance()->MonitorScheme();
        // The order of creation is the order of the rows: the tests use row 0 for "Gate tour", 1
        // for "Yard" and 2 for "Night".
        for (const char* name : {"Gate tour", "Yard", "Night"})
            QVERIFY(scheme->CreateTask(name, 4));
        m_port.Clear();
    }

    void cleanup()
    {
        // LiveControl must not keep pointers to this object's members once a test is over.
        LiveControl::SetPort(nullptr);
        LiveControl::SetRunner(nullptr);
    }

    void pagesBuiltOnFirstUse()
    {
        CToolsWidget tools;
        QVERIFY(tools.ColorButton()->isChecked());
        QVERIFY(tools.ColorPage());
        QCOMPARE(tools.CurrentPage(), static_cast<QWidget*>(tools.ColorPage()));
        // Only the colour page exists after construction. The other two getters give null until
        // their button has been clicked once.
        QVERIFY(!tools.PlanTaskPage());
        QVERIFY(!tools.MorePage());
        // A child counts as visible only when its parents are shown, so the isVisible check at the
        // end needs the whole widget on screen.
        tools.show();
        tools.PlanTaskButton()->click();
        QVERIFY(tools.PlanTaskPage());
        QVERIFY(tools.ColorPage()->isHidden());
        QCOMPARE(tools.PlanTaskPage()->List()->count(), 3);
        tools.MoreButton()->click();
        CToolsMoreWidget* more = tools.MorePage();
        QVERIFY(more);
        QVERIFY(tools.PlanTaskPage()->isHidden());
        tools.ColorButton()->click();
        QCOMPARE(tools.MorePage(), more);   // kept, only hidden
        QVERIFY(more->isHidden());
        QVERIFY(tools.ColorPage()->isVisible());
        // Refreshes reach the pages that exist.
        tools.RefreshActiveWindow(0);
    }

    void moreRights_data()
    {
        QTest::addColumn<QList<int>>("rights");
        QTest::addColumn<QList<bool>>("enabled");   // map, alarm video, timed recording
        QTest::newRow("all") << QList<int>{POWER_EMAP, POWER_ALARM_LINK, POWER_BACKUP} << QList<bool>{true, true, true};
        QTest::newRow("map only") << QList<int>{POWER_EMAP} << QList<bool>{true, false, false};
        QTest::newRow("alarm only") << QList<int>{POWER_ALARM_LINK} << QList<bool>{false, true, false};
        QTest::newRow("backup only") << QList<int>{POWER_BACKUP} << QList<bool>{false, false, true};
    }

    void moreRights()
    {
        QFETCH(QList<int>, rights);
        QFETCH(QList<bool>, enabled);
        // The rights go in before the page is constructed, because nothing later in the test asks
        // it to look at them again.
        m_port.rights = QSet<int>(rights.begin(), rights.end());
        CToolsMoreWidget more;
        QCOMPARE((QList<bool>{more.m_btnEmap->isEnabled(), more.m_btnAlarm->isEnabled(),
                              more.m_btnStoragePlan->isEnabled()}),
                 enabled);
    }

    // The two buttons leave by different ways: the map goes through the port, while the alarm view
    // is asked for by a signal of the tool widget. The port's list therefore holds "emap" alone
    // after both clicks.
    void moreActions()
    {
        CToolsWidget tools;
        QSignalSpy alarm(&tools, &CToolsWidget::sig_ShowAlarmviewPane);
        tools.MoreButton()->click();
        CToolsMoreWidget* more = tools.MorePage();
        more->m_btnEmap->click();
        more->m_btnAlarm->click();
        QCOMPARE(m_port.calls, QStringList{"emap"});
        QCOMPARE(alarm.count(), 1);
    }

    void timedRecordingFollowsTheBackupState()
    {
        CAppContext* hub = CAppContext::Instance();
        // The setting says on while the backup state says stopped. They disagree on purpose, so
        // the unchecked toggle shows which of the two the page follows.
        CDataManager::Instance()->m_settings.StartRecordPlan = true;
        hub->m_backupState = BACKUP_STOPPED;
        CToolsWidget tools;
        tools.MoreButton()->click();
        CToolsMoreWidget* more = tools.MorePage();
        // The backup state, not the setting, on the first show.
        QVERIFY(!more->m_btnStoragePlan->isChecked());

        // One click on the toggle: the state before it, the call it must cause, the state the
        // program then reports, and how the toggle looks after that report.
        struct Step {
            int state;
            const char* call;
            bool checkedAfterReply;
            int replyState;
        };
        // Each step begins in the state the one before ended in: stopped starts and becomes
        // running, running pauses, paused resumes. The same button thus makes three different
        // calls, chosen by the state and not by its checked look.
        const Step steps[] = {{BACKUP_STOPPED, "start:1", true, BACKUP_RUNNING},
                              {BACKUP_RUNNING, "pause", false, BACKUP_PAUSED},
                              {BACKUP_PAUSED, "resume", true, BACKUP_RUNNING}};
        for (const Step& s : steps) {
            m_port.calls.clear();
            hub->m_backupState = s.state;
            // Brings the toggle in line with the state just set, as a change of m_backupState
            // alone is not announced to the page.
            more->slot_ChangeBackUpBtn();
            // A click on a checkable button flips it by itself. Keeping the look from before the
            // click shows that the page takes that flip back until the reply.
            const bool before = more->m_btnStoragePlan->isChecked();
            more->m_btnStoragePlan->click();
            QCOMPARE(m_port.calls, QStringList{QString::fromUtf8(s.call)});
            // Until the program replies the toggle shows the old state.
            QCOMPARE(more->m_btnStoragePlan->isChecked(), before);
            hub->m_backupState = s.replyState;
            more->slot_ChangeBackUpBtn();
            QCOMPARE(more->m_btnStoragePlan->isChecked(), s.checkedAfterReply);
        }
        // Undoes the setting made at the top of the test.
        CDataManager::Instance()->m_settings.StartRecordPlan = false;
    }

    void tourListRows()
    {
        // Set before the page is shown, since the rows take their running mark when they are
        // built. Only the row whose name matches is marked.
        CAppContext::Instance()->m_runningTourName = std::string("Yard");
        CPlanTaskContralWidget page;
        page.show();
        CTourPlanList* list = page.List();
        QCOMPARE(list->count(), 3);
        QStringList captions;
        QList<int> positions;
        for (int i = 0; i < 3; ++i) {
            captions << list->Row(i)->Caption();
            positions << list->Row(i)->data(CTourPlanListItem::kIndexRole).toInt();
        }
        QCOMPARE(captions, (QStringList{"Gate tour", "Yard", "Night"}));
        QCOMPARE(positions, (QList<int>{0, 1, 2}));
        QCOMPARE(Running(list), (QList<bool>{false, true, false}));
        // Each show rebuilds the rows.
        CDataManager::Instance()->MonitorScheme()->CreateTask("Late", 1);
        page.hide();
        // Hiding and showing again turns the three rows into four. The list object stays the same,
        // but row pointers taken before must not be used afterwards.
        page.show();
        QCOMPARE(list->count(), 4);
    }

    // The three tasks of init still exist. It is the missing right alone that leaves the list
    // empty.
    void tourListWithoutTheRight()
    {
        m_port.rights.remove(POWER_MONITOR_PLAN);
        CPlanTaskContralWidget page;
        page.show();
        QCOMPARE(page.List()->count(), 0);
    }

    void tourStartSwitchStop()
    {
        CAppContext* hub = CAppContext::Instance();
        CPlanTaskContralWidget page;
        page.show();
        CTourPlanList* list = page.List();

        // Nothing runs yet, so no stop comes first: the task is set, with closeFirst true, and
        // then started.
        list->Row(0)->Toggle()->click();
        QCOMPARE(m_runner.calls, (QStringList{"set:Gate tour:1", "start"}));
        QCOMPARE(hub->m_tourRunning.load(), 1);
        QCOMPARE(hub->m_runningTourName.Get(), std::string("Gate tour"));

        m_runner.calls.clear();
        // With a tour running, the old one is stopped before the new task is set. The other order
        // would leave the runner with a new task while still running.
        list->Row(1)->Toggle()->click();
        QCOMPARE(m_runner.calls, (QStringList{"stop", "set:Yard:1", "start"}));
        QCOMPARE(Running(list), (QList<bool>{false, true, false}));
        QCOMPARE(hub->m_runningTourName.Get(), std::string("Yard"));

        m_runner.calls.clear();
        // A click on the running row only stops it. The shared running flag and the name are
        // cleared too, so no row stays marked.
        list->Row(1)->Toggle()->click();
        QCOMPARE(m_runner.calls, QStringList{"stop"});
        QCOMPARE(hub->m_tourRunning.load(), 0);
        QCOMPARE(hub->m_runningTourName.Get(), std::string());
        QCOMPARE(Running(list), (QList<bool>{false, false, false}));
    }

    void startWhileATourStartedElsewhereRuns()
    {
        CAppContext* hub = CAppContext::Instance();
        CPlanTaskContralWidget page;
        page.show();
        // The tour is noted after the page was shown and under a name that no row has. The page
        // must therefore ask the shared state, not its rows, to know that a stop has to come
        // first.
        hub->m_tourRunning = 1;
        hub->m_runningTourName = std::string("From the menu");
        page.List()->Row(2)->Toggle()->click();
        QCOMPARE(m_runner.calls, (QStringList{"stop", "set:Night:1", "start"}));
        QCOMPARE(hub->m_runningTourName.Get(), std::string("Night"));
    }

    void startOfARemovedTask()
    {
        CPlanTaskContralWidget page;
        page.show();
        XMLMonitorScheme* scheme = CDataManager::Instance()->MonitorScheme();
        // Removed while the page is open: the row stays until the next show, so its click meets a
        // task that is gone. Nothing may reach the runner, and the row must not stay marked as
        // running.
        QCOMPARE(scheme->RemoveTaskByName("Night"), 0);
        page.List()->Row(2)->Toggle()->click();
        QVERIFY(m_runner.calls.isEmpty());
        QVERIFY(!page.List()->Row(2)->IsRunning());
    }

    void clickOutsideTheToggleChangesNothing()
    {
        CPlanTaskContralWidget page;
        // A fixed size, so that the row has an area beside its toggle.
        page.resize(240, 200);
        page.show();
        CTourPlanListItem* row = page.List()->Row(0);
        // The point is relative to the row, near its top left corner and off the toggle. Such a
        // click must neither start a tour nor check the row as an ordinary item button would be.
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QVERIFY(!row->isChecked());
        QVERIFY(m_runner.calls.isEmpty());
        QCOMPARE(page.List()->count(), 3);
    }
};

QTEST_MAIN(TestLiveToolsTabs)
#include "tst_livetools_tabs.moc"
