/*
 * Builds and caches one scene per map, shows one of them at a time, and keeps the view's centre,
 * the slider's zoom and the thumbnail in step. Each way of switching maps ends in Show(), which
 * swaps the scene and then refills the thumbnail. Zoom buttons and wheel only move the slider,
 * whose valueChanged does the scaling. Drops become XML elements that the shown scene turns into
 * hot points. Alarms live in m_alarmKeys, apart from the scenes, so a rebuilt scene or a newly
 * dropped hot point can be started from that set.
 */
#include "pages/emap/MapView.h"

#include "ui_ContralPanel.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/XmlHelpers.h"
#include "pages/emap/MapLabelItem.h"
#include "pages/emap/Thumbnail.h"
#include "platform/DebugOutput.h"
#include "widgets/TreeItemNode.h"

#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTime>
#include <QWheelEvent>

#include <tinyxml.h>

#include <cmath>
#include <cstring>

namespace {

void AlarmLine(const char* what)
{
    // The temporary byte array lives until the end of this full expression, so constData() stays
    // valid for the call; do not split it into a stored pointer.
    DebugPrint("%s %s", QTime::currentTime().toString(QStringLiteral("mm:ss")).toLatin1().constData(), what);
}

} // namespace

CMapView::CMapView(bool editable, QWidget* parent)
    : QGraphicsView(parent)
    , m_centerPos(0, 0)
    , m_bEditable(editable)
{
    InitView();
}

CMapView::~CMapView()
{
    // The scenes are children of the view; the items go with them.
    setScene(nullptr);
}

void CMapView::InitView()
{
    MapFile::InitArt();
    setMouseTracking(true);
    setDragMode(QGraphicsView::ScrollHandDrag);
    // The hot points blit their looks and leave the painter as they found
    // it, inside their bounds: no state to save around each, no margin to
    // repaint around them.
    setOptimizationFlags(QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing);
    setAcceptDrops(true);
    CAppContext* hub = CAppContext::Instance();
    setStyleSheet(QStringLiteral("QGraphicsView{%1 border-top:1px solid %2;}")
                      .arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_CTGround")),
                           hub->Style().m_borderColorText));
    m_pCurScene = nullptr;
    m_pCurPicture = nullptr;
    m_pControlPanel = new QWidget(this);
    m_panel.reset(new Ui::ContralPanel);
    m_panel->setupUi(m_pControlPanel);
    m_pControlPanel->move(10, 10);
    // CenterOnPoint(), Show() and resizeEvent() use the thumbnail without a null check, so it has
    // to exist before any of them runs.
    m_pThumbnail = new CThumbnail(this);

    m_zoomValue = kZoomStart;
    m_panel->slider->setRange(kZoomMin, kZoomMax);
    // Set before valueChanged is connected below, so the start value does not run
    // on_zoomChanged().
    m_panel->slider->setValue(kZoomStart);
    connect(m_panel->up, &QToolButton::clicked, this, &CMapView::on_moveCenterUp);
    connect(m_panel->right, &QToolButton::clicked, this, &CMapView::on_moveCenterRight);
    connect(m_panel->down, &QToolButton::clicked, this, &CMapView::on_moveCenterDown);
    connect(m_panel->left, &QToolButton::clicked, this, &CMapView::on_moveCenterLeft);
    connect(m_panel->larger, &QToolButton::clicked, this, &CMapView::on_zoomLarger);
    connect(m_panel->smaller, &QToolButton::clicked, this, &CMapView::on_zoomSmaller);
    connect(m_panel->slider, &QSlider::valueChanged, this, &CMapView::on_zoomChanged);
    connect(m_pThumbnail, &CThumbnail::translateto, this, &CMapView::translateto);
}

// ---- the map cache --------------------------------------------------------

TiXmlElement* CMapView::FindImage(int id) const { return MapFile::FindImage(m_pImgInfoElem, id); }

QPoint CMapView::PictureCentre(const CMapScene* scene) const
{
    // Picture() has no const overload, hence the cast; the picture is only read. It lies at (0, 0)
    // in the scene, so half its size is already a scene position: 1601 x 900 gives (800, 450).
    const QPixmap* pic = const_cast<CMapScene*>(scene)->Picture();
    return QPoint(pic->width() / 2, pic->height() / 2);
}

