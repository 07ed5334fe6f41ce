// The UI message thread's dispatch: responses by command with the request
// they answer, notifications by number, over one target (a recorder here).
#include "core/AppContext.h"
#include "core/InitLanguage.h"
#include "logic/UiDispatchTable.h"
#include "logic/UiMsgBridge.h"
#include "platform/DebugOutput.h"

#include <QtTest>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Stands in for the windows behind IUiDispatchTarget: each override turns its call into one line
// of text, so a test can check by comparing strings which method was reached and with which
// values.
class Recorder : public IUiDispatchTarget
{
public:
    // One line per call, in order of arrival. init() empties it before every row, so a comparison
    // with the whole list also proves that nothing else was called.
    QStringList calls;
    std::mutex mutex;

    // The one place where the overrides add to the list, under the mutex. The tests read the list
    // without it, once DispatchMsg has returned.
    void Note(const QString& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls << line;
    }
    // Writes the kept request's command before the response's, so a line such as "view 152/152"
    // shows that the handler was given both records and that they belong together.
    static QString R(const char* what, const LogicMsg& kept, const LogicMsg& response)
    {
        return QStringLiteral("%1 %2/%3").arg(QLatin1String(what)).arg(kept.command).arg(response.command);
    }
    void DeviceViewResponse(const LogicMsg& k, const LogicMsg& r) override { Note(R("view", k, r)); }
    void PtzResponse(const LogicMsg& k, const LogicMsg& r) override { Note(R("ptz", k, r)); }
    // The sequence number is part of the line, but the rows cannot know it beforehand;
    // responsesByCommand therefore checks only the start and the end of this text.
    void RemoteConfigGetResult(int seq, int a, int b, int result) override
    {
        Note(QStringLiteral("cfgget %1 %2 %3 %4").arg(seq).arg(a).arg(b).arg(result));
    }
    void RemoteConfigSetResult(int seq, int a, int b, int result) override
    {
        Note(QStringLiteral("cfgset %1 %2 %3 %4").arg(seq).arg(a).arg(b).arg(result));
    }
    void ConfigureResponse(const LogicMsg& k, const LogicMsg& r) override { Note(R("configure", k, r)); }
    void NetConfigResponse(const LogicMsg& k, const LogicMsg& r) override { Note(R("net", k, r)); }
    void IpcNetConfigResponse(const LogicMsg& k, const LogicMsg& r) override { Note(R("ipcnet", k, r)); }
    void PlaybackResponse(const LogicMsg& k, const LogicMsg& r) override { Note(R("playback", k, r)); }
    void DeviceEvent(const LogicMsg& m) override { Note(QStringLiteral("event %1").arg(m.command)); }
    void Alarm(const LogicMsg& m) override { Note(QStringLiteral("alarm %1").arg(m.command)); }
    // This and OperationLog record word 5 instead of the command, because both are reached from
    // notification 5 and only that word tells the two cases apart.
    void AlarmPopup(const LogicMsg& m) override { Note(QStringLiteral("alarmnotice %1").arg(m.Word(5))); }
    void OperationLog(const LogicMsg& m) override { Note(QStringLiteral("operation %1").arg(m.Word(5))); }
    void PlaybackEvent(const LogicMsg& m) override { Note(QStringLiteral("playbackevent %1").arg(m.command)); }
    void DeviceInfoChanged(int device) override { Note(QStringLiteral("changed %1").arg(device)); }
    void LanSearchProgress(int a, int b, int c) override { Note(QStringLiteral("search %1 %2 %3").arg(a).arg(b).arg(c)); }
    void AudioVoice(int level) override { Note(QStringLiteral("voice %1").arg(level)); }
    void LiveWindowMessage(int wnd, int kind, const QString& text) override
    {
        Note(QStringLiteral("livemsg %1 %2 %3").arg(wnd).arg(kind).arg(text));
    }
    void PlaybackWindowMessage(int wnd, const QString& text) override
    {
        Note(QStringLiteral("playbackmsg %1 %2").arg(wnd).arg(text));
    }
    void VideoColor(const LogicMsg& m) override { Note(QStringLiteral("color %1").arg(m.command)); }
};

