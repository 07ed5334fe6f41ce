#pragma once
// Stored texts (device, channel, group, user and tour names, descriptions,
// notices) are shown as they were typed. Labels that show them take
// Qt::PlainText; a tool tip and a menu entry have no such setting, so their
// text is prepared here. A name is one line wherever it is shown: one kept
// by an older file with a line break or a tab in it is shown with a space
// there (OneLineText).

#include <QString>
#include <QTextDocument>

// A tool tip is drawn as rich text when it looks like markup ("<b>x</b>"):
// the text goes in escaped, and draws as its plain self. No text, no tip.
inline QString PlainToolTip(const QString& text)
{
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text);
}


// A character that breaks a one-line text or draws as nothing readable: a
// control character (line feed, carriage return, tab, form feed, ...) and
// the line and paragraph separators.
inline bool IsLineControl(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

inline bool HasLineControl(const QString& text)
{
    for (QChar c : text)
        if (IsLineControl(c))
            return true;
    return false;
}

// The text on one line: each run of control characters becomes one space,
// and a run at either end goes. With `pos`, a cursor position in `text` is
// moved to the same place in the result.
inline QString OneLineText(const QString& text, int* pos = nullptr)
{
    if (!HasLineControl(text))
        return text;
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    int mapped = -1;
    for (int i = 0; i < n;) {
        if (!IsLineControl(text.at(i))) {
            if (pos && *pos == i)
                mapped = out.size();
            out += text.at(i++);
            continue;
        }
        int end = i;
        while (end < n && IsLineControl(text.at(end)))
            ++end;
        if (!out.isEmpty() && end < n)
            out += QLatin1Char(' ');
        if (pos && *pos >= i && *pos < end)
            mapped = out.size();
        i = end;
    }
    if (pos)
        *pos = (mapped < 0 || *pos >= n) ? out.size() : mapped;
    return out;
}

// A menu entry takes "&" as the mark of its shortcut letter: doubled, it
// shows as typed; and it is one line.
inline QString PlainMenuText(const QString& text)
{
    return OneLineText(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
