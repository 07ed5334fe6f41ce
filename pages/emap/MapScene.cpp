/*
 * Keeps one map on view: its picture, and a table of hot points by key that mirrors the children
 * of the map's SCENE element. LoadItems fills the table and stores the element, which
 * AddElementItem needs before it accepts anything. Adding and removing hot points change the
 * document as well as the view, and signals then announce the change and hand out the new table.
 * Alarm entries leave together with their hot points.
 */
#include "pages/emap/MapScene.h"

#include "core/DataManager.h"
#include "pages/emap/MapLabelItem.h"
#include "platform/DebugOutput.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsSceneDragDropEvent>

#include <tinyxml.h>

#include <cstring>

CMapScene::CMapScene(QObject* parent, bool editable)
    : QGraphicsScene(parent)
    , m_editable(editable)
{
}

CMapScene::~CMapScene()
{
    // The items go with the scene; their elements stay in the document.
    m_items.clear();
}

QPixmap* CMapScene::LoadPicture(const QString& fileName)
{
    const QString path = MapFile::PicturePath(fileName);
    QImage image;
    QString problem;
    // On a failed read the picture on view stays as it is.
    if (path.isEmpty() || !MapFile::ReadPicture(path, &image, &problem)) {
        DebugPrint("Load picture from %s false! %s", fileName.toUtf8().constData(), problem.toUtf8().constData());
        return nullptr;
    }
    return SetPicture(image);
}

// The pointer returned is to the scene's own member, whose content the next picture replaces.
// Items of equal z value stack in the order they are added, so a picture set after the hot points
// would lie over them.
QPixmap* CMapScene::SetPicture(const QImage& image)
{
    m_picture = QPixmap::fromImage(image);
    if (m_picture.isNull())
        return nullptr;
    if (m_pPictureItem) {
        // The base version is named on purpose: this class's removeItem would delete the item too
        // and emit the change signals.
        QGraphicsScene::removeItem(m_pPictureItem);
        delete m_pPictureItem;
        m_pPictureItem = nullptr;
    }
    // The margin lies on all four sides, hence twice in width and height, and the picture's corner
    // stays at (0, 0).
    setSceneRect(-kMargin, -kMargin, m_picture.width() + 2 * kMargin, m_picture.height() + 2 * kMargin);
    m_pPictureItem = addPixmap(m_picture);
    m_pPictureItem->setPos(0, 0);
    return &m_picture;
}

CMapLabelItem* CMapScene::Item(MapItemKey key) const { return AsHotPoint(m_items.value(key, nullptr)); }

// ConnectToScene finds the scene through the item, so addItem comes first. The callers have
// checked that the key is free; insert would otherwise replace the entry and leave the older item
// on view without one.
void CMapScene::Enter(CMapLabelItem* item, MapItemKey key, int x, int y)
{
    item->setPos(x, y);
    addItem(item);
    item->ConnectToScene();
    item->m_key = key;
    m_items.insert(key, item);
}

void CMapScene::LoadItems(TiXmlElement* sceneElement)
{
    for (TiXmlElement* child = sceneElement ? sceneElement->FirstChildElement() : nullptr; child;
         child = child->NextSiblingElement()) {
        const bool device = std::strcmp(child->Value(), "IDEV") == 0;
        if (!device && std::strcmp(child->Value(), "IIMG") != 0)
            continue;
        MapItemKey key = 0;
        // An element without a usable id, or a second one of a key, stays
        // in the document unshown: its close icon would remove another's.
        if (!MapFile::ElementKey(child, &key) || m_items.contains(key))
            continue;
        qint64 x = 0, y = 0;
        MapFile::ReadNumber(child, "posx", INT_MIN, INT_MAX, &x);
        MapFile::ReadNumber(child, "posy", INT_MIN, INT_MAX, &y);
        CMapLabelItem* item = device ? new CMapLabelItem(child, m_editable) : new CMapImageItem(child, m_editable);
        Enter(item, key, int(x), int(y));
    }
    // With a null element nothing is loaded, and AddElementItem refuses new hot points from then
    // on.
    m_pElement = sceneElement;
}

