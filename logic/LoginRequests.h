#pragma once
// The records the UI sends to the login module, ready filled (words 0-142),
// and the call the main window makes at start-up to put every device of the
// data store on the reconnect list.

#include <functional>

#include "core/LogicMsg.h"

namespace LoginRequests {

LogicMsg LoginDevice(int deviceId);                   // 202, a request
LogicMsg AutoLoginOn(int deviceId);                   // 203
LogicMsg AutoLoginOff(int deviceId);                  // 204
LogicMsg DeviceLost(int deviceId);                    // 205
LogicMsg Logout(int deviceId);                        // 206, normal logout
LogicMsg LogoutLostConnection(int deviceId, int lostHandle);   // 206, kind 15
LogicMsg LogoutDeletedDevice(int deviceId, int handle, int maker); // 206, the maker as kind

// Hands a 203 record for every device of the data store to send (the main
// window's send path); returns how many were handed on with result 0.
int PutAllDevicesOnReconnectList(const std::function<int(LogicMsg&)>& send);

} // namespace LoginRequests
