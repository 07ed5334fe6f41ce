// The catalogue loader over fixture libraries laid out in a temporary program
// tree: what is taken and what is refused, the folder rule, the decoder table,
// the error prompt, and catalogues that are broken in every way we know of.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

#include <vector>

#include "tests/catalogue/CatalogueTestUtil.h"
#include "device/SdkManager.h"

// Runs the catalogue manager against real shared objects: a Tree lays out libraries and an
// SDKInfo.xml in a temporary folder, a Loader builds a manager over it, LoadAll loads what the
// catalogue names, and a FixProbe asks a loaded library how it was called. Constructing the
// manager already reads the catalogue, so the tree has to be complete before the Loader is made,
// and read results can be checked before LoadAll. Two results are not reached through the manager:
// the process's working folder, which LoadAll sets to the program's folder, and the maker
// information that StoreFactoryInfo hands out.
bool StoreFactoryInfo(int maker, QByteArray* info, int* valid);

namespace {

const char* kAdapter = FIX_ADAPTER_FULL;
// Lacks the P2P export and RAVN_SetConfigOverNet, which the full adapter has, so a test can tell
// from the call count or from a symbol look-up which of the two was loaded.
const char* kPartial = FIX_ADAPTER_PARTIAL;
const char* kPlayer = FIX_PLAYER_FULL;

// A program tree: <tmp>/bin is the program's folder, <tmp>/bin/SDK the SDK folder.
class Tree
{
public:
    QString root() const { return m_dir.path(); }
    QString app() const { return m_dir.path() + "/bin"; }
    QString sdk() const { return app() + "/SDK"; }

