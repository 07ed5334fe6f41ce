// The tour runner as the main window drives it, on a manual clock: the tour
// menu (through the menu seam, its entries the tours' names as typed) starts
// a task on the runner's own thread, whose windows are opened through the
// view handle (the devices are not logged in, so each open asks for the
// login, marked as the tour's), and the tour button stops it; the restore of
// a saved tour closes nothing first; shut-down stops the runner and frees it.
#include "tests/mainwindow/MainWindowTestUtil.h"

#include "app/MenuSeam.h"
#include "core/AppContext.h"
#include "logic/LoginClock.h"
#include "pages/plans/ProcessMonitorProject.h"
#include "widgets/MyToolButton.h"

#include <QMenu>
#include <QtTest>

namespace {

const char kScheme[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme><Tasks idCreator=\"2\">"
    "<Task id=\"1\" name=\"&lt;i&gt;Morning&lt;/i&gt; &amp; night\" windows=\"1\"><Window wndNO=\"1\" /></Task>"
    "<Task id=\"2\" name=\"Two\" windows=\"1\"><Window wndNO=\"1\">"
    "<Channel id=\"10\" no=\"0\" subStream=\"2\" timeSpan=\"10\" presetPos=\"0\" />"
    "<Channel id=\"11\" no=\"0\" subStream=\"2\" timeSpan=\"10\" presetPos=\"0\" />"
    "</Window></Task></Tasks></MonitorScheme>\n";

TestTree::Profile WithTours(bool restore)
{
    TestTree::Profile p = MainTest::ThreeDevices();
    p.monitorScheme = kScheme;
    if (restore) {
        p.recoverPreview = true;
        p.previewScreens = 4;
        p.previewTour = QStringLiteral("Two");
    }
    return p;
}

} // namespace

class TestToursMainWindow : public QObject
{
    Q_OBJECT

    MainTest::Fixture m_f;
    std::shared_ptr<CManualLoginClock> m_clock;

    // "command:device" of the records sent, with the login's tour word.
    QStringList Sent()
    {
        QStringList out;
        for (const LogicMsg& m : m_f.Sent()) {
            QString line = QStringLiteral("%1:%2").arg(m.command).arg(m.Word(LW_DEVICE));
            if (m.command == LMSG_LOGIN_DEVICE)
                line += QStringLiteral(":%1").arg(m.Word(4));
            out << line;
        }
        return out;
    }

private slots:
    void init()
    {
        m_clock = std::make_shared<CManualLoginClock>();
        CProjectCommandHandler::DestroyInstance();
        CProjectCommandHandler::SetClock(m_clock);
    }
    void cleanup()
    {
        m_f.Close();
        MenuSeam::SetScript(nullptr);
        CProjectCommandHandler::SetClock(nullptr);
        CProjectCommandHandler::DestroyInstance();
    }

    // The menu lists the scheme's tasks; the chosen one runs: window 0
    // asks for cam1, then, 10 s on, cam2. The button stops it.
    void menuStartsTheButtonStops()
    {
        QVERIFY(m_f.Open(WithTours(false), "admin", "adminPw1"));
        QStringList offered;
        MenuSeam::SetScript([&](QMenu* menu) {
            // Each entry as the menu draws it: "&&" shows "&", a lone "&"
            // marks the letter after it.
            for (QAction* a : menu->actions()) {
                const QString text = a->text();
                QString drawn;
                for (int i = 0; i < text.size(); ++i)
                    drawn += text.at(text.at(i) == QLatin1Char('&') && i + 1 < text.size() ? ++i : i);
                offered << drawn;
            }
            return MenuSeam::ActionWithData(menu, 1);
        });
        CMyToolButton button(QStringLiteral("tour"), nullptr);
        button.setCheckable(true);
        m_f.ClearSent();
        m_f.window->slot_TourTaskChanged(&button);
        QCOMPARE(offered, (QStringList{"<i>Morning</i> & night", "Two"}));
        QVERIFY(button.isChecked());
        CAppContext* hub = CAppContext::Instance();
        QCOMPARE(hub->m_tourRunning.load(), 1);
        QCOMPARE(hub->m_runningTourName.Get(), std::string("Two"));
        CProcessMonitorProject* runner = CProjectCommandHandler::Instance()->Runner();
        QVERIFY(runner->isRunning());
        // The first tick: window 0 closed first, then cam1 asked for.
        QVERIFY(m_clock->WaitForIdle(1, 10000));
        QCOMPARE(Sent(), (QStringList{QString("%1:0").arg(LMSG_CLOSE_WINDOW_VIDEO), QString("%1:10:1").arg(LMSG_LOGIN_DEVICE)}));
        m_f.ClearSent();
        QVERIFY(m_clock->Run(9000, 1000, 1));
        QVERIFY(Sent().isEmpty());
        QVERIFY(m_clock->Run(1000, 1000, 1));
        QCOMPARE(Sent(), QStringList{QString("%1:11:1").arg(LMSG_LOGIN_DEVICE)});
        QCOMPARE(runner->CurrentKey(0), QStringLiteral("11:0"));
        // The button: stopped, its copy gone, the fields cleared.
        m_f.window->slot_TourTaskChanged(&button);
        QVERIFY(!button.isChecked());
        QVERIFY(!runner->isRunning());
        QVERIFY(!runner->HasTask());
        QCOMPARE(hub->m_tourRunning.load(), 0);
        QVERIFY(hub->m_runningTourName.Get().empty());
    }

    // The restore starts the saved tour without closing window 0 first;
    // shut-down stops it and frees the runner.
    void restoreThenShutdown()
    {
        QVERIFY(m_f.Open(WithTours(true), "admin", "adminPw1"));
        m_f.ClearSent();
        m_f.window->RestorePreview();
        CAppContext* hub = CAppContext::Instance();
        QCOMPARE(hub->m_tourRunning.load(), 1);
        QCOMPARE(hub->m_runningTourName.Get(), std::string("Two"));
        QVERIFY(m_clock->WaitForIdle(1, 10000));
        const QStringList sent = Sent();
        QVERIFY(!sent.contains(QString("%1:0").arg(LMSG_CLOSE_WINDOW_VIDEO)));
        QVERIFY2(sent.contains(QString("%1:10:1").arg(LMSG_LOGIN_DEVICE)), qPrintable(sent.join(' ')));
        CProcessMonitorProject* runner = CProjectCommandHandler::Instance()->Runner();
        QVERIFY(runner->isRunning());
        m_f.window->CloseAllWork();
        // A new handler: the old one went with its runner.
        QVERIFY(!CProjectCommandHandler::Instance()->Runner()->HasTask());
    }
};

QTEST_MAIN(TestToursMainWindow)
#include "tst_tours_mainwindow.moc"
