/*
 * Runs the live video grid: it turns button clicks, mouse gestures and menu choices on a window
 * into calls on the device view handle or into records for the logic side. Which device, channel
 * and mode a window has is kept in the hub's window records, shared with the rest of the program;
 * handlers take a snapshot of a record and usually do nothing unless its state is 1 (open).
 * Prompts, sending, PTZ and menus go through ports taken at construction, so these must be
 * installed first. A one-second timer reopens windows marked for reconnection, and the surfaces'
 * positions are reported whenever the top-level window changes.
 */
#include "pages/live/DisplayWidget.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/XmlHelpers.h"
#include "core/ResultTexts.h"
#include "core/TalkFailure.h"
#include "core/Tr.h"
#include "logic/DeviceViewHandle.h"
#include "media/DecodePortPool.h"
#include "media/RenderWindow.h"
#include "pages/live/LiveGrid.h"
#include "pages/live/LiveMenus.h"
#include "pages/shell/InstalledPorts.h"
#include "pages/shell/PageWiring.h"
#include "pages/shell/SurfaceReport.h"
#include "platform/DebugOutput.h"
#include "platform/ObjectRegistry.h"
#include "widgets/PlainText.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QInputDialog>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <mutex>

namespace {


// A device record from the store, released when the holder ends.
class DeviceRef
{
public:
    // Id 0 stands for no device and is not looked up. The holder may therefore be empty, and
    // operator-> may be used only after the bool test has passed.
    explicit DeviceRef(int id) : m_dev(id != 0 ? CDataManager::Instance()->GetDevice(id) : nullptr) {}
    ~DeviceRef()
    {
        if (m_dev)
            m_dev->Release();
    }
    // Each holder releases its record once. A copy would release the same record a second time.
    DeviceRef(const DeviceRef&) = delete;
    DeviceRef& operator=(const DeviceRef&) = delete;
    DEVICE_INFO* operator->() const { return m_dev; }
    explicit operator bool() const { return m_dev != nullptr; }

private:
    DEVICE_INFO* m_dev;
};

// Clear runs before the command and kind are set, so a sender has to set only the words its
// command uses.
LogicMsg NewRecord(int command, int kind)
{
    LogicMsg m;
    m.Clear();
    m.command = command;
    m.kind = kind;
    return m;
}

// Writes x and then y as two 32-bit integers, so the area must hold at least 8 bytes. memcpy lets
// the area be a plain byte buffer of any alignment.
void PutPoint(char* area, const QPoint& p)
{
    const int32_t xy[2] = {p.x(), p.y()};
    std::memcpy(area, xy, sizeof(xy));
}

QStringList VideoGroupNames()
{
    QStringList names;
    CDataManager* store = CDataManager::Instance();
    ORG_INFO org;
    // The walk goes on while the store answers 0. org is overwritten at each step, so the name is
    // copied out before the next one; strnlen keeps the read inside the field when a name fills it
    // without a terminator.
    for (int r = store->FirstGroup(org); r == 0; r = store->NextGroup(org))
        if (org.OrgType == ORG_TYPE_VIDEO_GROUP)
            names << QString::fromUtf8(org.OrgName, int(strnlen(org.OrgName, sizeof(org.OrgName))));
    return names;
}

} // namespace

// Must run before a page is built, because the constructor takes its copy of the ports once and
// later installs do not reach it. The leading :: picks the global template; inside the class the
// plain name means the static method below.
void CDisplayWidget::InstallPorts(const LivePagePorts& ports)
{
    ::InstalledPorts<LivePagePorts>::Install(ports);
}

LivePagePorts CDisplayWidget::InstalledPorts()
{
    return ::InstalledPorts<LivePagePorts>::Get();
}

