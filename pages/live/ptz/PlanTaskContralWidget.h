#pragma once
// The tour-plan tab of the live-view tools: the tasks of the user's monitor
// scheme, each row with a start/stop toggle. Switching a row on hands its
// task to the tour runner and starts it; at most one tour runs, so any
// running tour (shown by a row, or started elsewhere) is stopped first.
// Switching it off stops the tour. The rows are rebuilt each time the page
// is shown.
//
//  - CPlanTaskContralWidget: the page.
//  - CTourPlanList: the list (the kit's managed list).
//  - CTourPlanListItem: one row, without the kit's close cross.
//
// GUI thread only; the runner's StopPlan waits until its thread has ended.

#include "widgets/ManagedList.h"

#include <QWidget>

#include <memory>

namespace Ui {
class CPlanTaskContralWidget;
class CTourPlanListItem;
}
class QToolButton;
class QVBoxLayout;

class CTourPlanListItem : public CMyListItem
{
    Q_OBJECT
public:
    explicit CTourPlanListItem(QWidget* parent = nullptr);
    ~CTourPlanListItem() override;

    void SetText(const QString& text);
    bool IsRunning() const;
    // Sets the toggle without reporting it.
    void SetRunning(bool running);
    QToolButton* Toggle() const { return m_BtnExecute; }

    static constexpr int kIndexRole = 32;

signals:
    void sig_TourChanged(int index, bool start);

public slots:
    void slot_executeTourChanged(bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Ui::CTourPlanListItem> m_ui;
    QToolButton* m_BtnExecute = nullptr;
};

class CTourPlanList : public CMyCtrlList
{
    Q_OBJECT
public:
    explicit CTourPlanList(QWidget* parent = nullptr);
    ~CTourPlanList() override;

    CTourPlanListItem* Row(int index) const;

public slots:
    void slot_itemUpdate();
    void slot_changeTourPlan(int index, bool start);
};

class CPlanTaskContralWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CPlanTaskContralWidget(QWidget* parent = nullptr);
    ~CPlanTaskContralWidget() override;

    CTourPlanList* List() const { return m_list; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::CPlanTaskContralWidget> m_ui;
    CTourPlanList* m_list = nullptr;
};
