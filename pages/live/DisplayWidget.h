#pragma once
// CDisplayWidget: the live page, the grid of 64 live windows, and the one
// place where the grid's signals become work: tool-bar buttons (close,
// record all, stop all, capture, sound), mouse PTZ, region rectangles
// (notifications 170 and 171), windows dragged onto each other (request
// 156), double clicks, layout changes, the window's context menu and the
// reconnect timer that reopens windows whose device came back.
//
// It binds the state hub's 64 live window records to the grid's surfaces
// (by registry key), keeps the layout's window count and show mode in the
// state hub, and shows titles and messages the main window sends. Records
// that name a window carry the surface's registry key and the window
// number, never an address.
//
// What it uses of the main window (its send path, the prompt box, the menu
// runner, the video-group name dialog, the PTZ sender, the clock) comes as
// LivePagePorts (the installed ones, or those its owner sets); every empty
// entry has a default that shows nothing and sends nothing.
//
// Constructed with the main window as parent: it passes its own
// sig_addVideoGroup(Video_Channel) on to the parent's signal of that name,
// reports the active window to the parent's slot_onActiveWnd(int) and the
// grid's volume to its slot_setDecVoice(int,int). GUI thread only.

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "core/DataTypes.h"
#include "core/LogicMsg.h"
#include "core/VantorTypes.h"

class CPlayWndInfo;
class ILiveGrid;
class QAction;
class QMenu;

struct LivePagePorts {
    // The main window's send path (SendMsgToLogic). Default: nothing sent.
    std::function<int(LogicMsg& msg)> send;
    // The prompt box: 1 after OK. Default: 0 (as if cancelled).
    std::function<int(const QString& text, const QString& title, bool okOnly, int iconKind)> ask;
    // Runs a menu at a position and returns the chosen action, which it has
    // triggered. Default: QMenu::exec.
    std::function<QAction*(QMenu* menu, const QPoint& at)> runMenu;
    // The video-group name dialog: true and the name when accepted; it is
    // offered the existing video-group names. Default: an editable list.
    std::function<bool(const QStringList& existing, QString& name)> askVideoGroupName;
    // A PTZ command on the active window's camera (code, stop flag, value).
    // Default: nothing sent.
    std::function<void(int code, int stop, int value)> sendPtz;
    // Stops the live sound of every player library. Default: the decode
    // port pool's.
    std::function<void()> stopAllPlayerSound;
    // The window's sound (or other state the option panel shows) changed:
    // the main window refreshes the option panel when it is the active
    // window (slot_freshRtMonitor). Default: nothing.
    std::function<void(int wnd)> freshRtMonitor;
    // The local time of snapshot names. Default: the system clock.
    std::function<QDateTime()> now;
};

class CDisplayWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWindowCount = 64;
    // Ticks of an offline device between two "connecting" messages.
    static constexpr int kMessageTicks = 10;

    static void InstallPorts(const LivePagePorts& ports);
    static LivePagePorts InstalledPorts();

    // The page starts with the installed ports; its owner may replace them.
    explicit CDisplayWidget(QWidget* parent = nullptr);
    ~CDisplayWidget() override;
    void SetPorts(const LivePagePorts& ports) { m_ports = ports; }

    void SetVoiceValue(int level);
    // The mouse function of a live window (0 plain, PTZ simulation, region
    // enlarge), in the grid and in the window's record. GUI thread.
    void SetFunctionMode(int wnd, int mode);
    ILiveGrid* Grid() const { return m_grid.get(); }
    bool ReconnectTimerRunning() const { return m_reconnect.isActive(); }
    // The window's message and title as last set (for tests and the main window).
    QString Message(int wnd) const;
    QString WindowTitle(int wnd) const;
    // The grid function mode last given to a window (-1 at start).
    int GridFunctionMode(int wnd) const;
    // The snapshot file of a window; empty without open video or device.
    QString SnapshotPath(int wnd) const;
    // Talk with a device did not start: the prompt box says why (the
    // answer's result and its TalkStartFailure reason). GUI thread.
    void TalkNotStarted(int device, int result, int reason);
    // The operator's picture was not saved: said in the prompt box.
    void SnapshotNotTaken(int device, int channel, bool driveFull);
    // The words of that prompt for a device of that name.
    static QString TalkFailureText(int result, int reason, const QString& deviceName);

signals:
    void sig_addVideoGroup(Video_Channel channel);

public slots:
    void setPageNum(int n);
    void onWndNumberChanged(int n);
    void slot_setActiveWnd(int wnd);
    void slot_OnWndBtnClicked(int wnd, Btn_type_EX button);
    void slot_resetWnd(int wnd);
    void slot_TimerOut();
    void slot_startReconnectTimer();
    void slot_SetWndBtnState(int wnd, Btn_type_EX button, int state);
    void slot_SetMessage(int wnd, int kind, const QString& text);
    void slot_SetWindTitle(int wnd, int kind, const QString& title);
    void slot_OnRBtnWnd(int wnd);
    void slot_OnMenuTriggered(QAction* action);
    void slot_OnPTZSend(int wnd, int direction, int stop);
    void slot_RectanglePoint(int wnd, QPoint p1, QPoint p2);
    void slot_ExchangeDisplay(int src, int dst);
    void slot_RealRange(int wnd, QPoint p1, QPoint p2);
    void slot_DbClickWnd(int wnd);
    void refreshWndStatus(CPlayWndInfo* wnd);

protected:
    // Where the surfaces are goes to their render windows whenever a surface
    // or the top-level window moves, resizes, shows, hides or changes state.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ReportSurfaces();
    // With VANTOR_FRAME_STATS naming a file, once a second: one line per
    // open window, "<window> <frames presented> <frames delivered>".
    void WriteFrameStats();
    int Send(LogicMsg& msg);
    int Ask(const char* textKey, const char* titleKey, bool okOnly, int iconKind);
    // Tells the operator why a recording or a snapshot was not asked for
    // (a CDeviceViewHandle::LocalFileResult); nothing for the others.
    void LocalFilePrompt(int result);
    void SendRect(int command, int wnd, const QPoint& p1, const QPoint& p2);
    void ToggleSound(int wnd);
    void SaveAsVideoGroup(int wnd);
    uint32_t SurfaceKey(int wnd) const;

    LivePagePorts m_ports;
    std::unique_ptr<ILiveGrid> m_grid;
    QPointer<QWidget> m_watchedTop;
    std::vector<uint32_t> m_surfaceKeys;
    QTimer m_reconnect;
    QTimer m_statsTimer;
    QString m_statsPath;
    std::array<int32_t, kWindowCount> m_reconnectCounters{};
    std::array<int, kWindowCount> m_gridModes{};
    QStringList m_messages;
    QStringList m_titles;
};
