#pragma once
// CPushButton: the press-and-hold button of the PTZ controls. With an id it
// reports (id, 0) on press and (id, 1) on release; in toggle mode it reports
// only on release, 0 when it is now checked and 1 when unchecked. Its text is
// bold while pressed and while set checked through its slot.
//
// GUI thread, except EmitBtnChecked, which any thread may call: its signal
// reaches setChecked through a connection that queues into the GUI thread.

#include <QToolButton>

class CPushButton : public QToolButton
{
    Q_OBJECT
public:
    explicit CPushButton(QWidget* parent = nullptr);
    ~CPushButton() override;

    void SetId(int id);
    int Id() const { return m_nId; }
    void SetToggleMode(bool on);
    bool ToggleMode() const { return m_bToggle; }
    // Sets the checked state from any thread.
    void EmitBtnChecked(bool checked);

signals:
    void sig_btnClick(int id, int flag);
    void sig_btnChecked(bool checked);

public slots:
    void setChecked(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetBold(bool bold);

    bool m_bReporting = false;
    int m_nId = 0;
    bool m_bToggle = false;
};
