#pragma once
// CPtzSetupBase: what the two PTZ set-up pop-ups share. A frameless,
// non-modal dialog that stays on top, bound by SetChannel to one live
// window, device and channel. It sends the set-up requests of that camera
// and takes only the answers that concern it; while the window no longer
// shows that camera or the device is gone, it sends nothing and ignores
// answers. The line-scan and pattern buttons report their PTZ code through
// sig_btnClicked, which the PTZ panel sends for the active window.
//
// GUI thread only (the PTZ panel queues the answers onto it).

#include "widgets/TitleDialog.h"

#include "core/LogicMsg.h"

class CEladticTitle;
class CPictureButton;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;

class CPtzSetupBase : public CTitleDialog
{
    Q_OBJECT
public:
    explicit CPtzSetupBase(QWidget* parent = nullptr);
    ~CPtzSetupBase() override;

    int Window() const { return m_wnd; }
    long Device() const { return m_device; }
    int Channel() const { return m_channel; }

    // The answer of a set-up request with the kept request; always 0.
    virtual int OnPtzResponse(const LogicMsg& request, const LogicMsg& answer) = 0;

    CPictureButton* m_btnSetLeft = nullptr;
    CPictureButton* m_btnSetRignt = nullptr;
    CPictureButton* m_btnStartSet = nullptr;
    CPictureButton* m_btnStopSet = nullptr;
    CPictureButton* m_btnAddPoint = nullptr;
    CPictureButton* m_btnDelPoint = nullptr;
    CPictureButton* m_btnAddPoint_2 = nullptr;
    CPictureButton* m_btnDelPoint_2 = nullptr;
    CPictureButton* m_btnClear = nullptr;
    QSpinBox* m_spinPoint = nullptr;
    QLineEdit* m_editName = nullptr;
    QSpinBox* m_spinTrace = nullptr;
    QTableWidget* m_tableTrace = nullptr;
    CEladticTitle* m_lbPreset = nullptr;
    CEladticTitle* m_lbTour = nullptr;
    QLabel* m_lbScanPattern = nullptr;

signals:
    void sig_btnClicked(int code, int flag);

public slots:
    void slot_OnbtnSetLeft();
    void slot_OnBtnSetRight();
    void slot_OnBtnStartSet();
    void slot_OnBtnStopSet();

protected:
    // Takes the controls both set-up forms have, by their names in the form.
    template <class Form> void TakeCommonControls(Form& ui)
    {
        m_btnSetLeft = ui.m_btnSetLeft;
        m_btnSetRignt = ui.m_btnSetRignt;
        m_btnStartSet = ui.m_btnStartSet;
        m_btnStopSet = ui.m_btnStopSet;
        m_btnAddPoint = ui.m_btnAddPoint;
        m_btnDelPoint = ui.m_btnDelPoint;
        m_btnAddPoint_2 = ui.m_btnAddPoint_2;
        m_btnDelPoint_2 = ui.m_btnDelPoint_2;
        m_btnClear = ui.m_btnClear;
        m_spinPoint = ui.m_spinPoint;
        m_editName = ui.m_editName;
        m_spinTrace = ui.m_spinTrace;
        m_tableTrace = ui.m_tableTrace;
        m_lbPreset = ui.m_lbPreset;
        m_lbTour = ui.m_lbTour;
        m_lbScanPattern = ui.m_lbScanPattern;
    }
    // Binds the pop-up to a camera (the first step of SetChannel).
    void Bind(int wnd, long device, int channel);
    // Whether the pop-up's window still shows its camera and the device
    // exists: requests go out and answers count only then.
    bool CameraPresent() const;
    // An answer for this pop-up: success, same window, device and channel,
    // and the camera still present.
    bool OwnAnswer(const LogicMsg& request, const LogicMsg& answer) const;
    // A request of this camera (words 142, 10 and 4 filled).
    LogicMsg Request(int command) const;
    int Send(LogicMsg& msg);
    // The preset name as it travels: the edit's text held to 31 UTF-8 bytes,
    // the number's text when empty.
    QByteArray NameBytes(int preset) const;
    void PutName(LogicMsg& msg, int preset) const;
    QByteArray ChannelKey() const;
    // The preset and cruise requests both variants send for their camera
    // (nothing when the camera is gone): set a preset (speed and stay time in
    // words 5 and 6), delete one, clear a cruise.
    void SendSetPreset(int preset, int speed, int stay);
    void SendDeletePreset(int preset);
    void SendClearCruise(int cruise);

    // What every variant does to its form's widgets once the form is built
    // and the member pointers name them: button pictures, texts and the
    // line-scan and pattern connections; table selection and look; spin
    // ranges; the name edit's byte limit.
    void SetupButtons();
    void StyleTable(QTableWidget* table);
    static void SetupSpin(QSpinBox* spin, int minimum, int maximum, int value);
    void SetupNameEdit();

    int m_wnd = -1;
    long m_device = 0;
    int m_channel = 0;
};
