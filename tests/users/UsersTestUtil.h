#pragma once
// Helpers of the user store tests (tst_users_xmlstores,
// tst_users_damaged_stores).

#include <QByteArray>
#include <QRegularExpression>
#include <QSet>
#include <QString>

namespace UsersTest {

// The start tags of a text without their end ("/>" or ">"): every one a
// store writes back after a cut must stand whole in the file it came from.
inline QSet<QString> StartTags(const QByteArray& text)
{
    static const QRegularExpression tag(QStringLiteral("<([A-Za-z][^<>]*?)\\s*/?>"));
    QSet<QString> out;
    for (auto it = tag.globalMatch(QString::fromUtf8(text)); it.hasNext();)
        out.insert(it.next().captured(1));
    return out;
}

} // namespace UsersTest
