/*
 * Puts a filtering proxy between the caller's model and the tree, driven by a search box laid out
 * in the header. Each edit of the box goes through searchActived, which first hands the text to
 * the proxy as an escaped pattern and then expands the top-level rows that passed. Mouse presses
 * are turned into signals that carry proxy indexes, so a receiver maps them through the proxy
 * before using them on the source model.
 */
#include "widgets/FilterTreeView.h"

#include "core/AppContext.h"
#include "widgets/TreeItemNode.h"

#include <QDebug>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QToolButton>
#include <QUrl>

CMyFilterProxyModel::CMyFilterProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setFilterKeyColumn(0);
    setFilterRole(Qt::DisplayRole);
    // Off, a changed text in the source model does not by itself re-filter its row; setting a
    // pattern does.
    setDynamicSortFilter(false);
}

CMyFilterProxyModel::~CMyFilterProxyModel() = default;

// Asked once per source row, with indexes of the source model. A row whose node can't be read is
// treated like a device: it must match the text.
bool CMyFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    Tree_Item_Node node;
    if (IndexNode(index, node) && node.NodeType != NODE_DEVICE)
        return true;
    const QRegularExpression pattern = filterRegularExpression();
    if (pattern.pattern().isEmpty())
        return true;
    return pattern.match(index.data(Qt::DisplayRole).toString()).hasMatch();
}

CMyFilterTreeView::CMyFilterTreeView(QWidget* parent)
    : QTreeView(parent)
{
    m_pSearchEdit = new QLineEdit(this);
    m_pSearchButton = new QToolButton(this);
    QHBoxLayout* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pSearchEdit);
    layout->addWidget(m_pSearchButton);
    m_pSearchEdit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Installing the layout makes the header the parent of both search widgets.
    header()->setLayout(layout);

    m_pProxy = new CMyFilterProxyModel(this);
    // The base version is named because this class's own setModel would make the proxy its own
    // source.
    QTreeView::setModel(m_pProxy);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_pSearchButton->setStyleSheet(
        QStringLiteral("QToolButton{border:1px solid #CCCCCC; border-left:0px;background-image:url(%1);} "
                       "QToolButton:pressed{border-style:inset;}"
                       "QToolButton:disabled{border-color:rgb(92, 98, 106);background-color:rgb(118, 123, 130);"
                       "background-image:url(%2);}")
            .arg(CAppContext::Instance()->IconPath(QStringLiteral("search"), QStringLiteral("MainWnd")),
                 CAppContext::Instance()->IconPath(QStringLiteral("search_disable"), QStringLiteral("MainWnd"))));
    m_pSearchEdit->setStyleSheet(QStringLiteral(
        "QLineEdit{border:1px solid #CCCCCC;border-right:0px;border-top-right-radius:0px;"
        "border-bottom-right-radius:0px;background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
        "stop:0 rgba(254, 254, 254, 255), stop:0.339795 rgba(237, 237, 237, 255), stop:1 rgba(255, 255, 255, 255));}"
        // The field is light: what is typed is dark on it, whatever colour
        // the program's sheet gives text on its dark pages. Disabled, the
        // field is muted: a grey face close to the page, the text still
        // dark on it.
        "QLineEdit{color:rgb(30, 34, 40);}"
        "QLineEdit:disabled{border-color:rgb(92, 98, 106);background:rgb(118, 123, 130);}"));
    // textChanged also fires when code sets the text, so that filters and expands too.
    connect(m_pSearchEdit, &QLineEdit::textChanged, this, &CMyFilterTreeView::searchActived);
}

CMyFilterTreeView::~CMyFilterTreeView() = default;

// The pattern lives in the proxy, so a search already typed applies to the new model as well.
void CMyFilterTreeView::setModel(QAbstractItemModel* model)
{
    m_pProxy->setSourceModel(model);
}

// Escaping turns "10.1" into "10\.1", which finds "10.1" but not "1001".
void CMyFilterTreeView::patternChanged(const QString& text)
{
    // The typed text is matched as it stands: addresses with dots, names with
    // brackets or plus signs.
    m_pProxy->setFilterRegularExpression(
        QRegularExpression(QRegularExpression::escape(text), QRegularExpression::CaseInsensitiveOption));
}

void CMyFilterTreeView::searchActived(const QString& text)
{
    patternChanged(text);
    // Counted after filtering, so these are proxy rows. Clearing the box expands them too, and
    // nothing is collapsed again.
    const int rows = m_pProxy->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_pProxy->index(row, 0);
        if (!isExpanded(index))
            expand(index);
    }
}

void CMyFilterTreeView::mousePressEvent(QMouseEvent* event)
{
    // buttons() holds every button now down, so a press made while another is held matches neither
    // test and goes straight to the base class.
    if (event->buttons() == Qt::RightButton) {
        QTreeView::mousePressEvent(event);
        // Read after the base handler, which makes the pressed row current.
        const QModelIndex current = currentIndex();
        if (current.isValid())
            emit rightClicked(current);
        return;
    }
    if (event->buttons() == Qt::LeftButton) {
        // Here the signal goes out before the base handler, so receivers still see the old
        // selection and current row.
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid())
            emit leftClicked(index, event);
    }
    QTreeView::mousePressEvent(event);
}

void CMyFilterTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // With the default off, the base handler is skipped, so a double click does not expand or
    // collapse the row; only the signal is sent.
    if (m_bDefaultDoubleClick) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    emit doubleClicked(currentIndex());
}

void CMyFilterTreeView::mouseMoveEvent(QMouseEvent* event)
{
    QTreeView::mouseMoveEvent(event);
}

void CMyFilterTreeView::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data && data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        for (const QUrl& url : urls)
            qDebug() << url;
        qDebug() << urls.size();
    }
}