    // Copies a fixture library (or writes bytes) to SDK/<rel>.
    bool put(const QString& rel, const char* fixture)
    {
        // QFile::copy does not overwrite, so putting two fixtures at the same relative path in one
        // tree makes the second call return false.
        const QString target = sdk() + "/" + rel;
        QDir().mkpath(QFileInfo(target).absolutePath());
        return QFile::copy(QString::fromUtf8(fixture), target);
    }
    bool write(const QString& rel, const QByteArray& bytes)
    {
        const QString target = sdk() + "/" + rel;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile f(target);
        // An empty array writes 0 bytes and still counts as success, which is how the tests make
        // empty files. The file is closed when f goes out of scope, so the bytes are on disk
        // before a manager reads them.
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    bool catalogue(const QByteArray& xml) { return write("SDKInfo.xml", xml); }

private:
    // Deletes the whole tree when the Tree is destroyed. The tests declare the Tree before the
    // Loader, so the manager goes first.
    QTemporaryDir m_dir;
};

// Values are inserted without XML escaping, so callers must avoid quotes, ampersands and angle
// brackets in them. The children are appended after the placeholders are filled in, so percent
// signs in them are left alone. NetEntry(2, "B/sub/libB.so", "B/sub") gives path="B/sub/libB.so"
// fac="2" Dirpath="B/sub" Info="Maker" decode="-1".
QByteArray NetEntry(int fac, const QString& path, const QString& dir, int decode = -1,
                    const QString& info = QStringLiteral("Maker"), const QByteArray& children = {})
{
    return QStringLiteral("<NetSDKName path=\"%1\" fac=\"%2\" Dirpath=\"%3\" Info=\"%4\" decode=\"%5\">")
               .arg(path).arg(fac).arg(dir, info).arg(decode).toUtf8()
           + children + "</NetSDKName>\n";
}

QByteArray PlayEntry(int key, const QString& path, const QString& dir)
{
    return QStringLiteral("<PlaySDKName path=\"%1\" fac=\"%2\" Dirpath=\"%3\" />\n")
        .arg(path).arg(key).arg(dir).toUtf8();
}

// The stated numbers are passed apart from the entries so that a test can make them disagree.
// NetSDK and PlaySDK stand side by side at the top level with no common root element, and the
// manager has to accept that.
QByteArray Catalogue(int netNumber, const QByteArray& net, int playNumber, const QByteArray& play)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<NetSDK>\n<Total Number=\""
           + QByteArray::number(netNumber) + "\">\n" + net + "</Total>\n</NetSDK>\n<PlaySDK>\n"
           + "<Total Number=\"" + QByteArray::number(playNumber) + "\">\n" + play
           + "</Total>\n</PlaySDK>\n";
}

// A manager over the tree with a prompt counter.
struct Loader {
    explicit Loader(const Tree& tree)
        : manager([app = tree.app()] { return app; })
    {
        // The handler is installed after the manager has been constructed, so only prompts raised
        // later, such as those from LoadAll, are counted. It captures this, so a Loader must not
        // be copied or moved.
        manager.SetPromptHandler([this](const QString& text, const QString& title) {
            ++prompts;
            promptText = text;
            promptTitle = title;
        });
    }
    CSdkManager manager;
    int prompts = 0;
    QString promptText, promptTitle;
};

int InitCount(CNetSdkInterface* w)
{
    // The fixture counts every call; right after loading the adapter has had
    // Ravn_InitSDK and RAVN_InitP2PServerAddress.
    return w ? FixProbe(w->Module()).calls() : -1;
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds each test from the slot of
// the same name ending in _data. Each test builds its own tree and manager from absolute paths, so
// the working folder left behind by the previous test does not matter.
class TestSdkManager : public QObject
{
    Q_OBJECT
private slots:
    void loadsEachLibraryOnceInItsFolder();
    void numberCountsTheEntries_data();
    void numberCountsTheEntries();
    void laterDuplicateMakerWins();
    void missingAttributeSkipsEntryAndPromptsOnce_data();
    void missingAttributeSkipsEntryAndPromptsOnce();
    void companionFiles_data();
    void companionFiles();
    void decoderTable();
    void brokenCatalogue_data();
    void brokenCatalogue();
    void pathsStayInsideSdk_data();
    void pathsStayInsideSdk();
    void overLongPaths_data();
    void overLongPaths();
    void notASharedObject();
    void folderMovedRereadsCatalogue();
    void walksInMakerOrder();
};

void TestSdkManager::loadsEachLibraryOnceInItsFolder()
{
    Tree tree;
    QVERIFY(tree.put("A/libA.so", kAdapter));
    QVERIFY(tree.put("B/sub/libB.so", kPartial));
    QVERIFY(tree.put("P/libP.so", kPlayer));
    // The entries use maker numbers 7 and 2, out of order and with a nested folder for 2, so
    // neither the position in the file nor the depth of the folder can stand in for the maker
    // number or the Dirpath.
    QVERIFY(tree.catalogue(Catalogue(2, NetEntry(7, "A/libA.so", "A", -1, "Seven")
                                           + NetEntry(2, "B/sub/libB.so", "B/sub"),
                                     1, PlayEntry(7, "P/libP.so", "P"))));
    QDir().mkpath(tree.root() + "/elsewhere");
    // Starts from an unrelated folder, so the later check on the working folder can pass only if
    // LoadAll has changed it.
    QVERIFY(QDir::setCurrent(tree.root() + "/elsewhere"));

    Loader l(tree);
    QVERIFY(l.manager.AllEntriesTaken());
    QCOMPARE(l.manager.LastReadResult(), 0);
    QByteArray info;
    int valid = 0;
    // Checked before LoadAll because the maker information comes from reading the catalogue and
    // does not wait for the library to be loaded.
    QVERIFY(StoreFactoryInfo(7, &info, &valid));
    QCOMPARE(info, QByteArray("Seven"));
    QCOMPARE(valid, 1);

    l.manager.LoadAll();
    QCOMPARE(l.prompts, 0);
    QCOMPARE(QDir::currentPath(), QDir(tree.app()).absolutePath());
    QCOMPARE(l.manager.NetSdkCount(), 2);
    CNetSdkInterface* a = l.manager.GetNetSdk(7);
    CNetSdkInterface* b = l.manager.GetNetSdk(2);
    QVERIFY(a && b);
    QVERIFY(a->IsInitialised());
    QCOMPARE(a->Maker(), 7);
    FixProbe pa(a->Module());
    FixProbe pb(b->Module());
    // Each library must have been loaded with its own Dirpath as the folder. Canonical paths are
    // compared because the temporary folder may be reached through a symbolic link.
    QCOMPARE(pa.loadFolder(), QDir(tree.sdk() + "/A").canonicalPath());
    QCOMPARE(pb.loadFolder(), QDir(tree.sdk() + "/B/sub").canonicalPath());
    QCOMPARE(pa.calls(), 2);   // Ravn_InitSDK + RAVN_InitP2PServerAddress
    QCOMPARE(pb.calls(), 1);   // the partial adapter lacks the P2P export
    QVERIFY(l.manager.HasPlaySdk(7));
    QCOMPARE(FixProbe(l.manager.GetPlaySdk(7)->Module()).loadFolder(),
             QDir(tree.sdk() + "/P").canonicalPath());
    // Maker 7 has decode -1, so its player is the one listed under its own number. Maker 2 also
    // has -1 but there is no player 2, which gives null.
    QCOMPARE(l.manager.PlayerOfMaker(7), l.manager.GetPlaySdk(7));
    QCOMPARE(l.manager.PlayerOfMaker(2), static_cast<CPlaySdkInterface*>(nullptr));

    // A second LoadAll loads nothing again.
    QVERIFY(QDir::setCurrent(tree.root()));
    l.manager.LoadAll();
    // The count is still 2, so the second LoadAll did not initialise the adapter again. The
    // working folder is set back all the same, even though nothing was left to load.
    QCOMPARE(InitCount(l.manager.GetNetSdk(7)), 2);
    QCOMPARE(l.manager.GetNetSdk(7), a);
    QCOMPARE(QDir::currentPath(), QDir(tree.app()).absolutePath());
}

// Number is an upper limit on the entries read, not a promise: 2 with three entries loads two, and
// 3 with two entries loads two without complaint. Zero and negative numbers are valid and load
// nothing, while an unreadable or absent number is an error that prompts.
void TestSdkManager::numberCountsTheEntries_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("loaded");
    QTest::addColumn<bool>("prompt");
    QTest::newRow("two of three") << QByteArray("2") << 3 << 2 << false;
    QTest::newRow("three of two") << QByteArray("3") << 2 << 2 << false;
    QTest::newRow("zero") << QByteArray("0") << 2 << 0 << false;
    QTest::newRow("negative") << QByteArray("-4") << 2 << 0 << false;
    QTest::newRow("not a number") << QByteArray("many") << 2 << 0 << true;
    // A null array, not merely an empty one, tells the test to leave the Number attribute out
    // altogether.
    QTest::newRow("missing") << QByteArray() << 2 << 0 << true;
}

void TestSdkManager::numberCountsTheEntries()
{
    QFETCH(QByteArray, number);
    QFETCH(int, entries);
    QFETCH(int, loaded);
    QFETCH(bool, prompt);
    Tree tree;
    QByteArray net;
    for (int i = 0; i < entries; ++i) {
        QVERIFY(tree.put(QStringLiteral("M%1/lib.so").arg(i), kAdapter));
        net += NetEntry(i, QStringLiteral("M%1/lib.so").arg(i), QStringLiteral("M%1").arg(i));
    }
    QByteArray xml = Catalogue(0, net, 0, QByteArray());
    // The player section also starts with a Total of 0, so the pattern includes the first
    // NetSDKName to hit the adapter section only. Every row has at least one entry, without which
    // the pattern would not match.
    xml.replace("<Total Number=\"0\">\n<NetSDKName",
                number.isNull() ? QByteArray("<Total>\n<NetSDKName")
                                : "<Total Number=\"" + number + "\">\n<NetSDKName");
    QVERIFY(tree.catalogue(xml));
    Loader l(tree);
    l.manager.LoadAll();
    QCOMPARE(l.manager.NetSdkCount(), loaded);
    // The makers are numbered in document order, so this also shows that the limit keeps the first
    // entries: with 2 of 3, makers 0 and 1 are there and maker 2 is not.
    for (int i = 0; i < loaded; ++i)
        QVERIFY(l.manager.HasNetSdk(i));
    QCOMPARE(l.prompts, prompt ? 1 : 0);
    // A bad Number reads as -1, which goes with a prompt. The codes for a catalogue that can't be
    // read at all, in brokenCatalogue, come without one.
    QCOMPARE(l.manager.LastReadResult(), prompt ? -1 : 0);
}

// The two entries use different fixtures, folders and information texts, so the winner can be told
// apart in the entry table, the loaded library and the stored maker information. A duplicate is
// not an error and raises no prompt.
void TestSdkManager::laterDuplicateMakerWins()
{
    Tree tree;
    QVERIFY(tree.put("First/lib.so", kPartial));
    QVERIFY(tree.put("Second/lib.so", kAdapter));
    QVERIFY(tree.catalogue(Catalogue(2, NetEntry(4, "First/lib.so", "First", -1, "first")
                                           + NetEntry(4, "Second/lib.so", "Second", -1, "second"),
                                     0, {})));
    Loader l(tree);
    l.manager.LoadAll();
    QCOMPARE(l.manager.NetSdkCount(), 1);
    QCOMPARE(QByteArray(l.manager.NetEntries().at(4).info), QByteArray("second"));
    QCOMPARE(FixProbe(l.manager.GetNetSdk(4)->Module()).loadFolder(),
             QDir(tree.sdk() + "/Second").canonicalPath());
    QByteArray info;
    int valid = 0;
    QVERIFY(StoreFactoryInfo(4, &info, &valid));
    QCOMPARE(info, QByteArray("second"));
    QCOMPARE(l.prompts, 0);
}

void TestSdkManager::missingAttributeSkipsEntryAndPromptsOnce_data()
{
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<bool>("player");
    // Info and decode are as mandatory as the path: an adapter entry without any one of the five
    // is skipped. Player entries have only the first three.
    for (const char* a : {"path", "fac", "Dirpath", "Info", "decode"})
        QTest::newRow(a) << QByteArray(a) << false;
    for (const char* a : {"path", "fac", "Dirpath"})
        QTest::newRow(QByteArray("player ").append(a).constData()) << QByteArray(a) << true;
    // The equals sign makes the test replace the fac attribute with this text instead of cutting
    // it out.
    QTest::newRow("fac not a number") << QByteArray("fac=\"x\"") << false;
}

void TestSdkManager::missingAttributeSkipsEntryAndPromptsOnce()
{
    QFETCH(QByteArray, attribute);
    QFETCH(bool, player);
    Tree tree;
    QVERIFY(tree.put("Good/lib.so", kAdapter));
    QVERIFY(tree.put("Bad/lib.so", kAdapter));
    QVERIFY(tree.put("P/lib.so", kPlayer));
    QVERIFY(tree.put("Q/lib.so", kPlayer));
    QByteArray bad = player ? PlayEntry(9, "Q/lib.so", "Q") : NetEntry(9, "Bad/lib.so", "Bad");
    if (attribute.contains('=')) {
        bad.replace("fac=\"9\"", attribute);
    } else {
        // cut ` name="value"` out of the entry
        const int at = bad.indexOf(" " + attribute + "=\"");
        QVERIFY(at > 0);
        // Skips the space, the name and the two characters before the value, then finds the
        // closing quote. For fac with value 9 the search starts 6 characters after at, finds the
        // quote at 7, and 8 characters are removed.
        const int end = bad.indexOf('"', at + attribute.size() + 3);
        bad.remove(at, end - at + 1);
    }
    QByteArray net = NetEntry(1, "Good/lib.so", "Good");
    QByteArray play = PlayEntry(1, "P/lib.so", "P");
    if (player)
        play += bad;
    else
        net += bad;
    QVERIFY(tree.catalogue(Catalogue(2, net, 2, play)));
    Loader l(tree);
    // The bad entry is noticed while the catalogue is read, but the prompt waits for LoadAll. The
    // second LoadAll must not raise it again.
    QVERIFY(!l.manager.AllEntriesTaken());
    QVERIFY(!l.manager.Problems().isEmpty());
    l.manager.LoadAll();
    l.manager.LoadAll();
    QCOMPARE(l.prompts, 1);
    QCOMPARE(l.promptText, QStringLiteral("System.An error is accured on loading SDK!"));
    QCOMPARE(l.promptTitle, QStringLiteral("System.Prompt"));
    // The valid entries in both sections still load, so one bad entry costs only itself. Maker 9
    // is looked up in both tables because only one of them ever had the entry.
    QVERIFY(l.manager.HasNetSdk(1));
    QVERIFY(l.manager.HasPlaySdk(1));
    QVERIFY(!l.manager.HasNetSdk(9));
    QVERIFY(!l.manager.HasPlaySdk(9));
}

void TestSdkManager::companionFiles_data()
{
    QTest::addColumn<QByteArray>("children");
    QTest::addColumn<bool>("libraryThere");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("present") << QByteArray("<Filepath path=\"A/dep.so\" /><Filepath path=\"A/data.bin\" />")
                             << true << true << true;
    QTest::newRow("one missing") << QByteArray("<Filepath path=\"A/dep.so\" /><Filepath path=\"A/gone.so\" />")
                                 << true << false << false;
    QTest::newRow("no path") << QByteArray("<Filepath file=\"A/dep.so\" />") << true << false << false;
    // This path leads back to a file that exists inside the SDK folder, yet it is refused because
    // it steps out on the way.
    QTest::newRow("outside the SDK folder")
        << QByteArray("<Filepath path=\"../SDK/A/dep.so\" />") << true << false << false;
    // Companions are checked only if the library itself is there. With no library the missing
    // companion goes unnoticed, the entry is kept, and the failure shows up when LoadAll tries to
    // load it.
    QTest::newRow("library missing: not tested")
        << QByteArray("<Filepath path=\"A/gone.so\" />") << false << true << false;
}

void TestSdkManager::companionFiles()
{
    QFETCH(QByteArray, children);
    QFETCH(bool, libraryThere);
    QFETCH(bool, taken);
    QFETCH(bool, loaded);
    Tree tree;
    if (libraryThere)
        QVERIFY(tree.put("A/lib.so", kAdapter));
    // Both companions exist in every row, so only a child naming gone.so, giving no path or
    // leaving the folder can cause a refusal.
    QVERIFY(tree.write("A/dep.so", "companion"));
    QVERIFY(tree.write("A/data.bin", "companion"));
    QVERIFY(tree.catalogue(Catalogue(1, NetEntry(3, "A/lib.so", "A", -1, "Three", children), 0, {})));
    Loader l(tree);
    // Capturing starts after the manager has read the catalogue, so the lines seen come from
    // LoadAll.
    ConsoleCapture console;
    l.manager.LoadAll();
    QCOMPARE(l.manager.NetEntries().count(3) == 1, taken);
    QCOMPARE(l.manager.HasNetSdk(3), loaded);
    QCOMPARE(l.prompts, taken ? 0 : 1);
    // A library that is listed but can't be loaded is reported on the console, starting with its
    // maker number, and does not prompt. A refused entry prompts instead.
    if (taken && !loaded)
        QCOMPARE(console.lines(), QStringList{QStringLiteral("----3--2\n")});
}

// Maker 0 has decode 2 and must get player 2 although a player 0 exists. Maker 42 has decode 0,
// which is a real player number and must not be taken for "none"; only -1 means that. Makers that
// are not in the catalogue, negative or very large, also answer -1.
void TestSdkManager::decoderTable()
{
    Tree tree;
    for (const char* d : {"A", "B", "C"})
        QVERIFY(tree.put(QStringLiteral("%1/lib.so").arg(d), kAdapter));
    QVERIFY(tree.put("P2/lib.so", kPlayer));
    QVERIFY(tree.put("P0/lib.so", kPlayer));
    QVERIFY(tree.catalogue(Catalogue(3,
                                     NetEntry(0, "A/lib.so", "A", 2) + NetEntry(1, "B/lib.so", "B", -1)
                                         + NetEntry(42, "C/lib.so", "C", 0),
                                     2, PlayEntry(2, "P2/lib.so", "P2") + PlayEntry(0, "P0/lib.so", "P0"))));
    Loader l(tree);
    l.manager.LoadAll();
    QCOMPARE(l.manager.DecoderOf(0), 2);
    QCOMPARE(l.manager.DecoderOf(1), -1);
    QCOMPARE(l.manager.DecoderOf(42), 0);    // beyond the ten makers of old
    QCOMPARE(l.manager.DecoderOf(-7), -1);
    QCOMPARE(l.manager.DecoderOf(1000000), -1);
    QCOMPARE(l.manager.PlayerOfMaker(0), l.manager.GetPlaySdk(2));
    QCOMPARE(l.manager.PlayerOfMaker(42), l.manager.GetPlaySdk(0));
    QCOMPARE(l.manager.PlayerOfMaker(1), static_cast<CPlaySdkInterface*>(nullptr));
    QVERIFY(l.manager.HasNetSdk(42));
}

// Three outcomes are told apart: -102 when the file is missing or can't be read as a catalogue,
// -201 when it parses but lacks NetSDK or PlaySDK at the top level, and 0 when both are there,
// even if they are empty.
void TestSdkManager::brokenCatalogue_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("loaded");  // adapters loaded from a catalogue that reads
    QTest::newRow("missing") << QByteArray() << false << -102 << 0;
    QTest::newRow("empty") << QByteArray() << true << -102 << 0;
    QTest::newRow("not XML") << QByteArray("this is not a catalogue\n") << true << -102 << 0;
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe<\x01>\x80", 7) << true << -102 << 0;
    QTest::newRow("cut off") << QByteArray("<NetSDK><Total Number=\"1\"><NetSDKName path=\"A/li") << true << -102 << 0;
    // Ends with the lead byte of a three-byte UTF-8 sequence: the parser must
    // not read past the file's bytes (the address sanitizer sees it if it does).
    QTest::newRow("UTF-8 lead byte at the end")
        << QByteArray("<NetQDK><Total>:/Total><-NetSDK>*PlaySDK/\xed") << true << -102 << 0;
    // The adapter entry is complete and its library exists, so loading nothing shows that a
    // missing section rejects the whole catalogue.
    QTest::newRow("no PlaySDK") << QByteArray("<NetSDK><Total Number=\"1\"><NetSDKName path=\"A/lib.so\" "
                                              "fac=\"1\" Dirpath=\"A\" Info=\"x\" decode=\"-1\"/></Total></NetSDK>")
                                << true << -201 << 0;
    QTest::newRow("no NetSDK") << QByteArray("<PlaySDK><Total Number=\"0\"/></PlaySDK>") << true << -201 << 0;
    QTest::newRow("wrong root") << QByteArray("<Catalogue><NetSDK/><PlaySDK/></Catalogue>") << true << -201 << 0;
    QTest::newRow("no Total") << QByteArray("<NetSDK/><PlaySDK/>") << true << 0 << 0;
    QTest::newRow("random") << QByteArray::fromHex("9f3a00c2ff10e7bb5a01d9fe3c7f80aa") << true << -102 << 0;
    // A marker that the test swaps for a file of that size, so the data table does not have to
    // hold it.
    QTest::newRow("100 MB") << QByteArray("huge") << true << -102 << 0;
    // Another encoding: read in the one it declares; undeclared, its bytes
    // are not UTF-8 and the catalogue is damaged.
    const QByteArray entry = NetEntry(7, "A/lib.so", "A", -1, QString::fromUtf8("Caméra"));
    // The text is decoded and written again with one byte for the accented letter, but its header
    // still says UTF-8. The next row corrects the header and must load; the one after leaves it
    // and must fail.
    const QByteArray latin1 = QString::fromUtf8(Catalogue(1, entry, 0, {})).toLatin1();
    QTest::newRow("ISO-8859-1 declared") << QByteArray(latin1).replace("UTF-8", "ISO-8859-1") << true << 0 << 1;
    QTest::newRow("ISO-8859-1 undeclared") << latin1 << true << -102 << 0;
    // The header inside still names UTF-8, so the mark at the start has to win over the
    // declaration.
    QTest::newRow("UTF-16 with its mark")
        << QByteArray("\xff\xfe", 2) + QTextCodec::codecForName("UTF-16LE")->fromUnicode(QString::fromUtf8(Catalogue(1, entry, 0, {})))
        << true << 0 << 1;
}

