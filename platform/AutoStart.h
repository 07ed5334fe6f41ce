#pragma once
// Start with the desktop session: a per-user autostart entry,
// "$XDG_CONFIG_HOME/autostart/VantorClient.desktop" ("~/.config" when
// XDG_CONFIG_HOME is unset or not absolute). The entry starts the program at
// the given path; the path is quoted and escaped as desktop entries require,
// so spaces, quotes, "$", "`", "\" and "%" in it survive.
//
// Writes are atomic (a temporary file renamed over the entry). Nothing here
// needs any right beyond the user's own folder. Thread-safe.

#include <QString>

namespace AutoStart {

// The file of the entry.
QString EntryPath();

// The value of the entry's Exec key for a program path; empty for a path that
// an entry cannot carry (empty, relative, or holding a control character).
QString ExecValue(const QString& program);

// Reads an Exec value back into its program path (the first argument);
// empty when the value is not well formed. The reverse of ExecValue.
QString ProgramOfExec(const QString& exec);

// Writes the entry for the program (on) or removes it (off). True when the
// state asked for holds afterwards; an entry already absent counts as removed.
bool Set(bool on, const QString& program);

// True when an entry exists (whatever program it names).
bool IsSet();

} // namespace AutoStart
