// The alarm-link model's editing operations (iteration in key order with
// removal, policy look-up and change, window and decoder-output conflicts,
// deep copies), the file written back from a copy with its "AlarmSet" block
// unchanged, wide ids, and the data store's load and save results.

#include "core/AlarmLinkConfig.h"
#include "core/DamagedFiles.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "tests/common/ProgramTree.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QByteArray ReadAll(const QString& path)
{
    return TestTree::ProgramTree::ReadFile(path);
}

bool WriteAll(const QString& path, const QByteArray& data)
{
    return TestTree::ProgramTree::WriteFile(path, data);
}

CAlarmPolicy Policy(uint32_t dev, int16_t channel, int16_t window, uint32_t decoder = 0, int16_t output = -1)
{
    CAlarmPolicy p;
    p.DevID = dev;
    p.Channel = channel;
    p.window = window;
    p.stayTime = 20;
    p.Decoder = decoder;
    p.DecoderChanner = output;
    return p;
}

QStringList Keys(CAlarmLinkConfig& config)
{
    QStringList keys;
    for (CAlarmDevice* d = config.FirstDevice(); d; d = config.NextDevice())
        keys << QStringLiteral("%1:%2:%3").arg(d->DevID()).arg(d->Channel()).arg(d->ChannelType());
    return keys;
}

// The "AlarmSet" element's text in a file (from its start tag to its end).
QByteArray AlarmSetBytes(const QByteArray& file)
{
    const int from = file.indexOf("<AlarmSet");
    const int to = file.indexOf("</AlarmSet>");
    return from < 0 || to < 0 ? QByteArray() : file.mid(from, to + 11 - from);
}

// A file whose AlarmSet holds what the model does not carry (an attribute,
// an element of another alarm type) and stands after the sources.
const char kWithSet[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                        "<AlarmLink>\n"
                        "    <AlarmDevice DevID=\"10\" Channel=\"0\" ChannelType=\"0\">\n"
                        "        <MotionDetecet AlarmRecord=\"0\" TimeBefore=\"10\" TimeAfter=\"60\" Emap=\"0\" "
                        "Capture=\"0\" Sound=\"1\">\n"
                        "            <Policy DevID=\"11\" Channel=\"0\" window=\"1\" Prepoint=\"0\" stayTime=\"30\" "
                        "Decoder=\"0\" DecoderChanner=\"-1\" />\n"
                        "        </MotionDetecet>\n"
                        "    </AlarmDevice>\n"
                        "    <AlarmSet Version=\"7\">\n"
                        "        <MotionDetecet Enable=\"1\" Sound=\"1\" Capture=\"0\" SoundPath=\"/snd/motion.wav\" />\n"
                        "        <DiskFull Enable=\"1\" />\n"
                        "        <AlarmSensor Enable=\"0\" Sound=\"0\" Capture=\"1\" />\n"
                        "    </AlarmSet>\n"
                        "</AlarmLink>\n";

} // namespace

class TestAlarmsModel : public QObject
{
    Q_OBJECT

private slots:
    void iterationInKeyOrder();
    void policyOperations_data();
    void policyOperations();
    void conflicts_data();
    void conflicts();
    void copiesAreIndependent();
    void copyIntoLoadedKeepsAlarmSet();
    void typeSettingsWrittenWhenChanged();
    void wideIdsRoundTrip();
    void storeLoadAndSave();
};

