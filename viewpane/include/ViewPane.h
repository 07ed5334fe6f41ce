// CViewPane: the grid of video windows of the live page (64 live windows), the
// alarm-video pop-up (9 alarm windows) and the playback window (9 playback
// windows).
//
// The grid owns a fixed number of window frames, lays a chosen number of them
// out in one of a fixed set of layouts, keeps one of them active, maximises a
// window on double click, lets the operator swap two live windows by dragging,
// carries the tool bar of its kind and reports every user action through its
// signals. It draws no video: the caller takes each window's surface with
// GetHWND and feeds it through the frame seam (FrameSeam.h).
//
// Threads: everything here runs on the GUI thread, except the static PostFrame
// and PostFileEnd, which any thread may call. The grid takes no locks of its own
// on the GUI thread and calls nothing of the main program.

#ifndef VIEWPANE_VIEWPANE_H
#define VIEWPANE_VIEWPANE_H

#include "FrameSeam.h"
#include "ViewPaneTypes.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

class CVideoWidget;
class CMonitorToolBar;
class CPlaybackToolBar;

class VIEWPANE_EXPORT CViewPane : public QWidget
{
    Q_OBJECT

public:
    explicit CViewPane(QWidget* parent = nullptr, _WND_TYPE type = WND_MONITOR, int count = 64);
    virtual ~CViewPane();

    // The surface widget (a QWidget) of window n; null outside 0 .. count - 1.
    void* GetHWND(int n);
    void GetShowMode(__WND_SHOW_MODE& mode);
    int GetCurrentWnd();
    // Speed text of the active playback window; empty when none is active.
    QString GetSpeedInfo();

    // Layout size: how many windows are laid out (1, 4, 6, 7, 8, 9, 10, 13, 16,
    // 19, 20, 25, 36, 49, 64 have their layouts). Sizes below 0 or above the
    // window count are ignored.
    void SetShowWndNo(int n);
    void SetActiveWnd(int n);
    void ResetWnd(int n);
    void SetToolBtnEnable(bool enable, bool audioEnable);
    void SetWndBtnState(int n, Btn_type_EX button, int state);
    // Mouse mode of window n: 0 plain with drag-to-swap, -1 plain without it,
    // 1 mouse PTZ and wheel zoom, 2 rectangle selection.
    void SetFunctionParam(int n, int mode);
    void SetTitle(int n, QString text);
    void SetMessage(int n, QString text);
    void SetSpeedInfo(int n, int speed);
    void SetProgressValue(int n, int value);
    // Volume of the active window's bar; n -1 also names the active window.
    void SetVoiceValue(int n, int volume);
    void ChangePlaybackViewType(PlaybackViewType type);
    void GetSelectedTime(short& startHour, short& startMinute, short& startSecond,
                         short& endHour, short& endMinute, short& endSecond);
    void SetTimerSliderPose(short& hour, short& minute, short& second);
    // 86400 colours, one per second of the day (0xAARRGGBB, alpha ignored).
    // The array is copied; null is ignored.
    void SetTimerPeriod(unsigned int* colours);

    // The language file of the grid's texts; the first non-empty path is kept.
    static void SetLanguageFile(QString path);

    // Thread-safe parts of the frame seam (FrameSeam.h).
    static bool PostFrame(void* surface, const QImage& frame);
    static bool PostFileEnd(void* surface);

Q_SIGNALS:
    void sig_wndNumberChanged(int n);
    void sig_activeWnd(int n);
    void sig_OnRightMouseClick(int n);
    void sig_OnWndBtnClick(int n, Btn_type_EX button);
    void sig_OnDbWndClick(int n);
    void sig_SliderMoved(int n, int value);
    void sig_SendPtzCommand(int n, int direction, int state);
    void sig_RectanglePoint(int n, QPoint from, QPoint to);
    void sig_SelectRegion(int n, QPoint from, QPoint to);
    void sig_DbClickWnd(int n);
    void sig_VoiceChanged(int n, int volume);
    void sig_TimerSliderdbClicked(int n);
    void sig_TimerSliderReleased(int n);
    void sig_ChangeViewType(int type);
    void sig_ChangeWnd(int from, int to);

public Q_SLOTS:
    void slot_changePageNo(int n);

private Q_SLOTS:
    void slot_setActiveWnd(int n);
    void slot_OnRightMouseClick(int n);
    void slot_OnWndBtnClicked(int n, Btn_type_EX button);
    void slot_OnWndBtnClicked(Btn_type_EX button);
    void slot_dbWndClick(int n, int flag);
    void slot_SliderMoved(int value);
    void slot_VoiceChanged(int volume);
    void slot_TimerSliderMoved();
    void slot_TimerSliderDbClick();
    void slot_MouseBtnRelease();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CVideoWidget* Frame(int n) const;
    void updatePages();
    void CalcPageRect(QRect& out, int j, const QRect& area);
    int PointAtTheWind(const QPoint& globalPos) const;

    int m_wndCount;
    int m_showWndNo;
    QList<CVideoWidget*> m_wndList;
    __WND_SHOW_MODE m_showMode;
    int m_activeWnd;
    _WND_TYPE m_wndType;
    CMonitorToolBar* m_monitorToolBar;
    CPlaybackToolBar* m_playbackToolBar;
    QRect m_wndRect;
    QMap<int, int> m_dragEnable;
    bool m_dragging;
    int m_dragSource;
};

#endif
