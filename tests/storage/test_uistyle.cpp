// The UI style values: the shipped style files for every look, and the
// reading rules (defaults, garbage, borders, margins, style sheets).

#include "core/UiStyle.h"

#include "core/AppContext.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Stands in for the picture button of the widget kit.
struct FakeButton {
    // Decides how many pictures a group must hand over: the cases expect four for a plain button
    // and eight for a checkable one.
    bool checkable = false;
    QStringList pictures;
    QStringList colors;
    // The size -1 x -1 marks a button whose size was not set; buttons() relies on it to tell "left
    // alone" from "set to something".
    QSize minSize{-1, -1};
    QSize maxSize{-1, -1};
    bool isCheckable() const { return checkable; }
    void SetPictures(const QStringList& p) { pictures = p; }
    void SetFontColors(const QStringList& c) { colors = c; }
    void setMinimumSize(const QSize& s) { minSize = s; }
    void setMaximumSize(const QSize& s) { maxSize = s; }
};

void Write(const QString& path, const QByteArray& text)
{
    // Opening a file for writing does not create its folders, and init() makes bin alone, so
    // Resources and User come into being here.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Groups that must be complete for plain and checkable buttons alike, whatever the ending of their
// name; shippedLooks() tries both on every one.
const char* const kPictureButtonGroups[] = {
    "Login_Operate_Btn", "Login_Operate_Chk", "MainWig_Close_Btn", "MainWig_MaxNorm_Chk", "MainWig_MenuNorm_Chk",
    "MainWig_Min_Btn", "MainWig_Operate_Btn", "MainWig_onOFF_Chk", "UIInside_Operate_Chk", "UIInside_Operate_MiniChk"};
const char* const kToolButtonGroups[] = {
    "Bus_addCamera", "Bus_addTourItem", "MYSLIDER_operation_ADD", "MYSLIDER_operation_DEL", "MainWig_Operate_Btn",
    "PTZ_Camera_operation_ADD", "PTZ_Camera_operation_DEL", "UIInside_Operate_MiniChk", "Weeday_chk"};
const char* const kIconKeys[] = {
    "titleBack", "Warning_tip", "close_white", "close_gray", "search", "zoomin", "zoomout", "alarmNotify", "stop",
    "slideBlock", "snapshot", "zoom", "aperture", "aperture_narrow", "focus", "preset_jump", "config", "camera_gray",
    "div1", "div4", "storeplanback", "color_Line", "save", "save_pressed", "block", "eladtic", "eladticck"};
const char* const kMultiViewKeys[] = {
    "MAIN_BKGround", "MAIN_CTGround", "SUB_BKGround", "TAIL_BKGround", "TITLE_BKGround", "TITLE_POPBKGround",
    "POP_BKGround", "CALENDER_BKGround", "ListHead_Split", "RtMonitor_ToolsBtnGroup", "download_item",
    "mainwidget_statusBar", "mainwidget_tabWidget", "mainwidget_topWiget"};

bool IsPicture(const QString& path)
{
    // Loading the picture proves more than that the file exists: an absent, empty or undecodable
    // file gives a null image. QImage works without a GUI application, which this program does not
    // have.
    return !QImage(path).isNull();
}

} // namespace

// Each case builds a small program tree below its own root, with bin, Resources and User side by
// side, and lets a fresh CUiStyle load it through the bin folder. Two cases link the shipped
// Resources folder into that tree, the others write small files of their own or none.
class TestUiStyle : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole run and goes away with the test object; the cases keep apart by
    // the subfolders that init() names.
    QTemporaryDir m_tmp;
    QString m_root;

    QString Bin() const { return m_root + QStringLiteral("/bin"); }

