#include "platform/FileAccess.h"

#include <QFile>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

int ReadFileError(const QString& path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return ENOENT;
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    std::vector<char> block(64 * 1024);
    int error = 0;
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
