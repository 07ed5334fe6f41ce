/*
 * Draws the hot points of a map and turns mouse input on them into signals and position changes.
 * Construction builds the caption from the element; SetText then derives the geometry from the
 * caption's width and reserves a row in the sheets that LookSheets shares out. paint fills that
 * row, or a picture of the hot point's own, on first need and copies from it afterwards. A press
 * records where a drag begins, moves shift the hot point, and the release writes the position back
 * into the element. ConnectToScene passes the signals on and has to follow the hot point's entry
 * into its scene.
 */
#include "pages/emap/MapLabelItem.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/emap/MapScene.h"
#include "pages/live/DeviceTreeData.h"
#include "widgets/PlainText.h"

#include <QGraphicsSceneMouseEvent>
#include <QHash>
#include <QImage>
#include <QVector>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <tinyxml.h>

#include <algorithm>
#include <vector>

namespace {

// The pictures of the three kinds and the close icon, loaded once.
const QPixmap& KindIcon(int kind)
{
    // Built at the first call, because a QPixmap needs the running QGuiApplication. A resource not
    // registered by then gives an empty picture that stays empty.
    static const QPixmap alarm(QStringLiteral(":/images/map_Alarm.png"));
    static const QPixmap camera(QStringLiteral(":/images/map_camera.png"));
    static const QPixmap scene(QStringLiteral(":/images/map_scene.png"));
    if (kind == MAP_SUB_MAP)
        return scene;
    return kind == MAP_ALARM_INPUT ? alarm : camera;
}

const QPixmap& CloseIcon()
{
    static const QPixmap close(CAppContext::Instance()->IconPath(QStringLiteral("close_white")));
    return close;
}

// Places for the white looks at rest of every hot point, in shared sheets:
// one sheet holds kRows looks of one width class, one under the other, so
// that the hot points of a map, drawn in the order they were made, read
// their looks from a few large images nearly in sequence. Widths are
// rounded up to kWidthStep; wider looks keep a picture of their own. GUI
// thread only.
class LookSheets
{
public:
    // Looks are 26 pixels high (see boundingRect), so a sheet is 64 * 26 = 1664 pixels high and 32
    // to 512 wide.
    static constexpr int kRows = 64;
    static constexpr int kWidthStep = 32;
    static constexpr int kMaxWidth = 512;

    static LookSheets& Instance()
    {
        static LookSheets sheets;
        return sheets;
    }

    // A cleared place for a look of a size: its sheet and row. False when
    // the look is too wide for a sheet.
    bool Take(QSize size, int* sheet, int* row)
    {
        // sheet and row are written on success only, so after a failure the caller's -1 still
        // stands.
        if (size.isEmpty() || size.width() > kMaxWidth)
            return false;
        // Rounding lets captions of similar length share a sheet: widths 129 to 160 all become
        // 160, for example (133 + 31) / 32 * 32 = 160.
        const QSize cls((size.width() + kWidthStep - 1) / kWidthStep * kWidthStep, size.height());
        QVector<Place>& free = m_free[Key(cls)];
        if (free.isEmpty()) {
            // The slot of a dropped sheet is used again. Slots are never erased from m_sheets,
            // since hot points hold their sheet by index.
            int index = 0;
            while (index < int(m_sheets.size()) && !m_sheets[index].image.isNull())
                ++index;
            if (index == int(m_sheets.size()))
                m_sheets.emplace_back();
            Sheet& added = m_sheets[index];
            added.image = QImage(cls.width(), cls.height() * kRows, QImage::Format_ARGB32_Premultiplied);
            if (added.image.isNull())
                return false;
            added.image.fill(Qt::transparent);
            added.cls = cls;
            added.used = 0;
            // Appended from the last row to the first, so that takeLast hands out row 0 first and
            // then goes down the sheet.
            for (int r = kRows - 1; r >= 0; --r)
                free.append({index, r});
        }
        const Place place = free.takeLast();
        Sheet& target = m_sheets[place.sheet];
        ++target.used;
        *sheet = place.sheet;
        *row = place.row;
        // A returned row still holds its former look. Source mode replaces those pixels with
        // transparent ones; the default mode would blend and change nothing.
        QPainter clear(&target.image);
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        clear.fillRect(Rect(place.sheet, place.row), Qt::transparent);
        return true;
    }

