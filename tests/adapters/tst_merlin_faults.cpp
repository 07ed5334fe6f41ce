// Merlin beside a device library that misbehaves on purpose: a copy of the
// adapter in a folder of its own with a fake Wrenlib beside it. A live
// stream whose data handler cannot be set is stopped again; device messages
// reach the caller as 32 state bytes whatever buffer the library gave, and
// commands that are no alarm are dropped; set-up writes without a buffer
// read and write nothing; bad arguments fail without a call.

#include <QtTest>

#include "adapters/common/AdapterInterface.h"
#include "standins/Wrenlib/WrenlibApi.h"

#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <vector>

namespace {

// One delivery as OnMessage saw it, kept so that a test can check it after the callback has
// returned.
struct Message {
    int32_t login;
    int32_t type;
    QByteArray states;
};
// Guards g_messages. OnMessage takes it on whatever thread delivers the message, so a test must
// not hold it while it fires one.
std::mutex g_mu;
std::vector<Message> g_messages;

void OnMessage(int32_t login, int32_t type, const char* states, int32_t length, void*)
{
    std::lock_guard<std::mutex> l(g_mu);
    // QByteArray copies the bytes, so the record stays valid once the caller's buffer is gone.
    g_messages.push_back({login, type, QByteArray(states, length)});
}

// Does nothing: the live test needs a real function to pass, not the data.
void OnData(int32_t, int32_t, const char*, int32_t, void*) {}

} // namespace

// Lets the state lists travel through QTest::addColumn and QFETCH. It has to stand outside any
// namespace.
Q_DECLARE_METATYPE(std::vector<int>)

class TestMerlinFaults : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    void* m_adapter = nullptr;
    void* m_fake = nullptr;
    // Points into the fake library. The tests count on each call handing over the entries since
    // the last one and emptying the journal.
    const char* (*m_journal)() = nullptr;
    void (*m_fire)(int32_t, int32_t, const char*, uint32_t) = nullptr;

    template <class F> F get(const char* name) { return reinterpret_cast<F>(dlsym(m_adapter, name)); }
// Builds type and symbol from one name, so they cannot drift apart: EXP(Ravn_InitSDK) becomes
// get<PFN_Ravn_InitSDK>("Ravn_InitSDK").
#define EXP(name) get<PFN_##name>(#name)
    QByteArray journal() { return QByteArray(m_journal()); }

