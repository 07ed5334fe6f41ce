#pragma once
// 8-bit code pages of texts exchanged with devices and outside libraries.
//
// Files and Qt strings are UTF-8; a device block that says so carries GBK.
// Conversions are pure functions of their input: safe on any thread, and they
// never touch the process locale or Qt's default codecs.

#include <QByteArray>
#include <QString>

enum class CodePage {
    Utf8 = 0,
    Gbk = 1
};

// Unicode text to the code page; characters the page cannot hold become "?".
QByteArray ToCodePage(const QString& text, CodePage page);

// Code-page bytes to Unicode; malformed sequences become U+FFFD.
QString FromCodePage(const QByteArray& bytes, CodePage page);
