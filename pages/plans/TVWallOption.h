#pragma once
// CTVWallOption: the TV-wall entry of the business-management tool box. Two
// buttons switch the page between wall-layout editing and decoder channel-tour
// configuration (editModeChanged); the device tree below lists the decoders
// (DevType 4) in the first mode and the other devices with their video
// channels in the second, to be dragged onto the wall or into a tour.
// GUI thread only.

#include <QWidget>

#include <memory>

#include "pages/plans/TVWallTypes.h"

namespace Ui {
class CTVWallOption;
}
class CMyDeviceListModeModel;
class QTreeView;

class CTVWallOption : public QWidget
{
    Q_OBJECT
public:
    explicit CTVWallOption(QWidget* parent = nullptr);
    ~CTVWallOption() override;

    QTreeView* DeviceTree() const;
    CMyDeviceListModeModel* WallModel() const { return m_pWallModel.get(); }
    CMyDeviceListModeModel* TourModel() const { return m_pTourModel.get(); }

signals:
    void editModeChanged(EDITMODE mode);

public slots:
    void on_m_TVWallEditModeBtn_clicked();
    void on_m_MonitorPlanModeBtn_clicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::CTVWallOption> m_ui;
    std::unique_ptr<CMyDeviceListModeModel> m_pWallModel;
    std::unique_ptr<CMyDeviceListModeModel> m_pTourModel;
};
