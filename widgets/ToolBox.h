#pragma once
// CMyToolBox: an accordion of title buttons (CToolBoxItem), each followed by
// its page, of which at most one page is open. Choosing a title closes the
// open page and opens the chosen one, also when it is the same; the box
// signals the change before and after. GUI thread only.

#include <QColor>
#include <QFrame>
#include <QList>
#include <QToolButton>

class QVBoxLayout;

class CToolBoxItem : public QToolButton
{
    Q_OBJECT
    // The painted title, for what reads widgets' texts (the button's own
    // text stays empty).
    Q_PROPERTY(QString caption READ Title WRITE SetTitle)
public:
    // type selects the picture group "ItemTitle_type<type>" of "PicSetting.Conf".
    CToolBoxItem(const QString& title, QWidget* page, int type);
    ~CToolBoxItem() override;

    void SetPage(QWidget* page);
    QWidget* Page() const { return m_pPage; }
    // Shows or hides the page, bold or plain title, checked or not.
    void SetChecked(bool checked);

    QString Title() const { return m_title; }
    // Replaces the title and repaints.
    void SetTitle(const QString& title);
    int TextStart() const { return m_nTextStart; }
    QColor NormalColor() const { return m_normalColor; }
    QColor CheckedColor() const { return m_checkedColor; }
    QColor TitleColor() const;
    bool IsHovered() const { return m_bHovered; }

signals:
    void pressed(QWidget* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_pPage = nullptr;
    int m_nType = 0;
    int m_nTextStart = 10;
    QString m_title;
    bool m_bHovered = false;
    QColor m_normalColor;
    QColor m_checkedColor;
};

class CMyToolBox : public QFrame
{
    Q_OBJECT
public:
    explicit CMyToolBox(QWidget* parent = nullptr);
    ~CMyToolBox() override;

    void AddItem(const QString& title, QWidget* page, int type);
    int CurrentIndex() const;
    QWidget* CurrentWidget();
    int Count() const { return m_items.size(); }
    CToolBoxItem* ItemAt(int index) const { return m_items.value(index, nullptr); }
    QWidget* PageAt(int index) const { return m_pages.value(index, nullptr); }

signals:
    void currentItemChanging(QWidget* page);
    void currentItemChanging(int index);
    void currentItemChanged(QWidget* page);
    void currentItemChanged(int index);

public slots:
    void setCurrentItem(QWidget* item);
    void setCurrentItem(int index);

private:
    QVBoxLayout* m_pLayout = nullptr;
    QList<CToolBoxItem*> m_items;
    QList<QWidget*> m_pages;
    CToolBoxItem* m_pCurrentItem = nullptr;
    QWidget* m_pCurrentPage = nullptr;
};
