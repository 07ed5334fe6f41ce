#pragma once
// CRTMonitorOption: the fixed-width panel at the right of the live page. It
// stacks three folding sections: the device list (the device tree, always
// open), PTZ control (open; shown only to users with the PTZ right) and
// tools (closed). It wires the main window's device and group signals to
// the tree and is the one entry through which the main window hands it
// logic-layer notifications, PTZ answers and changes of the active window.
//
// The PTZ panel and the tool tabs are handed in with SetPtzPanel and
// SetToolsWidget (see LiveSections.h); until then their sections are empty.
//
// Threads: constructed and used on the GUI thread, except OnLogicNotify and
// OnPtzResponse, which the main window may call on its message thread: they
// only pass the record on (the tree and the sections queue their widget
// changes to the GUI thread themselves).

#include <QList>
#include <QScrollArea>

#include <atomic>
#include <memory>

#include "core/DataTypes.h"
#include "core/LogicMsg.h"
#include "pages/live/LiveSections.h"

namespace Ui {
class CRTMonitorOption;
}
class CDeviceTreeWidget;
class CElasticWnd;
class QVBoxLayout;
class QWheelEvent;

class CRTMonitorOption : public QScrollArea
{
    Q_OBJECT
public:
    explicit CRTMonitorOption(QWidget* parent = nullptr);
    ~CRTMonitorOption() override;

    // Command 5: ignored (0); 15: to the tool tabs; any other: to the device
    // tree's OnDeviceStatus, whose result is returned. Any thread.
    int OnLogicNotify(LogicMsg* msg);
    // To the PTZ panel; 0. Any thread.
    int OnPtzResponse(LogicMsg* kept, LogicMsg* response);
    // The PTZ panel and then the tool tabs, each when it is there.
    void RefreshActiveWindow(int wnd);
    // Emits sig_ChangeWndNum(n).
    void ChangeWndNum(int n);

    // Puts the PTZ panel into the "Right.PTZ Control" section (the panel
    // takes it as a child; handler: usually the same object).
    void SetPtzPanel(QWidget* widget, ILivePtzSection* handler);
    template <class W>
    void SetPtzPanel(W* widget) { SetPtzPanel(static_cast<QWidget*>(widget), static_cast<ILivePtzSection*>(widget)); }
    // Puts the tool tabs into the "Right.Tools" section; a widget signal
    // sig_ShowAlarmviewPane() is connected to slot_ShowAlarmViewPane().
    void SetToolsWidget(QWidget* widget, ILiveToolsSection* handler);
    template <class W>
    void SetToolsWidget(W* widget)
    {
        SetToolsWidget(static_cast<QWidget*>(widget), static_cast<ILiveToolsSection*>(widget));
    }

    // The main window's signals the constructor connects to the device tree's
    // slots, as signatures {signal, slot}.
    struct Wire {
        const char* signal;
        const char* slot;
    };
    static QList<Wire> ParentToTree();

    CDeviceTreeWidget* DeviceTree() const { return m_pDeviceTree; }
    QWidget* PtzPanel() const { return m_pPtzWidget; }
    QWidget* ToolsWidget() const { return m_pToolsWidget; }
    CElasticWnd* DeviceSection() const { return m_pDeviceWnd; }
    CElasticWnd* PtzSection() const { return m_pPtzWnd; }
    CElasticWnd* ToolsSection() const { return m_pToolsWnd; }
    int ActiveWindow() const { return m_activeWnd; }

signals:
    void sig_ChangeWndNum(int n);
    void sig_ShowAlarmViewPane();
    void sig_addVideoGroup(Video_Channel channel);

public slots:
    void slot_ShowAlarmViewPane();

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    // The form of the contents widget.
    std::unique_ptr<Ui::CRTMonitorOption> m_ui;
    QWidget* m_contents = nullptr;
    QVBoxLayout* m_verticalLayout = nullptr;
    CElasticWnd* m_pDeviceWnd = nullptr;
    CElasticWnd* m_pPtzWnd = nullptr;
    CElasticWnd* m_pToolsWnd = nullptr;
    QWidget* m_pPtzWidget = nullptr;
    QWidget* m_pToolsWidget = nullptr;
    CDeviceTreeWidget* m_pDeviceTree = nullptr;
    std::atomic<ILivePtzSection*> m_ptzHandler{nullptr};
    std::atomic<ILiveToolsSection*> m_toolsHandler{nullptr};
    int m_activeWnd = 0;
};
