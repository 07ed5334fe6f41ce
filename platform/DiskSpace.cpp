/*
 * Reports the size and free space of the volume behind a path, asking either an installed
 * replacement or the system through QStorageInfo. The replacement sits in a function-local static
 * that is read and written under one mutex. The real query needs an existing folder, so it first
 * climbs the path until it finds one.
 */
#include "platform/DiskSpace.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <mutex>

namespace {

std::mutex& QueryMutex()
{
    static std::mutex m;
    return m;
}

VolumeQueryFunction& QueryOverride()
{
    static VolumeQueryFunction f;
    return f;
}

// The nearest folder of `path` that exists, itself included; empty when the
// path is empty or relative.
QString ExistingAncestor(const QString& path)
{
    if (path.isEmpty() || QDir::isRelativePath(path))
        return QString();
    QString current = QDir::cleanPath(path);
    // With only the mount present, "/media/disk1/rec/new" takes two steps up to "/media/disk1".
    for (int guard = 0; guard < 4096; ++guard) {
        if (QFileInfo::exists(current))
            return current;
        const QString parent = QFileInfo(current).path();
        if (parent == current || parent.isEmpty())
            return QString();
        current = parent;
    }
    return QString();
}

bool RealQuery(const QString& path, VolumeSpace& space)
{
    const QString existing = ExistingAncestor(path);
    if (existing.isEmpty())
        return false;
    QStorageInfo info(existing);
    if (!info.isValid() || !info.isReady())
        return false;
    space.mountPoint = info.rootPath();
    // A negative size cast to quint64 would become a huge number, so it counts as 0.
    space.totalBytes = quint64(qMax<qint64>(0, info.bytesTotal()));
    space.availableBytes = quint64(qMax<qint64>(0, info.bytesAvailable()));
    return true;
}

} // namespace

bool QueryVolumeSpace(const QString& path, VolumeSpace& space)
{
    VolumeQueryFunction query;
    {
        std::lock_guard<std::mutex> lock(QueryMutex());
        // Copied so that the query runs outside the lock; a replacement may then call
        // SetVolumeQueryFunction without deadlock.
        query = QueryOverride();
    }
    VolumeSpace result;
    const bool ok = query ? query(path, result) : RealQuery(path, result);
    // A failed query may have filled part of result, so the caller gets an empty value instead.
    space = ok ? result : VolumeSpace();
    return ok;
}

QString VolumeMountPoint(const QString& path)
{
    VolumeSpace space;
    return QueryVolumeSpace(path, space) ? space.mountPoint : QString();
}

void SetVolumeQueryFunction(VolumeQueryFunction query)
{
    std::lock_guard<std::mutex> lock(QueryMutex());
    QueryOverride() = std::move(query);
}
