// The map view and the viewer window: the map cache and switches; drops of
// the real per-page device model's rows and of map pictures (and their
// refusals); zoom bounds, the wheel in whole notches, the arrows and the
// hand drag; alarms over two cached maps (per-map sets of active hot
// points, no blanking, the end of every alarm of a device); the viewer's
// tree, an alarm sent from another thread, blinking that survives a reload
// and deleted devices.
#include "EmapTestUtil.h"

#include "pages/emap/EMapDlg.h"
#include "pages/emap/MapLabelItem.h"
#include "pages/emap/MapView.h"
#include "pages/emap/Thumbnail.h"
#include "pages/live/MyDeviceListModel.h"
#include "widgets/MyMimeData.h"

#include "ui_ContralPanel.h"
#include "ui_EMapDlg.h"

#include <QDropEvent>
#include <QToolButton>
#include <QSignalSpy>
#include <QSlider>
#include <QThread>
#include <QTreeView>
#include <QTreeWidget>

#include <cmath>

using namespace EmapTest;

namespace {

// The key takes the id, then the kind, then the channel, and channels count from 0, so this hot
// point has the tree caption "Gate:1" and kGateAlarm1 below ends in "2".
const MapItemKey kGateVideo0 = MakeMapItemKey(kGate, MAP_VIDEO_CHANNEL, 0);
const MapItemKey kGateAlarm1 = MakeMapItemKey(kGate, MAP_ALARM_INPUT, 1);
const MapItemKey kYardVideo1 = MakeMapItemKey(kYard, MAP_VIDEO_CHANNEL, 1);

// The two maps' document and a view over it.
struct ViewRig {
    // Declared before the view so that it is destroyed after it: the view's maps work on the SCENE
    // elements of this document, and a drop is written straight into them.
    TiXmlDocument doc;
    std::unique_ptr<CMapView> view;

    // Lays the files, reads them and caches the maps without showing one; a test picks its map
    // with ShowScene. It returns a bool for the caller's QVERIFY, because QVERIFY can only leave
    // the function it stands in.
    bool Build(bool editable)
    {
        if (!LayTwoMaps() || !MapFile::Load(doc, MapFile::FilePath()))
            return false;
        view.reset(new CMapView(editable));
        // The size is fixed before the window is shown, since the tests of centring and dragging
        // work in viewport pixels.
        view->resize(600, 400);
        view->LoadMaps(MapFile::Section(doc, "MAPINFO"), MapFile::Section(doc, "IMGINFO"));
        view->show();
        // Mapping between viewport and scene depends on the final layout, so the rig waits for the
        // window to be on screen.
        return QTest::qWaitForWindowExposed(view.get());
    }
    // Looks in the document, not in the view's cache, so a test sees what a save would write. A
    // SCENE without an id compares as an empty array and matches no number; null means that no
    // such SCENE is there.
    TiXmlElement* Scene(int id)
    {
        TiXmlElement* info = MapFile::Section(doc, "MAPINFO");
        for (TiXmlElement* e = info ? info->FirstChildElement("SCENE") : nullptr; e; e = e->NextSiblingElement("SCENE"))
            if (QByteArray(e->Attribute("id")) == QByteArray::number(id))
                return e;
        return nullptr;
    }
    // The centre as the viewport really shows it, through scroll position and zoom. The tests hold
    // it against m_centerPos, which is the view's own record and could drift from it.
    QPoint ShownCentre() const { return view->mapToScene(view->viewport()->rect().center()).toPoint(); }
    // A hot point that is not on the map counts as not blinking, so a negative check alone does
    // not prove that the hot point exists.
    bool Blinks(int map, MapItemKey key) const
    {
        CMapLabelItem* p = view->HotPoint(map, key);
        return p && p->Blinking();
    }
    // 0 stands for no map shown; the maps used here have ids from 10001 up.
    int ShownId() const { return view->m_pCurScene ? view->m_pCurScene->m_mapId : 0; }
};

// Searches depth first: a row is compared before its children, and the children are searched even
// when the row itself yields no node. An invalid index means that the row is nowhere below the
// parent.
QModelIndex FindRow(QAbstractItemModel* model, const Tree_Item_Node& wanted, const QModelIndex& parent = {})
{
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, 0, parent);
        Tree_Item_Node node;
        if (IndexNode(i, node) && node == wanted)
            return i;
        const QModelIndex below = FindRow(model, wanted, i);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

// Scrolling goes in whole pixels and mapToScene is rounded, so a shown centre may be off by one
// unit from the one asked for; x and y are checked separately.
bool Near(QPoint a, QPoint b, int slack = 1) { return qAbs(a.x() - b.x()) <= slack && qAbs(a.y() - b.y()) <= slack; }

} // namespace

// Drives the real view and viewer over small map files. Qt Test calls init and cleanup around each
// test function and each data row, so every row opens and closes the fixture for itself and does
// not build on an earlier one.
class TestEmapView : public QObject
{
    Q_OBJECT

    EmapTest::Fixture m_fx;

private slots:
    void init() { QVERIFY(m_fx.Open()); }
    void cleanup() { m_fx.Close(); }

