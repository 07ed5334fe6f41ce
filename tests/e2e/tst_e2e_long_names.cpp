// A long name in the lists that cut it: the main window's real start in this
// process against devsim's default scenario, its first camera stored as
// "Hall camera 5MP with a very long name for the lists", on its tour and on
// the screen's own look. Each list that keeps its column narrower than the
// name draws the name cut with "…" (the texts the list hands the painter,
// tests/common/DrawnTexts.h: a name only clipped at an edge is handed on
// whole) and, asked as the window asks when the pointer rests on it
// (tests/common/ToolTips.h), shows the whole name in its tool tip:
//   - the alarm linkage's device tree, which cannot scroll sideways;
//   - the TV wall's device tree under "Decoder tours";
//   - the tour plans' window table (a frame table's cell);
//   - the playback page's device tree, as it stands after the login, after
//     the device's channels came again and after the window was resized.
// Each list's grab goes to $VANTOR_E2E_OUT/long_names/<list>.png.
#include "tests/common/DrawnTexts.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/ToolTips.h"
#include "tests/common/WaitUntil.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/InProcessClient.h"

#include "app/MainWidget.h"
#include "core/DataManager.h"
#include "pages/alarms/AlarmLinkagePage.h"
#include "pages/plans/MonitorPlanTable.h"
#include "pages/plans/MonitorPlanWidget.h"
#include "pages/plans/TVWallOption.h"
#include "pages/playback/PlayBackDlg.h"
#include "pages/shell/BusManagePage.h"
#include "widgets/CtrlTable.h"
#include "widgets/CutTextTips.h"
#include "widgets/ToolBox.h"

#include <QAbstractButton>
#include <QScreen>
#include <QTabBar>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

namespace {

const char kPassword[] = "longNames1";
const int kHall = 10;
const QString kLong = QStringLiteral("Hall camera 5MP with a very long name for the lists");

// Where a list shows the name: the widget that draws it, the widget asked
// for the tip and the point asked; `fault` says why there is none.
struct Place {
    QWidget* drawn = nullptr;
    QWidget* asked = nullptr;
    QPoint at;
    QString fault;
};

// The row of an item view whose text is the name, as the view shows it.
QModelIndex RowNamed(QAbstractItemView* view, const QString& name)
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return {};
    const QModelIndexList hits =
        model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return hits.isEmpty() ? QModelIndex() : hits.first();
}

Place InView(QAbstractItemView* view, const QString& name)
{
    Place p;
    if (!view)
        return Place{nullptr, nullptr, {}, QStringLiteral("no view")};
    const QModelIndex row = RowNamed(view, name);
    if (!row.isValid())
        return Place{nullptr, nullptr, {}, QStringLiteral("no row \"%1\"").arg(name)};
    view->scrollTo(row);
    QCoreApplication::processEvents();
    const QRect shown = view->visualRect(row) & view->viewport()->rect();
    if (shown.isEmpty())
        return Place{nullptr, nullptr, {}, QStringLiteral("the row is not in sight")};
    p.drawn = view->viewport();
    p.asked = view->viewport();
    // On the end of the name as the list shows it, where it is cut.
    p.at = QPoint(shown.right() - 10, shown.center().y());
    return p;
}

} // namespace

