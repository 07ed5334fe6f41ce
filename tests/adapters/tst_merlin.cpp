// Merlin against a running devsim (kind "wren"), loaded through the catalogue
// the build writes, every export then looked up by name as the main program
// does: exports, login kinds and flags, live kinds, PTZ and its set-up route,
// record and picture search, playback, downloads, configuration round trips,
// talk, alarms, disconnection, clock, LAN search and bad arguments.

#include <QtTest>
#include <QLibrary>

#include "adapters/Merlin/MerlinConvert.h"
#include "adapters/common/AdapterInterface.h"
#include "adapters/common/ConfigBlocks.h"
#include "standins/player/StreamFrameHeader.h"
#include "device/NetSdkInterface.h"
#include "device/SdkManager.h"
#include "standins/simlink/SimLink.h"
#include "standins/Wrenlib/WrenlibApi.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/adapters/AdapterFixture.h"
#include "tests/player/PlayerApi.h"

#include <QTextCodec>

#include <json/reader.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <set>
#include <vector>

using namespace adaptertest;

namespace {

// Many expected values below come from this text. Recordings are 4 s long, pictures come every 10
// s, the clock of "dvr" runs an hour behind, "hvr" delays its searches by 600 ms, and 255 alarm
// outputs is the value the adapter does not pass on. A change here has to be followed through the
// tests that count on it.
const char* kScenario = R"({
  "keepAliveTimeoutMs": 5000, "lanSearchPort": 0, "directoryPort": -1,
  "devices": [
    {"id": "dvr", "kind": "wren", "user": "admin", "password": "pw", "deviceType": "dvr", "channels": 4,
     "alarmInputs": 4, "alarmOutputs": 255, "clockOffsetSeconds": -3600, "recordFileSeconds": 4, "recordDays": 2,
     "channelNames": ["大门", "Yard", "车库入口", "Hall"],
     "talk": [{"encodeType": 14, "bitsPerSample": 16, "sampleRate": 8000},
              {"encodeType": 2, "bitsPerSample": 8, "sampleRate": 16000}],
     "wren": {"flag32": true, "flag33": true, "pictureSeconds": 10, "lanExtraAnswers": 120},
     "streams": {"main": {"width": 352, "height": 288, "fps": 25}, "sub": {"width": 176, "height": 144, "fps": 25}}},
    {"id": "ipc", "kind": "wren", "user": "admin", "password": "pw", "deviceType": "ipc", "channels": 1,
     "channelNames": ["前门"], "wren": {"nameTable": 0},
     "streams": {"main": {"width": 176, "height": 144, "fps": 25}, "sub": {"width": 176, "height": 144, "fps": 25}}},
    {"id": "nvr", "kind": "wren", "user": "admin", "password": "pw", "deviceType": "nvr", "channels": 0,
     "ipChannels": 16, "alarmInputs": 2,
     "streams": {"main": {"width": 176, "height": 144, "fps": 25}, "sub": {"width": 176, "height": 144, "fps": 25}}},
    {"id": "hvr", "kind": "wren", "user": "admin", "password": "pw", "deviceType": "hvr", "channels": 4,
     "ipChannels": 4, "searchDelayMs": 600,
     "streams": {"main": {"width": 176, "height": 144, "fps": 25}, "sub": {"width": 176, "height": 144, "fps": 25}}}
  ]
})";

// The user pointer is the Recorder given at registration, which initTestCase sets to m_events. The
// login is stored under the lock before the notify, so a thread woken in waitFor finds the new
// entry.
void onDisconnect(int32_t login, const char*, int32_t, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> l(r->mu);
    r->disconnects.push_back(login);
    r->cv.notify_all();
}

// Gives the bytes a name should have inside the device's own block. The literals are UTF-8, so
// they pass through QString before being encoded.
QByteArray gbk(const char* utf8)
{
    return QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8(utf8));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and they share m_dvr, m_events
// and the state of the simulated devices. The order matters: clockSetting removes the hour of
// offset that the searches on "dvr" subtract, so it has to stay behind them.
class TestMerlin : public QObject, protected AdapterFixture
{
    Q_OBJECT

    Recorder m_events;
    int32_t m_dvr = 0;  // a login kept for the whole test

    // Despite the key "ptz", the tests find more than movements in this list: configuration
    // writes, picture queries and the format of a started talk are read from it too.
    Json::Value journal(const char* device) { return status(device)["ptz"]; }
    // The last thing the device noted, fetched afresh on each call. An empty journal gives a null
    // value, whose members read as 0 or false, so a missing entry shows up as a failed comparison
    // and not as a crash.
    Json::Value lastEntry(const char* device)
    {
        const Json::Value j = journal(device);
        return j.size() ? j[j.size() - 1] : Json::Value();
    }

    // Logs in on the port the simulator gave this device. The result is 0 on failure, and out is
    // filled either way, so a caller has to check the handle before trusting the record.
    int32_t login(const char* id, DeviceInfoRecord* out = nullptr, const char* password = "pw")
    {
        DeviceInfoRecord info;
        std::memset(&info, 0, sizeof info);
        // The counts and the kind start at values no device in the scenario reports. A field the
        // adapter leaves alone can then be told from one it wrote: "dvr" still shows 88 alarm
        // outputs after a login.
        info.alarmInputs = 77;
        info.alarmOutputs = 88;
        info.deviceKind = -1;
        const int32_t h = EXP(Ravn_LoginDevice)("127.0.0.1", m_sim.devicePort(id), "admin", password, &info, 0);
        if (out)
            *out = info;
        return h;
    }

    // Turns the asynchronous search into a blocking one. The callback writes to a Recorder on this
    // stack frame, so the function waits for it before returning. A failed search comes back as
    // count -1 through that same callback.
    std::vector<RecordFileInfo> search(RecordQuery q, int* count = nullptr)
    {
        Recorder r;
        QElapsedTimer t;
        t.start();
        // A return of -1 means the search was not started, as happens while the worker is busy
        // with an earlier one, so the call is repeated for up to 10 s. A search that started
        // leaves the loop at once.
        while (EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &r) == -1 && t.elapsed() < 10000)
            QTest::qWait(5);
        r.waitFor([&] { return r.searches > 0; }, 20000);
        if (count)
            *count = r.searchCount;
        return r.files;
    }
    // Recordings of 4 s on a channel of "dvr", a minute or two back.
    std::vector<RecordFileInfo> recentFiles(int channel)
    {
        RecordQuery q;
        std::memset(&q, 0, sizeof q);
        q.login = m_dvr;
        // An arbitrary id that the adapter has to copy into each result; recordSearch looks for
        // this 7.
        q.deviceId = 7;
        q.channel = channel;
        const int64_t now = int64_t(time(nullptr)) - 3600;  // the device's clock runs an hour behind
        // The window is 90 s wide, room for about 22 files of 4 s, so the limit of 10 entries is
        // what bounds the result. Ending 30 s back keeps it wholly in the device's past.
        q.startTime = int32_t(now - 120);
        q.endTime = int32_t(now - 30);
        q.maxEntries = 10;
        return search(q);
    }

