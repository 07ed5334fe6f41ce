#include "core/DamagedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

#include "core/Tr.h"

namespace DamagedFiles {

namespace {

std::mutex g_mutex;
QList<Entry> g_noted;

// True when both files hold the same bytes.
bool SameBytes(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    const qint64 chunk = 64 * 1024;
    for (;;) {
        const QByteArray x = fa.read(chunk);
        const QByteArray y = fb.read(chunk);
        if (x != y || fa.error() != QFileDevice::NoError || fb.error() != QFileDevice::NoError)
            return false;
        if (x.isEmpty())
            return true;
    }
}

} // namespace

QString KeepCopy(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QString();
    const QString source = info.absoluteFilePath();
    for (int n = 1; n < 1000; ++n) {
        const QString target = source + QStringLiteral(".bad") + (n > 1 ? QString::number(n) : QString());
        if (QFileInfo::exists(target)) {
            if (SameBytes(source, target))
                return target;
            continue; // an earlier copy of other bytes stays as it is
        }
        if (!QFile::copy(source, target)) {
            QFile::remove(target); // never leave a partial copy that a later look would take for one
            qWarning("the damaged file %s could not be copied to %s", qPrintable(source), qPrintable(target));
            return QString();
        }
        return target;
    }
    qWarning("the damaged file %s has no free name for its copy", qPrintable(source));
    return QString();
}

QString KeepAndNote(const QString& path)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    const QString copy = KeepCopy(file);
    if (copy.isEmpty())
        qWarning("the stored file %s could not be read and no copy of it could be made; it is left as it is",
                 qPrintable(file));
    else
        qWarning("the stored file %s could not be read; it is kept as %s", qPrintable(file), qPrintable(copy));
    std::lock_guard<std::mutex> lock(g_mutex);
    for (Entry& e : g_noted) {
        if (e.file == file) {
            if (e.copy.isEmpty())
                e.copy = copy;
            return copy;
        }
    }
    g_noted.append({file, copy});
    return copy;
}

void Note(const QString& path, const QString& copy)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    const QString kept = copy.isEmpty() ? QString() : QFileInfo(copy).absoluteFilePath();
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const Entry& e : g_noted) {
        if (e.file == file && e.copy == kept)
            return;
    }
    g_noted.append({file, kept});
}

QList<Entry> Take()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    QList<Entry> out;
    out.swap(g_noted);
    return out;
}

QString Notice(const QList<Entry>& entries, const QString& base)
{
    const QDir from(base);
    QStringList items;
    for (const Entry& e : entries) {
        QString name = QDir::cleanPath(e.file);
        if (!base.isEmpty()) {
            const QString relative = from.relativeFilePath(name);
            if (!relative.startsWith(QStringLiteral("..")))
                name = relative;
        }
        if (e.copy.isEmpty())
            items << Tr("System.Damaged file not kept").arg(name);
        else
            items << Tr("System.Damaged file kept").arg(name, QFileInfo(e.copy).fileName());
    }
    return Tr("System.Damaged files").arg(items.join(QStringLiteral("; ")));
}

} // namespace DamagedFiles
