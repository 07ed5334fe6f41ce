#include "core/XmlHelpers.h"

#include "core/DamagedFiles.h"
#include "core/FileCause.h"
#include "platform/FileAccess.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tinyxml.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace XmlHelpers {

void SetUnsignedAttribute(TiXmlElement* element, const char* name, uint32_t value)
{
    if (!element || !name)
        return;
    element->SetAttribute(name, std::to_string(value).c_str());
}

static bool ParseInteger(const char* text, long long* out)
{
    if (!text)
        return false;
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    if (!*text)
        return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    if (*end)
        return false;
    *out = v;
    return true;
}

bool QueryUnsignedAttribute(const TiXmlElement* element, const char* name, uint32_t* value)
{
    if (!element || !name)
        return false;
    long long v = 0;
    if (!ParseInteger(element->Attribute(name), &v))
        return false;
    if (v < INT32_MIN || v > UINT32_MAX)
        return false;
    if (value)
        *value = static_cast<uint32_t>(v);
    return true;
}

bool QuerySignedAttribute(const TiXmlElement* element, const char* name, int32_t* value)
{
    if (!element || !name)
        return false;
    long long v = 0;
    if (!ParseInteger(element->Attribute(name), &v))
        return false;
    // Unsigned decimal above INT32_MAX wraps, as the signed field of the
    // record holds it.
    if (v < INT32_MIN || v > UINT32_MAX)
        return false;
    if (value)
        *value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

void CopyText(char* field, size_t capacity, const char* text)
{
    if (!field || capacity == 0)
        return;
    size_t n = text ? std::strlen(text) : 0;
    if (n > capacity - 1) {
        n = capacity - 1;
        // Do not end inside a multi-byte sequence: step back over
        // continuation bytes to the lead byte and drop the partial character.
        size_t lead = n;
        while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
            --lead;
        n = lead;
    }
    if (n)
        std::memcpy(field, text, n);
    std::memset(field + n, 0, capacity - n);
}

bool FileExists(const char* path)
{
    if (!path || !*path)
        return false;
    return QFileInfo(QString::fromUtf8(path)).isFile();
}

size_t ValidUtf8Length(const char* data, size_t size)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < size) {
        const unsigned char c = p[i];
        if (c == 0)
            return i;
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return i;
        }
        if (size - i <= size_t(extra))
            return i;
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + size_t(k)] & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (p[i + size_t(k)] & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += size_t(extra) + 1;
    }
    return i;
}

bool IsValidUtf8(const char* data, size_t size)
{
    return ValidUtf8Length(data, size) == size;
}

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding named by the XML declaration at the start of the bytes, lower
// case; empty when there is no declaration or it names none.
std::string DeclaredEncoding(const char* data, size_t size)
{
    const size_t limit = std::min<size_t>(size, 1024);
    size_t i = 0;
    while (i < limit && IsSpace(data[i]))
        ++i;
    if (limit - i < 5 || std::memcmp(data + i, "<?xml", 5) != 0)
        return std::string();
    const std::string decl(data + i, limit - i);
    const size_t end = decl.find("?>");
    if (end == std::string::npos)
        return std::string();
    size_t at = decl.find("encoding");
    if (at == std::string::npos || at > end)
        return std::string();
    at += 8;
    while (at < end && IsSpace(decl[at]))
        ++at;
    if (at >= end || decl[at] != '=')
        return std::string();
    ++at;
    while (at < end && IsSpace(decl[at]))
        ++at;
    if (at >= end || (decl[at] != '"' && decl[at] != '\''))
        return std::string();
    const char quote = decl[at++];
    const size_t close = decl.find(quote, at);
    if (close == std::string::npos || close > end)
        return std::string();
    std::string name = decl.substr(at, close - at);
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Converts the bytes with the codec; false when a byte sequence is not valid
// in it or the text holds a NUL.
bool Convert(QTextCodec* codec, const char* data, size_t size, std::string* utf8)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = codec->toUnicode(data, int(size), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0 || text.contains(QChar(0)))
        return false;
    const QByteArray bytes = text.toUtf8();
    utf8->assign(bytes.constData(), size_t(bytes.size()));
    return true;
}

} // namespace

