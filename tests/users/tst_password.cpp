// Operator passwords: salted hashes, the one-time acceptance of old
// enciphered values, unreadable values, and remembered logins.

#include "core/PasswordCipher.h"
#include "core/UserPassword.h"
#include "core/XmlHelpers.h"
#include "core/XmlUserInfo.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Drives UserPassword through Qt Test, from Check on a bare stored value up to Verify and
// SetPassword on a CUserInfoXml record and the login kept in QSettings. Cipher makes the
// old-format values that the tests feed in or compare against, and returns an empty array when
// EncryptPassword fails. The iteration count set in initTestCase is the state the slots share, and
// the "$1000$" literals in hashForm and check_data depend on it. Otherwise each test builds its
// own records, settings and temporary directory.
QByteArray Cipher(const QString& plain)
{
    QByteArray hex;
    if (!EncryptPassword(plain.toUtf8(), hex))
        return QByteArray();
    return hex;
}

} // namespace

// Qt Test runs initTestCase first; check_data is not a test itself but fills the table from which
// check runs once per row.
class TestPassword : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hashForm();
    void check_data();
    void check();
    void legacyAcceptedOnceAndReplaced();
    void unreadableNeverEmpty();
    void setPassword();
    void rememberedLogin();
};

void TestPassword::initTestCase()
{
    // Keep the sanitizer build quick; the production count is covered by
    // hashForm.
    UserPassword::SetIterations(1000);
}

void TestPassword::hashForm()
{
    const QByteArray a = UserPassword::MakeHash(QStringLiteral("secret"));
    const QByteArray b = UserPassword::MakeHash(QStringLiteral("secret"));
    QVERIFY(a.startsWith("PBKDF2-SHA256$1000$"));
    QVERIFY(UserPassword::IsHash(a));
    QVERIFY(a != b); // salted
    QVERIFY(!UserPassword::IsLegacyCipher(a));
    QVERIFY(a.size() < 255);
    QCOMPARE(UserPassword::Check(a, QStringLiteral("secret")), UserPassword::Accepted);
    QCOMPARE(UserPassword::Check(b, QStringLiteral("Secret")), UserPassword::Rejected);

    // The default count, and a known derived key (RFC 7914's PBKDF2-SHA256
    // test vector: "passwd", salt "salt", 1 iteration).
    QCOMPARE(UserPassword::kDefaultIterations, 120000);
    // Fields are scheme, count, salt and key, joined by "$". Check must take the count from the
    // stored value: it is 1 here while the current setting is 1000, so hashes made under another
    // count still verify.
    const QByteArray known = "PBKDF2-SHA256$1$" + QByteArray("salt").toBase64() + "$"
        + QByteArray::fromHex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc").toBase64();
    QCOMPARE(UserPassword::Check(known, QStringLiteral("passwd")), UserPassword::Accepted);
    QCOMPARE(UserPassword::Check(known, QStringLiteral("passwe")), UserPassword::Rejected);
}

