// The one write path of every kept file: on a full drive the old file stays
// byte for byte and the cause is told; settings files written through it
// read back in QSettings as they were meant.

#include <QtTest>

#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <tinyxml.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FileCause.h"
#include "core/SettingsFile.h"
#include "core/XMLDeviceInfo.h"
#include "core/XmlHelpers.h"
#include "platform/FileAccess.h"
#include "tests/common/SmallDrive.h"

namespace {

// A file that does not open reads as "<missing>", so a comparison tells a lost file from an empty
// one, and the failure message shows which it was.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// QVERIFY and QCOMPARE return only from this helper. A failed write is recorded against the
// running test, but the calling case goes on to its next line.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// The names in a folder but the filler.
QStringList Names(const QString& folder)
{
    // Hidden files are listed too, so a temporary file whose name begins with a dot would show up
    // in the comparisons. Folders are left out, which is why the folder "c" in
    // writesTogetherPutBack never counts.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(QStringLiteral("filler"));
    return names;
}

// A writer of one kind of kept file: writes new content over `path` and
// says whether it did; `cause` takes the cause it reports.
using Writer = std::function<bool(const QString& path, FileCause* cause)>;

} // namespace

// This lets a Writer travel in a QVariant, which a column of test data needs. The macro has to
// stand at global scope, hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Writer)

class TestFileWrite : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls a slot ending in _data first and then runs the slot of the same name once for
    // each row it added.
    void fullDriveKeepsTheOldFile_data();
    void fullDriveKeepsTheOldFile();
    void rightsAndLinksAreKept();
    void settingsReadBackAsWritten_data();
    void settingsReadBackAsWritten();
    void settingsEditKeepsTheOtherKeys();
    void editsInOneTickReadBack();
    void writesTogetherPutBack_data();
    void writesTogetherPutBack();
};

// Three files written together, the third refused: every one is put back as
// it was (one that was not there is gone again) with its rights, no other
// file is left; without a failure the writes stand and nothing else is left.
void TestFileWrite::writesTogetherPutBack_data()
{
    QTest::addColumn<QString>("there");   // which of a, b, c were there before ("ab": a and b)
    QTest::addColumn<bool>("refused");    // c's write refused (a folder stands in its place)
    QTest::addColumn<bool>("putBack");
    QTest::newRow("none there, refused") << "" << true << true;
    QTest::newRow("all there but c, refused") << "ab" << true << true;
    // The word "nested" in the row's name is not just a label: the test looks for it and then
    // writes b and c inside a second, inner group.
    QTest::newRow("a there, refused, nested") << "a" << true << true;
    QTest::newRow("all there, written, kept") << "ab" << false << false;
    // Here no write fails and PutBack is still called, so going back does not depend on a refusal:
    // a and b were not there before and must be gone again.
    QTest::newRow("none there, written, put back") << "" << false << true;
}

