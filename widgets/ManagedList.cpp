#include "widgets/ManagedList.h"

#include "core/AppContext.h"
#include "core/Tr.h"
#include "widgets/KitColours.h"
#include "widgets/PushButton.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

// ---- CMyListItem --------------------------------------------------------

CMyListItem::CMyListItem(QWidget* companion)
    : CMyToolButton(QString(), companion)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

CMyListItem::CMyListItem(const QString& text, QWidget* companion)
    : CMyToolButton(text, companion)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    const QString picture =
        CAppContext::Instance()->IconPath(QStringLiteral("subItem"), QStringLiteral("bus_subitem"));
    const QSize size = QImageReader(picture).size();
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        setMaximumWidth(size.width());
        setFixedHeight(size.height());
    }
    // An entry that is not chosen lies on the list's dark face: its caption
    // (and close cross) take the kit's sub-item text colour, which reads
    // there (black could hardly be told from that face). A disabled entry
    // is muted: its caption and cross, and, chosen, its row's picture.
    const QString muted =
        CAppContext::Instance()->IconPath(QStringLiteral("subItem_disable"), QStringLiteral("bus_subitem"));
    setStyleSheet(QStringLiteral("QToolButton{border:0px;background:rgba(255,255,255,0);text-align:left;"
                                 "padding-left:22px;color:%2;} "
                                 "QToolButton:hover{background-image:url(%1);color:white;} "
                                 "QToolButton:checked{background-image:url(%1);color:white;} "
                                 "QToolButton:disabled{background-image:none;color:%3;} "
                                 "QToolButton:checked:disabled{background-image:url(%4);color:%3;}")
                      .arg(picture, NormalColor().name(), KitColours::DisabledText().name(), muted));
}

CMyListItem::~CMyListItem() = default;

void CMyListItem::setData(int role, const QVariant& value)
{
    m_values[role] = value;
}

QVariant CMyListItem::data(int role) const
{
    return m_values.value(role);
}

void CMyListItem::resizeEvent(QResizeEvent* event)
{
    CMyToolButton::resizeEvent(event);
    m_closeRect = QRect(width() - 20, 8, 10, 10);
}

QRect CMyListItem::CaptionRect() const
{
    // An entry kind that draws no cross (its close area never laid out)
    // keeps the button's room.
    QRect room = CMyToolButton::CaptionRect();
    if (!m_closeRect.isNull())
        room.setRight(std::min(room.right(), m_closeRect.left() - 3 - 4));
    return room;
}

void CMyListItem::SetCloseHovered(bool hovered)
{
    if (hovered == m_bCloseHovered)
        return;
    m_bCloseHovered = hovered;
    // The window tells an entry that the pointer leaves it only when it has
    // told it that the pointer came, and an entry that came under a resting
    // pointer (it slid there as an entry above it went) was never told: a
    // lit cross watches the pointer's way itself until it is dark again.
    if (hovered)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    update();
}

bool CMyListItem::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_bCloseHovered || watched == this)
        return false;
    if (event->type() == QEvent::MouseMove) {
        // The pointer moved somewhere in the program: its window hears of
        // every move, also over a widget that follows no moves (the list's
        // empty area below its entries, which holds the entry and so tells
        // it nothing by coming or going). The cross stays lit only while the
        // pointer is over it.
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPos();
        SetCloseHovered(QApplication::widgetAt(global) == this && m_closeRect.contains(mapFromGlobal(global)));
        return false;
    }
    if (!watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Enter:
        // The pointer came into a widget beside the entry (a field beside
        // the list, another entry, a window over it), not into one that
        // holds it or lies in it.
        if (!w->isAncestorOf(this) && !isAncestorOf(w))
            SetCloseHovered(false);
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        // The pointer left the list, its view or the window, or one of them
        // was hidden.
        if (w->isAncestorOf(this))
            SetCloseHovered(false);
        break;
    default:
        break;
    }
    return false;
}

void CMyListItem::hideEvent(QHideEvent* event)
{
    CMyToolButton::hideEvent(event);
    // A hidden entry lies under no pointer; shown again, it lights its
    // cross when the pointer is over it then.
    SetCloseHovered(false);
}

void CMyListItem::FollowPointer()
{
    // The pointer need not move to come over the cross: after a removal the
    // entry below slides under a pointer that rests where the removed
    // entry's cross was. The widget the window shows under the pointer is
    // this one only where no other window lies over it.
    if (!isVisible() || !window()->underMouse()) {
        SetCloseHovered(false);
        return;
    }
    const QPoint global = QCursor::pos();
    SetCloseHovered(QApplication::widgetAt(global) == this && m_closeRect.contains(mapFromGlobal(global)));
}

void CMyListItem::mouseMoveEvent(QMouseEvent* event)
{
    SetCloseHovered(m_closeRect.contains(event->pos()));
    update();
}

void CMyListItem::enterEvent(QEvent* event)
{
    CMyToolButton::enterEvent(event);
    FollowPointer();
}

void CMyListItem::leaveEvent(QEvent* event)
{
    CMyToolButton::leaveEvent(event);
    SetCloseHovered(false);
}