void TestSdkManager::brokenCatalogue()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exists);
    QFETCH(int, result);
    QFETCH(int, loaded);
    Tree tree;
    // The library is there in every row, so an adapter that fails to appear can only be the
    // catalogue's doing.
    QVERIFY(tree.put("A/lib.so", kAdapter));
    QVERIFY(QDir().mkpath(tree.sdk()));
    if (exists && bytes == "huge") {
        QVERIFY(tree.catalogue("<NetSDK>"));
        QFile f(tree.sdk() + "/SDKInfo.xml");
        // ReadWrite keeps the opening tag just written, where WriteOnly would empty the file. The
        // resize then extends it without the test building that much data.
        QVERIFY(f.open(QIODevice::ReadWrite) && f.resize(100LL * 1024 * 1024));
    } else if (exists) {
        QVERIFY(tree.catalogue(bytes));
    }
    const QFileInfo before(tree.sdk() + "/SDKInfo.xml");
    Loader l(tree);
    QCOMPARE(l.manager.LastReadResult(), result);
    // Problems are recorded exactly when the result is not 0, so either can be used to detect a
    // damaged catalogue.
    QCOMPARE(l.manager.Problems().isEmpty(), result == 0);
    l.manager.LoadAll();
    QCOMPARE(l.manager.NetSdkCount(), loaded);
    QCOMPARE(l.manager.FirstPlaySdk(), static_cast<CPlaySdkInterface*>(nullptr));
    QCOMPARE(l.manager.GetNetSdk(1), static_cast<CNetSdkInterface*>(nullptr));
    // An unreadable catalogue is silent towards the user and is seen only in the result and the
    // problems. LoadAll still sets the working folder.
    QCOMPARE(l.prompts, 0);
    QCOMPARE(QDir::currentPath(), QDir(tree.app()).absolutePath());
    if (loaded) {
        QByteArray info;
        int valid = 0;
        QVERIFY(StoreFactoryInfo(7, &info, &valid));
        // The stored text is UTF-8 whichever encoding the catalogue was in.
        QCOMPARE(info, QByteArray("Caméra"));
    }
    // The catalogue is only read: it stays as it was.
    const QFileInfo after(tree.sdk() + "/SDKInfo.xml");
    QCOMPARE(after.exists(), exists);
    QCOMPARE(after.size(), before.size());
}

