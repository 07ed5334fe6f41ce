/*
 * Finds the highest id by scanning raw bytes for start tags instead of parsing XML, so a damaged
 * file still yields what its readable part holds. HighestBelow walks the user folders and hands
 * each stored file and its copies to HighestInFile, which picks the wanted element and attribute
 * pairs from the tables here; HighestNamed takes the pairs from its caller. Both ways lead through
 * AsciiTags to Scan, where IdOf turns an attribute value into a number. A file that is missing,
 * too large or without a usable id counts as 0, which cannot raise the maximum.
 */
#include "core/StoredIds.h"

#include "core/XmlHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <climits>
#include <cstring>

namespace StoredIds {

namespace {

// Scan reads its items through the member names `element` and `attribute` alone, so this type and
// the header's Attribute both work and must keep those names.
struct Named {
    const char* element;
    const char* attribute;
};

const Named kCatalogue[] = {{"GlobalID", "ID"}, {"Org", "ID"},   {"Org", "OrgID"}, {"Device", "ID"},
                            {"Device", "OrgID"}, {"Video", "ID"}, {"Video", "OrgID"}};
const Named kPreview[] = {{"Wnd", "DevID"}};
const Named kTours[] = {{"Channel", "id"}};
const Named kBackup[] = {{"Channel", "DevID"}};
const Named kAlarmLinks[] = {{"AlarmDevice", "DevID"}, {"Policy", "DevID"}, {"Policy", "Decoder"}};
const Named kMap[] = {{"IDEV", "id"}};
const Named kWall[] = {{"MONITOR", "DEVID"}};
const Named kUserDevices[] = {{"UserDevice", "ID"}};

// A file below a user folder and what in it names ids.
struct FileIds {
    const char* file;
    const Named* first;
    const Named* last;
    const Named* begin() const { return first; }
    const Named* end() const { return last; }
};

// N is deduced from the table, so a pair added to a table is scanned without a count to update.
// FileIds keeps only pointers, so the table has to outlive it.
template <size_t N>
constexpr FileIds Of(const char* file, const Named (&ids)[N])
{
    return FileIds{file, ids, ids + N};
}

const FileIds kFiles[] = {Of("data.xml", kCatalogue),       Of("preview.xml", kPreview),
                          Of("MonitorScheme.xml", kTours),  Of("backup.xml", kBackup),
                          Of("alarmlink.xml", kAlarmLinks), Of("maps/map.info", kMap),
                          Of("TVWall.xml", kWall),          Of("userinfo.xml", kUserDevices)};

// The match is exact and case-sensitive on the path below the user folder: "maps/map.info" is
// found, "map.info" is not.
const FileIds* Find(const QString& file)
{
    for (const FileIds& f : kFiles)
        if (file == QLatin1String(f.file))
            return &f;
    return nullptr;
}

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':'
           || c == '-' || c == '.' || (static_cast<unsigned char>(c) & 0x80);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A decimal id in 1..INT_MAX, blanks around it allowed; 0 for anything else.
int IdOf(const char* text, size_t size)
{
    size_t i = 0;
    while (i < size && IsBlank(text[i]))
        ++i;
    if (i < size && text[i] == '+')
        ++i;
    long long v = 0;
    size_t digits = 0;
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        v = v * 10 + (text[i] - '0');
        // Checked after each digit, so v stays far inside long long however long the digit run is;
        // 2147483647 passes and 2147483648 gives 0.
        if (v > INT_MAX)
            return 0;
    }
    while (i < size && IsBlank(text[i]))
        ++i;
    // Something left after the digits spoils the value: " +12 " gives 12, while "12a", "-5" and an
    // empty value give 0.
    return digits > 0 && i == size ? int(v) : 0;
}

// Walks the start tags of the text, as far as they can be read, and takes
// the wanted attributes of the wanted elements (a range of items with
// `element` and `attribute`).
template <class Wanted>
int Scan(const QByteArray& bytes, const Wanted& kind)
{
    const char* s = bytes.constData();
    const size_t n = size_t(bytes.size());
    int highest = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] != '<')
            continue;
        size_t j = i + 1;
        const size_t nameAt = j;
        // A closing tag or a declaration has '/', '?' or '!' here, so its name comes out empty and
        // matches no table entry.
        while (j < n && IsNameChar(s[j]))
            ++j;
        const QByteArray element(s + nameAt, int(j - nameAt));
        bool wanted = false;
        for (const auto& w : kind)
            wanted = wanted || element == w.element;
        if (!wanted)
            continue;
        // Attributes up to the end of the tag, or to where the text breaks off.
        for (;;) {
            while (j < n && IsBlank(s[j]))
                ++j;
            if (j >= n || !IsNameChar(s[j]))
                break;
            const size_t attrAt = j;
            while (j < n && IsNameChar(s[j]))
                ++j;
            const QByteArray attribute(s + attrAt, int(j - attrAt));
            while (j < n && IsBlank(s[j]))
                ++j;
            if (j >= n || s[j] != '=')
                break;
            ++j;
            while (j < n && IsBlank(s[j]))
                ++j;
            if (j >= n || (s[j] != '"' && s[j] != '\''))
                break;
            const char quote = s[j++];
            const char* close = static_cast<const char*>(std::memchr(s + j, quote, n - j));
            // Cut inside the value: the digits read are as much as is known
            // (the id was that or longer).
            const size_t valueAt = j;
            const size_t valueEnd = close ? size_t(close - s) : n;
            for (const auto& w : kind) {
                if (element == w.element && attribute == w.attribute) {
                    const int id = IdOf(s + valueAt, valueEnd - valueAt);
                    if (id > highest)
                        highest = id;
                }
            }
            if (!close)
                break;
            j = valueEnd + 1;
        }
        // The loop's own ++i then lands on j, the first character not consumed, so a '<' that
        // broke off this tag is still seen as the start of the next one. j is past i by now, so
        // the scan moves forward.
        i = j - 1;
    }
    return highest;
}

