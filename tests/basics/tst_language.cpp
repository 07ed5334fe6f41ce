// Key/value files, the translation service and the result texts.
#include "platform/DebugOutput.h"
#include "tests/common/DebugLines.h"
#include "core/InitLanguage.h"
#include "core/KeyFile.h"
#include "core/ResultTexts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

// Creates missing folders on the way to the file and replaces an old file. A short write counts as
// a failure, so tests wrap the call in QVERIFY. The file is closed on return, before a reader
// opens it.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// Writes the byte order mark first, then each 16-bit unit with its low byte in front: U+6210
// becomes 0x10 0x62. A character beyond 16 bits is already two units in a QString and comes out as
// a surrogate pair.
QByteArray Utf16Le(const QString& text)
{
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// A program tree: <root>/bin (the program folder), <root>/Language, <root>/User.
struct Tree {
    // The folder and its contents are deleted with this object, so a Tree must live as long as
    // files are read from it.
    QTemporaryDir root;
    QString bin() const { return root.path() + QStringLiteral("/bin"); }
    QString language(const QString& file) const { return root.path() + QStringLiteral("/Language/") + file; }
    QString config() const { return root.path() + QStringLiteral("/User/Config.ini"); }
    // Only bin exists at first. Language and User appear when WriteFile puts a file there, so a
    // test that writes none gets a tree without them.
    Tree() { QDir().mkpath(bin()); }
};

// The service picks a language by the name in the Info section, not by the file name. The String
// section comes last, so that the given lines land in it.
QByteArray LanguageFile(const char* name, const QByteArray& strings)
{
    return QByteArray("[Info]\nLanguage=") + name + "\nAuthor=Test\n[String]\n" + strings;
}

} // namespace

// Tests CKeyFile first, then CInitLanguage, then the result texts and code tables. Qt Test runs
// the slots in the order they are declared, and that order matters at the end: resultMessages
// expects the process-wide service to have no language yet, while resultMessagesTranslated loads
// one into it and does not undo that. The language tests before them work on a service and a Tree
// of their own, so they leave the shared service alone.
class TestLanguage : public QObject
{
    Q_OBJECT
private slots:
    void keyFileLines_data();
    void keyFileLines();
    void keyFileEncodings_data();
    void keyFileEncodings();
    void keyFileBadFiles_data();
    void keyFileBadFiles();
    void keyFileProblemSaidOnce_data();
    void keyFileProblemSaidOnce();
    void keyFileProblemSaidAgainOnceItChanged();
    void lookupDoesNotInsert();

    void noLanguageFolder();
    void chooseLanguage_data();
    void chooseLanguage();
    void sameNameTwiceFirstWins();
    void emptyTextShowsKey();
    void switchingTakesEffect();
    void localeTable_data();
    void localeTable();
    void readersWhileSwitching();
    void missingKeysReported_data();
    void missingKeysReported();
    void missingKeyReportedOnceAcrossThreads();

    void shippedEnglishFile();
    void resultMessages_data();
    void resultMessages();
    void codeMappings();
    void resultMessagesTranslated();
};

// A name is made of the section, a slash and the key. Get returns an empty text for a key without
// a value and for an absent key alike, so a row that expects "" does not tell the two apart.
void TestLanguage::keyFileLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("section and key") << QByteArray("[Info]\nLanguage=English\n") << "Info/Language" << "English";
    QTest::newRow("empty value") << QByteArray("[S]\nk=\n") << "S/k" << "";
    QTest::newRow("empty key") << QByteArray("[S]\n=v\n") << "S/" << "v";
    // The value is the part between the first and the second "=", and the rest of the line is
    // dropped.
    QTest::newRow("two equals") << QByteArray("[S]\nk=a=b\n") << "S/k" << "a";
    // Spaces next to "=" belong to the key and the value, so the looked-up name must carry its
    // space too.
    QTest::newRow("spaces kept in key") << QByteArray("[S]\nk = v\n") << "S/k " << " v";
    QTest::newRow("spaces: trimmed name misses") << QByteArray("[S]\nk = v\n") << "S/k" << "";
    // Keys ahead of the first section have an empty section name, so the name starts with the
    // slash.
    QTest::newRow("before any section") << QByteArray("k=v\n[S]\n") << "/k" << "v";
    QTest::newRow("second wins") << QByteArray("[S]\nk=1\nk=2\n") << "S/k" << "2";
    QTest::newRow("empty brackets") << QByteArray("[]\nk=v\n") << "/k" << "v";
    // Just the brackets are taken out. The space outside and the one inside remain on either side
    // of A, two and two.
    QTest::newRow("spaces in section") << QByteArray(" [ A ] \nk=v\n") << "  A  /k" << "v";
    // A line with both brackets is a section line even if it contains "=". Without its brackets,
    // k=[x] becomes the section k=x, and j lands there.
    QTest::newRow("value in brackets is a section") << QByteArray("[S]\nk=[x]\nj=1\n") << "k=x/j" << "1";
    QTest::newRow("value in brackets not stored") << QByteArray("[S]\nk=[x]\n") << "S/k" << "";
    // A semicolon does not start a comment here: the line is a pair whose key is ;a.
    QTest::newRow("comment with equals") << QByteArray("[S]\n;a=b\n") << "S/;a" << "b";
    QTest::newRow("quotes kept") << QByteArray("[S]\nk=\"v\"\n") << "S/k" << "\"v\"";
    QTest::newRow("crlf") << QByteArray("[S]\r\nk=v\r\n") << "S/k" << "v";
    QTest::newRow("last line without newline") << QByteArray("[S]\nk=v") << "S/k" << "v";
    QTest::newRow("tab kept") << QByteArray("[S]\nk=a\tb\n") << "S/k" << "a\tb";
    QTest::newRow("case sensitive") << QByteArray("[S]\nK=v\n") << "S/k" << "";
}

