#pragma once
// A stored file whose rights deny reading it, for the time of the object:
// its mode is 000 and, where the test runs as root, the calling thread's
// capabilities that pass over file rights (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH) are dropped from its effective set, so that root is
// denied too. The mode and the capabilities come back when the object goes.
// Only the calling thread (and threads it starts meanwhile) is denied; the
// code under test reads on it. Linux only.

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

class DeniedFile
{
public:
    explicit DeniedFile(const QString& path) : m_path(QFile::encodeName(path))
    {
        struct stat st;
        if (::stat(m_path.constData(), &st) != 0)
            return;
        m_mode = st.st_mode & 07777;
        ::chmod(m_path.constData(), 0);
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct dropped[2];
        std::memcpy(dropped, m_saved, sizeof(dropped));
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = syscall(SYS_capset, &m_header, dropped) == 0;
    }
    ~DeniedFile()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
        if (m_mode >= 0)
            ::chmod(m_path.constData(), mode_t(m_mode));
    }
    DeniedFile(const DeniedFile&) = delete;
    DeniedFile& operator=(const DeniedFile&) = delete;

    // True when a read of the file is refused for its rights now.
    bool Denied() const
    {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return false;
        }
        return errno == EACCES;
    }

private:
    QByteArray m_path;
    int m_mode = -1;
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};