void TestFileWrite::writesTogetherPutBack()
{
    QFETCH(QString, there);
    QFETCH(bool, refused);
    QFETCH(bool, putBack);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();
    QMap<QString, QByteArray> before;
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
        if (!there.contains(name))
            continue;
        WriteBytes(folder + '/' + name, "old " + name.toUtf8());
        // The mode is set by hand so that a put back which only restored the bytes, in a freshly
        // made file with default rights, would be noticed.
        QVERIFY(::chmod((folder + '/' + name).toUtf8().constData(), 0640) == 0);
        before.insert(name, "old " + name.toUtf8());
    }
    if (refused)
        QVERIFY(QDir(folder).mkdir(QStringLiteral("c")));
    // Taken before the first write: this is the list of files the folder must return to when the
    // group is put back.
    const QStringList names = Names(folder);
    // The write is given no group. It joins the one in force through WriteTogether itself, which
    // is why the order of the scopes below matters.
    auto write = [&](const char* name) {
        const QByteArray path = (folder + '/' + name).toUtf8();
        return XmlHelpers::WriteFileAtomically(path.constData(), "new", 3);
    };
    {
        // The group covers the writes made while it lives. If it ends without PutBack, they stand,
        // as the row "all there, written, kept" checks.
        XmlHelpers::WriteTogether together;
        QVERIFY(write("a"));
        bool last = false;
        if (QByteArray(QTest::currentDataTag()).contains("nested")) {
            // The inner group is gone by the time PutBack is called on the outer one, so b can
            // only be undone if its record was handed on. In this row b was not there before and
            // must vanish.
            XmlHelpers::WriteTogether inner; // hands b to the outer group as it ends
            QVERIFY(write("b"));
            last = write("c");
        } else {
            QVERIFY(write("b"));
            last = write("c");
        }
        // Only c can be refused, as a and b were verified above. The result is kept in a variable
        // because c is written in two different branches.
        QCOMPARE(last, !refused);
        // PutBack has to run while the group is alive. An empty list is the result of a put back
        // in which nothing went wrong.
        if (putBack)
            QCOMPARE(together.PutBack(), std::vector<std::string>());
    }
    // Each of a and b has one of three ends: "new" if the writes stand, the old bytes and rights
    // if it was there before, or no file at all. In the row with "ab" set and a refusal, a must
    // read "old a" again.
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
        const QString path = folder + '/' + name;
        if (!putBack) {
            QCOMPARE(ReadBytes(path), QByteArray("new"));
        } else if (before.contains(name)) {
            QCOMPARE(ReadBytes(path), before.value(name));
            struct stat st {};
            QVERIFY(::stat(path.toUtf8().constData(), &st) == 0);
            // The mask 07777 drops the file type from st_mode and keeps the permission bits, so
            // the value can be compared with the one given to chmod.
            QCOMPARE(int(st.st_mode & 07777), 0640);
        } else {
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        }
    }
    const QStringList after = Names(folder);
    if (!putBack) {
        // Starts from the files of before and adds those the group newly made. In the row that
        // keeps its writes, a and b were there and c is now a plain file, so a, b, c is expected
        // and a leftover of another name fails the comparison.
        QStringList expected = names;
        for (const char* name : {"a", "b", "c"})
            if (!expected.contains(QLatin1String(name)) && QFileInfo(folder + '/' + name).isFile())
                expected << QLatin1String(name);
        // Names returns its list sorted by name, so the names added at the end have to be put in
        // order before comparing.
        expected.sort();
        QCOMPARE(after, expected);
    } else {
        QCOMPARE(after, names); // no held copy or temporary file left
    }
    // No group may stay in force after its scope. If one did, the writes of later cases would be
    // taken into it.
    QVERIFY(!XmlHelpers::WriteTogether::Current());
}

