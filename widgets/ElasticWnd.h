#pragma once
// The folding side panels: CEladticTitle, a clickable title bar that shows an
// open or closed state (a picture per state, or in text mode a drawn arrow),
// and CElasticWnd, one title widget above one content widget that shows or
// hides the content when the title is clicked. GUI thread only.

#include <QLabel>
#include <QWidget>

class QVBoxLayout;

class CEladticTitle : public QLabel
{
    Q_OBJECT
public:
    // A text-mode title without text.
    explicit CEladticTitle(QWidget* parent = nullptr);
    // A title with a text; pictureMode 0 draws the state with the "eladtic"
    // and "eladticck" pictures, any other value in text mode.
    CEladticTitle(const QString& text, int pictureMode);
    ~CEladticTitle() override;

    void SetText(const QString& text);
    void SetClickable(bool clickable);
    bool IsChecked() const { return m_bChecked; }
    bool IsClickable() const { return m_bClickable; }
    int PictureMode() const { return m_nPicMode; }
    QLabel* TextLabel() { return &m_label; }

signals:
    void clicked();
    void checked(bool state);

public slots:
    void setChecked(bool state);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildLayout(int leftMargin);

    bool m_bChecked = false;
    int m_nPicMode = 1;
    bool m_bClickable = true;
    QLabel m_label;
};

class CElasticWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CElasticWnd(QWidget* parent = nullptr);
    ~CElasticWnd() override;

    // Replaces (and deletes) the title; isEladticTitle: the panel drives the
    // title's checked state when the title is a CEladticTitle. A title given
    // after Expand or SetAlwaysExpanded takes that state at once.
    void SetTitleWidget(QWidget* title, bool isEladticTitle);
    // Replaces (and deletes) the content; the new content is shown or hidden
    // as the panel's expanded state says.
    void SetContentWidget(QWidget* content);
    void Expand(bool expand);
    void SetAlwaysExpanded(bool always);
    void setSpacing(int spacing);
    void setMargin(int margin);

    QWidget* TitleWidget() const { return m_pTitle; }
    QWidget* ContentWidget() const { return m_pContent; }
    bool IsExpanded() const { return m_bExpanded; }
    bool IsAlwaysExpanded() const { return m_bAlwaysExpanded; }

signals:
    void expanded(QWidget* panel);
    void sig_activeWidget();

public slots:
    bool isExpanding(bool expand);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The title's checked (and clickable) state from the panel's.
    void SyncTitle();

    QVBoxLayout* m_pLayout = nullptr;
    QWidget* m_pTitle = nullptr;
    QWidget* m_pContent = nullptr;
    bool m_bExpanded = false;
    bool m_bAlwaysExpanded = false;
    bool m_bTitleIsEladtic = false;
    bool m_bStateGiven = false;  // Expand or SetAlwaysExpanded was called
};
