#pragma once
// The video window grids the pages use, seen through a few calls. The grid
// library's CViewPane stands behind them; only LiveGridViewPane.cpp includes
// the library's class header and every page talks to the grid through these
// interfaces (buttons as their numbers). The grid's enumerations are the
// engine's own (core/VantorTypes.h takes them from the library's types header).
// The grid's signals keep their names and are connected by signature:
// sig_activeWnd(int), sig_wndNumberChanged(int), sig_OnWndBtnClick(int,Btn_type_EX),
// sig_OnRightMouseClick(int), sig_SendPtzCommand(int,int,int),
// sig_RectanglePoint(int,QPoint,QPoint), sig_SelectRegion(int,QPoint,QPoint),
// sig_ChangeWnd(int,int), sig_DbClickWnd(int), sig_VoiceChanged(int,int).
// GUI thread only.

#include <QString>
#include <QWidget>

class IAlarmVideoGrid;
class IPlaybackGrid;

class ILiveGrid
{
public:
    virtual ~ILiveGrid() = default;
    virtual QWidget* Widget() const = 0;
    virtual QWidget* Surface(int wnd) const = 0;
    virtual void SetShowWndNo(int count) = 0;
    // 0 grid, 1 one window, 2 one window maximised.
    virtual int ShowMode() const = 0;
    virtual int CurrentWnd() const = 0;
    virtual void SetActiveWnd(int wnd) = 0;
    virtual void ResetWnd(int wnd) = 0;
    virtual void SetWndBtnState(int wnd, int button, int state) = 0;
    virtual void SetTitle(int wnd, const QString& text) = 0;
    virtual void SetMessage(int wnd, const QString& text) = 0;
    virtual void SetVoiceValue(int wnd, int volume) = 0;
    virtual void SetToolBtnEnable(bool enable, bool audioEnable) = 0;
    // Mouse mode of a window: -1 reset, 0 plain, 1 PTZ simulation, 2 region.
    virtual void SetFunctionParam(int wnd, int mode) = 0;
};

namespace LiveGrids {

// A grid of the library: kind 0 live (64 windows), 1 alarm, 2 playback.
ILiveGrid* MakeGrid(QWidget* parent, int kind, int count);
// The alarm-video pop-up's grid (kind 1, 9 windows).
IAlarmVideoGrid* MakeAlarmGrid(QWidget* parent);
// The playback window's grid (kind 2, 9 windows).
IPlaybackGrid* MakePlaybackGrid(QWidget* parent);
// The language file the grids read their texts from.
void SetLanguageFile(const QString& path);

} // namespace LiveGrids
