// A close asked for (SIGTERM or SIGINT: the program's handler calls the
// window's CloseUnasked, as here) while the window's own log-out waits for
// the backup program (a stand-in that ignores the quit, killed at the limit):
// the log-out's close goes on to its end, once, and stays the restart the
// operator asked for (start-up then starts no fresh copy, as a close was
// asked for); the close asked for starts no second close inside the first.
// The window's close ends every event loop of this process: one case only.
#include "tests/mainwindow/MainWindowTestUtil.h"

#include "ui_MainWidget.h"

#include "app/MenuSeam.h"
#include "app/TipsDlg.h"
#include "core/AppContext.h"
#include "tests/common/DebugLines.h"
#include "tests/common/WaitUntil.h"

#include <QHostAddress>
#include <QMenu>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace MainTest;

class TestCloseAskedInAClose : public QObject
{
    Q_OBJECT

    Fixture m_f;

private slots:
    void closeAskedWhileALogOutWaitsForTheBackupProgram()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const int port = probe.serverPort();
        probe.close();
        qputenv("BACKUP_FAKE_MODE", "ignorequit");
        qputenv("BACKUP_FAKE_PORT", QByteArray::number(port));
        qputenv("BACKUP_FAKE_LOG", dir.filePath("fake.log").toUtf8());
        MainWidgetOptions options;
        options.backup.program = QStringLiteral(FAKE_PROGRAM);
        options.backup.port = port;
        options.backup.connectWaitMs = 1000;
        options.backup.quitLimitSeconds = 2;
        QVERIFY(m_f.Open(ThreeDevices(), "admin", "adminPw1", {}, options));
        CMainWidget* w = m_f.window.get();
        w->show();
        w->StartBackup(false);
        QVERIFY(WaitUntil([] { return CAppContext::Instance()->m_backupState.load() != BACKUP_STOPPED; }, 20000));
        // The stand-in takes the quit only once it listens (a loaded machine
        // starts it slowly): before, the quit could not be sent and SIGTERM
        // ended it at once, with no wait to close into.
        const QString fakeLog = dir.filePath("fake.log");
        QVERIFY(WaitUntil(
            [&] {
                QFile f(fakeLog);
                return f.open(QIODevice::ReadOnly) && f.readAll().contains("listening");
            },
            20000));

        DebugLines lines(true);
        int waitBoxes = 0;
        DialogTest::WhenModal([&](QWidget*) {
            ++waitBoxes;
            w->CloseUnasked();
        });
        DialogTest::PromptRecorder prompts(1);
        MenuSeam::SetScript([](QMenu* menu) { return MenuSeam::ActionWithData(menu, 410); });
        w->Form()->m_KeyMenu->click();
        MenuSeam::SetScript(nullptr);

        QCOMPARE(waitBoxes, 1);
        QCOMPARE(lines.With("on_closeBtn_clicked"), 1);
        QCOMPARE(lines.With("a close was asked for while the window closes"), 1);
        QCOMPARE(lines.With("backup: the backup program was killed"), 1);
        QVERIFY(CAppContext::Instance()->m_restartRequested.load());
        QCOMPARE(CAppContext::Instance()->m_backupState.load(), int(BACKUP_STOPPED));
        QVERIFY(!w->isVisible());
    }
};

QTEST_MAIN(TestCloseAskedInAClose)
#include "tst_main_close_asked.moc"
