#include "app/ChangePW.h"

#include "ui_ChangePW.h"

#include "app/DialogStyle.h"
#include "app/TipsDlg.h"
#include "core/DataManager.h"
#include "core/SettingsFile.h"
#include "core/Tr.h"
#include "core/UserPassword.h"
#include "core/XmlHelpers.h"
#include "core/XmlUserInfo.h"
#include "widgets/FieldLimit.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVBoxLayout>

ChangePW::ChangePW(QWidget* parent)
    : CTitleDialog(parent), m_ui(new Ui::ChangePW)
{
    {
        QWidget host;
        m_ui->setupUi(&host);
        ContentLayout()->addWidget(m_ui->widget);
    }
    m_ui->lab_originPW->setText(Tr("Chang.originPW:"));
    m_ui->lab_newPW->setText(Tr("Chang.Password:"));
    m_ui->lab_newPW2->setText(Tr("User.Password Check"));
    m_ui->m_OKBtn->setText(Tr("OK"));
    m_ui->m_CancelBtn->setText(Tr("Cancel"));
    const QString buttons = DialogButtonStyle();
    m_ui->m_CancelBtn->setStyleSheet(buttons);
    m_ui->m_OKBtn->setStyleSheet(buttons);
    // The current password may be any the store holds; the new one and its
    // confirmation take what a password set here takes, one limit for both,
    // and say at the field what they did not take.
    FieldLimit::LimitPasswordField(m_ui->m_originPW);
    FieldLimit::LimitNewPasswordField(m_ui->m_newPW);
    FieldLimit::LimitNewPasswordField(m_ui->m_newPW2);
    connect(m_ui->m_OKBtn, &QToolButton::clicked, this, &ChangePW::onOkClicked);
    connect(m_ui->m_CancelBtn, &QToolButton::clicked, this, &ChangePW::onCancelClicked);

    QWidget::setTabOrder(m_ui->m_originPW, m_ui->m_newPW);
    QWidget::setTabOrder(m_ui->m_newPW, m_ui->m_newPW2);
    QWidget::setTabOrder(m_ui->m_newPW2, m_ui->m_OKBtn);
    QWidget::setTabOrder(m_ui->m_OKBtn, m_ui->m_CancelBtn);
    setFixedSize(525, 355);
    m_ui->m_originPW->setFocus();
}

ChangePW::~ChangePW() = default;

QLineEdit* ChangePW::CurrentEdit() const { return m_ui->m_originPW; }
QLineEdit* ChangePW::NewEdit() const { return m_ui->m_newPW; }
QLineEdit* ChangePW::ConfirmEdit() const { return m_ui->m_newPW2; }
QToolButton* ChangePW::OkButton() const { return m_ui->m_OKBtn; }
QToolButton* ChangePW::CancelButton() const { return m_ui->m_CancelBtn; }

void ChangePW::onOkClicked()
{
    CDataManager* store = CDataManager::Instance();
    CUserInfoXml* user = store->CurrentUser();
    const QString current = m_ui->m_originPW->text();
    // A stored value that cannot be read matches nothing, not even an empty
    // field.
    if (!user || !PasswordFits(current)
        || UserPassword::Check(QByteArray(user->UserPassword), current) != UserPassword::Accepted) {
        TipsDlg::Ask(Tr("Tip.The password error!"), Tr("System.Prompt"), true, 0);
        return;
    }
    const QString fresh = m_ui->m_newPW->text();
    if (fresh != m_ui->m_newPW2->text()) {
        TipsDlg::Ask(Tr("Tip.Please make sure the input password is right!"), Tr("System.Prompt"), true, 0);
        return;
    }
    // What the record held: it is put back when the new password cannot be
    // written, so the session and the file keep the same password.
    std::string storedBefore(user->UserPassword);
    const std::string cipherBefore = user->RememberCipher;
    if (!PasswordFits(fresh) || !UserPassword::SetPassword(*user, fresh)) {
        TipsDlg::Ask(Tr("Tip.The password error!"), Tr("System.Prompt"), true, 0);
        return;
    }
    if (store->SaveLoginInfo(false) == -1) {
        XmlHelpers::CopyText(user->UserPassword, storedBefore.c_str());
        user->RememberCipher = cipherBefore;
        const XmlHelpers::WriteFailure failure = XmlHelpers::LastWriteFailure();
        TipsDlg::Ask(Tr("Tip.The new password was not saved")
                         .arg(ShownPath(QString::fromStdString(failure.path)), CauseWords(failure.cause)),
                     Tr("System.Prompt"), true, 0);
        return;
    }

    // "Remember password" is off now; the remembered cipher text would
    // still hold an old password. The new password is in force whether or
    // not the settings file takes that; when it cannot, the operator is told.
    QDir root(store->ProgramFolder());
    if (root.cd(QStringLiteral("../User"))) {
        const QString path = root.absoluteFilePath(QStringLiteral("Config.ini"));
        if (QFileInfo::exists(path) && SettingsFileUsable(path)) {
            SettingsFile::Edit ini(path);
            UserPassword::ForgetLogin(ini);
            FileCause cause = FileCause::None;
            if (!ini.Commit(&cause))
                TipsDlg::Ask(SaveFailureWords(path, cause) + QLatin1Char(' ')
                                 + Tr("Tip.The remembered password was not forgotten"),
                             Tr("System.Prompt"), true, 0);
        }
    }
    accept();
}

void ChangePW::onCancelClicked()
{
    reject();
}
