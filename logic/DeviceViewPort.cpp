/*
 * Turns calls from the main window into logic-layer records and hands them to the send function
 * given at construction. Login upkeep uses records built by LoginRequests, while the sound calls
 * share one builder, SendSound. Closing a device also resets its window records in the state hub
 * and reports each reset through the optional callback before a single request for the device goes
 * out.
 */
#include "logic/DeviceViewPort.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "logic/LoginRequests.h"
#include "platform/DebugOutput.h"

CLoginViewPort::CLoginViewPort(Send send, ResetWindow reset)
    : m_send(std::move(send)), m_reset(std::move(reset))
{
}

void CLoginViewPort::AddAutoLogin(int device)
{
    LogicMsg m = LoginRequests::AutoLoginOn(device);
    m_send(m);
}

void CLoginViewPort::RemoveAutoLogin(int device)
{
    LogicMsg m = LoginRequests::AutoLoginOff(device);
    m_send(m);
}

void CLoginViewPort::ReportDeviceLost(int device)
{
    LogicMsg m = LoginRequests::DeviceLost(device);
    m_send(m);
}

void CLoginViewPort::CloseDeviceWindows(int device, int loginHandle, int maker)
{
    CAppContext* hub = CAppContext::Instance();
    bool open = false;
    const auto resetAll = [&](int kind, int count, CPlayWndInfo* (CAppContext::*window)(int) const) {
        for (int n = 0; n < count; ++n) {
            CPlayWndInfo* wnd = (hub->*window)(n);
            if (!wnd || wnd->DevId() != device || wnd->State() == 0)
                continue;
            // Read before Reset, so the choice of request below does not depend on what Reset
            // leaves in the record.
            open = open || wnd->PlayStatus() == 1;
            wnd->Reset();
            if (m_reset)
                m_reset(n, kind);
        }
    };
    resetAll(0, 64, &CAppContext::PreviewWindow);
    resetAll(1, 9, &CAppContext::AlarmWindow);
    // One request goes out however many windows matched. Two windows of the device, one with play
    // status 1, are both reset and LMSG_CLOSE_DEVICE_VIDEO is sent; with neither at 1, or no
    // matching window, the logout is sent directly.
    if (open) {
        LogicMsg m;
        m.Clear();
        m.command = LMSG_CLOSE_DEVICE_VIDEO;
        m.kind = LMSG_KIND_REQUEST;
        m.SetWord(LW_DEVICE, device);
        m.SetWord(11, loginHandle);
        m.SetWord(5, maker);
        m_send(m);
    } else {
        LogicMsg m = LoginRequests::LogoutDeletedDevice(device, loginHandle, maker);
        m_send(m);
    }
}

void CLoginViewPort::LogoutThroughAdapter(int device, int loginHandle, int maker)
{
    LogicMsg m = LoginRequests::LogoutDeletedDevice(device, loginHandle, maker);
    m_send(m);
}

// A null window sends nothing. The record goes out as a notification, and level carries a value
// only for SetVolume; the other callers pass 0.
void CLoginViewPort::SendSound(int command, CPlayWndInfo* wnd, int level)
{
    if (!wnd)
        return;
    LogicMsg m;
    m.Clear();
    m.command = command;
    m.kind = LMSG_KIND_NOTIFY;
    m.SetWord(LW_DEVICE, wnd->DevId());
    m.SetWord(LW_CHANNEL, wnd->Channel());
    m.SetWord(5, level);
    m.SetWord(9, wnd->Number());
    m_send(m);
}

void CLoginViewPort::OpenSound(CPlayWndInfo* wnd)
{
    SendSound(LMSG_SOUND_ON, wnd, 0);
}

void CLoginViewPort::RequestVolume(CPlayWndInfo* wnd)
{
    SendSound(LMSG_GET_VOLUME, wnd, 0);
}

void CLoginViewPort::SetVolume(CPlayWndInfo* wnd, int level)
{
    SendSound(LMSG_SET_VOLUME, wnd, level);
}

void CLoginViewPort::StopAllSound()
{
    DebugPrint("ui: stopping the players' sound waits for the media pipeline");
}

void CLoginViewPort::OnResponse(const LogicMsg& kept, const LogicMsg& response)
{
    (void)kept;
    DebugPrint("ui: response %d (result %d) waits for the device view handle, dropped", response.command,
               response.result);
}

void CLoginViewPort::OnDeviceEvent(const LogicMsg& msg)
{
    DebugPrint("ui: notification %d of device %d waits for the device view handle, dropped", msg.command,
               msg.Word(LW_DEVICE));
}
