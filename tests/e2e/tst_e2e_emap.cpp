// The electronic map end to end on a display, against devsim's default
// scenario, with "Alarm/PopEmap" on and a linkage whose map action is set on
// cam1's alarm input 0 and on its motion detection (naming cam2 as saved
// links do):
//   1. in this process, through the main window's real start (adapters,
//      logic layer): the business tab's map entry; a grey and blue picture
//      the test draws added through the picture dialog and opened; cam1's
//      video channel and alarm input dragged onto it from the page's device
//      tree with the real pointer (xdotool, a step at a time, each once the
//      client has handled the one before); saved (emap-editor.png), and the
//      viewer's tree lists both. cam1's alarm input on: the viewer shows
//      itself centred on the hot point, whose caption is yellow and then
//      green (emap-alarm.png); off: white (emap-alarm-off.png). Motion on,
//      then devsim drops cam1: its hot points stop. Then, with the real
//      pointer, a second picture removed by a right click on its entry and
//      the menu's "remove it", the alarm input's hot point by its close
//      icon, saved: map.info keeps "Site" with cam1's video channel alone.
//   2. the real program on the same tree: motion on, the viewer appears
//      with the caption yellow and then green (emap-program.png,
//      emap-program-green.png).
// Pictures, a copy of User/ and report.json go to $VANTOR_E2E_OUT/emap.
#include "tests/common/ProgramTree.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/InProcessClient.h"

#include "app/FileSeam.h"
#include "app/MenuSeam.h"
#include "app/MainWidget.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/InitLanguage.h"
#include "core/PlayWndInfo.h"
#include "pages/emap/EMapDlg.h"
#include "pages/emap/EMapEditPage.h"
#include "pages/emap/EditMapSources.h"
#include "pages/emap/MapLabelItem.h"
#include "pages/emap/MapView.h"
#include "pages/live/MyDeviceListModel.h"
#include "pages/shell/BusManagePage.h"
#include "widgets/FilterTreeView.h"
#include "widgets/ToolBox.h"

#include "ui_EMapEditPage.h"
#include "ui_EditMapSources.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QDirIterator>
#include <QDrag>
#include <QDragMoveEvent>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

const char kPassword[] = "e2eMap1";
const char kTitle[] = "Vantor3 map e2e";
const int kCam1 = 10;
const int kCam2 = 11;

