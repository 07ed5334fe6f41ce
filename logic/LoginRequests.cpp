/*
 * Builds the login module's command records and queues every stored device for reconnection. The
 * public builders share one helper that sets the command, the kind and the device word; the two
 * special logouts then add words 11 and 5, by which the module tells the forms of command 206
 * apart. Nothing is sent from here except through the caller's send function.
 */
#include "logic/LoginRequests.h"

#include <vector>

#include "core/DataManager.h"
#include "logic/LoginDeviceMdl.h"

namespace LoginRequests {

namespace {
LogicMsg Make(int command, int kind, int deviceId)
{
    // Cleared before any field is set, because clearing afterwards would wipe them.
    LogicMsg m;
    m.Clear();
    m.command = command;
    m.kind = kind;
    m.SetWord(LW_DEVICE, deviceId);
    return m;
}
} // namespace

LogicMsg LoginDevice(int deviceId) { return Make(LMSG_LOGIN_DEVICE, LMSG_KIND_REQUEST, deviceId); }
LogicMsg AutoLoginOn(int deviceId) { return Make(LMSG_AUTO_LOGIN_ON, LMSG_KIND_NOTIFY, deviceId); }
LogicMsg AutoLoginOff(int deviceId) { return Make(LMSG_AUTO_LOGIN_OFF, LMSG_KIND_NOTIFY, deviceId); }
LogicMsg DeviceLost(int deviceId) { return Make(LMSG_DEVICE_LOST, LMSG_KIND_NOTIFY, deviceId); }
LogicMsg Logout(int deviceId) { return Make(LMSG_LOGOUT_DEVICE, LMSG_KIND_NOTIFY, deviceId); }

LogicMsg LogoutLostConnection(int deviceId, int lostHandle)
{
    LogicMsg m = Make(LMSG_LOGOUT_DEVICE, LMSG_KIND_NOTIFY, deviceId);
    m.SetWord(11, lostHandle);
    m.SetWord(5, CLoginDeviceMdl::LOGOUT_LOST_CONNECTION);
    return m;
}

LogicMsg LogoutDeletedDevice(int deviceId, int handle, int maker)
{
    LogicMsg m = Make(LMSG_LOGOUT_DEVICE, LMSG_KIND_NOTIFY, deviceId);
    m.SetWord(11, handle);
    m.SetWord(5, maker);
    return m;
}

int PutAllDevicesOnReconnectList(const std::function<int(LogicMsg&)>& send)
{
    CDataManager* store = CDataManager::Instance();
    const std::vector<int> ids = store->DeviceIds();
    int sent = 0;
    for (int id : ids) {
        LogicMsg m = AutoLoginOn(id);
        // A record that send refuses is neither counted nor retried; the loop goes on with the
        // next device.
        if (send(m) == 0)
            ++sent;
    }
    return sent;
}

} // namespace LoginRequests
