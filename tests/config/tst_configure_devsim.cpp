// Configuration end to end: the configuration handle and module, the router
// and login module, the program tree's RavnSDK and devsim. Channel names,
// generic blocks as a table of codes, decoder tours, the requests RavnSDK
// does not serve, network settings of LAN-found devices, the device clock,
// the LAN search, and PTZ with presets, tours and the login-first request.

#include "tests/config/ConfigDevsimFixture.h"

#include <QSet>
#include <QTextCodec>

#include <cstring>
#include <ctime>
#include <set>

#include "adapters/common/ConfigBlocks.h"

using namespace cfgblock;

namespace {

// The words STREAMS, ACCOUNTS and TOUR are markers that Scenario() replaces; before that the text
// is not valid JSON. The two decoders are built one day apart because the tour layout changes
// between those dates. The device "locked" has another password than the one AddDevice stores by
// default, so its login fails.
const char* kScenario = R"({
  "lanSearchPort": 0, "directoryPort": 0,
  "devices": [
    {"id": "cam", "name": "Gate", "user": "admin", "password": "pw", "deviceType": "dvr", "channels": 4,
     "alarmInputs": 2, "alarmOutputs": 2, "mac": "00:AA:00:00:00:01", "clockOffsetSeconds": -3600,
     "channelNames": ["\u5927\u95e8", "Yard"], "STREAMS", "configs": [{"command": 1, "data": "ACCOUNTS"}]},
    {"id": "dec20", "deviceType": "decoder", "buildDate": "2016-12-20", "channels": 4, "user": "admin",
     "password": "pw", "STREAMS", "configs": [{"command": 79, "channel": 5, "data": "TOUR"}]},
    {"id": "dec21", "deviceType": "decoder", "buildDate": "2016-12-21", "channels": 16, "user": "admin",
     "password": "pw", "STREAMS"},
    {"id": "ptz", "deviceType": "ipc", "channels": 2, "user": "admin", "password": "pw", "STREAMS"},
    {"id": "lan", "deviceType": "ipc", "channels": 1, "user": "admin", "password": "pw",
     "mac": "00:AA:00:00:00:05", "STREAMS"},
    {"id": "locked", "deviceType": "ipc", "channels": 1, "user": "admin", "password": "secret", "STREAMS"}
  ]
})";

// The literals are UTF-8, the device's text is GBK. A Chinese character here takes three bytes in
// the first and two in the second, which is why the same name can fit a field on one side and not
// on the other.
QByteArray Gbk(const char* utf8)
{
    return QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8(utf8));
}

// Replaces exactly as many bytes as it puts, so the block keeps its size as long as they end
// within it.
void Put(QByteArray& b, int at, const QByteArray& bytes)
{
    b.replace(at, bytes.size(), bytes);
}

// Writes the host's byte order, as I32 reads it.
void PutI32(QByteArray& b, int at, int32_t v)
{
    Put(b, at, QByteArray(reinterpret_cast<const char*>(&v), 4));
}

// Copies the bytes, so p needs no alignment.
int32_t I32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A read past the end gives 0, so an empty block from the device shows as 0 here.
int32_t I32(const QByteArray& b, int at)
{
    return at + 4 <= b.size() ? I32(reinterpret_cast<const uint8_t*>(b.constData()) + at) : 0;
}

// A text that fills its field has no terminating zero; the length then stops at width.
QByteArray Text(const uint8_t* p, int width)
{
    const char* c = reinterpret_cast<const char*>(p);
    return QByteArray(c, int(strnlen(c, size_t(width))));
}

// There is no bounds check as in I32: the field must lie within the block.
QByteArray Text(const QByteArray& b, int at, int width)
{
    return Text(reinterpret_cast<const uint8_t*>(b.constData()) + at, width);
}

// Accounts (command 1): a group and a user named in GBK.
QByteArray AccountsSeed()
{
    // The group count is at 4100 and the groups follow from 4104, 4164 bytes each. Room for 50 of
    // them ends at 4104 + 50 * 4164 = 212304, where the user count stands. Users follow from
    // 212308, 4232 bytes each, and 60 of them fill the block to 466228. These are also the sizes
    // of the single user and group blocks in accountTexts.
    QByteArray b(466228, '\0');
    PutI32(b, 4100, 2);
    Put(b, 4104 + 4, Gbk("\xE7\xAE\xA1\xE7\x90\x86\xE5\x91\x98"));   // a group name
    // A name of 16 two-byte characters fills its 32-byte field.
    Put(b, 4104 + 4164 + 36, Gbk("\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B\xE4\xBA\x94\xE5\x85\xAD\xE4\xB8\x83\xE5\x85\xAB"
                                 "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B\xE4\xBA\x94\xE5\x85\xAD\xE4\xB8\x83\xE5\x85\xAB"));
    PutI32(b, 212304, 1);
    Put(b, 212308 + 4100, Gbk("\xE5\xBC\xA0\xE4\xB8\x89"));
    return b;
}

// Output 5 of the older decoder: one camera, item fields all set.
QByteArray TourSeed()
{
    // A header of 24 bytes comes first, then the item. Its texts begin at 14, 30, 78 and 110
    // within the item. The values differ from each other where they can, so that decoderTours
    // notices a field that lands in the wrong place.
    QByteArray b(2296, '\0');
    PutI32(b, 0, 1);
    PutI32(b, 4, 0);
    PutI32(b, 8, 0);
    PutI32(b, 12, 77);
    PutI32(b, 16, 1);
    PutI32(b, 24 + 0, 2);       // camera channel
    PutI32(b, 24 + 4, 34567);   // port
    PutI32(b, 24 + 8, 7);       // further value
    b[24 + 12] = 1;             // mode
    b[24 + 13] = 1;             // valid
    Put(b, 24 + 14, "Old");
    Put(b, 24 + 30, "10.0.0.5");
    Put(b, 24 + 78, "u");
    Put(b, 24 + 110, "p");
    return b;
}

// The quotes belong to the markers. STREAMS loses them because a whole member takes its place, at
// each device; the other two get them back because they are string values. The blocks are written
// as hex, two characters a byte.
QByteArray Scenario()
{
    QByteArray s(kScenario);
    s.replace("\"STREAMS\"", R"("streams": {"main": {"width": 64, "height": 64, "fps": 1}, "sub": {"width": 64, "height": 64, "fps": 1}})");
    s.replace("\"ACCOUNTS\"", "\"" + AccountsSeed().toHex() + "\"");
    s.replace("\"TOUR\"", "\"" + TourSeed().toHex() + "\"");
    return s;
}

