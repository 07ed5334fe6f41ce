// Hot points, the map scene and the thumbnail: captions and geometry, the
// signals of presses in the viewer and the editor, drags that write rounded
// (also negative) places, the blink phases, the close icon (the hot point is
// removed after its own press and deleted later), elements without id or
// with a key already on the map (kept, not shown), 64-bit keys that keep
// ids, channels and kinds apart, the scene's picture and refusals, one
// signal pair per removal, hot points of a vanished device, and the
// thumbnail's numbers.
#include "EmapTestUtil.h"

#include "pages/emap/MapLabelItem.h"
#include "pages/emap/MapScene.h"
#include "pages/emap/Thumbnail.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QPointer>
#include <QSignalSpy>
#include <QStyleOptionGraphicsItem>
#include <QToolButton>

using namespace EmapTest;

namespace {

// A scene of one SCENE element, shown in a plain view (1:1 unless scaled).
struct SceneRig {
    // Members are destroyed in reverse order, so the view goes before its scene and the scene
    // before this document. That order has to stay, because the hot points hold pointers to
    // elements the document owns.
    TiXmlDocument doc;
    std::unique_ptr<CMapScene> scene;
    std::unique_ptr<QGraphicsView> view;
    QStringList log;

    // Wraps the children in a SCENE with id 10001, loads them and shows the view. Callers check
    // the result with QVERIFY, because after bad XML there is no scene or view to use. The flag
    // makes the hot points editable (close icon, drags) or plain viewer ones.
    bool Build(const QByteArray& children, bool editable)
    {
        if (!ParseInto(doc, "<SCENE id=\"10001\">" + children + "</SCENE>"))
            return false;
        scene.reset(new CMapScene(nullptr, editable));
        // The rectangle LoadPicture gives an 800 x 600 picture: 500 free on each side, so hot
        // points can lie at negative places.
        scene->setSceneRect(-500, -500, 1800, 1600);
        scene->LoadItems(doc.RootElement());
        view.reset(new QGraphicsView(scene.get()));
        view->resize(600, 500);
        // With a 600 x 500 view this centre keeps the places used at 1:1, from about (10, 10) to
        // (300, 80), inside the viewport.
        view->centerOn(200, 150);
        view->show();
        // Waits until the window is really on screen, so that the mouse events which follow meet a
        // laid out viewport.
        return QTest::qWaitForWindowExposed(view.get());
    }
    TiXmlElement* SceneElement() { return doc.RootElement(); }
    // Null on an empty table. The item belongs to the scene, so the pointer is good only until its
    // removal has been carried out.
    CMapLabelItem* First() { return scene->Items().isEmpty() ? nullptr : AsHotPoint(scene->Items().first()); }
    // A viewport point at an offset from the hot point's anchor (pixels).
    QPoint At(CMapLabelItem* item, QPoint offset) const { return view->mapFromScene(item->scenePos()) + offset; }
    // The box runs from y -21 to 5, so -8 is its middle height. At that height x 10 lies inside
    // the hit ellipse for any caption width w: it is w/2 from the centre, and the half axis is w/2
    // + 20.
    QPoint Centre(CMapLabelItem* item) const { return At(item, QPoint(10, -8)); }
    // Of use in the editor only: a viewer's hot point has an empty close rectangle.
    QPoint CloseCentre(CMapLabelItem* item) const { return At(item, item->CloseRect().center()); }

