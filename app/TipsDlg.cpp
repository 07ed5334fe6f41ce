#include "app/TipsDlg.h"

#include "ui_TipsDlg.h"

#include "app/DialogStyle.h"
#include "core/AppContext.h"
#include "core/Tr.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPixmap>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>

#include <mutex>

namespace {

std::mutex g_scriptMutex;
TipsDlg::Script g_script;
std::mutex g_logMutex;

void LogPrompt(const QString& title, const QString& text)
{
    const QByteArray path = qgetenv("VANTOR_TIPS_LOG");
    if (path.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(g_logMutex);
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QString line = title + QLatin1Char('\t') + text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    f.write(line.toUtf8() + '\n');
}

bool OnGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

TipsDlg::TipsDlg(QWidget* parent)
    : CTitleDialog(parent), m_ui(new Ui::TipsDlg)
{
    {
        QWidget host;
        m_ui->setupUi(&host);
        ContentLayout()->addWidget(m_ui->widget);
    }
    KeepPositionedContent(m_ui->widget, 10);
    m_ui->m_CancelBtn->setText(Tr("Cancel"));
    m_ui->m_OKBtn->setText(Tr("OK"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    const QString buttons = DialogButtonStyle();
    m_ui->m_CancelBtn->setStyleSheet(buttons);
    m_ui->m_OKBtn->setStyleSheet(buttons);
    connect(m_ui->m_OKBtn, &QToolButton::clicked, this, &TipsDlg::onOkClicked);
    connect(m_ui->m_CancelBtn, &QToolButton::clicked, this, &TipsDlg::onCancelClicked);

    // Tab moves between OK and Cancel only; the title bar's close button is
    // for the mouse.
    CloseButton()->setFocusPolicy(Qt::NoFocus);
    QWidget::setTabOrder(m_ui->m_OKBtn, m_ui->m_CancelBtn);
    resize(425, 180);
    setMinimumSize(425, 180);
    setMaximumSize(525, 180);
}

TipsDlg::~TipsDlg() = default;

QString TipsDlg::PicturePath(int iconKind)
{
    if (iconKind < 0 || iconKind > 2)
        return QString();
    return CAppContext::Instance()->IconPath(QStringLiteral("Warning_tip"), QStringLiteral("MainWnd"));
}

int TipsDlg::ShowTips(const QString& text, const QString& title, bool okOnly, int iconKind)
{
    if (!OnGuiThread())
        return Ask(text, title, okOnly, iconKind);
    const int scripted = SeamAnswer(text, title, okOnly, iconKind);
    if (scripted >= 0)
        return scripted;

    m_ui->m_Tips->setText(text);
    m_ui->m_Tips->setWordWrap(true);
    FitText();
    const QString path = PicturePath(iconKind);
    m_ui->m_lbPic->setPixmap(path.isEmpty() ? QPixmap() : QPixmap(path));
    if (okOnly)
        m_ui->m_CancelBtn->hide();
    if (!title.isEmpty())
        SetTitle(title);
    m_ui->m_OKBtn->setFocus();
    return exec();
}

// A text taller than its field scrolls within it: the box keeps its size and
// no line of the text is cut off.
void TipsDlg::FitText()
{
    QLabel* tips = m_ui->m_Tips;
    if (m_textScroll || tips->heightForWidth(tips->width()) <= tips->height())
        return;
    m_textScroll = new QScrollArea(m_ui->widget);
    m_textScroll->setObjectName(QStringLiteral("m_TipsScroll"));
    m_textScroll->setGeometry(tips->geometry());
    m_textScroll->setFrameShape(QFrame::NoFrame);
    m_textScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textScroll->setWidgetResizable(true);
    m_textScroll->setStyleSheet(QStringLiteral("QScrollArea#m_TipsScroll, QScrollArea#m_TipsScroll > QWidget "
                                               "{ background: transparent; }"));
    m_textScroll->viewport()->setAutoFillBackground(false);
    m_textScroll->setWidget(tips);
    m_textScroll->show();
}

int TipsDlg::SeamAnswer(const QString& text, const QString& title, bool okOnly, int iconKind)
{
    LogPrompt(title, text);
    Script script;
    {
        std::lock_guard<std::mutex> lock(g_scriptMutex);
        script = g_script;
    }
    if (script)
        return script(text, title, okOnly, iconKind) != 0 ? 1 : 0;
    const QByteArray answer = qgetenv("VANTOR_TIPS_ANSWER").trimmed();
    if (answer == "1")
        return 1;
    if (answer == "0")
        return 0;
    return -1;
}

int TipsDlg::AskOnGuiThread(const QString& text, const QString& title, bool okOnly, int iconKind)
{
    TipsDlg box;
    return box.ShowTips(text, title, okOnly, iconKind);
}

int TipsDlg::Ask(const QString& text, const QString& title, bool okOnly, int iconKind)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!OnGuiThread()) {
        // The seam answers on the calling thread: nothing to show.
        const int scripted = SeamAnswer(text, title, okOnly, iconKind);
        if (scripted >= 0)
            return scripted;
        if (!app || !qobject_cast<QApplication*>(app)) {
            qWarning("%s: %s", qPrintable(title), qPrintable(text));
            return 0;
        }
        int result = 0;
        QMetaObject::invokeMethod(
            app, [&] { result = AskOnGuiThread(text, title, okOnly, iconKind); }, Qt::BlockingQueuedConnection);
        return result;
    }
    if (!qobject_cast<QApplication*>(app)) {
        const int scripted = SeamAnswer(text, title, okOnly, iconKind);
        if (scripted >= 0)
            return scripted;
        qWarning("%s: %s", qPrintable(title), qPrintable(text));
        return 0;
    }
    return AskOnGuiThread(text, title, okOnly, iconKind);
}

void TipsDlg::SetScript(Script handler)
{
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    g_script = std::move(handler);
}

QToolButton* TipsDlg::OkButton() const { return m_ui->m_OKBtn; }
QToolButton* TipsDlg::CancelButton() const { return m_ui->m_CancelBtn; }
QString TipsDlg::Text() const { return m_ui->m_Tips->text(); }
bool TipsDlg::HasPicture() const
{
    return !m_ui->m_lbPic->pixmap(Qt::ReturnByValue).isNull();
}

void TipsDlg::onOkClicked()
{
    accept();
}

void TipsDlg::onCancelClicked()
{
    reject();
}

void TipsDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter acts on the focused button only; every other key (Escape too)
    // is swallowed, so the box never closes by keyboard without a choice.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget* focused = focusWidget();
        if (focused == m_ui->m_OKBtn && !m_ui->m_OKBtn->isHidden())
            onOkClicked();
        else if (focused == m_ui->m_CancelBtn && !m_ui->m_CancelBtn->isHidden())
            onCancelClicked();
    }
    event->accept();
}