    // Takes back a row that Take handed out; each row may be given back once, as the count of the
    // sheet drops with every call.
    void Give(int sheet, int row)
    {
        if (sheet < 0 || sheet >= int(m_sheets.size()) || m_sheets[sheet].image.isNull())
            return;
        Sheet& s = m_sheets[sheet];
        QVector<Place>& free = m_free[Key(s.cls)];
        if (--s.used > 0) {
            free.append({sheet, row});
            return;
        }
        // The last look of the sheet went: the sheet goes too.
        s.image = QImage();
        // The dropped sheet's other rows leave the free list, or Take would hand out a place in an
        // image that is gone. The row given back now was never put on the list.
        free.erase(std::remove_if(free.begin(), free.end(), [sheet](const Place& p) { return p.sheet == sheet; }),
                   free.end());
    }

    QImage& Image(int sheet) { return m_sheets[sheet].image; }
    QRect Rect(int sheet, int row) const
    {
        const QSize cls = m_sheets[sheet].cls;
        return QRect(0, row * cls.height(), cls.width(), cls.height());
    }

private:
    struct Place {
        int sheet;
        int row;
    };
    struct Sheet {
        QImage image;
        QSize cls;
        int used = 0;
    };
    // Width in the high half, height in the low half, so sizes that differ in either never share a
    // free list.
    static quint64 Key(QSize cls) { return (quint64(quint32(cls.width())) << 32) | quint32(cls.height()); }

    std::vector<Sheet> m_sheets;
    QHash<quint64, QVector<Place>> m_free;
};

} // namespace

CMapLabelItem* AsHotPoint(QGraphicsItem* item)
{
    // Plain items such as the map picture are no QGraphicsObject and give null here. A
    // CMapImageItem passes the cast too, as it derives from CMapLabelItem.
    QGraphicsObject* object = item ? item->toGraphicsObject() : nullptr;
    return qobject_cast<CMapLabelItem*>(object);
}

CMapLabelItem::CMapLabelItem(TiXmlElement* element, bool editable, QGraphicsItem* parent)
    : CMapLabelItem(element, editable, parent, true)
{
}

// A virtual call from a constructor runs this class's version, so the link class passes false for
// deviceCaption and builds its caption itself once this part stands.
CMapLabelItem::CMapLabelItem(TiXmlElement* element, bool editable, QGraphicsItem* parent, bool deviceCaption)
    : QGraphicsWidget(parent)
    , m_pElement(element)
    , m_editable(editable)
{
    setAcceptHoverEvents(true);
    // This replaces the whole set of flags: ItemIsMovable stays off, and dragging is done by
    // mouseMoveEvent.
    setFlags(QGraphicsItem::ItemIgnoresTransformations);
    m_pFontMetrics.reset(new QFontMetrics(font()));
    if (deviceCaption)
        UpdateText();
}

CMapLabelItem::~CMapLabelItem() { ReleaseSheetPlace(); }

// Gives the row back and forgets it, so a second call finds -1 and leaves the sheets alone.
void CMapLabelItem::ReleaseSheetPlace()
{
    if (m_sheet >= 0)
        LookSheets::Instance().Give(m_sheet, m_sheetRow);
    m_sheet = m_sheetRow = -1;
    m_sheetDrawn = false;
}

