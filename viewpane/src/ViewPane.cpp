/*
 * Builds a grid of video windows with a tool bar to suit its type and passes requests and events
 * between them and the program. Page changes, resizes and double clicks alter m_showWndNo,
 * m_wndRect or m_showMode, and updatePages lays out the frames from these and m_activeWnd. Most
 * tool bar signals carry no window, so the grid adds the active one before sending them on. In a
 * monitor grid an event filter on the frames also lets the user drag one window onto another.
 */
#include "ViewPane.h"

#include "CMonitorToolBar.h"
#include "CPlaybackToolBar.h"
#include "CVideoWidget.h"
#include "GridLayout.h"
#include "LanguageMap.h"
#include "QMyLabel.h"
#include "QSubWidget.h"
#include "StyleSettings.h"
#include "SurfaceRegistry.h"
#include "ViewPaneEnv.h"

#include <QMouseEvent>
#include <QResizeEvent>

CViewPane::CViewPane(QWidget* parent, _WND_TYPE type, int count)
    : QWidget(parent)
    , m_wndCount(count > 0 ? count : 0)
    , m_showWndNo(0)
    , m_showMode(SHOW_GRID)
    , m_activeWnd(-1)
    , m_wndType(type)
    , m_monitorToolBar(nullptr)
    , m_playbackToolBar(nullptr)
    , m_dragging(false)
    , m_dragSource(0)
{
    // Taken before the frames are built, so that they find settings which stay alive as long as
    // the grid holds its reference.
    StyleSettings::Retain();

    for (int i = 0; i < m_wndCount; ++i) {
        CVideoWidget* frame = nullptr;
        switch (m_wndType) {
        case WND_MONITOR:
            frame = new CMonitorWidget(this, i);
            break;
        case WND_ALARM:
            frame = new CAlarmWidget(this, i);
            break;
        case WND_PLAYBACK:
            frame = new CPlaybackWidget(this, i);
            break;
        }
        if (!frame)
            break;
        frame->hide();
        m_wndList.append(frame);
        if (m_wndType == WND_MONITOR) {
            frame->installEventFilter(this);
            m_dragEnable.insert(i, 1);
        }
    }

    if (m_wndType == WND_MONITOR) {
        m_monitorToolBar = new CMonitorToolBar(this);
        // The layout slot is connected before the signal and Qt calls them in that order, so
        // listeners hear of a new count when the frames are already placed.
        connect(m_monitorToolBar, &CMonitorToolBar::changePageNum, this, &CViewPane::slot_changePageNo);
        connect(m_monitorToolBar, &CMonitorToolBar::changePageNum, this, &CViewPane::sig_wndNumberChanged);
        connect(m_monitorToolBar, &CMonitorToolBar::wndBtnClicked, this,
                qOverload<Btn_type_EX>(&CViewPane::slot_OnWndBtnClicked));
        connect(m_monitorToolBar, &CMonitorToolBar::voiceChanged, this, &CViewPane::slot_VoiceChanged);
    } else if (m_wndType == WND_PLAYBACK) {
        m_playbackToolBar = new CPlaybackToolBar(this);
        connect(m_playbackToolBar, &CPlaybackToolBar::wndBtnClicked, this,
                qOverload<Btn_type_EX>(&CViewPane::slot_OnWndBtnClicked));
        connect(m_playbackToolBar, &CPlaybackToolBar::voiceChanged, this, &CViewPane::slot_VoiceChanged);
        connect(m_playbackToolBar, &CPlaybackToolBar::playposeChanged, this, &CViewPane::slot_SliderMoved);
        connect(m_playbackToolBar, &CPlaybackToolBar::sig_TimerSliderMoved, this, &CViewPane::slot_TimerSliderMoved);
        connect(m_playbackToolBar, &CPlaybackToolBar::sig_TimerSliderDbClicked, this,
                &CViewPane::slot_TimerSliderDbClick);
    }
}

CViewPane::~CViewPane()
{
    StyleSettings::Release();
    qCDebug(lcViewPane) << "~CViewPane";
}

// Searches by the frame's own Index, not by its place in the list. A number out of range gives
// null, and so does the -1 that stands for no active window, so callers can pass m_activeWnd as it
// is and test the result.
CVideoWidget* CViewPane::Frame(int n) const
{
    if (n < 0 || n >= m_wndCount)
        return nullptr;
    for (CVideoWidget* frame : m_wndList) {
        if (frame->Index() == n)
            return frame;
    }
    return nullptr;
}