// Keys sort as text (10 before 2); the source just returned may be removed
// and the walk goes on with the next one.
void TestAlarmsModel::iterationInKeyOrder()
{
    CAlarmLinkConfig config;
    QVERIFY(!config.FirstDevice());
    QVERIFY(!config.NextDevice());
    config.CreateDevice(2, 0, 0);
    config.CreateDevice(10, 0, 0);
    config.CreateDevice(2, 0, 1);
    config.AddDevice(new CAlarmDevice(3000000000u, 1, 0));
    QCOMPARE(Keys(config), QStringList({"10:0:0", "2:0:0", "2:0:1", "3000000000:1:0"}));

    QStringList seen;
    for (CAlarmDevice* d = config.FirstDevice(); d; d = config.NextDevice()) {
        seen << QString::number(d->DevID());
        if (d->DevID() == 2)
            QCOMPARE(config.RemoveDevice(d->DevID(), d->Channel(), d->ChannelType()), 0);
    }
    QCOMPARE(seen, QStringList({"10", "2", "2", "3000000000"}));
    QCOMPARE(Keys(config), QStringList({"10:0:0", "3000000000:1:0"}));
    QCOMPARE(config.RemoveDevice(2, 0, 0), -1);
    QVERIFY(!config.NextDevice()); // stays at the end

    // A source added under a taken key takes its place.
    CAlarmDevice* replacement = new CAlarmDevice(10, 0, 0);
    replacement->AddLinkItem(3);
    config.AddDevice(replacement);
    QCOMPARE(config.FindDevice(10, 0, 0), replacement);
    QCOMPARE(config.DeviceCount(), 2);
}

void TestAlarmsModel::policyOperations_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("windowsAfter");
    QTest::newRow("update acts on the first of two") << "update 5:1" << 0 << "6 2 3";
    QTest::newRow("remove acts on the first of two") << "remove 5:1" << 0 << "2 3";
    QTest::newRow("update of an absent camera") << "update 9:0" << -1 << "1 2 3";
    QTest::newRow("remove of an absent camera") << "remove 5:2" << -1 << "1 2 3";
    QTest::newRow("channel taken as 16 bits") << "remove 5:65537" << 0 << "2 3";
}

void TestAlarmsModel::policyOperations()
{
    QFETCH(QString, operation);
    QFETCH(int, result);
    QFETCH(QString, windowsAfter);
    CAlarmLinkItem item(1);
    QVERIFY(item.IsEmpty());
    CAlarmPolicy out;
    QCOMPARE(item.FirstPolicy(&out), -1);
    item.AddPolicy(Policy(5, 1, 1));
    item.AddPolicy(Policy(5, 1, 2)); // no duplicate check
    item.AddPolicy(Policy(6, 0, 3));
    QVERIFY(item.HasPolicy(5, 1));
    QCOMPARE(item.FindPolicy(5, 1, &out), 0);
    QCOMPARE(out.window, int16_t(1));
    QCOMPARE(item.FindPolicy(5, 0, &out), -1);

    const QStringList parts = operation.split(' ');
    const QStringList camera = parts[1].split(':');
    const uint32_t dev = camera[0].toUInt();
    const int channel = camera[1].toInt();
    if (parts[0] == "update")
        QCOMPARE(item.UpdatePolicy(dev, channel, Policy(dev, int16_t(channel), 6)), result);
    else
        QCOMPARE(item.RemovePolicy(dev, channel), result);

    QStringList windows;
    for (int r = item.FirstPolicy(&out); r == 0; r = item.NextPolicy(&out))
        windows << QString::number(out.window);
    QCOMPARE(windows.join(' '), windowsAfter);
    QCOMPARE(item.NextPolicy(&out), -1);
    QCOMPARE(item.NextPolicy(&out), -1);
}

void TestAlarmsModel::conflicts_data()
{
    QTest::addColumn<QString>("ask");
    QTest::addColumn<bool>("used");
    // The item: camera 5:0 in window 0 on decoder 70 output 1; camera 6:0 in
    // window 4 without decoder output (0 / -1).
    QTest::newRow("own window") << "window 5:0 0" << false;
    QTest::newRow("another camera's window") << "window 5:0 4" << true;
    QTest::newRow("free window") << "window 5:0 8" << false;
    QTest::newRow("same device, other channel") << "window 5:1 0" << true;
    QTest::newRow("window as 16 bits") << "window 6:0 65536" << true;
    QTest::newRow("own decoder output") << "decoder 5:0 70 1" << false;
    QTest::newRow("another camera's output") << "decoder 6:0 70 1" << true;
    QTest::newRow("other output of the decoder") << "decoder 6:0 70 2" << false;
    QTest::newRow("same output of another decoder") << "decoder 6:0 71 1" << false;
    QTest::newRow("no output (0 / -1) against a real one") << "decoder 5:0 0 -1" << true;
    QTest::newRow("a real output against no output") << "decoder 7:0 70 -1" << false;
    QTest::newRow("decoder 0 output 1") << "decoder 7:0 0 1" << false;
}

