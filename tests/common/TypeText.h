#pragma once
// Types a text into a widget as a keyboard does, one key a character, any
// character: QTest::keyClicks takes Latin-1 letters only (and stops the test
// on others), where an operator types Cyrillic, accents or CJK as well.

#include <QString>
#include <QTest>
#include <QWidget>

inline void TypeText(QWidget* widget, const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        // A character beyond the first plane is one key with both halves.
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
        i += n - 1;
    }
}
