/*
 * Keeps the causes of the latest read per file and hands back those the read before it did not
 * have.
 */
#include "core/ReadWarnings.h"

#include <QDir>
#include <QFileInfo>

QStringList CReadWarnings::Found(const QString& file, const QStringList& causes)
{
    const QString key = file.isEmpty() ? file : QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    std::lock_guard<std::mutex> lock(m_mutex);
    std::set<QString>& said = m_said[key];
    QStringList fresh;
    for (const QString& cause : causes)
        if (!said.count(cause) && !fresh.contains(cause))
            fresh << cause;
    // Replaces the set instead of merging: after reads finding {a, b}, then {b}, a third finding a
    // returns it again.
    said = std::set<QString>(causes.begin(), causes.end());
    if (said.empty())
        m_said.erase(key);
    return fresh;
}