namespace {

// The encoding a store file's bytes are read in: a byte-order mark of UTF-16
// names it before any declaration, the UTF-8 mark says UTF-8 whatever is
// declared, and otherwise the declaration names it (UTF-8 when it names
// none). The text starts `skip` bytes in; no codec means UTF-8.
struct StoreEncoding {
    QTextCodec* codec = nullptr;
    size_t skip = 0;
    bool utf16 = false;
    std::string name;
};

// False when the bytes name an encoding that cannot be read (*problem says
// which).
bool ChooseEncoding(const char* data, size_t size, StoreEncoding* e, std::string* problem)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(data);
    if (size >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) {
        const bool little = u[0] == 0xFF;
        e->name = little ? "utf-16le" : "utf-16be";
        e->codec = QTextCodec::codecForName(little ? "UTF-16LE" : "UTF-16BE");
        e->skip = 2;
        e->utf16 = true;
        if (!e->codec) {
            *problem = "the text is not valid " + e->name;
            return false;
        }
        return true;
    }
    if (size >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
        e->skip = 3;
    const std::string declared = DeclaredEncoding(data + e->skip, size - e->skip);
    if (!e->skip && !declared.empty() && declared != "utf-8" && declared != "utf8") {
        e->codec = QTextCodec::codecForName(QByteArray::fromStdString(declared));
        if (!e->codec) {
            *problem = "the file declares an unknown encoding, " + declared;
            return false;
        }
        if (e->codec->mibEnum() == 106) // another name of UTF-8
            e->codec = nullptr;
    }
    e->name = e->codec ? declared : "utf-8";
    return true;
}

} // namespace

bool DecodeStoreText(const char* data, size_t size, std::string* utf8, ParseNote* note)
{
    ParseNote local;
    ParseNote& n = note ? *note : local;
    n = ParseNote();
    if (!data)
        size = 0;
    if (size > size_t(kMaxStoreFileBytes)) {
        n.problem = "the file is larger than any store file";
        return false;
    }
    StoreEncoding e;
    if (!ChooseEncoding(data, size, &e, &n.problem))
        return false;
    n.encoding = e.name;
    const char* text = data + e.skip;
    const size_t length = size - e.skip;
    if (!e.codec) {
        if (!IsValidUtf8(text, length)) {
            n.problem = "the text is not valid UTF-8";
            return false;
        }
        utf8->assign(text, length);
        return true;
    }
    if ((e.utf16 && length % 2) || !Convert(e.codec, text, length, utf8)) {
        n.problem = "the text is not valid " + e.name;
        return false;
    }
    n.converted = true;
    return true;
}

int ReadStoreFile(const char* path, std::string* bytes, std::string* problem)
{
    if (!path || !*path || !FileExists(path))
        return -1;
    QFile file(QString::fromUtf8(path));
    // Why the bytes cannot be read, when the drive or the rights are to blame.
    const auto because = [&path](const char* what) {
        const FileCause cause = ReadCause(QString::fromUtf8(path));
        return cause == FileCause::None ? std::string(what)
                                        : std::string(what) + " now (" + CauseText(cause) + ")";
    };
    if (!file.open(QIODevice::ReadOnly)) {
        if (problem)
            *problem = because("the file cannot be opened");
        return -2;
    }
    if (file.size() > kMaxStoreFileBytes) {
        if (problem)
            *problem = "the file is larger than any store file";
        return -2;
    }
    const QByteArray all = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (problem)
            *problem = because("the file cannot be read");
        return -2;
    }
    bytes->assign(all.constData(), size_t(all.size()));
    return 0;
}