void* CViewPane::GetHWND(int n)
{
    CVideoWidget* frame = Frame(n);
    if (!frame)
        return nullptr;
    // The pointer becomes a QWidget* before its type is lost, so a receiver has to cast it back to
    // QWidget* and not to the surface's own class.
    return static_cast<void*>(static_cast<QWidget*>(frame->GetSurface()));
}

void CViewPane::GetShowMode(__WND_SHOW_MODE& mode)
{
    mode = m_showMode;
}

int CViewPane::GetCurrentWnd()
{
    return m_activeWnd;
}

QString CViewPane::GetSpeedInfo()
{
    CVideoWidget* frame = Frame(m_activeWnd);
    return frame ? frame->GetSpeedInfo() : QString();
}

void CViewPane::SetShowWndNo(int n)
{
    if (m_monitorToolBar)
        m_monitorToolBar->SetShowWndNo(n);
    slot_changePageNo(n);
}

void CViewPane::SetActiveWnd(int n)
{
    slot_setActiveWnd(n);
}

void CViewPane::ResetWnd(int n)
{
    if (n == m_activeWnd)
        SetToolBtnEnable(false, false);
    if (CVideoWidget* frame = Frame(n))
        frame->ResetWnd();
}

void CViewPane::SetToolBtnEnable(bool enable, bool audioEnable)
{
    if (m_monitorToolBar)
        m_monitorToolBar->SetToolBtnEnable(enable, audioEnable);
    else if (m_playbackToolBar)
        m_playbackToolBar->SetToolBtnEnable(enable, audioEnable);
}

// The tool bar is touched when n is the active window; the record, audio and play states go to the
// frame of n whether it is active or not.
void CViewPane::SetWndBtnState(int n, Btn_type_EX button, int state)
{
    if (n == m_activeWnd) {
        if (m_monitorToolBar)
            m_monitorToolBar->setWndBtnState(button, state);
        else if (m_playbackToolBar)
            m_playbackToolBar->SetWndBtnState(button, state);
    }
    if (n != -1 && (button == BTN_RECORD || button == BTN_AUDIO || button == BTN_PLAY)) {
        if (CVideoWidget* frame = Frame(n))
            frame->SetBtnCheck(button, state != 0);
    }
}

void CViewPane::SetFunctionParam(int n, int mode)
{
    CVideoWidget* frame = Frame(n);
    if (!frame)
        return;
    frame->SetFunctionParam(mode);
    // Mode 0 alone allows dragging a window, since PTZ and rectangle selection need the held
    // button for themselves; -1 turns dragging off too.
    m_dragEnable[n] = mode == 0 ? 1 : 0;
}

void CViewPane::SetTitle(int n, QString text)
{
    if (CVideoWidget* frame = Frame(n))
        frame->SetWndMesInfo(MSG_TITLE, 0, text);
}

void CViewPane::SetMessage(int n, QString text)
{
    if (CVideoWidget* frame = Frame(n))
        frame->SetWndMesInfo(MSG_TEXT, 0, text);
}

void CViewPane::SetSpeedInfo(int n, int speed)
{
    if (CVideoWidget* frame = Frame(n))
        frame->SetWndMesInfo(MSG_SPEED, speed, QString());
}

void CViewPane::SetProgressValue(int n, int value)
{
    if (m_playbackToolBar && n == m_activeWnd)
        m_playbackToolBar->SetProgressValue(value);
}

void CViewPane::SetVoiceValue(int n, int volume)
{
    // With -1 the volume is set whichever window is active.
    if (n != m_activeWnd && n != -1)
        return;
    if (m_monitorToolBar)
        m_monitorToolBar->setVoiceValue(volume);
    else if (m_playbackToolBar)
        m_playbackToolBar->SetVoiceValue(volume);
}

void CViewPane::ChangePlaybackViewType(PlaybackViewType type)
{
    if (m_playbackToolBar)
        m_playbackToolBar->ChangePlaybackViewType(type);
}

// Without a playback tool bar the six values stay as the caller left them, so they should be
// initialised beforehand.
void CViewPane::GetSelectedTime(short& startHour, short& startMinute, short& startSecond, short& endHour,
                                short& endMinute, short& endSecond)
{
    if (m_playbackToolBar)
        m_playbackToolBar->GetSelectedTime(startHour, startMinute, startSecond, endHour, endMinute, endSecond);
}

