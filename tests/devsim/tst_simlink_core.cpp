// The pieces the stand-in libraries share around their sessions: hex text of
// binary blocks, fixed text fields, local calendar times, the LAN search
// client (the answerer's address, the query, answers read until a deadline, a
// full buffer or a stop) and the simulator's reading of a maker's section.

#include <QtTest>

#include "standins/devsim/MakerSetup.h"
#include "standins/simlink/ClientCore.h"
#include "standins/simlink/LanSearch.h"
#include "standins/simlink/SimProtocol.h"
#include "standins/simlink/SimSocket.h"

#include <json/reader.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <vector>

namespace {

Json::Value parse(const char* text)
{
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    Json::Value v;
    std::string err;
    if (!r->parse(text, text + std::strlen(text), &v, &err))
        qFatal("test JSON does not parse: %s", text);
    return v;
}

// The smallest message these tests use as a search answer. The host name tells one answer from
// another when their order or number is checked.
Json::Value answer(const char* name)
{
    Json::Value a;
    a["op"] = "lan.answer";
    a["hostName"] = name;
    return a;
}

// A LAN answerer on loopback, named by VANTOR_SIM_LAN while it lives.
class Answerer
{
public:
    // Port 0 lets the system pick a free port, which is then published in the environment for the
    // client to find. The variable is set only when the bind worked, so a test checks ok() before
    // it sends a query.
    Answerer()
    {
        std::string err;
        m_fd = simlink::bindUdp("127.0.0.1", 0, &m_port, &err);
        if (m_fd >= 0)
            qputenv("VANTOR_SIM_LAN", QByteArray("127.0.0.1:") + QByteArray::number(m_port));
    }
    // The variable goes away with the socket, or a later test would send its query to a port
    // nobody answers on.
    ~Answerer()
    {
        qunsetenv("VANTOR_SIM_LAN");
        simlink::closeSocket(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

    // The query that came (waits up to 30 s); null when none did.
    Json::Value query()
    {
        // The timeout is in milliseconds. Without it a query that got lost would hang the test in
        // recvfrom.
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0)
            return Json::Value();
        std::vector<uint8_t> buf(4096);
        // recvfrom reads the room for the address from len and stores the sender in m_peer. send()
        // and sendRaw() answer to that address, so query() has to succeed before either is used.
        socklen_t len = sizeof m_peer;
        const ssize_t got = ::recvfrom(m_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&m_peer), &len);
        Json::Value q;
        // A datagram that does not read gives null, just like none at all. One of another kind
        // than an answer is returned, as a search query has to be.
        if (got <= 0 || simlink::readLanDatagram(buf.data(), size_t(got), &q) == simlink::LanDatagram::Malformed)
            return Json::Value();
        return q;
    }
    void send(const Json::Value& v) { sendRaw(simlink::encodeJson(v)); }
    // A failed QVERIFY records the failure but returns only from this helper, so the calling test
    // carries on.
    void sendRaw(const std::vector<uint8_t>& bytes)
    {
        QVERIFY(::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_peer),
                         sizeof m_peer)
                == ssize_t(bytes.size()));
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    // All zero until query() has received something; each later query replaces it.
    sockaddr_in m_peer{};
};

} // namespace