// A device element is linked into the map and belongs to the document after true; after false it
// is still the caller's. A picture element is only read, and a new IIMG is made from it. A null
// element just sends out the table.
bool CMapScene::AddElementItem(TiXmlElement* element, int x, int y)
{
    if (!element) {
        emit updateItems(m_items);
        return true;
    }
    if (!m_pElement)
        return false;
    const bool device = std::strcmp(element->Value(), "IDEV") == 0;
    qint64 id = 0;
    if (!MapFile::ReadNumber(element, "id", 0, qint64(UINT32_MAX), &id))
        return false;
    // A link's key has no channel, so each map can be linked once: picture 10003 gives 10003 in
    // the high half and 2 << 30 in the low half.
    MapItemKey key = MakeMapItemKey(uint32_t(id), MAP_SUB_MAP, 0);
    if (device && !MapFile::ElementKey(element, &key))
        return false;
    if (m_items.contains(key))
        return false;
    // A map gets no link to itself.
    qint64 own = -1;
    if (!device && MapFile::ReadNumber(m_pElement, "id", &own) && own == id)
        return false;
    CMapLabelItem* item = nullptr;
    if (device) {
        element->SetAttribute("posx", x);
        element->SetAttribute("posy", y);
        item = new CMapLabelItem(element, m_editable);
        m_pElement->LinkEndChild(element);
    } else {
        TiXmlElement* link = new TiXmlElement("IIMG");
        link->SetAttribute("id", int(id));
        link->SetAttribute("posx", x);
        link->SetAttribute("posy", y);
        if (const char* name = element->Attribute("name"))
            link->SetAttribute("name", name);
        m_pElement->LinkEndChild(link);
        item = new CMapImageItem(link, m_editable);
    }
    Enter(item, key, x, y);
    emit updateItems(m_items);
    return true;
}

void CMapScene::RemoveMissingDevices()
{
    // The keys first: removing erases from the table.
    QList<MapItemKey> gone;
    CDataManager* store = CDataManager::Instance();
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
        if (MapKeyKind(it.key()) == MAP_SUB_MAP)
            continue;
        const uint32_t device = MapKeyId(it.key());
        // The device is only tested for being there, and the reference is released at once.
        DEVICE_INFO* dev = device <= uint32_t(INT_MAX) ? store->GetDevice(int(device)) : nullptr;
        if (dev)
            dev->Release();
        else if (store->StandingOf(device) == DeviceStanding::Gone)
            gone.append(it.key());
        // A device this login could not know (its catalogue was not read
        // whole) keeps its hot points, labelled with its id.
    }
    for (MapItemKey key : gone)
        removeItem(quint64(key));
}

// Deletes the map's element while the hot points stay on view; their pointers are cleared so that
// a drag cannot write into deleted elements.
void CMapScene::DetachElement()
{
    if (!m_pElement)
        return;
    MapFile::DetachElement(m_pElement);
    m_pElement = nullptr;
    // The hot points' elements went with it.
    for (QGraphicsWidget* w : m_items)
        if (CMapLabelItem* item = AsHotPoint(w))
            item->ForgetElement();
}

void CMapScene::removeItem(quint64 key)
{
    // A second queued request for the same key, as after two quick presses on the close icon, ends
    // here without signals.
    if (!m_items.contains(key))
        return;
    QGraphicsWidget* item = m_items.take(key);
    m_activeAlarms.remove(key);
    removeItem(static_cast<QGraphicsItem*>(item));
}

void CMapScene::removeItem(QGraphicsItem* item)
{
    if (item && item->scene() == this) {
        if (CMapLabelItem* point = AsHotPoint(item)) {
            point->DetachElement();
            // After removal by key the entry is already gone. The comparison also keeps the entry
            // of another hot point that holds the same key.
            if (m_items.value(point->m_key, nullptr) == point) {
                m_items.remove(point->m_key);
                m_activeAlarms.remove(point->m_key);
            }
            point->stop();
            point->hide();
            QGraphicsScene::removeItem(point);
            // Deletion waits for the event loop, as the hot point may still be inside one of its
            // own handlers.
            point->deleteLater();
        } else {
            // Cleared so that SetPicture does not delete the picture item a second time.
            if (item == m_pPictureItem)
                m_pPictureItem = nullptr;
            QGraphicsScene::removeItem(item);
            delete item;
        }
    }
    emit itemChanged();
    emit updateItems(m_items);
}

void CMapScene::removeAll()
{
    // Works on a copy of the keys, since each removal changes the table. The picture stays, and
    // the signals go out once per hot point.
    const QList<MapItemKey> keys = m_items.keys();
    for (MapItemKey key : keys)
        removeItem(quint64(key));
}

// The base version ignores a move that no item below takes, and the view would then refuse the
// drop.
void CMapScene::dragMoveEvent(QGraphicsSceneDragDropEvent* event) { event->accept(); }
