// The client program: translation first, one copy per user, the login, the
// main window, the event loop, and a fresh copy when a restart was asked.
#include "app/DialogStyle.h"
#include "app/LoginDialog.h"
#include "app/MainWidget.h"
#include "app/MyApplication.h"
#include "app/Startup.h"
#include "app/TipsDlg.h"
#include "core/DataManager.h"
#include "core/KeyFile.h"
#include "core/Tr.h"
#include "device/DdnsClient.h"
#include "logic/ProcessServices.h"
#include "platform/CrashDump.h"
#include "platform/DebugOutput.h"
#include "platform/EventDispatcher.h"
#include "platform/ProgramPath.h"
#include "platform/QuitSignals.h"

#include <QPointer>
#include <QTextCodec>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Stops the services while the application object still exists (pictures
// and icons need it). The signals stay caught to the end: a second Ctrl-C
// does not cut the databases' close short.
void StopServices()
{
    ProcessServices::Stop();
    CQuitSignals::Uninstall();
}

// Whether a close was asked for (SIGTERM or SIGINT, at any moment since the
// start); says so once.
bool CloseAsked()
{
    static bool told = false;
    const int sig = CQuitSignals::Asked();
    if (sig != 0 && !told) {
        told = true;
        DebugPrint("main: signal %d, ending", sig);
    }
    return sig != 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A close asked for from the first moment on is kept: each step of the
    // start looks at it before it begins, and ends the start in order.
    CQuitSignals::Catch();
    // The program's folder, from the program's own file (never the working
    // folder); "../User" and "../Resources" are found from it.
    const QString folder = ExecutableFolder();
    const QString globalConfig = folder + QStringLiteral("/../User/Config.ini");
    ProcessServices::StartLanguage(folder, globalConfig);
    DebugPrint("main: program folder %s", folder.toUtf8().constData());

    int code = 0;
    UseQtEventDispatcher();
    Startup::PaintWithoutOpenGL();
    {
        CMyApplication app(argc, argv);
        QPointer<CMainWidget> mainWindow;
        if (CQuitSignals* quit = CQuitSignals::Install()) {
            QObject::connect(quit, &CQuitSignals::quitRequested, &app, [&](int) {
                CloseAsked();
                if (mainWindow) {
                    // As the close button, without its question.
                    mainWindow->CloseUnasked();
                    return;
                }
                // Before the main window (the login, a prompt over it, the
                // window being built): every event loop ends, its prompt's
                // answer is "cancel", and the start ends at its next step.
                // No window is hidden here: one whose showing is not through
                // yet would then be given the focus while off the screen.
                // Each goes with its owner.
                QCoreApplication::exit(0);
            });
        }
        if (app.isRunning())
            DebugPrint("argc:%d", argc);
        if (EndsAsSecondInstance(app, app.arguments())) {
            TipsDlg::Ask(Tr("Tip.One app is running!"), Tr("System.Prompt"), true, 0);
            StopServices();
            return 0;
        }
        const CKeyFile config(globalConfig);
        QCoreApplication::setApplicationName(config.Get(QStringLiteral("Basic/Title")));

        ProcessServicesOptions options;
        options.programFolder = folder;
        ProcessServices::Start(options);
        CDdnsClient::Instance()->LoadConfig(folder);
        CrashDump::Install("Test.dmp");
        QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
        QTextCodec::setCodecForLocale(utf8);
        Startup::ApplyLook(folder);
        CDataManager::SetPromptHandler([](const QString& text, const QString& title) {
            TipsDlg::Ask(text, title, true, 0);
        });

        {
            LoginDialog login;
            login.setStyleSheet(
                QStringLiteral("QDialog#LoginDialog{background-image:url(%1/../Resources/loginDlg_back.png);}").arg(folder));
            // A login ended by a close is no login (the dialog does not show
            // once a close was asked for): the program ends with 0.
            int accepted = login.AutoLoginOrExec();
            if (CloseAsked())
                accepted = 0;
            if (accepted == 1) {
                CMainWidget window;
                mainWindow = &window;
                g_pMainWidget = &window;
                if (!window.UiBuilt()) {
                    // No user folder: the window has no pages to work with.
                    code = 1;
                } else if (CloseAsked()) {
                    // Asked for while the window was built: it closes as the
                    // close button closes it, from the event loop, without
                    // showing.
                    QTimer::singleShot(0, &window, &CMainWidget::CloseUnasked);
                    code = app.exec();
                } else {
                    window.show();
                    window.RestorePreview();
                    code = app.exec();
                }
                if (code == kRestartExitCode && CloseAsked()) {
                    // A close asked for while the restart ran: no fresh copy.
                    code = 0;
                } else if (code == kRestartExitCode
                           && !Startup::StartFreshCopy(QCoreApplication::applicationFilePath())) {
                    DebugPrint("main: the fresh copy could not be started");
                }
                mainWindow = nullptr;
            }
        }
        StopServices();
    }
    // The last line: every thread of ours has ended by now.
    // The count leaves out Qt's bus connection thread, which Qt keeps for the
    // life of the process.
    // A thread that was just joined may still be listed for a moment while
    // the system reaps it: the count settles within a bounded wait.
    const bool busThread = Startup::QtBusThreadAlive();
    int threads = Startup::LiveThreadCount() - (busThread ? 1 : 0);
    for (int i = 0; i < 50 && threads > 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        threads = Startup::LiveThreadCount() - (busThread ? 1 : 0);
    }
    if (busThread)
        DebugPrint("main: Qt's bus connection thread runs until the process ends");
    if (threads != 1)
        DebugPrint("main: threads still alive: %s", Startup::LiveThreadNames().toUtf8().constData());
    DebugPrint("main: exit %d, live threads %d", code, threads);
    return code;
}