// Clear runs first, so that it cannot undo the command and kind set after it.
LogicMsg Record(int command, int kind)
{
    LogicMsg m;
    m.Clear();
    m.command = command;
    m.kind = kind;
    return m;
}

} // namespace

// Runs the real bridge and routing table against the recorder. All rows share one hub and one
// bridge, so each test has to leave no kept request or window state that a later one would trip
// over.
class TestDispatch : public QObject
{
    Q_OBJECT

    std::unique_ptr<CUiMsgBridge> m_bridge;
    Recorder m_target;
    // Borrowed from CAppContext, which owns the instance; valid from initTestCase until the
    // Release in cleanupTestCase.
    CAppContext* m_hub = nullptr;

    // Keeps a request as the sender would, answers it, dispatches the answer.
    int Answer(int command, int kind = LMSG_KIND_REQUEST)
    {
        LogicMsg request = Record(command, kind);
        // Must come before the response is built: the test sets no sequence number itself and
        // copies the one the request has after this call. The bridge finds the kept request by it.
        m_hub->KeepRequest(request);
        LogicMsg response = Record(command, LMSG_KIND_RESPONSE);
        response.seq = request.seq;
        response.result = -3;
        // Words 11 and 8 come back as the two middle values of a configuration result, in that
        // order: with result -3 the recorded line ends in "7 9 -3". Different values make a swap
        // visible.
        response.SetWord(11, 7);
        response.SetWord(8, 9);
        return m_bridge->DispatchMsg(response);
    }

private slots:
    void initTestCase()
    {
        // Drops an instance that may already exist, so that the count of kept requests and the
        // window states start fresh.
        CAppContext::Release();
        m_hub = CAppContext::Instance();
        m_bridge.reset(new CUiMsgBridge(m_hub));
        m_bridge->SetResponseHandler([this](const LogicMsg& kept, const LogicMsg& response) {
            UiDispatchTable::RouteResponse(kept, response, m_target);
        });
        m_bridge->SetNotifyHandler([this](const LogicMsg& msg) {
            UiDispatchTable::RouteNotification(msg, *m_hub, m_target);
        });
    }
    void cleanupTestCase()
    {
        // The bridge goes before the hub it was built on. Its handlers also refer to m_target,
        // which is declared after m_bridge and so would be destroyed before it if this were left
        // to the destructor.
        m_bridge.reset();
        CAppContext::Release();
    }
    void init()
    {
        // Qt Test calls this before each data row as well, not just once per test function.
        m_target.calls.clear();
    }

