#include "core/UserPassword.h"

#include "core/PasswordCipher.h"
#include "core/XmlHelpers.h"
#include "core/XmlUserInfo.h"

#include <QCryptographicHash>
#include <QList>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSettings>

#include <atomic>

namespace {

const char kScheme[] = "PBKDF2-SHA256";
const int kMinIterations = 1;
const int kMaxIterations = 10000000;

std::atomic<int> g_iterations{UserPassword::kDefaultIterations};

QByteArray Derive(const QByteArray& password, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt, iterations,
                                              UserPassword::kKeyBytes);
}

bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

struct ParsedHash
{
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

bool ParseHash(const QByteArray& stored, ParsedHash* out)
{
    const QList<QByteArray> parts = stored.split('$');
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < kMinIterations || iterations > kMaxIterations)
        return false;
    const auto opts = QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors;
    const auto salt = QByteArray::fromBase64Encoding(parts[2], opts);
    const auto key = QByteArray::fromBase64Encoding(parts[3], opts);
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != UserPassword::kKeyBytes)
        return false;
    out->iterations = iterations;
    out->salt = salt.decoded;
    out->key = key.decoded;
    return true;
}

} // namespace

int UserPassword::Iterations()
{
    return g_iterations.load();
}

void UserPassword::SetIterations(int iterations)
{
    if (iterations >= kMinIterations && iterations <= kMaxIterations)
        g_iterations.store(iterations);
}

QByteArray UserPassword::MakeHash(const QString& password, int iterations)
{
    if (iterations < kMinIterations || iterations > kMaxIterations)
        iterations = Iterations();
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), kSaltBytes / 4);
    const QByteArray key = Derive(password.toUtf8(), salt, iterations);
    return QByteArray(kScheme) + '$' + QByteArray::number(iterations) + '$' + salt.toBase64() + '$'
           + key.toBase64();
}

bool UserPassword::IsHash(const QByteArray& stored)
{
    ParsedHash h;
    return ParseHash(stored, &h);
}

bool UserPassword::IsLegacyCipher(const QByteArray& stored)
{
    QByteArray plain;
    return DecryptPassword(stored, plain);
}

UserPassword::Result UserPassword::Check(const QByteArray& stored, const QString& typed, QByteArray* replacement)
{
    ParsedHash h;
    if (ParseHash(stored, &h))
        return ConstantTimeEqual(Derive(typed.toUtf8(), h.salt, h.iterations), h.key) ? Accepted : Rejected;
    QByteArray plain;
    if (stored.isEmpty() || !DecryptPassword(stored, plain))
        return Unreadable;
    if (!ConstantTimeEqual(plain, typed.toUtf8()))
        return Rejected;
    if (replacement)
        *replacement = MakeHash(typed);
    return Accepted;
}

UserPassword::Result UserPassword::Verify(CUserInfoXml& user, const QString& typed, bool* upgraded)
{
    if (upgraded)
        *upgraded = false;
    QByteArray replacement;
    const Result r = Check(QByteArray(user.UserPassword), typed, &replacement);
    if (r != Accepted)
        return r;
    if (!replacement.isEmpty()) {
        XmlHelpers::CopyText(user.UserPassword, replacement.constData());
        if (upgraded)
            *upgraded = true;
    }
    QByteArray cipher;
    if (EncryptPassword(typed.toUtf8(), cipher))
        user.RememberCipher = cipher.toStdString();
    return Accepted;
}

bool UserPassword::SetPassword(CUserInfoXml& user, const QString& password)
{
    QByteArray cipher;
    if (!EncryptPassword(password.toUtf8(), cipher))
        return false;
    const QByteArray hash = MakeHash(password);
    if (hash.size() >= static_cast<int>(sizeof(user.UserPassword)))
        return false;
    XmlHelpers::CopyText(user.UserPassword, hash.constData());
    user.RememberCipher = cipher.toStdString();
    return true;
}

bool UserPassword::RememberedFor(const QVariant& owner, const QVariant& loginUser, const QString& userName)
{
    const QString wanted = userName.toLower();
    if (wanted.isEmpty())
        return false;
    const QString holder = owner.isValid() ? owner.toString() : loginUser.toString();
    return holder.toLower() == wanted;
}

bool UserPassword::RecallLogin(QSettings& ini, const QString& userName, QString* password)
{
    if (!RememberedFor(ini.value(QStringLiteral("Login/PWUser")), ini.value(QStringLiteral("Login/User")), userName))
        return false;
    LoadPasswordCipherKeySetting(ini);
    QByteArray plain;
    if (!DecryptPassword(ini.value(QStringLiteral("Login/PW")).toString().toLatin1(), plain))
        return false;
    if (password)
        *password = QString::fromUtf8(plain);
    return true;
}
