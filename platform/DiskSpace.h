#pragma once
// Disk space of the file system that holds a path.
//
// The "drive" of a path is the mount point of the file system that holds it.
// A path that does not exist yet (a record folder made on first use) belongs to
// the file system of its nearest existing parent folder. A path that names no
// usable file system - empty, relative (also an old "X:/..." drive-letter
// path) or on a volume that is not ready - is on a missing drive: the query
// fails and reports no space; it never throws or blocks.

#include <QString>

#include <functional>

struct VolumeSpace {
    QString mountPoint;          // e.g. "/" or "/media/disk1"
    quint64 totalBytes = 0;
    quint64 availableBytes = 0;  // free bytes the current user may use
};

// Fills `space` for the file system holding `path`; false on a missing drive.
bool QueryVolumeSpace(const QString& path, VolumeSpace& space);

// Mount point of the file system holding `path`; empty on a missing drive.
QString VolumeMountPoint(const QString& path);

// Replaces the volume query (tests use it to play full or missing volumes);
// an empty function restores the real one. Thread-safe.
using VolumeQueryFunction = std::function<bool(const QString& path, VolumeSpace& space)>;
void SetVolumeQueryFunction(VolumeQueryFunction query);
