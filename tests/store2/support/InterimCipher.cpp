// Stand-in for the password cipher while it is not in the tree: the same API
// and the same text shape (upper-case hexadecimal of whole 8-byte blocks), so
// the store's tests exercise the sealed and legacy paths. Not a cipher.
#include "PasswordCipher.h"

#include <mutex>

namespace {
std::mutex g_keyMutex;
QByteArray g_key = QByteArray::fromHex("9d3ec4b7a1f06e25");

QByteArray Key()
{
    std::lock_guard<std::mutex> lock(g_keyMutex);
    return g_key;
}
} // namespace

QByteArray PasswordCipherKey() { return Key(); }

void SetPasswordCipherKey(const QByteArray& key)
{
    std::lock_guard<std::mutex> lock(g_keyMutex);
    g_key = key;
}

bool EncryptPassword(const QByteArray& pw, QByteArray& hex)
{
    const QByteArray key = Key();
    QByteArray buf(pw.size() / 8 * 8 + 8, '\0');
    std::copy(pw.begin(), pw.end(), buf.begin());
    for (int i = 0; i < buf.size(); ++i)
        buf[i] = static_cast<char>(buf[i] ^ key[i % key.size()] ^ static_cast<char>(i * 7));
    hex = buf.toHex().toUpper();
    return true;
}

bool DecryptPassword(const QByteArray& hex, QByteArray& pw)
{
    if (hex.size() % 16 != 0 || hex.isEmpty() || hex.size() > 192)
        return false;
    for (char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    const QByteArray key = Key();
    QByteArray buf = QByteArray::fromHex(hex);
    for (int i = 0; i < buf.size(); ++i)
        buf[i] = static_cast<char>(buf[i] ^ key[i % key.size()] ^ static_cast<char>(i * 7));
    const int zero = buf.indexOf('\0');
    pw = zero >= 0 ? buf.left(zero) : buf;
    return true;
}

QString SealSecret(const QString& plain)
{
    QByteArray hex;
    EncryptPassword(plain.toUtf8(), hex);
    return QString::fromLatin1(hex);
}

QString UnsealSecret(const QString& stored, bool* wasCipher)
{
    QByteArray pw;
    const bool ok = DecryptPassword(stored.toLatin1(), pw) && stored.toLatin1() == stored.toUtf8();
    if (wasCipher)
        *wasCipher = ok;
    return ok ? QString::fromUtf8(pw) : stored;
}
