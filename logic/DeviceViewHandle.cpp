/*
 * Turns what the operator does with live windows, devices, recording, sound, talk and PTZ into
 * logic messages, and applies the answers and events to the window records and the UI. An action
 * checks the window record and the data store, updates the record and sends its message; the
 * answer returns through OnResponse together with the kept request, an event through
 * HandleDeviceEvent. An open that must wait is held under one mutex: parked until the login is
 * answered, or deferred until the close of the channel's stream is answered. Both are replayed
 * through OpenVideo, which checks everything again. Whether a stream is open is read from the data
 * store, not from the window records.
 */
#include "logic/DeviceViewHandle.h"

#include "core/OperationLogNotice.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <atomic>
#include <cstring>
#include <ctime>

#include "adapters/common/PtzCommandCode.h"
#include "core/AlarmLinkConfig.h"
#include "core/AppContext.h"
#include "core/Conversion.h"
#include "core/DataManager.h"
#include "core/PlayWndInfo.h"
#include "core/ResultTexts.h"
#include "core/StorageIndex.h"
#include "core/TalkFailure.h"
#include "core/Tr.h"
#include "logic/LoginRequests.h"
#include "logic/RealPlayMdl.h"
#include "logic/RecordDriveNotice.h"
#include "media/RealPlaySession.h"
#include "media/RenderWindow.h"
#include "platform/DebugOutput.h"

namespace {

// Null until a handle is built and again after the current one is destroyed, so a caller of
// Instance() must be ready for null.
std::atomic<CDeviceViewHandle*> g_handle{nullptr};

// The capture kind of a snapshot asked from the live page.
constexpr int kManualCapture = 14;

// Clear runs first, so a word that the caller leaves out is 0. Handlers depend on that: word 9
// left at 0 in a decode request, for example, tells OnDecodeModeResponse that no second window
// takes part.
LogicMsg NewMsg(int command, int kind)
{
    LogicMsg m;
    m.Clear();
    m.command = command;
    m.kind = kind;
    return m;
}

// The extra record of a channel: a flag byte, then the decode text (a
// password of at most 16 bytes).
constexpr int kExtraFlagByte = 0;
// SetDecodeMode copies 16 bytes from here, that is bytes 4 to 19 of the record; the flag stays
// apart in byte 0.
constexpr int kExtraTextOffset = 4;
constexpr int kExtraTextBytes = 16;

QByteArray Key(int device, int channel)
{
    return CDataManager::ChannelKey(device, channel);
}

// Devices of these two types have their icon set in another way than the rest: RecordingIcon
// changes the device's own image for them, and the channel's image for others.
bool CameraType(const DEVICE_INFO& dev)
{
    return dev.DevType == 2 || dev.DevType == 3;
}

// Falls back to the address when the device has no name. Both fields are read with strnlen, so a
// field filled to its last byte without a terminator is not overrun.
QString NameOf(const DEVICE_INFO& dev)
{
    const QString name = QString::fromUtf8(dev.DevName, int(strnlen(dev.DevName, sizeof(dev.DevName))));
    return name.isEmpty() ? QString::fromUtf8(dev.Adress, int(strnlen(dev.Adress, sizeof(dev.Adress)))) : name;
}

// Copies at most LOGIC_MSG_AREA_BYTES - 1 bytes and sets the terminator right behind them, so the
// result ends in 0 even when the text is cut. The cut counts bytes, not characters, and can fall
// inside a multi-byte character.
void PutText(char* area, const QByteArray& text)
{
    const int n = qMin(text.size(), int(LOGIC_MSG_AREA_BYTES) - 1);
    std::memcpy(area, text.constData(), size_t(n));
    area[n] = 0;
}

// The length is bounded by the area's size, so an area without a terminator is read to its end and
// no further.
QString AreaText(const char* area)
{
    return QString::fromUtf8(area, int(strnlen(area, LOGIC_MSG_AREA_BYTES)));
}

} // namespace

CDeviceViewHandle* CDeviceViewHandle::Instance()
{
    return g_handle.load();
}

CDeviceViewHandle::CDeviceViewHandle(Send send, IDeviceViewUi* ui, CAppContext* hub)
    : m_send(std::move(send)), m_ui(ui), m_hub(hub)
{
    g_handle.store(this);
}

// Clears the global pointer only while it still names this object. If a second handle was built
// meanwhile, its pointer stays in place when the first one goes.
CDeviceViewHandle::~CDeviceViewHandle()
{
    CDeviceViewHandle* self = this;
    g_handle.compare_exchange_strong(self, nullptr);
}

// A hub passed to the constructor takes precedence over the program's own context; Index() and
// NowMs() choose between a given index or clock and the default in the same way.
CAppContext* CDeviceViewHandle::Hub() const
{
    return m_hub ? m_hub : CAppContext::Instance();
}

CStorageIndex* CDeviceViewHandle::Index() const
{
    return m_index ? m_index : CStorageIndex::Instance();
}

// Kind 2 selects the alarm grid; each other kind, so also 3 for a tour, selects the preview grid.
// The result can be null for a window number out of range, which is why callers test it before
// use.
CPlayWndInfo* CDeviceViewHandle::Record(int wnd, int kind) const
{
    return kind == 2 ? Hub()->AlarmWindow(wnd) : Hub()->PreviewWindow(wnd);
}

int64_t CDeviceViewHandle::NowMs() const
{
    if (m_clock)
        return m_clock();
    // The steady clock does not jump when the system time is set, so the ages of parked and
    // deferred opens, which are differences of this value, stay right.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int CDeviceViewHandle::SendMsg(LogicMsg& msg)
{
    return m_send ? m_send(msg) : -1;
}

// ---- devices and login ---------------------------------------------------------------------------

void CDeviceViewHandle::LoginDevice(int device)
{
    LogicMsg m = LoginRequests::LoginDevice(device);
    SendMsg(m);
}

void CDeviceViewHandle::AddAutoLogin(int device)
{
    LogicMsg m = LoginRequests::AutoLoginOn(device);
    SendMsg(m);
}

void CDeviceViewHandle::RemoveAutoLogin(int device)
{
    LogicMsg m = LoginRequests::AutoLoginOff(device);
    SendMsg(m);
}

void CDeviceViewHandle::ReportDeviceLost(int device)
{
    LogicMsg m = LoginRequests::DeviceLost(device);
    SendMsg(m);
}

void CDeviceViewHandle::NotifyDeviceRemoved(int device)
{
    LogicMsg m = NewMsg(LMSG_DEVICE_REMOVED, LMSG_KIND_NOTIFY);
    m.SetWord(LW_DEVICE, device);
    SendMsg(m);
}

// Resets each window of the device in both grids, then sends a single close for the whole device
// instead of one per window. The result tells whether that close was sent. A flag other than 0
// travels in word 4 and makes OnCloseDeviceAnswer send the logout once the close has succeeded, so
// the caller must not log out as well.
bool CDeviceViewHandle::CloseDeviceVideo(int device, int flag)
{
    bool any = false;
    for (int kind : {1, 2}) {
        const int count = kind == 2 ? CPlayWndTable::kAlarmCount : CPlayWndTable::kPreviewCount;
        for (int n = 0; n < count; ++n) {
            CPlayWndInfo* wnd = Record(n, kind);
            if (!wnd || wnd->State() == 0 || wnd->DevId() != device)
                continue;
            // The device number is compared before this reset, and the request below takes it from
            // the parameter, because the record may no longer name the device afterwards.
            wnd->Reset();
            VideoClosed(n, kind);
            any = true;
        }
    }
    if (any) {
        LogicMsg m = NewMsg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST);
        m.SetWord(LW_DEVICE, device);
        m.SetWord(4, flag);
        SendMsg(m);
    }
    return any;
}

void CDeviceViewHandle::LogoutDevice(int device)
{
    DEVICE_INFO dev;
    // A device without a login handle gets no logout. With open windows the logout follows the
    // answer to the close; without any, CloseDeviceVideo returns false and the logout is sent at
    // once.
    if (CDataManager::Instance()->CopyDevice(device, dev) && dev.LoginHandle != 0) {
        if (!CloseDeviceVideo(device, 1)) {
            LogicMsg m = LoginRequests::Logout(device);
            SendMsg(m);
        }
    }
    StopTalk(device);
}

// Works with the login handle and maker passed in and does not look the device up, so it can run
// when the store no longer holds it. With a window open, both values ride in words 11 and 5 of the
// close request, and OnCloseDeviceAnswer builds the logout from them. With none open, the same
// logout is sent directly.
void CDeviceViewHandle::CloseDeviceWindows(int device, int loginHandle, int maker)
{
    bool open = false;
    for (int kind : {1, 2}) {
        const int count = kind == 2 ? CPlayWndTable::kAlarmCount : CPlayWndTable::kPreviewCount;
        for (int n = 0; n < count; ++n) {
            CPlayWndInfo* wnd = Record(n, kind);
            if (!wnd || wnd->State() == 0 || wnd->DevId() != device)
                continue;
            wnd->Reset();
            open = true;
            if (m_ui)
                m_ui->ResetWnd(n, kind == 2 ? 1 : 0);
            VideoClosed(n, kind);
        }
    }
    // An open still waiting for a login or a close would otherwise be replayed for this device
    // after its windows were closed.
    DropParkedOf(device);
    if (open) {
        LogicMsg m = NewMsg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST);
        m.SetWord(LW_DEVICE, device);
        m.SetWord(11, loginHandle);
        m.SetWord(5, maker);
        m.SetWord(4, 1);
        SendMsg(m);
    } else {
        LogicMsg m = LoginRequests::LogoutDeletedDevice(device, loginHandle, maker);
        SendMsg(m);
    }
}

