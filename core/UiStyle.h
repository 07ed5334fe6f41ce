#pragma once
// The UI style values of the client: colours, borders, margins, button
// pictures, style sheets and device-tree icons read from the style files of
// the resources folder beside the program ("../Resources/OEMStyle.conf",
// "../Resources/buttons/PicSetting.Conf", "../Resources/icons/IconSetting.Conf").
// The state hub holds one of these and forwards its style operations to it.
//
// Values that are missing or cannot be read keep their defaults: integers 0
// (the PTZ pad keeps 127 x 127 and the radii 62 and 25), colours 10, 10, 10,
// pairs and quadruples leave their targets unchanged.

#include <QColor>
#include <QIcon>
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

// What a picture button gets from a button group.
struct PictureButtonSetup {
    QStringList pictures;     // 4 entries, 8 for a checkable button
    QStringList fontColors;   // empty: the button keeps its text colours
    QSize fixedSize;          // invalid: the button keeps its size
};

class CUiStyle
{
public:
    CUiStyle();

    // Finds the folders beside the program, reads the OEM style number from
    // "../User/Config.ini" and loads every value, in the order tree icons,
    // font colours, border styles, main layout, PTZ pad, system buttons.
    void Load(const QString& programDir);
    // The same with folders (absolute, empty when missing) and the OEM style
    // number already found, as the state hub has them.
    void Load(const QString& resourcesDir, const QString& buttonsDir, const QString& iconsDir, int oemType);

    // "OEM_Marbeck" 1, "OEM_Quillon" 2, anything else 0 (case matters).
    static int OemTypeFromText(const QString& text);

    int OemType() const { return m_oemType; }
    QString StyleValue(const QString& key, const QString& file = QStringLiteral("OEMStyle.conf")) const;
    QString IconPath(const QString& key, const QString& group = QStringLiteral("MainWnd")) const;
    void StateImages(const QString& group, QString& normal, QString& hover, QString& checked, QString& disabled,
                     const QString& file = QStringLiteral("PicSetting.Conf")) const;
    PictureButtonSetup PictureButton(const QString& group, bool checkable,
                                     const QString& file = QStringLiteral("PicSetting.Conf")) const;
    // Sets a picture button (any class with isCheckable, SetPictures,
    // SetFontColors, setMinimumSize and setMaximumSize) from a button group.
    template <class Button>
    void SetupPictureButton(Button* button, const QString& group,
                            const QString& file = QStringLiteral("PicSetting.Conf")) const
    {
        if (!button)
            return;
        const PictureButtonSetup setup = PictureButton(group, button->isCheckable(), file);
        button->SetPictures(setup.pictures);
        if (!setup.fontColors.isEmpty())
            button->SetFontColors(setup.fontColors);
        if (setup.fixedSize.isValid()) {
            button->setMinimumSize(setup.fixedSize);
            button->setMaximumSize(setup.fixedSize);
        }
    }
    QString ToolButtonStyleSheet(const QString& group, int& width, int& height, bool checkable, bool border,
                                 const QString& file = QStringLiteral("PicSetting.Conf")) const;
    QString ToolBoxStyleSheet(const QString& group, int& textStart, QColor& normalColor, QColor& checkedColor,
                              const QString& file = QStringLiteral("PicSetting.Conf")) const;
    void MainMargins(int& left, int& top, int& right, int& bottom) const;
    void MainSpacing(int& spacing) const;
    QString SideBorderStyle(int which) const;
    // The icon of a device-tree cell; a null icon for an empty cell (and
    // while no GUI application exists: icons are made once one does).
    QIcon TreeIcon(int kind, int state) const;
    // The picture file behind a device-tree cell; empty for an empty cell.
    QString TreeIconPath(int kind, int state) const;
    int TreeIconIndex(int kind, int state) const;
    int TreeIconCount() const { return int(m_treeIcons.size()); }

    // Parsing of the value forms of the style files.
    static QColor ParseColor(const QString& text);
    static QString ColorStyleText(const QString& text);
    static bool ParsePair(const QString& text, int& first, int& second);
    static bool ParseFour(const QString& text, int& a, int& b, int& c, int& d);

    // Folders (absolute, empty when missing).
    QString m_resourcesDir;
    QString m_buttonsDir;
    QString m_iconsDir;
    int m_oemType = 0;

    // Values loaded by Load().
    QColor m_mainFontColor{10, 10, 10};
    QString m_mainFontColorText{QStringLiteral("rgb(10,10,10);")};
    QColor m_sideItemColor{10, 10, 10};
    QColor m_sideItemSelColor{10, 10, 10};
    QColor m_subSideItemColor{10, 10, 10};
    QColor m_subSideItemSelColor{10, 10, 10};
    QColor m_borderColor{10, 10, 10};
    QString m_borderColorText{QStringLiteral("rgb(10,10,10);")};
    // Border colour of the styled tool button's sub-side items
    // ("BOLDER/subsideitem_bordercolor"; the border colour when missing).
    QColor m_subSideItemBorderColor{10, 10, 10};
    int m_sideWidth = 0;
    QString m_sideBorderStyle;
    QString m_subSideBorderStyle;
    int m_subSideItemBorder = 0;
    int m_mainMarginLeft = 0;
    int m_mainMarginTop = 0;
    int m_mainMarginRight = 0;
    int m_mainMarginBottom = 0;
    int m_mainSpacing = 0;
    int m_leftRightSpacing = 0;
    int m_mainSideWidth = 0;
    int m_mainSideMargins[4] = {0, 0, 0, 0};      // left, top, right, bottom
    int m_playbackSideWidth = 0;
    int m_playbackSideMargins[4] = {0, 0, 0, 0};  // left, top, right, bottom
    int m_ptzPadWidth = 127;
    int m_ptzPadHeight = 127;
    int m_ptzOutRadius = 62;
    int m_ptzInRadius = 25;
    int m_sysButtonWidth = 0;
    int m_sysButtonHeight = 0;
    int m_singleSysButtonWidth = 0;
    int m_singleSysButtonHeight = 0;
    int m_sysButtonSpacing = 0;

private:
    void LoadTreeIcons();
    void LoadFontColors();
    void LoadBorderStyles();
    void LoadMainLayout();
    void LoadPtzPadGeometry();
    void LoadSysButtonSizes();

    QString ButtonsFile(const QString& file) const;
    QString ButtonPicture(const QString& value) const;

    int m_treeIconIndex[6][4];
    mutable std::vector<QIcon> m_treeIcons;
    std::vector<QString> m_treeIconPaths;
};