// Each row breaks the rule in one attribute only. In the second row the path goes into A, back to
// SDK, then up to bin and to the tree's root. The last row shows that backslashes are turned into
// separators before the check, or it would pass as one odd file name.
void TestSdkManager::pathsStayInsideSdk_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dir");
    QTest::newRow("library above") << "../A/lib.so" << "A";
    QTest::newRow("library far above") << "A/../../../A/lib.so" << "A";
    QTest::newRow("library absolute") << "/tmp/lib.so" << "A";
    QTest::newRow("folder above") << "A/lib.so" << "..";
    QTest::newRow("folder absolute") << "A/lib.so" << "/";
    QTest::newRow("backslashes above") << "..\\A\\lib.so" << "A";
}

void TestSdkManager::pathsStayInsideSdk()
{
    QFETCH(QString, path);
    QFETCH(QString, dir);
    Tree tree;
    QVERIFY(tree.put("A/lib.so", kAdapter));
    QVERIFY(tree.put("Ok/lib.so", kAdapter));
    QVERIFY(QFile::copy(QString::fromUtf8(kAdapter), tree.app() + "/A-lib.so"));
    // Entry 6 is the control: it is valid, so the refusal of entry 5 must not take the rest of the
    // catalogue with it.
    QVERIFY(tree.catalogue(Catalogue(2, NetEntry(5, path, dir) + NetEntry(6, "Ok\\lib.so", "Ok"), 0, {})));
    Loader l(tree);
    l.manager.LoadAll();
    QVERIFY(!l.manager.HasNetSdk(5));
    QVERIFY(l.manager.HasNetSdk(6));   // old catalogues with backslashes still load
    QCOMPARE(l.prompts, 1);
    // The text matters because the named library may not exist either. A merely missing library is
    // kept in the table and raises no prompt, so this shows the entry was refused for its path.
    QVERIFY(l.manager.Problems().join("\n").contains("leaves the SDK folder"));
}

