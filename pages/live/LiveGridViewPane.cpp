// The grid library behind the pages' grid interfaces: the one file of the
// pages that includes the library's class header.
#include "pages/live/LiveGrid.h"
#include "pages/shell/AlarmVideoGrid.h"
#include "pages/playback/PlaybackGrid.h"

#include "ViewPane.h"

namespace {

// Adapter that forwards the grid interface to one library pane. It has no destructor of its own,
// so deleting the adapter leaves the pane alive; the pane must outlive every call made through it.
class ViewPaneGrid : public ILiveGrid
{
public:
    explicit ViewPaneGrid(CViewPane* grid) : m_grid(grid) {}
    QWidget* Widget() const override { return m_grid; }
    // The cast relies on the library's window handle being a QWidget pointer, not a native window
    // id.
    QWidget* Surface(int wnd) const override { return static_cast<QWidget*>(m_grid->GetHWND(wnd)); }
    void SetShowWndNo(int count) override { m_grid->SetShowWndNo(count); }
    int ShowMode() const override
    {
        // Starts as SHOW_GRID so the result is defined even if the library call writes nothing.
        __WND_SHOW_MODE mode = SHOW_GRID;
        m_grid->GetShowMode(mode);
        return int(mode);
    }
    int CurrentWnd() const override { return m_grid->GetCurrentWnd(); }
    void SetActiveWnd(int wnd) override { m_grid->SetActiveWnd(wnd); }
    void ResetWnd(int wnd) override { m_grid->ResetWnd(wnd); }
    void SetWndBtnState(int wnd, int button, int state) override
    {
        // The number is cast unchecked: callers must pass a value of Btn_type_EX.
        m_grid->SetWndBtnState(wnd, static_cast<Btn_type_EX>(button), state);
    }
    void SetTitle(int wnd, const QString& text) override { m_grid->SetTitle(wnd, text); }
    void SetMessage(int wnd, const QString& text) override { m_grid->SetMessage(wnd, text); }
    void SetVoiceValue(int wnd, int volume) override { m_grid->SetVoiceValue(wnd, volume); }
    void SetToolBtnEnable(bool enable, bool audioEnable) override { m_grid->SetToolBtnEnable(enable, audioEnable); }
    void SetFunctionParam(int wnd, int mode) override { m_grid->SetFunctionParam(wnd, mode); }

private:
    CViewPane* m_grid;
};

} // namespace

namespace LiveGrids {

ILiveGrid* MakeGrid(QWidget* parent, int kind, int count)
{
    // Kinds other than 1 and 2 fall through to the live type.
    const _WND_TYPE type = kind == 1 ? WND_ALARM : (kind == 2 ? WND_PLAYBACK : WND_MONITOR);
    // The caller owns the returned adapter; the live page keeps its own in a unique_ptr.
    return new ViewPaneGrid(new CViewPane(parent, type, count));
}

IAlarmVideoGrid* MakeAlarmGrid(QWidget* parent)
{
    return new AlarmVideoGridFor<CViewPane>(new CViewPane(parent, WND_ALARM, 9));
}

IPlaybackGrid* MakePlaybackGrid(QWidget* parent)
{
    return new PlaybackGridFor<CViewPane>(new CViewPane(parent, WND_PLAYBACK, 9));
}

void SetLanguageFile(const QString& path)
{
    // A static call, so the path belongs to the pane class and not to one grid.
    CViewPane::SetLanguageFile(path);
}

} // namespace LiveGrids
