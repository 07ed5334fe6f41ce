/*
 * Draws one monitor of the TV wall, a title bar above one or four cells, and binds it to the
 * decoder dropped on it. While editable, it can be dragged, resized and closed; otherwise a left
 * press on a cell announces the decoder and the cell's index. The monitor does not move or remove
 * itself: it sends signals and leaves the decision to their receivers. A drop is checked on entry
 * and again on release, then changes title, device id and division in that order. A device id of 0
 * means that no decoder is shown.
 */
#include "pages/plans/GridPanelItem.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/live/DeviceTreeData.h"
#include "pages/plans/TVWall.h"
#include "pages/plans/TVWallTypes.h"
#include "widgets/PlainText.h"
#include "widgets/TreeItemNode.h"

#include <QDragEnterEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {


const char kGreyBorder[] = "QLabel{border:1px solid gray;}";
const char kGreenBorder[] = "QLabel{border:1px solid lightgreen;}";
const char kNoDevice[] = "TVWall.No Device";

QIcon WallIcon(const char* key)
{
    return QIcon(CAppContext::Instance()->IconPath(QString::fromLatin1(key), QStringLiteral("MainWnd")));
}

// The device a dropped record names, as a copy; false when the store has none.
bool DroppedDevice(const Tree_Item_Node& node, DEVICE_INFO& dev)
{
    return node.ID != 0 && CDataManager::Instance()->CopyDevice(int(node.ID), dev);
}

} // namespace

// ---- CMyLabel -----------------------------------------------------------------------------------

void CMyLabel::SetFocusMode(Qt::FocusPolicy policy)
{
    // Taking the focus policy away does not take the focus away, so a focused cell would keep its
    // green border without this.
    if (policy == Qt::NoFocus)
        setStyleSheet(QString::fromLatin1(kGreyBorder));
    setFocusPolicy(policy);
}

void CMyLabel::focusInEvent(QFocusEvent*)
{
    setStyleSheet(QString::fromLatin1(kGreenBorder));
}

void CMyLabel::focusOutEvent(QFocusEvent*)
{
    setStyleSheet(QString::fromLatin1(kGreyBorder));
}

void CMyLabel::mousePressEvent(QMouseEvent* event)
{
    // QLabel leaves a press on plain text unaccepted, so it goes on to the parents and reaches the
    // monitor, where it can start a move.
    QLabel::mousePressEvent(event);
}

// ---- CGridPanelItem -----------------------------------------------------------------------------

CGridPanelItem::CGridPanelItem(CGridPanel* panel) : FormResizer(panel), m_panel(panel)
{
    // The Delete key and the hiding of the handles on focus loss both depend on the monitor taking
    // the focus on a click.
    setFocusPolicy(Qt::ClickFocus);
    setState(HANDLE_OFF);
    setAcceptDrops(true);
    BuildFrame();
    // The cast picks the two-argument slot, since the three-argument signal has the same name.
    connect(this, &FormResizer::formWindowSizeChanged, this,
            static_cast<void (CGridPanelItem::*)(QRect, QRect)>(&CGridPanelItem::itemSizeChanged));
}

CGridPanelItem::~CGridPanelItem()
{
    // Sent from the destructor, so the wall hears of it however the monitor comes to be deleted. A
    // monitor may have no panel, and a panel no wall.
    if (m_panel && m_panel->Wall())
        m_panel->Wall()->ForgetMonitor(this);
}