QByteArray Scenario()
{
    QFile f(QStringLiteral(VANTOR_SOURCE_DIR "/standins/devsim/default-scenario.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// cam1's alarm input 0 and its motion detection carry the map action; each
// names cam2 for the alarm video, as links saved by the linkage page do.
QByteArray AlarmLinks()
{
    const QString policy = QStringLiteral(
        "            <Policy DevID=\"%1\" Channel=\"0\" window=\"4\" Prepoint=\"0\" stayTime=\"5\" Decoder=\"0\" "
        "DecoderChanner=\"-1\" />\n").arg(kCam2);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<AlarmLink>\n"
                          "    <AlarmDevice DevID=\"%1\" Channel=\"0\" ChannelType=\"1\">\n"
                          "        <AlarmSensor AlarmRecord=\"0\" TimeBefore=\"10\" TimeAfter=\"60\" Emap=\"1\" "
                          "Capture=\"0\" Sound=\"0\">\n%2        </AlarmSensor>\n    </AlarmDevice>\n"
                          "    <AlarmDevice DevID=\"%1\" Channel=\"0\" ChannelType=\"0\">\n"
                          "        <MotionDetecet AlarmRecord=\"0\" TimeBefore=\"10\" TimeAfter=\"60\" Emap=\"1\" "
                          "Capture=\"0\" Sound=\"0\">\n%2        </MotionDetecet>\n    </AlarmDevice>\n"
                          "</AlarmLink>\n")
        .arg(kCam1)
        .arg(policy)
        .toUtf8();
}

bool Alarm(const DevsimProcess& sim, const char* kind, bool on)
{
    Json::Value r;
    r["channel"] = 0;
    r["kind"] = kind;
    r["on"] = on;
    return E2e::Control(sim, "alarm", "cam1", r)["code"].asInt() == 0;
}

bool Drop(const DevsimProcess& sim)
{
    return E2e::Control(sim, "drop", "cam1")["code"].asInt() == 0;
}

using E2e::GrabRect;
using E2e::GrabWidget;

// Pixels of a caption colour in an area of a grab.
enum Ink { Yellow, Green, White };
int Count(const QImage& img, const QRect& area, Ink ink)
{
    int n = 0;
    const QRect r = area.isNull() ? img.rect() : area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c(img.pixel(x, y));
            const bool hit = ink == Yellow  ? c.red() > 190 && c.green() > 190 && c.blue() < 110
                             : ink == Green ? c.green() > 190 && c.red() < 110 && c.blue() < 110
                                            : c.red() > 210 && c.green() > 210 && c.blue() > 210;
            n += hit ? 1 : 0;
        }
    return n;
}

// The drawn map picture: grey with blue blocks.
QImage SitePicture()
{
    QImage img(900, 600, QImage::Format_RGB32);
    img.fill(QColor(150, 150, 150));
    QPainter p(&img);
    p.fillRect(QRect(80, 80, 300, 180), QColor(40, 80, 200));
    p.fillRect(QRect(520, 320, 280, 200), QColor(40, 80, 200));
    p.setPen(QPen(QColor(70, 70, 70), 4));
    p.drawRect(img.rect().adjusted(2, 2, -3, -3));
    return img;
}

QStringList MoveTo(QPoint p)
{
    return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
}

// A drag and drop with the X pointer from a point of an item view to a point
// of a scroll area's viewport, made one step at a time: each step reaches
// the display only once the client has handled the one before. The client
// reads its X events when it gets to them, Qt keeps only the last of the
// pointer moves it finds waiting, and an item view starts its drag on the
// second move after the press; a script of fixed sleeps therefore loses the
// drag whenever the client reads its queue late. The steps run from a
// timer, which goes on inside the drag's own event loop.
class PointerDrag : public QObject
{
public:
    PointerDrag(QAbstractItemView* source, QAbstractScrollArea* target, QPoint from, QPoint to)
        : m_source(source), m_target(target)
    {
        m_steps = {
            {MoveTo(from), "the pointer over the item", [this, from] { return m_lastMove == from; }},
            {{"mousedown", "1"}, "the press on the item", [this] { return m_pressed; }},
            {MoveTo(from + QPoint(12, 0)), "a move with the button down",
             [this, from] { return m_lastButtonMove == from + QPoint(12, 0); }},
            {MoveTo(from + QPoint(30, 4)), "the drag started", [this] { return Dragging(); }},
            {MoveTo(to - QPoint(6, 6)), "the drag over the target",
             [this, to] { return m_lastDragPos == to - QPoint(6, 6); }},
            {MoveTo(to), "the drag at the drop point", [this, to] { return m_lastDragPos == to; }},
            {{"mouseup", "1"}, "the drag ended", [this] { return m_dropped || !Dragging(); }},
        };
        // The pointer resting on the start already gives no move.
        m_lastMove = QCursor::pos();
        qApp->installEventFilter(this);
        connect(&m_timer, &QTimer::timeout, this, [this] { Advance(); });
        m_timer.start(20);
    }
    ~PointerDrag() override { qApp->removeEventFilter(this); }

    // All steps ran and the client handled the last one.
    bool Finished() const { return m_next == m_steps.size() && m_steps.back().handled(); }
    // The step the drag waits for, for a failure's message.
    QString Stage() const
    {
        if (m_failed)
            return QStringLiteral("xdotool failed at the step for: ") + QLatin1String(m_steps[m_next - 1].what);
        if (m_next == 0)
            return QStringLiteral("no step ran: a drag of the source was still going");
        return QStringLiteral("%1 steps of %2 ran; waiting for: %3")
            .arg(m_next)
            .arg(m_steps.size())
            .arg(QLatin1String(m_steps[m_next - 1].what));
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == m_source->viewport()) {
            if (e->type() == QEvent::MouseMove) {
                const QMouseEvent* m = static_cast<QMouseEvent*>(e);
                (m->buttons() & Qt::LeftButton ? m_lastButtonMove : m_lastMove) = m->globalPos();
            } else if (e->type() == QEvent::MouseButtonPress) {
                m_pressed = m_pressed || static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
            }
        } else if (o == m_target->viewport()) {
            if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove)
                m_lastDragPos = m_target->viewport()->mapToGlobal(static_cast<QDragMoveEvent*>(e)->pos());
            else if (e->type() == QEvent::Drop)
                m_dropped = true;
        }
        return false;
    }

