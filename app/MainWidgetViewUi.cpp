#include "app/MainWidgetViewUi.h"

#include "app/MainWidget.h"
#include "core/DataManager.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/RTMonitorOption.h"
#include "pages/emap/EMapDlg.h"
#include "pages/shell/AlarmVideoDlg.h"

#include <QPointer>
#include <QThread>

namespace {

// The registry key of the device's tree item (0: none).
uint TreeItemOf(int device, DEVICE_INFO& dev)
{
    if (!CDataManager::Instance()->CopyDevice(device, dev))
        return 0;
    return dev.TreeItem;
}

} // namespace

void CMainWidgetViewUi::ResetWnd(int wnd, int gridKind) { m_w->ResetWnd(wnd, gridKind); }
void CMainWidgetViewUi::SetWndMessage(int wnd, int gridKind, const QString& text)
{
    m_w->SetWndMessage(wnd, gridKind, text);
}
void CMainWidgetViewUi::SetWndTitle(int wnd, int gridKind, const QString& title)
{
    m_w->SetWndTitle(wnd, gridKind, title);
}
void CMainWidgetViewUi::FreshRtMonitor(int wnd) { m_w->FreshRtMonitor(wnd); }
void CMainWidgetViewUi::SetWndBtnState(int wnd, int button, int state)
{
    m_w->SetWndBtnState(wnd, Btn_type_EX(button), state);
}
void CMainWidgetViewUi::RefreshWndBtnStatus(CPlayWndInfo* wnd) { m_w->RefreshWndBtnStatus(wnd); }

void CMainWidgetViewUi::SetChannelImage(int device, int channel, int state, bool cameraType)
{
    DEVICE_INFO dev;
    if (const uint item = TreeItemOf(device, dev))
        m_w->SetChannelImage(item, channel, state, cameraType, false);
}

void CMainWidgetViewUi::SetDevImage(int device, int state)
{
    DEVICE_INFO dev;
    if (const uint item = TreeItemOf(device, dev))
        m_w->SetDevImage(item, state, true);
}

void CMainWidgetViewUi::DeviceLoggedIn(int device)
{
    DEVICE_INFO dev;
    if (const uint item = TreeItemOf(device, dev)) {
        const bool camera = dev.DevType == 2 || dev.DevType == 3;
        m_w->CreateDevChannelItem(item, device, dev.TotalChannel, dev.DevFac == 3 ? dev.AlarmOutChannel : 0, camera);
        m_w->SetDevImage(item, 0, camera);
    }
    m_w->InsertDeviceToPlaybackDlg(device, 0);
    m_w->NotifyDeviceLogined(device);
}

void CMainWidgetViewUi::UpdateDevice(int device)
{
    m_w->InsertDeviceToPlaybackDlg(device, 0);
    m_w->UpdateDevice(device);
}

void CMainWidgetViewUi::DeviceGone(int device, int group) { m_w->DelGroupDevFromPlaybackDlg(device, group, 1); }
void CMainWidgetViewUi::StartReconnectTimer() { m_w->StartReconnectTimer(); }
void CMainWidgetViewUi::InsertAlarmInfo(const LogicMsg& notice) { m_w->InsertAlarmInfo(notice); }
void CMainWidgetViewUi::InsertOperateInfo(const LogicMsg& notice) { m_w->InsertOperateInfo(notice); }

void CMainWidgetViewUi::SetFunctionParam(int wnd, int mode)
{
    // Opens come from the GUI thread (the tree), the tour runner and the
    // message thread (parked opens replayed): the grid is set on the GUI
    // thread, before any later open of the window is shown.
    CDisplayWidget* page = m_w->m_pDisplayWidget;
    if (!page)
        return;
    if (QThread::currentThread() == page->thread()) {
        page->SetFunctionMode(wnd, mode);
        return;
    }
    QPointer<CDisplayWidget> guarded(page);
    QMetaObject::invokeMethod(page, [guarded, wnd, mode] {
        if (guarded)
            guarded->SetFunctionMode(wnd, mode);
    }, Qt::QueuedConnection);
}

void CMainWidgetViewUi::LiveNotify(const LogicMsg& msg)
{
    // On the message thread: the option panel is made before the message
    // thread starts and outlives it; it only reads the data store here and
    // queues the tree's item changes to the GUI thread.
    if (CRTMonitorOption* panel = m_w->m_pRTMonitorOption) {
        LogicMsg copy(msg);
        panel->OnLogicNotify(&copy);
    }
}

bool CMainWidgetViewUi::AlarmPopupExists() { return m_w->m_pAlarmVideoDlg != nullptr; }
void CMainWidgetViewUi::ShowAlarmVideoDlg() { m_w->ShowAlarmVideoDlg(); }

void CMainWidgetViewUi::OpenAlarmLinkVideo(const PendingLinkage& linkage)
{
    if (m_w->m_pAlarmVideoDlg)
        m_w->m_pAlarmVideoDlg->OpenAlarmLinkVideo(linkage.id, linkage.device, linkage.channel, linkage.alarmType,
                                                  linkage.linkItem.get());
}

void CMainWidgetViewUi::LinkVideo(const LogicMsg& parked)
{
    if (!m_w->m_pAlarmVideoDlg)
        return;
    const QString text = QString::fromUtf8(parked.area1, int(qstrnlen(parked.area1, sizeof(parked.area1))));
    m_w->m_pAlarmVideoDlg->LinkVideo(parked.Word(LW_DEVICE), parked.Word(4), uint32_t(parked.Word(13)),
                                     parked.Word(12), parked.Word(11) != 0, text, parked.Word(7));
}

void CMainWidgetViewUi::ShowEmap() { m_w->ShowEmap(); }
void CMainWidgetViewUi::SetActiveWnd(int wnd) { m_w->SetActiveWnd(wnd); }

void CMainWidgetViewUi::EmitEmapAlarm(int device, int channel, bool alarm, int state)
{
    // On the message thread: the viewer is made before that thread starts
    // and outlives it; it only emits its queued signal here. An alarm of a
    // video channel (every alarm type but an alarm input's) is channel type 1.
    if (CEMapDlg* viewer = m_w->m_pEMapDlg)
        viewer->EmitEmapAlarm(ulong(uint32_t(device)), channel, alarm ? 1 : 0, state);
}

void CMainWidgetViewUi::ClearDeviceAlarm(int device, int alarmInputs)
{
    if (CEMapDlg* viewer = m_w->m_pEMapDlg)
        viewer->ClearDeviceAlarm(ulong(uint32_t(device)), alarmInputs);
}

// Hands a call to the live page on the GUI thread (these come on the
// message thread): the page tells the operator in its prompt box, without
// holding this thread meanwhile; nothing when the page is gone by then.
template <class Call>
static void OnLivePage(CDisplayWidget* page, Call call)
{
    if (!page)
        return;
    QPointer<CDisplayWidget> guarded(page);
    QMetaObject::invokeMethod(page, [guarded, call] {
        if (guarded)
            call(guarded.data());
    }, Qt::QueuedConnection);
}

void CMainWidgetViewUi::SnapshotNotTaken(int device, int channel, bool driveFull)
{
    OnLivePage(m_w->m_pDisplayWidget, [device, channel, driveFull](CDisplayWidget* page) {
        page->SnapshotNotTaken(device, channel, driveFull);
    });
}

void CMainWidgetViewUi::TalkNotStarted(int device, int result, int reason)
{
    OnLivePage(m_w->m_pDisplayWidget,
               [device, result, reason](CDisplayWidget* page) { page->TalkNotStarted(device, result, reason); });
}