void CGridPanelItem::BuildFrame()
{
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("CWallMonitorItem"));
    // The monitor keeps its light look inside the client's dark style sheet:
    // its labels and buttons draw on the frame's background.
    frame->setStyleSheet(QStringLiteral(
        "QFrame#CWallMonitorItem{border: 1px solid #cccccc;border-radius:6px;background:rgba(241, 242, 243, 255);}"
        "QLabel{background:transparent;color:#333333;}QToolButton{background:transparent;}"));
    auto* box = new QVBoxLayout(frame);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->setAlignment(Qt::AlignTop);

    m_titleBar = new QFrame(frame);
    m_titleBar->setObjectName(QStringLiteral("titlebar"));
    m_titleBar->setFixedHeight(23);
    m_titleBar->setStyleSheet(QStringLiteral(
        "QFrame#titlebar{border: 0px outset gray;border-bottom: 1px solid #cccccc;border-top-left-radius:6px;"
        "border-top-right-radius:6px;background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
        "stop:0 rgba(249, 249, 249, 255),stop:1 rgba(221, 218, 217, 255));}"
        "QToolButton{border:0px;border-radius:3px;}QToolButton:hover{border:1px solid #cccccc;}"));
    auto* bar = new QHBoxLayout(m_titleBar);
    bar->setSpacing(0);
    bar->setContentsMargins(6, 1, 1, 2);
    bar->setAlignment(Qt::AlignLeft);
    m_title = new CMyLabel(m_titleBar);
    m_title->setObjectName(QStringLiteral("monitorTitle"));
    m_title->setText(QStringLiteral("Monitor"));
    m_title->setStyleSheet(QStringLiteral("QLabel{color:#333333}"));
    m_divisionBtn = new QToolButton(m_titleBar);
    m_divisionBtn->setObjectName(QStringLiteral("divisionBtn"));
    m_divisionBtn->setFixedSize(21, 21);
    m_divisionBtn->setCheckable(true);
    m_closeBtn = new QToolButton(m_titleBar);
    m_closeBtn->setObjectName(QStringLiteral("closeBtn"));
    m_closeBtn->setFixedSize(21, 21);
    m_closeBtn->setIcon(WallIcon("close_gray"));
    // The close button works through eventFilter, not through its clicked signal, and so acts only
    // while the monitor is editable.
    m_closeBtn->installEventFilter(this);
    bar->addWidget(m_title, 1);
    bar->addWidget(m_divisionBtn);
    bar->addWidget(m_closeBtn);
    box->addWidget(m_titleBar);

    m_cellLayout = new QGridLayout;
    m_cellLayout->setContentsMargins(1, 1, 1, 1);
    m_cellLayout->setSpacing(1);
    const QString noMessage = Tr("TVWall.NO Message");
    for (int i = 0; i < 4; ++i) {
        auto* cell = new CMyLabel(frame);
        cell->setObjectName(QStringLiteral("cell%1").arg(i));
        cell->setAlignment(Qt::AlignCenter);
        cell->setStyleSheet(QString::fromLatin1(kGreyBorder));
        cell->setText(noMessage);
        cell->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        cell->SetIndex(i);
        cell->installEventFilter(this);
        m_cells[i] = cell;
        // Cells fill the grid row by row: 0 and 1 on top, 2 and 3 below. Cell 2 gets row 2 / 2 = 1
        // and column 2 % 2 = 0.
        m_cellLayout->addWidget(cell, i / 2, i % 2);
    }
    box->addLayout(m_cellLayout);
    setFormWindow(frame);

    // Starts with one cell and the division button disabled, as no decoder's mode is known yet.
    SetScreenMode(0);
    // Unlike toggled, clicked is not sent by setChecked, so SetScreenMode does not come back
    // through this slot and pass for the operator's choice.
    connect(m_divisionBtn, &QToolButton::clicked, this,
            static_cast<void (CGridPanelItem::*)(bool)>(&CGridPanelItem::changeScreenNum));
}

QString CGridPanelItem::Title() const
{
    return m_title->text();
}

void CGridPanelItem::ShowDeviceName(const DEVICE_INFO& dev)
{
    m_title->setText(OneLineText(DeviceTreeData::DeviceText(dev)));
}

void CGridPanelItem::KeepStoredDecoder(unsigned long deviceId, int screens)
{
    // This pair lasts only until SetDeviceText runs or a drop binds another decoder; both set the
    // id back to 0.
    m_keptDeviceId = deviceId;
    m_keptScreens = screens;
}

void CGridPanelItem::KeepStoredScreens(unsigned long deviceId, int screens)
{
    // The id says whose screen count is held, and 0 makes the count void. A mode of 1 or 4 in
    // SetScreenMode or a click on the division button voids it; any other mode leaves it standing.
    m_screensOf = deviceId;
    m_storedScreens = screens;
}

