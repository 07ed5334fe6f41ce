/*
 * Routes records between the UI and five worker modules. PostFromUI stamps a UI record with its
 * source and destination and queues it; Route then passes it on by destination. Records for the UI
 * leave through one registered callback, guarded by a mutex. Records addressed to the router
 * itself go through DispatchByKind, and the removal of a device is passed on to the live and talk
 * modules.
 */
#include "logic/LogicMdl.h"

#include "core/AppContext.h"
#include "logic/ConfigureMdl.h"
#include "logic/DevTalkMdl.h"
#include "logic/LoginDeviceMdl.h"
#include "logic/PlayBackMdl.h"
#include "logic/RealPlayMdl.h"
#include "platform/DebugOutput.h"

#include <cstring>

CLogicMdl::CLogicMdl()
    : CProcessBase(nullptr, true)
{
    m_realPlay = std::make_unique<CRealPlayMdl>(this);
    m_login = std::make_unique<CLoginDeviceMdl>(this);
    m_configure = std::make_unique<CConfigureMdl>(this);
    m_talk = std::make_unique<CDevTalkMdl>(this);
    m_playback = std::make_unique<CPlayBackMdl>(this);

    m_realPlay->Start(QThread::InheritPriority);
    m_login->Start(QThread::InheritPriority);
    m_configure->Start(QThread::InheritPriority);
    m_talk->Start(QThread::InheritPriority);
    m_playback->Start(QThread::InheritPriority);
    // Started last: once the router runs, Route uses the module pointers without a null check.
    Start(QThread::InheritPriority);
}

CLogicMdl::~CLogicMdl()
{
    // The router stops first, so it passes nothing more to modules that are going away. All
    // modules are then stopped before the first is deleted.
    Stop(-1);
    StopModules();
    m_realPlay.reset();
    m_configure.reset();
    m_talk.reset();
    m_playback.reset();
    m_login.reset();
}

void CLogicMdl::InstallRouterFactory()
{
    CAppContext::SetLogicRouterFactory([]() -> ILogicRouter* { return new CLogicMdl; });
}

int CLogicMdl::DestinationOf(int command)
{
    // The first range that holds the command wins. A command outside all five stays with the
    // router, which answers a request with LRES_FAILED.
    if (CRealPlayMdl::InRange(command))
        return LMOD_REALPLAY;
    if (CLoginDeviceMdl::InRange(command))
        return LMOD_LOGINDEVICE;
    if (CConfigureMdl::InRange(command))
        return LMOD_CONFIGURE;
    if (CDevTalkMdl::InRange(command))
        return LMOD_DEVTALK;
    if (CPlayBackMdl::InRange(command))
        return LMOD_PLAYBACK;
    return LMOD_LOGIC;
}

void CLogicMdl::PostFromUI(const LogicMsg& msg)
{
    LogicMsg record;
    record.Clear();
    // Copies only the UI's part of the record; the rest stays as Clear left it. Source and
    // destination are set after the copy, so the caller's values for them are not used.
    std::memcpy(&record, &msg, LOGIC_MSG_UI_BYTES);
    record.source = LMOD_UI;
    record.dest = DestinationOf(record.command);
    PostMsg(record);
}

void CLogicMdl::SetUICallback(LogicUICallback callback, void* context)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callback = callback;
    m_callbackContext = context;
}

void CLogicMdl::StopModules()
{
    if (m_realPlay)
        m_realPlay->Stop(-1);
    if (m_login)
        m_login->Stop(-1);
    if (m_configure)
        m_configure->Stop(-1);
    if (m_talk)
        m_talk->Stop(-1);
    if (m_playback)
        m_playback->Stop(-1);
}

void CLogicMdl::Route(LogicMsg& msg)
{
    switch (msg.dest) {
    case LMOD_REALPLAY:
        m_realPlay->PostMsg(msg);
        break;
    case LMOD_DEVTALK:
        m_talk->PostMsg(msg);
        break;
    case LMOD_PLAYBACK:
        m_playback->PostMsg(msg);
        break;
    case LMOD_CONFIGURE:
        m_configure->PostMsg(msg);
        break;
    case LMOD_LOGINDEVICE:
        m_login->PostMsg(msg);
        break;
    case LMOD_UI: {
        // The lock is held while the callback runs, so the callback must not call SetUICallback:
        // std::mutex is not recursive.
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        if (m_callback)
            m_callback(&msg, m_callbackContext);
        else
            DebugPrint("logic router: record %d for the UI before a callback exists, dropped", msg.command);
        break;
    }
    case LMOD_LOGIC:
        DispatchByKind(msg);
        break;
    default:
        DebugPrint("logic router: record %d addressed to module %d, handled by the router",
                   msg.command, msg.dest);
        DispatchByKind(msg);
        break;
    }
}

int CLogicMdl::OnRequest(LogicMsg& msg)
{
    // No request is served here: answer it, so the sender does not wait for ever.
    DebugPrint("logic router: request %d from module %d is not served, answered -1",
               msg.command, msg.source);
    return LRES_FAILED;
}

int CLogicMdl::OnNotify(LogicMsg& msg)
{
    if (msg.command != LMSG_DEVICE_REMOVED) {
        DebugPrint("logic router: notification %d from module %d ignored", msg.command, msg.source);
        return 0;
    }
    LogicMsg drop;
    drop.Clear();
    drop.kind = LMSG_KIND_NOTIFY;
    drop.source = LMOD_LOGIC;
    // param begins at word LW_CHANNEL, so the subtraction turns a word number into an array index.
    drop.param[LW_DEVICE - LW_CHANNEL] = msg.param[LW_DEVICE - LW_CHANNEL];

    drop.command = LMSG_DROP_DEVICE_VIDEO;
    drop.dest = LMOD_REALPLAY;
    m_realPlay->PostMsg(drop);

    drop.command = LMSG_DROP_DEVICE_TALK;
    drop.dest = LMOD_DEVTALK;
    m_talk->PostMsg(drop);
    return 0;
}

int CLogicMdl::OnResponse(LogicMsg&, LogicMsg&)
{
    return 0;
}
