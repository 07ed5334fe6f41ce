/*
 * Serves the talk commands on the module's thread and keeps at most one talk session in m_session,
 * where null means that nobody talks. A start builds and starts the session before storing it, so
 * a stored session is one whose Start succeeded. A stop and the drop of a lost device both compare
 * the device first, so neither ends another device's talk.
 */
#include "logic/DevTalkMdl.h"

#include "core/DataManager.h"
#include "media/TalkSession.h"
#include "platform/DebugOutput.h"

CDevTalkMdl::CDevTalkMdl(CProcessBase* router)
    : CProcessBase(router, false)
{
}

CDevTalkMdl::~CDevTalkMdl()
{
    // The thread must end first: a handler still running could otherwise use or replace m_session
    // while it is torn down here.
    Stop(-1);
    if (m_session) {
        m_session->Stop();
        m_session.reset();
    }
}

int CDevTalkMdl::TalkingDevice() const
{
    return m_session ? m_session->Device() : 0;
}

int CDevTalkMdl::OnRequest(LogicMsg& msg)
{
    switch (msg.command) {
    case LMSG_START_TALK:
        return StartTalk(msg);
    case LMSG_STOP_TALK:
        return StopTalk(msg, true);
    default:
        DebugPrint("CDevTalkMdl: request %d is not served, answered -1", msg.command);
        return LRES_FAILED;
    }
}

int CDevTalkMdl::OnNotify(LogicMsg& msg)
{
    switch (msg.command) {
    case LMSG_STOP_TALK:
        StopTalk(msg, false);
        break;
    case LMSG_DROP_DEVICE_TALK:
        DropDeviceTalk(msg);
        break;
    default:
        DebugPrint("CDevTalkMdl: notification %d is not served, dropped", msg.command);
        break;
    }
    return 0;
}

int CDevTalkMdl::OnResponse(LogicMsg&, LogicMsg&)
{
    return 0;
}

void CDevTalkMdl::Answer(const LogicMsg& request, int result, int reason)
{
    LogicMsg response;
    MakeResponse(request, response, result);
    response.SetWord(LW_TALK_REASON, reason);
    SendMsg(response);
}

int CDevTalkMdl::StartTalk(LogicMsg& msg)
{
    // Every refusal is answered here with its reason in word 5, so that the
    // operator can be told why the talk did not start.
    if (m_session) {
        Answer(msg, LRES_BUSY, TALK_FAIL_BUSY);
        return 0;
    }
    const int device = msg.Word(LW_DEVICE);
    DEVICE_INFO* record = CDataManager::Instance()->GetDevice(device);
    if (!record) {
        Answer(msg, LRES_FAILED, TALK_FAIL_NO_DEVICE);
        return 0;
    }
    std::unique_ptr<CTalkSession> session(new CTalkSession(device, msg.Word(LW_CHANNEL)));
    const bool started = session->Start();
    // The device record stays held while Start runs and is released on both outcomes, before the
    // result is looked at.
    record->Release();
    if (!started) {
        Answer(msg, LRES_NOT_ONLINE, session->Failure());   // -3: the start failed
        return 0;
    }
    m_session = std::move(session);
    Answer(msg, LRES_OK);
    return 0;
}

int CDevTalkMdl::StopTalk(LogicMsg& msg, bool answer)
{
    const int device = msg.Word(LW_DEVICE);
    // With device 5 talking, a stop for device 7 leaves the session alone: a request returns the
    // failure code, a notification ends quietly.
    if (m_session && m_session->Device() != device) {
        if (answer)
            return LRES_FAILED;
        return 0;
    }
    if (m_session) {
        m_session->Stop();
        m_session.reset();
    }
    if (answer)
        Answer(msg, LRES_OK);
    return 0;
}

void CDevTalkMdl::DropDeviceTalk(const LogicMsg& msg)
{
    if (m_session && m_session->Device() == msg.Word(LW_DEVICE)) {
        m_session->Stop();
        m_session.reset();
    }
}
