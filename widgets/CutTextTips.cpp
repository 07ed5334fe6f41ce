#include "widgets/CutTextTips.h"

#include "widgets/PlainText.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolTip>

void CCutTextTips::Install()
{
    static QPointer<CCutTextTips> installed;
    if (installed || !qApp)
        return;
    installed = new CCutTextTips(qApp);
    qApp->installEventFilter(installed);
}

bool CCutTextTips::IsCut(const QAbstractItemView* view, const QModelIndex& index)
{
    QAbstractItemDelegate* delegate = view->itemDelegate(index);
    const QRect cell = view->visualRect(index);
    if (!delegate || cell.isEmpty())
        return false;
    // The options the view paints its cells with; the delegate adds the
    // cell's own text, font, icon and tick box when it sizes the cell.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = QFontMetrics(option.font);
    const int icon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(icon, icon);
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = view->textElideMode();
    option.widget = view;
    option.rect = cell;
    return delegate->sizeHint(option, index).width() > cell.width();
}

bool CCutTextTips::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto* viewport = static_cast<QWidget*>(watched);
    auto* view = qobject_cast<QAbstractItemView*>(viewport->parentWidget());
    if (!view || view->viewport() != viewport)
        return false;
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = view->indexAt(help->pos());
    // A cell with a tip of its own shows that one, as the view does.
    if (!index.isValid() || index.data(Qt::ToolTipRole).isValid())
        return false;
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty() || !IsCut(view, index))
        return false;
    QToolTip::showText(help->globalPos(), PlainToolTip(text), viewport, view->visualRect(index));
    return true;
}
