/*
 * Shows four colour sliders and keeps them in step with the active window's picture. The port
 * takes all four values at once, so the handler of a moved slider sends its new value together
 * with the current values of the other three. In the other direction RefreshForWindow disables the
 * sliders and requests the window's values, and slot_SetColorPose shows the answer and enables
 * them again. This depends on CMySlider's setValue not emitting valueChanged; otherwise showing an
 * answer would send it back.
 */
#include "pages/live/ptz/ColorControlWidget.h"

#include "core/AppContext.h"
#include "core/PlayWndInfo.h"
#include "core/Tr.h"
#include "pages/live/ptz/LiveControlPort.h"
#include "pages/shell/PageWiring.h"
#include "widgets/MySlider.h"

#include <QGridLayout>
#include <QLabel>

namespace {
// The start value of each slider, and what is shown for a window whose state is not 1.
constexpr int kNeutral = 64;
} // namespace

CColorControlWidget::CColorControlWidget(QWidget* parent)
    : QWidget(parent)
{
    // Chooses the layout: 1 puts each caption above its slider, any other value puts caption,
    // slider and number on one line, and 2 also turns the text white.
    const int style = CAppContext::Instance()->OemType();
    m_layout = new QGridLayout(this);
    m_lbBright = new QLabel(Tr("Brightness:"), this);
    m_lbHue = new QLabel(Tr("hue:"), this);
    m_lbContrast = new QLabel(Tr("contrast:"), this);
    m_lbSaturation = new QLabel(Tr("saturation:"), this);
    // MakeSlider also creates the number label and stores it in the member passed to it. The row
    // tables below copy these pointers, so the sliders must be made first.
    m_sliderBright = MakeSlider(m_lbBrightValue);
    m_sliderHue = MakeSlider(m_lbHueValue);
    m_sliderContrast = MakeSlider(m_lbContrastValue);
    m_sliderSaturation = MakeSlider(m_lbSaturationValue);
    if (style == 1) {
        m_layout->setHorizontalSpacing(2);
        m_layout->setVerticalSpacing(2);
        m_layout->setAlignment(Qt::AlignCenter);
        const struct {
            QLabel* caption;
            CMySlider* slider;
            QLabel* value;
        } rows[] = {{m_lbBright, m_sliderBright, m_lbBrightValue},
                    {m_lbContrast, m_sliderContrast, m_lbContrastValue},
                    {m_lbHue, m_sliderHue, m_lbHueValue},
                    {m_lbSaturation, m_sliderSaturation, m_lbSaturationValue}};
        int r = 0;
        // Each colour takes two grid rows: brightness has its caption in row 0 and its slider and
        // number in row 1, so contrast starts at row 2. Contrast comes before hue here, unlike in
        // the one-line layout.
        for (const auto& row : rows) {
            m_layout->addWidget(row.caption, r++, 0);
            m_layout->addWidget(row.slider, r, 0);
            m_layout->addWidget(row.value, r++, 1);
        }
    } else {
        m_layout->setHorizontalSpacing(2);
        const struct {
            QLabel* caption;
            CMySlider* slider;
            QLabel* value;
        } rows[] = {{m_lbBright, m_sliderBright, m_lbBrightValue},
                    {m_lbHue, m_sliderHue, m_lbHueValue},
                    {m_lbContrast, m_sliderContrast, m_lbContrastValue},
                    {m_lbSaturation, m_sliderSaturation, m_lbSaturationValue}};
        int r = 0;
        for (const auto& row : rows) {
            m_layout->addWidget(row.caption, r, 0);
            m_layout->addWidget(row.slider, r, 1);
            m_layout->addWidget(row.value, r++, 2);
        }
        if (style == 2)
            setStyleSheet(QStringLiteral("color:rgb(255,255,255);"));
    }
    m_sliderBright->setObjectName(QStringLiteral("m_sliderBright"));
    m_sliderContrast->setObjectName(QStringLiteral("m_sliderContrast"));
    m_sliderSaturation->setObjectName(QStringLiteral("m_sliderSaturation"));
    m_sliderHue->setObjectName(QStringLiteral("m_sliderHue"));
    connect(m_sliderBright, &CMySlider::valueChanged, this, &CColorControlWidget::slot_ColorChanged);
    connect(m_sliderHue, &CMySlider::valueChanged, this, &CColorControlWidget::slot_HueChanged);
    connect(m_sliderContrast, &CMySlider::valueChanged, this, &CColorControlWidget::slot_ContrastChanged);
    connect(m_sliderSaturation, &CMySlider::valueChanged, this, &CColorControlWidget::slot_SaturationChanged);
    // The four numbers are matched by position only: brightness, contrast, saturation, hue, which
    // is not the order on screen.
    if (parent)
        PageWiring::Connect(parent, "sig_setColor(int,int,int,int)", this, "slot_SetColorPose(int,int,int,int)");
}