namespace {

// Parses decoded UTF-8 text into the document: line ends taken as LF, and
// the text parsed from a copy that ends with enough zero bytes to stop the
// parser inside a UTF-8 sequence.
bool ParseText(TiXmlDocument& doc, const std::string& decoded, ParseNote& n)
{
    std::string text;
    text.reserve(decoded.size() + 8);
    for (size_t i = 0; i < decoded.size(); ++i) {
        const char c = decoded[i];
        if (c == '\r') {
            text.push_back('\n');
            if (i + 1 < decoded.size() && decoded[i + 1] == '\n')
                ++i;
        } else {
            text.push_back(c);
        }
    }
    text.append(8, '\0');
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error()) {
        n.problem = doc.ErrorDesc() ? doc.ErrorDesc() : "not well formed";
        return false;
    }
    // The text is UTF-8 now, and so is the file this document becomes: a
    // declaration that says otherwise (converted from another encoding, or
    // one the parser took that names no encoding we read it in) says so. The
    // parser is lenient with a declaration's values: one that would not read
    // again as a declaration is written as a plain one.
    for (TiXmlNode* child = doc.FirstChild(); child; child = child->NextSibling()) {
        if (TiXmlDeclaration* decl = child->ToDeclaration()) {
            const QByteArray declared = QByteArray(decl->Encoding()).toLower();
            const QByteArray standalone(decl->Standalone());
            static const QRegularExpression kVersion(QStringLiteral("^1\\.[0-9]{1,3}$"));
            if (!kVersion.match(QString::fromLatin1(decl->Version())).hasMatch()
                || !(standalone.isEmpty() || standalone == "yes" || standalone == "no"))
                *decl = TiXmlDeclaration("1.0", "UTF-8", "");
            else if (n.converted || !(declared.isEmpty() || declared == "utf-8" || declared == "utf8"))
                *decl = TiXmlDeclaration(decl->Version(), "UTF-8", decl->Standalone());
        }
    }
    return true;
}

// An empty document in the error state, as a parse failure leaves it.
void EmptyDocument(TiXmlDocument& doc)
{
    doc.Clear();
    doc.Parse("", nullptr, TIXML_ENCODING_UTF8);
}

// Converts the bytes with the codec as far as they are valid in it and hold
// no NUL.
std::string ConvertValidPart(QTextCodec* codec, const char* data, size_t size)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QString text = codec->toUnicode(data, int(size), &state);
    int end = text.size();
    if (state.invalidChars > 0) {
        const int bad = text.indexOf(QChar(QChar::ReplacementCharacter));
        if (bad >= 0)
            end = bad;
    }
    const int nul = text.indexOf(QChar(0));
    if (nul >= 0 && nul < end)
        end = nul;
    text.truncate(end);
    return text.toUtf8().toStdString();
}

// The text of the bytes, in the encoding they name (as DecodeStoreText
// reads it), as far as it is valid: a file cut inside a character or broken
// by bytes of another encoding gives what came before. False when the
// encoding is unknown or the file is larger than any store.
bool DecodeValidPart(const char* data, size_t size, std::string* utf8, ParseNote& n)
{
    if (!data || size > size_t(kMaxStoreFileBytes))
        return false;
    StoreEncoding e;
    std::string problem;
    if (!ChooseEncoding(data, size, &e, &problem))
        return false;
    const char* text = data + e.skip;
    size_t length = size - e.skip;
    if (!e.codec) {
        utf8->assign(text, ValidUtf8Length(text, length));
        return true;
    }
    if (e.utf16)
        length &= ~size_t(1);
    *utf8 = ConvertValidPart(e.codec, text, length);
    n.converted = true;
    return true;
}

// Where the body of the text begins: the first '<' that starts an element,
// after the declaration, comments, processing instructions and document
// type; -1 when there is none.
int BodyStart(const QString& text)
{
    int i = 0;
    const int n = text.size();
    for (;;) {
        while (i < n && text[i].isSpace())
            ++i;
        if (i >= n || text[i] != QLatin1Char('<'))
            return -1;
        if (text.midRef(i, 2) == QLatin1String("<?")) {
            const int end = text.indexOf(QLatin1String("?>"), i + 2);
            if (end < 0)
                return -1;
            i = end + 2;
        } else if (text.midRef(i, 4) == QLatin1String("<!--")) {
            const int end = text.indexOf(QLatin1String("-->"), i + 4);
            if (end < 0)
                return -1;
            i = end + 3;
        } else if (text.midRef(i, 2) == QLatin1String("<!")) {
            // A document type, with its internal subset in brackets.
            int depth = 0;
            int j = i + 2;
            for (; j < n; ++j) {
                if (text[j] == QLatin1Char('['))
                    ++depth;
                else if (text[j] == QLatin1Char(']'))
                    --depth;
                else if (text[j] == QLatin1Char('>') && depth <= 0)
                    break;
            }
            if (j >= n)
                return -1;
            i = j + 1;
        } else {
            return i;
        }
    }
}

