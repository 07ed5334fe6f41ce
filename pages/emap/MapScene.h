#pragma once
// CMapScene: one map. The map picture as background (at 0, 0, with a margin
// of 500 units round it) and the map's hot points above it, built from the
// map's SCENE element and kept in a table by key. It adds the hot point of
// something dropped on the map, removes hot points together with their
// elements (close icon, clearing, a vanished device) and relays the hot
// points' clicks. A hot point whose element has no usable id, or whose key
// is already in the table, is not shown; its element stays in the document.
//
// Removal takes a hot point out of the scene and the table at once and
// deletes it later, so a removal asked for inside the hot point's own press
// never pulls the item from under it. Each removal emits itemChanged() and
// updateItems once.
//
// The map view keeps the scene's id and the set of its hot points whose
// alarm is on (m_activeAlarms). GUI thread only.

#include "pages/emap/MapFile.h"

#include <QGraphicsScene>
#include <QMap>
#include <QPixmap>
#include <QSet>

class CMapLabelItem;
class QGraphicsPixmapItem;
class QGraphicsWidget;
class TiXmlElement;

using MapItemTable = QMap<MapItemKey, QGraphicsWidget*>;

class CMapScene : public QGraphicsScene
{
    Q_OBJECT
public:
    // Margin round the picture, in scene units.
    static constexpr int kMargin = 500;

    CMapScene(QObject* parent, bool editable);
    ~CMapScene() override;

    // Shows the picture file (a bare name of the maps folder): the address
    // of the picture, or null when it cannot be read.
    QPixmap* LoadPicture(const QString& fileName);
    // The picture as an image already read (same result).
    QPixmap* SetPicture(const QImage& image);
    // Creates the hot points of the SCENE element and keeps the element.
    void LoadItems(TiXmlElement* sceneElement);
    // Adds the hot point of a dropped IDEV element (which the scene then
    // owns) or of a map picture's IMG element (a new IIMG is made) at (x,
    // y); false, with nothing changed, for a refused drop.
    bool AddElementItem(TiXmlElement* element, int x, int y);
    // Removes the device hot points whose device left the data store (not
    // those of a device this login could not know: its catalogue was not
    // read whole, and they stay).
    void RemoveMissingDevices();
    // Takes the SCENE element out of the map document and deletes it.
    void DetachElement();

    QPixmap* Picture() { return &m_picture; }
    MapItemTable& Items() { return m_items; }
    CMapLabelItem* Item(MapItemKey key) const;
    TiXmlElement* Element() const { return m_pElement; }
    bool Editable() const { return m_editable; }

    int m_mapId = -1;
    QSet<MapItemKey> m_activeAlarms;

public slots:
    void removeItem(quint64 key);
    void removeItem(QGraphicsItem* item);
    void removeAll();

signals:
    void itemClicked();
    void itemRClicked();
    void itemDoubleClicked();
    void itemClicked(quint64 key);
    void itemRClicked(quint64 key);
    void itemDoubleClicked(quint64 key);
    void itemClicked(void* item);
    void itemRClicked(void* item);
    void itemDoubleClicked(void* item);
    void itemChanged();
    void updateItems(MapItemTable& items);

protected:
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;

private:
    // Places, adds, connects and enters a new hot point.
    void Enter(CMapLabelItem* item, MapItemKey key, int x, int y);

    QPixmap m_picture;
    QGraphicsPixmapItem* m_pPictureItem = nullptr;
    TiXmlElement* m_pElement = nullptr;
    MapItemTable m_items;
    bool m_editable = false;
};
