// The talk module and session against a probe adapter and a probe player (a
// program tree of their own): the answers of 352, 353 and 354 as a table,
// with what each start and stop opened and closed; the frames sent for every
// encode type byte by byte, the capture callback driven directly; captured
// buffers longer than one frame; the device's audio routed to the receive
// port; a stop after the device has left the data store.
#include "tests/login/LoginTestUtil.h"

#include <dlfcn.h>

#include "device/SdkManager.h"
#include "logic/DevTalkMdl.h"
#include "media/DecodePortPool.h"
#include "media/G711.h"
#include "media/MediaEnvironment.h"
#include "media/TalkSession.h"

namespace {

// The DEV_ values index m_ids and stand for devices in the test tables, where 0 means no device.
// NO_ANSWER lies apart from the results the tables expect (0, -1, -2, -3) and from the -100 that
// Run() returns for a malformed answer.
constexpr int DEV_A = 1, DEV_B = 2, DEV_UNKNOWN = 3, NO_ANSWER = 99;

// RTLD_NOLOAD yields a handle only when the library is already in the process, so the caller
// reaches the same instance, with the same state, that the code under test uses. Without it a null
// pointer comes back, which initTestCase() checks for. The handle stays open, which keeps the
// library mapped while the function pointers are in use.
template <class F>
F Probe(const char* library, const char* name)
{
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
}

// Builds the expected frame by hand, apart from the session's own code: a four-byte marker, the
// codec, the constant 2, then the payload length in two bytes, low byte first. A payload of 480
// bytes gives E0 01, and the header takes 8 bytes in all.
QByteArray Frame(int codec, const QByteArray& payload)
{
    QByteArray f = QByteArray::fromHex("000001F0");
    f.append(char(codec));
    f.append(char(2));
    f.append(char(payload.size() & 0xFF));
    f.append(char((payload.size() >> 8) & 0xFF));
    return f + payload;
}

// Lays the pattern out as 16-bit samples, low byte first, repeated as often as asked. The cast to
// uint16_t gives negative values their two's complement form, so -32768 becomes 00 80. Four values
// repeated 120 times make 960 bytes.
QByteArray Samples(std::initializer_list<int> pattern, int repeat)
{
    QByteArray b;
    for (int r = 0; r < repeat; ++r)
        for (int s : pattern) {
            b.append(char(uint16_t(s) & 0xFF));
            b.append(char(uint16_t(s) >> 8));
        }
    return b;
}

} // namespace

class TestTalkModule : public QObject
{
    Q_OBJECT

    std::shared_ptr<CSdkManager> m_catalogue;
    std::unique_ptr<TestStore> m_store;
    // Indexed by the DEV_ constants. Slot 0 stays 0 for no device, init() fills slots 1 and 2 with
    // the ids the store hands out, and 9999 is an id that no test adds.
    int m_ids[4] = {0, 0, 0, 9999};

    // These pointers are filled by name in initTestCase(). dlsym checks no types, so a signature
    // here must be changed together with the probe's exported function.
    void (*m_adapterReset)() = nullptr;
    void (*m_adapterRefuse)(int) = nullptr;
    int (*m_adapterLog)(char*, int) = nullptr;
    int (*m_frameCount)() = nullptr;
    int (*m_frame)(int, char*, int, int32_t*) = nullptr;
    int (*m_fire)(int32_t, const char*, int32_t, uint8_t) = nullptr;
    void (*m_playerReset)() = nullptr;
    void (*m_playerFail)(const char*) = nullptr;
    int (*m_playerLog)(char*, int) = nullptr;
    int (*m_capture)(const char*, int32_t) = nullptr;
    int (*m_inputCount)() = nullptr;
    int (*m_input)(int, char*, int) = nullptr;

