// The grid's look and language: style settings from OEMStyle.conf (defaults,
// garbage, missing folders), colours, icon paths and button style sheets, the
// picture button's states, the resources the program tree ships, and the
// language file (its quirks, files that are no language file, the first path
// kept). Runs with LC_ALL=C: the language file is UTF-8 whatever the locale.

#include "CMonitorToolBar.h"
#include "CPlaybackToolBar.h"
#include "LanguageMap.h"
#include "PictureButtons.h"
#include "StyleSettings.h"
#include "ViewPane.h"
#include "tests/viewpane/ViewPaneTestUtil.h"

#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLayout>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Puts a test file in place, making its parent folders first. QVERIFY returns only from the
// function it stands in, so a failed open marks the test as failed but the calling test still runs
// on.
void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Nothing closes f by hand: its destructor flushes and closes it on return, so the bytes are
    // on disk before the caller has them read.
    f.write(bytes);
}

// Style settings built afresh from a program folder.
StyleSettings* Rebuild(const QString& programFolder)
{
    // The folder has to be set before Instance() builds the settings again. Release() in between
    // drops the old object; without it Instance() would have no reason to read the new folder.
    // Callers use the pointer returned here, not one taken earlier.
    viewpane::SetProgramFolder(programFolder);
    StyleSettings::Release();
    return StyleSettings::Instance();
}

// QImage stays null both when the file is missing and when it cannot be decoded, so this checks
// the content and not only that the path exists.
bool IsPicture(const QString& path)
{
    return !QImage(path).isNull();
}

