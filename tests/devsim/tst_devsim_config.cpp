// The simulator's configuration store through simlink: the defaults of the
// device information, network settings, channel names and clock, one slice
// per channel, sizes and channels refused, the clock and network settings
// set by writes, the upgrade command's answer, seeded blocks and the
// scenario's checks of them.

#include <QtTest>

#include "tests/devsim/DevsimProcess.h"
#include "standins/Corvid/CorvidCommands.h"
#include "standins/devsim/Scenario.h"
#include "standins/simlink/SimLink.h"
#include "standins/simlink/SimProtocol.h"
#include "standins/simlink/SimSocket.h"

#include <QTextCodec>

#include <arpa/inet.h>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace simlink;

namespace {

// Gives an empty string when v is not an object, the key is absent or its value is not text.
// Checking isObject first matters, since jsoncpp does not allow a key lookup on an array or a
// scalar.
std::string textOf(const Json::Value& v, const char* key)
{
    return v.isObject() && v[key].isString() ? v[key].asString() : std::string();
}

// The fallback is -1 and not 0 because 0 is a real answer here: the LAN deviceType of a decoder is
// 0, so a missing member cannot pass for it.
int intOf(const Json::Value& v, const char* key)
{
    return v.isObject() && v[key].isInt() ? v[key].asInt() : -1;
}

// "SEED" and "SLICE" are placeholders that Scenario() swaps for hex text. The device "cam" has 2
// channels and 3 IP channels but only two names, so the third slot shows the default name. Its
// clock runs 7200 seconds behind. "dec" and "dec0" are both decoders and differ in loginType,
// which lanAnswerCarriesTheLoginType relies on.
const char* kScenario = R"({
  "lanSearchPort": 0,
  "devices": [
    {"id": "cam", "name": "Gate", "user": "admin", "password": "pw", "deviceType": "nvr", "channels": 2,
     "ipChannels": 3, "alarmInputs": 4, "alarmOutputs": 1, "subType": 6, "furtherValue": -9,
     "cloudId": "RVSERIAL1", "firmware": "V2.70.R01",
     "buildDate": "2016-12-21 08:09:10", "mac": "00:11:22:33:44:55", "clockOffsetSeconds": -7200,
     "channelNames": ["\u5927\u95e8", "Yard"],
     "streams": {"main": {"width": 64, "height": 64, "fps": 1}, "sub": {"width": 64, "height": 64, "fps": 1}},
     "configs": [{"command": 36, "data": "SEED"}, {"command": 19, "channel": 2, "data": "SLICE"}]},
    {"id": "plain", "user": "admin", "password": "pw", "deviceType": "ipc", "channels": 1,
     "streams": {"main": {"width": 64, "height": 64, "fps": 1}, "sub": {"width": 64, "height": 64, "fps": 1}}},
    {"id": "dec", "user": "admin", "password": "pw", "deviceType": "decoder", "loginType": "nvr", "channels": 0,
     "ipChannels": 2, "mac": "00:11:22:33:44:66",
     "streams": {"main": {"width": 64, "height": 64, "fps": 1}, "sub": {"width": 64, "height": 64, "fps": 1}}},
    {"id": "dec0", "user": "admin", "password": "pw", "deviceType": "decoder", "channels": 0, "ipChannels": 2,
     "mac": "00:11:22:33:44:77",
     "streams": {"main": {"width": 64, "height": 64, "fps": 1}, "sub": {"width": 64, "height": 64, "fps": 1}}}
  ]
})";

// Two hex digits per byte: 516 bytes become 1032 characters.
QByteArray hexOfSize(int bytes, uint8_t fill)
{
    return QByteArray(bytes, char(fill)).toHex();
}

// The quotes belong to the searched text, so only a complete JSON string is replaced. 516 bytes is
// the whole block of command 36, and 396 bytes is a single channel's slice of command 19.
QByteArray Scenario()
{
    QByteArray s(kScenario);
    s.replace("\"SEED\"", "\"" + hexOfSize(516, 0x5A) + "\"");
    s.replace("\"SLICE\"", "\"" + hexOfSize(396, 0x33) + "\"");
    return s;
}