    // The log comes back as text up to its first zero byte. Tests search it for substrings such as
    // "stop:500:0".
    QByteArray AdapterLog()
    {
        char buf[4096];
        m_adapterLog(buf, sizeof buf);
        return buf;
    }
    QByteArray PlayerLog()
    {
        char buf[4096];
        m_playerLog(buf, sizeof buf);
        return buf;
    }
    // Copies out the frames sent since the last reset, in sending order, with the talk handle of
    // each when a list is given. The length is passed explicitly because frames contain zero
    // bytes; the marker itself begins with one.
    QList<QByteArray> Frames(QList<int32_t>* handles = nullptr)
    {
        QList<QByteArray> out;
        std::vector<char> buf(70000);
        for (int i = 0; i < m_frameCount(); ++i) {
            int32_t h = 0;
            const int n = m_frame(i, buf.data(), int(buf.size()), &h);
            out.append(QByteArray(buf.data(), n));
            if (handles)
                handles->append(h);
        }
        return out;
    }
    // Besides separating tests, this is called in answers() after the preparatory start, so that
    // the logs then hold just what the record under test caused.
    void ResetProbes()
    {
        m_adapterReset();
        m_playerReset();
    }

    // Replaces the device's whole format list. The memset makes count start at 0, so an empty
    // initializer stores a list without entries. Nothing here checks the array's capacity, so
    // callers must keep the list short. The first three values are encode type, bits and sample
    // rate, seen in the adapter log as 2/16/8000.
    void SetFormats(int id, std::initializer_list<TalkAudioFormat> formats)
    {
        TalkAudioFormatList list;
        std::memset(&list, 0, sizeof(list));
        for (const TalkAudioFormat& f : formats)
            list.formats[list.count++] = f;
        (*m_store)->SetTalkAudioFormats(id, list);
    }

