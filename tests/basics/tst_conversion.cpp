// Conversions, disk space and code pages.
#include "core/Conversion.h"
#include "platform/DiskSpace.h"

#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <clocale>
#include <cstring>
#include <thread>
#include <time.h>

// Checks conversions of text, time and characters, and the disk space queries, against tables of
// inputs and expected results. Qt Test runs a slot once for each row that its _data partner adds,
// so a new case is usually one more row. Many outputs start at a value that the rows do not expect
// from a successful call, which tells a value left alone from one that was written. Some disk
// tests put a fake volume behind DiskSpace, CheckDiskSpace and DriveKey through one shared query
// function.
class TestConversion : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each run of a test, data rows included, and also after a failed
    // check. A fake volume set by one test would otherwise answer the next one too.
    void cleanup() { SetVolumeQueryFunction(nullptr); }

    void timeToFields_data();
    void timeToFields();
    void splitAtColon_data();
    void splitAtColon();
    void rgb_data();
    void rgb();
    void fourInts_data();
    void fourInts();
    void cleanNamePart_data();
    void cleanNamePart();

    void diskSpaceOfARealFolder();
    void diskSpaceUnits_data();
    void diskSpaceUnits();
    void checkDiskSpace_data();
    void checkDiskSpace();
    void missingDrive_data();
    void missingDrive();

    void utf8Decode_data();
    void utf8Decode();
    void utf8Encode_data();
    void utf8Encode();
    void utf8ToAnsi_data();
    void utf8ToAnsi();
    void utf8ToAnsiBuffer();
    void singleCharacters();
    void codePagesOnManyThreads();
};

void TestConversion::cleanNamePart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("clean");
    QTest::newRow("plain") << "Gate 1" << "Gate 1";
    QTest::newRow("slashes") << "a/b\\c" << "a_b_c";
    // Each pair of dots becomes one underscore and each slash another, which gives the four in
    // front of etc.
    QTest::newRow("parent folder") << "../../etc" << "____etc";
    // Pairs are taken from the left, so the third dot has no partner and stays.
    QTest::newRow("three dots") << "a...b" << "a_.b";
    // One underscore for each control character, with 0x7F and 0x85 treated like the tab and the
    // line feed.
    QTest::newRow("control characters") << QString("a\tb\nc") + QChar(0x7F) + QChar(0x85) << "a_b_c__";
    QTest::newRow("not ASCII stays") << QString::fromUtf8("Caf\xc3\xa9 \xe5\x8d\x97") << QString::fromUtf8("Caf\xc3\xa9 \xe5\x8d\x97");
    QTest::newRow("empty") << "" << "";
}

void TestConversion::cleanNamePart()
{
    QFETCH(QString, name);
    QFETCH(QString, clean);
    const QString out = CleanNamePart(name);
    QCOMPARE(out, clean);
    // Holds for every row, whatever it expects: the result can neither climb to a parent folder
    // nor add a folder level.
    QVERIFY(!out.contains("..") && !out.contains('/') && !out.contains('\\'));
}

void TestConversion::timeToFields_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<uint>("time");
    QTest::addColumn<QList<int>>("fields");
    QTest::newRow("epoch utc") << QByteArray("UTC0") << 0u << QList<int>{1970, 1, 1, 0, 0, 0};
    QTest::newRow("utc") << QByteArray("UTC0") << 1700000000u << QList<int>{2023, 11, 14, 22, 13, 20};
    // POSIX zone texts count westwards, so CST-8 is eight hours ahead of UTC: 22:13:20 plus 8
    // hours is 06:13:20 on the next day.
    QTest::newRow("utc+8 next day") << QByteArray("CST-8") << 1700000000u << QList<int>{2023, 11, 15, 6, 13, 20};
    QTest::newRow("utc-5") << QByteArray("EST5") << 1700000000u << QList<int>{2023, 11, 14, 17, 13, 20};
    // 4000000000 is above 2147483647, the largest signed 32-bit value, so the time must not pass
    // through a signed int on its way to the calendar.
    QTest::newRow("after 2038") << QByteArray("UTC0") << 4000000000u << QList<int>{2096, 10, 2, 7, 6, 40};
}