// Reads in the host's byte order, and copies with memcpy so that the offset need not be aligned.
// An offset too near the end gives 0, which looks like a real zero field; callers therefore check
// the block's size first.
int32_t I32(const QByteArray& b, int at)
{
    int32_t v = 0;
    if (at + 4 <= b.size())
        std::memcpy(&v, b.constData() + at, 4);
    return v;
}

// A fixed-width text field ends at its first NUL, or at its full width when it has none. Past the
// end of the block the result is empty.
QByteArray Text(const QByteArray& b, int at, int width)
{
    const QByteArray f = b.mid(at, width);
    const int nul = f.indexOf('\0');
    return nul < 0 ? f : f.left(nul);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one simulator whose
// settings persist between them. defaultsAsTheDeviceHasThem has to stay ahead of
// clockAndNetworkWrites, which changes the name, address, port and clock of "cam" that the former
// expects untouched.
class TestDevsimConfig : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    // Logged in once by initTestCase and used by the later slots, so a test that loses this
    // session also breaks those after it.
    Link m_cam;
    Link m_plain;

    // Opens the link and logs in with the credentials that the scenario's devices share. False
    // means either step failed.
    bool Login(Link& link, const char* id)
    {
        if (!link.open("127.0.0.1", m_sim.devicePort(id), 3000, {}))
            return false;
        Json::Value req;
        req["op"] = "login";
        req["user"] = "admin";
        req["password"] = "pw";
        return link.request(req, nullptr, 5000) == 0;
    }
    // Reads a block: the reply code, the bytes in *out.
    int Get(Link& link, int command, int channel, QByteArray* out)
    {
        // Channel -1 asks for the whole block, 0 and up for one channel's slice.
        Json::Value req, rep;
        req["op"] = "config.get";
        req["command"] = command;
        req["channel"] = channel;
        const int code = link.request(req, &rep, 5000);
        // On a refusal *out is emptied, so bytes from an earlier call cannot be mistaken for this
        // reply.
        if (out)
            *out = code == 0 && rep["data"].isString() ? QByteArray::fromHex(rep["data"].asCString()) : QByteArray();
        return code;
    }
    // Returns the simulator's reply code, 0 when the write was taken. Channel -1 writes the whole
    // block, and data must then have the block's full size.
    int Set(Link& link, int command, int channel, const QByteArray& data)
    {
        Json::Value req;
        req["op"] = "config.set";
        req["command"] = command;
        req["channel"] = channel;
        req["data"] = data.toHex().toStdString();
        return link.request(req, nullptr, 5000);
    }
    // Uses a control connection of its own for each call, so the device sessions are not involved.
    // The result is a null value when the connection cannot be made.
    Json::Value Status(const char* device)
    {
        Link l;
        Json::Value req, rep;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return rep;
        req["op"] = "status";
        req["device"] = device;
        l.request(req, &rep, 5000);
        return rep["devices"][0];
    }
    // The LAN search answer of a device (by MAC).
    Json::Value LanAnswer(const std::string& mac)
    {
        // Search answers come over UDP and several devices may reply to one question, so the
        // method reads datagrams until one carries the wanted MAC. A null value means that none
        // did.
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_sim.port("lan"));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Json::Value q;
        q["op"] = "lan.search";
        q["kind"] = "ravn";
        const std::vector<uint8_t> out = encodeJson(q);
        ::sendto(fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        Json::Value found;
        std::vector<uint8_t> buf(4096);
        // Ends after 500 ms of silence or 20 datagrams, whichever comes first, so a device that
        // does not answer cannot hang the test.
        for (int i = 0; i < 20; ++i) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 500) <= 0)
                break;
            const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
            MessageReader r;
            // recv gives -1 on failure, which would turn into a huge size_t; the clamp makes it an
            // empty append. The reader is new for each datagram, so leftovers of one are not
            // joined to the next.
            r.append(buf.data(), size_t(std::max<ssize_t>(n, 0)));
            Message m;
            Json::Value a;
            if (r.next(m) == MessageReader::Got && parseJson(m.body, m.length, a, nullptr)
                && textOf(a, "mac") == mac) {
                found = a;
                break;
            }
        }
        ::close(fd);
        return found;
    }

