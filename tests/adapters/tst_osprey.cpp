// Osprey against a running devsim (kind "peregrine"), loaded through the
// catalogue the build writes, every export then looked up by name as the main
// program does: handles, channel mapping, live video, PTZ, record search,
// playback and download, alarms, talk, clock, discovery and bad arguments.

#include <QtTest>
#include <QLibrary>

#include "adapters/Osprey/HandleTable.h"
#include "adapters/common/AdapterInterface.h"
#include "standins/player/StreamFrameHeader.h"
#include "device/NetSdkInterface.h"
#include "device/SdkManager.h"
#include "standins/PeregrineNet/PeregrineNetApi.h"
#include "standins/simlink/SimLink.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/adapters/AdapterFixture.h"
#include "tests/player/PlayerApi.h"

#include <atomic>
#include <condition_variable>
#include <dlfcn.h>
#include <json/reader.h>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

using namespace adaptertest;

namespace {

// One simulator process plays six devices. "dvr" has analog channels from device number 1 and IP
// channels from 33, so its 4 + 8 channels become caller channels 0-3 and 4-11. The values of 255
// for alarm inputs and outputs exercise the case where the device gives no usable count. The 400
// busy polls on "slow" keep a search running long enough to start a second one, and the 110 extra
// LAN answers on "stall" push discovery past its 100 records.
const char* kScenario = R"({
  "keepAliveTimeoutMs": 5000, "lanSearchPort": 0, "directoryPort": -1,
  "devices": [
    {"id": "dvr", "kind": "peregrine", "user": "admin", "password": "pw", "deviceType": "dvr",
     "channels": 4, "ipChannels": 8, "alarmInputs": 4, "alarmOutputs": 255, "clockOffsetSeconds": -3600,
     "recordFileSeconds": 60, "recordDays": 2,
     "peregrine": {"devType": 1, "startChannel": 1, "startIpChannel": 33, "audioChannels": 2, "searchBusyPolls": 3},
     "streams": {"main": {"width": 352, "height": 288, "fps": 25}, "sub": {"width": 176, "height": 144, "fps": 25}}},
    {"id": "nvr", "kind": "peregrine", "user": "admin", "password": "pw", "deviceType": "nvr",
     "channels": 0, "ipChannels": 24, "peregrine": {"devType": 2203},
     "streams": {"main": {"width": 176, "height": 144, "fps": 25}, "sub": {"width": 176, "height": 144, "fps": 25}}},
    {"id": "ipc", "kind": "peregrine", "user": "admin", "password": "pw", "deviceType": "ipc", "channels": 1,
     "alarmInputs": 255, "peregrine": {"devType": 31},
     "streams": {"main": {"width": 176, "height": 144, "fps": 25}, "sub": {"width": 176, "height": 144, "fps": 25}}},
    {"id": "short", "kind": "peregrine", "user": "admin", "password": "pw", "deviceType": "dvr", "channels": 1,
     "recordFileSeconds": 4, "recordDays": 2, "peregrine": {"devType": 28},
     "streams": {"main": {"width": 176, "height": 144, "fps": 25}}},
    {"id": "slow", "kind": "peregrine", "user": "admin", "password": "pw", "channels": 1,
     "peregrine": {"searchBusyPolls": 400}},
    {"id": "stall", "kind": "peregrine", "user": "admin", "password": "pw", "channels": 1,
     "peregrine": {"lanExtraAnswers": 110}}
  ]
})";

} // namespace

// Qt Test runs the private slots in the order they are declared, and that order matters here:
// loadsThroughTheCatalogue resolves the exports that the later slots call, and loginsAndKinds
// makes the login kept in m_dvr. A failed check only leaves its own slot and the next one still
// runs, so a slot that opens streams or logins has to consider what it leaves behind.
class TestOsprey : public QObject, protected AdapterFixture
{
    Q_OBJECT

    Recorder m_events;
    // Zero until loginsAndKinds fills it. It holds handle 1000, so further logins get numbers from
    // 1001 up.
    int32_t m_dvr = 0;  // a login kept for the whole test