// The part of the text that stood whole before the damage, closed where it
// is still open so that it reads as XML (see ParseWholePart); empty when no
// element of it stood whole. The body is read by a token reader inside a
// wrapping element, which lets it hold several top elements as a catalogue
// does; each element's place and whether it ended are noted as it goes.
QString WholePart(const QString& text, const Containers& containers)
{
    const int body = BodyStart(text);
    if (body < 0)
        return QString();
    static const QString kWrap = QStringLiteral("<_>");
    const QString wrapped = kWrap + text.mid(body);
    QXmlStreamReader reader(wrapped);
    reader.setNamespaceProcessing(false);
    struct Open {
        QString name;
        int start;      // its '<'
        bool container;
    };
    std::vector<Open> open;
    int whole = kWrap.size(); // the end of the last markup read whole
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (reader.hasError())
            break;
        const int at = int(reader.characterOffset());
        switch (token) {
        case QXmlStreamReader::StartElement:
            if (depth++ > 0) {
                // A start tag holds exactly one '<' (attribute values cannot).
                const QString name = reader.qualifiedName().toString();
                const bool container =
                    std::find(containers.begin(), containers.end(), name.toStdString()) != containers.end();
                open.push_back({name, int(wrapped.lastIndexOf(QLatin1Char('<'), at - 1)), container});
            }
            whole = at;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            if (!open.empty())
                open.pop_back();
            whole = at;
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            whole = at;
            break;
        default:
            break;
        }
    }
    // The outermost element open at the damage that is no container goes
    // with all it holds; the containers around it are closed.
    size_t kept = open.size();
    int cut = whole;
    for (size_t i = 0; i < open.size(); ++i) {
        if (!open[i].container || open[i].start < kWrap.size()) {
            kept = i;
            cut = open[i].start;
            break;
        }
    }
    if (cut <= kWrap.size())
        return QString();
    QString part = text.left(body) + wrapped.midRef(kWrap.size(), cut - kWrap.size());
    for (size_t i = kept; i-- > 0;)
        part += QStringLiteral("</") + open[i].name + QLatin1Char('>');
    return part;
}

} // namespace

bool ParseBytes(TiXmlDocument& doc, const char* data, size_t size, ParseNote* note)
{
    ParseNote local;
    ParseNote& n = note ? *note : local;
    std::string decoded;
    if (!DecodeStoreText(data, size, &decoded, &n)) {
        EmptyDocument(doc);
        return false;
    }
    return ParseText(doc, decoded, n);
}

bool ParseWholePart(TiXmlDocument& doc, const char* data, size_t size, const Containers& containers,
                    ParseNote* note)
{
    ParseNote local;
    ParseNote& n = note ? *note : local;
    if (ParseBytes(doc, data, size, &n))
        return true;
    const std::string problem = n.problem;
    ParseNote part;
    std::string decoded;
    if (DecodeValidPart(data, size, &decoded, part)) {
        const QString whole = WholePart(QString::fromUtf8(decoded.data(), int(decoded.size())), containers);
        if (!whole.isEmpty()) {
            doc.Clear();
            if (ParseText(doc, whole.toUtf8().toStdString(), part) && doc.FirstChildElement()) {
                n.partial = true;
                n.converted = n.converted || part.converted;
                return false;
            }
        }
    }
    EmptyDocument(doc);
    n.problem = problem;
    return false;
}