    // Follows one view through its switches: by id, by element, to a picture added later, and back
    // to nothing shown. Each step starts from the state the one before left, so the order matters.
    void cacheAndSwitches()
    {
        ViewRig rig;
        QVERIFY(rig.Build(false));
        CMapView* v = rig.view.get();
        QCOMPARE(v->Scenes().keys(), QList<int>({10001, 10002}));
        QVERIFY(!v->m_pCurScene && !v->scene());
        QCOMPARE(v->Thumbnail()->m_scaleX, 0.5);   // the last map built: 400 wide
        v->ShowScene(10001);
        QCOMPARE(rig.ShownId(), 10001);
        // With no point given, a map is centred on the middle of its picture, here 800 by 600.
        QCOMPARE(v->m_centerPos, QPoint(400, 300));
        QVERIFY(Near(rig.ShownCentre(), QPoint(400, 300)));
        // The thumbnail is 200 pixels wide whatever the picture: 200 / 800 = 0.25, as 200 / 400
        // gave 0.5 above.
        QCOMPARE(v->Thumbnail()->m_scaleX, 0.25);
        QCOMPARE(v->Thumbnail()->m_itemPoints.size(), 3);
        // An arrow step is 50 units, from 400 to 450. It moves the centre off the middle, so that
        // centring again would show in the next check.
        v->on_moveCenterRight();
        v->ShowScene(10001);   // already shown: not centred again
        QCOMPARE(v->m_centerPos, QPoint(450, 300));
        // The point (0, 0) means "no point": the map comes up at the middle of its 400 by 300
        // picture.
        QVERIFY(v->switchMapScene(10002, QPointF(0, 0)));
        QCOMPARE(v->m_centerPos, QPoint(200, 150));
        // Another point is rounded to the nearest unit, also on the map already shown: 50.4 gives
        // 50 and 60.6 gives 61.
        QVERIFY(v->switchMapScene(10002, QPointF(50.4, 60.6)));
        QCOMPARE(v->m_centerPos, QPoint(50, 61));
        QVERIFY(!v->switchMapScene(777, QPointF(0, 0)));
        // The cast picks the overload; a bare nullptr would fit the one for an element just as
        // well. Both refusals leave map 10002 shown.
        QVERIFY(!v->switchMapScene(static_cast<CMapScene*>(nullptr), QPointF(0, 0)));
        QCOMPARE(rig.ShownId(), 10002);
        // A SCENE element of a cached map shows it; one of a picture that
        // has no IMG stays the caller's.
        TiXmlElement noId("SCENE");
        QVERIFY(!v->switchMapScene(&noId));
        // Made with new and not deleted here: a true result means that the view has taken the
        // element over.
        TiXmlElement* known = new TiXmlElement("SCENE");
        known->SetAttribute("id", 10001);
        QVERIFY(v->switchMapScene(known));
        QCOMPARE(rig.ShownId(), 10001);
        // Held by a unique_ptr because a refused element still belongs to the caller.
        std::unique_ptr<TiXmlElement> unknown(new TiXmlElement("SCENE"));
        unknown->SetAttribute("id", 10003);
        QVERIFY(!v->switchMapScene(unknown.get()));
        QCOMPARE(rig.ShownId(), 10001);
        // A picture added since: built, shown and its SCENE appended.
        QVERIFY(WritePicture(m_fx.Maps() + "/floor3.png", 300, 200));
        TiXmlElement* img = new TiXmlElement("IMG");
        img->SetAttribute("id", 10003);
        img->SetAttribute("image", "floor3.png");
        // The IMG goes into the document that the view already works on, and the document owns it
        // from here. The view has to find it at the switch, as LoadMaps is not called again.
        MapFile::Section(rig.doc, "IMGINFO")->LinkEndChild(img);
        TiXmlElement* fresh = new TiXmlElement("SCENE");
        fresh->SetAttribute("id", 10003);
        QVERIFY(v->switchMapScene(fresh));
        QCOMPARE(rig.ShownId(), 10003);
        // Compares pointers: the element handed over is itself linked into MAPINFO, not a copy of
        // it.
        QCOMPARE(rig.Scene(10003), fresh);
        QCOMPARE(v->m_centerPos, QPoint(150, 100));
        // Removing the shown map: nothing shown, its SCENE gone.
        v->RemoveScene(10001);   // not shown: its SCENE goes, the view stays
        QVERIFY(!rig.Scene(10001));
        QCOMPARE(rig.ShownId(), 10003);
        v->RemoveScene(10003);
        QVERIFY(!v->m_pCurScene && !v->scene());
        QVERIFY(!rig.Scene(10003));
        // The thumbnail must drop its picture too, or it would go on showing a map that is gone.
        QVERIFY(v->Thumbnail()->m_thumbPicture.isNull());
        QCOMPARE(v->Scenes().keys(), QList<int>({10002}));
        QVERIFY(rig.Scene(10002));
    }

