/*
 * Reads the look of the user interface from INI style files and hands it out as colours, sizes,
 * picture paths and style sheet texts. Load finds the folders and the OEM type, then its loaders
 * fill members from OEMStyle.conf, PicSetting.Conf and IconSetting.Conf; the simple getters answer
 * from those members. The button and style sheet methods open their style file again on each call
 * and rely on the loaded folders and colours, so Load has to run before them. A missing file,
 * missing key or malformed value leads to a default or the value already held, not to an error.
 */
#include "core/UiStyle.h"

#include "core/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QSettings>

#include <memory>

namespace {

// One style file. A file whose folder is missing reads as a file in which
// every key is missing.
class StyleFile
{
public:
    explicit StyleFile(const QString& path)
    {
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            m_settings.reset(new QSettings(path, QSettings::IniFormat));
            // Set before any value is read, since QSettings decodes the file's values with this
            // codec.
            m_settings->setIniCodec("UTF-8");
        }
    }

    QString Text(const QString& key) const
    {
        if (!m_settings)
            return QString();
        const QVariant v = m_settings->value(key);
        // An unquoted value with commas reads as a list; it is one text here.
        if (v.type() == QVariant::StringList)
            return v.toStringList().join(QLatin1Char(','));
        return v.toString();
    }

    int Int(const QString& key, int fallback) const
    {
        bool ok = false;
        const int v = Text(key).trimmed().toInt(&ok);
        return ok ? v : fallback;
    }

private:
    std::unique_ptr<QSettings> m_settings;
};

// Splits at the first colon; false when there is none or it comes first.
bool SplitColon(const QString& text, QString& left, QString& right)
{
    const int p = text.indexOf(QLatin1Char(':'));
    if (p < 1)
        return false;
    left = text.left(p);
    right = text.mid(p + 1);
    return true;
}

bool ToInt(const QString& text, int& value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

// Three colour components "r:g:b"; a component outside 0..255 makes the whole
// value unreadable, so the caller's default stands.
bool ParseThree(const QString& text, int& r, int& g, int& b)
{
    QString first, rest, second, third;
    if (!SplitColon(text, first, rest) || !SplitColon(rest, second, third))
        return false;
    int rr = 0, gg = 0, bb = 0;
    if (!ToInt(first, rr) || !ToInt(second, gg) || !ToInt(third, bb))
        return false;
    for (int v : {rr, gg, bb}) {
        if (v < 0 || v > 255)
            return false;
    }
    // Assigned only after all three passed, so a failed call leaves the caller's r, g and b whole
    // and no half-read colour gets out.
    r = rr;
    g = gg;
    b = bb;
    return true;
}

// The closing semicolon is part of the text: LoadBorderStyles appends one border rule after
// another and relies on it as the separator.
QString StyleText(int r, int g, int b)
{
    return QStringLiteral("rgb(%1,%2,%3);").arg(r).arg(g).arg(b);
}

// Paired by position with `cells` in LoadTreeIcons, so an entry added, removed or moved here needs
// the same change there. The spellings are the keys looked up in IconSetting.Conf and have to
// match it. CameraConnected stands twice because two cells, (2,0) and (2,2), use the same picture.
const char* const kTreeIconKeys[] = {
    "Area", "DVRConnected", "DVRDisConnected", "CameraConnected", "CamearDisconnected", "CameraConnected",
    "CameraRecord", "IPC_norm", "IPCDiscon", "IPC_open", "IPC_record", "alarm_norm", "alarm_open", "alarm",
};

} // namespace

CUiStyle::CUiStyle()
{
    for (auto& row : m_treeIconIndex)
        for (int& cell : row)
            cell = -1;
}

int CUiStyle::OemTypeFromText(const QString& text)
{
    if (text == QLatin1String("OEM_Marbeck"))
        return 1;
    if (text == QLatin1String("OEM_Quillon"))
        return 2;
    return 0;
}

// An unreadable text gives 10,10,10, as ParseThree then leaves the preset values alone:
// "255:128:0" gives 255,128,0, while "256:0:0" gives 10,10,10.
QColor CUiStyle::ParseColor(const QString& text)
{
    int r = 10, g = 10, b = 10;
    ParseThree(text, r, g, b);
    return QColor(r, g, b);
}

