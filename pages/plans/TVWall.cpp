/*
 * Lets the operator lay out a wall of monitors on a grid, ties decoders to them and keeps the
 * layout as XML. New monitors come from m_rubberBand through AddItem, whether the mouse drew the
 * rectangle or ReadXML set it from the file. m_items holds each monitor's accepted place, which
 * collision tests and saving use, and m_decoderMap holds one monitor per decoder, from which
 * saveDecoderSetting fills the data store. A monitor that goes must leave both, which is why
 * removeItem also calls ForgetMonitor.
 */
#include "pages/plans/TVWall.h"

#include "core/DataManager.h"
#include "pages/plans/FormResizer.h"
#include "pages/plans/GridPanelItem.h"
#include "platform/DebugOutput.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <tinyxml.h>

#include <cstdlib>

namespace {

// Layout values beyond this many pixels are taken as this many: no wall is
// that large, and a damaged file must not make the panel huge.
const int kMaxPixels = 20000;

// Division cuts toward zero, so a value less than one cell away from 0 on either side becomes 0.
int Snap(int v)
{
    return (v / CGridPanel::kGrid) * CGridPanel::kGrid;
}

// A required integer attribute: its leading decimal digits after optional
// white space and sign (text that is no number reads 0), within the bound.
bool ReadNumber(const TiXmlElement* e, const char* name, int* out)
{
    const char* text = e->Attribute(name);
    if (!text)
        return false;
    // Bounded before the cast, so 99999 gives 20000 and a number too long for int does not wrap. A
    // missing attribute has returned false above and left *out alone, so callers can preset a
    // default.
    const long long v = std::strtoll(text, nullptr, 10);
    *out = int(qBound<long long>(-kMaxPixels, v, kMaxPixels));
    return true;
}

} // namespace

// ---- CGridPanel ---------------------------------------------------------------------------------

CGridPanel::CGridPanel(CTVWall* wall) : QFrame(wall), m_wall(wall)
{
    setObjectName(QStringLiteral("gridpanel"));
    setStyleSheet(QStringLiteral("QFrame#gridpanel{background:rgb(174,177,185);}"));
}

CGridPanel::~CGridPanel()
{
    // Monitors (also those waiting for their deletion) go while the panel is
    // whole, and no longer report to it.
    const QList<CGridPanelItem*> monitors = findChildren<CGridPanelItem*>(QString(), Qt::FindDirectChildrenOnly);
    // The list above comes from the children and not from m_items, because a monitor removed
    // shortly before has left m_items but still waits for deleteLater.
    m_items.clear();
    for (CGridPanelItem* item : monitors) {
        if (m_wall)
            m_wall->ForgetMonitor(item);
        item->DetachPanel();
        delete item;
    }
}

// An overlap one pixel wide or high is allowed, since drawn monitors need it: QRect's right edge
// is inclusive, so a band pulled to a grid line also covers that line's column, where the
// neighbour starts.
bool CGridPanel::Collide(const QRect& a, const QRect& b)
{
    const QRect i = a.intersected(b);
    return !i.isEmpty() && i.width() >= 2 && i.height() >= 2;
}

// Compares with the recorded places, not the widgets' current geometry; except is the monitor
// being placed, which must not collide with itself.
bool CGridPanel::Collides(const QRect& r, const CGridPanelItem* except) const
{
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it)
        if (it.key() != except && Collide(r, it.value().boundingRect()))
            return true;
    return false;
}

void CGridPanel::ClearRubberBand()
{
    m_rubberBand = QRect();
    m_cellRect = QRect();
}

