#pragma once
// The line an adapter writes when its device library refuses a login: the
// library's code and what it means in words, so that the log tells a wrong
// password from an address where nobody listens or nobody answers. Nothing
// the caller gave (user name, password) goes into it.

#include <cstddef>
#include <cstdint>

namespace adapterhelp {

// One code of a device library and its meaning, in a few words.
struct CodeWords {
    int32_t code;
    const char* words;
};

// The words of `code` in a library's table; "a code the library does not
// name" when the table has none.
const char* WordsOf(const CodeWords* table, size_t count, int32_t code);
template <size_t N>
const char* WordsOf(const CodeWords (&table)[N], int32_t code)
{
    return WordsOf(table, N, code);
}

// Writes "<lead> <code> (<words>)" to the diagnostics, e.g.
// "Kestrel: login failed, error 2 (user name or password refused)".
void LogLoginFailure(const char* lead, int32_t code, const char* words);

} // namespace adapterhelp