void CMapLabelItem::UpdateText()
{
    qint64 channel = -1;
    MapFile::ReadNumber(m_pElement, "channel", &channel);
    qint64 id = 0;
    MapFile::ReadNumber(m_pElement, "id", &id);
    m_channelType = MapFile::DeviceKind(m_pElement);
    QString name = QString::number(id);
    DEVICE_INFO dev;
    // CopyDevice takes an int, so a larger id is not looked up. Without a device the caption keeps
    // the bare id.
    if (id > 0 && id <= INT_MAX && CDataManager::Instance()->CopyDevice(int(id), dev))
        name = DeviceTreeData::DeviceText(dev);
    // Channels count from 0 in the element and from 1 in the caption: channel 3 of a device "Gate"
    // reads "Gate:4".
    const QString number = QString::number(channel + 1);
    // Both texts go in through one arg call, so a "%2" inside a device name is not taken for a
    // placeholder.
    if (m_channelType != MAP_ALARM_INPUT)
        SetText(QStringLiteral("%1:%2").arg(name, number));
    else
        SetText(QStringLiteral("%1:%2%3").arg(name, Tr("Emap.Alarm Channel"), number));
}

void CMapLabelItem::SetText(const QString& text)
{
    // Qt has to hear of the change while boundingRect still gives the old size, or the old area
    // might not be repainted.
    prepareGeometryChange();
    // The label names a stored device or map: on one line.
    m_text = OneLineText(text);
    m_textWidth = m_pFontMetrics->horizontalAdvance(m_text);
    // m_lookKey does not cover the caption, so the picture itself is dropped to force a new
    // drawing.
    m_look = QPixmap();
    // The place is taken now, the look drawn into it when first shown: the
    // places follow the order the hot points are made, which is the order
    // the scene draws them in.
    ReleaseSheetPlace();
    // When Take refuses a caption that is too wide, m_sheet stays -1 and paint uses m_restLooks[0]
    // for the white look.
    LookSheets::Instance().Take(boundingRect().size().toSize(), &m_sheet, &m_sheetRow);
    for (QPixmap& look : m_restLooks)
        look = QPixmap();
    update();
}

QRect CMapLabelItem::TextRect() const { return QRect(12, -20, m_textWidth, 21); }

QRect CMapLabelItem::CloseRect() const
{
    // An empty rectangle contains no point, so outside the editor the close test in
    // mousePressEvent never succeeds.
    if (!m_editable)
        return QRect(0, 0, 0, 0);
    return QRect(m_textWidth + 10, -18, 16, 16);
}

// Everything here follows m_textWidth. A caption 60 wide gives x from -10 to 90, with the text
// from 12 to 72 and the close icon from 70 to 86.
QRectF CMapLabelItem::boundingRect() const { return QRectF(-10, -21, m_textWidth + 40, 26); }

// Qt tests the mouse against this ellipse, so the corners of the bounds do not react to presses or
// hovering.
QPainterPath CMapLabelItem::shape() const
{
    QPainterPath path;
    path.addEllipse(boundingRect());
    return path;
}

void CMapLabelItem::DrawIcon(QPainter* painter) { painter->drawPixmap(IconPos(), KindIcon(m_channelType)); }

void CMapLabelItem::DrawLook(QPainter* painter, bool sunken, bool hover)
{
    const QRectF box = boundingRect().adjusted(1, 1, -4, -4);
    painter->setPen(Qt::black);
    painter->setBrush(Qt::black);
    // Only the box lets the map show through; opacity goes back to 1 before the icon and the
    // caption.
    painter->setOpacity(0.6);
    if (sunken)
        painter->translate(2, 2);
    else if (hover)
        painter->translate(-2, -2);
    painter->drawRoundedRect(box, 3, 3, Qt::AbsoluteSize);
    painter->setOpacity(1);
    DrawIcon(painter);
    painter->setPen(QColor(Qt::GlobalColor(m_textColor)));
    painter->drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    if (m_editable && hover)
        painter->drawPixmap(CloseRect().topLeft(), CloseIcon());
}

void CMapLabelItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    // The look is drawn once into a picture of the hot point's own and
    // blitted from then on (a map may hold a thousand hot points): one
    // picture for each caption colour at rest, so that blinking only swaps
    // pictures, and one for the pressed or hovered state.
    const bool sunken = option->state & QStyle::State_Sunken;
    const bool hover = !sunken && (option->state & QStyle::State_MouseOver);
    // Index into m_restLooks, whose order is white, yellow, green.
    const int colour = m_textColor == kYellow ? 1 : m_textColor == kGreen ? 2 : 0;
    // Colour number above two state bits: white (3) pressed gives 3 * 4 + 1 = 13, yellow (12)
    // hovered gives 12 * 4 + 2 = 50.
    const int key = (m_textColor << 2) | (sunken ? 1 : 0) | (hover ? 2 : 0);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QRectF bounds = boundingRect();
    // Sheets hold one pixel per unit, so a screen with another ratio takes the white look from
    // m_restLooks, drawn at its own resolution.
    if (colour == 0 && !sunken && !hover && ratio == 1.0) {
        LookSheets& sheets = LookSheets::Instance();
        if (m_sheet >= 0 && !m_sheetDrawn) {
            QPainter p(&sheets.Image(m_sheet));
            const QRect place = sheets.Rect(m_sheet, m_sheetRow);
            // The clip keeps the drawing inside this look's part of the row, off the neighbours in
            // the sheet.
            p.setClipRect(QRect(place.topLeft(), bounds.size().toSize()));
            p.setRenderHints(painter->renderHints());
            // Moves the corner of the bounds, (-10, -21), onto the place: row 3 starts at y = 78,
            // so the shift is (10, 99).
            p.translate(place.topLeft() - bounds.topLeft());
            DrawLook(&p, false, false);
            m_sheetDrawn = true;
        }
        if (m_sheet >= 0) {
            const QRect place = sheets.Rect(m_sheet, m_sheetRow);
            painter->drawImage(bounds.topLeft(), sheets.Image(m_sheet),
                               QRectF(place.topLeft(), bounds.size()));
            return;
        }
    }
    QPixmap& look = (sunken || hover) ? m_look : m_restLooks[colour];
    // m_look serves several colours and states and is checked against its key; a rest look has one
    // colour and is redrawn only when empty or of another ratio.
    if (look.isNull() || look.devicePixelRatioF() != ratio || ((sunken || hover) && m_lookKey != key)) {
        look = QPixmap((bounds.size() * ratio).toSize());
        look.setDevicePixelRatio(ratio);
        look.fill(Qt::transparent);
        QPainter p(&look);
        p.setRenderHints(painter->renderHints());
        p.translate(-bounds.topLeft());
        DrawLook(&p, sunken, hover);
        if (sunken || hover)
            m_lookKey = key;
    }
    painter->drawPixmap(bounds.topLeft(), look);
}

// Needs scene() to be set, and does nothing in a scene of another class. Each call connects anew,
// so a second one would deliver every signal twice.
void CMapLabelItem::ConnectToScene()
{
    CMapScene* s = qobject_cast<CMapScene*>(scene());
    if (!s)
        return;
    using Plain = void (CMapLabelItem::*)();
    using Keyed = void (CMapLabelItem::*)(quint64);
    using Pointer = void (CMapLabelItem::*)(void*);
    using ScenePlain = void (CMapScene::*)();
    using SceneKeyed = void (CMapScene::*)(quint64);
    using ScenePointer = void (CMapScene::*)(void*);
    connect(this, Plain(&CMapLabelItem::Clicked), s, ScenePlain(&CMapScene::itemClicked));
    connect(this, Keyed(&CMapLabelItem::Clicked), s, SceneKeyed(&CMapScene::itemClicked));
    connect(this, Pointer(&CMapLabelItem::Clicked), s, ScenePointer(&CMapScene::itemClicked));
    connect(this, Plain(&CMapLabelItem::DoubleClicked), s, ScenePlain(&CMapScene::itemDoubleClicked));
    connect(this, Keyed(&CMapLabelItem::DoubleClicked), s, SceneKeyed(&CMapScene::itemDoubleClicked));
    connect(this, Pointer(&CMapLabelItem::DoubleClicked), s, ScenePointer(&CMapScene::itemDoubleClicked));
    connect(this, Plain(&CMapLabelItem::RClicked), s, ScenePlain(&CMapScene::itemRClicked));
    connect(this, Keyed(&CMapLabelItem::RClicked), s, SceneKeyed(&CMapScene::itemRClicked));
    connect(this, Pointer(&CMapLabelItem::RClicked), s, ScenePointer(&CMapScene::itemClicked));
    // The removal runs after the press that asked for it.
    connect(this, &CMapLabelItem::itemRmoved, s, SceneKeyed(&CMapScene::removeItem), Qt::QueuedConnection);
    connect(this, &CMapLabelItem::itemMoved, s, &CMapScene::itemChanged);
}