    // For talk records the channel word carries the encode type. The sequence number and source
    // are not just filler: Run() checks that the answer repeats the first and is addressed to the
    // second.
    static LogicMsg Talk(int command, int device, int encodeType = 2, int kind = LMSG_KIND_REQUEST)
    {
        LogicMsg m;
        m.Clear();
        m.command = command;
        m.kind = kind;
        m.seq = 7;
        m.SetWord(LW_DEVICE, device);
        m.SetWord(LW_CHANNEL, encodeType);
        m.source = LMOD_LOGIC;
        m.dest = LMOD_DEVTALK;
        return m;
    }
    // Runs one record through the module; the answer's result, NO_ANSWER
    // when none came. *reason gets the answer's word 5 (why a start failed).
    static int Run(CollectingParent& parent, CDevTalkMdl& module, const LogicMsg& msg, int* reason = nullptr)
    {
        // The record is queued and then handled on this thread, so an answer has already reached
        // the parent when Take() is called and no waiting is needed.
        module.PostMsg(msg);
        module.ProcessOneMessage();
        const std::vector<LogicMsg> sent = parent.Take();
        if (sent.empty())
            return NO_ANSWER;
        // An answer must be a single response with the same command and sequence number, sent back
        // to the source. Otherwise -100 is returned, a value no row expects, so the caller's
        // comparison fails.
        if (sent.size() != 1 || sent[0].kind != LMSG_KIND_RESPONSE || sent[0].command != msg.command
            || sent[0].seq != msg.seq || sent[0].dest != msg.source)
            return -100;
        // Written for a well-formed answer alone; in the other cases the caller keeps its initial
        // value.
        if (reason)
            *reason = sent[0].Word(LW_TALK_REASON);
        return sent[0].result;
    }

private slots:
    // The catalogue has to be loaded before the Probe() calls, since they find only libraries that
    // are already in the process. The module and the session take no catalogue as an argument, so
    // it is made the default environment here.
    void initTestCase()
    {
        m_catalogue = MediaEnvironment::LoadCatalogue(QStringLiteral(TALK_TREE_BIN));
        QVERIFY2(m_catalogue->GetNetSdk(0), "the probe tree lists the probe adapter as maker 0");
        QVERIFY(m_catalogue->GetPlaySdk(0));
        MediaEnvironment env;
        env.catalogue = m_catalogue;
        MediaEnvironment::SetDefault(env);

        m_adapterReset = Probe<void (*)()>(TALK_PROBE_ADAPTER, "TalkProbe_Reset");
        m_adapterRefuse = Probe<void (*)(int)>(TALK_PROBE_ADAPTER, "TalkProbe_SetRefuse");
        m_adapterLog = Probe<int (*)(char*, int)>(TALK_PROBE_ADAPTER, "TalkProbe_Log");
        m_frameCount = Probe<int (*)()>(TALK_PROBE_ADAPTER, "TalkProbe_FrameCount");
        m_frame = Probe<int (*)(int, char*, int, int32_t*)>(TALK_PROBE_ADAPTER, "TalkProbe_Frame");
        m_fire = Probe<int (*)(int32_t, const char*, int32_t, uint8_t)>(TALK_PROBE_ADAPTER, "TalkProbe_Fire");
        m_playerReset = Probe<void (*)()>(TALK_PROBE_PLAYER, "TalkPlayer_Reset");
        m_playerFail = Probe<void (*)(const char*)>(TALK_PROBE_PLAYER, "TalkPlayer_Fail");
        m_playerLog = Probe<int (*)(char*, int)>(TALK_PROBE_PLAYER, "TalkPlayer_Log");
        m_capture = Probe<int (*)(const char*, int32_t)>(TALK_PROBE_PLAYER, "TalkPlayer_Capture");
        m_inputCount = Probe<int (*)()>(TALK_PROBE_PLAYER, "TalkPlayer_InputCount");
        m_input = Probe<int (*)(int, char*, int)>(TALK_PROBE_PLAYER, "TalkPlayer_Input");
        QVERIFY(m_adapterReset && m_adapterRefuse && m_adapterLog && m_frameCount && m_frame && m_fire);
        QVERIFY(m_playerReset && m_playerFail && m_playerLog && m_capture && m_inputCount && m_input);
    }
    void cleanupTestCase()
    {
        // The port pool is destroyed while the default environment still holds the catalogue; the
        // environment is emptied afterwards.
        CDecodePortPool::Destroy();
        MediaEnvironment::SetDefault(MediaEnvironment());
    }
    // Every test gets a new store with two devices that are ready to talk, so a row changes just
    // the condition it is about.
    void init()
    {
        m_store.reset(new TestStore);
        m_ids[DEV_A] = m_store->AddDevice("10.0.0.1", 34567, 0);
        m_ids[DEV_B] = m_store->AddDevice("10.0.0.2", 34567, 0);
        QVERIFY(m_ids[DEV_A] > 0 && m_ids[DEV_B] > 0);
        // Device A gets login handle 41 and device B 42. The handle is the first number in the
        // adapter's start entry, so the log shows which device was asked: "start:41:2/16/8000" is
        // device A.
        int handle = 41;
        for (int which : {DEV_A, DEV_B}) {
            const int id = m_ids[which];
            (*m_store)->SetDeviceState(id, 2);
            const int login = handle++;
            QVERIFY((*m_store)->EditDevice(id, [login](DEVICE_INFO& d) { d.LoginHandle = login; }));
            SetFormats(id, {{1, 8, 8000, 0}, {2, 16, 8000, 0}, {4, 16, 8000, 0}});
        }
        ResetProbes();
    }
    // The test function has returned by now, so its local module or session has ended any running
    // talk while the store still existed.
    void cleanup()
    {
        m_store.reset();
        ResetProbes();
    }

