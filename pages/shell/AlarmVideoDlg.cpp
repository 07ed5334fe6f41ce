/*
 * Turns one alarm's linkage into sound, live video, pictures, preset moves and decoder links.
 * OpenAlarmLinkVideo copies what it needs into a LinkJob, and RunLinkage works through the job's
 * policies on the GUI thread. LinkVideoNow opens a camera at once when it is logged in; otherwise
 * it parks the open request and sends a login. The hub's window records are the shared state:
 * linking fills them, CloseAlarmLinkVideoInside resets them, and the timer reads them to end a
 * stay. Outside effects go through m_ports, so the constructor fills its empty entries before it
 * makes the grid.
 */
#include "pages/shell/AlarmVideoDlg.h"

#include "core/Tr.h"
#include "pages/shell/AlarmSound.h"
#include "pages/shell/AlarmVideoGrid.h"
#include "pages/shell/InstalledPorts.h"
#include "pages/shell/SurfaceReport.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/ResultTexts.h"
#include "core/StorageIndex.h"
#include "media/RenderWindow.h"
#include "platform/ObjectRegistry.h"
#include "widgets/PlainText.h"

#include <QDebug>
#include <QEvent>
#include <QMetaMethod>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include <cstring>
#include <ctime>
#include <mutex>

namespace {


// The default send path: as the main window's, a request is numbered and kept
// before it is posted; nothing is kept while there is no logic layer.
int SendThroughHub(LogicMsg& msg)
{
    const int r = CAppContext::Instance()->KeepAndPost(msg);
    if (r != 0)
        qDebug("alarm video: no logic layer for command %d", msg.command);
    return r;
}

LogicMsg NewMsg(int command, int kind)
{
    LogicMsg msg;
    msg.Clear();
    msg.command = command;
    msg.kind = kind;
    return msg;
}

// The range check guards the array index: a kind outside 0 to 3 gives an empty text, while kind 1
// gives the translation of Alarm.Motion in square brackets.
QString KindText(int alarmKind)
{
    static const char* const keys[] = {"Alarm.AlarmSensor", "Alarm.Motion", "Alarm.Shelter", "Alarm.Lost"};
    if (alarmKind < 0 || alarmKind > 3)
        return QString();
    return QStringLiteral("[%1]").arg(Tr(keys[alarmKind]));
}

// Connects a signal of the sender when it has one by that signature.
void ConnectIfPresent(QObject* sender, const char* signal, QObject* receiver, const char* slot)
{
    if (!sender)
        return;
    // The meta-object stores signatures in normalised form, so the lookup needs the same spelling;
    // checking first also avoids Qt's run-time warning about a signal that does not exist.
    const QByteArray normalized = QMetaObject::normalizedSignature(signal);
    if (sender->metaObject()->indexOfSignal(normalized.constData()) < 0)
        return;
    // The leading 2 is the code that SIGNAL() puts before a signature. The slot text gets nothing
    // added, because callers pass it through SLOT().
    QObject::connect(sender, QByteArray("2" + normalized).constData(), receiver, slot);
}

} // namespace

void CAlarmVideoDlg::InstallPorts(const AlarmVideoPorts& ports)
{
    ::InstalledPorts<AlarmVideoPorts>::Install(ports);
}

AlarmVideoPorts CAlarmVideoDlg::InstalledPorts()
{
    return ::InstalledPorts<AlarmVideoPorts>::Get();
}

