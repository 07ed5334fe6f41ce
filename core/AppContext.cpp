/*
 * Holds the single hub and moves records between the UI and the logic layer. Outgoing requests are
 * numbered, kept and then posted to the router; an answer is matched by taking the kept request
 * with its number, and requests left too long are dropped by age. Events for the UI wait in a
 * queue ordered by id. The hub lives by reference count, the router by its own two locks, so the
 * logic layer can be stopped while holders still keep the hub.
 */
#include "core/AppContext.h"

#include "core/OperationLogNotice.h"

#include "core/SettingsFile.h"

#include "platform/DebugOutput.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <chrono>
#include <cstring>

namespace {

std::mutex& InstanceMutex()
{
    static std::mutex m;
    return m;
}

std::atomic<CAppContext*> g_instance{nullptr};
std::atomic<LogicRouterFactory> g_routerFactory{nullptr};

QString& ConfiguredFolder()
{
    static QString folder;
    return folder;
}

} // namespace

// The hub, created when missing; InstanceMutex() held by the caller.
CAppContext* CAppContext::InstanceLocked()
{
    CAppContext* hub = g_instance.load(std::memory_order_relaxed);
    if (!hub) {
        QString folder = ConfiguredFolder();
        if (folder.isEmpty())
            folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                  : QDir::currentPath();
        // The constructor runs with InstanceMutex() held and g_instance still null, so nothing it
        // calls may ask for Instance() or Acquire(): that would lock the same mutex twice.
        hub = new CAppContext(folder);
        // Pairs with the acquire load in Instance(): a thread that sees the pointer without
        // locking also sees the finished hub.
        g_instance.store(hub, std::memory_order_release);
    }
    return hub;
}

CAppContext* CAppContext::Instance()
{
    CAppContext* hub = g_instance.load(std::memory_order_acquire);
    if (hub)
        return hub;
    std::lock_guard<std::mutex> lock(InstanceMutex());
    return InstanceLocked();
}

CAppContext* CAppContext::Acquire()
{
    std::lock_guard<std::mutex> lock(InstanceMutex());
    CAppContext* hub = InstanceLocked();
    // Counted under the lock, so Release cannot detach the hub and drop its last reference between
    // finding it and counting the caller.
    hub->Ref();
    return hub;
}

void CAppContext::Ref()
{
    m_refs.fetch_add(1, std::memory_order_relaxed);
}

void CAppContext::Unref()
{
    // fetch_sub gives the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes the other holders' writes visible before the delete.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void CAppContext::Release()
{
    CAppContext* hub = nullptr;
    {
        std::lock_guard<std::mutex> lock(InstanceMutex());
        // A second Release finds null and returns, so the process's reference is dropped once. A
        // later Instance() builds a new hub.
        hub = g_instance.exchange(nullptr);
    }
    if (!hub)
        return;
    // The logic layer stops now even when a holder keeps the hub itself.
    hub->DeleteLogicModule();
    hub->Unref();
}

void CAppContext::SetApplicationFolder(const QString& folder)
{
    std::lock_guard<std::mutex> lock(InstanceMutex());
    ConfiguredFolder() = folder;
}

CAppContext::CAppContext(const QString& applicationFolder)
{
    RegisterLogicMsgMetaType();
    // Window records (64 live, 9 playback, 9 alarm-video) are members (m_windows).
    LocateFolders(applicationFolder);
    // Tree icons, font colours, border styles, main layout values, PTZ pad
    // geometry, system button sizes, in that order.
    m_style.Load(m_resourcesFolder, m_buttonsFolder, m_iconsFolder, m_oemType);
}

CAppContext::~CAppContext()
{
    // Needed although Release stops the router too: a holder that called LogicModule() afterwards
    // has made another. It must end before the members its threads may post to are destroyed.
    DeleteLogicModule();
}

void CAppContext::LocateFolders(const QString& applicationFolder)
{
    // From "/opt/app/bin", "../Resources/icons/" becomes "/opt/app/Resources/icons/". cd fails for
    // a missing folder, which gives the empty string.
    auto folderBeside = [&applicationFolder](const char* relative) -> QString {
        QDir dir(applicationFolder);
        if (!dir.cd(QString::fromLatin1(relative)))
            return QString();
        QString path = dir.absolutePath();
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        return path;
    };
    m_buttonsFolder = folderBeside("../Resources/buttons/");
    m_iconsFolder = folderBeside("../Resources/icons/");
    m_resourcesFolder = folderBeside("../Resources/");

    m_oemType = 0;
    const QString user = folderBeside("../User");
    // A damaged settings file is not read (the data store tells the operator).
    if (!user.isEmpty()
        && SettingsFile::Check(user + QStringLiteral("Config.ini")) != SettingsFile::State::Damaged) {
        QSettings ini(user + QStringLiteral("Config.ini"), QSettings::IniFormat);
        const QString oem = ini.value(QStringLiteral("UIStyle/OEMType")).toString();
        if (oem == QLatin1String("OEM_Marbeck"))
            m_oemType = 1;
        else if (oem == QLatin1String("OEM_Quillon"))
            m_oemType = 2;
    }
}

// ---- UI event queue --------------------------------------------------------

int CAppContext::PostOperationLog(const QString& text)
{
    return PostEvent(OperationLogNotice(text, QDateTime::currentSecsSinceEpoch()));
}

int CAppContext::PostEvent(const LogicMsg& msg)
{
    const int32_t id = m_eventIds.Next();
    UiRecord record;
    // Just the UI's part is stored, so the Take methods leave the rest of the caller's record as
    // it was.
    std::memcpy(record.bytes, &msg, LOGIC_MSG_UI_BYTES);
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_events[id] = record;
    }
    // Signalled after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    m_eventCond.notify_one();
    return id;
}