    // The log columns hold substrings and say nothing about order. A short word covers several
    // calls: "Close" in playerLacks rules out both CloseAudioRecord and CloseStream.
    void answers_data()
    {
        QTest::addColumn<int>("first");        // device that talks before the record, 0 none
        QTest::addColumn<QString>("prepare");  // done after that start
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("talking");      // device talking afterwards, 0 none
        QTest::addColumn<QStringList>("playerHas");
        QTest::addColumn<QStringList>("playerLacks");
        QTest::addColumn<QStringList>("adapterHas");
        QTest::addColumn<int>("reason");       // word 5 of the answer: why a start failed

        const int R = LMSG_KIND_REQUEST, N = LMSG_KIND_NOTIFY;
        // The complete teardown on the player side, with 99 as the receive port. It is shared by
        // the stops, the drop of the talking device and the start that the device refuses.
        const QStringList closed{"CloseAudioRecord", "StopSound", "StopPlay:99", "CloseStream:99"};
        // The 960 bytes of one capture buffer are 480 samples of 16 bits, which is 60 ms at 8000
        // Hz.
        QTest::newRow("start") << 0 << "" << 352 << R << DEV_A << 0 << DEV_A
            << QStringList{"OpenAudioRecord:16/8000/960/0", "OpenStream:99/1024000", "SetStreamOpenMode:99/0",
                           "SetDisplayBuf:99/6", "StartPlay:99", "PlaySound:99"}
            << QStringList{"Close"} << QStringList{"start:41:2/16/8000"} << int(TALK_FAIL_NONE);
        // One module holds one talk, so a second start gets -2 even for the device that is
        // talking. The logs were reset after the first start, so the missing "Open" and "Stop"
        // show that the running talk was left untouched.
        QTest::newRow("busy, same device") << DEV_A << "" << 352 << R << DEV_A << -2 << DEV_A
            << QStringList{} << QStringList{"Open", "Close", "Stop"} << QStringList{} << int(TALK_FAIL_BUSY);
        QTest::newRow("busy, another device") << DEV_A << "" << 352 << R << DEV_B << -2 << DEV_A
            << QStringList{} << QStringList{"Open", "Close", "Stop"} << QStringList{} << int(TALK_FAIL_BUSY);
        QTest::newRow("device not held") << 0 << "" << 352 << R << DEV_UNKNOWN << -1 << 0
            << QStringList{} << QStringList{"Open"} << QStringList{} << int(TALK_FAIL_NO_DEVICE);
        // Several different failures share the result -3, and the reason word tells them apart.
        // The missing "Open" shows that device state, formats and adapter are checked before the
        // player opens anything.
        QTest::newRow("device not online") << 0 << "offline" << 352 << R << DEV_A << -3 << 0
            << QStringList{} << QStringList{"Open"} << QStringList{} << int(TALK_FAIL_OFFLINE);
        QTest::newRow("empty format list") << 0 << "no formats" << 352 << R << DEV_A << -3 << 0
            << QStringList{} << QStringList{"Open"} << QStringList{} << int(TALK_FAIL_NO_FORMAT);
        QTest::newRow("no adapter for the maker") << 0 << "maker 9" << 352 << R << DEV_A << -3 << 0
            << QStringList{} << QStringList{"Open"} << QStringList{} << int(TALK_FAIL_NO_ADAPTER);
        // No microphone (or sound input) on the computer: no talk, and the
        // answer says why.
        QTest::newRow("capture refused") << 0 << "fail OpenAudioRecord" << 352 << R << DEV_A << -3 << 0
            << QStringList{"OpenAudioRecord"} << QStringList{"OpenStream", "Close"} << QStringList{}
            << int(TALK_FAIL_CAPTURE);
        // PlaySound fails after capture and stream have been opened, so the start has to undo both
        // before it answers.
        QTest::newRow("sound refused") << 0 << "fail PlaySound" << 352 << R << DEV_A << -3 << 0
            << QStringList{"PlaySound:99", "StopPlay:99", "CloseStream:99", "CloseAudioRecord"}
            << QStringList{} << QStringList{} << int(TALK_FAIL_RECEIVE_PORT);
        // The device is asked after the player side is fully open. A refusal therefore leaves a
        // start entry in the adapter log and needs the full teardown.
        QTest::newRow("device refuses the talk") << 0 << "refuse" << 352 << R << DEV_A << -3 << 0
            << closed << QStringList{} << QStringList{"start:41:2/16/8000"} << int(TALK_FAIL_REFUSED);
        // 500 is the handle the probe adapter gave the talk; the stop must pass it back.
        QTest::newRow("stop the talking device") << DEV_A << "" << 353 << R << DEV_A << 0 << 0
            << closed << QStringList{} << QStringList{"stop:500:0"} << int(TALK_FAIL_NONE);
        QTest::newRow("stop another device") << DEV_A << "" << 353 << R << DEV_B << -1 << DEV_A
            << QStringList{} << QStringList{"Close", "Stop"} << QStringList{} << int(TALK_FAIL_NONE);
        // Stopping when nothing runs counts as success, while a stop naming a device other than
        // the talking one gets -1.
        QTest::newRow("stop without talk") << 0 << "" << 353 << R << DEV_A << 0 << 0
            << QStringList{} << QStringList{"Close"} << QStringList{} << int(TALK_FAIL_NONE);
        // A notification does the same work as the request but is not answered, so Run() returns
        // NO_ANSWER and the reason is not compared.
        QTest::newRow("stop as a notification") << DEV_A << "" << 353 << N << DEV_A << int(NO_ANSWER) << 0
            << closed << QStringList{} << QStringList{"stop:500:0"} << int(TALK_FAIL_NONE);
        QTest::newRow("drop a device that does not talk") << DEV_A << "" << 354 << N << DEV_B << int(NO_ANSWER)
            << DEV_A << QStringList{} << QStringList{"Close", "Stop"} << QStringList{} << int(TALK_FAIL_NONE);
        QTest::newRow("drop the talking device") << DEV_A << "" << 354 << N << DEV_A << int(NO_ANSWER) << 0
            << closed << QStringList{} << QStringList{"stop:500:0"} << int(TALK_FAIL_NONE);
        // The device left the data store while it talked: the stop still
        // ends capture, port and talk with the session's own copy.
        QTest::newRow("stop after the device left the store") << DEV_A << "delete" << 353 << R << DEV_A << 0
            << 0 << closed << QStringList{} << QStringList{"stop:500:0"} << int(TALK_FAIL_NONE);
        // An unserved request is still answered, with -1, so its sender is not left waiting.
        QTest::newRow("a request the module does not serve") << 0 << "" << 360 << R << DEV_A << -1 << 0
            << QStringList{} << QStringList{"Open"} << QStringList{} << int(TALK_FAIL_NONE);
    }
    void answers()
    {
        QFETCH(int, first);
        QFETCH(QString, prepare);
        QFETCH(int, command);
        QFETCH(int, kind);
        QFETCH(int, device);
        QFETCH(int, answer);
        QFETCH(int, talking);
        QFETCH(QStringList, playerHas);
        QFETCH(QStringList, playerLacks);
        QFETCH(QStringList, adapterHas);
        QFETCH(int, reason);

        // The parent is declared before the module and so outlives it. Rows that leave a talk
        // running end it in the module's destructor.
        CollectingParent parent;
        CDevTalkMdl module(&parent);
        if (first) {
            QCOMPARE(Run(parent, module, Talk(LMSG_START_TALK, m_ids[first])), 0);
            QCOMPARE(module.TalkingDevice(), m_ids[first]);
            ResetProbes();
        }
        // This runs after the optional first start, so "delete" removes a device in mid-talk. For
        // "fail PlaySound", mid(5) leaves "PlaySound" as the call to refuse. A word that matches
        // no branch changes nothing, so a misspelt row would run unprepared.
        if (prepare == "offline")
            (*m_store)->SetDeviceState(m_ids[DEV_A], 0);
        else if (prepare == "no formats")
            SetFormats(m_ids[DEV_A], {});
        else if (prepare.startsWith("fail "))
            m_playerFail(prepare.mid(5).toUtf8().constData());
        else if (prepare == "refuse")
            m_adapterRefuse(1);
        else if (prepare == "maker 9")
            QVERIFY((*m_store)->EditDevice(m_ids[DEV_A], [](DEVICE_INFO& d) { d.DevFac = 9; }));
        else if (prepare == "delete")
            QCOMPARE((*m_store)->DeleteDevice(m_ids[DEV_A]), 0);

        int said = -1;
        QCOMPARE(Run(parent, module, Talk(command, m_ids[device], 2, kind), &said), answer);
        if (answer != NO_ANSWER)
            QCOMPARE(said, reason);
        QCOMPARE(module.TalkingDevice(), talking ? m_ids[talking] : 0);
        const QByteArray player = PlayerLog(), adapter = AdapterLog();
        for (const QString& s : playerHas)
            QVERIFY2(player.contains(s.toUtf8()), player.constData());
        for (const QString& s : playerLacks)
            QVERIFY2(!player.contains(s.toUtf8()), player.constData());
        for (const QString& s : adapterHas)
            QVERIFY2(adapter.contains(s.toUtf8()), adapter.constData());
        // Whenever a talk was running and none is left, the adapter must have been told to stop
        // it, whatever the row lists.
        if (talking == 0 && first)
            QVERIFY2(adapter.contains("stop:500:0"), adapter.constData());
    }

