#include "core/SettingsFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <map>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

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

namespace {

const char kHex[] = "0123456789ABCDEF";

// A key or group name as the INI format spells it.
void AppendKey(const QString& key, QByteArray& out)
{
    for (const QChar c : key) {
        const ushort ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += kHex[ch / 16];
            out += kHex[ch % 16];
        } else {
            out += "%U";
            out += kHex[(ch >> 12) & 0xF];
            out += kHex[(ch >> 8) & 0xF];
            out += kHex[(ch >> 4) & 0xF];
            out += kHex[ch & 0xF];
        }
    }
}

// One text value as the INI format spells it: escapes for quotes,
// backslashes, control characters and everything past ASCII, quotes around
// a text holding a separator or starting or ending with a blank.
void AppendText(const QString& text, QByteArray& out)
{
    const int start = out.size();
    bool quote = false;
    bool escapeNextIfDigit = false;
    for (int i = 0; i < text.size(); ++i) {
        const ushort ch = text.at(i).unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            quote = true;
        const bool hexDigit = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
        if (escapeNextIfDigit && hexDigit) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case 0:
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            // Everything past ASCII as an escape: a reader with or without
            // the UTF-8 codec takes it back the same.
            if (ch <= 0x1F || ch >= 0x7F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                out += char(ch);
            }
        }
    }
    if (quote || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

QString VariantText(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray a = v.toByteArray();
        return QStringLiteral("@ByteArray(") + QString::fromLatin1(a.constData(), a.size()) + QLatin1Char(')');
    }
    default: {
        QString text = v.toString();
        if (text.contains(QChar::Null))
            return QStringLiteral("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    }
}

void AppendValue(const QVariant& v, QByteArray& out)
{
    const bool list = v.userType() == QMetaType::QStringList
                      || (v.userType() == QMetaType::QVariantList && v.toList().size() != 1);
    if (!list) {
        AppendText(VariantText(v), out);
        return;
    }
    const QVariantList items = v.toList();
    if (items.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (i)
            out += ", ";
        AppendText(VariantText(items.at(i)), out);
    }
}

} // namespace

QByteArray Serialize(const QMap<QString, QVariant>& keys)
{
    // Group by section; keys without a group are in [General], a group that
    // is itself named General is spelt %General.
    QMap<QString, QMap<QString, QVariant>> sections;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0)
            sections[QString()].insert(it.key(), it.value());
        else
            sections[it.key().left(slash)].insert(it.key().mid(slash + 1), it.value());
    }
    QByteArray out;
    for (auto s = sections.cbegin(); s != sections.cend(); ++s) {
        if (!out.isEmpty())
            out += '\n';
        out += '[';
        if (s.key().isEmpty())
            out += "General";
        else if (s.key().compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
            out += '%' + s.key().toLatin1();
        else
            AppendKey(s.key(), out);
        out += "]\n";
        for (auto k = s.value().cbegin(); k != s.value().cend(); ++k) {
            AppendKey(k.key(), out);
            out += '=';
            AppendValue(k.value(), out);
            out += '\n';
        }
    }
    return out;
}

QMap<QString, QVariant> ReadAll(const QString& path)
{
    QMap<QString, QVariant> keys;
    if (Check(path) != State::Readable)
        return keys;
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    for (const QString& key : ini.allKeys())
        keys.insert(key, ini.value(key));
    return keys;
}

Edit::Edit(const QString& path)
    : m_path(path)
{
}

void Edit::setValue(const QString& key, const QVariant& value)
{
    m_changes.push_back({key, value, false});
}

void Edit::remove(const QString& key)
{
    m_changes.push_back({key, QVariant(), true});
}

QMap<QString, QVariant> Edit::Result() const
{
    QMap<QString, QVariant> keys = ReadAll(m_path);
    for (const Change& c : m_changes) {
        if (!c.remove) {
            keys.insert(c.key, c.value);
            continue;
        }
        keys.remove(c.key);
        const QString group = c.key + QLatin1Char('/');
        for (auto it = keys.begin(); it != keys.end();)
            it = it.key().startsWith(group) ? keys.erase(it) : std::next(it);
    }
    return keys;
}

QVariant Edit::value(const QString& key, const QVariant& fallback) const
{
    return Result().value(key, fallback);
}

bool Edit::contains(const QString& key) const
{
    return Result().contains(key);
}

bool Edit::Commit(FileCause* cause)
{
    if (cause)
        *cause = FileCause::None;
    if (!PrepareWrite(m_path)) {
        if (cause) {
            const FileCause why = ReadCause(m_path);
            *cause = why == FileCause::None ? FileCause::InputOutput : why;
        }
        return false;
    }
    const QByteArray bytes = Serialize(Result());
    const QByteArray file = m_path.toUtf8();
    // A file that holds these settings already is not written again: a
    // change of another file is not refused for want of room to write this
    // one.
    if (QFileInfo(m_path).isFile() && Check(m_path) == State::Readable && Serialize(ReadAll(m_path)) == bytes)
        return true;
    struct stat before {};
    const bool hadFile = ::stat(file.constData(), &before) == 0;
    if (!XmlHelpers::WriteFileAtomically(file.constData(), bytes.constData(), size_t(bytes.size()), cause))
        return false;
    // Qt's settings keep a parsed copy of the file for as long as its size
    // and time (in milliseconds) stay the same, and the file clock moves in
    // ticks of several: a write within the tick of the one before would be
    // read as that one. The new file's time is kept past the old one's.
    struct stat after {};
    if (hadFile && ::stat(file.constData(), &after) == 0) {
        const auto ms = [](const struct timespec& t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
        if (ms(after.st_mtim) <= ms(before.st_mtim)) {
            const qint64 next = ms(before.st_mtim) + 1;
            struct timespec times[2];
            times[0].tv_sec = 0;
            times[0].tv_nsec = UTIME_OMIT;
            times[1].tv_sec = time_t(next / 1000);
            times[1].tv_nsec = long(next % 1000) * 1000000;
            ::utimensat(AT_FDCWD, file.constData(), times, 0);
        }
    }
    return true;
}

} // namespace SettingsFile
