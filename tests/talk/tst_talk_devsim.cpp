// Talk end to end: a private sound server, the simulator, the program tree's
// catalogue (RavnSDK, the player) and the real router with its modules. The
// test plays a tone into the "microphone"; the player captures it, the talk
// session sends A-law frames through the adapter to the simulated device,
// which checks and counts them, keeps their level and echoes them back; the
// echo plays through receive port 99 into the speaker sink, where the test
// records it. 353 ends the talk in the device. The microphone object of the
// main window is tried against the same server.
#include "tests/login/LoginTestUtil.h"

#include <QElapsedTimer>

#include <json/value.h>

#include <thread>

#include "device/SdkManager.h"
#include "logic/LogicMdl.h"
#include "logic/LoginRequests.h"
#include "media/AudioCollection.h"
#include "media/DecodePortPool.h"
#include "media/G711.h"
#include "media/MediaEnvironment.h"
#include "standins/simlink/SimLink.h"
#include "tests/common/SoundServer.h"
#include "tests/devsim/DevsimProcess.h"

namespace {

const char* kScenario = R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 20000,
  "devices": [
    {"id": "talker", "kind": "ravn", "user": "admin", "password": "pw", "channels": 1,
     "talk": [{"encodeType": 2, "bitsPerSample": 16, "sampleRate": 8000}]},
    {"id": "other", "kind": "ravn", "user": "admin", "password": "pw", "channels": 1},
    {"id": "checker", "kind": "ravn", "user": "admin", "password": "pw", "channels": 1}
  ]
})";

constexpr double kTonePeak = 8000.0;
const double kToneRms = kTonePeak / std::sqrt(2.0);

std::atomic<int64_t> g_collected{0};
void Collect(const char*, int32_t length, void*)
{
    g_collected += length;
}

} // namespace

class TestTalkDevsim : public QObject
{
    Q_OBJECT

    SoundServer m_sound;
    DevsimProcess m_sim;
    std::shared_ptr<CSdkManager> m_catalogue;
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<CLogicMdl> m_logic;
    std::mutex m_uiMutex;
    std::vector<LogicMsg> m_ui;
    int m_talker = 0, m_other = 0;

    static int UiCallback(LogicMsg* msg, void* context)
    {
        auto* self = static_cast<TestTalkDevsim*>(context);
        std::lock_guard<std::mutex> lock(self->m_uiMutex);
        self->m_ui.push_back(*msg);
        return 0;
    }
    // Sends a UI request and waits for its answer; its result, 99 without one.
    int Ask(LogicMsg req, int seq)
    {
        req.seq = seq;
        m_logic->PostFromUI(req);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            {
                std::lock_guard<std::mutex> lock(m_uiMutex);
                for (const LogicMsg& m : m_ui)
                    if (m.kind == LMSG_KIND_RESPONSE && m.seq == seq && m.command == req.command)
                        return m.result;
            }
            QTest::qWait(5);
        }
        return 99;
    }
    static LogicMsg Talk(int command, int device, int encodeType = 2)
    {
        LogicMsg m;
        m.Clear();
        m.command = command;
        m.kind = LMSG_KIND_REQUEST;
        m.SetWord(LW_DEVICE, device);
        m.SetWord(LW_CHANNEL, encodeType);
        return m;
    }
    Json::Value Control(const char* op, const char* device, Json::Value extra = Json::Value(Json::objectValue))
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
    Json::Value TalkStatus()
    {
        return Control("status", "talker")["devices"][0]["talk"];
    }
    // Polls the device's talk state until pred holds (bounded); the last state.
    template <class P> Json::Value WaitTalk(P pred, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        Json::Value v = TalkStatus();
        while (!pred(v) && t.elapsed() < ms) {
            QTest::qWait(50);
            v = TalkStatus();
        }
        return v;
    }

