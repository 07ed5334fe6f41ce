// RavnSDK's configuration exports against devsim where the module does not
// reach: raw reads and writes whose size comes from the command table, the
// firmware flag of code 50 per device and by number, device blocks that come
// short, channels a code does not have, and a device that stops answering.

#include <QtTest>
#include <QLibrary>

#include "adapters/common/AdapterInterface.h"
#include "adapters/common/ConfigBlocks.h"
#include "standins/Corvid/CorvidApi.h"
#include "standins/Corvid/CorvidCommands.h"
#include "standins/simlink/SimLink.h"
#include "tests/devsim/DevsimProcess.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const char* kScenario = R"({
  "keepAliveTimeoutMs": 5000,
  "devices": [
    {"id": "newer", "user": "admin", "password": "pw", "channels": 2, "firmware": "V2.100.R01", "STREAMS"},
    {"id": "older", "user": "admin", "password": "pw", "channels": 2, "firmware": "V2.9.R01", "STREAMS"},
    {"id": "short", "user": "admin", "password": "pw", "channels": 2, "alarmInputs": 1, "shortBlocks": [17, 19, 21],
     "STREAMS"},
    {"id": "stalls", "user": "admin", "password": "pw", "channels": 1, "STREAMS"}
  ]
})";

QByteArray Scenario()
{
    QByteArray s(kScenario);
    s.replace("\"STREAMS\"", R"("streams": {"main": {"width": 64, "height": 64, "fps": 1}, "sub": {"width": 64, "height": 64, "fps": 1}})");
    return s;
}

} // namespace

class TestRavnConfig : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QLibrary m_lib;

    template <class F> F get(const char* name) { return reinterpret_cast<F>(m_lib.resolve(name)); }