void CMyListItem::moveEvent(QMoveEvent* event)
{
    CMyToolButton::moveEvent(event);
    FollowPointer();
}

void CMyListItem::mousePressEvent(QMouseEvent* event)
{
    // Where the press is, is where the pointer is: a press on a cross that
    // came under a still pointer is a press on it.
    SetCloseHovered(m_closeRect.contains(event->pos()));
    if (event->button() == Qt::LeftButton && m_bCloseHovered) {
        m_bClosePressed = true;
        update();
        return;
    }
    CMyToolButton::mousePressEvent(event);
}

void CMyListItem::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_bClosePressed)
        SetCloseHovered(m_closeRect.contains(event->pos()));
    if (m_bClosePressed && m_bCloseHovered) {
        // The list takes the item out at once and frees it later, after this
        // handler has returned.
        emit close(this);
        return;
    }
    m_bClosePressed = false;
    CMyToolButton::mouseReleaseEvent(event);
}

void CMyListItem::paintEvent(QPaintEvent* event)
{
    CMyToolButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Lit, the cross lies dark in its amber box; else it is light, on the
    // list's face as on a chosen row; muted with the entry's caption.
    if (m_bCloseHovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(KitColours::ListCrossLitBox());
        p.drawRoundedRect(m_closeRect.adjusted(-3, -3, 2, 2), 3, 3);
    }
    const QColor mark = !isEnabled() ? KitColours::DisabledText()
                        : m_bCloseHovered ? KitColours::ListCrossLit()
                                          : KitColours::ListCross();
    QPen pen(mark);
    pen.setWidth(m_bClosePressed ? 2 : 1);
    p.setPen(pen);
    p.drawLine(m_closeRect.topLeft(), m_closeRect.bottomRight());
    p.drawLine(m_closeRect.topRight(), m_closeRect.bottomLeft());
}

// ---- CMyCtrlList ----------------------------------------------------------

