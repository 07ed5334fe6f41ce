// Harrier against a running devsim (kind "skylark"), loaded through the
// catalogue the build writes, every export then looked up by name as the main
// program does: logins and the alarm centre, live video re-framed at three
// picture sizes, PTZ, alarms, disconnection, discovery, the stubs and bad
// arguments.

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

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using adaptertest::AdapterFixture;
using adaptertest::Display;
using adaptertest::onDisplay;

namespace {

// The cameras' clocks run 73 hours behind: the raw time would not pass for
// the packed local time of the key-frame headers.
const char* kScenario = R"({
  "keepAliveTimeoutMs": 5000, "lanSearchPort": 0, "directoryPort": -1,
  "devices": [
    {"id": "hd", "kind": "skylark", "address": "127.0.0.11", "user": "admin", "password": "pw",
     "deviceType": "ipc", "channels": 1, "clockOffsetSeconds": -262800, "skylark": {"leadFrames": 2},
     "streams": {"main": {"width": 1920, "height": 1080, "fps": 5}, "sub": {"width": 176, "height": 144, "fps": 25}}},
    {"id": "qhd", "kind": "skylark", "address": "127.0.0.12", "user": "admin", "password": "pw",
     "deviceType": "ipc", "channels": 1, "clockOffsetSeconds": -262800, "skylark": {"leadFrames": 2},
     "streams": {"main": {"width": 2560, "height": 1440, "fps": 5}, "sub": {"width": 176, "height": 144, "fps": 25}}},
    {"id": "uhd", "kind": "skylark", "address": "127.0.0.13", "user": "admin", "password": "pw",
     "deviceType": "ipc", "channels": 1, "clockOffsetSeconds": -262800, "skylark": {"leadFrames": 2},
     "streams": {"main": {"width": 4096, "height": 2160, "fps": 5}, "sub": {"width": 176, "height": 144, "fps": 25}}},
    {"id": "cam", "kind": "skylark", "address": "127.0.0.14", "user": "admin", "password": "pw",
     "deviceType": "ipc", "channels": 1, "skylark": {"failStops": 1, "lanExtraAnswers": 110},
     "streams": {"main": {"width": 176, "height": 144, "fps": 25}, "sub": {"width": 176, "height": 144, "fps": 25}}},
    {"id": "gone", "kind": "skylark", "address": "127.0.0.15", "user": "admin", "password": "pw",
     "deviceType": "ipc", "channels": 1,
     "streams": {"main": {"width": 176, "height": 144, "fps": 25}, "sub": {"width": 176, "height": 144, "fps": 25}}}
  ]
})";

// One delivery of the live callback. The bytes are a deep copy, so they can still be checked after
// the stream has stopped.
struct Piece {
    int type;
    QByteArray bytes;
};

// The object behind the user pointer of the callbacks below, so it has to outlive the stream or
// search it was given to. The mutex guards what the callbacks write; player and port are read
// without it and must be set before the stream starts.
struct Recorder {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Piece> pieces;
    std::atomic<int> count{0};
    std::vector<int32_t> logins, types;
    std::vector<std::vector<char>> states;
    // -2 means that no callback has come yet, which keeps it apart from the -1 of a failed search
    // and from a count of 0.
    int searchCount = -2;
    int searches = 0;
    PlayerApi* player = nullptr;
    int port = -1;

    // The predicate runs with mu held, so it must read the fields directly. Calling something that
    // locks mu again, such as messages() on m_events, would deadlock. On a timeout the result is
    // the predicate's last answer.
    template <class P> bool waitFor(P p, int ms)
    {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::milliseconds(ms), p);
    }
};

void onData(int32_t, int32_t type, const char* data, int32_t length, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    // The player is fed before the lock is taken, so its work does not hold up a test thread that
    // waits on mu.
    if (r->player)
        r->player->InputData(r->port, data, length, type);
    std::lock_guard<std::mutex> l(r->mu);
    // Storing ends at 200 pieces to bound the memory of a long stream, while count goes on rising.
    // A wait for more than 200 must therefore look at count, not at pieces.
    if (r->pieces.size() < 200)
        r->pieces.push_back(Piece{type, QByteArray(data, length)});
    ++r->count;
    r->cv.notify_all();
}

void onMessage(int32_t login, int32_t type, const char* states, int32_t length, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> l(r->mu);
    // The three vectors grow together under one lock, so the same index in logins, types and
    // states describes one message.
    r->logins.push_back(login);
    r->types.push_back(type);
    r->states.emplace_back(states, states + length);
    r->cv.notify_all();
}

void onSearch(const RecordFileInfo*, int32_t count, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> l(r->mu);
    // The records themselves are ignored. The searches counter tells a waiter that a callback
    // came, whatever count it brought.
    r->searchCount = count;
    ++r->searches;
    r->cv.notify_all();
}

struct Disconnects {
    std::mutex mu;
    std::vector<std::pair<int32_t, std::string>> calls;
    int size()
    {
        std::lock_guard<std::mutex> l(mu);
        return int(calls.size());
    }
};
// A global, because onDisconnect is registered with a null user pointer and has no other way to
// reach its record.
Disconnects g_disconnects;

