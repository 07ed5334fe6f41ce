// The TV wall's layout file TVWall.xml: a round trip as a set, the reader's
// edges (negative places, elements of other names, decoders that are no
// device, one decoder on several monitors, colliding monitors, values out of
// range), damaged and missing files (an empty 800 x 600 wall; the file stays
// until a save, which keeps it aside), a file cut in the middle (the wall and
// the monitors that stood whole before the cut) and a save that fails.

#include "tests/plans/TVWallTestUtil.h"

#include "pages/plans/FormResizer.h"
#include "pages/plans/GridPanelItem.h"
#include "pages/plans/TVWall.h"
#include "core/XmlHelpers.h"

#include <tinyxml.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace TVWallTest;

namespace {

struct Monitor {
    QRect rect;
    unsigned long device;
    bool operator==(const Monitor& o) const { return rect == o.rect && device == o.device; }
};
uint qHash(const Monitor& m)
{
    return ::qHash(QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(m.rect.x()).arg(m.rect.y()).arg(m.rect.width()).arg(m.rect.height()).arg(m.device));
}

QSet<Monitor> MonitorsOf(const CTVWall& wall)
{
    QSet<Monitor> out;
    const auto& items = wall.Panel()->Items();
    for (auto it = items.constBegin(); it != items.constEnd(); ++it)
        out.insert(Monitor{it.value().boundingRect(), it.key()->DeviceId()});
    return out;
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

CGridPanelItem* Place(CTVWall& wall, const QRect& r)
{
    wall.Panel()->SetRubberBand(r);
    CGridPanelItem* item = wall.Panel()->AddItem(false);
    wall.Panel()->ClearRubberBand();
    return item;
}

} // namespace

class TestTVWallLayout : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip()
    {
        Store s;
        const int dec1 = s.Add("dec1", 4);
        const int dec2 = s.Add("dec2", 4);
        CDataManager::Instance()->SetDeviceState(dec2, DEVICE_STATE_ONLINE);
        CDataManager::Instance()->SetDecoderScreenMode(dec2, 4);
        QSet<Monitor> before;
        {
            CTVWall wall;
            wall.Resizer()->resize(1000, 700);
            CGridPanelItem* a = Place(wall, QRect(-20, -40, 121, 101));
            CGridPanelItem* b = Place(wall, QRect(100, 60, 200, 100));
            CGridPanelItem* c = Place(wall, QRect(400, 400, 61, 61));
            QVERIFY(a && b && c);
            a->SetDeviceText(ulong(dec1));
            b->SetDeviceText(ulong(dec2));
            before = MonitorsOf(wall);
            QVERIFY(wall.savetoXML(s.LayoutPath()));
        }
        const QByteArray text = Read(s.LayoutPath());
        QVERIFY(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\""));
        QVERIFY(text.contains("<TVWALL WIDTH=\"1000\" HEIGHT=\"700\">"));
        QVERIFY(text.contains("LEFT=\"-20\" TOP=\"-40\""));

