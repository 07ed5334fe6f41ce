// The alarm-link reader of the data store: sources found by key, link items
// cloned for the alarm path, and files written back as they were read.

#include "core/AlarmLinkConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

const char kGolden[] = VANTOR_TEST_DATA_DIR "/alarmlink.xml";

} // namespace

class TestAlarmLink : public QObject
{
    Q_OBJECT

private slots:
    void readsSources();
    void saveKeepsTheFile();
    void saveWritesWhatIsHeld();
    void badFiles_data();
    void badFiles();
};

void TestAlarmLink::readsSources()
{
    CAlarmLinkConfig config;
    QCOMPARE(config.Load(kGolden), 0);
    QCOMPARE(config.DeviceCount(), 2);
    // An alarm input alarm finds only the alarm-input source, a motion alarm
    // only video-channel sources.
    QVERIFY(config.HasDevice(2, 0, 1));
    QVERIFY(!config.HasDevice(2, 0, 0));
    QVERIFY(config.HasDevice(10, 3, 0));
    QVERIFY(!config.HasDevice(10, 3, 1));

    CAlarmDevice* source = config.FindDevice(10, 3, 0);
    QVERIFY(source);
    QCOMPARE(source->DevID(), 10u);
    CAlarmLinkItem* motion = source->FindLinkItem(1);
    QVERIFY(motion);
    QVERIFY(!motion->IsEmpty());
    QCOMPARE(motion->AlarmRecord, int16_t(1));
    QCOMPARE(motion->Capture, int16_t(1));
    QVERIFY(source->FindLinkItem(3)->IsEmpty());
    QVERIFY(!source->FindLinkItem(0));

    std::unique_ptr<CAlarmLinkItem> clone(motion->Clone());
    CAlarmPolicy p;
    QCOMPARE(clone->NextPolicy(&p), -1); // a fresh clone's cursor is at the end
    QCOMPARE(clone->FirstPolicy(&p), 0);
    QCOMPARE(p.Prepoint, int16_t(256));
    QCOMPARE(p.stayTime, 43200);
    QCOMPARE(p.Decoder, 77u);
    QCOMPARE(clone->NextPolicy(&p), 0);
    QCOMPARE(p.DecoderChanner, int16_t(-1));
    QCOMPARE(clone->NextPolicy(&p), -1);
    QCOMPARE(clone->NextPolicy(&p), -1);
}

void TestAlarmLink::saveKeepsTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("alarmlink.xml");
    QVERIFY(WriteAll(path, ReadAll(kGolden)));
    CAlarmLinkConfig config;
    QCOMPARE(config.Load(path.toUtf8().constData()), 0);
    QCOMPARE(config.Save(path.toUtf8().constData()), 0);
    QCOMPARE(ReadAll(path), ReadAll(kGolden));

    // Nothing loaded: an empty configuration is written.
    CAlarmLinkConfig empty;
    QCOMPARE(empty.Load(dir.filePath("none.xml").toUtf8().constData()), int(XML_FILE_ERROR));
    QCOMPARE(empty.Save(dir.filePath("new.xml").toUtf8().constData()), 0);
    CAlarmLinkConfig reread;
    QCOMPARE(reread.Load(dir.filePath("new.xml").toUtf8().constData()), 0);
    QCOMPARE(reread.DeviceCount(), 0);
    QCOMPARE(empty.Save(nullptr), int(XML_NO_PATH));
}