// Each row is one way a kept file gets written, together with the content it has before. The
// writers differ in how they report the cause, but the test treats them alike: false with a cause
// on failure, true with None on success.
void TestFileWrite::fullDriveKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<Writer>("writer");

    const QByteArray catalogue = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Root>\n    <Group ID=\"1\" Name=\"Hall\" />\n</Root>\n";
    // The new content is smaller than the old, 500 bytes against 3000. Written in place it could
    // fit even on a full drive, so this row fails unless the new bytes need room of their own.
    QTest::newRow("bytes") << "file.bin" << QByteArray(3000, 'x') << Writer([](const QString& path, FileCause* cause) {
        const QByteArray fresh(500, 'n');
        return XmlHelpers::WriteFileAtomically(path.toUtf8().constData(), fresh.constData(), size_t(fresh.size()),
                                               cause);
    });
    QTest::newRow("store document") << "store.xml" << catalogue << Writer([](const QString& path, FileCause* cause) {
        TiXmlDocument doc;
        // LinkEndChild hands the node over to its parent, so the declaration, the root and the
        // groups are freed with doc and must not be deleted here.
        doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
        TiXmlElement* root = new TiXmlElement("Root");
        for (int i = 0; i < 40; ++i) {
            TiXmlElement* g = new TiXmlElement("Group");
            g->SetAttribute("ID", i);
            g->SetAttribute("Name", "A group with a longer name");
            root->LinkEndChild(g);
        }
        doc.LinkEndChild(root);
        // SaveDocument is given no place for a cause, so the writer takes it from
        // LastWriteFailure. That record has to be back at None after a successful save, or the
        // second half of the test fails.
        const bool ok = XmlHelpers::SaveDocument(doc, path.toUtf8().constData(), false);
        *cause = XmlHelpers::LastWriteFailure().cause;
        return ok;
    });
    const QByteArray devices = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"2\" />\n<OrgInfo>\n"
                               "    <Org ID=\"1\" OrgID=\"1\" OrgName=\"Devices\" OrgType=\"0\" />\n</OrgInfo>\n";
    QTest::newRow("catalogue") << "data.xml" << devices << Writer([](const QString& path, FileCause* cause) {
        XMLDeviceInfo info;
        // Returning here leaves cause at the None the test set, so a file that does not load
        // cannot pass for a full drive: the comparison with Full fails.
        if (info.Load(path.toUtf8()) != XML_OK)
            return false;
        for (int i = 0; i < 40; ++i) {
            ORG_INFO org;
            // The IDs run from 100 to 139, clear of the entry with ID 1 that the file already
            // holds.
            org.ID = 100 + i;
            XmlHelpers::CopyText(org.OrgName, "A group with a longer name");
            info.AddGroup(org);
        }
        const bool ok = info.Save() == XML_OK;
        *cause = XmlHelpers::LastWriteFailure().cause;
        return ok;
    });
    QTest::newRow("settings") << "Config.ini" << QByteArray("[Login]\nUser=admin\nAutoLogin=true\n")
                              << Writer([](const QString& path, FileCause* cause) {
                                     // The edit reads the file first and writes it as a whole in
                                     // Commit. The title of 600 characters makes the result far
                                     // longer than the old text.
                                     SettingsFile::Edit ini(path);
                                     ini.setValue(QStringLiteral("Login/AutoLogin"), false);
                                     ini.setValue(QStringLiteral("Basic/Title"), QString(600, QLatin1Char('t')));
                                     return ini.Commit(cause);
                                 });
    QTest::newRow("copy") << "picture.png" << QByteArray(2000, 'p') << Writer([](const QString& path, FileCause* cause) {
        // The source lies beside the drive's folder, not on the drive: for dir/drive/picture.png
        // it is dir/source.bin. A full drive therefore hinders the copy and not the making of its
        // source.
        const QString source = QFileInfo(path).absolutePath() + QStringLiteral("/../source.bin");
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(8000, 's')) != 8000)
            return false;
        // Closing flushes what QFile still buffers. Without it the copy could read a source
        // shorter than 8000 bytes.
        f.close();
        // The copy returns an error number, 0 for success, which is turned into a cause. For 0
        // that cause has to be None.
        const int error = CopyFileWhole(source.toUtf8().constData(), path.toUtf8().constData());
        *cause = CauseOfError(error);
        return error == 0;
    });
}