namespace {

// Reads a store file for LoadDocument and hands its bytes to `parse`; a file
// that cannot be read gives false, its problem in the note.
template <class Parse>
bool LoadWith(const char* path, ParseNote* note, Parse&& parse)
{
    std::string bytes;
    std::string problem;
    if (ReadStoreFile(path, &bytes, &problem) != 0) {
        if (note)
            note->problem = problem;
        return false;
    }
    return parse(bytes);
}

} // namespace

bool LoadDocument(TiXmlDocument& doc, const char* path, ParseNote* note)
{
    return LoadWith(path, note,
                    [&](const std::string& bytes) { return ParseBytes(doc, bytes.data(), bytes.size(), note); });
}

bool LoadDocument(TiXmlDocument& doc, const char* path, const Containers& containers, ParseNote* note)
{
    return LoadWith(path, note, [&](const std::string& bytes) {
        return ParseWholePart(doc, bytes.data(), bytes.size(), containers, note);
    });
}

bool KeepAside(const char* path)
{
    if (!FileExists(path))
        return false;
    return !DamagedFiles::KeepCopy(QString::fromUtf8(path)).isEmpty();
}

namespace {

std::mutex g_writesMutex;
std::map<QString, std::string> g_ownWrites; // absolute path: digest of the last bytes written

QString PlaceKey(const char* path)
{
    return QFileInfo(QString::fromUtf8(path)).absoluteFilePath();
}

std::string Print(const TiXmlDocument& doc)
{
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    doc.Accept(&printer);
    return std::string(printer.CStr(), printer.Size());
}

// True when the bytes read as a well-formed file (in the encoding they
// declare) whose root element is named `root`.
bool ReadsWithRoot(const std::string& bytes, const char* root)
{
    TiXmlDocument probe;
    if (!ParseBytes(probe, bytes.data(), bytes.size()))
        return false;
    const TiXmlElement* e = probe.RootElement();
    return e && root && std::strcmp(e->Value(), root) == 0;
}

} // namespace

std::string Digest(const char* data, size_t size)
{
    return QCryptographicHash::hash(QByteArray::fromRawData(data, int(size)), QCryptographicHash::Sha256)
        .toStdString();
}

void NoteOwnWrite(const char* path, const char* data, size_t size)
{
    if (!path || !*path)
        return;
    const std::string digest = Digest(data, size);
    std::lock_guard<std::mutex> lock(g_writesMutex);
    g_ownWrites[PlaceKey(path)] = digest;
}

bool IsOwnWrite(const char* path, const std::string& digest)
{
    if (!path || !*path)
        return false;
    std::lock_guard<std::mutex> lock(g_writesMutex);
    auto it = g_ownWrites.find(PlaceKey(path));
    return it != g_ownWrites.end() && it->second == digest;
}

namespace {

thread_local WriteFailure t_lastFailure;

} // namespace

WriteFailure LastWriteFailure()
{
    return t_lastFailure;
}

bool WriteFileAtomically(const char* path, const char* data, size_t size, FileCause* cause)
{
    if (cause)
        *cause = FileCause::None;
    if (WriteTogether* together = WriteTogether::Current())
        together->Note(path);
    const int error = ReplaceFileWhole(path, data, size);
    if (error != 0) {
        FileCause c = CauseOfError(error);
        if (c == FileCause::None) // a folder that is gone, say: nothing was written
            c = FileCause::InputOutput;
        if (cause)
            *cause = c;
        t_lastFailure.path = path ? path : "";
        t_lastFailure.cause = c;
        qWarning("%s could not be written (%s): the file stays as it was", path ? path : "", CauseText(c));
        return false;
    }
    if (path && t_lastFailure.path == path)
        t_lastFailure = WriteFailure();
    NoteOwnWrite(path, data, size);
    return true;
}

namespace {

thread_local WriteTogether* t_together = nullptr;

void ForgetOwnWrite(const char* path)
{
    std::lock_guard<std::mutex> lock(g_writesMutex);
    g_ownWrites.erase(PlaceKey(path));
}

} // namespace

WriteTogether::WriteTogether() : m_outer(t_together)
{
    t_together = this;
}