void TestConversion::timeToFields()
{
    QFETCH(QByteArray, zone);
    QFETCH(uint, time);
    QFETCH(QList<int>, fields);
    const QByteArray old = qgetenv("TZ");
    qputenv("TZ", zone);
    // Makes the C library take up the changed variable before the conversion asks for local time.
    tzset();
    int y = -1, mo = -1, d = -1, h = -1, mi = -1, s = -1;
    TimeToFields(y, mo, d, h, mi, s, time);
    // The zone belongs to the whole process. It is put back before the comparison, because a
    // failing QCOMPARE returns from the test at once.
    if (old.isEmpty()) qunsetenv("TZ"); else qputenv("TZ", old);
    tzset();
    QCOMPARE((QList<int>{y, mo, d, h, mi, s}), fields);
}

void TestConversion::splitAtColon_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::newRow("pair") << "12:34" << 0 << "12" << "34";
    QTest::newRow("ends in colon") << "abc:" << 0 << "abc" << "";
    QTest::newRow("first colon only") << "a:b:c" << 0 << "a" << "b:c";
    // A colon in first place leaves no left part and counts as a failure, while an empty right
    // part is accepted.
    QTest::newRow("starts with colon") << ":12" << -1 << "L" << "R";
    QTest::newRow("no colon") << "1234" << -1 << "L" << "R";
    QTest::newRow("empty") << "" << -1 << "L" << "R";
}

void TestConversion::splitAtColon()
{
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(QString, left);
    QFETCH(QString, right);
    // A failure must leave both outputs alone, so the rows with -1 expect these start texts back.
    QString l = QStringLiteral("L"), r = QStringLiteral("R");
    QCOMPARE(SplitAtColon(text, l, r), result);
    QCOMPARE(l, left);
    QCOMPARE(r, right);
}

void TestConversion::rgb_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::newRow("plain") << "12:34:56" << 12 << 34 << 56;
    // Only the low byte of a part counts: 300 is 0x12C, and 0x2C is 44.
    QTest::newRow("low 8 bits") << "255:0:300" << 255 << 0 << 44;
    // Text that is empty, has no colon or starts with one gives the fallback colour 10, 10, 10.
    // Otherwise a part that is missing or not a number counts as 0.
    QTest::newRow("no colon") << "123" << 10 << 10 << 10;
    QTest::newRow("empty") << "" << 10 << 10 << 10;
    QTest::newRow("colon first") << ":1:2" << 10 << 10 << 10;
    QTest::newRow("not numbers") << "x:y:z" << 0 << 0 << 0;
    QTest::newRow("two parts") << "7:8" << 7 << 8 << 0;
}

void TestConversion::rgb()
{
    QFETCH(QString, text);
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    const QColor c = ParseRgbColor(text);
    QCOMPARE(c.red(), r);
    QCOMPARE(c.green(), g);
    QCOMPARE(c.blue(), b);
    QCOMPARE(c.alpha(), 255);
    // The style text must carry the same three values as the colour, the fallback included, and
    // ends in a semicolon.
    QCOMPARE(RgbStyleText(text), QStringLiteral("rgb(%1,%2,%3);").arg(r).arg(g).arg(b));
}

void TestConversion::fourInts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("values");
    QTest::newRow("four") << "1:2:3:4" << QList<int>{1, 2, 3, 4};
    QTest::newRow("negative") << "-5:0:17:9" << QList<int>{-5, 0, 17, 9};
    // The expected -1 values are the start values in fourInts: this text writes nothing, and two
    // parts write only the first two outputs.
    QTest::newRow("empty keeps") << "" << QList<int>{-1, -1, -1, -1};
    QTest::newRow("colon first keeps") << ":1:2:3" << QList<int>{-1, -1, -1, -1};
    QTest::newRow("two only") << "8:9" << QList<int>{8, 9, -1, -1};
}

void TestConversion::fourInts()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, values);
    int a = -1, b = -1, c = -1, d = -1;
    ParseFourInts(text, a, b, c, d);
    QCOMPARE((QList<int>{a, b, c, d}), values);
}