void CDeviceViewHandle::LogoutThroughAdapter(int device, int loginHandle, int maker)
{
    LogicMsg m = LoginRequests::LogoutDeletedDevice(device, loginHandle, maker);
    SendMsg(m);
}

// ---- live video ------------------------------------------------------------------------------------

void CDeviceViewHandle::OpenVideo(int device, int channel, int streamType, int wndNo, int kind, int neverFocus)
{
    // Decides between five outcomes: nothing, waiting for an address, parking behind a login,
    // deferring behind a close, or sending the open. Replays come back through here as well, so
    // each check is made against the current state. A window that already shows video is closed
    // before the device is looked up, so it ends up empty even when the new open goes no further.
    CPlayWndInfo* wnd = Record(wndNo, kind);
    if (!wnd)
        return;   // out-of-range window: nothing is sent
    if (wnd->State() == 1)
        CloseWindow(wndNo, kind);
    if (m_ui)
        m_ui->SetFunctionParam(wndNo, 0);

    DEVICE_INFO dev;
    CDataManager* store = CDataManager::Instance();
    if (!store->CopyDevice(device, dev))
        return;
    // A device without an address cannot be logged in yet, so the window only shows that it waits
    // and no message is sent.
    if (!dev.HasAddress()) {
        AwaitAddress(wnd, wndNo, kind, dev, channel, streamType, neverFocus);
        return;
    }
    const int state = store->GetDeviceState(device);

    // The complete open is built before the login test, because the same record is either parked
    // or sent. Word 12 holds the window and word 6 the kind, which is where OnLoginResponse reads
    // them back.
    LogicMsg open = NewMsg(LMSG_OPEN_VIDEO, LMSG_KIND_NOTIFY);
    open.SetWord(LW_DEVICE, device);
    open.SetWord(4, channel);
    open.SetWord(5, streamType);
    open.SetWord(6, kind);
    open.SetWord(8, int32_t(CRenderWindow::KeyOfSurface(wnd->View())));
    open.SetWord(9, int32_t(uint32_t(wnd->WindowHandle())));
    open.SetWord(12, wndNo);
    open.SetWord(13, neverFocus);

    if (dev.LoginHandle == 0 && state != DEVICE_STATE_LOST) {
        LogicMsg login = LoginRequests::LoginDevice(device);
        // Marks a login made for a tour window; OnLoginResponse then leaves a failed login out of
        // the operation log.
        login.SetWord(4, kind == 3 ? 1 : 0);
        // The context carries the key of the parked open. The login answer returns the kept
        // request, and its context leads OnLoginResponse back to this open.
        login.context = ParkOpenRequest(open);
        SendMsg(login);
        return;
    }
    // Reached with no login handle only when the device counts as lost. Neither that case nor a
    // device that is logged in but not online sends anything here.
    if (dev.LoginHandle == 0 || state != DEVICE_STATE_ONLINE)
        return;

    const QByteArray key = Key(device, channel);
    StreamState ss;
    if (!store->GetStreamState(key, ss))
        ss = StreamState();
    // With another stream type, or none open, a preview open (kind 1) goes out only if the
    // previous one was answered; alarm and tour opens do not wait for that. With the same stream
    // already open, only a tour window can send, and only while some window shows the channel.
    // Example: stream type 2 is open and window 3 shows it; a kind 1 open of type 2 is not sent, a
    // kind 3 open is.
    bool send = false;
    if (!(ss.Open == 1 && ss.StreamType == streamType))
        send = ss.OpenAnswered == 1 || kind != 1;
    else if (kind == 3)
        // A tour window shares a channel that another window shows, as it
        // does when it asks for the other stream: the live module adds it as
        // one more target of the open stream.
        send = AnyWindowShows(device, channel);
    DebugPrint("bOpenSend:%d status:%d laseOpenBack:%d subType:%d", int(send), ss.Open, ss.OpenAnswered, kind);
    if (!send) {
        // The stream counts as open, but no window shows it any more: its
        // close is on its way to the live module (a window closed, or this
        // one closed above to take the channel again). The open goes out
        // once that close is answered.
        if (ss.Open == 1 && ss.StreamType == streamType && !AnyWindowShows(device, channel)) {
            DeferredOpen d;
            d.device = device;
            d.channel = channel;
            d.streamType = streamType;
            d.wnd = wndNo;
            d.kind = kind;
            d.neverFocus = neverFocus;
            // The deferral needs the same stream type and no window left on the channel. If
            // another window still shows it, no close is expected and the open is simply dropped.
            DeferOpen(key, d);
        }
        return;
    }
    const bool sound = channel < dev.AudioChannel;
    // The record is filled before the message leaves: OnOpenResult compares the window's device
    // and channel with the result, and would treat a window not yet marked as one that has moved
    // on.
    wnd->Modify([&](PlayWndState& s) {
        s.nDevId = device;
        s.nChannel = channel;
        s.nStreamType = streamType;
        s.nPlayStatus = 1;
        s.nState = 1;
        s.nLiveKind = kind;
        s.bSoundAvailable = sound;
        s.nNeverFocus = neverFocus;
    });
    // Only preview opens clear the flag, and OnOpenResult sets it again for each result that finds
    // a stream state. Until then a second preview open of the channel is held back. The write must
    // come before SendMsg, or it could overwrite the mark of a quick answer.
    if (kind == 1) {
        ss.OpenAnswered = 0;
        store->SetStreamState(key, ss);
    }
    SendMsg(open);
}

// Sends nothing. A preview window is marked with what it should show and the reconnect timer is
// started; alarm and tour windows only get the title and the waiting text. The mark is set even
// without a UI, since the UI test for the texts comes after it.
void CDeviceViewHandle::AwaitAddress(CPlayWndInfo* wnd, int wndNo, int kind, const DEVICE_INFO& dev, int channel,
                                     int streamType, int neverFocus)
{
    const int grid = kind == 2 ? 1 : 0;
    if (kind == 1) {
        wnd->MarkAwaiting(dev.ID, channel, streamType, neverFocus);
        if (m_ui)
            m_ui->StartReconnectTimer();
    }
    if (!m_ui)
        return;
    m_ui->SetWndTitle(wndNo, grid, CDataManager::Instance()->ChannelTitle(dev.ID, channel));
    m_ui->SetWndMessage(wndNo, grid, WaitingWindowText(dev));
}

void CDeviceViewHandle::CloseWindow(int wndNo, int kind)
{
    CPlayWndInfo* wnd = Record(wndNo, kind);
    if (!wnd)
        return;
    // The snapshot is taken before Reset, because the request needs the device, channel, recording
    // mark and live kind that Reset clears.
    const PlayWndState s = wnd->Snapshot();
    LogicMsg m = NewMsg(LMSG_CLOSE_WINDOW_VIDEO, LMSG_KIND_REQUEST);
    m.SetWord(LW_DEVICE, s.nDevId);
    m.SetWord(4, s.nChannel);
    m.SetWord(5, wndNo);
    m.SetWord(6, s.bRecording ? 1 : 0);
    // The recorded live kind wins, so a tour window closes as kind 3 although the caller passes 1.
    // Only a record without a kind falls back to the grid: 2 for the alarm grid, otherwise 1.
    m.SetWord(7, s.nLiveKind != 0 ? s.nLiveKind : (kind == 2 ? 2 : 1));
    m.SetWord(8, int32_t(CRenderWindow::KeyOfSurface(wnd->View())));
    wnd->Reset();
    VideoClosed(wndNo, kind);
    SendMsg(m);
}

// Each window showing the camera, in either grid, gets its own close request through CloseWindow,
// with its own surface in word 8.
void CDeviceViewHandle::CloseCameraVideo(int device, int channel)
{
    for (int kind : {1, 2}) {
        const int count = kind == 2 ? CPlayWndTable::kAlarmCount : CPlayWndTable::kPreviewCount;
        for (int n = 0; n < count; ++n) {
            CPlayWndInfo* wnd = Record(n, kind);
            if (wnd && wnd->State() != 0 && wnd->Shows(device, channel))
                CloseWindow(n, kind);
        }
    }
}

void CDeviceViewHandle::CloseAllPreviewWindows()
{
    for (int n = 0; n < CPlayWndTable::kPreviewCount; ++n) {
        CPlayWndInfo* wnd = Record(n, 1);
        // Only windows with state 1 are closed. Each is copied first, then reset, then reported,
        // so the request is built from the copy and not from the emptied record.
        if (!wnd || wnd->State() != 1)
            continue;
        const PlayWndState s = wnd->Snapshot();
        LogicMsg m = NewMsg(LMSG_CLOSE_WINDOW_VIDEO, LMSG_KIND_REQUEST);
        m.SetWord(LW_DEVICE, s.nDevId);
        m.SetWord(4, s.nChannel);
        m.SetWord(5, n);
        m.SetWord(6, 1);
        m.SetWord(7, s.nLiveKind != 0 ? s.nLiveKind : 1);
        // Word 8 stays 0: the live module then ends the channel's stream in
        // every window.
        wnd->Reset();
        VideoClosed(n, 1);
        SendMsg(m);
    }
}

