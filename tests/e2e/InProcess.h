#pragma once
// The client's services started in the test's own process on a program
// tree, as the program starts them after a login, for the end-to-end tests
// that build the main window themselves.

#include "tests/common/ProgramTree.h"
#include "tests/dialogs/DialogTestUtil.h"

#include "core/DataManager.h"
#include "logic/ProcessServices.h"

namespace E2e {

// The tree's services, and the user logged in with the password; false when
// the login is refused.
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

} // namespace E2e
