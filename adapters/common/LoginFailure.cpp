/*
 * Finds the words for a login error code, the first match in the table winning, and logs both;
 * null words print as empty.
 */
#include "adapters/common/LoginFailure.h"

#include <QDebug>

namespace adapterhelp {

const char* WordsOf(const CodeWords* table, size_t count, int32_t code)
{
    for (size_t i = 0; i < count; ++i)
        if (table[i].code == code)
            return table[i].words;
    return "a code the library does not name";
}

void LogLoginFailure(const char* lead, int32_t code, const char* words)
{
    qDebug("%s %d (%s)", lead, int(code), words ? words : "");
}

} // namespace adapterhelp
