/*
 * Settles which file a failed save stopped at and why, then logs that and words it for the
 * operator.
 */
#include "core/FailedSave.h"

#include "core/XmlHelpers.h"

#include <QDebug>

FailedSave FailedSaveOf(const QString& path)
{
    const XmlHelpers::WriteFailure last = XmlHelpers::LastWriteFailure();
    const QString written = QString::fromStdString(last.path);
    FailedSave f;
    // The remembered failure may concern another file. The prefix test also accepts longer names,
    // such as "data.xml.tmp" for "data.xml".
    if (!path.isEmpty() && !written.isEmpty() && last.cause != FileCause::None && written.startsWith(path)) {
        f.path = written;
        f.cause = last.cause;
    } else {
        f.path = path;
        f.cause = WriteCause(path);
    }
    return f;
}

QString FailedSaveWords(const FailedSave& failure, const QString& then)
{
    const FileCause cause = failure.cause == FileCause::None ? FileCause::InputOutput : failure.cause;
    qWarning("%s could not be saved (%s): it stays as it was", qPrintable(failure.path), CauseText(cause));
    const QString said = SaveFailureWords(failure.path, cause);
    return then.isEmpty() ? said : said + QLatin1Char(' ') + then;
}
