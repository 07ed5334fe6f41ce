/*
 * Checks three helpers: a registry that turns numeric keys back into live objects, a loader for
 * shared libraries, and a debug print with a replaceable sink. The registry tests centre on what a
 * key gives once its object is gone or when another type is asked for. The loader tests change the
 * process's current folder, so they save it first and set it again afterwards.
 */
#include <QtTest>

#include <atomic>
#include <set>
#include <thread>

#include "platform/DebugOutput.h"
#include "platform/DynLibrary.h"
#include "platform/ObjectRegistry.h"

namespace {

// The key member registers the object while it is constructed and removes it on destruction, so
// the object needs no code of its own for this.
struct Widget
{
    CRegistryKey<Widget> key{this};
    int value = 0;
};
struct Other
{
    int x = 0;
};

} // namespace

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void registryResolvesLiveObjectsOnly();
    void registryChecksTheType();
    void registryKeysAreUniqueAndNeverZero();
    void registryWithObjectHoldsTheObject();
    void registryFromManyThreads();
    void loadsByNameAndOrdinalWithFolderRule();
    void ordinalPrefixOfFileNames_data();
    void ordinalPrefixOfFileNames();
    void failedLoadReportsAndRestoresFolder();
    void debugPrintCutsAt255();
};

void TestPlatform::registryResolvesLiveObjectsOnly()
{
    // Later counts are compared with this base, since the registry is shared by the whole process.
    const int before = CObjectRegistry::Count();
    uint32_t key = 0;
    {
        Widget w;
        w.value = 42;
        key = w.key.Key();
        QVERIFY(key != 0);
        QCOMPARE(CObjectRegistry::Resolve<Widget>(key), &w);
        QCOMPARE(CObjectRegistry::Resolve<Widget>(static_cast<uint32_t>(w.key.Word())), &w);
        QCOMPARE(CObjectRegistry::Count(), before + 1);
    }
    QCOMPARE(CObjectRegistry::Resolve<Widget>(key), static_cast<Widget*>(nullptr));
    QCOMPARE(CObjectRegistry::Count(), before);
    QCOMPARE(CObjectRegistry::Resolve<Widget>(0), static_cast<Widget*>(nullptr));
    CObjectRegistry::Unregister(key);   // twice: harmless
    CObjectRegistry::Unregister(0);
    QCOMPARE(CObjectRegistry::Register<Widget>(nullptr), 0u);
}

void TestPlatform::registryChecksTheType()
{
    Other o;
    const uint32_t key = CObjectRegistry::Register(&o);
    QCOMPARE(CObjectRegistry::Resolve<Other>(key), &o);
    // The address is live, but it was registered as Other, so asking for a Widget gives null
    // instead of a wrongly typed pointer.
    QCOMPARE(CObjectRegistry::Resolve<Widget>(key), static_cast<Widget*>(nullptr));
    CObjectRegistry::Unregister(key);
}

void TestPlatform::registryKeysAreUniqueAndNeverZero()
{
    std::set<uint32_t> keys;
    Other o;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t k = CObjectRegistry::Register(&o);
        QVERIFY(k != 0);
        QVERIFY(keys.insert(k).second);
        CObjectRegistry::Unregister(k);   // a freed key is not handed out again
    }
}

void TestPlatform::registryWithObjectHoldsTheObject()
{
    auto* w = new Widget;
    const uint32_t key = w->key.Key();
    // inside tells that the callback has the object, and release lets it go on. This fixes the
    // order: the delete starts only while the callback is holding the object.
    std::atomic<bool> inside{false}, release{false};
    std::thread user([&] {
        CObjectRegistry::WithObject<Widget>(key, [&](Widget* p) {
            inside = true;
            while (!release.load())
                std::this_thread::yield();
            p->value = 7;   // still alive: the deleting thread waits
        });
    });
    while (!inside.load())
        std::this_thread::yield();
    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
        delete w;   // unregisters, waits for WithObject to return
        deleted = true;
    });
    // Gives the deleter time to reach the wait inside the destructor; deleted must still be false
    // after it.
    QTest::qWait(20);
    QVERIFY(!deleted.load());
    release = true;
    user.join();
    deleter.join();
    QVERIFY(deleted.load());
    QVERIFY(!CObjectRegistry::WithObject<Widget>(key, [](Widget*) { QFAIL("called"); }));
}

void TestPlatform::registryFromManyThreads()
{
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                Widget w;
                if (CObjectRegistry::Resolve<Widget>(w.key.Key()) != &w)
                    ++failures;
            }
        });
    for (auto& th : threads)
        th.join();
    QCOMPARE(failures.load(), 0);
}