// Only asks for the exchange: the two records are swapped in OnExchangeResponse. Here LW_DEVICE
// and word 11 carry window numbers, not a device and a handle; the devices are in words 4 and 5.
// An empty side sends 0 for its device and channel. False means a missing window or the same
// window twice, and then nothing was sent.
bool CDeviceViewHandle::ExchangeWindows(int source, int destination)
{
    CPlayWndInfo* a = Record(source, 1);
    CPlayWndInfo* b = Record(destination, 1);
    if (!a || !b || a == b)
        return false;
    const PlayWndState sa = a->Snapshot();
    const PlayWndState sb = b->Snapshot();
    LogicMsg m = NewMsg(LMSG_EXCHANGE_WINDOWS, LMSG_KIND_REQUEST);
    m.SetWord(LW_DEVICE, source);
    m.SetWord(11, destination);
    m.SetWord(4, sa.nState != 0 ? sa.nDevId : 0);
    m.SetWord(5, sb.nState != 0 ? sb.nDevId : 0);
    m.SetWord(6, sa.nState != 0 ? sa.nChannel : 0);
    m.SetWord(7, sb.nState != 0 ? sb.nChannel : 0);
    m.SetWord(8, int32_t(CRenderWindow::KeyOfSurface(a->View())));
    m.SetWord(9, int32_t(CRenderWindow::KeyOfSurface(b->View())));
    SendMsg(m);
    return true;
}

bool CDeviceViewHandle::SetDecodeMode(int device, int channel, int wndNo, int mode)
{
    CPlayWndInfo* wnd = Record(wndNo, 1);
    if (!wnd)
        return false;
    const PlayWndState s = wnd->Snapshot();
    // Only a playing preview window (kind 1) on stream type 1 can change its decode mode, and the
    // channel must have an extra record with a flag byte other than 0. Otherwise nothing is sent
    // and false is returned.
    if (s.nState != 1 || s.nLiveKind != 1 || s.nStreamType != 1)
        return false;
    ChannelExtra extra;
    if (CDataManager::Instance()->GetChannelExtra(device, channel, extra) != 0 || extra.Data[kExtraFlagByte] == 0)
        return false;

    // The partner is the next window number, and the last window wraps round to 0: with a count of
    // 64, window 63 would pair with (63 + 1) % 64 = 0.
    const int partnerNo = (wndNo + 1) % CPlayWndTable::kPreviewCount;
    CPlayWndInfo* partner = Record(partnerNo, 1);
    LogicMsg m = NewMsg(LMSG_SET_DECODE_PASSWORD, LMSG_KIND_REQUEST);
    m.SetWord(LW_DEVICE, device);
    m.SetWord(4, channel);
    m.SetWord(5, mode);
    m.SetWord(6, wndNo);
    // The area holds the 16 text bytes at 0 to 15 and the flag at byte 16. The text is copied at
    // full length, so the receiver finds the flag at a fixed place however short the text is.
    std::memcpy(m.area1, extra.Data + kExtraTextOffset, kExtraTextBytes);
    reinterpret_cast<uint8_t*>(m.area1)[kExtraTextBytes] = extra.Data[kExtraFlagByte];
    if (mode == 3 && partner) {
        // The next window shows the same stream: it is closed first, then
        // becomes one more render target of the channel's port.
        if (partner->State() != 0)
            CloseWindow(partnerNo, 1);
        // The link is kept in both records, and the master mark tells the asking window from its
        // partner. Both sides must be set and cleared together, as the branch below does.
        wnd->SetLinkWnd(partner);
        wnd->SetLinkMaster(true);
        partner->SetLinkWnd(wnd);
        partner->SetLinkMaster(false);
        m.SetWord(8, int32_t(CRenderWindow::KeyOfSurface(partner->View())));
        m.SetWord(9, int32_t(uint32_t(partner->WindowHandle())));
        m.SetWord(12, partnerNo);
    } else {
        m.SetWord(8, int32_t(CRenderWindow::KeyOfSurface(wnd->View())));
        if (CPlayWndInfo* linked = wnd->LinkWnd()) {
            // The partner leaves the pair: its record is reset and the
            // channel's port stops drawing into it (the stream stays for
            // this window).
            linked->Reset();
            linked->SetLinkWnd(nullptr);
            linked->SetLinkMaster(false);
            wnd->SetLinkWnd(nullptr);
            wnd->SetLinkMaster(false);
            LogicMsg close = NewMsg(LMSG_CLOSE_WINDOW_VIDEO, LMSG_KIND_REQUEST);
            // This close names the partner's own surface in word 8, with window number and kind to
            // match, so it concerns that window alone. It goes out before the decode request
            // below.
            close.SetWord(LW_DEVICE, device);
            close.SetWord(4, channel);
            close.SetWord(5, linked->Number());
            close.SetWord(6, 0);
            close.SetWord(7, 1);
            close.SetWord(8, int32_t(CRenderWindow::KeyOfSurface(linked->View())));
            SendMsg(close);
        }
    }
    SendMsg(m);
    if (m_ui)
        m_ui->SetWndMessage(wndNo, 0, QString());
    return true;
}

void CDeviceViewHandle::SwitchStream(int wndNo)
{
    CPlayWndInfo* wnd = Record(wndNo, 1);
    if (!wnd || wnd->State() != 1)
        return;
    const int mode = Hub()->m_liveShowMode.load();
    // Show modes 1 to 3 want stream type 1, all other modes type 2. In mode 2 a window on type 1
    // is already right and nothing is sent; in mode 5 the same window asks for a switch.
    const int target = (mode >= 1 && mode <= 3) ? 1 : 2;
    const QByteArray key = Key(wnd->DevId(), wnd->Channel());
    StreamState ss;
    if (!CDataManager::Instance()->GetStreamState(key, ss))
        return;
    // The switch needs an open stream that allows it, no earlier switch still unanswered, and a
    // type that differs from the target.
    if (ss.SwitchAllowed != 1 || ss.Open != 1 || ss.SwitchAnswered != 1 || ss.StreamType == target)
        return;
    // Stored before the request leaves, so that a second call for the channel stops at the test
    // above. The request names no target type; OnSwitchStreamResponse reads the resulting type
    // from the store.
    ss.SwitchAnswered = 0;
    CDataManager::Instance()->SetStreamState(key, ss);
    LogicMsg m = NewMsg(LMSG_SWITCH_STREAM, LMSG_KIND_REQUEST);
    m.SetWord(LW_DEVICE, wnd->DevId());
    m.SetWord(4, wnd->Channel());
    m.SetWord(5, wndNo);
    SendMsg(m);
}

// ---- recording and snapshots ----------------------------------------------------------------------

void CDeviceViewHandle::StartRecord(CPlayWndInfo* wnd)
{
    if (!wnd)
        return;
    // The window number travels in the context, not in a word; OnRecordAnswer reads it there to
    // find the window that asked.
    LogicMsg m = NewMsg(LMSG_START_RECORD, LMSG_KIND_REQUEST);
    m.SetWord(LW_DEVICE, wnd->DevId());
    m.SetWord(4, wnd->Channel());
    m.SetWord(5, CDataManager::PublishedSettings().storage.RecordType);
    m.context = wnd->Number();
    SendMsg(m);
}

void CDeviceViewHandle::StopRecord(CPlayWndInfo* wnd)
{
    if (!wnd)
        return;
    LogicMsg m = NewMsg(LMSG_STOP_RECORD, LMSG_KIND_REQUEST);
    m.SetWord(LW_DEVICE, wnd->DevId());
    m.SetWord(4, wnd->Channel());
    m.context = wnd->Number();
    SendMsg(m);
}

void CDeviceViewHandle::StopCameraRecord(int device, int channel)
{
    LogicMsg m = NewMsg(LMSG_STOP_RECORD, LMSG_KIND_REQUEST);
    m.SetWord(LW_DEVICE, device);
    m.SetWord(4, channel);
    // The recording answer finds the window by this number.
    CPlayWndInfo* wnd = Hub()->FindPreviewWindow(device, channel);
    // With -1 no window is named, and OnRecordAnswer searches by device and channel instead.
    m.context = wnd ? wnd->Number() : -1;
    SendMsg(m);
}