private slots:
    // The simulator has to run before the logins, which ask it for the device ports. A failure
    // here makes Qt Test skip the test functions.
    void initTestCase()
    {
        QVERIFY(m_sim.start(Scenario()));
        QVERIFY(Login(m_cam, "cam"));
        QVERIFY(Login(m_plain, "plain"));
    }
    // The sessions are closed while the simulator still runs, and only then is its stop checked.
    void cleanupTestCase()
    {
        m_cam.close();
        m_plain.close();
        QVERIFY(m_sim.stop());
    }

    // Checks each field at its fixed byte offset. Build date and time are seven consecutive 32-bit
    // integers from 192 to 216: year, month, day, weekday, hour, minute, second. The clock block
    // starts with the same sequence at offset 0.
    void defaultsAsTheDeviceHasThem()
    {
        QByteArray info;
        QCOMPARE(Get(m_cam, corvid::CMD_DEVICE_INFO_BLOCK, 0, &info), 0);
        // The size comes first because I32 and Text return 0 or empty beyond the end, which would
        // blur a short block with a blank field.
        QCOMPARE(info.size(), 400);
        QCOMPARE(Text(info, 0, 192), QByteArray("V2.70.R01"));
        QCOMPARE(I32(info, 192), 2016);
        QCOMPARE(I32(info, 196), 12);
        QCOMPARE(I32(info, 200), 21);
        QCOMPARE(I32(info, 204), 3);   // a Wednesday
        QCOMPARE(I32(info, 208), 8);
        QCOMPARE(I32(info, 212), 9);
        QCOMPARE(I32(info, 216), 10);
        QCOMPARE(Text(info, 224, 64), QByteArray("RVSERIAL1"));
        QCOMPARE(I32(info, 288), 2);
        QCOMPARE(I32(info, 296), 4);
        QCOMPARE(I32(info, 300), 1);
        QCOMPARE(I32(info, 304), 6);   // the sub-type
        QCOMPARE(I32(info, 312), 1);   // NVR
        QCOMPARE(I32(info, 324), 3);
        QCOMPARE(Text(info, 332, 64), QByteArray("Gate"));
        QCOMPARE(I32(info, 396), -9);  // the further value, apart from the sub-type

        // Names sit in 32 slots of 64 bytes, 2048 in all, so slot n starts at n * 64. The default
        // name counts from 1: slot 2, at 128, reads "Channel 3". Slot 5, at 320, is the first past
        // the 2 + 3 channels.
        QByteArray names;
        QCOMPARE(Get(m_cam, corvid::CMD_NAMES, -1, &names), 0);
        QCOMPARE(names.size(), 2048);
        // The scenario gives the name as Unicode, while the block holds it in GBK, so the expected
        // bytes are converted before comparing.
        QTextCodec* gbk = QTextCodec::codecForName("GBK");
        QCOMPARE(Text(names, 0, 64), gbk->fromUnicode(QString::fromUtf8("\xE5\xA4\xA7\xE9\x97\xA8")));
        QCOMPARE(Text(names, 64, 64), QByteArray("Yard"));
        QCOMPARE(Text(names, 128, 64), QByteArray("Channel 3"));
        QCOMPARE(Text(names, 320, 64), QByteArray());   // beyond the device's five channels

        QByteArray net;
        QCOMPARE(Get(m_cam, corvid::CMD_NET_COMMON, -1, &net), 0);
        QCOMPARE(net.size(), 144);
        QCOMPARE(Text(net, 0, 64), QByteArray("Gate"));
        // The address is stored as its four bytes in network order. The explicit length 4 is
        // needed because the bytes contain zeros, at which a plain C string would end.
        QCOMPARE(QByteArray(net.constData() + 64, 4), QByteArray("\x7F\x00\x00\x01", 4));
        QCOMPARE(I32(net, 80), int(m_sim.devicePort("cam")));
        QCOMPARE(I32(net, 76), 80);
        QCOMPARE(Text(net, 109, 35), QByteArray("00:11:22:33:44:55"));

        // The clock two hours behind the host's, as the scenario sets it.
        QByteArray clock;
        QCOMPARE(Get(m_cam, corvid::CMD_DEVICE_CLOCK, 0, &clock), 0);
        QCOMPARE(clock.size(), 192);
        // The expected time is worked out on the host in local time, as the block holds it. The
        // comparison below allows five seconds for the time that passes between the two readings.
        const time_t expect = time(nullptr) - 7200;
        std::tm tm{};
        localtime_r(&expect, &tm);
        QCOMPARE(I32(clock, 0), tm.tm_year + 1900);
        QCOMPARE(I32(clock, 12), tm.tm_wday);
        QVERIFY(std::abs(I32(clock, 16) * 3600 + I32(clock, 20) * 60 + I32(clock, 24)
                         - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec)) <= 5);

        // Zeros elsewhere; a command the device does not know was never written.
        QByteArray other;
        // "plain" has no seeds, so a known command yields a block of its full size filled with
        // zeros, while an unknown one yields -6 and no data.
        QCOMPARE(Get(m_plain, 38, -1, &other), 0);
        QCOMPARE(other, QByteArray(1680, '\0'));
        QCOMPARE(Get(m_plain, 999, -1, &other), -6);
    }

    void seededBlocksAndSlices()
    {
        QByteArray b;
        QCOMPARE(Get(m_cam, 36, -1, &b), 0);
        QCOMPARE(b, QByteArray(516, char(0x5A)));
        QCOMPARE(Get(m_cam, 19, 2, &b), 0);
        QCOMPARE(b, QByteArray(396, char(0x33)));
        QCOMPARE(Get(m_cam, 19, -1, &b), 0);
        // 32 channels of 396 bytes make 12672. The seed for channel 2 must appear at 2 * 396 =
        // 792, and a channel without a seed stays zero.
        QCOMPARE(b.size(), 12672);
        QCOMPARE(b.mid(2 * 396, 396), QByteArray(396, char(0x33)));
        QCOMPARE(b.mid(0, 396), QByteArray(396, '\0'));
    }

    void oneChannelAndAllAgree()
    {
        // One slice written is that slice of the whole block; the whole block
        // written gives every slice.
        QCOMPARE(Set(m_plain, 21, 7, QByteArray(60, 'q')), 0);
        QByteArray all;
        QCOMPARE(Get(m_plain, 21, -1, &all), 0);
        // 32 slices of 60 bytes. Counting exactly 60 letters in the whole block shows that the
        // write to channel 7 touched no neighbour.
        QCOMPARE(all.size(), 1920);
        QCOMPARE(all.mid(7 * 60, 60), QByteArray(60, 'q'));
        QCOMPARE(all.count('q'), 60);
        QByteArray whole;
        // Command 23 has 64 channels of 1360 bytes. Each is filled with a letter by its number, so
        // a slice read from a neighbouring offset would show: channel 40 gets 'A' + 14, which is
        // 'O'.
        for (int ch = 0; ch < 64; ++ch)
            whole += QByteArray(1360, char('A' + ch % 26));
        QCOMPARE(Set(m_plain, 23, -1, whole), 0);
        QByteArray one;
        QCOMPARE(Get(m_plain, 23, 40, &one), 0);
        QCOMPARE(one, QByteArray(1360, char('A' + 40 % 26)));
    }

    // Code -5 stands for data that does not fit the command, -11200 for a channel out of range.
    // Command 21 has channels 0 to 31, so 32 is the first one refused; command 23 goes up to 63.
    void refusals_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("code");
        QTest::newRow("a slice of the wrong size") << 21 << 3 << 59 << -5;
        QTest::newRow("the whole block for one channel") << 21 << 3 << 1920 << -5;
        QTest::newRow("a channel the command does not have") << 21 << 32 << 60 << -11200;
        QTest::newRow("channel 64 of a 64-channel command") << 23 << 64 << 1360 << -11200;
        QTest::newRow("a whole block cut short") << 36 << -1 << 100 << -5;
        // 144 zero bytes are the right size for this block, so the refusal comes from the content:
        // the address field is zero.
        QTest::newRow("network settings without an address") << 20 << -1 << 144 << -5;
        QTest::newRow("the upgrade wants a device control") << 29 << -1 << 24 << -11401;
    }
    void refusals()
    {
        QFETCH(int, command);
        QFETCH(int, channel);
        QFETCH(int, bytes);
        QFETCH(int, code);
        QByteArray before;
        // For channels of 32 and up the whole block is compared instead. Reading a channel the
        // command lacks would itself be refused, and two empty results would prove nothing about
        // the block.
        Get(m_plain, command, channel < 0 || channel >= 32 ? -1 : channel, &before);
        QCOMPARE(Set(m_plain, command, channel, QByteArray(bytes, '\0')), code);
        QByteArray after;
        Get(m_plain, command, channel < 0 || channel >= 32 ? -1 : channel, &after);
        QCOMPARE(after, before);
        // Every write goes to the journal, refused or not.
        const Json::Value journal = Status("plain")["ptz"];
        // The journal is the status member "ptz", which holds configuration writes too. The read
        // done after the write must not add an entry, or the last one would no longer be the
        // write.
        const Json::Value& last = journal[journal.size() - 1];
        QCOMPARE(last["config"].asInt(), command);
        QCOMPARE(last["code"].asInt(), code);
    }

    void badRequests()
    {
        Json::Value req;
        req["op"] = "config.get";
        req["command"] = "17";   // a text where a number belongs
        req["channel"] = 0;
        QCOMPARE(m_plain.request(req, nullptr, 5000), -5);
        // The command is put right again so that the fractional channel is the sole mistake in
        // this request.
        req["command"] = 17;
        req["channel"] = 1.5;
        QCOMPARE(m_plain.request(req, nullptr, 5000), -5);
        Json::Value set;
        set["op"] = "config.set";
        set["command"] = 36;
        set["channel"] = -1;
        set["data"] = 12;
        QCOMPARE(m_plain.request(set, nullptr, 5000), -5);
        // 1032 characters is the right length for the 516 bytes of command 36, so only the
        // letters, which are not hex digits, can cause the refusal.
        set["data"] = std::string(1032, 'z');
        QCOMPARE(m_plain.request(set, nullptr, 5000), -5);
        // A refused request must leave the session open; the shared link is needed by later slots.
        QVERIFY(m_plain.isOpen());
    }

    void clockAndNetworkWrites()
    {
        // Command 18 written sets the device clock.
        QByteArray clock;
        // The block is read first to get all 192 bytes. Only the leading 32 are overwritten, since
        // a write of any other total size would be refused.
        QCOMPARE(Get(m_cam, corvid::CMD_DEVICE_CLOCK, 0, &clock), 0);
        const time_t now = time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        // struct tm counts years from 1900 and months from 0, hence the two additions; the weekday
        // is stored as tm gives it, with Sunday as 0.
        const int32_t fields[8] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
                                   tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
        std::memcpy(clock.data(), fields, sizeof fields);
        QCOMPARE(Set(m_cam, corvid::CMD_DEVICE_CLOCK, 0, clock), 0);
        QVERIFY(std::abs(Status("cam")["clockOffset"].asInt64()) <= 5);

        // Command 20 written: the LAN search answers with the new settings.
        QByteArray net;
        QCOMPARE(Get(m_cam, corvid::CMD_NET_COMMON, -1, &net), 0);
        // The address goes in network order, so the bytes in memory are 7F 00 00 63. The port
        // below is copied in host order, matching how I32 reads it.
        const uint32_t ip = htonl(0x7F000063);   // 127.0.0.99
        net.replace(64, 4, QByteArray(reinterpret_cast<const char*>(&ip), 4));
        const int32_t port = 34999;
        net.replace(80, 4, QByteArray(reinterpret_cast<const char*>(&port), 4));
        QCOMPARE(Set(m_cam, corvid::CMD_NET_COMMON, -1, net), 0);
        Json::Value answer = LanAnswer("00:11:22:33:44:55");
        QCOMPARE(QByteArray(textOf(answer, "address").c_str()), QByteArray("127.0.0.99"));
        QCOMPARE(intOf(answer, "port"), 34999);

        // lan.config and command 20 keep in step.
        {
            // The opposite direction: settings sent over the LAN must show up in the block read
            // through the logged-in session.
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(m_sim.port("lan"));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            Json::Value q;
            q["op"] = "lan.config";
            q["command"] = 20;
            q["mac"] = "00:11:22:33:44:55";
            q["hostName"] = "Renamed";
            q["address"] = "127.0.0.77";
            q["submask"] = "255.0.0.0";
            q["gateway"] = "127.0.0.1";
            q["port"] = 35001;
            q["httpPort"] = 8080;
            const std::vector<uint8_t> out = encodeJson(q);
            ::sendto(fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            // Waiting for the answer puts the read below after the change; without it the two
            // would race on separate sockets. Only the arrival is checked, not the content.
            pollfd p{fd, POLLIN, 0};
            QVERIFY(::poll(&p, 1, 3000) == 1);
            ::close(fd);
        }
        QCOMPARE(Get(m_cam, corvid::CMD_NET_COMMON, -1, &net), 0);
        QCOMPARE(Text(net, 0, 64), QByteArray("Renamed"));
        // 0x4D is 77, the last part of the address sent above.
        QCOMPARE(QByteArray(net.constData() + 64, 4), QByteArray("\x7F\x00\x00\x4D", 4));
        QCOMPARE(I32(net, 80), 35001);
        QCOMPARE(I32(net, 76), 8080);
    }

    // A device is of one type whoever asks: the LAN search answers with the
    // type its login and its device information give (a decoder that logs
    // in as a recorder of IP channels is found as one, and a search row
    // names what the login will store).
    void lanAnswerCarriesTheLoginType_data()
    {
        QTest::addColumn<QByteArray>("device");
        QTest::addColumn<QByteArray>("mac");
        QTest::addColumn<QByteArray>("login");
        // The number expected both at offset 312 of the device information and in the LAN answer:
        // 1 for a recorder, 0 for a decoder.
        QTest::addColumn<int>("type");
        QTest::newRow("recorder") << QByteArray("cam") << QByteArray("00:11:22:33:44:55") << QByteArray("nvr") << 1;
        QTest::newRow("decoder saying nvr") << QByteArray("dec") << QByteArray("00:11:22:33:44:66")
                                            << QByteArray("nvr") << 1;
        QTest::newRow("decoder saying decoder") << QByteArray("dec0") << QByteArray("00:11:22:33:44:77")
                                                << QByteArray("decoder") << 0;
    }
    void lanAnswerCarriesTheLoginType()
    {
        QFETCH(QByteArray, device);
        QFETCH(QByteArray, mac);
        QFETCH(QByteArray, login);
        QFETCH(int, type);
        // A session of its own, because the two decoders have no shared link and the login reply
        // itself is examined.
        Link link;
        QVERIFY(link.open("127.0.0.1", m_sim.devicePort(device.constData()), 3000, {}));
        Json::Value req, rep;
        req["op"] = "login";
        req["user"] = "admin";
        req["password"] = "pw";
        QCOMPARE(link.request(req, &rep, 5000), 0);
        QCOMPARE(QByteArray(textOf(rep["device"], "deviceType").c_str()), login);
        QByteArray info;
        QCOMPARE(Get(link, corvid::CMD_DEVICE_INFO_BLOCK, 0, &info), 0);
        QCOMPARE(I32(info, 312), type);
        // The device is looked up by MAC, as its name and address may have been changed by an
        // earlier slot.
        QCOMPARE(intOf(LanAnswer(mac.toStdString()), "deviceType"), type);
    }

    void controlReadsAndCounts()
    {
        // Counters are keyed by the command number as text. The test compares with the value
        // beforehand, so reads made by earlier slots do not matter.
        const int before = Status("plain")["configReads"]["39"].asInt();
        QByteArray b;
        QCOMPARE(Get(m_plain, 39, -1, &b), 0);
        QCOMPARE(Get(m_plain, 39, -1, &b), 0);
        Link l;
        QVERIFY(l.open("127.0.0.1", m_sim.port("control"), 2000, {}));
        Json::Value req, rep;
        req["op"] = "config";
        req["device"] = "plain";
        req["command"] = 39;
        req["channel"] = -1;
        QCOMPARE(l.request(req, &rep, 5000), 0);
        QCOMPARE(QByteArray::fromHex(rep["data"].asCString()).size(), 524);
        // The control port's read is not the device's.
        QCOMPARE(Status("plain")["configReads"]["39"].asInt(), before + 2);
        req["device"] = "nobody";
        // An unknown device gets -6, the same code as an unknown command.
        QCOMPARE(l.request(req, nullptr, 5000), -6);
    }

    // Each row holds one device object with a single mistake, and a word that the error text must
    // contain, so that a rejection for some other reason does not pass.
    void scenarioChecks_data()
    {
        QTest::addColumn<QByteArray>("device");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("build date text") << QByteArray(R"({"buildDate": "20161221"})") << QByteArray("buildDate");
        QTest::newRow("build date month") << QByteArray(R"({"buildDate": "2016-13-01"})") << QByteArray("buildDate");
        QTest::newRow("build date tail") << QByteArray(R"({"buildDate": "2016-12-01 10:00:00x"})") << QByteArray("buildDate");
        QTest::newRow("seed of the wrong size") << QByteArray(R"({"configs": [{"command": 36, "data": "00"}]})")
                                                << QByteArray("takes 516 bytes");
        // "0g" has an even length, which leaves the digit g as the mistake.
        QTest::newRow("seed not hexadecimal") << QByteArray(R"({"configs": [{"command": 999, "data": "0g"}]})")
                                              << QByteArray("hexadecimal");
        QTest::newRow("seed without data") << QByteArray(R"({"configs": [{"command": 36}]})") << QByteArray("needed");
        QTest::newRow("seed command as text") << QByteArray(R"({"configs": [{"command": "36", "data": ""}]})")
                                              << QByteArray("command");
        QTest::newRow("short blocks not numbers") << QByteArray(R"({"shortBlocks": ["17"]})")
                                                  << QByteArray("shortBlocks");
    }
    void scenarioChecks()
    {
        QFETCH(QByteArray, device);
        QFETCH(QByteArray, message);
        devsim::Scenario s;
        std::string error;
        const QByteArray text = "{\"devices\": [" + device + "]}";
        QVERIFY(!s.parse(text.toStdString(), &error));
        QVERIFY2(QByteArray::fromStdString(error).contains(message), error.c_str());
        // The same object must parse a good scenario after a failed one. A date without a time is
        // accepted, and build[2] is the day, following year and month.
        QVERIFY(s.parse(R"({"devices": [{"buildDate": "2016-12-20"}]})", &error));
        QCOMPARE(s.devices[0].build[2], 20);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include has to follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDevsimConfig)
#include "tst_devsim_config.moc"