    // Logs in to a scenario device by its id and returns the adapter's handle, or 0 when the login
    // is refused. The record is copied to the caller even then.
    int32_t login(const char* id, int mode = LOGIN_DIRECT, DeviceInfoRecord* out = nullptr,
                  const char* password = "pw")
    {
        DeviceInfoRecord info;
        std::memset(&info, 0, sizeof info);
        // Marker values: the adapter leaves these two fields alone when the device reports 255, so
        // a test that reads back 77 or 88 knows the field was not written.
        info.alarmInputs = 77;
        info.alarmOutputs = 88;
        const int32_t h = EXP(Ravn_LoginDevice)("127.0.0.1", m_sim.devicePort(id), "admin", password, &info, mode);
        if (out)
            *out = info;
        return h;
    }
    // The newest PTZ request the simulator has logged for the device, or a null value when the log
    // is empty, where size() - 1 would otherwise wrap around.
    Json::Value lastPtz(const char* device)
    {
        const Json::Value j = status(device)["ptz"];
        return j.size() ? j[j.size() - 1] : Json::Value();
    }
    // Counts PTZ requests that reached the device, including those it refused. Comparing it before
    // and after a call tells a refusal inside the adapter from one by the device.
    int ptzCount(const char* device) { return int(status(device)["ptz"].size()); }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test skip the other test slots, so none of them runs
        // without a simulator.
        QVERIFY2(m_sim.start(kScenario), m_sim.stderrText().constData());
        // The scenario asks for LAN port 0, so the real port is known only once the simulator
        // runs. The variable stays set for the whole process and serves both discovery tests.
        qputenv("VANTOR_SIM_LAN", QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("lan")));
    }

    void loadsThroughTheCatalogue()
    {
        CSdkManager manager([] { return binDir(); });
        // The very library the catalogue loaded (Ravn_InitSDK(1) is true), and its companions beside it.
        loadThroughCatalogue(manager, 1, "Peregrine", "Osprey/libOsprey.so",
                             {"Osprey/libPeregrineNet.so", "Osprey/libPeregrineScan.so"});
        // A failed check inside the helper returns only from the helper. Without this test the
        // slot would go on and call exports that were not resolved.
        if (QTest::currentTestFailed())
            return;
        // The 27 exports by name; none of the three it does not have.
        const char* absent[] = {"RAVN_SetConfigOverNet", "RAVN_AudioEnableSend", "RAVN_DownLoadByTime"};
        for (const char* n : absent)
            QVERIFY2(!m_lib.resolve(n), n);
        QVERIFY(EXP(Ravn_GetDevConfig) && EXP(RAVN_InitP2PServerAddress) && EXP(Ravn_IoControl));
        // Registered once for the whole run. The recorder is a member because the library keeps
        // using the pointer after this slot returns; alarmsToTheirLogin reads what it collects.
        EXP(Ravn_SetMessageCallback)(MSGCB_DEVICE_MESSAGE, reinterpret_cast<void*>(&onMessage), &m_events);
    }

    void handleTable()
    {
        // A table of the test's own, separate from the one inside the loaded library, so filling
        // it does not disturb the adapter's handles.
        COwnHandleTable t;
        QCOMPARE(t.Allocate(), 1000);
        QCOMPARE(t.Allocate(), 1001);
        // Vendor handle 0 is a valid one, which is why the lookups answer -1, not 0, for a number
        // that is not bound.
        t.Bind(0, 1000);
        t.Bind(7, 1001);
        QCOMPARE(t.VendorOf(1000), 0);
        QCOMPARE(t.OwnOf(7), 1001);
        // Releasing the own number must clear the binding in both directions, or a later vendor
        // handle 0 would be traced to a number already given back.
        t.Release(1000);
        QCOMPARE(t.VendorOf(1000), -1);
        QCOMPARE(t.OwnOf(0), -1);
        QCOMPARE(t.Allocate(), 1000);  // lowest first
        // 1000 and 1001 are taken, so i = 2 to 999 hands out 1002 to 1999. That makes 1000 numbers
        // in all, and the next request gets 0.
        for (int i = 2; i < 1000; ++i)
            QCOMPARE(t.Allocate(), 1000 + i);
        QCOMPARE(t.Allocate(), 0);  // full
        // With the table full, one number freed in the middle is the only candidate, so it must be
        // the next one handed out.
        t.Release(1500);
        QCOMPARE(t.Allocate(), 1500);
    }

    void loginsAndKinds()
    {
        DeviceInfoRecord info;
        m_dvr = login("dvr", LOGIN_DIRECT, &info);
        // 1000 is the bottom of the handle range, so this also expects that nothing has taken a
        // number in the library before.
        QCOMPARE(m_dvr, 1000);
        // The 4 analog and 8 IP channels of the scenario reported as one total.
        QCOMPARE(info.channels, 12);
        QCOMPARE(info.alarmInputs, 4);
        QCOMPARE(info.alarmOutputs, 88);  // 255 from the device: the caller's value stays
        QCOMPARE(info.furtherCount, 2);   // audio channels
        QCOMPARE(info.deviceKind, 1);
        struct Row { const char* id; int kind; int alarmInputs; };
        // The kind follows the scenario's devType: 1 gave kind 1 above, 2203 and 28 give 4, 31
        // gives 2, and "slow", which sets none, gives 2. "ipc" reports 255 alarm inputs, so the 77
        // set by login() survives, while the devices that name no alarm inputs overwrite it with
        // 0.
        const Row rows[] = {{"nvr", 4, 0}, {"ipc", 2, 77}, {"short", 4, 0}, {"slow", 2, 0}};
        std::vector<int32_t> handles;
        for (const Row& r : rows) {
            const int32_t h = login(r.id, LOGIN_DIRECT, &info);
            QVERIFY2(h >= 1001, r.id);
            QCOMPARE(info.deviceKind, r.kind);
            QCOMPARE(info.alarmInputs, r.alarmInputs);
            handles.push_back(h);
        }
        QCOMPARE(handles, (std::vector<int32_t>{1001, 1002, 1003, 1004}));
        // A failed login gives its number back; a freed number is reused lowest first.
        QCOMPARE(login("ipc", LOGIN_DIRECT, nullptr, "wrong"), 0);
        // The second logout must fail: once given back, the number stands for no login until it is
        // handed out again.
        QVERIFY(EXP(Ravn_Logout)(1002));
        QVERIFY(!EXP(Ravn_Logout)(1002));
        // With 1000, 1001, 1003 and 1004 still held, 1002 is the lowest free number.
        QCOMPARE(login("ipc"), 1002);
        // Leaves m_dvr as the only handle in use for the slots that follow.
        for (int32_t h : {1001, 1002, 1003, 1004})
            QVERIFY(EXP(Ravn_Logout)(h));
    }

    void badArgumentsFailWithoutCalls()
    {
        // The device's own count of streams, compared again at the end: a bad argument has to be
        // caught before anything is opened on the device.
        const int before = int(status("dvr")["streams"].asInt());
        int32_t error = 0;
        // Channel 64 is just past the adapter's range of 0 to 63. The reason is written to the
        // error argument as well as the 0 being returned.
        QCOMPARE(EXP(Ravn_StartRealPlay)(m_dvr, 64, 2, 0, &onData, &m_events, &error), 0);
        QCOMPARE(error, int32_t(LIVE_ERR_OPEN_CHANNEL));
        // 1999 lies inside the handle range but is not in use, while 999 lies below it, so the two
        // calls cover an unused number and an impossible one.
        QCOMPARE(EXP(Ravn_StartRealPlay)(1999, 0, 2, 0, &onData, &m_events, &error), 0);
        QCOMPARE(EXP(Ravn_StartRealPlay)(999, 0, 2, 0, &onData, &m_events, &error), 0);
        // Logins, streams, playbacks and downloads draw on the same number range, so each call
        // must check what kind of handle it got, not just whether the number is taken.
        QVERIFY(!EXP(Ravn_StopRealPlay)(m_dvr, 0, 0));  // a login is no stream
        QVERIFY(!EXP(Ravn_PausePlayback)(m_dvr, 0, 0, true));  // nor a playback
        QVERIFY(!EXP(Ravn_SeekPlayBack)(m_dvr, 5, -1, 0, 0));
        QVERIFY(!EXP(Ravn_PlaybackControl)(m_dvr, 1, 1, 0, 0));
        QVERIFY(!EXP(Ravn_StopPlayback)(m_dvr, 0, 0));
        QVERIFY(!EXP(Ravn_StopDownLoad)(m_dvr, 0, 0));
        QVERIFY(!EXP(Ravn_StopRealPlay)(5000, 0, 0));
        QVERIFY(!EXP(Ravn_Logout)(999));
        // A valid parameter block, so that in the calls below the channel or the login is the
        // wrong argument and not the block.
        PtzParam p{};
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(m_dvr, 0, PTZ_UP, nullptr, nullptr, 0, 0));
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(m_dvr, 64, PTZ_UP, &p, nullptr, 0, 0));
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(1999, 0, PTZ_UP, &p, nullptr, 0, 0));
        // Failure values differ by call: the search answers -1, while the calls that return a
        // handle answer 0.
        QCOMPARE(EXP(Ravn_QueryRecrodFile)(nullptr, &onSearch, &m_events), -1);
        QCOMPARE(EXP(Ravn_PlaybackByRecordFile)(m_dvr, 0, nullptr, &onPos, &onData, &m_events), 0);
        QCOMPARE(EXP(Ravn_DownLoadByRecordFile)(m_dvr, 0, nullptr, "/tmp/x", &onPos, &m_events), 0);
        QCOMPARE(EXP(Ravn_LoginDevice)("127.0.0.1", m_sim.devicePort("dvr"), "admin", "pw", nullptr, 0), 0);
        QVERIFY(!EXP(Ravn_GetDevConfig)(m_dvr, CFG_CHANNEL_NAMES, -1, 0, &p, 1000, 0, false));
        QVERIFY(!EXP(Ravn_IoControl)(m_dvr, 0, &p, 4));
        QVERIFY(!EXP(Ravn_SynDeviceTime)(1999));
        QCOMPARE(int(status("dvr")["streams"].asInt()), before);
    }

    void channelMappingAndRefusals()
    {
        std::vector<int32_t> streams;
        static Recorder r;  // outlives a failed check that leaves streams running
        // Stops whatever is still open when a failed check returns from the slot early. It holds
        // the vector by reference, so it sees the streams added later, and being local to a member
        // function it may use the fixture members that EXP needs.
        struct StopAll {
            TestOsprey* t;
            std::vector<int32_t>& s;
            ~StopAll() { for (int32_t h : s) t->EXP(Ravn_StopRealPlay)(h, 0, 0); }
        } stopAll{this, streams};
        // All 12 caller channels are opened together: 0 to 3 must land on the analog channels and
        // 4 to 11 on the IP channels.
        for (int c = 0; c < 12; ++c) {
            // Starts at 1 so that a write on success would show; 0 could not be told from a
            // success code written by the call.
            int32_t error = 1;
            const int32_t s = EXP(Ravn_StartRealPlay)(m_dvr, c, STREAM_SUB, 0, &onData, &r, &error);
            QVERIFY2(s >= 1000, qPrintable(QString::number(c)));
            QCOMPARE(error, 1);  // not written on success
            streams.push_back(s);
        }
        // A multiset, so that two caller channels mapped onto the same device channel show up as a
        // duplicate and are not merged.
        std::multiset<int> channels;
        const Json::Value live = status("dvr")["live"];
        for (const Json::Value& l : live)
            channels.insert(l["channel"].asInt());
        QVERIFY2(channels == (std::multiset<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
                 live.toStyledString().c_str());
        for (int32_t s : streams)
            QVERIFY(EXP(Ravn_StopRealPlay)(s, 0, 0));
        // Emptied so that the destructor of stopAll does not stop these handles again, when their
        // numbers may belong to other streams.
        streams.clear();
        QCOMPARE(int(status("dvr")["live"].size()), 0);
        // Refusals by their reason: a channel the device lacks, a device that does not answer.
        int32_t error = 0;
        // Channel 12 passes the adapter's limit of 64 but is one beyond the device's last channel,
        // 11, so this covers the device's real size and not the fixed range.
        QCOMPARE(EXP(Ravn_StartRealPlay)(m_dvr, 12, STREAM_SUB, 0, &onData, &r, &error), 0);
        QCOMPARE(error, int32_t(LIVE_ERR_OPEN_CHANNEL));
        const int32_t stalled = login("stall");
        QVERIFY(stalled);
        // Switched on only after the login, which itself needs an answer from the device.
        control("stall", "stall");
        QCOMPARE(EXP(Ravn_StartRealPlay)(stalled, 0, STREAM_SUB, 0, &onData, &r, &error), 0);
        QCOMPARE(error, int32_t(LIVE_ERR_TIMEOUT));
        // The device must answer again before the logout and for the discovery test further down.
        Json::Value off;
        off["on"] = false;
        control("stall", "stall", off);
        EXP(Ravn_Logout)(stalled);
    }

    void liveDecodedAndQuietAfterStop()
    {
        PlayerApi api;
        QVERIFY(api.load(VANTOR_DIST_DIR "/bin/SDK/PlaySDK/libPlaySDK.so"));
        Display d;
        // The player's port is opened and started before the live stream, so it is ready for the
        // first data the recorder passes on to port 4.
        QVERIFY(api.OpenStreamEx(4, 7680000, 0, &onDisplay, 1, &d));
        QVERIFY(api.StartPlay(4, 0));
        Recorder r;
        r.player = &api;
        r.port = 4;
        int32_t error = 0;
        const int32_t s = EXP(Ravn_StartRealPlay)(m_dvr, 5, STREAM_SUB, 0, &onData, &r, &error);
        QVERIFY(s);
        QTRY_VERIFY_WITH_TIMEOUT(d.frames >= 5, 20000);
        // The main stream of "dvr" is 352 wide and the sub stream 176, so the decoded width proves
        // which stream was opened.
        QCOMPARE(d.width.load(), 176);
        QVERIFY(EXP(Ravn_StopRealPlay)(s, 0, 0));
        // Set only after the stop has returned: data that arrives while the stop is still in
        // progress is allowed, data after it is not.
        r.stopped = true;
        // At 25 frames a second, 300 ms would bring about seven more frames if the stream were
        // still running.
        QTest::qWait(300);
        QCOMPARE(r.afterStop.load(), 0);
        api.StopPlay(4);
        api.CloseStream(4);
    }

    void stopFromInsideTheDataCallback()
    {
        // The caller stops a stream from its own data callback, on the
        // library's reader thread: the stop must not wait for itself.
        static PFN_Ravn_StopRealPlay stop = EXP(Ravn_StopRealPlay);
        static std::atomic<int> result{-1};
        static std::atomic<int> calls{0};
        result = -1;
        // Stops by the handle passed in and not by s, because the first data can arrive before
        // Ravn_StartRealPlay has returned and s is assigned. The counter keeps later calls from
        // stopping again.
        auto cb = [](int32_t handle, int32_t, const char*, int32_t, void*) {
            if (calls++ == 0)
                result = stop(handle, 0, 0) ? 1 : 0;
        };
        int32_t error = 0;
        const int32_t s = EXP(Ravn_StartRealPlay)(m_dvr, 2, STREAM_SUB, 0, +cb, nullptr, &error);
        QVERIFY(s);
        // result leaves -1 only when the stop has returned inside the callback, so a stop that
        // waits for its own thread shows as a timeout here.
        QTRY_VERIFY_WITH_TIMEOUT(result.load() != -1, 10000);
        QCOMPARE(result.load(), 1);
        QVERIFY(!EXP(Ravn_StopRealPlay)(s, 0, 0));  // already stopped
        // Polled, because the device may drop the stream from its list a little after the stop has
        // returned.
        QTRY_COMPARE_WITH_TIMEOUT(int(status("dvr")["live"].size()), 0, 5000);
    }

    void thousandLiveCyclesKeepTheTable()
    {
        Recorder r;
        int32_t first = 0;
        // The table has 1000 numbers and m_dvr holds one. If each cycle lost its number, the
        // comparison below would fail in the second cycle, and the 999 free ones would be gone
        // before the last.
        for (int i = 0; i < 1000; ++i) {
            int32_t error = 0;
            const int32_t s = EXP(Ravn_StartRealPlay)(m_dvr, 0, STREAM_SUB, 0, &onData, &r, &error);
            QVERIFY2(s, qPrintable(QString("cycle %1").arg(i)));
            if (!first)
                first = s;
            QCOMPARE(s, first);  // the same lowest number every time
            QVERIFY(EXP(Ravn_StopRealPlay)(s, 0, 0));
        }
    }

    void ptzTable()
    {
        Recorder r;
        int32_t error = 0;
        // The adapter sends PTZ only for a channel with a live stream, as the end of this slot
        // checks, so one stays open on channel 0 throughout.
        const int32_t live = EXP(Ravn_StartRealPlay)(m_dvr, 0, STREAM_SUB, 0, &onData, &r, &error);
        QVERIFY(live);
        control("ptz.clear", "dvr");
        // The first line is what the caller passes, the second what must come of it: the return
        // value, then command, first value and stop flag as the device logged them. A cmd of -1
        // means that no request may reach the device.
        struct Row {
            int code, route, speed, stop;     // the caller's PtzParam (+0, +4, +20)
            bool ok; int cmd, v1; bool stopOut;
        };
        // Movement speeds are scaled down: 0, 1 and 2 give 1, 4 gives 2, 6 gives 3 and 20 gives 7.
        // For presets the speed field carries the preset number and goes through unchanged, and
        // for cruises the route does. The order of the preset rows counts, since 5 must be set
        // before it can be called and is cleared last.
        const Row rows[] = {
            {PTZ_UP, 0, 0, 0, true, 21, 1, false},
            {PTZ_UP, 1, 1, 1, true, 21, 1, true},
            {PTZ_DOWN, 20, 20, 0, true, 22, 7, false},
            {PTZ_LEFT, 0, 6, 0, true, 23, 3, false},
            {PTZ_RIGHT, 0, 4, 0, true, 24, 2, false},
            {PTZ_UP_LEFT, 0, 2, 0, true, 25, 1, false},
            {PTZ_UP_RIGHT, 0, 2, 0, true, 26, 1, false},
            {PTZ_DOWN_LEFT, 0, 2, 0, true, 27, 1, false},
            {PTZ_DOWN_RIGHT, 0, 2, 0, true, 28, 1, false},
            {PTZ_ZOOM_IN, 0, 2, 0, true, 11, 1, false},
            {PTZ_ZOOM_OUT, 0, 2, 0, true, 12, 1, false},
            {PTZ_FOCUS_NEAR, 0, 2, 0, true, 13, 1, false},
            {PTZ_FOCUS_FAR, 0, 2, 0, true, 14, 1, false},
            {PTZ_IRIS_OPEN, 0, 2, 0, true, 15, 1, false},
            {PTZ_IRIS_CLOSE, 0, 2, 1, true, 16, 1, true},
            {PTZ_SET_PRESET, 0, 5, 0, true, 8, 5, false},
            {PTZ_GOTO_PRESET, 0, 5, 0, true, 39, 5, false},
            {PTZ_GOTO_PRESET, 0, 6, 0, false, 39, 6, false},   // never set: the device refuses
            {PTZ_CLEAR_PRESET, 0, 5, 0, true, 9, 5, false},
            {PTZ_AUTO_PAN_START, 0, 2, 1, true, 29, 1, false},
            {PTZ_AUTO_PAN_STOP, 0, 2, 0, true, 29, 1, true},
            {PTZ_AUX_ON, 1, 2, 1, true, 3, 1, false},
            {PTZ_AUX_ON, 0, 2, 1, true, 2, 1, false},
            {PTZ_AUX_OFF, 1, 2, 0, true, 3, 1, true},
            {PTZ_PATTERN_RECORD_START, 0, 0, 0, true, 34, 0, false},
            {PTZ_PATTERN_RECORD_STOP, 0, 0, 0, true, 35, 0, false},
            {PTZ_PATTERN_RUN, 0, 0, 0, true, 36, 0, false},
            {PTZ_PATTERN_STOP, 0, 0, 0, true, 36, 0, true},     // a pattern stop, not a tilt
            {PTZ_RUN_CRUISE, 3, 0, 0, true, 37, 3, false},
            {PTZ_RUN_CRUISE, 3, 0, 1, true, 38, 3, false},
            {PTZ_GET_PRESETS, 0, 0, 0, false, -1, 0, false},
            {PTZ_CLEAR_CRUISE, 0, 0, 0, false, -1, 0, false},
            {PTZ_SET_LEFT_LIMIT, 0, 0, 0, false, -1, 0, false},
            {PTZ_SET_RIGHT_LIMIT, 0, 0, 0, false, -1, 0, false},
            {PTZ_LINE_SCAN_START, 0, 0, 0, false, -1, 0, false},
            {PTZ_LINE_SCAN_STOP, 0, 0, 0, false, -1, 0, false},
            {PTZ_LAMP, 0, 0, 0, false, -1, 0, false},
            {99, 0, 0, 0, false, -1, 0, false},
        };
        for (const Row& row : rows) {
            const QString what = QString("code %1 speed %2").arg(row.code).arg(row.speed);
            // Taken afresh for each row, so that exactly one new request, or none, can be tied to
            // this call.
            const int before = ptzCount("dvr");
            PtzParam p{};
            p.route = row.route;
            p.speed = row.speed;
            p.stop = uint8_t(row.stop);
            QCOMPARE(EXP(Ravn_SendPtzCtrl)(m_dvr, 0, row.code, &p, nullptr, 0, 0), row.ok);
            // Here the adapter itself refuses the code. The call to preset 6 also returns false,
            // but it has a cmd, because that request does reach the device and is refused there.
            if (row.cmd < 0) {
                QVERIFY2(ptzCount("dvr") == before, qPrintable(what));
                continue;
            }
            QVERIFY2(ptzCount("dvr") == before + 1, qPrintable(what));
            const Json::Value e = lastPtz("dvr");
            QVERIFY2(e["cmd"].asInt() == row.cmd, qPrintable(what));
            QVERIFY2(e["v1"].asInt() == row.v1, qPrintable(what));
            QVERIFY2(e["stop"].asBool() == row.stopOut, qPrintable(what));
            QVERIFY2(e["channel"].asInt() == 0, qPrintable(what));
        }

        // Cruise points: three calls, or one when the first fails.
        struct Point { int route, index, preset, dwell, speed; };
        // A point's preset travels in the speed field and its travel speed in pointSpeed. The
        // three requests are 30 for the preset, 31 for the dwell and 32 for the speed. The caller
        // counts points from 0 and the device from 1, so index 1 goes out as 2. These points stay
        // on the device and are read back below.
        for (const Point& pt : {Point{1, 0, 5, 7, 3}, Point{1, 1, 6, 8, 4}, Point{2, 0, 9, 1, 2}}) {
            PtzParam p{};
            p.route = pt.route;
            p.pointIndex = pt.index;
            p.speed = pt.preset;
            p.dwell = pt.dwell;
            p.pointSpeed = pt.speed;
            const int before = ptzCount("dvr");
            QVERIFY(EXP(Ravn_SendPtzCtrl)(m_dvr, 0, PTZ_ADD_CRUISE_POINT, &p, nullptr, 1, 0));
            const Json::Value j = status("dvr")["ptz"];
            QCOMPARE(int(j.size()), before + 3);
            QCOMPARE(j[before]["cmd"].asInt(), 30);
            QCOMPARE(j[before]["v2"].asInt(), pt.index + 1);
            QCOMPARE(j[before]["v3"].asInt(), pt.preset);
            QCOMPARE(j[before + 1]["cmd"].asInt(), 31);
            QCOMPARE(j[before + 1]["v3"].asInt(), pt.dwell);
            QCOMPARE(j[before + 2]["cmd"].asInt(), 32);
            QCOMPARE(j[before + 2]["v3"].asInt(), pt.speed);
        }
        {
            PtzParam p{};
            p.route = 0;  // no such route: the device refuses the first call
            p.speed = 5;
            const int before = ptzCount("dvr");
            QVERIFY(!EXP(Ravn_SendPtzCtrl)(m_dvr, 0, PTZ_ADD_CRUISE_POINT, &p, nullptr, 1, 0));
            // Only the refused first request is logged; the dwell and speed requests must not
            // follow for a point that was not accepted.
            QCOMPARE(ptzCount("dvr"), before + 1);
        }
        // Room for 32 cruise records of 2372 bytes. The 0xEE filling makes bytes the adapter
        // leaves unwritten differ from the small numbers and zeros expected below.
        std::vector<uint8_t> cruises(32 * 2372, 0xEE);
        PtzParam p{};
        QVERIFY(EXP(Ravn_SendPtzCtrl)(m_dvr, 0, PTZ_GET_CRUISES, &p, cruises.data(), 1, 1));
        // In each record byte 9 is the route number and byte 10 its count of points. The points
        // begin at byte 12, 37 bytes apart, with the index from 0 at +1, the preset at +2, the
        // speed at +3 and the dwell at +4. The first point added above, {1, 0, 5, 7, 3}, thus
        // reads 0, 5, 3, 7.
        const uint8_t* r1 = cruises.data();
        QCOMPARE(int(r1[9]), 1);
        QCOMPARE(int(r1[10]), 2);
        QCOMPARE(int(r1[12 + 1]), 0);
        QCOMPARE(int(r1[12 + 2]), 5);
        QCOMPARE(int(r1[12 + 3]), 3);
        QCOMPARE(int(r1[12 + 4]), 7);
        QCOMPARE(int(r1[12 + 37 + 1]), 1);
        QCOMPARE(int(r1[12 + 37 + 2]), 6);
        const uint8_t* r2 = cruises.data() + 2372;
        QCOMPARE(int(r2[9]), 2);
        QCOMPARE(int(r2[10]), 1);
        QCOMPARE(int(r2[12 + 2]), 9);
        // Route 3 has no points, yet its record must still be filled in with its number and a
        // count of 0.
        const uint8_t* r3 = cruises.data() + 2 * 2372;
        QCOMPARE(int(r3[9]), 3);
        QCOMPARE(int(r3[10]), 0);
        {
            PtzParam q{};
            q.route = 1;
            QVERIFY(EXP(Ravn_SendPtzCtrl)(m_dvr, 0, PTZ_DEL_CRUISE_POINT, &q, nullptr, 1, 0));
            QCOMPARE(lastPtz("dvr")["cmd"].asInt(), 33);
        }
        // No live stream on the channel, or a stopped one: no call.
        QVERIFY(EXP(Ravn_StopRealPlay)(live, 0, 0));
        const int before = ptzCount("dvr");
        // Cleared because the same block was used to read the cruises. Channel 0 has just lost its
        // stream and channel 1 has none open, so both calls must stop inside the adapter.
        p = PtzParam{};
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(m_dvr, 0, PTZ_UP, &p, nullptr, 0, 0));
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(m_dvr, 1, PTZ_UP, &p, nullptr, 0, 0));
        QCOMPARE(ptzCount("dvr"), before);
    }

    void recordSearch()
    {
        // 75 one-minute files two hours back, on caller channel 4 (IP channel 33).
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        // Rounded down to a whole minute, because the recordings are 60 s long: a window of 75 *
        // 60 s from a file boundary holds exactly 75 of them.
        const int64_t start = (now - 3 * 3600) / 60 * 60;
        // A count of -1 asks only for at least one file, and an empty set of types leaves the
        // types unchecked.
        struct Row { int type; int max; int count; std::set<int> types; };
        // The second row has the same window but a limit of 50, so 50 of the 75 files come back.
        // The single-type rows show how the caller's filter relates to the type numbers in the
        // results.
        const Row rows[] = {
            {RECTYPE_ALL, 320, 75, {1, 2, 3, 4}},
            {RECTYPE_ALL, 50, 50, {}},
            {RECTYPE_NORMAL, 320, -1, {3}},
            {RECTYPE_MOTION, 320, -1, {2}},
            {RECTYPE_ALARM, 320, -1, {1}},
            {RECTYPE_MANUAL, 320, -1, {4}},
        };
        for (const Row& row : rows) {
            Recorder r;
            RecordQuery q;
            std::memset(&q, 0, sizeof q);
            q.login = m_dvr;
            // The caller's own number, which the adapter has to copy into every file it reports.
            q.deviceId = 42;
            q.channel = 4;
            q.startTime = int32_t(start);
            q.endTime = int32_t(start + 75 * 60);
            q.recordType = row.type;
            q.maxEntries = row.max;
            int32_t rc;
            QElapsedTimer t;
            t.start();
            // Only one search runs at a time, and the worker of the previous one may still be
            // finishing after its callback, so -1 is retried for up to 5 s.
            while ((rc = EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &r)) == -1 && t.elapsed() < 5000)
                QTest::qWait(5);
            QCOMPARE(rc, 0);
            // A return of 0 only means the search was accepted. Its result comes later through the
            // callback, so r must live until then.
            QVERIFY(r.waitFor([&] { return r.searches > 0; }, 15000));
            if (row.count >= 0)
                QCOMPARE(r.searchCount, row.count);
            QVERIFY(r.searchCount > 0);
            std::set<int> seen;
            for (const RecordFileInfo& f : r.files) {
                QCOMPARE(f.deviceId, 42);
                QCOMPARE(int(f.channel), 4);
                QVERIFY(f.endTime > f.startTime);
                QVERIFY(QByteArray(f.fileName).startsWith("/mnt/hd0/ch04_"));
                seen.insert(f.recordType);
            }
            if (!row.types.empty())
                QCOMPARE(seen, row.types);
        }
        // A search while one runs: -1. Then an unknown login: -1 through the callback.
        const int32_t slow = login("slow");
        QVERIFY(slow);
        Recorder a, b;
        RecordQuery q;
        std::memset(&q, 0, sizeof q);
        q.login = slow;
        q.startTime = int32_t(start);
        q.endTime = int32_t(start + 600);
        q.maxEntries = 320;
        // The search before has answered; its worker ends just after its
        // answer (seen refused once on two cores): the new one starts once
        // it has.
        QElapsedTimer ended;
        ended.start();
        int32_t first = -1;
        while ((first = EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &a)) != 0 && ended.elapsed() < 5000)
            QTest::qWait(10);
        QCOMPARE(first, 0);
        // Refused while the search on "slow" is still polling. Recorder b gets nothing from this
        // call and is used again below.
        QCOMPARE(EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &b), -1);
        QVERIFY(a.waitFor([&] { return a.searches > 0; }, 15000));
        QVERIFY(a.searchCount > 0);
        // Changed only after the running search has delivered its result.
        q.login = 1999;
        QElapsedTimer t;
        t.start();
        int32_t rc;
        // An unknown login is not refused here: the call is accepted with 0 and the failure
        // arrives as a count of -1 in the callback.
        while ((rc = EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &b)) == -1 && t.elapsed() < 5000)
            QTest::qWait(5);
        QCOMPARE(rc, 0);
        QVERIFY(b.waitFor([&] { return b.searches > 0; }, 15000));
        QCOMPARE(b.searchCount, -1);
        EXP(Ravn_Logout)(slow);
    }

    // A search on "short": its recordings of 4 s.
    std::vector<RecordFileInfo> shortFiles(int32_t loginHandle)
    {
        // Although it is declared among the slots, Qt Test does not run this as a test, because it
        // takes an argument and returns a value.
        Recorder r;
        RecordQuery q;
        std::memset(&q, 0, sizeof q);
        q.login = loginHandle;
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        // A window of 100 s that ends 20 s ago. It spans about 25 recordings of 4 s, of which at
        // most 10 are returned.
        q.startTime = int32_t(now - 120);
        q.endTime = int32_t(now - 20);
        q.maxEntries = 10;
        QElapsedTimer t;
        t.start();
        while (EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &r) == -1 && t.elapsed() < 5000)
            QTest::qWait(5);
        // The outcome of the wait is not reported: after a timeout the list is returned as it
        // stands, so callers check its size first.
        r.waitFor([&] { return r.searches > 0; }, 15000);
        return r.files;
    }

    void playbackByNameAndTime()
    {
        const int32_t sh = login("short");
        QVERIFY(sh);
        const std::vector<RecordFileInfo> files = shortFiles(sh);
        // The first file is played by its record and the second by its times.
        QVERIFY(files.size() >= 2);
        Recorder r;
        const int32_t play = EXP(Ravn_PlaybackByRecordFile)(sh, 0, &files[0], &onPos, &onData, &r);
        QVERIFY(play >= 1000);
        QVERIFY(r.waitFor([&] { return r.data > 10; }, 15000));
        // Speed per playback, either way; a download handle has none.
        QVERIFY(EXP(Ravn_PlaybackControl)(play, 1, 1, 0, 0));
        QVERIFY(EXP(Ravn_PlaybackControl)(play, 0, 1, 0, 0));
        // A speed no device plays is refused, and the playback keeps its own.
        const std::pair<int32_t, int32_t> beyond[] = {{1, 5}, {0, 5}, {1, -1}, {0, -1}};
        for (const auto& ask : beyond)
            QVERIFY2(!EXP(Ravn_PlaybackControl)(play, ask.first, ask.second, 0, 0),
                     qPrintable(QString("(%1, %2)").arg(ask.first).arg(ask.second)));
        QCOMPARE(status("short")["playbacks"].size(), 1u);
        // The second argument picks faster (1) or slower (0) and the third the step. The last
        // accepted request was (0, 1), half speed, so 0.5 shows that the four refused ones changed
        // nothing. A step of 0 returns to normal speed.
        QCOMPARE(status("short")["playbacks"][0]["speed"].asDouble(), 0.5);
        QVERIFY(EXP(Ravn_PlaybackControl)(play, 1, 0, 0, 0));
        QCOMPARE(status("short")["playbacks"][0]["speed"].asDouble(), 1.0);
        QVERIFY(EXP(Ravn_PausePlayback)(play, 0, 0, true));
        // Data already on its way may still arrive after the pause, so the count is taken only
        // after 200 ms. In the next 300 ms a running playback would bring about seven frames,
        // against the two calls allowed here.
        QTest::qWait(200);
        const int paused = r.data;
        QTest::qWait(300);
        QVERIFY(r.data - paused <= 2);
        QVERIFY(EXP(Ravn_PausePlayback)(play, 0, 0, false));
        QVERIFY(r.waitFor([&] { return r.data > paused + 10; }, 15000));
        // Seek by file position (KiB): to the middle.
        QVERIFY(EXP(Ravn_SeekPlayBack)(play, -1, files[0].sizeKiB / 2, 0, 0));
        // Position and end are reported: -1 once at the end.
        QVERIFY(r.waitFor([&] { for (auto& p : r.positions) if (p.second == -1) return true; return false; }, 20000));
        QCOMPARE(r.count(-1), 1);
        {
            // The callback appends to this list on another thread. The first number of each report
            // is the total, which is the file's size in KiB for playback by file.
            std::lock_guard<std::mutex> l(r.mu);
            for (auto& p : r.positions)
                QCOMPARE(p.first, files[0].sizeKiB);
        }
        QVERIFY(EXP(Ravn_StopPlayback)(play, 0, 0));
        // The first stop gave the handle back, so the second finds no playback under it.
        QVERIFY(!EXP(Ravn_StopPlayback)(play, 0, 0));

        Recorder t;
        const int32_t byTime = EXP(Ravn_PlaybackByTime)(sh, 0, files[1].startTime, files[1].endTime, &onPos, &onData,
                                                        &t, 0);
        QVERIFY(byTime);
        QVERIFY(t.waitFor([&] { return t.data > 5; }, 15000));
        // Seeking takes a time or a position in KiB, with -1 for the one not used. The two calls
        // show that the time may be a small offset from the start or an absolute time.
        QVERIFY(EXP(Ravn_SeekPlayBack)(byTime, 2, -1, 0, 0));                    // an offset in seconds
        QVERIFY(EXP(Ravn_SeekPlayBack)(byTime, files[1].startTime + 1, -1, 0, 0)); // a time of day
        QVERIFY(t.waitFor([&] { for (auto& p : t.positions) if (p.second == -1) return true; return false; }, 20000));
        QCOMPARE(t.count(-1), 1);
        // For playback by time the total is the length in seconds, here 4, and not a size.
        QCOMPARE(t.positions.front().first, files[1].endTime - files[1].startTime);
        // The refusal must leave the playback running, since the stop on the next line still has
        // to succeed.
        QVERIFY(!EXP(Ravn_StopDownLoad)(byTime, 0, 0));  // not a download
        QVERIFY(EXP(Ravn_StopPlayback)(byTime, 0, 0));
        EXP(Ravn_Logout)(sh);
    }

    void downloadsEqualTheRecording()
    {
        const int32_t sh = login("short");
        QVERIFY(sh);
        const std::vector<RecordFileInfo> files = shortFiles(sh);
        QVERIFY(!files.empty());
        QTemporaryDir dir;
        const QString a = dir.filePath("a.h264"), b = dir.filePath("b.h264");
        // Two downloads of the same recording run side by side, each with its own recorder and
        // file, so data that strayed from one into the other would make the files differ.
        Recorder ra, rb;
        const int32_t da = EXP(Ravn_DownLoadByRecordFile)(sh, 0, &files[0], qPrintable(a), &onPos, &ra);
        const int32_t db = EXP(Ravn_DownLoadByRecordFile)(sh, 0, &files[0], qPrintable(b), &onPos, &rb);
        QVERIFY(da && db && da != db);
        QVERIFY(!EXP(Ravn_PlaybackControl)(da, 1, 1, 0, 0));
        auto ended = [](Recorder& r) { for (auto& p : r.positions) if (p.second == -1) return true; return false; };
        QVERIFY(ra.waitFor([&] { return ended(ra); }, 30000));
        QVERIFY(rb.waitFor([&] { return ended(rb); }, 30000));
        // Gives a second end report time to arrive, so that the counts below would catch it.
        QTest::qWait(100);
        QCOMPARE(ra.count(-1), 1);
        QCOMPARE(rb.count(-1), 1);
        // Downloads report progress against a fixed total of 100, unlike playback, whose total is
        // a size or a length.
        for (auto& p : ra.positions)
            QCOMPARE(p.first, 100);
        // A finished download keeps its handle until it is stopped, so these stops still succeed
        // after the end was reported.
        QVERIFY(EXP(Ravn_StopDownLoad)(da, 0, 0));
        QVERIFY(EXP(Ravn_StopDownLoad)(db, 0, 0));
        QFile fa(a), fb(b);
        QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
        const QByteArray bytes = fa.readAll();
        QCOMPARE(bytes, fb.readAll());
        // The recording: 4 s of 25 frames a second, a key frame first with
        // the recording's start time, as devsim serves it.
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
        // Walks the file from header to header. Each step moves on by header and payload length,
        // so at only meets the file size exactly when no frame is cut short and nothing lies
        // between frames.
        size_t at = 0;
        int frames = 0;
        while (at < size_t(bytes.size())) {
            streamframe::HeaderInfo h{};
            QVERIFY(streamframe::parseHeader(p + at, size_t(bytes.size()) - at, h));
            if (frames == 0) {
                QCOMPARE(int(h.kind), int(streamframe::FRAME_KEY));
                const auto t = streamframe::unpackTime(h.packedTime);
                // Converted to local time, because the frame header carries a wall-clock time and
                // not seconds since the epoch.
                const QDateTime st = QDateTime::fromSecsSinceEpoch(files[0].startTime);
                QCOMPARE(t.hour, st.time().hour());
                QCOMPARE(t.minute, st.time().minute());
                QCOMPARE(t.second, st.time().second());
            }
            at += h.headerSize + h.payloadLength;
            ++frames;
        }
        QCOMPARE(at, size_t(bytes.size()));
        QCOMPARE(frames, 4 * 25);
        // The listed size is rounded up to whole KiB: 1024 bytes count as 1 and 1025 as 2.
        QCOMPARE(int((bytes.size() + 1023) / 1024), files[0].sizeKiB);
        EXP(Ravn_Logout)(sh);
    }

    void alarmsToTheirLogin()
    {
        const int32_t nvr = login("nvr");
        // A second session on the device where m_dvr is logged in. An alarm from "dvr" could
        // therefore be credited to either handle, and only m_dvr is right.
        const int32_t extra = login("dvr", LOGIN_EXTRA_SESSION);
        QVERIFY(nvr && extra);
        struct Row { const char* device; int channel; const char* kind; int type; int32_t login; };
        // Channels count from 0, as the caller sees them. A sensor input and a full disk are both
        // reported as DEVMSG_ALARM_SENSOR.
        const Row rows[] = {
            {"dvr", 2, "motion", DEVMSG_MOTION, m_dvr},       // the normal login, not the extra session
            {"dvr", 3, "videoLoss", DEVMSG_VIDEO_LOST, m_dvr},
            {"dvr", 0, "tampering", DEVMSG_SHELTER, m_dvr},
            {"dvr", 1, "input", DEVMSG_ALARM_SENSOR, m_dvr},
            {"dvr", 1, "diskFull", DEVMSG_ALARM_SENSOR, m_dvr},
            {"nvr", 20, "motion", DEVMSG_MOTION, nvr},         // 24 channels: the byte form
        };
        for (const Row& row : rows) {
            size_t before;
            {
                // The list is shared with the library's callback thread. Its size before the alarm
                // is the index at which the new message will appear, so it must be read before the
                // alarm is raised.
                std::lock_guard<std::mutex> l(m_events.mu);
                before = m_events.messageLogins.size();
            }
            Json::Value ev;
            ev["channel"] = row.channel;
            ev["kind"] = row.kind;
            ev["on"] = true;
            QCOMPARE(control("alarm", row.device, ev)["code"].asInt(), 0);
            QVERIFY(m_events.waitFor([&] { return m_events.messageLogins.size() > before; }, 10000));
            std::lock_guard<std::mutex> l(m_events.mu);
            QCOMPARE(m_events.messageLogins[before], row.login);
            QCOMPARE(m_events.messageTypes[before], row.type);
            // A message carries 32 channel states whatever the size of the device, and only the
            // channel that raised the alarm may be set.
            QCOMPARE(int(m_events.states[before].size()), 32);
            for (int i = 0; i < 32; ++i)
                QCOMPARE(int(m_events.states[before][size_t(i)]), i == row.channel ? 1 : 0);
        }
        // Only the normal session's messages reached the caller.
        QTest::qWait(200);
        {
            // m_events has been collecting since the library was loaded, so this goes over every
            // message of the run and not just the last few.
            std::lock_guard<std::mutex> l(m_events.mu);
            for (int32_t who : m_events.messageLogins)
                QVERIFY(who != extra);
        }
        EXP(Ravn_Logout)(extra);
        EXP(Ravn_Logout)(nvr);
    }

    void talkClockAndDiscovery()
    {
        Recorder r;
        const int32_t talk = EXP(Ravn_StartTalk)(m_dvr, nullptr, &onTalk, &r);
        // Talk handles are only required to be positive here, not to come from the range that
        // starts at 1000.
        QVERIFY(talk >= 1);
        const std::vector<char> samples(320, 0x55);
        QVERIFY(EXP(Ravn_SendTalkData)(talk, samples.data(), int32_t(samples.size())));
        QTRY_VERIFY_WITH_TIMEOUT(r.talkBytes > 0, 10000);
        // Checks the other direction: the simulator counts the bytes it received, and at least the
        // 320 sent must have arrived.
        QTRY_VERIFY_WITH_TIMEOUT(status("dvr")["talkBytesIn"].asInt() >= 320, 10000);
        QVERIFY(EXP(Ravn_StopTalk)(talk, 0));
        QCOMPARE(EXP(Ravn_StartTalk)(1999, nullptr, &onTalk, &r), 0);

        // The scenario starts this clock at -3600 s, so adding 3600 should give about 0. Two
        // seconds are allowed for rounding and for the time the calls take.
        QVERIFY(std::abs(status("dvr")["clockOffset"].asInt64() + 3600) <= 2);
        QVERIFY(EXP(Ravn_SynDeviceTime)(m_dvr));
        QVERIFY(std::abs(status("dvr")["clockOffset"].asInt64()) <= 2);

        // The search call takes no buffer size, so the caller must provide room for the full 100
        // records.
        std::vector<SearchResultRecord> found(100);
        int32_t count = 0;
        QVERIFY(EXP(Ravn_SearchDevice)(found.data(), &count, 1500));
        QCOMPARE(count, 100);  // six devices and 110 answer-only entries: the first 100
        std::map<std::string, int> kinds;
        for (int i = 0; i < count; ++i) {
            const SearchResultRecord& e = found[size_t(i)];
            QCOMPARE(e.adapterType, 1);
            QCOMPARE(QByteArray(e.user), QByteArray("admin"));
            QCOMPARE(QByteArray(e.password), QByteArray("80736"));
            // Discovery has to report the same kinds as the logins in loginsAndKinds. A device
            // missing from the list would read as 0 in this map and fail the comparisons below.
            kinds[e.name] = e.deviceKind;
        }
        QCOMPARE(kinds["dvr"], 1);
        QCOMPARE(kinds["nvr"], 4);
        QCOMPARE(kinds["ipc"], 2);
        QCOMPARE(kinds["short"], 4);
        for (int i = 0; i < count; ++i)
            if (QByteArray(found[size_t(i)].name) == "ipc") {
                QCOMPARE(QByteArray(found[size_t(i)].address), QByteArray("127.0.0.1"));
                QCOMPARE(found[size_t(i)].port, int32_t(m_sim.devicePort("ipc")));
            }
    }

    void devsimRefusesWrongTypes()
    {
        // The simulator's Peregrine requests with members of the wrong type:
        // an error answer, the connection stays.
        simlink::Link l;
        // Talks to the simulator directly, without the adapter, which would not send such
        // requests.
        QVERIFY(l.open("127.0.0.1", m_sim.devicePort("ipc"), 2000, {}));
        // Logs in first, so that the refusals below are due to the wrong types and not to a
        // missing login.
        Json::Value req;
        req["op"] = "login";
        req["user"] = "admin";
        req["password"] = "pw";
        QCOMPARE(l.request(req, nullptr, 5000), 0);
        const char* bad[] = {
            R"({"op":"ptz","channel":"zero","cmd":21})",
            R"({"op":"ptz","channel":0,"cmd":[21]})",
            R"({"op":"ptz.cruise","channel":0,"route":"one"})",
            R"({"op":"record.find","channel":0,"start":"yesterday","end":0})",
            R"({"op":"record.find","channel":{},"start":0,"end":1})",
        };
        for (const char* text : bad) {
            Json::Value r;
            Json::Reader().parse(text, r);
            // Each request goes over the same connection, so one that was dropped after a bad
            // request would already show at the next.
            QCOMPARE(l.request(r, nullptr, 5000), -5);
        }
        // A well-formed request afterwards proves that the connection and its login are still
        // usable.
        Json::Value ok;
        ok["op"] = "ptz.cruise";
        ok["channel"] = 0;
        ok["route"] = 1;
        Json::Value rep;
        QCOMPARE(l.request(ok, &rep, 5000), 0);
        QVERIFY(rep["points"].isArray());
    }

    void discoveryPasswordIsASetting()
    {
        // A copy of the adapter's folder in a program tree of its own, whose
        // ../User/Config.ini sets the factory password of found devices.
        QTemporaryDir tree;
        // The adapter finds its settings relative to its own place on disk, so the tree repeats
        // the bin/SDK/Osprey and User folders.
        QVERIFY(QDir().mkpath(tree.filePath("bin/SDK/Osprey")) && QDir().mkpath(tree.filePath("User")));
        for (const char* f : {"libOsprey.so", "libPeregrineNet.so", "libPeregrineScan.so"})
            QVERIFY(QFile::copy(QString(VANTOR_DIST_DIR "/bin/SDK/Osprey/") + f,
                                tree.filePath(QString("bin/SDK/Osprey/") + f)));
        QFile ini(tree.filePath("User/Config.ini"));
        // Written and closed before the library is loaded, so the setting is in place when the
        // adapter looks for it.
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Osprey]\nDiscoveryPassword=s3t-by-site\n");
        ini.close();
        // Loaded from another path, and so from another file, this is a second library with its
        // own state and not the one already in use. Its functions are fetched through this handle,
        // because EXP would reach the first one.
        void* copy = dlopen(qPrintable(tree.filePath("bin/SDK/Osprey/libOsprey.so")), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(copy, dlerror());
        auto init = reinterpret_cast<PFN_Ravn_InitSDK>(dlsym(copy, "Ravn_InitSDK"));
        auto search = reinterpret_cast<PFN_Ravn_SearchDevice>(dlsym(copy, "Ravn_SearchDevice"));
        QVERIFY(init && search);
        QVERIFY(init(1));
        std::vector<SearchResultRecord> found(100);
        int32_t count = 0;
        QVERIFY(search(found.data(), &count, 800));
        QVERIFY(count > 0);
        for (int i = 0; i < count; ++i)
            QCOMPARE(QByteArray(found[size_t(i)].password), QByteArray("s3t-by-site"));
        // The copy stays loaded: it shares the device library (one per
        // process, by its name) with the adapter of the other tests.
    }

    void reconnectKeepsLiveAndReportsNoDisconnection()
    {
        // Static because a lambda passed as a plain function pointer can capture nothing.
        static std::atomic<int> disconnects{0};
        auto onDisconnect = [](int32_t, const char*, int32_t, void*) { ++disconnects; };
        EXP(Ravn_SetMessageCallback)(MSGCB_DISCONNECT, reinterpret_cast<void*>(+onDisconnect), nullptr);
        // RTLD_NOLOAD returns a handle only if the library is already in the process, which makes
        // sure the setting below changes the copy the adapter uses. It also adds a reference,
        // which dlclose gives back at the end.
        void* net = dlopen(VANTOR_DIST_DIR "/bin/SDK/Osprey/libPeregrineNet.so", RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(net);
        auto setReconnect = reinterpret_cast<PFN_PGN_SetReconnect>(dlsym(net, "PGN_SetReconnect"));
        QVERIFY(setReconnect);
        setReconnect(300, 1);  // the adapter asked for 30 s; a test does not wait that long
        // Static so that a stream left running by a failed check does not write into a recorder
        // that is gone.
        static Recorder r;
        int32_t error = 0;
        const int32_t s = EXP(Ravn_StartRealPlay)(m_dvr, 1, STREAM_SUB, 0, &onData, &r, &error);
        QVERIFY(s);
        QVERIFY(r.waitFor([&] { return r.data > 10; }, 15000));
        QCOMPARE(control("drop", "dvr")["code"].asInt(), 0);
        const int atDrop = r.data;
        // Asking for more than 50 further calls, and not just one, keeps data that was already
        // under way at the drop from passing for a stream that came back.
        QVERIFY(r.waitFor([&] { return r.data > atDrop + 50; }, 30000));  // the stream came back
        QVERIFY(EXP(Ravn_StopRealPlay)(s, 0, 0));
        QCOMPARE(disconnects.load(), 0);
        // The setting belongs to the shared device library, so the 30 s are restored. This comes
        // before dlclose because the function pointer was obtained through that handle.
        setReconnect(30000, 1);
        dlclose(net);
    }

    // Runs after the last test even if some have failed, and hands over the one login that was
    // kept open.
    void cleanupTestCase() { finishAdapter({m_dvr}); }
};

// No window system is needed, but the application object is, since qWait and the QTRY checks run
// its event loop. The class is defined in this .cpp file, so its moc output has to be included
// below.
QTEST_GUILESS_MAIN(TestOsprey)
#include "tst_osprey.moc"
