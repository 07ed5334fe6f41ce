// Block cipher and password cipher.
#include "core/BlowFish.h"
#include "core/PasswordCipher.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

// The first group of tests drives CBlowFish directly with keys of its own. The second goes through
// the password functions, which share one key for the whole process, so a key set in one test
// would be seen by the next.
class TestCipher : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and each data row, also after a failed one, so
    // the next always starts with the default key.
    void cleanup() { ResetPasswordCipherKey(); }

    void ecbVectors_data();
    void ecbVectors();
    void chainedModes();
    void lengthMustBeWholeBlocks();
    void longKeyUsesFirst56Bytes();

    void defaultKey();
    void encryptLengths_data();
    void encryptLengths();
    void encryptIsDeterministicAndUpperCase();
    void decryptRefuses_data();
    void decryptRefuses();
    void overLongPasswordRefused();
    void keyIsASetting();
    void sealAndUnseal_data();
    void sealAndUnseal();
    void concurrentUseWhileKeyChanges();
};

// QByteArray::fromHex skips characters that are not hex digits, so a mistyped constant gives a
// shorter array, not an error.
static QByteArray Hex(const char* s) { return QByteArray::fromHex(s); }

void TestCipher::ecbVectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    // Known answers for one 8-byte block under an 8-byte key. They pin down byte order as well as
    // the rounds, which a mere round trip would not.
    QTest::newRow("zero") << Hex("0000000000000000") << Hex("0000000000000000") << Hex("4EF997456198DD78");
    QTest::newRow("ones") << Hex("FFFFFFFFFFFFFFFF") << Hex("FFFFFFFFFFFFFFFF") << Hex("51866FD5B85ECB8A");
    QTest::newRow("3000") << Hex("3000000000000000") << Hex("1000000000000001") << Hex("7D856F9A613063F2");
    QTest::newRow("1111") << Hex("1111111111111111") << Hex("1111111111111111") << Hex("2466DD878B963C9D");
    QTest::newRow("0123") << Hex("0123456789ABCDEF") << Hex("1111111111111111") << Hex("61F9C3802281B096");
    QTest::newRow("FEDC") << Hex("FEDCBA9876543210") << Hex("0123456789ABCDEF") << Hex("0ACEAB0FC6A0A28D");
}

void TestCipher::ecbVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    CBlowFish bf(reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()));
    QByteArray buf = plain;
    QVERIFY(bf.Encrypt(reinterpret_cast<unsigned char*>(buf.data()), 8));
    QCOMPARE(buf.toHex().toUpper(), cipher.toHex().toUpper());
    QByteArray back(8, '\0');
    // Encrypting used the in-place overload; this one reads from one buffer and writes to another,
    // so both forms are covered.
    QVERIFY(bf.Decrypt(reinterpret_cast<const unsigned char*>(buf.constData()),
                       reinterpret_cast<unsigned char*>(back.data()), 8));
    QCOMPARE(back, plain);
}

void TestCipher::chainedModes()
{
    const QByteArray key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
    const QByteArray iv = Hex("FEDCBA9876543210");
    // The text has 28 characters, 29 bytes with its zero. The three zero bytes added below make
    // 32, four whole blocks, as the cipher takes no partial block.
    QByteArray data("7654321 Now is the time for ", 29);   // with its terminating zero
    data.append(QByteArray(3, '\0'));
    const CBlowFish::SBlock chain = CBlowFish::BytesToBlock(reinterpret_cast<const unsigned char*>(iv.constData()));
    CBlowFish bf(reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()), chain);

    QByteArray cbc(32, '\0');
    QVERIFY(bf.Encrypt(reinterpret_cast<const unsigned char*>(data.constData()),
                       reinterpret_cast<unsigned char*>(cbc.data()), 32, CBlowFish::CBC));
    QCOMPARE(cbc.toHex().toUpper(),
             QByteArray("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"));
    // Every call starts again from the chain value.
    QByteArray again = data;
    // If the chain value were carried over from the previous call, the same data would now encrypt
    // differently.
    QVERIFY(bf.Encrypt(reinterpret_cast<unsigned char*>(again.data()), 32, CBlowFish::CBC));
    QCOMPARE(again, cbc);
    QVERIFY(bf.Decrypt(reinterpret_cast<unsigned char*>(again.data()), 32, CBlowFish::CBC));
    QCOMPARE(again, data);

    QByteArray cfb = data;
    QVERIFY(bf.Encrypt(reinterpret_cast<unsigned char*>(cfb.data()), 32, CBlowFish::CFB));
    // Only the 29 bytes of the text are compared with the known answer; the last three bytes come
    // from the padding.
    QCOMPARE(cfb.left(29).toHex().toUpper(),
             QByteArray("E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3"));
    QVERIFY(bf.Decrypt(reinterpret_cast<unsigned char*>(cfb.data()), 32, CBlowFish::CFB));
    QCOMPARE(cfb, data);

    // An unknown mode is ECB.
    QByteArray ecb = data, unknown = data;
    bf.Encrypt(reinterpret_cast<unsigned char*>(ecb.data()), 32, CBlowFish::ECB);
    bf.Encrypt(reinterpret_cast<unsigned char*>(unknown.data()), 32, 7);
    QCOMPARE(unknown, ecb);
}

