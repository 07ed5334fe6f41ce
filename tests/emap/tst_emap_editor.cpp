// The map editor page: a fresh user adds a picture and saves (IMG and
// GlobalID 10001); maps opened from the list; channels dropped from the
// page's device tree and pictures dragged from its list; Ctrl and a click on
// a link (a good one opens the linked map, a broken one is offered for
// removal, both after the hot point's press); removing a picture (of the shown
// map: the name field empties; of another: it stays), Clear,
// Recover, leaving with OK and with Cancel; one sig_updateMap per save with
// the viewer keeping its map and centre; failed saves prompted and not
// logged; pictures with unsafe names kept but not listed; an unchanged file
// saved back byte for byte; a map file cut in the middle giving the pictures,
// maps and hot points that stood whole before the cut, and a picture added
// beside a damaged file and its kept copies taking an id none of them names.
#include "EmapTestUtil.h"
#include "tests/common/LogNotices.h"
#include "tests/common/ToolTips.h"

#include "core/AppContext.h"
#include "core/FileCause.h"
#include "pages/emap/EMapDlg.h"
#include "pages/emap/EMapEditPage.h"
#include "pages/emap/EditMapSources.h"
#include "pages/emap/MapLabelItem.h"
#include "pages/emap/MapPictureList.h"
#include "pages/emap/MapView.h"
#include "pages/live/MyDeviceListModel.h"
#include "widgets/CutTextTips.h"
#include "widgets/FilterTreeView.h"
#include "widgets/MyMimeData.h"

#include "ui_EMapEditPage.h"
#include "ui_EditMapSources.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeWidget>

using namespace EmapTest;

namespace {

const QByteArray kThirdPicture = "        <IMG id=\"10003\" name=\"Yard map\" image=\"floor3.png\" desc=\"\" parentid=\"0\" />\n";

// The two maps' file with a third picture that has no map yet, and a link
// on map 10002 to a picture the file lacks.
bool LayThreeMaps()
{
    if (!LayTwoMaps() || !WritePicture(MapFile::MapsFolder() + "/floor3.png", 300, 200))
        return false;
    QByteArray text = TwoMaps();
    text.replace("    </IMGINFO>", kThirdPicture + "    </IMGINFO>");
    text.replace("posx=\"200\" posy=\"100\" />\n        </SCENE>",
                 "posx=\"200\" posy=\"100\" />\n            <IIMG id=\"10009\" posx=\"300\" posy=\"250\" name=\"Gone\" />\n"
                 "        </SCENE>");
    return WriteText(MapFile::FilePath(), text);
}

// Operation-log lines queued in the state hub.
QStringList LogLines()
{
    return TakeLogNotices();
}

struct Page {
    std::unique_ptr<CEMapEditPage> page;
    std::unique_ptr<QSignalSpy> saves;