QString CUiStyle::ColorStyleText(const QString& text)
{
    int r = 10, g = 10, b = 10;
    ParseThree(text, r, g, b);
    return StyleText(r, g, b);
}

// Negative numbers are accepted, so a range has to be tested by the caller; on false neither
// output has changed.
bool CUiStyle::ParsePair(const QString& text, int& first, int& second)
{
    QString a, b;
    int x = 0, y = 0;
    if (!SplitColon(text, a, b) || !ToInt(a, x) || !ToInt(b, y))
        return false;
    first = x;
    second = y;
    return true;
}

// Exactly four numbers are required: a fifth part stays in p4 and makes ToInt fail. The outputs
// change only when the whole text is good.
bool CUiStyle::ParseFour(const QString& text, int& a, int& b, int& c, int& d)
{
    QString p1, r1, p2, r2, p3, p4;
    if (!SplitColon(text, p1, r1) || !SplitColon(r1, p2, r2) || !SplitColon(r2, p3, p4))
        return false;
    int v[4];
    if (!ToInt(p1, v[0]) || !ToInt(p2, v[1]) || !ToInt(p3, v[2]) || !ToInt(p4, v[3]))
        return false;
    a = v[0];
    b = v[1];
    c = v[2];
    d = v[3];
    return true;
}

void CUiStyle::Load(const QString& programDir)
{
    // Gives the absolute path, or an empty text when the folder does not exist or programDir is
    // empty; the loaders treat an empty folder as a missing style file. Without the isEmpty test
    // QDir would resolve the path from the current directory.
    auto folder = [&](const char* rel) {
        QDir dir(programDir);
        return (!programDir.isEmpty() && dir.cd(QLatin1String(rel))) ? dir.absolutePath() : QString();
    };
    const QString userDir = folder("../User");
    int oemType = 0;
    const QString config = userDir + QStringLiteral("/Config.ini");
    if (!userDir.isEmpty() && SettingsFile::Check(config) != SettingsFile::State::Damaged)
        oemType = OemTypeFromText(StyleFile(config).Text(QStringLiteral("UIStyle/OEMType")));
    Load(folder("../Resources/"), folder("../Resources/buttons/"), folder("../Resources/icons/"), oemType);
}

void CUiStyle::Load(const QString& resourcesDir, const QString& buttonsDir, const QString& iconsDir, int oemType)
{
    // Strips trailing slashes because file names are joined with a slash of their own: "icons//"
    // becomes "icons", while a lone "/" is kept.
    auto plain = [](QString dir) {
        while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
            dir.chop(1);
        return dir;
    };
    m_resourcesDir = plain(resourcesDir);
    m_buttonsDir = plain(buttonsDir);
    m_iconsDir = plain(iconsDir);
    m_oemType = oemType;

    LoadTreeIcons();
    LoadFontColors();
    LoadBorderStyles();
    LoadMainLayout();
    LoadPtzPadGeometry();
    LoadSysButtonSizes();
}

QString CUiStyle::ButtonsFile(const QString& file) const
{
    return m_buttonsDir.isEmpty() ? QString() : m_buttonsDir + QLatin1Char('/') + file;
}

// An empty value gives the folder path with a trailing slash and not an empty text, so whether a
// key is set has to be tested before this call, as ToolButtonStyleSheet does for CheckDisable.
QString CUiStyle::ButtonPicture(const QString& value) const
{
    return m_buttonsDir + QLatin1Char('/') + value;
}