        CTVWall again;
        again.loadFromXML(s.LayoutPath());
        QCOMPARE(again.Resizer()->size(), QSize(1000, 700));
        QCOMPARE(MonitorsOf(again), before);
        QCOMPARE(again.DecoderMap().size(), size_t(2));
        // The screen count comes from the store, not from SCRN.
        QCOMPARE(again.DecoderMap().at(dec2)->ScreenCount(), 4);
        QCOMPARE(again.DecoderMap().at(dec1)->ScreenCount(), 1);
        // Loading refreshed the store's copy.
        QCOMPARE(CDataManager::Instance()->WallDecoders.size(), size_t(2));
    }

    void readerEdges()
    {
        Store s;
        const int dec = s.Add("dec1", 4);
        const QString file = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<TVWALL WIDTH=\" +900x\" HEIGHT=\"650\">\n"
            " <OTHER LEFT=\"0\" TOP=\"0\" WIDTH=\"61\" HEIGHT=\"61\" DEVID=\"0\"/>\n"
            " <MONITOR INDEX=\"7\" LEFT=\"0\" TOP=\"0\" WIDTH=\"100\" HEIGHT=\"100\" SCRN=\"4\" DEVID=\"%1\"/>\n"
            " <MONITOR LEFT=\"200\" TOP=\"0\" WIDTH=\"100\" HEIGHT=\"100\" DEVID=\"%1\"/>\n"
            " <SCREEN LEFT=\"400\" TOP=\"0\" WIDTH=\"100\" HEIGHT=\"100\" DEVID=\"99\"/>\n"
            " <MONITOR LEFT=\"50\" TOP=\"50\" WIDTH=\"100\" HEIGHT=\"100\" DEVID=\"0\"/>\n"
            " <MONITOR LEFT=\"600\" TOP=\"0\" WIDTH=\"999999999\" HEIGHT=\"abc\" DEVID=\"0\"/>\n"
            " <MONITOR LEFT=\"0\" TOP=\"300\" WIDTH=\"100\" DEVID=\"0\"/>\n"
            " <MONITOR LEFT=\"300\" TOP=\"300\" WIDTH=\"100\" HEIGHT=\"100\" DEVID=\"0\"/>\n"
            "</TVWALL>\n").arg(dec);
        QVERIFY(Write(s.LayoutPath(), file.toUtf8()));
        CTVWall wall;
        TiXmlDocument doc;
        QVERIFY(XmlHelpers::LoadDocument(doc, s.LayoutPath().toUtf8().constData()));
        // -401 at the element without HEIGHT; what came before stays.
        QCOMPARE(wall.ReadXML(doc), int(XML_MISSING_NUMBER));
        QCOMPARE(wall.Resizer()->size(), QSize(900, 650));
        // The element before the first MONITOR is not read; one of another
        // name after it is; a colliding one is skipped; a size beyond any
        // wall is bounded; "abc" reads 0 and makes no monitor.
        QStringList rects;
        for (const Monitor& m : MonitorsOf(wall))
            rects << QStringLiteral("%1,%2 %3x%4").arg(m.rect.x()).arg(m.rect.y()).arg(m.rect.width()).arg(m.rect.height());
        rects.sort();
        QCOMPARE(rects, QStringList({"0,0 100x100", "200,0 100x100", "400,0 100x100"}));
        // Both monitors naming dec1 show it; the map keeps the last; a decoder
        // that is no device is no entry (the monitor has none).
        int showing = 0;
        for (CGridPanelItem* item : wall.Panel()->Items().keys()) {
            if (item->DeviceId() == ulong(dec)) {
                ++showing;
                QCOMPARE(item->Title(), QStringLiteral("dec1"));
            }
        }
        QCOMPARE(showing, 2);
        QCOMPARE(wall.DecoderMap().size(), size_t(1));
        CGridPanelItem* last = wall.DecoderMap().at(dec);
        QCOMPARE(last->geometry(), QRect(200, 0, 100, 100));
        // The monitor of decoder 99 is titled "TVWall.No Device"; removing it
        // leaves the map as it was, and so does removing the first holder of dec1.
        for (CGridPanelItem* item : wall.Panel()->Items().keys())
            if (item->geometry().x() != 200)
                wall.Panel()->removeItem(item);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(wall.DecoderMap().size(), size_t(1));
        QCOMPARE(wall.DecoderMap().at(dec), last);
        wall.saveDecoderSetting();
        QCOMPARE(CDataManager::Instance()->WallDecoders.at(uint32_t(dec)), last->RegistryKey());
    }

    void rootEdges_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QSize>("size");
        QTest::newRow("no monitors") << QByteArray("<TVWALL WIDTH=\"640\" HEIGHT=\"480\"/>") << 0 << QSize(640, 480);
        QTest::newRow("another root") << QByteArray("<WALL WIDTH=\"640\" HEIGHT=\"480\"/>") << -1 << QSize(800, 600);
        QTest::newRow("no height") << QByteArray("<TVWALL WIDTH=\"640\"/>") << int(XML_MISSING_NUMBER)
                                   << QSize(800, 600);
    }
    void rootEdges()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, result);
        QFETCH(QSize, size);
        Store s;
        CTVWall wall;
        TiXmlDocument doc;
        doc.Parse(text.constData());
        QCOMPARE(wall.ReadXML(doc), result);
        QCOMPARE(wall.Resizer()->size(), size);
        QVERIFY(wall.Panel()->Items().isEmpty());
    }

    void damagedOrMissingFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("cut in the wall's start tag") << QByteArray("<?xml version=\"1.0\"?>\n<TVWALL WIDTH=\"900\" HEI");
        QTest::newRow("not xml") << QByteArray("\x01\x02 this is no layout \xff\xfe");
        QTest::newRow("no root") << QByteArray("<?xml version=\"1.0\"?>\n<LAYOUT/>\n");
    }
    void damagedOrMissingFiles()
    {
        QFETCH(QByteArray, bytes);
        Store s;
        const int dec = s.Add("dec1", 4);
        if (!bytes.isEmpty())
            QVERIFY(Write(s.LayoutPath(), bytes));
        CDataManager::Instance()->WallDecoders = {{uint32_t(dec), 7u}};
        CTVWall wall;
        wall.loadFromXML(s.LayoutPath());
        QCOMPARE(wall.Resizer()->size(), QSize(800, 600));
        QVERIFY(wall.Panel()->Items().isEmpty());
        // The file is as it was until a save ...
        QCOMPARE(Read(s.LayoutPath()), bytes);
        // ... which keeps a damaged one aside.
        QVERIFY(Place(wall, QRect(0, 0, 100, 100)));
        QVERIFY(wall.savetoXML(s.LayoutPath()));
        QVERIFY(Read(s.LayoutPath()).contains("<MONITOR"));
        const QStringList aside = QDir(s.Folder()).entryList({QStringLiteral("TVWall.xml.bad*")});
        QCOMPARE(aside.size(), bytes.isEmpty() ? 0 : 1);
        if (!bytes.isEmpty())
            QCOMPARE(Read(s.Folder() + QLatin1Char('/') + aside.first()), bytes);
    }

    // A layout cut in the middle: the wall keeps its size and every monitor
    // that stood whole before the cut, on its decoder; a monitor the cut went
    // through goes. The file stays until a save, which keeps the cut bytes
    // aside and writes the monitors back as they were.
    void cutLayout_data()
    {
        QTest::addColumn<QByteArray>("cutAfter"); // the layout ends after the first place of this text
        QTest::addColumn<QStringList>("monitors");
        QTest::newRow("inside the first monitor") << QByteArray("<MONITOR INDEX=\"0\" LEFT=\"0\" TO") << QStringList();
        QTest::newRow("between two monitors") << QByteArray("SCRN=\"4\" DEVID=\"%1\" />\n") << QStringList{"0,0 200x160 on 1"};
        QTest::newRow("inside the last monitor") << QByteArray("<MONITOR INDEX=\"2\" LEFT=\"480\"")
                                                 << QStringList{"0,0 200x160 on 1", "240,0 200x160 on 0"};
    }
    void cutLayout()
    {
        QFETCH(QByteArray, cutAfter);
        QFETCH(QStringList, monitors);
        Store s;
        const int dec = s.Add("dec1", 4);
        const QByteArray whole = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<TVWALL WIDTH=\"900\" HEIGHT=\"700\">\n"
            "    <MONITOR INDEX=\"0\" LEFT=\"0\" TOP=\"0\" WIDTH=\"200\" HEIGHT=\"160\" SCRN=\"4\" DEVID=\"%1\" />\n"
            "    <MONITOR INDEX=\"1\" LEFT=\"240\" TOP=\"0\" WIDTH=\"200\" HEIGHT=\"160\" SCRN=\"1\" DEVID=\"0\" />\n"
            "    <MONITOR INDEX=\"2\" LEFT=\"480\" TOP=\"0\" WIDTH=\"200\" HEIGHT=\"160\" SCRN=\"1\" DEVID=\"0\" />\n"
            "</TVWALL>\n").arg(dec).toUtf8();
        const QByteArray marker = QString::fromUtf8(cutAfter).arg(dec).toUtf8();
        const int at = whole.indexOf(marker);
        QVERIFY(at > 0);
        const QByteArray cut = whole.left(at + marker.size());
        QVERIFY(Write(s.LayoutPath(), cut));
        const auto shown = [dec](const CTVWall& wall) {
            QStringList out;
            for (const Monitor& m : MonitorsOf(wall))
                out << QStringLiteral("%1,%2 %3x%4 on %5").arg(m.rect.x()).arg(m.rect.y()).arg(m.rect.width())
                           .arg(m.rect.height()).arg(m.device == ulong(dec) ? 1 : int(m.device));
            out.sort();
            return out;
        };
        CTVWall wall;
        wall.loadFromXML(s.LayoutPath());
        QCOMPARE(wall.Resizer()->size(), QSize(900, 700));
        QCOMPARE(shown(wall), monitors);
        QCOMPARE(Read(s.LayoutPath()), cut);
        QVERIFY(wall.savetoXML(s.LayoutPath()));
        QCOMPARE(Read(s.LayoutPath() + ".bad"), cut);
        CTVWall again;
        again.loadFromXML(s.LayoutPath());
        QCOMPARE(again.Resizer()->size(), QSize(900, 700));
        QCOMPARE(shown(again), monitors);
        // Each monitor written back as the file held it (its running number
        // and the screen count, which the decoder's record gives, aside).
        const QString saved = QString::fromUtf8(Read(s.LayoutPath()));
        static const QRegularExpression monitor(QStringLiteral("<MONITOR INDEX=\"\\d+\"( LEFT[^>]*) SCRN=\"\\d+\"( [^>]*)/>"));
        for (auto it = monitor.globalMatch(saved); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString place = m.captured(1) + " SCRN=\"" + (m.captured(2).contains("DEVID=\"0\"") ? "1" : "4") + "\"" + m.captured(2);
            QVERIFY2(QString::fromUtf8(whole).contains(place), qPrintable(saved + "\n" + place));
        }
    }

    void failedSave()
    {
        Store s;
        CTVWall wall;
        QVERIFY(Place(wall, QRect(0, 0, 100, 100)));
        // The target is a folder: nothing replaces it.
        QVERIFY(QDir(s.Folder()).mkdir(QStringLiteral("TVWall.xml")));
        QVERIFY(!wall.savetoXML(s.LayoutPath()));
        QVERIFY(QFileInfo(s.LayoutPath()).isDir());
        // No folder to write into.
        QVERIFY(Write(s.Folder() + QStringLiteral("/plain"), "x"));
        QVERIFY(!wall.savetoXML(s.Folder() + QStringLiteral("/plain/TVWall.xml")));
        QVERIFY(!wall.savetoXML(QString()));
    }
};

QTEST_MAIN(TestTVWallLayout)
#include "tst_tvwall_layout.moc"
