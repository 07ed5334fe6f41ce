/*
 * Brings the client's long-lived services up in a fixed order and takes them down again, writing a
 * journal line for the steps as they finish. Two flags hold the state: g_languageStarted marks the
 * early phase begun by StartLanguage, and g_running the full set. Start picks up from the early
 * phase if there was one, and Stop undoes whichever of the two was reached.
 */
#include "logic/ProcessServices.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/FileLogger.h"
#include "core/InitLanguage.h"
#include "core/StorageIndex.h"
#include "device/AlarmHandle.h"
#include "device/DdnsClient.h"
#include "device/SdkManager.h"
#include "logic/LogicMdl.h"
#include "platform/DebugOutput.h"

#include <QCoreApplication>

namespace {

bool g_running = false;
bool g_languageStarted = false;
bool g_fileLog = false;
// Emptied when a run begins and not when it stops, so it can still be read after Stop.
QStringList g_journal;

// Serves StartDiagnostics alone: inside namespace ProcessServices the QString version declared in
// the header hides this one, so the literals there are converted and go through that.
void Note(const char* what)
{
    g_journal << QString::fromLatin1(what);
}

void StartDiagnostics(bool fileLog)
{
    RouteQtMessagesToSink();
    g_fileLog = fileLog;
    if (g_fileLog) {
        ClientLogger::Instance();
        SetDebugSink([](const std::string& text) {
            WriteDebugToConsole(text);
            if (ClientLogger* logger = ClientLogger::Instance())
                logger->Log(LOG_INFO, "", 0, text.c_str());
        });
    }
    Note("start diagnostics");
}

} // namespace

namespace ProcessServices {

void StartLanguage(const QString& programFolder, const QString& configPath)
{
    // Does nothing once the early phase or the full start has happened, so the language and the
    // journal are not reset under running services.
    if (g_running || g_languageStarted)
        return;
    g_journal.clear();
    StartDiagnostics(false);
    CInitLanguage::Instance()->Init(programFolder);
    CInitLanguage::Instance()->SetLanguageFromConfig(configPath);
    Note("start language");
    g_languageStarted = true;
}

void Note(const QString& line)
{
    g_journal << line;
}

int Start(const ProcessServicesOptions& options)
{
    if (g_running)
        return 0;
    // Set before the services are created, so a nested call to Start returns at once.
    g_running = true;

    // The application's folder can be asked for only once an application object exists; without
    // one the folder stays empty and is not passed to the hub.
    const QString folder = options.programFolder.isEmpty() && QCoreApplication::instance()
                               ? QCoreApplication::applicationDirPath()
                               : options.programFolder;
    // After StartLanguage this block is skipped, and the journal goes on from "start diagnostics",
    // "start language" to "start state hub".
    if (!g_languageStarted) {
        g_journal.clear();
        StartDiagnostics(options.fileLog);
        CInitLanguage::Instance()->Init(folder);
        Note("start language");
    }
    g_languageStarted = false;
    if (!folder.isEmpty())
        CAppContext::SetApplicationFolder(folder);

    CLogicMdl::InstallRouterFactory();
    CAppContext::Instance();
    Note("start state hub");

    CDataManager::Instance();
    Note("start data store");

    CDdnsClient::Instance();
    Note("start ddns client");

    CSdkManager::Instance();
    Note("start catalogue");

    CAlarmHandle::Instance();
    Note("start alarm handle");
    return 0;
}

void Stop()
{
    if (!g_running) {
        if (g_languageStarted) {
            // Only the language was started (a second copy that ends at once).
            g_languageStarted = false;
            CInitLanguage::Destroy();
            Note("stop language");
            RestoreQtMessages();
            Note("stop diagnostics");
        }
        return;
    }
    // Cleared first, so a repeated Stop ends in the branch above and frees nothing twice.
    g_running = false;

    CAlarmHandle::Destroy();
    Note("stop alarm handle");

    // The reference taken here keeps the hub alive while its logic module is deleted, and is given
    // back before Release below. Without a hub there is nothing to delete.
    if (CAppContext* hub = CAppContext::Acquire()) {
        hub->DeleteLogicModule();
        hub->Unref();
    }
    Note("stop logic layer");

    CSdkManager::Destroy();
    Note("stop catalogue");

    CDdnsClient::Destroy();
    Note("stop ddns client");

    CStorageIndex::Destroy();
    Note("stop record index");

    CDataManager::DestroyInstance();
    Note("stop data store");

    CAppContext::Release();
    CAppContext::SetLogicRouterFactory(nullptr);
    Note("stop state hub");

    CInitLanguage::Destroy();
    Note("stop language");

    if (g_fileLog) {
        SetDebugSink(DebugSink());
        ClientLogger::Destroy();
        g_fileLog = false;
    }
    RestoreQtMessages();
    Note("stop diagnostics");
}

bool Running()
{
    return g_running;
}

QStringList Journal()
{
    return g_journal;
}

} // namespace ProcessServices
