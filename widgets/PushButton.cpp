/*
 * Passes each mouse event to QToolButton first, then sets the font and reports through
 * sig_btnClick, which stays silent until SetId has been called.
 */
#include "widgets/PushButton.h"

CPushButton::CPushButton(QWidget* parent)
    : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // The default connection type compares threads at each emit: from the button's own thread
    // setChecked runs at once, from another it is queued.
    connect(this, &CPushButton::sig_btnChecked, this, &CPushButton::setChecked);
}

CPushButton::~CPushButton() = default;

void CPushButton::SetId(int id)
{
    m_nId = id;
    m_bReporting = true;
}

void CPushButton::SetToggleMode(bool on)
{
    m_bToggle = on;
}

void CPushButton::EmitBtnChecked(bool checked)
{
    emit sig_btnChecked(checked);
}

void CPushButton::setChecked(bool checked)
{
    SetBold(checked);
    QToolButton::setChecked(checked);
}

void CPushButton::SetBold(bool bold)
{
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}

void CPushButton::mousePressEvent(QMouseEvent* event)
{
    QToolButton::mousePressEvent(event);
    SetBold(true);
    if (m_bReporting && !m_bToggle)
        emit sig_btnClick(m_nId, 0);
}

void CPushButton::mouseReleaseEvent(QMouseEvent* event)
{
    QToolButton::mouseReleaseEvent(event);
    SetBold(false);
    if (!m_bReporting)
        return;
    // The base handler has already done any toggling, so isChecked() gives the new state here.
    if (m_bToggle)
        emit sig_btnClick(m_nId, isChecked() ? 0 : 1);
    else
        emit sig_btnClick(m_nId, 1);
}

void CPushButton::enterEvent(QEvent*)
{
}

void CPushButton::leaveEvent(QEvent*)
{
}