// The slots run one after another in one process and share its environment. A test that sets
// VANTOR_SIM_LAN has to remove it again, or the next one starts with a wrong address.
class TestSimlinkCore : public QObject
{
    Q_OBJECT

private slots:
    void hexText()
    {
        // The values cover a leading zero, which must keep both digits, and 0x7f to 0xff, where a
        // signed char would turn negative and spoil the digits.
        const uint8_t bytes[] = {0x00, 0x7f, 0x80, 0xff, 0x1a};
        const std::string hex = simlink::toHex(bytes, sizeof bytes);
        QCOMPARE(QString::fromStdString(hex), QStringLiteral("007f80ff1a"));
        std::vector<uint8_t> back;
        QVERIFY(simlink::fromHex(hex, &back));
        QCOMPARE(back, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
        // Digits of either case are read, though toHex writes small letters.
        QVERIFY(simlink::fromHex("ABcd", &back));
        QCOMPARE(back, (std::vector<uint8_t>{0xab, 0xcd}));
        QVERIFY(simlink::fromHex("", &back));
        QVERIFY(back.empty());
        // "abc" fails for its odd length. The others have an even length, so they can be refused
        // only by looking at each character, including the second one of "0g".
        for (const char* bad : {"abc", "zz", "0g", "12 4", "-1"}) {
            QVERIFY2(!simlink::fromHex(bad, &back), bad);
            QVERIFY2(!simlink::isHex(bad), bad);
        }
        QVERIFY(simlink::isHex("00FFaa"));
        // The nines make a write past the allowed room visible.
        uint8_t out[3] = {9, 9, 9};
        // The text holds five bytes but there is room for two, so the result is the number
        // written, 2, and not the number available.
        QCOMPARE(simlink::hexInto("0102030405", out, 2), size_t(2));
        QCOMPARE(int(out[0]), 1);
        QCOMPARE(int(out[1]), 2);
        QCOMPARE(int(out[2]), 9);  // nothing past the room given
    }

    void fixedFields()
    {
        char field[6];
        // Filled with letters first, so that each NUL found afterwards was put there by putText.
        std::memset(field, 'x', sizeof field);
        simlink::putText(field, sizeof field, "abcdefgh");
        // Six bytes hold five characters and the closing NUL, so "abcdefgh" is cut to "abcde". The
        // explicit length makes the comparison cover the NUL as well.
        QCOMPARE(QByteArray(field, sizeof field), QByteArray("abcde\0", 6));
        // The field still holds "abcde". The shorter text must clear the whole rest, or "de" would
        // stay behind its terminator.
        simlink::putText(field, sizeof field, "ab");
        QCOMPARE(QByteArray(field, sizeof field), QByteArray("ab\0\0\0\0", 6));
        // A field filled to its last byte has no terminator, so fieldText has to stop at the size
        // given.
        const char full[4] = {'w', 'x', 'y', 'z'};  // no NUL
        QCOMPARE(QString::fromStdString(simlink::fieldText(full, sizeof full)), QStringLiteral("wxyz"));
        QCOMPARE(QString::fromStdString(simlink::fieldText(field, sizeof field)), QStringLiteral("ab"));
    }

    void localTimes_data()
    {
        // The parts are year, month, day, hour, minute and second, with months counted from 1.
        QTest::addColumn<QList<int>>("parts");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ordinary") << QList<int>{2024, 2, 29, 13, 5, 59} << true;
        // The next two rows are the first and last moments accepted; 1970 and 2101 below lie just
        // outside.
        QTest::newRow("first year") << QList<int>{1971, 1, 1, 0, 0, 0} << true;
        QTest::newRow("last year") << QList<int>{2100, 12, 31, 23, 59, 59} << true;
        // Second 60 is accepted for leap seconds, while 61 is not.
        QTest::newRow("leap second") << QList<int>{2016, 12, 31, 23, 59, 60} << true;
        QTest::newRow("1970") << QList<int>{1970, 6, 1, 0, 0, 0} << false;
        QTest::newRow("2101") << QList<int>{2101, 1, 1, 0, 0, 0} << false;
        QTest::newRow("month 0") << QList<int>{2020, 0, 1, 0, 0, 0} << false;
        QTest::newRow("month 13") << QList<int>{2020, 13, 1, 0, 0, 0} << false;
        QTest::newRow("day 32") << QList<int>{2020, 1, 32, 0, 0, 0} << false;
        QTest::newRow("hour 24") << QList<int>{2020, 1, 1, 24, 0, 0} << false;
        QTest::newRow("minute -1") << QList<int>{2020, 1, 1, 0, -1, 0} << false;
        QTest::newRow("second 61") << QList<int>{2020, 1, 1, 0, 0, 61} << false;
    }

    void localTimes()
    {
        QFETCH(QList<int>, parts);
        QFETCH(bool, valid);
        QCOMPARE(simlink::validLocalTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]), valid);
        // Second 60 is valid but cannot make the round trip: a count of seconds has no place of
        // its own for it, so it would come back as another time.
        if (!valid || parts[5] == 60)
            return;
        // The count depends on the time zone of the machine, so the test converts it back and
        // compares the parts instead of expecting a fixed number.
        const int64_t t = simlink::localSeconds(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
        const std::tm tm = simlink::localParts(t);
        // std::tm counts years from 1900 and months from 0, so February 2024 comes back as 124 and
        // 1.
        QCOMPARE((QList<int>{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec}), parts);
    }