void TestPassword::check_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");

    QTest::newRow("hash, right") << UserPassword::MakeHash("pässword") << QString("pässword") << int(UserPassword::Accepted);
    QTest::newRow("hash, wrong") << UserPassword::MakeHash("pässword") << QString("password") << int(UserPassword::Rejected);
    QTest::newRow("hash of empty, empty") << UserPassword::MakeHash("") << QString() << int(UserPassword::Accepted);
    QTest::newRow("hash of empty, text") << UserPassword::MakeHash("") << QString("x") << int(UserPassword::Rejected);
    QTest::newRow("old cipher, right") << Cipher("1234") << QString("1234") << int(UserPassword::Accepted);
    QTest::newRow("old cipher, wrong") << Cipher("1234") << QString("12345") << int(UserPassword::Rejected);
    // The cipher of an empty password is itself not empty. If Cipher failed, this row would hold
    // the same stored value as the next one and come out Unreadable.
    QTest::newRow("old cipher of empty, empty") << Cipher("") << QString() << int(UserPassword::Accepted);
    QTest::newRow("empty value") << QByteArray() << QString() << int(UserPassword::Unreadable);
    // Needs at least one letter among the hex digits; otherwise toLower would change nothing and
    // the value would be accepted.
    QTest::newRow("lower-case hex") << Cipher("1234").toLower() << QString("1234") << int(UserPassword::Unreadable);
    QTest::newRow("odd length") << QByteArray("ABC") << QString() << int(UserPassword::Unreadable);
    // Stored and typed text are equal, which shows that Check does not fall back to comparing
    // plain text.
    QTest::newRow("plain text") << QByteArray("hunter2") << QString("hunter2") << int(UserPassword::Unreadable);
    QTest::newRow("hash, bad base64") << QByteArray("PBKDF2-SHA256$1000$!!$!!") << QString() << int(UserPassword::Unreadable);
    QTest::newRow("hash, zero iterations") << UserPassword::MakeHash("a").replace("$1000$", "$0$") << QString("a") << int(UserPassword::Unreadable);
    // Valid base64, but eight characters with two pads hold only 4 bytes, against the 32-byte key
    // in hashForm. The salt is not the cause, since hashForm accepts one of 4 bytes.
    QTest::newRow("hash, short key") << QByteArray("PBKDF2-SHA256$1000$c2FsdA==$c2FsdA==") << QString() << int(UserPassword::Unreadable);
    QTest::newRow("other scheme") << UserPassword::MakeHash("a").replace("SHA256", "SHA1") << QString("a") << int(UserPassword::Unreadable);
}

void TestPassword::check()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, typed);
    QFETCH(int, expected);
    QByteArray replacement;
    QCOMPARE(int(UserPassword::Check(stored, typed, &replacement)), expected);
    // Only an accepted old value asks for a replacement.
    const bool legacyAccepted = expected == UserPassword::Accepted && !UserPassword::IsHash(stored);
    QCOMPARE(!replacement.isEmpty(), legacyAccepted);
    if (legacyAccepted)
        QCOMPARE(UserPassword::Check(replacement, typed), UserPassword::Accepted);
}

void TestPassword::legacyAcceptedOnceAndReplaced()
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("userinfo.xml").toUtf8();
    CUserInfoXml user;
    XmlHelpers::CopyText(user.UserName, "op");
    XmlHelpers::CopyText(user.UserPassword, Cipher("letmein").constData());
    QCOMPARE(user.Save(path.constData()), 0);

    CUserInfoXml loaded;
    QCOMPARE(loaded.Load(path.constData()), 0);
    bool upgraded = false;
    // The wrong password goes first, because a successful Verify replaces the old value and leaves
    // nothing to test this on.
    QCOMPARE(UserPassword::Verify(loaded, "wrong", &upgraded), UserPassword::Rejected);
    QVERIFY(!upgraded);
    QVERIFY(UserPassword::IsLegacyCipher(loaded.UserPassword));

    QCOMPARE(UserPassword::Verify(loaded, "letmein", &upgraded), UserPassword::Accepted);
    QVERIFY(upgraded);
    QVERIFY(UserPassword::IsHash(loaded.UserPassword));
    // A hash cannot be turned back into the password, so the cipher text for a remembered login is
    // kept in the record while the typed password is at hand. Save does not write it, as the
    // reload below shows.
    QCOMPARE(QByteArray(loaded.RememberCipher.c_str()), Cipher("letmein"));
    QCOMPARE(loaded.Save(path.constData()), 0);

    // From now on the file holds a hash and no cipher text.
    CUserInfoXml again;
    QCOMPARE(again.Load(path.constData()), 0);
    QVERIFY(UserPassword::IsHash(again.UserPassword));
    QVERIFY(again.RememberCipher.empty());
    // The flag is still true from the earlier login, so the next check also proves that Verify
    // resets it.
    QCOMPARE(UserPassword::Verify(again, "letmein", &upgraded), UserPassword::Accepted);
    QVERIFY(!upgraded);
    QCOMPARE(UserPassword::Verify(again, "letmein2", &upgraded), UserPassword::Rejected);
}