void CUiStyle::LoadTreeIcons()
{
    m_treeIcons.clear();
    m_treeIconPaths.clear();
    // Icons are built only under a QGuiApplication; otherwise the path alone is kept and TreeIcon
    // builds the icon when it is asked for.
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    for (auto& row : m_treeIconIndex)
        for (int& cell : row)
            cell = -1;
    static const int cells[][2] = {
        {0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {4, 1}, {4, 0}, {5, 0},
    };
    for (size_t i = 0; i < sizeof(kTreeIconKeys) / sizeof(kTreeIconKeys[0]); ++i) {
        const QString path = IconPath(QLatin1String(kTreeIconKeys[i]));
        // IconPath returns just the icons folder for a missing key, and isFile turns that down
        // along with a missing picture.
        const bool exists = QFileInfo(path).isFile();
        // Both lists get an entry even when the picture is missing, so they stay parallel and the
        // index equals the key's place: alarm_norm, the twelfth key, becomes index 11 in cell
        // (4,1), and alarm_open index 12 in (4,0).
        m_treeIconPaths.push_back(exists ? path : QString());
        m_treeIcons.push_back(exists && gui ? QIcon(path) : QIcon());
        m_treeIconIndex[cells[i][0]][cells[i][1]] = int(m_treeIcons.size()) - 1;
    }
    // The last entry, alarm at index 13, also serves cell (5,1), so states 0 and 1 of kind 5 share
    // one picture.
    m_treeIconIndex[5][1] = int(m_treeIcons.size()) - 1;
}

void CUiStyle::LoadFontColors()
{
    const StyleFile f(m_resourcesDir.isEmpty() ? QString() : m_resourcesDir + QStringLiteral("/OEMStyle.conf"));
    const QString main = f.Text(QStringLiteral("FONT/maincolor"));
    m_mainFontColor = ParseColor(main);
    m_mainFontColorText = ColorStyleText(main);
    m_sideItemColor = ParseColor(f.Text(QStringLiteral("FONT/sideitem_color")));
    m_sideItemSelColor = ParseColor(f.Text(QStringLiteral("FONT/sideitem_selColor")));
    m_subSideItemColor = ParseColor(f.Text(QStringLiteral("FONT/subsideitem_color")));
    m_subSideItemSelColor = ParseColor(f.Text(QStringLiteral("FONT/subsideitem_selcolor")));
}

void CUiStyle::LoadBorderStyles()
{
    const StyleFile f(m_resourcesDir.isEmpty() ? QString() : m_resourcesDir + QStringLiteral("/OEMStyle.conf"));
    m_sideWidth = f.Int(QStringLiteral("BOLDER/sidewidth"), 0);
    const QString border = f.Text(QStringLiteral("BOLDER/bordercolor"));
    m_borderColor = ParseColor(border);
    m_borderColorText = ColorStyleText(border);
    const QString subBorder = f.Text(QStringLiteral("BOLDER/subsideitem_bordercolor"));
    m_subSideItemBorderColor = subBorder.isEmpty() ? m_borderColor : ParseColor(subBorder);
    const QString c = ColorStyleText(f.Text(QStringLiteral("BOLDER/sideborder_color")));

    // The flags come as left:top:right:bottom, and an unreadable text leaves them all 0 and the
    // style empty. With width 2 and colour "0:0:0", the flags "1:0:1:0" give border-left:2px solid
    // rgb(0,0,0);border-right:2px solid rgb(0,0,0); and nothing for top and bottom. m_sideWidth
    // has to be loaded first, as each piece is built from it.
    auto build = [&](const QString& flagsText) {
        int left = 0, top = 0, right = 0, bottom = 0;
        ParseFour(flagsText, left, top, right, bottom);
        QString style;
        const QString piece = QStringLiteral("%1px solid %2").arg(m_sideWidth).arg(c);
        if (left != 0)
            style += QStringLiteral("border-left:") + piece;
        if (right != 0)
            style += QStringLiteral("border-right:") + piece;
        if (top != 0)
            style += QStringLiteral("border-top:") + piece;
        if (bottom != 0)
            style += QStringLiteral("border-bottom:") + piece;
        return style;
    };
    m_sideBorderStyle = build(f.Text(QStringLiteral("BOLDER/sideborder")));
    m_subSideBorderStyle = build(f.Text(QStringLiteral("BOLDER/subsideborder")));
    m_subSideItemBorder = f.Int(QStringLiteral("BOLDER/subsideitemborder"), 0);
}

void CUiStyle::LoadMainLayout()
{
    const StyleFile f(m_resourcesDir.isEmpty() ? QString() : m_resourcesDir + QStringLiteral("/OEMStyle.conf"));
    const QString g = QStringLiteral("MAININTERFACR_SEG/");
    m_mainMarginLeft = f.Int(g + QStringLiteral("marginleft"), 0);
    m_mainMarginRight = f.Int(g + QStringLiteral("marginright"), 0);
    m_mainMarginTop = f.Int(g + QStringLiteral("margintop"), 0);
    m_mainMarginBottom = f.Int(g + QStringLiteral("marginbottom"), 0);
    m_mainSpacing = f.Int(g + QStringLiteral("space"), 0);
    m_leftRightSpacing = f.Int(g + QStringLiteral("leftright"), 0);
    m_mainSideWidth = f.Int(g + QStringLiteral("mainSideWidth"), 0);
    int* m = m_mainSideMargins;
    // The second and third numbers go to places 2 and 1: "1:2:3:4" is stored as 1, 3, 2, 4. An
    // unreadable text keeps what the array held.
    ParseFour(f.Text(g + QStringLiteral("mainSideContentMargin")), m[0], m[2], m[1], m[3]);
    m_playbackSideWidth = f.Int(g + QStringLiteral("playbackSideWidth"), 0);
    int* p = m_playbackSideMargins;
    ParseFour(f.Text(g + QStringLiteral("playbackSideContentMargin")), p[0], p[2], p[1], p[3]);
}

void CUiStyle::LoadPtzPadGeometry()
{
    const StyleFile f(ButtonsFile(QStringLiteral("PicSetting.Conf")));
    int w = m_ptzPadWidth, h = m_ptzPadHeight;
    if (ParsePair(f.Text(QStringLiteral("PTZ_DIRECTION/size")), w, h) && w > 0 && h > 0) {
        m_ptzPadWidth = w;
        m_ptzPadHeight = h;
    }
    // Missing or unreadable radii keep their defaults.
    m_ptzOutRadius = f.Int(QStringLiteral("PTZ_DIRECTION/outRadious"), m_ptzOutRadius);
    m_ptzInRadius = f.Int(QStringLiteral("PTZ_DIRECTION/inRadious"), m_ptzInRadius);
}

void CUiStyle::LoadSysButtonSizes()
{
    const StyleFile f(m_resourcesDir.isEmpty() ? QString() : m_resourcesDir + QStringLiteral("/OEMStyle.conf"));
    int w = 0, h = 0;
    // Zero is accepted here, unlike for the PTZ pad. The range test runs only after a successful
    // parse, so numbers left in w and h by the first pair are not taken for the second.
    if (ParsePair(f.Text(QStringLiteral("SYS_BUTTON/size")), w, h) && w >= 0 && h >= 0) {
        m_sysButtonWidth = w;
        m_sysButtonHeight = h;
    }
    if (ParsePair(f.Text(QStringLiteral("SYS_BUTTON/singlesize")), w, h) && w >= 0 && h >= 0) {
        m_singleSysButtonWidth = w;
        m_singleSysButtonHeight = h;
    }
    m_sysButtonSpacing = f.Int(QStringLiteral("SYS_BUTTON/space"), 0);
}

QString CUiStyle::StyleValue(const QString& key, const QString& file) const
{
    if (m_resourcesDir.isEmpty())
        return QString();
    // Callers may write the key with leading slashes: "/FONT/maincolor" reads the same as
    // "FONT/maincolor".
    QString k = key;
    while (k.startsWith(QLatin1Char('/')))
        k.remove(0, 1);
    return StyleFile(m_resourcesDir + QLatin1Char('/') + file).Text(k);
}

QString CUiStyle::IconPath(const QString& key, const QString& group) const
{
    const StyleFile f(m_iconsDir.isEmpty() ? QString() : m_iconsDir + QStringLiteral("/IconSetting.Conf"));
    return m_iconsDir + QLatin1Char('/') + f.Text(group + QLatin1Char('/') + key);
}

void CUiStyle::StateImages(const QString& group, QString& normal, QString& hover, QString& checked,
                           QString& disabled, const QString& file) const
{
    const StyleFile f(ButtonsFile(file));
    const QString g = group + QLatin1Char('/');
    normal = ButtonPicture(f.Text(g + QStringLiteral("Normal")));
    hover = ButtonPicture(f.Text(g + QStringLiteral("Hover")));
    checked = ButtonPicture(f.Text(g + QStringLiteral("Checked")));
    disabled = ButtonPicture(f.Text(g + QStringLiteral("Disable")));
}

PictureButtonSetup CUiStyle::PictureButton(const QString& group, bool checkable, const QString& file) const
{
    PictureButtonSetup setup;
    const StyleFile f(ButtonsFile(file));
    const QString g = group + QLatin1Char('/');
    // A missing key still adds an entry, so places 0 to 3 stay the unchecked pictures and, for a
    // checkable button, 4 to 7 the checked ones.
    for (const char* key : {"Normal", "Hover", "Click", "Disable"})
        setup.pictures << ButtonPicture(f.Text(g + QLatin1String(key)));
    if (checkable) {
        for (const char* key : {"CheckNormal", "CheckHover", "CheckClick", "CheckDisable"})
            setup.pictures << ButtonPicture(f.Text(g + QLatin1String(key)));
    }
    // FontNormal decides for the group: without it the colour list stays empty; with it four
    // colours are added, and an absent one among the others becomes rgb(10,10,10);.
    if (!f.Text(g + QStringLiteral("FontNormal")).isEmpty()) {
        for (const char* key : {"FontNormal", "FontHover", "FontPress", "FontDisable"})
            setup.fontColors << ColorStyleText(f.Text(g + QLatin1String(key)));
    }
    int w = 0, h = 0;
    if (ParsePair(f.Text(g + QStringLiteral("size")), w, h) && w > 0 && h > 0)
        setup.fixedSize = QSize(w, h);
    return setup;
}

QString CUiStyle::ToolButtonStyleSheet(const QString& group, int& width, int& height, bool checkable, bool border,
                                       const QString& file) const
{
    const StyleFile f(ButtonsFile(file));
    const QString g = group + QLatin1Char('/');
    const QString n = ButtonPicture(f.Text(g + QStringLiteral("Normal")));
    const QString h = ButtonPicture(f.Text(g + QStringLiteral("Hover")));
    // One picture serves both the pressed and the checked state; a checkable button takes it from
    // the key Check, another from Click.
    const QString p = ButtonPicture(f.Text(g + (checkable ? QStringLiteral("Check") : QStringLiteral("Click"))));
    const QString d = ButtonPicture(f.Text(g + QStringLiteral("Disable")));
    // A checked button that is disabled shows the group's muted checked
    // picture, or its disabled one: a disabled button is muted checked or not.
    const QString checkDisable = f.Text(g + QStringLiteral("CheckDisable"));
    const QString cd = checkDisable.isEmpty() ? d : ButtonPicture(checkDisable);
    QString fc = m_mainFontColorText;
    QString gc = m_mainFontColorText;
    const QString fontNormal = f.Text(g + QStringLiteral("FontNormal"));
    const QString fontHover = f.Text(g + QStringLiteral("FontHover"));
    const QString fontDisable = f.Text(g + QStringLiteral("FontDisable"));
    if (!fontNormal.isEmpty())
        fc = ColorStyleText(fontNormal);
    if (!fontHover.isEmpty())
        gc = ColorStyleText(fontHover);
    // A disabled button's text is muted in the group's disabled colour; a
    // group without one keeps the normal colour.
    const QString dc = fontDisable.isEmpty() ? fc : ColorStyleText(fontDisable);
    int w = 0, hh = 0;
    // Without a readable size the caller's width and height stay as passed in, so they have to be
    // initialised.
    if (ParsePair(f.Text(g + QStringLiteral("size")), w, hh)) {
        width = w;
        height = hh;
    }
    const int b = border ? 1 : 0;
    // A single arg call takes at most nine strings, so the first fills %1 to %9 and the second the
    // remaining %10 to %14. The hover text keeps the normal colour fc; FontHover's colour gc goes
    // to the pressed and checked states.
    return QStringLiteral(" QToolButton{background-image:url(%1);color:%2;border:%3px solid %4;border-radius:4px;}"
                          "QToolButton:hover{background-image:url(%5);color:%6;}"
                          "QToolButton:pressed{background-image:url(%7);color:%8;}"
                          "QToolButton:disabled{background-image:url(%9);color:%10;}"
                          "QToolButton:checked{background-image:url(%11);color:%12;}"
                          "QToolButton:checked:disabled{background-image:url(%13);color:%14;}")
        .arg(n, fc, QString::number(b), m_borderColorText, h, fc, p, gc, d)
        .arg(dc, p, gc, cd, dc);
}

QString CUiStyle::ToolBoxStyleSheet(const QString& group, int& textStart, QColor& normalColor,
                                    QColor& checkedColor, const QString& file) const
{
    const StyleFile f(ButtonsFile(file));
    const QString g = group + QLatin1Char('/');
    const QString n = ButtonPicture(f.Text(g + QStringLiteral("Normal")));
    const QString h = ButtonPicture(f.Text(g + QStringLiteral("Hover")));
    const QString c = ButtonPicture(f.Text(g + QStringLiteral("Checked")));
    const QString d = ButtonPicture(f.Text(g + QStringLiteral("Disable")));
    const QString start = f.Text(g + QStringLiteral("fontStart"));
    textStart = 10;
    if (!start.isEmpty())
        textStart = f.Int(g + QStringLiteral("fontStart"), 10);
    normalColor = m_mainFontColor;
    checkedColor = m_mainFontColor;
    const QString fontNormal = f.Text(g + QStringLiteral("fontNormal"));
    const QString fontChecked = f.Text(g + QStringLiteral("fontChecked"));
    if (!fontNormal.isEmpty())
        normalColor = ParseColor(fontNormal);
    if (!fontChecked.isEmpty())
        checkedColor = ParseColor(fontChecked);
    // An unreadable picture reports an invalid size, replaced by 0 by 0 so that no negative length
    // reaches the sheet. A picture of 200 by 30 gives min-width 200 and both height bounds 30,
    // which fixes the height.
    QSize size = QImageReader(n).size();
    if (!size.isValid())
        size = QSize(0, 0);
    // The disabled picture comes last: an open title that is disabled shows
    // it too (its bold title still tells it is open).
    return QStringLiteral(" QToolButton{background-image:url(%1);min-width:%2;max-height:%3;min-height:%4;}"
                          "QToolButton:hover{background-image:url(%5);}"
                          "QToolButton:checked{background-image:url(%6);}"
                          "QToolButton:disabled{background-image:url(%7);}")
        .arg(n, QString::number(size.width()), QString::number(size.height()), QString::number(size.height()), h,
             c, d);
}

void CUiStyle::MainMargins(int& left, int& top, int& right, int& bottom) const
{
    left = m_mainMarginLeft;
    top = m_mainMarginTop;
    right = m_mainMarginRight;
    bottom = m_mainMarginBottom;
}

void CUiStyle::MainSpacing(int& spacing) const
{
    spacing = m_mainSpacing;
}

QString CUiStyle::SideBorderStyle(int which) const
{
    if (which == 0)
        return m_sideBorderStyle;
    if (which == 1)
        return m_subSideBorderStyle;
    return QString();
}

// The bounds cover kinds 0 to 5 and states 0 to 3, yet not every cell is filled: (0,1) is within
// them and still gives -1, so callers have to test the result.
int CUiStyle::TreeIconIndex(int kind, int state) const
{
    if (kind < 0 || kind > 5 || state < 0 || state > 3)
        return -1;
    return m_treeIconIndex[kind][state];
}

QIcon CUiStyle::TreeIcon(int kind, int state) const
{
    const int index = TreeIconIndex(kind, state);
    if (index < 0 || index >= int(m_treeIcons.size()))
        return QIcon();
    QIcon& icon = m_treeIcons[size_t(index)];
    // Fills in an icon that LoadTreeIcons could not build without a QGuiApplication. The reference
    // writes it into the list, so later calls reuse it; an empty path marks a missing picture and
    // leaves the icon null.
    if (icon.isNull() && !m_treeIconPaths[size_t(index)].isEmpty()
        && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        icon = QIcon(m_treeIconPaths[size_t(index)]);
    return icon;
}

QString CUiStyle::TreeIconPath(int kind, int state) const
{
    const int index = TreeIconIndex(kind, state);
    if (index < 0 || index >= int(m_treeIconPaths.size()))
        return QString();
    return m_treeIconPaths[size_t(index)];
}
