// Kestrel against a running devsim (kind "heron"), loaded through the
// catalogue the build writes, every export then looked up by name as the main
// program does: login records, live video, configuration, PTZ and IO, record
// search, playback, downloads (framed, AVI, pictures), talk, device messages,
// disconnection, discovery and bad arguments.

#include <QtTest>
#include <QLibrary>

#include "adapters/common/AdapterInterface.h"
#include "standins/player/StreamFrameHeader.h"
#include "device/NetSdkInterface.h"
#include "device/SdkManager.h"
#include "standins/simlink/SimLink.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/adapters/AdapterFixture.h"
#include "tests/player/PlayerApi.h"

#include <json/reader.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace adaptertest;

namespace {

// Six simulated devices, one for each need of the tests. "nvr" carries most of them, "ipc" is the
// second lasting login, "many" reports its counts as 255, "big" records pictures 2592 pixels wide,
// "odd" refuses a data session and a talk mode, and "gone" is made to vanish and adds 110 answers
// to a device search. Later tests compare with these numbers, so a value changed here has to be
// changed there too.
const char* kScenario = R"({
  "keepAliveTimeoutMs": 5000, "lanSearchPort": 0, "directoryPort": -1,
  "devices": [
    {"id": "nvr", "kind": "heron", "user": "admin", "password": "pw", "deviceType": "nvr",
     "channels": 0, "ipChannels": 8, "alarmInputs": 4, "alarmOutputs": 255,
     "channelNames": ["大门", "后院", "Lobby"],
     "talk": [{"encodeType": 14, "bitsPerSample": 16, "sampleRate": 8000},
              {"encodeType": 10, "bitsPerSample": 8, "sampleRate": 16000}],
     "recordFileSeconds": 2, "recordDays": 2,
     "heron": {"type": 31, "attr182": 9, "attr183": 7, "lanIpv6Answers": 3},
     "streams": {"main": {"width": 352, "height": 288, "fps": 25}, "sub": {"width": 176, "height": 144, "fps": 25}}},
    {"id": "ipc", "kind": "heron", "user": "admin", "password": "pw", "deviceType": "ipc", "channels": 1,
     "alarmInputs": 255, "alarmOutputs": 1, "heron": {"type": 20, "attr182": 5, "attr183": 3},
     "streams": {"main": {"width": 176, "height": 144, "fps": 25}, "sub": {"width": 176, "height": 144, "fps": 25}}},
    {"id": "many", "kind": "heron", "user": "admin", "password": "pw", "deviceType": "dvr", "channels": 255,
     "alarmOutputs": 255, "heron": {"type": 1, "attr182": 255}},
    {"id": "big", "kind": "heron", "user": "admin", "password": "pw", "deviceType": "ipc", "channels": 1,
     "recordFileSeconds": 2, "recordDays": 2, "heron": {"type": 20},
     "streams": {"main": {"width": 2592, "height": 1944, "fps": 5}, "sub": {"width": 176, "height": 144, "fps": 25}}},
    {"id": "odd", "kind": "heron", "user": "admin", "password": "pw", "deviceType": "dvr", "channels": 1,
     "refuseDataSession": true, "heron": {"type": 1, "netConfigSize": 1800, "refuseTalkMode": true},
     "streams": {"main": {"width": 176, "height": 144, "fps": 25}, "sub": {"width": 176, "height": 144, "fps": 25}}},
    {"id": "gone", "kind": "heron", "user": "admin", "password": "pw", "deviceType": "ipc", "channels": 1,
     "heron": {"type": 20, "lanExtraAnswers": 110},
     "streams": {"main": {"width": 176, "height": 144, "fps": 25}, "sub": {"width": 176, "height": 144, "fps": 25}}}
  ]
})";

// Reports of lost logins. The callback appends to the list and deviceGoneMidStream clears and
// reads it, both with mu held, since a report can arrive while the test thread is looking.
struct Disconnects {
    std::mutex mu;
    std::vector<std::pair<int32_t, std::string>> calls;
};
// A global, because onDisconnect is registered with a null user pointer and has no other way to
// reach the list.
Disconnects g_disconnects;

void onDisconnect(int32_t login, const char* address, int32_t, void*)
{
    std::lock_guard<std::mutex> l(g_disconnects.mu);
    // A std::string must not be built from a null pointer, so a missing address is kept as an
    // empty one.
    g_disconnects.calls.emplace_back(login, address ? address : "");
}

// The frames of a framed stream: (header, payload) pairs; false when it does not parse whole.
bool splitFrames(const QByteArray& bytes, std::vector<std::pair<QByteArray, QByteArray>>* out)
{
    // Works on raw bytes, because the parser takes unsigned bytes and a length. An empty buffer
    // skips the loop and counts as whole with no frames, which is why the callers check the number
    // of frames as well.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    size_t at = 0;
    while (at < size_t(bytes.size())) {
        streamframe::HeaderInfo h{};
        // The parser gets the bytes that are left, and the frame it describes must end inside the
        // buffer. A 16-byte header with an 80-byte payload at offset 0 of a 90-byte buffer needs
        // 96 bytes, so the answer is false. Frames found before the bad one stay in out.
        if (!streamframe::parseHeader(p + at, size_t(bytes.size()) - at, h)
            || at + h.headerSize + h.payloadLength > size_t(bytes.size()))
            return false;
        out->emplace_back(bytes.mid(int(at), int(h.headerSize)),
                          bytes.mid(int(at + h.headerSize), int(h.payloadLength)));
        // The header length comes from the parsed header, not from a constant, so headers of
        // different sizes can follow each other in one stream.
        at += h.headerSize + h.payloadLength;
    }
    return true;
}

// Hex text serves two uses here: a failed comparison of frame headers prints readable bytes, and
// the device's journal holds the IO data as text in this form.
QByteArray hexOf(const QByteArray& b)
{
    return b.toHex();
}

} // namespace

// The slots are one long session, run by QtTest in the order they are declared.
// loadsThroughTheCatalogue loads the adapter and sets the callbacks, loginRecords then fills the
// two lasting logins, and later slots use all of that, so a new slot that needs a login has to
// come after those two. Changes made on a device, such as new channel names or network settings,
// stay for the slots that follow.
class TestKestrel : public QObject, protected AdapterFixture
{
    Q_OBJECT

    Recorder m_events;
    // Zero until loginRecords has run. This is also the login that deviceMessages expects in the
    // reports, so "nvr" should not be logged in a second time and left open.
    int32_t m_nvr = 0;  // logins kept for the whole test
    int32_t m_ipc = 0;

    // Fetches a new status from the simulator at each call. The journal grows during the run, so
    // tests take its size before an action and look at what was added after it.
    Json::Value journal(const char* device) { return status(device)["vendor"]["journal"]; }
    int ptzCount(const char* device) { return int(status(device)["ptz"].size()); }

    // Logs in with a record full of marker values, so that a test can tell a field the adapter
    // wrote from one it left alone. "many" reports 255 channels, for example, and the 66 set here
    // must survive. The result is the login handle, or 0 when the login fails.
    int32_t login(const char* id, DeviceInfoRecord* out = nullptr, const char* password = "pw")
    {
        DeviceInfoRecord info;
        // The whole block is cleared, padding included, before the markers go in, because
        // loginRecords compares two records with memcmp.
        std::memset(&info, 0, sizeof info);
        info.channels = 66;
        info.alarmInputs = 77;
        info.alarmOutputs = 88;
        info.furtherCount = 99;
        info.deviceKind = -1;
        const int32_t h = EXP(Ravn_LoginDevice)("127.0.0.1", m_sim.devicePort(id), "admin", password, &info, 0);
        // Copied after a failed login too: loginRecords and malformedAnswersFail need to see the
        // record just as the call left it.
        if (out)
            *out = info;
        return h;
    }

    // Files of a device channel between two times before now (RecordType, maximum).
    std::vector<RecordFileInfo> search(int32_t loginHandle, int channel, int64_t from, int64_t to, int type = 0,
                                       int max = 320, Recorder* into = nullptr)
    {
        // Callers that want just the files use the local recorder. One that passes its own can
        // also read the reported count, which tells a failed search from an empty one.
        Recorder local;
        Recorder& r = into ? *into : local;
        RecordQuery q;
        std::memset(&q, 0, sizeof q);
        q.login = loginHandle;
        // An arbitrary number that recordSearch expects to find again in the deviceId of the
        // files.
        q.deviceId = 42;
        q.channel = channel;
        q.startTime = int32_t(from);
        q.endTime = int32_t(to);
        q.recordType = type;
        q.maxEntries = max;
        QElapsedTimer t;
        t.start();
        // A return of -1 means the query was not taken, which also happens while an earlier search
        // is still running. It is therefore tried again every 5 ms, for at most 5 seconds.
        while (EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &r) == -1 && t.elapsed() < 5000)
            QTest::qWait(5);
        // The files arrive through onSearch, which writes to r by its address, so the function has
        // to wait here before a local recorder goes away. A recorder that has already counted a
        // search would satisfy this at once, so callers pass a fresh one.
        r.waitFor([&] { return r.searches > 0; }, 15000);
        return r.files;
    }

