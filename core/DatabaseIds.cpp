#include "core/DatabaseIds.h"

#include "core/LogDb.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUrl>

#include <atomic>

namespace DatabaseIds {

namespace {

std::atomic<unsigned> g_serial{0};

// -1 (with the reason) when the file cannot be read as a database.
int HighestOfConnection(QSqlDatabase& db, QString& error)
{
    QStringList tables;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"))) {
            error = q.lastError().text();
            return -1;
        }
        while (q.next())
            tables << q.value(0).toString();
    }
    int highest = 0;
    for (const QString& table : tables) {
        const QString quoted = CSqliteFile::QuoteIdentifier(table);
        bool hasDevice = false;
        {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted)))
                continue;
            while (q.next())
                hasDevice = hasDevice || q.value(1).toString().compare(QLatin1String("devID"), Qt::CaseInsensitive) == 0;
        }
        if (!hasDevice)
            continue;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT max(devID) FROM %1 WHERE devID BETWEEN 1 AND ?").arg(quoted));
        q.addBindValue(qint64(0x7FFFFFFF));
        if (q.exec() && q.next() && !q.value(0).isNull())
            highest = qMax(highest, int(qBound<qint64>(0, q.value(0).toLongLong(), 0x7FFFFFFF)));
    }
    return highest;
}

} // namespace

int HighestInFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return 0;
    const QString name = QStringLiteral("device-ids-%1").arg(++g_serial);
    int highest = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // A file without a write-ahead log or journal beside it holds all its
        // rows: it is read as a file that does not change, which leaves no
        // side file behind. One that has them (a client using it, or one
        // that ended without closing it) is read through them.
        if (!QFileInfo::exists(path + QStringLiteral("-wal")) && !QFileInfo::exists(path + QStringLiteral("-journal"))) {
            db.setDatabaseName(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)
                               + QStringLiteral("?immutable=1"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
        } else {
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        }
        QString error;
        if (!db.open())
            error = db.lastError().text();
        else if ((highest = HighestOfConnection(db, error)) < 0)
            highest = 0;
        if (!error.isEmpty())
            qWarning("the database %s could not be read for the device ids it names: %s", qPrintable(path),
                     qPrintable(error));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return highest;
}

int HighestIn(const QString& folder)
{
    if (folder.isEmpty())
        return 0;
    const QDir dir(folder);
    int highest = 0;
    for (const char* file : {"ProcessInfo.db", "StoryageInfo.db"})
        highest = qMax(highest, HighestInFile(dir.absoluteFilePath(QLatin1String(file))));
    return highest;
}

} // namespace DatabaseIds
