#include "widgets/FieldLimit.h"

#include "core/PasswordCipher.h"
#include "core/Tr.h"
#include "core/UserPassword.h"
#include "widgets/FieldNote.h"
#include "widgets/PlainText.h"

#include <QLineEdit>
#include <QTextBoundaryFinder>

namespace FieldLimit {

namespace {

// Where the character the operator sees that ends at `end` begins: the
// start of its grapheme cluster (a letter with its marks, an emoji with its
// joined parts or modifiers, a flag's two letters).
int CharStartBefore(const QString& text, int end)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(end);
    return qMax(finder.toPreviousBoundary(), 0);
}

// Says at the field what it did not take, while it is shown: a note beside
// it, wrapped, that covers none of its window's buttons and takes no click.
void SayAtField(QLineEdit* edit, const QString& text)
{
    if (edit->isVisible())
        CFieldNote::Show(edit, text);
}

} // namespace

int CodedSize(const QString& text, FieldCoding coding)
{
    if (coding == FieldCoding::Latin1)
        return text.size();
    return text.toUtf8().size();
}

int CharCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString FitText(const QString& text, int bytes, FieldCoding coding)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int end = 0;
    int size = 0;
    for (int next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        size += CodedSize(text.mid(end, next - end), coding);
        if (size > bytes)
            break;
        end = next;
    }
    return text.left(end);
}

QString FitChars(const QString& text, int chars)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int end = 0;
    for (int n = 0; n < chars; ++n) {
        const int next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

QValidator::State FieldLimitValidator::validate(QString& input, int& pos) const
{
    // A one-line name takes no control character from the operator; a name
    // the page sets (an older file's) is kept as it is held.
    if (m_oneLine && HasLineControl(input)) {
        auto* owner = qobject_cast<QLineEdit*>(parent());
        if (!owner || owner->isModified()) {
            input = OneLineText(input, &pos);
            m_lineControls = true;
        }
    }
    if (m_coding == FieldCoding::Latin1) {
        m_foreign = false;
        for (QChar c : input)
            if (c.unicode() > 0xFF)
                m_foreign = true;
        if (m_foreign)
            return Invalid;
    }
    pos = qBound(0, pos, input.size());
    // A paste cut by the field's length in characters may end in the first
    // half of a pair: that half is no character and is dropped (the cut has
    // been said already).
    if (pos > 0 && input.at(pos - 1).isHighSurrogate() && (pos == input.size() || !input.at(pos).isLowSurrogate())) {
        input.remove(pos - 1, 1);
        --pos;
    }
    // What was typed or pasted last stands before the cursor: it gives up
    // whole characters, as the operator sees them, from its end until the
    // text fits, first the bytes, then the characters.
    bool bytesCut = false;
    int size = CodedSize(input, m_coding);
    while (pos > 0 && size > m_bytes) {
        const int start = CharStartBefore(input, pos);
        size -= CodedSize(input.mid(start, pos - start), m_coding);
        input.remove(start, pos - start);
        pos = start;
        bytesCut = true;
    }
    if (size > m_bytes) {
        input = FitText(input, m_bytes, m_coding);
        pos = qMin(pos, input.size());
        bytesCut = true;
    }
    // The characters bound the operator's typing and pasting: a text the
    // page sets (a stored name longer than one typed here may be) is shown
    // whole, and its length is what an edit of it may keep.
    bool charsCut = false;
    auto* edit = qobject_cast<QLineEdit*>(parent());
    if (m_chars > 0 && edit && !edit->isModified()) {
        m_shownChars = CharCount(input);
    } else if (m_chars > 0) {
        const int allowed = qMax(m_chars, m_shownChars);
        int chars = CharCount(input);
        while (pos > 0 && chars > allowed) {
            const int start = CharStartBefore(input, pos);
            input.remove(start, pos - start);
            pos = start;
            --chars;
            charsCut = true;
        }
        if (chars > allowed) {
            input = FitChars(input, allowed);
            pos = qMin(pos, input.size());
            charsCut = true;
        }
    }
    if (bytesCut || charsCut) {
        m_cut = true;
        m_cutByChars = charsCut;
    }
    return Acceptable;
}

void FieldLimitValidator::fixup(QString& input) const
{
    // Keeps whole characters from the start while they fit.
    if (CodedSize(input, m_coding) > m_bytes)
        input = FitText(input, m_bytes, m_coding);
}

bool FieldLimitValidator::TakeForeignRefusal() const
{
    const bool foreign = m_foreign;
    m_foreign = false;
    return foreign;
}

bool FieldLimitValidator::TakeLineControls() const
{
    const bool taken = m_lineControls;
    m_lineControls = false;
    return taken;
}

bool FieldLimitValidator::TakeCut() const
{
    const bool cut = m_cut;
    m_cut = false;
    return cut;
}

namespace {

// Puts the validator on the field and says at the field what it did not
// take: refused (a character Latin-1 lacks, or more than its bytes can
// take), cut to the record's bytes or to the field's characters, or a
// one-line name's control characters taken out.
void InstallValidator(QLineEdit* edit, FieldLimitValidator* validator)
{
    edit->setValidator(validator);
    const auto bytesText = [validator] {
        return validator->Coding() == FieldCoding::Latin1
                   ? Tr("Dev.The field holds at most %1 characters").arg(validator->Bytes())
                   : Tr("Dev.The field holds at most %1 bytes").arg(validator->Bytes());
    };
    // Refused by the field: a character Latin-1 lacks, or more than its
    // bytes can take.
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit, validator, bytesText] {
        SayAtField(edit, validator->TakeForeignRefusal() ? Tr("Dev.The field takes Latin-1 characters only") : bytesText());
    });
    // Cut by the validator to the record's bytes or to the field's
    // characters, naming the limit that cut it; else a name's line breaks
    // and tabs taken as spaces.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, validator, bytesText] {
        const bool lines = validator->TakeLineControls();
        if (validator->TakeCut())
            SayAtField(edit, validator->CutByChars()
                                 ? Tr("Dev.The field holds at most %1 characters").arg(validator->Chars())
                                 : bytesText());
        else if (lines)
            SayAtField(edit, Tr("Dev.A name is one line"));
    });
}

} // namespace