// Sources added or removed after loading reach the file; what the reader
// does not model (the "AlarmSet" block) stays.
void TestAlarmLink::saveWritesWhatIsHeld()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("alarmlink.xml");
    QVERIFY(WriteAll(path, ReadAll(kGolden)));
    CAlarmLinkConfig config;
    QCOMPARE(config.Load(path.toUtf8().constData()), 0);
    CAlarmDevice* added = config.CreateDevice(5, 1, 0);
    CAlarmLinkItem* lost = added->AddLinkItem(3);
    lost->Capture = 1;
    lost->TimeBefore = 7;
    CAlarmPolicy policy;
    policy.DevID = 6;
    policy.Channel = 2;
    policy.Prepoint = 3;
    policy.window = 4;
    policy.stayTime = 99;
    policy.Decoder = 8;
    policy.DecoderChanner = -1;
    QCOMPARE(lost->AddPolicy(policy), 0);
    // An existing source changed through its pointer counts as well.
    config.FindDevice(2, 0, 1)->FindLinkItem(0)->Sound = 0;
    QCOMPARE(config.Save(path.toUtf8().constData()), 0);

    CAlarmLinkConfig reread;
    QCOMPARE(reread.Load(path.toUtf8().constData()), 0);
    QCOMPARE(reread.DeviceCount(), 3);
    CAlarmDevice* source = reread.FindDevice(5, 1, 0);
    QVERIFY(source);
    CAlarmLinkItem* item = source->FindLinkItem(3);
    QVERIFY(item);
    QCOMPARE(item->Capture, int16_t(1));
    QCOMPARE(item->TimeBefore, int16_t(7));
    CAlarmPolicy p;
    QCOMPARE(item->FirstPolicy(&p), 0);
    QCOMPARE(p.DevID, 6u);
    QCOMPARE(p.stayTime, 99);
    QCOMPARE(p.Decoder, 8u);
    QCOMPARE(p.DecoderChanner, int16_t(-1));
    QCOMPARE(reread.FindDevice(2, 0, 1)->FindLinkItem(0)->Sound, int16_t(0));
    QCOMPARE(reread.FindDevice(10, 3, 0)->FindLinkItem(1)->PolicyCount(), 2);
    QVERIFY(ReadAll(path).contains("SoundPath=\"/usr/share/sounds/alarm.wav\""));

    // Every source removed: none in the file.
    reread.ClearDevices();
    QCOMPARE(reread.Save(path.toUtf8().constData()), 0);
    CAlarmLinkConfig none;
    QCOMPARE(none.Load(path.toUtf8().constData()), 0);
    QCOMPARE(none.DeviceCount(), 0);
    QVERIFY(ReadAll(path).contains("<AlarmSet>"));
}

void TestAlarmLink::badFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("sources");
    QTest::newRow("empty") << QByteArray() << int(XML_FILE_ERROR) << 2;
    // Cut inside the first source: the file's own sources replace those held,
    // and only what stood whole before the cut is read.
    QTest::newRow("truncated") << ReadAll(kGolden).left(300) << int(XML_FILE_ERROR) << 0;
    const QByteArray golden = ReadAll(kGolden);
    QTest::newRow("truncated after the first source")
        << golden.left(golden.indexOf("</AlarmDevice>") + 14) << int(XML_FILE_ERROR) << 1;
    QTest::newRow("wrong root") << QByteArray("<Other />") << int(XML_NO_ROOT) << 0;
    QTest::newRow("policy without DecoderChanner")
        << QByteArray("<AlarmLink><AlarmDevice DevID=\"1\" Channel=\"0\" ChannelType=\"0\"><MotionDetecet AlarmRecord=\"0\" "
                      "TimeBefore=\"1\" TimeAfter=\"1\" Emap=\"0\" Capture=\"0\" Sound=\"0\"><Policy DevID=\"1\" Channel=\"0\" "
                      "window=\"0\" Prepoint=\"0\" stayTime=\"10\" Decoder=\"0\" /></MotionDetecet></AlarmDevice>"
                      "<AlarmDevice DevID=\"2\" Channel=\"0\" ChannelType=\"0\" /></AlarmLink>")
        << int(XML_MISSING_NUMBER) << 1;
}

// A broken file: its code, the sources read before the fault (the ones held
// stay where nothing of the file stands whole), and the file kept aside
// before a save replaces it.
void TestAlarmLink::badFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, expected);
    QFETCH(int, sources);
    QTemporaryDir dir;
    const QString path = dir.filePath("alarmlink.xml");
    CAlarmLinkConfig config;
    QCOMPARE(config.Load(kGolden), 0);
    QVERIFY(WriteAll(path, content));
    QCOMPARE(config.Load(path.toUtf8().constData()), expected);
    QCOMPARE(config.DeviceCount(), sources);
    QCOMPARE(config.Save(path.toUtf8().constData()), 0);
    QCOMPARE(ReadAll(path + ".bad"), content);
}

QTEST_GUILESS_MAIN(TestAlarmLink)
#include "tst_alarmlink.moc"