// Places a monitor at m_rubberBand, or returns null. With checkSize the drag has to span at least
// 4 cells each way, counted inclusively: cell 2 to 5 passes, 2 to 4 does not. A band pulled left
// or up past its start is not valid and is refused, and so is a file rectangle without size.
CGridPanelItem* CGridPanel::AddItem(bool checkSize)
{
    if (checkSize && (m_cellRect.width() < 4 || m_cellRect.height() < 4))
        return nullptr;
    if (!m_rubberBand.isValid() || Collides(m_rubberBand, nullptr))
        return nullptr;
    auto* item = new CGridPanelItem(this);
    item->setGeometry(m_rubberBand);
    item->SetEditable(m_bEditable);
    item->show();
    // Recorded before the signals are connected, because both itemChangeGeometry slots ignore a
    // monitor that m_items lacks.
    m_items.insert(item, QRegion(m_rubberBand));
    connect(item, &CGridPanelItem::needMoveTo, this,
            static_cast<void (CGridPanel::*)(QWidget*, QRect&)>(&CGridPanel::itemChangeGeometry));
    connect(item, static_cast<void (CGridPanelItem::*)(QWidget*, QRect, QRect)>(&CGridPanelItem::itemSizeChanged),
            this, static_cast<void (CGridPanel::*)(QWidget*, QRect, QRect)>(&CGridPanel::itemChangeGeometry));
    connect(item, &CGridPanelItem::itemRemoved, this, &CGridPanel::removeItem);
    connect(item, &CGridPanelItem::channelFocused, this, &CGridPanel::channelFocused);
    if (m_wall) {
        connect(item, &CGridPanelItem::decoderSeted, m_wall, &CTVWall::onDecoderSeted);
        connect(item, &CGridPanelItem::screenNumChanged, m_wall, &CTVWall::screenNumChanged);
    }
    return item;
}

void CGridPanel::SetEditable(bool editable)
{
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it)
        it.key()->SetEditable(editable);
    m_bEditable = editable;
}

// A move: the position is snapped and the size kept. On a collision no geometry is set and the
// recorded place stays.
void CGridPanel::itemChangeGeometry(QWidget* w, QRect& rect)
{
    auto* item = qobject_cast<CGridPanelItem*>(w);
    if (!item || !m_items.contains(item))
        return;
    const QRect snapped(Snap(rect.x()), Snap(rect.y()), rect.width(), rect.height());
    if (Collides(snapped, item))
        return;
    item->setGeometry(snapped);
    m_items[item] = QRegion(snapped);
}

// A resize: all four values are snapped. A width below one cell becomes 0, which makes the
// rectangle invalid; then, as on a collision, the monitor returns to its last recorded place.
void CGridPanel::itemChangeGeometry(QWidget* w, QRect, QRect current)
{
    auto* item = qobject_cast<CGridPanelItem*>(w);
    if (!item || !m_items.contains(item))
        return;
    const QRect snapped(Snap(current.x()), Snap(current.y()), Snap(current.width()), Snap(current.height()));
    if (!snapped.isValid() || Collides(snapped, item)) {
        item->setGeometry(m_items.value(item).boundingRect());
        return;
    }
    item->setGeometry(snapped);
    m_items[item] = QRegion(snapped);
}

void CGridPanel::removeItem(CGridPanelItem* item)
{
    if (!item || !m_items.contains(item))
        return;
    // Leaves m_items at once, so its place is free and a save skips it, while the object lives on
    // until the event loop deletes it. A second request finds no entry and ends above.
    m_items.remove(item);
    if (m_wall)
        m_wall->ForgetMonitor(item);
    // The request may come from inside the monitor's own event handling.
    item->hide();
    item->deleteLater();
}

void CGridPanel::setShowMessage(QString text, int deviceId, int cell)
{
    // The id goes through uint32_t because a negative int turned directly into a 64-bit unsigned
    // long would be sign-extended: -1 has to match 4294967295.
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it)
        if (it.key()->DeviceId() == static_cast<unsigned long>(static_cast<uint32_t>(deviceId)))
            it.key()->SetCellText(text, cell);
}

void CGridPanel::changeScreenNum(ulong deviceId, int mode)
{
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it)
        if (it.key()->DeviceId() == deviceId)
            it.key()->SetScreenMode(mode);
}

void CGridPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    QPen pen = painter.pen();
    pen.setColor(Qt::white);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    // Only the lines that cross the exposed area are drawn.
    const QRect area = event->rect();
    const int w = width(), h = height();
    for (int x = qMax(int(kGrid), Snap(area.left())); x < w && x <= area.right(); x += kGrid)
        if (x >= kGrid)
            painter.drawLine(x, 0, x, h);
    for (int y = qMax(int(kGrid), Snap(area.top())); y < h && y <= area.bottom(); y += kGrid)
        if (y >= kGrid)
            painter.drawLine(0, y, w, y);
    if (m_rubberBand.isValid()) {
        pen.setColor(Qt::black);
        painter.setPen(pen);
        painter.drawRect(m_rubberBand);
    }
}

