#pragma once
// The limits of input fields whose text goes into a fixed record field or
// a stored value: at most so many bytes of a coding, whole characters only.
// What a field does not take is said at the field (CFieldNote), typed or
// pasted, naming the limit that applied. Also the two kinds of password
// field: one that sets a login password and one that checks it.
// GUI thread.

#include <QString>
#include <QValidator>

class QLineEdit;

namespace FieldLimit {

// How a record's fixed field holds its text.
enum class FieldCoding {
    Utf8,    // any character, one to four bytes each
    Latin1,  // one byte a character: U+0000 to U+00FF only
};

// The bytes a text takes in a coding (Latin-1: one a character).
int CodedSize(const QString& text, FieldCoding coding);
// The characters a text shows, as the operator counts them: a letter with
// its accents, an emoji with its joined parts or its skin tone, a flag, each
// is one (a grapheme cluster), however many code points or UTF-16 units it
// takes.
int CharCount(const QString& text);
// The longest start of `text` of whole characters that takes at most `bytes`
// bytes in the coding: never half of a UTF-8 sequence or of a UTF-16 pair,
// nor part of a character the operator sees as one.
QString FitText(const QString& text, int bytes, FieldCoding coding);
// The first `chars` characters of `text`, as CharCount counts them.
QString FitChars(const QString& text, int chars);

// Lets an input take at most `bytes` bytes of the field's coding (the
// field's width less its terminating zero), when `chars` is above 0 at most
// that many characters as the operator sees them (CharCount), and, for a
// Latin-1 field, only the characters it can write. A character typed that
// does not fit is not taken; a paste that does not fit is cut at a whole
// character; a character Latin-1 lacks is refused. Each says so in a note at
// the field, naming the limit that applied. The characters bound what the
// operator types or pastes into the field (its parent): a text the page
// sets is bounded by the bytes alone, and an edit of it may keep its
// characters.
class FieldLimitValidator : public QValidator
{
public:
    FieldLimitValidator(int bytes, FieldCoding coding, QObject* parent, int chars = 0)
        : QValidator(parent), m_bytes(bytes), m_chars(chars), m_coding(coding) {}
    // Acceptable unless a Latin-1 field gets a character Latin-1 lacks; a
    // text too long loses whole characters before `pos` (what was typed or
    // pasted last) until it fits.
    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    int Bytes() const { return m_bytes; }
    int Chars() const { return m_chars; }
    FieldCoding Coding() const { return m_coding; }
    // Whether the last cut was made to the characters (else to the bytes).
    bool CutByChars() const { return m_cutByChars; }
    // Whether the input refused last held a character the coding cannot
    // write (not merely too many); cleared by the call.
    bool TakeForeignRefusal() const;
    // Whether a text was cut to the bytes since the last call; cleared by
    // the call.
    bool TakeCut() const;
    // A one-line name's field (OneLineName): what the operator types or
    // pastes loses its control characters (OneLineText); a text the page
    // sets is kept as it is held (the field shows it on one line).
    void SetOneLine(bool oneLine) { m_oneLine = oneLine; }
    bool OneLine() const { return m_oneLine; }
    // Whether control characters were taken out since the last call;
    // cleared by the call.
    bool TakeLineControls() const;

private:
    int m_bytes;
    int m_chars;
    FieldCoding m_coding;
    bool m_oneLine = false;
    mutable bool m_lineControls = false;
    mutable bool m_foreign = false;
    mutable bool m_cut = false;
    mutable bool m_cutByChars = false;
    // The characters of the text the page set last (a stored one may hold
    // more than the operator can type).
    mutable int m_shownChars = 0;
};
void LimitField(QLineEdit* edit, int bytes, FieldCoding coding);
// The characters, as CharCount counts them, that a limited field takes from
// the operator; 0 when only its bytes bound it (or it is not limited).
int CharLimit(const QLineEdit* edit);
inline void LimitUtf8(QLineEdit* edit, int bytes) { LimitField(edit, bytes, FieldCoding::Utf8); }
inline void LimitLatin1(QLineEdit* edit, int bytes) { LimitField(edit, bytes, FieldCoding::Latin1); }

// The field of a one-line name (a tour, a group, a video group, a device, a
// map picture, a wall's remote channel, a preset or cruise): a line break or
// a tab pasted with the name is not taken, each run of them becomes one
// space (none at the ends), and a note at the field says so. The field's
// limits (LimitField, set before) stay; a field without them gets none.
void OneLineName(QLineEdit* edit);
// Shows a stored name in a one-line name field, or in a field that only
// shows it, on one line (OneLineText): a line break or a tab that an older
// or hand-edited file kept in it shows as a space, as in the lists. The name
// itself stays as it is held: FieldName gives it back while the field shows
// it as set, so a record saved unchanged keeps its name byte for byte; an
// edit of the field makes its text the name.
void ShowStoredName(QLineEdit* edit, const QString& name);
// The name a field holds: the stored one ShowStoredName set while the field
// shows it unchanged, else the field's text.
QString FieldName(const QLineEdit* edit);
// A one-line name field limited to `bytes` bytes of UTF-8.
inline void LimitName(QLineEdit* edit, int bytes)
{
    LimitUtf8(edit, bytes);
    OneLineName(edit);
}

// A field that sets a login password (a user's Add and Modify, "Change
// password"): at most UserPassword::kMaxSetChars characters as the operator
// sees them (an emoji is one) and the bytes a stored password holds, the
// rest said at the field, so that what the operator hands on is what is
// stored, never cut inside a character.
void LimitNewPasswordField(QLineEdit* edit);
// A field that checks a login password (the login, the lock, the current
// password): every password the store holds, also one set longer than the
// fields that set one take now; more is said at the field.
void LimitPasswordField(QLineEdit* edit);

} // namespace FieldLimit