CAlarmVideoDlg::CAlarmVideoDlg(QWidget* parent)
    : CTitleDialog(parent)
    , m_ports(InstalledPorts())
{
    if (!m_ports.send)
        m_ports.send = SendThroughHub;
    if (!m_ports.parkOpenRequest) {
        // With this default LinkVideoNow still sends its login, with key 0 as context, but the
        // open request itself is not kept.
        m_ports.parkOpenRequest = [](const LogicMsg& open) {
            qDebug("alarm video: no place to keep the open request of device %d", open.Word(LW_DEVICE));
            return int32_t(0);
        };
    }
    if (!m_ports.linkToDecoder) {
        // Goes through Send, so an installed send port receives this request too. Words 10 and 11
        // name the decoder output, words 12 and 13 the camera.
        m_ports.linkToDecoder = [this](int cameraDevice, int cameraChannel, int decoder, int decoderOutput) {
            LogicMsg msg = NewMsg(LMSG_LINK_TO_DECODER, LMSG_KIND_REQUEST);
            msg.SetWord(10, decoder);
            msg.SetWord(11, decoderOutput);
            msg.SetWord(12, cameraDevice);
            msg.SetWord(13, cameraChannel);
            Send(msg);
        };
    }
    if (!m_ports.startRecycle)
        m_ports.startRecycle = [] { CStorageIndex::Instance()->StartRecycle(1, false); };
    if (!m_ports.now)
        m_ports.now = [] { return static_cast<uint32_t>(std::time(nullptr)); };
    if (!m_ports.sound)
        m_ports.sound = std::make_shared<CQtAlarmSound>();

    resize(768, 576);
    if (m_ports.makeGrid)
        m_grid.reset(m_ports.makeGrid(this));
    CAppContext* hub = CAppContext::Instance();
    if (m_grid && m_grid->Widget()) {
        QWidget* gridWidget = m_grid->Widget();
        gridWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        ContentLayout()->addWidget(gridWidget);
        m_grid->SetShowWndNo(kWindowCount);
        for (int wnd = 0; wnd < kWindowCount; ++wnd) {
            QWidget* surface = m_grid->Surface(wnd);
            if (!surface)
                continue;
            // The same key goes two ways: into the hub's record for the window, and into
            // m_surfaceKeys so that the destructor can unregister it.
            const uint32_t key = SurfaceReport::AttachSurface(surface, this);
            m_surfaceKeys.push_back(key);
            hub->BindAlarmWindow(surface, key, wnd);
        }
        connect(gridWidget, SIGNAL(sig_OnWndBtnClick(int,Btn_type_EX)), this,
                SLOT(slot_OnWndBtnClicked(int,Btn_type_EX)));
    } else {
        qDebug("alarm video: no window grid installed");
    }

    connect(&m_timer, &QTimer::timeout, this, &CAlarmVideoDlg::slot_timerOut);
    connect(this, &CAlarmVideoDlg::sig_playSound, this, &CAlarmVideoDlg::slot_playSound);
    ConnectIfPresent(m_ports.configureHandle, "linkWallResponse(bool)", this, SLOT(onLinkWallResponse(bool)));
    ConnectIfPresent(parent, "sig_SetWndMessage(int,int,QString)", this, SLOT(slot_SetMessage(int,int,QString)));
    ConnectIfPresent(parent, "sig_SetWndTitle(int,int,QString)", this, SLOT(slot_SetWindTitle(int,int,QString)));
    // One tick a second fits a clock that counts whole seconds; a stay that has run out is noticed
    // on the next tick.
    m_timer.start(1000);
}

// The order matters: the close requests go first, because they take their surface key from the
// record's view, which the second loop then unbinds. The object keys are unregistered last.
CAlarmVideoDlg::~CAlarmVideoDlg()
{
    CAppContext* hub = CAppContext::Instance();
    // Every alarm window still open or opening is closed, so no stream stays
    // open for a surface that is going away.
    for (int wnd = 0; wnd < kWindowCount; ++wnd) {
        CPlayWndInfo* record = hub->AlarmWindow(wnd);
        if (record && record->LiveKind() == 2)
            CloseAlarmLinkVideoInside(wnd);
    }
    m_timer.stop();
    for (int wnd = 0; wnd < kWindowCount; ++wnd) {
        QWidget* surface = m_grid ? m_grid->Surface(wnd) : nullptr;
        if (surface)
            surface->removeEventFilter(this);
        CPlayWndInfo* record = hub->AlarmWindow(wnd);
        // Only a record that still shows this pop-up's surface is unbound, so a window bound to
        // another surface in the meantime keeps its binding.
        if (record && surface && record->View() == surface)
            hub->BindAlarmWindow(nullptr, 0, wnd);
    }
    for (uint32_t key : m_surfaceKeys)
        CObjectRegistry::Unregister(key);
}

bool CAlarmVideoDlg::OnGuiThread() const
{
    return QThread::currentThread() == thread();
}

int CAlarmVideoDlg::Send(LogicMsg& msg)
{
    return m_ports.send ? m_ports.send(msg) : -1;
}

QString CAlarmVideoDlg::SoundPath()
{
    const QString resources = CAppContext::Instance()->ResourcesFolder();
    if (resources.isEmpty())
        return QString();
    return resources + QStringLiteral("sound/alarmsound.wav");
}

// Both words are 0 when the window has no record, so callers can fill in a request without a check
// of their own.
void CAlarmVideoDlg::SurfaceWords(int wnd, int32_t& word8, int32_t& word9)
{
    CPlayWndInfo* record = CAppContext::Instance()->AlarmWindow(wnd);
    word8 = record ? static_cast<int32_t>(CRenderWindow::KeyOfSurface(record->View())) : 0;
    word9 = record ? static_cast<int32_t>(static_cast<uint32_t>(record->WindowHandle())) : 0;
}

