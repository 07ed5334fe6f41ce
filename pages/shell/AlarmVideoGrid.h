#pragma once
// The window grid of the alarm-video pop-up, seen through the few calls the
// pop-up makes. The grid library's CViewPane (kind 1, alarm, 9 windows) is
// put behind it with AlarmVideoGridFor<CViewPane>; tests put a stand-in grid
// of their own behind it the same way.
//
// The grid widget reports a window's stop button through its signal
// "sig_OnWndBtnClick(int,Btn_type_EX)", which the pop-up connects by
// signature. GUI thread only.

#include <QString>
#include <QWidget>

class IAlarmVideoGrid
{
public:
    virtual ~IAlarmVideoGrid() = default;
    // The grid widget, a child of the pop-up (owned by it through Qt).
    virtual QWidget* Widget() const = 0;
    // The video surface of a window, null outside the grid.
    virtual QWidget* Surface(int wnd) const = 0;
    virtual void SetShowWndNo(int count) = 0;
    virtual void SetActiveWnd(int wnd) = 0;
    virtual void ResetWnd(int wnd) = 0;
    virtual void SetTitle(int wnd, const QString& text) = 0;
    virtual void SetMessage(int wnd, const QString& text) = 0;
};

// Puts any grid class with the CViewPane calls behind the interface:
// GetHWND(int) (the surface as an untyped pointer), SetShowWndNo(int),
// SetActiveWnd(int), ResetWnd(int), SetTitle(int,QString), SetMessage(int,QString).
template <class Grid>
class AlarmVideoGridFor : public IAlarmVideoGrid
{
public:
    explicit AlarmVideoGridFor(Grid* grid) : m_grid(grid) {}
    QWidget* Widget() const override { return m_grid; }
    QWidget* Surface(int wnd) const override { return static_cast<QWidget*>(m_grid->GetHWND(wnd)); }
    void SetShowWndNo(int count) override { m_grid->SetShowWndNo(count); }
    void SetActiveWnd(int wnd) override { m_grid->SetActiveWnd(wnd); }
    void ResetWnd(int wnd) override { m_grid->ResetWnd(wnd); }
    void SetTitle(int wnd, const QString& text) override { m_grid->SetTitle(wnd, text); }
    void SetMessage(int wnd, const QString& text) override { m_grid->SetMessage(wnd, text); }

private:
    Grid* m_grid;
};
