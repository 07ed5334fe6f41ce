// One contract over every adapter plug-in of the build: each test is one
// promise of the adapter interface, checked on every adapter against one
// devsim scenario with a device of each maker kind. A check names what the
// adapter did; that must be the promise, or the behaviour that the deviation
// table allows that adapter with its reason. A behaviour outside the table
// fails, and so does a table row the adapter no longer needs. Adapters the
// build does not have are skipped with a message.

#include <QtTest>

#include "adapters/common/AdapterInterface.h"
#include "standins/player/StreamFrameHeader.h"
#include "standins/simlink/SimLink.h"
#include "tests/adapters/AdapterTable.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/common/DeadEndPort.h"
#include "tests/common/SmallDrive.h"
#include "tests/player/PlayerApi.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using adaptertable::Adapter;

namespace {

// The values are keys shared by Standard(), Deviations() and the tests. A new value needs a row in
// Standard(), because verdict() reads the promise with at(), which throws when the key is missing.
enum Promise {
    P_EXPORTS, P_INIT_AND_KINDS, P_WRONG_PASSWORD, P_DEVICE_INFO, P_LIVE, P_QUIET_AFTER_STOP, P_STOP_IN_CALLBACK,
    P_DOUBLE_STOP, P_SEARCH, P_PLAYBACK, P_DOWNLOAD, P_PTZ, P_ALARM_STATES, P_DISCONNECT, P_LAN, P_NET_OVER_LAN,
    P_HANDLES, P_TALK, P_CONFIG, P_CLOCK, P_SPEED, P_NET_CONFIG, P_ALL_PICTURES, P_DOWNLOAD_CUT, P_PAGE_PICTURES
};

// What every adapter promises, as the checks below name it.
const std::map<Promise, QString>& Standard()
{
    // Each text is compared as a whole string with the one a test puts together from what it saw,
    // so wording, commas and spaces here and in the test have to change together. For example,
    // exportTable() builds "30 plain" from the number of export names it could resolve. For
    // P_SPEED and P_NET_CONFIG the test takes the text from this table when all its checks held.
    static const std::map<Promise, QString> s = {
        {P_EXPORTS, "30 plain"},
        {P_INIT_AND_KINDS, "ready; kind 0 delivers, 0 removes, set again delivers, 10 ignored"},
        {P_WRONG_PASSWORD, "refused"},
        {P_DEVICE_INFO, "filled"},
        {P_LIVE, "one frame a call, decoded, audio typed apart"},
        {P_QUIET_AFTER_STOP, "stopped, quiet"},
        {P_STOP_IN_CALLBACK, "returns"},
        {P_DOUBLE_STOP, "first true, second false, foreign false"},
        {P_SEARCH, "-1 while busy, one callback"},
        {P_PLAYBACK, "positions, one end"},
        {P_DOWNLOAD, "file plays, one end"},
        {P_PTZ, "move reaches the device; unserved refused without a call"},
        {P_ALARM_STATES, "32 states"},
        {P_DISCONNECT, "one report"},
        {P_LAN, "at most 100, adapter type id"},
        {P_NET_OVER_LAN, "written"},
        {P_HANDLES, "positive, a stopped stream's number not given again at once"},
        {P_TALK, "talk starts and carries sound both ways"},
        {P_CONFIG, "channel names and talk formats read"},
        {P_CLOCK, "clock set"},
        {P_SPEED, "each playback plays at the speed asked"},
        {P_NET_CONFIG, "kept as typed: a whole address written, a part above 255 refused with the block kept"},
        {P_ALL_PICTURES, "type 10 finds what 11 to 14 find together"},
        {P_DOWNLOAD_CUT, "broken off, whole frames kept"},
        {P_PAGE_PICTURES, "one channel: every picture; several channels: every picture; a picture downloads whole"},
    };
    return s;
}

// What an adapter does instead, and why.
struct Deviation {
    // Has to equal the name in the adapter table. initTestCase() looks each one up, since a
    // misspelt name would match no adapter and the row would be ignored in silence.
    const char* adapter;
    Promise promise;
    // Stands in for the promise of that adapter and is matched as a whole string, just as the
    // promise is.
    const char* behaviour;
    // Printed by verdict() when a check fails; it plays no part in the comparison.
    const char* reason;
};

// One row for a pair of adapter and promise is the rule: DeviationOf() takes the first match, so a
// second row for the same pair would not be read.
const std::vector<Deviation>& Deviations()
{
    // A behaviour text follows the way its test joins the parts. "29 plain, no 29, decorated
    // 10,11,27" means that 29 names of the export table resolved, that the one at position 29 did
    // not, and that three older names were found beside the plain ones at 10, 11 and 27.
    static const std::vector<Deviation> d = {
        {"Osprey", P_EXPORTS, "27 plain, no 28,29,30",
         "the common 27 exports only: no audio switch, download by time or network settings over the LAN"},
        {"Osprey", P_HANDLES, "positive, 1000-1999, the lowest free number again",
         "handles are its own numbers 1000-1999, the lowest free one first"},
        {"Osprey", P_DISCONNECT, "no report",
         "its device library logs a lost device in again by itself and keeps its live streams"},
        {"Osprey", P_PTZ, "no move without live video; unserved refused without a call",
         "PTZ is steered through the channel's live stream"},
        {"Kestrel", P_EXPORTS, "27 plain, no 28,29,30", "the common 27 exports only"},
        {"Kestrel", P_LIVE, "one frame a call, decoded, one data type",
         "its stream records hand every block on with data type 1"},
        {"Osprey", P_CONFIG, "no configuration", "it serves no configuration block"},
        {"Kestrel", P_CLOCK, "no clock setting", "its clock export does nothing"},
        {"Kestrel", P_DOWNLOAD, "file plays, one end, at playback speed",
         "a recording is downloaded by playing it back at normal speed"},
        {"Kestrel", P_SPEED, "no speed control", "its device library has no speed control of a playback"},
        {"Harrier", P_EXPORTS, "27 plain, no 28,29,30", "the common 27 exports only"},
        {"Harrier", P_LIVE, "header and payload apart, decoded, no audio",
         "each frame is re-framed and handed on as its header and its payload; sound is not delivered"},
        {"Harrier", P_DEVICE_INFO, "alarm inputs 0",
         "its device library tells no alarm inputs: a camera's alarms come from the alarm centre"},
        {"Harrier", P_TALK, "no talk", "its device library has no talk"},
        {"Harrier", P_CONFIG, "no configuration", "its device library has no configuration"},
        {"Harrier", P_CLOCK, "no clock setting", "its device library sets no clock"},
        {"Harrier", P_PLAYBACK, "no recordings", "its device library has no record search or playback"},
        {"Harrier", P_DOWNLOAD, "no recordings", "its device library has no record search or download"},
        {"Harrier", P_SPEED, "no recordings", "its device library has no record search or playback"},
        {"Harrier", P_ALARM_STATES, "no message",
         "its alarm centre reports motion and alarm inputs only, no video loss"},
        {"Merlin", P_EXPORTS, "29 plain, no 29, decorated 10,11,27",
         "the older decorated configuration and P2P exports stay beside the plain ones"},
        {"Merlin", P_PTZ, "move reaches the device; unserved passed to the device",
         "PTZ codes go to its device library in the interface's own numbering, unmapped"},
        {"Merlin", P_NET_OVER_LAN, "no-op", "its device library sets no network settings without a login"},
        {"Osprey", P_NET_OVER_LAN, "no export", "the common 27 exports only"},
        {"Kestrel", P_NET_OVER_LAN, "no export", "the common 27 exports only"},
        {"Harrier", P_NET_OVER_LAN, "no export", "the common 27 exports only"},
        {"Osprey", P_NET_CONFIG, "no configuration", "it serves no configuration block"},
        {"Harrier", P_NET_CONFIG, "no configuration", "its device library has no configuration"},
        {"Osprey", P_ALL_PICTURES, "type 10 finds what 11 to 14 find together, as recordings",
         "its device library searches no pictures: every type beyond the recording types searches all files"},
        {"Harrier", P_ALL_PICTURES, "no pictures", "its device library has no record search"},
        {"Harrier", P_DOWNLOAD_CUT, "no recordings", "its device library has no record search or download"},
        {"Osprey", P_PAGE_PICTURES,
         "one channel: every picture, as recordings; several channels: every picture, as recordings; "
         "no picture to download",
         "its device library searches no pictures: every type beyond the recording types searches all files"},
        {"Harrier", P_PAGE_PICTURES, "one channel: nothing; several channels: nothing; no picture to download",
         "its device library has no record search"},
    };
    return d;
}

// A null result means that the adapter has no row for this promise and is held to the text in
// Standard().
const Deviation* DeviationOf(const char* adapter, Promise p)
{
    for (const Deviation& d : Deviations())
        if (QByteArray(d.adapter) == adapter && d.promise == p)
            return &d;
    return nullptr;
}

// The speed walk: the program asks an adapter for a target speed, (1, n) for
// 2^n times and (0, n) for 1/2^n, and the device is to play at it, whatever it
// played at before. Two playbacks by time of one device: the first walks
// through the speeds, then the second is asked for speeds of its own while the
// first keeps its last.
struct SpeedStep {
    // Also the index into the pair of playback handles in speedAsked().
    int playback;     // 0 the first, 1 the second
    const char* ask;
    // Handed as they are to Ravn_PlaybackControl. Kind 0 with value 2 asks for 1/2^2 = 0.25, kind
    // 1 with value 2 for 2^2 = 4, and kind 1 with value 0 for normal speed.
    int32_t kind, value;
    // Both are checked after every step, so a change that reaches the other playback as well shows
    // up, not just one that fails to arrive.
    double first, second;  // the speeds the device then plays them at
};

// The order of the steps matters, since the speeds expected after a step include what earlier
// steps left behind. In the last two, the first playback has to stay at 4 while the second goes to
// 4 and then to 0.5.
const std::vector<SpeedStep>& SpeedWalk()
{
    // Going from 1/4x straight to 1x tells a target speed from a relative one: an adapter that
    // moved one step up from 0.25 would end at 0.5 and not at 1. All speeds are powers of two,
    // which a double holds exactly, so the test can compare them with !=.
    static const std::vector<SpeedStep> steps = {
        {0, "2x", 1, 1, 2, 1},
        {0, "1x", 1, 0, 1, 1},
        {0, "1/2x", 0, 1, 0.5, 1},
        {0, "1/4x", 0, 2, 0.25, 1},
        {0, "1x", 1, 0, 1, 1},
        {0, "4x", 1, 2, 4, 1},
        {1, "4x", 1, 2, 4, 4},
        {1, "1/2x", 0, 1, 4, 0.5},
    };
    return steps;
}

// Writes 4 as "4x" and 0.25 as "1/4x". Zero, which speedAsked() uses for a missing playback, takes
// the first branch and gives "0x", so nothing is divided by it.
QString SpeedText(double speed)
{
    return speed >= 1 || speed <= 0 ? QString("%1x").arg(speed) : QString("1/%1x").arg(1 / speed);
}

// How often the devices of the scenario record a file, and how often its
// Wren device keeps a picture (the others keep one per recording).
const int kRecordFileSeconds = 5;
// Used for the scenario and again in picturesAsThePageAsks() for the number of pictures to expect,
// so both follow a change made here.
const int kWrenPictureSeconds = 10;

QString ScenarioJson()
{
    QString devices;
    for (const Adapter& a : adaptertable::Adapters()) {
        if (!devices.isEmpty())
            devices += ",\n";
        // Each of these parts begins with a comma because it is set in right behind the closing
        // bracket of channelNames; left empty, the JSON stays valid.
        QString extra;
        if (QByteArray(a.kind) == "peregrine")
            extra = R"(, "peregrine": {"devType": 1})";
        if (QByteArray(a.kind) == "wren")  // its device keeps pictures as well
            extra = QString(R"(, "wren": {"pictureSeconds": %1})").arg(kWrenPictureSeconds);
        // login() and failedLoginSaysWhy() use the same address for this kind, so the three places
        // have to agree.
        if (QByteArray(a.kind) == "skylark")  // its alarm centre names a camera by its address
            extra = R"(, "address": "127.0.0.11")";
        // arg() fills the lowest place marker still in the text, so the calls have to come in the
        // order %3, %4, %5 although %5 stands before %4. Several tests lean on the fixed values:
        // clockSetting() on the offset of -600, configurationAtLogin() on "Yard" as the second
        // name, deviceInfoFilled() on the 2 alarm inputs, and oneCallbackPerSearch() on the 400 ms
        // a search takes.
        devices += QString(R"({"id": "%1", "kind": "%1", "user": "admin", "password": "pw",
            "deviceType": "%2", "channels": %3, "alarmInputs": 2, "alarmOutputs": 1, "liveAudio": true,
            "recordFileSeconds": %5, "recordDays": 2, "searchDelayMs": 400, "clockOffsetSeconds": -600,
            "channelNames": ["Gate", "Yard", "Hall", "Dock"]%4,
            "streams": {"main": {"width": 176, "height": 144, "fps": 10},
                        "sub": {"width": 176, "height": 144, "fps": 10}}})")
                       .arg(a.kind, a.singleChannel ? "ipc" : "dvr")
                       .arg(a.channels)
                       .arg(extra)
                       .arg(kRecordFileSeconds);
    }
    return QString(R"({"keepAliveTimeoutMs": 8000, "lanSearchPort": 0, "directoryPort": -1, "devices": [%1]})")
        .arg(devices);
}