int CAppContext::TakeFirstEvent(LogicMsg& out)
{
    std::lock_guard<std::mutex> lock(m_eventMutex);
    if (m_events.empty())
        return -1;
    // The map is sorted by id, so its first entry is the one with the lowest id.
    auto it = m_events.begin();
    std::memcpy(&out, it->second.bytes, LOGIC_MSG_UI_BYTES);
    m_events.erase(it);
    return 0;
}

int CAppContext::TakeEvent(int id, LogicMsg& out)
{
    std::lock_guard<std::mutex> lock(m_eventMutex);
    auto it = m_events.find(id);
    if (it == m_events.end())
        return -1;
    std::memcpy(&out, it->second.bytes, LOGIC_MSG_UI_BYTES);
    m_events.erase(it);
    return 0;
}

bool CAppContext::WaitForEvent(int ms)
{
    std::unique_lock<std::mutex> lock(m_eventMutex);
    // The condition is tested before sleeping and after each wake-up, so a record already queued
    // returns at once and a spurious wake-up does not count. Nothing is reserved: another thread
    // may take the record first.
    return m_eventCond.wait_for(lock, std::chrono::milliseconds(ms),
                                [this] { return !m_events.empty(); });
}

int CAppContext::EventCount() const
{
    std::lock_guard<std::mutex> lock(m_eventMutex);
    return static_cast<int>(m_events.size());
}

// ---- kept requests ---------------------------------------------------------

void CAppContext::KeepRequest(LogicMsg& msg)
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    // Written before the copy, so the kept record and the caller's both carry the number.
    msg.seq = m_requestSeq.Next();
    UiRecord record;
    std::memcpy(record.bytes, &msg, LOGIC_MSG_UI_BYTES);
    record.keptAtMs = RequestClockMs();
    m_requests[msg.seq] = record;
}

