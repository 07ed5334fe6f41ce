#pragma once
// CToolsWidget: the tool area at the bottom of the live-view option panel: a
// bar of three tabs (colour, tour plans, more) over one page, each page built
// the first time its tab is chosen. It passes active-window changes to the
// colour and more pages, turns the live module's colour values (notification
// 15) into sig_setColor for the colour page and relays the alarm-video
// request of the more page.
//
// CToolsMoreWidget: the more page: open the electronic map, open the
// alarm-video window, and switch the backup program's timed recording. Its
// toggle always shows the backup state, not the click.
//
// GUI thread, except CToolsWidget::OnLogicNotify (the main window's message
// thread), which only reads the state hub and emits a queued signal.

#include <QFrame>
#include <QWidget>

#include <memory>

#include "core/LogicMsg.h"
#include "pages/live/LiveSections.h"

namespace Ui {
class CToolsMoreWidget;
}
class CColorControlWidget;
class CPictureButton;
class CPlanTaskContralWidget;
class QAbstractButton;
class QButtonGroup;
class QGridLayout;
class QLabel;
class QToolButton;

class CToolsMoreWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CToolsMoreWidget(QWidget* parent = nullptr);
    ~CToolsMoreWidget() override;

    // Shows the backup state (the window plays no part).
    void RefreshActiveWindow(int wnd);

    // The form's widgets.
    QLabel* m_lbEMap = nullptr;
    QToolButton* m_btnEmap = nullptr;
    QLabel* m_lbAlarmLink = nullptr;
    QToolButton* m_btnAlarm = nullptr;
    QLabel* m_lbRdPlan = nullptr;
    CPictureButton* m_btnStoragePlan = nullptr;

signals:
    void sig_showAlarmViewPane();

public slots:
    void slot_ShowEmap();
    void slot_ShowAlarmViewPane();
    void slot_ChangeStoragePlan(bool checked);
    void slot_ChangeBackUpBtn();

private:
    std::unique_ptr<Ui::CToolsMoreWidget> m_ui;
};

class CToolsWidget : public QFrame, public ILiveToolsSection
{
    Q_OBJECT
public:
    explicit CToolsWidget(QWidget* parent = nullptr);
    ~CToolsWidget() override;

    void RefreshActiveWindow(int wnd) override;
    // Notification 15 of the live module; 0. Any thread.
    int OnLogicNotify(const LogicMsg* msg);
    int OnLogicNotify(LogicMsg* msg) override { return OnLogicNotify(static_cast<const LogicMsg*>(msg)); }

    QToolButton* PlanTaskButton() const { return m_btnPlanTask; }
    QToolButton* ColorButton() const { return m_btnColor; }
    QToolButton* MoreButton() const { return m_btnMore; }
    QWidget* CurrentPage() const { return m_pCurrent; }
    CColorControlWidget* ColorPage() const { return m_pColor; }
    CPlanTaskContralWidget* PlanTaskPage() const { return m_pPlanTask; }
    CToolsMoreWidget* MorePage() const { return m_pMore; }

signals:
    void sig_ShowAlarmviewPane();
    void sig_setColor(int brightness, int contrast, int saturation, int hue);

public slots:
    void slot_tabChange(QAbstractButton* button);
    void slot_showAlarmviewPane();

private:
    QGridLayout* m_layout = nullptr;
    QButtonGroup* m_group = nullptr;
    QToolButton* m_btnPlanTask = nullptr;
    QToolButton* m_btnColor = nullptr;
    QToolButton* m_btnMore = nullptr;
    QWidget* m_pCurrent = nullptr;
    CColorControlWidget* m_pColor = nullptr;
    CPlanTaskContralWidget* m_pPlanTask = nullptr;
    CToolsMoreWidget* m_pMore = nullptr;
};
