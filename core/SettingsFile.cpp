#include "core/SettingsFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <map>
#include <mutex>
#include <set>

#include "core/DamagedFiles.h"
#include "core/FileCause.h"
#include "core/XmlHelpers.h"

namespace SettingsFile {

namespace {

std::mutex g_mutex;
std::set<QString> g_noticed;

// The verdict on a file as it was (size and time). QSettings parses a file
// once and then serves it from a cache shared by every QSettings of the
// process, reporting a malformed file only to the one that parsed it: the
// verdict found then is kept for as long as the file stays the same.
struct Verdict {
    qint64 size = -1;
    QDateTime modified;
    QDateTime changed; // of the file's metadata: its rights too
    State state = State::Missing;
    QString why;
};
std::map<QString, Verdict> g_verdicts;

// The shape of an INI file as QSettings reads it: every line is empty, a
// comment, a section name in brackets or a key with "=" (a line that ends
// with a backslash goes on in the next).
bool WellFormedLines(const QByteArray& bytes)
{
    bool continued = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        const bool wasContinued = continued;
        continued = line.endsWith('\\');
        if (wasContinued || line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (!line.contains(']'))
                return false;
            continue;
        }
        if (!line.contains('='))
            return false;
    }
    return true;
}

State Examine(const QString& path, const QFileInfo& info, QString* why)
{
    auto damaged = [why](const QString& text) {
        *why = text;
        return State::Damaged;
    };
    if (!info.isFile())
        return damaged(QStringLiteral("it is not a file"));
    if (info.size() > kMaxBytes)
        return damaged(QStringLiteral("it is larger than any settings file"));
    // Bytes that cannot be read for a cause of the drive or the rights say
    // nothing of the file.
    auto unreadable = [&]() {
        const FileCause cause = ReadCause(path);
        if (cause == FileCause::None)
            return damaged(QStringLiteral("it cannot be read"));
        *why = QString::fromLatin1(CauseText(cause));
        return State::Unreadable;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unreadable();
    if (!XmlHelpers::IsValidUtf8(bytes.constData(), size_t(bytes.size())))
        return damaged(QStringLiteral("it is not UTF-8 text"));
    // The client never leaves a settings file without a key (a missing file
    // is a first start): an empty one lost what it held.
    const QByteArray bom("\xEF\xBB\xBF");
    if ((bytes.startsWith(bom) ? bytes.mid(bom.size()) : bytes).trimmed().isEmpty())
        return damaged(QStringLiteral("it is empty"));
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    // Only a format error is the file's: an access error is a write of this
    // process that its drive refused, waiting in Qt's one copy of the file.
    if (ini.status() == QSettings::FormatError || !WellFormedLines(bytes))
        return damaged(QStringLiteral("it is not a well-formed settings file"));
    return State::Readable;
}

} // namespace

State Check(const QString& path, QString* why)
{
    const QFileInfo info(path);
    if (!info.exists())
        return State::Missing;
    std::lock_guard<std::mutex> lock(g_mutex);
    Verdict& v = g_verdicts[info.absoluteFilePath()];
    // A cause passes with no change of the file: it is looked at again.
    if (v.size != info.size() || v.modified != info.lastModified() || v.changed != info.metadataChangeTime()
        || v.state == State::Missing || v.state == State::Unreadable) {
        v.size = info.size();
        v.modified = info.lastModified();
        v.changed = info.metadataChangeTime();
        v.why.clear();
        v.state = Examine(path, info, &v.why);
    }
    if (why)
        *why = v.why;
    return v.state;
}

bool PrepareWrite(const QString& path, QString* keptAs)
{
    QString why;
    const State state = Check(path, &why);
    if (state == State::Unreadable) {
        qWarning("the settings file %s cannot be read now (%s): it is left as it is and not written",
                 qPrintable(path), qPrintable(why));
        return false;
    }
    if (state != State::Damaged)
        return true;
    // A copy made when the damage was found (same bytes) is used again.
    const QString target = DamagedFiles::KeepCopy(path);
    if (target.isEmpty()) {
        qWarning("the damaged settings file %s cannot be kept aside; it is not written", qPrintable(path));
        return false;
    }
    if (!QFile::remove(path)) {
        qWarning("the damaged settings file %s cannot be replaced; it is not written", qPrintable(path));
        return false;
    }
    qWarning("the damaged settings file %s (%s) was kept as %s and is written anew", qPrintable(path),
             qPrintable(why), qPrintable(target));
    if (keptAs)
        *keptAs = target;
    return true;
}

bool FirstNotice(const QString& path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_noticed.insert(path).second;
}

} // namespace SettingsFile
