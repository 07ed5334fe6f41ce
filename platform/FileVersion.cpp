/*
 * Finds the version note inside an ELF file and formats it as a line of text. Reading goes from
 * the file header to the section table, from there to the section names, and by the matching name
 * to the note; each step supplies the offset and size for the next. These values come from the
 * file, so they are checked against its length before use, and a failed check ends the search with
 * false. The text function first settles which file is meant, then relies on that reader.
 */
#include "platform/FileVersion.h"

#include "platform/ProgramPath.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

// Both names are compared with sizeof, which counts the terminating zero, so a longer name that
// merely begins the same does not match.
const char kSectionName[] = ".note.vantor.version";
const char kNoteName[] = "Vantor";
constexpr uint32_t kNoteType = 1;
// Limits every range ReadRange takes to 1048576 bytes, section names and notes included, so a
// damaged size field cannot ask for a huge buffer.
constexpr qint64 kMaxSectionTable = 1 << 20;

// Numbers of a byte block in the file's byte order.
struct Block {
    QByteArray bytes;
    bool swap = false;

    bool Has(quint64 offset, quint64 size) const
    {
        // Subtracts instead of adding offset and size, whose sum could wrap around. The first test
        // keeps the subtraction from going below zero.
        return offset <= quint64(bytes.size()) && size <= quint64(bytes.size()) - offset;
    }
    // The number readers do not check bounds; the caller must know that the bytes are there.
    // memcpy is used because the position may be unaligned for the type.
    uint16_t U16(quint64 at) const
    {
        uint16_t v;
        std::memcpy(&v, bytes.constData() + at, 2);
        return swap ? uint16_t((v >> 8) | (v << 8)) : v;
    }
    uint32_t U32(quint64 at) const
    {
        uint32_t v;
        std::memcpy(&v, bytes.constData() + at, 4);
        return swap ? __builtin_bswap32(v) : v;
    }
    quint64 U64(quint64 at) const
    {
        uint64_t v;
        std::memcpy(&v, bytes.constData() + at, 8);
        return swap ? __builtin_bswap64(v) : v;
    }
};

// Reads size bytes at offset, all or nothing.
bool ReadRange(QFile& f, quint64 offset, quint64 size, Block* out)
{
    if (size > quint64(kMaxSectionTable) || offset > quint64(f.size()) || size > quint64(f.size()) - offset)
        return false;
    if (!f.seek(qint64(offset)))
        return false;
    out->bytes = f.read(qint64(size));
    return quint64(out->bytes.size()) == size;
}

// Walks the notes of one section until ours appears. Each has a 12-byte head with name size,
// description size and type, then name and description, each padded to a multiple of 4. Ours with
// name size 7 and description size 16, starting at 0, has its name at 12, its description at 20
// and its successor at 36.
bool ParseNotes(const Block& r, FileVersionNumbers* out)
{
    quint64 at = 0;
    const quint64 end = quint64(r.bytes.size());
    while (at + 12 <= end) {
        const uint32_t nameSize = r.U32(at);
        const uint32_t descSize = r.U32(at + 4);
        const uint32_t type = r.U32(at + 8);
        const quint64 name = at + 12;
        // Widened to 64 bits before rounding up; in 32 bits a size of 0xFFFFFFFF would wrap to a
        // small number and pass the end test.
        const quint64 desc = name + ((quint64(nameSize) + 3) & ~quint64(3));
        const quint64 next = desc + ((quint64(descSize) + 3) & ~quint64(3));
        if (next > end || next <= at)
            return false;
        if (type == kNoteType && nameSize == sizeof(kNoteName)
            && std::memcmp(r.bytes.constData() + name, kNoteName, sizeof(kNoteName)) == 0 && descSize >= 16) {
            out->major = r.U32(desc);
            out->minor = r.U32(desc + 4);
            out->patch = r.U32(desc + 8);
            out->build = r.U32(desc + 12);
            return true;
        }
        at = next;
    }
    return false;
}

} // namespace