CMapLabelItem* CMapView::HotPoint(int mapId, MapItemKey key) const
{
    const CMapScene* scene = m_scenes.value(mapId, nullptr);
    return scene ? scene->Item(key) : nullptr;
}

void CMapView::ConnectScene(CMapScene* scene)
{
    using SceneKeyed = void (CMapScene::*)(quint64);
    using ScenePointer = void (CMapScene::*)(void*);
    using ViewKeyed = void (CMapView::*)(quint64);
    using ViewPointer = void (CMapView::*)(void*);
    // The click signals are overloaded, so the casts pick the keyed and the pointer form; the
    // forms without arguments are not forwarded.
    connect(scene, SceneKeyed(&CMapScene::itemClicked), this, ViewKeyed(&CMapView::itemClicked));
    connect(scene, ScenePointer(&CMapScene::itemClicked), this, ViewPointer(&CMapView::itemClicked));
    connect(scene, SceneKeyed(&CMapScene::itemDoubleClicked), this, ViewKeyed(&CMapView::itemDoubleClicked));
    connect(scene, ScenePointer(&CMapScene::itemDoubleClicked), this, ViewPointer(&CMapView::itemDoubleClicked));
    connect(scene, SceneKeyed(&CMapScene::itemRClicked), this, ViewKeyed(&CMapView::itemRClicked));
    connect(scene, ScenePointer(&CMapScene::itemRClicked), this, ViewPointer(&CMapView::itemClicked));
    connect(scene, &CMapScene::itemChanged, this, &CMapView::mapChanged);
    connect(scene, &CMapScene::updateItems, m_pThumbnail, &CThumbnail::updateItems);
}

// Returns 0 on success and also for a null element, and -1 when the id, the picture entry or the
// picture file cannot be had. On -1 the cache and the view are as before and the element still
// belongs to the caller. With link the element becomes a child of MAPINFO, which then owns it, so
// pass link only for an element that has no parent yet.
int CMapView::setMapScene(TiXmlElement* element, bool link, bool show)
{
    if (!element)
        return 0;
    qint64 id = 0;
    if (!MapFile::ReadNumber(element, "id", INT_MIN, INT_MAX, &id))
        return -1;
    const TiXmlElement* image = FindImage(int(id));
    if (!image)
        return -1;
    std::unique_ptr<CMapScene> scene(new CMapScene(this, m_bEditable));
    scene->m_mapId = int(id);
    QPixmap* picture = scene->LoadPicture(MapFile::Text(image, "image"));
    if (!picture)
        return -1;
    // Set even when the scene is not shown. LoadMaps() relies on this to find a picture for the
    // thumbnail.
    m_pCurPicture = picture;
    scene->LoadItems(element);
    CMapScene* built = scene.release();
    if (show) {
        setScene(built);
        m_pCurScene = built;
    }
    CMapScene* earlier = m_scenes.value(built->m_mapId, nullptr);
    // The new scene replaces a cached one of the same id, so of two SCENE elements with one id the
    // later stays in the cache. The earlier scene is deleted only when it is not the current one;
    // with show, the view has already moved to the new scene.
    m_scenes.insert(built->m_mapId, built);
    if (earlier && earlier != m_pCurScene)
        delete earlier;
    m_centerPos = PictureCentre(built);
    CenterOnPoint(m_centerPos);
    if (link && m_pMapInfoElem)
        m_pMapInfoElem->LinkEndChild(element);
    // Connected only after the scene is filled, so nothing it emits while loading reaches
    // mapChanged() or the thumbnail.
    ConnectScene(built);
    ApplyAlarms(built);
    return 0;
}

