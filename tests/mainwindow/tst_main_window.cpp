// The main window's construction, tabs and pages, frame layouts, full
// screen reveal edges, key menu, the order of its shut-down and what its
// close on a full drive writes and logs.
#include "tests/common/DebugLines.h"
#include "tests/common/SmallDrive.h"
#include "tests/common/ToolTips.h"
#include "tests/mainwindow/MainWindowTestUtil.h"

#include "ui_MainWidget.h"

#include "app/ChangePW.h"
#include "app/FileSeam.h"
#include "app/LockDlg.h"
#include "app/MenuSeam.h"
#include "app/TipsDlg.h"
#include "core/InitLanguage.h"
#include "logic/ProcessServices.h"
#include "logic/DeviceViewHandle.h"
#include "pages/alarms/AlarmNoticeWidget.h"
#include "pages/shell/AlarmVideoDlg.h"
#include "pages/devices/DeviceManagePage.h"
#include "pages/emap/EMapDlg.h"
#include "pages/settings/SystemManagePage.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/RTMonitorOption.h"
#include "pages/playback/PlayBackDlg.h"
#include "pages/shell/BusManagePage.h"
#include "standins/Loadmeter/Loadmeter.h"
#include "widgets/PictureButton.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QSettings>
#include <QToolButton>

using namespace MainTest;

