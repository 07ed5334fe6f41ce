#include "app/LoginDialog.h"

#include "ui_LoginDialog.h"

#include "app/DialogStyle.h"
#include "app/TipsDlg.h"
#include "core/AppContext.h"
#include "core/DamagedFiles.h"
#include "core/FileCause.h"
#include "core/DataManager.h"
#include "core/PasswordCipher.h"
#include "core/SettingsFile.h"
#include "core/Tr.h"
#include "core/UserPassword.h"
#include "platform/QuitSignals.h"
#include "widgets/FieldLimit.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSettings>

namespace {

const char kUserNamePattern[] = "[a-zA-Z0-9]*";

void OpenIni(QSettings& ini)
{
    ini.setIniCodec("UTF-8");
}

} // namespace

LoginDialog::LoginDialog(QWidget* parent)
    : QDialog(parent), m_ui(new Ui::LoginDialog)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);

    // "../User" beside the program: made when missing, but then there is no
    // user to log in as, so OK stays disabled for this run.
    QDir userDir(DialogProgramFolder());
    if (!userDir.cd(QStringLiteral("../User"))) {
        m_ui->m_OKBtn->SetEnabled(false);
        userDir.mkpath(QStringLiteral("../User"));
        userDir.cd(QStringLiteral("../User"));
    }

    CAppContext* hub = CAppContext::Instance();
    if (hub->OemType() == 2) {
        setAttribute(Qt::WA_TranslucentBackground);
        m_ui->widget->setGeometry(110, 50, 321, 231);
        m_ui->layoutWidget->setGeometry(100, 20, 211, 141);
        m_ui->layoutWidget_1->setGeometry(100, 160, 211, 21);
        m_ui->m_OKBtn->setGeometry(110, 190, 81, 31);
        m_ui->m_CancelBtn->setGeometry(220, 190, 81, 31);
        m_ui->widget->setStyleSheet(QStringLiteral("QLabel{color:#FFFFFF;}"));
        const QString sheet = ResolveResourcesPath(QStringLiteral(
            "CPictureButton{border: 0px;background-image:url(../Resources/buttons/Quillon_login.png);}"));
        m_ui->m_CancelBtn->setStyleSheet(sheet);
        m_ui->m_OKBtn->setStyleSheet(sheet);
    } else {
        const QString sheet = DialogButtonStyle();
        m_ui->m_CancelBtn->setStyleSheet(sheet);
        m_ui->m_OKBtn->setStyleSheet(sheet);
    }

    const QString configPath = userDir.absoluteFilePath(QStringLiteral("Config.ini"));
    QString userName;
    if (SettingsFileUsable(configPath)) {
        QSettings ini(configPath, QSettings::IniFormat);
        OpenIni(ini);
        setWindowTitle(ini.value(QStringLiteral("Basic/Title")).toString());
        userName = ini.value(QStringLiteral("Login/User")).toString();
        m_ui->m_usrCombo->addItem(userName);
        m_ui->m_SaveBtn->setChecked(ini.value(QStringLiteral("Login/RemeberPW"), false).toBool());
        m_ui->m_Autobtn->setChecked(ini.value(QStringLiteral("Login/AutoLogin"), false).toBool());
        if (m_ui->m_SaveBtn->isChecked()) {
            // Only the password remembered for this user; one that does not
            // decipher leaves the field empty.
            QString password;
            if (UserPassword::RecallLogin(ini, userName, &password))
                m_ui->m_PswEdit->setText(password);
        }
    } else {
        qWarning("the settings file %s cannot be read: no remembered login", qPrintable(configPath));
        m_ui->m_usrCombo->addItem(QString());
    }
    setWindowIcon(QIcon(hub->IconPath(QStringLiteral("IPC"), QStringLiteral("MainWnd"))));

    hub->SetupPictureButton(m_ui->m_Autobtn, QStringLiteral("Login_Operate_Chk"));
    hub->SetupPictureButton(m_ui->m_SaveBtn, QStringLiteral("Login_Operate_Chk"));

    connect(m_ui->m_OKBtn, &QToolButton::clicked, this, &LoginDialog::onOkClicked);
    connect(m_ui->m_CancelBtn, &QToolButton::clicked, this, &LoginDialog::onCancelClicked);
    connect(m_ui->m_SaveBtn, &QToolButton::clicked, this, &LoginDialog::onSaveClicked);
    connect(m_ui->m_Autobtn, &QToolButton::clicked, this, &LoginDialog::onAutologinClicked);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize area = screen->availableGeometry().size();
        move(qMax(0, (area.width() - width()) / 2), qMax(0, (area.height() - height()) / 2));
    }

    SetTexts();
    m_dragging = false;

    m_ui->m_usrCombo->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(kUserNamePattern)), this));
    // Any password the store holds, also one longer than the fields that set
    // a password take now.
    FieldLimit::LimitPasswordField(m_ui->m_PswEdit);
    m_ui->m_OKBtn->setFocus();
}