bool CAlarmVideoDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The filter only watches: after the report the base class still decides whether the event
    // goes on to the surface.
    if (SurfaceReport::MovesSurfaces(event->type()))
        ReportSurfaces();
    return CTitleDialog::eventFilter(watched, event);
}

void CAlarmVideoDlg::moveEvent(QMoveEvent* event)
{
    CTitleDialog::moveEvent(event);
    // Moving the pop-up does not change where the surfaces sit inside it, so they get no move
    // event of their own and the report has to come from here.
    ReportSurfaces();
}

void CAlarmVideoDlg::resizeEvent(QResizeEvent* event)
{
    CTitleDialog::resizeEvent(event);
    ReportSurfaces();
}

void CAlarmVideoDlg::showEvent(QShowEvent* event)
{
    CTitleDialog::showEvent(event);
    ReportSurfaces();
}

void CAlarmVideoDlg::hideEvent(QHideEvent* event)
{
    CTitleDialog::hideEvent(event);
    ReportSurfaces();
}

void CAlarmVideoDlg::changeEvent(QEvent* event)
{
    CTitleDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        ReportSurfaces();
}

void CAlarmVideoDlg::ReportSurfaces()
{
    if (!m_grid)
        return;
    for (int wnd = 0; wnd < kWindowCount; ++wnd)
        SurfaceReport::Report(m_grid->Surface(wnd), window());
}

// A result of 0 means the linkage was accepted, not that a video is open: off the GUI thread the
// work is only queued. The item is read completely before that, so it need not outlive this call.
int CAlarmVideoDlg::OpenAlarmLinkVideo(int linkId, int sourceDevice, int sourceChannel, int alarmKind,
                                       const CAlarmLinkItem* item)
{
    Q_UNUSED(linkId);
    Q_UNUSED(sourceChannel);
    if (!item)
        return -1;
    DEVICE_INFO source;
    if (!CDataManager::Instance()->CopyDevice(sourceDevice, source))
        return -1;
    QString name = QString::fromUtf8(source.DevName);
    if (name.isEmpty())
        name = QString::fromUtf8(source.Adress);

    LinkJob job;
    job.alarmKind = alarmKind;
    job.sound = item->Sound != 0;
    job.capture = item->Capture != 0;
    // A device named Gate gives "Gate:" followed by the bracketed kind text; with an alarm kind
    // outside 0 to 3 the title ends at the colon.
    job.title = name + QStringLiteral(":") + KindText(alarmKind);
    job.policies = item->Policies();
    if (OnGuiThread())
        RunLinkage(job);
    else
        QMetaObject::invokeMethod(this, [this, job] { RunLinkage(job); }, Qt::QueuedConnection);
    return 0;
}

// Handles the policies in order, each in one of three ways: an idle window is linked, a window
// already showing the camera only has its stay renewed, and a window showing another camera is
// closed and linked anew. Two policies that name the same window but different cameras therefore
// leave it to the later one.
void CAlarmVideoDlg::RunLinkage(const LinkJob& job)
{
    if (job.sound)
        emit sig_playSound(job.alarmKind);
    int captureCode = 0;
    CaptureTypeCode(job.alarmKind, captureCode, true);
    CAppContext* hub = CAppContext::Instance();
    for (const CAlarmPolicy& policy : job.policies) {
        const int device = static_cast<int>(policy.DevID);
        const int channel = policy.Channel;
        const int wnd = policy.window;
        if (CPlayWndInfo* record = hub->AlarmWindow(wnd)) {
            if (record->State() != 0) {
                if (record->Shows(device, channel)) {
                    const uint32_t now = m_ports.now();
                    const uint32_t stay = static_cast<uint32_t>(policy.stayTime);
                    // Restarts the stay instead of reopening the stream. With a stay of 30, a
                    // window linked at 100 would last to 130; the same alarm at 120 moves that to
                    // 150.
                    record->Modify([now, stay](PlayWndState& s) {
                        s.tAlarmOpen = now;
                        s.tAlarmStay = stay;
                    });
                    // A new link carries the capture wish in its open request; here nothing is
                    // opened, so the picture needs a request of its own.
                    if (job.capture)
                        CaptureLinkedWindow(device, channel, job.alarmKind);
                } else {
                    CloseAlarmLinkVideoInside(wnd);
                    LinkVideoNow(device, channel, static_cast<uint32_t>(policy.stayTime), wnd, job.capture,
                                 QString(), captureCode);
                }
            } else {
                LinkVideoNow(device, channel, static_cast<uint32_t>(policy.stayTime), wnd, job.capture, QString(),
                             captureCode);
            }
            // Preset 0 sends no move. Otherwise the move goes out whether the window was linked
            // just now or only had its stay renewed.
            if (policy.Prepoint != 0) {
                LogicMsg msg = NewMsg(LMSG_PTZ_CONTROL_LOGIN, LMSG_KIND_REQUEST);
                msg.SetWord(5, PTZ_GOTO_PRESET);
                msg.SetWord(6, policy.Prepoint);
                msg.SetWord(LW_DEVICE, device);
                msg.SetWord(LW_CHANNEL, channel);
                Send(msg);
            }
            emit sig_setWndTitle(wnd, job.title);
        }
        // Stands outside the record check, so a policy whose window number has no record still
        // puts its camera on the decoder output.
        if (policy.Decoder > 0)
            m_ports.linkToDecoder(device, channel, static_cast<int>(policy.Decoder), policy.DecoderChanner);
    }
}

