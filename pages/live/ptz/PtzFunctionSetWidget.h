#pragma once
// CPtzFunctionSetWidget: the PTZ set-up pop-up for the maker whose presets
// the client lists. A preset page (table of the known presets with name,
// stay time and speed) and a cruise page (points picked from the listed
// presets), switched by the two section titles, under the line-scan and
// pattern row.
//
// Inputs are held to what the device records keep: preset 1-255, a name of
// at most 31 UTF-8 bytes, stay time 1-255, speed 1-15, at most 64 points per
// cruise; deleting a point needs a selected row. GUI thread only.

#include "pages/live/ptz/PtzSetupBase.h"

#include "core/DataTypes.h"

#include <memory>

namespace Ui {
class CPtzFunctionSetWidget;
}
class QComboBox;

class CPtzFunctionSetWidget : public CPtzSetupBase
{
    Q_OBJECT
public:
    explicit CPtzFunctionSetWidget(QWidget* parent = nullptr);
    ~CPtzFunctionSetWidget() override;

    void SetChannel(int wnd, long device, int channel);
    int OnPtzResponse(const LogicMsg& request, const LogicMsg& answer) override;

    QSpinBox* m_spinSpeed = nullptr;
    QSpinBox* m_spinTime = nullptr;
    QComboBox* m_cmbPointNum = nullptr;
    QTableWidget* m_tablePoint = nullptr;
    QWidget* m_widgetPreset = nullptr;
    QWidget* m_widgetTrace = nullptr;

public slots:
    void slot_OnBtnAddpoint();
    void slot_OnBtnDelpoint();
    void slot_OnBtnAddTracepoint();
    void slot_OnBtnDelTracepoint();
    void slot_OnBtnClearTrace();
    void slot_OnTraceValueChanged(int cruise);
    void slot_OnTablePointListSel(int row, int column);
    void slot_OnBtnPreset();
    void slot_OnBtnTour();

private:
    void BuildForm();
    void RefreshPresets();
    void AddPresetRow(const PtzPresetInfo& preset);
    void RemovePreset(int preset);
    void RefreshTrace(int cruise);
    void AppendTraceRow(const PtzPresetInfo& preset);
    void UpdateDeleteEnabled();
    static int CellValue(QTableWidget* table, int row, int column);

    std::unique_ptr<Ui::CPtzFunctionSetWidget> m_ui;
};
