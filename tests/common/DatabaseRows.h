#pragma once
// The first column of the rows a statement gives on a SQLite file, read
// through a connection of the test's own (made and dropped for the call,
// with Qt's connect options when given, e.g. read only beside a running
// client): "<error>" when the statement fails, nothing when the file cannot
// be opened. And a log database laid before a start, as the client leaves it.

#include "core/LogDb.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>

inline QStringList DatabaseRows(const QString& path, const QString& sql, const QString& connectOptions = QString())
{
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("test-rows-%1").arg(++serial);
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!connectOptions.isEmpty())
            db.setConnectOptions(connectOptions);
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

// Writes, into the log database of the program folder, an alarm of the
// device (type 1) for the user, and an operation line when one is given,
// and closes the log as the client does. False when anything failed.
inline bool WriteLogRows(const QString& programDir, const QString& user, int device, int64_t time,
                         const char* operation = nullptr)
{
    static std::atomic<int> serial{0};
    LogDb log(QStringLiteral("test-log-%1").arg(++serial));
    LogDbHooks hooks;
    hooks.userName = [user] { return user; };
    log.SetHooks(hooks);
    log.SetProgramDir(programDir);
    if (!log.Open())
        return false;
    log.StopPurge();
    log.CreateTables();
    AlarmNotice alarm;
    alarm.device = device;
    alarm.alarmType = 1;
    alarm.time = time;
    bool ok = log.InsertAlarm(alarm);
    if (operation) {
        OperationLogEntry line;
        line.notice = &alarm;
        qstrncpy(line.text, operation, sizeof(line.text));
        ok = log.InsertOperation(line) && ok;
    }
    log.Close();
    return ok;
}