void CGridPanelItem::SetDeviceText(unsigned long deviceId)
{
    m_keptDeviceId = 0;
    DEVICE_INFO dev;
    // CopyDevice takes an int, so a larger id is refused before the cast: 0x80000000 would turn
    // negative. An id that is refused or not found leaves the monitor without a device. No signal
    // is sent either way.
    if (deviceId == 0 || deviceId > 0x7FFFFFFFul || !CDataManager::Instance()->CopyDevice(int(deviceId), dev)) {
        m_title->setText(Tr(kNoDevice));
        m_nDeviceId = 0;
        return;
    }
    ShowDeviceName(dev);
    m_nDeviceId = deviceId;
}

void CGridPanelItem::SetScreenMode(int mode)
{
    if (mode == 1 || mode == 4)
        m_screensOf = 0; // the decoder's own division from now on
    // Only 1 and 4 are divisions the operator may switch between. Mode 4 gives an enabled, checked
    // button and four cells; mode 0 gives a disabled button and one cell.
    m_divisionBtn->setEnabled(mode == 1 || mode == 4);
    m_divisionBtn->setChecked(mode == 4);
    changeScreenNum(mode == 4, false);
}

void CGridPanelItem::changeScreenNum(bool four, bool notify)
{
    // Cell 0 stays visible in both divisions, so the loop starts at 1.
    for (int i = 1; i < 4; ++i)
        m_cells[i]->setVisible(four);
    m_nScreenCount = four ? 4 : 1;
    m_divisionBtn->setIcon(WallIcon(four ? "div4" : "div1"));
    // Without a decoder there is nothing to report the new count for, so the change stays on the
    // screen only.
    if (notify && m_nDeviceId != 0)
        emit screenNumChanged(ulong(m_nDeviceId), m_nScreenCount);
}

void CGridPanelItem::changeScreenNum(bool four)
{
    m_screensOf = 0; // the operator's choice from now on
    changeScreenNum(four, true);
}

void CGridPanelItem::deleteSelfClicked()
{
    emit itemRemoved(this);
}

void CGridPanelItem::itemSizeChanged(QRect start, QRect)
{
    // The width and height of start are the press point within the monitor, not its old size. The
    // second rectangle is dropped because geometry() already gives the place and size after the
    // drag.
    emit itemSizeChanged(this, start, geometry());
}

void CGridPanelItem::SetEditable(bool editable)
{
    m_bEditable = editable;
    // The handles stay hidden even when editing begins; a left press on the monitor brings them
    // up.
    setState(HANDLE_OFF);
    // With no focus policy on the cells, a click on one gives the focus to the monitor, which
    // needs it for the Delete key.
    for (CMyLabel* cell : m_cells)
        cell->SetFocusMode(editable ? Qt::NoFocus : Qt::ClickFocus);
}

void CGridPanelItem::SetCellText(const QString& text, int cell)
{
    if (cell >= 0 && cell < 4)
        m_cells[cell]->setText(text);
}

bool CGridPanelItem::eventFilter(QObject* watched, QEvent* event)
{
    if (m_bEditable) {
        if (watched == m_closeBtn && event->type() == QEvent::MouseButtonRelease) {
            deleteSelfClicked();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        for (CMyLabel* cell : m_cells) {
            if (watched == cell && press->button() == Qt::LeftButton) {
                // The event is not consumed: it goes on to the label, so the cell also takes the
                // focus and its green border.
                emit channelFocused(int(m_nDeviceId), cell->Index());
                break;
            }
        }
    }
    return FormResizer::eventFilter(watched, event);
}

void CGridPanelItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_startPos = pos();
    // Kept in the parent's coordinates, because the monitor's own shift as it moves. At (40, 30)
    // and pressed at its point (10, 5), this is (50, 35); a pointer at (70, 45) then asks for
    // position (60, 40).
    m_pressPoint = mapTo(parentWidget(), event->pos());
    m_bDragging = m_bEditable;
    if (m_bEditable)
        setState(HANDLE_ACTIVE);
}

