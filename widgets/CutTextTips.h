#pragma once
// Names the client shows in item views (device trees, tables, lists) are cut
// with "…" where their column is narrower than they are, and they are drawn
// on one line: a name an older file keeps with a line break or a tab in it
// shows a space there (OneLineText), so a row never shows half of a second
// line. The whole text is then read under the pointer: a cell whose text
// does not fit its room, by its width or by its lines, shows it in a tool
// tip, as the notice rows do. A cell with a tool tip of its own keeps it.
// One filter on the application serves every item view of the program: it
// gives each view that draws with the plain item delegate the one-line
// delegate below as the view is first shown, and answers the tool tips of
// every view. Start-up installs it with the program's look. GUI thread.

#include <QObject>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QFontMetrics;
class QHelpEvent;
class QModelIndex;

// The plain item delegate, drawing a cell's text on one line.
class COneLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The part of the cell the view shows: a view that never scrolls
    // sideways shows a cell that runs on past its right edge up to that edge
    // only, and its text is cut there.
    static QRect ShownCell(const QStyleOptionViewItem& option);
    // Whether the cell's text is wider than the room the cell leaves it
    // beside its icon and tick box (it is then drawn cut with "…"),
    // whatever size the item asks for its cell.
    bool TextCut(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

class CCutTextTips : public QObject
{
    Q_OBJECT
public:
    // Installs the filter on the application (once; later calls do nothing).
    static void Install();

    // Whether the view shows the cell's text cut: the text, icon and tick box
    // its delegate draws need more room than the cell has, in width, or in
    // height for a text of more than one line.
    static bool IsCut(const QAbstractItemView* view, const QModelIndex& index);
    // The text the cell shows (on one line where the view draws it so).
    static QString ShownText(const QAbstractItemView* view, const QModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

// A caption a widget paints itself (a kit list's entry, a frame table's
// cell) follows the same rule: on one line, cut with "…" where its room is
// narrower, and read whole in a tool tip under the pointer.
namespace CutCaption {

// The caption as painted in a room of that width.
QString Shown(const QString& text, const QFontMetrics& metrics, int room);
bool IsCut(const QString& text, const QFontMetrics& metrics, int room);
// Answers a tool-tip event of a widget without a tip of its own: the whole
// caption where it is cut, no tip where it is not.
void AnswerTip(QWidget* widget, const QHelpEvent* event, const QString& text, bool cut);

} // namespace CutCaption