void CViewPane::SetTimerSliderPose(short& hour, short& minute, short& second)
{
    if (m_playbackToolBar)
        m_playbackToolBar->SetTimerSliderPose(hour, minute, second);
}

void CViewPane::SetTimerPeriod(unsigned int* colours)
{
    if (m_playbackToolBar && colours)
        m_playbackToolBar->SetTimerPeriod(colours);
}

void CViewPane::SetLanguageFile(QString path)
{
    LanguageMap::SetFile(path);
}

bool CViewPane::PostFrame(void* surface, const QImage& frame)
{
    return viewpane::SurfaceRegistry::PostFrame(surface, frame);
}

bool CViewPane::PostFileEnd(void* surface)
{
    return viewpane::SurfaceRegistry::PostFileEnd(surface);
}

// Accepts 0 to m_wndCount; the current count or a number out of range just repaints, so an
// enlarged window stays enlarged. Going from 9 to 4 hides frames 4 to 8, and an active window of 6
// gives way to 0.
void CViewPane::slot_changePageNo(int n)
{
    if (n == m_showWndNo || n > m_wndCount || n < 0) {
        update();
        return;
    }
    for (int j = n; j < m_showWndNo; ++j) {
        if (CVideoWidget* frame = Frame(j))
            frame->hide();
    }
    // Has to be set before updatePages, which loops up to it and passes it on to CellRect.
    m_showWndNo = n;
    if (m_activeWnd >= n || m_activeWnd == -1)
        slot_setActiveWnd(0);
    m_showMode = n == 1 ? SHOW_SINGLE : SHOW_GRID;
    updatePages();
    update();
}

void CViewPane::updatePages()
{
    switch (m_showMode) {
    case SHOW_GRID:
        for (int j = 0; j < m_showWndNo; ++j) {
            CVideoWidget* frame = Frame(j);
            if (!frame)
                continue;
            QRect cell;
            CalcPageRect(cell, j, m_wndRect);
            frame->setGeometry(cell);
            frame->show();
        }
        break;
    case SHOW_SINGLE:
        if (CVideoWidget* frame = Frame(0)) {
            frame->setGeometry(m_wndRect);
            frame->show();
        }
        break;
    // The active window is the one enlarged here, so a change of m_activeWnd shows at the next
    // layout, such as a resize.
    case SHOW_MAXIMIZED:
        for (int j = 0; j < m_showWndNo; ++j) {
            CVideoWidget* frame = Frame(j);
            if (!frame)
                continue;
            if (j == m_activeWnd) {
                frame->setGeometry(m_wndRect);
                frame->show();
            } else {
                frame->hide();
            }
        }
        break;
    }
}

void CViewPane::CalcPageRect(QRect& out, int j, const QRect& area)
{
    out = viewpane::CellRect(m_showWndNo, j, area);
}

// m_wndRect is the area left for the frames and has to be set before updatePages runs. The tool
// bar pointers are used unchecked because the constructor makes the bar for the same m_wndType.
void CViewPane::resizeEvent(QResizeEvent* event)
{
    const int W = event->size().width();
    const int H = event->size().height();
    switch (m_wndType) {
    case WND_MONITOR: {
        const StyleSettings* style = StyleSettings::Instance();
        const int b = style->m_barHeight;
        int top = 0;
        if (style->m_barPlace == 0) {
            m_monitorToolBar->setGeometry(0, 0, W, b);
            top = b;
        } else {
            m_monitorToolBar->setGeometry(0, H - b, W, b);
        }
        // The height is read back from the bar, as its own size limits may override b. In a grid
        // of 800 x 600 with a bar 28 high on top, the area starts at y 28 and is 572 high.
        m_wndRect = QRect(0, top, W, H - m_monitorToolBar->height());
        break;
    }
    case WND_ALARM:
        m_wndRect = QRect(0, 0, W, H);
        break;
    case WND_PLAYBACK: {
        const int p = m_playbackToolBar->height();
        m_playbackToolBar->move(0, H - p);
        m_playbackToolBar->resize(W, H);
        const int edge = m_showMode == SHOW_MAXIMIZED ? 1 : 0;
        m_wndRect = QRect(edge, edge, W, H - p);
        break;
    }
    }
    updatePages();
    QWidget::resizeEvent(event);
}

