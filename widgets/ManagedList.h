#pragma once
// The kit's list family: a short column of named entries of which one is
// current, each with a small close cross.
//  - CMyListItem: one entry, a checkable CMyToolButton with a close cross at
//    its right end and a table of values by role.
//  - CMyCtrlList: a scrollable column of items with one current item, click
//    and removal handling.
//  - CListManageBase: a CMyCtrlList with a floating "new item" button below
//    the last entry.
// A removed item leaves the layout, the button group and the list at once and
// is freed by deleteLater, so an item whose own close cross removed it is
// never freed under its event handler. GUI thread only.

#include "widgets/MyToolButton.h"

#include <QList>
#include <QMap>
#include <QRect>
#include <QScrollArea>
#include <QVariant>

class QButtonGroup;
class QVBoxLayout;
class CPushButton;

class CMyListItem : public CMyToolButton
{
    Q_OBJECT
public:
    explicit CMyListItem(QWidget* companion);
    CMyListItem(const QString& text, QWidget* companion);
    ~CMyListItem() override;

    virtual void setData(int role, const QVariant& value);
    QVariant data(int role) const;

    QRect CloseRect() const { return m_closeRect; }
    // The caption ends before the close cross and its lit box.
    QRect CaptionRect() const override;
    bool IsCloseHovered() const { return m_bCloseHovered; }
    bool IsClosePressed() const { return m_bClosePressed; }

signals:
    void close(CMyListItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Lights or darkens the cross. While it is lit, the entry watches where
    // the pointer goes (eventFilter).
    void SetCloseHovered(bool hovered);
    // The cross lights up when the pointer is over it now, whether it moved
    // there or the entry moved under it.
    void FollowPointer();

    QRect m_closeRect;
    bool m_bCloseHovered = false;
    bool m_bClosePressed = false;
    QMap<int, QVariant> m_values;
};

class CMyCtrlList : public QScrollArea
{
    Q_OBJECT
public:
    explicit CMyCtrlList(QWidget* parent = nullptr);
    ~CMyCtrlList() override;

    int AddItem(CMyListItem* item);
    CMyListItem* AddItem(const QString& text);
    virtual void RemoveItemAt(int index);
    // Takes the item out without deleting it and without itemRemoved; selects
    // as a removal does and returns the index selected (-1 when none is left).
    int TakeItem(int index);
    void Clear();
    void SetCurrentIndex(int index);
    void SetCurrentItem(CMyListItem* item, bool notify);

    CMyListItem* CurrentItem() const;
    int CurrentIndex() const;
    CMyListItem* ItemAt(int index) const;
    int IndexOf(CMyListItem* item) const;
    int count() const { return m_items.size(); }

signals:
    void itemClicked(int index);
    void itemClicked(CMyListItem* item);
    void currentItemChanged(int index);
    void currentItemChanged(CMyListItem* item);
    void itemRemoved(int index);
    void currentItemRemoved(int index);

public slots:
    // Every item's close cross is connected here: a list that owns more
    // than its items (a task behind each) overrides it to refuse or to
    // drop what the item stands for, then lets the kit remove the item.
    virtual void removeItem(CMyListItem* item);
    void buttonClicked(int id);

protected:
    // Takes the item at index out of layout, group and list (not freed).
    CMyListItem* Detach(int index);
    // Selects index, or index - 1 past the end (after a removal).
    void SelectAfterRemoval(int index);

    QWidget* m_pInner = nullptr;
    QVBoxLayout* m_pLayout = nullptr;
    QList<CMyListItem*> m_items;
    QButtonGroup* m_pGroup = nullptr;
    int m_nCurrent = -1;
};

class CListManageBase : public CMyCtrlList
{
    Q_OBJECT
public:
    static constexpr int kRowPitch = 27;

    explicit CListManageBase(QWidget* parent = nullptr);
    ~CListManageBase() override;

    virtual CMyListItem* AddItem(const QString& text);
    using CMyCtrlList::AddItem;
    void ClearAll();

    CPushButton* NewItemButton() const { return m_pNewButton; }
    int VisibleRows() const { return m_nVisibleRows; }

signals:
    void itemCreated();

public slots:
    virtual void newItem();
    void listItemRemoved(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CPushButton* m_pNewButton = nullptr;
    int m_nVisibleRows = 0;
    int m_nButtonX = 0;
    int m_nButtonWidth = 0;
};