WriteTogether::~WriteTogether()
{
    t_together = m_outer;
    for (Held& held : m_held) {
        bool handed = false;
        if (m_outer) {
            // The outer group keeps what the file was before it, when it
            // knows that already; else it takes this one's.
            bool known = false;
            for (const Held& o : m_outer->m_held)
                known = known || o.target == held.target;
            if (!known) {
                m_outer->m_held.push_back(std::move(held));
                handed = true;
            }
        }
        if (!handed)
            Drop(held);
    }
}

WriteTogether* WriteTogether::Current()
{
    return t_together;
}

void WriteTogether::Drop(Held& held)
{
    if (!held.heldName.empty())
        ::unlink(held.heldName.c_str());
    held.heldName.clear();
}

void WriteTogether::Note(const char* path)
{
    if (!path || !*path)
        return;
    Held held;
    held.path = path;
    held.target = WrittenFile(path);
    for (const Held& h : m_held)
        if (h.target == held.target)
            return;
    struct stat st {};
    held.existed = ::stat(held.target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (held.existed) {
        std::string problem;
        std::string bytes;
        const bool read = ReadStoreFile(held.target.c_str(), &bytes, &problem) == 0;
        held.wasOwn = read && IsOwnWrite(path, Digest(bytes.data(), bytes.size()));
        // A second name of the old file: it keeps the old bytes on the drive
        // without taking room, and takes the file's place again at once.
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100 && held.heldName.empty(); ++attempt) {
            const std::string name = held.target + ".held" + std::to_string(::getpid()) + "-"
                                     + std::to_string(counter.fetch_add(1));
            if (::link(held.target.c_str(), name.c_str()) == 0)
                held.heldName = name;
            else if (errno != EEXIST)
                break;
        }
        if (held.heldName.empty() && read) {
            held.haveBytes = true;
            held.bytes = std::move(bytes);
        }
        if (held.heldName.empty() && !read)
            qWarning("%s cannot be read before it is written (%s): it cannot be put back should the save fail",
                     held.target.c_str(), problem.c_str());
    }
    m_held.push_back(std::move(held));
}

std::vector<std::string> WriteTogether::PutBack()
{
    std::vector<std::string> left;
    for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
        Held& held = *it;
        bool back = false;
        if (!held.existed) {
            // What stands there now is the save's file, unless its write
            // found no file's place (nothing there, or a folder say).
            struct stat st {};
            if (::lstat(held.target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                back = true;
            } else {
                back = ::unlink(held.target.c_str()) == 0 || errno == ENOENT;
                if (back)
                    SyncFolderOf(held.target);
            }
        } else {
            if (!held.heldName.empty() && ::rename(held.heldName.c_str(), held.target.c_str()) == 0) {
                // A file whose write failed is still the held one: the
                // rename of a name over another of the same file leaves both.
                ::unlink(held.heldName.c_str());
                held.heldName.clear();
                SyncFolderOf(held.target);
                back = true;
            } else if (held.haveBytes) {
                back = ReplaceFileWhole(held.target.c_str(), held.bytes.data(), held.bytes.size()) == 0;
            }
            if (back && held.wasOwn) {
                std::string bytes;
                std::string problem;
                if (ReadStoreFile(held.target.c_str(), &bytes, &problem) == 0)
                    NoteOwnWrite(held.path.c_str(), bytes.data(), bytes.size());
            }
        }
        if (back) {
            if (!held.wasOwn)
                ForgetOwnWrite(held.path.c_str());
            qInfo("%s is put back as it was before the save", held.target.c_str());
        } else {
            qWarning("%s could not be put back as it was before the save: it holds what the save wrote",
                     held.target.c_str());
            left.insert(left.begin(), held.path);
        }
        Drop(held);
    }
    m_held.clear();
    return left;
}

