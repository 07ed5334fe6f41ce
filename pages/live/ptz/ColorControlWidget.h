#pragma once
// CColorControlWidget: the colour page of the live-view tool tabs. Four
// sliders (brightness, contrast, saturation, hue; 1-128, 64 neutral) for the
// picture of the active window's camera. An operator change sends the four
// values to the live module; a new active window asks the live module for
// its values, and the sliders stay disabled until that answer arrives, so a
// change never carries another camera's values. Values shown by program are
// never sent back. GUI thread only; the answer arrives through the tool
// widget's queued sig_setColor.

#include <QWidget>

class CMySlider;
class QGridLayout;
class QLabel;

class CColorControlWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CColorControlWidget(QWidget* parent = nullptr);
    ~CColorControlWidget() override;

    void RefreshForWindow(int wnd);

    CMySlider* Brightness() const { return m_sliderBright; }
    CMySlider* Contrast() const { return m_sliderContrast; }
    CMySlider* Saturation() const { return m_sliderSaturation; }
    CMySlider* Hue() const { return m_sliderHue; }
    // The four values in the order brightness, contrast, saturation, hue.
    QList<int> Values() const;
    QList<QString> ValueTexts() const;
    bool SlidersEnabled() const;

public slots:
    void slot_ColorChanged(int value);
    void slot_ContrastChanged(int value);
    void slot_SaturationChanged(int value);
    void slot_HueChanged(int value);
    void slot_SetColorPose(int brightness, int contrast, int saturation, int hue);

private:
    CMySlider* MakeSlider(QLabel*& value);
    void SetSlidersEnabled(bool enabled);
    void Show(int brightness, int contrast, int saturation, int hue);
    void Send(int brightness, int contrast, int saturation, int hue);

    QGridLayout* m_layout = nullptr;
    QLabel* m_lbBright = nullptr;
    CMySlider* m_sliderBright = nullptr;
    QLabel* m_lbBrightValue = nullptr;
    QLabel* m_lbHue = nullptr;
    CMySlider* m_sliderHue = nullptr;
    QLabel* m_lbHueValue = nullptr;
    QLabel* m_lbContrast = nullptr;
    CMySlider* m_sliderContrast = nullptr;
    QLabel* m_lbContrastValue = nullptr;
    QLabel* m_lbSaturation = nullptr;
    CMySlider* m_sliderSaturation = nullptr;
    QLabel* m_lbSaturationValue = nullptr;
};
