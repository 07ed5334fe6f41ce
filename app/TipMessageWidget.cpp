/*
 * Runs a toast from one timer: slot_TimerOut raises the window step by step, waits, then closes
 * it. A toast can also end through a text selection or slot_Closewindow, and m_closing makes
 * whichever comes first the only one that acts. The toasts share g_alive, which the constructor
 * uses to close the oldest before adding itself.
 */
#include "app/TipMessageWidget.h"

#include "ui_TipMessageWidget.h"

#include "core/AppContext.h"
#include "widgets/KitColours.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Read only in the constructor, so a change leaves the timers of existing toasts as they are.
bool g_manualTicks = false;
std::function<bool(const QString&)> g_opener;
// Does not own the toasts; an entry turns null when its toast is destroyed, and Prune drops such
// entries.
QList<QPointer<CTipMessageWidget>> g_alive; // oldest first

bool OpenFolder(const QString& folder)
{
    if (g_opener)
        return g_opener(folder);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void Prune()
{
    g_alive.erase(std::remove_if(g_alive.begin(), g_alive.end(),
                                 [](const QPointer<CTipMessageWidget>& p) { return p.isNull(); }),
                  g_alive.end());
}

} // namespace

CTipMessageWidget::CTipMessageWidget(QWidget* parent)
    : CTitleDialog(parent), m_ui(new Ui::CTipMessageWidget)
{
    // A flood of notices keeps only the newest few on screen.
    Prune();
    // The entry leaves the list before its toast is told to close, so the loop ends even if that
    // toast is already closing and the slot returns at once. With 8 alive, one goes and the new
    // one makes 8 again.
    while (g_alive.size() >= kMaxAlive) {
        QPointer<CTipMessageWidget> oldest = g_alive.takeFirst();
        if (oldest)
            oldest->slot_Closewindow();
    }
    g_alive.append(this);

    QWidget* content = new QWidget;
    // The sheet's selector matches this name, which keeps the border and background off the child
    // widgets.
    content->setObjectName(QStringLiteral("CTipMessageWidget"));
    content->setStyleSheet(
        QStringLiteral("QWidget#CTipMessageWidget{border:1px;border-top:1px solid rgb(176, 176, 176);%1}")
            .arg(CAppContext::Instance()->StyleValue(QStringLiteral("/MultiView/POP_BKGround"))));
    m_ui->setupUi(content);
    m_ui->textEdit->setReadOnly(true);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    m_ui->textEdit->setAlignment(Qt::AlignJustify);
    ContentLayout()->addWidget(content);
    m_tick = 1;
    m_mouseInside = false;
    connect(&m_timer, &QTimer::timeout, this, &CTipMessageWidget::slot_TimerOut);
    connect(m_ui->textEdit, &QTextEdit::selectionChanged, this, &CTipMessageWidget::slot_OpenUrl);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        m_desktop = screen->availableGeometry();
    if (!g_manualTicks && !m_timer.isActive())
        m_timer.start(kTickMs);
}

CTipMessageWidget::~CTipMessageWidget()
{
    m_timer.stop();
    g_alive.removeAll(this);
}

void CTipMessageWidget::SetManualTicks(bool manual)
{
    g_manualTicks = manual;
}

void CTipMessageWidget::SetFolderOpener(std::function<bool(const QString&)> opener)
{
    g_opener = std::move(opener);
}

QList<CTipMessageWidget*> CTipMessageWidget::AliveToasts()
{
    Prune();
    QList<CTipMessageWidget*> out;
    for (const QPointer<CTipMessageWidget>& p : g_alive)
        out << p.data();
    return out;
}

QTextEdit* CTipMessageWidget::TextEdit() const
{
    return m_ui->textEdit;
}

void CTipMessageWidget::SetText(const QString& text, const QString& folder)
{
    m_folder = folder;
    // Underline and colour come before the text because setPlainText inserts with the current
    // character format.
    m_ui->textEdit->setFontUnderline(true);
    m_ui->textEdit->setTextColor(KitColours::Link());
    // The notice (device and file names in it) as typed, never as markup.
    m_ui->textEdit->setPlainText(text);
}

void CTipMessageWidget::slot_TimerOut()
{
    if (m_closing)
        return;
    if (m_tick <= kRiseTicks) {
        // For a toast 200 high the step is 10: tick 1 puts its top 10 pixels above the bottom
        // edge, tick 20 puts it 200 above.
        const int step = m_ownGeometry.height() / kRiseTicks;
        const int x = m_desktop.right() - m_ownGeometry.width();
        const int y = m_desktop.bottom() - step * m_tick;
        move(x, y);
    }
    ++m_tick;
    // m_tick starts at 1 and is raised before this test, so the 60th call sees 61 and closes.
    // Under the mouse the count goes on and each later tick tests again.
    if (m_tick > kCloseTick && !m_mouseInside) {
        m_closing = true;
        hide();
        m_timer.stop();
        accept();
        emit sig_TipMessageClose();
    }
}

void CTipMessageWidget::slot_OpenUrl()
{
    // selectionChanged also fires when a selection is cleared, which must not open anything.
    if (m_closing || !m_ui->textEdit->textCursor().hasSelection())
        return;
    // Only the folder the program handed over, and only when it exists: a
    // notice text (device names included) is never taken as a path.
    if (m_folder.isEmpty() || !QFileInfo(m_folder).isDir())
        return;
    // The toast closes whatever OpenFolder returns, and without sig_TipMessageClose, which the
    // other two endings emit.
    OpenFolder(QDir::cleanPath(m_folder));
    m_closing = true;
    m_timer.stop();
    reject();
}

void CTipMessageWidget::slot_Closewindow()
{
    if (m_closing)
        return;
    m_closing = true;
    hide();
    m_timer.stop();
    reject();
    emit sig_TipMessageClose();
}

void CTipMessageWidget::enterEvent(QEvent* event)
{
    m_mouseInside = true;
    qDebug() << "Mouse in";
    CTitleDialog::enterEvent(event);
}

void CTipMessageWidget::leaveEvent(QEvent* event)
{
    qDebug() << "--Mouse out";
    m_mouseInside = false;
    CTitleDialog::leaveEvent(event);
}

void CTipMessageWidget::resizeEvent(QResizeEvent* event)
{
    // slot_TimerOut uses only the width and height kept here, so the position going out of date as
    // the toast moves does no harm.
    m_ownGeometry = geometry();
    CTitleDialog::resizeEvent(event);
}
