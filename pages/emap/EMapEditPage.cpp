/*
 * Edits the map document of the logged-in user in memory and writes it on request. LoadMapData
 * parses the file into m_pDoc, fills the picture list from it and hands its sections to the map
 * view, so list entries and scenes point straight into that document and must go before it does.
 * Opening a picture, placing points and removing pictures all change this one tree and raise
 * m_bChanged. Save writes the tree and lowers the mark, while on_backBtn_clicked drops view and
 * document and loads again. Ctrl, tracked by the key handlers, turns a click on a link into a map
 * change.
 */
#include "pages/emap/EMapEditPage.h"

#include "ui_EMapEditPage.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/FailedSave.h"
#include "core/Tr.h"
#include "pages/emap/EMapPorts.h"
#include "pages/emap/EditMapSources.h"
#include "pages/emap/MapFile.h"
#include "pages/emap/MapLabelItem.h"
#include "pages/emap/MapPictureList.h"
#include "pages/emap/MapView.h"
#include "pages/live/MyDeviceListModel.h"
#include "widgets/FieldLimit.h"
#include "widgets/PlainText.h"

#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <tinyxml.h>

#include <cstring>

namespace {

// The stored name, or the translation of missingKey when the element is null or has no name. The
// two ways of opening a map pass different keys.
QString Name(const TiXmlElement* image, const char* missingKey)
{
    const QString name = MapFile::Text(image, "name");
    return name.isEmpty() ? Tr(missingKey) : name;
}

} // namespace

CEMapEditPage::CEMapEditPage(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::CEMapEditPage)
{
    // setupUi also connects the slots named on_<object>_<signal> by their names. Renaming a widget
    // or such a slot breaks the connection without a compile error.
    m_ui->setupUi(this);
    // LoadMapData builds a view only while this pointer is null, so it has to be null before the
    // first load.
    m_pMapView = nullptr;
    PlaceDeviceTree();
    LoadMapData();
    SetTexts();
    m_bCtrlDown = false;
    m_bChanged = false;
    ApplyStyle();
}

// The view is a child widget. Left to Qt it would be destroyed by the base class, after the
// members and with them the document.
CEMapEditPage::~CEMapEditPage()
{
    // The view's scenes point into the document: the view goes first.
    delete m_pMapView;
    m_pMapView = nullptr;
}

// With zero spacing in the style the form's own arrangement stays. Otherwise the device tree moves
// to column 0 and the map side to column 1.
void CEMapEditPage::PlaceDeviceTree()
{
    if (CAppContext::Instance()->Style().m_leftRightSpacing == 0)
        return;
    m_ui->gridLayout->removeWidget(m_ui->m_deviceTreeView);
    m_ui->gridLayout->removeWidget(m_ui->widget);
    m_ui->gridLayout->addWidget(m_ui->m_deviceTreeView, 0, 0);
    m_ui->gridLayout->addWidget(m_ui->widget, 0, 1);
}

// The form's texts are themselves the translation keys, so this may run only once: a second run
// would look up words already translated.
void CEMapEditPage::SetTexts()
{
    for (QLabel* label : {m_ui->label_3, m_ui->label, m_ui->label_2})
        label->setText(Tr(label->text()));
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(m_ui->newMapSource),
                               static_cast<QAbstractButton*>(m_ui->saveBtn),
                               static_cast<QAbstractButton*>(m_ui->clearBtn),
                               static_cast<QAbstractButton*>(m_ui->backBtn)})
        b->setText(Tr(b->text()));
}

void CEMapEditPage::ApplyStyle()
{
    CAppContext* hub = CAppContext::Instance();
    for (CPictureButton* b : {m_ui->saveBtn, m_ui->clearBtn, m_ui->backBtn}) {
        // The sizes start at 0, so a button keeps the form's size unless the style yields both a
        // width and a height.
        int w = 0, h = 0;
        b->setStyleSheet(hub->ToolButtonStyleSheet(QStringLiteral("MainWig_Operate_Btn"), w, h, false, false));
        if (w > 0 && h > 0)
            b->setFixedSize(w, h);
    }
    const QString title = hub->StyleValue(QStringLiteral("/MultiView/TITLE_BKGround"));
    // The captions take their bar's face, not a box of the program's own
    // background each.
    m_ui->title->setStyleSheet(QStringLiteral("QWidget#title{%1}QWidget#title QLabel{background:transparent;}").arg(title));
    m_ui->mid->setStyleSheet(QStringLiteral("QWidget#mid{%1}QWidget#mid QLabel{background:transparent;}").arg(title));
    m_ui->mapSourceList->setStyleSheet(hub->StyleValue(QStringLiteral("/MultiView/MAIN_CTGround"))
                                       + QStringLiteral("border:0px"));
    m_ui->bottom->setStyleSheet(
        QStringLiteral("QWidget#bottom{%1}").arg(hub->StyleValue(QStringLiteral("/MultiView/TAIL_BKGround"))));
}