    // Loads a hand-written file whose entries do not fit together and checks that just the usable
    // map gets into the cache.
    void filesWithOddMaps()
    {
        // Two SCENEs of one id: the later is the cached map; a SCENE whose
        // picture is missing is not cached; another child of MAPINFO is no map.
        QVERIFY(WritePicture(m_fx.Maps() + "/floor1.png", 800, 600));
        QVERIFY(WriteText(m_fx.MapInfo(),
                          "<EMAPDATA><GlobalID id=\"10002\"/><IMGINFO>"
                          "<IMG id=\"10001\" name=\"A\" image=\"floor1.png\"/>"
                          "<IMG id=\"10002\" name=\"B\" image=\"gone.png\"/></IMGINFO><MAPINFO>"
                          "<SCENE id=\"10001\"><IDEV id=\"10\" channel=\"0\" channelType=\"1\"/></SCENE>"
                          "<SCENE id=\"10001\"><IDEV id=\"12\" channel=\"0\" channelType=\"1\"/></SCENE>"
                          "<SCENE id=\"10002\"/><SCENE/><OTHER id=\"10001\"/></MAPINFO></EMAPDATA>"));
        TiXmlDocument doc;
        QVERIFY(MapFile::Load(doc, m_fx.MapInfo()));
        CMapView view(false);
        view.LoadMaps(MapFile::Section(doc, "MAPINFO"), MapFile::Section(doc, "IMGINFO"));
        QCOMPARE(view.Scenes().keys(), QList<int>{10001});
        // Device 12 stands only in the second SCENE of 10001 and device 10 only in the first, so
        // these two lookups tell which of the two was kept.
        QVERIFY(view.HotPoint(10001, MakeMapItemKey(kYard, 1, 0)));
        QVERIFY(!view.HotPoint(10001, kGateVideo0));
    }

    // Each row holds what is dragged and what must come of it. A node lists its kind, the device
    // or map id, the channel and the channel type, so {2, kGate, 2, 1} becomes id 10, channel 2,
    // channelType 1.
    void drops_data()
    {
        QTest::addColumn<QList<Tree_Item_Node>>("rows");   // kind 6: a map picture, else a model row
        // Serves both as input and as the expected result: a drop with a source widget is taken
        // even if nothing comes of it, one without is not.
        QTest::addColumn<bool>("withSource");
        // Empty means that the SCENE must print exactly as before.
        QTest::addColumn<QByteArray>("appended");          // %1 %2: the drop point
        // How often mapChanged is emitted: once for each hot point added, not once for each drop.
        QTest::addColumn<int>("changes");
        using N = Tree_Item_Node;
        QTest::newRow("a video channel row") << QList<N>{{2, kGate, 2, 1}} << true
                                             << QByteArray("<IDEV id=\"10\" channel=\"2\" channelType=\"1\" posx=\"%1\" "
                                                           "posy=\"%2\" />\n")
                                             << 1;
        QTest::newRow("an alarm input row") << QList<N>{{2, kGate, 0, 0}} << true
                                            << QByteArray("<IDEV id=\"10\" channel=\"0\" channelType=\"0\" posx=\"%1\" "
                                                          "posy=\"%2\" />\n")
                                            << 1;
        QTest::newRow("a device row: its video channel 0") << QList<N>{{1, kYard, 0, 0}} << true
                                                           << QByteArray("<IDEV id=\"12\" channel=\"0\" channelType=\"1\" "
                                                                         "posx=\"%1\" posy=\"%2\" />\n")
                                                           << 1;
        // Both lines use the same %1 and %2, as the rows of one drop are not spread out. Their
        // order in the file is the order of the rows.
        QTest::newRow("two rows land on one point")
            << QList<N>{{2, kGate, 3, 1}, {2, kNoName, 0, 0}} << true
            << QByteArray("<IDEV id=\"10\" channel=\"3\" channelType=\"1\" posx=\"%1\" posy=\"%2\" />\n"
                          "<IDEV id=\"11\" channel=\"0\" channelType=\"0\" posx=\"%1\" posy=\"%2\" />\n")
            << 2;
        // The device row stands for video channel 0, which Gate already has on this map; the
        // duplicate is found after that translation, not by comparing rows.
        QTest::newRow("duplicate: a device row is video channel 0") << QList<N>{{1, kGate, 0, 0}} << true
                                                                     << QByteArray() << 0;
        QTest::newRow("duplicate alarm input") << QList<N>{{2, kGate, 1, 0}} << true << QByteArray() << 0;
        QTest::newRow("a group row") << QList<N>{{0, 1, 0, 0}} << true << QByteArray() << 0;
        QTest::newRow("no source: another program's drag") << QList<N>{{2, kGate, 2, 1}} << false << QByteArray()
                                                            << 0;
        QTest::newRow("the map's own picture") << QList<N>{{6, 10001, 0, 0}} << true << QByteArray() << 0;
        // Map 10001 already holds a link to 10002, and a second one to the same map is not added.
        QTest::newRow("a picture linked already") << QList<N>{{6, 10002, 0, 0}} << true << QByteArray() << 0;
        QTest::newRow("a picture the file lacks") << QList<N>{{6, 10009, 0, 0}} << true << QByteArray() << 0;
    }
    // Builds the dragged data the way the program does, drops it at a viewport point and compares
    // the whole printed SCENE, so an unwanted change elsewhere in the map fails the test as well.
    void drops()
    {
        QFETCH(QList<Tree_Item_Node>, rows);
        QFETCH(bool, withSource);
        QFETCH(QByteArray, appended);
        QFETCH(int, changes);
        ViewRig rig;
        QVERIFY(rig.Build(true));
        rig.view->ShowScene(10001);
        CMyDeviceListModeModel model(15);
        QTreeView tree;
        // The tree takes part only as the source widget of the drag; the dragged data comes from
        // the model.
        tree.setModel(&model);
        std::unique_ptr<QMimeData> data;
        // Pictures have no row in the device model, so their data is filled in by hand.
        if (rows.first().NodeType == NODE_MAP_PICTURE) {
            MyMimeData* own = new MyMimeData;
            own->SetItemData(rows.first());
            data.reset(own);
        } else {
            QModelIndexList indexes;
            for (const Tree_Item_Node& n : rows) {
                const QModelIndex i = FindRow(&model, n);
                QVERIFY2(i.isValid(), "the model has the row");
                indexes << i;
            }
            // mimeData hands a new object to its caller, so the unique_ptr has to free it.
            data.reset(model.mimeData(indexes));
        }
        const QPoint vp(250, 260);
        // The hot point is stored in scene units, not in viewport pixels, so the expected position
        // goes through the same mapping as the drop.
        const QPoint p = rig.view->mapToScene(vp).toPoint();
        const QByteArray before = Print(rig.Scene(10001));
        QSignalSpy changed(rig.view.get(), &CMapView::mapChanged);
        // The result says whether the drop was taken, not whether a hot point was added: a
        // duplicate gives true here and 0 changes in the next line.
        QCOMPARE(rig.view->DropData(data.get(), withSource ? &tree : nullptr, vp), withSource);
        QCOMPARE(changed.count(), changes);
        QByteArray expected = before;
        if (!appended.isEmpty()) {
            // arg replaces each occurrence of the lowest marker left, so x fills every %1 and then
            // y every %2, also with two lines in the text.
            const QByteArray lines = QString::fromUtf8(appended).arg(p.x()).arg(p.y()).toUtf8();
            QByteArray indented;
            for (const QByteArray& l : lines.split('\n'))
                if (!l.isEmpty())
                    indented += "    " + l + "\n";
            // New hot points go after those already there, just before the closing tag. This needs
            // a SCENE that prints with a closing tag, which 10001 does since it has hot points.
            expected.insert(expected.lastIndexOf("</SCENE>"), indented);
        }
        QCOMPARE(Print(rig.Scene(10001)), expected);
    }