void TestAlarmsModel::conflicts()
{
    QFETCH(QString, ask);
    QFETCH(bool, used);
    CAlarmLinkItem item(1);
    item.AddPolicy(Policy(5, 0, 0, 70, 1));
    item.AddPolicy(Policy(6, 0, 4, 0, -1));
    const QStringList p = ask.split(' ');
    const QStringList camera = p[1].split(':');
    if (p[0] == "window")
        QCOMPARE(item.IsWindowUsed(camera[0].toUInt(), camera[1].toInt(), p[2].toInt()), used);
    else
        QCOMPARE(item.IsDecoderOutputUsed(camera[0].toUInt(), camera[1].toInt(), p[2].toUInt(), p[3].toInt()), used);
}

void TestAlarmsModel::copiesAreIndependent()
{
    CAlarmLinkConfig original;
    CAlarmDevice* source = original.CreateDevice(4, 1, 0);
    CAlarmLinkItem* motion = source->AddLinkItem(1);
    motion->Sound = 1;
    motion->AddPolicy(Policy(8, 0, 2));
    CAlarmTypeSetting* set = original.AddTypeSetting(1);
    set->Enable = 1;
    XmlHelpers::CopyText(set->SoundPath, "/a.wav");

    // A source's copy and clone.
    std::unique_ptr<CAlarmDevice> clone(source->Clone());
    QVERIFY(clone);
    QCOMPARE(clone->ChannelType(), int16_t(0));
    clone->FindLinkItem(1)->AddPolicy(Policy(9, 0, 3));
    clone->FindLinkItem(1)->Sound = 0;
    clone->AddLinkItem(3);
    QCOMPARE(motion->PolicyCount(), 1);
    QCOMPARE(motion->Sound, int16_t(1));
    QVERIFY(!source->FindLinkItem(3));
    QCOMPARE(source->CopyFrom(clone.get()), 0);
    QCOMPARE(source->FindLinkItem(1)->PolicyCount(), 2);
    QVERIFY(source->FindLinkItem(3));
    QCOMPARE(source->CopyFrom(nullptr), -1);
    QCOMPARE(source->FindLinkItem(1)->PolicyCount(), 2);

    // A whole configuration.
    CAlarmLinkConfig copy;
    copy.CreateDevice(99, 0, 0);
    QCOMPARE(copy.CopyFrom(&original), 0);
    QCOMPARE(Keys(copy), QStringList({"4:1:0"}));
    QCOMPARE(QString(copy.FindTypeSetting(1)->SoundPath), QString("/a.wav"));
    copy.FindDevice(4, 1, 0)->FindLinkItem(1)->RemovePolicy(8, 0);
    copy.FindTypeSetting(1)->Enable = 0;
    QCOMPARE(original.FindDevice(4, 1, 0)->FindLinkItem(1)->PolicyCount(), 2);
    QCOMPARE(original.FindTypeSetting(1)->Enable, int16_t(1));
    QCOMPARE(copy.CopyFrom(nullptr), -1);
    QCOMPARE(copy.DeviceCount(), 1);
    // An empty configuration copied: no sources, no type settings.
    CAlarmLinkConfig empty;
    QCOMPARE(copy.CopyFrom(&empty), 0);
    QCOMPARE(copy.DeviceCount(), 0);
    QCOMPARE(copy.TypeSettingCount(), 0);
}