// Runs at construction and again on each recover. The form's widgets survive a reload but the
// document and the view don't, which decides what is rebuilt here and what is set up once.
void CEMapEditPage::LoadMapData()
{
    // The entries hold raw pointers to elements of the old document, so they go before m_pDoc is
    // replaced below.
    m_ui->mapSourceList->clear();
    std::unique_ptr<CMyDeviceListModeModel> model(new CMyDeviceListModeModel(15));
    // The tree view gets the new model before the move frees the old one, so it never points to a
    // deleted model.
    m_ui->m_deviceTreeView->setModel(model.get());
    m_model = std::move(model);
    m_ui->m_deviceTreeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_ui->m_deviceTreeView->header()->setStretchLastSection(false);

    m_pDoc.reset(new TiXmlDocument);
    // The result isn't needed: even after a failed load the document holds the three sections. The
    // guard notes how the load went, and Save later writes through the same guard.
    MapFile::Load(*m_pDoc, MapFile::FilePath(), &m_guard);
    // Has to come before the view is built, because it sets the section pointers that LoadMaps
    // receives.
    FillPictureList();

    if (!m_pMapView) {
        m_pMapView = new CMapView(true, this);
        m_pMapView->LoadMaps(m_pMapInfo, m_pImgInfo);
        m_ui->mapviewLayout->addWidget(m_pMapView);
        connect(m_pMapView, qOverload<void*>(&CMapView::itemClicked), this, &CEMapEditPage::mapItemClicked);
        connect(m_pMapView, &CMapView::mapChanged, this, &CEMapEditPage::onMapChanged);
    }
    // The list outlives a reload, so it is connected once; a second connection would open the menu
    // twice for one click. The view's connections are made anew with each view, as the old ones
    // ended with it.
    if (!m_bListConnected) {
        connect(m_ui->mapSourceList, &CListWidgetWithDrag::itemRclicked, this, &CEMapEditPage::listItemRclicked);
        m_bListConnected = true;
    }
    // Set on each load, so a reload picks up a drag port installed since.
    m_ui->mapSourceList->SetDragRunner(EMap::Ports().runDrag);
}