void TestFileWrite::fullDriveKeepsTheOldFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, old);
    QFETCH(Writer, writer);
    if (!SmallDrive::Unavailable().isEmpty())
        QSKIP(qPrintable(SmallDrive::Unavailable()));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Declared after dir, so it is destroyed first, while the folder it is mounted on still
    // exists.
    SmallDrive::Drive drive;
    const QString folder = dir.filePath(QStringLiteral("drive"));
    QVERIFY2(drive.Mount(folder, 256), qPrintable(drive.Error()));
    const QString path = folder + QLatin1Char('/') + name;
    // The old file has to be written before the drive is filled, as afterwards there would be no
    // room for it.
    WriteBytes(path, old);
    const QStringList before = Names(folder);

    QVERIFY(drive.Fill());
    FileCause cause = FileCause::None;
    QVERIFY2(!writer(path, &cause), "a write the drive cannot hold was reported as done");
    QCOMPARE(cause, FileCause::Full);
    QCOMPARE(ReadBytes(path), old);
    QCOMPARE(Names(folder), before); // no temporary file left behind
    // The copy reports through its return value and not through LastWriteFailure, so its row is
    // excused from this check.
    QCOMPARE(XmlHelpers::LastWriteFailure().cause == FileCause::Full || name == "picture.png", true);

    // Once there is room the same write goes through whole.
    drive.Empty();
    // Preset to the wrong value, so the None expected below proves that the writer set the cause
    // on success instead of leaving it alone.
    cause = FileCause::Full;
    QVERIFY(writer(path, &cause));
    QCOMPARE(cause, FileCause::None);
    QVERIFY(ReadBytes(path) != old);
    // The same names as before the failure: the successful write left no temporary file either,
    // and the file itself is still there.
    QCOMPARE(Names(folder), before);
}

void TestFileWrite::rightsAndLinksAreKept()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kept.xml"));
    WriteBytes(path, "old");
    // A mode narrower than the usual default. A write that replaces the file by a new one has to
    // carry it over, or a private file would become readable to others.
    QVERIFY(::chmod(path.toUtf8().constData(), 0600) == 0);
    QVERIFY(XmlHelpers::WriteFileAtomically(path.toUtf8().constData(), "new", 3));
    QCOMPARE(ReadBytes(path), QByteArray("new"));
    struct stat st {};
    QVERIFY(::stat(path.toUtf8().constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);

    // A link stays a link; the file it names takes the bytes.
    const QString link = dir.filePath(QStringLiteral("link.xml"));
    QVERIFY(QFile::link(path, link));
    // Renaming a new file onto the link would replace the link itself and leave the old bytes in
    // kept.xml. The two checks below catch both halves of that.
    QVERIFY(XmlHelpers::WriteFileAtomically(link.toUtf8().constData(), "through", 7));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(ReadBytes(path), QByteArray("through"));

    // A folder that is not there: told as a failure, nothing made.
    const QString lost = dir.filePath(QStringLiteral("gone/file.xml"));
    FileCause cause = FileCause::None;
    QVERIFY(!XmlHelpers::WriteFileAtomically(lost.toUtf8().constData(), "x", 1, &cause));
    QVERIFY(cause != FileCause::None);
    // The record names the path as the caller gave it, although no file could be made there.
    QCOMPARE(QString::fromStdString(XmlHelpers::LastWriteFailure().path), lost);
}