void CGridPanel::mousePressEvent(QMouseEvent* event)
{
    if (m_bEditable) {
        const int cx = event->pos().x() / kGrid, cy = event->pos().y() / kGrid;
        // The band starts as one full cell; m_cellRect keeps the same choice counted in cells for
        // AddItem's size test.
        m_rubberBand = QRect(kGrid * cx, kGrid * cy, kGrid, kGrid);
        m_cellRect = QRect(cx, cy, 1, 1);
        update();
    }
    QFrame::mousePressEvent(event);
}

void CGridPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bEditable && !m_rubberBand.isNull()) {
        const int cx = event->pos().x() / kGrid, cy = event->pos().y() / kGrid;
        m_rubberBand.setRight(kGrid * cx);
        m_rubberBand.setBottom(kGrid * cy);
        m_cellRect.setRight(cx);
        m_cellRect.setBottom(cy);
        update();
    }
    QFrame::mouseMoveEvent(event);
}

void CGridPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // A band that is too small or collides is dropped without a message. The clearing afterwards
    // ends the drag, as the move handler does nothing with a null band.
    if (m_bEditable && !m_rubberBand.isNull())
        AddItem(true);
    ClearRubberBand();
    update();
    QFrame::mouseReleaseEvent(event);
}

// ---- CTVWall ------------------------------------------------------------------------------------

CTVWall::CTVWall(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("CTVWall"));
    m_resizer = new FormResizer(this);
    m_panel = new CGridPanel(this);
    m_resizer->setFormWindow(m_panel);
    setWidget(m_resizer);
    // The scroll area must not stretch the resizer, whose size is the wall's size and is saved
    // with the layout.
    setWidgetResizable(false);
    m_resizer->resize(800, 600);
    connect(m_panel, &CGridPanel::channelFocused, this, &CTVWall::channelFocused);
}

CTVWall::~CTVWall()
{
    // The monitors go while the decoder map is still there.
    m_panel->DetachWall();
    m_decoderMap.clear();
    // takeWidget hands the resizer over, so it is deleted here and not by the base class after
    // this class's members are gone.
    delete takeWidget();
}

int CTVWall::Ask(const QString& text, const QString& title, bool okOnly, int iconKind) const
{
    return m_ask ? m_ask(text, title, okOnly, iconKind) : 0;
}

void CTVWall::ForgetMonitor(const CGridPanelItem* item)
{
    // Searches by monitor through the whole map, so no entry keeps a pointer to it; erase returns
    // the next position.
    for (auto it = m_decoderMap.begin(); it != m_decoderMap.end();) {
        if (it->second == item)
            it = m_decoderMap.erase(it);
        else
            ++it;
    }
}

void CTVWall::changeEditMode(bool on)
{
    m_panel->SetEditable(on);
    m_resizer->setState(on ? HANDLE_ACTIVE : HANDLE_OFF);
}

void CTVWall::setShowMessage(QString text, int deviceId, int cell)
{
    m_panel->setShowMessage(text, deviceId, cell);
}

// Keeps one monitor per decoder. If decoder 7 sits on A and is now set on B, which had 9, A is
// cleared with SetDeviceText(0), the entries for 7 and 9 go and 7 points to B. The old entry goes
// only if it still belongs to this monitor.
void CTVWall::onDecoderSeted(ulong newId, ulong oldId, CGridPanelItem* item)
{
    auto held = m_decoderMap.find(newId);
    if (held != m_decoderMap.end()) {
        if (held->second && held->second != item)
            held->second->SetDeviceText(0);
        m_decoderMap.erase(held);
    }
    auto before = m_decoderMap.find(oldId);
    if (before != m_decoderMap.end() && before->second == item)
        m_decoderMap.erase(before);
    if (item)
        m_decoderMap[newId] = item;
}

void CTVWall::changeScreenNum(ulong deviceId, int mode)
{
    // Mode 0 means not given; the data store's value for the decoder is used.
    if (mode == 0)
        mode = CDataManager::Instance()->GetDecoderScreenMode(int(deviceId));
    m_panel->changeScreenNum(deviceId, mode);
}

