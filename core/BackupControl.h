#pragma once
// The control connection between the client and its backup program: the TCP
// port both ends take from the global settings, the session token the client
// hands the program on its standard input (never in its arguments, a log or
// a file), and the rules of a connection.
//
// A connection carries lines ending in "\n": first the token, then command
// lines; the program answers each command with one line. A connection whose
// first line is not the token, or a line longer than kMaxLine, is closed
// without an answer. The program listens on 127.0.0.1 only. No state, no
// lock: any thread.

#include <QByteArray>
#include <QString>

namespace BackupControl {

// The port when the setting is missing, unreadable or out of 1 to 65535.
constexpr int kDefaultPort = 9800;
// The longest line either end accepts, line feed included.
constexpr int kMaxLine = 256;

// "<programFolder>/../User/Config.ini", the global settings file.
QString GlobalConfigPath(const QString& programFolder);
// "Backup/ControlPort" of that file, or kDefaultPort.
int ReadPort(const QString& globalConfigPath);

// A new session token: 64 hexadecimal digits from the system's random source.
QByteArray NewToken();
// Whether a received line (without its line feed) is the token; the time it
// takes does not depend on where the texts differ.
bool IsToken(const QByteArray& line, const QByteArray& token);

} // namespace BackupControl
