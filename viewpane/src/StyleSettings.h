// The grid's look, read once from the resources folder beside the program:
// folders, the frame and bar style sheets, the surfaces' background colour and
// the live bar's place and sizes (group "ViewPane_MonitoBar/" and
// "ViewPane_Widget/" of "OEMStyle.conf"). One instance per process, shared by
// every grid, tool bar and frame. GUI thread only.
//
// Lifetime: Instance() builds the settings on first use. Every grid holds a
// reference (Retain in its constructor, Release in its destructor); the settings
// are freed when the last holder releases them and built again on the next use.

#ifndef VIEWPANE_STYLESETTINGS_H
#define VIEWPANE_STYLESETTINGS_H

#include <QColor>
#include <QHash>
#include <QString>

class StyleSettings
{
public:
    static StyleSettings* Instance();
    static void Retain();
    static void Release();
    // Holders counted by Retain; for tests.
    static int HolderCount();
    static bool Exists();

    // m_iconsDir alone for an empty name; otherwise the picture named by the key
    // "PTZ/" + name of "IconSetting.Conf" in the icons folder.
    QString IconPath(const QString& name);
    // Style sheet of a tool button from the picture group's "/Normal", "/Hover",
    // "/Check" and "/Disable" keys of a file in the buttons folder.
    QString ButtonStyleSheet(const QString& group, bool hideMenuIndicator, const QString& file);
    // Text value of a key of a file in the resources folder; empty when missing.
    QString StyleValue(const QString& key, const QString& file);

    QString m_iconsDir;
    QString m_resourcesDir;
    QString m_buttonsDir;
    QString m_barStyle;
    QString m_widgetStyle;
    QColor m_flushColor{249, 249, 249};
    int m_barPlace = 0;
    int m_barHeight = 28;
    int m_stopBtnHeight = 25;
    int m_stopBtnMaxWidth = 75;
    int m_stopBtnMinWidth = 75;
    int m_oneScreenBtnHeight = 25;
    int m_oneScreenBtnWidth = 41;

private:
    StyleSettings();
    QHash<QString, QString> m_iconPaths;
};

// "r:g:b" in decimal into colour; "r:g" sets green and blue both to g. A part
// that is no number gives 0. Without a ':' after the first character the colour
// stays as it is; alpha always stays.
void ParseColor(const QString& text, QColor& colour);

// A QSettings value as text: a value that the INI reader split at its commas is
// joined again.
class QSettings;
QString SettingText(const QSettings& settings, const QString& key);

#endif