    // Writes each signal of the hot point to the log under its own name, so a test can compare the
    // whole sequence, including what must not be sent. Clicked, RClicked and DoubleClicked each
    // have three overloads, which the casts P, K and V pick apart.
    void Record(CMapLabelItem* item)
    {
        using P = void (CMapLabelItem::*)();
        using K = void (CMapLabelItem::*)(quint64);
        using V = void (CMapLabelItem::*)(void*);
        // Both captures are plain pointers: the rig, which has to outlive the signals, and a
        // string literal, which lasts for the whole program.
        auto note = [this](const char* what) { return [this, what] { log << what; }; };
        QObject::connect(item, P(&CMapLabelItem::Clicked), note("Clicked()"));
        // The key and pointer forms of Clicked also check their argument; a wrong one is logged as
        // "Clicked(?)" and fails the comparison of the log. The RClicked and DoubleClicked forms
        // log the name alone.
        QObject::connect(item, K(&CMapLabelItem::Clicked), [this, item](quint64 k) {
            log << (k == item->m_key ? "Clicked(key)" : "Clicked(?)");
        });
        QObject::connect(item, V(&CMapLabelItem::Clicked), [this, item](void* p) {
            log << (p == item ? "Clicked(item)" : "Clicked(?)");
        });
        QObject::connect(item, P(&CMapLabelItem::RClicked), note("RClicked()"));
        QObject::connect(item, K(&CMapLabelItem::RClicked), note("RClicked(key)"));
        QObject::connect(item, V(&CMapLabelItem::RClicked), note("RClicked(item)"));
        QObject::connect(item, P(&CMapLabelItem::DoubleClicked), note("DoubleClicked()"));
        QObject::connect(item, K(&CMapLabelItem::DoubleClicked), note("DoubleClicked(key)"));
        QObject::connect(item, V(&CMapLabelItem::DoubleClicked), note("DoubleClicked(item)"));
        QObject::connect(item, &CMapLabelItem::itemMoved, note("itemMoved"));
        QObject::connect(item, &CMapLabelItem::itemRmoved, note("itemRmoved"));
    }
};

// Delivers one timer tick synchronously, so a blink phase can be stepped without waiting for the
// real interval. The id 1 is made up, so these tests need the item to move on whatever id its own
// timer has.
void SendTimer(CMapLabelItem* item)
{
    QTimerEvent e(1);
    QCoreApplication::sendEvent(item, &e);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one fixture and the one
// CDataManager. A slot that changes the devices therefore affects those after it:
// vanishedDeviceLeavesTheMap deletes the device kYard, so slots that need device 12 have to stand
// before it.
class TestEmapItems : public QObject
{
    Q_OBJECT

    EmapTest::Fixture m_fx;

private slots:
    // When this fails, Qt Test runs none of the test functions, so they may take the fixture's
    // devices and folders for granted.
    void initTestCase() { QVERIFY(m_fx.Open()); }
    void cleanupTestCase() { m_fx.Close(); }

    // The column names and types must match the QFETCH calls in captions(). A caption is the
    // device's name, a colon and the channel counted from 1, so channel 0 reads "Gate:1". The kind
    // is the expected m_channelType: 0 alarm input, 1 video channel, 2 sub-map.
    void captions_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("kind");
        const QString alarm = Tr("Emap.Alarm Channel");
        QTest::newRow("video channel") << QByteArray("<IDEV id=\"10\" channel=\"0\" channelType=\"1\"/>") << "Gate:1" << 1;
        QTest::newRow("alarm input") << QByteArray("<IDEV id=\"10\" channel=\"0\" channelType=\"0\"/>")
                                     << "Gate:" + alarm + "1" << 0;
        QTest::newRow("no name: the address") << QByteArray("<IDEV id=\"11\" channel=\"3\" channelType=\"1\"/>")
                                              << "10.1.2.3:4" << 1;
        // No device has id 7, so there is neither a name nor an address to show; channel 1 still
        // counts as 2.
        QTest::newRow("deleted device: its id") << QByteArray("<IDEV id=\"7\" channel=\"1\" channelType=\"1\"/>")
                                                << "7:2" << 1;
        QTest::newRow("no channelType: a video channel") << QByteArray("<IDEV id=\"10\" channel=\"2\"/>")
                                                          << "Gate:3" << 1;
        // A missing channel reads as 0, one below the 1 of channel 0, so the two stay
        // distinguishable.
        QTest::newRow("no channel") << QByteArray("<IDEV id=\"10\" channelType=\"1\"/>") << "Gate:0" << 1;
        // A sub-map takes its caption from its own name attribute and needs no device; its kind
        // follows from the item class, not from a channelType.
        QTest::newRow("sub-map") << QByteArray("<IIMG id=\"10002\" posx=\"1\" posy=\"2\" name=\"Floor 2\"/>")
                                 << Tr("Map") + ":Floor 2" << 2;
    }
    void captions()
    {
        QFETCH(QByteArray, element);
        QFETCH(QString, caption);
        QFETCH(int, kind);
        TiXmlDocument doc;
        QVERIFY(ParseInto(doc, element));
        // The class has to fit the element: IIMG rows have kind 2 and need CMapImageItem, the IDEV
        // rows the plain hot point.
        std::unique_ptr<CMapLabelItem> item(kind == 2 ? new CMapImageItem(doc.RootElement(), false)
                                                      : new CMapLabelItem(doc.RootElement(), false));
        QCOMPARE(item->Text(), caption);
        QCOMPARE(item->m_channelType, kind);
        QCOMPARE(item->TextColor(), int(CMapLabelItem::kWhite));
        // Hot points keep their pixel size at any zoom. SceneRig::At relies on this when it adds
        // unscaled offsets to a mapped anchor.
        QVERIFY(item->flags() & QGraphicsItem::ItemIgnoresTransformations);
        // The icon of the kind is drawn (18 x 23 at (-8, -18)).
        QImage drawn(40, 40, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; without this the check for a non-zero pixel below
        // would prove nothing.
        drawn.fill(Qt::transparent);
        QPainter p(&drawn);
        // Moves the anchor to (10, 20), because the icon starts left of and above it and would
        // otherwise be cut off.
        p.translate(10, 20);
        item->DrawIcon(&p);
        p.end();
        // Samples pixel (11, 10), which is 9 right and 8 down from the icon's top left corner.
        // After the transparent fill it can be non-zero only if DrawIcon painted there.
        QVERIFY(drawn.pixel(10 - 8 + 9, 20 - 18 + 8) != 0);
    }

    void geometry()
    {
        TiXmlDocument doc;
        QVERIFY(ParseInto(doc, "<IDEV id=\"10\" channel=\"0\" channelType=\"1\"/>"));
        CMapLabelItem viewer(doc.RootElement(), false);
        CMapLabelItem editor(doc.RootElement(), true);
        // Measured with the item's own font, so the expected numbers hold on any platform and with
        // any default font.
        const int w = QFontMetrics(viewer.font()).horizontalAdvance(QStringLiteral("Gate:1"));
        // The box is the caption's width plus 40 and begins 10 left of the anchor, so it ends at w
        // + 30. Viewer and editor differ in the close icon, which ends at w + 26 and so stays
        // inside.
        QCOMPARE(viewer.boundingRect(), QRectF(-10, -21, w + 40, 26));
        QCOMPARE(viewer.TextRect(), QRect(12, -20, w, 21));
        QCOMPARE(viewer.IconPos(), QPoint(-8, -18));
        QCOMPARE(viewer.CloseRect(), QRect(0, 0, 0, 0));
        QCOMPARE(editor.CloseRect(), QRect(w + 10, -18, 16, 16));
        // The hit area is the inscribed ellipse.
        QVERIFY(viewer.shape().contains(QPointF(w / 2.0 + 10, -8)));
        // This point is inside the bounding box, one pixel in from its corner, but outside the
        // ellipse. It shows that the shape is not simply the box.
        QVERIFY(!viewer.shape().contains(QPointF(-9, -20)));
        // The scene finds the item under the mouse by its shape, so a close icon outside the
        // ellipse could not be pressed.
        QVERIFY(editor.shape().contains(QPointF(editor.CloseRect().center())));
    }

    // The white looks at rest share sheets: each hot point shows its own
    // caption, a new caption is drawn again, and a place given back by a
    // deleted hot point is cleared before the next one draws into it.
    void looksAtRest()
    {
        TiXmlDocument doc;
        QVERIFY(ParseInto(doc, "<M><IDEV id=\"10\" channel=\"0\" channelType=\"1\"/>"
                               "<IDEV id=\"10\" channel=\"1\" channelType=\"1\"/>"
                               "<IDEV id=\"10\" channel=\"1\" channelType=\"1\"/></M>"));
        TiXmlElement* first = doc.RootElement()->FirstChildElement();
        TiXmlElement* second = first->NextSiblingElement();
        TiXmlElement* third = second->NextSiblingElement();
        // Paints one hot point into a cleared image of the size of its box. Moving the box's top
        // left corner to the origin brings the whole look into the image, so leftovers near the
        // edges show up in a comparison too.
        auto look = [](CMapLabelItem* item) {
            QImage drawn(item->boundingRect().size().toSize(), QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::transparent);
            QPainter p(&drawn);
            p.translate(-item->boundingRect().topLeft());
            QStyleOptionGraphicsItem option;
            item->paint(&p, &option, nullptr);
            return drawn;
        };
        // Held by pointer so that it can be deleted in the middle of the test while gate2 lives
        // on.
        std::unique_ptr<CMapLabelItem> gate1(new CMapLabelItem(first, false));
        CMapLabelItem gate2(second, false);
        const QImage one = look(gate1.get());
        const QImage two = look(&gate2);
        // Equal sizes make the next check meaningful: the images must differ in their pixels, not
        // merely in their dimensions.
        QCOMPARE(one.size(), two.size());
        QVERIFY(one != two);
        // Drawn once more after gate2, to show that the second caption did not overwrite the first
        // one's place.
        QCOMPARE(look(gate1.get()), one);
        // The third hot point takes the place the first gives back.
        gate1.reset();
        CMapLabelItem again(third, false);
        // The third element is the same channel as the second, so both read "Gate:2" and must
        // match pixel for pixel. Any remains of "Gate:1" in a reused place would break the
        // equality.
        QCOMPARE(look(&again), two);
        // A new caption: drawn again, as a fresh hot point of it draws it.
        third->SetAttribute("channel", 0);
        // Builds the caption from the element again, so the attribute has to be changed before
        // this call.
        again.UpdateText();
        QCOMPARE(again.Text(), QStringLiteral("Gate:1"));
        QCOMPARE(look(&again), one);
        // Blinking colours are drawn apart and back to white at the end.
        again.start();
        // start() alone leaves the caption white; the first tick brings the first colour.
        SendTimer(&again);
        QVERIFY(look(&again) != one);
        again.stop();
        QCOMPARE(look(&again), one);
    }

    void pressesInTheViewer()
    {
        SceneRig rig;
        QVERIFY(rig.Build("<IDEV id=\"10\" channel=\"0\" channelType=\"1\" posx=\"100\" posy=\"80\"/>", false));
        CMapLabelItem* item = rig.First();
        // First() gives null when nothing was loaded, and Record would then connect to a null
        // sender.
        QVERIFY(item);
        rig.Record(item);
        // Kept apart from rig.log, because the scene passes the presses on with signals of its
        // own, and the tests compare the two sequences separately.
        QStringList sceneLog;
        connect(rig.scene.get(), qOverload<>(&CMapScene::itemRClicked), [&] { sceneLog << "itemRClicked()"; });
        connect(rig.scene.get(), qOverload<quint64>(&CMapScene::itemRClicked), [&](quint64 k) {
            sceneLog << (k == item->m_key ? "itemRClicked(key)" : "?");
        });
        connect(rig.scene.get(), qOverload<void*>(&CMapScene::itemClicked), [&](void* p) {
            sceneLog << (p == item ? "itemClicked(item)" : "?");
        });
        QWidget* port = rig.view->viewport();
        const QPoint at = rig.Centre(item);
        Mouse(port, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        // A move with the left button held but none newly pressed, as in a drag. In the viewer it
        // may neither shift the item nor add a signal.
        Mouse(port, QEvent::MouseMove, at + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
        Mouse(port, QEvent::MouseButtonRelease, at + QPoint(30, 20), Qt::LeftButton, Qt::NoButton);
        // One press sends the three forms of Clicked in this order; the move and the release add
        // nothing.
        QCOMPARE(rig.log, QStringList({"Clicked()", "Clicked(key)", "Clicked(item)"}));
        QCOMPARE(item->pos(), QPointF(100, 80));   // nothing moves in the viewer
        QCOMPARE(sceneLog, QStringList{"itemClicked(item)"});
        rig.log.clear();
        sceneLog.clear();
        Mouse(port, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
        Mouse(port, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
        QCOMPARE(rig.log, QStringList({"RClicked()", "RClicked(key)", "RClicked(item)"}));
        // A right press reaches the scene's pointer form as a click.
        QCOMPARE(sceneLog, QStringList({"itemRClicked()", "itemRClicked(key)", "itemClicked(item)"}));
        rig.log.clear();
        Mouse(port, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        Mouse(port, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        // Qt delivers a double click as press, release, double click, release. The second press
        // arrives as the double click itself, so the log holds one set of Clicked followed by one
        // set of DoubleClicked.
        Mouse(port, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        Mouse(port, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(rig.log, QStringList({"Clicked()", "Clicked(key)", "Clicked(item)", "DoubleClicked()",
                                       "DoubleClicked(key)", "DoubleClicked(item)"}));
        // A press in a corner of the box, outside the ellipse, hits nothing.
        rig.log.clear();
        Mouse(port, QEvent::MouseButtonPress, rig.At(item, QPoint(-9, -20)), Qt::LeftButton, Qt::LeftButton);
        Mouse(port, QEvent::MouseButtonRelease, rig.At(item, QPoint(-9, -20)), Qt::LeftButton, Qt::NoButton);
        QVERIFY(rig.log.isEmpty());
    }

    void dragsInTheEditor_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPoint>("move");     // viewport pixels
        QTest::addColumn<QPoint>("written");  // posx, posy afterwards
        // A press and release on the spot still counts as a move: itemMoved is sent once and the
        // old place is written again.
        QTest::newRow("click without moving: the same place") << 1.0 << QPoint(0, 0) << QPoint(10, 10);
        // At 1:1 pixels are scene units: 10 - 40 = -30 and 10 - 70 = -60.
        QTest::newRow("into negative places") << 1.0 << QPoint(-40, -70) << QPoint(-30, -60);
        // 100 pixels at 3x are 33.33 scene units, so 10 - 33.33 = -23.33 is written as -23. Adding
        // 0.5 and cutting off the fraction would give -22.
        QTest::newRow("zoomed 3x: rounded") << 3.0 << QPoint(-100, -100) << QPoint(-23, -23);
        // Here x is 10 - 66.67 = -56.67 and must become -57, where cutting off the fraction gives
        // -56; y is 10 + 83.33 = 93.33, written as 93.
        QTest::newRow("zoomed 3x, far off the picture") << 3.0 << QPoint(-200, 250) << QPoint(-57, 93);
    }
    void dragsInTheEditor()
    {
        QFETCH(double, zoom);
        QFETCH(QPoint, move);
        QFETCH(QPoint, written);
        SceneRig rig;
        QVERIFY(rig.Build("<IDEV id=\"10\" channel=\"0\" channelType=\"1\" posx=\"10\" posy=\"10\"/>", true));
        // Has to come before the press point is worked out, because Centre maps the anchor through
        // the view's current transformation.
        rig.view->scale(zoom, zoom);
        CMapLabelItem* item = rig.First();
        rig.Record(item);
        QWidget* port = rig.view->viewport();
        const QPoint at = rig.Centre(item);
        Mouse(port, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        // Stopping halfway shows that rounding does not add up. If the place were rounded here,
        // the 3x row would go from 10 - 16.67 to -7, then to -23.67 and end at -24 instead of -23.
        Mouse(port, QEvent::MouseMove, at + move / 2, Qt::NoButton, Qt::LeftButton);
        Mouse(port, QEvent::MouseMove, at + move, Qt::NoButton, Qt::LeftButton);
        Mouse(port, QEvent::MouseButtonRelease, at + move, Qt::LeftButton, Qt::NoButton);
        // Two move events but a single itemMoved, after the three forms of Clicked.
        QCOMPARE(rig.log, QStringList({"Clicked()", "Clicked(key)", "Clicked(item)", "itemMoved"}));
        QCOMPARE(QString(item->GetElement()->Attribute("posx")), QString::number(written.x()));
        QCOMPARE(QString(item->GetElement()->Attribute("posy")), QString::number(written.y()));
        // The item's own position may keep a fraction, so it is rounded to the nearest point
        // before it is compared with the written place.
        QCOMPARE(item->pos().toPoint(), written);
    }

    void blinkPhases()
    {
        TiXmlDocument doc;
        QVERIFY(ParseInto(doc, "<IDEV id=\"10\" channel=\"0\" channelType=\"1\"/>"));
        CMapLabelItem item(doc.RootElement(), false);
        item.stop();   // never blinked: white, no timer
        QCOMPARE(item.TextColor(), int(CMapLabelItem::kWhite));
        QVERIFY(!item.Blinking());
        item.start();
        // A second start() on a blinking item must change nothing: the phases still begin with
        // yellow, and the single stop() below ends the blinking.
        item.start();
        QVERIFY(item.Blinking());
        QCOMPARE(item.TextColor(), int(CMapLabelItem::kWhite));
        // Blinking alternates between yellow and green; white belongs to the state at rest and is
        // not one of the phases.
        const QList<int> phases = {CMapLabelItem::kYellow, CMapLabelItem::kGreen, CMapLabelItem::kYellow};
        for (int phase : phases) {
            SendTimer(&item);
            QCOMPARE(item.TextColor(), phase);
        }
        item.stop();
        QVERIFY(!item.Blinking());
        QCOMPARE(item.TextColor(), int(CMapLabelItem::kWhite));
        // The real timer turns the first phase yellow.
        item.start();
        // The macro keeps the event loop running while it polls, which lets the real timer fire.
        // The five seconds are an upper limit, not a fixed wait.
        QTRY_COMPARE_WITH_TIMEOUT(item.TextColor(), int(CMapLabelItem::kYellow), 5000);
        item.stop();
    }

    // Follows the removal in its three steps: the press asks for it, the event loop carries it
    // out, and a deferred delete frees the hot point. The item thus outlives the handler of its
    // own mouse press.
    void closeIconRemovesAfterThePress()
    {
        SceneRig rig;
        QVERIFY(rig.Build("<IDEV id=\"10\" channel=\"0\" channelType=\"1\" posx=\"100\" posy=\"80\"/>"
                          "<IDEV id=\"12\" channel=\"1\" channelType=\"1\" posx=\"300\" posy=\"80\"/>",
                          true));
        CMapLabelItem* item = rig.First();
        // A copy, because the table is still asked for this key after the item has left it.
        const MapItemKey key = item->m_key;
        rig.Record(item);
        QSignalSpy changed(rig.scene.get(), &CMapScene::itemChanged);
        int tables = 0;
        connect(rig.scene.get(), &CMapScene::updateItems, [&tables](MapItemTable&) { ++tables; });
        // Becomes null when the item is destroyed, which tells an item that is only out of the
        // scene from one that is deleted.
        QPointer<CMapLabelItem> guard(item);
        QWidget* port = rig.view->viewport();
        const QPoint at = rig.CloseCentre(item);
        Mouse(port, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        // Only the removal is asked; the press itself left the item alone.
        QCOMPARE(rig.log, QStringList{"itemRmoved"});
        // Still listed straight after the press: the removal waits for the event loop.
        QVERIFY(rig.scene->Items().contains(key));
        QCoreApplication::processEvents();
        QVERIFY(!rig.scene->Items().contains(key));
        // Out of the scene and hidden, but still alive at this point.
        QVERIFY(guard && !guard->scene() && !guard->isVisible());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(tables, 1);
        QCOMPARE(Print(rig.SceneElement()),
                 QByteArray("<SCENE id=\"10001\">\n    <IDEV id=\"12\" channel=\"1\" channelType=\"1\" posx=\"300\" "
                            "posy=\"80\" />\n</SCENE>\n"));
        // The processEvents() call above has left the deferred delete pending, so it is asked for
        // here by its event type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
        // The release of that press finds nothing of it.
        Mouse(port, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        // Only the hot point of device 12 remains; the release reached neither it nor the deleted
        // one.
        QCOMPARE(rig.scene->Items().size(), 1);
    }

    void elementsNotShown()
    {
        // A second element of one key and an element without id stay in the
        // document unshown; the close icon of the shown one removes its own.
        SceneRig rig;
        // Six children, of which the first alone is shown. The others fail in turn through a key
        // already taken, a missing id, a negative id, a negative channel and a tag that is no hot
        // point.
        QVERIFY(rig.Build("<IDEV id=\"10\" channel=\"0\" channelType=\"1\" posx=\"10\" posy=\"10\"/>"
                          "<IDEV id=\"10\" channel=\"0\" channelType=\"1\" posx=\"60\" posy=\"60\"/>"
                          "<IDEV channel=\"0\" channelType=\"1\" posx=\"90\" posy=\"90\"/>"
                          "<IDEV id=\"-4\" channel=\"0\" posx=\"90\" posy=\"90\"/>"
                          "<IDEV id=\"10\" channel=\"-1\" posx=\"90\" posy=\"90\"/>"
                          "<NOTE id=\"3\"/>",
                          true));
        QCOMPARE(rig.scene->Items().size(), 1);
        // This is the scene's own list of graphics items, so a refused element must not leave an
        // item behind outside the table either.
        QCOMPARE(rig.scene->items().size(), 1);
        CMapLabelItem* shown = rig.First();
        QCOMPARE(shown->pos(), QPointF(10, 10));
        // The cast picks the overload that takes a key rather than a graphics item.
        rig.scene->removeItem(quint64(shown->m_key));
        int left = 0;
        for (TiXmlElement* e = rig.SceneElement()->FirstChildElement(); e; e = e->NextSiblingElement())
            ++left;
        QCOMPARE(left, 5);
        // The first child is now the duplicate placed at 60, so the removal went by the shown
        // item's own element and not by a search for the key that took both.
        QCOMPARE(QString(rig.SceneElement()->FirstChildElement()->Attribute("posx")), QStringLiteral("60"));
    }

    void keysKeepHotPointsApart_data()
    {
        QTest::addColumn<QByteArray>("children");
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint64>("second");
        // Each pair shared one 32-bit key (id x 1024 + type x 512 + channel).
        QTest::newRow("ids from 2^21") << QByteArray("<IDEV id=\"4194309\" channel=\"0\" channelType=\"1\"/>"
                                                     "<IDEV id=\"5\" channel=\"0\" channelType=\"1\"/>")
                                       << quint64(MakeMapItemKey(4194309, 1, 0)) << quint64(MakeMapItemKey(5, 1, 0));
        // 10 x 1024 + 0 x 512 + 512 and 10 x 1024 + 1 x 512 + 0 both give 10752.
        QTest::newRow("channel 512") << QByteArray("<IDEV id=\"10\" channel=\"512\" channelType=\"0\"/>"
                                                   "<IDEV id=\"10\" channel=\"0\" channelType=\"1\"/>")
                                     << quint64(MakeMapItemKey(10, 0, 512)) << quint64(MakeMapItemKey(10, 1, 0));
        // Same id and same channel number; the kinds 2 and 0 alone tell these two apart.
        QTest::newRow("sub-map and alarm input 0") << QByteArray("<IIMG id=\"10\"/>"
                                                                 "<IDEV id=\"10\" channel=\"0\" channelType=\"0\"/>")
                                                   << quint64(MakeMapItemKey(10, 2, 0))
                                                   << quint64(MakeMapItemKey(10, 0, 0));
    }
    void keysKeepHotPointsApart()
    {
        QFETCH(QByteArray, children);
        QFETCH(quint64, first);
        QFETCH(quint64, second);
        SceneRig rig;
        QVERIFY(rig.Build(children, true));
        QCOMPARE(rig.scene->Items().size(), 2);
        QVERIFY(rig.scene->Item(first) && rig.scene->Item(second));
        // Two keys leading to one element would pass the checks above, so the elements are
        // compared as well.
        QVERIFY(rig.scene->Item(first)->GetElement() != rig.scene->Item(second)->GetElement());
        // Removing one leaves the other and its element.
        rig.scene->removeItem(quint64(first));
        QVERIFY(rig.scene->Item(second) && rig.scene->Item(second)->GetElement());
        // The rows list the element of the first key first, so once it is gone the second one's
        // element must lead the SCENE.
        QCOMPARE(rig.SceneElement()->FirstChildElement(), rig.scene->Item(second)->GetElement());
    }

    void scenePicture()
    {
        // Written into the fixture's map folder, where LoadPicture looks up the bare file name.
        QVERIFY(WritePicture(m_fx.Maps() + "/p800.png", 800, 600));
        CMapScene scene(nullptr, false);
        QPixmap* picture = scene.LoadPicture("p800.png");
        QVERIFY(picture);
        QCOMPARE(picture, scene.Picture());
        QCOMPARE(picture->size(), QSize(800, 600));
        // The picture plus 500 on each side: 800 + 1000 = 1800 wide and 600 + 1000 = 1600 high.
        QCOMPARE(scene.sceneRect(), QRectF(-500, -500, 1800, 1600));
        QCOMPARE(scene.items().size(), 1);
        QCOMPARE(scene.items().first()->pos(), QPointF(0, 0));
        // Again: the earlier picture item is replaced.
        QVERIFY(scene.LoadPicture("p800.png"));
        QCOMPARE(scene.items().size(), 1);
        CMapScene missing(nullptr, false);
        // A file that cannot be loaded gives null and adds no empty picture item to the scene.
        QVERIFY(!missing.LoadPicture("none.png"));
        QVERIFY(missing.items().isEmpty());
    }

    // The rows are judged against the SCENE built in dropsOnTheScene(): id 10001 with video
    // channel 0 and alarm input 0 of device 10 and a link to picture 10002. For a refused drop the
    // last column stays empty and is not compared.
    void dropsOnTheScene_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QByteArray>("appended");   // the SCENE's new last child
        QTest::newRow("a channel already there") << QByteArray("<IDEV id=\"10\" channel=\"0\" channelType=\"1\"/>")
                                                 << false << QByteArray();
        QTest::newRow("no id") << QByteArray("<IDEV channel=\"1\" channelType=\"1\"/>") << false << QByteArray();
        // The id equals the SCENE's own 10001, so the map would link to itself.
        QTest::newRow("the map's own picture") << QByteArray("<IMG id=\"10001\" name=\"Floor 1\"/>") << false
                                               << QByteArray();
        QTest::newRow("a link already there") << QByteArray("<IMG id=\"10002\" name=\"Floor 2\"/>") << false
                                              << QByteArray();
        QTest::newRow("another channel") << QByteArray("<IDEV id=\"10\" channel=\"1\" channelType=\"1\"/>") << true
                                         << QByteArray("<IDEV id=\"10\" channel=\"1\" channelType=\"1\" posx=\"-7\" "
                                                       "posy=\"33\" />\n");
        // Id 10 is already used by two device channels, but a sub-map has a kind of its own and so
        // a free key. The new IIMG takes over id and name, not the image attribute.
        QTest::newRow("a sub-map whose id is a device's") << QByteArray("<IMG id=\"10\" name=\"Ten\" image=\"t.png\"/>")
                                                           << true
                                                           << QByteArray("<IIMG id=\"10\" posx=\"-7\" posy=\"33\" "
                                                                         "name=\"Ten\" />\n");
        // A missing name stays missing; no empty name attribute is written.
        QTest::newRow("a picture without name") << QByteArray("<IMG id=\"10005\"/>") << true
                                                << QByteArray("<IIMG id=\"10005\" posx=\"-7\" posy=\"33\" />\n");
    }
    void dropsOnTheScene()
    {
        QFETCH(QByteArray, element);
        QFETCH(bool, added);
        QFETCH(QByteArray, appended);
        SceneRig rig;
        QVERIFY(rig.Build("<IDEV id=\"10\" channel=\"0\" channelType=\"1\"/><IIMG id=\"10002\"/>"
                          "<IDEV id=\"10\" channel=\"0\" channelType=\"0\"/>",
                          true));
        TiXmlDocument given;
        QVERIFY(ParseInto(given, element));
        TiXmlElement* dropped = given.RootElement();
        // After a successful drop the SCENE owns the device element, while the parsed one still
        // belongs to the given document, so a copy is handed over to keep a single owner for each.
        // Refused elements and pictures stay with the caller and need no copy.
        if (added && QByteArray(dropped->Value()) == "IDEV")
            dropped = given.RootElement()->Clone()->ToElement();   // the scene adopts a device element
        const QByteArray before = Print(rig.SceneElement());
        const QByteArray givenBefore = Print(dropped);
        int tables = 0;
        connect(rig.scene.get(), &CMapScene::updateItems, [&tables](MapItemTable&) { ++tables; });
        QSignalSpy changed(rig.scene.get(), &CMapScene::itemChanged);
        // Dropped at (-7, 33), the place expected as posx and posy in the appended elements.
        QCOMPARE(rig.scene->AddElementItem(dropped, -7, 33), added);
        // itemChanged is not sent for an addition; only updateItems reports the new table.
        QCOMPARE(changed.count(), 0);
        if (!added) {
            QCOMPARE(Print(rig.SceneElement()), before);
            QCOMPARE(Print(dropped), givenBefore);
            QCOMPARE(tables, 0);
            QCOMPARE(rig.scene->Items().size(), 3);
            return;
        }
        QCOMPARE(tables, 1);
        QCOMPARE(rig.scene->Items().size(), 4);
        QCOMPARE(Print(rig.SceneElement()->LastChild()->ToElement()), appended);
        if (QByteArray(dropped->Value()) == "IMG")
            QCOMPARE(Print(dropped), givenBefore);   // the picture's element stays with the caller
        // A null element only reports the table.
        QVERIFY(rig.scene->AddElementItem(nullptr, 0, 0));
        QCOMPARE(tables, 2);
    }

    void oneSignalPairPerRemoval()
    {
        SceneRig rig;
        QVERIFY(rig.Build("<IDEV id=\"12\" channel=\"1\" channelType=\"1\"/><IIMG id=\"10002\"/>"
                          "<IDEV id=\"10\" channel=\"0\" channelType=\"1\"/><NOTE/>",
                          true));
        QStringList order;
        connect(rig.scene.get(), &CMapScene::itemChanged, [&] { order << "changed"; });
        connect(rig.scene.get(), &CMapScene::updateItems, [&](MapItemTable& t) { order << QString::number(t.size()); });
        rig.scene->removeAll();
        // Each removal sends itemChanged first and then updateItems with the table already one
        // smaller, so three hot points count down 2, 1, 0.
        QCOMPARE(order, QStringList({"changed", "2", "changed", "1", "changed", "0"}));
        // The NOTE was never a hot point, so removeAll leaves it in the document.
        QCOMPARE(Print(rig.SceneElement()), QByteArray("<SCENE id=\"10001\">\n    <NOTE />\n</SCENE>\n"));
        order.clear();
        rig.scene->removeAll();   // empty: nothing
        QVERIFY(order.isEmpty());
        // A null item removes nothing but still sends the pair, here with an empty table. The cast
        // picks the pointer overload.
        rig.scene->removeItem(static_cast<QGraphicsItem*>(nullptr));
        QCOMPARE(order, QStringList({"changed", "0"}));
        rig.scene->removeItem(quint64(MakeMapItemKey(99, 1, 0)));   // no such key
        // The count stays at the two entries of the null call: an unknown key sends nothing.
        QCOMPARE(order.size(), 2);
    }

    void vanishedDeviceLeavesTheMap()
    {
        SceneRig rig;
        QVERIFY(rig.Build("<IDEV id=\"10\" channel=\"0\" channelType=\"1\"/>"
                          "<IDEV id=\"12\" channel=\"1\" channelType=\"1\"/>"
                          "<IDEV id=\"12\" channel=\"0\" channelType=\"0\"/>"
                          "<IIMG id=\"12\" name=\"Twelve\"/>"
                          "<IDEV id=\"12\" channel=\"0\" channelType=\"1\"/>",
                          true));
        QCOMPARE(rig.scene->Items().size(), 5);
        // The device has to go first, because RemoveMissingDevices compares the hot points with
        // the devices known at that moment. It stays deleted for the slots that follow.
        QCOMPARE(CDataManager::Instance()->DeleteDevice(kYard), 0);
        QSignalSpy changed(rig.scene.get(), &CMapScene::itemChanged);
        rig.scene->RemoveMissingDevices();
        // The three channels of device 12 each count as one removal, which leaves two of the five
        // hot points.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(rig.scene->Items().size(), 2);
        QVERIFY(rig.scene->Item(MakeMapItemKey(10, 1, 0)));
        QVERIFY(rig.scene->Item(MakeMapItemKey(12, 2, 0)));   // the sub-map of picture 12 stays
        QCOMPARE(Print(rig.SceneElement()), QByteArray("<SCENE id=\"10001\">\n"
                                                       "    <IDEV id=\"10\" channel=\"0\" channelType=\"1\" />\n"
                                                       "    <IIMG id=\"12\" name=\"Twelve\" />\n</SCENE>\n"));
    }

    void thumbnailNumbers()
    {
        // Declared before the thumbnail, which is its child, so the child is destroyed first and
        // the host does not try to delete an object on the stack.
        QWidget host;
        CThumbnail thumb(&host);
        QCOMPARE(thumb.size(), QSize(15, 15));
        thumb.scaled(2);   // without picture: ignored
        QCOMPARE(thumb.m_viewScale, 1.0);
        thumb.SetPixmap(QPixmap::fromImage(Picture(800, 600)));
        // The thumbnail's picture is 200 x 150: 200 / 800 and 150 / 600 both give 0.25.
        QCOMPARE(thumb.m_scaleX, 0.25);
        QCOMPARE(thumb.m_scaleY, 0.25);
        thumb.scaled(0.8);
        thumb.translate(400, 300);
        // Zoomed out to 0.8 the frame would measure 250 x 188, so it is limited to the whole
        // thumbnail of 200 x 150 and starts at (0, 0).
        QCOMPARE(thumb.m_rectCorners[2], QPoint(200, 150));
        QCOMPARE(thumb.m_rectOffset, QPoint(0, 0));
        thumb.scaled(2);
        thumb.translate(QPoint(400, 300));
        // At scale 2 the frame is half the thumbnail, 100 x 75. The centre (400, 300) lies at
        // (100, 75) there, so the frame starts at 100 - 50 = 50 and 75 - 37.5 = 37.5, rounded to
        // 38.
        QCOMPARE(thumb.m_rectCorners[2], QPoint(100, 75));
        QCOMPARE(thumb.m_rectOffset, QPoint(50, 38));
        QSignalSpy chosen(&thumb, &CThumbnail::translateto);
        QTest::mousePress(&thumb, Qt::RightButton, {}, QPoint(100, 75));
        QCOMPARE(chosen.count(), 0);
        QTest::mousePress(&thumb, Qt::LeftButton, {}, QPoint(100, 75));
        QCOMPARE(chosen.count(), 1);
        // A press is turned back into picture coordinates by dividing by the scale: 100 / 0.25 =
        // 400 and 75 / 0.25 = 300.
        QCOMPARE(chosen.at(0).at(0).toPoint(), QPoint(400, 300));
        Mouse(&thumb, QEvent::MouseMove, QPoint(50, 25), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(chosen.count(), 2);
        // With the left button held a move chooses a place as well: (50, 25) / 0.25 = (200, 100).
        QCOMPARE(chosen.at(1).at(0).toPoint(), QPoint(200, 100));
        QTest::mouseRelease(&thumb, Qt::LeftButton, {}, QPoint(50, 25));
        // Dots: a hot point at (401, 299) is the dot (100, 74).
        TiXmlDocument doc;
        QVERIFY(ParseInto(doc, "<SCENE><IDEV id=\"10\" channel=\"0\" channelType=\"1\" posx=\"401\" "
                               "posy=\"299\"/></SCENE>"));
        CMapScene scene(nullptr, false);
        scene.LoadItems(doc.RootElement());
        thumb.SetItems(scene.Items());
        // 401 x 0.25 = 100.25 and 299 x 0.25 = 74.75; the fraction is cut off, since rounding
        // would give 75 for y.
        QCOMPARE(thumb.m_itemPoints, QList<QPoint>{QPoint(100, 74)});
        // A 1000 x 500 view: 100 high; expanding gives 201 x 101.
        thumb.SetAspectRatio(0.5);
        // The width stays 200, so the height follows from the ratio: 200 x 0.5 = 100.
        QCOMPARE(thumb.m_fullHeight, 100);
        thumb.m_pToggleBtn->click();
        QCOMPARE(thumb.size(), QSize(201, 101));
        // An empty picture collapses and resets, the button keeps its state.
        thumb.SetPixmap(QPixmap());
        QCOMPARE(thumb.size(), QSize(15, 15));
        // The height is back at 150, so the ratio set for the earlier view no longer counts.
        QCOMPARE(thumb.m_fullHeight, 150);
        QVERIFY(thumb.m_itemPoints.isEmpty());
        QVERIFY(thumb.m_thumbPicture.isNull());
        QVERIFY(thumb.m_pToggleBtn->isChecked());
        // The button was still checked while the thumbnail had already collapsed, so this click
        // only unchecks it and the size stays 15 x 15. The next click checks it again and expands
        // to the reset 200 x 150, plus one pixel each way.
        thumb.m_pToggleBtn->click();
        QCOMPARE(thumb.size(), QSize(15, 15));
        thumb.m_pToggleBtn->click();
        QCOMPARE(thumb.size(), QSize(201, 151));
    }
};

// Supplies main() with an application object, which the widgets and pixmaps here need. The moc
// include after it is required because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestEmapItems)
#include "tst_emap_items.moc"