private:
    struct Step {
        QStringList args;
        const char* what;
        std::function<bool()> handled;
    };

    bool Dragging() const { return m_source->findChild<QDrag*>(QString(), Qt::FindDirectChildrenOnly) != nullptr; }

    void Advance()
    {
        if (m_failed || m_next == m_steps.size())
            return;
        // The first step waits for the end of an earlier drag of the source;
        // each later one for the client to have handled the step before.
        if (m_next == 0 ? Dragging() : !m_steps[m_next - 1].handled())
            return;
        const Step& step = m_steps[m_next++];
        if (!E2e::Xdotool(step.args)) {
            m_failed = true;
            m_timer.stop();
        }
    }

    QAbstractItemView* m_source;
    QAbstractScrollArea* m_target;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    bool m_failed = false;
    QPoint m_lastMove, m_lastButtonMove, m_lastDragPos;
    bool m_pressed = false;
    bool m_dropped = false;
    QTimer m_timer;
};

} // namespace

class TestE2eEmap : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QJsonObject m_report;
    QString m_out;
    TestTree::ProgramTree m_tree;
    QString m_viewerTitle;

    void Save(const QImage& img, const char* name) { QVERIFY(img.save(m_out + QLatin1Char('/') + QLatin1String(name))); }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        QVERIFY2(!E2e::Run("xdotool", {"version"}).isEmpty(), "xdotool is needed (scripts/setup installs it)");
        const QByteArray scenario = Scenario();
        QVERIFY(!scenario.isEmpty());
        QVERIFY(m_sim.start(scenario));
        m_out = E2e::OutFolder("emap");
        TestTree::Profile p = E2e::AutoLoginProfile(kPassword, kTitle);
        p.userSettings.insert("Alarm/PopEmap", true);
        for (const char* id : {"cam1", "cam2"}) {
            TestTree::Device d;
            d.id = QByteArray(id) == "cam1" ? kCam1 : kCam2;
            d.name = QString::fromLatin1(id);
            d.port = m_sim.devicePort(id);
            d.password = QStringLiteral("admin");
            d.alarmInputs = 1;
            p.devices << d;
        }
        p.alarmLinks = AlarmLinks();
        QVERIFY(m_tree.Create(p, true));
        // The viewer's title in the tree's language.
        CInitLanguage::Instance()->Init(m_tree.Bin());
        CInitLanguage::Instance()->SetLanguageFromConfig(m_tree.GlobalConfig());
        m_viewerTitle = DialogTest::Tr("Emap.Emap");
        QVERIFY(m_viewerTitle != QLatin1String("Emap.Emap"));
    }
    void cleanupTestCase()
    {
        E2e::Report(m_out, m_report);
        QVERIFY(m_sim.stop());
    }

    void mapInTheMainWindow()
    {
        const QString picture = m_tree.Root() + "/drawn/site.png";
        QDir().mkpath(m_tree.Root() + "/drawn");
        QVERIFY(SitePicture().save(picture));
        FileSeam::SetScript([picture](const FileChoiceRequest&) { return picture; });
        {
            E2e::InProcessClient client;
            QVERIFY(client.Start(m_tree, "admin", QString::fromLatin1(kPassword)));
            CDataManager* store = CDataManager::Instance();
            QVERIFY(store->m_settings.PopEmap);
            CMainWidget* window = client.Window();
            window->resize(1280, 900);
            window->move(0, 0);
            QVERIFY(QTest::qWaitForWindowExposed(window));
            window->LoginAllDevices();
            QVERIFY(WaitUntil([&] { return store->GetDeviceState(kCam1) == DEVICE_STATE_ONLINE; }, 60000));
            RunSteps(window);
            // The alarm video of the linkage (cam2) has closed after its stay
            // time before the window goes.
            QVERIFY(WaitUntil([] {
                for (int w = 0; w < 9; ++w)
                    if (CPlayWndInfo* r = CAppContext::Instance()->AlarmWindow(w))
                        if (r->State() == 1)
                            return false;
                return true;
            }, 60000));
            QCOMPARE(client.Close(), 0);
        }
        FileSeam::SetScript(nullptr);
        QVERIFY(Alarm(m_sim, "motion", false));
        QVERIFY(TestTree::ProgramTree::CopyFolder(m_tree.UserRoot(), m_out + "/User"));
        // This process's sessions are gone before the program logs in.
        QVERIFY(WaitUntil([&] { return E2e::Sessions(m_sim, "cam1") == 0; }, 60000));
    }

    void mapInTheProgram()
    {
        // The program shows the map the main window saved above; without its
        // video channel's hot point there is nothing to blink.
        const QByteArray saved = TestTree::ProgramTree::ReadFile(m_tree.UserDir("admin") + "/maps/map.info");
        QVERIFY2(saved.count("<IDEV ") == 1, "the map saved by mapInTheMainWindow holds the video channel's hot point");
        E2e::Client client;
        struct KeepLog {
            E2e::Client& client;
            QString path;
            ~KeepLog() { TestTree::ProgramTree::WriteFile(path, client.Stderr()); }
        } keepLog{client, m_out + "/program.log"};
        QVERIFY(client.Start(m_tree.Program(), {}, m_tree.Root() + "/tips.log"));
        const QString window = E2e::FindWindow(kTitle, 60000, QSize(800, 600));
        QVERIFY2(!window.isEmpty(), client.Stderr().right(2000).constData());
        QVERIFY(WaitUntil([&] { return E2e::Sessions(m_sim, "cam1") >= 1; }, 60000));
        // Motion on (again, should the first one come before the program
        // listens for alarms): the viewer shows itself.
        QString viewer;
        for (int attempt = 0; attempt < 6 && viewer.isEmpty(); ++attempt) {
            QVERIFY(Alarm(m_sim, "motion", false));
            QVERIFY(Alarm(m_sim, "motion", true));
            viewer = E2e::FindWindow(m_viewerTitle, 10000, QSize(300, 200));
        }
        QVERIFY2(!viewer.isEmpty(), client.Stderr().right(3000).constData());
        // The viewer's map took the alarm onto cam1's video channel (the
        // program notes it); then grabs of the viewer until one shows the
        // caption yellow and another shows it green.
        QVERIFY2(WaitUntil([&] { return client.Stderr().contains("Alarm accept"); }, 60000),
                 client.Stderr().right(3000).constData());
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        // The most yellow and the most green of the grabs so far, with their
        // counts of yellow and green pixels.
        QImage yellowest, greenest;
        int yellowY = 0, greenY = 0, yellowG = 0, greenG = 0, grabs = 0;
        const bool blinks = WaitUntil([&] {
            const QImage grab = screen->grabWindow(viewer.toULongLong()).toImage();
            const int yellow = Count(grab, QRect(), Yellow), green = Count(grab, QRect(), Green);
            ++grabs;
            if (yellowest.isNull() || yellow - green > yellowY - greenY) {
                yellowest = grab;
                yellowY = yellow;
                greenY = green;
            }
            if (greenest.isNull() || green - yellow > greenG - yellowG) {
                greenest = grab;
                yellowG = yellow;
                greenG = green;
            }
            return yellowY - yellowG > 15 && greenG - greenY > 15;
        }, 60000);
        m_report["programBlink"] = blinks;
        QVERIFY2(blinks, qPrintable(QStringLiteral("no blink in %1 grabs of the viewer: yellow/green pixels %2/%3 in "
                                                   "the most yellow, %4/%5 in the most green")
                                        .arg(grabs)
                                        .arg(yellowY)
                                        .arg(greenY)
                                        .arg(yellowG)
                                        .arg(greenG)));
        Save(yellowest, "emap-program.png");
        Save(greenest, "emap-program-green.png");
        QVERIFY(Alarm(m_sim, "motion", false));
        // The alarm video of the linkage (cam2) has closed after its stay
        // time before the program is asked to end.
        QVERIFY(WaitUntil([&] { return E2e::Streams(m_sim, "cam2") == 0; }, 60000));
        client.Terminate();
        QVERIFY(client.WaitEnd(30000));
        const QByteArray exitFault = E2e::ExitFault(client, 0);
        QVERIFY2(exitFault.isEmpty(), exitFault.constData());
    }