LoginDialog::~LoginDialog() = default;

QComboBox* LoginDialog::UserCombo() const { return m_ui->m_usrCombo; }
QLineEdit* LoginDialog::PasswordEdit() const { return m_ui->m_PswEdit; }
CPictureButton* LoginDialog::OkButton() const { return m_ui->m_OKBtn; }
CPictureButton* LoginDialog::CancelButton() const { return m_ui->m_CancelBtn; }
CPictureButton* LoginDialog::SaveBox() const { return m_ui->m_SaveBtn; }
CPictureButton* LoginDialog::AutoBox() const { return m_ui->m_Autobtn; }
QLabel* LoginDialog::TitleLabel() const { return m_ui->m_lbTitle; }
QWidget* LoginDialog::FormWidget() const { return m_ui->widget; }

void LoginDialog::SetTexts()
{
    m_ui->m_lbTitle->setText(CAppContext::Instance()->OemType() == 2 ? QString()
                                                                     : Tr("Login.Video Surveillance System"));
    m_ui->m_lbUserName->setText(Tr("Login.Username:"));
    m_ui->m_lbPassword->setText(Tr("Login.Password:"));
    m_ui->m_lbSavePW->setText(Tr("Login.Save"));
    m_ui->m_lbAuto->setText(Tr("Login.Auto"));
    m_ui->m_OKBtn->setText(Tr("Login.OK"));
    m_ui->m_CancelBtn->setText(Tr("Login.Cancel"));
}

int LoginDialog::AutoLoginOrExec()
{
    if (CQuitSignals::Asked())
        return 0;
    if (m_ui->m_Autobtn->isChecked()) {
        onOkClicked();
        return result() == QDialog::Accepted ? 1 : 0;
    }
    return exec() == QDialog::Accepted ? 1 : 0;
}

QString LoginDialog::UserRoot() const
{
    QDir dir(DialogProgramFolder());
    if (!dir.cd(QStringLiteral("../User")))
        return QString();
    return dir.absolutePath();
}

void LoginDialog::Prompt(const char* key)
{
    TipsDlg::Ask(Tr(key), Tr("System.Prompt"), true, 0);
}

void LoginDialog::onOkClicked()
{
    const QString root = UserRoot();
    if (root.isEmpty()) {
        Prompt("Tip.Can't find the user!");
        return;
    }
    const QString name = m_ui->m_usrCombo->currentText();
    const QString password = m_ui->m_PswEdit->text();

    // Whatever the name came from (typed, remembered, automatic login), it
    // names a folder: letters and digits only.
    CDataManager* store = CDataManager::Instance();
    if (!store->SetLoginUser(name)) {
        Prompt("Tip.Can't find the user!");
        return;
    }
    if (!QFileInfo(store->UserDirectory() + QStringLiteral("/userinfo.xml")).isFile()) {
        Prompt("Tip.Can't find the user!");
        return;
    }
    if (!PasswordFits(password)) {
        Prompt("Tip.The password error!");
        return;
    }
    // The password first: a wrong one loads and changes nothing.
    const int check = store->CheckLoginPassword(password);
    if (check == UserPassword::Unreadable) {
        PromptUnreadableRecord(name);
        return;
    }
    if (check != 0) {
        Prompt("Tip.The password error!");
        return;
    }
    // A close asked for during a prompt of the load or of the choices' save
    // ends the login: the program closes instead of going on.
    store->LoadAll();
    if (CQuitSignals::Asked())
        return;
    // The settings record was read before the choices were written: it
    // takes the automatic login the file now holds, so that the System tab
    // shows it and its OK keeps it. A choice that could not be written
    // leaves the record with what the file still holds.
    if (SaveChoices(root, name, password))
        store->m_settings.AutoLogin = m_ui->m_Autobtn->isChecked();
    if (CQuitSignals::Asked())
        return;
    accept();
}

