#pragma once
// A small drive of the test's own: a tmpfs of a few MiB mounted on a folder
// and seen by this process only, to fill to the last byte and empty again.
//
// SmallDrive::EnterOwnMounts() at the very start of main(), before any
// thread, gives the process a mount namespace of its own whose mounts never
// reach the machine's (they go with the process). It needs root; where it
// cannot be had, SmallDrive::Unavailable() says why, for the test's QSKIP.
// Linux only. SMALL_DRIVE_TEST_MAIN(Test) and SMALL_DRIVE_TEST_GUILESS_MAIN(Test)
// stand for QTEST_MAIN and QTEST_GUILESS_MAIN and do so first; as QTEST_MAIN,
// the first makes a widget application where the test links the widgets,
// else a GUI application.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace SmallDrive {

inline QString& ReasonText()
{
    static QString reason = QStringLiteral("the test's main() did not ask for a mount namespace of its own");
    return reason;
}

// Empty when the process may mount small drives; else why not.
inline QString Unavailable()
{
    return ReasonText();
}

inline bool EnterOwnMounts()
{
    if (geteuid() != 0) {
        ReasonText() = QStringLiteral("a small drive needs root (a tmpfs mounted in a mount namespace of the "
                                      "test's own); run the test as root to have it");
        return false;
    }
    if (unshare(CLONE_NEWNS) != 0) {
        ReasonText() = QStringLiteral("no mount namespace of the test's own: unshare: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Nothing mounted here may reach the machine's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        ReasonText() = QStringLiteral("the test's mounts cannot be made private: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ReasonText().clear();
    return true;
}

class Drive
{
public:
    Drive() = default;
    ~Drive() { Unmount(); }
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    // A tmpfs of `kib` KiB on `folder` (made when missing); false with
    // Error() when it cannot be mounted.
    bool Mount(const QString& folder, int kib)
    {
        Unmount();
        if (!Unavailable().isEmpty()) {
            m_error = Unavailable();
            return false;
        }
        if (!QDir().mkpath(folder)) {
            m_error = QStringLiteral("the folder %1 cannot be made").arg(folder);
            return false;
        }
        const QByteArray where = QFile::encodeName(folder);
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0777";
        if (mount("vantor-small", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
            m_error = QStringLiteral("tmpfs on %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        m_folder = folder;
        return true;
    }

    // As Mount, on a folder that holds files already: they are moved onto
    // the new drive.
    bool MountKeeping(const QString& folder, int kib)
    {
        const QString aside = folder + QStringLiteral(".aside");
        if (!QDir().rename(folder, aside)) {
            m_error = QStringLiteral("%1 cannot be moved aside").arg(folder);
            return false;
        }
        if (!Mount(folder, kib))
            return false;
        QDirIterator it(aside, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString target = folder + path.mid(aside.size());
            if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target)) {
                m_error = QStringLiteral("%1 cannot be put on the drive").arg(path);
                return false;
            }
        }
        if (!QDir(aside).removeRecursively()) {
            m_error = QStringLiteral("%1 cannot be removed").arg(aside);
            return false;
        }
        return true;
    }

    void Unmount()
    {
        Empty();
        if (!m_folder.isEmpty())
            umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        m_folder.clear();
    }

    QString Folder() const { return m_folder; }
    QString Error() const { return m_error; }

    // The drive's free bytes as its users see them.
    qint64 FreeBytes() const
    {
        struct statvfs s;
        if (m_folder.isEmpty() || statvfs(QFile::encodeName(m_folder).constData(), &s) != 0)
            return -1;
        return qint64(s.f_bavail) * qint64(s.f_frsize);
    }

    // Takes every free byte with a file of its own ("filler" at the drive's
    // top); true once a write has been refused for want of space.
    bool Fill()
    {
        if (m_folder.isEmpty())
            return false;
        const QByteArray path = QFile::encodeName(m_folder + QStringLiteral("/filler"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0)
            return false;
        std::vector<char> block(64 * 1024, 'f');
        bool full = false;
        for (size_t size = block.size(); size > 0 && !full;) {
            const ssize_t n = ::write(fd, block.data(), size);
            if (n < 0 && errno == ENOSPC) {
                if (size == 1)
                    full = true;
                size /= 2;
            } else if (n < 0) {
                break;
            }
        }
        ::close(fd);
        return full;
    }

    // Takes every free byte but `pages` pages of the drive (a page is the
    // least a file takes there): room for that many small files, each
    // written whole beside itself before it takes its name.
    bool FillLeaving(int pages)
    {
        if (!Fill())
            return false;
        const QByteArray path = QFile::encodeName(m_folder + QStringLiteral("/filler"));
        struct stat st {};
        if (::stat(path.constData(), &st) != 0)
            return false;
        const off_t page = off_t(::sysconf(_SC_PAGESIZE));
        const off_t used = (st.st_size + page - 1) / page;
        if (used < pages)
            return false;
        return ::truncate(path.constData(), (used - pages) * page) == 0;
    }

    // Gives the filler's room back.
    void Empty()
    {
        if (!m_folder.isEmpty())
            ::unlink(QFile::encodeName(m_folder + QStringLiteral("/filler")).constData());
    }

private:
    QString m_folder;
    QString m_error;
};

} // namespace SmallDrive

#ifdef QT_WIDGETS_LIB
#include <QApplication>
#define SMALL_DRIVE_APPLICATION QApplication
#else
#include <QGuiApplication>
#define SMALL_DRIVE_APPLICATION QGuiApplication
#endif

#define SMALL_DRIVE_TEST_MAIN(TestObject)                                                                          \
    int main(int argc, char** argv)                                                                                \
    {                                                                                                              \
        SmallDrive::EnterOwnMounts();                                                                              \
        SMALL_DRIVE_APPLICATION app(argc, argv);                                                                   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                   \
        TestObject test;                                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
        return QTest::qExec(&test, argc, argv);                                                                    \
    }

#define SMALL_DRIVE_TEST_GUILESS_MAIN(TestObject)                                                                  \
    int main(int argc, char** argv)                                                                                \
    {                                                                                                              \
        SmallDrive::EnterOwnMounts();                                                                              \
        QCoreApplication app(argc, argv);                                                                          \
        TestObject test;                                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
        return QTest::qExec(&test, argc, argv);                                                                    \
    }
