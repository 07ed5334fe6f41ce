#pragma once
// LockDlg: the screen lock. A small modal window, without a parent, that
// only the password of the logged-in user ends (as the data store holds it
// now, so a password changed since the login counts). Escape and a close
// request of the window system leave it locked; the program goes on working
// behind it. GUI thread only.

#include "widgets/TitleDialog.h"

#include <memory>

namespace Ui {
class LockDlg;
}
class QLineEdit;
class QToolButton;

class LockDlg : public CTitleDialog
{
    Q_OBJECT
public:
    explicit LockDlg(QWidget* parent = nullptr);
    ~LockDlg() override;

    void SetTexts();
    QLineEdit* PasswordEdit() const;
    QToolButton* OkButton() const;
    bool Unlocked() const { return m_unlocked; }

public slots:
    void onOkClicked();
    void onCancelClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::LockDlg> m_ui;
    bool m_unlocked = false;
};
