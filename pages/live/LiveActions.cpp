/*
 * Turns a recorder's open-all command into calls on the device handle. The plan is computed from a
 * copy of the device record and the hub's window state, the layout grows next, and only then are
 * the channels reopened.
 */
#include "pages/live/LiveActions.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "logic/DeviceViewHandle.h"

namespace LiveActions {

LiveMenus::OpenAllPlan OpenAll(int device, int code, const std::function<void(int n)>& changeWndNum,
                               const std::function<void(int wnd)>& setActive)
{
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(device, dev))
        return LiveMenus::OpenAllPlan();
    CAppContext* hub = CAppContext::Instance();
    LiveMenus::OpenAllPlan plan = LiveMenus::PlanOpenAll(code, dev.TotalChannel, hub->m_activeLiveWnd.load(),
                                                         hub->m_liveWndCount.load(), hub->m_liveShowMode.load(),
                                                         dev.bIp);
    if (plan.growTo > 0 && changeWndNum)
        changeWndNum(plan.growTo);
    CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
    // By this point the layout may already have grown; the caller still gets the full plan
    // although no step ran.
    if (!handle)
        return plan;
    for (const LiveMenus::OpenStep& step : plan.steps) {
        handle->CloseCameraVideo(device, step.channel);
        handle->OpenVideo(device, step.channel, plan.stream, step.wnd, 1, plan.flag);
    }
    // A recorder without channels gives no steps and activeAfter 0, so window 0 is activated.
    if (setActive)
        setActive(plan.activeAfter);
    return plan;
}

} // namespace LiveActions