void TestLanguage::keyFileLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f.ini");
    QVERIFY(WriteFile(path, content));
    CKeyFile file(path);
    QVERIFY(file.Loaded());
    QCOMPARE(file.Get(name), value);
}

void TestLanguage::keyFileEncodings_data()
{
    // The dash and the Chinese characters take more than one byte in UTF-8, so reading in the
    // wrong encoding would change the value.
    const QString text = QString::fromUtf8("[String]\r\nTip.Success!=Erfolg – 成功\r\n");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("utf8") << text.toUtf8();
    QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QTest::newRow("utf16le bom") << Utf16Le(text);
    QTest::newRow("utf8 bom, lf only") << QByteArray("\xEF\xBB\xBF") + text.toUtf8().replace("\r\n", "\n");
}

void TestLanguage::keyFileEncodings()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f.ini");
    QVERIFY(WriteFile(path, content));
    CKeyFile file(path);
    // A byte order mark left in front of [String] would become part of the section name, and this
    // lookup would miss.
    QCOMPARE(file.Get(QStringLiteral("String/Tip.Success!")), QString::fromUtf8("Erfolg – 成功"));
    QCOMPARE(file.Count(), 1);
}

void TestLanguage::keyFileBadFiles_data()
{
    QTest::addColumn<QByteArray>("content");   // empty name: no file at all
    // Tells a missing file from an empty one, as both rows have the same empty content.
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("count");
    QTest::newRow("missing") << QByteArray() << false << 0;
    QTest::newRow("empty") << QByteArray() << true << 0;
    // The given length keeps the zero bytes, at which a plain literal would end. The pair k=v
    // after them is well formed, yet the count is 0: the file is refused as a whole. The literal
    // is split because the E of ELF is also a hex digit.
    QTest::newRow("binary") << QByteArray("\x7f" "ELF\x02\x01\x00\x00k=v\n[a]\n", 14) << true << 0;
    // a=1 stands before the bad bytes and is dropped with them.
    QTest::newRow("invalid utf-8, no zero byte") << QByteArray("[S]\na=1\nb=\xc3\x28\xa0\xa1\xff\n") << true << 0;
    QTest::newRow("control characters, no zero byte") << QByteArray("[S]\na=1\x01\x02\x1b\nk=v\n") << true << 0;
    QTest::newRow("image header") << QByteArray("\x89PNG\r\n\x1a\n[S]\na=1\n") << true << 0;
    QTest::newRow("utf-16 with zero characters") << QByteArray("\xFF\xFE[\0S\0]\0\n\0a\0=\0\x01\0\n\0", 18) << true << 0;
    // The bytes are valid up to an unfinished character at the very end. That counts as a cut-off
    // text file, so both a and b stay.
    QTest::newRow("truncated mid-character") << QByteArray("[S]\na=1\nb=\xe6\x88") << true << 2;
    // One long line without "=" gives no entry. The test asks for no message in this row, as it
    // only does so for contents under 100 bytes.
    QTest::newRow("no line ends") << QByteArray(5000, 'x') << true << 0;
}

void TestLanguage::keyFileBadFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QFETCH(int, count);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f.ini");
    if (exists)
        QVERIFY(WriteFile(path, content));
    std::vector<std::string> lines;
    // The sink writes to a local of this test, so the previous one goes back right after the read.
    // A failing check further down returns at once and would leave the sink behind.
    const DebugSink previous = SetDebugSink([&lines](const std::string& t) { lines.push_back(t); });
    CKeyFile file(path);
    SetDebugSink(previous);
    QCOMPARE(file.Count(), count);
    // The count also decides about a: present with "1" when something was read, absent when
    // nothing was.
    QCOMPARE(file.Get(QStringLiteral("S/a")), count ? QStringLiteral("1") : QString());
    if (count == 0 && content.size() < 100)
        QVERIFY(!lines.empty());   // says why nothing was read
}

// A file read every second for two minutes (a setting looked up by the
// main window), under both spellings of its path, says its problem once.
void TestLanguage::keyFileProblemSaidOnce_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("said");
    QTest::newRow("not text") << QByteArray("[Login]\nUser=\x01\xff\xfe\n", 17) << true << "is not a text file";
    QTest::newRow("cut in a character") << QByteArray("[S]\na=1\nb=\xe6\x88") << true << "ends inside a character";
    QTest::newRow("empty") << QByteArray() << true << "is empty";
    QTest::newRow("missing") << QByteArray() << false << "cannot be opened";
}