void CAlarmVideoDlg::LinkVideo(int device, int channel, uint32_t stayTime, int wnd, bool capture,
                               const QString& text, int captureCode)
{
    if (OnGuiThread()) {
        LinkVideoNow(device, channel, stayTime, wnd, capture, text, captureCode);
        return;
    }
    // The lambda holds its own copy of the text, since the caller's reference may be gone when the
    // GUI thread gets to it. Qt drops the queued call if the pop-up is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, device, channel, stayTime, wnd, capture, text, captureCode] {
            LinkVideoNow(device, channel, stayTime, wnd, capture, text, captureCode);
        },
        Qt::QueuedConnection);
}

void CAlarmVideoDlg::LinkVideoNow(int device, int channel, uint32_t stayTime, int wnd, bool capture,
                                  const QString& text, int captureCode)
{
    // The window is freed before the device is looked up, so linking an unknown device still ends
    // the video that was there.
    CloseAlarmLinkVideoInside(wnd);
    CPlayWndInfo* record = CAppContext::Instance()->AlarmWindow(wnd);
    DEVICE_INFO camera;
    if (!record || !CDataManager::Instance()->CopyDevice(device, camera))
        return;
    const int streamType = camera.bIp >= 3 ? 2 : 1;

    int32_t word8 = 0, word9 = 0;
    SurfaceWords(wnd, word8, word9);
    LogicMsg open = NewMsg(LMSG_OPEN_VIDEO, LMSG_KIND_NOTIFY);
    open.SetWord(LW_DEVICE, device);
    open.SetWord(LW_CHANNEL, channel);
    open.SetWord(5, streamType);
    open.SetWord(6, 2);
    open.SetWord(7, captureCode);
    open.SetWord(8, word8);
    open.SetWord(9, word9);
    open.SetWord(11, capture ? 1 : 0);
    open.SetWord(12, wnd);

    // A non-zero login handle lets the open go out at once. tAlarmOpen is not set here: the
    // linked-at time comes with the live-video result, and slot_timerOut passes over a record
    // while that time is 0, so waiting for the video does not use up the stay.
    if (camera.LoginHandle != 0) {
        record->Modify([&](PlayWndState& s) {
            s.nDevId = device;
            s.nChannel = channel;
            s.nStreamType = streamType;
            s.nPlayStatus = 1;
            s.nState = 1;
            s.nLiveKind = 2;
            s.tAlarmStay = stayTime;
        });
        // Room for the picture is requested before the open goes out, because the open carries the
        // capture flag in word 11.
        if (capture)
            m_ports.startRecycle();
        Send(open);
        return;
    }
    // Without a login the stay time and the text travel in the parked request, as the window
    // record is not marked on this path. LinkVideo fills the record once the device has logged in.
    open.SetWord(13, static_cast<int32_t>(stayTime));
    const QByteArray utf8 = text.toUtf8();
    // Copies at most one byte less than area1 holds, so its last byte is never overwritten; a
    // longer text is cut there.
    std::memcpy(open.area1, utf8.constData(), std::min<size_t>(size_t(utf8.size()), sizeof(open.area1) - 1));
    const int32_t key = m_ports.parkOpenRequest(open);
    LogicMsg login = NewMsg(LMSG_LOGIN_DEVICE, LMSG_KIND_REQUEST);
    login.SetWord(LW_DEVICE, device);
    // The login carries the key of the parked request, which ties its answer to the open that
    // waits for it.
    login.context = key;
    Send(login);
}