void TestCipher::lengthMustBeWholeBlocks()
{
    const unsigned char key[] = {1, 2, 3, 4};
    CBlowFish bf(key, sizeof key);
    // 12 is a block and a half, 0 is no block at all and 7 is less than one. All are refused in
    // each mode.
    for (int mode : {0, 1, 2}) {
        QByteArray buf("abcdefghijkl");
        const QByteArray before = buf;
        QVERIFY(!bf.Encrypt(reinterpret_cast<unsigned char*>(buf.data()), 12, mode));
        QVERIFY(!bf.Encrypt(reinterpret_cast<unsigned char*>(buf.data()), 0, mode));
        QVERIFY(!bf.Decrypt(reinterpret_cast<unsigned char*>(buf.data()), 7, mode));
        // The length must be checked before any block is processed; otherwise the first 8 of the
        // 12 bytes would already be overwritten.
        QCOMPARE(buf, before);
    }
}

void TestCipher::longKeyUsesFirst56Bytes()
{
    QByteArray k56(56, '\0');
    // The 56 values are all different, even after wrapping at 256, so a key byte that is dropped
    // or read from the wrong place changes the result.
    for (int i = 0; i < 56; ++i)
        k56[i] = char(i * 7 + 1);
    const QByteArray k60 = k56 + QByteArray("tail");
    CBlowFish a(reinterpret_cast<const unsigned char*>(k56.constData()), 56);
    // 60 bytes are passed, but the last four must have no effect.
    CBlowFish b(reinterpret_cast<const unsigned char*>(k60.constData()), 60);
    QByteArray x("12345678"), y("12345678");
    a.Encrypt(reinterpret_cast<unsigned char*>(x.data()), 8);
    b.Encrypt(reinterpret_cast<unsigned char*>(y.data()), 8);
    QCOMPARE(x, y);
}

void TestCipher::defaultKey()
{
    QCOMPARE(PasswordCipherKey().toHex(), QByteArray("9d6abbd7933adc71"));
    // The stored form under the default key: the empty password is one block
    // of zero bytes enciphered.
    const QByteArray key = Hex("9d6abbd7933adc71");
    CBlowFish bf(reinterpret_cast<const unsigned char*>(key.constData()), 8);
    QByteArray zero(8, '\0');
    // Enciphering the zero block directly checks EncryptPassword against the bare cipher: zero
    // padding, no chain value of its own, and upper-case hexadecimal output.
    bf.Encrypt(reinterpret_cast<unsigned char*>(zero.data()), 8);
    QByteArray hex;
    QVERIFY(EncryptPassword(QByteArray(), hex));
    QCOMPARE(hex, zero.toHex().toUpper());
}

void TestCipher::encryptLengths_data()
{
    // At least one zero byte follows the password, so n bytes take n / 8 + 1 blocks of 16 digits
    // each. 7 bytes fit one block (16 digits), while 8 bytes need a second (32).
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("digits");
    QTest::newRow("empty") << QByteArray() << 16;
    QTest::newRow("1 byte") << QByteArray("a") << 16;
    QTest::newRow("7 bytes") << QByteArray("1234567") << 16;
    QTest::newRow("8 bytes") << QByteArray("12345678") << 32;
    QTest::newRow("15 bytes") << QByteArray("123456789012345") << 32;
    QTest::newRow("16 bytes") << QByteArray("1234567890123456") << 48;
    // Length counts in bytes, not characters: these 8 characters are 10 bytes in UTF-8 and so take
    // two blocks.
    QTest::newRow("utf8") << QString::fromUtf8("pässwörd").toUtf8() << 32;
    // The longest password accepted: 95 bytes and the closing zero fill 12 blocks, 192 digits.
    QTest::newRow("95 bytes") << QByteArray(95, 'x') << 192;
}