int64_t CAppContext::RequestClockMs() const
{
    // Runs with m_requestMutex held, so a clock that is set here must not call back into the
    // request methods.
    if (m_requestClock)
        return m_requestClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CAppContext::SetRequestClock(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_requestClock = std::move(clock);
}

std::vector<LogicMsg> CAppContext::DropStaleRequests(int64_t maxAgeMs)
{
    std::vector<LogicMsg> dropped;
    std::lock_guard<std::mutex> lock(m_requestMutex);
    const int64_t now = RequestClockMs();
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        // The limit itself counts as stale: with maxAgeMs 30000, a request kept at 1000 goes at
        // 31000, one kept at 1001 stays.
        if (now - it->second.keptAtMs >= maxAgeMs) {
            LogicMsg m;
            m.Clear();
            std::memcpy(&m, it->second.bytes, LOGIC_MSG_UI_BYTES);
            dropped.push_back(m);
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
    return dropped;
}

int CAppContext::TakeRequest(int seq, LogicMsg& out)
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    auto it = m_requests.find(seq);
    if (it == m_requests.end())
        return -1;
    std::memcpy(&out, it->second.bytes, LOGIC_MSG_UI_BYTES);
    // Removed on the first match, so a second answer with the same number gets -1, as does one
    // that comes after the request was dropped as stale.
    m_requests.erase(it);
    return 0;
}

int CAppContext::NextRequestSeq()
{
    return m_requestSeq.Next();
}

int CAppContext::KeptRequestCount() const
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    return static_cast<int>(m_requests.size());
}

// ---- logic layer -----------------------------------------------------------

void CAppContext::SetLogicRouterFactory(LogicRouterFactory factory)
{
    g_routerFactory = factory;
}

// The factory runs under m_routerMutex, so other threads' posts wait until the router is complete,
// and the factory itself must not call LogicModule(). Without a factory nothing is remembered, and
// the next call tries again.
ILogicRouter* CAppContext::MakeRouterLocked()
{
    if (!m_router) {
        LogicRouterFactory factory = g_routerFactory.load();
        if (factory)
            m_router = factory();
        else
            DebugPrint("state hub: no logic layer is installed");
    }
    return m_router;
}

ILogicRouter* CAppContext::LogicModule()
{
    std::lock_guard<std::mutex> lock(m_routerMutex);
    return MakeRouterLocked();
}

ILogicRouter* CAppContext::ExistingLogicModule() const
{
    // The lock covers reading the pointer, not its later use: the caller must know that no
    // deletion can happen meanwhile, or send through PostToLogic.
    std::lock_guard<std::mutex> lock(m_routerMutex);
    return m_router;
}

int CAppContext::PostToLogic(const LogicMsg& msg)
{
    std::lock_guard<std::mutex> lock(m_routerMutex);
    if (!m_router)
        return -1;
    // Called with the lock held, so the router cannot be deleted during the call.
    m_router->PostFromUI(msg);
    return 0;
}

int CAppContext::KeepAndPost(LogicMsg& msg)
{
    if (!ExistingLogicModule())
        return -1;
    const bool request = msg.kind == LMSG_KIND_REQUEST;
    // Kept before posting, because the answer may arrive on another thread before PostToLogic
    // returns and must find its request.
    if (request)
        KeepRequest(msg);
    if (PostToLogic(msg) != 0) {
        // The router went away after the first check. The request is taken back, or it would wait
        // for an answer that cannot come.
        if (request) {
            LogicMsg dropped;
            TakeRequest(msg.seq, dropped);
        }
        return -1;
    }
    return 0;
}

void CAppContext::DeleteLogicModule()
{
    // m_routerMutex is not held while the module threads are joined: they may
    // post to the logic layer on their way out (PostToLogic then fails).
    std::lock_guard<std::mutex> life(m_routerLifeMutex);
    // Detached under the short lock, so new posts fail at once while the threads are being joined.
    // The life lock stays held to the end, which makes a second caller wait for the deletion and
    // then delete null, a no-op.
    ILogicRouter* router = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_routerMutex);
        router = m_router;
        m_router = nullptr;
    }
    delete router;
}

void CAppContext::SetUICallback(LogicUICallback callback, void* context)
{
    // Same lock order as in DeleteLogicModule. A module thread must not call this or
    // ClearUICallback: during a deletion it would wait for the life lock while the deleting thread
    // waits for it to finish.
    std::lock_guard<std::mutex> life(m_routerLifeMutex);
    std::lock_guard<std::mutex> lock(m_routerMutex);
    if (MakeRouterLocked())
        m_router->SetUICallback(callback, context);
}

void CAppContext::ClearUICallback()
{
    std::lock_guard<std::mutex> life(m_routerLifeMutex);
    std::lock_guard<std::mutex> lock(m_routerMutex);
    // After a deletion that was waited for, the router is null and no callback is left to remove.
    if (m_router)
        m_router->SetUICallback(nullptr, nullptr);
}