// Outputs count from 0: output 5 starts five slots after TOUR_SLOT_FIRST. The index is not
// checked.
uint8_t* SlotOf(CConfigBlock& block, int output)
{
    return block.Data() + TOUR_SLOT_FIRST + size_t(output) * TOUR_SLOT_BYTES;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one devsim and one store,
// so what a test writes stays for the later ones. The LAN search, for example, expects the
// addresses set just before it, and "lan" and "ptz" must stay logged out until their own tests.
// Move or insert tests with that in mind.
class TestConfigureDevsim : public QObject
{
    Q_OBJECT

    ConfigDevsimFixture m_f;
    // Store ids of the scenario's devices, filled in by initTestCase.
    int m_cam = 0, m_dec20 = 0, m_dec21 = 0, m_ptz = 0, m_lan = 0;
    std::mutex m_signalMutex;
    // Name and argument of each signal seen, under m_signalMutex. The second value is a device id,
    // but for the two tour signals it is the success flag, 1 or 0.
    std::vector<std::pair<QByteArray, long>> m_signals;

    // The request returns its sequence number, and Await looks up the answer with it. The block
    // has to live until then, because the result is written into it. A result of 99 means that no
    // answer came in time. For code 62, extra2 is the kind.
    int Get(int device, int code, int channel, CConfigBlock& block, int extra = 0, int extra2 = 0)
    {
        return m_f.Await(m_f.Handle()->RequestGetConfig(device, channel, code, extra, block, extra2)).result;
    }
    // The mode matters to code 41, where 1 writes the address fields and 0 writes everything.
    int Set(int device, int code, int channel, CConfigBlock& block, int mode = 0)
    {
        return m_f.Await(m_f.Handle()->RequestSetConfig(device, channel, code, block, mode)).result;
    }
    // Counts since the start of the run, not since the start of a test, so a test that comes later
    // compares with a count it took before.
    int Signals(const QByteArray& name, long device)
    {
        std::lock_guard<std::mutex> lock(m_signalMutex);
        int n = 0;
        for (const auto& s : m_signals)
            n += s.first == name && s.second == device ? 1 : 0;
        return n;
    }
    // The lambdas are connected without a receiver object, so they run directly in the thread that
    // emits the signal; hence the lock.
    void Record(const QByteArray& name, long device)
    {
        std::lock_guard<std::mutex> lock(m_signalMutex);
        m_signals.emplace_back(name, device);
    }
    // Words 5, 6, 11, 12 and 13 mean something else for each command. Moves take the code in 5,
    // the speed in 6 and the stop flag in 12; setting a preset takes its two values in 5 and 6 and
    // its number in 11.
    LogicMsg Ptz(int command, int device, int channel, int w5, int w6, int w11 = 0, int w12 = 0, int w13 = 0,
                 const char* name = nullptr)
    {
        LogicMsg m;
        m.Clear();
        m.command = command;
        m.SetWord(LW_DEVICE, device);
        m.SetWord(LW_CHANNEL, channel);
        m.SetWord(5, w5);
        m.SetWord(6, w6);
        m.SetWord(11, w11);
        m.SetWord(12, w12);
        m.SetWord(13, w13);
        // Copies at most the field's size less one, so the last byte stays as Clear left it.
        if (name)
            std::strncpy(m.area1, name, sizeof(m.area1) - 1);
        return m_f.Await(m_f.Send(m));
    }
    // The journal also holds configuration writes, so the search goes backwards to the newest
    // entry with a "cmd". Testing before decrementing keeps the unsigned index from wrapping on an
    // empty journal. With no such entry the result is a null value, whose asInt() is 0.
    Json::Value LastPtz(const char* device)
    {
        const Json::Value journal = m_f.Status(device)["ptz"];
        for (Json::ArrayIndex i = journal.size(); i-- > 0;)
            if (journal[i].isMember("cmd"))
                return journal[i];
        return Json::Value();
    }

private slots:
    // The devices are added after Start because their ports are known only once devsim runs. A
    // failure here makes Qt Test skip the test functions.
    void initTestCase()
    {
        QString why;
        QVERIFY2(m_f.Start(Scenario(), &why), qPrintable(why));
        m_cam = m_f.AddDevice("cam");
        m_dec20 = m_f.AddDevice("dec20");
        m_dec21 = m_f.AddDevice("dec21");
        m_ptz = m_f.AddDevice("ptz");
        m_lan = m_f.AddDevice("lan");
        // "ptz" and "lan" are left out on purpose: ptzLogsInFirst and lanFoundDevices need them
        // without a login.
        for (int id : {m_cam, m_dec20, m_dec21})
            QCOMPARE(m_f.Login(id), 0);
        CConfigureHandle* h = m_f.Handle();
        // Connected before the first request to the handle, so the counts in m_signals start from
        // nothing.
        connect(h, &CConfigureHandle::sig_RefreshChannelName, [this](long d) { Record("refresh", d); });
        connect(h, &CConfigureHandle::sig_GetChannelNameResult, [this](long d, int) { Record("names failed", d); });
        connect(h, &CConfigureHandle::updateDigiChTourCfg, [this](bool ok) { Record("tour read", ok); });
        connect(h, &CConfigureHandle::digiChTourSeted, [this](bool ok) { Record("tour written", ok); });
        connect(h, &CConfigureHandle::refreshDecodeScreenDiv, [this](ulong d) { Record("division", long(d)); });
    }
    void cleanupTestCase()
    {
        m_f.Stop();
    }

    // Names go from the device's GBK to UTF-8 in the store and back. These requests give no
    // sequence number to the test; the sender notes it during the call, so LastSeq has to be read
    // before anything else is requested.
    void channelNames()
    {
        m_f.Handle()->RequestChannelNames(m_cam);
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, 0);
        VG_CHANNELNAME_CFG names;
        QCOMPARE(m_f.Store()->GetChannelNames(m_cam, names), 0);
        QCOMPARE(QByteArray(names.entries[0].name), QByteArray("\xE5\xA4\xA7\xE9\x97\xA8"));
        QCOMPARE(QByteArray(names.entries[1].name), QByteArray("Yard"));
        // The signal may come later than the answer, so the test waits for it. A read and a write
        // each raise one refresh, which makes the count 2 further down.
        QTRY_COMPARE(Signals("refresh", m_cam), 1);

        std::strcpy(names.entries[1].name, "\xE4\xBE\xA7\xE9\x97\xA8");
        m_f.Handle()->RequestSetChannelNames(m_cam, names);
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, 0);
        // The device keeps 64 bytes a name, so the second channel starts at 64. The first must
        // come through the write unchanged.
        const QByteArray block = m_f.DeviceBlock("cam", 31, -1);
        QCOMPARE(Text(block, 64, 64), Gbk("\xE4\xBE\xA7\xE9\x97\xA8"));
        QCOMPARE(Text(block, 0, 64), Gbk("\xE5\xA4\xA7\xE9\x97\xA8"));
        QTRY_COMPARE(Signals("refresh", m_cam), 2);
        QCOMPARE(Signals("names failed", m_cam), 0);
    }

    void summaryAndNetwork()
    {
        // Code 31 here is the handle's own number. The device's command 31, read in the other
        // tests, is the channel name block.
        CConfigBlock summary(sizeof(DeviceSummary));
        QCOMPARE(Get(m_cam, 31, 0, summary), 0);
        const DeviceSummary* s = summary.As<DeviceSummary>();
        QCOMPARE(QByteArray(s->typeText), QByteArray("DVR"));
        QCOMPARE(QByteArray(s->firmware), QByteArray("V2.62.R07"));
        QCOMPARE(QByteArray(s->buildDate), QByteArray("2017-01-01 00:00:00"));
        QCOMPARE(s->analogChannels, 4);
        QCOMPARE(s->alarmInputs, 2);
        QCOMPARE(s->alarmOutputs, 2);

        CConfigBlock net(sizeof(VG_NET_CONFIGURE));
        QCOMPARE(Get(m_cam, 41, -1, net), 0);
        // n points into the block, so the later Get calls refresh what it shows.
        VG_NET_CONFIGURE* n = net.As<VG_NET_CONFIGURE>();
        QCOMPARE(QByteArray(n->IP), QByteArray("127.0.0.1"));
        QCOMPARE(QByteArray(n->MAC), QByteArray("00:AA:00:00:00:01"));
        QCOMPARE(n->TCPPort, int(m_f.Sim().devicePort("cam")));
        QCOMPARE(n->HttpPort, 80);
        QCOMPARE(n->Valid, 1);

        // Mode 1: address, mask, gateway and port only.
        std::strcpy(n->IP, "127.0.0.41");
        std::strcpy(n->SubMask, "255.255.0.0");
        std::strcpy(n->GateWay, "127.0.0.254");
        std::strcpy(n->MAC, "00:AA:00:00:00:99");
        n->TCPPort = 37001;
        n->HttpPort = 8041;
        n->UDPPort = 9041;
        n->Enable[2] = 1;
        QCOMPARE(Set(m_cam, 41, -1, net, 1), 0);
        QByteArray dev = m_f.DeviceBlock("cam", 20, -1);
        // Address, mask and gateway are four raw bytes each from offset 64: 7F 00 00 29 is
        // 127.0.0.41.
        QCOMPARE(QByteArray(dev.constData() + 64, 12), QByteArray("\x7F\x00\x00\x29\xFF\xFF\x00\x00\x7F\x00\x00\xFE", 12));
        QCOMPARE(I32(dev, 80), 37001);
        // The HTTP port at 76 and the MAC at 109 were changed in the block too, but mode 1 must
        // leave the device's old values.
        QCOMPARE(I32(dev, 76), 80);
        QCOMPARE(Text(dev, 109, 35), QByteArray("00:AA:00:00:00:01"));
        // Offset 72 of command 37 is where Enable[2] ends up; mode 1 does not write it.
        QCOMPARE(I32(m_f.DeviceBlock("cam", 37, -1), 72), 0);
        // Mode 0: every field, the further network entries too.
        QCOMPARE(Set(m_cam, 41, -1, net, 0), 0);
        dev = m_f.DeviceBlock("cam", 20, -1);
        QCOMPARE(I32(dev, 76), 8041);
        QCOMPARE(I32(dev, 88), 9041);
        QCOMPARE(Text(dev, 109, 35), QByteArray("00:AA:00:00:00:99"));
        const QByteArray entries = m_f.DeviceBlock("cam", 37, -1);
        // Enable[2] has arrived, and the entry at offset 0 stays off, so the flag went to its own
        // entry and not to the first.
        QCOMPARE(I32(entries, 72), 1);
        QCOMPARE(I32(entries, 0), 0);
        QCOMPARE(Get(m_cam, 41, -1, net), 0);
        // The flags are one byte each: only the third is set.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(n->Enable), 4), QByteArray("\x00\x00\x01\x00", 4));
        // A refused write is reported: an address the device does not take.
        std::strcpy(n->IP, "nowhere");
        QCOMPARE(Set(m_cam, 41, -1, net, 1), -1);
    }

    // One write reaches two blocks of the device: the name goes in GBK to the channel names, and
    // in UTF-8 with the rectangles and flags to the widget block of the channel.
    void videoWidgetNames()
    {
        CConfigBlock block(sizeof(VideoWidget));
        VideoWidget* w = block.As<VideoWidget>();
        std::strcpy(w->entries[2].name, "\xE5\x90\x8E\xE9\x97\xA8");
        w->entries[2].rect1[0] = 11;
        w->entries[2].rect2[3] = 44;
        w->entries[2].flag1 = 1;
        w->entries[2].flag2 = 1;
        QCOMPARE(Set(m_cam, 42, 2, block), 0);
        const QByteArray names = m_f.DeviceBlock("cam", 31, -1);
        // The third name of 64 bytes, at 128.
        QCOMPARE(Text(names, 2 * 64, 64), Gbk("\xE5\x90\x8E\xE9\x97\xA8"));
        const QByteArray widgets = m_f.DeviceBlock("cam", 30, 2);
        // The same name again, this time not converted. A change that converts both copies, or
        // neither, fails on one of these two checks.
        QCOMPARE(Text(widgets, 280, 68), QByteArray("\xE5\x90\x8E\xE9\x97\xA8"));
        QCOMPARE(I32(widgets, 232), 11);
        QCOMPARE(I32(widgets, 272), 44);
        QCOMPARE(int(widgets[249]), 1);

        CConfigBlock back(sizeof(VideoWidget));
        QCOMPARE(Get(m_cam, 42, 2, back), 0);
        const VideoWidget* r = back.As<VideoWidget>();
        QCOMPARE(r->count, 32);
        QCOMPARE(r->channel, 2);
        QCOMPARE(QByteArray(r->entries[2].name), QByteArray("\xE5\x90\x8E\xE9\x97\xA8"));
        QCOMPARE(r->entries[2].rect2[3], 44);
        QCOMPARE(int(r->entries[2].flag2), 1);
        QCOMPARE(r->entries[0].name[0], '\0');   // one channel: the others stay empty
        // Channel -1 reads all channels, so the first entry now has the name that channelNames
        // saw.
        QCOMPARE(Get(m_cam, 42, -1, back), 0);
        QCOMPARE(QByteArray(r->entries[0].name), QByteArray("\xE5\xA4\xA7\xE9\x97\xA8"));
        // Text that is not UTF-8 is refused.
        std::strcpy(w->entries[2].name, "\xC3\x28");
        // C3 announces a second byte between 80 and BF, and 28 is none.
        QCOMPARE(Set(m_cam, 42, 2, block), -1);
    }

    // Each block is an array of equal slices, one a channel: code 101 has 64 of 1360 bytes. The
    // rows take the first, a middle and the last channel. allWritable tells whether channel -1 may
    // write the whole array at once.
    void channelSlots_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("slice");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("allWritable");
        QTest::newRow("43 one channel") << 43 << 21 << 60 << 32 << 5 << false;
        QTest::newRow("44 one channel") << 44 << 83 << 60 << 32 << 0 << false;
        QTest::newRow("50 slot and all") << 50 << 19 << 396 << 32 << 3 << true;
        QTest::newRow("101 slot and all") << 101 << 23 << 1360 << 64 << 63 << true;
    }
    void channelSlots()
    {
        QFETCH(int, code);
        QFETCH(int, command);
        QFETCH(int, slice);
        QFETCH(int, channels);
        QFETCH(int, channel);
        QFETCH(bool, allWritable);
        CConfigBlock block(size_t(slice) * size_t(channels));
        // Only the slice of the tested channel gets the pattern. The count and the position
        // checked below then show together that all of it arrived, and nowhere else.
        std::memset(block.Data() + size_t(channel) * size_t(slice), 0x6C, size_t(slice));
        QCOMPARE(Set(m_cam, code, channel, block), 0);
        const QByteArray dev = m_f.DeviceBlock("cam", command, -1);
        QCOMPARE(dev.count(char(0x6C)), slice);
        QCOMPARE(dev.mid(channel * slice, slice), QByteArray(slice, char(0x6C)));

        CConfigBlock one(size_t(slice) * size_t(channels));
        // Filled beforehand, so bytes that the read leaves alone would show as 0x11.
        std::memset(one.Data(), 0x11, one.Size());
        QCOMPARE(Get(m_cam, code, channel, one), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(one.Data()), int(one.Size())), dev);   // the rest zero
        // Channels count from 0, so the number of channels is the first index out of range.
        QCOMPARE(Get(m_cam, code, channels, one), -1);   // a channel the code does not have

        std::memset(block.Data(), 0x2B, block.Size());
        QCOMPARE(Set(m_cam, code, -1, block), allWritable ? 0 : -1);
        if (allWritable) {
            // Reads a channel other than the one written first; its 0x2B can only come from the
            // write of all channels.
            QCOMPARE(Get(m_cam, code, channel == 0 ? 1 : 0, one), 0);
            QCOMPARE(int(one.Data()[size_t(channel == 0 ? 1 : 0) * size_t(slice)]), 0x2B);
        } else {
            QCOMPARE(m_f.DeviceBlock("cam", command, -1), dev);   // nothing written
        }
    }

    // The scenario starts the camera's clock an hour slow. The 5 seconds allow for the time the
    // requests take.
    void deviceClock()
    {
        QVERIFY(std::abs(m_f.Status("cam")["clockOffset"].asInt64() + 3600) <= 5);
        CConfigBlock clock(192);
        // The test puts no time into the block, yet the clock is right afterwards: a write of code
        // 47 sets the current time.
        QCOMPARE(Set(m_cam, 47, 0, clock), 0);
        QVERIFY(std::abs(m_f.Status("cam")["clockOffset"].asInt64()) <= 5);
        QCOMPARE(Get(m_cam, 47, 0, clock), 0);
        const time_t now = time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        // The block holds the full year and a month from 1, while tm counts from 1900 and from 0.
        QCOMPARE(I32(clock.Data()), tm.tm_year + 1900);
        QCOMPARE(I32(clock.Data() + 4), tm.tm_mon + 1);
    }

    // The program keeps one byte for each mask flag, the device one bit. The test checks the
    // packed form on the device and then that reading restores the same entry.
    void alarmSchedulesAndMasks()
    {
        CConfigBlock block(sizeof(AlarmBlock));
        AlarmEntry& e = block.As<AlarmBlock>()->entries[1];
        e.schedule[2][3].enable = 1;
        const int32_t times[6] = {8, 0, 0, 18, 30, 0};
        std::memcpy(e.schedule[2][3].times, times, sizeof times);
        e.masks[0][0] = e.masks[0][5] = e.masks[3][31] = 1;
        e.enable = 1;
        e.level = 4;
        e.values[6] = 9;
        QCOMPARE(Set(m_cam, 61, 1, block), 0);
        const QByteArray dev = m_f.DeviceBlock("cam", 27, 1);
        // Flags 0 and 5 of the first mask give 1 + 32 = 0x21.
        QCOMPARE(I32(dev, 8), 0x21);
        // The fourth mask is at 8 + 3 * 4 = 20, and its flag 31 is the top bit; the cast keeps the
        // comparison unsigned.
        QCOMPARE(uint32_t(I32(dev, 20)), 0x80000000u);
        // Periods take 28 bytes, an enable word and six times, with six periods a day. Day 2,
        // period 3 is number 15 and starts at 56 + 15 * 28 = 476.
        QCOMPARE(I32(dev, 56 + (2 * 6 + 3) * 28), 1);
        // The fourth time, the end hour 18, is at 476 + 4 + 12 = 492.
        QCOMPARE(I32(dev, 56 + (2 * 6 + 3) * 28 + 4 + 3 * 4), 18);

        CConfigBlock back(sizeof(AlarmBlock));
        QCOMPARE(Get(m_cam, 61, -1, back), 0);
        const AlarmBlock* b = back.As<AlarmBlock>();
        QCOMPARE(b->count, 32);
        QCOMPARE(b->channel, -1);
        // Compares the whole entry, so level and values[6] are covered as well.
        QCOMPARE(std::memcmp(&b->entries[1], &e, sizeof e), 0);

        // Code 62 by kind: kind 2, with the device's own bytes passed through.
        CConfigBlock kinds(sizeof(AlarmKindBlock));
        AlarmKindBlock* k = kinds.As<AlarmKindBlock>();
        // The kind is part of the block for a write, but an argument of its own for a read.
        k->kind = 2;
        k->entries[4].common = e;
        std::memset(k->entries[4].device, 0x5E, 1560 - 1232);
        QCOMPARE(Set(m_cam, 62, 4, kinds), 0);
        const QByteArray kindDev = m_f.DeviceBlock("cam", 25, 4);
        // The common part takes the first 1232 bytes of the device's block; the 328 after it must
        // come through as they are.
        QCOMPARE(kindDev.mid(1232), QByteArray(1560 - 1232, char(0x5E)));
        CConfigBlock kindBack(sizeof(AlarmKindBlock));
        QCOMPARE(Get(m_cam, 62, 4, kindBack, 0, 2), 0);
        QCOMPARE(kindBack.As<AlarmKindBlock>()->kind, 2);
        QCOMPARE(std::memcmp(&kindBack.As<AlarmKindBlock>()->entries[4].common, &e, sizeof e), 0);
        QCOMPARE(Get(m_cam, 62, 4, kindBack, 0, 3), -1);   // no such kind
    }

    // Here the channel argument selects what is read: 0 gives the 16 flags, 2 a block of 4692
    // bytes, and 1 is refused.
    void featureFlags()
    {
        CConfigBlock flags(16);
        QCOMPARE(Get(m_cam, 110, 0, flags), 0);
        const QByteArray expect("\x01\x01\x01\x01\x01\x00\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00", 16);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(flags.Data()), 16), expect);
        QCOMPARE(Get(m_cam, 110, 1, flags), -1);
        CConfigBlock block(4692);
        QCOMPARE(Get(m_cam, 110, 2, block), 0);
    }

    void passThrough_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("writable");
        // Code, device command, block size and whether it can be written. The size must match the
        // code's own, since a smaller block is refused.
        const int rows[][4] = {{111, 36, 516, 1}, {112, 15, 324, 0}, {113, 38, 1680, 1}, {114, 39, 524, 1},
                               {115, 57, 1720, 1}, {116, 65, 16, 1}, {117, 60, 208, 1}, {118, 59, 268, 1},
                               {119, 66, 284, 1}, {120, 67, 1404, 0}, {121, 41, 216, 1}, {122, 42, 212, 1},
                               {123, 40, 208, 1}, {124, 73, 412, 1}, {125, 44, 472, 1}, {126, 69, 1380, 1},
                               {127, 74, 68, 1}, {128, 81, 120, 1}, {129, 82, 68, 1}, {138, 34, 2504, 0}};
        for (const auto& r : rows)
            QTest::newRow(qPrintable(QString::number(r[0]))) << r[0] << r[1] << r[2] << bool(r[3]);
    }
    void passThrough()
    {
        QFETCH(int, code);
        QFETCH(int, command);
        QFETCH(int, size);
        QFETCH(bool, writable);
        CConfigBlock block{size_t(size)};
        // The pattern starts at the code and wraps after 255, so neighbouring codes write
        // different bytes and a block sent to the wrong command is noticed.
        for (int i = 0; i < size; ++i)
            block.Data()[i] = uint8_t(code + i);
        QCOMPARE(Set(m_cam, code, -1, block), writable ? 0 : -1);
        const QByteArray pattern(reinterpret_cast<char*>(block.Data()), size);
        // Code 138 is read for one channel, the others for the whole device.
        const QByteArray dev = m_f.DeviceBlock("cam", command, code == 138 ? 0 : -1);
        // Works both ways: a writable block must have arrived, and a refused one must have left no
        // trace.
        QCOMPARE(dev == pattern, writable);
        CConfigBlock back{size_t(size)};
        QCOMPARE(Get(m_cam, code, code == 138 ? 0 : -1, back), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(back.Data()), size), dev);
    }

    // Names are converted in the account blocks, other bytes are not. Reading all accounts uses
    // the seeded block; the single records are then written one by one.
    void accountTexts()
    {
        CConfigBlock accounts(466228);
        QCOMPARE(Get(m_cam, 130, -1, accounts), 0);
        const uint8_t* group0 = accounts.Data() + 4104;
        QCOMPARE(Text(group0 + 4, 32), QByteArray("\xE7\xAE\xA1\xE7\x90\x86\xE5\x91\x98"));
        // 16 characters of a full GBK field: cut to whole characters in 32 bytes.
        const QByteArray cut = Text(group0 + 4164 + 36, 32);
        // In UTF-8 the 16 characters need 48 bytes. Ten of them fit, 30 bytes, and the last two
        // bytes are not filled with part of the eleventh.
        QCOMPARE(cut, QByteArray("\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B\xE4\xBA\x94\xE5\x85\xAD\xE4\xB8\x83\xE5\x85\xAB"
                                 "\xE4\xB8\x80\xE4\xBA\x8C"));
        QCOMPARE(Text(accounts.Data() + 212308 + 4100, 32), QByteArray("\xE5\xBC\xA0\xE4\xB8\x89"));

        CConfigBlock user(4232);
        std::strcpy(reinterpret_cast<char*>(user.Data()) + 4100, "\xE6\x9D\x8E\xE5\x9B\x9B");
        std::strcpy(reinterpret_cast<char*>(user.Data()) + 4164, "pw2");
        user.Data()[0] = 0x42;
        // The device command for these account codes is the code less 129: 131 goes to 2, 136 to
        // 7.
        QCOMPARE(Set(m_cam, 131, -1, user), 0);
        QByteArray dev = m_f.DeviceBlock("cam", 2, -1);
        QCOMPARE(Text(dev, 4100, 32), Gbk("\xE6\x9D\x8E\xE5\x9B\x9B"));
        QCOMPARE(Text(dev, 4164, 32), QByteArray("pw2"));
        // A byte outside the texts passes unchanged.
        QCOMPARE(int(uint8_t(dev[0])), 0x42);
        CConfigBlock group(4164);
        std::strcpy(reinterpret_cast<char*>(group.Data()) + 4, "\xE7\xBB\x84");
        QCOMPARE(Set(m_cam, 136, -1, group), 0);
        QCOMPARE(Text(m_f.DeviceBlock("cam", 7, -1), 4, 32), Gbk("\xE7\xBB\x84"));
        // The codes whose blocks hold nothing to convert. A5 cannot start a UTF-8 character, so
        // any conversion would show.
        for (const auto& plain : {std::make_pair(132, 4264), std::make_pair(135, 4196), std::make_pair(137, 96)}) {
            CConfigBlock b(size_t(plain.second));
            std::memset(b.Data(), 0xA5, b.Size());
            QCOMPARE(Set(m_cam, plain.first, -1, b), 0);
            QCOMPARE(m_f.DeviceBlock("cam", plain.first - 129, -1), QByteArray(plain.second, char(0xA5)));
        }
    }

    void upgradeControlAndUnknownCodes()
    {
        CConfigBlock upgrade(24);
        // Only channel -1 is accepted for the upgrade.
        QCOMPARE(Set(m_cam, 139, 0, upgrade), -1);
        QCOMPARE(Set(m_cam, 139, -1, upgrade), 0);
        std::vector<Json::Value> writes = m_f.ConfigWrites("cam");
        // Guards the index below, which looks at the last entry but one.
        QVERIFY(writes.size() >= 2);
        QCOMPARE(writes[writes.size() - 2]["config"].asInt(), 29);
        // The device journals the write of 29 with this code, and the control follows all the
        // same; the request as a whole answers 0.
        QCOMPARE(writes[writes.size() - 2]["code"].asInt(), -11401);
        QCOMPARE(writes.back()["control"].asInt(), 0);
        CConfigBlock none(16);
        QCOMPARE(Set(m_cam, 140, -1, none), 0);
        QCOMPARE(m_f.ConfigWrites("cam").back()["control"].asInt(), 0);
        // As large as a block can be needed, so that the size cannot be the reason for the
        // refusals.
        CConfigBlock big(LARGEST_BLOCK_BYTES);
        for (int code : {3, 5, 51, 200})
            QCOMPARE(Get(m_cam, code, -1, big), -1);
        QCOMPARE(Set(m_cam, 2, -1, big), -1);   // talk formats are read only
    }

    void blockOwnership()
    {
        // A block smaller than the code's is refused before anything is asked.
        const size_t before = m_f.ConfigWrites("cam").size();
        CConfigBlock small(100);
        QCOMPARE(Get(m_cam, 31, 0, small), -1);
        QCOMPARE(Set(m_cam, 111, -1, small), -1);
        // A block gone before the module reaches it: -1, nothing written.
        int32_t key;
        {
            CConfigBlock gone(516);
            // The key outlives its block, which ends with this scope. The message then carries a
            // key that leads to no block, as when a window closes while its request is still
            // waiting.
            key = gone.KeyWord();
        }
        // Built by hand, because the handle's own calls want a living block. Word 11 is the code,
        // 5 the channel and 8 the key.
        LogicMsg m;
        m.Clear();
        m.command = LMSG_SET_CONFIG;
        m.SetWord(LW_DEVICE, m_cam);
        m.SetWord(11, 111);
        m.SetWord(5, -1);
        m.SetWord(8, key);
        QCOMPARE(m_f.Await(m_f.Send(m)).result, -1);
        // Send takes a copy, so the same message can go out again under a new sequence number.
        m.command = LMSG_GET_CONFIG;
        QCOMPARE(m_f.Await(m_f.Send(m)).result, -1);
        QCOMPARE(m_f.ConfigWrites("cam").size(), before);
    }

    void decoderTours()
    {
        // Reading one output changes only that output's slot of the block.
        CConfigBlock one(TOUR_BLOCK_BYTES);
        // The fill shows any byte written outside the slot.
        std::memset(one.Data(), 0xEE, one.Size());
        m_f.Handle()->RequestDigiChTour(m_dec20, 3, one);
        // The tour requests answer 1 for success, not 0 as the configuration requests do.
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, 1);
        QTRY_COMPARE(Signals("tour read", 1), 1);
        const QByteArray all(reinterpret_cast<char*>(one.Data()), int(one.Size()));
        const int from = int(TOUR_SLOT_FIRST + 3 * TOUR_SLOT_BYTES);
        // The bytes before slot 3 include the size word at the start of the block, which only the
        // read of all outputs fills in.
        QCOMPARE(all.left(from), QByteArray(from, char(0xEE)));
        QCOMPARE(all.mid(from + int(TOUR_SLOT_BYTES)), QByteArray(all.size() - from - int(TOUR_SLOT_BYTES), char(0xEE)));

        CConfigBlock before(TOUR_BLOCK_BYTES);
        m_f.Handle()->RequestDigiChTour(m_dec20, -1, before);
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, 1);
        QCOMPARE(I32(before.Data()), int32_t(TOUR_BLOCK_BYTES));
        // The seeded output 5 with every field.
        const uint8_t* slot5 = SlotOf(before, 5);
        // The values of TourSeed, each in its place in the program's own layout: 77 from offset
        // 12, the count from 16, and the further value 7 from item offset 8.
        QCOMPARE(I32(slot5 + SLOT_STAY_TIME), 77);
        QCOMPARE(I32(slot5 + SLOT_ITEM_COUNT), 1);
        const uint8_t* item = slot5 + SLOT_ITEMS;
        QCOMPARE(Text(item + ITEM_NAME, 32), QByteArray("Old"));
        QCOMPARE(Text(item + ITEM_ADDRESS, 64), QByteArray("10.0.0.5"));
        QCOMPARE(I32(item + ITEM_PORT), 34567);
        QCOMPARE(I32(item + ITEM_MODE), 1);
        QCOMPARE(I32(item + ITEM_CHANNEL), 2);
        QCOMPARE(I32(item + ITEM_VALUE_640), 7);
        QCOMPARE(I32(item + ITEM_FLAG), 1);
        // From the build date in the scenario, 2016-12-20.
        QCOMPARE(I32(slot5 + SLOT_BUILD), 2016);

        // The camera on output 3: only that output of the decoder changes, with
        // every field the tour keeps.
        const QByteArray devBefore = m_f.DeviceBlock("dec20", 79, -1);
        // Command 106 is the newer layout. Its read count must not move, since the older decoder
        // is to be served with 79 alone.
        const int reads106 = m_f.Status("dec20")["configReads"]["106"].asInt();
        m_f.Handle()->RequestLinkToDecoder(m_cam, 2, m_dec20, 3);
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, 1);
        const QByteArray devAfter = m_f.DeviceBlock("dec20", 79, -1);
        // Everything before and after output 3 is the same, the seeded tour on output 5 included.
        QCOMPARE(devAfter.left(3 * 2296), devBefore.left(3 * 2296));
        QCOMPARE(devAfter.mid(4 * 2296), devBefore.mid(4 * 2296));
        const QByteArray out3 = devAfter.mid(3 * 2296, 2296);
        QCOMPARE(I32(out3, 0), 1);
        // The decoder's output keeps its eight records; the camera is the first.
        QCOMPARE(I32(out3, 16), 8);
        QCOMPARE(I32(out3, 24), 2);
        // Address, port, user and password come from the camera's record in the store, so the
        // decoder can log in to it by itself.
        QCOMPARE(I32(out3, 28), int(m_f.Sim().devicePort("cam")));
        QCOMPARE(int(out3[24 + 13]), 1);
        QCOMPARE(Text(out3, 24 + 30, 48), QByteArray("127.0.0.1"));
        QCOMPARE(Text(out3, 24 + 78, 32), QByteArray("admin"));
        QCOMPARE(Text(out3, 24 + 110, 32), QByteArray("pw"));
        QCOMPARE(m_f.Status("dec20")["configReads"]["106"].asInt(), reads106);
        // Linking a camera also sets the decoder's stored screen mode to 1 and announces it.
        QTRY_COMPARE(Signals("division", m_dec20), 1);
        QCOMPARE(m_f.Store()->GetDecoderScreenMode(m_dec20), 1);

        // Writing the block read back unchanged keeps every field.
        CConfigBlock after(TOUR_BLOCK_BYTES);
        m_f.Handle()->RequestDigiChTour(m_dec20, -1, after);
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, 1);
        m_f.Handle()->RequestSetDigiChTour(m_dec20, -1, after);
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, 1);
        QTRY_COMPARE(Signals("tour written", 1), 1);
        // Byte for byte, so a field lost in either direction of the conversion is noticed.
        QCOMPARE(m_f.DeviceBlock("dec20", 79, -1), devAfter);

        // The newer layout for a decoder built on 2016-12-21.
        const int reads79 = m_f.Status("dec21")["configReads"]["79"].asInt();
        m_f.Handle()->RequestLinkToDecoder(m_cam, 1, m_dec21, 0);
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, 1);
        QCOMPARE(m_f.Status("dec21")["configReads"]["79"].asInt(), reads79);
        // The camera channel is at offset 24 in this layout too.
        QCOMPARE(I32(m_f.DeviceBlock("dec21", 106, 0), 24), 1);
        QCOMPARE(m_f.ConfigWrites("dec21").back()["config"].asInt(), 106);

        // Refusals: an output the decoder does not have, a block too small.
        m_f.Handle()->RequestLinkToDecoder(m_cam, 1, m_dec21, 32);
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, -1);
        CConfigBlock small(1000);
        m_f.Handle()->RequestDigiChTour(m_dec21, 0, small);
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, -1);
        // A failed read is signalled as well, with false, so a window waiting for it can go on.
        QTRY_COMPARE(Signals("tour read", 0), 1);
    }

    void requestsRavnDoesNotServe()
    {
        // A mode unlike the 1 that linking stores, so an overwrite by a refused request would be
        // seen.
        m_f.Store()->SetDecoderScreenMode(m_dec21, 4);
        const int divisions = Signals("division", m_dec21);
        const size_t writes = m_f.ConfigWrites("dec21").size();
        m_f.Handle()->RequestScreenDivision(m_dec21);
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, -1);
        // The call returns 0 when the request was sent. Otherwise -5 is awaited, a number no
        // answer has, and the resulting 99 fails the comparison.
        QCOMPARE(m_f.Await(m_f.Handle()->RequestSetScreenDivision(m_dec21, 1, 2) == 0 ? m_f.LastSeq() : -5).result, -1);
        LogicMsg m;
        m.Clear();
        m.command = LMSG_GET_CHANNEL_CONFIG;
        m.SetWord(LW_DEVICE, m_dec21);
        QCOMPARE(m_f.Await(m_f.Send(m)).result, -1);
        m_f.Handle()->RequestIoControl(m_dec21, 1, IO_ALARM_OUTPUT, 1);
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, -1);
        // Nothing is stored or written on their account.
        QCOMPARE(m_f.Store()->GetDecoderScreenMode(m_dec21), 4);
        QCOMPARE(Signals("division", m_dec21), divisions);
        QCOMPARE(m_f.ConfigWrites("dec21").size(), writes);
    }

    void lanFoundDevices()
    {
        // 274: a login of its own, code 41 in mode 1, the logout.
        VG_NET_CONFIGURE net;
        // Zeroed first, so the fields not set here are 0 or empty.
        std::memset(&net, 0, sizeof net);
        std::strcpy(net.IP, "127.0.0.55");
        std::strcpy(net.SubMask, "255.0.0.0");
        std::strcpy(net.GateWay, "127.0.0.1");
        net.TCPPort = 37555;
        LOGININFO login;
        std::memset(&login, 0, sizeof login);
        login.AdapterType = 0;
        std::strcpy(login.Address, "127.0.0.1");
        login.Port = m_f.Sim().devicePort("lan");
        std::strcpy(login.UserName, "admin");
        std::strcpy(login.PassWord, "pw");
        m_f.Handle()->RequestSetNetConfig(net, login);
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, 0);
        // The number of sessions falls back to 0 once the temporary login has ended; this can be
        // after the answer.
        QTRY_COMPARE(m_f.Status("lan")["sessions"].asInt(), 0);
        std::strcpy(login.PassWord, "wrong");
        m_f.Handle()->RequestSetNetConfig(net, login);
        // With a wrong password the login is refused and the settings are not written.
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, -1);

        // 275 without a login: the network block of the LAN search.
        VG_CONFIG_NET_COMMON common;
        std::memset(&common, 0, sizeof common);
        std::strcpy(common.HostName, "Renamed");
        // The number is in the order of the bytes in memory: on a little-endian host they are 7F
        // 00 00 4D, and 4D is 77.
        common.HostIP = 0x4D00007F;   // 127.0.0.77
        common.Submask = 0x000000FF;
        common.TCPPort = 37777;
        common.HttpPort = 80;
        // The MAC picks the device. It is the camera's from the scenario, not the one that
        // summaryAndNetwork wrote into its network block.
        std::strcpy(common.Mac, "00:AA:00:00:00:01");
        m_f.Handle()->RequestSetConfigOverNet(common, login);
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, 0);
        QCOMPARE(Text(m_f.DeviceBlock("cam", 20, -1), 0, 64), QByteArray("Renamed"));
        // Settings no device could take are not sent.
        common.TCPPort = 0;
        m_f.Handle()->RequestSetConfigOverNet(common, login);
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, -1);
        common.TCPPort = 37777;
        std::strcpy(common.Mac, "00:AA:00:00:00:77");   // no device has it: no answer
        m_f.Handle()->RequestSetConfigOverNet(common, login);
        QCOMPARE(m_f.Await(m_f.LastSeq()).result, -1);

        // 277: the started form, one finished form, results without doubles,
        // the new addresses among them.
        m_f.Store()->ClearSearchResults();
        LogicMsg search;
        search.Clear();
        search.command = LMSG_SEARCH_LAN_DEVICES;
        // A notification gets no answer of its own; the progress forms tell how far the search is.
        search.kind = LMSG_KIND_NOTIFY;
        m_f.Send(search);
        // One finished form for each adapter of the catalogue, RavnSDK's among them.
        const int adapters = m_f.AdapterCount();
        QTRY_COMPARE_WITH_TIMEOUT(int(m_f.Notifications(LMSG_LAN_SEARCH_PROGRESS).size()), 1 + adapters, 15000);
        const std::vector<LogicMsg> progress = m_f.Notifications(LMSG_LAN_SEARCH_PROGRESS);
        // The started form comes first, with the number of adapters in word 4 and -1 in word 5,
        // where the finished forms have the maker.
        QCOMPARE(progress[0].Word(4), adapters);
        QCOMPARE(progress[0].Word(5), -1);
        std::set<int> makers;
        for (int i = 1; i <= adapters; ++i)
            makers.insert(progress[size_t(i)].Word(5));
        // As many different makers as forms: no adapter reports twice.
        QCOMPARE(int(makers.size()), adapters);
        QVERIFY(makers.count(0));
        // The result is checked for maker 0 only; how the other adapters end is left open.
        for (int i = 1; i <= adapters; ++i)
            if (progress[size_t(i)].Word(5) == 0)
                QCOMPARE(progress[size_t(i)].result, 0);
        // One result per device (address, port and MAC): the four devices
        // that answer at 127.0.0.1 are four results.
        QSet<QByteArray> addresses, devices;
        int records = 0;
        SearchResultRecord r;
        // Walks the store until a call returns something other than 0.
        for (int rc = m_f.Store()->FirstSearchResult(r, 0); rc == 0; rc = m_f.Store()->NextSearchResult(r, 0)) {
            addresses.insert(QByteArray(r.address));
            devices.insert(QByteArray(r.address) + ' ' + QByteArray::number(r.port) + ' ' + QByteArray(r.mac));
            ++records;
        }
        // The set drops doubles and the counter does not, so equal numbers mean that no device was
        // stored twice.
        QCOMPARE(records, devices.size());
        QCOMPARE(records, 6);
        QCOMPARE(addresses.size(), 3);
        QVERIFY(addresses.contains("127.0.0.55"));
        QVERIFY(addresses.contains("127.0.0.77"));
    }

    void clockOfADevice()
    {
        // The login of "lan" and its clock set by notification 276.
        QCOMPARE(m_f.Login(m_lan), 0);
        QCOMPARE(m_f.Status("lan")["clockOffset"].asInt64(), Json::Int64(0));
        // Put the device's clock off first, through the device itself.
        CConfigBlock clock(192);
        QCOMPARE(Get(m_lan, 47, 0, clock), 0);
        // The block as the device gave it, with the year one lower.
        int32_t year = I32(clock.Data()) - 1;
        std::memcpy(clock.Data(), &year, 4);
        {
            // Goes round the configuration module, whose write of code 47 would set the current
            // time instead of this one. The device wants a login on the link before it takes
            // config.set.
            simlink::Link l;
            QVERIFY(l.open("127.0.0.1", m_f.Sim().devicePort("lan"), 2000, {}));
            Json::Value login, set;
            login["op"] = "login";
            login["user"] = "admin";
            login["password"] = "pw";
            QCOMPARE(l.request(login, nullptr, 5000), 0);
            set["op"] = "config.set";
            set["command"] = 18;
            set["channel"] = 0;
            set["data"] = QByteArray(reinterpret_cast<char*>(clock.Data()), 192).toHex().toStdString();
            QCOMPARE(l.request(set, nullptr, 5000), 0);
        }
        // A year back is about 365 days, so 300 leaves a margin.
        QVERIFY(m_f.Status("lan")["clockOffset"].asInt64() < -300 * 86400);
        LogicMsg sync;
        sync.Clear();
        sync.command = LMSG_SYNC_DEVICE_TIME;
        sync.kind = LMSG_KIND_NOTIFY;
        sync.SetWord(LW_DEVICE, m_lan);
        m_f.Send(sync);
        // Notification 276 brings no answer, so the clock itself is watched.
        QTRY_VERIFY(std::abs(m_f.Status("lan")["clockOffset"].asInt64()) <= 5);
    }

    // The last three columns are what the device's journal must show. The lens moves of 260 pass
    // their value on in v1 and leave v2 at 0, while 259 fills both: speed 5 becomes 3 and 5, speed
    // 6 becomes 4 and 4. A stop keeps the command and the speeds and differs in the flag alone.
    void ptzToDevsim_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("deviceCmd");
        QTest::addColumn<int>("v1");
        QTest::addColumn<int>("v2");
        // 259 repeats the speed in the route field; the adapter maps both.
        QTest::newRow("259 up, speed 5") << 259 << 0 << 5 << 0 << 0 << 3 << 5;
        QTest::newRow("259 up, stop") << 259 << 0 << 5 << 1 << 0 << 3 << 5;
        QTest::newRow("259 down-right") << 259 << 35 << 6 << 0 << 7 << 4 << 4;
        QTest::newRow("260 zoom in") << 260 << 4 << 6 << 0 << 9 << 6 << 0;
        QTest::newRow("260 iris close, stop") << 260 << 9 << 2 << 1 << 13 << 2 << 0;
    }
    // The answer comes after the device has taken the command, so the newest journal entry is this
    // one.
    void ptzToDevsim()
    {
        QFETCH(int, command);
        QFETCH(int, code);
        QFETCH(int, value);
        QFETCH(int, stop);
        QFETCH(int, deviceCmd);
        QFETCH(int, v1);
        QFETCH(int, v2);
        QCOMPARE(Ptz(command, m_cam, 1, code, value, 0, stop).result, 0);
        const Json::Value last = LastPtz("cam");
        QCOMPARE(last["channel"].asInt(), 1);
        QCOMPARE(last["cmd"].asInt(), deviceCmd);
        QCOMPARE(last["v1"].asInt(), v1);
        QCOMPARE(last["v2"].asInt(), v2);
        QCOMPARE(last["stop"].asBool(), stop != 0);
    }

    // Each change is checked twice, in devsim and in the store, because both have to stay alike.
    // The preset must exist before the tours use it and is deleted last.
    void presetsAndTours()
    {
        const QByteArray key = CDataManager::ChannelKey(m_cam, 0);
        // A name of 20 three-byte characters is cut where a character ends.
        QByteArray name;
        for (int i = 0; i < 20; ++i)
            name += "\xE9\xA2\x84";
        QCOMPARE(Ptz(LMSG_PTZ_SET_PRESET, m_cam, 0, 3, 9, 7, 0, 0, name.constData()).result, 0);
        PtzPresetInfo preset;
        QVERIFY(m_f.Store()->FindPreset(key, 7, preset));
        // The 60 bytes are cut to 30, ten whole characters.
        QCOMPARE(QByteArray(preset.Name), name.left(30));
        QCOMPARE(int(preset.Value1), 3);
        QCOMPARE(int(preset.Value2), 9);
        QCOMPARE(m_f.Status("cam")["presets"].size(), 1u);
        QCOMPARE(m_f.Status("cam")["presets"][0].asInt(), 7);

        // Word 5 is the tour and 6 the preset.
        QCOMPARE(Ptz(LMSG_PTZ_ADD_CRUISE_POINT, m_cam, 0, 1, 7, 5, 4, 0).result, 0);
        QCOMPARE(m_f.Status("cam")["tours"]["1"].size(), 1u);
        QList<PtzPresetInfo> points;
        QCOMPARE(m_f.Store()->GetTourPoints(key, 1, points), 1);
        QCOMPARE(int(points[0].PresetNo), 7);
        QCOMPARE(Ptz(LMSG_PTZ_DELETE_CRUISE_POINT, m_cam, 0, 1, 7, 0, 0, 0).result, 0);
        QCOMPARE(m_f.Status("cam")["tours"]["1"].size(), 0u);
        QCOMPARE(m_f.Store()->GetTourPoints(key, 1, points), 0);
        QCOMPARE(Ptz(LMSG_PTZ_ADD_CRUISE_POINT, m_cam, 0, 2, 7, 5, 4, 0).result, 0);
        // Clearing removes the tour in one request, without naming its points.
        QCOMPARE(Ptz(LMSG_PTZ_CLEAR_CRUISE, m_cam, 0, 2, 0).result, 0);
        QVERIFY(!m_f.Status("cam")["tours"].isMember("2"));
        QCOMPARE(m_f.Store()->GetTourPoints(key, 2, points), 0);
        // Here the preset's number is in word 11 again, as when it was set.
        QCOMPARE(Ptz(LMSG_PTZ_DELETE_PRESET, m_cam, 0, 0, 0, 7).result, 0);
        QCOMPARE(m_f.Status("cam")["presets"].size(), 0u);
        QVERIFY(!m_f.Store()->FindPreset(key, 7, preset));
        // The preset list and tour list are read by no adapter.
        QCOMPARE(Ptz(LMSG_PTZ_GET_PRESETS, m_cam, 0, 0, 0).result, -1);
        QCOMPARE(Ptz(LMSG_PTZ_GET_CRUISES, m_cam, 0, 0, 0).result, -1);
    }

    void ptzLogsInFirst()
    {
        // "ptz" is on the reconnect list but not logged in.
        m_f.Send(LoginRequests::AutoLoginOn(m_ptz));
        // Checked first, since a device already online would not show that the request logs in.
        QCOMPARE(m_f.Store()->GetDeviceState(m_ptz), int(DEVICE_STATE_LOGGED_OUT));
        QCOMPARE(Ptz(LMSG_PTZ_CONTROL_LOGIN, m_ptz, 1, PTZ_AUTO_PAN_START, 0).result, 0);
        QCOMPARE(m_f.Store()->GetDeviceState(m_ptz), int(DEVICE_STATE_ONLINE));
        // The command must have been sent after the login and not dropped with it.
        QCOMPARE(LastPtz("ptz")["cmd"].asInt(), 20);
        PtzToggleState state;
        QCOMPARE(m_f.Store()->GetPtzToggleState(CDataManager::ChannelKey(m_ptz, 1), state), 0);
        // The started action is remembered for this channel, together with its device.
        QCOMPARE(state.Word[PTZ_TOGGLE_ACTION], 4);
        QCOMPARE(state.Word[PTZ_TOGGLE_DEVICE], m_ptz);

        // A login that fails answers the PTZ request with -1 and sends nothing.
        const int wrong = m_f.AddDevice("locked");
        QVERIFY(wrong > 0);
        m_f.Send(LoginRequests::AutoLoginOn(wrong));
        QCOMPARE(Ptz(LMSG_PTZ_CONTROL_LOGIN, wrong, 0, PTZ_AUTO_PAN_START, 0).result, -1);
        // The journal is empty: the command did not reach the device.
        QCOMPARE(int(m_f.Status("locked")["ptz"].size()), 0);
    }
};

// Gives the tests an event loop without a display. The moc include has to follow because the
// Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestConfigureDevsim)
#include "tst_configure_devsim.moc"
