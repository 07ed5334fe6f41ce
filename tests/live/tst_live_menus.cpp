// The device tree's menu by row kind, maker, state and address mode, the
// open-all plans over the grid (growing the layout, wrapping, the window
// left active) and the small rules behind them: layout requests, region
// flags and video-group names. Plain functions: no menu runs.
#include <QtTest>

#include "core/DataTypes.h"
#include "pages/live/LiveMenus.h"

using namespace LiveMenus;

namespace {

// The defaults describe an online recorder of maker 0 in address mode 0, with its device record
// present and no talk value. Each table entry below changes only the fields it names, so changing
// a default here shifts the meaning of nearly every entry.
struct Row {
    int kind = 1;
    int devType = 1;     // 1 recorder, 2 camera, 3 decoder
    int maker = 0;
    int state = 2;
    int addressMode = 0;
    int flag = 0;
    int word = 0;
    int talk = 0;
    bool talking = false;
    bool known = true;
};

// Copies the row into a TreeMenuInput and returns the entry codes in menu order. When keys is
// given, entry keys are appended to it without clearing it first, so a caller that reuses a list
// must empty it between calls.
QList<int> Codes(const Row& r, QStringList* keys = nullptr)
{
    TreeMenuInput in;
    in.nodeKind = r.kind;
    in.deviceKnown = r.known;
    in.devType = r.devType;
    in.maker = r.maker;
    in.state = r.state;
    in.addressMode = r.addressMode;
    in.loginFlag = r.flag;
    in.loginWord = r.word;
    in.talkValue = r.talk;
    in.talkingWithThis = r.talking;
    QList<int> out;
    for (const Entry& e : TreeMenu(in)) {
        out << e.code;
        if (keys)
            *keys << e.key;
    }
    return out;
}

// Starts from a fresh default Row, lets the callback alter it and returns the result by value,
// which lets a table entry state its differences inline.
Row With(std::function<void(Row&)> f)
{
    Row r;
    f(r);
    return r;
}

} // namespace

// QtTest stores column values as QVariant, so Row must be a registered metatype before
// addColumn<Row> and QFETCH can use it. The macro specialises a Qt template and therefore has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Row)