void TestPlatform::loadsByNameAndOrdinalWithFolderRule()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString before = QDir::currentPath();
    const QString libPath = QStringLiteral(FOUNDATION_ORDLIB_DIR "/" FOUNDATION_ORDLIB_FILE);
    CDynLibrary lib;
    QVERIFY2(lib.Load(libPath, QStringLiteral(FOUNDATION_ORDLIB_DIR), home.path()),
             qPrintable(lib.ErrorString()));
    QVERIFY(lib.IsLoaded());
    // After the load the return folder is current, not the one before.
    QCOMPARE(QDir::current().canonicalPath(), QDir(home.path()).canonicalPath());
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(before);

    typedef const char* (*NameFunc)();
    typedef int (*AddFunc)(int, int);
    typedef const char* (*FolderFunc)();
    NameFunc name = lib.SymbolAs<NameFunc>("Ordlib_Name");
    QVERIFY(name);
    QCOMPARE(QByteArray(name()), QByteArray("Ordlib"));
    QVERIFY(!lib.Symbol("NoSuchExport"));

    QCOMPARE(lib.OrdinalPrefix(), QStringLiteral("Ordlib"));
    AddFunc add = lib.OrdinalAs<AddFunc>(1);
    QVERIFY(add);
    QCOMPARE(add(2, 3), 5);
    QVERIFY(!lib.Ordinal(2));
    // While it loaded, the library's own folder was current.
    FolderFunc folder = lib.OrdinalAs<FolderFunc>(7);
    QVERIFY(folder);
    QCOMPARE(QDir(QString::fromLocal8Bit(folder())).canonicalPath(),
             QDir(QStringLiteral(FOUNDATION_ORDLIB_DIR)).canonicalPath());

    // The prefix selects the export that answers ordinals. The library exports Ordlib_Ordinal, so
    // under this name the lookup finds nothing.
    lib.SetOrdinalPrefix(QStringLiteral("Missing"));
    QVERIFY(!lib.Ordinal(1));   // no such ordinal export
    QVERIFY(lib.Unload());
    QVERIFY(!lib.Symbol("Ordlib_Name"));
}

// The folder, a leading lib and everything from .so on are dropped: libheronnet.so.1.2 gives
// heronnet. A lib at the end of a longer name stays, and so does a name that is nothing but lib,
// where dropping it would leave no prefix.
void TestPlatform::ordinalPrefixOfFileNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("lib and suffix") << "SDK/Corvid/libCorvid.so" << "Corvid";
    QTest::newRow("versioned") << "/x/libheronnet.so.1.2" << "heronnet";
    QTest::newRow("no lib") << "Wrenlib.so" << "Wrenlib";
    QTest::newRow("only lib") << "lib.so" << "lib";
}

void TestPlatform::ordinalPrefixOfFileNames()
{
    QFETCH(QString, path);
    QFETCH(QString, prefix);
    QCOMPARE(CDynLibrary::OrdinalPrefixOf(path), prefix);
}

void TestPlatform::failedLoadReportsAndRestoresFolder()
{
    QTemporaryDir home, broken;
    QFile bad(broken.path() + QStringLiteral("/libBroken.so"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a library");
    // Closing flushes the text, so the loader meets a file that exists but is no library.
    bad.close();
    const QString before = QDir::currentPath();
    CDynLibrary lib;
    QVERIFY(!lib.Load(bad.fileName(), broken.path(), home.path()));
    QVERIFY(!lib.IsLoaded());
    QVERIFY(!lib.ErrorString().isEmpty());
    // The return folder becomes current after a failed load too.
    QCOMPARE(QDir::current().canonicalPath(), QDir(home.path()).canonicalPath());
    QVERIFY(!lib.Symbol("x"));
    QVERIFY(!lib.Ordinal(1));
    CDynLibrary missing;
    QVERIFY(!missing.Load(broken.path() + QStringLiteral("/libNothing.so")));
    // home is deleted when the function ends, so the process must not be left standing in it.
    QDir::setCurrent(before);
}

void TestPlatform::debugPrintCutsAt255()
{
    std::vector<std::string> lines;
    DebugSink previous = SetDebugSink([&](const std::string& s) { lines.push_back(s); });
    const std::string longText(300, 'x');
    QCOMPARE(DebugPrint("%s", longText.c_str()), 0);
    DebugPrint("device %d at %s", 17, "10.0.0.1");
    // The sink holds a reference to lines, so it must be replaced before lines goes out of scope.
    SetDebugSink(previous);
    QCOMPARE(int(lines.size()), 2);
    // The 300 characters are cut to 255, and the call above still returned 0.
    QCOMPARE(int(lines[0].size()), 255);
    QCOMPARE(lines[1], std::string("device 17 at 10.0.0.1"));
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