// m_activeWnd is updated before the signal goes out, so a listener that calls GetCurrentWnd gets
// the new number. Passing -1 clears the old frame and leaves no window active.
void CViewPane::slot_setActiveWnd(int n)
{
    if (n == m_activeWnd)
        return;
    if (CVideoWidget* frame = Frame(n))
        frame->SetActive(true);
    if (CVideoWidget* old = Frame(m_activeWnd))
        old->SetActive(false);
    m_activeWnd = n;
    emit sig_activeWnd(n);
}

void CViewPane::slot_OnRightMouseClick(int n)
{
    emit sig_OnRightMouseClick(n);
}

void CViewPane::slot_OnWndBtnClicked(int n, Btn_type_EX button)
{
    emit sig_OnWndBtnClick(n, button);
}

// The tool bar names no window, so the click goes to the active one; it is dropped when there is
// none or it lies beyond the shown count.
void CViewPane::slot_OnWndBtnClicked(Btn_type_EX button)
{
    if (m_activeWnd >= 0 && m_activeWnd < m_showWndNo)
        emit sig_OnWndBtnClick(m_activeWnd, button);
}

// Switches between the grid and one enlarged window. A flag of 1 leaves the layout as it is, and
// so does SHOW_SINGLE, where the window already fills the area. sig_DbClickWnd goes out in each
// case, after the layout change.
void CViewPane::slot_dbWndClick(int n, int flag)
{
    if (flag != 1) {
        if (m_showMode == SHOW_GRID) {
            CVideoWidget* target = Frame(n);
            if (target) {
                for (int j = 0; j < m_showWndNo; ++j) {
                    if (CVideoWidget* frame = Frame(j))
                        frame->hide();
                }
                target->setGeometry(m_wndRect);
                target->show();
                m_showMode = SHOW_MAXIMIZED;
            }
        } else if (m_showMode == SHOW_MAXIMIZED) {
            m_showMode = SHOW_GRID;
            updatePages();
        }
    }
    emit sig_DbClickWnd(n);
}

void CViewPane::slot_SliderMoved(int value)
{
    emit sig_SliderMoved(m_activeWnd, value);
}

void CViewPane::slot_VoiceChanged(int volume)
{
    emit sig_VoiceChanged(m_activeWnd, volume);
}

void CViewPane::slot_TimerSliderMoved()
{
    emit sig_TimerSliderReleased(m_activeWnd);
}

void CViewPane::slot_TimerSliderDbClick()
{
    emit sig_TimerSliderdbClicked(m_activeWnd);
}

void CViewPane::slot_MouseBtnRelease()
{
}

// Works in global coordinates, so it does not matter which frame delivered the event. A single or
// enlarged window gives -1, which keeps a drag from starting there.
int CViewPane::PointAtTheWind(const QPoint& globalPos) const
{
    if (m_showMode == SHOW_SINGLE || m_showMode == SHOW_MAXIMIZED)
        return -1;
    for (int j = 0; j < m_showWndNo; ++j) {
        const CVideoWidget* frame = Frame(j);
        if (!frame)
            continue;
        const QRect global(mapToGlobal(frame->geometry().topLeft()), frame->geometry().size());
        if (global.contains(globalPos))
            return frame->Index();
    }
    return -1;
}

// A press notes the window under the mouse, moves show the drag cursor on it, and the release
// looks for the window below. Pressing in window 0 and releasing over 3 emits sig_ChangeWnd(0, 3);
// the grid itself moves no frame. The events are passed on in any case.
bool CViewPane::eventFilter(QObject* watched, QEvent* event)
{
    if (m_wndType == WND_MONITOR) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const int w = PointAtTheWind(static_cast<QMouseEvent*>(event)->globalPos());
            if (w == -1) {
                m_dragging = false;
            } else {
                m_dragging = m_dragEnable.value(w, 0) != 0;
                m_dragSource = w;
            }
            break;
        }
        case QEvent::MouseMove:
            if (m_dragging) {
                if (CVideoWidget* source = Frame(m_dragSource))
                    source->SetPtzCursor(11);
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_dragging) {
                // Qt keeps sending mouse events to the widget where the button went down, so a
                // release over another window still arrives from the source and the target has to
                // be found by position.
                const int t = PointAtTheWind(static_cast<QMouseEvent*>(event)->globalPos());
                if (t != -1 && t != m_dragSource) {
                    emit sig_ChangeWnd(m_dragSource, t);
                    if (CVideoWidget* target = Frame(t))
                        target->SetPtzCursor(12);
                } else if (CVideoWidget* source = Frame(m_dragSource)) {
                    source->SetPtzCursor(12);
                }
                m_dragging = false;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
