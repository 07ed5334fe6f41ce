#pragma once
// LoginDialog: the frameless window shown before the main window exists. The
// operator keeps the remembered user name or types another, types the
// password, may tick "remember password" and "automatic login", and presses
// OK. The dialog tells the data store who logs in (the name must be letters
// and digits; the user's folder below "../User" is found without regard to
// case), has the store check the password against the user's record, loads
// the user's data only after that check succeeded, records the choices in
// the global "../User/Config.ini" and accepts. With automatic login set the
// same check runs at once without showing the window.
//
// A remembered password is kept enciphered in "Login/PW" for the user it
// belongs to ("Login/PWUser"); unticking "remember" removes it. A settings
// file that cannot be read is never rewritten.
//
// A close asked for (SIGTERM, SIGINT) ends the login unaccepted, also while a
// prompt of the login is up.
//
// Prompts go through TipsDlg. GUI thread only.

#include <QDialog>
#include <QPoint>

#include <memory>

namespace Ui {
class LoginDialog;
}
class CPictureButton;
class QComboBox;
class QLineEdit;
class QLabel;

class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LoginDialog(QWidget* parent = nullptr);
    ~LoginDialog() override;

    // With automatic login ticked: one check without showing the window, 1
    // when it accepted, else 0. Otherwise the modal run's result.
    int AutoLoginOrExec();
    void SetTexts();

    // The form's widgets, for start-up and tests.
    QComboBox* UserCombo() const;
    QLineEdit* PasswordEdit() const;
    CPictureButton* OkButton() const;
    CPictureButton* CancelButton() const;
    CPictureButton* SaveBox() const;
    CPictureButton* AutoBox() const;
    QLabel* TitleLabel() const;
    QWidget* FormWidget() const;

public slots:
    void onOkClicked();
    void onCancelClicked();
    void onSaveClicked(bool checked);
    void onAutologinClicked(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString UserRoot() const;
    void Prompt(const char* key);
    // The user's stored password cannot be read: says why the login is
    // refused and where the record's copy is kept.
    void PromptUnreadableRecord(const QString& name);
    // Writes the choices into Config.ini; false (the operator told) when
    // they could not be written.
    bool SaveChoices(const QString& root, const QString& name, const QString& password);

    std::unique_ptr<Ui::LoginDialog> m_ui;
    bool m_dragging = false;
    QPoint m_pressWindowPos;
    QPoint m_pressCursorPos;
};