// With detach the SCENE elements are taken out of the map document and deleted as well; without it
// the document keeps them.
void CMapView::ClearScenes(bool detach)
{
    // The view lets go of the scene, and the picture pointer is cleared, before the deletes:
    // m_pCurPicture points at a member of a scene and would dangle.
    setScene(nullptr);
    m_pCurScene = nullptr;
    m_pCurPicture = nullptr;
    while (!m_scenes.isEmpty()) {
        // Taken out of the cache before it is deleted, so no lookup can return a scene that is
        // being destroyed.
        CMapScene* scene = m_scenes.take(m_scenes.firstKey());
        if (detach)
            scene->DetachElement();
        delete scene;
    }
    m_pThumbnail->SetPixmap(QPixmap());
}

void CMapView::LoadMaps(TiXmlElement* mapInfo, TiXmlElement* imgInfo)
{
    // The elements stay: they belong to the document, not to this rebuild. The alarm set is left
    // alone too, and setMapScene() applies it to each new scene.
    ClearScenes(false);
    m_pMapInfoElem = mapInfo;
    m_pImgInfoElem = imgInfo;
    // link is false because these elements are already children of mapInfo. An element that fails
    // to load is skipped and the loop goes on.
    for (TiXmlElement* e = mapInfo ? mapInfo->FirstChildElement("SCENE") : nullptr; e;
         e = e->NextSiblingElement("SCENE"))
        setMapScene(e, false, false);
    // This is the picture of the scene built last. No scene is shown yet, and m_pCurScene stays
    // null until a switch.
    if (m_pCurPicture)
        m_pThumbnail->SetPixmap(*m_pCurPicture);
}

// The order matters. SetPixmap() computes the picture-to-thumbnail scales, SetItems() uses them to
// place the dots, UpdateThumbnailScale() sizes the frame from m_pCurPicture, and translate()
// centres the frame by that size. The zoom belongs to the view, so it carries over from map to
// map.
void CMapView::Show(CMapScene* scene, const QPoint& centre)
{
    setScene(scene);
    m_pCurScene = scene;
    m_pCurPicture = scene->Picture();
    m_centerPos = centre;
    CenterOnPoint(m_centerPos);
    m_pThumbnail->SetPixmap(*m_pCurPicture);
    m_pThumbnail->SetItems(scene->Items());
    UpdateThumbnailScale(viewport()->width());
    m_pThumbnail->translate(m_centerPos);
}

void CMapView::ShowScene(int mapId)
{
    CMapScene* scene = m_scenes.value(mapId, nullptr);
    if (!scene || scene == m_pCurScene)
        return;
    // Done before Show(), so the thumbnail gets its dots from the table without the vanished
    // devices.
    scene->RemoveMissingDevices();
    Show(scene, PictureCentre(scene));
}

// A position of exactly (0, 0) means the picture's centre. Unlike ShowScene(), this also recentres
// a scene that is already shown.
bool CMapView::switchMapScene(CMapScene* scene, QPointF pos)
{
    if (!scene)
        return false;
    Show(scene, pos == QPointF(0, 0) ? PictureCentre(scene) : pos.toPoint());
    return true;
}

bool CMapView::switchMapScene(int mapId, QPointF pos) { return switchMapScene(m_scenes.value(mapId, nullptr), pos); }

// Takes over the element when it returns true: it is linked into MAPINFO, or deleted because its
// map is already cached, so the caller must not touch it afterwards. On false the caller still
// owns it. The element must therefore not be part of the map document yet.
bool CMapView::switchMapScene(TiXmlElement* element)
{
    qint64 id = 0;
    if (!element || !MapFile::ReadNumber(element, "id", INT_MIN, INT_MAX, &id))
        return false;
    if (CMapScene* scene = m_scenes.value(int(id), nullptr)) {
        scene->RemoveMissingDevices();
        Show(scene, PictureCentre(scene));
        delete element;
        return true;
    }
    if (setMapScene(element, true, true) != 0)
        return false;
    // setMapScene() has set the scene and the centre but not filled the thumbnail; Show() does
    // that.
    Show(m_pCurScene, m_centerPos);
    return true;
}

void CMapView::RemoveScene(int mapId)
{
    CMapScene* scene = m_scenes.value(mapId, nullptr);
    if (!scene)
        return;
    if (scene == m_pCurScene) {
        setScene(nullptr);
        m_pCurScene = nullptr;
        m_pCurPicture = nullptr;
        m_pThumbnail->SetPixmap(QPixmap());
    }
    // The element goes while its scene still exists, since the scene holds the pointer to it.
    scene->DetachElement();
    m_scenes.remove(mapId);
    delete scene;
}

