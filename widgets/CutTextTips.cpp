#include "widgets/CutTextTips.h"

#include "widgets/PlainText.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QListView>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolTip>

QString COneLineDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    return OneLineText(QStyledItemDelegate::displayText(value, locale));
}

void COneLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    opt.rect = ShownCell(option);
    QStyledItemDelegate::paint(painter, opt, index);
}

QRect COneLineDelegate::ShownCell(const QStyleOptionViewItem& option)
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (!view || view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        return option.rect;
    const int right = view->viewport()->rect().right();
    QRect shown = option.rect;
    if (shown.left() <= right && shown.right() > right)
        shown.setRight(right);
    return shown;
}

bool COneLineDelegate::TextCut(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    opt.rect = ShownCell(option);
    initStyleOption(&opt, index);
    if (opt.text.isEmpty())
        return false;
    // The room the style gives the text beside the icon and tick box, less
    // the margins it keeps inside it, as it draws (and cuts) the text.
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(margin, 0, -margin, 0);
    return QFontMetrics(opt.font).horizontalAdvance(opt.text) > room.width();
}

void CCutTextTips::Install()
{
    static QPointer<CCutTextTips> installed;
    if (installed || !qApp)
        return;
    installed = new CCutTextTips(qApp);
    qApp->installEventFilter(installed);
}

namespace {

// The number of lines a text is drawn on by a delegate that keeps its line
// breaks.
int LineCount(const QString& text)
{
    int lines = 1;
    for (QChar c : text)
        if (c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            ++lines;
    return lines;
}

} // namespace

QString CCutTextTips::ShownText(const QAbstractItemView* view, const QModelIndex& index)
{
    const QString text = index.data(Qt::DisplayRole).toString();
    return qobject_cast<const COneLineDelegate*>(view->itemDelegate(index)) ? OneLineText(text) : text;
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
    // A list of icons shows each name under its picture.
    const auto* list = qobject_cast<const QListView*>(view);
    if (list && list->viewMode() == QListView::IconMode) {
        option.decorationPosition = QStyleOptionViewItem::Top;
        option.displayAlignment = Qt::AlignCenter;
    }
    option.textElideMode = view->textElideMode();
    option.widget = view;
    option.rect = cell;
    // The text against its own room in the cell, whatever size its item asks
    // for (a picture list's fixed cells).
    if (const auto* oneLine = qobject_cast<const COneLineDelegate*>(delegate))
        return oneLine->TextCut(option, index);
    // Another delegate: the room its cell needs, in width, and in height for
    // a text of several lines whose last ones the cell cannot hold.
    const QSize needed = delegate->sizeHint(option, index);
    if (needed.width() > cell.width())
        return true;
    return LineCount(index.data(Qt::DisplayRole).toString()) > 1 && needed.height() > cell.height();
}

bool CCutTextTips::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish) {
        // A view that draws with the plain delegate draws its texts on one
        // line; a delegate of the view's own stays.
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        QAbstractItemDelegate* delegate = view ? view->itemDelegate() : nullptr;
        if (delegate && delegate->metaObject() == &QStyledItemDelegate::staticMetaObject
            && delegate->parent() == view) {
            view->setItemDelegate(new COneLineDelegate(view));
            delegate->deleteLater();
        }
        return false;
    }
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
    const QString text = ShownText(view, index);
    if (text.isEmpty() || !IsCut(view, index))
        return false;
    QToolTip::showText(help->globalPos(), PlainToolTip(text), viewport, view->visualRect(index));
    return true;
}

namespace CutCaption {

QString Shown(const QString& text, const QFontMetrics& metrics, int room)
{
    return metrics.elidedText(OneLineText(text), Qt::ElideRight, qMax(room, 0));
}

bool IsCut(const QString& text, const QFontMetrics& metrics, int room)
{
    return metrics.horizontalAdvance(OneLineText(text)) > room;
}

void AnswerTip(QWidget* widget, const QHelpEvent* event, const QString& text, bool cut)
{
    if (cut)
        QToolTip::showText(event->globalPos(), PlainToolTip(OneLineText(text)), widget);
    else
        QToolTip::hideText();
}

} // namespace CutCaption
