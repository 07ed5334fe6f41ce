#pragma once
// Reads C++ sources the way the key check needs them: a small tokenizer
// (identifiers, string literals with their decoded text, punctuation;
// comments and #include lines skipped; adjacent literals joined as the
// compiler joins them) and the look-ups built on it: the calls of a lookup
// function with the keys of their arguments, the literals of a table's
// initializer, of a function's body and of chosen arguments of a function's
// calls.

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace SourceKeys {

struct Token {
    enum Kind { Ident, Literal, Number, Punct };
    Kind kind = Punct;
    QString text; // the identifier, the literal's decoded text, or the punctuation
    int line = 0;
};

struct Literal {
    QString text;
    int line = 0;
};

// A call of a lookup function: the keys written in its argument (every
// branch of a conditional that is a literal) and what else the argument is
// made of (each branch that is not a literal, as written, spaces removed).
struct LookupCall {
    int line = 0;
    QList<Literal> keys;
    QStringList dynamic;
};

inline bool IsIdentStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

inline bool IsIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The text of a literal's body with its escapes decoded.
inline QString Unescape(const QString& body)
{
    QString out;
    for (int i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= body.size()) {
            out += c;
            continue;
        }
        const QChar e = body.at(++i);
        switch (e.unicode()) {
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '0': out += QChar(0); break;
        case 'x': {
            int j = i + 1;
            while (j < body.size() && QStringLiteral("0123456789abcdefABCDEF").contains(body.at(j)))
                ++j;
            out += QChar(body.mid(i + 1, j - i - 1).toInt(nullptr, 16));
            i = j - 1;
            break;
        }
        default: out += e; break; // \\ \" \' \?
        }
    }
    return out;
}

inline QList<Token> Tokenize(const QString& src)
{
    QList<Token> tokens;
    int line = 1;
    bool lineStart = true;
    const int n = src.size();
    int i = 0;
    const auto push = [&tokens](Token::Kind kind, const QString& text, int at) {
        // Adjacent literals are one literal.
        if (kind == Token::Literal && !tokens.isEmpty() && tokens.last().kind == Token::Literal) {
            tokens.last().text += text;
            return;
        }
        tokens.append(Token{kind, text, at});
    };
    while (i < n) {
        const QChar c = src.at(i);
        if (c == QLatin1Char('\n')) {
            ++line;
            lineStart = true;
            ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && src.at(i + 1) == QLatin1Char('/')) {
            while (i < n && src.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && src.at(i + 1) == QLatin1Char('*')) {
            i += 2;
            while (i + 1 < n && !(src.at(i) == QLatin1Char('*') && src.at(i + 1) == QLatin1Char('/'))) {
                if (src.at(i) == QLatin1Char('\n'))
                    ++line;
                ++i;
            }
            i += 2;
            continue;
        }
        if (c == QLatin1Char('#') && lineStart) {
            // An include names a file, not a text.
            int j = i + 1;
            while (j < n && (src.at(j) == QLatin1Char(' ') || src.at(j) == QLatin1Char('\t')))
                ++j;
            if (src.mid(j, 7) == QLatin1String("include")) {
                while (i < n && src.at(i) != QLatin1Char('\n'))
                    ++i;
                continue;
            }
        }
        lineStart = false;
        if (IsIdentStart(c)) {
            int j = i;
            while (j < n && IsIdentChar(src.at(j)))
                ++j;
            const QString word = src.mid(i, j - i);
            // Encoding prefixes and raw literals.
            if (j < n && src.at(j) == QLatin1Char('"')
                && (word == QLatin1String("u8") || word == QLatin1String("u") || word == QLatin1String("U")
                    || word == QLatin1String("L"))) {
                i = j;
                continue;
            }
            if (j < n && src.at(j) == QLatin1Char('"') && word.endsWith(QLatin1Char('R'))
                && (word == QLatin1String("R") || word == QLatin1String("u8R") || word == QLatin1String("uR")
                    || word == QLatin1String("UR") || word == QLatin1String("LR"))) {
                const int open = src.indexOf(QLatin1Char('('), j);
                const QString delimiter = src.mid(j + 1, open - j - 1);
                const QString end = QLatin1Char(')') + delimiter + QLatin1Char('"');
                const int close = src.indexOf(end, open);
                const QString body = src.mid(open + 1, close - open - 1);
                push(Token::Literal, body, line);
                line += body.count(QLatin1Char('\n'));
                i = close + end.size();
                continue;
            }
            push(Token::Ident, word, line);
            i = j;
            continue;
        }
        if (c.isDigit()) {
            int j = i;
            while (j < n && (IsIdentChar(src.at(j)) || src.at(j) == QLatin1Char('.')
                             || (src.at(j) == QLatin1Char('\'') && j + 1 < n && src.at(j + 1).isLetterOrNumber())))
                ++j;
            push(Token::Number, src.mid(i, j - i), line);
            i = j;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < n && src.at(j) != c && src.at(j) != QLatin1Char('\n')) {
                if (src.at(j) == QLatin1Char('\\'))
                    ++j;
                ++j;
            }
            if (c == QLatin1Char('"'))
                push(Token::Literal, Unescape(src.mid(i + 1, j - i - 1)), line);
            i = j + 1;
            continue;
        }
        // "::" and "->" as one token each.
        if (i + 1 < n && ((c == QLatin1Char(':') && src.at(i + 1) == QLatin1Char(':'))
                          || (c == QLatin1Char('-') && src.at(i + 1) == QLatin1Char('>')))) {
            push(Token::Punct, src.mid(i, 2), line);
            i += 2;
            continue;
        }
        push(Token::Punct, QString(c), line);
        ++i;
    }
    return tokens;
}