    // Drops that must leave the map as it was, for reasons that depend on the shown map, the data
    // store or the event; last, a drop that is allowed twice.
    void dropRefusals()
    {
        ViewRig rig;
        QVERIFY(rig.Build(true));
        QTreeView source;
        MyMimeData picture;
        picture.SetItemData(Tree_Item_Node{NODE_MAP_PICTURE, 10001, 0, 0});
        // No map shown: not taken.
        QVERIFY(!rig.view->DropData(&picture, &source, QPoint(10, 10)));
        // A cycle: map 10001 links to 10002, so 10002 takes no link to 10001.
        rig.view->ShowScene(10002);
        const QByteArray before = Print(rig.Scene(10002));
        // Taken but without effect: true here only means that the drag came from within the
        // program.
        QVERIFY(rig.view->DropData(&picture, &source, QPoint(10, 10)));
        QCOMPARE(Print(rig.Scene(10002)), before);
        // A device that left the data store.
        MyMimeData gone;
        gone.SetItemData(Tree_Item_Node{NODE_CHANNEL, 99, 0, 1});
        QVERIFY(rig.view->DropData(&gone, &source, QPoint(10, 10)));
        QCOMPARE(Print(rig.Scene(10002)), before);
        // A drop event of another program (no source) is not accepted.
        MyMimeData channel;
        channel.SetItemData(Tree_Item_Node{NODE_CHANNEL, kGate, 3, 1});
        // An event made by hand belongs to no running QDrag, so its source() is null, just as for
        // a drag that began in another program.
        QDropEvent drop(QPointF(20, 20), Qt::MoveAction, &channel, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(rig.view->viewport(), &drop);
        QVERIFY(!drop.isAccepted());
        // The enter event has to be refused too, not just the drop, since it decides whether the
        // drag is offered to the view at all.
        QDragEnterEvent enter(QPoint(20, 20), Qt::MoveAction, &channel, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(rig.view->viewport(), &enter);
        QVERIFY(!enter.isAccepted());
        QCOMPARE(Print(rig.Scene(10002)), before);
        // The same channel on two maps: one hot point on each.
        QVERIFY(rig.view->DropData(&channel, &source, QPoint(10, 10)));
        rig.view->ShowScene(10001);
        QVERIFY(rig.view->DropData(&channel, &source, QPoint(10, 10)));
        QVERIFY(rig.view->HotPoint(10001, MakeMapItemKey(kGate, 1, 3)));
        QVERIFY(rig.view->HotPoint(10002, MakeMapItemKey(kGate, 1, 3)));
    }

    // The scale is 1.125 to the power of (zoom value - 50), so 50 shows the picture at its own
    // size. The slider, the buttons and the wheel all change the same value, which stays within 1
    // and 100.
    void zoom()
    {
        // No picture yet: the slider moves, the view does not.
        CMapView empty(false);
        QSlider* blank = empty.Panel()->slider;
        QCOMPARE(blank->minimum(), 1);
        QCOMPARE(blank->maximum(), 100);
        QCOMPARE(blank->value(), 50);
        blank->setValue(60);
        // The slider now stands at 60 and the view's value at 50; the check with this view further
        // down relies on that gap.
        QCOMPARE(empty.ZoomValue(), 50.0);
        QCOMPARE(empty.transform().m11(), 1.0);
        ViewRig rig;
        QVERIFY(rig.Build(false));
        CMapView* v = rig.view.get();
        QSlider* slider = v->Panel()->slider;
        slider->setValue(60);   // a map built (not shown): its picture counts
        QCOMPARE(v->ZoomValue(), 60.0);
        slider->setValue(50);
        v->ShowScene(10001);
        slider->setValue(61);
        QCOMPARE(v->ZoomValue(), 61.0);
        // From 50 to 61 is eleven steps, a scale of about 3.65. The tolerance allows for rounding
        // in the repeated multiplication.
        QVERIFY(qAbs(v->transform().m11() - std::pow(1.125, 11)) < 1e-9);
        // The empty view's next change after a map: from its old zoom value.
        empty.LoadMaps(MapFile::Section(rig.doc, "MAPINFO"), MapFile::Section(rig.doc, "IMGINFO"));
        empty.ShowScene(10002);
        blank->setValue(61);
        // The slider went only from 60 to 61, yet the scale is that of eleven steps, since they
        // count from the view's own value of 50.
        QVERIFY(qAbs(empty.transform().m11() - std::pow(1.125, 11)) < 1e-9);
        slider->setValue(50);
        QVERIFY(qAbs(v->transform().m11() - 1.0) < 1e-9);
        // The spy starts after the slider is back at 50, so it sees the three clicks alone.
        QSignalSpy zoomed(v, &CMapView::zoomChanged);
        for (int i = 0; i < 3; ++i)
            v->Panel()->larger->click();
        QCOMPARE(zoomed.count(), 3);
        // The third signal carries 53, and 1.125 cubed is the 1.423828125 checked next.
        QCOMPARE(zoomed.at(2).at(0).toInt(), 53);
        QVERIFY(qAbs(v->transform().m11() - 1.423828125) < 1e-9);
        slider->setValue(100);
        v->Panel()->larger->click();
        QCOMPARE(v->ZoomValue(), 100.0);
        slider->setValue(1);
        // One notch away from the user, 120 units of angle, would zoom out; at the lowest value it
        // must change nothing.
        QWheelEvent away(QPointF(50, 50), v->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(v->viewport(), &away);
        QCOMPARE(v->ZoomValue(), 1.0);
        v->Panel()->smaller->click();
        QCOMPARE(v->ZoomValue(), 1.0);
        // The zoom stays from one map to the next.
        slider->setValue(55);
        v->ShowScene(10002);
        QCOMPARE(v->ZoomValue(), 55.0);
        QVERIFY(qAbs(v->transform().m11() - std::pow(1.125, 5)) < 1e-9);
    }

    // A notch is 120 units, and what is left of a smaller or larger turn is carried to the next
    // event. Turning away lowers the zoom from its starting value of 50.
    void wheelNotches_data()
    {
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<int>("zoom");
        QTest::newRow("a notch away zooms out") << QList<int>{120} << 49;
        QTest::newRow("a notch back zooms in") << QList<int>{-120} << 51;
        QTest::newRow("two notches at once") << QList<int>{-240} << 52;
        QTest::newRow("a touchpad's quarters") << QList<int>{30, 30, 30, 30} << 49;
        // The parts add up to 60, 0 and 60, never to a whole notch, so the zoom stays at 50.
        QTest::newRow("a touchpad turning back") << QList<int>{60, -60, 60} << 50;
        // The first 180 gives one notch and leaves 60; with it the second makes 240, two more
        // notches: 50 - 3 = 47. Dropping the rest each time would end at 48.
        QTest::newRow("a notch and a half, twice") << QList<int>{180, 180} << 47;
        // Fifteen steps of 8 make exactly 120. Dividing each event by itself would give 0 every
        // time and the zoom would not move.
        QTest::newRow("small steps never stall") << QList<int>{8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8} << 49;
    }
    void wheelNotches()
    {
        QFETCH(QList<int>, deltas);
        QFETCH(int, zoom);
        ViewRig rig;
        QVERIFY(rig.Build(false));
        rig.view->ShowScene(10001);
        const QPoint centre = rig.ShownCentre();
        for (int d : deltas) {
            // The pointer is well away from the middle, so zooming about the pointer instead of
            // the centre would shift the centre and show in the last check.
            QWheelEvent e(QPointF(50, 50), rig.view->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, d),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(rig.view->viewport(), &e);
        }
        QCOMPARE(rig.view->ZoomValue(), double(zoom));
        QVERIFY(Near(rig.ShownCentre(), centre, 2));   // the wheel does not scroll
    }

    // Checks after each click that the recorded centre and the one on screen moved together.
    void arrowsAndThumbnail()
    {
        ViewRig rig;
        QVERIFY(rig.Build(false));
        CMapView* v = rig.view.get();
        v->ShowScene(10001);
        // Each arrow moves 50 units, and each expected point follows from the one before, starting
        // at (400, 300); the entries cannot be reordered by themselves.
        const QList<QPair<QToolButton*, QPoint>> steps = {{v->Panel()->right, QPoint(450, 300)},
                                                          {v->Panel()->left, QPoint(400, 300)},
                                                          {v->Panel()->left, QPoint(350, 300)},
                                                          {v->Panel()->up, QPoint(350, 250)},
                                                          {v->Panel()->down, QPoint(350, 300)}};
        for (const auto& step : steps) {
            step.first->click();
            QCOMPARE(v->m_centerPos, step.second);
            QVERIFY(Near(rig.ShownCentre(), step.second));
        }
        // A press in the thumbnail centres there.
        QTest::mousePress(v->Thumbnail(), Qt::LeftButton, {}, QPoint(50, 25));
        // A press is turned back into map units by dividing by the thumbnail's scale: x = 50 /
        // 0.25 = 200.
        const QPoint chosen(qRound(50 / v->Thumbnail()->m_scaleX), qRound(25 / v->Thumbnail()->m_scaleY));
        QCOMPARE(v->m_centerPos, chosen);
        QVERIFY(Near(rig.ShownCentre(), chosen));
        // The thumbnail sits in the viewport's bottom-right corner.
        const QSize port = v->viewport()->size();
        // QRect::bottomRight is the last pixel inside the rectangle, hence the - 1 on both sides.
        QCOMPARE(v->Thumbnail()->geometry().bottomRight(), QPoint(port.width() - 1, port.height() - 1));
        QCOMPARE(v->ControlPanel()->pos(), QPoint(10, 10));
    }

    // A hand drag scrolls the view without going through the arrows, so the recorded centre has to
    // be taken from the viewport afterwards.
    void handDragReadsTheCentreOffTheViewport()
    {
        ViewRig rig;
        QVERIFY(rig.Build(false));
        CMapView* v = rig.view.get();
        v->ShowScene(10001);
        v->Panel()->slider->setValue(62);
        const QPoint before = v->m_centerPos;
        QWidget* port = v->viewport();
        const QPoint start = port->rect().center();
        Mouse(port, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // The moves name no button of their own but keep the left one in the held buttons, as Qt
        // reports a drag. The pointer goes left, the picture follows it and the centre moves
        // right.
        for (int dx = 10; dx <= 100; dx += 10)
            Mouse(port, QEvent::MouseMove, start - QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
        Mouse(port, QEvent::MouseButtonRelease, start - QPoint(100, 0), Qt::LeftButton, Qt::NoButton);
        // 100 pixels at 1.125^12: about 24.3 scene units to the right.
        QVERIFY2(qAbs(v->m_centerPos.x() - (before.x() + 24)) <= 1,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before.x()).arg(v->m_centerPos.x())));
        QCOMPARE(v->m_centerPos.y(), before.y());
        // Exact, with no slack: the record must be the very point that is read off the viewport.
        QCOMPARE(v->m_centerPos, rig.ShownCentre());
        // The next arrow starts from there.
        v->Panel()->up->click();
        // An arrow is still 50 units of the map at this zoom, not 50 pixels.
        QVERIFY(Near(rig.ShownCentre(), QPoint(v->m_centerPos.x(), before.y() - 50)));
    }

    // on_emapAlarm takes the device, the channel, the channel type and 1 for a start or 0 for an
    // end; channel and type stand the other way round than in MakeMapItemKey. An alarm may switch
    // the map only while the shown one has none active.
    void alarmsOverTwoMaps()
    {
        ViewRig rig;
        QVERIFY(rig.Build(false));
        CMapView* v = rig.view.get();
        // Looks at one map's own set; each map keeps the alarms of its own hot points, whether it
        // is shown or not.
        auto active = [v](int map) { return v->Scene(map)->m_activeAlarms; };
        // Gate's video 0 (on both maps) with no map shown: its first map,
        // centred on it; it blinks on both maps.
        v->on_emapAlarm(kGate, 0, 1, 1);
        QCOMPARE(rig.ShownId(), 10001);
        QCOMPARE(v->m_centerPos, QPoint(100, 120));
        QVERIFY(rig.Blinks(10001, kGateVideo0) && rig.Blinks(10002, kGateVideo0));
        QCOMPARE(active(10001), QSet<MapItemKey>{kGateVideo0});
        // Yard's video 1 (on 10002 only) while 10001 has an alarm on: no switch.
        v->on_emapAlarm(kYard, 1, 1, 1);
        QCOMPARE(rig.ShownId(), 10001);
        QVERIFY(rig.Blinks(10002, kYardVideo1));
        QCOMPARE(active(10002), QSet<MapItemKey>({kGateVideo0, kYardVideo1}));
        // A repeat counts once; an alarm on no map leaves the view as it is.
        v->on_emapAlarm(kGate, 0, 1, 1);
        v->on_emapAlarm(kYard, 0, 1, 1);
        QCOMPARE(active(10001).size(), 1);
        QCOMPARE(rig.ShownId(), 10001);
        QVERIFY(v->scene());
        v->on_emapAlarm(kYard, 0, 1, 0);
        // Gate's end stops it everywhere; an end without a start changes nothing.
        v->on_emapAlarm(kGate, 0, 1, 0);
        v->on_emapAlarm(kGate, 1, 0, 0);
        QVERIFY(!rig.Blinks(10001, kGateVideo0) && !rig.Blinks(10002, kGateVideo0));
        // Blinking must not stop on the alarm colour: the text goes back to white.
        QCOMPARE(v->HotPoint(10001, kGateVideo0)->TextColor(), int(CMapLabelItem::kWhite));
        QVERIFY(active(10001).isEmpty());
        QCOMPARE(active(10002), QSet<MapItemKey>{kYardVideo1});
        // 10001 quiet: a new alarm on 10002 switches there, centred on it.
        v->on_emapAlarm(kYard, 1, 1, 0);
        v->on_emapAlarm(kYard, 1, 1, 1);
        QCOMPARE(rig.ShownId(), 10002);
        QCOMPARE(v->m_centerPos, QPoint(200, 100));
        // Gate's alarm input 1 (on 10001) while 10002 has one on: no switch.
        v->on_emapAlarm(kGate, 1, 0, 1);
        QCOMPARE(rig.ShownId(), 10002);
        QVERIFY(rig.Blinks(10001, kGateAlarm1));
        QVERIFY(!rig.Blinks(10001, kGateVideo0));
        // Channel type -1: every alarm of Gate ends on every map.
        v->on_emapAlarm(kGate, 0, 1, 1);
        // The channel given is 0, yet the alarm on input 1 ends too: with type -1 only the device
        // matters.
        v->on_emapAlarm(kGate, 0, -1, 0);
        QVERIFY(!rig.Blinks(10001, kGateAlarm1) && !rig.Blinks(10001, kGateVideo0));
        QVERIFY(!rig.Blinks(10002, kGateVideo0));
        QVERIFY(rig.Blinks(10002, kYardVideo1));
        QCOMPARE(v->ActiveAlarms(), QSet<MapItemKey>{kYardVideo1});
        QCOMPARE(active(10001), QSet<MapItemKey>());
        // Kinds that no device hot point has start nothing (sub-map 10002).
        v->on_emapAlarm(10002, 0, 2, 1);
        QVERIFY(!rig.Blinks(10001, MakeMapItemKey(10002, MAP_SUB_MAP, 0)));
    }

    void viewerTree()
    {
        // The file has to be there first, as the viewer fills its tree while it is being built.
        QVERIFY(LayTwoMaps());
        CEMapDlg viewer;
        QCOMPARE(viewer.windowTitle(), Tr("Emap.Emap"));
        QTreeWidget* tree = viewer.Tree();
        QCOMPARE(tree->topLevelItemCount(), 2);
        QTreeWidgetItem* floor1 = tree->topLevelItem(0);
        QCOMPARE(floor1->text(0), QStringLiteral("Floor 1"));
        QCOMPARE(floor1->data(0, CEMapDlg::kKindRole).toString(), QStringLiteral("SCENE"));
        QCOMPARE(floor1->data(0, CEMapDlg::kIdRole).toInt(), 10001);
        QStringList captions;
        for (int i = 0; i < floor1->childCount(); ++i)
            captions << floor1->child(i)->text(0);
        // Entries come in the order of the SCENE, with channels counted from 1; the link to
        // another map shows that map's name.
        QCOMPARE(captions, QStringList({"Gate:1", "Gate:" + Tr("AlarmChannel") + "2", "Floor 2"}));
        QCOMPARE(floor1->child(2)->data(0, CEMapDlg::kKindRole).toString(), QStringLiteral("IIMG"));
        QCOMPARE(floor1->child(1)->data(0, CEMapDlg::kPosXRole).toString(), QStringLiteral("300"));
        QCOMPARE(tree->topLevelItem(1)->childCount(), 2);
        // Opening shows no map; a click on a hot point's entry shows its map
        // centred on it.
        viewer.resize(900, 600);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        QVERIFY(!viewer.MapView()->m_pCurScene);
        viewer.onTreeItemClicked(floor1->child(1));
        QCOMPARE(viewer.MapView()->m_pCurScene->m_mapId, 10001);
        QVERIFY(Near(viewer.MapView()->mapToScene(viewer.MapView()->viewport()->rect().center()).toPoint(),
                     QPoint(300, 200)));
        // A click on the sub-map hot point opens its map after the press.
        CMapLabelItem* link = viewer.MapView()->HotPoint(10001, MakeMapItemKey(10002, MAP_SUB_MAP, 0));
        QVERIFY(link);
        QWidget* port = viewer.MapView()->viewport();
        // The label's position, mapped to the viewport and moved a few pixels so that the press
        // lands inside the label.
        const QPoint at = viewer.MapView()->mapFromScene(link->scenePos()) + QPoint(10, -8);
        Mouse(port, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(viewer.MapView()->m_pCurScene->m_mapId, 10001);
        Mouse(port, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        // The switch waits until the event loop runs again, so the old map is still there while it
        // handles the press; hence the polling check.
        QTRY_COMPARE(viewer.MapView()->m_pCurScene->m_mapId, 10002);
        // A deleted device leaves every map's tree and the shown map.
        QCOMPARE(CDataManager::Instance()->DeleteDevice(kGate), 0);
        viewer.slot_DelDevice(kGate, 1);
        // Of three entries the link to the other map remains. The item pointer taken at the start
        // is used again, so the deletion has to remove single entries and not rebuild the tree.
        QCOMPARE(floor1->childCount(), 1);
        QCOMPARE(tree->topLevelItem(1)->childCount(), 1);
        QVERIFY(!viewer.MapView()->HotPoint(10002, kGateVideo0));
        // Maximise and back.
        const QRect normal = viewer.geometry();
        viewer.Form()->maxBtn->click();
        // The second click has to bring back the exact geometry from before the first.
        viewer.Form()->maxBtn->click();
        QCOMPARE(viewer.geometry(), normal);
        viewer.Form()->closeBtn->click();
        QVERIFY(viewer.isHidden());
    }

    // No maps are laid here: the viewer must open empty, and must not create the file just by
    // looking for it.
    void viewerWithoutFile()
    {
        CEMapDlg viewer;
        QCOMPARE(viewer.Tree()->topLevelItemCount(), 0);
        QVERIFY(viewer.MapView() && !viewer.MapView()->m_pCurScene);
        QVERIFY(!QFile::exists(m_fx.MapInfo()));
    }

    void alarmFromAnotherThreadSurvivesAReload()
    {
        QVERIFY(LayTwoMaps());
        CEMapDlg viewer;
        viewer.resize(900, 600);
        QThread* worker = QThread::create([&viewer] { viewer.EmitEmapAlarm(kGate, 1, 0, 1); });
        worker->start();
        // Waiting blocks this thread's event loop, so the alarm can reach the view only once the
        // polling check below lets events through. It also keeps the viewer alive while the worker
        // uses it.
        QVERIFY(worker->wait(10000));
        // QThread::create leaves the thread object to its caller.
        delete worker;
        CMapView* v = viewer.MapView();
        // Polled from before a map is shown, so the order of the conditions guards each pointer
        // before it is used.
        QTRY_VERIFY(v->m_pCurScene && v->HotPoint(10001, kGateAlarm1) && v->HotPoint(10001, kGateAlarm1)->Blinking());
        QCOMPARE(v->m_pCurScene->m_mapId, 10001);
        QCOMPARE(v->m_centerPos, QPoint(300, 200));
        QVERIFY(!v->HotPoint(10001, kGateVideo0)->Blinking());
        // Moves the centre 50 units off the hot point; otherwise a reload that centred on the
        // alarm again would look the same as one that kept the centre.
        v->on_moveCenterDown();
        // The file read again (an editor's save): same map, same centre, the
        // alarm still on.
        viewer.onUpdateMap();
        QCOMPARE(v->m_pCurScene->m_mapId, 10001);
        QCOMPARE(v->m_centerPos, QPoint(300, 250));
        // The hot point is looked up again and not kept from before, since the reload reads the
        // maps anew.
        CMapLabelItem* now = v->HotPoint(10001, kGateAlarm1);
        QVERIFY(now);
        QVERIFY(now->Blinking());
        QVERIFY(!v->HotPoint(10001, kGateVideo0)->Blinking());
        // The device going off line ends it, from the message thread too.
        QThread* gone = QThread::create([&viewer] { viewer.ClearDeviceAlarm(kGate, 2); });
        gone->start();
        QVERIFY(gone->wait(10000));
        delete gone;
        QTRY_VERIFY(!v->HotPoint(10001, kGateAlarm1)->Blinking());
        // A reload after the shown map left the file: nothing shown.
        QVERIFY(WriteText(m_fx.MapInfo(), ReadText(QStringLiteral(VANTOR_TEST_DATA_DIR "/skeleton.info"))));
        viewer.onUpdateMap();
        QVERIFY(!v->m_pCurScene);
        QCOMPARE(viewer.Tree()->topLevelItemCount(), 0);
    }
};

// Supplies main with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(TestEmapView)
#include "tst_emap_view.moc"
