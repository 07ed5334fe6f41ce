/*
 * Stacks titles and pages in one vertical layout and keeps the open page in step with the chosen
 * title. A left press on a CToolBoxItem emits its own pressed signal, which the box routes to
 * setCurrentItem; that closes the old item, opens the new one and signals around the change.
 * m_items and m_pages run in parallel, so one index finds both a title and its page.
 */
#include "widgets/ToolBox.h"

#include "core/AppContext.h"
#include "widgets/KitColours.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

CToolBoxItem::CToolBoxItem(const QString& title, QWidget* page, int type)
    : QToolButton(nullptr)
    , m_pPage(page)
    , m_nType(type)
    , m_title(title)
{
    setAttribute(Qt::WA_Hover);
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    // The three members passed here have no other writer in the class; paintEvent and TitleColor
    // use them later.
    setStyleSheet(CAppContext::Instance()->ToolBoxStyleSheet(QStringLiteral("ItemTitle_type%1").arg(type),
                                                             m_nTextStart, m_normalColor, m_checkedColor));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

CToolBoxItem::~CToolBoxItem() = default;

void CToolBoxItem::SetPage(QWidget* page)
{
    m_pPage = page;
    if (page)
        page->hide();
}

void CToolBoxItem::SetChecked(bool checked)
{
    if (m_pPage)
        m_pPage->setVisible(checked);
    QFont f = font();
    f.setBold(checked);
    setFont(f);
    setChecked(checked);
}

void CToolBoxItem::SetTitle(const QString& title)
{
    m_title = title;
    update();
}

QColor CToolBoxItem::TitleColor() const
{
    if (!isEnabled())
        return KitColours::DisabledText();
    return (isChecked() || m_bHovered) ? m_checkedColor : m_normalColor;
}

void CToolBoxItem::mousePressEvent(QMouseEvent* event)
{
    // The base handler is not called, so a click never toggles the button by itself: the checked
    // state follows SetChecked, and pressing the open title leaves it checked.
    if (event->button() == Qt::LeftButton)
        emit pressed(this);
}

void CToolBoxItem::enterEvent(QEvent* event)
{
    m_bHovered = true;
    QToolButton::enterEvent(event);
}

void CToolBoxItem::leaveEvent(QEvent* event)
{
    m_bHovered = false;
    QToolButton::leaveEvent(event);
}

void CToolBoxItem::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    QPainter p(this);
    p.setPen(TitleColor());
    // With a text start of 10, a title 200 pixels wide gives a text area 180 wide, which leaves 10
    // free on either side.
    p.drawText(QRect(m_nTextStart, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
}

CMyToolBox::CMyToolBox(QWidget* parent)
    : QFrame(parent)
{
    m_pLayout = new QVBoxLayout(this);
    m_pLayout->setAlignment(Qt::AlignTop);
    m_pLayout->setContentsMargins(0, 0, 0, 0);
    m_pLayout->setSpacing(0);
}

CMyToolBox::~CMyToolBox() = default;

void CMyToolBox::AddItem(const QString& title, QWidget* page, int type)
{
    CToolBoxItem* item = new CToolBoxItem(title, page, type);
    item->SetPage(page);
    m_pLayout->addWidget(item);
    if (page)
        m_pLayout->addWidget(page);
    m_items.append(item);
    // Added even when null, to keep the page list aligned with m_items.
    m_pages.append(page);
    connect(item, &CToolBoxItem::pressed, this, qOverload<QWidget*>(&CMyToolBox::setCurrentItem));
}

int CMyToolBox::CurrentIndex() const
{
    return m_pCurrentItem ? m_items.indexOf(m_pCurrentItem) : -1;
}

QWidget* CMyToolBox::CurrentWidget()
{
    if (!m_pCurrentItem)
        return nullptr;
    m_pCurrentPage = m_pages.value(m_items.indexOf(m_pCurrentItem), nullptr);
    return m_pCurrentPage;
}

void CMyToolBox::setCurrentItem(QWidget* widget)
{
    CToolBoxItem* item = qobject_cast<CToolBoxItem*>(widget);
    const int index = item ? m_items.indexOf(item) : -1;
    if (index < 0)
        return; // not one of this box's titles
    emit currentItemChanging(m_pCurrentPage);
    // Both signals must go out before the members change, as they name the old item: null and -1
    // on the first choice. Going from item 0 to item 2 sends changing with page 0 and 0, then
    // changed with page 2 and 2.
    emit currentItemChanging(CurrentIndex());
    if (m_pCurrentItem)
        m_pCurrentItem->SetChecked(false);
    m_pCurrentItem = item;
    m_pCurrentPage = m_pages.at(index);
    m_pCurrentItem->SetChecked(true);
    emit currentItemChanged(m_pCurrentPage);
    emit currentItemChanged(index);
}

void CMyToolBox::setCurrentItem(int index)
{
    if (index < 0) {
        // A negative index closes the open page and sends none of the change signals.
        if (m_pCurrentItem)
            m_pCurrentItem->SetChecked(false);
        return;
    }
    if (index >= m_items.size())
        return;
    setCurrentItem(m_items.at(index));
}