    void lanAnswererAddress_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("loopbackOnly");
        QTest::addColumn<bool>("ok");
        // An empty value means the variable is not set at all. The built-in address must then pass
        // even when only loopback is allowed.
        QTest::newRow("default") << QByteArray() << true << true;
        QTest::newRow("loopback") << QByteArray("127.0.0.9:4000") << true << true;
        // The same address in two rows, so that only the flag decides whether it is accepted.
        QTest::newRow("LAN, allowed") << QByteArray("10.1.2.3:4000") << false << true;
        QTest::newRow("LAN, loopback only") << QByteArray("10.1.2.3:4000") << true << false;
        QTest::newRow("no port") << QByteArray("127.0.0.1") << false << false;
        QTest::newRow("port 0") << QByteArray("127.0.0.1:0") << false << false;
        // One more than the largest port, 65535; cut to 16 bits it would become 0.
        QTest::newRow("port too large") << QByteArray("127.0.0.1:65536") << false << false;
        // Only numeric addresses are taken, so no name has to be looked up.
        QTest::newRow("host name") << QByteArray("answerer:4000") << false << false;
    }

    void lanAnswererAddress()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, loopbackOnly);
        QFETCH(bool, ok);
        if (value.isEmpty())
            qunsetenv("VANTOR_SIM_LAN");
        else
            qputenv("VANTOR_SIM_LAN", value);
        sockaddr_in to{};
        const bool got = simlink::lanAnswerer(&to, loopbackOnly);
        // Removed before the checks, because a failing QCOMPARE leaves the function at once.
        qunsetenv("VANTOR_SIM_LAN");
        QCOMPARE(got, ok);
        if (ok)
            QCOMPARE(to.sin_family, sa_family_t(AF_INET));
    }

    void datagrams()
    {
        Json::Value v;
        const std::vector<uint8_t> a = simlink::encodeJson(answer("cam"));
        QCOMPARE(int(simlink::readLanDatagram(a.data(), a.size(), &v)), int(simlink::LanDatagram::Answer));
        QCOMPARE(QString::fromStdString(v["hostName"].asString()), QStringLiteral("cam"));
        // Well formed but with another op, so it is told apart from both an answer and a broken
        // datagram.
        const std::vector<uint8_t> other = simlink::encodeJson(parse("{\"op\": \"lan.configured\"}"));
        QCOMPARE(int(simlink::readLanDatagram(other.data(), other.size(), &v)), int(simlink::LanDatagram::Other));
        // A message is an object with a text "op".
        for (const char* text : {"[1, 2]", "{\"op\": 7}", "\"lan.answer\"", "{\"hostName\": \"cam\"}"}) {
            // Encoded like a proper message, so only the shape of its content can make it
            // malformed.
            const std::vector<uint8_t> odd = simlink::encodeJson(parse(text));
            QVERIFY2(simlink::readLanDatagram(odd.data(), odd.size(), &v) == simlink::LanDatagram::Malformed, text);
        }
        const uint8_t junk[] = "not a message at all";
        QCOMPARE(int(simlink::readLanDatagram(junk, sizeof junk, &v)), int(simlink::LanDatagram::Malformed));
        // A good answer with its last three bytes cut off must be refused, not read in part.
        QCOMPARE(int(simlink::readLanDatagram(a.data(), a.size() - 3, &v)), int(simlink::LanDatagram::Malformed));

        // A query to an answerer that is not named right does not go out.
        simlink::LanSend why = simlink::LanSend::Sent;
        // The address lacks its port. "why" starts out as Sent, so finding BadAddress in it shows
        // that the failing call really wrote the reason.
        qputenv("VANTOR_SIM_LAN", "127.0.0.1");
        QCOMPARE(simlink::sendLanQuery("127.0.0.1", Json::Value(), false, &why), -1);
        qunsetenv("VANTOR_SIM_LAN");
        QCOMPARE(int(why), int(simlink::LanSend::BadAddress));
    }

    // Answers are gathered until the buffer is full; other messages pass by
    // and datagrams that do not read are counted.
    void collectUntilFull()
    {
        // Has to exist before the query is sent, because its constructor sets the address the
        // query goes to.
        Answerer answerer;
        QVERIFY(answerer.ok());
        Json::Value q;
        q["op"] = "lan.search";
        q["kind"] = "test";
        simlink::LanSend why;
        const int fd = simlink::sendLanQuery("127.0.0.1", q, true, &why);
        QVERIFY(fd >= 0);
        QCOMPARE(int(why), int(simlink::LanSend::Sent));
        // Besides checking the query, this gives the answerer the client's address; nothing can be
        // sent back before it.
        const Json::Value got = answerer.query();
        QCOMPARE(QString::fromStdString(got["kind"].asString()), QStringLiteral("test"));

        // Five datagrams wait in the socket before reading starts: one is counted as malformed,
        // one passes by, two are taken and "three" is left for the next reader.
        answerer.sendRaw(std::vector<uint8_t>{'j', 'u', 'n', 'k'});
        answerer.send(parse("{\"op\": \"lan.configured\"}"));
        answerer.send(answer("one"));
        answerer.send(answer("two"));
        answerer.send(answer("three"));
        QStringList names;
        int malformed = 0;
        simlink::collectLanAnswers(
            fd, 30000,
            [&](const Json::Value& a) {
                names << QString::fromStdString(a["hostName"].asString());
                // Returning false ends the collection. After "one" the size is 1 and it goes on;
                // after "two" it is 2 and it stops, long before the 30 seconds are over.
                return names.size() < 2;
            },
            [&] { ++malformed; });
        QCOMPARE(names, (QStringList{"one", "two"}));
        // Only the junk counts; the readable message with another op does not.
        QCOMPARE(malformed, 1);

        // The next reader sees every message, the third answer among them.
        QStringList ops;
        // Stopping the first collection must not have consumed "three". This callback stops after
        // one message, so "ops" holds a single entry.
        simlink::collectLanMessages(fd, 30000, [&](const Json::Value& m) {
            ops << QString::fromStdString(m["op"].asString());
            return false;
        });
        QCOMPARE(ops, QStringList{"lan.answer"});

        // Nothing more comes: an elapsed wait ends the collection.
        bool called = false;
        // A wait of 0 or below must return at once rather than be taken for waiting without end,
        // which poll does with a negative timeout.
        simlink::collectLanAnswers(fd, 0, [&](const Json::Value&) { return called = true; });
        simlink::collectLanAnswers(fd, -5, [&](const Json::Value&) { return called = true; });
        QVERIFY(!called);
        // The collecting calls leave the socket open, as the repeated use of fd shows, so the test
        // closes it itself.
        simlink::closeSocket(fd);
    }

    // A listener reports each answer until it is told to stop; an answer
    // whose handler throws is dropped and the next still comes.
    void listenUntilStopped()
    {
        Answerer answerer;
        QVERIFY(answerer.ok());
        Json::Value q;
        q["op"] = "lan.search";
        simlink::LanSend why;
        const int fd = simlink::sendLanQuery("127.0.0.1", q, true, &why);
        QVERIFY(fd >= 0);
        // Waits until the query has arrived, since the answers below need the client's address.
        QVERIFY(!answerer.query().isNull());

        simlink::LanListener listener;
        QVERIFY(!listener.running());
        // Stopping a listener that does not run is harmless and reports false, both before the
        // first start and after a stop.
        QVERIFY(!listener.stop());
        // Atomic because the handler changes them on the listener's thread while the test reads
        // them from its own.
        std::atomic<int> seen{0};
        std::atomic<bool> lastWasGood{false};
        QVERIFY(listener.start(fd, [&](const Json::Value& a) {
            // Counted before the throw, so the dropped answer shows up in the total as well.
            ++seen;
            if (a["hostName"].asString() == "bad")
                throw std::runtime_error("handler fault");
            lastWasGood = true;
        }));
        QVERIFY(listener.running());
        QVERIFY(!listener.start(fd, [](const Json::Value&) {}));  // once at a time
        answerer.send(answer("bad"));
        answerer.sendRaw(std::vector<uint8_t>{'x'});
        answerer.send(answer("good"));
        // The count is 2 for "bad" and "good"; the one-byte datagram between them does not reach
        // the handler. The flag shows that the thread outlived the exception.
        QTRY_VERIFY_WITH_TIMEOUT(seen.load() == 2 && lastWasGood.load(), 30000);
        QVERIFY(!listener.stopping());
        QVERIFY(listener.stop());
        // stopping() stays true after the listener has ended, so it cannot be used to ask whether
        // the thread still runs; running() tells that.
        QVERIFY(listener.stopping());
        QVERIFY(!listener.running());
        QVERIFY(!listener.stop());
    }

    // Stopped from inside its own callback, the listener lets its thread end
    // by itself; it can be started again afterwards.
    void stopFromOwnCallback()
    {
        Answerer answerer;
        QVERIFY(answerer.ok());
        Json::Value q;
        q["op"] = "lan.search";
        simlink::LanSend why;
        int fd = simlink::sendLanQuery("127.0.0.1", q, true, &why);
        QVERIFY(fd >= 0);
        QVERIFY(!answerer.query().isNull());
        auto listener = std::make_shared<simlink::LanListener>();
        std::atomic<int> calls{0};
        std::atomic<bool> stoppedInside{false};
        // The handler gets a weak pointer. A strong one would make it an owner of its own
        // listener, and the reset at the end might then no longer destroy it.
        std::weak_ptr<simlink::LanListener> weak = listener;
        QVERIFY(listener->start(fd, [&calls, &stoppedInside, weak](const Json::Value&) {
            ++calls;
            // stop() is called on the listener's own thread, where joining would mean waiting for
            // itself. The test still holds its pointer, so releasing the locked one here does not
            // destroy the listener.
            if (auto l = weak.lock())
                stoppedInside = l->stop() && l->stopping();
        }));
        answerer.send(answer("one"));
        QTRY_VERIFY_WITH_TIMEOUT(stoppedInside.load(), 30000);
        QVERIFY(!listener->running());

        // The second run needs a new socket, and the answerer has to receive its query first, or
        // "two" would go to the address of the first one.
        fd = simlink::sendLanQuery("127.0.0.1", q, true, &why);
        QVERIFY(fd >= 0);
        QVERIFY(!answerer.query().isNull());
        std::atomic<int> again{0};
        QVERIFY(listener->start(fd, [&again](const Json::Value&) { ++again; }));
        // A new start clears the stop request left by the first run.
        QVERIFY(!listener->stopping());
        answerer.send(answer("two"));
        QTRY_COMPARE_WITH_TIMEOUT(again.load(), 1, 30000);
        // The first handler must not see "two"; only the one given to the second start does.
        QCOMPARE(calls.load(), 1);
        // Needed before the function ends: "again" is declared after the listener and so would be
        // destroyed before it, while the handler still refers to it.
        listener.reset();  // stops and joins
    }

    void makerSection()
    {
        std::string error;
        {
            // A missing section is no error. Reads from it succeed and leave the variable alone,
            // so v keeps its 7 as the default.
            devsim::MakerSection p(parse("{\"id\": \"a\"}"), "heron", &error, "devices[0]");
            QVERIFY(!p.present());
            QVERIFY(p.ok());
            int v = 7;
            QVERIFY(p.readInt("type", v, 0, 9));
            QCOMPARE(v, 7);
        }
        {
            // A section that is there but is no object counts as not present, yet it fails, and
            // the error carries the place given by the caller.
            devsim::MakerSection p(parse("{\"heron\": 3}"), "heron", &error, "devices[0]");
            QVERIFY(!p.present());
            QVERIFY(!p.ok());
            QCOMPARE(QString::fromStdString(error), QStringLiteral("devices[0].heron must be an object"));
        }
        const Json::Value device =
            parse("{\"wren\": {\"n\": 5, \"big\": 50, \"text\": \"abc\", \"flag\": true, \"notFlag\": 1}}");
        // One read against the section: "read" makes it and checks the value, and "error" is the
        // exact text expected, left empty when the read must succeed.
        struct Case {
            const char* what;
            std::function<bool(devsim::MakerSection&)> read;
            const char* error;
        };
        // Shared by the cases through references, so their order matters: "int absent" expects the
        // 5 that "int in range" stored, to show that a missing member leaves the value as it was.
        int n = 0;
        bool flag = false;
        std::string text;
        // The limits decide the outcome: "big" is 50 against a range of 0 to 9, and "abc" has 3
        // bytes, which fit a limit of 3 but not one of 2.
        const Case cases[] = {
            {"int in range", [&](devsim::MakerSection& p) { return p.readInt("n", n, 0, 9) && n == 5; }, ""},
            {"int absent", [&](devsim::MakerSection& p) { return p.readInt("none", n, 0, 9) && n == 5; }, ""},
            {"int too large", [&](devsim::MakerSection& p) { return p.readInt("big", n, 0, 9); },
             "d.wren: \"big\" must be an integer from 0 to 9"},
            {"int of text", [&](devsim::MakerSection& p) { return p.readInt("text", n, 0, 9); },
             "d.wren: \"text\" must be an integer from 0 to 9"},
            {"flag", [&](devsim::MakerSection& p) { return p.readBool("flag", flag) && flag; }, ""},
            {"flag of number", [&](devsim::MakerSection& p) { return p.readBool("notFlag", flag); },
             "d.wren: \"notFlag\" must be true or false"},
            {"text", [&](devsim::MakerSection& p) { return p.readText("text", text, 3) && text == "abc"; }, ""},
            {"text too long", [&](devsim::MakerSection& p) { return p.readText("text", text, 2); },
             "d.wren: \"text\" must be a text of at most 2 bytes"},
        };
        for (const Case& c : cases) {
            // Each case gets a cleared error and a section of its own, so that a failure in one
            // does not make the next fail too.
            error.clear();
            devsim::MakerSection p(device, "wren", &error, "d");
            QVERIFY(p.present());
            const bool expectOk = !*c.error;
            QVERIFY2(c.read(p) == expectOk, c.what);
            // The section must remember the outcome as well, so a caller can make several reads
            // and ask once afterwards.
            QVERIFY2(p.ok() == expectOk, c.what);
            QCOMPARE(QString::fromStdString(error), QString::fromUtf8(c.error));
        }
    }
};

QTEST_GUILESS_MAIN(TestSimlinkCore)
#include "tst_simlink_core.moc"