void onDisconnect(int32_t login, const char* address, int32_t port, void*)
{
    std::lock_guard<std::mutex> l(g_disconnects.mu);
    // A null address is stored as an empty text, since building a std::string from a null pointer
    // is undefined. An entry reads "address:port", the form dropGivesOneDisconnection compares
    // with.
    g_disconnects.calls.emplace_back(login, std::string(address ? address : "") + ":" + std::to_string(port));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and these depend on it. The
// library is loaded and its callbacks set in loadsThroughTheCatalogue, the login in m_cam is made
// by loginsAndTheAlarmCentre, and later slots use both. A slot that is moved or run alone may find
// neither.
class TestHarrier : public QObject, protected AdapterFixture
{
    Q_OBJECT

    Recorder m_events;
    // The one normal login of "cam" that stays open across the slots. It is 0 until
    // loginsAndTheAlarmCentre has run.
    int32_t m_cam = 0;

    // Counts sessions as the simulator sees them, independently of what the adapter claims about
    // its logins.
    int sessions(const char* device) { return status(device)["sessions"].asInt(); }
    int ptzCount(const char* device) { return int(status(device)["ptz"].size()); }

    QByteArray addressOf(const char* id)
    {
        // The order must match the addresses in kScenario, because the index gives the last
        // number: "cam" has index 3, and 11 + 3 = 14. An id that is not in the list gives an empty
        // address.
        const QByteArray ids[] = {"hd", "qhd", "uhd", "cam", "gone"};
        for (int i = 0; i < 5; ++i)
            if (ids[i] == id)
                return "127.0.0." + QByteArray::number(11 + i);
        return QByteArray();
    }
    int32_t login(const char* id, DeviceInfoRecord* out = nullptr, const char* password = "pw", int mode = 0)
    {
        DeviceInfoRecord info;
        std::memset(&info, 0, sizeof info);
        // With the rest zeroed and deviceKind at -1, a failed login that writes nothing leaves
        // channels 0 and deviceKind -1, and the tests of failing logins look for that.
        info.deviceKind = -1;
        const int32_t h = EXP(Ravn_LoginDevice)(addressOf(id).constData(), m_sim.devicePort(id), "admin", password,
                                                &info, mode);
        // Copied after a failed login too, so a caller can see whether the adapter touched the
        // record.
        if (out)
            *out = info;
        return h;
    }
    size_t messages()
    {
        // Takes m_events.mu itself, so it must not be called by code that already holds that lock.
        std::lock_guard<std::mutex> l(m_events.mu);
        return m_events.logins.size();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.start(kScenario), m_sim.stderrText().constData());
        // The scenario leaves lanSearchPort at 0, so the port in use has to be asked from the
        // running simulator. Without this variable the discovery tests would not be pointed at it.
        qputenv("VANTOR_SIM_LAN", QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("lan")));
    }

    void loadsThroughTheCatalogue()
    {
        CSdkManager manager([] { return binDir(); });
        loadThroughCatalogue(manager, 5, "Skylark", "Harrier/libHarrier.so", {});
        // A failed check inside a helper returns from the helper alone. Without this test the slot
        // would go on to call exports of a library that may not be loaded.
        if (QTest::currentTestFailed())
            return;
        // Passing the name as the message makes a failure say which export is missing.
        for (const char* n : {"Ravn_GetDevConfig", "Ravn_SetDevConfig", "RAVN_InitP2PServerAddress",
                              "Ravn_MakeKeyFrame", "Ravn_UnInitSDK", "Ravn_IoControl"})
            QVERIFY2(m_lib.resolve(n), n);
        // These names must stay unresolved. An export added under one of them would make this
        // check fail.
        for (const char* n : {"RAVN_SetConfigOverNet", "RAVN_AudioEnableSend", "RAVN_DownLoadByTime"})
            QVERIFY2(!m_lib.resolve(n), n);
        // Set once for the whole run: alarm messages land in m_events and disconnections in
        // g_disconnects, where later slots look for them. The third call passes a null callback,
        // which the adapter has to accept.
        EXP(Ravn_SetMessageCallback)(MSGCB_DEVICE_MESSAGE, reinterpret_cast<void*>(&onMessage), &m_events);
        EXP(Ravn_SetMessageCallback)(MSGCB_DISCONNECT, reinterpret_cast<void*>(&onDisconnect), nullptr);
        EXP(Ravn_SetMessageCallback)(MSGCB_STREAM_EVENT, nullptr, nullptr);
    }

    void loginsAndTheAlarmCentre()
    {
        DeviceInfoRecord info;
        m_cam = login("cam", &info);
        // The upper bound also matters to later slots, which use 987654 as a login that does not
        // exist.
        QVERIFY(m_cam > 0 && m_cam < 100000);
        QCOMPARE(info.channels, 1);
        QCOMPARE(info.deviceKind, 2);
        QCOMPARE(info.furtherCount, 1);
        // The login and the alarm centre's session.
        QTRY_COMPARE_WITH_TIMEOUT(sessions("cam"), 2, 5000);
        // A further session of the same camera: the alarm centre keeps its one.
        const int32_t extra = login("cam", nullptr, "pw", LOGIN_EXTRA_SESSION);
        QVERIFY(extra > 0 && extra != m_cam);
        QTRY_COMPARE_WITH_TIMEOUT(sessions("cam"), 3, 5000);
        QVERIFY(EXP(Ravn_Logout)(extra));  // the library's result
        QTRY_COMPARE_WITH_TIMEOUT(sessions("cam"), 2, 5000);
        // The handle was released by the logout above, so a second logout with it must fail.
        QVERIFY(!EXP(Ravn_Logout)(extra));
        // A failed login leaves nothing in the alarm centre and gives 0.
        DeviceInfoRecord untouched;
        // The record needs no initial values of its own, because login() overwrites it with its
        // preset record even when the call fails. The wrong password is the one thing that differs
        // from the login that succeeds below.
        QCOMPARE(login("gone", &untouched, "wrong"), 0);
        QCOMPARE(untouched.channels, 0);
        QCOMPARE(untouched.deviceKind, -1);
        QTRY_COMPARE_WITH_TIMEOUT(sessions("gone"), 0, 5000);
        const int32_t g = login("gone");
        QVERIFY(g > 0);
        // Here the normal login is the last one for the camera, so its logout must end the alarm
        // centre's session as well and bring the count from 2 to 0. Logging out the extra session
        // of "cam" left that session open.
        QTRY_COMPARE_WITH_TIMEOUT(sessions("gone"), 2, 5000);
        QVERIFY(EXP(Ravn_Logout)(g));
        QTRY_COMPARE_WITH_TIMEOUT(sessions("gone"), 0, 5000);
    }

    void liveReframedAtThreeSizes_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("byte4");
        QTest::addColumn<int>("byte6");
        QTest::addColumn<int>("byte7");
        // Bytes 6 and 7 match the low eight bits of width / 8 and height / 8. 1920 / 8 = 240 and
        // 1080 / 8 = 135 fit. 2560 / 8 = 320 leaves 64 with a carry of 1. 4096 / 8 = 512 leaves 0
        // with a carry of 2, and 2160 / 8 = 270 leaves 14 with a carry of 1. The carries match
        // byte 4: 0x02 + 0x10 = 0x12, and 0x02 + 0x20 + 0x40 = 0x62. So the rows cover no carry,
        // width alone, and both.
        QTest::newRow("1920x1080") << "hd" << 1920 << 1080 << 0x02 << 240 << 135;
        QTest::newRow("2560x1440") << "qhd" << 2560 << 1440 << 0x12 << 64 << 180;
        QTest::newRow("4096x2160") << "uhd" << 4096 << 2160 << 0x62 << 0 << 14;
    }

    void liveReframedAtThreeSizes()
    {
        QFETCH(QString, id);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, byte4);
        QFETCH(int, byte6);
        QFETCH(int, byte7);
        // Each row uses a camera of its own and logs out again, so the rows do not depend on each
        // other or on m_cam.
        const int32_t l = login(qPrintable(id));
        QVERIFY(l > 0);
        PlayerApi api;
        QVERIFY(api.load(PlayerApi::defaultPath()));
        Display d;
        // The player's port is opened and playing before the live stream starts, so the first key
        // frame is not lost to a closed port.
        QVERIFY(api.OpenStreamEx(7, 32 * 1024 * 1024, 0, &onDisplay, 1, &d));
        QVERIFY(api.StartPlay(7, 0));
        Recorder r;
        // Set before Ravn_StartRealPlay, because onData reads player and port without the lock as
        // soon as the first piece arrives.
        r.player = &api;
        r.port = 7;
        int32_t error = 12345;
        const int32_t s = EXP(Ravn_StartRealPlay)(l, 0, STREAM_MAIN, 0, &onData, &r, &error);
        QVERIFY(s > 0);
        // 24 pieces make 12 pairs of header and payload. The run has to be long enough to hold two
        // key frames, which the last check of this slot asks for.
        QVERIFY(r.waitFor([&] { return r.pieces.size() >= 24; }, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(d.frames >= 2, 30000);
        // The stream is stopped before the player's port is closed, because onData hands each
        // piece to that port for as long as the stream runs.
        QVERIFY(EXP(Ravn_StopRealPlay)(s, 0, 0));  // the library's result
        QCOMPARE(d.width.load(), width);
        QCOMPARE(d.height.load(), height);
        api.StopPlay(7);
        api.CloseStream(7);
        QVERIFY(EXP(Ravn_Logout)(l));

        std::lock_guard<std::mutex> lock(r.mu);
        // Header then payload; the first is a key frame although the camera began two frames early.
        const QDateTime deviceNow = QDateTime::currentDateTime().addSecs(-262800);
        int keys = 0;
        // Steps over whole pairs. The condition i + 1 < size leaves out a last header whose
        // payload was not recorded before the stop.
        for (size_t i = 0; i + 1 < r.pieces.size(); i += 2) {
            const Piece& h = r.pieces[i];
            const Piece& p = r.pieces[i + 1];
            // The size is checked before any byte is read through the raw pointer. Eight bytes is
            // the shorter of the two header forms, and the key-frame branch checks for 16 before
            // it reads further.
            QVERIFY(h.bytes.size() >= 8);
            QCOMPARE(p.type, 3);
            const auto* b = reinterpret_cast<const uint8_t*>(h.bytes.constData());
            QVERIFY(b[0] == 0 && b[1] == 0 && b[2] == 1);
            if (i == 0)
                QCOMPARE(int(b[3]), int(streamframe::FRAME_KEY));
            QVERIFY(b[3] != streamframe::FRAME_AUDIO);  // no audio reaches the caller
            // The two header forms differ in callback type and length: a key frame's header comes
            // with type 1 and 16 bytes, another video frame's with type 3 and 8 bytes. Payloads
            // have type 3 in both cases.
            if (b[3] == streamframe::FRAME_KEY) {
                ++keys;
                QCOMPARE(h.type, 1);
                QCOMPARE(h.bytes.size(), 16);
                QCOMPARE(int(b[4]), byte4);
                QCOMPARE(int(b[5]), 5);
                QCOMPARE(int(b[6]), byte6);
                QCOMPARE(int(b[7]), byte7);
                // The packed time stands at offset 8 and must be the camera's own clock. A header
                // stamped with this machine's time would be 73 hours off and fail the 10-second
                // tolerance, which is there for the seconds the streaming itself takes.
                const streamframe::PackedTime t = streamframe::unpackTime(streamframe::readLe32(b + 8));
                const QDateTime when(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
                QVERIFY2(std::abs(when.secsTo(deviceNow)) <= 10, qPrintable(when.toString(Qt::ISODate)));
                // The payload length stands at offset 12 in a key frame's header and at offset 4
                // in the short one. It must equal the size of the very next piece, which shows
                // that no payload is split over several callbacks.
                QCOMPARE(streamframe::readLe32(b + 12), uint32_t(p.bytes.size()));
            } else {
                QCOMPARE(int(b[3]), int(streamframe::FRAME_VIDEO));
                QCOMPARE(h.type, 3);
                QCOMPARE(h.bytes.size(), 8);
                QCOMPARE(streamframe::readLe32(b + 4), uint32_t(p.bytes.size()));
            }
        }
        // One key frame could be the opening one alone. The second shows that key frames in
        // mid-stream get the long header too.
        QVERIFY(keys >= 2);
    }

    void stopsAndRunningCallbacks()
    {
        // A stop from inside the stream's own callback returns.
        static PFN_Ravn_StopRealPlay stop = EXP(Ravn_StopRealPlay);
        static std::atomic<int> result{-1};
        static std::atomic<int> calls{0};
        auto inside = [](int32_t handle, int32_t, const char*, int32_t, void*) {
            // Just the first callback calls stop. result stays -1 until that stop has returned, so
            // a stop that waited for its own callback would deadlock and show up as a timeout in
            // the wait below.
            if (calls++ == 0)
                result = stop(handle, 0, 0) ? 1 : 0;
        };
        int32_t error = 0;
        const int32_t s = EXP(Ravn_StartRealPlay)(m_cam, 0, STREAM_SUB, 0, +inside, nullptr, &error);
        QVERIFY(s > 0);
        QTRY_VERIFY_WITH_TIMEOUT(result.load() != -1, 10000);
        QCOMPARE(result.load(), 1);
        // The stream has already ended from inside its callback, so stopping the same handle again
        // must fail.
        QVERIFY(!EXP(Ravn_StopRealPlay)(s, 0, 0));

        // A stop from another thread waits for the callback that runs.
        static std::atomic<bool> running{false};
        static std::atomic<int> entered{0};
        auto slow = [](int32_t, int32_t, const char*, int32_t, void*) {
            // At 25 frames a second a new frame is due every 40 ms, well within the 150 ms this
            // callback sleeps. The stop below therefore falls inside a running callback and cannot
            // pass by landing in a gap.
            running = true;
            ++entered;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            running = false;
        };
        const int32_t s2 = EXP(Ravn_StartRealPlay)(m_cam, 0, STREAM_SUB, 0, +slow, nullptr, &error);
        QVERIFY(s2 > 0);
        QTRY_VERIFY_WITH_TIMEOUT(running.load(), 10000);
        QVERIFY(EXP(Ravn_StopRealPlay)(s2, 0, 0));
        // If the stop returned without waiting for the callback, running would still be true here.
        QVERIFY(!running.load());
        // 200 ms is five frame intervals at 25 frames a second, so a stream that still delivered
        // would raise entered above this value.
        const int after = entered;
        QTest::qWait(200);
        QCOMPARE(entered.load(), after);
    }

    void ptzTable()
    {
        control("ptz.clear", "cam");
        struct Row {
            int code, speed;
            bool ok;
            int cmd, value, x, y, z;  // cmd -1: no call; x -99: no vector
        };
        // Directions turn the speed into a signed vector, x for left and right, y for up and down:
        // PTZ_DOWN at 5 gives (0, -5, 0). Zoom sends the signed speed as value and no vector.
        // Focus and iris send value 0, so the speed has no effect there. The last three codes are
        // refused without a call to the camera.
        const Row rows[] = {
            {PTZ_UP, 5, true, 1, 0, 0, 5, 0},
            {PTZ_DOWN, 5, true, 1, 0, 0, -5, 0},
            {PTZ_LEFT, 5, true, 1, 0, -5, 0, 0},
            {PTZ_RIGHT, 3, true, 1, 0, 3, 0, 0},
            {PTZ_ZOOM_IN, 5, true, 2, 5, -99, 0, 0},
            {PTZ_ZOOM_OUT, 5, true, 2, -5, -99, 0, 0},
            {PTZ_FOCUS_NEAR, 5, true, 6, 0, -99, 0, 0},
            {PTZ_FOCUS_FAR, 5, true, 7, 0, -99, 0, 0},
            {PTZ_IRIS_OPEN, 5, true, 3, 0, -99, 0, 0},
            {PTZ_IRIS_CLOSE, 5, true, 4, 0, -99, 0, 0},
            {PTZ_GOTO_PRESET, 5, false, -1, 0, 0, 0, 0},
            {PTZ_UP_LEFT, 5, false, -1, 0, 0, 0, 0},
            {PTZ_RUN_CRUISE, 5, false, -1, 0, 0, 0, 0},
        };
        for (const Row& row : rows) {
            const QString what = QString("code %1").arg(row.code);
            // Counting from here lets a row check that exactly one call was added, or none for a
            // refused code.
            const int before = ptzCount("cam");
            PtzParam p{};
            // Both fields get the same number, so these rows cannot tell which of the two the
            // adapter reads. The release below sets route alone.
            p.route = row.speed;
            p.speed = row.speed;
            QVERIFY2(EXP(Ravn_SendPtzCtrl)(m_cam, 0, row.code, &p, nullptr, 0, 0) == row.ok, qPrintable(what));
            const Json::Value j = status("cam")["ptz"];
            QVERIFY2(int(j.size()) == before + (row.cmd < 0 ? 0 : 1), qPrintable(what));
            if (row.cmd < 0)
                continue;
            const Json::Value& e = j[j.size() - 1];
            QVERIFY2(e["cmd"].asInt() == row.cmd, qPrintable(what));
            QVERIFY2(e["value"].asInt() == row.value, qPrintable(what));
            QVERIFY2(e["channel"].asInt() == 0, qPrintable(what));
            // -99 serves as the mark because 0 is a real component in most of the vectors.
            if (row.x == -99) {
                QVERIFY2(!e.isMember("vector"), qPrintable(what));
            } else {
                QVERIFY2(e["vector"].size() == 3, qPrintable(what));
                QVERIFY2(e["vector"][0].asInt() == row.x && e["vector"][1].asInt() == row.y
                             && e["vector"][2].asInt() == row.z,
                         qPrintable(what));
            }
        }
        // A release: 38, once more when refused, true, and the caller's stop byte cleared.
        const int before = ptzCount("cam");
        // A stop byte of 1 turns the direction code into a release. The scenario gives this camera
        // "failStops": 1, so the first release is logged twice, refused and repeated, and the next
        // one once. That is why the counts go to before + 2 and then before + 3.
        PtzParam p{};
        p.route = 5;
        p.stop = 1;
        QVERIFY(EXP(Ravn_SendPtzCtrl)(m_cam, 0, PTZ_UP, &p, nullptr, 0, 0));
        QCOMPARE(int(p.stop), 0);
        const Json::Value j = status("cam")["ptz"];
        QCOMPARE(int(j.size()), before + 2);
        QCOMPARE(j[before]["cmd"].asInt(), 38);
        QCOMPARE(j[before + 1]["cmd"].asInt(), 38);
        // The flag has to be set again, because the release above cleared it in the caller's
        // record.
        p.stop = 1;
        QVERIFY(EXP(Ravn_SendPtzCtrl)(m_cam, 0, PTZ_LEFT, &p, nullptr, 0, 0));
        QCOMPARE(ptzCount("cam"), before + 3);  // taken at once this time
        // A login without a PTZ controller: a release calls nothing.
        const int32_t other = login("cam", nullptr, "pw", LOGIN_EXTRA_SESSION);
        QVERIFY(other > 0);
        // With nothing sent, the call reports failure and leaves the stop byte at 1, so the caller
        // can see that the release was not carried out.
        p.stop = 1;
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(other, 0, PTZ_UP, &p, nullptr, 0, 0));
        QCOMPARE(int(p.stop), 1);
        QCOMPARE(ptzCount("cam"), before + 3);
        QVERIFY(EXP(Ravn_Logout)(other));
        // First a null parameter record with a good login, then a login that does not exist with a
        // good record, so each failure has a single cause.
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(m_cam, 0, PTZ_UP, nullptr, nullptr, 0, 0));
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(987654, 0, PTZ_UP, &p, nullptr, 0, 0));
    }

    void alarmsByAddress()
    {
        // A further session is live beside the normal one: alarms name the normal login.
        const int32_t extra = login("cam", nullptr, "pw", LOGIN_EXTRA_SESSION);
        QVERIFY(extra > 0);
        // When reported is false, type and state are not looked at.
        struct Row { const char* kind; bool on; bool reported; int type; int state; };
        // The two alarm kinds are switched on and off interleaved, so that ending one while the
        // other is still on must report the right type.
        const Row rows[] = {
            {"motion", true, true, DEVMSG_MOTION, 1},
            {"input", true, true, DEVMSG_ALARM_SENSOR, 1},
            {"motion", false, true, DEVMSG_MOTION, 0},
            {"tampering", true, false, 0, 0},
            {"input", false, true, DEVMSG_ALARM_SENSOR, 0},
        };
        for (const Row& row : rows) {
            // Taken before the event is raised. It is both the count to exceed and the index of
            // the new message.
            const size_t before = messages();
            Json::Value ev;
            ev["channel"] = 0;
            ev["kind"] = row.kind;
            ev["on"] = row.on;
            QCOMPARE(control("alarm", "cam", ev)["code"].asInt(), 0);
            if (!row.reported) {
                // Silence can only be checked by waiting: 300 ms without a new message counts as
                // not reported.
                QTest::qWait(300);
                QCOMPARE(messages(), before);
                continue;
            }
            // The predicate reads logins directly, because waitFor holds the lock that messages()
            // would take again.
            QVERIFY(m_events.waitFor([&] { return m_events.logins.size() > before; }, 10000));
            std::lock_guard<std::mutex> l(m_events.mu);
            QCOMPARE(m_events.logins[before], m_cam);
            QCOMPARE(m_events.types[before], row.type);
            // The event is raised for channel 0, so byte 0 carries the state and the other 31
            // bytes must be 0.
            QCOMPARE(int(m_events.states[before].size()), 32);
            QCOMPARE(int(m_events.states[before][0]), row.state);
            for (int i = 1; i < 32; ++i)
                QCOMPARE(int(m_events.states[before][size_t(i)]), 0);
        }
        QVERIFY(EXP(Ravn_Logout)(extra));
    }

    void discoveryHonoursTimeAndLimit()
    {
        // The buffer holds exactly the 100 records the adapter may write. The scenario offers 5 +
        // 110 = 115 answers, so an adapter without a limit would write past the end of the vector.
        std::vector<SearchResultRecord> found(100);
        int32_t count = 0;
        QElapsedTimer t;
        t.start();
        QVERIFY(EXP(Ravn_SearchDevice)(found.data(), &count, 700));
        // The search has to use its full time even though the limit of 100 is exceeded by the
        // answers on offer.
        QVERIFY(t.elapsed() >= 700);
        QCOMPARE(count, 100);  // five cameras and 110 answer-only entries: the first 100
        bool sawCam = false;
        for (int i = 0; i < count; ++i) {
            const SearchResultRecord& e = found[size_t(i)];
            QCOMPARE(e.deviceKind, 2);
            QCOMPARE(e.adapterType, 5);
            QCOMPARE(QByteArray(e.user), QByteArray("admin"));
            QCOMPARE(QByteArray(e.password), QByteArray("80736"));
            QVERIFY(QByteArray(e.address).startsWith("127.0."));
            // The network block must be handed over as all zero bytes, not as whatever memory held
            // before.
            const VG_CONFIG_NET_COMMON zero{};
            QCOMPARE(std::memcmp(&e.net, &zero, sizeof zero), 0);
            if (QByteArray(e.address) == "127.0.0.14") {
                // The flag shows that a configured camera is among the entries. Without it, a list
                // of extra answers alone would pass the loop.
                sawCam = true;
                QCOMPARE(e.port, int32_t(m_sim.devicePort("cam")));
                QCOMPARE(QByteArray(e.name), QByteArray("cam"));
            }
        }
        QVERIFY(sawCam);
        // Nobody answers: the discovery started, nothing found.
        const QByteArray lan = qgetenv("VANTOR_SIM_LAN");
        qputenv("VANTOR_SIM_LAN", "127.0.0.1:9");
        // 77 is a value the search would not give, so the 0 checked below proves that the adapter
        // wrote the count itself.
        count = 77;
        t.restart();
        QVERIFY(EXP(Ravn_SearchDevice)(found.data(), &count, 300));
        QVERIFY(t.elapsed() >= 300);
        QCOMPARE(count, 0);
        // An answerer that cannot be reached from here: the start fails, the search still waits.
        qputenv("VANTOR_SIM_LAN", "10.1.2.3:9");
        count = 77;
        t.restart();
        QVERIFY(!EXP(Ravn_SearchDevice)(found.data(), &count, 300));
        QVERIFY(t.elapsed() >= 300);
        QCOMPARE(count, 0);
        qputenv("VANTOR_SIM_LAN", lan);
    }

    void stubsAndSearch()
    {
        Recorder r;
        RecordQuery q{};
        q.login = m_cam;
        q.maxEntries = 320;
        // A search is accepted with 0 and then fails through the callback, which brings a count of
        // -1. A null query, tried below, is refused at once by the return value instead.
        QCOMPARE(EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &r), 0);
        QVERIFY(r.waitFor([&] { return r.searches > 0; }, 10000));
        QCOMPARE(r.searchCount, -1);
        QCOMPARE(EXP(Ravn_QueryRecrodFile)(nullptr, &onSearch, &r), -1);
        TalkAudioFormat fmt{14, 16, 8000, 0};
        QCOMPARE(EXP(Ravn_StartTalk)(m_cam, &fmt, nullptr, nullptr), 0);
        char buffer[4224];
        QVERIFY(!EXP(Ravn_GetDevConfig)(m_cam, CFG_CHANNEL_NAMES, -1, 0, buffer, 1000, 0, false));
        QVERIFY(!EXP(Ravn_SetDevConfig)(m_cam, CFG_CHANNEL_NAMES, -1, buffer, 0, false));
        QVERIFY(!EXP(Ravn_MakeKeyFrame)(m_cam, 0, 1));
        QVERIFY(!EXP(Ravn_SynDeviceTime)(m_cam));
        QVERIFY(!EXP(Ravn_IoControl)(m_cam, 0, buffer, 4));
        // Handle 1 belongs to no playback or download, since the calls that would start one give 0
        // further down.
        QVERIFY(!EXP(Ravn_PlaybackControl)(1, 1, 1, 0, 0));
        QVERIFY(!EXP(Ravn_StopDownLoad)(1, 0, 0));
        QVERIFY(!EXP(RAVN_InitP2PServerAddress)("127.0.0.1", 1, "u", "p", 2));
        RecordFileInfo f{};
        QCOMPARE(EXP(Ravn_PlaybackByRecordFile)(m_cam, 0, &f, nullptr, &onData, nullptr), 0);
        QCOMPARE(EXP(Ravn_DownLoadByRecordFile)(m_cam, 0, &f, "/tmp/x", nullptr, nullptr), 0);
    }

    void badArgumentsFailWithoutCrashing()
    {
        int32_t error = 0;
        QVERIFY(!EXP(Ravn_StopRealPlay)(0, 0, 0));
        QVERIFY(!EXP(Ravn_StopRealPlay)(987654, 0, 0));
        QVERIFY(!EXP(Ravn_Logout)(987654));
        QCOMPARE(EXP(Ravn_StartRealPlay)(987654, 0, 1, 0, &onData, nullptr, &error), 0);
        // The login is good, but the camera has a single channel, so channel 5 does not exist.
        QCOMPARE(EXP(Ravn_StartRealPlay)(m_cam, 5, 1, 0, &onData, nullptr, &error), 0);
        // Address, port, user and password are right here. The missing record alone has to make
        // the login fail.
        QCOMPARE(EXP(Ravn_LoginDevice)("127.0.0.14", m_sim.devicePort("cam"), "admin", "pw", nullptr, 0), 0);
        QCOMPARE(EXP(Ravn_LoginDevice)(nullptr, 1, "admin", "pw", nullptr, 0), 0);
        QCOMPARE(EXP(Ravn_LoginDevice)("127.0.0.1", 9, "admin", "pw", nullptr, 0), 0);
        DeviceInfoRecord info{};
        // The same login as the line above but with a record to fill, so this failure comes from
        // the connection and not from the null pointer.
        QCOMPARE(EXP(Ravn_LoginDevice)("127.0.0.1", 9, "admin", "pw", &info, 0), 0);
        QVERIFY(!EXP(Ravn_SearchDevice)(nullptr, nullptr, 10));
    }

    void malformedAnswersFail()
    {
        // The camera answers with a member of the wrong type: the call
        // fails and leaves nothing behind; the next one succeeds.
        auto spoil = [&](const char* to, const char* member, const Json::Value& value, const char* inner,
                         int times) {
            Json::Value rule;
            rule["to"] = to;
            rule["how"] = "patch";
            rule["times"] = times;
            if (inner)
                rule["patch"][member][inner] = value;
            else
                rule["patch"][member] = value;
            return control("badAnswer", "gone", rule)["code"].asInt();
        };
        // The login and the alarm centre's session both read a device that is no object.
        QCOMPARE(spoil("login", "device", "none", nullptr, 2), 0);
        DeviceInfoRecord info;
        QCOMPARE(login("gone", &info), 0);
        // login() presets deviceKind to -1, so this shows that the failed call did not fill in the
        // record.
        QCOMPARE(info.deviceKind, -1);
        QTRY_COMPARE_WITH_TIMEOUT(sessions("gone"), 0, 5000);
        const int32_t g = login("gone");
        QVERIFY(g > 0);
        QTRY_COMPARE_WITH_TIMEOUT(sessions("gone"), 2, 5000);

        // One spoiled answer for two equal start calls: the first meets the negative stream number
        // and gives 0, the second gets a proper answer and must deliver data.
        QCOMPARE(spoil("live.open", "stream", -5, nullptr, 1), 0);
        Recorder r;
        int32_t error = 0;
        QCOMPARE(EXP(Ravn_StartRealPlay)(g, 0, STREAM_SUB, 0, &onData, &r, &error), 0);
        const int32_t s = EXP(Ravn_StartRealPlay)(g, 0, STREAM_SUB, 0, &onData, &r, &error);
        QVERIFY(s > 0);
        QVERIFY(r.waitFor([&] { return r.count > 0; }, 15000));
        QVERIFY(EXP(Ravn_StopRealPlay)(s, 0, 0));
        QVERIFY(EXP(Ravn_Logout)(g));
        QTRY_COMPARE_WITH_TIMEOUT(sessions("gone"), 0, 5000);
    }

    void dropGivesOneDisconnection()
    {
        const int32_t g = login("gone");
        QVERIFY(g > 0);
        QTRY_COMPARE_WITH_TIMEOUT(sessions("gone"), 2, 5000);
        // Static, so that a callback arriving after this slot has returned would still find a
        // living object.
        static Recorder r;
        int32_t error = 0;
        const int32_t s = EXP(Ravn_StartRealPlay)(g, 0, STREAM_SUB, 0, &onData, &r, &error);
        QVERIFY(s > 0);
        // Waits until data really flows, so that the drop hits a running stream and not one that
        // is still starting.
        QVERIFY(r.waitFor([&] { return r.count > 4; }, 15000));
        // Compared as a difference, because earlier slots may already have left entries in the
        // list.
        const int before = g_disconnects.size();
        QCOMPARE(control("drop", "gone")["code"].asInt(), 0);
        // The drop hits the login, the alarm centre's session and a live stream together, yet the
        // caller may hear of it just once.
        QTRY_COMPARE_WITH_TIMEOUT(g_disconnects.size(), before + 1, 10000);
        {
            std::lock_guard<std::mutex> l(g_disconnects.mu);
            QCOMPARE(g_disconnects.calls.back().first, g);
            // The report names the camera's address with port 0, not the port used to log in.
            QCOMPARE(g_disconnects.calls.back().second, std::string("127.0.0.15:0"));
        }
        // A second report could come late, so the count is checked again after 300 ms and once
        // more after the logout.
        QTest::qWait(300);
        QCOMPARE(g_disconnects.size(), before + 1);
        EXP(Ravn_StopRealPlay)(s, 0, 0);  // a device gone mid-stream: whatever it answers, nothing breaks
        PtzParam p{};
        p.route = 2;
        EXP(Ravn_SendPtzCtrl)(g, 0, PTZ_UP, &p, nullptr, 0, 0);
        EXP(Ravn_Logout)(g);
        QCOMPARE(g_disconnects.size(), before + 1);
    }

    void discoveryPasswordIsASetting()
    {
        // A copy of the adapter's folder in a program tree of its own, whose
        // ../User/Config.ini sets the factory password of found devices.
        QTemporaryDir tree;
        // The folders mirror an installed program, with User beside bin, so that the adapter finds
        // the settings from its own place on disk.
        QVERIFY(QDir().mkpath(tree.filePath("bin/SDK/Harrier")) && QDir().mkpath(tree.filePath("User")));
        // The vendor library is copied along with the adapter, which keeps the copied folder
        // complete.
        for (const char* f : {"libHarrier.so", "libSkylark.so"})
            QVERIFY(QFile::copy(QString(VANTOR_DIST_DIR "/bin/SDK/Harrier/") + f,
                                tree.filePath(QString("bin/SDK/Harrier/") + f)));
        QFile ini(tree.filePath("User/Config.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Harrier]\nDiscoveryPassword=s3t-by-site\n");
        ini.close();
        // Loaded from another path, beside the library the other slots use, so it has to be
        // initialised separately below. The QLibrary object going out of scope does not unload it.
        QLibrary copy(tree.filePath("bin/SDK/Harrier/libHarrier.so"));
        QVERIFY2(copy.load(), qPrintable(copy.errorString()));
        auto init = reinterpret_cast<PFN_Ravn_InitSDK>(copy.resolve("Ravn_InitSDK"));
        auto search = reinterpret_cast<PFN_Ravn_SearchDevice>(copy.resolve("Ravn_SearchDevice"));
        // Checked before use, since resolve gives null for a missing name and calling that would
        // crash the test.
        QVERIFY(init && search);
        QVERIFY(init(5));
        std::vector<SearchResultRecord> found(100);
        int32_t count = 0;
        QVERIFY(search(found.data(), &count, 400));
        // Without at least one device the loop below would pass without having compared anything.
        QVERIFY(count > 0);
        for (int i = 0; i < count; ++i)
            QCOMPARE(QByteArray(found[size_t(i)].password), QByteArray("s3t-by-site"));
        // The copy stays loaded: its alarm centre lives as long as the process.
    }

    // Hands over the login that has been open since loginsAndTheAlarmCentre. The other successful
    // logins were closed by the slots that made them.
    void cleanupTestCase() { finishAdapter({m_cam}); }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included here
// because a class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestHarrier)
#include "tst_harrier.moc"