private slots:
    void initTestCase()
    {
        // Before anything in the process touches Qt's audio.
        QVERIFY2(m_sound.start(), m_sound.error().constData());
        QVERIFY(m_sim.start(kScenario));
        m_catalogue = MediaEnvironment::LoadCatalogue(QStringLiteral(VANTOR_DIST_DIR "/bin"));
        QVERIFY2(m_catalogue->GetNetSdk(0), "the catalogue lists RavnSDK as maker 0");
        MediaEnvironment env;
        env.catalogue = m_catalogue;
        MediaEnvironment::SetDefault(env);
        LoginEnvironment login;
        login.adapters = MakeSdkLoginAdapterPort(m_catalogue.get());
        LoginEnvironment::SetDefault(login);

        m_store.reset(new TestStore);
        m_talker = m_store->AddDevice("127.0.0.1", m_sim.devicePort("talker"), 0);
        m_other = m_store->AddDevice("127.0.0.1", m_sim.devicePort("other"), 0);
        m_logic.reset(new CLogicMdl);
        m_logic->SetUICallback(&TestTalkDevsim::UiCallback, this);
        m_logic->PostFromUI(LoginRequests::AutoLoginOn(m_talker));
        // The reconnect list may log the device in before the request is
        // served: then the answer is 1, already online.
        const int loginResult = Ask(LoginRequests::LoginDevice(m_talker), 1001);
        QVERIFY2(loginResult == 0 || loginResult == 1, qPrintable(QString::number(loginResult)));
        QCOMPARE((*m_store)->GetDeviceState(m_talker), 2);
    }
    // Every case leaves no talk behind, so one failing case does not make
    // the next one busy.
    void cleanup()
    {
        m_sound.stopTone();
        static int seq = 9000;
        for (int device : {m_talker, m_other})
            if (device)
                Ask(Talk(LMSG_STOP_TALK, device), ++seq);
        Json::Value off;
        off["on"] = false;
        Control("talk.echo", "talker", off);
    }
    void cleanupTestCase()
    {
        m_logic.reset();
        m_store.reset();
        CDecodePortPool::Destroy();
        MediaEnvironment::SetDefault(MediaEnvironment());
        LoginEnvironment::SetDefault(LoginEnvironment());
        m_sound.stopTone();
        QVERIFY(m_sim.stop());
    }

    // The microphone object: it opens on the default input (from another
    // thread through the blocking call), delivers the tone, refuses a
    // second open and closes.
    void collectionCaptures()
    {
        QVERIFY(m_sound.startTone(440, kTonePeak));
        CAudioCollection collection;
        std::atomic<int> first{-1}, second{-1};
        int user = 0;
        std::thread caller([&] {
            first = collection.OpenAudioRecord(&Collect, 16, 8000, 960, 0, &user) ? 1 : 0;
            second = collection.OpenAudioRecord(&Collect, 16, 8000, 960, 0, &user) ? 1 : 0;
        });
        QTRY_VERIFY_WITH_TIMEOUT(second.load() != -1, 10000);
        caller.join();
        QCOMPARE(first.load(), 1);
        QCOMPARE(second.load(), 0);
        QVERIFY(collection.IsOpen());
        g_collected = 0;
        QTRY_VERIFY_WITH_TIMEOUT(g_collected.load() >= 1600, 10000);   // a tenth of a second of sound
        collection.CloseAudioRecord(nullptr);
        QVERIFY(!collection.IsOpen());
        QVERIFY(!collection.Sink()->isOpen());
        m_sound.stopTone();
    }

    void talkEndToEnd()
    {
        QCOMPARE(Control("talk.echo", "talker", [] {
                     Json::Value v;
                     v["on"] = true;
                     v["reset"] = true;
                     return v;
                 }())["code"].asInt(), 0);
        QVERIFY(m_sound.startTone(440, kTonePeak));
        QCOMPARE(Ask(Talk(LMSG_START_TALK, m_talker, 2), 2001), 0);

        // A-law frames of 60 ms of sound each, every one with the same head.
        Json::Value t = WaitTalk([](const Json::Value& v) { return v["good"].asInt() >= 25; });
        QVERIFY2(t["good"].asInt() >= 25, t.toStyledString().c_str());
        QCOMPARE(t["bad"].asInt(), 0);
        QCOMPARE(t["streams"].asInt(), 1);
        QCOMPARE(t["heads"].getMemberNames(), std::vector<std::string>{"000001f00e02e001"});
        QCOMPARE(t["codecs"].getMemberNames(), std::vector<std::string>{"14"});
        QCOMPARE(t["lastLength"].asInt(), 480);
        const double interval = t["meanIntervalMs"].asDouble();
        QVERIFY2(interval > 40 && interval < 90, t.toStyledString().c_str());
        // At the tone's level (G.711 keeps it within a few per cent).
        t = WaitTalk([](const Json::Value& v) { return std::abs(v["level"].asDouble() - kToneRms) < 0.2 * kToneRms; });
        QVERIFY2(std::abs(t["level"].asDouble() - kToneRms) < 0.2 * kToneRms, t.toStyledString().c_str());

        qInfo("device: %d good frames, level %.0f (tone %.0f), %.1f ms apart", t["good"].asInt(),
              t["level"].asDouble(), kToneRms, t["meanIntervalMs"].asDouble());

        // The echo plays through the receive port into the speaker sink.
        // The tone is found in what the speaker plays, by its frequency and
        // by the level of the samples that carry it (a loaded machine leaves
        // gaps between late buffers, which are not the echo's level, and may
        // take seconds to hand over a fifth of a second of it).
        const std::vector<int16_t> heard = m_sound.recordSpeakerUntil(10000, [](const std::vector<int16_t>& s) {
            return s.size() > 4000 && SoundServer::findTone(s, kToneRms).carried >= size_t(SoundServer::RATE / 5);
        });
        QVERIFY2(heard.size() > 4000, QByteArray::number(qulonglong(heard.size())).constData());
        const SoundServer::ToneFound echo = SoundServer::findTone(heard, kToneRms);
        const QByteArray found = QStringLiteral("%1 samples carry sound (%4 gaps between them), level %2, %3 Hz")
                                     .arg(echo.carried).arg(echo.level, 0, 'f', 0).arg(echo.hz, 0, 'f', 1)
                                     .arg(echo.gaps)
                                     .toUtf8();
        QVERIFY2(echo.carried >= size_t(SoundServer::RATE / 5), found.constData());   // a fifth of a second
        QVERIFY2(std::abs(echo.level - kToneRms) < 0.3 * kToneRms, found.constData());
        QVERIFY2(std::abs(echo.hz - 440.0) < 30.0, found.constData());
        qInfo("speaker: echo %s", found.constData());

        // While it talks: another start is busy, another device's stop is refused.
        QCOMPARE(Ask(Talk(LMSG_START_TALK, m_other, 2), 2002), -2);
        QCOMPARE(Ask(Talk(LMSG_STOP_TALK, m_other), 2003), -1);
        QCOMPARE(TalkStatus()["streams"].asInt(), 1);

        // 353 ends the talk in the device, and nothing is sent after it.
        QCOMPARE(Ask(Talk(LMSG_STOP_TALK, m_talker), 2004), 0);
        t = WaitTalk([](const Json::Value& v) { return v["streams"].asInt() == 0; });
        QCOMPARE(t["streams"].asInt(), 0);
        const int sent = t["good"].asInt() + t["bad"].asInt();
        QTest::qWait(300);
        t = TalkStatus();
        QCOMPARE(t["good"].asInt() + t["bad"].asInt(), sent);
        // The receive port is closed: once what it had queued has played out
        // (a fifth of a second), the speaker stays silent; an idle sink may
        // hand its monitor nothing at all, which is silence too.
        const std::vector<int16_t> after = m_sound.recordSpeaker(800);
        const size_t skip = std::min(after.size(), size_t(SoundServer::RATE / 5));
        const double silence = SoundServer::rms(after.data() + skip, after.size() - skip);
        QVERIFY2(silence < 0.02 * kToneRms, QByteArray::number(silence).constData());
        m_sound.stopTone();

        // A second talk starts again after the first has ended.
        QCOMPARE(Ask(Talk(LMSG_START_TALK, m_talker, 2), 2005), 0);
        QCOMPARE(Ask(Talk(LMSG_STOP_TALK, m_talker), 2006), 0);
    }

    // The receive port hands its sound to the speaker as the sound server
    // plays it, a short piece at a time: three seconds of echo queued at
    // once leave the queue in many small steps. An output that read a
    // second ahead at a time would take the queue in two or three steps and
    // fill the rest of each second with silence, cutting gaps of up to a
    // second into an echo that comes in as it is spoken.
    void speakerTakesTheEchoAsItPlays()
    {
        const int port = 99;
        CDecodePortPool* pool = CDecodePortPool::Instance();
        QVERIFY(pool->OpenTalkPort(port, 0));
        CPlaySdkInterface* player = m_catalogue->GetPlaySdk(0);
        QVERIFY(player);
        // 50 A-law frames of 60 ms of a 440 Hz tone, as the device echoes them.
        const std::vector<int16_t> tone = SoundServer::tone(440, kTonePeak, 3.0);
        const int samplesPerFrame = 480;
        for (size_t at = 0; at + samplesPerFrame <= tone.size(); at += samplesPerFrame) {
            QByteArray frame = QByteArray::fromHex("000001F00E02E001");
            QByteArray payload(samplesPerFrame, char(0));
            int length = 0;
            EncodeALawBuffer(reinterpret_cast<const char*>(tone.data() + at),
                             reinterpret_cast<unsigned char*>(payload.data()), samplesPerFrame * 2, &length);
            QCOMPARE(length, samplesPerFrame);
            frame += payload;
            QVERIFY(pool->InputTalkData(port, 0, frame.constData(), frame.size(), 0));
        }
        // The queue of the speaker, from the first sound to empty: each fall
        // is one piece the output took.
        int last = 0, steps = 0, largest = 0, peak = 0;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            const int queued = player->GetBufferValue(port, 2) / 2;
            peak = std::max(peak, queued);
            if (queued < last) {
                ++steps;
                largest = std::max(largest, last - queued);
            }
            last = queued;
            if (peak > 0 && queued == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        QVERIFY(pool->CloseTalkPort(port, 0));
        const QByteArray taken = QStringLiteral("%1 samples queued at most, taken in %2 steps, the largest %3 samples")
                                     .arg(peak).arg(steps).arg(largest).toUtf8();
        QVERIFY2(peak > 0 && last == 0, taken.constData());
        QVERIFY2(steps >= 8, taken.constData());
        qInfo("speaker: %s", taken.constData());
    }

    // The device's checks of talk frames, straight over the simulator's
    // protocol: each case is counted good or bad with its reason, the level
    // of a good frame is kept, and an echoing device sends good frames back
    // unchanged.
    void deviceChecksTalkFrames()
    {
        std::mutex mediaMutex;
        std::vector<QByteArray> echoed;
        simlink::Link::Callbacks cb;
        cb.onMedia = [&](const simlink::MediaView& m) {
            if (m.dataType != simlink::DATA_TALK)
                return;
            std::lock_guard<std::mutex> lock(mediaMutex);
            echoed.emplace_back(reinterpret_cast<const char*>(m.data), int(m.length));
        };
        // Echoing from the start: the device sends no tone of its own.
        Json::Value echoOn;
        echoOn["on"] = true;
        echoOn["reset"] = true;
        QCOMPARE(Control("talk.echo", "checker", echoOn)["code"].asInt(), 0);
        simlink::Link link;
        QVERIFY(link.open("127.0.0.1", m_sim.devicePort("checker"), 2000, cb));
        Json::Value req, rep;
        req["op"] = "login";
        req["user"] = "admin";
        req["password"] = "pw";
        QCOMPARE(link.request(req, &rep, 5000), 0);
        req = Json::Value();
        req["op"] = "talk.start";
        QCOMPARE(link.request(req, &rep, 5000), 0);
        const uint32_t stream = rep["id"].asUInt();

        struct Case {
            const char* name;
            QByteArray frame;
            bool good;
            const char* why;
        };
        const QByteArray big = QByteArray::fromHex("000001F00E02FA0F") + QByteArray(4090, char(0xD5));
        const Case cases[] = {
            {"A-law at full scale", QByteArray::fromHex("000001F00E020400AAAAAAAA"), true, ""},
            {"mu-law", QByteArray::fromHex("000001F00A020200FF80"), true, ""},
            {"8-bit samples", QByteArray::fromHex("000001F007020200807F"), true, ""},
            {"16-bit samples", QByteArray::fromHex("000001F00C02040000100010"), true, ""},
            {"16-bit samples, odd length", QByteArray::fromHex("000001F00C020300001000"), false, "odd length"},
            {"no audio start code", QByteArray::fromHex("000001FC0E020200D5D5"), false, "no audio header"},
            {"unknown codec", QByteArray::fromHex("000001F033020200D5D5"), false, "unknown codec 51"},
            {"length word beyond the payload", QByteArray::fromHex("000001F00E020A00D5D5"), false, "length word 10"},
            {"shorter than the header", QByteArray::fromHex("000001F00E"), false, "shorter"},
            {"payload above 4088 bytes", big, false, "payload above 4088"},
        };
        int good = 0, bad = 0;
        for (const Case& c : cases) {
            QVERIFY(link.postMedia(stream, simlink::DATA_TALK, reinterpret_cast<const uint8_t*>(c.frame.constData()),
                                   size_t(c.frame.size())));
            (c.good ? good : bad)++;
            const Json::Value t = [&] {
                QElapsedTimer w;
                w.start();
                Json::Value v = Control("status", "checker")["devices"][0]["talk"];
                while (v["good"].asInt() + v["bad"].asInt() < good + bad && w.elapsed() < 5000) {
                    QTest::qWait(10);
                    v = Control("status", "checker")["devices"][0]["talk"];
                }
                return v;
            }();
            QVERIFY2(t["good"].asInt() == good && t["bad"].asInt() == bad, c.name);
            if (!c.good)
                QVERIFY2(QByteArray::fromStdString(t["lastError"].asString()).contains(c.why),
                         (QByteArray(c.name) + ": " + QByteArray::fromStdString(t["lastError"].asString())).constData());
            if (QByteArray(c.name) == "A-law at full scale") {
                QCOMPARE(t["level"].asDouble(), 32256.0);
                QCOMPARE(t["peak"].asInt(), 32256);
            }
        }
        // Every good frame came back unchanged, nothing else did.
        QTRY_COMPARE_WITH_TIMEOUT([&] {
            std::lock_guard<std::mutex> lock(mediaMutex);
            return int(echoed.size());
        }(), good, 5000);
        QTest::qWait(100);
        std::lock_guard<std::mutex> lock(mediaMutex);
        QCOMPARE(int(echoed.size()), good);
        int i = 0;
        for (const Case& c : cases)
            if (c.good)
                QCOMPARE(echoed[size_t(i++)].toHex(), c.frame.toHex());
    }

    // The router's removal of a device (101) drops its talk (354).
    void removalDropsTheTalk()
    {
        QCOMPARE(Ask(Talk(LMSG_START_TALK, m_talker, 2), 3001), 0);
        QTRY_COMPARE_WITH_TIMEOUT(TalkStatus()["streams"].asInt(), 1, 10000);
        LogicMsg removed;
        removed.Clear();
        removed.command = LMSG_DEVICE_REMOVED;
        removed.kind = LMSG_KIND_NOTIFY;
        removed.SetWord(LW_DEVICE, m_talker);
        m_logic->PostFromUI(removed);
        QTRY_COMPARE_WITH_TIMEOUT(TalkStatus()["streams"].asInt(), 0, 10000);
        QCOMPARE(Ask(Talk(LMSG_STOP_TALK, m_talker), 3002), 0);   // nothing left to stop
    }
};

QTEST_GUILESS_MAIN(TestTalkDevsim)
#include "tst_talk_devsim.moc"