void TestCipher::encryptLengths()
{
    QFETCH(QByteArray, password);
    QFETCH(int, digits);
    QByteArray hex;
    QVERIFY(EncryptPassword(password, hex));
    QCOMPARE(hex.size(), digits);
    // Filled beforehand so that the empty row proves something: the output must be cleared, not
    // just left alone.
    QByteArray back("untouched");
    QVERIFY(DecryptPassword(hex, back));
    QCOMPARE(back, password);
}

void TestCipher::encryptIsDeterministicAndUpperCase()
{
    QByteArray a, b;
    QVERIFY(EncryptPassword("admin", a));
    QVERIFY(EncryptPassword("admin", b));
    QCOMPARE(a, b);
    for (char c : a)
        QVERIFY((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    // No chaining between blocks: equal plain blocks give equal cipher blocks.
    QByteArray c;
    QVERIFY(EncryptPassword("abcdefghabcdefgh", c));
    QCOMPARE(c.mid(0, 16), c.mid(16, 16));
}

void TestCipher::decryptRefuses_data()
{
    // Made under the default key, which is also the current one when the rows are checked.
    // "secret" fits one block, so `good` has 16 digits.
    QByteArray good;
    EncryptPassword("secret", good);
    QByteArray longGood;
    EncryptPassword(QByteArray(95, 'y'), longGood);
    QByteArray tooLong;   // 104 cipher bytes: more than the reader accepts
    for (int i = 0; i < 13; ++i)
        tooLong += good.left(16);

    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("odd length") << good.left(15);
    QTest::newRow("lower case") << good.toLower();
    // Valid hexadecimal of even length, but five bytes are not a whole block.
    QTest::newRow("ten digits") << QByteArray("0123456789");
    QTest::newRow("not hex") << QByteArray("0123456789ABCDEG");
    QTest::newRow("spaces") << QByteArray(" 123456789ABCDEF");
    // The form is right, one block of upper-case digits, so only the deciphered contents can give
    // it away as not being a sealed password.
    QTest::newRow("plain 16 digits") << QByteArray("1234567890ABCDEF");
    QTest::newRow("over 192 digits") << tooLong;
    // 176 digits are 11 whole blocks, which hold 88 of the 95 letters. The closing zero was in the
    // block cut off, so the text has no end.
    QTest::newRow("block missing") << longGood.left(176);
    // The last digit is replaced by one that surely differs, so the text stays valid hexadecimal
    // but deciphers to another block.
    QTest::newRow("flipped digit") << (good.left(15) + (good[15] == '0' ? "1" : "0"));
}

void TestCipher::decryptRefuses()
{
    QFETCH(QByteArray, text);
    QByteArray out("untouched");
    QVERIFY(!DecryptPassword(text, out));
    QCOMPARE(out, QByteArray("untouched"));
}

void TestCipher::overLongPasswordRefused()
{
    QByteArray hex("untouched");
    // 96 bytes and the closing zero would need 13 blocks, 208 digits, which DecryptPassword would
    // not read back. It is refused here, before anything is stored.
    QVERIFY(!EncryptPassword(QByteArray(96, 'z'), hex));
    QCOMPARE(hex, QByteArray("untouched"));
}

void TestCipher::keyIsASetting()
{
    QByteArray underDefault;
    QVERIFY(EncryptPassword("operator", underDefault));

    // Raw key bytes.
    SetPasswordCipherKey(QByteArray("\x00\x11\x22\x33\x44\x55\x66\x77", 8));
    QCOMPARE(PasswordCipherKey(), Hex("0011223344556677"));
    QByteArray underOther, out;
    QVERIFY(EncryptPassword("operator", underOther));
    QVERIFY(underOther != underDefault);
    QVERIFY(DecryptPassword(underOther, out));
    QCOMPARE(out, QByteArray("operator"));
    // A text sealed under the other key is not cipher text under the default.
    ResetPasswordCipherKey();
    QVERIFY(!DecryptPassword(underOther, out));

    // The setting's hexadecimal text, as Config.ini holds it.
    SetPasswordCipherKey(QByteArray(" 0011223344556677\n"));
    QCOMPARE(PasswordCipherKey(), Hex("0011223344556677"));
    QVERIFY(SetPasswordCipherKeyHex(QStringLiteral("A0B1C2D3")));
    QCOMPARE(PasswordCipherKey(), Hex("A0B1C2D3"));
    // Puts back a known key that the refused calls below must leave in place.
    SetPasswordCipherKey(QByteArray("0011223344556677"));

    // Bad keys are refused; the current one stays.
    SetPasswordCipherKey(QByteArray());
    // One byte over the limit, and not hexadecimal either, so neither reading gives a usable key.
    SetPasswordCipherKey(QByteArray(57, 'k'));
    SetPasswordCipherKey(QByteArray(114, 'a'));   // 57 bytes in hexadecimal, or 114 raw bytes
    QVERIFY(!SetPasswordCipherKeyHex("xyz"));
    QVERIFY(!SetPasswordCipherKeyHex("123"));
    QVERIFY(!SetPasswordCipherKeyHex(""));
    // SetPasswordCipherKey returns nothing, so the unchanged key is the only sign that its bad
    // input was refused.
    QCOMPARE(PasswordCipherKey(), Hex("0011223344556677"));

    // Any length from 1 to 56 bytes, raw or in hexadecimal.
    SetPasswordCipherKey(QByteArray("k"));
    QCOMPARE(PasswordCipherKey(), QByteArray("k"));
    // 112 digits are too long as a raw key but give exactly 56 bytes as hexadecimal, the upper
    // limit.
    SetPasswordCipherKey(QByteArray(112, 'f'));
    QCOMPARE(PasswordCipherKey(), QByteArray(56, '\xff'));

    QVERIFY(SetPasswordCipherKeyHex(" 9D3EC4B7A1F06E25 "));
    QByteArray again;
    QVERIFY(EncryptPassword("operator", again));
    // The same cipher text as at the start shows that the key is back to the default, whatever the
    // blanks around it.
    QCOMPARE(again, underDefault);
}

void TestCipher::sealAndUnseal_data()
{
    QTest::addColumn<QString>("plain");
    QTest::newRow("ascii") << QStringLiteral("admin123");
    QTest::newRow("empty") << QString();
    QTest::newRow("unicode") << QString::fromUtf8("密码-pässword");
    // Far above the 95 bytes EncryptPassword accepts, so sealing a secret must not be bound by
    // that limit.
    QTest::newRow("long") << QString(300, QLatin1Char('p'));
    // The same text is refused by DecryptPassword above; as an old plain value it must come back
    // unchanged.
    QTest::newRow("looks like hex") << QStringLiteral("1234567890ABCDEF");
}

void TestCipher::sealAndUnseal()
{
    QFETCH(QString, plain);
    const QString sealed = SealSecret(plain);
    // Even an empty secret gives a sealed text, so it can be told from a value that was never set.
    QVERIFY(!sealed.isEmpty());
    QVERIFY(sealed != plain);
    bool wasCipher = false;
    QCOMPARE(UnsealSecret(sealed, &wasCipher), plain);
    QVERIFY(wasCipher);

    // An old plain value comes back as it is, flagged for rewriting.
    wasCipher = true;
    // The flag was set to true just before, so the call must write false itself and not merely
    // leave it alone.
    QCOMPARE(UnsealSecret(plain, &wasCipher), plain);
    QVERIFY(!wasCipher);
}

void TestCipher::concurrentUseWhileKeyChanges()
{
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        // `t` is captured by value because the loop changes it while the thread runs; the rest is
        // shared by reference and must outlive the workers.
        workers.emplace_back([&, t] {
            // Each worker has its own text, so a mix-up of data between threads would show as a
            // mismatch.
            const QString plain = QStringLiteral("pw-%1").arg(t);
            while (!stop.load()) {
                bool wasCipher = false;
                // Each round trip runs under whichever key is current; a key
                // change between the two steps may make the text unreadable,
                // which must then be reported, never turned into garbage.
                const QString back = UnsealSecret(SealSecret(plain), &wasCipher);
                // A cleared flag is a fair outcome after a key change. Only text reported as
                // deciphered has to match, and failures are counted because a test macro here
                // would leave just the lambda.
                if (wasCipher && back != plain)
                    failures.fetch_add(1);
            }
        });
    }
    // Switches between two keys of equal length 200 times while the workers seal and unseal.
    for (int i = 0; i < 200; ++i)
        SetPasswordCipherKey(i % 2 ? Hex("0102030405060708") : Hex("9d6abbd7933adc71"));
    // The workers loop until this is set, so it must come before the joins; the failure count is
    // read after them.
    stop = true;
    for (auto& w : workers)
        w.join();
    QCOMPARE(failures.load(), 0);
}

QTEST_GUILESS_MAIN(TestCipher)
#include "tst_cipher.moc"