#define EXP(name) get<PFN_##name>(#name)

    int32_t login(const char* id)
    {
        DeviceInfoRecord info{};
        return EXP(Ravn_LoginDevice)("127.0.0.1", m_sim.devicePort(id), "admin", "pw", &info, LOGIN_DIRECT);
    }
    Json::Value control(const char* op, const char* device, Json::Value extra = Json::Value(Json::objectValue))
    {
        simlink::Link l;
        Json::Value rep;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return rep;
        extra["op"] = op;
        extra["device"] = device;
        l.request(extra, &rep, 5000);
        return rep;
    }
    int reads(const char* device, int command)
    {
        return control("status", device)["devices"][0]["configReads"][std::to_string(command)].asInt();
    }
    QByteArray block(const char* device, int command, int channel)
    {
        Json::Value q(Json::objectValue);
        q["command"] = command;
        q["channel"] = channel;
        const Json::Value rep = control("config", device, q);
        return rep["data"].isString() ? QByteArray::fromHex(rep["data"].asCString()) : QByteArray();
    }
    template <class F> F corvid(int ordinal)
    {
        QLibrary lib(QStringLiteral(VANTOR_DIST_DIR "/bin/SDK/RavnSDK/libCorvid.so"));
        auto table = reinterpret_cast<PFN_Corvid_Ordinal>(lib.resolve("Corvid_Ordinal"));
        return table ? reinterpret_cast<F>(table(ordinal)) : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sim.start(Scenario()));
        m_lib.setFileName(QStringLiteral(VANTOR_DIST_DIR "/bin/SDK/RavnSDK/libRavnSDK.so"));
        QVERIFY2(m_lib.load(), qPrintable(m_lib.errorString()));
        QVERIFY(EXP(Ravn_InitSDK)(0));
    }
    void cleanupTestCase()
    {
        EXP(Ravn_UnInitSDK)();
        QVERIFY(m_sim.stop());
    }

    void rawBlocksTakeTheCommandsSize()
    {
        const int32_t h = login("newer");
        QVERIFY(h);
        // Raw write and read of one channel's slice, then of every slice.
        std::vector<uint8_t> slice(396, 0x4D);
        QVERIFY(EXP(Ravn_SetDevConfig)(h, 19, 1, slice.data(), 0, true));
        QCOMPARE(block("newer", 19, 1), QByteArray(396, char(0x4D)));
        std::vector<uint8_t> all(12672, 0xFF);
        QVERIFY(EXP(Ravn_GetDevConfig)(h, 19, -1, 0, all.data(), 1000, 0, true));
        QCOMPARE(all[396], uint8_t(0x4D));
        QCOMPARE(all[0], uint8_t(0));
        // Corvid itself: size 0 reads the command's bytes and says how many.
        auto read = corvid<corvid::FnReadConfig>(corvid::ORD_READ_CONFIG);
        QVERIFY(read);
        int32_t got = 0;
        std::vector<uint8_t> names(2048);
        QVERIFY(read(h, corvid::CMD_NAMES, -1, names.data(), 0, &got, 1000) > 0);
        QCOMPARE(got, 2048);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(names.data())), QByteArray("Channel 1"));
        // A command the table does not know has no size of its own.
        QVERIFY(!EXP(Ravn_SetDevConfig)(h, 998, -1, slice.data(), 0, true));
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    void firmwareFlagPerDeviceByNumber()
    {
        // V2.100.R01 is newer than V2.62.R07 (as numbers), V2.9.R01 older
        // (byte by byte it would be the other way round); an older device's
        // entry is read back once after writing.
        const int32_t newer = login("newer");
        const int32_t older = login("older");
        QVERIFY(newer && older);
        std::vector<uint8_t> entries(12672, 0);
        std::memset(entries.data(), 0x61, 396);
        const int before[] = {reads("newer", 19), reads("older", 19)};
        QVERIFY(EXP(Ravn_SetDevConfig)(newer, 50, 0, entries.data(), 0, false));
        QVERIFY(EXP(Ravn_SetDevConfig)(older, 50, 0, entries.data(), 0, false));
        QCOMPARE(reads("newer", 19) - before[0], 1);
        QCOMPARE(reads("older", 19) - before[1], 2);
        QCOMPARE(block("older", 19, 0), QByteArray(396, char(0x61)));
        // The flag is read once per login.
        const int infoReads = reads("older", 17);
        QVERIFY(EXP(Ravn_SetDevConfig)(older, 50, 0, entries.data(), 0, false));
        QCOMPARE(reads("older", 17), infoReads);
        QVERIFY(EXP(Ravn_Logout)(newer));
        QVERIFY(EXP(Ravn_Logout)(older));
    }

    void shortBlocksAndBadChannels_data()
    {
        QTest::addColumn<QByteArray>("device");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("writeRefused");
        QTest::newRow("31 from a short device information") << QByteArray("short") << 31 << 0 << 576 << true;
        QTest::newRow("49 from a short device information") << QByteArray("short") << 49 << 2 << 678660 << true;
        QTest::newRow("50 short entries") << QByteArray("short") << 50 << -1 << 12672 << true;
        QTest::newRow("43 short slice (written without a read)") << QByteArray("short") << 43 << 3 << 1920 << false;
        QTest::newRow("43 channel 32") << QByteArray("newer") << 43 << 32 << 1920 << true;
        QTest::newRow("101 channel 64") << QByteArray("newer") << 101 << 64 << 87040 << true;
        QTest::newRow("49 output 32") << QByteArray("newer") << 49 << 32 << 678660 << true;
        QTest::newRow("61 channel 40") << QByteArray("newer") << 61 << 40 << 42888 << true;
        QTest::newRow("62 channel -2") << QByteArray("newer") << 62 << -2 << 94472 << true;
        QTest::newRow("110 channel 1") << QByteArray("newer") << 110 << 1 << 16 << true;
    }
    void shortBlocksAndBadChannels()
    {
        QFETCH(QByteArray, device);
        QFETCH(int, code);
        QFETCH(int, channel);
        QFETCH(int, size);
        QFETCH(bool, writeRefused);
        const int32_t h = login(device.constData());
        QVERIFY(h);
        // Four bytes past the block show that nothing is written beyond it.
        std::vector<uint8_t> buffer(size_t(size) + 4, 0xC7);
        QVERIFY(!EXP(Ravn_GetDevConfig)(h, code, channel, 0, buffer.data(), 1000, 0, false));
        QCOMPARE(size_t(std::count(buffer.begin(), buffer.end(), uint8_t(0xC7))), buffer.size());
        // Writes of the same channels are refused too.
        QCOMPARE(EXP(Ravn_SetDevConfig)(h, code, channel, buffer.data(), 0, false), !writeRefused);
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    void featureFlagsWithoutDeviceInformation()
    {
        // Code 110 reports what it could read: the information came short.
        const int32_t h = login("short");
        QVERIFY(h);
        uint8_t flags[16];
        std::memset(flags, 0xC7, sizeof flags);
        QVERIFY(EXP(Ravn_GetDevConfig)(h, 110, 0, 0, flags, 1000, 0, false));
        QCOMPARE(int(flags[0]), 0);
        QCOMPARE(int(flags[7]), 0);
        QCOMPARE(int(flags[1]), 1);
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    void aDeviceThatStopsAnswering()
    {
        // Code 41's first read is bounded: a stalled device gives false.
        const int32_t h = login("stalls");
        QVERIFY(h);
        Json::Value on(Json::objectValue);
        on["on"] = true;
        QCOMPARE(control("stall", "stalls", on)["code"].asInt(), 0);
        VG_NET_CONFIGURE net;
        std::memset(&net, 0, sizeof net);
        std::strcpy(net.IP, "127.0.0.9");
        net.TCPPort = 34567;
        QVERIFY(!EXP(Ravn_SetDevConfig)(h, 41, -1, &net, 1, false));
        on["on"] = false;
        control("stall", "stalls", on);
        EXP(Ravn_Logout)(h);
    }
};

QTEST_GUILESS_MAIN(TestRavnConfig)
#include "tst_ravn_config.moc"