void CMapView::RefreshCurrentScene()
{
    if (m_pCurScene)
        m_pCurScene->RemoveMissingDevices();
}

// Moves the view and the thumbnail's frame together but leaves m_centerPos alone; callers that
// want the place remembered set it themselves.
void CMapView::CenterOnPoint(QPoint p)
{
    centerOn(p);
    m_pThumbnail->translate(p);
}

void CMapView::CenterOnPoint(qreal x, qreal y)
{
    centerOn(x, y);
    m_pThumbnail->translate(int(std::trunc(x)), int(std::trunc(y)));
}

// ---- drops ----------------------------------------------------------------

bool CMapView::AddMapItem(TiXmlElement* element, QPoint scenePos)
{
    qint64 id = 0;
    // Keys hold the id as an unsigned 32-bit number, so negative and larger ids are refused here.
    if (!element || !MapFile::ReadNumber(element, "id", 0, qint64(UINT32_MAX), &id) || !m_pCurScene)
        return false;
    if (std::strcmp(element->Value(), "IDEV") != 0 && id <= INT_MAX) {
        // A map that already leads back to the shown one is no sub-map of it.
        const CMapScene* target = m_scenes.value(int(id), nullptr);
        // Example: with map 3 shown, dropping the picture of map 7 is refused when map 7 already
        // has a sub-map hot point for map 3. Only this direct way back is checked.
        if (target && m_pCurScene->m_mapId >= 0
            && target->Item(MakeMapItemKey(uint32_t(m_pCurScene->m_mapId), MAP_SUB_MAP, 0)))
            return false;
    }
    if (!m_pCurScene->AddElementItem(element, scenePos.x(), scenePos.y()))
        return false;
    // The new hot point may belong to a device whose alarm is already on, so it has to start
    // blinking at once.
    ApplyAlarms(m_pCurScene);
    emit mapChanged();
    return true;
}

// True means that records were read while a map was shown, even if each of them was then skipped
// or refused. All records of one drop land on the same scene point.
bool CMapView::DropData(const QMimeData* data, const QObject* source, const QPoint& viewportPos)
{
    const QVector<Tree_Item_Node> nodes = ReadDroppedNodes(data, source);
    if (nodes.isEmpty() || !m_pCurScene)
        return false;
    const QPoint p = mapToScene(viewportPos).toPoint();
    CDataManager* store = CDataManager::Instance();
    for (const Tree_Item_Node& node : nodes) {
        if (node.NodeType == NODE_MAP_PICTURE) {
            // A picture's IMG element stays where it is, as the scene makes its own element from
            // it; nothing is released here, unlike for a device below.
            if (node.ID <= uint32_t(INT_MAX))
                AddMapItem(FindImage(int(node.ID)), p);
            continue;
        }
        if (node.NodeType != NODE_DEVICE && node.NodeType != NODE_CHANNEL)
            continue;
        DEVICE_INFO dev;
        if (node.ID > uint32_t(INT_MAX) || !store->CopyDevice(int(node.ID), dev))
            continue;
        std::unique_ptr<TiXmlElement> element(new TiXmlElement("IDEV"));
        XmlHelpers::SetUnsignedAttribute(element.get(), "id", uint32_t(dev.ID));
        XmlHelpers::SetUnsignedAttribute(element.get(), "channel", node.ChannelNo);
        // 1 marks a video channel and 0 an alarm input. A device row always counts as video; a
        // channel row is an alarm input when its Param is 0.
        XmlHelpers::SetUnsignedAttribute(element.get(), "channelType",
                                         node.NodeType == NODE_DEVICE ? 1u : (node.Param == 0 ? 0u : 1u));
        // On a refusal the unique_ptr still owns the element and deletes it at the end of this
        // pass.
        if (AddMapItem(element.get(), p))
            element.release(); // the map's SCENE element holds it now
    }
    return true;
}

