/*
 * Keeps copies of damaged stored files and gathers notes about them in one process-wide list until
 * the operator is told. KeepAndNote first asks whether the file can be read at all now: if not,
 * the entry carries a cause and no copy; otherwise KeepCopy makes or finds the copy and the entry
 * carries its path. An empty or filled cause is what tells the two sorts of entry apart
 * everywhere. Take hands the list over and empties it, so a file noted again afterwards is a new
 * entry. Notice works only on the entries given to it, without the list or its lock.
 */
#include "core/DamagedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

#include "core/FileCause.h"
#include "core/Tr.h"
#include "platform/FileAccess.h"

namespace DamagedFiles {

namespace {

// Guards g_noted. It is not recursive, so KeepAndNote must call NoteUnreadable, which locks it
// too, before taking it itself. Files are copied and compared outside the lock.
std::mutex g_mutex;
QList<Entry> g_noted;

// True when both files hold the same bytes.
bool SameBytes(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    // Files of different length are told apart without reading them. One that cannot be opened
    // counts as different, so KeepCopy goes on to the next name instead of relying on a copy it
    // could not compare.
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    const qint64 chunk = 64 * 1024;
    for (;;) {
        const QByteArray x = fa.read(chunk);
        const QByteArray y = fb.read(chunk);
        // A failed read can also return an empty array. The errors are therefore checked before an
        // empty chunk is taken for the end, or two failing reads would pass as equal files.
        if (x != y || fa.error() != QFileDevice::NoError || fb.error() != QFileDevice::NoError)
            return false;
        if (x.isEmpty())
            return true;
    }
}

} // namespace

QString KeepCopy(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QString();
    const QString source = info.absoluteFilePath();
    // For "data.xml" the names tried are "data.xml.bad", "data.xml.bad2" and so on up to
    // "data.xml.bad999".
    for (int n = 1; n < 1000; ++n) {
        const QString target = source + QStringLiteral(".bad") + (n > 1 ? QString::number(n) : QString());
        if (QFileInfo::exists(target)) {
            if (SameBytes(source, target))
                return target;
            continue; // an earlier copy of other bytes stays as it is
        }
        // The copy appears whole or not at all: a later look never takes a
        // partial copy for one.
        if (const int error = CopyFileWhole(source.toUtf8().constData(), target.toUtf8().constData())) {
            // A failed copy ends the search; the next number is not tried.
            qWarning("the damaged file %s could not be copied to %s (%s)", qPrintable(source), qPrintable(target),
                     CauseText(CauseOfError(error)));
            return QString();
        }
        return target;
    }
    qWarning("the damaged file %s has no free name for its copy", qPrintable(source));
    return QString();
}

void TakenBack::Add(Kind kind, int count)
{
    // Set for a count of 0 too: "counted, but nothing stood whole" is worded by Notice, while a
    // file that was not counted gets no such words.
    counted = true;
    if (count > 0)
        counts.append(qMakePair(kind, count));
}

int TakenBack::Total() const
{
    int total = 0;
    for (const auto& c : counts)
        total += c.second;
    return total;
}

QString KeepAndNote(const QString& path, const TakenBack& taken)
{
    // Entries are matched by this text, so a relative path and its absolute form meet in one
    // entry.
    const QString file = QFileInfo(path).absoluteFilePath();
    const FileCause cause = ReadCause(file);
    if (cause != FileCause::None) {
        // Its reader saw no bytes of it: nothing says it is damaged.
        qWarning("the stored file %s cannot be read now (%s); it is left as it is", qPrintable(file),
                 CauseText(cause));
        NoteUnreadable(file, Tr("System.Stored file waits").arg(CauseWords(cause)));
        return QString();
    }
    const QString copy = KeepCopy(file);
    if (copy.isEmpty())
        qWarning("the stored file %s could not be read and no copy of it could be made; it is left as it is",
                 qPrintable(file));
    else
        qWarning("the stored file %s could not be read; it is kept as %s", qPrintable(file), qPrintable(copy));
    std::lock_guard<std::mutex> lock(g_mutex);
    for (Entry& e : g_noted) {
        // An entry with a cause is passed over, so one file can stand in the list both as
        // unreadable and as damaged.
        if (e.file == file && e.cause.isEmpty()) {
            // A repeated note only fills gaps: a copy or a count already there stays, and a later
            // note can supply the one that was missing.
            if (e.copy.isEmpty())
                e.copy = copy;
            if (!e.taken.counted)
                e.taken = taken;
            return copy;
        }
    }
    g_noted.append({file, copy, taken, QString()});
    return copy;
}

// The words must not be empty, since an entry with an empty cause is read as a damaged file. On a
// repeat the first cause stays.
void NoteUnreadable(const QString& path, const QString& causeWords)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const Entry& e : g_noted) {
        if (e.file == file && !e.cause.isEmpty())
            return;
    }
    g_noted.append({file, QString(), TakenBack(), causeWords});
}

void Note(const QString& path, const QString& copy)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    // An empty path must stay empty, because Notice takes that to mean that no copy was kept.
    const QString kept = copy.isEmpty() ? QString() : QFileInfo(copy).absoluteFilePath();
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const Entry& e : g_noted) {
        // The copy is part of the match here, so one file with two different copies gets two
        // entries.
        if (e.file == file && e.copy == kept && e.cause.isEmpty())
            return;
    }
    g_noted.append({file, kept, TakenBack(), QString()});
}

