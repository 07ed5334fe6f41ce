#pragma once
// The visible text of a language key, through the translation service (the
// key itself when the language file has no text for it).

#include <QString>

QString KitText(const char* key);
