#pragma once
// Stored texts (device, channel, group, user and tour names, descriptions,
// notices) are shown as they were typed. Labels that show them take
// Qt::PlainText; a tool tip and a menu entry have no such setting, so their
// text is prepared here.

#include <QString>
#include <QTextDocument>

// A tool tip is drawn as rich text when it looks like markup ("<b>x</b>"):
// the text goes in escaped, and draws as its plain self. No text, no tip.
inline QString PlainToolTip(const QString& text)
{
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text);
}

// A menu entry takes "&" as the mark of its shortcut letter: doubled, it
// shows as typed.
inline QString PlainMenuText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