    bool Build()
    {
        page.reset(new CEMapEditPage);
        page->resize(1000, 760);
        saves.reset(new QSignalSpy(page.get(), &CEMapEditPage::sig_updateMap));
        page->show();
        return QTest::qWaitForWindowExposed(page.get());
    }
    Ui::CEMapEditPage* Form() const { return page->Form(); }
    CMapView* View() const { return page->MapView(); }
    int Shown() const { return View()->m_pCurScene ? View()->m_pCurScene->m_mapId : 0; }
    void Open(int row)
    {
        QListWidgetItem* item = Form()->mapSourceList->item(row);
        Form()->mapSourceList->setCurrentItem(item);
        emit Form()->mapSourceList->itemActivated(item);
    }
    // Presses (and releases) on a hot point of the shown map.
    void Click(MapItemKey key)
    {
        CMapLabelItem* point = View()->m_pCurScene->Item(key);
        QVERIFY(point);
        const QPoint at = View()->mapFromScene(point->scenePos()) + QPoint(10, -8);
        Mouse(View()->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        Mouse(View()->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    TiXmlElement* Scene(int id) const
    {
        for (TiXmlElement* e = MapFile::Section(*page->Document(), "MAPINFO")->FirstChildElement("SCENE"); e;
             e = e->NextSiblingElement("SCENE"))
            if (QByteArray(e->Attribute("id")) == QByteArray::number(id))
                return e;
        return nullptr;
    }
};

} // namespace

class TestEmapEditor : public QObject
{
    Q_OBJECT

    EmapTest::Fixture m_fx;
    QString m_dialogTitle;   // the title of the picture dialog run last

    // Runs the picture dialog of "Add picture", filled with a picture of
    // the given file name and the name.
    void AddPicture(Page& p, const QString& file, const QString& name)
    {
        const QString source = m_fx.tree->Root() + "/outside/" + file;
        QVERIFY(WritePicture(source, 640, 480));
        m_fx.fileAnswer = source;
        bool ran = false;
        DialogTest::WhenModal([&](QWidget* modal) {
            CEditMapSources* dialog = qobject_cast<CEditMapSources*>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            ran = true;
            m_dialogTitle = dialog->windowTitle();
            dialog->Form()->browse->click();
            dialog->Form()->mapName->setText(name);
            dialog->Form()->ok->click();
        });
        p.Form()->newMapSource->click();
        QVERIFY(ran);
    }

private slots:
    void init() { QVERIFY(m_fx.Open()); }
    void cleanup() { m_fx.Close(); }

    // Names an older file kept with a line break or a tab (the map's in the
    // map file, the device's in data.xml): the "Map:" field, the hot points
    // and the link on the edit page and in the map window show them on one
    // line, whole, and a save of the unchanged page keeps them as held.
    void storedNamesOnOneLine()
    {
        m_fx.Close();
        TestTree::Profile profile = EmapTest::Profile();
        profile.devices[0].name = QStringLiteral("Gate\nyard");
        QVERIFY(m_fx.Open(profile));
        QVERIFY(LayTwoMaps());
        QByteArray text = TwoMaps();
        text.replace("name=\"Floor 1\"", "name=\"Floor\t1\"");
        text.replace("name=\"Floor 2\" posx", "name=\"Floor\n2\" posx");
        QVERIFY(WriteText(m_fx.MapInfo(), text));
        const MapItemKey gate = MakeMapItemKey(kGate, MAP_VIDEO_CHANNEL, 0);
        const MapItemKey link = MakeMapItemKey(10002, MAP_SUB_MAP, 0);
        const QStringList wanted = {QStringLiteral("Gate yard:1"), Tr("Map") + QStringLiteral(":Floor 2")};
        Page p;
        QVERIFY(p.Build());
        p.Open(0);
        QCOMPARE(p.Shown(), 10001);
        QLineEdit* name = p.Form()->m_leMapName;
        QCOMPARE(name->text(), QStringLiteral("Floor 1"));
        CEMapDlg viewer;
        viewer.resize(1000, 700);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        viewer.MapView()->ShowScene(10001);
        for (CMapView* view : {p.View(), viewer.MapView()}) {
            QVERIFY(view->m_pCurScene);
            CMapLabelItem* points[] = {view->m_pCurScene->Item(gate), view->m_pCurScene->Item(link)};
            for (int i = 0; i < 2; ++i) {
                QVERIFY(points[i]);
                QCOMPARE(points[i]->Text(), wanted[i]);
                // One line high, as wide as the whole text.
                QVERIFY(points[i]->boundingRect().height() < 2 * QFontMetrics(points[i]->font()).lineSpacing());
                QCOMPARE(int(points[i]->boundingRect().width()),
                         QFontMetrics(points[i]->font()).horizontalAdvance(wanted[i]) + 40);
            }
        }
        // The field draws the name as its one line would.
        const QImage shown = name->grab().toImage();
        const QString held = name->text();
        name->setText(QStringLiteral("Floor 1"));
        QVERIFY2(name->grab().toImage() == shown, "the tab shows as a space");
        name->setText(held);
        // Saved unchanged: the map file keeps the names as they were held.
        QVERIFY(p.page->Save());
        const QByteArray saved = ReadText(m_fx.MapInfo());
        TiXmlDocument doc;
        QVERIFY(ParseInto(doc, saved));
        QCOMPARE(QByteArray(MapFile::Section(doc, "IMGINFO")->FirstChildElement("IMG")->Attribute("name")),
                 QByteArray("Floor\t1"));
    }

    void freshUserAddsAndSaves()
    {
        Page p;
        QVERIFY(p.Build());
        QCOMPARE(p.Form()->mapSourceList->count(), 0);
        QVERIFY(p.View() && !p.View()->m_pCurScene);
        QVERIFY(p.Form()->m_leMapName->text().isEmpty());
        QCOMPARE(p.Form()->saveBtn->text(), Tr("Emap.Save"));
        QVERIFY(!QFile::exists(m_fx.MapInfo()));
        AddPicture(p, "hall.png", "Hall");
        QCOMPARE(p.Form()->mapSourceList->count(), 1);
        QCOMPARE(p.Form()->mapSourceList->item(0)->text(), QStringLiteral("Hall"));
        QCOMPARE(p.Form()->mapSourceList->item(0)->sizeHint(), QSize(130, 110));
        QVERIFY(p.page->Changed());
        QCOMPARE(p.page->GlobalId(), 10001);
        QVERIFY(LogLines().isEmpty());
        p.Form()->saveBtn->click();
        QCOMPARE(p.saves->count(), 1);
        QVERIFY(!p.page->Changed());
        QCOMPARE(ReadText(m_fx.MapInfo()),
                 QByteArray("<EMAPDATA>\n    <GlobalID id=\"10001\" />\n    <IMGINFO>\n        <IMG id=\"10001\" "
                            "name=\"Hall\" image=\"hall.png\" desc=\"\" parentid=\"0\" />\n    </IMGINFO>\n"
                            "    <MAPINFO />\n</EMAPDATA>\n"));
        QCOMPARE(LogLines(), QStringList{Tr("Tip.Edit emap configure!")});
        // Opening it makes its SCENE; its name shows.
        p.Open(0);
        QCOMPARE(p.Shown(), 10001);
        QCOMPARE(p.Form()->m_leMapName->text(), QStringLiteral("Hall"));
        QVERIFY(p.Scene(10001));
    }

    // The dialog of "Add picture" is titled so. A picture's name cut under
    // its picture is read whole under the pointer, with its description
    // below it when it has one; a name that fits shows only a description.
    void pictureNameWholeUnderThePointer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("desc");
        QTest::addColumn<QString>("tip");
        const QString longName = QStringLiteral("Ground floor east wing, stairs");
        QTest::newRow("cut, described") << longName << "Fire doors" << longName + "\nFire doors";
        QTest::newRow("cut") << longName << "" << longName;
        QTest::newRow("fits, described") << "Hall" << "Fire doors" << "Hall\nFire doors";
        QTest::newRow("fits") << "Hall" << "" << "";
    }
    void pictureNameWholeUnderThePointer()
    {
        QFETCH(QString, name);
        QFETCH(QString, desc);
        QFETCH(QString, tip);
        CCutTextTips::Install();
        Page p;
        QVERIFY(p.Build());
        m_dialogTitle.clear();
        const QString source = m_fx.tree->Root() + "/outside/hall.png";
        QVERIFY(WritePicture(source, 640, 480));
        m_fx.fileAnswer = source;
        DialogTest::WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<CEditMapSources*>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            m_dialogTitle = dialog->windowTitle();
            dialog->Form()->browse->click();
            dialog->Form()->mapName->setText(name);
            dialog->Form()->description->setPlainText(desc);
            dialog->Form()->ok->click();
        });
        p.Form()->newMapSource->click();
        QCOMPARE(m_dialogTitle, Tr("Emap.Add picture"));
        QListWidget* list = p.Form()->mapSourceList;
        QCOMPARE(list->count(), 1);
        QToolTip::hideText();
        QVERIFY(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
        const QRect cell = list->visualItemRect(list->item(0));
        QCOMPARE(ToolTips::Ask(list->viewport(), cell.center()), tip);
    }

