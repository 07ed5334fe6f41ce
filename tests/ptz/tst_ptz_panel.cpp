// The PTZ panel: every control's (code, flag) pair, the state hub's speed,
// preset and cruise numbers, following the active window, and the answers
// of the PTZ requests.
#include "tests/ptz/PtzTestUtil.h"
#include "tests/common/DisabledLook.h"
#include "tests/dialogs/LookChecks.h"

#include "app/Startup.h"
#include "core/MakerNumbers.h"
#include "logic/DeviceViewHandle.h"
#include "pages/live/ptz/PTZContralWidget.h"
#include "pages/live/ptz/PtzFuncSetWidgetEx.h"
#include "pages/live/ptz/PtzFunctionSetWidget.h"
#include "widgets/MySlider.h"
#include "widgets/PictureButton.h"
#include "widgets/PTZButtons.h"
#include "widgets/PushButton.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>

#include <thread>

Q_DECLARE_METATYPE(QList<int>)

// The recording port with the PTZ requests made by the real view handle,
// whose records land in the same list.
class HandlePort : public RecordingPort
{
public:
    // The records the handle makes go to this port's SendToLogic and so into its sent list. The
    // lambda holds this, which ties the handle to this very object.
    CDeviceViewHandle handle{[this](LogicMsg& msg) { return SendToLogic(msg); }, nullptr};
    void SendPtz(int code, int flag, int value) override
    {
        // The pair is recorded first and the request made from it second, so one click can be
        // followed both as (code, flag) in ptz and as full message words in sent.
        RecordingPort::SendPtz(code, flag, value);
        handle.SendPtz(code, flag, value);
    }
};

// The program's look (its style sheet over the kit's style) for as long as
// it lives; a test's grabs see the panel as the program draws it.
struct ProgramLook {
    ProgramLook() { Startup::ApplyLook(QStringLiteral(VANTOR_DIST_DIR "/bin")); }
    // The style sheet belongs to the whole application, so it is emptied again and the next test
    // runs without it.
    ~ProgramLook() { qApp->setStyleSheet(QString()); }
};

