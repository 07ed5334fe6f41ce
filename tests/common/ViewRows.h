#pragma once
// What an item view shows, read from the view itself rather than from the
// data behind it: the rows of the view's own model (a search filter's proxy
// included) in drawing order, a row's children only while the view has the
// row open, each row's text indented by two spaces per level. A row that a
// lookup no longer finds but the view still draws is found here.

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QStringList>
#include <QTreeView>

namespace ViewRows {

inline void Collect(const QTreeView* view, const QModelIndex& parent, int depth, QStringList& out)
{
    const QAbstractItemModel* model = view->model();
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex index = model->index(r, 0, parent);
        if (view->isRowHidden(r, parent))
            continue;
        out << QString(depth * 2, QLatin1Char(' ')) + index.data(Qt::DisplayRole).toString();
        if (view->isExpanded(index))
            Collect(view, index, depth + 1, out);
    }
}

// Every row the view shows (open rows' children included).
inline QStringList Shown(const QTreeView* view)
{
    QStringList out;
    if (view && view->model())
        Collect(view, view->rootIndex(), 0, out);
    return out;
}

// How many shown rows read exactly that text (any depth).
inline int Count(const QTreeView* view, const QString& text)
{
    int n = 0;
    for (const QString& row : Shown(view))
        n += row.trimmed() == text ? 1 : 0;
    return n;
}

// The shown rows under the first shown row of that text (its open
// children, at any depth, without the indentation).
inline QStringList Under(const QTreeView* view, const QString& text)
{
    const QStringList rows = Shown(view);
    QStringList out;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].trimmed() != text)
            continue;
        const int depth = rows[i].size() - rows[i].trimmed().size();
        for (int j = i + 1; j < rows.size(); ++j) {
            const int d = rows[j].size() - rows[j].trimmed().size();
            if (d <= depth)
                break;
            out << rows[j].trimmed();
        }
        break;
    }
    return out;
}

} // namespace ViewRows
