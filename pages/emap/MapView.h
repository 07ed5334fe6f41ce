#pragma once
// CMapView: the graphics view through which the viewer window (read-only)
// and the editor page (editable) show maps. It keeps a cache of map scenes,
// one per SCENE element of the owner's MAPINFO, shows one at a time, zooms
// (slider panel, buttons, wheel) and pans (hand drag, arrows, thumbnail),
// turns drops of device-tree rows and map pictures into hot points, and
// shows alarms: a device channel whose alarm is on blinks on every map that
// holds it, and the view switches to its map unless the map it shows has an
// alarm of its own on.
//
// Alarms are kept as a set of keys (device, kind, channel) that are on, and
// per map the keys of its hot points that blink; a rebuild of the maps
// (LoadMaps) starts the blinking of every alarm still on again. An alarm on
// no map changes nothing on the screen.
//
// Drops are read only through the kit's reader of dropped records, which
// takes drags of this process alone: device rows (a device stands for its
// video channel 0, a channel row for its video channel or alarm input) and
// map pictures (by their picture id). GUI thread only.

#include "pages/emap/MapScene.h"

#include <QGraphicsView>
#include <QMap>
#include <QPoint>
#include <QSet>

#include <memory>

namespace Ui {
class ContralPanel;
}
class CMapLabelItem;
class CThumbnail;
class QMimeData;
class TiXmlElement;

class CMapView : public QGraphicsView
{
    Q_OBJECT
public:
    static constexpr int kZoomMin = 1;
    static constexpr int kZoomMax = 100;
    static constexpr int kZoomStart = 50;
    static constexpr double kZoomStep = 1.125;
    static constexpr int kArrowStep = 50;

    CMapView(bool editable, QWidget* parent = nullptr);
    ~CMapView() override;

    // Clears the cache and builds one scene per SCENE element of mapInfo,
    // showing none.
    void LoadMaps(TiXmlElement* mapInfo, TiXmlElement* imgInfo);
    TiXmlElement* FindImage(int id) const;
    void ShowScene(int mapId);
    void RemoveScene(int mapId);
    void ClearScenes(bool detach);
    void RefreshCurrentScene();
    void CenterOnPoint(QPoint p);
    void CenterOnPoint(qreal x, qreal y);
    bool AddMapItem(TiXmlElement* element, QPoint scenePos);
    // A drop's payload at a viewport point (dropEvent hands every drop
    // here): true when it was taken as a move. source: the drag's source,
    // null for a drag of another process (refused).
    bool DropData(const QMimeData* data, const QObject* source, const QPoint& viewportPos);

    CMapScene* Scene(int mapId) const { return m_scenes.value(mapId, nullptr); }
    const QMap<int, CMapScene*>& Scenes() const { return m_scenes; }
    CThumbnail* Thumbnail() const { return m_pThumbnail; }
    QWidget* ControlPanel() const { return m_pControlPanel; }
    Ui::ContralPanel* Panel() const { return m_panel.get(); }
    double ZoomValue() const { return m_zoomValue; }
    // Every alarm that is on (device, kind, channel keys).
    const QSet<MapItemKey>& ActiveAlarms() const { return m_alarmKeys; }
    // The hot point of a key on a map, or null.
    CMapLabelItem* HotPoint(int mapId, MapItemKey key) const;
    // The same room whatever map is shown: a map's picture never asks its
    // page for more (a large picture squeezed the editor's device tree and
    // pushed its buttons off the page); the view scrolls instead.
    QSize sizeHint() const override;

    double m_zoomValue = kZoomStart;
    QPixmap* m_pCurPicture = nullptr;
    CMapScene* m_pCurScene = nullptr;
    QPoint m_centerPos;
    QPoint m_mousePressPos;

signals:
    void mapChanged();
    void zoomChanged(int value);
    void itemClicked(quint64 key);
    void itemRClicked(quint64 key);
    void itemDoubleClicked(quint64 key);
    void itemClicked(void* item);
    void itemRClicked(void* item);
    void itemDoubleClicked(void* item);

public slots:
    void on_moveCenterUp();
    void on_moveCenterRight();
    void on_moveCenterDown();
    void on_moveCenterLeft();
    void translateto(QPoint point);
    void on_zoomLarger();
    void on_zoomSmaller();
    void on_zoomChanged(int value);
    void on_emapAlarm(ulong device, int channel, int channelType, int state);
    void AllAlarmMiss(ulong device);
    int setMapScene(TiXmlElement* element, bool link = true, bool show = true);
    bool switchMapScene(TiXmlElement* element);
    bool switchMapScene(CMapScene* scene, QPointF pos);
    bool switchMapScene(int mapId, QPointF pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void InitView();
    // Shows a cached scene centred on a point (the picture's centre for
    // (0, 0)), the thumbnail following.
    void Show(CMapScene* scene, const QPoint& centre);
    // Starts the hot points of every alarm that is on on a scene.
    void ApplyAlarms(CMapScene* scene);
    // Starts (on) or stops the key's hot point on every cached map; true when
    // a map holds one.
    bool MarkAlarm(MapItemKey key, bool on);
    void ConnectScene(CMapScene* scene);
    void UpdateThumbnailScale(int viewportWidth);
    QPoint PictureCentre(const CMapScene* scene) const;

    std::unique_ptr<Ui::ContralPanel> m_panel;
    QMap<int, CMapScene*> m_scenes;
    QWidget* m_pControlPanel = nullptr;
    CThumbnail* m_pThumbnail = nullptr;
    TiXmlElement* m_pMapInfoElem = nullptr;
    TiXmlElement* m_pImgInfoElem = nullptr;
    bool m_bEditable = false;
    QSet<MapItemKey> m_alarmKeys;
    // Wheel rotation not yet a whole notch (eighths of a degree).
    int m_wheelRest = 0;
};