private slots:
    // QtTest calls this before every case and every data row, so m_root is always that of the row
    // about to run.
    void init()
    {
        // The row "lower case" of shippedLooks gets the root "shippedLooks_lower_case"; a case
        // without rows has an empty tag and ends in a bare underscore. Without the tag, the second
        // row would find the first row's link in its way.
        m_root = m_tmp.path() + QLatin1Char('/') + QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('_')
            + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        // This makes the root as well, which the links need, as QFile::link() creates no parent
        // folders.
        QDir().mkpath(Bin());
    }

    void shippedLooks_data()
    {
        QTest::addColumn<QString>("oem");
        QTest::addColumn<int>("type");
        // An empty name makes the case write a Config.ini without a [UIStyle] section, so type 0
        // is what comes out when nothing is chosen.
        QTest::newRow("default") << "" << 0;
        QTest::newRow("Marbeck") << "OEM_Marbeck" << 1;
        QTest::newRow("Quillon") << "OEM_Quillon" << 2;
        // The names are matched by case: this spelling is not the one of type 2 and falls back to
        // type 0.
        QTest::newRow("lower case") << "oem_quillon" << 0;
    }

    void shippedLooks()
    {
        QFETCH(QString, oem);
        QFETCH(int, type);
        const QString dist = QStringLiteral(VANTOR_DIST_DIR) + QStringLiteral("/Resources");
        // A link to an absent folder can be made without an error, so the target is checked first;
        // otherwise a missing tree would show up later as a puzzling wrong value.
        QVERIFY2(QFile::exists(dist + QStringLiteral("/OEMStyle.conf")), "the program tree has no resources");
        QVERIFY(QFile::link(dist, m_root + QStringLiteral("/Resources")));
        // Both the link and this file must be in place before Load(), which reads the look's name
        // from here and its values from Resources.
        Write(m_root + QStringLiteral("/User/Config.ini"),
              oem.isEmpty() ? QByteArray("[Basic]\nTitle=x\n") : "[UIStyle]\nOEMType=" + oem.toUtf8() + "\n");
        CUiStyle style;
        style.Load(Bin());
        QCOMPARE(style.OemType(), type);

        // Every value comes from the files, not from the defaults.
        QVERIFY(style.m_mainFontColor != QColor(10, 10, 10));
        QVERIFY(style.m_borderColorText != QStringLiteral("rgb(10,10,10);"));
        QVERIFY(!style.m_sideBorderStyle.isEmpty());
        QVERIFY(!style.m_subSideBorderStyle.isEmpty());
        QVERIFY(style.m_mainSideWidth > 0 && style.m_playbackSideWidth > 0 && style.m_mainSpacing > 0);
        QVERIFY(style.m_sysButtonWidth > 0 && style.m_singleSysButtonHeight > 0);
        QVERIFY(style.m_ptzOutRadius > style.m_ptzInRadius);

        for (int kind = 0; kind < 6; ++kind) {
            for (int state = 0; state < 4; ++state) {
                // Kind 0 has one state, kinds 1, 4 and 5 have two, and kinds 2 and 3 have all
                // four. An unused pair must give an empty path, not that of a neighbour.
                const bool used = kind == 0 ? state == 0 : (kind == 1 || kind >= 4) ? state < 2 : true;
                QCOMPARE(!style.TreeIconPath(kind, state).isEmpty(), used);
                if (used)
                    QVERIFY(IsPicture(style.TreeIconPath(kind, state)));
                QVERIFY(style.TreeIcon(kind, state).isNull());   // no GUI application here
            }
        }
        // Sharing an index and sharing a picture are different things: the two states of kind 5
        // are one entry, while states 0 and 2 of kind 2 are two entries that show the same file.
        QCOMPARE(style.TreeIconIndex(5, 0), style.TreeIconIndex(5, 1));
        QCOMPARE(style.TreeIconPath(2, 0), style.TreeIconPath(2, 2));
        QVERIFY(style.TreeIconIndex(2, 0) != style.TreeIconIndex(2, 2));
        // An unknown key still gives a path, the icon folder with a slash (see buttons()), so a
        // test for an empty text would pass for a missing key. The picture has to load.
        for (const char* key : {"Area", "DVRConnected", "DVRDisConnected", "CameraConnected", "CamearDisconnected",
                                "CameraRecord", "IPC_norm", "IPCDiscon", "IPC_open", "IPC_record", "alarm_norm",
                                "alarm_open", "alarm"})
            QVERIFY2(IsPicture(style.IconPath(QLatin1String(key))), key);

        for (const char* g : kPictureButtonGroups) {
            // A button that becomes checkable later must not lack its second set of pictures, so
            // each group is tried both ways.
            for (bool checkable : {false, true}) {
                FakeButton b;
                b.checkable = checkable;
                style.SetupPictureButton(&b, QLatin1String(g));
                QCOMPARE(b.pictures.size(), checkable ? 8 : 4);
                for (const QString& p : b.pictures)
                    QVERIFY2(IsPicture(p), qPrintable(p));
                QCOMPARE(b.colors.size(), 4);
                // Equal minimum and maximum fix the button at the group's size.
                QVERIFY(b.minSize.width() > 0 && b.minSize == b.maxSize);
            }
        }
        for (const char* g : kToolButtonGroups) {
            // The values start at -1 because a group without a size leaves them as they were,
            // which the check for more than zero then catches.
            int w = -1, h = -1;
            const QString sheet = style.ToolButtonStyleSheet(QLatin1String(g), w, h, true, true);
            QVERIFY(w > 0 && h > 0);
            // Takes the text between "url(" and the next ")", so "url(/r/n.png)" yields
            // "/r/n.png".
            QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
            auto it = url.globalMatch(sheet);
            int pictures = 0;
            while (it.hasNext()) {
                const QString p = it.next().captured(1);
                QVERIFY2(IsPicture(p), qPrintable(p));
                ++pictures;
            }
            // One picture for each of the six rules: plain, hover, pressed, disabled, checked, and
            // checked while disabled.
            QCOMPARE(pictures, 6);
        }
        for (int i = 0; i < 6; ++i) {
            int start = 0;
            QColor n, c;
            const QString sheet = style.ToolBoxStyleSheet(QStringLiteral("ItemTitle_type%1").arg(i), start, n, c);
            // The numbers are the pixel size of the group's picture, as the Box group in buttons()
            // shows, so a picture of another size than 240 x 30 fails here.
            QVERIFY(sheet.contains(QStringLiteral("min-width:240;max-height:30;min-height:30;")));
        }
        QString normal, hover, checked, disabled;
        style.StateImages(QStringLiteral("PTZ_DIRECTION"), normal, hover, checked, disabled);
        for (const QString& p : {normal, hover, checked, disabled})
            QVERIFY2(IsPicture(p), qPrintable(p));
        for (const char* key : kIconKeys)
            QVERIFY2(IsPicture(style.IconPath(QLatin1String(key))), key);
        QVERIFY(IsPicture(style.IconPath(QStringLiteral("subItem"), QStringLiteral("bus_subitem"))));
        for (const char* key : kMultiViewKeys) {
            const QString v = style.StyleValue(QStringLiteral("/MultiView/") + QLatin1String(key));
            // A reader that splits values at commas or takes ";" for the start of a remark would
            // cut these style texts short; both characters must survive.
            QVERIFY2(v.contains(QLatin1Char(';')) && v.contains(QLatin1Char(',')), key);
            // The leading slash of a key makes no difference.
            QCOMPARE(style.StyleValue(QStringLiteral("MultiView/") + QLatin1String(key)), v);
        }
    }

    // The same values must be reachable through the application's hub, which passes its calls on
    // to the style it holds.
    void hubHoldsStyle()
    {
        const QString dist = QStringLiteral(VANTOR_DIST_DIR) + QStringLiteral("/Resources");
        QVERIFY(QFile::link(dist, m_root + QStringLiteral("/Resources")));
        Write(m_root + QStringLiteral("/User/Config.ini"), "[UIStyle]\nOEMType=OEM_Marbeck\n");
        // The order matters: a hub left from before is dropped, the folder is set, and only then
        // is the instance asked for, so that it starts from this case's tree.
        CAppContext::Release();
        CAppContext::SetApplicationFolder(Bin());
        CAppContext* hub = CAppContext::Instance();
        QCOMPARE(hub->OemType(), 1);
        QCOMPARE(hub->Style().OemType(), 1);
        // This number belongs to the shipped files of look type 1 and has to follow them when that
        // width is changed there.
        QCOMPARE(hub->Style().m_mainSideWidth, 260);
        int l = 0, t = 0, r = 0, b = 0, spacing = 0;
        hub->MainMargins(l, t, r, b);
        hub->MainSpacing(spacing);
        QVERIFY(l > 0 && spacing > 0);
        QVERIFY(!hub->SideBorderStyle(0).isEmpty());
        FakeButton button;
        hub->SetupPictureButton(&button, QStringLiteral("MainWig_Close_Btn"));
        QCOMPARE(button.pictures.size(), 4);
        for (const QString& p : button.pictures) {
            QVERIFY2(IsPicture(p), qPrintable(p));
            // Folder and file name are joined with exactly one slash; a doubled one would still
            // open, so the picture check alone would not notice it.
            QVERIFY(!p.contains(QLatin1String("//")));
        }
        QVERIFY(IsPicture(hub->IconPath(QStringLiteral("search"))));
        QVERIFY(!hub->StyleValue(QStringLiteral("/MultiView/POP_BKGround")).isEmpty());
        // The hub and its folder outlive the case, so both are put back for whatever runs next.
        CAppContext::Release();
        CAppContext::SetApplicationFolder(QString());
    }

    void borders()
    {
        // The four flags stand for left, right, top and bottom, the order the margins use too, so
        // 1:0:0:1 asks for a left and a bottom line.
        Write(m_root + QStringLiteral("/Resources/OEMStyle.conf"),
              "[BOLDER]\nsideborder=1:0:0:1\nsidewidth=2\nsideborder_color=200:0:0\nbordercolor=1:2:3\n"
              "subsideitemborder=3\n");
        CUiStyle style;
        style.Load(Bin());
        // Each flag that is set adds one complete rule with the common width and colour; a flag of
        // 0 adds nothing, not a border of zero width.
        QCOMPARE(style.SideBorderStyle(0),
                 QStringLiteral("border-left:2px solid rgb(200,0,0);border-bottom:2px solid rgb(200,0,0);"));
        QCOMPARE(style.SideBorderStyle(1), QString());   // no "subsideborder"
        // There are styles for 0 and 1 only; another number gives an empty text.
        QCOMPARE(style.SideBorderStyle(2), QString());
        QCOMPARE(style.m_borderColorText, QStringLiteral("rgb(1,2,3);"));
        // The file names no colour for this border, so it takes the general border colour.
        QCOMPARE(style.m_subSideItemBorderColor, QColor(1, 2, 3));
        QCOMPARE(style.m_subSideItemBorder, 3);
    }

    // Every bad value must fall back on its own, without spoiling the good ones beside it, such as
    // margintop=7 next to marginleft=abc.
    void layoutAndGarbage()
    {
        Write(m_root + QStringLiteral("/Resources/OEMStyle.conf"),
              "[FONT]\nmaincolor=red\nsideitem_color=255:0:300\nsubsideitem_color=:1:2\nsideitem_selColor=-5:0:0\n"
              "[BOLDER]\nbordercolor=1:256:3\n"
              "[MAININTERFACR_SEG]\nmarginleft=abc\nmargintop=7\nmainSideContentMargin=1:2:3:4\n"
              "playbackSideContentMargin=1:x:3:4\n"
              "[SYS_BUTTON]\nsize=a:b\nsinglesize=30:20\nspace=\n"
              "[MultiView]\nMAIN_BKGround=background:rgb(1,2,3)\n");
        Write(m_root + QStringLiteral("/Resources/buttons/PicSetting.Conf"),
              "[PTZ_DIRECTION]\nsize=0:90\nouterRadius=9\n");
        CUiStyle style;
        style.Load(Bin());
        QCOMPARE(style.m_mainFontColor, QColor(10, 10, 10));
        QCOMPARE(style.m_mainFontColorText, QStringLiteral("rgb(10,10,10);"));
        QCOMPARE(style.m_sideItemColor, QColor(10, 10, 10));   // 300 and -5 are no colour values
        QCOMPARE(style.m_sideItemSelColor, QColor(10, 10, 10));
        // One bad part rejects the whole colour: 1:256:3 becomes the default 10:10:10, not a
        // clipped 1:255:3.
        QCOMPARE(style.m_borderColor, QColor(10, 10, 10));
        QCOMPARE(style.m_borderColorText, QStringLiteral("rgb(10,10,10);"));
        // An empty part counts as bad too, so ":1:2" is not read as 0:1:2.
        QCOMPARE(style.m_subSideItemColor, QColor(10, 10, 10));
        // Starting at -1 shows that the call really writes the 0 for the unreadable left margin.
        int l = -1, t = -1, r = -1, b = -1;
        style.MainMargins(l, t, r, b);
        QCOMPARE(l, 0);
        QCOMPARE(t, 7);
        // The file lists left, right, top, bottom, but the array holds left, top, right, bottom,
        // so 1:2:3:4 is stored as 1, 3, 2, 4.
        QCOMPARE(style.m_mainSideMargins[0], 1);   // left
        QCOMPARE(style.m_mainSideMargins[2], 2);   // right
        QCOMPARE(style.m_mainSideMargins[1], 3);   // top
        QCOMPARE(style.m_mainSideMargins[3], 4);   // bottom
        // The "x" voids all four margins, including the readable 1, 3 and 4.
        for (int m : style.m_playbackSideMargins)
            QCOMPARE(m, 0);
        QCOMPARE(style.m_sysButtonWidth, 0);
        QCOMPARE(style.m_singleSysButtonWidth, 30);
        QCOMPARE(style.m_sysButtonSpacing, 0);
        // A width of 0 makes the size 0:90 unusable as a whole, so the height goes to 127 as well
        // instead of staying 90.
        QCOMPARE(style.m_ptzPadWidth, 127);
        QCOMPARE(style.m_ptzPadHeight, 127);
        // The file's "outerRadius" is not a key that is read; the radii come from "outRadious" and
        // "inRadious", spelled as in buttons(), and take their defaults here.
        QCOMPARE(style.m_ptzOutRadius, 62);
        QCOMPARE(style.m_ptzInRadius, 25);
        QCOMPARE(style.StyleValue(QStringLiteral("/MultiView/MAIN_BKGround")), QStringLiteral("background:rgb(1,2,3)"));
        QCOMPARE(style.StyleValue(QStringLiteral("/MultiView/none")), QString());
    }

    void buttons()
    {
        // Colour texts keep their own ";" inside the sheet, as pages expect.
        Write(m_root + QStringLiteral("/Resources/OEMStyle.conf"), "[FONT]\nmaincolor=1:1:1\n[BOLDER]\nbordercolor=9:9:9\n");
        Write(m_root + QStringLiteral("/Resources/buttons/PicSetting.Conf"),
              "[NoFont]\nNormal=n.png\nHover=h.png\nClick=c.png\nDisable=d.png\nCheck=k.png\nFontHover=1:2:3\n"
              "size=0:20\n"
              "[Font]\nNormal=n.png\nFontNormal=5:6:7\nFontDisable=bad\nsize=30:20\nCheckNormal=cn.png\n"
              "[Dim]\nNormal=n.png\nFontNormal=200:201:202\nFontDisable=90:91:92\nCheckDisable=cd.png\n"
              "[Box]\nNormal=box.png\nfontNormal=4:5:6\n"
              "[PTZ_DIRECTION]\noutRadious=50\ninRadious=20\nsize=100:90\n");
        // The tool box sheet measures its picture, so this one must be a real file. The other
        // names, such as n.png, have no file behind them, since their paths alone are compared.
        QImage(33, 17, QImage::Format_RGB32).save(m_root + QStringLiteral("/Resources/buttons/box.png"));
        QDir().mkpath(m_root + QStringLiteral("/Resources/icons"));
        CUiStyle style;
        style.Load(Bin());
        const QString dir = QDir(m_root + QStringLiteral("/Resources/buttons")).absolutePath();
        QCOMPARE(style.m_ptzPadWidth, 100);
        QCOMPARE(style.m_ptzPadHeight, 90);
        QCOMPARE(style.m_ptzOutRadius, 50);
        QCOMPARE(style.m_ptzInRadius, 20);

        FakeButton plain;
        style.SetupPictureButton(&plain, QStringLiteral("NoFont"));
        QCOMPARE(plain.pictures, QStringList({dir + "/n.png", dir + "/h.png", dir + "/c.png", dir + "/d.png"}));
        // FontNormal decides whether a group sets text colours at all; the FontHover given here
        // does not bring them in by itself.
        QVERIFY(plain.colors.isEmpty());
        // The size 0:20 has no usable width, so the button keeps its own size in both directions.
        QCOMPARE(plain.minSize, QSize(-1, -1));

        FakeButton check;
        check.checkable = true;
        style.SetupPictureButton(&check, QStringLiteral("Font"));
        QCOMPARE(check.pictures.size(), 8);
        QCOMPARE(check.pictures[4], dir + "/cn.png");
        // The group has no further check pictures; their places stay in the list with the bare
        // folder, so the positions of the eight do not shift.
        QCOMPARE(check.pictures[5], dir + "/");
        // With FontNormal present all four colours are set, and the absent or unreadable ones take
        // the default colour.
        QCOMPARE(check.colors, QStringList({"rgb(5,6,7);", "rgb(10,10,10);", "rgb(10,10,10);", "rgb(10,10,10);"}));
        QCOMPARE(check.minSize, QSize(30, 20));
        QCOMPARE(check.maxSize, QSize(30, 20));

        int w = 7, h = 8;
        const QString sheet = style.ToolButtonStyleSheet(QStringLiteral("NoFont"), w, h, true, true);
        // The sheet call passes the group's size on as it stands, even the 0 that the picture
        // button ignores.
        QCOMPARE(w, 0);
        QCOMPARE(h, 20);
        // Without FontNormal the text takes the main font colour; FontHover colours the pressed
        // and checked rules, not the hover one.
        const QString f = QStringLiteral("rgb(1,1,1);");
        const QString g = QStringLiteral("rgb(1,2,3);");
        // Pressed shows the Check picture, not Click, and checked while disabled falls back to
        // Disable when CheckDisable is absent. The replacement adds the border colour's own ";",
        // so the sheet has two in a row there.
        QCOMPARE(sheet,
                 QStringLiteral(" QToolButton{background-image:url(%1/n.png);color:%2;border:1px solid rgb(9,9,9);border-radius:4px;}"
                                "QToolButton:hover{background-image:url(%1/h.png);color:%2;}"
                                "QToolButton:pressed{background-image:url(%1/k.png);color:%3;}"
                                "QToolButton:disabled{background-image:url(%1/d.png);color:%2;}"
                                "QToolButton:checked{background-image:url(%1/k.png);color:%3;}"
                                "QToolButton:checked:disabled{background-image:url(%1/d.png);color:%2;}")
                     .replace(QStringLiteral("rgb(9,9,9)"), QStringLiteral("rgb(9,9,9);"))
                     .arg(dir, f, g));
        w = 7;
        const QString plainSheet = style.ToolButtonStyleSheet(QStringLiteral("Missing"), w, h, false, false);
        // An unknown group leaves the width untouched and still gives all six rules, each in the
        // main font colour.
        QCOMPARE(w, 7);
        QCOMPARE(plainSheet.count(f), 6);
        QVERIFY(plainSheet.contains(QStringLiteral("border:0px solid")));
        // A group's disabled text colour mutes the disabled button's text;
        // the other states keep theirs.
        const QString dimSheet = style.ToolButtonStyleSheet(QStringLiteral("Dim"), w, h, false, false);
        QVERIFY2(dimSheet.contains(QStringLiteral("QToolButton:disabled{background-image:url(%1/);color:rgb(90,91,92);;}")
                                       .arg(dir)),
                 qPrintable(dimSheet));
        // The two are the plain and the hover rule; pressed and checked go by FontHover, which
        // this group does not set.
        QCOMPARE(dimSheet.count(QStringLiteral("rgb(200,201,202);")), 2);
        // Checked and disabled: the group's muted checked picture, the
        // disabled text colour.
        QVERIFY2(dimSheet.endsWith(
                     QStringLiteral("QToolButton:checked:disabled{background-image:url(%1/cd.png);color:rgb(90,91,92);;}")
                         .arg(dir)),
                 qPrintable(dimSheet));

        int start = 0;
        QColor normal, checked;
        const QString box = style.ToolBoxStyleSheet(QStringLiteral("Box"), start, normal, checked);
        QCOMPARE(start, 10);
        // The group spells the key with a small "f" and is still read. It has no colour for the
        // checked text, which therefore takes the main font colour.
        QCOMPARE(normal, QColor(4, 5, 6));
        QCOMPARE(checked, QColor(1, 1, 1));
        QVERIFY(box.startsWith(QStringLiteral(" QToolButton{background-image:url(") + dir
                               + QStringLiteral("/box.png);min-width:33;max-height:17;min-height:17;}")));
        // Qt knows the state as ":disabled"; a rule written with ":disable" would have no effect.
        QVERIFY(box.contains(QStringLiteral("QToolButton:disabled{")));
        QVERIFY(!box.contains(QStringLiteral(":disable{")));

        const QString icons = QDir(m_root + QStringLiteral("/Resources/icons")).absolutePath();
        QCOMPARE(style.IconPath(QStringLiteral("nothing")), icons + QStringLiteral("/"));
        // Three ways to have no icon: a used pair without its file, a kind past the last one, and
        // a state that kind 0 does not use.
        QVERIFY(style.TreeIcon(0, 0).isNull());
        QVERIFY(style.TreeIcon(6, 0).isNull());
        QVERIFY(style.TreeIcon(0, 3).isNull());
    }

    // Here init() has made an empty bin folder and nothing else, so Load() must get through
    // without Resources and User and leave every value at its default.
    void missingFolders()
    {
        CUiStyle style;
        style.Load(Bin());
        QCOMPARE(style.OemType(), 0);
        QVERIFY(style.m_resourcesDir.isEmpty());
        QCOMPARE(style.m_mainFontColor, QColor(10, 10, 10));
        QCOMPARE(style.m_ptzPadWidth, 127);
        QCOMPARE(style.m_ptzOutRadius, 62);
        QCOMPARE(style.StyleValue(QStringLiteral("/MultiView/MAIN_BKGround")), QString());
        // The icon table does not depend on files. Its size fits the 15 used pairs of
        // shippedLooks(), two of which share an index.
        QCOMPARE(style.TreeIconCount(), 14);
        FakeButton b;
        style.SetupPictureButton(&b, QStringLiteral("Login_Operate_Btn"));
        // The four places are filled even without a folder, so a button can count on the length of
        // the list.
        QCOMPARE(b.pictures.size(), 4);
        QVERIFY(b.colors.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUiStyle)
#include "test_uistyle.moc"