// What the callbacks of one check see.
struct Seen {
    // Guards the vectors and the two search fields. The three atomics can be read without it,
    // which the tests do in their polling loops.
    std::mutex mu;
    std::condition_variable cv;
    // Number of data callbacks so far, empty blocks included; unlike blocks it is not capped.
    std::atomic<int> data{0};
    // Counts the calls that found stopped already set. The test sets that flag itself once the
    // stop has returned, so calls made during the stop are not counted.
    std::atomic<int> afterStop{0};
    std::atomic<bool> stopped{false};
    std::vector<std::pair<int32_t, QByteArray>> blocks;  // data type, first bytes and length
    // Runs in step with blocks: lengths[i] is the full length reported for the block whose first
    // bytes are blocks[i]. liveFramedAndDecoded() depends on the two having the same index.
    std::vector<int32_t> lengths;
    // Pairs of total and position in the order of arrival. The tests read the second value, where
    // -1 is the end and -2 a failure.
    std::vector<std::pair<int, int>> positions;
    int searches = 0;
    // Stays at -2 until a search callback comes, so a search that nobody answered looks negative,
    // like a failed one, to picturesOfEveryType().
    int searchCount = -2;
    std::vector<RecordFileInfo> files;
    // When set, OnData() passes each block that is not empty on to this player at port. It is read
    // without the lock, so both fields have to be set before the stream starts.
    PlayerApi* player = nullptr;
    int port = -1;

    // The condition is evaluated with mu held, so it may read the fields directly but must not
    // call ends(), which takes the same non-recursive mutex. The result is false when the time ran
    // out with the condition still unmet.
    template <class P> bool waitFor(P p, int ms)
    {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::milliseconds(ms), p);
    }
    // Takes mu itself, so the caller must not hold it. A result above 1 means that an adapter
    // reported the end of one playback or download more than once.
    int ends()
    {
        std::lock_guard<std::mutex> l(mu);
        int n = 0;
        for (auto& p : positions)
            n += p.second == -1 ? 1 : 0;
        return n;
    }
};

void OnData(int32_t, int32_t type, const char* data, int32_t length, void* user)
{
    // user is the Seen of the running test, often a local variable, so a test has to stop its
    // stream before it returns.
    auto* s = static_cast<Seen*>(user);
    // Looked at first, before the player or the lock can delay the call, so that a call which
    // begins after the stop is counted as one.
    if (s->stopped)
        ++s->afterStop;
    // Done without holding mu, so the time the player takes over a block does not hold up a test
    // that waits on the same Seen.
    if (s->player && length > 0)
        s->player->InputData(s->port, data, length, type);
    std::lock_guard<std::mutex> l(s->mu);
    // Raised under the lock although it is atomic: otherwise the change and its notification could
    // fall between the check of a waiting condition and its going to sleep, and the wake-up would
    // be lost.
    ++s->data;
    // Bounds the memory of a long stream. The live check asks for 60 blocks, so the 400 kept here
    // are more than it needs.
    if (s->blocks.size() < 400) {
        // Keeps between 0 and 16 bytes: a block of 2000 bytes leaves 16, one of 7 leaves 7, and a
        // negative length counts as 0. UnitSize() and IsAudio() later work on these first bytes
        // alone.
        s->blocks.emplace_back(type, QByteArray(data, std::min<int32_t>(std::max(length, 0), 16)));
        s->lengths.push_back(length);
    }
    s->cv.notify_all();
}

// Positions are appended without any judgement. Whether there was one end, or something after it,
// is decided by the tests from the order kept here.
void OnPos(int32_t, int32_t total, int32_t pos, void* user)
{
    auto* s = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> l(s->mu);
    s->positions.emplace_back(total, pos);
    s->cv.notify_all();
}

void OnSearch(const RecordFileInfo* entries, int32_t count, void* user)
{
    // The entries are copied during the call, so the tests do not depend on the adapter's array
    // afterwards. With a null array, or a count of 0 or less, files stays as it was, while the
    // count is still recorded and tells a failure from an empty result.
    auto* s = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> l(s->mu);
    ++s->searches;
    s->searchCount = count;
    if (entries && count > 0)
        s->files.assign(entries, entries + count);
    s->cv.notify_all();
}

// Device messages and disconnections of every adapter.
struct Messages {
    // One of these serves an adapter for the whole suite, so the lists keep growing from test to
    // test. A test notes the size before it triggers something and then looks only at what lies
    // beyond that index.
    std::mutex mu;
    std::condition_variable cv;
    // states holds the bytes as they came; alarmStates() reads them as one byte per channel, with
    // the channel number as index.
    struct Message { int32_t login; int32_t type; QByteArray states; };
    std::vector<Message> messages;
    std::vector<int32_t> disconnects;
    // Raised by OnKind10() alone, and expected to stay 0.
    std::atomic<int> kind10{0};
};

void OnMessage(int32_t login, int32_t type, const char* states, int32_t length, void* user)
{
    auto* m = static_cast<Messages*>(user);
    std::lock_guard<std::mutex> l(m->mu);
    // Copies the state bytes while the call lasts; a negative length gives an empty array and not
    // an invalid size.
    m->messages.push_back({login, type, QByteArray(states, std::max(0, length))});
    m->cv.notify_all();
}

void OnDisconnect(int32_t login, const char*, int32_t, void* user)
{
    auto* m = static_cast<Messages*>(user);
    std::lock_guard<std::mutex> l(m->mu);
    // The login number is enough here: disconnectPerDrop() uses it to tell reports of its own
    // login from those of others.
    m->disconnects.push_back(login);
    m->cv.notify_all();
}

void OnKind10(int32_t, int32_t, const char*, int32_t, void* user)
{
    ++static_cast<Messages*>(user)->kind10;
}

// The diagnostics lines of the process while one lives (Qt's messages, from
// any thread); they still go where they went before.
class MessageLines
{
public:
    // The state is static because a Qt message handler is a plain function without a user pointer.
    // So just one object may live at a time: a second one would empty the list of the first and
    // take Take() itself as the previous handler, and Take() would then call itself without end.
    // The list is emptied before the handler goes in, so no line of an earlier object is left.
    MessageLines()
    {
        std::lock_guard<std::mutex> l(s_mu);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&Take);
    }
    // Puts back the handler found at construction, so objects used one after the other leave the
    // process as it was.
    ~MessageLines() { qInstallMessageHandler(s_previous); }
    QStringList Lines() const
    {
        std::lock_guard<std::mutex> l(s_mu);
        return s_lines;
    }

private:
    // Called on whichever thread writes the message, which is why the list has a lock of its own.
    static void Take(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            // The inner block ends the lock before the previous handler runs. If that handler
            // wrote a message itself, it would come back here and wait for a lock its own thread
            // holds.
            std::lock_guard<std::mutex> l(s_mu);
            s_lines << text;
        }
        if (s_previous)
            s_previous(type, context, text);
    }
    static std::mutex s_mu;
    static QStringList s_lines;
    static QtMessageHandler s_previous;
};
std::mutex MessageLines::s_mu;
QStringList MessageLines::s_lines;
QtMessageHandler MessageLines::s_previous = nullptr;

// Counted up by OnDisplay(), once for each call the player makes for a picture. Reaching 3 is the
// tests' proof that a stream or a file can be decoded.
struct Display {
    std::atomic<int> frames{0};
};

void OnDisplay(int32_t, const char*, int32_t, int32_t, int32_t, int32_t, int32_t, void* user)
{
    ++static_cast<Display*>(user)->frames;
}

// A frame header at the start of a block: the size of its unit (header and
// payload) and of the header; 0 when the block begins with none.
size_t UnitSize(const QByteArray& head, size_t* headerSize)
{
    // head holds at most the first 16 bytes of a block, so the size returned comes from the
    // payload length written in the header and is usually larger than head. The caller compares it
    // with the full length the adapter reported.
    streamframe::HeaderInfo h{};
    // On this path *headerSize is left as it was, so the caller sets it to 0 first.
    if (!streamframe::parseHeader(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()), h))
        return 0;
    *headerSize = h.headerSize;
    return h.headerSize + h.payloadLength;
}

bool IsAudio(const QByteArray& head)
{
    // The length 4 has to be given: without it the QByteArray would end at the first zero byte of
    // the literal and be empty, and every block starts with an empty array.
    return head.size() >= 4 && head.startsWith(QByteArray("\x00\x00\x01\xF0", 4));
}

} // namespace

