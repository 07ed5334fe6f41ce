/*
 * Reads the grid's look from INI files and hands it out as fields, paths and style sheets.
 * Instance builds the one object when first asked, and Release deletes it when the count kept by
 * Retain falls to 0. The constructor fills the fields once; IconPath remembers what it found,
 * while ButtonStyleSheet and StyleValue open their file on each call. Text from the files passes
 * through SettingText, which undoes the splitting at commas.
 */
#include "StyleSettings.h"

#include "ViewPaneEnv.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace {
std::unique_ptr<StyleSettings>& Slot()
{
    static std::unique_ptr<StyleSettings> settings;
    return settings;
}
int g_holders = 0;

// An integer key: missing or no number keeps the default.
void ReadInt(const QSettings& s, const QString& key, int& field)
{
    if (!s.contains(key))
        return;
    bool ok = false;
    // Text such as "28px" does not convert and leaves the field as it was. The range is not
    // checked, so a negative number is taken.
    const int v = SettingText(s, key).trimmed().toInt(&ok);
    if (ok)
        field = v;
}
} // namespace

QString SettingText(const QSettings& settings, const QString& key)
{
    const QVariant v = settings.value(key);
    if (v.type() == QVariant::StringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

StyleSettings* StyleSettings::Instance()
{
    // The slot is still empty while the constructor runs, so the constructor must not call
    // Instance itself.
    if (!Slot())
        Slot().reset(new StyleSettings());
    return Slot().get();
}

void StyleSettings::Retain()
{
    Instance();
    ++g_holders;
}

// With no holder left the object is deleted, so a pointer from Instance must not be kept past this
// call.
void StyleSettings::Release()
{
    if (g_holders > 0)
        --g_holders;
    if (g_holders == 0)
        Slot().reset();
}

int StyleSettings::HolderCount()
{
    return g_holders;
}

bool StyleSettings::Exists()
{
    return static_cast<bool>(Slot());
}

StyleSettings::StyleSettings()
{
    // The folders come first because the path of the settings file is built from one of them.
    m_iconsDir = viewpane::ResolveFolder(QStringLiteral("../Resources/icons/"));
    m_resourcesDir = viewpane::ResolveFolder(QStringLiteral("../Resources/"));
    m_buttonsDir = viewpane::ResolveFolder(QStringLiteral("../Resources/buttons/"));

    const QSettings s(m_resourcesDir + QStringLiteral("/OEMStyle.conf"), QSettings::IniFormat);
    ReadInt(s, QStringLiteral("ViewPane_MonitoBar/BarPlace"), m_barPlace);
    ReadInt(s, QStringLiteral("ViewPane_MonitoBar/BarHeight"), m_barHeight);
    ReadInt(s, QStringLiteral("ViewPane_MonitoBar/stopbtnMinWidth"), m_stopBtnMinWidth);
    ReadInt(s, QStringLiteral("ViewPane_MonitoBar/stopbtnMaxWidth"), m_stopBtnMaxWidth);
    ReadInt(s, QStringLiteral("ViewPane_MonitoBar/stopbtnHeight"), m_stopBtnHeight);
    ReadInt(s, QStringLiteral("ViewPane_MonitoBar/OneScreenbtnWidth"), m_oneScreenBtnWidth);
    ReadInt(s, QStringLiteral("ViewPane_MonitoBar/OneScreenbtnHeight"), m_oneScreenBtnHeight);
    if (s.contains(QStringLiteral("ViewPane_MonitoBar/style")))
        m_barStyle = SettingText(s, QStringLiteral("ViewPane_MonitoBar/style"));
    if (s.contains(QStringLiteral("ViewPane_Widget/flushColor")))
        ParseColor(SettingText(s, QStringLiteral("ViewPane_Widget/flushColor")), m_flushColor);
    if (s.contains(QStringLiteral("ViewPane_Widget/style")))
        m_widgetStyle = SettingText(s, QStringLiteral("ViewPane_Widget/style"));
}

QString StyleSettings::IconPath(const QString& name)
{
    if (name.isEmpty())
        return m_iconsDir;
    const auto it = m_iconPaths.constFind(name);
    if (it != m_iconPaths.constEnd())
        return it.value();
    const QSettings s(m_iconsDir + QStringLiteral("/IconSetting.Conf"), QSettings::IniFormat);
    // A missing key leaves the bare folder as the path, and that result is remembered as well.
    const QString path = m_iconsDir + QLatin1Char('/') + SettingText(s, QStringLiteral("PTZ/") + name);
    m_iconPaths.insert(name, path);
    return path;
}

QString StyleSettings::ButtonStyleSheet(const QString& group, bool hideMenuIndicator, const QString& file)
{
    const QSettings s(m_buttonsDir + QLatin1Char('/') + file, QSettings::IniFormat);
    const auto pic = [&](const char* suffix) {
        return m_buttonsDir + QLatin1Char('/') + SettingText(s, group + QLatin1String(suffix));
    };
    // The four paths go into one arg call, which fills the marks in a single pass, so a "%1"
    // within a path is left alone. The checked rule stands after the hover rule and so wins when
    // both apply.
    QString sheet = QStringLiteral("QToolButton{background-image:url(%1);}QToolButton:hover{background-image:url(%2);}"
                                   "QToolButton:checked{background-image:url(%3);}"
                                   "QToolButton:disabled{background-image:url(%4);}")
                        .arg(pic("/Normal"), pic("/Hover"), pic("/Check"), pic("/Disable"));
    if (hideMenuIndicator)
        sheet += QStringLiteral("QToolButton::menu-indicator {image: None;}");
    return sheet;
}

QString StyleSettings::StyleValue(const QString& key, const QString& file)
{
    const QSettings s(m_resourcesDir + QLatin1Char('/') + file, QSettings::IniFormat);
    return SettingText(s, key);
}

// "10:20:300" gives 10, 20 and, after clamping, 255; "10:20" gives 10, 20 and 20.
void ParseColor(const QString& text, QColor& colour)
{
    const int first = text.indexOf(QLatin1Char(':'));
    if (first <= 0)
        return;
    const int red = text.left(first).toInt();
    const QString rest = text.mid(first + 1);
    const int second = rest.indexOf(QLatin1Char(':'));
    int green = 0;
    int blue = 0;
    if (second < 0) {
        green = blue = rest.toInt();
    } else {
        green = rest.left(second).toInt();
        blue = rest.mid(second + 1).toInt();
    }
    // setRgb sets alpha to 255 unless told otherwise, so the old value is passed back in.
    const int alpha = colour.alpha();
    colour.setRgb(qBound(0, red, 255), qBound(0, green, 255), qBound(0, blue, 255), alpha);
}
