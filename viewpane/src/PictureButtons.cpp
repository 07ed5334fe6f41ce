/*
 * Gives tool buttons their look from INI entries that name picture files. LoadPictureSet reads a
 * group and hands the paths to CVideoPicButton, whose mouse, resize and toggle handlers each work
 * out a state number and pass it to ShowState, the one place that changes the look. CPictureIcon
 * is simpler: it sets a single picture, as background or icon. A button must be made checkable
 * before its pictures are loaded, because both the number of pictures and the checked states
 * depend on it.
 */
#include "PictureButtons.h"

#include "StyleSettings.h"
#include "ViewPaneEnv.h"

#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QSettings>

CVideoPicButton::CVideoPicButton(QWidget* parent)
    : QToolButton(parent)
{
    m_folder = viewpane::ResolveFolder(QStringLiteral("../Resources/buttons/"));
    if (m_folder.isEmpty())
        m_folder = viewpane::ProgramFolder();
}

void CVideoPicButton::SetPictures(const QStringList& pictures)
{
    m_pictures = pictures;
    // Cached for IsChecked(): a button made checkable after this call is treated as unchecked
    // until pictures are set again.
    m_checkable = isCheckable();
    // Pictures may be set again, and a second connection would run on_clicked twice per toggle.
    if (m_checkable && !m_toggleConnected) {
        connect(this, &QToolButton::toggled, this, &CVideoPicButton::on_clicked);
        m_toggleConnected = true;
    }
    ShowState(m_checkable && isChecked() ? 4 : 0);
}

void CVideoPicButton::SetFontColors(const QStringList& colours)
{
    m_fontColors = colours;
    m_hasFontColors = true;
}

void CVideoPicButton::ShowState(int state)
{
    // A group without its checked pictures has only four.
    if (m_pictures.size() < 4 || state < 0 || state > 7 || state >= m_pictures.size())
        return;
    m_shownState = state;
    // State 6 takes colour 2, the click colour. A list that is too short yields an empty string
    // here.
    const QString colour = m_fontColors.value(state % 4);
    const QString picture = m_pictures.at(state);
    if (!m_styleSheetMode) {
        if (m_hasFontColors)
            setStyleSheet(QStringLiteral("QToolButton{ color:") + colour + QStringLiteral("}"));
        const QPixmap pixmap(picture);
        // A picture that cannot be loaded leaves the previous background in place, though
        // m_shownState has already moved on.
        if (!pixmap.isNull()) {
            QPalette pal = palette();
            // The pixmap is scaled to the present size, so resizeEvent has to show the state
            // again.
            pal.setBrush(backgroundRole(),
                         QBrush(pixmap.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
            setPalette(pal);
            setAutoFillBackground(true);
        }
        return;
    }
    if (m_hasFontColors)
        setStyleSheet(QStringLiteral("QToolButton{ color:") + colour + QStringLiteral(";background-image:url(") +
                      picture + QStringLiteral(")}"));
    else
        setStyleSheet(QStringLiteral("QToolButton{background-image:url(") + picture + QStringLiteral(")}"));
}

// Picks the picture as well as the enabled flag. Plain setEnabled changes only the flag, and the
// picture then waits for the next event that calls ShowState.
void CVideoPicButton::SetEnabled(bool enable)
{
    if (IsChecked())
        ShowState(enable ? 4 : 7);
    else
        ShowState(enable ? 0 : 3);
    setEnabled(enable);
}

// Runs on toggled, so a setChecked call from code that changes the state also shows the click
// picture.
void CVideoPicButton::on_clicked(bool checked)
{
    ShowState(checked ? 6 : 2);
}

void CVideoPicButton::mousePressEvent(QMouseEvent* event)
{
    m_pressed = true;
    ShowState(IsChecked() ? 6 : 2);
    QToolButton::mousePressEvent(event);
}

void CVideoPicButton::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    if (isEnabled()) {
        if (IsChecked())
            ShowState(m_hovered ? 5 : 4);
        else
            ShowState(m_hovered ? 1 : 0);
    }
    // The base class toggles a checkable button in here, after the choice above. A click on an
    // unchecked, hovered button shows 1, then on_clicked shows 6, which stays until another event
    // changes it.
    QToolButton::mouseReleaseEvent(event);
}

void CVideoPicButton::enterEvent(QEvent* event)
{
    m_hovered = true;
    if (isEnabled())
        ShowState(IsChecked() ? 5 : 1);
    QToolButton::enterEvent(event);
}

void CVideoPicButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    if (isEnabled()) {
        // A leave that arrives while the button is held down keeps the click picture.
        if (IsChecked())
            ShowState(m_pressed ? 6 : 4);
        else
            ShowState(m_pressed ? 2 : 0);
    }
    QToolButton::leaveEvent(event);
}