    void responsesByCommand_data()
    {
        QTest::addColumn<int>("command");
        // Three forms: a full line to match, "-" when no method may be called, and an empty string
        // for the two configuration results, whose line holds a sequence number.
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("unreceived");   // says that nobody took it
        // 258 (a cruise cleared) reaches the PTZ set-up pop-ups through the
        // panel, which empty their cruise tables on it.
        const struct {
            // Both ends are included: {152, 154} gives rows 152, 153 and 154. 155 lies between two
            // "view" ranges and is left out here because it has its own row among the dropped
            // ones.
            int first, last;
            const char* what;
        } rows[] = {{152, 154, "view"}, {156, 160, "view"}, {202, 202, "view"}, {252, 261, "ptz"},
                    {264, 271, "configure"}, {272, 272, "view"}, {273, 273, "configure"},
                    {274, 274, "net"},  {275, 275, "ipcnet"}, {352, 353, "view"}, {402, 406, "playback"},
                    {408, 408, "playback"}};
        for (const auto& r : rows)
            for (int c = r.first; c <= r.last; ++c)
                QTest::newRow(qPrintable(QString::number(c))) << c << QStringLiteral("%1 %2/%2").arg(r.what).arg(c)
                                                              << false;
        QTest::newRow("262") << 262 << QString() << false;
        QTest::newRow("263") << 263 << QString() << false;
        // Dropped by design, without a word.
        for (int dropped : {155, 407})
            QTest::newRow(qPrintable(QStringLiteral("%1 dropped").arg(dropped))) << dropped << QStringLiteral("-")
                                                                                  << false;
        for (int dropped : {161, 203, 276, 401, 999})
            QTest::newRow(qPrintable(QStringLiteral("%1 unreceived").arg(dropped))) << dropped << QStringLiteral("-")
                                                                                    << true;
    }
    void responsesByCommand()
    {
        QFETCH(int, command);
        QFETCH(QString, call);
        QFETCH(bool, unreceived);
        const int keptBefore = m_hub->KeptRequestCount();
        std::vector<std::string> lines;
        const DebugSink previous = SetDebugSink([&lines](const std::string& t) { lines.push_back(t); });
        const int dispatched = Answer(command);
        // Put back before the first check: a failing QCOMPARE returns from the function at once,
        // and the sink would then still refer to the local list of lines.
        SetDebugSink(previous);
        // Zero says that the response found its kept request, not that a method took it: the
        // dropped commands return 0 too.
        QCOMPARE(dispatched, 0);
        const std::string said = "ui: response " + std::to_string(command) + " has no receiver, dropped";
        // Counts exact matches, so 161 must be reported once and 155 not at all. The expected
        // values are long to agree with the type std::count returns here, as QCOMPARE wants equal
        // types.
        QCOMPARE(std::count(lines.begin(), lines.end(), said), unreceived ? 1L : 0L);
        // The kept request is gone whether or not a row took the answer.
        QCOMPARE(m_hub->KeptRequestCount(), keptBefore);
        if (call == "-") {
            QCOMPARE(m_target.calls, QStringList());
        } else if (call.isEmpty()) {
            QCOMPARE(m_target.calls.size(), 1);
            QVERIFY(m_target.calls[0].startsWith(command == 262 ? "cfgget " : "cfgset "));
            QVERIFY(m_target.calls[0].endsWith(" 7 9 -3"));
        } else {
            QCOMPARE(m_target.calls, QStringList{call});
        }
    }

    // The first response uses up the kept request, so the same record sent again finds none: it
    // returns -1, raises the dropped count by one and leaves the recorder at a single call.
    void secondResponseOfOneRequestIsDropped()
    {
        LogicMsg request = Record(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST);
        m_hub->KeepRequest(request);
        LogicMsg response = Record(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_RESPONSE);
        response.seq = request.seq;
        QCOMPARE(m_bridge->DispatchMsg(response), 0);
        // Read after the first dispatch, so the difference comes from the second one alone.
        const int dropped = m_bridge->DroppedCount();
        QCOMPARE(m_bridge->DispatchMsg(response), -1);
        QCOMPARE(m_bridge->DroppedCount(), dropped + 1);
        QCOMPARE(m_target.calls.size(), 1);
    }

    void notificationsByNumber_data()
    {
        QTest::addColumn<int>("number");
        // Chooses the method for notification 5 (1 gives the alarm notice, 10 the operation log)
        // and is the third number for notification 9; the other rows do not depend on it.
        QTest::addColumn<int>("word5");
        QTest::addColumn<QString>("call");
        for (int n : {1, 3, 4, 6, 10, 11, 14})
            QTest::newRow(qPrintable(QString::number(n))) << n << 0 << QStringLiteral("event %1").arg(n);
        QTest::newRow("2") << 2 << 0 << "alarm 2";
        QTest::newRow("5 alarm") << 5 << 1 << "alarmnotice 1";
        QTest::newRow("5 operation") << 5 << 10 << "operation 10";
        QTest::newRow("7") << 7 << 0 << "playbackevent 7";
        QTest::newRow("8") << 8 << 0 << "changed 42";
        QTest::newRow("9") << 9 << 5 << "search 3 4 5";
        QTest::newRow("15") << 15 << 0 << "color 15";
        // A number without a row is still dispatched with 0, but reaches no method. 276 is unknown
        // as a response as well.
        QTest::newRow("16 unknown") << 16 << 0 << QString();
        QTest::newRow("276 unknown") << 276 << 0 << QString();
    }
    void notificationsByNumber()
    {
        QFETCH(int, number);
        QFETCH(int, word5);
        QFETCH(QString, call);
        LogicMsg m = Record(number, LMSG_KIND_NOTIFY);
        // The device and words 3 to 5 are the same for every row, so each method shows which of
        // them it reads: 8 gives "changed 42", 9 gives "search 3 4 5".
        m.SetWord(LW_DEVICE, 42);
        m.SetWord(3, 3);
        m.SetWord(4, 4);
        m.SetWord(5, word5);
        QCOMPARE(m_bridge->DispatchMsg(m), 0);
        QCOMPARE(m_target.calls, call.isEmpty() ? QStringList() : QStringList{call});
    }

