#include "core/UserFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace UserFolder {

bool IsValidUserName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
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
    if (QFileInfo(exact).isDir())
        return QDir::cleanPath(exact);
    QString found;
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& n : names) {
        if (n.compare(typedName, Qt::CaseInsensitive) != 0)
            continue;
        if (!found.isEmpty())
            return QDir::cleanPath(exact); // more than one: none is meant
        found = n;
    }
    return QDir::cleanPath(found.isEmpty() ? exact : dir.absoluteFilePath(found));
}

QString FindAdminFolder(const QString& root)
{
    const QString folder = Resolve(root, QStringLiteral("admin"));
    return QFileInfo(folder).isDir() ? folder : QString();
}

} // namespace UserFolder