void CMapLabelItem::DetachElement()
{
    // The pointer is cleared along with the element, so a later release writes no position into
    // deleted memory.
    MapFile::DetachElement(m_pElement);
    m_pElement = nullptr;
}

void CMapLabelItem::start(int)
{
    // Repeated starts keep the one running timer; a second one could no longer be stopped, as only
    // one id is kept.
    if (m_timerId == 0)
        m_timerId = startTimer(kBlinkMs);
}

void CMapLabelItem::stop(int)
{
    if (m_timerId > 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    // The blink may end on yellow or green, so white is set whatever the phase.
    m_textColor = kWhite;
    update();
}

void CMapLabelItem::timerEvent(QTimerEvent*)
{
    // From white the first tick gives yellow, 400 ms after the start.
    m_textColor = m_textColor == kYellow ? kGreen : kYellow;
    update();
}

void CMapLabelItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    update();
    QGraphicsWidget::hoverLeaveEvent(event);
}

// The base handler is not called: it would ignore the press, and Qt would then send this hot point
// no moves and no release.
void CMapLabelItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Returns before m_pressed is set, so a press on the close icon neither starts a drag nor
        // reports a click.
        if (CloseRect().contains(event->pos().toPoint())) {
            emit itemRmoved(m_key);
            return;
        }
        m_pressed = m_editable;
        m_pressPos = pos();
        m_pressScenePos = event->scenePos();
        emit Clicked();
        emit Clicked(m_key);
        emit Clicked(static_cast<void*>(this));
    } else if (event->button() == Qt::RightButton) {
        emit RClicked();
        emit RClicked(m_key);
        emit RClicked(static_cast<void*>(this));
    }
}

void CMapLabelItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Works from the press position and the whole way since, so no rounding adds up. Pressed at
    // (100, 50) with the mouse at (104, 47), a mouse at (124, 40) gives (120, 43). Scene
    // coordinates keep the hot point under the mouse at any zoom.
    if (m_editable && m_pressed)
        setPos(m_pressPos + (event->scenePos() - m_pressScenePos));
}

void CMapLabelItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    m_pressed = false;
    if (m_editable && event->button() == Qt::LeftButton && m_pElement) {
        // Only the stored position is rounded; the hot point itself stays where it was dropped.
        const QPoint at = pos().toPoint();
        m_pElement->SetAttribute("posx", at.x());
        m_pElement->SetAttribute("posy", at.y());
        emit itemMoved();
    }
    update();
}

void CMapLabelItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    // Qt sends the first press as a normal press, so Clicked has already been reported before
    // DoubleClicked.
    if (event->button() == Qt::LeftButton) {
        emit DoubleClicked();
        emit DoubleClicked(m_key);
        emit DoubleClicked(static_cast<void*>(this));
    }
    update();
}

CMapImageItem::CMapImageItem(TiXmlElement* element, bool editable, QGraphicsItem* parent)
    : CMapLabelItem(element, editable, parent, false)
{
    // Called here because the base constructor could not reach this class's version.
    UpdateText();
}

void CMapImageItem::UpdateText()
{
    m_channelType = MAP_SUB_MAP;
    SetText(QStringLiteral("%1:%2").arg(Tr("Map"), MapFile::Text(m_pElement, "name")));
}

void CMapImageItem::DrawIcon(QPainter* painter) { painter->drawPixmap(IconPos(), KindIcon(MAP_SUB_MAP)); }

void CMapImageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    CMapLabelItem::paint(painter, option, widget);
}
