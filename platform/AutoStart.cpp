/*
 * Keeps the autostart entry as a small file: Set writes or removes it, IsSet looks for it, and
 * both take its path from EntryPath. ExecValue and ProgramOfExec mirror each other step by step,
 * so a change to the escaping in one needs the matching change in the other.
 */
#include "platform/AutoStart.h"
#include "platform/FileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace AutoStart {

namespace {

const char kEntryName[] = "VantorClient.desktop";

QString ConfigHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::homePath() + QStringLiteral("/.config");
}

} // namespace

QString EntryPath()
{
    return ConfigHome() + QStringLiteral("/autostart/") + QLatin1String(kEntryName);
}

QString ExecValue(const QString& program)
{
    if (program.isEmpty() || !QDir::isAbsolutePath(program))
        return QString();
    // Inside the quotes '"', '`', '$' and '\' take a backslash; then the
    // value is a string, whose own escape doubles every backslash; a "%" is
    // written "%%" (a field code otherwise).
    QString quoted;
    for (const QChar c : program) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QString();
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    QString value = QLatin1Char('"') + quoted + QLatin1Char('"');
    // Runs after the quoting, so the backslashes added there are doubled too: /a$b becomes "/a\$b"
    // and then "/a\\$b", and a single backslash in the path ends up as four.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return value;
}

QString ProgramOfExec(const QString& exec)
{
    // Undo the string escapes first, then the quoting.
    QString text;
    // For "/a\\$b" this loop yields "/a\$b", and the second loop then yields /a$b.
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
            const QChar n = exec[++i];
            if (n == QLatin1Char('\\'))
                text += QLatin1Char('\\');
            else if (n == QLatin1Char('s'))
                text += QLatin1Char(' ');
            else
                return QString(); // no other escape is written
        } else if (c == QLatin1Char('%')) {
            // A lone "%" would start a field code, which ExecValue does not write, so the value is
            // refused.
            if (i + 1 >= exec.size() || exec[i + 1] != QLatin1Char('%'))
                return QString();
            text += QLatin1Char('%');
            ++i;
        } else {
            text += c;
        }
    }
    if (text.size() < 2 || !text.startsWith(QLatin1Char('"')))
        return QString();
    QString program;
    for (int i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= text.size())
                return QString();
            program += text[++i];
        } else if (c == QLatin1Char('"')) {
            // The closing quote must be the last character; a value with arguments after it is
            // refused.
            return i == text.size() - 1 ? program : QString();
        } else {
            program += c;
        }
    }
    // The text ran out before a closing quote.
    return QString();
}

bool Set(bool on, const QString& program)
{
    const QString path = EntryPath();
    if (!on) {
        // exists() follows links and is false for a dangling one, so isSymLink() is asked as well
        // and such a link is still removed.
        QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return true;
        return QFile::remove(path);
    }
    // Checked before anything touches the disk, so a path the entry cannot carry makes no folder.
    const QString exec = ExecValue(program);
    if (exec.isEmpty())
        return false;
    // An entry the drive refuses leaves no folder made for it.
    MadeFolders made;
    if (!made.Make(QFileInfo(path).absolutePath()))
        return false;
    QByteArray text = "[Desktop Entry]\nType=Application\nName=Vantor3\n";
    text += "Exec=" + exec.toUtf8() + "\n";
    text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
    if (ReplaceFileWhole(path.toUtf8().constData(), text.constData(), size_t(text.size())) == 0)
        return true;
    made.Undo();
    return false;
}

bool IsSet()
{
    return QFileInfo(EntryPath()).isFile();
}

} // namespace AutoStart