void TestLanguage::keyFileProblemSaidOnce()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QFETCH(QString, said);
    QTemporaryDir dir;
    // The bin folder must exist, or the path through bin/.. could not be opened.
    QVERIFY(QDir().mkpath(dir.path() + "/bin"));
    const QString path = dir.path() + "/Config.ini";
    if (exists)
        QVERIFY(WriteFile(path, content));
    DebugLines lines;
    // Odd passes use the plain path and even ones the detour, 65 reads each. One message in all
    // means that both spellings are known as the same file.
    for (int read = 0; read < 130; ++read)
        CKeyFile file(read % 2 ? path : dir.path() + "/bin/../Config.ini");
    QCOMPARE(lines.With(said), 1);
    // Counts by the words that the problem messages have in common, so a second message with
    // another cause would fail here.
    QCOMPARE(lines.With(QStringLiteral("Key file")), 1);
}

// A cause is said again once a read no longer found it: after another
// problem, or after the file read whole.
void TestLanguage::keyFileProblemSaidAgainOnceItChanged()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/Config.ini";
    const QByteArray garbage("\x7f" "ELF\x02\x01\x00\x00k=v\n", 12);
    DebugLines lines;
    // Writes the content once, then reads it with a fresh CKeyFile each time. What has been said
    // must therefore be remembered outside the object.
    const auto readsAs = [&](const QByteArray& bytes, int times) {
        QVERIFY(WriteFile(path, bytes));
        for (int read = 0; read < times; ++read)
            CKeyFile file(path);
    };
    readsAs(garbage, 10);
    readsAs(QByteArray("[S]\na=\xe6\x88"), 10);
    readsAs(garbage, 10);
    // Garbage, cut text, garbage again: each change of problem speaks once, however often the file
    // is read, which gives 2 lines of one kind and 1 of the other.
    QCOMPARE(lines.With("is not a text file"), 2);
    QCOMPARE(lines.With("ends inside a character"), 1);
    readsAs(QByteArray("[S]\na=1\n"), 10);
    // Still 3, as the good file adds no line. Reading it does clear what was remembered, so the
    // garbage that follows speaks again and raises the total to 4.
    QCOMPARE(lines.With("Key file"), 3);
    readsAs(garbage, 10);
    QCOMPARE(lines.With("is not a text file"), 3);
    QCOMPARE(lines.With("Key file"), 4);
}

void TestLanguage::lookupDoesNotInsert()
{
    // An empty path gives an object without entries that can still be asked.
    CKeyFile missing{QString()};
    QCOMPARE(missing.Get(QStringLiteral("a/b")), QString());
    QCOMPARE(missing.Count(), 0);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.path() + "/f.ini", "[S]\nk=v\n"));
    CKeyFile file(dir.path() + "/f.ini");
    // A lookup that stored an empty entry for the absent name would raise the count to 2.
    file.Get(QStringLiteral("S/absent"));
    QCOMPARE(file.Count(), 1);
}

// A missing Language folder is no error for Init, which still returns true. Choosing a language
// then fails, and GetString hands back the key, so that callers have something to show.
void TestLanguage::noLanguageFolder()
{
    Tree tree;
    CInitLanguage service;
    QVERIFY(service.Init(tree.bin()));
    QVERIFY(service.LanguageList().isEmpty());
    QVERIFY(!service.SetLanguageFromConfig(tree.config()));
    QCOMPARE(service.GetString(QStringLiteral("busm.EMap")), QStringLiteral("busm.EMap"));
    QVERIFY(service.CurrentLanguageFile().isEmpty());
    QVERIFY(service.LanguageFilePath().isEmpty());
}

void TestLanguage::chooseLanguage_data()
{
    QTest::addColumn<QByteArray>("config");   // "-": no Config.ini at all
    QTest::addColumn<bool>("english");        // an English file is installed
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("current");     // CurrentLanguageName afterwards
    QTest::addColumn<bool>("debugLine");      // says that it fell back
    QTest::newRow("english") << QByteArray("[Basic]\nLanguage=English\n") << true << true << "Hello" << "English" << false;
    QTest::newRow("crlf and bom") << QByteArray("\xEF\xBB\xBF[Basic]\r\nLanguage=English\r\n") << true << true << "Hello" << "English" << false;
    QTest::newRow("french") << QByteArray("[Basic]\nLanguage=FRANCAIS\n") << true << true << "Bonjour" << "FRANCAIS" << false;
    // Not set: the default language.
    QTest::newRow("no config file") << QByteArray("-") << true << true << "Hello" << "English" << false;
    QTest::newRow("empty config") << QByteArray() << true << true << "Hello" << "English" << false;
    // Ahead of any section the key is not stored under Basic, so the language counts as not set
    // and the default applies.
    QTest::newRow("no section") << QByteArray("Language=English\n") << true << true << "Hello" << "English" << false;
    QTest::newRow("empty value") << QByteArray("[Basic]\nLanguage=\n") << true << true << "Hello" << "English" << false;
    // Set to a language that is not installed: English texts, the name kept.
    QTest::newRow("space after equals") << QByteArray("[Basic]\nLanguage= English\n") << true << true << "Hello" << " English" << true;
    // Names are compared with their case, so english does not match the installed English.
    QTest::newRow("lower case") << QByteArray("[Basic]\nLanguage=english\n") << true << true << "Hello" << "english" << true;
    QTest::newRow("no such language") << QByteArray("[Basic]\nLanguage=Chinese\n") << true << true << "Hello" << "Chinese" << true;
    // Without an English file nothing is chosen: the keys show as they are.
    QTest::newRow("default not installed") << QByteArray() << false << false << "Tip.Hello" << "English" << true;
    QTest::newRow("neither installed") << QByteArray("[Basic]\nLanguage=Chinese\n") << false << false << "Tip.Hello" << "Chinese" << true;
}