// Creates the folder when it does not exist, so the check also prepares it. LOCAL_FILE_ASKED is
// the good result here. An empty path is refused, and so is a relative one, which would depend on
// the working directory.
int CDeviceViewHandle::CheckLocalFolder(const QString& path)
{
    const QString folder = QDir::cleanPath(path);
    if (folder.isEmpty() || QDir::isRelativePath(folder) || !QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return LOCAL_NO_FOLDER;
    // The limit counts UTF-8 bytes: a folder name of 10 letters that take two bytes each uses 20
    // of them.
    if (folder.toUtf8().size() > CRealPlaySession::MAX_TEXT_BYTES)
        return LOCAL_PATH_TOO_LONG;
    return LOCAL_FILE_ASKED;
}

// Returns 0 when the start request was sent, otherwise a code for the caller's prompt. Folder,
// free space and recycling are handled in this order, and the request is the last step, so a
// refusal leaves nothing to undo at the live module. A return of 0 does not mean that recording
// runs; OnRecordAnswer finds that out.
int CDeviceViewHandle::CheckDiskAndStart(CPlayWndInfo* wnd)
{
    const StorageSettings storage = CDataManager::PublishedSettings().storage;
    // The live module would fail on a folder it cannot make or name in its
    // messages: the operator hears why before anything is sent.
    const int folder = CheckLocalFolder(storage.HandleRecordPath);
    if (folder != LOCAL_FILE_ASKED)
        return folder;
    // The volume that holds the folder (by its mount point), more than 1 MiB
    // free, as the live module's record worker counts it.
    int check = CheckDiskSpace(storage.HandleRecordPath, 1);
    // Only a full drive (-2) starts recycling, and only when overwriting old files is switched on.
    // Any other failure goes straight to the refusal. The space is measured again afterwards,
    // because the run may have freed too little.
    if (check == -2 && storage.isCover) {
        // A bounded wait: a recycling run that does not end in time leaves
        // the drive as full as it was.
        Index()->StartRecycle(1, true, kRecycleWaitMs);
        check = CheckDiskSpace(storage.HandleRecordPath, 1);
    }
    if (check != 0) {
        // Refused: the caller's prompt says so every time, the notice and the
        // log once while the drive stays full.
        if (CRecordDriveNotice::Instance()->Observe(CRecordDriveNotice::Event::StartRefused)
            == CRecordDriveNotice::Tell::StartRefused)
            TellOperator(CRecordDriveNotice::Text(CRecordDriveNotice::Tell::StartRefused,
                                                  QDir::cleanPath(storage.HandleRecordPath)));
        return LOCAL_NO_DISK_SPACE;
    }
    // Reports that there is room before the start, so that the notice can follow the change from a
    // full drive back to a usable one.
    CRecordDriveNotice::Instance()->Observe(CRecordDriveNotice::Event::Room);
    StartRecord(wnd);
    return 0;
}

// Returns 0 without starting anything when the window shows no video. When the start is refused,
// the mark, the record button and the tree icon are all brought back to not recording, since no
// record answer will come to do it.
int CDeviceViewHandle::ResumeRecord(int wndNo)
{
    CPlayWndInfo* wnd = Record(wndNo, 1);
    if (!wnd || wnd->State() != 1)
        return 0;
    const int result = CheckDiskAndStart(wnd);
    if (result != 0) {
        // Not started again: the window loses its mark.
        wnd->SetRecording(false);
        if (m_ui) {
            m_ui->SetWndBtnState(wndNo, 1, 0);
            m_ui->FreshRtMonitor(wndNo);
        }
        RecordingIcon(wnd->DevId(), wnd->Channel(), wnd);
    }
    return result;
}

void CDeviceViewHandle::TellOperator(const QString& text)
{
    DebugPrint("view: %s", qPrintable(text));
    if (m_ui)
        m_ui->InsertOperateInfo(OperationLogNotice(text, int64_t(time(nullptr))));
}

int CDeviceViewHandle::ToggleRecord(int wndNo)
{
    CPlayWndInfo* wnd = Record(wndNo, 1);
    if (!wnd || wnd->State() != 1)
        return 0;
    // The data store decides whether this click stops or starts, not the mark on the window: that
    // mark can stay set while the window waits for a lost device.
    if (CDataManager::Instance()->IsChannelRecording(Key(wnd->DevId(), wnd->Channel()))) {
        StopRecord(wnd);
        return 0;
    }
    return CheckDiskAndStart(wnd);
}

// Skips windows without video and channels that already record. The first refusal ends the loop
// and is returned, so windows before it may have been started while those after it were not tried.
int CDeviceViewHandle::StartRecordAll()
{
    for (int n = 0; n < CPlayWndTable::kPreviewCount; ++n) {
        CPlayWndInfo* wnd = Record(n, 1);
        if (!wnd || wnd->State() != 1)
            continue;
        if (CDataManager::Instance()->IsChannelRecording(Key(wnd->DevId(), wnd->Channel())))
            continue;
        const int r = CheckDiskAndStart(wnd);
        if (r != 0)
            return r;
    }
    return 0;
}

void CDeviceViewHandle::StopRecordAll()
{
    for (int n = 0; n < CPlayWndTable::kPreviewCount; ++n) {
        CPlayWndInfo* wnd = Record(n, 1);
        if (wnd && wnd->State() == 1 && CDataManager::Instance()->IsChannelRecording(Key(wnd->DevId(), wnd->Channel())))
            StopRecord(wnd);
    }
}

int CDeviceViewHandle::Snapshot(int wndNo, const QString& path, int pictureType)
{
    CPlayWndInfo* wnd = Record(wndNo, 1);
    // Needs a picture on the screen: a window that is assigned but not playing gives
    // LOCAL_NOTHING_TO_TAKE.
    if (!wnd || wnd->PlayStatus() != 1)
        return LOCAL_NOTHING_TO_TAKE;
    // The folder and the picture's path as the live module will make them.
    const StorageSettings storage = CDataManager::PublishedSettings().storage;
    const int folder = CheckLocalFolder(storage.PicturePath);
    if (folder != LOCAL_FILE_ASKED)
        return folder;
    DEVICE_INFO dev;
    // The length is tested on the full path, since a folder within the limit can exceed it once
    // the file name is added. If the store does not hold the device, the name cannot be built and
    // the request goes out without this test.
    if (CDataManager::Instance()->CopyDevice(wnd->DevId(), dev)) {
        const QString name = CRealPlayMdl::CaptureFileName(dev, wnd->Channel(), kManualCapture,
                                                           uint32_t(time(nullptr)), storage.PicBMP != 0);
        const QByteArray picture = (QDir::cleanPath(storage.PicturePath) + QLatin1Char('/') + name).toUtf8();
        if (picture.size() > CRealPlaySession::MAX_TEXT_BYTES)
            return LOCAL_PATH_TOO_LONG;
    }
    LogicMsg m = NewMsg(LMSG_SNAPSHOT, LMSG_KIND_NOTIFY);
    m.SetWord(LW_DEVICE, wnd->DevId());
    m.SetWord(4, wnd->Channel());
    // The capture kind comes back in word 5 of the result, where OnSnapshotResult uses it to tell
    // the operator only about failed pictures that were asked for by hand.
    m.SetWord(5, kManualCapture);
    m.SetWord(6, wnd->LiveKind());
    m.SetWord(11, pictureType);
    PutText(m.area1, path.toLocal8Bit());
    SendMsg(m);
    return LOCAL_FILE_ASKED;
}

// ---- sound and talk ---------------------------------------------------------------------------------

void CDeviceViewHandle::OpenSound(CPlayWndInfo* wnd)
{
    if (!wnd)
        return;
    LogicMsg m = NewMsg(LMSG_SOUND_ON, LMSG_KIND_NOTIFY);
    m.SetWord(LW_DEVICE, wnd->DevId());
    m.SetWord(4, wnd->Channel());
    // Tells the receiver whether the window's sound was already opened before; the window's marks
    // are not changed here.
    m.SetWord(5, wnd->SoundOpened() ? 1 : 0);
    SendMsg(m);
}

void CDeviceViewHandle::CloseSound(CPlayWndInfo* wnd)
{
    if (!wnd)
        return;
    LogicMsg m = NewMsg(LMSG_SOUND_OFF, LMSG_KIND_NOTIFY);
    m.SetWord(LW_DEVICE, wnd->DevId());
    m.SetWord(4, wnd->Channel());
    m.SetWord(5, 1);
    SendMsg(m);
}

void CDeviceViewHandle::RequestVolume(CPlayWndInfo* wnd)
{
    if (!wnd)
        return;
    LogicMsg m = NewMsg(LMSG_GET_VOLUME, LMSG_KIND_NOTIFY);
    m.SetWord(LW_DEVICE, wnd->DevId());
    m.SetWord(4, wnd->Channel());
    SendMsg(m);
}

void CDeviceViewHandle::SetVolume(CPlayWndInfo* wnd, int level)
{
    if (!wnd)
        return;
    LogicMsg m = NewMsg(LMSG_SET_VOLUME, LMSG_KIND_NOTIFY);
    m.SetWord(LW_DEVICE, wnd->DevId());
    m.SetWord(4, wnd->Channel());
    m.SetWord(5, level);
    SendMsg(m);
}

void CDeviceViewHandle::StopAllSound()
{
    for (int n = 0; n < CPlayWndTable::kPreviewCount; ++n) {
        CPlayWndInfo* wnd = Record(n, 1);
        if (wnd && wnd->State() == 1 && wnd->SoundOn()) {
            // CloseSound only sends the message, so both marks are cleared here for each window.
            // Windows without sound are passed over and cause no message.
            CloseSound(wnd);
            wnd->SetSoundOn(false);
            wnd->SetSoundOpened(false);
        }
    }
}

void CDeviceViewHandle::StartTalk(int device, int encodeType)
{
    // The talk device is set before the request leaves: a refusal can come
    // back on the message thread before SendMsg returns, and its reset to 0
    // must not be overwritten here.
    Hub()->m_talkDevice = device;
    LogicMsg m = NewMsg(LMSG_START_TALK, LMSG_KIND_REQUEST);
    m.SetWord(LW_DEVICE, device);
    m.SetWord(4, encodeType);
    SendMsg(m);
}

void CDeviceViewHandle::StopTalk(int device)
{
    LogicMsg m = NewMsg(LMSG_STOP_TALK, LMSG_KIND_REQUEST);
    m.SetWord(LW_DEVICE, device);
    SendMsg(m);
    Hub()->m_talkDevice = 0;
}

// ---- picture values and PTZ ---------------------------------------------------------------------

bool CDeviceViewHandle::SetVideoColor(int brightness, int contrast, int saturation, int hue)
{
    // Acts on the active live window, not on one named by the caller. Saturation and hue travel in
    // the context and seq fields, so on this command those fields are values and cannot identify a
    // window or a request.
    CPlayWndInfo* wnd = Record(Hub()->m_activeLiveWnd.load(), 1);
    if (!wnd || wnd->PlayStatus() == 0)
        return false;
    LogicMsg m = NewMsg(LMSG_SET_VIDEO_COLOR, LMSG_KIND_NOTIFY);
    m.SetWord(LW_DEVICE, wnd->DevId());
    m.SetWord(4, wnd->Channel());
    m.SetWord(5, brightness);
    m.SetWord(6, contrast);
    m.context = saturation;
    m.seq = hue;
    SendMsg(m);
    return true;
}

bool CDeviceViewHandle::RequestVideoColor(CPlayWndInfo* wnd)
{
    // The missing window and the window without a picture give false, so the caller knows that no
    // values will arrive.
    if (!wnd || wnd->PlayStatus() == 0)
        return false;
    LogicMsg m = NewMsg(LMSG_GET_VIDEO_COLOR, LMSG_KIND_NOTIFY);
    m.SetWord(LW_DEVICE, wnd->DevId());
    m.SetWord(4, wnd->Channel());
    SendMsg(m);
    return true;
}

namespace {

// The PTZ panel's wiper and light buttons (switched on and off through the
// auxiliary switch commands).
constexpr int kPtzWiperButton = 15;
// Both numbers are cases of the same switch as the PTZ_ codes in SendPtz and must therefore differ
// from every code used there.
constexpr int kPtzLightButton = 16;

// The running automatic action of a channel (0 none, 1 line scan, 2 pattern,
// 3 cruise, 4 auto pan); a channel without a stored state runs nothing.
int RunningAction(int device, int channel)
{
    PtzToggleState state;
    if (CDataManager::Instance()->GetPtzToggleState(Key(device, channel), state) != 0)
        return 0;
    return state.Word[PTZ_TOGGLE_ACTION];
}

} // namespace

// Translates a panel button into one of three commands for the active live window. Word 5 is the
// code, word 6 its argument (speed, preset, cruise or auxiliary number, 1 by default) and word 12
// the stop flag where the command uses one. False means that no message was sent: no video in the
// window, an unknown code, or the release of the preset button.
bool CDeviceViewHandle::SendPtz(int code, int stop, int speed)
{
    CPlayWndInfo* wnd = Record(Hub()->m_activeLiveWnd.load(), 1);
    if (!wnd || wnd->State() != 1)
        return false;
    const int device = wnd->DevId();
    const int channel = wnd->Channel();
    // Speed 0 stands for the speed set on the panel, so a caller cannot ask for a real speed of 0.
    if (speed == 0)
        speed = Hub()->m_ptzSpeed.load();
    const int stopFlag = stop != 0 ? 1 : 0;

    int command = 0, word5 = code, word6 = 1, word12 = 0;
    switch (code) {
    case PTZ_UP: case PTZ_DOWN: case PTZ_LEFT: case PTZ_RIGHT:
    case PTZ_UP_LEFT: case PTZ_UP_RIGHT: case PTZ_DOWN_LEFT: case PTZ_DOWN_RIGHT:
        command = LMSG_PTZ_MOVE;
        word6 = speed;
        word12 = stopFlag;
        break;
    case PTZ_ZOOM_IN: case PTZ_ZOOM_OUT: case PTZ_FOCUS_NEAR: case PTZ_FOCUS_FAR:
    case PTZ_IRIS_OPEN: case PTZ_IRIS_CLOSE:
        command = LMSG_PTZ_CONTROL;
        word6 = speed;
        word12 = stopFlag;
        break;
    case PTZ_GOTO_PRESET:
        if (stopFlag)
            return false;   // the button's release moves nothing
        command = LMSG_PTZ_CONTROL_LOGIN;
        word6 = Hub()->m_ptzPreset.load();
        break;
    case PTZ_RUN_CRUISE:
        command = LMSG_PTZ_CONTROL_LOGIN;
        word6 = Hub()->m_ptzCruise.load();
        word12 = stopFlag;
        break;
    case kPtzWiperButton:
    case kPtzLightButton:
        command = LMSG_PTZ_CONTROL_LOGIN;
        // Press and release become two codes instead of one code with a stop flag. Pressing the
        // wiper button sends PTZ_AUX_ON with PTZ_AUX_WIPER, releasing it PTZ_AUX_OFF with the same
        // argument; word 12 stays 0.
        word5 = stopFlag ? PTZ_AUX_OFF : PTZ_AUX_ON;
        word6 = code == kPtzWiperButton ? PTZ_AUX_WIPER : PTZ_AUX_LIGHT;
        break;
    case PTZ_AUTO_PAN_START:
        command = LMSG_PTZ_CONTROL_LOGIN;
        // One button both starts and stops: if the store says that auto pan (4) runs on the
        // channel, the stop code goes out, otherwise the start code. Line scan (1) and pattern (2)
        // work the same way below. A different running action does not count, so with a cruise
        // running this still sends the start.
        word5 = RunningAction(device, channel) == 4 ? PTZ_AUTO_PAN_STOP : PTZ_AUTO_PAN_START;
        word6 = 0;
        break;
    case PTZ_LINE_SCAN_START:
        command = LMSG_PTZ_CONTROL_LOGIN;
        word5 = RunningAction(device, channel) == 1 ? PTZ_LINE_SCAN_STOP : PTZ_LINE_SCAN_START;
        break;
    case PTZ_PATTERN_RUN:
        command = LMSG_PTZ_CONTROL_LOGIN;
        word5 = RunningAction(device, channel) == 2 ? PTZ_PATTERN_STOP : PTZ_PATTERN_RUN;
        break;
    case PTZ_SET_LEFT_LIMIT: case PTZ_SET_RIGHT_LIMIT: case PTZ_LINE_SCAN_STOP:
    case PTZ_PATTERN_RECORD_START: case PTZ_PATTERN_RECORD_STOP: case PTZ_PATTERN_STOP:
    case PTZ_AUX_ON: case PTZ_AUX_OFF:
        command = LMSG_PTZ_CONTROL_LOGIN;
        break;
    default:
        return false;
    }

    LogicMsg m = NewMsg(command, LMSG_KIND_REQUEST);
    m.SetWord(LW_DEVICE, device);
    m.SetWord(4, channel);
    m.SetWord(5, word5);
    m.SetWord(6, word6);
    m.SetWord(12, word12);
    DebugPrint("send------ptz\n");
    SendMsg(m);
    DebugPrint("after send------ptz\n");
    return true;
}

// ---- parked opens -----------------------------------------------------------------------------------

int CDeviceViewHandle::ParkOpenRequest(const LogicMsg& msg)
{
    // Stores the open under a new key that the login request carries as its context. Outdated
    // entries are removed on each call, so logins that are never answered do not pile up beyond
    // the age limit once further opens are parked.
    std::lock_guard<std::mutex> lock(m_parkMutex);
    const int64_t now = NowMs();
    for (auto it = m_parked.begin(); it != m_parked.end();)
        it = now - it->second.at > kParkedMaxAgeMs ? m_parked.erase(it) : std::next(it);
    int32_t key = m_parkKeys.Next();
    // Key 0 is not handed out, so a context of 0 cannot match a parked open. Keys still in use are
    // skipped too, or a new open would replace one that waits for another login.
    while (key == 0 || m_parked.count(key))
        key = m_parkKeys.Next();
    Parked p;
    p.msg.Clear();
    // Only the first LOGIC_MSG_UI_BYTES are kept; the rest of the parked record stays as Clear
    // left it. TakeParkedRequest copies the same part back.
    std::memcpy(&p.msg, &msg, LOGIC_MSG_UI_BYTES);
    p.at = now;
    m_parked[key] = p;
    return key;
}

// A key works once: the entry is erased whether it is still fresh or not, so a repeated answer
// cannot open the video twice. On -1, for an unknown or outdated key, out is left untouched. An
// entry exactly kParkedMaxAgeMs old still counts as fresh.
int CDeviceViewHandle::TakeParkedRequest(int key, LogicMsg& out)
{
    std::lock_guard<std::mutex> lock(m_parkMutex);
    auto it = m_parked.find(key);
    if (it == m_parked.end())
        return -1;
    const bool stale = NowMs() - it->second.at > kParkedMaxAgeMs;
    if (!stale)
        std::memcpy(&out, &it->second.msg, LOGIC_MSG_UI_BYTES);
    m_parked.erase(it);
    return stale ? -1 : 0;
}

// Clears both waiting lists under one lock, so that neither a login answer nor a close answer can
// bring the device's video back.
void CDeviceViewHandle::DropParkedOf(int device)
{
    std::lock_guard<std::mutex> lock(m_parkMutex);
    for (auto it = m_parked.begin(); it != m_parked.end();)
        it = it->second.msg.Word(LW_DEVICE) == device ? m_parked.erase(it) : std::next(it);
    for (auto it = m_deferred.begin(); it != m_deferred.end();)
        it = it->second.device == device ? m_deferred.erase(it) : std::next(it);
}

size_t CDeviceViewHandle::ParkedCount() const
{
    std::lock_guard<std::mutex> lock(m_parkMutex);
    return m_parked.size();
}

size_t CDeviceViewHandle::DeferredOpenCount() const
{
    std::lock_guard<std::mutex> lock(m_parkMutex);
    return m_deferred.size();
}

// Looks through both grids, since a stream can be kept in use by an alarm window as well as by a
// preview window. A window counts as soon as its state is not 0, even before its first picture.
bool CDeviceViewHandle::AnyWindowShows(int device, int channel) const
{
    for (int kind : {1, 2}) {
        const int count = kind == 2 ? CPlayWndTable::kAlarmCount : CPlayWndTable::kPreviewCount;
        for (int n = 0; n < count; ++n) {
            const CPlayWndInfo* wnd = Record(n, kind);
            if (wnd && wnd->State() != 0 && wnd->Shows(device, channel))
                return true;
        }
    }
    return false;
}

void CDeviceViewHandle::DeferOpen(const QByteArray& key, const DeferredOpen& open)
{
    std::lock_guard<std::mutex> lock(m_parkMutex);
    DeferredOpen d = open;
    d.at = NowMs();
    // There is one entry per channel, so the last request wins: if window 2 and then window 5 ask
    // for the same closing channel, only window 5 is opened. The age starts anew with each
    // request.
    m_deferred[key] = d;
}

// Runs after each answer to a close. Entries whose stream is gone, or is open with another type,
// are moved into a local list under the lock; those that waited too long are dropped; the rest
// stay for the next answer.
void CDeviceViewHandle::ReplayDeferredOpens()
{
    std::vector<DeferredOpen> due;
    {
        std::lock_guard<std::mutex> lock(m_parkMutex);
        const int64_t now = NowMs();
        for (auto it = m_deferred.begin(); it != m_deferred.end();) {
            if (now - it->second.at > kDeferredOpenMaxAgeMs) {
                it = m_deferred.erase(it);
                continue;
            }
            StreamState ss;
            if (!CDataManager::Instance()->GetStreamState(it->first, ss))
                ss = StreamState();
            if (ss.Open == 1 && ss.StreamType == it->second.streamType) {
                ++it;   // still open: another close is coming
                continue;
            }
            due.push_back(it->second);
            it = m_deferred.erase(it);
        }
    }
    // The opens run after the lock is released, because OpenVideo can call DeferOpen or
    // ParkOpenRequest. Both lock the same mutex, which is not recursive, so a call from inside the
    // block above would deadlock.
    for (const DeferredOpen& d : due) {
        // A window the operator has filled meanwhile keeps what it shows.
        const CPlayWndInfo* wnd = Record(d.wnd, d.kind);
        if (!wnd || wnd->State() != 0)
            continue;
        OpenVideo(d.device, d.channel, d.streamType, d.wnd, d.kind, d.neverFocus);
    }
}

// ---- icons ------------------------------------------------------------------------------------------

void CDeviceViewHandle::ChannelClosedIcon(int device, int channel)
{
    DEVICE_INFO dev;
    if (!m_ui || !CDataManager::Instance()->CopyDevice(device, dev))
        return;
    // The idle image number differs: 0 for a camera, 1 for a channel of another device.
    const bool camera = CameraType(dev);
    m_ui->SetChannelImage(device, channel, camera ? 0 : 1, camera);
}

void CDeviceViewHandle::VideoClosed(int wnd, int kind)
{
    // The option panel belongs to the preview grid, so alarm windows do not refresh it.
    if (m_ui && kind != 2)
        m_ui->FreshRtMonitor(wnd);
}

void CDeviceViewHandle::RecordingIcon(int device, int channel, CPlayWndInfo* wnd)
{
    DEVICE_INFO dev;
    if (!m_ui || !CDataManager::Instance()->CopyDevice(device, dev))
        return;
    // The state is 0 without a window or without video, 2 with video and 3 while it records. Only
    // the given window is considered, so a null window gives 0 even if the channel still records.
    int state = 0;
    if (wnd && wnd->State() == 1)
        state = wnd->Recording() ? 3 : 2;
    if (CameraType(dev))
        m_ui->SetDevImage(device, state);
    else
        m_ui->SetChannelImage(device, channel, state, false);
}

// Empties each window of the channel in both grids and leaves the text in it as the explanation.
// The text is set after ResetWnd, so that the reset cannot remove it. The channel's icon is set to
// closed once at the end, even when no window matched.
void CDeviceViewHandle::ClearChannelWindows(int device, int channel, const QString& text)
{
    for (int kind : {1, 2}) {
        const int count = kind == 2 ? CPlayWndTable::kAlarmCount : CPlayWndTable::kPreviewCount;
        const int grid = kind == 2 ? 1 : 0;
        for (int n = 0; n < count; ++n) {
            CPlayWndInfo* wnd = Record(n, kind);
            if (!wnd || wnd->State() == 0 || !wnd->Shows(device, channel))
                continue;
            if (m_ui) {
                m_ui->ResetWnd(n, grid);
                if (grid == 0)
                    m_ui->FreshRtMonitor(n);
            }
            wnd->Reset();
            if (m_ui)
                m_ui->SetWndMessage(n, grid, text);
        }
    }
    ChannelClosedIcon(device, channel);
}

// ---- answers ----------------------------------------------------------------------------------------

void CDeviceViewHandle::OnResponse(const LogicMsg& kept, const LogicMsg& response)
{
    // The kept request tells what was asked, since its words are as the sender filled them; the
    // response adds the result. After each kind of close the windows are tidied first and the
    // deferred opens replayed second. The other way round, the tidying could wipe a window that a
    // replay had just filled.
    switch (response.command) {
    case LMSG_CLOSE_WINDOW_VIDEO:
        OnCloseWindowAnswer(kept);
        ReplayDeferredOpens();
        break;
    case LMSG_CLOSE_CAMERA_VIDEO:
        OnCloseCameraAnswer(kept);
        ReplayDeferredOpens();
        break;
    case LMSG_CLOSE_DEVICE_VIDEO:
        OnCloseDeviceAnswer(kept, response);
        ReplayDeferredOpens();
        break;
    case LMSG_EXCHANGE_WINDOWS:
        OnExchangeResponse(kept);
        break;
    case LMSG_SET_DECODE_PASSWORD:
        OnDecodeModeResponse(kept, response);
        break;
    case LMSG_GET_CHANNEL_CONFIG:   // 272: replays the open parked under its context key
        ReplayParkedOpen(kept);
        break;
    case LMSG_START_RECORD:
    case LMSG_STOP_RECORD:
        OnRecordAnswer(kept);
        break;
    case LMSG_SWITCH_STREAM:
        OnSwitchStreamResponse(kept, response);
        break;
    case LMSG_LOGIN_DEVICE:
        OnLoginResponse(kept, response);
        break;
    case LMSG_START_TALK:
        if (response.result != 0) {
            // The menu offers the start again, and the operator learns why.
            Hub()->m_talkDevice = 0;
            if (m_ui)
                m_ui->TalkNotStarted(kept.Word(LW_DEVICE), response.result, response.Word(LW_TALK_REASON));
        }
        break;
    default:
        break;
    }
}

void CDeviceViewHandle::OnCloseWindowAnswer(const LogicMsg& kept)
{
    const int device = kept.Word(LW_DEVICE);
    const int channel = kept.Word(4);
    const int wndNo = kept.Word(5);
    // Word 7 is the live kind from the request: 2 means the alarm grid, while 1 and 3 both belong
    // to the preview grid.
    const int kind = kept.Word(7);
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(device, dev))
        return;
    StreamState ss;
    // The icon changes only when the stream itself is closed. While another window still uses the
    // channel, the store keeps it open and the icon stays.
    if (!CDataManager::Instance()->GetStreamState(Key(device, channel), ss) || ss.Open == 0)
        ChannelClosedIcon(device, channel);
    if (!m_ui)
        return;
    if (kind == 2) {
        if (Record(wndNo, 2))
            m_ui->ResetWnd(wndNo, 1);
    } else {
        m_ui->ResetWnd(wndNo, 0);
    }
}

