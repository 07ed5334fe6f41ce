// Any stored text as a cipher text: refused or deciphered, never a crash; what
// deciphers enciphers back to the same text.
#include "core/PasswordCipher.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    QByteArray password;
    if (DecryptPassword(text, password)) {
        QByteArray again;
        if (!EncryptPassword(password, again) || again != text)
            abort();
    }
    bool wasCipher = false;
    const QString stored = QString::fromLatin1(text);
    const QString plain = UnsealSecret(stored, &wasCipher);
    if (!wasCipher && plain != stored)
        abort();
    bool sealedIsCipher = false;
    const int zero = plain.indexOf(QChar(0));
    const QString expected = zero >= 0 ? plain.left(zero) : plain;
    if (UnsealSecret(SealSecret(plain), &sealedIsCipher) != expected || !sealedIsCipher)
        abort();
    return 0;
}
