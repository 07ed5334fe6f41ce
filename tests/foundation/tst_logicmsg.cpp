/*
 * Checks the message record as a flat block of four-byte words, then what is built on it: queued
 * delivery between threads, the reply made from a request, and the counter that hands out numbers.
 * The layout tests pin named fields to byte offsets, so moving one of them makes a test fail. The
 * thread test emits from a worker and lets this thread's event loop deliver the copy.
 */
#include <QtTest>

#include <set>
#include <thread>
#include <vector>

#include "core/IdCounter.h"
#include "core/LogicMsg.h"
#include "logic/ProcessBase.h"

class TestLogicMsg : public QObject
{
    Q_OBJECT
private slots:
    void wordsMapToFields_data();
    void wordsMapToFields();
    void outOfRangeWordsAreHarmless();
    void metaTypeCarriesRecordAcrossThreads();
    void makeResponseSwapsAndKeepsWords();
    void idCounterStartsAtOneAndIsUnique();
};

// Each offset is four times the word index. The two areas take 64 words, or 256 bytes, each: the
// first starts at word 14, byte 56, and the second at word 78, byte 312.
void TestLogicMsg::wordsMapToFields_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("byteOffset");
    QTest::newRow("command") << 0 << 0;
    QTest::newRow("kind") << 1 << 4;
    QTest::newRow("sequence") << 2 << 8;
    QTest::newRow("result") << 3 << 12;
    QTest::newRow("channel") << 4 << 16;
    QTest::newRow("device") << 10 << 40;
    QTest::newRow("last parameter") << 13 << 52;
    QTest::newRow("first area") << 14 << 56;
    QTest::newRow("second area") << 78 << 312;
    QTest::newRow("context") << 142 << 568;
    QTest::newRow("source") << 143 << 572;
    QTest::newRow("destination") << 144 << 576;
}

void TestLogicMsg::wordsMapToFields()
{
    QFETCH(int, word);
    QFETCH(int, byteOffset);
    LogicMsg m;
    m.Clear();
    // Four different nonzero bytes show the byte order and, through the count of nonzero bytes
    // below, any write that spills over.
    m.SetWord(word, 0x11223344);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&m);
    // Little-endian word at its byte offset, nothing else touched.
    QCOMPARE(int(b[byteOffset]), 0x44);
    QCOMPARE(int(b[byteOffset + 3]), 0x11);
    int nonZero = 0;
    for (int i = 0; i < LOGIC_MSG_BYTES; ++i)
        nonZero += b[i] != 0;
    QCOMPARE(nonZero, 4);
    QCOMPARE(m.Word(word), 0x11223344);
}

void TestLogicMsg::outOfRangeWordsAreHarmless()
{
    LogicMsg m;
    m.Clear();
    // Valid indexes run from 0 to 144, so these two sit just outside either end: the writes are
    // dropped and the reads give 0.
    m.SetWord(145, 5);
    m.SetWord(-1, 5);
    QCOMPARE(m.Word(145), 0);
    QCOMPARE(m.Word(-1), 0);
    const LogicMsg zero = [] { LogicMsg z; z.Clear(); return z; }();
    QCOMPARE(std::memcmp(&m, &zero, sizeof(m)), 0);
}

namespace {
class Emitter : public QObject
{
    Q_OBJECT
signals:
    void sig_record(LogicMsg msg);
};
class Receiver : public QObject
{
    Q_OBJECT
public:
    LogicMsg got{};
    QThread* thread = nullptr;
public slots:
    void slot_record(LogicMsg msg)
    {
        got = msg;
        thread = QThread::currentThread();
    }
};
} // namespace

void TestLogicMsg::metaTypeCarriesRecordAcrossThreads()
{
    // A queued connection copies its arguments by registered type name, so this must come before
    // the connect.
    RegisterLogicMsgMetaType();
    QVERIFY(QMetaType::type("LogicMsg") != QMetaType::UnknownType);

    Receiver r;   // lives on this (the test's) thread
    Emitter e;
    QObject::connect(&e, SIGNAL(sig_record(LogicMsg)), &r, SLOT(slot_record(LogicMsg)), Qt::QueuedConnection);
    LogicMsg m;
    m.Clear();
    m.command = 161;
    m.SetWord(LW_DEVICE, 17);
    std::strcpy(m.area2, "folder");
    std::thread worker([&] { emit e.sig_record(m); });
    worker.join();
    // The worker has only queued the call; the slot runs when this wait processes events, on the
    // thread r lives on.
    QTRY_COMPARE_WITH_TIMEOUT(r.got.command, 161, 5000);
    QCOMPARE(r.got.Word(LW_DEVICE), 17);
    QCOMPARE(QByteArray(r.got.area2), QByteArray("folder"));
    QCOMPARE(r.thread, QThread::currentThread());
}

void TestLogicMsg::makeResponseSwapsAndKeepsWords()
{
    LogicMsg req;
    for (int i = 0; i < LOGIC_MSG_WORDS; ++i)
        req.SetWord(i, 1000 + i);
    req.kind = LMSG_KIND_REQUEST;
    req.source = LMOD_UI;
    req.dest = LMOD_LOGINDEVICE;
    LogicMsg resp;
    resp.Clear();
    CProcessBase::MakeResponse(req, resp, -3);
    QCOMPARE(resp.kind, int(LMSG_KIND_RESPONSE));
    QCOMPARE(resp.result, -3);
    QCOMPARE(resp.source, int(LMOD_LOGINDEVICE));
    QCOMPARE(resp.dest, int(LMOD_UI));
    // Stops at 142 because words 143 and 144 are source and destination, which are swapped. Word 2
    // is included, so the reply carries the request's number.
    for (int i = 0; i <= 142; ++i) {
        if (i == LW_KIND || i == LW_RESULT)
            continue;
        QCOMPARE(resp.Word(i), req.Word(i));
    }
}

void TestLogicMsg::idCounterStartsAtOneAndIsUnique()
{
    CIdCounter c;
    QCOMPARE(c.Next(), 1);
    QCOMPARE(c.Next(), 2);

    CIdCounter shared;
    const int perThread = 20000;
    std::vector<std::vector<int>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                got[t].push_back(shared.Next());
        });
    for (auto& th : threads)
        th.join();
    std::set<int> all;
    for (auto& v : got)
        all.insert(v.begin(), v.end());
    // 80000 distinct values with lowest 1 and highest 80000 leave no room for a gap or a repeat.
    QCOMPARE(int(all.size()), 4 * perThread);
    QCOMPARE(*all.begin(), 1);
    QCOMPARE(*all.rbegin(), 4 * perThread);
}

QTEST_GUILESS_MAIN(TestLogicMsg)
#include "tst_logicmsg.moc"