// Qt runs the private slots in the order they are declared, and the tests share devsim, one login
// per adapter and the recordings found. The test that drops the connection therefore stands last,
// and a test that changes something on the device, such as an alarm, sets it back or is written so
// that later ones do not mind.
class TestAdapterContract : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    // Indexed by Adapter::maker, which therefore has to stay below 8. The adapters hold the
    // address of an element as their user pointer from initTestCase() on.
    Messages m_messages[8];                 // by maker number
    // A missing entry and a 0 mean the same: loginOf() has to log in. disconnectPerDrop() writes
    // the 0 after it has logged out.
    std::map<int, int32_t> m_logins;        // maker -> login kept for the suite
    // Filled by files() on demand, or by oneCallbackPerSearch() from its own result, and then used
    // by the playback and download tests without another search.
    std::map<int, std::vector<RecordFileInfo>> m_files;  // maker -> recordings of channel 0
    std::map<int, std::vector<RecordFileInfo>> m_pictures;  // maker -> pictures of channel 0

    // Sends devsim one command over a link opened for this call alone. extra is taken by value, so
    // op and device go into a copy and a test can use the same event object for several commands.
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
    // The number of PTZ commands the device has noted so far. The count alone says little;
    // unservedPtz() compares the values before and after a call.
    int ptzJournal(const Adapter& a) { return int(control("status", a.kind)["devices"][0]["ptz"].size()); }

    // The adapter of the row; skips the row when the build lacks it.
    const Adapter* adapter()
    {
        // Takes the row's name from the test data, so each test that calls adapter() needs a
        // "name" column in its _data function.
        QFETCH(QByteArray, name);
        const Adapter* a = adaptertable::Find(name);
        if (!a)
            return nullptr;
        QString why;
        if (!adaptertable::Loaded::Instance().Has(*a, &why)) {
            // qSkip() is called directly because the QSKIP macro contains a plain return, which
            // does not compile in a function with a result. It only marks the row as skipped, so
            // each test has to return by itself when it gets a null pointer.
            QTest::qSkip(qPrintable(why), __FILE__, __LINE__);
            return nullptr;
        }
        return a;
    }
    // One row per adapter of the table, whether the build has it or not; those it lacks are
    // skipped later, by adapter().
    static void rows()
    {
        QTest::addColumn<QByteArray>("name");
        for (const Adapter& a : adaptertable::Adapters())
            QTest::newRow(a.name) << QByteArray(a.name);
    }
    // The behaviour seen must be the promise or the adapter's deviation.
    static bool verdict(const Adapter& a, Promise p, const QString& seen)
    {
        // The result goes into a QVERIFY of the test, so false fails that row, with the reason in
        // a warning written here.
        const Deviation* d = DeviationOf(a.name, p);
        const QString expected = d ? QString::fromUtf8(d->behaviour) : Standard().at(p);
        if (seen == expected)
            return true;
        // An adapter that has a deviation row but behaves as promised fails too. If the clock of
        // Kestrel were set one day, "clock set" would not equal its row "no clock setting", and
        // the message would say that the row has to go.
        if (d && seen == Standard().at(p))
            qWarning("%s keeps the promise now; its deviation row (\"%s\": %s) is to go", a.name, d->behaviour,
                     d->reason);
        else
            qWarning("%s: \"%s\", but \"%s\" is %s", a.name, qPrintable(seen), qPrintable(expected),
                     d ? qPrintable(QString("its allowed deviation (%1)").arg(d->reason)) : "the promise");
        return false;
    }

    // Makes a new login each time and does not remember it, so the caller has to log out.
    // loginOf() is the one that shares a login.
    int32_t login(const Adapter& a, const char* password = "pw", DeviceInfoRecord* out = nullptr)
    {
        DeviceInfoRecord info;
        std::memset(&info, 0, sizeof info);
        // No device kind that deviceInfoFilled() accepts is -1, so an adapter that leaves the
        // field alone is noticed.
        info.deviceKind = -1;
        info.alarmOutputs = 77;
        const char* address = QByteArray(a.kind) == "skylark" ? "127.0.0.11" : "127.0.0.1";
        const int32_t h = ADAPTER_FN(a, Ravn_LoginDevice)(address, m_sim.devicePort(a.kind), "admin", password,
                                                          &info, 0);
        // Copied after a refused login as well, in which case it holds whatever the adapter left
        // in the record.
        if (out)
            *out = info;
        return h;
    }
    // Gives the one login the tests share and makes it when there is none. A failed login is
    // stored as 0 and returned as 0, and the next call tries again because 0 does not count as an
    // entry.
    int32_t loginOf(const Adapter& a)
    {
        auto it = m_logins.find(a.maker);
        if (it != m_logins.end() && it->second)
            return it->second;
        const int32_t h = login(a);
        m_logins[a.maker] = h;
        return h;
    }
    // Recordings of channel 0 (the pictures of it with `pictures`).
    // Downloads the recording into path until the adapter says it ended
    // (-1), then stops the download; seen gets the positions said, in order.
    // False when the download did not start or did not end.
    bool downloadToItsEnd(const Adapter& a, const RecordFileInfo& rec, const QString& path, std::vector<int>* seen)
    {
        Seen s;
        // The export takes a pointer that is not const, so it works on a copy and the stored
        // recordings stay as the search gave them.
        RecordFileInfo copy = rec;
        const int32_t h = ADAPTER_FN(a, Ravn_DownLoadByRecordFile)(loginOf(a), 0, &copy, qPrintable(path), &OnPos, &s);
        if (h == 0)
            return false;
        // The condition runs under the lock of s, which is why it walks the positions itself and
        // does not call ends().
        const bool ended = s.waitFor([&] {
            for (auto& p : s.positions)
                if (p.second == -1)
                    return true;
            return false;
        }, 40000);
        // Time for a second end, or a position after the end, to arrive, so that the callers which
        // count them see it.
        QTest::qWait(300);
        // Also reached when no end came within 40 seconds: the adapter still holds the address of
        // the local s, and the download has to be stopped before that goes away.
        ADAPTER_FN(a, Ravn_StopDownLoad)(h, 0, 0);
        std::lock_guard<std::mutex> l(s.mu);
        // Appends to what the caller's list already holds; callers pass an empty one.
        for (auto& p : s.positions)
            seen->push_back(p.second);
        return ended;
    }

    std::vector<RecordFileInfo> files(const Adapter& a, bool pictures = false)
    {
        // Recordings and pictures are kept apart, since a test that asks for the one must not get
        // the other from the store. An empty result is not held as an answer: the next call
        // searches again.
        std::map<int, std::vector<RecordFileInfo>>& found = pictures ? m_pictures : m_files;
        if (found[a.maker].empty()) {
            RecordQuery q;
            std::memset(&q, 0, sizeof q);
            q.login = loginOf(a);
            q.deviceId = 5;
            const int64_t now = int64_t(time(nullptr));
            // The device clock may be 600 seconds behind, so for the device the present is now -
            // 600. A span from now - 700 to now - 610 then ends 10 seconds in its past and covers
            // 90 seconds, which is 18 recordings of 5 seconds; maxEntries asks for 10.
            q.startTime = int32_t(now - 700);  // recorded also on a clock 600 s behind
            q.endTime = int32_t(now - 610);
            q.maxEntries = 10;
            if (pictures) {
                // The low byte 1 asks for pictures and the next byte is the capability: 1 | (1 <<
                // 8) = 0x101, the same value picturesAsThePageAsks() puts together.
                q.pictureFlag = 0x101;  // pictures, of a device that keeps them
                q.recordType = RECTYPE_PICTURE_BASE + 3;
            }
            found[a.maker] = search(a, q);
        }
        return found[a.maker];
    }

    // One search as the playback module makes it (asked again while the
    // adapter is busy): the entries of its callback, and its count.
    std::vector<RecordFileInfo> search(const Adapter& a, const RecordQuery& query, int* count = nullptr)
    {
        // The export takes a pointer that is not const, so the caller's query is copied and can be
        // used again unchanged.
        RecordQuery q = query;
        Seen s;
        QElapsedTimer t;
        t.start();
        // A result of -1 means busy and leads to another try every 10 ms for up to 10 seconds; any
        // other result ends the loop, because the query was then taken or refused.
        while (ADAPTER_FN(a, Ravn_QueryRecrodFile)(&q, &OnSearch, &s) == -1 && t.elapsed() < 10000)
            QTest::qWait(10);
        // When no callback comes in 20 seconds the caller gets an empty list and a count of -2,
        // the starting value in Seen.
        s.waitFor([&] { return s.searches > 0; }, 20000);
        std::lock_guard<std::mutex> l(s.mu);
        if (count)
            *count = s.searchCount;
        // Copied into the result while the lock is still held, since the lock is declared after s
        // and is released after the return value is made.
        return s.files;
    }

    // An entry as a search names it: file name (unless left out), channel,
    // start and end.
    static QString EntryKey(const RecordFileInfo& f, bool withName = true)
    {
        // strnlen() stops at the size of the field, so a name that fills it without a closing zero
        // is not read beyond its end. Without the name the key begins with a blank, as in " ch0
        // 1000-1005", which does no harm as long as both sides of a comparison leave the name out.
        const QString name = withName ? QString::fromUtf8(f.fileName, int(strnlen(f.fileName, sizeof f.fileName)))
                                      : QString();
        return QString("%1 ch%2 %3-%4").arg(name).arg(f.channel).arg(f.startTime).arg(f.endTime);
    }