CDisplayWidget::CDisplayWidget(QWidget* parent)
    : QWidget(parent), m_ports(InstalledPorts())
{
    setObjectName(QStringLiteral("CDisplayWidget"));
    // -1 means that no mouse mode has been set. GridFunctionMode gives the same value for a window
    // number out of range.
    m_gridModes.fill(-1);
    // Both lists get one entry per window here, so the slots can index them after checking only
    // the window number.
    for (int i = 0; i < kWindowCount; ++i) {
        m_messages << QString();
        m_titles << QString();
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_grid.reset(LiveGrids::MakeGrid(this, 0, kWindowCount));
    CAppContext* hub = CAppContext::Instance();
    // MakeGrid may give no grid. The page then still exists, and the methods that use the grid
    // test for it first.
    if (m_grid) {
        QWidget* grid = m_grid->Widget();
        grid->setObjectName(QStringLiteral("LiveGrid"));
        layout->addWidget(grid);
        for (int wnd = 0; wnd < kWindowCount; ++wnd) {
            QWidget* surface = m_grid->Surface(wnd);
            if (!surface)
                continue;
            // The key names the surface in the object registry and in the window's record. It is
            // kept in m_surfaceKeys so that the destructor can unregister it.
            const uint32_t key = SurfaceReport::AttachSurface(surface, this);
            m_surfaceKeys.push_back(key);
            hub->BindPreviewWindow(surface, key, wnd);
        }
        // The grid is held here as a plain QWidget, so its signals are connected by their text.
        // Signature and parameter types must match the grid's declaration exactly; a mismatch
        // still compiles and shows up only at run time as a failed connect.
        connect(grid, SIGNAL(sig_wndNumberChanged(int)), this, SLOT(onWndNumberChanged(int)));
        connect(grid, SIGNAL(sig_OnWndBtnClick(int,Btn_type_EX)), this, SLOT(slot_OnWndBtnClicked(int,Btn_type_EX)));
        connect(grid, SIGNAL(sig_OnRightMouseClick(int)), this, SLOT(slot_OnRBtnWnd(int)));
        connect(grid, SIGNAL(sig_SendPtzCommand(int,int,int)), this, SLOT(slot_OnPTZSend(int,int,int)));
        connect(grid, SIGNAL(sig_RectanglePoint(int,QPoint,QPoint)), this, SLOT(slot_RectanglePoint(int,QPoint,QPoint)));
        connect(grid, SIGNAL(sig_ChangeWnd(int,int)), this, SLOT(slot_ExchangeDisplay(int,int)));
        connect(grid, SIGNAL(sig_SelectRegion(int,QPoint,QPoint)), this, SLOT(slot_RealRange(int,QPoint,QPoint)));
        connect(grid, SIGNAL(sig_DbClickWnd(int)), this, SLOT(slot_DbClickWnd(int)));
        PageWiring::Connect(grid, "sig_activeWnd(int)", parent, "slot_onActiveWnd(int)");
        PageWiring::Connect(grid, "sig_VoiceChanged(int,int)", parent, "slot_setDecVoice(int,int)");
    }
    PageWiring::Connect(this, "sig_addVideoGroup(Video_Channel)", parent, "sig_addVideoGroup(Video_Channel)");
    connect(&m_reconnect, &QTimer::timeout, this, &CDisplayWidget::slot_TimerOut);
    // A saved count of 0 or less falls back to four windows. setPageNum writes the count it
    // settles on back to the hub.
    const int saved = hub->m_liveWndCount.load();
    setPageNum(saved > 0 ? saved : 4);
    refreshWndStatus(nullptr);
    // The variable holds the path of the counter file. Without it the statistics timer never
    // starts.
    m_statsPath = qEnvironmentVariable("VANTOR_FRAME_STATS");
    if (!m_statsPath.isEmpty()) {
        connect(&m_statsTimer, &QTimer::timeout, this, &CDisplayWidget::WriteFrameStats);
        m_statsTimer.start(1000);
    }
}

CDisplayWidget::~CDisplayWidget()
{
    m_reconnect.stop();
    m_statsTimer.stop();
    CAppContext* hub = CAppContext::Instance();
    // A record is unbound only while it still points at this grid's surface, so a binding made
    // since by another grid is left alone. The unbinding comes before the keys are unregistered,
    // so no record keeps a key that has already gone.
    for (int wnd = 0; wnd < kWindowCount && m_grid; ++wnd) {
        CPlayWndInfo* record = hub->PreviewWindow(wnd);
        if (record && record->View() && record->View() == m_grid->Surface(wnd))
            hub->BindPreviewWindow(nullptr, 0, wnd);
    }
    for (uint32_t key : m_surfaceKeys)
        CObjectRegistry::Unregister(key);
}

// ---- small helpers ----

int CDisplayWidget::Send(LogicMsg& msg)
{
    if (m_ports.send)
        return m_ports.send(msg);
    DebugPrint("live: no send path for record %d", msg.command);
    return -1;
}

// The answer 1 means go on. Without a prompt box the result is 0, so a question such as the one
// before stopping a recording counts as refused.
int CDisplayWidget::Ask(const char* textKey, const char* titleKey, bool okOnly, int iconKind)
{
    const QString text = Tr(textKey);
    const QString title = Tr(titleKey);
    if (m_ports.ask)
        return m_ports.ask(text, title, okOnly, iconKind);
    DebugPrint("live: prompt \"%s\" not shown (no prompt box)", textKey);
    return 0;
}

void CDisplayWidget::LocalFilePrompt(int result)
{
    // The texts the playback window gives for its own pictures and clips.
    switch (result) {
    case CDeviceViewHandle::LOCAL_NO_FOLDER:
        Ask("Tip.The directory is not exist!", "System.Prompt", true, 0);
        return;
    case CDeviceViewHandle::LOCAL_NO_DISK_SPACE:
        Ask("Tip.There is no enough disk space!", "System.Prompt", true, 0);
        return;
    case CDeviceViewHandle::LOCAL_PATH_TOO_LONG:
        Ask("Tip.The path is too long!", "System.Prompt", true, 0);
        return;
    // Any other result, success included, shows nothing, so callers can pass on whatever the
    // handle returned.
    default:
        return;
    }
}

// A given reason wins over the result; the result is used only when the reason is TALK_FAIL_NONE.
// For example, LRES_BUSY without a reason gives the "another talk runs" text, while LRES_BUSY with
// TALK_FAIL_OFFLINE gives the offline text. Unlisted reasons get the general text.
QString CDisplayWidget::TalkFailureText(int result, int reason, const QString& deviceName)
{
    // An answer without a reason is told by its result alone.
    if (reason == TALK_FAIL_NONE && result == LRES_BUSY)
        reason = TALK_FAIL_BUSY;
    else if (reason == TALK_FAIL_NONE && result == LRES_FAILED)
        reason = TALK_FAIL_NO_DEVICE;
    QString text;
    switch (reason) {
    case TALK_FAIL_NO_DEVICE: text = Tr("Tip.Talk did not start: no device"); break;
    case TALK_FAIL_BUSY: text = Tr("Tip.Talk did not start: another talk runs"); break;
    case TALK_FAIL_OFFLINE: text = Tr("Tip.Talk did not start: offline"); break;
    case TALK_FAIL_NO_ADAPTER:
    case TALK_FAIL_NO_FORMAT: text = Tr("Tip.Talk did not start: no talk format"); break;
    case TALK_FAIL_CAPTURE: text = Tr("Tip.Talk did not start: no microphone"); break;
    case TALK_FAIL_RECEIVE_PORT: text = Tr("Tip.Talk did not start: no sound output"); break;
    case TALK_FAIL_REFUSED: text = Tr("Tip.Talk did not start: refused"); break;
    default: text = Tr("Tip.Talk did not start"); break;
    }
    return text.arg(deviceName);
}

// A device that is no longer in the store is named by its number, so the message still tells which
// one failed.
void CDisplayWidget::TalkNotStarted(int device, int result, int reason)
{
    DEVICE_INFO dev;
    const QString name = CDataManager::Instance()->CopyDevice(device, dev)
                             ? QString::fromUtf8(dev.DevName, int(qstrnlen(dev.DevName, sizeof(dev.DevName))))
                             : QString::number(device);
    const QString text = TalkFailureText(result, reason, name);
    if (m_ports.ask) {
        m_ports.ask(text, Tr("System.Prompt"), true, 0);
        return;
    }
    DebugPrint("live: prompt \"%s\" not shown (no prompt box)", text.toUtf8().constData());
}

void CDisplayWidget::SnapshotNotTaken(int device, int channel, bool driveFull)
{
    DEVICE_INFO dev;
    const QString name = CDataManager::Instance()->CopyDevice(device, dev)
                             ? QString::fromUtf8(dev.DevName, int(qstrnlen(dev.DevName, sizeof(dev.DevName))))
                             : QString::number(device);
    // Channels are counted from 0 inside the program and from 1 for the user: channel 0 of a
    // device named Gate is shown as Gate:1.
    const QString camera = QStringLiteral("%1:%2").arg(name).arg(channel + 1);
    const QString text = Tr(driveFull ? "Tip.The picture was not saved: the drive is full"
                                      : "Tip.The picture was not saved").arg(camera);
    if (m_ports.ask) {
        m_ports.ask(text, Tr("System.Prompt"), true, 0);
        return;
    }
    DebugPrint("live: prompt \"%s\" not shown (no prompt box)", text.toUtf8().constData());
}

// Gives 0 when there is no grid or the window has no surface. The records sent from this page
// carry that 0 in place of a key.
uint32_t CDisplayWidget::SurfaceKey(int wnd) const
{
    QWidget* surface = m_grid ? m_grid->Surface(wnd) : nullptr;
    return surface ? CRenderWindow::KeyOfSurface(surface) : 0;
}

// The mode is kept in three places: the page's own array, the grid, which acts on the mouse, and
// the window's record, which the menu and the double click read. Change it through this method
// only, or the three will disagree. Modes used here are 0 for none, 1 for PTZ by mouse, 2 for
// region enlarging and -1 after closing.
void CDisplayWidget::SetFunctionMode(int wnd, int mode)
{
    if (wnd < 0 || wnd >= kWindowCount)
        return;
    m_gridModes[size_t(wnd)] = mode;
    if (m_grid)
        m_grid->SetFunctionParam(wnd, mode);
    if (CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(wnd))
        record->SetFunctionMode(mode);
}

int CDisplayWidget::GridFunctionMode(int wnd) const
{
    return wnd >= 0 && wnd < kWindowCount ? m_gridModes[size_t(wnd)] : -1;
}

// ---- layout and active window ----

void CDisplayWidget::setPageNum(int n)
{
    if (n <= 0)
        return;
    // LayoutRequest turns the wanted count into the one to use, and the grid and the hub both get
    // that result rather than the caller's number.
    n = LiveMenus::LayoutRequest(n);
    if (m_grid)
        m_grid->SetShowWndNo(n);
    CAppContext* hub = CAppContext::Instance();
    hub->m_liveWndCount = n;
    // Without a grid the show mode is derived from the count: 1 for a single window, otherwise 0.
    hub->m_liveShowMode = m_grid ? m_grid->ShowMode() : (n == 1 ? 1 : 0);
}

void CDisplayWidget::onWndNumberChanged(int n)
{
    CAppContext* hub = CAppContext::Instance();
    hub->m_liveWndCount = n;
    if (m_grid)
        hub->m_liveShowMode = m_grid->ShowMode();
    // The stream is switched only when the active window is within the new count. With window 5
    // active and a change to 4 windows nothing is switched, as windows 0 to 3 are the ones in the
    // layout.
    const int active = hub->m_activeLiveWnd.load();
    if (active < n)
        if (CDeviceViewHandle* handle = CDeviceViewHandle::Instance())
            handle->SwitchStream(active);
}

void CDisplayWidget::slot_setActiveWnd(int wnd)
{
    if (m_grid && wnd >= 0 && wnd < kWindowCount)
        m_grid->SetActiveWnd(wnd);
}

void CDisplayWidget::SetVoiceValue(int level)
{
    if (m_grid)
        m_grid->SetVoiceValue(-1, level);
}

QString CDisplayWidget::Message(int wnd) const
{
    return wnd >= 0 && wnd < kWindowCount ? m_messages.at(wnd) : QString();
}

QString CDisplayWidget::WindowTitle(int wnd) const
{
    return wnd >= 0 && wnd < kWindowCount ? m_titles.at(wnd) : QString();
}

// ---- what the main window sends ----

void CDisplayWidget::slot_resetWnd(int wnd)
{
    // Clears the page's texts as well as the grid's, so Message and WindowTitle do not go on
    // giving the closed channel's.
    if (wnd < 0 || wnd >= kWindowCount)
        return;
    m_messages[wnd].clear();
    m_titles[wnd].clear();
    if (m_grid)
        m_grid->ResetWnd(wnd);
}

void CDisplayWidget::slot_SetWndBtnState(int wnd, Btn_type_EX button, int state)
{
    if (m_grid)
        m_grid->SetWndBtnState(wnd, int(button), state);
}

void CDisplayWidget::slot_SetMessage(int wnd, int kind, const QString& text)
{
    // Only kind 0 belongs to this page; other kinds are dropped, as in slot_SetWindTitle.
    if (kind != 0 || wnd < 0 || wnd >= kWindowCount)
        return;
    m_messages[wnd] = text;
    if (m_grid)
        m_grid->SetMessage(wnd, text);
}

void CDisplayWidget::slot_SetWindTitle(int wnd, int kind, const QString& title)
{
    if (kind != 0 || wnd < 0 || wnd >= kWindowCount)
        return;
    // The title names a stored device and channel: on one line.
    m_titles[wnd] = OneLineText(title);
    if (m_grid)
        m_grid->SetTitle(wnd, m_titles[wnd]);
}

// Null means that no window is concerned and turns the tool buttons off, which is also the state
// the constructor starts with. For a window, the sound and record buttons follow one snapshot, and
// any message over the picture is removed.
void CDisplayWidget::refreshWndStatus(CPlayWndInfo* wnd)
{
    if (!m_grid)
        return;
    if (!wnd) {
        m_grid->SetToolBtnEnable(false, false);
        return;
    }
    const PlayWndState s = wnd->Snapshot();
    m_grid->SetToolBtnEnable(true, s.bSoundAvailable);
    const int n = wnd->Number();
    if (n >= 0 && n < kWindowCount) {
        m_grid->SetWndBtnState(n, BTN_AUDIO, s.bSoundOn ? 1 : 0);
        m_grid->SetWndBtnState(n, BTN_RECORD, s.bRecording ? 1 : 0);
        m_messages[n].clear();
        m_grid->SetMessage(n, QString());
    }
}

// ---- tool-bar buttons ----

QString CDisplayWidget::SnapshotPath(int wnd) const
{
    // Every missing part (no record, window not open, device unknown, no picture folder) gives an
    // empty path, and the capture button then takes no picture. The folder is created here, before
    // the handle writes into it.
    CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(wnd);
    if (!record)
        return QString();
    const PlayWndState s = record->Snapshot();
    if (s.nState != 1)
        return QString();
    CDataManager* store = CDataManager::Instance();
    DEVICE_INFO dev;
    if (!store->CopyDevice(s.nDevId, dev))
        return QString();
    const QString folder = store->m_settings.PicturePath;
    if (folder.isEmpty())
        return QString();
    const QString name = QString::fromUtf8(dev.DevName, int(strnlen(dev.DevName, sizeof(dev.DevName))));
    const QString address = QString::fromUtf8(dev.Adress, int(strnlen(dev.Adress, sizeof(dev.Adress))));
    const QDateTime now = m_ports.now ? m_ports.now() : QDateTime::currentDateTime();
    const QString path = LiveMenus::SnapshotPath(folder, name, address, Tr("Dev.Channel"), s.nChannel,
                                                 wnd, now, store->m_settings.PicBMP != 0);
    if (!path.isEmpty())
        QDir().mkpath(QDir::cleanPath(folder));
    return path;
}

void CDisplayWidget::slot_OnWndBtnClicked(int wnd, Btn_type_EX button)
{
    // The range test relies on the order of Btn_type_EX: BTN_OPEN and every value after it are
    // ignored here.
    if (wnd < 0 || wnd >= kWindowCount || int(button) >= int(BTN_OPEN))
        return;
    CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
    CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(wnd);
    switch (button) {
    case BTN_STOP:
        // The question comes before anything is closed. Any answer but 1 leaves the window and its
        // recording as they are.
        if (record && record->Recording()
            && Ask("Tip.This operation will stop local record,continue or not?", "System.Prompt", false, 1) != 1)
            return;
        if (handle)
            handle->CloseWindow(wnd, 1);
        else if (record)
            record->Reset();
        slot_resetWnd(wnd);
        return;
    case BTN_RECORD:
        // Record all: the record answers set the buttons.
        if (handle)
            LocalFilePrompt(handle->StartRecordAll());
        return;
    case BTN_STOP_ALL_RECORD:
        if (handle)
            handle->StopRecordAll();
        return;
    case BTN_CAPTURE: {
        // A picture that cannot be written is said, with its reason.
        const QString path = SnapshotPath(wnd);
        if (!path.isEmpty() && handle)
            LocalFilePrompt(handle->Snapshot(wnd, path, CDataManager::Instance()->m_settings.PicBMP));
        return;
    }
    case BTN_AUDIO:
        ToggleSound(wnd);
        return;
    default:
        return;
    }
}

void CDisplayWidget::ToggleSound(int wnd)
{
    CAppContext* hub = CAppContext::Instance();
    CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
    CPlayWndInfo* record = hub->PreviewWindow(wnd);
    const auto fresh = [this](int n) {
        if (m_ports.freshRtMonitor)
            m_ports.freshRtMonitor(n);
    };
    // The port comes first; the decode pool is asked directly only when no port is installed.
    const auto stopPlayers = [this] {
        if (m_ports.stopAllPlayerSound)
            m_ports.stopAllPlayerSound();
        else if (CDecodePortPool* pool = CDecodePortPool::Instance())
            pool->StopAllPlayerSound();
    };
    // The button may already show as pressed in the grid, so it is set back to off when the window
    // has nothing to play.
    if (!record || record->State() != 1) {
        slot_SetWndBtnState(wnd, BTN_AUDIO, 0);
        fresh(wnd);
        return;
    }
    // Switching off closes the sound through the handle first and then clears both marks in the
    // record, the wish for sound (SoundOn) and the opened sound.
    if (record->SoundOn()) {
        if (handle)
            handle->CloseSound(record);
        stopPlayers();
        record->SetSoundOn(false);
        record->SetSoundOpened(false);
        slot_SetWndBtnState(record->Number(), BTN_AUDIO, 0);
        fresh(wnd);
        return;
    }
    // While a talk runs, its device id is not 0 and no window's sound may start. The button goes
    // back to off.
    if (hub->m_talkDevice.load() != 0) {
        slot_SetWndBtnState(wnd, BTN_AUDIO, 0);
        fresh(wnd);
        return;
    }
    // One window sounds at a time, so whatever plays is stopped before this window's sound is
    // opened. The volume is asked for only after the sound is marked as opened.
    stopPlayers();
    record->SetSoundOn(true);
    if (handle)
        handle->OpenSound(record);
    record->SetSoundOpened(true);
    if (handle)
        handle->RequestVolume(record);
    // Brings the records and buttons in line with the single sounding window. With sound on in
    // window 2, window 2 shows 1 and every other open window is marked off and shows 0; windows
    // that are not open are left alone.
    for (int i = 0; i < kWindowCount; ++i) {
        if (i == wnd) {
            slot_SetWndBtnState(i, BTN_AUDIO, 1);
            fresh(i);
            continue;
        }
        CPlayWndInfo* other = hub->PreviewWindow(i);
        if (other && other->State() == 1) {
            other->SetSoundOn(false);
            slot_SetWndBtnState(i, BTN_AUDIO, 0);
        }
    }
}

// ---- mouse on the picture ----

void CDisplayWidget::slot_OnPTZSend(int wnd, int direction, int stop)
{
    (void)wnd;   // the active window's camera is steered
    const int code = LiveMenus::PtzCodeOfDirection(direction);
    if (m_ports.sendPtz)
        m_ports.sendPtz(code, stop, 0);
    else
        DebugPrint("live: PTZ %d (%d) not sent: no PTZ sender", code, stop);
}

// Shared by the zoom and region gestures, which differ in the command and in word 6: only the draw
// command carries the enable flag worked out from the two points. A window that is not open sends
// nothing.
void CDisplayWidget::SendRect(int command, int wnd, const QPoint& p1, const QPoint& p2)
{
    CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(wnd);
    if (!record)
        return;
    const PlayWndState s = record->Snapshot();
    if (s.nState != 1)
        return;
    LogicMsg m = NewRecord(command, LMSG_KIND_NOTIFY);
    m.SetWord(LW_DEVICE, s.nDevId);
    m.SetWord(4, s.nChannel);
    m.SetWord(5, s.nStreamType);
    if (command == LMSG_SET_DRAW_RECT)
        m.SetWord(6, LiveMenus::RegionEnableFlag(p1, p2));
    m.SetWord(8, int32_t(SurfaceKey(wnd)));
    m.SetWord(12, wnd);
    PutPoint(m.area1, p1);
    PutPoint(m.area2, p2);
    Send(m);
}

void CDisplayWidget::slot_RectanglePoint(int wnd, QPoint p1, QPoint p2)
{
    SendRect(LMSG_SET_ZOOM_RECT, wnd, p1, p2);
}

void CDisplayWidget::slot_RealRange(int wnd, QPoint p1, QPoint p2)
{
    SendRect(LMSG_SET_DRAW_RECT, wnd, p1, p2);
}

void CDisplayWidget::slot_DbClickWnd(int wnd)
{
    CAppContext* hub = CAppContext::Instance();
    CPlayWndInfo* record = hub->PreviewWindow(wnd);
    if (!record)
        return;
    // Leaving region mode takes two steps: a rectangle with both corners at 0,0 goes out for the
    // window, and then the mode returns to 0. The menu's region entry does the same.
    if (record->FunctionMode() == 2) {
        slot_RealRange(wnd, QPoint(0, 0), QPoint(0, 0));
        SetFunctionMode(wnd, 0);
    }
    if (m_grid)
        hub->m_liveShowMode = m_grid->ShowMode();
    if (CDeviceViewHandle* handle = CDeviceViewHandle::Instance())
        handle->SwitchStream(wnd);
}

void CDisplayWidget::slot_ExchangeDisplay(int src, int dst)
{
    CAppContext* hub = CAppContext::Instance();
    CPlayWndInfo* a = hub->PreviewWindow(src);
    CPlayWndInfo* b = hub->PreviewWindow(dst);
    // Dropping a window on itself or on a number without a record changes nothing.
    if (!a || !b || src == dst)
        return;
    const PlayWndState sa = a->Snapshot();
    const PlayWndState sb = b->Snapshot();
    CDataManager* store = CDataManager::Instance();
    // Gathers what the exchange rule needs to know about one side. Maker and stream state are
    // filled only for a device the store knows; an empty window keeps the defaults. The stream
    // counts as open only if the store has a state for the channel and its Open is not 0.
    const auto side = [store](const PlayWndState& s) {
        LiveMenus::ExchangeSide e;
        e.exists = true;
        e.state = s.nState;
        e.kind = s.nLiveKind;
        DEVICE_INFO dev;
        if (s.nDevId != 0 && store->CopyDevice(s.nDevId, dev)) {
            e.deviceKnown = true;
            e.maker = dev.DevFac;
            StreamState ss;
            e.streamOpen = store->GetStreamState(CDataManager::ChannelKey(s.nDevId, s.nChannel), ss) && ss.Open != 0;
        }
        return e;
    };
    if (!LiveMenus::ExchangeAllowed(side(sa), side(sb)))
        return;
    // The words go in pairs, source first and destination second: devices in 4 and 5, channels in
    // 6 and 7, surface keys in 8 and 9, window numbers in 10 and 11. Swapping one pair alone would
    // mix the two windows up.
    LogicMsg m = NewRecord(LMSG_EXCHANGE_WINDOWS, LMSG_KIND_REQUEST);
    m.SetWord(4, sa.nDevId);
    m.SetWord(5, sb.nDevId);
    m.SetWord(6, sa.nChannel);
    m.SetWord(7, sb.nChannel);
    m.SetWord(8, int32_t(SurfaceKey(src)));
    m.SetWord(9, int32_t(SurfaceKey(dst)));
    m.SetWord(10, src);
    m.SetWord(11, dst);
    Send(m);
}

// ---- the window's context menu ----

void CDisplayWidget::slot_OnRBtnWnd(int wnd)
{
    CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(wnd);
    if (!record)
        return;
    const PlayWndState s = record->Snapshot();
    CDataManager* store = CDataManager::Instance();
    LiveMenus::WindowMenuInput in;
    in.windowOpen = s.nState == 1;
    {
        // The inner block ends the holder's life here, so the device record is released before the
        // menu opens and is not held while the user chooses.
        DeviceRef dev(s.nDevId);
        in.deviceKnown = bool(dev);
        if (dev)
            in.maker = dev->DevFac;
    }
    in.functionMode = s.nFunctionMode;
    in.channelRecording = store->IsChannelRecording(CDataManager::ChannelKey(s.nDevId, s.nChannel));
    in.videoGroupSwitch = store->m_settings.videogroup;
    const QList<LiveMenus::Entry> entries = LiveMenus::WindowMenu(in);
    if (entries.isEmpty())
        return;
    QMenu menu(this);
    for (const LiveMenus::Entry& e : entries) {
        if (e.separator()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(Tr(e.key));
        action->setData(e.code);
        action->setCheckable(e.checkable);
        action->setChecked(e.checked);
    }
    // The menu lives on the stack, so a runMenu port must return only after the menu has closed. A
    // chosen entry reaches slot_OnMenuTriggered through this signal; the action returned by exec
    // is not used.
    connect(&menu, &QMenu::triggered, this, &CDisplayWidget::slot_OnMenuTriggered);
    if (m_ports.runMenu)
        m_ports.runMenu(&menu, QCursor::pos());
    else
        menu.exec(QCursor::pos());
}

void CDisplayWidget::slot_OnMenuTriggered(QAction* action)
{
    if (!action)
        return;
    CAppContext* hub = CAppContext::Instance();
    // The action carries only its entry code, so the window is taken from the hub's active window
    // at this moment. Its state is tested again because the window may have closed while the menu
    // was open.
    const int wnd = hub->m_activeLiveWnd.load();
    CPlayWndInfo* record = hub->PreviewWindow(wnd);
    if (!record || record->State() != 1)
        return;
    CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
    const int mode = record->FunctionMode();
    const QPoint zero(0, 0);
    switch (action->data().toInt()) {
    case LiveMenus::LWMA_PTZ_SIMULATE:
        // Choosing the entry again switches the mode off. Coming from region mode (2), the
        // enlarged region is also reset by the rectangle of zeros, as PTZ and region mode exclude
        // each other.
        if (mode == 1) {
            SetFunctionMode(wnd, 0);
        } else {
            SetFunctionMode(wnd, 1);
            if (mode == 2)
                slot_RealRange(wnd, zero, zero);
        }
        return;
    case LiveMenus::LWMA_REGION_ENLARGE:
        if (mode == 2) {
            slot_RealRange(wnd, zero, zero);
            SetFunctionMode(wnd, 0);
        } else {
            SetFunctionMode(wnd, 2);
        }
        return;
    case LiveMenus::LWMA_CLOSE_VIDEO:
        if (!record->Recording()
            || Ask("Tip.This operation will stop local record,continue or not?", "System.Prompt", false, 1) == 1) {
            if (handle)
                handle->CloseWindow(wnd, 1);
        }
        SetFunctionMode(wnd, -1);
        return;
    case LiveMenus::LWMA_CLOSE_ALL:
        // Every closed window leaves its mouse mode, not only the active one.
        for (int i = 0; i < kWindowCount; ++i) {
            if (handle)
                handle->CloseWindow(i, 1);
            SetFunctionMode(i, -1);
        }
        return;
    case LiveMenus::LWMA_RECORD:
        if (handle) {
            LocalFilePrompt(handle->ToggleRecord(wnd));
        }
        return;
    case LiveMenus::LWMA_SAVE_VIDEO_GROUP:
        SaveAsVideoGroup(wnd);
        return;
    default:
        return;
    }
}

void CDisplayWidget::SaveAsVideoGroup(int wnd)
{
    QString name;
    const QStringList existing = VideoGroupNames();
    bool accepted = false;
    if (m_ports.askVideoGroupName) {
        // The port fills name and returns whether the user agreed, as the input dialog does. The
        // existing names are offered, but a new one may be typed.
        accepted = m_ports.askVideoGroupName(existing, name);
    } else {
        name = QInputDialog::getItem(this, Tr("Dis.Save as VideoGroup"),
                                     Tr("Dev.Group Name"), existing, 0, true, &accepted);
    }
    if (!accepted)
        return;
    // The result is copied into OrgName with a terminator after it, so GroupNameBytes must return
    // fewer bytes than that field holds. Empty bytes mean there is no usable name.
    const QByteArray bytes = LiveMenus::GroupNameBytes(name);
    if (bytes.isEmpty()) {
        Ask("Tip.Group name should not be empty!", "Dev.Dev manage", true, 0);
        return;
    }
    // The window may have closed while the dialog ran.
    CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(wnd);
    if (!record || record->State() != 1)
        return;
    const PlayWndState s = record->Snapshot();
    CDataManager* store = CDataManager::Instance();
    DEVICE_INFO dev;
    if (!store->CopyDevice(s.nDevId, dev))
        return;
    // The ID starts at 0 and must be set by the lookup of an existing group or by AddGroup, as the
    // channel is stored under it. AddGroup runs only when no group of that name is found, so
    // saving under an existing name adds the channel to that group.
    ORG_INFO org;
    org.OrgID = 0;
    org.ID = 0;
    org.OrgType = ORG_TYPE_VIDEO_GROUP;
    std::memcpy(org.OrgName, bytes.constData(), size_t(bytes.size()));
    org.OrgName[bytes.size()] = 0;
    // A group the store could not make, or a channel it did not take, is
    // said and changes nothing on the tree.
    if (!store->FindVideoGroupByName(org) && (store->AddGroup(org) <= 0 || org.ID == 0)) {
        Ask("Tip.Add Group error!", "Dev.Dev manage", true, 0);
        return;
    }
    if (store->AddVideoGroupChannel(s.nDevId, org.ID, s.nChannel) != 0) {
        Ask("Tip.Add Group error!", "Dev.Dev manage", true, 0);
        return;
    }
    // Sent only after the store has taken the channel. The constructor wired this signal to the
    // parent's signal of the same name, which passes it on.
    Video_Channel channel;
    channel.ID = uint32_t(s.nDevId);
    channel.OrgID = uint32_t(org.ID);
    channel.ChannelNo = uint32_t(s.nChannel);
    emit sig_addVideoGroup(channel);
}

// ---- reconnection ----

void CDisplayWidget::slot_startReconnectTimer()
{
    // Starting a running QTimer would begin its interval again, so repeated calls could keep
    // putting the next tick off. The test leaves a running timer alone.
    if (!m_reconnect.isActive())
        m_reconnect.start(1000);
}

void CDisplayWidget::slot_TimerOut()
{
    // Marked windows are opened again once their devices are online and no
    // open of the channel is outstanding; the mark stays until a successful
    // open result clears it, and a failed open answers the outstanding open,
    // so the next tick tries again.
    CAppContext* hub = CAppContext::Instance();
    CDataManager* store = CDataManager::Instance();
    CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
    bool waiting = false;
    for (int wnd = 0; wnd < kWindowCount; ++wnd) {
        CPlayWndInfo* record = hub->PreviewWindow(wnd);
        if (!record || !record->Reconnect())
            continue;
        // Set for every marked window, even one that cannot be opened yet, so the timer keeps
        // running until no mark is left.
        waiting = true;
        const PlayWndState s = record->Snapshot();
        int32_t& counter = m_reconnectCounters[size_t(wnd)];
        if (store->GetDeviceState(s.nDevId) != DEVICE_STATE_ONLINE) {
            // Counts ticks of one second for this window while its device is not online. The
            // waiting text appears once every kMessageTicks ticks, and the count starts over when
            // the device is back.
            if (++counter >= kMessageTicks) {
                counter = 0;
                DEVICE_INFO dev;
                const bool known = store->CopyDevice(s.nDevId, dev);
                slot_SetMessage(wnd, 0, known ? WaitingWindowText(dev) : Tr("Tip.Connecting device now"));
            }
            continue;
        }
        counter = 0;
        StreamState stream;
        // A channel for which the store has no stream state counts as not outstanding, so it can
        // be opened at once.
        const bool outstanding = store->GetStreamState(CDataManager::ChannelKey(s.nDevId, s.nChannel), stream)
                                 && stream.OpenAnswered == 0;
        if (!handle || s.nDevId == 0 || outstanding)
            continue;
        // The stream went with the connection: the record is marked idle
        // (no close is sent) and opened afresh, keeping the mark.
        record->Modify([](PlayWndState& w) {
            w.nState = 0;
            w.nPlayStatus = 0;
        });
        // The values come from the snapshot taken before the record was marked idle. A stream type
        // or live kind of 0 or less is replaced by 1.
        handle->OpenVideo(s.nDevId, s.nChannel, s.nStreamType > 0 ? s.nStreamType : 1, wnd,
                          s.nLiveKind > 0 ? s.nLiveKind : 1, s.nNeverFocus);
        // Recording again passes the check a start passes; refused, it is
        // told in the notices and the mark goes off.
        if (s.bRecording && record->State() == 1)
            handle->ResumeRecord(wnd);
    }
    if (!waiting)
        m_reconnect.stop();
}

// ---- frame counters for the benchmark ----

void CDisplayWidget::WriteFrameStats()
{
    // The whole file is replaced at each tick, with one line per open window: number, frames
    // presented, frames delivered. Window 3 with 1500 presented and 1510 delivered gives "3 1500
    // 1510"; with no window open the file is empty.
    QByteArray text;
    CAppContext* hub = CAppContext::Instance();
    for (int wnd = 0; wnd < kWindowCount && m_grid; ++wnd) {
        CPlayWndInfo* record = hub->PreviewWindow(wnd);
        QWidget* surface = m_grid->Surface(wnd);
        CRenderWindow* render = surface ? CRenderWindow::Attach(surface) : nullptr;
        if (!record || record->State() != 1 || !render)
            continue;
        const CRenderWindow::Counters c = render->Stats();
        text += QByteArray::number(wnd) + ' ' + QByteArray::number(qulonglong(c.presented)) + ' '
                + QByteArray::number(qulonglong(c.delivered)) + '\n';
    }
    XmlHelpers::WriteFileAtomically(m_statsPath.toUtf8().constData(), text.constData(), size_t(text.size()));
}

// ---- where the surfaces are ----

void CDisplayWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWidget* top = window();
    // Keeps one event filter, on the current top-level window. When the page is shown inside
    // another window, the filter moves there. A page that is its own top-level window installs
    // none.
    if (top != this && top != m_watchedTop) {
        if (m_watchedTop)
            m_watchedTop->removeEventFilter(this);
        m_watchedTop = top;
        top->installEventFilter(this);
    }
    ReportSurfaces();
}

// Only watches: the event goes on to the base class, and the window still handles it as usual.
bool CDisplayWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (SurfaceReport::MovesSurfaces(event->type()))
        ReportSurfaces();
    return QWidget::eventFilter(watched, event);
}

void CDisplayWidget::ReportSurfaces()
{
    if (!m_grid)
        return;
    const QWidget* top = window();
    // All windows are reported, not only those in the current layout, each in relation to the
    // top-level window found at this moment.
    for (int wnd = 0; wnd < kWindowCount; ++wnd)
        SurfaceReport::Report(m_grid->Surface(wnd), top);
}
