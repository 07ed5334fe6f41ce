#pragma once
// The client's services in the test's own process, as its start makes them,
// on a program tree: the state hub and data store on the tree, the adapters
// and the logic layer, a user logged in and its data loaded. A test then
// builds the main window itself (CMainWidget) and reaches its pages.

#include "tests/common/ProgramTree.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialogs/DialogTestUtil.h"

#include "core/DataManager.h"
#include "logic/ProcessServices.h"

namespace E2e {

// False when the user cannot log in with the password.
inline bool StartInProcess(const TestTree::ProgramTree& tree, const QString& user, const QString& password)
{
    DialogTest::UseTree(tree);
    ProcessServicesOptions services;
    services.programFolder = tree.Bin();
    ProcessServices::Start(services);
    CDataManager* store = CDataManager::Instance();
    if (!store->SetLoginUser(user) || store->CheckLoginPassword(password) != 0)
        return false;
    store->LoadAll();
    return true;
}

inline void StopInProcess()
{
    ProcessServices::Stop();
    DialogTest::DropServices();
}

// Waits until the devices first to last (ids) of the data store are online.
inline bool DevicesOnline(int first, int last, int timeoutMs = 60000)
{
    return WaitUntil([&] {
        for (int id = first; id <= last; ++id)
            if (CDataManager::Instance()->GetDeviceState(id) != DEVICE_STATE_ONLINE)
                return false;
        return true;
    }, timeoutMs);
}

} // namespace E2e
