#pragma once
// The main window's side of the device view handle: each call becomes one
// of the window's emitters (queued to the pages on the GUI thread). The
// device tree's items are looked up here from the device records.

#include "logic/DeviceViewHandle.h"

class CMainWidget;

class CMainWidgetViewUi : public IDeviceViewUi
{
public:
    explicit CMainWidgetViewUi(CMainWidget* window) : m_w(window) {}

    void ResetWnd(int wnd, int gridKind) override;
    void SetWndMessage(int wnd, int gridKind, const QString& text) override;
    void SetWndTitle(int wnd, int gridKind, const QString& title) override;
    void FreshRtMonitor(int wnd) override;
    void SetWndBtnState(int wnd, int button, int state) override;
    void RefreshWndBtnStatus(CPlayWndInfo* wnd) override;
    void SetChannelImage(int device, int channel, int state, bool cameraType) override;
    void SetDevImage(int device, int state) override;
    void DeviceLoggedIn(int device) override;
    void UpdateDevice(int device) override;
    void DeviceGone(int device, int group) override;
    void StartReconnectTimer() override;
    void InsertAlarmInfo(const LogicMsg& notice) override;
    void InsertOperateInfo(const LogicMsg& notice) override;
    void SetFunctionParam(int wnd, int mode) override;
    void LiveNotify(const LogicMsg& msg) override;
    bool AlarmPopupExists() override;
    void ShowAlarmVideoDlg() override;
    void OpenAlarmLinkVideo(const PendingLinkage& linkage) override;
    void LinkVideo(const LogicMsg& parked) override;
    void ShowEmap() override;
    void SetActiveWnd(int wnd) override;
    void ClearDeviceAlarm(int device, int alarmInputs) override;
    void EmitEmapAlarm(int device, int channel, bool alarm, int state) override;
    void TalkNotStarted(int device, int result, int reason) override;
    void SnapshotNotTaken(int device, int channel, bool driveFull) override;

private:
    CMainWidget* m_w;
};
