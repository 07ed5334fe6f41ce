#pragma once
// CLogicMdl: the logic layer's single entry and exit. It creates and starts the
// five worker modules, accepts every record the UI sends, passes each by
// command range to the module that serves it, forwards records between modules
// by their destination word and hands every record addressed to the UI to the
// one registered callback. It serves the removal of a device itself.

#include "core/LogicRouter.h"
#include "logic/ProcessBase.h"

#include <memory>
#include <mutex>

class CRealPlayMdl;
class CLoginDeviceMdl;
class CConfigureMdl;
class CDevTalkMdl;
class CPlayBackMdl;

class CLogicMdl : public CProcessBase, public ILogicRouter
{
    Q_OBJECT
public:
    // Builds the five modules and starts them, then the router itself.
    CLogicMdl();
    // Stops the router, then the modules (each waited for), and deletes them;
    // records still queued are discarded.
    ~CLogicMdl() override;

    // Lets the state hub build this router when the logic layer is first
    // needed (CAppContext::LogicModule). Idempotent; any thread.
    static void InstallRouterFactory();

    int ModuleId() const override { return LMOD_LOGIC; }

    // Takes the UI's record (words 0-142), sets the source to the UI and the
    // destination by command range, and queues it for the router. Any thread.
    void PostFromUI(const LogicMsg& msg) override;

    // The destination module of a UI record by its command code.
    static int DestinationOf(int command);

    // Stores the callback and its context; a null callback unregisters. Waits
    // while the current callback runs, so after it returns the old context is no
    // longer used.
    void SetUICallback(LogicUICallback callback, void* context) override;

    // Stops the live, login, configuration, talk and playback modules, in that
    // order, each waited for without limit.
    void StopModules();

    CRealPlayMdl* RealPlayModule() const { return m_realPlay.get(); }
    CLoginDeviceMdl* LoginModule() const { return m_login.get(); }
    CConfigureMdl* ConfigureModule() const { return m_configure.get(); }
    CDevTalkMdl* TalkModule() const { return m_talk.get(); }
    CPlayBackMdl* PlaybackModule() const { return m_playback.get(); }

protected:
    void Route(LogicMsg& msg) override;
    int OnRequest(LogicMsg& msg) override;
    int OnNotify(LogicMsg& msg) override;
    int OnResponse(LogicMsg& response, LogicMsg& keptRequest) override;

private:
    std::unique_ptr<CRealPlayMdl> m_realPlay;
    std::unique_ptr<CLoginDeviceMdl> m_login;
    std::unique_ptr<CConfigureMdl> m_configure;
    std::unique_ptr<CDevTalkMdl> m_talk;
    std::unique_ptr<CPlayBackMdl> m_playback;
    LogicUICallback m_callback = nullptr;
    std::mutex m_callbackMutex;
    void* m_callbackContext = nullptr;
};
