#include "adapters/common/WholeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

int32_t failureOf(int err)
{
    return err == ENOSPC ? WholeFile::DISK_FULL : WholeFile::FAILED;
}

} // namespace

WholeFile::~WholeFile()
{
    Close();
}

bool WholeFile::Open(const char* path)
{
    if (m_fd >= 0 || !path || !*path) {
        errno = EINVAL;
        return false;
    }
    m_fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return false;
    m_path = path;
    m_failure = OK;
    m_writes = 0;
    m_whole = 0;
    return true;
}

int32_t WholeFile::Write(const void* a, size_t na, const void* b, size_t nb)
{
    if (m_failure)
        return m_failure;
    if (m_fd < 0)
        return FAILED;
    if (na + nb == 0)
        return OK;
    iovec iov[2] = {{const_cast<void*>(a), na}, {const_cast<void*>(b), nb}};
    int count = nb ? 2 : 1;
    iovec* v = iov;
    ++m_writes;
    int64_t done = 0;
    while (count > 0) {
        const ssize_t n = ::writev(m_fd, v, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_failure = failureOf(n < 0 ? errno : ENOSPC);
            // A piece cut short would leave half a frame for every reader to
            // stumble on: the file ends with its last whole piece (where even
            // that is refused, nothing more is written after the cut piece).
            if (done > 0) {
                const int cut = ::ftruncate(m_fd, off_t(m_whole));
                (void)cut;
            }
            return m_failure;
        }
        done += n;
        size_t left = size_t(n);
        while (count > 0 && left >= v->iov_len) {
            left -= v->iov_len;
            ++v;
            --count;
        }
        if (count > 0) {
            v->iov_base = static_cast<char*>(v->iov_base) + left;
            v->iov_len -= left;
        }
    }
    m_whole += done;
    return OK;
}

int32_t WholeFile::Close()
{
    if (m_fd >= 0) {
        // The file is done when its bytes are on the drive: a drive that
        // refuses them now (a full one that had taken them on trust, or a
        // fault) fails the file.
        if (m_failure == OK && ::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
            m_failure = failureOf(errno);
        if (::close(m_fd) != 0 && errno != EINTR && m_failure == OK)
            m_failure = failureOf(errno);
        m_fd = -1;
    }
    return m_failure;
}

bool WholeFile::RemovePlainFile(const char* path)
{
    struct stat st;
    if (!path || ::lstat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::unlink(path) == 0;
}