private slots:
    // Qt Test runs this once before the other slots, which all rely on the pointers and the
    // callback set here.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::copy(MERLIN_ADAPTER_PATH, m_dir.filePath("libMerlin.so")));
        QVERIFY(QFile::copy(FAKE_WRENLIB_PATH, m_dir.filePath("libWrenlib.so")));
        m_adapter = dlopen(qPrintable(m_dir.filePath("libMerlin.so")), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(m_adapter, dlerror());
        QVERIFY(EXP(Ravn_InitSDK)(4));
        // RTLD_NOLOAD loads nothing and yields a handle only if this library is already in the
        // process. The journal read here is therefore the one the adapter's calls write to.
        m_fake = dlopen(qPrintable(m_dir.filePath("libWrenlib.so")), RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(m_fake);  // the adapter loaded the library beside it
        m_journal = reinterpret_cast<const char* (*)()>(dlsym(m_fake, "FakeWren_TakeJournal"));
        m_fire = reinterpret_cast<void (*)(int32_t, int32_t, const char*, uint32_t)>(dlsym(m_fake, "FakeWren_Fire"));
        QVERIFY(m_journal && m_fire);
        EXP(Ravn_SetMessageCallback)(MSGCB_DEVICE_MESSAGE, reinterpret_cast<void*>(&OnMessage), nullptr);
    }

    void liveWithoutDataHandlerIsStopped()
    {
        // Drops what earlier calls left, so that the comparison below sees this test's calls
        // alone.
        journal();
        int32_t error = 0;
        QCOMPARE(EXP(Ravn_StartRealPlay)(5, 2, STREAM_SUB, 0, &OnData, nullptr, &error), 0);
        QCOMPARE(error, int32_t(LIVE_ERR_CALLBACK));
        // The order matters: the stream is opened, its handler refused, and the same stream, 77,
        // stopped.
        QCOMPARE(journal(), QByteArray("live 2 kind 3;handler refused;stop 77;"));
        // The adapter must refuse 77 by itself; a second stop reaching the library would show up
        // in the journal.
        QVERIFY(!EXP(Ravn_StopRealPlay)(77, 0, 0));  // no record left behind
        QCOMPARE(journal(), QByteArray());
    }

    void messagesAsThirtyTwoStates_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("channels");       // the buffer's count word
        QTest::addColumn<std::vector<int>>("on");  // states set in the buffer
        QTest::addColumn<int>("length");         // bytes handed over (-1: no buffer)
        QTest::addColumn<int>("type");           // -1: dropped
        QTest::addColumn<std::vector<int>>("seen");
        // State 40 is set and lies within the count, but only states 0 to 31 are reported, so 3
        // alone is seen.
        QTest::newRow("motion") << 0x2102 << 64 << std::vector<int>{3, 40} << 72 << 1 << std::vector<int>{3};
        // Ten bytes reach as far as states 0 and 1 and end before 5, which must not be reported
        // although the count of 64 covers it.
        QTest::newRow("input, short buffer") << 0x2101 << 64 << std::vector<int>{0, 1, 5} << 10 << 0
                                             << std::vector<int>{0, 1};
        // A missing buffer does not drop an alarm: it arrives with all 32 states zero.
        QTest::newRow("loss, no buffer") << 0x2103 << 0 << std::vector<int>{} << -1 << 3 << std::vector<int>{};
        // A count of 3 covers states 0 to 2, so 5 is left out although its byte was handed over.
        QTest::newRow("count below the state") << 0x2104 << 3 << std::vector<int>{1, 5} << 72 << 2
                                               << std::vector<int>{1};
        // A count of 1000 must not lead the adapter past the 72 bytes; 31 is the last state
        // reported.
        QTest::newRow("count beyond the buffer") << 0x2106 << 1000 << std::vector<int>{31} << 72 << 4
                                                 << std::vector<int>{31};
        QTest::newRow("disk error") << 0x2107 << 64 << std::vector<int>{0} << 72 << 5 << std::vector<int>{0};
        QTest::newRow("0x2105 inside the range") << 0x2105 << 64 << std::vector<int>{7} << 72 << 0
                                                 << std::vector<int>{7};
        QTest::newRow("listening notice") << int(WREN_MSG_LISTENING) << 0 << std::vector<int>{} << -1 << -1
                                          << std::vector<int>{};
        // This row and the next sit just outside the accepted commands, 0x2101 to 0x2107.
        QTest::newRow("below the range") << 0x2100 << 64 << std::vector<int>{1} << 72 << -1 << std::vector<int>{};
        QTest::newRow("above the range") << 0x2108 << 64 << std::vector<int>{1} << 72 << -1 << std::vector<int>{};
        QTest::newRow("another command") << 0x2118 << 64 << std::vector<int>{1} << 72 << -1 << std::vector<int>{};
    }

    // The checks follow m_fire directly, so a message has to be delivered before that call
    // returns.
    void messagesAsThirtyTwoStates()
    {
        QFETCH(int, command);
        QFETCH(int, channels);
        QFETCH(std::vector<int>, on);
        QFETCH(int, length);
        QFETCH(int, type);
        QFETCH(std::vector<int>, seen);
        WREN_ALARM_STATE a{};
        a.channels = channels;
        for (int c : on)
            a.state[c] = 1;
        {
            // The inner scope frees the lock before m_fire. OnMessage locks the same mutex, which
            // is not recursive, so holding it across the call could deadlock.
            std::lock_guard<std::mutex> l(g_mu);
            g_messages.clear();
        }
        if (length < 0) {
            m_fire(command, 5, nullptr, 0);
        } else {
            // Exactly the bytes handed over: a read beyond them is caught.
            std::vector<char> exact(reinterpret_cast<const char*>(&a), reinterpret_cast<const char*>(&a) + length);
            m_fire(command, 5, exact.data(), uint32_t(length));
        }
        std::lock_guard<std::mutex> l(g_mu);
        if (type < 0) {
            QCOMPARE(int(g_messages.size()), 0);
            return;
        }
        QCOMPARE(int(g_messages.size()), 1);
        QCOMPARE(g_messages[0].login, 5);
        QCOMPARE(g_messages[0].type, type);
        QCOMPARE(g_messages[0].states.size(), 32);
        // Checks set and clear states alike: with seen {3}, byte 3 must be 1 and the other 31 must
        // be 0.
        for (int i = 0; i < 32; ++i)
            QCOMPARE(int(g_messages[0].states[i]), std::count(seen.begin(), seen.end(), i) ? 1 : 0);
    }

    void setupWithoutBufferReadsNothing()
    {
        journal();
        PtzParam p{};
        // The parameters are valid here; only the buffer is null, so that alone has to cause the
        // refusal.
        for (int code : {11, 12, 13, 14, 15})
            QVERIFY(!EXP(Ravn_SendPtzCtrl)(5, 0, code, &p, nullptr, 1, 0));
        // With the read flag set, the buffer would be where the result goes, so null must be
        // refused in this direction too.
        p.readFlag = 1;
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(5, 0, 3, &p, nullptr, 1, 0));
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(5, 0, 4, &p, nullptr, 1, 0));
        QVERIFY(!EXP(Ravn_SendPtzCtrl)(5, 0, PTZ_UP, nullptr, nullptr, 0, 0));
        QCOMPARE(journal(), QByteArray());
        // With a buffer the write goes out.
        std::vector<char> extra(64, 1);
        // Back to writing, after the read cases above set the flag.
        p.readFlag = 0;
        QVERIFY(EXP(Ravn_SendPtzCtrl)(5, 0, 12, &p, extra.data(), 1, 0));
        // Also proves that the empty journal above means no call, since a set-up call that goes
        // out is recorded.
        QCOMPARE(journal(), QByteArray("set 93;"));
    }

    void badArgumentsFailWithoutACall()
    {
        journal();
        QCOMPARE(EXP(Ravn_LoginDevice)(nullptr, 1, "a", "b", nullptr, 0), 0);
        QCOMPARE(EXP(Ravn_StartTalk)(5, nullptr, nullptr, nullptr), 0);
        QCOMPARE(EXP(Ravn_SendTalkData)(1, nullptr, 10), 0);
        QCOMPARE(EXP(Ravn_PlaybackByRecordFile)(5, 0, nullptr, nullptr, nullptr, nullptr), 0);
        QCOMPARE(EXP(Ravn_DownLoadByRecordFile)(5, 0, nullptr, "/tmp/x", nullptr, nullptr), 0);
        // A valid record leaves the null path as the only bad argument.
        RecordFileInfo f{};
        QCOMPARE(EXP(Ravn_DownLoadByRecordFile)(5, 0, &f, nullptr, nullptr, nullptr), 0);
        // Failure is -1 here, unlike the 0 of the calls above.
        QCOMPARE(EXP(Ravn_QueryRecrodFile)(nullptr, nullptr, nullptr), -1);
        QVERIFY(!EXP(Ravn_GetDevConfig)(5, 1, -1, 0, nullptr, 0, 0, false));
        QVERIFY(!EXP(Ravn_SetDevConfig)(5, 42, -1, nullptr, 0, false));
        QVERIFY(!EXP(Ravn_SearchDevice)(nullptr, nullptr, 0));
        QVERIFY(!EXP(Ravn_StopPlayback)(12345, 0, 0));
        QVERIFY(!EXP(Ravn_StopRealPlay)(12345, 0, 0));
        // One check for the whole list: a single call passed on to the library would leave an
        // entry.
        QCOMPARE(journal(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestMerlinFaults)
#include "tst_merlin_faults.moc"
