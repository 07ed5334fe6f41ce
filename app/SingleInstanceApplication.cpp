/*
 * Hashes the program path and user name into a key at construction and tries once to lock a file
 * of that name. If another process holds it, a timer keeps trying until the lock is won, then
 * stops and emits becamePrimary; a copy that wins at start-up emits nothing. m_bOtherAtStart does
 * not change after construction, so after a takeover both it and m_bPrimary are true.
 */
#include "app/SingleInstanceApplication.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>
#include <pwd.h>

namespace {

QString UserName()
{
    if (const passwd* pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(getuid());
}

QString ProgramPath()
{
    const QString path = QCoreApplication::applicationFilePath();
    // canonicalFilePath is empty when the file does not exist; the path is then used as it stands.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

QString KeyFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

} // namespace

CSingleInstanceApplication::CSingleInstanceApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // The newline keeps the parts apart: without it "/a/b" with "cd" and "/a/bc" with "d" would
    // share a key. Hashing keeps the path's slashes out of the file name.
    const QByteArray id = (ProgramPath() + QLatin1Char('\n') + UserName()).toUtf8();
    m_key = QStringLiteral("Vantor3-") + QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex());
    m_lock.reset(new QLockFile(KeyFolder() + QLatin1Char('/') + m_key + QStringLiteral(".lock")));
    // Never stale by age: a live holder keeps the key however long it runs.
    m_lock->setStaleLockTime(0);
    m_bPrimary = TryTakeKey();
    m_bOtherAtStart = !m_bPrimary;
    if (!m_bPrimary) {
        m_pRetry = new QTimer(this);
        m_pRetry->setInterval(kTakeOverIntervalMs);
        connect(m_pRetry, &QTimer::timeout, this, [this] {
            if (!TryTakeKey())
                return;
            m_bPrimary = true;
            m_pRetry->stop();
            emit becamePrimary();
        });
        m_pRetry->start();
    }
}

CSingleInstanceApplication::~CSingleInstanceApplication()
{
    if (m_bPrimary)
        m_lock->unlock();
}

bool CSingleInstanceApplication::TryTakeKey()
{
    // tryLock removes a lock file whose process no longer exists.
    return m_lock->tryLock(0);
}
