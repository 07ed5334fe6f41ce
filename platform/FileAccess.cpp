/*
 * Probes files for read errors and replaces files through a temporary one, reporting results as
 * errno values with 0 for success. Whole-file writes and copies share one replacement routine and
 * differ only in the callback that fills the temporary file. That routine resolves links first,
 * then fills, syncs, closes and renames in this order, so the target name shows either the old
 * content or the complete new one. A separate class remembers which folders were missing before a
 * save, so that they can be removed again.
 */
#include "platform/FileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <vector>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int ReadFileError(const QString& path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return ENOENT;
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting for a writer when the path names a pipe.
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    std::vector<char> block(64 * 1024);
    int error = 0;
    // The block size caps each read: with maxBytes 100000, a full first read of 65536 leaves 34464
    // for the next. With maxBytes 0 or less only the open is tested.
    for (qint64 left = maxBytes; left > 0;) {
        const ssize_t n = ::read(fd, block.data(), size_t(qMin<qint64>(left, qint64(block.size()))));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0)
            break;
        left -= n;
    }
    ::close(fd);
    return error;
}

namespace {

// Writes all bytes; 0, or the error number of the write that failed (a
// write that takes no byte counts as a full drive).
int WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        // A write may take fewer bytes than asked, so the loop goes on behind the part that was
        // taken.
        data += n;
        size -= size_t(n);
    }
    return 0;
}

} // namespace

std::string WrittenFile(const char* path)
{
    std::string target(path);
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and never report one.
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(path, nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    return target;
}

void SyncFolderOf(const std::string& file)
{
    const size_t slash = file.rfind('/');
    // The slash stays in the folder name so that a file directly under the root gives "/" and not
    // an empty text: "/a" gives "/", "/x/a" gives "/x/", and plain "a" gives ".".
    const std::string folder = slash == std::string::npos ? std::string(".") : file.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

namespace {

// Puts the bytes `fill` writes into a temporary file beside `path` and
// renames it over `path` once every step succeeded; 0 or an error number.
template <class Fill>
int ReplaceWith(const char* path, Fill fill)
{
    if (!path || !*path)
        return EINVAL;
    const std::string target = WrittenFile(path);
    struct stat old {};
    const bool haveOld = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    // The temporary file must lie in the target's folder, because rename cannot move a file
    // between file systems.
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Takes the error number by value, before close and unlink can change errno. The flag tells
    // whether the descriptor is still ours to close; after a close call, even a failed one, it
    // must not be closed again.
    auto drop = [&](int error, bool open) {
        if (open)
            ::close(fd);
        ::unlink(temp.c_str());
        return error;
    };
    // mkostemp creates the file for its owner only, so the rights are set explicitly; fchmod is
    // not subject to the umask.
    if (::fchmod(fd, haveOld ? (old.st_mode & 07777) : 0644) != 0)
        return drop(errno, true);
    if (const int error = fill(fd))
        return drop(error, true);
    // The data must reach the drive before the rename, or a power cut could leave the new name on
    // incomplete content.
    if (::fsync(fd) != 0)
        return drop(errno, true);
    if (::close(fd) != 0)
        return drop(errno, false);
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return drop(errno, false);
    // The rename reaches the drive with its folder.
    SyncFolderOf(target);
    return 0;
}

} // namespace

int ReplaceFileWhole(const char* path, const char* data, size_t size)
{
    if (!data && size > 0)
        return EINVAL;
    return ReplaceWith(path, [&](int fd) { return WriteAll(fd, data, size); });
}

int CopyFileWhole(const char* source, const char* target)
{
    if (!source || !*source)
        return EINVAL;
    // The source is opened before anything is created, so an unreadable source leaves the target's
    // folder untouched.
    const int in = ::open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int result = ReplaceWith(target, [&](int fd) {
        std::vector<char> block(256 * 1024);
        for (;;) {
            const ssize_t n = ::read(in, block.data(), block.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (n == 0)
                return 0;
            if (const int error = WriteAll(fd, block.data(), size_t(n)))
                return error;
        }
    });
    ::close(in);
    return result;
}

bool MadeFolders::Make(const QString& folder)
{
    // The folders missing on the way down, the deepest last; a name that
    // stands as a link (even a broken one) is not this save's to remove.
    std::vector<QString> missing;
    // Collected before mkpath runs, since afterwards new and old folders look alike. With only /d
    // present, /d/a/b gives the list /d/a, /d/a/b.
    for (QString f = QDir::cleanPath(folder); !f.isEmpty() && !QFileInfo::exists(f) && !QFileInfo(f).isSymLink();
         f = QFileInfo(f).path()) {
        missing.insert(missing.begin(), f);
        // A path that is its own parent would keep the loop running forever.
        if (QFileInfo(f).path() == f)
            break;
    }
    const bool made = QDir().mkpath(folder);
    // Checked one by one because a failed mkpath may still have made the upper folders, which Undo
    // must know about.
    for (const QString& f : missing)
        if (QFileInfo(f).isDir())
            m_made.push_back(f);
    return made;
}

void MadeFolders::Undo()
{
    // Backwards, because a parent can only be empty once its subfolder is gone.
    for (auto it = m_made.crbegin(); it != m_made.crend(); ++it)
        QDir().rmdir(*it); // only while empty
    m_made.clear();
}
