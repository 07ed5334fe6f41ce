#include "app/LockDlg.h"

#include "ui_LockDlg.h"

#include "app/DialogStyle.h"
#include "app/TipsDlg.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "core/UserPassword.h"
#include "core/XmlUserInfo.h"
#include "platform/QuitSignals.h"
#include "widgets/FieldLimit.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

LockDlg::LockDlg(QWidget* parent)
    : CTitleDialog(parent), m_ui(new Ui::LockDlg)
{
    {
        QWidget host;
        m_ui->setupUi(&host);
        ContentLayout()->addWidget(m_ui->widget);
    }
    setWindowTitle(QStringLiteral("CDigiChannel"));
    SetTexts();
    SetCloseButtonVisible(false);
    m_ui->m_CancelBtn->hide();
    m_ui->widget->setStyleSheet(
        QStringLiteral("QWidget#widget{border:1px;\tborder-top:1px solid rgb(176, 176, 176);%1}")
            .arg(CAppContext::Instance()->StyleValue(QStringLiteral("/MultiView/POP_BKGround"))));
    const QString buttons = DialogButtonStyle();
    m_ui->m_CancelBtn->setStyleSheet(buttons);
    m_ui->m_OKBtn->setStyleSheet(buttons);
    FieldLimit::LimitPasswordField(m_ui->Edit_Input);
    connect(m_ui->m_OKBtn, &QToolButton::clicked, this, &LockDlg::onOkClicked);
    connect(m_ui->m_CancelBtn, &QToolButton::clicked, this, &LockDlg::onCancelClicked);
    connect(m_ui->Edit_Input, &QLineEdit::returnPressed, this, &LockDlg::onOkClicked);

    QWidget::setTabOrder(m_ui->Edit_Input, m_ui->m_OKBtn);
    QWidget::setTabOrder(m_ui->m_OKBtn, m_ui->m_CancelBtn);
    resize(430, 148);
    setMinimumSize(425, 148);
    setMaximumSize(525, 148);
    m_ui->Edit_Input->setFocus();
}

LockDlg::~LockDlg() = default;

QLineEdit* LockDlg::PasswordEdit() const { return m_ui->Edit_Input; }
QToolButton* LockDlg::OkButton() const { return m_ui->m_OKBtn; }

void LockDlg::SetTexts()
{
    m_ui->Text_Tips->setText(Tr("LockScreen"));
    m_ui->m_OKBtn->setText(Tr("OK"));
    m_ui->m_CancelBtn->setText(Tr("Cancel"));
}

void LockDlg::onOkClicked()
{
    const QString typed = m_ui->Edit_Input->text();
    CUserInfoXml* user = CDataManager::Instance()->CurrentUser();
    // A stored value that cannot be read never unlocks, not even with an
    // empty field.
    const bool right = user && PasswordFits(typed)
                       && UserPassword::Check(QByteArray(user->UserPassword), typed) == UserPassword::Accepted;
    if (right) {
        m_unlocked = true;
        accept();
        return;
    }
    TipsDlg::Ask(Tr("Tip.The password error!"), Tr("System.Prompt"), true, 0);
}

void LockDlg::onCancelClicked()
{
    reject();
}

void LockDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    CTitleDialog::keyPressEvent(event);
}

void LockDlg::closeEvent(QCloseEvent* event)
{
    // A close request of the window system does not end the lock; a close
    // of the program asked for (SIGTERM, SIGINT) does.
    if (!m_unlocked && !CQuitSignals::Asked()) {
        event->ignore();
        return;
    }
    CTitleDialog::closeEvent(event);
}
