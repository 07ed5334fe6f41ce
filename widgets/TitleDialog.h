#pragma once
// CTitleDialog: the frameless dialog base. A drawn title bar (title text and a
// close button) above a bordered content frame; a left-button drag that starts
// in the top 50 pixels moves the dialog. Subclasses add their widgets to
// ContentLayout(). The close button only hides the dialog (slot_Closewindow).
//
// CTopMoveWiget: the same drag-to-move for a plain frame placed two levels
// below the window it moves (a title strip of a top-level window).
//
// GUI thread only. Colours and backgrounds come from the style files through
// the state hub; missing values leave the fixed parts of the sheets.

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPoint>
#include <QToolButton>

class QVBoxLayout;

class CTitleDialog : public QDialog
{
    Q_OBJECT
public:
    // Presses below this many pixels from the top edge start no drag.
    static constexpr int kDragZone = 50;

    explicit CTitleDialog(QWidget* parent = nullptr);
    ~CTitleDialog() override;

    void SetTitle(const QString& text);
    QString Title() const { return m_titleLabel.text(); }
    void SetCloseButtonVisible(bool visible);

    // Where subclasses put their content; the main layout holds the title
    // bar and the content frame.
    QVBoxLayout* ContentLayout() const { return m_pContentLayout; }
    QVBoxLayout* MainLayout() const { return m_pMainLayout; }
    QFrame* TitleBar() { return &m_titleBar; }
    QToolButton* CloseButton() { return &m_closeButton; }
    bool IsDragging() const { return m_bDragging; }

public slots:
    // Hides the dialog (which also ends a modal run).
    virtual void slot_Closewindow();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool m_bDragging = false;
    QPoint m_windowPosAtPress;
    QPoint m_mousePosAtPress;
    // Destroyed in reverse order: close button, title label, title bar.
    QFrame m_titleBar;
    QLabel m_titleLabel;
    QToolButton m_closeButton;
    QVBoxLayout* m_pMainLayout = nullptr;
    QVBoxLayout* m_pContentLayout = nullptr;
};

class CTopMoveWiget : public QFrame
{
    Q_OBJECT
public:
    explicit CTopMoveWiget(QWidget* parent = nullptr);
    ~CTopMoveWiget() override;

    bool IsDragging() const { return m_bDragging; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The window this frame moves: its parent's parent.
    QWidget* MovedWindow() const;

    bool m_bDragging = false;
    QPoint m_windowPosAtPress;
    QPoint m_mousePosAtPress;
};
