#pragma once
// Helpers of the alarm tests: a program tree with a user logged in through
// the data store (devices, user list, the user's log database), the alarm
// pages' ports answering prompts by script and reading a clock of the
// test's own, and notices put into the state hub.

#include "core/Tr.h"
#include "tests/common/ProgramTree.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/InitLanguage.h"
#include "pages/alarms/AlarmPagePorts.h"
#include "pages/shell/PageWiring.h"

#include <QDateTime>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

namespace AlarmsTest {

class Session
{
public:
    std::unique_ptr<TestTree::ProgramTree> tree;
    std::atomic<int64_t> now{0};
    int answer = 1;

    // Lays the tree out, points the services at it, logs the user in and
    // installs the ports.
    bool Open(const TestTree::Profile& profile, const QString& user, const QString& password)
    {
        tree.reset(new TestTree::ProgramTree);
        if (!tree->Create(profile))
            return false;
        CAppContext::Release();
        CAppContext::SetApplicationFolder(tree->Bin());
        CAppContext::Instance();
        CDataManager::DestroyInstance();
        CDataManager* store = CDataManager::Instance();
        store->SetProgramFolder(tree->Bin());
        CInitLanguage::Instance()->Init(tree->Bin());
        CInitLanguage::Instance()->SetLanguageFromConfig(tree->GlobalConfig());
        if (!store->SetLoginUser(user) || store->CheckLoginPassword(password) != 0)
            return false;
        store->LoadAll();
        now = QDateTime::currentSecsSinceEpoch();
        AlarmPagePorts ports;
        ports.ask = [this](const QString& text, const QString&, bool, int) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_prompts << text;
            return answer;
        };
        ports.now = [this] { return now.load(); };
        AlarmPages::InstallPorts(ports);
        return store->LogDatabase() != nullptr;
    }
    void Close()
    {
        AlarmPages::InstallPorts(AlarmPagePorts());
        CDataManager::DestroyInstance();
        CAppContext::Release();
        tree.reset();
    }
    ~Session() { Close(); }

    QStringList Prompts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_prompts;
    }
    QStringList TakePrompts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList out;
        out.swap(m_prompts);
        return out;
    }

private:
    std::mutex m_mutex;
    QStringList m_prompts;
};

// Two users (admin and guard1) and three devices: "Gate" (ids from 10; 4
// video channels, 2 alarm inputs), "Yard" (1 channel) and one named only by
// its address.
inline TestTree::Profile Profile()
{
    TestTree::Profile p;
    p.users[0].password = QStringLiteral("adminPw1");
    TestTree::User guard;
    guard.name = QStringLiteral("guard1");
    guard.password = QStringLiteral("guardPw1");
    guard.type = 0;
    guard.rights = 0xFF;
    guard.id = 2;
    p.users << guard;
    TestTree::Device gate;
    gate.name = QStringLiteral("Gate");
    gate.port = 34567;
    gate.channels = 4;
    gate.alarmInputs = 2;
    TestTree::Device yard;
    yard.name = QStringLiteral("Yard");
    yard.port = 34568;
    TestTree::Device bare;
    bare.address = QStringLiteral("10.1.2.3");
    bare.port = 34569;
    bare.channels = 2;
    p.devices << gate << yard << bare;
    return p;
}

// Registers a notice in the state hub as the main window does; its id.
inline int PostNotice(int device, int channel, int type, int64_t time)
{
    return CAppContext::Instance()->PostAlarmNotice(device, channel, type, time, type != 10);
}

} // namespace AlarmsTest