// A relative path of exactly `bytes` bytes ending in `leaf`, made of folders
// of `fill` no longer than 100 bytes each (the file system's limit is per name).
QString PathOfBytes(int bytes, char fill, const QString& leaf)
{
    int remaining = bytes - leaf.size();   // taken by "name/" folders
    std::vector<int> names;
    while (remaining > 0) {
        int n = qMin(100, remaining - 1);
        // With 102 bytes left, a name of 100 would leave 1, enough for a slash but no name. Taking
        // 99 leaves 2, which is a one-letter folder.
        if (remaining - (n + 1) == 1)       // never leave a single byte over
            --n;
        names.push_back(n);
        remaining -= n + 1;
    }
    QString path;
    for (int n : names)
        path += QString(n, QLatin1Char(fill)) + QLatin1Char('/');
    return path + leaf;
}

void TestSdkManager::overLongPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("taken");
    // The limit counts bytes and includes 255 itself, so each attribute is tried on both sides of
    // it.
    const QString lib255 = PathOfBytes(255, 'a', "lib.so");
    const QString lib256 = PathOfBytes(256, 'a', "lib.so");
    QTest::newRow("library path of 255 bytes") << lib255 << "A" << true;
    QTest::newRow("library path of 256 bytes") << lib256 << "A" << false;
    QTest::newRow("folder of 255 bytes") << "A/lib.so" << PathOfBytes(255, 'b', "dir") << true;
    QTest::newRow("folder of 256 bytes") << "A/lib.so" << PathOfBytes(256, 'b', "dir") << false;
    // 149 characters but 289 bytes.
    const QString e = QString::fromUtf8("\xC3\xA9").repeated(70);
    QTest::newRow("UTF-8 path under 255 characters, over 255 bytes")
        << e + "/" + e + "/lib.so" << "A" << false;
}