void TestLanguage::chooseLanguage()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, english);
    QFETCH(bool, chosen);
    QFETCH(QString, text);
    QFETCH(QString, current);
    QFETCH(bool, debugLine);
    Tree tree;
    if (english)
        QVERIFY(WriteFile(tree.language("English.ini"), LanguageFile("English", "Tip.Hello=Hello\nTip.Eq=a=b\n")));
    // The file is French.ini but calls itself FRANCAIS, and the config must use the name from
    // inside the file.
    QVERIFY(WriteFile(tree.language("French.ini"), LanguageFile("FRANCAIS", "Tip.Hello=Bonjour\n")));
    QVERIFY(WriteFile(tree.language("Nameless.ini"), "[Info]\nAuthor=x\n[String]\nTip.Hello=Nope\n"));
    QVERIFY(WriteFile(tree.language("Empty.INI"), "[Info]\nLanguage=\n"));
    QVERIFY(WriteFile(tree.language("readme.txt"), "[Info]\nLanguage=Text\n"));
    // A config of "-" leaves the file out altogether, which is not the same case as a file without
    // content.
    if (config != "-")
        QVERIFY(WriteFile(tree.config(), config));
    CInitLanguage service;
    service.Init(tree.bin());
    QCOMPARE(service.LanguageList().size(), english ? 2 : 1);   // no name, empty name, not "*ini": skipped
    // Either language file may come first in the list; both were built by LanguageFile and carry
    // this author.
    QCOMPARE(service.LanguageList().at(0).author, QStringLiteral("Test"));
    std::vector<std::string> lines;
    // Collects only the messages about falling back. Other lines, such as one about a Config.ini
    // that is missing or empty, must not count towards debugLine.
    const DebugSink previous = SetDebugSink([&lines](const std::string& t) {
        if (t.find("No language file") != std::string::npos || t.find("not installed") != std::string::npos)
            lines.push_back(t);
    });
    const bool result = service.SetLanguageFromConfig(tree.config());
    SetDebugSink(previous);
    QCOMPARE(result, chosen);
    QCOMPARE(service.GetString(QStringLiteral("Tip.Hello")), text);
    QCOMPARE(service.CurrentLanguageName(), current);
    // A file is in use exactly when the call succeeded, also when that file is only the English
    // fallback.
    QCOMPARE(service.CurrentLanguageFile().isEmpty(), !chosen);
    QCOMPARE(!lines.empty(), debugLine);
    // Rows that fell back to English come in here too, which checks the file in use and not just
    // the name.
    if (chosen && text == QLatin1String("Hello")) {
        // Canonical paths are compared, because the service may spell the same file differently,
        // for example by way of the bin folder.
        QCOMPARE(QFileInfo(service.CurrentLanguageFile()).canonicalFilePath(),
                 QFileInfo(tree.language("English.ini")).canonicalFilePath());
        QCOMPARE(service.GetString(QStringLiteral("Tip.Eq")), QStringLiteral("a"));   // cut at the "="
    }
}

void TestLanguage::sameNameTwiceFirstWins()
{
    Tree tree;
    QVERIFY(WriteFile(tree.language("a.ini"), LanguageFile("English", "Tip.X=one\n")));
    QVERIFY(WriteFile(tree.language("b.ini"), LanguageFile("English", "Tip.X=two\n")));
    QVERIFY(WriteFile(tree.config(), "[Basic]\nLanguage=English\n"));
    CInitLanguage service;
    service.Init(tree.bin());
    // The order is taken from the list itself, so the test does not rely on a.ini coming before
    // b.ini.
    const QList<LanguageRecord> list = service.LanguageList();
    // A duplicate name is not dropped from the list; it only loses when a language is chosen.
    QCOMPARE(list.size(), 2);
    QVERIFY(service.SetLanguageFromConfig(tree.config()));
    QCOMPARE(service.CurrentLanguageFile(), list.at(0).filePath);   // first in directory order
}

