#include "core/XmlHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>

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

bool ParseBytes(TiXmlDocument& doc, const char* data, size_t size)
{
    if (!data)
        size = 0;
    std::string text;
    text.reserve(size + 8);
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\r') {
            text.push_back('\n');
            if (i + 1 < size && data[i + 1] == '\n')
                ++i;
        } else {
            text.push_back(c);
        }
    }
    text.append(8, '\0');
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    return !doc.Error();
}

bool LoadDocument(TiXmlDocument& doc, const char* path)
{
    if (!path || !*path || !FileExists(path))
        return false;
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    return ParseBytes(doc, bytes.constData(), size_t(bytes.size()));
}

bool KeepAside(const char* path)
{
    if (!FileExists(path))
        return false;
    const QString source = QString::fromUtf8(path);
    for (int i = 1; i < 1000; ++i) {
        QString target = source + QStringLiteral(".bad");
        if (i > 1)
            target += QString::number(i);
        if (QFileInfo::exists(target))
            continue;
        return QFile::copy(source, target);
    }
    return false;
}

bool SaveDocument(const TiXmlDocument& doc, const char* path, bool damaged)
{
    if (!path || !*path)
        return false;
    if (FileExists(path)) {
        bool keep = damaged;
        if (!keep) {
            TiXmlDocument probe;
            keep = !LoadDocument(probe, path) || !probe.RootElement();
        }
        // Never replace a file we could not read without a copy of it.
        if (keep && !KeepAside(path))
            return false;
    }
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    doc.Accept(&printer);

    QSaveFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 size = static_cast<qint64>(printer.Size());
    if (file.write(printer.CStr(), size) != size) {
        file.cancelWriting();
        return false;
    }
    // commit() flushes the temporary file to disk and renames it over the
    // target; on failure the old file stays as it was.
    return file.commit();
}

void LoadGuard::NoteLoad(const char* path, int result)
{
    if (result != XML_OK && FileExists(path))
        m_damagedPath = path;
    else if (path && m_damagedPath == path)
        m_damagedPath.clear();
}

bool LoadGuard::IsDamaged(const char* path) const
{
    return path && !m_damagedPath.empty() && m_damagedPath == path;
}

bool LoadGuard::Save(const TiXmlDocument& doc, const char* path)
{
    const bool ok = SaveDocument(doc, path, IsDamaged(path));
    if (ok && IsDamaged(path))
        m_damagedPath.clear();
    return ok;
}

} // namespace XmlHelpers
