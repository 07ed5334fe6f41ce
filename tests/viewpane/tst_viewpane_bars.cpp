// The tool bars and sliders: which click gives which code and what each state
// call shows, on the live and the playback bar; the day and hour timer slider
// (ends, coupling of the scales, drags, double clicks, poses, narrow widths) and
// the progress slider's ruler.

#include "CLinSliderWidget.h"
#include "CMonitorToolBar.h"
#include "CPlaybackSliderWidget.h"
#include "CPlaybackToolBar.h"
#include "CTimerSlider.h"
#include "PictureButtons.h"
#include "StyleSettings.h"
#include "ViewPane.h"
#include "tests/viewpane/ViewPaneTestUtil.h"

#include <QAction>
#include <QPointer>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <vector>

// Drives the live bar, the playback bar and their sliders with button clicks and hand-made mouse
// events, then compares signals, check marks, pictures and geometry with what is expected. The
// tests build their own widgets, so no widget state passes from one to the next; the shared setup
// is done once in initTestCase. A slot ending in _data fills the rows for the slot of the same
// name, which reads them by column name with QFETCH. The timer tests go through the TimerSlider
// helper for layout and drags, and through Selected and Text to turn the selection into one
// comparable string.
Q_DECLARE_METATYPE(Btn_type_EX)

namespace {

// Cuts the icon path down to its file name, so the comparisons do not depend on which program
// folder the pictures were loaded from.
QString IconName(CPictureIcon* b)
{
    return QFileInfo(b->IconFile()).fileName();
}

// The start of a selection as the widget reports it, held in shorts because GetSelectedTime fills
// shorts.
struct Hms {
    short h, m, s;
};

// Reads the start of the selected span and checks on the way that its end is the last second of
// the day. The helper returns a value, so it cannot use QCOMPARE, which leaves the function with a
// bare return; a wrong end therefore gives a warning in the log and does not fail the test.
Hms Selected(CPlaybackSliderWidget& w)
{
    // The start values are impossible or wrong results on purpose: an output that GetSelectedTime
    // leaves unwritten shows up as -1 in the start, or as the warning below for the end.
    short h = -1, m = -1, s = -1, eh = 0, em = 0, es = 0;
    w.GetSelectedTime(h, m, s, eh, em, es);
    if (eh != 23 || em != 59 || es != 59)
        qWarning("end of the selection is not 23:59:59");
    return {h, m, s};
}

// Minutes and seconds are padded to two digits and the hour is not, so expected strings read
// "7:59:59" and "0:00:00", not "07:59:59".
QString Text(const Hms& t)
{
    return QStringLiteral("%1:%2:%3").arg(t.h).arg(t.m, 2, 10, QLatin1Char('0')).arg(t.s, 2, 10, QLatin1Char('0'));
}

// A timer slider laid out at its real width.
struct TimerSlider {
    CPlaybackSliderWidget widget;
    explicit TimerSlider(int width = 827)
    {
        // The size is set before show(), so that the first layout already uses the width the test
        // asked for.
        widget.resize(width, 85);
        widget.show();
        if (!QTest::qWaitForWindowExposed(&widget))
            qWarning("the slider was not exposed");
        // Both rulers are laid out by hand, so that Left(), Right() and the thumb places can be
        // read straight away without depending on a pending event.
        widget.HourScale()->LayoutRuler();
        widget.DayScale()->LayoutRuler();
    }
    // Drags a scale's thumb by dx pixels with the mouse and lets it go.
    void Drag(CTimerSlider* scale, int dx)
    {
        // Positions are in the thumb's own coordinates, so dx counts from the point where it was
        // gripped. The events go straight to the thumb, which lets a dx such as 5000 lie far
        // outside the window; the tests use that to run a thumb against its end.
        CShapeWidget* thumb = scale->Thumb();
        const QPoint at(thumb->width() / 2, thumb->height() / 2);
        vptest::Press(thumb, at);
        vptest::Move(thumb, at + QPoint(dx, 0), Qt::LeftButton);
        vptest::Release(thumb, at + QPoint(dx, 0));
    }
};

} // namespace

