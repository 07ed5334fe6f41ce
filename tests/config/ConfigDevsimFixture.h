#pragma once
// The end-to-end set-up of the configuration tests: devsim started by the
// test, the program tree's catalogue (RavnSDK on Corvid), the real router with
// its modules behind the UI message bridge, the configuration handle on the
// bridge's send path, and a data store in a temporary folder. Answers of
// 264-273 go to the handle as the main window hands them on; every answer is
// also collected here by its sequence number.

#include <QtTest>

#include <json/value.h>

#include <mutex>
#include <vector>

#include "core/AppContext.h"
#include "core/ConfigBlock.h"
#include "device/ConfigureHandle.h"
#include "device/SdkManager.h"
#include "logic/ConfigureMdl.h"
#include "logic/LoginRequests.h"
#include "logic/UiMsgBridge.h"
#include "standins/simlink/SimLink.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/login/LoginTestUtil.h"

class ConfigDevsimFixture
{
public:
    // Starts everything; false (with a reason in *why) when a part does not start.
    bool Start(const QByteArray& scenario, QString* why)
    {
        if (!m_sim.start(scenario)) {
            *why = "devsim did not start: " + QString::fromUtf8(m_sim.stderrText());
            return false;
        }
        qputenv("VANTOR_SIM_DIRECTORY", QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("directory")));
        qputenv("VANTOR_SIM_LAN", QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("lan")));
        m_manager.reset(new CSdkManager([] { return QStringLiteral(VANTOR_DIST_DIR "/bin"); }));
        m_manager->LoadAll();
        if (!m_manager->GetNetSdk(0)) {
            *why = "the catalogue has no adapter of maker 0";
            return false;
        }
        m_clock = std::make_shared<CManualLoginClock>();
        LoginEnvironment login;
        login.adapters = MakeSdkLoginAdapterPort(m_manager.get());
        login.clock = m_clock;
        LoginEnvironment::SetDefault(login);
        ConfigureEnvironment config;
        config.adapters = MakeSdkConfigAdapterPort(m_manager.get());
        config.searchTimeMs = 1000;
        ConfigureEnvironment::SetDefault(config);

        CAppContext::SetApplicationFolder(m_dir.path());
        m_store.reset(new TestStore);
        m_bridge.reset(new CUiMsgBridge);
        m_bridge->SetResponseHandler([this](const LogicMsg& kept, const LogicMsg& response) {
            if (response.command >= LMSG_GET_CHANNEL_NAMES && response.command <= LMSG_IO_CONTROL)
                CConfigureHandle::Instance()->OnResponse(kept, response);
            if (responseHook)
                responseHook(kept, response);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_responses.push_back(response);
        });
        m_bridge->SetNotifyHandler([this](const LogicMsg& n) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_notifications.push_back(n);
        });
        m_bridge->StartWork();
        CConfigureHandle::Instance()->SetSender([this](LogicMsg& m) {
            const int r = m_bridge->SendMsgToLogic(m);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastSeq = m.seq;
            return r;
        });
        return true;
    }

    void Stop()
    {
        CConfigureHandle::Destroy();
        if (m_bridge)
            m_bridge->CloseAllWork();
        m_bridge.reset();
        CAppContext::Release();
        CAppContext::SetApplicationFolder(QString());
        m_store.reset();
        LoginEnvironment::SetDefault(LoginEnvironment());
        ConfigureEnvironment::SetDefault(ConfigureEnvironment());
        m_sim.stop();
    }

    // Sees every answer on the message thread, as the main window does (set
    // before Start).
    std::function<void(const LogicMsg& kept, const LogicMsg& response)> responseHook;

    CDataManager* Store() { return m_store->Store(); }
    int AdapterCount() { return m_manager->NetSdkCount(); }
    DevsimProcess& Sim() { return m_sim; }
    CConfigureHandle* Handle() { return CConfigureHandle::Instance(); }

    // A device of the store on a devsim device (maker 0).
    int AddDevice(const char* simId, const char* password = "pw")
    {
        return m_store->AddDevice("127.0.0.1", m_sim.devicePort(simId), 0, 0, "", password);
    }
    int Send(LogicMsg m)
    {
        if (m_bridge->SendMsgToLogic(m) != 0)
            return -1;
        return m.seq;
    }
    // Puts the device on the reconnect list and logs it in: the login's
    // result, 0 also when the reconnect list logged the device in first (the
    // request then answers 1, already online).
    int Login(int id)
    {
        Send(LoginRequests::AutoLoginOn(id));
        const int result = Await(Send(LoginRequests::LoginDevice(id))).result;
        return result == 1 ? 0 : result;
    }
    int LastSeq()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastSeq;
    }
    // The answer with that sequence number (result 99 when none came in time).
    LogicMsg Await(int seq, int timeoutMs = 30000)
    {
        QElapsedTimer t;
        t.start();
        do {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (const LogicMsg& m : m_responses)
                    if (m.seq == seq)
                        return m;
            }
            QTest::qWait(2);
        } while (t.elapsed() < timeoutMs);
        LogicMsg none;
        none.Clear();
        none.result = 99;
        return none;
    }
    std::vector<LogicMsg> Notifications(int command)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<LogicMsg> out;
        for (const LogicMsg& m : m_notifications)
            if (m.command == command)
                out.push_back(m);
        return out;
    }

    // ---- devsim's side ----
    Json::Value Control(const char* op, const char* device, Json::Value extra = Json::Value(Json::objectValue))
    {
        simlink::Link l;
        Json::Value rep;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return rep;
        extra["op"] = op;
        extra["device"] = device;
        l.request(extra, &rep, 5000);
        return rep;
    }
    Json::Value Status(const char* device) { return Control("status", device)["devices"][0]; }
    QByteArray DeviceBlock(const char* device, int command, int channel)
    {
        Json::Value q(Json::objectValue);
        q["command"] = command;
        q["channel"] = channel;
        const Json::Value rep = Control("config", device, q);
        return rep["data"].isString() ? QByteArray::fromHex(rep["data"].asCString()) : QByteArray();
    }
    // The configuration writes in the device's journal.
    std::vector<Json::Value> ConfigWrites(const char* device)
    {
        std::vector<Json::Value> out;
        const Json::Value journal = Status(device)["ptz"];
        for (Json::ArrayIndex i = 0; i < journal.size(); ++i)
            if (journal[i].isMember("config") || journal[i].isMember("control"))
                out.push_back(journal[i]);
        return out;
    }

private:
    DevsimProcess m_sim;
    QTemporaryDir m_dir;
    std::unique_ptr<CSdkManager> m_manager;
    std::shared_ptr<CManualLoginClock> m_clock;
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<CUiMsgBridge> m_bridge;
    std::mutex m_mutex;
    std::vector<LogicMsg> m_responses;
    std::vector<LogicMsg> m_notifications;
    int m_lastSeq = 0;
};
