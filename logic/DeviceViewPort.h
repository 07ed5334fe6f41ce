#pragma once
// What the main window asks of the device view handle: keeping devices
// logged in (203, 204, 205), closing a device's windows before it goes,
// and the sound of the active live window. CDeviceViewHandle is the port of
// the program; tests install their own.
//
// Any thread.

#include <functional>

#include "core/LogicMsg.h"

class CPlayWndInfo;

class IDeviceViewPort
{
public:
    virtual ~IDeviceViewPort() = default;
    virtual void AddAutoLogin(int device) = 0;      // 203
    virtual void RemoveAutoLogin(int device) = 0;   // 204
    virtual void ReportDeviceLost(int device) = 0;  // 205
    // Resets every live and alarm-video window of the device, then asks the
    // live module to close its streams (154) when one was open, else logs the
    // device out (206).
    virtual void CloseDeviceWindows(int device, int loginHandle, int maker) = 0;
    // Logs the device out through the adapter of that maker (206 with the
    // maker), for a device whose adapter changes while it is logged in.
    virtual void LogoutThroughAdapter(int device, int loginHandle, int maker) = 0;
    virtual void OpenSound(CPlayWndInfo* wnd) = 0;          // 164
    virtual void RequestVolume(CPlayWndInfo* wnd) = 0;      // 169
    virtual void SetVolume(CPlayWndInfo* wnd, int level) = 0; // 168
    virtual void StopAllSound() = 0;
    // The logic layer's answers and events for the handle (rows of the
    // dispatch table).
    virtual void OnResponse(const LogicMsg& kept, const LogicMsg& response) = 0;
    virtual void OnDeviceEvent(const LogicMsg& msg) = 0;
};