private slots:
    void initTestCase()
    {
        // Comes first because the ports of the devices, of the control link and of the LAN search
        // are asked of the running process.
        QVERIFY2(m_sim.start(ScenarioJson().toUtf8()), m_sim.stderrText().constData());
        // Set before the loop below touches the first adapter, and with the port devsim really
        // uses for the LAN search.
        qputenv("VANTOR_SIM_LAN", QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("lan")));
        auto& loaded = adaptertable::Loaded::Instance();
        for (const Adapter& a : adaptertable::Adapters()) {
            QString why;
            if (!loaded.Has(a, &why)) {
                qInfo("skipped: %s", qPrintable(why));
                continue;
            }
            Messages& m = m_messages[a.maker];
            // One export takes callbacks of different signatures, hence the cast to void*; the
            // kind in the first argument says which signature is meant, so kind and function have
            // to match. Both stay registered for the suite, apart from the short time in which
            // initAndCallbackKinds() takes the first one off.
            ADAPTER_FN(a, Ravn_SetMessageCallback)(MSGCB_DEVICE_MESSAGE, reinterpret_cast<void*>(&OnMessage), &m);
            ADAPTER_FN(a, Ravn_SetMessageCallback)(MSGCB_DISCONNECT, reinterpret_cast<void*>(&OnDisconnect), &m);
        }
        // Every deviation names a known adapter.
        for (const Deviation& d : Deviations())
            QVERIFY2(adaptertable::Find(d.adapter), d.adapter);
    }

    void exportTable_data() { rows(); }
    void exportTable()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        auto& loaded = adaptertable::Loaded::Instance();
        int plain = 0;
        QStringList missing;
        // Missing names are given by their position counted from 1, so index 27 is reported as 28.
        // The order of ExportNames() is therefore part of the texts in the deviation table.
        for (size_t i = 0; i < adaptertable::ExportNames().size(); ++i) {
            if (loaded.Resolve(*a, adaptertable::ExportNames()[i]))
                ++plain;
            else
                missing << QString::number(i + 1);
        }
        QStringList decorated;
        // These are C++ mangled names, which carry the parameter types and are symbols apart from
        // the plain names. The number beside each is the position of the plain export it belongs
        // to.
        const std::pair<const char*, int> older[] = {{"_Z17Ravn_GetDevConfiglliPvim", 10},
                                                     {"_Z17Ravn_SetDevConfiglliPvm", 11},
                                                     {"_Z25RAVN_InitP2PServerAddressPKciS0_S0_", 27}};
        for (const auto& o : older)
            if (loaded.Resolve(*a, o.first))
                decorated << QString::number(o.second);
        // Parts are added only when there is something to say, so an adapter with all 30 names and
        // no older ones gives just "30 plain", the promise.
        QString seen = QString("%1 plain").arg(plain);
        if (!missing.isEmpty())
            seen += ", no " + missing.join(',');
        if (!decorated.isEmpty())
            seen += ", decorated " + decorated.join(',');
        QVERIFY(verdict(*a, P_EXPORTS, seen));
    }

    void initAndCallbackKinds_data() { rows(); }
    void initAndCallbackKinds()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        auto& loaded = adaptertable::Loaded::Instance();
        // Only noted here, so that a failed initialisation appears in the verdict together with
        // what the callbacks did.
        const bool ready = loaded.Sdk(*a)->InitSDK(a->maker);
        const int32_t h = loginOf(*a);
        QVERIFY(h);
        Messages& m = m_messages[a->maker];
        auto setCallback = ADAPTER_FN(*a, Ravn_SetMessageCallback);
        // Kind 10 is the live module's stream-event callback: no adapter takes it.
        setCallback(MSGCB_STREAM_EVENT, reinterpret_cast<void*>(&OnKind10), &m);
        // Messages of earlier events are still in the list, so the checks below work with the
        // difference and not with the total.
        size_t before;
        {
            std::lock_guard<std::mutex> l(m.mu);
            before = m.messages.size();
        }
        Json::Value ev;
        ev["channel"] = 0;
        ev["kind"] = "motion";
        ev["on"] = true;
        // Code 0 says that devsim took the command. Without it, a silent adapter could not be told
        // from an alarm that was never raised.
        QCOMPARE(control("alarm", a->kind, ev)["code"].asInt(), 0);
        bool kept;
        {
            std::unique_lock<std::mutex> l(m.mu);
            kept = m.cv.wait_for(l, std::chrono::seconds(10), [&] { return m.messages.size() > before; });
        }
        // Callback 0 removes kind 0: the next alarm reaches nobody.
        setCallback(MSGCB_DEVICE_MESSAGE, nullptr, nullptr);
        ev["on"] = false;
        QCOMPARE(control("alarm", a->kind, ev)["code"].asInt(), 0);
        // There is nothing to wait for when no message is expected, so this is the time a message
        // that should not come is given to show itself.
        QTest::qWait(500);
        size_t after;
        {
            std::lock_guard<std::mutex> l(m.mu);
            after = m.messages.size();
        }
        // Set again, it delivers again.
        setCallback(MSGCB_DEVICE_MESSAGE, reinterpret_cast<void*>(&OnMessage), &m);
        // The alarm went off in the silent phase, so switching it on is again a change the device
        // has to report.
        ev["on"] = true;
        QCOMPARE(control("alarm", a->kind, ev)["code"].asInt(), 0);
        bool again;
        {
            std::unique_lock<std::mutex> l(m.mu);
            again = m.cv.wait_for(l, std::chrono::seconds(10), [&] { return m.messages.size() > after; });
        }
        // Leaves the alarm off, so the next test that raises one starts from a quiet device.
        ev["on"] = false;
        control("alarm", a->kind, ev);
        QString seen = ready ? "ready" : "not ready";
        seen += kept ? "; kind 0 delivers" : "; kind 0 does not deliver";
        // With before = 5, a count of 6 means that the first alarm came and the second did not, so
        // the removal worked. A count of 5 means that not even the first came; the part is then
        // left out, since "does not deliver" already says it. More than 6 means that the removed
        // callback was still called.
        seen += after == before + 1 ? ", 0 removes" : after == before ? "" : ", 0 does not remove";
        seen += again ? ", set again delivers" : ", set again stays silent";
        seen += m.kind10 == 0 ? ", 10 ignored" : ", 10 taken";
        QVERIFY(verdict(*a, P_INIT_AND_KINDS, seen));
    }

    void wrongPassword_data() { rows(); }
    void wrongPassword()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        const int32_t h = login(*a, "wrong");
        // A login that was wrongly accepted is closed again, so it does not stay open on the
        // device for the rest of the suite.
        if (h)
            ADAPTER_FN(*a, Ravn_Logout)(h);
        QVERIFY(verdict(*a, P_WRONG_PASSWORD, h ? "logged in" : "refused"));
    }

    // A refused login says why: the line the adapter writes keeps its device
    // library's code and names the cause in words, so that a wrong password
    // and an address where nobody listens, or nobody answers, read apart in
    // the log; nothing of the password is in any line.
    void failedLoginSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("line");
        struct Row {
            const char* adapter;
            const char* lead;
            // The same cause has a different number in each device library: a refused password is
            // 1 for Osprey, 2 for Kestrel and -4 for Harrier. The words that follow the number are
            // the same for all.
            int closed, silent, refused;  // the library's codes
        };
        const Row table[] = {
            {"Osprey", "Osprey: login failed, error", 7, 10, 1},
            {"Kestrel", "Kestrel: login failed, error", 3, 4, 2},
            {"Merlin", "Merlin: login failed, error", 7, 10, 1},
            {"Harrier", "Harrier: login failed, error", -3, -5, -4},
        };
        for (const Row& r : table) {
            // Gives the full line expected, for example "Osprey: login failed, error 7 (no
            // connection to the address)". It holds r by reference and is used only within the
            // same turn of the loop.
            const auto line = [&r](int code, const char* words) {
                return QString("%1 %2 (%3)").arg(r.lead).arg(code).arg(words);
            };
            QTest::newRow(qPrintable(QString("%1, nobody listens at the address").arg(r.adapter)))
                << QByteArray(r.adapter) << "closed" << line(r.closed, "no connection to the address");
            QTest::newRow(qPrintable(QString("%1, connected, no answer").arg(r.adapter)))
                << QByteArray(r.adapter) << "silent" << line(r.silent, "no answer in time");
            QTest::newRow(qPrintable(QString("%1, wrong password").arg(r.adapter)))
                << QByteArray(r.adapter) << "device" << line(r.refused, "user name or password refused");
        }
    }
    void failedLoginSaysWhy()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        QFETCH(QString, where);
        QFETCH(QString, line);
        // A port of this machine nobody listens on, or one whose listener
        // takes the connection and never says a word; or the device itself.
        const bool device = where == "device";
        // Kept until the end of the test, because the silent listener has to go on holding its
        // connection while the login waits for an answer.
        std::unique_ptr<DeadEndPort> deadEnd;
        if (!device)
            deadEnd.reset(new DeadEndPort(where == "silent" ? DeadEndPort::NeverAnswers : DeadEndPort::NobodyListens));
        const int port = device ? m_sim.devicePort(a->kind) : deadEnd->Port();
        QVERIFY(port > 0);
        const char* address = device && QByteArray(a->kind) == "skylark" ? "127.0.0.11" : "127.0.0.1";
        // An unusual word, so that finding it in a log line cannot be chance. For the rows that
        // reach the device it is also the wrong password.
        const char* password = "Secret-Word-93";
        QStringList lines;
        int32_t h;
        {
            // The block ends the collection right after the login, so the list holds the lines
            // written during this one call, and the messages of the checks below are not among
            // them.
            MessageLines seen;
            DeviceInfoRecord info{};
            h = ADAPTER_FN(*a, Ravn_LoginDevice)(address, port, "admin", password, &info, 0);
            lines = seen.Lines();
        }
        // Logged out before the check that may end the test, so an accepted login does not stay
        // behind.
        if (h)
            ADAPTER_FN(*a, Ravn_Logout)(h);
        QCOMPARE(h, 0);
        // contains() on a string list compares whole entries: one line must match exactly, and
        // others may stand beside it.
        QVERIFY2(lines.contains(line), qPrintable(lines.join(" | ")));
        // filter() finds the password anywhere within a line, so a line that merely quotes it
        // among other text fails as well.
        QVERIFY2(lines.filter(QString::fromLatin1(password)).isEmpty(), qPrintable(lines.join(" | ")));
    }

    void deviceInfoFilled_data() { rows(); }
    void deviceInfoFilled()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        DeviceInfoRecord info;
        // A login of its own, as the record is filled by the login call and the shared login of
        // loginOf() does not keep it.
        const int32_t h = login(*a, "pw", &info);
        QVERIFY(h);
        ADAPTER_FN(*a, Ravn_Logout)(h);
        // Collects each field that is off. Harrier's row "alarm inputs 0" is this list with
        // exactly one entry, so a second wrong field would fail that adapter too.
        QStringList wrong;
        if (info.channels != a->channels)
            wrong << QString("channels %1").arg(info.channels);
        if (info.alarmInputs != 2)
            wrong << QString("alarm inputs %1").arg(info.alarmInputs);
        // The device kinds this check accepts. The -1 that login() puts in beforehand is not among
        // them.
        const std::set<int> kinds = {1, 2, 3, 4, 5, 7, 8};
        if (!kinds.count(info.deviceKind))
            wrong << QString("kind %1").arg(info.deviceKind);
        QVERIFY(verdict(*a, P_DEVICE_INFO, wrong.isEmpty() ? QString("filled") : wrong.join(", ")));
    }

    void liveFramedAndDecoded_data() { rows(); }
    void liveFramedAndDecoded()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        PlayerApi api;
        QVERIFY(api.load(PlayerApi::defaultPath()));
        Display d;
        // The maker number keeps the adapters apart at the player, and downloadThePlayerOpens()
        // counts from 20, so the two tests use different ports for the same adapter.
        const int port = 10 + a->maker;
        QVERIFY(api.OpenStreamEx(port, 7680000, 0, &OnDisplay, 1, &d));
        // The player is opened and started before the live stream, so the first block already
        // finds a port that takes it.
        QVERIFY(api.StartPlay(port, 0));
        Seen s;
        s.player = &api;
        s.port = port;
        int32_t error = 0;
        const int32_t h = ADAPTER_FN(*a, Ravn_StartRealPlay)(loginOf(*a), 0, STREAM_SUB, 0, &OnData, &s, &error);
        QVERIFY2(h, qPrintable(QString("error %1").arg(error)));
        // Three pictures show that the stream can be decoded, while the 60 blocks give the framing
        // and the data types enough to be judged by.
        QTRY_VERIFY_WITH_TIMEOUT(d.frames >= 3 && s.data >= 60, 30000);
        // The stream stops first and the player closes after it, because OnData() hands blocks to
        // the port for as long as the stream runs.
        ADAPTER_FN(*a, Ravn_StopRealPlay)(h, 0, 0);
        api.StopPlay(port);
        api.CloseStream(port);
        std::lock_guard<std::mutex> l(s.mu);
        // Framing: every call one whole unit, or a header alone and its payload after it.
        bool whole = true, headersAlone = false;
        std::set<int32_t> videoTypes, audioTypes;
        for (size_t i = 0; i < s.blocks.size(); ++i) {
            size_t headerSize = 0;
            // A header of 24 bytes that announces 1000 bytes of payload makes a unit of 1024.
            // Reported with length 1024 the block is one whole frame, with length 24 it is a
            // header alone.
            const size_t unit = UnitSize(s.blocks[i].second, &headerSize);
            if (unit && size_t(s.lengths[i]) == unit) {
                (IsAudio(s.blocks[i].second) ? audioTypes : videoTypes).insert(s.blocks[i].first);
                continue;
            }
            // One such block is enough to lose "one frame a call". If none of them is a header
            // alone, the stream counts as unframed.
            whole = false;
            if (unit && size_t(s.lengths[i]) == headerSize)
                headersAlone = true;
        }
        QString seen = whole ? "one frame a call" : headersAlone ? "header and payload apart" : "unframed";
        seen += d.frames >= 3 ? ", decoded" : ", not decoded";
        // Sound counts as typed apart when no data type used for it is also used for video; a
        // single type in common already gives "one data type".
        if (audioTypes.empty())
            seen += ", no audio";
        else if (std::none_of(audioTypes.begin(), audioTypes.end(), [&](int32_t t) { return videoTypes.count(t); }))
            seen += ", audio typed apart";
        else
            seen += ", one data type";
        QVERIFY(verdict(*a, P_LIVE, seen));
    }

    void quietAfterStop_data() { rows(); }
    void quietAfterStop()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        Seen s;
        int32_t error = 0;
        const int32_t h = ADAPTER_FN(*a, Ravn_StartRealPlay)(loginOf(*a), 0, STREAM_SUB, 0, &OnData, &s, &error);
        QVERIFY(h);
        // More than ten calls show that the stream is really running; stopping one that had not
        // begun would be quiet in any case.
        QVERIFY(s.waitFor([&] { return s.data > 10; }, 20000));
        const bool stopped = ADAPTER_FN(*a, Ravn_StopRealPlay)(h, 0, 0);
        // Set after the stop has returned. The promise is about the time after the return, and a
        // call that began before the flag was set is not held against the adapter.
        s.stopped = true;
        // The sub stream has 10 frames a second, so a stream that still ran would deliver about
        // four frames in these 400 ms.
        QTest::qWait(400);
        QString seen = stopped ? "stopped" : "stop false";
        seen += s.afterStop == 0 ? ", quiet" : QString(", %1 calls after the stop").arg(s.afterStop.load());
        QVERIFY(verdict(*a, P_QUIET_AFTER_STOP, seen));
    }

    void stopFromOwnCallback_data() { rows(); }
    void stopFromOwnCallback()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        struct Inside {
            PFN_Ravn_StopRealPlay stop = nullptr;
            std::atomic<int> calls{0};
            // -1 until the inner stop has returned, then 1 or 0 for its result. The difference
            // between -1 and the rest is what the test is about.
            std::atomic<int> result{-1};
        };
        // Static, so it is still there if a callback arrives after the test has ended. For the
        // same reason it is shared by all rows and set back below before each stream.
        static Inside inside;
        inside.stop = ADAPTER_FN(*a, Ravn_StopRealPlay);
        inside.calls = 0;
        inside.result = -1;
        auto cb = [](int32_t handle, int32_t, const char*, int32_t, void* user) {
            auto* in = static_cast<Inside*>(user);
            // Only the first call stops the stream. Later calls are just counted, so the check
            // afterwards can see whether they go on.
            if (in->calls++ == 0)
                in->result = in->stop(handle, 0, 0) ? 1 : 0;
        };
        int32_t error = 0;
        // The plus sign turns the lambda, which captures nothing, into the plain function pointer
        // the export expects.
        const int32_t h = ADAPTER_FN(*a, Ravn_StartRealPlay)(loginOf(*a), 0, STREAM_SUB, 0, +cb, &inside, &error);
        QVERIFY(h);
        QElapsedTimer t;
        t.start();
        while (inside.calls == 0 && t.elapsed() < 20000)
            QTest::qWait(10);
        QVERIFY(inside.calls > 0);
        // Uses the same clock as the loop before it, so the wait for data and the wait for the
        // stop to return share 20 seconds.
        while (inside.result == -1 && t.elapsed() < 20000)
            QTest::qWait(10);
        // qFatal() ends the whole process on purpose: a thread stuck within the adapter cannot be
        // freed from here, and the tests after this one would hang on the same lock.
        if (inside.result == -1)
            qFatal("%s: a stop from inside the stream's own callback did not return: the adapter holds a lock "
                   "while it calls the caller", a->name);
        // The first 300 ms let a call that is already under way finish; in the second 300 ms the
        // count has to stand still.
        QTest::qWait(300);
        const int calls = inside.calls;
        QTest::qWait(300);
        QString seen = "returns";
        if (inside.calls != calls)
            seen += ", callbacks go on";
        QVERIFY(verdict(*a, P_STOP_IN_CALLBACK, seen));
        // A second stop from outside, in case the one in the callback returned false. Its result
        // does not matter.
        ADAPTER_FN(*a, Ravn_StopRealPlay)(h, 0, 0);
    }

    void doubleStopAndForeignHandles_data() { rows(); }
    void doubleStopAndForeignHandles()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        Seen s;
        int32_t error = 0;
        // Compared with the stream handle below: if an adapter gave both the same number, stopping
        // the "foreign" login handle would stop the real stream and spoil the check.
        const int32_t login = loginOf(*a);
        const int32_t h = ADAPTER_FN(*a, Ravn_StartRealPlay)(login, 0, STREAM_SUB, 0, &OnData, &s, &error);
        QVERIFY(h);
        QVERIFY(s.waitFor([&] { return s.data > 3; }, 20000));
        // Handles that are not this stream's live handle.
        const bool foreign = ADAPTER_FN(*a, Ravn_StopPlayback)(h, 0, 0) || ADAPTER_FN(*a, Ravn_StopDownLoad)(h, 0, 0)
            || (login != h && ADAPTER_FN(*a, Ravn_StopRealPlay)(login, 0, 0))
            || ADAPTER_FN(*a, Ravn_StopRealPlay)(0x7FFF0001, 0, 0);
        // Made after the foreign attempts, so a true here also shows that none of them had ended
        // the stream.
        const bool first = ADAPTER_FN(*a, Ravn_StopRealPlay)(h, 0, 0);
        const bool second = ADAPTER_FN(*a, Ravn_StopRealPlay)(h, 0, 0);
        const QString seen = QString("first %1, second %2, foreign %3")
                                 .arg(first ? "true" : "false", second ? "true" : "false", foreign ? "true" : "false");
        QVERIFY(verdict(*a, P_DOUBLE_STOP, seen));
    }

    void handleNumbers_data() { rows(); }
    void handleNumbers()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        const int32_t login = loginOf(*a);
        Seen s;
        int32_t error = 0;
        // Entry 0 is the login and entries 1 to 3 are the streams. The login takes part in the
        // checks of sign and range, but not in the one for reuse.
        std::vector<int32_t> handles{login};
        for (int i = 0; i < 3; ++i) {
            const int32_t h = ADAPTER_FN(*a, Ravn_StartRealPlay)(login, 0, STREAM_SUB, 0, &OnData, &s, &error);
            QVERIFY(h);
            handles.push_back(h);
            // Stopped at once and without a pause, so the next start is the earliest moment at
            // which the number could be given again.
            ADAPTER_FN(*a, Ravn_StopRealPlay)(h, 0, 0);
        }
        const bool positive = std::all_of(handles.begin(), handles.end(), [](int32_t h) { return h > 0; });
        const bool ownRange = std::all_of(handles.begin(), handles.end(), [](int32_t h) { return h >= 1000 && h < 2000; });
        // Compares neighbours: 1001, 1001, 1001 is reuse, while 7, 8, 9 is not.
        const bool reused = handles[1] == handles[2] || handles[2] == handles[3];
        QString seen = positive ? "positive" : "not all positive";
        if (ownRange)
            seen += ", 1000-1999";
        seen += reused ? ", the lowest free number again" : ", a stopped stream's number not given again at once";
        QVERIFY(verdict(*a, P_HANDLES, seen));
    }

    void configurationAtLogin_data() { rows(); }
    void configurationAtLogin()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        // Can be null when the adapter lacks the export, which counts below like a refused read.
        auto get = ADAPTER_FN(*a, Ravn_GetDevConfig);
        VG_CHANNELNAME_CFG names;
        std::memset(&names, 0, sizeof names);
        TalkAudioFormatList formats;
        std::memset(&formats, 0, sizeof formats);
        const bool gotNames = get && get(loginOf(*a), CFG_CHANNEL_NAMES, -1, 0, &names, -1, 0, false);
        const bool gotFormats = get && get(loginOf(*a), CFG_TALK_FORMATS, -1, 0, &formats, 1000, 0, false);
        QString seen;
        // "no configuration" needs both reads to fail. An adapter that serves only one of the two
        // blocks gets "wrong" instead and does not pass under that deviation.
        if (!gotNames && !gotFormats)
            seen = "no configuration";
        else if (!gotNames || QByteArray(names.entries[1].name) != "Yard" || names.entries[1].channel != 1)
            seen = "channel names wrong";
        else if (!gotFormats || formats.count < 1 || formats.formats[0].encodeType != 2
                 || formats.formats[0].bitsPerSample != 16 || formats.formats[0].sampleRate != 8000)
            seen = "talk formats wrong";
        else
            seen = "channel names and talk formats read";
        QVERIFY(verdict(*a, P_CONFIG, seen));
    }

    void talkBothWays_data() { rows(); }
    void talkBothWays()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        struct Talk {
            std::atomic<int> bytes{0};
        };
        static Talk heard;
        // heard is static and shared by all rows, so the bytes of the adapter before have to be
        // cleared.
        heard.bytes = 0;
        auto onTalk = [](int32_t, const char*, int32_t length, uint8_t, void* user) {
            static_cast<Talk*>(user)->bytes += length;
        };
        // The device's format as the login reads it; the device's one format otherwise.
        TalkAudioFormat format{2, 16, 8000, 0};
        TalkAudioFormatList formats;
        std::memset(&formats, 0, sizeof formats);
        if (ADAPTER_FN(*a, Ravn_GetDevConfig)(loginOf(*a), CFG_TALK_FORMATS, -1, 0, &formats, 1000, 0, false)
            && formats.count > 0)
            format = formats.formats[0];
        // devsim counts the bytes of a device from its start, so the test works with the
        // difference from this value.
        const int32_t before = control("status", a->kind)["devices"][0]["talkBytesIn"].asInt();
        const int32_t talk = ADAPTER_FN(*a, Ravn_StartTalk)(loginOf(*a), &format, +onTalk, &heard);
        // Handle 0 means that the talk did not start. Nothing has to be stopped then, and the row
        // passes only with a deviation that allows it.
        if (!talk) {
            QVERIFY(verdict(*a, P_TALK, "no talk"));
            return;
        }
        const std::vector<char> samples(320, 0x55);
        const int32_t sent = ADAPTER_FN(*a, Ravn_SendTalkData)(talk, samples.data(), int32_t(samples.size()));
        QElapsedTimer t;
        t.start();
        int in = before;
        // Goes on until both directions have carried sound, or 10 seconds have passed: something
        // was heard from the device, and its own count rose by the 320 bytes sent.
        while (t.elapsed() < 10000 && (heard.bytes == 0 || in < before + 320)) {
            QTest::qWait(50);
            in = control("status", a->kind)["devices"][0]["talkBytesIn"].asInt();
        }
        const bool stopped = ADAPTER_FN(*a, Ravn_StopTalk)(talk, 0);
        // When any part fails, the text gives all four results with their numbers, which shows in
        // the log which direction was silent.
        QString seen = sent && heard.bytes > 0 && in >= before + 320 && stopped
            ? "talk starts and carries sound both ways"
            : QString("talk: sent %1, heard %2, device got %3, stop %4")
                  .arg(sent).arg(heard.bytes.load()).arg(in - before).arg(stopped);
        QVERIFY(verdict(*a, P_TALK, seen));
    }

    void clockSetting_data() { rows(); }
    void clockSetting()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        // From here on the clock of this adapter's device may be right while that of another still
        // lags by 600 seconds. The later tests therefore search in spans that lie in the past on
        // both.
        const bool ok = ADAPTER_FN(*a, Ravn_SynDeviceTime)(loginOf(*a));
        const int64_t offset = control("status", a->kind)["devices"][0]["clockOffset"].asInt64();
        // The scenario starts the device at -600, so an untouched clock gives |-600 + 600| = 0
        // and, with a false result, "no clock setting". An export that says true and changes
        // nothing matches neither case and is written out with its numbers. The 2 seconds allow
        // for the time the calls take.
        QString seen = ok && std::abs(offset) <= 2 ? "clock set"
            : !ok && std::abs(offset + 600) <= 2 ? "no clock setting"
            : QString("result %1, clock %2 s off").arg(ok).arg(offset);
        QVERIFY(verdict(*a, P_CLOCK, seen));
    }

    void oneCallbackPerSearch_data() { rows(); }
    void oneCallbackPerSearch()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        RecordQuery q;
        std::memset(&q, 0, sizeof q);
        q.login = loginOf(*a);
        const int64_t now = int64_t(time(nullptr));
        q.startTime = int32_t(now - 700);  // recorded also on a clock 600 s behind
        q.endTime = int32_t(now - 610);
        q.maxEntries = 10;
        // Two records, so that a callback of the second query cannot be taken for a repeated one
        // of the first.
        Seen first, second;
        auto query = ADAPTER_FN(*a, Ravn_QueryRecrodFile);
        QElapsedTimer t;
        t.start();
        int32_t rc;
        // Only -1 is tried again. Any other result ends the loop and has to be 0, or there would
        // be no running search to be busy with.
        while ((rc = query(&q, &OnSearch, &first)) == -1 && t.elapsed() < 10000)
            QTest::qWait(10);  // an earlier check's search may still end
        QCOMPARE(rc, 0);
        // Asked straight after the first was taken; devsim lets a search last 400 ms, so the
        // adapter should still be busy.
        const int32_t busy = query(&q, &OnSearch, &second);
        bool firstEnded;
        {
            std::lock_guard<std::mutex> l(first.mu);
            // Read after the second query. Together with a result of 0 it tells a search that had
            // already finished from an adapter that takes two at a time.
            firstEnded = first.searches > 0;
        }
        first.waitFor([&] { return first.searches > 0; }, 20000);
        // Longer than the 400 ms a search lasts, so a second callback for the same query has time
        // to arrive and be counted.
        QTest::qWait(600);
        // A search that has already reported leaves the adapter free: a second one taken
        // then is no search taken while busy.
        QString seen = QString("%1 while busy").arg(busy == 0 && firstEnded ? -1 : busy);
        seen += first.searches == 0 ? ", no callback"
            : first.searches == 1 ? ", one callback" : QString(", %1 callbacks").arg(first.searches);
        // Only reached in earnest when the second query was accepted. It then has a callback of
        // its own, which also must come just once.
        if (busy == 0 && second.waitFor([&] { return second.searches > 0; }, 3000) && second.searches != 1)
            seen += ", the second search called back more than once";
        // Saves files() a search of its own. An empty or failed result is not stored, so files()
        // would still look for itself.
        if (first.searchCount > 0)
            m_files[a->maker] = first.files;
        QVERIFY(verdict(*a, P_SEARCH, seen));
    }

    // Type 10 is every picture: a picture search of it finds what the
    // searches of the picture types 11 to 14 find together.
    void picturesOfEveryType_data() { rows(); }
    void picturesOfEveryType()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        // Taken once for all five searches, so they cover the same span and their results can be
        // compared as sets.
        const int64_t now = int64_t(time(nullptr));
        bool allPictures = true;
        int failed = 0;
        // What one picture search of a type finds, by name, channel and times.
        auto picturesOf = [&](int32_t type) {
            RecordQuery q;
            std::memset(&q, 0, sizeof q);
            q.pictureFlag = 0x101;  // pictures, of a device that keeps them
            q.login = loginOf(*a);
            q.deviceId = 5;
            q.startTime = int32_t(now - 700);  // recorded also on a clock 600 s behind
            q.endTime = int32_t(now - 610);
            // Well above what the span can hold: 90 seconds with a picture every 5 seconds make
            // about 18, so the limit does not cut a result short.
            q.maxEntries = 320;
            q.recordType = type;
            int count = 0;
            std::set<QString> found;
            for (const RecordFileInfo& f : search(*a, q, &count)) {
                // One entry without the picture flag is enough to call the result "as recordings",
                // as Osprey's deviation has it.
                allPictures = allPictures && f.pictureFlag;
                found.insert(EntryKey(f));
            }
            // Negative when the adapter reports a failure or no callback came at all; a search
            // that finds nothing has the count 0 and is no failure.
            if (count < 0)
                ++failed;
            return found;
        };
        // The type "all" is asked first, and the four single types are then joined in a set, where
        // a picture found under two types counts once.
        const std::set<QString> all = picturesOf(RECTYPE_PICTURE_BASE);
        std::set<QString> together;
        for (int32_t type = RECTYPE_PICTURE_BASE + 1; type <= RECTYPE_PICTURE_BASE + 4; ++type) {
            const std::set<QString> one = picturesOf(type);
            together.insert(one.begin(), one.end());
        }
        QString seen;
        // Five is the one search for all and the four for the types. If only some of them fail,
        // the numbers are written out and the row does not pass as "no pictures".
        if (failed == 5)
            seen = "no pictures";
        else if (all == together && !all.empty())
            seen = QString("type 10 finds what 11 to 14 find together%1").arg(allPictures ? "" : ", as recordings");
        else
            seen = QString("type 10 finds %1, 11 to 14 together %2").arg(all.size()).arg(together.size());
        QVERIFY(verdict(*a, P_ALL_PICTURES, seen));
    }

    // Pictures as the playback page asks for them: the picture flag with the
    // capability byte 0 for one channel, and for several channels a query per
    // channel with the capability byte the device's login gives, the type
    // "all" (10) each time. Each finds the pictures the device keeps in the
    // span, one every period of it (per recording, or the Wren device's own
    // period), the very ones a picture search with the capability byte set
    // finds; and a picture found downloads as the device's JPEG.
    void picturesAsThePageAsks_data() { rows(); }
    void picturesAsThePageAsks()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        // The record is needed for its loginFlag, which the query for several channels uses as the
        // capability byte. The searches themselves run on the shared login.
        DeviceInfoRecord info;
        const int32_t second = login(*a, "pw", &info);
        QVERIFY(second);
        ADAPTER_FN(*a, Ravn_Logout)(second);
        const int period = QByteArray(a->kind) == "wren" ? kWrenPictureSeconds : kRecordFileSeconds;
        const int64_t now = int64_t(time(nullptr));
        const int32_t start = int32_t(now - 700), end = int32_t(now - 610);  // recorded also on a clock 600 s behind
        // The span is 90 seconds: 18 pictures at one per 5 seconds, or 9 for the Wren device with
        // one per 10.
        const int least = (end - start) / period;
        auto pictures = [&](int capability, int channel) {
            RecordQuery q;
            std::memset(&q, 0, sizeof q);
            // The picture flag is the low byte and the capability the one above it: capability 0
            // gives 1, capability 1 gives 0x101.
            q.pictureFlag = 1 | (capability << 8);
            q.login = loginOf(*a);
            q.deviceId = 5;
            q.channel = channel;
            q.startTime = start;
            q.endTime = end;
            q.recordType = RECTYPE_PICTURE_BASE;
            q.maxEntries = 320;
            return search(*a, q);
        };
        QStringList counts;
        // What the page's queries of these channels find, against the picture search.
        auto judge = [&](int capability, const std::vector<int>& channels,
                         std::vector<RecordFileInfo>* firstFound) -> QString {
            size_t found = 0, kept = 0;
            bool same = true, allPictures = true, everyPeriod = true;
            for (int channel : channels) {
                const std::vector<RecordFileInfo> asked = pictures(capability, channel);
                std::set<QString> askedKeys, keptKeys;
                // A picture record names no file: the two searches are held
                // to the same pictures by channel and time.
                for (const RecordFileInfo& f : asked) {
                    askedKeys.insert(EntryKey(f, false));
                    // Also false when an entry names another channel than the one asked for, so an
                    // answer for the wrong channel cannot pass as "every picture".
                    allPictures = allPictures && f.pictureFlag && f.channel == channel;
                }
                for (const RecordFileInfo& f : pictures(1, channel))
                    keptKeys.insert(EntryKey(f, false));
                same = same && askedKeys == keptKeys;
                // The span seldom begins exactly at a picture, so one more than the full periods
                // may touch it: 18 or 19 at a period of 5 seconds.
                everyPeriod = everyPeriod && int(asked.size()) >= least && int(asked.size()) <= least + 1;
                found += asked.size();
                kept += keptKeys.size();
                counts << QString("channel %1 byte %2: %3").arg(channel + 1).arg(capability).arg(asked.size());
                if (firstFound && firstFound->empty())
                    *firstFound = asked;
            }
            // Tested before the comparison, since two empty searches agree with each other and
            // would otherwise be reported as pictures that are missing.
            if (found == 0)
                return "nothing";
            if (!same || !everyPeriod)
                return QString("%1 of the %2 pictures kept").arg(found).arg(kept);
            return allPictures ? "every picture" : "every picture, as recordings";
        };
        std::vector<RecordFileInfo> oneChannel;
        QString seen = "one channel: " + judge(0, {0}, &oneChannel);
        // A separate query for each of the two channels, with the capability byte from the login
        // record. No list is kept, since the download below uses a picture of the first group.
        seen += "; several channels: " + judge(info.loginFlag, {0, 1}, nullptr);
        qInfo("%s: %s (a picture every %d s over %d s)", a->name, qPrintable(counts.join(", ")), period, end - start);
        // Entries without the picture flag are recordings, and downloading one would say nothing
        // about pictures.
        if (oneChannel.empty() || !oneChannel[0].pictureFlag) {
            seen += "; no picture to download";
        } else {
            // Opened or downloaded, a device's picture comes as a file of its own.
            QTemporaryDir dir;
            const QString path = dir.filePath("picture.jpg");
            std::vector<int> said;
            const RecordFileInfo& e = oneChannel[0];
            QByteArray bytes;
            if (downloadToItsEnd(*a, e, path, &said)) {
                QFile f(path);
                if (f.open(QIODevice::ReadOnly))
                    bytes = f.readAll();
            }
            // A JPEG begins with FF D8 and ends with FF D9, so a file cut short lacks the end. The
            // size in the entry is rounded up to whole KiB: an entry of 5 KiB allows from 4097 to
            // 5120 bytes. A position of -2 on the way rules the download out even if the file
            // looks complete.
            const bool whole = bytes.startsWith("\xFF\xD8") && bytes.endsWith("\xFF\xD9")
                && bytes.size() > (e.sizeKiB - 1) * 1024 && bytes.size() <= e.sizeKiB * 1024
                && std::count(said.begin(), said.end(), -2) == 0;
            seen += whole ? "; a picture downloads whole"
                          : QString("; the picture downloaded holds %1 bytes of a %2 KiB entry")
                                .arg(bytes.size())
                                .arg(e.sizeKiB);
        }
        QVERIFY(verdict(*a, P_PAGE_PICTURES, seen));
    }

    void playbackPositionAndEnd_data() { rows(); }
    void playbackPositionAndEnd()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        // Handle 0 and an empty list lead to different texts below, so an adapter that finds
        // recordings but cannot play them does not pass as one without recordings.
        const auto recs = files(*a);
        Seen s;
        const int32_t h = recs.empty() ? 0
            : ADAPTER_FN(*a, Ravn_PlaybackByRecordFile)(loginOf(*a), 0, &recs[0], &OnPos, &OnData, &s);
        if (!h) {
            QVERIFY(verdict(*a, P_PLAYBACK, recs.empty() ? "no recordings" : "no playback"));
            return;
        }
        s.waitFor([&] {
            for (auto& p : s.positions)
                if (p.second == -1)
                    return true;
            return false;
        }, 30000);
        // Leaves time for a second end or for positions after the end, both of which are counted
        // below.
        QTest::qWait(300);
        ADAPTER_FN(*a, Ravn_StopPlayback)(h, 0, 0);
        std::lock_guard<std::mutex> l(s.mu);
        int positions = 0, ends = 0, afterEnd = 0;
        // The order of the tests matters: once an end was seen, any value other than -1 counts as
        // coming after it. A -2 before the end is neither a position nor an end.
        for (auto& p : s.positions) {
            if (p.second == -1)
                ++ends;
            else if (ends)
                ++afterEnd;
            else if (p.second >= 0)
                ++positions;
        }
        QString seen = positions ? "positions" : "no positions";
        seen += ends == 1 ? ", one end" : QString(", %1 ends").arg(ends);
        if (afterEnd)
            seen += ", positions after the end";
        if (s.data == 0)
            seen += ", no data";
        QVERIFY(verdict(*a, P_PLAYBACK, seen));
    }

    void speedAsked_data() { rows(); }
    void speedAsked()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        // The speeds devsim plays the by-time playbacks of channels 0 and 1 at (0 while one is missing).
        auto speeds = [&](double* first, double* second) {
            *first = *second = 0;
            // Asks devsim and not the adapter, so the speed is the one the device really plays at.
            // Playbacks by record file are left out, as one of an earlier test must not be
            // mistaken for one of these two.
            const Json::Value plays = control("status", a->kind)["devices"][0]["playbacks"];
            for (const Json::Value& p : plays) {
                if (!p["byTime"].asBool())
                    continue;
                if (p["channel"].asInt() == 0)
                    *first = p["speed"].asDouble();
                else if (p["channel"].asInt() == 1)
                    *second = p["speed"].asDouble();
            }
        };
        // The span from now - 900 to now - 610 holds 290 seconds. Even at 4x that lasts over 72
        // seconds, while the eight steps wait for 3 seconds each at most.
        const int64_t now = int64_t(time(nullptr));
        const int32_t login = loginOf(*a);
        Seen seen0, seen1;
        auto byTime = ADAPTER_FN(*a, Ravn_PlaybackByTime);
        // Recorded also on a clock 600 s behind; long enough to outlast the walk at 4x.
        const int32_t play[2] = {
            byTime(login, 0, int32_t(now - 900), int32_t(now - 610), &OnPos, &OnData, &seen0, 0),
            byTime(login, 1, int32_t(now - 900), int32_t(now - 610), &OnPos, &OnData, &seen1, 0)};
        // If just one of the two started, it is stopped here, so that it does not run on into the
        // next test.
        if (!play[0] || !play[1]) {
            for (int32_t h : play)
                if (h)
                    ADAPTER_FN(*a, Ravn_StopPlayback)(h, 0, 0);
            QVERIFY(verdict(*a, P_SPEED, "no recordings"));
            return;
        }
        // Both have to deliver before the first step, so that the walk begins with two playbacks
        // that devsim lists with a speed.
        QVERIFY(seen0.waitFor([&] { return seen0.data > 0; }, 15000));
        QVERIFY(seen1.waitFor([&] { return seen1.data > 0; }, 15000));
        QStringList wrong;
        int refused = 0;
        double first = 0, second = 0;
        for (const SpeedStep& step : SpeedWalk()) {
            const bool ok = ADAPTER_FN(*a, Ravn_PlaybackControl)(play[step.playback], step.kind, step.value, 0, 0);
            refused += ok ? 0 : 1;
            QElapsedTimer t;
            t.start();
            speeds(&first, &second);
            // The device may take a moment to change, so the speeds are read again until they fit
            // or 3 seconds are over. A refused step is not waited for, because no change is
            // expected from it.
            while (ok && (first != step.first || second != step.second) && t.elapsed() < 3000) {
                QTest::qWait(20);
                speeds(&first, &second);
            }
            if (!ok || first != step.first || second != step.second)
                wrong << QString("%1 asked %2%3: plays %4 and %5").arg(step.playback ? "second" : "first", step.ask,
                                                                      ok ? "" : " (refused)", SpeedText(first),
                                                                      SpeedText(second));
        }
        for (int32_t h : play)
            ADAPTER_FN(*a, Ravn_StopPlayback)(h, 0, 0);
        // Uses the last speeds read. Together with a refusal of all eight steps, it shows that the
        // adapter did nothing and not that it changed the speed and said false.
        const bool stayed = first == 1 && second == 1;
        // An adapter that refuses only some of the steps falls through to the list of what went
        // wrong, so "no speed control" cannot hide a half-working control.
        const QString result = wrong.isEmpty() ? Standard().at(P_SPEED)
            : refused == int(SpeedWalk().size()) && stayed ? QStringLiteral("no speed control")
            : wrong.join("; ");
        QVERIFY(verdict(*a, P_SPEED, result));
    }

    void downloadThePlayerOpens_data() { rows(); }
    void downloadThePlayerOpens()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        const auto recs = files(*a);
        QTemporaryDir dir;
        const QString path = dir.filePath("download.h264");
        Seen s;
        // Started before the download call, so a call that does its work before it returns is
        // measured as well.
        QElapsedTimer took;
        took.start();
        const int32_t h = recs.empty() ? 0
            : ADAPTER_FN(*a, Ravn_DownLoadByRecordFile)(loginOf(*a), 0, &recs[0], qPrintable(path), &OnPos, &s);
        if (!h) {
            QVERIFY(verdict(*a, P_DOWNLOAD, recs.empty() ? "no recordings" : "no download"));
            return;
        }
        s.waitFor([&] {
            for (auto& p : s.positions)
                if (p.second == -1)
                    return true;
            return false;
        }, 40000);
        // Taken before the pause and the stop, which would otherwise add to the time and make a
        // quick download of a short recording look slow.
        const qint64 ms = took.elapsed();
        QTest::qWait(300);
        const int ends = s.ends();
        // The download is stopped before the player opens its file, so the two do not work on it
        // at the same time.
        ADAPTER_FN(*a, Ravn_StopDownLoad)(h, 0, 0);
        PlayerApi api;
        QVERIFY(api.load(PlayerApi::defaultPath()));
        Display d;
        const int port = 20 + a->maker;
        bool plays = false;
        // The second call depends on the first, and the player is stopped and closed only when
        // both succeeded.
        if (api.OpenFileEx(port, qPrintable(path), nullptr, &OnDisplay, &d) && api.StartPlay(port, 0)) {
            QElapsedTimer t;
            t.start();
            while (d.frames < 3 && t.elapsed() < 20000)
                QTest::qWait(20);
            plays = d.frames >= 3;
            api.StopPlay(port);
            api.CloseFile(port);
        }
        QString seen = plays ? "file plays" : "file does not play";
        seen += ends == 1 ? ", one end" : QString(", %1 ends").arg(ends);
        // The length of the recording in milliseconds. For one of 5 seconds the limit below is
        // 4500 ms: a download that takes that long or longer ran at the speed of playback.
        const qint64 length = qint64(recs[0].endTime - recs[0].startTime) * 1000;
        if (ms >= length * 9 / 10)
            seen += ", at playback speed";
        QVERIFY(verdict(*a, P_DOWNLOAD, seen));
    }

    // A download into a drive with no room: the adapter says -2 once, before
    // its one end (-1), raw, AVI and pictures alike, so the program never
    // takes it for a finished download; a picture is not left half written.
    void downloadOnAFullDrive_data()
    {
        // Three rows for each adapter, because the file name decides which kind of download is
        // made: raw, AVI or picture.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("file");
        for (const Adapter& a : adaptertable::Adapters())
            for (const char* file : {"download.h264", "download.avi", "picture.jpg"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(a.name, file))) << QByteArray(a.name) << QString(file);
    }
    void downloadOnAFullDrive()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        QFETCH(QString, file);
        const bool picture = file.endsWith(QLatin1String(".jpg"));
        // Pictures come from a search of their own. An adapter without any is judged by its
        // download promise, where "no recordings" passes only if its deviation says so.
        const auto recs = files(*a, picture);
        if (recs.empty()) {
            QVERIFY(verdict(*a, P_DOWNLOAD, "no recordings"));
            return;
        }
        QTemporaryDir dir;
        SmallDrive::Drive drive;
        // A machine that cannot provide such a small drive skips the row, which says nothing about
        // the adapter.
        if (!drive.Mount(dir.filePath("drive"), 256))
            QSKIP(qPrintable(drive.Error()));
        QVERIFY(drive.Fill());
        const QString path = drive.Folder() + QLatin1Char('/') + file;
        std::vector<int> seen;
        // The download must start and must come to its end even with no room: an adapter that
        // refused it, or stayed silent, would leave the program waiting.
        QVERIFY(downloadToItsEnd(*a, recs[0], path, &seen));
        // Gives the index of the first occurrence. The two counts below make sure that both values
        // are there before the order is compared.
        const auto at = [&](int v) { return int(std::find(seen.begin(), seen.end(), v) - seen.begin()); };
        QCOMPARE(int(std::count(seen.begin(), seen.end(), -2)), 1);
        QCOMPARE(int(std::count(seen.begin(), seen.end(), -1)), 1);
        QVERIFY2(at(-2) < at(-1), "the failure comes before the end");
        // A file shorter than the size in the entry may remain, but not one of full size, since
        // that could pass for a complete picture.
        if (picture)
            QVERIFY2(!QFileInfo(path).exists() || QFileInfo(path).size() < qint64(recs[0].sizeKiB) * 1024,
                     "no picture is taken for a whole one");
        // Nothing reached the drive: no empty file is left to be taken for a download.
        QVERIFY2(!QFileInfo(path).exists() || QFileInfo(path).size() > 0,
                 qPrintable(QString("%1 is left empty").arg(file)));
    }

    // A download the drive runs out of room for part-way is broken off (-2
    // once, before the end) and its file ends on its last whole frame: every
    // unit of the framed stream is whole, so a player reads it to its end.
    void downloadCutByTheDrive_data() { rows(); }
    void downloadCutByTheDrive()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        const auto recs = files(*a);
        if (recs.empty()) {
            QVERIFY(verdict(*a, P_DOWNLOAD_CUT, "no recordings"));
            return;
        }
        QTemporaryDir dir;
        SmallDrive::Drive drive;
        if (!drive.Mount(dir.filePath("drive"), 512))
            QSKIP(qPrintable(drive.Error()));
        // Room for about half the recording.
        const qint64 whole = qint64(recs[0].sizeKiB) * 1024;
        // Half the recording, but 8 KiB at least, so that some whole frames can fit: 40 KiB give
        // 20 KiB of room, while 12 KiB would give 8.
        const qint64 room = std::max<qint64>(whole / 2, 8 * 1024);
        // If the recording were not clearly larger than the room, the download would fit and
        // nothing would be broken off. This check then fails with the size, before a misleading
        // verdict is reached.
        QVERIFY2(whole > room + 4096, qPrintable(QString("a recording of %1 bytes").arg(whole)));
        {
            QFile filler(drive.Folder() + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            // The filler takes all that is free except the room wanted, so the result does not
            // depend on how much the file system uses for itself.
            const qint64 fill = drive.FreeBytes() - room;
            QVERIFY(filler.write(QByteArray(int(fill), 'f')) == fill);
            QVERIFY(filler.flush());
        }
        // The file system may not leave exactly the room planned, so up to 4096 bytes more are
        // accepted; the check above already asked for that margin.
        QVERIFY2(drive.FreeBytes() <= room + 4096, qPrintable(QString("%1 bytes free").arg(drive.FreeBytes())));
        const QString path = drive.Folder() + QStringLiteral("/download.h264");
        std::vector<int> said;
        QVERIFY(downloadToItsEnd(*a, recs[0], path, &said));
        const int failures = int(std::count(said.begin(), said.end(), -2));
        QFile f(path);
        const QByteArray kept = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        size_t at = 0, units = 0;
        // Goes from unit to unit by the sizes in the headers and stops at a header that does not
        // parse or a unit that reaches beyond the file. Only when at lands exactly on the end is
        // the last frame whole.
        while (at < size_t(kept.size())) {
            streamframe::HeaderInfo hi{};
            if (!streamframe::parseHeader(reinterpret_cast<const uint8_t*>(kept.constData()) + at,
                                          size_t(kept.size()) - at, hi)
                || at + hi.headerSize + hi.payloadLength > size_t(kept.size()))
                break;
            at += hi.headerSize + hi.payloadLength;
            ++units;
        }
        QString seen = failures == 1 ? "broken off" : QString("%1 failures said").arg(failures);
        // An empty file is named separately, because at and the size are then both 0 and it would
        // read as "whole frames kept".
        if (kept.isEmpty())
            seen += ", nothing kept";
        else if (at == size_t(kept.size()))
            seen += ", whole frames kept";
        else
            seen += QString(", cut in a frame: %1 whole frames, then %2 bytes of the next")
                        .arg(units)
                        .arg(qint64(kept.size()) - qint64(at));
        QVERIFY(verdict(*a, P_DOWNLOAD_CUT, seen));
    }

    void unservedPtz_data() { rows(); }
    void unservedPtz()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        // No live stream is open at this point, and Osprey's row depends on that: its refusal of a
        // move is expected just because there is no live video.
        auto ptz = ADAPTER_FN(*a, Ravn_SendPtzCtrl);
        const int32_t login = loginOf(*a);
        PtzParam p{};
        p.route = 4;
        p.speed = 4;
        int before = ptzJournal(*a);
        const bool moved = ptz(login, 0, PTZ_UP, &p, nullptr, 0, 0);
        const bool moveCalled = ptzJournal(*a) > before;
        // Cleared so that nothing of the move is left in the record, and the journal is counted
        // anew so that the move is not taken for the second call.
        p = PtzParam{};
        before = ptzJournal(*a);
        const bool unserved = ptz(login, 0, PTZ_GET_PRESETS, &p, nullptr, 0, 0);
        const bool unservedCalled = ptzJournal(*a) > before;
        // The adapter's answer and the device's journal have to agree. When they differ, whichever
        // way, the text is "move answered without a call", which no row allows.
        QString seen = moved && moveCalled ? "move reaches the device"
            : !moved && !moveCalled ? "no move without live video" : "move answered without a call";
        seen += !unserved && !unservedCalled ? "; unserved refused without a call"
            : unservedCalled ? "; unserved passed to the device" : "; unserved true without a call";
        QVERIFY(verdict(*a, P_PTZ, seen));
    }

    void alarmStates_data() { rows(); }
    void alarmStates()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        const int32_t login = loginOf(*a);
        Messages& m = m_messages[a->maker];
        size_t before;
        {
            std::lock_guard<std::mutex> l(m.mu);
            before = m.messages.size();
        }
        // The last channel is used, so that its state byte is found at the index of the channel:
        // with 4 channels it is states[3], and an adapter that always set the first byte would be
        // caught.
        const int channel = a->channels - 1;
        Json::Value ev;
        ev["channel"] = channel;
        ev["kind"] = "videoLoss";
        ev["on"] = true;
        QCOMPARE(control("alarm", a->kind, ev)["code"].asInt(), 0);
        std::unique_lock<std::mutex> l(m.mu);
        QString seen = "no message";
        if (m.cv.wait_for(l, std::chrono::seconds(10), [&] { return m.messages.size() > before; })) {
            // The first message after the count taken above, which is the one this alarm caused.
            const Messages::Message msg = m.messages[before];
            QStringList wrong;
            if (msg.login != login)
                wrong << "another login";
            if (msg.type != DEVMSG_VIDEO_LOST)
                wrong << QString("type %1").arg(msg.type);
            // The size is checked before the channel's byte is read, so a short array is reported
            // and not read past its end.
            if (msg.states.size() != 32)
                wrong << QString("%1 state bytes").arg(msg.states.size());
            else if (msg.states[channel] != 1)
                wrong << "the channel's state not set";
            seen = wrong.isEmpty() ? "32 states" : wrong.join(", ");
        }
        // Released before the next command, because OnMessage() needs the same lock to store the
        // message about the alarm going off.
        l.unlock();
        ev["on"] = false;
        control("alarm", a->kind, ev);
        QVERIFY(verdict(*a, P_ALARM_STATES, seen));
    }

    void lanSearch_data() { rows(); }
    void lanSearch()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        // Room for 100 records, the most the promise allows a search to return.
        std::vector<SearchResultRecord> found(100);
        int32_t count = 0;
        const bool ok = ADAPTER_FN(*a, Ravn_SearchDevice)(found.data(), &count, 1500);
        QStringList wrong;
        if (!ok)
            wrong << "false";
        if (count < 1 || count > 100)
            wrong << QString("%1 found").arg(count);
        bool mine = false;
        // Bounded by the size of the array and not by count alone, so a count above 100 is
        // reported without reading past the records.
        for (int i = 0; i < std::min(count, 100); ++i) {
            if (found[size_t(i)].adapterType != a->maker) {
                wrong << QString("adapter type %1").arg(found[size_t(i)].adapterType);
                break;
            }
            // The device is recognised by its port, since most of the scenario's devices have the
            // same address.
            mine = mine || found[size_t(i)].port == int32_t(m_sim.devicePort(a->kind));
        }
        if (ok && !mine)
            wrong << "its device not found";
        QVERIFY(verdict(*a, P_LAN, wrong.isEmpty() ? QString("at most 100, adapter type id") : wrong.join(", ")));
    }

    void networkSettingsOverTheLan_data() { rows(); }
    void networkSettingsOverTheLan()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        // Null for the adapters with only the common exports; their rows expect "no export", and
        // nothing is called.
        auto set = ADAPTER_FN(*a, RAVN_SetConfigOverNet);
        if (!set) {
            QVERIFY(verdict(*a, P_NET_OVER_LAN, "no export"));
            return;
        }
        // Searches the network and picks the adapter's own device by its port. It is used before
        // and after the write, so the result is what the device announces and not what the export
        // claims.
        auto own = [&](SearchResultRecord* rec) {
            std::vector<SearchResultRecord> found(100);
            int32_t count = 0;
            if (!ADAPTER_FN(*a, Ravn_SearchDevice)(found.data(), &count, 1000))
                return false;
            for (int i = 0; i < std::min(count, 100); ++i)
                if (found[size_t(i)].port == int32_t(m_sim.devicePort(a->kind))) {
                    *rec = found[size_t(i)];
                    return true;
                }
            return false;
        };
        SearchResultRecord before{};
        QVERIFY(own(&before));
        // Starts from the block the device just announced and changes the host name alone, so the
        // other settings are written back as they were.
        VG_CONFIG_NET_COMMON net = before.net;
        std::snprintf(net.HostName, sizeof net.HostName, "%s-set", a->kind);
        const int32_t result = set(1, -1, &net, int32_t(sizeof net), 10000);
        SearchResultRecord after{};
        QVERIFY(own(&after));
        const bool changed = QByteArray(after.net.HostName) == QByteArray(net.HostName);
        // The result and the name announced afterwards have to agree. A success without a change,
        // or a change reported as 0, is written out and matches no row.
        QString seen = result > 0 && changed ? "written"
            : result == 0 && !changed ? "no-op" : QString("result %1, %2").arg(result).arg(changed ? "set" : "not set");
        QVERIFY(verdict(*a, P_NET_OVER_LAN, seen));
    }

    // The network block (code 41) as the remote configuration writes it: a
    // field of whole numbers reaches the device, and an address, mask or
    // gateway with a part above 255 is refused and changes nothing, whether
    // the adapter converts the text (RavnSDK) or the device keeps it.
    void networkSettingsAsTyped_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("whole");
        const struct {
            const char *field, *text;
            bool whole;
        } cases[] = {{"gateway", "10.1.2.254", true},
                     {"address", "999.1.1.1", false},
                     {"mask", "255.255.1921.0", false},
                     {"gateway", "192.168.1.256", false}};
        // Every adapter gets all four cases. The value written by the valid one stays on the
        // device, which does no harm because each row reads the block afresh before it changes it.
        for (const Adapter& a : adaptertable::Adapters())
            for (const auto& c : cases)
                QTest::addRow("%s %s %s", a.name, c.field, c.text)
                    << QByteArray(a.name) << QByteArray(c.field) << QByteArray(c.text) << c.whole;
    }
    void networkSettingsAsTyped()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, text);
        QFETCH(bool, whole);
        auto get = ADAPTER_FN(*a, Ravn_GetDevConfig);
        auto set = ADAPTER_FN(*a, Ravn_SetDevConfig);
        VG_NET_CONFIGURE before;
        std::memset(&before, 0, sizeof before);
        // A missing export and a failed read count alike as "no configuration", which only an
        // adapter with that deviation may answer.
        if (!get || !set || !get(loginOf(*a), CFG_NET_CONFIG, -1, 0, &before, 1000, 0, false)) {
            QVERIFY(verdict(*a, P_NET_CONFIG, "no configuration"));
            return;
        }
        VG_NET_CONFIGURE typed = before;
        char* target = field == "address" ? typed.IP : field == "mask" ? typed.SubMask : typed.GateWay;
        // The whole field of 20 bytes is cleared first, so nothing of a longer old address is left
        // behind the new text and the copy ends in a zero.
        std::memset(target, 0, 20);
        std::memcpy(target, text.constData(), size_t(text.size()));
        // As the configuration page sends it: the block read, one field typed, mode 0.
        const bool written = set(loginOf(*a), CFG_NET_CONFIG, -1, &typed, 0, false);
        VG_NET_CONFIGURE after;
        // Zeroed just as before was, so bytes the adapter does not fill are equal in both and the
        // comparison of the whole block stays meaningful.
        std::memset(&after, 0, sizeof after);
        QVERIFY(get(loginOf(*a), CFG_NET_CONFIG, -1, 0, &after, 1000, 0, false));
        const char* held = field == "address" ? after.IP : field == "mask" ? after.SubMask : after.GateWay;
        const bool kept = std::memcmp(&after, &before, sizeof after) == 0;
        const bool asTyped = whole ? written && QByteArray(held) == text : !written && kept;
        const QString seen = asTyped ? Standard().at(P_NET_CONFIG)
                                     : QString("%1 %2 gave %3, the device holds %4%5")
                                           .arg(QString(field), QString(text), written ? "true" : "false", held,
                                                kept ? " (block unchanged)" : "");
        QVERIFY(verdict(*a, P_NET_CONFIG, seen));
    }

    void disconnectPerDrop_data() { rows(); }
    void disconnectPerDrop()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        // Fetched before the drop, because the reports are compared with this number afterwards.
        const int32_t login = loginOf(*a);
        Messages& m = m_messages[a->maker];
        size_t before;
        {
            std::lock_guard<std::mutex> l(m.mu);
            before = m.disconnects.size();
        }
        QCOMPARE(control("drop", a->kind)["code"].asInt(), 0);
        {
            std::unique_lock<std::mutex> l(m.mu);
            // The result is not needed: if the 8 seconds pass without a report, the count below is
            // 0 and the text becomes "no report".
            m.cv.wait_for(l, std::chrono::seconds(8), [&] { return m.disconnects.size() > before; });
        }
        // Gives a second report of the same drop time to arrive, since the promise is exactly one.
        QTest::qWait(1500);
        int mine = 0, others = 0;
        {
            std::lock_guard<std::mutex> l(m.mu);
            for (size_t i = before; i < m.disconnects.size(); ++i)
                (m.disconnects[i] == login ? mine : others)++;
        }
        QString seen = mine == 0 ? "no report" : mine == 1 ? "one report" : QString("%1 reports").arg(mine);
        if (others)
            seen += ", reports of other logins";
        // The login is given up after the drop, and the 0 makes loginOf() log in anew and keeps
        // cleanupTestCase() from logging out a second time.
        ADAPTER_FN(*a, Ravn_Logout)(login);
        m_logins[a->maker] = 0;
        QVERIFY(verdict(*a, P_DISCONNECT, seen));
    }

    void cleanupTestCase()
    {
        // The logins still open are closed while devsim is running, since a logout may want to
        // reach the device.
        for (const Adapter& a : adaptertable::Adapters()) {
            auto it = m_logins.find(a.maker);
            if (it != m_logins.end() && it->second)
                ADAPTER_FN(a, Ravn_Logout)(it->second);
        }
        QVERIFY(m_sim.stop());
    }
};

SMALL_DRIVE_TEST_GUILESS_MAIN(TestAdapterContract)
#include "tst_adapter_contract.moc"
