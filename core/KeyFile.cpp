#include "KeyFile.h"
#include "DebugOutput.h"

#include <QFile>
#include <QTextCodec>

namespace {

bool HasUtf16Or32Bom(const QByteArray& b)
{
    auto starts = [&b](const char* bom, int n) { return b.size() >= n && std::equal(bom, bom + n, b.constData()); };
    return starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2) || starts("\x00\x00\xFE\xFF", 4);
}

} // namespace

CKeyFile::CKeyFile(const QString& path)
    : m_path(path)
{
    Load();
}

void CKeyFile::Load()
{
    if (m_path.isEmpty())
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        DebugPrint("Key file %s cannot be opened", qPrintable(m_path));
        return;
    }
    if (file.size() > kMaxFileBytes) {
        DebugPrint("Key file %s is too large (%lld bytes), not read", qPrintable(m_path),
                   static_cast<long long>(file.size()));
        return;
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    file.close();
    LoadBytes(bytes);
}

CKeyFile CKeyFile::FromBytes(const QByteArray& bytes, const QString& label)
{
    CKeyFile file;
    file.m_path = label;
    file.LoadBytes(bytes);
    return file;
}

void CKeyFile::LoadBytes(const QByteArray& bytes)
{
    if (bytes.size() > kMaxFileBytes) {
        DebugPrint("Key file %s is too large, not read", qPrintable(m_path));
        return;
    }
    if (bytes.isEmpty()) {
        DebugPrint("Key file %s is empty", qPrintable(m_path));
        m_loaded = true;
        return;
    }
    // A zero byte never occurs in 8-bit or UTF-8 text: such a file is binary.
    if (!HasUtf16Or32Bom(bytes) && bytes.contains('\0')) {
        DebugPrint("Key file %s is not a text file, not read", qPrintable(m_path));
        return;
    }
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForName("UTF-8"));
    QTextCodec::ConverterState state;   // strips the byte-order mark
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    Parse(text);
    m_loaded = true;
}

void CKeyFile::Parse(const QString& text)
{
    QString section;
    int start = 0;
    const int length = text.size();
    while (start < length) {
        int end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = length;
        QString line = text.mid(start, end - start);
        start = end + 1;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);

        if (line.contains(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
            line.remove(QLatin1Char('['));
            line.remove(QLatin1Char(']'));
            section = line;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq);
        const int eq2 = line.indexOf(QLatin1Char('='), eq + 1);
        const QString value = eq2 < 0 ? line.mid(eq + 1) : line.mid(eq + 1, eq2 - eq - 1);
        Set(section + QLatin1Char('/') + key, value);
    }
}

QString CKeyFile::Get(const QString& name) const
{
    const auto it = m_entries.find(name);
    return it == m_entries.end() ? QString() : it->second;
}

void CKeyFile::Set(const QString& name, const QString& value)
{
    m_entries[name] = value;
}