void TestLanguage::emptyTextShowsKey()
{
    Tree tree;
    QVERIFY(WriteFile(tree.language("English.ini"), LanguageFile("English", "Tip.Empty=\n")));
    QVERIFY(WriteFile(tree.config(), "[Basic]\nLanguage=English\n"));
    CInitLanguage service;
    service.Init(tree.bin());
    QVERIFY(service.SetLanguageFromConfig(tree.config()));
    // An empty text is treated like an absent key, so an untranslated label shows its key rather
    // than nothing.
    QCOMPARE(service.GetString(QStringLiteral("Tip.Empty")), QStringLiteral("Tip.Empty"));
    QCOMPARE(service.GetString(QStringLiteral("Tip.Absent")), QStringLiteral("Tip.Absent"));

    // A file without its String section: listed and chosen, every key shown as is.
    Tree bare;
    QVERIFY(WriteFile(bare.language("English.ini"), "[Info]\r\nLanguage=English\r\n"));
    CInitLanguage other;
    other.Init(bare.bin());
    QVERIFY(other.SetLanguage(QStringLiteral("English")));
    QCOMPARE(other.GetString(QStringLiteral("Tip.Success!")), QStringLiteral("Tip.Success!"));
}

// Loads two languages into one service in turn. The change needs no new Init, as the first one has
// already listed both files.
void TestLanguage::switchingTakesEffect()
{
    Tree tree;
    QVERIFY(WriteFile(tree.language("English.ini"), LanguageFile("English", "Tip.Success!=Done\n")));
    QVERIFY(WriteFile(tree.language("French.ini"), LanguageFile("FRANCAIS", "Tip.Success!=Fait\n")));
    QVERIFY(WriteFile(tree.config(), "[Basic]\nLanguage=English\n"));
    CInitLanguage service;
    service.Init(tree.bin());
    QVERIFY(service.SetLanguageFromConfig(tree.config()));
    QCOMPARE(service.GetString(QStringLiteral("Tip.Success!")), QStringLiteral("Done"));
    QVERIFY(service.SetLanguage(QStringLiteral("FRANCAIS")));
    QCOMPARE(service.GetString(QStringLiteral("Tip.Success!")), QStringLiteral("Fait"));
    QLocale locale;
    service.CurrentLocale(locale);
    QCOMPARE(locale.name(), QStringLiteral("fr_FR"));
    // An unknown name keeps the current language.
    QVERIFY(!service.SetLanguage(QStringLiteral("Klingon")));
    // SetLanguage leaves the texts as they were when it refuses a name. SetLanguageFromConfig
    // differs: it falls back to English and keeps the unknown name.
    QCOMPARE(service.GetString(QStringLiteral("Tip.Success!")), QStringLiteral("Fait"));
}

void TestLanguage::localeTable_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("locale");
    QTest::newRow("Chinese") << "Chinese" << "zh_CN";
    QTest::newRow("TradChinese") << "TradChinese" << "zh_TW";
    QTest::newRow("English") << "English" << "en_US";
    QTest::newRow("FRANCAIS") << "FRANCAIS" << "fr_FR";
    // The locale table knows FRANCAIS and not French, so this name gets en_US, as the empty one
    // does.
    QTest::newRow("French") << "French" << "en_US";
    QTest::newRow("Polan") << "Polan" << "pl_PL";
    QTest::newRow("Russian") << "Russian" << "ru_RU";
    QTest::newRow("Spanish") << "Spanish" << "es_ES";
    QTest::newRow("empty") << "" << "en_US";
}

void TestLanguage::localeTable()
{
    QFETCH(QString, language);
    QFETCH(QString, locale);
    Tree tree;   // no language files: the name is kept even without a file
    QVERIFY(WriteFile(tree.config(), "[Basic]\nLanguage=" + language.toUtf8() + "\n"));
    CInitLanguage service;
    service.Init(tree.bin());
    // False because there is no file to load, yet the locale below still follows the configured
    // name.
    QVERIFY(!service.SetLanguageFromConfig(tree.config()));
    QCOMPARE(service.GetString(QStringLiteral("Tip.X")), QStringLiteral("Tip.X"));
    // No row expects German, so a locale that CurrentLocale left alone would fail the comparison.
    QLocale out(QLocale::German);
    service.CurrentLocale(out);
    QCOMPARE(out.name(), locale);
}

// Readers ask for one key without pause while this thread switches the language 30 times. The
// service must go from one table to the other without a gap: in between, a reader would get the
// key Tip.K itself and count it as wrong.
void TestLanguage::readersWhileSwitching()
{
    Tree tree;
    QVERIFY(WriteFile(tree.language("a.ini"), LanguageFile("A", "Tip.K=alpha\n")));
    QVERIFY(WriteFile(tree.language("b.ini"), LanguageFile("B", "Tip.K=beta\n")));
    CInitLanguage service;
    service.Init(tree.bin());
    // A language must be loaded before the readers start, since until then GetString returns the
    // key.
    QVERIFY(service.SetLanguage(QStringLiteral("A")));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const QString s = service.GetString(QStringLiteral("Tip.K"));
                if (s != QLatin1String("alpha") && s != QLatin1String("beta"))
                    wrong.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 30; ++i)
        service.SetLanguage(i % 2 ? QStringLiteral("A") : QStringLiteral("B"));
    // Must come before the joins, as the readers loop until they see it.
    stop = true;
    for (auto& r : readers)
        r.join();
    QCOMPARE(wrong.load(), 0);
}