void CTVWall::changeScreenNum(ulong deviceId)
{
    changeScreenNum(deviceId, 0);
}

// Replaces the store's whole map, so decoders no longer on the wall drop out of it.
void CTVWall::saveDecoderSetting()
{
    std::map<uint32_t, uint32_t> copy;
    for (const auto& kv : m_decoderMap)
        copy[uint32_t(kv.first)] = kv.second ? kv.second->RegistryKey() : 0;
    CDataManager::Instance()->WallDecoders = copy;
}

// Adds the file's monitors to those present; Reload is the call that empties the wall first. The
// outcome is passed to m_guard, through which savetoXML later writes. A file that cannot be read
// at all leaves both the wall and the store's decoders unchanged.
void CTVWall::loadFromXML(QString path)
{
    if (path.isNull())
        return;
    const QByteArray file = path.toUtf8();
    TiXmlDocument doc;
    XmlHelpers::ParseNote note;
    if (!LoadLayout(doc, file, &note)) {
        m_guard.NoteLoad(file.constData(), XML_FILE_ERROR);
        if (!note.partial) {
            if (XmlHelpers::FileExists(file.constData()))
                DebugPrint("CTVWall: %s cannot be read; the wall stays empty", file.constData());
            return;
        }
        DebugPrint("CTVWall: %s broke off; the monitors that stood whole before are read", file.constData());
        // The guard keeps XML_FILE_ERROR here, even if these monitors read well, since the file is
        // not whole.
        ReadXML(doc);
        saveDecoderSetting();
        return;
    }
    const int result = ReadXML(doc);
    m_guard.NoteLoad(file.constData(), result);
    if (result != 0)
        DebugPrint("CTVWall: %s read with result %d", file.constData(), result);
    saveDecoderSetting();
}

bool CTVWall::LoadLayout(TiXmlDocument& doc, const QByteArray& path, XmlHelpers::ParseNote* note,
                         DamagedFiles::TakenBack* taken)
{
    // Where the file breaks off, the wall keeps the monitors that ended
    // before; one cut inside goes.
    static const XmlHelpers::Containers kContainers = {"TVWALL"};
    XmlHelpers::ParseNote local;
    XmlHelpers::ParseNote& n = note ? *note : local;
    const bool read = XmlHelpers::LoadDocument(doc, path.constData(), kContainers, &n);
    if (!read && taken && XmlHelpers::FileExists(path.constData())) {
        // Counts the monitors that survived for the caller's report; the entry is added with 0
        // too, while a missing file adds none.
        int monitors = 0;
        if (n.partial && IsLayout(doc))
            for (const TiXmlElement* e = doc.RootElement()->FirstChildElement("MONITOR"); e; e = e->NextSiblingElement())
                ++monitors;
        taken->Add(DamagedFiles::Kind::WallMonitor, monitors);
    }
    return read;
}

void CTVWall::Reload(QString path)
{
    // keys() is a copy, which the loop needs because removeItem changes the map.
    const QList<CGridPanelItem*> monitors = m_panel->Items().keys();
    for (CGridPanelItem* item : monitors)
        m_panel->removeItem(item);
    m_decoderMap.clear();
    m_resizer->resize(800, 600);
    loadFromXML(path);
}

bool CTVWall::savetoXML(QString path)
{
    if (path.isNull())
        return false;
    // The decoders the alarm linkage offers are those of the layout the
    // file holds: a layout the drive cannot take leaves them as they were.
    const std::map<uint32_t, uint32_t> decodersBefore = CDataManager::Instance()->WallDecoders;
    saveDecoderSetting();
    TiXmlDocument doc;
    const QByteArray file = path.toUtf8();
    if (WriteXML(doc) < 0 || !m_guard.Save(doc, file.constData())) {
        CDataManager::Instance()->WallDecoders = decodersBefore;
        DebugPrint("CTVWall: %s could not be written", file.constData());
        return false;
    }
    return true;
}