DamagedPlace LookAtDamagedPlace(const char* path, const std::string& foundDigest,
                                const std::function<bool(const std::string& bytes)>& readsWhole)
{
    std::string bytes;
    std::string problem;
    const int read = ReadStoreFile(path, &bytes, &problem);
    if (read == -1)
        return DamagedPlace::Missing;
    if (read != 0)
        return DamagedPlace::OtherDamage;
    const std::string digest = Digest(bytes.data(), bytes.size());
    if (!foundDigest.empty() && digest == foundDigest)
        return DamagedPlace::AsFound;
    if (IsOwnWrite(path, digest))
        return DamagedPlace::OwnWrite;
    return readsWhole && readsWhole(bytes) ? DamagedPlace::PutBack : DamagedPlace::OtherDamage;
}

std::string BesideName(const char* path, const std::string& bytes)
{
    if (!path || !*path)
        return std::string();
    const std::string digest = Digest(bytes.data(), bytes.size());
    for (int n = 1; n < 1000; ++n) {
        const std::string name = std::string(path) + ".client" + (n > 1 ? std::to_string(n) : std::string());
        std::string there;
        std::string problem;
        const int read = ReadStoreFile(name.c_str(), &there, &problem);
        if (read == -1)
            return name;
        // This run's own copy, or one of the same bytes: written again.
        if (read == 0 && (IsOwnWrite(name.c_str(), Digest(there.data(), there.size()))
                          || Digest(there.data(), there.size()) == digest))
            return name;
    }
    return std::string();
}

bool SaveDocument(const TiXmlDocument& doc, const char* path, bool damaged)
{
    if (!path || !*path)
        return false;
    if (FileExists(path)) {
        bool keep = damaged;
        if (!keep) {
            TiXmlDocument probe;
            ParseNote note;
            keep = !LoadDocument(probe, path, &note) || !probe.RootElement() || note.converted;
        }
        // Never replace a file we could not read without a copy of it.
        if (keep && !KeepAside(path))
            return false;
    }
    const std::string text = Print(doc);
    return WriteFileAtomically(path, text.data(), text.size());
}

void LoadGuard::NoteLoad(const char* path, int result)
{
    if (result != XML_OK && FileExists(path)) {
        m_damagedPath = path;
        std::string bytes;
        std::string problem;
        m_foundDigest = ReadStoreFile(path, &bytes, &problem) == 0 ? Digest(bytes.data(), bytes.size()) : std::string();
        m_besidePath.clear();
    } else if (path && m_damagedPath == path) {
        m_damagedPath.clear();
        m_foundDigest.clear();
        m_besidePath.clear();
    }
}

bool LoadGuard::IsDamaged(const char* path) const
{
    return path && !m_damagedPath.empty() && m_damagedPath == path;
}

bool LoadGuard::Save(const TiXmlDocument& doc, const char* path)
{
    if (!IsDamaged(path))
        return SaveDocument(doc, path, false);
    const std::string text = Print(doc);
    if (m_besidePath.empty()) {
        const TiXmlElement* root = doc.RootElement();
        const std::string rootName = root ? root->Value() : std::string();
        switch (LookAtDamagedPlace(path, m_foundDigest,
                                   [&](const std::string& bytes) { return ReadsWithRoot(bytes, rootName.c_str()); })) {
        case DamagedPlace::Missing:
        case DamagedPlace::OwnWrite:
            return WriteFileAtomically(path, text.data(), text.size());
        case DamagedPlace::AsFound:
        case DamagedPlace::OtherDamage:
            // Never replace what could not be read without a copy of it.
            if (FileExists(path) && !KeepAside(path))
                return false;
            return WriteFileAtomically(path, text.data(), text.size());
        case DamagedPlace::PutBack:
            m_besidePath = BesideName(path, text);
            if (m_besidePath.empty()) {
                qWarning("the stored file %s was put back while the client ran and no name beside it is free: what "
                         "the client had to write is not written",
                         path);
                return false;
            }
            qWarning("the stored file %s was put back while the client ran: it stays as it is, and what the client "
                     "had to write goes beside it as %s",
                     path, m_besidePath.c_str());
            break;
        }
    }
    return WriteFileAtomically(m_besidePath.c_str(), text.data(), text.size());
}

} // namespace XmlHelpers
