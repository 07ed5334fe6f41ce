#include "widgets/FieldLimit.h"

#include "core/PasswordCipher.h"
#include "core/Tr.h"
#include "core/UserPassword.h"
#include "widgets/FieldNote.h"

#include <QLineEdit>

namespace FieldLimit {

namespace {

// The bytes one character (a UTF-16 unit, or a pair's two) takes.
int CharSize(const QString& text, int at, int units, FieldCoding coding)
{
    if (coding == FieldCoding::Latin1)
        return 1;
    if (units == 2)
        return 4;
    const ushort u = text.at(at).unicode();
    return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

// The UTF-16 units of the character that ends before `end`: 2 for a whole
// pair, else 1.
int UnitsBefore(const QString& text, int end)
{
    return end >= 2 && text.at(end - 1).isLowSurrogate() && text.at(end - 2).isHighSurrogate() ? 2 : 1;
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

QString FitText(const QString& text, int bytes, FieldCoding coding)
{
    int size = 0;
    int end = 0;
    while (end < text.size()) {
        const int units = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()
                              ? 2 : 1;
        const int next = CharSize(text, end, units, coding);
        if (size + next > bytes)
            break;
        size += next;
        end += units;
    }
    return text.left(end);
}

QValidator::State FieldLimitValidator::validate(QString& input, int& pos) const
{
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
    int size = CodedSize(input, m_coding);
    if (size <= m_bytes)
        return Acceptable;
    // What was typed or pasted last stands before the cursor: it gives up
    // whole characters from its end until the text fits.
    while (pos > 0 && size > m_bytes) {
        const int units = UnitsBefore(input, pos);
        size -= CharSize(input, pos - units, units, m_coding);
        input.remove(pos - units, units);
        pos -= units;
    }
    if (size > m_bytes) {
        input = FitText(input, m_bytes, m_coding);
        pos = qMin(pos, input.size());
    }
    m_cut = true;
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

bool FieldLimitValidator::TakeCut() const
{
    const bool cut = m_cut;
    m_cut = false;
    return cut;
}

void LimitField(QLineEdit* edit, int bytes, FieldCoding coding)
{
    if (!edit)
        return;
    // No more characters than the field has bytes (a character takes one at
    // least), and no more bytes of the coding than it has.
    edit->setMaxLength(qMin(edit->maxLength(), bytes));
    auto* validator = new FieldLimitValidator(bytes, coding, edit);
    edit->setValidator(validator);
    const auto bytesText = [validator] {
        return validator->Coding() == FieldCoding::Latin1
                   ? Tr("Dev.The field holds at most %1 characters").arg(validator->Bytes())
                   : Tr("Dev.The field holds at most %1 bytes").arg(validator->Bytes());
    };
    // Refused by the field: a character Latin-1 lacks, or more characters
    // than the field's length, which names the limit when it is the tighter
    // one (16 characters of a name fit its 63 bytes whatever they are).
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit, validator, bytesText] {
        if (validator->TakeForeignRefusal())
            SayAtField(edit, Tr("Dev.The field takes Latin-1 characters only"));
        else if (edit->maxLength() < validator->Bytes())
            SayAtField(edit, Tr("Dev.The field holds at most %1 characters").arg(edit->maxLength()));
        else
            SayAtField(edit, bytesText());
    });
    // Cut by the validator to the record's bytes.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, validator, bytesText] {
        if (validator->TakeCut())
            SayAtField(edit, bytesText());
    });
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