// The list's way: the store's loaded object gets a copy of an edited working
// configuration and is saved; the "AlarmSet" block goes back byte for byte,
// with what the model does not carry.
void TestAlarmsModel::copyIntoLoadedKeepsAlarmSet()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("alarmlink.xml");
    QVERIFY(WriteAll(path, kWithSet));
    CAlarmLinkConfig store;
    QCOMPARE(store.Load(path.toUtf8().constData()), 0);
    QCOMPARE(store.TypeSettingCount(), 2);
    QCOMPARE(QString(store.FindTypeSetting(1)->SoundPath), QString("/snd/motion.wav"));

    CAlarmLinkConfig working;
    QCOMPARE(working.CopyFrom(&store), 0);
    working.FindDevice(10, 0, 0)->FindLinkItem(1)->AddPolicy(Policy(12, 1, 5));
    working.CreateDevice(2, 3, 1)->AddLinkItem(0)->AddPolicy(Policy(11, 0, 0));
    QCOMPARE(store.CopyFrom(&working), 0);
    QCOMPARE(store.Save(path.toUtf8().constData()), 0);

    const QByteArray written = ReadAll(path);
    QCOMPARE(AlarmSetBytes(written), AlarmSetBytes(kWithSet));
    CAlarmLinkConfig reread;
    QCOMPARE(reread.Load(path.toUtf8().constData()), 0);
    QCOMPARE(Keys(reread), QStringList({"10:0:0", "2:3:1"}));
    QCOMPARE(reread.FindDevice(10, 0, 0)->FindLinkItem(1)->PolicyCount(), 2);
    QCOMPARE(reread.TypeSettingCount(), 2);
}

// A type setting changed through the model is written (the rest of the
// document stays); a new file gets an "AlarmSet" of the settings held, with
// a sound path cut to 255 bytes on a character boundary.
void TestAlarmsModel::typeSettingsWrittenWhenChanged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("alarmlink.xml");
    QVERIFY(WriteAll(path, kWithSet));
    CAlarmLinkConfig config;
    QCOMPARE(config.Load(path.toUtf8().constData()), 0);
    config.FindTypeSetting(0)->Sound = 1;
    QCOMPARE(config.Save(path.toUtf8().constData()), 0);
    CAlarmLinkConfig reread;
    QCOMPARE(reread.Load(path.toUtf8().constData()), 0);
    QCOMPARE(reread.FindTypeSetting(0)->Sound, int16_t(1));
    QCOMPARE(reread.FindTypeSetting(0)->Capture, int16_t(1));
    QCOMPARE(Keys(reread), QStringList({"10:0:0"}));

    CAlarmLinkConfig fresh;
    QCOMPARE(fresh.Save(dir.filePath("empty.xml").toUtf8().constData()), 0);
    QVERIFY(ReadAll(dir.filePath("empty.xml")).contains("<AlarmSet />"));
    // A sound path of 282 bytes in the file: 254 of them are read, the
    // 27th two-byte character would not fit whole.
    const QByteArray longPath = "/" + QByteArray(201, 'a') + QByteArray("\xc3\xa9").repeated(40);
    QVERIFY(WriteAll(dir.filePath("long.xml"), "<AlarmLink><AlarmSet><VideoLost Enable=\"1\" Sound=\"1\" Capture=\"0\" "
                                               "SoundPath=\"" + longPath + "\" /></AlarmSet></AlarmLink>"));
    QCOMPARE(fresh.Load(dir.filePath("long.xml").toUtf8().constData()), 0);
    const CAlarmTypeSetting* set = fresh.FindTypeSetting(3);
    QVERIFY(set);
    QCOMPARE(QByteArray(set->SoundPath), longPath.left(254));
    QCOMPARE(fresh.Save(dir.filePath("new.xml").toUtf8().constData()), 0);
    CAlarmLinkConfig back;
    QCOMPARE(back.Load(dir.filePath("new.xml").toUtf8().constData()), 0);
    QCOMPARE(QByteArray(back.FindTypeSetting(3)->SoundPath), longPath.left(254));
}