void CDeviceViewHandle::OnCloseCameraAnswer(const LogicMsg& kept)
{
    const int device = kept.Word(LW_DEVICE);
    const int channel = kept.Word(4);
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(device, dev))
        return;
    StreamState ss;
    if (!CDataManager::Instance()->GetStreamState(Key(device, channel), ss) || ss.Open == 0)
        ChannelClosedIcon(device, channel);
    for (int n = 0; n < CPlayWndTable::kPreviewCount && m_ui; ++n) {
        CPlayWndInfo* wnd = Record(n, 1);
        // Only windows whose record is empty are reset in the UI; one that was given other video
        // in the meantime is left alone.
        if (wnd && wnd->State() == 0)
            m_ui->ResetWnd(n, 0);
    }
}

void CDeviceViewHandle::OnExchangeResponse(const LogicMsg& kept)
{
    const int source = kept.Word(LW_DEVICE);
    const int destination = kept.Word(11);
    CPlayWndInfo* a = Record(source, 1);
    CPlayWndInfo* b = Record(destination, 1);
    if (!a || !b || a == b)
        return;
    if (m_ui) {
        // The test looks at the opposite window, because the swap follows below: the source is
        // about to take over b, so if b shows nothing the source's picture must be cleared, and
        // the same holds the other way round.
        if (b->PlayStatus() == 0)
            m_ui->ResetWnd(source, 0);
        if (a->PlayStatus() == 0)
            m_ui->ResetWnd(destination, 0);
    }
    // The swap goes through a temporary record with number -1, which is no real window. Titles are
    // set afterwards, so each window gets the title of the stream it has just received.
    CPlayWndInfo temp(-1);
    temp.Assign(*a);
    a->Assign(*b);
    b->Assign(temp);
    if (m_ui) {
        m_ui->SetActiveWnd(destination);
        m_ui->SetWndTitle(source, 0, a->Title());
        m_ui->SetWndTitle(destination, 0, b->Title());
    }
}