    // What one captured buffer becomes, byte by byte, for every encode type.
    void framesByEncodeType_data()
    {
        QTest::addColumn<int>("encodeType");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QByteArray>("captured");
        QTest::addColumn<QString>("capture");   // what the player was asked to capture
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("frame");

        // The plain types add 128 to each byte modulo 256: 00 becomes 80, 7F becomes FF, 80 wraps
        // to 00, FF becomes 7F and 01 becomes 81.
        const QByteArray bytes = QByteArray::fromHex("007F80FF01");
        const QByteArray plus128 = QByteArray::fromHex("80FF007F81");
        // Encode type 0 expects receive port 100 where the other types expect 99. The codec byte
        // follows the sample size: 12 for 16 bits, 7 for both 8 and 24 bits.
        QTest::newRow("0, 8-bit") << 0 << 8 << bytes << "8/8000/1024/0" << 100 << Frame(7, plus128);
        QTest::newRow("0, 16-bit") << 0 << 16 << bytes << "16/8000/1024/0" << 100 << Frame(12, plus128);
        QTest::newRow("0, 24-bit") << 0 << 24 << bytes << "24/8000/1024/0" << 100 << Frame(7, plus128);
        QTest::newRow("1, 16-bit") << 1 << 16 << bytes << "16/8000/1024/0" << 99 << Frame(12, plus128);
        // A-law turns each 16-bit sample into one byte: 0, -1, 32767 and -32768 become D5, 55, AA
        // and 2A. The 960 captured bytes thus shrink to 480, and with the header the frame has
        // 488.
        QByteArray alaw;
        for (int i = 0; i < 120; ++i)
            alaw += QByteArray::fromHex("D555AA2A");
        const QByteArray alawFrame = Frame(14, alaw);
        QVERIFY(alawFrame.startsWith(QByteArray::fromHex("000001F00E02E001")) && alawFrame.size() == 488);
        QTest::newRow("2, A-law, 960 bytes") << 2 << 16 << Samples({0, -1, 32767, -32768}, 120) << "16/8000/960/0"
                                             << 99 << alawFrame;
        // An empty expected frame does not mean that nothing is sent: the test still wants one
        // entry at the adapter, with zero bytes in it.
        QTest::newRow("3, no framing") << 3 << 16 << Samples({1000}, 160) << "16/8000/320/0" << 99 << QByteArray();
        // The mu-law codes for 0, 4, -1 and 32767 are FF, FE, 7F and 80. The 320 captured bytes
        // give a payload of 160.
        QByteArray mulaw;
        for (int i = 0; i < 40; ++i)
            mulaw += QByteArray::fromHex("FFFE7F80");
        QTest::newRow("4, mu-law") << 4 << 16 << Samples({0, 4, -1, 32767}, 40) << "16/8000/320/0" << 99
                                   << Frame(10, mulaw);
        QTest::newRow("other type, no framing") << 9 << 16 << Samples({1000}, 512) << "16/8000/1024/0" << 99
                                                << QByteArray();
    }
    void framesByEncodeType()
    {
        QFETCH(int, encodeType);
        QFETCH(int, bits);
        QFETCH(QByteArray, captured);
        QFETCH(QString, capture);
        QFETCH(int, port);
        QFETCH(QByteArray, frame);

        // The list is cut down to the row's own entry, so the bit depth the session picks can come
        // from nowhere else.
        SetFormats(m_ids[DEV_A], {{encodeType, bits, 8000, 0}});
        CTalkSession session(m_ids[DEV_A], encodeType);
        QVERIFY(session.Start());
        QCOMPARE(session.ReceivePort(), port);
        QVERIFY2(PlayerLog().contains("OpenAudioRecord:" + capture.toUtf8()), PlayerLog().constData());
        QVERIFY(PlayerLog().contains("OpenStream:" + QByteArray::number(port)));
        // Calls the capture callback directly, as the player would with a full buffer. The frames
        // are read right afterwards, so the session must send them before the callback returns.
        QVERIFY(m_capture(captured.constData(), captured.size()));
        QList<int32_t> handles;
        const QList<QByteArray> frames = Frames(&handles);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].toHex(), frame.toHex());
        QCOMPARE(handles[0], session.TalkHandle());
        session.Stop();
        // A result of 0 means no capture callback was left to call, and the unchanged frame count
        // confirms that nothing more was sent.
        QCOMPARE(m_capture(captured.constData(), captured.size()), 0);   // capture closed
        QCOMPARE(Frames().size(), 1);
    }

    // A captured buffer whose payload is longer than one frame holds goes
    // out as several frames, none beyond the 4096-byte send buffer.
    void longBuffersSplit_data()
    {
        QTest::addColumn<int>("encodeType");
        QTest::addColumn<int>("capturedBytes");
        QTest::addColumn<QList<int>>("payloads");
        // A frame holds 4096 - 8 = 4088 payload bytes, so 10000 bytes split into 4088 + 4088 +
        // 1824. The rows at 4088 and 4089 bytes test the exact limit and one byte beyond it.
        QTest::newRow("plain, 10000 bytes") << 0 << 10000 << QList<int>{4088, 4088, 1824};
        QTest::newRow("plain, 4088 bytes") << 0 << 4088 << QList<int>{4088};
        QTest::newRow("plain, 4089 bytes") << 1 << 4089 << QList<int>{4088, 1};
        // The limit applies after encoding: 20000 captured bytes are 10000 samples and split like
        // the plain 10000 bytes.
        QTest::newRow("A-law, 20000 bytes") << 2 << 20000 << QList<int>{4088, 4088, 1824};
        QTest::newRow("A-law, 8176 bytes") << 2 << 8176 << QList<int>{4088};
        // An odd byte at the end is half a sample and is dropped: 8179 bytes hold 4089 samples,
        // hence 4088 + 1.
        QTest::newRow("mu-law, 8179 bytes") << 4 << 8179 << QList<int>{4088, 1};
    }
    void longBuffersSplit()
    {
        QFETCH(int, encodeType);
        QFETCH(int, capturedBytes);
        QFETCH(QList<int>, payloads);
        SetFormats(m_ids[DEV_A], {{encodeType, 16, 8000, 0}});
        CTalkSession session(m_ids[DEV_A], encodeType);
        QVERIFY(session.Start());
        // Steps of 7 run through all 256 byte values before repeating. As 4088 is not a multiple
        // of 256, swapped or repeated pieces would show up in the joined payload.
        QByteArray captured;
        for (int i = 0; i < capturedBytes; ++i)
            captured.append(char(i * 7));
        QVERIFY(m_capture(captured.constData(), captured.size()));
        const QList<QByteArray> frames = Frames();
        QCOMPARE(frames.size(), payloads.size());
        QByteArray joined;
        for (int i = 0; i < frames.size(); ++i) {
            const QByteArray& f = frames[i];
            QCOMPARE(f.size(), payloads[i] + 8);
            QVERIFY(f.size() <= 4096);
            // The length field must give this frame's own payload, not the total. The casts to
            // uint8_t keep bytes from 80 upward from being sign-extended where char is signed.
            QCOMPARE(int(uint8_t(f[6])) | (int(uint8_t(f[7])) << 8), payloads[i]);
            joined += f.mid(8);
        }
        // The payloads together are what one frame of unlimited size would carry.
        QByteArray whole;
        // The expected payload uses the same encoders as the library, so this test is about
        // splitting and joining; framesByEncodeType() pins fixed byte values. The loop condition i
        // + 1 < size skips an odd last byte.
        if (encodeType == 2 || encodeType == 4) {
            for (int i = 0; i + 1 < captured.size(); i += 2) {
                const int16_t s = int16_t(uint16_t(uint8_t(captured[i]) | (uint8_t(captured[i + 1]) << 8)));
                whole.append(char(encodeType == 2 ? EncodeALaw(s) : EncodeMuLaw(s)));
            }
        } else {
            for (char c : captured)
                whole.append(char(uint8_t(c) + 128));
        }
        QCOMPARE(joined.toHex(), whole.toHex());
    }

    // The device's audio goes to the receive port with its flag; audio for
    // another talk handle is ignored.
    void deviceAudioToTheReceivePort()
    {
        CollectingParent parent;
        CDevTalkMdl module(&parent);
        QCOMPARE(Run(parent, module, Talk(LMSG_START_TALK, m_ids[DEV_A], 2)), 0);
        // An 8-byte header with length 04 00 and four bytes of payload, 12 bytes in all. The log
        // entry "InputData:99/12/3" names port, size and flag, so the port receives the header as
        // well.
        const QByteArray audio = QByteArray::fromHex("000001F00E020400D5D5D5D5");
        QVERIFY(m_fire(500, audio.constData(), audio.size(), 3));
        // The callback does run for handle 777, as the nonzero result shows. The input count of 1
        // below proves that the session itself dropped the audio.
        QVERIFY(m_fire(777, audio.constData(), audio.size(), 3));
        QCOMPARE(m_inputCount(), 1);
        QVERIFY2(PlayerLog().contains("InputData:99/12/3"), PlayerLog().constData());
        char buf[64];
        QCOMPARE(m_input(0, buf, sizeof buf), audio.size());
        QCOMPARE(QByteArray(buf, audio.size()), audio);
        QCOMPARE(Run(parent, module, Talk(LMSG_STOP_TALK, m_ids[DEV_A])), 0);
        QCOMPARE(m_fire(500, audio.constData(), audio.size(), 3), 0);   // the adapter dropped the callback
        QCOMPARE(m_inputCount(), 1);
    }

    // The module's end stops a running talk.
    void moduleEndStopsTheTalk()
    {
        {
            // The inner block makes the module's destructor run before the logs are read; no stop
            // record is posted.
            CollectingParent parent;
            CDevTalkMdl module(&parent);
            QCOMPARE(Run(parent, module, Talk(LMSG_START_TALK, m_ids[DEV_B], 2)), 0);
            QVERIFY(!AdapterLog().contains("stop:"));
        }
        // Handle 42 belongs to device B. Finding both entries side by side also shows that the
        // adapter logged nothing between start and stop.
        QVERIFY2(AdapterLog().contains("start:42:2/16/8000 stop:500:0"), AdapterLog().constData());
        QVERIFY(PlayerLog().contains("CloseAudioRecord"));
    }

};

// The tests need no window system, so a main without a GUI application is enough. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTalkModule)
#include "tst_talk_module.moc"