inline QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The index of the token that closes the bracket opened at `open` ("(",
// "{" or "["); the token count when it is never closed.
inline int Closing(const QList<Token>& t, int open)
{
    const QString o = t.at(open).text;
    const QString c = o == QLatin1String("(") ? QStringLiteral(")") : o == QLatin1String("{") ? QStringLiteral("}") : QStringLiteral("]");
    int depth = 0;
    for (int i = open; i < t.size(); ++i) {
        if (t.at(i).kind != Token::Punct)
            continue;
        if (t.at(i).text == o)
            ++depth;
        else if (t.at(i).text == c && --depth == 0)
            return i;
    }
    return t.size();
}

inline QString Joined(const QList<Token>& t, int from, int to)
{
    QString s;
    for (int i = from; i < to; ++i)
        s += t.at(i).kind == Token::Literal ? QLatin1Char('"') + t.at(i).text + QLatin1Char('"') : t.at(i).text;
    return s;
}

// Tokens from..to (exclusive) without the wrappers a key literal is written
// in (QStringLiteral("..."), QLatin1String("..."), QString::fromUtf8("..."),
// QString::fromLatin1("...")) and without outer brackets.
inline void Unwrap(const QList<Token>& t, int& from, int& to)
{
    for (;;) {
        if (to - from >= 2 && t.at(from).text == QLatin1String("(") && Closing(t, from) == to - 1) {
            ++from;
            --to;
            continue;
        }
        int head = from;
        if (to - head >= 3 && t.at(head).text == QLatin1String("QString") && t.at(head + 1).text == QLatin1String("::"))
            head += 2;
        const QString& w = t.at(head).text;
        if (to - head >= 3 && t.at(head).kind == Token::Ident
            && (w == QLatin1String("QStringLiteral") || w == QLatin1String("QLatin1String")
                || w == QLatin1String("fromUtf8") || w == QLatin1String("fromLatin1"))
            && t.at(head + 1).text == QLatin1String("(") && Closing(t, head + 1) == to - 1) {
            from = head + 2;
            to -= 1;
            continue;
        }
        return;
    }
}

// Splits an expression at its top-level conditional: the branches that give
// its value.
inline void Branches(const QList<Token>& t, int from, int to, QList<QPair<int, int>>& out)
{
    int depth = 0;
    for (int i = from; i < to; ++i) {
        const QString& s = t.at(i).text;
        if (t.at(i).kind != Token::Punct)
            continue;
        if (s == QLatin1String("(") || s == QLatin1String("[") || s == QLatin1String("{"))
            ++depth;
        else if (s == QLatin1String(")") || s == QLatin1String("]") || s == QLatin1String("}"))
            --depth;
        else if (s == QLatin1String("?") && depth == 0) {
            // The matching ":".
            int nested = 0;
            int d = 0;
            for (int j = i + 1; j < to; ++j) {
                const QString& u = t.at(j).text;
                if (t.at(j).kind != Token::Punct)
                    continue;
                if (u == QLatin1String("(") || u == QLatin1String("[") || u == QLatin1String("{"))
                    ++d;
                else if (u == QLatin1String(")") || u == QLatin1String("]") || u == QLatin1String("}"))
                    --d;
                else if (d == 0 && u == QLatin1String("?"))
                    ++nested;
                else if (d == 0 && u == QLatin1String(":")) {
                    if (nested-- > 0)
                        continue;
                    Branches(t, i + 1, j, out);
                    Branches(t, j + 1, to, out);
                    return;
                }
            }
        }
    }
    out.append(qMakePair(from, to));
}

// When `name` is the variable of a loop over a braced list that encloses
// token `at` ("for (const char* key : {"A", "B"})"), the list's literals.
inline bool LoopList(const QList<Token>& t, int at, const QString& name, QList<Literal>& out)
{
    for (int k = at - 1; k >= 2 && k + 2 < t.size(); --k) {
        if (t.at(k).kind != Token::Ident || t.at(k).text != name || t.at(k + 1).text != QLatin1String(":")
            || t.at(k + 2).text != QLatin1String("{"))
            continue;
        int head = k - 1;
        while (head > 0 && t.at(head).text != QLatin1String("(") && t.at(head).text != QLatin1String(";"))
            --head;
        if (head < 1 || t.at(head).text != QLatin1String("(") || t.at(head - 1).text != QLatin1String("for"))
            return false;
        const int close = Closing(t, k + 2);
        const int loopEnd = Closing(t, head);
        if (loopEnd > at)
            return false;
        for (int j = k + 2; j < close; ++j)
            if (t.at(j).kind == Token::Literal)
                out.append(Literal{t.at(j).text, t.at(j).line});
        return true;
    }
    return false;
}

// Every call of one of the functions in `names` (not a definition, not a
// member of another object or class).
inline QList<LookupCall> Calls(const QList<Token>& t, const QStringList& names)
{
    static const QStringList kStatementWords = {"return", "else", "case", "co_return", "throw"};
    QList<LookupCall> calls;
    for (int i = 0; i + 1 < t.size(); ++i) {
        if (t.at(i).kind != Token::Ident || !names.contains(t.at(i).text) || t.at(i + 1).text != QLatin1String("("))
            continue;
        if (i > 0) {
            const Token& prev = t.at(i - 1);
            if (prev.kind == Token::Ident && !kStatementWords.contains(prev.text))
                continue; // a declaration or definition
            if (prev.text == QLatin1String(".") || prev.text == QLatin1String("->"))
                continue;
            if (prev.text == QLatin1String("::") && i > 1 && t.at(i - 2).kind == Token::Ident)
                continue; // Other::Tr
        }
        const int close = Closing(t, i + 1);
        LookupCall call;
        call.line = t.at(i).line;
        QList<QPair<int, int>> branches;
        Branches(t, i + 2, close, branches);
        for (const auto& b : branches) {
            int from = b.first;
            int to = b.second;
            Unwrap(t, from, to);
            if (to - from == 1 && t.at(from).kind == Token::Literal)
                call.keys.append(Literal{t.at(from).text, t.at(from).line});
            else if (to - from == 1 && t.at(from).kind == Token::Ident && LoopList(t, i, t.at(from).text, call.keys))
                continue;
            else
                call.dynamic.append(Joined(t, from, to));
        }
        calls.append(call);
    }
    return calls;
}

// The literals of every initializer of and assignment to `name`
// ("name[] = {...}", "name = {...}", "name{...}", "name = a ? "x" : "y";").
inline QList<Literal> TableLiterals(const QList<Token>& t, const QString& name)
{
    QList<Literal> out;
    for (int i = 0; i + 1 < t.size(); ++i) {
        if (t.at(i).kind != Token::Ident || t.at(i).text != name)
            continue;
        int j = i + 1;
        if (t.at(j).text == QLatin1String("["))
            j = Closing(t, j) + 1;
        int end = -1;
        if (j < t.size() && t.at(j).text == QLatin1String("=")) {
            ++j;
            if (j < t.size() && t.at(j).text != QLatin1String("{")) {
                // An expression up to its ";".
                end = j;
                while (end < t.size() && t.at(end).text != QLatin1String(";")) {
                    const QString& s = t.at(end).text;
                    if (t.at(end).kind == Token::Punct
                        && (s == QLatin1String("(") || s == QLatin1String("[") || s == QLatin1String("{")))
                        end = Closing(t, end);
                    ++end;
                }
            }
        }
        if (end < 0) {
            if (j >= t.size() || t.at(j).text != QLatin1String("{"))
                continue;
            end = Closing(t, j);
        }
        for (int k = j; k < end && k < t.size(); ++k)
            if (t.at(k).kind == Token::Literal)
                out.append(Literal{t.at(k).text, t.at(k).line});
    }
    return out;
}

// The literals of the body of every definition of function `name`.
inline QList<Literal> FunctionLiterals(const QList<Token>& t, const QString& name)
{
    QList<Literal> out;
    for (int i = 0; i + 1 < t.size(); ++i) {
        if (t.at(i).kind != Token::Ident || t.at(i).text != name || t.at(i + 1).text != QLatin1String("("))
            continue;
        if (i == 0 || (t.at(i - 1).kind != Token::Ident && t.at(i - 1).text != QLatin1String("*")
                       && t.at(i - 1).text != QLatin1String("::")))
            continue;
        int j = Closing(t, i + 1) + 1;
        while (j < t.size() && t.at(j).kind == Token::Ident) // const, override ...
            ++j;
        if (j >= t.size() || t.at(j).text != QLatin1String("{"))
            continue;
        const int close = Closing(t, j);
        for (int k = j; k < close; ++k)
            if (t.at(k).kind == Token::Literal)
                out.append(Literal{t.at(k).text, t.at(k).line});
    }
    return out;
}

// The literals written as argument `index` (from 0) of calls of `name`
// (also as a member: obj.name(...), Ns::name(...)).
inline QList<Literal> ArgumentLiterals(const QList<Token>& t, const QString& name, int index)
{
    QList<Literal> out;
    for (int i = 0; i + 1 < t.size(); ++i) {
        if (t.at(i).kind != Token::Ident || t.at(i).text != name || t.at(i + 1).text != QLatin1String("("))
            continue;
        if (i > 0 && t.at(i - 1).kind == Token::Ident && t.at(i - 1).text != QLatin1String("return"))
            continue; // a declaration or definition
        const int close = Closing(t, i + 1);
        int arg = 0;
        int start = i + 2;
        for (int k = i + 2; k <= close; ++k) {
            const QString& s = t.at(k).text;
            if (t.at(k).kind == Token::Punct && (s == QLatin1String("(") || s == QLatin1String("[") || s == QLatin1String("{"))) {
                k = Closing(t, k);
                continue;
            }
            if (k == close || (t.at(k).kind == Token::Punct && s == QLatin1String(","))) {
                if (arg == index) {
                    QList<QPair<int, int>> branches;
                    Branches(t, start, k, branches);
                    for (const auto& b : branches) {
                        int from = b.first;
                        int to = b.second;
                        Unwrap(t, from, to);
                        if (to - from == 1 && t.at(from).kind == Token::Literal)
                            out.append(Literal{t.at(from).text, t.at(from).line});
                    }
                }
                ++arg;
                start = k + 1;
            }
        }
    }
    return out;
}

} // namespace SourceKeys