void TestAlarmsModel::wideIdsRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("alarmlink.xml");
    CAlarmLinkConfig config;
    CAlarmLinkItem* item = config.CreateDevice(3000000000u, 2, 0)->AddLinkItem(2);
    item->AddPolicy(Policy(3000000000u, 7, 8, 3000000000u, -1));
    item->AddPolicy(Policy(4294967295u, 0, 0, 4000000000u, 31));
    QCOMPARE(config.Save(path.toUtf8().constData()), 0);
    const QByteArray file = ReadAll(path);
    QVERIFY(file.contains("DevID=\"3000000000\""));
    QVERIFY(file.contains("Decoder=\"3000000000\" DecoderChanner=\"-1\""));

    CAlarmLinkConfig reread;
    QCOMPARE(reread.Load(path.toUtf8().constData()), 0);
    CAlarmDevice* source = reread.FindDevice(3000000000u, 2, 0);
    QVERIFY(source);
    CAlarmPolicy p;
    QCOMPARE(source->FindLinkItem(2)->FirstPolicy(&p), 0);
    QCOMPARE(p.DevID, 3000000000u);
    QCOMPARE(p.Decoder, 3000000000u);
    QCOMPARE(p.DecoderChanner, int16_t(-1));
    QCOMPARE(source->FindLinkItem(2)->NextPolicy(&p), 0);
    QCOMPARE(p.DevID, 4294967295u);
    QCOMPARE(p.Decoder, 4000000000u);
    QCOMPARE(p.DecoderChanner, int16_t(31));
}

// The data store: a damaged file is kept beside itself and noted for the
// operator once per load (a missing one is not), the store itself asks
// nothing; a write that fails is reported, not 0.
void TestAlarmsModel::storeLoadAndSave()
{
    QTemporaryDir dir;
    CDataManager* store = CDataManager::Instance();
    store->SetUserFolder(dir.path());
    QStringList prompts;
    CDataManager::SetPromptHandler([&prompts](const QString& text, const QString&) { prompts << text; });
    SetTextLookup([](const char* key) { return QString::fromUtf8(key) + QStringLiteral(": %1"); });
    const QString path = dir.filePath("alarmlink.xml");

    DamagedFiles::Take();
    QCOMPARE(store->LoadAlarmLinks(), 0);
    QCOMPARE(DamagedFiles::Take().size(), 0); // no file yet
    QVERIFY(WriteAll(path, QByteArray(kWithSet).left(200)));
    QCOMPARE(store->LoadAlarmLinks(), 0);
    QList<DamagedFiles::Entry> noted = DamagedFiles::Take();
    QCOMPARE(noted.size(), 1);
    QCOMPARE(noted[0].file, path);
    QCOMPARE(ReadAll(noted[0].copy), QByteArray(kWithSet).left(200));
    QVERIFY(WriteAll(path, "<AlarmLink><AlarmDevice DevID=\"1\" /></AlarmLink>"));
    QCOMPARE(store->LoadAlarmLinks(), 0);
    noted = DamagedFiles::Take();
    QCOMPARE(noted.size(), 1);
    QCOMPARE(noted[0].copy, path + ".bad2");

    QVERIFY(WriteAll(path, kWithSet));
    QCOMPARE(store->LoadAlarmLinks(), 0);
    QCOMPARE(DamagedFiles::Take().size(), 0);
    QCOMPARE(prompts.size(), 0);
    store->LockAlarmLink();
    QCOMPARE(store->SaveAlarmLinks(), 0);
    // The folder is gone: the write fails and says so.
    store->SetUserFolder(dir.filePath("missing/folder"));
    QCOMPARE(store->SaveAlarmLinks(), int(XML_FILE_ERROR));
    store->UnlockAlarmLink();
    CDataManager::SetPromptHandler(nullptr);
    SetTextLookup(nullptr);
    CDataManager::DestroyInstance();
}

QTEST_GUILESS_MAIN(TestAlarmsModel)
#include "tst_alarms_model.moc"