private slots:
    // Runs before the other slots, and if it fails Qt Test skips them all, so the tests below may
    // rely on a loaded library and a valid m_dvr.
    void initTestCase()
    {
        // Comes first because the device and LAN ports are known only once the simulator runs.
        QVERIFY2(m_sim.start(kScenario), m_sim.stderrText().constData());
        // Set before the catalogue loads the library, so the address is already in the environment
        // when any of the library's code first runs.
        qputenv("VANTOR_SIM_LAN", QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("lan")));
        // Static, so that the manager outlives this function: the later tests keep calling into
        // the library it loaded.
        static CSdkManager manager([] { return binDir(); });
        // The very library the catalogue loaded, and Wrenlib beside it.
        loadThroughCatalogue(manager, 4, "Wren", "Merlin/libMerlin.so", {"Merlin/libWrenlib.so"});
        // A failed check inside the helper returns from the helper alone. Without this test the
        // set-up would go on and call exports that may not have been resolved.
        if (QTest::currentTestFailed())
            return;
        // Both callbacks are registered before the first login, so nothing that login triggers
        // goes unheard. m_events is a member and stays valid for as long as the tests run.
        EXP(Ravn_SetMessageCallback)(MSGCB_DEVICE_MESSAGE, reinterpret_cast<void*>(&onMessage), &m_events);
        EXP(Ravn_SetMessageCallback)(MSGCB_DISCONNECT, reinterpret_cast<void*>(&onDisconnect), &m_events);
        m_dvr = login("dvr");
        QVERIFY(m_dvr);
    }

    // Checks the names the main program looks up by text, where a missing one would otherwise show
    // only at run time, then calls the older signatures through their C++ names.
    void exportsPlainAndDecorated()
    {
        const char* plain[] = {
            "Ravn_InitSDK", "Ravn_UnInitSDK", "Ravn_LoginDevice", "Ravn_Logout", "Ravn_StartRealPlay",
            "Ravn_StopRealPlay", "Ravn_StartTalk", "Ravn_StopTalk", "Ravn_SendTalkData", "Ravn_GetDevConfig",
            "Ravn_SetDevConfig", "Ravn_MakeKeyFrame", "Ravn_SendPtzCtrl", "Ravn_QueryRecrodFile",
            "Ravn_PlaybackByRecordFile", "Ravn_DownLoadByRecordFile", "Ravn_PlaybackByTime",
            "Ravn_PlaybackControl", "Ravn_PausePlayback", "Ravn_StopPlayback", "Ravn_StopDownLoad",
            "Ravn_SeekPlayBack", "Ravn_SearchDevice", "Ravn_SetMessageCallback", "Ravn_SynDeviceTime",
            "Ravn_IoControl", "RAVN_InitP2PServerAddress", "RAVN_AudioEnableSend", "RAVN_SetConfigOverNet"};
        // Guards the list itself: a name dropped from it by mistake would otherwise just go
        // unchecked.
        QCOMPARE(int(sizeof plain / sizeof *plain), 29);
        for (const char* n : plain)
            QVERIFY2(m_lib.resolve(n), n);
        // This export is expected to be absent. If the adapter gains it, this line and the count
        // above have to change together.
        QVERIFY(!m_lib.resolve("RAVN_DownLoadByTime"));
        // Beside them, the older signatures under their decorated names.
        using DecoratedGet = bool (*)(long, long, int, void*, int, unsigned long);
        using DecoratedSet = bool (*)(long, long, int, void*, unsigned long);
        using DecoratedP2P = bool (*)(const char*, int, const char*, const char*);
        // The name follows the Itanium C++ scheme: 17 is the length of Ravn_GetDevConfig, then l,
        // l, i, Pv, i, m stand for long, long, int, void*, int and unsigned long. The return type
        // is not part of the name, so the bool rests on the alias above.
        auto dget = reinterpret_cast<DecoratedGet>(m_lib.resolve("_Z17Ravn_GetDevConfiglliPvim"));
        // The write has one int fewer than the read: l, l, i, Pv, m. The last parameter follows
        // the buffer directly.
        auto dset = reinterpret_cast<DecoratedSet>(m_lib.resolve("_Z17Ravn_SetDevConfiglliPvm"));
        // PKc is const char*, and each S0_ refers back to it, which gives the four parameters
        // const char*, int, const char*, const char*.
        auto dp2p = reinterpret_cast<DecoratedP2P>(m_lib.resolve("_Z25RAVN_InitP2PServerAddressPKciS0_S0_"));
        QVERIFY(dget && dset && dp2p);
        VG_CHANNELNAME_CFG names;
        // The buffer starts full of 0xEE, so a name that compares equal was written by the call,
        // terminator included.
        std::memset(&names, 0xEE, sizeof names);
        QVERIFY(dget(m_dvr, 1, -1, &names, 1000, 0));
        QCOMPARE(QByteArray(names.entries[1].name), QByteArray("Yard"));
        QVERIFY(!dset(m_dvr, 1, -1, &names, 0));  // channel names have no write
        QVERIFY(!dp2p("127.0.0.1", 1, "u", "p"));
        // The interface's no-op exports.
        QVERIFY(!EXP(RAVN_InitP2PServerAddress)("127.0.0.1", 1, "u", "p", P2P_CLOUD_SERVER));
        QVERIFY(!EXP(RAVN_AudioEnableSend)(1, true));
        // This export returns a number and not a bool; 0 is its answer for having done nothing.
        QCOMPARE(EXP(RAVN_SetConfigOverNet)(1, -1, nullptr, 144, 10000), 0);
        int32_t states = 0;
        QVERIFY(!EXP(Ravn_IoControl)(m_dvr, IO_ALARM_OUTPUT, &states, 4));
    }

    // Each row is a name and what the parser must make of it. The underscore separates the fields:
    // channel, start, end, four numbers, one field that appears in no result, type and size. A
    // refused name expects zeros in every column.
    void pictureNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        // The order is that of the record and not of the name: the second and third words are
        // swapped. The fields 1_2_3_4 therefore give 1, 3, 2, 4.
        QTest::addColumn<QVector<int>>("words");  // +536, +540, +544, +548
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        // QDateTime takes these as local time, so the expected seconds depend on the time zone of
        // the machine, and the parser has to read the name as local time too.
        const QDateTime s(QDate(2015, 6, 1), QTime(10, 0, 0)), e(QDate(2015, 6, 1), QTime(10, 5, 0));
        QTest::newRow("ten fields") << QByteArray("3_2015-06-01-10-00-00_2015-06-01-10-05-00_1_2_3_4_x_5_600")
                                    << true << 3 << s << e << QVector<int>{1, 3, 2, 4} << 5 << 600;
        // The unused field x is left out here, so type and size would each slide one place to the
        // left. The name is refused rather than read shifted.
        QTest::newRow("nine fields") << QByteArray("3_2015-06-01-10-00-00_2015-06-01-10-05-00_1_2_3_4_5_600")
                                     << false << 0 << QDateTime() << QDateTime() << QVector<int>{0, 0, 0, 0} << 0
                                     << 0;
        // One field too many is refused as well; the surplus 7 is not quietly dropped.
        QTest::newRow("eleven fields")
            << QByteArray("3_2015-06-01-10-00-00_2015-06-01-10-05-00_1_2_3_4_x_5_600_7") << false << 0
            << QDateTime() << QDateTime() << QVector<int>{0, 0, 0, 0} << 0 << 0;
        // A separator with nothing behind it does not count as an eleventh field, so this reads
        // like the plain ten.
        QTest::newRow("separator at the end") << QByteArray("3_2015-06-01-10-00-00_2015-06-01-10-05-00_1_2_3_4_x_5_600_")
                                              << true << 3 << s << e << QVector<int>{1, 3, 2, 4} << 5 << 600;
        // Counted with an empty first field this has ten fields, all shifted by one; counted
        // without it, nine. Both readings have to end in a refusal.
        QTest::newRow("separator first") << QByteArray("_3_2015-06-01-10-00-00_2015-06-01-10-05-00_1_2_3_4_x_5")
                                         << false << 0 << QDateTime() << QDateTime() << QVector<int>{0, 0, 0, 0}
                                         << 0 << 0;
        // The start lacks its seconds. A date needs six parts, and one bad date refuses the whole
        // name.
        QTest::newRow("five date parts") << QByteArray("3_2015-06-01-10-00_2015-06-01-10-05-00_1_2_3_4_x_5_600")
                                         << false << 0 << QDateTime() << QDateTime() << QVector<int>{0, 0, 0, 0}
                                         << 0 << 0;
        // A seventh date part is ignored: the start stays at 10:00:00 and the 99 goes nowhere.
        QTest::newRow("seven date parts")
            << QByteArray("3_2015-06-01-10-00-00-99_2015-06-01-10-05-00_1_2_3_4_x_5_600") << true << 3 << s << e
            << QVector<int>{1, 3, 2, 4} << 5 << 600;
        // Numbers are read up to the first character that is no digit: 12ab gives 12, 9z gives 9,
        // 4k gives 4 and 77KB gives 77.
        QTest::newRow("digits then text") << QByteArray("12ab_2015-06-01-10-00-00_2015-06-01-10-05-00_9z_8_7_6_x_4k_77KB")
                                          << true << 12 << s << e << QVector<int>{9, 7, 8, 6} << 4 << 77;
    }

    void pictureNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, parsed);
        RecordFileInfo e;
        // The record starts full of 0x5A, so the zeros expected for a refused name prove that the
        // parser clears the record even when it returns false.
        std::memset(&e, 0x5A, sizeof e);
        // The parser is given a fixed field and its size, not a string. The names here are shorter
        // than 80 bytes, so zeros follow them.
        char field[80] = {};
        std::memcpy(field, name.constData(), std::min<size_t>(size_t(name.size()), sizeof field));
        QCOMPARE(merlin::ParsePictureName(field, sizeof field, &e), parsed);
        QFETCH(int, channel);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QVector<int>, words);
        QFETCH(int, type);
        QFETCH(int, size);
        QCOMPARE(int(e.channel), channel);
        QCOMPARE(qint64(e.startTime), start.isValid() ? start.toSecsSinceEpoch() : 0);
        QCOMPARE(qint64(e.endTime), end.isValid() ? end.toSecsSinceEpoch() : 0);
        QCOMPARE(e.vendor[0], words[0]);
        QCOMPARE(e.vendor[1], words[1]);
        QCOMPARE(e.vendor[2], words[2]);
        QCOMPARE(e.vendor[3], words[3]);
        QCOMPARE(int(e.recordType), type);
        QCOMPARE(e.sizeKiB, size);
        QCOMPARE(QByteArray(e.fileName), QByteArray());  // the file name stays empty
        QCOMPARE(e.deviceId, 0);
    }

    // Channels are the device's own plus its IP channels: 4 + 4 = 8 for "hvr" and 0 + 16 = 16 for
    // "nvr". Those two are told apart by a state word, the others by their type number.
    void loginKindsAndFlags_data()
    {
        QTest::addColumn<QByteArray>("device");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("ipChannels");
        QTest::addColumn<int>("alarmOutputs");
        QTest::addColumn<int>("flag32");
        QTest::addColumn<int>("flag33");
        QTest::newRow("dvr: type 1") << QByteArray("dvr") << 1 << 4 << 0 << 88 << 1 << 1;  // 255 outputs: kept
        QTest::newRow("ipc: type 101") << QByteArray("ipc") << 2 << 1 << 0 << 0 << 0 << 0;
        QTest::newRow("nvr: state 41 word 1") << QByteArray("nvr") << 4 << 16 << 16 << 0 << 0 << 0;
        QTest::newRow("hvr: state 41 word 0") << QByteArray("hvr") << 5 << 8 << 4 << 0 << 0 << 0;
    }

    void loginKindsAndFlags()
    {
        QFETCH(QByteArray, device);
        DeviceInfoRecord info;
        // A second login, separate from m_dvr, so that the logout below cannot take the shared one
        // away from the later tests.
        const int32_t h = login(device.constData(), &info);
        QVERIFY(h > 0);
        QTEST(info.deviceKind, "kind");
        QTEST(info.channels, "channels");
        QTEST(info.ipChannels, "ipChannels");
        QTEST(info.alarmOutputs, "alarmOutputs");
        QTEST(int(info.loginFlag), "flag32");
        QTEST(int(info.vendorFlag), "flag33");
        QCOMPARE(info.furtherCount, info.channels);
        QVERIFY(EXP(Ravn_Logout)(h));
        // The handle is spent after the first logout, and using it again has to fail cleanly.
        QVERIFY(!EXP(Ravn_Logout)(h));
    }

    // Each failing login returns 0, whether the cause is the password, a null argument or a port
    // where nobody listens.
    void wrongPasswordAndBadLogins()
    {
        DeviceInfoRecord info;
        // The whole record is compared byte by byte afterwards, so even a partial write during a
        // refused login would be seen.
        std::memset(&info, 0x11, sizeof info);
        const DeviceInfoRecord before = info;
        QCOMPARE(EXP(Ravn_LoginDevice)("127.0.0.1", m_sim.devicePort("dvr"), "admin", "wrong", &info, 0), 0);
        QCOMPARE(std::memcmp(&info, &before, sizeof info), 0);  // untouched
        // The credentials are right here; the missing record alone makes the login fail.
        QCOMPARE(EXP(Ravn_LoginDevice)("127.0.0.1", m_sim.devicePort("dvr"), "admin", "pw", nullptr, 0), 0);
        QCOMPARE(EXP(Ravn_LoginDevice)(nullptr, 1, "admin", "pw", &info, 0), 0);
        QCOMPARE(EXP(Ravn_LoginDevice)("127.0.0.1", 1, "admin", "pw", &info, 0), 0);  // nobody there
    }

    // The main stream of "dvr" is 352 wide and its sub stream 176, so the width of a decoded
    // picture shows which one really came. Types 2 and 3 both end at the sub stream on this
    // device.
    void liveKindsDecoded_data()
    {
        QTest::addColumn<int>("streamType");
        QTest::addColumn<bool>("sub");
        QTest::addColumn<int>("width");
        QTest::newRow("0: main") << 0 << false << 352;
        QTest::newRow("1: main") << 1 << false << 352;
        QTest::newRow("2: sub") << 2 << true << 176;
        QTest::newRow("3: third") << 3 << true << 176;
    }

    // Takes a live stream the whole way: the adapter's data goes through the Recorder into the
    // player, and the decoded size is compared with the stream that was asked for.
    void liveKindsDecoded()
    {
        QFETCH(int, streamType);
        QFETCH(bool, sub);
        QFETCH(int, width);
        PlayerApi api;
        QVERIFY(api.load(PlayerApi::defaultPath()));
        Display d;
        // The player's port is opened and started before the live stream, so the first blocks,
        // which decoding needs, already have somewhere to go.
        QVERIFY(api.OpenStreamEx(5, 7680000, 0, &onDisplay, 1, &d));
        QVERIFY(api.StartPlay(5, 0));
        Recorder r;
        // Player and port are set before the start call because data may arrive on another thread
        // before that call returns.
        r.player = &api;
        r.port = 5;
        int32_t error = 0;
        const int32_t s = EXP(Ravn_StartRealPlay)(m_dvr, 1, streamType, 0, &onData, &r, &error);
        QVERIFY(s);
        const Json::Value live = status("dvr")["live"];
        // Exactly one stream: the device opened what was asked for, and no earlier test left one
        // running.
        QCOMPARE(int(live.size()), 1);
        QCOMPARE(live[0]["sub"].asBool(), sub);
        QCOMPARE(live[0]["channel"].asInt(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(d.frames >= 5, 20000);
        QCOMPARE(d.width.load(), width);
        {
            std::lock_guard<std::mutex> l(r.mu);
            // A set with one element means that no block of another type was passed on among those
            // received.
            QCOMPARE(r.types, std::set<int>{WREN_DATA_VIDEO});  // the vendor's data type
        }
        QVERIFY(EXP(Ravn_StopRealPlay)(s, 0, 0));
        // Set once the stop has returned. A block delivered after that would break the promise
        // that the callback is quiet after a stop, and the 300 ms give a late one time to show.
        r.stopped = true;
        QTest::qWait(300);
        QCOMPARE(r.afterStop.load(), 0);
        QVERIFY(!EXP(Ravn_StopRealPlay)(s, 0, 0));  // twice
        // The device notices the closing on its own side a little later, so its list is polled and
        // not read once.
        QTRY_COMPARE_WITH_TIMEOUT(int(status("dvr")["live"].size()), 0, 5000);
        // The player is closed before the function ends, because its display callback writes to d,
        // a local variable.
        api.StopPlay(5);
        api.CloseStream(5);
    }

    // A stop called on the very thread that delivers the data must neither wait for that thread
    // nor fail. A deadlock would show as result staying at -1 until the timeout.
    void stopFromInsideTheDataCallback()
    {
        // The three are static so that the lambda can use them without a capture; a lambda that
        // captures could not be passed as a plain function pointer.
        static PFN_Ravn_StopRealPlay stop = EXP(Ravn_StopRealPlay);
        static std::atomic<int> result{-1};
        static std::atomic<int> calls{0};
        // The first call alone stops the stream, through the handle it was passed, so it need not
        // wait for the start call to return s.
        auto cb = [](int32_t handle, int32_t, const char*, int32_t, void*) {
            if (calls++ == 0)
                result = stop(handle, 0, 0) ? 1 : 0;
        };
        int32_t error = 0;
        // The plus sign turns the lambda into an ordinary function pointer, the form the export
        // takes.
        const int32_t s = EXP(Ravn_StartRealPlay)(m_dvr, 2, STREAM_SUB, 0, +cb, nullptr, &error);
        QVERIFY(s);
        QTRY_VERIFY_WITH_TIMEOUT(result.load() != -1, 10000);
        QCOMPARE(result.load(), 1);
        const int after = calls.load();
        QTest::qWait(300);
        QCOMPARE(calls.load(), after);  // nothing after the stop
        // The stop from inside used up the handle, so a second one from outside finds nothing.
        QVERIFY(!EXP(Ravn_StopRealPlay)(s, 0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(int(status("dvr")["live"].size()), 0, 5000);
    }

    // Streams, playbacks, downloads and logins all have int32_t handles, so each stop has to check
    // the kind of its handle and not just its number.
    void foreignHandlesFail()
    {
        Recorder r;
        int32_t error = 0;
        const int32_t live = EXP(Ravn_StartRealPlay)(m_dvr, 0, STREAM_SUB, 0, &onData, &r, &error);
        QVERIFY(live);
        // These wrong stops have to fail without touching the stream, which is why it must still
        // deliver afterwards and still be there for the right stop.
        QVERIFY(!EXP(Ravn_StopPlayback)(live, 0, 0));
        QVERIFY(!EXP(Ravn_StopDownLoad)(live, 0, 0));
        QVERIFY(!EXP(Ravn_StopRealPlay)(m_dvr, 0, 0));      // a login is no stream
        QVERIFY(!EXP(Ravn_StopRealPlay)(0x7FFF0000, 0, 0));
        QVERIFY(r.waitFor([&] { return r.data > 3; }, 10000));  // still running
        QVERIFY(EXP(Ravn_StopRealPlay)(live, 0, 0));
        // A channel the device lacks, and a login that is none.
        QCOMPARE(EXP(Ravn_StartRealPlay)(m_dvr, 9, STREAM_SUB, 0, &onData, &r, &error), 0);
        // The refusal shows as a stream handle of 0, as it does for the channel the device lacks.
        QCOMPARE(EXP(Ravn_StartRealPlay)(0x7FFF0000, 0, STREAM_SUB, 0, &onData, &r, &error), 0);
    }

    void ptzAndSetupRoute()
    {
        // Empties the journal, so that the entries read below belong to this test.
        control("ptz.clear", "dvr");
        PtzParam p{};
        p.speed = 7;
        // Direct control: the code as it stands, the preset in the second value.
        QVERIFY(EXP(Ravn_SendPtzCtrl)(m_dvr, 1, PTZ_SET_PRESET, &p, nullptr, 0, 0));
        QVERIFY(EXP(Ravn_SendPtzCtrl)(m_dvr, 1, PTZ_GOTO_PRESET, &p, nullptr, 0, 0));
        Json::Value e = lastEntry("dvr");
        QCOMPARE(e["cmd"].asInt(), 11);
        QCOMPARE(e["v2"].asInt(), 7);
        QCOMPARE(e["channel"].asInt(), 1);
        p.speed = 8;
        // Preset 7 was stored above and 8 was not. The device refuses the move, and the adapter
        // has to hand that refusal on.
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(m_dvr, 1, PTZ_GOTO_PRESET, &p, nullptr, 0, 0));  // never set
        // A cruise: 76 to run, 96 and stop 0 to stop; the caller's +8 keeps it.
        p = PtzParam{};
        // For a cruise the route travels in the first value, which the journal shows as v1.
        p.route = 3;
        QVERIFY(EXP(Ravn_SendPtzCtrl)(m_dvr, 1, PTZ_RUN_CRUISE, &p, nullptr, 0, 0));
        QCOMPARE(lastEntry("dvr")["v3"].asInt(), 76);
        // The adapter writes the code it chose back into the caller's parameter, so a caller that
        // reuses the record finds dwell changed.
        QCOMPARE(p.dwell, 76);
        // The caller asks for the end of a cruise with its stop field, but the device gets it as
        // 96 in the third value with its own stop flag false.
        p.stop = 1;
        QVERIFY(EXP(Ravn_SendPtzCtrl)(m_dvr, 1, PTZ_RUN_CRUISE, &p, nullptr, 0, 0));
        e = lastEntry("dvr");
        QCOMPARE(e["cmd"].asInt(), 14);
        QCOMPARE(e["v1"].asInt(), 3);
        QCOMPARE(e["v3"].asInt(), 96);
        QCOMPARE(e["stop"].asBool(), false);
        QCOMPARE(p.dwell, 96);
        // Codes pass unmapped: a move with its stop byte, even the read of presets.
        p = PtzParam{};
        p.route = 4;
        p.speed = 4;
        p.stop = 1;
        QVERIFY(EXP(Ravn_SendPtzCtrl)(m_dvr, 0, PTZ_LEFT, &p, nullptr, 0, 0));
        e = lastEntry("dvr");
        QCOMPARE(e["cmd"].asInt(), 2);
        QCOMPARE(e["v1"].asInt(), 4);
        QCOMPARE(e["stop"].asBool(), true);
        // The read of presets is checked by the length of the journal: one more entry means that
        // the code went to the device like any other command.
        int before = int(journal("dvr").size());
        p = PtzParam{};
        QVERIFY(EXP(Ravn_SendPtzCtrl)(m_dvr, 0, PTZ_GET_PRESETS, &p, nullptr, 0, 0));
        QCOMPARE(int(journal("dvr").size()), before + 1);

        // The set-up route: goto preset writes configuration 92 with 36 bytes of extra.
        std::vector<uint8_t> extra(75912, 0);
        // The 36 bytes hold 1 to 36, so the buffer is not all zero where the write takes its data
        // from.
        for (size_t i = 0; i < 36; ++i)
            extra[i] = uint8_t(i + 1);
        p = PtzParam{};
        // The 1 after the buffer picks the set-up route. The same code that moved the camera above
        // now writes a configuration.
        QVERIFY(EXP(Ravn_SendPtzCtrl)(m_dvr, 2, PTZ_GOTO_PRESET, &p, extra.data(), 1, 0));
        e = lastEntry("dvr");
        QCOMPARE(e["config"].asInt(), 92);
        QCOMPARE(e["bytes"].asInt(), 36);
        QCOMPARE(e["channel"].asInt(), 2);
        struct Write { int code; int config; int bytes; };
        // The configuration number is the code plus 81: 12 gives 93 and 15 gives 96, as 11 gave 92
        // above. The sizes follow no such rule, so each is listed.
        for (const Write& w : {Write{12, 93, 36}, Write{13, 94, 40}, Write{14, 95, 40}, Write{15, 96, 4}}) {
            QVERIFY(EXP(Ravn_SendPtzCtrl)(m_dvr, 2, w.code, &p, extra.data(), 1, 0));
            QCOMPARE(lastEntry("dvr")["config"].asInt(), w.config);
            QCOMPARE(lastEntry("dvr")["bytes"].asInt(), w.bytes);
        }
        // Set and clear of a preset without a buffer: false, nothing read or written.
        before = int(journal("dvr").size());
        // The buffer is checked before the device is asked, which the unchanged length of the
        // journal proves.
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(m_dvr, 2, PTZ_SET_PRESET, &p, nullptr, 1, 0));
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(m_dvr, 2, PTZ_CLEAR_PRESET, &p, nullptr, 1, 0));
        QCOMPARE(int(journal("dvr").size()), before);
        // The cruise set-up codes are refused; so is a write with the read flag.
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(m_dvr, 2, PTZ_ADD_CRUISE_POINT, &p, extra.data(), 1, 0));
        // The flag stays set in p for the rest of the test, and the two reads further down depend
        // on it.
        p.readFlag = 1;
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(m_dvr, 2, PTZ_SET_PRESET, &p, extra.data(), 1, 0));
        // Code 4 with the read flag: the cruise buffer from configuration 91
        // (its route table, written raw first through the configuration export).
        std::vector<uint8_t> routes(552, 0);
        const int32_t one = 1;
        // Layout of the table: a count in the first four bytes, then the route with its number and
        // its point count. The points begin at byte 8 and take four bytes each, so point 1 starts
        // at 12.
        std::memcpy(routes.data(), &one, 4);
        routes[4] = 5;      // route 5
        routes[5] = 2;      // two points
        routes[8] = 21;     // preset, speed, dwell of point 0
        routes[9] = 3;
        routes[10] = 9;
        routes[12] = 22;
        QVERIFY(EXP(Ravn_SetDevConfig)(m_dvr, 4, 2, routes.data(), 0, false));
        // The buffer is dirtied before the read. Tour 1 was not in the table, so finding 0 there
        // shows that unused tours are cleared.
        std::fill(extra.begin(), extra.end(), 0xEE);
        QVERIFY(EXP(Ravn_SendPtzCtrl)(m_dvr, 2, 4, &p, extra.data(), 1, 0));
        const auto* cruise = reinterpret_cast<const merlin::CruiseBuffer*>(extra.data());
        QCOMPARE(cruise->count, 1u);
        QCOMPARE(int(cruise->tour[0].tourNo), 5);
        QCOMPARE(int(cruise->tour[0].pointCount), 2);
        QCOMPARE(int(cruise->tour[0].point[0].presetNo), 21);
        QCOMPARE(int(cruise->tour[0].point[0].speed), 3);
        QCOMPARE(int(cruise->tour[0].point[0].dwell), 9);
        QCOMPARE(int(cruise->tour[0].point[1].presetNo), 22);
        QCOMPARE(int(cruise->tour[1].tourNo), 0);
        // Code 3 with the read flag: the presets block (9224 bytes), raw.
        std::fill(extra.begin(), extra.end(), 0xEE);
        QVERIFY(EXP(Ravn_SendPtzCtrl)(m_dvr, 2, 3, &p, extra.data(), 1, 0));
        // The block covers bytes 0 to 9223. The first and the last are zero, and the byte behind
        // them still holds the fill, so the read neither falls short nor runs over.
        QCOMPARE(int(extra[0]), 0);
        QCOMPARE(int(extra[9223]), 0);
        QCOMPARE(int(extra[9224]), 0xEE);
        // Without the parameter record the adapter cannot know whether to read or to write, so the
        // call fails even with a good buffer.
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(m_dvr, 2, 3, nullptr, extra.data(), 1, 0));
    }

    // Goes through the search step by step: the fields of a result, the type filter, the refusal
    // while busy, the maximum, and the two ways in which a search can fail.
    void recordSearch()
    {
        const std::vector<RecordFileInfo> files = recentFiles(2);
        // recentFiles asks for at most 10 and its window holds more, so the list has to come back
        // full.
        QVERIFY(files.size() >= 10);
        for (const RecordFileInfo& f : files) {
            QCOMPARE(f.deviceId, 7);
            QCOMPARE(int(f.channel), 2);
            QCOMPARE(int(f.pictureFlag), 0);
            QCOMPARE(f.endTime - f.startTime, 4);
            QVERIFY(QByteArray(f.fileName).startsWith("/mnt/hd0/ch02_"));
            QVERIFY(f.sizeKiB > 0);
            QVERIFY(f.recordType >= 1 && f.recordType <= 4);
        }
        // The type goes to the device unchanged.
        RecordQuery q;
        std::memset(&q, 0, sizeof q);
        q.login = m_dvr;
        q.channel = 0;
        const int64_t now = int64_t(time(nullptr)) - 3600;
        q.startTime = int32_t(now - 3600);
        q.endTime = int32_t(now);
        q.maxEntries = 320;
        q.recordType = RECTYPE_MOTION;
        int count = 0;
        const auto motion = search(q, &count);
        // The loop below would pass on an empty list, so the test first makes sure that something
        // was found.
        QVERIFY(count > 0);
        for (const RecordFileInfo& f : motion)
            QCOMPARE(int(f.recordType), int(RECTYPE_MOTION));
        // A busy worker refuses; one callback per started search.
        const int32_t slow = login("hvr");
        QVERIFY(slow);
        Recorder a, b;
        q.login = slow;
        q.recordType = 0;
        q.maxEntries = 2;  // the maximum holds: three half-hour files in that hour
        // 0 means started, with the result to follow in the callback; -1 means refused, with no
        // callback at all. The counts of a and b below confirm both.
        QCOMPARE(EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &a), 0);
        QCOMPARE(EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &b), -1);
        QVERIFY(a.waitFor([&] { return a.searches > 0; }, 15000));
        QCOMPARE(a.searchCount, 2);
        // Leaves time for a second callback, which must not come.
        QTest::qWait(200);
        QCOMPARE(a.searches, 1);
        QCOMPARE(b.searches, 0);
        EXP(Ravn_Logout)(slow);
        // An unknown login fails through the callback.
        q.login = 0x7FFF0000;
        // The start itself succeeds for an unknown login, since the login is looked up later. So
        // search does not repeat the call, and the failure arrives as count -1.
        search(q, &count);
        QCOMPARE(count, -1);
        QCOMPARE(EXP(Ravn_QueryRecrodFile)(nullptr, &onSearch, &b), -1);
    }

    // A page holds 16 pictures, and the next one is asked from one second after the last picture
    // found. Picture 15 is at 150 s, hence 151; picture 31 is at 310 s, hence 311. A page that is
    // not full ends the search, but after exactly 16 one more has to be asked.
    void pictureSearchPages_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<QVector<int>>("queries");  // the start of each page asked, from the first picture
        QTest::newRow("35: full, full, three") << 35 << QVector<int>{0, 151, 311};
        QTest::newRow("15: one page") << 15 << QVector<int>{0};
        QTest::newRow("16: a full page and an empty one") << 16 << QVector<int>{0, 151};
    }

    void pictureSearchPages()
    {
        QFETCH(int, pictures);
        QFETCH(QVector<int>, queries);
        const int64_t now = int64_t(time(nullptr)) - 3600;
        // Rounds down to a full ten seconds, so that first is itself the time of a picture:
        // 1000007 would become 1000000.
        const int64_t first = (now - 7200) - (now - 7200) % 10;  // pictures every 10 s from midnight
        // Remembers the length of the journal, so that queries from earlier tests are left out of
        // the count.
        const int before = int(journal("dvr").size());
        RecordQuery q;
        std::memset(&q, 0, sizeof q);
        // Two flags in one value: the low byte asks for pictures, and the next byte is the
        // capability that sends the search through the picture records.
        q.pictureFlag = 0x0101;
        q.login = m_dvr;
        q.deviceId = 9;
        q.channel = 3;
        q.recordType = 10;
        q.startTime = int32_t(first);
        // The 5 s behind the last picture take that one in and leave the next one out. For 35
        // pictures the window ends at 345, between those at 340 and 350. For 16 it ends at 155, so
        // a second page from 151 is still inside it.
        q.endTime = int32_t(first + (pictures - 1) * 10 + 5);
        q.maxEntries = 320;
        int count = 0;
        const auto found = search(q, &count);
        QCOMPARE(count, pictures);
        for (int i = 0; i < count; ++i) {
            const RecordFileInfo& f = found[size_t(i)];
            QCOMPARE(qint64(f.startTime), qint64(first + i * 10));  // consecutive, none twice
            QCOMPARE(f.endTime, f.startTime);
            QCOMPARE(int(f.channel), 3);
            QCOMPARE(f.deviceId, 9);
            QCOMPARE(int(f.pictureFlag), 1);
            QCOMPARE(f.sizeKiB, 2);
            QVERIFY(f.recordType >= 1 && f.recordType <= 4);
            // This value differs from the channel on purpose: the device counts from 1 here, so
            // channel 3 shows as 4 while f.channel stays 3.
            QCOMPARE(f.vendor[2], 4);   // +544: field 4 (the device's channel + 1)
            QCOMPARE(f.vendor[1], 7);   // +540: field 5
            QCOMPARE(f.vendor[3], 9);   // +548: field 6
        }
        const Json::Value j = journal("dvr");
        QVector<int> asked;
        // Keeps the start of each new query as an offset from the first picture, which makes the
        // list comparable with the fixed numbers of the data rows.
        for (Json::ArrayIndex i = Json::ArrayIndex(before); i < j.size(); ++i)
            if (j[i].isMember("pictureQuery"))
                asked.append(int(j[i]["pictureQuery"].asInt64() - first));
        QCOMPARE(asked, queries);
    }

    // Plays one recording by file and another by time. The progress pairs hold a total and a
    // position, and -1 as the position marks the end.
    void playbackReportsTheDevicePosition()
    {
        const std::vector<RecordFileInfo> files = recentFiles(0);
        QVERIFY(files.size() >= 2);
        Recorder r;
        const int32_t play = EXP(Ravn_PlaybackByRecordFile)(m_dvr, 0, &files[0], &onPos, &onData, &r);
        QVERIFY(play);
        QVERIFY(r.waitFor([&] { return r.data > 10; }, 15000));
        QVERIFY(EXP(Ravn_PausePlayback)(play, 0, 0, true));
        QVERIFY(EXP(Ravn_PausePlayback)(play, 0, 0, false));
        QVERIFY(EXP(Ravn_PlaybackControl)(play, 0, 0, 0, 0));  // 1x already: no step, true
        // The second argument chooses faster and the third is the number of steps. One step
        // doubles the speed, which the status shows as 2.0 below.
        QVERIFY(EXP(Ravn_PlaybackControl)(play, 1, 1, 0, 0));
        // A speed no device plays is refused, and the playback keeps its own.
        const std::pair<int32_t, int32_t> beyond[] = {{1, 5}, {0, 5}, {1, -1}, {0, -1}};
        for (const auto& ask : beyond)
            QVERIFY2(!EXP(Ravn_PlaybackControl)(play, ask.first, ask.second, 0, 0),
                     qPrintable(QString("(%1, %2)").arg(ask.first).arg(ask.second)));
        QCOMPARE(status("dvr")["playbacks"].size(), 1u);
        // Still 2.0 after four refusals, so none of them changed the speed on its way to failing.
        QCOMPARE(status("dvr")["playbacks"][0]["speed"].asDouble(), 2.0);
        QVERIFY(r.waitFor([&] { return r.endedLocked(); }, 20000));
        // A second end report would arrive in this pause, and the count below requires exactly
        // one.
        QTest::qWait(200);
        QCOMPARE(r.count(-1), 1);
        {
            std::lock_guard<std::mutex> l(r.mu);
            QVERIFY(r.positions.size() >= 2);
            int last = 0;
            for (auto& p : r.positions) {
                QCOMPARE(p.first, files[0].sizeKiB);  // the device's total, not 0
                // The end marker is negative and would break the comparison, so it is left out
                // here and checked by itself as the last entry.
                if (p.second >= 0) {
                    QVERIFY(p.second >= last);
                    last = p.second;
                }
            }
            QCOMPARE(r.positions.back().second, -1);
        }
        QVERIFY(!EXP(Ravn_StopDownLoad)(play, 0, 0));  // not a download
        // The end of the recording does not release the handle. The caller still has to stop it,
        // once.
        QVERIFY(EXP(Ravn_StopPlayback)(play, 0, 0));
        QVERIFY(!EXP(Ravn_StopPlayback)(play, 0, 0));

        Recorder t;
        const int32_t byTime = EXP(Ravn_PlaybackByTime)(m_dvr, 0, files[1].startTime, files[1].endTime, &onPos,
                                                        &onData, &t, 0);
        QVERIFY(byTime);
        QVERIFY(t.waitFor([&] { return t.data > 5; }, 15000));
        // Seeks to an absolute time, one second into the 4 s recording, and playback then still
        // has to run to its end.
        QVERIFY(EXP(Ravn_SeekPlayBack)(byTime, files[1].startTime + 1, -1, 0, 0));
        QVERIFY(t.waitFor([&] { return t.endedLocked(); }, 20000));
        QCOMPARE(t.count(-1), 1);
        // A playback by time reports its total in seconds, here 4, while a playback by file
        // reports the size in KiB.
        QCOMPARE(t.positions.front().first, files[1].endTime - files[1].startTime);
        QVERIFY(EXP(Ravn_StopPlayback)(byTime, 0, 0));
        QCOMPARE(EXP(Ravn_PlaybackByRecordFile)(m_dvr, 0, nullptr, &onPos, &onData, &t), 0);
    }

    // The ending of the file name chooses the format: .avi gets a container, the other one the
    // blocks as they are received.
    void downloads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("raw") << "rec.h264";
        QTest::newRow("avi") << "rec.avi";
    }

    void downloads()
    {
        QFETCH(QString, name);
        const std::vector<RecordFileInfo> files = recentFiles(1);
        QVERIFY(!files.empty());
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        Recorder r;
        QElapsedTimer took;
        took.start();
        const int32_t h = EXP(Ravn_DownLoadByRecordFile)(m_dvr, 1, &files[0], qPrintable(path), &onPos, &r);
        QVERIFY(h);
        QVERIFY(r.waitFor([&] { return r.endedLocked(); }, 30000));
        QTest::qWait(200);
        QCOMPARE(r.count(-1), 1);
        // A download counts its progress in bytes, so the size in KiB from the search is
        // multiplied by 1024.
        const int32_t total = files[0].sizeKiB * 1024;
        {
            std::lock_guard<std::mutex> l(r.mu);
            int last = 0;
            for (auto& p : r.positions) {
                QCOMPARE(p.first, total);
                if (p.second >= 0) {
                    QVERIFY(p.second >= last && p.second <= total);
                    last = p.second;
                }
            }
            // The last position need not equal the total, but it has to be past half, so progress
            // stuck near the beginning fails.
            QVERIFY(last > total / 2);
        }
        QVERIFY(!EXP(Ravn_StopPlayback)(h, 0, 0));  // a download is no playback
        QVERIFY(EXP(Ravn_StopDownLoad)(h, 0, 0));
        QVERIFY(!EXP(Ravn_StopDownLoad)(h, 0, 0));
        // The file is opened after the download was stopped, when the adapter no longer writes to
        // it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.size() > 1000);
        if (name.endsWith(".h264")) {
            // The blocks as they came: the whole recording, a key frame first.
            const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
            size_t at = 0;
            int frames = 0;
            // Goes from frame to frame by header size plus payload length. A header that cannot be
            // parsed ends the test, so reaching the end means that there is no gap and no stray
            // byte between the frames.
            while (at < size_t(bytes.size())) {
                streamframe::HeaderInfo hi{};
                QVERIFY(streamframe::parseHeader(p + at, size_t(bytes.size()) - at, hi));
                if (frames == 0)
                    QCOMPARE(int(hi.kind), int(streamframe::FRAME_KEY));
                at += hi.headerSize + hi.payloadLength;
                ++frames;
            }
            // 4 s at 25 frames per second makes 100 frames.
            QCOMPARE(frames, 4 * 25);
        } else {
            QVERIFY(bytes.startsWith("RIFF"));
        }
        // Playing the file back covers what the byte checks cannot, above all for the AVI. The
        // width of 352 shows that the main stream was recorded.
        PlayerApi api;
        QVERIFY(api.load(PlayerApi::defaultPath()));
        Display d;
        QVERIFY(api.OpenFileEx(6, qPrintable(path), nullptr, &onDisplay, &d));
        QVERIFY(api.StartPlay(6, 0));
        QTRY_VERIFY_WITH_TIMEOUT(d.frames >= 3, 20000);
        QCOMPARE(d.width.load(), 352);
        api.StopPlay(6);
        api.CloseFile(6);
        // Three steps faster: a 4 s recording takes well under its length.
        qInfo("download of %s: %lld ms", qPrintable(name), took.elapsed());
    }

    // Pictures found either way download as the device's pictures: through
    // the picture records (the capability byte set), or as the device's
    // picture files (a file search of type 9, the capability byte 0), which
    // name the same pictures with their files and the types 11 to 14.
    void pictureDownload_data()
    {
        QTest::addColumn<int>("capability");
        QTest::newRow("picture records") << 1;
        QTest::newRow("picture files") << 0;
    }
    void pictureDownload()
    {
        QFETCH(int, capability);
        const int64_t now = int64_t(time(nullptr)) - 3600;
        const int64_t first = (now - 7200) - (now - 7200) % 10;
        const int before = int(journal("dvr").size());
        RecordQuery q;
        std::memset(&q, 0, sizeof q);
        // The capability goes into the second byte: 1 gives 0x0101, the value pictureSearchPages
        // uses, and 0 leaves plain 1.
        q.pictureFlag = 1 | (capability << 8);
        q.login = m_dvr;
        q.channel = 1;
        q.recordType = 10;
        q.startTime = int32_t(first);
        // 25 s take in the pictures at 0, 10 and 20 s, so three are expected.
        q.endTime = int32_t(first + 25);
        q.maxEntries = 320;
        const auto found = search(q);
        QCOMPARE(int(found.size()), 3);
        for (int i = 0; i < 3; ++i) {
            const RecordFileInfo& f = found[size_t(i)];
            QCOMPARE(qint64(f.startTime), qint64(first + i * 10));
            QCOMPARE(f.endTime, f.startTime);
            QCOMPARE(int(f.channel), 1);
            QCOMPARE(int(f.pictureFlag), 1);
            QCOMPARE(f.sizeKiB, 2);
            if (capability == 0) {
                QVERIFY2(f.recordType >= 11 && f.recordType <= 14, qPrintable(QString::number(f.recordType)));
                QVERIFY2(QByteArray(f.fileName).startsWith("1_"), f.fileName);
            }
        }
        // The device was asked for its pictures, and told what it found.
        const Json::Value j = journal("dvr");
        // The journal uses a different key for each way, so this proves that the capability byte
        // really chose the route and not just that three pictures came back.
        const char* asked = capability ? "pictureQuery" : "pictureFiles";
        int queries = 0;
        for (Json::ArrayIndex i = Json::ArrayIndex(before); i < j.size(); ++i)
            queries += j[i].isMember(asked) ? 1 : 0;
        QCOMPARE(queries, 1);
        QTemporaryDir dir;
        const QString path = dir.filePath("pic.jpg");
        Recorder r;
        // The second picture is taken, so the record handed over is not simply the first of the
        // list.
        const int32_t h = EXP(Ravn_DownLoadByRecordFile)(m_dvr, 1, &found[1], qPrintable(path), &onPos, &r);
        QVERIFY(h);
        QVERIFY(r.waitFor([&] { return r.endedLocked(); }, 10000));
        QCOMPARE(r.count(-1), 1);
        // 2 KiB are 2048 bytes, and the first report already shows the picture as complete.
        QCOMPARE(r.positions.front(), std::make_pair(2048, 2048));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes.size(), 2048);
        // A JPEG starts with the marker FF D8 and ends with FF D9, so the picture is whole at both
        // ends.
        QVERIFY(bytes.startsWith("\xFF\xD8") && bytes.endsWith("\xFF\xD9"));
        QVERIFY(EXP(Ravn_StopDownLoad)(h, 0, 0));
        QVERIFY(!EXP(Ravn_StopDownLoad)(h, 0, 0));
    }

    void channelNamesAndTalkFormats()
    {
        // New table (state 53 set) on "dvr", the old one of 372-byte entries on "ipc".
        VG_CHANNELNAME_CFG names;
        std::memset(&names, 0xEE, sizeof names);
        // A timeout of -1 is accepted as well as the 1000 used elsewhere.
        QVERIFY(EXP(Ravn_GetDevConfig)(m_dvr, CFG_CHANNEL_NAMES, -1, 0, &names, -1, 0, false));
        QCOMPARE(QString::fromUtf8(names.entries[0].name), QString::fromUtf8("大门"));
        QCOMPARE(QString::fromUtf8(names.entries[2].name), QString::fromUtf8("车库入口"));
        // "dvr" has four channels. The entries behind them come back with empty names but still
        // carry their own number, up to 31.
        QCOMPARE(QByteArray(names.entries[4].name), QByteArray());
        for (uint32_t i = 0; i < 32; ++i)
            QCOMPARE(names.entries[i].channel, i);
        const int32_t ipc = login("ipc");
        QVERIFY(ipc);
        std::memset(&names, 0xEE, sizeof names);
        QVERIFY(EXP(Ravn_GetDevConfig)(ipc, CFG_CHANNEL_NAMES, -1, 0, &names, 1000, 0, false));
        QCOMPARE(QString::fromUtf8(names.entries[0].name), QString::fromUtf8("前门"));
        QCOMPARE(names.entries[31].channel, 31u);

        TalkAudioFormatList formats;
        std::memset(&formats, 0xEE, sizeof formats);
        QVERIFY(EXP(Ravn_GetDevConfig)(m_dvr, CFG_TALK_FORMATS, -1, 0, &formats, 1000, 0, false));
        QCOMPARE(formats.count, 2u);
        QCOMPARE(formats.formats[0].encodeType, 14);
        QCOMPARE(formats.formats[0].bitsPerSample, 16);  // in word 1, where the main program reads it
        QCOMPARE(formats.formats[0].sampleRate, 8000);
        // This was 0xEE before the call, so the adapter clears the word it has no value for, and
        // also the entries behind the count.
        QCOMPARE(formats.formats[0].reserved, 0);
        QCOMPARE(formats.formats[1].bitsPerSample, 8);
        QCOMPARE(formats.formats[2].encodeType, 0);

        // A talk with a format the device does not have does not start; with
        // the format read at login it does.
        TalkAudioFormat bogus{14, 0, 8000, 16};
        Recorder r;
        QCOMPARE(EXP(Ravn_StartTalk)(ipc, &bogus, &onTalk, &r), 0);
        // A null format is refused too; the adapter does not fall back to a default.
        QCOMPARE(EXP(Ravn_StartTalk)(ipc, nullptr, &onTalk, &r), 0);
        // The second format is used because it differs from the first in all three values, so the
        // journal shows whether the caller's choice reached the device.
        const int32_t talk = EXP(Ravn_StartTalk)(m_dvr, &formats.formats[1], &onTalk, &r);
        QVERIFY(talk);
        const Json::Value e = lastEntry("dvr");
        QCOMPARE(e["talkFormat"][0].asInt(), 2);
        QCOMPARE(e["talkFormat"][1].asInt(), 8);
        QCOMPARE(e["talkFormat"][2].asInt(), 16000);
        const std::vector<char> samples(320, 0x55);
        // Returns the number of bytes taken. After the stop the same call takes 0.
        QCOMPARE(EXP(Ravn_SendTalkData)(talk, samples.data(), int32_t(samples.size())), 320);
        QTRY_VERIFY_WITH_TIMEOUT(r.talkBytes > 0, 10000);
        // The device counts what it received on its own side, so this checks the path out, and
        // talkBytes the path back.
        QTRY_VERIFY_WITH_TIMEOUT(status("dvr")["talkBytesIn"].asInt() >= 320, 10000);
        QVERIFY(EXP(Ravn_StopTalk)(talk, 0));
        QVERIFY(!EXP(Ravn_StopTalk)(talk, 0));
        QCOMPARE(EXP(Ravn_SendTalkData)(talk, samples.data(), 320), 0);
        EXP(Ravn_Logout)(ipc);
    }

    void networkSettingsRoundTrip()
    {
        VG_NET_CONFIGURE net;
        std::memset(&net, 0xEE, sizeof net);
        QVERIFY(EXP(Ravn_GetDevConfig)(m_dvr, CFG_NET_CONFIG, -1, 0, &net, 1000, 0, false));
        QCOMPARE(QByteArray(net.IP), QByteArray("127.0.0.1"));
        QCOMPARE(QByteArray(net.SubMask), QByteArray("255.255.255.0"));
        QCOMPARE(net.TCPPort, int32_t(m_sim.devicePort("dvr")));
        QCOMPARE(net.HttpPort, 80);
        QCOMPARE(net.Valid, 1);
        // Starts from what was read, so the fields not set below go back with the device's own
        // values.
        VG_NET_CONFIGURE w = net;
        std::strcpy(w.IP, "10.1.2.3");
        std::strcpy(w.SubMask, "255.255.0.0");
        std::strcpy(w.GateWay, "10.1.0.1");
        std::strcpy(w.MAC, "00:11:22:33:44:55");
        w.TCPPort = 34567;
        w.UDPPort = 34568;
        w.HttpPort = 8080;  // not written
        QVERIFY(EXP(Ravn_SetDevConfig)(m_dvr, CFG_NET_CONFIG, -1, &w, 0, false));
        VG_NET_CONFIGURE back;
        QVERIFY(EXP(Ravn_GetDevConfig)(m_dvr, CFG_NET_CONFIG, -1, 0, &back, 1000, 0, false));
        QCOMPARE(QByteArray(back.IP), QByteArray("10.1.2.3"));
        QCOMPARE(QByteArray(back.SubMask), QByteArray("255.255.0.0"));
        QCOMPARE(QByteArray(back.GateWay), QByteArray("10.1.0.1"));
        QCOMPARE(QByteArray(back.MAC), QByteArray("00:11:22:33:44:55"));
        QCOMPARE(back.TCPPort, 34567);
        QCOMPARE(back.UDPPort, 34568);
        // Still 80 although 8080 was passed: the write leaves this field out and reports success
        // all the same.
        QCOMPARE(back.HttpPort, 80);
    }

    void videoWidgetRoundTrip()
    {
        cfgblock::VideoWidget w;
        std::memset(&w, 0xEE, sizeof w);
        QVERIFY(EXP(Ravn_GetDevConfig)(m_dvr, 42, -1, 0, &w, 1000, 0, false));
        // 32 entries whatever the device has; "dvr" itself has four channels.
        QCOMPARE(w.count, 32);
        QCOMPARE(w.channel, -1);
        QCOMPARE(QString::fromUtf8(w.entries[2].name), QString::fromUtf8("车库入口"));
        QCOMPARE(w.entries[2].channel, 2);
        // One channel: its name in GBK on the device, rectangles x 8192 / 1000.
        cfgblock::VideoWidget c;
        std::memset(&c, 0, sizeof c);
        c.entries[3].channel = 3;
        std::strcpy(c.entries[3].name, "后院 Back");
        // One unit in the thousand scale is about 8.2 units on the device, so rounding to the
        // nearest loses nothing: 999 becomes 8184 and comes back as 999, 1 becomes 8 and comes
        // back as 1.
        const int32_t r1[4] = {0, 333, 500, 1000}, r2[4] = {1, 999, 123, 777};
        std::memcpy(c.entries[3].rect1, r1, sizeof r1);
        std::memcpy(c.entries[3].rect2, r2, sizeof r2);
        c.entries[3].flag1 = 1;
        QVERIFY(EXP(Ravn_SetDevConfig)(m_dvr, 42, 3, &c, 0, false));
        // The count was 0 before the call. The write fills it in, so it changes the caller's
        // block.
        QCOMPARE(c.count, 32);
        std::vector<uint8_t> raw(merlin::WIDGET_VENDOR_BYTES);
        // With the last argument true the read returns the device's own block unconverted, which
        // lets the stored numbers and bytes be checked directly.
        QVERIFY(EXP(Ravn_GetDevConfig)(m_dvr, 42, -1, 0, raw.data(), 1000, 0, true));
        int32_t v;
        // An entry takes 52 bytes and rect1 starts at byte 4 of it, so rect1[1] is at 8 and
        // rect1[3] at 16.
        std::memcpy(&v, raw.data() + 3 * 52 + 8, 4);   // rect1[1] of channel 3
        QCOMPARE(v, 2728);                             // 333 x 8192 / 1000, rounded
        std::memcpy(&v, raw.data() + 3 * 52 + 16, 4);  // rect1[3]
        QCOMPARE(v, 8192);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(raw.data()) + merlin::WIDGET_NAMES + 3 * 32),
                 gbk("后院 Back"));
        cfgblock::VideoWidget back;
        std::memset(&back, 0xEE, sizeof back);
        QVERIFY(EXP(Ravn_GetDevConfig)(m_dvr, 42, 3, 0, &back, 1000, 0, false));
        QCOMPARE(back.channel, 3);
        QCOMPARE(QString::fromUtf8(back.entries[3].name), QString::fromUtf8("后院 Back"));
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(back.entries[3].rect1[k], r1[k]);
            QCOMPARE(back.entries[3].rect2[k], r2[k]);
        }
        QCOMPARE(int(back.entries[3].flag1), 1);
        QCOMPARE(int(back.entries[3].flag2), 0);
        QCOMPARE(back.entries[2].channel, 0);  // one channel asked: only its entry
        // Channels run from 0 to 31, so 40 is refused and not written behind the table.
        QVERIFY(!EXP(Ravn_SetDevConfig)(m_dvr, 42, 40, &c, 0, false));

        // Code 50 is written from the block its read gives, into the device's block read first.
        std::vector<uint8_t> b50(merlin::BLOCK50_BYTES, 0xEE);
        QVERIFY(EXP(Ravn_GetDevConfig)(m_dvr, 50, -1, 0, b50.data(), 1000, 0, false));
        int32_t word;
        // The block starts with one word, then come 32 entries of the first table and after them
        // the second table. Within an entry rect1 begins at byte 4.
        std::memcpy(&word, b50.data() + 4 + 3 * merlin::BLOCK50_ENTRY + 4, 4);
        QCOMPARE(word, 0);                      // rect1[0] of channel 3 in the first table
        std::memcpy(&word, b50.data() + 4 + 3 * merlin::BLOCK50_ENTRY + 8, 4);
        // Code 50 shows the device's own units, 2728, where code 42 gives 333 for the same edge.
        QCOMPARE(word, 2728);
        const int32_t changed = 4444;
        // Skips the first word and the 32 entries of the first table to reach entry 5 of the
        // second.
        std::memcpy(b50.data() + 4 + 32 * merlin::BLOCK50_ENTRY + 5 * merlin::BLOCK50_ENTRY, &changed, 4);
        QVERIFY(EXP(Ravn_SetDevConfig)(m_dvr, 50, -1, b50.data(), 0, false));
        QVERIFY(EXP(Ravn_GetDevConfig)(m_dvr, 42, -1, 0, raw.data(), 1000, 0, true));
        std::memcpy(&v, raw.data() + merlin::WIDGET_TABLE_B + 5 * 52, 4);
        // Finding the value in the second raw table shows that code 50 and code 42 are two views
        // of one block on the device.
        QCOMPARE(v, changed);
        std::memcpy(&v, raw.data() + 3 * 52 + 8, 4);
        QCOMPARE(v, 2728);  // the rest as it was
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(raw.data()) + merlin::WIDGET_NAMES + 3 * 32),
                 gbk("后院 Back"));
    }

    void osdAndAlarmRoundTrip()
    {
        std::vector<uint8_t> osd(merlin::OSD_BLOCK_BYTES, 0xEE);
        QVERIFY(EXP(Ravn_GetDevConfig)(m_dvr, 43, 1, 0, osd.data(), 1000, 0, false));
        // Copies the word out, since the offsets are plain byte positions and need not suit a cast
        // to int32_t.
        auto word = [](const std::vector<uint8_t>& b, size_t at) {
            int32_t v;
            std::memcpy(&v, b.data() + at, 4);
            return v;
        };
        // The block has a head of two words, the channel asked and the count, followed by one
        // entry per channel.
        const size_t e1 = 8 + 1 * merlin::OSD_ENTRY;
        QCOMPARE(word(osd, 0), 1);
        QCOMPARE(word(osd, 4), 32);
        QCOMPARE(word(osd, e1 + 260), 6);     // position 1 + 5
        QCOMPARE(word(osd, e1 + 272), 300);   // 300 x 2^0
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(osd.data() + e1 + 4)), QByteArray("OSD 2"));
        // The words are written as little-endian bytes: B0 04 is 0x04B0, which is 1200.
        std::memcpy(osd.data() + e1 + 260, "\x09\0\0\0", 4);
        std::memcpy(osd.data() + e1 + 272, "\xB0\x04\0\0", 4);  // 1200 = 300 x 2^2
        // Clears the old text first, so that no rest of it can stay behind a shorter one.
        std::memset(osd.data() + e1 + 4, 0, 32);
        std::strcpy(reinterpret_cast<char*>(osd.data() + e1 + 4), "门口");
        QVERIFY(EXP(Ravn_SetDevConfig)(m_dvr, 43, 1, osd.data(), 0, false));
        std::vector<uint8_t> back(merlin::OSD_BLOCK_BYTES);
        QVERIFY(EXP(Ravn_GetDevConfig)(m_dvr, 43, -1, 0, back.data(), 1000, 0, false));
        QCOMPARE(word(back, e1 + 260), 9);
        QCOMPARE(word(back, e1 + 272), 1200);
        QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(back.data() + e1 + 4)), QString::fromUtf8("门口"));
        QCOMPARE(word(back, 8 + 2 * merlin::OSD_ENTRY + 260), 6);  // another channel unchanged

        // Alarms (code 61): masks as bytes 2 (set) and 1 (clear), schedules.
        std::vector<uint8_t> alarm(merlin::ALARM_BLOCK_BYTES, 0xEE);
        QVERIFY(EXP(Ravn_GetDevConfig)(m_dvr, 61, 2, 0, alarm.data(), 1000, 0, false));
        QCOMPARE(word(alarm, 0), 2);   // the channel first
        QCOMPARE(word(alarm, 4), 32);  // the count second
        // Same head of 8 bytes as the OSD block, then the entry of channel 2. The pointer writes
        // straight into the buffer that is sent back.
        auto* entry = reinterpret_cast<cfgblock::AlarmEntry*>(alarm.data() + 8 + 2 * sizeof(cfgblock::AlarmEntry));
        QCOMPARE(int(entry->masks[0][0]), 1);
        entry->masks[0][5] = 2;
        entry->masks[3][31] = 2;
        entry->enable = 1;
        entry->level = 4;
        entry->schedule[6][5].enable = 1;
        entry->schedule[6][5].times[3] = 23;
        entry->values[6] = -7;
        QVERIFY(EXP(Ravn_SetDevConfig)(m_dvr, 61, 2, alarm.data(), 0, false));
        std::vector<uint8_t> raw(merlin::ALARM_VENDOR_BYTES);
        QVERIFY(EXP(Ravn_GetDevConfig)(m_dvr, 61, -1, 0, raw.data(), 1000, 0, true));
        uint32_t mask0, mask3;
        // The masks of a channel start at byte 512 of its raw entry and take four bytes each, so
        // the fourth is at 524.
        std::memcpy(&mask0, raw.data() + 2 * merlin::ALARM_VENDOR_ENTRY + 512, 4);
        std::memcpy(&mask3, raw.data() + 2 * merlin::ALARM_VENDOR_ENTRY + 524, 4);
        // Only the byte set to 2 turns into a bit. The others held 1 for clear, and entry 5 gives
        // bit 5.
        QCOMPARE(mask0, 1u << 5);
        QCOMPARE(mask3, 1u << 31);
        std::vector<uint8_t> again(merlin::ALARM_BLOCK_BYTES);
        QVERIFY(EXP(Ravn_GetDevConfig)(m_dvr, 61, -1, 0, again.data(), 1000, 0, false));
        // A read of all channels puts -1 in the head, where the read of one channel put its
        // number.
        QCOMPARE(word(again, 0), -1);
        const auto* e2 = reinterpret_cast<const cfgblock::AlarmEntry*>(again.data() + 8 + 2 * sizeof(cfgblock::AlarmEntry));
        QCOMPARE(int(e2->masks[0][5]), 2);
        QCOMPARE(int(e2->masks[0][4]), 1);
        QCOMPARE(int(e2->masks[3][31]), 2);
        QCOMPARE(e2->enable, 1);
        QCOMPARE(e2->level, 4);
        QCOMPARE(int(e2->schedule[6][5].enable), 1);
        QCOMPARE(e2->schedule[6][5].times[3], 23);
        QCOMPARE(e2->values[6], -7);
        // 32 is the first channel beyond the table, so this checks the edge itself.
        QVERIFY(!EXP(Ravn_SetDevConfig)(m_dvr, 61, 32, alarm.data(), 0, false));
    }

    void unsettledAndUnservedCodes()
    {
        // Codes without a settled block: false, the buffer untouched; so for
        // codes Merlin does not serve.
        std::vector<uint8_t> buf(700000, 0xEE);
        for (int code : {5, 31, 49, 62, 110, 7, 139}) {
            QVERIFY2(!EXP(Ravn_GetDevConfig)(m_dvr, code, 0, 0, buf.data(), 1000, 0, false),
                     qPrintable(QString::number(code)));
            // Checks the whole buffer and not just its start, so a write at any place in it would
            // be found.
            QVERIFY(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xEE; }));
        }
        QVERIFY(!EXP(Ravn_SetDevConfig)(m_dvr, 62, 0, buf.data(), 0, false));
        QVERIFY(!EXP(Ravn_SetDevConfig)(m_dvr, 1, 0, buf.data(), 0, false));
        // Code 10: configuration 231, only the result; its write sends zeros.
        QVERIFY(EXP(Ravn_GetDevConfig)(m_dvr, 10, 0, 0, buf.data(), 1000, 0, false));
        QCOMPARE(int(buf[0]), 0xEE);
        // A null buffer is fine for this code because nothing is taken from the caller.
        QVERIFY(EXP(Ravn_SetDevConfig)(m_dvr, 10, 0, nullptr, 0, false));
        QCOMPARE(lastEntry("dvr")["config"].asInt(), 231);
        // Null buffers and a login that is none.
        QVERIFY(!EXP(Ravn_GetDevConfig)(m_dvr, 1, -1, 0, nullptr, 1000, 0, false));
        QVERIFY(!EXP(Ravn_SetDevConfig)(m_dvr, 41, -1, nullptr, 0, false));
        VG_CHANNELNAME_CFG names;
        QVERIFY(!EXP(Ravn_GetDevConfig)(0x7FFF0000, 1, -1, 0, &names, 1000, 0, false));
    }

    // Each report carries one kind of alarm with a state for each of 32 channels. The test raises
    // alarms one at a time and reads exactly one report for each.
    void alarmsAsThirtyTwoStates()
    {
        size_t before;
        {
            std::lock_guard<std::mutex> l(m_events.mu);
            // The index of the next report. Earlier ones are skipped, and the loop moves it on by
            // one for each alarm.
            before = m_events.messageLogins.size();
        }
        struct Row { int channel; const char* kind; int type; int active; };
        // States add up per kind; a channel beyond the 32 reported counts for nothing.
        for (const Row& row : {Row{2, "motion", DEVMSG_MOTION, 2}, Row{31, "input", DEVMSG_ALARM_SENSOR, 31},
                               Row{0, "videoLoss", DEVMSG_VIDEO_LOST, 0}, Row{1, "tampering", DEVMSG_SHELTER, 1},
                               Row{3, "diskFull", DEVMSG_DISK_FULL, 3}, Row{3, "diskError", DEVMSG_DISK_ERROR, 3},
                               Row{40, "motion", DEVMSG_MOTION, 2}}) {
            // The last row raises motion on channel 40. A report still comes, but the bit set in
            // it is that of channel 2, left from the first row, because the states of a kind
            // persist.
            Json::Value ev;
            ev["channel"] = row.channel;
            ev["kind"] = row.kind;
            ev["on"] = true;
            QCOMPARE(control("alarm", "dvr", ev)["code"].asInt(), 0);
            // waitFor ends before the lock is taken for the comparisons, and that lock goes with
            // each turn of the loop, so the callback can store the next report.
            QVERIFY(m_events.waitFor([&] { return m_events.messageLogins.size() > before; }, 10000));
            std::lock_guard<std::mutex> l(m_events.mu);
            QCOMPARE(m_events.messageLogins[before], m_dvr);
            QCOMPARE(m_events.messageTypes[before], row.type);
            QCOMPARE(int(m_events.states[before].size()), 32);
            for (int i = 0; i < 32; ++i)
                QCOMPARE(int(m_events.states[before][size_t(i)]), i == row.active ? 1 : 0);
            ++before;
        }
        // The notice that listening started (a command beyond the alarms) never reached the caller.
        std::lock_guard<std::mutex> l(m_events.mu);
        // The types seen so far have to lie in the range from 0 to 5, and the loop covers all
        // reports since the library was loaded.
        for (int t : m_events.messageTypes)
            QVERIFY(t >= 0 && t <= 5);
    }

    // Answers spoiled on purpose by the device: each call fails and the
    // process lives on; the same call succeeds once the device answers well.
    void badAnswersFail_data()
    {
        // The first column names the request whose answer is spoiled, the second holds the JSON
        // put into that answer.
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QByteArray>("patch");
        const auto row = [](const char* name, const char* to, const char* patch) {
            QTest::newRow(name) << QByteArray(to) << QByteArray(patch);
        };
        row("login: device as a text", "login", R"({"device":"text"})");
        row("login: talk formats as an object", "login", R"({"device":{"talk":{"a":1}}})");
        row("login: a talk format as a number", "login", R"({"device":{"talk":[7]}})");
        row("login: channels as a text", "login", R"({"device":{"channels":"4"}})");
        // 300 does not fit into one byte. Cut down it would become 44, a believable count, so the
        // login has to fail instead.
        row("login: alarm inputs beyond a byte", "login", R"({"device":{"alarmInputs":300}})");
        row("search: files as an object", "record.find", R"({"files":{"a":1}})");
        row("search: start as a text", "record.find", R"({"files":[{"start":"today","end":5}]})");
        row("search: end missing", "record.find", R"({"files":[{"start":5}]})");
        row("configuration: data as a number", "config.get", R"({"data":5})");
        row("live: stream number as a text", "live.open", R"({"stream":"1"})");
        row("live: stream number negative", "live.open", R"({"stream":-1})");
    }
    void badAnswersFail()
    {
        QFETCH(QByteArray, to);
        QFETCH(QByteArray, patch);
        Json::Value rule;
        rule["to"] = to.toStdString();
        rule["how"] = "patch";
        // One answer alone is spoiled, so the second turn of the loop below gets a good one
        // without the rule being removed.
        rule["times"] = 1;
        Json::CharReaderBuilder b;
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        std::string err;
        QVERIFY(reader->parse(patch.constData(), patch.constData() + patch.size(), &rule["patch"], &err));
        // The other cases need a working login first. For the login case there is none, since the
        // login is itself the call under test.
        const int32_t h = to == "login" ? 0 : login("ipc");
        QVERIFY(to == "login" || h);
        QCOMPARE(control("badAnswer", "ipc", rule)["code"].asInt(), 0);
        // The spoiled call, then the same call against a device that answers well.
        for (int spoiled = 1; spoiled >= 0; --spoiled) {
            if (to == "login") {
                const int32_t again = login("ipc");
                QCOMPARE(again != 0, !spoiled);
                if (again)
                    QVERIFY(EXP(Ravn_Logout)(again));
            } else if (to == "record.find") {
                RecordQuery q;
                std::memset(&q, 0, sizeof q);
                q.login = h;
                // "ipc" has no clock offset, so the plain time is right here, unlike in the
                // searches on "dvr".
                q.startTime = int32_t(time(nullptr) - 600);
                q.endTime = int32_t(time(nullptr) - 60);
                q.maxEntries = 10;
                int count = -2;
                search(q, &count);
                // A spoiled answer gives -1 through the callback. Afterwards any count from 0 up
                // will do, since an empty result is no failure.
                QVERIFY2(spoiled ? count == -1 : count >= 0, qPrintable(QString::number(count)));
            } else if (to == "config.get") {
                VG_CHANNELNAME_CFG names;
                std::memset(&names, 0, sizeof names);
                QCOMPARE(EXP(Ravn_GetDevConfig)(h, CFG_CHANNEL_NAMES, -1, 0, &names, 1000, 0, false), !spoiled);
            } else {
                Recorder r;
                int32_t error = 0;
                const int32_t s = EXP(Ravn_StartRealPlay)(h, 0, STREAM_SUB, 0, &onData, &r, &error);
                QCOMPARE(s != 0, !spoiled);
                if (s)
                    QVERIFY(EXP(Ravn_StopRealPlay)(s, 0, 0));
            }
        }
        if (h)
            QVERIFY(EXP(Ravn_Logout)(h));
    }

    void lanSearchAtMostHundred()
    {
        // The scenario adds 120 extra answers to those of the devices, more than the 100 records
        // there is room for, so the limit is really reached.
        std::vector<SearchResultRecord> found(100);
        std::memset(found.data(), 0x5A, found.size() * sizeof(SearchResultRecord));
        int32_t count = 0;
        QVERIFY(EXP(Ravn_SearchDevice)(found.data(), &count, 100));  // the time passed is not read
        // The list is full and no more: the answers beyond the hundredth are dropped, and nothing
        // is written behind the array.
        QCOMPARE(count, 100);
        std::map<std::string, int> kinds;
        for (int i = 0; i < count; ++i) {
            const SearchResultRecord& e = found[size_t(i)];
            QCOMPARE(e.adapterType, 4);
            QCOMPARE(QByteArray(e.user), QByteArray("admin"));
            QCOMPARE(QByteArray(e.password), QByteArray());
            QCOMPARE(QByteArray(e.name), QByteArray(e.address));
            if (e.port == int32_t(m_sim.devicePort("ipc")))
                kinds["ipc"] = e.deviceKind;
            if (e.port == int32_t(m_sim.devicePort("nvr")) && QByteArray(e.address) == "127.0.0.1")
                kinds["nvr"] = e.deviceKind;
            QCOMPARE(int(reinterpret_cast<const uint8_t*>(&e.net)[0]), 0x5A);  // not written
        }
        // Which 100 of the answers get in depends on the order they arrive, so a device's kind is
        // checked only when the device is in the list.
        if (kinds.count("ipc"))
            QCOMPARE(kinds["ipc"], 2);
        if (kinds.count("nvr"))
            QCOMPARE(kinds["nvr"], 4);
        QVERIFY(!EXP(Ravn_SearchDevice)(nullptr, &count, 100));
    }

    // From here on "dvr" has the right time. A test that subtracts the hour, as recentFiles does,
    // belongs before this one.
    void clockSetting()
    {
        // The 2 s allow for the time that passes between the device's answer and the comparison.
        QVERIFY(std::abs(status("dvr")["clockOffset"].asInt64() + 3600) <= 2);
        QVERIFY(EXP(Ravn_SynDeviceTime)(m_dvr));
        QVERIFY(std::abs(status("dvr")["clockOffset"].asInt64()) <= 2);
        QVERIFY(!EXP(Ravn_SynDeviceTime)(0x7FFF0000));
    }

    // Cuts "nvr" off while it streams. Its own login is used, so m_dvr and the tests that need it
    // are not touched.
    void deviceGoneMidStream()
    {
        const int32_t h = login("nvr");
        QVERIFY(h);
        const size_t before = m_events.disconnects.size();
        Recorder r;
        int32_t error = 0;
        const int32_t s = EXP(Ravn_StartRealPlay)(h, 3, STREAM_SUB, 0, &onData, &r, &error);
        QVERIFY(s);
        QVERIFY(r.waitFor([&] { return r.data > 3; }, 10000));
        QCOMPARE(control("vanish", "nvr")["code"].asInt(), 0);
        QVERIFY(m_events.waitFor([&] { return m_events.disconnects.size() > before; }, 10000));
        // Leaves time for a second report, since the login and its stream both lose the device but
        // the caller must hear of it once.
        QTest::qWait(300);
        {
            std::lock_guard<std::mutex> l(m_events.mu);
            QCOMPARE(m_events.disconnects.size(), before + 1);  // one report per drop
            QCOMPARE(m_events.disconnects.back(), h);
        }
        QCOMPARE(EXP(Ravn_StartRealPlay)(h, 3, STREAM_SUB, 0, &onData, &r, &error), 0);
        // The result is left open because the stream is already dead. What counts is that the
        // handle is gone afterwards.
        EXP(Ravn_StopRealPlay)(s, 0, 0);
        QVERIFY(!EXP(Ravn_StopRealPlay)(s, 0, 0));
        Json::Value off;
        // Brings the device back, without which the fresh login below could not succeed.
        off["on"] = false;
        control("vanish", "nvr", off);
        EXP(Ravn_Logout)(h);
        // A fresh login works again; its logout reports nothing.
        const int32_t again = login("nvr");
        QVERIFY(again);
        QVERIFY(EXP(Ravn_Logout)(again));
        QTest::qWait(200);
        std::lock_guard<std::mutex> l(m_events.mu);
        // The count is unchanged: a logout the caller asked for is not reported as a lost
        // connection.
        QCOMPARE(m_events.disconnects.size(), before + 1);
    }

    // Runs after the last test and hands over the login kept since initTestCase.
    void cleanupTestCase() { finishAdapter({m_dvr}); }
};

// No window system is needed. The core application still provides the event loop that qWait and
// the QTRY macros run.
QTEST_GUILESS_MAIN(TestMerlin)
#include "tst_merlin.moc"