// Asks by device and channel, not by window, with the picture type worked out from the alarm kind.
// RunLinkage uses it only for a camera that is already in its window.
void CAlarmVideoDlg::CaptureLinkedWindow(int device, int channel, int alarmKind)
{
    int code = 0;
    CaptureTypeCode(alarmKind, code, true);
    LogicMsg msg = NewMsg(LMSG_SNAPSHOT, LMSG_KIND_NOTIFY);
    msg.SetWord(LW_DEVICE, device);
    msg.SetWord(LW_CHANNEL, channel);
    msg.SetWord(5, code);
    msg.SetWord(6, 2);
    Send(msg);
}

// Sends a close request and frees the record only when its state is 1. For any other state it does
// nothing, so it may be called before every link and twice in a row.
int CAlarmVideoDlg::CloseAlarmLinkVideoInside(int wnd)
{
    CPlayWndInfo* record = CAppContext::Instance()->AlarmWindow(wnd);
    if (!record)
        return 0;
    // The request is built from this copy, so its device and channel belong together even if
    // another thread changes the record meanwhile.
    const PlayWndState state = record->Snapshot();
    if (state.nState != 1)
        return 0;
    int32_t word8 = 0, word9 = 0;
    SurfaceWords(wnd, word8, word9);
    LogicMsg msg = NewMsg(LMSG_CLOSE_WINDOW_VIDEO, LMSG_KIND_REQUEST);
    msg.SetWord(LW_DEVICE, state.nDevId);
    msg.SetWord(LW_CHANNEL, state.nChannel);
    msg.SetWord(5, wnd);
    msg.SetWord(6, 0);
    msg.SetWord(7, 2);
    msg.SetWord(8, word8);
    Send(msg);
    // The record is freed without waiting for an answer to the request, so that RunLinkage can
    // link another camera into the window straight away.
    record->Reset();
    qDebug("CAlarmVideoDlg::CloseAlarmLinkVideoInside  %d\n", wnd);
    return 0;
}

// Nothing here starts the timer again: afterwards a linked window stays open until its stop
// button, another linkage or the destructor closes it.
void CAlarmVideoDlg::StopTimer()
{
    if (m_timer.isActive())
        m_timer.stop();
}

void CAlarmVideoDlg::slot_timerOut()
{
    const uint32_t now = m_ports.now();
    CAppContext* hub = CAppContext::Instance();
    for (int wnd = 0; wnd < kWindowCount; ++wnd) {
        CPlayWndInfo* record = hub->AlarmWindow(wnd);
        if (!record)
            continue;
        const PlayWndState s = record->Snapshot();
        // Skips records of another live kind and those whose stay has not begun.
        if (s.nLiveKind != 2 || s.tAlarmOpen == 0)
            continue;
        // The comparison is strict: a window linked at 1000 with a stay of 30 is kept at 1030 and
        // closed at 1031.
        if (now - s.tAlarmOpen > s.tAlarmStay)
            CloseAlarmLinkVideoInside(wnd);
    }
}

void CAlarmVideoDlg::slot_setActiveWnd(int wnd)
{
    if (m_grid)
        m_grid->SetActiveWnd(wnd);
}

void CAlarmVideoDlg::slot_resetWnd(int wnd)
{
    if (m_grid)
        m_grid->ResetWnd(wnd);
}

void CAlarmVideoDlg::slot_OnWndBtnClicked(int wnd, Btn_type_EX button)
{
    if (button == BTN_STOP)
        CloseAlarmLinkVideoInside(wnd);
}

// The alarm kind is ignored, so each kind plays the same file.
void CAlarmVideoDlg::slot_playSound(int)
{
    // Only the program's own resources folder; without one there is no sound.
    const QString path = SoundPath();
    if (path.isEmpty()) {
        qDebug("alarm sound: no resources folder beside the program");
        return;
    }
    if (m_ports.sound)
        m_ports.sound->Play(path);
}

void CAlarmVideoDlg::slot_SetMessage(int wnd, int kind, const QString& text)
{
    // Kind 1 is the alarm grid; messages of other kinds are dropped here, as titles are in
    // slot_SetWindTitle.
    if (kind == 1 && m_grid)
        m_grid->SetMessage(wnd, text);
}

void CAlarmVideoDlg::slot_SetWindTitle(int wnd, int kind, const QString& title)
{
    // The title names a stored device and channel: on one line.
    if (kind == 1 && m_grid)
        m_grid->SetTitle(wnd, OneLineText(title));
}

void CAlarmVideoDlg::onLinkWallResponse(bool ok)
{
    qDebug(ok ? "Link successfully" : "Link failed");
}
