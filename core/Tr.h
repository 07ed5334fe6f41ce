#pragma once
// Tr: the one way the program turns a language key ("Tip.Success!",
// "Dev.Sync time", ...) into the text the operator reads: the current
// language's text for the key, or the key itself when the language file has
// none (the translation service, CInitLanguage). Every layer from core/ up
// looks its texts up through it; the grid library, which links no layer,
// has its own TranslateText.
//
// Keys are written where they are looked up, Tr("Dev.Sync time"), or kept
// in tables of keys (arrays, struct tables, functions returning keys) that
// a lookup reads. tst_language_keys reads the sources for both and fails,
// naming each key, when the shipped English file has no text for one.
//
// Any thread.

#include <QString>

#include <functional>

// A key of the code (UTF-8). A null or empty key gives an empty text.
QString Tr(const char* key);
// A key that arrives at run time: a form's text, a maker name of the
// catalogue, a language name, a key handed through a table or a port.
QString Tr(const QString& key);

// Tests: every Tr answers through this function instead of the translation
// service; an empty function restores the service.
using TextLookup = std::function<QString(const char* key)>;
void SetTextLookup(TextLookup lookup);

// A program that loads no language file and shows no window (the backup
// program) still words what it logs: from here on every Tr answers from the
// language file at `path` (a file built into the program), a key that file
// has no text for as the key. False, and Tr as it was, when the file gives no
// text.
bool UseBuiltInTexts(const QString& path);