    void mapsBuiltByDropsAndLinks()
    {
        QVERIFY(LayThreeMaps());
        Page p;
        QVERIFY(p.Build());
        CEMapDlg viewer;
        connect(p.page.get(), &CEMapEditPage::sig_updateMap, &viewer, &CEMapDlg::onUpdateMap);
        QCOMPARE(p.Form()->mapSourceList->count(), 3);
        QCOMPARE(p.page->GlobalId(), 10003);   // past the highest id, whatever GlobalID says
        p.Open(0);
        QCOMPARE(p.Shown(), 10001);
        QCOMPARE(p.Form()->m_leMapName->text(), QStringLiteral("Floor 1"));
        QVERIFY(!p.page->Changed());

        // A channel from the page's own device tree.
        CMyFilterTreeView* tree = p.Form()->m_deviceTreeView;
        CMyDeviceListModeModel* model = p.page->DeviceModel();
        QStandardItem* yard = model->FindDeviceItem(kYard, 1);
        QVERIFY(yard && yard->rowCount() == 2);
        std::unique_ptr<QMimeData> rows(model->mimeData({yard->child(1)->index()}));
        QVERIFY(p.View()->DropData(rows.get(), tree, QPoint(200, 200)));
        QVERIFY(p.View()->HotPoint(10001, kYard == 12 ? MakeMapItemKey(12, 1, 1) : 0));
        QVERIFY(p.page->Changed());

        // A picture dragged from the list onto the map: a link by id.
        int dragged = 0;
        m_fx.onDrag = [&](QDrag* drag) {
            ++dragged;
            const MyMimeData* data = qobject_cast<const MyMimeData*>(drag->mimeData());
            if (!data || data->ItemData().NodeType != NODE_MAP_PICTURE || data->text() != "Yard map"
                || drag->pixmap().width() != 25)
                return Qt::IgnoreAction;
            return p.View()->DropData(drag->mimeData(), drag->source(), QPoint(320, 150)) ? Qt::MoveAction
                                                                                            : Qt::IgnoreAction;
        };
        CListWidgetWithDrag* list = p.Form()->mapSourceList;
        const QPoint onThird = list->visualItemRect(list->item(2)).center();
        Mouse(list->viewport(), QEvent::MouseButtonPress, onThird, Qt::LeftButton, Qt::LeftButton);
        Mouse(list->viewport(), QEvent::MouseMove, onThird + QPoint(QApplication::startDragDistance() + 2, 0),
              Qt::NoButton, Qt::LeftButton);
        Mouse(list->viewport(), QEvent::MouseButtonRelease, onThird, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(dragged, 1);
        const MapItemKey link = MakeMapItemKey(10003, MAP_SUB_MAP, 0);
        QVERIFY(p.View()->HotPoint(10001, link));
        QCOMPARE(list->count(), 3);   // the entry stays
        QVERIFY(QByteArray(p.Scene(10001)->LastChild()->ToElement()->Attribute("name")) == "Yard map");

        // A click on the link without Ctrl opens nothing; with Ctrl, the
        // linked map after the press.
        p.Click(link);
        QCoreApplication::processEvents();
        QCOMPARE(p.Shown(), 10001);
        QTest::keyPress(p.page.get(), Qt::Key_Control);
        QVERIFY(p.page->CtrlDown());
        p.Click(link);
        QCOMPARE(p.Shown(), 10001);
        QTRY_COMPARE(p.Shown(), 10003);
        QCOMPARE(p.Form()->m_leMapName->text(), QStringLiteral("Yard map"));
        QVERIFY(p.Scene(10003));
        // Ctrl and a device hot point: nothing opens.
        p.Open(1);
        QCOMPARE(p.Shown(), 10002);
        p.Click(MakeMapItemKey(kYard, 1, 1));
        QCoreApplication::processEvents();
        QCOMPARE(p.Shown(), 10002);
        // A broken link: the prompt, Cancel keeps it, OK removes it.
        const MapItemKey broken = MakeMapItemKey(10009, MAP_SUB_MAP, 0);
        m_fx.answer = 0;
        p.Click(broken);
        QTRY_COMPARE(m_fx.prompts.size(), 1);
        QCOMPARE(m_fx.prompts.last().text, Tr("Tip.Map source error!"));
        QVERIFY(p.View()->HotPoint(10002, broken));
        m_fx.answer = 1;
        p.Click(broken);
        QTRY_VERIFY(!p.View()->HotPoint(10002, broken));
        QCOMPARE(m_fx.prompts.size(), 2);
        QVERIFY(!Print(p.Scene(10002)).contains("10009"));
        QTest::keyRelease(p.page.get(), Qt::Key_Control);
        QVERIFY(!p.page->CtrlDown());

        // The viewer shows map 10001 somewhere; a save keeps map and centre
        // and brings the new hot points.
        viewer.MapView()->ShowScene(10001);
        viewer.MapView()->on_moveCenterLeft();
        const QPoint centre = viewer.MapView()->m_centerPos;
        QCOMPARE(viewer.Tree()->topLevelItem(0)->childCount(), 3);
        p.Form()->saveBtn->click();
        QCOMPARE(p.saves->count(), 1);
        QCOMPARE(viewer.MapView()->m_pCurScene->m_mapId, 10001);
        QCOMPARE(viewer.MapView()->m_centerPos, centre);
        QCOMPARE(viewer.Tree()->topLevelItem(0)->childCount(), 5);
        QCOMPARE(viewer.Tree()->topLevelItemCount(), 3);
        QVERIFY(ReadText(m_fx.MapInfo()).contains("<IIMG id=\"10003\""));
        QVERIFY(!ReadText(m_fx.MapInfo()).contains("10009"));
    }

    // Removing the picture of Floor 2 (row 1) with Floor 2 or Floor 1 shown:
    // the removed map leaves the view, and the name field names the map
    // that is still shown, or none.
    void removingAPictureMarksThePage_data()
    {
        QTest::addColumn<int>("openRow");
        QTest::addColumn<int>("shownAfter");
        QTest::addColumn<QString>("nameAfter");
        QTest::newRow("the shown map") << 1 << 0 << QString();
        QTest::newRow("another map") << 0 << 10001 << QStringLiteral("Floor 1");
    }
    void removingAPictureMarksThePage()
    {
        QFETCH(int, openRow);
        QFETCH(int, shownAfter);
        QFETCH(QString, nameAfter);
        QVERIFY(LayTwoMaps());
        Page p;
        QVERIFY(p.Build());
        p.Open(openRow);
        QCOMPARE(p.Shown(), 10001 + openRow);
        m_fx.menuChoice = Tr("remove it");
        CListWidgetWithDrag* list = p.Form()->mapSourceList;
        Mouse(list->viewport(), QEvent::MouseButtonPress, list->visualItemRect(list->item(1)).center(),
              Qt::RightButton, Qt::RightButton);
        QCOMPARE(list->count(), 1);
        QCOMPARE(p.Shown(), shownAfter);
        QCOMPARE(p.Form()->m_leMapName->text(), nameAfter);
        QVERIFY(!p.Scene(10002));
        QVERIFY(!MapFile::FindImage(MapFile::Section(*p.page->Document(), "IMGINFO"), 10002));
        QVERIFY(p.Scene(10001) && Print(p.Scene(10001)).contains("<IIMG id=\"10002\""));
        QVERIFY(p.page->Changed());
        QVERIFY(QFile::exists(m_fx.Maps() + "/floor2.png"));
        // The menu comes once per right press.
        m_fx.menuChoice.clear();
        int menus = 0;
        connect(list, &CListWidgetWithDrag::itemRclicked, [&menus] { ++menus; });
        Mouse(list->viewport(), QEvent::MouseButtonPress, list->visualItemRect(list->item(0)).center(),
              Qt::RightButton, Qt::RightButton);
        QCOMPARE(menus, 1);
    }

    void clearAndRecover()
    {
        QVERIFY(LayTwoMaps());
        Page p;
        QVERIFY(p.Build());
        p.Form()->clearBtn->click();   // no map shown: nothing
        QVERIFY(!p.page->Changed());
        p.Open(0);
        p.Form()->clearBtn->click();
        QVERIFY(p.View()->m_pCurScene->Items().isEmpty());
        QVERIFY(p.Scene(10001)->NoChildren());
        QVERIFY(p.page->Changed());
        CMapView* before = p.View();
        p.Form()->backBtn->click();
        QVERIFY(p.View() != before);
        QCOMPARE(p.Shown(), 10001);
        QCOMPARE(p.View()->m_pCurScene->Items().size(), 3);
        QCOMPARE(p.View()->m_centerPos, QPoint(400, 300));
        QCOMPARE(p.Form()->mapSourceList->count(), 2);
        QVERIFY(!p.page->Changed());
        QCOMPARE(p.saves->count(), 0);
        QCOMPARE(ReadText(m_fx.MapInfo()), TwoMaps());
    }

    void leavingWithCancelDropsTheChanges()
    {
        QVERIFY(LayTwoMaps());
        Page p;
        QVERIFY(p.Build());
        AddPicture(p, "porch.png", "Porch");
        QCOMPARE(p.Form()->mapSourceList->count(), 3);
        QVERIFY(!p.View()->m_pCurScene);
        m_fx.answer = 0;
        p.page->onShowWaringMesaage();
        QCOMPARE(m_fx.PromptTexts(), QStringList{Tr("Tip.The map setting has changed,do you want to save now?")});
        // No map shown, yet the additions are gone with the mark.
        QCOMPARE(p.Form()->mapSourceList->count(), 2);
        QVERIFY(!p.page->Changed());
        QVERIFY(!MapFile::FindImage(MapFile::Section(*p.page->Document(), "IMGINFO"), 10003));
        p.page->onShowWaringMesaage();
        QCOMPARE(m_fx.prompts.size(), 1);
        QCOMPARE(p.saves->count(), 0);
        QCOMPARE(ReadText(m_fx.MapInfo()), TwoMaps());
    }

    void leavingWithOkSaves()
    {
        QVERIFY(LayTwoMaps());
        Page p;
        QVERIFY(p.Build());
        p.Open(1);
        p.Form()->clearBtn->click();
        m_fx.answer = 1;
        p.page->onShowWaringMesaage();
        QCOMPARE(p.saves->count(), 1);
        QVERIFY(!p.page->Changed());
        TiXmlDocument saved;
        QVERIFY(MapFile::Load(saved, m_fx.MapInfo()));
        QCOMPARE(Print(saved), Print(*p.page->Document()));
        QVERIFY(Print(saved).contains("<SCENE id=\"10002\" />"));
    }

    void failedSaveIsPromptedAndNotLogged()
    {
        QVERIFY(LayTwoMaps());
        Page p;
        QVERIFY(p.Build());
        p.Open(0);
        p.Form()->clearBtn->click();
        QVERIFY(QFile::remove(m_fx.MapInfo()));
        QVERIFY(QDir().mkpath(m_fx.MapInfo() + "/blocked"));   // a folder where the file belongs
        LogLines();
        p.Form()->saveBtn->click();
        QCOMPARE(m_fx.PromptTexts(), QStringList{SaveFailureWords(m_fx.MapInfo(), FileCause::InputOutput) + " "
                                                 + Tr("Tip.Saving the map failed!")});
        QCOMPARE(p.saves->count(), 0);
        QVERIFY(p.page->Changed());
        QVERIFY(LogLines().isEmpty());
        // Leaving with OK: the write fails again and the changes stay marked.
        m_fx.answer = 1;
        p.page->onShowWaringMesaage();
        QVERIFY(p.page->Changed());
        QVERIFY(p.View()->m_pCurScene->Items().isEmpty());
        QCOMPARE(p.saves->count(), 0);
    }

    // map.info cut in the middle, or damaged beside a copy of an earlier
    // damage: the page lists the pictures that stood whole before the cut
    // and shows the map of the first with its whole hot points (the cut
    // took the rest); a picture added takes an id above every picture id
    // that the file, whole or cut, and its kept copies name. The save keeps
    // the damaged bytes beside the file and writes the whole elements back
    // as the file held them, beside the new picture.
    void cutMapFile_data()
    {
        QTest::addColumn<QByteArray>("cutAfter");    // the two maps' file ends after this text
        QTest::addColumn<QByteArray>("earlierCopy"); // "map.info.bad" of an earlier damage
        QTest::addColumn<QStringList>("pictures");
        QTest::addColumn<int>("points");             // on the first map; -1: no picture
        QTest::newRow("inside a picture") << QByteArray("<IMG id=\"10002\" name=\"Flo") << QByteArray()
                                          << QStringList{"Floor 1"} << 0;
        QTest::newRow("between two pictures") << QByteArray("desc=\"ground\" parentid=\"0\" />\n") << QByteArray()
                                              << QStringList{"Floor 1"} << 0;
        QTest::newRow("inside a hot point of a map") << QByteArray("<IDEV id=\"10\" channel=\"1\" chan") << QByteArray()
                                                     << QStringList{"Floor 1", "Floor 2"} << 1;
        QTest::newRow("between two maps") << QByteArray("</SCENE>") << QByteArray() << QStringList{"Floor 1", "Floor 2"}
                                          << 3;
        // The last picture id cut: the ids named in the cut file and in the
        // copy of an earlier damage count.
        QTest::newRow("inside the last picture id, an earlier copy") << QByteArray("<GlobalID id=\"100") << TwoMaps()
                                                                     << QStringList() << -1;
    }
    void cutMapFile()
    {
        QFETCH(QByteArray, cutAfter);
        QFETCH(QByteArray, earlierCopy);
        QFETCH(QStringList, pictures);
        QFETCH(int, points);
        QVERIFY(LayTwoMaps());
        const QByteArray whole = TwoMaps();
        const int at = whole.indexOf(cutAfter);
        QVERIFY(at > 0);
        const QByteArray cut = whole.left(at + cutAfter.size());
        QVERIFY(WriteText(m_fx.MapInfo(), cut));
        if (!earlierCopy.isEmpty())
            QVERIFY(WriteText(m_fx.MapInfo() + ".bad", earlierCopy));

        Page p;
        QVERIFY(p.Build());
        QStringList listed;
        for (int i = 0; i < p.Form()->mapSourceList->count(); ++i)
            listed << p.Form()->mapSourceList->item(i)->text();
        QCOMPARE(listed, pictures);
        if (points >= 0) {
            p.Open(0);
            QCOMPARE(p.Shown(), 10001);
            QCOMPARE(p.View()->m_pCurScene->Items().size(), points);
        }
        AddPicture(p, "porch.png", "Porch");
        QCOMPARE(p.page->GlobalId(), 10003);
        p.Form()->saveBtn->click();
        QCOMPARE(p.saves->count(), 1);

        // The damaged bytes beside the file; an earlier copy as it was.
        QCOMPARE(ReadText(m_fx.MapInfo() + (earlierCopy.isEmpty() ? ".bad" : ".bad2")), cut);
        if (!earlierCopy.isEmpty())
            QCOMPARE(ReadText(m_fx.MapInfo() + ".bad"), earlierCopy);
        const QByteArray saved = ReadText(m_fx.MapInfo());
        QVERIFY2(saved.contains("<IMG id=\"10003\" name=\"Porch\""), saved.constData());
        static const QRegularExpression tag(QStringLiteral("<([A-Za-z][^<>]*?)\\s*/?>"));
        QSet<QString> wholeTags;
        for (auto it = tag.globalMatch(QString::fromUtf8(whole)); it.hasNext();)
            wholeTags.insert(it.next().captured(1));
        for (auto it = tag.globalMatch(QString::fromUtf8(saved)); it.hasNext();) {
            const QString t = it.next().captured(1);
            QVERIFY2(wholeTags.contains(t) || t.contains("Porch") || t.startsWith("GlobalID ") || t == "SCENE id=\"10001\"",
                     qPrintable(t + " is not a whole element of the file\n" + saved));
        }
        // Read again: whole, with the same pictures and the new one.
        TiXmlDocument again;
        QVERIFY(MapFile::Load(again, m_fx.MapInfo()));
        int images = 0;
        for (TiXmlElement* e = MapFile::Section(again, "IMGINFO")->FirstChildElement("IMG"); e; e = e->NextSiblingElement("IMG"))
            ++images;
        QCOMPARE(images, pictures.size() + 1);
    }

    void unsafePictureNamesAndAnUnchangedFile()
    {
        QVERIFY(WritePicture(CDataManager::Instance()->UserDirectory() + "/x.png", 50, 50));
        QVERIFY(WritePicture(m_fx.Maps() + "/sub/y.png", 50, 50));
        QVERIFY(WritePicture(m_fx.Maps() + "/ok.png", 50, 50));
        const QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<EMAPDATA>\n    <GlobalID id=\"10003\" />\n"
                                "    <IMGINFO>\n"
                                "        <IMG id=\"10001\" name=\"Up\" image=\"../x.png\" desc=\"\" parentid=\"0\" />\n"
                                "        <IMG id=\"10002\" name=\"Sub\" image=\"sub/y.png\" desc=\"\" parentid=\"0\" />\n"
                                "        <IMG id=\"10003\" name=\"Ok\" image=\"ok.png\" desc=\"&lt;b&gt;a&lt;/b&gt; &amp;&#x0A;b\" parentid=\"0\" />\n"
                                "    </IMGINFO>\n    <MAPINFO>\n        <SCENE id=\"10001\" />\n    </MAPINFO>\n"
                                "</EMAPDATA>\n";
        QVERIFY(WriteText(m_fx.MapInfo(), text));
        Page p;
        QVERIFY(p.Build());
        QCOMPARE(p.Form()->mapSourceList->count(), 1);
        // The description in the map's tool tip as typed, below the name,
        // tags and lines kept (a tip that looks like markup is drawn as such).
        const QString tip = p.Form()->mapSourceList->item(0)->toolTip();
        QTextDocument shown;
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        QCOMPARE(shown.toPlainText(), QStringLiteral("Ok\n<b>a</b> &\nb"));
        QVERIFY(p.View()->Scenes().isEmpty());   // the map of "../x.png" is not built
        p.Form()->saveBtn->click();
        QCOMPARE(ReadText(m_fx.MapInfo()), text);
    }
};

QTEST_MAIN(TestEmapEditor)
#include "tst_emap_editor.moc"