// The fixture builds a new panel for each test row, with three cameras whose makers differ in what
// the panel offers. Tests put a camera into a window, call RefreshForWindow, then click or feed an
// answer to OnPtzResponse, and read the result from the port, the shared state and the switches.
class TestPtzPanel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    RecordingPort m_port;
    std::unique_ptr<PTZContralWidget> m_panel;
    // Device numbers of the cameras, renewed by init: m_ravn has all functions, m_osprey has no
    // continuous ones, and m_listing is the maker whose presets are asked for.
    int m_ravn = 0, m_osprey = 0, m_listing = 0;

    // Looks a button up by the name used in the data rows. The map is built on each call because
    // the panel is replaced between tests. A name that isn't in it gives null.
    CPushButton* Control(const QString& name) const
    {
        CPTZButtons* pad = m_panel->Pad();
        const QMap<QString, CPushButton*> all = {
            {"up", pad->m_btnUp}, {"down", pad->m_btnDown}, {"left", pad->m_btnLeft},
            {"right", pad->m_btnRight}, {"upleft", pad->m_btnUpLeft}, {"upright", pad->m_btnUpRight},
            {"downleft", pad->m_btnDownLeft}, {"downright", pad->m_btnDownRight}, {"centre", pad->m_btnCenter},
            {"zoomin", m_panel->ZoomIn()}, {"zoomout", m_panel->ZoomOut()}, {"focusnear", m_panel->FocusNear()},
            {"focusfar", m_panel->FocusFar()}, {"irisopen", m_panel->IrisOpen()},
            {"irisclose", m_panel->IrisClose()}, {"goto", m_panel->GotoPreset()},
            {"cruise", m_panel->CruiseToggle()}, {"wiper", m_panel->WiperToggle()},
            {"light", m_panel->LightToggle()}, {"linescan", m_panel->LineScanToggle()},
            {"pattern", m_panel->PatternToggle()}};
        return all.value(name);
    }

    // Checked states of line scan, pattern, cruise, centre, light, wiper.
    QList<bool> Toggles() const
    {
        // The order is fixed: the "checked" lists in the data functions are compared with this one
        // position by position.
        return {m_panel->LineScanToggle()->isChecked(), m_panel->PatternToggle()->isChecked(),
                m_panel->CruiseToggle()->isChecked(), m_panel->Pad()->m_btnCenter->isChecked(),
                m_panel->LightToggle()->isChecked(), m_panel->WiperToggle()->isChecked()};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        PagesTest::UseProgramTree();
    }

    void init()
    {
        PtzTest::Fresh(m_dir, m_port);
        m_ravn = PtzTest::AddCamera("ravn", MAKER_RAVN);
        m_osprey = PtzTest::AddCamera("osprey", MAKER_OSPREY);
        m_listing = PtzTest::AddCamera("listing", MAKER_PRESET_LIST);
        // Built only when the data is fresh, the port is set and the cameras exist, so the panel
        // starts from known values.
        m_panel = std::make_unique<PTZContralWidget>();
        // Drops what the set-up itself recorded, so the counts in the tests begin at nothing.
        m_port.Clear();
    }

    void cleanup()
    {
        // The panel goes first, while the port it was built with is still set.
        m_panel.reset();
        LiveControl::SetPort(nullptr);
    }

    void startValues()
    {
        CAppContext* hub = CAppContext::Instance();
        QCOMPARE(hub->m_ptzSpeed.load(), 8);
        QCOMPARE(hub->m_ptzPreset.load(), 1);
        QCOMPARE(hub->m_ptzCruise.load(), 1);
        QCOMPARE(m_panel->PresetCombo()->count(), 255);
        // Entries count from 1 while indexes count from 0: index 254 reads "255" and index 6
        // carries the number 7.
        QCOMPARE(m_panel->PresetCombo()->itemText(254), QStringLiteral("255"));
        QCOMPARE(m_panel->PresetCombo()->itemData(6).toInt(), 7);
        QCOMPARE(m_panel->CruiseCombo()->count(), 64);
        QCOMPARE(m_panel->SpeedValue()->text(), QStringLiteral("8"));
        QVERIFY(m_panel->PresetListSetup()->isHidden());
        QVERIFY(m_panel->DefaultSetup()->isHidden());
    }

    void controlPairs_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QList<int>>("pairs");   // code, flag, code, flag ... after two clicks
        // Buttons that act while held down. Each click gives two pairs, flag 0 for the press and
        // flag 1 for the release, so two clicks on "down" give 1,0, 1,1, 1,0, 1,1.
        const QList<QPair<const char*, int>> hold = {
            {"up", 0}, {"down", 1}, {"left", 2}, {"right", 3}, {"upleft", 32}, {"upright", 33},
            {"downleft", 34}, {"downright", 35}, {"zoomin", 4}, {"zoomout", 5}, {"focusnear", 6},
            {"focusfar", 7}, {"irisopen", 8}, {"irisclose", 9}, {"goto", 11}};
        for (const auto& h : hold)
            QTest::newRow(h.first) << h.first << QList<int>{h.second, 0, h.second, 1, h.second, 0, h.second, 1};
        // Switches give one pair for each click, and the flag tells on from off: two clicks on
        // "wiper" give 15,0 and then 15,1.
        const QList<QPair<const char*, int>> toggle = {{"centre", 40}, {"cruise", 14}, {"wiper", 15},
                                                       {"light", 16},  {"linescan", 44}, {"pattern", 48}};
        for (const auto& t : toggle)
            QTest::newRow(t.first) << t.first << QList<int>{t.second, 0, t.second, 1};
    }

    void controlPairs()
    {
        QFETCH(QString, control);
        QFETCH(QList<int>, pairs);
        // With an empty window the refresh would disable the buttons, and the clicks below would
        // do nothing.
        PtzTest::Show(0, m_ravn, 0);
        m_panel->RefreshForWindow(0);
        CPushButton* b = Control(control);
        QVERIFY(b);
        QVERIFY(b->isEnabled());
        // The point to click is taken from the helper and not left to mouseClick, whose default is
        // the middle of the widget.
        const QPoint at = PtzTest::Inside(b);
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, at);
        // No answer is fed to the panel between the two clicks, so a switch's second flag comes
        // from the first click alone.
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, at);
        QList<int> got;
        for (const auto& p : m_port.ptz)
            got << p.first << p.second;
        QCOMPARE(got, pairs);
    }

    void requestWords_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("function");          // toggle record before the clicks
        QTest::addColumn<QList<int>>("words");      // command, word 5, word 6, word 12 of each request
        // A held button gives two requests of four words each. For "up" they are command 259, code
        // 0, speed 8 in word 6, and word 12 going from 0 at the press to 1 at the release.
        QTest::newRow("up") << "up" << 0 << QList<int>{259, 0, 8, 0, 259, 0, 8, 1};
        QTest::newRow("down-right") << "downright" << 0 << QList<int>{259, 35, 8, 0, 259, 35, 8, 1};
        QTest::newRow("zoom in") << "zoomin" << 0 << QList<int>{260, 4, 8, 0, 260, 4, 8, 1};
        QTest::newRow("iris close") << "irisclose" << 0 << QList<int>{260, 9, 8, 0, 260, 9, 8, 1};
        // Go to preset gives one request only, although the panel reports a pair for the press and
        // another for the release.
        QTest::newRow("go to preset") << "goto" << 0 << QList<int>{261, 11, 1, 0};
        QTest::newRow("cruise") << "cruise" << 0 << QList<int>{261, 14, 1, 0};
        // Wiper and light don't keep the panel's codes 15 and 16: both go out as 53, and word 6
        // tells them apart, 1 for the wiper and 2 for the light.
        QTest::newRow("wiper") << "wiper" << 0 << QList<int>{261, 53, 1, 0};
        QTest::newRow("light") << "light" << 0 << QList<int>{261, 53, 2, 0};
        QTest::newRow("line scan") << "linescan" << 0 << QList<int>{261, 44, 1, 0};
        // The recorded state chooses the code. With line scan recorded as running, the same click
        // sends 45 instead of 44; pattern goes from 48 to 49 and auto pan from 40 to 41 in the
        // same way.
        QTest::newRow("line scan running") << "linescan" << 1 << QList<int>{261, 45, 1, 0};
        QTest::newRow("pattern running") << "pattern" << 2 << QList<int>{261, 49, 1, 0};
        QTest::newRow("auto pan running") << "centre" << 4 << QList<int>{261, 41, 0, 0};
    }

    void requestWords()
    {
        QFETCH(QString, control);
        QFETCH(int, function);
        QFETCH(QList<int>, words);
        HandlePort port;
        // The local port takes the place of m_port for this test. It must be replaced again at the
        // end, before it goes out of scope, because cleanup still destroys the panel with a port
        // set.
        LiveControl::SetPort(&port);
        PtzTest::Show(0, m_ravn, 2);
        // The record is written before the refresh and the click, since both depend on it. Channel
        // 2 is used so that a request with a channel left at 0 would be noticed.
        PtzTest::SetToggle(m_ravn, 2, function, 0);
        m_panel->RefreshForWindow(0);
        CPushButton* b = Control(control);
        const QPoint at = PtzTest::Inside(b);
        QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, at);
        QList<int> got;
        for (const LogicMsg& m : port.sent) {
            // Checked for each request, not just the first, so a release that went to another
            // camera than its press would show.
            QCOMPARE(m.Word(LW_DEVICE), m_ravn);
            QCOMPARE(m.Word(LW_CHANNEL), 2);
            got << m.command << m.Word(5) << m.Word(6) << m.Word(12);
        }
        QCOMPARE(got, words);
        // Nothing at all for an empty active window.
        port.sent.clear();
        // The window is closed without a refresh, so the button stays enabled and its clicks still
        // get through. It is the sending path that has to drop them.
        PtzTest::Close(0);
        QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(port.sent.empty());
        LiveControl::SetPort(&m_port);
    }

    void speedFifteenReachesTheRequests()
    {
        HandlePort port;
        LiveControl::SetPort(&port);
        PtzTest::Show(0, m_ravn, 0);
        m_panel->RefreshForWindow(0);
        // The speed starts at 8, and seven single steps bring it to 15.
        for (int i = 0; i < 7; ++i)
            m_panel->SpeedSlider()->PlusButton()->click();
        QTest::mouseClick(m_panel->ZoomOut(), Qt::LeftButton);
        CPushButton* down = m_panel->Pad()->m_btnDown;
        QTest::mouseClick(down, Qt::LeftButton, Qt::NoModifier, PtzTest::Inside(down));
        // Two held buttons with a press and a release each make four requests, and the releases
        // carry the speed as well.
        QCOMPARE(port.sent.size(), size_t(4));
        for (const LogicMsg& m : port.sent)
            QCOMPARE(m.Word(6), 15);
        LiveControl::SetPort(&m_port);
    }

    void setupButtonsReportTheirCodes()
    {
        // The pop-ups' line-scan limits and pattern recording go out like
        // the panel's own buttons.
        CPtzFuncSetWidgetEx* ex = m_panel->DefaultSetup();
        CPtzFunctionSetWidget* two = m_panel->PresetListSetup();
        // Both pop-ups share the base class that owns these four buttons, so one loop serves them.
        // The cast gives the two pointers a common type.
        for (CPtzSetupBase* s : {static_cast<CPtzSetupBase*>(ex), static_cast<CPtzSetupBase*>(two)}) {
            m_port.Clear();
            s->m_btnSetLeft->click();
            s->m_btnSetRignt->click();
            s->m_btnStartSet->click();
            s->m_btnStopSet->click();
            // The pairs come in the order of the clicks. These buttons send on a click and not
            // while held, so each gives a single pair with flag 0.
            QCOMPARE(m_port.ptz, (QList<QPair<int, int>>{{42, 0}, {43, 0}, {46, 0}, {47, 0}}));
        }
    }

    void speedPresetAndCruiseNumbers()
    {
        CAppContext* hub = CAppContext::Instance();
        for (int i = 0; i < 7; ++i)
            m_panel->SpeedSlider()->PlusButton()->click();
        QCOMPARE(hub->m_ptzSpeed.load(), 15);
        QCOMPARE(m_panel->SpeedValue()->text(), QStringLiteral("15"));
        // An eighth step has no effect: 15 is the top of the range.
        m_panel->SpeedSlider()->PlusButton()->click();
        QCOMPARE(hub->m_ptzSpeed.load(), 15);

        // Choosing an entry stores its number and not its index: index 6 gives 7.
        m_panel->PresetCombo()->setCurrentIndex(6);
        QCOMPARE(hub->m_ptzPreset.load(), 7);
        // A typed entry carries no preset number.
        QLineEdit* edit = m_panel->PresetCombo()->lineEdit();
        edit->setText(QStringLiteral("gate"));
        // Return makes the typed text count. The text stays in the box, but the preset number
        // becomes 0, so the 7 chosen before is not left behind under a different name.
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(m_panel->PresetCombo()->currentText(), QStringLiteral("gate"));
        QCOMPARE(hub->m_ptzPreset.load(), 0);

        // The cruise list counts in the same way: index 2 gives 3.
        m_panel->CruiseCombo()->setCurrentIndex(2);
        QCOMPARE(hub->m_ptzCruise.load(), 3);
    }

    void refreshMatrix_data()
    {
        QTest::addColumn<int>("camera");      // 0 none, 1 ravn, 2 osprey, 3 listing, 4 unknown device
        QTest::addColumn<int>("function");    // toggle record, -1 none
        QTest::addColumn<int>("aux");
        QTest::addColumn<bool>("controls");
        QTest::addColumn<bool>("toggles");
        QTest::addColumn<QList<bool>>("checked");   // line scan, pattern, cruise, centre, light, wiper
        // For an empty window the function value is -1, so no record is written and both groups of
        // controls must be off.
        QTest::newRow("empty window") << 0 << -1 << 0 << false << false
                                      << QList<bool>{false, false, false, false, false, false};
        QTest::newRow("no record") << 1 << -1 << 0 << true << true
                                   << QList<bool>{false, false, false, false, false, false};
        QTest::newRow("line scan") << 1 << 1 << 0 << true << true
                                   << QList<bool>{true, false, false, false, false, false};
        // The function value picks one of line scan, pattern, cruise and centre (1 to 4), so at
        // most one of them is on. The aux value is a sum of 1 for the wiper and 2 for the light: 2
        // here means the light alone, and 3 further down means both.
        QTest::newRow("pattern, light") << 1 << 2 << 2 << true << true
                                        << QList<bool>{false, true, false, false, true, false};
        QTest::newRow("cruise, wiper") << 1 << 3 << 1 << true << true
                                       << QList<bool>{false, false, true, false, false, true};
        QTest::newRow("auto pan, both") << 1 << 4 << 3 << true << true
                                        << QList<bool>{false, false, false, true, true, true};
        // A function value outside 1 to 4 turns no switch on and is no reason to disable anything.
        QTest::newRow("unknown function") << 1 << 9 << 0 << true << true
                                          << QList<bool>{false, false, false, false, false, false};
        // Disabled does not mean unchecked: the switches can't be used with this maker, yet a
        // recorded line scan still shows.
        QTest::newRow("no continuous functions") << 2 << 1 << 0 << true << false
                                                 << QList<bool>{true, false, false, false, false, false};
        QTest::newRow("listing maker") << 3 << -1 << 0 << true << true
                                       << QList<bool>{false, false, false, false, false, false};
        // A window whose device can't be found keeps its controls enabled. Only an empty window
        // switches them all off.
        QTest::newRow("device gone") << 4 << -1 << 0 << true << true
                                     << QList<bool>{false, false, false, false, false, false};
    }

    void refreshMatrix()
    {
        QFETCH(int, camera);
        QFETCH(int, function);
        QFETCH(int, aux);
        QFETCH(bool, controls);
        QFETCH(bool, toggles);
        QFETCH(QList<bool>, checked);
        // Everything on first, so the refresh has to switch it off.
        PtzTest::Show(0, m_ravn, 0);
        // The record turns on centre, light and wiper, and the loop below sets the other three by
        // hand, so all six switches are on before the refresh under test.
        PtzTest::SetToggle(m_ravn, 0, 4, 3);
        m_panel->RefreshForWindow(0);
        for (CPushButton* b : {m_panel->LineScanToggle(), m_panel->PatternToggle(), m_panel->CruiseToggle()})
            b->setChecked(true);
        m_panel->DefaultSetup()->show();
        // Empties the record of channel 0. The cases below use channel 1, so what they show can't
        // come from this first camera's state.
        CDataManager::Instance()->SetPtzToggleState(Ptz::ChannelKey(m_ravn, 0), PtzToggleState());

        // Indexed by the row's camera column. The first entry is never used, as an empty window is
        // handled separately, and 9999 is a number no camera was given.
        const int ids[] = {0, m_ravn, m_osprey, m_listing, 9999};
        if (camera == 0) {
            PtzTest::Close(0);
        } else {
            PtzTest::Show(0, ids[camera], 1);
            if (function >= 0)
                PtzTest::SetToggle(ids[camera], 1, function, aux);
        }
        // Drops what the preparation recorded, so that the preset requests counted below come from
        // the last refresh alone.
        m_port.Clear();
        m_panel->RefreshForWindow(0);
        QCOMPARE(m_panel->Pad()->isEnabled(), controls);
        QCOMPARE(m_panel->ZoomIn()->isEnabled(), controls);
        QCOMPARE(m_panel->GotoPreset()->isEnabled(), controls);
        QCOMPARE(m_panel->SetupButton()->isEnabled(), controls);
        QCOMPARE(m_panel->LineScanToggle()->isEnabled(), toggles);
        QCOMPARE(m_panel->LightToggle()->isEnabled(), toggles);
        // Speed and preset stay usable in all rows, even for an empty window: they only set
        // numbers that later requests use.
        QVERIFY(m_panel->SpeedSlider()->isEnabled());
        QVERIFY(m_panel->PresetCombo()->isEnabled());
        QCOMPARE(Toggles(), checked);
        // The pop-up was opened above, so this shows that a refresh closes it, whichever camera
        // comes next.
        QVERIFY(m_panel->DefaultSetup()->isHidden());
        // The listing maker without cached presets asks for them.
        QCOMPARE(m_port.Count(LMSG_PTZ_GET_PRESETS), camera == 3 ? 1 : 0);
        if (camera == 3) {
            // The request must name the window's own device and channel 1, because the names
            // belong to one channel of a device.
            const LogicMsg m = m_port.Last(LMSG_PTZ_GET_PRESETS);
            QCOMPARE(m.Word(LW_DEVICE), m_listing);
            QCOMPARE(m.Word(LW_CHANNEL), 1);
        }
    }

    void presetNamesFollowTheCamera()
    {
        // One preset with a name and one without: number 5 becomes "5-Gate" at index 4, while
        // number 9 stays a plain "9" with no dash.
        PtzTest::CachePresets(m_listing, 0, {PtzTest::Preset(0, 5, "Gate"), PtzTest::Preset(0, 9, "")});
        PtzTest::Show(0, m_listing, 0);
        m_panel->RefreshForWindow(0);
        QCOMPARE(m_panel->PresetCombo()->itemText(4), QStringLiteral("5-Gate"));
        QCOMPARE(m_panel->PresetCombo()->itemText(8), QStringLiteral("9"));
        // The names came from the cache, so the device isn't asked again.
        QCOMPARE(m_port.Count(LMSG_PTZ_GET_PRESETS), 0);
        // Another camera's window: the names of the first do not stay.
        PtzTest::Show(1, m_ravn, 0);
        m_panel->RefreshForWindow(1);
        QCOMPARE(m_panel->PresetCombo()->itemText(4), QStringLiteral("5"));
        // An empty window shows the numbers too.
        m_panel->RefreshForWindow(0);
        // Back at the first window the names return from the cache. The reset for the other camera
        // touched only the texts.
        QCOMPARE(m_panel->PresetCombo()->itemText(4), QStringLiteral("5-Gate"));
        PtzTest::Close(0);
        m_panel->RefreshForWindow(0);
        QCOMPARE(m_panel->PresetCombo()->itemText(4), QStringLiteral("5"));
        // The text changes with the camera, but the entry's data stays the bare number.
        QCOMPARE(m_panel->PresetCombo()->itemData(4).toInt(), 5);
    }

    void presetAnswersRenameForTheActiveWindow()
    {
        PtzTest::Show(0, m_listing, 0);
        m_panel->RefreshForWindow(0);
        // The answers below are built on the request the panel itself sent, so device and channel
        // are those it will compare.
        LogicMsg req = m_port.Last(LMSG_PTZ_GET_PRESETS);
        QCOMPARE(req.command, int(LMSG_PTZ_GET_PRESETS));
        // The configure module filled the cache before it answered.
        PtzTest::CachePresets(m_listing, 0, {PtzTest::Preset(0, 7, "Door")});
        // The answer carries no names of its own. It only tells the panel to read the cache again,
        // which is why the cache has to be filled first.
        m_panel->OnPtzResponse(req, PtzTest::Answer(req, 0));
        QCOMPARE(m_panel->PresetCombo()->itemText(6), QStringLiteral("7-Door"));
        // Not the active window's camera: the names stay.
        PtzTest::Show(1, m_ravn, 0);
        // The active window is kept in the shared state, and the refresh doesn't set it. Both have
        // to move to window 1.
        CAppContext::Instance()->m_activeLiveWnd = 1;
        m_panel->RefreshForWindow(1);
        PtzTest::CachePresets(m_listing, 0, {PtzTest::Preset(0, 3, "Yard")});
        // The same answer again, now for a camera that isn't shown in the active window. "Yard" is
        // in the cache but must not appear beside number 3.
        m_panel->OnPtzResponse(req, PtzTest::Answer(req, 0));
        QCOMPARE(m_panel->PresetCombo()->itemText(2), QStringLiteral("3"));
    }

    void functionAnswers_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("function");   // record after the answer
        QTest::addColumn<int>("aux");
        QTest::addColumn<bool>("activeCamera");
        QTest::addColumn<QList<bool>>("checked");
        const QList<bool> start{false, true, false, false, false, true};   // what the user clicked
        // In each row the record already holds its state after the answer. Here 44 was answered
        // and the record says line scan, so line scan goes on, the clicked pattern goes off, and
        // the wiper stays on from aux 1.
        QTest::newRow("line scan started") << 44 << 1 << 1 << 1 << true
                                           << QList<bool>{true, false, false, false, false, true};
        QTest::newRow("line scan stopped") << 45 << 1 << 0 << 1 << true
                                           << QList<bool>{false, false, false, false, false, true};
        QTest::newRow("cruise") << 14 << 1 << 3 << 1 << true << QList<bool>{false, false, true, false, false, true};
        QTest::newRow("auto pan") << 40 << 0 << 4 << 1 << true << QList<bool>{false, false, false, true, false, true};
        // The click had already checked the pattern switch. The record still says nothing runs, so
        // the refused answer takes the check away.
        QTest::newRow("pattern refused") << 48 << 1 << 0 << 1 << true
                                         << QList<bool>{false, false, false, false, false, true};
        // Answers for code 53 touch light and wiper only. Aux 3 turns both on, while pattern stays
        // checked although the recorded function is 0.
        QTest::newRow("light on recorded") << 53 << 2 << 0 << 3 << true
                                           << QList<bool>{false, true, false, false, true, true};
        // The record decides, not the request: the light was asked for, but aux still is 1, so the
        // light stays off.
        QTest::newRow("light refused") << 53 << 2 << 0 << 1 << true << QList<bool>{false, true, false, false, false, true};
        QTest::newRow("wiper off recorded") << 54 << 1 << 0 << 0 << true
                                            << QList<bool>{false, true, false, false, false, false};
        // The record would turn on line scan, light and wiper, but it is that of channel 1 while
        // the window shows channel 0, so nothing changes.
        QTest::newRow("other camera") << 44 << 1 << 1 << 3 << false << start;
        // The camera is right but code 11 is no switch, so the differing record is left unread.
        QTest::newRow("goto preset") << 11 << 1 << 1 << 3 << true << start;
    }

    void functionAnswers()
    {
        QFETCH(int, code);
        QFETCH(int, value);
        QFETCH(int, function);
        QFETCH(int, aux);
        QFETCH(bool, activeCamera);
        QFETCH(QList<bool>, checked);
        PtzTest::Show(0, m_ravn, 0);
        PtzTest::Show(1, m_ravn, 1);
        // Function 2 with aux 1 gives the common starting point: pattern and wiper on.
        PtzTest::SetToggle(m_ravn, 0, 2, 1);
        m_panel->RefreshForWindow(0);
        QCOMPARE(Toggles(), (QList<bool>{false, true, false, false, false, true}));
        const int channel = activeCamera ? 0 : 1;
        // Written after the refresh, so the panel can learn of it only by the answer below.
        PtzTest::SetToggle(m_ravn, channel, function, aux);
        LogicMsg req = Ptz::NewRequest(LMSG_PTZ_CONTROL_LOGIN);
        req.SetWord(LW_DEVICE, m_ravn);
        req.SetWord(LW_CHANNEL, channel);
        req.SetWord(5, code);
        req.SetWord(6, value);
        // Only the "pattern refused" row has function 0 together with code 48, and it alone is
        // answered with -1. The others get 0.
        m_panel->OnPtzResponse(req, PtzTest::Answer(req, function == 0 && code == 48 ? -1 : 0));
        QCOMPARE(Toggles(), checked);
    }

    void moveAnswersChangeNothing()
    {
        PtzTest::Show(0, m_ravn, 0);
        PtzTest::SetToggle(m_ravn, 0, 0, 0);
        m_panel->RefreshForWindow(0);
        // Set by hand against a record that says nothing runs. If a move's answer made the panel
        // read the record, this check would be lost.
        m_panel->LineScanToggle()->setChecked(true);
        for (int command : {int(LMSG_PTZ_MOVE), int(LMSG_PTZ_CONTROL)}) {
            LogicMsg req = Ptz::NewRequest(command);
            req.SetWord(LW_DEVICE, m_ravn);
            // Word 5 is 0, the code of "up", for both commands.
            req.SetWord(5, 0);
            m_panel->OnPtzResponse(req, PtzTest::Answer(req, 0));
        }
        QVERIFY(m_panel->LineScanToggle()->isChecked());
        QVERIFY(m_port.sent.empty());
    }

    void answersFromAnotherThreadReachTheGuiThread()
    {
        PtzTest::Show(0, m_ravn, 0);
        m_panel->RefreshForWindow(0);
        // Changed after the refresh, so the switch is still off when the answer arrives.
        PtzTest::SetToggle(m_ravn, 0, 1, 0);
        LogicMsg req = Ptz::NewRequest(LMSG_PTZ_CONTROL_LOGIN);
        req.SetWord(LW_DEVICE, m_ravn);
        req.SetWord(5, 44);
        // The lambda uses the panel and the request by reference, so the thread has to be joined
        // before the test ends.
        std::thread t([&] { m_panel->OnPtzResponse(req, PtzTest::Answer(req, 0)); });
        t.join();
        // The switch may change only on the GUI thread. The answer waits for this thread's event
        // loop, which the macro keeps running until the check holds.
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->LineScanToggle()->isChecked(), 30000);
    }

    // A control that is off looks off. The panel is grabbed as the program
    // draws it (its controls' style sheets and pictures, the program's look
    // around them), once for a playing window and once with the controls
    // disabled, and each control's pixels are measured
    // (tests/common/DisabledLook.h): disabled, the spread of their luminance
    // must fall to at most 60 % of the enabled one's.
    // Off: the window closed (every control but the slider and combos off;
    // "goto" is the go-to-preset button, "setup" the cruise's gear).
    // On: a maker without continuous functions, whose switches are disabled
    // while the light, the wiper and the line scan show on.
    void disabledControlsLookMuted_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QStringList>("controls");
        // In this row all controls are unchecked before and after the window is closed.
        QTest::newRow("off") << false
            << QStringList{"up", "down", "left", "right", "upleft", "upright", "downleft", "downright", "centre",
                           "zoomin", "zoomout", "focusnear", "focusfar", "irisopen", "irisclose", "goto", "setup",
                           "cruise", "linescan", "pattern", "light", "wiper"};
        QTest::newRow("on") << true << QStringList{"linescan", "light", "wiper"};
    }
    void disabledControlsLookMuted()
    {
        QFETCH(bool, on);
        QFETCH(QStringList, controls);
        // Lives to the end of the function, so both grabs are drawn with the same look.
        const ProgramLook look;
        QVERIFY(!qApp->styleSheet().isEmpty());
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        // The gear has no entry in Control's map and would come back as null, so it is resolved
        // here.
        const auto widget = [this](const QString& name) -> QAbstractButton* {
            return name == QLatin1String("setup") ? m_panel->SetupButton() : Control(name);
        };
        // With VANTOR_E2E_OUT set the grabs are kept as ptz_<row>_<state>.png.
        const QString out = qEnvironmentVariable("VANTOR_E2E_OUT");
        const auto grab = [&](const char* state) {
            const QImage panel = DisabledLook::Grab(m_panel.get());
            if (!out.isEmpty() && QDir().mkpath(out))
                panel.save(QStringLiteral("%1/ptz_%2_%3.png").arg(out, QLatin1String(QTest::currentDataTag()),
                                                                  QLatin1String(state)));
            return panel;
        };
        // Enabled: a playing window of a camera with every function.
        PtzTest::Show(0, m_ravn, 0);
        if (on)
            PtzTest::SetToggle(m_ravn, 0, 1, 3);   // line scan, light and wiper
        m_panel->RefreshForWindow(0);
        // Lets pending updates run before the grab, so that the picture shows the refreshed state.
        QCoreApplication::processEvents();
        for (const QString& name : controls) {
            QVERIFY2(widget(name)->isEnabled(), qPrintable(name));
            // The checked state is required to be the same here and after disabling. The two grabs
            // then differ in being enabled and not in being on, which would change the pixels too.
            QCOMPARE(widget(name)->isChecked(), on);
        }
        const QImage enabled = grab("enabled");
        // Disabled.
        if (on) {
            // The same record is given to the other camera, so line scan, light and wiper stay on
            // while their switches become disabled.
            PtzTest::Show(0, m_osprey, 0);
            PtzTest::SetToggle(m_osprey, 0, 1, 3);
        } else {
            PtzTest::Close(0);
        }
        m_panel->RefreshForWindow(0);
        QCoreApplication::processEvents();
        for (const QString& name : controls) {
            QVERIFY2(!widget(name)->isEnabled(), qPrintable(name));
            QCOMPARE(widget(name)->isChecked(), on);
        }
        const QImage disabled = grab("disabled");
        QList<DisabledLook::Figure> figures;
        // Each control is measured in its own region of the two panel grabs, so a neighbour's
        // pixels don't count towards its figure.
        for (const QString& name : controls)
            figures << DisabledLook::Measure(name, enabled, disabled,
                                             DisabledLook::OwnRegion(m_panel.get(), widget(name)));
        // Logged before the verdict, so the figures can be read in a passing run as well.
        qInfo("luminance spread enabled -> disabled: %s", qPrintable(DisabledLook::Figures(figures)));
        const QString loud = DisabledLook::Loud(figures);
        QVERIFY2(loud.isEmpty(), qPrintable(loud));
        m_panel->hide();
    }

    // Each lens button shows one glyph, its "+" or its "-", enabled, pressed
    // and disabled: what it draws is its group's picture for that state
    // (PicSetting.Conf's Normal, Click or Disable) with nothing drawn over
    // it (a text, an icon), and that glyph is whole: a "+" crosses the
    // button's middle both ways, a "-" only across. The panel is grabbed as
    // the program draws it.
    void lensButtonsShowOneGlyph_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("picture"); // of Normal, Hover, Click, Disable
        QTest::newRow("enabled") << "enabled" << 0;
        // The number is an index into the group's pictures; index 1, the hover picture, is not
        // tested.
        QTest::newRow("pressed") << "pressed" << 2;
        QTest::newRow("disabled") << "disabled" << 3;
    }
    void lensButtonsShowOneGlyph()
    {
        QFETCH(QString, state);
        QFETCH(int, picture);
        const ProgramLook look;
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        if (state == QLatin1String("disabled"))
            PtzTest::Close(0);
        else
            PtzTest::Show(0, m_ravn, 0);
        m_panel->RefreshForWindow(0);
        const QString out = qEnvironmentVariable("VANTOR_E2E_OUT");
        const CUiStyle& style = CAppContext::Instance()->Style();
        // Faults are gathered for all six buttons and reported together at the end, after the
        // panel is hidden, instead of stopping at the first.
        QStringList faults;
        const QList<QPair<const char*, bool>> lens = {{"zoomin", true},   {"zoomout", false},  {"irisopen", true},
                                                       {"irisclose", false}, {"focusnear", true}, {"focusfar", false}};
        for (const auto& button : lens) {
            const QString name = QString::fromLatin1(button.first);
            const bool plus = button.second;
            CPushButton* b = Control(name);
            QCOMPARE(b->isEnabled(), state != QLatin1String("disabled"));
            // The button is held down during the grab and let go right after it, so the next one
            // is not grabbed with this one still pressed.
            if (state == QLatin1String("pressed"))
                QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
            const QImage panel = DisabledLook::Grab(m_panel.get());
            if (state == QLatin1String("pressed"))
                QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
            // Cuts the button out of the panel's grab, with its corner translated to the panel's
            // coordinates.
            const QImage drawn = panel.copy(QRect(b->mapTo(m_panel.get(), QPoint(0, 0)), b->size()));
            if (!out.isEmpty() && QDir().mkpath(out))
                drawn.scaled(drawn.size() * 8).save(QStringLiteral("%1/ptz_lens_%2_%3.png").arg(out, name, state));
            const QString group = QLatin1String(plus ? "PTZ_Camera_operation_ADD" : "PTZ_Camera_operation_DEL");
            const QImage face = QImage(style.PictureButton(group, false).pictures.value(picture))
                                    .convertToFormat(QImage::Format_ARGB32);
            // The pixels are compared one to one below, which only makes sense when picture and
            // button have the same size.
            QVERIFY2(face.size() == drawn.size(), qPrintable(name + QStringLiteral(": its picture is not its size")));
            // Inside the face's rounded edge: the picture's own pixels, and
            // the glyph's ink (what stands out from the face's colour).
            const QRect inner = drawn.rect().adjusted(3, 3, -3, -3);
            int over = 0;
            for (int y = inner.top(); y <= inner.bottom(); ++y)
                for (int x = inner.left(); x <= inner.right(); ++x) {
                    const QRgb d = drawn.pixel(x, y), f = face.pixel(x, y);
                    // Only opaque pixels of the picture are compared, as the others mix with what
                    // lies behind. The largest difference of the three channels counts: 200
                    // against 202 passes, 200 against 203 is a pixel drawn over.
                    if (qAlpha(f) == 255
                        && qMax(qAbs(qRed(d) - qRed(f)), qMax(qAbs(qGreen(d) - qGreen(f)), qAbs(qBlue(d) - qBlue(f)))) > 2)
                        ++over;
                }
            if (over > 0)
                faults << QStringLiteral("%1 %2: %3 pixels drawn over its picture").arg(name, state).arg(over);
            // The face's colour is taken as the most common one inside the edge, and a pixel
            // counts as ink when its contrast to that is at least 1.8. No glyph colour has to be
            // known for any state.
            const QRgb back = Looks::MostCommon(drawn, inner);
            const auto ink = [&](int x, int y) { return Looks::Contrast(drawn.pixel(x, y), back) >= 1.8; };
            int across = 0, down = 0;
            // Tries the middle line and one on either side, both ways, and keeps the longest
            // count. A glyph one pixel off the middle is still found.
            for (int line = -1; line <= 1; ++line) {
                int row = 0, column = 0;
                for (int i = inner.left(); i <= inner.right(); ++i)
                    row += ink(i, inner.center().y() + line) ? 1 : 0;
                for (int i = inner.top(); i <= inner.bottom(); ++i)
                    column += ink(inner.center().x() + line, i) ? 1 : 0;
                across = qMax(across, row);
                down = qMax(down, column);
            }
            // Two fifths of the inner height, rounded down: with 14 pixels, 28 / 5 gives 5. The
            // stroke of a "-" counts downwards only by its thickness, so it stays below that.
            const bool crossesBothWays = down >= inner.height() * 2 / 5;
            // Both glyphs need the stroke across. The one downwards must be there for "+" and
            // missing for "-", so a swapped picture is a fault in either direction.
            if (across < inner.width() * 2 / 5 || crossesBothWays != plus)
                faults << QStringLiteral("%1 %2: shows no whole \"%3\" (%4 px of its ink across the middle, %5 px down)")
                              .arg(name, state, QLatin1String(plus ? "+" : "-"))
                              .arg(across)
                              .arg(down);
        }
        m_panel->hide();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void setupButtonPicksThePopup_data()
    {
        QTest::addColumn<int>("camera");
        QTest::addColumn<bool>("listing");
        QTest::newRow("ravn") << 1 << false;
        QTest::newRow("osprey") << 2 << false;
        QTest::newRow("listing") << 3 << true;
    }

    void setupButtonPicksThePopup()
    {
        QFETCH(int, camera);
        QFETCH(bool, listing);
        const int ids[] = {0, m_ravn, m_osprey, m_listing};
        // Window 3 and channel 2 differ from each other and from 0, so a pop-up that mixed them up
        // or kept default values would be caught below.
        PtzTest::Show(3, ids[camera], 2);
        CAppContext::Instance()->m_activeLiveWnd = 3;
        m_panel->RefreshForWindow(3);
        m_panel->SetupButton()->click();
        // The two pop-ups are different classes, so both branches are cast to their base to give
        // the choice one type.
        CPtzSetupBase* shown = listing ? static_cast<CPtzSetupBase*>(m_panel->PresetListSetup())
                                       : static_cast<CPtzSetupBase*>(m_panel->DefaultSetup());
        CPtzSetupBase* other = listing ? static_cast<CPtzSetupBase*>(m_panel->DefaultSetup())
                                       : static_cast<CPtzSetupBase*>(m_panel->PresetListSetup());
        QVERIFY(shown->isVisible());
        QVERIFY(other->isHidden());
        // The pop-up must hold the window, device and channel it was opened for, as its later
        // commands depend on them.
        QCOMPARE(shown->Window(), 3);
        QCOMPARE(shown->Device(), long(ids[camera]));
        QCOMPARE(shown->Channel(), 2);
        // A refresh hides it again.
        m_panel->RefreshForWindow(3);
        QVERIFY(shown->isHidden());
        // Nothing opens for an empty window.
        PtzTest::Close(3);
        // Enabled by hand so the click gets through for certain. The handler itself has to see
        // that the window is empty.
        m_panel->SetupButton()->setEnabled(true);
        m_panel->SetupButton()->click();
        QVERIFY(shown->isHidden());
    }
};

QTEST_MAIN(TestPtzPanel)
#include "tst_ptz_panel.moc"
