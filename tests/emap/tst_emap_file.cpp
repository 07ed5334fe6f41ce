// The map file and the picture dialog: map.info fixtures read and written
// back byte for byte; files that cannot be read (cut before anything stood
// whole, not XML, of another root) give the skeleton and are kept aside before the first save replaces
// them; readable files lacking a
// part get it, and new picture ids go past the highest; picture files are
// read whole only up to 64 megapixels; the picture dialog's checks, copies
// under a name of their own and its prompts; the page's Save and the
// dialog's first picture refused by a full drive leave no maps folder.
#include "EmapTestUtil.h"
#include "tests/common/LogNotices.h"
#include "tests/common/SmallDrive.h"

#include "core/FileCause.h"
#include "core/XmlHelpers.h"
#include "pages/emap/EMapEditPage.h"
#include "pages/emap/EditMapSources.h"
#include "pages/emap/MapScene.h"

#include "ui_EMapEditPage.h"
#include "ui_EditMapSources.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

using namespace EmapTest;

namespace {

uint32_t Crc32(const QByteArray& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims w x h pixels.
QByteArray PngClaiming(int w, int h)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    Picture(4, 4).save(&buffer, "PNG");
    // IHDR: length (4) "IHDR" (4) at 8, width at 16, height at 20, CRC at 29.
    auto put32 = [&png](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    put32(16, uint32_t(w));
    put32(20, uint32_t(h));
    put32(29, Crc32(png.mid(12, 17)));
    return png;
}

QByteArray DataFile(const char* name) { return ReadText(QStringLiteral(VANTOR_TEST_DATA_DIR "/") + name); }

// Every folder and file below `folder` but the small drive's filler, each
// file with its bytes.
QMap<QString, QByteArray> Entries(const QString& folder)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() != QLatin1String("filler"))
            entries.insert(path.mid(folder.size() + 1), it.fileInfo().isDir() ? QByteArray("<folder>") : ReadText(path));
    }
    return entries;
}

} // namespace

class TestEmapFile : public QObject
{
    Q_OBJECT