void TestConversion::diskSpaceOfARealFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The real volume of the temporary folder is the reference here, so no fake may be installed.
    const QStorageInfo info(dir.path());
    QCOMPARE(DriveKey(dir.path()), info.rootPath());
    // A folder not made yet belongs to the volume that will hold it.
    QCOMPARE(DriveKey(dir.path() + QStringLiteral("/Record/2026/cam1")), info.rootPath());
    unsigned int total = 0;
    QVERIFY(DiskSpace(total, dir.path(), DISK_TOTAL_GIB));
    // Shifting by 30 drops the leftover part of a GiB. The total can be compared exactly, while
    // free space may change between two reads and is only checked to be above 0.
    QCOMPARE(total, unsigned(quint64(info.bytesTotal()) >> 30));
    unsigned int freeMiB = 0;
    QVERIFY(DiskSpace(freeMiB, dir.path().toUtf8(), DISK_FREE_MIB));
    QVERIFY(freeMiB > 0);
    unsigned int other = 123;
    QVERIFY(DiskSpace(other, dir.path(), 2));   // any other unit: 0
    QCOMPARE(other, 0u);
}

// Builds a query that knows one volume, mounted at /data, and refuses paths that do not start with
// that text. The lambda copies both sizes, since it is called after this function has returned.
static VolumeQueryFunction FakeVolume(quint64 totalBytes, quint64 availableBytes)
{
    return [=](const QString& path, VolumeSpace& space) {
        if (!path.startsWith(QLatin1String("/data")))
            return false;
        space.mountPoint = QStringLiteral("/data");
        space.totalBytes = totalBytes;
        space.availableBytes = availableBytes;
        return true;
    };
}

void TestConversion::diskSpaceUnits_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<uint>("value");
    QTest::newRow("total GiB") << int(DISK_TOTAL_GIB) << 500u;
    QTest::newRow("free MiB") << int(DISK_FREE_MIB) << 2049u;
    QTest::newRow("other unit") << 7 << 0u;
}

void TestConversion::diskSpaceUnits()
{
    QFETCH(int, unit);
    QFETCH(uint, value);
    // The extra 12345 and 1000 bytes must vanish in the rounding down, leaving 500 GiB and 2049
    // MiB. The shift binds tighter than the bar, so 12345 goes into the already shifted value.
    SetVolumeQueryFunction(FakeVolume(500ull << 30 | 12345, (2049ull << 20) + 1000));
    unsigned int out = 99;
    QVERIFY(DiskSpace(out, QStringLiteral("/data/rec"), unit));
    QCOMPARE(out, value);
    QCOMPARE(DriveKey(QStringLiteral("/data/rec")), QStringLiteral("/data"));
}

void TestConversion::checkDiskSpace_data()
{
    QTest::addColumn<uint>("freeMiB");
    QTest::addColumn<uint>("minimum");
    QTest::addColumn<int>("result");
    QTest::newRow("above") << 100u << 99u << 0;
    // Free space must be more than the minimum: 100 MiB free with a minimum of 100 is already too
    // little.
    QTest::newRow("equal") << 100u << 100u << -2;
    QTest::newRow("below") << 100u << 1000u << -2;
    QTest::newRow("full") << 0u << 1u << -2;
}

void TestConversion::checkDiskSpace()
{
    QFETCH(uint, freeMiB);
    QFETCH(uint, minimum);
    QFETCH(int, result);
    // Widened before the shift, since 4096 MiB or more would overflow 32 bits as a number of
    // bytes.
    SetVolumeQueryFunction(FakeVolume(1ull << 40, quint64(freeMiB) << 20));
    QCOMPARE(CheckDiskSpace(QStringLiteral("/data/ManualRecord"), minimum), result);
}

void TestConversion::missingDrive_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("old drive letter") << "Z:/Vantor/Record";
    QTest::newRow("relative") << "Record/cam";
    QTest::newRow("empty") << "";
}

