#pragma once
// PTZContralWidget: the PTZ section of the live-view option panel. It
// steers the camera of the active live window: the round pad (eight
// directions, auto pan in the centre), zoom, iris and focus, the speed, go to
// a preset, the cruise, line scan, pattern, light and wiper toggles and the
// button that opens the set-up pop-up. Every button reports a pair (PTZ
// code, flag) that goes unchanged to the view handle's PTZ request; the
// panel keeps the speed, preset and cruise numbers in the state hub and
// never names a camera itself.
//
// The toggles show the channel's toggle record of the data store: each
// refresh for the active window and each answer to a continuous function,
// light or wiper sets them from it (answers only while their camera is in
// the active window).
//
// Threads: built and refreshed on the GUI thread. OnPtzResponse may be
// called on the main window's message thread: it copies request and answer
// into a call queued to the GUI thread.

#include <QFrame>

#include "core/DataTypes.h"
#include "core/LogicMsg.h"
#include "pages/live/LiveSections.h"

class CMySlider;
class CPTZButtons;
class CPushButton;
class CPtzFuncSetWidgetEx;
class CPtzFunctionSetWidget;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

class PTZContralWidget : public QFrame, public ILivePtzSection
{
    Q_OBJECT
public:
    explicit PTZContralWidget(QWidget* parent = nullptr);
    ~PTZContralWidget() override;

    // The active window changed or its video state changed (0-63).
    void RefreshForWindow(int wnd) override;
    // The answer of a PTZ request 252-261 with the kept request. Any thread.
    void OnPtzResponse(const LogicMsg& request, const LogicMsg& answer);
    int OnPtzResponse(LogicMsg* kept, LogicMsg* response) override;

    // Parts the option panel and tests reach.
    CPTZButtons* Pad() const { return m_pad; }
    CPushButton* ZoomIn() const { return m_btnZoomIn; }
    CPushButton* ZoomOut() const { return m_btnZoomOut; }
    CPushButton* IrisOpen() const { return m_btnIrisOpen; }
    CPushButton* IrisClose() const { return m_btnIrisClose; }
    CPushButton* FocusNear() const { return m_btnFocusNear; }
    CPushButton* FocusFar() const { return m_btnFocusFar; }
    CMySlider* SpeedSlider() const { return m_speedSlider; }
    QLabel* SpeedValue() const { return m_lbSpeedValue; }
    QComboBox* PresetCombo() const { return m_cmbPreset; }
    QComboBox* CruiseCombo() const { return m_cmbCruise; }
    CPushButton* GotoPreset() const { return m_btnGotoPreset; }
    CPushButton* CruiseToggle() const { return m_btnCruise; }
    QToolButton* SetupButton() const { return m_btnConfig; }
    CPushButton* LineScanToggle() const { return m_btnLineScan; }
    CPushButton* PatternToggle() const { return m_btnPattern; }
    CPushButton* LightToggle() const { return m_btnLight; }
    CPushButton* WiperToggle() const { return m_btnWiper; }
    CPtzFunctionSetWidget* PresetListSetup() const { return m_pSetMaker2; }
    CPtzFuncSetWidgetEx* DefaultSetup() const { return m_pSetDefault; }

public slots:
    void slot_btnClicked(int code, int flag);
    void slot_btnConfig();
    void slot_SpeedValueChange(int value);
    void slot_PointValueChange(int index);
    void slot_CruiseValueChange(int index);

private:
    void BuildLayout();
    void ApplyTexts();
    void InitControls();
    void SetControlsEnabled(bool enable, int maker);
    void RefreshPresetNames(int wnd, bool request);
    void SetPresetItemText(PtzPresetInfo preset);
    void ResetPresetItems();
    void ApplyPtzResponse(const LogicMsg& request, const LogicMsg& answer);
    // The four function toggles from a channel's record (all off without one).
    void ShowFunctionRecord(int device, int channel);
    void CheckFunctionToggles(int function);
    CPushButton* MakeLensButton(int column);
    CPushButton* MakeToggle();

    CPtzFunctionSetWidget* m_pSetMaker2 = nullptr;
    CPtzFuncSetWidgetEx* m_pSetDefault = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    QHBoxLayout* m_topRow = nullptr;
    CPTZButtons* m_pad = nullptr;
    QGridLayout* m_lensGrid = nullptr;
    QLabel* m_lbZoom = nullptr;
    QLabel* m_lbIris = nullptr;
    QLabel* m_lbFocus = nullptr;
    CPushButton* m_btnZoomIn = nullptr;
    CPushButton* m_btnZoomOut = nullptr;
    CPushButton* m_btnIrisClose = nullptr;
    CPushButton* m_btnIrisOpen = nullptr;
    CPushButton* m_btnFocusFar = nullptr;
    CPushButton* m_btnFocusNear = nullptr;
    QLabel* m_lbSpeed = nullptr;
    QLabel* m_lbSpeedValue = nullptr;
    CMySlider* m_speedSlider = nullptr;
    QLabel* m_lbPreset = nullptr;
    QComboBox* m_cmbPreset = nullptr;
    CPushButton* m_btnGotoPreset = nullptr;
    QLabel* m_lbCruise = nullptr;
    QComboBox* m_cmbCruise = nullptr;
    CPushButton* m_btnCruise = nullptr;
    QToolButton* m_btnConfig = nullptr;
    QLabel* m_lbLineScan = nullptr;
    CPushButton* m_btnLineScan = nullptr;
    QLabel* m_lbPattern = nullptr;
    CPushButton* m_btnPattern = nullptr;
    QLabel* m_lbLight = nullptr;
    CPushButton* m_btnLight = nullptr;
    QLabel* m_lbWiper = nullptr;
    CPushButton* m_btnWiper = nullptr;
};
