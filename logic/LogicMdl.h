#pragma once
// CLogicMdl: the logic layer's single entry and exit. It creates and starts the
// five worker modules, accepts every record the UI sends, passes each by
// command range to the module that serves it, forwards records between modules
// by their destination word and hands every record addressed to the UI to the
// one registered callback. It serves the removal of a device itself.

#include "ProcessBase.h"

#include <mutex>

class CRealPlayMdl;
class CLoginDeviceMdl;
class CConfigureMdl;
class CDevTalkMdl;
class CPlayBackMdl;

// Receives every record addressed to the UI, on the router thread, with the
// router's callback lock held. The result is ignored.
typedef int (*LogicUICallback)(LogicMsg* msg, void* context);

class CLogicMdl : public CProcessBase
{
    Q_OBJECT
public:
    // Builds the five modules and starts them, then the router itself.
    CLogicMdl();
    // Stops the router, then the modules (each waited for), and deletes them;
    // records still queued are discarded.
    ~CLogicMdl() override;

    int ModuleId() const override { return LMOD_LOGIC; }

    // Takes the UI's record (words 0-142), sets the source to the UI and the
    // destination by command range, and queues it for the router. Any thread.
    void PostFromUI(const LogicMsg& msg);

    // The destination module of a UI record by its command code.
    static int DestinationOf(int command);

    // Stores the callback and its context; a null callback unregisters. Waits
    // while the current callback runs, so after it returns the old context is no
    // longer used.
    void SetUICallback(LogicUICallback callback, void* context);

    // Stops the live, login, configuration, talk and playback modules, in that
    // order, each waited for without limit.
    void StopModules();

    CRealPlayMdl* RealPlayModule() const { return m_realPlay; }
    CLoginDeviceMdl* LoginModule() const { return m_login; }
    CConfigureMdl* ConfigureModule() const { return m_configure; }
    CDevTalkMdl* TalkModule() const { return m_talk; }
    CPlayBackMdl* PlaybackModule() const { return m_playback; }

protected:
    void Route(LogicMsg& msg) override;
    int OnRequest(LogicMsg& msg) override;
    int OnNotify(LogicMsg& msg) override;
    int OnResponse(LogicMsg& response, LogicMsg& keptRequest) override;

private:
    CRealPlayMdl* m_realPlay = nullptr;
    CLoginDeviceMdl* m_login = nullptr;
    CConfigureMdl* m_configure = nullptr;
    CDevTalkMdl* m_talk = nullptr;
    CPlayBackMdl* m_playback = nullptr;
    LogicUICallback m_callback = nullptr;
    std::mutex m_callbackMutex;
    void* m_callbackContext = nullptr;
};