    void decodePasswordGoesByPort_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("call");
        // Fetched from the same language table at run time, so the rows hold whichever language is
        // loaded.
        const QString text = CInitLanguage::Instance()->GetString("Tip.Please input right decode password!");
        QTest::newRow("live 0") << 0 << "livemsg 0 0 " + text;
        QTest::newRow("live 63") << 63 << "livemsg 63 0 " + text;
        // The playback windows follow the 64 live ones and are counted from zero again: port 64 is
        // playback window 0 and port 72 is window 8, as 72 - 64 = 8. A negative port belongs to
        // neither and is ignored.
        QTest::newRow("playback 0") << 64 << "playbackmsg 0 " + text;
        QTest::newRow("playback 8") << 72 << "playbackmsg 8 " + text;
        QTest::newRow("negative") << -1 << QString();
    }
    void decodePasswordGoesByPort()
    {
        QFETCH(int, port);
        QFETCH(QString, call);
        LogicMsg m = Record(LMSG_DECODE_PASSWORD_NEEDED, LMSG_KIND_NOTIFY);
        m.SetWord(LW_CHANNEL, port);
        m_bridge->DispatchMsg(m);
        QCOMPARE(m_target.calls, call.isEmpty() ? QStringList() : QStringList{call});
    }

    // The level is passed on only if the window is open, has its sound on and is the active one.
    // Each of the last three rows takes away just one of these.
    void volumeOnlyForTheActiveWindowWithSound_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("shown");
        QTest::newRow("open, sound, active") << true << true << true << true;
        QTest::newRow("open, sound, not active") << true << true << false << false;
        QTest::newRow("open, no sound, active") << true << false << true << false;
        QTest::newRow("closed, sound, active") << false << true << true << false;
    }
    void volumeOnlyForTheActiveWindowWithSound()
    {
        QFETCH(bool, open);
        QFETCH(bool, sound);
        QFETCH(bool, active);
        QFETCH(bool, shown);
        CPlayWndInfo* wnd = m_hub->PreviewWindow(5);
        // Reset first, so a row does not depend on how the one before it ended.
        wnd->Reset();
        // Device 42 and channel 2 are those of the message below, so the window always matches it
        // and only the three flags decide.
        wnd->Modify([&](PlayWndState& s) {
            s.nState = open ? 1 : 0;
            s.nDevId = 42;
            s.nChannel = 2;
            s.bSoundOn = sound;
        });
        // Window 6 is merely some other window; the message's own window 5 is then open but not
        // active.
        m_hub->m_activeLiveWnd = active ? 5 : 6;
        LogicMsg m = Record(LMSG_VOLUME_VALUE, LMSG_KIND_NOTIFY);
        m.SetWord(LW_DEVICE, 42);
        m.SetWord(LW_CHANNEL, 2);
        m.SetWord(5, 77);
        m_bridge->DispatchMsg(m);
        QCOMPARE(m_target.calls, shown ? QStringList{"voice 77"} : QStringList());
        wnd->Reset();
    }
};

// No widgets are involved, as the target is a recorder, so the test runs on a QCoreApplication and
// needs no display.
QTEST_GUILESS_MAIN(TestDispatch)
#include "tst_main_dispatch.moc"
