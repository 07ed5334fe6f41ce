/*
 * Turns secrets into hexadecimal Blowfish text and back under one process-wide key. The user
 * password pair and the seal pair both go through Encipher and Decipher; the first adds length
 * limits, the second returns text instead of a success flag. The key and its prepared cipher sit
 * together in one mutex-guarded state, filled with the default on first use and replaced through
 * InstallKey. Callers take a shared pointer to the cipher and work outside the lock, so a key
 * change does not disturb a call under way.
 */
#include "core/PasswordCipher.h"
#include "core/BlowFish.h"

#include <QDebug>
#include <QSettings>

#include <memory>
#include <mutex>
#include <new>

namespace {

const unsigned char kDefaultKey[8] = {0x9d, 0x3e, 0xc4, 0xb7, 0xa1, 0xf0, 0x6e, 0x25};

// Key and cipher change together under the mutex. A null cipher means that no key has been
// installed yet; CurrentCipher then puts the default in place.
struct CipherState {
    std::mutex mutex;
    QByteArray key;
    std::shared_ptr<const CBlowFish> cipher;   // key schedule of `key`, shared for ECB work
};

std::shared_ptr<const CBlowFish> MakeCipher(const QByteArray& key)
{
    return std::make_shared<const CBlowFish>(reinterpret_cast<const unsigned char*>(key.constData()),
                                             static_cast<size_t>(key.size()));
}

CipherState& State()
{
    static CipherState state;
    return state;
}

std::shared_ptr<const CBlowFish> CurrentCipher()
{
    CipherState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.cipher) {
        if (s.key.isEmpty())
            s.key = QByteArray(reinterpret_cast<const char*>(kDefaultKey), sizeof(kDefaultKey));
        s.cipher = MakeCipher(s.key);
    }
    return s.cipher;
}

const char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;   // lower case and everything else
}