private:
    // The editor's "new map" button, its dialog filled with the picture the
    // file seam hands and that name, OK; true when the dialog came up.
    static bool AddMapPicture(CEMapEditPage* editor, const QString& name)
    {
        bool filled = false;
        DialogTest::WhenModal([&](QWidget* modal) {
            if (CEditMapSources* dialog = qobject_cast<CEditMapSources*>(modal)) {
                filled = true;
                dialog->Form()->browse->click();
                dialog->Form()->mapName->setText(name);
                dialog->Form()->ok->click();
            } else {
                modal->close();
            }
        });
        editor->Form()->newMapSource->click();
        return filled;
    }

    void RunSteps(CMainWidget* window)
    {
        // The business tab's map entry builds the editor.
        window->slot_ChangePage(4);
        CBusManagePage* bus = window->m_pBusManagePage;
        QVERIFY(bus);
        int item = -1;
        for (int i = 0; i < 5 && item < 0; ++i)
            if (bus->KindOfItem(i) == BUS_PAGE_EMAP)
                item = i;
        QVERIFY(item >= 0);
        bus->ToolBox()->setCurrentItem(item);
        CEMapEditPage* editor = qobject_cast<CEMapEditPage*>(bus->Page(BUS_PAGE_EMAP));
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        CEMapDlg* viewer = window->m_pEMapDlg;
        QVERIFY(viewer);

        // A picture through the dialog, opened as a map.
        QVERIFY(AddMapPicture(editor, QStringLiteral("Site")));
        QListWidget* list = editor->Form()->mapSourceList;
        QCOMPARE(list->count(), 1);
        // A double click of the real pointer opens it.
        const QPoint entry = list->viewport()->mapToGlobal(list->visualItemRect(list->item(0)).center());
        QVERIFY(E2e::Xdotool(MoveTo(entry) + QStringList{"click", "--repeat", "2", "--delay", "120", "1"}));
        CMapView* view = editor->MapView();
        QVERIFY2(WaitUntil([&] { return view->m_pCurScene != nullptr; }, 60000), "the picture opens as a map");
        QCOMPARE(editor->Form()->m_leMapName->text(), QStringLiteral("Site"));

        // cam1's video channel and alarm input from the tree, by the pointer.
        CMyFilterTreeView* tree = editor->Form()->m_deviceTreeView;
        tree->expandAll();
        CMyDeviceListModeModel* model = editor->DeviceModel();
        QStandardItem* cam1 = model->FindDeviceItem(kCam1, 1);
        QVERIFY(cam1 && cam1->rowCount() == 2);
        const QPoint targets[2] = {QPoint(-140, -60), QPoint(120, 80)};
        for (int row = 0; row < 2; ++row) {
            const QModelIndex index = tree->Proxy()->mapFromSource(cam1->child(row)->index());
            tree->scrollTo(index);
            QApplication::processEvents();
            const QPoint from = tree->viewport()->mapToGlobal(tree->visualRect(index).center());
            const QPoint to = view->viewport()->mapToGlobal(view->viewport()->rect().center() + targets[row]);
            PointerDrag drag(tree, view, from, to);
            const bool dropped =
                WaitUntil([&] { return drag.Finished() && view->m_pCurScene->Items().size() == row + 1; }, 120000);
            QVERIFY2(dropped, qPrintable(QStringLiteral("drop %1 of cam1 onto the map (%2; %3 hot points)")
                                             .arg(row)
                                             .arg(drag.Stage())
                                             .arg(view->m_pCurScene->Items().size())));
        }
        const MapItemKey video = MakeMapItemKey(kCam1, MAP_VIDEO_CHANNEL, 0);
        const MapItemKey input = MakeMapItemKey(kCam1, MAP_ALARM_INPUT, 0);
        QVERIFY(view->m_pCurScene->Item(video) && view->m_pCurScene->Item(input));
        QVERIFY(editor->Changed());
        editor->Form()->saveBtn->click();
        QVERIFY(!editor->Changed());
        QTest::qWait(300);
        Save(GrabWidget(window), "emap-editor.png");
        const QByteArray file = TestTree::ProgramTree::ReadFile(m_tree.UserDir("admin") + "/maps/map.info");
        m_report["hotPoints"] = file.count("<IDEV ");
        QCOMPARE(file.count("<IDEV "), 2);
        QTreeWidget* entries = viewer->Tree();
        QCOMPARE(entries->topLevelItemCount(), 1);
        m_report["viewerEntries"] = entries->topLevelItem(0)->childCount();
        QCOMPARE(entries->topLevelItem(0)->childCount(), 2);

        // The alarm input: the viewer shows itself centred on its hot point,
        // which blinks yellow and green, then white after the end.
        CMapView* shown = viewer->MapView();
        QVERIFY(!viewer->isVisible());
        QVERIFY(Alarm(m_sim, "input", true));
        QVERIFY2(WaitUntil([&] { return viewer->isVisible() && shown->m_pCurScene; }, 30000), "the viewer shows");
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        CMapLabelItem* point = shown->m_pCurScene->Item(input);
        QVERIFY(point);
        QVERIFY(WaitUntil([&] { return point->Blinking(); }, 30000));
        QCOMPARE(shown->m_centerPos, point->pos().toPoint());
        auto captionArea = [&]() {
            const QPoint anchor = shown->viewport()->mapTo(viewer, shown->mapFromScene(point->scenePos()));
            return QRect(anchor + point->TextRect().topLeft() + QPoint(-2, 0), point->TextRect().size() + QSize(4, 0));
        };
        QImage grab;
        QVERIFY(WaitUntil([&] {
            grab = GrabWidget(viewer);
            return Count(grab, captionArea(), Yellow) > 8;
        }, 20000));
        Save(grab, "emap-alarm.png");
        m_report["blinkYellow"] = true;
        QVERIFY(WaitUntil([&] {
            grab = GrabWidget(viewer);
            return Count(grab, captionArea(), Green) > 8;
        }, 20000));
        Save(grab, "emap-alarm-green.png");
        m_report["blinkGreen"] = true;
        QVERIFY(Alarm(m_sim, "input", false));
        QVERIFY(WaitUntil([&] { return !point->Blinking(); }, 30000));
        QTest::qWait(300);
        grab = GrabWidget(viewer);
        Save(grab, "emap-alarm-off.png");
        const bool white = Count(grab, captionArea(), White) > 8 && Count(grab, captionArea(), Yellow) == 0
                           && Count(grab, captionArea(), Green) == 0;
        m_report["whiteAfterEnd"] = white;
        QVERIFY(white);

        // Motion blinks the video channel; cam1 dropping ends every mark.
        QVERIFY(Alarm(m_sim, "motion", true));
        CMapLabelItem* camera = shown->m_pCurScene->Item(video);
        QVERIFY(camera);
        QVERIFY(WaitUntil([&] { return camera->Blinking(); }, 30000));
        QVERIFY(Drop(m_sim));
        QVERIFY(WaitUntil([&] { return !camera->Blinking() && !point->Blinking(); }, 60000));
        m_report["stoppedOnDrop"] = true;
        viewer->hide();
        RemovalsInTheEditor(editor, viewer);
    }

    // 1b. Back in the editor, each removal as the operator makes it, with
    // the real pointer: a second picture "Spare" added, then taken off by a
    // right click on its entry and the menu's "remove it"; cam1's alarm
    // input taken off the map by a click on its close icon; Save. map.info
    // then holds the map "Site" with cam1's video channel alone, the page
    // and the viewer's tree show the same. (The video channel stays for
    // the program's steps.)
    void RemovalsInTheEditor(CEMapEditPage* editor, CEMapDlg* viewer)
    {
        const QString spare = m_tree.Root() + "/drawn/spare.png";
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 60));
        QVERIFY(picture.save(spare));
        FileSeam::SetScript([spare](const FileChoiceRequest&) { return spare; });
        QVERIFY(AddMapPicture(editor, QStringLiteral("Spare")));
        QListWidget* list = editor->Form()->mapSourceList;
        QCOMPARE(list->count(), 2);
        editor->Form()->saveBtn->click();
        QByteArray file = TestTree::ProgramTree::ReadFile(m_tree.UserDir("admin") + "/maps/map.info");
        QVERIFY(file.contains("name=\"Spare\""));
        // The picture's menu after a right click on its entry.
        QStringList entries;
        MenuSeam::SetScript([&entries](QMenu* menu) -> QAction* {
            for (QAction* a : menu->actions())
                entries << a->text();
            return menu->actions().value(0);
        });
        const QPoint spareAt = list->viewport()->mapToGlobal(list->visualItemRect(list->item(1)).center());
        QVERIFY(E2e::Xdotool(MoveTo(spareAt) + QStringList{"click", "3"}));
        QVERIFY2(WaitUntil([&] { return list->count() == 1; }, 10000), qPrintable(entries.join(", ")));
        MenuSeam::SetScript(nullptr);
        QCOMPARE(entries, QStringList{DialogTest::Tr("remove it")});
        QCOMPARE(list->item(0)->text(), QStringLiteral("Site"));
        // The alarm input's close icon, with the real pointer.
        CMapView* view = editor->MapView();
        QVERIFY(view->m_pCurScene);
        const MapItemKey video = MakeMapItemKey(kCam1, MAP_VIDEO_CHANNEL, 0);
        const MapItemKey input = MakeMapItemKey(kCam1, MAP_ALARM_INPUT, 0);
        CMapLabelItem* point = view->m_pCurScene->Item(input);
        QVERIFY(point);
        // Scrolled into view, as the operator would.
        view->centerOn(point);
        QApplication::processEvents();
        const QPoint close = view->viewport()->mapToGlobal(view->mapFromScene(point->mapToScene(
            QPointF(point->CloseRect().center()))));
        QWidget* under = QApplication::widgetAt(close);
        const QString what = QStringLiteral("the close icon at %1,%2 lies under %3 \"%4\" of window \"%5\"")
                                 .arg(close.x()).arg(close.y())
                                 .arg(under ? under->metaObject()->className() : "nothing")
                                 .arg(under ? under->objectName() : QString())
                                 .arg(under ? under->window()->objectName() + "/" + under->window()->windowTitle() : QString());
        QVERIFY(E2e::Xdotool(MoveTo(close) + QStringList{"click", "1"}));
        QVERIFY2(WaitUntil([&] { return !view->m_pCurScene->Item(input); }, 10000), qPrintable(what));
        QVERIFY(view->m_pCurScene->Item(video));
        QVERIFY(editor->Changed());
        QTest::mouseClick(editor->Form()->saveBtn, Qt::LeftButton);
        QVERIFY(!editor->Changed());
        file = TestTree::ProgramTree::ReadFile(m_tree.UserDir("admin") + "/maps/map.info");
        m_report["mapInfoAfterRemovals"] = QString::fromUtf8(file);
        QCOMPARE(file.count("<IMG "), 1);
        QVERIFY(file.contains("name=\"Site\"") && !file.contains("Spare"));
        QCOMPARE(file.count("<IDEV "), 1);
        QVERIFY(file.contains(QStringLiteral("<IDEV id=\"%1\" channel=\"0\" channelType=\"%2\"")
                                  .arg(kCam1).arg(int(MAP_VIDEO_CHANNEL)).toUtf8()));
        QCOMPARE(viewer->Tree()->topLevelItemCount(), 1);
        QCOMPARE(viewer->Tree()->topLevelItem(0)->childCount(), 1);
        Save(GrabWidget(editor), "emap-removed.png");
        FileSeam::SetScript(nullptr);
    }
};

QTEST_MAIN(TestE2eEmap)
#include "tst_e2e_emap.moc"
