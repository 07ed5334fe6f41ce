#pragma once
// The tool tip as the operator reads it: asked of a widget as the window asks
// when the pointer rests on it, and the words the tip then shows (a rich
// tip's plain text).

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace ToolTips {

// The words of the tool tip shown now; empty when none shows.
inline QString Shown()
{
    QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
    if (Qt::mightBeRichText(tip)) {
        QTextDocument doc;
        doc.setHtml(tip);
        tip = doc.toPlainText().replace(QChar::Nbsp, QLatin1Char(' '));
    }
    return tip;
}

// Asks the widget (a view's viewport, a button) for its tip at a point of
// it; the words shown, empty when it shows none. A tip shown before is let go
// first (a hidden tip fades out over a moment, and would be read as the
// answer of a widget that shows none). The tip is hidden again.
inline QString Ask(QWidget* w, QPoint at)
{
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000))
        return QStringLiteral("(an earlier tip stays)");
    QHelpEvent ask(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &ask);
    const QString tip = Shown();
    QToolTip::hideText();
    return tip;
}

} // namespace ToolTips
