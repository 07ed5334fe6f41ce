#pragma once
// CDisplayWidget: the live page, the grid of 64 live windows. It binds the
// state hub's 64 live window records to the grid's surfaces (by registry
// key), keeps the layout's window count and show mode in the state hub (so
// the saved live view survives a start and a close), shows titles and
// messages the main window sends, and runs the reconnect timer that reopens
// windows marked for it, through the device view handle, once their devices
// are online. Each surface gets its render window, which decode ports draw
// into.
//
// Constructed with the main window as parent: it passes its own
// sig_addVideoGroup(Video_Channel) on to the parent's signal of that name
// and reports the active window to the parent's slot_onActiveWnd(int).
// GUI thread only.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

#include "core/DataTypes.h"
#include "core/VantorTypes.h"

class CPlayWndInfo;
class ILiveGrid;

class CDisplayWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWindowCount = 64;

    explicit CDisplayWidget(QWidget* parent = nullptr);
    ~CDisplayWidget() override;

    // Shows n windows and keeps n and the show mode in the state hub.
    void setPageNum(int n);
    void SetVoiceValue(int level);
    ILiveGrid* Grid() const { return m_grid.get(); }
    bool ReconnectTimerRunning() const { return m_reconnect.isActive(); }
    // The window's message as last set (for tests and the main window).
    QString Message(int wnd) const;
    QString WindowTitle(int wnd) const;

signals:
    void sig_addVideoGroup(Video_Channel channel);

public slots:
    void slot_resetWnd(int wnd);
    void slot_startReconnectTimer();
    void slot_SetWndBtnState(int wnd, Btn_type_EX button, int state);
    void slot_SetMessage(int wnd, int kind, const QString& text);
    void refreshWndStatus(CPlayWndInfo* wnd);
    void slot_setActiveWnd(int wnd);
    void slot_SetWindTitle(int wnd, int kind, const QString& title);
    void slot_OnWndBtnClicked(int wnd, Btn_type_EX button);

protected:
    // Where the surfaces are goes to their render windows whenever a surface
    // or the top-level window moves, resizes, shows, hides or changes state.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void onGridCountChanged(int n);
    void onReconnectTick();

private:
    void ReportSurfaces();

    std::unique_ptr<ILiveGrid> m_grid;
    QPointer<QWidget> m_watchedTop;
    std::vector<uint32_t> m_surfaceKeys;
    QTimer m_reconnect;
    QStringList m_messages;
    QStringList m_titles;
};
