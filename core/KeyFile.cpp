#include "core/KeyFile.h"
#include "core/ReadWarnings.h"
#include "platform/DebugOutput.h"

#include <QFile>
#include <QTextCodec>

namespace {

CReadWarnings& Warnings()
{
    static CReadWarnings warnings;
    return warnings;
}

// Whether this read's problem with the file is to be said: once per file and
// cause (a settings file looked up every second says it once), again after a
// read that found it whole or found another problem.
bool FirstTime(const QString& path, const char* cause)
{
    return Warnings().Found(path, QString::fromLatin1(cause));
}

bool HasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F)
            return true;
    }
    return false;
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
        if (FirstTime(m_path, "cannot be opened"))
            DebugPrint("Key file %s cannot be opened", qPrintable(m_path));
        return;
    }
    if (file.size() > kMaxFileBytes) {
        if (FirstTime(m_path, "too large"))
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
        if (FirstTime(m_path, "too large"))
            DebugPrint("Key file %s is too large, not read", qPrintable(m_path));
        return;
    }
    if (bytes.isEmpty()) {
        if (FirstTime(m_path, "empty"))
            DebugPrint("Key file %s is empty", qPrintable(m_path));
        m_loaded = true;
        return;
    }
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForName("UTF-8"));
    QTextCodec::ConverterState state;   // strips the byte-order mark
    QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // Text is valid in its encoding and holds no control characters besides
    // tab, CR and LF; anything else is a binary file and gives no values.
    if (state.invalidChars > 0 || HasControlCharacter(text)) {
        if (FirstTime(m_path, "not text"))
            DebugPrint("Key file %s is not a text file, not read", qPrintable(m_path));
        return;
    }
    if (state.remainingChars > 0) {
        // Cut inside the last character: the lines before it are good.
        if (FirstTime(m_path, "cut in a character"))
            DebugPrint("Key file %s ends inside a character", qPrintable(m_path));
    } else {
        Warnings().Whole(m_path);
    }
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