class TestLongNames : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    TestTree::ProgramTree m_tree;
    E2e::InProcessClient m_client;
    QString m_out;

    CMainWidget* Window() const { return m_client.Window(); }

    CPlayBackDlg* Playback()
    {
        Window()->slot_ChangePage(1);
        CPlayBackDlg* dlg = Window()->m_pPlayBackDlg;
        if (dlg && QTest::qWaitForWindowExposed(dlg))
            return dlg;
        return nullptr;
    }

    Place Where(const QString& list)
    {
        if (list == QLatin1String("alarm linkage tree")) {
            CAlarmLinkagePage* page = nullptr;
            E2e::ChooseOnlyAlarmSource(Window(), page);
            auto* tree = page ? page->findChild<QTreeView*>(QStringLiteral("m_treeDevice")) : nullptr;
            if (tree)
                tree->expandAll();
            return InView(tree, kLong);
        }
        if (list == QLatin1String("TV wall decoder tours tree")) {
            CBusManagePage* bus = E2e::OpenBusinessEntry(Window(), BUS_PAGE_TVWALL);
            auto* option = bus ? qobject_cast<CTVWallOption*>(bus->EntryWidget(BUS_PAGE_TVWALL)) : nullptr;
            if (!option)
                return Place{nullptr, nullptr, {}, QStringLiteral("no TV wall panel")};
            auto* tours = option->findChild<QAbstractButton*>(QStringLiteral("m_MonitorPlanModeBtn"));
            if (!tours || !tours->isVisible())
                return Place{nullptr, nullptr, {}, QStringLiteral("no \"Decoder tours\" button")};
            QTest::mouseClick(tours, Qt::LeftButton);
            option->DeviceTree()->expandAll();
            return InView(option->DeviceTree(), kLong);
        }
        if (list == QLatin1String("tour window table")) {
            CBusManagePage* bus = E2e::OpenBusinessEntry(Window(), BUS_PAGE_TOURPLAN);
            auto* editor = bus ? qobject_cast<CMonitorPlanWidget*>(bus->Page(BUS_PAGE_TOURPLAN)) : nullptr;
            if (!editor || !editor->isVisible())
                return Place{nullptr, nullptr, {}, QStringLiteral("no tour editor")};
            QTabBar* tabs = editor->TabBar();
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
            CMonitorPlanTable* table = editor->Table(1);
            if (!table || table->Rows().isEmpty())
                return Place{nullptr, nullptr, {}, QStringLiteral("the window table has no row")};
            for (CMyHeaderLabel* cell : table->Rows().first()->Cells()) {
                if (cell->Text() != kLong)
                    continue;
                if (!WaitUntil([cell] { return cell->isVisible() && cell->width() >= 20; }, 5000))
                    return Place{nullptr, nullptr, {},
                                 QStringLiteral("the name's cell is not shown (%1, %2 px wide)")
                                     .arg(cell->isVisible() ? "visible" : "hidden")
                                     .arg(cell->width())};
                return Place{cell, cell, QPoint(cell->width() - 10, cell->height() / 2), QString()};
            }
            return Place{nullptr, nullptr, {}, QStringLiteral("no cell holds the name")};
        }
        if (list.startsWith(QLatin1String("playback device tree"))) {
            CPlayBackDlg* dlg = Playback();
            auto* tree = dlg ? dlg->findChild<QTreeWidget*>(QStringLiteral("m_deviceTree")) : nullptr;
            if (!tree)
                return Place{nullptr, nullptr, {}, QStringLiteral("no playback device tree")};
            if (list.endsWith(QLatin1String("channels again"))) {
                // The device's channels made again, as a login's answer
                // makes them.
                Window()->InsertDeviceToPlaybackDlg(kHall, 0);
                QCoreApplication::processEvents();
            } else if (list.endsWith(QLatin1String("resized"))) {
                dlg->resize(dlg->width() - 200, dlg->height() - 100);
                QCoreApplication::processEvents();
                dlg->resize(dlg->width() + 200, dlg->height() + 100);
                QCoreApplication::processEvents();
            }
            tree->expandAll();
            return InView(tree, kLong);
        }
        return Place{nullptr, nullptr, {}, QStringLiteral("no such list")};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        QVERIFY(m_sim.start(E2e::DefaultScenario()));
        m_out = E2e::OutFolder(QStringLiteral("long_names"));
        QDir().mkpath(m_out);
        TestTree::Profile p = E2e::AutoLoginProfile(QString::fromLatin1(kPassword), QStringLiteral("Vantor3 long names"));
        p.devices = E2e::DefaultScenarioDevices(m_sim);
        p.devices[0].name = kLong;
        // An alarm source (the yard camera), for the linkage's page to show.
        p.alarmLinks = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<AlarmLink>\n"
                       "    <AlarmDevice DevID=\"11\" Channel=\"0\" ChannelType=\"1\">\n"
                       "        <AlarmSensor AlarmRecord=\"0\" TimeBefore=\"10\" TimeAfter=\"30\" Emap=\"0\" "
                       "Capture=\"0\" Sound=\"0\">\n"
                       "        </AlarmSensor>\n"
                       "    </AlarmDevice>\n"
                       "</AlarmLink>\n";
        p.monitorScheme = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme><Tasks idCreator=\"1\">"
                          "<Task id=\"1\" name=\"Hall\" windows=\"1\"><Window wndNO=\"1\">"
                          "<Channel id=\"10\" no=\"0\" subStream=\"2\" timeSpan=\"10\" presetPos=\"0\" />"
                          "</Window></Task></Tasks></MonitorScheme>\n";
        QVERIFY(m_tree.Create(p, true));
        MainWidgetOptions options;
        options.startBackup = false;
        QVERIFY(m_client.Start(m_tree, QStringLiteral("admin"), QString::fromLatin1(kPassword), options));
        Window()->resize(1400, 900);
        Window()->move(0, 0);
        Window()->LoginAllDevices();
        QVERIFY2(WaitUntil([] {
            DEVICE_INFO dev;
            return CDataManager::Instance()->CopyDevice(kHall, dev) && dev.LoginHandle != 0;
        }, 30000), "the hall camera logs in");
    }
    void cleanupTestCase()
    {
        QToolTip::hideText();
        if (Window())
            QCOMPARE(m_client.Close(), 0);
        m_client.Stop();
        QVERIFY(m_sim.stop());
    }

    void cutWithEllipsisAndTip_data()
    {
        QTest::addColumn<QString>("list");
        for (const char* list : {"alarm linkage tree", "TV wall decoder tours tree", "tour window table",
                                 "playback device tree", "playback device tree, its channels again",
                                 "playback device tree, resized"})
            QTest::newRow(list) << QString::fromLatin1(list);
    }
    void cutWithEllipsisAndTip()
    {
        QFETCH(QString, list);
        const Place place = Where(list);
        QVERIFY2(place.fault.isEmpty(), qPrintable(place.fault));
        // The screen as the operator sees it.
        QCoreApplication::processEvents();
        QWidget* top = place.drawn->window();
        top->screen()->grabWindow(top->winId()).save(QStringLiteral("%1/%2.png").arg(m_out, QString(list).replace(QLatin1Char(' '), QLatin1Char('_'))
                                                                   .remove(QLatin1Char(','))));
        const QString drawn = DrawnTexts::Starting(place.drawn, QStringLiteral("Hall camera"));
        QVERIFY2(!drawn.isEmpty(), "the list draws the name");
        QVERIFY2(drawn != kLong && drawn.endsWith(QChar(0x2026)),
                 qPrintable(QStringLiteral("the name is drawn as \"%1\", not cut with \"…\"").arg(drawn)));
        QVERIFY2(kLong.startsWith(drawn.left(drawn.size() - 1).trimmed()), qPrintable(drawn));
        QCOMPARE(ToolTips::Ask(place.asked, place.at), kLong);
    }

    // The playback page's device tree at every width of its name's column
    // from where the name is cut to where it fits: drawn with "…" exactly
    // where the view takes it for cut (what its tool tip asks), and the tool
    // tip asked at the last width that cuts it and the first that does not.
    void playbackTipWheneverCut()
    {
        CPlayBackDlg* dlg = Playback();
        auto* tree = dlg ? dlg->findChild<QTreeWidget*>(QStringLiteral("m_deviceTree")) : nullptr;
        QVERIFY(tree);
        tree->expandAll();
        const QModelIndex row = RowNamed(tree, kLong);
        QVERIFY(row.isValid());
        const int kept = tree->columnWidth(0);
        const int wide = tree->fontMetrics().horizontalAdvance(kLong) + 80;
        const auto tipAt = [&](int w) {
            tree->setColumnWidth(0, w);
            QCoreApplication::processEvents();
            const QRect shown = tree->visualRect(row) & tree->viewport()->rect();
            return ToolTips::Ask(tree->viewport(), shown.center());
        };
        QStringList faults;
        int lastCut = -1;
        for (int w = kept; w <= wide; ++w) {
            tree->setColumnWidth(0, w);
            QCoreApplication::processEvents();
            const QString drawn = DrawnTexts::Starting(tree->viewport(), QStringLiteral("Hall camera"));
            const bool ellipsis = drawn.endsWith(QChar(0x2026));
            if (ellipsis)
                lastCut = w;
            if (ellipsis != CCutTextTips::IsCut(tree, row) || (!ellipsis && drawn != kLong))
                faults << QStringLiteral("%1 px: drawn \"%2\", taken for %3").arg(w).arg(drawn)
                              .arg(ellipsis ? QStringLiteral("whole") : QStringLiteral("cut"));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QVERIFY2(lastCut >= kept && lastCut < wide, "the name is cut at the narrow widths and whole at the wide ones");
        QCOMPARE(tipAt(lastCut), kLong);
        QCOMPARE(tipAt(lastCut + 1), QString());
        tree->setColumnWidth(0, kept);
    }
};

QTEST_MAIN(TestLongNames)
#include "tst_e2e_long_names.moc"
