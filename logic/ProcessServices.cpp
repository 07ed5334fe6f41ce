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
bool g_fileLog = false;
QStringList g_journal;

void Note(const char* what)
{
    g_journal << QString::fromLatin1(what);
}

} // namespace

namespace ProcessServices {

int Start(const ProcessServicesOptions& options)
{
    if (g_running)
        return 0;
    g_running = true;
    g_journal.clear();

    RouteQtMessagesToSink();
    g_fileLog = options.fileLog;
    if (g_fileLog) {
        ClientLogger::Instance();
        SetDebugSink([](const std::string& text) {
            WriteDebugToConsole(text);
            if (ClientLogger* logger = ClientLogger::Instance())
                logger->Log(LOG_INFO, "", 0, text.c_str());
        });
    }
    Note("start diagnostics");

    const QString folder = options.programFolder.isEmpty() && QCoreApplication::instance()
                               ? QCoreApplication::applicationDirPath()
                               : options.programFolder;
    if (!folder.isEmpty())
        CAppContext::SetApplicationFolder(folder);
    CInitLanguage::Instance()->Init(folder);
    Note("start language");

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
    if (!g_running)
        return;
    g_running = false;

    CAlarmHandle::Destroy();
    Note("stop alarm handle");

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