class TestLiveMenus : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs this slot with treeMenu() by the _data suffix and runs that test once per
    // entry. The expected lists are compared as whole lists, so the order of codes matters as well
    // as their presence.
    void treeMenu_data()
    {
        QTest::addColumn<Row>("row");
        QTest::addColumn<QList<int>>("codes");
        QTest::newRow("group row") << With([](Row& r) { r.kind = 0; }) << QList<int>{};
        QTest::newRow("alarm output") << With([](Row& r) { r.kind = 3; }) << QList<int>{};
        // The device is marked unknown here, yet the full menu is expected: a video group does not
        // depend on a device record, unlike the channel row two entries below, which loses
        // everything.
        QTest::newRow("video group") << With([](Row& r) { r.kind = 4; r.known = false; }) << QList<int>{313, 314, 318};
        QTest::newRow("channel") << With([](Row& r) { r.kind = 2; }) << QList<int>{305, 306};
        QTest::newRow("channel, device gone") << With([](Row& r) { r.kind = 2; r.known = false; }) << QList<int>{};
        QTest::newRow("video-group channel") << With([](Row& r) { r.kind = 5; }) << QList<int>{305, 306, 317};
        QTest::newRow("offline camera") << With([](Row& r) { r.devType = 2; r.state = 0; }) << QList<int>{305, 306};
        // Being offline does not empty a camera's menu, since the entry above keeps 305 and 306;
        // it is maker 12 that removes them.
        QTest::newRow("offline camera maker 12") << With([](Row& r) { r.devType = 2; r.state = 0; r.maker = 12; })
                                                 << QList<int>{};
        QTest::newRow("offline recorder") << With([](Row& r) { r.state = 0; }) << QList<int>{};
        QTest::newRow("lost recorder") << With([](Row& r) { r.state = 3; }) << QList<int>{};
        QTest::newRow("online recorder maker 1") << With([](Row& r) { r.maker = 1; }) << QList<int>{};
        QTest::newRow("online camera maker 1") << With([](Row& r) { r.maker = 1; r.devType = 2; }) << QList<int>{301};
        // The talk value of 1 is what brings in 302. The online camera of maker 0 further down
        // keeps talk at 0 and has 300 and 301 without it.
        QTest::newRow("recorder maker 0, address mode 0, talks")
            << With([](Row& r) { r.talk = 1; }) << QList<int>{300, 301, 302, 303, 307, 308, 309, 310};
        QTest::newRow("recorder maker 0, address mode 3")
            << With([](Row& r) { r.addressMode = 3; }) << QList<int>{309, 310};
        // Compared with the entry above, the login flag brings back 300 and 301 only; 303, 307 and
        // 308 stay hidden in address mode 3.
        QTest::newRow("recorder maker 0, address mode 3, flag 1")
            << With([](Row& r) { r.addressMode = 3; r.flag = 1; }) << QList<int>{300, 301, 309, 310};
        // A non-zero login word outweighs the talk value: 300, 301 and 302 all vanish although
        // talk is 1, while the codes from 303 up are unaffected.
        QTest::newRow("recorder, last word set: no configuration, no talk")
            << With([](Row& r) { r.word = 5; r.talk = 1; }) << QList<int>{303, 307, 308, 309, 310};
        QTest::newRow("recorder maker 9") << With([](Row& r) { r.maker = 9; }) << QList<int>{303, 307, 308, 309, 310};
        QTest::newRow("recorder maker 6: no channel names")
            << With([](Row& r) { r.maker = 6; }) << QList<int>{307, 308, 309, 310};
        // Maker 10 gets 301 but not 300, so the two codes must not be treated as a pair.
        QTest::newRow("recorder maker 10") << With([](Row& r) { r.maker = 10; })
                                           << QList<int>{301, 303, 307, 308, 309, 310};
        QTest::newRow("recorder maker 12: close only") << With([](Row& r) { r.maker = 12; })
                                                       << QList<int>{303, 310};
        QTest::newRow("online camera maker 0") << With([](Row& r) { r.devType = 2; })
                                               << QList<int>{300, 301, 305, 306};
        QTest::newRow("online decoder maker 0") << With([](Row& r) { r.devType = 3; }) << QList<int>{305, 306};
        QTest::newRow("online camera maker 12") << With([](Row& r) { r.devType = 2; r.maker = 12; }) << QList<int>{};
    }
    void treeMenu()
    {
        QFETCH(Row, row);
        QFETCH(QList<int>, codes);
        QCOMPARE(Codes(row), codes);
    }

    void talkEntryFollowsTheTalkDevice()
    {
        // Both calls use the same talk-capable row and differ only in whether talk is already
        // running with this device, which swaps the start key for the stop key.
        QStringList keys;
        Codes(With([](Row& r) { r.talk = 1; }), &keys);
        QVERIFY(keys.contains("Dev.StartTalk"));
        // Codes() appends, so without this the start key and the first call's leading key would
        // still be in the list when the checks below run.
        keys.clear();
        Codes(With([](Row& r) { r.talk = 1; r.talking = true; }), &keys);
        QVERIFY(keys.contains("Dev.StopTalk"));
        QCOMPARE(keys.first(), QStringLiteral("Dev.RemoteConfig"));
    }

    void inputFromTheDeviceRecord()
    {
        DEVICE_INFO dev;
        dev.DevType = 2;
        dev.DevFac = 10;
        dev.bIp = 3;
        dev.LoginFlag = 1;
        dev.LoginWord = 7;
        dev.SubType = 2;
        const TreeMenuInput in = TreeInputOf(1, &dev, 2, true);
        QVERIFY(in.deviceKnown);
        QCOMPARE(in.devType, 2);
        QCOMPARE(in.maker, 10);
        QCOMPARE(in.addressMode, 3);
        QCOMPARE(in.loginFlag, 1);
        QCOMPARE(in.loginWord, 7);
        QCOMPARE(in.talkValue, 2);
        QVERIFY(in.talkingWithThis);
        // A null record is accepted and reported as deviceKnown false, the state in which a
        // channel row gets an empty menu.
        QVERIFY(!TreeInputOf(1, nullptr, 2, false).deviceKnown);
    }

    // A grow value of 0 means the layout stays as it is. Windows are listed by channel, and
    // activeAfter is the window following the last one opened, wrapped at the resulting layout
    // size.
    void openAll_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("showMode");
        QTest::addColumn<int>("addressMode");
        QTest::addColumn<int>("grow");
        QTest::addColumn<int>("stream");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QList<int>>("windows");   // window of channel 0, 1, ...
        QTest::addColumn<int>("activeAfter");
        // Sixteen channels starting at window 2 fill 2 to 15 and then wrap to 0 and 1, so channel
        // 14 lands in window 0.
        QList<int> w16;
        for (int i = 2; i < 16; ++i)
            w16 << i;
        w16 << 0 << 1;
        QTest::newRow("16 channels from window 2 of 4") << 308 << 16 << 2 << 4 << 0 << 0 << 16 << 1 << 0 << w16 << 2;
        QTest::newRow("8 channels grow the layout") << 308 << 8 << 0 << 4 << 0 << 0 << 8 << 1 << 0
                                                    << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << 0;
        // Three channels fit in four windows, so nothing grows: windows 3, 0 and 1 are used, and
        // the active one becomes (3 + 3) % 4 = 2.
        QTest::newRow("fits: no growth, wraps") << 309 << 3 << 3 << 4 << 0 << 0 << 0 << 2 << 0
                                                << QList<int>{3, 0, 1} << 2;
        QTest::newRow("open all, grid: sub with flag") << 307 << 2 << 0 << 4 << 0 << 0 << 0 << 2 << 1
                                                       << QList<int>{0, 1} << 2;
        QTest::newRow("open all, one window: main") << 307 << 1 << 0 << 1 << 1 << 0 << 0 << 1 << 1 << QList<int>{0}
                                                    << 0;
        // Same single-window case as the entry above except for address mode 3, which alone turns
        // stream 1 into 2 and the flag from 1 to 0.
        QTest::newRow("open all, address mode 3: sub, flag 0") << 307 << 1 << 0 << 1 << 1 << 3 << 0 << 2 << 0
                                                               << QList<int>{0} << 0;
        QList<int> w64;
        for (int i = 0; i < 64; ++i)
            w64 << (i + 10) % 64;
        // The active window advances by the channels opened, not those requested: (10 + 64) % 64 =
        // 10, whereas counting all 70 would give 16.
        QTest::newRow("70 channels: 64 windows, the rest stay closed")
            << 308 << 70 << 10 << 16 << 0 << 0 << 64 << 1 << 0 << w64 << 10;
    }
    void openAll()
    {
        QFETCH(int, code);
        QFETCH(int, channels);
        QFETCH(int, active);
        QFETCH(int, layout);
        QFETCH(int, showMode);
        QFETCH(int, addressMode);
        QFETCH(int, grow);
        QFETCH(int, stream);
        QFETCH(int, flag);
        QFETCH(QList<int>, windows);
        QFETCH(int, activeAfter);
        const OpenAllPlan plan = PlanOpenAll(code, channels, active, layout, showMode, addressMode);
        QCOMPARE(plan.growTo, grow);
        QCOMPARE(plan.stream, stream);
        QCOMPARE(plan.flag, flag);
        QList<int> got;
        for (size_t i = 0; i < plan.steps.size(); ++i) {
            // Step i must carry channel i; only then can the collected windows be compared by
            // position with the expected list. That comparison also fixes the number of steps.
            QCOMPARE(plan.steps[i].channel, int(i));
            got << plan.steps[i].wnd;
        }
        QCOMPARE(got, windows);
        QCOMPARE(plan.activeAfter, activeAfter);
    }

    void layoutRequestsAreHeldTo64()
    {
        QCOMPARE(LayoutRequest(8), 8);
        QCOMPARE(LayoutRequest(64), 64);
        QCOMPARE(LayoutRequest(65), 64);
        QCOMPARE(LayoutRequest(1000), 64);
    }

    void regionFlags_data()
    {
        QTest::addColumn<QPoint>("p1");
        QTest::addColumn<QPoint>("p2");
        QTest::addColumn<int>("flag");
        QTest::newRow("plain") << QPoint(10, 10) << QPoint(40, 40) << 1;
        QTest::newRow("x2 below 0") << QPoint(50, 10) << QPoint(-5, 40) << 0;
        // Only x runs backwards here, from 50 to 20, while y is in order; one bad axis is enough
        // for 0.
        QTest::newRow("reversed") << QPoint(50, 10) << QPoint(20, 40) << 0;
        QTest::newRow("both zero") << QPoint(0, 0) << QPoint(0, 0) << 0;
        // A zero first point is valid in itself; the entry above gives 0 because both points
        // coincide there.
        QTest::newRow("from the corner") << QPoint(0, 0) << QPoint(30, 30) << 1;
    }
    void regionFlags()
    {
        QFETCH(QPoint, p1);
        QFETCH(QPoint, p2);
        QFETCH(int, flag);
        QCOMPARE(RegionEnableFlag(p1, p2), flag);
    }

    void groupNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("short") << QStringLiteral(" Gates ") << QByteArray("Gates");
        QTest::newRow("63 bytes stay") << QString(63, QLatin1Char('a')) << QByteArray(63, 'a');
        QTest::newRow("64 bytes are cut") << QString(64, QLatin1Char('a')) << QByteArray(63, 'a');
        // Thirty letters take 90 bytes; 21 of them fill the 63-byte limit exactly.
        QTest::newRow("three-byte letters") << QString(30, QChar(0x4E2D)) << QString(21, QChar(0x4E2D)).toUtf8();
        // Fifteen letters take 60 bytes and a sixteenth would reach 64, so the result stops short
        // of the limit rather than splitting a letter.
        QTest::newRow("four-byte letters") << QString::fromUcs4(U"\U0001F600").repeated(20)
                                           << QString::fromUcs4(U"\U0001F600").repeated(15).toUtf8();
        QTest::newRow("blank") << QStringLiteral("   ") << QByteArray();
    }
    void groupNames()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QByteArray got = GroupNameBytes(name);
        QCOMPARE(got, bytes);
        QVERIFY(got.size() <= 63);
        // A letter cut in the middle would decode to the replacement character and encode back to
        // different bytes, so the round trip exposes it.
        QCOMPARE(QString::fromUtf8(got).toUtf8(), got);   // whole letters only
    }

    void snapshotPaths()
    {
        const QDateTime t(QDate(2024, 1, 31), QTime(14, 25, 1, 7));
        // The channel argument counts from 0 and is printed from 1, while the window number is
        // printed unchanged. Milliseconds are padded to three digits, 7 becoming 007.
        QCOMPARE(SnapshotPath("/pic", "Gate", "1.2.3.4", "Channel", 0, 5, t, false),
                 QStringLiteral("/pic/Gate_Channel_1-20240131_142501_007_W5.jpg"));
        // An empty device name falls back to the address, the trailing slash of the folder is not
        // doubled, and the last argument selects .bmp over .jpg.
        QCOMPARE(SnapshotPath("/pic/", "", "10.0.0.5", "Channel", 3, 0, t, true),
                 QStringLiteral("/pic/10.0.0.5_Channel_4-20240131_142501_007_W0.bmp"));
        // The two dots become one underscore and the slash another, so the device name cannot lead
        // out of the picture folder.
        QCOMPARE(SnapshotPath("/pic", "../up", "", "Channel", 0, 0, t, false),
                 QStringLiteral("/pic/__up_Channel_1-20240131_142501_007_W0.jpg"));
        // With no folder the result is an empty string, not a path relative to the working
        // directory.
        QVERIFY(SnapshotPath("", "Gate", "", "Channel", 0, 0, t, false).isEmpty());
    }
};

// Supplies main() and runs the private slots. The moc output is included after it because the
// Q_OBJECT class is defined in this source file, and the generated code needs the full class
// definition.
QTEST_MAIN(TestLiveMenus)
#include "tst_live_menus.moc"