void CVideoPicButton::resizeEvent(QResizeEvent* event)
{
    // Works the state out afresh, disabled before pressed before hovered: a checked button under
    // the mouse gives 4 + 1 = 5.
    const int base = IsChecked() ? 4 : 0;
    int offset = 0;
    if (!isEnabled())
        offset = 3;
    else if (m_pressed)
        offset = 2;
    else if (m_hovered)
        offset = 1;
    ShowState(base + offset);
    QToolButton::resizeEvent(event);
}

void LoadPictureSet(CVideoPicButton* button, const QString& group, bool styleSheetMode, const QString& file)
{
    if (!button)
        return;
    const QSettings s(button->m_folder + QLatin1Char('/') + file, QSettings::IniFormat);
    // The order in both lists is the state order ShowState indexes by: "/Hover" lands at 1 and
    // "/CheckClick" at 6.
    static const char* const kPlain[] = {"/Normal", "/Hover", "/Click", "/Disable"};
    static const char* const kChecked[] = {"/CheckNormal", "/CheckHover", "/CheckClick", "/CheckDisable"};
    QStringList pictures;
    for (const char* suffix : kPlain)
        pictures << button->m_folder + QLatin1Char('/') + SettingText(s, group + QLatin1String(suffix));
    if (button->isCheckable()) {
        for (const char* suffix : kChecked)
            pictures << button->m_folder + QLatin1Char('/') + SettingText(s, group + QLatin1String(suffix));
    }
    button->SetPictures(pictures);
    const QString normal = SettingText(s, group + QStringLiteral("/FontNormal"));
    // A group without a normal colour leaves colours set earlier untouched.
    if (!normal.isEmpty()) {
        button->SetFontColors({normal, SettingText(s, group + QStringLiteral("/FontHover")),
                               SettingText(s, group + QStringLiteral("/FontClick")),
                               SettingText(s, group + QStringLiteral("/FontDisable"))});
    }
    button->m_styleSheetMode = styleSheetMode;
}

CPictureIcon::CPictureIcon(QWidget* parent)
    : QToolButton(parent)
    , m_iconFolder(StyleSettings::Instance()->m_iconsDir)
{
}

void CPictureIcon::SetPreferredWidth(int width)
{
    if (width == m_preferredWidth)
        return;
    m_preferredWidth = width;
    // Makes the layout ask sizeHint() again; without it the new width would wait for some other
    // relayout.
    updateGeometry();
}

QSize CPictureIcon::sizeHint() const
{
    QSize size = QToolButton::sizeHint();
    if (m_preferredWidth > size.width())
        size.setWidth(m_preferredWidth);
    return size;
}

void CPictureIcon::SetIcon(const QString& name, bool asBackground, const QString& file)
{
    const QSettings s(m_iconFolder + QLatin1Char('/') + file, QSettings::IniFormat);
    const QString path = m_iconFolder + QLatin1Char('/') + SettingText(s, QStringLiteral("ViewPane/") + name);
    m_iconFile = path;
    if (asBackground) {
        setStyleSheet(QStringLiteral("QToolButton{background-image:url(") + path + QStringLiteral(")}"));
        return;
    }
    const QPixmap pixmap(path);
    // The default icon size would shrink a larger picture.
    setIconSize(pixmap.size());
    setIcon(QIcon(pixmap));
}
