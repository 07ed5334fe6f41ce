#pragma once
// Version numbers of our binaries. Each program and library of the tree
// carries an ELF note section ".note.vantor.version" (name "Vantor", type 1,
// four 32-bit numbers: major, minor, patch, build), added by the CMake
// helper vantor_version_note. Files without the note (or that are not ELF
// files) have no version.

#include <QString>

#include <cstdint>

struct FileVersionNumbers {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
    uint32_t build = 0;
};

namespace FileVersion {

// Reads the note of an ELF file (32- or 64-bit, either byte order); false
// when the file is missing, unreadable, not ELF or has no version note.
bool Read(const QString& path, FileVersionNumbers* out);

// The path of the running program.
QString RunningProgram();

// One line of the version text: "<name>\t<major>.<minor>.<patch>.<build>\r\n",
// or an empty text when the file carries no version. An empty fileName names
// the running program, whose display name is then its own file name. A bare
// file name is looked for in the program's folder and its "SDK" folders.
QString Line(const QString& displayName, const QString& fileName = QString());

} // namespace FileVersion
