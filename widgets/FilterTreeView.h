#pragma once
// CMyFilterTreeView: a tree view with a search box in its header. Typing
// filters the device rows (a literal, case-insensitive match of the typed
// text in the row's text) and opens the top-level rows; every row that is not
// a device (groups, channels, video groups) stays. The filtering is done by
// CMyFilterProxyModel, which the view shows over the model given to setModel.
// GUI thread only.

#include <QSortFilterProxyModel>
#include <QTreeView>

class QLineEdit;
class QToolButton;

class CMyFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit CMyFilterProxyModel(QObject* parent = nullptr);
    ~CMyFilterProxyModel() override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

class CMyFilterTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit CMyFilterTreeView(QWidget* parent = nullptr);
    ~CMyFilterTreeView() override;

    // The model to show through the filter; the view keeps showing the proxy,
    // and every index it hands out is a proxy index.
    void setModel(QAbstractItemModel* model) override;
    void SetDefaultDoubleClick(bool on) { m_bDefaultDoubleClick = on; }
    bool DefaultDoubleClick() const { return m_bDefaultDoubleClick; }

    CMyFilterProxyModel* Proxy() const { return m_pProxy; }
    QLineEdit* SearchEdit() const { return m_pSearchEdit; }
    QToolButton* SearchButton() const { return m_pSearchButton; }

signals:
    void leftClicked(const QModelIndex& index, QMouseEvent* event);
    void rightClicked(const QModelIndex& index);

public slots:
    void patternChanged(const QString& text);
    void searchActived(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QLineEdit* m_pSearchEdit = nullptr;
    QToolButton* m_pSearchButton = nullptr;
    CMyFilterProxyModel* m_pProxy = nullptr;
    bool m_bDefaultDoubleClick = true;
};
