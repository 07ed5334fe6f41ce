#pragma once
// CPtzFuncSetWidgetEx: the PTZ set-up pop-up for every maker but the one
// whose presets the client lists. Line-scan limits and pattern recording,
// set and delete a preset by number, and the cruises: add, delete and clear
// points; stay time, speed and the table of points are shown for the makers
// that keep them.
//
// Inputs are held to what the device records keep: preset 1-255, a name of
// at most 31 UTF-8 bytes, stay time 1-255, speed 1-15, at most 64 points per
// cruise. The current point always names a listed row; delete needs a
// selected row while the table is shown. GUI thread only.

#include "pages/live/ptz/PtzSetupBase.h"

#include "core/DataTypes.h"

#include <memory>

namespace Ui {
class CPtzFuncSetWidgetEx;
}
class QWidget;

class CPtzFuncSetWidgetEx : public CPtzSetupBase
{
    Q_OBJECT
public:
    explicit CPtzFuncSetWidgetEx(QWidget* parent = nullptr);
    ~CPtzFuncSetWidgetEx() override;

    void SetChannel(int wnd, long device, int channel);
    int OnPtzResponse(const LogicMsg& request, const LogicMsg& answer) override;

    int Maker() const { return m_maker; }
    int CurrentPoint() const { return m_currentPoint; }
    bool DetailsShown() const { return m_details; }

    QSpinBox* m_spinPoint2 = nullptr;
    QSpinBox* m_spinTime2 = nullptr;    // stay time of a cruise point
    QSpinBox* m_spinSpeed2 = nullptr;   // speed of a cruise point
    QWidget* m_widgetPreset = nullptr;
    QWidget* m_widgetTrace = nullptr;

public slots:
    void slot_OnBtnAddpoint();
    void slot_OnBtnDelpoint();
    void slot_OnBtnAddTracepoint();
    void slot_OnBtnDelTracepoint();
    void slot_OnBtnClearTrace();
    void slot_OnTraceValueChanged(int cruise);
    void slot_OnListSelected(int row, int column);

private:
    void BuildForm();
    void RefreshTrace(int cruise);
    void AppendPoint(const PtzPresetInfo& point);
    void RemovePoint(int preset, int index);
    void SelectRow(int row);
    void UpdateDeleteEnabled();
    int PointCount() const;
    int CellValue(int row, int column) const;

    std::unique_ptr<Ui::CPtzFuncSetWidgetEx> m_ui;
    int m_maker = 0;
    int m_currentPoint = 0;
    bool m_details = false;
    QLabel* m_lbTime = nullptr;
    QLabel* m_lbSpeed = nullptr;
};
