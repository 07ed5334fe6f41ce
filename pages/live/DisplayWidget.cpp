#include "pages/live/DisplayWidget.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "logic/DeviceViewHandle.h"
#include "media/RenderWindow.h"
#include "pages/live/LiveGrid.h"
#include "pages/shell/PageWiring.h"
#include "platform/DebugOutput.h"
#include "platform/ObjectRegistry.h"

#include <QEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

CDisplayWidget::CDisplayWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CDisplayWidget"));
    for (int i = 0; i < kWindowCount; ++i) {
        m_messages << QString();
        m_titles << QString();
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid.reset(LiveGrids::MakeGrid(this, 0, kWindowCount));
    CAppContext* hub = CAppContext::Instance();
    if (m_grid) {
        QWidget* grid = m_grid->Widget();
        grid->setObjectName(QStringLiteral("LiveGrid"));
        layout->addWidget(grid);
        for (int wnd = 0; wnd < kWindowCount; ++wnd) {
            QWidget* surface = m_grid->Surface(wnd);
            if (!surface)
                continue;
            // The surface's render window: decode ports draw into it by its key.
            CRenderWindow::Attach(surface);
            surface->installEventFilter(this);
            const uint32_t key = CObjectRegistry::Register<QWidget>(surface);
            m_surfaceKeys.push_back(key);
            hub->BindPreviewWindow(surface, key, wnd);
        }
        connect(grid, SIGNAL(sig_wndNumberChanged(int)), this, SLOT(onGridCountChanged(int)));
        connect(grid, SIGNAL(sig_OnWndBtnClick(int,Btn_type_EX)), this, SLOT(slot_OnWndBtnClicked(int,Btn_type_EX)));
        PageWiring::Connect(grid, "sig_activeWnd(int)", parent, "slot_onActiveWnd(int)");
    }
    PageWiring::Connect(this, "sig_addVideoGroup(Video_Channel)", parent, "sig_addVideoGroup(Video_Channel)");
    connect(&m_reconnect, &QTimer::timeout, this, &CDisplayWidget::onReconnectTick);
    const int saved = hub->m_liveWndCount.load();
    setPageNum(saved > 0 ? saved : 4);
}

CDisplayWidget::~CDisplayWidget()
{
    m_reconnect.stop();
    CAppContext* hub = CAppContext::Instance();
    for (int wnd = 0; wnd < kWindowCount && m_grid; ++wnd) {
        CPlayWndInfo* record = hub->PreviewWindow(wnd);
        if (record && record->View() && record->View() == m_grid->Surface(wnd))
            hub->BindPreviewWindow(nullptr, 0, wnd);
    }
    for (uint32_t key : m_surfaceKeys)
        CObjectRegistry::Unregister(key);
}

void CDisplayWidget::setPageNum(int n)
{
    if (n <= 0 || n > kWindowCount)
        return;
    if (m_grid)
        m_grid->SetShowWndNo(n);
    CAppContext* hub = CAppContext::Instance();
    hub->m_liveWndCount = n;
    hub->m_liveShowMode = m_grid ? m_grid->ShowMode() : (n == 1 ? 1 : 0);
}

