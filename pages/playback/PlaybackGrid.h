#pragma once
// The nine-window playback grid, seen through the calls the playback window
// makes. The grid library's CViewPane (kind 2, playback, with its playback
// tool bar and timer slider) is put behind it with PlaybackGridFor<CViewPane>
// (LiveGrids::MakePlaybackGrid); tests put a stand-in grid of their own
// behind it the same way.
//
// The grid widget reports the operator's actions through its signals, which
// the playback window connects by signature: sig_activeWnd(int),
// sig_SliderMoved(int,int), sig_VoiceChanged(int,int),
// sig_OnWndBtnClick(int,Btn_type_EX), sig_OnRightMouseClick(int),
// sig_RectanglePoint(int,QPoint,QPoint), sig_SelectRegion(int,QPoint,QPoint),
// sig_TimerSliderdbClicked(int), sig_TimerSliderReleased(int).
// GUI thread only.

#include <QString>
#include <QWidget>

#include "core/VantorTypes.h"

class IPlaybackGrid
{
public:
    virtual ~IPlaybackGrid() = default;
    // The grid widget (a child of the playback window, owned through Qt).
    virtual QWidget* Widget() const = 0;
    // The video surface of a window, null outside the grid.
    virtual QWidget* Surface(int wnd) const = 0;
    virtual void SetShowWndNo(int count) = 0;
    virtual void ResetWnd(int wnd) = 0;
    virtual void SetWndBtnState(int wnd, int button, int state) = 0;
    virtual void SetToolBtnEnable(bool enable, bool audio) = 0;
    virtual void SetVoiceValue(int wnd, int volume) = 0;
    virtual void SetMessage(int wnd, const QString& text) = 0;
    virtual void SetProgressValue(int wnd, int value) = 0;
    virtual void SetSpeedInfo(int wnd, int speed) = 0;
    // 0 progress slider, 1 day/hour timer slider.
    virtual void ChangePlaybackViewType(int type) = 0;
    // 0 plain, 2 rectangle selection.
    virtual void SetFunctionParam(int wnd, int mode) = 0;
    // 86400 colours (one per second of the day); the grid copies them.
    virtual void SetTimerPeriod(const uint32_t* colours) = 0;
    virtual void SetTimerSliderPose(int hour, int minute, int second) = 0;
    // The hour, minute and second selected on the timer slider.
    virtual void GetSelectedTime(int& hour, int& minute, int& second) = 0;
};

// Puts any grid class with the CViewPane calls behind the interface.
template <class Grid>
class PlaybackGridFor : public IPlaybackGrid
{
public:
    explicit PlaybackGridFor(Grid* grid) : m_grid(grid) {}
    QWidget* Widget() const override { return m_grid; }
    QWidget* Surface(int wnd) const override { return static_cast<QWidget*>(m_grid->GetHWND(wnd)); }
    void SetShowWndNo(int count) override { m_grid->SetShowWndNo(count); }
    void ResetWnd(int wnd) override { m_grid->ResetWnd(wnd); }
    void SetWndBtnState(int wnd, int button, int state) override
    {
        m_grid->SetWndBtnState(wnd, static_cast<Btn_type_EX>(button), state);
    }
    void SetToolBtnEnable(bool enable, bool audio) override { m_grid->SetToolBtnEnable(enable, audio); }
    void SetVoiceValue(int wnd, int volume) override { m_grid->SetVoiceValue(wnd, volume); }
    void SetMessage(int wnd, const QString& text) override { m_grid->SetMessage(wnd, text); }
    void SetProgressValue(int wnd, int value) override { m_grid->SetProgressValue(wnd, value); }
    void SetSpeedInfo(int wnd, int speed) override { m_grid->SetSpeedInfo(wnd, speed); }
    void ChangePlaybackViewType(int type) override
    {
        m_grid->ChangePlaybackViewType(static_cast<PlaybackViewType>(type));
    }
    void SetFunctionParam(int wnd, int mode) override { m_grid->SetFunctionParam(wnd, mode); }
    void SetTimerPeriod(const uint32_t* colours) override
    {
        m_grid->SetTimerPeriod(const_cast<unsigned int*>(reinterpret_cast<const unsigned int*>(colours)));
    }
    void SetTimerSliderPose(int hour, int minute, int second) override
    {
        short h = short(hour), m = short(minute), s = short(second);
        m_grid->SetTimerSliderPose(h, m, s);
    }
    void GetSelectedTime(int& hour, int& minute, int& second) override
    {
        short h = 0, m = 0, s = 0, eh = 0, em = 0, es = 0;
        m_grid->GetSelectedTime(h, m, s, eh, em, es);
        hour = h;
        minute = m;
        second = s;
    }

private:
    Grid* m_grid;
};
