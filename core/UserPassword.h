#pragma once
// Operator login passwords. The stored form in "userinfo.xml" is a salted
// PBKDF2-SHA256 hash:
//     PBKDF2-SHA256$<iterations>$<salt, base64>$<derived key, base64>
// Older files hold the password enciphered by the password cipher; such a
// value is accepted once, at the next successful check, and replaced by a
// hash. A stored value that is neither form cannot be read and never matches
// any password (not even an empty one).
//
// A remembered login keeps the password enciphered (the login dialog replays
// it), tied to the user it belongs to: "Login/PW" holds the cipher text and
// "Login/PWUser" the lower-cased user name.

#include <QByteArray>
#include <QString>
#include <QVariant>

class CUserInfoXml;
class QSettings;

class UserPassword
{
public:
    enum Result {
        Accepted = 0,
        Rejected = -1,  // the password does not match
        Unreadable = -2 // the stored value is neither a hash nor cipher text
    };

    // The longest password the fields that set one take, in characters as
    // the operator sees them: an emoji or a letter with its accent is one
    // (its bytes are bounded by kMaxPasswordBytes as well). A password
    // stored longer before is still checked whole.
    static constexpr int kMaxSetChars = 32;

    static constexpr int kDefaultIterations = 120000;
    static constexpr int kSaltBytes = 16;
    static constexpr int kKeyBytes = 32;

    // Iterations used for new hashes (a setting; existing hashes keep theirs).
    static int Iterations();
    static void SetIterations(int iterations);

    // The stored form of a new password, with a fresh random salt.
    static QByteArray MakeHash(const QString& password, int iterations = 0);
    static bool IsHash(const QByteArray& stored);
    // True for a value in the old enciphered form.
    static bool IsLegacyCipher(const QByteArray& stored);

    // Checks a typed password against a stored value. When an old enciphered
    // value matches, *replacement (when given) receives its hash form.
    static Result Check(const QByteArray& stored, const QString& typed, QByteArray* replacement = nullptr);

    // Checks the typed password against the user's record. An accepted old
    // value is replaced in the record by a hash and *upgraded is set: the
    // caller writes "userinfo.xml". On success the record also keeps the
    // enciphered password for a remembered login (not written to the file).
    static Result Verify(CUserInfoXml& user, const QString& typed, bool* upgraded = nullptr);

    // Stores a new password in the record (hash; enciphered copy kept in
    // memory for a remembered login). False when it is longer than the
    // cipher allows; the record is then unchanged.
    static bool SetPassword(CUserInfoXml& user, const QString& password);

    // Remembered login of the global Config.ini. RememberLogin writes the
    // cipher text for that user; RecallLogin gives the password only when the
    // remembered value belongs to that user (older files without
    // "Login/PWUser": when "Login/User" names the user) and deciphers.
    // The writers take a SettingsFile::Edit (the client's writes) or a
    // QSettings (test profiles).
    template <class Ini>
    static void RememberLogin(Ini& ini, const QString& userName, const QByteArray& cipherHex)
    {
        ini.setValue(QStringLiteral("Login/PW"), QString::fromLatin1(cipherHex));
        ini.setValue(QStringLiteral("Login/PWUser"), userName.toLower());
    }
    static bool RecallLogin(QSettings& ini, const QString& userName, QString* password);
    template <class Ini>
    static void ForgetLogin(Ini& ini)
    {
        ini.remove(QStringLiteral("Login/PW"));
        ini.remove(QStringLiteral("Login/PWUser"));
    }
    // Forgets the remembered login only when it belongs to that user (as
    // RecallLogin decides); true when one was forgotten.
    template <class Ini>
    static bool ForgetLoginOf(Ini& ini, const QString& userName)
    {
        if (!ini.contains(QStringLiteral("Login/PW"))
            || !RememberedFor(ini.value(QStringLiteral("Login/PWUser")), ini.value(QStringLiteral("Login/User")),
                              userName))
            return false;
        ForgetLogin(ini);
        return true;
    }

private:
    // Whether the remembered login ("Login/PWUser", else "Login/User" in
    // older files) belongs to the user.
    static bool RememberedFor(const QVariant& owner, const QVariant& loginUser, const QString& userName);
};