bool Encipher(const QByteArray& input, QByteArray& cipherHex)
{
    try {
        // A password ends at its first zero byte, as it always has.
        const int zero = input.indexOf('\0');
        const QByteArray password = zero >= 0 ? input.left(zero) : input;
        const int n = password.size();
        // Rounds up so that at least one zero byte follows the password: 7 bytes give one block of
        // 8, but 8 bytes give 16. Decipher needs that zero to find the end.
        const int m = (n / 8) * 8 + 8;
        QByteArray plain(m, '\0');
        std::copy(password.constBegin(), password.constEnd(), plain.begin());
        QByteArray out(m, '\0');
        const auto cipher = CurrentCipher();
        cipher->EncryptEcb(reinterpret_cast<const unsigned char*>(plain.constData()),
                           reinterpret_cast<unsigned char*>(out.data()), static_cast<size_t>(m));
        plain.fill('\0');
        QByteArray hex(2 * m, '\0');
        for (int i = 0; i < m; ++i) {
            const unsigned char b = static_cast<unsigned char>(out[i]);
            // The high half comes first: byte 0x3E becomes "3E".
            hex[2 * i] = kHexDigits[b >> 4];
            hex[2 * i + 1] = kHexDigits[b & 0x0F];
        }
        // Assigned only once all allocations have succeeded, so a failure leaves the caller's text
        // unchanged.
        cipherHex = hex;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool Decipher(const QByteArray& cipherHex, QByteArray& password, int maxDigits)
{
    const int digits = cipherHex.size();
    // A maxDigits of 0 switches the upper limit off, as UnsealSecret needs for secrets of any
    // length.
    if (digits == 0 || digits % 2 != 0 || (maxDigits > 0 && digits > maxDigits))
        return false;
    const int bytes = digits / 2;
    if (bytes % 8 != 0)
        return false;
    try {
        QByteArray raw(bytes, '\0');
        for (int i = 0; i < bytes; ++i) {
            const int hi = HexValue(cipherHex[2 * i]);
            const int lo = HexValue(cipherHex[2 * i + 1]);
            if (hi < 0 || lo < 0)
                return false;
            raw[i] = static_cast<char>((hi << 4) | lo);
        }
        QByteArray plain(bytes, '\0');
        const auto cipher = CurrentCipher();
        cipher->DecryptEcb(reinterpret_cast<const unsigned char*>(raw.constData()),
                           reinterpret_cast<unsigned char*>(plain.data()), static_cast<size_t>(bytes));
        // A cipher text of ours holds the password, then zero bytes up to the
        // end of the block after its last byte; anything else is not ours.
        const int n = plain.indexOf('\0');
        // The length found must explain the block count: n = 5 needs exactly 8 bytes and n = 8
        // needs 16. An empty password is one block of zeros, with n = 0.
        bool valid = n >= 0 && (n / 8) * 8 + 8 == bytes;
        for (int i = n; valid && i < bytes; ++i)
            valid = plain[i] == '\0';
        if (!valid) {
            plain.fill('\0');
            return false;
        }
        password = plain.left(n);
        plain.fill('\0');
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

QByteArray PasswordCipherKey()
{
    // Must come before the lock below: it takes the same mutex, which is not recursive.
    CurrentCipher();   // makes sure the default is in place
    CipherState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.key;
}

namespace {

// The key bytes of a hexadecimal text, or an empty array when it is not one.
QByteArray KeyFromHex(const QByteArray& hexText)
{
    const QByteArray text = hexText.trimmed();
    if (text.isEmpty() || text.size() % 2 != 0 || text.size() > 112)
        return QByteArray();
    // Checked digit by digit because QByteArray::fromHex skips invalid characters instead of
    // reporting them.
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return QByteArray();
    }
    return QByteArray::fromHex(text);
}

void InstallKey(const QByteArray& key)
{
    if (key.isEmpty() || key.size() > 56) {
        qDebug("Password cipher: key of %d bytes refused, keeping the current key", int(key.size()));
        return;
    }
    // The key schedule is built before the lock is taken, so other threads are not held up, and a
    // failed allocation leaves the old key and cipher in place together.
    auto cipher = MakeCipher(key);
    CipherState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.key = key;
    s.cipher = std::move(cipher);
}

} // namespace

// Hexadecimal is tried first, so the raw characters "12345678" would be installed as the four
// bytes 12 34 56 78.
void SetPasswordCipherKey(const QByteArray& key)
{
    const QByteArray decoded = KeyFromHex(key);
    InstallKey(decoded.isEmpty() ? key : decoded);
}

bool SetPasswordCipherKeyHex(const QString& hexText)
{
    const QByteArray key = KeyFromHex(hexText.toLatin1());
    if (key.isEmpty())
        return false;
    InstallKey(key);
    return true;
}

bool LoadPasswordCipherKeySetting(QSettings& globalIni)
{
    const QString text = globalIni.value(QStringLiteral("Security/CipherKey")).toString().trimmed();
    if (text.isEmpty())
        return true;
    if (!SetPasswordCipherKeyHex(text)) {
        qWarning("Security/CipherKey is not a key of 1 to 56 bytes in hexadecimal; the current key stays");
        return false;
    }
    return true;
}

void ResetPasswordCipherKey()
{
    InstallKey(QByteArray(reinterpret_cast<const char*>(kDefaultKey), sizeof(kDefaultKey)));
}

bool EncryptPassword(const QByteArray& password, QByteArray& cipherHex)
{
    // The limit counts the whole input, including bytes after a zero that Encipher would drop.
    if (password.size() > kMaxPasswordBytes)
        return false;
    return Encipher(password, cipherHex);
}

bool DecryptPassword(const QByteArray& cipherHex, QByteArray& password)
{
    return Decipher(cipherHex, password, kMaxPasswordCipherDigits);
}

// An empty secret still gives 16 digits, so an empty result means that memory ran out.
QString SealSecret(const QString& plain)
{
    QByteArray hex;
    if (!Encipher(plain.toUtf8(), hex))
        return QString();
    return QString::fromLatin1(hex);
}

QString UnsealSecret(const QString& stored, bool* wasCipher)
{
    QByteArray plain;
    const bool ok = Decipher(stored.toLatin1(), plain, 0);
    if (wasCipher)
        *wasCipher = ok;
    if (!ok)
        return stored;
    return QString::fromUtf8(plain);
}
