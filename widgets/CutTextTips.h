#pragma once
// Names the client shows in item views (device trees, tables, lists) are cut
// with "…" where their column is narrower than they are. The whole text is
// then read under the pointer: a cell whose text does not fit its room
// shows it in a tool tip, as the notice rows do. A cell with a tool tip of
// its own keeps it. One filter on the application serves every item view of
// the program; start-up installs it with the program's look. GUI thread.

#include <QObject>

class QAbstractItemView;
class QModelIndex;

class CCutTextTips : public QObject
{
    Q_OBJECT
public:
    // Installs the filter on the application (once; later calls do nothing).
    static void Install();

    // Whether the view shows the cell's text cut: the text, icon and tick box
    // its delegate draws need more room than the cell has.
    static bool IsCut(const QAbstractItemView* view, const QModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
