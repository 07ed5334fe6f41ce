/*
 * Joins the form's slider and its two step buttons into one source of valueChanged. Drags pass
 * straight through from sliderMoved, page steps come by way of slot_actionTriggered, and the
 * buttons go through StepBy, which emits the signal itself because setting the slider's value does
 * not.
 */
#include "widgets/MySlider.h"

#include "ui_MySlider.h"

#include "core/AppContext.h"

#include <QDebug>

namespace {
void StyleStepButton(QToolButton* button, const char* group)
{
    int w = 0, h = 0;
    button->setStyleSheet(
        CAppContext::Instance()->ToolButtonStyleSheet(QString::fromLatin1(group), w, h, false, false));
    if (w > 0 && h > 0)
        button->setFixedSize(w, h);
}
} // namespace

CMySlider::CMySlider(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::CMySlider)
{
    // setupUi also connects the two on_..._clicked slots by name, so renaming one cuts off its
    // button without a compile error.
    m_ui->setupUi(this);
    StyleStepButton(m_ui->m_btnPlus, "MYSLIDER_operation_ADD");
    StyleStepButton(m_ui->m_btnSub, "MYSLIDER_operation_DEL");
    connect(m_ui->m_hSlider, &QSlider::sliderMoved, this, &CMySlider::valueChanged);
    connect(m_ui->m_hSlider, &QSlider::actionTriggered, this, &CMySlider::slot_actionTriggered);
}

CMySlider::~CMySlider() = default;

void CMySlider::setRange(int minimum, int maximum)
{
    m_ui->m_hSlider->setRange(minimum, maximum);
}

int CMySlider::value() const
{
    return m_ui->m_hSlider->value();
}

void CMySlider::setValue(int value)
{
    m_ui->m_hSlider->setValue(value);
}

void CMySlider::SetButtonsVisible(bool visible)
{
    m_ui->m_btnPlus->setVisible(visible);
    m_ui->m_btnSub->setVisible(visible);
}

QSlider* CMySlider::Slider() const
{
    return m_ui->m_hSlider;
}

QToolButton* CMySlider::PlusButton() const
{
    return m_ui->m_btnPlus;
}

QToolButton* CMySlider::SubButton() const
{
    return m_ui->m_btnSub;
}

void CMySlider::slot_actionTriggered(int action)
{
    const bool pageStep = action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub;
    // actionTriggered arrives before the slider takes its new value, so the target is in
    // sliderPosition: a page step of 10 from 20 reads 30 here while value() still gives 20. Other
    // actions are only logged.
    const int position = pageStep ? m_ui->m_hSlider->sliderPosition() : 64;
    qDebug("-----------%d--%d", action, position);
    if (pageStep)
        emit valueChanged(position);
}

void CMySlider::StepBy(int delta)
{
    // The slider keeps its value within the range; what is reported is the
    // value it took, so a step at either end reports the end itself.
    m_ui->m_hSlider->setValue(m_ui->m_hSlider->value() + delta);
    emit valueChanged(m_ui->m_hSlider->value());
}

void CMySlider::on_m_btnPlus_clicked()
{
    StepBy(1);
}

void CMySlider::on_m_btnSub_clicked()
{
    StepBy(-1);
}
