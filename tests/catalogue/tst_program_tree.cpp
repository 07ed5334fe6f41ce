// The target that gathers the program tree (vantor_program, what
// ./scripts/run builds), read from the build's own graph with ninja's tools:
//   - every file the build lays into dist/ is made by it, among them what
//     ./scripts/run starts and what the client loads (the libraries that
//     SDKInfo.xml lists, the backup program, the remote-configuration and
//     DDNS libraries, the libraries the client links beside it), and it lays
//     out Language/ and Resources/;
//   - it compiles and links no test, benchmark or fuzzer, and nothing links
//     the test library;
//   - after the build those files are there;
//   - every target that starts the program from a copy of the tree (the
//     end-to-end tests) builds all of it when built alone, and every
//     tst_e2e_* target is such a target;
//   - vantor_tests, what the address-sanitizer pass builds, makes the
//     program of every test ctest runs and no benchmark or tool beside them.
#include <QtTest>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

const QString kBuild = QStringLiteral(VANTOR_BINARY_DIR);
const QString kSource = QStringLiteral(VANTOR_SOURCE_DIR);
const QString kDist = QStringLiteral(VANTOR_DIST_DIR);

// The output of one ninja tool run in the build folder; empty on failure.
QStringList Ninja(const QStringList& tool, QString* error)
{
    QProcess ninja;
    ninja.setWorkingDirectory(kBuild);
    ninja.start(QStringLiteral(VANTOR_MAKE_PROGRAM), QStringList{"-C", kBuild, "-t"} + tool);
    if (!ninja.waitForFinished(120000) || ninja.exitStatus() != QProcess::NormalExit || ninja.exitCode() != 0) {
        *error = QStringLiteral("ninja -t %1: %2").arg(tool.join(' '), QString::fromLocal8Bit(ninja.readAllStandardError()));
        return {};
    }
    return QString::fromLocal8Bit(ninja.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The files under dist/ that SDKInfo.xml names: adapters, their companions
// and the players, relative to dist/.
QStringList CatalogueFiles(QString* error)
{
    QFile f(kDist + QStringLiteral("/bin/SDK/SDKInfo.xml"));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.fileName() + QStringLiteral(" cannot be read");
        return {};
    }
    static const QRegularExpression entry(QStringLiteral("<(?:NetSDKName|Filepath|PlaySDKName) path=\"([^\"]+)\""));
    QStringList files;
    auto it = entry.globalMatch(QString::fromUtf8(f.readAll()));
    while (it.hasNext())
        files << QStringLiteral("bin/SDK/") + it.next().captured(1);
    if (files.isEmpty())
        *error = f.fileName() + QStringLiteral(" lists no library");
    return files;
}

// The programs under the build folder that the tests ctest runs start (the
// test's program, or the one a display wrapper starts), relative to the
// build, each with the first test that runs it; read from the build's test
// files, which name them whether or not they are built yet.
QMap<QString, QString> TestPrograms(QString* error)
{
    QMap<QString, QString> programs;
    static const QRegularExpression test(QStringLiteral("^add_test\\(\\[=\\[([^\\]]+)\\]=\\] (.*)\\)$"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression argument(QStringLiteral("\"([^\"]*)\""));
    int tests = 0;
    QDirIterator it(kBuild, {QStringLiteral("CTestTestfile.cmake")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly)) {
            *error = f.fileName() + QStringLiteral(" cannot be read");
            return {};
        }
        auto tm = test.globalMatch(QString::fromUtf8(f.readAll()));
        while (tm.hasNext()) {
            const QRegularExpressionMatch t = tm.next();
            ++tests;
            auto am = argument.globalMatch(t.captured(2));
            while (am.hasNext()) {
                const QString arg = am.next().captured(1);
                if (arg.startsWith(kBuild + '/') && !programs.contains(arg.mid(kBuild.size() + 1)))
                    programs.insert(arg.mid(kBuild.size() + 1), t.captured(1));
            }
        }
    }
    if (tests == 0)
        *error = QStringLiteral("no test found in the CTestTestfile.cmake files of ") + kBuild;
    return programs;
}

} // namespace

class TestProgramTree : public QObject
{
    Q_OBJECT

    QStringList m_commands;
    QSet<QString> m_made;    // what the target's link commands write, relative to the build

private slots:
    void initTestCase()
    {
        if (QStringLiteral(VANTOR_GENERATOR) != QLatin1String("Ninja"))
            QSKIP("the program tree's graph is read with ninja's tools");
        QString error;
        m_commands = Ninja({"commands", "vantor_program"}, &error);
        QVERIFY2(!m_commands.isEmpty(), qPrintable(error));
        static const QRegularExpression output(QStringLiteral(" -o (\\S+)"));
        for (const QString& c : m_commands) {
            auto it = output.globalMatch(c);
            while (it.hasNext()) {
                QString path = it.next().captured(1);
                if (path.startsWith(kBuild + '/'))
                    path = path.mid(kBuild.size() + 1);
                m_made.insert(path);
            }
        }
    }

    void makesEveryFileOfTheTree()
    {
        const QString distPrefix = QDir(kBuild).relativeFilePath(kDist) + '/';
        // Every output of the whole build that lies in dist/.
        QString error;
        const QStringList all = Ninja({"targets", "all"}, &error);
        QVERIFY2(!all.isEmpty(), qPrintable(error));
        QStringList inTree;
        for (const QString& line : all) {
            const QString path = line.section(QStringLiteral(": "), 0, 0);
            if (path.startsWith(distPrefix))
                inTree << path.mid(distPrefix.size());
        }
        // What ./scripts/run starts and what the client loads by name or links.
        QStringList needed = {"bin/Vantor3",          "bin/vantor_simprofile", "bin/devsim",
                              "bin/Larder3",          "bin/libTabard.so",      "bin/libBeacon.so",
                              "bin/libViewPane.so",   "bin/libLoadmeter.so"};
        const QStringList catalogue = CatalogueFiles(&error);
        QVERIFY2(!catalogue.isEmpty(), qPrintable(error));
        QVERIFY(catalogue.contains(QStringLiteral("bin/SDK/RavnSDK/libRavnSDK.so")));
        QVERIFY(catalogue.contains(QStringLiteral("bin/SDK/PlaySDK/libPlaySDK.so")));
        needed += catalogue;
        for (const QString& f : needed)
            QVERIFY2(inTree.contains(f), qPrintable(f + QStringLiteral(" is not an output of the build in dist/")));

        QStringList missing;
        for (const QString& f : inTree)
            if (!m_made.contains(distPrefix + f))
                missing << f;
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not made by vantor_program: ") + missing.join(' ')));

        // Language/, Resources/ and the first administrator beside bin/.
        auto runs = [&](const QString& what) {
            for (const QString& c : m_commands)
                if (c.contains(what))
                    return true;
            return false;
        };
        QVERIFY(runs(QStringLiteral("copy_directory ") + kSource + QStringLiteral("/resources/Language")));
        QVERIFY(runs(QStringLiteral("copy_directory ") + kSource + QStringLiteral("/resources/Resources")));
        QVERIFY(m_made.contains(QStringLiteral("app/vantor_firstuser")));

        // Built: the files are there, and the default scenario that
        // ./scripts/run hands to the simulator.
        for (const QString& f : needed + QStringList{"bin/devsim-scenario.json", "Language/English.ini"})
            QVERIFY2(QFile::exists(kDist + '/' + f), qPrintable(f + QStringLiteral(" is missing from dist/")));
    }

    void buildsNoTest()
    {
        const QStringList sourceAreas = {kSource + "/tests/", kSource + "/bench/", kSource + "/fuzz/"};
        for (const QString& c : m_commands) {
            for (const QString& area : sourceAreas)
                QVERIFY2(!c.contains(area), qPrintable(QStringLiteral("builds from %1: %2").arg(area, c.left(300))));
            QVERIFY2(!c.contains(QLatin1String("Qt5Test")), qPrintable(QStringLiteral("links QtTest: ") + c.left(300)));
        }
        for (const QString& made : m_made)
            for (const char* area : {"tests/", "bench/", "fuzzers/"})
                QVERIFY2(!made.startsWith(QLatin1String(area)), qPrintable(QStringLiteral("makes ") + made));
        // The whole build is much larger: the gathering leaves tests out.
        QString error;
        const QStringList all = Ninja({"commands", "all"}, &error);
        QVERIFY2(!all.isEmpty(), qPrintable(error));
        int testLinks = 0;
        for (const QString& c : all)
            testLinks += c.contains(QLatin1String(" -o tests/")) ? 1 : 0;
        QVERIFY(testLinks > 0);
    }

    void treeTestsBuildTheWholeTree()
    {
        const QStringList treeTests =
            QStringLiteral(VANTOR_PROGRAM_TREE_TESTS).split(QLatin1Char(','), Qt::SkipEmptyParts);
        QVERIFY(!treeTests.isEmpty());
        QString error;
        const QStringList all = Ninja({"targets", "all"}, &error);
        QVERIFY2(!all.isEmpty(), qPrintable(error));
        for (const QString& line : all) {
            const QString name = line.section(QStringLiteral(": "), 0, 0);
            if (name.startsWith(QLatin1String("tst_e2e_")) && !name.contains(QLatin1Char('/'))
                && !name.contains(QLatin1String("_autogen")))
                QVERIFY2(treeTests.contains(name),
                         qPrintable(name + QStringLiteral(" starts the program but is no vantor_program_tree_test")));
        }
        static const QRegularExpression output(QStringLiteral(" -o (\\S+)"));
        for (const QString& target : treeTests) {
            const QStringList commands = Ninja({"commands", target}, &error);
            QVERIFY2(!commands.isEmpty(), qPrintable(error));
            const QSet<QString> built(commands.begin(), commands.end());
            QStringList missing;
            for (const QString& c : m_commands) {
                if (built.contains(c))
                    continue;
                const QRegularExpressionMatch m = output.match(c);
                missing << (m.hasMatch() ? m.captured(1) : c.left(120));
            }
            // Named by the files of the tree first.
            const QString distPrefix = QDir(kBuild).relativeFilePath(kDist) + '/';
            std::stable_partition(missing.begin(), missing.end(),
                                  [&](const QString& m) { return m.startsWith(distPrefix) || m.startsWith(kDist); });
            QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 built alone leaves out: %2")
                                                      .arg(target, missing.mid(0, 8).join(QLatin1Char(' ')))));
        }
    }

    void testsTargetBuildsEveryTest()
    {
        QString error;
        const QMap<QString, QString> programs = TestPrograms(&error);
        QVERIFY2(!programs.isEmpty(), qPrintable(error));
        const QStringList commands = Ninja({"commands", "vantor_tests"}, &error);
        QVERIFY2(!commands.isEmpty(), qPrintable(error.isEmpty() ? QStringLiteral("vantor_tests builds nothing") : error));
        static const QRegularExpression output(QStringLiteral(" -o (\\S+)"));
        QSet<QString> made;
        for (const QString& c : commands) {
            auto it = output.globalMatch(c);
            while (it.hasNext()) {
                QString path = it.next().captured(1);
                if (path.startsWith(kBuild + '/'))
                    path = path.mid(kBuild.size() + 1);
                made.insert(path);
            }
        }
        QStringList missing;
        for (auto it = programs.begin(); it != programs.end(); ++it)
            if (!made.contains(it.key()))
                missing << QStringLiteral("%1 (%2)").arg(it.key(), it.value());
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("vantor_tests does not make: ") + missing.join(' ')));
        // Nothing that no test runs: the benchmarks and the tools.
        for (const QString& path : made)
            for (const char* area : {"bench/", "tools/"})
                QVERIFY2(!path.startsWith(QLatin1String(area)), qPrintable(QStringLiteral("vantor_tests makes ") + path));
        // The end-to-end tests' program tree among it.
        for (const QString& c : m_commands)
            QVERIFY2(commands.contains(c), qPrintable(QStringLiteral("vantor_tests leaves out: ") + c.left(200)));
    }
};

QTEST_GUILESS_MAIN(TestProgramTree)
#include "tst_program_tree.moc"