QByteArray ReadSmallFile(const QString& path)
{
    QFile f(path);
    // The size is checked before the read so that a huge file is not loaded; an oversized or
    // unopenable file comes back empty, which Scan turns into 0.
    if (f.size() > XmlHelpers::kMaxStoreFileBytes || !f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The bytes as text in which tags and digits are ASCII: a file saved as
// UTF-16 (some editors do) is converted; every other encoding the stores
// take writes them in ASCII already.
QByteArray AsciiTags(const QByteArray& bytes)
{
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")) {
        QTextCodec* codec = QTextCodec::codecForUtfText(bytes, nullptr);
        if (codec)
            return codec->toUnicode(bytes).toUtf8();
    }
    return bytes;
}

} // namespace

int HighestInFile(const QString& file, const QByteArray& bytes)
{
    const FileIds* kind = Find(file);
    if (!kind)
        return 0;
    return Scan(AsciiTags(bytes), *kind);
}

int HighestNamed(const QString& path, std::initializer_list<Attribute> named)
{
    const QFileInfo info(path);
    QStringList paths{info.filePath()};
    for (const QString& copy : info.dir().entryList({info.fileName() + QStringLiteral(".bad*")}, QDir::Files))
        paths << info.dir().filePath(copy);
    int highest = 0;
    for (const QString& file : paths) {
        if (!QFileInfo(file).isFile())
            continue;
        const int id = Scan(AsciiTags(ReadSmallFile(file)), named);
        if (id > highest)
            highest = id;
    }
    return highest;
}

int HighestBelow(const QString& userRoot)
{
    int highest = 0;
    const QDir root(userRoot);
    for (const QString& user : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir folder(root.filePath(user));
        for (const FileIds& kind : kFiles) {
            const QString file = QString::fromLatin1(kind.file);
            // For maps/map.info the directory is the maps subfolder, so its copies are looked for
            // there under the bare name map.info and not in the user folder itself.
            const QFileInfo info(folder.filePath(file));
            QStringList paths{info.filePath()};
            const QStringList copies{info.fileName() + QStringLiteral(".bad*"), info.fileName() + QStringLiteral(".client*")};
            for (const QString& copy : info.dir().entryList(copies, QDir::Files))
                paths << info.dir().filePath(copy);
            for (const QString& path : paths) {
                if (!QFileInfo(path).isFile())
                    continue;
                // The table's name is passed, not the path on disk, so a copy such as
                // data.xml.bad2 is read with the pairs of data.xml.
                const int id = HighestInFile(file, ReadSmallFile(path));
                if (id > highest)
                    highest = id;
            }
        }
    }
    return highest;
}

} // namespace StoredIds