namespace FileVersion {

bool Read(const QString& path, FileVersionNumbers* out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The header, the section table, the section names and the note: each
    // read where it lies, never past the file's end.
    Block head;
    head.bytes = f.read(64);
    // 52 bytes is the length of a 32-bit ELF header; the 64-bit one needs all 64, tested once the
    // class is known.
    if (head.bytes.size() < 52 || !head.bytes.startsWith("\x7f" "ELF"))
        return false;
    const char elfClass = head.bytes[4];
    const char order = head.bytes[5];
    if ((elfClass != 1 && elfClass != 2) || (order != 1 && order != 2))
        return false;
    const bool is64 = elfClass == 2;
    if (is64 && head.bytes.size() < 64)
        return false;
    // Order 1 is little-endian, 2 big-endian. On a little-endian machine order 1 gives no swap and
    // order 2 gives swap.
    const bool swap = (order == 1) != (Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    head.swap = swap;
    const quint64 shoff = is64 ? head.U64(0x28) : head.U32(0x20);
    const uint16_t shentsize = head.U16(is64 ? 0x3A : 0x2E);
    const uint16_t shnum = head.U16(is64 ? 0x3C : 0x30);
    const uint16_t shstrndx = head.U16(is64 ? 0x3E : 0x32);
    // The minimum entry size guarantees that the fields read below lie inside each entry: the last
    // one ends at byte 40 in 64-bit files and at byte 24 in 32-bit ones.
    if (shoff == 0 || shnum == 0 || shstrndx >= shnum || shentsize < (is64 ? 64 : 40))
        return false;
    Block table;
    table.swap = swap;
    if (!ReadRange(f, shoff, quint64(shnum) * shentsize, &table))
        return false;
    auto entry = [&](int i) { return quint64(i) * shentsize; };
    auto fileOffset = [&](int i) { return is64 ? table.U64(entry(i) + 0x18) : table.U32(entry(i) + 0x10); };
    auto fileSize = [&](int i) { return is64 ? table.U64(entry(i) + 0x20) : table.U32(entry(i) + 0x14); };
    Block names;
    if (!ReadRange(f, fileOffset(shstrndx), fileSize(shstrndx), &names))
        return false;
    for (int i = 0; i < shnum; ++i) {
        const uint32_t nameAt = table.U32(entry(i));
        if (!names.Has(nameAt, sizeof(kSectionName))
            || std::memcmp(names.bytes.constData() + nameAt, kSectionName, sizeof(kSectionName)) != 0)
            continue;
        Block note;
        note.swap = swap;
        FileVersionNumbers numbers;
        // The first section of that name decides; if its note is unusable, no later section is
        // tried.
        if (!ReadRange(f, fileOffset(i), fileSize(i), &note) || !ParseNotes(note, &numbers))
            return false;
        // Written only on success, so the caller's numbers stay unchanged on failure. A null out
        // just asks whether there is a version.
        if (out)
            *out = numbers;
        return true;
    }
    return false;
}

QString RunningProgram()
{
    return ExecutablePath();
}

QString Line(const QString& displayName, const QString& fileName)
{
    QString path;
    QString name = displayName;
    const QString program = RunningProgram();
    if (fileName.isEmpty()) {
        path = program;
        name = QFileInfo(program).fileName();
    } else if (fileName.contains(QLatin1Char('/'))) {
        path = fileName;
    } else {
        const QString folder = QFileInfo(program).absolutePath();
        // The program's own folder comes first, so a file there wins over files of the same name
        // below SDK.
        QStringList candidates{folder + QLatin1Char('/') + fileName};
        QDirIterator it(folder + QStringLiteral("/SDK"), QStringList{fileName}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            candidates << it.next();
        for (const QString& c : candidates) {
            if (QFileInfo(c).isFile()) {
                path = c;
                break;
            }
        }
    }
    FileVersionNumbers v;
    // A file that was not found and a file without a version both give the empty text.
    if (path.isEmpty() || !Read(path, &v))
        return QString();
    return QStringLiteral("%1\t%2.%3.%4.%5\r\n").arg(name).arg(v.major).arg(v.minor).arg(v.patch).arg(v.build);
}

} // namespace FileVersion