void CGridPanelItem::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bDragging)
        return;
    const QPoint offset = mapTo(parentWidget(), event->pos()) - m_pressPoint;
    QRect wanted(m_startPos + offset, size());
    emit needMoveTo(this, wanted);
}

void CGridPanelItem::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_bDragging = false;
    FormResizer::mouseReleaseEvent(event);
}

void CGridPanelItem::focusOutEvent(QFocusEvent* event)
{
    setState(HANDLE_OFF);
    FormResizer::focusOutEvent(event);
}

void CGridPanelItem::keyReleaseEvent(QKeyEvent* event)
{
    // A key held down sends repeated releases; only the real one counts, so one press removes one
    // monitor.
    if (event->key() == Qt::Key_Delete && !event->isAutoRepeat()) {
        emit itemRemoved(this);
        return;
    }
    FormResizer::keyReleaseEvent(event);
}

bool CGridPanelItem::AcceptsDecoders(const QMimeData* data, const QObject* source) const
{
    const QVector<Tree_Item_Node> nodes = ReadDroppedNodes(data, source);
    if (nodes.isEmpty())
        return false;
    for (const Tree_Item_Node& node : nodes) {
        if (node.ID == 0)
            return false;
        DEVICE_INFO dev;
        // One known device of another type refuses the whole drag. A device that the store does
        // not have passes here, and the drop skips it.
        if (DroppedDevice(node, dev) && dev.DevType != 4)
            return false;
    }
    return true;
}

void CGridPanelItem::dragEnterEvent(QDragEnterEvent* event)
{
    if (!AcceptsDecoders(event->mimeData(), event->source())) {
        event->ignore();
        return;
    }
    event->setDropAction(WallDropAction(event->possibleActions()));
    event->accept();
}

void CGridPanelItem::dragMoveEvent(QDragMoveEvent* event)
{
    // Move events follow only an accepted enter, so the data is not checked again here.
    event->setDropAction(WallDropAction(event->possibleActions()));
    event->accept();
}

void CGridPanelItem::dropEvent(QDropEvent* event)
{
    if (!DropDecoders(event->mimeData(), event->source())) {
        event->ignore();
        return;
    }
    event->setDropAction(WallDropAction(event->possibleActions()));
    event->accept();
}

bool CGridPanelItem::DropDecoders(const QMimeData* data, const QObject* source)
{
    const QVector<Tree_Item_Node> nodes = ReadDroppedNodes(data, source);
    if (nodes.isEmpty())
        return false;
    CTVWall* wall = m_panel ? m_panel->Wall() : nullptr;
    // Each decoder replaces the one before, so the last one stays: dropping 12 and 15 on an empty
    // monitor sends (12, 0), then (15, 12). A refusal midway ends the drop but does not undo the
    // earlier ones.
    for (const Tree_Item_Node& node : nodes) {
        if (node.ID == 0)
            break;
        // The decoder this monitor shows already: nothing to do.
        if (node.ID == m_nDeviceId)
            continue;
        if (wall && wall->DecoderMap().count(node.ID)) {
            const int answer = wall->Ask(Tr("TVWall.This device has been occupied by other window!"),
                                         Tr("Prompt"), false, 0);
            // Anything but 1 (OK) leaves the decoder where it is and ends the drop.
            if (answer != 1)
                return false;
        }
        DEVICE_INFO dev;
        if (!DroppedDevice(node, dev))
            continue;
        if (dev.DevType != 4)
            return false;
        ShowDeviceName(dev);
        const int mode = CDataManager::Instance()->GetDecoderScreenMode(int(node.ID));
        const unsigned long old = m_nDeviceId;
        // Sent before the id changes, so a receiver that asks the monitor still finds the old
        // decoder; the new one comes as the first argument.
        emit decoderSeted(ulong(node.ID), ulong(old), this);
        m_nDeviceId = node.ID;
        m_keptDeviceId = 0;
        SetScreenMode(mode);
    }
    return true;
}