void CDeviceViewHandle::OnDecodeModeResponse(const LogicMsg& kept, const LogicMsg& response)
{
    if (response.result != 0 || !m_ui)
        return;
    const int active = Hub()->m_activeLiveWnd.load();
    // Sets the record and sound buttons of a window again from its record; a number without a
    // window is ignored.
    auto buttons = [this](int n) {
        if (CPlayWndInfo* wnd = Record(n, 1)) {
            m_ui->SetWndBtnState(n, 1, wnd->Recording() ? 1 : 0);
            m_ui->SetWndBtnState(n, 4, wnd->SoundOn() ? 1 : 0);
        }
    };
    const int wndNo = kept.Word(6);
    // SetDecodeMode fills word 9 only in mode 3, where two windows share the stream. A zero word 9
    // therefore means that one window has to be refreshed, any other value that the partner in
    // word 12 has to be refreshed too.
    if (kept.Word(8) != 0 && kept.Word(9) == 0) {
        buttons(wndNo);
        if (wndNo == active)
            m_ui->FreshRtMonitor(wndNo);
    } else if (kept.Word(8) != 0 && kept.Word(9) != 0) {
        buttons(wndNo);
        buttons(kept.Word(12));
        m_ui->FreshRtMonitor(active);
    }
}

void CDeviceViewHandle::ReplayParkedOpen(const LogicMsg& kept)
{
    LogicMsg parked;
    // An answer whose context names no parked open, or an outdated one, ends here without effect.
    if (TakeParkedRequest(kept.context, parked) != 0)
        return;
    if (parked.command != LMSG_OPEN_VIDEO)
        return;
    OpenVideo(parked.Word(LW_DEVICE), parked.Word(4), parked.Word(5), parked.Word(12), parked.Word(6), 0);
}