void TestFileWrite::settingsReadBackAsWritten_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected"); // as QSettings gives it back

    // An INI file holds text without types, so a value may come back in another type than it went
    // in: true is expected as the string "true". Hence the separate column.
    auto row = [](const char* name, const QString& key, const QVariant& value, const QVariant& expected) {
        QTest::newRow(name) << key << value << expected;
    };
    row("plain", "Login/User", QString("admin"), QString("admin"));
    row("bool", "Login/AutoLogin", true, QString("true"));
    row("int", "Storage/MiniLimitSpace", 1024, QString("1024"));
    // 4000000000 is beyond the largest signed 32-bit number, 2147483647, so writing it as an int
    // would turn it negative.
    row("uint", "Time/isCheck", uint(4000000000u), QString("4000000000"));
    row("empty", "Basic/Title", QString(), QString());
    // QSettings splits an unquoted value at its commas into a list, so this text has to be quoted
    // to come back as one string.
    row("comma", "Basic/Title", QString("Hall, east"), QString("Hall, east"));
    row("semicolon equals", "Basic/Title", QString("a;b=c"), QString("a;b=c"));
    row("quotes backslash", "Storage/PicturePath", QString("C:\\pics \"new\""), QString("C:\\pics \"new\""));
    // Blanks at the ends of an unquoted value are trimmed on reading, so these too need quotes.
    row("blanks around", "Basic/Title", QString("  spaced  "), QString("  spaced  "));
    // A leading @ opens a typed value such as @ByteArray(...) in QSettings, so a plain one has to
    // be marked as text.
    row("at sign", "Basic/Title", QString("@home"), QString("@home"));
    // The literal is split so that the C++ compiler does not take the d as a further digit of
    // \x01.
    row("control characters", "Basic/Title", QString("a\tb\nc\x01" "d"), QString("a\tb\nc\x01" "d"));
    // The file format has the same trap: an escape for character 1 directly followed by "fe" would
    // be read as one longer hex number. The writer has to keep them apart.
    row("escape then hex digit", "Basic/Title", QString("x\x01" "fe"), QString("x\x01" "fe"));
    row("unicode", "Basic/Title", QString::fromUtf8("Überwachung 監視 😀"), QString::fromUtf8("Überwachung 監視 😀"));
    row("key without group", "Loose", QString("v"), QString("v"));
    // QSettings keeps keys without a group in the section General, so a group really of that name
    // must be written differently from the row above.
    row("group named General", "General/Key", QString("g"), QString("g"));
    row("key with blank and slash", "Odd group/a key/deeper", QString("k"), QString("k"));
    row("string list", "Basic/List", QStringList{"a", "b, c", ""}, QStringList{"a", "b, c", ""});
    // The length 6 is given because the first byte is zero and would otherwise end the text. The
    // bytes are 0, 1, 255 and "(x)", whose brackets also occur in the form QSettings uses for byte
    // arrays.
    row("byte array", "Basic/Bytes", QByteArray("\x00\x01\xff(x)", 6), QByteArray("\x00\x01\xff(x)", 6));
}

void TestFileWrite::settingsReadBackAsWritten()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Config.ini"));
    QMap<QString, QVariant> keys;
    keys.insert(key, value);
    // A neighbour with a plain value: if the tested value were escaped wrongly, it could damage
    // the line of this one.
    keys.insert(QStringLiteral("Login/Other"), QStringLiteral("stays"));
    const QByteArray bytes = SettingsFile::Serialize(keys);
    WriteBytes(path, bytes);

    QSettings ini(path, QSettings::IniFormat);
    // Has to be set before the first value is read, since it decides how the bytes are decoded.
    ini.setIniCodec("UTF-8");
    QCOMPARE(ini.status(), QSettings::NoError);
    QCOMPARE(ini.value(key), expected);
    QCOMPARE(ini.value(QStringLiteral("Login/Other")).toString(), QStringLiteral("stays"));
    // A value that broke out of its line would show up as an extra key.
    QCOMPARE(ini.allKeys().size(), 2);

    // A reader that names no codec takes it back the same.
    const QString plain = dir.filePath(QStringLiteral("Plain.ini"));
    // A second path is used because QSettings shares its parsed copy of a file within the process.
    // The same path could be answered from the reading above.
    WriteBytes(plain, bytes);
    QSettings noCodec(plain, QSettings::IniFormat);
    QCOMPARE(noCodec.value(key), expected);

    // What is read back is written back the same.
    QCOMPARE(SettingsFile::Serialize(SettingsFile::ReadAll(path)), bytes);
}

