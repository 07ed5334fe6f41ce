#pragma once
// ChangePW: the logged-in user replaces his own password. The current
// password is checked against the user's record, the new one is typed twice,
// stored as a salted hash in the record and the record saved; a remembered
// login ("Login/PW") is dropped, since it no longer holds the password.
// The current password's field takes the store's longest password; the new
// one and its confirmation take what a password set on the client takes and
// say at the field what they did not take. GUI thread only.

#include "widgets/TitleDialog.h"

#include <memory>

namespace Ui {
class ChangePW;
}
class QLineEdit;
class QToolButton;

class ChangePW : public CTitleDialog
{
    Q_OBJECT
public:
    explicit ChangePW(QWidget* parent = nullptr);
    ~ChangePW() override;

    QLineEdit* CurrentEdit() const;
    QLineEdit* NewEdit() const;
    QLineEdit* ConfirmEdit() const;
    QToolButton* OkButton() const;
    QToolButton* CancelButton() const;

public slots:
    void onOkClicked();
    void onCancelClicked();

private:
    std::unique_ptr<Ui::ChangePW> m_ui;
};