CColorControlWidget::~CColorControlWidget() = default;

// Returns the slider and hands the new number label back through the reference. The label's first
// number is set by hand because setValue emits nothing; from then on the connection updates it on
// operator moves.
CMySlider* CColorControlWidget::MakeSlider(QLabel*& value)
{
    auto* slider = new CMySlider(this);
    slider->setRange(1, 128);
    slider->setValue(kNeutral);
    value = new QLabel(this);
    value->setNum(kNeutral);
    connect(slider, &CMySlider::valueChanged, value, QOverload<int>::of(&QLabel::setNum));
    return slider;
}

QList<int> CColorControlWidget::Values() const
{
    return {m_sliderBright->value(), m_sliderContrast->value(), m_sliderSaturation->value(), m_sliderHue->value()};
}

QList<QString> CColorControlWidget::ValueTexts() const
{
    return {m_lbBrightValue->text(), m_lbContrastValue->text(), m_lbSaturationValue->text(), m_lbHueValue->text()};
}

// True only when all four are enabled; a disabled ancestor widget makes it false too.
bool CColorControlWidget::SlidersEnabled() const
{
    return m_sliderBright->isEnabled() && m_sliderContrast->isEnabled() && m_sliderSaturation->isEnabled()
        && m_sliderHue->isEnabled();
}

void CColorControlWidget::SetSlidersEnabled(bool enabled)
{
    for (CMySlider* s : {m_sliderBright, m_sliderContrast, m_sliderSaturation, m_sliderHue})
        s->setEnabled(enabled);
}

void CColorControlWidget::Send(int brightness, int contrast, int saturation, int hue)
{
    // The port's result is not used: if nothing was sent, the sliders keep their new positions.
    LiveControl::Port()->SetVideoColor(brightness, contrast, saturation, hue);
}

// Takes the moved value from the signal and the rest from the sliders: brightness moved to 80 with
// the others at 64 sends 80, 64, 64, 64.
void CColorControlWidget::slot_ColorChanged(int value)
{
    Send(value, m_sliderContrast->value(), m_sliderSaturation->value(), m_sliderHue->value());
}

void CColorControlWidget::slot_ContrastChanged(int value)
{
    Send(m_sliderBright->value(), value, m_sliderSaturation->value(), m_sliderHue->value());
}

void CColorControlWidget::slot_SaturationChanged(int value)
{
    Send(m_sliderBright->value(), m_sliderContrast->value(), value, m_sliderHue->value());
}

// Hue goes last in the call, though its slider is not last on screen: hue moved to 80 with the
// others at 64 sends 64, 64, 64, 80.
void CColorControlWidget::slot_HueChanged(int value)
{
    Send(m_sliderBright->value(), m_sliderContrast->value(), m_sliderSaturation->value(), value);
}

void CColorControlWidget::Show(int brightness, int contrast, int saturation, int hue)
{
    // setValue reports nothing, so nothing goes back to the camera.
    m_sliderBright->setValue(brightness);
    m_sliderContrast->setValue(contrast);
    m_sliderSaturation->setValue(saturation);
    m_sliderHue->setValue(hue);
    // The labels are normally updated by valueChanged, which does not fire here, so they are
    // written directly.
    m_lbBrightValue->setNum(brightness);
    m_lbContrastValue->setNum(contrast);
    m_lbSaturationValue->setNum(saturation);
    m_lbHueValue->setNum(hue);
}

// Ends the wait begun by RefreshForWindow. The values go in before the sliders are enabled, so the
// operator starts from the camera's own settings.
void CColorControlWidget::slot_SetColorPose(int brightness, int contrast, int saturation, int hue)
{
    Show(brightness, contrast, saturation, hue);
    SetSlidersEnabled(true);
}

void CColorControlWidget::RefreshForWindow(int wnd)
{
    CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(wnd);
    // An unknown window changes nothing: values and enabled state stay as they were.
    if (!record)
        return;
    // No values are requested in this state, so the sliders go to neutral and are enabled at once.
    if (record->State() != 1) {
        Show(kNeutral, kNeutral, kNeutral, kNeutral);
        SetSlidersEnabled(true);
        return;
    }
    // The sliders wait for this camera's values.
    SetSlidersEnabled(false);
    // No answer follows a request that was not made, so the sliders must not be left waiting for
    // one.
    if (!LiveControl::Port()->RequestVideoColor(record))
        SetSlidersEnabled(true);
}