void CMapView::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag of another program is not ours to read.
    if (!event->source()) {
        event->ignore();
        return;
    }
    QGraphicsView::dragEnterEvent(event);
}

void CMapView::dropEvent(QDropEvent* event)
{
    // The base class is not called, so neither the scene nor its items receive the drop event.
    if (DropData(event->mimeData(), event->source(), event->pos())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- zoom and pan ---------------------------------------------------------

void CMapView::on_moveCenterUp()
{
    // The step is in scene units, so the same click moves the picture further on the screen at a
    // higher zoom.
    m_centerPos.ry() -= kArrowStep;
    CenterOnPoint(m_centerPos);
}

void CMapView::on_moveCenterRight()
{
    m_centerPos.rx() += kArrowStep;
    CenterOnPoint(m_centerPos);
}

void CMapView::on_moveCenterDown()
{
    m_centerPos.ry() += kArrowStep;
    CenterOnPoint(m_centerPos);
}

void CMapView::on_moveCenterLeft()
{
    m_centerPos.rx() -= kArrowStep;
    CenterOnPoint(m_centerPos);
}

// Answers a click or drag in the thumbnail. CenterOnPoint() moves the thumbnail's frame in turn,
// but that emits nothing, so there is no loop.
void CMapView::translateto(QPoint point)
{
    m_centerPos = point;
    CenterOnPoint(point);
}

// The slider clamps to its range, and at the end of it emits no change.
void CMapView::on_zoomLarger() { m_panel->slider->setValue(int(std::trunc(m_zoomValue + 1))); }

void CMapView::on_zoomSmaller() { m_panel->slider->setValue(int(std::trunc(m_zoomValue - 1))); }

// Hands the thumbnail the ratio of the zoomed picture's width to the viewport's. A picture 1600
// wide at zoom 50 in a viewport 800 wide gives 2, so half of its width is visible; at zoom 49 it
// is about 1.78.
void CMapView::UpdateThumbnailScale(int viewportWidth)
{
    if (!m_pCurPicture || m_pCurPicture->isNull() || viewportWidth <= 0)
        return;
    m_pThumbnail->scaled(m_pCurPicture->width() * std::pow(kZoomStep, m_zoomValue - kZoomStart) / viewportWidth);
}

void CMapView::on_zoomChanged(int value)
{
    if (value == m_zoomValue || value < kZoomMin || value > kZoomMax || !m_pCurPicture)
        return;
    // scale() multiplies the present transform, so the factor covers only the difference: from 50
    // to 52 it is 1.125 squared, about 1.27. m_zoomValue must be updated after this line, not
    // before.
    const double f = std::pow(kZoomStep, value - m_zoomValue);
    scale(f, f);
    m_zoomValue = value;
    UpdateThumbnailScale(viewport()->width());
    m_pThumbnail->translate(m_centerPos);
    emit zoomChanged(value);
}

void CMapView::wheelEvent(QWheelEvent* event)
{
    // Whole notches of 120 eighths of a degree; a touchpad's small steps add
    // up, and a turn back takes them away again.
    m_wheelRest += event->angleDelta().y();
    // Integer division drops toward zero, so the rest keeps its sign. Three steps of 50 make 150:
    // one notch, with 30 left; a step of -50 then leaves -20. A positive notch lowers the slider
    // value.
    const int notches = m_wheelRest / 120;
    m_wheelRest -= notches * 120;
    if (notches != 0)
        m_panel->slider->setValue(int(std::trunc(m_zoomValue - notches)));
    event->accept();
}

void CMapView::mousePressEvent(QMouseEvent* event)
{
    m_mousePressPos = event->pos();
    QGraphicsView::mousePressEvent(event);
}

void CMapView::mouseReleaseEvent(QMouseEvent* event)
{
    // The hand drag scrolls the view without touching m_centerPos, so the centre is read back once
    // the base class has finished with the release.
    QGraphicsView::mouseReleaseEvent(event);
    // What the view shows now, whatever the zoom.
    m_centerPos = mapToScene(viewport()->rect().center()).toPoint();
    m_pThumbnail->translate(m_centerPos);
}

// QGraphicsView would derive its hint from the scene's size; calling the class above it avoids
// that.
QSize CMapView::sizeHint() const { return QAbstractScrollArea::sizeHint(); }

void CMapView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    const QSize s = viewport()->size();
    if (s.width() > 0)
        m_pThumbnail->SetAspectRatio(double(s.height()) / s.width());
    m_pThumbnail->move(s.width() - m_pThumbnail->width(), s.height() - m_pThumbnail->height());
    CenterOnPoint(m_centerPos);
    UpdateThumbnailScale(s.width());
    // Repeated because CenterOnPoint() placed the frame with its old size, and
    // UpdateThumbnailScale() has just changed that size.
    m_pThumbnail->translate(m_centerPos);
}

// ---- alarms ---------------------------------------------------------------

void CMapView::ApplyAlarms(CMapScene* scene)
{
    if (!scene)
        return;
    // Goes through the whole set, so after a drop it calls start() again on hot points that are
    // already blinking.
    for (MapItemKey key : qAsConst(m_alarmKeys)) {
        if (CMapLabelItem* point = scene->Item(key)) {
            point->start();
            scene->m_activeAlarms.insert(key);
        }
    }
}

// A channelType of -1 ends all alarms of the device. Otherwise state 1 turns the alarm on and any
// other value turns it off. The key is remembered even when no map holds it, so a hot point added
// later still starts.
void CMapView::on_emapAlarm(ulong device, int channel, int channelType, int state)
{
    if (channelType == -1) {
        AllAlarmMiss(device);
        return;
    }
    // Only alarm inputs and video channels have hot points.
    if ((channelType != MAP_ALARM_INPUT && channelType != MAP_VIDEO_CHANNEL) || device > UINT32_MAX
        || channel < 0 || uint32_t(channel) > kMaxMapChannel)
        return;
    const MapItemKey key = MakeMapItemKey(uint32_t(device), channelType, uint32_t(channel));
    if (state == 1) {
        m_alarmKeys.insert(key);
        const bool onShown = m_pCurScene && m_pCurScene->Item(key);
        // Read before MarkAlarm() adds this key: the view stays put if the shown map holds the
        // point or already has an alarm on.
        const bool shownBusy = m_pCurScene && !m_pCurScene->m_activeAlarms.isEmpty();
        if (!onShown && !shownBusy) {
            // The cache is ordered by map id, so among several maps holding the key the one with
            // the lowest id is shown.
            for (CMapScene* scene : qAsConst(m_scenes)) {
                if (CMapLabelItem* point = scene->Item(key)) {
                    switchMapScene(scene, point->pos());
                    break;
                }
            }
        }
        if (MarkAlarm(key, true))
            AlarmLine("Alarm accept");
        return;
    }
    m_alarmKeys.remove(key);
    if (MarkAlarm(key, false))
        AlarmLine("Alarm miss");
}

bool CMapView::MarkAlarm(MapItemKey key, bool on)
{
    bool found = false;
    for (CMapScene* scene : qAsConst(m_scenes)) {
        CMapLabelItem* point = scene->Item(key);
        if (!point)
            continue;
        if (on) {
            point->start();
            scene->m_activeAlarms.insert(key);
        } else {
            point->stop();
            scene->m_activeAlarms.remove(key);
        }
        found = true;
    }
    return found;
}

void CMapView::AllAlarmMiss(ulong device)
{
    for (auto it = m_alarmKeys.begin(); it != m_alarmKeys.end();) {
        // erase() returns the next position, so the iterator moves on only when nothing was
        // erased.
        if (MapKeyId(*it) == device)
            it = m_alarmKeys.erase(it);
        else
            ++it;
    }
    for (CMapScene* scene : qAsConst(m_scenes)) {
        for (auto it = scene->Items().constBegin(); it != scene->Items().constEnd(); ++it) {
            // The id in a sub-map key is a map's, which may equal the device's number, so those
            // hot points are passed over.
            if (MapKeyId(it.key()) != device || MapKeyKind(it.key()) == MAP_SUB_MAP)
                continue;
            if (CMapLabelItem* point = AsHotPoint(it.value()))
                point->stop();
            scene->m_activeAlarms.remove(it.key());
        }
    }
}