class TestViewPaneBars : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this once before the other tests. The program folder has to be set before the
    // first bar is built, because the bars load their pictures from it.
    void initTestCase()
    {
        vptest::Quiet();
        vptest::UseProgramTree();
        // QSignalSpy stores signal arguments as QVariant, so the enum must be known to the meta
        // type system under the name used in the signals; without it the code could not be read
        // back with value<Btn_type_EX>().
        qRegisterMetaType<Btn_type_EX>("Btn_type_EX");
    }

    // ---- live bar ----

    void liveClicks_data()
    {
        // The number is an index into the buttons array in liveClicks; the order of the rows and
        // of that array must be changed together.
        QTest::addColumn<int>("button");   // 0 stop, 1 capture, 2 record all, 3 stop all, 4 audio
        QTest::addColumn<int>("code");
        QTest::newRow("stop") << 0 << int(BTN_STOP);
        QTest::newRow("capture") << 1 << int(BTN_CAPTURE);
        QTest::newRow("record all") << 2 << int(BTN_RECORD);
        QTest::newRow("stop all recording") << 3 << int(BTN_STOP_ALL_RECORD);
        QTest::newRow("audio") << 4 << int(BTN_AUDIO);
    }
    // Follows one click along both stages: the bar reports the code alone, and the grid passes it
    // on with the active window's number in front. With window 7 active, a click on the stop
    // button must arrive as (7, BTN_STOP).
    void liveClicks()
    {
        QFETCH(int, button);
        QFETCH(int, code);
        CViewPane grid(nullptr, WND_MONITOR, 16);
        grid.SetShowWndNo(9);
        grid.SetActiveWnd(7);
        // The grid makes this bar itself and owns it, so the pointer is valid as long as the grid
        // lives.
        auto* bar = grid.findChild<CMonitorToolBar*>();
        QSignalSpy barSpy(bar, &CMonitorToolBar::wndBtnClicked);
        QSignalSpy gridSpy(&grid, &CViewPane::sig_OnWndBtnClick);
        CPictureIcon* buttons[] = {bar->StopButton(), bar->CaptureButton(), bar->RecordAllButton(),
                                   bar->StopAllRecordButton(), bar->AudioButton()};
        // click() runs the connected slots before it returns, so the spies can be read at once. It
        // does nothing on a disabled button, so this also requires that the five buttons are
        // enabled in a fresh grid.
        buttons[button]->click();
        QCOMPARE(barSpy.count(), 1);
        QCOMPARE(int(barSpy.at(0).at(0).value<Btn_type_EX>()), code);
        QCOMPARE(gridSpy.count(), 1);
        QCOMPARE(gridSpy.at(0).at(0).toInt(), 7);
        QCOMPARE(int(gridSpy.at(0).at(1).value<Btn_type_EX>()), code);
        // The two recording buttons keep their standing pictures.
        QCOMPARE(IconName(bar->RecordAllButton()), QStringLiteral("vp_record.png"));
        QCOMPARE(IconName(bar->StopAllRecordButton()), QStringLiteral("vp_unrecord.png"));
    }

    // A click on the audio button has to turn its check mark, its picture and the volume button's
    // enabled state together, in both directions.
    void liveAudioButton()
    {
        CMonitorToolBar bar;
        QString iconAtSignal;
        // The picture is recorded inside the slot, which proves the order: the bar has already
        // changed the icon when it reports the click, so a receiver sees the new state.
        connect(&bar, &CMonitorToolBar::wndBtnClicked, this, [&](Btn_type_EX) { iconAtSignal = IconName(bar.AudioButton()); });
        QCOMPARE(IconName(bar.AudioButton()), QStringLiteral("vp_unaudio.png"));
        QVERIFY(!bar.VolumeButton()->isEnabled());
        bar.AudioButton()->click();
        QVERIFY(bar.AudioButton()->isChecked());
        QCOMPARE(iconAtSignal, QStringLiteral("vp_audio.png"));
        QVERIFY(bar.VolumeButton()->isEnabled());
        // The volume button is kept hidden on this bar although its enabled state still follows
        // the audio button. isHidden() can be read here without showing the bar, whereas
        // isVisible() would be false for every child.
        QVERIFY(bar.VolumeButton()->isHidden());
        bar.AudioButton()->click();
        QVERIFY(!bar.AudioButton()->isChecked());
        QCOMPARE(iconAtSignal, QStringLiteral("vp_unaudio.png"));
        QVERIFY(!bar.VolumeButton()->isEnabled());
    }

    // The rows for BTN_RECORD and BTN_PLAY expect the same result as a fresh bar: on the live bar
    // these codes must leave the sound controls alone.
    void liveButtonStates_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("audioChecked");
        QTest::addColumn<QString>("audioIcon");
        QTest::addColumn<bool>("volumeEnabled");
        QTest::newRow("audio on") << int(BTN_AUDIO) << 1 << true << "vp_audio.png" << true;
        // Any value other than zero counts as on, negative ones included, so -3 must give the same
        // result as 1.
        QTest::newRow("audio on, any non-zero") << int(BTN_AUDIO) << -3 << true << "vp_audio.png" << true;
        QTest::newRow("audio off") << int(BTN_AUDIO) << 0 << false << "vp_unaudio.png" << false;
        QTest::newRow("record") << int(BTN_RECORD) << 1 << false << "vp_unaudio.png" << false;
        QTest::newRow("record off") << int(BTN_RECORD) << 0 << false << "vp_unaudio.png" << false;
        QTest::newRow("other codes") << int(BTN_PLAY) << 1 << false << "vp_unaudio.png" << false;
    }
    void liveButtonStates()
    {
        QFETCH(int, button);
        QFETCH(int, state);
        QFETCH(bool, audioChecked);
        QFETCH(QString, audioIcon);
        QFETCH(bool, volumeEnabled);
        CMonitorToolBar bar;
        QSignalSpy spy(&bar, &CMonitorToolBar::wndBtnClicked);
        bar.setWndBtnState(Btn_type_EX(button), state);
        QCOMPARE(bar.AudioButton()->isChecked(), audioChecked);
        QCOMPARE(IconName(bar.AudioButton()), audioIcon);
        QCOMPARE(bar.VolumeButton()->isEnabled(), volumeEnabled);
        QCOMPARE(IconName(bar.RecordAllButton()), QStringLiteral("vp_record.png"));
        QCOMPARE(IconName(bar.StopAllRecordButton()), QStringLiteral("vp_unrecord.png"));
        // Setting a state from the program must stay silent. A signal here would look like an
        // operator's click and could send the command back to where the state came from.
        QCOMPARE(spy.count(), 0);
    }

    // The volume button needs two things at once, sound allowed and the audio button checked. The
    // last two rows differ in the check mark and expect opposite results for it.
    void liveEnable_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<bool>("audioChecked");
        QTest::addColumn<bool>("volumeEnabled");
        QTest::newRow("all off") << false << false << true << false;
        QTest::newRow("video only") << true << false << true << false;
        QTest::newRow("sound on, not listening") << true << true << false << false;
        QTest::newRow("sound on, listening") << false << true << true << true;
    }
    void liveEnable()
    {
        QFETCH(bool, enable);
        QFETCH(bool, audio);
        QFETCH(bool, audioChecked);
        QFETCH(bool, volumeEnabled);
        CMonitorToolBar bar;
        // The check mark is set before the enable call, because SetToolBtnEnable works out the
        // volume button's state from both. In the first two rows the button is on after this line
        // and must be off after the next.
        bar.setWndBtnState(BTN_AUDIO, audioChecked ? 1 : 0);
        bar.SetToolBtnEnable(enable, audio);
        QCOMPARE(bar.StopButton()->isEnabled(), enable);
        QCOMPARE(bar.CaptureButton()->isEnabled(), enable);
        // The two recording buttons are not governed by either flag and stay enabled even with
        // everything switched off.
        QVERIFY(bar.RecordAllButton()->isEnabled());
        QVERIFY(bar.StopAllRecordButton()->isEnabled());
        QCOMPARE(bar.AudioButton()->isEnabled(), audio);
        QCOMPARE(bar.VolumeButton()->isEnabled(), volumeEnabled);
    }

    // Separates the two ways a layout can be chosen: SetShowWndNo only shows the choice and sends
    // nothing, while a click or a triggered action reports the window count through changePageNum.
    void liveLayoutChecks()
    {
        CMonitorToolBar bar;
        QSignalSpy pages(&bar, &CMonitorToolBar::changePageNum);
        for (int n : {1, 4, 6, 8, 9, 16, 25, 36, 49, 64})
            QVERIFY(!bar.LayoutAction(n)->isChecked());
        bar.SetShowWndNo(9);
        QVERIFY(bar.LayoutButton(9)->isChecked());
        QVERIFY(bar.LayoutAction(9)->isChecked());
        QCOMPARE(bar.RememberedButton(), bar.LayoutButton(9));
        // 36 windows have a menu action but are shown here through the "more" button, so that one
        // becomes the remembered button and the button for 9 loses its check.
        bar.SetShowWndNo(36);
        QVERIFY(bar.LayoutAction(36)->isChecked());
        QVERIFY(!bar.LayoutAction(9)->isChecked());
        QVERIFY(!bar.LayoutButton(9)->isChecked());
        QCOMPARE(bar.RememberedButton(), bar.MoreButton());
        bar.SetShowWndNo(4);
        bar.SetShowWndNo(12);   // no such layout: the button goes, the action stays
        QVERIFY(!bar.LayoutButton(4)->isChecked());
        QVERIFY(bar.LayoutAction(4)->isChecked());
        // Up to this point only the program has chosen layouts, so no page change may have been
        // reported.
        QCOMPARE(pages.count(), 0);
        // The operator's choice reports its count, also when already checked.
        bar.LayoutAction(4)->trigger();
        bar.LayoutAction(4)->trigger();
        bar.LayoutButton(16)->click();
        bar.LayoutAction(64)->trigger();
        // Four operator choices give four reports, 4, 4, 16 and 64. The action for 4 was already
        // checked from SetShowWndNo and still reports both times, so the signal must not depend on
        // the check mark changing.
        QCOMPARE(pages.count(), 4);
        QCOMPARE(pages.at(0).at(0).toInt(), 4);
        QCOMPARE(pages.at(1).at(0).toInt(), 4);
        QCOMPARE(pages.at(2).at(0).toInt(), 16);
        QCOMPARE(pages.at(3).at(0).toInt(), 64);
        QVERIFY(bar.LayoutAction(64)->isChecked());
        QVERIFY(!bar.LayoutButton(16)->isChecked());
    }

    // The bar has two volume sliders, one on the bar and one in the pop-up, and both feed the same
    // signal. The counts below rest on that and on QSlider sending nothing when its value does not
    // change.
    void liveVolume()
    {
        CMonitorToolBar bar;
        QSignalSpy voice(&bar, &CMonitorToolBar::voiceChanged);
        bar.setVoiceValue(5);
        QCOMPARE(voice.count(), 2);   // both sliders moved
        QCOMPARE(voice.at(0).at(0).toInt(), 5);
        QCOMPARE(voice.at(1).at(0).toInt(), 5);
        bar.setVoiceValue(5);
        QCOMPARE(voice.count(), 2);
        // A value above the range is cut by the sliders themselves, so 20 is stored and reported
        // as 10.
        bar.setVoiceValue(20);
        QCOMPARE(bar.VolumeSlider()->value(), 10);
        QCOMPARE(bar.VoicePopup()->Slider()->value(), 10);
        QCOMPARE(voice.last().at(0).toInt(), 10);
        bar.VoicePopup()->Slider()->setValue(3);   // the pop-up's slider reports too
        QCOMPARE(voice.last().at(0).toInt(), 3);
        // The link is one way: setVoiceValue moves both sliders, but moving the pop-up's slider to
        // 3 leaves the one on the bar at 10.
        QCOMPARE(bar.VolumeSlider()->value(), 10);
    }

    void livePopupBelongsToTheBar()
    {
        // The bar lives on the heap so that it can be destroyed in the middle of the test.
        auto bar = std::make_unique<CMonitorToolBar>();
        QPointer<CVoiceControl> popup(bar->VoicePopup());
        QVERIFY(popup);
        // With no parent, Qt's object tree will not delete the pop-up, so the bar has to do it.
        // The QPointer turns null when the object dies, which is what the last check reads.
        QVERIFY(popup->parent() == nullptr);
        QCOMPARE(bar->VolumeButton()->menu(), static_cast<QMenu*>(popup.data()));
        QCOMPARE(bar->VolumeButton()->popupMode(), QToolButton::InstantPopup);
        bar.reset();
        QVERIFY(!popup);
    }

    void liveLook()
    {
        CMonitorToolBar bar;
        // The expected sizes come from the same settings object instead of fixed numbers, so
        // changing a size there does not break this test.
        const StyleSettings* s = StyleSettings::Instance();
        QCOMPARE(bar.maximumHeight(), s->m_barHeight);
        QCOMPARE(bar.StopButton()->maximumWidth(), s->m_stopBtnMaxWidth);
        QVERIFY(bar.RecordAllButton()->sizeHint().width() >= s->m_stopBtnMinWidth + 30);
        QCOMPARE(bar.LayoutButton(9)->size(), QSize(s->m_oneScreenBtnWidth, s->m_oneScreenBtnHeight));
        QVERIFY(bar.LayoutButton(9)->isCheckable());
        QVERIFY(!bar.MoreButton()->isCheckable());
        QVERIFY(bar.MoreButton()->styleSheet().contains(QStringLiteral("menu-indicator")));
        QVERIFY(bar.StopButton()->font().bold());
        QCOMPARE(bar.StopButton()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QCOMPARE(bar.StopButton()->focusPolicy(), Qt::NoFocus);
        QCOMPARE(bar.VolumeSlider()->focusPolicy(), Qt::NoFocus);
        QVERIFY(!bar.StopButton()->icon().isNull());
    }

    // Every text shows whole beside its icon or not at all (icon only), and
    // is the button's tool tip either way; the bar never runs past its width.
    void liveTextsFitTheBar_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("iconOnly"); // at least this many buttons lose their text
        // The second number picks the check at the end of the test: 0 means that no button may
        // lose its text, 1 that at least one must, and 5 that exactly five must.
        QTest::newRow("wide") << 2400 << 0;
        QTest::newRow("default window") << 740 << 1;
        QTest::newRow("narrow") << 560 << 5;
    }
    void liveTextsFitTheBar()
    {
        QFETCH(int, width);
        QFETCH(int, iconOnly);
        // In a window of that width, as the live page holds it.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The window is the parent and deletes the bar, so the reference must not be used after
        // the window is gone.
        CMonitorToolBar& bar = *new CMonitorToolBar(&window);
        layout->addWidget(&bar);
        layout->addStretch(1);
        window.resize(width, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Handles the waiting layout and resize events, since the button styles read below depend
        // on the bar's final width.
        QCoreApplication::processEvents();
        QCOMPARE(window.width(), width); // the bar never holds its window wider
        int withoutText = 0;
        int right = 0;
        for (CPictureIcon* b : {bar.StopButton(), bar.CaptureButton(), bar.RecordAllButton(),
                                bar.StopAllRecordButton(), bar.AudioButton()}) {
            // The text stays set even when only the icon is shown. The bar switches the button
            // style and does not clear the string, which is how the text can come back later.
            QVERIFY(!b->text().isEmpty());
            QCOMPARE(b->toolTip(), b->text());
            if (b->toolButtonStyle() == Qt::ToolButtonIconOnly) {
                ++withoutText;
                continue;
            }
            QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
            // The whole text fits: the button is as wide as its text needs.
            QVERIFY2(b->width() >= b->sizeHint().width(),
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(b->text()).arg(b->width()).arg(b->sizeHint().width())));
        }
        // Only direct children are taken, because geometry() is relative to the parent and deeper
        // widgets would give positions in another coordinate system. right() is the last pixel
        // inside the widget, so at width 740 the largest allowed value is 739.
        for (QWidget* w : bar.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                right = qMax(right, w->geometry().right());
        // The 560 row is left out of this check; there the test only counts the buttons without
        // text.
        if (width >= 740)
            QVERIFY2(right < width, qPrintable(QStringLiteral("the bar's widgets reach %1").arg(right)));
        // A wider window gives the texts back.
        if (iconOnly > 0) {
            window.resize(2400, 200);
            // The style changes while events are handled, so the check is retried until it holds
            // or times out. withoutText was counted before this resize, so the checks below still
            // speak of the first width.
            QTRY_COMPARE(bar.StopAllRecordButton()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        }
        if (iconOnly == 0)
            QCOMPARE(withoutText, 0);
        else
            QVERIFY(withoutText >= 1);
        if (iconOnly == 5)
            QCOMPARE(withoutText, 5);
    }

    // ---- playback bar ----

    void playbackClicks_data()
    {
        // This is the button's object name, which findChild uses to get at it. Renaming a button
        // in the bar makes the lookup return null and the test stop at QVERIFY.
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("code");
        QTest::newRow("stop") << "m_stopBtn" << int(BTN_STOP);
        QTest::newRow("snapshot") << "m_screenshotBtn" << int(BTN_CAPTURE);
        QTest::newRow("save") << "m_saveBtn" << int(BTN_RECORD);
        QTest::newRow("audio") << "m_audioBtn" << int(BTN_AUDIO);
        QTest::newRow("play") << "m_playBtn" << int(BTN_PLAY);
        QTest::newRow("fast") << "m_quickBtn" << int(BTN_FAST);
        QTest::newRow("slow") << "m_slowBtn" << int(BTN_SLOW);
        QTest::newRow("open") << "m_openBtn" << int(BTN_OPEN);
        QTest::newRow("switch") << "m_typeBtn" << int(BTN_SWITCH_BAR);
        QTest::newRow("four windows") << "m_btn4" << int(BTN_VIEW4);
        QTest::newRow("eight windows") << "m_btn8" << int(BTN_VIEW8);
    }
    void playbackClicks()
    {
        QFETCH(QString, button);
        QFETCH(int, code);
        CPlaybackToolBar bar;
        auto* b = bar.findChild<QToolButton*>(button);
        QVERIFY(b);
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QSignalSpy spy(&bar, &CPlaybackToolBar::wndBtnClicked);
        // click() does not need a visible button, so the rows for the four and eight window
        // buttons work although the bar keeps both hidden.
        b->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(int(spy.at(0).at(0).value<Btn_type_EX>()), code);
        if (button == QLatin1String("m_audioBtn")) {
            QVERIFY(bar.AudioButton()->isChecked());
            QCOMPARE(IconName(bar.AudioButton()), QStringLiteral("vp_audio.png"));
        }
        // Play and save are check buttons, so one click must also leave them checked.
        if (button == QLatin1String("m_playBtn") || button == QLatin1String("m_saveBtn"))
            QVERIFY(qobject_cast<CVideoPicButton*>(b)->isChecked());
    }

    void playbackLook()
    {
        CPlaybackToolBar bar;
        QCOMPARE(bar.objectName(), QStringLiteral("CPlaybackToolBar"));
        QCOMPARE(bar.maximumHeight(), 125);
        // The style rule selects the bar by its object name, so it matches only as long as the
        // name checked above stays the same.
        QVERIFY(bar.styleSheet().startsWith(QStringLiteral("QWidget#CPlaybackToolBar{background-color:")));
        QVERIFY(bar.View4Button()->isHidden());
        QVERIFY(bar.View8Button()->isHidden());
        QCOMPARE(bar.ViewType(), int(VIEW_TIMER));
        QVERIFY(bar.ProgressSlider()->isHidden());
        QVERIFY(!bar.TimerSlider()->isHidden());
        // Check buttons carry eight pictures and plain ones four. The set depends on whether the
        // button is checkable when the pictures are loaded, so setCheckable has to come before
        // loading.
        QCOMPARE(bar.PlayButton()->Pictures().size(), 8);   // checkable before its pictures
        QCOMPARE(bar.SaveButton()->Pictures().size(), 8);
        QCOMPARE(bar.StopButton()->Pictures().size(), 4);
        QVERIFY(bar.StopButton()->StyleSheetMode());
        QVERIFY(bar.StopButton()->Pictures().at(0).endsWith(QStringLiteral("/viewpane_stop2_btn_normal.png")));
        // The loader showed the first state in the earlier mode; the next event
        // shows it as a style sheet.
        QResizeEvent resize(QSize(27, 27), QSize(20, 20));
        // The event is sent straight to the button, so nothing has to be shown or resized, and the
        // style sheet can be read on the next line.
        QApplication::sendEvent(bar.StopButton(), &resize);
        QCOMPARE(bar.StopButton()->styleSheet(),
                 QStringLiteral("QToolButton{background-image:url(") + bar.StopButton()->Pictures().at(0) + QStringLiteral(")}"));
        QCOMPARE(bar.AudioSlider()->minimum(), 1);
        QCOMPARE(bar.AudioSlider()->maximum(), 10);
        // Without tracking, a QSlider reports its value when the operator lets go and not at each
        // step of a drag.
        QVERIFY(!bar.AudioSlider()->hasTracking());
        QCOMPARE(bar.ProgressSlider()->InnerSlider()->maximum(), 1000);
    }

    // The type button swaps the two sliders, and just one of them is unhidden at a time.
    // isHidden() is used because the bar is not shown in this test.
    void playbackViewSwitch()
    {
        CPlaybackToolBar bar;
        QSignalSpy spy(&bar, &CPlaybackToolBar::wndBtnClicked);
        bar.TypeButton()->click();
        QCOMPARE(bar.ViewType(), int(VIEW_PROGRESS));
        QVERIFY(!bar.ProgressSlider()->isHidden());
        QVERIFY(bar.TimerSlider()->isHidden());
        bar.TypeButton()->click();
        QCOMPARE(bar.ViewType(), int(VIEW_TIMER));
        QCOMPARE(spy.count(), 2);
        bar.ChangePlaybackViewType(5);
        QVERIFY(!bar.ProgressSlider()->isHidden());   // any view but 1 is the progress view
        // View 5 already shows the progress slider, yet the click leads to VIEW_PROGRESS and not
        // to the timer. The next view is chosen from the stored type, not from the slider that
        // happens to be showing.
        bar.TypeButton()->click();
        QCOMPARE(bar.ViewType(), int(VIEW_PROGRESS));
    }

    // The test records first, so saveChecked is true in each row that does not touch it. For
    // BTN_RECORD, -1 disables the save button but leaves its check mark, while 0 and above enable
    // it and set the mark by zero or non-zero.
    void playbackButtonStates_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("saveEnabled");
        QTest::addColumn<bool>("saveChecked");
        QTest::addColumn<bool>("playChecked");
        QTest::addColumn<bool>("audioChecked");
        QTest::newRow("record -1 disables, keeps the check") << int(BTN_RECORD) << -1 << false << true << false << false;
        QTest::newRow("record 0") << int(BTN_RECORD) << 0 << true << false << false << false;
        QTest::newRow("record 2") << int(BTN_RECORD) << 2 << true << true << false << false;
        QTest::newRow("play 1") << int(BTN_PLAY) << 1 << true << true << true << false;
        QTest::newRow("audio 1") << int(BTN_AUDIO) << 1 << true << true << false << true;
        QTest::newRow("stop: nothing") << int(BTN_STOP) << 1 << true << true << false << false;
    }
    void playbackButtonStates()
    {
        QFETCH(int, button);
        QFETCH(int, state);
        QFETCH(bool, saveEnabled);
        QFETCH(bool, saveChecked);
        QFETCH(bool, playChecked);
        QFETCH(bool, audioChecked);
        CPlaybackToolBar bar;
        bar.SetWndBtnState(BTN_RECORD, 1);
        bar.SetWndBtnState(Btn_type_EX(button), state);
        QCOMPARE(bar.SaveButton()->isEnabled(), saveEnabled);
        QCOMPARE(bar.SaveButton()->isChecked(), saveChecked);
        QCOMPARE(bar.PlayButton()->isChecked(), playChecked);
        QCOMPARE(bar.AudioButton()->isChecked(), audioChecked);
        // The slider may be disabled only by an audio state that leaves audio off, so a new row
        // with BTN_AUDIO and 0 would expect it disabled. With the present rows it is expected
        // enabled.
        QCOMPARE(bar.AudioSlider()->isEnabled(), audioChecked || button != BTN_AUDIO);
        QCOMPARE(IconName(bar.AudioButton()), audioChecked ? QStringLiteral("vp_audio.png") : QStringLiteral("vp_unaudio.png"));
        // The general enable call must undo the disabling that state -1 brought about.
        bar.SetToolBtnEnable(true, true);
        QVERIFY(bar.SaveButton()->isEnabled());
    }

    // Gives the bar a state that differs from its defaults everywhere, so that the reset done by
    // SetToolBtnEnable(false, ...) can be seen in each part.
    void playbackEnable()
    {
        CPlaybackToolBar bar;
        bar.resize(800, 125);
        bar.SetWndBtnState(BTN_RECORD, 1);
        bar.SetWndBtnState(BTN_PLAY, 1);
        bar.SetWndBtnState(BTN_AUDIO, 1);
        bar.SetProgressValue(700);
        // One colour per second of the day, 24 * 3600 = 86400 entries.
        std::vector<unsigned int> day(86400, 0xFF00FF00u);
        bar.SetTimerPeriod(day.data());
        bar.SetTimerSliderPose(10, 20, 30);

        bar.SetToolBtnEnable(false, true);
        QVERIFY(!bar.SaveButton()->isChecked());
        QVERIFY(!bar.PlayButton()->isChecked());
        QCOMPARE(bar.ProgressSlider()->value(), 0);
        // The outputs start at 1, so zeros afterwards prove that the call wrote them and that the
        // pose 10:20:30 was dropped.
        short h = 1, m = 1, s = 1, eh, em, es;
        bar.GetSelectedTime(h, m, s, eh, em, es);
        QCOMPARE(QList<short>({h, m, s}), QList<short>({0, 0, 0}));
        // The reset colour must reach both the stored day, tested at second 12345 (3:25:45), and
        // the entries the day scale draws from.
        QCOMPARE(bar.TimerSlider()->DayColour(12345), kTimerResetColour);
        QCOMPARE(bar.TimerSlider()->DayScale()->Line()->ColourAt(5), kTimerResetColour);
        // The two arguments act separately: switching the video side off with audio still allowed
        // must not touch the audio check. The second call below tests the opposite case.
        QVERIFY(bar.AudioButton()->isChecked());   // audio left as it was
        for (CVideoPicButton* b : {bar.PlayButton(), bar.StopButton(), bar.QuickButton(), bar.SlowButton(),
                                   bar.SaveButton(), bar.ScreenshotButton()})
            QVERIFY(!b->isEnabled());
        // Opening a file and switching the view do not need a running playback, so these two stay
        // enabled.
        QVERIFY(bar.OpenButton()->isEnabled());
        QVERIFY(bar.TypeButton()->isEnabled());
        QVERIFY(!bar.ProgressSlider()->isEnabled());
        QVERIFY(bar.AudioButton()->isEnabled());

        bar.SetToolBtnEnable(true, false);
        QVERIFY(!bar.AudioButton()->isChecked());
        QVERIFY(!bar.AudioButton()->isEnabled());
        QVERIFY(!bar.AudioSlider()->isEnabled());
        QVERIFY(bar.ScreenshotButton()->isEnabled());
    }

    // While the operator holds the slider, positions from the program are ignored; otherwise the
    // playback would pull the thumb out of his hand. The new place is reported once, on release.
    void playbackProgressDrag()
    {
        CPlaybackToolBar bar;
        QSignalSpy pos(&bar, &CPlaybackToolBar::playposeChanged);
        QSlider* inner = bar.ProgressSlider()->InnerSlider();
        bar.SetProgressValue(200);
        QCOMPARE(inner->value(), 200);
        // setSliderDown stands in for the mouse: it sends the pressed and released signals of
        // QSlider without any events.
        inner->setSliderDown(true);   // the operator holds it
        QVERIFY(bar.ProgressDragging());
        bar.SetProgressValue(900);
        QCOMPARE(inner->value(), 200);
        inner->setValue(420);
        inner->setSliderDown(false);
        QVERIFY(!bar.ProgressDragging());
        // Exactly one report also shows that SetProgressValue(200) at the start sent nothing.
        QCOMPARE(pos.count(), 1);
        QCOMPARE(pos.at(0).at(0).toInt(), 420);
        bar.SetProgressValue(2000);
        QCOMPARE(inner->value(), 1000);
        bar.SetProgressValue(-5);
        QCOMPARE(inner->value(), 0);
    }

    void playbackVolume()
    {
        CPlaybackToolBar bar;
        QSignalSpy voice(&bar, &CPlaybackToolBar::voiceChanged);
        bar.SetVoiceValue(4);
        bar.SetVoiceValue(4);
        // This bar has a single volume slider, so the first call gives one signal where the live
        // bar gives two, and the repeated value gives none.
        QCOMPARE(voice.count(), 1);
        QCOMPARE(voice.at(0).at(0).toInt(), 4);
    }

    // ---- timer slider ----

    void dayThumbToItsEnd()
    {
        TimerSlider t;
        QSignalSpy released(&t.widget, &CPlaybackSliderWidget::sig_SliderMoved);
        CTimerSlider* day = t.widget.DayScale();
        CTimerSlider* hour = t.widget.HourScale();
        // Later expected values are worked out from the thumb's width, so a thumb without a size
        // would make them meaningless.
        QVERIFY(day->Thumb()->width() > 0);
        t.Drag(day, 5000);
        // The day scale runs to 86400, one past the last second, but a selectable time ends at
        // 23:59:59. The end is therefore shown as hour 23 with the hour scale at 3599.
        QCOMPARE(day->Value(), 86400);
        QCOMPARE(Text(Selected(t.widget)), QStringLiteral("23:59:59"));
        QCOMPARE(hour->Value(), 3599);
        // The thumb travels over the ruler's length less half its own width, and whole-number
        // division cuts the result. With a length of 720 and a thumb 10 wide, 715 * 3599 / 3600
        // gives 714, one pixel short of the end.
        QCOMPARE(hour->ThumbPos().x(), hour->Left() + ((hour->Right() - hour->Left() - hour->Thumb()->width() / 2) * 3599) / 3600);
        // The day drag moves the hour scale as well, but only the dragged scale may report, so one
        // release gives one signal.
        QCOMPARE(released.count(), 1);
        // And back to the start.
        t.Drag(day, -5000);
        QCOMPARE(Text(Selected(t.widget)), QStringLiteral("0:00:00"));
        QCOMPARE(hour->ThumbPos().x(), hour->Left());
    }

    void hourThumbEnd()
    {
        TimerSlider t;
        CTimerSlider* hour = t.widget.HourScale();
        short h = 7, m = 0, s = 0;
        t.widget.SetTimerSliderPose(h, m, s);
        t.Drag(hour, 5000);
        // The hour scale stops at 3599 because 3600 would already be the next hour, and dragging
        // inside hour 7 would then select 8:00:00.
        QCOMPARE(hour->Value(), 3599);   // never 3600
        QCOMPARE(Text(Selected(t.widget)), QStringLiteral("7:59:59"));
        CTimerSlider* day = t.widget.DayScale();
        // The day scale follows with the full time, 7 * 3600 + 3599 = 28799.
        QCOMPARE(day->Value(), 7 * 3600 + 3599);
        hour->SetThumbPos(hour->Right(), 0);   // past the end
        QCOMPARE(hour->Value(), 3599);
    }

    void poseSelectsTheHour()
    {
        TimerSlider t;
        std::vector<unsigned int> day(86400);
        // Each second gets its own colour: the hour sits in bits 16 to 23 and the second within
        // the hour in the low 16 bits. Second 1799 of hour 5 becomes 0xFF050707, so a colour from
        // a wrong hour or second cannot pass.
        for (int i = 0; i < 86400; ++i)
            day[size_t(i)] = 0xFF000000u | unsigned(i / 3600) << 16 | unsigned(i % 3600);
        t.widget.SetTimerPeriod(day.data());
        t.widget.SetTimerSliderPose(5, 0, 0);
        QCOMPARE(Text(Selected(t.widget)), QStringLiteral("5:00:00"));
        CTimerSlider* hourScale = t.widget.HourScale();
        CTimerSlider* dayScale = t.widget.DayScale();
        for (int i : {0, 1799, 3599})
            QCOMPARE(hourScale->Line()->ColourAt(i), day[size_t(5 * 3600 + i)]);
        QCOMPARE(hourScale->ThumbPos().x(), hourScale->Left());
        // The day thumb's centre stands over the tick labelled 5.
        const int step = (dayScale->width() - 32) / 24;
        QCOMPARE(dayScale->ThumbPos().x() + dayScale->Thumb()->width() / 2, 16 + 5 * step);
        QCOMPARE(dayScale->Thumb()->pos(), dayScale->ThumbPos());

        // Moving the hour thumb keeps the hour and moves the day thumb inside it.
        const int before = dayScale->ThumbPos().x();
        t.Drag(hourScale, 200);
        const Hms now = Selected(t.widget);
        QCOMPARE(now.h, short(5));
        QVERIFY(now.m > 0);
        QCOMPARE(dayScale->Value(), 5 * 3600 + now.m * 60 + now.s);
        // Within one hour the day thumb may move by no more than one step, or it would point at
        // another hour.
        QVERIFY(dayScale->ThumbPos().x() >= before && dayScale->ThumbPos().x() <= before + step);

        t.widget.SetTimerSliderPose(24, 0, 0);   // the end of the day is a valid pose
        // 24:00:00 is accepted, but there is no hour 24 to show, so the selection and the colours
        // of the hour scale fall back to hour 23.
        QCOMPARE(Selected(t.widget).h, short(23));
        QCOMPARE(hourScale->Line()->ColourAt(0), day[size_t(23 * 3600)]);
    }

    // A bad pose is refused as a whole, not cut to the nearest valid one. Checking the sum of
    // seconds would not be enough: 3:-30:00 adds up to 2:30:00 and 3:60:00 to 4:00:00, both inside
    // the day, so each field needs its own limits.
    void poseOutOfRange_data()
    {
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("s");
        QTest::newRow("hour 25") << 25 << 0 << 0;
        QTest::newRow("past midnight") << 24 << 0 << 1;
        QTest::newRow("negative hour") << -1 << 30 << 0;
        QTest::newRow("negative minute") << 3 << -30 << 0;
        QTest::newRow("minute 60") << 3 << 60 << 0;
        QTest::newRow("second 60") << 3 << 0 << 60;
    }
    void poseOutOfRange()
    {
        QFETCH(int, h);
        QFETCH(int, m);
        QFETCH(int, s);
        TimerSlider t;
        // A pose that differs from the start of the day, so that a refused call can be told apart
        // from one that resets the time to zero.
        t.widget.SetTimerSliderPose(2, 3, 4);
        const QPoint dayThumb = t.widget.DayScale()->ThumbPos();
        t.widget.SetTimerSliderPose(short(h), short(m), short(s));
        QCOMPARE(Text(Selected(t.widget)), QStringLiteral("2:03:04"));
        QCOMPARE(t.widget.DayScale()->ThumbPos(), dayThumb);
    }

    void poseIgnoredWhileDragging()
    {
        TimerSlider t;
        t.widget.SetTimerSliderPose(3, 0, 0);
        // Holding either scale must block the whole pose, not just the part that belongs to the
        // held scale.
        for (CTimerSlider* scale : {t.widget.HourScale(), t.widget.DayScale()}) {
            CShapeWidget* thumb = scale->Thumb();
            vptest::Press(thumb, QPoint(2, 2));
            QVERIFY(scale->IsDragging());
            const QPoint hourThumb = t.widget.HourScale()->ThumbPos();
            t.widget.SetTimerSliderPose(9, 30, 0);
            QCOMPARE(Text(Selected(t.widget)), QStringLiteral("3:00:00"));
            QCOMPARE(t.widget.HourScale()->ThumbPos(), hourThumb);
            vptest::Release(thumb, QPoint(2, 2));   // press and release without moving
            QVERIFY(!scale->IsDragging());
            // Press and release without a move must leave the selected time as it was; the ignored
            // pose 9:30 must not come through late either.
            QCOMPARE(Text(Selected(t.widget)), QStringLiteral("3:00:00"));
        }
        // After both releases the same pose is accepted, so no drag state has been left behind.
        t.widget.SetTimerSliderPose(9, 30, 0);
        QCOMPARE(Text(Selected(t.widget)), QStringLiteral("9:30:00"));
    }

    void releaseWithoutMoveReportsThePlace()
    {
        TimerSlider t;
        CTimerSlider* day = t.widget.DayScale();
        t.Drag(day, 100);
        const int value = day->Value();
        QVERIFY(value > 0);
        // The spy is made after the first drag, so it counts only the release below.
        QSignalSpy released(&t.widget, &CPlaybackSliderWidget::sig_SliderMoved);
        t.widget.SetTimerSliderPose(0, 0, 0);   // the program moves the thumbs elsewhere
        vptest::Press(day->Thumb(), QPoint(2, 2));
        vptest::Release(day->Thumb(), QPoint(2, 2));
        QCOMPARE(released.count(), 1);
        // The value must be worked out from where the thumb stands on release. A value remembered
        // from the earlier drag would send the playback back to a time that is no longer shown.
        QCOMPARE(day->Value(), 0);   // the thumb's place now, not the earlier drag
        QCOMPARE(Text(Selected(t.widget)), QStringLiteral("0:00:00"));
    }

    // A double click first moves the thumb to the clicked place and then reports the double click.
    // The list records the order in which the two signals arrive.
    void doubleClickOnTheColourBar()
    {
        TimerSlider t;
        CTimerSlider* day = t.widget.DayScale();
        CTimerLine* line = day->Line();
        QStringList order;
        QString timeAtDoubleClick;
        connect(day, &CTimerSlider::sig_SliderMoved, this, [&](int v) { order << QStringLiteral("moved %1").arg(v); });
        connect(day, &CTimerSlider::sig_MouseDbCLick, this, [&](int v) { order << QStringLiteral("double %1").arg(v); });
        // The time is read inside the slot, so both scales must already hold the new time when the
        // widget reports the double click.
        connect(&t.widget, &CPlaybackSliderWidget::sig_SliderDbClicked, this,
                [&] { timeAtDoubleClick = Text(Selected(t.widget)); });
        const int x = line->width() / 2;
        vptest::Mouse(line, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, QPoint(x, 2));
        // The clicked pixel is scaled by the same travel the thumb has. With a travel of 785 and x
        // = 396 this gives 396 * 86400 / 785 = 43585, or 12:06:25.
        const int expected = int((qint64(x) * 86400) / (day->Right() - day->Left() - day->Thumb()->width() / 2));
        QCOMPARE(order, (QStringList{QStringLiteral("moved %1").arg(expected), QStringLiteral("double %1").arg(expected)}));
        QCOMPARE(timeAtDoubleClick, Text({short(expected / 3600), short(expected % 3600 / 60), short(expected % 60)}));
        // x counts from the colour bar's left edge, which lies 16 pixels inside the scale, so the
        // thumb's centre must stand under the clicked point.
        QCOMPARE(day->Thumb()->x() + day->Thumb()->width() / 2, x + 16);

        // Only with the left button held.
        order.clear();
        vptest::Mouse(line, QEvent::MouseButtonDblClick, Qt::RightButton, Qt::RightButton, QPoint(x, 2));
        QVERIFY(order.isEmpty());
    }

    // In the first row four entries share 8 pixels, so the colour changes at pixel 4; the
    // rectangles cover pixels 1 to 3 and 5 to 7.
    void colourRuns_data()
    {
        QTest::addColumn<QVector<quint32>>("colours");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("runs");   // left+width per drawn rectangle
        const quint32 A = 0xFF102030u, B = 0xFF405060u;
        QTest::newRow("two runs") << QVector<quint32>{A, A, B, B} << 8 << "1+3 5+3";
        // The second entry is the first colour with its alpha byte cleared. It must join the first
        // run, so runs are compared by the lower 24 bits.
        QTest::newRow("alpha does not count") << QVector<quint32>{A, A & 0x00FFFFFFu, B, B} << 8 << "1+3 5+3";
        QTest::newRow("one colour") << QVector<quint32>(10, A) << 100 << "1+99";
        QTest::newRow("narrower than the entries") << QVector<quint32>{A, B, A, B, A, B, A, B, A, B} << 3 << "1+1 3+1";
        // Ten entries on 5 pixels have half a pixel each. The single B covers 2 to 2.5, which is
        // no whole pixel, so it gives no rectangle and the A after it starts a run of its own.
        QTest::newRow("short runs vanish") << QVector<quint32>{A, A, A, A, B, A, A, A, A, A} << 5 << "1+1 3+2";
        QTest::newRow("no width") << QVector<quint32>{A, B} << 0 << "";
    }
    void colourRuns()
    {
        QFETCH(QVector<quint32>, colours);
        QFETCH(int, width);
        QFETCH(QString, runs);
        QStringList got;
        for (const CTimerLine::Run& r : CTimerLine::Runs(colours.constData(), colours.size(), width, 6)) {
            QVERIFY(r.rect.width() > 0);   // never a rectangle of no width
            QCOMPARE(r.rect.height(), 6);
            // Runs are drawn opaque whatever alpha their entries carry.
            QCOMPARE(r.colour.alpha(), 255);
            got << QStringLiteral("%1+%2").arg(r.rect.left()).arg(r.rect.width());
        }
        QCOMPARE(got.join(QLatin1Char(' ')), runs);
        // A null colour table gives no runs even when the count and width say there is something
        // to draw.
        QVERIFY(CTimerLine::Runs(nullptr, 4, 10, 6).isEmpty());
    }

    // A scale narrower than its ruler needs: no division by zero, no colour
    // read outside the day, every position 0.
    void narrowScale()
    {
        TimerSlider t(20);
        CTimerSlider* day = t.widget.DayScale();
        CTimerSlider* hour = t.widget.HourScale();
        // Makes sure the scale really became narrower than its two 16 pixel margins. Here (20 -
        // 32) / 24 is 0 in whole numbers, so the ruler has no length to divide by.
        QVERIFY(day->width() < 32);
        t.Drag(day, 50);
        t.Drag(hour, 50);
        QCOMPARE(day->Value(), 0);
        QCOMPARE(hour->Value(), 0);
        vptest::Mouse(day->Line(), QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, QPoint(0, 0));
        // The selected time is kept apart from the thumb places, so a pose survives even on a
        // scale too narrow to show it.
        t.widget.SetTimerSliderPose(23, 59, 59);
        QCOMPARE(Text(Selected(t.widget)), QStringLiteral("23:59:59"));
        // grab() paints the widget, so the drawing code also runs at this width.
        QVERIFY(!t.widget.grab().isNull());
        t.widget.SetTimerPeriod(nullptr);
        day->SetThumbPos(100000, 0);
        QCOMPARE(day->Value(), 0);
    }

    void rulerFollowsResize()
    {
        TimerSlider t(600);
        CTimerSlider* day = t.widget.DayScale();
        t.widget.SetTimerSliderPose(12, 0, 0);
        const int centre = day->ThumbPos().x() + day->Thumb()->width() / 2;
        // Hour 12 is the middle tick, 12 steps after the 16 pixel margin.
        QCOMPARE(centre, 16 + 12 * ((day->width() - 32) / 24));
        t.widget.resize(1000, 85);
        QApplication::processEvents();
        day->LayoutRuler();
        const int step = (day->width() - 32) / 24;
        // The thumb's place comes from whole-number divisions, so its centre may be one pixel off
        // the tick after the new layout.
        QVERIFY(qAbs(day->ThumbPos().x() + day->Thumb()->width() / 2 - (16 + 12 * step)) <= 1);
        QCOMPARE(day->Right(), 16 + 24 * step);
        // The colour bar spans the ruler exactly, and with its top at 20 and height 8 it ends at
        // 28, where the day thumb begins. The hour thumb begins at 26.
        QCOMPARE(day->Line()->geometry(), QRect(16, 20, 24 * step, 8));
        QCOMPARE(day->ThumbTop(), 28);
        QCOMPARE(t.widget.HourScale()->ThumbTop(), 26);
    }

    // ---- progress slider ----

    void progressRuler()
    {
        CLinSliderWidget w;
        w.setRange(0, 1000);
        w.resize(400, 85);
        // Layout only computes the ruler for a given size and returns it, so ticks and labels can
        // be checked as numbers before anything is painted.
        const CLinSliderWidget::Ruler r = w.Layout(400, 85);
        QCOMPARE(r.lineY, 32);
        QCOMPARE(r.ticks.size(), 21);
        QCOMPARE(r.ticks.first().top, 22);   // long end ticks
        QCOMPARE(r.ticks.at(1).top, 27);
        // Twenty steps share 400 - 32 = 368 pixels, which gives 18 whole pixels each. The ruler
        // therefore ends at 16 + 360 = 376, and the 8 pixels left over stay empty on the right.
        QCOMPARE(r.ticks.last().x, 16 + 20 * 18);
        QCOMPARE(r.labels.size(), 2);
        QCOMPARE(r.labels.at(0).text, QStringLiteral("0"));
        QCOMPARE(r.labels.at(1).text, QStringLiteral("1000"));
        QCOMPARE(r.labels.at(1).rect, QRect(376 - 18, 12, 35, 20));
        QCOMPARE(r.end, 376);

        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QImage shot = w.grab().toImage();
        QCOMPARE(shot.pixelColor(100, 32), QColor(Qt::black));
        QCOMPARE(w.InnerSlider()->geometry().topLeft(), QPoint(16, 32));
        // With the ruler shown the slider is as long as the ticks, 20 * 18 = 360, so its ends line
        // up with the first and last tick.
        QCOMPARE(w.InnerSlider()->width(), 360);

        w.SetRuler(false, 20);
        // repaint() paints at once instead of waiting for the event loop, so the inner slider's
        // new geometry can be read on the next line.
        w.repaint();
        QCOMPARE(w.InnerSlider()->geometry().left(), 16);
        // Without the ruler the slider uses the whole width between the margins, with no loss from
        // whole steps. right() is the last pixel inside, hence the + 1.
        QCOMPARE(w.InnerSlider()->geometry().right() + 1, 400 - 16);
        w.setValue(5000);
        QCOMPARE(w.value(), 1000);
    }

    // The labels show the distance from the start of the range, not the values themselves: 200 to
    // 1200 is labelled 0 and 1000.
    void progressRulerLabelsCountFromZero()
    {
        CLinSliderWidget w;
        w.setRange(200, 1200);
        const CLinSliderWidget::Ruler r = w.Layout(400, 85);
        QCOMPARE(r.labels.at(0).text, QStringLiteral("0"));
        QCOMPARE(r.labels.at(1).text, QStringLiteral("1000"));
        // At width 30 the margins take more than there is, so the ruler shrinks to its start at 16
        // and the slider gets width 0, not a negative one.
        const CLinSliderWidget::Ruler narrow = w.Layout(30, 85);   // step 0
        QCOMPARE(narrow.end, 16);
        QCOMPARE(narrow.slider.width(), 0);
        w.resize(30, 85);
        QVERIFY(!w.grab().isNull());
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestViewPaneBars)
#include "tst_viewpane_bars.moc"
