/*
 * Holds one failed save as a callable and repeats it from a timer until it succeeds. Keep arms the
 * timer, each tick goes through TryNow unless the drive is full, and success ends in Drop, which
 * stops the timer.
 */
#include "core/PendingSave.h"

#include "core/FileCause.h"

#include <QDebug>

PendingSave::PendingSave(const char* what, int intervalMs) : m_what(what)
{
    m_timer.setInterval(intervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
}

PendingSave::~PendingSave()
{
    if (Pending())
        qWarning("%s could not be written to %s before the close: the file stays as it was and the change is lost",
                 m_what, qPrintable(m_path));
}

void PendingSave::Keep(const QString& failedPath, Save save, Saved saved)
{
    m_path = failedPath;
    m_save = std::move(save);
    m_saved = std::move(saved);
    qWarning("%s could not be written to %s; the change is kept and written once there is room", m_what,
             qPrintable(m_path));
    m_timer.start();
}

void PendingSave::Drop()
{
    m_timer.stop();
    m_save = Save();
    m_saved = Saved();
    m_path.clear();
}

bool PendingSave::TryNow()
{
    if (!m_save)
        return true;
    QString failed;
    if (!m_save(&failed)) {
        // A save that names no file leaves the last known path for the next drive check.
        if (!failed.isEmpty())
            m_path = failed;
        return false;
    }
    // Copied first because Drop clears both members. The callback runs last, so it may call Keep
    // without its new change being dropped.
    const QString path = m_path;
    const Saved saved = m_saved;
    Drop();
    qWarning("%s is written to %s now", m_what, qPrintable(path));
    if (saved)
        saved(path);
    return true;
}

void PendingSave::Tick()
{
    // A full drive is waited out without a write (and a log line) a tick.
    if (WriteCause(m_path) == FileCause::Full)
        return;
    TryNow();
}