namespace {

// Adds a second, ordinary account beside the administrator. The rights are a bit mask, and
// tabsByRights_data() shows which bits open which tab.
TestTree::Profile WithGuard(int rights)
{
    TestTree::Profile p = ThreeDevices();
    TestTree::User guard;
    guard.name = QStringLiteral("guard");
    guard.password = QStringLiteral("guardPw");
    guard.type = USER_TYPE_NORMAL;
    guard.rights = rights;
    guard.id = 2;
    p.users << guard;
    return p;
}

// Hands the event straight to the widget, so the real pointer stays where it is and the handler
// has run when this returns. The point is in the widget's own coordinates.
void MouseMove(QWidget* w, QPoint p)
{
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

// There is no init() here, because the tests need different users, profiles and style files; each
// opens the window it needs, and cleanup() closes it.
class TestMainWindow : public QObject
{
    Q_OBJECT

    Fixture m_f;

private slots:
    // The menu script goes first: the scripts refer to local variables of the test that has just
    // ended, and a menu opened during the close would call into them.
    void cleanup()
    {
        MenuSeam::SetScript(nullptr);
        m_f.Close();
    }

    // The state directly after construction: the monitor tab is current, the windows beside it
    // exist but are hidden, and the three managing pages are not built until their tabs are
    // clicked.
    void builtState()
    {
        TestTree::Profile p = ThreeDevices();
        p.globalSettings.insert("Basic/Title", "Site one");
        QVERIFY(m_f.Open(p, "admin", "adminPw1"));
        CMainWidget* w = m_f.window.get();
        QCOMPARE(g_pMainWidget, w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Site one"));
        QVERIFY(w->m_pTabMonitor->isChecked());
        QCOMPARE(w->m_pCurrentTab, w->m_pTabMonitor);
        QCOMPARE(w->m_pCurrentPage, static_cast<QWidget*>(w->m_pDisplayWidget));
        QCOMPARE(w->m_pCurrentOption, static_cast<QWidget*>(w->m_pRTMonitorOption));
        QVERIFY(w->m_pPlayBackDlg && w->m_pAlarmVideoDlg && w->m_pAlarmNoticeWidget && w->m_pEMapDlg);
        QVERIFY(!w->m_pAlarmNoticeWidget->isVisible() && !w->m_pEMapDlg->isVisible());
        // The alarm pop-up keeps the open of a camera that is not logged in
        // with the main window's view handle, which replays it after the login.
        QVERIFY(!w->m_pAlarmVideoDlg->isVisible());
        CDeviceViewHandle* views = CDeviceViewHandle::Instance();
        QVERIFY(views);
        // Compared relative to this number, so requests parked during the construction do not
        // matter.
        const size_t parked = views->ParkedCount();
        LogicMsg open;
        open.Clear();
        open.command = LMSG_OPEN_VIDEO;
        open.SetWord(LW_DEVICE, 10);
        // Calls the port that the pop-up itself uses. The request then turns up in the view
        // handle, which shows that the main window has connected the two.
        const int32_t key = CAlarmVideoDlg::InstalledPorts().parkOpenRequest(open);
        QVERIFY(key != 0);
        QCOMPARE(views->ParkedCount(), parked + 1);
        LogicMsg back;
        // Taking the request back checks its content, and it also leaves nothing parked for a
        // later login.
        QCOMPARE(views->TakeParkedRequest(key, back), 0);
        QCOMPARE(back.Word(LW_DEVICE), 10);
        QVERIFY(w->m_pCpuLoad);
        QVERIFY(w->m_pCpuLoad->Sampling());
        QVERIFY(!w->m_pDeviceManagePage && !w->m_pSystemManagePage && !w->m_pBusManagePage);
        QCOMPARE(w->m_pTabMonitor->text(), DialogTest::Tr("Tab.Monitor"));
        QCOMPARE(w->Form()->m_btnFullScreen->text(), DialogTest::Tr("Tab.FullScreen"));
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        // The live layout's count is kept by the state hub.
        w->m_pRTMonitorOption->ChangeWndNum(9);
        QCOMPARE(CAppContext::Instance()->m_liveWndCount.load(), 9);
    }

    // Each of the bits 0 to 7 is set in one row. Bit 1 opens playback and bit 4 the devices, any
    // of 0, 3, 6 and 7 opens the business tab, and 2 and 5 open none. The monitor and system tabs
    // are there in each row, the users tab for the administrator alone.
    void tabsByRights_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("rights");
        QTest::addColumn<QString>("visible"); // M P U D B S
        // The 0 is the guard's rights, not the administrator's, who sees all six tabs whatever
        // that account may do.
        QTest::newRow("administrator") << "admin" << 0 << "MPUDBS";
        QTest::newRow("no rights") << "guard" << 0 << "M....S";
        QTest::newRow("playback") << "guard" << (1 << 1) << "MP...S";
        QTest::newRow("devices") << "guard" << (1 << 4) << "M..D.S";
        QTest::newRow("tour plans") << "guard" << (1 << 0) << "M...BS";
        QTest::newRow("backup") << "guard" << (1 << 3) << "M...BS";
        QTest::newRow("alarm links") << "guard" << (1 << 6) << "M...BS";
        QTest::newRow("map") << "guard" << (1 << 7) << "M...BS";
        QTest::newRow("PTZ and decoder") << "guard" << ((1 << 2) | (1 << 5)) << "M....S";
    }
    void tabsByRights()
    {
        QFETCH(QString, user);
        QFETCH(int, rights);
        QFETCH(QString, visible);
        QVERIFY(m_f.Open(WithGuard(rights), user, user == "admin" ? "adminPw1" : "guardPw"));
        CMainWidget* w = m_f.window.get();
        QToolButton* tabs[6] = {w->m_pTabMonitor, w->m_pTabPlayback, w->m_pTabUsers,
                                w->m_pTabDevices, w->m_pTabBusiness, w->m_pTabSystem};
        QString shown;
        // The window is not shown in this test, so isVisible() would be false for all tabs.
        // isVisibleTo() tells whether a tab would appear if the window were shown. A dot stands
        // for a hidden one, so a failure prints the whole row.
        for (int i = 0; i < 6; ++i)
            shown += tabs[i]->isVisibleTo(w) ? QLatin1Char("MPUDBS"[i]) : QLatin1Char('.');
        QCOMPARE(shown, visible);
    }

    // A page is built at the first click on its tab and hidden afterwards, not deleted, so the
    // same pointer must come back at each later visit.
    void pagesAreBuiltOnceAndKept()
    {
        QVERIFY(m_f.Open(ThreeDevices(), "admin", "adminPw1"));
        CMainWidget* w = m_f.window.get();
        // Shown for real, since the checks below use isVisible(), which needs visible parents.
        w->show();
        QWidget* option = w->Form()->OptionWidget;
        w->m_pTabDevices->click();
        CDeviceManagePage* devices = w->m_pDeviceManagePage;
        QVERIFY(devices);
        QCOMPARE(w->m_pCurrentPage, static_cast<QWidget*>(devices));
        QVERIFY(w->m_pTabDevices->isChecked() && !w->m_pTabMonitor->isChecked());
        // The option panel belongs to the live view: it goes away with the devices page and
        // returns with the monitor tab.
        QVERIFY(!option->isVisible());
        w->m_pTabDevices->click(); // the same tab again: still checked, same page
        QVERIFY(w->m_pTabDevices->isChecked());
        QCOMPARE(w->m_pDeviceManagePage, devices);

        // The signal comes at each showing of the page, not just when it is built: once now and a
        // second time on the way back from the monitor tab.
        QSignalSpy business(w, &CMainWidget::sig_ShowbusPage);
        w->m_pTabBusiness->click();
        QVERIFY(w->m_pBusManagePage);
        QCOMPARE(business.count(), 1);
        CBusManagePage* bus = w->m_pBusManagePage;
        w->m_pTabMonitor->click();
        QVERIFY(option->isVisible());
        QCOMPARE(w->m_pCurrentPage, static_cast<QWidget*>(w->m_pDisplayWidget));
        w->m_pTabBusiness->click();
        QCOMPARE(w->m_pBusManagePage, bus);
        QCOMPARE(business.count(), 2);
        w->m_pTabDevices->click();
        QCOMPARE(w->m_pDeviceManagePage, devices);

        // The playback window: over the main window, the current page stays.
        QWidget* before = w->m_pCurrentPage;
        // Number 1 is playback, a window of its own. It is opened without touching m_pCurrentPage,
        // so hiding it again shows the page that was there before.
        w->slot_ChangePage(1);
        QVERIFY(w->m_pPlayBackDlg->isVisible());
        QCOMPARE(w->m_pCurrentPage, before);
        // Its own tab row hides it and brings the chosen page.
        w->m_pPlayBackDlg->TabButton(5)->click();
        QVERIFY(!w->m_pPlayBackDlg->isVisible());
        // Button 5 is the system tab, counting from 0. Its page had not been built until now, so a
        // choice made in the playback window builds pages as well.
        QVERIFY(w->m_pSystemManagePage);
        QCOMPARE(w->m_pCurrentPage, static_cast<QWidget*>(w->m_pSystemManagePage));
        // A number outside the tabs only shows the top bar.
        w->Form()->topWiget->hide();
        // The top bar is hidden beforehand, so its return must come from this call, while the
        // current page stays.
        w->slot_ChangePage(7);
        QCOMPARE(w->m_pCurrentPage, static_cast<QWidget*>(w->m_pSystemManagePage));
        QVERIFY(w->Form()->topWiget->isVisible());
    }

    // The close button asks whether to close; the system page's Restart
    // whether to restart (not whether to close). Cancel keeps the window.
    void closeAndRestartQuestions_data()
    {
        // The two rows differ in the way in and in the question; the Cancel and its result are the
        // same.
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("question");
        QTest::newRow("close button") << false << "Tip.Are you sure to Shutdown?";
        QTest::newRow("system page Restart") << true << "Tip.Do you want to restart the application?";
    }
    void closeAndRestartQuestions()
    {
        QFETCH(bool, restart);
        QFETCH(QString, question);
        QVERIFY(m_f.Open(ThreeDevices(), "admin", "adminPw1"));
        CMainWidget* w = m_f.window.get();
        w->show();
        QStringList asked;
        // The script stands in for the dialog: it notes the text and returns 0, which is Cancel,
        // so no modal window holds up the test.
        TipsDlg::SetScript([&asked](const QString& text, const QString&, bool, int) {
            asked << text;
            return 0;
        });
        // The system page exists only after its tab was clicked, and its button is found by object
        // name, so the name m_btnRestart has to stay.
        if (restart) {
            w->m_pTabSystem->click();
            QToolButton* button = w->m_pSystemManagePage->findChild<QToolButton*>(QStringLiteral("m_btnRestart"));
            QVERIFY(button);
            button->click();
        } else {
            w->Form()->closeBtn->click();
        }
        // Taken out before the comparisons, because the script refers to the local list and a
        // failed comparison leaves the function at once.
        TipsDlg::SetScript(nullptr);
        // The whole list is compared, so a second question after the first would fail as well.
        QCOMPARE(asked, QStringList{CInitLanguage::Instance()->GetString(question)});
        QVERIFY(w->isVisible());
    }

    // Side 1 puts the option panel after the centre, side 0 before it. The full screen button
    // stands at index 6 for the first row alone and at 7 otherwise. A logo width of 0 means that
    // the logo is not checked in that row.
    void frameLayouts_data()
    {
        QTest::addColumn<QString>("oem");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("fullScreenIndex");
        QTest::addColumn<bool>("sideLast");
        QTest::addColumn<int>("logoMinWidth");
        QTest::newRow("OEM 1, right") << "OEM_Marbeck" << 1 << 6 << true << 0;
        QTest::newRow("OEM 1, left") << "OEM_Marbeck" << 0 << 7 << false << 0;
        QTest::newRow("OEM 2, left") << "OEM_Quillon" << 0 << 7 << false << 465;
        QTest::newRow("OEM 0, right") << "" << 1 << 7 << true << 0;
    }
    void frameLayouts()
    {
        QFETCH(QString, oem);
        QFETCH(int, side);
        QFETCH(int, fullScreenIndex);
        QFETCH(bool, sideLast);
        QFETCH(int, logoMinWidth);
        TestTree::Profile p = ThreeDevices();
        p.globalSettings.insert("UIStyle/OEMType", oem);
        // The style is read while the window is built, so the copied resource files are changed
        // before that, in the function Open calls on the tree.
        QVERIFY(m_f.Open(p, "admin", "adminPw1", [side](TestTree::ProgramTree& t) {
            return t.CopyResources()
                   && t.SetStyleValue("OEMStyle.conf", "MAININTERFACR_SEG", "leftright", QString::number(side))
                   && t.SetStyleValue("OEMStyle.conf", "MAININTERFACR_SEG", "mainSideWidth", "240");
        }));
        Ui::CMainWidget* ui = m_f.window->Form();
        QCOMPARE(ui->horizontalLayout_3->indexOf(ui->m_btnFullScreen), fullScreenIndex);
        // The two positions are compared with each other and not with fixed numbers, so other
        // items in the layout do not disturb the check.
        const int optionAt = ui->horizontalLayout->indexOf(ui->OptionWidget);
        const int centreAt = ui->horizontalLayout->indexOf(ui->CenterWidget);
        QCOMPARE(optionAt > centreAt, sideLast);
        // The width comes from the mainSideWidth value written above.
        QCOMPARE(ui->OptionWidget->width(), 240);
        if (logoMinWidth)
            QCOMPARE(ui->TextLogoWidget->minimumSize(), QSize(465, 40));
    }

    // In full screen the top bar and the side panel are hidden until the pointer reaches their
    // edge. The panel is put on the right here, so its edge is the right one.
    void fullScreenRevealEdges()
    {
        QVERIFY(m_f.Open(ThreeDevices(), "admin", "adminPw1", [](TestTree::ProgramTree& t) {
            return t.CopyResources() && t.SetStyleValue("OEMStyle.conf", "MAININTERFACR_SEG", "leftright", "1");
        }));
        CMainWidget* w = m_f.window.get();
        Ui::CMainWidget* ui = w->Form();
        w->show();
        w->ShowFullScreen(true);
        QVERIFY(w->IsFullScreenMode());
        QVERIFY(!ui->maxBtn->isEnabled());
        QCOMPARE(ui->m_btnFullScreen->text(), DialogTest::Tr("Tab.ExitFullScreen"));
        // A fixed size makes the edges known whatever screen the test runs on.
        w->resize(1920, 1080);
        QVERIFY(!ui->topWiget->isVisible() && !ui->OptionWidget->isVisible());
        // The strip at the top is rows 0 to 2: row 3 does nothing, row 2 brings the bar.
        MouseMove(w, QPoint(500, 3));
        QVERIFY(!ui->topWiget->isVisible());
        MouseMove(w, QPoint(500, 2));
        QVERIFY(ui->topWiget->isVisible());
        // With a width of 1920 the last column is 1919. The panel appears from 1918 on, the last
        // two columns, and not yet at 1917.
        MouseMove(w, QPoint(1917, 500));
        QVERIFY(!ui->OptionWidget->isVisible());
        MouseMove(w, QPoint(1918, 500));
        QVERIFY(ui->OptionWidget->isVisible());
        // Leaving them hides them again while in full screen.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(ui->topWiget, &leave);
        QVERIFY(!ui->topWiget->isVisible());
        // Both parts come back without any pointer move. The same leave event as above is then
        // sent again and must no longer hide the bar.
        w->ShowFullScreen(false);
        QVERIFY(ui->topWiget->isVisible() && ui->OptionWidget->isVisible());
        QApplication::sendEvent(ui->topWiget, &leave);
        QVERIFY(ui->topWiget->isVisible()); // no filter outside full screen
    }

    // The numbers are the data of the menu's actions. Other tests here show what they lead to: 410
    // asks about logging out, 411 opens the password change and 412 the lock. An ordinary user is
    // not offered 411.
    void keyMenu_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QList<int>>("entries");
        QTest::newRow("administrator") << "admin" << QList<int>{410, 411, 412};
        QTest::newRow("other user") << "guard" << QList<int>{410, 412};
    }
    void keyMenu()
    {
        QFETCH(QString, user);
        QFETCH(QList<int>, entries);
        QVERIFY(m_f.Open(WithGuard(0), user, user == "admin" ? "adminPw1" : "guardPw"));
        QList<int> seen;
        // Runs in place of the menu's own loop. Returning null means that nothing was chosen, so
        // the click has no further effect.
        MenuSeam::SetScript([&](QMenu* menu) -> QAction* {
            for (QAction* a : menu->actions())
                seen << a->data().toInt();
            return nullptr;
        });
        m_f.window->Form()->m_KeyMenu->click();
        QCOMPARE(seen, entries);
    }

    // Keys typed on a page go to the page, never to the key menu: the
    // frame's buttons take no keyboard focus, so neither a window just
    // shown nor the Tour plans page before a task is added (its fields all
    // out of use) leaves the keys to the key button. Letters typed and a
    // Space, also after a click on an empty spot of the page, run no menu.
    // The key button names itself under the pointer.
    void keysOfAPageNeverReachTheKeyMenu()
    {
        QVERIFY(m_f.Open(ThreeDevices(), "admin", "adminPw1"));
        CMainWidget* w = m_f.window.get();
        // Counts how often the key menu would have opened; any count above 0 before the last click
        // is a key that went astray.
        int menus = 0;
        MenuSeam::SetScript([&](QMenu*) -> QAction* {
            ++menus;
            return nullptr;
        });
        w->show();
        w->activateWindow();
        // Keyboard focus exists only in an active window. Without this wait focusWidget() could be
        // null, and the focus checks would pass without having tested anything.
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Clicks in the middle near the lower edge, an empty spot of the page, if a widget is
        // given. Then it types letters and a Space, the key that presses a focused button.
        const auto typeOnPage = [w](QWidget* clicked) {
            if (clicked)
                QTest::mouseClick(clicked, Qt::LeftButton, Qt::NoModifier, QPoint(clicked->width() / 2, clicked->height() - 5));
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
            QTest::keyClicks(target, QStringLiteral("Tour"));
            // The focus is asked for again, since the letters may have moved it.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Space);
            QApplication::processEvents();
        };
        // Gives the name of the top bar widget that has the focus, or an empty text if none has.
        // Comparing texts makes a failure name the culprit.
        const auto frameButtonFocused = [w] {
            QWidget* focus = QApplication::focusWidget();
            return focus && w->Form()->topWiget->isAncestorOf(focus) ? focus->objectName() : QString();
        };
        QCOMPARE(frameButtonFocused(), QString());
        typeOnPage(nullptr);
        QCOMPARE(menus, 0);

        w->m_pTabBusiness->click();
        CBusManagePage* bus = w->m_pBusManagePage;
        QVERIFY(bus);
        // The place of the tour page among the items is not fixed, so it is searched for by kind.
        // A result still at -1 fails below before it is used as an index.
        int tours = -1;
        for (int i = 0; i < 16 && tours < 0; ++i)
            if (bus->KindOfItem(i) == BUS_PAGE_TOURPLAN)
                tours = i;
        QVERIFY(tours >= 0);
        // Called by name through the meta-object system, so switchPage has to stay a slot or
        // invokable method that takes an int.
        QVERIFY(QMetaObject::invokeMethod(bus, "switchPage", Q_ARG(int, tours)));
        QWidget* page = bus->Page(BUS_PAGE_TOURPLAN);
        QVERIFY(page && page->isVisible());
        // Makes sure that the page is in the state that matters: its fields are disabled and
        // cannot take the focus.
        QVERIFY(!page->findChild<QLineEdit*>(QStringLiteral("TaskNameEdit"))->isEnabled());
        QCOMPARE(frameButtonFocused(), QString());
        typeOnPage(nullptr);
        QCOMPARE(menus, 0);
        typeOnPage(page);
        QCOMPARE(menus, 0);
        QCOMPARE(frameButtonFocused(), QString());
        // Covers the whole top bar, so a button added there later with a focus policy of its own
        // fails here, by name.
        for (QToolButton* b : w->Form()->topWiget->findChildren<QToolButton*>())
            QVERIFY2(b->focusPolicy() == Qt::NoFocus, qPrintable(b->objectName()));

        // The key button itself still opens the menu, and says what it is.
        w->Form()->m_KeyMenu->click();
        QCOMPARE(menus, 1);
        QCOMPARE(ToolTips::Ask(w->Form()->m_KeyMenu, QPoint(5, 5)), DialogTest::Tr("Tab.UserMenu.Admin"));
    }

    // Choosing to log out switches the automatic login off, and answering the question with Cancel
    // does not switch it on again; the window stays and no restart is asked for.
    void logOutCancelledLeavesAutomaticLoginOff()
    {
        TestTree::Profile p = ThreeDevices();
        p.autoLogin = true;
        p.rememberPassword = true;
        QVERIFY(m_f.Open(p, "admin", "adminPw1"));
        CMainWidget* w = m_f.window.get();
        w->show();
        // The recorder answers each question with 0, which is Cancel, and notes its text.
        DialogTest::PromptRecorder prompts(0);
        MenuSeam::SetScript([](QMenu* menu) { return MenuSeam::ActionWithData(menu, 410); });
        w->Form()->m_KeyMenu->click();
        QCOMPARE(prompts.Texts(), QStringList{DialogTest::Tr("Tip.Are you sure to Logout?")});
        QVERIFY(w->isVisible());
        QVERIFY(!CAppContext::Instance()->m_restartRequested.load());
        // Looks into the file itself, because the value there is what the next start goes by.
        QSettings ini(m_f.tree->GlobalConfig(), QSettings::IniFormat);
        QCOMPARE(ini.value("Login/AutoLogin").toBool(), false);
    }

    // "Automatic login" as the operator leaves it at the login dialog is what
    // the System tab shows, and its OK with nothing touched keeps it in
    // Config.ini: ticked at the login, or unticked where the file had it on.
    void automaticLoginChosenAtTheLoginKeptBySystemTab_data()
    {
        // The choice is the opposite of the stored value in both rows, so a page that showed the
        // old value would be caught either way.
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("ticked at the login") << false << true;
        QTest::newRow("unticked at the login") << true << false;
    }
    void automaticLoginChosenAtTheLoginKeptBySystemTab()
    {
        QFETCH(bool, stored);
        QFETCH(bool, chosen);
        // The start with the session, which OK also writes, in a folder of
        // the test's own.
        QTemporaryDir xdg;
        QVERIFY(xdg.isValid());
        // Puts the variable back when the test ends, also when a check fails half way. It
        // remembers whether the variable was set at all, because an empty value is not the same as
        // none.
        struct OwnConfigHome {
            const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
            const QByteArray value = qgetenv("XDG_CONFIG_HOME");
            ~OwnConfigHome() { had ? void(qputenv("XDG_CONFIG_HOME", value)) : void(qunsetenv("XDG_CONFIG_HOME")); }
        } restore;
        // Set after the old value was saved above and before the login opens, so the OK further
        // down writes into the temporary folder.
        qputenv("XDG_CONFIG_HOME", xdg.path().toUtf8());
        TestTree::Profile p = ThreeDevices();
        p.autoLogin = stored;
        p.rememberPassword = stored;
        DialogTest::PromptRecorder prompts;
        // The function works the login dialog before it is accepted: it types the password, checks
        // that the box shows the stored value and flips it with a real click.
        QVERIFY(m_f.OpenThroughLogin(p, [&](LoginDialog& login) {
            login.PasswordEdit()->setText(QStringLiteral("adminPw1"));
            QCOMPARE(login.AutoBox()->isChecked(), stored);
            QTest::mouseClick(login.AutoBox(), Qt::LeftButton);
            QCOMPARE(login.AutoBox()->isChecked(), chosen);
        }));
        // Opens Config.ini anew at each call, so the check after the OK does not reuse what was
        // read after the login.
        const auto fileHolds = [&] {
            QSettings ini(m_f.tree->GlobalConfig(), QSettings::IniFormat);
            return ini.value("Login/AutoLogin").toBool();
        };
        // The login has already written the choice. What follows is about the System tab not
        // undoing it.
        QCOMPARE(fileHolds(), chosen);
        CMainWidget* w = m_f.window.get();
        w->show();
        w->m_pTabSystem->click();
        QVERIFY(w->m_pSystemManagePage && w->m_pSystemManagePage->isVisible());
        auto* box = w->m_pSystemManagePage->findChild<QCheckBox*>(QStringLiteral("m_ckAutoLogin"));
        auto* ok = w->m_pSystemManagePage->findChild<QToolButton*>(QStringLiteral("m_btnOK"));
        QVERIFY(box && ok);
        QCOMPARE(box->isChecked(), chosen);
        // The OK writes the page's settings although nothing was touched; a box filled from an
        // older value would overwrite the choice here.
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(prompts.Texts(), QStringList());
        QCOMPARE(fileHolds(), chosen);
        QCOMPARE(box->isChecked(), chosen);
    }

    void lockAndPasswordFromTheMenu()
    {
        QVERIFY(m_f.Open(ThreeDevices(), "admin", "adminPw1"));
        CMainWidget* w = m_f.window.get();
        DialogTest::PromptRecorder prompts;
        QString lockClass;
        // Arranged before the click, because the click does not return until the modal dialog has
        // ended.
        DialogTest::WhenModal([&](QWidget* modal) {
            lockClass = modal->metaObject()->className();
            auto* lock = qobject_cast<LockDlg*>(modal);
            // A failed check inside this function leaves just the function and not the test. The
            // class name was therefore noted first and is compared after the click.
            QVERIFY(lock);
            // With the right password the lock dialog ends by itself, and the click below returns.
            lock->PasswordEdit()->setText("adminPw1");
            lock->onOkClicked();
        });
        MenuSeam::SetScript([](QMenu* menu) { return MenuSeam::ActionWithData(menu, 412); });
        w->Form()->m_KeyMenu->click();
        QCOMPARE(lockClass, QStringLiteral("LockDlg"));
        QString changeClass;
        // The password dialog is merely identified and closed, so the password stays as it is for
        // the rest of the test.
        DialogTest::WhenModal([&](QWidget* modal) {
            changeClass = modal->metaObject()->className();
            modal->close();
        });
        MenuSeam::SetScript([](QMenu* menu) { return MenuSeam::ActionWithData(menu, 411); });
        w->Form()->m_KeyMenu->click();
        QCOMPARE(changeClass, QStringLiteral("ChangePW"));
        // Neither way through the menu may bring up a message of its own.
        QCOMPARE(prompts.Prompts().size(), 0);
    }

    // Asks for the text directly, without opening the dialog that would show it.
    void versionTextHasOurNoteOnly()
    {
        QVERIFY(m_f.Open(ThreeDevices(), "admin", "adminPw1"));
        const QString text = m_f.window->VersionText();
        // The test program carries no version note; the backup program and
        // the configuration library do not exist: only the closing line.
        QVERIFY(!text.contains(QLatin1Char('\t') + QStringLiteral("3.")));
        QVERIFY(text.endsWith(DialogTest::Tr("Version.Closing")));
    }

    // The one file chooser: a test's script answers with the request it got;
    // the program's environment answers every request (set but empty:
    // cancelled); every request is a line of the prompt log.
    void fileChooserSeam()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath("prompts.log");
        // Set before the first request, so the answers given by the script are logged too.
        qputenv("VANTOR_TIPS_LOG", log.toUtf8());
        FileChoiceRequest asked;
        FileSeam::SetScript([&](const FileChoiceRequest& r) {
            asked = r;
            return QStringLiteral("/media/clips/one.h264");
        });
        // The port is the function that the pages are given. It is used here in place of Choose(),
        // to show that both lead to the same script.
        const FileChooserPort port = FileSeam::Port();
        QCOMPARE(port(nullptr, {FileChoice::SaveFile, QStringLiteral("Save clip"), QStringLiteral("/media/clips"),
                                QStringLiteral("Clips (*.h264)")}),
                 QStringLiteral("/media/clips/one.h264"));
        QCOMPARE(int(asked.kind), int(FileChoice::SaveFile));
        QCOMPARE(asked.start, QStringLiteral("/media/clips"));
        QCOMPARE(asked.filter, QStringLiteral("Clips (*.h264)"));
        // An empty script takes the first one out; while a script is set, the answer would come
        // from it and not from the environment.
        FileSeam::SetScript(FileSeam::Script());

        qputenv("VANTOR_FILE_ANSWER", "/srv/maps/yard.png");
        QCOMPARE(FileSeam::Choose(nullptr, {FileChoice::OpenFile, QStringLiteral("Map"), QString(), QString()}),
                 QStringLiteral("/srv/maps/yard.png"));
        qputenv("VANTOR_FILE_ANSWER", "");
        QVERIFY(FileSeam::Choose(nullptr, {FileChoice::Folder, QStringLiteral("Folder"), QString(), QString()})
                    .isEmpty());
        // Both variables belong to the process, so they are removed before the other tests run.
        qunsetenv("VANTOR_FILE_ANSWER");
        qunsetenv("VANTOR_TIPS_LOG");
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // One line for each request in the order asked, with tabs between the word file, the kind
        // and the title. The cancelled request is logged like the others, and the answers are not.
        QCOMPARE(QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"file\tsave\tSave clip", "file\topen\tMap", "file\tfolder\tFolder"}));
    }

    void shutDownOrder()
    {
        QVERIFY(m_f.Open(ThreeDevices(), "admin", "adminPw1"));
        // The journal belongs to the process and may hold entries from earlier windows, so only
        // what is added after this point is compared.
        const int before = ProcessServices::Journal().size();
        m_f.window->CloseAllWork();
        const QStringList steps = ProcessServices::Journal().mid(before);
        // The order is the rule to keep: the meter, the alarms, playback and the tour stop first,
        // then the logic layer and the message thread, and after them the objects they could still
        // call are freed. The data store goes last; freeing it earlier would pull it from under
        // the steps before.
        QCOMPARE(steps, (QStringList{"stop cpu meter", "stop alarm handle", "close playback windows",
                                     "stop alarm video timer", "stop tour plan", "stop logic layer",
                                     "stop message thread", "free playback handle", "free view port",
                                     "free decode ports", "free configuration handle", "free device models",
                                     "stop record index", "stop catalogue", "free data store"}));
        QVERIFY(!m_f.window->m_pCpuLoad->Sampling());
        // Closing can be asked for more than once, so a second call must add no step and free
        // nothing twice.
        m_f.window->CloseAllWork(); // once only
        QCOMPARE(ProcessServices::Journal().size(), before + steps.size());
    }

    // Does not use the shared fixture, because the folder has to vanish between the login and the
    // construction of the window. The login steps are therefore done by hand.
    void missingUserFolderBuildsNoPages()
    {
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(ThreeDevices()));
        DialogTest::UseTree(tree);
        CDataManager* store = CDataManager::Instance();
        QVERIFY(store->SetLoginUser("admin"));
        QCOMPARE(store->CheckLoginPassword("adminPw1"), 0);
        store->LoadAll();
        // After the login and the loading, so the account is known and its folder alone is gone.
        QVERIFY(QDir(tree.UserRoot()).removeRecursively());
        DialogTest::PromptRecorder prompts;
        MainWidgetOptions options;
        options.startLogic = false;
        // The options are held by the class and read by the constructor, so they are set before
        // the window and put back after it.
        CMainWidget::SetOptions(options);
        {
            // Lives in a block of its own, so that it is destroyed before the options are reset
            // and the services are dropped.
            CMainWidget w;
            QVERIFY(!w.UiBuilt());
            QVERIFY(!w.m_pDisplayWidget);
            QCOMPARE(prompts.Texts(), QStringList{DialogTest::Tr("Tip.Can't find the user!")});
        }
        CMainWidget::SetOptions(MainWidgetOptions());
        DialogTest::DropServices();
    }

    // The close button (its question answered OK) on a drive filled to the
    // last byte. With no change of the device list pending, the close
    // writes nothing and the log says nothing of the device list; with a
    // group added and not yet written, data.xml stays as it was and the log
    // says that the change is lost.
    void closeOnAFullDrive_data()
    {
        // The rows differ in whether the store holds a change that is not yet in data.xml; the
        // drive is full in both.
        QTest::addColumn<bool>("pending");
        QTest::newRow("no change pending") << false;
        QTest::newRow("a group added, not yet written") << true;
    }
    void closeOnAFullDrive()
    {
        QFETCH(bool, pending);
        // The small drive cannot be had on every machine; the test is then skipped with the
        // reason.
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        SmallDrive::Drive drive;
        // Mounted over the user's folder with its files kept, so the full drive affects this
        // folder and not the rest of the tree.
        QVERIFY(m_f.Open(ThreeDevices(), "admin", "adminPw1", [&drive](TestTree::ProgramTree& tree) {
            return drive.MountKeeping(tree.UserDir(QStringLiteral("admin")), 1024);
        }));
        CMainWidget* w = m_f.window.get();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QString path = m_f.tree->UserDir(QStringLiteral("admin")) + QStringLiteral("/data.xml");
        CDataManager* store = CDataManager::Instance();
        // Must succeed while there is still room. Otherwise the row without a pending change would
        // have one left from the login.
        QCOMPARE(store->SaveDataFile(), 0); // whatever the login left to write
        // Set up before the drive is filled, so the messages of the whole close are among the
        // lines searched below.
        const QtMessagesAmongLines routed;
        DebugLines lines(true);
        QVERIFY(drive.Fill());
        // Read after the last good save, so any later difference comes from the close.
        const QByteArray before = TestTree::ProgramTree::ReadFile(path);
        if (pending) {
            // Added straight to the store, which keeps the group in memory; nothing has written it
            // when the window closes.
            ORG_INFO org;
            org.OrgID = store->TopGroupId();
            DEVICE_INFO::SetText(org.OrgName, "North");
            QVERIFY(store->AddGroup(org) > 0);
        }
        {
            // Answers 1, which is OK, so the close goes through. It is needed just for the
            // question, hence the short block.
            DialogTest::PromptRecorder prompts(1);
            w->Form()->closeBtn->click();
        }
        QVERIFY(!w->isVisible());
        m_f.window.reset(); // its end stops the data store, whose last save comes now
        QCOMPARE(TestTree::ProgramTree::ReadFile(path), before);
        const QString file = QStringLiteral("the catalogue ") + path;
        // The line must come exactly once when a change is lost, and not at all when there was
        // none.
        QCOMPARE(lines.With(file + " could not be written at the close (the drive is full): the file stays as it was, "
                                   "and the changes since its last save are lost"),
                 pending ? 1 : 0);
        // Stricter for the quiet row: no line that speaks of the catalogue file may appear,
        // whatever its wording.
        if (!pending) {
            QCOMPARE(lines.With(file), 0);
            QCOMPARE(lines.With(QStringLiteral("kept in memory")), 0);
        }
        // Comes after the window and its store have ended and the file has been read, since both
        // need the mounted folder.
        drive.Unmount();
    }

    // Last: ending the application's event loops leaves later modal runs of
    // this process ending at once.
    void logOutConfirmedClosesForARestart()
    {
        QVERIFY(m_f.Open(ThreeDevices(), "admin", "adminPw1"));
        CMainWidget* w = m_f.window.get();
        w->show();
        // Answers the question with 1, OK. With 0 in its place
        // logOutCancelledLeavesAutomaticLoginOff() shows the window staying open.
        DialogTest::PromptRecorder prompts(1);
        MenuSeam::SetScript([](QMenu* menu) { return MenuSeam::ActionWithData(menu, 410); });
        // From inside an event loop, as in the program: the close ends it
        // with the restart code.
        QEventLoop loop;
        // The click is posted and not made at once, so it runs inside loop.exec(). An exit called
        // before the loop had started would not end it.
        QTimer::singleShot(0, w, [w] { w->Form()->m_KeyMenu->click(); });
        // The code is how the caller of the loop tells a restart from a plain end; the flag
        // checked next says the same in the hub.
        QCOMPARE(loop.exec(), kRestartExitCode);
        QVERIFY(CAppContext::Instance()->m_restartRequested.load());
        QVERIFY(!w->isVisible());
    }
};

// Takes the place of QTEST_MAIN, since closeOnAFullDrive() works with a small drive of its own.
SMALL_DRIVE_TEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