    EmapTest::Fixture m_fx;

private slots:
    void init() { QVERIFY(m_fx.Open()); }
    void cleanup() { m_fx.Close(); }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("two maps") << "two-maps.info";
        QTest::newRow("declaration, escapes, negative places, an unknown child") << "declared.info";
        QTest::newRow("skeleton") << "skeleton.info";
    }
    void roundTrip()
    {
        QFETCH(QString, fixture);
        const QByteArray bytes = DataFile(fixture.toUtf8().constData());
        QVERIFY(!bytes.isEmpty());
        QVERIFY(WriteText(m_fx.MapInfo(), bytes));
        TiXmlDocument doc;
        XmlHelpers::LoadGuard guard;
        QVERIFY(MapFile::Load(doc, m_fx.MapInfo(), &guard));
        QCOMPARE(Print(doc), bytes);
        QVERIFY(MapFile::Save(doc, m_fx.MapInfo(), guard));
        QCOMPARE(ReadText(m_fx.MapInfo()), bytes);
        QVERIFY(!QFile::exists(m_fx.MapInfo() + ".bad"));
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("missing") << false << QByteArray();
        QTest::newRow("empty") << true << QByteArray();
        QTest::newRow("not XML") << true << QByteArray("maps are kept here\n");
        // Cut before anything of a map stood whole (what a cut file still
        // holds is the editor's test).
        QTest::newRow("cut in its root's start tag") << true << DataFile("two-maps.info").left(5);
        QTest::newRow("binary") << true << QByteArray("\x00\x01\xff<EMAPDATA>", 13);
        // Another file saved over it: nothing of a map goes into its root.
        QTest::newRow("another root") << true
                                      << QByteArray("<TVWALL WIDTH=\"800\" HEIGHT=\"600\">\n    <IMGINFO />\n</TVWALL>\n");
    }
    void unreadableFiles()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, bytes);
        if (exists)
            QVERIFY(WriteText(m_fx.MapInfo(), bytes));
        TiXmlDocument doc;
        XmlHelpers::LoadGuard guard;
        QVERIFY(!MapFile::Load(doc, m_fx.MapInfo(), &guard));
        QCOMPARE(Print(doc), DataFile("skeleton.info"));
        // Nothing written by reading; the first save keeps a damaged file aside.
        QCOMPARE(QFile::exists(m_fx.MapInfo()), exists);
        QVERIFY(MapFile::Save(doc, m_fx.MapInfo(), guard));
        QCOMPARE(ReadText(m_fx.MapInfo()), DataFile("skeleton.info"));
        QCOMPARE(QFile::exists(m_fx.MapInfo() + ".bad"), exists);
        if (exists)
            QCOMPARE(ReadText(m_fx.MapInfo() + ".bad"), bytes);
    }

    void missingParts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("repaired");
        const QByteArray img = "        <IMG id=\"10007\" name=\"A\" image=\"a.png\" desc=\"\" parentid=\"0\" />\n";
        QTest::newRow("no GlobalID: the highest picture id")
            << "<EMAPDATA>\n    <IMGINFO>\n" + img + "    </IMGINFO>\n    <MAPINFO />\n</EMAPDATA>\n"
            << "<EMAPDATA>\n    <GlobalID id=\"10007\" />\n    <IMGINFO>\n" + img
                   + "    </IMGINFO>\n    <MAPINFO />\n</EMAPDATA>\n";
        QTest::newRow("GlobalID without id")
            << QByteArray("<EMAPDATA>\n    <GlobalID />\n    <IMGINFO />\n    <MAPINFO />\n</EMAPDATA>\n")
            << DataFile("skeleton.info");
        QTest::newRow("no IMGINFO")
            << QByteArray("<EMAPDATA>\n    <GlobalID id=\"10000\" />\n    <MAPINFO />\n</EMAPDATA>\n")
            << DataFile("skeleton.info");
        QTest::newRow("no MAPINFO")
            << QByteArray("<EMAPDATA>\n    <GlobalID id=\"10000\" />\n    <IMGINFO />\n</EMAPDATA>\n")
            << DataFile("skeleton.info");
        QTest::newRow("root alone") << QByteArray("<EMAPDATA />\n") << DataFile("skeleton.info");
        QTest::newRow("no root element") << QByteArray("<!-- maps -->\n")
                                         << "<!-- maps -->\n" + DataFile("skeleton.info");
    }
    void missingParts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, repaired);
        QVERIFY(WriteText(m_fx.MapInfo(), bytes));
        TiXmlDocument doc;
        MapFile::Load(doc, m_fx.MapInfo());
        QCOMPARE(Print(doc), repaired);
    }

    void highestImageId()
    {
        TiXmlDocument doc;
        doc.Parse("<EMAPDATA><GlobalID id=\"10001\"/><IMGINFO><IMG id=\"10005\"/><X id=\"10009\"/><IMG/>"
                  "<IMG id=\"zz\"/></IMGINFO><MAPINFO/></EMAPDATA>");
        QCOMPARE(MapFile::HighestImageId(MapFile::Section(doc, "IMGINFO")), 10009);
        QCOMPARE(MapFile::HighestImageId(nullptr), MapFile::kFirstGlobalId);
        // Lenient numbers: blanks and a sign, up to the first other character.
        TiXmlElement e("IDEV");
        e.SetAttribute("id", " +12abc");
        qint64 v = 0;
        QVERIFY(MapFile::ReadNumber(&e, "id", &v));
        QCOMPARE(v, qint64(12));
        e.SetAttribute("id", "abc");
        QVERIFY(MapFile::ReadNumber(&e, "id", &v));
        QCOMPARE(v, qint64(0));
        QVERIFY(!MapFile::ReadNumber(&e, "channel", &v));
    }

    void pictureNames_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("safe");
        QTest::newRow("bare") << "floor1.png" << true;
        QTest::newRow("dots inside") << "a.b.png" << true;
        QTest::newRow("parent") << "../x.png" << false;
        QTest::newRow("two dots") << "a..png" << false;
        QTest::newRow("slash") << "sub/x.png" << false;
        QTest::newRow("backslash") << "sub\\x.png" << false;
        QTest::newRow("empty") << "" << false;
    }
    void pictureNames()
    {
        QFETCH(QString, image);
        QFETCH(bool, safe);
        QCOMPARE(MapFile::SafeImageName(image), safe);
        QCOMPARE(MapFile::PicturePath(image).isEmpty(), !safe);
        // A picture beside the maps folder is not shown, though it exists.
        if (image == "../x.png") {
            QVERIFY(WritePicture(CDataManager::Instance()->UserDirectory() + "/x.png", 40, 30));
            CMapScene scene(nullptr, false);
            QVERIFY(!scene.LoadPicture(image));
        }
    }

    void pictureFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        Picture(64, 48).save(&buffer, "PNG");
        QTest::newRow("picture") << png << true;
        QTest::newRow("text") << QByteArray("not a picture") << false;
        QTest::newRow("claims 64 megapixels and one row") << PngClaiming(8000, 8001) << false;
        QTest::newRow("claims 100 megapixels") << PngClaiming(10000, 10000) << false;
    }
    void pictureFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        const QString path = m_fx.tree->Root() + "/picture.png";
        QVERIFY(WriteText(path, bytes));
        QImage image;
        QString problem;
        QCOMPARE(MapFile::ReadPicture(path, &image, &problem), readable);
        QCOMPARE(image.isNull(), !readable);
        QCOMPARE(problem.isEmpty(), readable);
    }

    // The picture dialog: what OK does with what the form holds.
    void pictureDialog_data()
    {
        QTest::addColumn<QString>("source");      // file name below the tree's "outside" folder
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prompt");      // key of the prompt, empty: none
        QTest::addColumn<QString>("copyName");    // m_path after an accepted OK
        QTest::newRow("empty form: the path first") << "" << "" << "Tip.The path of picture is empty!" << "";
        QTest::newRow("no name") << "pic.png" << "" << "Tip.The name of picture is empty!" << "";
        QTest::newRow("blank name passes") << "pic.png" << "   " << "" << "pic.png";
        QTest::newRow("not a picture") << "notes.png" << "N" << "Tip.The picture cannot be used!" << "";
        QTest::newRow("over 64 megapixels") << "huge.png" << "H" << "Tip.The picture cannot be used!" << "";
        QTest::newRow("copied") << "pic.png" << "Hall" << "" << "pic.png";
        QTest::newRow("a name taken by another file") << "taken.png" << "T" << "" << "taken_2.png";
        QTest::newRow("chosen from the maps folder") << "@maps/inplace.png" << "I" << "" << "inplace.png";
        QTest::newRow("two dots in the name") << "a..b.png" << "D" << "" << "a.b.png";
        QTest::newRow("no maps folder") << "pic.png" << "P" << "Tip.The picture could not be copied!" << "";
    }
    void pictureDialog()
    {
        QFETCH(QString, source);
        QFETCH(QString, name);
        QFETCH(QString, prompt);
        QFETCH(QString, copyName);
        const QString outside = m_fx.tree->Root() + "/outside";
        QVERIFY(WritePicture(outside + "/pic.png", 64, 48));
        QVERIFY(WritePicture(outside + "/taken.png", 64, 48, Qt::yellow));
        QVERIFY(WritePicture(outside + "/a..b.png", 32, 32));
        QVERIFY(WriteText(outside + "/notes.png", "no picture"));
        QVERIFY(WriteText(outside + "/huge.png", PngClaiming(9000, 9000)));
        QVERIFY(WritePicture(m_fx.Maps() + "/taken.png", 20, 20, Qt::red));
        QVERIFY(WritePicture(m_fx.Maps() + "/inplace.png", 20, 20, Qt::green));
        if (QTest::currentDataTag() == QByteArray("no maps folder")) {
            QVERIFY(QDir(m_fx.Maps()).removeRecursively());
            QVERIFY(WriteText(m_fx.Maps(), "a file where the folder belongs"));
        }
        const QByteArray takenBefore = ReadText(m_fx.Maps() + "/taken.png");
        const QStringList before = QDir(m_fx.Maps()).entryList(QDir::Files);

        CEditMapSources dialog;
        m_fx.fileAnswer = source.isEmpty() ? QString()
                          : source.startsWith("@maps/") ? m_fx.Maps() + source.mid(5)
                                                        : outside + "/" + source;
        QTest::mouseClick(dialog.Form()->browse, Qt::LeftButton);
        QCOMPARE(dialog.Form()->filepath->text(), m_fx.fileAnswer);
        QVERIFY(!dialog.Form()->filepath->isEnabled());
        dialog.Form()->mapName->setText(name);
        dialog.Form()->description->setPlainText("first line\nsecond line");
        QTest::mouseClick(dialog.Form()->ok, Qt::LeftButton);

        QCOMPARE(m_fx.PromptTexts(), prompt.isEmpty() ? QStringList() : QStringList{Tr(prompt.toUtf8())});
        QCOMPARE(dialog.result() == QDialog::Accepted, prompt.isEmpty());
        QCOMPARE(ReadText(m_fx.Maps() + "/taken.png"), takenBefore);
        if (!prompt.isEmpty()) {
            if (QFileInfo(m_fx.Maps()).isDir())
                QCOMPARE(QDir(m_fx.Maps()).entryList(QDir::Files), before);
            return;
        }
        QCOMPARE(dialog.m_path, copyName);
        QCOMPARE(dialog.m_name, name);
        QCOMPARE(dialog.m_desc, QStringLiteral("first line\nsecond line"));
        QImage copy(m_fx.Maps() + "/" + copyName);
        QVERIFY(!copy.isNull());
        QStringList after = before;
        if (!after.contains(copyName))
            after << copyName;
        after.sort();
        QCOMPARE(QDir(m_fx.Maps()).entryList(QDir::Files, QDir::Name), after);
    }

    // The first picture added on a drive without room for it: the prompt
    // names the file and the cause and says the picture was not added; no
    // file is left, nor the maps folder the add made.
    void firstPictureOnAFullDrive()
    {
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        const QString outside = m_fx.tree->Root() + "/outside";
        QVERIFY(WritePicture(outside + "/pic.png", 64, 48));
        QVERIFY(QDir(m_fx.Maps()).removeRecursively());
        const QString user = CDataManager::Instance()->UserDirectory();
        SmallDrive::Drive drive;
        QVERIFY2(drive.MountKeeping(user, 1024), qPrintable(drive.Error()));
        QVERIFY(drive.Fill());
        const QStringList before = QDir(user).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        CEditMapSources dialog;
        m_fx.fileAnswer = outside + "/pic.png";
        QTest::mouseClick(dialog.Form()->browse, Qt::LeftButton);
        dialog.Form()->mapName->setText("Hall");
        QTest::mouseClick(dialog.Form()->ok, Qt::LeftButton);

        QCOMPARE(m_fx.PromptTexts(), QStringList{SaveFailureWords(m_fx.Maps() + "/pic.png", FileCause::Full) + ' '
                                                 + Tr("Tip.The map picture was not added")});
        QVERIFY(dialog.result() != QDialog::Accepted);
        QVERIFY(!QFileInfo::exists(m_fx.Maps()));
        QCOMPARE(QDir(user).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        drive.Unmount();
    }

    // The map page's Save on a drive without room, for a user who has no
    // maps folder yet: the prompt names map.info and the cause, nothing of
    // the user's folder changes (no maps folder is left) and nothing is
    // logged as saved. Once there is room, Save writes the map file.
    void saveOnAFullDrive()
    {
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        QVERIFY(QDir(m_fx.Maps()).removeRecursively());
        const QString user = CDataManager::Instance()->UserDirectory();
        SmallDrive::Drive drive;
        QVERIFY2(drive.MountKeeping(user, 1024), qPrintable(drive.Error()));
        CEMapEditPage page;
        page.resize(1000, 760);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        TakeLogNotices();
        QVERIFY(drive.Fill());
        const QMap<QString, QByteArray> before = Entries(user);

        QTest::mouseClick(page.Form()->saveBtn, Qt::LeftButton);
        QCOMPARE(m_fx.PromptTexts(), QStringList{SaveFailureWords(m_fx.MapInfo(), FileCause::Full) + ' '
                                                 + Tr("Tip.Saving the map failed!")});
        QVERIFY2(!QFileInfo::exists(m_fx.Maps()), "the refused save left the maps folder");
        QCOMPARE(Entries(user), before);
        QCOMPARE(TakeLogNotices(), QStringList());

        m_fx.prompts.clear();
        drive.Empty();
        QTest::mouseClick(page.Form()->saveBtn, Qt::LeftButton);
        QCOMPARE(m_fx.PromptTexts(), QStringList());
        QVERIFY(ReadText(m_fx.MapInfo()).startsWith("<EMAPDATA>"));
        QCOMPARE(TakeLogNotices(), QStringList{Tr("Tip.Edit emap configure!")});
        drive.Unmount();
    }

    void browseCancelledEmptiesThePath()
    {
        CEditMapSources dialog;
        m_fx.fileAnswer = m_fx.tree->Root() + "/x.png";
        QTest::mouseClick(dialog.Form()->browse, Qt::LeftButton);
        m_fx.fileAnswer.clear();
        QTest::mouseClick(dialog.Form()->browse, Qt::LeftButton);
        QVERIFY(dialog.Form()->filepath->text().isEmpty());
        dialog.Form()->mapName->setText("N");
        QTest::mouseClick(dialog.Form()->ok, Qt::LeftButton);
        QCOMPARE(m_fx.PromptTexts(), QStringList{Tr("Tip.The path of picture is empty!")});
        // The texts are the language file's, the inputs offer no menu.
        QCOMPARE(dialog.Form()->ok->text(), Tr("Emap.OK"));
        QCOMPARE(dialog.Form()->label->text(), Tr("Emap.Picture Path:"));
        QCOMPARE(dialog.Form()->mapName->contextMenuPolicy(), Qt::NoContextMenu);
        QTest::mouseClick(dialog.Form()->cancel, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
};

SMALL_DRIVE_TEST_MAIN(TestEmapFile)
#include "tst_emap_file.moc"