void CDeviceViewHandle::OnCloseDeviceAnswer(const LogicMsg& kept, const LogicMsg& response)
{
    // After a failed close neither the windows are reset nor the logout sent.
    if (response.result != 0)
        return;
    for (int n = 0; n < CPlayWndTable::kPreviewCount && m_ui; ++n) {
        CPlayWndInfo* wnd = Record(n, 1);
        if (wnd && wnd->State() == 0)
            m_ui->ResetWnd(n, 0);
    }
    // Second half of LogoutDevice and CloseDeviceWindows: they put 1 into word 4, and the logout
    // goes out only now that the device's video is closed. The handle and maker come from words 11
    // and 5 of the request.
    if (kept.Word(4) != 0) {
        LogicMsg m = LoginRequests::LogoutDeletedDevice(kept.Word(LW_DEVICE), kept.Word(11), kept.Word(5));
        SendMsg(m);
    }
}

void CDeviceViewHandle::OnRecordAnswer(const LogicMsg& kept)
{
    const int device = kept.Word(LW_DEVICE);
    const int channel = kept.Word(4);
    const int wndNo = kept.context;
    // The store is asked for the actual state instead of trusting that the request worked, so
    // start and stop share this code and a failed start shows as not recording.
    const bool recording = CDataManager::Instance()->IsChannelRecording(Key(device, channel));
    // The window named in the request, while it still shows the channel (a
    // stop by channel names none, and an exchange may have moved it).
    CPlayWndInfo* wnd = Record(wndNo, 1);
    if (!wnd || !wnd->Shows(device, channel))
        wnd = Hub()->FindPreviewWindow(device, channel);
    if (wnd)
        wnd->SetRecording(recording);
    RecordingIcon(device, channel, wnd);
    if (m_ui && wnd) {
        m_ui->SetWndBtnState(wnd->Number(), 1, recording ? 1 : 0);
        m_ui->FreshRtMonitor(wnd->Number());
    }
}

void CDeviceViewHandle::OnSwitchStreamResponse(const LogicMsg& kept, const LogicMsg& response)
{
    const int device = kept.Word(LW_DEVICE);
    const int channel = kept.Word(4);
    if (response.result == 0) {
        StreamState ss;
        // The type is taken from the store, where it stands after the switch, and written into the
        // window that asked. If that window or the stream state is gone, nothing is updated.
        if (CPlayWndInfo* wnd = Record(kept.Word(5), 1))
            if (CDataManager::Instance()->GetStreamState(Key(device, channel), ss))
                wnd->SetStreamType(ss.StreamType);
        return;
    }
    // A failed switch takes the channel out of every window that shows it and puts the reason
    // there.
    ClearChannelWindows(device, channel, LiveViewResultMessage(response.result));
}

void CDeviceViewHandle::OnLoginResponse(const LogicMsg& kept, const LogicMsg& response)
{
    const int key = kept.context;
    const int device = kept.Word(LW_DEVICE);
    const uint32_t now = uint32_t(time(nullptr));
    DEVICE_INFO dev;
    if (CDataManager::Instance()->CopyDevice(device, dev)) {
        QString line = Tr("Oper.Device") + QStringLiteral("[%1]").arg(NameOf(dev));
        bool log = true;
        if (response.result == 0) {
            line += Tr("Tip.Login success");
            if (m_ui)
                m_ui->DeviceLoggedIn(device);
        } else if (dev.LoginHandle != 0) {
            line += Tr("Tip.Login success");
        } else {
            line += Tr("Tip.Login error");
            // Word 4 is 1 only in logins that OpenVideo sends for tour windows. A tour that comes
            // past an unreachable device again and again would otherwise fill the log with the
            // same line.
            log = kept.Word(4) != 1;
        }
        if (log && m_ui) {
            m_ui->InsertOperateInfo(OperationLogNotice(line, int64_t(now)));
        }
    }
    LogicMsg parked;
    // The parked open is taken before the result is judged, so a failed login also uses it up and
    // it cannot be opened later. It is replayed for results 0 and 1.
    if (TakeParkedRequest(key, parked) != 0)
        return;
    if ((response.result != 0 && response.result != 1) || parked.command != LMSG_OPEN_VIDEO)
        return;
    const int kind = parked.Word(6);
    if (kind == 1 || kind == 3)
        OpenVideo(parked.Word(LW_DEVICE), parked.Word(4), parked.Word(5), parked.Word(12), kind, parked.Word(13));
    else if (kind == 2 && m_ui && m_ui->AlarmPopupExists())
        m_ui->LinkVideo(parked);
}

// ---- notifications ------------------------------------------------------------------------------

void CDeviceViewHandle::OnDeviceEvent(const LogicMsg& msg)
{
    HandleDeviceEvent(msg);
}

int CDeviceViewHandle::HandleDeviceEvent(const LogicMsg& msg)
{
    // Chooses the handler by command; an unknown command returns 0 and changes nothing. A full
    // record disk starts a recycling run without waiting for it, unlike the start of a recording,
    // which needs the space at once.
    switch (msg.command) {
    case LMSG_DEVICE_STATUS:
        return OnDeviceStatus(msg);
    case LMSG_OPEN_VIDEO_RESULT:
        return OnOpenResult(msg);
    case LMSG_STREAM_EVENT:
        return OnStreamEvent(msg);
    case LMSG_RECORD_FILE_CLOSED:
        return OnRecordFileClosed(msg);
    case LMSG_RECORD_DISK_FULL:
        Index()->StartRecycle(1, false);
        return 0;
    case LMSG_SNAPSHOT_RESULT:
        return OnSnapshotResult(msg);
    case LMSG_ALARM_LINKAGE:
        return OnAlarmLinkage(msg);
    default:
        return 0;
    }
}

int CDeviceViewHandle::OnDeviceStatus(const LogicMsg& msg)
{
    const int device = msg.Word(LW_DEVICE);
    CDataManager* store = CDataManager::Instance();
    // The current state comes from the store, not from the message. A device that is neither
    // online nor in the store gets no clean-up here; the live page is still told at the end.
    const int state = store->GetDeviceState(device);
    DEVICE_INFO dev;
    if (state == DEVICE_STATE_ONLINE) {
        if (m_ui)
            m_ui->UpdateDevice(device);
    } else if (store->CopyDevice(device, dev)) {
        // Word 11 holds the handle of the lost connection. It is used for the logout because the
        // store may already hold another handle or none. With 0 nothing was lost, and only the
        // alarm display and the device tree are updated.
        const int lost = msg.Word(11);
        if (lost != 0) {
            LogicMsg logout = LoginRequests::LogoutLostConnection(device, lost);
            SendMsg(logout);
            NotifyDeviceRemoved(device);
            for (int n = 0; n < CPlayWndTable::kPreviewCount; ++n) {
                CPlayWndInfo* wnd = Record(n, 1);
                if (!wnd || wnd->LiveKind() != 1 || wnd->State() == 0 || wnd->DevId() != device)
                    continue;
                // Only open preview windows of kind 1 are marked for reconnecting; tour and alarm
                // windows are not. The record is not reset, so it still says what to open again.
                wnd->SetReconnect(true);
                if (m_ui)
                    m_ui->StartReconnectTimer();
            }
            if (m_ui) {
                LogicMsg notice;
                notice.Clear();
                notice.SetWord(LW_DEVICE, device);
                notice.SetWord(5, 7);
                notice.SetWord(11, int32_t(uint32_t(time(nullptr))));
                m_ui->InsertAlarmInfo(notice);
            }
        }
        if (m_ui) {
            m_ui->ClearDeviceAlarm(device, dev.AlarmChannel);
            m_ui->DeviceGone(device, int(dev.OrgID));
        }
    }
    if (m_ui)
        m_ui->LiveNotify(msg);
    return 0;
}

