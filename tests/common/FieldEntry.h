#pragma once
// A text put into a shown line edit as an operator puts it there, typed a
// key a character or pasted with Ctrl+V, and what the field then shows and
// the note at the field (CFieldNote) says.

#include "tests/common/TypeText.h"
#include "widgets/FieldNote.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

// Gives the field the focus, takes away a note shown before, and types or
// pastes the text at the cursor.
inline void EnterText(QLineEdit* edit, const QString& text, bool paste)
{
    edit->setFocus();
    CFieldNote::HideNote();
    if (paste) {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else {
        TypeText(edit, text);
    }
}

// What is wrong after an entry: empty when the field shows `kept` and the
// note at this field says `note` (no note at all for an empty `note`).
inline QString FieldAndNote(QLineEdit* edit, const QString& kept, const QString& note)
{
    const QString name = edit->objectName();
    if (edit->text() != kept)
        return QStringLiteral("%1 shows \"%2\", not \"%3\"").arg(name, edit->text(), kept);
    CFieldNote* shown = CFieldNote::Current();
    if (note.isEmpty())
        return shown ? QStringLiteral("%1: a note says \"%2\"").arg(name, shown->text()) : QString();
    if (!shown || shown->Field() != edit)
        return QStringLiteral("%1: no note at the field").arg(name);
    if (shown->text() != note)
        return QStringLiteral("%1: the note says \"%2\", not \"%3\"").arg(name, shown->text(), note);
    return QString();
}