// False means the picture has no entry, because its file name was refused or the file can't be
// read. Its element stays in the document either way. The entry only borrows the element, which
// the document owns.
bool CEMapEditPage::AddListEntry(TiXmlElement* image)
{
    QImage picture;
    const QString path = MapFile::PicturePath(MapFile::Text(image, "image"));
    if (path.isEmpty() || !MapFile::ReadPicture(path, &picture))
        return false;
    const QPixmap icon = QPixmap::fromImage(picture.scaled(130, 90, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    CMyListWidgetItem* entry = new CMyListWidgetItem(QIcon(icon), MapFile::Text(image, "name"));
    entry->m_pElement = image;
    // The name under the picture may be cut: a picture with a description
    // shows its whole name above it in its tip; one without shows its whole
    // name in the tip of a cut name, as every list does.
    const QString desc = MapFile::Text(image, "desc");
    if (!desc.isEmpty())
        entry->setToolTip(PlainToolTip(OneLineText(entry->text()) + QLatin1Char('\n') + desc));
    // The icon is 130 by 90, which leaves 20 pixels of height for the name.
    entry->setSizeHint(QSize(130, 110));
    m_ui->mapSourceList->addItem(entry);
    return true;
}

void CEMapEditPage::FillPictureList()
{
    m_pImgInfo = MapFile::Section(*m_pDoc, "IMGINFO");
    for (TiXmlElement* e = m_pImgInfo ? m_pImgInfo->FirstChildElement("IMG") : nullptr; e;
         e = e->NextSiblingElement())
        AddListEntry(e);
    m_pGlobalId = MapFile::Section(*m_pDoc, "GlobalID");
    // A missing or out-of-range number leaves this start value in place, so the cast to int below
    // can't lose anything.
    qint64 id = MapFile::kFirstGlobalId;
    MapFile::ReadNumber(m_pGlobalId, "id", INT_MIN, INT_MAX, &id);
    // New ids go past every id of the file, whatever GlobalID says, and past
    // every picture id that a damaged file or a kept copy of one names.
    m_globalId = qMax(qMax(int(id), MapFile::HighestImageId(m_pImgInfo)), MapFile::HighestStoredId(MapFile::FilePath()));
    m_pMapInfo = MapFile::Section(*m_pDoc, "MAPINFO");
}

void CEMapEditPage::on_newMapSource_clicked()
{
    CEditMapSources dialog(nullptr);
    if (dialog.exec() != QDialog::Accepted || !m_pImgInfo || !m_pGlobalId)
        return;
    // One more step would overflow the int, so no picture is added once the ids are used up.
    if (m_globalId == INT_MAX)
        return;
    TiXmlElement* image = new TiXmlElement("IMG");
    ++m_globalId;
    image->SetAttribute("id", m_globalId);
    image->SetAttribute("name", dialog.m_name.toUtf8().constData());
    image->SetAttribute("image", dialog.m_path.toUtf8().constData());
    image->SetAttribute("desc", dialog.m_desc.toUtf8().constData());
    image->SetAttribute("parentid", 0);
    // The document owns the element from here on. GlobalID moves with it, so the highest id given
    // out is saved too.
    m_pImgInfo->LinkEndChild(image);
    m_pGlobalId->SetAttribute("id", m_globalId);
    if (AddListEntry(image))
        m_bChanged = true;
}

void CEMapEditPage::on_mapSourceList_itemActivated(QListWidgetItem* item)
{
    // Only entries of the list's own item class carry a picture element; for another item the cast
    // gives null and nothing opens.
    if (CMyListWidgetItem* entry = dynamic_cast<CMyListWidgetItem*>(item))
        switchMapScene(entry->m_pElement);
}

// A picture and its map share one id. An id missing or outside int opens nothing.
void CEMapEditPage::switchMapScene(TiXmlElement* image)
{
    qint64 id = 0;
    if (!m_pMapView || !MapFile::ReadNumber(image, "id", INT_MIN, INT_MAX, &id))
        return;
    ShowMap(image, int(id), "get map's name failed!");
}

void CEMapEditPage::ShowMap(const TiXmlElement* image, int id, const char* missingNameKey)
{
    // The element only asks for a map by its id. If the view accepts it, it is no longer this
    // function's to free; if the view refuses, it is deleted here and the name field keeps its
    // text.
    TiXmlElement* scene = new TiXmlElement("SCENE");
    scene->SetAttribute("id", id);
    if (m_pMapView->switchMapScene(scene))
        FieldLimit::ShowStoredName(m_ui->m_leMapName, Name(image, missingNameKey));
    else
        delete scene;
}

// Acts only with Ctrl held and only on links to other maps (IIMG); clicks on device points end
// here.
void CEMapEditPage::mapItemClicked(void* item)
{
    CMapLabelItem* point = static_cast<CMapLabelItem*>(item);
    if (!m_bCtrlDown || !point || !m_pMapView || !m_pMapView->m_pCurScene)
        return;
    const TiXmlElement* element = point->GetElement();
    qint64 id = 0;
    if (!element || std::strcmp(element->Value(), "IIMG") != 0
        || !MapFile::ReadNumber(element, "id", INT_MIN, INT_MAX, &id))
        return;
    // Switching maps or removing the hot point waits until its press is over.
    const int mapId = m_pMapView->m_pCurScene->m_mapId;
    const quint64 key = point->m_key;
    QTimer::singleShot(0, this, [this, id, mapId, key] { FollowLink(int(id), mapId, key); });
}

void CEMapEditPage::FollowLink(int pictureId, int mapId, quint64 key)
{
    if (!m_pMapView)
        return;
    if (TiXmlElement* image = m_pMapView->FindImage(pictureId)) {
        ShowMap(image, pictureId, "Emap.Get map's name failed!");
        return;
    }
    // The linked picture no longer exists, so the operator is asked about the dead link, and only
    // the answer 1 removes it. The default prompt port answers 0 and so keeps it.
    const int answer = EMap::Ports().ask(Tr("Tip.Map source error!"), Tr("System.Prompt"), false, 0);
    // The prompt can run an event loop in which the view changes. The view is therefore checked
    // again, and scene and point are looked up afresh by id and key.
    if (answer != 1 || !m_pMapView)
        return;
    if (CMapScene* scene = m_pMapView->Scene(mapId))
        if (CMapLabelItem* point = scene->Item(key))
            scene->removeItem(static_cast<QGraphicsItem*>(point));
}

void CEMapEditPage::listItemRclicked(CMyListWidgetItem* item)
{
    if (!item)
        return;
    QMenu menu(m_ui->mapSourceList);
    QAction* remove = menu.addAction(Tr("remove it"));
    connect(remove, &QAction::triggered, this, &CEMapEditPage::removeMapSource);
    // The menu lives on this stack frame, so it must be finished when the port returns. Its action
    // may have deleted item by then, and nothing touches item afterwards.
    EMap::Ports().runMenu(&menu, QCursor::pos());
}

// Removes the current picture together with its map. The picture file itself stays in the maps
// folder.
void CEMapEditPage::removeMapSource()
{
    CMyListWidgetItem* entry = dynamic_cast<CMyListWidgetItem*>(m_ui->mapSourceList->currentItem());
    if (!entry)
        return;
    TiXmlElement* image = entry->m_pElement;
    qint64 id = 0;
    // The id is read while the element exists, because DetachElement frees it. The question
    // whether the map is shown also has to come before RemoveScene.
    if (m_pMapView && MapFile::ReadNumber(image, "id", INT_MIN, INT_MAX, &id)) {
        const bool shown = m_pMapView->m_pCurScene && m_pMapView->m_pCurScene->m_mapId == int(id);
        m_pMapView->RemoveScene(int(id));
        // The map that was shown is gone with its picture: the name field
        // no longer names it.
        if (shown)
            m_ui->m_leMapName->clear();
    }
    MapFile::DetachElement(image);
    // Deleting a list item takes it out of its list as well.
    delete entry;
    m_bChanged = true;
}

// The change mark falls, and the log line and the signal follow, only after a successful write. A
// caller that gets false still has all its changes in the document.
bool CEMapEditPage::Save()
{
    if (!m_pDoc || !MapFile::Save(*m_pDoc, MapFile::FilePath(), m_guard)) {
        const QString then = Tr("Tip.Saving the map failed!");
        EMap::Ports().ask(m_pDoc ? FailedSaveWords(MapFile::FilePath(), then) : then, Tr("System.Prompt"), true, 0);
        return false;
    }
    CAppContext::Instance()->PostOperationLog(Tr("Tip.Edit emap configure!"));
    m_bChanged = false;
    emit sig_updateMap();
    return true;
}

void CEMapEditPage::on_saveBtn_clicked() { Save(); }

void CEMapEditPage::onShowWaringMesaage()
{
    if (!m_bChanged)
        return;
    // An answer other than 1 discards the changes, including the 0 of the default prompt port.
    const int answer = EMap::Ports().ask(Tr("Tip.The map setting has changed,do you want to save now?"),
                                         Tr("System.Prompt"), false, 0);
    if (answer == 1) {
        // A failed write keeps the changes and their mark.
        Save();
        return;
    }
    on_backBtn_clicked();
    m_bChanged = false;
}

void CEMapEditPage::on_clearBtn_clicked()
{
    if (!m_pMapView || !m_pMapView->m_pCurScene)
        return;
    // Empties the shown map only; the picture list stays, and the file changes only with Save.
    m_pMapView->m_pCurScene->removeAll();
    m_bChanged = true;
}

void CEMapEditPage::on_backBtn_clicked()
{
    // With no map shown and no change there is nothing to recover, and the reload is spared.
    if (!m_pMapView || (!m_pMapView->m_pCurScene && !m_bChanged))
        return;
    // Read before the view is deleted, so the same map can be opened again after the reload; -1
    // stands for no map.
    const int shown = m_pMapView->m_pCurScene ? m_pMapView->m_pCurScene->m_mapId : -1;
    // The view first: its scenes point into the document.
    delete m_pMapView;
    // Without the null LoadMapData would keep the dangling pointer and build no new view.
    m_pMapView = nullptr;
    m_pDoc.reset();
    LoadMapData();
    if (shown >= 0)
        m_pMapView->ShowScene(shown);
    m_bChanged = false;
}

void CEMapEditPage::onMapChanged() { m_bChanged = true; }

void CEMapEditPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control)
        m_bCtrlDown = true;
    QWidget::keyPressEvent(event);
}

void CEMapEditPage::keyReleaseEvent(QKeyEvent* event)
{
    m_bCtrlDown = false;
    QWidget::keyReleaseEvent(event);
}
