#include "pages/live/DisplayWidget.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "pages/live/LiveGrid.h"
#include "pages/shell/PageWiring.h"
#include "platform/DebugOutput.h"
#include "platform/ObjectRegistry.h"

#include <QVBoxLayout>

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
    // Marked windows wait for their devices; the live-video handle opens
    // them once it exists. Until then the mark and the message stay.
    CAppContext* hub = CAppContext::Instance();
    bool pending = false;
    for (int wnd = 0; wnd < kWindowCount; ++wnd) {
        CPlayWndInfo* record = hub->PreviewWindow(wnd);
        pending = pending || (record && record->Reconnect());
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
        // Closing a window: its record is cleared; a stream, once the
        // live-video handle opens them, is closed there.
        if (CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(wnd))
            record->Reset();
        slot_resetWnd(wnd);
        return;
    }
    DebugPrint("live: window %d button %d waits for the live-video handle", wnd, int(button));
}