void TestSdkManager::overLongPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, dir);
    QFETCH(bool, taken);
    // Guards the table: a row with both values below the limit would test nothing here.
    QVERIFY(path.toUtf8().size() >= 255 || dir.toUtf8().size() >= 255);
    Tree tree;
    // The library named in full exists, and so does the one its first 255
    // bytes would name: only the checked file may ever be loaded.
    QVERIFY(tree.put(path, kAdapter));
    // The named folder is created in every row, so a refusal can't be blamed on a missing folder.
    QVERIFY(QDir().mkpath(tree.sdk() + "/" + dir));
    const QByteArray cut = path.toUtf8().left(255);
    // Only a path longer than the limit has a shortened twin; at 256 bytes it ends in lib.s. The
    // round trip through QString rules out a cut in the middle of a character, which would give a
    // different file name.
    if (cut != path.toUtf8() && QString::fromUtf8(cut).toUtf8() == cut)
        QVERIFY(tree.put(QString::fromUtf8(cut), kPartial));
    QVERIFY(tree.put("Ok/lib.so", kAdapter));
    QVERIFY(tree.catalogue(Catalogue(2, NetEntry(5, path, dir) + NetEntry(6, "Ok/lib.so", "Ok"), 0, {})));
    Loader l(tree);
    ConsoleCapture console;
    l.manager.LoadAll();
    QCOMPARE(l.manager.NetEntries().count(5) == 1, taken);
    QCOMPARE(l.manager.HasNetSdk(5), taken);
    QVERIFY(l.manager.HasNetSdk(6));
    QCOMPARE(l.prompts, taken ? 0 : 1);
    // Exactly one problem, so the length is reported once and the valid entry 6 adds none.
    QCOMPARE(l.manager.Problems().filter("longer than 255 bytes").size(), taken ? 0 : 1);
    if (taken) {
        QCOMPARE(QByteArray(l.manager.NetEntries().at(5).path), path.toUtf8());
        QCOMPARE(QByteArray(l.manager.NetEntries().at(5).dirPath), dir.toUtf8());
        // The full library, not the partial one.
        QVERIFY(ResolveExport(l.manager.GetNetSdk(5)->Module(), "RAVN_SetConfigOverNet") != nullptr);
    }
    QVERIFY(console.lines().isEmpty());
}

