/*
 * Shows one of several pictures as the button's background and changes it with the pointer, the
 * checked state and the enabled state. The event handlers keep the hover and press flags, work out
 * a state index from them and pass it to ShowState, which puts the scaled picture into the
 * palette. SetFontColors only stores its colours; they appear at the next ShowState.
 */
#include "widgets/PictureButton.h"

#include <QEvent>
#include <QPalette>
#include <QPixmap>

CPictureButton::CPictureButton(QWidget* parent)
    : QToolButton(parent)
{
}

CPictureButton::~CPictureButton() = default;

namespace {
// No frame, and no sheet background over the picture: the client's sheet
// gives every widget a background colour, which would cover the palette's
// picture brush.
const char* const kFaceSheet = "QToolButton{ border:0px;background:transparent;}";
} // namespace

void CPictureButton::SetPictures(const QStringList& pictures)
{
    m_pictures = pictures;
    if (pictures.size() >= 4 && styleSheet().isEmpty())
        setStyleSheet(QString::fromLatin1(kFaceSheet));
    // m_bCheckable is a copy taken here: a button made checkable later keeps to states 0 to 3
    // until SetPictures runs again.
    const bool wasCheckable = m_bCheckable;
    m_bCheckable = isCheckable();
    if (m_bCheckable && !wasCheckable)
        connect(this, &QAbstractButton::toggled, this, &CPictureButton::on_clicked, Qt::UniqueConnection);
    ShowState(m_bCheckable && isChecked() ? 4 : 0);
}

void CPictureButton::SetFontColors(const QStringList& colors)
{
    m_fontColors = colors;
    m_bFontColors = true;
}

void CPictureButton::ShowState(int state)
{
    // A state without a picture changes nothing, so with four pictures state 5 leaves the present
    // one in place.
    if (m_pictures.size() < 4 || state < 0 || state >= m_pictures.size())
        return;
    if (m_bFontColors) {
        // The checked states 4 to 7 all share the pressed colour, index 2.
        const int colorIndex = state <= 3 ? state : 2;
        const QString color = colorIndex < m_fontColors.size() ? m_fontColors.at(colorIndex) : QString();
        setStyleSheet(QString::fromLatin1(kFaceSheet) + QStringLiteral("QToolButton{color:") + color + QStringLiteral("}"));
    }
    QPixmap picture(m_pictures.at(state));
    if (!picture.isNull()) {
        QPalette pal = palette();
        pal.setBrush(backgroundRole(),
                     QBrush(picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        setPalette(pal);
        setAutoFillBackground(true);
    }
    m_nShownState = state;
    update();
}

void CPictureButton::SetEnabled(bool enabled)
{
    if (CheckedPictures())
        ShowState(enabled ? 4 : 7);
    else
        ShowState(enabled ? 0 : 3);
    // If the enabled flag really changes, changeEvent runs inside this call and picks the picture
    // again from the flags; otherwise the one chosen above stays.
    QWidget::setEnabled(enabled);
}

void CPictureButton::on_clicked(bool checked)
{
    if (m_bCheckable && checked)
        ShowState(m_bPressed ? 6 : (m_bHovered ? 5 : 4));
    else
        ShowState(m_bPressed ? 2 : (m_bHovered ? 1 : 0));
}

void CPictureButton::mousePressEvent(QMouseEvent* event)
{
    m_bPressed = true;
    QToolButton::mousePressEvent(event);
}

void CPictureButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Cleared before the base call, which toggles a checkable button and so runs on_clicked: that
    // must find the button released, to show 5 under the pointer and not 6.
    m_bPressed = false;
    if (isEnabled()) {
        if (CheckedPictures())
            ShowState(m_bHovered ? 5 : 4);
        else
            ShowState(m_bHovered ? 1 : 0);
    }
    QToolButton::mouseReleaseEvent(event);
}

void CPictureButton::enterEvent(QEvent* event)
{
    m_bHovered = true;
    if (isEnabled())
        ShowState(CheckedPictures() ? 5 : 1);
    QToolButton::enterEvent(event);
}

void CPictureButton::leaveEvent(QEvent* event)
{
    m_bHovered = false;
    if (isEnabled()) {
        if (CheckedPictures())
            ShowState(m_bPressed ? 6 : 4);
        else
            ShowState(m_bPressed ? 2 : 0);
    }
    QToolButton::leaveEvent(event);
}

void CPictureButton::ShowCurrentState()
{
    if (CheckedPictures())
        ShowState(!isEnabled() ? 7 : (m_bPressed ? 6 : (m_bHovered ? 5 : 4)));
    else
        ShowState(!isEnabled() ? 3 : (m_bPressed ? 2 : (m_bHovered ? 1 : 0)));
}

void CPictureButton::resizeEvent(QResizeEvent* event)
{
    // ShowState scales to the size of the moment, so a new size needs the picture set again.
    ShowCurrentState();
    QWidget::resizeEvent(event);
}

void CPictureButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // ShowState sets the palette and perhaps the sheet, which send change events of their own;
    // without this return they would lead back into ShowState.
    if (event->type() != QEvent::EnabledChange)
        return;
    // A button enabled again is no longer pressed or hovered until the
    // pointer says so.
    if (!isEnabled()) {
        m_bPressed = false;
        m_bHovered = false;
    }
    ShowCurrentState();
}