// A path without a volume gives -1 from CheckDiskSpace, distinct from the -2 for too little space,
// and DiskSpace sets its output to 0 instead of leaving the old 77.
void TestConversion::missingDrive()
{
    QFETCH(QString, path);
    unsigned int out = 77;
    QVERIFY(!DiskSpace(out, path, DISK_FREE_MIB));
    QCOMPARE(out, 0u);
    QCOMPARE(CheckDiskSpace(path, 1), -1);
    QVERIFY(DriveKey(path).isEmpty());
    // A volume that fails to answer is a missing drive as well.
    SetVolumeQueryFunction([](const QString&, VolumeSpace&) { return false; });
    // Set again, because the first call has already written 0, which would hide an output left
    // alone.
    out = 77;
    QVERIFY(!DiskSpace(out, QStringLiteral("/media/usb/rec"), DISK_TOTAL_GIB));
    QCOMPARE(out, 0u);
}

void TestConversion::utf8Decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("code");
    QTest::newRow("ascii") << QByteArray("A") << 1 << 0x41;
    QTest::newRow("two bytes") << QByteArray("\xc3\xa9") << 2 << 0xE9;
    QTest::newRow("three bytes") << QByteArray("\xe4\xb8\xad") << 3 << 0x4E2D;
    // These bytes are U+1F600, which does not fit the 16-bit output. Only 0xF600 is kept, yet the
    // length still covers all four bytes.
    QTest::newRow("four bytes, low 16 bits") << QByteArray("\xf0\x9f\x98\x80") << 4 << 0xF600;
    // A length of 8 marks bytes that do not form a character. Code -1 tells the test that the
    // output must keep its start value.
    QTest::newRow("continuation byte") << QByteArray("\x80") << 8 << -1;
    QTest::newRow("0xFE") << QByteArray("\xfe") << 8 << -1;
    QTest::newRow("0xFF") << QByteArray("\xff") << 8 << -1;
    QTest::newRow("cut short") << QByteArray("\xe4\xb8") << 8 << -1;
    QTest::newRow("broken continuation") << QByteArray("\xe4\x41\x42") << 8 << -1;
    // No input is told apart from bad input: -1 instead of 8.
    QTest::newRow("no input") << QByteArray() << -1 << -1;
}

void TestConversion::utf8Decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QFETCH(int, code);
    uint16_t out = 0xFFFF;
    QCOMPARE(Utf8DecodeChar(out, reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size())),
             length);
    if (code >= 0)
        QCOMPARE(int(out), code);
    else
        QCOMPARE(int(out), 0xFFFF);
}

void TestConversion::utf8Encode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("bytes");
    // Code 0 is refused, and the empty array makes the test expect -1.
    QTest::newRow("zero") << 0 << QByteArray();
    QTest::newRow("ascii") << 0x7F << QByteArray("\x7f");
    // 0x7FF is the last code that fits two bytes: its bits 11111 and 111111 become 0xDF and 0xBF.
    QTest::newRow("two") << 0x7FF << QByteArray("\xdf\xbf");
    QTest::newRow("three") << 0x4E2D << QByteArray("\xe4\xb8\xad");
}

void TestConversion::utf8Encode()
{
    QFETCH(int, code);
    QFETCH(QByteArray, bytes);
    // Three bytes are enough, since a single 16-bit code needs no more in UTF-8.
    unsigned char out[3] = {0, 0, 0};
    const int n = Utf8EncodeChar(out, uint16_t(code));
    if (bytes.isEmpty()) {
        QCOMPARE(n, -1);
        return;
    }
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), n), bytes);
}

void TestConversion::utf8ToAnsi_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<int>("page");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("utf8 passes through") << QByteArray("/rec/\xe4\xb8\xad\xe6\x96\x87.h264") << int(CodePage::Utf8)
                                         << QByteArray("/rec/\xe4\xb8\xad\xe6\x96\x87.h264");
    QTest::newRow("gbk") << QByteArray("/rec/\xe4\xb8\xad\xe6\x96\x87.h264") << int(CodePage::Gbk)
                         << QByteArray("/rec/\xd6\xd0\xce\xc4.h264");
    QTest::newRow("gbk ascii") << QByteArray("cam1.jpg") << int(CodePage::Gbk) << QByteArray("cam1.jpg");
    // The Thai letter has no place in GBK and becomes a question mark. The literal is split
    // because "b" would otherwise be read as one more hex digit after \x81.
    QTest::newRow("gbk cannot hold") << QByteArray("a\xe0\xb8\x81" "b") << int(CodePage::Gbk) << QByteArray("a?b");
    // The length 5 keeps the zero byte in the input. The conversion must stop there and drop "cd".
    QTest::newRow("ends at zero") << QByteArray("ab\0cd", 5) << int(CodePage::Utf8) << QByteArray("ab");
}

