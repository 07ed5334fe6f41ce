/*
 * Turns typed user names into folders and tells which other user, if there is one, a path belongs
 * to. Resolve looks a valid name up below a root, while ResolvedPath brings paths to one canonical
 * spelling so that Within can compare them as plain text. The OtherUsersFolders constructor
 * collects the root, the own name and the outside storage folders of the other users; Of then
 * tests a path against the root first and those folders second.
 */
#include "core/UserFolder.h"

#include "core/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace UserFolder {

bool IsValidUserName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        // Comparing code units keeps out letters and digits of other scripts, and also dots and
        // slashes, so a valid name cannot lead out of the root.
        const ushort u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
        if (!ok)
            return false;
    }
    return true;
}

QString UserRoot()
{
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../User")));
}

QString Resolve(const QString& root, const QString& typedName)
{
    if (!IsValidUserName(typedName))
        return QString();
    QDir dir(root);
    const QString exact = dir.absoluteFilePath(typedName);
    // The exact name wins before case is ignored, so "Bob" and "bob" can exist side by side where
    // the file system allows it.
    if (QFileInfo(exact).isDir())
        return QDir::cleanPath(exact);
    QString found;
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& n : names) {
        if (n.compare(typedName, Qt::CaseInsensitive) != 0)
            continue;
        // With "Bob" and "BOB" on disk and "bob" typed, the second match gives root/bob, which
        // does not exist, rather than picking either.
        if (!found.isEmpty())
            return QDir::cleanPath(exact); // more than one: none is meant
        found = n;
    }
    return QDir::cleanPath(found.isEmpty() ? exact : dir.absoluteFilePath(found));
}

QString FindAdminFolder(const QString& root)
{
    const QString folder = Resolve(root, QStringLiteral("admin"));
    // Resolve also returns a path for a folder that does not exist, hence this test.
    return QFileInfo(folder).isDir() ? folder : QString();
}

QString ResolvedPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    // The longest beginning that exists, as the file system resolves it (a
    // link followed by ".." leads where the link leads); the rest as written.
    const QStringList parts = absolute.split(QLatin1Char('/'));
    // With "/data/link" leading to "/mnt/disk", "/data/link/../new" gives "/mnt/new" when "new" is
    // missing: the head "/data/link/.." resolves to "/mnt". Cleaning the text first would give
    // "/data/new".
    for (int n = parts.size(); n > 1; --n) {
        const QString head = parts.mid(0, n).join(QLatin1Char('/'));
        const QString real = QFileInfo(head.isEmpty() ? QStringLiteral("/") : head).canonicalFilePath();
        if (real.isEmpty())
            continue;
        const QString rest = parts.mid(n).join(QLatin1Char('/'));
        return QDir::cleanPath(rest.isEmpty() ? real : real + QLatin1Char('/') + rest);
    }
    return QDir::cleanPath(absolute);
}

namespace {

bool Within(const QString& path, const QString& folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(folder);
    // The added slash keeps "/User/bob2" from counting as inside "/User/bob".
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

const char* const kStorageKeys[] = {"Storage/PicturePath", "Storage/HandleRecordPath", "Storage/RemoteRecordPath",
                                    "Storage/BackupRecordPath"};

} // namespace

OtherUsersFolders::OtherUsersFolders(const QString& ownFolder, HoldsFiles holdsFiles, const QString& root)
    : m_holdsFiles(std::move(holdsFiles))
{
    // Every user's folder lies in the "User" folder, the own one too.
    const QString own = ownFolder.isEmpty() ? QString() : QDir::cleanPath(ownFolder);
    m_root = ResolvedPath(own.isEmpty() ? root : QFileInfo(own).absolutePath());
    if (m_root.isEmpty())
        return;
    m_ownName = own.isEmpty() ? QString() : QFileInfo(own).fileName();
    // The folders outside every user's folder that the other users'
    // settings name.
    const QStringList users = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& user : users) {
        if (!m_ownName.isEmpty() && user.compare(m_ownName, Qt::CaseInsensitive) == 0)
            continue;
        const QString ini = m_root + QLatin1Char('/') + user + QStringLiteral("/Config.ini");
        // A user skipped here adds no outside folders, but Of still recognises the user's folder
        // below the root.
        if (SettingsFile::Check(ini) != SettingsFile::State::Readable)
            continue;
        QSettings settings(ini, QSettings::IniFormat);
        // Must come before the first value is read, or folder names outside ASCII could be decoded
        // wrongly.
        settings.setIniCodec("UTF-8");
        for (const char* key : kStorageKeys) {
            const QString named = settings.value(QLatin1String(key)).toString();
            if (named.isEmpty() || QDir::isRelativePath(named))
                continue;
            const QString folder = ResolvedPath(named);
            if (Within(folder, m_root) && folder != m_root)
                continue;   // in a user's folder: that user's by the first rule
            m_shared.push_back(Shared{user, folder, QDir::cleanPath(named)});
        }
    }
}

OtherUsersFolders::Owner OtherUsersFolders::Of(const QString& path) const
{
    const QString resolved = ResolvedPath(path);
    if (m_root.isEmpty() || resolved.isEmpty())
        return Owner();
    if (Within(resolved, m_root)) {
        if (resolved == m_root)
            return Owner();
        const QString inRoot = resolved.mid(m_root.size() + 1);
        // For root "/srv/User" and path "/srv/User/bob/pics/a.jpg" the name is "bob".
        const QString name = inRoot.section(QLatin1Char('/'), 0, 0);
        const QString top = m_root + QLatin1Char('/') + name;
        // A file of the "User" folder itself (the logs, the index, the
        // global settings) lies in no user's folder.
        if (name == inRoot && QFileInfo(top).isFile())
            return Owner();
        if (!m_ownName.isEmpty() && name.compare(m_ownName, Qt::CaseInsensitive) == 0)
            return Owner();
        // The user's folder as it is on disk, whatever the spelling.
        const QString found = Resolve(m_root, name);
        // Resolve gives nothing for a name such as "old_files", yet that folder still counts as a
        // user's, under its own name.
        const QString folder = found.isEmpty() ? top : found;
        return Owner{QFileInfo(folder).fileName(), folder};
    }
    for (const Shared& s : m_shared) {
        if (!Within(resolved, s.folder))
            continue;
        // The index is asked at the first path that falls in the folder, under both spellings if
        // they differ, and the answer is kept for the life of the object.
        if (s.holds < 0)
            s.holds = m_holdsFiles && (m_holdsFiles(s.folder) || (s.named != s.folder && m_holdsFiles(s.named))) ? 1 : 0;
        if (s.holds == 1)
            return Owner{s.user, s.folder};
    }
    return Owner();
}

} // namespace UserFolder