// A lookup the current file has no text for shows the key and says so
// once per key; without a language file the keys are the texts, unreported.
void TestLanguage::missingKeysReported_data()
{
    QTest::addColumn<QByteArray>("language");   // the one installed file; empty: none
    QTest::addColumn<QStringList>("lookups");
    QTest::addColumn<QStringList>("reported");
    const QByteArray english = LanguageFile("English", "Tip.Hello=Hello\nTip.Empty=\n");
    QTest::newRow("texts") << english << QStringList{"Tip.Hello", "Tip.Hello"} << QStringList{};
    QTest::newRow("missing, once") << english << QStringList{"Tip.Gone", "Tip.Hello", "Tip.Gone", "Tip.Gone"}
                                   << QStringList{"Tip.Gone"};
    // A key that is there but has no text is reported just like an absent one.
    QTest::newRow("empty text") << english << QStringList{"Tip.Empty"} << QStringList{"Tip.Empty"};
    // The reports are expected in the order of the first lookups, and the second Tip.A adds none.
    QTest::newRow("each key") << english << QStringList{"Tip.A", "Tip.B", "Tip.A", "Dev.Sync time"}
                              << QStringList{"Tip.A", "Tip.B", "Dev.Sync time"};
    QTest::newRow("another language") << LanguageFile("English", "Tip.Hello=Bonjour\n")
                                      << QStringList{"Tip.Hello", "Tip.Bye"} << QStringList{"Tip.Bye"};
    QTest::newRow("no language file") << QByteArray() << QStringList{"Tip.Hello", "Tip.Gone"} << QStringList{};
}

void TestLanguage::missingKeysReported()
{
    QFETCH(QByteArray, language);
    QFETCH(QStringList, lookups);
    QFETCH(QStringList, reported);
    Tree tree;
    if (!language.isEmpty())
        QVERIFY(WriteFile(tree.language("Lang.ini"), language));
    CInitLanguage service;
    service.Init(tree.bin());
    // No Config.ini is written, so the default English is looked for. Lang.ini serves as that file
    // because of the name in its Info section.
    service.SetLanguageFromConfig(tree.config());
    std::vector<std::string> lines;
    const DebugSink previous = SetDebugSink([&lines](const std::string& t) {
        // Searching backwards from position 0 can only match at the start, so this keeps the lines
        // that begin with the prefix.
        if (t.rfind("language:", 0) == 0)
            lines.push_back(t);
    });
    // Whatever the row, a lookup must never come back empty: it gives either the text or the key.
    for (const QString& key : lookups)
        QCOMPARE(service.GetString(key).isEmpty(), false);
    SetDebugSink(previous);
    QStringList expected;
    for (const QString& key : reported)
        expected << QStringLiteral("language: no text for key \"%1\"").arg(key);
    QStringList seen;
    for (const std::string& l : lines)
        seen << QString::fromStdString(l);
    // Compares whole lines and their order, so a repeated report fails as well as a missing one.
    QCOMPARE(seen, expected);
}

// Six threads look up one missing key they share, one missing key of their own and one that has a
// text. Remembering what was reported must work across threads, or the shared key would be
// reported more than once.
void TestLanguage::missingKeyReportedOnceAcrossThreads()
{
    Tree tree;
    QVERIFY(WriteFile(tree.language("English.ini"), LanguageFile("English", "Tip.Hello=Hello\n")));
    CInitLanguage service;
    service.Init(tree.bin());
    QVERIFY(service.SetLanguageFromConfig(tree.config()));
    std::mutex mutex;
    std::vector<std::string> lines;
    // The sink may be called on several threads at once, so the vector needs the lock.
    const DebugSink previous = SetDebugSink([&](const std::string& t) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(t);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&service, t] {
            for (int i = 0; i < 500; ++i) {
                service.GetString(QStringLiteral("Tip.Shared"));
                service.GetString(QStringLiteral("Tip.Own %1").arg(t));
                service.GetString(QStringLiteral("Tip.Hello"));
            }
        });
    for (std::thread& t : threads)
        t.join();
    SetDebugSink(previous);
    std::sort(lines.begin(), lines.end());
    // Six own keys and the shared one make 7; Tip.Hello has a text and adds none. This sink takes
    // each line it is given, so an unrelated message would break the count too.
    QCOMPARE(int(lines.size()), 7);
    // Sorting puts "Tip.Own 0" to "Tip.Own 5" ahead of "Tip.Shared", because O comes before S.
    QCOMPARE(QString::fromStdString(lines.back()), QStringLiteral("language: no text for key \"Tip.Shared\""));
    // Equal lines are neighbours after the sort, so a key reported twice is found here.
    QVERIFY(std::adjacent_find(lines.begin(), lines.end()) == lines.end());
}