int CTVWall::WriteXML(TiXmlDocument& doc) const
{
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* root = new TiXmlElement("TVWALL");
    root->SetAttribute("WIDTH", m_resizer->width());
    root->SetAttribute("HEIGHT", m_resizer->height());
    int index = 0;
    const QMap<CGridPanelItem*, QRegion>& items = m_panel->Items();
    // The map is ordered by pointer, so INDEX can differ from one load to the next; ReadXML does
    // not read it. The recorded rectangle is written, not the widget's current one.
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
        if (!it.key())
            continue;
        const QRect r = it.value().boundingRect();
        auto* e = new TiXmlElement("MONITOR");
        e->SetAttribute("INDEX", index);
        e->SetAttribute("LEFT", r.left());
        e->SetAttribute("TOP", r.top());
        e->SetAttribute("WIDTH", r.width());
        e->SetAttribute("HEIGHT", r.height());
        e->SetAttribute("SCRN", it.key()->StoredScreenCount());
        // Written as unsigned, because the plain integer attribute would turn an id above
        // 2147483647 negative.
        XmlHelpers::SetUnsignedAttribute(e, "DEVID", uint32_t(it.key()->StoredDeviceId()));
        root->LinkEndChild(e);
        ++index;
    }
    doc.LinkEndChild(root);
    return 0;
}

bool CTVWall::IsLayout(const TiXmlDocument& doc)
{
    const TiXmlElement* root = doc.RootElement();
    return root && std::string(root->Value()) == "TVWALL";
}

int CTVWall::ReadXML(const TiXmlDocument& doc)
{
    if (!IsLayout(doc))
        return XML_FAILED;
    const TiXmlElement* root = doc.RootElement();
    int width = 0, height = 0;
    // Checked before anything changes, so a layout without its size leaves the wall as it was.
    if (!ReadNumber(root, "WIDTH", &width) || !ReadNumber(root, "HEIGHT", &height))
        return XML_MISSING_NUMBER;
    m_resizer->resize(qMax(0, width), qMax(0, height));
    m_decoderMap.clear();
    int result = XML_OK;
    for (const TiXmlElement* e = root->FirstChildElement("MONITOR"); e; e = e->NextSiblingElement()) {
        int left = 0, top = 0, w = 0, h = 0;
        uint32_t devId = 0;
        if (!ReadNumber(e, "LEFT", &left) || !ReadNumber(e, "TOP", &top) || !ReadNumber(e, "WIDTH", &w)
            || !ReadNumber(e, "HEIGHT", &h) || !XmlHelpers::QueryUnsignedAttribute(e, "DEVID", &devId)) {
            // Ends the reading; the monitors before this one stay and the caller gets the result.
            result = XML_MISSING_NUMBER;
            break;
        }
        // The place goes in through the rubber band, as a drawn one does, but unsnapped and
        // without the 4-cell minimum; the collision test still applies.
        m_panel->SetRubberBand(QRect(left, top, w, h));
        CGridPanelItem* item = m_panel->AddItem(false);
        if (!item) {
            DebugPrint("CTVWall: a monitor at %d,%d (%d x %d) collides with one before it or has no size; skipped",
                       left, top, w, h);
            continue;
        }
        item->SetDeviceText(devId);
        // A decoder this login could not know stays in the layout as stored.
        if (item->DeviceId() == 0 && CDataManager::Instance()->StandingOf(devId) == DeviceStanding::Unresolved) {
            // Stays 1 if SCRN is missing, as ReadNumber then leaves it untouched.
            int screens = 1;
            ReadNumber(e, "SCRN", &screens);
            item->KeepStoredDecoder(devId, screens);
        }
        // Only decoders a monitor holds go into the map; of several monitors
        // naming one decoder the last one is kept. The stored screens stay
        // until the decoder tells its division (an offline decoder, a
        // stand-in among them, keeps its layout).
        if (item->DeviceId() != 0) {
            int screens = 1;
            ReadNumber(e, "SCRN", &screens);
            item->KeepStoredScreens(item->DeviceId(), screens);
            m_decoderMap[item->DeviceId()] = item;
            changeScreenNum(item->DeviceId(), 0);
        }
    }
    // Otherwise paintEvent would draw the last monitor's rectangle as a band.
    m_panel->ClearRubberBand();
    return result;
}