CMyCtrlList::CMyCtrlList(QWidget* parent)
    : QScrollArea(parent)
{
    m_pInner = new QWidget(this);
    m_pInner->setObjectName(QStringLiteral("widget"));
    m_pInner->setStyleSheet(QStringLiteral("QWidget#widget{border:0px;background-color:transparent;}"));
    m_pLayout = new QVBoxLayout(m_pInner);
    m_pLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_pLayout->setSizeConstraint(QLayout::SetMaximumSize);
    m_pLayout->setContentsMargins(0, 0, 0, 0);
    m_pLayout->setSpacing(1);
    setWidget(m_pInner);
    setWidgetResizable(true);
    m_pGroup = new QButtonGroup(this);
    m_pGroup->setExclusive(true);
    m_nCurrent = -1;
    connect(m_pGroup, &QButtonGroup::idClicked, this, &CMyCtrlList::buttonClicked);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

CMyCtrlList::~CMyCtrlList() = default;

int CMyCtrlList::AddItem(CMyListItem* item)
{
    m_pLayout->addWidget(item);
    // Shown at once, as the layout would show it later (unless hidden on
    // purpose): the column counts the row from now on, so the rows below
    // and the new-item button take their places by it.
    if (!(item->isHidden() && item->testAttribute(Qt::WA_WState_ExplicitShowHide)))
        item->show();
    m_items.append(item);
    m_pGroup->addButton(item);
    connect(item, &CMyListItem::close, this, &CMyCtrlList::removeItem);
    return m_items.size() - 1;
}

CMyListItem* CMyCtrlList::AddItem(const QString& text)
{
    CMyListItem* item = new CMyListItem(text, this);
    AddItem(item);
    return item;
}

CMyListItem* CMyCtrlList::Detach(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    CMyListItem* item = m_items.at(index);
    m_pLayout->removeWidget(item);
    m_pGroup->removeButton(item);
    disconnect(item, nullptr, this, nullptr);
    m_items.removeAt(index);
    // The stored current index keeps naming the current entry, which moves
    // up with those below the one taken out (none when it was the one): the
    // selection that follows unchecks it, so it does not stay bold beside
    // the entry then made current.
    if (index < m_nCurrent)
        --m_nCurrent;
    else if (index == m_nCurrent)
        m_nCurrent = -1;
    return item;
}

void CMyCtrlList::SelectAfterRemoval(int index)
{
    SetCurrentIndex(index < m_items.size() ? index : index - 1);
}

void CMyCtrlList::RemoveItemAt(int index)
{
    CMyListItem* item = Detach(index);
    if (!item)
        return;
    item->hide();
    item->deleteLater();
    if (IndexOf(qobject_cast<CMyListItem*>(m_pGroup->checkedButton())) == index)
        emit currentItemRemoved(index);
    emit itemRemoved(index);
    SelectAfterRemoval(index);
}

int CMyCtrlList::TakeItem(int index)
{
    CMyListItem* item = Detach(index);
    if (!item)
        return -1;
    if (IndexOf(qobject_cast<CMyListItem*>(m_pGroup->checkedButton())) == index)
        emit currentItemRemoved(index);
    SelectAfterRemoval(index);
    return m_nCurrent;
}

void CMyCtrlList::removeItem(CMyListItem* item)
{
    const int index = IndexOf(item);
    if (index >= 0)
        RemoveItemAt(index);
}

void CMyCtrlList::Clear()
{
    while (!m_items.isEmpty()) {
        CMyListItem* item = Detach(m_items.size() - 1);
        item->hide();
        item->deleteLater();
    }
    m_nCurrent = -1;
}

void CMyCtrlList::SetCurrentIndex(int index)
{
    if (m_items.isEmpty()) {
        m_nCurrent = -1;
        emit currentItemChanged(static_cast<CMyListItem*>(nullptr));
        emit currentItemChanged(-1);
        return;
    }
    if (index < 0)
        index = 0;
    if (index >= m_items.size())
        index = m_items.size() - 1;
    if (m_nCurrent >= 0 && m_nCurrent < m_items.size())
        m_items.at(m_nCurrent)->setChecked(false);
    CMyListItem* item = m_items.at(index);
    item->setChecked(true);
    m_nCurrent = index;
    emit currentItemChanged(item);
    emit currentItemChanged(index);
}

void CMyCtrlList::SetCurrentItem(CMyListItem* item, bool notify)
{
    if (item) {
        if (m_nCurrent >= 0 && m_nCurrent < m_items.size())
            m_items.at(m_nCurrent)->setChecked(false);
        item->setChecked(true);
        m_nCurrent = IndexOf(qobject_cast<CMyListItem*>(m_pGroup->checkedButton()));
    }
    if (notify) {
        emit currentItemChanged(item);
        emit currentItemChanged(m_nCurrent);
    }
}

CMyListItem* CMyCtrlList::CurrentItem() const
{
    return qobject_cast<CMyListItem*>(m_pGroup->checkedButton());
}

int CMyCtrlList::CurrentIndex() const
{
    return IndexOf(CurrentItem());
}

CMyListItem* CMyCtrlList::ItemAt(int index) const
{
    return m_items.value(index, nullptr);
}

int CMyCtrlList::IndexOf(CMyListItem* item) const
{
    return item ? m_items.indexOf(item) : -1;
}

void CMyCtrlList::buttonClicked(int id)
{
    CMyListItem* clicked = qobject_cast<CMyListItem*>(m_pGroup->button(id));
    const int index = IndexOf(clicked);
    if (index < 0 || index == m_nCurrent)
        return;
    emit itemClicked(clicked);
    emit itemClicked(index);
    SetCurrentIndex(index);
}

// ---- CListManageBase ------------------------------------------------------

CListManageBase::CListManageBase(QWidget* parent)
    : CMyCtrlList(parent)
{
    CAppContext* hub = CAppContext::Instance();
    setObjectName(QStringLiteral("listmanage"));
    setStyleSheet(QStringLiteral("QWidget#listmanage{border:-5px solid #cccccc;%1}")
                      .arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_pNewButton = new CPushButton(this);
    m_pNewButton->setFocusPolicy(Qt::NoFocus);
    int w = 0, h = 0;
    m_pNewButton->setStyleSheet(hub->ToolButtonStyleSheet(QStringLiteral("Bus_addTourItem"), w, h, false, false));
    if (w > 0 && h > 0)
        m_pNewButton->setFixedSize(w, h);
    m_nButtonWidth = w;
    connect(m_pNewButton, &QToolButton::clicked, this, &CListManageBase::newItem);
    connect(this, &CMyCtrlList::itemRemoved, this, &CListManageBase::listItemRemoved);
}

CListManageBase::~CListManageBase() = default;

CMyListItem* CListManageBase::AddItem(const QString& text)
{
    CMyListItem* item = CMyCtrlList::AddItem(text);
    const int y = std::min(m_pNewButton->y() + kRowPitch, height() - 30);
    m_pNewButton->move(m_pNewButton->x(), y);
    return item;
}

void CListManageBase::newItem()
{
    emit itemCreated();
    CMyListItem* item = AddItem(Tr("List.new Item"));
    SetCurrentItem(item, true);
}

void CListManageBase::ClearAll()
{
    Clear();
    m_pNewButton->move(m_nButtonX, 0);
}

void CListManageBase::listItemRemoved(int)
{
    if (count() < m_nVisibleRows)
        m_pNewButton->move(m_pNewButton->x(), count() * kRowPitch);
}

void CListManageBase::resizeEvent(QResizeEvent* event)
{
    CMyCtrlList::resizeEvent(event);
    // How many rows fit; the viewport's height here, its maximum being unset.
    m_nVisibleRows = viewport()->height() / 26 - 1;
    if (m_nButtonX == 0)
        m_nButtonX = (width() - m_nButtonWidth) / 2;
    int y = 0;
    if (count() < m_nVisibleRows) {
        if (count() > 0) {
            // The rows take their places first: until the column's layout
            // runs, rows added since its last run are all at its top, which
            // would put the button over the second row.
            m_pLayout->activate();
            CMyListItem* last = m_items.last();
            y = std::max(0, last->mapTo(this, QPoint(0, 0)).y() + kRowPitch);
        }
    } else {
        y = height() - 30;
    }
    m_pNewButton->move(m_nButtonX, y);
}