QList<Entry> Take()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    QList<Entry> out;
    // The swap is done under the lock, so a file noted by another thread meanwhile lands either in
    // this list or in the next one.
    out.swap(g_noted);
    return out;
}

namespace {

// The words for a count of a kind: the key of one and of several (%1);
// `plural` where even one reads as several ("the settings of ...").
struct KindWords {
    Kind kind;
    const char* one;
    const char* several;
    bool plural;
};

// WordsOf searches by kind, so the order of rows is free. A kind without a row would be shown by
// CountWords as a bare number.
const KindWords kKindWords[] = {
    {Kind::Group, "System.Taken back group", "System.Taken back groups", false},
    {Kind::VideoGroup, "System.Taken back video group", "System.Taken back video groups", false},
    {Kind::Device, "System.Taken back device", "System.Taken back devices", false},
    {Kind::VideoChannel, "System.Taken back video group channel", "System.Taken back video group channels", false},
    {Kind::Tour, "System.Taken back tour", "System.Taken back tours", false},
    {Kind::TourSchedule, "System.Taken back tour schedule", "System.Taken back tour schedules", false},
    {Kind::AlarmSource, "System.Taken back alarm source", "System.Taken back alarm sources", false},
    {Kind::AlarmSetting, "System.Taken back alarm setting", "System.Taken back alarm settings", true},
    {Kind::BackupSettings, "System.Taken back backup settings", "System.Taken back backup settings", true},
    {Kind::BackupChannel, "System.Taken back backup channel", "System.Taken back backup channels", false},
    {Kind::BackupDay, "System.Taken back backup day", "System.Taken back backup days", true},
    {Kind::MapPicture, "System.Taken back map picture", "System.Taken back map pictures", false},
    {Kind::HotPoint, "System.Taken back hot point", "System.Taken back hot points", false},
    {Kind::WallMonitor, "System.Taken back wall monitor", "System.Taken back wall monitors", false},
};

const KindWords* WordsOf(Kind kind)
{
    for (const KindWords& w : kKindWords)
        if (w.kind == kind)
            return &w;
    return nullptr;
}

QString CountWords(Kind kind, int count)
{
    const KindWords* w = WordsOf(kind);
    if (!w)
        return QString::number(count);
    return count == 1 ? Tr(w->one) : Tr(w->several).arg(count);
}

// "3 devices, 2 groups and 1 video group".
QString ListWords(const QStringList& parts)
{
    // value(0) gives an empty string for an empty list, where first() would not be allowed.
    if (parts.size() < 2)
        return parts.value(0);
    return Tr("System.Taken back list").arg(QStringList(parts.mid(0, parts.size() - 1)).join(QStringLiteral(", ")),
                                            parts.last());
}

// What a counted file gave, in words.
QString TakenWords(const TakenBack& taken)
{
    QStringList parts;
    for (const auto& c : taken.counts)
        parts << CountWords(c.first, c.second);
    if (parts.isEmpty())
        return Tr("System.Taken back nothing");
    const KindWords* only = taken.counts.size() == 1 ? WordsOf(taken.counts[0].first) : nullptr;
    // The singular sentence needs a single part that reads as one: one device qualifies, but one
    // device and one group do not, nor does one alarm setting, whose row is marked plural.
    const bool one = only && !only->plural && taken.counts[0].second == 1;
    return (one ? Tr("System.Taken back one") : Tr("System.Taken back several")).arg(ListWords(parts));
}

} // namespace

QString Notice(const QList<Entry>& entries, const QString& base)
{
    const QDir from(base);
    QStringList damaged;
    QStringList unreadable;
    for (const Entry& e : entries) {
        QString name = QDir::cleanPath(e.file);
        if (!base.isEmpty()) {
            const QString relative = from.relativeFilePath(name);
            // With base "/app", "/app/User/a.xml" becomes "User/a.xml", while "/other/a.xml" would
            // become "../other/a.xml" and so keeps its full path.
            if (!relative.startsWith(QStringLiteral("..")))
                name = relative;
        }
        if (!e.cause.isEmpty()) {
            // The two-argument arg() fills both places in one pass, so a "%2" inside a file name
            // is not taken for a place marker.
            unreadable << Tr("System.Unreadable file").arg(name, e.cause);
            continue;
        }
        QString item = e.copy.isEmpty() ? Tr("System.Damaged file not kept").arg(name)
                                        : Tr("System.Damaged file kept").arg(name, QFileInfo(e.copy).fileName());
        if (e.taken.counted)
            item = Tr("System.Damaged file with what it gave").arg(item, TakenWords(e.taken));
        damaged << item;
    }
    QStringList parts;
    if (!damaged.isEmpty())
        parts << Tr("System.Damaged files").arg(damaged.join(QStringLiteral("; ")));
    if (!unreadable.isEmpty())
        parts << Tr("System.Unreadable files").arg(unreadable.join(QStringLiteral("; ")));
    // Damaged files come on the first line and unreadable ones on the next; a sort with no files
    // leaves no blank line, and no entries give an empty text.
    return parts.join(QLatin1Char('\n'));
}

} // namespace DamagedFiles
