#pragma once
// CPictureButton: a tool button drawn from pictures, one per visual state
// (normal, hover, pressed, disabled, and the same four when checked), scaled
// to the button and set as the palette's background brush, with optional
// text colours per state. The state hub fills it from a picture group
// (CAppContext::SetupPictureButton). GUI thread only.
//
// State indices: 0 normal, 1 hover, 2 pressed, 3 disabled, 4-7 the same when
// checked. A plain button has 4 pictures, a checkable one 8.

#include <QStringList>
#include <QToolButton>

class CPictureButton : public QToolButton
{
    Q_OBJECT
public:
    explicit CPictureButton(QWidget* parent = nullptr);
    ~CPictureButton() override;

    // Make the button checkable before its pictures are set.
    void SetPictures(const QStringList& pictures);
    void SetFontColors(const QStringList& colors);
    // Shows one state (owners that set the checked state by hand).
    void ShowState(int state);
    // Shows the matching state, then enables or disables the widget.
    void SetEnabled(bool enabled);

    // The state shown last (-1 before any); for owners and tests.
    int ShownState() const { return m_nShownState; }
    QStringList Pictures() const { return m_pictures; }

public slots:
    void on_clicked(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Enabled or disabled by any means (its own SetEnabled, setEnabled, its
    // parent's): the picture of the new state.
    void changeEvent(QEvent* event) override;

private:
    void ShowCurrentState();

    bool CheckedPictures() const { return m_bCheckable && isChecked(); }

    QStringList m_pictures;
    QStringList m_fontColors;
    bool m_bHovered = false;
    bool m_bPressed = false;
    bool m_bCheckable = false;
    bool m_bFontColors = false;
    int m_nShownState = -1;
};
