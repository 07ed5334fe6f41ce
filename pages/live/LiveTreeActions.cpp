/*
 * Carries out what a click in the live device tree asks for, mostly by closing and opening
 * channels in the live windows through CDeviceViewHandle. Attach gives the tree copies of the
 * ports; a right click then uses MenuOf for the entries and Run for the chosen one, while a double
 * click goes to OpenOrCloseChannel. The active window, the layout size and the talking device come
 * from the CAppContext hub, stream and recording states from CDataManager. StreamOf and
 * OpenOrCloseChannel put their questions before they change a window, so a refusal leaves the
 * picture as it was.
 */
#include "pages/live/LiveTreeActions.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/PlayWndInfo.h"
#include "core/Tr.h"
#include "device/ConfigureHandle.h"
#include "logic/DeviceViewHandle.h"
#include "media/DecodePortPool.h"
#include "pages/live/DeviceTreeWidget.h"
#include "pages/live/LiveActions.h"
#include "pages/live/LiveMenus.h"

#include <QAction>
#include <QMenu>

namespace LiveTreeActions {

namespace {

const char kRecordQuestion[] = "Tip.This operation will stop local record,continue or not?";
const char kTourQuestion[] =
    "Tip.The window is polling now,the operation will stop polling until you close the window again,continue or not?";

// Without an ask port the answer counts as no, so an action that needs consent is dropped rather
// than run unasked.
bool Ask(const LiveTreePorts& ports, const char* key)
{
    if (!ports.ask)
        return false;
    return ports.ask(Tr(key), Tr("System.Prompt"), false, 1) == 1;
}

void StopAllSound(const LiveTreePorts& ports)
{
    if (ports.stopAllPlayerSound)
        ports.stopAllPlayerSound();
    else if (CDecodePortPool* pool = CDecodePortPool::Instance())
        pool->StopAllPlayerSound();
}

// A snapshot of the active live window taken by Active(). Both flags stay false when the hub has
// no record for that window.
struct ActiveWindow {
    int wnd = 0;
    bool tour = false;
    bool recording = false;
};

ActiveWindow Active()
{
    CAppContext* hub = CAppContext::Instance();
    ActiveWindow a;
    a.wnd = hub->m_activeLiveWnd.load();
    if (CPlayWndInfo* record = hub->PreviewWindow(a.wnd)) {
        a.tour = record->LiveKind() == 3;
        a.recording = record->Recording();
    }
    return a;
}

// Stream 1 or 2 of a channel: shown already -> closed; shown in the other
// stream -> reopened in it; closed -> opened in the active window.
void StreamOf(int device, int channel, int stream, const LiveTreePorts& ports)
{
    CDataManager* store = CDataManager::Instance();
    CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
    if (!handle)
        return;
    const QByteArray key = CDataManager::ChannelKey(device, channel);
    StreamState ss;
    const bool opened = store->GetStreamState(key, ss) && ss.Open == 1;
    const bool recording = store->IsChannelRecording(key);
    // Two recordings can be at stake: that of the channel itself and that of the active window,
    // which the new picture would take over. Switching streams asks one question for both; a first
    // opening looks only at the window's.
    const ActiveWindow w = Active();
    if (opened && ss.StreamType == stream) {
        if (recording && !Ask(ports, kRecordQuestion))
            return;
        handle->CloseCameraVideo(device, channel);
        return;
    }
    if (w.tour && !Ask(ports, kTourQuestion))
        return;
    if (opened) {
        if ((recording || w.recording) && !Ask(ports, kRecordQuestion))
            return;
        // Closing waits until here because the tour and record questions may still end the call.
        // Example: a channel open in stream 1 and asked for in stream 2 is closed and then opened
        // again in the active window, which need not be the one it was in.
        handle->CloseCameraVideo(device, channel);
    } else if (w.recording && !Ask(ports, kRecordQuestion)) {
        return;
    }
    handle->OpenVideo(device, channel, stream, w.wnd, 1, 0);
}

void OpenVideoGroup(int group, int stream, const LiveTreePorts& ports)
{
    CDataManager* store = CDataManager::Instance();
    CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
    if (!handle)
        return;
    QList<Video_Channel> members;
    int id = 0;
    bool found = false;
    // On a hit the loop stops with members still holding that group's channels; found tells this
    // from a walk that ran to its end.
    for (int r = store->FirstVideoGroup(id, members); r == 0; r = store->NextVideoGroup(id, members))
        if (id == group) {
            found = true;
            break;
        }
    if (!found || members.isEmpty())
        return;
    CAppContext* hub = CAppContext::Instance();
    if (hub->m_liveWndCount.load() < members.size() && ports.changeWndNum)
        ports.changeWndNum(LiveMenus::LayoutRequest(members.size()));
    const int start = hub->m_activeLiveWnd.load();
    int w = start;
    for (const Video_Channel& m : members) {
        DEVICE_INFO dev;
        // A member whose device is gone or not logged in is passed over without using up a window,
        // so the pictures stay side by side.
        if (!store->CopyDevice(int(m.ID), dev) || dev.LoginHandle == 0)
            continue;
        if (dev.bIp >= 3)
            stream = 2;
        handle->CloseCameraVideo(int(m.ID), int(m.ChannelNo));
        handle->OpenVideo(int(m.ID), int(m.ChannelNo), stream, w, 1, 0);
        // The layout size is read again for each member, since the port called above may have
        // changed it. With a layout of 4 and window 2 active, the members go to windows 2, 3, 0
        // and 1; the walk then stops, so a fifth member doesn't replace the first.
        const int layout = std::max(1, hub->m_liveWndCount.load());
        w = w + 1 < layout ? w + 1 : 0;
        if (w == start)
            break;
    }
}

} // namespace

QList<MenuItem> MenuOf(const Tree_Item_Node& node)
{
    CDataManager* store = CDataManager::Instance();
    DEVICE_INFO dev;
    // A video group row's ID is a group number, so it must not be looked up as a device. Such
    // rows, and devices no longer stored, reach TreeInputOf with a null record and state 0.
    const bool known = node.NodeType != NODE_VG_GROUP && store->CopyDevice(int(node.ID), dev);
    const int state = known ? store->GetDeviceState(int(node.ID)) : 0;
    const bool talking = known && CAppContext::Instance()->m_talkDevice.load() == int(node.ID);
    const LiveMenus::TreeMenuInput in = LiveMenus::TreeInputOf(int(node.NodeType), known ? &dev : nullptr, state, talking);
    QList<MenuItem> out;
    for (const LiveMenus::Entry& e : LiveMenus::TreeMenu(in))
        out << MenuItem{e.code, Tr(e.key)};
    return out;
}

void Run(int code, const Tree_Item_Node& node, const LiveTreePorts& ports)
{
    CDataManager* store = CDataManager::Instance();
    CAppContext* hub = CAppContext::Instance();
    CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
    const int id = int(node.ID);
    DEVICE_INFO dev;
    const bool groupRow = node.NodeType == NODE_VG_GROUP;
    if (!groupRow && !store->CopyDevice(id, dev))
        return;   // the device went while the menu was open
    switch (code) {
    case LiveMenus::TMA_REMOTE_CONFIG:
        if (ports.remoteConfig)
            ports.remoteConfig(id);
        return;
    case LiveMenus::TMA_SYNC_TIME: {
        LogicMsg m;
        m.Clear();
        m.command = LMSG_SYNC_DEVICE_TIME;
        m.kind = LMSG_KIND_NOTIFY;
        m.SetWord(LW_DEVICE, id);
        if (ports.send)
            ports.send(m);
        return;
    }
    case LiveMenus::TMA_TALK: {
        if (!handle)
            return;
        // One device talks at a time, and 0 means none. If device 5 is talking and the entry is
        // chosen on 8, the live sound stops, 5 is ended and then 8 is started; chosen on 5 again,
        // it just ends the talk.
        const int talking = hub->m_talkDevice.load();
        if (talking == 0) {
            StopAllSound(ports);
            handle->StartTalk(id, 2);
        } else if (talking == id) {
            handle->StopTalk(id);
        } else {
            StopAllSound(ports);
            handle->StopTalk(talking);
            handle->StartTalk(id, 2);
        }
        return;
    }
    case LiveMenus::TMA_REFRESH_CHANNEL_NAMES:
        if (CConfigureHandle* configure = CConfigureHandle::Instance())
            configure->RequestChannelNames(id);
        return;
    case LiveMenus::TMA_MAIN_STREAM:
    case LiveMenus::TMA_SUB_STREAM:
        // A device row stands for its channel 0; other rows bring their own channel number.
        StreamOf(id, node.NodeType == NODE_DEVICE ? 0 : int(node.ChannelNo),
                 code == LiveMenus::TMA_MAIN_STREAM ? 1 : 2, ports);
        return;
    case LiveMenus::TMA_OPEN_ALL:
    case LiveMenus::TMA_OPEN_ALL_MAIN:
    case LiveMenus::TMA_OPEN_ALL_SUB:
        LiveActions::OpenAll(id, code, ports.changeWndNum, ports.setActive);
        return;
    case LiveMenus::TMA_CLOSE_ALL:
        if (handle)
            for (int c = 0; c < dev.TotalChannel; ++c)
                handle->CloseCameraVideo(id, c);
        return;
    case LiveMenus::TMA_GROUP_OPEN_ALL_MAIN:
    case LiveMenus::TMA_GROUP_OPEN_ALL_SUB:
        OpenVideoGroup(id, code == LiveMenus::TMA_GROUP_OPEN_ALL_MAIN ? 1 : 2, ports);
        return;
    case LiveMenus::TMA_REMOVE_FROM_GROUP:
        store->RemoveVideoGroupChannel(id, int(node.Param), int(node.ChannelNo));
        return;
    case LiveMenus::TMA_DISSOLVE_GROUP:
        store->RemoveVideoGroupChannelsOfGroup(id);
        store->RemoveGroup(id, true);
        return;
    default:
        return;
    }
}

void OpenOrCloseChannel(int device, int channel, const LiveTreePorts& ports)
{
    CDataManager* store = CDataManager::Instance();
    CAppContext* hub = CAppContext::Instance();
    CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
    if (!handle)
        return;
    const QByteArray key = CDataManager::ChannelKey(device, channel);
    StreamState ss;
    const bool opened = store->GetStreamState(key, ss) && ss.Open == 1;
    const bool recording = store->IsChannelRecording(key);
    if (opened) {
        if (recording && !Ask(ports, kRecordQuestion))
            return;
        handle->CloseCameraVideo(device, channel);
        return;
    }
    ActiveWindow w = Active();
    // A tour counts here only while it is really running, so a window of the tour kind with the
    // tour halted raises no question. StreamOf doesn't make this distinction.
    w.tour = w.tour && hub->m_tourRunning.load() == 1;
    if (w.tour && !Ask(ports, kTourQuestion))
        return;
    if ((recording || w.recording) && !Ask(ports, kRecordQuestion))
        return;
    const int mode = hub->m_liveShowMode.load();
    // Show modes 1 to 3 open stream 1 and the others stream 2. A device with bIp of 3 or more
    // overrides this: in mode 2 it still gets stream 2, with flag 0 instead of 1.
    int stream = (mode >= 1 && mode <= 3) ? 1 : 2;
    int flag = 1;
    DEVICE_INFO dev;
    if (store->CopyDevice(device, dev) && dev.bIp >= 3) {
        stream = 2;
        flag = 0;
    }
    handle->OpenVideo(device, channel, stream, w.wnd, 1, flag);
    if (ports.setActive)
        ports.setActive(w.wnd + 1);
}

void Attach(CDeviceTreeWidget* tree, const LiveTreePorts& ports)
{
    if (!tree)
        return;
    // The hooks outlive this call, so they capture ports by value. Whatever the port functions
    // refer to must therefore live as long as the tree can call them.
    tree->SetMenuHooks(
        [](const Tree_Item_Node& node) {
            QList<TreeMenuEntry> out;
            for (const MenuItem& m : MenuOf(node)) {
                TreeMenuEntry e;
                e.code = m.code;
                e.text = m.text;
                out << e;
            }
            return out;
        },
        [tree, ports](int code, const Tree_Item_Node& node) {
            Run(code, node, ports);
            // The rows of a changed video group go with their entries.
            if (code == LiveMenus::TMA_REMOVE_FROM_GROUP || code == LiveMenus::TMA_DISSOLVE_GROUP)
                tree->RemoveVideoGroupRow(node);
        });
    if (ports.runMenu)
        tree->SetMenuRunner(ports.runMenu);
    QObject::connect(tree, &CDeviceTreeWidget::sig_OpenChannel, tree,
                     [ports](long device, int channel) { OpenOrCloseChannel(int(device), channel, ports); });
}

} // namespace LiveTreeActions