void TestConversion::utf8ToAnsi()
{
    QFETCH(QByteArray, utf8);
    QFETCH(int, page);
    QFETCH(QByteArray, expected);
    QCOMPARE(Utf8ToAnsi(utf8, CodePage(page)), expected);
}

void TestConversion::utf8ToAnsiBuffer()
{
    char buf[8];
    // With x in each byte, the text can only end in the right place if the call writes the zero
    // itself.
    std::memset(buf, 'x', sizeof buf);
    QVERIFY(Utf8ToAnsi(QByteArray("1234567"), buf, sizeof buf));
    QCOMPARE(QByteArray(buf), QByteArray("1234567"));
    QVERIFY(!Utf8ToAnsi(QByteArray("12345678"), buf, sizeof buf));   // no room for the zero
    // After a failure for lack of room the buffer holds an empty string, not a cut text.
    QCOMPARE(buf[0], '\0');
    // The size limits the output, not the input: six UTF-8 bytes become four GBK bytes, and the
    // zero makes five.
    QVERIFY(Utf8ToAnsi(QByteArray("\xe4\xb8\xad\xe6\x96\x87"), buf, 5, CodePage::Gbk));
    QCOMPARE(QByteArray(buf), QByteArray("\xd6\xd0\xce\xc4"));
    QVERIFY(!Utf8ToAnsi(QByteArray("a"), nullptr, 4));
}

// The return value is the number of bytes written, in GBK two for a Chinese character and one for
// ASCII.
void TestConversion::singleCharacters()
{
    unsigned char out[4] = {0, 0, 0, 0};
    QCOMPARE(WideCharToAnsi(u'中', out, CodePage::Gbk), 2);
    QCOMPARE(out[0], 0xD6); QCOMPARE(out[1], 0xD0);
    QCOMPARE(WideCharToAnsi(u'A', out, CodePage::Gbk), 1);
    QCOMPARE(out[0], 'A');
    QCOMPARE(WideCharToAnsi(u'é', out, CodePage::Utf8), 2);
    const unsigned char gbk[2] = {0xCE, 0xC4};
    char16_t ch = 0;
    QVERIFY(AnsiCharToWide(gbk, ch, CodePage::Gbk));
    QCOMPARE(int(ch), 0x6587);
    const unsigned char bad[2] = {0xFF, 0xFF};
    ch = 1;
    // 0xFF cannot start a GBK character, so the call fails and ch keeps its 1.
    QVERIFY(!AnsiCharToWide(bad, ch, CodePage::Gbk));
    QCOMPARE(int(ch), 1);
}

void TestConversion::codePagesOnManyThreads()
{
    const QString text = QString::fromUtf8("通道 1 前门");
    // Computed before the threads start, as the answer that each of them must reproduce.
    const QByteArray expected = ToCodePage(text, CodePage::Gbk);
    // With nullptr, setlocale only reports the locale. The text is copied, because a later
    // setlocale call may overwrite the returned string.
    const QByteArray localeBefore(setlocale(LC_ALL, nullptr));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                const QByteArray gbk = ToCodePage(text, CodePage::Gbk);
                if (gbk != expected || FromCodePage(gbk, CodePage::Gbk) != text)
                    wrong.fetch_add(1);
            }
        });
    }
    // The threads use locals of this function by reference, so they must end before the count is
    // read or the function returns.
    for (auto& th : threads)
        th.join();
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(QByteArray(setlocale(LC_ALL, nullptr)), localeBefore);   // never switched
}

// A QCoreApplication is enough, as nothing here opens a window. The moc include below is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestConversion)
#include "tst_conversion.moc"
