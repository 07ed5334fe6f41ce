/*
 * Finds the control port in the global settings, and creates and checks session tokens.
 */
#include "core/BackupControl.h"

#include "core/SettingsFile.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSettings>

namespace BackupControl {

QString GlobalConfigPath(const QString& programFolder)
{
    return QDir(programFolder).absoluteFilePath(QStringLiteral("../User/Config.ini"));
}

int ReadPort(const QString& globalConfigPath)
{
    if (SettingsFile::Check(globalConfigPath) != SettingsFile::State::Readable)
        return kDefaultPort;
    QSettings ini(globalConfigPath, QSettings::IniFormat);
    bool ok = false;
    const int port = ini.value(QStringLiteral("Backup/ControlPort")).toInt(&ok);
    // A missing or non-numeric value leaves ok false, and a number such as 70000 fails the range
    // test; both end at the default.
    return ok && port > 0 && port <= 65535 ? port : kDefaultPort;
}

QByteArray NewToken()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

bool IsToken(const QByteArray& line, const QByteArray& token)
{
    if (token.isEmpty() || line.size() != token.size())
        return false;
    // Differences from all byte pairs are gathered before the verdict, because returning at the
    // first mismatch would reveal its position through timing.
    unsigned char diff = 0;
    for (int i = 0; i < token.size(); ++i)
        diff |= static_cast<unsigned char>(line[i] ^ token[i]);
    return diff == 0;
}

} // namespace BackupControl