void LimitField(QLineEdit* edit, int bytes, FieldCoding coding)
{
    if (!edit)
        return;
    // The field's length, where it is below its bytes, is its length in the
    // characters the operator sees (an emoji or a letter with its accent is
    // one). The line edit itself counts UTF-16 units, two for an emoji: it
    // is given the bytes, which no text that fits them exceeds in units.
    const int chars = edit->maxLength() < bytes ? edit->maxLength() : 0;
    edit->setMaxLength(bytes);
    InstallValidator(edit, new FieldLimitValidator(bytes, coding, edit, chars));
}

void OneLineName(QLineEdit* edit)
{
    if (!edit)
        return;
    // The field's own limiting validator (the line edit hands it out const).
    auto* validator = const_cast<FieldLimitValidator*>(dynamic_cast<const FieldLimitValidator*>(edit->validator()));
    if (!validator) {
        // No limit of its own: as many bytes as the field takes characters
        // (a UTF-16 unit is at most three bytes; the field's length bounds
        // the text first).
        validator = new FieldLimitValidator(3 * edit->maxLength(), FieldCoding::Utf8, edit);
        InstallValidator(edit, validator);
    }
    validator->SetOneLine(true);
}

namespace {
// The stored name a field shows on one line (ShowStoredName).
constexpr char kStoredName[] = "vantorStoredName";
} // namespace

void ShowStoredName(QLineEdit* edit, const QString& name)
{
    if (!edit)
        return;
    const QString shown = OneLineText(name);
    // Once per field: a text that is no longer the stored name's one-line
    // form (typed, or set by the page) lets the stored name go.
    if (!edit->property(kStoredName).isValid())
        QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
            const QVariant stored = edit->property(kStoredName);
            if (!stored.isNull() && text != OneLineText(stored.toString()))
                edit->setProperty(kStoredName, QString());
        });
    edit->setProperty(kStoredName, name);
    edit->setText(shown);
}

QString FieldName(const QLineEdit* edit)
{
    if (!edit)
        return QString();
    const QString stored = edit->property(kStoredName).toString();
    return !stored.isEmpty() && edit->text() == OneLineText(stored) ? stored : edit->text();
}

int CharLimit(const QLineEdit* edit)
{
    const auto* validator = edit ? dynamic_cast<const FieldLimitValidator*>(edit->validator()) : nullptr;
    return validator ? validator->Chars() : 0;
}

void LimitNewPasswordField(QLineEdit* edit)
{
    if (!edit)
        return;
    edit->setMaxLength(UserPassword::kMaxSetChars);
    LimitUtf8(edit, kMaxPasswordBytes);
}

void LimitPasswordField(QLineEdit* edit)
{
    if (!edit)
        return;
    edit->setMaxLength(kMaxPasswordBytes);
    LimitUtf8(edit, kMaxPasswordBytes);
}

} // namespace FieldLimit
