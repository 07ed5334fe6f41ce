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

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Stops the services while the application object still exists (pictures
// and icons need it).
void StopServices()
{
    CQuitSignals::Uninstall();
    ProcessServices::Stop();
}

} // namespace

int main(int argc, char** argv)
{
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

        QPointer<LoginDialog> loginDialog;
        QPointer<CMainWidget> mainWindow;
        if (CQuitSignals* quit = CQuitSignals::Install()) {
            QObject::connect(quit, &CQuitSignals::quitRequested, &app, [&](int sig) {
                DebugPrint("main: signal %d, ending", sig);
                if (mainWindow)
                    mainWindow->CloseUnasked();
                else if (loginDialog) {
                    loginDialog->reject();
                    // A prompt shown over the login runs its own event loop:
                    // every loop ends, the prompt's answer is "cancel".
                    QCoreApplication::exit(0);
                } else
                    QCoreApplication::exit(0);
            });
        }

        {
            LoginDialog login;
            loginDialog = &login;
            login.setStyleSheet(
                QStringLiteral("QDialog#LoginDialog{background-image:url(%1/../Resources/loginDlg_back.png);}").arg(folder));
            const int accepted = login.AutoLoginOrExec();
            loginDialog = nullptr;
            if (accepted != 1) {
                StopServices();
                return 0;
            }
            {
                CMainWidget window;
                mainWindow = &window;
                g_pMainWidget = &window;
                if (!window.UiBuilt()) {
                    // No user folder: the window has no pages to work with.
                    code = 1;
                } else {
                    window.show();
                    window.RestorePreview();
                    code = app.exec();
                    if (code == kRestartExitCode && !Startup::StartFreshCopy(QCoreApplication::applicationFilePath()))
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