// The keys that resultMessages_data expects, each listed once. A key added to that table belongs
// here as well, or the shipped file is not tested for it.
static const char* const kResultKeys[] = {
    "Tip.Success!", "Tip.Unknown error!", "Tip.The device is not online!", "Tip.Network time out",
    "Tip.Can't find the device!", "Tip.Error Happens When Open Channel", "Tip.Connect Camera Failed!",
    "Tip.The digi channel has not connected!", "Tip.Camera Is Opened", "Tip.Rtsp error!",
    "Tip.Playback or download error!", "Tip.Capture error:No power!", "Tip.Capture error:The device is removed!",
    "Tip.Capture error:Login device failed!", "Tip.Capture error:Disk full!", "Tip.Capture error:Unknown error!",
    "Tip.The channel is opened!", "Tip.Open file failed!", "Tip.No power!", "Tip.The device is removed!",
};

void TestLanguage::shippedEnglishFile()
{
    // The file as the program tree gets it, found the way start-up finds it.
    Tree tree;
    QFile shipped(QStringLiteral(VANTOR_SOURCE_DIR "/resources/Language/English.ini"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QVERIFY(WriteFile(tree.language("English.ini"), shipped.readAll()));
    QVERIFY(WriteFile(tree.config(), "[Basic]\nLanguage=English\n"));
    CInitLanguage service;
    service.Init(tree.bin());
    QVERIFY(service.SetLanguageFromConfig(tree.config()));
    for (const char* key : kResultKeys) {
        // A missing or empty text comes back as the key, so the shipped text of each key has to
        // differ from the key itself to pass.
        const QString text = service.GetString(QString::fromLatin1(key));
        QVERIFY2(text != QLatin1String(key), key);   // every key has a text
        // CKeyFile takes a line with both brackets for a section, so a text that held the two
        // could not be stored.
        QVERIFY2(!text.contains(QLatin1Char('[')) || !text.contains(QLatin1Char(']')), key);
    }
}

// In the rows for commands 3 and 6 the result code stands in word 5, in those for 14 and 403 in
// word 3. The same number can mean different things: -7 is a device not found for command 3 and a
// removed device for 14 and 403.
void TestLanguage::resultMessages_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("word3");
    QTest::addColumn<int>("word5");
    QTest::addColumn<QString>("key");
    QTest::newRow("open ok") << 3 << 0 << 0 << "Tip.Success!";
    QTest::newRow("open -1") << 3 << 0 << -1 << "Tip.Unknown error!";
    QTest::newRow("open -3") << 3 << 0 << -3 << "Tip.The device is not online!";
    // A code without a text of its own falls to the unknown error, the same key as -1.
    QTest::newRow("open -4 unknown") << 3 << 0 << -4 << "Tip.Unknown error!";
    QTest::newRow("open -5") << 3 << 0 << -5 << "Tip.Network time out";
    QTest::newRow("open -7") << 3 << 0 << -7 << "Tip.Can't find the device!";
    QTest::newRow("open -11") << 3 << 0 << -11 << "Tip.Error Happens When Open Channel";
    QTest::newRow("open -12") << 3 << 0 << -12 << "Tip.Connect Camera Failed!";
    QTest::newRow("open -13") << 3 << 0 << -13 << "Tip.The digi channel has not connected!";
    QTest::newRow("open -14") << 3 << -8 << -14 << "Tip.Camera Is Opened";
    QTest::newRow("stream -1") << 6 << 0 << -1 << "Tip.Rtsp error!";
    // Word 3 holds -1, which in word 5 would mean the Rtsp error, so reading the wrong word would
    // show here.
    QTest::newRow("stream other") << 6 << -1 << -2 << "Tip.Unknown error!";
    QTest::newRow("playback event") << 7 << 0 << 0 << "Tip.Playback or download error!";
    QTest::newRow("snapshot -8") << 14 << -8 << 0 << "Tip.Capture error:No power!";
    QTest::newRow("snapshot -7") << 14 << -7 << 0 << "Tip.Capture error:The device is removed!";
    QTest::newRow("snapshot -6") << 14 << -6 << 0 << "Tip.Capture error:Login device failed!";
    QTest::newRow("snapshot -2") << 14 << -2 << 0 << "Tip.Capture error:Disk full!";
    // For this command even 0 gives an error text; there is no success row.
    QTest::newRow("snapshot 0") << 14 << 0 << 0 << "Tip.Capture error:Unknown error!";
    QTest::newRow("playback -10") << 403 << -10 << 0 << "Tip.The channel is opened!";
    QTest::newRow("playback -9") << 403 << -9 << 0 << "Tip.Open file failed!";
    QTest::newRow("playback -8") << 403 << -8 << 0 << "Tip.No power!";
    QTest::newRow("playback -7") << 403 << -7 << 0 << "Tip.The device is removed!";
    QTest::newRow("playback -1") << 403 << -1 << 0 << "Tip.Unknown error!";
    // A command that has no result texts gives an empty key and not the unknown error.
    QTest::newRow("other command") << 5 << -1 << -1 << "";
}

void TestLanguage::resultMessages()
{
    QFETCH(int, command);
    QFETCH(int, word3);
    QFETCH(int, word5);
    QFETCH(QString, key);
    LogicMsg msg;
    msg.Clear();
    msg.SetWord(0, command);
    msg.SetWord(3, word3);
    msg.SetWord(5, word5);
    QCOMPARE(ResultMessageKey(command, word3, word5), key);
    // Through the process-wide service: without a language the key is shown.
    QCOMPARE(ResultMessage(msg), key);
    // The live view function is only asked about command 3, where it must agree with the general
    // one.
    if (command == 3)
        QCOMPARE(LiveViewResultMessage(msg), key);
}

void TestLanguage::codeMappings()
{
    // Codes without an entry of their own, such as 12345, become -1, which is also the result for
    // -10009. Starting r at 99 proves that each call writes it.
    struct { int in; int out; } open[] = {
        {0, 0}, {-10005, -5}, {-10009, -1}, {-11200, -11}, {-11202, -12}, {-11204, -13}, {-1, -1}, {12345, -1}};
    for (auto c : open) {
        int r = 99;
        MapOpenVideoError(c.in, r);
        QCOMPARE(r, c.out);
    }
    for (int ev : {0, 1, 6, 7, -1}) {
        int r = 99;
        MapStreamEventError(ev, r);
        // Events 1 to 6 give -1 and the others -2, the two codes that resultMessages_data lists
        // for command 6.
        QCOMPARE(r, (ev >= 1 && ev <= 6) ? -1 : -2);
    }
    // With the alarm flag, kinds 0 to 3 have the codes 11, 12, 16 and 15, so the order turns round
    // at the end. Without it only kinds 0 and 1 have a code. Where 99 is expected, the call must
    // leave its output alone.
    struct { int kind; bool alarm; int code; } capture[] = {
        {0, true, 11}, {1, true, 12}, {2, true, 16}, {3, true, 15}, {4, true, 99}, {0, false, 1}, {1, false, 2},
        {2, false, 99}};
    for (auto c : capture) {
        int code = 99;
        CaptureTypeCode(c.kind, code, c.alarm);
        QCOMPARE(code, c.code);
    }
    // The way back is not one to one: 1 and 11 both give kind 0, so the alarm flag is lost. Codes
    // 13 and 0 belong to no kind and leave the 99.
    struct { int code; int kind; } back[] = {{1, 0}, {11, 0}, {2, 1}, {12, 1}, {16, 2}, {15, 3}, {13, 99}, {0, 99}};
    for (auto c : back) {
        int kind = 99;
        CaptureTypeIndex(c.code, kind);
        QCOMPARE(kind, c.kind);
    }
    // Indexed by the command code. Spelling and line feed are part of the text, and both
    // directions must agree on them: the loop turns each code into its line and back again.
    const char* lines[] = {"qprocess::start\n", "qprocess::pause\n", "qprocess::resum\n", "qprocess::quite\n",
                           "qprocess::restart\n"};
    for (int code = 0; code < 5; ++code) {
        QByteArray line;
        BackupCommandText(code, line);
        QCOMPARE(line, QByteArray(lines[code]));
        int back = -1;
        BackupCommandCode(line, back);
        QCOMPARE(back, code);
    }
    // Codes just outside the range 0 to 4 must leave the line as it was.
    QByteArray line("unchanged");
    BackupCommandText(5, line);
    BackupCommandText(-1, line);
    QCOMPARE(line, QByteArray("unchanged"));
    int code = -1;
    BackupCommandCode("qprocess::start", code);   // without the line feed
    // Matching is exact down to the case, and a line that is not known leaves code at -1.
    BackupCommandCode("qprocess::START\n", code);
    QCOMPARE(code, -1);
}

// Last: loads the shipped English file into the process-wide service.
void TestLanguage::resultMessagesTranslated()
{
    Tree tree;
    QFile shipped(QStringLiteral(VANTOR_SOURCE_DIR "/resources/Language/English.ini"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray bytes = shipped.readAll();
    QVERIFY(WriteFile(tree.language("English.ini"), bytes));
    QVERIFY(WriteFile(tree.config(), "[Basic]\nLanguage=English\n"));
    CInitLanguage* service = CInitLanguage::Instance();
    service->Init(tree.bin());
    QVERIFY(service->SetLanguageFromConfig(tree.config()));
    // The expected texts are read from the same file, so rewording the shipped file does not break
    // this test.
    const CKeyFile file(tree.language("English.ini"));
    LogicMsg msg;
    msg.Clear();
    msg.SetWord(0, LMSG_SNAPSHOT_RESULT);
    msg.SetWord(3, -2);
    QCOMPARE(ResultMessage(msg), file.Get(QStringLiteral("String/Tip.Capture error:Disk full!")));
    // Shows that a translation took place and that the key did not simply come back, as it does in
    // resultMessages.
    QVERIFY(ResultMessage(msg) != QLatin1String("Tip.Capture error:Disk full!"));
    msg.SetWord(0, LMSG_OPEN_VIDEO_RESULT);
    // Word 3 still holds the -2 from the snapshot; the text for the open result must follow word
    // 5.
    msg.SetWord(5, -3);
    QCOMPARE(LiveViewResultMessage(msg), file.Get(QStringLiteral("String/Tip.The device is not online!")));
    // Both words keep their error codes, so only the command can make the text empty.
    msg.SetWord(0, 5);
    QVERIFY(ResultMessage(msg).isEmpty());
}

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