// Here the entries themselves are valid, so they are taken and fail only in LoadAll. Each failure
// gives one console line and one problem, for adapters and players alike, and no prompt. Loading
// goes on past the two bad adapters to maker 3, and the working folder still ends up right.
void TestSdkManager::notASharedObject()
{
    Tree tree;
    QVERIFY(tree.write("Junk/lib.so", "#!/bin/sh\necho not a library\n"));
    QVERIFY(tree.write("Empty/lib.so", QByteArray()));
    QVERIFY(tree.put("Ok/lib.so", kAdapter));
    QVERIFY(tree.write("Pjunk/lib.so", QByteArray(4096, '\x7f')));
    QVERIFY(tree.catalogue(Catalogue(3, NetEntry(1, "Junk/lib.so", "Junk") + NetEntry(2, "Empty/lib.so", "Empty")
                                           + NetEntry(3, "Ok/lib.so", "Ok"),
                                     1, PlayEntry(0, "Pjunk/lib.so", "Pjunk"))));
    Loader l(tree);
    ConsoleCapture console;
    l.manager.LoadAll();
    QCOMPARE(l.manager.NetSdkCount(), 1);
    QVERIFY(l.manager.HasNetSdk(3));
    QVERIFY(!l.manager.HasPlaySdk(0));
    QCOMPARE(console.lines().size(), 3);
    QVERIFY(console.lines().contains(QStringLiteral("----1--8\n")));
    QCOMPARE(l.manager.Problems().filter("does not load").size(), 3);
    QCOMPARE(l.prompts, 0);
    QCOMPARE(QDir::currentPath(), QDir(tree.app()).absolutePath());
}