private slots:
    void initTestCase()
    {
        // On failure the test prints what the simulator wrote to its error output, which is where
        // the reason for a failed start can be found.
        QVERIFY2(m_sim.start(kScenario), m_sim.stderrText().constData());
        // The simulator can be asked for its search port once it is running. The variable points
        // the adapter's device search at that port; discovery() swaps it for one where nobody
        // answers and then puts it back.
        qputenv("VANTOR_SIM_LAN", QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("lan")));
    }

    void loadsThroughTheCatalogue()
    {
        CSdkManager manager([] { return binDir(); });
        loadThroughCatalogue(manager, 3, "Heron", "Kestrel/libKestrel.so", {"Kestrel/libheronnet.so"});
        // A failed check inside the helper returns from the helper alone, so this slot must ask
        // for itself whether to go on.
        if (QTest::currentTestFailed())
            return;
        // The names are looked up as text, so they must match the exports letter for letter,
        // including the spelling "Recrod".
        const char* present[] = {"Ravn_InitSDK", "Ravn_UnInitSDK", "Ravn_LoginDevice", "Ravn_Logout",
            "Ravn_StartRealPlay", "Ravn_StopRealPlay", "Ravn_StartTalk", "Ravn_StopTalk", "Ravn_SendTalkData",
            "Ravn_GetDevConfig", "Ravn_SetDevConfig", "Ravn_MakeKeyFrame", "Ravn_SendPtzCtrl",
            "Ravn_QueryRecrodFile", "Ravn_PlaybackByRecordFile", "Ravn_DownLoadByRecordFile", "Ravn_PlaybackByTime",
            "Ravn_PlaybackControl", "Ravn_PausePlayback", "Ravn_StopPlayback", "Ravn_StopDownLoad",
            "Ravn_SeekPlayBack", "Ravn_SearchDevice", "Ravn_SetMessageCallback", "Ravn_SynDeviceTime",
            "Ravn_IoControl", "RAVN_InitP2PServerAddress"};
        // Guards the list itself: an entry dropped by mistake would otherwise just mean one check
        // less.
        QCOMPARE(int(sizeof present / sizeof present[0]), 27);
        for (const char* n : present)
            QVERIFY2(m_lib.resolve(n), n);
        // The counterpart of the list above: resolve gives null for a name the library does not
        // export, and these three must be absent.
        for (const char* n : {"RAVN_SetConfigOverNet", "RAVN_AudioEnableSend", "RAVN_DownLoadByTime"})
            QVERIFY2(!m_lib.resolve(n), n);
        // Set before the first login, so that reports from any later login have somewhere to go.
        // m_events is a member and not a local because deviceMessages reads it much later. The
        // functions are passed as void pointers, since one export takes callbacks of different
        // types.
        EXP(Ravn_SetMessageCallback)(MSGCB_DEVICE_MESSAGE, reinterpret_cast<void*>(&onMessage), &m_events);
        EXP(Ravn_SetMessageCallback)(MSGCB_DISCONNECT, reinterpret_cast<void*>(&onDisconnect), nullptr);
        EXP(Ravn_SetMessageCallback)(MSGCB_STREAM_EVENT, nullptr, nullptr);  // no adapter takes it
        // Both names resolve in the list above, yet these calls answer false. No login exists at
        // this point.
        QVERIFY(!EXP(RAVN_InitP2PServerAddress)("127.0.0.1", 1, "u", "p", 2));
        QVERIFY(!EXP(Ravn_SynDeviceTime)(1));
    }

    void loginRecords()
    {
        // The expected record for each device. "nvr" has 0 own and 8 IP channels, giving 8, and
        // its attribute 182 of 9 is passed over because of its type. subType is attribute 183: 7
        // for "nvr", 3 for "ipc" and 0 for "many", which sets none.
        struct Row {
            const char* id;
            int32_t kind, channels, inputs, outputs, further, subType;
        };
        // Counts the device reports as 255 keep what the caller put there (66, 77, 88, 99).
        const Row rows[] = {
            {"nvr", 4, 8, 4, 88, 8, 7},    // type 31: the further count is the channel count
            {"ipc", 2, 1, 77, 1, 5, 3},    // type 20: the further count is attribute byte 182
            {"many", 1, 66, 0, 88, 99, 0}, // 255 channels, outputs and byte 182
        };
        for (const Row& r : rows) {
            DeviceInfoRecord info;
            const int32_t h = login(r.id, &info);
            // The upper bound matters later: handles made by adding 100000, and the bogus 987654,
            // lie outside this range and so cannot hit a login checked here.
            QVERIFY2(h > 0 && h < 100000, r.id);
            QCOMPARE(info.deviceKind, r.kind);
            QCOMPARE(info.channels, r.channels);
            QCOMPARE(info.alarmInputs, r.inputs);
            QCOMPARE(info.alarmOutputs, r.outputs);
            QCOMPARE(info.furtherCount, r.further);
            QCOMPARE(info.subType, r.subType);
            // "nvr" and "ipc" stay logged in for the rest of the run. "many" has served its
            // purpose and is logged out at once.
            if (QByteArray(r.id) == "nvr")
                m_nvr = h;
            else if (QByteArray(r.id) == "ipc")
                m_ipc = h;
            else
                QVERIFY(EXP(Ravn_Logout)(h));
        }
        // A failed login leaves the caller's record as it was.
        DeviceInfoRecord before, after;
        // Built the same way as the record in login(), with the same markers. The two places have
        // to change together or the memcmp below fails.
        std::memset(&before, 0, sizeof before);
        before.channels = 66;
        before.alarmInputs = 77;
        before.alarmOutputs = 88;
        before.furtherCount = 99;
        before.deviceKind = -1;
        QCOMPARE(login("ipc", &after, "wrong"), 0);
        QCOMPARE(std::memcmp(&before, &after, sizeof before), 0);
        QVERIFY(!EXP(Ravn_Logout)(m_nvr + 100000));
    }

    void liveStreamKinds()
    {
        // What the caller asks for, followed by what the device should show as open. The channel
        // number goes through unchanged, while the stream type decides between main and sub.
        struct Row { int streamType; int channel; int deviceChannel; bool sub; };
        // 1 -> kind 2 (main), 2 -> kind 3 (sub), 0 -> kind 0 (main), 3 and 4 -> the sub stream where
        // the device has no more; an unknown type opens the same channel's sub stream.
        const Row rows[] = {{1, 3, 3, false}, {2, 3, 3, true}, {0, 4, 4, false}, {3, 5, 5, true},
                            {4, 6, 6, true}, {7, 2, 2, true}, {-3, 1, 1, true}};
        for (const Row& row : rows) {
            // Static, so the address given to the stream stays valid after the slot has returned.
            // The rows can share it because nothing here reads it.
            static Recorder r;
            int32_t error = 0;
            const int32_t s = EXP(Ravn_StartRealPlay)(m_nvr, row.channel, row.streamType, 0, &onData, &r, &error);
            QVERIFY2(s > 0, qPrintable(QString("type %1").arg(row.streamType)));
            // The device's own list is checked, not just the returned handle. Exactly one entry
            // also shows that the stream of the row before is gone.
            const Json::Value live = status("nvr")["live"];
            QCOMPARE(int(live.size()), 1);
            QCOMPARE(live[0]["channel"].asInt(), row.deviceChannel);
            QCOMPARE(live[0]["sub"].asBool(), row.sub);
            QVERIFY(EXP(Ravn_StopRealPlay)(s, 0, 0));
            // The device may take a moment to drop the stream after the stop has returned. Without
            // this wait the next row could find two entries.
            QTRY_COMPARE_WITH_TIMEOUT(int(status("nvr")["live"].size()), 0, 5000);
        }
    }

    // Checks the stream by decoding it. The recorder is given the player and its port 5, so frames
    // reach the display only if the bytes delivered by the adapter are a stream the player
    // understands.
    void liveDecodedAsDataTypeOne()
    {
        PlayerApi api;
        QVERIFY(api.load(PlayerApi::defaultPath()));
        Display d;
        // The port is opened and started before the live stream, so it is ready when the first
        // data arrives.
        QVERIFY(api.OpenStreamEx(5, 7680000, 0, &onDisplay, 1, &d));
        QVERIFY(api.StartPlay(5, 0));
        Recorder r;
        r.player = &api;
        r.port = 5;
        int32_t error = 0;
        const int32_t s = EXP(Ravn_StartRealPlay)(m_nvr, 2, STREAM_SUB, 0, &onData, &r, &error);
        QVERIFY(s > 0);
        // On "nvr" the main stream is 352 pixels wide and the sub stream 176, so the width checked
        // next also proves which of the two was opened.
        QTRY_VERIFY_WITH_TIMEOUT(d.frames >= 5, 20000);
        QCOMPARE(d.width.load(), 176);
        QVERIFY(EXP(Ravn_StopRealPlay)(s, 0, 0));
        // Set once the stop has returned. The 200 ms give a late data call time to show up in
        // afterStop, which must stay 0.
        r.stopped = true;
        QTest::qWait(200);
        QCOMPARE(r.afterStop.load(), 0);
        QCOMPARE(r.types, (std::set<int>{1}));
        // The first stop used up the handle, so a second one finds no stream and answers false.
        QVERIFY(!EXP(Ravn_StopRealPlay)(s, 0, 0));
        // The player is closed last, because the recorder feeds its port for as long as the stream
        // runs.
        api.StopPlay(5);
        api.CloseStream(5);
        // A key frame is asked for by login and channel, not by stream handle, so it works here
        // although the stream has been stopped. Channel 99 does not exist on a device with 8.
        QVERIFY(EXP(Ravn_MakeKeyFrame)(m_nvr, 2, STREAM_SUB));
        QVERIFY(!EXP(Ravn_MakeKeyFrame)(m_nvr, 99, STREAM_SUB));
    }

    // "odd" refuses the data session, so a live stream can be opened but not fed. The start must
    // then answer 0 with the callback error, and the device's live list must empty again, showing
    // that the half-opened stream was not left behind.
    void liveWithoutDataHandlerIsStopped()
    {
        const int32_t odd = login("odd");
        QVERIFY(odd > 0);
        Recorder r;
        int32_t error = 0;
        QCOMPARE(EXP(Ravn_StartRealPlay)(odd, 0, STREAM_SUB, 0, &onData, &r, &error), 0);
        QCOMPARE(error, int32_t(LIVE_ERR_CALLBACK));
        QTRY_COMPARE_WITH_TIMEOUT(int(status("odd")["live"].size()), 0, 5000);
        QVERIFY(EXP(Ravn_Logout)(odd));
    }

    void stopsAndRunningCallbacks()
    {
        // A stop from inside the stream's own callback returns.
        static PFN_Ravn_StopRealPlay stop = EXP(Ravn_StopRealPlay);
        // Stays -1 until the inner stop has returned, so a stop that blocks forever shows up as a
        // timeout and not as a wrong value.
        static std::atomic<int> result{-1};
        static std::atomic<int> calls{0};
        // A lambda turns into a plain callback pointer only if it captures nothing, which is why
        // everything it uses is static. The counter lets the first call alone do the stop, as a
        // later one would find the handle used up.
        auto inside = [](int32_t handle, int32_t, const char*, int32_t, void*) {
            if (calls++ == 0)
                result = stop(handle, 0, 0) ? 1 : 0;
        };
        int32_t error = 0;
        const int32_t s = EXP(Ravn_StartRealPlay)(m_nvr, 0, STREAM_SUB, 0, +inside, nullptr, &error);
        QVERIFY(s > 0);
        QTRY_VERIFY_WITH_TIMEOUT(result.load() != -1, 10000);
        QCOMPARE(result.load(), 1);
        // The stop made inside the callback was a full one: the handle is no longer known outside
        // either.
        QVERIFY(!EXP(Ravn_StopRealPlay)(s, 0, 0));

        // A stop from another thread waits for the callback that runs.
        static std::atomic<bool> running{false};
        // Counts the callbacks that have begun, to show further down that no new one starts after
        // the stop.
        static std::atomic<int> entered{0};
        // Holds the callback for 150 ms with running set, long enough for the test thread to
        // notice it and call the stop in the middle.
        auto slow = [](int32_t, int32_t, const char*, int32_t, void*) {
            running = true;
            ++entered;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            running = false;
        };
        const int32_t s2 = EXP(Ravn_StartRealPlay)(m_nvr, 1, STREAM_SUB, 0, +slow, nullptr, &error);
        QVERIFY(s2 > 0);
        // Without this wait the stop could come before the first callback, and the check below
        // would pass without testing anything.
        QTRY_VERIFY_WITH_TIMEOUT(running.load(), 10000);
        QVERIFY(EXP(Ravn_StopRealPlay)(s2, 0, 0));
        // If the stop came back before the callback had finished, running would still be true
        // here.
        QVERIFY(!running.load());
        const int after = entered;
        QTest::qWait(200);
        QCOMPARE(entered.load(), after);
    }

    void channelNamesRoundTrip()
    {
        VG_CHANNELNAME_CFG names;
        // The fill makes bytes the adapter does not write stand out. Entry 8 must read as an empty
        // name and entry 31 must hold its own number, so the adapter has to fill the entries past
        // the device's 8 channels as well.
        std::memset(&names, 0xEE, sizeof names);
        // The sixth argument is -1 here where the other reads pass 1000, and the read has to
        // succeed all the same.
        QVERIFY(EXP(Ravn_GetDevConfig)(m_nvr, CFG_CHANNEL_NAMES, -1, 0, &names, -1, 0, false));
        // The scenario names three channels. The fourth takes a default counted from one, so index
        // 3 is "Channel 4".
        const char* expected[] = {"大门", "后院", "Lobby", "Channel 4"};
        for (int j = 0; j < 4; ++j) {
            QCOMPARE(int(names.entries[j].channel), j);
            QCOMPARE(QByteArray(names.entries[j].name), QByteArray(expected[j]));
        }
        QCOMPARE(QByteArray(names.entries[8].name), QByteArray());  // the device has 8
        QCOMPARE(int(names.entries[31].channel), 31);

        // Channel 2 gets entry 2, in GBK on the device, UTF-8 here.
        VG_CHANNELNAME_CFG in;
        std::memset(&in, 0, sizeof in);
        // A decoy: the write is for channel 2, so the text in entry 0 must not reach the device.
        // The check that name 0 is unchanged depends on it.
        std::strcpy(in.entries[0].name, "not this one");
        std::strcpy(in.entries[2].name, "东门 Gate");
        QVERIFY(EXP(Ravn_SetDevConfig)(m_nvr, CFG_CHANNEL_NAMES, 2, &in, 0, false));
        const Json::Value st = status("nvr")["vendor"];
        QCOMPARE(QString::fromStdString(st["names"][2].asString()), QString::fromUtf8("东门 Gate"));
        QCOMPARE(QString::fromStdString(st["names"][0].asString()), QString::fromUtf8("大门"));
        QCOMPARE(st["journal"][st["journal"].size() - 1]["config"].asInt(), 3);
        // Reads the names back through the adapter, which tests the conversion in the other
        // direction as well as the write.
        QVERIFY(EXP(Ravn_GetDevConfig)(m_nvr, CFG_CHANNEL_NAMES, -1, 0, &names, 1000, 0, false));
        QCOMPARE(QString::fromUtf8(names.entries[2].name), QString::fromUtf8("东门 Gate"));
        QCOMPARE(QString::fromUtf8(names.entries[0].name), QString::fromUtf8("大门"));
        // Every channel at once.
        for (int j = 0; j < 32; ++j)
            std::snprintf(in.entries[j].name, sizeof in.entries[j].name, "通道 %d", j + 1);
        // With channel -1 the whole list is written. The block holds 32 names and the device has 8
        // channels, so the last one it keeps is entry 7, whose text counts from one and ends in 8.
        QVERIFY(EXP(Ravn_SetDevConfig)(m_nvr, CFG_CHANNEL_NAMES, -1, &in, 0, false));
        QVERIFY(EXP(Ravn_GetDevConfig)(m_nvr, CFG_CHANNEL_NAMES, -1, 0, &names, 1000, 0, false));
        QCOMPARE(QString::fromUtf8(names.entries[7].name), QString::fromUtf8("通道 8"));
    }

    void talkFormats()
    {
        TalkAudioFormatList list;
        // With this fill, zeros found after the second format prove that the adapter clears the
        // rest of the list and does not just set the count.
        std::memset(&list, 0xEE, sizeof list);
        QVERIFY(EXP(Ravn_GetDevConfig)(m_nvr, CFG_TALK_FORMATS, -1, 0, &list, 1000, 0, false));
        QCOMPARE(int(list.count), 2);
        QCOMPARE(list.formats[0].encodeType, 14);
        QCOMPARE(list.formats[0].bitsPerSample, 16);
        QCOMPARE(list.formats[0].sampleRate, 8000);
        QCOMPARE(list.formats[1].encodeType, 10);
        QCOMPARE(list.formats[1].sampleRate, 16000);
        QCOMPARE(list.formats[2].encodeType, 0);  // the rest zeroed
        QCOMPARE(list.formats[67].sampleRate, 0);
        char other[64];
        // This kind of configuration is not offered by the adapter, so the read fails. The talk
        // formats below can be read but not set.
        QVERIFY(!EXP(Ravn_GetDevConfig)(m_nvr, CFG_DECODER_SCREEN, -1, 0, other, 1000, 0, false));
        QVERIFY(!EXP(Ravn_SetDevConfig)(m_nvr, CFG_TALK_FORMATS, -1, &list, 0, false));
    }

    void networkRoundTrip()
    {
        VG_NET_CONFIGURE net;
        std::memset(&net, 0xEE, sizeof net);
        QVERIFY(EXP(Ravn_GetDevConfig)(m_nvr, CFG_NET_CONFIG, -1, 0, &net, 1000, 0, false));
        QCOMPARE(QByteArray(net.IP), QByteArray("127.0.0.1"));
        QCOMPARE(QByteArray(net.SubMask), QByteArray("255.255.255.0"));
        QCOMPARE(QByteArray(net.GateWay), QByteArray("127.0.0.1"));
        QCOMPARE(QByteArray(net.MAC), QByteArray("00:12:34:56:00:01"));
        // Before any write both ports are the one the device listens on. The first row of the
        // table relies on this for its unchanged UDP port.
        QCOMPARE(net.TCPPort, int32_t(m_sim.devicePort("nvr")));
        QCOMPARE(net.UDPPort, int32_t(m_sim.devicePort("nvr")));
        QCOMPARE(net.Valid, 1);
        QCOMPARE(int(net.Enable[0]), 0);

        // The first half of a row is what the caller hands in, the second what the device should
        // hold after the write. The rows build on each other: the third enables interface 0 alone,
        // yet interface 1 still shows mode 7, left there by the second. Moving or removing a row
        // changes what the later ones must expect.
        struct Row {
            int mode;
            const char *ip, *mask, *gateway, *mac;
            int tcp, udp;
            uint8_t enable0, enable1;
            // what the device holds afterwards
            const char *ipOut, *maskOut, *gatewayOut;
            int tcpOut, udpOut, mode0, mode1;
        };
        const int port = m_sim.devicePort("nvr");
        const Row rows[] = {
            // Mode 1 with a port: the address and the TCP port only.
            {1, "10.1.2.3", "255.0.0.0", "10.0.0.1", "02:00:00:00:00:09", 9000, 9100, 1, 1,
             "10.1.2.3", "255.255.255.0", "127.0.0.1", 9000, port, 0, 0},
            // Mode 0: everything, and the mode byte 7 of each enabled interface.
            {0, "10.1.2.4", "255.255.0.0", "10.1.0.1", "02:00:00:00:00:0a", 9001, 9002, 0, 1,
             "10.1.2.4", "255.255.0.0", "10.1.0.1", 9001, 9002, 0, 7},
            // Mode 1 without a port is a whole write too.
            {1, "10.1.2.5", "255.255.255.128", "10.1.2.1", "02:00:00:00:00:0b", 0, 9003, 1, 0,
             "10.1.2.5", "255.255.255.128", "10.1.2.1", 0, 9003, 7, 7},
        };
        for (const Row& r : rows) {
            VG_NET_CONFIGURE in;
            // A cleared block leaves the fields the row does not set at a known value.
            std::memset(&in, 0, sizeof in);
            std::strcpy(in.IP, r.ip);
            std::strcpy(in.SubMask, r.mask);
            std::strcpy(in.GateWay, r.gateway);
            std::strcpy(in.MAC, r.mac);
            in.TCPPort = r.tcp;
            in.UDPPort = r.udp;
            in.Enable[0] = r.enable0;
            in.Enable[1] = r.enable1;
            QVERIFY2(EXP(Ravn_SetDevConfig)(m_nvr, CFG_NET_CONFIG, -1, &in, r.mode, false), r.ip);
            // The write is checked on both sides: first in the device's own state, then by reading
            // it back through the adapter.
            const Json::Value n = status("nvr")["vendor"]["net"];
            QCOMPARE(QByteArray(n["interfaces"][0]["ip"].asCString()), QByteArray(r.ipOut));
            QCOMPARE(QByteArray(n["interfaces"][0]["mask"].asCString()), QByteArray(r.maskOut));
            QCOMPARE(QByteArray(n["interfaces"][0]["gateway"].asCString()), QByteArray(r.gatewayOut));
            QCOMPARE(n["tcpPort"].asInt(), r.tcpOut);
            QCOMPARE(n["udpPort"].asInt(), r.udpOut);
            QCOMPARE(n["interfaces"][0]["mode"].asInt(), r.mode0);
            QCOMPARE(n["interfaces"][1]["mode"].asInt(), r.mode1);
            VG_NET_CONFIGURE back;
            QVERIFY(EXP(Ravn_GetDevConfig)(m_nvr, CFG_NET_CONFIG, -1, 0, &back, 1000, 0, false));
            QCOMPARE(QByteArray(back.IP), QByteArray(r.ipOut));
            QCOMPARE(back.TCPPort, r.tcpOut);
        }
        // A short read is a failure with a zeroed block, and nothing is written then.
        const int32_t odd = login("odd");
        QVERIFY(odd > 0);
        // Filled again, because the adapter has to clear the block itself even when the read
        // fails.
        std::memset(&net, 0xEE, sizeof net);
        QVERIFY(!EXP(Ravn_GetDevConfig)(odd, CFG_NET_CONFIG, -1, 0, &net, 1000, 0, false));
        const VG_NET_CONFIGURE zero{};
        QCOMPARE(std::memcmp(&net, &zero, sizeof net), 0);
        std::strcpy(net.IP, "10.9.9.9");
        QVERIFY(!EXP(Ravn_SetDevConfig)(odd, CFG_NET_CONFIG, -1, &net, 0, false));
        // A write that keeps part of the old settings needs the present block first, and on "odd"
        // that read fails. The journal counts from the start of the simulator, so this check also
        // needs the earlier slots to have written nothing to "odd".
        QCOMPARE(int(status("odd")["vendor"]["journal"].size()), 0);
        QVERIFY(EXP(Ravn_Logout)(odd));
    }

    void ptzTable()
    {
        control("ptz.clear", "nvr");
        // The caller's four values, then the expected answer, the number of device calls, and the
        // command with its three values and stop flag. Movement speed is halved in whole numbers
        // and raised by one: 8 gives 5, 3 gives 2 and 9 gives 5. The diagonals use that result for
        // both values and ignore the route, so route 0 with speed 9 gives 5 and 5.
        struct Row {
            int code, route, speed, dwell, stop;  // the caller's PtzParam (+0, +4, +8, +20)
            bool ok;
            int calls, cmd, v1, v2, v3;
            bool stopOut;
        };
        const Row rows[] = {
            {PTZ_UP, 8, 8, 0, 0, true, 1, 0, 8, 5, 0, false},            // p2 / 2 + 1
            {PTZ_LEFT, 3, 3, 0, 1, true, 1, 2, 3, 2, 0, true},
            {PTZ_IRIS_CLOSE, 0, 0, 0, 0, true, 1, 9, 0, 1, 0, false},
            {PTZ_UP_LEFT, 6, 6, 0, 0, true, 1, 32, 4, 4, 0, false},      // p1 = p2
            {PTZ_DOWN_RIGHT, 0, 9, 0, 0, true, 1, 35, 5, 5, 0, false},
            {PTZ_GOTO_PRESET, 0, 5, 0, 0, true, 1, 10, 0, 5, 0, false},
            {PTZ_SET_PRESET, 0, 5, 0, 0, true, 2, 11, 0, 5, 0, false},   // sent twice
            {PTZ_CLEAR_PRESET, 0, 5, 0, 0, true, 2, 12, 0, 5, 0, false},
            {PTZ_ADD_CRUISE_POINT, 2, 4, 7, 0, true, 2, 36, 2, 4, 7, false},
            {PTZ_DEL_CRUISE_POINT, 2, 4, 0, 0, true, 2, 37, 2, 4, 0, false},
            {PTZ_CLEAR_CRUISE, 2, 0, 0, 0, true, 2, 38, 2, 0, 0, false},
            {PTZ_RUN_CRUISE, 1, 0, 0, 0, true, 1, 13, 1, 0, 76, false},  // run
            {PTZ_RUN_CRUISE, 1, 0, 0, 1, true, 1, 13, 1, 0, 96, false},  // stop: p3 96, stop byte 0
            {PTZ_LAMP, 0, 1, 0, 0, true, 1, 14, 0, 1, 0, false},
            {PTZ_AUTO_PAN_START, 0, 0, 0, 0, true, 1, 39, 0, 0, 0, false},
            {PTZ_PATTERN_STOP, 0, 0, 0, 0, true, 1, 48, 0, 0, 0, false},
            {PTZ_GET_PRESETS, 0, 0, 0, 0, false, 0, 0, 0, 0, 0, false},
            {PTZ_GET_CRUISES, 0, 0, 0, 0, false, 0, 0, 0, 0, 0, false},
            {PTZ_AUX_ON, 0, 0, 0, 0, false, 0, 0, 0, 0, 0, false},
            {99, 0, 0, 0, 0, false, 0, 0, 0, 0, 0, false},
        };
        for (const Row& row : rows) {
            const QString what = QString("code %1").arg(row.code);
            // The device's list grows from row to row, so just the entries from this index on
            // belong to the current row.
            const int before = ptzCount("nvr");
            PtzParam p{};
            p.route = row.route;
            p.speed = row.speed;
            p.dwell = row.dwell;
            p.stop = uint8_t(row.stop);
            QVERIFY2(EXP(Ravn_SendPtzCtrl)(m_nvr, 1, row.code, &p, nullptr, 0, 0) == row.ok, qPrintable(what));
            const Json::Value j = status("nvr")["ptz"];
            // Catches a command sent too often as well as one not sent. For a refused code the
            // list must not have grown.
            QVERIFY2(int(j.size()) == before + row.calls, qPrintable(what));
            // Commands that are sent twice must arrive with the same values both times, so each
            // new entry is compared with the same row.
            for (int i = before; i < before + row.calls; ++i) {
                const Json::Value& e = j[i];
                QVERIFY2(e["channel"].asInt() == 1, qPrintable(what));
                QVERIFY2(e["cmd"].asInt() == row.cmd, qPrintable(what));
                QVERIFY2(e["v1"].asInt() == row.v1, qPrintable(what));
                QVERIFY2(e["v2"].asInt() == row.v2, qPrintable(what));
                QVERIFY2(e["v3"].asInt() == row.v3, qPrintable(what));
                QVERIFY2(e["stop"].asBool() == row.stopOut, qPrintable(what));
            }
        }
    }

    void ioControlTypes()
    {
        // The caller's type, whether it is accepted, and the number the device should then
        // receive. For refused types the last value is just a filler.
        struct Row { int type; bool ok; int vendor; };
        const Row rows[] = {{IO_ALARM_INPUT, true, 1}, {IO_ALARM_OUTPUT, true, 2},
                            {IO_DECODER_ALARM_OUTPUT, true, 3}, {IO_ALARM_TRIGGER_MODE, true, 7},
                            {4, false, 0}, {-1, false, 0}};
        for (const Row& r : rows) {
            const int before = int(journal("nvr").size());
            // The type goes into the last byte so that the rows send different data, and an old
            // journal entry cannot pass for the new one.
            uint8_t states[4] = {1, 0, 1, uint8_t(r.type)};
            QCOMPARE(EXP(Ravn_IoControl)(m_nvr, r.type, states, 4), r.ok);
            const Json::Value j = journal("nvr");
            // A refused type must be stopped before the device: the journal grows by one entry or
            // by none.
            QCOMPARE(int(j.size()), before + (r.ok ? 1 : 0));
            if (r.ok) {
                QCOMPARE(j[j.size() - 1]["io"].asInt(), r.vendor);
                QCOMPARE(QByteArray(j[j.size() - 1]["data"].asCString()),
                         hexOf(QByteArray(reinterpret_cast<const char*>(states), 4)));
            }
        }
        QVERIFY(!EXP(Ravn_IoControl)(m_nvr, IO_ALARM_OUTPUT, nullptr, 4));
    }

    void recordSearch()
    {
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        Recorder r;
        // The window is 660 seconds long and a file lasts 2, which makes about 330 files. That is
        // more than the 320 asked for, so the search has to stop at its limit.
        const std::vector<RecordFileInfo> files = search(m_nvr, 2, now - 700, now - 40, RECTYPE_ALL, 320, &r);
        QCOMPARE(r.searchCount, 320);
        QCOMPARE(status("nvr")["vendor"]["lastFind"]["bytes"].asInt(), 62720);  // 320 x 196
        // The device's own type letter against the type each entry carries.
        const std::map<char, int> byLetter = {{'A', RECTYPE_ALARM}, {'M', RECTYPE_MOTION}, {'N', RECTYPE_NORMAL},
                                              {'H', RECTYPE_MANUAL}};
        std::set<int> seen;
        for (const RecordFileInfo& f : files) {
            // Names end in the type letter and ".h264". The letter is therefore the sixth
            // character from the end, as the N in "_N.h264".
            const QByteArray name(f.fileName);
            QVERIFY(name.startsWith("/mnt/hd0/ch02_"));
            QCOMPARE(int(f.recordType), byLetter.at(name.at(name.size() - 6)));
            QCOMPARE(int(f.pictureFlag), 0);
            QCOMPARE(int(f.channel), 2);
            QCOMPARE(f.deviceId, 42);
            // The scenario sets recordFileSeconds to 2, so this is the length of one file.
            QCOMPARE(f.endTime - f.startTime, 2);
            QVERIFY(f.sizeKiB > 0);
            QCOMPARE(f.vendor[0], 1);            // drive
            QCOMPARE(f.vendor[3], 2);            // hint
            seen.insert(f.recordType);
        }
        // Without this, the loop above would also pass if the search returned files of a single
        // type.
        QCOMPARE(seen, (std::set<int>{1, 2, 3, 4}));
        // Pictures: the flag set, the type 0.
        const std::vector<RecordFileInfo> pics = search(m_nvr, 1, now - 30, now - 10, RECTYPE_PICTURE_BASE);
        // An empty list would let the loop below pass without checking anything.
        QVERIFY(!pics.empty());
        for (const RecordFileInfo& f : pics) {
            QCOMPARE(int(f.pictureFlag), 1);
            QCOMPARE(int(f.recordType), 0);
            QVERIFY(QByteArray(f.fileName).startsWith("/mnt/hd0/pic/ch01_"));
        }
        // One search at a time; a failed one reports -1.
        Recorder a, b;
        // Built by hand because search() does not tell the two kinds of failure apart. A query can
        // be refused by the call itself, which then answers -1, or be taken and fail later, which
        // the callback reports as a count of -1.
        RecordQuery q;
        std::memset(&q, 0, sizeof q);
        q.login = m_nvr;
        q.channel = 99;
        q.startTime = int32_t(now - 100);
        q.endTime = int32_t(now);
        q.maxEntries = 320;
        QElapsedTimer t;
        t.start();
        // Tried again for the same reason as in search(). Once the query is taken, the failure for
        // channel 99 comes through the callback.
        while (EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &a) == -1 && t.elapsed() < 5000)
            QTest::qWait(5);
        QVERIFY(a.waitFor([&] { return a.searches > 0; }, 15000));
        QCOMPARE(a.searchCount, -1);
        // The channel is valid again, so the maximum of 0 is the one thing left that can make this
        // search fail.
        q.channel = 0;
        q.maxEntries = 0;
        t.restart();
        while (EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &b) == -1 && t.elapsed() < 5000)
            QTest::qWait(5);
        QVERIFY(b.waitFor([&] { return b.searches > 0; }, 15000));
        QCOMPARE(b.searchCount, -1);
    }

    // Plays the same channel in two ways. By file, seeking and progress use sizes in KiB; by time,
    // they use seconds. Both must report their end exactly once.
    void playbackPauseSeekPositionEnd()
    {
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        const std::vector<RecordFileInfo> files = search(m_nvr, 3, now - 60, now - 20);
        QVERIFY(files.size() >= 2);
        Recorder r;
        const int32_t play = EXP(Ravn_PlaybackByRecordFile)(m_nvr, 3, &files[0], &onPos, &onData, &r);
        QVERIFY(play > 0);
        QVERIFY(r.waitFor([&] { return r.data > 5; }, 15000));
        QVERIFY(!EXP(Ravn_PlaybackControl)(play, 1, 1, 0, 0));  // no speed control: false
        QVERIFY(EXP(Ravn_PausePlayback)(play, 0, 0, true));
        // Lets data already on its way arrive before the count is taken. After that two more calls
        // are allowed in 300 ms, a time in which a stream of 25 frames a second would bring seven
        // or so.
        QTest::qWait(200);
        const int paused = r.data;
        QTest::qWait(300);
        QVERIFY(r.data - paused <= 2);
        // Of the two position arguments the one not used is -1: a size is given here, and a time
        // in the playback further down. The seek is made while paused and must hold when playback
        // goes on.
        QVERIFY(EXP(Ravn_SeekPlayBack)(play, -1, files[0].sizeKiB / 4, 0, 0));
        QVERIFY(EXP(Ravn_PausePlayback)(play, 0, 0, false));
        // A position of -1 marks the end. It is looked for in the whole list, so entries that come
        // before or after it do not matter.
        QVERIFY(r.waitFor([&] {
            for (auto& p : r.positions)
                if (p.second == -1)
                    return true;
            return false;
        }, 20000));
        // Leaves time for a second end mark to arrive, so that the count of one below means
        // something.
        QTest::qWait(100);
        QCOMPARE(r.count(-1), 1);
        {
            // The playback is still open here and its callbacks may add entries, so the lists are
            // read with the lock held.
            std::lock_guard<std::mutex> l(r.mu);
            QVERIFY(r.positions.size() >= 2);  // at least one position before the end
            for (auto& p : r.positions) {
                // For playback by file the total is the file's size in KiB, and the position stays
                // within it until the end mark.
                QCOMPARE(p.first, files[0].sizeKiB);
                QVERIFY(p.second == -1 || (p.second >= 0 && p.second <= p.first));
            }
            QCOMPARE(r.types, (std::set<int>{1}));
        }
        QVERIFY(EXP(Ravn_StopPlayback)(play, 0, 0));
        QVERIFY(!EXP(Ravn_PausePlayback)(play, 0, 0, true));

        Recorder t;
        // Asks for 4 seconds, and that is the total checked below. The seek takes an absolute
        // time, here the middle of the range.
        const int32_t byTime = EXP(Ravn_PlaybackByTime)(m_nvr, 3, files[1].startTime, files[1].startTime + 4,
                                                        &onPos, &onData, &t, 0);
        QVERIFY(byTime > 0);
        QVERIFY(t.waitFor([&] { return t.data > 5; }, 15000));
        QVERIFY(EXP(Ravn_SeekPlayBack)(byTime, files[1].startTime + 2, -1, 0, 0));
        QVERIFY(t.waitFor([&] { return t.endedLocked(); }, 20000));
        QCOMPARE(t.count(-1), 1);
        QCOMPARE(t.positions.front().first, 4);
        QVERIFY(EXP(Ravn_StopPlayback)(byTime, 0, 0));
        QVERIFY(!EXP(Ravn_StopPlayback)(0, 0, 0));
    }

    // Runs three downloads from two devices side by side with a playback of the first file. The
    // playback supplies the frames that the framed download is then compared with, so both must
    // use files[0].
    void downloadsFramedAviAndPicture()
    {
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        const std::vector<RecordFileInfo> files = search(m_nvr, 4, now - 60, now - 20);
        // The lambda logs in to "big" and keeps the login in a member as well as searching. The
        // login has to stay open while the download runs on it and is closed at the end of the
        // slot.
        const std::vector<RecordFileInfo> bigFiles = [&] {
            const int32_t big = login("big");
            std::vector<RecordFileInfo> f = search(big, 0, now - 60, now - 20);
            m_bigLogin = big;
            return f;
        }();
        QVERIFY(files.size() >= 2 && !bigFiles.empty() && m_bigLogin > 0);
        QTemporaryDir dir;
        const QString raw = dir.filePath("a.h264"), avi = dir.filePath("b.avi"), large = dir.filePath("c.h264");
        Recorder ra, rb, rc, ref;
        ref.keepBytes = true;  // the device's frames, to compare the files with
        // The same recording played back at the same time: the device's frames as they come.
        const int32_t play = EXP(Ravn_PlaybackByRecordFile)(m_nvr, 4, &files[0], &onPos, &onData, &ref);
        const int32_t da = EXP(Ravn_DownLoadByRecordFile)(m_nvr, 4, &files[0], qPrintable(raw), &onPos, &ra);
        const int32_t db = EXP(Ravn_DownLoadByRecordFile)(m_nvr, 4, &files[1], qPrintable(avi), &onPos, &rb);
        const int32_t dc = EXP(Ravn_DownLoadByRecordFile)(m_bigLogin, 0, &bigFiles[0], qPrintable(large), &onPos,
                                                          &rc);
        const bool opened = play > 0 && da > 0 && db > 0 && dc > 0;
        if (!opened) {  // what did open is stopped before its recorder goes
            EXP(Ravn_StopPlayback)(play, 0, 0);
            for (int32_t d : {da, db, dc})
                EXP(Ravn_StopDownLoad)(d, 0, 0);
        }
        // Checked after the clean-up above, because a failing QVERIFY leaves the function at once
        // and destroys the recorders that the callbacks write to.
        QVERIFY(opened);
        // Waits for the end mark of all four before anything is compared, since the files and the
        // reference bytes are not whole until then.
        for (Recorder* r : {&ra, &rb, &rc, &ref})
            QVERIFY(r->waitFor([&] {
                for (auto& p : r->positions)
                    if (p.second == -1)
                        return true;
                return false;
            }, 30000));
        QTest::qWait(100);
        for (Recorder* r : {&ra, &rb, &rc}) {
            // One end mark for each download, even though several were running at once.
            QCOMPARE(r->count(-1), 1);
            QCOMPARE(r->data.load(), 0);  // a download has no data callback
        }
        {
            std::lock_guard<std::mutex> l(ra.mu);
            for (auto& p : ra.positions) {
                // Downloads count in bytes where playback by file counts in KiB, hence the factor
                // of 1024. A position of 0 is not expected here.
                QCOMPARE(p.first, files[0].sizeKiB * 1024);
                QVERIFY(p.second == -1 || (p.second > 0 && p.second <= p.first));
            }
        }
        for (int32_t h : {da, db, dc, play})
            EXP(Ravn_StopDownLoad)(h, 0, 0);

        // The framed file: the device's frames one for one, headers rebuilt
        // from the parsed frames, payloads equal.
        QFile fa(raw);
        QVERIFY(fa.open(QIODevice::ReadOnly));
        std::vector<std::pair<QByteArray, QByteArray>> got, want;
        QVERIFY(splitFrames(fa.readAll(), &got));
        {
            std::lock_guard<std::mutex> l(ref.mu);
            QVERIFY(splitFrames(ref.bytes, &want));
        }
        // A file holds 2 seconds at 25 frames a second, so 50 frames.
        QCOMPARE(int(got.size()), 2 * 25);
        QCOMPARE(got.size(), want.size());
        // Payload and header are compared apart, so a failure tells whether the data or the
        // rebuilt header is wrong.
        for (size_t i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].second, want[i].second);
            QCOMPARE(hexOf(got[i].first), hexOf(want[i].first));
        }
        // Byte 3 of the header is the frame type. A file must begin with a key frame, or a player
        // could not start decoding there.
        QCOMPARE(uint8_t(got[0].first[3]), uint8_t(streamframe::FRAME_KEY));

        // A picture over 2048 pixels keeps its size in the rebuilt headers.
        QFile fc(large);
        QVERIFY(fc.open(QIODevice::ReadOnly));
        std::vector<std::pair<QByteArray, QByteArray>> bigFrames;
        QVERIFY(splitFrames(fc.readAll(), &bigFrames));
        QVERIFY(bigFrames.size() >= 2 * 5);  // two seconds at 5 frames a second
        streamframe::HeaderInfo h{};
        // The parser is handed the header and not the payload, so the width and height have to
        // come from the rebuilt header itself.
        QVERIFY(streamframe::parseHeader(reinterpret_cast<const uint8_t*>(bigFrames[0].first.constData()), 16, h));
        QCOMPARE(h.width, 2592);
        QCOMPARE(h.height, 1944);
        QCOMPARE(uint8_t(bigFrames[0].first[4]), uint8_t(0x12));

        // The AVI plays.
        PlayerApi api;
        QVERIFY(api.load(PlayerApi::defaultPath()));
        Display d;
        // Opened as a file on a port of its own and not fed as a stream, so the player has to
        // accept the AVI container too. The size checked below is that of the main stream.
        QVERIFY(api.OpenFileEx(6, qPrintable(avi), nullptr, &onDisplay, &d));
        QVERIFY(api.StartPlay(6, 0));
        QTRY_VERIFY_WITH_TIMEOUT(d.frames >= 3, 20000);
        QCOMPARE(d.width.load(), 352);
        QCOMPARE(d.height.load(), 288);
        api.StopPlay(6);
        api.CloseFile(6);

        // A picture is fetched by the library, which reports its own progress.
        const std::vector<RecordFileInfo> pics = search(m_nvr, 5, now - 30, now - 10, RECTYPE_PICTURE_BASE);
        QVERIFY(!pics.empty());
        Recorder rp;
        const QString jpg = dir.filePath("p.jpg");
        const int32_t dp = EXP(Ravn_DownLoadByRecordFile)(m_nvr, 5, &pics[0], qPrintable(jpg), &onPos, &rp);
        QVERIFY(dp > 0);
        QVERIFY(rp.waitFor([&] {
            for (auto& p : rp.positions)
                if (p.second == -1)
                    return true;
            return false;
        }, 15000));
        QCOMPARE(rp.count(-1), 1);
        // A picture is 16 KiB, and its progress is counted in bytes, so the total is 16384.
        QCOMPARE(rp.positions.front().first, 16 * 1024);
        // The end mark is the last entry, so the one before it must show the full size, which
        // means no progress is lost at the end.
        QCOMPARE(rp.positions[rp.positions.size() - 2].second, 16 * 1024);
        QVERIFY(EXP(Ravn_StopDownLoad)(dp, 0, 0));
        QFile fp(jpg);
        QVERIFY(fp.open(QIODevice::ReadOnly));
        const QByteArray pic = fp.readAll();
        QCOMPARE(pic.size(), 16 * 1024);
        // A JPEG file begins with the bytes FF D8 and ends with FF D9, so these two checks show
        // that the picture is there from start to finish.
        QVERIFY(pic.startsWith("\xFF\xD8\xFF\xE0"));
        QVERIFY(pic.endsWith("\xFF\xD9"));
        // The device's own record shows that it was asked for the picture by the name the search
        // returned.
        QCOMPARE(QByteArray(status("nvr")["lastPlayFile"].asCString()), QByteArray(pics[0].fileName));
        EXP(Ravn_Logout)(m_bigLogin);
    }

    // Follows a talk in both directions, and checks in the device's journal how it was set up.
    void talkModesAndBytes()
    {
        const int before = int(journal("nvr").size());
        Recorder r;
        const TalkAudioFormat fmt{14, 16, 8000, 0};
        const int32_t talk = EXP(Ravn_StartTalk)(m_nvr, &fmt, &onTalk, &r);
        QVERIFY(talk > 0);
        const Json::Value j = journal("nvr");
        // Starting a talk makes two entries, and their order counts: first mode 2 with the chosen
        // format, then mode 1.
        QCOMPARE(int(j.size()), before + 2);
        QCOMPARE(j[before]["mode"].asInt(), 2);
        QCOMPARE(j[before]["encodeType"].asInt(), 14);
        QCOMPARE(j[before]["bitsPerSample"].asInt(), 16);
        QCOMPARE(j[before]["sampleRate"].asInt(), 8000);
        QCOMPARE(j[before + 1]["mode"].asInt(), 1);
        // At 16 bits and 8000 samples a second, 320 bytes are 160 samples, or 20 ms of sound.
        const std::vector<char> samples(320, 0x55);
        QCOMPARE(EXP(Ravn_SendTalkData)(talk, samples.data(), int32_t(samples.size())), 320);
        // The device counts what it received, and the recorder what came back from it. Both take
        // time, so both are waited for.
        QTRY_VERIFY_WITH_TIMEOUT(status("nvr")["talkBytesIn"].asInt() >= 320, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(r.talkBytes > 0, 10000);
        QVERIFY(EXP(Ravn_StopTalk)(talk, 0));
        QVERIFY(!EXP(Ravn_StopTalk)(talk, 0));
        // After the stop the handle is unknown, so nothing is sent and the answer is 0 bytes.
        QCOMPARE(EXP(Ravn_SendTalkData)(talk, samples.data(), 320), 0);
        // Mode 1 refused: no talk.
        const int32_t odd = login("odd");
        QCOMPARE(EXP(Ravn_StartTalk)(odd, &fmt, &onTalk, &r), 0);
        QCOMPARE(EXP(Ravn_StartTalk)(m_nvr, nullptr, &onTalk, &r), 0);
        EXP(Ravn_Logout)(odd);
    }

    void deviceMessages()
    {
        // The device's name for an event, the channel it happens on, and the message type the
        // program should receive for it.
        struct Row { const char* kind; int channel; int type; };
        const Row rows[] = {{"input", 0, DEVMSG_ALARM_SENSOR}, {"motion", 3, DEVMSG_MOTION},
                            {"videoLoss", 7, DEVMSG_VIDEO_LOST}, {"tampering", 1, DEVMSG_SHELTER},
                            {"diskFull", 0, DEVMSG_DISK_FULL}, {"diskError", 0, DEVMSG_DISK_ERROR}};
        // Takes the lock to read the size, as the message callback may be adding to the lists. The
        // number is also the index of the next message to come.
        auto seen = [&] {
            std::lock_guard<std::mutex> l(m_events.mu);
            return m_events.messageLogins.size();
        };
        for (const Row& row : rows) {
            const size_t before = seen();
            Json::Value ev;
            ev["channel"] = row.channel;
            ev["kind"] = row.kind;
            ev["on"] = true;
            QCOMPARE(control("alarm", "nvr", ev)["code"].asInt(), 0);
            // Messages arrive on their own time, so the test waits for the list to grow past the
            // size noted before.
            QVERIFY(m_events.waitFor([&] { return m_events.messageLogins.size() > before; }, 10000));
            std::lock_guard<std::mutex> l(m_events.mu);
            QCOMPARE(m_events.messageLogins[before], m_nvr);
            QCOMPARE(m_events.messageTypes[before], row.type);
            // The state bytes are counted by channel. Motion on channel 3 must give a 1 in byte 3
            // and zeros in the other 31.
            QCOMPARE(int(m_events.states[before].size()), 32);  // 8 from the device, zeros after
            for (int i = 0; i < 32; ++i)
                QCOMPARE(int(m_events.states[before][size_t(i)]), i == row.channel ? 1 : 0);
        }
        // Raw device messages: a buffer of any length gives 32 state bytes.
        struct Raw { int command; QByteArray data; bool reported; };
        // The lengths cover the edges: 5 bytes are filled up with zeros, 40 are cut to 32, and an
        // empty buffer gives 32 zeros. The last two commands must not reach the program as
        // messages.
        const Raw raws[] = {
            {0x2102, QByteArray::fromHex("0101000100"), true},
            {0x2101, QByteArray(40, '\x01'), true},
            {0x2103, QByteArray(), true},
            {0x2105, QByteArray(4, '\x01'), false},
            {0x2118, QByteArray(8, '\x02'), false},
        };
        for (const Raw& raw : raws) {
            const size_t before = seen();
            const int journalBefore = int(journal("nvr").size());
            Json::Value ev;
            ev["command"] = raw.command;
            ev["data"] = raw.data.toHex().toStdString();
            QCOMPARE(control("heron.message", "nvr", ev)["code"].asInt(), 0);
            if (raw.command == 0x2118) {
                // The notice calls heronnet's ordinal 79, which the device journals.
                QTRY_COMPARE_WITH_TIMEOUT(int(journal("nvr").size()), journalBefore + 1, 10000);
                QCOMPARE(journal("nvr")[journalBefore]["notice"].asInt(), 79);
            }
            if (!raw.reported) {
                // There is nothing to wait for when no message is expected, so a fixed pause gives
                // a wrong one time to appear.
                QTest::qWait(200);
                QCOMPARE(seen(), before);
                continue;
            }
            QVERIFY(m_events.waitFor([&] { return m_events.messageLogins.size() > before; }, 10000));
            std::lock_guard<std::mutex> l(m_events.mu);
            const std::vector<char>& st = m_events.states[before];
            QCOMPARE(int(st.size()), 32);
            for (int i = 0; i < 32; ++i)
                QCOMPARE(st[size_t(i)], i < raw.data.size() ? raw.data[i] : '\0');
        }
    }

    void discovery()
    {
        // The call is not told how large the buffer is, and the answers are cut at 100, so the
        // buffer must have room for 100 records.
        std::vector<SearchResultRecord> found(100);
        int32_t count = 0;
        QVERIFY(EXP(Ravn_SearchDevice)(found.data(), &count, 800));
        QCOMPARE(count, 100);  // six devices, 110 answer-only entries and 3 in IPv6: the first 100 in IPv4

        std::map<std::string, int> kinds;
        for (int i = 0; i < count; ++i) {
            const SearchResultRecord& e = found[size_t(i)];
            const QByteArray address(e.address);
            // An IPv4 address as text has at most 15 characters and no colon, so this catches an
            // IPv6 answer that slipped in.
            QVERIFY2(!address.contains(':') && address.size() <= 15, address.constData());
            QCOMPARE(e.adapterType, 3);
            QCOMPARE(QByteArray(e.user), QByteArray("admin"));
            QCOMPARE(QByteArray(e.password), QByteArray("pelxo"));
            QCOMPARE(QByteArray(e.name), address);
            // The simulated devices are told apart by port.
            if (e.port == m_sim.devicePort("ipc"))
                kinds["ipc"] = e.deviceKind;
            if (e.port == m_sim.devicePort("many"))
                kinds["many"] = e.deviceKind;
            if (address == "127.0.0.1" && e.port == m_sim.devicePort("nvr"))
                kinds["nvr"] = e.deviceKind;
        }
        // A device that was not among the answers reads as 0 from the map and fails here, since
        // the expected kinds are all above 0.
        QCOMPARE(kinds["nvr"], 4);
        QCOMPARE(kinds["ipc"], 2);
        QCOMPARE(kinds["many"], 1);
        // Nobody answers: false, and the count is not written.
        const QByteArray lan = qgetenv("VANTOR_SIM_LAN");
        // The real value is saved and put back afterwards, because discoveryPasswordIsASetting
        // searches again later.
        qputenv("VANTOR_SIM_LAN", "127.0.0.1:9");
        count = 77;
        QVERIFY(!EXP(Ravn_SearchDevice)(found.data(), &count, 300));
        QCOMPARE(count, 77);
        qputenv("VANTOR_SIM_LAN", lan);
    }

    void badArgumentsFailWithoutCrashing()
    {
        PtzParam p{};
        VG_CHANNELNAME_CFG names;
        int32_t error = 0;
        RecordFileInfo file{};
        // A well-formed name, so that the calls using this record fail because of the other
        // argument and not because of the file.
        std::strcpy(file.fileName, "/mnt/hd0/ch00_20200101000000_20200101000002_N.h264");
        // Well above the range of login handles checked in loginRecords, so it cannot match one by
        // chance.
        const int32_t bogus = 987654;
        QVERIFY(!EXP(Ravn_Logout)(0));
        QVERIFY(!EXP(Ravn_Logout)(bogus));
        QCOMPARE(EXP(Ravn_StartRealPlay)(bogus, 0, 1, 0, &onData, nullptr, &error), 0);
        QCOMPARE(EXP(Ravn_StartRealPlay)(m_nvr, 99, 1, 0, &onData, nullptr, &error), 0);
        QVERIFY(!EXP(Ravn_StopRealPlay)(bogus, 0, 0));
        QVERIFY(!EXP(Ravn_StopRealPlay)(m_nvr, 0, 0));  // a login is no stream
        QVERIFY(!EXP(Ravn_StopPlayback)(bogus, 0, 0));
        QVERIFY(!EXP(Ravn_StopDownLoad)(bogus, 0, 0));
        QVERIFY(!EXP(Ravn_PausePlayback)(bogus, 0, 0, true));
        QVERIFY(!EXP(Ravn_SeekPlayBack)(bogus, 1, -1, 0, 0));
        QVERIFY(!EXP(Ravn_GetDevConfig)(bogus, CFG_CHANNEL_NAMES, -1, 0, &names, 1000, 0, false));
        QVERIFY(!EXP(Ravn_GetDevConfig)(m_nvr, CFG_CHANNEL_NAMES, -1, 0, nullptr, 1000, 0, false));
        // The login and the buffer are good here. Channel 40 lies beyond the 32 entries of the
        // block, and that alone must make the call fail.
        QVERIFY(!EXP(Ravn_GetDevConfig)(m_nvr, CFG_CHANNEL_NAMES, 40, 0, &names, 1000, 0, false));
        QVERIFY(!EXP(Ravn_SetDevConfig)(m_nvr, CFG_NET_CONFIG, -1, nullptr, 0, false));
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(m_nvr, 0, PTZ_UP, nullptr, nullptr, 0, 0));
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(bogus, 0, PTZ_UP, &p, nullptr, 0, 0));
        QCOMPARE(EXP(Ravn_QueryRecrodFile)(nullptr, &onSearch, nullptr), -1);
        QCOMPARE(EXP(Ravn_PlaybackByRecordFile)(m_nvr, 0, nullptr, &onPos, &onData, nullptr), 0);
        QCOMPARE(EXP(Ravn_PlaybackByRecordFile)(bogus, 0, &file, &onPos, &onData, nullptr), 0);
        // The end, 50, lies before the start, 100.
        QCOMPARE(EXP(Ravn_PlaybackByTime)(m_nvr, 0, 100, 50, &onPos, &onData, nullptr, 0), 0);
        QCOMPARE(EXP(Ravn_DownLoadByRecordFile)(m_nvr, 0, &file, nullptr, &onPos, nullptr), 0);
        QCOMPARE(EXP(Ravn_DownLoadByRecordFile)(m_nvr, 0, nullptr, "/tmp/x.h264", &onPos, nullptr), 0);
        // The address and the account are good, so it is the missing record alone that must make
        // this login fail.
        QCOMPARE(EXP(Ravn_LoginDevice)("127.0.0.1", m_sim.devicePort("nvr"), "admin", "pw", nullptr, 0), 0);
        QCOMPARE(EXP(Ravn_LoginDevice)(nullptr, 1, "admin", "pw", nullptr, 0), 0);
        QVERIFY(!EXP(Ravn_SearchDevice)(nullptr, nullptr, 10));
        QCOMPARE(EXP(Ravn_StartTalk)(bogus, nullptr, &onTalk, nullptr), 0);
        QCOMPARE(EXP(Ravn_SendTalkData)(bogus, "x", 1), 0);
        QVERIFY(!EXP(Ravn_IoControl)(bogus, 0, &p, 4));
    }

    // Uses a device of its own, because losing the connection spoils the login and would break the
    // slots that share "nvr" and "ipc".
    void deviceGoneMidStream()
    {
        const int32_t gone = login("gone");
        QVERIFY(gone > 0);
        {
            std::lock_guard<std::mutex> l(g_disconnects.mu);
            // Reports from earlier slots are dropped, so the count of one further down covers this
            // device alone.
            g_disconnects.calls.clear();
        }
        // Static, because the answer of the stop below is not relied on, and the recorder must
        // outlive whatever the stream still does.
        static Recorder r;
        int32_t error = 0;
        const int32_t s = EXP(Ravn_StartRealPlay)(gone, 0, STREAM_SUB, 0, &onData, &r, &error);
        QVERIFY(s > 0);
        // The stream has to be running first, or this would not test a loss in the middle of one.
        QVERIFY(r.waitFor([&] { return r.data > 3; }, 15000));
        Json::Value on;
        on["on"] = true;
        QCOMPARE(control("vanish", "gone", on)["code"].asInt(), 0);
        // The lambda is called anew at each poll, so the lock is released in between and the
        // callback can get in to add its entry.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            std::lock_guard<std::mutex> l(g_disconnects.mu);
            return !g_disconnects.calls.empty();
        }(), 10000);
        // Time for a second report to arrive: a lost device must be reported once and not
        // repeatedly.
        QTest::qWait(300);
        {
            std::lock_guard<std::mutex> l(g_disconnects.mu);
            QCOMPARE(int(g_disconnects.calls.size()), 1);
            QCOMPARE(g_disconnects.calls[0].first, gone);
            QCOMPARE(g_disconnects.calls[0].second, std::string("127.0.0.1"));
        }
        EXP(Ravn_StopRealPlay)(s, 0, 0);  // whatever it answers, nothing breaks
        // The login is lost, so calls that would work on a connected device must now fail cleanly.
        QCOMPARE(EXP(Ravn_StartRealPlay)(gone, 0, STREAM_SUB, 0, &onData, &r, &error), 0);
        PtzParam p{};
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(gone, 0, PTZ_UP, &p, nullptr, 0, 0));
        EXP(Ravn_Logout)(gone);
        // Brings the device back, so that the simulator is left as it was found.
        Json::Value off;
        off["on"] = false;
        control("vanish", "gone", off);
    }

    void malformedAnswersFail()
    {
        // The device answers once with a member of the wrong type; the call
        // fails, nothing crashes, and the next call succeeds again.
        struct Row { const char* to; const char* patch; int call; };
        // The request whose answer is spoiled, the members to put in its place, and the number of
        // the case below that makes the call. The port of 70000 has the right type but is above
        // 65535, the highest a port can be.
        const Row rows[] = {
            {"login", R"({"device": {"channels": "eight"}})", 0},
            {"heron.config.get", R"({"names": [1]})", 1},
            {"heron.config.get", R"({"net": {"tcpPort": 70000}})", 2},
            {"heron.find", R"({"files": [{"start": "soon", "end": 1, "channel": 0}]})", 3},
            {"play.open", R"({"id": "first"})", 4},
        };
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        for (const Row& row : rows) {
            Json::Value rule;
            rule["to"] = row.to;
            rule["how"] = "patch";
            // One spoiled answer for each row, which is why the first attempt must fail and the
            // second succeed.
            rule["times"] = 1;
            Json::CharReaderBuilder b;
            std::string err;
            std::istringstream in(row.patch);
            // The patch is parsed here and not sent as text, so a mistake in the table fails at
            // this line and not later as a puzzling answer.
            QVERIFY(Json::parseFromStream(b, in, &rule["patch"], &err));
            QCOMPARE(control("badAnswer", "ipc", rule)["code"].asInt(), 0);
            for (int attempt = 0; attempt < 2; ++attempt) {
                const bool good = attempt == 1;  // the rule spoiled one answer only
                const QByteArray what = QByteArray(row.to) + (good ? " (again)" : "");
                switch (row.call) {
                case 0: {
                    DeviceInfoRecord info;
                    const int32_t h = login("ipc", &info);
                    QVERIFY2((h > 0) == good, what);
                    // 66 is the marker that login() puts there. Any other value means the adapter
                    // wrote to the record before it had checked the whole answer.
                    if (!good)
                        QCOMPARE(info.channels, 66);  // the caller's record untouched
                    if (h > 0)
                        QVERIFY(EXP(Ravn_Logout)(h));
                    break;
                }
                case 1: {
                    VG_CHANNELNAME_CFG names;
                    QCOMPARE(EXP(Ravn_GetDevConfig)(m_ipc, CFG_CHANNEL_NAMES, -1, 0, &names, 1000, 0, false), good);
                    break;
                }
                case 2: {
                    VG_NET_CONFIGURE net;
                    QCOMPARE(EXP(Ravn_GetDevConfig)(m_ipc, CFG_NET_CONFIG, -1, 0, &net, 1000, 0, false), good);
                    break;
                }
                case 3: {
                    Recorder r;
                    search(m_ipc, 0, now - 600, now - 60, 0, 20, &r);
                    // A spoiled answer must still end the search with one callback, or the program
                    // would wait for ever. Its count is negative then, and 0 or more when the
                    // answer is good.
                    QCOMPARE(r.searches, 1);
                    QVERIFY2((r.searchCount >= 0) == good, what);
                    break;
                }
                case 4: {
                    Recorder r;
                    const int32_t p = EXP(Ravn_PlaybackByTime)(m_ipc, 0, int32_t(now - 300), int32_t(now - 200),
                                                              &onPos, &onData, &r, 0);
                    // The device's answer carries the playback's id. Text in its place cannot be
                    // used, so no handle may come back.
                    QVERIFY2((p > 0) == good, what);
                    if (p > 0)
                        QVERIFY(EXP(Ravn_StopPlayback)(p, 0, 0));
                    break;
                }
                }
            }
        }
    }

    void discoveryPasswordIsASetting()
    {
        // A copy of the adapter's folder in a program tree of its own, whose
        // ../User/Config.ini sets the factory password of found devices.
        QTemporaryDir tree;
        // The same layout as the program's own, with User beside bin, since the adapter finds the
        // settings by a path relative to its folder.
        QVERIFY(QDir().mkpath(tree.filePath("bin/SDK/Kestrel")) && QDir().mkpath(tree.filePath("User")));
        // Both libraries are copied, because the adapter needs the device library next to it.
        for (const char* f : {"libKestrel.so", "libheronnet.so"})
            QVERIFY(QFile::copy(QString(VANTOR_DIST_DIR "/bin/SDK/Kestrel/") + f,
                                tree.filePath(QString("bin/SDK/Kestrel/") + f)));
        QFile ini(tree.filePath("User/Config.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Written before the library is loaded, so the setting is in place at whatever moment the
        // adapter reads it.
        ini.write("[Kestrel]\nDiscoveryPassword=s3t-by-site\n");
        ini.close();
        // A file at another path is loaded as a library of its own beside the one under test, with
        // its own state. It therefore has to be initialised here, and RTLD_LOCAL keeps its symbols
        // from being used by others.
        void* copy = dlopen(qPrintable(tree.filePath("bin/SDK/Kestrel/libKestrel.so")), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(copy, dlerror());
        // Looked up in the copy by hand, as the functions used in the other slots belong to the
        // first library.
        auto init = reinterpret_cast<PFN_Ravn_InitSDK>(dlsym(copy, "Ravn_InitSDK"));
        auto search = reinterpret_cast<PFN_Ravn_SearchDevice>(dlsym(copy, "Ravn_SearchDevice"));
        QVERIFY(init && search);
        // The same adapter number that the catalogue test loads under and that the found records
        // carry.
        QVERIFY(init(3));
        std::vector<SearchResultRecord> found(100);
        int32_t count = 0;
        QVERIFY(search(found.data(), &count, 500));
        // With no device found, the loop below would pass without checking a password.
        QVERIFY(count > 0);
        for (int i = 0; i < count; ++i)
            QCOMPARE(QByteArray(found[size_t(i)].password), QByteArray("s3t-by-site"));
    }

    // Hands over the two logins that were kept open for the whole run.
    void cleanupTestCase() { finishAdapter({m_nvr, m_ipc}); }

private:
    // Set inside the lambda in downloadsFramedAviAndPicture, which returns just the files. It
    // stays 0 if the login fails, and the slot checks for that.
    int32_t m_bigLogin = 0;
};

// A main without a graphical interface is enough: decoded frames go to a callback and not to a
// window, so the test also runs where there is no display.
QTEST_GUILESS_MAIN(TestKestrel)
#include "tst_kestrel.moc"
