#include "widgets/FieldNote.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QScreen>

namespace {

// The note shown now (one at a time, as a tool tip).
QPointer<CFieldNote>& ShownNote()
{
    static QPointer<CFieldNote> note;
    return note;
}

// How long a note stays: as long as a tool tip of its length.
int StayMs(const QString& text)
{
    return 10000 + 40 * text.size();
}

} // namespace

void CFieldNote::Show(QWidget* field, const QString& text)
{
    if (!field)
        return;
    CFieldNote* note = ShownNote();
    if (note && note->m_field == field) {
        note->setText(text);
    } else {
        HideNote();
        note = new CFieldNote(field, text);
        ShownNote() = note;
    }
    note->Place();
    note->show();
    note->raise();
    note->m_timer.start(StayMs(text));
}

void CFieldNote::HideNote()
{
    CFieldNote* note = ShownNote();
    if (!note)
        return;
    ShownNote().clear();
    note->m_timer.stop();
    note->hide();
    note->deleteLater();
}

CFieldNote* CFieldNote::Current()
{
    CFieldNote* note = ShownNote();
    return note && note->isVisible() ? note : nullptr;
}

CFieldNote::CFieldNote(QWidget* field, const QString& text)
    : QLabel(text, nullptr,
             Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
    , m_field(field)
    , m_window(field->window())
{
    // A window of no parent: the style sheets of the field's page (a light
    // form's dark text) do not reach it, the program's own does. It goes
    // with its field.
    connect(field, &QObject::destroyed, this, [this] { delete this; });
    setObjectName(QStringLiteral("fieldNote"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setMargin(4);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [] { HideNote(); });
    field->installEventFilter(this);
    if (m_window && m_window != field)
        m_window->installEventFilter(this);
    qApp->installEventFilter(this);
}

CFieldNote::~CFieldNote()
{
    qApp->removeEventFilter(this);
}

bool CFieldNote::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        // The operator goes on: the note has been read or is not wanted.
        if (ShownNote() == this)
            HideNote();
        break;
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::Move:
        if ((watched == m_field || watched == m_window) && ShownNote() == this)
            HideNote();
        break;
    default:
        break;
    }
    return false;
}

void CFieldNote::Place()
{
    QWidget* field = m_field;
    if (!field)
        return;
    ensurePolished();
    // Its width: the text on one line, but no wider than the most a note
    // takes; its height: what the text needs wrapped to that width.
    setWordWrap(false);
    const int oneLine = sizeHint().width();
    setWordWrap(true);
    const int chrome = oneLine - fontMetrics().horizontalAdvance(text());
    const int width = qMin(oneLine, MaxTextWidth() + chrome);
    const int height = heightForWidth(width);
    resize(width, height > 0 ? height : sizeHint().height());

    QWidget* window = field->window();
    const QRect at(field->mapToGlobal(QPoint(0, 0)), field->size());
    const QRect frame = window->frameGeometry();
    QList<QRect> buttons;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisible())
            buttons << QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
    QScreen* screen = field->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    const QSize size = this->size();
    // A place kept on the field's screen.
    auto onScreen = [&](QPoint p) {
        QRect r(p, size);
        if (room.isValid()) {
            r.moveLeft(qBound(room.left(), r.left(), qMax(room.left(), room.right() - r.width() + 1)));
            r.moveTop(qBound(room.top(), r.top(), qMax(room.top(), room.bottom() - r.height() + 1)));
        }
        return r;
    };
    // Under the field, where the eye is; else beside the window, where it
    // covers nothing of it; else above the field.
    const QPoint places[] = {
        {at.left(), at.bottom() + 3},                  // under the field
        {frame.right() + 4, at.top()},                 // right of the window
        {frame.left() - 4 - size.width(), at.top()},   // left of the window
        {at.left(), at.top() - 3 - size.height()},     // above the field
        {at.left(), frame.bottom() + 4},               // under the window
    };
    QRect chosen = onScreen(places[0]);
    for (const QPoint& p : places) {
        const QRect r = onScreen(p);
        bool free = true;
        for (const QRect& b : buttons)
            free = free && !r.intersects(b);
        if (free) {
            chosen = r;
            break;
        }
    }
    move(chosen.topLeft());
}