void CDisplayWidget::onGridCountChanged(int n)
{
    CAppContext* hub = CAppContext::Instance();
    hub->m_liveWndCount = n;
    if (m_grid)
        hub->m_liveShowMode = m_grid->ShowMode();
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

void CDisplayWidget::slot_resetWnd(int wnd)
{
    if (wnd < 0 || wnd >= kWindowCount)
        return;
    m_messages[wnd].clear();
    m_titles[wnd].clear();
    if (m_grid)
        m_grid->ResetWnd(wnd);
}

void CDisplayWidget::slot_startReconnectTimer()
{
    if (!m_reconnect.isActive())
        m_reconnect.start(1000);
}

void CDisplayWidget::onReconnectTick()
{
    // Marked windows are opened again once their devices are online and no
    // open of the channel is outstanding; the mark stays until a successful
    // open result clears it, so a failed open is tried on a later tick.
    CAppContext* hub = CAppContext::Instance();
    CDataManager* store = CDataManager::Instance();
    CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
    bool pending = false;
    for (int wnd = 0; wnd < kWindowCount; ++wnd) {
        CPlayWndInfo* record = hub->PreviewWindow(wnd);
        if (!record || !record->Reconnect())
            continue;
        const PlayWndState s = record->Snapshot();
        StreamState stream;
        const bool outstanding = store->GetStreamState(CDataManager::ChannelKey(s.nDevId, s.nChannel), stream)
                                 && stream.OpenAnswered == 0;
        if (handle && s.nDevId != 0 && !outstanding && store->GetDeviceState(s.nDevId) == DEVICE_STATE_ONLINE) {
            // The stream went with the connection: the record is marked
            // idle (no close is sent) and opened afresh, keeping the mark.
            record->Modify([](PlayWndState& w) {
                w.nState = 0;
                w.nPlayStatus = 0;
            });
            handle->OpenVideo(s.nDevId, s.nChannel, s.nStreamType > 0 ? s.nStreamType : 1, wnd,
                              s.nLiveKind > 0 ? s.nLiveKind : 1, s.nNeverFocus);
        }
        pending = pending || record->Reconnect();
    }
    if (!pending)
        m_reconnect.stop();
}

void CDisplayWidget::slot_SetWndBtnState(int wnd, Btn_type_EX button, int state)
{
    if (m_grid)
        m_grid->SetWndBtnState(wnd, int(button), state);
}

void CDisplayWidget::slot_SetMessage(int wnd, int kind, const QString& text)
{
    (void)kind;
    if (wnd < 0 || wnd >= kWindowCount)
        return;
    m_messages[wnd] = text;
    if (m_grid)
        m_grid->SetMessage(wnd, text);
}

void CDisplayWidget::refreshWndStatus(CPlayWndInfo* wnd)
{
    if (!m_grid)
        return;
    const bool open = wnd && wnd->State() == 1;
    m_grid->SetToolBtnEnable(open, open && wnd->SoundAvailable());
}

void CDisplayWidget::slot_setActiveWnd(int wnd)
{
    if (m_grid && wnd >= 0 && wnd < kWindowCount)
        m_grid->SetActiveWnd(wnd);
}

void CDisplayWidget::slot_SetWindTitle(int wnd, int kind, const QString& title)
{
    (void)kind;
    if (wnd < 0 || wnd >= kWindowCount)
        return;
    m_titles[wnd] = title;
    if (m_grid)
        m_grid->SetTitle(wnd, title);
}

void CDisplayWidget::slot_OnWndBtnClicked(int wnd, Btn_type_EX button)
{
    if (button == BTN_STOP && wnd >= 0 && wnd < kWindowCount) {
        // Closing a window: the handle asks the live module to close its
        // stream and clears the record.
        if (CDeviceViewHandle* handle = CDeviceViewHandle::Instance())
            handle->CloseWindow(wnd, 1);
        else if (CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(wnd))
            record->Reset();
        slot_resetWnd(wnd);
        return;
    }
    CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
    if (button == BTN_RECORD && handle) {
        // The record answer sets the button.
        const int r = handle->ToggleRecord(wnd);
        if (r != 0)
            DebugPrint("live: window %d cannot record (%d: %s)", wnd, r,
                       r == -1 ? "no record folder" : "the record folder's disk is full or missing");
        return;
    }
    DebugPrint("live: window %d button %d is not served yet", wnd, int(button));
}

void CDisplayWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWidget* top = window();
    if (top != this && top != m_watchedTop) {
        if (m_watchedTop)
            m_watchedTop->removeEventFilter(this);
        m_watchedTop = top;
        top->installEventFilter(this);
    }
    ReportSurfaces();
}

bool CDisplayWidget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        ReportSurfaces();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CDisplayWidget::ReportSurfaces()
{
    if (!m_grid)
        return;
    QWidget* top = window();
    for (int wnd = 0; wnd < kWindowCount; ++wnd) {
        QWidget* surface = m_grid->Surface(wnd);
        CRenderWindow* render = surface ? CRenderWindow::Attach(surface) : nullptr;
        if (!render)
            continue;
        SurfaceWindowState state;
        state.client = QRect(surface->mapToGlobal(QPoint(0, 0)), surface->size());
        if (QWindow* handle = top->windowHandle())
            if (QScreen* screen = handle->screen())
                state.screen = screen->name();
        state.pixelRatio = surface->devicePixelRatioF();
        state.visible = surface->isVisible();
        state.minimized = top->isMinimized();
        render->ReportState(state);
    }
}