void TestSdkManager::folderMovedRereadsCatalogue()
{
    Tree first;
    Tree second;
    QVERIFY(first.put("A/lib.so", kAdapter));
    QVERIFY(first.catalogue(Catalogue(1, NetEntry(1, "A/lib.so", "A"), 0, {})));
    QVERIFY(second.put("B/lib.so", kAdapter));
    QVERIFY(second.catalogue(Catalogue(1, NetEntry(8, "B/lib.so", "B", 3), 0, {})));
    QString app = first.app();
    // Captures by reference, so assigning to app moves the program's folder under a manager that
    // has already read its first catalogue. The string is declared first because it must outlive
    // the manager.
    CSdkManager manager([&app] { return app; });
    QVERIFY(manager.NetEntries().count(1));
    app = second.app();
    // LoadAll notices the new folder and reads the catalogue there before loading. Maker 1 from
    // the first tree must be gone and the decoder table must hold the new entry.
    manager.LoadAll();
    QCOMPARE(manager.SdkFolder(), second.sdk());
    QVERIFY(!manager.HasNetSdk(1));
    QVERIFY(manager.HasNetSdk(8));
    QCOMPARE(manager.DecoderOf(8), 3);
    QCOMPARE(QDir::currentPath(), QDir(second.app()).absolutePath());
}

void TestSdkManager::walksInMakerOrder()
{
    Tree tree;
    QByteArray net;
    // Listed out of order and with a two-digit number, so file order (9, 3, 12, 0) and text order
    // (0, 12, 3, 9) would both fail the comparison.
    for (int maker : {9, 3, 12, 0}) {
        QVERIFY(tree.put(QStringLiteral("M%1/lib.so").arg(maker), kAdapter));
        net += NetEntry(maker, QStringLiteral("M%1/lib.so").arg(maker), QStringLiteral("M%1").arg(maker));
    }
    QVERIFY(tree.catalogue(Catalogue(4, net, 0, {})));
    Loader l(tree);
    l.manager.LoadAll();
    QList<int> order;
    // The position is kept in the manager, not in the caller, so only one walk can run at a time.
    // Calling NextNetSdk past the end keeps returning null, and FirstNetSdk starts over.
    for (CNetSdkInterface* w = l.manager.FirstNetSdk(); w; w = l.manager.NextNetSdk())
        order << w->Maker();
    QCOMPARE(order, (QList<int>{0, 3, 9, 12}));
    QCOMPARE(l.manager.NextNetSdk(), static_cast<CNetSdkInterface*>(nullptr));
    QCOMPARE(l.manager.FirstNetSdk()->Maker(), 0);
}

QTEST_GUILESS_MAIN(TestSdkManager)
#include "tst_sdk_manager.moc"
