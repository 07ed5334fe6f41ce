/*
 * Puts a question to the user from any thread and returns 1 for OK or 0 for cancel. Ask carries
 * the call to the GUI thread, where AskOnGuiThread builds a box and ShowTips runs it modally.
 * Before a box is shown, SeamAnswer logs the prompt and may answer it from a script or the
 * environment. The script and the log are shared by the whole process, each under its own mutex,
 * because worker threads reach them too. Text too tall for its field is cut into lines by FitText
 * and scrolled by ShowLines.
 */
#include "app/TipsDlg.h"

#include "ui_TipsDlg.h"

#include "app/DialogStyle.h"
#include "core/AppContext.h"
#include "core/Tr.h"
#include "platform/QuitSignals.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPixmap>
#include <QScrollBar>
#include <QTextLayout>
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
    // One prompt makes one line: title "Delete" and text "Remove", newline, "it?" are written as
    // "Delete", a tab, "Remove it?". Line breaks inside would split the record.
    QString line = title + QLatin1Char('\t') + text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    f.write(line.toUtf8() + '\n');
}

// Also false when there is no application object, so callers that get false must still check for
// one.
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
        // setupUi needs a widget to fill, but only m_ui->widget is wanted. Adding it to the layout
        // gives it a new parent, so it outlives the host, which is destroyed at the end of this
        // block.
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
    // The height is fixed at 180 and only the width may grow, to 525, so long text has to scroll
    // inside its field.
    resize(425, 180);
    setMinimumSize(425, 180);
    setMaximumSize(525, 180);
}

TipsDlg::~TipsDlg() = default;

QString TipsDlg::PicturePath(int iconKind)
{
    // Kinds 0 to 2 share one picture; any other value gives an empty path, which ShowTips turns
    // into no picture.
    if (iconKind < 0 || iconKind > 2)
        return QString();
    return CAppContext::Instance()->IconPath(QStringLiteral("Warning_tip"), QStringLiteral("MainWnd"));
}

int TipsDlg::ShowTips(const QString& text, const QString& title, bool okOnly, int iconKind)
{
    // Off the GUI thread this box stays untouched: Ask shows a new one on the GUI thread, where
    // this test passes, so the two do not call each other endlessly.
    if (!OnGuiThread())
        return Ask(text, title, okOnly, iconKind);
    // Once a close is asked for, no prompt shows: each is answered "cancel".
    if (CQuitSignals::Asked())
        return 0;
    // Asked before any widget is changed; a negative result means that nobody answered and the box
    // must be shown.
    const int scripted = SeamAnswer(text, title, okOnly, iconKind);
    if (scripted >= 0)
        return scripted;

    m_text = text;
    m_ui->m_Tips->setText(text);
    m_ui->m_Tips->setWordWrap(true);
    FitText();
    const QString path = PicturePath(iconKind);
    m_ui->m_lbPic->setPixmap(path.isEmpty() ? QPixmap() : QPixmap(path));
    if (okOnly)
        m_ui->m_CancelBtn->hide();
    if (!title.isEmpty())
        SetTitle(title);
    // keyPressEvent acts on the focused button, so Enter means OK until the user moves the focus.
    m_ui->m_OKBtn->setFocus();
    return exec();
}

void TipsDlg::FitText()
{
    QLabel* tips = m_ui->m_Tips;
    if (m_textBar || tips->heightForWidth(tips->width()) <= tips->height())
        return;
    // The scroll bar takes the right edge of the field; the text the rest.
    const QRect field = tips->geometry();
    m_textBar = new QScrollBar(Qt::Vertical, m_ui->widget);
    m_textBar->setObjectName(QStringLiteral("m_TipsBar"));
    const int barWidth = m_textBar->sizeHint().width();
    // right() is the last pixel inside the field, hence the + 1. A field at 100, 300 wide, ends at
    // 399; a bar of 16 covers 384 to 399, and the text keeps 280 pixels, up to 379, with a gap of
    // 4.
    m_textBar->setGeometry(field.right() + 1 - barWidth, field.top(), barWidth, field.height());
    tips->setGeometry(field.left(), field.top(), field.width() - barWidth - 4, field.height());

    // The text broken into the lines the field's width holds (a word longer
    // than a line is broken where it must be), then shown without breaking
    // again: as many lines as fit the field's height whole.
    const int width = tips->contentsRect().width() - 2 * tips->margin();
    m_lines.clear();
    for (const QString& paragraph : m_text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, tips->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // Each line needs its width before the next is created, since the next starts where this
        // one ends. An empty paragraph still gives one empty line, so blank lines in the text
        // survive.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            m_lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    tips->setWordWrap(false);
    // One line is shown even if the field is too low for it, so the page step is never zero. The
    // loop tries one more line each time and keeps the last count that fitted.
    m_linesShown = 1;
    for (int n = 2; n <= m_lines.size(); ++n) {
        tips->setText(m_lines.mid(0, n).join(QLatin1Char('\n')));
        if (tips->sizeHint().height() > field.height())
            break;
        m_linesShown = n;
    }
    m_textBar->setRange(0, qMax(0, m_lines.size() - m_linesShown));
    m_textBar->setSingleStep(1);
    m_textBar->setPageStep(m_linesShown);
    connect(m_textBar, &QScrollBar::valueChanged, this, &TipsDlg::ShowLines);
    tips->installEventFilter(this); // the wheel over the text scrolls it too
    // The bar already stands at 0, so no valueChanged comes; without this call the label would
    // keep the last text measured above.
    ShowLines(0);
    m_textBar->show();
}

void TipsDlg::ShowLines(int first)
{
    m_ui->m_Tips->setText(m_lines.mid(first, m_linesShown).join(QLatin1Char('\n')));
}

bool TipsDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->m_Tips && m_textBar && event->type() == QEvent::Wheel) {
        // The bar handles the wheel event by its own rules, and returning true keeps the label
        // from handling it as well.
        QCoreApplication::sendEvent(m_textBar, event);
        return true;
    }
    return CTitleDialog::eventFilter(watched, event);
}

// Returns 1 or 0 when a script or VANTOR_TIPS_ANSWER decides, and -1 when neither does. A script
// takes precedence over the environment.
int TipsDlg::SeamAnswer(const QString& text, const QString& title, bool okOnly, int iconKind)
{
    LogPrompt(title, text);
    Script script;
    {
        std::lock_guard<std::mutex> lock(g_scriptMutex);
        // Copied so that the handler runs without the lock; a handler that called SetScript would
        // otherwise block on a mutex its own thread holds.
        script = g_script;
    }
    // Any nonzero result becomes 1, so a script returning -1 counts as OK and not as "no answer".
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
        // Without a QApplication no widget can exist, so the prompt goes to the warning output and
        // counts as cancelled.
        if (!app || !qobject_cast<QApplication*>(app)) {
            qWarning("%s: %s", qPrintable(title), qPrintable(text));
            return 0;
        }
        int result = 0;
        // Capturing by reference works because this thread waits until the lambda has run. The
        // caller must hold no lock that the GUI thread needs, or both would wait for good.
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
    // The seam is not asked here because ShowTips asks it itself.
    return AskOnGuiThread(text, title, okOnly, iconKind);
}

void TipsDlg::SetScript(Script handler)
{
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    g_script = std::move(handler);
}

QToolButton* TipsDlg::OkButton() const { return m_ui->m_OKBtn; }
QToolButton* TipsDlg::CancelButton() const { return m_ui->m_CancelBtn; }
QString TipsDlg::Text() const { return m_text; }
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
    // Accepted and not passed to the base class, whose QDialog handling would close the box on
    // Escape.
    event->accept();
}