void LoginDialog::PromptUnreadableRecord(const QString& name)
{
    // Nothing can be checked, so the login stays refused whatever was typed;
    // whoever has the client's files can put a good record back (README).
    CDataManager* store = CDataManager::Instance();
    const QString path = store->UserDirectory() + QStringLiteral("/userinfo.xml");
    const QString relative = QDir(QDir::cleanPath(DialogProgramFolder() + QStringLiteral("/.."))).relativeFilePath(path);
    const QString shown = relative.startsWith(QStringLiteral("..")) ? path : relative;
    QString text;
    const FileCause cause = store->UserInfoLoadResult() != XML_OK ? ReadCause(path) : FileCause::None;
    if (cause != FileCause::None) {
        // Not damaged: it cannot be read now for a cause of its drive or its
        // rights, and is left as it is.
        qWarning("the record %s of user %s cannot be read now (%s); it is left as it is and the login is refused",
                 qPrintable(path), qPrintable(name.toLower()), CauseText(cause));
        text = Tr("Tip.The user record cannot be read now").arg(name, shown, CauseWords(cause));
    } else if (store->UserInfoLoadResult() != XML_OK) {
        // The copy is made at once, so that the words can say where it is.
        const QString copy = DamagedFiles::KeepCopy(path);
        qWarning("the record %s of user %s cannot be read: %s; the login is refused%s", qPrintable(path),
                 qPrintable(name.toLower()), qPrintable(XmlResultText(store->UserInfoLoadResult())),
                 copy.isEmpty() ? ", and no copy of it could be made" : qPrintable(QStringLiteral("; it is kept as ") + copy));
        text = copy.isEmpty() ? Tr("Tip.The user record cannot be read, no copy").arg(name, shown)
                              : Tr("Tip.The user record cannot be read").arg(name, shown, QFileInfo(copy).fileName());
    } else {
        qWarning("the stored password of user %s cannot be read; the login is refused", qPrintable(name.toLower()));
        text = Tr("Tip.The stored password cannot be read").arg(name, shown);
    }
    TipsDlg::Ask(text, Tr("System.Prompt"), true, 0);
}

bool LoginDialog::SaveChoices(const QString& root, const QString& name, const QString& password)
{
    const QString path = root + QStringLiteral("/Config.ini");
    if (!SettingsFileUsable(path)) {
        qWarning("the settings file %s cannot be read; the login choices are not written", qPrintable(path));
        Prompt("Tip.The configuration file cannot be read!");
        return false;
    }
    SettingsFile::Edit ini(path);
    ini.setValue(QStringLiteral("Login/User"), name);
    ini.setValue(QStringLiteral("Login/RemeberPW"), m_ui->m_SaveBtn->isChecked());
    ini.setValue(QStringLiteral("Login/AutoLogin"), m_ui->m_Autobtn->isChecked());
    if (m_ui->m_SaveBtn->isChecked()) {
        {
            QSettings keys(path, QSettings::IniFormat);
            OpenIni(keys);
            LoadPasswordCipherKeySetting(keys);
        }
        QByteArray cipher;
        if (EncryptPassword(password.toUtf8(), cipher))
            UserPassword::RememberLogin(ini, name, cipher);
    } else {
        UserPassword::ForgetLogin(ini);
    }
    FileCause cause = FileCause::None;
    if (!ini.Commit(&cause)) {
        qWarning("the login choices could not be written to %s (%s)", qPrintable(path), CauseText(cause));
        TipsDlg::Ask(SaveFailureWords(path, cause) + QLatin1Char(' ') + Tr("Tip.The login choices were not saved"),
                     Tr("System.Prompt"), true, 0);
        return false;
    }
    return true;
}

void LoginDialog::onCancelClicked()
{
    reject();
}

void LoginDialog::onSaveClicked(bool checked)
{
    if (!checked)
        m_ui->m_Autobtn->setChecked(false);
}

void LoginDialog::onAutologinClicked(bool checked)
{
    if (checked)
        m_ui->m_SaveBtn->setChecked(true);
}

void LoginDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressWindowPos = pos();
    m_pressCursorPos = event->globalPos();
    if (event->pos().y() < 30)
        m_dragging = true;
    QWidget::mousePressEvent(event);
}

void LoginDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        move(m_pressWindowPos + (event->globalPos() - m_pressCursorPos));
    QWidget::mouseMoveEvent(event);
}

void LoginDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void LoginDialog::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter act on a focused button only: Return in a field does
    // not log in, and Escape does not close the dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget* focused = focusWidget();
        if (focused == m_ui->m_OKBtn && m_ui->m_OKBtn->isEnabled())
            onOkClicked();
        else if (focused == m_ui->m_CancelBtn)
            onCancelClicked();
    }
    QWidget::keyPressEvent(event);
}

void LoginDialog::paintEvent(QPaintEvent* event)
{
    if (CAppContext::Instance()->OemType() == 2) {
        const QString folder = ResourcesFolderPath();
        if (!folder.isEmpty()) {
            QPainter painter(this);
            painter.drawPixmap(0, 0, QPixmap(folder + QStringLiteral("/loginDlg_back.png")));
        }
    }
    QWidget::paintEvent(event);
}