// Root of the program tree, given by the build as a string literal. Callers append /bin for the
// program folder, or /Resources and /Language for its siblings.
QString Dist()
{
    return QStringLiteral(VANTOR_DIST_DIR);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and takes the rows for a test from
// the slot of the same name ending in _data. The order matters here: style settings can be rebuilt
// between tests, but the language file is fixed once per process, so the test that loads one has
// to stay at the end.
class TestViewPaneStyle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failure here makes Qt Test skip the test functions, so they can rely on m_tmp being a
    // usable folder.
    void initTestCase()
    {
        vptest::Quiet();
        QVERIFY(m_tmp.isValid());
    }

    // Runs after each test function and after each data row. The tests point the shared settings
    // at temporary folders that are gone once the test returns, so the settings go back to the
    // program tree here.
    void cleanup()
    {
        Rebuild(Dist() + QStringLiteral("/bin"));
    }

    // The expected colour 249,249,249 is the one parseColor() starts from, so in these rows it
    // means that the text was refused and the colour left untouched.
    void parseColor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("r:g:b") << "10:20:30" << QColor(10, 20, 30);
        // With two parts the last one also serves as blue: 10:20 gives 10, 20, 20.
        QTest::newRow("r:g") << "10:20" << QColor(10, 20, 20);
        QTest::newRow("no colon") << "102030" << QColor(249, 249, 249);
        QTest::newRow("colon first") << ":20:30" << QColor(249, 249, 249);
        // Once the text is accepted, a part that is no number counts as 0 and does not refuse the
        // whole text: 10:x:30 gives 10, 0, 30.
        QTest::newRow("a part no number") << "10:x:30" << QColor(10, 0, 30);
        QTest::newRow("spaces") << "1: 2:3" << QColor(1, 2, 3);
        // A part that is too large is cut to 255, so 300:20:30 gives 255, 20, 30.
        QTest::newRow("beyond 255") << "300:20:30" << QColor(255, 20, 30);
        QTest::newRow("empty") << "" << QColor(249, 249, 249);
    }
    void parseColor()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        // ParseColor changes the colour in place. Alpha starts at 128 and not at the usual 255, so
        // that an overwritten alpha would show.
        QColor c(249, 249, 249, 128);
        ParseColor(text, c);
        // rgb() reports a colour as opaque, so this compares only red, green and blue; alpha needs
        // the check of its own below.
        QCOMPARE(c.rgb(), colour.rgb());
        QCOMPARE(c.alpha(), 128);   // alpha always stays
    }

    // Where a row leaves a key out or gives it an unusable value, the expected values are the
    // defaults: bar height 28, place 0, button width 41, colour 249,249,249 and an empty widget
    // style.
    void settingsFromFile_data()
    {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<int>("barHeight");
        QTest::addColumn<int>("barPlace");
        QTest::addColumn<int>("buttonWidth");
        QTest::addColumn<QColor>("flush");
        QTest::addColumn<QString>("widgetStyle");
        QTest::newRow("all keys") << QByteArray("[ViewPane_MonitoBar]\nBarHeight=33\nBarPlace=1\nOneScreenbtnWidth=50\n"
                                                "[ViewPane_Widget]\nflushColor=10:20:30\nstyle=\"QFrame{color:red;}\"\n")
                                  << 33 << 1 << 50 << QColor(10, 20, 30) << "QFrame{color:red;}";
        QTest::newRow("BarHeight missing") << QByteArray("[ViewPane_MonitoBar]\nBarPlace=0\n") << 28 << 0 << 41
                                           << QColor(249, 249, 249) << "";
        // A number must be valid as a whole: 12px is not read as 12 but gives the default width
        // 41, and an empty BarPlace gives 0.
        QTest::newRow("values that are no numbers")
            << QByteArray("[ViewPane_MonitoBar]\nBarHeight=abc\nBarPlace=\nOneScreenbtnWidth=12px\n") << 28 << 0 << 41
            << QColor(249, 249, 249) << "";
        QTest::newRow("colour without colon") << QByteArray("[ViewPane_Widget]\nflushColor=red\n") << 28 << 0 << 41
                                              << QColor(249, 249, 249) << "";
        // QSettings reads an unquoted INI value with commas as a list. The parts have to be joined
        // again, so that rgb(1,2,3) comes back whole; the first row avoids the split by quoting
        // its style.
        QTest::newRow("style split at commas") << QByteArray("[ViewPane_Widget]\nstyle=rgb(1,2,3)\n") << 28 << 0 << 41
                                               << QColor(249, 249, 249) << "rgb(1,2,3)";
        // The explicit length is needed because the data starts with a NUL byte, at which a plain
        // C string would end.
        QTest::newRow("binary file") << QByteArray("\x00\x01\x02[ViewPane_MonitoBar\xff\xfe", 12) << 28 << 0 << 41
                                     << QColor(249, 249, 249) << "";
    }
    // Builds a small program tree with bin as the program folder and Resources beside it, then
    // reads the settings from there. The temporary tree lives only as long as this function.
    void settingsFromFile()
    {
        QFETCH(QByteArray, conf);
        QFETCH(int, barHeight);
        QFETCH(int, barPlace);
        QFETCH(int, buttonWidth);
        QFETCH(QColor, flush);
        QFETCH(QString, widgetStyle);
        QTemporaryDir root;
        Write(root.path() + QStringLiteral("/Resources/OEMStyle.conf"), conf);
        QDir().mkpath(root.path() + QStringLiteral("/bin"));
        StyleSettings* s = Rebuild(root.path() + QStringLiteral("/bin"));
        QCOMPARE(s->m_resourcesDir, QDir(root.path() + QStringLiteral("/Resources")).absolutePath());
        QCOMPARE(s->m_barHeight, barHeight);
        QCOMPARE(s->m_barPlace, barPlace);
        QCOMPARE(s->m_oneScreenBtnWidth, buttonWidth);
        // None of the rows sets these four sizes, so their defaults hold whatever else the file
        // contains.
        QCOMPARE(s->m_stopBtnHeight, 25);
        QCOMPARE(s->m_stopBtnMaxWidth, 75);
        QCOMPARE(s->m_stopBtnMinWidth, 75);
        QCOMPARE(s->m_oneScreenBtnHeight, 25);
        QCOMPARE(s->m_flushColor.rgb(), flush.rgb());
        QCOMPARE(s->m_widgetStyle, widgetStyle);
    }

    // Only bin exists here. The folder members stay empty, numbers keep their defaults, and the
    // grids must still be built without a crash.
    void missingFolders()
    {
        QTemporaryDir root;
        QDir().mkpath(root.path() + QStringLiteral("/bin"));
        StyleSettings* s = Rebuild(root.path() + QStringLiteral("/bin"));
        QVERIFY(s->m_iconsDir.isEmpty());
        QVERIFY(s->m_resourcesDir.isEmpty());
        QVERIFY(s->m_buttonsDir.isEmpty());
        QCOMPARE(s->m_barHeight, 28);
        QCOMPARE(s->IconPath(QString()), QString());
        // The icon folder is empty here, so the path begins with the slash that joins folder and
        // file name.
        QVERIFY(s->IconPath(QStringLiteral("ptzup")).startsWith(QLatin1Char('/')));
        QVERIFY(s->StyleValue(QStringLiteral("/MultiView/SUB_BKGround"), QStringLiteral("OEMStyle.conf")).isEmpty());
        // A grid still builds and lays out without any resource.
        CViewPane grid(nullptr, WND_PLAYBACK, 9);
        grid.resize(300, 300);
        grid.SetShowWndNo(4);
        CViewPane live(nullptr, WND_MONITOR, 16);
        live.SetShowWndNo(16);
        CVideoPicButton b;
        // Without a buttons folder a picture button falls back to the program folder.
        QCOMPARE(b.Folder(), root.path() + QStringLiteral("/bin"));
    }

    // BarPlace=2 puts the live bar under the windows. With BarHeight=40 a grid 440 high leaves 400
    // for the windows, and the bar starts at y = 400.
    void liveBarBelow()
    {
        QTemporaryDir root;
        Write(root.path() + QStringLiteral("/Resources/OEMStyle.conf"),
              "[ViewPane_MonitoBar]\nBarPlace=2\nBarHeight=40\n");
        QDir().mkpath(root.path() + QStringLiteral("/bin"));
        Rebuild(root.path() + QStringLiteral("/bin"));
        CViewPane grid(nullptr, WND_MONITOR, 64);
        grid.resize(400, 440);
        grid.show();
        // The geometry is checked only once the window is really on screen, after its layout has
        // been applied.
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.SetShowWndNo(1);
        auto* bar = grid.findChild<CMonitorToolBar*>();
        QCOMPARE(bar->geometry(), QRect(0, 400, 400, 40));
        QCOMPARE(bar->layout()->spacing(), 2);   // the place is also the spacing
        auto* surface = static_cast<QWidget*>(grid.GetHWND(0));
        // The surface lies two levels below the widget that holds the windows. That widget must
        // start at y = 0 and end where the bar begins, so the two do not overlap.
        QCOMPARE(surface->parentWidget()->parentWidget()->geometry(), QRect(0, 0, 400, 400));
    }

    void pathsAndSheets()
    {
        StyleSettings* s = Rebuild(Dist() + QStringLiteral("/bin"));
        QCOMPARE(s->IconPath(QString()), QDir(Dist() + QStringLiteral("/Resources/icons")).absolutePath());
        // The key is not the file name: ptzup is looked up and leads to ptz_up.png. An unknown key
        // finds no name, which leaves just the folder and a slash.
        QCOMPARE(s->IconPath(QStringLiteral("ptzup")), s->m_iconsDir + QStringLiteral("/ptz_up.png"));
        QCOMPARE(s->IconPath(QStringLiteral("no such key")), s->m_iconsDir + QStringLiteral("/"));
        const QString sheet = s->ButtonStyleSheet(QStringLiteral("ViewPane_Wnd4_Chk"), false, QStringLiteral("PicSetting.Conf"));
        // Group 1 is the state selector, empty for the plain rule; group 2 is the picture path
        // inside url().
        QRegularExpression url(QStringLiteral("QToolButton(:hover|:checked|:disabled)?\\{background-image:url\\(([^)]*)\\);\\}"));
        auto it = url.globalMatch(sheet);
        QStringList states;
        while (it.hasNext()) {
            const auto m = it.next();
            states << m.captured(1);
            QVERIFY2(IsPicture(m.captured(2)), qPrintable(m.captured(2)));
        }
        // The order of the rules counts. Among style sheet rules of equal weight the last one
        // wins, so a checked button under the mouse shows its checked picture, and a disabled one
        // its disabled picture.
        QCOMPARE(states, (QStringList{QString(), QStringLiteral(":hover"), QStringLiteral(":checked"), QStringLiteral(":disabled")}));
        QVERIFY(!sheet.contains(QStringLiteral("menu-indicator")));
        // The second argument decides whether the rule that hides the menu arrow is added at the
        // end; the sheet above was made with false and has none.
        QVERIFY(s->ButtonStyleSheet(QStringLiteral("ViewPane_WndM_Chk"), true, QStringLiteral("PicSetting.Conf"))
                    .endsWith(QStringLiteral("QToolButton::menu-indicator {image: None;}")));
        QCOMPARE(s->StyleValue(QStringLiteral("/MultiView/SUB_BKGround"), QStringLiteral("OEMStyle.conf")),
                 QStringLiteral("background-color:rgb(44,50,58);"));
    }

    // Everything the grid loads is in the program tree.
    void shippedResources()
    {
        StyleSettings* s = Rebuild(Dist() + QStringLiteral("/bin"));
        QVERIFY(!s->m_widgetStyle.isEmpty());
        QVERIFY(!s->m_barStyle.isEmpty());
        QVERIFY(s->m_flushColor != QColor(249, 249, 249));
        QCOMPARE(s->m_barHeight, 28);
        for (const char* group :
             {"ViewPane_Alarmstop_Btn", "ViewPane_playpause_Chk", "ViewPane_stop2_Btn", "ViewPane_fast_Btn",
              "ViewPane_slow_Btn", "ViewPane_open_Btn", "ViewPane_playshot_Btn", "ViewPane_save_Chk",
              "ViewPane_Switch_bar", "ViewPane_4_PLAYBACK", "ViewPane_8_PLAYBACK"}) {
            CVideoPicButton b;
            // Has to come before LoadPictureSet, because the set depends on it: eight pictures for
            // a checkable button, four for a plain one. Groups ending in _Chk are the checkable
            // ones.
            b.setCheckable(QByteArray(group).endsWith("_Chk"));
            LoadPictureSet(&b, QLatin1String(group), true, QStringLiteral("PicSetting.Conf"));
            QCOMPARE(b.Pictures().size(), b.isCheckable() ? 8 : 4);
            for (const QString& p : b.Pictures())
                QVERIFY2(IsPicture(p), qPrintable(p));
        }
        for (const char* group : {"ViewPane_Wnd1_Chk", "ViewPane_Wnd6_Chk", "ViewPane_Wnd8_Chk", "ViewPane_Wnd9_Chk",
                                  "ViewPane_Wnd16_Chk", "ViewPane_WndM_Chk"}) {
            const QString sheet = s->ButtonStyleSheet(QLatin1String(group), false, QStringLiteral("PicSetting.Conf"));
            QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
            auto it = url.globalMatch(sheet);
            int n = 0;
            // it.next() inside the check is what moves the loop on; the loop header only counts.
            for (; it.hasNext(); ++n)
                QVERIFY(IsPicture(it.next().captured(1)));
            // Plain, hover, checked and disabled make four. The count also catches a sheet without
            // pictures, for which the loop above would check nothing and pass.
            QCOMPARE(n, 4);
        }
        for (const char* icon : {"stop", "snapshot", "record", "unrecord", "audio", "unaudio", "configIcon"}) {
            CPictureIcon b;
            b.SetIcon(QLatin1String(icon), false, QStringLiteral("IconSetting.Conf"));
            QVERIFY2(IsPicture(b.IconFile()), icon);
        }
        // A missing or unreadable file gives a null image of size 0 x 0, so comparing the size
        // also proves that the picture loads.
        for (const char* cursor : {"ptzcenter", "ptzup", "ptzdown", "ptzleft", "ptzright", "ptzleftup",
                                   "ptzleftdown", "ptzrightup", "ptzrightdown", "window_Drag"})
            QCOMPARE(QImage(s->IconPath(QLatin1String(cursor))).size(), QSize(32, 32));
        QVERIFY(IsPicture(s->m_resourcesDir + QStringLiteral("/wndBackGround.png")));
        QVERIFY(IsPicture(s->m_buttonsDir + QStringLiteral("/PlaybackThumb.png")));

        // The map is keyed by section and key joined with a slash, hence the String/ prefix below.
        // value() returns an empty string for an absent key, so missing and empty texts both fail.
        const QHash<QString, QString> english = LoadLanguageFile(Dist() + QStringLiteral("/Language/English.ini"));
        for (const char* key : {"ViewPane.Stop", "ViewPane.Capture", "ViewPane.AllRecord", "ViewPane.StopAllRecord",
                                "ViewPane.Audio", "Wnd.Quick:", "Wnd.Slow:", "Wnd.Stop", "Wnd.Snap", "Wnd.Record",
                                "Wnd.Open", "Wnd.Switch Bar", "Wnd.Pause", "Wnd.Play"})
            QVERIFY2(!english.value(QStringLiteral("String/") + QLatin1String(key)).isEmpty(), key);
    }

    // States 0 to 3 are normal, hover, pressed and disabled; a checked button adds 4. Checked and
    // pressed is therefore 2 + 4 = 6, checked and disabled 3 + 4 = 7.
    void pictureButtonStates_data()
    {
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("state");
        QTest::newRow("idle") << false << false << "" << 0;
        QTest::newRow("checked idle") << true << true << "" << 4;
        QTest::newRow("press") << false << false << "press" << 2;
        QTest::newRow("checked press") << true << true << "press" << 6;
        QTest::newRow("checked disabled") << true << true << "disable" << 7;
        QTest::newRow("disabled") << false << false << "disable" << 3;
        QTest::newRow("enabled again") << false << false << "disable enable" << 0;
        QTest::newRow("enter") << false << false << "enter" << 1;
        QTest::newRow("checked enter") << true << true << "enter" << 5;
        QTest::newRow("release off the button") << false << false << "press release" << 0;
        // The release is sent from outside the button, yet hover stays: what counts is that an
        // enter came and no leave, not where the mouse was released.
        QTest::newRow("release hovered") << false << false << "enter press release" << 1;
        QTest::newRow("checked release hovered") << true << true << "enter press release" << 5;
        // Leaving while the button is held down keeps the pressed picture, so the result is 2 and
        // not 0.
        QTest::newRow("leave pressed") << false << false << "enter press leave" << 2;
        QTest::newRow("checked leave") << true << true << "enter leave" << 4;
        QTest::newRow("leave") << false << false << "enter leave" << 0;
        // A resize has to show the current state again and must not fall back to idle; the next
        // two rows check the same for pressed and hovered.
        QTest::newRow("resize disabled") << false << false << "disable resize" << 3;
        QTest::newRow("resize pressed") << false << false << "press resize" << 2;
        QTest::newRow("resize hovered") << true << true << "enter resize" << 5;
        // on_clicked goes by its argument and not by the button's own checked state: the button is
        // unchecked here, but true gives 2 + 4 = 6. The next row is the reverse, a checked button
        // showing 2.
        QTest::newRow("clicked on") << true << false << "clicked1" << 6;
        QTest::newRow("clicked off") << true << true << "clicked0" << 2;
        QTest::newRow("events of a disabled button") << false << false << "disable enter leave" << 3;
        QTest::newRow("checked later by the program") << true << false << "check" << 6;
    }
    // Replays the words of the events column on a fresh button, in order, and then compares the
    // state shown last.
    void pictureButtonStates()
    {
        QFETCH(bool, checkable);
        QFETCH(bool, checked);
        QFETCH(QString, events);
        QFETCH(int, state);
        CVideoPicButton b;
        b.resize(27, 27);
        // Must precede setChecked, which Qt ignores on a button that is not checkable.
        b.setCheckable(checkable);
        b.setChecked(checked);
        QStringList pictures;
        for (int i = 0; i < (checkable ? 8 : 4); ++i)
            pictures << QStringLiteral("state%1.png").arg(i);
        // Set after setChecked, so that the test starts from the idle picture, 4 for a checked
        // button. Checking a button that already has its pictures shows 6, as the last row
        // expects.
        b.SetPictures(pictures);
        // Skipping empty parts makes an empty column mean no events at all.
        for (const QString& e : events.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (e == QLatin1String("press")) {
                vptest::Press(&b, QPoint(5, 5));
            } else if (e == QLatin1String("release")) {
                vptest::Release(&b, QPoint(-5, -5));   // outside: no click
            } else if (e == QLatin1String("enter")) {
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QApplication::sendEvent(&b, &enter);
            } else if (e == QLatin1String("leave")) {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(&b, &leave);
            } else if (e == QLatin1String("resize")) {
                // Only the event is sent; the button itself keeps its size of 27 x 27.
                QResizeEvent resize(QSize(30, 30), QSize(27, 27));
                QApplication::sendEvent(&b, &resize);
            } else if (e == QLatin1String("disable")) {
                b.SetEnabled(false);
            } else if (e == QLatin1String("enable")) {
                b.SetEnabled(true);
            } else if (e == QLatin1String("clicked1")) {
                b.on_clicked(true);
            } else if (e == QLatin1String("clicked0")) {
                b.on_clicked(false);
            } else if (e == QLatin1String("check")) {
                b.setChecked(true);   // toggled reaches on_clicked
            }
        }
        QCOMPARE(b.ShownState(), state);
        QCOMPARE(b.styleSheet(), QString());   // palette mode without text colours
    }

    // Covers the limits of ShowState and the ways a state reaches the screen: with the flag true,
    // the picture is written into the style sheet; with false, the sheet holds at most the text
    // colour.
    void pictureButtonModes()
    {
        CVideoPicButton b;
        b.SetPictures({QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")});
        QCOMPARE(b.ShownState(), -1);   // fewer than four pictures: nothing shown
        b.SetPictures({QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png"), QStringLiteral("d.png")});
        // State 5 on a group of four falls back to 0, not to its unchecked counterpart 5 - 4 = 1.
        b.ShowState(5);   // a plain group has no checked pictures
        QCOMPARE(b.ShownState(), 0);
        // One past the highest state, 7.
        b.ShowState(8);
        QCOMPARE(b.ShownState(), 0);

        // Style-sheet mode, with and without text colours, from a picture file.
        QTemporaryDir root;
        // G has pictures and text colours for the four plain states; H has just the normal
        // picture, to show what absent keys lead to.
        Write(root.path() + QStringLiteral("/Resources/buttons/P.conf"),
              "[G]\nNormal=n.png\nHover=h.png\nClick=c.png\nDisable=d.png\nFontNormal=#010101\nFontHover=#020202\n"
              "FontClick=#030303\nFontDisable=#040404\n[H]\nNormal=n.png\n");
        QDir().mkpath(root.path() + QStringLiteral("/bin"));
        // Must come before the picture sets are loaded, since P.conf is looked up in the buttons
        // folder of the current settings.
        Rebuild(root.path() + QStringLiteral("/bin"));
        CVideoPicButton coloured;
        LoadPictureSet(&coloured, QStringLiteral("G"), true, QStringLiteral("P.conf"));
        coloured.ShowState(1);
        const QString folder = QDir(root.path() + QStringLiteral("/Resources/buttons")).absolutePath();
        QCOMPARE(coloured.styleSheet(),
                 QStringLiteral("QToolButton{ color:#020202;background-image:url(") + folder + QStringLiteral("/h.png)}"));
        CVideoPicButton plain;
        LoadPictureSet(&plain, QStringLiteral("H"), true, QStringLiteral("P.conf"));
        QCOMPARE(plain.Pictures().at(1), folder + QStringLiteral("/"));   // a missing key names the folder
        plain.ShowState(0);
        QCOMPARE(plain.styleSheet(), QStringLiteral("QToolButton{background-image:url(") + folder + QStringLiteral("/n.png)}"));
        CVideoPicButton palette;
        // With false the picture stays out of the sheet: state 3 leaves only FontDisable, #040404.
        LoadPictureSet(&palette, QStringLiteral("G"), false, QStringLiteral("P.conf"));
        palette.ShowState(3);
        QCOMPARE(palette.styleSheet(), QStringLiteral("QToolButton{ color:#040404}"));
    }

    // A text is stored under section/key, taken as written. These rows pin down how odd lines are
    // split, since a changed rule would alter the keys that existing language files produce.
    void languageQuirks_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");   // "<none>": not stored
        QTest::newRow("section and key") << QByteArray("[String]\nK=T\n") << "String/K" << "T";
        QTest::newRow("second '=' drops the rest") << QByteArray("[String]\nK=A=B\n") << "String/K" << "A";
        // Any brackets turn the line into a section, even after an equals sign. K=[A] loses its
        // brackets and becomes the section K=A, so X=1 is stored as K=A/X.
        QTest::newRow("brackets in a text make a section") << QByteArray("[String]\nK=[A]\nX=1\n") << "K=A/X" << "1";
        QTest::newRow("... and store nothing") << QByteArray("[String]\nK=[A]\n") << "String/K" << "<none>";
        QTest::newRow("empty text") << QByteArray("[String]\nK=\n") << "String/K" << "";
        QTest::newRow("CR LF") << QByteArray("[String]\r\nK=T\r\n") << "String/K" << "T";
        // Before the first section header the section name is empty, but the slash is still
        // written.
        QTest::newRow("no section") << QByteArray("K=T\n") << "/K" << "T";
        QTest::newRow("not trimmed") << QByteArray("[String]\n K = T \n") << "String/ K " << " T ";
        QTest::newRow("section not trimmed") << QByteArray("[ String ]\nK=T\n") << " String /K" << "T";
        QTest::newRow("later line wins") << QByteArray("[String]\nK=one\nK=two\n") << "String/K" << "two";
        QTest::newRow("other lines ignored") << QByteArray("[String]\njust words\nK=T\n") << "String/just words"
                                             << "<none>";
        QTest::newRow("UTF-8") << QByteArray("[String]\nWnd.Play=Wiedergabe \xe2\x96\xb6 \xc3\xbc\n") << "String/Wnd.Play"
                               << QString::fromUtf8("Wiedergabe \xe2\x96\xb6 \xc3\xbc");
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf[String]\nK=T\n") << "String/K" << "T";
        QTest::newRow("last line without end") << QByteArray("[String]\nK=T") << "String/K" << "T";
    }
    void languageQuirks()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QFETCH(QString, text);
        // The rows share one file name. Opening for writing truncates, so nothing of an earlier
        // row is left over.
        const QString path = m_tmp.path() + QStringLiteral("/quirk.ini");
        Write(path, file);
        const QHash<QString, QString> map = LoadLanguageFile(path);
        if (text == QLatin1String("<none>"))
            QVERIFY(!map.contains(name));
        else
            QCOMPARE(map.value(name, QStringLiteral("<none>")), text);
    }

    // One bad spot refuses the whole file: most rows also hold a proper section line, yet the map
    // has to come back empty.
    void notALanguageFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        // The length of 16 is given because the text holds NUL bytes: 9 for the section line, 3
        // for K=T, 3 NULs and the line end.
        QTest::newRow("NUL bytes") << QByteArray("[String]\nK=T\0\0\0\n", 16);
        QTest::newRow("bytes that are no UTF-8") << QByteArray("[String]\nK=\xff\xfe\xfd\n");
        QTest::newRow("control characters") << QByteArray("[String]\nK=\x01\x02\n");
        // The file ends after two bytes of a three-byte UTF-8 character.
        QTest::newRow("cut in a character") << QByteArray("[String]\nK=\xe2\x96");
        QTest::newRow("empty") << QByteArray();
        QByteArray huge;
        // Stops as soon as the size is past the limit. The lines themselves are well formed, so
        // size is the only reason to refuse this file.
        while (huge.size() <= kLanguageFileMaxBytes)
            huge += "[String]\nKey=Text of a line\n";
        QTest::newRow("huge") << huge;
    }
    void notALanguageFile()
    {
        QFETCH(QByteArray, file);
        const QString path = m_tmp.path() + QStringLiteral("/bad.ini");
        Write(path, file);
        QVERIFY(LoadLanguageFile(path).isEmpty());
        QVERIFY(LoadLanguageFile(m_tmp.path() + QStringLiteral("/missing.ini")).isEmpty());
        QVERIFY(LoadLanguageFile(m_tmp.path()).isEmpty());   // a folder
        QVERIFY(LoadLanguageFile(QString()).isEmpty());
    }

    // Last: the process keeps its first language file.
    void languageFileKeptOnce()
    {
        Rebuild(Dist() + QStringLiteral("/bin"));
        // Keys a loaded file lacks are reported once each; without a file
        // the keys are the texts.
        static QStringList reports;
        reports.clear();
        // A message handler is a plain function pointer, so the lambda can capture nothing; it
        // reaches reports only because that is static. Messages without the language: prefix are
        // dropped while it is installed.
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            if (m.startsWith(QLatin1String("language:")))
                reports << m;
        });
        // Holds only as long as no earlier test sets a language file. Building grids, as some of
        // them do, does not create the map.
        QVERIFY(LanguageMap::Current() == nullptr);
        QCOMPARE(TranslateText(QStringLiteral("Wnd.Stop")), QStringLiteral("Wnd.Stop"));   // no map
        // An empty path creates an empty map but does not use up the one choice: the first real
        // path below is still accepted.
        CViewPane::SetLanguageFile(QString());
        QVERIFY(LanguageMap::Current() != nullptr);
        QCOMPARE(LanguageMap::Current()->Size(), 0);
        QCOMPARE(TranslateText(QStringLiteral("Wnd.Stop")), QStringLiteral("Wnd.Stop"));
        QCOMPARE(reports, QStringList());

        const QString first = m_tmp.path() + QStringLiteral("/first.ini");
        // The blank after Schneller is deliberate test data: texts are not trimmed, so it later
        // separates the word from the speed. The key Wnd.Quick: includes its colon.
        Write(first, "[Info]\nLanguage=Test\n[String]\nViewPane.Stop=Halt\nViewPane.Audio=Ton \xc3\xbc\n"
                     "Wnd.Quick:=Schneller \nWnd.Play=Abspielen\nWnd.Pause=Pause!\nWnd.Empty=\n");
        const QString second = m_tmp.path() + QStringLiteral("/second.ini");
        Write(second, "[String]\nViewPane.Stop=Other\n");
        // The first file is kept; neither another path nor an empty one replaces it afterwards.
        CViewPane::SetLanguageFile(first);
        CViewPane::SetLanguageFile(second);
        CViewPane::SetLanguageFile(QString());
        QCOMPARE(LanguageMap::Current()->Path(), first);
        QCOMPARE(TranslateText(QStringLiteral("ViewPane.Stop")), QStringLiteral("Halt"));
        // An empty text counts as no text: the key itself is returned and reported. The missing
        // key below is asked for twice but must be reported once.
        QCOMPARE(TranslateText(QStringLiteral("Wnd.Empty")), QStringLiteral("Wnd.Empty"));
        QCOMPARE(TranslateText(QStringLiteral("Wnd.Missing")), QStringLiteral("Wnd.Missing"));
        QCOMPARE(TranslateText(QStringLiteral("Wnd.Missing")), QStringLiteral("Wnd.Missing"));
        qInstallMessageHandler(previous);
        QCOMPARE(reports, (QStringList{"language: no text for key \"Wnd.Empty\"",
                                       "language: no text for key \"Wnd.Missing\""}));

        // The bars take their texts from it.
        CViewPane live(nullptr, WND_MONITOR, 4);
        auto* bar = live.findChild<CMonitorToolBar*>();
        QCOMPARE(bar->StopButton()->text(), QStringLiteral("Halt"));
        QCOMPARE(bar->AudioButton()->text(), QString::fromUtf8("Ton \xc3\xbc"));
        // first.ini has no text for this key, so the button shows the key.
        QCOMPARE(bar->CaptureButton()->text(), QStringLiteral("ViewPane.Capture"));

        CViewPane playback(nullptr, WND_PLAYBACK, 9);
        auto* pbar = playback.findChild<CPlaybackToolBar*>();
        QCOMPARE(pbar->TooltipFor(pbar->QuickButton()), QStringLiteral("Schneller "));   // no active window
        playback.SetShowWndNo(4);
        // The speed of window 0 now follows the text in the tooltips. Quick and slow show the same
        // 2X here, and the slow text is its key because the file lacks it.
        playback.SetSpeedInfo(0, 2048);
        QCOMPARE(pbar->TooltipFor(pbar->QuickButton()), QStringLiteral("Schneller 2X"));
        QCOMPARE(pbar->TooltipFor(pbar->SlowButton()), QStringLiteral("Wnd.Slow:2X"));
        QCOMPARE(pbar->TooltipFor(pbar->PlayButton()), QStringLiteral("Abspielen"));
        // In state 1 the play button offers the opposite action, so its tooltip changes to the
        // pause text.
        playback.SetWndBtnState(0, BTN_PLAY, 1);
        QCOMPARE(pbar->TooltipFor(pbar->PlayButton()), QStringLiteral("Pause!"));
        QCOMPARE(pbar->TooltipFor(pbar->TypeButton()), QStringLiteral("Wnd.Switch Bar"));
        QCOMPARE(pbar->TooltipFor(pbar->AudioButton()), QString());   // no tooltip of its own
    }

private:
    // Holds the language files and lasts as long as the test object, so the path kept by the
    // language map still exists while the last test runs.
    QTemporaryDir m_tmp;
};

// Supplies main() with an application object, which the widgets need. The moc file is included
// below because the class with Q_OBJECT is declared in this .cpp and not in a header.
QTEST_MAIN(TestViewPaneStyle)
#include "tst_viewpane_style.moc"