void TestFileWrite::settingsEditKeepsTheOtherKeys()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Config.ini"));
    {
        // The start is written by QSettings itself, in a scope of its own: its destructor writes
        // the file, which has to be on disk before the edit reads it.
        QSettings ini(path, QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        ini.setValue(QStringLiteral("Basic/Title"), QStringLiteral("Control room, east"));
        ini.setValue(QStringLiteral("Login/User"), QStringLiteral("admin"));
        ini.setValue(QStringLiteral("Login/PW"), QStringLiteral("cipher"));
        // Its name begins with that of the removed key Login/PW, so a removal by mere prefix would
        // take it along.
        ini.setValue(QStringLiteral("Login/PWUser"), QStringLiteral("admin"));
        ini.setValue(QStringLiteral("UIStyle/OEMType"), QStringLiteral("OEM_Marbeck"));
        ini.setValue(QStringLiteral("Gone/A"), 1);
        ini.setValue(QStringLiteral("Gone/B"), 2);
    }
    SettingsFile::Edit edit(path);
    edit.setValue(QStringLiteral("Login/AutoLogin"), true);
    edit.remove(QStringLiteral("Login/PW"));
    // Gone is a group, not a key: removing it has to take both Gone/A and Gone/B.
    edit.remove(QStringLiteral("Gone"));
    // The edit answers with its own changes before anything is written.
    QCOMPARE(edit.value(QStringLiteral("Login/AutoLogin")).toBool(), true);
    QVERIFY(!edit.contains(QStringLiteral("Login/PW")));
    QVERIFY(edit.Commit());

    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    QCOMPARE(ini.value(QStringLiteral("Basic/Title")).toString(), QStringLiteral("Control room, east"));
    QCOMPARE(ini.value(QStringLiteral("Login/User")).toString(), QStringLiteral("admin"));
    QCOMPARE(ini.value(QStringLiteral("Login/PWUser")).toString(), QStringLiteral("admin"));
    QCOMPARE(ini.value(QStringLiteral("UIStyle/OEMType")).toString(), QStringLiteral("OEM_Marbeck"));
    QCOMPARE(ini.value(QStringLiteral("Login/AutoLogin")).toBool(), true);
    QVERIFY(!ini.contains(QStringLiteral("Login/PW")));
    QVERIFY(!ini.contains(QStringLiteral("Gone/A")));
    QVERIFY(!ini.contains(QStringLiteral("Gone/B")));
    QVERIFY(SettingsFile::Check(path) == SettingsFile::State::Readable);
}

// Two writes of a settings file within one tick of the file clock, of the
// same size: every reader (and the next edit, which starts from what the
// file holds) sees the second. Qt's settings keep a parsed copy of a file
// for as long as its size and time stay the same.
void TestFileWrite::editsInOneTickReadBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Config.ini"));
    for (int round = 0; round < 200; ++round) {
        // The first value runs from 1000 to 1199 and the second, below, from 9999 down to 9800.
        // Both have four digits, so the file keeps its size, and they are never equal.
        const QString value = QString::number(1000 + round % 9000);
        SettingsFile::Edit first(path);
        first.setValue(QStringLiteral("Storage/MiniLimitSpace"), value);
        first.setValue(QStringLiteral("Login/Other"), round);
        QVERIFY(first.Commit());
        {
            // This reader is needed for the test: it makes Qt parse and keep the first version,
            // which the second reader would get again if size and time looked unchanged.
            QSettings reader(path, QSettings::IniFormat);
            QCOMPARE(reader.value(QStringLiteral("Storage/MiniLimitSpace")).toString(), value);
        }
        const QString next = QString::number(9999 - round % 9000);
        // Does not set Login/Other, so the round number checked below can only come from what this
        // edit read from the file.
        SettingsFile::Edit second(path);
        second.setValue(QStringLiteral("Storage/MiniLimitSpace"), next);
        QVERIFY(second.Commit());
        {
            QSettings reader(path, QSettings::IniFormat);
            QCOMPARE(reader.value(QStringLiteral("Storage/MiniLimitSpace")).toString(), next);
            QCOMPARE(reader.value(QStringLiteral("Login/Other")).toInt(), round);
        }
    }
}

SMALL_DRIVE_TEST_GUILESS_MAIN(TestFileWrite)
#include "test_filewrite.moc"
