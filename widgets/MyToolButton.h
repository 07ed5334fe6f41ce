#pragma once
// CMyToolButton: a checkable button with a painted caption and an optional
// companion widget that is shown only while the button is checked. It is the
// base of the managed lists' items. GUI thread only.

#include <QColor>
#include <QToolButton>

class CMyToolButton : public QToolButton
{
    Q_OBJECT
    // The painted caption, for what reads widgets' texts (the button's own
    // text stays empty).
    Q_PROPERTY(QString caption READ Caption WRITE SetCaption)
public:
    CMyToolButton(const QString& caption, QWidget* companion);
    ~CMyToolButton() override;

    void SetCaption(const QString& caption);
    QString Caption() const { return m_caption; }
    QWidget* Companion() const { return m_pCompanion; }
    bool IsHovered() const { return m_bHovered; }
    QColor NormalColor() const { return m_normalColor; }
    QColor CheckedColor() const { return m_checkedColor; }
    // The colour the caption is painted in now.
    QColor CaptionColor() const;
    // The caption as painted: on one line (a name an older file keeps with
    // a line break or a tab shows a space there).
    QString ShownCaption() const;
    // Where the caption is painted; a caption wider than that is cut there
    // with "…" and read whole in a tool tip under the pointer.
    virtual QRect CaptionRect() const;
    bool IsCaptionCut() const;

public slots:
    void setChecked(bool checked);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString m_caption;
    QWidget* m_pCompanion = nullptr;
    QColor m_normalColor;
    QColor m_checkedColor;
    bool m_bHovered = false;
};
