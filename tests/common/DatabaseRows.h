#pragma once
// The first column of the rows a statement gives on a SQLite file, read
// through a connection of the test's own (made and dropped for the call):
// "<error>" when the statement fails, nothing when the file cannot be opened.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>

inline QStringList DatabaseRows(const QString& path, const QString& sql)
{
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("test-rows-%1").arg(++serial);
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql)) {
                while (q.next())
                    out << q.value(0).toString();
            } else {
                out << QStringLiteral("<error>");
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}