void TestPassword::unreadableNeverEmpty()
{
    CUserInfoXml user;
    XmlHelpers::CopyText(user.UserPassword, "ZZZZ");
    // Starts as true so that the check below fails if Verify leaves the flag untouched.
    bool upgraded = true;
    QCOMPARE(UserPassword::Verify(user, QString(), &upgraded), UserPassword::Unreadable);
    QVERIFY(!upgraded);
    QCOMPARE(QByteArray(user.UserPassword), QByteArray("ZZZZ"));
    // An empty field is unreadable too, even when the typed password is empty; an operator without
    // a password needs a stored hash or cipher of the empty text.
    user.UserPassword[0] = 0;
    QCOMPARE(UserPassword::Verify(user, QString()), UserPassword::Unreadable);
}

void TestPassword::setPassword()
{
    CUserInfoXml user;
    QVERIFY(UserPassword::SetPassword(user, "neu-pass"));
    QVERIFY(UserPassword::IsHash(user.UserPassword));
    QCOMPARE(QByteArray(user.RememberCipher.c_str()), Cipher("neu-pass"));
    QCOMPARE(UserPassword::Verify(user, "neu-pass"), UserPassword::Accepted);

    // Longer than the cipher allows: refused, the record unchanged.
    const QByteArray before(user.UserPassword);
    // The limit counts bytes, and "p" takes one byte in UTF-8, so characters and bytes agree here.
    // A password with umlauts reaches the limit with fewer characters.
    QVERIFY(!UserPassword::SetPassword(user, QString(kMaxPasswordBytes + 1, 'p')));
    QCOMPARE(QByteArray(user.UserPassword), before);
    QVERIFY(UserPassword::SetPassword(user, QString(kMaxPasswordBytes, 'p')));
}

void TestPassword::rememberedLogin()
{
    QTemporaryDir dir;
    // Declared after dir and so destroyed before it, which lets QSettings write its file while the
    // directory still exists.
    QSettings ini(dir.filePath("Config.ini"), QSettings::IniFormat);

    // Takes cipher text, not the password, in the form that Verify and SetPassword leave in
    // RememberCipher. The user name is matched without regard to case.
    UserPassword::RememberLogin(ini, "Admin", Cipher("top"));
    QString pw;
    QVERIFY(UserPassword::RecallLogin(ini, "admin", &pw));
    QCOMPARE(pw, QString("top"));
    QVERIFY(UserPassword::RecallLogin(ini, "ADMIN", &pw));
    // Another user never gets it.
    pw.clear();
    QVERIFY(!UserPassword::RecallLogin(ini, "guard", &pw));
    QVERIFY(pw.isEmpty());
    // The stored value is cipher text, never the password.
    QVERIFY(!ini.value("Login/PW").toString().contains("top"));

    // An older file: the value belongs to "Login/User".
    ini.remove("Login/PWUser");
    ini.setValue("Login/User", "Guard");
    ini.setValue("Login/PW", QString::fromLatin1(Cipher("g1")));
    QVERIFY(UserPassword::RecallLogin(ini, "guard", &pw));
    QCOMPARE(pw, QString("g1"));
    QVERIFY(!UserPassword::RecallLogin(ini, "admin", &pw));

    // A value that does not decipher is not a password.
    ini.setValue("Login/PW", "nonsense");
    QVERIFY(!UserPassword::RecallLogin(ini, "guard", &pw));

    UserPassword::ForgetLogin(ini);
    QVERIFY(!ini.contains("Login/PW"));
}

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included here, after the
// class.
QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