int CDeviceViewHandle::OnOpenResult(const LogicMsg& msg)
{
    const int device = msg.Word(LW_DEVICE);
    const int channel = msg.Word(4);
    const int result = msg.Word(5);
    const int wndNo = msg.Word(7);
    const bool alarm = msg.Word(11) == 2;
    const int grid = alarm ? 1 : 0;
    CPlayWndInfo* wnd = Record(wndNo, alarm ? 2 : 1);
    CDataManager* store = CDataManager::Instance();

    const QByteArray key = Key(device, channel);
    StreamState ss;
    if (store->GetStreamState(key, ss)) {
        // Set for failures too, and before the window is checked: otherwise a failed or orphaned
        // open would hold back each later preview open of the channel.
        ss.OpenAnswered = 1;
        store->SetStreamState(key, ss);
    }
    // The window was emptied or given another channel while the open was on its way. If the open
    // succeeded, the stream now draws for nobody here, so a close for exactly this channel and
    // surface is sent; a failed open needs nothing.
    if (wnd && !wnd->Shows(device, channel)) {
        DebugPrint("some thing error this should not be happen!");
        if (result == 0) {
            LogicMsg m = NewMsg(LMSG_CLOSE_WINDOW_VIDEO, LMSG_KIND_REQUEST);
            m.SetWord(LW_DEVICE, device);
            m.SetWord(4, channel);
            m.SetWord(5, wnd->Number());
            m.SetWord(6, 0);
            m.SetWord(7, msg.Word(11));
            m.SetWord(8, int32_t(CRenderWindow::KeyOfSurface(wnd->View())));
            SendMsg(m);
        }
        return 0;
    }
    if (result != 0) {
        const QString text = LiveViewResultMessage(msg);
        if (wnd) {
            if (result != LRES_STREAM_ALREADY_OPEN) {
                // A window that waits for its lost device keeps its record after a failed attempt,
                // so that the next attempt still knows what to open; only the message changes.
                if (!wnd->Reconnect()) {
                    wnd->Reset();
                    VideoClosed(wndNo, alarm ? 2 : 1);
                }
            } else {
                const int count = alarm ? CPlayWndTable::kAlarmCount : CPlayWndTable::kPreviewCount;
                for (int n = 0; n < count; ++n) {
                    CPlayWndInfo* other = Record(n, alarm ? 2 : 1);
                    // With the stream reported as already open, the window is emptied only if
                    // another window of the same grid shows the same stream. Without such a window
                    // it keeps its record.
                    if (other && other != wnd && other->State() != 0 && other->SameStream(*wnd)) {
                        wnd->Reset();
                        VideoClosed(wndNo, alarm ? 2 : 1);
                        break;
                    }
                }
            }
        }
        if (m_ui)
            m_ui->SetWndMessage(wndNo, grid, text);
        return 0;
    }
    if (!wnd)
        return 0;
    DEVICE_INFO dev;
    const bool known = store->CopyDevice(device, dev);
    if (known && m_ui) {
        const bool camera = CameraType(dev);
        m_ui->SetChannelImage(device, channel, camera ? 2 : 0, camera);
    }
    // The video is back, so the window no longer waits; from now on a failed open or an end of
    // recording is treated in the normal way again.
    wnd->SetReconnect(false);
    if (!alarm && wndNo == Hub()->m_activeLiveWnd.load() && m_ui)
        m_ui->RefreshWndBtnStatus(wnd);
    // The option panel follows a window whose video opened (when it is the
    // active one), as it follows a close.
    if (!alarm && m_ui)
        m_ui->FreshRtMonitor(wndNo);
    if (alarm)
        wnd->SetAlarmOpenTime(uint32_t(time(nullptr)));
    if (known) {
        const QString title = QStringLiteral("%1:%2").arg(NameOf(dev), store->ChannelDisplayName(device, channel));
        wnd->SetTitle(title);
        if (m_ui) {
            m_ui->SetWndMessage(wndNo, grid, QString());
            m_ui->SetWndTitle(wndNo, grid, title);
        }
    }
    return 0;
}

int CDeviceViewHandle::OnStreamEvent(const LogicMsg& msg)
{
    // In this event the channel is in word 11, not in word 4 as in most messages handled here.
    ClearChannelWindows(msg.Word(LW_DEVICE), msg.Word(11), ResultMessage(msg));
    return 0;
}

int CDeviceViewHandle::OnRecordFileClosed(const LogicMsg& msg)
{
    const int device = msg.Word(LW_DEVICE);
    const int channel = msg.Word(4);
    const int reason = msg.Word(5);
    CDataManager* store = CDataManager::Instance();
    DEVICE_INFO dev;
    if (!store->CopyDevice(device, dev))
        return 0;
    // Reasons 0, 2 and 3 end the recording. With any other reason only this file is finished and
    // the channel stays marked as recording.
    const bool recording = reason != 0 && reason != 2 && reason != 3;
    store->SetChannelRecording(Key(device, channel), recording);
    CPlayWndInfo* wnd = Hub()->FindPreviewWindow(device, channel);
    if (wnd) {
        // A window that waits for its lost device keeps its recording mark:
        // the live page's reconnect starts recording again with the video.
        wnd->SetRecording(recording || wnd->Reconnect());
        if (m_ui) {
            m_ui->SetWndBtnState(wnd->Number(), 1, recording ? 1 : 0);
            m_ui->FreshRtMonitor(wnd->Number());
        }
    }
    // The folder is in area2 and the file name in area1.
    const QString path = AreaText(msg.area2) + QLatin1Char('/') + AreaText(msg.area1);
    const QFileInfo file(path);
    if (file.exists() && file.isFile()) {
        // A file of at most 1024 bytes is deleted instead of indexed. A file of 1025 bytes is kept
        // and entered with 1025 / 1024 = 1 KiB, so an indexed size is at least 1.
        if (file.size() > 1024) {
            RecordFileInfo info;
            std::memset(&info, 0, sizeof(info));
            info.deviceId = device;
            info.pictureFlag = 0;
            info.recordType = 4;
            info.channel = uint8_t(channel);
            info.startTime = msg.Word(11);
            info.endTime = msg.Word(12);
            PutText(info.fileName, path.toUtf8());
            info.sizeKiB = int32_t(file.size() / 1024);
            // A fixed 64 bytes are copied, and the last one is then forced to 0 so that the
            // address ends inside the field.
            std::memcpy(info.address, dev.Adress, 64);
            info.address[63] = 0;
            // An index that cannot be written now keeps the row until it can.
            if (!Index()->InsertOrKeep(info))
                DebugPrint("view: record file %s could not be indexed", path.toUtf8().constData());
        } else {
            QFile::remove(path);
        }
    }
    if (reason != 3)
        RecordingIcon(device, channel, wnd);
    return 0;
}

int CDeviceViewHandle::OnSnapshotResult(const LogicMsg& msg)
{
    const int device = msg.Word(LW_DEVICE);
    const QString path = AreaText(msg.area1);
    const QFileInfo file(path);
    if (msg.result != 0 || !file.isFile() || file.size() == 0) {
        // No picture: an empty file is none either, and gets no row.
        if (msg.result == 0 && file.isFile() && file.size() == 0)
            QFile::remove(path);
        // The free space is measured where the picture should have gone: in the folder named by
        // the result, or in the configured picture folder when the result has no path.
        const QString folder = path.isEmpty() ? CDataManager::PublishedSettings().storage.PicturePath
                                              : file.absolutePath();
        const bool full = CheckDiskSpace(folder, 1) == -2;
        DebugPrint("view: the picture of device %d channel %d was not saved%s", device, msg.Word(4) + 1,
                   full ? " (the drive is full)" : "");
        // Only a picture that the operator asked for leads to a message; other captures that fail
        // are just written to the debug output.
        if (msg.Word(5) == kManualCapture && m_ui)
            m_ui->SnapshotNotTaken(device, msg.Word(4), full);
        return 0;
    }
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(device, dev))
        return 0;
    int type = msg.Word(5);
    // Kinds 15 and 16 are entered in the index as 11, so a search for 11 finds all three.
    if (type == 15 || type == 16)
        type = 11;
    RecordFileInfo info;
    std::memset(&info, 0, sizeof(info));
    info.deviceId = device;
    info.pictureFlag = 1;
    info.recordType = uint8_t(type);
    info.channel = uint8_t(msg.Word(4));
    info.startTime = msg.Word(11);
    // A picture has one moment, so start and end are the same time.
    info.endTime = msg.Word(11);
    PutText(info.fileName, path.toUtf8());
    info.sizeKiB = int32_t(file.size() / 1024);
    std::memcpy(info.address, dev.Adress, 64);
    info.address[63] = 0;
    if (!Index()->InsertOrKeep(info))
        DebugPrint("view: picture %s could not be indexed", path.toUtf8().constData());
    return 0;
}

int CDeviceViewHandle::OnAlarmLinkage(const LogicMsg& msg)
{
    PendingLinkage linkage;
    // The linkage is fetched by the key in word 4. If it is no longer there, -1 is returned and
    // nothing is shown.
    if (Hub()->TakePendingLinkage(msg.Word(4), linkage) != 0)
        return -1;
    const int state = msg.Word(6);
    if (m_ui && m_ui->AlarmPopupExists()) {
        CDataManager* store = CDataManager::Instance();
        // State 1 opens windows and video; other states open nothing. The map alarm is passed on
        // for each state when the link item asks for it, so the map can also follow the end of an
        // alarm. Without the pop-up none of this happens.
        if (store->m_settings.PopDialog && state == 1)
            m_ui->ShowAlarmVideoDlg();
        if (state == 1)
            m_ui->OpenAlarmLinkVideo(linkage);
        if (linkage.linkItem && linkage.linkItem->Emap) {
            if (store->m_settings.PopEmap && state == 1)
                m_ui->ShowEmap();
            m_ui->EmitEmapAlarm(linkage.device, linkage.channel, linkage.alarmType != 0, state);
        }
    }
    // The copy of the link item goes with the last holder (here, unless the
    // pop-up kept its own).
    linkage.linkItem.reset();
    return 0;
}
