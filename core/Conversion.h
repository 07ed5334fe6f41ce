#pragma once
// Small conversion and system functions used across the client. None keeps
// state or takes a lock of its own; each may run on any thread.

#include "platform/CodePage.h"
#include "platform/DebugOutput.h"   // DebugPrint

#include <QByteArray>
#include <QColor>
#include <QString>

#include <cstddef>
#include <cstdint>

// A name from a device or a user made fit to be one part of a file or folder
// name: "/", "\" and control characters become "_", and so does every ".."
// (repeatedly, so no ".." is left). Everything else stays.
QString CleanNamePart(const QString& name);

// Year, month (1-12), day, hour, minute and second of `time` (seconds since
// 1970, UTC) in local time.
void TimeToFields(int& year, int& month, int& day, int& hour, int& minute, int& second, uint32_t time);

// Splits at the first ":" when it stands at position 1 or later: 0 and both
// parts; otherwise -1 with both outputs unchanged.
int SplitAtColon(const QString& text, QString& left, QString& right);

// "r:g:b" (decimal, each taken modulo 256) to an opaque colour; a text without
// a usable ":" gives 10, 10, 10.
QColor ParseRgbColor(const QString& text);

// The same numbers as the style text "rgb(r,g,b);".
QString RgbStyleText(const QString& text);

// "a:b:c:d" to four numbers; when the first ":" is missing or first, the
// outputs stay unchanged. A later missing ":" makes the rest of the text the
// next number and leaves the numbers after it unchanged.
void ParseFourInts(const QString& text, int& a, int& b, int& c, int& d);

// The drive of a path: the mount point of the file system holding it (as
// text, the key the local record index files its entries under); empty when
// the path is on no usable file system.
QString DriveKey(const QString& path);

enum DiskSpaceUnit {
    DISK_TOTAL_GIB = 0,   // the volume's total size in GiB
    DISK_FREE_MIB = 1     // the volume's available bytes in MiB
};

// Writes the size of the volume holding `path` in `unit` (any other unit
// writes 0). False, with 0 written, when the volume cannot be queried (missing
// drive); the caller goes on with no space.
bool DiskSpace(unsigned int& value, const QString& path, int unit);
bool DiskSpace(unsigned int& value, const QByteArray& utf8Path, int unit);

// -1 when the volume cannot be queried, -2 when its free MiB are not above
// `minimumMiB`, 0 when they are.
int CheckDiskSpace(const QString& path, unsigned int minimumMiB);

// Decodes one UTF-8 sequence of at most `length` bytes: returns its length (1
// to 6) and writes the low 16 bits of the value; 8 for a byte that cannot
// start a sequence or a sequence that is cut short or broken (skip one byte);
// -1 for no input.
int Utf8DecodeChar(uint16_t& code, const unsigned char* bytes, size_t length);

// Writes 1, 2 or 3 bytes of UTF-8 for `code` and returns the count; -1 for
// code 0. `out` must hold 3 bytes.
int Utf8EncodeChar(unsigned char* out, uint16_t code);

// One UTF-16 character to the code page: writes 1 or 2 bytes into `out` (which
// holds at least 4) and returns the count; 0 when it cannot be written.
int WideCharToAnsi(char16_t ch, unsigned char* out, CodePage page = CodePage::Utf8);

// One double-byte character of the code page to UTF-16; false when the two
// bytes are not one character of the page.
bool AnsiCharToWide(const unsigned char bytes[2], char16_t& ch, CodePage page = CodePage::Gbk);

// UTF-8 text to the code page that file names handed to outside libraries
// use: UTF-8 passes through unchanged, GBK is converted character by
// character ("?" for what GBK cannot hold).
QByteArray Utf8ToAnsi(const QByteArray& utf8, CodePage page = CodePage::Utf8);

// The same into a caller's buffer of `size` bytes, zero-terminated. False,
// with an empty text in the buffer, when the result does not fit (a cut path
// would name another file).
bool Utf8ToAnsi(const QByteArray& utf8, char* out, size_t size, CodePage page = CodePage::Utf8);
