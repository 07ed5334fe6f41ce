#pragma once
// CDevTalkMdl: the logic module for talk with a device (module 2, commands
// 352-399). It owns at most one talk session (media/TalkSession.h):
//   352 start talk (word 10 device, word 4 encode type): 0 started; -2 a
//       session already runs (for any device); -1 the data store does not
//       hold the device; -3 the start failed. An answer that is not 0 says
//       why in word 5 (LW_TALK_REASON, a TalkStartFailure of
//       core/TalkFailure.h: busy, no device, offline, no adapter, no talk
//       format, capture not opened, receive port not opened, refused);
//   353 stop talk (word 10 device; also taken as a notification): 0, also
//       when no session runs; -1 while another device talks, which goes on;
//   354 drop the talk of a lost device (notification from the router): the
//       session of that device is stopped; no answer.
// Other requests are answered -1; other notifications are dropped.
//
// Threads: every handler runs on the module's thread; the session's
// callbacks run on the player's and the adapter's threads.

#include <memory>

#include "logic/ProcessBase.h"
#include "core/TalkFailure.h"

class CTalkSession;

class CDevTalkMdl : public CProcessBase
{
    Q_OBJECT
public:
    enum { MODULE_ID = 2, FIRST_COMMAND = 352, LAST_COMMAND = 399 };

    explicit CDevTalkMdl(CProcessBase* router);
    // Stops the thread, then stops and deletes a running session.
    ~CDevTalkMdl() override;

    int ModuleId() const override { return MODULE_ID; }
    static bool InRange(int command) { return command >= FIRST_COMMAND && command <= LAST_COMMAND; }

    // The device of the running session, 0 when none (module thread, or
    // tests while the thread is stopped).
    int TalkingDevice() const;

protected:
    int OnRequest(LogicMsg& msg) override;
    int OnNotify(LogicMsg& msg) override;
    int OnResponse(LogicMsg& response, LogicMsg& keptRequest) override;

private:
    int StartTalk(LogicMsg& msg);
    // answer: whether the record was a request that gets an answer.
    int StopTalk(LogicMsg& msg, bool answer);
    void DropDeviceTalk(const LogicMsg& msg);
    // The answer to a request; reason goes to word 5 (LW_TALK_REASON).
    void Answer(const LogicMsg& request, int result, int reason = TALK_FAIL_NONE);

    std::unique_ptr<CTalkSession> m_session;
};
